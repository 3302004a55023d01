/*
 * Checks a length type that carries its unit, along with the tables that number and name those
 * units, then the product's name and version. The tests share no state: each builds its values and
 * compares them with literals. The first four work on UnitValue, from plain conversion through
 * tolerance to unit indexes out of range. The Unit test then takes four units through their text
 * and preset codes and back.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Support/akUnits.h"

using akSupport::UnitValue;

TEST(UnitValue, Conversions) {
    struct Case {
        double value;
        int from;
        int to;
        double expected;
    };
    const Case cases[] = {
        {1.0, UnitValue::Inch, UnitValue::Millimetre, 25.4},
        {72.0, UnitValue::Point, UnitValue::Inch, 1.0},
        {1.0, UnitValue::Mile, UnitValue::Kilometre, 1.609344},
        {3.0, UnitValue::Foot, UnitValue::Yard, 1.0},
        {250.0, UnitValue::Centimetre, UnitValue::Metre, 2.5},
    };
    for (const Case& c : cases) {
        const UnitValue r = UnitValue(c.value, c.from).convertTo(c.to);
        EXPECT_EQ(r.unit, c.to);
        // The factors are not all exact in binary, so a tiny error is allowed; the unit above must
        // match exactly.
        EXPECT_NEAR(r.value, c.expected, 1e-12) << c.from << "->" << c.to;
    }
}

TEST(UnitValue, OwnUnitIsBitExact) {
    // This sum is not the double nearest 0.3, so its last bits would show any rounding by a
    // multiply and divide through metres.
    const double odd = 0.1 + 0.2;
    for (int unit = 0; unit < UnitValue::UnitCount; ++unit) {
        const UnitValue r = UnitValue(odd, unit).convertTo(unit);
        EXPECT_EQ(std::memcmp(&r.value, &odd, sizeof odd), 0) << unit;
    }
}

TEST(UnitValue, IsEqualWithinTolerance) {
    const UnitValue metre(1.0, UnitValue::Metre);
    // This is 0.05 mm longer than the metre, between the two tolerances: 0.1 mm accepts it and
    // 0.01 mm does not.
    const UnitValue almost(1000.05, UnitValue::Millimetre);
    EXPECT_TRUE(metre.isEqual(almost, UnitValue(0.1, UnitValue::Millimetre)));
    EXPECT_FALSE(metre.isEqual(almost, UnitValue(0.01, UnitValue::Millimetre)));
    // The tolerance is converted too: 0.01 cm is 0.1 mm, so the swapped pair is equal again.
    EXPECT_TRUE(almost.isEqual(metre, UnitValue(0.01, UnitValue::Centimetre)));
}

TEST(UnitValue, IndexOutsideTableReadsAsMillimetres) {
    EXPECT_EQ(UnitValue::metresPerUnit(9), 0.001);
    EXPECT_EQ(UnitValue::metresPerUnit(-1), 0.001);
    // Unit 42 counts as millimetres, so 5 becomes 0.5 cm.
    EXPECT_DOUBLE_EQ(UnitValue(5.0, 42).convertTo(UnitValue::Centimetre).value, 0.5);
}

// The three numberings of the same units meet in one enumeration: the file
// index, the slice parameters' text codes and the presets' numbers.
TEST(Unit, TextCodesAndPresetNumbersConvertAtTheEdges) {
    struct Case {
        akSupport::Unit unit;
        int fileIndex;
        const char* text;
        int presetCode;
    };
    const Case cases[] = {
        {akSupport::Inch, 4, "in", 0},
        {akSupport::Foot, 5, "ft", 1},
        {akSupport::Centimetre, 1, "cm", 2},
        {akSupport::Millimetre, 0, "mm", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(int(c.unit), c.fileIndex);
        EXPECT_STREQ(akSupport::unitText(c.unit), c.text);
        // No row expects Metre, so a call that returned true without writing the unit would fail.
        akSupport::Unit read = akSupport::Metre;
        EXPECT_TRUE(akSupport::unitFromText(c.text, read));
        EXPECT_EQ(read, c.unit);
        EXPECT_EQ(akSupport::presetCode(c.unit), c.presetCode);
        EXPECT_EQ(akSupport::unitFromPresetCode(c.presetCode), c.unit);
    }
    // Units slicing does not offer have no text; unknown texts are refused
    // and leave the unit alone; any other preset number is millimetres.
    EXPECT_EQ(akSupport::unitText(akSupport::Metre), nullptr);
    // Matching is exact: capitals, longer spellings and a trailing space are refused.
    for (const char* text : {"", "IN", "inch", "in ", "m"}) {
        akSupport::Unit kept = akSupport::Yard;
        EXPECT_FALSE(akSupport::unitFromText(text, kept)) << text;
        EXPECT_EQ(kept, akSupport::Yard);
    }
    EXPECT_EQ(akSupport::unitFromPresetCode(-1), akSupport::Millimetre);
    EXPECT_EQ(akSupport::unitFromPresetCode(7), akSupport::Millimetre);
}

TEST(ProductIdentity, NameAndVersion) {
    EXPECT_STREQ(akSupport::projectName().c_str(), "Project Pyxo");
    EXPECT_EQ(akSupport::versionMajor(), 0);
    EXPECT_EQ(akSupport::versionMinor(), 5);
    EXPECT_EQ(akSupport::versionPatch(), 0);
}
