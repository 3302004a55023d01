/*
 * Checks the clipping functions against hand-worked cases and against results found by other
 * means. Points go through transformPoints, which gives them homogeneous coordinates and outcodes;
 * the clippers then cut triangles or polylines to the volume where x, y and z lie between -w and
 * w, and hand what is left to a callback. Delivery and Segments store those callbacks' arguments
 * for comparison. The random tests use fixed seeds and compare with an area computed in the
 * triangle's own plane, with the polygon clip, or with the answer of triangleReach, and they also
 * require a minimum number of useful cases.
 */
#include "Geom/vnGeomClip.h"
#include "Geom/vnGeomMesh.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

using vnGeom::CompactMesh;
namespace Clip = vnGeom::Clip;

namespace {

// With this matrix w stays 1 and clip coordinates equal the mesh positions, so the volume is the
// cube from -1 to 1 and expected values can be worked out by hand.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

using Corner = std::array<double, 4>;
using FanTriangle = std::array<Corner, 3>;

// Everything a clipper's callback was handed.
struct Delivery {
    // Must be set before clipping starts, since onTriangle reads the current triangle and its
    // texture coordinates through it.
    Clip::TriangleClipper* clipper = nullptr;
    std::vector<FanTriangle> triangles;
    // Runs parallel to triangles and uvs: entry i names the mesh triangle that fan triangle i was
    // cut from, so one index can occur several times.
    std::vector<int> triangleIndex;
    std::vector<std::array<float, 6>> uvs;
    // The count compared with it is at least 1 inside the callback, so -1 matches no call and
    // delivery runs to the end.
    int stopAfter = -1;  // answer false on this call

