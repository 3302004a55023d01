#include "Document/Model/akDMDTransform.h"

#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

void Transform::assignMatrix(const vnLinear::AffineMatrix& matrix) {
    willModify();
    mMatrix = matrix;
}

void Transform::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mMatrix);
    s.endObject(this);
}

void Transform::readTransformPart(akPF::ReadInterface& in) {
    readPacketBase(in);
    in.context->beginSubPacket();
    ioReadAffineMatrix(*in.context, mMatrix);
    in.context->endSubPacket();
}

void Transform::writeTransformPart(akPF::WriteInterface& out) const {
    writePacketBase(out);
    out.context->beginSubPacket();
    ioWriteAffineMatrix(*out.context, mMatrix);
    out.context->endSubPacket();
}

Attribute* MeshTransform::createInstance(int, const CopyContext& context) {
    auto* copy = new MeshTransform(0, context);
    // A copy is no change of the source: stored without a journal mark.
    if (const auto* source = dynamic_cast<const Transform*>(context.source))
        copy->mMatrix = source->getMatrix();
    return copy;
}

void MeshTransform::readPacket(akPF::ReadInterface& in) {
    in.context->beginSubPacket();
    readTransformPart(in);
    in.context->endSubPacket();
    in.context->beginSubPacket();
    in.context->endSubPacket();
}

void MeshTransform::writePacket(akPF::WriteInterface& out) const {
    out.context->beginSubPacket();
    writeTransformPart(out);
    out.context->endSubPacket();
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

}  // namespace akDMD
