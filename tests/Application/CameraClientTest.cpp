// The open document's camera event client: the smoothed finger speed,
// coasting after a quick release, the turntable that pauses while the view
// is touched, and, in real pixels, the way one- and two-finger drags move
// the model on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICameraAnimation.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "CameraSupport.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "GraphicsScene/SceneItems.h"
#include "TouchSupport.h"
#include "support/GLContext.h"

namespace camera_client_test {
namespace {

using akEV::InteractionType;
using akUI::CameraEventClient;
using camera_test::expectNear;
using vnLinear::Point;

// Finger 1 at (x, y), last seen at (px, py).
vn::Reference<akEV::TouchEvent> fingerEvent(int x, int y, int px, int py, int phase, double time) {
    akEV::TouchMap map;
    map[1] = new akEV::Touch(1, {x, y}, {px, py}, 1, phase, time);
    return vn::Reference<akEV::TouchEvent>(new akEV::TouchEvent(map));
}

// (0, -10, 0) turned by angle about Z.
Point eyeTurnedBy(double angle) { return {10 * std::sin(angle), -10 * std::cos(angle), 0}; }

struct CameraClientTest : ::testing::Test {
    app_test::FakeClock clock{100.0};
    app_test::ManualTimers* timers = new app_test::ManualTimers;
    camera_test::CameraDocument doc{timers};

    CameraEventClient& client() { return *doc.document->getCameraEventClient(); }

    // One executed operation at the given time, as a task of the host runs.
    template <class F>
    void at(double seconds, F body) {
        clock.set(seconds);
        akUI::Context operation(&doc.app, akUI::Context::Transacted);
        body();
    }
    void at(double seconds) {
        at(seconds, [] {});
    }

    // A one-finger drag from x = 100 that moves by each step's points every
    // interval seconds along x and lifts on the last step; the client is
    // offered it as the dispatcher offers it.
    void drag(double start, const std::vector<int>& steps, double interval) {
        int x = 100;
        double t = start;
        at(t, [&] {
            auto first = fingerEvent(x, 100, x, 100, akEV::kTouchBegan, t);
            ASSERT_TRUE(client().wantInteraction(InteractionType::DragTouch, *first));
            client().startInteraction(InteractionType::DragTouch, *first);
        });
        for (size_t i = 0; i < steps.size(); ++i) {
            const bool last = i + 1 == steps.size();
            t += interval;
            at(t, [&] {
                auto e =
                    fingerEvent(x + steps[i], 100, x, 100, last ? akEV::kTouchEnded : akEV::kTouchMoved, t);
                if (last)
                    client().endInteraction(InteractionType::DragTouch, *e);
                else
                    client().event(InteractionType::DragTouch, *e);
            });
            x += steps[i];
        }
    }

    // A tap, as the dispatcher offers it; only a taken one goes on.
    void tap(double t, bool taken = true) {
        at(t, [&] {
            auto down = fingerEvent(100, 100, 100, 100, akEV::kTouchBegan, t);
            ASSERT_EQ(client().wantInteraction(InteractionType::TapTouch, *down), taken);
            if (!taken) return;
            client().startInteraction(InteractionType::TapTouch, *down);
            auto up = fingerEvent(100, 100, 100, 100, akEV::kTouchEnded, t);
            client().endInteraction(InteractionType::TapTouch, *up);
        });
    }

