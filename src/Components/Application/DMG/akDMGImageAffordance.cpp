/*
 * Looks up image keys by name and emits an image as a textured rectangle whose transformer keeps
 * it facing the document camera. ImageAtPoint::emit passes its current image, position and offset
 * to emitBillboardImage, which builds the rectangle in window units and attaches a
 * BillboardTransformer. The transformer computes its matrix at once and again on each camera
 * change. The loader and the camera both come from the current call context, and either may be
 * absent.
 */
#include "Application/DMG/akDMGImageAffordance.h"

#include "Document/Model/akDMDCamera.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akDMG {

namespace {

akDMD::Camera* documentCamera() { return akSupport::CallInfo::current().get<akDMD::Camera>(); }

}  // namespace

ImageAffordance::ImageAffordance(const vnString::CString& name) {
    akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>();
    if (!loader) return;
    mDefault = loader->getImageSetKey(name, vnString::CString("default"));
    mHighlight = loader->getImageSetKey(name, vnString::CString("highlight"));
    mSelected = loader->getImageSetKey(name, vnString::CString("selected"));
    // A key whose image has no width counts as missing too, so the plain image is tried in both
    // cases.
    if (!mDefault || akRES::imageWidth(mDefault) <= 0) mDefault = loader->getImageKey(name);
    mCurrent = mDefault;
}

ImageAffordance::~ImageAffordance() = default;

ImageAtPoint::ImageAtPoint(const vnString::CString& name, int mode) : ImageAffordance(name), mMode(mode) {}

ImageAtPoint::~ImageAtPoint() = default;

void ImageAtPoint::emit(akGR::DrawEmitter& emitter) {
    double offset[3] = {mOffset[0], mOffset[1], 0};
    // The rectangle is built around its centre, so half the size brings its lower left corner to
    // the point: a 32 by 16 image moves by (16, 8).
    if (mMode == 1) {
        offset[0] += 0.5 * akRES::imageWidth(mCurrent);
        offset[1] += 0.5 * akRES::imageHeight(mCurrent);
    }
    emitBillboardImage(emitter, mCurrent, mPosition, offset);
}

void emitBillboardImage(akGR::DrawEmitter& emitter, const akRES::ImageKey& image,
                        const vnLinear::Point& position, const double offset[3]) {
    const float w = float(akRES::imageWidth(image));
    const float h = float(akRES::imageHeight(image));
    // One mesh unit is one image pixel, with the origin at the centre; the transformer supplies
    // the scale to world units.
    const float across[2] = {-w / 2, w / 2};
    const float up[2] = {-h / 2, h / 2};
    vn::Reference<vnGeom::CompactMesh> rectangle(new vnGeom::CompactMesh);
    vnGeom::meshBuildAxisRectWithUVs(across, up, 0, 2, rectangle.get(), true);

    emitter.setDrawPass(0);
    emitter.setImage(image);
    emitter.setMesh(rectangle);
    emitter.setTransformer(new BillboardTransformer(position, offset));
    emitter.emit();
    // Image and transformer would otherwise remain set for the next item emitted through the same
    // emitter.
    emitter.clearImage();
    emitter.setTransformer(nullptr);
}

BillboardTransformer::BillboardTransformer(const vnLinear::Point& anchor, const double offset[3])
    : mAnchor(anchor), mOffset{offset[0], offset[1], offset[2]} {
    akDMD::Camera* camera = documentCamera();
    if (!camera) return;
    // Computed once by hand, because the signal reports later changes only. Without a camera the
    // matrix keeps its initial value.
    onCameraChanged(&camera->camera());
    vnRTB::connectMember(camera->camera().changeSignal,
                         new vnRTB::FunctionArgMember<vnGeom::Camera*, BillboardTransformer>(
                             this, &BillboardTransformer::onCameraChanged),
                         mSubscriptions);
}

BillboardTransformer::~BillboardTransformer() = default;

void BillboardTransformer::onCameraChanged(vnGeom::Camera* camera) {
    const double depth = camera->getDepthOfPoint(mAnchor);
    // The world length of one window unit at the anchor's depth. If that is 0.02, a rectangle 50
    // units wide becomes 1.0 wide in the world, and it grows with distance to keep its window
    // size.
    const double scale = camera->getWorldLengthAtDepth(depth, 1.0);

    // The anchor moved by the offset in window units, back in the world.
    vnLinear::ProjMatrix toWindow;
    vnLinear::ProjMatrix toWorld;
    camera->getWorldToWindowMatrix(toWindow);
    // A window matrix that cannot be inverted leaves the previous placement in force, as do the
    // two tests for w = 0, which guard the division when a homogeneous point becomes an ordinary
    // one.
    if (!camera->getWindowToWorldMatrix(toWorld)) return;
    vnLinear::HomogeneousPoint h;
    toWindow.transformPoint(h, mAnchor);
    if (h.w == 0) return;
    vnLinear::Point p(h);
    p = p + vnLinear::Vector(mOffset[0], mOffset[1], mOffset[2]);
    toWorld.transformPoint(h, p);
    if (h.w == 0) return;
    const vnLinear::Vector delta = vnLinear::Point(h) - mAnchor;

    // Axes: right, up and towards the viewer.
    vnLinear::Quaternion q;
    q.fromAxes(camera->getRight(), camera->getUp(), -vnLinear::Vector(camera->getViewDirection()));
    q.normalize();
    vnLinear::AffineMatrix rotation;
    q.toMatrix(rotation);

    vnLinear::AffineMatrix placement;
    placement.translateLocal(mAnchor.x, mAnchor.y, mAnchor.z);
    placement.translateLocal(delta);
    placement.scaleLinear(scale);
    // The placement carries the scale and the move to the shifted anchor; the rotation turns the
    // rectangle about its own centre, the origin of its mesh.
    vnLinear::AffineMatrix::multiply(mMatrix, rotation, placement);
}

vnLinear::Line rayThroughWindowPoint(const vnLinear::Point2& windowPoint) {
    vnLinear::Line ray;
    if (akDMD::Camera* camera = documentCamera()) camera->camera().getRayThroughWindowPoint(windowPoint, ray);
    return ray;
}

}  // namespace akDMG
