/*
 * Cuts curves of constant u or v out of a surface, both from B-spline nets and from power-form
 * patches, and supplies the knot counting and point blending that such evaluations need. For a
 * net, the fixed parameter is located first, which leaves the found patch in the surface's node
 * field; the control points across that patch are then blended with basis values into one curve
 * point per line. For a power-form patch, a Horner pass over the coefficients does the blending.
 * Results go into the caller's spline or, when target is null, into a new one.
 */
#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_sample.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const nk_srf_node* step(const nk_srf_node* n, bool along_u, bool forward) {
    return along_u ? (forward ? n->unext : n->uprev) : (forward ? n->vnext : n->vprev);
}

double* knot_of(const nk_srf_node* n, bool along_u) { return along_u ? n->u : n->v; }

// Homogeneous values of a control point: coordinates times the weight for
// Cartesian storage.
void homogeneous(const double* P, int dim, bool cartesian, double* out) {
    const double w = P[dim];
    for (int k = 0; k < dim; ++k) out[k] = cartesian ? P[k] * w : P[k];
    out[dim] = w;
}

}  // namespace

// Compares knot values, not the shared pointers. It backs up to the first line holding the value
// and then counts forward, so the result is the same from whichever line of the run it starts. A
// null node or knot gives 0.
int nk_srf_knot_multiplicity(const nk_srf_node* node, int direction) {
    const bool along_u = direction == 0;
    if (!node || !knot_of(node, along_u)) return 0;
    const double value = *knot_of(node, along_u);
    const nk_srf_node* n = node;
    for (const nk_srf_node* p = step(n, along_u, false);
         p && knot_of(p, along_u) && *knot_of(p, along_u) == value; p = step(p, along_u, false))
        n = p;
    int count = 0;
    for (; n && knot_of(n, along_u) && *knot_of(n, along_u) == value; n = step(n, along_u, true)) ++count;
    return count;
}

// Slots are four doubles wide whatever dim is. The walk itself goes forward in both cases and only
// the slot is mirrored: with n = 3 and forward 0, the first node lands in slot 3. Rational points
// are taken as Cartesian and multiplied by their weight. If the net ends early, the remaining
// slots keep their old contents.
void nk_srf_gather_row(int n, const nk_srf_node* node, int forward, int rational, int along_u, double* buffer,
                       int dim) {
    for (int i = 0; i <= n && node; ++i, node = step(node, along_u != 0, true)) {
        double* slot = buffer + 4 * (forward ? i : n - i);
        if (rational)
            homogeneous(node->Pw, dim, true, slot);
        else
            std::memcpy(slot, node->Pw, sizeof(double) * dim);
    }
}

// De Boor's scheme, done in place on p + 1 slots of four doubles. knots points at the left end of
// the span holding x, and entries 1 - p to p around it are read. m is the multiplicity x already
// has as that left knot: after p - m passes the remaining ones would have a = 0 and leave the
// first point as it is.
double* nk_de_boor_buffer(double x, int m, const double* knots, double* points, int p, int rational,
                          double* out, int dim) {
    const int c = dim + (rational ? 1 : 0);
    for (int pass = 0; pass < p - m; ++pass) {
        // Points left after this pass: p - pass; the left knot window moves right.
        for (int i = 0; i < p - pass; ++i) {
            const double left = knots[i - p + 1 + pass], right = knots[i + 1];
            const double d = right - left;
            // An empty knot interval would divide by zero; a = 1 takes the next point unchanged
            // instead.
            const double a = d == 0.0 ? 1.0 : (x - left) / d;
            double* P = points + 4 * i;
            const double* Q = P + 4;
            // Overwriting P is possible because i rises: Q still holds the value of the previous
            // pass.
            for (int k = 0; k < c; ++k) P[k] = (1.0 - a) * P[k] + a * Q[k];
        }
    }
    if (rational) {
        const double w = points[dim];
        const double f = w == 0.0 ? 1.0 : 1.0 / w;
        for (int k = 0; k < dim; ++k) out[k] = points[k] * f;
        // The weight follows the coordinates, so out needs dim + 1 doubles for rational input
        // although the returned pointer stands right at the weight.
        out[dim] = w;
    } else {
        for (int k = 0; k < dim; ++k) out[k] = points[k];
    }
    return out + dim;
}

