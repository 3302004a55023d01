/*
 * Finds roots of scalar functions and of polynomials in power or Bernstein form on an interval,
 * and does small arithmetic on coefficient arrays. Both polynomial solvers work up from
 * derivatives: the roots of a derivative cut the interval into monotone pieces, each piece is
 * tested for a sign change, and nk_zeroin closes in on the root. Power coefficients are stored in
 * ascending order, and a degree of -1 stands for the zero polynomial. The routines that take
 * splines read the control points of one span as such coefficients, one node per power.
 */
#include "Kernel/nk_roots.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>

// An end whose value is nearly zero is returned at once, a before b. Otherwise the two values must
// differ in sign, which is not checked here.
double nk_root_bracket(double a, double b, double tol, nk_scalar_fn f, void* data) {
    double fa = f(a, data);
    if (std::fabs(fa) < nk_tol_eps) return a;
    double fb = f(b, data);
    if (std::fabs(fb) < nk_tol_eps) return b;
    return nk_zeroin(a, b, fa, fb, tol, f, data);
}

// Brent's root finder: b is the best estimate, a the previous one, and c the point that encloses
// the root together with b. The caller supplies the end values, which must have opposite signs.
// There is no iteration limit; the loop ends when half the bracket is within the tolerance or the
// value is exactly zero.
double nk_zeroin(double a, double b, double fa, double fb, double tol, nk_scalar_fn f, void* data) {
    double c = a, fc = fa;
    double d = b - a, e = d;
    for (;;) {
        // After a step b may lie on the same side as c; the previous point a is then across the
        // root and becomes c.
        if ((fb > 0.0 && fc > 0.0) || (fb < 0.0 && fc < 0.0)) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        // Keeps the smaller residual at b, which is the value returned.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        double tol1 = 2.0 * nk_tol_eps * std::fabs(b) + 0.5 * tol;
        double m = 0.5 * (c - b);
        if (std::fabs(m) <= tol1 || fb == 0.0) return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            double s = fb / fa, p, q;
            // With two distinct points this is the secant step, with three it is inverse quadratic
            // interpolation. For a = c = 0 with value -2 and b = 1 with value 1, p is 0.5 and q
            // becomes -1.5 after the sign step, so b moves by -1/3 to 2/3.
            if (a == c) {
                p = 2.0 * m * s;
                q = 1.0 - s;
            } else {
                double qa = fa / fc, r = fb / fc;
                p = s * (2.0 * m * qa * (qa - r) - (b - a) * (r - 1.0));
                q = (qa - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0)
                q = -q;
            else
                p = -p;
            // Accepts the step only if it covers less than about three quarters of the way to c
            // and less than half the step before last; otherwise the bracket is halved.
            if (2.0 * p < 3.0 * m * q - std::fabs(tol1 * q) && p < std::fabs(0.5 * e * q)) {
                e = d;
                d = p / q;
            } else {
                d = e = m;
            }
        } else {
            d = e = m;
        }
        a = b;
        fa = fb;
        // Moves by at least tol1 towards c, so that tiny steps can't stall the loop.
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += m > 0.0 ? tol1 : -tol1;
        fb = f(b, data);
    }
}

double nk_poly_eval_cb(double x, void* data) {
    const nk_poly_data* p = static_cast<const nk_poly_data*>(data);
    if (p->degree < 0) return 0.0;
    double v = p->coef[p->degree];
    for (int i = p->degree - 1; i >= 0; --i) v = v * x + p->coef[i];
    return v;
}

