#include "Host/akGLView.h"

#include <cstdio>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Host/akGLRenderer.h"
#include "Host/akGLSurface.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"

namespace akHost {

std::unique_ptr<akGLView> akGLView::create(akUI::Application* application, GLSurface* surface,
                                           vnPlatform::RunLoop* loop) {
    if (surface) {
        char text[96];
        std::snprintf(text, sizeof text, "akGLView initWithFrame size(%f,%f)", double(surface->width()),
                      double(surface->height()));
        vnPlatform::Log::trace(text);
    }
    std::unique_ptr<akGLView> view(new akGLView(application, loop));
    view->mRenderer = akGLRenderer::create(application, surface);
    if (!view->mRenderer) return nullptr;
    // A frame asked for while a task was handed over follows it.
    view->mRenderer->onDrawDeferred = [raw = view.get()] { raw->scheduleDraw(); };
    // What the document asks for while a frame waits is in that frame: one
    // draw for many requests, and none while nothing asks.
    // A frame's drawing may itself ask for the next (a turning camera
    // moves at each), so such a draw waits into the next frame: one a
    // frame at most.
    if (loop) view->mRenderer->onRedrawRequested = [raw = view.get()] { raw->scheduleDraw(kFrame / 2); };
    view->mTranslator = std::make_unique<akTranslateEvent>(
        application, [surface] { return static_cast<double>(surface->height()); });
    return view;
}

akGLView::akGLView(akUI::Application* application, vnPlatform::RunLoop* loop)
    : mApplication(application), mLoop(loop), mAlive(std::make_shared<bool>(true)) {}

akGLView::~akGLView() {
    *mAlive = false;
    mRenderer.reset();
    onViewTouchBegan = nullptr;
    mTranslator.reset();
}

void akGLView::drawView() { mRenderer->render(mApplication->getCurrentDocument()); }

void akGLView::enableDrawing(bool enable) {
    if (akUI::Document* document = mApplication->getCurrentDocument()) document->setActive(enable);
}

void akGLView::resizeBuffers() {
    vnPlatform::Log::trace("akGLView resizeBuffers");
    mRenderer->layerResized();
    scheduleDraw();
}

void akGLView::scheduleDraw(double delay) {
    if (onFrameWanted) {
        onFrameWanted();
        return;
    }
    if (!mLoop) return;
    // One draw waits at a time: the earliest asked for.
    const double due = mLoop->now() + delay;
    if (mDrawPending && mPendingDue <= due) return;
    mDrawPending = true;
    mPendingDue = due;
    const std::uint64_t generation = ++mDrawGeneration;
    mLoop->post(
        [this, alive = mAlive, generation] {
            if (!*alive || generation != mDrawGeneration) return;
            mDrawPending = false;
            drawView();
        },
        delay);
}

void akGLView::layoutSubviews() { vnPlatform::Log::trace("akGLView layoutSubviews"); }

void akGLView::touchesBegan(const TouchBatch& batch) {
    if (onViewTouchBegan) onViewTouchBegan();
    mTranslator->translate(batch);
}

void akGLView::touchesMoved(const TouchBatch& batch) { mTranslator->translate(batch); }

void akGLView::touchesEnded(const TouchBatch& batch) { mTranslator->translate(batch); }

void akGLView::touchesCancelled(const TouchBatch& batch) { mTranslator->translate(batch); }

}  // namespace akHost
