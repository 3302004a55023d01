// The open document's view: resize tasks, the view task, resigning and
// becoming active, and frames drawn into the shared GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "Application/HUD/akHUDDrawAlg.h"
#include "Application/HUD/akHUDManager.h"
#include "Application/MNP/akMNPManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIViewport.h"
#include "ApplicationSupport.h"
#include "Base/vnLinear.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "GraphicsScene/SceneItems.h"
#include "Support/vnKRCache.h"
#include "support/GLContext.h"

namespace document_view_test {
namespace {

using akUI::Application;
using akUI::BuiltinTask;
using akUI::Context;

// An application with a new document, as the host starts it.
struct OpenView {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    Application app{&images, &factory, new app_test::Timers, 1};
    akUI::Document* document = nullptr;

    OpenView() {
        EXPECT_TRUE(app.newDocument());
        document = app.getCurrentDocument();
    }
    vnGeom::Camera& camera() { return document->getDataModel()->getCamera()->camera(); }
    // Posted as the host posts it; the queue is idle, so it runs at once.
    void post(BuiltinTask* task) { app.addTask(vn::Reference<akSupport::Task>(task)); }
    void resize(int width, int height) {
        vn::Reference<akSupport::Task> task;
        BuiltinTask::createResizeTask(task, width, height);
        app.addTask(task);
    }
};

// Counts what the document and its parts send.
struct ViewCounter {
    int n = 0;
    std::vector<bool> flags;
    void note() { ++n; }
    void noteDocument(akUI::Document*) { ++n; }
    void noteCamera(vnGeom::Camera*) { ++n; }
    void noteFlag(bool flag) { flags.push_back(flag); }
};

double frustumWidth(const vnGeom::Camera::Frustum& f) { return f.right - f.left; }
double frustumHeight(const vnGeom::Camera::Frustum& f) { return f.top - f.bottom; }

// The view keeps the default vertical view at every size and widens or
// narrows to the view's shape; a side below 1 changes nothing.
TEST(DocumentView, AResizeTaskFitsTheDefaultPerspectiveToTheViewsShape) {
    OpenView started;
    vnGeom::Camera& camera = started.camera();
    {
        // A view far from the default one: another angle, an offset viewport.
        vnGeom::Camera::Viewport viewport;
        viewport.setOrigin(5, 7);
        viewport.setSize(100, 100);
        camera.setViewport(viewport);
        camera.setPerspective(vnGeom::Camera::PerspectiveParams(vnLinear::degreesToRadians(30), 2, 0.5, 10));
        camera.notifyIfChanged();
    }
    ViewCounter announced;
    vnRTB::Client client;
    vnRTB::connectMember(
        camera.changeSignal,
        new vnRTB::FunctionArgMember<vnGeom::Camera*, ViewCounter>(&announced, &ViewCounter::noteCamera),
        client);
    akHUD::Manager* display = started.document->getHUDManager();
    ASSERT_NE(display, nullptr);
    int layouts = display->getUpdateCount();
    const struct { int width, height; } sizes[] = {{800, 600}, {600, 800}, {1, 1}, {8192, 3}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        announced.n = 0;
        started.resize(size.width, size.height);
        const vnGeom::Camera::Viewport viewport = camera.getViewport();
        EXPECT_EQ(viewport.x, 0);
        EXPECT_EQ(viewport.y, 0);
        EXPECT_EQ(viewport.width, size.width);
        EXPECT_EQ(viewport.height, size.height);
        const vnGeom::Camera::Frustum frustum = camera.getFrustum();
        EXPECT_FALSE(frustum.isOrthographic());
        EXPECT_NEAR(frustumWidth(frustum) / frustumHeight(frustum), double(size.width) / size.height, 1e-9);
        EXPECT_NEAR(frustum.left, -frustum.right, 1e-12);
        EXPECT_NEAR(frustum.bottom, -frustum.top, 1e-12);
        EXPECT_NEAR(camera.getPerspective().fieldOfView, vnLinear::degreesToRadians(55), 1e-9);
        const vnGeom::Camera::Viewport* own = started.document->getViewport();
        ASSERT_NE(own, nullptr);
        EXPECT_TRUE(own->isEqual(viewport)) << "the document's record follows the camera's";
        EXPECT_TRUE(display->isReady());
        EXPECT_EQ(display->getUpdateCount(), ++layouts) << "the display laid out again at the task's update";
        EXPECT_GE(announced.n, 1) << "the camera told its listeners";
        EXPECT_FALSE(camera.isChanged()) << "nothing left unannounced";
    }

    started.resize(800, 600);
    const vnGeom::Camera::Frustum before = camera.getFrustum();
    for (const auto& size : {std::pair{0, 600}, {800, 0}, {-800, -600}}) {
        started.resize(size.first, size.second);
        EXPECT_EQ(camera.getViewport().width, 800);
        EXPECT_EQ(camera.getViewport().height, 600);
        EXPECT_TRUE(camera.getFrustum().isEqual(before));
        EXPECT_EQ(display->getUpdateCount(), layouts + 1);
    }
}

// Kind 3 raises the host view's signal with the task's flag; with no view
// service, as on Linux, it does nothing.
TEST(DocumentView, AViewTaskRaisesTheViewsSignalWhenTheHostHasOne) {
    OpenView started;
    akUI::Viewport viewport;
    ViewCounter sent;
    vnRTB::Client client;
    vnRTB::connectMember(viewport.changeSignal,
                         new vnRTB::FunctionArgMember<bool, ViewCounter>(&sent, &ViewCounter::noteFlag),
                         client);
    started.app.setViewport(&viewport);
    started.post(new BuiltinTask(3, BuiltinTask::Viewport));
    EXPECT_EQ(sent.flags, std::vector<bool>{false});
    started.app.setViewport(nullptr);
    EXPECT_NO_THROW(started.post(new BuiltinTask(3, BuiltinTask::Viewport)));
    EXPECT_EQ(sent.flags.size(), 1u);
}

class DocumentViewGL : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        if (IsSkipped()) return;
        started = std::make_unique<OpenView>();
        started->resize(gltest::kScreenSize, gltest::kScreenSize);
        vnRTB::connectMember(
            started->document->redraw,
            new vnRTB::FunctionArgMember<akUI::Document*, ViewCounter>(&redraws, &ViewCounter::noteDocument),
            client);
    }
    // The application goes while the context is current.
    void TearDown() override {
        client.disconnectAll();
        started.reset();
    }

