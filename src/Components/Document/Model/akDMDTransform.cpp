/*
 * Stores an object's placement matrix, passes it to the transaction serializer, and reads and
 * writes it as nested packet groups. Reading fills mMatrix first and only then lets
 * modelPlaceRefusal judge it, so a matrix that cannot place a model fails the read.
 */
#include "Document/Model/akDMDTransform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioTypedValues.h"
#include "Support/akLimits.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

void Transform::assignMatrix(const vnLinear::AffineMatrix& matrix) {
    // Marked before the store, while mMatrix still holds the old value.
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
    // Keeps its default matrix when the context's source is null or no Transform, as the cast then
    // gives null.
    auto* copy = new MeshTransform(0, context);
    // A copy is no change of the source: stored without a journal mark.
    if (const auto* source = dynamic_cast<const Transform*>(context.source))
        copy->mMatrix = source->getMatrix();
    return copy;
}

akSupport::Refusal modelPlaceRefusal(const vnLinear::AffineMatrix& matrix) {
    const char* const axes[3] = {"x", "y", "z"};
    double scales[3];
    for (int i = 0; i < 3; ++i) {
        // Row i is where the matrix takes the model's axis i: its length is
        // the axis's scale. Scaled down first, so that no square overflows.
        const double* row = matrix.m[i];
        const double most = std::max({std::fabs(row[0]), std::fabs(row[1]), std::fabs(row[2])});
        // Row (3, 0, 4) has most 4 and hypot(0.75, 0, 1) = 1.25, so scale 5. The plain sum serves
        // rows that cannot be divided: it carries a zero, infinity or NaN on to the limit check.
        scales[i] = most > 0 && std::isfinite(most)
                        ? most * std::hypot(row[0] / most, row[1] / most, row[2] / most)
                        : row[0] + row[1] + row[2];
        if (akSupport::Refusal why =
                akSupport::checkLimit(std::string("model transform's scale along ") + axes[i],
                                      akSupport::kModelScale, scales[i], {}, "");
            !why.empty())
            return why;
    }
    // Points are row vectors, so the translation is row 3.
    for (int i = 0; i < 3; ++i)
        if (akSupport::Refusal why =
                akSupport::checkLimit(std::string("model transform's translation along ") + axes[i],
                                      akSupport::kModelCoordinate, matrix.m[3][i], {}, "");
            !why.empty())
            return why;
    // Axes of their scales yet lying (nearly) in one plane flatten the model
    // to no volume: the volume of the unit axes they make.
    const double(*m)[3] = matrix.m;
    // The determinant over the product of the axis lengths, which the scale checks above keep from
    // being zero. Rows (1, 0, 0), (0, 1, 0), (1, 0, 1e-7) give about 1e-7 and are refused.
    const double volume = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                          (scales[0] * scales[1] * scales[2]);
    // The absolute value lets mirrored axes pass; the negated comparison also catches NaN.
    if (!(std::fabs(volume) >= kLeastAxesVolume)) {
        char text[200];
        std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g), (%.6g, %.6g, %.6g), (%.6g, %.6g, %.6g)",
                      m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
        return {"model transform's axes", std::string("must not lie in one plane, not '") + text + "'"};
    }
    return {};
}

void MeshTransform::readPacket(akPF::ReadInterface& in) {
    in.context->beginSubPacket();
    readTransformPart(in);
    in.context->endSubPacket();
    in.context->beginSubPacket();
    in.context->endSubPacket();
    // After a failed read the matrix may be incomplete, so it is not judged.
    if (in.context->failed()) return;
    if (const akSupport::Refusal why = modelPlaceRefusal(mMatrix); !why.empty()) {
        akSupport::noteRefusal("the project's " + why.text());
        in.context->failData();
    }
}

void MeshTransform::writePacket(akPF::WriteInterface& out) const {
    out.context->beginSubPacket();
    writeTransformPart(out);
    out.context->endSubPacket();
    // readPacket opens and closes this empty group too; the two must stay in step.
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

}  // namespace akDMD
