/*
 * Keeps a plane turned to the coordinate axis nearest the viewing direction and draws it as a
 * textured square. A camera modification reaches ModelingPlanesFromView, which picks the axis and
 * calls ModelingPlanes::setPlane; that derives new in-plane axes and signals. ModelingPlanesDraw
 * does not wait for the signal: its update reads the plane and the visible flag itself, and skips
 * the emission while its last items still stand. The follower and the draw hold plain pointers to
 * the planes, which must stay alive while either is in use.
 */
#include "Application/DMG/akDMGModelingPlanes.h"

#include <cmath>

#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDObject.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/akMATMaterial.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akDMG {

namespace {

constexpr double kSquareSide = 10;

// Exact comparison, axes included: the same origin and normal with differently turned axes is
// another plane, because the square's edges follow u and v.
bool samePlane(const vnLinear::Plane& a, const vnLinear::Plane& b) {
    return a.origin == b.origin && a.normal.x == b.normal.x && a.normal.y == b.normal.y &&
           a.normal.z == b.normal.z && a.u.x == b.u.x && a.u.y == b.u.y && a.u.z == b.u.z && a.v.x == b.v.x &&
           a.v.y == b.v.y && a.v.z == b.v.z;
}

}  // namespace

// ModelingPlanes -------------------------------------------------------------

ModelingPlanes::ModelingPlanes() {
    mPlane.origin = vnLinear::Point::Origin;
    mPlane.u = vnLinear::Vector::Y;
    mPlane.v = vnLinear::Vector::Z;
    mPlane.normal = vnLinear::UnitVector(vnLinear::cross(vnLinear::Vector::Y, vnLinear::Vector::Z));
}

ModelingPlanes::~ModelingPlanes() = default;

void ModelingPlanes::setVisible(bool visible) {
    if (visible == mVisible) return;
    mVisible = visible;
    changedSignal.send(*this);
}

void ModelingPlanes::getPointNormal(vnLinear::Point& origin, vnLinear::UnitVector& normal) const {
    origin = mPlane.origin;
    normal = mPlane.normal;
}

void ModelingPlanes::setPlane(const vnLinear::Point& origin, const vnLinear::UnitVector& normal) {
    // Copies first: the arguments may be this plane's own fields.
    const vnLinear::Point o = origin;
    const vnLinear::Vector n(normal);
    // A cyclic shift of the normal, made never parallel to it, crossed with
    // it gives the first axis.
    vnLinear::Vector p(n.z, n.x, n.y);
    // The shift is parallel to n only when all three components are equal, as in (c, c, c).
    // Flipping p.x there gives (-c, c, c), so the cross product below cannot vanish.
    if (n.x * n.y > 0 && n.y * n.z > 0) p.x = -p.x;
    mPlane.origin = o;
    mPlane.normal = normal;
    // For n = (1, 0, 0), p is (0, 1, 0), which gives u = (0, 0, -1) and v = (0, 1, 0), with u × v
    // = n. Off the coordinate axes p need not be perpendicular to n, so u and v may be shorter
    // than 1.
    mPlane.u = vnLinear::cross(p, n);
    mPlane.v = vnLinear::cross(n, mPlane.u);
    changedSignal.send(*this);
}

// ModelingPlanesFromView -----------------------------------------------------

ModelingPlanesFromView::ModelingPlanesFromView(ModelingPlanes* planes, akDMD::Camera* camera)
    : mPlanes(planes) {
    // Without a camera nothing is connected and the plane stays as it was.
    if (!camera) return;
    if (akDMD::Object* owner = camera->object())
        vnRTB::connectMember(owner->modified,
                             new vnRTB::FunctionArgMember<const akDMD::Modification&, ModelingPlanesFromView>(
                                 this, &ModelingPlanesFromView::onModification),
                             mSubscriptions);
    update(camera);
}

ModelingPlanesFromView::~ModelingPlanesFromView() = default;

void ModelingPlanesFromView::onModification(const akDMD::Modification& modification) {
    if (!mEnabled) return;
    // The signal is the owner object's, so a modification of another attribute fails the cast and
    // is dropped.
    if (auto* camera = dynamic_cast<akDMD::Camera*>(modification.attribute())) update(camera);
}

