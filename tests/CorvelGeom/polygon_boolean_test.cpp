// Splits, Booleans, offsets and simplification of polygons. Boost.Geometry
// is the area oracle for random inputs.
// Boost.Geometry's default rescaling moves crossings by up to ~1e-7 of the
// model size; the oracle needs its plain floating-point crossings.
#define BOOST_GEOMETRY_NO_ROBUSTNESS

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <boost/geometry.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "ExternalLibraries/Corvel/geom/src/polygon.h"
#include "support/corvel_shapes.h"

using namespace corvel;

namespace {

namespace bg = boost::geometry;
using v2 = vec_t<2, double>;
using bg_point = bg::model::d2::point_xy<double>;
using bg_polygon = bg::model::polygon<bg_point, false, false>;  // counter-clockwise, open
using bg_multi = bg::model::multi_polygon<bg_polygon>;

polygon_t square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

polygon_t reversed(polygon_t p) { return polygon_t(p.rbegin(), p.rend()); }

template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const data_error& e) {
        return e.what();
    }
    return "";
}

bg_polygon to_bg(const polygon_t& poly) {
    bg_polygon out;
    for (const v2& p : poly) out.outer().push_back(bg_point(p[0], p[1]));
    return out;
}

// A simple counter-clockwise polygon: random radii at sorted random angles
// around a random centre.
polygon_t random_star(boost::random::mt19937& gen) {
    boost::random::uniform_real_distribution<double> u(0, 1);
    const v2 c(u(gen) * 6, u(gen) * 6);
    const int n = 5 + static_cast<int>(u(gen) * 12);
    std::vector<double> angles(n);
    for (double& a : angles) a = u(gen) * 2 * M_PI;
    std::sort(angles.begin(), angles.end());
    polygon_t poly;
    for (double a : angles) {
        const double r = 1 + 3 * u(gen);
        poly.push_back(c + v2(std::cos(a), std::sin(a)) * r);
    }
    return poly;
}

double perimeter(const polygon_t& poly) {
    double sum = 0;
    for (size_t i = 0; i < poly.size(); ++i) sum += length(poly[(i + 1) % poly.size()] - poly[i]);
    return sum;
}

// Max-norm distance from p to the nearest of the given points.
double distance_to(const v2& p, const std::vector<v2>& points) {
    double best = INFINITY;
    for (const v2& q : points)
        best = std::min(best, std::max(std::fabs(p[0] - q[0]), std::fabs(p[1] - q[1])));
    return best;
}

TEST(PolygonBoolean, OverlappingSquares) {
    const polygons_t a = {square(0, 0, 2, 2)}, b = {square(1, 1, 3, 3)};
    struct Case {
        const char* name;
        polygons_t out;
        double area;
        size_t vertices;
    };
    const Case cases[] = {
        {"union", polygon_union({a[0], b[0]}), 7, 8},
        {"intersection", polygon_intersection(a, b), 1, 4},
        {"difference", polygon_difference(a, b), 3, 6},
    };
    // Every output vertex lies near an input vertex or an edge crossing.
    std::vector<v2> anchors = {{2, 1}, {1, 2}};
    for (const polygon_t& p : {a[0], b[0]}) anchors.insert(anchors.end(), p.begin(), p.end());
    const double e = 1e-9 * 3;
    for (const Case& c : cases) {
        ASSERT_EQ(c.out.size(), 1u) << c.name;
        EXPECT_NEAR(signed_poly_area(c.out[0]), c.area, 1e-7) << c.name;
        EXPECT_EQ(c.out[0].size(), c.vertices) << c.name;
        for (const v2& p : c.out[0]) EXPECT_LE(distance_to(p, anchors), e) << c.name;
    }
    const polygons_t again = polygon_difference(a, b);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], cases[2].out[0]);  // bit-identical: the perturbation is seeded afresh
    EXPECT_TRUE(polygon_intersection(a, {}).empty());
    EXPECT_TRUE(polygon_intersection({}, b).empty());
}

