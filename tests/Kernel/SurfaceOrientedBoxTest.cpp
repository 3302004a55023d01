/*
 * Checks oriented boxes, pole sides and the part an attached evaluator plays in both. Control-net
 * surfaces are boxed from their points; surfaces with an evaluator attribute are sampled through
 * ops[1], unless ops[4] or ops[5] supplies the box. The test evaluators take their shape from
 * file-level variables, which must be set before a surface is evaluated. Their control nets differ
 * from the evaluated shape on purpose, so a result read from the control points fails the
 * comparison.
 */
#include "SurfaceSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_srf_sample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Vec = std::vector<double>;
using Net = std::vector<std::vector<Vec>>;

const Vec kLinear{0, 1}, kQuad{0, 0, 1, 1};

TEST(SurfaceOrientedBox, FlatRectangle) {
    // A rectangle in the plane z = 2 with x from 1 to 4 and y from 1 to 3: extents 3 and 2, no
    // thickness, and a flatness measure of 0.
    const Net P{{{1, 1, 2}, {4, 1, 2}}, {{1, 3, 2}, {4, 3, 2}}};
    nk_surface* s = kt::make_surface(3, 1, 1, kLinear, kLinear, P);
    ASSERT_NE(s, nullptr);
    nk_obox* box = nk_srf_obox_new();
    ASSERT_EQ(nk_srf_obox(s, box), 0);
    EXPECT_NEAR(box->extent1, 3, 1e-12);
    EXPECT_NEAR(box->extent2, 2, 1e-12);
    EXPECT_NEAR(box->half_thickness, 0, 1e-12);
    EXPECT_NEAR(box->measure, 0, 1e-12);
    EXPECT_NEAR(box->origin[0], 1, 1e-12);
    EXPECT_NEAR(box->origin[1], 1, 1e-12);
    EXPECT_NEAR(box->origin[2], 2, 1e-12);
    nk_srf_obox_free(&box);
    EXPECT_EQ(box, nullptr);
    nk_srf_free(&s);
}

TEST(SurfaceOrientedBox, VanishingDerivativesGiveTheIdentityFrame) {
    // Each row and column starts and ends at the same point: Su = Sv = 0 at
    // the centre.
    const double a[3] = {0, 1, 0}, b[3] = {0, 2, 0};
    // At mid-span the derivative of a one-span quadratic is its last control point minus its
    // first. Here both are equal in each row and column, so neither tangent can supply an axis.
    Net P(3, std::vector<Vec>(3));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) P[j][i] = {a[i], b[j], a[i] * b[j] - 1};
    nk_surface* s = kt::make_surface(3, 2, 2, kQuad, kQuad, P);
    ASSERT_NE(s, nullptr);
    nk_obox box;
    ASSERT_EQ(nk_srf_obox(s, &box), 0);
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(box.a1[k], I[0][k]);
        EXPECT_EQ(box.a2[k], I[1][k]);
        EXPECT_EQ(box.a3[k], I[2][k]);
    }
    // The control points' bounds, with the centre (0.25, 0.5, -0.75).
    EXPECT_NEAR(box.origin[0], 0, 1e-12);
    EXPECT_NEAR(box.origin[1], 0, 1e-12);
    EXPECT_NEAR(box.extent1, 1, 1e-12);
    EXPECT_NEAR(box.extent2, 2, 1e-12);
    EXPECT_NEAR(box.origin[2], 0, 1e-12);  // z from -1 to 1
    EXPECT_NEAR(box.half_thickness, 1, 1e-12);
    nk_srf_free(&s);
}

TEST(SurfaceOrientedBox, FoldedNetIsNotFlatButBounded) {
    Net P(3, std::vector<Vec>(3));
    // The points go out to 3 and return to 1, so the net's u direction reverses between the first
    // and second leg.
    const double x[3] = {0, 3, 1};  // back in u
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) P[j][i] = {x[i], double(j), 0.1 * i * j};
    for (int rat : {0, -1}) {
        Net Q = P;
        if (rat)
            for (auto& row : Q)
                for (auto& p : row) {
                    // Homogeneous form: coordinates scaled by the weight 2, then the weight
                    // itself. The Cartesian shape is unchanged, so both passes are checked against
                    // the unscaled P.
                    for (double& c : p) c *= 2;
                    p.push_back(2);
                }
        nk_surface* s = kt::make_surface(3, 2, 2, kQuad, kQuad, Q, rat);
        ASSERT_NE(s, nullptr);
        nk_obox box;
        ASSERT_EQ(nk_srf_obox(s, &box), 0);
        // A folded net gets the full measure of 1, which keeps it from passing as flat even where
        // it is thin.
        EXPECT_EQ(box.measure, 1.0);
        double ab[2];
        for (auto& row : P)
            for (auto& p : row) EXPECT_TRUE(nk_obox_near(&box, p.data(), 1e-9, ab)) << p[0] << " " << p[1];
        nk_srf_free(&s);
    }
}

