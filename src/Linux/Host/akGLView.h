#pragma once

// The application's 3D view: a GL surface drawn by its renderer, whose
// touches go to the core through the view's touch translator. An optional
// slot hears of each touch that begins.

#include <cstdint>
#include <functional>
#include <memory>

#include "Host/akTranslateEvent.h"

namespace akUI {
class Application;
}
namespace vnPlatform {
class RunLoop;
}

namespace akHost {

class GLSurface;
class akGLRenderer;

class akGLView {
public:
    // Null when the renderer cannot be made (no surface, or its context
    // cannot be made current). The application, the surface and the loop
    // outlive the view; the loop runs the draws the view schedules.
    static std::unique_ptr<akGLView> create(akUI::Application* application, GLSurface* surface,
                                            vnPlatform::RunLoop* loop);
    ~akGLView();
    akGLView(const akGLView&) = delete;
    akGLView& operator=(const akGLView&) = delete;

    // Draws the application's current document now.
    void drawView();
    // The current document's drawing switch: off, it asks for no redraws.
    void enableDrawing(bool enable);
    // The surface changed size: the renderer is told, and a draw follows in
    // the loop's next pass.
    void resizeBuffers();
    void layoutSubviews();

    // The platform's touches of the view: every finger on it at the change.
    void touchesBegan(const TouchBatch& batch);
    void touchesMoved(const TouchBatch& batch);
    void touchesEnded(const TouchBatch& batch);
    void touchesCancelled(const TouchBatch& batch);

    // Called before a batch in which a touch began is translated.
    std::function<void()> onViewTouchBegan;
    // Set: the frames the document asks for are the owner's to draw, as it
    // shows the view (drawView); called instead of a draw of its own.
    std::function<void()> onFrameWanted;

    akGLRenderer& renderer() { return *mRenderer; }
    akTranslateEvent& translator() { return *mTranslator; }

private:
    akGLView(akUI::Application* application, vnPlatform::RunLoop* loop);
    // drawView in the loop's first pass delay seconds on, once for any
    // number of calls before it; or onFrameWanted.
    void scheduleDraw(double delay = 0.0);
    static constexpr double kFrame = 1.0 / 60.0;

    akUI::Application* mApplication;
    vnPlatform::RunLoop* mLoop;
    std::unique_ptr<akGLRenderer> mRenderer;
    std::unique_ptr<akTranslateEvent> mTranslator;
    // Cleared when the view goes, so draws it scheduled do nothing.
    std::shared_ptr<bool> mAlive;
    bool mDrawPending = false;
    // When the waiting draw is due, and which post it is.
    double mPendingDue = 0.0;
    std::uint64_t mDrawGeneration = 0;
};

}  // namespace akHost