// Direction 0 fixes u and gives a curve along v; direction 1 does the reverse. A given target must
// already have the degree, node count and knots of the running direction, since only its control
// points are written here. Null comes back for a parameter outside the domain or when memory runs
// out.
nk_spline* nk_srf_iso_curve(int direction, double x, nk_surface* s, nk_spline* target) {
    if (!s || !s->node0 || !s->noden) return nullptr;
    // F: the fixed direction; G: the direction the curve runs in.
    const bool fixed_u = direction == 0;
    const int t = fixed_u ? s->mu : s->mv;
    const int formF = fixed_u ? s->formu : s->formv;
    const int rG = fixed_u ? s->ratv : s->ratu;
    const double f0 = *knot_of(s->node0, fixed_u), f1 = *knot_of(s->noden, fixed_u);
    // Wrapping has to come before the location and the range test, which would otherwise refuse a
    // parameter one period away.
    if (formF >= 1) nk_wrap_periodic(f0, f1, &x);
    if (fixed_u)
        nk_srf_locate(x, *s->node0->v, s);
    else
        nk_srf_locate(*s->node0->u, x, s);
    const nk_srf_node* cur = s->node;
    const nk_srf_node* nextF = step(cur, fixed_u, true);
    const double A = *knot_of(cur, fixed_u), B = *knot_of(nextF, fixed_u);
    const double e = nk_tol_1e10;
    if (x < A - e || x > B + e) return nullptr;
    int m = 0;
    bool at_end = false;
    // Snapping to a knot lets its multiplicity replace blending: at a knot repeated as often as
    // the degree, the curve is simply one line of control points.
    if (std::fabs(x - A) < e) {
        x = A;
        m = nk_srf_knot_multiplicity(cur, fixed_u ? 0 : 1);
    } else if (std::fabs(x - B) < e) {
        x = B;
        m = nk_srf_knot_multiplicity(nextF, fixed_u ? 0 : 1);
        at_end = true;
    }
    // A knot may be repeated more often than the degree, so the count is capped to keep c == t as
    // the test for plain copying.
    const int c = m < t ? m : t;
    double basis[64];
    double* N = basis;
    double* heap = nullptr;
    if (t + 1 > 64) {
        heap = nk_alloc_doubles(t + 1);
        if (!heap) return nullptr;
        N = heap;
    }
    const nk_srf_node* start = cur;
    if (c < t) {
        double knots[128];
        double* kn = knots;
        double* kheap = nullptr;
        if (2 * t > 128) kn = kheap = nk_alloc_doubles(2 * t);
        const nk_srf_node* a = cur;
        // Backing up t - 1 lines puts the patch's own knot at kn[t - 1]. For degree 3 six knots
        // are collected, with A in kn[2] and B in kn[3].
        for (int k = 0; k < t - 1 && a; ++k) a = step(a, fixed_u, false);
        for (int k = 0; k < 2 * t && a && kn; ++k, a = step(a, fixed_u, true)) kn[k] = *knot_of(a, fixed_u);
        if (kn) nk_basis_deriv(kn + t - 1, t, x, N, 0);
        if (kheap) nk_free_doubles(&kheap, 2 * t);
    } else if (at_end) {
        // At the far end of the patch the curve passes through the last of its t + 1 control
        // lines, which lies t steps on from cur.
        for (int k = 0; k < c; ++k) start = step(start, fixed_u, true);
    }
    nk_spline* out = target;
    if (!out) {
        out = fixed_u ? nk_srf_v_knot_spline(s, 0) : nk_srf_u_knot_spline(s, 0);
        if (!out) {
            if (heap) nk_free_doubles(&heap, t + 1);
            return nullptr;
        }
    }
    const int dim = s->dim;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    const bool cartesian = s->ratu > 0 || s->ratv > 0;
    // The located patch lies at the start of the running direction, so its
    // node is the first control point of the curve's line.
    const nk_srf_node* first = start;
    nk_snode* sn = out->node0;
    for (const nk_srf_node* g = first; g && sn; g = step(g, !fixed_u, true), sn = sn->next) {
        if (!sn->Pw) break;
        if (c == t) {
            std::memcpy(sn->Pw, g->Pw, sizeof(double) * (dim + (rational ? 1 : 0)));
            continue;
        }
        double H[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        const nk_srf_node* f = g;
        for (int k = 0; k <= t && f; ++k, f = step(f, fixed_u, true)) {
            if (rational) {
                double h[8];
                homogeneous(f->Pw, dim, cartesian, h);
                for (int q = 0; q <= dim; ++q) H[q] += N[k] * h[q];
            } else {
                for (int q = 0; q < dim; ++q) H[q] += N[k] * f->Pw[q];
            }
        }
        if (!rational) {
            std::memcpy(sn->Pw, H, sizeof(double) * dim);
        } else if (rG < 0) {
            std::memcpy(sn->Pw, H, sizeof(double) * (dim + 1));
        } else {
            const double W = H[dim];
            // Blending was done on weighted coordinates, so Cartesian output needs the division.
            // Two points 0 and 4 with weights 1 and 3 and basis values 0.5 each give H = 6 and W =
            // 2, hence 3, where unweighted blending would give 2.
            for (int q = 0; q < dim; ++q) sn->Pw[q] = W != 0.0 ? H[q] / W : H[q];
            if (rG > 0) sn->Pw[dim] = W;
        }
    }
    if (heap) nk_free_doubles(&heap, t + 1);
    // The control points have changed, so an oriented box computed for a reused target no longer
    // fits.
    nk_ob_box_invalidate(out);
    return out;
}

nk_spline* nk_srf_iso_v(double x, nk_surface* surface, nk_spline* target) {
    return nk_srf_iso_curve(1, x, surface, target);
}
nk_spline* nk_srf_iso_u(double x, nk_surface* surface, nk_spline* target) {
    return nk_srf_iso_curve(0, x, surface, target);
}

namespace {

// Iso-curve of a power-form patch; along_u: the curve runs along u (v fixed).
nk_spline* power_iso(double x, nk_surface* s, nk_spline* target, bool along_u) {
    if (!s || !s->node0 || !s->noden) return nullptr;
    const bool unit = s->stype == NK_SRF_POWER01;
    const int ctype = unit ? NK_SRF_POWER01 : NK_SRF_POWER;
    // The patch has a single span, so the first knot interval of the fixed direction is its whole
    // range.
    const double a0 = *knot_of(s->node0, !along_u), a1 = *knot_of(step(s->node0, !along_u, true), !along_u);
    if (nk_srf_has_evaluator(s)) {
        // The evaluator takes the knot, not the unit parameter.
        const double k = unit ? std::clamp((1 - x) * a0 + x * a1, std::min(a0, a1), std::max(a0, a1)) : x;
        nk_spline* curve = nk_srf_evaluator_iso(s, target, along_u ? 1 : 0, k);
        if (curve) curve->ctype = ctype;
        return curve;
    }
    // Coefficients belong to the local parameter in [0, 1]: on the interval from 2 to 6, x = 3
    // becomes t = 0.25.
    const double t = unit ? x : (x - a0) / (a1 - a0);
    const int p = along_u ? s->mu : s->mv;  // curve degree
    const int q = along_u ? s->mv : s->mu;  // Horner degree
    const int rat_curve = along_u ? s->ratu : s->ratv;
    const int rat_fixed = along_u ? s->ratv : s->ratu;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    const int dim = s->dim, c = dim + (rational ? 1 : 0);
    nk_spline* out = target;
    if (out)
        out->ctype = ctype;
    else if (!(out = nk_spline_obtain(p, rat_curve, ctype, dim)))
        return nullptr;
    double w_first = 1.0;
    nk_snode* sn = out->node0;
    const nk_srf_node* line = s->node0;
    for (int i = 0; i <= p && line && sn; ++i, line = step(line, along_u, true), sn = sn->next) {
        // Horner over the line's q + 1 coefficients, highest first.
        const nk_srf_node* nodes[64];
        const nk_srf_node* n = line;
        int count = 0;
        for (; count <= q && count < 64 && n; ++count, n = step(n, !along_u, true)) nodes[count] = n;
        double acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        // Coefficients 1, 2, 3 at t = 0.5 run through 3, 3.5 and 2.75, which equals 1 + 2t + 3t².
        for (int k = count - 1; k >= 0; --k)
            for (int j = 0; j < c; ++j) acc[j] = acc[j] * t + nodes[k]->Pw[j];
        if (i == 0 && rational) w_first = acc[dim];
        const bool divide = rat_curve == 0 && rat_fixed != 0;
        for (int j = 0; j < dim; ++j) sn->Pw[j] = divide && w_first != 0.0 ? acc[j] / w_first : acc[j];
        if (rat_curve != 0) sn->Pw[dim] = acc[dim];
    }
    *out->node0->t = *knot_of(s->node0, along_u);
    if (out->noden) *out->noden->t = *knot_of(s->noden, along_u);
    nk_ob_box_invalidate(out);
    return out;
}

}  // namespace

// The curve runs along u at the fixed v given by x; for a NK_SRF_POWER01 patch x is the unit
// parameter, not a knot value.
nk_spline* nk_srf_power_iso_v(double x, nk_surface* surface, nk_spline* target) {
    return power_iso(x, surface, target, true);
}
nk_spline* nk_srf_power_iso_u(double x, nk_surface* surface, nk_spline* target) {
    return power_iso(x, surface, target, false);
}
