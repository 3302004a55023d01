/*
 * Works on curves mostly through point evaluation: boxes come from ever denser samples, scalar
 * roots from sign changes found on a coarse division and then refined by nk_root_bracket. The
 * foot-point search turns the distance problem into such a scalar function, while
 * nk_spline_foot_params builds a polynomial when the spline has no custom evaluator. An operation
 * in the spline's evaluator record takes precedence over sampling. Nothing is kept between calls.
 */
#include "Kernel/nk_sample.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>

namespace {

// Size of the stack arrays that receive points. foot_function does not test the dimension itself
// and relies on nk_spline_foot_search having turned larger splines away.
enum { MAX_SAMPLE_DIM = 16 };

int sample_point(void* user, double t, nk_curve_fn f, void* data, double* out) {
    return f ? f(user, t, data, out) : nk_eval_point(t, user, out);
}

bool exceeds(const nk_box* box, int dim, const nk_sample_limits* limits) {
    if (!limits) return false;
    for (int i = 0; i < dim; ++i) {
        if (limits->lower_flags && limits->lower_flags[i] && box->min[i] < limits->lower[i]) return true;
        if (limits->upper_flags && limits->upper_flags[i] && box->max[i] > limits->upper[i]) return true;
    }
    return false;
}

// Grows the box by p; the largest move of a side.
double grow(nk_box* box, const double* p, int dim) {
    // A side from 0 to 1 met by 1.5 becomes 0 to 1.5 and gives 0.5; a result of 0 means the point
    // was already inside.
    double moved = 0.0;
    for (int i = 0; i < dim; ++i) {
        if (p[i] < box->min[i]) {
            moved = std::max(moved, box->min[i] - p[i]);
            box->min[i] = p[i];
        }
        if (p[i] > box->max[i]) {
            moved = std::max(moved, p[i] - box->max[i]);
            box->max[i] = p[i];
        }
    }
    return moved;
}

void pad(nk_box* box, int dim, double d) {
    for (int i = 0; i < dim; ++i) {
        box->min[i] -= d;
        box->max[i] += d;
    }
}

// Carries the three-argument callback through the single data pointer that nk_root_bracket passes
// on.
struct UserScalar {
    void* user;
    nk_user_scalar_fn f;
    void* data;
};

double user_scalar(double t, void* data) {
    const UserScalar* u = static_cast<const UserScalar*>(data);
    if (u->f) return u->f(u->user, t, u->data);
    double p[MAX_SAMPLE_DIM];
    nk_eval_point(t, u->user, p);
    return p[0];
}

// Signs are multiplied instead of values, since the product of two tiny values could underflow to
// zero and hide a sign change.
int sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

struct FootData {
    nk_spline* spline;
    const double* point;
};

// Half the derivative of |C(t) - P|^2, so it vanishes at nearest and farthest points alike, and
// also where C' is zero.
double foot_function(void*, double t, void* data) {
    const FootData* d = static_cast<const FootData*>(data);
    double c[MAX_SAMPLE_DIM], dc[MAX_SAMPLE_DIM];
    nk_eval_point_d1(t, d->spline, c, dc);
    int dim = d->spline->dim;
    double g = 0.0;
    for (int i = 0; i < dim; ++i) g += (c[i] - d->point[i]) * dc[i];
    return g;
}

nk_evaluator* evaluator_of(nk_spline* spline) {
    return static_cast<nk_evaluator*>(nk_attr_find(&spline->attrs, NK_ATTR_SPLINE_EVALUATOR));
}

}  // namespace

int nk_sample_box_pass(void* user, double t0, double t1, int n, int dim, nk_curve_fn f, void* data,
                       nk_box* box, double* growth, int check, const nk_sample_limits* limits) {
    double p[MAX_SAMPLE_DIM];
    *growth = 0.0;
    if (dim > MAX_SAMPLE_DIM) return 0;
    if (n <= 1) {
        sample_point(user, t0, f, data, p);
        for (int i = 0; i < dim; ++i) box->min[i] = box->max[i] = p[i];
        if (check && exceeds(box, dim, limits)) return 1;
        sample_point(user, t1, f, data, p);
        *growth = grow(box, p, dim);
        return check && exceeds(box, dim, limits) ? 1 : 0;
    }
    // Even division points were sampled by the pass of n / 2: for n = 4 only 1/4 and 3/4 are new.
    // The passes therefore have to run in doubling order on the same box, starting with n = 1,
    // which sets it.
    for (int i = 1; i < n; i += 2) {
        sample_point(user, ((n - i) * t0 + i * t1) / n, f, data, p);
        *growth = std::max(*growth, grow(box, p, dim));
        if (check && exceeds(box, dim, limits)) return 1;
    }
    return 0;
}

