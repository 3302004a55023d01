/*
 * Finds the parameter of the foot point of a given point on a curve or surface, starting from a
 * guess. For curves, Newton steps run until they converge or enclose a minimum, which Brent's
 * method then refines; if that fails, the nearest-point search takes over. Surfaces follow the
 * same local-then-global order through two callbacks in the request. A result that jumped across
 * most of a closed domain and landed on an end is moved to the matching end near the start. A
 * trimming edge is handled by recursion on its 3D edge.
 */
#include "Kernel/nk_project_start.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>

namespace {

// MAX_DIM sizes the stack arrays that receive points and derivatives, so larger dimensions must be
// turned away before an evaluation. LOCAL_BREAKS lets up to 63 spans do without an allocation.
enum { MAX_DIM = 16, LOCAL_BREAKS = 64 };

// Scratch array for the breaks, on the stack when small and allocated otherwise. After a failed
// allocation values is null, which the user has to test. Copying is disabled because values may
// point into the object itself or own memory.
struct Breaks {
    double local[LOCAL_BREAKS];
    double* values = local;
    int size = 0;
    explicit Breaks(int n) : size(n) {
        if (n > LOCAL_BREAKS) values = nk_alloc_doubles(n);
    }
    ~Breaks() {
        if (values != local) nk_free_doubles(&values, size);
    }
    Breaks(const Breaks&) = delete;
    Breaks& operator=(const Breaks&) = delete;
};

struct Target {
    void* obj;
    const double* point;
    int dim;
};

// A failed evaluation returns 0.0, which would pass for a perfect hit, so ok must be tested before
// the distance is used.
double dist2(const Target& g, double t, int* ok) {
    double C[MAX_DIM];
    *ok = nk_eval1_0(t, g.obj, C) >= 0;
    return *ok ? nk_vec_dist2(C, g.point, g.dim) : 0.0;
}

// Sign of (P - C) . C' at t: the direction in which the distance falls.
double slope(const Target& g, double t, int* ok) {
    double C[MAX_DIM], D[MAX_DIM], d[MAX_DIM];
    *ok = nk_eval1_1(t, g.obj, C, D) >= 0;
    if (!*ok) return 0.0;
    nk_vec_sub(g.point, C, d, g.dim);
    return nk_vec_dot(d, D, g.dim);
}

// Brent's minimisation of the squared distance on [a, b] from x with fx,
// at most limit evaluations; 1 with *t when it converged.
int brent(const Target& g, double a, double b, double x, double fx, double tol, int limit, double* t) {
    const double golden = 0.381966;
    // x is the best point so far, w the second best and v the earlier w; d is the current step and
    // e the one before it.
    double w = x, v = x, fw = fx, fv = fx, d = 0.0, e = 0.0;
    for (int it = 0; it <= limit; ++it) {
        double xm = 0.5 * (a + b), tol2 = 2.0 * tol;
        // Equivalent to both ends lying within 2 * tol of x. With tol 0.01, the interval [0.49,
        // 0.51] and x = 0.5 pass, since 0 <= 0.02 - 0.01.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            *t = x;
            return 1;
        }
        // The loop makes one more pass than limit, so the point from the last evaluation still
        // gets its convergence test.
        if (it == limit) break;
        if (std::fabs(e) > tol) {
            // The step p / q leads to the vertex of the parabola through x, w and v.
            double r = (x - w) * (fx - fv), q = (x - v) * (fx - fw), p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) p = -p;
            q = std::fabs(q);
            double etemp = e;
            e = d;
            // The parabola is rejected when its step is not below half the step before last or
            // would leave the interval; a golden section step into the larger part replaces it.
            // With q = 0 the first test holds, so the division below isn't reached.
            if (std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x)) {
                e = x >= xm ? a - x : b - x;
                d = golden * e;
            } else {
                d = p / q;
                double u = x + d;
                if (u - a < tol2 || b - u < tol2) d = std::copysign(tol, xm - x);
            }
        } else {
            e = x >= xm ? a - x : b - x;
            d = golden * e;
        }
        // Steps shorter than tol are stretched to tol, because closer points give distances that
        // rounding can't tell apart.
        double u = std::fabs(d) >= tol ? x + d : x + std::copysign(tol, d);
        int ok = 0;
        double fu = dist2(g, u, &ok);
        if (!ok) return 0;
        if (fu <= fx) {
            (u >= x ? a : b) = x;
            // The shift goes from oldest to newest; another order would overwrite values still
            // needed.
            v = w, fv = fw, w = x, fw = fx, x = u, fx = fu;
        } else {
            (u < x ? a : b) = u;
            if (fu <= fw || w == x) {
                v = w, fv = fw, w = u, fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u, fv = fu;
            }
        }
    }
    *t = x;
    return 0;
}

