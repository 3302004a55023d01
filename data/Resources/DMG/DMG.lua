-- The document graphics' resource library, read at start-up. The library's
-- images lie beside this script, in the bundle.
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
            -- The marks of snap results, on a vertex and on a face, in pure
            -- magenta, a colour no shader of the view produces.
            createImage(names { ImageLibrary = "", Image = "PointSnapResult" }, "PointSnapResult.png", ""),
            createImage(names { ImageLibrary = "", Image = "SurfaceSnapResult" }, "SurfaceSnapResult.png", ""),
        }),
    },
    {},
    {})
