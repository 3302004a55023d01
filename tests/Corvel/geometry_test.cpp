// Segments, lines, triangles and planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "ExternalLibraries/Corvel/base/src/plane.h"
#include "expect_near.h"

using namespace corvel;

namespace {

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;

// Minimum of a convex function on [0, 1] by golden-section search.
template <class F>
double minimize01(F f) {
    // Each step keeps about 0.618 of the interval, so 200 steps shrink it far below what a double
    // can resolve. The discarded part cannot hold the minimum only because f is convex; a function
    // with several dips could mislead the search.
    double lo = 0, hi = 1;
    for (int i = 0; i < 200; ++i) {
        const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (f(m1) < f(m2))
            hi = m2;
        else
            lo = m1;
    }
    // The probes approach 0 and 1 without reaching them, so the ends are evaluated as well. A
    // minimum at an end then comes back exactly.
    return std::min({f(0.0), f(1.0), f(0.5 * (lo + hi))});
}

// Independent nearest distance to a triangle: the foot in the plane when it
// lies inside, else the nearest of the three edges.
double reference_triangle_distance(const v3& p, const triangle_t<3>& t) {
    // The normal is not scaled to unit length; dividing by dot(n, n) on the next line makes up for
    // that. A triangle without area would give 0/0 there, so callers must pass a proper one.
    const v3 n = cross(t[1] - t[0], t[2] - t[0]);
    const v3 foot = p - n * (dot(n, p - t[0]) / dot(n, n));
    // The foot is inside when it lies on the inner side of all three edges. The normal comes from
    // the same vertex order as the edges, so either winding works, and a foot exactly on an edge
    // gives 0 and counts as inside.
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        const v3& a = t[i];
        const v3& b = t[(i + 1) % 3];
        if (dot(cross(b - a, foot - a), n) < 0) inside = false;
    }
    if (inside) return length(p - foot);
    // The edges rely on segment_point_distance, which has its own test below, so this reference is
    // independent of the triangle code but not of the segment code.
    double best = 1e300;
    for (int i = 0; i < 3; ++i)
        best = std::min(best, segment_point_distance(segment_t<3>(t[i], t[(i + 1) % 3]), p));
    return best;
}

}  // namespace

