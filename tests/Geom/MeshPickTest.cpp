/*
 * Tests picking the triangle under a window position, first on small cases with known answers and
 * then against a brute-force search. View produces both the projection matrix and the ray for one
 * pixel, which have to describe the same camera for a pick to make sense. pick passes them to
 * meshClickIntersect, nearestHit finds the reference answer from the ray alone, and expectSameHit
 * compares the two. PoolScope sets the pool size, so the same comparison runs with and without
 * worker threads.
 */
#include "Geom/vnGeomMeshPick.h"

#include "Geom/MeshSearchFixtures.h"
#include "Geom/vnGeomTriangle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

using vnGeom::CompactMesh;
using vnGeom::MeshHit;
using vnGeom::MeshTriangle;
using vnLinear::Point;
using vnLinear::Vector;

namespace {

// A pinhole view: eye, camera axes right, up, back (unit rows), focal length
// in window units and the window centre. Window x = F·q.x / -q.z + centre.
struct View {
    Point eye;
    Vector axes[3];
    double focal = 300;
    double centre = 200;

    // Points multiply as row vectors: output c is the dot product of columns[c] with (p - eye),
    // whose constant part goes into m[12 + c]. The centre is folded into x and y so that it
    // survives the division by w = -q.z. For q.x = 1, q.z = -2: x = 300 + 400 = 700, w = 2, window
    // x = 350, the same as 300 · 1 / 2 + 200.
    vnLinear::Matrix4f matrix() const {
        vnLinear::Matrix4f m(0.0f);
        const Vector e(eye.x, eye.y, eye.z);
        const Vector x = axes[0] * focal - axes[2] * centre;
        const Vector y = axes[1] * focal - axes[2] * centre;
        const Vector w = axes[2] * -1.0;
        const Vector columns[4] = {x, y, Vector(), w};
        for (int c = 0; c < 4; ++c) {
            m.m[c] = float(columns[c].x);
            m.m[4 + c] = float(columns[c].y);
            m.m[8 + c] = float(columns[c].z);
            m.m[12 + c] = float(-vnLinear::dot(columns[c], e));
        }
        return m;
    }

    // The inverse of the projection: a direction with q.z = -1 that lands on the pixel. For px =
    // 350 the share of the right axis is 150 / 300 = 0.5, which projects back to 300 · 0.5 + 200 =
    // 350.
    vnLinear::Line ray(int px, int py) const {
        const Vector along = axes[0] * ((px - centre) / focal) + axes[1] * ((py - centre) / focal) - axes[2];
        return vnLinear::Line(eye, along);
    }

    // The eye and the target must differ, or there is no direction to normalize.
    static View looking(const Point& eye, const Point& target) {
        View v;
        v.eye = eye;
        Vector back = eye - target;
        back.normalize();
        // Crossing with z would give almost nothing when the view runs nearly along z, so x takes
        // its place from |back.z| = 0.9 on.
        Vector right = vnLinear::cross(std::abs(back.z) < 0.9 ? Vector(0, 0, 1) : Vector(1, 0, 0), back);
        right.normalize();
        v.axes[0] = right;
        // back and right are perpendicular unit vectors, so their product needs no normalizing.
        v.axes[1] = vnLinear::cross(back, right);
        v.axes[2] = back;
        return v;
    }
};

// The nearest hit over all triangles, lower index first on a tie.
MeshHit nearestHit(const CompactMesh& mesh, const vnLinear::Line& ray) {
    MeshHit best;
    best.triangle = -1;
    double bestT = DBL_MAX;
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float origin[3] = {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)};
    const float* p = mesh.getVertices();
    for (int i = 0; i < mesh.getNumTriangles(); ++i) {
        const MeshTriangle& t = mesh.getTriangles()[i];
        double s = 0, u = 0, v = 0;
        // Such triangles are passed over, in line with the case "first two indices equal" below.
        if (t.v[0] == t.v[1] || t.v[1] == t.v[2]) continue;
        if (!vnGeom::rayTriangleIntersect(direction, origin, p + 3 * t.v[0], p + 3 * t.v[1], p + 3 * t.v[2],
                                          s, u, v))
            continue;
        // The lower bound drops hits behind the origin. The strict comparison with bestT is what
        // leaves a tie with the earlier triangle.
        if (s >= 1e-12 && s < bestT) {
            bestT = s;
            // u and v are the weights of the second and third corner; the first gets the
            // remainder.
            best.w0 = 1 - u - v;
            best.w1 = u;
            best.w2 = v;
            best.triangle = i;
        }
    }
    return best;
}

