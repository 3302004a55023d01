/*
 * Tests exact geometric predicates and the constrained Delaunay triangulation built on top of
 * them. The predicates are compared with wide integer arithmetic first, since the validator then
 * relies on them to judge triangles, hull edges and the Delaunay property. The triangulation tests
 * run fixed, degenerate and seeded random inputs through constrained_delaunay, which rewrites
 * points and segments in place, and hand the results to check_triangulation. Small cases also
 * compare exact triangle lists, added points and split segments, while bad input must throw and
 * leave its arguments unchanged.
 */
#include "ExternalLibraries/Corvel/base/src/constrained-delaunay.h"

#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace corvel;
using v2 = vec_t<2, double>;
using v2i = vec_t<2, int>;
using v3i = vec_t<3, int>;
using i128 = __int128;

// --- exact predicates against integer arithmetic

int sign128(i128 x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

TEST(Predicates, OrientationMatchesIntegerArithmeticNearALine) {
    // Points next to the line y = x, one ulp of 0.5 apart: their
    // differences to (24, 24) round, so plain floating point gets many signs
    // wrong. All coordinates are integers times 2^-53.
    const double u = std::ldexp(1.0, -53);
    const v2 b(12, 12), c(24, 24);
    // Multiplying by 2^53 turns every coordinate into an integer without rounding: 0.5 + i * u
    // becomes 2^52 + i. The differences stay below 2^58, so their products and the final
    // subtraction fit in 128 bits.
    auto scaled = [](double x) { return i128(std::ldexp(x, 53)); };
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const v2 a(0.5 + i * u, 0.5 + j * u);
            const i128 ax = scaled(a[0]), ay = scaled(a[1]), bx = scaled(12), by = scaled(12),
                       cx = scaled(24), cy = scaled(24);
            const int want = sign128((ax - cx) * (by - cy) - (ay - cy) * (bx - cx));
            ASSERT_EQ(orient2d(a, b, c), want) << i << "," << j;
            // Rotating the three points keeps the sign and swapping two of them flips it. An
            // implementation that rounds differently per argument order would fail here even if
            // the first call were right.
            ASSERT_EQ(orient2d(b, c, a), want);
            ASSERT_EQ(orient2d(b, a, c), -want);
            counts[want + 1]++;
        }
    // The exact value is zero only when i equals j, which gives 64 of the 4096 points. The other
    // 4032 split evenly, 2016 on each side, well above the bounds below.
    EXPECT_EQ(counts[1], 64);
    EXPECT_GT(counts[0], 1000);
    EXPECT_GT(counts[2], 1000);
    EXPECT_EQ(orient2d(v2(0, 0), v2(1, 0), v2(0, 1)), 1);
}

