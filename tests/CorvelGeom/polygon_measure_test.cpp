// Polygon measures, inside tests, closest points, line crossings and the
// meeting point of two lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/polygon.h"

namespace polygon_measure_test {
namespace {

using namespace corvel;

using v2 = vec_t<2, double>;

// Checks area, containment, closest-point and line-crossing functions on small shapes whose
// answers can be worked out by hand. This helper lists corners counter-clockwise when x0 < x1 and
// y0 < y1, and passing its result through reversed() gives the clockwise winding that marks a
// hole. Tables of cases feed the functions under test, while error_of turns a refused call into
// text that a test can search for the failed condition.
polygon_t square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Walking the same outline backwards keeps its shape and flips the sign of its area: the unit
// square goes from 1 to -1.
polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

// The message of the data_error that f throws, or "" when it returns.
template <class F>
std::string error_of(F f) {
    try {
        // Other exception types pass through and fail the test. A call that returns normally
        // yields "", in which no searched fragment is found, so a missing error fails too.
        f();
    } catch (const data_error& e) {
        return e.what();
    }
    return "";
}

TEST(PolygonArea, SignedAndUnsigned) {
    struct Case {
        const char* name;
        polygon_t poly;
        double signed_area;
    };
    // A repeated first vertex only adds an edge of zero length, so the area stays 1. The triangle
    // gives 4 * 3 / 2 = 6.
    const Case cases[] = {
        {"counter-clockwise", square(0, 0, 1, 1), 1},
        {"clockwise", reversed(square(0, 0, 1, 1)), -1},
        {"repeated first vertex", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}, 1},
        {"one vertex", {{3, 4}}, 0},
        {"two equal vertices", {{3, 4}, {3, 4}}, 0},
        {"empty", {}, 0},
        {"triangle", {{0, 0}, {4, 0}, {0, 3}}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(signed_poly_area(c.poly), c.signed_area) << c.name;
        EXPECT_DOUBLE_EQ(poly_area(c.poly), std::fabs(c.signed_area)) << c.name;
    }
    // The hole's area is negative, so the sum is 4 - 1 = 3. poly_area must also give 3, not 5: the
    // sign is dropped after summing, not for each polygon.
    const polygons_t holed = {square(0, 0, 2, 2), reversed(square(0.5, 0.5, 1.5, 1.5))};
    EXPECT_DOUBLE_EQ(signed_poly_area(holed), 3);
    EXPECT_DOUBLE_EQ(poly_area(holed), 3);
    EXPECT_DOUBLE_EQ(poly_area(polygons_t{reversed(square(0, 0, 2, 2))}), 4);
}

TEST(PolygonInside, EvenOddOverTheWholeList) {
    const polygons_t two = {square(0, 0, 2, 2), square(1, 1, 3, 3)};
    struct Case {
        v2 p;
        bool inside;
    };
    // The squares overlap between 1 and 2, so (1.5, 1.5) lies in both and counts as outside under
    // the even-odd rule. (2.5, 0.5) lies in neither, though within their common bounding box.
    const Case cases[] = {
        {{0.5, 0.5}, true}, {{1.5, 1.5}, false}, {{2.5, 2.5}, true}, {{2.5, 0.5}, false}, {{-1, -1}, false}};
    for (const Case& c : cases) EXPECT_EQ(inside_polygons(two, c.p), c.inside) << c.p[0] << "," << c.p[1];
    EXPECT_FALSE(inside_polygons({}, v2(0, 0)));
    EXPECT_FALSE(inside_polygons({{}}, v2(0, 0)));

    // True although (9, 9) is far outside the square: the function does not require every vertex
    // of the first polygon to be inside.
    EXPECT_TRUE(inside_polygon({{0.5, 0.25}, {9, 9}}, square(0, 0, 1, 1)));
    EXPECT_FALSE(inside_polygon({{1.5, 0.25}}, square(0, 0, 1, 1)));
    EXPECT_FALSE(inside_polygon({{0.5, 0.5}}, {}));
}

TEST(PolygonInside, BoxInsideRegion) {
    const polygons_t holed = {square(0, 0, 10, 10), reversed(square(4, 4, 6, 6))};
    struct Case {
        const char* name;
        box_t<2, double> box;
        bool inside;
    };
    // Each rejected box needs a different check. The one lying wholly in the hole crosses no edge,
    // and the one covering the hole has all four corners in the region. For the touching case,
    // hole vertex (4, 4) sits on the box side x = 4, and mere contact already counts as not
    // inside.
    const Case cases[] = {
        {"clear of the hole", {{1, 1}, {3, 3}}, true},
        {"min corner in the hole", {{5, 5}, {5.5, 5.5}}, false},
        {"covers the hole", {{3, 3}, {7, 7}}, false},
        {"hole vertex on the box side", {{1, 1}, {4, 5}}, false},
        {"crosses the outline", {{8, 8}, {12, 9}}, false},
        {"min corner outside", {{-2, 1}, {1, 2}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(box_inside_polygons(holed, c.box), c.inside) << c.name;
}

TEST(PolygonClosestPoint, NearestBoundaryPoint) {
    const polygon_t sq = square(0, 0, 1, 1);
    struct Case {
        v2 p, expected;
    };
    // A point inside the square still maps to the boundary: (0.5, 0.4) is 0.4 from the bottom and
    // at least 0.5 from the other sides. The last two points, about 2e5 and 5e6 away, would fail a
    // search whose starting best distance was smaller than that.
    const Case cases[] = {{{0.5, -2}, {0.5, 0}},
                          {{3, 3}, {1, 1}},
                          {{0.5, 0.4}, {0.5, 0}},
                          {{2e5, 0.5}, {1, 0.5}},
                          {{-3e6, -4e6}, {0, 0}}};
    for (const Case& c : cases) {
        const v2 got = polygon_closest_point(sq, c.p);
        EXPECT_NEAR(got[0], c.expected[0], 1e-12);
        EXPECT_NEAR(got[1], c.expected[1], 1e-12);
    }
    // The query is 2 to the right of the second square, so the search must go on past the first
    // polygon.
    const v2 got = polygons_closest_point({square(0, 0, 1, 1), square(5e5, 0, 5e5 + 1, 1)}, v2(5e5 + 3, 0.5));
    EXPECT_EQ(got, v2(5e5 + 1, 0.5));
    EXPECT_NE(error_of([] {
                  polygon_closest_point({{1, 1}}, v2(0, 0));
              }).find("poly.size() > 1"),
              std::string::npos);
}

TEST(PolygonLineCrossings, CountsAndNudges) {
    const polygon_t sq = square(0, 0, 2, 2);
    std::vector<v2> hits = polygon_line_intersection_helper(sq, v2(-5, 1), v2(1, 0));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0], v2(2, 1));  // edge order: the right side comes first
    EXPECT_EQ(hits[1], v2(0, 1));
    EXPECT_TRUE(polygon_line_intersection_helper(sq, v2(-5, 7), v2(1, 0)).empty());

    // Along the bottom edge: the probe is moved sideways into the square.
    hits = polygon_line_intersection_helper(sq, v2(-5, 0), v2(1, 0));
    ASSERT_EQ(hits.size(), 2u);
    // Above 0 shows that the probe really moved off the edge; below 1e-6 keeps the shift
    // negligible.
    for (const v2& h : hits) {
        EXPECT_GT(h[1], 0);
        EXPECT_LT(h[1], 1e-6);
    }

    // Far from the origin the nominal sideways step is below the rounding of
    // the coordinates; the search must still end.
    const polygon_t far_small = square(1e8, 1e8, 1e8 + 1e-3, 1e8 + 1e-3);
    // Doubles near 1e8 are about 1.5e-8 apart, so a smaller step added to a coordinate can vanish
    // and leave the probe on the bottom edge.
    EXPECT_EQ(polygon_line_intersection_helper(far_small, v2(0, 1e8), v2(1, 0)).size(), 2u);

    // All vertices equal: nothing to nudge, no crossings.
    EXPECT_TRUE(polygon_line_intersection_helper({{1, 1}, {1, 1}, {1, 1}}, v2(0, 1), v2(1, 0)).empty());
    // Two vertices are refused here, whereas polygon_closest_point asks only for more than one.
    EXPECT_NE(error_of([] {
                  polygon_line_intersection_helper({{0, 0}, {1, 0}}, v2(0, 0), v2(1, 0));
              }).find("poly.size() > 2"),
              std::string::npos);
}

TEST(PolygonLineIntervals, SpansInsideARegion) {
    const polygon_t outer = square(0, 0, 10, 4);
    const polygon_t hole = reversed(square(3, 1, 5, 3));
    struct Case {
        const char* name;
        polygons_t polys;
        v2 origin;
        std::vector<std::pair<double, double>> spans;
    };
    // Spans are measured along the direction from the origin point. Starting at x = -2, the
    // stretches 0 to 3 and 5 to 10 become {2, 5} and {7, 12}. An origin inside gives a negative
    // start, since the line extends both ways.
    const Case cases[] = {
        {"through the hole", {outer, hole}, {-2, 2}, {{2, 5}, {7, 12}}},
        {"below the hole", {outer, hole}, {-2, 0.5}, {{2, 12}}},
        {"outside", {outer, hole}, {-2, 7}, {}},
        {"origin inside", {outer}, {4, 2}, {{-4, 6}}},
    };
    for (const Case& c : cases) {
        const interval_list got = polygon_line_intervals(c.polys, c.origin, v2(1, 0));
        // Must stop the test on a mismatch, because the loop below indexes spans by the size of
        // got.
        ASSERT_EQ(got.size(), c.spans.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].min[0], c.spans[i].first, 1e-12) << c.name;
            EXPECT_NEAR(got[i].max[0], c.spans[i].second, 1e-12) << c.name;
        }
    }
    const interval_list one = polygon_line_intervals(outer, v2(5, -3), v2(0, 1));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].min[0], 3, 1e-12);
    EXPECT_NEAR(one[0].max[0], 7, 1e-12);
}

TEST(PolygonIntersectLines, MeetingPointAndParallels) {
    // An edge_line_t holds a normal and an offset, the line being the points whose dot product
    // with the normal equals the offset. These are x = 2 and x + y = 5, which meet at (2, 3).
    const edge_line_t vertical{v2(1, 0), 2};
    const edge_line_t slanted{v2(std::sqrt(0.5), std::sqrt(0.5)), std::sqrt(0.5) * 5};
    const v2 x = intersect(vertical, slanted);
    EXPECT_NEAR(x[0], 2, 1e-12);
    EXPECT_NEAR(x[1], 3, 1e-12);
    // Opposite normals still mean parallel lines, x = 2 and x = -7, so the determinant is zero and
    // the inversion must refuse.
    const std::string message = error_of([&] { intersect(vertical, edge_line_t{v2(-1, 0), 7}); });
    EXPECT_NE(message.find("inv"), std::string::npos);
    EXPECT_NE(message.find("condition = d"), std::string::npos);
}

}  // namespace
}  // namespace polygon_measure_test
