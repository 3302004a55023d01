/*
 * Exercises the camera through its public calls: projection, view and pick matrices, viewport and
 * frustum setters, plane fitting, change signals and window rays. A setter raises a changed flag,
 * and notifyIfChanged sends the signal and lowers the flag, so several tests call it first to
 * start from an unflagged camera. Listener counts the signals it hears and can change the camera
 * from inside one. The matrices treat points as rows, with translation in row 3, and window
 * results are homogeneous, so toPoint divides by w before points are compared. The last test ties
 * rays, forward matrix and inverse together over seeded random poses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "Geom/vnGeomCamera.h"

using vnGeom::Camera;
using vnLinear::Point;
using vnLinear::Point2;
using vnLinear::ProjMatrix;
using vnLinear::UnitVector;

namespace {

// Counts the change signals it hears; optionally changes the camera again.
struct Listener {
    explicit Listener(Camera& camera) { connect(camera); }
    void connect(Camera& camera) {
        vnRTB::connectMember(camera.changeSignal,
                             new vnRTB::FunctionArgMember<Camera*, Listener>(this, &Listener::heard), client);
    }
    void heard(Camera* camera) {
        ++count;
        // Toggling, rather than setting a fixed value, makes this a real change on each signal, so
        // the flag goes up again while the signal is still being delivered.
        if (moveAgain) camera->setInfiniteFar(!camera->isInfiniteFar());
    }
    vnRTB::Client client;
    int count = 0;
    bool moveAgain = false;
};

vnGeom::BoundingBox box(Point a, Point b) {
    vnGeom::BoundingBox out;
    // Sorting per axis lets callers pass two opposite corners in either order. The fitting test
    // needs this: its case {5, 10} passes z = 10 first and z = 5 second.
    out.assign(vnLinear::Box3({std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                              {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}));
    return out;
}

// The division needs w other than zero, so callers pass points that do not lie in the plane of the
// eye.
Point toPoint(const vnLinear::HomogeneousPoint& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

}  // namespace

TEST(CameraTest, DefaultProjectionIsTheFiniteFrustum) {
    Camera camera;
    ProjMatrix m;
    camera.getProjectionMatrix(m);
    // With near 1, far 100 and a window from -1 to 1, the depth entries are -(f + n) / (f - n) =
    // -101/99 and -2fn / (f - n) = -200/99. The -1 in the last column makes w equal to -z.
    double expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -101.0 / 99, -1}, {0, 0, -200.0 / 99, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_DOUBLE_EQ(m.m[i][j], expected[i][j]) << i << "," << j;
    EXPECT_FALSE(camera.isChanged());
}

TEST(CameraTest, InfiniteFarMovesOnlyTheProjectionNotThePickMatrix) {
    Camera finite;
    finite.lookAt({1, 2, 3}, {4, 5, 6}, UnitVector::Y);
    Camera infinite = finite;
    infinite.setInfiniteFar(true);
    ProjMatrix m;
    infinite.getProjectionMatrix(m);
    // As far grows without bound, the two depth entries tend to -1 and -2 times near. The small
    // term added to both keeps a point at infinite distance just inside the far plane: z / w tends
    // to 1 minus that term.
    EXPECT_EQ(m.m[2][2], 9.999999974752427e-07 - 1);
    EXPECT_EQ(m.m[3][2], (9.999999974752427e-07 - 2) * 1.0);
    EXPECT_EQ(m.m[2][3], -1);
    ProjMatrix a, b;
    // Both cameras share one pose and frustum, so exact equality of the two matrices shows that
    // picking ignores the infinite far setting.
    finite.getPickMatrix({0.5, 0.5}, 0.1, a);
    infinite.getPickMatrix({0.5, 0.5}, 0.1, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(a.m[i][j], b.m[i][j]);
    // The pick matrix enlarges the picked box to the whole clip range.
    ProjMatrix world;
    finite.getWorldToWindowMatrix(world);
    Point target{1, 2, 3};
    vnLinear::HomogeneousPoint inWindow, inPick;
    world.transformPoint(inWindow, target);
    Point w = toPoint(inWindow);
    // The pick centre is put 0.05 to the right of the target. The target then lands at -0.05 / 0.1
    // = -0.5, so the size argument reaches 0.1 to either side of the centre rather than being the
    // full width.
    finite.getPickMatrix({w.x + 0.05, w.y}, 0.1, a);
    a.transformPoint(inPick, target);
    EXPECT_NEAR(inPick.x / inPick.w, -0.5, 1e-9);
    EXPECT_NEAR(inPick.y / inPick.w, 0, 1e-9);
}

TEST(CameraTest, TinyDifferencesAreNotChanges) {
    struct Case {
        const char* what;
        bool viewport;
        double delta;
        // Whether the getter returns the new value exactly. A viewport that differs too little is
        // dropped, while a frustum is stored even when its difference is too small to raise the
        // flag.
        bool stored;
        bool flagged;
    };
    const Case cases[] = {
        {"viewport 1e-13", true, 1e-13, false, false},
        {"viewport 1e-11", true, 1e-11, true, true},
        {"frustum 1e-13", false, 1e-13, true, false},
        {"frustum 1e-11", false, 1e-11, true, true},
    };
    for (const Case& c : cases) {
        Camera camera;
        if (c.viewport) {
            Camera::Viewport v;
            v.width += c.delta;
            camera.setViewport(v);
            EXPECT_EQ(camera.getViewport().width == v.width, c.stored) << c.what;
        } else {
            Camera::Frustum f;
            // Doubles near 100 are about 1.4e-14 apart, so adding even 1e-13 gives a distinct
            // value and the exact comparison below means something.
            f.farDistance += c.delta;
            camera.setFrustum(f);
            EXPECT_EQ(camera.getFrustum().farDistance == f.farDistance, c.stored) << c.what;
        }
        EXPECT_EQ(camera.isChanged(), c.flagged) << c.what;
    }
}

TEST(CameraTest, PerspectiveParametersRoundTrip) {
    Camera::PerspectiveParams defaults;
    EXPECT_DOUBLE_EQ(defaults.getFieldOfView(), 0.9599310885968813);
    Camera camera;
    camera.setPerspective({0.9599310885968813, 1.5, 2, 300});
    EXPECT_TRUE(camera.isChanged());
    Camera::PerspectiveParams back = camera.getPerspective();
    // Angle and aspect may pick up rounding on the way through the camera, but the two distances
    // must come back exactly.
    EXPECT_NEAR(back.fieldOfView, 0.9599310885968813, 1e-12);
    EXPECT_NEAR(back.aspect, 1.5, 1e-12);
    EXPECT_EQ(back.nearDistance, 2);
    EXPECT_EQ(back.farDistance, 300);
}

TEST(CameraTest, OrthographicFrustumFromItsMatrix) {
    Camera::Frustum f;
    // The window is off centre on both axes, so a lost offset or a swapped side would show in the
    // values read back.
    f.setWindow({-3, -1}, {5, 2});
    f.setNearFar(0.5, 40, false);
    f.setOrthographic(true);
    ProjMatrix m;
    f.getMatrix(m, true);  // ignored for orthographic
    // A 1 here keeps w at 1 for orthographic views; the perspective matrix in the first test has 0
    // in this place.
    EXPECT_EQ(m.m[3][3], 1);
    Camera::Frustum back;
    back.setOrthographicFromMatrix(m);
    EXPECT_TRUE(back.isOrthographic());
    EXPECT_NEAR(back.left, -3, 1e-12);
    EXPECT_NEAR(back.right, 5, 1e-12);
    EXPECT_NEAR(back.bottom, -1, 1e-12);
    EXPECT_NEAR(back.top, 2, 1e-12);
    EXPECT_NEAR(back.nearDistance, 0.5, 1e-12);
    EXPECT_NEAR(back.farDistance, 40, 1e-12);
}

TEST(CameraTest, FitClippingPlanesAroundBoxes) {
    struct Case {
        double zNear, zFar;  // camera at the origin looking down -z
        // Near is taken 1% closer and far 1% further than the box: depths 10 and 20 give 9.9 and
        // 20.2. Depth is measured along the view axis, not to the corners, whose distance from the
        // eye would be larger. A box behind the eye gets the fixed pair 0.001 and 1.
        double expectNear, expectFar;
    };
    const Case cases[] = {
        {-10, -20, 9.9, 20.2},
        {5, 10, 0.001, 1},  // behind the eye
        {-1000, -100000, 990, 101000},
    };
    for (const Case& c : cases) {
        Camera camera;
        camera.fitClippingPlanes(box({-1, -1, c.zFar}, {1, 1, c.zNear}));
        EXPECT_NEAR(camera.getFrustum().getNear(), c.expectNear, 1e-9 * c.expectNear) << c.zNear;
        EXPECT_NEAR(camera.getFrustum().getFar(), c.expectFar, 1e-9 * c.expectFar) << c.zNear;
        EXPECT_TRUE(camera.isChanged());
        // The angle is kept: the window grows with the near plane.
        EXPECT_NEAR(camera.getFrustum().top, c.expectNear, 1e-9 * c.expectNear);
        // Lowers the flag, so that a flag seen after the second fit could come from that fit
        // alone.
        camera.notifyIfChanged();
        camera.fitClippingPlanes(box({-1, -1, c.zFar}, {1, 1, c.zNear}));
        EXPECT_FALSE(camera.isChanged()) << "a second fit moves nothing";
    }
}

TEST(CameraTest, NotifyOnceAfterAChange) {
    Camera camera;
    Listener listener(camera);
    camera.notifyIfChanged();
    EXPECT_EQ(listener.count, 0);
    camera.lookAt({0, 0, -1}, {0, 0, 5}, UnitVector::Y);
    camera.notifyIfChanged();
    camera.notifyIfChanged();
    EXPECT_EQ(listener.count, 1);
    // A listener that changes the camera leaves it flagged for the next call.
    listener.moveAgain = true;
    camera.setInfiniteFar(true);
    camera.notifyIfChanged();
    // The flag must be lowered before the listeners run, or the listener's own change would be
    // lost. The count of 2 below shows that this change is not signalled within the same call,
    // which would not end while moveAgain is set.
    EXPECT_TRUE(camera.isChanged());
    EXPECT_EQ(listener.count, 2);
}

TEST(CameraTest, CopiesStartWithoutListenersAssignmentKeepsTheTargets) {
    Camera a, b;
    Listener onA(a), onB(b);
    a.setInfiniteFar(true);
    Camera copy(a);
    // The copy takes over the raised flag but not the listener, so its notification leaves onA at
    // zero.
    EXPECT_TRUE(copy.isChanged());
    copy.notifyIfChanged();
    EXPECT_EQ(onA.count, 0);
    // Assignment copies state and flag into b while b keeps its own listener: the next
    // notification reaches onB and not onA.
    b = a;
    EXPECT_TRUE(b.isInfiniteFar());
    EXPECT_TRUE(b.isChanged());
    b.notifyIfChanged();
    EXPECT_EQ(onB.count, 1);
    EXPECT_EQ(onA.count, 0);
    Camera& same = b;
    b = same;
    EXPECT_TRUE(b.isInfiniteFar());
}

TEST(CameraTest, WindowDistance) {
    Camera camera;
    Camera::Viewport v;
    v.setSize(200, 100);
    camera.setViewport(v);
    camera.lookAt({0, 0, 0}, {0, 0, 10}, UnitVector::Y);
    double d = 0;
    // At depth 10 the frustum window is 20 wide; 1 unit is 10 pixels across.
    EXPECT_TRUE(camera.getWindowDistance({0, 0, 0}, {1, 0, 0}, d));
    EXPECT_NEAR(d, 10, 1e-9);
    // The second point is at z = 20, behind the eye at z = 10, and has no window position. Either
    // order of the points gives false and DBL_MAX.
    EXPECT_FALSE(camera.getWindowDistance({0, 0, 0}, {0, 0, 20}, d));
    EXPECT_EQ(d, DBL_MAX);
    EXPECT_FALSE(camera.getWindowDistance({0, 0, 20}, {0, 0, 0}, d));
    EXPECT_EQ(d, DBL_MAX);
    // Depth runs along the view axis: the answer is 10, though the point is about 11.2 away from
    // the eye.
    EXPECT_NEAR(camera.getDepthOfPoint({3, 4, 0}), 10, 1e-12);
    EXPECT_EQ(camera.getDepthOfPoint({0, 0, 11}), -1);
    // The viewport height sets the scale: the window is 2 units tall per unit of depth over 100
    // pixels, so 10 * 50 * 2 / 100 = 10. The width of 200 would give 5.
    EXPECT_NEAR(camera.getWorldLengthAtDepth(10, 50), 10, 1e-12);
}

TEST(CameraTest, CameraToWorldAlwaysInvertsTheView) {
    Camera camera;
    camera.lookAt({0, 0, 0}, {0, 0, 10}, UnitVector::Y);
    camera.notifyIfChanged();
    const vnLinear::AffineMatrix before = camera.getViewMatrix();
    vnLinear::AffineMatrix singular(0.0);
    singular.m[0][0] = 1;
    EXPECT_FALSE(camera.setViewMatrix(singular));
    EXPECT_TRUE(camera.getViewMatrix() == before);
    EXPECT_FALSE(camera.isChanged());
    // Eye and target coincide, which leaves no viewing direction, so the call is refused and the
    // old view stays.
    EXPECT_FALSE(camera.lookAt({1, 1, 1}, {1, 1, 1}, UnitVector::Y));
    EXPECT_TRUE(camera.getViewMatrix() == before);

    // Up along the viewing direction, both ways: a fallback up is taken.
    for (UnitVector up : {UnitVector::Z, -UnitVector::Z}) {
        ASSERT_TRUE(camera.lookAt({0, 0, 0}, {0, 0, 10}, up));
        vnLinear::AffineMatrix product;
        vnLinear::AffineMatrix::multiply(product, camera.getViewMatrix(), camera.getCameraToWorldMatrix());
        // Row 3 holds the translation and has no diagonal entry among the three columns, so it is
        // expected to be zero throughout.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1 : 0, 1e-12);
        EXPECT_TRUE(camera.getEye().isEqual({0, 0, 10}, 1e-12));
        EXPECT_TRUE(camera.getViewDirection().isEqual(-UnitVector::Z, 1e-12));
        EXPECT_NEAR(vnLinear::dot(camera.getUp(), camera.getViewDirection()), 0, 1e-12);
        EXPECT_TRUE(camera.getRight().valid && camera.getUp().valid);
    }
}

// A point seen through the window lies on the ray through its window point,
// and the inverse window matrix brings it back.
TEST(CameraTest, RaysAndInverseAgreeWithTheWorldToWindowMatrix) {
    // The fixed seed gives the same poses on each run, so a failing pose number can be reproduced.
    std::mt19937 gen(61);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int pose = 0; pose < 200; ++pose) {
        Camera camera;
        Camera::Viewport v;
        v.setOrigin(10 * u(gen), 10 * u(gen));
        v.setSize(100 + 500 * std::fabs(u(gen)), 100 + 500 * std::fabs(u(gen)));
        camera.setViewport(v);
        const double aspect = v.width / v.height;
        if (pose % 2) {
            camera.setPerspective({0.3 + std::fabs(u(gen)), aspect, 0.5, 200});
        } else {
            Camera::Frustum f;
            double h = 1 + 5 * std::fabs(u(gen));
            f.setWindow({-aspect * h, -h}, {aspect * h, h});
            f.setNearFar(0.5, 200, false);
            f.setOrthographic(true);
            camera.setFrustum(f);
        }
        // Remainder 1 occurs for odd poses alone, so infinite far is tried on half of the
        // perspective cameras and on no orthographic one.
        camera.setInfiniteFar(pose % 4 == 1);
        Point eye{20 * u(gen), 20 * u(gen), 20 * u(gen)};
        Point target{u(gen), u(gen), u(gen)};
        // The up vector's z lies between 1 and 3, so it cannot be the zero vector.
        ASSERT_TRUE(camera.lookAt(target, eye, UnitVector(u(gen), u(gen), u(gen) + 2)));
        ProjMatrix toWindow, toWorld;
        camera.getWorldToWindowMatrix(toWindow);
        ASSERT_TRUE(camera.getWindowToWorldMatrix(toWorld));
        // A point in view: between the eye and a little past the target.
        vnLinear::Line axis(camera.getEye(), target - camera.getEye());
        // The sideways offset, at most 0.5 per coordinate, moves the point off the view axis; on
        // the axis, errors in window x and y scaling would go unseen.
        Point p = axis.evaluate(2 + 10 * std::fabs(u(gen))) + vnLinear::Vector(u(gen), u(gen), u(gen)) * 0.5;
        vnLinear::HomogeneousPoint h;
        toWindow.transformPoint(h, p);
        Point w = toPoint(h);
        vnLinear::Line ray;
        camera.getRayThroughWindowPoint({w.x, w.y}, ray);
        EXPECT_LT(ray.distanceTo(p), 1e-7) << "pose " << pose;
        // distanceTo measures to the line, so this also makes sure the ray points towards the
        // scene and not away from it.
        EXPECT_GT(vnLinear::dot(p - ray.origin, ray.direction), 0) << "pose " << pose;
        vnLinear::HomogeneousPoint back;
        // The inverse needs the window depth w.z as well as x and y; the ray above does without
        // it.
        toWorld.transformPoint(back, w);
        EXPECT_TRUE(toPoint(back).isEqual(p, 1e-6)) << "pose " << pose;
    }
}