// Computes the sign of the in-circle determinant with p[3] moved to the origin. For
// counterclockwise p[0], p[1], p[2] the result is 1 when p[3] is inside their circle, 0 on it and
// -1 outside. The determinant has degree four in coordinates scaled by 2^53, which is too large
// for the 128-bit type used above.
int incircle_exact_reference(const v2 p[4]) {
    using boost::multiprecision::cpp_int;
    cpp_int x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        x[k] = cpp_int(std::ldexp(p[k][0], 53));
        y[k] = cpp_int(std::ldexp(p[k][1], 53));
    }
    const cpp_int adx = x[0] - x[3], ady = y[0] - y[3], bdx = x[1] - x[3], bdy = y[1] - y[3],
                  cdx = x[2] - x[3], cdy = y[2] - y[3];
    const cpp_int det = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                        (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                        (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
    return det > 0 ? 1 : (det < 0 ? -1 : 0);
}

TEST(Predicates, InCircleMatchesBigIntegersNearACircle) {
    // The circle about (12, 0.5) through (0.5, 0.5), (23.5, 0.5), (12, 12)
    // and (12, -11); the fourth point walks around (0.5, 0.5) in steps of
    // one ulp of 0.5. All coordinates are integers times 2^-53.
    const double u = std::ldexp(1.0, -53);
    // The order east, north, south is counterclockwise, so a positive sign means inside. The
    // circle's tangent at (0.5, 0.5) is vertical: steps with i > 0 land inside, and the rest land
    // outside except i = j = 0.
    const v2 a(23.5, 0.5), b(12, 12), c(12, -11);
    int counts[3] = {0, 0, 0};
    for (int i = -32; i < 32; ++i)
        for (int j = -32; j < 32; ++j) {
            const v2 p[4] = {a, b, c, v2(0.5 + i * u, 0.5 + j * u)};
            const int want = incircle_exact_reference(p);
            ASSERT_EQ(incircle(a, b, c, p[3]), want) << i << "," << j;
            ASSERT_EQ(incircle(b, c, a, p[3]), want);
            ASSERT_EQ(incircle(b, a, c, p[3]), -want);
            counts[want + 1]++;
        }
    EXPECT_GT(counts[0], 100);
    EXPECT_EQ(counts[1], 1);  // the point itself
    EXPECT_GT(counts[2], 100);
    // Cocircular integer points far from the origin.
    EXPECT_EQ(incircle(v2(1e6 + 5, 1e6), v2(1e6, 1e6 + 5), v2(1e6 - 3, 1e6 - 4), v2(1e6 + 4, 1e6 - 3)), 0);
}

// --- validation of a triangulation

uint64_t edge_key(int a, int b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); }

