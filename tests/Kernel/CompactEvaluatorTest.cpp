/*
 * Checks the evaluation of compact splines from several sides: against Bernstein formulas, against
 * a recursive reference evaluator, at knots and across the period of a closed curve, and the
 * point-only path against the general one. Splines are mostly built with kt::make_spline, kept
 * alive by an Owned, and handed to an nkCompactSpline that the test evaluates. The global
 * operators new and delete are replaced for the whole program, so the counter behind them also
 * sees allocations made by other tests. Evaluators taken with newEvaluator go back through
 * release, which feeds the pool that the last test measures.
 */
#include "SplineSupport.h"

#include "Kernel/nk_spline.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKCompactSplineEval.h"
#include "Kernel/vnNKSplineThroughPoints.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

// Counts every global allocation of the test program, so that a test can
// see that a warm evaluation allocates nothing. The replacements pair malloc
// with free, which the compiler cannot see through the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Atomic because operator new may run on several threads. The constant initializer sets it before
// dynamic initialization, so allocations made by static constructors are counted too.
std::atomic<long> global_news{0};
}
void* operator new(std::size_t bytes) {
    ++global_news;
    // A request for zero bytes still has to yield a non-null pointer, which malloc(0) does not
    // promise, so it asks for one byte.
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// Counts for itself instead of forwarding to the single-object form, so an array allocation adds
// one and not two.
void* operator new[](std::size_t bytes) {
    ++global_news;
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// The counter has internal linkage, so other sources of the test program read it through this
// function.
long kt::global_allocations() { return global_news; }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms must be replaced along with the plain ones, because the compiler may call either
// for memory that came from malloc above.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Points = std::vector<std::vector<double>>;

// Takes over the spline and frees it at scope end, also when an ASSERT leaves the test early. It
// must not be copied, as both destructors would free the same spline.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// Returns order + 1 rows, where row k holds the k-th derivative and row 0 the point. Entries start
// at 99, so a component the evaluator leaves unwritten shows up as a wrong value. Side 0 takes the
// limit from the left of a knot, side 1 from the right.
std::vector<std::vector<double>> eval_compact(vnNK::nkCompactSpline& c, double t, int side, int order) {
    std::vector<std::vector<double>> out(static_cast<std::size_t>(order + 1),
                                         std::vector<double>(static_cast<std::size_t>(c.dim), 99.0));
    std::vector<double*> rows;
    for (auto& r : out) rows.push_back(r.data());
    c.evaluate(t, side, rows.data(), order);
    return out;
}

TEST(CompactEvaluator, BernsteinCubic) {
    Points p = {{0, 0}, {1, 3}, {4, 3}, {5, -1}};
    // Knot lists here have no extra end knots: degree m with n spans takes 2m + n - 1 knots and n
    // + m points, so one cubic span has 6 knots and 4 points.
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, p));
    vnNK::nkCompactSpline c(s.spline);
    double t = 0.25, u = 1 - t;
    // Order 5 goes beyond the degree on purpose: rows 4 and 5 must come back as exact zeros, not
    // be left untouched.
    auto at = eval_compact(c, t, 1, 5);
    for (int k = 0; k < 2; ++k) {
        double P[4] = {p[0][static_cast<std::size_t>(k)], p[1][static_cast<std::size_t>(k)],
                       p[2][static_cast<std::size_t>(k)], p[3][static_cast<std::size_t>(k)]};
        // At t = 0.25 the weights are 27/64, 27/64, 9/64 and 1/64, so x is (27 * 1 + 9 * 4 + 1 *
        // 5) / 64 = 1.0625.
        double pos = u * u * u * P[0] + 3 * t * u * u * P[1] + 3 * t * t * u * P[2] + t * t * t * P[3];
        double d1 = 3 * (u * u * (P[1] - P[0]) + 2 * t * u * (P[2] - P[1]) + t * t * (P[3] - P[2]));
        double d2 = 6 * (u * (P[2] - 2 * P[1] + P[0]) + t * (P[3] - 2 * P[2] + P[1]));
        double d3 = 6 * (P[3] - 3 * P[2] + 3 * P[1] - P[0]);
        EXPECT_NEAR(at[0][static_cast<std::size_t>(k)], pos, 1e-13);
        EXPECT_NEAR(at[1][static_cast<std::size_t>(k)], d1, 1e-12);
        EXPECT_NEAR(at[2][static_cast<std::size_t>(k)], d2, 1e-12);
        EXPECT_NEAR(at[3][static_cast<std::size_t>(k)], d3, 1e-12);
        EXPECT_EQ(at[4][static_cast<std::size_t>(k)], 0.0);
        EXPECT_EQ(at[5][static_cast<std::size_t>(k)], 0.0);
    }
}

