// Snapping: the engine's tables and per-frame update, and mesh snapping in
// an open document drawn into the shared GL context, where the marks of
// the results show in pure magenta.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGDocumentHitTester.h"
#include "Application/DMG/akDMGMeshDraw.h"
#include "Application/DMG/akDMGMeshSnap.h"
#include "Application/DMG/akDMGObjectDraw.h"
#include "Application/DMG/akDMGSnapManager.h"
#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUISnapManager.h"
#include "ApplicationSupport.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "GraphicsScene/SceneItems.h"
#include "support/GLContext.h"
#include "support/png_picture.h"

namespace snap_test {
namespace {

using akDMG::SnapItem;
using akDMG::SnapManager;
using akDMG::SnapResult;
using vnLinear::Point;
using vnLinear::Point2;

// Counts its feedback calls.
class FeedbackItem : public SnapItem {
public:
    // The priority goes to the base class, and the engine compares it with the current item's
    // priority to decide whether this item draws.
    explicit FeedbackItem(int priority) : SnapItem(priority) {}
    // Refusing each snap and handing out no result keeps this item out of the result side of an
    // update, so a test with it observes feedback alone.
    bool snap(const Point2&, int) override { return false; }
    vn::Reference<SnapResult> getResult() override { return nullptr; }
    void draw(const akGR::DrawHandle&, const Point2& at) override {
        ++draws;
        last = at;
    }
    akDMG::SelectionItem getSelectionItem() override { return akDMG::SelectionItem(); }
    // The count and the last point are written by draw alone; last says nothing while draws is 0.
    int draws = 0;
    Point2 last;
};

// Counts the draws of its kind that are alive.
class CountedDraw : public akDMG::SnapResultDraw {
public:
    // Construction and destruction are the two places that touch the count, so a rise or fall of
    // alive tells exactly when a draw was made or deleted.
    explicit CountedDraw(const vn::Reference<SnapResult>& result) : SnapResultDraw(result) { ++alive; }
    ~CountedDraw() override { --alive; }
    void draw(akGR::DrawEmitter&) override {}
    // Shared by the whole class and not reset between tests: a test that expects 1 after its first
    // draw relies on earlier ones having been freed.
    static inline int alive = 0;
};

// A draw system without GL in the current call context.
struct EngineWorld {
    // Member order matters. The draw system keeps a pointer to the device context and is
    // registered with the services, so both are built before it and destroyed after it.
    document_test::Services services;
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    EngineWorld() { services.info.add(&drawSystem); }
};

TEST(SnapEngine, TheDrawIdComesWithTheFirstUpdateAndGoesWithTheEngine) {
    EngineWorld w;
    // Kept outside the inner scope because the id is still needed once the engine is gone.
    int id = -1;
    {
        SnapManager engine;
        // -1 stands for "no id yet"; constructing an engine takes nothing from the draw system,
        // the first update does.
        EXPECT_EQ(engine.getDrawId(), -1);
        EXPECT_TRUE(engine.isEmpty());
        engine.update();
        id = engine.getDrawId();
        EXPECT_GE(id, 0);
        engine.update();
        EXPECT_EQ(engine.getDrawId(), id) << "one id for the engine's life";
        EXPECT_EQ(engine.getResult().get(), nullptr) << "nothing snaps without items";
    }
    // releaseId returns false for an id that is no longer taken, so this shows that the engine's
    // destructor had already given it back.
    EXPECT_FALSE(w.drawSystem.releaseId(id)) << "the id went back with the engine";
}

// An item draws its feedback when its priority is at least that of the current item. With a
// current item of priority 2, an item of 1 stays silent while 2 and 3 draw; without a current item
// even 1 draws.
TEST(SnapEngine, ItemsBelowTheCurrentItemsPriorityDrawNoFeedback) {
    EngineWorld w;
    // These serve as keys under which the engine files items. They are declared before the engines
    // and so outlive them.
    akDMG::SnapClient first, second;
    struct Case {
        int current;  // priority of the current item; 0 for none
        int priority;
        bool draws;
    };
    const Case cases[] = {
        {0, 1, true}, {0, 3, true}, {2, 1, false}, {2, 2, true}, {2, 3, true}, {3, 1, false}, {3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "current " << c.current << ", item " << c.priority);
        // A fresh engine for each case, so that neither the items nor the current item of the
        // previous row can filter this one.
        SnapManager engine;
        vn::Reference<FeedbackItem> item(new FeedbackItem(c.priority));
        // The item belongs to one client, the current item to another: the
        // current item of any client filters every client's feedback.
        engine.addItem(&first, item);
        // Priority 0 gives an empty reference, and the line below then leaves the engine without a
        // current item.
        vn::Reference<FeedbackItem> current(c.current ? new FeedbackItem(c.current) : nullptr);
        if (current) engine.setCurrentItem(&second, current);
        engine.setSnapPoint(Point2(4, 5));
        engine.update();
        EXPECT_EQ(item->draws, c.draws ? 1 : 0);
        // Checked for drawn items alone, because last is not written until the first draw.
        if (c.draws) {
            EXPECT_EQ(item->last.x, 4);
        }
        if (current) {
            EXPECT_EQ(current->draws, 0) << "a current item not among the items draws no feedback";
        }
    }

    // Here the current item is itself among the items. It passes its own filter, as 3 is not below
    // 3, while the item of priority 1 is held back.
    SnapManager engine;
    vn::Reference<FeedbackItem> low(new FeedbackItem(1)), high(new FeedbackItem(3));
    engine.addItem(&first, low);
    engine.addItem(&first, high);
    engine.setCurrentItem(&first, high);
    engine.update();
    EXPECT_EQ(low->draws, 0);
    EXPECT_EQ(high->draws, 1);
    engine.removeClient(&first);
    EXPECT_TRUE(engine.isEmpty());
    engine.update();
    // The count stays at the 1 of the earlier update: the second update no longer reaches the
    // item, although the test still holds a reference to it.
    EXPECT_EQ(high->draws, 1) << "a removed client's items are gone";
}

// The result owns its draw, and the draw points back without counting. A counted pointer back
// would form a cycle in which each keeps the other alive, and neither count would reach zero.
TEST(SnapEngine, AResultOwnsOneDrawAndTheirPairIsFreed) {
    EngineWorld w;
    {
        vn::Reference<SnapResult> result(new SnapResult);
        EXPECT_FALSE(result->hasPoint());
        EXPECT_FALSE(result->hasPlane());
        // The result takes over the bare pointer, so the test must not delete the draw itself.
        result->setDraw(new CountedDraw(result));
        EXPECT_EQ(CountedDraw::alive, 1);
        EXPECT_EQ(result->getDraw()->getResult().get(), result.get());
        result->setDraw(new CountedDraw(result));
        EXPECT_EQ(CountedDraw::alive, 1) << "the second draw deleted the first";
        EXPECT_EQ(result->referenceCount(), 1) << "the draw holds its result without counting";
    }
    // The local reference was the last one, so closing the scope deleted the result and with it
    // the second draw.
    EXPECT_EQ(CountedDraw::alive, 0) << "the result took its draw along";
}

TEST(SnapEngine, OnlyMeshDrawsOfferSnapTargets) {
    core_test::Core core;
    akDMD::Mesh* mesh = core.meshObject({1});
    // The registry is made with new and ended through destroy(), not through a smart pointer. The
    // draw made with it has to go first, hence the explicit reset at the end.
    auto* registry = new akDMG::DocumentDraw(core.document);
    std::unique_ptr<akDMG::ObjectDraw> draw(akDMG::createMeshDraw(registry, mesh->object()));
    ASSERT_NE(draw, nullptr);
    vn::Reference<akDMG::SnapItemFactory> factory = draw->getSnapItemFactory();
    ASSERT_NE(dynamic_cast<akDMG::MeshSnapFactory*>(factory.get()), nullptr);
    // createSnapItems adds to a set the caller provides; the mesh object yields a single item.
    akDMG::SnapItemSet items;
    factory->createSnapItems(items);
    ASSERT_EQ(items.size(), 1);
    const vn::Reference<SnapItem>& item = *items.begin();
    EXPECT_EQ(item->getPriority(), 2);
    EXPECT_EQ(item->getSnapSize(), 8);
    EXPECT_EQ(item->getResult().get(), nullptr) << "nothing snapped yet";
    // The item has a snap size of 8 pixels, but turning a window point into a place on the mesh
    // takes a camera. A refused snap leaves the selection item without an object too.
    EXPECT_FALSE(item->snap(Point2(1, 1), 8)) << "no document camera, no snap";
    EXPECT_EQ(item->getSelectionItem().object, nullptr);
    draw.reset();
    registry->destroy();
}

// The application's image service with the PNG files read for real, so
// that the marks draw in their own colour.
class PngImages : public document_test::FakeImageIO {
public:
    vn::Reference<vnImage::Image> readImage(const vnString::IString& path) override {
        testpng::Picture picture;
        // A file that cannot be read gives a null image rather than an empty one.
        if (!testpng::readPicture(path.asCString(), picture)) return nullptr;
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        // The size must be set before the copy, which writes width × height × 4 bytes straight
        // into the image's storage.
        image->resize(picture.width, picture.height);
        std::copy(picture.rgba.begin(), picture.rgba.end(), static_cast<unsigned char*>(image->rawData()));
        return image;
    }
};

// The pixels within 10/255 of pure magenta, as a box of pixel indices
// counted from the bottom left, as window coordinates are.
struct MarkBox {
    // With count 0 the four edges stay at -1 and mean nothing, so callers look at count first.
    int left = -1, bottom = -1, right = -1, top = -1, count = 0;
    // In window coordinates: pixel i covers i to i + 1.
    double centreX() const { return (left + right + 1) / 2.0; }
    double centreY() const { return (bottom + top + 1) / 2.0; }
};

// pixels: top row first, as the view reads them back.
MarkBox magenta(const std::vector<unsigned char>& pixels, int width) {
    MarkBox box;
    // Four bytes per pixel: 16384 bytes at a width of 64 make 4096 pixels and so 64 rows.
    const int height = int(pixels.size() / 4) / width;
    for (int i = 0; i < int(pixels.size() / 4); ++i) {
        const unsigned char* p = &pixels[4 * i];
        // Red and blue must be at least 245 and green at most 10; alpha plays no part in the
        // match.
        if (p[0] < 245 || p[1] > 10 || p[2] < 245) continue;
        // Turns the row around, since the data starts at the top and the box counts from the
        // bottom. In a 64 × 64 picture i = 0 is (0, 63) and i = 4032 is (0, 0).
        const int x = i % width, y = height - 1 - i / width;
        // The first match seeds all four edges; otherwise the minimum against -1 would pin left
        // and bottom there. The assignment also sets count back to 1, so the increment in the
        // condition is not counted twice.
        if (box.count++ == 0) box = {x, y, x, y, 1};
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.bottom = std::min(box.bottom, y);
        box.top = std::max(box.top, y);
    }
    return box;
}

// An open document on a 64 × 64 view whose camera looks straight down on
// the plane z = 0 orthographically, so that world x and y are window x and
// y: mesh positions put vertices on exact pixels.
class MeshSnapping : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        // Without a usable GL context the base class skips the test. The application is then not
        // created, and engine stays null, which TearDown allows for.
        if (IsSkipped()) return;
        app = std::make_unique<akUI::Application>(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app->newDocument());
        document = app->getCurrentDocument();
        vn::Reference<akSupport::Task> task;
        // The resize gives the document a view as large as the test's GL target, which the
        // one-unit-per-pixel camera below depends on.
        akUI::BuiltinTask::createResizeTask(task, gltest::kScreenSize, gltest::kScreenSize);
        app->addTask(task);
        // Centred on (32, 32), the 64 pixel view spans world 0 to 64 both ways, so the world
        // origin falls on the bottom left corner of the window.
        lookDown(Point2(32, 32));
        // The document's snap manager is the event client; the engine with the items, the snap
        // point and the result sits inside it.
        engine = document->getSnapManager()->getSnapManager();
    }
    void TearDown() override {
        // The engine belongs to the document, so the client has to leave it while the application
        // still exists. engine is null when SetUp stopped early.
        if (engine) engine->removeClient(&client);
        // Drops the fixture's own reference before the application and its document go.
        item = nullptr;
        app.reset();
    }

