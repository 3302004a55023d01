/*
 * Draws quads with the material shaders and compares pixels with the product of light, colour and
 * texel. A 2 x 2 image with four different colours shows by colour alone which texture
 * coordinates, and so which projection, a shader used. The Blinn test binds those texels to a
 * texture unit by hand, while Ceramic takes its maps as resource keys, so its tests also check
 * that locks are given back after a draw. Clones are checked for sharing the material or map of
 * their source.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Graphics/Scene/akGRMaterialShaders.h"
#include "GraphicsScene/ShaderPixels.h"
#include "Render/Engine/vnRenTexture.h"

namespace {

using scenetest::expectPixel;
using scenetest::Pixel;
using vnLinear::Vector;

class MaterialShadersTest : public scenetest::ShaderPixelsTest {
protected:
    void TearDown() override {
        // Zero means that no texture was made. The delete comes before the base is torn down
        // because it needs a current GL context.
        if (mTexture) glDeleteTextures(1, &mTexture);
        SceneTest::TearDown();
    }

    // Red, green / blue, white (bottom row first) on a texture unit, nearest
    // texel, repeating.
    void bindCheckerboard(int unit) {
        const unsigned char texels[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        // The field mTexture holds a single name, so a second call within one test would lose the
        // first texture and leave it undeleted.
        glGenTextures(1, &mTexture);
        glBindTexture(GL_TEXTURE_2D, mTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        // GL's default minifying filter wants mipmaps; with only level 0 loaded the texture would
        // be incomplete and sample as black. Wrapping stays at GL's default, which repeats.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Unit 0 is made active again so that later binds do not replace the texture on the unit
        // just filled.
        glActiveTexture(GL_TEXTURE0);
    }

    // Holds the same four texels as bindCheckerboard. Keep the two in step, since the tests expect
    // the same colour in the same corner from both.
    static akRES::ImageKey checkerboardImage() {
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        image->resize(2, 2);
        auto* texels = static_cast<vnImage::Byte4*>(image->rawData());
        texels[0] = {255, 0, 0, 255}, texels[1] = {0, 255, 0, 255};
        texels[2] = {0, 0, 255, 255}, texels[3] = {255, 255, 255, 255};
        return akRES::ImageKey(
            vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
    }

    GLuint mTexture = 0;
};

// Rounds to the nearest byte value but does not clamp, so v has to lie between 0 and 1.
int channel(double v) { return int(std::lround(255 * v)); }

// Pixel (56, 56) sees world (0.75, 0.75, 0): the white texel when projected
// along z (w.x, w.y), blue along x (w.z, w.y), green along y (w.x, w.z).
TEST_F(MaterialShadersTest, BlinnMixesItsLitColourWithTheProjectedColourMap) {
    const akRES::ImageKey image = checkerboardImage();
    vn::Reference<akMAT::Blinn> material(new akMAT::Blinn(false));
    material->setColor(akMAT::Color{0.8f, 0.6f, 0.4f, 1.0f});
    material->setColorMap(image, vnOS::Uuid());
    bindCheckerboard(2);
    // The expectation starts from the diffuse colour the material reports and not from the one
    // passed to setColor, so it holds even where the two differ.
    const akMAT::Color lit = material->getDiffuseColor();
    const double light[3] = {1.0, 0.986432, 0.909548};
    const double colour[3] = {lit.r, lit.g, lit.b};
    // The factor faceOn is the z of the unit normal, the cosine to a viewer on the z axis; it dims
    // the three colour channels alike, while alpha stays at 255.
    auto expected = [&](const double texel[3], double faceOn) {
        Pixel p{0, 0, 0, 255};
        for (int i = 0; i < 3; ++i) p[i] = channel(faceOn * light[i] * colour[i] * texel[i]);
        return p;
    };
    const double white[3] = {1, 1, 1}, red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
    // The root of 2.25 is 1.5, so tie is 1/3.
    const double tie = 0.5 / std::sqrt(2.25);  // the z of normalize(1, 1, 0.5)
    struct Case {
        const char* what;
        double mix;
        Vector normal;
        Pixel expected;
    };
    // When x and y tie, neither wins and the map is projected along z, giving white although z is
    // the smallest part. With y the largest the green texel shows, dimmed to 0.5 / 1.158 = 0.43.
    const Case cases[] = {
        {"mix 0", 0, Vector(0, 0, 1), expected(white, 1)},
        {"mix 1", 1, Vector(0, 0, 1), expected(white, 1)},
        {"mix 1, x and y tied above z", 1, Vector(1, 1, 0.5), expected(white, tie)},
        {"mix 1, y dominant", 1, Vector(0.3, 1, 0.5), expected(green, 0.5 / std::sqrt(1.34))},
    };
    vn::Reference<akGR::BlinnShader> shader(new akGR::BlinnShader(material));
    for (const Case& c : cases) {
        // The material changes under a shader that already exists, so the new mix has to reach the
        // next draw without a new shader.
        material->setTextureUV(0, c.mix);
        expectPixel(draw(*shader, *quad(c.normal), 56, 56), c.expected, c.what);
    }
    // Mix 0 ignores the map wherever it is not white.
    material->setTextureUV(0, 0);
    // Pixel (56, 40) sees world (0.75, 0.25), the green texel, and pixel (40, 40) sees (0.25,
    // 0.25), the red one.
    expectPixel(draw(*shader, *quad(Vector(0, 0, 1)), 56, 40), expected(white, 1), "mix 0 over green");
    material->setTextureUV(0, 1);
    expectPixel(draw(*shader, *quad(Vector(0, 0, 1)), 40, 40), expected(red, 1), "mix 1 over red");

    vn::Reference<akGR::Shader> clone(shader->clone());
    // The clone refers to the same material object, so a later change to the material shows in
    // both.
    EXPECT_EQ(static_cast<akGR::BlinnShader&>(*clone).material.get(), material.get());
}

TEST_F(MaterialShadersTest, CeramicLightsByTheHeadOnTermAndItsIrradiance) {
    struct Case {
        const char* what;
        Vector normal;
        float irradianceRed;
        Pixel expected;
    };
    // With the matrix 0.25 in its last diagonal place E(v) is 0.25 for every v.
    const Case cases[] = {
        {"facing the eye", Vector(0, 0, 1), 0, {204, 153, 102, 255}},
        {"sideways", Vector(1, 0, 0), 0, {0, 0, 0, 255}},
        {"sideways with red irradiance", Vector(1, 0, 0), 0.25f, {51, 0, 0, 255}},
        {"facing with red irradiance", Vector(0, 0, 1), 0.25f, {255, 153, 102, 255}},
    };
    vn::Reference<akGR::CeramicShader> shader(new akGR::CeramicShader);
    const float colour[4] = {0.8f, 0.6f, 0.4f, 0.5f};
    std::copy(colour, colour + 4, shader->color);
    // Neither this opacity of 0 nor the colour's alpha of 0.5 may reach the pixel: all cases
    // expect alpha 255.
    shader->opacity = 0;
    for (const Case& c : cases) {
        // The irradiance multiplies the colour, 0.25 x 0.8 x 255 = 51, and is added to the head-on
        // term, so the facing quad reaches 204 + 51 = 255 in red.
        shader->irradiance[0].m[3][3] = c.irradianceRed;
        expectPixel(draw(*shader, *quad(c.normal)), c.expected, c.what);
    }
    // The last case leaves 0.25 in the matrix, which is what the clone must hold.
    EXPECT_EQ(static_cast<akGR::CeramicShader&>(*vn::Reference<akGR::Shader>(shader->clone()))
                  .irradiance[0]
                  .m[3][3],
              0.25f);
}

// Prepared with a colour map the program reads it on unit 1 through the
// mesh's texture coordinates, and releases it afterwards.
TEST_F(MaterialShadersTest, CeramicWithAColourMapReadsItThroughTheTextureCoordinates) {
    const akRES::ImageKey image = checkerboardImage();
    vn::Reference<akGR::CeramicShader> shader(new akGR::CeramicShader);
    shader->colorMap = akGR::Sampler2DKey(akGR::TextureKey::create(image, false));
    // The resource is fetched through the shader's own key so that its filter can be changed
    // before the draw.
    vn::Reference<akGR::TextureResource> resource =
        akGR::TextureKey(shader->colorMap.safeCast<akGR::TextureKey>()).access();
    resource->texture->minFilter = resource->texture->magFilter = 1;  // nearest
    const vn::Reference<vnGeom::CompactMesh> mesh = quad(Vector(0, 0, 1));
    expectPixel(draw(*shader, *mesh, 16, 16), {255, 0, 0, 255}, "lower left");
    expectPixel(at(48, 16), {0, 255, 0, 255}, "lower right");
    expectPixel(at(48, 48), {255, 255, 255, 255}, "upper right");
    EXPECT_EQ(shader->colorMap.shim()->lockCount, 0);
    EXPECT_EQ(resource->texture->textureUnit, 0);
    EXPECT_EQ(shader->getAttributes(deviceContext).size(), 3);
}

// A cube map of no faces: sampling it gives black.
class EmptyCubeMapKeyData : public akGR::CubeMapKeyData {
public:
    // All keys of this type compare equal, so the constant hash below is needed too: equal keys
    // must have equal hashes.
    int compareSameType(const vnKRCache::KeyData&) const override { return 0; }
    std::uint32_t computeHash() const override { return 1; }
    vn::Reference<vnKRCache::Resource> create() override {
        return vn::Reference<vnKRCache::Resource>(new akGR::CubeMapResource(0));
    }
};

TEST_F(MaterialShadersTest, CeramicLocksItsReflectionMapOnlyWhileDrawing) {
    vn::Reference<akGR::CeramicShader> shader(new akGR::CeramicShader);
    const float colour[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    std::copy(colour, colour + 4, shader->color);
    shader->reflectionMap = vnKRCache::Key<EmptyCubeMapKeyData>::create();
    // The steps of a draw are run by hand here to look at the state between setUniforms, which
    // takes the lock, and restoreState, which gives it back. The bind comes first because GL sets
    // uniforms on the program in use.
    shader->bind(deviceContext);
    shader->setUniforms(camera, deviceContext);
    EXPECT_EQ(shader->reflectionMap.shim()->lockCount, 1);
    // GL reports the cube map of the active unit, so together with the next check this shows the
    // map bound on unit 0.
    EXPECT_NE(integer(GL_TEXTURE_BINDING_CUBE_MAP), 0);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    shader->restoreState();
    shader->unbind();
    EXPECT_EQ(shader->reflectionMap.shim()->lockCount, 0);
    // A black reflection adds nothing, so the colour equals that of a face turned to the eye
    // without irradiance.
    expectPixel(draw(*shader, *quad(Vector(0, 0, 1))), {204, 153, 102, 255}, "empty reflection");
    vn::Reference<akGR::Shader> clone(shader->clone());
    // Equal shims mean that the clone's key and the original's share one lock count.
    EXPECT_EQ(static_cast<akGR::CeramicShader&>(*clone).reflectionMap.shim(), shader->reflectionMap.shim());
}

}  // namespace