TEST(CompactEvaluator, SidesAtKnotsAndPeriodicWrap) {
    // A cusp: the knot 1 has multiplicity 3 in a cubic.
    Points p = {{0, 0}, {1, 2}, {2, 2}, {3, 0}, {3, 3}, {5, 4}, {6, 1}};
    // Nine knots make 9 - 6 + 1 = 4 spans. Span 0 is [0, 1], spans 1 and 2 are empty and span 3 is
    // [1, 2], which is why the two sides of knot 1 report spans 0 and 3.
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, p));
    vnNK::nkCompactSpline c(s.spline);
    vnNK::nkCompactSplineEval* e = c.newEvaluator();
    std::vector<double> pl(2), dl(2), pr(2), dr(2);
    double* left[2] = {pl.data(), dl.data()};
    double* right[2] = {pr.data(), dr.data()};
    c.evaluate(e, 1.0, 0, left, 1);
    EXPECT_EQ(e->span, 0);
    c.evaluate(e, 1.0, 1, right, 1);
    EXPECT_EQ(e->span, 3) << "past the two empty spans";
    EXPECT_NEAR(pl[0], 3, 1e-12);
    EXPECT_NEAR(pr[0], 3, 1e-12);
    // The one-sided slope is the degree times the step between neighbouring control points over a
    // span of length 1. In x that is 3 on the left and 0 on the right; in y it is 3 * (0 - 2) = -6
    // against 3 * (3 - 0) = 9.
    EXPECT_NEAR(dl[0], 3 * (3 - 2), 1e-12);
    EXPECT_NEAR(dr[0], 3 * (3 - 3), 1e-12);
    EXPECT_NE(dl[1], dr[1]);
    // Within (domain) x 2^-52 of a knot counts as on it.
    c.evaluate(e, 1.0 + 1e-17, 0, left, 1);
    EXPECT_EQ(e->span, 0);
    vnNK::nkCompactSplineEval::release(e);

    vn::vector<vnLinear::Point> pts;
    for (auto q : {vnLinear::Point{0, 0, 0}, {3, 1, 0}, {4, 4, 0}, {1, 5, 0}, {0, 0, 0}}) pts.push_back(q);
    vnNK::nkCompactSpline closed;
    ASSERT_TRUE(splineThroughPoints(3, 3, 2, pts, closed));
    double t0, t1;
    closed.getDomain(t0, t1);
    // The left side of the start has no span before it, so on a closed curve it must wrap to the
    // end of the last span. Point and two derivatives then agree with those at t1.
    auto start_left = eval_compact(closed, t0, 0, 2), end_left = eval_compact(closed, t1, 0, 2);
    EXPECT_EQ(closed.spanHint, closed.span - 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(start_left[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)],
                        end_left[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)], 1e-12);
    // Three whole periods below the domain must lead back to the same place. The tolerance is
    // looser than above because shifting the parameter rounds it.
    auto inside = eval_compact(closed, t0 + 0.3, 1, 1),
         outside = eval_compact(closed, t0 + 0.3 - 3 * (t1 - t0), 1, 1);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(inside[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)],
                        outside[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)], 1e-9);
}

