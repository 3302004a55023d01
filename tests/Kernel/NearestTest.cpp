/*
 * Checks the search for the point of a spline, or of a ring of splines, nearest to a given point,
 * and the lookup of the spline that holds a parameter. Small shapes with answers known by hand
 * cover ties, empty spans and ends, while dense sampling bounds the answer elsewhere. Besides its
 * result, a query leaves a position behind: the spline's current node and the curve's current
 * spline `bs`. The tests read that state and, for the lookup, set it beforehand, because the
 * search starts from it.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_conic.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_curve_locate.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace nearest_test {
namespace {

// Frees in the destructor, so a failing ASSERT that leaves the test early still releases the
// spline. Keep one Owned per spline: a copy would hold the same pointer and free it again.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// Squared distance, so tolerances on it are in squared length. The buffer limits this to splines
// of at most three dimensions.
double dist2_at(nk_spline* s, double t, const double* p) {
    double c[3];
    nk_eval_point(t, s, c);
    return nk_vec_dist2(c, p, s->dim);
}

int visits = 0;
// Offers nothing to the search and only counts the call; the query that uses it still answers 1.
int counting(nk_spline*, int, double**) {
    ++visits;
    return -1;
}

TEST(Nearest, EdgeCases) {
    double t = -1;
    int error = -1;
    // An arch whose two ends are equally near: the start wins the tie.
    Owned arch(kt::make_spline(2, 2, {2, 2, 4, 4}, {{0, 0}, {1, 2}, {2, 0}}));
    // Squared distance to either end is 1 + 25 = 26, so only the tie rule decides between t = 2
    // and t = 4.
    double below[2] = {1, -5};
    ASSERT_EQ(nk_spline_nearest(arch.spline, below, &t, &error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(t, 2.0);
    // Above the apex: the interior stationary point.
    double above[2] = {1, 3};
    ASSERT_EQ(nk_spline_nearest(arch.spline, above, &t, &error), 1);
    EXPECT_NEAR(t, 3.0, 1e-12);

    // A one-span arc seen from its centre: constant distance, the span start.
    double s[2] = {1, 0}, e[2] = {0, 1}, o[2] = {0, 0}, down[3] = {0, 0, -1};
    int status = 0;
    Owned arc(nk_arc_spline(s, e, o, down, 1.0, 2, &status));
    ASSERT_EQ(arc.spline->n, 1);
    ASSERT_EQ(nk_spline_nearest(arc.spline, o, &t, &error), 1);
    EXPECT_EQ(t, 0.0);

    // Empty spans (a double knot) are never visited; a point on the spline is
    // at distance 0.
    Owned kinked(kt::make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}));
    double far[2] = {2, 50}, best = -2.0;
    visits = 0;
    ASSERT_EQ(nk_spline_nearest_cb(kinked.spline, counting, 0, far, &best, &t, &error), 1);
    // Six knots make five intervals, but only [0, 1] and [1, 2] have length, hence two calls.
    EXPECT_EQ(visits, 2);
    double on[2];
    nk_eval_point(1.25, kinked.spline, on);
    // The first query was handed the address of best, so it is set back to give both queries the
    // same starting value.
    best = -2.0;
    ASSERT_EQ(nk_spline_nearest_cb(kinked.spline, nk_no_candidates, 0, on, &best, &t, &error), 1);
    EXPECT_LT(best, 1e-24);
    EXPECT_NEAR(t, 1.25, 1e-9);
    EXPECT_EQ(*kinked.spline->node->t, 1.0) << "the best span stays current";
}

// A curve over the given splines, linked into a ring in order.
nk_curve* ring(int dim, const std::vector<nk_spline*>& splines) {
    nk_curve* c = nk_curve_new(dim);
    for (nk_spline* s : splines) {
        if (!c->bs0) {
            c->bs0 = s;
            continue;
        }
        // The tail is found through the head's prev, so the first spline must arrive linked to
        // itself.
        nk_spline* last = c->bs0->prev;
        s->prev = last;
        s->next = c->bs0;
        last->next = s;
        c->bs0->prev = s;
    }
    c->nbs = static_cast<int>(splines.size());
    return c;
}

TEST(Nearest, CurveOfTwelveSplines) {
    std::vector<nk_spline*> splines;
    for (int i = 0; i < 12; ++i)
        splines.push_back(kt::make_spline(2, 2, {double(i), double(i), i + 1.0, i + 1.0},
                                          {{double(i), 0}, {i + 0.5, i % 2 ? -1.0 : 1.0}, {i + 1.0, 0}}));
    nk_curve* c = ring(2, splines);
    // Arches alternate up and down; number 7 dips to (7.5, -0.5), 2.5 away from this point, while
    // its neighbours stay at or above y = 0.
    double p[2] = {7.5, -3}, t = -1;
    int error = -1;
    // Boxes and the scratch pool fill on the first query.
    ASSERT_EQ(nk_curve_nearest(c, p, &t, &error), 1);
    {
        // The scope starts with empty pools: its first query fills them again from its heap.
        kt::HeapScope scope;
        ASSERT_EQ(nk_curve_nearest(c, p, &t, &error), 1);
        const auto pooled = scope.heap.live;
        const long before = scope.heap.allocations;
        ASSERT_EQ(nk_curve_nearest(c, p, &t, &error), 1);
        EXPECT_GT(scope.heap.allocations, before) << "more than ten splines: arrays from the hook";
        // The later query allocated, yet the live blocks match the earlier snapshot, so its
        // temporary arrays were given back.
        EXPECT_EQ(scope.heap.live, pooled);
    }
    EXPECT_EQ(c->bs, splines[7]);
    double best = 1e300;
    for (int i = 0; i <= 12000; ++i) {
        double q[2];
        double u = 12.0 * i / 12000;
        // The last sample has u = 12, which would index past the twelve splines, so it is held to
        // number 11.
        nk_spline* s = splines[std::min(11, static_cast<int>(u))];
        nk_eval_point(u, s, q);
        best = std::fmin(best, nk_vec_dist2(q, p, 2));
    }
    // One-sided on purpose: the answer may beat the samples, spaced 0.001 apart, but must not lose
    // to them.
    EXPECT_LE(dist2_at(c->bs, t, p), best + 1e-12);
    nk_curve_free(&c);
}

// Seeded splines and points: dense samples polished by Newton never beat the
// answer.
TEST(Nearest, SeededOracle) {
    std::mt19937 rng(146);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int trial = 0; trial < 3; ++trial) {
        int m = 1 + trial, n = 4;
        // End knots are repeated m times: degree 2 gives 0 0 1 2 3 4 4, seven knots for six
        // control points.
        std::vector<double> knots;
        for (int i = 0; i < m - 1; ++i) knots.push_back(0);
        for (int i = 0; i <= n; ++i) knots.push_back(i);
        for (int i = 0; i < m - 1; ++i) knots.push_back(n);
        std::vector<std::vector<double>> pts;
        for (int i = 0; i < m + n; ++i) {
            std::vector<double> row{4 * unit(rng), 4 * unit(rng), 4 * unit(rng)};
            if (trial == 1) row.push_back(0.5 + unit(rng));
            pts.push_back(row);
        }
        Owned s(kt::make_spline(3, m, knots, pts, trial == 1 ? 1 : 0));
        double p[3] = {4 * unit(rng), 4 * unit(rng), 4 * unit(rng)}, t = -1;
        int error = -1;
        ASSERT_EQ(nk_spline_nearest(s.spline, p, &t, &error), 1);
        double answer = dist2_at(s.spline, t, p);
        const int samples = 100000;
        for (int i = 0; i <= samples; ++i) {
            double u = double(n) * i / samples, c[3], d[3];
            nk_eval_point_d1(u, s.spline, c, d);
            double r[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
            double dd = nk_vec_dot(d, d, 3);
            // One step onto the tangent line, without the second derivative term, held to the
            // domain. A zero derivative skips it to avoid dividing by zero. Wherever u lands it is
            // a point of the spline, so the bound stays valid.
            if (dd > 0) u = std::fmin(double(n), std::fmax(0.0, u - nk_vec_dot(r, d, 3) / dd));
            ASSERT_GE(dist2_at(s.spline, u, p), answer - 1e-12) << trial << " at " << u << " answer " << t;
        }
    }
}

TEST(CurveLocate, ForwardBackwardAndPeriodic) {
    std::vector<nk_spline*> parts;
    for (int i = 0; i < 3; ++i)
        parts.push_back(kt::make_spline(2, 1, {double(i), i + 1.0}, {{double(i), 0}, {i + 1.0, 0}}));
    nk_curve* c = ring(2, parts);
    // A parameter outside [0, 3] answers 0 and leaves the spline at that end current. A shared end
    // goes to the first spline met: t = 1 stays in spline 0 when starting there, but coming back
    // from spline 2 it stops at spline 1.
    struct Case {
        int from;  // current spline before, -1 none
        double t;
        int answer, current;
    } cases[] = {
        {0, 2.5, 1, 2}, {0, 5, 0, 2},    {0, -1, 0, 0}, {0, 1, 1, 0},
        {2, 1, 1, 1},   {-1, 0.5, 1, 0}, {2, -1, 0, 0}, {1, 3, 1, 2},
    };
    for (const Case& k : cases) {
        c->bs = k.from < 0 ? nullptr : parts[std::size_t(k.from)];
        EXPECT_EQ(nk_curve_locate(k.t, c), k.answer) << k.from << " " << k.t;
        EXPECT_EQ(c->bs, parts[std::size_t(k.current)]) << k.from << " " << k.t;
    }
    nk_curve_free(&c);
    EXPECT_EQ(nk_curve_locate(0.0, nullptr), 0);

    nk_spline* loop = kt::make_spline(2, 1, {0, 2 * M_PI}, {{0, 0}, {1, 0}}, 0, 2);
    nk_curve* periodic = ring(2, {loop});
    // Outside [0, 2 pi] but still found, unlike t = 5 on the open curve: whole periods bring 7.0
    // to about 0.717 and -7.0 to about 5.566.
    EXPECT_EQ(nk_curve_locate(7.0, periodic), 1);
    EXPECT_EQ(periodic->bs, loop);
    EXPECT_EQ(nk_curve_locate(-7.0, periodic), 1);
    nk_curve_free(&periodic);
}

}  // namespace
}  // namespace nearest_test
