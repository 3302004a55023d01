-- The application's settings, read at start-up into its property set. The
-- "ak.tools.Fab." entries give the fabrication tool's numeric settings their
-- ranges and a newly imported form its stock size, kerf and slice count.
-- Numbers are inches; bounded numbers are { value, minimum, maximum }.
local set = { PropertySet = "Application" }

createPropertySet(set,
    {},
    {
        createEnumPty(set, "ak.tools.Fab.units", 0),
        createEnumPty(set, "ak.tools.Fab.numSlices", 10),
    },
    {
        createDoublePty(set, "ak.tools.Fab.kerf", { 0.0, 0.0, 0.25 }),
        createDoublePty(set, "ak.tools.Fab.stockWidth", { 16.0, 1.0, 120.0 }),
        createDoublePty(set, "ak.tools.Fab.stockHeight", { 12.0, 1.0, 120.0 }),
        createDoublePty(set, "ak.tools.Fab.stockDepth", { 0.155, 0.01, 2.0 }),
    },
    {},
    {})
