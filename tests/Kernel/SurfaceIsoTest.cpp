/*
 * Slices surfaces at a fixed u or v and checks the resulting curve against the surface it came
 * from. The broad test compares points along each curve through expect_on_line; the next compares
 * control points exactly where a full knot makes the curve a row of the net, then tries values
 * near the domain ends and a periodic wrap. The last two cover the knot multiplicity count and a
 * power-form surface whose weight varies in v alone. The curves are objects of their own, freed
 * before the surface.
 */
#include "SurfaceSupport.h"

#include "Kernel/nk_lookup.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace surface_iso_test {
namespace {

using Vec = std::vector<double>;

// The curve against the surface along its line at 100 parameters.
void expect_on_line(nk_spline* c, nk_surface* s, int direction, double x, double tol) {
    ASSERT_NE(c, nullptr);
    const double t0 = *c->node0->t, t1 = *c->noden->t;
    for (int i = 0; i < 100; ++i) {
        double t = t0 + (t1 - t0) * i / 99.0, p[4], q[4];
        nk_spline_locate(t, c);
        nk_spline_eval_point(t, c, p);
        if (direction == 1)
            nk_srf_eval_point(t, x, s, q);
        else
            nk_srf_eval_point(x, t, s, q);
        for (int k = 0; k < s->dim; ++k) ASSERT_NEAR(p[k], q[k], tol) << "t " << t << " x " << x;
    }
}

struct Net {
    int mu, mv, rat;
    Vec uk, vk;
};

TEST(SurfaceIso, CurvesFollowTheSurface) {
    const Net nets[] = {
        {3, 2, 0, {0, 0, 0, 1, 2.5, 3, 3, 3}, {0, 0, 1, 1.5, 2, 2}},
        {3, 2, 1, {0, 0, 0, 1, 2.5, 3, 3, 3}, {0, 0, 1, 1.5, 2, 2}},
        {2, 3, -1, {0, 1, 2, 3, 4}, {0, 0, 0, 1, 1, 2, 2, 2}},
        {1, 1, 1, {0, 1, 2}, {0, 0.5, 1}},
    };
    for (const Net& n : nets) {
        // A clamped end knot is stored once per degree, so the span count is size - 2 * degree +
        // 1, zero-length spans included. Eight u knots at degree 3 give 3 spans and 3 + 3 = 6
        // control points.
        int nu = int(n.uk.size()) - 2 * n.mu + 1, nv = int(n.vk.size()) - 2 * n.mv + 1;
        nk_surface* s = kt::make_surface(3, n.mu, n.mv, n.uk, n.vk,
                                         kt::grid_points(n.mu + nu, n.mv + nv, 3, n.rat), n.rat);
        ASSERT_NE(s, nullptr);
        // The domain starts at index degree - 1. This matters for the third net, whose u table 0
        // to 4 at degree 2 is unclamped: u runs from 1 to 3 only.
        const double v0 = n.vk[n.mv - 1], v1 = n.vk[n.mv + nv - 1];
        const double u0 = n.uk[n.mu - 1], u1 = n.uk[n.mu + nu - 1];
        for (double f : {0.0, 0.137, 0.5, 0.77, 1.0}) {
            nk_spline* cv = nk_srf_iso_v(v0 + f * (v1 - v0), s, nullptr);
            expect_on_line(cv, s, 1, v0 + f * (v1 - v0), 1e-12);
            nk_spline_free(&cv);
            nk_spline* cu = nk_srf_iso_u(u0 + f * (u1 - u0), s, nullptr);
            expect_on_line(cu, s, 0, u0 + f * (u1 - u0), 1e-12);
            nk_spline_free(&cu);
        }
        // Interior knots too.
        for (double x : n.vk) {
            if (x < v0 || x > v1) continue;
            nk_spline* cv = nk_srf_iso_v(x, s, nullptr);
            expect_on_line(cv, s, 1, x, 1e-12);
            nk_spline_free(&cv);
        }
        nk_srf_free(&s);
    }
}

TEST(SurfaceIso, FullMultiplicityRowsEndsAndPeriodicWrap) {
    Vec uk{0, 0, 0, 1, 2, 2, 2}, vk{0, 0, 1, 1, 2, 2};  // v knot 1 of multiplicity 2 = mv
    auto P = kt::grid_points(5, 5, 3, 0);
    nk_surface* s = kt::make_surface(3, 3, 2, uk, vk, P);
    struct Case {
        double v;
        int row;  // -1: null
    } cases[] = {{1.0, 2}, {0.0, 0}, {2.0, 4}, {2.0 + 5e-11, 4}, {2.0 + 1e-9, -1}, {-1e-9, -1}};
    // The end tolerance lies between the two near misses: 2 + 5e-11 still gives the last row, 2 +
    // 1e-9 gives no curve.
    for (const Case& c : cases) {
        nk_spline* cv = nk_srf_iso_v(c.v, s, nullptr);
        if (c.row < 0) {
            EXPECT_EQ(cv, nullptr) << c.v;
            continue;
        }
        ASSERT_NE(cv, nullptr) << c.v;
        // At a knot whose multiplicity equals the degree the curve's control points are the net's
        // row itself, so they compare without a tolerance.
        int i = 0;
        for (nk_snode* n = cv->node0; n && i < 5; n = n->next, ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(n->Pw[k], P[c.row][i][k]) << c.v;
        EXPECT_EQ(i, 5);
        nk_spline_free(&cv);
    }
    // Marked periodic, v has period 2, so 2.4 must give the curve of 0.4.
    s->formv = 2;
    nk_spline* a = nk_srf_iso_v(0.4, s, nullptr);
    nk_spline* b = nk_srf_iso_v(2.4, s, nullptr);
    ASSERT_NE(b, nullptr);
    for (nk_snode *p = a->node0, *q = b->node0; p && q; p = p->next, q = q->next)
        if (p->Pw) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p->Pw[k], q->Pw[k], 1e-14);
        }
    nk_spline_free(&a);
    nk_spline_free(&b);
    nk_srf_free(&s);
}

