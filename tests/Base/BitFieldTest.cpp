/*
 * Tests bit fields and colour conversion. The bit field tests compare the counts and bits of a
 * field with values worked out one bit at a time, with a focus on lengths that leave unused tail
 * bits in the storage. The colour tests run tables of inputs through RGBtoHSV and HSVtoRGB, with
 * hue in degrees and the other parts from 0 to 1.
 */
#include "Base/vnBitField.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using vnUtil::BitField;

TEST(BitField, SetAllCountsOnlyTheFieldsBits) {
    // 33 bits fill no whole number of bytes or words, so setAll() can touch storage bits beyond
    // the field.
    BitField all(33), oneByOne(33);
    all.setAll();
    EXPECT_EQ(all.numBitsSet(), 33);
    for (int i = 0; i < 33; ++i) oneByOne.set(i, true);
    EXPECT_EQ(oneByOne.numBitsSet(), 33);
    EXPECT_TRUE(all == oneByOne);  // the tail bits of the setAll field do not count
    all.recount();
    EXPECT_EQ(all.numBitsSet(), 33);

    // Setting a bit that is already set, or clearing one twice, must not move the count: 33 stays
    // 33, then drops to 32 once.
    oneByOne.set(5, true);
    EXPECT_EQ(oneByOne.numBitsSet(), 33);
    oneByOne.set(5, false);
    oneByOne.set(5, false);
    EXPECT_EQ(oneByOne.numBitsSet(), 32);
    EXPECT_FALSE(all == oneByOne);
    EXPECT_FALSE(all == BitField(32));

    // Resizing clears the field, although 32 bits were set before. A negative size is ignored and
    // leaves the length at 40.
    oneByOne.resize(40);
    EXPECT_EQ(oneByOne.numBitsSet(), 0);
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(oneByOne.get(i));
    oneByOne.resize(-1);
    EXPECT_EQ(oneByOne.size(), 40);

    BitField copy(33);
    copy = all;
    const BitField& alias = copy;
    // Assigns the field to itself through a reference; bits and count must survive.
    copy = alias;
    EXPECT_TRUE(copy == all);
    EXPECT_EQ(copy.numBitsSet(), 33);
    copy.clearAll();
    EXPECT_EQ(copy.numBitsSet(), 0);
}

TEST(BitField, ExpressionsCountLikeTheFieldsTheyBuild) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        const int n = 1 + int(random() % 200);
        BitField a(n), b(n), c(n);
        std::vector<bool> ra(n), rb(n), rc(n);
        for (int i = 0; i < n; ++i) {
            ra[i] = random() & 1, rb[i] = random() & 1, rc[i] = random() % 3 == 0;
            a.set(i, ra[i]), b.set(i, rb[i]), c.set(i, rc[i]);
        }
        // Every fifth round b also has its tail bits set. In a ^ b they would reach the result and
        // make the count too high if they were not masked out.
        if (round % 5 == 0) b.setAll(), rb.assign(n, true);  // tail bits set
        // With auto the expression keeps the type the operators return, so numBitsSet() is tested
        // on it directly as well as on the field built from it.
        const auto expression = (a & ~b) | c;
        BitField built(expression);
        int expected = 0, expectedXor = 0;
        for (int i = 0; i < n; ++i) {
            const bool bit = (ra[i] && !rb[i]) || rc[i];
            expected += bit;
            expectedXor += ra[i] != rb[i];
            EXPECT_EQ(built.get(i), bit);
        }
        EXPECT_EQ(expression.numBitsSet(), expected);
        EXPECT_EQ(built.numBitsSet(), expected);
        EXPECT_EQ((a ^ b).numBitsSet(), expectedXor);
        BitField ored = a;
        // Bits set in both a and c count once, so the new count cannot be the sum of the two.
        ored |= c;
        int expectedOr = 0;
        for (int i = 0; i < n; ++i) expectedOr += ra[i] || rc[i];
        EXPECT_EQ(ored.numBitsSet(), expectedOr);
    }
}

TEST(Color, RGBtoHSV) {
    struct Case {
        float rgb[3];
        float hsv[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {120, 1, 1}},
        {{0, 0, 1}, {240, 1, 1}},
        {{1, 0, 1}, {300, 1, 1}},
        {{1, 1, 0}, {60, 1, 1}},
        {{0, 0.5f, 1}, {210, 1, 1}},
        {{0.3f, 0.3f, 0.3f}, {210, 0, 0.3f}},  // a grey keeps the previous hue
        {{0, 0, 0}, {210, 0, 0}},
    };
    // The order of the rows matters: both greys expect 210, the hue of the row before them. There
    // blue is largest and green is half way, so the hue is 240 - 60 * 0.5 = 210.
    for (const Case& c : cases) {
        float hsv[3];
        vnUtil::RGBtoHSV(c.rgb, hsv);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(hsv[k], c.hsv[k], 1e-4) << c.rgb[0] << c.rgb[1] << c.rgb[2];
    }
}

TEST(Color, HSVtoRGB) {
    const float justBelow = std::nextafter(360.0f, 0.0f);
    struct Case {
        float hsv[3];
        float rgb[3];
    } cases[] = {
        {{360, 1, 1}, {1, 0, 0}},          {{60, 1, 1}, {1, 1, 0}},
        {{0, 1.5f, 1}, {1, 0, 0}},         {{120, 0, 0.4f}, {0.4f, 0.4f, 0.4f}},
        {{240, 0.5f, 1}, {0.5f, 0.5f, 1}}, {{justBelow, 1, 1}, {1, 0, 0}},
        {{-10, 1, 1}, {0, 0, 0}},          {{400, 1, 1}, {0, 0, 0}},
        {{300, 1, 1}, {1, 0, 1}},
    };
    // Hue 360 gives red just like 0, and a saturation of 1.5 acts like 1. Without saturation the
    // value alone sets all three channels, while hues outside 0 to 360, here -10 and 400, give
    // black.
    for (const Case& c : cases) {
        float rgb[3];
        vnUtil::HSVtoRGB(c.hsv, rgb);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], c.rgb[k], 1e-4) << c.hsv[0];
    }
    const vnUtil::Color color;
    EXPECT_EQ(color.red + color.green + color.blue, 0.0f);
    EXPECT_EQ(color.alpha, 1.0f);
}