namespace {

enum { POLY_STACK_DEGREE = 20, BERN_STACK_DEGREE = 5 };

// The walk over the monotone pieces between lo, the critical points and hi.
int poly_roots_walk(double* a, int d, double tau, double lo, int include_lo, double hi, int include_hi,
                    const double* crit, int ncrit, double* out) {
    nk_poly_data data{a, d};
    int count = 0;
    double xp = lo, vp = nk_poly_eval_cb(lo, &data);
    // The walk goes on from lo with prev_recorded false; a second hit next to lo is merged below.
    if (std::fabs(vp) <= tau && include_lo) out[count++] = lo;
    bool prev_recorded = false;
    // The bound on count keeps the output within d values.
    for (int k = 0; k <= ncrit && count < d; ++k) {
        bool last = k == ncrit;
        double x = last ? hi : crit[k];
        double v = nk_poly_eval_cb(x, &data);
        bool recorded = false;
        if (prev_recorded) {
            // The piece starts at a root and is monotone: nothing more in it.
        } else if (std::fabs(v) <= tau) {
            // A critical point with a value near zero is a root where the curve touches the axis.
            // The upper end counts only if it is included.
            if (!(last && !include_hi)) {
                out[count++] = x;
                recorded = true;
            }
        } else if ((vp < 0.0 && v > 0.0) || (vp > 0.0 && v < 0.0)) {
            // nk_root_bracket without evaluating the ends again.
            double r = std::fabs(vp) < nk_tol_eps  ? xp
                       : std::fabs(v) < nk_tol_eps ? x
                                                   : nk_zeroin(xp, x, vp, v, 0.0, nk_poly_eval_cb, &data);
            // Two results within tau are taken as one root and averaged, which also keeps the
            // output ascending.
            if (count > 0 && r - tau <= out[count - 1])
                out[count - 1] = 0.5 * (out[count - 1] + r);
            else
                out[count++] = r;
        }
        prev_recorded = recorded;
        xp = x;
        vp = v;
    }
    return count;
}

}  // namespace

// Recurses on the derivative, one degree lower each time, until a linear polynomial is left.
// Answers -1 for a negative degree or coefficients that are all negligible, where roots have no
// meaning; out needs room for d values.
int nk_poly_roots(const double* c, int d, double lo, int include_lo, double hi, int include_hi, double* out) {
    double norm = 0.0;
    for (int i = 0; i <= d; ++i) norm += std::fabs(c[i]);
    // The tolerance grows with the interval's distance from zero and with the number of terms. It
    // is 0 when both ends are 0, hence the separate test for a zero norm.
    double tau = (std::fabs(lo) + std::fabs(hi)) * (d + 1) * nk_tol_eps;
    if (d < 0 || norm <= tau || norm == 0.0) return -1;

    double stack[3][POLY_STACK_DEGREE + 2];
    double* a = stack[0];
    double* deriv = stack[1];
    double* crit = stack[2];
    bool heap = d > POLY_STACK_DEGREE;
    if (heap) {
        a = nk_alloc_doubles(d + 2);
        deriv = nk_alloc_doubles(d + 2);
        crit = nk_alloc_doubles(d + 2);
    }
    // Dividing by the sum of magnitudes makes tau comparable with the values and leaves the roots
    // where they are.
    for (int i = 0; i <= d; ++i) a[i] = c[i] / norm;
    int n = d;
    // An exact zero leads nowhere either, even on a degenerate interval.
    while (n > 0 && (std::fabs(a[n]) < tau || a[n] == 0.0)) --n;

    int count = 0;
    if (n == 1) {
        double r = -a[0] / a[1];
        // An included end is widened by tau and an excluded one pulled in by tau. With lo
        // included, a root at lo - tau / 2 is accepted and then moved onto lo.
        bool above_lo = include_lo ? lo < r + tau : lo < r - tau;
        bool below_hi = include_hi ? r - tau < hi : r + tau < hi;
        if (above_lo && below_hi) {
            if (include_lo && r < lo) r = lo;
            if (include_hi && r > hi) r = hi;
            out[count++] = r;
        }
    } else if (n >= 2) {
        // For 2 - 3x + x^2 on [0, 3] the derivative has coefficients -3, 2 and the critical point
        // 1.5. The values 2, -0.25, 2 at 0, 1.5 and 3 change sign in both pieces, which yields the
        // roots 1 and 2. The scaling by norm changes none of these signs.
        for (int i = 0; i < n; ++i) deriv[i] = (i + 1) * a[i + 1];
        int ncrit = nk_poly_roots(deriv, n - 1, lo, 0, hi, 0, crit);
        if (ncrit >= 0) count = poly_roots_walk(a, n, tau, lo, include_lo, hi, include_hi, crit, ncrit, out);
    }
    if (heap) {
        nk_free_doubles(&a, d + 2);
        nk_free_doubles(&deriv, d + 2);
        nk_free_doubles(&crit, d + 2);
    }
    return count;
}

