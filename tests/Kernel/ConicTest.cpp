/*
 * Exercises the routines that build circular arcs and lines as splines, classify quadratic spans
 * as conics, and find the parameter of a point on a curve. Builders and the analyser are checked
 * against hand-worked geometry; most searches are checked by evaluating a curve at a known
 * parameter and looking for that point again. Rational control points are given as Cartesian
 * coordinates followed by the weight. Arcs turn clockwise about their normal. Conic analysis works
 * on a single span, the one the spline's node cursor points to.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_conic.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace conic_test {
namespace {

using Points = std::vector<std::vector<double>>;

// Frees the spline at scope exit, including after a failed ASSERT; copying would give one pointer
// two owners.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// The square root of one half, about 0.7071: the cosine of 45 degrees and so the middle weight of
// a quarter circle written as a rational quadratic.
const double kHalf = std::sqrt(0.5);

Points control_points(const nk_spline* s) {
    Points out;
    int w = s->dim + (s->rat != 0 ? 1 : 0);
    // The walk ends at the first node without a control point, so nodes that only carry a knot are
    // left out.
    for (nk_snode* node = s->node0; node && node->Pw; node = node->next)
        out.emplace_back(node->Pw, node->Pw + w);
    return out;
}

void expect_point(const std::vector<double>& got, std::vector<double> want) {
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-14) << i;
}

TEST(Arcs, ThreePointArcs) {
    int status = -1;
    double a[2] = {1, 0}, b[2] = {kHalf, kHalf}, c[2] = {0, 1};
    Owned quarter(nk_arc_spline_3pts(a, b, c, 2, &status));
    ASSERT_NE(quarter.spline, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(quarter.spline->n, 1);
    EXPECT_EQ(quarter.spline->ctype, NK_CIRCLE);
    Points q = control_points(quarter.spline);
    ASSERT_EQ(q.size(), 3u);
    expect_point(q[1], {1, 1, kHalf});

    double top[2] = {0, 1}, left[2] = {-1, 0};
    Owned half(nk_arc_spline_3pts(a, top, left, 2, &status));
    ASSERT_NE(half.spline, nullptr);
    // Empty spans count: two quadratic pieces have knots 0, 0, a, a, b, b, and 2 * 2 + n - 1 = 6
    // gives n = 3. Three pieces give 5 in the same way.
    EXPECT_EQ(half.spline->n, 3) << "two pieces";
    nk_snode* joint = half.spline->node0->next;
    // t is a pointer, so this asks that both nodes refer to one stored knot, not just to equal
    // values.
    EXPECT_EQ(joint->t, joint->next->t) << "double knot at the joint";
    expect_point(control_points(half.spline)[2], {0, 1, 1});

    double line[3][2] = {{0, 0}, {1, 1}, {2, 2}}, centre[3], radius, normal[3];
    EXPECT_EQ(nk_circle_3pts(line[0], line[1], line[2], 2, centre, &radius, normal), 3);
    EXPECT_EQ(nk_arc_spline_3pts(line[0], line[1], line[2], 2, &status), nullptr);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(nk_arc_spline_3pts(a, b, c, 4, &status), nullptr);
    EXPECT_EQ(status, 1);
}

// Seen from the tip of up, clockwise from (1, 0) to (0, 1) is the long way round: 270 degrees
// through (0, -1) and (-1, 0), the joints at control points 2 and 4. Reversing the normal leaves
// the short quarter turn.
TEST(Arcs, TurnAboutTheNormal) {
    double start[2] = {1, 0}, end[2] = {0, 1}, origin[2] = {0, 0};
    double up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
    int status = -1;
    Owned three(nk_arc_spline(start, end, origin, up, 1.0, 2, &status));
    ASSERT_NE(three.spline, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(three.spline->n, 5) << "three pieces";
    Points p = control_points(three.spline);
    expect_point(p[2], {0, -1, 1});
    expect_point(p[4], {-1, 0, 1});
    Owned one(nk_arc_spline(start, end, origin, down, 1.0, 2, &status));
    EXPECT_EQ(one.spline->n, 1);
}

TEST(Arcs, StayOnTheirCircle) {
    // Tilted plane in space, sweeps for one to four pieces.
    double n[3] = {1, 2, 2}, u[3], w[3], o[3] = {0.5, -2, 3};
    nk_vec_normalize(n, 3);
    const double x[3] = {1, 0, 0};
    // Any vector not parallel to n would do in place of x. With n and u of unit length, w is too,
    // and u and w form an orthonormal frame of the circle's plane.
    nk_vec_cross(n, x, u);
    nk_vec_normalize(u, 3);
    nk_vec_cross(n, u, w);
    const double r = 3.0;
    for (double sweep : {0.3, 1.5, 2.5, 3.3, 4.5, 6.0}) {
        double start[3], end[3];
        for (int i = 0; i < 3; ++i) {
            start[i] = o[i] + r * u[i];
            // Clockwise about n: from u towards -w.
            end[i] = o[i] + r * (std::cos(sweep) * u[i] - std::sin(sweep) * w[i]);
        }
        int status = -1;
        Owned arc(nk_arc_spline(start, end, o, n, r, 3, &status));
        ASSERT_NE(arc.spline, nullptr) << sweep;
        EXPECT_EQ(status, 0);
        double t0 = *arc.spline->node0->t, t1 = *arc.spline->noden->t;
        for (int i = 0; i <= 400; ++i) {
            double p[3];
            nk_eval_point(t0 + (t1 - t0) * i / 400.0, arc.spline, p);
            EXPECT_NEAR(nk_vec_dist(p, o, 3), r, 1e-12 * r) << sweep << " " << i;
        }
        // Knots measure about the arc length.
        EXPECT_NEAR(t1, r * sweep, 0.03 * r * sweep) << sweep;
    }
}

TEST(Arcs, Lines) {
    // a and b are only 1e-7 apart, which counts as no line at all. From a to c the step is (3, 4,
    // 0), of length 5; that is also the last knot, so parameter 2.5 is the midpoint.
    double a[3] = {1, 2, 3}, b[3] = {1, 2, 3 + 1e-7}, c[3] = {4, 6, 3};
    EXPECT_EQ(nk_line_spline(a, b, 3), nullptr);
    Owned line(nk_line_spline(a, c, 3));
    ASSERT_NE(line.spline, nullptr);
    EXPECT_EQ(line.spline->ctype, NK_LINE);
    EXPECT_EQ(*line.spline->node0->t, 0.0);
    EXPECT_EQ(*line.spline->noden->t, 5.0);
    double p[3];
    nk_eval_point(2.5, line.spline, p);
    expect_point({p, p + 3}, {2.5, 4, 3});
}

TEST(Conics, Analysis) {
    // With end weights of 1, a middle weight below 1 gives an ellipse, 1 a parabola and above 1 a
    // hyperbola. A circle also needs legs of equal length and a weight that fits their angle: legs
    // 1 and 1 at a right angle with 0.7071 qualify, legs 1 and 2 with 0.5 do not. Collinear points
    // are no conic.
    struct Case {
        Points points;
        int rat;
        int type;
    } cases[] = {
        {{{1, 0, 1}, {1, 1, kHalf}, {0, 1, 1}}, 1, NK_CONIC_CIRCLE},
        {{{1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 1, NK_CONIC_PARABOLA},
        {{{1, 0}, {1, 1}, {0, 1}}, 0, NK_CONIC_PARABOLA},
        {{{1, 0, 1}, {1, 1, 2}, {0, 1, 1}}, 1, NK_CONIC_HYPERBOLA},
        {{{2, 0, 1}, {2, 1, 0.5}, {0, 1, 1}}, 1, NK_CONIC_ELLIPSE},
        {{{0, 0}, {1, 0}, {3, 0}}, 0, NK_CONIC_NONE},
    };
    for (const Case& c : cases) {
        Owned s(kt::make_spline(2, 2, {0, 0, 1, 1}, c.points, c.rat));
        EXPECT_EQ(nk_spline_conic_type(s.spline), c.type) << c.points[1][0] << " " << c.points[1].back();
    }
    Owned line(kt::make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 1, 1}}));
    EXPECT_EQ(nk_spline_conic_type(line.spline), NK_CONIC_LINE);

    // The circle's data, from the second span of a two-span spline.
    Owned two(kt::make_spline(2, 2, {0, 0, 1, 1, 2, 2},
                              {{3, 0, 1}, {3, 1, 1}, {2, 1, 1}, {2, 3, kHalf}, {0, 3, 1}}, 1));
    // The knots are 0, 0, 1, 1, 2, 2 and node0 is the second of them, so two steps on starts the
    // span [1, 2]. Its points (2, 1), (2, 3), (0, 3) form a quarter circle of radius 2 about (0,
    // 1). It runs counterclockwise, hence the normal along -z.
    two.spline->node = two.spline->node0->next->next;
    nk_conic record{};
    double centre[2], radius = 0, normal[3];
    ASSERT_EQ(nk_conic_circle(two.spline, &record, centre, &radius, normal), 1);
    EXPECT_NEAR(radius, 2.0, 1e-14);
    EXPECT_NEAR(centre[0], 0.0, 1e-14);
    EXPECT_NEAR(centre[1], 1.0, 1e-14);
    EXPECT_EQ(normal[2], -1.0);
    EXPECT_EQ(record.t0, 1.0);
    EXPECT_EQ(record.t1, 2.0);
    two.spline->node = two.spline->node0;
    EXPECT_EQ(nk_conic_circle(two.spline, &record, centre, &radius, normal), 0) << "a parabola span";
}

// The hook reports back through these, so a test zeroes them before the call. hook_code keeps the
// routine number, not the code argument.
int hook_calls = 0, hook_code = 0;
int capture_error(int routine, int code, int library, int severity, int*) {
    ++hook_calls;
    hook_code = routine;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(library, 904);
    EXPECT_EQ(severity, 1);
    return 0;
}

TEST(Conics, ArcMiddle) {
    double s[3] = {1, 0, 0}, e[3] = {0, 1, 0}, c[3] = {0, 0, 0}, m[3] = {0, 0, 0}, w = 0;
    int error = 0;
    nk_arc_middle(s, e, c, m, &w, &error);
    EXPECT_EQ(error, 0);
    expect_point({m, m + 3}, {1, 1, 0});
    EXPECT_NEAR(w, kHalf, 1e-15);

    // Nearly opposite ends: the tangents meet at the centre.
    double far[3] = {-1, 1e-13, 0};
    // The hook is global. It is put back right after the one call, before the checks, so a failing
    // check cannot leave it installed.
    nk_error_fn old = nk_error_hook;
    nk_error_hook = capture_error;
    hook_calls = hook_code = 0;
    nk_arc_middle(s, far, c, m, &w, &error);
    nk_error_hook = old;
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_code, 1141);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(w, 1.0);
}

TEST(PointOnCurve, EdgeCases) {
    int error = -1;
    double t = -1;
    // The start point answers with the first knot before any span.
    Owned cubic(kt::make_spline(2, 3, {0, 0, 0, 2, 4, 4, 4}, {{0, 0}, {1, 2}, {2, -2}, {3, 2}, {4, 0}}));
    double start[2] = {0, 0};
    EXPECT_EQ(nk_spline_point_param(cubic.spline, start, &t, 1e-6, &error), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(error, 0);

    // A cubic Bezier that crosses the chord's normal plane through the point
    // twice: the roots are tried in order and the one on the curve wins.
    Owned wave(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {3, 1}, {-2, 1}, {1, 0}}));
    double p[2];
    nk_eval_point(0.8, wave.spline, p);
    ASSERT_EQ(nk_bez_point_param(wave.spline, p, &t, 1e-12), 1);
    EXPECT_NEAR(t, 0.8, 1e-9);

    // Collinear quadratic: the conic is degenerate, the Bernstein route finds it.
    Owned flat(kt::make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 0}, {3, 0}}));
    // Along this curve x = 2t(1 - t) + 3t^2 = 2t + t^2, which is 1.25 at t = 0.5.
    double on_flat[2] = {1.25, 0};
    ASSERT_EQ(nk_conic_point_param(flat.spline, nullptr, on_flat, &t, 1e-6, &error), 1);
    EXPECT_NEAR(t, 0.5, 1e-9);
    Owned cubic_span(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(nk_conic_point_param(cubic_span.spline, nullptr, on_flat, &t, 1e-6, &error), 0);
    EXPECT_EQ(error, 1);

    // A quarter circle in the plane z = x: points off the plane on either side.
    Owned tilted(kt::make_spline(3, 2, {0, 0, 1, 1}, {{1, 0, 1, 1}, {1, 1, 1, kHalf}, {0, 1, 0, 1}}, 1));
    double on[3];
    nk_eval_point(0.3, tilted.spline, on);
    ASSERT_EQ(nk_conic_point_param(tilted.spline, nullptr, on, &t, 1e-6, &error), 1);
    EXPECT_NEAR(t, 0.3, 1e-9);
    for (double side : {-1.0, 1.0}) {
        // The plane z = x has unit normal (kHalf, 0, -kHalf), so the point moves by exactly 2e-6
        // off the plane, twice the tolerance, first to one side and then to the other.
        double off[3] = {on[0] + side * 2e-6 * kHalf, on[1], on[2] - side * 2e-6 * kHalf};
        EXPECT_EQ(nk_conic_point_param(tilted.spline, nullptr, off, &t, 1e-6, &error), 0) << side;
    }
}

// Two quadratic spans, the second inside the first one's box: both go through
// the same pooled scratch span, so the conic of the first must not be reused.
TEST(PointOnCurve, SecondQuadraticSpanInsideTheFirstsBox) {
    Owned s(kt::make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {2, 4}, {4, 0}, {2, 1}, {0, 1}}));
    // All three parameters lie in the second span, whose control points (4, 0), (2, 1), (0, 1)
    // fall within the first span's control point box, 0 to 4 both ways. The search has to carry on
    // after the first span's box accepts the point but its curve does not.
    for (double t : {1.2, 1.5, 1.8}) {
        double p[2], found = -1;
        int error = -1;
        nk_eval_point(t, s.spline, p);
        ASSERT_EQ(nk_spline_point_param(s.spline, p, &found, 1e-6, &error), 1) << t;
        EXPECT_NEAR(found, t, 1e-9);
    }
}

TEST(PointOnCurve, ShortArcNearItsStartThroughTheConicList) {
    double s[2] = {1, 0}, e[2] = {std::cos(0.05), -std::sin(0.05)}, o[2] = {0, 0}, up[3] = {0, 0, 1};
    int status = 0;
    Owned arc(nk_arc_spline(s, e, o, up, 1.0, 2, &status));
    ASSERT_EQ(arc.spline->n, 1);
    nk_conic record{};
    ASSERT_EQ(nk_conic_analyse(arc.spline, &record), NK_CONIC_CIRCLE);
    double t1 = *arc.spline->noden->t;
    // The arc is about 0.05 long, so a fraction of 0.001 lies some 5e-5 from the start. That is
    // still far above the tolerance of 1e-9, so answering with the end parameter would be wrong.
    for (double frac : {0.001, 0.004, 0.5, 0.996, 0.999}) {
        double p[2], t = -1;
        nk_eval_point(frac * t1, arc.spline, p);
        ASSERT_EQ(nk_conics_point_param(&record, 1, p, &t, 1e-9), 1) << frac;
        EXPECT_NEAR(t, frac * t1, 1e-9 * t1) << frac;
    }
    double outside[2] = {1.1, 0.0}, t;
    EXPECT_EQ(nk_conics_point_param(&record, 1, outside, &t, 1e-9), 0);
}

// Splines of several spans and degrees: their points are found, points twice
// the tolerance off along the normal are not.
TEST(PointOnCurve, SeededSplinesOracle) {
    std::mt19937 rng(147);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double tol = 1e-6;
    struct Shape {
        int degree, spans, rat;
    } shapes[] = {{1, 3, 0}, {2, 2, 0}, {2, 3, 1}, {3, 3, 0}, {3, 2, 1}, {4, 1, 0}};
    for (const Shape& shape : shapes) {
        int m = shape.degree, n = shape.spans;
        std::vector<double> knots;
        // End knots appear m times in all, which clamps the curve to its end points. Degree 3 with
        // 2 spans gives 0, 0, 0, 1, 2, 2, 2.
        for (int i = 0; i < m - 1; ++i) knots.push_back(0);
        for (int i = 0; i <= n; ++i) knots.push_back(i);
        for (int i = 0; i < m - 1; ++i) knots.push_back(n);
        Points pts;
        // A gently turning path: x grows, y wanders.
        for (int i = 0; i < m + n; ++i) {
            std::vector<double> row{i + 0.3 * unit(rng), 0.8 * unit(rng)};
            if (shape.rat) row.push_back(0.6 + 0.8 * unit(rng));
            pts.push_back(row);
        }
        Owned s(kt::make_spline(2, m, knots, pts, shape.rat));
        for (int i = 1; i < 40; ++i) {
            // The 0.003 shift keeps samples off the integer knots: with two spans, i = 20 gives
            // 1.003 instead of 1. The largest value, 2.928 for three spans, stays inside the
            // domain.
            double t = n * i / 40.0 + 0.003, p[2], d[2], found = -1;
            nk_eval_point_d1(t, s.spline, p, d);
            int error = -1;
            ASSERT_EQ(nk_spline_point_param(s.spline, p, &found, tol, &error), 1)
                << m << " " << n << " " << shape.rat << " t " << t;
            EXPECT_EQ(error, 0);
            double q[2];
            nk_eval_point(found, s.spline, q);
            // The found parameter may differ slightly from t; what counts is that its point lies
            // within the tolerance.
            EXPECT_LE(nk_vec_dist(p, q, 2), tol);
            double len = std::hypot(d[0], d[1]);
            // (-d[1], d[0]) / len is the unit normal of the curve at t, so the point sits 2 * tol
            // away from it.
            double off[2] = {p[0] - 2 * tol * d[1] / len, p[1] + 2 * tol * d[0] / len};
            EXPECT_EQ(nk_spline_point_param(s.spline, off, &found, tol, &error), 0)
                << m << " " << n << " " << shape.rat << " t " << t;
        }
    }
}

}  // namespace
}  // namespace conic_test
