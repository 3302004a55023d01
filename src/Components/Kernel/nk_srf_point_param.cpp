/*
 * Finds the parameters of a point on a surface. Round analytic shapes are inverted by splitting
 * the point into axial and radial parts about an axis: one parameter comes from a linear map or a
 * profile curve, the other from the radial direction through a circle's arcs. Planes and bilinear
 * patches solve small linear or quadratic equations instead. Other surfaces, and a surface of
 * revolution whose own inversion fails, go through nearest-point projection and a distance test. A
 * result of 0 means not found, while the bilinear case can also return codes above 1.
 */
#include "Kernel/nk_srf_analytic.h"

#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

constexpr double kEps = 2.220446049250313e-16;
// Marks a parameter that was not solved. It is compared exactly, so it must be passed on unscaled.
constexpr double kSentinel = 1e15;

// Axial coordinate h, radial vector V and its length about O and A.
double decompose(const double* X, const double* O, const double* A, double* V, double* rho) {
    double d[3];
    nk_vec_sub(X, O, d, 3);
    // This is a length along the axis as long as A is a unit vector. With O at the origin, A = (0,
    // 0, 1) and X = (3, 4, 5), h is 5, V is (3, 4, 0) and *rho is 5.
    const double h = nk_vec_dot(d, A, 3);
    for (int k = 0; k < 3; ++k) V[k] = d[k] - h * A[k];
    *rho = nk_vec_len(V, 3);
    return h;
}

// a0 + s (a1 - a0), snapped to the ends within tau; false outside.
bool axial_param(double a0, double a1, double x, double tau, double* out) {
    if (std::fabs(x - a0) <= tau) x = a0;
    if (std::fabs(x - a1) <= tau) x = a1;
    // fmin and fmax let the range run downwards as well, with a0 above a1.
    if (x < std::fmin(a0, a1) || x > std::fmax(a0, a1)) return false;
    *out = x;
    return true;
}

void cart(const nk_surface* s, const double* Pw, double* out) {
    // The fourth coordinate is read just when one of the flags is -1; otherwise the point is taken
    // as it stands. A zero weight also leaves the coordinates undivided.
    const double w = s->ratu == -1 || s->ratv == -1 ? Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k) out[k] = w != 0.0 ? Pw[k] / w : Pw[k];
}

double bracket(const double* a, const double* b, const double* n) {
    // The triple product (a x b) . n is a signed area in the plane with normal n, and zero when a
    // and b are parallel there.
    double c[3];
    nk_vec_cross(a, b, c);
    return nk_vec_dot(c, n, 3);
}

// One local parameter of the bilinear inversion; *alt the other root.
bool solve_local(double A, double B, double C, double* s, double* alt) {
    // Solves A s^2 + B s + C = 0. An A that is tiny beside B would make the divisions below blow
    // up, so that case is handled as linear.
    if (std::fabs(A) > std::fabs(B) * nk_tol_eps10) {
        double r[2];
        const int n = nk_quadratic_roots(1.0, B / A, C / A, r);
        if (n == 2) {
            const bool in0 = r[0] >= 0.0 && r[0] <= 1.0, in1 = r[1] >= 0.0 && r[1] <= 1.0;
            // A root in [0, 1] wins, the first one if both are. With A = 1, B = -2.5, C = 1 the
            // roots are 0.5 and 2, so *s becomes 0.5 and *alt 2. If neither is inside, the first
            // is taken when it lies above 1, else the second. Without real roots the vertex -B /
            // 2A below stands in.
            const int pick = in0 ? 0 : in1 ? 1 : r[0] > 1.0 ? 0 : 1;
            *s = r[pick];
            *alt = r[1 - pick];
        } else if (n == 1) {
            *s = r[0];
        } else {
            *s = -(B / A) / 2;
        }
        return true;
    }
    if (std::fabs(B) > std::fabs(C) * nk_tol_eps10) {
        *s = -C / B;
        return true;
    }
    // Neither coefficient can be divided by, so *s and *alt keep the caller's values.
    return false;
}

}  // namespace

