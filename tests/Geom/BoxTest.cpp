/*
 * Checks the float bounding box, its conversions to double and oriented boxes, and the bit array
 * that counts its set bits. The box tests rest on one convention: a box whose minimum exceeds its
 * maximum is empty, and operations have to keep or produce that state correctly. The bit array
 * tests follow the count through repeated sets and clears, copies and resizes, where it could
 * drift from the bits.
 */
#include "Geom/vnGeomBoundingBox.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

using vnGeom::BitArray;
using vnGeom::BoundingBox;

namespace {

BoundingBox box(float x0, float y0, float z0, float x1, float y1, float z1) {
    BoundingBox b;
    b.assign(vnLinear::Box3({x0, y0, z0}, {x1, y1, z1}));
    return b;
}

// Expects six values, the three minima first and then the three maxima, so axis i is compared with
// entries i and i + 3.
void expectBox(const BoundingBox& b, std::initializer_list<float> expected) {
    const float* e = expected.begin();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(b.min[i], e[i]) << i;
        EXPECT_FLOAT_EQ(b.max[i], e[i + 3]) << i;
    }
}

}  // namespace

TEST(BoundingBox, EmptyExtendIntersect) {
    BoundingBox empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.min[0], FLT_MAX);
    EXPECT_EQ(empty.max[2], -FLT_MAX);
    BoundingBox b;
    b.extend(box(1, 2, 3, 4, 5, 6));
    expectBox(b, {1, 2, 3, 4, 5, 6});
    // An empty box has minima of FLT_MAX and maxima of -FLT_MAX, so extending by it changes
    // nothing.
    b.extend(BoundingBox());
    expectBox(b, {1, 2, 3, 4, 5, 6});
    BoundingBox cut = box(0, 0, 0, 2, 3, 4);
    cut.intersect(b);
    expectBox(cut, {1, 2, 3, 2, 3, 4});
    BoundingBox apart = box(10, 10, 10, 11, 11, 11);
    // Disjoint boxes leave crossed bounds: on x the minimum is max(10, 1) = 10 and the maximum
    // min(11, 4) = 4.
    apart.intersect(b);
    EXPECT_FALSE(apart.isValid());
    BoundingBox nan = box(0, 0, 0, 1, 1, 1);
    // Ordered comparisons with NaN are false, so validity must require min <= max rather than
    // reject min > max.
    nan.max[1] = NAN;
    EXPECT_FALSE(nan.isValid());
}

TEST(BoundingBox, Intersects) {
    // Boxes that only touch, here at x = 1, count as intersecting, and the answer must be the same
    // from either side.
    struct Case {
        float x0;
        bool expected;
    } cases[] = {{1.0f, true}, {1.0001f, false}, {0.5f, true}, {-3.0f, true}};
    const BoundingBox unit = box(0, 0, 0, 1, 1, 1);
    for (const Case& c : cases) {
        BoundingBox other = box(c.x0, 0, 0, 2, 1, 1);
        EXPECT_EQ(unit.intersects(other), c.expected) << c.x0;
        EXPECT_EQ(other.intersects(unit), c.expected) << c.x0;
    }
}

