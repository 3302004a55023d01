#pragma once

// The host's GL view on Linux: one OpenGL ES 2 context on Mesa's surfaceless
// EGL platform, made current on the creating thread, drawing into a "screen"
// framebuffer of its own (RGBA8 colour and 24-bit depth renderbuffers). As on
// a device, framebuffer 0 is not a place to draw, so code that binds 0 where
// it should restore the screen shows up as a blank read-back.

#include <string>
#include <vector>

namespace akHost {

class HeadlessGLView {
public:
    HeadlessGLView() = default;
    ~HeadlessGLView();
    HeadlessGLView(const HeadlessGLView&) = delete;
    HeadlessGLView& operator=(const HeadlessGLView&) = delete;

    // Opens the display, makes a context current and builds the screen
    // framebuffer at width by height (at least 1 by 1). False, with
    // getError() saying why, when no display or context can be made.
    bool create(int width, int height);
    const std::string& getError() const { return mError; }
    bool isCreated() const { return mContext != nullptr; }

    // Makes the context current on the calling thread.
    bool makeCurrent();
    // Binds the screen framebuffer and sets the viewport to all of it.
    void bindScreen();
    unsigned int getScreenFramebuffer() const { return mFramebuffer; }

    // New storage for both renderbuffers; the contents are undefined after.
    // The binding of GL_FRAMEBUFFER and GL_RENDERBUFFER is kept.
    bool resize(int width, int height);
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

    // The screen as RGBA bytes, top row first (GL reads bottom row first).
    // The framebuffer binding is kept.
    std::vector<unsigned char> readBack() const;

private:
    void destroy();

    void* mDisplay = nullptr;
    void* mContext = nullptr;
    unsigned int mFramebuffer = 0;
    unsigned int mColor = 0;
    unsigned int mDepth = 0;
    int mWidth = 0;
    int mHeight = 0;
    std::string mError;
};

}  // namespace akHost
