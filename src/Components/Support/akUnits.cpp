/*
 * Converts lengths between units by way of metres, and translates unit indices to and from text
 * codes and preset numbers. One table of factors, read through metresPerUnit, serves both
 * conversion and comparison. The project name and version numbers stand apart from this.
 */
#include "Support/akUnits.h"

#include <cmath>
#include <cstring>

namespace akSupport {

namespace {

// The order must follow Unit, whose values index this table. The last entry is the point, a 72nd
// of an inch.
const double kMetresPerUnit[UnitValue::UnitCount] = {
    0.001, 0.01, 1.0, 1000.0, 0.0254, 0.3048, 0.9144, 1609.344, 0.0254 / 72.0,
};

// Millimetres come back untouched, so they pick up no rounding from the factors. One inch gives 1
// * 0.0254 / 0.001, about 25.4.
double toMillimetres(const UnitValue& v) {
    if (v.unit == UnitValue::Millimetre) return v.value;
    return v.value * UnitValue::metresPerUnit(v.unit) / 0.001;
}

// The four units slicing works in, with their text codes.
struct TextCode {
    Unit unit;
    const char* text;
};
constexpr TextCode kTextCodes[] = {{Inch, "in"}, {Foot, "ft"}, {Millimetre, "mm"}, {Centimetre, "cm"}};

}  // namespace

const char* unitText(Unit unit) {
    for (const TextCode& code : kTextCodes)
        if (code.unit == unit) return code.text;
    return nullptr;
}

bool unitFromText(const char* text, Unit& unit) {
    for (const TextCode& code : kTextCodes)
        if (text && std::strcmp(text, code.text) == 0) {
            unit = code.unit;
            return true;
        }
    return false;
}

const char* unitSymbol(int unit) {
    static const char* const symbols[UnitCount] = {"mm", "cm", "m", "km", "in", "ft", "yd", "mi", "pt"};
    return unit >= 0 && unit < UnitCount ? symbols[unit] : symbols[Millimetre];
}

Unit unitFromPresetCode(int code) {
    switch (code) {
        case 0:
            return Inch;
        case 1:
            return Foot;
        case 2:
            return Centimetre;
        default:
            return Millimetre;
    }
}

int presetCode(Unit unit) {
    switch (unit) {
        case Inch:
            return 0;
        case Foot:
            return 1;
        case Centimetre:
            return 2;
        default:
            return 3;
    }
}

double UnitValue::metresPerUnit(int unit) {
    // Out of range reads as millimetres rather than outside the table.
    if (unit < 0 || unit >= UnitCount) return kMetresPerUnit[Millimetre];
    return kMetresPerUnit[unit];
}

UnitValue UnitValue::convertTo(int target) const {
    if (target == unit) return *this;
    // Two feet in inches: 2 * 0.3048 / 0.0254, about 24. The result carries target as given, even
    // an index outside the table.
    return UnitValue(value * metresPerUnit(unit) / metresPerUnit(target), target);
}

bool UnitValue::isEqual(const UnitValue& other, const UnitValue& tolerance) const {
    // The bound is inclusive, and the tolerance may have a unit of its own.
    return std::fabs(toMillimetres(*this) - toMillimetres(other)) <= toMillimetres(tolerance);
}

vnString::CString projectName() {
    static const vnString::CString name("Project Pyxo");
    return name;
}

int versionMajor() { return 0; }
int versionMinor() { return 5; }
int versionPatch() { return 0; }

}  // namespace akSupport
