#pragma once

// Lengths with their unit, and the product identity written into documents.

#include "Base/vnString.h"

namespace akSupport {

// Units by index: 0 mm, 1 cm, 2 m, 3 km, 4 in, 5 ft, 6 yd, 7 mi, 8 point.
// An index outside 0 to 8 counts as millimetres.
struct UnitValue {
    enum Unit { Millimetre, Centimetre, Metre, Kilometre, Inch, Foot, Yard, Mile, Point, UnitCount };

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