// The distance is the smallest value, over the segment, of the larger of the two axis differences.
// From (3, 0) to the diagonal (0, 0)-(4, 4) the best point is (1.5, 1.5), with both differences
// 1.5. For the zero-length segment at (2, 2) and the point (0, 1) it is max(2, 1) = 2.
TEST(MaxNormDistance, Cases) {
    struct Case {
        segment_t<2> s;
        v2 p;
        double expected;
    } cases[] = {
        {{v2(-1, 0), v2(1, 0)}, v2(0, 2), 2},
        {{v2(-1, 0), v2(1, 0)}, v2(3, 0), 2},
        {{v2(-1, 0), v2(1, 0)}, v2(0.25, 0), 0},
        {{v2(0, 0), v2(4, 4)}, v2(3, 0), 1.5},   // at the point of equal axis distances
        {{v2(0, 0), v2(4, -4)}, v2(3, 0), 1.5},  // the other diagonal
        {{v2(2, 2), v2(2, 2)}, v2(0, 1), 2},     // zero length
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(max_norm_distance(c.s, c.p), c.expected) << c.p[0] << "," << c.p[1];
}

// The result is 1 for a single common point, 0 for none and 2 for a collinear overlap. In the last
// row the lines y = x/3 and y = 1 - x/3 meet at x = 1.5, y = 0.5.
TEST(IntersectSegments, Cases) {
    const v2 untouched(-7, -7);
    struct Case {
        v2 a, b, c, d;
        int result;
        v2 point;
    } cases[] = {
        {v2(0, 0), v2(2, 2), v2(0, 2), v2(2, 0), 1, v2(1, 1)},       // crossing
        {v2(0, 0), v2(1, 0), v2(1, 0), v2(1, 1), 1, v2(1, 0)},       // shared end point
        {v2(0, 0), v2(2, 2), v2(0, 0.5), v2(2, 2.5), 0, untouched},  // parallel, apart
        {v2(0, 0), v2(2, 2), v2(1, 1), v2(3, 3), 2, untouched},      // collinear overlap
        {v2(0, 0), v2(1, 0), v2(0, 1), v2(1, 1), 0, untouched},      // disjoint ranges
        {v2(0, 0), v2(1, 0), v2(2, -1), v2(2, 1), 0, untouched},     // line would cross
        {v2(0, 0), v2(2, 0), v2(1, -1), v2(1, 0), 1, v2(1, 0)},      // T touch
        {v2(0, 0), v2(3, 1), v2(0, 1), v2(3, 0), 1, v2(1.5, 0.5)},
    };
    for (const Case& c : cases) {
        // The point is reset for every row and compared for every result, so a write on result 0
        // or 2 would show up against (-7, -7).
        v2 out = untouched;
        EXPECT_EQ(intersect_segments(c.a, c.b, c.c, c.d, out), c.result);
        EXPECT_DOUBLE_EQ(out[0], c.point[0]);
        EXPECT_DOUBLE_EQ(out[1], c.point[1]);
    }
}

TEST(IntersectLines, CrossingAndParallel) {
    const v2 x = intersect_lines(v2(0, 0), v2(1, 1), v2(0, 2), v2(2, 0));
    EXPECT_DOUBLE_EQ(x[0], 1);
    EXPECT_DOUBLE_EQ(x[1], 1);
    // Lines, not segments: the crossing lies beyond both.
    const v2 y = intersect_lines(v2(0, 0), v2(1, 0), v2(5, 1), v2(5, 2));
    EXPECT_DOUBLE_EQ(y[0], 5);
    EXPECT_DOUBLE_EQ(y[1], 0);
    // The second direction, (2, 2), is twice the first, (1, 1), so there is no single crossing and
    // the call must throw.
    try {
        intersect_lines(v2(0, 0), v2(1, 1), v2(0, 1), v2(2, 3));
        FAIL() << "no exception";
    } catch (const degeneracy_error& e) {
        EXPECT_STREQ(e.what(), "lines are parallel");
    }
}

TEST(Segment, ProjectionAndClosestPoint) {
    const segment_t<3> s(v3(0, 0, 0), v3(2, 0, 0));
    // The offset (3, 5, 0) dotted with the direction (2, 0, 0) is 6, and dividing by the squared
    // length 4 gives 1.5. The closest-point function limits this parameter to the range from 0 to
    // 1, which is why the same point yields the end (2, 0, 0) below.
    EXPECT_DOUBLE_EQ(projection_parameter(s, v3(3, 5, 0)), 1.5);  // not clamped
    EXPECT_DOUBLE_EQ(projection_parameter(s, v3(-1, 5, 0)), -0.5);
    EXPECT_EQ(closest_point_on_segment(s, v3(3, 5, 0)), v3(2, 0, 0));
    EXPECT_EQ(closest_point_on_segment(s, v3(-1, 5, 0)), v3(0, 0, 0));
    EXPECT_EQ(closest_point_on_segment(s, v3(0.5, 1, 1)), v3(0.5, 0, 0));

    // A zero-length segment must give parameter 0 instead of 0/0, so that the closest point is its
    // one point and not NaN.
    const segment_t<3> point(v3(1, 2, 3), v3(1, 2, 3));
    EXPECT_EQ(projection_parameter(point, v3(5, 5, 5)), 0);
    EXPECT_EQ(closest_point_on_segment(point, v3(5, 5, 5)), v3(1, 2, 3));

    const segment_t<2> s2(v2(0, 0), v2(0, 4));
    EXPECT_EQ(closest_point_on_segment(s2, v2(1, 9)), v2(0, 4));
    EXPECT_EQ(closest_point_on_segment(s2, v2(1, 1)), v2(0, 1));
    EXPECT_EQ(closest_point_on_segment(segment_t<2>(v2(1, 1), v2(1, 1)), v2(0, 0)), v2(1, 1));
}

TEST(Segment, PointDistances) {
    const segment_t<3> s(v3(0, 0, 0), v3(2, 0, 0));
    // The offsets to the nearest points are 3-4-5 triangles: (0, 3, 4) here, then (3, 4, 0) from
    // the end b and (-3, 0, 4) from the end a.
    EXPECT_DOUBLE_EQ(segment_point_distance(s, v3(1, 3, 4)), 5);
    EXPECT_DOUBLE_EQ(segment_point_distance(s, v3(5, 4, 0)), 5);   // beyond b
    EXPECT_DOUBLE_EQ(segment_point_distance(s, v3(-3, 0, 4)), 5);  // before a
    EXPECT_DOUBLE_EQ(line_point_distance(s, v3(5, 4, 0)), 4);      // the line is infinite
    EXPECT_DOUBLE_EQ(segment_point_distance(segment_t<3>(v3(1, 1, 1), v3(1, 1, 1)), v3(1, 1, 3)), 2);
    // A line through two equal points has no direction, so NaN is the expected result, while the
    // segment version above treats the same input as a point.
    EXPECT_TRUE(std::isnan(line_point_distance(segment_t<3>(v3(1, 1, 1), v3(1, 1, 1)), v3(0, 0, 0))));
}

TEST(Segment, SegmentDistanceAgainstSearch) {
    // The fixed seed lets a failing pair be met again on the next run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    auto rv = [&] { return v3(u(rng), u(rng), u(rng)); };
    // The distance from a point moving along A to the segment B is convex in the parameter s,
    // which is what the golden-section search needs to find the global minimum.
    auto reference = [](const segment_t<3>& A, const segment_t<3>& B) {
        return minimize01([&](double s) { return segment_point_distance(B, A[0] + s * (A[1] - A[0])); });
    };
    std::vector<std::pair<segment_t<3>, segment_t<3>>> pairs;
    for (int i = 0; i < 2000; ++i) pairs.push_back({segment_t<3>(rv(), rv()), segment_t<3>(rv(), rv())});
    // Parallel, collinear, crossing, touching and point-like pairs.
    for (int i = 0; i < 200; ++i) {
        // In order, the five families are a parallel pair, a collinear overlap starting halfway
        // along the first, a segment and a point, two points, and two segments sharing the end a +
        // dir.
        const v3 a = rv(), dir = rv(), off = rv();
        pairs.push_back({segment_t<3>(a, a + dir), segment_t<3>(a + off, a + off + 2 * dir)});
        pairs.push_back({segment_t<3>(a, a + dir), segment_t<3>(a + 0.5 * dir, a + 3 * dir)});
        pairs.push_back({segment_t<3>(a, a + dir), segment_t<3>(a + off, a + off)});
        pairs.push_back({segment_t<3>(a, a), segment_t<3>(a + off, a + off)});
        pairs.push_back({segment_t<3>(a, a + dir), segment_t<3>(a + dir, a + off)});
    }
    // This perpendicular pair, 2 apart, must stay last, because the final check reads it through
    // pairs.back().
    pairs.push_back({segment_t<3>(v3(-1, 0, 0), v3(1, 0, 0)), segment_t<3>(v3(0, -1, 2), v3(0, 1, 2))});
    for (const auto& [A, B] : pairs) EXPECT_NEAR(segment_segment_distance(A, B), reference(A, B), 1e-9);
    EXPECT_DOUBLE_EQ(segment_segment_distance(pairs.back().first, pairs.back().second), 2);
}

TEST(Triangle, AreaAndBarycentric) {
    const triangle_t<3> t(v3(0, 0, 0), v3(3, 0, 0), v3(0, 4, 0));
    EXPECT_DOUBLE_EQ(t.area(), 6);

    // The point drops to (1, 1, 0), which is 1/3 of the way along the side of length 3 and 1/4
    // along the side of length 4. The first weight takes the rest, 5/12.
    const v3 w = barycentric_coordinates(t, v3(1, 1, 5), 1e-20);  // projected into the plane
    EXPECT_NEAR(w[1], 1.0 / 3, 1e-15);
    EXPECT_NEAR(w[2], 0.25, 1e-15);
    EXPECT_NEAR(w[0] + w[1] + w[2], 1, 1e-15);

    // Degenerate triangles: projection onto the longest side, unclamped.
    const triangle_t<3> line(v3(0, 0, 0), v3(1, 0, 0), v3(4, 0, 0));
    // The longest side runs from x = 0 to x = 4 and the foot is at x = 2, so its ends get 0.5 each
    // and the middle vertex gets 0.
    const v3 wl = barycentric_coordinates(line, v3(2, 1, 0), 1e-20);  // onto V0 -> V2
    expect_near(wl, v3(0.5, 0, 0.5));
    const triangle_t<3> back(v3(0, 0, 0), v3(-1, 0, 0), v3(2, 0, 0));  // t <= 0: V1 -> V2
    // The side from x = -1 to x = 2 is the longest. The point at 5 has parameter (5 + 1) / 3 = 2
    // on it, giving weights -1 and 2, which reproduce the point: 1 + 4 = 5.
    expect_near(barycentric_coordinates(back, v3(5, 0, 0), 1e-20), v3(0, -1, 2));
    const triangle_t<3> point(v3(1, 1, 1), v3(1, 1, 1), v3(1, 1, 1));
    // With all vertices equal there is no side to project onto; the whole weight goes to V1 and
    // the sum is still 1.
    expect_near(barycentric_coordinates(point, v3(0, 0, 0), 1e-20), v3(0, 1, 0));
}

TEST(Triangle, ClosestPoint) {
    const triangle_t<3> t(v3(0, 0, 0), v3(2, 0, 0), v3(0, 2, 0));
    v3 w;
    // Above the interior: the foot, with the barycentric weights.
    expect_near(closest_point_on_triangle(v3(0.5, 0.5, 3), t, &w), v3(0.5, 0.5, 0));
    expect_near(w, barycentric_coordinates(t, v3(0.5, 0.5, 3), 1e-20));
    // Beyond each vertex: that vertex with weight 1.
    for (int i = 0; i < 3; ++i) {
        // (2/3, 2/3, 0) is the centroid. Moving each vertex away from it by twice their offset
        // lands where that vertex is nearest, for example (-4/3, -4/3, 1) for the first.
        const v3 beyond = t[i] + 2.0 * (t[i] - v3(2.0 / 3, 2.0 / 3, 0)) + v3(0, 0, 1);
        EXPECT_EQ(closest_point_on_triangle(beyond, t, &w), t[i]);
        EXPECT_EQ(w[i], 1);
    }
    // The nearest point is (1, 0, 0) on an edge, with offset (0, -3, 4).
    EXPECT_DOUBLE_EQ(triangle_point_distance(v3(1, -3, 4), t), 5);

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-2, 2);
    auto rv = [&] { return v3(u(rng), u(rng), u(rng)); };
    for (int i = 0; i < 3000; ++i) {
        const triangle_t<3> tri(rv(), rv(), rv());
        const v3 p = rv();
        const v3 q = closest_point_on_triangle(p, tri, &w);
        // Three properties together pin the result: the distance is minimal, the weights rebuild
        // the returned point, and no weight is negative beyond rounding.
        EXPECT_NEAR(length(p - q), reference_triangle_distance(p, tri), 1e-9);
        expect_near(q, w[0] * tri[0] + w[1] * tri[1] + w[2] * tri[2], 1e-9);
        EXPECT_GE(w.min(), -1e-12);
    }
}