TEST(PolygonBoolean, HolesAndSelfCrossings) {
    const polygons_t holed = polygon_union({square(0, 0, 4, 4), reversed(square(1, 1, 2, 2))});
    ASSERT_EQ(holed.size(), 2u);
    std::vector<double> areas = {signed_poly_area(holed[0]), signed_poly_area(holed[1])};
    std::sort(areas.begin(), areas.end());
    EXPECT_NEAR(areas[0], -1, 1e-7);
    EXPECT_NEAR(areas[1], 16, 1e-7);

    polygons_t shape;
    for (const shapes::Ring& ring : shapes::polygon_with_holes().rings) {
        shape.emplace_back();
        for (const shapes::Point2& p : ring) shape.back().push_back(shapes::to_vec(p));
    }
    const polygons_t kept = polygon_union(shape);
    EXPECT_EQ(kept.size(), 3u);
    EXPECT_NEAR(signed_poly_area(kept), 54 - 27 * std::sqrt(3.0) / 8, 1e-7);

    // Bottom lobe counter-clockwise, top lobe clockwise.
    const polygon_t eight = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
    const polygons_t winding = split_polygons({eight}, 0);
    ASSERT_EQ(winding.size(), 1u);
    EXPECT_NEAR(signed_poly_area(winding[0]), 1, 1e-7);
    for (const v2& p : winding[0]) EXPECT_LE(p[1], 1 + 1e-8);
    // Both lobes come out counter-clockwise. They touch at the crossing,
    // where the sharpest right turn carries the loop from one lobe into the
    // other.
    const polygons_t parity = split_polygons_parity({eight});
    EXPECT_NEAR(signed_poly_area(parity), 2, 1e-7);
    for (const polygon_t& p : parity) EXPECT_GT(signed_poly_area(p), 0);
    EXPECT_TRUE(inside_polygons(parity, v2(1, 0.5)));
    EXPECT_TRUE(inside_polygons(parity, v2(1, 1.5)));
    EXPECT_FALSE(inside_polygons(parity, v2(0.3, 1)));
}

TEST(PolygonBoolean, DegenerateInputsFinish) {
    // Polygons under two vertices are left out; an all-equal polygon cannot
    // be perturbed and must not stall the draw.
    EXPECT_TRUE(split_polygons({{{1, 1}}, {}}, 0).empty());
    const polygons_t kept = split_polygons({{{5, 5}}, square(0, 0, 1, 1)}, 0);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NEAR(signed_poly_area(kept[0]), 1, 1e-7);
    for (auto run : {+[] {
                         return split_polygons({{{1, 1}, {1, 1}, {1, 1}}}, 0);
                     },
                     +[] {
                         return split_polygons_parity({{{1, 1}, {1, 1}, {1, 1}}});
                     }}) {
        try {
            EXPECT_NEAR(poly_area(run()), 0, 1e-12);
        } catch (const data_error&) {}
    }
}

TEST(PolygonBoolean, RandomSetsAgreeWithBoostGeometry) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        boost::random::mt19937 gen(seed);
        const polygon_t a = random_star(gen), b = random_star(gen), c = random_star(gen);
        const bg_polygon ba = to_bg(a), bb = to_bg(b), bc = to_bg(c);
        bg_multi u, i, d, ab, all;
        bg::union_(ba, bb, u);
        bg::intersection(ba, bb, i);
        bg::difference(ba, bb, d);
        bg::union_(ba, bb, ab);
        bg::union_(ab, bc, all);
        struct Case {
            const char* name;
            double ours, theirs;
        };
        const Case cases[] = {
            {"union", signed_poly_area(polygon_union({a, b})), bg::area(u)},
            {"intersection", signed_poly_area(polygon_intersection({a}, {b})), bg::area(i)},
            {"difference", signed_poly_area(polygon_difference({a}, {b})), bg::area(d)},
            {"union of three", signed_poly_area(polygon_union({a, b, c})), bg::area(all)},
        };
        // The split moves each vertex by up to e = 1e-9 of the model size on
        // each axis, which bounds the area change by sqrt(2) e times the
        // perimeter of the input.
        const double e = 1e-9 * bounding_box(polygons_t{a, b, c}).sizes().max();
        const double bound = 1.5 * e * (perimeter(a) + perimeter(b) + perimeter(c));
        for (const Case& k : cases) EXPECT_NEAR(k.ours, k.theirs, bound) << k.name << " seed " << seed;
    }
}

// A small region less many boxes about it (the room of a mark on a part of
// many marks): the boxes clear of the region are left out of the work, and
// the result is the very one the whole difference gives, point for point,
// where boxes cross each other and the region's edges near it or far off.
TEST(PolygonBoolean, DifferenceOfTheNearIsTheWholeDifference) {
    boost::random::mt19937 gen(3);
    boost::random::uniform_real_distribution<double> u(0, 1);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const v2 c(6 * u(gen), 6 * u(gen));
        const polygons_t region = {random_star(gen), {c, c + v2(1, 0), c + v2(1, 1), c + v2(0, 1)}};
        polygons_t boxes;
        for (int k = 0; k < 200; ++k) {
            const v2 p(60 * u(gen) - 25, 60 * u(gen) - 25), h(0.1 + 1.5 * u(gen), 0.1 + 1.5 * u(gen));
            boxes.push_back({p - h, p + v2(h[0], -h[1]), p + h, p + v2(-h[0], h[1])});
        }
        const polygons_t whole = polygon_difference(region, boxes),
                         near = polygon_difference(region, boxes, true);
        ASSERT_EQ(near.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            ASSERT_EQ(near[i].size(), whole[i].size()) << i;
            for (size_t j = 0; j < whole[i].size(); ++j)
                EXPECT_TRUE(near[i][j] == whole[i][j]) << i << " " << j;
        }
    }
}

