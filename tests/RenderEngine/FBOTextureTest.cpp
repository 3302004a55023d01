/*
 * Checks that render-to-texture objects leave the caller's GL state as they found it and make no
 * GL calls they don't need. Results are read in two ways: from GL itself, through bindings and
 * pixels, and from a GLRecorder, which lists the calls made while it is alive. A recorder is
 * therefore created only after the setup whose calls should not count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Render/Engine/vnRenFBOTexture.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "RenderEngine/EngineTestSupport.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"

namespace {

using enginetest::integer;
using gltest::GLRecorder;
using FBOTextureTest = gltest::GLTest;

TEST_F(FBOTextureTest, RenderingKeepsAForeignFramebufferAndSamplesTheClear) {
    vnRen::GLMachine machine;
    std::unique_ptr<vnRen::FBOTexture2D> texture(
        machine.createFBOTexture2D(8, 8, true, false, false, false, 0));
    EXPECT_EQ(texture->fbo->flags, 0x06u);
    GLuint foreign = 0, foreignRenderbuffer = 0;
    glGenFramebuffers(1, &foreign);
    glGenRenderbuffers(1, &foreignRenderbuffer);
    // Binding is what turns the generated names into objects. These two stand for a caller's own
    // framebuffer, which the texture must bring back after rendering and after reading.
    glBindFramebuffer(GL_FRAMEBUFFER, foreign);
    glBindRenderbuffer(GL_RENDERBUFFER, foreignRenderbuffer);

    texture->beginRender();
    EXPECT_TRUE(texture->created);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), GLint(texture->fbo->framebuffer));
    vnGL::glViewport(0, 0, 8, 8);
    vnGL::glClearColor(0.0f, 0.6f, 0.2f, 1.0f);
    vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    texture->endRender();
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), GLint(foreign));
    EXPECT_EQ(integer(GL_RENDERBUFFER_BINDING), GLint(foreignRenderbuffer));

    std::vector<unsigned char> read(8 * 8 * 4);
    texture->readPixels(0, 0, 8, 8, read.data());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), GLint(foreign));
    // Byte 1 is the green of the first pixel: 0.6 * 255 = 153, with one step allowed for rounding.
    EXPECT_NEAR(read[1], 153, 1);

    // Second pass: sample it onto the screen.
    gltest::view().bindScreen();
    // The foreign framebuffer has no attachments and can't be drawn to, so the screen had to be
    // bound before this second pass.
    texture->bind();
    EXPECT_EQ(enginetest::textureParameter(texture->fbo->colorTexture, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    enginetest::drawTexture();
    texture->unbind();
    const std::vector<unsigned char> pixels = gltest::view().readBack();
    // The corners of the 64 x 64 screen, as pixel indices. If all four show the clear colour, the
    // square reached every edge; blue is 0.2 * 255 = 51.
    for (int corner : {0, 63, 63 * 64, 63 * 64 + 63}) {
        EXPECT_NEAR(pixels[corner * 4 + 0], 0, 1);
        EXPECT_NEAR(pixels[corner * 4 + 1], 153, 1);
        EXPECT_NEAR(pixels[corner * 4 + 2], 51, 1);
    }
    glDeleteFramebuffers(1, &foreign);
    glDeleteRenderbuffers(1, &foreignRenderbuffer);
    EXPECT_EQ(vnGL::glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FBOTextureTest, NeverRenderedTextureEndsWithoutAGLCall) {
    vnRen::FBOTexture2D texture(4, 4, false, true, true, false, 0);
    GLRecorder recorder;
    // Ending without a beginRender() must not create the framebuffer as a side effect.
    texture.endRender();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(texture.created);
}

TEST_F(FBOTextureTest, NonZeroUnitWithoutTextureUnitsBindsNothing) {
    vnRen::FBOTexture2D texture(4, 4, false, true, true, false, 0);
    texture.setTextureUnit(3);
    // Switches the feature off for the first half; the later call with -1 lifts the override so
    // that bind() uses texture units again.
    vnGL::overrideFeature(0, 0);
    {
        GLRecorder recorder;
        texture.bind();
        texture.unbind();
        EXPECT_TRUE(recorder.calls.empty());
    }
    vnGL::overrideFeature(0, -1);
    GLRecorder recorder;
    texture.bind();
    // Unit 3 is selected first and unit 0 is active again at the end, so code that assumes unit 0
    // is not disturbed.
    EXPECT_EQ(recorder.calls.front(), enginetest::call("glActiveTexture", {GL_TEXTURE3}));
    EXPECT_EQ(recorder.calls.back(), enginetest::call("glActiveTexture", {GL_TEXTURE0}));
}

TEST_F(FBOTextureTest, MultisampleValueAsksForFourSamples) {
    vnRen::FBOTexture2D texture(4, 4, false, true, true, true, 1);
    EXPECT_EQ(texture.fbo->flags, 0x4002u);
    EXPECT_TRUE(texture.fbo->mipmapped);
    EXPECT_EQ(texture.minFilter, 5);
    // Mesa has no multisample resolve: the object is plain.
    EXPECT_FALSE(texture.fbo->multisampled);
}

TEST_F(FBOTextureTest, CubeMapMakesItsNameOnceAndKeepsUnitZero) {
    vnRen::CubeMapTexture cube;
    GLRecorder recorder;
    cube.bind();
    // The second bind() must reuse the name from the first, hence a single glGenTextures call
    // below.
    cube.bind();
    EXPECT_TRUE(cube.created);
    EXPECT_EQ(recorder.matching("glGenTextures").size(), 1u);
    EXPECT_TRUE(recorder.matching("glActiveTexture").empty());
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_CUBE_MAP), GLint(cube.name));
    // The test deletes the name itself. Deleting a bound texture also resets its binding to 0.
    glDeleteTextures(1, &cube.name);
}

}  // namespace
