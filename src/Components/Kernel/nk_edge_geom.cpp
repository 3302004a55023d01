/*
 * Compares surface normals across an edge, recognises a straight parameter line lying on a
 * collapsed surface side, and finds the pedge parameter that belongs to a 3D point. A side whose
 * pedge runs against the edge is read with its ends swapped and its parameter negated. The
 * smoothness test and the parameter search report failure as -1, while the singular-side test
 * gives 0 for unusable input as well as for no match.
 */
#include "Kernel/nk_edge_geom.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_project_start.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_analytic.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>

namespace {

// The absolute value lets opposite normals pass. Both vectors must have unit length, or the limit
// means nothing.
bool parallel(const double* a, const double* b) { return std::fabs(nk_vec_dot(a, b, 3)) >= 1.0 - nk_tol_1e6; }

// The normal of the side's surface at the pedge's end (0 where the edge
// begins, 1 where it ends).
bool end_normal(const nk_edge_side* side, int end, double* normal) {
    double uv[2], S[3];
    // With reverse set, the beginning of the edge lies at the pedge's end 1, so the index flips.
    int e = side->reverse ? 1 - end : end;
    nk_curve_end_point(side->pedge, e, uv);
    return nk_srf_normal_at(uv[0], uv[1], side->surface, S, normal) >= 0;
}

bool middle_normal(const nk_edge_side* side, const double* X, double tm, double* normal) {
    double uv[2];
    bool found = false;
    // A tight edge tolerance lets X be inverted on the surface directly. Otherwise, or when that
    // finds nothing, the pedge's point at tm is the start from which the refinement works towards
    // X.
    if (side->tol < nk_tol_eps10) {
        int error = 0;
        found = nk_srf_point_param(side->surface, X, &uv[0], &uv[1], nk_tol_1e6, &error) != 0;
    }
    if (!found) {
        if (nk_eval1_0(side->reverse ? -tm : tm, side->pedge, uv) < 0) return false;
        if (nk_srf_refine_tangent(X, uv, side->surface) != 1) return false;
    }
    double S[3];
    return nk_srf_normal_at(uv[0], uv[1], side->surface, S, normal) >= 0;
}

bool usable(const nk_edge_side* side) { return side && side->surface && side->pedge && side->pedge->bs0; }

}  // namespace

int nk_edge_sides_smooth(nk_curve* edge, const nk_edge_side* first, const nk_edge_side* second, int* error) {
    if (error) *error = 0;
    if (!edge || !edge->bs0 || !usable(first) || !usable(second)) return -1;
    double n1[3], n2[3];
    // The ends come first, so a crease there answers 0 before the edge's middle is evaluated.
    for (int end = 0; end < 2; ++end) {
        if (!end_normal(first, end, n1) || !end_normal(second, end, n2)) return -1;
        if (!parallel(n1, n2)) return 0;
    }
    nk_spline* head = edge->bs0;
    // A spline without a prev serves as both the first and the last of the edge.
    nk_spline* last = head->prev ? head->prev : head;
    if (!head->node0 || !last->noden) return -1;
    double tm = 0.5 * (*head->node0->t + *last->noden->t), X[3];
    if (nk_curve_eval_point(tm, edge, X) < 0) return -1;
    if (!middle_normal(first, X, tm, n1) || !middle_normal(second, X, tm, n2)) return -1;
    return parallel(n1, n2) ? 1 : 0;
}