// De Casteljau's scheme on [x0, x1], run on a copy because it overwrites its coefficients. The
// degree must not exceed NK_BERN_MAX_DEGREE, and the interval must have a non-zero length.
double nk_bern_eval_cb(double x, void* data) {
    const nk_bern_data* p = static_cast<const nk_bern_data*>(data);
    int d = p->degree;
    if (d < 0) return 0.0;
    double b[NK_BERN_MAX_DEGREE + 1];
    std::memcpy(b, p->coef, sizeof(double) * (d + 1));
    double u = p->x1 - x, v = x - p->x0, w = p->x1 - p->x0;
    for (int k = 0; k < d; ++k)
        for (int i = 0; i < d - k; ++i) b[i] = (u * b[i] + v * b[i + 1]) / w;
    return b[0];
}

int nk_bern_roots(const double* b, int d, double x0, int include_x0, double x1, int include_x1, double* out) {
    if (d > NK_BERN_MAX_DEGREE) return -1;
    if (d < 0) return 0;
    // Row k of the difference table starts at offset(k); rows shrink by one.
    int table_size = (d + 1) * (d + 2) / 2;
    double stack_table[(BERN_STACK_DEGREE + 1) * (BERN_STACK_DEGREE + 2) / 2];
    double stack_roots[2][BERN_STACK_DEGREE + 2];
    double* table = stack_table;
    double* found = stack_roots[0];
    double* next = stack_roots[1];
    bool heap = d > BERN_STACK_DEGREE;
    if (heap) {
        table = nk_alloc_doubles(table_size);
        found = nk_alloc_doubles(d + 2);
        next = nk_alloc_doubles(d + 2);
    }
    // For d = 2 the rows start at 0, 3 and 5 and fill the table of 6.
    auto row = [&](int k) { return table + k * (d + 1) - k * (k - 1) / 2; };
    std::memcpy(table, b, sizeof(double) * (d + 1));
    for (int k = 1; k <= d; ++k) {
        const double* prev = row(k - 1);
        double* cur = row(k);
        // Row k holds the Bernstein coefficients of the k-th derivative without its constant
        // factor, which doesn't move the roots.
        for (int i = 0; i <= d - k; ++i) cur[i] = prev[i + 1] - prev[i];
    }

    int nfound = 0;
    // Climbs from the linear row to the polynomial itself, with found holding the roots one level
    // below. For coefficients 1, -1, 1 on [0, 1], row 1 is -2, 2 with root 0.5; the polynomial is
    // 0 there, so the double root 0.5 is recorded once.
    for (int k = d - 1; k >= 0; --k) {
        nk_bern_data data{row(k), x0, x1, d - k};
        int nnext = 0;
        double xp = x0;
        int sp = nk_sign_tol(row(k)[0], nk_tol_eps10);
        int s = sp;
        for (int j = 0; j <= nfound; ++j) {
            double w = j < nfound ? found[j] : x1;
            s = nk_sign_tol(nk_bern_eval_cb(w, &data), nk_tol_eps10);
            // A piece that starts at a root is monotone and has no other, so it is passed over. A
            // root at x0 is left to the end test after the loop.
            if (sp != 0) {
                if (s == 0)
                    next[nnext++] = w;
                else if (s != sp)
                    next[nnext++] = nk_root_bracket(xp, w, 0.0, nk_bern_eval_cb, &data);
            }
            xp = w;
            sp = s;
        }
        // x1 is never an interior root.
        if (s == 0 && nnext > 0 && next[nnext - 1] == x1) --nnext;
        double* t = found;
        found = next;
        next = t;
        nfound = nnext;
    }

    // The ends are tested on the original coefficients and added around the interior roots, so the
    // output ascends.
    int count = 0;
    nk_bern_data data{b, x0, x1, d};
    if (include_x0 && nk_sign_tol(b[0], nk_tol_eps10) == 0) out[count++] = x0;
    for (int j = 0; j < nfound; ++j) out[count++] = found[j];
    if (include_x1 && nk_sign_tol(nk_bern_eval_cb(x1, &data), nk_tol_eps10) == 0) out[count++] = x1;
    if (heap) {
        nk_free_doubles(&table, table_size);
        nk_free_doubles(&found, d + 2);
        nk_free_doubles(&next, d + 2);
    }
    return count;
}

