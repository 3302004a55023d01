-- The forms catalogue: the ready-made models the kits screen offers, in this
-- order; each entry a dict of its "name" and its "file", relative to this
-- folder (an STL or OBJ model, or a project).
plist(
    array()
)
