/*
 * Tests how a fabrication assembly is drawn step by step: which parts show, how far the newest
 * stands off while it slides in, the guide lines from its joints, and the material looks.
 * AssemblyWorld builds a slice set, swaps the assembly draw in for the object's own, and reads
 * results back from the draw items, telling parts apart by their mesh pointers. The tests change
 * the step or commit an edit to the assembly, move the clock with at(), and then inspect the
 * items. A last test covers the flat draw of prepared meshes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/DMG/akDMGFabDraws.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "FabDrawSupport.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Graphics/Scene/akGRSliceShaders.h"
#include "Support/vnKRCache.h"

namespace fab_assembly_draw_test {
namespace {

using akDMD::FabSliceParams;
using akDMG::FabAssemblyDraw;
using namespace fabdraw_test;

using SlicePtr = boost::shared_ptr<corvel::slice_t>;

// Presets of every look, and one more.
std::string lookPresets() {
    // Each row is a name, a face colour and a side wall colour. The Plastic pair differs in all
    // four components, so a swap of the two shows. Birch is a valid preset for which the draw has
    // no look.
    return fabobj_test::presetsText({{"Cardboard", "0.75, 0.5, 0.25, 1", "0.5, 0.25, 0, 1"},
                                     {"Plywood", "1, 0.75, 0.5, 1", "0.5, 0.5, 0.25, 1"},
                                     {"Plastic", "0.125, 0.25, 1, 1", "0, 0.125, 0.5, 0.75"},
                                     {"Birch", "1, 1, 1, 1", "1, 1, 1, 1"}});
}

// A slice-set object with an animation clock on the test's time and the
// assembly draw in place of its slices draw, once installed. Slice i holds
// one part, drawn from its own meshes; the order is the slice order unless
// the test gives another.
struct AssemblyWorld : AnimatedSliceWorld {
    // Null until install() is called; the registry is handed the same pointer.
    FabAssemblyDraw* draw = nullptr;

    AssemblyWorld(FabSliceParams::Mode mode, std::vector<SlicePtr> cut)
        : AnimatedSliceWorld(lookPresets(), mode, cut) {}

    // The assembly order: the parts of the slices at these indices.
    void order(const std::vector<int>& sliceIndices,
               int changes = akDMD::TypedMod<akDMD::FabAssembly>::Order) {
        // The edit is wrapped in step(), and setParts() runs between the making of the TypedMod
        // and its commit(), as in the other edits here. The list position is the assembly
        // position: {3, 0, 1, 2} puts slice 3's part first.
        step([&] {
            akDMD::FabAssembly::PartList list;
            for (int s : sliceIndices)
                list.push_back(akDMD::AssembledPart::create(s, 0, slices[s]->parts[0], slices[s], 0));
            akDMD::TypedMod<akDMD::FabAssembly> m(assembly, changes);
            assembly->setParts(list);
            m.commit();
        });
    }
    void order() {
        std::vector<int> all;
        for (std::size_t i = 0; i < slices.size(); ++i) all.push_back(int(i));
        order(all);
    }
    // May come before or after order(). Installed first, the draw starts with an empty order and
    // learns of the parts from the commit; installed second, it reads the order that is there.
    FabAssemblyDraw* install() {
        draw = new FabAssemblyDraw(registry, set.object);
        registry->setObjectDraw(set.object, draw);
        return draw;
    }
    // The changes mask tells the draw what was edited: the tests pass 2 for the material, 4 for
    // the step and 4 + 8 = 12 for a jump to the last step. The edit is a plain function pointer,
    // so a lambda given here cannot capture anything.
    void commitAssembly(int changes, void (*edit)(akDMD::FabAssembly&)) {
        step([&] {
            akDMD::TypedMod<akDMD::FabAssembly> m(assembly, changes);
            edit(*assembly);
            m.commit();
        });
    }

    std::vector<akGR::DrawItem*> drawn() const { return items(set.object); }
    // The slices whose parts show, by their face meshes.
    std::set<int> shown() const {
        // Looks at face meshes only; a part with nothing but side walls drawn would not be in the
        // set. The same face drawn twice, as the two caps, gives one entry.
        std::set<int> out;
        for (akGR::DrawItem* item : drawn())
            for (std::size_t i = 0; i < meshes.size(); ++i)
                if (meshOf(item) == meshes[i]->face.get()) out.insert(int(i));
        return out;
    }
    // The items of slice i's part: caps or side walls.
    std::vector<akGR::DrawItem*> partItems(int i, bool caps) const {
        // Both caps are drawn from the one face mesh, while a side wall may come from either of
        // the two side meshes.
        std::vector<akGR::DrawItem*> out;
        for (akGR::DrawItem* item : drawn()) {
            const vnGeom::CompactMesh* mesh = meshOf(item);
            const PartMeshes& m = *meshes[i];
            if (caps ? mesh == m.face.get() : mesh == m.sides[0].get() || mesh == m.sides[1].get())
                out.push_back(item);
        }
        return out;
    }
    // How far slice i's part stands from its place: a side wall's origin
    // against the slice matrix's.
    vnLinear::Vector offsetOf(int i) const {
        // A part that is not drawn gives NaN. Every comparison in near() is then false, so a
        // missing part fails the check and cannot pass for one that is in its place. Row 3 of the
        // matrices holds the translation.
        const std::vector<akGR::DrawItem*> walls = partItems(i, false);
        if (walls.empty()) return vnLinear::Vector(NAN, NAN, NAN);
        vnLinear::AffineMatrix s;
        akDMD::FabSlices::sliceMatrix(slices[i], s);
        const vnLinear::AffineMatrix& m = walls[0]->transform;
        return vnLinear::Vector(m.m[3][0] - s.m[3][0], m.m[3][1] - s.m[3][1], m.m[3][2] - s.m[3][2]);
    }
    // Guide lines are told from the parts by their layer, 1.
    std::vector<akGR::DrawItem*> guideLines() const {
        std::vector<akGR::DrawItem*> out;
        for (akGR::DrawItem* item : drawn())
            if (item->layer == 1) out.push_back(item);
        return out;
    }
};

// n stacked slices along z at depths 0, 1, …, one part each.
std::vector<SlicePtr> stack(int n) {
    // Slice i lies at depth i with its normal along z, so a slide shows up in z alone and the
    // expected numbers stay simple.
    std::vector<SlicePtr> out;
    for (int i = 0; i < n; ++i) out.push_back(labelledSlice("Z", identityFrame(), i, 1));
    return out;
}

::testing::AssertionResult near(const vnLinear::Vector& a, const vnLinear::Vector& b) {
    // Written with "less than" on the good side so that a NaN in any component ends in the failure
    // below.
    if (std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.z - b.z) < 1e-9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}

// As an offset it means a part in its place; as an insertion direction, one that appears without
// sliding.
const vnLinear::Vector kZero(0, 0, 0);

// Whole steps show the parts placed so far; between steps the newest part
// stands off along its direction; an animated step slides it in over 0.6 s
// with blue guide lines from its joints, and out again going back.
TEST(FabAssemblyDraw, StepsShowThePartsInOrderAndTheNewestSlidesIn) {
    AssemblyWorld w(FabSliceParams::Stacked, stack(5));
    // Two joints on part 3 mean two guide lines when it slides in. The joint on part 0 is there to
    // show that the first part gets none even so.
    w.slices[3]->parts[0]->mark_points = {{0.5, 0.25}, {-1, 2}};
    w.slices[0]->parts[0]->mark_points = {{1, 1}};
    w.order();
    FabAssemblyDraw* draw = w.install();
    EXPECT_EQ(draw->getTargetStep(), 5.0) << "the assembly's step";

    // A whole step n shows the parts at positions 0 to n - 1, here the first three.
    draw->setStep(3.0, false);
    w.at(1);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 1, 2}));
    for (int i : {0, 1, 2}) EXPECT_TRUE(near(w.offsetOf(i), kZero)) << i;
    for (akGR::DrawItem* item : w.partItems(1, true)) {
        // The part's two caps lie 0.25 to either side of its depth 1, at 0.75 and 1.25. The items
        // come in no stated order, so each may match either one.
        EXPECT_TRUE(matricesNear(item->transform, rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0.75})) ||
                    matricesNear(item->transform, rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 1.25})));
        EXPECT_FALSE(item->pickable);
        EXPECT_EQ(std::string(item->name.c_str()), "FabAssembly");
    }
    EXPECT_TRUE(w.guideLines().empty());

    // Part 3 is 0.4 of the way in. The offset is twice the direction times what is left: 2 x (1 -
    // 0.4) = 1.2.
    draw->setStep(3.4, false);
    w.at(2);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(near(w.offsetOf(3), {0, 0, 1.2})) << "1.2 times its normal";
    EXPECT_TRUE(near(w.offsetOf(2), kZero));

    // 3 to 4 over 0.6 s from t = 10.
    draw->setStep(3.0, false);
    // The clock must stand at 10 before the animated step is set, as the slide is timed from
    // there.
    w.at(10);
    draw->setStep(4.0, true);
    EXPECT_TRUE(draw->isAnimating());
    // After 0.15 of 0.6 seconds a quarter is done, so the step is 3.25 and the offset 2 x 0.75 =
    // 1.5. The last row lies just past the end: the part is in place and its lines are gone.
    const struct {
        double time, offset;  // of part 3 along z; NaN: not shown
        bool lines;
    } slide[] = {{10.15, 1.5, true}, {10.3, 1.0, true}, {10.45, 0.5, true}, {10.61, 0.0, false}};
    for (const auto& c : slide) {
        SCOPED_TRACE(c.time);
        w.at(c.time);
        EXPECT_TRUE(near(w.offsetOf(3), {0, 0, c.offset}));
        const std::vector<akGR::DrawItem*> lines = w.guideLines();
        ASSERT_EQ(lines.size(), c.lines ? 2u : 0u);
        // Collected in a set, so the order in which the two lines are drawn does not matter. Each
        // entry is the six coordinates of a line's two ends.
        std::set<std::vector<double>> ends;
        for (akGR::DrawItem* line : lines) {
            EXPECT_TRUE(sameColor(line->color, vnUtil::Color{0, 0, 1, 1}));
            EXPECT_EQ(line->itemProperty, 2);
            const float* v = meshOf(line)->getVertices();
            ends.insert({v[0], v[1], v[2], v[3], v[4], v[5]});
        }
        if (c.lines) {
            // The joints lie on slice 3, so the lines run from z = 3 to 3 + 2 = 5. The same ends
            // hold at all three times: the lines stay put while the part slides along them.
            EXPECT_EQ(ends,
                      (std::set<std::vector<double>>{{0.5, 0.25, 3, 0.5, 0.25, 5}, {-1, 2, 3, -1, 2, 5}}))
                << "from each joint on the assembled model along twice the direction";
        }
    }
    EXPECT_FALSE(draw->isAnimating());
    EXPECT_EQ(draw->displayedStep(), 4.0);

    // Back from 4 to 3: out to twice its direction, gone at 3.
    w.at(20);
    // Going back runs the same path outwards: at 20.3 the step is 3.5 and the offset 2 x 0.5 = 1.
    // At the end the part disappears and is not left standing at an offset of 2.
    draw->setStep(3.0, true);
    w.at(20.3);
    EXPECT_TRUE(near(w.offsetOf(3), {0, 0, 1.0}));
    w.at(20.61);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 1, 2}));

    // The first part never has guide lines, even sliding into step 1.
    draw->setStep(0.0, false);
    w.at(30);
    draw->setStep(1.0, true);
    w.at(30.3);
    EXPECT_EQ(w.shown(), (std::set<int>{0}));
    EXPECT_TRUE(near(w.offsetOf(0), {0, 0, 1.0}));
    EXPECT_TRUE(w.guideLines().empty());
}

// What the assembly's changes do to the draw: the step alone slides, the
// last step (4 and 8) jumps, a new order jumps and draws a random value for
// each new position.
TEST(FabAssemblyDraw, FollowsTheAssemblysChanges) {
    // There are four slices but only three are in the order at first; the fourth is kept back for
    // the change of order at the end.
    AssemblyWorld w(FabSliceParams::Stacked, stack(4));
    w.slices[1]->parts[0]->mark_points = {{0, 0}};
    w.slices[3]->parts[0]->mark_points = {{0, 0}};
    w.order({0, 1, 2});
    // Seeding before install() and again after it lets the test replay the numbers the draw took:
    // one rand() per position, scaled by the same divisor so that they compare exactly. Nothing
    // else may call rand() in between.
    std::srand(7);
    FabAssemblyDraw* draw = w.install();
    std::srand(7);
    std::vector<double> expected;
    for (int i = 0; i < 3; ++i) expected.push_back(std::rand() / 2147483647.0);
    EXPECT_EQ(std::vector<double>(draw->getRandomValues().begin(), draw->getRandomValues().end()), expected);
    w.at(1);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 1, 2}));

    // Set before the commit, which starts the slide at the clock's time; 2.3 is then half way,
    // with part 2 at an offset of 2 x 0.5 = 1.
    w.clock.set(2);
    w.commitAssembly(4, [](akDMD::FabAssembly& a) { a.prevStep(); });
    EXPECT_TRUE(draw->isAnimating()) << "previous step slides";
    EXPECT_EQ(draw->getTargetStep(), 2.0);
    w.at(2.3);
    EXPECT_TRUE(near(w.offsetOf(2), {0, 0, 1.0}));

    // Arrives while the slide back is still running and must end it: the part stands in its place
    // at once, with no guide lines.
    w.commitAssembly(12, [](akDMD::FabAssembly& a) { a.setStep(3); });
    EXPECT_FALSE(draw->isAnimating()) << "the last step jumps";
    w.at(2.4);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 1, 2}));
    EXPECT_TRUE(near(w.offsetOf(2), kZero));
    EXPECT_TRUE(w.guideLines().empty());

    // A material change neither slides nor reads the presets at once: the look stays Cardboard
    // until the next draw at 2.5.
    w.commitAssembly(2, [](akDMD::FabAssembly& a) { a.setMaterialName(vnString::CString("Plastic")); });
    EXPECT_FALSE(draw->isAnimating());
    EXPECT_EQ(draw->getLook(), FabAssemblyDraw::Cardboard) << "read at the next draw";
    w.at(2.5);
    EXPECT_EQ(draw->getLook(), FabAssemblyDraw::Plastic);

    // Works out the next random value ahead of the commit and seeds again, so that the draw takes
    // the same one for the new fourth position.
    std::srand(11);
    const double fourth = std::rand() / 2147483647.0;
    std::srand(11);
    w.order({3, 0, 1, 2});
    EXPECT_FALSE(draw->isAnimating()) << "a new order jumps";
    ASSERT_EQ(draw->getRandomValues().size(), 4);
    EXPECT_EQ(draw->getRandomValues()[3], fourth);
    // The values belong to positions and not to parts: position 0 now holds slice 3's part but
    // keeps the value it had for slice 0's.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(draw->getRandomValues()[i], expected[i]) << "drawn values stay";
    w.at(3);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 1, 2, 3}));
}

// The direction each part slides along, by slicing mode, read through the
// draw: at step i + 0.5 part i stands one direction length off.
TEST(FabAssemblyDraw, InsertionDirectionsByModeAndTheSecondFamilysLight) {
    // A frame's columns are its first axis, second axis and normal. The three frames are turned
    // against each other, so each direction below points to one axis of a known frame.
    corvel::mat_t<3> first = identityFrame(), second, third;
    second.set_column(0, {0, 1, 0});
    second.set_column(1, {0, 0, 1});
    second.set_column(2, {1, 0, 0});
    third.set_column(0, {0, 0, 1});
    third.set_column(1, {1, 0, 0});
    third.set_column(2, {0, 1, 0});
    // The first and second axes of the second family's frame.
    const vnLinear::Vector a1Y(0, 1, 0), a2Y(0, 0, 1);
    // Parts in order: A (first family), B ("Y"), C (first family).
    const struct {
        FabSliceParams::Mode mode;
        vnLinear::Vector a, b, c;
    } cases[] = {
        {FabSliceParams::Stacked, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {FabSliceParams::Interlocked, {-1, 0, 0}, a1Y, {0, 0, -1}},
        {FabSliceParams::Spline, kZero, a2Y, {0, 0, -1}},
        {FabSliceParams::Radial, kZero, a1Y, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        AssemblyWorld w(c.mode, {labelledSlice("Z", first, 0, 1), labelledSlice("Y", second, 1, 1),
                                 labelledSlice("Z", third, 2, 1)});
        w.order();
        FabAssemblyDraw* draw = w.install();
        const vnLinear::Vector expected[] = {c.a, c.b, c.c};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // At half a step the offset is 2 x 0.5 = 1 direction length, so offsetOf() reads the
            // direction itself.
            draw->setStep(i + 0.5, false);
            w.at(i + 1);
            EXPECT_TRUE(near(w.offsetOf(i), expected[i]));
            for (akGR::DrawItem* item : w.partItems(i, true)) {
                auto* shader = dynamic_cast<akGR::TexturedSurfaceShader*>(item->shader.get());
                ASSERT_NE(shader, nullptr);
                // The blend follows the family, 0.75 for the "Y" part and 0.25 for the others,
                // while the two light axes are the same for all three parts, whatever their own
                // frames.
                EXPECT_EQ(shader->lightBlend, i == 1 ? 0.75 : 0.25);
                EXPECT_NEAR(shader->lightAxis0.z, 1, 1e-12) << "the slicing frame's third axis";
                EXPECT_NEAR(shader->lightAxis1.y, 1, 1e-12) << "and its second";
            }
        }
    }
}

// The looks by material name, with a resource cache and the fabrication
// images of the build's bundle.
TEST(FabAssemblyDraw, MaterialLooks) {
    // The cache outlives the world, whose loader keeps keys.
    fabobj_test::TempFolder cacheFolder;
    // Locals go in reverse order, so declaring the cache first keeps it alive until the world is
    // gone.
    vnKRCache::Manager cache{vnString::IString(cacheFolder.path().c_str())};
    vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
    AssemblyWorld w(FabSliceParams::Stacked, stack(2));
    // readlink() adds no terminating zero. The buffer starts out zeroed and its last byte is held
    // back, so the path always ends properly.
    char self[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::filesystem::path bundle = std::filesystem::path(self).parent_path() / "Data/Resources/DMD";
    const std::filesystem::path dmd = w.folder.path() + "/Data/Resources/DMD";
    // The images and the script are copied into the world's own folder, so that its loader finds
    // them there. copy_file() throws if one is absent from the bundle, which fails the test at
    // once.
    for (const char* name :
         {"FabDMD.lua", "CardboardSide.png", "CardboardSurface.png", "PlywoodSurface.png", "PlywoodSide.png"})
        std::filesystem::copy_file(bundle / name, dmd / name);
    w.loader.loadResourceFile(akRES::makeFilename(w.loader.getDMDFolder(), vnString::IString("FabDMD.lua")));
    // Checks the key here so that a missing image is reported by its path, and not hidden further
    // down by two empty keys that compare equal.
    auto image = [&](const char* path) {
        akRES::ImageKey key = w.loader.getImageKey(vnString::CString(path));
        EXPECT_TRUE(key) << path;
        return key;
    };
    const akRES::ImageKey cardboardSurface = image("DMD//CardboardSurface"),
                          cardboardSide = image("DMD//CardboardSide"),
                          plywoodSurface = image("DMD//PlywoodSurface"),
                          plywoodSide = image("DMD//PlywoodSide");

    w.order();
    FabAssemblyDraw* draw = w.install();
    // The order of the rows matters: Birch has no look, so it is expected to keep that of the row
    // before it, Plastic. Moved elsewhere, it would need another expected look.
    const struct {
        const char* name;
        int look;
    } cases[] = {{"Plywood", FabAssemblyDraw::Plywood},
                 {"Plastic", FabAssemblyDraw::Plastic},
                 {"Birch", FabAssemblyDraw::Plastic},  // no look of its own: the last one stays
                 {"Cardboard", FabAssemblyDraw::Cardboard}};
    const vnLinear::Box3 box = w.set.object->findAttribute<akDMD::BoundingBox>()->getWorldBox();
    std::map<int, vnLinear::Matrix4f> grain;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda below becomes a function pointer and cannot capture, but it may use a static.
        // The assignment is a statement of its own because a static's initial value is set only
        // once, not in each pass of the loop.
        static const char* name = nullptr;
        name = c.name;
        w.commitAssembly(2, [](akDMD::FabAssembly& a) { a.setMaterialName(vnString::CString(name)); });
        // The second round draws again without a change of material; look, textures and matrices
        // must come out the same.
        for (int round = 0; round < 2; ++round) {
            w.draw->markModified();
            w.at(1 + round);
            EXPECT_EQ(draw->getLook(), c.look);
            for (int i = 0; i < 2; ++i) {
                for (akGR::DrawItem* item : w.partItems(i, true)) {
                    if (c.look == FabAssemblyDraw::Plastic) {
                        // Plastic has no texture: the colour has to be in the shader and in the
                        // draw item alike, the preset's first colour on the caps and its second on
                        // the side walls.
                        auto* shader = dynamic_cast<akGR::PlasticShader*>(item->shader.get());
                        ASSERT_NE(shader, nullptr);
                        EXPECT_TRUE(sameColor(shader->color, vnUtil::Color{0.125f, 0.25f, 1, 1}));
                        EXPECT_TRUE(sameColor(item->color, vnUtil::Color{0.125f, 0.25f, 1, 1}));
                        continue;
                    }
                    auto* shader = dynamic_cast<akGR::TexturedSurfaceShader*>(item->shader.get());
                    ASSERT_NE(shader, nullptr);
                    const bool plywood = c.look == FabAssemblyDraw::Plywood;
                    EXPECT_EQ(
                        shader->texture.shim(),
                        akGR::TextureKey::create(plywood ? plywoodSurface : cardboardSurface, false).shim());
                    // Plywood is cut from a block of grain laid out on the object's box and
                    // shifted by the random value of the part's position. Cardboard faces use the
                    // identity matrix.
                    const vnLinear::Matrix4f expected =
                        plywood ? vnLinear::Matrix4f(akDMA::boxTextureMatrix(box, draw->getRandomValues()[i]))
                                : vnLinear::Matrix4f(1.0f);
                    // Compares bit for bit, which holds because the test takes the expected matrix
                    // from the same functions and converts it to float once, as the shader's is.
                    EXPECT_EQ(0, std::memcmp(&shader->objectToSlice, &expected, sizeof expected)) << i;
                }
                const vnLinear::Vector h = w.set.slices->sliceThicknessOffset(i);
                for (akGR::DrawItem* item : w.partItems(i, false)) {
                    if (c.look == FabAssemblyDraw::Plastic) {
                        auto* shader = dynamic_cast<akGR::PlasticShader*>(item->shader.get());
                        ASSERT_NE(shader, nullptr);
                        EXPECT_TRUE(sameColor(shader->color, vnUtil::Color{0, 0.125f, 0.5f, 0.75f}));
                        EXPECT_TRUE(sameColor(item->color, vnUtil::Color{0, 0.125f, 0.5f, 0.75f}));
                        continue;
                    }
                    auto* shader = dynamic_cast<akGR::SolidTextureShader*>(item->shader.get());
                    ASSERT_NE(shader, nullptr);
                    const bool plywood = c.look == FabAssemblyDraw::Plywood;
                    EXPECT_EQ(shader->image.shim(), (plywood ? plywoodSide : cardboardSide).shim());
                    // The side walls are laid out by the slice's thickness vector. Plywood passes
                    // a shift of 0 here, so the random value plays a part on the caps only.
                    const vnLinear::Matrix4f expected =
                        plywood ? vnLinear::Matrix4f(akDMA::thicknessTextureMatrix(h, 0.0))
                                : vnLinear::Matrix4f(akDMA::sideTextureMatrix(h));
                    EXPECT_EQ(0, std::memcmp(&shader->objectToSlice, &expected, sizeof expected)) << i;
                }
            }
        }
    }
    // Also gives the matrix checks their force: with equal values, a draw that used the wrong
    // part's value would pass them.
    EXPECT_NE(draw->getRandomValues()[0], draw->getRandomValues()[1]) << "each part's grain lies elsewhere";
}

// Parts without a tessellation are passed over and the later ones drawn;
// an empty order draws nothing; a step past the order shows every part.
TEST(FabAssemblyDraw, PartsWithoutTessellationsAndStepsOutsideTheOrder) {
    AssemblyWorld w(FabSliceParams::Stacked, stack(3));
    // Slice 1's part loses its tessellation; a foreign part joins the order.
    w.step([&] {
        akDMD::TypedMod<akDMD::FabSlices> m(w.set.slices);
        // The list keeps its one entry, a null one: slice 1 still has its part, and that part
        // stays in the order with nothing to draw.
        akDMD::FabSlices::TessellationList none = tessellationList({nullptr});
        w.set.slices->setPartTessellations(1, none);
        m.commit();
    });
    FabAssemblyDraw* draw = w.install();
    w.at(1);
    EXPECT_TRUE(w.drawn().empty()) << "no order yet";
    w.order();
    // Step 7 lies beyond the three parts, so the whole order counts as placed.
    draw->setStep(7, false);
    w.at(2);
    // Slice 2 comes after the part without a tessellation, so this shows that the draw goes on
    // past the gap and does not stop there.
    EXPECT_EQ(w.shown(), (std::set<int>{0, 2}));

    // In plywood the parts' grain is laid out on the object's box, which
    // spans the faces of the tessellated parts only: slices 0 and 2.
    w.commitAssembly(2, [](akDMD::FabAssembly& a) { a.setMaterialName(vnString::CString("Plywood")); });
    w.at(3);
    EXPECT_EQ(w.shown(), (std::set<int>{0, 2}));
    const vnLinear::Box3 box = w.set.object->findAttribute<akDMD::BoundingBox>()->getWorldBox();
    // The box runs over the slices' own planes at depths 0 and 2; their thickness is not added to
    // it.
    EXPECT_EQ(box.min.z, 0.0);
    EXPECT_EQ(box.max.z, 2.0);
}

// --- the prepared-mesh draw ---------------------------------------------------------

TEST(FabPrepMeshDraw, OneFlatColourWhileVisible) {
    FabWorld w;
    akDMD::Mesh* mesh = w.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
    w.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        // Two meshes of different size, from which two draw items are expected while the object is
        // visible.
        mesh->addMesh(core_test::triangles(3));
        mesh->addMesh(core_test::triangles(1));
        m.commit();
    });
    w.registry->update();
    // The draw is made by the registry's update() from the object's class, so the cast checks that
    // the right kind was chosen.
    auto* draw = dynamic_cast<akDMG::FabPrepMeshDraw*>(w.registry->getObjectDraw(mesh->object()));
    ASSERT_NE(draw, nullptr);
    EXPECT_TRUE(sameColor(draw->getShader()->color, fixtureColor(14))) << "prepMeshColor";
    // Hides the object and shows it again, so that the items must both go away and come back.
    for (bool visible : {true, false, true}) {
        SCOPED_TRACE(visible);
        w.step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            // Leaves the visible flag as the change to notice: the draw must respond to it without
            // being told of new geometry.
            m.geometryChanged = false;
            mesh->setVisible(visible);
            m.commit();
        });
        w.registry->update();
        const std::vector<akGR::DrawItem*> items = w.items(mesh->object());
        ASSERT_EQ(items.size(), visible ? 2u : 0u);
        for (akGR::DrawItem* item : items) {
            EXPECT_EQ(item->shader.get(), draw->getShader().get());
            EXPECT_FALSE(item->pickable);
            EXPECT_EQ(std::string(item->name.c_str()), "FabPrepMesh");
            const vnGeom::CompactMesh* drawn = meshOf(item);
            // The drawn meshes have strips and normals, while the check after the loop finds no
            // strips in the stored ones. The draw must therefore prepare a mesh of its own and not
            // work on the document's.
            EXPECT_GT(drawn->getNumStrips(), 0);
            EXPECT_NE(drawn->getNormals(), nullptr);
        }
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(mesh->getMesh(i)->getNumStrips(), 0) << "the stored mesh is left alone";
}

}  // namespace
}  // namespace fab_assembly_draw_test
