/*
 * Checks the cubic fit through a list of points: its control points, the kernel spline made from
 * it, its use of cached tables and its behaviour on bad input. Open fits are compared with a dense
 * linear solve built here from a separate basis function, then evaluated at the data points.
 * Closed fits are evaluated at the data points and on both sides of the seam. In all of these,
 * point i is expected at parameter i, so repeated points still have a span between them. One test
 * replaces the global interrupt hook and must put it back.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKShared.h"
#include "Kernel/vnNKSplineThroughPoints.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace spline_fit_test {
namespace {

using vnLinear::Point;

// Test data is kept in standard vectors and copied here into the vector type that the fitting
// functions take.
vn::vector<Point> to_points(const std::vector<Point>& in) {
    vn::vector<Point> out;
    for (const Point& p : in) out.push_back(p);
    return out;
}

double coord(const Point& p, int c) { return c == 0 ? p.x : c == 1 ? p.y : p.z; }

double scale_of(const std::vector<Point>& pts) {
    double s = 1.0;
    for (const Point& p : pts)
        s = std::fmax(s, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
    return s;
}

// Position and derivatives up to 2 of a kernel spline at t from one side.
std::vector<std::vector<double>> eval(nk_spline* s, double t, int side) {
    // Three rows, for position, first and second derivative, with three coordinates each, so the
    // spline must not have more than three dimensions.
    std::vector<std::vector<double>> out(3, std::vector<double>(3));
    double* rows[3] = {out[0].data(), out[1].data(), out[2].data()};
    EXPECT_GE(nk_eval1(t, s, side, 2, rows), 0);
    return out;
}

TEST(SplineFit, TwoPointsGiveTheSegment) {
    vnNK::nkCompactSpline fit;
    ASSERT_TRUE(splineThroughPoints(3, 3, 0, to_points({{1, 2, 0}, {4, 6, 0}}), fit));
    ASSERT_EQ(fit.numCVs, 4);
    // Zero speed at a clamped cubic end puts the second control point on the first, and likewise
    // at the far end. Two points therefore give each of them twice.
    const double want[4][3] = {{1, 2, 0}, {1, 2, 0}, {4, 6, 0}, {4, 6, 0}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(fit.cvs[i * 3 + c], want[i][c], 1e-12);
}

// The fit's collocation system built with a Cox-de Boor basis of the test's
// own and solved densely: the control points of an open cubic through the
// points with zero end derivatives.
double basis(const std::vector<double>& U, int i, int p, int k, double x) {
    // Differentiating more often than the degree gives zero; it also stops the recursion before
    // the degree can drop below 0.
    if (k > p) return 0.0;
    if (p == 0) {
        // Spans are half open, so at the last knot no basis function would be active. This closes
        // the last span that has a length: for 0 0 0 0 1 2 2 2 2 at x = 2 that is i = 4, from 1 to
        // 2.
        bool last = x == U.back() && U[static_cast<std::size_t>(i + 1)] == U.back() &&
                    U[static_cast<std::size_t>(i)] < U.back();
        return (U[static_cast<std::size_t>(i)] <= x && x < U[static_cast<std::size_t>(i + 1)]) || last ? 1.0
                                                                                                       : 0.0;
    }
    double a = U[static_cast<std::size_t>(i + p)] - U[static_cast<std::size_t>(i)];
    double b = U[static_cast<std::size_t>(i + p + 1)] - U[static_cast<std::size_t>(i + 1)];
    // A repeated knot makes a denominator zero. The basis function it belongs to is zero too, so
    // the term is dropped and no 0/0 is formed.
    if (k == 0)
        return (a == 0 ? 0.0 : (x - U[static_cast<std::size_t>(i)]) / a * basis(U, i, p - 1, 0, x)) +
               (b == 0 ? 0.0
                       : (U[static_cast<std::size_t>(i + p + 1)] - x) / b * basis(U, i + 1, p - 1, 0, x));
    return p * ((a == 0 ? 0.0 : basis(U, i, p - 1, k - 1, x) / a) -
                (b == 0 ? 0.0 : basis(U, i + 1, p - 1, k - 1, x) / b));
}

std::vector<std::vector<double>> dense_control_points(const std::vector<Point>& pts) {
    // The n points give n equations, and the zero derivatives at the two ends give two more, which
    // matches the n + 2 control points.
    int n = static_cast<int>(pts.size()), m = n + 2;
    // Four equal knots at each end and the integers between them. For n = 3 that is 0 0 0 0 1 2 2
    // 2 2, nine knots for five cubic control points.
    std::vector<double> U = {0, 0, 0, 0};
    for (int i = 1; i < n - 1; ++i) U.push_back(i);
    for (int i = 0; i < 4; ++i) U.push_back(n - 1);
    // Three extra columns hold the right-hand sides for x, y and z, so one elimination solves all
    // three coordinates.
    std::vector<std::vector<double>> a(static_cast<std::size_t>(m),
                                       std::vector<double>(static_cast<std::size_t>(m + 3)));
    for (int r = 0; r < n; ++r) {
        for (int j = 0; j < m; ++j)
            a[static_cast<std::size_t>(r)][static_cast<std::size_t>(j)] = basis(U, j, 3, 0, r);
        for (int c = 0; c < 3; ++c)
            a[static_cast<std::size_t>(r)][static_cast<std::size_t>(m + c)] =
                coord(pts[static_cast<std::size_t>(r)], c);
    }
    for (int j = 0; j < m; ++j) {
        // The last two rows are the end derivatives. Their right-hand sides stay at the zero they
        // were initialised with, which is the condition of zero end speed.
        a[static_cast<std::size_t>(n)][static_cast<std::size_t>(j)] = basis(U, j, 3, 1, 0.0);
        a[static_cast<std::size_t>(n + 1)][static_cast<std::size_t>(j)] = basis(U, j, 3, 1, n - 1.0);
    }
    for (int k = 0; k < m; ++k) {
        // Row exchange for the largest pivot is needed because the derivative rows come last, out
        // of band order. Without it a pivot could be zero or very small.
        int p = k;
        for (int r = k + 1; r < m; ++r)
            if (std::fabs(a[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)]) >
                std::fabs(a[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)]))
                p = r;
        std::swap(a[static_cast<std::size_t>(k)], a[static_cast<std::size_t>(p)]);
        // Clears column k above the diagonal as well as below it, so the matrix ends up diagonal
        // and each unknown is a single division with no back substitution.
        for (int r = 0; r < m; ++r) {
            if (r == k) continue;
            double f = a[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] /
                       a[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)];
            if (f == 0.0) continue;
            for (int c = k; c < m + 3; ++c)
                a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] -=
                    f * a[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)];
        }
    }
    std::vector<std::vector<double>> x(static_cast<std::size_t>(m), std::vector<double>(3));
    for (int j = 0; j < m; ++j)
        for (int c = 0; c < 3; ++c)
            x[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] =
                a[static_cast<std::size_t>(j)][static_cast<std::size_t>(m + c)] /
                a[static_cast<std::size_t>(j)][static_cast<std::size_t>(j)];
    return x;
}

std::vector<std::vector<Point>> point_sets(bool closed) {
    std::vector<std::vector<Point>> sets;
    sets.push_back({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}});             // collinear
    sets.push_back({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}, {3, 0, 0}});  // repeats
    // A small shape far from the origin, where rounding is large compared with its size.
    // Tolerances are multiplied by the coordinate scale for this reason.
    sets.push_back({{1e4, 1e4, 0}, {1e4 + 1, 1e4, 0}, {1e4 + 1, 1e4 + 1, 0}, {1e4, 1e4 + 2, 0}});
    // The seed is fixed inside the function, so the open and closed tests work on the same random
    // points.
    std::mt19937 random(101);
    std::uniform_real_distribution<double> value(-50.0, 50.0);
    for (int n : {5, 17, 64, 200}) {
        std::vector<Point> pts;
        for (int i = 0; i < n; ++i) pts.push_back({value(random), value(random), 0.0});
        sets.push_back(pts);
    }
    if (closed)
        for (auto& pts : sets) pts.push_back(pts.front());
    return sets;
}

TEST(SplineFit, OpenPathsInterpolateWithZeroEndSpeed) {
    for (const auto& pts : point_sets(false)) {
        int n = static_cast<int>(pts.size());
        SCOPED_TRACE(n);
        double scale = scale_of(pts);
        vnNK::nkCompactSpline fit;
        ASSERT_TRUE(splineThroughPoints(3, 3, 0, to_points(pts), fit));
        EXPECT_EQ(fit.span, n - 1);
        EXPECT_EQ(fit.numCVs, n + 2);
        auto want = dense_control_points(pts);
        for (int j = 0; j < n + 2; ++j)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(fit.cvs[j * 3 + c],
                            want[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)], 1e-9 * scale);
        vnNK::NKSharedHandle<nk_spline> kernel(fit.makeSpline());
        ASSERT_TRUE(kernel);
        for (int i = 0; i < n; ++i) {
            // The last point is evaluated from the left, where the final span is; the others are
            // evaluated from the right.
            auto at = eval(kernel.get(), i, i == n - 1 ? -1 : 1);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(at[0][static_cast<std::size_t>(c)], coord(pts[static_cast<std::size_t>(i)], c),
                            1e-9 * scale);
            if (i == 0 || i == n - 1) {
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(at[1][static_cast<std::size_t>(c)], 0.0, 1e-9 * scale);
            }
        }
    }
}

TEST(SplineFit, ClosedPathsArePeriodicThroughEveryPoint) {
    for (const auto& pts : point_sets(true)) {
        int n = static_cast<int>(pts.size());
        SCOPED_TRACE(n);
        double scale = scale_of(pts);
        vnNK::nkCompactSpline fit;
        ASSERT_TRUE(splineThroughPoints(3, 3, 2, to_points(pts), fit));
        EXPECT_EQ(fit.span, n - 1);
        EXPECT_EQ(fit.form, 2);
        vnNK::NKSharedHandle<nk_spline> kernel(fit.makeSpline());
        ASSERT_TRUE(kernel);
        // Stops before the last point, which repeats the first.
        for (int i = 0; i < n - 1; ++i) {
            auto at = eval(kernel.get(), i, 1);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(at[0][static_cast<std::size_t>(c)], coord(pts[static_cast<std::size_t>(i)], c),
                            1e-9 * scale);
        }
        // Position, first and second derivative agree across the seam.
        nk_spline* s = kernel.get();
        double t0 = *s->node0->t, tn = *s->noden->t;
        // Setting the current node picks the span that is evaluated. The first span at t0 and the
        // last span at tn are separate polynomial pieces, so this compares the two sides of the
        // seam directly.
        s->node = s->node0;
        std::vector<std::vector<double>> start(3, std::vector<double>(3)), end(3, std::vector<double>(3));
        double* a[3] = {start[0].data(), start[1].data(), start[2].data()};
        double* b[3] = {end[0].data(), end[1].data(), end[2].data()};
        ASSERT_EQ(nk_spline_eval_span(t0, 2, s, a), 0);
        s->node = s->noden->prev;
        ASSERT_EQ(nk_spline_eval_span(tn, 2, s, b), 0);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(start[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)],
                            end[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)], 1e-9 * scale)
                    << "order " << k;
    }
}

// A nonzero result from the interrupt hook asks the solver to stop.
int stop_now(int) { return 1; }

// The knots and control points of a fit as bits.
std::vector<std::uint64_t> bits_of(const vnNK::nkCompactSpline& s) {
    // Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 count as different,
    // and a NaN would match an identical NaN.
    std::vector<std::uint64_t> out;
    for (int i = s.firstKnot; i <= s.lastKnot; ++i) out.push_back(std::bit_cast<std::uint64_t>(s.knots[i]));
    for (int i = 0; i < s.numCVs * 3; ++i) out.push_back(std::bit_cast<std::uint64_t>(s.cvs[i]));
    return out;
}

// Large fits take their tables and spline from a cache that outlives them:
// a fit whose tables another fit of the same size used before gives, bit for
// bit, the fit made with the caches empty.
TEST(SplineFit, LargeFitsAgreeWhereverTheirTablesCameFrom) {
    auto wave = [](int n, double k, bool closed) {
        vn::vector<Point> pts;
        // n is the full size of the list. A closed path has n - 1 distinct points and then the
        // first one again, so both forms produce fits of the size asked for.
        int distinct = closed ? n - 1 : n;
        for (int i = 0; i < distinct; ++i) {
            double a = 2 * M_PI * i / distinct;
            double r = 10 + 3 * std::sin(k * a) + 0.2 * std::cos(13 * a);
            pts.push_back({r * std::cos(a), r * std::sin(a), 0.0});
        }
        if (closed) pts.push_back(pts[0]);
        return pts;
    };
    for (int form : {0, 2}) {
        SCOPED_TRACE(form);
        const int n = 6000;
        auto a = wave(n, 7, form == 2), b = wave(n, 5, form == 2);
        std::vector<std::uint64_t> uncached;
        {
            // Emptied before counting starts, so the fit has to allocate its tables inside the
            // scope and nothing cached earlier is mixed into the count.
            nk_pools_empty();
            kt::HeapScope counting;
            vnNK::nkCompactSpline fit;
            ASSERT_TRUE(splineThroughPoints(3, 3, form, a, fit));
            EXPECT_GT(counting.heap.live.size(), 0u) << "the fit left its tables cached";
            uncached = bits_of(fit);
            // The bits have been copied out by now. Emptying the pools must bring the count to
            // zero although the fit object itself is still in scope.
            nk_pools_empty();
            EXPECT_TRUE(counting.heap.live.empty());
        }
        // In the first round the first fit starts with empty pools. The fit of b then uses tables
        // of the same size, so the third fit, and the first one of the next round, can meet tables
        // holding b's values.
        for (int round = 0; round < 2; ++round) {
            vnNK::nkCompactSpline first, other;
            ASSERT_TRUE(splineThroughPoints(3, 3, form, a, first));
            ASSERT_TRUE(splineThroughPoints(3, 3, form, b, other));
            // Makes sure that b gives a different result; otherwise values left over from it could
            // not be noticed in the fits of a.
            EXPECT_NE(bits_of(other), uncached);
            vnNK::nkCompactSpline again;
            ASSERT_TRUE(splineThroughPoints(3, 3, form, a, again));
            EXPECT_EQ(bits_of(first), uncached) << round;
            EXPECT_EQ(bits_of(again), uncached) << round;
        }
    }
}

TEST(SplineFit, BadInputAndFailedSolvesLeaveNothing) {
    // Gives a valid, non-empty fit. Handing it to a call that fails shows that the failure also
    // clears the old contents.
    auto filled = [] {
        vnNK::nkCompactSpline s;
        EXPECT_TRUE(splineThroughPoints(3, 3, 0, to_points({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}), s));
        return s;
    };
    // Two derivative vectors, passed with three points in the last case so that the lengths
    // disagree.
    vn::vector<vnLinear::Vector> two;
    two.push_back({});
    two.push_back({});
    struct Case {
        const char* what;
        int dim;
        std::vector<Point> pts;
        bool derivatives;
    };
    const Case cases[] = {
        {"one point", 3, {{1, 1, 1}}, false},
        {"dimension 4", 4, {{0, 0, 0}, {1, 1, 1}}, false},
        {"derivatives of another length", 3, {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vnNK::nkCompactSpline s = filled();
        bool ok = c.derivatives ? splineThroughPointsWithDerivatives(c.dim, 3, 0, to_points(c.pts), two, s)
                                : splineThroughPoints(c.dim, 3, 0, to_points(c.pts), s);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.makeSpline(), nullptr);
    }
    // A solve stopped through the interrupt hook.
    kt::HeapScope scope;
    {
        // Must be filled before the hook is installed, since this fit has to succeed.
        vnNK::nkCompactSpline s = filled();
        nk_interrupt_fn old = nk_interrupt_hook;
        nk_interrupt_hook = stop_now;
        EXPECT_FALSE(splineThroughPoints(3, 3, 0, to_points({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}), s));
        // Restored before the checks, so the later calls and tests do not run with the stopping
        // hook.
        nk_interrupt_hook = old;
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.makeSpline(), nullptr);
    }
    // The inner block has ended, so the fit object is gone. The pools are not emptied first here,
    // unlike in the test of large fits, so these small solves must leave nothing live by
    // themselves.
    EXPECT_TRUE(scope.heap.live.empty());
}

}  // namespace
}  // namespace spline_fit_test
