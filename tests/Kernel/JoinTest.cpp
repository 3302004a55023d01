/*
 * Tests joining splines end to end and the curve operations built on chains of splines: append,
 * reparametrize, split, copy and convert to one spline. Inputs are small Bezier pieces over [0,
 * 1]. Since joining and splitting change their arguments, the tests duplicate the input first and
 * then compare shapes by sampling both versions. A successful join takes over the second spline
 * and nulls the caller's pointer, while a refused one leaves it to the caller to free.
 */
#include "SplineSupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace join_test {
namespace {

using Points = std::vector<std::vector<double>>;

struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

struct OwnedCurve {
    explicit OwnedCurve(nk_curve* c) : curve(c) {}
    ~OwnedCurve() { nk_curve_free(&curve); }
    nk_curve* curve;
};

// One clamped span over [0, 1] through the given control points.
nk_spline* bezier(const Points& pts, int rat = 0) {
    // The degree follows from the number of points: four points give a cubic with knots 0 0 0 1 1
    // 1. In rational splines the third number of a point is its weight.
    int m = static_cast<int>(pts.size()) - 1;
    std::vector<double> knots(static_cast<std::size_t>(m), 0.0);
    knots.insert(knots.end(), static_cast<std::size_t>(m), 1.0);
    return kt::make_spline(2, m, knots, pts, rat, -2);
}

double start(nk_spline* s) { return *s->node0->t; }
// noden marks the end of the parameter range, not the end of the list; further control points
// follow it through next.
double end(nk_spline* s) { return *s->noden->t; }

// Largest distance between f and g at 200 samples of [lo, hi].
template <class F, class G>
double gap(F f, G g, double lo, double hi) {
    double worst = 0;
    // Both ends of the range are sampled too, so a mismatch right at a joint or a cut is noticed.
    for (int i = 0; i <= 200; ++i) {
        double t = lo + (hi - lo) * i / 200.0, a[3], b[3];
        f(t, a);
        g(t, b);
        worst = std::max(worst, std::sqrt(nk_vec_dist2(a, b, 2)));
    }
    return worst;
}

// The shift lets a spline that still lives on [0, 1] be compared with its moved copy: with shift
// 1, t = 1.5 is evaluated at 0.5. The function keeps only the pointer, so the spline must outlive
// it.
auto on(nk_spline* s, double shift = 0) {
    return [s, shift](double t, double* p) { nk_eval_point(t - shift, s, p); };
}
auto on(nk_curve* c) {
    return [c](double t, double* p) { nk_curve_eval_point(t, c, p); };
}

// Three splines of degree 1, 2, 3 on [0, 1], [1, 2], [2, 3], the last rational.
nk_curve* three_piece_curve() {
    nk_curve* c = nk_curve_new(2);
    // Each piece is built on [0, 1]; appending moves it to start where the one before ends.
    // Neighbouring pieces share their end points, so the curve is continuous.
    nk_curve_append(c, bezier({{0, 0}, {1, 0}}));
    nk_curve_append(c, bezier({{1, 0}, {2, 1}, {3, 0}}));
    nk_curve_append(c, bezier({{3, 0, 1}, {4, 1, 2}, {5, 1, 0.5}, {6, 0, 1}}, 1));
    return c;
}

TEST(SplineJoin, RefusalsLeaveBothSplines) {
    struct Case {
        const char* what;
        Points first, second;
        int rat2;
        int expected;
    };
    const Points a = {{0, 0}, {1, 1}, {2, 1}, {3, 0}};
    // -2 covers pairs that cannot meet, -1 pairs that meet but differ in degree or rational flag
    // and would have to be made alike first. The first gap is 2e-6, just over the limit of 1e-6.
    const Case cases[] = {
        {"gap above 1e-6", a, {{3, 2e-6}, {4, 1}, {5, 1}, {6, 0}}, 0, -2},
        {"first closed", {{0, 0}, {1, 1}, {2, 1}, {0, 0}}, {{0, 0}, {1, 1}, {2, 1}, {3, 0}}, 0, -2},
        {"degrees differ", a, {{3, 0}, {4, 1}, {5, 0}}, 0, -1},
        {"flags differ", a, {{3, 0, 1}, {4, 1, 2}, {5, 1, 1}, {6, 0, 1}}, 1, -1},
    };
    for (const Case& c : cases) {
        Owned first(bezier(c.first));
        nk_spline* second = bezier(c.second, c.rat2);
        int n1 = first.spline->n, n2 = second->n;
        EXPECT_EQ(nk_spline_join(first.spline, &second), c.expected) << c.what;
        // After a refusal the second spline must still be there with its old size, and the test
        // has to free it.
        ASSERT_NE(second, nullptr) << c.what;
        EXPECT_EQ(first.spline->n, n1) << c.what;
        EXPECT_EQ(second->n, n2) << c.what;
        nk_spline_free(&second);
    }
    Owned one(bezier(a));
    nk_spline* null_spline = nullptr;
    EXPECT_EQ(nk_spline_join(nullptr, &one.spline), -2);
    EXPECT_EQ(nk_spline_join(one.spline, &null_spline), -2);
    // The end points agree in x and y, so only the different dimension can cause the refusal.
    nk_spline* three_d = kt::make_spline(3, 1, {0, 1}, {{3, 0, 0}, {4, 0, 0}});
    EXPECT_EQ(nk_spline_join(one.spline, &three_d), -2);
    nk_spline_free(&three_d);
}

TEST(SplineJoin, RationalCubicsJoinWithTheSecondsWeightsRescaled) {
    Owned a(bezier({{0, 0, 1}, {1, 2, 2}, {2, 2, 0.5}, {3, 0, 2}}, 1));
    nk_spline* b = bezier({{3, 0, 0.5}, {4, -1, 1}, {5, -1, 3}, {6, 0, 1}}, 1);
    // The join extends the first spline and consumes the second, so both shapes are saved
    // beforehand.
    Owned a_ref(nk_spline_dup(a.spline, nullptr, nullptr));
    Owned b_ref(nk_spline_dup(b, nullptr, nullptr));
    EXPECT_EQ(nk_spline_join(a.spline, &b), 0);
    EXPECT_EQ(b, nullptr);
    // One span from each spline, plus two empty ones between the three equal knots at the joint.
    EXPECT_EQ(a.spline->n, 1 + 1 + 2);
    EXPECT_EQ(a.spline->m, 3);
    int at_joint = 0;
    for (nk_snode* n = nk_spline_first_node(a.spline); n; n = n->next) at_joint += *n->t == 1.0 ? 1 : 0;
    EXPECT_EQ(at_joint, 3);
    EXPECT_EQ(end(a.spline), 2.0);
    EXPECT_LT(gap(on(a.spline), on(a_ref.spline), 0, 1), 1e-12);
    EXPECT_LT(gap(on(a.spline), on(b_ref.spline, 1.0), 1, 2), 1e-12);
    // The second's weights were scaled by 2 / 0.5 to meet the first's at the joint.
    EXPECT_DOUBLE_EQ(a.spline->noden->next->next->Pw[2], 1.0 * 2.0 / 0.5);
}

TEST(SplineJoin, AJoinThatClosesReportsClosedAndTheCurveJoinMovesOn) {
    Owned a(bezier({{0, 0}, {1, 1}, {2, 0}}));
    nk_spline* b = bezier({{2, 0}, {1, -1}, {0, 0}});
    EXPECT_EQ(nk_spline_join(a.spline, &b), 1);

    OwnedCurve c(nk_curve_new(2));
    nk_curve_append(c.curve, bezier({{0, 0}, {1, 1}, {2, 0}}));
    nk_curve_append(c.curve, bezier({{2, 0}, {1, -1}, {0, 0}}));
    nk_curve_append(c.curve, bezier({{0, 0}, {-1, 1}, {-2, 0}}));
    nk_curve_join(10.0, c.curve);
    // The first two arcs join into a closed spline, which cannot take another piece. The third arc
    // therefore stays separate although it starts at the same point (0, 0).
    EXPECT_EQ(c.curve->nbs, 2);
    EXPECT_EQ(c.curve->form, -1);
    EXPECT_EQ(nk_spline_form(c.curve->bs0), 1);
    EXPECT_EQ(start(c.curve->bs0), 10.0);
    // The joined spline covers two unit ranges, 10 to 12, and the next one starts there.
    EXPECT_EQ(start(c.curve->bs0->next), 12.0);
}

TEST(CurveOps, AppendAndChainParamsPutSplinesEndToEnd) {
    OwnedCurve c(three_piece_curve());
    ASSERT_EQ(c.curve->nbs, 3);
    nk_spline* s = c.curve->bs0;
    for (double t0 : {0.0, 1.0, 2.0}) {
        EXPECT_EQ(start(s), t0);
        s = s->next;
    }
    nk_curve_chain_params(5.0, c.curve);
    s = c.curve->bs0;
    for (double t0 : {5.0, 6.0, 7.0}) {
        EXPECT_EQ(start(s), t0);
        EXPECT_EQ(end(s), t0 + 1);
        s = s->next;
    }
}

TEST(CurveOps, SplitKeepsTheShapeOnBothSides) {
    struct Case {
        double t;
        int before, after;
    };
    // A cut inside a piece splits it in two, so 1.5 gives 2 + 2 splines and 2.25 gives 3 + 1. A
    // cut at the joint 1.0 only divides the chain, 1 + 2.
    for (Case k : {Case{1.5, 2, 2}, Case{1.0, 1, 2}, Case{2.25, 3, 1}}) {
        OwnedCurve c(three_piece_curve());
        OwnedCurve ref(nk_curve_copy(c.curve, nullptr));
        // The part before t is returned as a new curve, and the original keeps the part after it.
        OwnedCurve front(nk_curve_split(c.curve, k.t));
        ASSERT_NE(front.curve, nullptr) << k.t;
        ASSERT_NE(front.curve, c.curve) << k.t;
        EXPECT_EQ(front.curve->nbs, k.before) << k.t;
        EXPECT_EQ(c.curve->nbs, k.after) << k.t;
        // The current spline has to be one the curve still holds, so it must point to the new
        // first one.
        EXPECT_EQ(c.curve->bs, c.curve->bs0);
        EXPECT_NEAR(start(c.curve->bs0), k.t, 1e-15);
        EXPECT_LT(gap(on(front.curve), on(ref.curve), 0, k.t), 1e-12) << k.t;
        EXPECT_LT(gap(on(c.curve), on(ref.curve), k.t, 3), 1e-12) << k.t;
    }
    OwnedCurve c(three_piece_curve());
    // At the end of the range there is nothing to cut off and the curve itself comes back, so the
    // result must not be freed as a second object. The start and values outside give null.
    EXPECT_EQ(nk_curve_split(c.curve, 3.0), c.curve);
    EXPECT_EQ(nk_curve_split(c.curve, 0.0), nullptr);
    EXPECT_EQ(nk_curve_split(c.curve, 5.0), nullptr);
    EXPECT_EQ(nk_curve_split(nullptr, 1.0), nullptr);
    EXPECT_EQ(c.curve->nbs, 3);
}

TEST(CurveOps, CopyDuplicatesEverySplineAndReplacesTheTargets) {
    OwnedCurve c(three_piece_curve());
    OwnedCurve target(nk_curve_new(2));
    // Gives the target a spline of its own, which the copy must replace and not extend.
    nk_curve_append(target.curve, bezier({{9, 9}, {8, 8}}));
    ASSERT_EQ(nk_curve_copy(c.curve, target.curve), target.curve);
    EXPECT_EQ(target.curve->nbs, 3);
    EXPECT_EQ(target.curve->bs, target.curve->bs0);
    nk_spline *a = c.curve->bs0, *b = target.curve->bs0;
    for (int i = 0; i < 3; ++i, a = a->next, b = b->next) {
        EXPECT_NE(a, b);
        EXPECT_EQ(a->m, b->m);
    }
    // The splines form a ring, so three steps lead back to the first.
    EXPECT_EQ(b, target.curve->bs0);
    // Exactly zero, since copied numbers must evaluate to the same result.
    EXPECT_EQ(gap(on(c.curve), on(target.curve), 0, 3), 0.0);
    EXPECT_EQ(nk_curve_copy(nullptr, nullptr), nullptr);
}

TEST(CurveOps, ToSplineElevatesPromotesAndJoins) {
    OwnedCurve c(three_piece_curve());
    Owned one(nk_curve_to_spline(c.curve));
    ASSERT_NE(one.spline, nullptr);
    EXPECT_EQ(one.spline->next, one.spline);
    // The pieces have degrees 1, 2 and 3 and only the last is rational; joining needs them alike,
    // so all take the highest degree and the rational form.
    EXPECT_EQ(one.spline->m, 3);
    EXPECT_NE(one.spline->rat, 0);
    EXPECT_EQ(start(one.spline), 0.0);
    EXPECT_EQ(end(one.spline), 3.0);
    EXPECT_LT(gap(on(one.spline), on(c.curve), 0, 3), 1e-12);
    // The conversion works on copies: the source still has three splines, and its first is still
    // of degree 1.
    EXPECT_EQ(c.curve->nbs, 3);
    EXPECT_EQ(c.curve->bs0->m, 1);
    OwnedCurve empty(nk_curve_new(2));
    EXPECT_EQ(nk_curve_to_spline(empty.curve), nullptr);
    EXPECT_EQ(nk_curve_to_spline(nullptr), nullptr);
}

}  // namespace
}  // namespace join_test