// Area of the convex hull, found by sorting the points by x and then y and building a lower and an
// upper chain. Points that do not make a strict left turn are popped, so collinear points vanish.
// The input needs at least one point, because p.size() - 1 is unsigned.
double hull_area(std::vector<v2> p) {
    std::sort(p.begin(), p.end(),
              [](const v2& a, const v2& b) { return a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]); });
    p.erase(std::unique(p.begin(), p.end()), p.end());
    std::vector<v2> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && orient2d(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // The last sorted point already ends the lower chain, so the walk back begins with the one
    // before it. The limit t keeps the pops from eating into the finished lower chain.
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && orient2d(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    long double area = 0;
    // The upper chain ends on the first point again, so h[k - 1] equals h[0] and this sum over
    // neighbours closes the polygon without a wrap-around term.
    for (size_t i = 0; i + 1 < k; ++i)
        area += (long double)h[i][0] * h[i + 1][1] - (long double)h[i + 1][0] * h[i][1];
    return double(area / 2);
}

// Checks everything the triangulation promises. `used` lists the input
// points that must be vertices (the first copies); the others must not be.
void check_triangulation(const std::vector<v2>& points, const std::vector<v2i>& pieces,
                         const std::vector<v3i>& tris, const std::vector<bool>& used) {
    // Maps each directed edge, packed by edge_key with its start in the high 32 bits, to the
    // triangle on its left.
    std::map<uint64_t, int> directed;
    std::vector<int> seen(points.size(), 0);
    long double area = 0;
    for (size_t t = 0; t < tris.size(); ++t) {
        const v3i& T = tris[t];
        for (int k = 0; k < 3; ++k) {
            // The range checks must precede the first use of T[k] as an index. A failed ASSERT
            // returns only from this function, so the calling test carries on with its next
            // statement.
            ASSERT_GE(T[k], 0);
            ASSERT_LT(size_t(T[k]), points.size());
            seen[T[k]] = 1;
        }
        // Requires a strict counterclockwise turn, which rules out flat triangles as well as
        // reversed ones. The edge and in-circle checks below depend on this orientation.
        ASSERT_EQ(orient2d(points[T[0]], points[T[1]], points[T[2]]), 1) << "triangle " << t;
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(directed.emplace(edge_key(T[k], T[(k + 1) % 3]), int(t)).second) << "edge used twice";
        const v2 &a = points[T[0]], &b = points[T[1]], &c = points[T[2]];
        area += ((long double)(b[0] - a[0]) * (c[1] - a[1]) - (long double)(b[1] - a[1]) * (c[0] - a[0])) / 2;
    }
    // The size of `used` marks where the input ends. Points behind it were appended by the
    // triangulation, and each of those has to appear in some triangle.
    for (size_t i = 0; i < used.size(); ++i) ASSERT_EQ(seen[i] != 0, bool(used[i])) << "input point " << i;
    for (size_t i = used.size(); i < points.size(); ++i) ASSERT_TRUE(seen[i]) << "new point " << i;

    std::vector<v2> vertices;
    for (size_t i = 0; i < points.size(); ++i)
        if (seen[i]) vertices.push_back(points[i]);
    // All triangles have positive area by now, so a gap would make their sum smaller than the hull
    // and an overlap would make it larger. The tolerance scales with the hull because the sums are
    // rounded.
    const double hull = hull_area(vertices);
    EXPECT_NEAR(double(area), hull, 1e-12 * hull);

    std::set<uint64_t> fixed;
    for (const v2i& s : pieces) {
        // A piece may run against the direction of the triangle that holds it, and on the hull
        // only one direction exists, so either one counts.
        ASSERT_TRUE(directed.count(edge_key(s[0], s[1])) || directed.count(edge_key(s[1], s[0])))
            << "piece " << s[0] << "-" << s[1] << " is no edge";
        // Stored with the smaller index first, to match the lookup below, which only happens for a
        // < b.
        fixed.insert(edge_key(std::min(s[0], s[1]), std::max(s[0], s[1])));
    }
    for (const auto& [k, t] : directed) {
        const int a = int(k >> 32), b = int(k & 0xffffffffu);
        // Two counterclockwise neighbours walk their common edge in opposite directions: (0, 1, 2)
        // holds 2-0 and (0, 2, 3) holds 0-2. An edge without its reverse therefore has a triangle
        // on one side only.
        const auto back = directed.find(edge_key(b, a));
        if (back == directed.end()) {
            // A hull edge: nothing lies to its right.
            for (const v2& p : vertices)
                ASSERT_GE(orient2d(points[a], points[b], p), 0) << "hull edge " << a << "-" << b;
            continue;
        }
        // Each inner edge is stored twice, so only the direction with a < b is tested. Constrained
        // edges are exempt, as they may have to stay although the Delaunay rule would flip them.
        if (a > b || fixed.count(edge_key(a, b))) continue;
        auto opposite = [&](int tri) {
            const v3i& T = tris[tri];
            return T[0] != a && T[0] != b ? T[0] : (T[1] != a && T[1] != b ? T[1] : T[2]);
        };
        const v3i& T = tris[t];
        // The far corner of the neighbour must not be inside this triangle's circle. Zero is
        // allowed because either diagonal is valid for four cocircular points. If each
        // unconstrained inner edge passes this local test, the whole triangulation is constrained
        // Delaunay.
        ASSERT_LE(incircle(points[T[0]], points[T[1]], points[T[2]], points[opposite(back->second)]), 0)
            << "edge " << a << "-" << b << " is not Delaunay";
    }
}

// Shorthand for inputs without repeated points, where every input point has to become a vertex.
void check_triangulation(const std::vector<v2>& points, const std::vector<v2i>& pieces,
                         const std::vector<v3i>& tris, size_t input_count) {
    check_triangulation(points, pieces, tris, std::vector<bool>(input_count, true));
}

// Makes lists comparable regardless of the order of triangles and of the corner each one starts
// at. Rotation puts the smallest index first and keeps the orientation, so (2, 4, 0) becomes (0,
// 2, 4), whereas a reversed triangle still compares as different.
std::vector<v3i> normalized(std::vector<v3i> tris) {
    for (v3i& t : tris) {
        while (t[0] > t[1] || t[0] > t[2]) t = v3i(t[1], t[2], t[0]);
    }
    std::sort(tris.begin(), tris.end(), [](const v3i& a, const v3i& b) {
        return std::lexicographical_compare(a.v, a.v + 3, b.v, b.v + 3);
    });
    return tris;
}

// --- named cases

struct Named {
    const char* name;
    std::vector<v2> points;
    std::vector<v2i> segments;
    std::vector<v3i> triangles;
    // Points expected behind the input ones, in order. They take the next free indices, so the
    // first one added to four points is number 4.
    std::vector<v2> added;
    // The segments expected afterwards, split at every vertex they pass and kept in their original
    // direction.
    std::vector<v2i> pieces;
};

TEST(ConstrainedDelaunay, NamedCases) {
    // In the second case the Delaunay diagonal is 1-3, because the circle through points 0, 1 and
    // 3 has centre (1.25, 0) and radius 1.25 and leaves out (4, 0). Only the segment 0-2 forces
    // the other diagonal.
    const Named cases[] = {
        {"lone clockwise triangle", {v2(0, 0), v2(0, 1), v2(1, 0)}, {}, {v3i(0, 2, 1)}, {}, {}},
        {"interior chord against the Delaunay diagonal",
         {v2(0, 0), v2(2, -1), v2(4, 0), v2(2, 1)},
         {v2i(0, 2)},
         {v3i(0, 1, 2), v3i(0, 2, 3)},
         {},
         {v2i(0, 2)}},
        {"two crossing chords",
         {v2(0, 0), v2(1, 0), v2(1, 1), v2(0, 1)},
         {v2i(0, 2), v2i(1, 3)},
         {v3i(0, 1, 4), v3i(1, 2, 4), v3i(2, 3, 4), v3i(0, 4, 3)},
         {v2(0.5, 0.5)},
         {v2i(0, 4), v2i(4, 2), v2i(1, 4), v2i(4, 3)}},
        {"constraint through a point",
         {v2(0, 0), v2(2, 0), v2(2, 2), v2(0, 2), v2(1, 1)},
         {v2i(2, 0)},
         {v3i(0, 1, 4), v3i(1, 2, 4), v3i(2, 3, 4), v3i(0, 4, 3)},
         {},
         {v2i(2, 4), v2i(4, 0)}},
    };
    for (const auto& c : cases) {
        std::vector<v2> points = c.points;
        std::vector<v2i> segments = c.segments;
        // The stale triangle shows that the output is replaced, not appended to.
        std::vector<v3i> result = {v3i(9, 9, 9)};
        constrained_delaunay(result, points, segments, true);
        EXPECT_EQ(normalized(result), normalized(c.triangles)) << c.name;
        EXPECT_EQ(std::vector<v2>(points.begin() + std::ptrdiff_t(c.points.size()), points.end()), c.added)
            << c.name;
        EXPECT_EQ(segments, c.pieces) << c.name;
        check_triangulation(points, segments, result, c.points.size());
    }
}

TEST(ConstrainedDelaunay, HugeAndTinyCoordinatesGiveTheSameResult) {
    // Products of such coordinates overflow or underflow a double.
    const std::vector<v2> base = {v2(0, 0), v2(2, -1), v2(4, 0), v2(2, 1), v2(1, 0.25), v2(3, -0.25)};
    const std::vector<v2i> chords = {v2i(0, 2), v2i(1, 3)};
    std::vector<v3i> want;
    {
        std::vector<v2> points = base;
        std::vector<v2i> segments = chords;
        constrained_delaunay(want, points, segments, true);
        check_triangulation(points, segments, want, base.size());
    }
    // The last scale makes every nonzero coordinate subnormal. It is a power of two and 0.25 *
    // 2^-1040 is still representable, so the shape stays exact.
    for (const double scale : {1e200, 1e-200, 1e300, 0x1p-1040}) {
        std::vector<v2> points;
        for (const v2& p : base) points.push_back(p * scale);
        std::vector<v2i> segments = chords;
        std::vector<v3i> result;
        constrained_delaunay(result, points, segments, true);
        // Scaled results are compared with the unscaled list instead of going through
        // check_triangulation, whose hull area would become infinite as a double at 1e200.
        EXPECT_EQ(normalized(result), normalized(want)) << scale;
        ASSERT_EQ(points.size(), base.size() + 1) << scale;
        // Chord 0-2 runs along y = 0 and chord 1-3 along x = 2, so they meet at (2, 0). Exact
        // equality holds because doubling the scale does not round.
        EXPECT_EQ(points.back(), v2(2, 0) * scale) << scale;
    }
}

TEST(ConstrainedDelaunay, FaceWithBorderChainsAndACurve) {
    // As a cut face arrives: points on the edges and inside first, the
    // three corners last; each edge's chain and the curve as segments.
    std::vector<v2> points = {v2(1, 0), v2(3, 0), v2(2, 2), v2(1, 1), v2(0, 0), v2(4, 0), v2(0, 4)};
    const std::vector<v2i> input = {v2i(4, 0), v2i(0, 1), v2i(1, 5), v2i(5, 2),
                                    v2i(2, 6), v2i(6, 4), v2i(0, 3), v2i(3, 2)};
    std::vector<v2i> segments = input;
    std::vector<v3i> result;
    constrained_delaunay(result, points, segments, true);
    EXPECT_EQ(points.size(), 7u);
    // No segments cross and none passes through a further point, so the list must come back with
    // the same order and directions.
    EXPECT_EQ(segments, input);
    check_triangulation(points, segments, result, 7);
    double area = 0;
    for (const v3i& t : result) area += cross(points[t[1]] - points[t[0]], points[t[2]] - points[t[0]]) / 2;
    // Half of 4 * 4 for the corner triangle, computed here without the hull code.
    EXPECT_DOUBLE_EQ(area, 8);
}

TEST(ConstrainedDelaunay, ReadOnlyFormReturnsCrossingsInExtra) {
    const std::vector<v2> points = {v2(0, 0), v2(2, 0), v2(2, 2), v2(0, 2)};
    std::vector<v2> extra = {v2(7, 7)};
    const auto tris = constrained_delaunay(points, {v2i(0, 2), v2i(1, 3)}, true, &extra);
    // The crossing is appended after what `extra` already held. Its triangle index still counts
    // from the input points, so it is number 4 although it sits at extra[1].
    EXPECT_EQ(extra, std::vector<v2>({v2(7, 7), v2(1, 1)}));
    EXPECT_EQ(tris.size(), 4u);
    for (const v3i& t : tris) EXPECT_TRUE(t[0] == 4 || t[1] == 4 || t[2] == 4);
    EXPECT_EQ(constrained_delaunay(points, {}, true, nullptr).size(), 2u);
}

TEST(ConstrainedDelaunay, BadInputFailsAndTouchesNothing) {
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<v2> points;
        std::vector<v2i> segments;
    } cases[] = {
        {"no points", {}, {}},
        {"two points", {v2(0, 0), v2(1, 1)}, {}},
        {"three copies of one point", {v2(1, 1), v2(1, 1), v2(1, 1)}, {}},
        {"all on one line", {v2(0, 0), v2(1, 1), v2(3, 3), v2(2, 2), v2(1, 1)}, {}},
        {"not a number", {v2(0, 0), v2(1, 0), v2(nan, 1)}, {}},
        {"infinite", {v2(0, 0), v2(1, 0), v2(0, inf)}, {}},
        {"index past the end", {v2(0, 0), v2(1, 0), v2(0, 1)}, {v2i(0, 3)}},
        {"negative index", {v2(0, 0), v2(1, 0), v2(0, 1)}, {v2i(-1, 2)}},
        {"equal ends", {v2(0, 0), v2(1, 0), v2(0, 1)}, {v2i(0, 1), v2i(2, 2)}},
    };
    for (const auto& c : cases) {
        std::vector<v2> points = c.points;
        std::vector<v2i> segments = c.segments;
        // Here the stale triangle must survive, unlike in the named cases, because a failed call
        // may not touch its output.
        std::vector<v3i> result = {v3i(1, 2, 3)};
        try {
            constrained_delaunay(result, points, segments, true);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const data_error& e) {
            EXPECT_NE(std::string(e.what()).find("constrained_delaunay"), std::string::npos) << e.what();
        }
        EXPECT_EQ(points.size(), c.points.size()) << c.name;
        // Compares bytes, since a NaN is unequal to itself and == would reject an unchanged point.
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(std::memcmp(&points[i], &c.points[i], sizeof(v2)), 0) << c.name;
        EXPECT_EQ(segments, c.segments) << c.name;
        EXPECT_EQ(result, std::vector<v3i>({v3i(1, 2, 3)})) << c.name;
    }
}

