/*
 * Exercises FrameBufferObject against a real GL context and checks its results through GL queries,
 * read-back pixels and recorded calls. An object goes through construction, create(), bind(),
 * drawing, unbind() and destruction, and the tests look at what GL has bound after these steps,
 * because the binding is state shared by the whole context. Flags passed to the constructor select
 * the attachments, and the same bits later pick a texture in bindTextures(). The debug channel and
 * the looked-up entry points are global too, so a test that changes them puts them back before it
 * ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"
#include "support/LogCapture.h"

namespace {

using gltest::GLRecorder;
using FrameBufferObjectTest = gltest::GLTest;
using vnGL::FrameBufferObject;

// The channel is global, so it is switched off by a destructor: that also runs when a failed
// ASSERT leaves the test early. It ends up off whatever it was before.
class DebugOn {
public:
    DebugOn() { vnGL::debugChannel().enable(true); }
    ~DebugOn() { vnGL::debugChannel().enable(false); }
};

// GL answers for the texture currently bound to the target, so the texture has to be bound for the
// query. The previous binding is put back, which lets a test mix these queries with checks of
// GL_TEXTURE_BINDING_2D.
GLint textureParameter(GLuint texture, GLenum name) {
    GLint bound = 0, value = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return value;
}

// Expects RGBA bytes, four to a pixel, and allows one step for rounding. A failing ASSERT leaves
// this helper at the first wrong pixel, whose index i / 4 is printed, but the calling test goes
// on.
void expectEvery(const std::vector<unsigned char>& pixels, int r, int g, int b, int a) {
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_NEAR(pixels[i], r, 1) << i / 4;
        ASSERT_NEAR(pixels[i + 1], g, 1) << i / 4;
        ASSERT_NEAR(pixels[i + 2], b, 1) << i / 4;
        ASSERT_NEAR(pixels[i + 3], a, 1) << i / 4;
    }
}

TEST_F(FrameBufferObjectTest, FlagCombinationsCreateCompleteFramebuffers) {
    struct Case {
        unsigned int flags;
        int size;
        bool complete;
    };
    const Case cases[] = {
        {0x02, 64, true}, {0x06, 64, true},   {0x12, 64, true}, {0x42, 64, true},
        {0x82, 64, true}, {0x82, 1024, true}, {0x0A, 64, true},
    };
    for (const Case& c : cases) {
        FrameBufferObject fbo(c.flags, c.size, c.size, false, false);
        EXPECT_EQ(fbo.create(), c.complete) << std::hex << c.flags << " at " << std::dec << c.size;
        EXPECT_FALSE(fbo.bound);
        // create() has to bind its own framebuffer to build it, so this checks that the screen's
        // binding was put back afterwards.
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(screen())) << std::hex << c.flags;
        EXPECT_EQ(vnGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << c.flags;
    }
}

// With feature 14 faked through the extension list; nothing is created, so the
// looked-up entry points are never called.
TEST_F(FrameBufferObjectTest, SampleCountFollowsTheBitsAndTheDeviceLimit) {
    // The expected counts are capped by the limit of the device running the test. With a limit of
    // 4, the rows asking for 8 samples expect 4 as well.
    GLint most = 0;
    glGetIntegerv(0x8D57, &most);
    struct Case {
        unsigned int flags;
        bool multisample;
        int samples;
        bool readsLimit;
    };
    // Where both 0x4000 and 0x8000 are set, as in 0xC002, the larger count wins. With neither bit
    // the limit is still read but the count is 0, and without the multisample argument the limit
    // is not even asked for.
    const Case cases[] = {
        {0x4002, true, std::min(4, most), true},
        {0xC002, true, std::min(8, most), true},
        {0x8002, true, std::min(8, most), true},
        {0x0002, true, 0, true},
        {0xC002, false, 0, false},
    };
    {
        // The recorder must be gone before the lookup after this block, so that the lookup sees
        // the real extension list again.
        GLRecorder recorder;
        recorder.fakeExtensions = true;
        recorder.extensions = "GL_APPLE_framebuffer_multisample";
        vnGL::initializeEntryPoints();
        ASSERT_TRUE(vnGL::hasFeature(14));
        for (const Case& c : cases) {
            recorder.calls.clear();
            FrameBufferObject fbo(c.flags, 64, 64, false, c.multisample);
            EXPECT_EQ(fbo.multisampled, c.multisample) << std::hex << c.flags;
            EXPECT_EQ(fbo.samples, c.samples) << std::hex << c.flags;
            // The recorder writes enums in decimal, and 36183 is the 0x8D57 queried above.
            // Clearing the calls for each row makes this count cover a single constructor.
            EXPECT_EQ(recorder.matching("glGetIntegerv(36183").size(), c.readsLimit ? 1u : 0u)
                << std::hex << c.flags;
        }
    }
    // Replaces the table built from the faked list, which would otherwise stay in force for later
    // tests.
    vnGL::initializeEntryPoints();
    EXPECT_FALSE(vnGL::hasFeature(14));
}

TEST_F(FrameBufferObjectTest, RefusedFlagsGenerateNoGLName) {
    for (unsigned int flags : {0x01u, 0x20u, 0x23u}) {
        // Recording starts before the constructor, so a name generated there would be caught as
        // well as one from create(). The last value, 0x23, also contains 0x02, which is accepted
        // on its own, and is still refused.
        GLRecorder recorder;
        FrameBufferObject fbo(flags, 64, 64, false, false);
        EXPECT_FALSE(fbo.create()) << flags;
        EXPECT_TRUE(recorder.matching("glGen").empty()) << flags;
        EXPECT_EQ(fbo.framebuffer, 0u);
    }
}

TEST_F(FrameBufferObjectTest, ClearInsideTheObjectReadsBackAndTheScreenIsBoundAgain) {
    FrameBufferObject fbo(0x06, 64, 64, false, false);
    ASSERT_TRUE(fbo.create());
    fbo.bind();
    fbo.bind();  // a second bind must not remember the object itself
    EXPECT_TRUE(fbo.bound);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(fbo.framebuffer));
    // As bytes these are 0.8 * 255 = 204, 0.6 * 255 = 153, 0.4 * 255 = 102 and 0.2 * 255 = 51, the
    // values expected at the end of the test.
    vnGL::glClearColor(0.8f, 0.6f, 0.4f, 0.2f);
    vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Read while bound: the object stays bound.
    std::vector<unsigned char> pixels(8 * 8 * 4);
    fbo.readPixels(28, 28, 8, 8, pixels.data());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(fbo.framebuffer));
    fbo.unbind();
    EXPECT_FALSE(fbo.bound);
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(screen()));

    // Read from the screen: the screen stays bound.
    std::vector<unsigned char> again(64 * 64 * 4);
    fbo.readPixels(0, 0, 64, 64, again.data());
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(screen()));
    expectEvery(pixels, 204, 153, 102, 51);
    expectEvery(again, 204, 153, 102, 51);
}

TEST_F(FrameBufferObjectTest, UnbindOfANeverBoundObjectKeepsTheCurrentFramebuffer) {
    FrameBufferObject fbo(0x02, 8, 8, false, false);
    GLRecorder recorder;
    fbo.unbind();
    // 36160 is GL_FRAMEBUFFER. Exactly one bind is expected, and it names the screen's framebuffer
    // rather than 0, so an unbind without a bind before it leaves the current target in place.
    EXPECT_EQ(recorder.matching("glBindFramebuffer"),
              std::vector<std::string>{"glBindFramebuffer(36160, " + std::to_string(screen()) + ")"});
}

TEST_F(FrameBufferObjectTest, BindTexturesBindsBeforeSettingFiltersAndPrefersTheDepthTexture) {
    // 0x8A is 0x80, 0x08 and 0x02 together, giving the object a depth-stencil, a depth and a
    // colour texture to choose between.
    FrameBufferObject fbo(0x8A, 16, 16, false, false);
    fbo.create();
    ASSERT_NE(fbo.depthTexture, 0u);
    ASSERT_NE(fbo.depthStencilTexture, 0u);

    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    // The nearest filters mark this foreign texture. Filter calls act on whatever is bound, so if
    // bindTextures() set them before binding, they would land here and replace GL_NEAREST.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // 0x88 asks for both depth textures at once, and the 0x08 one is taken.
    fbo.bindTextures(0x88);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(fbo.depthTexture));
    EXPECT_EQ(textureParameter(other, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(other, GL_TEXTURE_MAG_FILTER), GL_NEAREST);

    fbo.bindTextures(0x80);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(fbo.depthStencilTexture));

    glBindTexture(GL_TEXTURE_2D, other);
    fbo.bindTextures(0x02);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(fbo.colorTexture));
    EXPECT_EQ(textureParameter(other, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(fbo.colorTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    glDeleteTextures(1, &other);
}

TEST_F(FrameBufferObjectTest, MipmappedColourTextureKeepsItsMipmapFilter) {
    FrameBufferObject fbo(0x02, 16, 16, true, false);
    ASSERT_TRUE(fbo.create());
    EXPECT_EQ(textureParameter(fbo.colorTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    // For a texture without mipmaps this call sets GL_LINEAR, as the test above shows. Here it
    // must keep the mipmap filter, or the smaller levels would no longer be sampled.
    fbo.bindTextures(0x02);
    EXPECT_EQ(textureParameter(fbo.colorTexture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(vnGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameBufferObjectTest, DestructorDeletesEveryNameItHeld) {
    for (unsigned int flags : {0x02u, 0x16u, 0x42u, 0x8Au, 0x11u}) {
        std::vector<GLuint> framebuffers, textures, renderbuffers;
        {
            FrameBufferObject fbo(flags, 32, 32, false, false);
            fbo.create();
            fbo.bind();  // destroyed while bound
            // The names are copied out because the object is gone when they are checked. A kind of
            // attachment the flags did not ask for leaves a 0 here, which the checks below skip.
            framebuffers = {fbo.framebuffer};
            textures = {fbo.colorTexture, fbo.depthTexture, fbo.depthStencilTexture};
            renderbuffers = {fbo.depthRenderbuffer, fbo.stencilRenderbuffer, fbo.depthStencilRenderbuffer};
        }
        EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(screen())) << flags;
        for (GLuint name : framebuffers) EXPECT_FALSE(name && glIsFramebuffer(name)) << flags;
        for (GLuint name : textures) EXPECT_FALSE(name && glIsTexture(name)) << flags;
        for (GLuint name : renderbuffers) EXPECT_FALSE(name && glIsRenderbuffer(name)) << flags;
        EXPECT_EQ(vnGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << flags;
    }
}

TEST_F(FrameBufferObjectTest, EmptyObjectFailsWithAStatusMessageAndDiesCleanly) {
    DebugOn debug;
    LogCapture log;
    {
        FrameBufferObject fbo(0x02, 0, 0, false, false);
        EXPECT_FALSE(fbo.create());
        EXPECT_NE(fbo.framebuffer, 0u);  // kept until destruction
    }
    // Asked after the scope has closed, so it covers errors from the failed create() and from the
    // destructor.
    EXPECT_EQ(vnGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::string text = log.text();
    // Drivers differ in the status they give for an attachment of size zero, so any of four names
    // will do. The newline requires the name to end its line.
    const bool named = text.find("GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT\n") != std::string::npos ||
                       text.find("GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT\n") != std::string::npos ||
                       text.find("GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS\n") != std::string::npos ||
                       text.find("GL_FRAMEBUFFER_UNSUPPORTED\n") != std::string::npos;
    EXPECT_TRUE(named) << text;
    EXPECT_NE(text.find("GL_MAX_RENDERBUFFER_SIZE = "), std::string::npos) << text;
}

}  // namespace