int nk_sample_box(void* user, double t0, double t1, int dim, nk_curve_fn f, void* data, double tol,
                  nk_box* box, int check, const nk_sample_limits* limits) {
    double g[5] = {0, 0, 0, 0, 0};  // growths of the passes of 1, 2, 4, 8, 16
    for (int k = 0; k < 5; ++k) {
        if (nk_sample_box_pass(user, t0, t1, 1 << k, dim, f, data, box, &g[k], check, limits)) return 1;
        // Two small growths in a row are needed, and at least 8 divisions. With tol 1e-3, growths
        // of 8e-4 and then 2e-4 stop here and pad the box by 8e-4.
        if (k >= 3 && g[k - 1] <= tol && g[k] <= 0.5 * tol) {
            pad(box, dim, std::max({g[k - 1], g[k], 0.1 * tol}));
            return 0;
        }
    }
    // Still growing after 16 divisions, so the margin is generous: last growths of 0.05, 0.012 and
    // 0.003 pad by 0.5.
    pad(box, dim, 10.0 * std::max({g[2], g[3], g[4], tol}));
    return 0;
}

int nk_scalar_roots(void* user, nk_user_scalar_fn f, void* data, double t0, double t1, int max,
                    double* roots) {
    UserScalar u{user, f, data};
    // A max of 3 gives 5 parts and a max of 99 gives 10. A part yields at most one root, so two
    // roots close together may be reported as one or not at all.
    int parts = std::min(std::max(max, 5), 10);
    int count = 0;
    double left = t0, fleft = user_scalar(t0, &u);
    for (int j = 1; j <= parts && count < max; ++j) {
        // The last part ends on t1 itself, free of the rounding of the weighted mean.
        double right = j == parts ? t1 : ((parts - j) * t0 + j * t1) / parts;
        double fright = user_scalar(right, &u);
        double a = left, fa = fleft, b = right, fb = fright;
        bool bracket = true;
        // Two halvings narrow the bracket and can also expose a sign change that equal signs at
        // the part's ends conceal. When both halves would qualify the left one is taken. A zero at
        // an end or the middle keeps its half, because nk_root_bracket accepts an end as the root.
        for (int h = 0; h < 2 && bracket; ++h) {
            double m = 0.5 * (a + b), fm = user_scalar(m, &u);
            if (fa == 0.0 || fm == 0.0 || sign(fa) * sign(fm) < 0) {
                b = m;
                fb = fm;
            } else if (fb == 0.0 || sign(fm) * sign(fb) < 0) {
                a = m;
                fa = fm;
            } else {
                bracket = false;
            }
        }
        if (bracket) {
            double r = nk_root_bracket(a, b, nk_tol_sqrt_eps, user_scalar, &u);
            // A zero on a division point closes one part and opens the next.
            if (count == 0 || r != roots[count - 1]) roots[count++] = r;
        }
        left = right;
        fleft = fright;
    }
    return count;
}

int nk_spline_foot_search(const double* point, nk_spline* spline, double t0, double t1, double* roots,
                          int max) {
    nk_evaluator* record = evaluator_of(spline);
    if (record && record->ops && record->ops[NK_EVALUATOR_FOOT])
        return reinterpret_cast<nk_spline_evaluator_foot_fn>(record->ops[NK_EVALUATOR_FOOT])(
            point, spline, t0, t1, roots, max);
    if (spline->dim > MAX_SAMPLE_DIM) return 0;
    FootData d{spline, point};
    return nk_scalar_roots(nullptr, foot_function, &d, t0, t1, max, roots);
}

