/*
 * Checks that raising a spline's degree and cutting it in two leave the curve where it was, on
 * hand-made, seeded random and long pinned splines. A clamped end takes m equal knots here, not m
 * + 1, so k knots go with k - m + 1 points. Elevation returns a new spline, while a split shortens
 * the given one to its upper part and returns the lower part, linked to it in one ring. The split
 * tests therefore compare against an uncut copy and unlink the halves before their owners free
 * them.
 */
#include "SplineSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_split.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace elevate_split_test {
namespace {

// Frees its spline at the end of the scope, also when an ASSERT leaves the test early. A spline
// must have just one Owned, or it would be freed twice.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// The domain runs from node0 to noden. Further nodes lie outside these two, so the first and last
// nodes of the list are no substitute on a floating spline.
double t_start(nk_spline* s) { return *s->node0->t; }
double t_end(nk_spline* s) { return *s->noden->t; }

// Largest distance between a and b at 200 samples of [lo, hi].
double gap(nk_spline* a, nk_spline* b, double lo, double hi) {
    double worst = 0;
    // i runs from 0 to 200, so both ends are sampled. Both splines are evaluated at the same t,
    // which makes this stricter than comparing shapes: a reparametrised copy would fail. The
    // buffers limit dim to 3.
    for (int i = 0; i <= 200; ++i) {
        double t = lo + (hi - lo) * i / 200.0, pa[3], pb[3];
        nk_eval_point(t, a, pa);
        nk_eval_point(t, b, pb);
        worst = std::max(worst, std::sqrt(nk_vec_dist2(pa, pb, a->dim)));
    }
    return worst;
}

// A clamped spline over [0, 1] of degree m with interior knots, some doubled.
nk_spline* seeded(std::mt19937& rng, int m, int rat) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> knots(static_cast<std::size_t>(m), 0.0);
    int interior = 1 + static_cast<int>(rng() % 4);
    std::vector<double> inner;
    // Interior knots fall in [0.1, 0.9), clear of the clamped ends, and must be sorted before they
    // join the knot vector.
    for (int i = 0; i < interior; ++i) inner.push_back(0.1 + 0.8 * u(rng));
    std::sort(inner.begin(), inner.end());
    for (double v : inner) {
        knots.push_back(v);
        // A doubled knot needs degree 2 or more; at degree 1 it would let the curve jump. For m =
        // 1 the test stops before rng(), so no number is drawn.
        if (m > 1 && rng() % 3 == 0) knots.push_back(v);
    }
    knots.insert(knots.end(), static_cast<std::size_t>(m), 1.0);
    // For example m = 2 with knots 0, 0, v, 1, 1 gives 5 - 2 + 1 = 4 points.
    std::size_t count = knots.size() - static_cast<std::size_t>(m) + 1;
    std::vector<std::vector<double>> points;
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<double> p = {u(rng) * 4 - 2, u(rng) * 4 - 2, u(rng) * 4 - 2};
        // Both 1 and -1 for rat call for a weight. It lies between 0.5 and 1.5, so the denominator
        // cannot vanish.
        if (rat) p.push_back(0.5 + u(rng));
        points.push_back(p);
    }
    return kt::make_spline(3, m, knots, points, rat);
}

// Counts the distinct knots strictly inside the domain. It compares the t pointers, not the
// values, so a run of equal knots counts once only because its nodes share one t. The step onto
// noden is left out, as that is the domain end.
int distinct_interior(nk_spline* s) {
    int count = 0;
    for (nk_snode* n = s->node0; n != s->noden; n = n->next)
        if (n->next->t != n->t && n->next != s->noden) ++count;
    return count;
}

TEST(ElevateDegree, CubicBezierSpanGainsOnePointAndKeepsItsShape) {
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}));
    Owned e(nk_spline_elevate_degree(s.spline));
    ASSERT_NE(e.spline, nullptr);
    EXPECT_EQ(e.spline->m, 4);
    EXPECT_EQ(e.spline->n, 1);
    // The walk takes in the nodes outside the domain too. Degree 4 with one span has 4 + 4 knots
    // and 8 - 4 + 1 = 5 points, so three nodes carry no point.
    int points = 0, at_start = 0, at_end = 0;
    for (nk_snode* n = nk_spline_first_node(e.spline); n; n = n->next) {
        points += n->Pw ? 1 : 0;
        at_start += *n->t == 0.0 ? 1 : 0;
        at_end += *n->t == 1.0 ? 1 : 0;
    }
    EXPECT_EQ(points, 5);
    EXPECT_EQ(at_start, 4);
    EXPECT_EQ(at_end, 4);
    EXPECT_LT(gap(s.spline, e.spline, 0, 1), 1e-12);
}

