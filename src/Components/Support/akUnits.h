#pragma once

// Lengths with their unit, and the product identity written into documents.

#include "Base/vnString.h"

namespace akSupport {

// The one enumeration of length units. The values are the indices files
// store for the pipeline's unit settings; other numberings (the slice
// parameters' text codes, the presets' numbers) are converted to it where
// they are read and written.
enum Unit : int { Millimetre, Centimetre, Metre, Kilometre, Inch, Foot, Yard, Mile, Point, UnitCount };

// The text code of the four units slicing works in ("in", "ft", "mm",
// "cm"), or null for another unit.
const char* unitText(Unit unit);
// The unit of one of the four text codes; false, unit untouched, for any
// other text.
bool unitFromText(const char* text, Unit& unit);
// The symbol of any unit of the table ("mm", "cm", "m", "km", "in", "ft",
// "yd", "mi", "pt"), as lengths are told in it; "mm" for an index outside.
const char* unitSymbol(int unit);

// The presets' own numbering: 0 inch, 1 foot, 2 centimetre, any other
// millimetre (written as 3).
Unit unitFromPresetCode(int code);
int presetCode(Unit unit);

// Units by index: 0 mm, 1 cm, 2 m, 3 km, 4 in, 5 ft, 6 yd, 7 mi, 8 point.
// An index outside 0 to 8 counts as millimetres.
struct UnitValue {
    using Unit = akSupport::Unit;
    using enum akSupport::Unit;

    double value = 0.0;
    int unit = Millimetre;

    UnitValue() = default;
    UnitValue(double v, int u) : value(v), unit(u) {}

    // The same length in unit; the own unit returns the number unchanged.
    UnitValue convertTo(int target) const;
    // Whether |this - other| <= tolerance, all compared in millimetres.
    bool isEqual(const UnitValue& other, const UnitValue& tolerance) const;

    static double metresPerUnit(int unit);
};

vnString::CString projectName();
int versionMajor();
int versionMinor();
int versionPatch();

}  // namespace akSupport
