/*
 * Checks the Blinn, layered and planar projection materials and the image attribute in memory,
 * with no file involved. Each test builds its own Materials fixture, takes attributes from it,
 * changes them inside a transaction and looks at two sides: the values the attribute reports and
 * the render material or cache entry behind it. Undo is tested by keeping currentState() before a
 * step and handing it to gotoState() afterwards. The comparison tests fix both the sign of
 * compare() and which value is looked at first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "MaterialTestSupport.h"

using akMAT::Color;
using material_test::Materials;
using material_test::TestBlinn;

namespace {

// They differ in the first word alone, and kFirst sorts before kSecond; the image cases below lean
// on that order.
const vnOS::Uuid kFirst(1, 0, 0, 0), kSecond(2, 0, 0, 0);

// The texture flag is on from the start, yet no colour map shows: without an image the flag alone
// is not enough.
TEST(BlinnMaterial, NewOneHasTheDefaultsAndShowsNoColorMap) {
    Materials f;
    TestBlinn* b = f.blinn();
    EXPECT_EQ(b->getColor().r, 0.5f);
    EXPECT_EQ(b->getColor().a, 1.0f);
    EXPECT_EQ(b->getColorUV()[0], 0.2);
    EXPECT_EQ(b->getColorUV()[1], 0.2);
    EXPECT_EQ(b->getTextureUV()[0], 0.0);
    EXPECT_EQ(b->getTextureUV()[1], 0.0);
    EXPECT_TRUE(b->getTextureFlag());
    EXPECT_EQ(b->getImage(), nullptr);
    EXPECT_EQ(b->getSecondImage(), nullptr);
    EXPECT_FALSE(b->blinn().showsColorMap());
    EXPECT_FALSE(b->blinn().transparent);
}

// Each case changes the second material only; the sign is this − other.
TEST(BlinnMaterial, ComparisonOrder) {
    Materials f;
    akDMD::Image* low = f.image(kFirst);
    akDMD::Image* high = f.image(kSecond);
    // change receives the two materials as (a, b), and expected is the result of a->compare(*b).
    struct Case {
        const char* name;
        std::function<void(TestBlinn&, TestBlinn&)> change;
        int expected;
    } cases[] = {
        {"name only", [](TestBlinn&, TestBlinn& b) { b.setName(vnString::IString("other")); }, 0},
        {"flag only", [](TestBlinn&, TestBlinn& b) { b.render().useColorMap = false; }, 0},
        {"-0 against +0 colour uv",
         [](TestBlinn& a, TestBlinn& b) {
             // As numbers the two zeros are equal. Their bytes are not: -0.0 has its sign bit set
             // in the highest byte, so +0 sorts first and the result is -1.
             a.render().colorUV[0] = 0.0;
             b.render().colorUV[0] = -0.0;
         },
         -1},
        {"diffuse red larger",
         [](TestBlinn&, TestBlinn& b) {
             b.setColor({0.6f, 0.5f, 0.5f, 1});
         },
         -1},
        {"diffuse alpha smaller",
         [](TestBlinn&, TestBlinn& b) {
             b.setColor({0.5f, 0.5f, 0.5f, 0.5f});
         },
         1},
        {"diffuse before colour uv",
         [](TestBlinn& a, TestBlinn& b) {
             // On its own this pair would give 1: 0.9 ends in the byte 0xcd, above the 0x9a of the
             // default 0.2. The expected -1 can only come from red, 0.5 against 0.6, being
             // compared earlier.
             a.setShading(0.9, 0.9);
             b.setColor({0.6f, 0.5f, 0.5f, 1});
         },
         -1},
        {"second colour before colour uv",
         [](TestBlinn& a, TestBlinn& b) {
             // The same check for the second colour: the pair alone would give 1, so a result of
             // -1 shows the colour was reached before it.
             a.setShading(0.9, 0.9);
             b.render().secondColor.g = 1;
         },
         -1},
        // Byte-wise, lowest byte first: 0.2 ends in 0x9a, 0.3 in 0x33.
        {"colour uv before texture uv",
         [](TestBlinn& a, TestBlinn& b) {
             a.render().textureUV[1] = 0.9;
             b.setShading(0.2, 0.3);
         },
         1},
        {"texture uv before images",
         [&](TestBlinn& a, TestBlinn& b) {
             // A material with an image sorts after one without, so the images alone would give 1.
             // The texture pair, 0.0 against 0.1, has to decide before them to give -1.
             a.attach(high);
             b.render().textureUV[0] = 0.1;
         },
         -1},
        {"a missing image first", [&](TestBlinn&, TestBlinn& b) { b.attach(low); }, -1},
        {"images by identifier",
         [&](TestBlinn& a, TestBlinn& b) {
             a.attach(high);
             b.attach(low);
         },
         1},
        {"second image after the first",
         [&](TestBlinn& a, TestBlinn& b) {
             // The first images tie on the identifier. Only then does the second one count, where
             // b has none and so sorts first.
             a.attach(low, high);
             b.attach(low);
         },
         1},
    };
    // Two new materials per case, so no change leaks into the next one. Comparing in both
    // directions also checks that swapping the operands flips the sign, and that 0 stays 0.
    for (const Case& c : cases) {
        TestBlinn* a = f.blinn();
        TestBlinn* b = f.blinn();
        f.change(b, [&] { c.change(*a, *b); });
        EXPECT_EQ(a->compare(*b), c.expected) << c.name;
        EXPECT_EQ(b->compare(*a), -c.expected) << c.name;
    }
}

TEST(BlinnMaterial, SettersReachTheRenderMaterialAndUndoRestoresItWithItsKeys) {
    Materials f;
    akDMD::Image* image = f.image(kFirst);
    TestBlinn* b = f.blinn();
    // A step of its own, committed before the state is kept below: going back then undoes the
    // colour and the pair but leaves the image attached.
    f.change(b, [&] { b->attach(image); });
    const akRES::ImageKey bump = b->blinn().bumpMapKey;
    // attach() passed one image only, and that is enough for the bump map to have a key.
    ASSERT_TRUE(bump);
    const vn::Reference<akTXN::State> before = f.services.manager.currentState();
    // Connected after the attach, so that step's signals are not in the count.
    graphics_test::Listener heard(b->render());
    f.change(b, [&] {
        b->setColor({1, 0, 0, 1});
        EXPECT_EQ(b->blinn().color.r, 1.0f) << "at once";
        b->setShading(0.7, 0.1);
        EXPECT_EQ(b->blinn().colorUV[0], 0.7);
    });
    // One signal for each setter: setShading() changes two numbers but is heard once.
    EXPECT_EQ(heard.count, 2);
    const int heardBefore = heard.count;
    f.services.manager.gotoState(before);
    // A lower bound, as restoring announces more than the two values that were changed in the
    // step.
    EXPECT_GE(heard.count - heardBefore, 4) << "colour, pair, texture pair and the colour map";
    EXPECT_EQ(b->blinn().color.r, 0.5f);
    EXPECT_EQ(b->blinn().colorUV[0], 0.2);
    EXPECT_FLOAT_EQ(b->blinn().diffuseColor.r, 0.5f) << "derived colours recomputed";
    // Equal shims mean that both keys lead to the same cache entry, the one the image attribute
    // owns.
    EXPECT_EQ(b->blinn().colorMapKey.shim(), image->getKey().shim());
    EXPECT_TRUE(b->blinn().bumpMapKey);
}

TEST(LayeredMaterial, MergeMovesTheSourceLayersAndRebuildsBoth) {
    Materials f;
    TestBlinn *a = f.blinn(), *b = f.blinn(), *c = f.blinn();
    material_test::TestLayered* target = f.layered();
    material_test::TestLayered* source = f.layered();
    material_test::TestLayered* other = f.layered();
    // Appends all layers in one committed step. Their order in the list is the order in the
    // material.
    auto fill = [&](material_test::TestLayered* layered, std::vector<akDMD::Material*> layers) {
        f.change(layered, [&] {
            for (akDMD::Material* m : layers) layered->add(m);
        });
    };
    fill(target, {a, b});
    fill(source, {c});
    fill(other, {a, b});
    // Both list the same two materials in the same order, so two separate layered materials
    // compare equal.
    EXPECT_EQ(target->compare(*other), 0);
    // Written out because change() opens a record for one attribute only, and a merge modifies
    // two. Both records are committed and closed before the transaction is.
    f.services.manager.beginTransaction();
    {
        akDMD::TypedMod<akDMD::Material> m1(target), m2(source);
        target->merge(*source);
        target->merge(*target);  // its own layers: nothing moves
        m1.commit();
        m2.commit();
    }
    f.services.manager.commit();
    ASSERT_EQ(target->getLayers().size(), 3);
    EXPECT_EQ(target->getLayers()[2], c);
    EXPECT_EQ(source->getLayers().size(), 0);
    // The render side must hold the very render materials of a, b and c, in the order of the
    // attribute's layers; pointers are compared, not values.
    std::vector<const akMAT::Material*> drawn;
    for (const auto& layer : target->layered().getLayers()) drawn.push_back(layer.get());
    EXPECT_EQ(drawn, (std::vector<const akMAT::Material*>{a->getMaterial().get(), b->getMaterial().get(),
                                                          c->getMaterial().get()}));
    EXPECT_EQ(source->layered().getLayers().size(), 0);
    // Layer count first, then layer by layer.
    EXPECT_EQ(other->compare(*target), -1);
    // Three layers against two: the count decides although the first two layers are the same.
    EXPECT_EQ(target->compare(*other), 1);
}

TEST(PlanarProjMaterial, DefaultsMissingImageAndProjection) {
    Materials f;
    material_test::TestPlanar* p = f.planar();
    const akMAT::PlanarProjection& render = p->projection();
    EXPECT_TRUE(p->getFrame() == render.getPlacement());
    EXPECT_EQ(p->getSize().x, 1.0);
    EXPECT_EQ(p->getSize().z, 1.0);
    EXPECT_EQ(p->getAngle(), 0.0);
    EXPECT_EQ(p->getOffset(), 0.5);
    // No image: the render material is left alone and compare stays safe.
    const vnLinear::AffineMatrix before = render.getProjection();
    // The attribute takes the new angle, but with no image the projection must come out as it was,
    // both from the setter and from the direct call after it.
    f.change(p, [&] { p->setAngle(1.0); });
    p->updateRenderMaterial();
    EXPECT_TRUE(render.getProjection() == before);
    material_test::TestPlanar* q = f.planar();
    // Neither has an image yet, so the comparison gets as far as the angle, 1.0 against 0.0.
    EXPECT_EQ(p->compare(*q), 1) << "angle decides";
    akDMD::Image* image = f.image(kFirst, 640, 480);
    f.change(q, [&] { q->attach(image); });
    // The angle of p is still the larger one; the image is looked at earlier and turns the sign
    // round.
    EXPECT_EQ(p->compare(*q), -1) << "a missing image first";
    f.change(q, [&] {
        q->setSize({2, 4, 1});
        q->setAngle(M_PI / 2);
    });
    // The viewport takes its width from the attached image, 640 by 480 pixels.
    EXPECT_EQ(q->projection().getCamera().getViewport().width, 640.0);
    EXPECT_EQ(q->projection().getImageKey().shim(), image->getKey().shim());
    vnLinear::Point out;
    q->projection().getProjection().transformPoint(out, vnLinear::Point{1, 0, 0});
    // M_PI / 2 is only the nearest double to a right angle, so its cosine is not exactly zero and
    // the result needs a tolerance.
    EXPECT_NEAR(out.x, 2, 1e-12);
    EXPECT_NEAR(out.y, 1, 1e-12);
}

TEST(ImageAttribute, ComparesByIdentifierAndOwnsItsCacheEntry) {
    Materials f;
    // a and b share an identifier but have different sizes, while c differs from a in the
    // identifier.
    material_test::FilledImage* a = f.image(kFirst, 2, 2);
    material_test::FilledImage* b = f.image(kFirst, 3, 1);
    material_test::FilledImage* c = f.image(kSecond);
    EXPECT_EQ(a->compare(*b), 0) << "whatever the pixels";
    EXPECT_EQ(a->compare(*c), -1);
    EXPECT_NE(a->getKey().shim(), b->getKey().shim()) << "one entry per attribute";
    auto resource = a->getKey().access();
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->getImage()->getWidth(), 2);

    // Undo: the next access builds the resource again from the old pixels,
    // and the object hears nothing.
    int restoredSignals = 0;
    // Counts the restored signal of the object that owns the image; client holds the connection.
    struct Watch {
        int* count;
        void on(const akDMD::Object*) { ++*count; }
        vnRTB::Client client;
    } watch{&restoredSignals, {}};
    vnRTB::connectMember(a->object()->restored,
                         new vnRTB::FunctionArgMember<const akDMD::Object*, Watch>(&watch, &Watch::on),
                         watch.client);
    const vn::Reference<akTXN::State> before = f.services.manager.currentState();
    f.services.manager.beginTransaction();
    {
        // change() opens its record for a material, so an image attribute needs its own. It has to
        // be open before replacePixels() calls willModify().
        akDMD::TypedMod<akDMD::Image> m(a);
        a->replacePixels(f.services.manager,
                         graphics_test::byte4Image(5, 5, [](int, int) { return vnImage::Byte4{}; }));
        m.commit();
    }
    f.services.manager.commit();
    // Gives up the test's own reference first. The entry still answers with a width of 2, though
    // the attribute now holds 5 by 5 pixels, because replacePixels() does not enter the key again.
    resource = nullptr;
    EXPECT_EQ(a->getKey().access()->getImage()->getWidth(), 2) << "the cached resource until restored";
    f.services.manager.gotoState(before);
    EXPECT_EQ(a->getImage()->getWidth(), 2);
    EXPECT_EQ(a->getKey().access()->getImage()->getWidth(), 2);
    EXPECT_EQ(restoredSignals, 0);

    // Destroying the attribute removes its entry.
    akRES::ImageKey key = c->getKey();
    // The copied key outlives the attribute, so it can still be asked for its data once the object
    // is gone.
    f.services.dispose(c->object());
    EXPECT_FALSE(key.data()) << "the entry is gone";
}

TEST(ImageAttribute, HeldPixelsCountInTheUndoMemory) {
    Materials f;
    vn::Reference<vnImage::Image> pixels =
        graphics_test::byte4Image(8, 4, [](int, int) { return vnImage::Byte4{}; });
    vn::Reference<akDMD::Image::Holder> held(akDMD::Image::Holder::create(f.services.manager, pixels));
    akTXN::ObjectSize size;
    held->onTxnGetSize(size);
    // The bound is 32 + 128 + 32 = 192 bytes, 128 of them the 8 by 4 pixels at four bytes each. It
    // fails if the holder leaves its pixels out of the size.
    EXPECT_GE(size.total(), 32 + 8 * 4 * 4 + 32);
}

}  // namespace
