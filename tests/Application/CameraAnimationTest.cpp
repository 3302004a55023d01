// Momentum, transitions and the turntable moving an open document's camera
// on the test clock, one executed operation per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Application/ANM/akANMManager.h"
#include "Application/UI/akUICameraAnimation.h"
#include "CameraSupport.h"

namespace camera_animation_test {
namespace {

using akUI::CameraAnimation;
using akUI::CameraMomentum;
using akUI::CameraTransition;
using akUI::CameraTurntable;
using camera_test::expectNear;
using vnLinear::Point;
using vnLinear::Vector;

constexpr double kPi = std::numbers::pi;

// (0, -10, 0) turned by angle about Z.
Point turned(double angle) { return {10 * std::sin(angle), -10 * std::cos(angle), 0}; }

struct CameraAnimationTest : ::testing::Test {
    app_test::FakeClock clock{100.0};
    camera_test::CameraDocument doc;

    // One executed operation at the given time: animations step in it.
    template <class F>
    void at(double seconds, F body) {
        clock.set(seconds);
        akUI::Context operation(&doc.app, akUI::Context::Transacted);
        body();
    }
    void at(double seconds) {
        at(seconds, [] {});
    }
    int intervals() { return doc.document->getAnimationManager()->intervalCount(); }
};

// Takes over the animations that end.
struct Catcher {
    vnRTB::Client client;
    std::vector<CameraAnimation*> ended;
    void listen(CameraAnimation* animation) {
        vnRTB::connectMember(animation->finishedSignal,
                             new vnRTB::FunctionArgMember<CameraAnimation*, Catcher>(this, &Catcher::onEnd),
                             client);
    }
    void onEnd(CameraAnimation* animation) { ended.push_back(animation); }
    ~Catcher() {
        for (CameraAnimation* a : ended) delete a;
    }
};

TEST_F(CameraAnimationTest, MomentumRunsOutUnderConstantDeceleration) {
    struct Case {
        vnLinear::Point2 velocity;
        double duration;
        vnLinear::Point2 end;
    };
    const Case cases[] = {
        {{1000, 0}, 0.5, {450, 200}},
        {{5000, 0}, 1.0, {1200, 200}},  // faster flicks count as 2000 points a second
        {{0, -1000}, 0.5, {200, -50}},
        {{600, 800}, 0.5, {350, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity.x << "," << c.velocity.y);
        Catcher catcher;
        at(100.0, [&] {
            CameraMomentum* m = CameraMomentum::create({200, 200}, c.velocity, Point::Origin);
            catcher.listen(m);
            EXPECT_DOUBLE_EQ(m->getDuration(), c.duration);
            EXPECT_NEAR(m->getEndPoint().x, c.end.x, 1e-9);
            EXPECT_NEAR(m->getEndPoint().y, c.end.y, 1e-9);
        });
        at(100.0 + c.duration + 0.1);
        EXPECT_EQ(catcher.ended.size(), 1u);
    }
}

TEST_F(CameraAnimationTest, MomentumOrbitsEasedAndEndsAtTheEndPoint) {
    // 1000 points a second to the right from the view's centre: the virtual
    // finger goes 250 points in 0.5 s, eased s = 1 - (t - 1)^2.
    at(100.0, [] { CameraMomentum::create({200, 200}, {1000, 0}, Point::Origin); });
    EXPECT_EQ(intervals(), 1);
    struct Step {
        double time;
        int dx;  // the finger's whole points from the start
    };
    const Step steps[] = {{100.25, 187}, {100.5, 250}};  // 0.75 of the way at half time
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        at(s.time);
        expectNear(doc.camera().getEye(), turned(-4.0 * s.dx / 400));
    }
    // Nobody listened: it went by itself, interval and all.
    at(101.0);
    EXPECT_EQ(intervals(), 0);
    expectNear(doc.camera().getEye(), turned(-4.0 * 250 / 400));
}

TEST_F(CameraAnimationTest, TransitionSlerpsToTheTargetView) {
    vnGeom::Camera target;
    target.lookAt(Point::Origin, {10, 0, 5}, vnLinear::UnitVector::Z);
    Catcher catcher;
    at(100.0, [&] { catcher.listen(CameraTransition::create(target.getViewMatrix(), 0.5)); });

    // Half-way: the rotation is the spherical mid-rotation, the translation
    // row the mean of the two.
    vnLinear::Quaternion from, to, mid;
    {
        vnLinear::Point o;
        vnLinear::Vector x, y, z;
        vnGeom::Camera start;
        start.lookAt(Point::Origin, {0, -10, 0}, vnLinear::UnitVector::Z);
        start.getViewMatrix().getAxes(o, x, y, z);
        from.fromAxes(vnLinear::UnitVector(x), vnLinear::UnitVector(y), z);
        target.getViewMatrix().getAxes(o, x, y, z);
        to.fromAxes(vnLinear::UnitVector(x), vnLinear::UnitVector(y), z);
        vnLinear::Quaternion::slerp(mid, from, to, 0.5);
    }
    at(100.25);
    vnLinear::Point origin;
    vnLinear::Vector x, y, z;
    doc.camera().getViewMatrix().getAxes(origin, x, y, z);
    vnLinear::Quaternion now;
    now.fromAxes(vnLinear::UnitVector(x), vnLinear::UnitVector(y), z);
    const double sameness = std::abs(now.x * mid.x + now.y * mid.y + now.z * mid.z + now.w * mid.w);
    EXPECT_NEAR(sameness, 1.0, 1e-12);
    const double meanZ = (-10.0 - std::sqrt(125.0)) / 2;  // both look at the origin
    expectNear(origin, {0, 0, meanZ});
    EXPECT_TRUE(catcher.ended.empty());

    at(100.6);
    ASSERT_EQ(catcher.ended.size(), 1u);
    expectNear(doc.camera().getEye(), {10, 0, 5}, 1e-9);
    expectNear(Vector(doc.camera().getUp()), Vector(target.getUp()), 1e-9);
}

TEST_F(CameraAnimationTest, TurntableTurnsAboutZAndCountsWraps) {
    CameraTurntable* table = nullptr;
    at(100.0, [&] { table = CameraTurntable::create(10); });
    EXPECT_DOUBLE_EQ(table->getDuration(), 6.0) << "10 turns a minute: one every 6 s";
    // Half a cycle on the clock is half a turn.
    at(103.0);
    EXPECT_NEAR(table->getAngle(), kPi, 1e-9);
    expectNear(doc.camera().getEye(), turned(-kPi));

    struct Step {
        double t, angle;
    };
    // After setRPM(20) a cycle turns 4π; 0.9 → 0.1 wraps and adds 0.2 of a
    // cycle, not -0.8.
    const Step steps[] = {
        {0.9, kPi + 0.4 * 4 * kPi}, {0.1, kPi + 0.6 * 4 * kPi}, {0.35, kPi + 0.85 * 4 * kPi}};
    at(103.0, [&] {
        table->setRPM(20);
        EXPECT_DOUBLE_EQ(table->getSpeedFactor(), 2.0);
        for (const Step& s : steps) {
            table->animate(s.t);
            EXPECT_NEAR(table->getAngle(), s.angle, 1e-9) << s.t;
            expectNear(doc.camera().getEye(), turned(-s.angle));
        }
    });
    // A cyclic interval never ends: the owner deletes it.
    at(200.0);
    EXPECT_EQ(intervals(), 1);
    delete table;
    EXPECT_EQ(intervals(), 0);
}

TEST_F(CameraAnimationTest, ReplacingTheDocumentDeletesRunningAnimations) {
    Catcher catcher;
    at(100.0, [&] {
        catcher.listen(CameraTurntable::create(10));
        catcher.listen(CameraTransition::create(vnLinear::AffineMatrix(), 0.5));
    });
    EXPECT_EQ(intervals(), 2);
    struct Gone {
        int n = 0;
        vnRTB::Client client;
        void onDestroyed(akANM::Interval*) { ++n; }
    } gone;
    vnRTB::connectMember(doc.document->getAnimationManager()->intervalDestroyedSignal,
                         new vnRTB::FunctionArgMember<akANM::Interval*, Gone>(&gone, &Gone::onDestroyed),
                         gone.client);
    // The old data model is cleared and destroyed with its document.
    clock.set(100.1);
    ASSERT_TRUE(doc.app.newDocument());
    EXPECT_EQ(gone.n, 2);
    EXPECT_TRUE(catcher.ended.empty()) << "no final step, no hand-over";
}

}  // namespace
}  // namespace camera_animation_test