TEST(ElevateDegree, SeededSplinesGainSpansPerInteriorKnotAndKeepShape) {
    std::mt19937 rng(84);
    for (int m = 1; m <= 6; ++m)
        for (int rat : {0, 1, -1})
            for (int rep = 0; rep < 4; ++rep) {
                Owned s(seeded(rng, m, rat));
                Owned e(nk_spline_elevate_degree(s.spline));
                ASSERT_NE(e.spline, nullptr) << m;
                EXPECT_EQ(e.spline->m, m + 1);
                // Keeping the continuity at a knot takes one more copy of it per degree raised,
                // and n counts the empty spans between equal knots. With m = 2, knots 0, 0, v, v,
                // 1, 1 have n = 3 and one distinct interior knot; three copies of v make n = 4.
                EXPECT_EQ(e.spline->n, s.spline->n + distinct_interior(s.spline)) << m;
                EXPECT_EQ(e.spline->node, e.spline->node0);
                // Points up to 2 from the origin, degree up to 7: rounding of both
                // evaluations reaches a few 1e-12.
                EXPECT_LT(gap(s.spline, e.spline, 0, 1), 1e-11) << m << " " << rat;
            }
}

// FNV-1a over the bits of every node's knot and control point.
std::uint64_t bits_hash(nk_spline* s) {
    std::uint64_t h = 1469598103934665603ull;
    // Feeds the low byte first by shifting, so the host's byte order plays no part. Exact bits
    // count: even 0.0 and -0.0 hash differently.
    auto mix = [&h](double v) {
        std::uint64_t b = std::bit_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i, b >>= 8) h = (h ^ (b & 0xff)) * 1099511628211ull;
    };
    int w = s->dim + (s->rat != 0 ? 1 : 0);
    for (nk_snode* n = nk_spline_first_node(s); n; n = n->next) {
        mix(*n->t);
        if (n->Pw)
            for (int k = 0; k < w; ++k) mix(n->Pw[k]);
    }
    return h;
}

// Long splines with runs of equal knots, clamped and floating, rational or
// not: the elevated knots and points keep the bits they had before the span
// search went on from one point to the next instead of from the domain start.
TEST(ElevateDegree, LongSplinesKeepTheirPinnedBits) {
    struct Case {
        int m, rat;
        bool clamped;
        std::uint64_t want;
    };
    for (Case c : {Case{3, 0, true, 10083343476353199102ull}, Case{3, 1, false, 6051846287115006896ull},
                   Case{2, -1, true, 8663481652510010437ull}, Case{5, 0, false, 5013106723561632406ull}}) {
        // The pinned hashes depend on each draw and its order: knots first, then the points. An
        // added or moved draw changes the input and so the hash.
        std::mt19937 rng(static_cast<unsigned>(31 * c.m + c.rat + 3));
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        std::vector<double> knots;
        // With m = 3 a floating start gives -2, -1 ahead of the 0 from the next loop; a clamped
        // one gives 0, 0 ahead of it.
        for (int i = 0; i < c.m - 1; ++i) knots.push_back(c.clamped ? 0.0 : i - c.m + 1.0);
        for (int i = 0; i <= 300; ++i) {
            knots.push_back(i);
            if (i > 0 && i < 300 && rng() % 5 == 0) knots.push_back(i);
            // This draw is independent of the one above, so a knot can occur three times, but only
            // where the degree is at least 3.
            if (i > 0 && i < 300 && c.m > 2 && rng() % 11 == 0) knots.push_back(i);
        }
        for (int i = 0; i < c.m - 1; ++i) knots.push_back(c.clamped ? 300.0 : 301.0 + i);
        std::size_t count = knots.size() - static_cast<std::size_t>(c.m) + 1;
        std::vector<std::vector<double>> points;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<double> p = {u(rng), u(rng), u(rng)};
            // Weights stay between 1 and 2.
            if (c.rat) p.push_back(1.5 + 0.5 * u(rng) / 2.0);
            points.push_back(p);
        }
        Owned s(kt::make_spline(3, c.m, knots, points, c.rat));
        Owned e(nk_spline_elevate_degree(s.spline));
        ASSERT_NE(e.spline, nullptr);
        EXPECT_EQ(bits_hash(e.spline), c.want) << c.m << " " << c.rat;
        EXPECT_LT(gap(s.spline, e.spline, 0, 300), 1e-11) << c.m << " " << c.rat;
    }
}

TEST(ElevateDegree, RefusesNullAndTooHighDegrees) {
    EXPECT_EQ(nk_spline_elevate_degree(nullptr), nullptr);
    // 32 zeros and 32 ones make a single span of degree 32 with 64 - 32 + 1 = 33 points, valid
    // input whose degree is too high to raise.
    std::vector<double> knots(64, 0.0);
    for (std::size_t i = 32; i < 64; ++i) knots[i] = 1.0;
    Owned s(kt::make_spline(1, 32, knots, std::vector<std::vector<double>>(33, {1.0})));
    EXPECT_EQ(nk_spline_elevate_degree(s.spline), nullptr);
}