    // A unit cube in a transacted operation, seen from the front right,
    // above.
    void addCube() {
        Context operation(&started->app, Context::Transacted);
        akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
        started->document->getDataModel()->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->addMesh(scenetest::box({-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}));
        m.commit();
        started->camera().lookAt({0, 0, 0}, {2, -2, 1.5}, vnLinear::UnitVector::Z);
    }
    // The frame drawFrame leaves on a screen cleared to transparent black.
    std::vector<unsigned char> frame() {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        started->document->drawFrame();
        started->document->getDrawSystem()->finish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return gltest::view().readBack();
    }
    static std::vector<unsigned char> pixel(const std::vector<unsigned char>& pixels, int x, int y) {
        const auto at = pixels.begin() + 4 * (y * gltest::kScreenSize + x);
        return {at, at + 4};
    }

    std::unique_ptr<OpenView> started;
    ViewCounter redraws;
    vnRTB::Client client;
};

// The cube fills the middle of the frame and leaves the corners to the
// background; while a dispatched call is in progress nothing is drawn.
TEST_F(DocumentViewGL, AOneCubeDocumentShowsTheCubeAtTheCentreAndNothingDuringACall) {
    const int centre = gltest::kScreenSize / 2, last = gltest::kScreenSize - 1;
    // The sky behind the model follows the camera: both frames look from
    // where the cube is seen.
    started->camera().lookAt({0, 0, 0}, {2, -2, 1.5}, vnLinear::UnitVector::Z);
    const std::vector<unsigned char> empty = frame();
    addCube();
    const std::vector<unsigned char> cube = frame();
    EXPECT_NE(pixel(cube, centre, centre), pixel(empty, centre, centre)) << "the cube does not show";
    for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
        EXPECT_EQ(pixel(cube, x, y), pixel(empty, x, y)) << x << ", " << y;
    EXPECT_NE(pixel(cube, 0, 0), std::vector<unsigned char>(4, 0)) << "the frame was drawn";

    // As the application does around a dispatched call.
    started->app.pushCallInfo();
    const std::vector<unsigned char> during = frame();
    started->app.popCallInfo();
    EXPECT_EQ(during, std::vector<unsigned char>(during.size(), 0)) << "a frame was drawn during the call";
    EXPECT_EQ(frame(), cube);
}