TEST(PolygonOffset, LineMode) {
    const polygon_t unit = square(0, 0, 1, 1);
    const polygon_t in = polygon_offset(unit, -0.25, true);
    ASSERT_EQ(in.size(), 4u);
    EXPECT_NEAR(signed_poly_area(in), 0.25, 1e-12);
    EXPECT_NEAR(in[0][0], 0.25, 1e-12);
    EXPECT_NEAR(in[0][1], 0.75, 1e-12);

    // Each edge's neighbours face each other, so every line is kept and the
    // result is the 0.2 square turned half a turn about the centre: vertex 0
    // lands on the far side, and a half turn keeps the orientation.
    const polygon_t inverted = polygon_offset(unit, -0.6, true);
    ASSERT_EQ(inverted.size(), 4u);
    EXPECT_NEAR(signed_poly_area(inverted), 0.04, 1e-12);
    EXPECT_NEAR(inverted[0][0], 0.6, 1e-12);
    EXPECT_NEAR(inverted[0][1], 0.4, 1e-12);

    const double h = std::sqrt(3.0) / 2;  // inradius of the unit triangle: h / 3
    const polygon_t tri = {{0, 0}, {1, 0}, {0.5, h}};
    EXPECT_EQ(polygon_offset(tri, -0.1, true).size(), 3u);
    EXPECT_TRUE(polygon_offset(tri, -h / 3 - 0.01, true).empty());

    const polygons_t list = polygon_offset(polygons_t{tri, unit}, -0.4, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(signed_poly_area(list[0]), 0.04, 1e-12);
    EXPECT_NE(error_of([] {
                  polygon_offset(polygon_t{{0, 0}, {1, 0}}, 1, true);
              }).find("n >= 3"),
              std::string::npos);
}

TEST(PolygonOffset, VertexModeAndMiter) {
    const polygon_t run = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}};
    const polygon_t moved = polygon_offset(run, 0.1, false);
    ASSERT_EQ(moved.size(), run.size());
    EXPECT_NEAR(moved[1][0], 1, 1e-12);
    EXPECT_NEAR(moved[1][1], -0.1, 1e-12);
    EXPECT_NEAR(moved[2][0], 2.1, 1e-12);
    EXPECT_NEAR(moved[2][1], -0.1, 1e-12);

    // A 10-degree spike at vertex 0 moves d / sin(5 degrees) unlimited.
    const double t = std::tan(5 * M_PI / 180);
    const polygon_t spike = {{0, 0}, {10, -10 * t}, {10, 10 * t}};
    const double d = 0.5;
    struct Case {
        double miter, expected;
    };
    const Case cases[] = {{1.0, std::sqrt(2.0) * d},
                          {0.0, std::sqrt(2.0) * d},
                          {3.0, 3 * d},
                          {50.0, d / std::sin(5 * M_PI / 180)}};
    for (const Case& c : cases) {
        const polygon_t out = polygon_offset_miter(spike, d, c.miter);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_NEAR(length(out[0] - spike[0]), c.expected, 1e-9) << c.miter;
        EXPECT_LT(out[0][0], 0) << c.miter;
    }
    EXPECT_EQ(polygon_offset_miter(polygons_t{spike, {}}, d, 2).size(), 1u);
}

TEST(PolygonSimplify, DropsStraightAndCloseVertices) {
    struct Case {
        const char* name;
        polygon_t in, out;
    };
    const Case cases[] = {
        {"collinear middle", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"vertex close to its predecessor",
         {{0, 0}, {2, 0}, {2.0001, 0.001}, {2, 2}, {0, 2}},
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"nothing to drop", {{0, 0}, {2, 0}, {2, 2}}, {{0, 0}, {2, 0}, {2, 2}}},
    };
    for (const Case& c : cases) EXPECT_EQ(simplify_polygon(c.in, 1e-3), c.out) << c.name;

    const polygons_t list = {{{0, 0}, {0.001, 0}, {0.001, 0.001}},
                             square(0, 0, 10, 10),
                             {{5, 5}, {5.001, 5}, {5, 5.001}},
                             square(20, 0, 21, 1)};
    const polygons_t kept = simplify_polygons(list, 1e-2);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NEAR(poly_area(kept), 101, 1e-12);
}

}  // namespace
