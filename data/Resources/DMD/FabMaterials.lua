-- The material presets of the animated assembly: a name, and the diffuse
-- colours (red, green, blue, alpha) of the part faces and edges. The first
-- preset is the one a new assembly is shown in.
plist(
    array(
        dict(
            "name", "Cardboard",
            "face", dict("diffuse", array(0.76, 0.6, 0.42, 1)),
            "edge", dict("diffuse", array(0.45, 0.33, 0.2, 1))
        ),
        dict(
            "name", "Birch Plywood",
            "face", dict("diffuse", array(0.9, 0.8, 0.62, 1)),
            "edge", dict("diffuse", array(0.62, 0.48, 0.3, 1))
        ),
        dict(
            "name", "White Foam Board",
            "face", dict("diffuse", array(0.96, 0.96, 0.94, 1)),
            "edge", dict("diffuse", array(0.7, 0.7, 0.68, 1))
        ),
        dict(
            "name", "Black Acrylic",
            "face", dict("diffuse", array(0.08, 0.08, 0.09, 1)),
            "edge", dict("diffuse", array(0.3, 0.3, 0.32, 1))
        ),
        dict(
            "name", "Clear Acrylic",
            "face", dict("diffuse", array(0.8, 0.9, 0.95, 0.45)),
            "edge", dict("diffuse", array(0.55, 0.7, 0.8, 0.8))
        ),
        dict(
            "name", "MDF",
            "face", dict("diffuse", array(0.62, 0.47, 0.33, 1)),
            "edge", dict("diffuse", array(0.35, 0.25, 0.16, 1))
        ),
        dict(
            "name", "Plywood",
            "face", dict("diffuse", array(0.87, 0.77, 0.59, 1)),
            "edge", dict("diffuse", array(0.7, 0.56, 0.36, 1))
        ),
        dict(
            "name", "Plastic",
            "face", dict("diffuse", array(0.2, 0.45, 0.85, 1)),
            "edge", dict("diffuse", array(0.12, 0.3, 0.62, 1))
        )
    )
)
