/*
 * Turns redraw requests and size changes into frames on a GL surface. A document's redraw signal
 * reaches RedrawHandler, which passes it to the owner's callback or renders at once; render then
 * rebuilds storage if the size changed, binds, draws and presents. Creation has an order: the
 * context is made current, the documents are followed, the buffers are named, and the first resize
 * task is posted, which switches drawing on. mReadyToDraw, mResetStorage and mDeferred carry the
 * state from one call to the next.
 */
#include "Host/akGLRenderer.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <string>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIDocument.h"
#include "Host/akGLSurface.h"
#include "Host/akTimers.h"
#include "Platform/vnPlatformLog.h"
#include "Support/akTask.h"

namespace akHost {

namespace {

// The pattern must hold two int conversions; text beyond 95 characters is cut, not overrun.
std::string format(const char* pattern, int a, int b) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

const char* statusName(unsigned status) {
    switch (status) {
        case GL_FRAMEBUFFER_COMPLETE:
            return "GL_FRAMEBUFFER_COMPLETE";
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
            return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
            return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
        case GL_FRAMEBUFFER_UNSUPPORTED:
            return "GL_FRAMEBUFFER_UNSUPPORTED";
        default:
            // Null tells resizeBuffers there is no name to log; the status still appears in hex in
            // its problem text.
            return nullptr;
    }
}

// Shared by the renderers of the process with no lock, so they have to draw on one thread.
std::uint64_t gFramesDrawn = 0;

}  // namespace

// Follows the application's documents: the current one's redraw requests
// draw a frame; a new document is followed in its place and told the
// view's size.
class akGLRenderer::RedrawHandler {
public:
    RedrawHandler(akUI::Application* application, akUI::Document* document, akGLRenderer* renderer)
        : mRenderer(renderer) {
        vnRTB::connectMember(
            application->newDocumentSignal,
            new vnRTB::FunctionArgMember<akUI::Document*, RedrawHandler>(this, &RedrawHandler::onNewDocument),
            mApplicationClient);
        follow(document);
    }
    // The signals belong to objects that outlive the handler, so a connection left behind would
    // call into freed memory.
    ~RedrawHandler() {
        mDocumentClient.disconnectAll();
        mApplicationClient.disconnectAll();
    }
    RedrawHandler(const RedrawHandler&) = delete;
    RedrawHandler& operator=(const RedrawHandler&) = delete;

private:
    void follow(akUI::Document* document) {
        // The old document's requests stop here rather than when it goes.
        mDocumentClient.disconnectAll();
        // Set before the null check, so that following no document also forgets the old one.
        mDocument = document;
        if (!document) return;
        vnRTB::connectMember(
            document->redraw,
            new vnRTB::FunctionArgMember<akUI::Document*, RedrawHandler>(this, &RedrawHandler::onRedraw),
            mDocumentClient);
    }
    void onNewDocument(akUI::Document* document) {
        follow(document);
        // Drawing stays as it was here, so a redraw the new document asks for while it takes the
        // size is not turned away by mReadyToDraw.
        mRenderer->sendResizeTask(true);
    }
    void onRedraw(akUI::Document*) {
        if (mRenderer->onRedrawRequested)
            mRenderer->onRedrawRequested();
        else
            mRenderer->render(mDocument);
    }

    akUI::Document* mDocument = nullptr;
    akGLRenderer* mRenderer;
    vnRTB::Client mApplicationClient;
    vnRTB::Client mDocumentClient;
};

std::unique_ptr<akGLRenderer> akGLRenderer::create(akUI::Application* application, GLSurface* surface) {
    if (!application || !surface || !surface->makeCurrent()) return nullptr;
    std::unique_ptr<akGLRenderer> renderer(new akGLRenderer(application, surface));
    // The documents are followed before the first resize task goes out; a redraw asked for during
    // that task still draws nothing, because mReadyToDraw turns true only after it.
    renderer->mRedrawHandler =
        std::make_unique<RedrawHandler>(application, application->getCurrentDocument(), renderer.get());
    renderer->createBuffers();
    renderer->layerResized();
    return renderer;
}

akGLRenderer::akGLRenderer(akUI::Application* application, GLSurface* surface)
    : mApplication(application), mSurface(surface) {}

akGLRenderer::~akGLRenderer() {
    // The handler goes first, so no redraw request can reach a renderer whose buffers are gone.
    mRedrawHandler.reset();
    if (mSurface->makeCurrent()) destroyBuffers();
}

void akGLRenderer::logErrors() {
    // GL can hold several errors at once; one left unread would be blamed on a later call.
    for (unsigned error = mSurface->nextError(); error != 0; error = mSurface->nextError()) {
        char text[64];
        std::snprintf(text, sizeof text, "akGLRenderer GL error: 0x%x", error);
        vnPlatform::Log::trace(text);
    }
}

void akGLRenderer::createBuffers() {
    mSurface->createBuffers();
    logErrors();
}

void akGLRenderer::destroyBuffers() {
    mSurface->destroyBuffers();
    logErrors();
}

void akGLRenderer::resizeBuffers() {
    const int width = mSurface->width();
    const int height = mSurface->height();
    vnPlatform::Log::trace(format("akGLRenderer resizeBacking %d x %d", width, height));
    const unsigned status = mSurface->resizeBuffers(width, height);
    // Commentary only: standard output is the program's own.
    if (const char* name = statusName(status)) vnPlatform::Log::trace(name);
    logErrors();
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char text[96];
        std::snprintf(text, sizeof text, "failed to make complete framebuffer object 0x%x", status);
        vnPlatform::Log::problem(text);
    }
}

void akGLRenderer::render(akUI::Document* document) {
    if (!mReadyToDraw) return;
    // Inside a hand-over the core would draw nothing, and showing the frame
    // buffer then would show an old frame.
    if (document && mApplication->callInfoDepth() != 0) {
        // Several requests during one hand-over give the owner one notice; the flag falls when a
        // frame is next drawn.
        if (!mDeferred) {
            mDeferred = true;
            if (onDrawDeferred) onDrawDeferred();
        }
        return;
    }
    mDeferred = false;
    mSurface->makeCurrent();
    // Rebuilding waits until here, so any number of size changes between two frames costs one
    // rebuild, at the surface's present size.
    if (mResetStorage) {
        resizeBuffers();
        mResetStorage = false;
    }
    mSurface->bindFramebuffer();
    if (document) {
        document->drawFrame();
        ++gFramesDrawn;
    }
    mSurface->present();
}

std::uint64_t akGLRenderer::framesDrawn() { return gFramesDrawn; }

void akGLRenderer::layerResized() {
    vnPlatform::Log::trace("akGLRenderer layerResized");
    // Marked before the task is posted, so the first frame after it already finds the mark.
    mResetStorage = true;
    sendResizeTask(false);
}

void akGLRenderer::sendResizeTask(bool keepDrawing) {
    const int width = mSurface->width();
    const int height = mSurface->height();
    vnPlatform::Log::trace(format("akGLRenderer sendResizeTask (%d,%d)", width, height));
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createResizeTask(task, width, height);
    if (!keepDrawing) mReadyToDraw = false;
    postTask(mApplication, task.get());
    mReadyToDraw = true;
}

}  // namespace akHost
