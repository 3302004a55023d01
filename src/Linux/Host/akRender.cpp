/*
 * Takes pictures through a ScreenPhotographer and returns them as images or copies them into a
 * caller's buffer. The functions that get an application open an untransacted context first, which
 * has to last until the picture is taken. For a fixed view, a ViewChange alters the document's
 * camera and scene options while it lives, so the picture must be taken before it is destroyed.
 */
#include "Host/akRender.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Application/UI/akUICameraManipulator.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIScreenPhotographer.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Support/akCallInfo.h"

namespace akHost {

namespace {

// The scene's background: the fixed views leave it out.
constexpr int kBackgroundPass = 0;

struct FixedView {
    vnLinear::UnitVector direction;
    vnLinear::UnitVector up;
};

// In each entry up is perpendicular to direction, which lookAt needs to settle the roll. The third
// view looks along z, so its up is y instead. A viewType outside 0 to 2 gives null, and the caller
// then photographs the view as it stands.
const FixedView* fixedView(int viewType) {
    static const FixedView views[] = {
        {vnLinear::UnitVector(0, 1, 0), vnLinear::UnitVector(0, 0, 1)},
        {vnLinear::UnitVector(-1, 0, 0), vnLinear::UnitVector(0, 0, 1)},
        {vnLinear::UnitVector(0, 0, -1), vnLinear::UnitVector(0, 1, 0)},
    };
    return viewType >= 0 && viewType < 3 ? &views[viewType] : nullptr;
}

// Puts camera into the document's camera attribute as one committed change.
void putCamera(akDMD::Camera& attribute, const vnGeom::Camera& camera) {
    akDMD::TypedMod<akDMD::Camera> mod(&attribute);
    attribute.setCamera(camera);
    mod.commit();
}

// Sets the document's camera and scene options for a fixed view and puts
// the saved ones back when it goes, also when the picture fails.
class ViewChange {
public:
    // Either pointer may be null; that half of the change is then skipped, here and in the
    // destructor.
    ViewChange(akDMD::Camera* camera, akUI::GraphicsPipeline* pipeline, const FixedView& view, double aspect)
        : mCamera(camera), mPipeline(pipeline) {
        if (mCamera) {
            mSavedCamera = mCamera->camera();
            // Framed for the picture's own shape, not the view's: a view
            // narrower than tall would frame by its width and leave the
            // model smaller in a square picture.
            vnGeom::Camera shaped(mSavedCamera);
            vnGeom::Camera::PerspectiveParams perspective = shaped.getPerspective();
            perspective.setAspect(aspect);
            shaped.setPerspective(perspective);
            // Stored before the view is worked out: viewFromDirection is given a direction but no
            // camera, so the new aspect has to be in the document already.
            putCamera(*mCamera, shaped);
            vnGeom::Camera turned(shaped);
            turned.setViewMatrix(akUI::viewFromDirection(view.direction));
            // Turned about the line of sight until its up is the view's.
            const vnLinear::Point eye = turned.getEye();
            // The target is one step ahead of the eye along the present line of sight, so eye and
            // direction stay and only the roll changes.
            turned.lookAt(eye + vnLinear::Vector(turned.getViewDirection()), eye, view.up);
            putCamera(*mCamera, turned);
        }
        if (mPipeline) {
            // Saved whole, and changed only in a copy, so the destructor can put back exactly what
            // was there.
            mSavedOptions = mPipeline->getSceneOptions();
            akGR::SceneOptions options(mSavedOptions);
            options.setPass(kBackgroundPass, false);
            mPipeline->setSceneOptions(options);
        }
    }
    ~ViewChange() {
        if (mPipeline) mPipeline->setSceneOptions(mSavedOptions);
        if (mCamera) putCamera(*mCamera, mSavedCamera);
    }
    ViewChange(const ViewChange&) = delete;
    ViewChange& operator=(const ViewChange&) = delete;

private:
    akDMD::Camera* mCamera;
    akUI::GraphicsPipeline* mPipeline;
    vnGeom::Camera mSavedCamera;
    akGR::SceneOptions mSavedOptions;
};

void tell(std::string* problem, const char* text) {
    if (problem) *problem = text;
}

}  // namespace

// Takes no application, so it relies on a context that the caller has already made current.
vn::Reference<vnImage::Image> akRender::imageWithMultisampling(bool multisample, int width, int height) {
    akUI::ScreenPhotographer photographer(width, height, multisample, false);
    photographer.takePicture();
    return photographer.getImage();
}

vn::Reference<vnImage::Image> akRender::renderImageWithMultisampling(akUI::Application& application,
                                                                     bool multisample, int width,
                                                                     int height) {
    akUI::Context context(&application, akUI::Context::Untransacted);
    return imageWithMultisampling(multisample, width, height);
}

vn::Reference<vnImage::Image> akRender::renderImageWithMultisampling(akUI::Application& application,
                                                                     bool multisample, int width, int height,
                                                                     int viewType) {
    akUI::Context context(&application, akUI::Context::Untransacted);
    const FixedView* view = fixedView(viewType);
    if (!view) return imageWithMultisampling(multisample, width, height);
    const akSupport::CallInfo& info = akSupport::CallInfo::current();
    // Declared after the context and so destroyed before it: the camera and options are put back
    // while the context still stands, after the picture is taken. An 800 by 400 picture gets
    // aspect 2.0; a size that is not positive gets 1.0, which avoids dividing by zero.
    ViewChange change(info.get<akDMD::Camera>(), info.get<akUI::GraphicsPipeline>(), *view,
                      width > 0 && height > 0 ? double(width) / double(height) : 1.0);
    return imageWithMultisampling(multisample, width, height);
}

// The caller must provide room for four bytes per pixel, rows packed without gaps: 640 by 480
// needs 1228800 bytes. On success problem is left untouched, and it may be null.
bool akRender::renderBufferWithMultisampling(akUI::Application& application, bool multisample,
                                             unsigned char* buffer, int width, int height,
                                             std::string* problem) {
    // A frame without a buffer is the caller's mistake: said, not fatal.
    if (!buffer) {
        tell(problem, "there is no buffer to render the frame into");
        return false;
    }
    akUI::Context context(&application, akUI::Context::Untransacted);
    akUI::ScreenPhotographer photographer(width, height, multisample, true);
    photographer.takePicture();
    vn::Reference<vnImage::Image> image = photographer.getImage();
    // The type code has to be checked before the cast below, which treats the raw data as Byte4
    // pixels.
    if (!image || image->getTypeCode() != vnImage::kPixelByte4 || !image->rawData()) {
        tell(problem, "there is no document to render");
        return false;
    }
    auto* pixels = static_cast<vnImage::Byte4*>(image->rawData());
    // Widened before multiplying, so the product is not computed in int.
    const std::size_t count = std::size_t(image->getWidth()) * std::size_t(image->getHeight());
    // Exchanges red and blue in the picture's own pixels before the copy: (10, 20, 30, 255)
    // becomes (30, 20, 10, 255).
    for (std::size_t i = 0; i < count; ++i) std::swap(pixels[i].r, pixels[i].b);
    std::memcpy(buffer, pixels, count * 4);
    return true;
}

}  // namespace akHost
