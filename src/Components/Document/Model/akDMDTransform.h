#pragma once

// Transform attributes: the placement of a document object in the world, one
// affine matrix from the object's coordinates (those of its meshes) to world
// coordinates, points as row vectors.

#include "Base/vnLinearMatrix.h"
#include "Document/Model/akDMDAttribute.h"
#include "Support/akLimits.h"

namespace akDMD {

class Transform : public Attribute {
public:
    // Both leave the identity.
    explicit Transform(akDMD::Object* owner) : Attribute(owner) {}
    explicit Transform(akPF::ReadInterface& in) : Attribute(in) {}
    Transform(int, const CopyContext& context) : Attribute(0, context) {}

    const vnLinear::AffineMatrix& getMatrix() const { return mMatrix; }
    // Inside a record of the attribute; stores even an equal matrix, so the
    // change still propagates.
    void setMatrix(const vnLinear::AffineMatrix& matrix) {
        (void)isBeingModified();
        assignMatrix(matrix);
    }
    // Marks the attribute modified and stores the matrix.
    virtual void assignMatrix(const vnLinear::AffineMatrix& matrix);

    void onTxnSerialize(akTXN::Serializer& s) override;

    // The transform's part of a packet: the base group, then a group holding
    // the matrix.
    void readTransformPart(akPF::ReadInterface& in);
    void writeTransformPart(akPF::WriteInterface& out) const;

protected:
    vnLinear::AffineMatrix mMatrix;
};

// The least volume the unit vectors along a model transform's axes span
// (1 for axes at right angles): below it the axes lie in one plane and the
// model is flattened.
inline constexpr double kLeastAxesVolume = 1e-6;

// Why matrix places no model (named "model transform's scale along x ...",
// as a project's value): the scale of an axis outside akSupport::kModelScale
// (zero, infinite or NaN among them), a translation outside
// kModelCoordinate, or axes that lie in one plane; empty when it places one.
akSupport::Refusal modelPlaceRefusal(const vnLinear::AffineMatrix& matrix);

// The transform of the mesh object classes; its own packet type.
class MeshTransform : public Transform {
public:
    using Transform::Transform;
    static Attribute* create(akDMD::Object* owner) { return new MeshTransform(owner); }

    // A copy of the source's matrix for the context's object.
    Attribute* createInstance(int, const CopyContext& context) override;

    // A group holding the transform's part, then an empty group. A matrix
    // modelPlaceRefusal refuses fails the read, the reason noted
    // (akSupport::noteRefusal) for the door that opened the file.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
};

}  // namespace akDMD