// The weights are compared exactly, without a tolerance, so a change in the order of arithmetic on
// either side can fail these tests.
void expectSameHit(const MeshHit& a, const MeshHit& b) {
    EXPECT_EQ(a.triangle, b.triangle);
    EXPECT_EQ(a.w0, b.w0);
    EXPECT_EQ(a.w1, b.w1);
    EXPECT_EQ(a.w2, b.w2);
}

MeshHit pick(const CompactMesh& mesh, const vnLinear::Matrix4f& matrix, int x, int y,
             const vnLinear::Line& ray) {
    MeshHit hit;
    // A leftover value from an earlier use: a miss has to overwrite it, or the comparison with
    // nearestHit's weights would show it.
    hit.w0 = 7;
    vnGeom::meshClickIntersect(hit, mesh, matrix, x, y, 1, ray);
    return hit;
}

}  // namespace

TEST(MeshClickIntersect, SmallCases) {
    // Window x, y are world x, y; rays run along z through (1, 1).
    const vnLinear::Matrix4f plain;
    vnLinear::Matrix4f farLeft;
    // Element 12 shifts x, so the vertices project to window x -100 to -96, far from the click at
    // 1, while the ray itself is unchanged.
    farLeft.m[12] = -100;
    const vnLinear::Line down(Point(1, 1, 10), Vector(0, 0, -1));
    const vnLinear::Line up(Point(1, 1, 0), Vector(0, 0, 1));
    // A right triangle with legs of 4 at height z. The ray through (1, 1) meets it with weights
    // 0.5, 0.25 and 0.25, which is where the 0.25 checked below comes from.
    auto square = [](float z) { return std::vector<float>{0, 0, z, 4, 0, z, 0, 4, z}; };
    auto two = [](std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::vector<float> positions;
        std::vector<MeshTriangle> triangles;
        const vnLinear::Matrix4f* matrix;
        vnLinear::Line ray;
        int triangle;
    };
    // The triangles face +z, so the ray "up" meets them from behind; 5e-7 and 2e-6 lie either side
    // of the distance at which such a hit starts to count. In the tie case triangle 0 uses the
    // later vertices, so the winner is decided by triangle index and not by vertex order.
    const Case cases[] = {
        {"hit", square(0), {{0, 1, 2}}, &plain, down, 0},
        // The ray would hit, but every vertex lies left of the square.
        {"left of the square", square(0), {{0, 1, 2}}, &farLeft, down, -1},
        {"stacked: the nearer", two(square(0), square(1)), {{0, 1, 2}, {3, 4, 5}}, &plain, down, 1},
        {"stacked, other order", two(square(1), square(0)), {{0, 1, 2}, {3, 4, 5}}, &plain, down, 0},
        {"tie: the lower index", two(square(0), square(0)), {{3, 4, 5}, {0, 1, 2}}, &plain, down, 0},
        {"behind the origin", square(20), {{0, 1, 2}}, &plain, down, -1},
        {"back-facing nearer than 1e-6", square(5e-7f), {{0, 1, 2}}, &plain, up, -1},
        {"back-facing further", square(2e-6f), {{0, 1, 2}}, &plain, up, 0},
        {"first two indices equal", two(square(0), square(0)), {{0, 0, 2}, {1, 1, 2}}, &plain, down, -1},
        {"no triangles", square(0), {}, &plain, down, -1},
        {"no vertices", {}, {}, &plain, down, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh mesh;
        mesh.setVertices(int(c.positions.size() / 3), c.positions.data());
        mesh.setTriangles(int(c.triangles.size()), c.triangles.data());
        const MeshHit hit = pick(mesh, *c.matrix, 1, 1, c.ray);
        EXPECT_EQ(hit.triangle, c.triangle);
        if (c.triangle < 0) {
            EXPECT_FALSE(hit.isValid());
        } else {
            EXPECT_NEAR(hit.w1 + hit.w2 + hit.w0, 1, 1e-12);
            EXPECT_NEAR(hit.w1, 0.25, 1e-7);
        }
    }
}

// From random views, eyes inside the model included, with and without a pool,
// the pick is the nearest hit of a ray test over all triangles.
TEST(ThreadedMeshClickIntersect, RandomViewsGiveTheNearestHit) {
    meshfixtures::TempFolder folder;
    CompactMesh mesh;
    ASSERT_TRUE(meshfixtures::stlcmdMesh(folder, "stl_sphere -r 1 -s 100", mesh));
    CompactMesh tori;
    ASSERT_TRUE(meshfixtures::linkedTori(folder, 48, 24, tori));
    meshfixtures::appendMesh(mesh, tori, [](std::array<float, 3>& p) { p[0] += 0.5f; });
    // Large enough for the worker threads, whose threshold the last test straddles with 9999 and
    // 10000.
    ASSERT_GE(mesh.getNumTriangles(), 10000);

    // The fixed seed makes every run repeat the same views. The generator carries on from one pool
    // size to the next, so the two sizes see different views.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> pixel(140, 260);
    int hits = 0;
    for (int poolSize : {0, 4}) {
        meshfixtures::PoolScope pool(poolSize);
        for (int k = 0; k < 60; ++k) {
            SCOPED_TRACE(testing::Message() << "pool " << poolSize << " view " << k);
            // Every third eye lies within 0.3 of the centre on each axis, at most about 0.52 away
            // and thus inside the unit sphere, so its ray must hit something.
            const bool inside = k % 3 == 0;
            const double reach = inside ? 0.3 : 4;
            Point eye(unit(random) * reach, unit(random) * reach, unit(random) * reach);
            // Moves the eye away from z = 0 on its own side, so that |z| is at least 3 and it is
            // clear of the sphere.
            if (!inside) eye.z += 3 * (eye.z < 0 ? -1 : 1);
            const Point target(unit(random) * 0.5, unit(random) * 0.5, unit(random) * 0.5);
            const View view = View::looking(eye, target);
            const int x = pixel(random);
            const int y = pixel(random);
            const vnLinear::Line ray = view.ray(x, y);
            const MeshHit expected = nearestHit(mesh, ray);
            expectSameHit(pick(mesh, view.matrix(), x, y, ray), expected);
            if (inside) {
                EXPECT_GE(expected.triangle, 0);
            }
            hits += expected.triangle >= 0;
        }
    }
    // Guards against views that mostly miss: 40 of the 120 are inside and sure to hit, so more
    // than half of the 80 outside must hit too.
    EXPECT_GT(hits, 80);
}

// Either side of the threshold for the worker threads the result is the same.
TEST(ThreadedMeshClickIntersect, ThresholdCountsGiveTheSameResultOnAPool) {
    for (int n : {9999, 10000}) {
        SCOPED_TRACE(n);
        CompactMesh mesh;
        meshfixtures::randomMesh(mesh, n, n, unsigned(n), 2);
        std::mt19937 random(9);
        std::uniform_int_distribution<int> pixel(150, 250);
        const View view = View::looking(Point(1, 1, 6), Point(1, 1, 1));
        for (int k = 0; k < 20; ++k) {
            const int x = pixel(random);
            const int y = pixel(random);
            const vnLinear::Line ray = view.ray(x, y);
            MeshHit inline_;
            {
                // The inner block ends this scope before the pool of four is set up, so the two
                // settings do not overlap.
                meshfixtures::PoolScope none(0);
                inline_ = pick(mesh, view.matrix(), x, y, ray);
            }
            meshfixtures::PoolScope four(4);
            expectSameHit(pick(mesh, view.matrix(), x, y, ray), inline_);
            // Agreement between the two runs alone could hide a shared error, so the result is
            // also held against the brute-force search.
            expectSameHit(inline_, nearestHit(mesh, ray));
        }
    }
}
