/*
 * Runs the GL layer against a headless context: clears and draws are read back as pixels, shaders
 * are compiled and linked, and entry points are looked up from real and faked extension lists.
 * Programs keep a record of the uniform values they sent, and two tests compare that record with
 * what GL itself holds. GLRecorder stands between the wrappers and GL, logging calls and
 * optionally replacing the extension string. The entry point table outlives a recorder, so tests
 * that fake extensions look it up again once the recorder is gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/vnOSMessageLog.h"
#include "Base/vnReference.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "Render/GL/vnGLShader.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"
#include "support/LogCapture.h"

namespace gl_layer_test {
namespace {

using gltest::GLRecorder;
using GLLayerTest = gltest::GLTest;

// Switches the GL layer's debug channel on for a scope.
class DebugOn {
public:
    DebugOn() { vnGL::debugChannel().enable(true); }
    // Runs on an early return from a failed ASSERT too, so the channel cannot stay on for the test
    // that expects it to be off.
    ~DebugOn() { vnGL::debugChannel().enable(false); }
};

// Takes four RGBA bytes and allows one step of rounding. EXPECT rather than ASSERT lets one run
// report every channel that is off.
void expectPixel(const unsigned char* p, int r, int g, int b, int a) {
    EXPECT_NEAR(p[0], r, 1);
    EXPECT_NEAR(p[1], g, 1);
    EXPECT_NEAR(p[2], b, 1);
    EXPECT_NEAR(p[3], a, 1);
}

// Positions are passed through as clip coordinates, so a square from -1 to 1 covers the whole
// viewport without any matrix.
const char* const kVertex =
    "attribute vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
// GLSL ES has no default float precision in fragment shaders, so the first line is required for
// this to compile.
const char* const kFragment =
    "precision mediump float;\n"
    "uniform vec4 colour;\n"
    "void main() { gl_FragColor = colour; }\n";
// The missing semicolon is deliberate: it makes the compile fail on syntax.
const char* const kBrokenFragment = "void main() { gl_FragColor = vec4(1.0) }\n";

TEST_F(GLLayerTest, ScreenClearReadsBackAtEveryCornerAndFollowsResize) {
    akHost::HeadlessGLView& glView = gltest::view();
    vnGL::glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    std::vector<unsigned char> pixels = glView.readBack();
    ASSERT_EQ(pixels.size(), 64u * 64u * 4u);
    // Pixel indices of the four corners of a 64 x 64 image: 0, 63, 4032 and 4095. The clear colour
    // 0.2, 0.4, 0.6 becomes 51, 102, 153.
    for (int corner : {0, 63, 63 * 64, 63 * 64 + 63}) expectPixel(&pixels[corner * 4], 51, 102, 153, 255);

    ASSERT_TRUE(glView.resize(32, 16));
    EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(screen()));
    glView.bindScreen();
    // The clear colour is GL state and is not set again, so this also shows that it survives the
    // resize.
    vnGL::glClear(GL_COLOR_BUFFER_BIT);
    pixels = glView.readBack();
    ASSERT_EQ(pixels.size(), 32u * 16u * 4u);
    // The last pixel, 15 * 32 + 31 = 511 of 512, is right only if both the new width and the new
    // height are in use.
    expectPixel(&pixels[(15 * 32 + 31) * 4], 51, 102, 153, 255);
}

TEST_F(GLLayerTest, ReadBackPutsTheTopRowFirst) {
    akHost::HeadlessGLView& glView = gltest::view();
    vnGL::glClearColor(0, 0, 0, 1);
    vnGL::glClear(GL_COLOR_BUFFER_BIT);
    // GL's bottom row only.
    vnGL::glEnable(GL_SCISSOR_TEST);
    // glClear respects the scissor box, so the white clear touches one row at y = 0, which GL
    // counts from the bottom. In the read-back that row has to be the last, starting at pixel 63 *
    // 64.
    glScissor(0, 0, 64, 1);
    vnGL::glClearColor(1, 1, 1, 1);
    vnGL::glClear(GL_COLOR_BUFFER_BIT);
    // Left on, the scissor test would confine later clears to that single row.
    vnGL::glDisable(GL_SCISSOR_TEST);
    const std::vector<unsigned char> pixels = glView.readBack();
    expectPixel(&pixels[0], 0, 0, 0, 255);
    expectPixel(&pixels[63 * 64 * 4], 255, 255, 255, 255);
}

TEST_F(GLLayerTest, LinkedProgramDrawsItsUniformColour) {
    vn::Reference<vnGL::ShaderObject> vertex(new vnGL::ShaderObject(GL_VERTEX_SHADER));
    vn::Reference<vnGL::ShaderObject> fragment(new vnGL::ShaderObject(GL_FRAGMENT_SHADER));
    vertex->compile(1, &kVertex);
    fragment->compile(1, &kFragment);
    ASSERT_TRUE(vertex->valid);
    ASSERT_TRUE(fragment->valid);

    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    program->attach(*vertex);
    program->attach(*fragment);
    program->link();
    ASSERT_TRUE(program->linked);
    // glUniform writes to the current program, so the program is bound before its colour is set.
    program->bind();
    EXPECT_TRUE(program->bound);
    const float colour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    program->setUniform4fv("colour", colour);
    // Corner order for a strip: the first three points make one triangle and the last three the
    // other, together filling the view.
    const float square[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const GLint position = program->getAttribLocation("position");
    ASSERT_GE(position, 0);
    vnGL::glEnableVertexAttribArray(static_cast<GLuint>(position));
    // With no vertex buffer bound, GL reads straight from this array at draw time, so the array
    // has to stay alive until glDrawArrays returns.
    vnGL::glVertexAttribPointer(static_cast<GLuint>(position), 2, GL_FLOAT, GL_FALSE, 0, square);
    vnGL::glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    vnGL::glDisableVertexAttribArray(static_cast<GLuint>(position));
    program->unbind();
    EXPECT_FALSE(program->bound);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);

    const std::vector<unsigned char> pixels = gltest::view().readBack();
    // The centre pixel. Green is 0.5 * 255 = 127.5, and the tolerance of one accepts either
    // rounding.
    expectPixel(&pixels[(32 * 64 + 32) * 4], 255, 128, 0, 255);
    EXPECT_EQ(vnGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Returns the program whether or not it linked, so a caller that depends on the link checks linked
// itself.
vn::Reference<vnGL::ShaderProgram> colourProgram() {
    vn::Reference<vnGL::ShaderObject> vertex(new vnGL::ShaderObject(GL_VERTEX_SHADER));
    vn::Reference<vnGL::ShaderObject> fragment(new vnGL::ShaderObject(GL_FRAGMENT_SHADER));
    vertex->compile(1, &kVertex);
    fragment->compile(1, &kFragment);
    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    program->attach(*vertex);
    program->attach(*fragment);
    program->link();
    return program;
}

// Asks GL for the value instead of trusting the program's own record, which is the thing under
// test. The red channel is enough to tell red (1) from green (0).
float heldRed(const vnGL::ShaderProgram& program) {
    float held[4] = {};
    glGetUniformfv(program.program, program.getUniformLocation("colour"), held);
    return held[0];
}

TEST_F(GLLayerTest, AUniformValueGLAlreadyHoldsIsNotSentAgain) {
    vn::Reference<vnGL::ShaderProgram> program = colourProgram();
    ASSERT_TRUE(program->linked);
    const GLint colour = program->getUniformLocation("colour");
    program->bind();
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    GLRecorder recorder;
    // Of these five, the first red, the green and the red after it are sent, while the two repeats
    // are skipped. That makes 3, and the setUniform1f below is the fourth.
    for (const float* value : {red, red, green, red, red}) program->setUniform4fv(colour, value);
    program->setUniform1f(colour, 1.0f);  // another kind of call is sent, whatever the bits
    EXPECT_EQ(recorder.matching("glUniform").size(), 4u);
    program->unbind();
}

// Each way GL's value can change behind the record: the next setter of the
// old value must still reach GL.
TEST_F(GLLayerTest, ARecordedUniformNeverHidesAValueGLNoLongerHolds) {
    using Program = vnGL::ShaderProgram;
    // Static, so that the lambdas below can use them without a capture. A lambda with captures
    // would not convert to the plain function pointer in Case.
    static const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    struct Case {
        const char* what;
        // The program is passed as a reference to the Reference, so that a case can put another
        // program in its place.
        void (*disturb)(vn::Reference<Program>& bound, Program& other, GLint colour);
    };
    // Linking resets uniforms to zero. In the second case glUniform writes to the current program,
    // not to the one whose setter was called, so green ends up in the bound program while its own
    // record still says red.
    const Case cases[] = {
        {"linked again", [](vn::Reference<Program>& bound, Program&, GLint) { bound->link(); }},
        {"another program's setter while this one is bound",
         [](vn::Reference<Program>&, Program& other, GLint colour) { other.setUniform4fv(colour, green); }},
        {"sent by hand, then forgotten",
         [](vn::Reference<Program>& bound, Program&, GLint colour) {
             // A direct call goes past the record, so code doing this has to call forgetUniforms()
             // afterwards, or the next setter of the old value may be skipped.
             vnGL::glUniform4fv(colour, 1, green);
             bound->forgetUniforms();
         }},
        {"deleted, a new program in its place",
         [](vn::Reference<Program>& bound, Program&, GLint) {
             // Let go before the replacement is made. Nothing recorded for the old program may
             // count as held by the new one, whose colour starts at zero.
             bound = vn::Reference<Program>();
             bound = colourProgram();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vn::Reference<Program> program = colourProgram();
        vn::Reference<Program> other = colourProgram();
        const GLint colour = program->getUniformLocation("colour");
        // One location is used for both programs below, which works only if they agree on it.
        ASSERT_EQ(colour, other->getUniformLocation("colour"));
        program->bind();
        program->setUniform4fv(colour, red);
        ASSERT_EQ(heldRed(*program), 1.0f);
        c.disturb(program, *other, colour);
        // Bound again because the case may have replaced the program, and the setter needs its
        // target to be current.
        program->bind();
        program->setUniform4fv(colour, red);
        EXPECT_EQ(heldRed(*program), 1.0f);
        program->unbind();
    }
}

// A shader that fails to compile is not valid (it used to count as valid
// because it still had a name).
TEST_F(GLLayerTest, BrokenFragmentIsInvalidAndPrintsItsSourceAndTheFailedLink) {
    DebugOn debug;
    LogCapture log;
    vn::Reference<vnGL::ShaderObject> vertex(new vnGL::ShaderObject(GL_VERTEX_SHADER));
    vn::Reference<vnGL::ShaderObject> fragment(new vnGL::ShaderObject(GL_FRAGMENT_SHADER));
    vertex->compile(1, &kVertex);
    fragment->compile(1, &kBrokenFragment);
    EXPECT_TRUE(vertex->valid);
    EXPECT_FALSE(fragment->valid);
    // A shader keeps its GL name after a failed compile, so a non-zero name says nothing about
    // success; valid does.
    EXPECT_NE(fragment->shader, 0u);

    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    program->attach(*vertex);
    program->attach(*fragment);
    program->link();
    EXPECT_FALSE(program->linked);

    const std::string text = log.text();
    // The source must follow the heading unchanged, so that the compiler's line numbers can be
    // matched against the log.
    const std::string failed =
        std::string("Shader compile failed\nShader source:\n") + kBrokenFragment + "\n";
    EXPECT_NE(text.find(failed), std::string::npos) << text;
    EXPECT_NE(text.find("Shader infolog:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GLSL Program link status is 0\n"), std::string::npos) << text;
    // The vertex shader compiled, so its source must not be printed.
    EXPECT_EQ(text.find("Shader source:\n" + std::string(kVertex)), std::string::npos) << text;
}

TEST_F(GLLayerTest, ShaderMessagesStayOffWhileTheChannelIsOff) {
    LogCapture log;
    vn::Reference<vnGL::ShaderObject> fragment(new vnGL::ShaderObject(GL_FRAGMENT_SHADER));
    fragment->compile(1, &kBrokenFragment);
    // Without the debug channel the failure is still reported through valid, which is what calling
    // code has to test.
    EXPECT_FALSE(fragment->valid);
    EXPECT_EQ(log.text(), "");
}

TEST_F(GLLayerTest, DestroyedShaderAndProgramLeaveNoGLObject) {
    GLuint shader = 0, program = 0;
    {
        vn::Reference<vnGL::ShaderObject> vertex(new vnGL::ShaderObject(GL_VERTEX_SHADER));
        vertex->compile(1, &kVertex);
        vn::Reference<vnGL::ShaderProgram> linked(new vnGL::ShaderProgram);
        // Put in the list directly, without attach() or link(). The program and the local variable
        // now both refer to the shader, and the GL shader can go once both have let go.
        linked->shaders.push_back(vertex);
        shader = vertex->shader;
        program = linked->program;
        ASSERT_TRUE(glIsShader(shader));
        ASSERT_TRUE(glIsProgram(program));
    }
    // The plain GL names outlive the scope, so GL can be asked about them after both owners are
    // gone.
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_FALSE(glIsShader(shader));
}

TEST_F(GLLayerTest, FeatureTableAnswersByNumber) {
    vnGL::initializeEntryPoints();
    struct Case {
        unsigned int feature;
        bool supported;
    };
    // 99 and ~0u lie far beyond the other rows and must answer false like any unsupported number.
    // Feature 14 is left to the tests that follow.
    const Case cases[] = {{0, true},   {1, true},   {2, true},   {3, false},  {4, true},
                          {5, true},   {9, true},   {10, false}, {11, true},  {12, false},
                          {13, false}, {15, false}, {16, false}, {99, false}, {~0u, false}};
    for (const Case& c : cases) EXPECT_EQ(vnGL::hasFeature(c.feature), c.supported) << c.feature;
}

// EGL hands out a stub for any name, so on Mesa (no APPLE multisample
// extension) the multisample entry points must count as missing.
TEST_F(GLLayerTest, MultisampleEntryPointsAreMissingOnMesaSoNoObjectIsMultisampled) {
    vnGL::initializeEntryPoints();
    EXPECT_TRUE(vnGL::entryPointsInitialized());
    EXPECT_FALSE(vnGL::hasEntryPoint(vnGL::kRenderbufferStorageMultisample));
    EXPECT_FALSE(vnGL::hasEntryPoint(vnGL::kResolveMultisampleFramebuffer));
    EXPECT_FALSE(vnGL::hasFeature(14));

    // Multisampling is asked for, but feature 14 is missing, so the object falls back to a plain
    // framebuffer with 0 samples and create() still succeeds.
    vnGL::FrameBufferObject fbo(0x4002, 64, 64, false, true);
    EXPECT_FALSE(fbo.multisampled);
    EXPECT_EQ(fbo.samples, 0);
    EXPECT_TRUE(fbo.create());
    EXPECT_EQ(fbo.multisampleFramebuffer, 0u);
    EXPECT_EQ(vnGL::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLLayerTest, EntryPointsCountOnlyWithTheirExtensionAndMissingExtensionsAreLogged) {
    LogCapture log;
    {
        GLRecorder recorder;
        recorder.fakeExtensions = true;
        // Of the seven extensions whose absence is logged, this list has GL_OES_depth24 alone,
        // hence the six names expected in the message below. GL_OES_mapbuffer brings both the map
        // and the unmap entry point.
        recorder.extensions = "GL_OES_depth24 GL_APPLE_framebuffer_multisample_x GL_OES_mapbuffer";
        vnGL::initializeEntryPoints();
        EXPECT_TRUE(vnGL::hasEntryPoint(vnGL::kMapBuffer));
        EXPECT_TRUE(vnGL::hasEntryPoint(vnGL::kUnmapBuffer));
        // A longer name that only starts with the extension does not count.
        EXPECT_FALSE(vnGL::hasFeature(14));

        // The second lookup has to replace the table as a whole: kMapBuffer, found a moment ago,
        // must be missing again.
        recorder.extensions = "GL_APPLE_framebuffer_multisample";
        vnGL::initializeEntryPoints();
        EXPECT_TRUE(vnGL::hasFeature(14));
        EXPECT_FALSE(vnGL::hasEntryPoint(vnGL::kMapBuffer));
    }
    vnGL::initializeEntryPoints();
    EXPECT_FALSE(vnGL::hasFeature(14));

    const std::string text = log.text();
    EXPECT_NE(text.find("GL extensions missing: GL_OES_element_index_uint, GL_OES_depth_texture, "
                        "GL_OES_packed_depth_stencil, GL_OES_rgb8_rgba8, GL_OES_texture_float, "
                        "GL_OES_texture_npot\n"),
              std::string::npos)
        << text;
    // One line per faked lookup; Mesa has every one of them, so the real lookup adds none.
    int lines = 0;
    // Each search resumes one character past the last hit, so no message is counted twice.
    for (std::size_t at = text.find("GL extensions missing"); at != std::string::npos;
         at = text.find("GL extensions missing", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2) << text;
}

TEST_F(GLLayerTest, MesaListsEveryExtensionTheEngineReliesOn) {
    // The extension answers depend on the driver, so the renderer is checked first and a run on
    // another one shows why the rest differs.
    const std::string renderer = reinterpret_cast<const char*>(vnGL::glGetString(GL_RENDERER));
    EXPECT_NE(renderer.find("llvmpipe"), std::string::npos) << renderer;
    for (const char* name :
         {"GL_OES_element_index_uint", "GL_OES_depth_texture", "GL_OES_packed_depth_stencil",
          "GL_OES_depth24", "GL_OES_rgb8_rgba8", "GL_OES_texture_float", "GL_OES_texture_npot"})
        EXPECT_TRUE(vnGL::hasExtension(name)) << name;
    // This is the beginning of GL_OES_depth_texture and GL_OES_depth24, so a plain substring
    // search would wrongly find it.
    EXPECT_FALSE(vnGL::hasExtension("GL_OES_depth"));
    EXPECT_FALSE(vnGL::hasExtension(""));
}

TEST_F(GLLayerTest, WrappersCallThroughTheSwappedTable) {
    GLRecorder recorder;
    vnGL::glFrontFace(GL_CW);
    // GL ignores location -1, so this needs neither a program nor a uniform.
    vnGL::glUniform3f(-1, 0.5f, 1.0f, 2.0f);
    // Counter-clockwise is GL's default, so the winding is back to normal for later tests.
    vnGL::glFrontFace(GL_CCW);
    // The log has enums in decimal, 2304 for GL_CW and 2305 for GL_CCW, and whole floats without a
    // fraction.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"glFrontFace(2304)", "glUniform3f(-1, 0.5, 1, 2)",
                                                        "glFrontFace(2305)"}));
}

}  // namespace
}  // namespace gl_layer_test
