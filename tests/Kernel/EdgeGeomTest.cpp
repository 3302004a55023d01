#include "KernelTestSupport.h"
#include "SplineSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_edge_geom.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Pts = std::vector<std::vector<double>>;

// A curve holding one spline.
struct Curve {
    Curve(int dim, int m, const std::vector<double>& knots, const Pts& points) {
        curve = nk_curve_new(dim);
        nk_spline* s = kt::make_spline(dim, m, knots, points);
        s->next = s->prev = s;
        curve->bs0 = curve->bs = s;
        nk_curve_count(curve);
    }
    ~Curve() { nk_curve_free(&curve); }
    nk_curve* curve;
};

struct Surface {
    explicit Surface(nk_surface* s) : srf(s) {}
    ~Surface() { nk_srf_free(&srf); }
    nk_surface* srf;
};

nk_surface* bilinear(const Pts& row0, const Pts& row1) {
    return kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {row0, row1});
}

TEST(EdgeGeom, SmoothnessOfTwoSides) {
    nk_init();
    // The edge (0,0,0) -> (1,0,0), face A the plane z = 0 on y >= 0.
    Curve edge(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    Curve along(2, 1, {0, 1}, {{0, 0}, {1, 0}});
    Curve backwards(2, 1, {-1, 0}, {{1, 0}, {0, 0}});
    Surface A(bilinear({{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}));
    Surface flat(bilinear({{0, 0, 0}, {1, 0, 0}}, {{0, -1, 0}, {1, -1, 0}}));  // normal -z
    Surface wall(bilinear({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 1}}));
    // Parallel at both ends, tilted in the middle.
    Surface bulge(
        kt::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1},
                         {{{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}}, {{0, -1, 0}, {0.5, -1, 1}, {1, -1, 0}}}));
    struct Case {
        nk_surface* other;
        nk_curve* pedge;
        int reverse;
        double tol;
        int expected;
    };
    const Case cases[] = {
        {flat.srf, along.curve, 0, 0.0, 1},      {flat.srf, backwards.curve, 1, 1e-3, 1},
        {wall.srf, along.curve, 0, 0.0, 0},      {bulge.srf, along.curve, 0, 1e-3, 0},
        {bulge.srf, backwards.curve, 1, 0.0, 0}, {nullptr, along.curve, 0, 0.0, -1},
    };
    for (const Case& c : cases) {
        nk_edge_side a{A.srf, along.curve, 0, 0.0};
        nk_edge_side b{c.other, c.pedge, c.reverse, c.tol};
        int error = -1;
        EXPECT_EQ(nk_edge_sides_smooth(edge.curve, &a, &b, &error), c.expected) << c.reverse << " " << c.tol;
        EXPECT_EQ(error, 0);
    }
    nk_edge_side a{A.srf, along.curve, 0, 0.0};
    EXPECT_EQ(nk_edge_sides_smooth(nullptr, &a, &a, nullptr), -1);
    EXPECT_EQ(nk_edge_sides_smooth(edge.curve, &a, nullptr, nullptr), -1);
}

TEST(EdgeGeom, SingularSides) {
    nk_init();
    // A cone: the side u = 0 collapses to the apex.
    const std::vector<double> apex{0, 0, 1};
    Surface cone(bilinear({apex, {1, 0, 0}}, {apex, {0, 1, 0}}));
    struct Case {
        Pts points;
        int check;
        int expected;
    };
    const Case cases[] = {
        {{{0, 1}, {0, 0}}, 1, 4},                              // along u = 0 downwards over its own knots
        {{{0, 0}, {0, 1}}, 0, 4},                              // the other way round: only without the check
        {{{0, 0}, {0, 1}}, 1, 0},   {{{0, 0}, {1, 0}}, 0, 0},  // along v = 0, not collapsed
        {{{1, 0}, {1, 1}}, 0, 0},                              // along u = 1, not collapsed
        {{{0, 1}, {0.5, 0}}, 0, 0},                            // not along a side
    };
    for (const Case& c : cases) {
        Curve pedge(2, 1, {0, 1}, c.points);
        double pole[3] = {9, 9, 9};
        EXPECT_EQ(nk_pedge_singular_side(cone.srf, pedge.curve, c.check, pole), c.expected);
        if (c.expected) {
            EXPECT_NEAR(nk_vec_dist(pole, apex.data(), 3), 0.0, 1e-15);
        }
    }
    // A degree-2 line, or knots other than the side's range under the check.
    Curve curved(2, 2, {0, 0, 1, 1}, {{0, 1}, {0, 0.5}, {0, 0}});
    EXPECT_EQ(nk_pedge_singular_side(cone.srf, curved.curve, 0, nullptr), 0);
    Curve shifted(2, 1, {2, 3}, {{0, 1}, {0, 0}});
    EXPECT_EQ(nk_pedge_singular_side(cone.srf, shifted.curve, 1, nullptr), 0);
    EXPECT_EQ(nk_pedge_singular_side(cone.srf, shifted.curve, 0, nullptr), 4);
    EXPECT_EQ(nk_pedge_singular_side(nullptr, shifted.curve, 0, nullptr), 0);
}

TEST(EdgeGeom, PedgeParameterOfAnEdgePoint) {
    nk_init();
    // A cone whose side v = 0 is its apex; the pedge runs down the line u = 0.3
    // into the apex.
    const std::vector<double> apex{0, 0, 1};
    Surface cone(bilinear({apex, apex}, {{1, 0, 0}, {0, 1, 0}}));
    cone.srf->polev = 1;
    Curve pedge(2, 1, {0, 1}, {{0.3, 1}, {0.3, 0}});
    double X[3];
    nk_srf_eval_point(0.3, 0.6, cone.srf, X);
    double b = 0.1;
    ASSERT_EQ(nk_pedge_param_at(X, cone.srf, pedge.curve, 1e-6, &b), 0);
    EXPECT_NEAR(b, 0.4, 1e-9);
    // At the apex the projection cannot tell u; the pedge's own u is kept.
    b = 0.9;
    ASSERT_EQ(nk_pedge_param_at(apex.data(), cone.srf, pedge.curve, 1e-6, &b), 0);
    EXPECT_NEAR(b, 1.0, 1e-9);
    EXPECT_EQ(nk_pedge_param_at(apex.data(), nullptr, pedge.curve, 1e-6, &b), -1);
}

}  // namespace