TEST(SplitSpline, PartsMatchTheSourceOnTheirDomains) {
    std::mt19937 rng(7);
    for (int m = 1; m <= 5; ++m)
        for (int rat : {0, 1})
            for (double t : {0.05, 0.37, 0.5, 0.93}) {
                // The seeded interior knots lie in [0.1, 0.9), so 0.05 cuts the first span and
                // 0.93 the last, while 0.37 and 0.5 may fall anywhere among them.
                Owned src(seeded(rng, m, rat));
                Owned s(nk_spline_dup(src.spline, nullptr, nullptr));
                Owned before(nk_spline_split(s.spline, t));
                ASSERT_NE(before.spline, nullptr);
                EXPECT_EQ(s.spline->prev, before.spline);
                EXPECT_EQ(before.spline->next, s.spline);
                EXPECT_DOUBLE_EQ(t_start(before.spline), 0.0);
                EXPECT_DOUBLE_EQ(t_end(before.spline), t);
                EXPECT_DOUBLE_EQ(t_start(s.spline), t);
                EXPECT_DOUBLE_EQ(t_end(s.spline), 1.0);
                EXPECT_EQ(s.spline->form, -2);
                EXPECT_LT(gap(src.spline, before.spline, 0, t), 1e-12);
                EXPECT_LT(gap(src.spline, s.spline, t, 1), 1e-12);
                // Unlink before the frees so each owner frees one record.
                before.spline->next = before.spline->prev = before.spline;
                s.spline->next = s.spline->prev = s.spline;
            }
}

TEST(SplitSpline, AtASimpleKnotSharesThePointAndKeepsTheSpanCount) {
    Owned s(kt::make_spline(2, 2, {0, 0, 1, 2, 3, 3}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}));
    int spans = s.spline->n;
    Owned before(nk_spline_split(s.spline, 1.0));
    ASSERT_NE(before.spline, nullptr);
    // Cutting at an existing knot adds no span: 3 becomes 1 + 2. A cut inside a span would give
    // one more.
    EXPECT_EQ(before.spline->n + s.spline->n, spans);
    // At degree 2 the last point sits one node past noden, the first at node0. The two must agree
    // to the bit, or the halves would not meet exactly.
    const double* last = before.spline->noden->next->Pw;
    const double* first = s.spline->node0->Pw;
    EXPECT_EQ(last[0], first[0]);
    EXPECT_EQ(last[1], first[1]);
    EXPECT_EQ(*nk_spline_first_node(s.spline)->t, 1.0);
    before.spline->next = before.spline->prev = before.spline;
    s.spline->next = s.spline->prev = s.spline;
}

TEST(SplitSpline, EndsGiveNullOrTheSplineItself) {
    struct Case {
        double t;
        bool itself;
    };
    for (Case c :
         {Case{-1.0, false}, Case{0.0, false}, Case{1e-11, false}, Case{1.0, true}, Case{3.0, true}}) {
        Owned s(kt::make_spline(2, 2, {0, 0, 0.5, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}));
        // Kept as a plain pointer because r may be s.spline itself, which a second Owned would
        // free again. The 1e-11 case shows that a cut just inside the start counts as the start.
        nk_spline* r = nk_spline_split(s.spline, c.t);
        EXPECT_EQ(r, c.itself ? s.spline : nullptr) << c.t;
    }
}

TEST(SplitSpline, PeriodicAtTPlusPeriodSplitsAsAtT) {
    // Uniform cubic with the first three points repeated at the end.
    std::vector<std::vector<double>> pts = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    std::vector<double> knots = {-2, -1, 0, 1, 2, 3, 4, 5, 6};
    Owned a(kt::make_spline(2, 3, knots, pts, 0, 2));
    Owned b(kt::make_spline(2, 3, knots, pts, 0, 2));
    Owned ref(kt::make_spline(2, 3, knots, pts, 0, 2));
    Owned pa(nk_spline_split(a.spline, 1.5));
    // The domain is [0, 4], so 5.5 wraps to 1.5. These values are exact in binary, which lets the
    // comparisons of the two cuts demand a gap of exactly zero.
    Owned pb(nk_spline_split(b.spline, 1.5 + 4.0));
    ASSERT_NE(pa.spline, nullptr);
    ASSERT_NE(pb.spline, nullptr);
    EXPECT_EQ(gap(pa.spline, pb.spline, 0, 1.5), 0.0);
    EXPECT_EQ(gap(a.spline, b.spline, 1.5, 4), 0.0);
    EXPECT_LT(gap(ref.spline, pa.spline, 0, 1.5), 1e-12);
    EXPECT_LT(gap(ref.spline, a.spline, 1.5, 4), 1e-12);
    for (nk_spline* s : {a.spline, b.spline, pa.spline, pb.spline}) s->next = s->prev = s;
}

}  // namespace
}  // namespace elevate_split_test