    akUI::CameraTurntable* turntable() {
        return dynamic_cast<akUI::CameraTurntable*>(client().getAnimation());
    }
    akUI::CameraMomentum* momentum() { return dynamic_cast<akUI::CameraMomentum*>(client().getAnimation()); }
};

// Each sample moves 25 points in 0.25 s: the smoothed speed climbs as
// 100 (1 - 0.6^n).
TEST_F(CameraClientTest, SmoothedSpeedClimbsTowardsTheFingersSpeed) {
    int x = 100;
    double t = 100.0;
    at(t, [&] {
        auto first = fingerEvent(x, 100, x, 100, akEV::kTouchBegan, t);
        client().wantInteraction(InteractionType::DragTouch, *first);
        client().startInteraction(InteractionType::DragTouch, *first);
    });
    for (int n = 1; n <= 5; ++n) {
        t += 0.25;
        at(t, [&] {
            client().event(InteractionType::DragTouch,
                           *fingerEvent(x + 25, 100, x, 100, akEV::kTouchMoved, t));
        });
        x += 25;
        EXPECT_NEAR(client().getVelocity().x, 100 * (1 - std::pow(0.6, n)), 1e-9) << n;
        EXPECT_EQ(client().getVelocity().y, 0.0);
    }
    // The camera turned with the finger: 125 of 400 points across.
    expectNear(doc.camera().getEye(), eyeTurnedBy(-4.0 * 125 / 400));
    at(t + 0.25, [&] {
        client().endInteraction(InteractionType::DragTouch,
                                *fingerEvent(x, 100, x, 100, akEV::kTouchEnded, t + 0.25));
    });
    EXPECT_EQ(client().getVelocity().x, 0.0) << "each interaction starts from rest";
}

// The last sample is the release; coasting needs more than 70 points a
// second.
TEST_F(CameraClientTest, AReleaseCoastsOnlyAboveSeventyPointsPerSecond) {
    struct Case {
        const char* name;
        std::vector<int> steps;
        double interval;
        bool coasts;
    };
    const Case cases[] = {
        {"two samples at 100: 64", {25, 25}, 0.25, false},
        {"three samples at 100: 78.4", {25, 25, 25}, 0.25, true},
        {"one sample at 175: exactly 70", {350}, 2.0, false},
        {"one sample at 175.5: 70.2", {351}, 2.0, true},
        {"a finger that stopped", {25, 25, 25, 0, 0}, 0.25, false},
    };
    double t = 100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drag(t, c.steps, c.interval);
        EXPECT_EQ(momentum() != nullptr, c.coasts);
        EXPECT_EQ(client().getVelocity().x, 0.0);
        if (momentum()) {
            EXPECT_GT(momentum()->getEndPoint().x, momentum()->getStartPoint().x);
        }
        // The coast runs out and the client lets it go.
        t += 10;
        at(t);
        at(t + 2);
        EXPECT_EQ(client().getAnimation(), nullptr);
        t += 10;
    }
}

// Whatever the client is offered stops a coasting or turning camera; it
// takes drags and two-finger gestures, and taps only in turntable mode.
TEST_F(CameraClientTest, AnyOfferStopsTheAnimationAndOnlyTouchGesturesAreTaken) {
    struct Case {
        InteractionType type;
        bool turntable;
        bool taken;
    };
    const Case cases[] = {
        {InteractionType::TapTouch, false, false},    {InteractionType::TapTouch, true, true},
        {InteractionType::DragTouch, false, true},    {InteractionType::DblTapTouch, false, true},
        {InteractionType::DblDragTouch, false, true}, {InteractionType::ClickMouse, true, false},
        {InteractionType::DragMouse, false, false},   {InteractionType::PressTouch, true, true},
    };
    client().setRPM(10);
    double t = 100.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << akEV::interactionTypeName(c.type) << (c.turntable ? " turning" : ""));
        if (c.turntable) {
            at(t, [&] { client().setTurntable(true); });
            ASSERT_NE(turntable(), nullptr);
        } else {
            drag(t, {100, 100}, 0.25);
            ASSERT_NE(momentum(), nullptr);
        }
        t += 1;
        at(t, [&] {
            auto first = fingerEvent(100, 100, 100, 100, akEV::kTouchBegan, t);
            EXPECT_EQ(client().wantInteraction(c.type, *first), c.taken);
        });
        EXPECT_EQ(client().getAnimation(), nullptr);
        at(t, [&] { client().setTurntable(false); });
        t += 1;
    }
}