    static bool onTriangle(void* data, const double* a, const double* b, const double* c) {
        auto* self = static_cast<Delivery*>(data);
        FanTriangle t;
        for (int k = 0; k < 4; ++k) {
            t[0][k] = a[k];
            t[1][k] = b[k];
            t[2][k] = c[k];
        }
        self->triangles.push_back(t);
        self->triangleIndex.push_back(self->clipper->currentTriangle);
        std::array<float, 6> uv;
        // Fetched inside the callback, while the clipper is still on this fan triangle; the six
        // floats are u and v for corners a, b and c in turn.
        self->clipper->getTriangleUVs(&uv[0], &uv[2], &uv[4]);
        self->uvs.push_back(uv);
        return int(self->triangles.size()) != self->stopAfter;
    }
};

void makeMesh(CompactMesh& mesh, const std::vector<float>& positions,
              const std::vector<vnGeom::MeshTriangle>& tris) {
    mesh.setVertices(int(positions.size() / 3), positions.data());
    mesh.setTriangles(int(tris.size()), tris.data());
}

// Collects the clipped segments of a polyline; its callback answers true each time, so it does not
// cut delivery short.
struct Segments {
    std::vector<std::array<Corner, 2>> seen;
    static bool onSegment(void* data, const double* a, const double* b) {
        static_cast<Segments*>(data)->seen.push_back(
            {Corner{a[0], a[1], a[2], a[3]}, Corner{b[0], b[1], b[2], b[3]}});
        return true;
    }
};

double cross2(const std::array<double, 2>& o, const std::array<double, 2>& a,
              const std::array<double, 2>& b) {
    // Positive when the path o, a, b turns left, negative when it turns right, and zero when the
    // points are collinear or two of them coincide. The hull loops rely on this sign.
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The area of triangle p ∩ [-1, 1]^3, found independently of the clipper: the
// region is a convex polygon in the triangle's (u, v) parameters bounded by
// nine lines; its corners are the feasible pairwise crossings of those lines.
double oracleArea(const float* p0, const float* p1, const float* p2) {
    double e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
        e1[a] = double(p1[a]) - p0[a];
        e2[a] = double(p2[a]) - p0[a];
    }
    // Half-planes c0 + cu·u + cv·v >= 0.
    std::vector<std::array<double, 3>> lines = {{0, 1, 0}, {0, 0, 1}, {1, -1, -1}};
    for (int a = 0; a < 3; ++a) {
        // For each axis the point p0 + u·e1 + v·e2 must satisfy 1 + x >= 0 and 1 - x >= 0, which
        // adds two lines to the three that bound the triangle itself.
        lines.push_back({1 + p0[a], e1[a], e2[a]});
        lines.push_back({1 - p0[a], -e1[a], -e2[a]});
    }
    std::vector<std::array<double, 2>> corners;
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            const auto& l = lines[i];
            const auto& m = lines[j];
            // Cramer's rule for the crossing of two lines. Parallel lines, and the zero rows that
            // a degenerate edge produces, have a determinant near zero and are skipped before the
            // division.
            const double det = l[1] * m[2] - l[2] * m[1];
            if (std::fabs(det) < 1e-12) continue;
            const double u = (-l[0] * m[2] + l[2] * m[0]) / det, v = (-l[1] * m[0] + l[0] * m[1]) / det;
            bool feasible = true;
            // A crossing lies on two of the lines, where the exact value is 0, so rounding can
            // push it slightly negative. The slack keeps such corners; any duplicates it lets in
            // are removed by the hull.
            for (const auto& k : lines) feasible = feasible && k[0] + k[1] * u + k[2] * v >= -1e-9;
            if (feasible) corners.push_back({u, v});
        }
    if (corners.size() < 3) return 0;
    // The hull below is a monotone chain, which needs the corners sorted by u and then by v.
    std::sort(corners.begin(), corners.end());
    std::vector<std::array<double, 2>> hull(2 * corners.size());
    std::size_t k = 0;
    // Builds the lower chain from left to right. Popping on <= 0 drops right turns as well as
    // collinear and repeated points.
    for (std::size_t i = 0; i < corners.size(); ++i) {
        while (k >= 2 && cross2(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    // Builds the upper chain on the way back, starting from the last corner but one. The bound t
    // keeps it from popping the finished lower chain. It ends on corners[0], so the first point is
    // stored again at the end.
    for (std::size_t i = corners.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross2(hull[k - 2], hull[k - 1], corners[i]) <= 0) --k;
        hull[k++] = corners[i];
    }
    double area = 0;
    // The shoelace sum gives twice the area; the repeated first point closes the outline, so no
    // wrap-around index is needed.
    for (std::size_t i = 0; i + 1 < k; ++i) area += hull[i][0] * hull[i + 1][1] - hull[i + 1][0] * hull[i][1];
    const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0]};
    // Area in (u, v) is scaled by the length of e1 x e2 to get area in space. A triangle wholly
    // inside covers 1/2 in (u, v), which gives the usual half of the cross product.
    return std::fabs(area) / 2 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Uses x, y and z without dividing by w, so it holds for corners with w = 1, as the identity
// matrix gives.
double triangleArea(const FanTriangle& t) {
    double u[3], v[3];
    for (int a = 0; a < 3; ++a) {
        u[a] = t[1][a] - t[0][a];
        v[a] = t[2][a] - t[0][a];
    }
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / 2;
}

// Texture coordinates that are an affine function of the position, so linear
// interpolation along the triangle keeps them on it.
std::array<double, 2> uvAt(const double* p) {
    return {0.3 * p[0] + 0.2 * p[1] - 0.1 * p[2] + 0.5, -0.2 * p[0] + 0.4 * p[1] + 0.1 * p[2]};
}

}  // namespace