int nk_pedge_singular_side(nk_surface* surface, nk_curve* pedge, int check, double* point) {
    if (!surface || !pedge || !pedge->bs0 || nk_curve_count(pedge) != 1) return 0;
    nk_spline* s = pedge->bs0;
    if (s->m != 1 || s->n != 1 || s->dim != 2 || !s->node0 || !s->noden) return 0;
    const double* A = s->node0->Pw;
    const double* B = nk_spline_last_cv(s);
    double t0 = *s->node0->t, t1 = *s->noden->t;
    double d[4];
    if (!A || !B || nk_domain(surface, d) < 0) return 0;
    double u0 = d[0], v0 = d[1], u1 = d[2], v1 = d[3];
    double tu = (u1 - u0) * nk_tol_1e10, tv = (v1 - v0) * nk_tol_1e10;
    // Where rat is -1 the control point is homogeneous, so u and v are divided by the third value,
    // the weight.
    double Au = s->rat == -1 ? A[0] / A[2] : A[0], Av = s->rat == -1 ? A[1] / A[2] : A[1];
    double Bu = s->rat == -1 ? B[0] / B[2] : B[0], Bv = s->rat == -1 ? B[1] / B[2] : B[1];
    int answer = 0;
    double pairs[4];
    if (std::fabs(Au - Bu) <= tu) {
        if (std::fabs(Au - u0) <= tu && nk_srf_side_singular(surface, 3)) {
            answer = 4;
            // Each pair holds a coordinate along the side and the knot it must equal. On the u
            // start side v falls as t rises: a line from (0, 1) to (0, 0) over the knots 0 to 1
            // gives the pairs 1, 1 and 0, 0 and passes the check.
            pairs[0] = Av, pairs[1] = t1, pairs[2] = Bv, pairs[3] = t0;
        } else if (std::fabs(Au - u1) <= tu && nk_srf_side_singular(surface, 1)) {
            answer = 2;
            pairs[0] = Av, pairs[1] = t0, pairs[2] = Bv, pairs[3] = t1;
        }
    } else if (std::fabs(Av - Bv) <= tv) {
        if (std::fabs(Av - v0) <= tv && nk_srf_side_singular(surface, 0)) {
            answer = 1;
            pairs[0] = Au, pairs[1] = t0, pairs[2] = Bu, pairs[3] = t1;
        } else if (std::fabs(Av - v1) <= tv && nk_srf_side_singular(surface, 2)) {
            answer = 3;
            pairs[0] = Au, pairs[1] = t1, pairs[2] = Bu, pairs[3] = t0;
        }
    }
    if (answer == 0) return 0;
    if (check && (!nk_vec_equal(&pairs[0], &pairs[1], 1) || !nk_vec_equal(&pairs[2], &pairs[3], 1))) return 0;
    surface->node = surface->node0;
    double local[4];
    nk_srf_eval_point(Au, Av, surface, point ? point : local);
    return answer;
}

int nk_pedge_param_at(const double* X, nk_surface* surface, nk_curve* pedge, double tol, double* b) {
    if (!X || !surface || !pedge || !b) return -1;
    double start[2], uv[2];
    if (nk_eval1_0(*b, pedge, start) < 0) return -1;
    uv[0] = start[0], uv[1] = start[1];
    nk_srf_project_request request{nk_srf_project_local_cb, nk_srf_project_global_cb, surface};
    int pole = nk_srf_project_start(&request, X, 40, uv);
    if (pole < 0) return -1;
    // On a collapsed side the direction along the side is free: the pedge
    // knows where it meets the pole, the projection does not.
    if (pole == 1 || pole == 3) uv[1] = start[1];
    if (pole == 2 || pole == 4) uv[0] = start[0];
    double t = *b;
    if (nk_curve_project(pedge, uv, 40, &t) == 0) {
        double q[2], S[3];
        // The local projection may settle on the wrong stretch of the pedge, hence the distance
        // test on the surface. *b is not written until a result is accepted.
        if (nk_eval1_0(t, pedge, q) >= 0 && nk_eval2_0(q[0], q[1], surface, S) >= 0 &&
            nk_vec_dist(S, X, 3) <= tol) {
            *b = t;
            return 0;
        }
    }
    // The second search starts again from *b, since t may hold the rejected local result. Its
    // answer is taken without comparing it with tol.
    t = *b;
    if (nk_curve_project(pedge, uv, 0, &t) != 0) return -1;
    *b = t;
    return 0;
}
