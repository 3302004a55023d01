/*
 * Finds the parameters at which a surface comes closest to a point, or at least has the point on
 * its normal line, by iterating from a starting pair. One routine uses second derivatives and
 * minimises the distance; the others project the point onto the tangent plane and turn the offset
 * there into a parameter step, which needs first derivatives only. Steps are held inside the
 * domain or a caller's box. A request bundles pointers to the caller's buffers, and the iteration
 * updates the parameters, point and derivatives through them.
 */
#include "Kernel/nk_srf_project.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Each bound is chosen separately, so a caller may give lo without hi; the missing one comes from
// the domain's end knots.
void domain(const nk_surface* s, const double* lo, const double* hi, double* a, double* b) {
    a[0] = lo ? lo[0] : *s->node0->u;
    a[1] = lo ? lo[1] : *s->node0->v;
    b[0] = hi ? hi[0] : *s->noden->u;
    b[1] = hi ? hi[1] : *s->noden->v;
}

bool power_form(const nk_surface* s) { return s->stype == NK_SRF_POWER || s->stype == NK_SRF_POWER01; }

// S, Su, Sv at (u, v): power-form patches directly, others located.
void eval_d1(nk_surface* s, double u, double v, double* S, double* Su, double* Sv) {
    if (power_form(s)) {
        // The grid nodes point at S, Su and Sv, so the evaluator writes straight into the caller's
        // arrays.
        nk_srf_node g[3];
        nk_srf_eval_power(u, v, 1, 1, s, nk_deriv_grid1(&g[0], &g[1], &g[2], S, Su, Sv));
    } else {
        nk_srf_eval_d1(u, v, s, S, Su, Sv);
    }
}

double clamp(double x, double a, double b, bool* hit) {
    if (x <= a) {
        *hit = true;
        return a;
    }
    if (x >= b) {
        *hit = true;
        return b;
    }
    return x;
}

}  // namespace

// Stores pointers and copies nothing: the buffers, the grid and the bounds must outlive the
// request. A given grid is re-aimed at the same buffers, so evaluating through it also updates
// what the request sees.
void nk_srf_inversion_request(nk_surface* surface, double* uv, double* S, double* Su, double* Sv, double* N,
                              nk_srf_node* grid, const double* lo, const double* hi, nk_srf_request* r) {
    if (grid) {
        grid->Pw = S;
        if (grid->unext) grid->unext->Pw = Su;
        if (grid->vnext) grid->vnext->Pw = Sv;
    }
    *r = {surface, uv, S, Su, Sv, N, grid, lo, hi};
}

// Least-squares solution of point - O = a su + b sv, added to the lower domain corner. point, su
// and sv must be filled beforehand. With su = (2,0,0), sv = (0,4,0) and an offset of (1,2,0), det
// is 64 and both parameters move by 0.5.
void nk_plane_frame_param(nk_srf_request* r, int* status) {
    const nk_surface* s = r->surface;
    const double* O = s->node0->Pw;
    double d[3];
    nk_vec_sub(r->point, O, d, 3);
    const double a11 = nk_vec_dot(r->su, r->su, 3), a12 = nk_vec_dot(r->su, r->sv, 3),
                 a22 = nk_vec_dot(r->sv, r->sv, 3);
    const double b1 = nk_vec_dot(d, r->su, 3), b2 = nk_vec_dot(d, r->sv, 3);
    const double det = a11 * a22 - a12 * a12;
    // Parallel or zero tangents give no unique pair; the second test also catches a det so small
    // that its reciprocal overflows. uv is left as it was.
    if (det == 0.0 || !std::isfinite(1.0 / det)) {
        nk_error_hook(6095, 1, 904, 2, status);
        return;
    }
    r->uv[0] = *s->node0->u + (b1 * a22 - a12 * b2) / det;
    r->uv[1] = *s->node0->v + (a11 * b2 - a12 * b1) / det;
}

