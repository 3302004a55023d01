#pragma once

// The camera attribute: the view of the document, held by the document's
// camera object. View changes are not undoable: the attribute is not
// transacted, so undo and redo leave the view alone.

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDClass.h"
#include "Geom/vnGeomCamera.h"

namespace akDMD {

class Camera : public Attribute {
public:
    // The default view: from (1, 2.5, 4) at the origin, up in the plane of
    // the view and +z, the mesh library's default perspective.
    explicit Camera(akDMD::Object* owner);
    // A default camera that the packet fills.
    explicit Camera(akPF::ReadInterface& in) : Attribute(in) {}
    static Attribute* create(akDMD::Object* owner) { return new Camera(owner); }

    vnGeom::Camera& camera() { return mCamera; }
    const vnGeom::Camera& camera() const { return mCamera; }
    // Inside a record of the attribute.
    void setCamera(const vnGeom::Camera& camera);
    // False, and the view unchanged, for a matrix without an inverse.
    bool setViewMatrix(const vnLinear::AffineMatrix& view);

    // A new camera attribute for owner with a copy of this view.
    virtual Camera* duplicate(akDMD::Object* owner) const;
    bool isTransacted() const override { return false; }

    // The base group, then a group holding the camera record.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

private:
    vnGeom::Camera mCamera;
};

// The class of the document's camera object: one camera attribute.
class CameraClass : public Class {
public:
    CameraClass() : Class(kCameraClassId) {}
    // A new camera object, in no document, made by the call context's
    // registry; its camera attribute, or null when the class is not there.
    static Camera* createCamera();

protected:
    akDMD::Object* buildObject() override;
};

}  // namespace akDMD
