-- The document graphics' resource library, read at start-up: the images of
-- snap results join it with those draws. The library's images lie beside
-- this script, in the bundle.
local function names(t)
    t.ResourceLibrary = "DMG"
    return t
end

createResourceLibrary(names {}, "resource",
    {},
    {
        createImageLibrary(names { ImageLibrary = "" }, {
            -- The square of the modelling plane: a grid.
            createImage(names { ImageLibrary = "", Image = "ModelingPlane" }, "ModelingPlane.png", ""),
        }),
    },
    {},
    {})
