/*
 * Checks where a line v = c or u = c meets plane curves, from single splines up to closed loops of
 * edges, together with the sorted parameter list and the turn tests beside them. Polylines and
 * random polygons are compared with crossings worked out segment by segment, curved spans with
 * points evaluated at the returned parameter. The loop calls insert what they find into lists
 * created on demand, crossings apart from touches, and the tests read these back in ascending
 * order. Each u form is run on input with swapped coordinates and must repeat the v form's result.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_loop_cross.h"
#include "Kernel/nk_spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace loop_crossing_test {
namespace {

struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// A null list gives an empty vector. Lists are created by the first insertion, so a search that
// finds nothing leaves the pointer null.
std::vector<double> values(const nk_cp_list* list) {
    std::vector<double> out;
    for (nk_cpoint* p = list ? list->cp1 : nullptr; p; p = p->next) out.push_back(p->P[0]);
    return out;
}

TEST(LoopCrossing, ParameterListKeepsOrderAndDuplicates) {
    // The first insertion creates the list, which is why the address of the pointer is passed.
    // Equal values are kept: 2.0 goes in twice and n counts both.
    nk_cp_list* list = nullptr;
    for (double v : {3.0, 1.0, 2.0, 2.0, 0.5, 4.0}) ASSERT_EQ(nk_plist_insert(v, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 6);
    EXPECT_EQ(values(list), (std::vector<double>{0.5, 1, 2, 2, 3, 4}));
    EXPECT_EQ(list->cpn->P[0], 4.0);
    // Walking back from the last node meets the same values.
    std::vector<double> back;
    for (nk_cpoint* p = list->cpn; p; p = p->prev) back.push_back(p->P[0]);
    EXPECT_EQ(back, (std::vector<double>{4, 3, 2, 2, 1, 0.5}));
    EXPECT_EQ(nk_plist_insert(1.0, nullptr), 0);  // a missing list drops the value
    // Unlike nk_plist_insert, which quietly returns 0 without a list, this call reports the
    // missing list as an error.
    EXPECT_EQ(nk_plist_insert_sorted(9.0, nullptr), -1);
    nk_cp_list_free(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(LoopCrossing, TurnSense) {
    struct Case {
        std::vector<double> t1, k1, t2, k2;
        int expected;
    };
    const Case cases[] = {
        {{1, 0}, {}, {1, 0}, {}, 0},             // same direction
        {{1, 0}, {}, {0, 1}, {}, 1},             // left turn
        {{1, 0}, {}, {0, -1}, {}, -1},           // right turn
        {{1, 0}, {}, {0, 0}, {}, 4},             // degenerate
        {{1, 0}, {}, {-1, 0}, {}, 3},            // opposite, no curvature
        {{1, 0}, {0, 1}, {-1, 0}, {0, 1}, 2},    // curvatures cancel
        {{1, 0}, {0, 2}, {-1, 0}, {0, -1}, -1},  // both bend left of their tangents
        {{1, 0}, {0, -2}, {-1, 0}, {0, 1}, 1},   // both bend right
        {{1, 0}, {0, 2}, {-1, 0}, {0, 3}, 1},    // mixed, d stronger
        {{1, 0}, {0, 3}, {-1, 0}, {0, 2}, -1},   // mixed, e stronger
    };
    for (const Case& c : cases) {
        // An empty vector stands for an unknown curvature and is passed as null. The curvatures
        // decide only when the tangents are opposite, where direction alone cannot tell left from
        // right.
        const double* k1 = c.k1.empty() ? nullptr : c.k1.data();
        const double* k2 = c.k2.empty() ? nullptr : c.k2.data();
        EXPECT_EQ(nk_turn_sense(nullptr, c.t1.data(), k1, c.t2.data(), k2, 2), c.expected)
            << c.t1[0] << "," << c.t1[1] << " -> " << c.t2[0] << "," << c.t2[1];
    }
    // In 3D about a tilted axis the sense follows the axis.
    double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, down[3] = {0, 0, -1};
    // Without an axis the turn from x to y counts as positive, as seen from +z. The axis down
    // points the other way, so the same two tangents give -1.
    EXPECT_EQ(nk_turn_sense(nullptr, x, nullptr, y, nullptr, 3), 1);
    EXPECT_EQ(nk_turn_sense(down, x, nullptr, y, nullptr, 3), -1);
}

TEST(LoopCrossing, TangentTurnOfTwoEdges) {
    nk_init();
    // Arriving along +u at (1, 0), leaving along +v: a left turn; reversing
    // the second edge makes it a right turn; one edge with itself: 0.
    Owned in(kt::make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    Owned out(kt::make_spline(2, 1, {0, 1}, {{1, 0}, {1, 1}}));
    // Starting from -1 shows that a successful call really writes 0.
    int error = -1;
    double a[2], b[2];
    EXPECT_EQ(nk_tangent_turn(nullptr, 0, 1.0, in.spline, 0, 0.0, out.spline, a, b, &error), 1);
    EXPECT_EQ(error, 0);
    EXPECT_NEAR(a[0], 1.0, 1e-15);
    EXPECT_NEAR(b[1], 1.0, 1e-15);
    // The flag 1 reverses the second edge, so its tangent becomes (0, -1) and the turn changes
    // sign. Null for both tangent outputs is accepted.
    EXPECT_EQ(nk_tangent_turn(nullptr, 0, 1.0, in.spline, 1, 0.0, out.spline, nullptr, nullptr, &error), -1);
    EXPECT_EQ(nk_tangent_turn(nullptr, 0, 0.5, in.spline, 0, 0.5, in.spline, a, b, &error), 0);
    EXPECT_EQ(b[0], a[0]);
    // A missing spline gives 99, which lies outside the range of turn results, and sets the error
    // to 1.
    EXPECT_EQ(nk_tangent_turn(nullptr, 0, 0.5, nullptr, 0, 0.5, in.spline, a, b, &error), 99);
    EXPECT_EQ(error, 1);
}

TEST(LoopCrossing, PolylineCrossingsMatchSegmentIntersection) {
    nk_init();
    std::mt19937 rng(92);
    std::uniform_real_distribution<double> step(0.05, 1.0), wobble(-2.0, 2.0);
    for (int trial = 0; trial < 200; ++trial) {
        int n = 1 + int(rng() % 6);
        std::vector<double> knots;
        std::vector<std::vector<double>> points;
        double v = wobble(rng), t = 0.0;
        // The direction is drawn once per trial and each step is at least 0.05, so v changes
        // strictly one way and a line between the end values meets the polyline exactly once. The
        // u values may wander freely.
        bool down = rng() % 2;
        for (int i = 0; i <= n; ++i) {
            knots.push_back(t);
            points.push_back({wobble(rng), v});
            t += step(rng);
            v += down ? -step(rng) : step(rng);
        }
        Owned s(kt::make_spline(2, 1, knots, points));
        double lo = std::fmin(points.front()[1], points.back()[1]);
        double hi = std::fmax(points.front()[1], points.back()[1]);
        // The line lies between 1 and just under 99 percent of the v range, which keeps it away
        // from the end points.
        double c = lo + (hi - lo) * (0.01 + 0.98 * double(rng() % 1000) / 1000.0);
        // Brute force: the segment whose v values enclose c.
        double expect_u = NAN, expect_t = NAN;
        for (int i = 0; i < n; ++i) {
            double a = points[i][1], b = points[i + 1][1];
            // A positive product means both ends lie on one side of the line. Otherwise h is the
            // fraction of the segment up to the line: from a = 1 to b = 3 with c = 1.5 it is 0.25,
            // used for u and for the parameter alike.
            if ((a - c) * (b - c) > 0.0) continue;
            double h = (c - a) / (b - a);
            expect_u = points[i][0] + h * (points[i + 1][0] - points[i][0]);
            expect_t = knots[i] + h * (knots[i + 1] - knots[i]);
            break;
        }
        double u = 0, tc = 0;
        int error = -1;
        ASSERT_EQ(nk_pcurve_cross_v(c, s.spline, &u, &tc, &error), 1) << trial;
        EXPECT_EQ(error, 0);
        EXPECT_NEAR(u, expect_u, 1e-12) << trial;
        EXPECT_NEAR(tc, expect_t, 1e-12) << trial;
        // The u form on the transposed polyline gives the same answer.
        std::vector<std::vector<double>> swapped;
        for (auto& p : points) swapped.push_back({p[1], p[0]});
        Owned w(kt::make_spline(2, 1, knots, swapped));
        double v2 = 0, t2 = 0;
        ASSERT_EQ(nk_pcurve_cross_u(c, w.spline, &v2, &t2, &error), 1);
        // Exact equality is intended: with the coordinates swapped, the u form has to arrive at
        // the same bits as the v form.
        EXPECT_EQ(v2, u);
        EXPECT_EQ(t2, tc);
    }
}

TEST(LoopCrossing, CubicSpans) {
    nk_init();
    // Two cubic spans rising in v; the line crosses the second inside.
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 2, 2, 2},
                            {{0, 0}, {1, 0.3}, {2, 0.6}, {3, 1.2}, {4, 1.6}, {5, 2}}));
    double u = 0, t = 0;
    int error = -1;
    ASSERT_EQ(nk_pcurve_cross_v(1.5, s.spline, &u, &t, &error), 1);
    EXPECT_EQ(error, 0);
    // The knots place the boundary between the two spans at 1, so a larger parameter proves that
    // the second span was used. Evaluating the spline there must give back both the line and u.
    EXPECT_GT(t, 1.0);
    double P[2];
    nk_eval_point(t, s.spline, P);
    EXPECT_NEAR(P[1], 1.5, 1e-12);
    EXPECT_NEAR(P[0], u, 1e-12);
    // At the knot between the spans: the span end itself.
    nk_eval_point(1.0, s.spline, P);
    ASSERT_EQ(nk_pcurve_cross_v(P[1], s.spline, &u, &t, &error), 1);
    EXPECT_EQ(t, 1.0);
    EXPECT_NEAR(u, P[0], 1e-14);
    // A rational quadratic arc crossing u = 0.5: the Cartesian point.
    Owned arc(kt::make_spline(2, 2, {0, 0, 1, 1},
                              {{1, 0, 1}, {std::sqrt(0.5), std::sqrt(0.5), std::sqrt(0.5)}, {0, 1, 1}}, -1));
    // The control points carry weights, and the arc is a quarter of the unit circle. At u = 0.5
    // the other coordinate is sqrt(1 - 0.25), which comes out only if the weight is divided away.
    ASSERT_EQ(nk_pcurve_cross_u(0.5, arc.spline, &u, &t, &error), 1);
    EXPECT_NEAR(u, std::sqrt(0.75), 1e-12);
}

// The counters stand at namespace scope because the hook is a plain function and cannot carry
// state.
int hook_calls = 0;
int hook_code = 0;
int counting_hook(int routine, int code, int, int, int* status) {
    ++hook_calls;
    // Despite its name, hook_code keeps the routine number, the first argument; the code itself
    // goes to the caller through status.
    hook_code = routine;
    if (status) *status = code;
    return 0;
}

TEST(LoopCrossing, TangentSpanIsAnError) {
    nk_init();
    // v - 1 = (s - 0.25)^2 (s - 0.9) scaled: touches the line at s = 0.25 and
    // crosses at 0.9, so the span meets it more than once.
    // Power coefficients of (s-0.25)^2 (s-0.9) = s^3 - 1.4 s^2 + 0.5125 s - 0.05625.
    double c0 = -0.05625, c1 = 0.5125, c2 = -1.4, c3 = 1.0;
    // Bezier ordinates from the power form.
    double b0 = c0, b1 = c0 + c1 / 3.0, b2 = c0 + 2.0 * c1 / 3.0 + c2 / 3.0, b3 = c0 + c1 + c2 + c3;
    // The ordinates are shifted up by 1 to put the line at v = 1. The span ends lie at -0.05625
    // and +0.05625 from it, on opposite sides, so the ends alone look like a single crossing and
    // only the inside reveals the touch.
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 1 + b0}, {1, 1 + b1}, {2, 1 + b2}, {3, 1 + b3}}));
    double u = 0, t = 0;
    int error = 0;
    EXPECT_EQ(nk_pcurve_cross_v(1.0, s.spline, &u, &t, &error), 0);
    EXPECT_EQ(error, 2);
    // The u form also tells the error hook.
    std::vector<std::vector<double>> swapped = {{1 + b0, 0}, {1 + b1, 1}, {1 + b2, 2}, {1 + b3, 3}};
    Owned w(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, swapped));
    // The hook is global, so the old one is kept and put back right after the call, before the
    // expectations.
    nk_error_fn saved = nk_error_hook;
    nk_error_hook = counting_hook;
    hook_calls = 0;
    error = 0;
    EXPECT_EQ(nk_pcurve_cross_u(1.0, w.spline, &u, &t, &error), 0);
    nk_error_hook = saved;
    EXPECT_EQ(error, 2);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(hook_code, 7770);
    // Null input answers 0.
    EXPECT_EQ(nk_pcurve_cross_v(1.0, nullptr, &u, &t, &error), 0);
}

// A closed polygon split into pedges of the given numbers of segments, each
// pedge a curve of one-segment degree-1 splines (monotone, as pedge splines
// are) with chained parameters.
struct Loop {
    // The numbers in split must add up to the number of vertices. The variable at holds the start
    // vertex of the current pedge, and the remainder closes the loop: a square split {2, 2} gives
    // its second pedge the segments 2-3 and 3-0.
    Loop(const std::vector<std::vector<double>>& polygon, const std::vector<int>& split) {
        std::size_t at = 0, n = polygon.size();
        for (int segments : split) {
            nk_curve* c = nk_curve_new(2);
            nk_spline* first = nullptr;
            for (int i = 0; i < segments; ++i) {
                nk_spline* s = kt::make_spline(
                    2, 1, {double(i), double(i + 1)},
                    {polygon[(at + std::size_t(i)) % n], polygon[(at + std::size_t(i) + 1) % n]});
                if (!first) {
                    // The splines form a ring, so first->prev is the last one. A new spline goes
                    // between last and first, and all four links have to be set to keep the ring
                    // closed.
                    first = s->next = s->prev = s;
                } else {
                    nk_spline* last = first->prev;
                    s->prev = last, s->next = first, last->next = s, first->prev = s;
                }
            }
            at += std::size_t(segments);
            c->bs0 = c->bs = first;
            // Runs only once the ring is complete and bs0 is set, since it works from the curve
            // alone.
            nk_curve_count(c);
            pedges.push_back(c);
        }
    }
    ~Loop() {
        for (nk_curve*& c : pedges) nk_curve_free(&c);
    }
    std::vector<nk_curve*> pedges;
};

// Both lists start null and are freed through their addresses, whether or not a search ever filled
// them.
struct Lists {
    nk_cp_list* crossings = nullptr;
    nk_cp_list* touches = nullptr;
    ~Lists() {
        nk_cp_list_free(&crossings);
        nk_cp_list_free(&touches);
    }
};

TEST(LoopCrossing, VerticesOnTheLine) {
    nk_init();
    using Poly = std::vector<std::vector<double>>;
    const Poly ccw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Poly below_cw{{0, -1}, {0, 0}, {1, 0}, {1, -1}};
    const Poly below_ccw{{0, -1}, {1, -1}, {1, 0}, {0, 0}};
    // The turn at the top vertex (0.5, 1) is what differs: this polygon reaches it from the left
    // and turns right, the next one reaches it from (1, 0) and turns left.
    const Poly diamond{{0, 0}, {0.5, 1}, {1, 0}, {0.5, -1}};
    const Poly diamond_cw{{0, 0}, {0.5, -1}, {1, 0}, {0.5, 1}};
    // split gives the number of segments per pedge, so the same corner can fall inside a pedge or
    // between two. Expected values are in ascending order.
    struct Case {
        const char* name;
        Poly polygon;
        std::vector<int> split;
        double c;
        std::vector<double> crossings, touches;
    };
    // On the line itself the turn decides. The V that turns right counts as two equal crossings
    // and the V that turns left only as touches. A run along the line reports both its ends as
    // touches, and also as crossings when the loop turns right onto it.
    const Case cases[] = {
        {"square across", ccw, {1, 1, 1, 1}, 0.5, {0, 1}, {}},
        {"square, one pedge", ccw, {4}, 0.5, {0, 1}, {}},
        {"bottom run in -u after falling", ccw, {1, 1, 1, 1}, 0.0, {}, {0, 1}},
        {"top run after rising, +u", below_cw, {1, 1, 1, 1}, 0.0, {0, 1}, {0, 1}},
        {"top run after rising, -u", below_ccw, {1, 1, 1, 1}, 0.0, {}, {0, 1}},
        {"through a vertex", ccw, {2, 2}, 1e-3, {0, 1}, {}},
        {"V turning right", diamond, {1, 1, 1, 1}, 1.0, {0.5, 0.5}, {}},
        {"V turning left", diamond_cw, {2, 2}, 1.0, {}, {0.5, 0.5}},
        {"diamond through side vertices", diamond, {1, 1, 1, 1}, 0.0, {0, 1}, {}},
    };
    for (const Case& c : cases) {
        Loop loop(c.polygon, c.split);
        Lists lists;
        int error = -1;
        EXPECT_EQ(nk_pedge_loop_cross_v(c.c, loop.pedges.data(), int(loop.pedges.size()), &lists.crossings,
                                        &lists.touches, 0.0, 1e10, &error),
                  0)
            << c.name;
        EXPECT_EQ(error, 0) << c.name;
        EXPECT_EQ(values(lists.crossings), c.crossings) << c.name;
        EXPECT_EQ(values(lists.touches), c.touches) << c.name;
    }
    // The watch stops the sweep on a value near b.
    Loop loop(ccw, {1, 1, 1, 1});
    Lists lists;
    // With tolerance 1e-9 and b = 1.0, the crossing at the square's side u = 1 makes the call
    // return 1. The table above passes 0.0 and 1e10, which its values never come near.
    EXPECT_EQ(
        nk_pedge_loop_cross_v(0.5, loop.pedges.data(), 4, &lists.crossings, nullptr, 1e-9, 1.0, nullptr), 1);
    EXPECT_EQ(nk_pedge_loop_cross_v(0.5, nullptr, 4, &lists.crossings, nullptr, 0.0, 1e10, nullptr), 0);
}

// Even-odd rule: each edge that spans v and meets it to the right of u flips the answer. At the
// centre of the unit square only the side u = 1 does, so the point is inside. A vertex exactly at
// v counts as below for both its edges, and a horizontal edge never passes the first test, so the
// division cannot be by zero.
bool inside(const std::vector<std::vector<double>>& poly, double u, double v) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto &a = poly[i], &b = poly[j];
        if ((a[1] > v) != (b[1] > v) && u < a[0] + (v - a[1]) / (b[1] - a[1]) * (b[0] - a[0])) in = !in;
    }
    return in;
}

TEST(LoopCrossing, RandomLoopsAgreeWithSegmentIntersection) {
    nk_init();
    std::mt19937 rng(920);
    std::uniform_real_distribution<double> radius(0.3, 1.0), unit(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        // A star-shaped polygon round the origin.
        int n = 5 + int(rng() % 20);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(2 * M_PI * unit(rng));
        // Sorting the angles makes the vertices follow one another round the origin, whatever
        // their radii.
        std::sort(angles.begin(), angles.end());
        std::vector<std::vector<double>> poly;
        for (double a : angles) {
            double r = radius(rng);
            poly.push_back({r * std::cos(a), r * std::sin(a)});
        }
        std::vector<int> split;
        for (int left = n; left > 0;) {
            // The minimum stops the last pedge at the vertices that are left, so the split always
            // adds up to n as Loop needs.
            int k = std::min(left, 1 + int(rng() % 4));
            split.push_back(k);
            left -= k;
        }
        Loop loop(poly, split);
        std::vector<std::vector<double>> swapped;
        for (auto& p : poly) swapped.push_back({p[1], p[0]});
        Loop transposed(swapped, split);
        for (int line = 0; line < 5; ++line) {
            double c = -1.0 + 2.0 * unit(rng);
            bool near_vertex = false;
            // Lines within 1e-9 of a vertex are skipped. Each remaining crossing then lies
            // strictly inside an edge, so the product test below finds it and no touch may be
            // reported.
            for (auto& p : poly) near_vertex = near_vertex || std::fabs(p[1] - c) < 1e-9;
            if (near_vertex) continue;
            std::vector<double> expect;
            for (std::size_t i = 0; i < poly.size(); ++i) {
                const auto &a = poly[i], &b = poly[(i + 1) % poly.size()];
                if ((a[1] - c) * (b[1] - c) < 0.0)
                    expect.push_back(a[0] + (c - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
            }
            std::sort(expect.begin(), expect.end());
            Lists lists;
            int error = 0;
            nk_pedge_loop_cross_v(c, loop.pedges.data(), int(loop.pedges.size()), &lists.crossings,
                                  &lists.touches, 0.0, 1e10, &error);
            EXPECT_EQ(error, 0);
            std::vector<double> got = values(lists.crossings);
            // The sizes must agree before the values are compared by index. A line that misses the
            // polygon gives two empty vectors and passes.
            ASSERT_EQ(got.size(), expect.size()) << trial << " " << c;
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expect[i], 1e-12);
            // The midpoint between neighbouring crossings must be inside after the first, outside
            // after the second, and so on in turn. Writing i + 1 < size avoids the unsigned wrap
            // that size - 1 would have with no crossings.
            for (std::size_t i = 0; i + 1 < got.size(); ++i)
                EXPECT_EQ(inside(poly, 0.5 * (got[i] + got[i + 1]), c), i % 2 == 0) << trial << " " << i;
            EXPECT_TRUE(values(lists.touches).empty());
            // The transposed loop against u = c.
            Lists other;
            // Swapping the coordinates mirrors the loop and reverses its direction, yet proper
            // crossings do not depend on that, so the values must match exactly. Null for the
            // touches is accepted.
            nk_pedge_loop_cross_u(c, transposed.pedges.data(), int(transposed.pedges.size()),
                                  &other.crossings, nullptr, 0.0, 1e10, &error);
            EXPECT_EQ(values(other.crossings), got);
        }
    }
}

}  // namespace
}  // namespace loop_crossing_test
