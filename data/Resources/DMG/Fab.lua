-- The colours of the fabrication draws (red, green, blue, alpha). Each slices
-- draw reads the slice colours, and each prepared-mesh draw "prepMeshColor",
-- when it is made; a missing entry keeps the colour read before.
plist(
    dict(
        -- Parts of the largest group of connected parts.
        "sliceCapColor", array(0.86, 0.76, 0.6, 1),
        "sliceSideColor", array(0.62, 0.5, 0.36, 1),
        -- Such parts with a fabrication error.
        "errorCapColor", array(0.9, 0.3, 0.25, 1),
        "errorSideColor", array(0.6, 0.16, 0.12, 1),
        -- Parts cut off from the largest group.
        "componentCapColor", array(0.95, 0.78, 0.3, 1),
        "componentSideColor", array(0.66, 0.5, 0.16, 1),
        -- Outlines of the first family of slices: plain, under the pointer,
        -- selected, both.
        "primaryLineColor", array(0.25, 0.2, 0.15, 1),
        "primaryCandidateHighlight", array(1, 1, 1, 1),
        "primarySelectionHighlight", array(0.94, 0.39, 0.65, 1),
        "primaryBothHighlight", array(1, 0.62, 0.82, 1),
        -- The same for the second family (slices named "Y").
        "secondaryLineColor", array(0.12, 0.25, 0.5, 1),
        "secondaryCandidateHighlight", array(0.72, 0.86, 1, 1),
        "secondarySelectionHighlight", array(0.6, 0.32, 0.9, 1),
        "secondaryBothHighlight", array(0.82, 0.64, 1, 1),
        -- The repaired mesh the slicing works on.
        "prepMeshColor", array(0.7, 0.72, 0.78, 1)
    )
)
