// The open document's view: its size and the tasks the host posts
// when the view changes or the application goes to the background.

#include "Application/HUD/akHUDManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIViewport.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Support/akCallInfo.h"

namespace akUI {

namespace {

// The service of that type in the call information in force, or null.
template <class T>
T* current() {
    const akSupport::CallInfo* info = Application::getCurrentCallInfo();
    return info ? info->get<T>() : nullptr;
}

}  // namespace

void Document::resize(int width, int height) {
    // A view with no area (a window shrunk away) has no shape to follow.
    if (width < 1 || height < 1) return;
    akDMD::Camera* attribute = current<akDMD::Camera>();
    if (!attribute && mDocument) attribute = mDocument->getCamera();
    if (!attribute) return;
    vnGeom::Camera& camera = attribute->camera();

    vnGeom::Camera::Viewport viewport = camera.getViewport();
    viewport.setOrigin(0, 0);
    viewport.setSize(width, height);
    // The document's own record is the one the display lays out in.
    if (mViewport) *mViewport = viewport;
    camera.setViewport(viewport);

    // The default perspective's vertical view, as wide as the view's shape.
    vnGeom::Camera::Frustum frustum;
    frustum.setPerspective(vnGeom::Camera::PerspectiveParams());
    vnLinear::Point2 leftBottom, rightTop;
    frustum.getWindow(leftBottom, rightTop);
    const double half = (rightTop.y - leftBottom.y) / 2;
    const double aspect = double(width) / double(height);
    frustum.setWindow(vnLinear::Point2(-half * aspect, leftBottom.y),
                      vnLinear::Point2(half * aspect, rightTop.y));
    camera.setFrustum(frustum);
    camera.notifyIfChanged();

    if (mHUD) {
        mHUD->setNeedsUpdate();
        mHUD->setReady(true);
    }
}

void Document::onViewportTask(bool flag) {
    // The Linux host has no view service: the task then does nothing.
    if (Viewport* viewport = current<Viewport>()) viewport->changeSignal.send(flag);
}

void Document::onResignActive() {
    if (mApplication) mApplication->clearCaches();
    // The device's queued work ends before the application sleeps.
    if (mDrawSystem) mDrawSystem->finish();
    setActive(false);
}

void Document::onBecomeActive() { setActive(true); }

}  // namespace akUI