int nk_plane_point_param(nk_surface* s, const double* X, double* u, double* v, double tol, int* error) {
    if (error) *error = 0;
    int status;
    auto* r = static_cast<nk_plane_rec*>(nk_srf_analytic_data(s, &status));
    // A zero D means that e1 and e2 do not span a plane, and it is the divisor below.
    if (!r || r->D == 0.0) return 0;
    double d[3];
    nk_vec_sub(X, r->O, d, 3);
    if (std::fabs(nk_vec_dot(d, r->n, 3)) > tol) return 0;
    const double de1 = nk_vec_dot(d, r->e1, 3), de2 = nk_vec_dot(d, r->e2, 3);
    // Solves d = x e1 + y e2 through the dot products of the two edges, which need not be
    // perpendicular. For e1 = (2, 0, 0), e2 = (0, 1, 0) and d = (1, 0.5, 0), -D is 4 and both x
    // and y are 0.5.
    const double x = (r->ff * de1 - r->ef * de2) / -r->D, y = (r->ee * de2 - r->ef * de1) / -r->D;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    double pu, pv;
    // x and y are shares of the edges, so 0 to 1 maps onto the domain. The outputs are written
    // after both pass, and a miss leaves them untouched.
    if (!axial_param(u0, u1, u0 + x * (u1 - u0), nk_tol_1e10, &pu) ||
        !axial_param(v0, v1, v0 + y * (v1 - v0), nk_tol_1e10, &pv))
        return 0;
    *u = pu, *v = pv;
    return 1;
}

int nk_cylinder_point_param(nk_surface* s, const double* X, double* u, double* v, double tol, int* error) {
    if (error) *error = 0;
    int status;
    auto* r = static_cast<nk_cylinder_rec*>(nk_srf_analytic_data(s, &status));
    // Any direction flag but 1 and 2 says nothing about the point.
    if (!r || (r->direction != 1 && r->direction != 2) || r->L == 0.0) return 0;
    // Direction 1 puts the axis along u and the circle along v; 2 swaps them.
    const bool axis_u = r->direction == 1;
    const double a0 = axis_u ? *s->node0->u : *s->node0->v, a1 = axis_u ? *s->noden->u : *s->noden->v;
    double V[3], rho, a, t, Q[3];
    const double h = decompose(X, r->O, r->A, V, &rho);
    if (!axial_param(a0, a1, a0 + h / r->L * (a1 - a0), (a1 - a0) * nk_tol_1e10, &a)) return 0;
    // Dropping the axial part moves the point onto the base circle's plane, where the arcs can be
    // inverted. Q keeps its true radial distance, so this lookup also judges the radius.
    for (int k = 0; k < 3; ++k) Q[k] = r->O[k] + V[k];
    if (!nk_conics_point_param(r->arcs, r->count, Q, &t, tol)) return 0;
    *u = axis_u ? a : t;
    *v = axis_u ? t : a;
    return 1;
}

int nk_cone_point_param(nk_surface* s, const double* X, double* u, double* v, double tol, int* error) {
    if (error) *error = 0;
    int status;
    auto* r = static_cast<nk_cone_rec*>(nk_srf_analytic_data(s, &status));
    if (!r || r->L == 0.0 || r->direction >= 4 || r->direction < 0) return 0;
    const bool axis_u = r->direction == 1 || r->direction == 3;
    const double a0 = axis_u ? *s->node0->u : *s->node0->v, a1 = axis_u ? *s->noden->u : *s->noden->v;
    const double c0 = axis_u ? *s->node0->v : *s->node0->u;
    double P0[3], P1[3], V[3], rho, dummy;
    cart(s, s->node0->Pw, P0);
    cart(s, s->noden->Pw, P1);
    // The first and last control points show which way the parameter runs along the axis; the
    // radial outputs of both calls are discarded.
    const double h0 = decompose(P0, r->O, r->A, V, &dummy), h1 = decompose(P1, r->O, r->A, V, &dummy);
    const double h = decompose(X, r->O, r->A, V, &rho);
    const double tau = (a1 - a0) * nk_tol_1e10;
    // With a0 = 0, a1 = 1, r->L = 4 and h = 1 this gives 0.25 when the parameter runs along the
    // axis and 0.75 when it runs against it.
    const double x = h1 <= h0 ? a1 + (a0 - a1) * h / r->L : a0 + (a1 - a0) * h / r->L;
    double a, t;
    if (!axial_param(a0, a1, x, tau, &a)) return 0;
    // The radius expected at height h, linear from r0 to r1: for r0 = 2, r1 = 0, length 4 and h =
    // 1 it is 1.5.
    const double m = (h * r->r1 + (r->L - h) * r->r0) / r->L;
    // The radial test has its own fixed limit and does not follow tol, which serves the arc lookup
    // below.
    if (std::fabs(rho - m) > 1e-7) return 0;
    if (rho < tau) {
        if (r->r0 >= tau) return 0;
        // On the axis there is no radial direction to look up, so the start of the circle's range
        // is taken.
        t = c0;
    } else {
        // The wider end circle is used because the narrower one may shrink to a point. V is scaled
        // to that radius, so the lookup settles just the angle; the radius was tested above.
        const bool first = r->r1 < r->r0;
        const double* C = first ? r->O : r->O2;
        const double radius = first ? r->r0 : r->r1;
        double Q[3];
        for (int k = 0; k < 3; ++k) Q[k] = C[k] + radius / rho * V[k];
        if (!nk_conics_point_param(r->arcs, r->count, Q, &t, tol)) return 0;
    }
    *u = axis_u ? a : t;
    *v = axis_u ? t : a;
    return 1;
}

