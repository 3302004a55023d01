/*
 * Derives framed boxes and world boxes from the one box a subclass computes for the object or a
 * part. This class stores no box, so its packet group is empty.
 */
#include "Document/Model/akDMDBoundingBox.h"

#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "PacketFile/akPFPacketRegistry.h"

namespace akDMD {

namespace {

void frame(BoxFrame& out, const vnLinear::Box3& box) {
    out = BoxFrame();
    // An unset box leaves the -1 sizes of a fresh BoxFrame, which tells it apart from a flat box,
    // whose size is 0 along an axis.
    if (box.isUnset()) return;
    out.origin = box.min;
    out.size = box.size();
}

}  // namespace

vnLinear::Box3 BoundingBox::computeBox(const SubObject&) const { return vnLinear::Box3(); }

void BoundingBox::computeFramedBox(BoxFrame& out) const { frame(out, computeBox()); }

void BoundingBox::computeFramedBox(BoxFrame& out, const SubObject& part) const {
    frame(out, computeBox(part));
}

vnLinear::Box3 BoundingBox::toWorld(const vnLinear::Box3& box) const {
    const akDMD::Object* owner = object();
    // Both a missing owner and an owner without a transform count as the identity.
    const Transform* transform = owner ? owner->findAttribute<Transform>() : nullptr;
    if (!transform) return box;
    vnLinear::Box3 out;
    vnLinear::Box3::transform(out, box, transform->getMatrix());
    return out;
}

void BoundingBox::readPacket(akPF::ReadInterface& in) {
    readPacketBase(in);
    in.context->beginSubPacket();
    in.context->endSubPacket();
}

void BoundingBox::writePacket(akPF::WriteInterface& out) const {
    writePacketBase(out);
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

}  // namespace akDMD