TEST(SurfaceOrientedBox, NearAtHalfThickness) {
    // In order: origin, the axes a1, a2, a3, extents 2 and 1, half thickness 0.5 and measure 0.
    nk_obox box{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 1, 0.5, 0};
    double ab[2];
    const double on[3] = {1.5, 0.5, 0.5}, above[3] = {1.5, 0.5, 0.5 + 1e-9}, side[3] = {3, 0.25, 0};
    EXPECT_TRUE(nk_obox_near(&box, on, 0, ab));
    EXPECT_DOUBLE_EQ(ab[0], 1.5);
    EXPECT_DOUBLE_EQ(ab[1], 0.5);
    EXPECT_FALSE(nk_obox_near(&box, above, 0, ab));
    // The point is 1e-9 beyond the half thickness, so a tolerance of 0 refuses it and 1e-6 takes
    // it in.
    EXPECT_TRUE(nk_obox_near(&box, above, 1e-6, ab));
    // The distance to the rectangle is 3 - 2 = 1. The limit is half thickness plus tolerance: 0.5
    // + 0.4 = 0.9 refuses, and 0.5 + 0.5 = 1 below accepts, so the limit itself counts as near.
    EXPECT_FALSE(nk_obox_near(&box, side, 0.4, ab));  // 1 from the far side
    // The nearest coordinates are written even when the answer is false, with a held to the extent
    // 2.
    EXPECT_DOUBLE_EQ(ab[0], 2);
    EXPECT_DOUBLE_EQ(ab[1], 0.25);
    EXPECT_TRUE(nk_obox_near(&box, side, 0.5, ab));
}

TEST(SurfaceOrientedBox, ParallelogramDistanceAgainstSampling) {
    std::mt19937 rng(1386);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    const double O[3] = {0.5, -0.2, 0.1};
    // a1 and a2 are not at right angles, so clamping each coordinate on its own need not give the
    // nearest point. This is the case the sampling is meant to catch.
    double a1[3] = {1, 0.2, 0}, a2[3] = {0.6, 1, 0.3}, a3[3] = {0, 0, 1};
    // With unit axes, e1 and e2 are true side lengths and ab is measured in the same units.
    for (double* a : {a1, a2}) {
        const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int k = 0; k < 3; ++k) a[k] /= l;
    }
    const double e1 = 1.5, e2 = 0.8;
    const int n = 60;
    for (int trial = 0; trial < 2000; ++trial) {
        const double P[3] = {d(rng), d(rng), d(rng)};
        double ab[2];
        const double got = nk_parallelogram_dist2(O, a1, a2, a3, e1, e2, P, ab);
        ASSERT_GE(ab[0], 0.0);
        ASSERT_LE(ab[0], e1);
        ASSERT_GE(ab[1], 0.0);
        ASSERT_LE(ab[1], e2);
        // Squared distance from P to O + a a1 + b a2, worked out independently of the function
        // under test.
        auto dist2 = [&](double a, double b) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double r = P[k] - O[k] - a * a1[k] - b * a2[k];
                s += r * r;
            }
            return s;
        };
        // The coordinates name the point the distance was measured to.
        ASSERT_NEAR(dist2(ab[0], ab[1]), got, 1e-12);
        // No sample of the parallelogram is nearer.
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) ASSERT_GE(dist2(e1 * i / n, e2 * j / n), got - 1e-12) << trial;
    }
}

