/*
 * Measures splines with nk_arc_length and compares the results with lengths known in closed form
 * or summed along a fine polyline. Most splines are held by Owned, which frees them at the end of
 * the scope. A converged length is kept in a record among the spline's attributes, which record_of
 * fetches so that a test can look at its tolerance and spans. A later call of nearly the same
 * tolerance answers from that record, even after a control point has moved. The Romberg integrator
 * and the vector transform are tested by themselves at the end.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_length.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKShared.h"
#include "Kernel/vnNKSplineThroughPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Points = std::vector<std::vector<double>>;

struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

const nk_arclen_cache* record_of(nk_spline* s) {
    return static_cast<const nk_arclen_cache*>(nk_attr_find(&s->attrs, NK_ATTR_ARCLEN));
}

TEST(ArcLength, StraightCircleAndCollinearPoints) {
    // A straight cubic from (0, 0) to (3, 4), so the length is 5.
    Owned line(
        kt::make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 4.0 / 3, 0}, {2, 8.0 / 3, 0}, {3, 4, 0}}));
    // Starts at -1 so that the 0 expected below shows the call wrote it.
    int failures = -1;
    EXPECT_NEAR(nk_arc_length(line.spline, 1e-9, &failures), 5.0, 1e-9);
    EXPECT_EQ(failures, 0);

    const double w = std::sqrt(0.5);
    Owned arc(kt::make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, w}, {0, 1, 1}}, 1));
    arc.spline->ctype = NK_CIRCLE;
    EXPECT_NEAR(nk_arc_length(arc.spline, 1e-9, &failures), M_PI / 2, 1e-9);

    const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {2, 0};
    EXPECT_DOUBLE_EQ(nk_arc_length_circle(a, b, c, 2), 2.0);
    // With the third point equal to the first, a and b are the ends of a diameter of length 1, and
    // the answer is the full circle, pi. Coinciding first and second points give 0.
    EXPECT_DOUBLE_EQ(nk_arc_length_circle(a, b, a, 2), M_PI);
    EXPECT_EQ(nk_arc_length_circle(a, a, c, 2), 0.0);
    EXPECT_EQ(nk_arc_length(nullptr, 1e-3, &failures), 0.0);
}

TEST(ArcLength, CachedPerToleranceAndSkippingEmptySpans) {
    // Knots 0 0 0 1 1 2 2 2: three spans, the middle one empty.
    Owned s(
        kt::make_spline(2, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {{0, 0}, {1, 2}, {2, 2}, {3, 0}, {4, -1}, {5, 1}}));
    int failures = 0;
    double first = nk_arc_length(s.spline, 1e-4, &failures);
    const nk_arclen_cache* rec = record_of(s.spline);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->tol, 1e-4);
    int entries = 0;
    double sum = 0;
    const nk_arclen_span* e = rec->first;
    // The entries form a ring whose last one points back to first, so the end test has to come
    // after the step.
    do {
        ++entries, sum += e->length;
        e = e->next;
    } while (e != rec->first);
    EXPECT_EQ(entries, 2);
    EXPECT_DOUBLE_EQ(sum, first);
    // A moved control point is not seen through the cache...
    s.spline->node0->Pw[0] = -10;
    EXPECT_EQ(nk_arc_length(s.spline, 1e-4, &failures), first);
    EXPECT_EQ(nk_arc_length(s.spline, 1e-4 - 0.5e-6, &failures), first);
    // ... until a tolerance finer by 1e-6 or more asks again.
    double again = nk_arc_length(s.spline, 1e-4 - 1e-6, &failures);
    EXPECT_GT(again, first + 1.0);
    // Tolerance 0 means 1e-6.
    nk_attr_free_all(&s.spline->attrs);
    nk_arc_length(s.spline, 0, &failures);
    EXPECT_EQ(record_of(s.spline)->tol, 1e-6);
}

TEST(ArcLength, FittedPathAgreesWithAFinePolyline) {
    vn::vector<vnLinear::Point> pts;
    for (int i = 0; i < 12; ++i) pts.push_back({i * 1.5, 3 * std::sin(i * 0.8), 0});
    vnNK::nkCompactSpline fit;
    ASSERT_TRUE(splineThroughPoints(3, 3, 0, pts, fit));
    vnNK::NKSharedHandle<nk_spline> kernel(fit.makeSpline());
    int failures = 0;
    double length = nk_arc_length(kernel.get(), 0.001, &failures);
    EXPECT_EQ(failures, 0);
    double t0, t1;
    fit.getDomain(t0, t1);
    const int segments = 1000000;
    double polyline = 0, previous[3], p[3];
    // rows aims at previous for the start point and is then turned to p, so one call form fills
    // both buffers.
    double* rows[1] = {previous};
    fit.evaluate(t0, 1, rows, 0);
    rows[0] = p;
    for (int i = 1; i <= segments; ++i) {
        fit.evaluate(t0 + (t1 - t0) * i / segments, 1, rows, 0);
        polyline += std::sqrt((p[0] - previous[0]) * (p[0] - previous[0]) +
                              (p[1] - previous[1]) * (p[1] - previous[1]) +
                              (p[2] - previous[2]) * (p[2] - previous[2]));
        previous[0] = p[0], previous[1] = p[1], previous[2] = p[2];
    }
    EXPECT_NEAR(length, polyline, 1e-3);
}

// A custom evaluator whose speed grows with every call: it never settles.
int calls = 0;
int restless(double, int order, nk_spline* s, double** out) {
    ++calls;
    // Null rows are not wanted and stay untouched. The derivative is 1.001 on the first call and
    // 1.1 on the hundredth, so successive estimates do not settle.
    for (int k = 0; k <= order; ++k)
        if (out[k])
            for (int i = 0; i < s->dim; ++i) out[k][i] = k == 0 ? 0.0 : 1.0 + calls * 1e-3;
    return 0;
}

TEST(ArcLength, UnsettledSpansCountAndAreNotCached) {
    Owned s(kt::make_spline(1, 2, {0, 0, 1, 1}, {{0}, {1}, {2}}));
    s.spline->ctype = NK_POWER;  // measured in place, through the evaluator
    nk_evaluator* record = nk_evaluator_new(s.spline, 0, 0, 0, nullptr, nullptr,
                                            reinterpret_cast<nk_evaluator_fn>(restless), nullptr);
    ASSERT_EQ(nk_attr_add(&s.spline->attrs, record, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 0), 1);
    int failures = 0;
    double length = nk_arc_length(s.spline, 1e-9, &failures);
    EXPECT_EQ(failures, 1) << calls << " calls, length " << length;
    // The speed is above 1 on each call and the parameter interval has length 1, so an estimate
    // must exceed 1.
    EXPECT_GT(length, 1.0) << "the last estimate counts, not 0";
    EXPECT_EQ(record_of(s.spline), nullptr);
}

double cubic(double t, void* data) {
    ++*static_cast<int*>(data);
    return 1 + t + t * t + t * t * t;
}

TEST(ArcLength, RombergAndVectorTransform) {
    int evaluations = 0;
    double result = 0;
    EXPECT_EQ(nk_romberg(cubic, &evaluations, 0, 2, 1e-12, &result), 0);
    EXPECT_NEAR(result, 2 + 2 + 8.0 / 3 + 4, 1e-12);
    // Rows with 1, 2 and 4 intervals need 2 + 1 + 2 = 5 points. The second row is already exact
    // for a cubic, and the third confirms it.
    EXPECT_EQ(evaluations, 5) << "converged at the third row";

    double r0[3] = {1, 2, 9}, r1[3] = {0, 1, 9}, r2[3] = {0, 0, 1};
    double* m[3] = {r0, r1, r2};
    const double v[2] = {1, 1};
    double out[2];
    // The upper left 2 by 2 block does the work: 1 + 2 = 3 and 0 + 1 = 1. The 9s in the last
    // column stay out.
    nk_xform_vector(m, v, out, 2, 2);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 1);
}

}  // namespace
