-- The manufacturing presets shipped with the application: a stock material
-- by name, its sheet width and height, thickness (depth) and the cutting
-- tool's kerf, all in the preset's units (0 inch, 1 foot, 2 centimetre,
-- any other millimetre). The user's changes go to a copy of this list in
-- the application-support folder; this file is never written. The fifth
-- preset is the stock that cut kits are ordered in.
plist(
    array(
        dict("name", "Cardboard 1/8\"", "builtin", true, "units", 0,
             "width", 24, "height", 18, "depth", 0.125, "kerf", 0.01),
        dict("name", "Plywood 1/4\"", "builtin", true, "units", 0,
             "width", 48, "height", 24, "depth", 0.25, "kerf", 0.015),
        dict("name", "Foam Board 5 mm", "builtin", true, "units", 3,
             "width", 760, "height", 510, "depth", 5, "kerf", 0.2),
        dict("name", "Acrylic 3 mm", "builtin", true, "units", 3,
             "width", 600, "height", 400, "depth", 3, "kerf", 0.2),
        dict("name", "Laser Plywood 3 mm", "builtin", true, "units", 3,
             "width", 790, "height", 384, "depth", 3, "kerf", 0.15),
        dict("name", "MDF 6 mm", "builtin", true, "units", 2,
             "width", 120, "height", 60, "depth", 0.6, "kerf", 0.03)
    )
)