TEST(SurfacePoleSides, Table) {
    struct Case {
        int poleu, polev, formu, formv;
        double u, v;
        // Expected flags in side order: v start, u end, v end, u start.
        int want[4];
    };
    // A side is flagged when the parameter lies on it and it is a pole. In a closed direction the
    // flag is carried to the opposite side too: in the last row poleu = 2 marks the u end, u = 1
    // lies on it, and formu = 2 adds the u start. In the second row u = 0 adds nothing, as only
    // the v ends are poles.
    const Case cases[] = {
        // Poles at both v ends, closed in u: on v start only flag 0.
        {0, 3, 1, 0, 0.3, 0.0, {1, 0, 0, 0}},
        {0, 3, 1, 0, 0.0, 1.0, {0, 0, 1, 0}},
        // Closed in v with a pole at v start: carried to v end.
        {0, 1, 0, 1, 0.3, 0.0, {1, 0, 1, 0}},
        // A pole at u start, open: off the side nothing.
        {1, 0, 0, 0, 0.5, 0.5, {0, 0, 0, 0}},
        {1, 0, 0, 0, 1e-11, 0.5, {0, 0, 0, 1}},
        {2, 0, 2, 0, 1.0, 0.5, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        nk_surface* s = kt::make_surface(3, 1, 1, kLinear, kLinear, kt::grid_points(2, 2, 3));
        ASSERT_NE(s, nullptr);
        s->poleu = c.poleu;
        s->polev = c.polev;
        s->formu = c.formu;
        s->formv = c.formv;
        // The nines show that all four flags are written whenever the surface has a pole, even
        // when the point is on none.
        int flags[4] = {9, 9, 9, 9};
        const bool any = nk_srf_pole_sides(s, c.u, c.v, flags);
        EXPECT_EQ(any, c.want[0] || c.want[1] || c.want[2] || c.want[3]);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(flags[k], c.want[k]) << k << " case " << c.poleu << c.polev;
        // The object-level query answers the same for a surface.
        int object_flags[4] = {0, 0, 0, 0};
        EXPECT_EQ(nk_ob_pole_sides(s, c.u, c.v, object_flags), any ? 1 : 0);
        nk_srf_free(&s);
    }
    // No poles: nothing written.
    nk_surface* s = kt::make_surface(3, 1, 1, kLinear, kLinear, kt::grid_points(2, 2, 3));
    int flags[4] = {9, 9, 9, 9};
    EXPECT_FALSE(nk_srf_pole_sides(s, 0, 0, flags));
    EXPECT_EQ(flags[0], 9);
    nk_srf_free(&s);
}

}  // namespace

