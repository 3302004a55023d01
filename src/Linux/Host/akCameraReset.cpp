/*
 * Swaps the view matrix of the current camera attribute for the home view, within one untransacted
 * context and one committed modification.
 */
#include "Host/akCameraReset.h"

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Application/UI/akUIContext.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDModification.h"
#include "Support/akCallInfo.h"

namespace akHost {

void resetCameraToDefaultView(akUI::Application& application) {
    // Without a document the call information holds no camera to change.
    if (!application.getCurrentDocument()) return;
    akUI::Context context(&application, akUI::Context::Untransacted);
    akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>();
    if (!attribute) return;
    // Starts from a copy of the present camera, so setCamera writes back its other values
    // unchanged.
    vnGeom::Camera camera(attribute->camera());
    camera.setViewMatrix(akUI::homeView());
    // Must be opened before setCamera and committed after it.
    akDMD::TypedMod<akDMD::Camera> modification(attribute);
    attribute->setCamera(camera);
    modification.commit();
}

}  // namespace akHost