// The shorter polynomial counts as padded with zeros. Each output element depends only on the
// inputs at the same index, so out may be a or b itself. The degree isn't lowered when leading
// terms cancel.
void nk_poly_sub(const double* a, int m, const double* b, int n, double* out, int* out_degree) {
    if (m < n) {
        for (int i = 0; i <= m; ++i) out[i] = a[i] - b[i];
        for (int i = m + 1; i <= n; ++i) out[i] = -b[i];
        *out_degree = n;
    } else {
        for (int i = 0; i <= n; ++i) out[i] = a[i] - b[i];
        for (int i = n + 1; i <= m; ++i) out[i] = a[i];
        *out_degree = m;
    }
}

void nk_poly_mul(const double* a, int m, const double* b, int n, double* out, int* out_degree) {
    if (m < 0 || n < 0) {
        *out_degree = -1;
        return;
    }
    // The products are accumulated into out, so it must start at zero and must not overlap a or b.
    // Coefficients 1, 1 times 1, -1 give 1, 0, -1.
    for (int i = 0; i <= m + n; ++i) out[i] = 0.0;
    for (int i = 0; i <= m; ++i)
        for (int j = 0; j <= n; ++j) out[i + j] += a[i] * b[j];
    *out_degree = m + n;
}

// The weight follows the dim coordinates in Pw. A spline without weights gets the constant 1.
void nk_poly_weight(const nk_spline* segment, double* out, int* out_degree) {
    if (segment->rat == 0) {
        out[0] = 1.0;
        *out_degree = 0;
        return;
    }
    nk_snode* node = segment->node0;
    for (int i = 0; i <= segment->m; ++i, node = node->next) out[i] = node->Pw[segment->dim];
    *out_degree = segment->m;
}

// Differentiates term by term: coefficient i times i moves to node i - 1, so 5, 3, 2 becomes 3, 4.
// The weight is differentiated like any coordinate, with no quotient rule. A given target must
// have degree p - 1 and the same width; without one, the result comes from the pool and the caller
// has to release it.
nk_spline* nk_poly_hodograph(const nk_spline* segment, nk_spline* target) {
    int p = segment->m;
    if (p <= 0) return nullptr;
    if (!target) target = nk_spline_obtain(p - 1, segment->rat, 0, segment->dim);
    if (!target) return nullptr;
    int width = segment->dim + (segment->rat != 0 ? 1 : 0);
    nk_snode* src = segment->node0->next;
    nk_snode* dst = target->node0;
    for (int i = 1; i <= p; ++i, src = src->next, dst = dst->next)
        for (int j = 0; j < width; ++j) dst->Pw[j] = i * src->Pw[j];
    *target->node0->t = *segment->node0->t;
    // A target of degree 0 has no end node to write to.
    if (p > 1) *target->noden->t = *segment->noden->t;
    return target;
}

// Multiplies the two vector polynomials with a dot product over the first k coordinates, so k =
// dim leaves the weight out. k must not exceed the width of either spline. A null input gives
// degree -1, which nk_poly_sub and nk_poly_mul accept as the zero polynomial.
void nk_poly_dot(const nk_spline* a, const nk_spline* b, double* out, int* out_degree, int k) {
    if (!a || !b) {
        *out_degree = -1;
        return;
    }
    int m = a->m, n = b->m;
    for (int i = 0; i <= m + n; ++i) out[i] = 0.0;
    nk_snode* na = a->node0;
    for (int i = 0; i <= m; ++i, na = na->next) {
        nk_snode* nb = b->node0;
        for (int j = 0; j <= n; ++j, nb = nb->next) out[i + j] += nk_vec_dot(na->Pw, nb->Pw, k);
    }
    *out_degree = m + n;
}