TEST(Triangle, RayIntersection) {
    const triangle_t<3> t(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    v3 point(9, 9, 9), normal(9, 9, 9);
    double param = 9, w1 = 9, w2 = 9;

    // The result is 1 for a hit, 0 for a miss and 2 for a ray lying in the plane. The parameter
    // counts in lengths of the given segment: from z = 2 with step -1 the plane is reached at 2.
    // The weights w1 and w2 belong to the second and third vertices.
    ASSERT_EQ(intersect_ray_triangle(segment_t<3>(v3(0.25, 0.5, 2), v3(0.25, 0.5, 1)), t, point, normal,
                                     param, w1, w2),
              1);  // the segment ends before the plane: a ray still hits
    EXPECT_EQ(point, v3(0.25, 0.5, 0));
    EXPECT_EQ(normal, v3(0, 0, 1));
    EXPECT_DOUBLE_EQ(param, 2);
    EXPECT_DOUBLE_EQ(w1, 0.25);
    EXPECT_DOUBLE_EQ(w2, 0.5);

    // Starts beyond the triangle and points away: t < 0.
    EXPECT_EQ(intersect_ray_triangle(segment_t<3>(v3(0.25, 0.25, 1), v3(0.25, 0.25, 2)), t, point, normal,
                                     param, w1, w2),
              0);
    // The parameter is written on this miss too: 1 + t = 0 gives t = -1.
    EXPECT_DOUBLE_EQ(param, -1);
    // Meets the plane outside the triangle.
    EXPECT_EQ(intersect_ray_triangle(segment_t<3>(v3(2, 2, 1), v3(2, 2, 0)), t, point, normal, param, w1, w2),
              0);
    // Parallel: in the plane gives 2, above it 0.
    EXPECT_EQ(
        intersect_ray_triangle(segment_t<3>(v3(-1, 0.2, 0), v3(2, 0.2, 0)), t, point, normal, param, w1, w2),
        2);
    EXPECT_EQ(
        intersect_ray_triangle(segment_t<3>(v3(-1, 0.2, 1), v3(2, 0.2, 1)), t, point, normal, param, w1, w2),
        0);
}

TEST(Plane, DistancesAndProjection) {
    const plane_t p(v3(0, 0, 1), v3(0, 0, 2));  // normal of length 2
    // The dot product with the normal is 3 * 2 = 6, so it must be divided by the normal's length
    // 2.
    EXPECT_DOUBLE_EQ(plane_distance(v3(5, 5, 4), p), 3);
    EXPECT_DOUBLE_EQ(plane_distance(v3(5, 5, -2), p), 3);
    // The sign is negative on the side the normal points to, so code that uses it must not assume
    // the opposite convention.
    EXPECT_DOUBLE_EQ(plane_signed_distance(v3(5, 5, 4), p), -3);  // on the normal's side
    EXPECT_DOUBLE_EQ(plane_signed_distance(v3(5, 5, -2), p), 3);
    EXPECT_EQ(project_to_plane(p, v3(5, 6, 7)), v3(5, 6, 1));
    // A zero normal yields NaN and no exception.
    EXPECT_TRUE(std::isnan(plane_distance(v3(1, 1, 1), plane_t(v3(0, 0, 0), v3(0, 0, 0)))));
}

TEST(Plane, TriangleCutWorkedCase) {
    const triangle_t<3> t(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    const plane_t p(v3(0.5, 0, 0), v3(1, 0, 0));
    // The signs single out V1 as the lone vertex, so the cut crosses the two edges that meet
    // there.
    EXPECT_DOUBLE_EQ(plane_signed_distance(t[0], p), 0.5);
    EXPECT_DOUBLE_EQ(plane_signed_distance(t[1], p), -0.5);
    EXPECT_DOUBLE_EQ(plane_signed_distance(t[2], p), 0.5);
    segment_t<3> s;
    ASSERT_TRUE(is_intersect_triangle_plane(t, p, &s));
    EXPECT_EQ(s[0], v3(0.5, 0, 0));    // on V1-V0
    EXPECT_EQ(s[1], v3(0.5, 0.5, 0));  // on V1-V2
    // The segment is optional; null asks only whether there is a cut.
    EXPECT_TRUE(is_intersect_triangle_plane(t, p, nullptr));
}

TEST(Plane, TriangleCutApexTable) {
    // Each row puts the lone vertex at a different corner; the cut runs from
    // the apex's edge to C to its edge to B.
    const plane_t p(v3(0, 0, 0), v3(0, 0, 1));
    // In each row the first end lies on the edge to the lower-numbered of the other two vertices.
    // For apex V2 that is the edge to V0, with midpoint (0, 1, 0), followed by the edge to V1,
    // with midpoint (1, 1, 0).
    struct Case {
        triangle_t<3> t;
        v3 first, second;
    } cases[] = {
        {{v3(0, 0, -1), v3(2, 0, -1), v3(0, 2, 1)}, v3(0, 1, 0), v3(1, 1, 0)},  // apex V2
        {{v3(0, 0, 1), v3(2, 0, -1), v3(0, 2, -1)}, v3(1, 0, 0), v3(0, 1, 0)},  // apex V0
        {{v3(0, 0, -1), v3(2, 0, 1), v3(0, 2, -1)}, v3(1, 0, 0), v3(1, 1, 0)},  // apex V1
    };
    for (const Case& c : cases) {
        segment_t<3> s;
        ASSERT_TRUE(is_intersect_triangle_plane(c.t, p, &s));
        expect_near(s[0], c.first);
        expect_near(s[1], c.second);
    }
    // Entirely on one side, or lying in the plane: no cut.
    EXPECT_FALSE(
        is_intersect_triangle_plane(triangle_t<3>(v3(0, 0, 1), v3(1, 0, 2), v3(0, 1, 3)), p, nullptr));
    // All three distances are zero here, which returns false, whereas a single vertex on the plane
    // between two on opposite sides throws.
    EXPECT_FALSE(
        is_intersect_triangle_plane(triangle_t<3>(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)), p, nullptr));
}

TEST(Plane, TriangleCutThroughVertexThrows) {
    // V0 lies on the plane with V1 above and V2 below, so the signed distances are -0, -1 and 1.
    // The message lists them in vertex order, negative zero included.
    const triangle_t<3> t(v3(0, 0, 0), v3(1, 0, 1), v3(0, 1, -1));
    try {
        is_intersect_triangle_plane(t, plane_t(v3(5, 5, 0), v3(0, 0, 1)), nullptr);
        FAIL() << "no exception";
    } catch (const degeneracy_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "is_intersect_triangle_plane: degenerate triangle/plane intersection: -0 -1 1");
    }
    // Within the relative tolerance counts as on the plane too.
    const triangle_t<3> near(v3(0, 0, 1e-13), v3(1, 0, 1), v3(0, 1, -1));
    EXPECT_THROW(is_intersect_triangle_plane(near, plane_t(v3(0, 0, 0), v3(0, 0, 1)), nullptr),
                 degeneracy_error);
}

