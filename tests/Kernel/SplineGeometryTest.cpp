/*
 * Checks what the nk kernel answers about splines and curves: bounding boxes, nearest points,
 * point-on tests, extraction and splitting, and the spans handed to the display hook. Expected
 * values come from hand-worked control points, or from an independent route such as dense
 * sampling, golden section search or a Bernstein sum. The helpers build fixed or seeded random
 * objects, which each test frees through release. Two pieces of state outlive a single call:
 * nk_rbox_depth, which has to be back at 0 between box computations, and nk_spline_display_hook,
 * which the display test swaps and puts back, collecting the spans in shown.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_sample.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_geom.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace spline_geometry_test {
namespace {

using kt::make_spline;
using Points = std::vector<std::vector<double>>;

// nk_ob_free wants the address of a pointer and gets that of the local parameter. The caller's own
// variable therefore keeps its old value and must not be used afterwards.
void release(void* obj) { nk_ob_free(&obj); }

// Extent of the curve over dense samples of [t0, t1].
struct Extent {
    std::vector<double> lo, hi;
};
Extent sampled_extent(void* obj, int dim, double t0, double t1, int samples) {
    // Starting from an inverted, infinite range lets the first sample set both bounds. The loop
    // takes samples + 1 points, so both ends of the interval are included.
    Extent e{std::vector<double>(dim, INFINITY), std::vector<double>(dim, -INFINITY)};
    std::vector<double> p(dim);
    for (int i = 0; i <= samples; ++i) {
        EXPECT_GE(nk_eval1_0(t0 + (t1 - t0) * i / samples, obj, p.data()), 0);
        for (int k = 0; k < dim; ++k) e.lo[k] = std::min(e.lo[k], p[k]), e.hi[k] = std::max(e.hi[k], p[k]);
    }
    return e;
}

void expect_holds(const nk_box* box, const Extent& e, int dim) {
    // A fatal assertion leaves only this helper, not the test that called it. Tests that go on to
    // read the box assert on it themselves first.
    ASSERT_NE(box, nullptr);
    for (int k = 0; k < dim; ++k) {
        EXPECT_LE(box->min[k], e.lo[k]) << k;
        EXPECT_GE(box->max[k], e.hi[k]) << k;
        // An infinite box would pass both comparisons above, so finiteness is asked for
        // separately.
        EXPECT_TRUE(std::isfinite(box->min[k]) && std::isfinite(box->max[k])) << k;
    }
}

// Homogeneous rational quadratic through (0, 0), (1, 2), (2, 0) with the
// given weights.
nk_spline* signed_quadratic(double w0, double w1, double w2) {
    // The coordinates are stored already multiplied by their weight: (1, 2) with weight -0.5
    // becomes {-0.5, -1, -0.5}.
    return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0, w0}, {w1, 2 * w1, w1}, {2 * w2, 0, w2}}, -1);
}

TEST(SplineBox, SignChangingWeightsAreBoxedBySubdivision) {
    // The weight function is 1 - 3t + 3t^2, which stays positive with its minimum 0.25 at t = 1/2.
    // There y is -0.5 / 0.25 = -2, while the control points' own y values span only 0 to 2.
    nk_spline* s = signed_quadratic(1, -0.5, 1);
    nk_box* box = nk_ob_box(s);
    ASSERT_NE(box, nullptr);
    expect_holds(box, sampled_extent(s, 2, 0, 1, 10000), 2);
    // The curve runs through infinity nowhere, yet well outside the control
    // points' Cartesian hull in y.
    EXPECT_LT(box->min[1], -1.0);
    // The depth counter is global, so a box computation has to leave it as it found it; a leftover
    // would use up part of the limit for later calls.
    EXPECT_EQ(nk_rbox_depth, 0);
    release(s);

    // Here the weight runs from 1 to -1, as 1 - t - t^2, and vanishes near t = 0.618. No finite
    // box exists, so the call returns null while the spline keeps a box object that is marked as
    // not set.
    nk_spline* through_infinity = signed_quadratic(1, 0.5, -1);
    EXPECT_EQ(nk_ob_box(through_infinity), nullptr);
    ASSERT_NE(through_infinity->box, nullptr);
    EXPECT_FALSE(nk_box_is_set(through_infinity->box));
    release(through_infinity);
}

TEST(SplineBox, RationalSpanBoxCodes) {
    // Zero middle weight: one subdivision leaves two halves with positive
    // weights, and the box is the union of their Cartesian points.
    const double pts[] = {0, 0, 1, 1, 4, 0, 2, 0, 1};
    // The bounds start inverted and away from the expected values, so a call that left them
    // untouched could not pass.
    double lo[2] = {7, 7}, hi[2] = {-7, -7};
    // Subdividing gives the homogeneous points (0, 0, 1), (0.5, 2, 0.5), (1, 2, 0.5), (1.5, 2,
    // 0.5) and (2, 0, 1). Divided by their weights they are (0, 0), (1, 4), (2, 4), (3, 4) and (2,
    // 0), hence a box from (0, 0) to (3, 4).
    ASSERT_EQ(nk_spline_box_rational(2, 2, pts, lo, hi), 0);
    // Halves by de Casteljau at 1/2, divided by their weights.
    const double expected_lo[2] = {0, 0}, expected_hi[2] = {3, 4};
    for (int k = 0; k < 2; ++k) {
        EXPECT_DOUBLE_EQ(lo[k], expected_lo[k]);
        EXPECT_DOUBLE_EQ(hi[k], expected_hi[k]);
    }
    // Opposite end weights, or too deep a recursion, leave the box alone.
    const double infinite[] = {0, 0, 1, 1, 1, 1, 2, 0, -1};
    double keep_lo[2] = {5, 5}, keep_hi[2] = {6, 6};
    EXPECT_EQ(nk_spline_box_rational(2, 2, infinite, keep_lo, keep_hi), -1);
    // The same points succeeded above, so only the depth counter can cause the -2. It is set back
    // to 0 before the remaining checks, because later box computations share it.
    nk_rbox_depth = 65;
    EXPECT_EQ(nk_spline_box_rational(2, 2, pts, keep_lo, keep_hi), -2);
    nk_rbox_depth = 0;
    EXPECT_EQ(keep_lo[0], 5);
    EXPECT_EQ(keep_hi[1], 6);
}

TEST(SplineBox, MultiSpanNegativeWeightIsTheUnionOfItsPieces) {
    // Two quadratic spans, the shared middle point with weight -0.25.
    nk_spline* s =
        make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0, 1}, {-0.5, 0.25, -0.25}, {3, 1, 1}, {4, 0, 1}}, -1);
    // The joint at t = 1 is midway between the two inner points and has weight (-0.25 + 1) / 2 =
    // 0.375. The first span thus has weights 1, -0.25, 0.375 and changes sign, while those of the
    // second are all positive.
    nk_box* box = nk_ob_box(s);
    ASSERT_NE(box, nullptr);
    Extent whole = sampled_extent(s, 2, 0, 2, 10000);
    expect_holds(box, whole, 2);
    void* first = nk_ob_extract(s, 0, 1);
    void* second = nk_ob_extract(s, 1, 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both pieces are objects of their own with their own boxes, so they are released separately,
    // after the boxes have been read.
    nk_box* a = nk_ob_box(first);
    nk_box* b = nk_ob_box(second);
    ASSERT_TRUE(a && b);
    for (int k = 0; k < 2; ++k) {
        EXPECT_DOUBLE_EQ(box->min[k], std::min(a->min[k], b->min[k]));
        EXPECT_DOUBLE_EQ(box->max[k], std::max(a->max[k], b->max[k]));
    }
    release(first);
    release(second);
    release(s);
}

int box_of_evaluator(nk_spline* s, int, nk_box* box) {
    // The numbers lie far outside the control points, which stay within 0 to 1, so finding them in
    // the result proves that this callback supplied the box.
    for (int k = 0; k < s->dim; ++k) box->min[k] = -10 - k, box->max[k] = 10 + k;
    return 0;
}

int evaluate_zero(double, int order, nk_spline* s, double** out) {
    // An order of k asks for k + 1 rows, the value and its derivatives; a null row is one the
    // caller does not want.
    for (int k = 0; k <= order; ++k)
        if (out[k])
            for (int i = 0; i < s->dim; ++i) out[k][i] = 0;
    return 0;
}

TEST(SplineBox, CustomEvaluatorGivesItsBox) {
    nk_spline* s = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}});
    nk_evaluator* record = nk_evaluator_new(s, 0, 0, 0, nullptr, nullptr,
                                            reinterpret_cast<nk_evaluator_fn>(evaluate_zero), nullptr);
    // The operation table holds one function pointer type, hence the cast. The box operation is
    // filled in before the record is attached to the spline as an attribute.
    record->ops[NK_EVALUATOR_BOX] = reinterpret_cast<nk_evaluator_fn>(box_of_evaluator);
    ASSERT_EQ(nk_attr_add(&s->attrs, record, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 0), 1);
    nk_box* box = nk_ob_box(s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->min[0], -10);
    EXPECT_EQ(box->max[1], 11);
    release(s);
}

// ---------------------------------------------------------------- project and point-on

double dist_at(void* obj, double t, const double* p, int dim) {
    // The buffer limits this helper to four dimensions.
    double c[4];
    EXPECT_GE(nk_eval1_0(t, obj, c), 0);
    return nk_vec_dist(c, p, dim);
}

// Nearest distance by dense sampling refined by golden section.
double oracle_distance(void* obj, const double* p, int dim) {
    double d[2];
    EXPECT_EQ(nk_domain(obj, d), 0);
    const int samples = 4000;
    int best = 0;
    double best_d = INFINITY;
    for (int i = 0; i <= samples; ++i) {
        double di = dist_at(obj, d[0] + (d[1] - d[0]) * i / samples, p, dim);
        if (di < best_d) best_d = di, best = i;
    }
    // The bracket reaches one sample to either side of the best one, clamped to the domain: with
    // best = 0 it is just the first sampling interval. The search below relies on the distance
    // having a single minimum inside it.
    double a = d[0] + (d[1] - d[0]) * std::max(best - 1, 0) / samples;
    double b = d[0] + (d[1] - d[0]) * std::min(best + 1, samples) / samples;
    const double g = (std::sqrt(5.0) - 1) / 2;
    // Each step keeps about 0.618 of the bracket, so a hundred steps shrink it by a factor near
    // 1e-21, past what a double can resolve.
    for (int it = 0; it < 100; ++it) {
        double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (dist_at(obj, x1, p, dim) < dist_at(obj, x2, p, dim))
            b = x2;
        else
            a = x1;
    }
    // The best sample stays in the running, so the refined answer can never be worse than plain
    // sampling.
    return std::min(best_d, dist_at(obj, 0.5 * (a + b), p, dim));
}

// Random clamped spline over [t0, t0 + n] starting at `start`.
nk_spline* random_spline(std::mt19937_64& rng, int dim, int m, int n, int rat, double t0,
                         const std::vector<double>& start) {
    std::uniform_real_distribution<double> coord(-3, 3), weight(0.5, 2);
    std::vector<double> knots;
    // Together with the loop below, each end knot appears m times. That makes n + 2m - 1 knots for
    // m + n points: with m = 3 and n = 4, nine knots and seven points.
    for (int k = 0; k < m - 1; ++k) knots.push_back(t0);
    for (int k = 0; k <= n; ++k) knots.push_back(t0 + k);
    for (int k = 0; k < m - 1; ++k) knots.push_back(t0 + n);
    Points pts;
    for (int i = 0; i < m + n; ++i) {
        std::vector<double> p(dim);
        for (auto& x : p) x = coord(rng);
        // The coordinates are drawn even for the first point and then replaced, so the number of
        // random values used does not depend on start.
        if (i == 0) p = start;
        // Weights between 0.5 and 2 are all positive, which keeps the curve finite.
        if (rat) p.push_back(weight(rng));
        pts.push_back(p);
    }
    return make_spline(dim, m, knots, pts, rat);
}

std::vector<double> end_point(nk_spline* s) {
    std::vector<double> p(s->dim);
    double d[2];
    nk_domain(s, d);
    // The end of the domain is evaluated from the left, where the last span lies.
    nk_eval1_0_left(d[1], s, p.data());
    return p;
}

nk_curve* random_curve(std::mt19937_64& rng, int dim, int count) {
    nk_curve* c = nk_curve_new(dim);
    std::vector<double> start(dim, 0.5);
    double t0 = 0;
    for (int i = 0; i < count; ++i) {
        // Degrees alternate between 2 and 3, and the cubic pieces are rational. Each piece covers
        // two parameter units and starts where the previous one ended, so three pieces make a
        // continuous curve over [0, 6].
        nk_spline* s = random_spline(rng, dim, 2 + i % 2, 2, i % 2, t0, start);
        if (!c->bs0) {
            c->bs0 = s;
        } else {
            // The pieces form a circular doubly linked list headed by bs0, so the head's prev is
            // the last piece. This needs a newly made spline to be linked to itself, because the
            // second piece reads prev from a head standing alone.
            nk_spline* last = c->bs0->prev;
            s->prev = last, s->next = c->bs0, last->next = s, c->bs0->prev = s;
        }
        start = end_point(s);
        t0 += 2;
    }
    c->nbs = count;
    return c;
}

// A unit vector across the tangent at t.
std::vector<double> across(void* obj, double t, int dim) {
    double p[4], d1[4];
    nk_eval1_1(t, obj, p, d1);
    std::vector<double> n(dim, 0.0);
    if (dim == 2) {
        n = {-d1[1], d1[0]};
    } else {
        // In space, the cross product with a fixed slanted vector gives a normal. It needs a
        // tangent that is neither zero nor parallel to that vector, or the length divided by below
        // would be zero.
        double z[3] = {0.3, -0.7, 0.6}, c[3];
        nk_vec_cross(d1, z, c);
        n.assign(c, c + 3);
    }
    double len = nk_vec_len(n.data(), dim);
    for (auto& x : n) x /= len;
    return n;
}

TEST(SplineProject, SegmentsAnswerDirectly) {
    nk_spline* s = make_spline(2, 1, {2, 4}, {{0, 0}, {2, 0}});
    // The segment runs from (0, 0) to (2, 0) over [2, 4], so the expected parameter is 2 + x
    // clamped to that range: x = 0.5 gives 2.5, and x = 2.5 gives 4.
    struct Case {
        double x, y, t;
    } cases[] = {{-1, 1, 2}, {0.5, 3, 2.5}, {2.5, -1, 4}, {1, 0, 3}};
    for (const Case& c : cases) {
        double p[2] = {c.x, c.y}, t = -9;
        EXPECT_EQ(nk_ob_project(s, p, &t), 0);
        EXPECT_DOUBLE_EQ(t, c.t) << c.x;
    }
    release(s);
    // With both ends equal every parameter is equally near, and the answer is the start of the
    // domain.
    nk_spline* dot = make_spline(2, 1, {2, 4}, {{1, 1}, {1, 1}});
    double p[2] = {5, 5}, t = -9;
    EXPECT_EQ(nk_ob_project(dot, p, &t), 0);
    EXPECT_EQ(t, 2);
    release(dot);
}

TEST(SplinePointOn, BoxAnswersFirst) {
    nk_spline* s = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}});
    double far[2] = {5, 5}, t = -1;
    EXPECT_EQ(nk_ob_point_on(s, far, 1e-6, &t), 0);
    double on_segment[2] = {1, 0};
    nk_spline* line = make_spline(2, 1, {0, 1}, {{0, 0}, {2, 0}});
    EXPECT_EQ(nk_ob_point_on(line, on_segment, 1e-6, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.5);
    release(line);
    // A power-form spline has no box.
    s->ctype = NK_POWER;
    // Writing ctype directly does not touch a box kept from the earlier form, so it is discarded
    // by hand. The -1 that follows reports failure, as opposed to 0 for a point that is off the
    // curve.
    nk_ob_box_invalidate(s);
    EXPECT_EQ(nk_ob_point_on(s, far, 1e-6, &t), -1);
    release(s);
}

TEST(SplinePointOn, FourDimensionsDecideByTheNearestPoint) {
    nk_spline* s =
        make_spline(4, 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0, 0}, {1, 2, 0, 1}, {2, -1, 1, 0}, {3, 0, 0, 2}});
    double p[4], t = -1;
    nk_eval1_0(0.37, s, p);
    EXPECT_EQ(nk_ob_point_on(s, p, 1e-6, &t), 1);
    EXPECT_NEAR(t, 0.37, 1e-8);
    // Only the fourth coordinate moves, by a thousand times the tolerance, so the answer changes
    // only if that coordinate counts in the distance.
    p[3] += 1e-3;
    EXPECT_EQ(nk_ob_point_on(s, p, 1e-6, &t), 0);
    release(s);
}

TEST(SplineProject, OracleOnSeededSplinesAndCurves) {
    // The pools are emptied before the heap scope opens and again before its live set is checked,
    // so blocks held in them do not blur the count.
    nk_pools_empty();
    kt::HeapScope heap;
    std::mt19937_64 rng(87);
    std::uniform_real_distribution<double> coord(-4, 4), unit(0, 1);
    const double tol = 1e-6;
    std::vector<void*> objects;
    for (int dim : {2, 3}) {
        // Each dimension gets a plain cubic, a rational quadratic whose domain starts at 1, a
        // rational cubic of a single span, and a curve of three pieces.
        objects.push_back(random_spline(rng, dim, 3, 4, 0, 0, std::vector<double>(dim, 0.0)));
        objects.push_back(random_spline(rng, dim, 2, 3, 1, 1, std::vector<double>(dim, 0.0)));
        objects.push_back(random_spline(rng, dim, 3, 1, 1, 0, std::vector<double>(dim, 0.0)));
        objects.push_back(random_curve(rng, dim, 3));
    }
    for (void* obj : objects) {
        int dim = nk_ob_dim(obj);
        double d[2];
        ASSERT_EQ(nk_domain(obj, d), 0);
        for (int i = 0; i < 6; ++i) {
            double p[3];
            for (int k = 0; k < dim; ++k) p[k] = coord(rng);
            double t = NAN;
            ASSERT_EQ(nk_ob_project(obj, p, &t), 0);
            // Distances are compared rather than parameters, since two places on a curve can be
            // equally near to p.
            EXPECT_NEAR(dist_at(obj, t, p, dim), oracle_distance(obj, p, dim), 1e-9);
        }
        for (int i = 0; i < 12; ++i) {
            double t = d[0] + (d[1] - d[0]) * unit(rng);
            double p[3], back = NAN;
            nk_eval1_0(t, obj, p);
            auto* spline = nk_class_id(obj) == NK_SPLINE ? static_cast<nk_spline*>(obj) : nullptr;
            // The node is the spline's remembered place for evaluation; a query must put it back.
            // Curves have no such field here, so the check is skipped for them.
            nk_snode* hint = spline ? spline->node : nullptr;
            ASSERT_EQ(nk_ob_point_on(obj, p, tol, &back), 1) << t;
            if (spline) {
                EXPECT_EQ(spline->node, hint) << "the hint is restored";
            }
            EXPECT_NEAR(back, t, 1e-8);
            std::vector<double> n = across(obj, t, dim);
            for (int k = 0; k < dim; ++k) p[k] += 2 * tol * n[k];
            // The point was moved 2e-6 off the curve at t, but another stretch may pass closer.
            // The negative answer is demanded only if the oracle confirms a distance clearly above
            // the tolerance.
            if (oracle_distance(obj, p, dim) > 1.5 * tol) {
                EXPECT_EQ(nk_ob_point_on(obj, p, tol, &back), 0) << t;
            }
        }
    }
    for (void* obj : objects) release(obj);
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

// ---------------------------------------------------------------- split and extract

TEST(SplineSplit, ExtractAndSplitOnSplinesAndCurves) {
    std::mt19937_64 rng(5);
    nk_spline* spline = random_spline(rng, 2, 3, 4, 1, 0, {0, 0});
    // The temporary vectors live until the end of the full statement, so the pointers taken from
    // them are valid throughout the call.
    nk_ob_reflect(spline, std::vector<double>{0, 0}.data(), std::vector<double>{1, 0}.data());
    nk_curve* curve = random_curve(rng, 2, 3);
    for (void* obj : {static_cast<void*>(spline), static_cast<void*>(curve)}) {
        double d[2];
        ASSERT_EQ(nk_domain(obj, d), 0);
        double len = d[1] - d[0];
        auto at = [&](double f) { return d[0] + f * len; };
        void* middle = nk_ob_extract(obj, at(0.25), at(0.75));
        ASSERT_NE(middle, nullptr);
        for (int i = 0; i <= 100; ++i) {
            double t = at(0.25 + 0.5 * i / 100), a[2], b[2];
            nk_eval1_0(t, obj, a);
            // An extracted piece keeps the parameters of its source, so both are evaluated at the
            // same t.
            nk_eval1_0(t, middle, b);
            EXPECT_NEAR(a[0], b[0], 1e-12);
            EXPECT_NEAR(a[1], b[1], 1e-12);
        }
        release(middle);
        // The range overshoots the domain on both sides and is cut back to it, giving a copy that
        // compares equal to the source. An empty range, tested below, gives null.
        void* whole = nk_ob_extract(obj, at(-1), at(2));
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(nk_compare(obj, whole), 0);
        release(whole);
        EXPECT_EQ(nk_ob_extract(obj, at(0.5), at(0.5)), nullptr);
    }
    // A split at the start gives null, at the end the object itself.
    nk_class_record* record = nk_class_get(NK_SPLINE);
    EXPECT_EQ(record->split(spline, 0), nullptr);
    // The domains end at 4 and 6: four unit spans for the spline, three pieces of two units for
    // the curve. As the object itself comes back, there is nothing extra to release.
    EXPECT_EQ(record->split(spline, 4), spline);
    record = nk_class_get(NK_CURVE);
    EXPECT_EQ(record->split(curve, 0), nullptr);
    EXPECT_EQ(record->split(curve, 6), curve);
    release(spline);
    release(curve);
}

// ---------------------------------------------------------------- display

std::vector<std::vector<double>> shown;
int record_span(int count, double* points) {
    // Each point is four doubles, homogeneous x, y, z and w. They are copied so that the test can
    // read them once the display call has returned.
    shown.emplace_back(points, points + 4 * count);
    return 0;
}

// Rational Bezier value of (x, y, z) / w at s from a span handed to the hook.
std::vector<double> bernstein(const std::vector<double>& span, double s) {
    // Sixteen numbers are four points, hence degree 3. The gamma function supplies the factorials,
    // since tgamma(n + 1) is n!.
    int m = static_cast<int>(span.size()) / 4 - 1;
    double h[4] = {0, 0, 0, 0};
    for (int i = 0; i <= m; ++i) {
        double b = std::tgamma(m + 1) / (std::tgamma(i + 1) * std::tgamma(m - i + 1)) * std::pow(s, i) *
                   std::pow(1 - s, m - i);
        for (int k = 0; k < 4; ++k) h[k] += b * span[4 * i + k];
    }
    return {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
}

TEST(SplineDisplay, SpansReachTheHookInBezierForm) {
    nk_spline_display_fn old = nk_spline_display_hook;
    nk_spline_display_hook = nullptr;
    nk_spline* s = make_spline(
        3, 3, {0, 0, 0, 1, 1, 2, 2, 2},
        {{0, 0, 0, 1}, {1, 2, 0, 2}, {2, 2, 1, 0.5}, {3, 0, 1, 1}, {4, 1, 0, 1}, {5, 0, 0, 1}}, 1);
    // With no hook installed, display reports -1 instead of dropping the spans silently.
    EXPECT_EQ(nk_ob_display(s), -1);
    nk_spline_display_hook = record_span;
    shown.clear();
    EXPECT_EQ(nk_ob_display(s), 0);
    ASSERT_EQ(shown.size(), 2u) << "the double knot at 1 is one span boundary";
    const double spans[2][2] = {{0, 1}, {1, 2}};
    for (int j = 0; j < 2; ++j) {
        ASSERT_EQ(shown[j].size(), 16u);
        for (int i = 0; i <= 20; ++i) {
            // Both spans have length 1, so the Bezier parameter is just t minus the span's start.
            // At t = 1 the two spans are held to the same value, because a cubic stays continuous
            // across a double knot.
            double t = spans[j][0] + i / 20.0, p[3];
            nk_eval1_0(t, s, p);
            std::vector<double> q = bernstein(shown[j], i / 20.0);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], p[k], 1e-12);
        }
    }
    release(s);

    // One-dimensional splines come as graphs; a rational one a degree higher.
    for (int rat : {0, 1}) {
        nk_spline* f = rat ? make_spline(1, 2, {0, 0, 3, 3}, {{1, 1}, {4, 3}, {-2, 0.5}}, 1)
                           : make_spline(1, 2, {0, 0, 3, 3}, {{1}, {4}, {-2}});
        shown.clear();
        EXPECT_EQ(nk_ob_display(f), 0);
        ASSERT_EQ(shown.size(), 1u);
        // The graph has the points (t, x(t)). Over a common weight the first coordinate becomes t
        // * w(t), one degree above w, so the rational quadratic needs four points and the plain
        // one three.
        ASSERT_EQ(shown[0].size(), rat ? 16u : 12u);
        for (int i = 0; i <= 20; ++i) {
            double t = 3.0 * i / 20, x;
            nk_eval1_0(t, f, &x);
            std::vector<double> q = bernstein(shown[0], i / 20.0);
            EXPECT_NEAR(q[0], t, 1e-12);
            EXPECT_NEAR(q[1], x, 1e-12);
        }
        release(f);
    }
    nk_spline_display_hook = old;
}

}  // namespace
}  // namespace spline_geometry_test