TEST(SurfaceIso, KnotMultiplicityOfARunOfThree) {
    Vec uk{0, 0, 0, 1, 1, 1, 2, 2, 2}, vk{0, 1};
    nk_surface* s = kt::make_surface(3, 3, 1, uk, vk, kt::grid_points(7, 2, 3, 0));
    nk_srf_node* n = nk_srf_first_node(s);
    // The walk meets nine nodes, one per u knot, although only seven control points lie across.
    // Every position in a run must report 3, not just its start.
    for (int i = 0; i < 9; ++i, n = n->unext) EXPECT_EQ(nk_srf_knot_multiplicity(n, 0), 3) << i;
    EXPECT_EQ(nk_srf_knot_multiplicity(s->node0, 1), 1);
    EXPECT_EQ(nk_srf_knot_multiplicity(nullptr, 0), 0);
    nk_srf_free(&s);
}

TEST(SurfaceIso, PowerFormRationalInVOnlyGivesAPolynomialCurve) {
    // S(s, t) = (s, s t, t) / w(t) with w = 1 + t, stored homogeneously: the
    // weight lives in column 0 only.
    nk_surface* s = nk_srf_new_single(3, NK_SRF_POWER01, 1, 1, 0, -1, 0, 0);
    // T[i][j] is the homogeneous coefficient of s^i t^j: T[0][1] = (0, 0, 1, 1) adds t to both z
    // and the weight.
    double T[2][2][4] = {{{0, 0, 0, 1}, {0, 0, 1, 1}}, {{1, 0, 0, 0}, {0, 1, 0, 0}}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            nk_srf_node* n = i ? s->node0->unext : s->node0;
            if (j) n = n->vnext;
            for (int k = 0; k < 4; ++k) n->Pw[k] = T[i][j][k];
        }
    const double t = 0.3;
    nk_spline* c = nk_srf_power_iso_v(t, s, nullptr);
    ASSERT_NE(c, nullptr);
    // At t = 0.3 the weight is 1.3 whatever s is, so it divides out and the curve needs no
    // weights.
    EXPECT_EQ(c->rat, 0);
    EXPECT_EQ(c->ctype, NK_SRF_POWER01);
    for (double x : {0.0, 0.25, 1.0}) {
        double p[3];
        nk_snode out{nullptr, nullptr, p, nullptr};
        ASSERT_EQ(nk_spline_eval_power(x, 0, c, &out), 0);
        EXPECT_NEAR(p[0], x / (1 + t), 1e-15);
        EXPECT_NEAR(p[1], x * t / (1 + t), 1e-15);
        EXPECT_NEAR(p[2], t / (1 + t), 1e-15);
    }
    nk_spline_release(&c);
    nk_srf_free(&s);
    nk_pools_empty();
}

}  // namespace
}  // namespace surface_iso_test
