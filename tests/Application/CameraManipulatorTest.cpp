// The camera manipulator's orbit, pan, zoom and twist, and the framing
// views, on an open document's camera and a scene of a known box.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Application/UI/akUICameraManipulator.h"
#include "CameraSupport.h"

namespace camera_manipulator_test {
namespace {

using akEV::Position;
using akUI::CameraManipulator;
using camera_test::expectNear;
using vnLinear::Point;
using vnLinear::Vector;

// (0, -10, 0) turned about Z, then about the start's right axis (X).
Point orbited(double spin, double tilt) {
    const double y = -10 * std::cos(tilt), z = -10 * std::sin(tilt);
    return {-y * std::sin(spin), y * std::cos(spin), z};
}

struct CameraManipulatorTest : ::testing::Test {
    camera_test::CameraDocument doc;
};

TEST_F(CameraManipulatorTest, OrbitTurnsFourRadiansAcrossTheView) {
    struct Case {
        Position to;
        double spin, tilt;
    };
    // From the view's centre; y grows upwards.
    const Case cases[] = {
        {{600, 200}, -4.0, 0.0},  // a drag across the whole width
        {{200, 250}, 0.0, 0.5},   // upwards: the eye goes below, so the model's front rises
        {{100, 150}, 1.0, -0.5},
        {{200, 600}, 0.0, 4.0},  // the whole height: over the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.to.x << "," << c.to.y);
        CameraManipulator m(CameraManipulator::Orbit, doc.camera());
        m.begin(Position{200, 200});
        m.update(c.to);
        expectNear(m.getCamera().getEye(), orbited(c.spin, c.tilt));
        // Still looking at the point of interest.
        expectNear(Vector(m.getCamera().getViewDirection()),
                   Vector(vnLinear::UnitVector(Point::Origin - orbited(c.spin, c.tilt))));
    }
}

TEST_F(CameraManipulatorTest, OrbitSpinStaysContinuousOverTheTop) {
    CameraManipulator m(CameraManipulator::Orbit, doc.camera());
    m.begin(Position{200, 200});
    struct Step {
        Position to;
        double spin, tilt;
    };
    // The turn over is seen at the update after the camera's up went below
    // the horizon; from then on a drag to the right spins the other way.
    const Step steps[] = {
        {{240, 350}, -0.4, 1.5}, {{240, 400}, -0.4, 2.0}, {{240, 450}, -0.4, 2.5},
        {{280, 450}, 0.0, 2.5},  {{320, 450}, 0.4, 2.5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.to.x << "," << s.to.y);
        m.update(s.to);
        expectNear(m.getCamera().getEye(), orbited(s.spin, s.tilt));
    }
}

TEST_F(CameraManipulatorTest, TwoFingersPanZoomAndTwist) {
    const double s = 0.5 + std::sin(0.5) / 3;
    const double k = std::cos(s / 2) * std::cos(s / 2);
    // The far eye frames the cube (diagonal 2·√3) with margin 2.2 at 90°.
    const double far = std::sqrt(3.0) * 2.2;
    struct Case {
        const char* what;
        Position first0, second0, first, second;
        Point eye;
        Vector up;
    };
    const Case cases[] = {
        {"spread by 100 points", {150, 200}, {250, 200}, {100, 200}, {300, 200}, {0, -10 * k, 0}, {0, 0, 1}},
        {"spread far: never closer than 0.02",
         {195, 200},
         {205, 200},
         {-200, 200},
         {600, 200},
         {0, -0.02, 0},
         {0, 0, 1}},
        {"pinch far: the whole scene",
         {-200, 200},
         {600, 200},
         {199, 200},
         {201, 200},
         {0, -far, 0},
         {0, 0, 1}},
        {"both fingers right", {150, 200}, {250, 200}, {190, 200}, {290, 200}, {-1, -10, 0}, {0, 0, 1}},
        {"both fingers up", {150, 200}, {250, 200}, {150, 240}, {250, 240}, {0, -10, -1}, {0, 0, 1}},
        {"a quarter turn", {200, 100}, {200, 300}, {300, 200}, {100, 200}, {0, -10, 0}, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        akUI::Context operation(&doc.app, akUI::Context::Untransacted);
        CameraManipulator m(CameraManipulator::PanZoomTwist, doc.camera());
        m.begin(c.first0, c.second0);
        m.update(c.first, c.second);
        expectNear(m.getCamera().getEye(), c.eye);
        expectNear(Vector(m.getCamera().getUp()), c.up);
        expectNear(Vector(m.getCamera().getViewDirection()), Vector(0, 1, 0));
    }
}

TEST_F(CameraManipulatorTest, TwistAccumulatesWhilePanAndZoomDoNot) {
    akUI::Context operation(&doc.app, akUI::Context::Untransacted);
    CameraManipulator m(CameraManipulator::PanZoomTwist, doc.camera());
    m.begin(Position{200, 100}, Position{200, 300});
    // Two eighth turns the other way make a quarter; the fingers end as far
    // apart and as centred as they began, so no pan or zoom remains.
    m.update(Position{129, 129}, Position{271, 271});
    m.update(Position{100, 200}, Position{300, 200});
    expectNear(m.getCamera().getEye(), {0, -10, 0});
    expectNear(Vector(m.getCamera().getUp()), {1, 0, 0});
}

TEST_F(CameraManipulatorTest, ApplyWritesTheDocumentCamera) {
    akUI::Context operation(&doc.app, akUI::Context::Untransacted);
    CameraManipulator m(CameraManipulator::Orbit, doc.camera());
    m.begin(Position{200, 200});
    m.update(Position{300, 200});
    EXPECT_NE(doc.camera().getViewMatrix(), m.getCamera().getViewMatrix()) << "only apply writes";
    m.apply();
    EXPECT_EQ(doc.camera().getViewMatrix(), m.getCamera().getViewMatrix());
    expectNear(doc.camera().getEye(), orbited(-1, 0));
}

TEST_F(CameraManipulatorTest, FitDistanceFillsTheNarrowerField) {
    struct Case {
        double radius, margin, aspect, distance;
    };
    const Case cases[] = {{1, 1, 2, 1}, {1, 1, 0.5, 2}, {1, 1, 1, 1}, {2, 1.1, 1, 2.2}};
    for (const Case& c : cases) {
        vnGeom::Camera camera;
        camera.setPerspective(vnGeom::Camera::PerspectiveParams(std::numbers::pi / 2, c.aspect, 0.1, 100));
        EXPECT_NEAR(akUI::fitDistance(camera, c.radius, c.margin), c.distance, 1e-9) << c.aspect;
    }
}

TEST_F(CameraManipulatorTest, HomeViewLooksAtTheOriginLevel) {
    vnGeom::Camera home;
    ASSERT_TRUE(home.setViewMatrix(akUI::homeView()));
    expectNear(home.getEye(), {3.096, -12.56, 0.863});
    expectNear(Vector(home.getViewDirection()), Vector(vnLinear::UnitVector(-3.096, 12.56, -0.863)));
    EXPECT_NEAR(home.getRight().z, 0.0, 1e-12) << "level";
    EXPECT_GT(home.getUp().z, 0.9);
}

TEST_F(CameraManipulatorTest, FrameSceneViewFitsTheSceneFromTheCurrentLine) {
    const double d = std::sqrt(3.0) * 1.1;  // the cube's half diagonal, margin 1.1, 90° field
    struct Case {
        const char* what;
        Point eye, target, framedEye;
    };
    const Case cases[] = {
        {"on the line", {0, -10, 0}, {0, 0, 0}, {0, -d, 0}},
        {"close beside the line: stays on it", {1, -10, 0}, {1, 0, 0}, {1, -std::sqrt(d * d - 1), 0}},
        {"far beside the line: turns to the centre",
         {5, -10, 0},
         {5, 0, 0},
         Point::Origin - Vector(vnLinear::UnitVector(-5, 10, 0)) * d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        doc.place(c.eye, c.target);
        akUI::Context operation(&doc.app, akUI::Context::Untransacted);
        vnGeom::Camera framed;
        ASSERT_TRUE(framed.setViewMatrix(akUI::frameSceneView()));
        expectNear(framed.getEye(), c.framedEye);
        expectNear(Vector(framed.getViewDirection()),
                   Vector(vnLinear::UnitVector(Point::Origin - c.framedEye)));
        EXPECT_NEAR(framed.getRight().z, 0.0, 1e-12);
    }
}

TEST_F(CameraManipulatorTest, FrameSceneViewKeepsTheViewOfATinyScene) {
    for (float half : {0.0f, 2e-7f}) {
        doc.scene->setCube(half);
        doc.place({3, -4, 5}, {1, 1, 1});
        akUI::Context operation(&doc.app, akUI::Context::Untransacted);
        EXPECT_EQ(akUI::frameSceneView(), doc.camera().getViewMatrix()) << half;
    }
}

TEST_F(CameraManipulatorTest, ViewFromDirectionFramesTheScene) {
    const double d = std::sqrt(3.0) * 1.1;
    akUI::Context operation(&doc.app, akUI::Context::Untransacted);
    struct Case {
        const char* what;
        vnLinear::UnitVector direction;
        Vector up;
    };
    const Case cases[] = {
        // Turning the view from +Y down to -Z keeps the right level: the
        // turned up (+Y) stays.
        {"from above", camera_test::unit(0, 0, -1), {0, 1, 0}},
        {"from the side", camera_test::unit(1, 0, 0), {0, 0, 1}},
        // Turning towards a slant tips the right: levelled with Z up.
        {"slanted", camera_test::unit(1, 1, -1), Vector(vnLinear::UnitVector(1, 1, 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vnGeom::Camera view;
        ASSERT_TRUE(view.setViewMatrix(akUI::viewFromDirection(c.direction)));
        expectNear(view.getEye(), Point::Origin - Vector(c.direction) * d);
        expectNear(Vector(view.getViewDirection()), Vector(c.direction));
        expectNear(Vector(view.getUp()), c.up);
    }
    doc.scene->box = vnGeom::BoundingBox();  // nothing to frame
    EXPECT_EQ(akUI::viewFromDirection(camera_test::unit(1, 0, 0)), akUI::homeView());
}

}  // namespace
}  // namespace camera_manipulator_test