// --- degenerate sets

TEST(ConstrainedDelaunay, DegenerateSetsGiveValidResults) {
    struct Case {
        std::string name;
        std::vector<v2> points;
        std::vector<v2i> segments;
    };
    std::vector<Case> cases;
    {
        // A grid with segments along rows, columns and diagonals through
        // grid points, some crossing between grid points.
        Case c{"grid", {}, {}};
        const int n = 30;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) c.points.emplace_back(x, y);
        auto id = [&](int x, int y) { return y * n + x; };
        // The two long diagonals cross at (14.5, 14.5), between grid points, while each of them
        // also passes through 30 grid points that must split it.
        c.segments = {v2i(id(0, 5), id(29, 5)),    v2i(id(7, 0), id(7, 29)),  v2i(id(0, 0), id(29, 29)),
                      v2i(id(0, 29), id(29, 0)),   v2i(id(2, 3), id(5, 4)),   v2i(id(3, 2), id(4, 5)),
                      v2i(id(10, 10), id(20, 11)), v2i(id(15, 8), id(16, 14))};
        cases.push_back(c);
    }
    {
        // Exactly cocircular integer points with their centre.
        Case c{"cocircular", {v2(0, 0)}, {}};
        const int r[][2] = {{7, 24}, {24, 7}, {15, 20}, {20, 15}, {0, 25}, {25, 0}};
        for (const auto& p : r)
            for (int sx : {1, -1})
                for (int sy : {1, -1}) {
                    const v2 q(sx * p[0], sy * p[1]);
                    // A zero coordinate gives the same point for both signs, so (0, 25) yields two
                    // points instead of four. Skipping repeats leaves 20 points on the circle of
                    // radius 25, plus the centre.
                    if (std::find(c.points.begin(), c.points.end(), q) == c.points.end())
                        c.points.push_back(q);
                }
        c.segments = {v2i(1, 2), v2i(3, 6)};
        cases.push_back(c);
    }
    {
        // Long collinear runs along a line and the hull, a few points off it.
        Case c{"collinear runs", {}, {}};
        // As doubles, 0.05 is exactly half of 0.1, so these points lie exactly on y = x / 2
        // despite rounding.
        for (int i = 0; i < 50; ++i) c.points.emplace_back(i * 0.1, i * 0.05);
        // This run starts at (0, 0) again, so point 50 is a copy of point 0 and must not become a
        // vertex.
        for (int i = 0; i < 20; ++i) c.points.emplace_back(i * 0.25, 0);
        c.points.emplace_back(1, 3);
        c.points.emplace_back(4, -2);
        c.segments = {v2i(0, 49), v2i(50, 69), v2i(70, 71)};
        cases.push_back(c);
    }
    {
        // Repeated points, a segment between copies, segments ending on copies.
        Case c{"duplicates",
               {v2(0, 0), v2(4, 0), v2(4, 4), v2(0, 4), v2(4, 0), v2(2, 2), v2(0, 0), v2(2, 2)},
               {}};
        // Point 6 is a copy of 0, and the way from there to 2 passes point 5, which gives 0-5 and
        // 5-2. Segment 1-4 has different indices but equal positions, so it is dropped, while
        // equal indices are an error.
        c.segments = {v2i(6, 2), v2i(1, 4), v2i(5, 3)};
        cases.push_back(c);
    }
    {
        // Segments through (nearly) one point: every crossing lands close to
        // the others.
        Case c{"star", {}, {}};
        const int n = 24;
        for (int k = 0; k < n; ++k)
            c.points.emplace_back(std::cos(2 * std::numbers::pi * k / n),
                                  std::sin(2 * std::numbers::pi * k / n));
        for (int k = 0; k < n / 2; ++k) c.segments.emplace_back(k, k + n / 2);
        // This chord meets diameters 1 to 6 away from the centre, which adds well separated
        // crossings to the crowded ones.
        c.segments.emplace_back(0, 7);
        c.segments.emplace_back(3, 17);
        cases.push_back(c);
    }
    {
        // Overlapping segments on one line, and the same segment twice.
        Case c{"overlaps", {v2(0, 0), v2(1, 1), v2(2, 2), v2(3, 3), v2(0, 3), v2(3, 0)}, {}};
        c.segments = {v2i(0, 2), v2i(1, 3), v2i(3, 0), v2i(4, 5), v2i(5, 4)};
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<v2> points = c.points;
        std::vector<v2i> segments = c.segments;
        std::vector<v3i> result;
        constrained_delaunay(result, points, segments, true);
        std::vector<bool> used(c.points.size(), true);
        // Only the first copy of a position counts as used; any later one must be absent from the
        // triangles.
        for (size_t i = 0; i < c.points.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (c.points[i] == c.points[j]) used[i] = false;
        check_triangulation(points, segments, result, used);
        if (c.name == "overlaps") {
            // The middle crossing point (1.5, 1.5) is new and splits both
            // segments through it.
            ASSERT_EQ(points.size(), 7u);
            EXPECT_EQ(points[6], v2(1.5, 1.5));
            // Stretches shared by overlapping segments are listed once per segment, in that
            // segment's direction: 0-2 and 1-3 both contribute 1-6 and 6-2, and 3-0 returns them
            // reversed.
            EXPECT_EQ(segments, std::vector<v2i>({v2i(0, 1), v2i(1, 6), v2i(6, 2), v2i(1, 6), v2i(6, 2),
                                                  v2i(2, 3), v2i(3, 2), v2i(2, 6), v2i(6, 1), v2i(1, 0),
                                                  v2i(4, 6), v2i(6, 5), v2i(5, 6), v2i(6, 4)}));
        }
        if (c.name == "duplicates") {
            // Pieces name the first copies; the segment between copies is gone.
            EXPECT_EQ(segments, std::vector<v2i>({v2i(0, 5), v2i(5, 2), v2i(5, 3)}));
        }
    }
}

