-- The fabrication draws' part of the document graphics' resource library,
-- read after the application's own scripts and merged into "DMG" by name.
-- The draws' colours live in "Fab.lua" beside it; their images are the
-- fabrication module's (the "DMD" library).
local function names(t)
    t.ResourceLibrary = "DMG"
    return t
end

createResourceLibrary(names {}, "resource",
    {},
    {},
    {},
    {})
