/*
 * Exercises the spline object through its whole life: creation, evaluation, checking, comparison,
 * copying, transforms, streaming and conversion between rational forms. Most inputs come from
 * make_spline, and evaluation is measured against reference_eval, which shares no code with the
 * evaluator under test. Tests that open a HeapScope release their objects before asking that
 * nothing is live, so the order of release and assertion matters. runs turns a node list into knot
 * multiplicities, which lets a test see whether knots are shared and not merely equal.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace spline_test {
namespace {

using kt::make_spline;
using Points = std::vector<std::vector<double>>;

// nk_ob_free takes a void**, and a T** does not convert to one, so the pointer passes through a
// local. Clearing obj afterwards leaves the caller without a dangling pointer.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

// Runs of (multiplicity, value) from the first node, by pointer identity.
std::vector<std::pair<int, double>> runs(const nk_spline* s) {
    std::vector<std::pair<int, double>> out;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
        if (!out.empty() && node->prev && node->prev->t == node->t)
            ++out.back().first;
        else
            out.push_back({1, node->t ? *node->t : NAN});
    }
    return out;
}

int node_count(const nk_spline* s) {
    int count = 0;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) ++count;
    return count;
}

TEST(Splines, CreateLinksAndKnots) {
    kt::HeapScope heap;
    nk_spline* s = nk_spline_create(2, nullptr, nullptr, 0, 3, 4, 0, 0, 1);
    ASSERT_NE(s, nullptr);
    // m = 3 and n = 4 need n + 2m - 1 = 9 nodes but m + n = 7 control points, so the two nodes
    // before node0 carry a knot and no point.
    EXPECT_EQ(node_count(s), 9);
    std::vector<std::pair<int, double>> expected = {{3, 0}, {1, 1}, {1, 2}, {1, 3}, {3, 4}};
    EXPECT_EQ(runs(s), expected);
    EXPECT_EQ(nk_ob_count(s), 7);
    int points = 0;
    for (nk_snode* node = s->node0; node; node = node->next) points += node->Pw ? 1 : 0;
    EXPECT_EQ(points, 7);
    // A spline created without neighbours is a ring of one, linked to itself in both directions.
    EXPECT_EQ(s->next, s);
    EXPECT_EQ(s->prev, s);
    EXPECT_EQ(*s->noden->t, 4.0);

    nk_spline* periodic = nk_spline_create(2, nullptr, s, 0, 3, 4, 0, 2, 1);
    std::vector<std::pair<int, double>> distinct;
    // Form 2 gives evenly spaced, unshared knots: m - 1 = 2 of them before the domain start 0 and
    // 2 after its end 4, hence -2 to 6.
    for (int v = -2; v <= 6; ++v) distinct.push_back({1, v});
    EXPECT_EQ(runs(periodic), distinct);
    EXPECT_EQ(s->next, periodic) << "given only prev, it follows it";
    EXPECT_EQ(periodic->prev, s);
    EXPECT_EQ(periodic->next, s);

    // Freeing a node that shares its knot leaves the neighbour's knot intact.
    nk_snode* lead = nk_spline_first_node(s);
    double* shared = lead->t;
    nk_snode* second = lead->next;
    // The first three nodes share the knot 0. Removing one must leave the double alive for the
    // other two and make the second node the head of the list.
    nk_snode_free(&lead, 0);
    EXPECT_EQ(second->t, shared);
    EXPECT_EQ(*second->t, 0.0);
    EXPECT_EQ(second->prev, nullptr);

    release(periodic);
    EXPECT_EQ(s->next, s) << "destroy unlinks";
    release(s);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);

    // Creation is tried with a different fail_at in each pass. It may return a spline or null, and
    // in both cases nothing may stay live, so a half-built node list has to be freed on the way
    // out.
    for (long k = 1; k <= 30; ++k) {
        kt::HeapScope failing;
        failing.heap.fail_at = k;
        nk_spline* made = nk_spline_create(3, nullptr, nullptr, 0, 3, 4, 1, 0, 1);
        if (made) release(made);
        EXPECT_TRUE(failing.heap.live.empty()) << k;
    }
}

// Random splines against the recursive basis functions.
TEST(Splines, EvaluationMatchesCoxDeBoor) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> coord(-3, 3), weight(0.5, 2), gap(0.2, 2), unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        // Degree repeats every 5 rounds, rat every 15 and clamping every 2, so 30 rounds cover all
        // combinations and 300 rounds cover each ten times. Clamped splines are 2D here and
        // unclamped ones 3D, since both follow the parity of round.
        int m = 1 + round % 5;
        int n = 1 + static_cast<int>(rng() % 6);
        int rat = static_cast<int>(round / 5 % 3) - 1;
        bool clamped = round % 2 == 0;
        int dim = 2 + round % 2;
        std::vector<double> knots;
        double t = 0;
        int total = n + 2 * m - 1;
        for (int i = 0; i < total; ++i) {
            // A clamped end repeats its value m times. With m = 3 and n = 2 there are 7 knots:
            // indices 0 to 2 stay at 0, 3 and 4 step forward, and 5 and 6 repeat index 4. The
            // first knot of the end run must still step, or the last span would be empty.
            bool start = clamped && i < m, end = clamped && i >= n + m - 1;
            if (i > 0 && !start && !(end && i > n + m - 1)) t += gap(rng);
            knots.push_back(t);
        }
        Points points(static_cast<std::size_t>(m + n));
        for (auto& p : points) {
            for (int k = 0; k < dim; ++k) p.push_back(coord(rng));
            if (rat != 0) {
                double w = weight(rng);
                // For rat -1 the coordinates are stored already multiplied by the weight. This has
                // to happen before the weight is appended, or the weight itself would be squared.
                if (rat == -1)
                    for (auto& v : p) v *= w;
                p.push_back(w);
            }
        }
        nk_spline* s = make_spline(dim, m, knots, points, rat, 0);
        for (int sample = 0; sample < 8; ++sample) {
            int span = static_cast<int>(rng() % static_cast<unsigned>(n));
            // Node m - 1 starts the domain, so c is the index of the span's start node that
            // reference_eval expects.
            int c = m - 1 + span;
            double lo = knots[static_cast<std::size_t>(c)], hi = knots[static_cast<std::size_t>(c + 1)];
            // x stays between 5% and 95% of the span, away from the knots, so the side argument
            // cannot change the answer and both evaluators use the same span.
            double x = lo + (hi - lo) * (0.05 + 0.9 * unit(rng));
            double v[4][3];
            double* out[4] = {v[0], v[1], v[2], v[3]};
            ASSERT_GE(nk_eval1(x, s, 1, 3, out), 0);
            auto ref = kt::reference_eval(dim, m, knots, points, rat, x, c, 3);
            for (int j = 0; j <= 3; ++j) {
                // The tolerance is absolute for values up to 1 and relative to the largest
                // component above that, because higher derivatives over short spans grow large.
                double scale = 1.0;
                for (double r : ref[static_cast<std::size_t>(j)]) scale = std::max(scale, std::fabs(r));
                for (int k = 0; k < dim; ++k)
                    ASSERT_NEAR(v[j][k], ref[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)],
                                1e-12 * scale)
                        << "round " << round << " m " << m << " rat " << rat << " order " << j;
            }
        }
        release(s);
    }
}

TEST(Splines, LocateSidesAndKnots) {
    // A cubic with a double interior knot at 1.
    std::vector<double> knots = {0, 0, 0, 1, 1, 2, 3, 3, 3};
    Points points = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {4, 0}, {5, 1}, {6, 2}};
    nk_spline* s = make_spline(2, 3, knots, points);
    // d is the length of the domain [0, 3], and the offsets below scale with it. locate1 answers 1
    // for the inside sample, 2 at the two ends, 3 when t misses an end by 0.5e-10 of the length,
    // and 0 farther out.
    double d = 3;
    struct LocateCase {
        double t;
        int expected;
    } locates[] = {{-0.5e-10 * d, 3}, {0, 2}, {1.5, 1}, {3, 2}, {3 + 0.5e-10 * d, 3}, {-1, 0}, {4, 0}};
    for (const auto& c : locates) EXPECT_EQ(nk_class_get(NK_SPLINE)->locate1(s, c.t), c.expected) << c.t;

    double p[2], d1[2], d2[2];
    double* out2[3] = {p, d1, d2};
    double* out1[2] = {p, d1};
    // A cubic with a double knot has 3 - 2 = 1 continuous derivative there. Asking for order 2
    // therefore returns 1, while order 1 at the same place returns 0.
    EXPECT_EQ(nk_eval1(1.0, s, 1, 2, out2), 1) << "second derivative one-sided at a double knot";
    EXPECT_EQ(nk_eval1(1.0, s, 1, 1, out1), 0);
    // Start node 4 selects the span [1, 2) and start node 2 the span [0, 1). Nodes 3 and 4 both
    // carry 1, so index 3 would name an empty span.
    auto after = kt::reference_eval(2, 3, knots, points, 0, 1.0, 4, 1);
    auto before = kt::reference_eval(2, 3, knots, points, 0, 1.0, 2, 1);
    EXPECT_NEAR(d1[0], after[1][0], 1e-12);
    // The first derivative is continuous at this knot, so its value cannot tell the two sides
    // apart. The current node, which evaluation leaves at the start of the span it used, can.
    EXPECT_EQ(*s->node->t, 1.0) << "from the right: the span after the knot";
    EXPECT_EQ(nk_eval1(1.0, s, -1, 1, out1), 0);
    EXPECT_NEAR(d1[0], before[1][0], 1e-12);
    EXPECT_EQ(*s->node->t, 0.0) << "from the left: the span before";
    // No span starts at the domain end, so a request from the right falls back to the last one.
    // The end is clamped, so the position is the last control point, with x = 6.
    EXPECT_EQ(nk_eval1(3.0, s, 1, 1, out1), 0);
    EXPECT_EQ(s->node, s->noden->prev) << "tn from the right stays on the last span";
    EXPECT_NEAR(p[0], 6, 1e-12);

    double values[8];
    // The nine nodes hold four distinct values, and each is listed once. nk_ob_knot_count answers
    // one less for the same spline.
    EXPECT_EQ(nk_ob_knots(s, values), 4);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[2], 2);
    EXPECT_EQ(values[3], 3);
    EXPECT_EQ(nk_ob_knot_count(s), 3);

    double high[6][2];
    double* orders[6] = {high[0], high[1], high[2], high[3], high[4], high[5]};
    // Derivatives above the degree must be written as zeros. The sevens make sure that a slot left
    // untouched shows up.
    high[4][0] = high[5][1] = 7;
    EXPECT_EQ(nk_eval1(2.5, s, 1, 5, orders), 0);
    for (int j = 4; j <= 5; ++j) {
        EXPECT_EQ(high[j][0], 0.0);
        EXPECT_EQ(high[j][1], 0.0);
    }

    // A zero-length span at the current node.
    s->node = s->node0->next;
    EXPECT_EQ(nk_spline_eval_span(1.0, 0, s, out1), -1);

    // Evaluating a 3D cubic allocates nothing.
    nk_spline* cubic =
        make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0, 0}});
    {
        // The scope opens after the spline is built, so only evaluation is counted. The step 0.125
        // is exact in binary, so x reaches the domain end 2 itself.
        kt::HeapScope heap;
        double q[4][3];
        double* out3[4] = {q[0], q[1], q[2], q[3]};
        for (double x = 0; x <= 2; x += 0.125) EXPECT_GE(nk_eval1(x, cubic, 1, 3, out3), 0);
        EXPECT_EQ(heap.heap.allocations, 0);
    }
    release(cubic);
    release(s);
}

TEST(Splines, ChecksAsATable) {
    std::vector<double> cubic_knots = {0, 0, 0, 1, 2, 2, 2};
    Points cubic_points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    // One row per answer of nk_check: build makes a spline, usually with one defect, and repair
    // undoes the defect so that the spline can be released completely. A null repair means that
    // the spline is released as it stands.
    struct Case {
        const char* name;
        int expected;
        std::function<nk_spline*()> build;
        std::function<void(nk_spline*)> repair;
    };
    // Shared by the build and repair lambdas, which capture by reference. One slot of each kind is
    // enough because a row is built, repaired and released before the next begins.
    double* saved = nullptr;
    nk_snode* saved_node = nullptr;
    Case cases[] = {
        {"valid cubic", 0, [&] { return make_spline(2, 3, cubic_knots, cubic_points); }, nullptr},
        {"missing control point", 22,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // Once unhooked, the point is reachable only through saved; repair puts it back so
             // that release can free it.
             saved = s->node0->next->next->Pw;
             s->node0->next->next->Pw = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->node0->next->next->Pw = saved; }},
        {"ctype 105", 30,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->ctype = 105;
             return s;
         },
         nullptr},
        {"ctype 300", 9,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->ctype = 300;
             return s;
         },
         nullptr},
        {"knots in separate doubles", 21,
         [&] {
             // make_spline shares a double only between exactly equal values, so these two knots,
             // 1e-11 apart, get one each. They are too close to be distinct but are not shared
             // either.
             return make_spline(2, 1, {0, 0.5, 0.5 + 1e-11, 1}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
         },
         nullptr},
        {"C2 cubic of degree 2", 29,
         [&] {
             nk_spline* s = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}});
             s->ctype = NK_C2_CUBIC;
             return s;
         },
         nullptr},
        {"Bezier type with two spans", 28,
         [&] {
             // Five points at degree 3 make n = 2, while a Bezier curve has a single span.
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->ctype = NK_BEZIER;
             return s;
         },
         nullptr},
        {"rat 1 with a zero weight", 23,
         [&] {
             return make_spline(2, 1, {0, 1}, {{0, 0, 1}, {1, 0, 0}}, 1);
         },
         nullptr},
        {"homogeneous clamped negative weight", 26,
         [&] {
             // The end is clamped, so the last control point's weight, -1, is the curve's weight
             // at that end.
             return make_spline(2, 2, {0, 0, 1, 1}, {{0, 0, 1}, {1, 1, 1}, {-2, 0, -1}}, -1);
         },
         nullptr},
        {"homogeneous unclamped start", 24,
         [&] {
             // On uniform knots a quadratic starts at the mean of its first two control points and
             // ends at the mean of its last two. The weight here is -1 at the start and 2 at the
             // end; the next row mirrors this.
             return make_spline(1, 2, {-1, 0, 1, 2, 3}, {{1, -1}, {1, -1}, {1, 2}, {1, 2}}, -1);
         },
         nullptr},
        {"homogeneous unclamped end", 25,
         [&] {
             return make_spline(1, 2, {-1, 0, 1, 2, 3}, {{1, 2}, {1, 2}, {1, -1}, {1, -1}}, -1);
         },
         nullptr},
        {"bad form", 8,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->form = 3;
             return s;
         },
         nullptr},
        {"open spline marked closed", 27,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->form = 1;
             return s;
         },
         nullptr},
        {"node outside", 17,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // The node must outlive this lambda, because s->node still points at it during the
             // checks.
             static nk_snode stray;
             s->node = &stray;
             return s;
         },
         [](nk_spline* s) { s->node = s->node0; }},
        {"noden misplaced", 14,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // noden has to lie n nodes after node0; here it is one node short while n stays 2.
             s->noden = s->noden->prev;
             return s;
         },
         [](nk_spline* s) { s->noden = s->noden->next; }},
        {"spans beyond the list", 13,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // Seven nodes exist in all, so nine steps from node0 run off the list.
             s->n = 9;
             return s;
         },
         [](nk_spline* s) { s->n = 2; }},
        {"degree 0", 5,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->m = 0;
             return s;
         },
         [](nk_spline* s) { s->m = 3; }},
        {"rat 2", 7,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->rat = 2;
             return s;
         },
         [](nk_spline* s) { s->rat = 0; }},
        {"record", 1,
         [&] {
             // This changes the class record, which every spline shares, not the spline. Without
             // the repair, the rows that follow would report 1 as well.
             nk_class_get(NK_SPLINE)->parent = 3;
             return make_spline(2, 3, cubic_knots, cubic_points);
         },
         [](nk_spline*) { nk_class_get(NK_SPLINE)->parent = NK_POB1; }},
        {"no node0", 2,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             saved_node = s->node0;
             s->node0 = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->node0 = saved_node; }},
        {"no noden", 3,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             saved_node = s->noden;
             s->noden = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->noden = saved_node; }},
        {"no spans", 6,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->n = 0;
             return s;
         },
         [](nk_spline* s) { s->n = 2; }},
        {"too few on the left", 10,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // The two nodes before node0 are cut off from it. Repair has to join them again,
             // because a walk back from node0 no longer reaches them.
             saved_node = s->node0->prev;
             s->node0->prev = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->node0->prev = saved_node; }},
        {"too many on the left", 11,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // At degree 2 a single node belongs before node0, but the cubic's list has two.
             s->m = 2;
             return s;
         },
         [](nk_spline* s) { s->m = 3; }},
        {"node0 without next", 12,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             saved_node = s->node0->next;
             s->node0->next = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->node0->next = saved_node; }},
        {"too few on the right", 15,
         [&] {
             // Cuts the last node off, leaving one node after noden where m - 1 = 2 are needed.
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             saved_node = s->noden->next->next;
             s->noden->next->next = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->noden->next->next = saved_node; }},
        {"too many on the right", 16,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // noden moves together with n, so it still lies n nodes after node0 and the distance
             // check passes. Three nodes then follow it where the degree allows two.
             s->n = 1;
             s->noden = s->node0->next;
             return s;
         },
         [](nk_spline* s) {
             s->n = 2;
             s->noden = s->node0->next->next;
         }},
        {"node without knot", 18,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             // The knot 1 is simple, so no other node holds this double, and saved is the sole way
             // back to it.
             saved = s->node0->next->t;
             s->node0->next->t = nullptr;
             return s;
         },
         [&](nk_spline* s) { s->node0->next->t = saved; }},
        {"empty domain", 19,
         [&] {
             // The last three nodes share the knot at noden, so the single write below moves the
             // whole end run to -1, before the domain start 0.
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             *s->noden->t = -1;
             return s;
         },
         [](nk_spline* s) { *s->noden->t = 2; }},
        {"multiplicity above the degree", 20,
         [&] {
             // The knot 0 appears three times, one more than degree 2 permits.
             return make_spline(2, 2, {0, 0, 0, 1, 1}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
         },
         nullptr},
        {"dimension 0", 4,
         [&] {
             nk_spline* s = make_spline(2, 3, cubic_knots, cubic_points);
             s->dim = 0;
             return s;
         },
         [](nk_spline* s) { s->dim = 2; }},
    };
    for (const auto& c : cases) {
        // A fresh scope for each row, opened before build, ties a leak to the row's name.
        kt::HeapScope heap;
        nk_spline* s = c.build();
        EXPECT_EQ(nk_check(s), c.expected) << c.name;
        if (c.expected != 0) {
            // The printing check answers 100 whatever the defect, so the specific code is
            // recognised by its message text on stderr. This must run before repair removes the
            // defect.
            testing::internal::CaptureStderr();
            EXPECT_EQ(nk_class_get(NK_SPLINE)->check_print(s, 0), 100) << c.name;
            std::string out = testing::internal::GetCapturedStderr();
            EXPECT_NE(out.find(std::string("\t") + nk_message_text(s, c.expected)), std::string::npos)
                << c.name << ": " << out;
        }
        if (c.repair) c.repair(s);
        release(s);
        EXPECT_TRUE(heap.heap.live.empty()) << c.name;
    }
}

TEST(Splines, ClosedPolylineAndSmoothness) {
    // A closed square of degree 1: nk_is_closed answers 2; form 1 passes the
    // plain check, the printing check reports 27.
    nk_spline* square = make_spline(2, 1, {0, 1, 2, 3, 4}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    EXPECT_EQ(nk_is_closed(square, 1e-10, 1e-6), 2);
    square->form = 1;
    EXPECT_EQ(nk_check(square), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(nk_class_get(NK_SPLINE)->check_print(square, 0), 100);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\t27: "), std::string::npos);
    // With form at -2, nk_spline_form gives 2, the same answer nk_is_closed gave for this square.
    square->form = -2;
    EXPECT_EQ(nk_spline_form(square), 2);
    release(square);

    // Pieces that meet at a control point under a knot of multiplicity m (a
    // quadratic's double knot, a cubic's triple knot) with tangents turned by
    // a given angle there.
    struct Case {
        int m;
        double degrees;
        int expected;
    } cases[] = {{2, 1.0, 31}, {2, 0.25, 0}, {3, 1.0, 31}, {3, 0.25, 0}};
    for (const auto& c : cases) {
        double a = c.degrees * M_PI / 180.0;
        Points points;
        // For m = 2 the points are (-2, 0), (-1, 0), (0, 0) and then two along the direction a.
        // The middle knot has multiplicity m, so the curve passes through the origin at t = 1, and
        // the tangent turns there by exactly a. One degree is reported as 31, a quarter of a
        // degree is accepted.
        for (int i = c.m; i >= 1; --i) points.push_back({-1.0 * i, 0});
        points.push_back({0, 0});
        for (int i = 1; i <= c.m; ++i) points.push_back({i * std::cos(a), i * std::sin(a)});
        std::vector<double> knots(static_cast<std::size_t>(c.m), 0.0);
        for (int i = 0; i < c.m; ++i) knots.push_back(1);
        for (int i = 0; i < c.m; ++i) knots.push_back(2);
        nk_spline* s = make_spline(2, c.m, knots, points);
        EXPECT_EQ(nk_check(s), c.expected) << "degree " << c.m << ", " << c.degrees << " degrees";
        release(s);
    }
}

TEST(Splines, CompareAndCopy) {
    kt::HeapScope heap;
    std::vector<double> knots = {0, 0, 0, 1, 2, 2, 2};
    Points points = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}};
    nk_spline* a = make_spline(2, 3, knots, points);
    // Same points and knot spacing, but every knot is 5 higher: a moved parameter range counts as
    // a difference.
    nk_spline* shifted = make_spline(2, 3, {5, 5, 5, 6, 7, 7, 7}, points);
    EXPECT_EQ(nk_compare(a, shifted), 508);
    Points near = points;
    near[2][0] += 1e-7;
    nk_spline* close = make_spline(2, 3, knots, near);
    EXPECT_EQ(nk_compare(a, close), 511);
    // Assigned afresh from points, which drops the 1e-7 added before. A shift of 1e-8 still
    // compares equal, one of 1e-7 does not.
    near[2][0] = points[2][0] + 1e-8;
    nk_spline* within = make_spline(2, 3, knots, near);
    EXPECT_EQ(nk_compare(a, within), 0);
    nk_spline* quadratic = make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    EXPECT_EQ(nk_compare(a, quadratic), 504);

    void* copy = nk_ob_copy(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(nk_compare(a, copy), 0);
    // runs compares by pointer identity, so the copy must share doubles among its own nodes just
    // as the source does.
    EXPECT_EQ(runs(static_cast<nk_spline*>(copy)), runs(a));
    EXPECT_EQ(nk_check(copy), 0);
    // release clears only the loop's own pointer. a and the others still hold the old addresses
    // and must not be used after this loop.
    for (auto* s : {a, shifted, close, within, quadratic}) release(s);
    nk_ob_free(&copy);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Splines, BoxAndTransforms) {
    kt::HeapScope heap;
    nk_spline* s = make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 0}, {2, 2}, {4, -1}, {5, 1}});
    nk_box* box = nk_ob_box(s);
    ASSERT_NE(box, nullptr);
    // The box encloses the control points, not the curve itself: y = -1 belongs to the third
    // point, which the curve does not reach.
    EXPECT_EQ(box->max[0], 5.0);
    EXPECT_EQ(box->min[1], -1.0);
    long allocations = heap.heap.allocations;
    EXPECT_EQ(nk_ob_box(s), box);
    EXPECT_EQ(heap.heap.allocations, allocations) << "computed once";
    double v[2] = {1, 1};
    EXPECT_EQ(nk_ob_translate(s, v), 0);
    EXPECT_EQ(box->max[0], 6.0) << "moved with the spline";
    double p[2] = {0, 0}, n[2] = {1, 0};
    EXPECT_EQ(nk_ob_reflect(s, p, n), 0);
    // Translation can move the box along, but reflection only marks it as unset. Code reading
    // s->box directly has to check that; nk_ob_box computes it again.
    EXPECT_EQ(nk_box_is_set(s->box), 0);
    EXPECT_EQ(nk_ob_box(s)->min[0], -6.0) << "recomputed after reflect";

    // A projective last row makes a polynomial spline rational with positive weights.
    std::vector<double> before[5];
    for (int i = 0; i <= 4; ++i) {
        // Sampled before the transform, because nk_ob_transform changes the spline in place.
        before[i].resize(2);
        nk_eval1_0(0.5 * i, s, before[i].data());
    }
    // The last row gives each control point the weight 0.05x + 0.02y + 1. After the translation
    // and reflection the points are (-1, 1), (-3, 3), (-5, 0) and (-6, 2), so the weights are
    // 0.97, 0.91, 0.75 and 0.74.
    double r0[3] = {1, 0, 0}, r1[3] = {0, 1, 0}, r2[3] = {0.05, 0.02, 1};
    double* m[3] = {r0, r1, r2};
    EXPECT_EQ(nk_ob_transform(s, m), 0);
    EXPECT_EQ(s->rat, 1);
    for (nk_snode* node = s->node0; node; node = node->next) EXPECT_GT(node->Pw[2], 0.0);
    for (int i = 0; i <= 4; ++i) {
        double got[2];
        nk_eval1_0(0.5 * i, s, got);
        double w = 0.05 * before[i][0] + 0.02 * before[i][1] + 1;
        EXPECT_NEAR(got[0], before[i][0] / w, 1e-12);
        EXPECT_NEAR(got[1], before[i][1] / w, 1e-12);
    }
    release(s);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Splines, StreamAndPrint) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_spline* s =
        make_spline(2, 3, {0, 0, 0, 1, 2, 3, 4, 4, 4},
                    {{0, 0, 1}, {1, 1, 2}, {2, 0, 1}, {3, 1, 1}, {4, 0, 1}, {5, 1, 1}, {6, 0, 1}}, 1, -2);
    // Computed before writing so that the stream carries a box; the copy read back is expected to
    // have one without asking for it.
    nk_ob_box(s);
    kt::MemoryStream out;
    ASSERT_EQ(nk_ob_write(s, &out), 0);
    // The tag takes 10 bytes with its terminator, and 4-byte integers follow, high byte first. The
    // form is the second integer, so its low byte is at offset 10 + 7.
    EXPECT_EQ(out.bytes[10 + 7], static_cast<unsigned char>(nk_spline_form(s))) << "form written as computed";
    std::vector<unsigned char> whole = out.bytes;
    auto* back = static_cast<nk_spline*>(nk_ob_read(&out));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(s, back), 0);
    EXPECT_EQ(runs(back), runs(s));
    EXPECT_EQ(back->next, back);
    ASSERT_NE(back->box, nullptr);
    EXPECT_EQ(back->box->max[0], 6.0);
    EXPECT_EQ(nk_check(back), 0);
    release(back);
    // Every shorter prefix of a good stream must be refused. The heap assertions at the end also
    // cover these reads, so a partly read spline has to be freed.
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        kt::MemoryStream t;
        t.bytes = whole;
        t.limit = cut;
        EXPECT_EQ(nk_ob_read(&t), nullptr) << cut;
    }
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(s, 2), 0);
        std::string text = capture.text();
        EXPECT_NE(text.find("->rat 1 (non-homogeneous rational)\n"), std::string::npos) << text;
        // Each knot value follows its multiplicity in brackets. Of the seven control points the
        // first and last are printed and the five between are counted.
        EXPECT_NE(text.find("(3) 0  (1) 1  (1) 2  (1) 3  (3) 4\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nControl points: { 0, 0, 1 }, ... ( 5 control points ) ..., { 6, 0, 1 }\n"),
                  std::string::npos)
            << text;
    }
    release(s);

    // Corrupt counts: refused, nothing live.
    struct Case {
        // The integers that follow the tag, beginning with dim and form, then degree, span count
        // and rat at positions 3 to 5. The last row adds a first knot multiplicity of 2 at degree
        // 1. In the second row n + 2m - 1 exceeds the int range.
        const char* name;
        std::vector<int> head;
    } cases[] = {{"degree beyond the cap", {2, 0, 0, 1000, 1, 0}},
                 {"spans overflowing", {2, 0, 0, 3, 0x7FFFFFFF, 0}},
                 {"rat 2", {2, 0, 0, 3, 1, 2}},
                 {"dim 0", {0, 0, 0, 3, 1, 0}},
                 {"multiplicity beyond the degree", {1, 0, 0, 1, 1, 0, 2}}};
    for (const auto& c : cases) {
        kt::MemoryStream t;
        const char tag[] = "NK_SPLINE";
        // sizeof includes the terminating zero, which is part of the stored tag.
        t.bytes.assign(tag, tag + sizeof tag);
        for (int v : c.head)
            for (int shift = 24; shift >= 0; shift -= 8)
                t.bytes.push_back(static_cast<unsigned char>(v >> shift));
        for (int i = 0; i < 8; ++i) t.bytes.push_back(0);
        EXPECT_EQ(nk_ob_read(&t), nullptr) << c.name;
    }
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Splines, RationalConversionsAndFallback) {
    // With weight 2 the point (2, 4) becomes (4, 8, 2) in homogeneous form, and converting back
    // divides by the weight and restores (2, 4, 2).
    nk_spline* s = make_spline(2, 1, {0, 1}, {{2, 4, 2}, {1, 1, 1}}, 1);
    nk_spline_to_homogeneous(s);
    EXPECT_EQ(s->rat, -1);
    EXPECT_EQ(s->node0->Pw[0], 4.0);
    nk_spline_to_nonhomogeneous(s);
    EXPECT_EQ(s->rat, 1);
    EXPECT_EQ(s->node0->Pw[1], 4.0);
    release(s);

    // A clamped quadratic whose first two control points coincide: the first
    // derivative vanishes at the start and the tangent comes from the next point.
    nk_spline* q = make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {0, 0}, {3, 4}});
    double tangent[2];
    EXPECT_EQ(nk_eval1_tangent(0.0, q, tangent), 0);
    // The remaining direction is (3, 4), of length 5, which normalises to (0.6, 0.8).
    EXPECT_NEAR(tangent[0], 0.6, 1e-15);
    EXPECT_NEAR(tangent[1], 0.8, 1e-15);
    EXPECT_EQ(nk_spline_to_rational(q), 0);
    EXPECT_EQ(q->rat, 1);
    // Making a polynomial spline rational adds a weight of 1 after the two coordinates.
    EXPECT_EQ(q->node0->next->next->Pw[2], 1.0);
    release(q);
}

}  // namespace
}  // namespace spline_test
