-- The fabrication module's resources: the images drawn on cut parts. The
-- library's images lie beside this script, in the bundle.
local function names(t)
    t.ResourceLibrary = "DMD"
    return t
end

createResourceLibrary(names {}, "resource",
    {},
    {
        createImageLibrary(names { ImageLibrary = "" }, {
            createImage(names { ImageLibrary = "", Image = "CardboardSide" }, "CardboardSide.png", ""),
            createImage(names { ImageLibrary = "", Image = "CardboardSurface" }, "CardboardSurface.png", ""),
            createImage(names { ImageLibrary = "", Image = "PlywoodSurface" }, "PlywoodSurface.png", ""),
            createImage(names { ImageLibrary = "", Image = "PlywoodSide" }, "PlywoodSide.png", ""),
        }),
    },
    {},
    {})