// The local phase: Newton steps span by span until the foot point or a
// bracketed minimum, then Brent inside the bracket. 1 with *t when found.
int local_phase(const Target& g, int limit, double* t) {
    int spans = nk_ob_knot_count(g.obj);
    if (g.dim < 2 || g.dim > MAX_DIM || spans < 1) return 0;
    Breaks breaks(spans + 1);
    if (!breaks.values) return 0;
    int count = nk_ob_knots(g.obj, breaks.values);
    if (count < 2) return 0;
    // Repeated values (joins of a curve's splines) are skipped.
    double* b = breaks.values;
    // Compacts in place: 0, 1, 1, 2 becomes 0, 1, 2 with k = 3, which leaves two spans.
    int k = 1;
    for (int i = 1; i < count; ++i)
        if (b[i] > b[k - 1]) b[k++] = b[i];
    if (k < 2) return 0;
    int last = k - 1;
    double x = std::clamp(*t, b[0], b[last]);
    // The last break is left out of the search, so x at the domain end falls in the last span.
    // With breaks 0, 1, 2 both x = 1 and x = 2 give j = 1.
    int j = int(std::upper_bound(b, b + last, x) - b) - 1;
    j = std::clamp(j, 0, last - 1);
    double tau = (b[j + 1] - b[j]) * nk_tol_sqrt_eps, mid = 0.5 * (b[j] + b[j + 1]);

    double C[MAX_DIM], D[MAX_DIM], r[MAX_DIM];
    bool bracketed = false;
    double prev_t = x, prev_d = 0.0;
    int first_sign = 0;
    for (int it = 0; it < limit; ++it) {
        int e = x <= mid ? nk_eval1_1_left(x, g.obj, C, D) : nk_eval1_1(x, g.obj, C, D);
        double dd = nk_vec_len2(D, g.dim);
        // A vanishing derivative gives no step and would divide by zero, so the caller's global
        // search has to take over.
        if (e < 0 || dd == 0.0) return 0;
        nk_vec_sub(g.point, C, r, g.dim);
        // Newton step without the second derivative term, exact on a straight line. For C(t) =
        // (2t, 0), the point (3, 1) and x = 0 it is 6 / 4 = 1.5, the foot itself.
        double delta = nk_vec_dot(r, D, g.dim) / dd;
        // At a domain end, a step pointing outwards means that the end is the foot.
        if (std::fabs(delta) <= tau || (x == b[0] && delta < 0.0) || (x == b[last] && delta > 0.0)) {
            *t = x;
            return 1;
        }
        double d2 = nk_vec_len2(r, g.dim);
        int sign = delta > 0.0 ? 1 : -1;
        if (it == 0) {
            first_sign = sign;
        } else if (d2 > prev_d || sign != first_sign) {
            // The distance grew or the direction turned round, so a minimum lies between prev_t
            // and x.
            bracketed = true;
            break;
        }
        prev_t = x;
        prev_d = d2;
        double next = x + delta;
        // One iteration enters at most the next span and stops at its far end. With breaks 0, 1,
        // 2, 3, a step from 0.5 to 5.5 moves j to 1 and ends at 2.
        if (next > b[j + 1]) {
            if (j + 1 < last) ++j;
            next = std::min(next, b[j + 1]);
        } else if (next < b[j]) {
            if (j > 0) --j;
            next = std::max(next, b[j]);
        }
        x = next;
        tau = (b[j + 1] - b[j]) * nk_tol_sqrt_eps;
        mid = 0.5 * (b[j] + b[j + 1]);
    }
    if (!bracketed) {
        *t = x;
        return 0;
    }
    double lo = std::min(prev_t, x), hi = std::max(prev_t, x);
    int ok = 0;
    double dlo = dist2(g, lo, &ok);
    if (!ok) return 0;
    double dhi = dist2(g, hi, &ok);
    if (!ok) return 0;
    // An interior point below both ends.
    double a = lo, c = hi, trial = 0.5 * (lo + hi), dt = 0.0;
    bool found = false;
    // Brent needs a start lower than both ends. The slope sign tells which half to keep: positive
    // means the distance falls towards larger t, so the lower end moves up.
    for (int i = 0; i < limit; ++i) {
        dt = dist2(g, trial, &ok);
        if (!ok) return 0;
        if (dt < dlo && dt < dhi) {
            found = true;
            break;
        }
        double s = slope(g, trial, &ok);
        if (!ok) return 0;
        if (s > 0.0)
            a = trial;
        else
            c = trial;
        trial = 0.5 * (a + c);
    }
    if (!found) return 0;
    // The width term keeps the tolerance above zero when trial is 0.
    double tol = nk_tol_sqrt_eps * (std::fabs(trial) + (hi - lo) + std::fabs(trial));
    double result = trial;
    // Uses the full bracket, not the narrowed a and c, because dt was compared with the distances
    // at lo and hi.
    if (!brent(g, lo, hi, trial, dt, tol, limit, &result)) {
        *t = result;
        return 0;
    }
    *t = result;
    return 1;
}

