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
        resetState();
        while (glGetError() != GL_NO_ERROR) {}
    }

    // The one context outlives every case, so each starts from GL's defaults
    // rather than from whatever state the case before it left behind.
    static void resetState() {
        const GLenum capabilities[] = {
            GL_BLEND,           GL_CULL_FACE,           GL_DEPTH_TEST,
            GL_DITHER,          GL_POLYGON_OFFSET_FILL, GL_SAMPLE_ALPHA_TO_COVERAGE,
            GL_SAMPLE_COVERAGE, GL_SCISSOR_TEST,        GL_STENCIL_TEST};
        for (GLenum capability : capabilities) {
            if (capability == GL_DITHER)
                glEnable(capability);
            else
                glDisable(capability);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(~0u);
        glBlendFunc(GL_ONE, GL_ZERO);
        glBlendEquation(GL_FUNC_ADD);
        glDepthFunc(GL_LESS);
        glDepthRangef(0, 1);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glPolygonOffset(0, 0);
        glLineWidth(1);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glClearColor(0, 0, 0, 0);
        glClearDepthf(1);
        glClearStencil(0);
        glViewport(0, 0, kScreenSize, kScreenSize);
        glScissor(0, 0, kScreenSize, kScreenSize);
        glUseProgram(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        GLint attributes = 0;
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
        for (GLint i = 0; i < attributes; ++i) glDisableVertexAttribArray(GLuint(i));
        GLint units = 0;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
        for (GLint i = units - 1; i >= 0; --i) {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, 0);
            glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
        }
    }

    static GLuint screen() { return view().getScreenFramebuffer(); }
    static GLint integer(GLenum name) {
        GLint value = 0;
        glGetIntegerv(name, &value);
        return value;
    }
};

}  // namespace gltest
