-- The forms catalogue: the ready-made models the kits screen offers, in this
-- order; each entry a dict of its "name" and its "file", relative to this
-- folder (an STL or OBJ model, or a project). The seven kits are projects
-- the build makes from models of its own (kitgen), each sliced and saved
-- with its thumbnail.
plist(
    array(
        dict("name", "Vase", "file", "Vase.plyx"),
        dict("name", "Torus", "file", "Torus.plyx"),
        dict("name", "Rounded Box", "file", "RoundedBox.plyx"),
        dict("name", "Egg", "file", "Egg.plyx"),
        dict("name", "Star", "file", "Star.plyx"),
        dict("name", "Wave", "file", "Wave.plyx"),
        dict("name", "Heart", "file", "Heart.plyx")
    )
)