int is_closed(void* obj) {
    int id = nk_class_id(obj);
    if (id == NK_SPLINE) return nk_spline_form(static_cast<nk_spline*>(obj)) > 0;
    if (id == NK_CURVE) return nk_curve_form(static_cast<nk_curve*>(obj)) > 0;
    return 0;
}

}  // namespace

int nk_curve_project(void* obj, const double* point, int limit, double* t) {
    if (!obj || !point || !t || nk_class_get(nk_class_id(obj)) == nullptr) return -1;
    int id = nk_class_id(obj);
    // A trimming edge projects onto its 3D edge, run backwards when reversed.
    if (id == NK_TEDGE) {
        auto* te = static_cast<nk_tedge*>(obj);
        nk_curve* edge = nk_te_edge(te);
        if (!edge) return -1;
        const bool reversed = te->revedge != 0;
        // A reversed edge runs through negated parameters: start 2 becomes -2 on the edge, and a
        // foot at -1.5 comes back as 1.5.
        double s = reversed ? -*t : *t;
        int r = nk_curve_project(edge, point, limit, &s);
        *t = reversed ? -s : s;
        if (r == 0 || r == -1) return r;
        return limit > 0 ? -3 : -6;
    }
    Target g{obj, point, nk_ob_dim(obj)};
    // Kept for the seam test, since the local phase overwrites *t even when it fails.
    double start = *t;
    bool found = false;
    if (limit > 0) found = local_phase(g, std::max(limit, 5), t);
    if (!found) {
        int error = 0;
        // The search gets the last value of the local phase, and *t changes only if it succeeds.
        double s = *t;
        if (id == NK_SPLINE)
            found =
                g.dim <= MAX_DIM && nk_spline_nearest(static_cast<nk_spline*>(obj), point, &s, &error) == 1;
        else if (id == NK_CURVE)
            found = g.dim <= MAX_DIM && nk_curve_nearest(static_cast<nk_curve*>(obj), point, &s, &error) == 1;
        if (found) *t = s;
    }
    if (!found) {
        if (id == NK_SPLINE) return limit > 0 ? -2 : -5;
        if (id == NK_CURVE) return limit > 0 ? -3 : -6;
        return limit > 0 ? -4 : -6;
    }
    double d[2];
    if (limit > 0 && is_closed(obj) && nk_domain(obj, d) >= 0) {
        double length = d[1] - d[0];
        // On a closed domain [0, 1] with start 0.98, a result of 0 is 0.98 away and becomes 1, the
        // same point. A result of 0.05 stays, because only the two ends coincide.
        if (std::fabs(*t - start) > 0.6 * length) {
            double near = std::max(length, 1.0) * nk_tol_1e10;
            if (std::fabs(*t - d[0]) <= near)
                *t = d[1];
            else if (std::fabs(*t - d[1]) <= near)
                *t = d[0];
        }
    }
    return 0;
}

