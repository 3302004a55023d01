/*
 * Checks that a single span of a spline can be taken out as a Bezier or power-form spline, and
 * that the two forms convert into each other. The span is chosen by the source's current node, so
 * the tests set that node before they extract. Random splines are compared by evaluating source
 * and result at the same knot parameters, while small hand-made ones are compared by their control
 * points. Further tests cover the type assigned on conversion, refused requests and the reuse of a
 * target without new allocations.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace span_form_test {
namespace {

using Points = std::vector<std::vector<double>>;

// Owns the spline until the end of the scope. The member may already have been freed by then, as
// in the last test, so the free function has to leave the pointer in a state that it accepts
// again.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// Control points of the nodes from node0 as rows.
Points control_points(const nk_spline* s) {
    Points out;
    // Rational splines of either kind carry the weight as one more column.
    int w = s->dim + (s->rat != 0 ? 1 : 0);
    // The walk goes to the end of the list and not just to noden, so that the trailing control
    // points are included.
    for (nk_snode* node = s->node0; node; node = node->next) out.emplace_back(node->Pw, node->Pw + w);
    return out;
}

// Expects a spline with a single span, hence the start at node0. The parameter x is a knot
// parameter of the source and is not rescaled to [0, 1].
std::vector<double> eval_bezier(nk_spline* s, double x) {
    std::vector<double> p(static_cast<std::size_t>(s->dim));
    s->node = s->node0;
    EXPECT_EQ(nk_spline_eval_point(x, s, p.data()), 0);
    return p;
}

// Order 0 asks for the point alone, so one output node on the stack, pointing at the vector's
// storage, is enough.
std::vector<double> eval_power(nk_spline* s, double x) {
    std::vector<double> p(static_cast<std::size_t>(s->dim));
    nk_snode out = {nullptr, nullptr, p.data(), nullptr};
    EXPECT_EQ(nk_spline_eval_power(x, 0, s, &out), 0);
    return p;
}

// A random spline: interior multiplicities up to the degree, clamped or
// not, polynomial, Cartesian rational (1) or homogeneous (-1).
nk_spline* random_spline(std::mt19937& random, int dim, int p, int rat, bool clamped) {
    std::uniform_real_distribution<double> gap(0.2, 1.5), coord(-10.0, 10.0), weight(0.5, 2.0);
    std::vector<double> knots;
    double t = coord(random);
    // A clamped start repeats the first knot p times. Otherwise p - 1 further knots follow at
    // random gaps, so the curve does not begin at a control point.
    for (int i = 0; i < (clamped ? p : 1); ++i) knots.push_back(t);
    if (!clamped)
        for (int i = 1; i < p; ++i) knots.push_back(t += gap(random));
    int interior = 3 + static_cast<int>(random() % 4);
    for (int k = 0; k < interior; ++k) {
        t += gap(random);
        // Multiplicity p is the highest drawn. It leaves the curve continuous and creates p - 1
        // empty spans, which the callers have to skip.
        int mult = 1 + static_cast<int>(random() % static_cast<unsigned>(p));
        for (int i = 0; i < mult; ++i) knots.push_back(t);
    }
    t += gap(random);
    // The end mirrors the start: p equal knots if clamped, otherwise the end knot followed by p -
    // 1 growing ones. The 0.0 for i = 0 keeps the first of them at t.
    for (int i = 0; i < p; ++i) knots.push_back(clamped ? t : (t += i ? gap(random) : 0.0));
    // n counts knot intervals in the domain, empty ones included, and n + p control points are
    // needed. For p = 3 and {0, 0, 0, 1, 1, 1}, n = 6 - 6 + 1 = 1, which gives four points.
    int n = static_cast<int>(knots.size()) - 2 * p + 1;
    Points points;
    for (int i = 0; i < n + p; ++i) {
        std::vector<double> pt;
        for (int k = 0; k < dim; ++k) pt.push_back(coord(random));
        // Weights lie in [0.5, 2], so the denominator cannot vanish inside the domain. The
        // homogeneous kind stores the coordinates already multiplied by the weight.
        if (rat != 0) {
            double w = weight(random);
            if (rat == -1)
                for (double& c : pt) c *= w;
            pt.push_back(w);
        }
        points.push_back(pt);
    }
    return kt::make_spline(dim, p, knots, points, rat);
}

TEST(SpanForms, EverySpanEvaluatesLikeItsSource) {
    std::mt19937 random(127);
    int checked = 0;
    for (int trial = 0; trial < 36; ++trial) {
        // The kind and the clamping repeat with period 6 and the degree with period 5, so the
        // first 30 of the 36 trials pair each degree with each of the six combinations.
        int p = 1 + trial % 5, rat = trial % 3 - 1, dim = 2 + trial % 2;
        bool clamped = (trial / 3) % 2 == 0;
        Owned s(random_spline(random, dim, p, rat, clamped));
        Points before = control_points(s.spline);
        for (nk_snode* node = s.spline->node0; node != s.spline->noden; node = node->next) {
            s.spline->node = node;
            nk_spline* bezier = nk_spline_span_bezier(s.spline, nullptr);
            // This compares addresses, not values: the nodes of a repeated knot share one stored
            // parameter. Equal pointers mean an empty span, for which no spline may be returned.
            if (node->next->t == node->t) {
                EXPECT_EQ(bezier, nullptr);
                continue;
            }
            ASSERT_NE(bezier, nullptr);
            EXPECT_EQ(bezier->rat, rat);
            EXPECT_EQ(bezier->m, p);
            EXPECT_EQ(*bezier->node0->t, *node->t);
            EXPECT_EQ(*bezier->noden->t, *node->next->t);
            s.spline->node = node;
            // Starts at a value that is not expected, so the check for 0 proves that the call
            // wrote the status.
            int status = 7;
            nk_spline* power = nk_spline_span_power(s.spline, nullptr, &status);
            ASSERT_NE(power, nullptr);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(power->ctype, NK_POWER);
            // The power form of a rational span is homogeneous, whichever way the source stores
            // its weights.
            EXPECT_EQ(power->rat, rat != 0 ? -1 : 0);
            // Both ends are included, because the extracted span must meet its neighbours there.
            for (double f : {0.0, 0.1, 0.37, 0.5, 0.83, 1.0}) {
                double x = *node->t + f * (*node->next->t - *node->t);
                std::vector<double> want(static_cast<std::size_t>(dim));
                s.spline->node = node;
                ASSERT_EQ(nk_spline_eval_point(x, s.spline, want.data()), 0);
                // The scale makes the tolerance relative for large coordinates, and the floor of 1
                // keeps it from shrinking to nothing near zero.
                double scale = 1.0;
                for (double c : want) scale = std::fmax(scale, std::fabs(c));
                auto got_b = eval_bezier(bezier, x), got_p = eval_power(power, x);
                for (int k = 0; k < dim; ++k) {
                    EXPECT_NEAR(got_b[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)],
                                1e-12 * scale)
                        << "trial " << trial << " Bezier";
                    EXPECT_NEAR(got_p[static_cast<std::size_t>(k)], want[static_cast<std::size_t>(k)],
                                1e-12 * scale)
                        << "trial " << trial << " power";
                }
            }
            ++checked;
            nk_spline_release(&bezier);
            nk_spline_release(&power);
        }
        EXPECT_EQ(control_points(s.spline), before) << "the source is never changed";
    }
    // Guards against a loop that skips its checks. With at least three interior knots a spline has
    // four or more nonempty spans, so 36 trials give at least 144.
    EXPECT_GT(checked, 100);
}

TEST(SpanForms, ClampedSpanIsCopiedWithoutInsertion) {
    Points pts = {{0.1, 0.2}, {1.3, 2.7}, {2.9, -0.4}, {4.1, 1.1}, {5.5, 0.3}, {6.7, 2.2}, {7.3, 0.9}};
    // The middle span [1, 2] has knots of multiplicity 3 at both ends.
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, pts));
    // node0 is the last of the three knots at 0, so three steps lead to the last knot at 1, where
    // the nonempty span begins.
    s.spline->node = s.spline->node0->next->next->next;
    ASSERT_EQ(*s.spline->node->t, 1.0);
    nk_spline* bezier = nk_spline_span_bezier(s.spline, nullptr);
    ASSERT_NE(bezier, nullptr);
    // At full multiplicity the control points of the span are its Bezier points. The comparison is
    // exact because a plain copy involves no rounding.
    EXPECT_EQ(control_points(bezier), (Points{pts[3], pts[4], pts[5], pts[6]}));
    nk_spline_release(&bezier);
}

TEST(SpanForms, QuadraticBetweenBezierAndPowerForm) {
    Points pts = {{1.0, 2.0}, {4.0, 7.0}, {-2.0, 3.0}};
    Owned s(kt::make_spline(2, 2, {0, 0, 1, 1}, pts));
    // The conversion goes by ctype, so the form of the data has to be declared first.
    s.spline->ctype = NK_BEZIER;
    nk_spline_bezier_to_power(s.spline);
    EXPECT_EQ(s.spline->ctype, NK_POWER);
    // a0 = P0, a1 = 2 (P1 - P0), a2 = P0 - 2 P1 + P2.
    EXPECT_EQ(control_points(s.spline), (Points{{1, 2}, {6, 10}, {-9, -9}}));
    // The way back uses P1 = a0 + a1 / 2 = (4, 7) and P2 = a0 + a1 + a2 = (-2, 3). These small
    // whole numbers are exact in doubles, so equality can be demanded.
    nk_spline_power_to_bezier(s.spline);
    EXPECT_EQ(control_points(s.spline), pts);
    EXPECT_EQ(s.spline->ctype, NK_PARABOLA);
    EXPECT_EQ(s.spline->form, -2);
}

TEST(SpanForms, RationalQuadraticsRoundTripAndClassify) {
    // The type follows from k = w0 w2 / w1^2: 1 is a parabola, more an ellipse, less a hyperbola.
    // For w1 = 0 there is no such quotient and the type is 0.
    struct Case {
        double w0, w1, w2;
        int type;
    };
    const Case cases[] = {
        {1.0, 2.0, 4.0, NK_PARABOLA},            // w0 w2 = w1^2
        {1.0, std::sqrt(0.5), 1.0, NK_ELLIPSE},  // k = 2
        {1.0, 1.0, 1.0, NK_PARABOLA},
        {1.0, 2.0, 1.0, NK_HYPERBOLA},  // k = 1/4
        {1.0, 0.0, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w1);
        Points pts = {{0, 0, c.w0}, {1, 1, c.w1}, {2, 0, c.w2}};
        Owned s(kt::make_spline(2, 2, {0, 0, 1, 1}, pts, 1));
        s.spline->ctype = NK_BEZIER;
        nk_spline_bezier_to_power(s.spline);
        // The power form holds homogeneous coordinates, and the conversion back divides by the
        // weights again, which returns rat to 1.
        EXPECT_EQ(s.spline->rat, -1);
        EXPECT_EQ(s.spline->ctype, NK_POWER);
        nk_spline_power_to_bezier(s.spline);
        EXPECT_EQ(s.spline->rat, 1);
        EXPECT_EQ(s.spline->ctype, c.type);
        Points back = control_points(s.spline);
        // With w1 = 0 the middle point cannot be divided by its weight, so for that point the
        // weight alone is compared.
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t k = 0; k < 3; ++k)
                if (k == 2 || pts[i][2] != 0.0) {
                    // A zero weight keeps its homogeneous coordinates.
                    EXPECT_NEAR(back[i][k], pts[i][k], 1e-15);
                }
    }
}

// Computes nothing. The test needs an evaluator to be attached, not its values.
int no_evaluation(double, int, nk_spline*, double**) { return 0; }

TEST(SpanForms, UnitIntervalTypesSurviveWithACustomEvaluator) {
    Points pts = {{0, 0}, {1, 2}, {3, 2}, {4, 0}};
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, pts));
    nk_evaluator* record = nk_evaluator_new(s.spline, 0, 0, 0, nullptr, nullptr,
                                            reinterpret_cast<nk_evaluator_fn>(no_evaluation), nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(nk_attr_add(&s.spline->attrs, record, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 0), 1);
    s.spline->ctype = NK_BEZIER01;
    nk_spline_bezier_to_power(s.spline);
    EXPECT_EQ(s.spline->ctype, NK_POWER01);
    nk_spline_power_to_bezier(s.spline);
    EXPECT_EQ(s.spline->ctype, NK_BEZIER01);
    // Without the evaluator a cubic is classified free-form.
    nk_attr_free_all(&s.spline->attrs);
    nk_spline_bezier_to_power(s.spline);
    nk_spline_power_to_bezier(s.spline);
    EXPECT_EQ(s.spline->ctype, 0);
    // The power coefficients are (0, 0), (3, 6), (3, -6) and (-2, 0), whole numbers, so two round
    // trips must give back the points exactly.
    EXPECT_EQ(control_points(s.spline), pts);
}

TEST(SpanForms, NothingToExtractGivesNull) {
    Points pts = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}};
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 2, 2, 2}, pts));
    // Begins at the success value, so that the -1 below has to come from the failed call.
    int status = 0;
    s.spline->node = s.spline->node0->next;  // the empty span [1, 1]
    EXPECT_EQ(nk_spline_span_bezier(s.spline, nullptr), nullptr);
    EXPECT_EQ(nk_spline_span_power(s.spline, nullptr, &status), nullptr);
    EXPECT_EQ(status, -1);
    s.spline->node = nullptr;
    EXPECT_EQ(nk_spline_span_bezier(s.spline, nullptr), nullptr);
    EXPECT_EQ(nk_spline_span_bezier(nullptr, nullptr), nullptr);
    EXPECT_EQ(nk_spline_span_power(nullptr, nullptr, &status), nullptr);
    // A target of another degree is refused.
    s.spline->node = s.spline->node0;
    // The source has degree 3 and this target degree 2. After the refusal the target still belongs
    // to the caller, who releases it.
    nk_spline* wrong = nk_spline_obtain(2, 0, 0, 2);
    EXPECT_EQ(nk_spline_span_bezier(s.spline, wrong), nullptr);
    nk_spline_release(&wrong);
}

TEST(SpanForms, RepeatedExtractionAllocatesNothing) {
    // Clears what earlier tests left in the pools, so that memory used below is taken inside the
    // scope and the final check on live blocks is meaningful.
    nk_pools_empty();
    {
        kt::HeapScope scope;
        std::mt19937 random(3);
        Owned s(random_spline(random, 3, 3, 1, true));
        s.spline->node = s.spline->node0;
        int status = 0;
        nk_spline* target = nk_spline_span_power(s.spline, nullptr, &status);
        ASSERT_NE(target, nullptr);
        // The count is taken after the first extraction, which may still allocate. From here on
        // the same target is filled again for each nonempty span.
        long before = scope.heap.allocations;
        for (nk_snode* node = s.spline->node0; node != s.spline->noden; node = node->next) {
            s.spline->node = node;
            if (node->next->t != node->t) {
                ASSERT_EQ(nk_spline_span_power(s.spline, target, &status), target);
            }
        }
        EXPECT_EQ(scope.heap.allocations, before);
        // Taking the target from the pool each time is free too once warm.
        for (int round = 0; round < 3; ++round) {
            // Two rounds warm the pool; the third is measured from before its release to after its
            // extraction.
            if (round == 2) before = scope.heap.allocations;
            nk_spline_release(&target);
            s.spline->node = s.spline->node0;
            target = nk_spline_span_power(s.spline, nullptr, &status);
        }
        EXPECT_EQ(scope.heap.allocations, before);
        nk_spline_release(&target);
        // Released objects can stay in the pools, so target and spline go first and the pools are
        // emptied afterwards. The other order would leave blocks live.
        nk_spline_free(&s.spline);
        nk_pools_empty();
        EXPECT_TRUE(scope.heap.live.empty());
    }
}

}  // namespace
}  // namespace span_form_test
