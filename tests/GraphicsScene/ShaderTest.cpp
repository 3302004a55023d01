/*
 * Tests the shader base class through a small shader of their own: how program data is built,
 * cloned and shared, which uniforms reach GL, and how textures are locked and released. The
 * fixture loads matrices into the device context's state machine, the test shader reads them back
 * in applyUniforms, and drawPoint takes a single point through bind, attributes, uniforms, draw
 * and restore. Results are checked in three ways: by pixels read from the screen, by GL calls
 * recorded on the way, and by values queried from the program.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRShader.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLShader.h"
#include "support/GLRecorder.h"

namespace shader_test {
namespace {

// The point size of 3 gives a small block of pixels around the projected position, so a test can
// hit it without exact rasterisation. The normal is packed from -1..1 into 0..1: a component of 0
// shows as about 128, a component of 1 as 255.
const char* const kVertex =
    "attribute vec3 vertices;\n"
    "attribute vec3 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec4 shade;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vec4(vertices, 1.0);\n"
    "    gl_PointSize = 3.0;\n"
    "    shade = vec4(normalize((NormalMatrix * vec4(normals, 0.0)).xyz) * 0.5 + 0.5, 1.0);\n"
    "}\n";

// Needs the preamble: without its precision statement the source does not
// compile as GLSL ES.
const char* const kFragment =
    "#ifdef VN_OS_IPHONE\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform vec4 color;\n"
    "uniform float mode;\n"
    "uniform sampler2D image;\n"
    "varying vec4 shade;\n"
    "void main() {\n"
    "    if (mode < 0.5) gl_FragColor = color;\n"
    "    else if (mode < 1.5) gl_FragColor = shade;\n"
    "    else gl_FragColor = texture2D(image, vec2(0.5));\n"
    "}\n";

class TestProgramData : public akGR::ProgramData {
public:
    // Looks up five locations, once for each data object and not for each draw.
    // UniformLocationsAreLookedUpOncePerProgramData counts on exactly five, so a uniform added
    // here changes its numbers.
    explicit TestProgramData(vnGL::ShaderProgram* linked) : ProgramData(linked) {
        modelViewProj = program->getUniformLocation("ModelViewProjMatrix");
        normal = program->getUniformLocation("NormalMatrix");
        color = program->getUniformLocation("color");
        mode = program->getUniformLocation("mode");
        image = program->getUniformLocation("image");
    }

    // GL uses -1 for a uniform it does not find, and ignores values sent to that location.
    int modelViewProj = -1, normal = -1, color = -1, mode = -1, image = -1;
};

// Draws in a flat colour (mode 0), its normal as a colour (1) or its texture (2).
class TestShader : public akGR::Shader {
public:
    float color[4] = {1, 1, 1, 1};
    float mode = 0;
    akGR::Sampler2DKey texture;

protected:
    // Each call makes a new data object, even when registerProgram hands back a program that is
    // already linked. Two shaders can therefore have different program data over one GL program.
    // Having any clip plane selects the clipping variant.
    vn::Reference<akGR::ProgramData> buildProgram(vnRen::DeviceContext& deviceContext) override {
        vnGL::ShaderProgram* program = akGR::registerProgram(deviceContext, "vp_test", kVertex, "fp_test",
                                                             kFragment, !clipPlanes.empty());
        return vn::Reference<akGR::ProgramData>(new TestProgramData(program));
    }
    // A location may be -1 if the linker dropped the attribute; drawPoint skips such entries.
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override {
        for (const char* name : {"vertices", "normals"})
            attributes.push_back(vnRen::MeshAttribute(name, program.getAttribLocation(name), -1));
    }
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&,
                       vnRen::DeviceContext& deviceContext) override {
        // The cast holds because buildProgram of this class makes the data, and OtherShader and
        // MatrixShader inherit it unchanged.
        const auto& table = static_cast<const TestProgramData&>(*programData);
        vnLinear::AffineMatrix modelView;
        vnLinear::ProjMatrix projection;
        deviceContext.getStateMachine()->getModelViewMatrix(modelView);
        deviceContext.getStateMachine()->getProjectionMatrix(projection);
        float matrix[16];
        akGR::modelViewProjection(modelView, projection, matrix);
        program.setUniformMatrix4fv(table.modelViewProj, matrix);
        akGR::normalMatrix(modelView, matrix);
        program.setUniformMatrix4fv(table.normal, matrix);
        // Opacity multiplies just the alpha sent and leaves the stored colour alone, so repeated
        // draws do not fade it further.
        const float sent[4] = {color[0], color[1], color[2], color[3] * opacity};
        program.setUniform4fv(table.color, sent);
        program.setUniform1f(table.mode, mode);
        if (texture) {
            akGR::bindTexture(texture, 0, false, false);
            program.setUniform1i(table.image, 0);
            // Remembers the key that was really bound, so that resetState releases this one even
            // if texture is set to another in between.
            mBound = texture;
        }
    }
    // Clearing the key afterwards makes a second call harmless and keeps one bind matched by one
    // unbind.
    void resetState() override {
        if (mBound) akGR::unbindSampler(mBound);
        mBound = akGR::Sampler2DKey();
    }
    akGR::Shader* create() const override { return copySettings(new TestShader); }

    // Copies the fields declared in this class. A new setting must be added here, or clones
    // silently keep its default. mBound stays out: the copy has bound nothing and must not release
    // the original's texture.
    TestShader* copySettings(TestShader* shader) const {
        std::copy(color, color + 4, shader->color);
        shader->mode = mode;
        shader->texture = texture;
        return shader;
    }

private:
    akGR::Sampler2DKey mBound;
};

// Another class on the very same sources.
class OtherShader : public TestShader {
protected:
    // Without this override a clone would come back as a plain TestShader, and the class is what
    // decides whether program data may be shared.
    akGR::Shader* create() const override { return copySettings(new OtherShader); }
};

// Opens the base's kept matrices to the tests.
class MatrixShader : public TestShader {
public:
    const akGR::ViewMatrices& matrices(vnRen::DeviceContext& deviceContext) {
        return viewMatrices(deviceContext);
    }
};

class ShaderTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        scenetest::SceneTest::SetUp();
        if (IsSkipped()) return;
        // The GL context outlives each case, so viewport and screen are set anew; otherwise pixels
        // of an earlier case could satisfy a check.
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Mode 1 takes the projection and mode 0 the model-view matrix. Mode 0 comes last so that
    // later loads and multiplications act on the model-view matrix.
    void setMatrices(const vnLinear::AffineMatrix& modelView, const vnLinear::ProjMatrix& projection) {
        vnRen::StateMachine* machine = deviceContext.getStateMachine();
        machine->setMatrixMode(1);
        machine->loadMatrix(projection);
        machine->setMatrixMode(0);
        machine->loadMatrix(modelView);
    }

    // One point through the whole order of a draw.
    void drawPoint(akGR::Shader& shader, const float position[3], const float normal[3]) {
        // Binding comes first, since the attribute locations belong to the program. The attribute
        // arrays and uniforms must both be in place before the draw call, and the state is
        // restored while the program is still bound.
        shader.bind(deviceContext);
        for (const vnRen::MeshAttribute& a : shader.getAttributes(deviceContext)) {
            // Cast to GLuint, -1 would become a huge index that GL rejects.
            if (a.location < 0) continue;
            vnGL::glEnableVertexAttribArray(GLuint(a.location));
            // These are pointers into the caller's memory, read by GL at the draw call and not
            // here, so position and normal must stay alive until then.
            vnGL::glVertexAttribPointer(GLuint(a.location), 3, GL_FLOAT, GL_FALSE, 0,
                                        a.name == vnString::CString("vertices") ? position : normal);
        }
        shader.setUniforms(camera, deviceContext);
        vnGL::glDrawArrays(GL_POINTS, 0, 1);
        shader.restoreState();
        for (const vnRen::MeshAttribute& a : shader.getAttributes(deviceContext))
            if (a.location >= 0) vnGL::glDisableVertexAttribArray(GLuint(a.location));
        shader.unbind();
    }

    static std::vector<unsigned char> screenPixels() {
        // Four bytes a pixel, so each row is a multiple of GL's default pack alignment of 4 and no
        // padding appears between rows.
        std::vector<unsigned char> pixels(gltest::kScreenSize * gltest::kScreenSize * 4);
        glReadPixels(0, 0, gltest::kScreenSize, gltest::kScreenSize, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        return pixels;
    }

    // Row 0 is the bottom of the screen, as glReadPixels delivers it. The pointer reaches into the
    // vector, which must outlive it.
    static const unsigned char* pixel(const std::vector<unsigned char>& pixels, int x, int y) {
        return &pixels[std::size_t(y * gltest::kScreenSize + x) * 4];
    }

    // Left at its defaults: TestShader takes its matrices from the state machine and ignores the
    // camera.
    vnGeom::Camera camera;
};

// A quarter turn about z, then 10 units away from the eye.
vnLinear::AffineMatrix turnedAway() {
    // Points are row vectors, so each row tells where an axis goes: x to (0, 1, 0), y to (-1, 0,
    // 0). Row 3 is the translation.
    vnLinear::AffineMatrix m;
    m.m[0][0] = 0, m.m[0][1] = 1;
    m.m[1][0] = -1, m.m[1][1] = 0;
    m.m[3][2] = -10;
    return m;
}

TEST_F(ShaderTest, ClonesBeforeFirstUseBuildTheirOwnDataOnOneProgram) {
    vn::Reference<TestShader> a(new TestShader);
    // Cloned while there is no program data to hand over, so each shader builds its own in
    // prepare. The program cache still gives both the same GL program.
    vn::Reference<akGR::Shader> b(a->clone());
    EXPECT_FALSE(a->getProgramData());
    EXPECT_FALSE(b->getProgramData());
    a->prepare(deviceContext);
    b->prepare(deviceContext);
    ASSERT_TRUE(a->getProgramData() && b->getProgramData());
    EXPECT_NE(a->getProgramData(), b->getProgramData());
    EXPECT_EQ(a->getProgramData()->program, b->getProgramData()->program);
    EXPECT_TRUE(a->getProgramData()->program->linked);
}

TEST_F(ShaderTest, AClonedShaderDrawsWithoutLookingAnythingUp) {
    vn::Reference<TestShader> a(new TestShader);
    a->color[1] = 0;
    // Preparing before the clone is the point here: the clone then takes over the finished data,
    // down to the same attribute list object.
    a->prepare(deviceContext);
    vn::Reference<akGR::Shader> b(a->clone());
    EXPECT_EQ(&b->getAttributes(deviceContext), &a->getAttributes(deviceContext));

    setMatrices(vnLinear::AffineMatrix(), vnLinear::ProjMatrix());
    const float origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    // Recording starts after prepare, so any lookup it sees was caused by the clone's draw.
    gltest::GLRecorder recorder;
    drawPoint(*b, origin, normal);
    EXPECT_TRUE(recorder.matching("glGetUniformLocation").empty());
    EXPECT_TRUE(recorder.matching("glGetAttribLocation").empty());
    const auto pixels = screenPixels();
    EXPECT_EQ(pixel(pixels, 32, 32)[0], 255);  // the clone's colour: magenta
    EXPECT_EQ(pixel(pixels, 32, 32)[1], 0);
}

TEST_F(ShaderTest, UniformLocationsAreLookedUpOncePerProgramData) {
    vn::Reference<TestShader> a(new TestShader);
    vn::Reference<TestShader> b(new TestShader);
    gltest::GLRecorder recorder;
    for (int i = 0; i < 3; ++i) {
        // The first round builds the data on demand and makes the five lookups; the next two must
        // add none. The second shader has its own data, hence ten in total.
        a->setUniforms(camera, deviceContext);
        a->restoreState();
    }
    EXPECT_EQ(recorder.matching("glGetUniformLocation").size(), 5u);
    b->setUniforms(camera, deviceContext);
    EXPECT_EQ(recorder.matching("glGetUniformLocation").size(), 10u);
    EXPECT_EQ(recorder.matching("glCompileShader").size(), 2u);  // the cache compiled each source once
}

TEST_F(ShaderTest, OnlyShadersOfOneClassShareProgramData) {
    vn::Reference<TestShader> prepared(new TestShader);
    prepared->prepare(deviceContext);
    vn::Reference<OtherShader> other(new OtherShader);
    other->prepare(deviceContext);
    akGR::ProgramData* otherData = other->getProgramData();
    // Equal sources give both classes one GL program, so the refusal below rests on the class and
    // not on a different program.
    EXPECT_EQ(otherData->program, prepared->getProgramData()->program);

    // A refused share must leave the shader's own data untouched.
    EXPECT_FALSE(other->shareProgram(*prepared));
    EXPECT_EQ(other->getProgramData(), otherData);

    vn::Reference<TestShader> same(new TestShader);
    same->prepare(deviceContext);
    EXPECT_TRUE(same->shareProgram(*prepared));
    EXPECT_EQ(same->getProgramData(), prepared->getProgramData());

    vn::Reference<TestShader> unprepared(new TestShader);
    // Sharing with an unprepared shader succeeds and takes over its empty state. The shader loses
    // the data it had and has to build it again at the next prepare.
    EXPECT_TRUE(same->shareProgram(*unprepared));
    EXPECT_FALSE(same->getProgramData());
    same->prepare(deviceContext);
    EXPECT_TRUE(same->getProgramData());
}

TEST_F(ShaderTest, OpacityScalesTheAlphaSent) {
    vn::Reference<TestShader> shader(new TestShader);
    shader->color[1] = shader->color[2] = 0;
    shader->opacity = 0.5f;
    shader->bind(deviceContext);
    shader->setUniforms(camera, deviceContext);
    const GLuint program = shader->getProgramData()->program->program;
    float sent[4] = {};
    // Asks GL for the value the program holds, so the test covers what was sent: 1 * 0.5 = 0.5 for
    // alpha.
    glGetUniformfv(program, glGetUniformLocation(program, "color"), sent);
    EXPECT_FLOAT_EQ(sent[0], 1.0f);
    EXPECT_FLOAT_EQ(sent[1], 0.0f);
    EXPECT_FLOAT_EQ(sent[2], 0.0f);
    EXPECT_FLOAT_EQ(sent[3], 0.5f);
    shader->restoreState();
    shader->unbind();
}

TEST_F(ShaderTest, ResetStateUnbindsAndUnlocksTheTexture) {
    // One value in all four texels, so the sampled colour does not depend on the filter or the
    // texture coordinate.
    akRES::ImageKey image = scenetest::solidImage(2, 2, vnImage::Byte4{0, 128, 255, 255});
    akGR::TextureKey key = akGR::TextureKey::create(image, false);
    vn::Reference<TestShader> shader(new TestShader);
    shader->texture = akGR::Sampler2DKey(key);
    shader->mode = 2;
    setMatrices(vnLinear::AffineMatrix(), vnLinear::ProjMatrix());

    shader->bind(deviceContext);
    shader->setUniforms(camera, deviceContext);
    // Binding locks the cache entry, which keeps the texture from being evicted while the draw
    // needs it.
    EXPECT_EQ(key.shim()->lockCount, 1);
    const GLuint name = key.access()->texture->name;
    EXPECT_EQ(GLuint(integer(GL_TEXTURE_BINDING_2D)), name);
    shader->restoreState();
    // Unlocked, hence evictable again; the engine's texture unbind leaves the
    // GL binding as it is.
    EXPECT_EQ(key.shim()->lockCount, 0);
    shader->unbind();

    const float origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    // A second full draw shows that the released texture can be bound again, and that the lock
    // count returns to 0 once more.
    drawPoint(*shader, origin, normal);
    const auto pixels = screenPixels();
    EXPECT_EQ(pixel(pixels, 32, 32)[1], 128);
    EXPECT_EQ(pixel(pixels, 32, 32)[2], 255);
    EXPECT_EQ(key.shim()->lockCount, 0);
}

// Model-view first, then the projection, whose translation row moves the
// point right: (2, 1, 0) turns to (-1, 2, -10), projects to (0, 0.5).
TEST_F(ShaderTest, APointLandsWhereModelViewThenProjectionPutIt) {
    vnLinear::ProjMatrix projection;
    projection.m[0][0] = projection.m[1][1] = 0.25;
    // Scales the depth of -10 to -0.5, inside the clip range of -1..1; unscaled, the point would
    // be clipped away.
    projection.m[2][2] = 0.05;
    // Row 3 shifts after scaling: x = -1 * 0.25 + 0.25 = 0 and y = 2 * 0.25 = 0.5. On the screen
    // that is the middle column and three quarters of the height, (32, 48).
    projection.m[3][0] = 0.25;
    setMatrices(turnedAway(), projection);
    vn::Reference<TestShader> shader(new TestShader);
    shader->color[1] = shader->color[2] = 0;
    const float position[3] = {2, 1, 0}, normal[3] = {0, 0, 1};
    drawPoint(*shader, position, normal);

    const auto pixels = screenPixels();
    int count = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < gltest::kScreenSize; ++y)
        for (int x = 0; x < gltest::kScreenSize; ++x)
            if (pixel(pixels, x, y)[0] == 255) ++count, sumX += x, sumY += y;
    // Guards the divisions below. The centre of all lit pixels is compared, with a tolerance of
    // one pixel for the way the point is rasterised.
    ASSERT_GT(count, 0);
    EXPECT_NEAR(double(sumX) / count, 32.0, 1.0);
    EXPECT_NEAR(double(sumY) / count, 48.0, 1.0);
}

TEST_F(ShaderTest, NormalsTurnWithTheViewAndIgnoreItsTranslation) {
    float matrix[16];
    akGR::normalMatrix(turnedAway(), matrix);
    // Row vector (1, 0, 0, 0) times the matrix: its first row.
    EXPECT_NEAR(matrix[0], 0.0, 1e-6);
    EXPECT_NEAR(matrix[1], 1.0, 1e-6);
    EXPECT_NEAR(matrix[2], 0.0, 1e-6);
    EXPECT_NEAR(matrix[3], 0.0, 1e-6);
    // The translation row must be zero, though the view moves by -10 in z.
    EXPECT_EQ(matrix[12], 0.0f);
    EXPECT_EQ(matrix[13], 0.0f);
    EXPECT_EQ(matrix[14], 0.0f);

    // The same through GL, under a view that also scales unevenly.
    vnLinear::AffineMatrix view = turnedAway();
    view.m[1][0] = -3;  // y stretched three times: normals must not follow it
    vnLinear::ProjMatrix projection;
    projection.m[2][2] = 0.05;
    setMatrices(view, projection);
    vn::Reference<TestShader> shader(new TestShader);
    shader->mode = 1;
    const float origin[3] = {0, 0, 0}, normal[3] = {1, 0, 0};
    // The normal (1, 0, 0) turns to (0, 1, 0), which the vertex shader packs as (0.5, 1, 0.5),
    // hence 128, 255, 128.
    drawPoint(*shader, origin, normal);
    const auto pixels = screenPixels();
    const unsigned char* p = pixel(pixels, 32, 32);
    EXPECT_NEAR(p[0], 128, 2);
    EXPECT_NEAR(p[1], 255, 2);
    EXPECT_NEAR(p[2], 128, 2);
}

TEST_F(ShaderTest, SourcesGoBehindThePreambleAndClippingGetsItsOwnName) {
    // The define has to precede the text, because the preprocessor decides an #ifdef by what it
    // has read so far.
    const vn::list<vnString::CString> plain = akGR::sourcePieces("text", false);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain.front(), vnString::CString("#define VN_OS_IPHONE\n"));
    EXPECT_EQ(plain.back(), vnString::CString("text"));
    const vn::list<vnString::CString> clipped = akGR::sourcePieces("text", true);
    ASSERT_EQ(clipped.size(), 3u);
    EXPECT_EQ(clipped.front(), vnString::CString("#define CLIPPING\n"));
    EXPECT_EQ(*std::next(clipped.begin()), vnString::CString("#define VN_OS_IPHONE\n"));

    vn::Reference<TestShader> shader(new TestShader);
    // One plane is enough to select the clipping variant; its values do not matter here.
    shader->clipPlanes.push_back(vnLinear::Plane());
    shader->prepare(deviceContext);
    const auto& objects = deviceContext.getShaderProgramCache()->shaderObjects;
    // The separate name keeps the clipped and the plain compilation apart in the cache. The
    // fixture's device context is new for each case, so the plain name can be absent.
    EXPECT_NE(objects.find(vnString::CString("vp_test_clip")), objects.end());
    EXPECT_EQ(objects.find(vnString::CString("vp_test")), objects.end());
}

// Shaders on one GL program with their own colours, drawn in turn: a value
// one of them sent must never make another's look already sent.
TEST_F(ShaderTest, ShadersSharingAProgramDrawInTurnEachInItsOwnColour) {
    vn::Reference<TestShader> red(new TestShader);
    red->color[1] = red->color[2] = 0;
    // The cast is valid because TestShader's create returns a TestShader.
    vn::Reference<TestShader> green(static_cast<TestShader*>(red->clone()));  // before first use
    green->color[0] = 0, green->color[1] = 1;
    red->prepare(deviceContext);
    green->prepare(deviceContext);
    ASSERT_NE(red->getProgramData(), green->getProgramData());
    ASSERT_EQ(red->getProgramData()->program, green->getProgramData()->program);
    vn::Reference<TestShader> blue(static_cast<TestShader*>(red->clone()));  // after: shared data
    blue->color[0] = 0, blue->color[2] = 1;
    vn::Reference<OtherShader> grey(new OtherShader);
    // 0.5 * 255 is 127.5, so grey reads as about 128, within the tolerance of 1.
    grey->color[0] = grey->color[1] = grey->color[2] = 0.5f;
    setMatrices(vnLinear::AffineMatrix(), vnLinear::ProjMatrix());

    const float origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
    struct Draw {
        akGR::Shader* shader;
        int r, g, b;
    };
    // Red returns between the others, so the switches cover separate data on one program, shared
    // data, and another class. The screen is not cleared in between: each point has to paint over
    // the last one.
    const Draw draws[] = {{red.get(), 255, 0, 0},   {green.get(), 0, 255, 0}, {red.get(), 255, 0, 0},
                          {blue.get(), 0, 0, 255},  {red.get(), 255, 0, 0},   {grey.get(), 128, 128, 128},
                          {green.get(), 0, 255, 0}, {blue.get(), 0, 0, 255},  {red.get(), 255, 0, 0}};
    for (const Draw& d : draws) {
        drawPoint(*d.shader, origin, normal);
        const auto pixels = screenPixels();
        const unsigned char* p = pixel(pixels, 32, 32);
        EXPECT_NEAR(p[0], d.r, 1);
        EXPECT_NEAR(p[1], d.g, 1);
        EXPECT_NEAR(p[2], d.b, 1);
    }
}

// The kept matrices equal what the free functions make of the machine's
// matrices after every kind of change.
TEST_F(ShaderTest, KeptViewMatricesFollowEveryChangeOfTheMachine) {
    vnRen::StateMachine& machine = *deviceContext.getStateMachine();
    vnLinear::ProjMatrix projection;
    projection.m[0][0] = projection.m[1][1] = 0.25;
    projection.m[2][2] = 0.05;
    // Differs from the first step's matrix in the translation alone, so the product has to change
    // while the normal matrix stays the same.
    vnLinear::AffineMatrix moved = turnedAway();
    moved.m[3][0] = 3;
    vnLinear::AffineMatrix stretched;
    stretched.m[1][1] = 2;
    struct Step {
        const char* what;
        // The lambdas capture nothing and so convert to this plain function pointer; whatever they
        // need comes in as arguments.
        void (*apply)(vnRen::StateMachine&, const vnLinear::ProjMatrix&, const vnLinear::AffineMatrix&,
                      const vnLinear::AffineMatrix&);
    };
    // The steps build on each other's state and must keep their order: the pop, for example,
    // returns to the stretched matrix that the push saved.
    const Step steps[] = {
        {"first",
         [](auto& m, auto& p, auto&, auto&) {
             m.setMatrixMode(1);
             m.loadMatrix(p);
             m.setMatrixMode(0);
             m.loadMatrix(turnedAway());
         }},
        {"nothing", [](auto&, auto&, auto&, auto&) {}},
        {"moved only", [](auto& m, auto&, auto& mv, auto&) { m.loadMatrix(mv); }},
        {"stretched", [](auto& m, auto&, auto&, auto& s) { m.multMatrix(s); }},
        {"pushed and moved",
         [](auto& m, auto&, auto& mv, auto&) {
             m.pushMatrix();
             vnLinear::AffineMatrix further = mv;
             further.m[3][1] = -2;
             m.loadMatrix(further);
         }},
        {"popped", [](auto& m, auto&, auto&, auto&) { m.popMatrix(); }},
        {"projection",
         [](auto& m, auto&, auto&, auto&) {
             // A projection change alone must renew the product, although the model-view matrix is
             // as before. Mode 0 is restored for the steps that follow.
             m.setMatrixMode(1);
             vnLinear::ProjMatrix wider;
             wider.m[0][0] = 0.5;
             m.loadMatrix(wider);
             m.setMatrixMode(0);
         }},
        {"texture",
         [](auto& m, auto&, auto&, auto& s) {
             // Mode 2 loads neither of the two matrices compared here, so the kept values must
             // come through unchanged.
             m.setMatrixMode(2);
             m.loadMatrix(s);
             m.setMatrixMode(0);
         }},
        {"identity", [](auto& m, auto&, auto&, auto&) { m.loadMatrix(vnLinear::AffineMatrix()); }},
    };
    // One shader serves all steps, so values kept from an earlier step would show up as a mismatch
    // in a later one.
    vn::Reference<MatrixShader> shader(new MatrixShader);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply(machine, projection, moved, stretched);
        vnLinear::AffineMatrix modelView;
        vnLinear::ProjMatrix now;
        machine.getModelViewMatrix(modelView);
        machine.getProjectionMatrix(now);
        float product[16], normals[16];
        akGR::modelViewProjection(modelView, now, product);
        akGR::normalMatrix(modelView, normals);
        const akGR::ViewMatrices& kept = shader->matrices(deviceContext);
        for (int i = 0; i < 16; ++i) {
            // Exact equality is right here, since both sides should come from the same arithmetic
            // on the same matrices.
            EXPECT_EQ(kept.modelViewProj[i], product[i]) << i;
            EXPECT_EQ(kept.normal[i], normals[i]) << i;
        }
    }
}

}  // namespace
}  // namespace shader_test
