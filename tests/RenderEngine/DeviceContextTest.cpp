/*
 * Checks the shader program cache, the frame buffer cache and the device context that owns them,
 * by looking at GL itself as well as at the returned pointers. Shader sources are registered under
 * names, and a set of names then yields a linked program. Deletion is proved by copying the GL
 * names first and asking GL about them after the owner has let go. Tests built on
 * DeviceContextTest need the GL context of their fixture, while the ordering test runs without
 * one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnString.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "Render/GL/vnGLShader.h"
#include "RenderEngine/EngineTestSupport.h"
#include "support/GLContext.h"
#include "support/LogCapture.h"

namespace device_context_test {
namespace {

using vnString::CString;
using DeviceContextTest = gltest::GLTest;

// Builds the key for a program lookup. It is a set, so the order in which names are listed has no
// effect.
vn::set<CString> names(std::initializer_list<const char*> list) {
    vn::set<CString> set;
    for (const char* n : list) set.insert(CString(n));
    return set;
}

// A list and not a set, because the pieces are joined into one source and their order matters.
vn::list<CString> pieces(std::initializer_list<const char*> list) {
    vn::list<CString> out;
    for (const char* n : list) out.push_back(CString(n));
    return out;
}

// Passes the position straight through as clip coordinates, so no matrix has to be set before
// drawing.
const char* const kVertex =
    "attribute vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";

// Switches both debug channels on for the life of the object. The channels are shared by the whole
// program, so the destructor turns them off even when a failed ASSERT leaves the test early.
class ChannelsOn {
public:
    ChannelsOn() {
        vnRen::cacheDebugChannel().enable(true);
        vnRen::renderDebugChannel().enable(true);
    }
    ~ChannelsOn() {
        vnRen::cacheDebugChannel().enable(false);
        vnRen::renderDebugChannel().enable(false);
    }
};

TEST(CombinationLessTest, OrdersBySizeThenByFirstDifferingName) {
    struct Case {
        std::initializer_list<const char*> a, b;
        bool less;
    };
    // Size decides first, so {z} comes before {a, b} although z sorts after a. Two equal sets are
    // not less than each other in either direction, which is what lets a map treat them as one
    // key.
    const Case cases[] = {
        {{"a", "b"}, {"b", "a"}, false},
        {{"a"}, {"a", "b"}, true},
        {{"a", "b"}, {"a"}, false},
        {{"a", "b"}, {"a", "c"}, true},
        {{"a", "c"}, {"a", "b"}, false},
        {{"z"}, {"a", "b"}, true},
        {{}, {"a"}, true},
        {{}, {}, false},
    };
    vnRen::CombinationLess less;
    for (const Case& c : cases) EXPECT_EQ(less(names(c.a), names(c.b)), c.less);
}

TEST_F(DeviceContextTest, FirstRegistrationOfANameWins) {
    vnRen::ShaderProgramCache cache;
    cache.addShaderObject(GL_VERTEX_SHADER, CString("vp_x"), pieces({kVertex}));
    // If this text replaced the first source, the object would not be valid and the check below
    // would fail.
    cache.addShaderObject(GL_VERTEX_SHADER, CString("vp_x"), pieces({"this would not compile"}));
    // Two pieces make one fragment source.
    cache.addShaderObject(
        GL_FRAGMENT_SHADER, CString("fp_x"),
        pieces({"precision mediump float;\n", "void main() { gl_FragColor = vec4(0, 1, 0, 1); }\n"}));
    cache.addShaderObject(
        GL_FRAGMENT_SHADER, CString("fp_x"),
        pieces({"precision mediump float;\nvoid main() { gl_FragColor = vec4(1, 0, 0, 1); }\n"}));
    // Four registrations under two names leave two objects.
    EXPECT_EQ(cache.shaderObjects.size(), 2);
    EXPECT_TRUE(cache.shaderObjects.find(CString("vp_x"))->second->valid);

    vnGL::ShaderProgram* program = cache.getProgram(names({"vp_x", "fp_x"}));
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->linked);
    // The same pointer for the other order shows that the program came from the cache and was not
    // linked again.
    EXPECT_EQ(cache.getProgram(names({"fp_x", "vp_x"})), program);

    vnGL::glClearColor(0, 0, 0, 1);
    vnGL::glClear(GL_COLOR_BUFFER_BIT);
    program->bind();
    enginetest::drawSquare(*program);
    program->unbind();
    const std::vector<unsigned char> pixels = gltest::view().readBack();
    // The view is 64 pixels wide with four bytes per pixel, so this is the red byte of the centre
    // pixel, with green next to it. Green at 255 rules out both the black clear colour and the red
    // of the second source.
    EXPECT_EQ(pixels[(32 * 64 + 32) * 4 + 0], 0);
    EXPECT_EQ(pixels[(32 * 64 + 32) * 4 + 1], 255);
}

TEST_F(DeviceContextTest, UnregisteredNameGivesNullAndIsTriedAgainLater) {
    vnRen::ShaderProgramCache cache;
    ChannelsOn channels;
    cache.addShaderObject(GL_VERTEX_SHADER, CString("vp_x"), pieces({kVertex}));
    {
        LogCapture log;
        EXPECT_EQ(cache.getProgram(names({"vp_x", "fp_y"})), nullptr);
        EXPECT_EQ(log.text(), "Failed to find shader object 'fp_y'.\n");
    }
    // The failed lookup leaves no entry behind. A stored null would be found again and would block
    // the second attempt.
    EXPECT_EQ(cache.programs.size(), 0);
    cache.addShaderObject(GL_FRAGMENT_SHADER, CString("fp_y"),
                          pieces({"precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n"}));
    vnGL::ShaderProgram* program = cache.getProgram(names({"vp_x", "fp_y"}));
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->linked);
    EXPECT_EQ(cache.programs.size(), 1);
}

TEST_F(DeviceContextTest, FinalizeOfANeverInitialisedContextOnlyPrints) {
    ChannelsOn channels;
    LogCapture log;
    // Declared after the capture, so it is destroyed before the capture and the channels are.
    vnRen::DeviceContext context;
    EXPECT_FALSE(context.isInitialized());
    context.finalize();
    EXPECT_EQ(log.text(), "DeviceContext::finalize\n");
    EXPECT_FALSE(context.isInitialized());
}

TEST_F(DeviceContextTest, FinalizeDeletesEveryGLObjectOfItsServices) {
    vnRen::DeviceContext context;
    context.initialize();
    ASSERT_TRUE(context.isInitialized());
    ASSERT_NE(context.getTextureCache(), nullptr);
    EXPECT_EQ(context.getTextureCache()->stateMachine, context.getStateMachine());
    // This reference is valid only until finalize, after which the getter returns null.
    vnRen::ShaderProgramCache& cache = *context.getShaderProgramCache();
    cache.addShaderObject(GL_VERTEX_SHADER, CString("vp_x"), pieces({kVertex}));
    cache.addShaderObject(GL_FRAGMENT_SHADER, CString("fp_x"),
                          pieces({"precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n"}));
    // Plain GL names are copied here because the objects holding them are gone after finalize.
    const GLuint program = cache.getProgram(names({"vp_x", "fp_x"}))->program;
    const GLuint shader = cache.shaderObjects.find(CString("vp_x"))->second->shader;
    auto* fbo = new vnGL::FrameBufferObject(0x02, 4, 4, false, false);
    fbo->create();
    const GLuint framebuffer = fbo->framebuffer;
    // The cache takes over the object, so the test does not delete it.
    context.getFBOCache()->insert(vnString::IString("shadow"), fbo);
    // Confirms that the name is live now, which gives the negative check after finalize its
    // meaning.
    ASSERT_TRUE(glIsProgram(program));

    context.finalize();
    EXPECT_FALSE(context.isInitialized());
    EXPECT_EQ(context.getShaderProgramCache(), nullptr);
    EXPECT_EQ(context.getFBOCache(), nullptr);
    EXPECT_FALSE(glIsProgram(program));
    // GL keeps a deleted shader alive while it is attached to a program, so this name disappears
    // only once the program has let go of it too.
    EXPECT_FALSE(glIsShader(shader));
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
}

TEST_F(DeviceContextTest, FBOCacheRemoveDeletesItsObject) {
    vnRen::FBOCache cache;
    auto* fbo = new vnGL::FrameBufferObject(0x06, 4, 4, false, false);
    ASSERT_TRUE(fbo->create());
    const GLuint framebuffer = fbo->framebuffer, texture = fbo->colorTexture;
    const vnString::IString name("depth");
    cache.insert(name, fbo);
    EXPECT_EQ(cache.find(name), fbo);
    EXPECT_EQ(cache.find(vnString::IString("other")), nullptr);
    // Removing an unknown name must do nothing, and the next line checks that the stored object
    // survived it.
    cache.remove(vnString::IString("other"));
    EXPECT_TRUE(glIsFramebuffer(framebuffer));
    cache.remove(name);
    EXPECT_EQ(cache.find(name), nullptr);
    EXPECT_FALSE(glIsFramebuffer(framebuffer));
    // The colour texture belongs to the frame buffer object and goes with it.
    EXPECT_FALSE(glIsTexture(texture));
}

}  // namespace
}  // namespace device_context_test