// Returns 0 when the point lies on the surface or on its normal line within tolerance, -1 when ten
// rounds were not enough, and 1 for unusable input, an unsolvable step or a stop at a place that
// is not a foot point, such as a bound. uv follows the iteration, so it may have changed on
// failure too; normal and residual are set only after convergence.
int nk_srf_project_newton(nk_surface* s, const double* P, const double* start, const double* lo,
                          const double* hi, double* uv, double* S_out, double* normal, double* residual) {
    if (!s || !s->node0 || !s->noden || s->dim != 3) return 1;
    double a[2], b[2];
    domain(s, lo, hi, a, b);
    double u = start[0], v = start[1];
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], prev[3] = {0, 0, 0};
    nk_srf_node g[6];
    nk_srf_node* grid = nk_deriv_grid2(&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], S, Su, Sv, Suu, Suv, Svv);
    double last = 1e5, before = 1e5;
    bool stopped = false;
    double r[3];
    for (int it = 0; it < 10; ++it) {
        nk_srf_eval_at(u, v, 2, 2, s, grid);
        nk_vec_sub(S, P, r, 3);
        // Two real steps must exist before their sizes can be compared. The point must have
        // stopped moving and the steps must no longer shrink more than fourfold: after steps of
        // 1e-7 and 1e-9 another round is still worthwhile.
        if (it >= 2 && nk_vec_dist2(S, prev, 3) < nk_tol_1e12 && before <= 4 * last) {
            stopped = true;
            break;
        }
        // Second derivatives of half the squared distance; the terms with r carry the surface's
        // curvature. The right-hand side below is the negative gradient.
        const double a11 = nk_vec_dot(Su, Su, 3) + nk_vec_dot(r, Suu, 3);
        const double a12 = nk_vec_dot(Su, Sv, 3) + nk_vec_dot(r, Suv, 3);
        const double a22 = nk_vec_dot(Sv, Sv, 3) + nk_vec_dot(r, Svv, 3);
        const double b1 = -nk_vec_dot(Su, r, 3), b2 = -nk_vec_dot(Sv, r, 3);
        double step[2];
        const double u_old = u, v_old = v;
        bool hit = false;
        if (nk_solve2x2(step, a11, a12, b1, a12, a22, b2)) {
            // A step longer than the one before hints at overshooting, so the next one is halved.
            if (last > before) step[0] *= 0.5, step[1] *= 0.5;
            u = clamp(u + step[0], a[0], b[0], &hit);
            // On a side collapsed at a u end, Sv vanishes and the 2x2 system becomes singular; u
            // can still be moved alone. The next branch does the same for v.
            v = clamp(v + step[1], a[1], b[1], &hit);
        } else if (s->poleu && a11 != 0.0) {
            u = clamp(u + b1 / a11, a[0], b[0], &hit);
        } else if (s->polev && a22 != 0.0) {
            v = clamp(v + b2 / a22, a[1], b[1], &hit);
        } else {
            return 1;
        }
        nk_vec_copy(S, prev, 3);
        uv[0] = u, uv[1] = v;
        before = last;
        last = std::fabs(u - u_old) + std::fabs(v - v_old);
    }
    if (!stopped) return -1;
    uv[0] = u, uv[1] = v;
    if (S_out) nk_vec_copy(S, S_out, 3);
    nk_vec_cross(Su, Sv, normal);
    const double len = nk_vec_len(normal, 3);
    // Too short a cross product has no reliable direction, so the routine that knows about poles
    // takes over.
    if (len >= nk_tol_1e6) {
        for (int k = 0; k < 3; ++k) normal[k] /= len;
    } else {
        nk_srf_normal_at(u, v, s, nullptr, normal);
    }
    double t[3];
    // The cross product measures the part of r across the normal. With normal (0,0,1) and r =
    // (0.3,0,5) the residual is 0.3: distance along the normal does not count.
    nk_vec_cross(r, normal, t);
    *residual = nk_vec_len(t, 3);
    const double l1 = std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]);
    return l1 < nk_tol_1e6 || *residual < nk_tol_1e6 ? 0 : 1;
}

// Returns 1 on convergence, otherwise 0. uv is changed in place in both cases.
int nk_srf_refine_tangent(const double* P, double* uv, nk_surface* s) {
    if (!s || !s->node0 || !s->noden || s->dim != 3) return 0;
    double a[2], b[2];
    domain(s, nullptr, nullptr, a, b);
    for (int it = 0; it < 17; ++it) {
        double S[3], Su[3], Sv[3], n[3], d[3], Pp[3], step[2];
        eval_d1(s, uv[0], uv[1], S, Su, Sv);
        nk_vec_cross(Su, Sv, n);
        const double n2 = nk_vec_dot(n, n, 3);
        if (n2 < nk_tol_sqrt_eps) return 0;
        nk_vec_sub(P, S, d, 3);
        // n is not normalised, so dividing by its squared length makes f * n the exact normal part
        // of d.
        const double f = nk_vec_dot(d, n, 3) / n2;
        for (int k = 0; k < 3; ++k) Pp[k] = P[k] - f * n[k];
        // Convergence is judged before the step but acted on after it, so the result gains one
        // last correction.
        const bool converged = nk_vec_dist2(Pp, S, 3) <= nk_tol_1e12 * 1e-4;
        if (!nk_tangent_coords(Pp, S, Su, Sv, step)) return 0;
        bool hit = false;
        uv[0] = clamp(uv[0] + step[0], a[0], b[0], &hit);
        uv[1] = clamp(uv[1] + step[1], a[1], b[1], &hit);
        if (converged) return 1;
    }
    return 0;
}