int nk_srf_project_local_cb(nk_srf_project_request* request, const double* point, double* uv) {
    return nk_srf_newton_project(request->surface, point, &uv[0], &uv[1], nullptr, -1.0);
}

int nk_srf_project_global_cb(nk_srf_project_request* request, const double* point, double* uv) {
    int status = 0;
    return nk_srf_project(request->surface, point, uv, &status);
}

int nk_srf_project_start(nk_srf_project_request* request, const double* point, int limit, double* uv) {
    if (!request || !request->surface || !point || !uv) return -1;
    nk_surface* s = request->surface;
    double d[4];
    if (nk_domain(s, d) < 0) return -1;
    double u0 = d[0], v0 = d[1], u1 = d[2], v1 = d[3];
    double start[2] = {uv[0], uv[1]};
    int formu = s->formu, formv = s->formv;
    int ok = 0;
    if (limit > 0 && request->local) {
        // The local callback sees the surface as open in both directions. The forms are put back
        // whatever it returns, and the seam test below uses the saved copies.
        s->formu = s->formv = 0;
        ok = request->local(request, point, uv);
        s->formu = formu, s->formv = formv;
    }
    if (!ok) {
        // A failed local attempt may have moved the pair, so the global search gets the original
        // start.
        if (limit > 0) uv[0] = start[0], uv[1] = start[1];
        ok = request->global ? request->global(request, point, uv) : 0;
    }
    if (!ok) return -1;
    if (limit > 0) {
        const int forms[2] = {formu, formv};
        const double lo[2] = {u0, v0}, hi[2] = {u1, v1};
        for (int k = 0; k < 2; ++k) {
            double length = hi[k] - lo[k];
            // Each closed direction is handled by itself, with a margin of one percent of its
            // length. On [0, 1], start 0.95 and result 0.005 differ by 0.945, so the result
            // becomes 1.
            if (forms[k] == 0 || std::fabs(uv[k] - start[k]) <= 0.6 * length) continue;
            if (std::fabs(uv[k] - lo[k]) <= 0.01 * length)
                uv[k] = hi[k];
            else if (std::fabs(uv[k] - hi[k]) <= 0.01 * length)
                uv[k] = lo[k];
        }
    }
    double tu = (u1 - u0) * nk_tol_1e10, tv = (v1 - v0) * nk_tol_1e10;
    if (std::fabs(uv[0] - u0) <= tu)
        uv[0] = u0;
    else if (std::fabs(uv[1] - v0) <= tv)
        uv[1] = v0;
    if (std::fabs(uv[0] - u1) <= tu)
        uv[0] = u1;
    else if (std::fabs(uv[1] - v1) <= tv)
        uv[1] = v1;
    double e = nk_tol_1e10;
    int pu = s->poleu, pv = s->polev;
    // For poleu and polev, 1 marks a collapsed start, 2 a collapsed end and 3 both. The first
    // match wins, so a corner touching two collapsed sides reports only the earlier one in this
    // order.
    if ((pu == 1 || pu == 3) && std::fabs(uv[0] - u0) <= e) return 1;
    if (pu == 0 && pv == 0) return 0;
    if ((pv == 2 || pv == 3) && std::fabs(uv[1] - v1) <= e) return 2;
    if ((pu == 2 || pu == 3) && std::fabs(uv[0] - u1) <= e) return 3;
    if ((pv == 1 || pv == 3) && std::fabs(uv[1] - v0) <= e) return 4;
    return 0;
}
