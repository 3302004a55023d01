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
        EXPECT_NEAR(r.value, c.expected, 1e-12) << c.from << "->" << c.to;
    }
}

TEST(UnitValue, OwnUnitIsBitExact) {
    const double odd = 0.1 + 0.2;
    for (int unit = 0; unit < UnitValue::UnitCount; ++unit) {
        const UnitValue r = UnitValue(odd, unit).convertTo(unit);
        EXPECT_EQ(std::memcmp(&r.value, &odd, sizeof odd), 0) << unit;
    }
}

TEST(UnitValue, IsEqualWithinTolerance) {
    const UnitValue metre(1.0, UnitValue::Metre);
    const UnitValue almost(1000.05, UnitValue::Millimetre);
    EXPECT_TRUE(metre.isEqual(almost, UnitValue(0.1, UnitValue::Millimetre)));
    EXPECT_FALSE(metre.isEqual(almost, UnitValue(0.01, UnitValue::Millimetre)));
    EXPECT_TRUE(almost.isEqual(metre, UnitValue(0.01, UnitValue::Centimetre)));
}

TEST(UnitValue, IndexOutsideTableReadsAsMillimetres) {
    EXPECT_EQ(UnitValue::metresPerUnit(9), 0.001);
    EXPECT_EQ(UnitValue::metresPerUnit(-1), 0.001);
    EXPECT_DOUBLE_EQ(UnitValue(5.0, 42).convertTo(UnitValue::Centimetre).value, 0.5);
}

TEST(ProductIdentity, NameAndVersion) {
    EXPECT_STREQ(akSupport::projectName().c_str(), "Project Pyxo");
    EXPECT_EQ(akSupport::versionMajor(), 0);
    EXPECT_EQ(akSupport::versionMinor(), 5);
    EXPECT_EQ(akSupport::versionPatch(), 0);
}