// Resigning active empties the resource cache of what no one holds;
// operations still update the document but ask for no redraw until the
// application is active again.
TEST_F(DocumentViewGL, AfterResigningActiveOperationsUpdateButRaiseNoRedraw) {
    addCube();
    frame();
    vnKRCache::Manager* cache = started->app.getCacheManager();
    const auto before = cache->getMemoryUsed();
    EXPECT_GT(before, 0u) << "the frame cached nothing to empty";

    vn::Reference<akSupport::Task> task;
    BuiltinTask::createResignActiveTask(task);
    started->app.addTask(task);
    EXPECT_FALSE(started->document->isActive());
    EXPECT_LT(cache->getMemoryUsed(), before) << "what no one holds stays cached";

    ViewCounter updates;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        redraws.n = updates.n = 0;
        {
            Context operation(&started->app, Context::Transacted);
            vnRTB::connectMember(started->document->getOperationCallbacks()->getBefore()->signal,
                                 new vnRTB::FunctionVoidMember<ViewCounter>(&updates, &ViewCounter::note),
                                 client);
            started->camera().lookAt({0, 0, 0}, {2, -2, 1.5 + round}, vnLinear::UnitVector::Z);
        }
        EXPECT_EQ(updates.n, 1) << "the operation updated the document";
        EXPECT_EQ(redraws.n, round) << "redraws only once active again";
        BuiltinTask::createBecomeActiveTask(task);
        started->app.addTask(task);
        EXPECT_TRUE(started->document->isActive());
    }
}

// The document's display and manipulator managers are there in every
// document but hold no item and no manipulator: the frame a user sees is the
// document's own, pixel for pixel, whether they take part in it or not.
TEST_F(DocumentViewGL, IdleDisplayAndManipulatorsLeaveTheFrameAsTheDocumentDrawsIt) {
    // An assembly-like scene: five plates stacked with an offset each, on
    // the sky and the modelling plane, seen from the front right, above.
    {
        Context operation(&started->app, Context::Transacted);
        for (int i = 0; i < 5; ++i) {
            akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
            started->document->getDataModel()->addObject(mesh->object());
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            const float lo[3] = {-0.6f + 0.1f * i, -0.5f, -0.5f + 0.22f * i};
            const float hi[3] = {0.4f + 0.1f * i, 0.5f, -0.4f + 0.22f * i};
            mesh->addMesh(scenetest::box(lo, hi));
            m.commit();
        }
        started->camera().lookAt({0, 0, 0}, {2, -2, 1.5}, vnLinear::UnitVector::Z);
    }
    akHUD::Manager* display = started->document->getHUDManager();
    akMNP::Manager* manipulators = started->document->getManipulatorManager();
    ASSERT_NE(display, nullptr);
    ASSERT_NE(manipulators, nullptr);
    ASSERT_TRUE(display->isReady()) << "the resize made the display ready";
    EXPECT_EQ(display->getRootView(), nullptr);
    EXPECT_TRUE(manipulators->getManipulators().empty());

    // The second of two frames, so that what one frame leaves behind in GL
    // shows in the next.
    auto twoFrames = [&] {
        frame();
        return frame();
    };
    const std::vector<unsigned char> with = twoFrames();
    std::set<std::vector<unsigned char>> colours;
    for (int y = 0; y < gltest::kScreenSize; ++y)
        for (int x = 0; x < gltest::kScreenSize; ++x) colours.insert(pixel(with, x, y));
    EXPECT_GT(colours.size(), 20u) << "the scene drew too little to compare";

    // The display's own render target is drawn after the document's: with
    // clearing switched on it wipes the picture, so the comparison below
    // is not of a frame it never took part in.
    const vn::Reference<akGR::RenderTarget> screen = display->getDrawAlg()->getScreenTarget();
    screen->clearEnabled = true;
    EXPECT_NE(frame(), with) << "the display's render target did not draw over the document";
    screen->clearEnabled = false;

    // Without them: the display's render target out of the draw system, the
    // manipulators hidden.
    akGR::DrawSystem* drawSystem = started->document->getDrawSystem();
    drawSystem->removeRenderTarget(screen);
    manipulators->setHidden(true);
    const std::vector<unsigned char> without = twoFrames();
    int differing = 0;
    for (std::size_t at = 0; at < with.size(); at += 4)
        differing += !std::equal(with.begin() + at, with.begin() + at + 4, without.begin() + at);
    EXPECT_EQ(differing, 0) << "pixels the idle managers changed";

    // And back in, as the document has them.
    drawSystem->addRenderTarget(screen, false);
    manipulators->setHidden(false);
    EXPECT_EQ(twoFrames(), with);
}

}  // namespace
}  // namespace document_view_test
