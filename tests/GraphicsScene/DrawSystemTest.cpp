/*
 * Tests the draw system from emission to pixels. An emitter turns its current state into draw
 * items, the draw system keeps those items per owner and tells its scene of additions and
 * removals, and render targets draw scenes through viewports. Recording subclasses count what
 * reaches a scene or context, while text captured from debug channel 37 shows what a frame or an
 * emission reported. Work is reported when an emitter ends, so the tests close the emitter's scope
 * before they look at items or traces. The last test goes through the whole path and reads colours
 * back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRSimpleScene.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenVBO.h"
#include "Render/GL/vnGL.h"
#include "Support/TraceCapture.h"

namespace draw_system_test {
namespace {

using DrawSystemTest = scenetest::SceneTest;

// Keeps a debug channel enabled for one scope. The destructor switches the channel off whatever
// its state was before, so nesting two of these on one index would silence the outer one early.
class ChannelOn {
public:
    explicit ChannelOn(int index) : mIndex(index) { akSupport::debugChannels().channel(index)->enable(true); }
    ~ChannelOn() { akSupport::debugChannels().channel(mIndex)->enable(false); }

private:
    int mIndex;
};

// Counts what its items tell it; draws nothing.
class RecordingScene : public akGR::Scene {
public:
    RecordingScene() : akGR::Scene(nullptr) {}
    void itemChanged(akGR::DrawItem* item, int change) override {
        if (change == kAdded) {
            ++added;
            items.push_back(item);
        } else if (change == kRemoved) {
            ++removed;
            items.remove(item);
        }
    }
    void draw(vnGeom::Camera&) override { ++draws; }
    const vn::list<akGR::DrawItem*>& getItems() const override { return items; }
    void getBoundingBox(vnGeom::BoundingBox&, const akGR::ItemFilter&) override {}

    int added = 0;
    int removed = 0;
    int draws = 0;
    vn::list<akGR::DrawItem*> items;
};

// Counts its initialisations.
class CountingContext : public akGR::DeviceContext {
public:
    CountingContext() : akGR::DeviceContext(nullptr) {}
    void initialize() override {
        ++initializations;
        akGR::DeviceContext::initialize();
    }
    int initializations = 0;
};

// The corners run row by row, not round the edge. Triangles 0,1,2 and 3,2,1 share the diagonal 1-2
// and both wind counter-clockwise when x0 < x1 and y0 < y1, so neither half faces the other way.
vn::Reference<vnGeom::CompactMesh> square(float x0, float y0, float x1, float y1) {
    const float corners[] = {x0, y0, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0};
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4, corners));
    const vnGeom::MeshTriangle both[] = {{0, 1, 2}, {3, 2, 1}};
    mesh->setTriangles(2, both);
    return mesh;
}

// Only the viewport of the source camera is set; setPixelCamera derives the returned camera from
// it. Mesh coordinates then count in pixels, so a square from 16 to 48 covers pixel 32,32 but not
// 2,2.
vnGeom::Camera screenCamera() {
    vnGeom::Camera source;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(gltest::kScreenSize, gltest::kScreenSize);
    source.setViewport(viewport);
    vnGeom::Camera camera;
    akGR::setPixelCamera(source, camera, false);
    return camera;
}

// Reads from whichever framebuffer is current, so call it straight after the draw it is meant to
// examine. The buffer starts at zero, which is what a failed read would return.
std::vector<int> pixelAt(int x, int y) {
    unsigned char p[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2], p[3]};
}

// The loop runs over the expected values, so got must have at least as many entries as want. The
// index in the message tells which colour channel was off.
void expectNear(const std::vector<int>& got, const std::vector<int>& want, int tolerance) {
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST_F(DrawSystemTest, IdsAreTheSmallestFreeFromOne) {
    akGR::DrawSystem system(&deviceContext);
    EXPECT_EQ(system.allocateId(), 1);
    EXPECT_EQ(system.allocateId(), 2);
    EXPECT_EQ(system.allocateId(), 3);
    EXPECT_TRUE(system.releaseId(2));
    EXPECT_FALSE(system.releaseId(2));
    EXPECT_FALSE(system.releaseId(9));
    // With 1 and 3 still taken, the freed 2 is handed out before 4. Below, 1 and 3 are freed while
    // 2 is held, so the next three requests give 1, 3 and 4.
    EXPECT_EQ(system.allocateId(), 2);
    EXPECT_TRUE(system.releaseId(1));
    EXPECT_TRUE(system.releaseId(3));
    EXPECT_EQ(system.allocateId(), 1);
    EXPECT_EQ(system.allocateId(), 3);
    EXPECT_EQ(system.allocateId(), 4);
}

TEST_F(DrawSystemTest, TargetsDrawInListOrderAndRemovalDropsEveryEntry) {
    akGR::DrawSystem system(&deviceContext);
    vn::Reference<RecordingScene> sceneA(new RecordingScene), sceneB(new RecordingScene);
    vn::Reference<akGR::RenderTarget> a = system.createRenderTarget(), b = system.createRenderTarget();
    a->name = vnString::IString("A");
    b->name = vnString::IString("B");
    a->addViewport(new akGR::Viewport(vnGeom::Camera(), sceneA));
    b->addViewport(new akGR::Viewport(vnGeom::Camera(), sceneB));
    // Passing true puts a target at the front and false at the back, and a target may be listed
    // twice. The list grows from A to B, A and then to B, A, A, so one frame draws scene A twice
    // and scene B once.
    system.addRenderTarget(a, false);
    system.addRenderTarget(b, true);
    system.addRenderTarget(a, false);

    std::string trace;
    {
        ChannelOn on(37);
        TraceCapture capture;
        system.draw();
        trace = capture.text();
    }
    // find gives the first match, so this compares B's entry with the earlier of A's two.
    const std::size_t b0 = trace.find("RenderTarget: B");
    const std::size_t a0 = trace.find("RenderTarget: A");
    ASSERT_NE(b0, std::string::npos);
    ASSERT_NE(a0, std::string::npos);
    EXPECT_LT(b0, a0);
    EXPECT_EQ(sceneA->draws, 2);
    EXPECT_EQ(sceneB->draws, 1);

    // One call drops both entries of A, and removing a target that was not listed has no effect.
    // The next frame therefore leaves A at 2 draws and takes B from 1 to 2.
    system.removeRenderTarget(a);
    system.removeRenderTarget(vn::Reference<akGR::RenderTarget>(new akGR::RenderTarget));
    system.draw();
    EXPECT_EQ(sceneA->draws, 2);
    EXPECT_EQ(sceneB->draws, 2);
}

// No render target is added, so anything seen here comes from the frame itself. The two handlers
// append letters to one string, which makes their order visible: "ba" means before, then after,
// once each.
TEST_F(DrawSystemTest, EmptyFrameStillSignalsAndTraces) {
    akGR::DrawSystem system(&deviceContext);
    struct Counter {
        void before() { order += "b"; }
        void after() { order += "a"; }
        std::string order;
        vnRTB::Client client;
    } counter;
    vnRTB::connectMember(system.beforeDraw,
                         new vnRTB::FunctionVoidMember<Counter>(&counter, &Counter::before), counter.client);
    vnRTB::connectMember(system.afterDraw, new vnRTB::FunctionVoidMember<Counter>(&counter, &Counter::after),
                         counter.client);
    std::string trace;
    {
        ChannelOn on(37);
        TraceCapture capture;
        system.draw();
        trace = capture.text();
    }
    EXPECT_EQ(counter.order, "ba");
    const std::size_t begin = trace.find("-----Begin DrawSystem draw-----");
    const std::size_t end = trace.find("-----End DrawSystem draw-----");
    ASSERT_NE(begin, std::string::npos) << trace;
    ASSERT_NE(end, std::string::npos) << trace;
    EXPECT_LT(begin, end);
}

TEST_F(DrawSystemTest, FirstFrameInitialisesTheContextAndSetsBufferLimitsOnce) {
    // The pool is shared by the whole process, so an earlier test may already have set its limits.
    // That is why the check for a refused buffer further down runs only while limitsSet is false.
    vnRen::VBOPool& pool = vnRen::VBOPool::get();
    CountingContext context;
    {
        akGR::DrawSystem system(&context);
        EXPECT_FALSE(context.isInitialized());
        if (!pool.limitsSet) {
            // Until limits are set the pool hands out no buffer and returns null, so nothing
            // should ask it for one before the first frame.
            EXPECT_EQ(pool.createBuffer(16, nullptr, true, vnString::CString("early")), nullptr);
        }
        system.draw();
        EXPECT_TRUE(vnGL::entryPointsInitialized());
        EXPECT_EQ(context.initializations, 1);
        EXPECT_TRUE(pool.limitsSet);
        // Count and total size are capped only by the largest 32-bit signed integer. The size
        // limit of 23068672 equals 22 * 1024 * 1024.
        EXPECT_EQ(pool.limits.maxCount, 2147483647);
        EXPECT_EQ(pool.limits.maxTotalBytes, 2147483647);
        EXPECT_EQ(pool.limits.minSize, 0);
        EXPECT_EQ(pool.limits.maxSize, 23068672);

        // A second frame sets neither.
        vnRen::VBOPool::Limits changed = pool.limits;
        // An odd value acts as a marker: if the second frame set the limits again, 1234 would be
        // overwritten. The old value is put back afterwards because the pool outlives this test.
        changed.maxSize = 1234;
        pool.setLimits(changed);
        system.draw();
        EXPECT_EQ(context.initializations, 1);
        EXPECT_EQ(pool.limits.maxSize, 1234);
        changed.maxSize = 23068672;
        pool.setLimits(changed);
    }
    // The context was passed in by the test, which finalises it itself once the draw system using
    // it has gone out of scope.
    context.finalize();

    // An owning system makes its own context and finalises it at the end.
    akGR::DrawSystem owning;
    ASSERT_NE(owning.getDeviceContext(), nullptr);
    EXPECT_FALSE(owning.getDeviceContext()->isInitialized());
    owning.draw();
    EXPECT_TRUE(owning.getDeviceContext()->isInitialized());
    EXPECT_NE(owning.getDeviceContext()->fboPool, nullptr);
}

TEST_F(DrawSystemTest, SceneSwapAndDrawDataLookUp) {
    akGR::DrawSystem system(&deviceContext);
    vn::Reference<akGR::Scene> first(new RecordingScene), second(new RecordingScene);
    // setScene returns the scene it replaces, which is null the first time. The next call gives
    // back first, and passing that in again gives back second and leaves first in place.
    EXPECT_FALSE(system.setScene(first));
    vn::Reference<akGR::Scene> previous = system.setScene(second);
    EXPECT_EQ(previous.get(), first.get());
    EXPECT_EQ(system.setScene(previous).get(), second.get());
    EXPECT_EQ(system.getScene().get(), first.get());
    EXPECT_EQ(first->referenceCount(), 3);  // test, previous, draw system
    previous = nullptr;
    EXPECT_EQ(first->referenceCount(), 2);

    int owner = 0;
    // With false the call only looks up. Asking twice shows that the first miss did not create an
    // entry; with true the data is created once and the same pointer comes back afterwards.
    EXPECT_EQ(system.getDrawData(&owner, false), nullptr);
    EXPECT_EQ(system.getDrawData(&owner, false), nullptr);
    akGR::DrawData* data = system.getDrawData(&owner, true);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(system.getDrawData(&owner, true), data);
    EXPECT_EQ(data->isAttached(), &system);
    delete data;  // the owner's end: the draw system forgets it
    EXPECT_EQ(system.getDrawData(&owner, false), nullptr);
    system.getDrawData(&owner, true);  // left for the draw system's end
}

// Emits items through an emitter and returns the postEmit trace.
struct Emission {
    int count;
    // An index of -1 matches no item, so by default all items keep the common colour.
    int changedIndex = -1;
    bool duplicateByName = false;
    bool reversed = false;
};

class ReuseTest : public DrawSystemTest {
protected:
    // Runs one pass for the fixture's owner and returns the summary from "reused" to the end of
    // its line, or an empty string when there is none. Because the owner stays the same, a second
    // call is compared with what the first one left behind.
    std::string emit(akGR::DrawSystem& system, const Emission& emission, bool replace = false) {
        ChannelOn on(37);
        TraceCapture capture;
        {
            // This inner scope matters: the emitter finishes its pass in its destructor, so the
            // captured text is read only after the closing brace.
            akGR::DrawEmitter emitter(akGR::DrawHandle(&system, 1), &owner, replace);
            emitter.setMesh(mesh);
            for (int k = 0; k < emission.count; ++k) {
                // With three items, reversed turns k = 0, 1, 2 into i = 2, 1, 0. The item contents
                // stay the same and only the order of emission changes.
                const int i = emission.reversed ? emission.count - 1 - k : k;
                // Blue is i / 8, giving 0, 0.125 and 0.25, so that the items of a pass differ from
                // each other. The changed index also gets red 0.5, which stops it matching its
                // counterpart from the previous pass.
                emitter.setColor({i == emission.changedIndex ? 0.5f : 1.0f, 1, float(i) / 8, 1});
                emitter.setName(vnString::CString("first"));
                emitter.emit();
                if (emission.duplicateByName && k == 0) {
                    emitter.setName(vnString::CString("second"));
                    emitter.emit();
                }
            }
        }
        const std::string text = capture.text();
        const std::size_t at = text.find("reused");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    }

    int owner = 0;
    vn::Reference<vnGeom::CompactMesh> mesh = square(0, 0, 1, 1);
};

// Items are matched by content, not by position, so reversing a pass reuses all three. Changing
// one colour counts as one item deleted and one added: the scene sees 3 + 1 = 4 additions and 1
// removal.
TEST_F(ReuseTest, ReuseModeTellsTheSceneOnlyOfRealChanges) {
    struct Case {
        const char* name;
        Emission first, second;
        std::string trace;
        int added, removed;
    } const cases[] = {
        {"same three", {3}, {3}, "reused 3 items, added 0 items, deleted 0 items.", 3, 0},
        {"one colour changed", {3}, {3, 1}, "reused 2 items, added 1 items, deleted 1 items.", 4, 1},
        {"same three reversed",
         {3},
         {3, -1, false, true},
         "reused 3 items, added 0 items, deleted 0 items.",
         3,
         0},
        {"reversed, one changed",
         {3},
         {3, 1, false, true},
         "reused 2 items, added 1 items, deleted 1 items.",
         4,
         1},
        {"empty second pass", {3}, {0}, "reused 0 items, added 0 items, deleted 3 items.", 3, 3},
        // An item equal to one of the same pass but for its name never reaches the scene.
        {"duplicate", {3, -1, true}, {3, -1, true}, "reused 3 items, added 0 items, deleted 0 items.", 3, 0},
    };
    for (const Case& c : cases) {
        vn::Reference<RecordingScene> scene(new RecordingScene);
        akGR::DrawSystem system(&deviceContext);
        system.setScene(scene);
        const std::string firstTrace = emit(system, c.first);
        // The duplicate case emits four times, yet it too must report three items added.
        EXPECT_EQ(firstTrace, "reused 0 items, added 3 items, deleted 0 items.") << c.name;
        EXPECT_EQ(emit(system, c.second), c.trace) << c.name;
        EXPECT_EQ(scene->added, c.added) << c.name;
        EXPECT_EQ(scene->removed, c.removed) << c.name;
        EXPECT_EQ(system.getDrawData(&owner, false)->getItems().size(), c.second.count) << c.name;
        // Deleting the draw data withdraws whatever is left, so removals catch up with additions.
        // For one changed colour that is 1 earlier removal plus 3 now, making 4.
        delete system.getDrawData(&owner, false);
        EXPECT_EQ(scene->removed, c.added) << c.name;
        EXPECT_TRUE(scene->items.empty()) << c.name;
    }
}

// The duplicate is dropped in this mode as well, so four emits add 3 items. The second pass has
// equal content but still removes those 3 and adds 3 new ones, for 6 added. Clearing the data then
// removes the last 3.
TEST_F(ReuseTest, ReplaceModeReAddsEveryPassAndTracesNothing) {
    vn::Reference<RecordingScene> scene(new RecordingScene);
    akGR::DrawSystem system(&deviceContext);
    system.setScene(scene);
    EXPECT_EQ(emit(system, {3, -1, true}, true), "");
    EXPECT_EQ(scene->added, 3);
    EXPECT_EQ(emit(system, {3}, true), "");
    EXPECT_EQ(scene->added, 6);
    EXPECT_EQ(scene->removed, 3);
    system.getDrawData(&owner, false)->clear();
    EXPECT_EQ(scene->removed, 6);
}

// Returns a different x translation on each call, 1 and then 2, so a cached result would show up
// as a repeated value.
class ShiftTransformer : public akGR::Transformer {
public:
    vnLinear::AffineMatrix getTransform() override {
        vnLinear::AffineMatrix m;
        m.m[3][0] = ++calls;
        return m;
    }
    int calls = 0;
};

TEST_F(DrawSystemTest, ItemTransformsAndDefaults) {
    vn::Reference<akGR::DrawItem> item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 1, nullptr);
    EXPECT_EQ(item->color.red, 1.0f);
    EXPECT_EQ(item->color.green, 0.0f);
    EXPECT_EQ(item->color.blue, 0.0f);
    EXPECT_EQ(item->color.alpha, 1.0f);

    struct Case {
        double sx, sy, sz;
        bool flips;
    } const cases[] = {{-1, 1, 1, true}, {1, 1, 1, false}, {-1, -1, 1, false}, {2, 3, -0.5, true}};
    for (const Case& c : cases) {
        vnLinear::AffineMatrix m;
        m.m[0][0] = c.sx, m.m[1][1] = c.sy, m.m[2][2] = c.sz;
        item->setTransform(m);
        EXPECT_EQ(item->flipWinding, c.flips) << c.sx << c.sy << c.sz;
    }

    vn::Reference<ShiftTransformer> transformer(new ShiftTransformer);
    item->setTransformer(transformer);
    EXPECT_EQ(item->getTransformer(), transformer.get());
    EXPECT_EQ(item->getTransform().m[3][0], 1.0);
    EXPECT_EQ(item->getTransform().m[3][0], 2.0);

    // An attribute transform: M applies before the source, and the winding follows it.
    vnLinear::AffineMatrix mirror;
    mirror.m[0][0] = -1;
    vnLinear::AffineMatrix shift;
    shift.m[3][0] = 5;
    vn::Reference<akGR::AffineMatrixAttribute> source(
        new akSupport::StaticAttribute<vnLinear::AffineMatrix>(shift));
    vn::Reference<akGR::AffineMatrixAttribute> composed(new akGR::AffineMatrixPreMultAttr(mirror, source));
    item->setTransformAttribute(composed);
    vnLinear::Point p{1, 0, 0}, q;
    item->getTransform().transformPoint(q, p);
    EXPECT_EQ(q.x, 4.0);  // mirrored to -1, then shifted
    ASSERT_TRUE(item->flipWindingAttribute);
    EXPECT_TRUE(item->flipWindingAttribute->evaluate());
    // The source is a static attribute, and the winding derived from it must report itself as not
    // dynamic too.
    EXPECT_FALSE(item->flipWindingAttribute->dynamic());
}

// Each item gets its own geometry object over one shared mesh, so a result of 0 shows that
// geometry is compared by what it refers to and not by its own address.
TEST_F(DrawSystemTest, ItemOrderComparesEverythingButNameAndScene) {
    vn::Reference<vnGeom::CompactMesh> mesh = square(0, 0, 1, 1);
    auto make = [&](float red, const char* name) {
        vn::Reference<akGR::DrawItem> item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 1, nullptr);
        item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
        item->color.red = red;
        item->name = vnString::CString(name);
        return item;
    };
    vn::Reference<akGR::DrawItem> a = make(1, "a"), b = make(1, "b"), c = make(0.5f, "a");
    EXPECT_EQ(akGR::DrawItem::compare(*a, *b), 0);
    // Red 0.5 sorts before red 1, and swapping the arguments flips the sign. Further down, an item
    // without an image sorts before one that has an image.
    EXPECT_EQ(akGR::DrawItem::compare(*c, *a), -1);
    EXPECT_EQ(akGR::DrawItem::compare(*a, *c), 1);
    b->imageKey = scenetest::solidImage(1, 1, vnImage::Byte4{1, 2, 3, 4});
    EXPECT_EQ(akGR::DrawItem::compare(*a, *b), -1);
    EXPECT_EQ(akGR::DrawItem::compare(*b, *a), 1);
}

class EmitterTest : public DrawSystemTest {
protected:
    // The one item of an emission.
    akGR::DrawItem* only() {
        vn::vector<akGR::DrawItem*> items = system.getDrawData(&owner, false)->getItems();
        return items.size() == 1 ? items[0] : nullptr;
    }

    akGR::DrawSystem system{&deviceContext};
    int owner = 0;
    vn::Reference<vnGeom::CompactMesh> mesh = square(0, 0, 1, 1);
};

TEST_F(EmitterTest, FreshEmitterStateAndSetters) {
    {
        akGR::DrawEmitter emitter(akGR::DrawHandle(&system, 4), &owner, true);
        emitter.setMesh(mesh);
        emitter.emit();
        // The setters return the value they replace, which exposes the defaults: layer 1 and draw
        // pass 0. They run after emit, and the item checked below still has the old values because
        // it took them when it was emitted.
        EXPECT_EQ(emitter.setLayer(0), 1);
        EXPECT_EQ(emitter.setDrawPass(1), 0);
    }
    akGR::DrawItem* item = only();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->id, 4);
    EXPECT_EQ(item->owner, &owner);
    EXPECT_EQ(item->itemProperty, 1);
    EXPECT_EQ(item->layer, 1);
    EXPECT_EQ(item->drawPass, 0);
    // Four channels of 1 add up to 4, so an emitter starts out white, unlike a bare draw item,
    // which starts out red.
    EXPECT_EQ(item->color.red + item->color.green + item->color.blue + item->color.alpha, 4.0f);
    EXPECT_TRUE(item->transform == vnLinear::AffineMatrix::Identity);
    EXPECT_TRUE(item->visible && item->drawEnabled && item->pickable);
    EXPECT_FALSE(item->drawnSeparately || item->subitem);

    akRES::ImageKey image = scenetest::solidImage(1, 1, vnImage::Byte4{1, 2, 3, 4});
    akGR::Sampler2DKey sampler(akGR::TextureKey::create(image, false));
    akGR::DrawEmitter emitter(akGR::DrawHandle(&system, 4), &owner, true);
    // Image and sampler exclude each other: setting one clears the other, so the last call decides
    // which is used. Both directions are tried.
    emitter.setSampler(sampler);
    emitter.setImage(image);
    EXPECT_TRUE(emitter.imageKey);
    EXPECT_FALSE(emitter.samplerKey);
    emitter.setSampler(sampler);
    EXPECT_FALSE(emitter.imageKey);
    EXPECT_TRUE(emitter.samplerKey);
}

TEST_F(EmitterTest, RoundTranslationOnlyForWholeAxes) {
    vnLinear::AffineMatrix turned;
    // atan(1) is a quarter of pi, so this turns the axes by 45 degrees about z. Rounding must then
    // leave the translation alone even when it is switched on.
    turned.rotate(std::atan(1.0), vnLinear::UnitVector{0, 0, 1});
    struct Case {
        bool round;
        const vnLinear::AffineMatrix* axes;
        double x, y;
    } const cases[] = {
        {true, &vnLinear::AffineMatrix::Identity, 10, -4},
        {true, &turned, 10.4, -3.5},
        {false, &vnLinear::AffineMatrix::Identity, 10.4, -3.5},
    };
    for (const Case& c : cases) {
        vnLinear::AffineMatrix m = *c.axes;
        // With rounding, x goes from 10.4 to 10 and y from -3.5 to -4; z keeps its fraction in all
        // the cases.
        m.m[3][0] = 10.4, m.m[3][1] = -3.5, m.m[3][2] = 2.25;
        {
            akGR::DrawEmitter emitter(akGR::DrawHandle(&system, 1), &owner, true);
            emitter.setRoundTranslation(c.round);
            emitter.setMesh(mesh);
            emitter.setTransform(m);
            emitter.emit();
        }
        ASSERT_NE(only(), nullptr);
        EXPECT_EQ(only()->transform.m[3][0], c.x) << c.round;
        EXPECT_EQ(only()->transform.m[3][1], c.y) << c.round;
        EXPECT_EQ(only()->transform.m[3][2], 2.25) << c.round;
        EXPECT_EQ(only()->transform.m[0][0], m.m[0][0]) << c.round;
    }
    // Halves round away from zero on both sides: 0.5 becomes 1 and -0.5 becomes -1.
    vnLinear::AffineMatrix half;
    half.m[3][0] = 0.5, half.m[3][1] = -0.5;
    const vnLinear::AffineMatrix rounded = akGR::roundedTranslation(half);
    EXPECT_EQ(rounded.m[3][0], 1.0);
    EXPECT_EQ(rounded.m[3][1], -1.0);
}

TEST_F(EmitterTest, FlippedRectangleAndTransformStack) {
    akGR::DrawEmitter emitter(akGR::DrawHandle(&system, 1), &owner, true);
    // The flip is set before the rectangle is built, so the mesh receives flipped texture
    // coordinates. On this 2 by 1 rectangle, corner 0,0 gets uv 0,1 and corner 2,1 gets uv 1,0.
    emitter.setRectangleVFlip(1);
    emitter.setRectangle(2, 1);
    auto* geometry = static_cast<akGR::CompactMeshGeometry*>(emitter.geometry.get());
    vnGeom::CompactMesh& rect = *geometry->mesh;
    ASSERT_EQ(rect.getNumVertices(), 4);
    for (int n = 0; n < 4; ++n) {
        const float* p = rect.getVertices() + 3 * n;
        const float* uv = rect.getUVs() + 2 * n;
        EXPECT_EQ(uv[0], p[0] / 2) << n;
        EXPECT_EQ(uv[1], 1 - p[1]) << n;
    }

    vnLinear::AffineMatrix top;
    top.m[3][0] = 7;
    emitter.setTransform(top);
    vnLinear::AffineMatrix scale(2.0);
    // The push saves the translation by 7, and the scale then applies ahead of it: x = 1 becomes 2
    // and then 9. After the pop only the translation is left, giving 8.
    emitter.pushTransform();
    emitter.preMultiply(scale);
    vn::Reference<akGR::DrawItem> inner = emitter.buildItem();
    emitter.popTransform();
    emitter.popTransform();  // the first entry stays
    vn::Reference<akGR::DrawItem> outer = emitter.buildItem();
    vnLinear::Point p{1, 0, 0}, q;
    inner->transform.transformPoint(q, p);
    EXPECT_EQ(q.x, 9.0);  // scaled first, then moved
    outer->transform.transformPoint(q, p);
    EXPECT_EQ(q.x, 8.0);
}

TEST_F(EmitterTest, EndToEndOnTheScreenAndBeforeAnyFrame) {
    for (bool offscreen : {false, true}) {
        // Each pass makes its own draw system, so the offscreen case starts with a context that no
        // frame has initialised. Drawing the texture target directly must then initialise it.
        akGR::DrawSystem drawing;
        vn::Reference<akGR::SimpleScene> scene(new akGR::SimpleScene(drawing.getDeviceContext(), true));
        drawing.setScene(scene);
        const int id = drawing.allocateId();
        {
            akGR::DrawEmitter emitter(akGR::DrawHandle(&drawing, id), &owner, false);
            emitter.setMesh(square(16, 16, 48, 48));
            emitter.setColor({0.2f, 0.4f, 0.6f, 1});
            emitter.emit();
        }
        ASSERT_EQ(scene->getItems().size(), 1);
        vn::Reference<akGR::Viewport> viewport(new akGR::Viewport(screenCamera(), scene));
        if (!offscreen) {
            vn::Reference<akGR::RenderTarget> target = drawing.createRenderTarget();
            // Only red and alpha are set, so the background shows as 255, 0, 0, 255 outside the
            // square. Inside, 0.2, 0.4 and 0.6 times 255 give 51, 102 and 153, with a tolerance of
            // 1 for rounding.
            target->clearColor[0] = 1, target->clearColor[3] = 1;
            target->addViewport(viewport.get());
            drawing.addRenderTarget(target, true);
            drawing.draw();
            expectNear(pixelAt(32, 32), {51, 102, 153, 255}, 1);
            expectNear(pixelAt(2, 2), {255, 0, 0, 255}, 0);
        } else {
            akGR::FBOKey key =
                drawing.acquireFBO(gltest::kScreenSize, gltest::kScreenSize, true, false, false);
            vn::Reference<akGR::TextureRenderTarget> target = drawing.createTextureRenderTarget(key);
            target->clearColor[0] = 1, target->clearColor[3] = 1;
            target->addViewport(viewport.get());
            target->draw();
            EXPECT_TRUE(drawing.getDeviceContext()->isInitialized());
            vn::Reference<vnImage::Image> image(new vnImage::TypedImage<vnImage::Byte4>);
            target->readPixels(image);
            auto texel = [&](int x, int y) {
                // Pixels are four bytes each and rows follow one another without padding, hence
                // the offset 4 * (y * width + x).
                const auto* p =
                    static_cast<const unsigned char*>(image->rawData()) + 4 * (y * image->getWidth() + x);
                return std::vector<int>{p[0], p[1], p[2], p[3]};
            };
            expectNear(texel(32, 32), {51, 102, 153, 255}, 1);
            expectNear(texel(2, 2), {255, 0, 0, 255}, 0);
        }
        // Draw data deleted by its owner takes its items out of the scene at once, while the draw
        // system and the scene are both still alive.
        delete drawing.getDrawData(&owner, false);
        EXPECT_EQ(scene->getItems().size(), 0);
    }
}

}  // namespace
}  // namespace draw_system_test