// In turntable mode a touch pauses the turning; 0.8 s after the finger
// lifts it turns again from where the camera is, at the speed then set.
TEST_F(CameraClientTest, TheTurntablePausesWhileTouchedAndResumesAfterwards) {
    at(100.0, [&] {
        client().setRPM(10);
        client().setTurntable(true);
    });
    ASSERT_NE(turntable(), nullptr);
    EXPECT_DOUBLE_EQ(turntable()->getDuration(), 6.0);

    tap(101.0);
    EXPECT_EQ(client().getAnimation(), nullptr);
    EXPECT_EQ(timers->live(), 1);
    const Point paused = doc.camera().getEye();
    at(101.79, [&] { timers->fireDue(); });
    EXPECT_EQ(client().getAnimation(), nullptr) << "resumed early";
    at(101.8, [&] { timers->fireDue(); });
    ASSERT_NE(turntable(), nullptr);
    EXPECT_EQ(client().getResumeTimer(), nullptr);
    EXPECT_EQ(timers->live(), 0);

    // A quarter turn in 1.5 s at 10 rpm, from the camera as it stood.
    const double start = std::atan2(paused.x, -paused.y);
    at(103.3);
    expectNear(doc.camera().getEye(), eyeTurnedBy(start - std::numbers::pi / 2), 1e-7);
    // Twice the speed at once: the next 1.5 s turn half a revolution.
    at(103.3, [&] { client().setRPM(20); });
    EXPECT_DOUBLE_EQ(turntable()->getSpeedFactor(), 2.0);
    at(104.8);
    expectNear(doc.camera().getEye(), eyeTurnedBy(start - 3 * std::numbers::pi / 2), 1e-7);

    // A flick coasts for 1 s, and the turntable takes over 0.8 s after the
    // release.
    drag(105.0, {1000, 1000}, 0.25);
    ASSERT_NE(momentum(), nullptr);
    at(106.29, [&] { timers->fireDue(); });
    EXPECT_NE(momentum(), nullptr);
    at(106.3, [&] { timers->fireDue(); });
    ASSERT_NE(turntable(), nullptr);
    EXPECT_DOUBLE_EQ(turntable()->getDuration(), 3.0) << "the rpm set last";

    // Off stops the turning and a pending resume.
    tap(107.0);
    EXPECT_EQ(timers->live(), 1);
    at(107.1, [&] { client().setTurntable(false); });
    EXPECT_EQ(client().getAnimation(), nullptr);
    EXPECT_EQ(timers->live(), 0);
    tap(108.0, false);
    EXPECT_EQ(timers->live(), 0);
}

// Switched on at no speed the turntable stands still, and the first speed
// set starts it; a speed that is not a number is ignored.
TEST_F(CameraClientTest, ATurntableWithoutSpeedStandsStillUntilGivenOne) {
    const Point before = doc.camera().getEye();
    at(100.0, [&] { client().setTurntable(true); });
    EXPECT_EQ(client().getAnimation(), nullptr);
    at(110.0);
    expectNear(doc.camera().getEye(), before);
    at(110.0, [&] { client().setRPM(std::nan("")); });
    EXPECT_EQ(client().getRPM(), 0.0);
    EXPECT_EQ(client().getAnimation(), nullptr);
    at(110.0, [&] { client().setRPM(-15); });
    ASSERT_NE(turntable(), nullptr);
    at(111.0);
    // A negative speed turns the other way: a quarter turn in one second.
    expectNear(doc.camera().getEye(), eyeTurnedBy(std::numbers::pi / 2), 1e-7);
}

constexpr int kViewSize = 256;