TEST(Clip, TransformPointsByColumnsWithOutcodes) {
    // Stored by columns: the translation (0.5, -3, 0) sits in elements 12 to 14. Read by rows,
    // these numbers would change w instead.
    float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -3, 0, 1};
    const float points[] = {0, 0, 0, 1, 2, 3, -5, 0, -2};
    vn::vector<Clip::Vertex> vertices;
    EXPECT_EQ(Clip::transformPoints(points, 3, translation, vertices, false), 1);
    ASSERT_EQ(vertices.size(), 3);
    const float expected[3][4] = {{0.5f, -3, 0, 1}, {1.5f, -1, 3, 1}, {-4.5f, -3, -2, 1}};
    // The second point lands on y = -1 with w = 1 and gets no bottom bit, so a point exactly on a
    // plane counts as inside. The three codes share no bit, hence the result 1 above.
    const int codes[3] = {Clip::kBottom, Clip::kRight | Clip::kFar,
                          Clip::kLeft | Clip::kBottom | Clip::kNear};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(vertices[i].x, expected[i][0]);
        EXPECT_FLOAT_EQ(vertices[i].y, expected[i][1]);
        EXPECT_FLOAT_EQ(vertices[i].z, expected[i][2]);
        EXPECT_FLOAT_EQ(vertices[i].w, expected[i][3]);
        EXPECT_EQ(vertices[i].outcode, codes[i]) << i;
    }
    // The summary: 1 when no bit is common, 0 when all share one, 2 with an inside point.
    struct Case {
        std::vector<float> points;
        // Lets the transform stop at the first inside point. The answer is then 2 and the vertex
        // list is left empty, so a caller that needs the vertices has to pass false.
        bool stopEarly;
        int result;
        int kept;
    } cases[] = {
        {{2, 0, 0, -2, 0, 0}, false, 1, 2},
        {{2, 0, 0, 2, 5, 0}, false, 0, 2},
        {{2, 0, 0, 0, 0, 0, 0, 0, 3}, true, 2, 0},
        {{}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The same vector is reused for each case, so the size check also shows that results of
        // the previous call do not linger.
        EXPECT_EQ(Clip::transformPoints(c.points.data(), int(c.points.size() / 3), kIdentity, vertices,
                                        c.stopEarly),
                  c.result);
        EXPECT_EQ(vertices.size(), c.kept);
    }
}

