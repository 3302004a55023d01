/*
 * Builds the render target, scene and viewport of a document's view and hands them to the draw
 * system. The viewport joins the camera to the scene, the target holds the viewport, and the draw
 * system receives the scene and the target once they are complete. Option changes go to the
 * pipeline's own scene, whereas bounds and their stamp come from whichever scene the draw system
 * has current.
 */
#include "Application/UI/akUIGraphicsPipeline.h"

#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"

namespace akUI {

GraphicsPipeline::GraphicsPipeline(akGR::DrawSystem* drawSystem) : mDrawSystem(drawSystem) {
    mRenderTarget = drawSystem->createRenderTarget();
    mRenderTarget->name = vnString::IString("Document");
    const float grey[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    for (int i = 0; i < 4; ++i) mRenderTarget->clearColor[i] = grey[i];

    const akGR::SceneOptions options;
    mScene = new akGR::Default3DScene(0, drawSystem->getDeviceContext(), options);
    mScene->setName(vnString::IString("Data Model"));

    const vnGeom::Camera camera;
    mViewport = new akGR::Viewport(camera, vn::Reference<akGR::Scene>(mScene.get()));
    mViewport->name = vnString::IString("Document");
    mRenderTarget->addViewport(mViewport.get());

    drawSystem->setScene(vn::Reference<akGR::Scene>(mScene.get()));
    drawSystem->addRenderTarget(mRenderTarget, true);
}

GraphicsPipeline::~GraphicsPipeline() {
    // Unregistered while the reference is still held; afterwards the references are dropped from
    // the target inwards, the scene last because the viewport refers to it.
    mDrawSystem->removeRenderTarget(mRenderTarget);
    mRenderTarget = nullptr;
    mViewport = nullptr;
    mScene = nullptr;
}

akGR::SceneOptions& GraphicsPipeline::getSceneOptions() { return mScene->getSceneOptions(); }

void GraphicsPipeline::setSceneOptions(const akGR::SceneOptions& options) {
    mScene->setSceneOptions(options);
}

void GraphicsPipeline::getSceneBounds(vnGeom::BoundingBox& box) {
    vn::Reference<akGR::Scene> scene = mDrawSystem->getScene();
    // Without a current scene the box stays as the caller passed it, so it should be initialised
    // beforehand.
    if (scene) scene->getBoundingBox(box, akGR::ItemFilter());
}

std::uint64_t GraphicsPipeline::sceneBoundsStamp() const {
    const vn::Reference<akGR::Scene> scene = mDrawSystem->getScene();
    return scene ? scene->boundsStamp() : 0;
}

void GraphicsPipeline::setCamera(const vnGeom::Camera& camera) { mViewport->setCamera(camera); }

}  // namespace akUI