// An open document drawn into the shared GL context, its touches posted as
// the host posts them: positions in view pixels from the bottom left.
class CameraClientGL : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        if (IsSkipped()) return;
        // Large enough that a drag the gesture parser takes turns the camera
        // only a little.
        gltest::view().resize(kViewSize, kViewSize);
        gltest::view().bindScreen();
        app = std::make_unique<akUI::Application>(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app->newDocument());
        document = app->getCurrentDocument();
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createResizeTask(task, kViewSize, kViewSize);
        app->addTask(task);
        auto* scene = dynamic_cast<akGR::Default3DScene*>(document->getDrawSystem()->getScene().get());
        ASSERT_NE(scene, nullptr);
        // Only the model shows on the plain clear colour: no sky, no ground
        // and no modelling plane (drawn on layer one).
        for (int pass : {akGR::Default3DScene::kBackground, akGR::Default3DScene::kGroundShadow,
                         akGR::Default3DScene::kLayerOneItems})
            scene->getSceneOptions().setPass(pass, false);
        empty = frame();
    }
    void TearDown() override { app.reset(); }

    void addBox(const float (&lo)[3], const float (&hi)[3]) {
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
        document->getDataModel()->addObject(mesh->object());
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        mesh->addMesh(scenetest::box(lo, hi));
        m.commit();
    }
    void lookAtOriginFrom(const vnLinear::Point& eye) {
        akUI::Context operation(app.get(), akUI::Context::Transacted);
        document->getDataModel()->getCamera()->camera().lookAt({0, 0, 0}, eye, vnLinear::UnitVector::Z);
    }

    std::vector<unsigned char> frame() {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        document->drawFrame();
        document->getDrawSystem()->finish();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return gltest::view().readBack();
    }

    // The mean column and row (rows from the top) of the pixels that differ
    // from the empty view.
    vnLinear::Point2 modelCentroid() {
        const std::vector<unsigned char> pixels = frame();
        double x = 0, y = 0;
        int n = 0;
        for (int row = 0; row < kViewSize; ++row)
            for (int col = 0; col < kViewSize; ++col) {
                const size_t at = 4 * (size_t(row) * kViewSize + col);
                if (std::equal(&pixels[at], &pixels[at] + 4, &empty[at])) continue;
                x += col;
                y += row;
                ++n;
            }
        EXPECT_GT(n, 100) << "the model hardly shows";
        EXPECT_LT(n, kViewSize * kViewSize / 4) << "more than the model shows";
        return n ? vnLinear::Point2(x / n, y / n) : vnLinear::Point2();
    }

    void post(const akEV::TouchMap& touches) {
        vn::Reference<akEV::TouchEvent> event(new akEV::TouchEvent(touches));
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createTouchEventTask(task, event.get());
        app->addTask(task);
    }
    // Fingers at (x0[i], y0) move together by (dx, dy) in steps of 25 ms,
    // then lift where they are.
    void move(const std::vector<int>& x0, int y0, int dx, int dy, int steps) {
        double now = 100.0;
        const auto place = [&](int step, int phase) {
            akEV::TouchMap map;
            const int prev = step > 0 && phase != akEV::kTouchEnded ? step - 1 : step;
            for (size_t i = 0; i < x0.size(); ++i) {
                const int id = int(i) + 1;
                map[id] = new akEV::Touch(id, {x0[i] + dx * step / steps, y0 + dy * step / steps},
                                          {x0[i] + dx * prev / steps, y0 + dy * prev / steps}, 1, phase, now);
            }
            clock.set(now);
            post(map);
        };
        place(0, akEV::kTouchBegan);
        for (int step = 1; step <= steps; ++step) {
            now += 0.025;
            place(step, akEV::kTouchMoved);
        }
        now += 0.025;
        place(steps, akEV::kTouchEnded);
    }

    app_test::FakeClock clock{100.0};
    document_test::FakeImageIO images;
    app_test::Factory factory;
    std::unique_ptr<akUI::Application> app;
    akUI::Document* document = nullptr;
    std::vector<unsigned char> empty;
};

// One finger orbits about the origin: a box in front of it, nearer the eye,
// goes the way the finger goes.
TEST_F(CameraClientGL, AOneFingerDragTurnsTheNearSideOfTheModelWithTheFinger) {
    addBox({-0.5f, -2.5f, -0.5f}, {0.5f, -1.5f, 0.5f});
    struct Case {
        const char* name;
        int dy;  // upwards
    };
    for (const Case& c : {Case{"up", 16}, Case{"down", -16}}) {
        SCOPED_TRACE(c.name);
        lookAtOriginFrom({0, -6, 2});
        const vnLinear::Point2 before = modelCentroid();
        // 2 points every 25 ms: a drag at once, too slow to coast.
        move({kViewSize / 2}, kViewSize / 2, 0, c.dy, 8);
        EXPECT_EQ(document->getCameraEventClient()->getAnimation(), nullptr) << "it coasted";
        const vnLinear::Point2 after = modelCentroid();
        EXPECT_NEAR(after.x, before.x, 1.0);
        // Rows count from the top: up on screen is fewer rows.
        EXPECT_GT((before.y - after.y) * (c.dy > 0 ? 1 : -1), 10) << before.y << " -> " << after.y;
    }
}

// Two fingers moved together carry the model with them.
TEST_F(CameraClientGL, ATwoFingerPanMovesTheModelWithTheFingers) {
    addBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    lookAtOriginFrom({0, -6, 0});
    const vnLinear::Point2 before = modelCentroid();
    lookAtOriginFrom({0, -6, 0.5});
    modelCentroid();
    lookAtOriginFrom({0, -6, 0});
    // Right and down by 24 pixels.
    move({kViewSize / 2 - 20, kViewSize / 2 + 20}, kViewSize / 2, 24, -24, 6);
    const vnLinear::Point2 after = modelCentroid();
    EXPECT_NEAR(after.x - before.x, 24, 3);
    EXPECT_NEAR(after.y - before.y, 24, 3);
}

}  // namespace
}  // namespace camera_client_test
