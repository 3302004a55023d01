#pragma once

// One headless GL context per test process: Mesa's software rasteriser on the
// surfaceless EGL platform, so pixels are the same on every machine. Tests
// derive from GLTest; they are skipped only when no display or context can
// be made.

#include <gtest/gtest.h>

#include <cstdlib>

#include <GLES2/gl2.h>

#include "Host/GL/akHeadlessGLView.h"

namespace gltest {

constexpr int kScreenSize = 64;

inline akHost::HeadlessGLView& view() {
    static akHost::HeadlessGLView* made = [] {
        // Before EGL is first touched: the software driver everywhere.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // Never destroyed: terminating EGL at exit unloads the driver before
        // the leak checker can name what it still holds.
        auto* glView = new akHost::HeadlessGLView;
        glView->create(kScreenSize, kScreenSize);
        return glView;
    }();
    return *made;
}

class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        akHost::HeadlessGLView& glView = view();
        if (!glView.isCreated()) GTEST_SKIP() << glView.getError();
        glView.makeCurrent();
        if (glView.getWidth() != kScreenSize || glView.getHeight() != kScreenSize)
            glView.resize(kScreenSize, kScreenSize);
        glView.bindScreen();
        while (glGetError() != GL_NO_ERROR) {}
    }

    static GLuint screen() { return view().getScreenFramebuffer(); }
    static GLint integer(GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
};

}  // namespace gltest
