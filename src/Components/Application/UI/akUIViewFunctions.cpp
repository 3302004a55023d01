/*
 * Offers view controls by name to callers of the function table: interface orientation, drawing,
 * form paths, turntable rotation and camera dragging. On the initialize message the functions are
 * added to the table it carries; each call then looks up the service it needs and does nothing, or
 * returns an empty string, when there is none. The turntable calls share one saved camera and
 * belong in the order push, set any number of times, pop.
 */
#include "Application/UI/akUIViewFunctions.h"

#include "Application/HUD/akHUDManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIMessages.h"
#include "Base/vnFilename.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomCamera.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akService.h"

namespace akUI {

namespace {

using akSupport::service;

// The camera the turntable slider turns from; one for the whole program.
vnGeom::Camera& savedCamera() {
    static vnGeom::Camera camera;
    return camera;
}

// One recorded change of the document's camera; nothing outside a document.
void writeDocumentCamera(const vnGeom::Camera& camera) {
    akDMD::Camera* attribute = service<akDMD::Camera>();
    if (!attribute) return;
    // The modification is opened before the camera is set and committed after it, so the change
    // lies between the two.
    akDMD::TypedMod<akDMD::Camera> mod(attribute);
    attribute->setCamera(camera);
    mod.commit();
}

// The functions ----------------------------------------------------------------

void setInterfaceOrientation(int orientation) {
    if (akHUD::Manager* hud = service<akHUD::Manager>()) hud->setOrientation(hudOrientation(orientation));
}

void enableDrawing(bool on) {
    Application* app = service<Application>();
    if (Document* document = app ? app->getCurrentDocument() : nullptr) document->setActive(on);
}

vnString::IString qualifyFormResourcePath(const vnString::IString& name) {
    const akRES::Loader* loader = service<akRES::Loader>();
    if (!loader) return vnString::IString();
    return vnOS::Filename::join(loader->getFormsFolder(), name);
}

void pushTurntableCamera() {
    // The copy stays fixed until the next push; without a document camera the previous copy is
    // kept.
    if (const akDMD::Camera* attribute = service<akDMD::Camera>()) savedCamera() = attribute->camera();
}

void setTurntableAngle(double angle) {
    // Each angle turns the pushed camera, so slider positions never
    // accumulate: world points turn about the world z axis first, then the
    // saved view applies.
    vnLinear::AffineMatrix turn = vnLinear::AffineMatrix::Identity;
    turn.rotateZ(angle);
    vnLinear::AffineMatrix view;
    vnLinear::AffineMatrix::multiply(view, turn, savedCamera().getViewMatrix());
    // Copying the saved camera keeps its other settings; only the view matrix is replaced. After
    // angles 10 and then 30 the view stands at 30 from the saved one, not 40.
    vnGeom::Camera camera(savedCamera());
    camera.setViewMatrix(view);
    writeDocumentCamera(camera);
}

// Writes the saved view back and keeps it, so a second pop gives the same view.
void popTurntableCamera() { writeDocumentCamera(savedCamera()); }

void setCameraDragAnywhere(bool on) {
    if (CameraEventClient* client = service<CameraEventClient>()) client->setDragAnywhere(on);
}

void setCameraTurntable(bool on) {
    if (CameraEventClient* client = service<CameraEventClient>()) client->setTurntable(on);
}

void setCameraRPM(double rpm) {
    if (CameraEventClient* client = service<CameraEventClient>()) client->setRPM(rpm);
}

// Registration -------------------------------------------------------------------

template <class R, class... A>
void add(FunctionTable& table, const char* name, R (*function)(A...)) {
    // The parameter and result types come from the function pointer, so a new function needs just
    // one more add call below.
    table.add(Function(akDYD::makeFunction(vnString::CString(name), function), Context::Untransacted));
}

void onInitializeFunctions(InitializeFunctionsMsg& message) {
    FunctionTable* table = message.getRegistry();
    if (!table) return;
    add(*table, "setInterfaceOrientation", &setInterfaceOrientation);
    add(*table, "enableDrawing", &enableDrawing);
    add(*table, "qualifyFormResourcePath", &qualifyFormResourcePath);
    add(*table, "pushTurntableCamera", &pushTurntableCamera);
    add(*table, "setTurntableAngle", &setTurntableAngle);
    add(*table, "popTurntableCamera", &popTurntableCamera);
    add(*table, "setCameraDragAnywhere", &setCameraDragAnywhere);
    add(*table, "setCameraTurntable", &setCameraTurntable);
    add(*table, "setCameraRPM", &setCameraRPM);
}

void connect(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<InitializeFunctionsMsg>(0),
                         new vnRTB::FunctionArgGlobal<InitializeFunctionsMsg&>(&onInitializeFunctions));
}

}  // namespace

RegistrationUnit& viewFunctionUnit() {
    static RegistrationUnit unit(&connect);
    return unit;
}

// Values 1 to 4 become 0, 1, 3, 2, so the last two trade places rather than just dropping by one;
// other values pass unchanged, so 0 gives 0 just as 1 does.
int hudOrientation(int interfaceOrientation) {
    switch (interfaceOrientation) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 3;
        case 4:
            return 2;
        default:
            return interfaceOrientation;
    }
}

}  // namespace akUI