// --- random sets

bool properly_cross(const v2& a, const v2& b, const v2& c, const v2& d) {
    // Each segment must have its ends strictly on opposite sides of the other. A shared end or a
    // collinear triple makes a product zero, so mere touching does not count.
    return orient2d(a, b, c) * orient2d(a, b, d) < 0 && orient2d(c, d, a) * orient2d(c, d, b) < 0;
}

double distance_to_segment(const v2& p, const v2& a, const v2& b) {
    const v2 ab = b - a;
    // The clamp picks the nearer end when the projection falls outside the segment. The ends must
    // differ, or the division is by zero.
    const double t = std::clamp(dot(p - a, ab) / dot(ab, ab), 0.0, 1.0);
    return length(p - (a + ab * t));
}

std::vector<v2> random_points(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<v2> p(n);
    for (auto& q : p) q = v2(u(rng), u(rng));
    return p;
}

// Segments joining random points to points at most `reach` away.
std::vector<v2i> random_segments(const std::vector<v2>& p, int count, double reach, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, int(p.size()) - 1);
    std::vector<v2i> s;
    // A start point without neighbours in reach is drawn again, so the loop ends only if some two
    // points are close enough. With 10000 points in the unit square, a reach of 0.05 covers about
    // 78 on average.
    while (int(s.size()) < count) {
        const int a = pick(rng);
        std::vector<int> near;
        for (int i = 0; i < int(p.size()); ++i)
            if (i != a && length(p[i] - p[a]) <= reach) near.push_back(i);
        if (!near.empty())
            s.emplace_back(a, near[std::uniform_int_distribution<int>(0, int(near.size()) - 1)(rng)]);
    }
    return s;
}

