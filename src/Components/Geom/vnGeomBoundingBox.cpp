/*
 * Holds the arithmetic of a float axis-aligned box and of a growable set of bits. A box starts
 * inverted, so extending it by other boxes needs no special first step, and an intersection that
 * comes out empty shows as an inverted axis that isValid detects. The bit set owns its word array
 * and changes its running total in step with the bits, so the total can be read without a scan.
 */
#include "Geom/vnGeomBoundingBox.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

namespace vnGeom {

BoundingBox::BoundingBox() : min{FLT_MAX, FLT_MAX, FLT_MAX}, max{-FLT_MAX, -FLT_MAX, -FLT_MAX} {}

bool BoundingBox::isValid() const {
    // The negated comparison matters: NaN makes min <= max false, whereas a test for min > max
    // would let it pass.
    for (int i = 0; i < 3; ++i)
        if (!(min[i] <= max[i])) return false;
    return true;
}

void BoundingBox::getCorner(int i, float* out) const {
    // Corner 5 is binary 101, so it takes x and z from max and y from min.
    for (int axis = 0; axis < 3; ++axis) out[axis] = (i & (1 << axis)) ? max[axis] : min[axis];
}

void BoundingBox::assign(const vnLinear::Box3& box) {
    min[0] = float(box.min.x), min[1] = float(box.min.y), min[2] = float(box.min.z);
    max[0] = float(box.max.x), max[1] = float(box.max.y), max[2] = float(box.max.z);
}

void BoundingBox::extend(const BoundingBox& other) {
    for (int i = 0; i < 3; ++i) {
        if (other.min[i] < min[i]) min[i] = other.min[i];
        if (other.max[i] > max[i]) max[i] = other.max[i];
    }
}

void BoundingBox::intersect(const BoundingBox& other) {
    // Boxes that do not overlap leave an inverted axis: 0..1 with 2..3 gives min 2 and max 1.
    for (int i = 0; i < 3; ++i) {
        if (other.min[i] > min[i]) min[i] = other.min[i];
        if (other.max[i] < max[i]) max[i] = other.max[i];
    }
}

void BoundingBox::scale(float s) {
    for (int i = 0; i < 3; ++i) {
        float centre = (min[i] + max[i]) * 0.5f;
        // Measured from the centre to min, so half is negative for a valid box. With 2..6 and s =
        // 0.5, centre is 4 and half is -1, giving 3..5.
        float half = (min[i] - centre) * s;
        min[i] = centre + half;
        max[i] = centre - half;
    }
}

void BoundingBox::transform(const vnLinear::AffineMatrix& matrix) {
    // Collected aside because getCorner reads this box's own bounds until the last corner is done.
    BoundingBox result;
    for (int i = 0; i < 8; ++i) {
        float corner[3];
        getCorner(i, corner);
        vnLinear::Point p;
        matrix.transformPoint(p, vnLinear::Point(corner[0], corner[1], corner[2]));
        const float q[3] = {float(p.x), float(p.y), float(p.z)};
        for (int axis = 0; axis < 3; ++axis) {
            if (i == 0 || q[axis] < result.min[axis]) result.min[axis] = q[axis];
            if (i == 0 || q[axis] > result.max[axis]) result.max[axis] = q[axis];
        }
    }
    *this = result;
}

float BoundingBox::getDiagonal() const {
    float dx = max[0] - min[0], dy = max[1] - min[1], dz = max[2] - min[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

vnLinear::Box3 BoundingBox::toDoubleBox() const {
    if (!isValid()) return vnLinear::Box3();
    return vnLinear::Box3(vnLinear::Point(min[0], min[1], min[2]), vnLinear::Point(max[0], max[1], max[2]));
}

bool BoundingBox::intersects(const BoundingBox& other) const {
    for (int i = 0; i < 3; ++i)
        if (max[i] < other.min[i] || other.max[i] < min[i]) return false;
    return true;
}

OrientedBox::OrientedBox(const vnLinear::Box3& box)
    : origin(box.min),
      axes{vnLinear::UnitVector::X, vnLinear::UnitVector::Y, vnLinear::UnitVector::Z},
      extents(box.size()) {}

BitArray::BitArray(int n) { resize(n); }

BitArray::BitArray(const BitArray& other) : count(other.count), setCount(other.setCount) {
    if (other.words) {
        words = new std::uint32_t[other.getNumWords()];
        std::memcpy(words, other.words, sizeof(std::uint32_t) * other.getNumWords());
    }
}

BitArray& BitArray::operator=(const BitArray& other) {
    // Copy first: other may be this array.
    BitArray copy(other);
    // The old words leave with copy and are freed by its destructor; if allocating the copy
    // throws, this array is unchanged.
    swap(copy);
    return *this;
}

void BitArray::swap(BitArray& other) {
    std::swap(count, other.count);
    std::swap(setCount, other.setCount);
    std::swap(words, other.words);
}

void BitArray::resize(int n) {
    if (n < 0) n = 0;
    // The trailing parentheses zero the words, which is what makes setCount = 0 true. Allocating
    // before the delete keeps the old bits if new throws.
    std::uint32_t* fresh = n > 0 ? new std::uint32_t[n / 32 + 1]() : nullptr;
    delete[] words;
    words = fresh;
    count = n;
    setCount = 0;
}

void BitArray::clearAll() {
    // words is null here, and memset must not be given a null pointer.
    if (count == 0) return;
    std::memset(words, 0, sizeof(std::uint32_t) * getNumWords());
    setCount = 0;
}

void BitArray::set(int i) {
    std::uint32_t bit = 1u << (i % 32);
    // Returning early for a bit already set keeps setCount from counting it twice. Index 37 is bit
    // 5 of word 1.
    if (words[i / 32] & bit) return;
    words[i / 32] |= bit;
    ++setCount;
}

void BitArray::clear(int i) {
    std::uint32_t bit = 1u << (i % 32);
    if (!(words[i / 32] & bit)) return;
    words[i / 32] &= ~bit;
    --setCount;
}

}  // namespace vnGeom