// Random splines of degrees 1 to 7, flags 0, 1 and -1, orders to 4, against
// the recursive reference evaluator, at parameters on both halves of spans
// (forward and mirrored local data).
TEST(CompactEvaluator, MatchesTheReferenceEvaluator) {
    // A fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(110);
    std::uniform_real_distribution<double> gap(0.3, 1.3), coord(-5, 5), weight(0.5, 2.0), unit(0.02, 0.98);
    int checked = 0;
    for (int trial = 0; trial < 42; ++trial) {
        // The cycles of 7, 3 and 2 have no common factor, so the 42 trials meet each combination
        // of degree, flag and dimension exactly once.
        int p = 1 + trial % 7, rat = trial % 3 - 1, dim = 2 + trial % 2;
        std::vector<double> knots;
        double t = 0;
        for (int i = 0; i < p; ++i) knots.push_back(t);
        for (int k = 0; k < 4; ++k) {
            t += gap(random);
            // Between 1 and p copies, so interior knots range from simple ones to those where only
            // the position is continuous.
            int mult = 1 + static_cast<int>(random() % static_cast<unsigned>(p));
            for (int i = 0; i < mult; ++i) knots.push_back(t);
        }
        t += gap(random);
        for (int i = 0; i < p; ++i) knots.push_back(t);
        int n = static_cast<int>(knots.size()) - 2 * p + 1;
        Points pts;
        for (int i = 0; i < n + p; ++i) {
            std::vector<double> q;
            for (int k = 0; k < dim; ++k) q.push_back(coord(random));
            if (rat != 0) {
                double w = weight(random);
                // Flag -1 stores coordinates already multiplied by the weight, flag 1 stores them
                // plain. The product is formed before w is appended, or the weight itself would be
                // squared.
                if (rat == -1)
                    for (double& v : q) v *= w;
                q.push_back(w);
            }
            pts.push_back(q);
        }
        Owned s(kt::make_spline(dim, p, knots, pts, rat));
        vnNK::nkCompactSpline c(s.spline);
        int order = 4;
        for (int a = 0; a < n; ++a) {
            double lo = knots[static_cast<std::size_t>(p - 1 + a)],
                   hi = knots[static_cast<std::size_t>(p + a)];
            // A repeated knot gives an empty span, which has no inside to sample.
            if (hi == lo) continue;
            // The factor stays within 0.02 and 0.98, keeping x clear of the knots, so the span
            // found by the evaluator is the span a given to the reference.
            double x = lo + unit(random) * (hi - lo);
            auto got = eval_compact(c, x, 1, order);
            // A homogeneous spline is a polynomial one in one more dimension here.
            auto want = rat == -1 ? kt::reference_eval(dim + 1, p, knots, pts, 0, x, p - 1 + a, order)
                                  : kt::reference_eval(dim, p, knots, pts, rat, x, p - 1 + a, order);
            for (int k = 0; k <= order; ++k) {
                // The error allowed grows with the largest component of the row, but the scale
                // never drops below 1, so zero derivatives above the degree still get a usable
                // tolerance.
                double scale = 1.0;
                for (double v : want[static_cast<std::size_t>(k)]) scale = std::fmax(scale, std::fabs(v));
                for (std::size_t i = 0; i < want[static_cast<std::size_t>(k)].size(); ++i)
                    EXPECT_NEAR(got[static_cast<std::size_t>(k)][i], want[static_cast<std::size_t>(k)][i],
                                1e-12 * scale)
                        << "degree " << p << " flag " << rat << " order " << k;
            }
            ++checked;
        }
    }
    // Five nonempty spans in each of 42 trials give 210 checks; the bound catches a loop that
    // skips its work.
    EXPECT_GT(checked, 100);
}