namespace {

// Sphere and torus: the point turned into the reference half-plane for the
// meridian family, then moved onto the other family's circle.
int round_param(const double* X, const double* O, const double* A, const double* R, int direction,
                const nk_conic* arcs_u, int count_u, const double* cu, double ru, const nk_conic* arcs_v,
                int count_v, const double* cv, double rv, bool sphere, double tol, double* u, double* v) {
    double V[3], rho, Q[3], Q2[3];
    const double h = decompose(X, O, A, V, &rho);
    // On the axis of a torus the radial direction is undefined, and the division by rho below
    // would fail.
    if (!sphere && rho == 0.0) return 0;
    // Turning about the axis keeps rho and h, so the point lands on the reference profile: with O
    // at the origin, A = (0, 0, 1) and R = (1, 0, 0), the point (0, 3, 4) becomes (3, 0, 4).
    for (int k = 0; k < 3; ++k) Q[k] = O[k] + rho * R[k] + h * A[k];
    const bool one = direction == 1;
    // The family that holds the reference half-plane, then the other one.
    const nk_conic* first = one ? arcs_v : arcs_u;
    const nk_conic* second = one ? arcs_u : arcs_v;
    double* first_out = one ? v : u;
    double* second_out = one ? u : v;
    double a, b;
    if (!nk_conics_point_param(first, one ? count_v : count_u, Q, &a, tol)) return 0;
    if (sphere && rho < nk_tol_sqrt_eps) {
        // On the axis every circle parameter names the point: take the start.
        b = second[0].t0;
    } else {
        // The radial direction is carried onto the circle the second family's arcs describe, with
        // that circle's own centre and radius, since the point itself usually lies on another
        // parallel.
        const double* C = one ? cu : cv;
        const double radius = one ? ru : rv;
        for (int k = 0; k < 3; ++k) Q2[k] = C[k] + radius / rho * V[k];
        if (!nk_conics_point_param(second, one ? count_u : count_v, Q2, &b, tol)) return 0;
    }
    *first_out = a;
    *second_out = b;
    return 1;
}

}  // namespace

int nk_sphere_point_param(nk_surface* s, const double* X, double* u, double* v, double tol, int* error) {
    if (error) *error = 0;
    int status;
    auto* r = static_cast<nk_sphere_rec*>(nk_srf_analytic_data(s, &status));
    if (!r) return 0;
    // The true flag admits points on the axis, which are the poles of a sphere.
    return round_param(X, r->O, r->A, r->R, r->direction, r->arcs_u, r->count_u, r->cu, r->ru, r->arcs_v,
                       r->count_v, r->cv, r->rv, true, tol, u, v);
}

int nk_torus_point_param(nk_surface* s, const double* X, double* u, double* v, double tol, int* error) {
    if (error) *error = 0;
    int status;
    auto* r = static_cast<nk_torus_rec*>(nk_srf_analytic_data(s, &status));
    if (!r) return 0;
    return round_param(X, r->O, r->A, r->R, r->direction, r->arcs_u, r->count_u, r->cu, r->ru, r->arcs_v,
                       r->count_v, r->cv, r->rv, false, tol, u, v);
}

