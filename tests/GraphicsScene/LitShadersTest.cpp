/*
 * Draws a quad with the lit shaders and compares the pixel read back with a colour worked out from
 * the normal, the lights and the shader's colour. A test sets the fields of a shader, moves the
 * view with look where the default does not serve, and then draws. Where a pixel is not enough,
 * tests look at uniforms, log text, shared programs or the fields of clones. Shaders that light by
 * two axes need setLightDirections before the first draw, and one test covers what happens without
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Graphics/Scene/akGRLitShaders.h"
#include "GraphicsScene/ShaderPixels.h"
#include "Support/akDebug.h"
#include "support/LogCapture.h"

namespace {

using scenetest::expectPixel;
using scenetest::Pixel;
using vnLinear::Vector;

class LitShadersTest : public scenetest::ShaderPixelsTest {};

TEST_F(LitShadersTest, LambertLightsAFaceByItsTwoFixedLights) {
    struct Case {
        const char* what;
        float grey;
        Vector normal;
        bool clockwise;
        Pixel expected;
    };
    // Halving the colour halves the pixel: 251 becomes 125 and 254 becomes 127. The last case
    // turns both the normal and the winding, so the quad shows its back and the shader has to flip
    // the normal to reach the colour of the first case.
    const Case cases[] = {
        {"white, face on", 1.0f, Vector(0, 0, 1), false, {251, 254, 250, 255}},
        {"half grey, face on", 0.5f, Vector(0, 0, 1), false, {125, 127, 125, 255}},
        {"white, normal +x", 1.0f, Vector(1, 0, 0), false, {210, 207, 191, 255}},
        {"white, back face lit as its flipped front", 1.0f, Vector(0, 0, -1), true, {251, 254, 250, 255}},
    };
    for (const Case& c : cases) {
        vn::Reference<akGR::LambertShader> shader(new akGR::LambertShader);
        // Only red, green and blue are filled; the expected alpha of 255 relies on the value the
        // shader starts with.
        std::fill(shader->color, shader->color + 3, c.grey);
        expectPixel(draw(*shader, *quad(c.normal, c.clockwise)), c.expected, c.what);
    }
}

// A model-view translation must not reach the normals: with the inverse
// model-view read at w = 1 this quad's normal would tilt to (-3, 0, 11).
TEST_F(LitShadersTest, LambertShadesAnOffsetDistantQuadLikeACentredOne) {
    vn::Reference<akGR::LambertShader> shader(new akGR::LambertShader);
    std::fill(shader->color, shader->color + 3, 1.0f);
    vnLinear::AffineMatrix model;
    model.m[3][0] = 3;
    look(model, 3, 10);
    // These are the numbers of the white quad seen face on in the test above, so any tilt of the
    // normal shows as a difference.
    expectPixel(draw(*shader, *quad(Vector(0, 0, 1))), {251, 254, 250, 255}, "offset");
}

TEST_F(LitShadersTest, LambertSharesItsProgramOnlyBetweenClippedShaders) {
    akGR::LambertShader plain, other, clipped;
    // shareProgram takes over the program of another shader, so the source is prepared first. A
    // second plain shader refuses it, and so does a clipped one.
    plain.prepare(deviceContext);
    EXPECT_FALSE(other.shareProgram(plain));
    clipped.clipPlanes.push_back(vnLinear::Plane());
    EXPECT_FALSE(clipped.shareProgram(plain));
    akGR::LambertShader clipped2;
    clipped2.clipPlanes.push_back(vnLinear::Plane());
    clipped2.prepare(deviceContext);
    // The shader clipped is never prepared here. Once shareProgram returns true it holds the very
    // program data of clipped2, as the equal pointers show.
    EXPECT_TRUE(clipped.shareProgram(clipped2));
    EXPECT_EQ(clipped.getProgramData(), clipped2.getProgramData());
    // The clipping variant is registered under its own name and links.
    EXPECT_NE(clipped2.getProgramData()->program, plain.getProgramData()->program);
    EXPECT_TRUE(clipped2.getProgramData()->program->linked);
}

// Lit from the eye: the normal leans away from the view axis so that its
// cosine with the eye direction is d. The eye is far, so the direction to it
// is the view axis at every pixel.
TEST_F(LitShadersTest, ToonPicksTheBandOfTheCosineToTheEye) {
    struct Case {
        float d;
        float intensity;
    };
    // The values approach the band limits from both sides: 0.25 still gives 0.75 but 0.2 gives
    // 0.5, and 0.1 gives 0.5 but 0.05 gives 0.25. A negative cosine stays in the darkest band; if
    // its sign were dropped, -0.5 would come out at full intensity.
    const Case cases[] = {{0.5f, 1.0f}, {0.3f, 0.75f},  {0.25f, 0.75f}, {0.2f, 0.5f},
                          {0.1f, 0.5f}, {0.05f, 0.25f}, {-0.5f, 0.25f}};
    look(vnLinear::AffineMatrix(), 0, 1e6);
    vn::Reference<akGR::ToonShader> shader(new akGR::ToonShader);
    // Red keeps the shader's starting value, which must be 1 for the result to be grey.
    shader->color[1] = shader->color[2] = 1;
    for (const Case& c : cases) {
        // This is a unit vector whose z is d: 0.5 gives (0, 0.866, 0.5).
        const Vector n(0, std::sqrt(1.0f - c.d * c.d), c.d);
        // Intensity 0.75 gives 191, and 0.5 gives 128 because lround takes 127.5 away from zero.
        const int v = int(std::lround(255 * c.intensity));
        expectPixel(draw(*shader, *quad(n)), {v, v, v, 255}, std::to_string(c.d).c_str());
    }
}

// Slice axes z and y: Fab's first light turns 0.375 of the way from z to y,
// its second is z x y = -x.
TEST_F(LitShadersTest, AxisLightsLightBothSidesAlikeAndNotAtRightAngles) {
    // 0.375 of a right angle is 33.75 degrees with a cosine of 0.831, so lit is 212 and the first
    // light runs along (0, 0.556, 0.831).
    const double turn = 0.375 * M_PI / 2;
    const int lit = int(std::lround(255 * std::cos(turn)));
    struct Case {
        const char* what;
        Vector normal;
        Pixel expected;
    };
    // The light's tint scales green by 0.986 and blue by 0.909, which gives 212, 209, 193. The
    // last normal is (0, 0.831, -0.556): its products with the first light cancel, and it has no x
    // for the second light to act on, so the face is black.
    const Case cases[] = {
        {"facing z", Vector(0, 0, 1), {lit, int(lit * 0.986 + 0.5), int(lit * 0.909 + 0.5), 255}},
        {"mirrored", Vector(0, 0, -1), {lit, int(lit * 0.986 + 0.5), int(lit * 0.909 + 0.5), 255}},
        {"perpendicular to both", Vector(0, std::cos(turn), -std::sin(turn)), {0, 0, 0, 255}},
    };
    vn::Reference<akGR::FabShader> fab(new akGR::FabShader);
    vn::Reference<akGR::PlasticShader> plastic(new akGR::PlasticShader);
    // The lengths 2 and 3 check that only the directions of the axes count.
    fab->setLightDirections(Vector(0, 0, 2), Vector(0, 3, 0));
    plastic->setLightDirections(Vector(0, 0, 2), Vector(0, 3, 0));
    std::fill(fab->color, fab->color + 4, 1.0f);
    std::fill(plastic->color, plastic->color + 4, 1.0f);
    for (const Case& c : cases) {
        expectPixel(draw(*fab, *quad(c.normal)), c.expected, c.what);
        // Plastic is drawn with the lightBlend it starts with, which must put its first light
        // where Fab has it.
        expectPixel(draw(*plastic, *quad(c.normal)), c.expected, c.what);
    }
    // Turned with the object, the lights stay fixed to it.
    vnLinear::AffineMatrix model;
    model.rotate(0.7, vnLinear::UnitVector(1, 2, 3));
    look(model, 0, 5);
    // The expected colours are those from before the rotation; lights fixed to the eye would
    // change them.
    for (const Case& c : cases) expectPixel(draw(*fab, *quad(c.normal)), c.expected, c.what);
}

TEST_F(LitShadersTest, PlasticLightBlendMovesTheFirstLightBetweenTheAxes) {
    struct Case {
        double blend;
        Vector normal;
        Pixel expected;
    };
    // Blend 1 puts the first light on the first axis and -1 on the second. A face along the lit
    // axis gets the full light, 255 with 251 and 232 after the tint, and a face along the other
    // axis gets none. The second light lies along x, at right angles to both normals, and adds
    // nothing.
    const Case cases[] = {
        {1, Vector(0, 0, 1), {255, 251, 232, 255}},
        {-1, Vector(0, 1, 0), {255, 251, 232, 255}},
        {-1, Vector(0, 0, 1), {0, 0, 0, 255}},
    };
    vn::Reference<akGR::PlasticShader> shader(new akGR::PlasticShader);
    shader->setLightDirections(Vector(0, 0, 1), Vector(0, 1, 0));
    std::fill(shader->color, shader->color + 4, 1.0f);
    for (const Case& c : cases) {
        // The same shader is drawn each time, so the blend has to take effect at each draw and not
        // just when the program is prepared.
        shader->lightBlend = c.blend;
        expectPixel(draw(*shader, *quad(c.normal)), c.expected, std::to_string(c.blend).c_str());
    }
}

TEST_F(LitShadersTest, AxisLightsDrawnBeforeTheirAxesAreDarkAndSayWhy) {
    vn::Reference<akGR::FabShader> fab(new akGR::FabShader);
    vn::Reference<akGR::PlasticShader> plastic(new akGR::PlasticShader);
    std::fill(fab->color, fab->color + 4, 1.0f);
    // The debug channels point the console at standard output when first made.
    akSupport::debugChannels();
    LogCapture log;
    for (akGR::Shader* shader :
         {static_cast<akGR::Shader*>(fab.get()), static_cast<akGR::Shader*>(plastic.get())}) {
        expectPixel(draw(*shader, *quad(Vector(0, 0, 1))), {0, 0, 0, 255}, "no axes");
        // The second draw has the same missing axes but must stay silent: the two log lines
        // counted below are one for each shader.
        draw(*shader, *quad(Vector(0, 0, 1)));
        // Zero light directions make the product with any normal 0, which is why the quad is black
        // but still opaque.
        for (const char* name : {"ldir0", "ldir1"})
            EXPECT_EQ(uniform(*shader, name), (std::array<float, 4>{0, 0, 0, 0})) << name;
    }
    const std::string text = log.text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_NE(text.find("FabShader"), std::string::npos);
    EXPECT_NE(text.find("PlasticShader"), std::string::npos);
}

TEST_F(LitShadersTest, WhiteWashBrightensFacesTurnedToTheLightByATenth) {
    vn::Reference<akGR::WhiteWashShader> shader(new akGR::WhiteWashShader);
    const float colour[4] = {0.5f, 0.8f, 0.95f, 1.0f};
    std::copy(colour, colour + 4, shader->color);
    // Facing the light, 0.5 x 1.1 x 255 is 140 and 0.8 x 1.1 x 255 is 224, while 0.95 x 1.1 passes
    // 1 and is cut to 255. Edge on, the plain colour comes through as 128, 204, 242.
    expectPixel(draw(*shader, *quad(Vector(0, 0, 1))), {140, 224, 255, 255}, "facing");
    expectPixel(draw(*shader, *quad(Vector(1, 0, 0))), {128, 204, 242, 255}, "edge on");
}

TEST_F(LitShadersTest, OpacityHalvesTheAlphaOfAllButPlastic) {
    vn::Reference<akGR::LambertShader> lambert(new akGR::LambertShader);
    vn::Reference<akGR::FabShader> fab(new akGR::FabShader);
    vn::Reference<akGR::WhiteWashShader> whiteWash(new akGR::WhiteWashShader);
    vn::Reference<akGR::ToonShader> toon(new akGR::ToonShader);
    vn::Reference<akGR::PlasticShader> plastic(new akGR::PlasticShader);
    fab->setLightDirections(Vector(0, 0, 1), Vector(0, 1, 0));
    plastic->setLightDirections(Vector(0, 0, 1), Vector(0, 1, 0));
    struct Case {
        akGR::Shader* shader;
        const char* uniform;
        float* color;
        float alpha;
    };
    // The colour pointers lead into the shaders held by the references above, so writing through
    // them sets the fields. An alpha of 0.8 at opacity 0.5 becomes 0.4, but Plastic keeps its 0.8.
    const Case cases[] = {{lambert.get(), "diffuse", lambert->color, 0.4f},
                          {fab.get(), "diffuse", fab->color, 0.4f},
                          {whiteWash.get(), "color", whiteWash->color, 0.4f},
                          {toon.get(), "color", toon->color, 0.4f},
                          {plastic.get(), "color", plastic->color, 0.8f}};
    for (const Case& c : cases) {
        const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
        std::copy(colour, colour + 4, c.color);
        c.shader->opacity = 0.5f;
        EXPECT_EQ(uniform(*c.shader, c.uniform), (std::array<float, 4>{0.2f, 0.4f, 0.6f, c.alpha}))
            << c.uniform;
        // The entries of -1 leave the lit colour out of the check; only alpha counts here, 102 or,
        // for Plastic, 204.
        expectPixel(draw(*c.shader, *quad(Vector(0, 0, 1))), {-1, -1, -1, int(std::lround(255 * c.alpha))},
                    c.uniform);
    }
}

TEST_F(LitShadersTest, ClonesCarryColourAxesAndBlend) {
    akGR::LambertShader lambert;
    akGR::FabShader fab;
    akGR::PlasticShader plastic;
    akGR::WhiteWashShader whiteWash;
    akGR::ToonShader toon;
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (float* c : {lambert.color, fab.color, plastic.color, whiteWash.color, toon.color})
        std::copy(colour, colour + 4, c);
    fab.setLightDirections(Vector(0, 0, 2), Vector(0, 3, 0));
    plastic.setLightDirections(Vector(1, 0, 0), Vector(0, 0, 5));
    plastic.lightBlend = -0.5;
    auto same = [&](const float* c) { return std::equal(c, c + 4, colour); };
    // The static_casts below are unchecked, so their indices must follow the order of this array.
    vn::Reference<akGR::Shader> copies[5] = {
        vn::Reference<akGR::Shader>(lambert.clone()), vn::Reference<akGR::Shader>(fab.clone()),
        vn::Reference<akGR::Shader>(plastic.clone()), vn::Reference<akGR::Shader>(whiteWash.clone()),
        vn::Reference<akGR::Shader>(toon.clone())};
    EXPECT_TRUE(same(static_cast<akGR::LambertShader&>(*copies[0]).color));
    const auto& fabCopy = static_cast<akGR::FabShader&>(*copies[1]);
    EXPECT_TRUE(same(fabCopy.color));
    // The axes were given with lengths 2 and 3 but are kept as unit vectors, hence the comparison
    // with Z and Y. The copy has to carry the valid flags along with the directions.
    EXPECT_TRUE(fabCopy.lightAxis0.isEqual(vnLinear::UnitVector::Z, 1e-12) && fabCopy.lightAxis0.valid);
    EXPECT_TRUE(fabCopy.lightAxis1.isEqual(vnLinear::UnitVector::Y, 1e-12) && fabCopy.lightAxis1.valid);
    const auto& plasticCopy = static_cast<akGR::PlasticShader&>(*copies[2]);
    EXPECT_TRUE(same(plasticCopy.color));
    EXPECT_TRUE(plasticCopy.lightAxis0.isEqual(vnLinear::UnitVector::X, 1e-12));
    EXPECT_TRUE(plasticCopy.lightAxis1.isEqual(vnLinear::UnitVector::Z, 1e-12));
    EXPECT_EQ(plasticCopy.lightBlend, -0.5);
    EXPECT_TRUE(same(static_cast<akGR::WhiteWashShader&>(*copies[3]).color));
    EXPECT_TRUE(same(static_cast<akGR::ToonShader&>(*copies[4]).color));
}

}  // namespace