// The point-only evaluation must give the very bits of the general one,
// including at knots and for every degree, dimension and rational flag.
TEST(CompactEvaluator, PointEvaluationEqualsTheGeneralOneBitForBit) {
    std::mt19937 random(76);
    std::uniform_real_distribution<double> gap(0.3, 1.3), coord(-5, 5), weight(0.5, 2.0), unit(0.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 63; ++trial) {
        // Dividing by 3 before the second remainder makes the dimension change only after a full
        // round of flags, so 63 trials cover all 7 * 3 * 3 combinations once.
        int p = 1 + trial % 7, rat = trial % 3 - 1, dim = 1 + (trial / 3) % 3;
        std::vector<double> knots(static_cast<std::size_t>(p), 0.0);
        double t = 0;
        for (int k = 0; k < 5; ++k) {
            t += gap(random);
            int mult = 1 + static_cast<int>(random() % static_cast<unsigned>(p));
            knots.insert(knots.end(), static_cast<std::size_t>(mult), t);
        }
        knots.insert(knots.end(), static_cast<std::size_t>(p), t + gap(random));
        int n = static_cast<int>(knots.size()) - 2 * p + 1;
        Points pts;
        for (int i = 0; i < n + p; ++i) {
            std::vector<double> q;
            for (int k = 0; k < dim; ++k) q.push_back(coord(random));
            // For flag -1 the coordinates are not multiplied by the weight here; that does not
            // matter, since the two evaluations are compared only with each other.
            if (rat != 0) q.push_back(weight(random));
            pts.push_back(q);
        }
        Owned s(kt::make_spline(dim, p, knots, pts, rat));
        vnNK::nkCompactSpline c(s.spline);
        vnNK::nkCompactSplineEval* e = c.newEvaluator();
        // The knots themselves come first, repeats and both domain ends included, followed by 40
        // random parameters. With at least 7 knots that makes 47 or more per trial.
        std::vector<double> params(knots.begin(), knots.end());
        for (int i = 0; i < 40; ++i)
            params.push_back(knots.front() + unit(random) * (knots.back() - knots.front()));
        for (double x : params) {
            // Room for a homogeneous spline's weight too.
            double point[8] = {7, 7, 7, 7}, general[8] = {8, 8, 8, 8}, slope[8];
            double* rows[2] = {general, slope};
            c.evaluatePoint(e, x, point);
            // Side 1 is the general call that evaluatePoint has to match, which matters at the
            // knots.
            c.evaluate(e, x, 1, rows, 1);
            for (int k = 0; k < e->dim; ++k)
                EXPECT_EQ(point[k], general[k])
                    << "degree " << p << " flag " << rat << " dim " << dim << " t " << x;
            ++checked;
        }
        vnNK::nkCompactSplineEval::release(e);
    }
    EXPECT_GT(checked, 2000);
}

TEST(CompactEvaluator, PoolKeepsIdleEvaluatorsAndWarmCallsAllocateNothing) {
    Owned s(kt::make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, Points(6, {1, 2, 3})));
    vnNK::nkCompactSpline c(s.spline);
    // The pool is shared by the whole process and earlier tests may have filled it, so the
    // expectations are relative to this count.
    int before = vnNK::nkCompactSplineEval::pooled();
    vnNK::nkCompactSplineEval::release(c.newEvaluator());
    int single = vnNK::nkCompactSplineEval::pooled();
    EXPECT_EQ(single, before > 1 ? before : 1);
    vnNK::nkCompactSplineEval::release(c.newEvaluator());
    EXPECT_EQ(vnNK::nkCompactSplineEval::pooled(), single);
    // Two evaluators held at once cannot be the same one, so the pool must end with at least two.
    // Starting from an empty pool the counts go 1, 1, 2.
    vnNK::nkCompactSplineEval* a = c.newEvaluator();
    vnNK::nkCompactSplineEval* b = c.newEvaluator();
    EXPECT_NE(a, b);
    vnNK::nkCompactSplineEval::release(a);
    vnNK::nkCompactSplineEval::release(b);
    EXPECT_EQ(vnNK::nkCompactSplineEval::pooled(), single > 2 ? single : 2);

    double p[3], d[3], dd[3];
    double* out[3] = {p, d, dd};
    // Warm-up call: whatever the first evaluation has to allocate happens before the counter is
    // read.
    c.evaluate(0.5, 1, out, 2);
    long news = global_news;
    // The parameters run from 0 to 2.97 and cross the knots 1 and 2, so changing spans is covered
    // as well. The output goes to plain arrays, so the loop itself adds no allocation.
    for (int i = 0; i < 100; ++i) c.evaluate(i * 0.03, 1, out, 2);
    EXPECT_EQ(global_news - news, 0);
}

}  // namespace