namespace {

// x = X(u), y = Y(v), z = Z(u), each a quadratic c0 + c1 t + c2 t^2.
struct Quadratics {
    double X[3], Y[3], Z[3];
};
// The evaluator reads the shape from here, not from the surface it is given, so only the most
// recently built evaluator surface has its own shape. Tests free one before making the next.
Quadratics g_shape;

// Derivative of the given order of c0 + c1 t + c2 t^2; from the third order on it is zero.
double quad_d(const double* c, double t, int order) {
    switch (order) {
        case 0:
            return c[0] + c[1] * t + c[2] * t * t;
        case 1:
            return c[1] + 2 * c[2] * t;
        case 2:
            return 2 * c[2];
        default:
            return 0.0;
    }
}

int shape_evaluator(double u, double v, int du, int dv, nk_surface*, double** out) {
    // Caps i + j at the larger order, which fixes the slot numbering the caller expects: v order
    // outermost, u order within it.
    const int m = std::max(du, dv);
    int slot = 0;
    for (int j = 0; j <= dv; ++j)
        for (int i = 0; i <= std::min(du, m - j); ++i, ++slot) {
            // The slot number still advances past an entry the caller did not ask for.
            if (!out[slot]) continue;
            const bool mixed = i > 0 && j > 0;
            // x and z depend on u alone and y on v alone, so a v derivative clears x and z, a u
            // derivative clears y, and mixed ones are zero throughout.
            out[slot][0] = mixed || j > 0 ? 0.0 : quad_d(g_shape.X, u, i);
            out[slot][1] = mixed || i > 0 ? 0.0 : quad_d(g_shape.Y, v, j);
            out[slot][2] = mixed || j > 0 ? 0.0 : quad_d(g_shape.Z, u, i);
        }
    return 0;
}

int box_calls = 0;
// Returns a fixed box from -1 to 1, which no shape here produces, so its use can be told from
// sampling.
int counting_box(nk_surface*, int, nk_box* box) {
    ++box_calls;
    for (int k = 0; k < 3; ++k) box->min[k] = -1, box->max[k] = 1;
    return 0;
}
// The status 7 is there to be recognised when it comes back through nk_srf_obox.
int failing_obox(nk_surface*, nk_obox*) { return 7; }

nk_surface* evaluator_surface(const Quadratics& q) {
    g_shape = q;
    nk_surface* s = kt::make_surface(3, 1, 1, kLinear, kLinear, kt::grid_points(2, 2, 3));
    if (!s) return nullptr;
    nk_evaluator* e = nk_evaluator_new(s, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // ops[1] is the derivative evaluator. The function goes through the generic pointer type and
    // must have the signature the kernel casts it back to.
    e->ops[1] = reinterpret_cast<nk_evaluator_fn>(shape_evaluator);
    nk_attr_add(&s->attrs, e, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 0);
    return s;
}

TEST(SurfaceEvaluatorBox, SampledFrameBox) {
    struct Case {
        Quadratics q;
        int result;
        double extent1, extent2, measure;
    };
    // Second row: X'(0.5) = -1 + 2 * 0.5 = 0, so Su is zero and the status is 2, not the identity
    // frame a control net gets. Third row: the slope 4u is 0 at the start and 2 at the centre, a
    // turn of about 63 degrees. Its extent1 of -1 only skips the extent checks.
    const Case cases[] = {
        // A plane: the box is the rectangle (padded by a tenth of the
        // sampling tolerance), measure 0.
        {{{0, 2, 0}, {1, 3, 0}, {0, 0, 0}}, 0, 2, 3, 0},
        // Derivatives vanish at the centre.
        {{{0.25, -1, 1}, {0, 0, 1}, {0, 0, 0}}, 2, 0, 0, 0},
        // z = 2 u^2: the normal turns by more than 30 degrees.
        {{{0, 1, 0}, {0, 1, 0}, {0, 0, 2}}, 0, -1, 1, 1},
    };
    for (const Case& c : cases) {
        nk_surface* s = evaluator_surface(c.q);
        ASSERT_NE(s, nullptr);
        nk_obox box;
        EXPECT_EQ(nk_srf_obox(s, &box), c.result);
        if (c.result == 0) {
            if (c.extent1 > 0) {
                EXPECT_NEAR(box.extent1, c.extent1, 0.1 * c.extent2);
                // Padding may only enlarge the box, so the exact extent is a lower bound while the
                // check above limits the excess.
                EXPECT_GE(box.extent1, c.extent1);
                EXPECT_NEAR(box.extent2, c.extent2, 0.1 * c.extent2);
                EXPECT_GE(box.extent2, c.extent2);
                EXPECT_NEAR(box.half_thickness, 0.0, 0.1);
            }
            // The sampled maximum carries the sampling's padding.
            EXPECT_NEAR(box.measure, c.measure, 1e-3);
            // Every surface point within the box.
            for (int i = 0; i <= 10; ++i)
                for (int j = 0; j <= 10; ++j) {
                    double p[3], ab[2];
                    nk_srf_eval_point(i / 10.0, j / 10.0, s, p);
                    EXPECT_TRUE(nk_obox_near(&box, p, 1e-9, ab));
                }
        }
        nk_srf_free(&s);
    }
}

TEST(SurfaceEvaluatorBox, OperationsWhenSet) {
    nk_surface* s = evaluator_surface({{0, 2, 0}, {1, 3, 0}, {0, 0, 0}});
    ASSERT_NE(s, nullptr);
    double lo[3], hi[3];
    // The box only points at lo and hi, so results can be read straight from the arrays.
    nk_box box{lo, hi};
    // Without a box operation: the sampled box, not the control points.
    EXPECT_EQ(nk_srf_evaluator_box(s, 0, &box), 0);
    // x = 2u starts at 0 and y = 1 + 3v ends at 4.
    EXPECT_NEAR(lo[0], 0, 1e-6);
    EXPECT_NEAR(hi[1], 4, 1e-6);
    nk_evaluator* e = static_cast<nk_evaluator*>(nk_attr_find(&s->attrs, NK_ATTR_SRF_EVALUATOR));
    // ops[4] answers for the axis-aligned box and ops[5] for the oriented one; once set, each
    // replaces the sampling.
    e->ops[4] = reinterpret_cast<nk_evaluator_fn>(counting_box);
    e->ops[5] = reinterpret_cast<nk_evaluator_fn>(failing_obox);
    box_calls = 0;
    EXPECT_EQ(nk_srf_evaluator_box(s, 1, &box), 0);
    EXPECT_EQ(box_calls, 1);
    EXPECT_EQ(hi[2], 1);
    nk_obox ob;
    // The operation's own status is passed on unchanged.
    EXPECT_EQ(nk_srf_obox(s, &ob), 7);
    nk_srf_free(&s);
}

}  // namespace

namespace {

// Whole-surface and patch boxes follow the evaluator, never the control
// points (grid_points spans 0 .. 1 in x, the evaluator 0 .. 2).
TEST(SurfaceEvaluatorBox, SurfaceAndPatchBoxes) {
    nk_surface* s = evaluator_surface({{0, 2, 0}, {1, 3, 0}, {0, 0, 0}});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(nk_srf_box_compute(s), 0);
    EXPECT_NEAR(s->box->max[0], 2, 1e-6);
    EXPECT_NEAR(s->box->max[1], 4, 1e-6);
    // Given no box, the call allocates one, which the caller must free with the same dimension.
    nk_box* patch = nk_srf_patch_box(s, nullptr);
    ASSERT_NE(patch, nullptr);
    EXPECT_NEAR(patch->max[0], 2, 1e-6);
    nk_box_free(&patch, 3);
    nk_evaluator* e = static_cast<nk_evaluator*>(nk_attr_find(&s->attrs, NK_ATTR_SRF_EVALUATOR));
    e->ops[4] = reinterpret_cast<nk_evaluator_fn>(counting_box);
    box_calls = 0;
    ASSERT_EQ(nk_srf_box_compute(s), 0);
    EXPECT_EQ(s->box->max[2], 1);
    double lo[3], hi[3];
    nk_box mine{lo, hi};
    EXPECT_EQ(nk_srf_patch_box(s, &mine), &mine);
    // One call came from the whole-surface box and one from the patch box, so both go through the
    // operation.
    EXPECT_EQ(box_calls, 2);
    nk_srf_free(&s);

    // Without an evaluator the patch box is its control points'.
    const Vec k{0, 0, 0.5, 1, 1};
    nk_surface* q = kt::make_surface(3, 2, 2, k, k, kt::grid_points(4, 4, 3));
    ASSERT_NE(q, nullptr);
    // Locating first chooses the patch. u = 0.75 is in the second span of a quadratic, which uses
    // columns 1 to 3, hence the x bounds 1 and 3.
    nk_srf_locate(0.75, 0.25, q);
    EXPECT_EQ(nk_srf_patch_box(q, &mine), &mine);
    EXPECT_EQ(lo[0], 1);
    EXPECT_EQ(hi[0], 3);
    nk_srf_free(&q);
}

}  // namespace

namespace {

TEST(SurfaceEvaluatorPoles, CollapsedSides) {
    struct Case {
        Quadratics q;
        int poleu, polev;
    };
    // x and z follow u, y follows v: a side collapses only where what runs
    // along it is constant.
    const Case cases[] = {
        {{{0, 2, 0}, {1, 3, 0}, {0, 0, 0}}, 0, 0},
        // x, z constant: every side along u (v start and v end) is a point.
        {{{1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, 0, 3},
        // y constant: the u sides collapse.
        {{{0, 1, 0}, {5, 0, 0}, {0, 0, 0}}, 3, 0},
    };
    for (const Case& c : cases) {
        nk_surface* s = evaluator_surface(c.q);
        ASSERT_NE(s, nullptr);
        // Nines are no valid flags, so a side that does not collapse must be reset to 0, not left
        // alone.
        s->poleu = s->polev = 9;
        nk_srf_evaluator_poles(s);
        EXPECT_EQ(s->poleu, c.poleu);
        EXPECT_EQ(s->polev, c.polev);
        nk_srf_free(&s);
    }
}

}  // namespace

namespace {

int g_pinch_both = 0;

// (u (1 - v), v, 0), also pinched at v = 0 when g_pinch_both: positions only.
int pinch_evaluator(double u, double v, int du, int dv, nk_surface*, double** out) {
    const int m = std::max(du, dv);
    int slot = 0;
    for (int j = 0; j <= dv; ++j)
        for (int i = 0; i <= std::min(du, m - j); ++i, ++slot)
            if (out[slot]) out[slot][0] = out[slot][1] = out[slot][2] = 0.0;
    // At v = 1 the factor 1 - v makes x zero for every u, so that side is one point and polev is
    // 2. The extra factor v does the same at v = 0, giving 3. The u sides still run along v, so
    // poleu stays 0.
    out[0][0] = u * (1 - v) * (g_pinch_both ? v : 1.0);
    out[0][1] = v;
    return 0;
}

TEST(SurfaceEvaluatorPoles, OneEndCollapses) {
    for (int both : {0, 1}) {
        g_pinch_both = both;
        nk_surface* s = kt::make_surface(3, 1, 1, kLinear, kLinear, kt::grid_points(2, 2, 3));
        ASSERT_NE(s, nullptr);
        nk_evaluator* e = nk_evaluator_new(s, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        e->ops[1] = reinterpret_cast<nk_evaluator_fn>(pinch_evaluator);
        nk_attr_add(&s->attrs, e, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 0);
        nk_srf_evaluator_poles(s);
        EXPECT_EQ(s->polev, both ? 3 : 2);
        EXPECT_EQ(s->poleu, 0);
        nk_srf_free(&s);
    }
}

}  // namespace