TEST(Plane, TriangleCutOfTinyTriangleOrShortNormal) {
    // Valid cuts whose edge/normal products fall below 1e-8.
    const triangle_t<3> tiny(v3(0, 0, -1e-9), v3(2e-9, 0, 1e-9), v3(0, 2e-9, 1e-9));
    segment_t<3> s;
    // The heights are -1e-9, 1e-9 and 1e-9, so the cut passes through edge midpoints. An absolute
    // threshold would wrongly take such vertices as lying on the plane.
    ASSERT_TRUE(is_intersect_triangle_plane(tiny, plane_t(v3(0, 0, 0), v3(0, 0, 1)), &s));
    // The default tolerance of 1e-12 would let through an error of a thousandth of these
    // coordinates.
    expect_near(s[0], v3(1e-9, 0, 0), 1e-24);
    expect_near(s[1], v3(0, 1e-9, 0), 1e-24);

    const triangle_t<3> unit(v3(0, 0, -1), v3(2, 0, 1), v3(0, 2, 1));
    // Only the direction of the normal may matter, so a length of 1e-10 must give the same cut as
    // a unit normal.
    ASSERT_TRUE(is_intersect_triangle_plane(unit, plane_t(v3(0, 0, 0), v3(0, 0, 1e-10)), &s));
    expect_near(s[0], v3(1, 0, 0));
    expect_near(s[1], v3(0, 1, 0));
}