TEST(Clip, TrianglesReachTheCallbackAsFans) {
    struct Case {
        const char* name;
        std::vector<float> positions;
        // A convex polygon with n corners gives n - 2 triangles: cutting one corner off leaves
        // four corners and two triangles, cutting two corners at different planes leaves five and
        // three.
        int fanTriangles;  // 0: not visible
        // Worked by hand. With the apex at y = 3 and the base at y = -0.5 the whole area is 1.75;
        // the tip above y = 1 has height 2 and width 4/7, so 4/7 is taken off. In the two-plane
        // case each tip takes 1/3 from 1.5, leaving 5/6.
        double area;
    } cases[] = {
        {"inside", {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0}, 1, 0.5},
        {"one corner cut away", {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 3, 0}, 2, 1.75 - 4 / 7.0},
        {"two corners cut away", {0, 0, 0, 3, 0.3f, 0, 3, -0.3f, 0}, 1, 0.1},
        {"two corners through two planes", {0, -3, 0, 0, 3, 0, 0.5f, 0, 0}, 3, 5 / 6.0},
        {"beyond one plane", {2, 0, 0, 3, 0, 0, 2, 1, 0}, 0, 0},
        {"round a corner, outside", {0.5f, 1.8f, 0, 1.8f, 0.5f, 0, 3, 3, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        CompactMesh mesh;
        makeMesh(mesh, c.positions, {{0, 1, 2}});
        Clip::TriangleClipper clipper;
        Delivery delivery;
        delivery.clipper = &clipper;
        clipper.setCallback(&Delivery::onTriangle, &delivery);
        // The last case shares no outcode bit, yet its nearest edge runs along x + y = 2.3 and
        // misses the corner at (1, 1). Outcodes alone cannot reject it.
        EXPECT_EQ(clipper.clipMesh(mesh, kIdentity), c.fanTriangles > 0) << c.name;
        ASSERT_EQ(int(delivery.triangles.size()), c.fanTriangles) << c.name;
        double area = 0;
        for (const FanTriangle& t : delivery.triangles) area += triangleArea(t);
        EXPECT_NEAR(area, c.area, 1e-6) << c.name;
        if (c.fanTriangles > 0) {
            // A fan shares its first corner; inside, the triangle comes as itself.
            for (const FanTriangle& t : delivery.triangles)
                EXPECT_EQ(t[0], delivery.triangles[0][0]) << c.name;
        }
        // Without a callback the clipper must still give the same visibility answer.
        Clip::TriangleClipper silent;
        EXPECT_EQ(silent.clipMesh(mesh, kIdentity), c.fanTriangles > 0) << c.name;
    }
    CompactMesh mesh;
    makeMesh(mesh, {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0}, {{0, 1, 2}});
    Clip::TriangleClipper clipper;
    Delivery delivery;
    delivery.clipper = &clipper;
    clipper.setCallback(&Delivery::onTriangle, &delivery);
    clipper.clipMesh(mesh, kIdentity);
    ASSERT_EQ(delivery.triangles.size(), 1u);
    // An uncut triangle keeps its corner order as well as its values, with w = 1 added.
    const FanTriangle expected = {Corner{-0.5, -0.5, 0, 1}, Corner{0.5, -0.5, 0, 1}, Corner{0, 0.5, 0, 1}};
    EXPECT_EQ(delivery.triangles[0], expected);
}

TEST(Clip, FalseFromTheCallbackStopsAllDelivery) {
    // Two triangles, each cut into a fan of two.
    CompactMesh mesh;
    makeMesh(mesh,
             {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 3, 0, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 0, 3, 0.5f},
             {{0, 1, 2}, {3, 4, 5}});
    // Stops in the middle of the first fan, at its end, in the middle of the second fan, and not
    // at all. Stopping after 2 shows that the next mesh triangle is not started either.
    for (int stopAfter : {1, 2, 3, -1}) {
        Clip::TriangleClipper clipper;
        Delivery delivery;
        delivery.clipper = &clipper;
        delivery.stopAfter = stopAfter;
        clipper.setCallback(&Delivery::onTriangle, &delivery);
        // The result reports that something was visible, so it stays true even when the callback
        // ended delivery early.
        EXPECT_TRUE(clipper.clipMesh(mesh, kIdentity));
        EXPECT_EQ(int(delivery.triangles.size()), stopAfter < 0 ? 4 : stopAfter);
    }
}

TEST(Clip, SelectedOnlyAndCulling) {
    CompactMesh mesh;
    // The two triangles use the same vertices in opposite order and cover the same area, so the
    // index delivered below is what tells them apart.
    makeMesh(mesh, {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 0.5f, 0}, {{0, 1, 2}, {0, 2, 1}});
    mesh.getTriangleSelection().resize(2);
    mesh.getTriangleSelection().set(1);
    Clip::TriangleClipper clipper;
    Delivery delivery;
    delivery.clipper = &clipper;
    clipper.setCallback(&Delivery::onTriangle, &delivery);
    clipper.selectedOnly = true;
    EXPECT_TRUE(clipper.clipMesh(mesh, kIdentity));
    EXPECT_EQ(delivery.triangleIndex, std::vector<int>{1});

    // The facing rule: counter-clockwise (positive area) faces when windingSense is false.
    const float p0[2] = {0, 0}, p1[2] = {1, 0}, p2[2] = {0, 1};
    clipper.cullWhenNotFacing = true;
    clipper.setFacing(p0, p1, p2);
    EXPECT_TRUE(clipper.facing);
    EXPECT_FALSE(clipper.culled);
    // Swapping the last two points turns the winding clockwise, which makes the signed area
    // negative.
    clipper.setFacing(p0, p2, p1);
    EXPECT_FALSE(clipper.facing);
    EXPECT_TRUE(clipper.culled);
    // This triangle lies inside the volume, so the false answer comes from the culled flag and not
    // from clipping.
    EXPECT_FALSE(clipper.clipTriangle(0, 1, 2));
}

TEST(Clip, Polylines) {
    struct Case {
        const char* name;
        std::vector<float> points;
        // True as soon as one segment meets the volume. The line x + y = 2 touches it just at the
        // corner (1, 1) and still counts, while x + y = 2.4 misses.
        bool visible;
        // Counts segments, not points. In the last case four points make three segments: the first
        // lies wholly beyond x = w, and the other two share the centre point, so two are
        // delivered.
        int segments;  // delivered with a callback
    } cases[] = {
        {"beyond the near plane", {0, 0, -2, 0.5f, 0.5f, -3, -0.5f, 0, -1.5f}, false, 0},
        {"x > w and z > w to inside", {2, 0, 2, 0, 0, 0}, true, 1},
        {"across the volume between the x planes", {-2, 0.2f, 0.1f, 2, -0.3f, 0.4f}, true, 1},
        {"from beyond x and y past the corner", {1.5f, 0.5f, 0, 0.5f, 1.5f, 0}, true, 1},
        {"beside the corner", {1.5f, 0.9f, 0, 0.9f, 1.5f, 0}, false, 0},
        {"three planes each, through the centre", {2, 2, 2, -2, -2, -2}, true, 1},
        {"three planes each, missing", {2, 2, 1.5f, -1.5f, 3, -2}, false, 0},
        {"one visible of three", {3, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 0}, true, 2},
    };
    for (const Case& c : cases) {
        const int n = int(c.points.size() / 3);
        // Visibility must not depend on a callback being set, so the polyline is clipped once
        // without one and once with.
        Clip::LineClipper silent;
        EXPECT_EQ(silent.clipPolyline(c.points.data(), n, kIdentity), c.visible) << c.name;
        Clip::LineClipper clipper;
        Segments segments;
        clipper.setCallback(&Segments::onSegment, &segments);
        EXPECT_EQ(clipper.clipPolyline(c.points.data(), n, kIdentity), c.visible) << c.name;
        EXPECT_EQ(int(segments.seen.size()), c.segments) << c.name;
    }
}

TEST(Clip, FaceTestWidensW) {
    // The crossing lands exactly on y = w: strictly inside only once w is widened.
    Clip::Vertex p{2, 1, 0, 1, Clip::kRight}, q{0, 1, 0, 1, 0};
    EXPECT_TRUE(Clip::crossesFace(p, q, 0, 1));
    Clip::Vertex r{2, 1.01f, 0, 1, Clip::kRight | Clip::kTop};
    // The crossing now has y = 1.01 against w = 1, which is further out than the widening allows.
    EXPECT_FALSE(Clip::crossesFace(r, Clip::Vertex{0, 1.01f, 0, 1, Clip::kTop}, 0, 1));
    EXPECT_FALSE(Clip::crossesFace(p, p, 0, 1));  // no crossing at all
}

TEST(Clip, RandomTrianglesMatchAnIndependentArea) {
    const int count = 10000;
    boost::random::mt19937 rng(2024);
    boost::random::uniform_real_distribution<float> coordinate(-2, 2);
    std::vector<float> positions(9 * count);
    for (float& x : positions) x = coordinate(rng);
    std::vector<vnGeom::MeshTriangle> tris;
    // No vertex is shared: triangle t owns vertices 3t to 3t + 2, so its nine floats start at
    // positions[9t]. The checks below depend on this layout.
    for (int t = 0; t < count; ++t) tris.emplace_back(3 * t, 3 * t + 1, 3 * t + 2);
    CompactMesh mesh;
    makeMesh(mesh, positions, tris);
    // The texture coordinate array has to be added before the loop writes into it.
    mesh.addUVs();
    for (int v = 0; v < 3 * count; ++v) {
        const double p[3] = {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]};
        const auto uv = uvAt(p);
        mesh.getUVs()[2 * v] = float(uv[0]);
        mesh.getUVs()[2 * v + 1] = float(uv[1]);
    }
    Clip::TriangleClipper clipper;
    Delivery delivery;
    delivery.clipper = &clipper;
    clipper.setCallback(&Delivery::onTriangle, &delivery);
    EXPECT_TRUE(clipper.clipMesh(mesh, kIdentity));

    // Fan triangles are summed under the mesh triangle they came from, because the expected value
    // is the area of the whole clipped polygon.
    std::vector<double> area(count, 0.0);
    int outside = 0, offPlane = 0, badUV = 0;
    for (std::size_t i = 0; i < delivery.triangles.size(); ++i) {
        const int t = delivery.triangleIndex[i];
        const float* p = &positions[9 * std::size_t(t)];
        double e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = double(p[3 + a]) - p[a];
            e2[a] = double(p[6 + a]) - p[a];
        }
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        area[std::size_t(t)] += triangleArea(delivery.triangles[i]);
        for (int k = 0; k < 3; ++k) {
            const Corner& c = delivery.triangles[i][k];
            // The comparison adds 0 or 1, so the counter collects violations instead of failing at
            // once. The margin is relative to w and leaves room for rounding.
            for (int a = 0; a < 3; ++a) outside += std::fabs(c[a]) > c[3] * (1 + 1e-6);
            // A near-degenerate triangle has no usable normal, and dividing by its length would
            // blow up the distance.
            if (len > 1e-9) {
                const double d = ((c[0] - p[0]) * n[0] + (c[1] - p[1]) * n[1] + (c[2] - p[2]) * n[2]) / len;
                offPlane += std::fabs(d) > 1e-5;
            }
            const auto uv = uvAt(c.data());
            // The clipper interpolates u and v along the cut edges. Since uvAt is affine,
            // evaluating it at the cut corner must give the same pair, up to float rounding.
            badUV += std::fabs(delivery.uvs[i][2 * k] - uv[0]) > 1e-5 ||
                     std::fabs(delivery.uvs[i][2 * k + 1] - uv[1]) > 1e-5;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(offPlane, 0);
    EXPECT_EQ(badUV, 0);
    int wrongArea = 0, visible = 0;
    for (int t = 0; t < count; ++t) {
        const double expected = oracleArea(&positions[9 * std::size_t(t)], &positions[9 * std::size_t(t) + 3],
                                           &positions[9 * std::size_t(t) + 6]);
        visible += area[std::size_t(t)] > 0;
        // The bound acts as an absolute one for small areas and grows with larger ones, so slivers
        // and big triangles can share one test.
        if (std::fabs(area[std::size_t(t)] - expected) > 1e-5 * (1 + expected)) {
            ++wrongArea;
            ADD_FAILURE() << "triangle " << t << ": " << area[std::size_t(t)] << " against " << expected;
            // Ends the loop after the sixth failure, so that a broken clipper does not print
            // thousands of messages.
            if (wrongArea > 5) break;
        }
    }
    EXPECT_EQ(wrongArea, 0);
    // Guards against a pass in which hardly anything was visible and the checks above had little
    // to look at.
    EXPECT_GT(visible, count / 4);
}

namespace {

// One vertex per row of a clip polygon: slots 0 to 3, 7, 8 and the spare 12.
using ClipRow = std::array<double, 16>;

}  // namespace

// The usual slot masks take their own unrolled path: against one plane it
// must give bit for bit what the path for any mask gives. Slot 12 is live
// only to force that path.
TEST(Clip, PlaneClipAnswersAlikeForEveryMask) {
    boost::random::mt19937 rng(133);
    boost::random::uniform_real_distribution<double> coordinate(-3, 3), weight(0.2, 2);
    int clipped = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        Clip::Polygon in;
        // Polygons have 3 to 7 corners. Their coordinates are random, so they need not be flat or
        // convex, and the edge walk meets irregular sequences of inside and outside corners.
        in.count = 3 + trial % 5;
        for (int i = 0; i < in.count; ++i) {
            for (int slot = 0; slot < 16; ++slot) in.v[i][slot] = coordinate(rng);
            // Overwrites slot 3, which is w, with a positive value between 0.2 and 2.
            in.v[i][3] = weight(rng);
        }
        // Remainders by 3 and by 2 together run through the six faces of the volume in six
        // consecutive trials.
        const int axis = trial % 3;
        const double s = trial % 2 ? 1.0 : -1.0;
        // Each bit marks a live slot: 0xF means slots 0 to 3, and 0x18F adds slots 7 and 8. The
        // 0x1000 added below is bit 12.
        for (const std::int32_t mask : {0xF, 0x18F}) {
            Clip::Polygon fast = in, general = in;
            fast.mask = mask;
            general.mask = mask | 0x1000;
            Clip::Polygon fastOut, generalOut;
            Clip::clipPolygonPlane(fast, fastOut, axis, s, 1.0);
            Clip::clipPolygonPlane(general, generalOut, axis, s, 1.0);
            // Must hold before the loop, which indexes both outputs by the first one's count.
            ASSERT_EQ(fastOut.count, generalOut.count) << trial;
            EXPECT_EQ(fastOut.mask, mask);
            for (int i = 0; i < fastOut.count; ++i)
                for (int slot = 0; slot < 16; ++slot)
                    if (mask & (1 << slot)) {
                        // Rows are zero except for the slot under test, so the unused slots, which
                        // the two paths may fill differently, cannot affect the exact comparison.
                        ClipRow a{}, b{};
                        a[slot] = fastOut.v[i][slot];
                        b[slot] = generalOut.v[i][slot];
                        ASSERT_EQ(a, b) << "trial " << trial << " vertex " << i << " slot " << slot;
                    }
            // Counts less than the real number of cuts: a triangle that loses two corners gains
            // two new ones and still has three.
            clipped += fastOut.count != in.count;
        }
    }
    EXPECT_GT(clipped, 1000);
}

// A triangle that passes a corner of the volume without meeting it shares
// no outcode bit, yet nothing of it is left: the clipper may say so before
// clipping. Over seeded random triangles near the corners, in perspective
// and behind the eye, what it hands over must equal the polygon clip's.
TEST(Clip, TrianglesPassingACornerAnswerAsTheirClip) {
    boost::random::mt19937 rng(1330);
    boost::random::uniform_real_distribution<float> near(-0.6f, 0.6f), far(-40, 40), w(-0.3f, 2);
    const int count = 20000;
    std::vector<float> positions;
    for (int t = 0; t < count; ++t) {
        // Round a corner (x, y of ±1.3), a long way across, or on the edge lines.
        const float cx = t % 2 ? 1.3f : -1.3f, cy = t % 4 < 2 ? 1.3f : -1.3f;
        for (int k = 0; k < 3; ++k) {
            // A scale of 0 gives the three points the same x, so the triangle stands edge-on to
            // the x axis.
            const float scale = t % 7 == 0 ? 0 : 1;
            // The spread grows with k, up to 0.6, 1.2 and 1.8, so one point stays near the corner
            // while the others may reach across the volume.
            positions.push_back(t % 5 == 0 ? far(rng) : cx + near(rng) * scale * (k + 1));
            positions.push_back(t % 5 == 0 ? far(rng) : (t % 11 == 0 ? 1.0f : cy + near(rng) * (k + 1)));
            positions.push_back(near(rng));
        }
    }
    // w from x, y and z, so that some corners fall behind the eye.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<vnGeom::MeshTriangle> tris;
    for (int t = 0; t < count; ++t) tris.emplace_back(3 * t, 3 * t + 1, 3 * t + 2);
    int missed = 0, met = 0;
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            // Elements 3, 7 and 11 weigh x, y and z into w, and element 15 is its constant part.
            // Round 0 keeps the identity; with coordinates as far out as -40, w can turn negative
            // in the later rounds.
            matrix[3] = 0.1f * w(rng);
            matrix[7] = 0.1f * w(rng);
            matrix[11] = 0.2f * w(rng);
            matrix[15] = round == 2 ? w(rng) : 1;
        }
        Clip::TriangleClipper clipper;
        Delivery delivery;
        delivery.clipper = &clipper;
        clipper.setCallback(&Delivery::onTriangle, &delivery);
        // Fills the clipper's own vertex list, which clipTriangle then reads by index; this
        // replaces the transform that clipMesh would do.
        Clip::transformPoints(positions.data(), 3 * count, matrix, clipper.vertices, false);
        for (int t = 0; t < count; ++t) {
            // The comparison below indexes from 0 for each mesh triangle, so the list must start
            // empty every time.
            delivery.triangles.clear();
            const Clip::Vertex* v = &clipper.vertices[3 * std::size_t(t)];
            const bool shown = clipper.clipTriangle(3 * t, 3 * t + 1, 3 * t + 2);
            Clip::Polygon polygon;
            polygon.count = 3;
            for (int k = 0; k < 3; ++k) {
                polygon.v[k][0] = v[k].x;
                polygon.v[k][1] = v[k].y;
                polygon.v[k][2] = v[k].z;
                polygon.v[k][3] = v[k].w;
            }
            const bool shared = (v[0].outcode & v[1].outcode & v[2].outcode) != 0;
            // A shared outcode bit puts the three corners beyond one plane, so nothing is left and
            // the polygon clip is skipped. Otherwise clipPolygon cuts the polygon in place, and
            // its new count and corners are used below.
            const int left = shared ? 0 : Clip::clipPolygon(polygon, Clip::kUnitBounds);
            ASSERT_EQ(shown, left != 0) << "round " << round << " triangle " << t;
            ASSERT_EQ(int(delivery.triangles.size()), left ? polygon.count - 2 : 0) << t;
            for (int f = 0; f + 2 < (left ? polygon.count : 0); ++f) {
                // The fan runs from corner 0 through consecutive pairs. Corners are compared for
                // exact equality, so the clipper must do the same arithmetic in the same order as
                // clipPolygon.
                const double* corners[3] = {polygon.v[0], polygon.v[f + 1], polygon.v[f + 2]};
                for (int k = 0; k < 3; ++k)
                    for (int a = 0; a < 4; ++a) ASSERT_EQ(delivery.triangles[f][k][a], corners[k][a]) << t;
            }
            // Counts triangles that no single plane rejects but that still miss the volume, the
            // case this test is about.
            missed += !shared && !left;
            met += left != 0;
        }
    }
    // Both answers, and many corner misses the outcodes let through.
    EXPECT_GT(missed, 2000);
    EXPECT_GT(met, 2000);
}

