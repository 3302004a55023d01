/*
 * Draws a quad with each slice shader and compares pixels read back from the target with colours
 * worked out by hand. The solid, textured and cardboard shaders are tested whole, by way of their
 * image, matrix and light settings. The GLSL helpers behind the cardboard look are tested alone
 * through ProbeShader, which packs their numeric results into colour channels that the test
 * decodes again. Some tests also check that shaders share a texture entry for the same image and
 * that clones carry over the settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Graphics/Scene/akGRSliceShaders.h"
#include "GraphicsScene/ShaderPixels.h"
#include "Render/Engine/vnRenTexture.h"

namespace slice_shaders_test {
namespace {

using scenetest::expectPixel;
using scenetest::Pixel;
using vnLinear::Vector;

// Runs the cardboard functions on one set of uniforms and writes the
// results as a colour over the whole target.
class ProbeShader : public akGR::Shader {
public:
    // The main function must write gl_FragColor and may call any of the cardboard functions. The
    // setter runs when uniforms are applied, so whatever its lambda captures by reference has to
    // outlive the draw.
    ProbeShader(const char* probeName, const char* probeMain, std::function<void(vnGL::ShaderProgram&)> set)
        : name(probeName), body(probeMain), setter(std::move(set)) {}

    std::string name;
    std::string body;
    std::function<void(vnGL::ShaderProgram&)> setter;

protected:
    vn::Reference<akGR::ProgramData> buildProgram(vnRen::DeviceContext& dc) override {
        static const char* const vertex =
            "attribute vec4 vertices;\n"
            "void main() { gl_Position = vertices; }\n";
        // The precision line comes first because GLSL ES has no default float precision in
        // fragment shaders, and the functions that follow use floats. The text is kept in a
        // member, so the pointer passed on below stays valid as long as the shader lives.
        source = std::string("precision highp float;\n").append(akGR::kCardboardFunctions).append(body);
        // The probe's name becomes part of the fragment program's name, so the different bodies,
        // such as quadratic, flute and hit, are registered under different names.
        return vn::Reference<akGR::ProgramData>(new akGR::ProgramData(
            akGR::registerProgram(dc, "vp_probe", vertex, ("fp_probe_" + name).c_str(), source.c_str())));
    }
    void addAttributes(vnGL::ShaderProgram& program, vn::list<vnRen::MeshAttribute>& attributes) override {
        attributes.push_back(vnRen::MeshAttribute("vertices", program.getAttribLocation("vertices"), -1));
    }
    // The camera is ignored: the vertex program passes positions straight through, so the mesh's
    // coordinates are already clip coordinates.
    void applyUniforms(vnGL::ShaderProgram& program, const vnGeom::Camera&, vnRen::DeviceContext&) override {
        setter(program);
    }
    void resetState() override {}
    // Null, as no test clones a probe.
    akGR::Shader* create() const override { return nullptr; }

private:
    std::string source;
};

class SliceShadersTest : public scenetest::ShaderPixelsTest {
protected:
    // Red, green / blue, white, bottom row first.
    static akRES::ImageKey checkerboard() {
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        image->resize(2, 2);
        auto* texels = static_cast<vnImage::Byte4*>(image->rawData());
        texels[0] = {255, 0, 0, 255}, texels[1] = {0, 255, 0, 255};
        texels[2] = {0, 0, 255, 255}, texels[3] = {255, 255, 255, 255};
        return akRES::ImageKey(
            vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
    }

    // Changes the resource behind the key, not the key, so every shader that shares this texture
    // entry is affected. Exact colour checks need it: with blending between texels a pixel near a
    // border would show a mixture.
    static void nearest(const akGR::TextureKey& key) {
        vn::Reference<akGR::TextureResource> resource = key.access();
        resource->texture->minFilter = resource->texture->magFilter = 1;
    }

    // Maps x to scale * x + dx and y to scale * y + dy, leaving z unscaled. With 0.5 and 0.5 a
    // corner at -1 lands on 0 and one at 1 lands on 1.
    static vnLinear::Matrix4f slice(float scale, float dx, float dy) {
        vnLinear::Matrix4f m(scale);
        m.m[10] = 1;
        m.m[12] = dx, m.m[13] = dy;
        return m;
    }
};

// Converts 0..1 to a byte, rounding halves up: 0.5 gives 127.5 and so 128, the value expected
// below wherever a probe encodes zero as 0.5.
int channel(double v) { return int(std::lround(255 * v)); }

// The quad's corners map to 0..1 in the slice: pixel (48, 16) lies at
// (0.75, 0.25), which the surface reads as (0.25, 0.75).
TEST_F(SliceShadersTest, SolidTextureAndTexturedSurfaceShowTheImageTransposed) {
    const akRES::ImageKey image = checkerboard();
    vn::Reference<akGR::SolidTextureShader> solid(new akGR::SolidTextureShader);
    vn::Reference<akGR::TexturedSurfaceShader> surface(new akGR::TexturedSurfaceShader);
    solid->setImage(image);
    surface->setImage(image);
    // Both shaders must have found the same texture entry; this is why setting the filters through
    // solid alone is enough for the surface too.
    ASSERT_EQ(solid->texture.shim(), surface->texture.shim());
    nearest(solid->texture);
    solid->objectToSlice = surface->objectToSlice = slice(0.5f, 0.5f, 0.5f);
    // First light head-on, second along x: the face takes the first light's colour.
    surface->setLightDirections(Vector(0, 0, 1), Vector(0, 1, 0));
    surface->lightBlend = 1;
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    // The tint the first light gives the face, (255, 251, 232) in bytes. The white texel shows it
    // unchanged.
    const Pixel lit{255, channel(0.986), channel(0.909), 255};
    auto times = [](const Pixel& a, const Pixel& b) {
        // Integer division loses nothing here, since each texel channel is 0 or 255 and the
        // product is then 0 or exactly the other factor.
        return Pixel{a[0] * b[0] / 255, a[1] * b[1] / 255, a[2] * b[2] / 255, 255};
    };
    // Only green and blue tell the two shaders apart. Pixel (48, 16) is the right column of the
    // bottom row, green, for the solid texture; transposed it is the left column of the top row,
    // blue. Red and white lie on the diagonal and stay put.
    struct Case {
        int x, y;
        Pixel solid, surface;
    };
    const Case cases[] = {
        {16, 16, red, red}, {48, 16, green, blue}, {16, 48, blue, green}, {48, 48, white, white}};
    const vn::Reference<vnGeom::CompactMesh> mesh = quad(Vector(0, 0, 1));
    draw(*solid, *mesh);
    for (const Case& c : cases) expectPixel(at(c.x, c.y), c.solid, "solid");
    draw(*surface, *mesh);
    for (const Case& c : cases) expectPixel(at(c.x, c.y), times(c.surface, lit), "surface");
    // Drawing must not leave a lock on the shared texture.
    EXPECT_EQ(solid->texture.shim()->lockCount, 0);
}

// Slice coordinates (x + 1, y + 0.5): at pixel x 40 s is 1.25, which
// repeats to the left column; t beyond 0..1 stays at the edge row.
TEST_F(SliceShadersTest, SolidTextureRepeatsAlongTheSheetOnly) {
    const akRES::ImageKey image = checkerboard();
    vn::Reference<akGR::SolidTextureShader> solid(new akGR::SolidTextureShader);
    solid->setImage(image);
    nearest(solid->texture);
    solid->objectToSlice = slice(1, 1, 0.5f);
    draw(*solid, *quad(Vector(0, 0, 1)));
    // At pixel y 8 the quad has y = -0.75, so t = -0.25, and at y 56 it has t = 1.25. Repeating
    // would give 0.75 and 0.25 and thus swap the two colours; red below and blue above show that t
    // is clamped.
    expectPixel(at(40, 8), {255, 0, 0, 255}, "t below 0");
    expectPixel(at(40, 56), {0, 0, 255, 255}, "t above 1");
    vn::Reference<akGR::Shader> clone(solid->clone());
    const auto& copy = static_cast<akGR::SolidTextureShader&>(*clone);
    EXPECT_EQ(copy.texture.shim(), solid->texture.shim());
    // Either test will do: the element-wise one settles exact equality should isEqual turn down a
    // tolerance of 0.
    EXPECT_TRUE(copy.objectToSlice.isEqual(solid->objectToSlice, 0.0f) ||
                std::equal(copy.objectToSlice.m, copy.objectToSlice.m + 16, solid->objectToSlice.m));
}

TEST_F(SliceShadersTest, CardboardQuadraticCountsAndOrdersItsRoots) {
    struct Case {
        float a, b, c;
        int count;
        float x0, x1;
    };
    // A double root counts as two equal ones: 1, 2, 1 gives -1 twice. With a = 0 the equation is
    // linear, so 2x - 3 = 0 counts one root and writes 1.5 to both outputs. Two roots come in
    // ascending order, and a constant alone has none.
    const Case cases[] = {{1, -3, 2, 2, 1, 2},       {1, 2, 1, 2, -1, -1}, {0, 0, 1, 0, 0, 0},
                          {0, 2, -3, 1, 1.5f, 1.5f}, {2, 0, -2, 2, -1, 1}, {1, 0, 1, 0, 0, 0},
                          {1, 0, 0, 2, 0, 0}};
    for (const Case& k : cases) {
        // The count is stored as n / 4 and a root as (x + 4) / 8, so roots have to lie in -4..4 to
        // survive the colour range.
        ProbeShader probe(
            "quadratic",
            "uniform vec3 abc;\n"
            "void main() {\n"
            "    float x0;\n"
            "    float x1;\n"
            "    int n = solveQuadratic(abc.x, abc.y, abc.z, x0, x1);\n"
            "    gl_FragColor = vec4(float(n) / 4.0, (x0 + 4.0) / 8.0, (x1 + 4.0) / 8.0, 1.0);\n"
            "}\n",
            [&](vnGL::ShaderProgram& p) { p.setUniform3f("abc", k.a, k.b, k.c); });
        const Pixel got = draw(probe, *quad(Vector(0, 0, 1)));
        const std::string what =
            std::to_string(k.a) + ", " + std::to_string(k.b) + ", " + std::to_string(k.c);
        EXPECT_EQ(got[0], channel(k.count / 4.0)) << what;
        // Without roots there is nothing to expect of x0 and x1.
        if (k.count == 0) continue;
        // One byte step is 8 / 255, about 0.031, so the tolerance leaves room for rounding. A root
        // of 1 is stored as 159 and decodes to 0.988.
        EXPECT_NEAR(got[1] * 8.0 / 255 - 4, k.x0, 0.04) << what;
        EXPECT_NEAR(got[2] * 8.0 / 255 - 4, k.x1, 0.04) << what;
    }
}

TEST_F(SliceShadersTest, CardboardFlutesAndHitsFollowTheirBoundaries) {
    // The flute holding x, radius 1: centres at even x; a point between two
    // flutes goes to the right one.
    for (float x : {-1.0f, 1.0f, -0.5f, 2.5f}) {
        ProbeShader probe(
            "flute",
            "uniform float x;\n"
            "void main() { gl_FragColor = vec4(fluteOffset(x, 1.0) / 8.0 + 0.5, 0.0, 0.0, 1.0); }\n",
            [&](vnGL::ShaderProgram& p) { p.setUniform1f("x", x); });
        // For x = -1 this gives 2 * floor(0) = 0 and for x = 1 it gives 2, the flute on the right
        // in both cases. -0.5 belongs to 0 and 2.5 to 2.
        const float centre = 2 * std::floor((x + 1) / 2);
        EXPECT_EQ(draw(probe, *quad(Vector(0, 0, 1)))[0], channel(centre / 8 + 0.5)) << x;
    }
    // From (-2, 0, 0) along (1, 0, 0.25) the ray meets the unit cylinder at
    // t = 1, height 0.25, normal -x. Tangent and vertical rays miss.
    struct Case {
        const char* what;
        Vector q, d;
        float height;
        // Red is the hit flag, green the alpha, and the last two the normal's x and y, where 0 is
        // stored as 128 and -1 as 0.
        Pixel expected;
    };
    // Exceeding the height limit does not undo a hit: at height 0.25 against a limit of 0.2 only
    // alpha falls to 0. The tangent ray touches the cylinder in a double root and still has to
    // count as a miss. The last ray would meet it at t = -3 and -1, both behind its start.
    const Case cases[] = {
        {"hit at the limit", Vector(-2, 0, 0), Vector(1, 0, 0.25), 0.25f, {255, 255, 0, 128}},
        {"hit above the limit", Vector(-2, 0, 0), Vector(1, 0, 0.25), 0.2f, {255, 0, 0, 128}},
        {"tangent", Vector(-2, 1, 0), Vector(1, 0, 0), 1, {0, 255, 128, 128}},
        {"along the axis", Vector(0.5, 0, 2), Vector(0, 0, -1), 1, {0, 255, 128, 128}},
        {"behind", Vector(2, 0, 0), Vector(1, 0, 0), 1, {0, 255, 128, 128}},
    };
    for (const Case& c : cases) {
        ProbeShader probe(
            "hit",
            "uniform vec3 q;\n"
            "uniform vec3 d;\n"
            "uniform float height;\n"
            "void main() {\n"
            "    vec3 n;\n"
            "    float alpha;\n"
            "    bool hit = intersectCylinder(q, d, 1.0, height, n, alpha);\n"
            "    gl_FragColor = vec4(hit ? 1.0 : 0.0, alpha, n.x * 0.5 + 0.5, n.y * 0.5 + 0.5);\n"
            "}\n",
            [&](vnGL::ShaderProgram& p) {
                p.setUniform3f("q", c.q.x, c.q.y, c.q.z);
                p.setUniform3f("d", c.d.x, c.d.y, c.d.z);
                p.setUniform1f("height", c.height);
            });
        Pixel expected = c.expected;
        expected[2] = c.expected[0] ? 0 : 128;  // normal -x on a hit, none otherwise
        expectPixel(draw(probe, *quad(Vector(0, 0, 1))), expected, c.what);
    }
}

// The quad lies at z = 1 and the slice-to-cylinder matrix keeps only z, so
// every fragment sits at the same cylinder point p = the matrix's z row and
// the eye at 5 p + its translation (the camera is 5 above the origin).
TEST_F(SliceShadersTest, CardboardShadesTheHitFluteAndDropsMisses) {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> brown(new vnImage::TypedImage<vnImage::Byte4>);
    brown->resize(1, 1);
    *static_cast<vnImage::Byte4*>(brown->rawData()) = {200, 100, 50, 255};
    const akRES::ImageKey image(
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(brown.get())));
    vn::Reference<akGR::CardboardShader> shader(new akGR::CardboardShader);
    shader->setImage(image);
    float corners[] = {-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1};
    const vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4, corners));
    // sqrt(0.5) is the cosine of 45 degrees, the angle between the ray's direction (-1, -1) and
    // the vertical normal at the flute top. The factor of about 0.807 turns 200, 100, 50 into 161,
    // 81, 40.
    const double lit = 0.1 + std::sqrt(0.5);
    // The cases copy just the three colour values and bring their own alpha.
    const Pixel shaded{channel(200 / 255.0 * lit), channel(100 / 255.0 * lit), channel(50 / 255.0 * lit), -1};
    struct Case {
        const char* what;
        vnLinear::Point p, eye;
        // The height limit. A hit at 0.5 is kept with size 0.5, but with 0.25 it loses its alpha
        // while its colour is still written. A ray that meets no flute yields zero in all four
        // channels.
        float size;
        Pixel expected;
    };
    // From (1, 2) the ray to the flute top (0, 1) meets it there; the normal
    // turned to the ray's side faces the light.
    const Case cases[] = {
        {"hit below the top", {0, 1, 0}, {1, 2, 0}, 1, {shaded[0], shaded[1], shaded[2], 255}},
        {"hit exactly at the top", {0, 1, 0.5}, {1, 2, 0.5}, 0.5f, {shaded[0], shaded[1], shaded[2], 255}},
        {"hit above the top", {0, 1, 0.5}, {1, 2, 0.5}, 0.25f, {shaded[0], shaded[1], shaded[2], 0}},
        {"straight under the eye", {0, 0, 0}, {0, 0, 5}, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        vnLinear::AffineMatrixf& m = shader->sliceToCylinder;
        m = vnLinear::AffineMatrixf(0.0f);
        // The translation follows from eye = 5 p + t. For p = (0, 1, 0) and eye = (1, 2, 0) it is
        // (1, -3, 0). The rows for x and y stay zero, so the result does not depend on which pixel
        // is read.
        m.m[2][0] = float(c.p.x), m.m[2][1] = float(c.p.y), m.m[2][2] = float(c.p.z);
        m.m[3][0] = float(c.eye.x - 5 * c.p.x), m.m[3][1] = float(c.eye.y - 5 * c.p.y);
        m.m[3][2] = float(c.eye.z - 5 * c.p.z);
        shader->size = c.size;
        expectPixel(draw(*shader, *mesh), c.expected, c.what);
    }

    // Mipmapped, so not the solid texture's entry for the same image.
    akGR::SolidTextureShader solid;
    solid.setImage(image);
    EXPECT_NE(shader->texture.shim(), solid.texture.shim());
    EXPECT_TRUE(shader->texture->mipmaps);
    EXPECT_FALSE(solid.texture->mipmaps);
    vn::Reference<akGR::Shader> clone(shader->clone());
    const auto& copy = static_cast<akGR::CardboardShader&>(*clone);
    // A clone shares the texture entry and takes over the size, radius and matrix set on the
    // source.
    EXPECT_EQ(copy.texture.shim(), shader->texture.shim());
    EXPECT_EQ(copy.size, shader->size);
    EXPECT_EQ(copy.radius, shader->radius);
    EXPECT_TRUE(copy.sliceToCylinder.isEqual(shader->sliceToCylinder, 1e-9f));
}

}  // namespace
}  // namespace slice_shaders_test