int nk_revolve_point_param(nk_surface* s, const double* X, double* u, double* v, nk_revolution_rec* r,
                           double tol, int* error) {
    if (error) *error = 0;
    if (!s || s->stype != NK_SRF_REVOLUTION || !r) return 0;
    // A record filled for this surface is used again, so repeated calls skip the setup. One that
    // belongs to another surface is freed first and must therefore be in a state that can be
    // freed.
    if (r->head.surface != s) {
        nk_srf_revolution_free(r);
        if (!nk_srf_revolution_params(s, r)) return 0;
    }
    double V[3], rho, Q[3], t, c;
    const double h = decompose(X, r->O, r->A, V, &rho);
    // The point is turned into the reference half-plane, where the profile spline can be inverted;
    // Q is reused afterwards for the circle.
    for (int k = 0; k < 3; ++k) Q[k] = r->O[k] + rho * r->R[k] + h * r->A[k];
    const bool one = r->direction == 1;
    int err = 0;
    if (nk_spline_point_param(one ? &r->col.spline : &r->row.spline, Q, &t, tol, &err) != 1) return 0;
    if (rho < nk_tol_sqrt_eps) {
        c = one ? r->arcs[0].t0 : r->arcs[0].t1;
    } else {
        for (int k = 0; k < 3; ++k) Q[k] = r->O[k] + r->radius / rho * V[k];
        if (!nk_conics_point_param(r->arcs, r->count, Q, &c, tol)) return 0;
    }
    *u = one ? c : t;
    *v = one ? t : c;
    return 1;
}

int nk_bilinear_point_param(nk_surface* s, const double* X, double* u, double* v, double tol) {
    if (!s || !s->node0 || s->dim != 3) return 0;
    // A single patch uses its first node; otherwise the current node chooses the patch, so the
    // caller must have set it to the wanted one.
    nk_srf_node* n = s->nu == 1 && s->nv == 1 ? s->node0 : s->node ? s->node : s->node0;
    if (!n->unext || !n->vnext || !n->unext->vnext) return 0;
    // Kept so that the trial evaluations below can put the current patch back.
    nk_srf_node* const current = s->node;
    *u = *v = kSentinel;
    double mid[3], N[3];
    if (nk_srf_normal_mid(s, mid, N) < 0) return 0;
    const double *P00 = n->Pw, *P10 = n->unext->Pw, *P01 = n->vnext->Pw, *P11 = n->unext->vnext->Pw;
    int code = 0;
    const double* corner = nullptr;
    // Two equal neighbouring corners mean a collapsed edge, along which one parameter is free. The
    // code names the edge, and when several collapse the last match wins.
    if (nk_vec_equal(P00, P10, 3)) code = 2, corner = P00;
    if (nk_vec_equal(P10, P11, 3)) code = 3, corner = P10;
    if (nk_vec_equal(P11, P01, 3)) code = 4, corner = P11;
    if (nk_vec_equal(P01, P00, 3)) code = 5, corner = P01;
    double P[3], d[3];
    nk_vec_copy(X, P, 3);
    nk_vec_sub(P, mid, d, 3);
    const double delta = nk_vec_dot(d, N, 3);
    // Removes the part of the offset along N, so the planar equations below see a point in the
    // patch's plane. Offsets at rounding level are left alone.
    if (std::fabs(delta) > nk_vec_len(X, 3) * kEps)
        for (int k = 0; k < 3; ++k) P[k] -= delta * N[k];
    const double ua = *n->u, ub = *n->unext->u, va = *n->v, vb = *n->vnext->v;
    if (corner && nk_vec_equal(P, corner, 3)) {
        *u = code == 3 ? ub : ua;
        *v = code == 4 ? vb : va;
        // The result is 2 to 5 here, so callers should test for non-zero rather than for 1.
        return code;
    }
    double a[3], b[3], c[3], e[3];
    nk_vec_sub(P10, P00, a, 3);
    nk_vec_sub(P11, P01, b, 3);
    nk_vec_sub(P00, P, c, 3);
    nk_vec_sub(P01, P, e, 3);
    double sv = kSentinel, salt = kSentinel, tv = kSentinel, talt = kSentinel;
    // At share s the points P00 + s a and P01 + s b lie on opposite edges, and P must be on the
    // line through them: (c + s a) x (e + s b) has no part along N. Expanding that gives the three
    // coefficients. On the unit square with P = (0.25, 0.5) they are 0, 1 and -0.25, so s is 0.25.
    const bool has_s =
        solve_local(bracket(a, b, N), bracket(c, b, N) + bracket(a, e, N), bracket(c, e, N), &sv, &salt);
    double a2[3], b2[3], e2[3];
    nk_vec_sub(P01, P00, a2, 3);
    nk_vec_sub(P11, P10, b2, 3);
    nk_vec_sub(P10, P, e2, 3);
    // The same condition for the other pair of edges gives t.
    const bool has_t = solve_local(bracket(a2, b2, N), bracket(c, b2, N) + bracket(a2, e2, N),
                                   bracket(c, e2, N), &tv, &talt);
    auto map = [](double x, double lo, double hi) { return x == kSentinel ? x : (1 - x) * lo + x * hi; };
    double us = map(sv, ua, ub), ualt = map(salt, ua, ub), vt = map(tv, va, vb), valt = map(talt, va, vb);
    // s and t were solved separately, so with two roots the chosen pair may not belong together.
    if ((salt != kSentinel || talt != kSentinel) && us != kSentinel && vt != kSentinel) {
        auto d2 = [&](double x, double y) {
            double S[3];
            nk_srf_eval_point(x, y, s, S);
            return nk_vec_dist2(S, X, 3);
        };
        // The first choice stands if it reproduces X within tol; otherwise the closest of the four
        // pairings is taken.
        if (d2(us, vt) > tol * tol) {
            double best = d2(us, vt), bu = us, bv = vt;
            const double options[3][2] = {{ualt, vt}, {us, valt}, {ualt, valt}};
            for (const auto& o : options) {
                if (o[0] == kSentinel || o[1] == kSentinel) continue;
                const double x = d2(o[0], o[1]);
                if (x < best) best = x, bu = o[0], bv = o[1];
            }
            us = bu, vt = bv;
        }
        s->node = current;
    }
    *u = us;
    *v = vt;
    // 1 says that both equations were solved; distance from X and the range of the parameters are
    // not tested here.
    return has_s && has_t ? 1 : 0;
}