TEST(ConstrainedDelaunay, RandomSetsWithoutCrossings) {
    const std::vector<v2> input = random_points(10000, 11);
    std::vector<v2i> chosen;
    for (const v2i& s : random_segments(input, 400, 0.05, 12)) {
        bool ok = true;
        // Compares with the segments kept so far only, so the first of two crossing segments
        // stays. Segments that share an end point pass.
        for (const v2i& t : chosen)
            if (properly_cross(input[s[0]], input[s[1]], input[t[0]], input[t[1]])) ok = false;
        if (ok) chosen.push_back(s);
    }
    // Guards against a filter that leaves too few segments to test anything.
    ASSERT_GT(chosen.size(), 100u);
    std::vector<v2> points = input;
    std::vector<v2i> segments = chosen;
    std::vector<v3i> result;
    constrained_delaunay(result, points, segments, false);
    EXPECT_EQ(points.size(), input.size());
    EXPECT_EQ(segments, chosen);
    check_triangulation(points, segments, result, input.size());
    // Euler: triangles = 2n - 2 - hull vertices (no three hull points collinear here).
    std::map<uint64_t, int> directed;
    for (const v3i& t : result)
        for (int k = 0; k < 3; ++k) directed[edge_key(t[k], t[(k + 1) % 3])] = 1;
    size_t hull = 0;
    // A directed edge without its reverse lies on the hull, and a closed hull has as many edges as
    // vertices. For a convex quadrilateral the formula below gives 2 * 4 - 2 - 4 = 2 triangles.
    for (const auto& [k, x] : directed) hull += !directed.count(edge_key(int(k & 0xffffffffu), int(k >> 32)));
    EXPECT_EQ(result.size(), 2 * input.size() - 2 - hull);
}

