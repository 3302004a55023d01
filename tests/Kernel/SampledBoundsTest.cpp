/*
 * Checks three numeric searches that work on curves: roots of a scalar function, a bounding box
 * found by sampling, and the parameters where a curve is perpendicular to the line from a given
 * point. Callbacks count or record their calls through the user or data pointer, so the tests pin
 * down the sampling schedule as well as the result. A closed figure supplied by a custom evaluator
 * serves both the box and the foot tests. Random power-form spans are compared with a slow but
 * simple search written out here.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_sample.h"
#include "Kernel/nk_spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace sampled_bounds_test {
namespace {

// Frees the spline at the end of the scope, also when an ASSERT leaves the test early. It must not
// be copied, as both copies would free the same pointer.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// The nk_box refers to the lo and hi arrays of the same object, so results written through box are
// read from b.lo and b.hi. A copy would still refer to the arrays of the original. There is room
// for three coordinates.
struct Box {
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    nk_box box{lo, hi};
};

struct Trace {
    std::vector<double> at;
};

// Logs each parameter it is asked for, so that a test can see where the search sampled. The five
// zeros lie 0.2 apart, one in the middle of each fifth of [0, 1].
double roots_at_fifths(void*, double t, void* data) {
    static_cast<Trace*>(data)->at.push_back(t);
    return std::cos(5.0 * M_PI * t);  // zeros at 0.1, 0.3, 0.5, 0.7, 0.9
}

// Reaches zero at 0.37 without going negative, so there is no sign change to find.
double touching(void*, double t, void*) { return (t - 0.37) * (t - 0.37); }

TEST(ScalarRoots, PartsAndDoubleRoots) {
    Trace trace;
    double roots[10];
    // The limit of 3 is below the five zeros present, so the search has to return the first three
    // in ascending order and then stop.
    int n = nk_scalar_roots(nullptr, roots_at_fifths, &trace, 0.0, 1.0, 3, roots);
    ASSERT_EQ(n, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(roots[i], 0.1 + 0.2 * i, 1e-7);
    // Five parts even though only three roots were asked for.
    EXPECT_NE(std::find(trace.at.begin(), trace.at.end(), 0.2), trace.at.end());
    // std::find compares exactly: the boundary between two parts has to come out as the same
    // double as the literal, not just close to it.
    EXPECT_NE(std::find(trace.at.begin(), trace.at.end(), 0.4), trace.at.end());

    // A root that merely touches zero is not reported, and the result is a count of 0 rather than
    // an error.
    EXPECT_EQ(nk_scalar_roots(nullptr, touching, nullptr, 0.0, 1.0, 5, roots), 0);

    // Without a callback: the first coordinate of a one-dimensional spline.
    Owned line(kt::make_spline(1, 1, {0, 1}, {{-1}, {3}}));
    // The line runs from -1 to 3, so -1 + 4t = 0 gives t = 0.25.
    ASSERT_EQ(nk_scalar_roots(line.spline, nullptr, nullptr, 0.0, 1.0, 5, roots), 1);
    EXPECT_NEAR(roots[0], 0.25, 1e-8);
}

// Both coordinates are linear in t, so the two end samples already span the whole box, x in [1, 3]
// and y in [-1, 0], and further samples cannot enlarge it.
int segment(void* user, double t, void*, double* out) {
    ++*static_cast<int*>(user);
    out[0] = 1 + 2 * t;
    out[1] = -t;
    return 0;
}

// sin(40 t) goes through more than six periods on [0, 1], so coarse samples keep finding new
// extremes and the box does not settle.
int wave(void* user, double t, void*, double* out) {
    ++*static_cast<int*>(user);
    out[0] = std::sin(40 * t);
    out[1] = t;
    return 0;
}

TEST(SampleBox, ConvergesOrPads) {
    int calls = 0;
    Box b;
    const double tol = 1e-3;
    EXPECT_EQ(nk_sample_box(&calls, 0, 1, 2, segment, nullptr, tol, &b.box, 0, nullptr), 0);
    EXPECT_EQ(calls, 9) << "ends, then 1 + 2 + 4 new points";
    // A converged box is widened by a tenth of the tolerance on each side: 1e-3 / 10 = 1e-4, so x
    // runs from 0.9999 to 3.0001.
    EXPECT_DOUBLE_EQ(b.lo[0], 1 - tol / 10);
    EXPECT_DOUBLE_EQ(b.hi[0], 3 + tol / 10);
    EXPECT_DOUBLE_EQ(b.lo[1], -1 - tol / 10);
    EXPECT_DOUBLE_EQ(b.hi[1], tol / 10);

    calls = 0;
    EXPECT_EQ(nk_sample_box(&calls, 0, 1, 2, wave, nullptr, tol, &b.box, 0, nullptr), 0);
    // The passes take 2, 1, 2, 4 and 8 new points, 17 together. The segment above stopped one pass
    // earlier, at 9.
    EXPECT_EQ(calls, 17) << "no convergence: all five passes";
    // No sample of a sine lies below -1, so a bound strictly beyond it can come from padding
    // alone.
    EXPECT_LT(b.lo[0], -1.0);
    EXPECT_GT(b.hi[0], 1.0);

    // An upper limit on x stops at the first sample above it.
    int upper_flags[2] = {1, 0};
    // The flag for y is 0, so the 0.0 stored for it is not a limit. The end samples come first: x
    // = 1 passes, x = 3 exceeds 2, and the search returns 1 after two calls.
    double upper[2] = {2.0, 0.0};
    nk_sample_limits limits{nullptr, upper_flags, nullptr, upper};
    calls = 0;
    EXPECT_EQ(nk_sample_box(&calls, 0, 1, 2, segment, nullptr, tol, &b.box, 1, &limits), 1);
    EXPECT_EQ(calls, 2);
}

// A custom evaluator tracing a closed Lissajous figure over [0, 1].
int lissajous(double t, int order, nk_spline* s, double** out) {
    double w = 2 * M_PI;
    for (int k = 0; k <= order; ++k) {
        // A null entry means that this derivative is not wanted.
        if (!out[k]) continue;
        // The k-th derivative of cos(a t) is a^k cos(a t + k pi / 2). Here a = 3w for x and 5w for
        // y, and a^k is split into w^k and 3^k or 5^k. For k = 1, x' = 6 pi cos(6 pi t + pi / 2) =
        // -6 pi sin(6 pi t).
        double f = std::pow(w, k);
        out[k][0] = f * std::cos(3 * w * t + k * M_PI / 2) * std::pow(3.0, k);
        out[k][1] = f * std::sin(5 * w * t + k * M_PI / 2) * std::pow(5.0, k);
        for (int i = 2; i < s->dim; ++i) out[k][i] = 0;
    }
    return 0;
}

// The control points are all zero, so a nonzero coordinate has to come from the evaluator. The
// double knot at 0.3 creates an empty span between [0, 0.3] and [0.3, 1], which the box test
// needs.
nk_spline* evaluator_spline() {
    nk_spline* s = kt::make_spline(2, 1, {0, 0.3, 0.3, 1}, {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    nk_evaluator* record =
        nk_evaluator_new(s, 0, 0, 0, nullptr, nullptr, reinterpret_cast<nk_evaluator_fn>(lissajous), nullptr);
    EXPECT_EQ(nk_attr_add(&s->attrs, record, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 0), 1);
    return s;
}

TEST(SampleBox, EvaluatorSplineHoldsDenseSamples) {
    Owned s(evaluator_spline());
    Box b;
    ASSERT_EQ(nk_spline_evaluator_box(s.spline, 0, &b.box), 0);
    for (int i = 0; i <= 10000; ++i) {
        double p[2];
        ASSERT_GE(nk_eval_point(i / 10000.0, s.spline, p), 0);
        for (int c = 0; c < 2; ++c) {
            // There is no tolerance here: the box has to contain the samples outright, including
            // those that fall between its own.
            EXPECT_GE(p[c], b.lo[c]) << i;
            EXPECT_LE(p[c], b.hi[c]) << i;
        }
    }
    // Only the current span; an empty one has no box.
    s.spline->node = s.spline->node0;
    ASSERT_EQ(nk_spline_evaluator_box(s.spline, 1, &b.box), 0);
    for (int i = 0; i <= 1000; ++i) {
        double p[2];
        nk_eval_point(0.3 * i / 1000.0, s.spline, p);
        EXPECT_TRUE(p[0] >= b.lo[0] && p[0] <= b.hi[0] && p[1] >= b.lo[1] && p[1] <= b.hi[1]) << i;
    }
    // This is the first of the two nodes at 0.3, so its span has no length and the result is 1. A
    // spline without an evaluator gives the same result below.
    s.spline->node = s.spline->node0->next;
    EXPECT_EQ(nk_spline_evaluator_box(s.spline, 1, &b.box), 1);
    Owned plain(kt::make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    EXPECT_EQ(nk_spline_evaluator_box(plain.spline, 0, &b.box), 1);
}

// Power-form span of the given rows (dim + weight columns).
nk_spline* power_span(const std::vector<std::vector<double>>& rows, int rat, int dim, int ctype) {
    // The degree is one less than the number of rows, and row j goes to the j-th node as the
    // coefficient of the j-th power.
    nk_spline* s = nk_spline_obtain(static_cast<int>(rows.size()) - 1, rat, ctype, dim);
    nk_snode* node = s->node0;
    for (const auto& row : rows) {
        std::copy(row.begin(), row.end(), node->Pw);
        node = node->next;
    }
    return s;
}

// Sign changes of (C - P) . C' over a dense sampling, refined by bisection.
std::vector<double> sampled_feet(nk_spline* s, const double* p) {
    // g is half the derivative of the squared distance to p, so its zeros are the feet. The two
    // stack nodes are linked to c and d, which receive the point and the first derivative.
    auto g = [&](double t) {
        double c[3], d[3];
        nk_snode n0{}, n1{};
        nk_deriv_list2(&n0, &n1, c, d);
        nk_spline_eval_power(t, 1, s, &n0);
        double v = 0;
        for (int i = 0; i < s->dim; ++i) v += (c[i] - p[i]) * d[i];
        return v;
    };
    std::vector<double> out;
    const int n = 4000;
    double prev = g(0);
    for (int i = 1; i <= n; ++i) {
        double a = (i - 1.0) / n, b = static_cast<double>(i) / n, v = g(b);
        // Zero counts as positive, so a sample that hits a root exactly is not counted twice. Two
        // roots inside one step of 1/4000 would cancel and be missed.
        if ((prev < 0) != (v < 0)) {
            double ga = prev;
            // g(a) keeps the sign of ga throughout, so the root stays between a and b. Sixty
            // halvings of a step of 1/4000 go down to the resolution of a double.
            for (int k = 0; k < 60; ++k) {
                double m = 0.5 * (a + b), gm = g(m);
                if ((gm < 0) == (ga < 0))
                    a = m, ga = gm;
                else
                    b = m;
            }
            out.push_back(0.5 * (a + b));
        }
        prev = v;
    }
    return out;
}

TEST(FootParams, SeededPowerSpansAgainstDenseSampling) {
    std::mt19937 rng(8101);
    std::uniform_real_distribution<double> coef(-2.0, 2.0), weight(0.3, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        // The parity of trial drives both values: degrees 1 and 3 run as polynomials, degrees 2
        // and 4 as rationals.
        int degree = 1 + trial % 4;
        int rat = trial % 2 == 0 ? 0 : -1;
        std::vector<std::vector<double>> rows(degree + 1);
        for (int j = 0; j <= degree; ++j) {
            // The drawn weight is within 0.35 of 0.65, so the higher terms add up to at most 0.3 *
            // 0.35 = 0.105 in size and the denominator stays above 0.89.
            rows[j] = {coef(rng), coef(rng)};
            // A weight that stays positive on [0, 1]: 1 + small terms.
            if (rat) rows[j].push_back(j == 0 ? 1.0 : 0.3 * (weight(rng) - 0.65) / degree);
        }
        nk_spline* s = power_span(rows, rat, 2, NK_POWER01);
        double p[2] = {coef(rng), coef(rng)};
        // For degree p the foot condition has degree at most 2p - 1, or 3p - 2 for a rational
        // curve. Degree 4 gives at most 10 feet, so 12 places are enough.
        double range[2] = {0, 1}, out[12];
        int n = nk_spline_foot_params(p, s, range, out);
        std::vector<double> expected = sampled_feet(s, p);
        // The reference finds sign changes alone, so an end of the range that is merely the
        // nearest point must not be returned. The comparison by index also requires ascending
        // order.
        ASSERT_EQ(n, static_cast<int>(expected.size())) << "trial " << trial;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], expected[i], 1e-10) << "trial " << trial;
        nk_spline_release(&s);
    }
}

TEST(FootParams, ConstantDistanceKnotsAndEvaluators) {
    // The unit circle ((1 - s^2), 2s) / (1 + s^2) seen from its centre.
    nk_spline* circle = power_span({{1, 0, 1}, {0, 2, 0}, {-1, 0, 1}}, -1, 2, NK_POWER01);
    double centre[2] = {0, 0}, range[2] = {0, 1}, out[12];
    // The distance is the same everywhere, so each parameter would be a foot; -1 reports this
    // instead of a count.
    EXPECT_EQ(nk_spline_foot_params(centre, circle, range, out), -1);
    nk_spline_release(&circle);

    // A line on the knots [2, 4]: the answer is in knot parameters.
    nk_spline* line = power_span({{0, 0}, {1, 0}}, 0, 2, NK_POWER);
    *line->node0->t = 2.0;
    *line->noden->t = 4.0;
    // The foot of (0.25, 1) on the x axis is at the local parameter 0.25, which is 2 + 0.25 * (4 -
    // 2) = 2.5 in knot parameters. The range [3, 4] below excludes it, so the count becomes 0.
    double p[2] = {0.25, 1.0}, knots[2] = {2.0, 4.0};
    ASSERT_EQ(nk_spline_foot_params(p, line, knots, out), 1);
    EXPECT_NEAR(out[0], 2.5, 1e-14);
    double tail[2] = {3.0, 4.0};
    EXPECT_EQ(nk_spline_foot_params(p, line, tail, out), 0);
    nk_spline_release(&line);

    // An evaluator spline is searched by sampling and answers in [0, 1].
    Owned s(evaluator_spline());
    double origin[2] = {0, 0}, unit[2] = {0, 1};
    int n = nk_spline_foot_params(origin, s.spline, unit, out);
    EXPECT_GT(n, 0);
    for (int i = 0; i < n; ++i) {
        double c[2], d[2];
        nk_eval_point_d1(out[i], s.spline, c, d);
        // At a foot the vector from the origin is perpendicular to the tangent. The bound is loose
        // because the derivative is large, up to 10 pi in y, and magnifies a small error in the
        // parameter.
        EXPECT_NEAR(c[0] * d[0] + c[1] * d[1], 0.0, 1e-4) << out[i];
    }
}

}  // namespace
}  // namespace sampled_bounds_test
