local s = { PropertySet = "Test" }
local t = string.rep("x", 64)
createPropertySet(s,
    { createBoolPty(s, "b", true), createBoolPty(s, 2, nil) },
    { createEnumPty(s, "e", 2.9), createEnumPty(s, "f", -2147483648) },
    { createDoublePty(s, "d", { 0.5, 0, 2 }), createDoublePty(s, "g", { 1e308, -1e308, 0 }) },
    { createColorPty(s, "c", { 0.25, 0.5, 0.75, 1 }), createColorPty(s, "k", { 3.4e38, 0, -1, 1 }) },
    { createStringPty(s, "t", t), createStringPty(s, "n", 12) })