int nk_spline_foot_params(const double* point, nk_spline* spline, const double* range, double* out) {
    double k0 = *spline->node0->t, k1 = *spline->noden->t;
    if (nk_spline_has_evaluator(spline)) {
        enum { MAX_FOOT = 99 };
        double found[MAX_FOOT];
        // Here range is a fraction of the knot interval: on knots 2 to 6 a bound of 0.25 searches
        // from 3, and a root found at 3 goes back as 0.25.
        int n = nk_spline_foot_search(point, spline, k0 + range[0] * (k1 - k0), k0 + range[1] * (k1 - k0),
                                      found, MAX_FOOT);
        for (int i = 0; i < n; ++i) out[i] = (found[i] - k0) / (k1 - k0);
        return n;
    }
    int p = spline->m, dim = spline->dim;
    if (p < 0 || p > NK_BERN_MAX_DEGREE || dim > 4) return 0;
    // Coefficient arrays per coordinate of the homogeneous numerator A and
    // the weight w (1 for a polynomial span).
    double a[4][NK_BERN_MAX_DEGREE + 1], w[NK_BERN_MAX_DEGREE + 1];
    nk_snode* node = spline->node0;
    for (int j = 0; j <= p; ++j, node = node->next) {
        // The weight sits after the coordinates. With rat 1 the coordinates are stored without it
        // and are multiplied here; with other non-zero values they are taken as already
        // homogeneous.
        double wj = spline->rat != 0 ? node->Pw[dim] : 1.0;
        w[j] = wj;
        for (int i = 0; i < dim; ++i) a[i][j] = spline->rat == 1 ? node->Pw[i] * wj : node->Pw[i];
    }
    double poly[3 * NK_BERN_MAX_DEGREE + 1] = {};
    int degree;
    if (spline->rat == 0) {
        // (C - P) . C'
        degree = 2 * p - 1;
        if (p == 0) degree = -1;
        for (int i = 0; i < dim; ++i) {
            // Only the constant coefficient feels the shift by P, and the derivative starts at l =
            // 1, so it is unaffected. For C = (t, t^2) and P = (1, 0) the sum is -1 + t + 2t^3, of
            // degree 2 * 2 - 1.
            a[i][0] -= point[i];
            for (int j = 0; j <= p; ++j)
                for (int l = 1; l <= p; ++l) poly[j + l - 1] += a[i][j] * l * a[i][l];
        }
    } else {
        // w (A - wP) . A' - w' (A - wP) . A
        degree = p == 0 ? -1 : 3 * p - 1;
        // With C = A / w this is (C - P) . C' multiplied by w^3, which removes the denominators.
        // The terms of degree 3p - 1 from the two products cancel, so degree is an upper bound.
        for (int i = 0; i < dim; ++i) {
            double d[NK_BERN_MAX_DEGREE + 1], inner[2 * NK_BERN_MAX_DEGREE + 1] = {};
            for (int j = 0; j <= p; ++j) d[j] = a[i][j] - w[j] * point[i];
            for (int j = 0; j <= p; ++j)
                for (int l = 1; l <= p; ++l) inner[j + l - 1] += d[j] * l * a[i][l];
            for (int j = 0; j <= 2 * p - 1; ++j)
                for (int l = 0; l <= p; ++l) poly[j + l] += inner[j] * w[l];
            for (int j = 0; j <= p; ++j)
                for (int l = 0; l <= p; ++l)
                    for (int q = 1; q <= p; ++q) poly[j + l + q - 1] -= q * w[q] * d[j] * a[i][l];
        }
    }
    if (degree < 0) return -1;
    double lo = range[0], hi = range[1];
    // The coefficients run over a local parameter from 0 to 1. For NK_POWER the range is in knot
    // values and is mapped there and back: on knots 2 to 6, a bound of 3 becomes 0.25 and a root
    // at 0.5 returns as 4. Otherwise range is already local.
    bool on_knots = spline->ctype == NK_POWER;
    if (on_knots) {
        lo = (lo - k0) / (k1 - k0);
        hi = (hi - k0) / (k1 - k0);
    }
    int n = nk_poly_roots(poly, degree, lo, 1, hi, 1, out);
    if (on_knots)
        for (int i = 0; i < n; ++i) out[i] = k0 + out[i] * (k1 - k0);
    return n;
}

int nk_spline_evaluator_box(nk_spline* spline, int which, nk_box* box) {
    nk_evaluator* record = evaluator_of(spline);
    if (!record) return 1;
    if (record->ops && record->ops[NK_EVALUATOR_BOX])
        return reinterpret_cast<nk_spline_evaluator_box_fn>(record->ops[NK_EVALUATOR_BOX])(spline, which,
                                                                                           box);
    int dim = spline->dim;
    if (dim > MAX_SAMPLE_DIM) return 1;
    double lo[MAX_SAMPLE_DIM], hi[MAX_SAMPLE_DIM];
    nk_box part{lo, hi};
    nk_snode* first = which == 1 ? spline->node : spline->node0;
    nk_snode* last = which == 1 ? spline->node->next : spline->noden;
    bool any = false;
    for (nk_snode* n = first; n && n != last; n = n->next) {
        // Repeated knots share one value pointer, so equal pointers mark a span of no length.
        if (n->t == n->next->t) continue;
        // The first span writes straight into box, which may hold anything on entry; later spans
        // go through part and are merged.
        nk_sample_box(spline, *n->t, *n->next->t, dim, nullptr, nullptr, 1e-6, any ? &part : box, 0, nullptr);
        if (any) nk_box_merge(box, &part, box, dim);
        any = true;
    }
    return any ? 0 : 1;
}
