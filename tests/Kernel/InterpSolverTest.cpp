/*
 * Tests a linear solver that finds the control points of splines and surfaces from point,
 * derivative and stay conditions. A test builds an object on integer knots, attaches a solver,
 * declares ties if it wants them, finalizes, adds conditions, solves, and reads the new control
 * points back from the object's own node list. Ties therefore come before finalizing, and capacity
 * is read after it, when it tells how many unknowns are still undetermined. Results come back
 * through a status argument that later calls overwrite, so it is checked straight after the call
 * of interest. The last tests count heap blocks to show what large solves keep in the pools.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_interp.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_sparse.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKSplineThroughPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace interp_solver_test {
namespace {

// Owns a spline for one scope. Tests declare it before the Solver that works on it, so reverse
// destruction order frees the solver while the spline still exists.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// Owns a solver for one scope; the status of the free call is dropped because a destructor has
// nowhere to report it.
struct Solver {
    explicit Solver(nk_interp* s) : solver(s) {}
    ~Solver() {
        int status = 0;
        nk_interp_free(&solver, &status);
    }
    nk_interp* solver;
};

// Builds a spline with spans + degree control points, for example 2 + 3 = 5, and sets every
// coordinate to 7. The stay test relies on that value to recognise points the solver should have
// left alone.
nk_spline* integer_spline(int dim, int degree, int spans, int form = 0) {
    nk_spline* s = nk_spline_create(dim, nullptr, nullptr, 0, degree, spans, 0, form, 1);
    for (nk_snode* n = s->node0; n; n = n->next)
        for (int c = 0; c < dim; ++c) n->Pw[c] = 7.0;
    return s;
}

// Flattens the control points in list order, so coordinate c of point i sits at index i * dim + c.
std::vector<double> points_of(const nk_spline* s) {
    std::vector<double> out;
    for (nk_snode* n = s->node0; n; n = n->next) out.insert(out.end(), n->Pw, n->Pw + s->dim);
    return out;
}

// Interrupt hook that asks for a stop at once; a nonzero return makes the solver give up with
// status 911.
int stop_now(int) { return 1; }

TEST(InterpSolver, CreationStatuses) {
    Owned a(integer_spline(2, 3, 2)), b(integer_spline(3, 3, 2));
    // Starts from a value that is not among the expected statuses, so the first check also proves
    // that the call wrote one.
    int status = -7;
    void* both[2] = {a.spline, b.spline};
    EXPECT_EQ(nk_interp_new_multi(both, 0, 0, &status), nullptr);
    EXPECT_EQ(status, 3);
    // The same mode value 4 is refused with 3 by the multi-object call and with 2 by the
    // single-object call below.
    EXPECT_EQ(nk_interp_new_multi(both, 2, 4, &status), nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(nk_interp_new(a.spline, 4, &status), nullptr);
    EXPECT_EQ(status, 2);
    // Vector mode shares one unknown among all coordinates of a control point, which cannot work
    // for dimensions 2 and 3 together. Scalar mode accepts the same pair further down.
    EXPECT_EQ(nk_interp_new_multi(both, 2, NK_INTERP_VECTOR, &status), nullptr);
    EXPECT_EQ(status, 2);
    // A point is a valid kernel object but has no control points to solve for, hence the separate
    // status 1.
    void* point = nk_point_new(2, nullptr);
    EXPECT_EQ(nk_interp_new(point, 0, &status), nullptr);
    EXPECT_EQ(status, 1);
    nk_ob_free(&point);
    Solver two(nk_interp_new_multi(both, 2, NK_INTERP_SCALAR, &status));
    ASSERT_NE(two.solver, nullptr);
    EXPECT_EQ(status, 0);
    // Indices follow the order of the array given at creation, so b is 1; an object that is not
    // found gives -1.
    EXPECT_EQ(nk_interp_object_index(two.solver, b.spline), 1);
    EXPECT_EQ(nk_interp_object_index(two.solver, nullptr), -1);
}

TEST(InterpSolver, TiesAndTheirNotices) {
    // Degree 3, two spans: control points 0 .. 4, one unknown each in vector mode.
    Owned s(integer_spline(1, 3, 2));
    int status = 0;
    Solver v(nk_interp_new(s.spline, NK_INTERP_VECTOR, &status));
    // The arguments after the solver are the object index, the direction and the number of control
    // points to tie at each end. Four is refused for a cubic and leaves no tie behind.
    nk_interp_tie_ends(v.solver, 0, 0, 4, &status);
    EXPECT_EQ(status, 1) << "more than the degree";
    nk_interp_tie_ends(v.solver, 0, 0, 2, &status);  // 0-3, 1-4
    EXPECT_EQ(status, 0);
    // The order of these calls matters: 4 was tied to 1 by the call before, so this one only earns
    // a notice. Negative statuses are notices, and the solver stays usable after them.
    nk_interp_tie_ends(v.solver, 0, 0, 1, &status);  // 0-4: 4 is tied already
    EXPECT_EQ(status, -1);
    nk_interp_tie_ends(v.solver, 0, 0, 3, &status);  // 0-2, 1-3 (-1), 2-4 both tied
    EXPECT_EQ(status, -6);
    nk_interp_finalize(v.solver, &status);
    EXPECT_EQ(status, 0);
    // Three ties took effect, 0-3, 1-4 and 0-2, which turns five unknowns into the groups {0, 2,
    // 3} and {1, 4}. Had 0-4, 1-3 or 2-4 been merged as well, the two groups would have become one
    // and the capacity 1.
    EXPECT_EQ(nk_interp_capacity(v.solver), 2);
}

TEST(InterpSolver, PeriodicChainsLeadToTheSmallestUnknown) {
    // A periodic cubic of two spans: 0-2, 1-3, 2-4, so 4 joins 0 through 2.
    Owned s(integer_spline(2, 3, 2, 2));
    int status = 0;
    Solver v(nk_interp_new(s.spline, NK_INTERP_VECTOR, &status));
    nk_interp_periodic(v.solver, 0, 0, &status);
    nk_interp_finalize(v.solver, &status);
    ASSERT_EQ(status, 0);
    // The groups are {0, 2, 4} and {1, 3}. In vector mode each is a single unknown, so two point
    // conditions determine the spline.
    ASSERT_EQ(nk_interp_capacity(v.solver), 2);
    const double p0[2] = {1, 2}, p1[2] = {-3, 5};
    double t0 = 0.0, t1 = 1.0;
    nk_interp_add_point(v.solver, p0, 0, &t0, &status);
    EXPECT_EQ(status, 0);
    nk_interp_add_point(v.solver, p1, 0, &t1, &status);
    EXPECT_EQ(status, 0);
    nk_interp_solve(v.solver, &status);
    ASSERT_EQ(status, 0);
    auto pts = points_of(s.spline);
    for (int c = 0; c < 2; ++c) {
        // Tied points are compared exactly, not within a tolerance: they must receive the same
        // solved value rather than be computed separately.
        EXPECT_EQ(pts[static_cast<std::size_t>(2 * 2 + c)], pts[static_cast<std::size_t>(c)]);
        EXPECT_EQ(pts[static_cast<std::size_t>(4 * 2 + c)], pts[static_cast<std::size_t>(c)]);
        EXPECT_EQ(pts[static_cast<std::size_t>(3 * 2 + c)], pts[static_cast<std::size_t>(2 + c)]);
    }
    double at[2];
    s.spline->node = s.spline->node0;
    ASSERT_EQ(nk_spline_eval_point(0.0, s.spline, at), 0);
    EXPECT_NEAR(at[0], 1, 1e-12);
    EXPECT_NEAR(at[1], 2, 1e-12);
}

TEST(InterpSolver, ConditionStatuses) {
    Owned s(integer_spline(2, 3, 2));
    int status = 0;
    Solver v(nk_interp_new(s.spline, NK_INTERP_SCALAR, &status));
    nk_interp_finalize(v.solver, &status);
    // Scalar mode has one unknown per coordinate: 5 control points x 2 coordinates = 10.
    ASSERT_EQ(nk_interp_capacity(v.solver), 10);
    double t = 0.5;
    // Order 1 asks for the first derivative; the conditions take the order by pointer, one entry
    // for each parameter direction.
    const int first[1] = {1};
    const double one[2] = {1, 1};
    struct Case {
        const char* what;
        double coefficient;
        const double* values;
        int status;
    };
    // Coefficients below the drop threshold leave an empty row.
    for (Case c :
         {Case{"empty row, zero side", 1e-300, nullptr, 1}, Case{"empty row, a side", 1e-300, one, 2}}) {
        // Null values stand for a zero right-hand side. An empty row then says 0 = 0 and is merely
        // redundant (1), while the same row with a side of 1 says 0 = 1 and contradicts itself
        // (2).
        nk_interp_add_condition(v.solver, c.coefficient, c.values, 0, &t, first, &status);
        EXPECT_EQ(status, c.status) << c.what;
    }
    // Refused rows must not use up capacity, or the five points below would no longer fit.
    EXPECT_EQ(nk_interp_capacity(v.solver), 10);
    // Points at t = 0, 0.5, 1, 1.5 and 2 take two rows each and use up all ten unknowns.
    for (int i = 0; i < 5; ++i) {
        double ti = i * 0.5;
        nk_interp_add_point(v.solver, one, 0, &ti, &status);
        EXPECT_EQ(status, 0);
    }
    EXPECT_EQ(nk_interp_capacity(v.solver), 0);
    nk_interp_add_point(v.solver, one, 0, &t, &status);
    EXPECT_EQ(status, 3) << "no room";

    // The first solver is full and would answer 3 whatever the hook says, so the interrupt needs a
    // fresh one.
    Owned u(integer_spline(1, 2, 3));
    Solver w(nk_interp_new(u.spline, NK_INTERP_SCALAR, &status));
    nk_interp_finalize(w.solver, &status);
    nk_interrupt_fn old = nk_interrupt_hook;
    nk_interrupt_hook = stop_now;
    nk_interp_add_point(w.solver, one, 0, &t, &status);
    // The hook is global. It is put back before anything is checked so that later tests do not get
    // interrupted.
    nk_interrupt_hook = old;
    EXPECT_EQ(status, 911);
}

TEST(InterpSolver, TooFewConditionsLeaveThePointsUnchanged) {
    Owned s(integer_spline(2, 3, 3));
    int status = 0;
    Solver v(nk_interp_new(s.spline, NK_INTERP_SCALAR, &status));
    nk_interp_finalize(v.solver, &status);
    const double p[2] = {1, 2};
    // Six control points in two coordinates make 12 unknowns, and three points supply only 6 rows.
    for (double t : {0.0, 1.5, 3.0}) nk_interp_add_point(v.solver, p, 0, &t, &status);
    auto before = points_of(s.spline);
    nk_interp_solve(v.solver, &status);
    EXPECT_EQ(status, 1);
    // Exact equality, because a solve that is refused must not write to the spline at all.
    EXPECT_EQ(points_of(s.spline), before);
}

TEST(InterpSolver, NegativeOrderTakesTheLeftSpan) {
    // Degree 1 over 0, 1, 2: S(0) = 0, S(2) = 3 and a slope at the knot 1.
    for (int order : {-1, 1}) {
        Owned s(integer_spline(1, 1, 2));
        int status = 0;
        Solver v(nk_interp_new(s.spline, NK_INTERP_SCALAR, &status));
        nk_interp_finalize(v.solver, &status);
        double zero = 0, three = 3, one = 1, t0 = 0, t1 = 1, t2 = 2;
        nk_interp_add_point(v.solver, &zero, 0, &t0, &status);
        nk_interp_add_point(v.solver, &three, 0, &t2, &status);
        nk_interp_add_condition(v.solver, 1.0, &one, 0, &t1, &order, &status);
        nk_interp_solve(v.solver, &status);
        ASSERT_EQ(status, 0);
        // The left slope fixes P1 - P0 = 1, the right one P2 - P1 = 1.
        EXPECT_NEAR(s.spline->node0->next->Pw[0], order < 0 ? 1.0 : 2.0, 1e-12);
    }
}

TEST(InterpSolver, StayConditionsDrawFreeUnknownsToTheirValues) {
    // One point condition on a cubic: the least-squares block keeps the rest.
    Owned s(integer_spline(1, 3, 1));
    int status = 0;
    Solver v(nk_interp_new(s.spline, NK_INTERP_SCALAR, &status));
    nk_interp_finalize(v.solver, &status);
    double value = 11.0, t = 0.0;
    nk_interp_add_point(v.solver, &value, 0, &t, &status);
    // Adds a condition with weight 1 that pulls object 0 towards its present control points.
    // Without it, one point on four unknowns would be too few conditions and the solve would be
    // refused.
    nk_interp_add_stay(v.solver, 0, 1.0, &status);
    EXPECT_EQ(status, 0);
    nk_interp_solve(v.solver, &status);
    ASSERT_EQ(status, 0);
    auto pts = points_of(s.spline);
    // At t = 0 only the first control point counts, so the point condition moves it to 11 and the
    // other three keep their 7.
    EXPECT_NEAR(pts[0], 11.0, 1e-12);
    for (std::size_t i = 1; i < pts.size(); ++i) EXPECT_NEAR(pts[i], 7.0, 1e-12);
}

TEST(InterpSolver, NothingStaysAllocated) {
    kt::HeapScope scope;
    {
        // 43 control points x 3 coordinates give 129 unknowns. The pools are not emptied before
        // the check, so a system of this size has to return all its blocks by itself.
        Owned s(integer_spline(3, 3, 40));
        int status = 0;
        Solver v(nk_interp_new(s.spline, NK_INTERP_SCALAR, &status));
        nk_interp_finalize(v.solver, &status);
        nk_interp_add_stay(v.solver, 0, 0.5, &status);
        nk_interp_solve(v.solver, &status);
        EXPECT_EQ(status, 0);
    }
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
}

// Large solves keep their matrix blocks for the next one; emptying the pools
// frees them.
TEST(InterpSolver, LargeSolvesReuseMatrixBlocks) {
    // Starts with empty pools. Blocks cached by earlier tests would make the first pass as cheap
    // as the second, and freeing them inside the scope would show up as unknown frees.
    nk_pools_empty();
    kt::HeapScope scope;
    long allocations[2] = {0, 0};
    for (long& count : allocations) {
        long before = scope.heap.allocations;
        Owned s(integer_spline(3, 3, 400));
        int status = 0;
        Solver v(nk_interp_new(s.spline, NK_INTERP_SCALAR, &status));
        nk_interp_finalize(v.solver, &status);
        // Guards the test's premise: 403 x 3 = 1209 unknowns must reach the size from which blocks
        // are cached, otherwise both passes would allocate alike and prove nothing.
        ASSERT_GE(nk_interp_capacity(v.solver) * 2, static_cast<int>(NK_MAT_CACHED_BLOCK));
        nk_interp_add_stay(v.solver, 0, 1.0, &status);
        nk_interp_solve(v.solver, &status);
        EXPECT_EQ(status, 0);
        // Counts allocations only, so it does not matter that the spline and solver of this pass
        // are still alive here.
        count = scope.heap.allocations - before;
    }
    EXPECT_LT(allocations[1], allocations[0]) << "the second solve found its blocks cached";
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.unknown_frees, 0);
}

struct OwnedSurface {
    explicit OwnedSurface(nk_surface* f) : surface(f) {}
    ~OwnedSurface() { nk_srf_free(&surface); }
    nk_surface* surface;
};

// Builds a one-dimensional surface with (mu + nu) x (mv + nv) control points, all of value 7.
// Rational ones get weights from 1.0 to 1.4 in turn, so that an error in handling weights cannot
// hide behind equal ones. The result may be null, or returned without values if setting the knots
// failed.
nk_surface* integer_surface(int mu, int mv, int nu, int nv, int rat, int formv) {
    nk_surface* f = nk_srf_new(1, 0, mu, mv, nu, nv, rat, rat, 0, formv);
    if (!f || nk_srf_integer_knots_u(f) != 0 || nk_srf_integer_knots_v(f) != 0) return f;
    int i = 0;
    // Columns are chained through unext, and the points within a column through vnext, which is
    // the v direction.
    for (nk_srf_node* column = f->node0; column; column = column->unext)
        for (nk_srf_node* p = column; p; p = p->vnext, ++i) {
            p->Pw[0] = 7.0;
            if (rat) p->Pw[1] = 1.0 + 0.1 * (i % 5);
        }
    return f;
}

// Degree 2 in u and 3 in v, the same degrees as the surface fitted to it; for example, field(2, 1)
// = 4 + 2 - 2 + 1 = 5.
double field(double u, double v) { return u * u * v * v * v + u - 2 * v + 1; }

TEST(InterpSolver, SurfacesThroughAGridOfValues) {
    // Degrees 2 and 3, two spans by one: 4 x 4 control points, 16 conditions.
    OwnedSurface f(integer_surface(2, 3, 2, 1, 0, 0));
    ASSERT_NE(f.surface, nullptr);
    int status = 0;
    Solver v(nk_interp_new(f.surface, NK_INTERP_SCALAR, &status));
    ASSERT_EQ(status, 0);
    nk_interp_finalize(v.solver, &status);
    ASSERT_EQ(nk_interp_capacity(v.solver), 16);
    // Two u values fall in each of the two u spans, and four v values in the single v span, so the
    // 16 conditions are independent and fix every control point.
    for (double u : {0.0, 0.5, 1.5, 2.0})
        for (double w : {0.0, 0.3, 0.7, 1.0}) {
            double uv[2] = {u, w}, value = field(u, w);
            nk_interp_add_point(v.solver, &value, 0, uv, &status);
            EXPECT_EQ(status, 0);
        }
    nk_interp_solve(v.solver, &status);
    ASSERT_EQ(status, 0);
    // The field lies in the surface's space: it is reproduced everywhere.
    // Evaluated here from the control net with the knots 0 0 1 2 2 (u) and
    // 0 0 0 1 1 1 (v).
    std::vector<std::vector<double>> net;
    for (nk_srf_node* column = f.surface->node0; column; column = column->unext) {
        net.emplace_back();
        for (nk_srf_node* p = column; p; p = p->vnext) net.back().push_back(p->Pw[0]);
    }
    ASSERT_EQ(net.size(), 4u);
    const double ku[] = {0, 0, 1, 2, 2}, kv[] = {0, 0, 0, 1, 1, 1};
    for (double u : {0.2, 1.0, 1.7})
        for (double w : {0.1, 0.5, 0.9}) {
            // The knot u = 1 itself is counted to the second span, which starts there.
            int su = u < 1 ? 0 : 1;
            double bu[3], bv[4];
            double* ru[1] = {bu};
            double* rv[1] = {bv};
            // The basis call gets a pointer to the knot that begins the span: ku + 1 for [0, 1],
            // ku + 2 for [1, 2] and kv + 2 for the only v span. Derivative order 0 needs a single
            // row of results.
            nk_basis_derivs(ku + 1 + su, 2, u, ru, 0);
            nk_basis_derivs(kv + 2, 3, w, rv, 0);
            double value = 0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j)
                    value +=
                        bu[i] * bv[j] * net[static_cast<std::size_t>(su + i)][static_cast<std::size_t>(j)];
            EXPECT_NEAR(value, field(u, w), 1e-10) << u << " " << w;
        }
}

TEST(InterpSolver, RationalAndPeriodicSurfaces) {
    // A rational surface through a constant is that constant: every control point.
    OwnedSurface r(integer_surface(2, 2, 1, 1, 1, 0));
    int status = 0;
    Solver v(nk_interp_new(r.surface, NK_INTERP_SCALAR, &status));
    nk_interp_finalize(v.solver, &status);
    // 3 x 3 control points with one value each; the weights are given and are not unknowns.
    ASSERT_EQ(nk_interp_capacity(v.solver), 9);
    for (double u : {0.0, 0.4, 1.0})
        for (double w : {0.0, 0.6, 1.0}) {
            double uv[2] = {u, w}, five = 5.0;
            nk_interp_add_point(v.solver, &five, 0, uv, &status);
            EXPECT_EQ(status, 0);
        }
    nk_interp_solve(v.solver, &status);
    ASSERT_EQ(status, 0);
    // The expected value is 5 at every weight, so Pw[0] holds the plain coordinate and not its
    // product with the weight.
    for (nk_srf_node* column = r.surface->node0; column; column = column->unext)
        for (nk_srf_node* p = column; p; p = p->vnext) EXPECT_NEAR(p->Pw[0], 5.0, 1e-12);

    // Periodic in v: the last mv rows of every column are tied to the first.
    OwnedSurface p(integer_surface(2, 2, 2, 4, 0, 2));
    Solver w(nk_interp_new(p.surface, NK_INTERP_VECTOR, &status));
    nk_interp_periodic(w.solver, 0, 1, &status);
    EXPECT_EQ(status, 0);
    nk_interp_tie_ends(w.solver, 0, 1, 3, &status);
    EXPECT_EQ(status, 1) << "more than the v degree";
    nk_interp_finalize(w.solver, &status);
    EXPECT_EQ(nk_interp_capacity(w.solver), 4 * (6 - 2));

    // Vector mode needs one dimension for all objects.
    Owned s(integer_spline(2, 3, 2));
    // The spline has two coordinates and the surface one.
    void* both[2] = {s.spline, p.surface};
    EXPECT_EQ(nk_interp_new_multi(both, 2, NK_INTERP_VECTOR, &status), nullptr);
    EXPECT_EQ(status, 2);
}

// The phase changes the y coordinates only, so two sets of equal length give systems of the same
// size with different right-hand sides.
vn::vector<vnLinear::Point> wavy_points(int n, double phase) {
    vn::vector<vnLinear::Point> pts;
    for (int i = 0; i < n; ++i) pts.push_back({double(i), std::sin(0.37 * i + phase), std::cos(0.11 * i)});
    return pts;
}

// Fits a spline through the points and copies out its (span + degree) x dimh control values, so
// the result outlives the fit.
std::vector<double> fitted(const vn::vector<vnLinear::Point>& pts) {
    vnNK::nkCompactSpline fit;
    EXPECT_TRUE(splineThroughPoints(3, 3, 0, pts, fit));
    return std::vector<double>(fit.cvs,
                               fit.cvs + static_cast<std::ptrdiff_t>(fit.span + fit.degree) * fit.dimh);
}

// Fits large enough that the row table, the right-hand sides and the
// elimination's scratch come back from the cache: what an earlier fit left
// in them changes nothing, and emptying the pools frees them.
TEST(InterpSolver, LargeFitsReuseTheirArraysWithoutCarryingOver) {
    nk_pools_empty();
    kt::HeapScope scope;
    const int n = 4200;  // a row table of more than NK_MAT_CACHED_ARRAY bytes
    const std::vector<double> first = fitted(wavy_points(n, 0.0));
    const std::vector<double> other = fitted(wavy_points(n, 1.0));
    EXPECT_NE(first, other);
    // The fit in between filled the cached arrays with other numbers. Comparing exactly catches
    // any value read before it was written, which a tolerance might let pass.
    const std::vector<double> again = fitted(wavy_points(n, 0.0));
    EXPECT_EQ(again, first);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
    EXPECT_EQ(scope.heap.unknown_frees, 0);
}

}  // namespace
}  // namespace interp_solver_test