// What triangleReach says must be what the clip does: Outside, nothing
// delivered; Covering, the square itself as two fan triangles whose corners
// land on 0 or 1 exactly once taken to the unit square in floats (up to a
// residue far below a float's step at 0). Seeded random triangles round the
// square, near and far, tilted in perspective, with the margin varied.
TEST(Clip, TriangleReachAnswersAsTheClip) {
    boost::random::mt19937 rng(133);
    boost::random::uniform_real_distribution<double> unit(0, 1), centre(-1.5, 1.5), radius(1, 60);
    const double kPi = 3.141592653589793;
    int outside = 0, covering = 0, unknown = 0;
    for (int t = 0; t < 30000; ++t) {
        // Three corners at random angles round a centre near the square, or
        // (every other one) about as far off as the corners are.
        const double r = radius(rng), a0 = 2 * kPi * unit(rng), off = t % 2 ? 1.3 * r : 0;
        const double cx = centre(rng) + off * std::cos(-a0), cy = centre(rng) + off * std::sin(-a0);
        std::vector<float> positions;
        for (int k = 0; k < 3; ++k) {
            // Corners are 120 degrees apart, each shifted by at most 0.4 radians. Neighbouring
            // gaps thus stay between about 1.29 and 2.89, below pi, so the centre lies inside the
            // triangle and the winding does not change.
            const double a = a0 + k * 2 * kPi / 3 + 0.8 * (unit(rng) - 0.5);
            positions.insert(positions.end(), {float(cx + r * std::cos(a)), float(cy + r * std::sin(a)),
                                               float(1.8 * unit(rng) - 0.9)});
        }
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (t % 3 == 1) {
            // These weights stay within 0.01 either way, but corners can lie over 100 units out,
            // so w varies strongly across a triangle and may pass through zero.
            matrix[3] = float(0.02 * (unit(rng) - 0.5));
            matrix[7] = float(0.02 * (unit(rng) - 0.5));
            matrix[15] = float(0.5 + unit(rng));
        }
        Clip::TriangleClipper clipper;
        Delivery delivery;
        delivery.clipper = &clipper;
        clipper.setCallback(&Delivery::onTriangle, &delivery);
        Clip::transformPoints(positions.data(), 3, matrix, clipper.vertices, false);
        const double margin = t % 4 == 0 ? 0.25 : t % 4 == 1 ? 1 : 2;
        // The prediction is made from the same transformed vertices that clipTriangle uses next,
        // so the two answers can be compared directly.
        const Clip::Reach reach =
            Clip::triangleReach(clipper.vertices[0], clipper.vertices[1], clipper.vertices[2], margin);
        clipper.clipTriangle(0, 1, 2);
        if (reach == Clip::Reach::Outside) {
            ++outside;
            ASSERT_TRUE(delivery.triangles.empty()) << t;
        } else if (reach == Clip::Reach::Covering) {
            ++covering;
            // The square has four corners, hence a fan of two. The size is asserted first so that
            // the corner loop cannot pass on an empty list.
            ASSERT_EQ(delivery.triangles.size(), 2u) << t;
            for (const FanTriangle& fan : delivery.triangles)
                for (const Corner& c : fan)
                    for (int axis = 0; axis < 2; ++axis) {
                        // Maps -1..1 to 0..1 in double and then narrows to float. An error of
                        // 1e-12 at the upper end vanishes when rounded to 1, but floats are much
                        // finer near 0 and keep the residue, so that side is compared with a
                        // bound.
                        const float u = float((c[axis] / c[3] + 1.0) * 0.5);
                        ASSERT_TRUE(u == 1.0f || std::fabs(u) < 1e-9f) << t << " " << u;
                    }
        } else {
            // This answer makes no promise about the clip, so it is counted without a check.
            ++unknown;
        }
    }
    // Each answer must come up in more than a tenth of the 30000 trials, so no branch above goes
    // nearly untested. The other two counts are printed on failure.
    EXPECT_GT(outside, 3000) << covering << " " << unknown;
    EXPECT_GT(covering, 3000) << outside << " " << unknown;
    EXPECT_GT(unknown, 3000) << outside << " " << covering;
}
