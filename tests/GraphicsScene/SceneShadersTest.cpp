/*
 * Draws one quad with three scene shaders and checks pixels, uniform values, GL state and texture
 * locks. draw() runs the full cycle in order: bind, arrays, uniforms, quad, then state and
 * bindings undone. Tests that look at a uniform or at the state in the middle of a draw step
 * through that cycle by hand. The camera stays at its defaults and the quad spans -1..1, so the
 * checks work with plain pixel positions.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLShader.h"

namespace scene_shaders_test {
namespace {

class SceneShadersTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        scenetest::SceneTest::SetUp();
        if (IsSkipped()) return;
        const float corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
        quad = new vnGeom::CompactMesh(4, corners, nullptr, uvs);
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_BLEND);
    }

    // The shader is bound first because glUniform calls act on the current program. Nothing is
    // cleared here, so the quad lands on whatever the caller left.
    void draw(akGR::Shader& shader) {
        shader.bind(deviceContext);
        akGR::bindMeshArrays(*quad, shader.getAttributes(deviceContext));
        shader.setUniforms(camera, deviceContext);
        akGR::drawUnitQuad();
        shader.restoreState();
        akGR::unbindAttributeArrays(shader.getAttributes(deviceContext));
        shader.unbind();
    }

    static std::vector<int> pixelAt(int x, int y) {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    // Asks the linked program for the value it holds, so bind and setUniforms must have run. Four
    // floats have room for a vec4; a shorter uniform leaves the rest at 0.
    static std::vector<float> uniform(akGR::Shader& shader, const char* name) {
        const GLuint program = shader.getProgramData()->program->program;
        float v[4] = {};
        glGetUniformfv(program, glGetUniformLocation(program, name), v);
        return {v[0], v[1], v[2], v[3]};
    }

    vn::Reference<vnGeom::CompactMesh> quad;
    vnGeom::Camera camera;
};

// The length of want decides what is compared: three entries leave alpha unchecked. got must be at
// least as long.
void expectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance) {
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST_F(SceneShadersTest, SolidColourDrawsItsColourScaledByOpacity) {
    vn::Reference<akGR::SolidColorShader> shader(new akGR::SolidColorShader);
    shader->setColor(0.2f, 0.4f, 0.6f, 1.0f);
    draw(*shader);
    expectNear(pixelAt(32, 32), {51, 102, 153}, 1);

    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    shader->opacity = 0.5f;
    draw(*shader);
    // Half of the colour over cleared black: 51 × 0.5 = 25.5 gives 26, 102 gives 51, and 153 gives
    // 76.5, so 77.
    expectNear(pixelAt(32, 32), {26, 51, 77}, 1);
    glDisable(GL_BLEND);

    shader->opacity = 0;
    shader->bind(deviceContext);
    shader->setUniforms(camera, deviceContext);
    // Opacity goes into alpha alone; the other three components stay unscaled even at 0.
    EXPECT_EQ(uniform(*shader, "color"), (std::vector<float>{0.2f, 0.4f, 0.6f, 0.0f}));
    shader->unbind();
}

TEST_F(SceneShadersTest, UVTextureShowsItsTexelsTintedAndMasked) {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(2, 2);
    auto* texels = static_cast<vnImage::Byte4*>(image->rawData());
    texels[0] = {255, 0, 0, 255}, texels[1] = {0, 255, 0, 255};  // bottom row first
    texels[2] = {0, 0, 255, 255}, texels[3] = {255, 255, 255, 255};
    akRES::ImageKey imageKey(
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
    vn::Reference<akGR::UVTextureShader> shader(new akGR::UVTextureShader);
    shader->setImage(imageKey);
    // The filter is changed on the cached texture itself, which the shader then draws with. Each
    // texel covers a quarter of the screen, so the probes at 16 and 48 sit at texel centres and
    // need no tolerance.
    vn::Reference<akGR::TextureResource> resource =
        akGR::TextureKey(shader->texture.safeCast<akGR::TextureKey>()).access();
    resource->texture->minFilter = resource->texture->magFilter = 1;  // NEAREST
    draw(*shader);
    expectNear(pixelAt(16, 16), {255, 0, 0, 255}, 0);
    expectNear(pixelAt(48, 16), {0, 255, 0, 255}, 0);
    expectNear(pixelAt(16, 48), {0, 0, 255, 255}, 0);
    expectNear(pixelAt(48, 48), {255, 255, 255, 255}, 0);
    EXPECT_EQ(shader->texture.shim()->lockCount, 0);

    shader->setColor(0.2f, 0.4f, 0.6f, 0.8f);
    shader->opacity = 0.5f;
    for (int blend : {2, 0}) {
        shader->sourceBlend = blend;
        shader->bind(deviceContext);
        shader->setUniforms(camera, deviceContext);
        // Alpha is 0.8 × 0.5 = 0.4 for both blends, but of the two only a sourceBlend of 2 scales
        // the colour by opacity as well: 0.2 becomes 0.1.
        const float k = blend == 2 ? 0.5f : 1.0f;
        EXPECT_EQ(uniform(*shader, "color"), (std::vector<float>{0.2f * k, 0.4f * k, 0.6f * k, 0.4f}));
        shader->restoreState();
        shader->unbind();
    }

    shader->setColor(1, 1, 1, 1);
    shader->opacity = 1;
    shader->sourceBlend = 0;
    shader->setColorMask(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw(*shader);
    expectNear(pixelAt(48, 48), {255, 0, 0, 255}, 0);
    // The clone draws the white texel in full: it keeps the image but not the colour mask.
    vn::Reference<akGR::Shader> clone(shader->clone());
    glClear(GL_COLOR_BUFFER_BIT);
    draw(*clone);
    expectNear(pixelAt(48, 48), {255, 255, 255, 255}, 0);
}

// With the eye at the origin and the quad at eye height, every vertex looks
// at the horizon: the middle of the default ramp.
TEST_F(SceneShadersTest, BackgroundAtEyeHeightShowsTheHorizon) {
    vn::Reference<akGR::BackgroundShader> shader(
        new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp()));
    glEnable(GL_DEPTH_TEST);
    shader->bind(deviceContext);
    akGR::bindMeshArrays(*quad, shader->getAttributes(deviceContext));
    shader->setUniforms(camera, deviceContext);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    // Starts at the value the check rejects, so a query that writes nothing fails the test.
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_FALSE(mask);
    akGR::drawUnitQuad();
    EXPECT_EQ(shader->rampTexture.shim()->lockCount, 1);
    shader->restoreState();
    akGR::unbindAttributeArrays(shader->getAttributes(deviceContext));
    shader->unbind();
    EXPECT_EQ(shader->rampTexture.shim()->lockCount, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    // glClear leaves depth untouched while this mask is off, so a mask not restored would spoil
    // later clears.
    EXPECT_TRUE(mask);
    for (int x : {2, 32, 61}) expectNear(pixelAt(x, 32), {77, 138, 191, 255}, 2);

    vn::Reference<akGR::Shader> clone(shader->clone());
    // The clone shares the ramp's cache entry but carries no ramp image of its own.
    EXPECT_EQ(static_cast<akGR::BackgroundShader&>(*clone).rampTexture.shim(), shader->rampTexture.shim());
    EXPECT_FALSE(static_cast<akGR::BackgroundShader&>(*clone).rampImage);
}

}  // namespace
}  // namespace scene_shaders_test