// Wraps periodic directions first and clamps afterwards; a wrapped value can still lie outside a
// caller's narrower box. Without a box the pair may exceed the domain by 1e-10.
double* nk_srf_param_step(double* uv, const double* step, const double* lo, const double* hi, nk_surface* s) {
    uv[0] += step[0];
    uv[1] += step[1];
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    auto wrap = [](double x, double a, double b) {
        const double p = b - a;
        if (p <= 0.0) return x;
        // fmod keeps the sign of its argument, hence the correction: on [0, 4], 5 becomes 1 and -1
        // becomes 3. The upper end itself maps to the lower one.
        x = a + std::fmod(x - a, p);
        return x < a ? x + p : x;
    };
    if (s->formu == 2) uv[0] = wrap(uv[0], u0, u1);
    if (s->formv == 2) uv[1] = wrap(uv[1], v0, v1);
    const double a0 = lo ? lo[0] : u0 - 1e-10, b0 = hi ? hi[0] : u1 + 1e-10;
    const double a1 = lo ? lo[1] : v0 - 1e-10, b1 = hi ? hi[1] : v1 + 1e-10;
    uv[0] = std::clamp(uv[0], a0, b0);
    uv[1] = std::clamp(uv[1], a1, b1);
    return uv;
}

int nk_srf_newton_foot(const double* P, nk_srf_request* r, double* foot, double tol) {
    nk_surface* s = r->surface;
    if (!s || !s->node0 || !s->noden || s->dim != 3) return 0;
    // The sign of tol selects the mode. A positive value is raised to at least 1e-6, while a
    // negative one is limited to -1e-6, so -1e-3 becomes -1e-6 and -1e-9 stays.
    const double c = std::max(tol, std::copysign(1e-6, tol));
    const double c2 = c * c;
    double* S = r->point;
    double *Su = r->su, *Sv = r->sv, *N = r->normal;
    double previous = 1e10, gap = 0.0, Pp[3];
    // The tangent-plane projection of P at the current pair; false without a normal.
    auto evaluate = [&]() {
        eval_d1(s, r->uv[0], r->uv[1], S, Su, Sv);
        if (power_form(s))
            nk_vec_cross(Su, Sv, N);
        else if (nk_srf_unit_normal(s, Su, Sv, nullptr, N, r->uv[0], r->uv[1]) < 0)
            return false;
        const double n2 = nk_vec_dot(N, N, 3);
        if (n2 < kEps) return false;
        double d[3];
        nk_vec_sub(P, S, d, 3);
        const double f = nk_vec_dot(d, N, 3) / n2;
        for (int k = 0; k < 3; ++k) Pp[k] = P[k] - f * N[k];
        gap = nk_vec_dist2(S, Pp, 3);
        return true;
    };
    int steps = 0;
    bool done = false;
    for (int it = 1; it <= 16 && !done; ++it) {
        if (!evaluate()) return 0;
        steps = it;
        if (gap <= c2 * 1e-5) {
            if (foot) nk_vec_copy(Pp, foot, 3);
            return it;
        }
        double step[2];
        if (!nk_tangent_coords(Pp, S, Su, Sv, step)) return 0;
        nk_srf_param_step(r->uv, step, r->lo, r->hi, s);
        // With negative tol, being close enough does not end the loop while the gap still falls
        // fourfold per round.
        if (gap <= c2 && (c > 0.0 || !(gap < previous / 4))) done = true;
        previous = gap;
    }
    if (!done && !(gap <= nk_vec_len(S, 3) * 10 * kEps)) return 0;
    // The last step moved uv after the evaluation, so point, derivatives, normal and foot are
    // brought up to date.
    if (!evaluate()) return 0;
    if (foot) nk_vec_copy(Pp, foot, 3);
    return steps;
}

// Returns 1 or 0, and *u, *v and foot are written on success only.
int nk_srf_newton_project(nk_surface* s, const double* P, double* u, double* v, double* foot, double tol) {
    if (!s) return 0;
    double uv[2] = {*u, *v}, S[3], Su[3], Sv[3], N[3];
    nk_srf_node g[3];
    nk_srf_request r;
    nk_srf_inversion_request(s, uv, S, Su, Sv, N, nk_deriv_grid1(&g[0], &g[1], &g[2], S, Su, Sv), nullptr,
                             nullptr, &r);
    if (nk_srf_newton_foot(P, &r, foot, tol) == 0) return 0;
    *u = uv[0];
    *v = uv[1];
    return 1;
}

// Distance from P to the normal line at uv. Where no normal exists it falls back to the full
// distance to the surface point and leaves N_out untouched.
double nk_srf_point_residual(const double* P, nk_surface* s, const double* uv, double* S_out, double* N_out) {
    double S[3], N[3], d[3], t[3];
    if (nk_srf_normal_at(uv[0], uv[1], s, S, N) < 0) {
        nk_srf_eval_point(uv[0], uv[1], s, S);
        if (S_out) nk_vec_copy(S, S_out, 3);
        return std::sqrt(nk_vec_dist2(P, S, 3));
    }
    if (S_out) nk_vec_copy(S, S_out, 3);
    if (N_out) nk_vec_copy(N, N_out, 3);
    nk_vec_sub(P, S, d, 3);
    nk_vec_cross(d, N, t);
    return nk_vec_len(t, 3);
}
