/*
 * Asks the draw system which items lie under a window point and checks the ids, the order of depth
 * and the returned depth. A fixture puts model items in a simple scene seen from above; most tests
 * describe small scenes in tables, add the items and compare the hits with expected sets. Two
 * larger tests compare the hit test with itself: once with state left by another camera against a
 * fresh start, and once the records-only path against the full one. Filters and the ordering of
 * configurations are tested without a scene.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Graphics/Scene/akGRSimpleScene.h"
#include "GraphicsScene/SceneItems.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Resources/akRESImageKeys.h"
#include "Support/TraceCapture.h"

namespace {

using scenetest::modelItem;
using scenetest::rectangle;

// One pixel a unit over a 64 × 64 viewport centred on the origin: window
// point (32, 32) has its pixel centre over world (0.5, 0.5).
class HitTest : public scenetest::SceneTest {
public:
    // The base SetUp may skip the test, and then the scene and draw system must not be touched.
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) return;
        scene = new akGR::SimpleScene(&deviceContext, true);
        drawSystem->setScene(vn::Reference<akGR::Scene>(scene.get()));
        camera = scenetest::topCamera(64, 32);
    }

    // Runs after a skipped SetUp as well, hence the check on drawSystem. Items go first, then the
    // draw system's hold on the scene, then the scene itself, all before the base fixture tears
    // down what they rely on.
    void TearDown() override {
        items.clear();
        if (drawSystem) drawSystem->setScene(vn::Reference<akGR::Scene>());
        scene = vn::Reference<akGR::SimpleScene>();
        SceneTest::TearDown();
    }

    // The item is made but not yet put in the scene, so a caller can still set its pass, layer or
    // image. The returned reference is to the item itself, so it stays valid when items grows.
    akGR::DrawItem& add(int id, const vn::Reference<vnGeom::CompactMesh>& mesh) {
        items.push_back(modelItem(vn::Reference<akGR::Scene>(scene.get()), mesh, {1, 0, 0, 1}, id));
        return *items.back();
    }

    // Puts the waiting items in the scene and runs one hit test. Ids are gathered in a set, so
    // neither the order of the records nor repeated ids matter to the cases.
    std::set<int> hits(const akGR::HitTestConfig& config, double x = 32, double y = 32) {
        for (auto& item : items)
            if (!item->inScene) item->addToScene();
        vn::vector<akGR::HitRecord> records;
        drawSystem->hitTest(camera, {x, y}, config, records);
        std::set<int> ids;
        for (int i = 0; i < records.size(); ++i) ids.insert(records[i].id);
        return ids;
    }

    vn::Reference<akGR::SimpleScene> scene;
    std::vector<vn::Reference<akGR::DrawItem>> items;
    vnGeom::Camera camera;
};

// A width × 1 image whose texels are transparent left of the middle.
akRES::ImageKey halfTransparent() {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(2, 1);
    auto* pixels = static_cast<unsigned char*>(image->rawData());
    // Two texels of four bytes: the first has alpha 0, the second is opaque white.
    const unsigned char texels[] = {0, 0, 0, 0, 255, 255, 255, 255};
    std::copy(texels, texels + 8, pixels);
    return akRES::ImageKey(
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
}

TEST_F(HitTest, WhatIsHitUnderThePoint) {
    // Builds a scene and adjusts the configuration, then names the ids expected at window point
    // (x, 32).
    struct Case {
        const char* name;
        std::function<void(HitTest&, akGR::HitTestConfig&)> build;
        std::set<int> hit;
        double x = 32;
    };
    const akRES::ImageKey image = halfTransparent();
    const auto overlay = [&](HitTest& t) -> akGR::DrawItem& {
        // Stretched over the 64 pixel viewport, the image is transparent for x below 32 and opaque
        // above. An area of 8 reaches 8 pixels either way: a point at 16 sees columns 8 to 24, all
        // transparent, and one at 48 sees 40 to 56, all opaque.
        akGR::DrawItem& item = t.add(5, rectangle(0, 0, 64, 64, 0));  // in window pixels
        item.drawPass = 1;
        item.imageKey = image;
        return item;
    };
    const std::vector<Case> cases = {
        {"of two opaque quads only the nearer",
         [](HitTest& t, akGR::HitTestConfig&) {
             // The last argument is the height. The camera looks down from above, so the greater
             // height is nearer, and 2 hides 1.
             t.add(1, rectangle(-20, -20, 20, 20, 0));
             t.add(2, rectangle(-20, -20, 20, 20, 1));
         },
         {2}},
        {"the nearer first",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(2, rectangle(-20, -20, 20, 20, 1));
             t.add(1, rectangle(-20, -20, 20, 20, 0));
         },
         {2}},
        {"a background item is never hit",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-20, -20, 20, 20, 0));
             // This quad is the nearest of the two, so only its pass can keep it from being hit.
             t.add(2, rectangle(-20, -20, 20, 20, 5)).drawPass = 2;
         },
         {1}},
        {"layer 1 beats a nearer layer-0 item",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-20, -20, 20, 20, 2));
             // Seven units below the other quad, it still wins, because the layer counts before
             // the depth.
             t.add(3, rectangle(-20, -20, 20, 20, -5)).layer = 1;
         },
         {3}},
        {"not pickable is never hit",
         [](HitTest& t, akGR::HitTestConfig&) { t.add(1, rectangle(-20, -20, 20, 20, 0)).pickable = false; },
         {}},
        {"alpha-tested overlay over a transparent texel",
         [&](HitTest& t, akGR::HitTestConfig& c) {
             overlay(t);
             c.area = 8;
         },
         {},
         16},
        {"the same overlay without alpha test",
         [&](HitTest& t, akGR::HitTestConfig& c) {
             overlay(t);
             c.area = 8;
             c.alphaTest = false;
         },
         {5},
         16},
        {"the same overlay over an opaque texel",
         [&](HitTest& t, akGR::HitTestConfig& c) {
             overlay(t);
             c.area = 8;
         },
         {5},
         48},
        {"a line is hit on one visible fragment",
         [](HitTest& t, akGR::HitTestConfig&) {
             // The nearer quad hides the line as far as x = 16, so only the line's right end
             // shows.
             t.add(1, rectangle(-40, -40, 16, 40, 1));
             t.add(4, scenetest::segment({-40, 0.5f, 0}, {40, 0.5f, 0}));
         },
         {1, 4}},
        {"a sliver of triangles in the same place is not",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-40, -40, 16, 40, 1));
             // A strip one unit, so one pixel, high shows in the same stretch as the line above.
             // Triangles need more visible fragments than a line does, so it is not hit.
             t.add(4, rectangle(-40, 0, 40, 1, 0));
         },
         {1}},
        {"candidate filter on id 7 lets a farther item be hit",
         [](HitTest& t, akGR::HitTestConfig& c) {
             // Item 3 covers item 7, but a rejected candidate does not hide what lies behind it.
             t.add(3, rectangle(-20, -20, 20, 20, 1));
             t.add(7, rectangle(-20, -20, 20, 20, 0));
             auto* filter = new akGR::DrawItemPropertyHitFilter;
             filter->setId(7);
             c.candidateFilter = filter;
         },
         {7}},
        // 60 items over a 37 × 37 map draw more fragments than a test keeps
        // from the writing pass: the later ones are drawn again to be tested.
        {"of many covering items the nearest, drawn last",
         [](HitTest& t, akGR::HitTestConfig& c) {
             // The heights rise with the id, up to 0.6 for item 60. An area of 18 gives 2 × 18 + 1
             // = 37 pixels a side, or 1,369 fragments for each item.
             for (int id = 1; id <= 60; ++id) t.add(id, rectangle(-40, -40, 40, 40, 0.01f * float(id)));
             c.area = 18;
         },
         {60}},
        {"of many covering items the nearest, drawn early",
         [](HitTest& t, akGR::HitTestConfig& c) {
             // Item 20 at 0.9 stands above item 60 at 0.6, so items drawn after it must be tested
             // against its depth and lose.
             for (int id = 1; id <= 60; ++id)
                 t.add(id, rectangle(-40, -40, 40, 40, id == 20 ? 0.9f : 0.01f * float(id)));
             c.area = 18;
         },
         {20}},
        {"area 0 hits the item under the pixel",
         [](HitTest& t, akGR::HitTestConfig& c) {
             t.add(1, rectangle(-20, -20, 20, 20, 0));
             // Nearer, but it starts at (10, 10), well away from the point over (0.5, 0.5); a
             // one-pixel test must not see it.
             t.add(2, rectangle(10, 10, 20, 20, 1));
             c.area = 0;
         },
         {1}},
    };
    for (const Case& c : cases) {
        // Dropping the references takes the previous case's items out of the scene.
        items.clear();
        akGR::HitTestConfig config;
        c.build(*this, config);
        EXPECT_EQ(hits(config, c.x), c.hit) << c.name;
    }
}

TEST_F(HitTest, AreaZeroIsOnePixelWithOneVisibleNeededAndTheDepthIsReturned) {
    add(1, rectangle(-20, -20, 20, 20, 0));
    akGR::HitTestConfig config;
    config.area = 0;
    std::string trace;
    vn::vector<akGR::HitRecord> records;
    float depth;
    {
        // The channel is on only round this one hit test, and the text is read while the capture
        // still exists.
        akSupport::debugChannels().channel(31)->enable(true);
        TraceCapture capture;
        items[0]->addToScene();
        depth = drawSystem->hitTest(camera, {32, 32}, config, records);
        trace = capture.text();
        akSupport::debugChannels().channel(31)->enable(false);
    }
    EXPECT_NE(trace.find("Hit test area: 1x1 (min 1 visible)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Created 1 hit records."), std::string::npos) << trace;
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].id, 1);
    EXPECT_LT(depth, 1.0f);

    // With the scene empty, the hit test returns FLT_MAX and clears the record left in the vector
    // by the call before.
    items.clear();
    EXPECT_EQ(drawSystem->hitTest(camera, {32, 32}, config, records), FLT_MAX);
    EXPECT_EQ(records.size(), 0);
}

// A value of -1 leaves a property unchecked; any other value rejects the items that differ from
// it. Item 7 keeps its default pass and property, both 0 by this table, while the other item has
// pass 1 and property 2.
TEST(HitFilters, PropertyAndComposingFilters) {
    vn::Reference<akGR::DrawItem> seven = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 7, nullptr);
    vn::Reference<akGR::DrawItem> other = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 3, nullptr);
    other->drawPass = 1;
    other->itemProperty = 2;
    struct Case {
        const char* name;
        int id, drawPass, itemProperty;
        bool rejectsSeven, rejectsOther;
    };
    const Case cases[] = {
        {"all -1", -1, -1, -1, false, false},
        {"id 7", 7, -1, -1, false, true},
        {"draw pass 1", -1, 1, -1, true, false},
        {"item property 0", -1, -1, 0, false, true},
    };
    for (const Case& c : cases) {
        vn::Reference<akGR::DrawItemPropertyHitFilter> filter(new akGR::DrawItemPropertyHitFilter);
        filter->setId(c.id);
        filter->drawPass = c.drawPass;
        filter->itemProperty = c.itemProperty;
        EXPECT_EQ(filter->reject(seven.get()), c.rejectsSeven) << c.name;
        EXPECT_EQ(filter->reject(other.get()), c.rejectsOther) << c.name;
    }

    // With no filters inside, nothing is rejected, and adding a null filter leaves the list empty.
    vn::Reference<akGR::ComposingHitFilter> composed(new akGR::ComposingHitFilter);
    EXPECT_FALSE(composed->reject(seven.get()));
    composed->addFilter(vn::Reference<akGR::HitFilter>());
    EXPECT_EQ(composed->filters.size(), 0);
    vn::Reference<akGR::DrawItemPropertyHitFilter> byId(new akGR::DrawItemPropertyHitFilter);
    byId->setId(7);
    vn::Reference<akGR::DrawItemPropertyHitFilter> byPass(new akGR::DrawItemPropertyHitFilter);
    byPass->drawPass = 0;
    // Item 7 satisfies both the pass and the id filter and gets through; the other item, with pass
    // 1 and id 3, satisfies neither.
    composed->addFilter(vn::Reference<akGR::HitFilter>(byPass.get()));
    composed->addFilter(vn::Reference<akGR::HitFilter>(byId.get()));
    EXPECT_FALSE(composed->reject(seven.get()));
    EXPECT_TRUE(composed->reject(other.get()));
}

// The order shows which field counts first: alpha test before area, and area before depth
// tolerance. The wide key sorts after the tolerant one despite its smaller tolerance, and the key
// without alpha test comes last despite its smaller area. The keys go in out of order, so the
// result comes from the comparison.
TEST(HitFilters, ConfigurationsOrderAsMapKeys) {
    akGR::HitTestConfig exact, tolerant, noAlpha, wide;
    tolerant.depthTolerance = 0.5f;
    noAlpha.alphaTest = false;
    wide.area = 18;
    std::map<akGR::HitTestConfig, const char*> keys;
    keys[tolerant] = "tolerant";
    keys[noAlpha] = "no alpha";
    keys[wide] = "wide";
    keys[exact] = "exact";
    std::vector<std::string> order;
    for (const auto& [config, name] : keys) order.push_back(name);
    EXPECT_EQ(order, (std::vector<std::string>{"exact", "tolerant", "wide", "no alpha"}));
    // std::map needs a strict order, in which no key comes before itself.
    EXPECT_FALSE(exact < exact);

    // Filters order by address; a copy shares its filters.
    akGR::HitTestConfig filtered;
    filtered.candidateFilter = new akGR::ComposingHitFilter;
    const akGR::HitTestConfig copy = filtered;
    EXPECT_EQ(copy.candidateFilter.get(), filtered.candidateFilter.get());
    // A configuration without a filter sorts before one that has a filter.
    EXPECT_TRUE(exact < filtered);
    EXPECT_FALSE(filtered < copy || copy < filtered);
}

// Hit tests through one camera after another keep nothing of the earlier
// camera: each answers as a first hit test through its own would, the
// returned depth bit for bit included.
TEST_F(HitTest, EachCameraAnswersForItselfWhateverCameTestedBefore) {
    // Item 1 covers 0 to 8 in x and y, item 2 covers -8 to 0 and lies higher. Through the first
    // camera, point (36, 36) is over (4.5, 4.5) and hits item 1, while (28, 28) is over (-3.5,
    // -3.5) and hits item 2.
    add(1, rectangle(0, 0, 8, 8, 0));
    add(2, rectangle(-8, -8, 0, 0, 2));
    vnGeom::Camera moved = camera;
    // Eight units to the right, point (36, 36) looks at x = 12.5, past the edge of item 1, so an
    // answer kept from the first camera would be wrong.
    moved.lookAt({8, 0, 0}, {8, 0, 20}, vnLinear::UnitVector(0, 1, 0));
    vnGeom::Camera wider = scenetest::topCamera(64, 48);
    vnGeom::Camera deeper = camera;
    vnGeom::Camera::Frustum frustum = deeper.getFrustum();
    // Only the depth range changes, so the same items are hit but at other depths; ids alone would
    // not show stale state here.
    frustum.setNearFar(1, 50, false);
    deeper.setFrustum(frustum);
    const vnGeom::Camera* cameras[] = {&camera, &moved, &wider, &deeper};
    const vnLinear::Point2 points[] = {{36, 36}, {28, 28}, {32, 32}, {31, 31}, {20, 36}, {44, 36}};
    for (auto& item : items) item->addToScene();
    akGR::HitTestConfig single;
    single.area = 0;
    akGR::HitTestConfig square;
    square.area = 2;
    struct Answer {
        float depth;
        std::vector<int> ids;
    };
    // A hit test of another area size starts from a fresh state.
    auto ask = [&](const vnGeom::Camera& c, const vnLinear::Point2& p, bool fresh) {
        // With fresh set, a test of the square area runs first to discard what earlier
        // single-pixel tests left. Its records are replaced by those of the real question.
        vn::vector<akGR::HitRecord> records;
        if (fresh) drawSystem->hitTest(c, p, square, records);
        Answer answer{drawSystem->hitTest(c, p, single, records), {}};
        for (int i = 0; i < records.size(); ++i) answer.ids.push_back(records[i].id);
        return answer;
    };
    std::set<std::vector<int>> seen;
    for (const vnLinear::Point2& p : points)
        for (int first = 0; first < 4; ++first)
            for (int second = 0; second < 4; ++second) {
                SCOPED_TRACE(testing::Message()
                             << p.x << "," << p.y << " cameras " << first << ", " << second);
                // The second camera's answer from a fresh start is the reference. The first camera
                // is then asked, which leaves its state behind, and the second is asked again on
                // top of it. Pairs of the same camera also check that reuse without a change gives
                // the same answer.
                const Answer expected = ask(*cameras[second], p, true);
                ask(*cameras[first], p, true);
                const Answer kept = ask(*cameras[second], p, false);
                EXPECT_EQ(kept.ids, expected.ids);
                // Compares the bits, since == would take 0.0 and -0.0 for equal.
                EXPECT_EQ(std::memcmp(&kept.depth, &expected.depth, sizeof(float)), 0);
                seen.insert(expected.ids);
            }
    // The table reaches both items, either alone, and neither.
    EXPECT_GE(seen.size(), 3u);
}

// The records-only hit test answers where it can without the depth map;
// it must give, point for point, the records of the full hit test: on
// edges, diagonals and corners, in single-pixel steps and between, for one
// item and for several, through both kinds of camera.
TEST_F(HitTest, RecordsAloneEqualTheFullHitTestAtEveryPoint) {
    // A copy of the first camera, so the viewport stays the same, but looking at the scene at a
    // slant: edges that run along pixel rows from above cross them here.
    vnGeom::Camera perspective = camera;
    vnGeom::Camera::Frustum frustum;
    frustum.setWindow({-1.6, -1.6}, {1.6, 1.6});
    frustum.setNearFar(1, 100, false);
    perspective.setFrustum(frustum);
    perspective.lookAt({3, -2, 0}, {-6, -9, 18}, vnLinear::UnitVector(0, 1, 0));
    // Makes a filter that rejects every item whose id is not the given one.
    const auto idIs = [](int id) {
        vn::Reference<akGR::DrawItemPropertyHitFilter> filter(new akGR::DrawItemPropertyHitFilter);
        filter->setId(id);
        return vn::Reference<akGR::HitFilter>(filter.get());
    };
    // A disc of thin triangles round (cx, cy).
    const auto disc = [](float cx, float cy, float r, int n, float z) {
        // Vertex 0 is the centre, and n rim vertices follow it as 1 to n.
        std::vector<float> corners = {cx, cy, z};
        for (int k = 0; k < n; ++k) {
            const double a = 2 * 3.141592653589793 * k / n;
            corners.insert(corners.end(), {cx + r * float(std::cos(a)), cy + r * float(std::sin(a)), z});
        }
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n + 1, corners.data()));
        std::vector<vnGeom::MeshTriangle> fan;
        // The modulo closes the fan: with n = 24, the last triangle is 0, 24, 1.
        for (int k = 0; k < n; ++k) fan.push_back({0, 1 + k, 1 + (k + 1) % n});
        mesh->setTriangles(n, fan.data());
        return mesh;
    };
    // The camera is held by pointer, so it must outlive the table; both cameras are declared
    // before it.
    struct Case {
        const char* name;
        std::function<void(HitTest&, akGR::HitTestConfig&)> build;
        const vnGeom::Camera* camera;
    };
    const std::vector<Case> cases = {
        {"one rectangle", [](HitTest& t, akGR::HitTestConfig&) { t.add(1, rectangle(-9, -7, 11, 6, 0)); },
         &camera},
        {"overlapping rectangles at two depths",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-9, -7, 5, 6, 0));
             t.add(2, rectangle(-2, -3, 11, 9, 1));
         },
         &camera},
        {"side by side, sharing an edge",
         [](HitTest& t, akGR::HitTestConfig&) {
             // The shared edge at x = 1 falls on window x = 33, the border between two pixels,
             // where both ways of testing must pick the same side.
             t.add(1, rectangle(-9, -7, 1, 6, 0));
             t.add(2, rectangle(1, -7, 11, 6, 0));
         },
         &camera},
        {"a disc of thin triangles",
         [&](HitTest& t, akGR::HitTestConfig&) { t.add(3, disc(0.3f, -0.6f, 9.5f, 24, 0)); }, &camera},
        {"through a perspective camera",
         [&](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-9, -7, 11, 6, 0));
             t.add(4, disc(-5, 5, 4, 7, 2));
         },
         &perspective},
        {"beyond the far plane in part",
         [](HitTest& t, akGR::HitTestConfig&) {
             // The second rectangle lies within the outline of the first and 85 units below it.
             t.add(1, rectangle(-9, -7, 11, 6, 0));
             t.add(2, rectangle(-4, -4, 4, 4, -85));
         },
         &camera},
        {"filters by id",
         [&](HitTest& t, akGR::HitTestConfig& c) {
             t.add(1, rectangle(-9, -7, 5, 6, 1));
             t.add(2, rectangle(-2, -3, 11, 9, 0));
             // Here the id filter sits inside a composing filter for the candidates and stands
             // alone for the visible items. Item 1 is nearer where the two overlap, but it is
             // rejected.
             auto* both = new akGR::ComposingHitFilter;
             both->addFilter(idIs(2));
             c.candidateFilter = both;
             c.visibleFilter = idIs(2);
         },
         &camera},
        {"a visible filter that passes one of two",
         [&](HitTest& t, akGR::HitTestConfig& c) {
             // Nothing overlaps: item 1 ends at x = 5 and item 2 starts at 6, so the visible
             // filter alone decides that item 1 is not reported.
             t.add(1, rectangle(-9, -7, 5, 6, 0));
             t.add(2, rectangle(6, -7, 11, 6, 0));
             c.visibleFilter = idIs(2);
         },
         &camera},
        {"layer 1 and an overlay",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-9, -7, 11, 6, 0));
             t.add(2, rectangle(-3, -3, 3, 3, 4)).layer = 1;
             // An item of pass 1 is placed in window pixels, so this one spans 30 to 40 there and
             // overlaps both of the others near the middle.
             t.add(3, rectangle(30, 30, 40, 40, 0)).drawPass = 1;
         },
         &camera},
        {"a line over a rectangle",
         [](HitTest& t, akGR::HitTestConfig&) {
             t.add(1, rectangle(-9, -7, 11, 6, 0));
             // At y = 0.5 the line runs through the centres of one row of pixels, one unit above
             // the rectangle.
             t.add(4, scenetest::segment({-9, 0.5f, 1}, {11, 0.5f, 1}));
         },
         &camera},
    };
    // Turns records into tuples that compare field by field, owners by address. The results stay
    // in a vector, so the two hit tests must also agree on the order.
    const auto records = [](const vn::vector<akGR::HitRecord>& r) {
        std::vector<std::tuple<const void*, int, int, bool>> out;
        for (int i = 0; i < r.size(); ++i) out.emplace_back(r[i].owner, r[i].id, r[i].label, r[i].subitem);
        return out;
    };
    for (const Case& c : cases) {
        items.clear();
        akGR::HitTestConfig config;
        // Both hit tests look at a single pixel, so each point has a sharp answer on either side
        // of an edge.
        config.area = 0;
        c.build(*this, config);
        for (auto& item : items) item->addToScene();
        // Two empty results also count as equal, so the hits are counted to show that the
        // comparison had something to compare.
        int hit = 0, tested = 0;
        // Quarter pixels, and steps that fall between them, over every edge.
        for (double step : {0.25, 0.37})
            for (double y = 17; y <= 47; y += step)
                for (double x = 17; x <= 47; x += step) {
                    // Points run from 17 to 47 in both directions, about 15 units either side of
                    // the world origin, which takes in the shapes seen from above with a margin.
                    // Steps of 0.25 land exactly on pixel borders and centres; steps of 0.37
                    // mostly fall between them.
                    vn::vector<akGR::HitRecord> full, alone;
                    drawSystem->hitTest(*c.camera, {x, y}, config, full);
                    drawSystem->hitTestRecords(*c.camera, {x, y}, config, alone);
                    EXPECT_EQ(records(alone), records(full)) << c.name << " at " << x << ", " << y;
                    hit += full.size() > 0;
                    ++tested;
                }
        // Each scene is hit at some points and missed at others.
        EXPECT_GT(hit, 0) << c.name;
        EXPECT_LT(hit, tested) << c.name;
    }
}

}  // namespace