TEST(BoundingBox, ScaleTransformAndConversions) {
    BoundingBox b = box(0, 0, 0, 2, 2, 2);
    // Scaling works about the centre: centre 1 and half size 1 become 1 - 2 = -1 and 1 + 2 = 3. A
    // factor of -1 crosses the bounds.
    b.scale(2);
    expectBox(b, {-1, -1, -1, 3, 3, 3});
    BoundingBox flipped = box(0, 0, 0, 2, 2, 2);
    flipped.scale(-1);
    expectBox(flipped, {2, 2, 2, 0, 0, 0});
    EXPECT_FALSE(flipped.isValid());

    // An empty box becomes the unset double box, 1 to 0, instead of carrying over the FLT_MAX
    // bounds.
    vnLinear::Box3 d = BoundingBox().toDoubleBox();
    EXPECT_EQ(d.min.x, 1);
    EXPECT_EQ(d.max.x, 0);
    EXPECT_TRUE(d.isUnset());
    vnLinear::Box3 ok = box(1, 2, 3, 4, 5, 6).toDoubleBox();
    EXPECT_EQ(ok.min.y, 2);
    EXPECT_EQ(ok.max.z, 6);

    BoundingBox cube = box(0, 0, 0, 1, 1, 1);
    vnLinear::AffineMatrix rotation;
    rotation.rotate(vnLinear::degreesToRadians(45), vnLinear::UnitVector::Z);
    // The result is the axis-aligned box around the turned cube, so its x and y sides grow to the
    // square's diagonal.
    cube.transform(rotation);
    EXPECT_NEAR(cube.max[0] - cube.min[0], std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(cube.max[1] - cube.min[1], std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(cube.max[2] - cube.min[2], 1.0, 1e-6);

    float corner[3];
    // The bits of the index pick the maximum per axis: 5 is binary 101, giving x = 4, y = 2, z =
    // 6.
    box(1, 2, 3, 4, 5, 6).getCorner(5, corner);
    EXPECT_EQ(corner[0], 4);
    EXPECT_EQ(corner[1], 2);
    EXPECT_EQ(corner[2], 6);
    EXPECT_FLOAT_EQ(box(0, 0, 0, 1, 2, 2).getDiagonal(), 3.0f);

    vnGeom::OrientedBox oriented(vnLinear::Box3({1, 2, 3}, {2, 4, 6}));
    EXPECT_EQ(oriented.origin.x, 1);
    EXPECT_EQ(oriented.extents.z, 3);
    EXPECT_TRUE(oriented.axes[1].valid);
    EXPECT_EQ(vnGeom::OrientedBox(vnLinear::Box3()).extents.x, -1);
}

TEST(BitArray, CountsWordsAndMemory) {
    // A nonzero size takes bits / 32 + 1 words, so 32 bits already need two. Memory is 16 bytes
    // plus 4 for each word after the first.
    struct Case {
        int bits, words, memory;
    } cases[] = {{0, 0, 16}, {1, 1, 16}, {31, 1, 16}, {32, 2, 20}, {63, 2, 20}, {64, 3, 24}};
    for (const Case& c : cases) {
        BitArray bits(c.bits);
        EXPECT_EQ(bits.getNumWords(), c.words) << c.bits;
        EXPECT_EQ(bits.getMemorySize(), c.memory) << c.bits;
        EXPECT_EQ(bits.words == nullptr, c.bits == 0);
    }
    BitArray none;
    none.clearAll();
    EXPECT_EQ(none.setCount, 0);
}

TEST(BitArray, SetClearCopyResize) {
    BitArray bits(40);
    bits.set(5);
    bits.set(5);
    EXPECT_EQ(bits.setCount, 1);
    bits.set(33);
    EXPECT_TRUE(bits.isSet(33));
    // Bit 33 is bit 1 of the second word, hence the value 2.
    EXPECT_EQ(bits.words[1], 2u);
    bits.clear(5);
    bits.clear(5);
    EXPECT_EQ(bits.setCount, 1);
    EXPECT_FALSE(bits.isSet(5));

    BitArray copy(bits);
    const BitArray& alias = copy;
    copy = alias;
    EXPECT_TRUE(copy.isSet(33));
    EXPECT_EQ(copy.setCount, 1);
    BitArray other(3);
    // Assignment takes over the source's size as well, from 3 bits to 40.
    other = bits;
    EXPECT_EQ(other.count, 40);
    EXPECT_TRUE(other.isSet(33));
    other.swap(copy);
    EXPECT_EQ(other.count, 40);

    // Resizing clears the bits even when the size stays the same.
    bits.resize(40);
    EXPECT_EQ(bits.setCount, 0);
    EXPECT_FALSE(bits.isSet(33));
    copy.set(0);
    copy.clearAll();
    EXPECT_EQ(copy.setCount, 0);
    EXPECT_FALSE(copy.isSet(33));
}