int nk_srf_point_param(nk_surface* s, const double* X, double* u, double* v, double tol, int* error) {
    if (error) *error = 0;
    if (!s || !X || !u || !v) return 0;
    switch (nk_srf_analytic_cache(s)) {
        case NK_SRF_PLANE:
            return nk_plane_point_param(s, X, u, v, tol, error);
        case NK_SRF_CYLINDER:
            return nk_cylinder_point_param(s, X, u, v, tol, error);
        case NK_SRF_CONE:
            return nk_cone_point_param(s, X, u, v, tol, error);
        case NK_SRF_SPHERE:
            return nk_sphere_point_param(s, X, u, v, tol, error);
        case NK_SRF_TORUS:
            return nk_torus_point_param(s, X, u, v, tol, error);
        case NK_SRF_PLNQUAD:
            return nk_bilinear_point_param(s, X, u, v, tol);
        case NK_SRF_REVOLUTION: {
            // This record lives for one call and is freed before any return. A miss falls through
            // to the projection below, unlike the other analytic cases, whose answer is final.
            nk_revolution_rec r;
            if (nk_srf_revolution_params(s, &r)) {
                const int found = nk_revolve_point_param(s, X, u, v, &r, tol, error);
                nk_srf_revolution_free(&r);
                if (found) return found;
            }
            break;
        }
        default:
            break;
    }
    // The incoming *u and *v must be initialised: they remain the pair under test if the
    // projection finds nothing.
    double uv[2] = {*u, *v}, S[3];
    int status = 0;
    nk_srf_project(s, X, uv, &status);
    if (error) *error = status;
    const double offset = nk_srf_point_residual(X, s, uv, S, nullptr);
    int found = std::sqrt(nk_vec_dist2(X, S, 3)) < tol ? 1 : 0;
    // A large residual means that the projection did not settle, so a Newton run from the same
    // pair has to confirm it. If it cannot, the earlier distance test is overruled.
    if (offset > nk_tol_dist_loose) {
        double better[2], S2[3], n[3], residual = 0.0;
        const int code = nk_srf_project_newton(s, X, uv, nullptr, nullptr, better, S2, n, &residual);
        if (error) *error = code;
        if (code == 0 && residual <= nk_tol_dist_loose) {
            uv[0] = better[0], uv[1] = better[1];
            found = std::sqrt(nk_vec_dist2(X, S2, 3)) < tol ? 1 : 0;
        } else {
            found = 0;
        }
    }
    *u = uv[0];
    *v = uv[1];
    return found;
}
