/*
 * Checks the materials' derived state and their signals. On a Blinn, setColor and setColorUV feed
 * the shaded, diffuse and accent colours, and setting a colour map also makes a bump map key. A
 * PlanarProjection builds its matrices from size, angle, offset and placement. Setters fire the
 * changed signal, which a Listener counts, so a listener has to be connected before the call it is
 * meant to hear. Tests that make image keys open a TempCache first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Base/vnBitField.h"
#include "GraphicsTestSupport.h"

using akMAT::Blinn;
using akMAT::Color;
using graphics_test::Listener;

namespace {

// Colour channels may be off by rounding, but alpha must be exactly 1.
void expectColor(const Color& c, float r, float g, float b, const char* what) {
    EXPECT_NEAR(c.r, r, 1e-6) << what;
    EXPECT_NEAR(c.g, g, 1e-6) << what;
    EXPECT_NEAR(c.b, b, 1e-6) << what;
    EXPECT_EQ(c.a, 1.0f) << what;
}

TEST(Blinn, NewMaterialDefaults) {
    Blinn blinn(false);
    EXPECT_FALSE(blinn.transparent);
    expectColor(blinn.color, 0.5f, 0.5f, 0.5f, "color");
    expectColor(blinn.getDiffuseColor(), 0.5f, 0.5f, 0.5f, "diffuse");
    EXPECT_EQ(blinn.colorUV[0], 0.2);
    EXPECT_EQ(blinn.textureUV[1], 0.0);
    EXPECT_TRUE(blinn.useColorMap);
    // Allowing the colour map is not enough to show one: a new material has no map and a mix
    // weight of 0.
    EXPECT_FALSE(blinn.showsColorMap());
    EXPECT_NEAR(blinn.gloss, 0.2, 1e-12);
    EXPECT_NEAR(blinn.specularity, 0.2, 1e-12);
    EXPECT_NEAR(blinn.rolloff, 0.56, 1e-12);
    EXPECT_NEAR(blinn.eccentricity, 0.65, 1e-12);
    EXPECT_NEAR(blinn.reflectivity, 0.136, 1e-12);
}

TEST(Blinn, DerivedColoursFollowTheShadingPair) {
    struct Case {
        Color base;
        double u, v;
        // With u at 0.5 the diffuse colour is the base and the accent is the shade; with u at 1 it
        // is the other way round. So red with the pair (1, 0) gives a diffuse red of 0.75 and an
        // accent of full red.
        Color shaded, diffuse, accent;
    } cases[] = {
        // The middle of the pair whitens the shade; the diffuse colour keeps the base.
        {{1, 0, 0, 1}, 0.5, 1, {1, 1, 1, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}},
        // Far end: the shade is darker and the two derived colours swap.
        {{1, 0, 0, 1}, 1, 0, {0.75f, 0, 0, 1}, {0.75f, 0, 0, 1}, {1, 0, 0, 1}},
        // Grey stays grey.
        {{0.4f, 0.4f, 0.4f, 1}, 0.5, 1, {1, 1, 1, 1}, {0.4f, 0.4f, 0.4f, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A new material for each row, so no colour or pair is left over from the row before.
        Blinn blinn(false);
        blinn.setColor(c.base);
        blinn.setColorUV(c.u, c.v);
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        expectColor(blinn.shadedColor, c.shaded.r, c.shaded.g, c.shaded.b, "shaded");
        expectColor(blinn.diffuseColor, c.diffuse.r, c.diffuse.g, c.diffuse.b, "diffuse");
        expectColor(blinn.accentColor, c.accent.r, c.accent.g, c.accent.b, "accent");
    }
    // Grey keeps zero saturation whatever the pair, and whatever colour the
    // base library converted last (it hands grey the previous hue).
    for (double u : {0.0, 0.3, 0.5, 0.8, 1.0})
        for (double v : {0.0, 0.6, 1.0}) {
            const float red[3] = {1, 0, 0};
            float hsv[3];
            // The result is not used. The call only leaves red as the last hue converted, which
            // would tint the grey if it leaked into the derived colours.
            vnUtil::RGBtoHSV(red, hsv);
            Blinn blinn(false);
            blinn.setColor({0.4f, 0.4f, 0.4f, 1});
            blinn.setColorUV(u, v);
            for (const Color* d : {&blinn.shadedColor, &blinn.diffuseColor, &blinn.accentColor}) {
                // Two comparisons are enough to show that all three channels agree, which is what
                // zero saturation means.
                EXPECT_FLOAT_EQ(d->r, d->g) << u << " " << v;
                EXPECT_FLOAT_EQ(d->g, d->b) << u << " " << v;
            }
        }
}

// Values from a damaged file: no hue to take a colour sector from. The
// sanitizer build traps the float-to-int conversion this once hit.
TEST(Blinn, NonFiniteColoursOrPairsGiveNoHueNotATrap) {
    // The rows put NaN and infinity first into the pair, then into the base colour. The main
    // demand is that both setters return; no derived colour is promised.
    const double nan = std::nan(""), inf = INFINITY;
    const struct Case {
        Color base;
        double u, v;
    } cases[] = {
        {{1, 0, 0, 1}, nan, 0.3},
        {{1, 0, 0, 1}, inf, -inf},
        {{float(nan), 0, 0, 1}, 0.5, 1},
        {{float(inf), 0.2f, 0, 1}, 1, 0},
    };
    for (const Case& c : cases) {
        Blinn blinn(false);
        blinn.setColor(c.base);
        blinn.setColorUV(c.u, c.v);
        SCOPED_TRACE(testing::Message() << c.base.r << " " << c.u << " " << c.v);
        // NaN would not compare equal to itself, so only the rows with a finite u are checked.
        // There the pair must be stored as given, even though the base colour is not finite.
        if (std::isfinite(c.u)) {
            EXPECT_EQ(blinn.colorUV[0], c.u);
        }
    }
}

TEST(Blinn, EverySetterNotifiesEachListenerOnce) {
    graphics_test::TempCache cache;
    akRES::ImageKey key =
        graphics_test::uniqueKey(graphics_test::byte4Image(2, 2, [](int, int) { return vnImage::Byte4{}; }));
    key.lockResource();
    const vnOS::Uuid id(1, 2, 3, 4);
    struct Case {
        const char* name;
        // Wrapped in std::function because some of the calls capture the key and the id.
        std::function<void(Blinn&)> call;
        int expected;
    } cases[] = {
        {"setColor",
         [](Blinn& b) {
             b.setColor({1, 0, 0, 1});
         },
         1},
        {"setColorUV", [](Blinn& b) { b.setColorUV(0.1, 0.3); }, 1},
        {"setTextureUV", [](Blinn& b) { b.setTextureUV(0.5, 0.5); }, 1},
        {"setColorMap", [&](Blinn& b) { b.setColorMap(key, id); }, 1},
        {"clearColorMap", [](Blinn& b) { b.clearColorMap(); }, 1},
        {"setTexture", [&](Blinn& b) { b.setTexture(key, id); }, 1},  // as clearTexture does
        {"clearTexture", [](Blinn& b) { b.clearTexture(); }, 1},
    };
    for (const Case& c : cases) {
        // Starting afresh means that clearColorMap and clearTexture run with nothing to clear, and
        // they must notify all the same.
        Blinn blinn(false);
        // Two listeners show that each hears the change once, not just the first one connected.
        // setColorMap also sets the bump map key, yet it may notify only once.
        Listener first(blinn), second(blinn);
        c.call(blinn);
        EXPECT_EQ(first.count, c.expected) << c.name;
        EXPECT_EQ(second.count, c.expected) << c.name;
    }
}

TEST(Blinn, ColorMapBringsABumpMapAndClearingDropsBoth) {
    graphics_test::TempCache cache;
    akRES::ImageKey key = graphics_test::uniqueKey(graphics_test::byte4Image(2, 2, [](int, int) {
        return vnImage::Byte4{10, 20, 30, 255};
    }));
    key.lockResource();
    Blinn blinn(false);
    blinn.setColorMap(key, vnOS::Uuid(1, 2, 3, 4));
    EXPECT_EQ(blinn.colorMapKey.shim(), key.shim());
    ASSERT_TRUE(blinn.bumpMapKey);
    // The bump map is a resource of its own, derived from the colour map, not another name for it.
    EXPECT_NE(blinn.bumpMapKey.shim(), key.shim());
    EXPECT_FALSE(blinn.showsColorMap()) << "the mix weight is still 0";
    // The second value is the weight with which the map is mixed in; the first has no say in
    // whether it shows.
    blinn.setTextureUV(0, 0.5);
    EXPECT_TRUE(blinn.showsColorMap());
    blinn.setTextureUV(0.5, 0);
    EXPECT_FALSE(blinn.showsColorMap()) << "the second value is the mix";
    blinn.clearColorMap();
    EXPECT_FALSE(blinn.colorMapKey);
    EXPECT_FALSE(blinn.bumpMapKey);
    // Clearing drops the keys but leaves the id in place.
    EXPECT_EQ(blinn.colorMapId, vnOS::Uuid(1, 2, 3, 4));
}

TEST(BumpMap, SlopesOfTheGreyWrapAtTheEdges) {
    graphics_test::TempCache cache;
    // Constant colour: flat everywhere.
    akRES::ImageKey flat = graphics_test::uniqueKey(graphics_test::byte4Image(3, 2, [](int, int) {
        return vnImage::Byte4{40, 80, 120, 255};
    }));
    flat.lockResource();
    auto bump = akMAT::makeBumpMapKey(flat).access();
    ASSERT_TRUE(bump);
    vn::Reference<vnImage::Image> image = bump->getImage();
    // Two floats per pixel: the horizontal slope, then the vertical one, stored around 0.5 so that
    // 0.5 means flat.
    ASSERT_EQ(image->getTypeCode(), vnImage::kPixelFloat2);
    EXPECT_EQ(image->getWidth(), 3);
    EXPECT_EQ(image->getHeight(), 2);
    // cloneType gives the measure of the same image type without pixels; the pixels add 3 * 2 * 8
    // = 48 bytes.
    EXPECT_EQ(image->numBytesUsed(), image->cloneType()->numBytesUsed() + 3 * 2 * 8);
    vn::Reference<vnImage::Image> copy = image->clone();  // the copy holds both slopes
    const auto* v = static_cast<const float*>(copy->rawData());
    // Six pixels with two slopes each.
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(v[i], 0.5f) << i;

    // Grey rising by 0.1 per column (all three channels 25.5 apart).
    const unsigned char steps[] = {0, 51, 102, 153};
    akRES::ImageKey ramp = graphics_test::uniqueKey(graphics_test::byte4Image(4, 1, [&](int x, int) {
        // Halving as integers gives 0, 25, 51 and 76, so the steps are not quite even. That is why
        // the round value 0.4 below needs a wide tolerance where other columns would miss it
        // slightly.
        unsigned char s = static_cast<unsigned char>(steps[x] / 2);
        return vnImage::Byte4{s, s, s, 255};
    }));
    ramp.lockResource();
    auto rampBump = akMAT::makeBumpMapKey(ramp).access();
    ASSERT_TRUE(rampBump);
    const auto* r = static_cast<const float*>(rampBump->getImage()->rawData());
    // The mean of the three channels as a fraction: three equal bytes over 3 * 255 = 765.
    auto grey = [&](int x) { return float(3 * (steps[x] / 2)) / 765.0f; };
    // Index 2 * x is the horizontal slope of column x: 0.5 minus half the difference between right
    // and left neighbour. For column 1 that is 0.5 - 0.5 * (0.2 - 0) = 0.4.
    EXPECT_NEAR(r[2], 0.5f - 0.5f * (grey(2) - grey(0)), 1e-6);
    EXPECT_NEAR(r[2], 0.4f, 2e-3);
    EXPECT_NEAR(r[0], 0.5f - 0.5f * (grey(1) - grey(3)), 1e-6) << "column -1 is the last";
    // The right neighbour wraps to grey 0 and the left one is 0.2, which gives 0.6: the slope
    // falls where the ramp starts over.
    EXPECT_NEAR(r[6], 0.5f - 0.5f * (grey(0) - grey(2)), 1e-6) << "column 4 is the first";
    EXPECT_FLOAT_EQ(r[1], 0.5f) << "one row: the vertical neighbours are the pixel itself";
}

TEST(Layered, ComparesByLayerCountThenLayerAddresses) {
    vn::Reference<akMAT::Material> a(new Blinn(false)), b(new Blinn(false));
    akMAT::Layered one, two, three;
    Listener heard(one);
    for (akMAT::Layered* l : {&one, &two}) {
        l->addLayer(a);
        l->addLayer(b);
    }
    three.addLayer(a);
    // One signal for each added layer.
    EXPECT_EQ(heard.count, 2);
    // Different objects, but the same layers in the same order, so they compare equal.
    EXPECT_EQ(one.compare(two), 0);
    // Fewer layers come first, before any address is looked at.
    EXPECT_EQ(three.compare(one), -1);
    EXPECT_EQ(one.compare(three), 1);
    two.clearLayers();
    EXPECT_EQ(two.getLayers().size(), 0);
    two.addLayer(b);
    two.addLayer(a);
    // The counts are equal again, so the first differing layer decides: a in one against b in two.
    EXPECT_EQ(one.compare(two), a.get() < b.get() ? -1 : 1);
    // Two distinct Blinn materials never compare equal; kinds order first.
    EXPECT_NE(a->compare(*b), 0);
    EXPECT_FALSE(akMAT::Material::less(*a, *a));
    EXPECT_NE(akMAT::Material::less(one, *a), akMAT::Material::less(*a, one));
    // Both sides compare a Layered with a Blinn. The answer must be the same whichever objects are
    // taken, since the kinds settle it.
    EXPECT_EQ(akMAT::Material::less(one, *a), akMAT::Material::less(three, *b));
}

TEST(Material, DestroyedSignalFiresOnce) {
    int fired = 0;
    // Declared outside the inner block, so it outlives the material and can still be called while
    // that is being destroyed.
    struct Watch {
        int* fired;
        void on(const akMAT::Material*) { ++*fired; }
        vnRTB::Client client;
    } watch{&fired, {}};
    {
        // The only reference; leaving the block releases it and destroys the material.
        vn::Reference<akMAT::Material> m(new akMAT::Layered);
        vnRTB::connectMember(m->destroyed,
                             new vnRTB::FunctionArgMember<const akMAT::Material*, Watch>(&watch, &Watch::on),
                             watch.client);
    }
    EXPECT_EQ(fired, 1);
}

// Compares three columns of each row; the fourth is not looked at.
void expectMatrix(const vnLinear::AffineMatrix& a, const vnLinear::AffineMatrix& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], 1e-12) << i << "," << j;
}

TEST(PlanarProjection, DefaultsAndTheProjectionFormula) {
    akMAT::PlanarProjection p;
    // Starts as the identity, so only the move has to be filled in: minus half the unit size in x
    // and y, plus the offset in z.
    vnLinear::AffineMatrix expected;
    expected.m[3][0] = -0.5;
    expected.m[3][1] = -0.5;
    expected.m[3][2] = 0.5;
    expectMatrix(p.getProjection(), expected);
    // Without a placement the view matrix is the projection itself.
    expectMatrix(p.getViewMatrix(), expected);
    EXPECT_EQ(p.getOffset(), 0.5);
    EXPECT_EQ(p.getSize().z, 1.0);

    Listener heard(p);
    p.setSize({2, 4, 1});
    p.setAngle(M_PI / 2);
    // This is already the offset, yet the setter still notifies, which makes three signals.
    p.setOffset(0.5);
    EXPECT_EQ(heard.count, 3);
    // Scale by the size, move by minus half of it and the offset, then turn
    // a quarter about the third axis: (x, y, z) -> (2 - 4y, 2x - 1, z + 0.5).
    for (vnLinear::Point q :
         {vnLinear::Point{0, 0, 0}, vnLinear::Point{1, 0, 0}, vnLinear::Point{0.25, 0.75, 2}}) {
        // For (0.25, 0.75, 2), scaling gives (0.5, 3, 2), the move (-0.5, 1, 2.5), and the quarter
        // turn, which takes (x, y) to (-y, x), gives (-1, -0.5, 2.5).
        vnLinear::Point out;
        p.getProjection().transformPoint(out, q);
        EXPECT_NEAR(out.x, 2 - 4 * q.y, 1e-12);
        EXPECT_NEAR(out.y, 2 * q.x - 1, 1e-12);
        EXPECT_NEAR(out.z, q.z + 0.5, 1e-12);
    }
    // The placement applies after the projection.
    vnLinear::AffineMatrix placement;
    placement.m[3][0] = 10;
    p.setPlacement(placement);
    vnLinear::Point out;
    // The projection takes (1, 0, 0) to x = 2 and y = 1, and the placement then adds 10 to x. In
    // the opposite order the 10 would be scaled and turned too, and x would stay 2.
    p.getViewMatrix().transformPoint(out, vnLinear::Point{1, 0, 0});
    EXPECT_NEAR(out.x, 12, 1e-12);
    EXPECT_NEAR(out.y, 1, 1e-12);
}

TEST(PlanarProjection, ImageSizesTheProjector) {
    graphics_test::TempCache cache;
    akMAT::PlanarProjection p;
    Listener heard(p);
    p.setImage(akRES::ImageKey());  // no image: nothing to size by, and no crash
    EXPECT_EQ(p.getCamera().getViewport().width, 1.0);
    akRES::ImageKey key = graphics_test::uniqueKey(
        graphics_test::byte4Image(640, 480, [](int, int) { return vnImage::Byte4{}; }));
    key.lockResource();
    p.setImage(key);
    // Both calls notify, the one with the empty key as well.
    EXPECT_EQ(heard.count, 2);
    // The viewport takes the image's size in pixels, so it can be set only once the key leads to
    // an image; until then it stays at 1.
    EXPECT_EQ(p.getCamera().getViewport().width, 640.0);
    EXPECT_EQ(p.getCamera().getViewport().height, 480.0);
    EXPECT_TRUE(p.getCamera().getFrustum().isOrthographic());
    EXPECT_EQ(p.getCamera().getFrustum().getNear(), 0.0001);
}

}  // namespace
