/*
 * Holds the document's view as an attribute, sets its default, saves it and builds the object that
 * carries it. A new camera starts from a fixed view; a setter, a duplicate or a packet then
 * overwrites the whole view or its matrix.
 */
#include "Document/Model/akDMDCamera.h"

#include "Document/Model/akDMDObject.h"
#include "Geom/vnGeomMeshPackets.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akCallInfo.h"

namespace akDMD {

Camera::Camera(akDMD::Object* owner) : Attribute(owner) {
    const vnLinear::Point eye(1, 2.5, 4);
    const vnLinear::Point target(0, 0, 0);
    const vnLinear::Vector direction = target - eye;
    // The direction is (-1, -2.5, -4), so right is (-2.5, 1, 0) and up, before scaling, (-4, -10,
    // 7.25): square to the direction, with z positive.
    const vnLinear::Vector right = vnLinear::cross(direction, vnLinear::Vector(0, 0, 1));
    const vnLinear::UnitVector up(vnLinear::cross(right, direction));
    mCamera.lookAt(target, eye, up);
    mCamera.setPerspective(vnGeom::Camera::PerspectiveParams());
}

void Camera::setCamera(const vnGeom::Camera& camera) {
    (void)isBeingModified();
    mCamera = camera;
}

bool Camera::setViewMatrix(const vnLinear::AffineMatrix& view) {
    (void)isBeingModified();
    return mCamera.setViewMatrix(view);
}

Camera* Camera::duplicate(akDMD::Object* owner) const {
    // The constructor's default view is overwritten at once. The copy is not attached to owner
    // here; that is left to the caller.
    auto* copy = new Camera(owner);
    copy->mCamera = mCamera;
    return copy;
}

void Camera::readPacket(akPF::ReadInterface& in) {
    readPacketBase(in);
    in.context->beginSubPacket();
    vnGeom::packetFile::readCamera(in, mCamera);
    in.context->endSubPacket();
}

void Camera::writePacket(akPF::WriteInterface& out) const {
    writePacketBase(out);
    out.context->beginSubPacket();
    vnGeom::packetFile::writeCamera(*out.context, mCamera);
    out.context->endSubPacket();
}

Camera* CameraClass::createCamera() {
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    Class* descriptor = registry ? registry->find(kCameraClassId) : nullptr;
    if (!descriptor) return nullptr;
    return descriptor->createObject()->findAttribute<Camera>();
}

akDMD::Object* CameraClass::buildObject() {
    akDMD::Object* object = akDMD::Object::create(this);
    object->addAttribute(Camera::create(object));
    return object;
}

}  // namespace akDMD
