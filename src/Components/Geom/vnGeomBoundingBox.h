#pragma once

// Small value types of the mesh library: the single-precision axis-aligned
// box, the oriented box handed out by bounding-box attributes, and the bit set
// that marks selected or flagged vertices and triangles.

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnLinearMatrix.h"

#include <cstdint>

namespace vnGeom {

// Axis-aligned box of floats; empty is minimum +FLT_MAX above maximum -FLT_MAX.
struct BoundingBox {
    float min[3];
    float max[3];

    BoundingBox();

    // min <= max on every axis; an empty box or one holding a NaN is not valid.
    bool isValid() const;
    const float* getMin() const { return min; }
    const float* getMax() const { return max; }
    // Bit 1 of i picks x from the maximum, bit 2 y, bit 4 z.
    void getCorner(int i, float* out) const;
    void assign(const vnLinear::Box3& box);
    void extend(const BoundingBox& other);
    void intersect(const BoundingBox& other);
    // Keeps the centre and multiplies the half extents by s.
    void scale(float s);
    // The smallest box holding the eight transformed corners.
    void transform(const vnLinear::AffineMatrix& matrix);
    float getDiagonal() const;
    // The empty double box when this box is not valid.
    vnLinear::Box3 toDoubleBox() const;
    // Touching boxes intersect.
    bool intersects(const BoundingBox& other) const;
};

// A box given by an origin, three unit axes and its length along each.
struct OrientedBox {
    vnLinear::Point origin;
    vnLinear::UnitVector axes[3];
    vnLinear::Vector extents;

    explicit OrientedBox(const vnLinear::Box3& box);
};

// Bit set with a kept count of set bits. Indices must lie in 0..count-1.
class BitArray {
public:
    BitArray() = default;
    explicit BitArray(int n);
    BitArray(const BitArray& other);
    BitArray& operator=(const BitArray& other);
    ~BitArray() { delete[] words; }

    void swap(BitArray& other);
    // Every bit clear afterwards; old bits are not kept.
    void resize(int n);
    void clearAll();
    bool isSet(int i) const { return (words[i / 32] >> (i % 32)) & 1u; }
    void set(int i);
    void clear(int i);
    int getNumWords() const { return count > 0 ? count / 32 + 1 : 0; }
    // The figure meshes add to their memory report.
    int getMemorySize() const { return (count / 32) * 4 + 16; }

    std::int32_t count = 0;
    std::int32_t setCount = 0;
    std::uint32_t* words = nullptr;  // count / 32 + 1 words; null when count is 0
};

}  // namespace vnGeom
