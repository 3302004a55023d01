/*
 * Renders the current document offscreen into an image that getImage hands out. takePicture finds
 * the draw system and the document through the call information, adapts a copy of the document's
 * camera, draws into a pooled frame buffer and reads the pixels back. The size is fixed at
 * construction, so one cache reservation serves every later picture.
 */
#include "Application/UI/akUIScreenPhotographer.h"

#include <algorithm>
#include <cstdint>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Resources/akRESImageKeys.h"
#include "Support/akCallInfo.h"

namespace akUI {

ScreenPhotographer::ScreenPhotographer(int width, int height, bool multisample, bool flip)
    : mWidth(width), mHeight(height), mMultisample(multisample), mFlip(flip) {}

ScreenPhotographer::~ScreenPhotographer() = default;

vn::Reference<vnImage::Image> ScreenPhotographer::getImage() const {
    return vn::Reference<vnImage::Image>(mImage.get());
}

void ScreenPhotographer::takePicture() {
    if (mWidth < 1 || mHeight < 1) return;
    const akSupport::CallInfo& info = akSupport::CallInfo::current();
    Application* application = info.get<Application>();
    Document* document = application ? application->getCurrentDocument() : nullptr;
    akGR::DrawSystem* drawSystem = info.get<akGR::DrawSystem>();
    akDMD::Document* model = document ? document->getDataModel() : nullptr;
    // Checked before offscreenRenderBegin goes out, so a call that gives up here sends neither of
    // the two signals.
    if (!model || !model->getCamera() || !drawSystem) return;
    document->offscreenRenderBegin.send(document);

    // The document's camera on a picture of our size.
    vnGeom::Camera camera(model->getCamera()->camera());
    vnGeom::Camera::Viewport viewport = camera.getViewport();
    viewport.setOrigin(0, 0);
    viewport.setSize(mWidth, mHeight);
    camera.setViewport(viewport);
    vnGeom::Camera::PerspectiveParams perspective = camera.getPerspective();
    // Cast before dividing: 640 by 480 gives about 1.33, where integer division would give 1 and
    // distort the picture.
    perspective.setAspect(double(mWidth) / double(mHeight));
    camera.setPerspective(perspective);
    vnGeom::BoundingBox bounds;
    if (GraphicsPipeline* pipeline = info.get<GraphicsPipeline>()) pipeline->getSceneBounds(bounds);
    // Without valid bounds the camera keeps the clipping planes it was copied with.
    if (bounds.isValid()) camera.fitClippingPlanes(bounds);

    akGR::FBOKey frame = drawSystem->acquireFBO(mWidth, mHeight, true, false, mMultisample);
    vn::Reference<akGR::TextureRenderTarget> target = drawSystem->createTextureRenderTarget(frame);
    for (float& component : target->clearColor) component = 0;
    vn::Reference<akGR::Viewport> view(new akGR::Viewport(camera, drawSystem->getScene()));
    target->addViewport(view.get());

    // Made with the first picture only. 1920 by 1080 reserves 8,294,400 bytes; 65536 by 65536
    // comes to 2^34 and is cut to UINT32_MAX.
    if (!mReservation) {
        // The cache counts in 32 bits; a picture beyond that holds it all.
        const std::uint64_t bytes = std::uint64_t(mWidth) * std::uint64_t(mHeight) * 4u;
        mReservation = new akRES::ExternalResource(unsigned(std::min<std::uint64_t>(bytes, UINT32_MAX)));
    }
    // A new object, not the old one refilled, so a picture already handed out by getImage keeps
    // its pixels.
    mImage = new vnImage::TypedImage<vnImage::Byte4>;
    mImage->resize(mWidth, mHeight);
    vn::Reference<vnImage::Image> picture(mImage.get());

    target->lockTexture();
    target->draw();
    target->readPixels(picture);
    target->unlockTexture();
    if (mFlip) vnImage::flipVertically(*mImage);

    document->offscreenRenderEnd.send(document);
    target->removeViewport(view);
}

}  // namespace akUI
