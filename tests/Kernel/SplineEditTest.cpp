/*
 * Checks the operations that edit, copy or build kernel splines: knot insertion, clamping,
 * reparametrisation, duplication and point-by-point construction. Tests build a spline from fixed
 * tables or from a seeded generator, sample the curve, run the operation and sample again, since
 * the edits must leave the curve's shape alone. Where an operation must change nothing, a snapshot
 * of the whole node list is compared exactly instead. Splines are raw pointers that the tests own
 * and release, and in tests with a heap scope that must happen before the final check that no
 * allocation is live.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace spline_edit_test {
namespace {

using kt::make_spline;
using Points = std::vector<std::vector<double>>;

// The kernel's free takes the address of a void pointer, so the typed pointer goes through a
// local. That call can only change the local, which is why the caller's pointer is nulled
// separately here.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

// Everything that describes a spline, knot sharing included, for exact comparisons.
struct Snapshot {
    std::vector<double> values;
    // One entry per node: 1 when the node points at the same double as the node before it. Equal
    // values held in two separate doubles give 0, so an edit that loses the sharing shows up even
    // though the knot values still agree.
    std::vector<int> shared;
    std::vector<double> coords;
    int n = 0, m = 0, rat = 0, ctype = 0;
    bool operator==(const Snapshot&) const = default;
};

// Walks from the first node, not from node0, so the leading knots are included. A node without a
// knot is recorded as NaN, which is unequal even to itself, so snapshots holding one do not
// compare equal.
Snapshot snapshot(const nk_spline* s) {
    Snapshot out;
    out.n = s->n, out.m = s->m, out.rat = s->rat, out.ctype = s->ctype;
    int w = s->dim + (s->rat != 0 ? 1 : 0);
    for (nk_snode* n = nk_spline_first_node(s); n; n = n->next) {
        out.values.push_back(n->t ? *n->t : NAN);
        out.shared.push_back(n->prev && n->prev->t == n->t ? 1 : 0);
        // A spline has m - 1 more knots than control points, so the nodes ahead of node0
        // contribute a knot but no coordinates.
        if (n->Pw)
            for (int k = 0; k < w; ++k) out.coords.push_back(n->Pw[k]);
    }
    return out;
}

std::vector<double> knot_values(const nk_spline* s) {
    std::vector<double> out;
    for (nk_snode* n = nk_spline_first_node(s); n; n = n->next) out.push_back(*n->t);
    return out;
}

// Starts at node0, while knot_values starts at the first node. The two tables are therefore offset
// by m - 1: point 0 belongs to the knot at index m - 1. A rational point has one extra entry, its
// weight.
Points control_points(const nk_spline* s) {
    Points out;
    int w = s->dim + (s->rat != 0 ? 1 : 0);
    for (nk_snode* n = s->node0; n; n = n->next) out.push_back(std::vector<double>(n->Pw, n->Pw + w));
    return out;
}

// The derivative order is 0, so one output row is enough. A failed evaluation is reported through
// EXPECT, and the point is returned all the same.
std::vector<double> point_at(nk_spline* s, double t) {
    std::vector<double> p(static_cast<std::size_t>(s->dim));
    double* out[1] = {p.data()};
    EXPECT_GE(nk_eval1(t, s, 1, 0, out), 0);
    return p;
}

// Samples at equal fractions of the current domain, both ends included, so count must be at least
// 2. Because the parameters are fractions, a list taken before a linear change of domain can be
// compared index by index with one taken after it.
std::vector<std::vector<double>> samples(nk_spline* s, int count) {
    double d[2];
    nk_domain(s, d);
    std::vector<std::vector<double>> out;
    for (int i = 0; i < count; ++i) out.push_back(point_at(s, d[0] + (d[1] - d[0]) * i / (count - 1)));
    return out;
}

// The largest coordinate magnitude, but at least 1, so a tolerance multiplied by it does not
// shrink towards zero for points close to the origin.
double scale_of(const std::vector<std::vector<double>>& pts) {
    double m = 1.0;
    for (const auto& p : pts)
        for (double v : p) m = std::fmax(m, std::fabs(v));
    return m;
}

// Random splines: degree m, n spans, clamped (kind 0), unclamped (1) or
// periodic (2; the last m points repeat the first m and the knots repeat
// their gaps).
nk_spline* random_spline(std::mt19937_64& rng, int m, int n, int rat, int kind, int dim = 2) {
    std::uniform_real_distribution<double> coord(-3, 3), weight(0.5, 2), gap(0.3, 2);
    // Knot count for n spans of degree m: n + 1 domain knots plus m - 1 on either side. With m = 3
    // and n = 4 that is 9 knots, node0 stands at index 2, and n + m = 7 points are needed.
    int total = n + 2 * m - 1;
    std::vector<double> gaps;
    for (int i = 0; i < n; ++i) gaps.push_back(gap(rng));
    std::vector<double> knots(static_cast<std::size_t>(total));
    double t = 0;
    for (int i = 0; i < total; ++i) {
        int d = i - (m - 1);  // domain index
        // For a clamped spline this loop settles just the leading zeros. The knots from index m on
        // are written again below from the gaps, though the values drawn here still advance the
        // generator.
        if (kind == 0 && i < m) {
            knots[static_cast<std::size_t>(i)] = 0;
            continue;
        }
        if (kind == 0 && d > n) {
            knots[static_cast<std::size_t>(i)] = knots[static_cast<std::size_t>(i - 1)];
            continue;
        }
        // The double modulo keeps the index in range for the knots ahead of the domain. With n = 5
        // and m = 3, i = 1 gives d = -1, and (-2 % 5 + 5) % 5 = 3, so the step from knot -2 to -1
        // equals the step from knot 3 to 4, one period later.
        if (i > 0) t += kind == 2 ? gaps[static_cast<std::size_t>(((d - 1) % n + n) % n)] : gap(rng);
        knots[static_cast<std::size_t>(i)] = t;
    }
    if (kind == 0) {
        // Clamped: node0 and the m - 1 before it share 0; the end likewise.
        for (int i = m; i < total; ++i) {
            // Domain knots 1 to n advance by their gap, and the m - 1 knots after them repeat the
            // last one. With m = 2 and gaps 1 and 2 the table becomes 0 0 1 3 3.
            int d = i - (m - 1);
            if (d <= n)
                knots[static_cast<std::size_t>(i)] =
                    knots[static_cast<std::size_t>(i - 1)] + gaps[static_cast<std::size_t>(d - 1)];
            else
                knots[static_cast<std::size_t>(i)] = knots[static_cast<std::size_t>(i - 1)];
        }
    }
    Points points(static_cast<std::size_t>(n + m));
    for (auto& p : points) {
        for (int k = 0; k < dim; ++k) p.push_back(coord(rng));
        if (rat != 0) {
            double w = weight(rng);
            // Flag -1 stores coordinates already multiplied by the weight, flag 1 stores them
            // plain; in both the weight comes last. The scaling has to happen before the weight is
            // appended, or the weight would be squared.
            if (rat == -1)
                for (auto& v : p) v *= w;
            p.push_back(w);
        }
    }
    if (kind == 2)
        for (int i = 0; i < m; ++i)
            points[static_cast<std::size_t>(n + i)] = points[static_cast<std::size_t>(i)];
    return make_spline(dim, m, knots, points, rat, kind == 2 ? 2 : -2);
}

// The new spline's knot and point tables through the reference evaluator.
void expect_reference_agrees(nk_spline* s, std::mt19937_64& rng, const std::string& what) {
    auto knots = knot_values(s);
    auto points = control_points(s);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    // Index in the knot table of the knot that starts the current span. It begins at node0's
    // place, m - 1, and must advance with the node on skipped spans too, which is why the
    // increment sits in the loop header.
    int c = s->m - 1;
    for (nk_snode* n = s->node0; n != s->noden; n = n->next, ++c) {
        // Two nodes sharing one double enclose an empty span, which has no interior parameter to
        // test.
        if (n->next->t == n->t) continue;
        double x = *n->t + (*n->next->t - *n->t) * unit(rng);
        auto ref = kt::reference_eval(s->dim, s->m, knots, points, s->rat, x, c, 0);
        auto got = point_at(s, x);
        for (int k = 0; k < s->dim; ++k)
            ASSERT_NEAR(got[static_cast<std::size_t>(k)], ref[0][static_cast<std::size_t>(k)],
                        1e-11 * scale_of(ref))
                << what;
    }
}

TEST(SplineEdit, InsertionKeepsTheCurve) {
    std::mt19937_64 rng(80);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 180; ++round) {
        // The degree, weight flag and kind repeat every 5 * 3 * 3 = 45 rounds. As 45 and 4 have no
        // common factor, 180 rounds pair each combination with each of the four round % 4 cases
        // that place x below.
        int m = 1 + round % 5, rat = (round / 5) % 3 - 1, kind = (round / 15) % 3;
        if (m == 1 && kind == 2) kind = 1;
        // A periodic spline gets at least m spans, so the m points repeated at its end are copies
        // of m distinct leading points.
        int n = (kind == 2 ? m : 1) + static_cast<int>(rng() % 5);
        nk_spline* s = random_spline(rng, m, n, rat, kind);
        std::string what = "round " + std::to_string(round) + " m " + std::to_string(m) + " rat " +
                           std::to_string(rat) + " kind " + std::to_string(kind);
        ASSERT_EQ(nk_is_closed(s, 1e-10, 1e-6) == 2, kind == 2) << what;
        auto before = samples(s, 200);
        double d[2];
        nk_domain(s, d);
        double x = d[0] + (d[1] - d[0]) * (0.02 + 0.96 * unit(rng));
        // More than one span is needed for node0's successor to be an interior knot, not the
        // domain end. Degree 1 is left out because a simple knot already has the full multiplicity
        // there, and nothing could be added.
        bool on_knot = round % 4 == 1 && s->n > 1 && m > 1;
        if (on_knot) x = *s->node0->next->t + 1e-12;  // on an existing knot
        if (kind == 2 && round % 4 == 2)
            x = d[0] + (d[1] - d[0]) * (round % 8 == 2 ? 0.01 : 0.99);  // by the seam
        // mult is the multiplicity to reach, not the number of knots to add. A simple knot of a
        // cubic asked for 3 gains 2, so the count is at least 1 in every round.
        int mult = on_knot ? m : 1 + static_cast<int>(rng() % static_cast<unsigned>(m));
        int spans = s->n;
        int count = nk_spline_insert_knot(x, mult, s, 1e-10);
        EXPECT_GE(count, 1) << what;
        EXPECT_EQ(s->n, spans + count) << what;
        // Insertion leaves the domain as it was, so both lists hold points at the same parameters.
        auto after = samples(s, 200);
        double scale = scale_of(before);
        for (std::size_t i = 0; i < before.size(); ++i)
            for (std::size_t k = 0; k < before[i].size(); ++k)
                ASSERT_NEAR(after[i][k], before[i][k], 1e-12 * scale * 10) << what << " sample " << i;
        expect_reference_agrees(s, rng, what);
        if (kind == 2) {
            // Still periodic: the last m points repeat the first m.
            nk_snode* a = s->node0;
            nk_snode* b = s->noden;
            for (int i = 0; i < m; ++i, a = a->next, b = b->next)
                for (int k = 0; k < 2 + (rat != 0); ++k)
                    EXPECT_NEAR(a->Pw[k], b->Pw[k], 1e-12 * scale) << what;
            EXPECT_EQ(nk_is_closed(s, 1e-10, 1e-6), 2) << what;
        }
        EXPECT_EQ(nk_check(s), 0) << what;
        release(s);
    }
}

TEST(SplineEdit, InsertionAtExistingKnotsAndTypes) {
    kt::HeapScope heap;
    // Eight knots at degree 3 make three spans, 0 to 1, 1 to 2 and 2 to 3, with 1 and 2 as simple
    // interior knots.
    nk_spline* s =
        make_spline(2, 3, {0, 0, 0, 1, 2, 3, 3, 3}, {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 1}});
    // Within the tolerance of knot 1: one more node shares its double.
    double* one = s->node0->next->t;
    // The knot at 1 has multiplicity 1 and 2 is asked for, so one knot is added and the span count
    // goes from 3 to 4. The existing value wins over the 1 + 1e-11 passed in.
    EXPECT_EQ(nk_spline_insert_knot(1.0 + 1e-11, 2, s, 1e-10), 1);
    EXPECT_EQ(s->node0->next->next->t, one);
    EXPECT_EQ(*one, 1.0);
    EXPECT_EQ(s->n, 4);
    // Already at the asked multiplicity: nothing changes, value by value.
    Snapshot before = snapshot(s);
    EXPECT_EQ(nk_spline_insert_knot(1.0, 2, s, 1e-10), 0);
    EXPECT_EQ(snapshot(s), before);
    EXPECT_EQ(nk_spline_insert_knot(0.0, 1, s, 1e-10), 0) << "the domain ends take nothing";
    EXPECT_EQ(nk_spline_insert_knot(3.0 - 1e-11, 1, s, 1e-10), 0);
    // A parameter outside the domain, a multiplicity of zero and a null spline all return 0, the
    // same answer as when there is nothing to add.
    EXPECT_EQ(nk_spline_insert_knot(7.0, 1, s, 1e-10), 0);
    EXPECT_EQ(nk_spline_insert_knot(1.5, 0, s, 1e-10), 0);
    EXPECT_EQ(nk_spline_insert_knot(1.5, 1, nullptr, 1e-10), 0);
    // The current node ends at the last domain node at or below x.
    EXPECT_EQ(nk_spline_insert_knot(2.5, 1, s, 1e-10), 1);
    EXPECT_EQ(*s->node->t, 2.5);
    release(s);

    nk_spline* bezier = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 2}, {2, 0}});
    bezier->ctype = NK_BEZIER;
    EXPECT_EQ(nk_spline_insert_knot(0.5, 1, bezier, 1e-10), 1);
    // Splitting at 0.5 leaves two spans, which are no longer a single Bezier segment, so the type
    // must be reset.
    EXPECT_EQ(bezier->ctype, 0);
    EXPECT_EQ(nk_check(bezier), 0);
    release(bezier);

    // Flag 1: the weights blend first, so a circle quadrant stays on the circle.
    const double r = std::sqrt(0.5);
    nk_spline* arc = make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {r, r, r}, {0, 1, 1}}, 1);
    // Flag 1 wants plain coordinates, so the middle point has to be the tangent corner (1, 1) with
    // weight r.
    arc->node0->next->Pw[0] = 1, arc->node0->next->Pw[1] = 1;
    EXPECT_EQ(nk_spline_insert_knot(0.3, 2, arc, 1e-10), 2);
    // The step of 1/64 is exact in binary, so the loop lands on t = 1 and includes the end point.
    for (double t = 0; t <= 1; t += 1.0 / 64) {
        auto p = point_at(arc, t);
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1], 1.0, 1e-14) << t;
    }
    // The first new point lies 0.3 of the way from the first control point to the second, so its
    // weight is 0.7 * 1 + 0.3 * 0.7071, about 0.912.
    EXPECT_NEAR(arc->node0->next->Pw[2], 1 - 0.3 + 0.3 * r, 1e-15) << "the blended weight";
    release(arc);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(SplineEdit, ClampCodesAndCuts) {
    std::mt19937_64 rng(3);
    // Each case builds its spline, may corrupt it, and undoes that before the free.
    static double* spare = nullptr;
    struct Case {
        const char* name;
        std::function<nk_spline*()> build;
        std::function<void(nk_spline*)> undo;
        int which, expected;
    } cases[] = {
        {"which 2",
         [] {
             return make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}});
         },
         nullptr, 2, 1},
        {"null", [] { return static_cast<nk_spline*>(nullptr); }, nullptr, 0, 1},
        {"degree 0",
         [] {
             nk_spline* s = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}});
             s->m = 0;
             return s;
         },
         [](nk_spline* s) { s->m = 1; }, 0, 1},
        {"start above the degree",
         [] {
             nk_spline* s = make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
             spare = s->node0->next->t;
             // Pointing the interior node at the start knot turns 0 0 1 2 2 into 0 0 0 2 2, a
             // triple knot at degree 2. The end case below does the same at the other side and
             // expects its own code.
             s->node0->next->t = s->node0->t;
             return s;
         },
         [](nk_spline* s) { s->node0->next->t = spare; }, -1, 2},
        {"end above the degree",
         [] {
             nk_spline* s = make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
             spare = s->noden->prev->t;
             s->noden->prev->t = s->noden->t;
             return s;
         },
         [](nk_spline* s) { s->noden->prev->t = spare; }, 1, 3},
        {"clamped already",
         [] {
             return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}});
         },
         nullptr, 0, 0},
    };
    for (auto& c : cases) {
        nk_spline* s = c.build();
        EXPECT_EQ(nk_spline_clamp(s, c.which), c.expected) << c.name;
        // The null case has nothing to restore or free.
        if (!s) continue;
        if (c.undo) c.undo(s);
        release(s);
    }

    // A periodic spline becomes closed with full multiplicity at both ends.
    nk_spline* periodic = random_spline(rng, 3, 5, 0, 2);
    auto before = samples(periodic, 50);
    double d[2];
    nk_domain(periodic, d);
    EXPECT_EQ(nk_spline_clamp(periodic, 0), 0);
    EXPECT_EQ(periodic->form, 1);
    EXPECT_TRUE(nk_spline_end_clamped(periodic, 0));
    EXPECT_TRUE(nk_spline_end_clamped(periodic, 1));
    auto after = samples(periodic, 50);
    for (std::size_t i = 0; i < before.size(); ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(after[i][k], before[i][k], 1e-12 * scale_of(before));
    EXPECT_EQ(nk_check(periodic), 0);
    release(periodic);

    // Clamping a cubic's start at x: x is the first knot, shared by the two
    // leading nodes, C(t0) is the old C(x), the span count stays.
    for (int rat : {0, 1, -1}) {
        nk_spline* s = random_spline(rng, 3, 4, rat, 1);
        // A point 40 percent into the first span. The cut drops the curve before x but removes no
        // whole span, which is why the span count can stay.
        double x = *s->node0->t + 0.4 * (*s->node0->next->t - *s->node0->t);
        auto cx = point_at(s, x);
        // Generated gaps are at least 0.3, so this parameter lies inside the last span. It checks
        // that cutting the start leaves the far end of the curve alone.
        auto tail = point_at(s, *s->noden->t - 0.1);
        int spans = s->n;
        EXPECT_EQ(nk_spline_clamp_start(s, x), 1);
        EXPECT_EQ(*s->node0->t, x);
        EXPECT_EQ(s->node0->prev->t, s->node0->t);
        EXPECT_EQ(s->node0->prev->prev->t, s->node0->t);
        EXPECT_EQ(s->n, spans);
        EXPECT_EQ(s->form, -2);
        auto c0 = point_at(s, x);
        auto tail2 = point_at(s, *s->noden->t - 0.1);
        for (int k = 0; k < 2; ++k) {
            EXPECT_NEAR(c0[k], cx[k], 1e-12) << rat;
            EXPECT_NEAR(tail2[k], tail[k], 1e-12) << rat;
        }
        // The end likewise, through clamp_ends.
        double y = *s->noden->t - 0.3 * (*s->noden->t - *s->noden->prev->t);
        auto cy = point_at(s, y);
        // The start is already clamped at x from the step above, so this call has just the end
        // left to move and must still report success.
        EXPECT_EQ(nk_spline_clamp_ends(x, y, s), 1);
        EXPECT_EQ(*s->noden->t, y);
        EXPECT_EQ(s->noden->next->t, s->noden->t);
        auto cn = point_at(s, y);
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(cn[k], cy[k], 1e-12) << rat;
        EXPECT_EQ(nk_check(s), 0) << rat;
        release(s);
    }
    // Too close to the first span's end: refused, nothing changed.
    nk_spline* s = random_spline(rng, 3, 4, 0, 1);
    Snapshot before_clamp = snapshot(s);
    EXPECT_EQ(nk_spline_clamp_start(s, *s->node0->next->t - 0.5e-10), 0);
    EXPECT_EQ(nk_spline_clamp_end(s, *s->noden->prev->t + 0.5e-10), 0);
    EXPECT_EQ(snapshot(s), before_clamp);
    EXPECT_EQ(nk_spline_clamp_start(nullptr, 0), 0);
    release(s);
}

// The distance from p to the curve: dense sampling, then from every local
// minimum of the samples Newton steps, halved until they bring the point closer.
double distance_to(nk_spline* s, const std::vector<double>& p) {
    double d[2];
    nk_domain(s, d);
    // Distance from the target to the curve at t, used both for the coarse scan and to accept or
    // reject Newton steps.
    auto dist = [&](double t) {
        auto q = point_at(s, t);
        return nk_vec_dist(q.data(), p.data(), s->dim);
    };
    const int count = 300;
    std::vector<double> ts, fs;
    for (int i = 0; i <= count; ++i) {
        ts.push_back(d[0] + (d[1] - d[0]) * i / count);
        fs.push_back(dist(ts.back()));
    }
    double result = INFINITY;
    for (int i = 0; i <= count; ++i) {
        // Skips samples with a strictly closer neighbour. Equal neighbours both stay as starting
        // points, and an end of the domain is compared with its one neighbour.
        if ((i > 0 && fs[i] > fs[i - 1]) || (i < count && fs[i] > fs[i + 1])) continue;
        double best = ts[i], e = fs[i];
        for (int it = 0; it < 100 && e > 1e-13; ++it) {
            double a[3], b[3], c[3];
            double* out[3] = {a, b, c};
            nk_eval1(best, s, 1, 2, out);
            double f = 0, g = 0;
            for (int k = 0; k < s->dim; ++k) {
                // f is half the derivative of the squared distance and g the derivative of f, so a
                // zero of f is a stationary point. The local arrays limit this to three
                // dimensions.
                f += (a[k] - p[static_cast<std::size_t>(k)]) * b[k];
                g += b[k] * b[k] + (a[k] - p[static_cast<std::size_t>(k)]) * c[k];
            }
            // Newton's step is taken only where g is positive and it leads towards a minimum.
            // Elsewhere the step is -f, which also goes downhill, and the halving below finds a
            // usable length.
            double step = g > 0 ? -f / g : -f;
            bool moved = false;
            for (int half = 0; half < 30 && !moved; ++half, step /= 2) {
                // Steps are clamped to the domain, so a closest point at an end of the curve can
                // be reached but not overshot.
                double t = std::fmin(d[1], std::fmax(d[0], best + step));
                double f2 = dist(t);
                if (f2 < e) e = f2, best = t, moved = true;
            }
            // Thirty halvings without getting closer mean rounding has taken over or the point is
            // a minimum, so this start is finished.
            if (!moved) break;
        }
        result = std::fmin(result, e);
    }
    return result;
}

TEST(SplineEdit, Reparametrisation) {
    std::mt19937_64 rng(11);
    kt::HeapScope heap;
    nk_spline* s =
        make_spline(2, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 1}});
    auto before = samples(s, 30);
    // The domain 0 to 2 is mapped onto -3 to 7, so the double knot at 1 moves to -3 + 10 * 1/2 =
    // 2.
    EXPECT_EQ(nk_spline_reparam_linear(s, -3, 7), 1);
    EXPECT_EQ(*s->node0->t, -3);
    EXPECT_EQ(*s->noden->t, 7);
    EXPECT_EQ(s->node0->next->t, s->node0->next->next->t) << "shared runs kept";
    EXPECT_DOUBLE_EQ(*s->node0->next->t, 2);
    auto after = samples(s, 30);
    for (std::size_t i = 0; i < before.size(); ++i)
        for (int k = 0; k < 2; ++k) EXPECT_NEAR(after[i][k], before[i][k], 1e-12);
    release(s);

    // e = 1 changes knots and weights by rounding only.
    nk_spline* r = random_spline(rng, 3, 4, 1, 0);
    Snapshot original = snapshot(r);
    EXPECT_EQ(nk_spline_reparam_rational(r, 1.0), 1);
    Snapshot same = snapshot(r);
    ASSERT_EQ(same.values.size(), original.values.size());
    for (std::size_t i = 0; i < same.values.size(); ++i)
        EXPECT_NEAR(same.values[i], original.values[i], 1e-14);
    for (std::size_t i = 0; i < same.coords.size(); ++i)
        EXPECT_NEAR(same.coords[i], original.coords[i], 1e-14);
    EXPECT_EQ(same.shared, original.shared);
    release(r);

    // End weights: 1, 1 on a polynomial spline is no change; others give flag 1 with exactly those weights.
    nk_spline* p = random_spline(rng, 2, 3, 0, 0);
    Snapshot poly = snapshot(p);
    EXPECT_EQ(nk_spline_set_end_weights(p, 1, 1), 1);
    EXPECT_EQ(snapshot(p), poly);
    // The spline has no weights yet, so the points must gain a third entry and the flag becomes 1.
    EXPECT_EQ(nk_spline_set_end_weights(p, 2, 0.5), 1);
    EXPECT_EQ(p->rat, 1);
    EXPECT_EQ(p->node0->Pw[2], 2.0);
    EXPECT_EQ(nk_spline_last_cv(p)[2], 0.5);
    release(p);

    // For e in (0.2, 5) the point set stays.
    for (double e : {0.25, 0.6, 1.7, 4.5}) {
        for (int rat : {0, 1, -1}) {
            // Clamped: the map leaves the knots beyond the domain, so only a
            // clamped spline keeps its point set exactly.
            nk_spline* a = random_spline(rng, 3, 4, rat, 0);
            // The copy is reparametrised and the original kept, so the two curves can be measured
            // against each other.
            nk_spline* b = nk_spline_dup(a, nullptr, nullptr);
            ASSERT_EQ(nk_spline_reparam_rational(b, e), 1) << e;
            EXPECT_EQ(b->rat, rat == 0 ? 1 : rat);
            int index = 0;
            // The same fraction of the domain gives different points on the two curves after a
            // rational change of parameter, so the distance to the whole curve is measured here.
            // The loop further down compares point by point through the explicit map.
            for (const auto& q : samples(b, 20)) {
                EXPECT_LT(distance_to(a, q), 1e-10)
                    << e << " rat " << rat << " sample " << index << " " << q[0] << " " << q[1];
                ++index;
            }
            // On a clamped spline the new parameter s maps to the old one by
            // t = e s / (1 - s + e s) over the normalised domain.
            double d[2];
            nk_domain(a, d);
            for (int i = 0; i <= 59; ++i) {
                // With e = 0.25 the middle of the new domain, u = 0.5, maps to 0.125 / 0.625 = 0.2
                // of the old one. The ends map to themselves for every e in the list.
                double u = i / 59.0, t = d[0] + (d[1] - d[0]) * e * u / (1 - u + e * u);
                auto pa = point_at(a, t), pb = point_at(b, d[0] + (d[1] - d[0]) * u);
                EXPECT_LT(nk_vec_dist(pa.data(), pb.data(), 2), 1e-12 * scale_of({pa}))
                    << e << " rat " << rat << " u " << u;
            }
            release(a);
            release(b);
        }
    }
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(SplineEdit, CopiesOwnTheirDoubles) {
    // Both release orders are tried. A double or box still shared between the copy and its source
    // would then be freed twice or left behind in at least one of them.
    for (int order = 0; order < 2; ++order) {
        kt::HeapScope heap;
        nk_spline* s = make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
        nk_ob_box(s);
        nk_spline* c = nk_spline_dup(s, nullptr, nullptr);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(snapshot(c).shared, snapshot(s).shared);
        EXPECT_EQ(snapshot(c), snapshot(s));
        EXPECT_NE(c->node0->t, s->node0->t);
        ASSERT_NE(c->box, nullptr);
        EXPECT_EQ(c->box->max[0], 4);
        EXPECT_EQ(nk_compare(s, c), 0);
        if (order == 0) {
            release(s);
            release(c);
        } else {
            release(c);
            release(s);
        }
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_EQ(heap.heap.unknown_frees, 0);
        EXPECT_EQ(heap.heap.size_mismatches, 0);
    }
    {
        kt::HeapScope heap;
        nk_spline* target = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 1, 1}});
        nk_spline* source = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 2}, {2, 0}});
        nk_ob_box(source);
        // Addresses are recorded before the take so the checks can tell that the nodes and box
        // were moved, not copied. The target keeps its own address but takes over the source's
        // degree and dimension, and the source pointer is nulled.
        nk_box* box = source->box;
        nk_snode* node0 = source->node0;
        nk_spline* held = target;
        EXPECT_EQ(nk_spline_take(target, &source), nullptr);
        EXPECT_EQ(source, nullptr);
        EXPECT_EQ(held->node0, node0);
        EXPECT_EQ(held->box, box);
        EXPECT_EQ(held->m, 2);
        EXPECT_EQ(held->dim, 2);
        EXPECT_EQ(nk_check(held), 0);
        release(held);
        EXPECT_TRUE(heap.heap.live.empty());
    }
    {
        nk_spline* span = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 2}, {2, 0}}, 0);
        nk_spline* pooled = nk_spline_span_copy(span, nullptr);
        ASSERT_NE(pooled, nullptr);
        EXPECT_EQ(pooled->box, nullptr) << "no box when the source has none";
        EXPECT_EQ(snapshot(pooled), snapshot(span));
        nk_spline* wrong = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}});
        // The destination has degree 1 and the source degree 2, so the copy is refused. The
        // two-span spline below is refused as a source.
        EXPECT_EQ(nk_spline_span_copy(span, wrong), nullptr);
        nk_spline* two = make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 2}, {2, 0}, {3, 3}});
        EXPECT_EQ(nk_spline_span_copy(two, nullptr), nullptr);
        // A custom evaluator is copied referring back to the source's record.
        static int calls = 0;
        // The unary plus turns the lambda into a plain function pointer, which the cast to the
        // kernel's evaluator type needs.
        nk_evaluator* record = nk_evaluator_new(
            span, 0, 0, 0, nullptr, &calls,
            reinterpret_cast<nk_evaluator_fn>(+[](double, int, nk_spline*, double**) { return 0; }), nullptr);
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(nk_attr_add(&span->attrs, record, NK_ATTR_SPLINE_EVALUATOR, 0, 0), 1);
        // The earlier copy is passed in as the destination and must come back as the result, so
        // pooled and copy name one spline and it is released once.
        nk_spline* copy = nk_spline_span_copy(span, pooled);
        ASSERT_EQ(copy, pooled);
        auto* copied = static_cast<nk_evaluator*>(nk_attr_find(&copy->attrs, NK_ATTR_SPLINE_EVALUATOR));
        ASSERT_NE(copied, nullptr);
        EXPECT_EQ(copied->source, record);
        release(two);
        release(wrong);
        release(copy);
        release(span);
    }
}

TEST(SplineEdit, ShapeQueriesAndPointByPoint) {
    kt::HeapScope heap;
    std::vector<double> knots = {0, 0, 1, 3, 3};
    Points pts = {{0, 0}, {1, 2}, {2, 1}, {4, 0}};
    nk_spline* a = make_spline(2, 2, knots, pts);
    // This is the first spline run backwards: the points are in reverse order and the interior
    // knot 1 becomes 3 - 1 = 2. The expected answer is therefore -1.
    nk_spline* b = make_spline(2, 2, {0, 0, 2, 3, 3}, {{4, 0}, {2, 1}, {1, 2}, {0, 0}});
    // Starts at a value the query is not expected to write, so an output left untouched would be
    // noticed.
    int code = 7;
    EXPECT_EQ(nk_spline_same(a, a, 1e-9, &code), 1);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(nk_spline_same(a, b, 1e-9, &code), -1);
    EXPECT_EQ(code, -1);
    // Has four control points like the first spline, so the degree is what tells them apart.
    nk_spline* cubic = make_spline(2, 3, {0, 0, 0, 3, 3, 3}, {{0, 0}, {1, 2}, {2, 1}, {4, 0}});
    nk_snode* saved = cubic->node0;
    cubic->node0 = nullptr;  // a different degree answers before any point is read
    EXPECT_EQ(nk_spline_same(a, cubic, 1e-9, &code), 0);
    cubic->node0 = saved;
    b->node0->next->Pw[1] += 0.1;
    EXPECT_EQ(nk_spline_same(a, b, 1e-9, nullptr), 0);

    // End points: clamped ends are the end control points, unclamped ones evaluated.
    double p[2];
    nk_spline_end_point(a, 0, p);
    EXPECT_EQ(p[0], 0);
    nk_spline_end_point(a, 1, p);
    EXPECT_EQ(p[0], 4);
    // The domain runs from 0 to 2 and neither end is clamped. At the start the curve is halfway
    // between the first two points, at (0.5, 1), so returning the first control point would fail.
    nk_spline* open = make_spline(2, 2, {-1, 0, 1, 2, 3}, {{0, 0}, {1, 2}, {2, 1}, {4, 0}});
    for (int end = 0; end < 2; ++end) {
        nk_spline_end_point(open, end, p);
        auto q = point_at(open, end ? 2.0 : 0.0);
        EXPECT_NEAR(p[0], q[0], 1e-15);
        EXPECT_NEAR(p[1], q[1], 1e-15);
    }

    // A half circle point by point: a null value shares the current knot.
    nk_spline* arc = nk_spline_new(2, nullptr, nullptr, 0, 2, 3, 1, 0);
    const double r = std::sqrt(0.5);
    double p0[2] = {1, 0}, p1[2] = {1, 1}, p2[2] = {0, 1}, p3[2] = {-1, 1}, p4[2] = {-1, 0};
    // Placing the first point also sets up the leading knot, which shares its double with node0 as
    // a clamped degree 2 start requires.
    double* first = nk_spline_put_first(arc, 0.0, p0, 1.0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(arc->node0->prev->t, first);
    double half = 0.5, one = 1.0;
    nk_spline_put_next(arc, &half, p1, r);
    // Together the calls build the knots 0 0 0.5 0.5 1 1. The double knot at 0.5 joins the two
    // quarter circles, and the shared last knot clamps the end.
    nk_spline_put_next(arc, nullptr, p2, 1.0);
    nk_spline_put_next(arc, &one, p3, r);
    nk_spline_put_next(arc, nullptr, p4, 1.0);
    EXPECT_EQ(arc->node0->next->next->t, arc->node0->next->t) << "a double knot at 0.5";
    EXPECT_EQ(arc->noden->next->t, arc->noden->t);
    EXPECT_EQ(nk_check(arc), 0);
    for (double t = 0; t <= 1; t += 1.0 / 32) {
        auto q = point_at(arc, t);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1], 1, 1e-14);
    }
    release(arc);
    release(open);
    release(cubic);
    release(b);
    release(a);
    EXPECT_TRUE(heap.heap.live.empty());
}

// The hook failing at every allocation in turn leaves each operation's
// spline as it was with nothing left over.
TEST(SplineEdit, FailureSweep) {
    std::mt19937_64 rng(19);
    struct Op {
        const char* name;
        int kind;
        std::function<bool(nk_spline*)> run;  // true when it reported a change
    } ops[] = {
        {"insert", 1,
         [](nk_spline* s) { return nk_spline_insert_knot(*s->node0->t + 0.3, 2, s, 1e-10) > 0; }},
        {"insert periodic", 2,
         [](nk_spline* s) { return nk_spline_insert_knot(*s->node0->t + 0.05, 1, s, 1e-10) > 0; }},
        {"clamp", 2, [](nk_spline* s) { return nk_spline_clamp(s, 0) == 0; }},
        {"reparam rational", 1, [](nk_spline* s) { return nk_spline_reparam_rational(s, 2.0) == 1; }},
        {"end weights", 0, [](nk_spline* s) { return nk_spline_set_end_weights(s, 2, 3) == 1; }},
        {"dup", 0,
         [](nk_spline* s) {
             nk_spline* c = nk_spline_dup(s, nullptr, nullptr);
             if (c) release(c);
             return false;
         }},
    };
    for (auto& op : ops) {
        for (long k = 1; k < 400; ++k) {
            kt::HeapScope heap;
            // The same seed for each k rebuilds the same spline, so the operation repeats the same
            // allocations and k moves the failure along that one sequence.
            std::mt19937_64 local(7);
            nk_spline* s = random_spline(local, 3, 5, 0, op.kind);
            Snapshot before = snapshot(s);
            // Counted from after the spline is built, so k = 1 is the operation's own first
            // allocation.
            heap.heap.fail_at = heap.heap.allocations + k;
            bool changed = op.run(s);
            bool failed = heap.heap.allocations >= heap.heap.fail_at;
            // The failure is switched off once its outcome is recorded, before the comparison and
            // the release.
            heap.heap.fail_at = 0;
            if (!changed || failed) {
                // An operation may get past a failed allocation and still report a change. The
                // spline is compared with its old state only when no change was reported.
                if (failed && !changed) {
                    EXPECT_EQ(snapshot(s), before) << op.name << " " << k;
                }
            }
            release(s);
            EXPECT_TRUE(heap.heap.live.empty()) << op.name << " " << k;
            EXPECT_EQ(heap.heap.unknown_frees, 0) << op.name << " " << k;
            if (!failed) break;  // k went past the operation's last allocation
        }
    }
    (void)rng;
}

}  // namespace
}  // namespace spline_edit_test
