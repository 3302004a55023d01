/*
 * Sets up an off-screen OpenGL ES context with a framebuffer to draw into, and reads the picture
 * back as bytes. create acquires display, config, context and framebuffer in that order; once the
 * display is held, a failure records mError and calls destroy to undo what exists so far. The GL
 * calls act on whichever context is current, so this view's context must be current on the calling
 * thread before bindScreen, resize or readBack.
 */
#include "Host/GL/akHeadlessGLView.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>

namespace akHost {

namespace {

// eglGetError describes the latest EGL call on this thread, so the text must be built before
// destroy makes further calls.
std::string eglFailure(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: 0x%04x", what, static_cast<unsigned>(eglGetError()));
    return text;
}

// Keeps the caller's framebuffer and renderbuffer bindings across a change.
class BindingScope {
public:
    BindingScope() {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &mFramebuffer);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &mRenderbuffer);
    }
    ~BindingScope() {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(mFramebuffer));
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(mRenderbuffer));
    }

private:
    GLint mFramebuffer = 0;
    GLint mRenderbuffer = 0;
};

}  // namespace

HeadlessGLView::~HeadlessGLView() { destroy(); }

bool HeadlessGLView::create(int width, int height) {
    destroy();
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        mError = eglFailure("no EGL display");
        return false;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        mError = eglFailure("no EGL display");
        return false;
    }
    // Stored only after initialisation succeeds, so destroy never terminates a display that was
    // not initialised here.
    mDisplay = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        mError = eglFailure("no OpenGL ES API");
        destroy();
        return false;
    }
    // The default surface type is a window, which the surfaceless platform has none of.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // The call can succeed with no match, hence the separate check of the count.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        mError = eglFailure("no EGL config");
        destroy();
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    mContext = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (mContext == EGL_NO_CONTEXT) {
        mContext = nullptr;
        mError = eglFailure("no EGL context");
        destroy();
        return false;
    }
    if (!makeCurrent()) {
        mError = eglFailure("no current EGL context");
        destroy();
        return false;
    }
    glGenFramebuffers(1, &mFramebuffer);
    glGenRenderbuffers(1, &mColor);
    glGenRenderbuffers(1, &mDepth);
    if (!resize(width, height)) {
        // Incompleteness is a GL status, not an EGL error, so there is no EGL code to add.
        mError = "screen framebuffer incomplete";
        destroy();
        return false;
    }
    // resize put back the bindings it found, framebuffer 0 in a new context, so the screen must be
    // bound explicitly.
    bindScreen();
    mError.clear();
    return true;
}

bool HeadlessGLView::makeCurrent() {
    return mContext && eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext);
}

// resize does not touch the viewport, so call this after it to draw over the new size.
void HeadlessGLView::bindScreen() {
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glViewport(0, 0, mWidth, mHeight);
}

bool HeadlessGLView::resize(int width, int height) {
    if (!mContext) return false;
    // Zero and negative sizes become 1: a request for 0 by -5 gives 1 by 1.
    mWidth = width < 1 ? 1 : width;
    mHeight = height < 1 ? 1 : height;
    BindingScope keep;
    glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, mColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, mWidth, mHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColor);
    glBindRenderbuffer(GL_RENDERBUFFER, mDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24_OES, mWidth, mHeight);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, mDepth);
    // The status is computed before keep is destroyed, so it still refers to the screen
    // framebuffer.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

std::vector<unsigned char> HeadlessGLView::readBack() const {
    std::vector<unsigned char> pixels;
    if (!mContext) return pixels;
    const std::size_t row = static_cast<std::size_t>(mWidth) * 4;
    pixels.resize(row * static_cast<std::size_t>(mHeight));
    {
        BindingScope keep;
        glBindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        GLint alignment = 4;
        glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
        // Rows must be packed without padding to fit the buffer. At 3 by 2 a row is 12 bytes and
        // the buffer 24; a caller's alignment of 8 would start the second row at byte 16 and run
        // past the end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    }
    std::vector<unsigned char> swap(row);
    // Swaps rows from the outside in. With a height of 5, rows 0 and 4 then 1 and 3 change places,
    // and row 2 stays.
    for (int top = 0, bottom = mHeight - 1; top < bottom; ++top, --bottom) {
        unsigned char* a = pixels.data() + row * static_cast<std::size_t>(top);
        unsigned char* b = pixels.data() + row * static_cast<std::size_t>(bottom);
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    return pixels;
}

// Copes with a half-built view, since each handle is checked before use. mError is left alone so
// that a failed create can still report its reason.
void HeadlessGLView::destroy() {
    // GL names can be deleted only while their context is current. If that fails, they go with the
    // context, which shares its objects with no other.
    if (mContext && makeCurrent()) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (mFramebuffer) glDeleteFramebuffers(1, &mFramebuffer);
        if (mColor) glDeleteRenderbuffers(1, &mColor);
        if (mDepth) glDeleteRenderbuffers(1, &mDepth);
    }
    mFramebuffer = mColor = mDepth = 0;
    if (mDisplay) {
        // A context that is still current is only marked for deletion, so it is released first.
        eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (mContext) eglDestroyContext(mDisplay, mContext);
        eglTerminate(mDisplay);
    }
    mContext = nullptr;
    mDisplay = nullptr;
    mWidth = mHeight = 0;
}

}  // namespace akHost
