/*
 * Renders small scenes from straight above onto a 64-pixel screen and judges the scene by its
 * pixels, its ground size, its bounds and the GL calls it makes. The fixture owns the buffer pool,
 * the scene and the items; a test creates an item, sets its fields and then adds it to the scene.
 * Pass switches are mostly cut down to the ones under test, so that a pixel can be traced to one
 * pass. A frame also resizes the ground, so tests that depend on ground size draw before they ask.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Geom/vnGeomBoundingBox.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "GraphicsScene/SceneItems.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/GL/vnGL.h"
#include "Support/TraceCapture.h"
#include "support/GLRecorder.h"

namespace {

using scenetest::box;
using scenetest::modelItem;
using scenetest::rectangle;

// Holds a debug channel on for the length of a scope. The destructor switches it off whatever its
// state was before, so nested use on one channel would end it early.
class ChannelOn {
public:
    explicit ChannelOn(int index) : mIndex(index) { akSupport::debugChannels().channel(index)->enable(true); }
    ~ChannelOn() { akSupport::debugChannels().channel(mIndex)->enable(false); }

private:
    int mIndex;
};

// Places its item at a fixed offset, as a billboard would.
class Offset : public akGR::Transformer {
public:
    explicit Offset(double x) : mX(x) {}
    vnLinear::AffineMatrix getTransform() override {
        vnLinear::AffineMatrix m;
        // Row 3 holds the translation, so this moves an item along x and leaves the rest as the
        // identity.
        m.m[3][0] = mX;
        return m;
    }

private:
    double mX;
};

constexpr int kSize = gltest::kScreenSize;  // 64 pixels over 8 × 8 units: 8 pixels a unit

class Default3DSceneTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) return;
        pool = std::make_unique<akGR::FBOPool>();
        // The context keeps a plain pointer to the pool, so the pool is made first and must
        // outlive the scene's use of it.
        deviceContext.fboPool = pool.get();
        // The first argument picks the main world: 0 for the list world, 1 for the one of merged
        // chunks.
        scene = new akGR::Default3DScene(0, &deviceContext, akGR::SceneOptions());
        camera = scenetest::topCamera(kSize, 4);
    }

    // Items go before the scene they belong to, and the context lets go of the pool before the
    // pool is freed. This also runs after a skipped SetUp, where each step meets an empty member
    // and does nothing.
    void TearDown() override {
        items.clear();
        scene = vn::Reference<akGR::Default3DScene>();
        deviceContext.fboPool = nullptr;
        pool.reset();
        SceneTest::TearDown();
    }

    akGR::DrawItem& add(const vn::Reference<vnGeom::CompactMesh>& mesh,
                        const vnUtil::Color& color = {1, 0, 0, 1}) {
        // The item knows its scene but is not in it yet, so callers can still set layer, pass or
        // transformer before addToScene.
        items.push_back(modelItem(vn::Reference<akGR::Scene>(scene.get()), mesh, color));
        return *items.back();
    }

    void setPasses(std::initializer_list<int> on) {
        // A reference to the scene's own options: the change lasts for later frames, and every
        // switch not listed is turned off.
        akGR::SceneOptions& options = scene->getSceneOptions();
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) options.setPass(i, false);
        for (int i : on) options.setPass(i, true);
    }

    // Clears the screen to white and draws one frame into it.
    void frame() {
        view().bindScreen();
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene->draw(camera);
        // The scene may leave an offscreen buffer bound; the pixel reads that follow need the
        // screen.
        view().bindScreen();
    }

    // The screen pixel over world point (x, y).
    static std::array<int, 3> at(double x, double y) {
        // World (2, 0) becomes pixel (48, 32). Both the world and glReadPixels count y upwards, so
        // no flip is needed.
        const int px = int((x + 4) * 8), py = int((y + 4) * 8);
        unsigned char p[4] = {};
        glReadPixels(px, py, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    static std::vector<unsigned char> screenPixels() { return view().readBack(); }
    static akHost::HeadlessGLView& view() { return gltest::view(); }

    // Should TearDown not empty them, reverse destruction still takes items, then scene, then
    // pool.
    std::unique_ptr<akGR::FBOPool> pool;
    vn::Reference<akGR::Default3DScene> scene;
    std::vector<vn::Reference<akGR::DrawItem>> items;
    vnGeom::Camera camera;
};

using Rgb = std::array<int, 3>;
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

// The merged-chunk main world draws the same picture as the list world:
// overlapping boxes of three colours and heights, shadow and ground on.
TEST_F(Default3DSceneTest, ConsolidatedMainWorldDrawsTheListWorldsPicture) {
    std::vector<unsigned char> pictures[2];
    for (int consolidate : {0, 1}) {
        // The items of the first round belong to the old scene, so they are released before it is
        // replaced.
        items.clear();
        scene = new akGR::Default3DScene(consolidate, &deviceContext, akGR::SceneOptions());
        add(box({-3, -3, 0}, {1, 1, 1}), {1, 0, 0, 1});
        add(box({-1, -1, 0}, {2, 2, 2}), {0, 0.5f, 1, 1});
        add(box({0, -3, 0}, {3, 0, 0.5f}), {0.2f, 0.8f, 0.2f, 1});
        for (auto& item : items) item->addToScene();
        frame();
        pictures[consolidate] = screenPixels();
    }
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    int worst = 0;
    for (std::size_t i = 0; i < pictures[0].size(); ++i)
        worst = std::max(worst, std::abs(int(pictures[0][i]) - int(pictures[1][i])));
    // Two levels of difference in a channel are allowed for rounding between the two ways of
    // drawing.
    EXPECT_LE(worst, 2);
    // Two blank pictures would also agree, so the picture must differ from plain white.
    EXPECT_NE(pictures[1], std::vector<unsigned char>(pictures[1].size(), 255));
}

// Each item is a 2 × 2 square centred at (2, 0) at height 1; what the scene
// does with it shows in its pixel, in the ground it widens and in getItems.
TEST_F(Default3DSceneTest, RoutingByPassLayerPropertyAndTransformer) {
    struct Case {
        const char* name;
        int drawPass;
        int layer;
        int itemProperty;
        bool transformer;
        bool drawn;
        bool castsShadow;
    };
    const Case cases[] = {
        {"plain model item", 0, 0, 0, false, true, true},
        {"item property 2 goes to the third world, casts none", 0, 0, 2, false, true, false},
        {"layer 2 without transformer is never drawn", 0, 2, 0, false, false, false},
        {"draw pass 3 is listed, never drawn", 3, 0, 0, false, false, false},
        {"billboard casts no shadow", 0, 0, 0, true, true, false},
        {"layer 1 is drawn, casts no shadow", 0, 1, 0, false, true, false},
    };
    // The ground shadow is off here, so white at the item's pixel can only mean that the item was
    // not drawn. The ground is measured even so.
    setPasses({akGR::Default3DScene::kMainWorlds, akGR::Default3DScene::kThirdWorld,
               akGR::Default3DScene::kLayerOneItems, akGR::Default3DScene::kTransformerItems});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transformer moves an item made at the origin to x = 2.
        akGR::DrawItem& item = add(rectangle(c.transformer ? -1 : 1, -1, c.transformer ? 1 : 3, 1, 1));
        // These fields are set before addToScene, where the scene takes the item in.
        item.drawPass = c.drawPass;
        item.layer = c.layer;
        item.itemProperty = c.itemProperty;
        if (c.transformer) item.setTransformer(vn::Reference<akGR::Transformer>(new Offset(2)));
        item.addToScene();
        frame();
        EXPECT_EQ(at(2, 0), c.drawn ? kRed : kWhite);
        // A caster reaching x = 3 widens the ground to 3 + 1 = 4; with no caster the half width
        // stays at 1.
        EXPECT_DOUBLE_EQ(scene->getGroundHalfWidth(), c.castsShadow ? 4 : 1);
        ASSERT_EQ(scene->getItems().size(), 1);
        EXPECT_EQ(scene->getItems().front(), &item);
        // The list holds the item's last reference, so clearing it destroys the item, which must
        // then vanish from the scene. The reference named item may not be used after this.
        items.clear();
        EXPECT_TRUE(scene->getItems().empty());
    }
}

// A red square drawn separately lies under a blue one: its hidden part shows
// at 0.25 over the blue unless channel 32 turns the pass off.
TEST_F(Default3DSceneTest, SeparateItemsShowTheirHiddenPartsFaintly) {
    struct Case {
        bool channel32;
        Rgb under;
    };
    // A quarter of red over blue gives 255 × 0.25 = 64 and 255 × 0.75 = 191; with the pass off,
    // the blue stays pure.
    const Case cases[] = {{false, {64, 0, 191}}, {true, {0, 0, 255}}};
    setPasses({akGR::Default3DScene::kMainWorlds, akGR::Default3DScene::kSeparateItems});
    akGR::DrawItem& hidden = add(rectangle(-2, -2, 2, 2, 0));
    hidden.drawnSeparately = true;
    hidden.addToScene();
    add(rectangle(-1, -1, 1, 1, 1), {0, 0, 1, 1}).addToScene();
    for (const Case& c : cases) {
        // The channel, if any, stays on until the end of this round; for the first case the
        // pointer is null and nothing is switched.
        std::unique_ptr<ChannelOn> on(c.channel32 ? new ChannelOn(32) : nullptr);
        frame();
        const std::array<int, 3> under = at(0, 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(under[i], c.under[i], 2) << c.channel32 << " " << i;
        // Beyond the blue square's edge at 1 the red one is in plain view and must not be changed
        // by the faint pass.
        EXPECT_EQ(at(1.5, 1.5), kRed);
    }
}

TEST_F(Default3DSceneTest, BackgroundItemLivesOnlyInsideTheFrame) {
    scene->getSceneOptions().setBackgroundShader(
        vn::Reference<akGR::Shader>(new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp())));
    add(rectangle(-1, -1, 1, 1, 1)).addToScene();
    frame();
    // The background is drawn through an item of its own, which must be gone from the list once
    // the frame ends.
    ASSERT_EQ(scene->getItems().size(), 1);
    EXPECT_EQ(at(0, 0), kRed);
    // Looking straight down, the sky shows the bottom of the ramp, (230, 230, 230).
    const std::array<int, 3> sky = at(-3.5, -3.5);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(sky[i], 230, 3) << i;
}

TEST_F(Default3DSceneTest, AllSwitchesOffAsksForNoBufferAndStillTraces) {
    add(box({-1, -1, 0}, {1, 1, 2})).addToScene();
    setPasses({});
    std::string trace;
    {
        // Tracing needs channel 37. It is declared before the capture, so the capture ends first
        // and the channel is switched off last.
        ChannelOn on(37);
        TraceCapture capture;
        frame();
        trace = capture.text();
    }
    // Free and used buffers together count every one the pool has made, so zero means that none
    // was asked for.
    EXPECT_EQ(pool->freeCount() + pool->inUseCount(), 0);
    EXPECT_NE(trace.find("Begin Scene draw"), std::string::npos) << trace;
    EXPECT_NE(trace.find("End Scene draw"), std::string::npos) << trace;
    EXPECT_EQ(at(0, 0), kWhite);
}

TEST_F(Default3DSceneTest, SwitchSevenChangesNothing) {
    add(box({-1, -1, 0}, {1, 1, 2})).addToScene();
    // The other switches keep their defaults, so the two frames differ in this switch alone and
    // must match byte for byte.
    scene->getSceneOptions().setPass(7, false);
    frame();
    const std::vector<unsigned char> without = screenPixels();
    scene->getSceneOptions().setPass(7, true);
    frame();
    EXPECT_TRUE(without == screenPixels());
}

// The caster is not drawn (main worlds off), so only its shadow shows.
TEST_F(Default3DSceneTest, ShadowDarkensTheGroundUnderTheCaster) {
    add(box({-1, -1, 0}, {1, 1, 2})).addToScene();
    for (bool soft : {false, true}) {
        SCOPED_TRACE(soft);
        setPasses({akGR::Default3DScene::kGroundShadow});
        // This comes after setPasses, which would otherwise turn the soft switch off again.
        scene->getSceneOptions().setPass(akGR::Default3DScene::kSoftShadow, soft);
        frame();
        // The caster reaches 1, so the ground reaches 2: the corner at -1.8 is still on the ground
        // but clear of the shadow.
        const std::array<int, 3> under = at(0, 0), corner = at(-1.8, -1.8);
        EXPECT_LT(under[0], 110);
        // Equal red and blue mean a grey shade, not a trace of the red caster.
        EXPECT_EQ(under[0], under[2]);
        EXPECT_EQ(corner, kWhite);
        // With the passes off again the shadow must go, even though its buffer has already been
        // drawn.
        setPasses({});
        frame();
        EXPECT_EQ(at(0, 0), kWhite);
    }
}

// The shadow camera's eye clears the casters' tops: the lid of a box 30 high
// shadows like that of a box 3 high.
TEST_F(Default3DSceneTest, TallCastersShadowWhole) {
    std::array<int, 3> shade{};
    for (float height : {3.0f, 30.0f}) {
        items.clear();
        add(box({-1, -1, 0}, {1, 1, height}, true)).addToScene();
        setPasses({akGR::Default3DScene::kGroundShadow});
        frame();
        // The eye stands at least one unit over the top: 31 or more for the box 30 high.
        EXPECT_GE(scene->getShadowEyeHeight(), height + 1);
        // The low box sets the shade in the first round and the tall one must match it exactly in
        // the second.
        if (height == 3.0f)
            shade = at(0, 0);
        else
            EXPECT_EQ(at(0, 0), shade);
    }
    EXPECT_LT(shade[0], 110);
}

TEST_F(Default3DSceneTest, ShadowBufferIsRedrawnOnlyWhenCastersOrSizeChange) {
    add(box({-1, -1, 0}, {1, 1, 2})).addToScene();
    setPasses({akGR::Default3DScene::kGroundShadow, akGR::Default3DScene::kMainWorlds});
    struct Step {
        const char* name;
        bool soft;
        std::vector<std::string> viewports;
    };
    const std::string sharp = "glViewport(0, 0, 1024, 1024)", blur = "glViewport(0, 0, 128, 128)",
                      half = "glViewport(0, 0, 512, 512)";
    // The steps build on each other, as a buffer drawn in one is what the next may reuse. Sharp
    // needs one drawing at 1024; soft draws at 512 and then blurs twice at 128. Going back to
    // sharp changes the size, which forces a new drawing although the caster is the same.
    const Step steps[] = {
        {"first frame", false, {sharp}}, {"unchanged", false, {}},     {"soft on", true, {half, blur, blur}},
        {"still soft", true, {}},        {"soft off", false, {sharp}},
    };
    for (const Step& step : steps) {
        scene->getSceneOptions().setPass(akGR::Default3DScene::kSoftShadow, step.soft);
        gltest::GLRecorder recorder;
        frame();
        // The screen's own 64 × 64 viewport is set in every frame, so it is filtered out and the
        // offscreen work remains.
        std::vector<std::string> offscreen;
        for (const std::string& call : recorder.matching("glViewport"))
            if (call != "glViewport(0, 0, 64, 64)") offscreen.push_back(call);
        EXPECT_EQ(offscreen, step.viewports) << step.name;
    }
}

TEST_F(Default3DSceneTest, GroundFollowsTheCastersAndKeepsTheOrigin) {
    struct Case {
        const char* name;
        float lo[3];
        float hi[3];
        double halfWidth, halfDepth, z;
    };
    // Each half size is the farthest reach from the origin plus 1, and the height is the lowest
    // point or 0. In the last case x reaches 3 and y reaches 4, giving 4 and 5, and z falls to -2;
    // the floating model leaves it at 0.
    const Case cases[] = {
        {"no casters", {0, 0, 0}, {0, 0, 0}, 1, 1, 0},
        {"floating model", {-1, -1, 5}, {1, 1, 8}, 2, 2, 0},
        {"off centre, below", {-3, 1, -2}, {2, 4, 1}, 4, 5, -2},
    };
    setPasses({});
    for (const Case& c : cases) {
        items.clear();
        // Equal corners mark the case without casters, for which the scene stays empty.
        if (c.hi[0] > c.lo[0]) add(box(c.lo, c.hi)).addToScene();
        frame();
        EXPECT_DOUBLE_EQ(scene->getGroundHalfWidth(), c.halfWidth) << c.name;
        EXPECT_DOUBLE_EQ(scene->getGroundHalfDepth(), c.halfDepth) << c.name;
        EXPECT_DOUBLE_EQ(scene->getGroundZ(), c.z) << c.name;
    }
}

TEST_F(Default3DSceneTest, BoundingBoxHoldsTheGroundOnlyWithoutFilter) {
    add(box({-1, -1, 1}, {1, 1, 2})).addToScene();
    frame();
    vnGeom::BoundingBox all;
    scene->getBoundingBox(all, akGR::ItemFilter());
    // The item reaches 1 and stands from 1 to 2; the ground adds one unit on the sides and the
    // plane at height 0.
    EXPECT_FLOAT_EQ(all.min[0], -2);
    EXPECT_FLOAT_EQ(all.max[1], 2);
    EXPECT_FLOAT_EQ(all.min[2], 0);
    EXPECT_FLOAT_EQ(all.max[2], 2);
    vnGeom::BoundingBox filtered;
    // This filter answers false for every item and the item is still counted, so false keeps an
    // item and true would leave it out. Giving a filter at all is what drops the ground.
    scene->getBoundingBox(filtered, [](const akGR::DrawItem*) { return false; });
    EXPECT_FLOAT_EQ(filtered.min[0], -1);
    EXPECT_FLOAT_EQ(filtered.max[1], 1);
    // What the filter takes alone, not the origin (before, the plans
    // screen's pictures of a model framed by it framed the origin too).
    EXPECT_FLOAT_EQ(filtered.min[2], 1);
    EXPECT_FLOAT_EQ(filtered.max[2], 2);
}

// Asked again, the bounds follow items added and removed and the ground a
// frame resized; a caller's box is extended, never replaced.
TEST_F(Default3DSceneTest, BoundingBoxAskedAgainFollowsTheScene) {
    add(box({-1, -1, 1}, {1, 1, 2})).addToScene();
    frame();
    auto bounds = [this](float preset) {
        vnGeom::BoundingBox box;
        // A preset of 0 leaves the box as constructed, which adds no point of its own; other
        // values put both z ends at the preset before the scene extends it.
        if (preset != 0) box.min[2] = box.max[2] = preset;
        scene->getBoundingBox(box, akGR::ItemFilter());
        return box;
    };
    vnGeom::BoundingBox first = bounds(0), again = bounds(0);
    EXPECT_FLOAT_EQ(again.min[0], first.min[0]);
    EXPECT_FLOAT_EQ(again.max[2], 2);
    // The scene itself spans 0 to 2 in height, so -5 and 9 can only come from the caller.
    EXPECT_FLOAT_EQ(bounds(-5).min[2], -5) << "the caller's box is kept";
    EXPECT_FLOAT_EQ(bounds(9).max[2], 9);

    add(box({4, 0, 0}, {6, 1, 7})).addToScene();
    // No frame has run since the item was added, so the height must come from the item itself and
    // not from an old result.
    EXPECT_FLOAT_EQ(bounds(0).max[2], 7) << "an added item counts at once";
    frame();
    // The item ends at x = 6 and the ground goes one unit farther, but only once a frame has
    // measured it.
    EXPECT_FLOAT_EQ(bounds(0).max[0], 7) << "the ground grown by the frame";
    // Dropping the last reference removes the item from the scene, while the ground keeps its size
    // until the next frame.
    items.pop_back();
    EXPECT_FLOAT_EQ(bounds(0).max[2], 2) << "a removed item no longer counts";
    frame();
    EXPECT_FLOAT_EQ(bounds(0).max[0], 2) << "nor its ground";
}

// A stamp names the unfiltered box while it stays as gathered: known only
// after a gathering, unknown (0) after any change, and never given twice.
TEST_F(Default3DSceneTest, BoundsStampNamesOneGatheredBox) {
    add(box({-1, -1, 1}, {1, 1, 2})).addToScene();
    frame();
    // Reading the stamp straight after an unfiltered gathering is what makes it known.
    auto gather = [this] {
        vnGeom::BoundingBox box;
        scene->getBoundingBox(box, akGR::ItemFilter());
        return scene->boundsStamp();
    };
    std::vector<std::uint64_t> seen{gather()};
    ASSERT_NE(seen.back(), 0u);
    EXPECT_EQ(gather(), seen.back()) << "asked again, unchanged";
    vnGeom::BoundingBox filtered;
    scene->getBoundingBox(filtered, [](const akGR::DrawItem*) { return false; });
    EXPECT_EQ(scene->boundsStamp(), seen.back()) << "a filtered gathering leaves it";

    // The changes run in order and each relies on the one before: the item is added, the next
    // frame widens the ground from 2 to 7, and then the same item is removed.
    const std::function<void()> changes[] = {
        [this] {
            add(box({4, 0, 0}, {6, 1, 7})).addToScene();
        },
        [this] { frame(); },  // the ground grows
        [this] { items.pop_back(); },
    };
    for (const auto& change : changes) {
        change();
        // Asked before gathering again: a stamp still standing here would vouch for a box that no
        // longer holds.
        EXPECT_EQ(scene->boundsStamp(), 0u) << "after change " << seen.size();
        const std::uint64_t stamp = gather();
        EXPECT_NE(stamp, 0u);
        // Compared with every earlier stamp, so one that returned to an old value would be caught
        // as well as one that stayed put.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), stamp), 0) << "after change " << seen.size();
        seen.push_back(stamp);
    }
    // A second scene lives beside the first. Stamps counted separately in each scene could
    // collide, so they must differ across scenes too.
    const vn::Reference<akGR::Default3DScene> other(
        new akGR::Default3DScene(0, &deviceContext, akGR::SceneOptions()));
    vnGeom::BoundingBox box;
    other->getBoundingBox(box, akGR::ItemFilter());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), other->boundsStamp()), 0) << "another scene's box";
}

TEST_F(Default3DSceneTest, FrameLeavesBlendingDepthAndCullingSet) {
    // The four items take different routes through the frame: drawn separately, in layer 1, in
    // draw pass 1 and with a transformer. Together with the background, they let many passes
    // change GL state.
    akGR::DrawItem& separate = add(box({-1, -1, 0}, {1, 1, 1}));
    separate.drawnSeparately = true;
    separate.addToScene();
    akGR::DrawItem& layerOne = add(rectangle(-2, -2, -1, -1, 0));
    layerOne.layer = 1;
    layerOne.addToScene();
    akGR::DrawItem& overlay = add(rectangle(0, 0, 4, 4, 0));
    overlay.drawPass = 1;
    overlay.addToScene();
    akGR::DrawItem& billboard = add(rectangle(2, 2, 3, 3, 0));
    billboard.setTransformer(vn::Reference<akGR::Transformer>(new Offset(0)));
    billboard.addToScene();
    scene->getSceneOptions().setBackgroundShader(
        vn::Reference<akGR::Shader>(new akGR::BackgroundShader(akGR::BackgroundShader::createDefaultRamp())));
    // With everything on, the passes must undo their changes; with everything off, the frame must
    // still set the same final state and not rely on a pass to do it.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) scene->getSceneOptions().setPass(i, on);
        frame();
        GLint value = 0;
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        glGetIntegerv(GL_BLEND_SRC_RGB, &value);
        EXPECT_EQ(value, GL_SRC_ALPHA);
        glGetIntegerv(GL_BLEND_DST_RGB, &value);
        EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        GLboolean writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
        // glClear obeys the depth mask, so with writes left off the next frame's clear would keep
        // the old depths.
        EXPECT_TRUE(writes);
        glGetIntegerv(GL_DEPTH_FUNC, &value);
        EXPECT_EQ(value, GL_LEQUAL);
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        // GL holds an error until it is read, so this speaks for the calls of the frame and not
        // just the last one.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

}  // namespace
