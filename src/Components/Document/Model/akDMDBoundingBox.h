#pragma once

// Bounding-box attributes: the axis-aligned box of their object's geometry,
// in the object's own coordinates, and in world coordinates through the
// object's first transform attribute.

#include "Base/vnLinearGeometry.h"
#include "Document/Model/akDMDAttribute.h"

namespace akDMD {

// A box as the base library frames it: origin at the minimum corner, the
// three coordinate axes, and the extent along each (-1 each when empty).
struct BoxFrame {
    vnLinear::Point origin;
    vnLinear::Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vnLinear::Vector size{-1, -1, -1};
};

class BoundingBox : public Attribute {
public:
    explicit BoundingBox(akDMD::Object* owner) : Attribute(owner) {}
    explicit BoundingBox(akPF::ReadInterface& in) : Attribute(in) {}
    BoundingBox(int, const CopyContext& context) : Attribute(0, context) {}

    // The box of the object's geometry in its own coordinates.
    virtual vnLinear::Box3 computeBox() const = 0;
    // The box of one part; empty for classes that know no parts.
    virtual vnLinear::Box3 computeBox(const SubObject& part) const;
    virtual void computeFramedBox(BoxFrame& out) const;
    virtual void computeFramedBox(BoxFrame& out, const SubObject& part) const;

    vnLinear::Box3 getWorldBox() const { return toWorld(computeBox()); }
    vnLinear::Box3 getWorldBox(const SubObject& part) const { return toWorld(computeBox(part)); }
    // The box enclosing box under the object's first transform attribute;
    // box itself without one. An empty box stays empty.
    vnLinear::Box3 toWorld(const vnLinear::Box3& box) const;

    // The base group, then an empty group: no box values are stored.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
};

}  // namespace akDMD