// The sign is dropped: (0, -0.8, 0.6) gives 1, and update then uses +Y although the view runs
// along -Y.
int ModelingPlanesFromView::chooseAxis(const vnLinear::UnitVector& direction) {
    const double along[3] = {std::fabs(direction.x), std::fabs(direction.y), std::fabs(direction.z)};
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if (along[i] > along[axis]) axis = i;
    return axis;
}

void ModelingPlanesFromView::update(akDMD::Camera* camera) {
    if (!camera || !mPlanes) return;
    static const vnLinear::UnitVector axes[3] = {vnLinear::UnitVector::X, vnLinear::UnitVector::Y,
                                                 vnLinear::UnitVector::Z};
    const int axis = chooseAxis(camera->camera().getViewDirection());
    // Signals even when the axis is the same as before. The enabled flag is tested in
    // onModification only, so a direct call works while following is off.
    mPlanes->setPlane(mPlanes->getPlane().origin, axes[axis]);
}

// ModelingPlanesDraw ---------------------------------------------------------

ModelingPlanesDraw::ModelingPlanesDraw(ModelingPlanes* planes)
    : mPlanes(planes), mDrawSystem(akGR::currentDrawSystem()) {
    // Without a draw system the id stays -1, which turns update into a no-op.
    if (mDrawSystem) mDrawId = mDrawSystem->allocateId();
}

ModelingPlanesDraw::~ModelingPlanesDraw() {
    if (mDrawSystem) {
        // The square leaves the scene with this draw.
        if (akGR::DrawData* data = mDrawSystem->getDrawData(this, false)) delete data;
        if (mDrawId != -1) mDrawSystem->releaseId(mDrawId);
    }
    mDrawId = -1;
    mMaterial = nullptr;
}

void ModelingPlanesDraw::update() {
    if (!mDrawSystem || mDrawId == -1) return;
    const bool visible = mPlanes && mPlanes->isVisible();
    if (visible) {
        // Made on the first visible update and then kept. With no loader in the call context the
        // texture gets a default image key.
        if (!mMaterial) {
            akRES::ImageKey image;
            if (akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>())
                image = loader->getImageKey(vnString::CString("DMG//ModelingPlane"));
            mMaterial = new akMAT::Texture(image, false);
        }

        const vnLinear::Plane& plane = mPlanes->getPlane();
        if (!mSquare || !samePlane(plane, mSquarePlane)) {
            vnLinear::Vector a = plane.u;
            vnLinear::Vector b = plane.v;
            a.normalize();
            b.normalize();
            a = a * kSquareSide;
            b = b * kSquareSide;
            vnLinear::Plane square;
            // The square is given by a corner, so half of both edges is taken off to centre it:
            // origin (0, 0, 0) with edges (0, 10, 0) and (0, 0, 10) starts at (0, -5, -5).
            square.origin = plane.origin - (a + b) * 0.5;
            square.normal = plane.normal;
            square.u = a;
            square.v = b;
            // A new mesh rather than a rebuilt one: the test below recognises a changed square by
            // its pointer.
            mSquare = new vnGeom::CompactMesh;
            vnGeom::meshBuildUnitPlaneRect(square, mSquare.get());
            mSquarePlane = plane;
        }
    }

    // The same square as last time, or nothing again: the items emitted
    // then stand.
    const akGR::DrawData* data = mDrawSystem->getDrawData(this, false);
    // The draw data is checked as well, since items that are no longer attached to this draw
    // system must be emitted again even if the square is unchanged.
    if (mEmitted && visible == mEmittedVisible && (!visible || mSquare.get() == mEmittedSquare.get()) &&
        data && data->isAttached() == mDrawSystem)
        return;
    mEmitted = true;
    mEmittedVisible = visible;
    mEmittedSquare = visible ? mSquare : nullptr;

    akGR::DrawEmitter emitter(akGR::DrawHandle(mDrawSystem, mDrawId), this, false);
    // Hidden: nothing is emitted, so the square leaves when the emitter ends.
    if (!visible) return;
    emitter.setItemProperty(2);
    emitter.setMesh(mSquare);
    emitter.setMaterial(vn::Reference<akMAT::Material>(mMaterial.get()));
    emitter.setLayer(1);
    emitter.setColor(vnUtil::Color{1, 1, 1, 0.99f});
    emitter.setPickable(false);
    emitter.setName(vnString::CString("ModellingPlane"));
    emitter.emit();
}

}  // namespace akDMG
