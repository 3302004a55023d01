/*
 * Exercises shading algorithms from three sides: how the factory picks one for an item's material,
 * how algorithms compare and step through their passes, and what a draw object makes of its item.
 * The tests before the fixture pass no draw context, so reset receives null there. ShadingPassTest
 * adds a camera and a device context, hands them to reset, and then looks at what a pass leaves in
 * the state machine or which GL calls it issues. The order is the same throughout: reset first,
 * then hasPass and getPass, then nextPass.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawObject.h"
#include "Graphics/Scene/akGRShadingAlg.h"
#include "Graphics/akMATMaterial.h"
#include "GraphicsScene/SceneItems.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "support/GLRecorder.h"

namespace {

using Alg = std::unique_ptr<akGR::ShadingAlg>;

// Builds a unit box that belongs to no scene. The material is set afterwards exactly as given,
// null included, because the factory tests need items that have nothing but their colour.
vn::Reference<akGR::DrawItem> itemWith(const vn::Reference<akMAT::Material>& material,
                                       const vnUtil::Color& color = {1, 0, 0, 1}) {
    vn::Reference<akGR::DrawItem> item =
        scenetest::modelItem(vn::Reference<akGR::Scene>(), scenetest::box({0, 0, 0}, {1, 1, 1}), color);
    item->material = material;
    return item;
}

// Leaves the algorithm past its last pass, which the pass test relies on when it calls nextPass
// once more. Starting with reset makes a second count on the same object meaningful.
int passCount(akGR::ShadingAlg& alg) {
    int n = 0;
    // The bound of 10 turns an algorithm that never runs out of passes into a wrong count instead
    // of a hang.
    for (alg.reset(nullptr); alg.hasPass() && n < 10; alg.nextPass()) {
        EXPECT_NE(alg.getPass(), nullptr);
        ++n;
    }
    return n;
}

TEST(ShadingAlgIdentity, SameMaterialAndClassOnly) {
    // Two materials built alike but distinct as objects: equality goes by the material object, so
    // a and b match while a and c do not.
    vn::Reference<const akMAT::Blinn> one(new akMAT::Blinn(false)), two(new akMAT::Blinn(false));
    vn::Reference<const akMAT::Lambert> lambert(new akMAT::Lambert);
    akGR::BlinnMaterialAlg a(one), b(one), c(two);
    akGR::LambertAlg l(lambert);
    EXPECT_TRUE(a.equals(&b));
    EXPECT_FALSE(a.less(&b));
    EXPECT_FALSE(b.less(&a));
    EXPECT_FALSE(a.equals(&c));
    // Of two unequal algorithms exactly one must sort before the other. Which one it is stays
    // open, so the test asks only that the two answers differ.
    EXPECT_NE(a.less(&c), c.less(&a));
    EXPECT_FALSE(a.equals(&l));
    EXPECT_FALSE(l.equals(&a));
    EXPECT_NE(a.less(&l), l.less(&a));
    // The class order holds whatever the materials.
    EXPECT_EQ(a.less(&l), c.less(&l));
}

TEST(ShadingAlgPasses, SinglePassLayeredAndSkippedLayers) {
    vn::Reference<akMAT::Layered> none(new akMAT::Layered), mixed(new akMAT::Layered),
        undrawable(new akMAT::Layered);
    mixed->addLayer(vn::Reference<const akMAT::Material>(new akMAT::Blinn(false)));
    mixed->addLayer(vn::Reference<const akMAT::Material>(new akMAT::Lambert));  // no layer algorithm
    mixed->addLayer(vn::Reference<const akMAT::Material>(new akMAT::Blinn(true)));
    undrawable->addLayer(vn::Reference<const akMAT::Material>(new akMAT::Toon));
    struct Case {
        const char* name;
        Alg alg;
        int passes;
    };
    Case cases[] = {
        {"single pass", Alg(new akGR::ToonAlg(new akMAT::Toon)), 1},
        {"layered without layers", Alg(new akGR::LayeredMaterialAlg(none)), 0},
        {"two Blinn layers around one without algorithm", Alg(new akGR::LayeredMaterialAlg(mixed)), 2},
        {"only a layer without algorithm", Alg(new akGR::LayeredMaterialAlg(undrawable)), 0},
    };
    // Taken by non-const reference, since stepping changes the algorithm and a Case holding a
    // unique_ptr cannot be copied.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(passCount(*c.alg), c.passes);
        EXPECT_FALSE(c.alg->hasPass());
        c.alg->nextPass();  // past the end stays there
        EXPECT_FALSE(c.alg->hasPass());
        EXPECT_EQ(passCount(*c.alg), c.passes);  // again after reset
    }
}

TEST(ShadingAlgPasses, AlphaOneIsOpaque) {
    // 0.999 sits just below the limit. Rounded to 8 bits it would become 255 (0.999 * 255 = 254.7)
    // and pass for opaque, so the comparison has to be made on the float itself.
    for (float alpha : {1.0f, 0.999f}) {
        SCOPED_TRACE(alpha);
        akGR::FabAlg fab(new akMAT::Fab({1, 1, 1, alpha}));
        akGR::LambertAlg lambert(new akMAT::Lambert({1, 1, 1, alpha}));
        EXPECT_EQ(fab.hasTransparency(), alpha < 1);
        EXPECT_EQ(lambert.hasTransparency(), alpha < 1);
        EXPECT_TRUE(fab.hasPerObjectShading());
    }
}

TEST(MaterialFactory, AlgorithmPerMaterialKind) {
    struct Case {
        akMAT::Material* material;
        const std::type_info& expected;
        const char* name;
    };
    const Case cases[] = {
        {new akMAT::Layered, typeid(akGR::LayeredMaterialAlg), ""},
        {new akMAT::Texture(false), typeid(akGR::SolidTextureMaterialAlg), "SolidTextureMaterialAlg"},
        {new akMAT::Blinn(false), typeid(akGR::BlinnMaterialAlg), "BlinnMaterialAlg"},
        {new akMAT::Toon, typeid(akGR::ToonAlg), "ToonAlg"},
        {new akMAT::Ceramic, typeid(akGR::CeramicAlg), "CeramicAlg"},
        {new akMAT::PlanarProjection, typeid(akGR::PlanarProjectionAlg), ""},
        {new akMAT::WhiteWash, typeid(akGR::WhiteWashAlg), "WhiteWashAlg"},
        {new akMAT::Lambert, typeid(akGR::LambertAlg), "LambertAlg"},
        {new akMAT::Fab, typeid(akGR::FabAlg), "FabAlg"},
        // Drawn in the item's colour rather than left out.
        {new akMAT::Flat(false), typeid(akGR::SolidMaterialAlg), "SolidMaterialAlg"},
        {nullptr, typeid(akGR::SolidMaterialAlg), "SolidMaterialAlg"},
    };
    for (const Case& c : cases) {
        vn::Reference<akMAT::Material> material(c.material);
        vn::Reference<akGR::DrawItem> item = itemWith(material);
        Alg alg(akGR::createShadingAlg(*item));
        // Must stop the test here, because typeid on a dereferenced null pointer throws.
        ASSERT_NE(alg, nullptr) << c.expected.name();
        // Dereferencing yields the dynamic type, so an algorithm derived from the expected class
        // would not pass either.
        EXPECT_EQ(typeid(*alg), c.expected);
        EXPECT_EQ(std::string(alg->name.c_str()), c.name);
        // For the null row the algorithm brings a default material of its own, so there is no
        // pointer to compare with. The flat row does reach this check: its own material must be
        // kept.
        if (material) {
            EXPECT_EQ(alg->getMaterial(), material.get());
        }
    }
}

TEST(MaterialFactory, DefaultMaterialsForItemsWithout) {
    // The two items differ in nothing but alpha, 1 against 0.5, and that alone must lead to
    // different default materials.
    vn::Reference<akGR::DrawItem> opaque = itemWith(nullptr),
                                  translucent = itemWith(nullptr, {1, 0, 0, 0.5f});
    Alg a(akGR::createShadingAlg(*opaque)), b(akGR::createShadingAlg(*translucent)),
        a2(akGR::createShadingAlg(*opaque));
    ASSERT_EQ(typeid(*b), typeid(akGR::SolidMaterialAlg));
    EXPECT_TRUE(b->hasTransparency());
    EXPECT_FALSE(a->hasTransparency());
    EXPECT_EQ(b->getMaterial()->kind(), akMAT::Material::kFlat);
    // One default material each, so items of one kind share chunks.
    EXPECT_TRUE(a->equals(a2.get()));
    EXPECT_FALSE(a->equals(b.get()));
}

TEST(DrawObjectOverItem, NameMeshesBoundsAndKeptAlgorithm) {
    vn::Reference<akGR::DrawItem> item = itemWith(new akMAT::Toon);
    item->name = vnString::CString("cube");
    vnLinear::AffineMatrix moved;
    // The fourth row holds the translation, so this moves the item by 10 along x. The matrix is
    // expected to show it while the box and the centre stay in the item's own coordinates.
    moved.m[3][0] = 10;
    item->setTransform(moved);
    akGR::DrawObject object(item.get());
    EXPECT_STREQ(object.getName(), "cube");
    vn::vector<const vnGeom::CompactMesh*> meshes;
    object.getMeshes(meshes);
    ASSERT_EQ(meshes.size(), 1u);
    float box[6];
    object.getBoundingBox(box);
    // Minimum x, y, z first, then the maximum.
    const float expected[6] = {0, 0, 0, 1, 1, 1};  // untransformed
    for (int i = 0; i < 6; ++i) EXPECT_EQ(box[i], expected[i]) << i;
    float centre[3];
    object.getCenter(centre);
    EXPECT_EQ(centre[0], 0.5f);
    vnLinear::Matrix4f matrix;
    object.getMatrix(matrix);
    EXPECT_EQ(matrix.at(3, 0), 10.0f);

    vnRen::ShadingAlg* first = object.getShadingAlg();
    EXPECT_STREQ(first->name.c_str(), "ToonAlg");
    // Replacing the material does not reach the algorithm already built; the draw object goes on
    // returning the same pointer until it is told to drop it.
    item->material = new akMAT::Lambert;
    EXPECT_EQ(object.getShadingAlg(), first);  // kept until invalidated
    EXPECT_EQ(object.invalidateShadingAlg(), 0);
    // Compared by name, which shows that the new algorithm was built for the new material.
    EXPECT_STREQ(object.getShadingAlg()->name.c_str(), "LambertAlg");

    vn::Reference<akGR::DrawItem> empty =
        scenetest::modelItem(vn::Reference<akGR::Scene>(),
                             vn::Reference<vnGeom::CompactMesh>(new vnGeom::CompactMesh(0, nullptr)));
    akGR::DrawObject emptyObject(empty.get());
    // box still holds the cube's 0 and 1, so leaving it untouched would fail below. A mesh without
    // points must give an inverted box, with the minimum above the maximum.
    emptyObject.getBoundingBox(box);
    EXPECT_GT(box[0], box[3]);
}

class ShadingPassTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // A skip in the base SetUp returns from that function only, so this one has to check for
        // it before it uses the device context.
        if (IsSkipped()) return;
        camera = scenetest::topCamera(gltest::kScreenSize, 4);
        context.setCamera(&camera);
        context.setDeviceContext(&deviceContext);
    }
    // Declared before context, which receives its address, so it is destroyed after it.
    vnGeom::Camera camera;
    akGR::ShadedDrawContext context;
};

TEST_F(ShadingPassTest, SolidTextureMatrixMapsTheUvBoxOntoTheUnitSquare) {
    struct Case {
        float u0, v0, u1, v1;
        // Expected mapping u' = scaleU * u + shiftU, and likewise for v with no shift.
        double scaleU, shiftU, scaleV;
    };
    // In the first row 0.25 goes to 2 * 0.25 - 0.5 = 0 and 0.75 goes to 1. In the last row the box
    // has no width; the scale then stays 1 instead of dividing by zero, and 0.5 is just shifted to
    // 0.
    const Case cases[] = {
        {0.25f, 0, 0.75f, 1, 2, -0.5, 1}, {0, 0, 1, 1, 1, 0, 1}, {0.5f, 0, 0.5f, 1, 1, -0.5, 1}};
    akGR::SolidTextureMaterialAlg alg(new akMAT::Texture(false), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u0);
        const float corners[] = {0, 0, 0, 1, 0, 0, 1, 1, 0};
        // Three corners are enough to span the whole box from (u0, v0) to (u1, v1).
        const float uvs[] = {c.u0, c.v0, c.u1, c.v0, c.u1, c.v1};
        vnGeom::CompactMesh mesh(3, corners, nullptr, uvs);
        // One algorithm serves all cases, so it is rewound each time, and the pass gets its
        // context here before preMesh runs.
        alg.reset(&context);
        alg.getPass()->preMesh(mesh);
        vnRen::StateMachine& machine = *deviceContext.getStateMachine();
        EXPECT_EQ(machine.getMatrixMode(), 0);
        vnLinear::AffineMatrix texture;
        machine.getTextureMatrix(texture);
        EXPECT_NEAR(texture.m[0][0], c.scaleU, 1e-9);
        EXPECT_NEAR(texture.m[3][0], c.shiftU, 1e-9);
        EXPECT_NEAR(texture.m[1][1], c.scaleV, 1e-9);
        EXPECT_NEAR(texture.m[3][1], 0, 1e-9);
    }
}

TEST_F(ShadingPassTest, BlinnPassBindsAndReleasesTheMaterialsImages) {
    akRES::ImageKey colors = scenetest::solidImage(4, 4, vnImage::Byte4{200, 100, 50, 255});
    vn::Reference<akMAT::Blinn> mapped(new akMAT::Blinn(false)), plain(new akMAT::Blinn(false));
    // Only a colour map is set on this material, yet the counts below expect a texture on unit 1
    // as well as on unit 2.
    mapped->setColorMap(colors, vnOS::Uuid(1, 2, 3, 4));
    for (bool withMaps : {true, false}) {
        SCOPED_TRACE(withMaps);
        akGR::BlinnMaterialAlg alg(withMaps ? mapped : plain);
        alg.reset(&context);
        std::vector<std::string> begin, end;
        {
            // Each phase gets a recorder of its own, so calls made by beginPass cannot be counted
            // as calls of endPass. The list is copied out before the recorder goes away.
            gltest::GLRecorder recorder;
            alg.getPass()->beginPass();
            begin = recorder.calls;
        }
        {
            gltest::GLRecorder recorder;
            alg.getPass()->endPass();
            end = recorder.calls;
        }
        auto count = [](const std::vector<std::string>& calls, const std::string& call) {
            int n = 0;
            for (const std::string& c : calls) n += c == call;
            return n;
        };
        const int bound = withMaps ? 1 : 0;
        // In OpenGL's numbers: on the 2D texture target, set wrapping in S (10242) or T (10243) to
        // repeat (10497). Texture units count from 33984, so 33985 is unit 1.
        const std::string repeatS = "glTexParameteri(3553, 10242, 10497)";
        const std::string repeatT = "glTexParameteri(3553, 10243, 10497)";
        EXPECT_EQ(count(begin, "glActiveTexture(33985)"), bound);  // bump map, unit 1
        EXPECT_EQ(count(begin, "glActiveTexture(33986)"), bound);  // colour map, unit 2
        EXPECT_EQ(count(begin, "glActiveTexture(33987)"), 0);      // no texture
        // Once for each of the two bound textures, and not at all without maps.
        EXPECT_EQ(count(begin, repeatS), 2 * bound);
        EXPECT_EQ(count(begin, repeatT), 2 * bound);
        EXPECT_EQ(count(end, "glActiveTexture(33985)"), bound);
        EXPECT_EQ(count(end, "glActiveTexture(33986)"), bound);
        EXPECT_EQ(count(end, "glActiveTexture(33987)"), 0);
        // The program is released exactly once, whether or not any texture was bound.
        EXPECT_EQ(count(end, "glUseProgram(0)"), 1);
    }
}

}  // namespace
