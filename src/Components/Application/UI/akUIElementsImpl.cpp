#include "Application/DMG/akDMGModelingPlanes.h"
#include "Application/UI/akUIElements.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Base/vnRTB.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "Support/akCallInfo.h"

namespace akUI {

namespace {

// The scene pass a new document starts without.
constexpr int kPassOffAtStart = 7;

// The application's elements: they add nothing to call informations and do
// nothing on updates; their work is done once, when they are made.
class ElementsImpl : public Elements {
public:
    explicit ElementsImpl(akDMG::ModelingPlanes* planes) : mModelingPlanes(planes) {}

private:
    vnRTB::Client mClient;                                    // cuts its connections when the elements go
    [[maybe_unused]] akDMG::ModelingPlanes* mModelingPlanes;  // the document's, not owned
};

}  // namespace

Elements* Elements::create(akDMG::ModelingPlanes* modelingPlanes) {
    auto* elements = new ElementsImpl(modelingPlanes);
    if (modelingPlanes) modelingPlanes->setVisible(false);
    vn::Reference<akGR::Shader> sky(new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp()));
    if (GraphicsPipeline* pipeline = akSupport::CallInfo::current().get<GraphicsPipeline>()) {
        akGR::SceneOptions options(pipeline->getSceneOptions());
        options.setBackgroundShader(sky);
        options.setPass(kPassOffAtStart, false);
        pipeline->setSceneOptions(options);
    }
    return elements;
}

}  // namespace akUI
