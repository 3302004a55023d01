/*
 * Feeds boxes to a world that merges items into chunks and checks how the chunks follow additions,
 * removals and material changes. Items are handed over by plain pointer, while the fixture's list
 * keeps them alive. Changes are noted between frames and take effect when a frame calls prepare
 * and then draw. The tests read chunk counts, debug output, recorded GL calls and pixels to see
 * the outcome.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Geom/vnGeomBoundingBox.h"
#include "Graphics/Scene/akGRConsolidatedWorld.h"
#include "Graphics/Scene/akGRDrawObject.h"
#include "Graphics/akMATMaterial.h"
#include "GraphicsScene/SceneItems.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenDrawCache.h"
#include "support/GLRecorder.h"
#include "support/LogCapture.h"

namespace {

class ConsolidatedWorldTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) return;
        camera = scenetest::topCamera(gltest::kScreenSize, 4);
    }

    // The material is set before the world sees the item. The returned reference stays good as the
    // list grows, because the list moves references and not the items.
    akGR::DrawItem& add(float x, float y, const vn::Reference<akMAT::Material>& material,
                        const vnUtil::Color& color = {1, 0, 0, 1}) {
        items.push_back(scenetest::modelItem(vn::Reference<akGR::Scene>(),
                                             scenetest::box({x, y, 0}, {x + 0.5f, y + 0.5f, 0.5f}), color));
        items.back()->material = material;
        world.addItem(items.back().get());
        return *items.back();
    }

    // Looks at the first group alone, which must exist even before any item has been drawn.
    int chunkCount() const {
        return int(world.getDrawCache().getGroups().front()->getImpl()->getChunks().size());
    }

    void frame(const akGR::ItemShaderFunction& shaderOf = akGR::ItemShaderFunction(),
               const akGR::ItemFilter& filter = akGR::ItemFilter(), int flag = 0) {
        gltest::view().bindScreen();
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        akGR::SceneContext scene;
        // prepare has to run before draw, since it is here that pending additions and removals
        // reach the chunks.
        world.prepare(&deviceContext, &scene);
        world.draw(camera, &deviceContext, shaderOf, filter, flag);
        glDisable(GL_DEPTH_TEST);
    }

    // The screen pixel over world point (x, y): 8 pixels a unit.
    static std::array<int, 3> at(double x, double y) {
        unsigned char p[4] = {};
        // World (0.25, 0.25) becomes pixel (34, 34), as 4.25 × 8 = 34.
        glReadPixels(int((x + 4) * 8), int((y + 4) * 8), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    vnGeom::Camera camera;
    // Members are destroyed in reverse order, so the world goes before the items it was given
    // pointers to.
    std::vector<vn::Reference<akGR::DrawItem>> items;
    akGR::ConsolidatedWorld world;
};

TEST_F(ConsolidatedWorldTest, RegroupsOnlyAtFramesAndLeavesNothingOfPassingItems) {
    akGR::DrawItem& first = add(0, 0, nullptr);
    EXPECT_EQ(chunkCount(), 0);  // nothing before the first frame
    EXPECT_EQ(world.getDrawCache().findChunk(world.findObject(&first)), nullptr);
    frame();
    EXPECT_EQ(chunkCount(), 1);
    EXPECT_EQ(at(0.25, 0.25), (std::array<int, 3>{255, 0, 0}));

    // This item enters and leaves between two frames. Its own material would have called for a
    // second chunk, so a count of 1 shows it was never grouped. The fixture still holds it, which
    // keeps the pointer valid for the calls below.
    akGR::DrawItem& passing = add(2, 2, new akMAT::Toon);
    world.removeItem(&passing);
    world.removeItem(&passing);  // no longer held: ignored
    frame();
    EXPECT_EQ(chunkCount(), 1);
    EXPECT_EQ(world.findObject(&passing), nullptr);
    EXPECT_EQ(at(2.25, 2.25), (std::array<int, 3>{255, 255, 255}));
}

TEST_F(ConsolidatedWorldTest, MaterialChangeRebuildsTheItemsChunk) {
    vn::Reference<akMAT::Material> toon(new akMAT::Toon({0, 0, 1, 1}));
    add(-2, -2, toon);
    akGR::DrawItem& changing = add(0, 0, toon);
    frame();
    EXPECT_EQ(chunkCount(), 1);
    // Setting the field alone tells the world nothing; updateItem reports it. The two items shared
    // one chunk, so that chunk is deleted and two take its place, one for each material: "1
    // deleted, 2 total".
    changing.material = new akMAT::WhiteWash;
    akGR::DrawItem stranger(vn::Reference<akGR::Scene>(), 9, nullptr);
    world.updateItem(&stranger);  // not held: ignored
    world.updateItem(&changing);
    // The channel is on for this one frame, so the captured text holds nothing from the first
    // grouping.
    vnRen::cacheDebugChannel().enable(true);
    LogCapture capture;
    frame();
    const std::string printed = capture.text();
    vnRen::cacheDebugChannel().enable(false);
    EXPECT_NE(printed.find("(1 chunks deleted, 2 chunks total)"), std::string::npos) << printed;
    EXPECT_STREQ(world.findObject(&changing)->getShadingAlg()->name.c_str(), "WhiteWashAlg");
}

TEST_F(ConsolidatedWorldTest, IgnoresShaderFunctionFilterAndFlagAndKeepsTheBox) {
    add(0, 0, nullptr, {0, 1, 0, 1});
    int asked = 0;
    // The function would count each call and the filter would answer true for every item; the box
    // must be drawn and the count stay 0 all the same.
    frame([&asked](vn::Reference<akGR::Shader>&, akGR::DeviceContext*, akGR::DrawItem*) { ++asked; },
          [](const akGR::DrawItem*) { return true; }, 1);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(at(0.25, 0.25), (std::array<int, 3>{0, 255, 0}));
    vnGeom::BoundingBox box;
    // The item lies between 0 and 0.5, so a box replaced by the item's own would shrink from -1
    // and 7.
    box.min[0] = box.min[1] = box.min[2] = -1;
    box.max[0] = box.max[1] = box.max[2] = 7;
    world.getBoundingBox(box, akGR::ItemFilter());
    EXPECT_EQ(box.min[0], -1);
    EXPECT_EQ(box.max[2], 7);
}

// 50 small cubes of one material share a program and draw in whole chunks.
TEST_F(ConsolidatedWorldTest, CubesOfOneMaterialDrawWithOneProgramPerChunk) {
    vn::Reference<akMAT::Material> toon(new akMAT::Toon({0, 0, 1, 1}));
    // Ten columns and five rows, 0.75 apart with cubes 0.5 wide, so none overlap.
    for (int i = 0; i < 50; ++i) add(-4 + 0.75f * float(i % 10), -4 + 0.75f * float(i / 10), toon);
    frame();  // the program is built outside the recorded frame
    gltest::GLRecorder recorder;
    frame();
    int programs = 0;
    // Calls that unbind the program are left out; the comparison adds 1 for each real bind.
    for (const std::string& call : recorder.matching("glUseProgram(")) programs += call != "glUseProgram(0)";
    const int draws =
        int(recorder.matching("glDrawElements(").size() + recorder.matching("glDrawArrays(").size());
    EXPECT_EQ(programs, 1);
    EXPECT_GE(chunkCount(), 1);
    // Drawing cube by cube would give 50 calls here instead of one for each chunk.
    EXPECT_EQ(draws, chunkCount());
    EXPECT_NE(at(-3.75, -3.75), (std::array<int, 3>{255, 255, 255}));
}

}  // namespace
