#pragma once

// Draws the application's current document into a GL surface and shows
// it. The renderer tells the core the view's size through resize tasks,
// draws only once the first of them was handed over, rebuilds the colour
// and depth storage before the first frame after a size change, and
// follows the documents: each new document's redraw requests draw a frame
// at once, inside the request, or go to the owner, who draws one frame for
// any number of them.

#include <cstdint>
#include <functional>
#include <memory>

#include "Base/vnRTB.h"

namespace akUI {
class Application;
class Document;
}  // namespace akUI

namespace akHost {

class GLSurface;

class akGLRenderer {
public:
    // Null when there is no surface or its context cannot be made current.
    // Otherwise the renderer follows the application's current document,
    // names the surface's buffers and sends the view's size (the first
    // resize task, after which it draws). Both outlive the renderer.
    static std::unique_ptr<akGLRenderer> create(akUI::Application* application, GLSurface* surface);
    ~akGLRenderer();
    akGLRenderer(const akGLRenderer&) = delete;
    akGLRenderer& operator=(const akGLRenderer&) = delete;

    // One frame: nothing while drawing is off; otherwise new storage first
    // when the size changed, then the document (none: nothing drawn) into
    // the frame buffer, which is then shown. Asked for while the host hands
    // a task to the core, where the core draws nothing, the frame waits:
    // onDrawDeferred is called once, for the owner to draw it after.
    void render(akUI::Document* document);
    std::function<void()> onDrawDeferred;
    // Set: the current document's redraw requests are handed to it instead
    // of drawn at once.
    std::function<void()> onRedrawRequested;
    // Frames of a document drawn by every renderer of the process so far.
    static std::uint64_t framesDrawn();
    // The surface changed size: new storage before the next frame, and the
    // size to the core with drawing off while it is handed over.
    void layerResized();

    void createBuffers();
    void destroyBuffers();
    void resizeBuffers();
    // The surface's size to the core as a resize task. keepDrawing false:
    // nothing draws while the task is handed over. Drawing is on after.
    void sendResizeTask(bool keepDrawing);

    bool isReadyToDraw() const { return mReadyToDraw; }
    bool needsNewStorage() const { return mResetStorage; }
    bool hasDeferredFrame() const { return mDeferred; }
    GLSurface& surface() { return *mSurface; }

private:
    class RedrawHandler;

    akGLRenderer(akUI::Application* application, GLSurface* surface);
    // Every pending GL error to the log.
    void logErrors();

    akUI::Application* mApplication;
    GLSurface* mSurface;
    bool mReadyToDraw = false;
    bool mResetStorage = false;
    bool mDeferred = false;
    std::unique_ptr<RedrawHandler> mRedrawHandler;
};

}  // namespace akHost