TEST(ConstrainedDelaunay, RandomSetsWithCrossings) {
    for (unsigned seed : {21u, 22u}) {
        const std::vector<v2> input = random_points(10000, seed);
        const std::vector<v2i> chosen = random_segments(input, 300, 0.04, seed + 100);
        size_t crossings = 0;
        for (size_t i = 0; i < chosen.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                crossings += properly_cross(input[chosen[i][0]], input[chosen[i][1]], input[chosen[j][0]],
                                            input[chosen[j][1]]);
        // Makes sure the seed really produces crossings, as the counts below would otherwise hold
        // trivially.
        ASSERT_GT(crossings, 10u);
        std::vector<v2> points = input;
        std::vector<v2i> segments = chosen;
        std::vector<v3i> result;
        constrained_delaunay(result, points, segments, true);
        check_triangulation(points, segments, result, input.size());
        // One new point per crossing, lying on two of the segments; every
        // crossing adds a piece to each of its two segments.
        ASSERT_EQ(points.size(), input.size() + crossings) << "seed " << seed;
        EXPECT_EQ(segments.size(), chosen.size() + 2 * crossings);
        for (size_t i = input.size(); i < points.size(); ++i) {
            int near = 0;
            // Crossing points have rounded coordinates, so they lie only close to their segments
            // and need a small tolerance. Measuring against the unsplit input segments gives
            // exactly two hits per crossing.
            for (const v2i& s : chosen)
                near += distance_to_segment(points[i], input[s[0]], input[s[1]]) < 1e-12;
            EXPECT_EQ(near, 2) << "new point " << i;
        }
    }
}

}  // namespace