    vnGeom::Camera& camera() { return document->getDataModel()->getCamera()->camera(); }
    // Centres the view on (x, y) at one world unit per pixel.
    void lookDown(const Point2& centre) {
        // The camera change is made inside a transacted operation that ends with this function.
        // The tests read results right after the call, so the operation must be closed by then.
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        vnGeom::Camera::Frustum box;
        // Half of 64 is 32 to each side of the centre, so 64 world units spread over 64 pixels.
        const double half = gltest::kScreenSize / 2.0;
        box.left = box.bottom = -half;
        box.right = box.top = half;
        box.nearDistance = 1;
        box.farDistance = 100;
        box.setOrthographic(true);
        camera().setFrustum(box);
        // The eye stands at z = 10 above the centre and looks at z = 0, with world y pointing up
        // in the window. The plane z = 0 lies at distance 10, well between the near 1 and the far
        // 100.
        camera().lookAt(Point(centre.x, centre.y, 0), Point(centre.x, centre.y, 10), vnLinear::UnitVector::Y);
    }

    // A mesh object of the given meshes, each of corners (x, y, z) and
    // triangles; the engine snaps with its one item from now on.
    akDMD::Mesh* addMeshes(const std::vector<std::pair<std::vector<float>, std::vector<int>>>& meshes) {
        akDMD::Mesh* mesh = nullptr;
        {
            // The inner scope closes the operation before the object's draw is asked for below,
            // since that draw appears through the document's own handling of the change.
            akUI::Context operation(app.get(), akUI::Context::Transacted);
            mesh = akDMD::MeshClass::createMesh();
            document->getDataModel()->addObject(mesh->object());
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            for (const auto& [corners, triangles] : meshes) {
                // Three indices make a triangle, and three floats make a corner in the constructor
                // below.
                const int count = int(triangles.size() / 3);
                vn::Reference<vnGeom::CompactMesh> made(
                    new vnGeom::CompactMesh(int(corners.size() / 3), corners.data()));
                // The triangle count comes before the copy, so that the index array has room for
                // the indices written into it. A count of 0 copies nothing.
                made->setNumTriangles(count);
                std::copy(triangles.begin(), triangles.end(), made->getTriangleIndices());
                mesh->addMesh(made);
            }
            m.commit();
        }
        akDMG::ObjectDraw* draw = document->getDocumentDraw()->getObjectDraw(mesh->object());
        EXPECT_NE(draw, nullptr);
        // The expectation above does not stop the function, so this return avoids a null draw. The
        // engine then keeps the item of the call before.
        if (!draw) return mesh;
        akDMG::SnapItemSet items;
        draw->getSnapItemFactory()->createSnapItems(items);
        item = *items.begin();
        // Removing the client first clears out the item of an earlier call; the engine would
        // otherwise keep the items of meshes already deleted.
        engine->removeClient(&client);
        engine->addItem(&client, item);
        // Adding the item is not enough for a result: it has to be the current one as well, as
        // clearing it in a later test shows.
        engine->setCurrentItem(&client, item);
        return mesh;
    }
    // As a snap client moves its point: the next update snaps there.
    void snapAt(const Point2& point) {
        // Closing this operation at the end of the function brings the update, so the result is
        // ready when snapAt returns.
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        engine->setSnapPoint(point);
    }
    std::vector<unsigned char> frame() {
        // Starting from black keeps a mark of an earlier frame from being found again in this one.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        document->drawFrame();
        // The drawing has to be finished before the error check and the read back, so that both
        // cover the whole frame.
        document->getDrawSystem()->finish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return gltest::view().readBack();
    }
    // The mark is drawn centred on the window point (x, y).
    void expectMarkAt(double x, double y) {
        const MarkBox box = magenta(frame(), gltest::kScreenSize);
        // Checked first because an empty box would report a centre of -0.5. The assertion leaves
        // this helper only, not the test that called it.
        ASSERT_GT(box.count, 0) << "no mark drawn";
        // One pixel of play covers how the mark falls on the pixel grid.
        EXPECT_NEAR(box.centreX(), x, 1);
        EXPECT_NEAR(box.centreY(), y, 1);
    }

    // The clock, the images and the factory stand before app because the application works with
    // them: members are destroyed in reverse order, so they outlive it.
    app_test::FakeClock clock{100.0};
    PngImages images;
    app_test::Factory factory;
    std::unique_ptr<akUI::Application> app;
    // Borrowed, like engine: both belong to the application and are not valid after app is reset.
    akUI::Document* document = nullptr;
    SnapManager* engine = nullptr;
    akDMG::SnapClient client;
    vn::Reference<SnapItem> item;
};

// Around the window point (20, 30): corners 6 px right of it (first in the
// triangle, vertex 2), 5 px up left (second, vertex 3) and far below; one
// spare vertex. Counter-clockwise as the camera sees it.
const std::vector<float> kNearCorners = {17, -10, 0, 0, 0, 0, 26, 30, 0, 17, 34, 0};
const std::vector<int> kNearTriangle = {2, 3, 0};
// Corners exactly 8 px right of and above (20, 30), and one far down left.
const std::vector<float> kEightCorners = {28, 30, 0, 20, 38, 0, 10, 20, 0};
const std::vector<int> kEightTriangle = {0, 1, 2};

// Corners are tried in the triangle's order, and the first one less than 8 px away wins, even if a
// later one is nearer: vertex 2 at 6 px beats vertex 3 at 5 px. A corner at exactly 8 px no longer
// counts, and the face is the result.
TEST_F(MeshSnapping, TheTrianglesOrderDecidesAndEightPixelsIsAlreadyTheFace) {
    const Point2 at(20, 30);
    struct Case {
        const char* name;
        std::vector<std::pair<std::vector<float>, std::vector<int>>> meshes;
        Point2 point;
        int meshIndex;  // -1: no result
        int vertex;     // -1: a face result
        Point snapped;
    };
    // In the last case the second mesh alone would give a vertex 6 px away. A face of mesh 0
    // therefore shows that the order of the meshes decided and not their depth.
    const Case cases[] = {
        {"5 px from the second corner, 6 from the first",
         {{kNearCorners, kNearTriangle}},
         at,
         0,
         2,
         {26, 30, 0}},
        {"8.0 px from two corners", {{kEightCorners, kEightTriangle}}, at, 0, -1, {20, 30, 0}},
        {"beside the triangle", {{kNearCorners, kNearTriangle}}, Point2(60, 5), -1, -1, {}},
        // The second mesh lies nearer the eye; the first one picked wins.
        {"two meshes under the point",
         {{kEightCorners, kEightTriangle}, {{17, -10, 1, 0, 0, 1, 26, 30, 1, 17, 34, 1}, kNearTriangle}},
         at,
         0,
         -1,
         {20, 30, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        akDMD::Mesh* mesh = addMeshes(c.meshes);
        snapAt(c.point);
        const vn::Reference<SnapResult>& result = engine->getResult();
        if (c.meshIndex < 0) {
            EXPECT_EQ(result.get(), nullptr);
            EXPECT_EQ(magenta(frame(), gltest::kScreenSize).count, 0) << "a mark without a result";
        } else if (c.vertex >= 0) {
            // The cast tells the two kinds of result apart and gives null for a missing result as
            // well.
            auto* vertex = dynamic_cast<akDMG::MeshVertexSnapResult*>(result.get());
            ASSERT_NE(vertex, nullptr);
            EXPECT_EQ(vertex->getMeshIndex(), c.meshIndex);
            EXPECT_EQ(vertex->getVertexIndex(), c.vertex);
            EXPECT_TRUE(vertex->hasPoint());
            EXPECT_FALSE(vertex->hasPlane());
            // Exactly 0, because a vertex result hands out the stored corner itself; the face
            // point below is computed and so gets a small tolerance.
            EXPECT_EQ(vnLinear::distance(vertex->getPoint(), c.snapped), 0);
            expectMarkAt(c.snapped.x, c.snapped.y);
        } else {
            auto* face = dynamic_cast<akDMG::MeshFaceSnapResult*>(result.get());
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(face->getMeshIndex(), c.meshIndex);
            EXPECT_EQ(face->getTriangleIndex(), 0);
            EXPECT_LT(vnLinear::distance(face->getPoint(), c.snapped), 1e-6);
            ASSERT_TRUE(face->hasPlane());
            const vnLinear::Plane& plane = face->getPlane();
            EXPECT_TRUE(plane.normal.valid);
            EXPECT_NEAR(plane.normal.z, 1, 1e-12) << "towards the camera: counter-clockwise as seen";
            // u runs from the first corner to the second, (20, 38) - (28, 30) = (-8, 8), and v
            // from the first to the third, (10, 20) - (28, 30) = (-18, -10). Their cross product
            // has z = 80 + 144 = 224, which is positive and so points at the camera.
            EXPECT_EQ(plane.u.x, -8);
            EXPECT_EQ(plane.u.y, 8);
            EXPECT_EQ(plane.v.x, -18);
            EXPECT_EQ(plane.v.y, -10);
            EXPECT_LT(vnLinear::distance(plane.origin, c.snapped), 1e-6);
            expectMarkAt(c.point.x, c.point.y);
        }
        {
            // Takes the mesh out again so that the next case meets an otherwise empty document.
            // Its item stays with the engine until the next addMeshes removes the client.
            akUI::Context operation(app.get(), akUI::Context::Transacted);
            document->getDataModel()->deleteObject(mesh->object());
        }
    }
}

TEST_F(MeshSnapping, TheMarkFollowsTheVertexAsTheCameraMovesAndGoesWhenCleared) {
    addMeshes({{kNearCorners, kNearTriangle}});
    snapAt(Point2(20, 30));
    expectMarkAt(26, 30);
    // The view moves 2 px left and 1 px down: the vertex lands at (24, 29),
    // still within the tolerance of the snap point.
    lookDown(Point2(34, 33));
    auto* vertex = dynamic_cast<akDMG::MeshVertexSnapResult*>(engine->getResult().get());
    ASSERT_NE(vertex, nullptr);
    EXPECT_EQ(vertex->getVertexIndex(), 2);
    expectMarkAt(24, 29);

    {
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        // The item stays registered with the engine, so it is the loss of the current item that
        // removes the result and its mark.
        engine->setCurrentItem(&client, nullptr);
    }
    EXPECT_EQ(engine->getResult().get(), nullptr);
    EXPECT_EQ(magenta(frame(), gltest::kScreenSize).count, 0) << "the mark stayed";
}

// A triangle without area, or with a corner that is not finite, must be passed over before its
// corners are tried. NaN makes ordinary comparisons false, so such values can slip past a test
// that rejects by comparing.
TEST_F(MeshSnapping, DegenerateTrianglesAndCornersThatAreNoNumbersGiveNoResult) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> corners;
        std::vector<int> triangles;
    };
    // The first row's three corners would form a good triangle around (20, 30); the repeated
    // indices alone spoil it. In the second row vertex 1 lies exactly on the snap point, and still
    // there is no vertex result.
    const Case cases[] = {
        {"a repeated corner", {10, 10, 0, 40, 10, 0, 10, 50, 0}, {0, 0, 1, 1, 2, 2}},
        {"corners on one line", {10, 30, 0, 20, 30, 0, 40, 30, 0}, {0, 1, 2}},
        {"a corner that is no number", {10, 10, 0, 40, 10, 0, nan, 50, 0}, {0, 1, 2}},
        {"every corner no number", {nan, nan, nan, nan, nan, nan, nan, nan, nan}, {0, 1, 2}},
        {"an infinite corner", {10, 10, 0, inf, 10, 0, 10, 50, 0}, {0, 1, 2}},
        {"no triangles", {10, 10, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        akDMD::Mesh* mesh = addMeshes({{c.corners, c.triangles}});
        snapAt(Point2(20, 30));
        EXPECT_EQ(engine->getResult().get(), nullptr);
        EXPECT_EQ(magenta(frame(), gltest::kScreenSize).count, 0);
        // Opened after the checks, so the frame above is drawn outside an operation; the deletion
        // takes effect when the loop body ends.
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        document->getDataModel()->deleteObject(mesh->object());
    }
}

struct Counter {
    int n = 0;
    // The kind of event is ignored, as the test expects no change whatever.
    void note(akDMG::DocumentHitTester::EventType) { ++n; }
};

// Nothing in the application snaps or sends hits: a one-finger drag over a
// mesh leaves the candidates empty and the snapping engine without items,
// result or mark, while the document's snap client watched every event.
TEST_F(MeshSnapping, AnApplicationDocumentKeepsCandidatesAndSnappingDormantThroughADrag) {
    {
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
        document->getDataModel()->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        // Seen from above, the box covers window 16 to 48 both ways, so the whole drag from (30,
        // 30) to (46, 32) runs over the mesh.
        mesh->addMesh(scenetest::box({16, 16, -4}, {48, 48, 0}));
        m.commit();
    }
    akDMG::CandidateSet& candidates = *document->getCandidateSet();
    Counter changes;
    vnRTB::Client listening;
    vnRTB::connectMember(
        candidates.candidatesChangedSignal,
        new vnRTB::FunctionArgMember<akDMG::DocumentHitTester::EventType, Counter>(&changes, &Counter::note),
        listening);
    std::vector<akEV::Client*> handled, started;
    // Keeps the clients of both signals in separate lists. One signal passes a pointer and the
    // other a reference, hence the two slots.
    struct Handled {
        std::vector<akEV::Client*>* into;
        std::vector<akEV::Client*>* starts;
        void note(akEV::Client* c) { into->push_back(c); }
        void start(akEV::Client& c) { starts->push_back(&c); }
    } handledBy{&handled, &started};
    vnRTB::connectMember(document->getDispatcher()->eventHandledSignal,
                         new vnRTB::FunctionArgMember<akEV::Client*, Handled>(&handledBy, &Handled::note),
                         listening);
    vnRTB::connectMember(document->getDispatcher()->interactionStartedSignal,
                         new vnRTB::FunctionArgMember<akEV::Client&, Handled>(&handledBy, &Handled::start),
                         listening);
    // Taken before the first touch, as the comparison below needs the direction the drag started
    // from.
    const vnLinear::UnitVector before = camera().getViewDirection();

    // Sends one touch as a host would: the clock is set to the event's time first, then the event
    // goes in as a task. Touch id 1 in each phase makes the four calls one finger's drag.
    auto touch = [&](double at, int phase, int x, int y) {
        clock.set(at);
        akEV::TouchMap map;
        map[1] = new akEV::Touch(1, {x, y}, {x, y}, 1, phase, 0.0);
        vn::Reference<akEV::Event> event(new akEV::TouchEvent(map));
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createTouchEventTask(task, event.get());
        app->addTask(task);
    };
    touch(100.0, akEV::kTouchBegan, 30, 30);
    touch(100.1, akEV::kTouchMoved, 38, 31);
    touch(100.2, akEV::kTouchMoved, 46, 32);
    touch(100.3, akEV::kTouchEnded, 46, 32);

    // Without this the loop over the handled events would pass on an empty list and prove nothing.
    ASSERT_FALSE(handled.empty());
    // Comparing the whole list also shows that a single interaction was started.
    EXPECT_EQ(started,
              std::vector<akEV::Client*>{static_cast<akEV::Client*>(document->getCameraEventClient())})
        << "the camera client owns the drag";
    const vnLinear::UnitVector after = camera().getViewDirection();
    // The sum of the changes in x, y and z, so a turn about whichever axis is noticed.
    EXPECT_GT(std::abs(after.x - before.x) + std::abs(after.y - before.y) + std::abs(after.z - before.z),
              1e-3)
        << "the drag orbited the camera";
    for (akEV::Client* c : handled)
        EXPECT_NE(c, static_cast<akEV::Client*>(document->getSnapManager()))
            << "the snap client took an event";
    EXPECT_TRUE(candidates.isEmpty());
    EXPECT_EQ(changes.n, 0);
    EXPECT_EQ(document->getHitTester()->getSignalCount(), 1) << "only the candidate set's own subscription";
    EXPECT_TRUE(engine->isEmpty()) << "nobody registered snap items";
    EXPECT_EQ(engine->getResult().get(), nullptr);
    EXPECT_EQ(magenta(frame(), gltest::kScreenSize).count, 0);
}

}  // namespace
}  // namespace snap_test
