/*
 * Finds the parameter at which a curve passes through a given point, within a tolerance. The
 * spline search rejects by bounding boxes, then cuts out one Bezier span at a time and hands it to
 * a line, conic or general solver according to degree. The conic solver works from triangle
 * coordinates and falls back on the general root search when the triangle is too flat. Two further
 * helpers search a ready list of analysed conics and refine a position near an end, and the last
 * one builds the middle control point of an arc.
 */
#include "Kernel/nk_bezier.h"
#include "Kernel/nk_box.h"
#include "Kernel/nk_conic.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

// Squared distance from p to the box of the p + 1 control points from node.
double control_box_dist2(const nk_snode* node, int count, const double* p, int dim) {
    double lo[4], hi[4];
    nk_vec_copy(node->Pw, lo, dim);
    nk_vec_copy(node->Pw, hi, dim);
    for (int j = 1; j < count; ++j) {
        node = node->next;
        for (int i = 0; i < dim; ++i) {
            lo[i] = std::fmin(lo[i], node->Pw[i]);
            hi[i] = std::fmax(hi[i], node->Pw[i]);
        }
    }
    nk_box box{lo, hi};
    return nk_box_dist2(&box, p, dim);
}

// Returns the exact end value for a near miss, so that callers can compare the parameter with a
// knot.
double snap(double t, double t0, double t1) {
    if (std::fabs(t - t0) < nk_tol_1e10) return t0;
    if (std::fabs(t - t1) < nk_tol_1e10) return t1;
    return t;
}

// X - P1 = alpha e + beta f; false for a degenerate triangle.
void conic_coords(const nk_conic* r, const double* point, double* v, double* alpha, double* beta) {
    // All three components are cleared first, because the dot products below run over three even
    // when the curve is 2D.
    nk_vec_zero(v, 3);
    nk_vec_sub(point, r->P1, v, r->dim);
    // Solves the two equations v.e and v.f for alpha and beta by Cramer's rule. Any part of v off
    // the plane is lost here, which is why v is handed back for a separate test.
    double ve = nk_vec_dot(v, r->e, 3), vf = nk_vec_dot(v, r->f, 3);
    double d = r->ee * r->ff - r->ef * r->ef;
    *alpha = (ve * r->ff - vf * r->ef) / d;
    *beta = (vf * r->ee - ve * r->ef) / d;
}

// Rounding can push a point on a triangle edge slightly outside; values strictly between -limit
// and 0 become 0 so that the sign tests accept it.
double zero_small(double x, double limit) { return x < 0.0 && x > -limit ? 0.0 : x; }

// On the conic, alpha is proportional to w0 (1-u)^2 and beta to w2 u^2, so the square roots give u
// : 1-u. With unit weights, alpha = 0.04 and beta = 0.64 give y = 0.2, x = 0.8 and u = 0.8. The
// end cases return early, before the division.
double ratio_param(const nk_conic* r, double alpha, double beta) {
    double x = std::sqrt(beta * r->w0), y = std::sqrt(alpha * r->w2);
    if (alpha < 0.5) return alpha == 0.0 ? 1.0 : 1.0 - y / (x + y);
    return beta == 0.0 ? 0.0 : x / (x + y);
}

}  // namespace

int nk_line_point_param(nk_spline* spline, const double* point, double* t, double tol) {
    int dim = spline->dim;
    const double* q0 = spline->node0->Pw;
    const double* q1 = spline->node0->next->Pw;
    // Distance carries no sign, so a point beyond the start also gets a positive fraction; the
    // evaluation at the end weeds it out.
    double d = std::sqrt(nk_vec_dist2(point, q0, dim) / nk_vec_dist2(q1, q0, dim));
    if (spline->rat != 0) {
        double w0 = q0[dim], w1 = q1[dim];
        // Turns the fraction of length into a parameter: halfway along with weights 1 and 3, it is
        // 0.5 / (0.5 + 1.5) = 0.25.
        d = d * w0 / (d * w0 + (1.0 - d) * w1);
    }
    d = nk_clamp(d, 0.0, 1.0);
    *t = (1.0 - d) * *spline->node0->t + d * *spline->noden->t;
    double c[4];
    nk_eval_point(*t, spline, c);
    // The parameter is written before this test, so t means something only when the result is 1.
    return nk_vec_near(c, point, tol * tol, dim);
}

// Looks for parameters where the curve and the point have the same projection on the chord, then
// tests each by distance. For control points (0,0), (1,2), (2,0) and the point (1,1), the
// coefficients are 2, 0, -2 and the root is the middle, where the curve is at (1,1). Takes the
// squared tolerance, unlike its neighbours.
int nk_bez_point_param(nk_spline* spline, const double* point, double* t, double tol2) {
    int dim = spline->dim, p = spline->m;
    if (p > NK_BERN_MAX_DEGREE) return 0;
    double a[4], b[4], s[4];
    nk_spline_end_point(spline, 0, a);
    nk_spline_end_point(spline, 1, b);
    nk_vec_sub(b, a, s, dim);
    double xs = nk_vec_dot(point, s, dim), r[NK_BERN_MAX_DEGREE + 1], roots[NK_BERN_MAX_DEGREE + 2];
    nk_snode* node = spline->node0;
    for (int i = 0; i <= p; ++i, node = node->next) {
        r[i] = xs - nk_vec_dot(node->Pw, s, dim);
        // Multiplying by the weight clears the denominator, so a rational curve still gives a
        // polynomial of degree p.
        if (spline->rat == 1) r[i] *= node->Pw[dim];
    }
    int n = nk_bern_roots(r, p, *spline->node0->t, 0, *spline->noden->t, 0, roots);
    for (int i = 0; i < n; ++i) {
        *t = roots[i];
        double c[4];
        nk_eval_point(*t, spline, c);
        if (nk_vec_near(c, point, tol2, dim)) return 1;
    }
    return 0;
}

int nk_conic_point_param(nk_spline* spline, nk_conic* record, const double* point, double* t, double tol,
                         int* error) {
    if (!spline || spline->m != 2) {
        *error = 1;
        return 0;
    }
    *error = 0;
    nk_conic local;
    nk_conic* r = record ? record : &local;
    // A caller's record acts as a cache keyed by spline and current node, and is analysed again
    // when either differs. If the control points change in place, the caller must clear the key.
    if (!record || r->spline != spline || r->node != spline->node) nk_conic_analyse(spline, r);
    double ad = std::fabs(r->det);
    if (r->type != NK_CONIC_NONE && ad >= r->ee * r->ff * nk_tol_sqrt_eps && ad >= nk_tol_eps10) {
        double v[3], alpha, beta;
        conic_coords(r, point, v, &alpha, &beta);
        // The triangle coordinates ignore height over the plane, so in 3D it is tested here.
        if (r->dim == 3 && std::fabs(nk_vec_dot(v, r->normal, 3)) > tol) return 0;
        alpha = zero_small(alpha, nk_tol_eps10);
        beta = zero_small(beta, nk_tol_eps10);
        double gamma = zero_small(1.0 - alpha - beta, nk_tol_eps10);
        if (alpha < 0.0 || beta < 0.0 || gamma < 0.0) return 0;
        // The implicit equation of the conic; with unit weights v is 0.25, and 0.04 * 0.64 = 0.25
        // * 0.32^2. The residual is a ratio, not a length, though it is held against tol.
        if (std::fabs(alpha * beta - r->v * gamma * gamma) > tol) return 0;
        double u = ratio_param(r, alpha, beta);
        *t = snap(r->t0 + u * (r->t1 - r->t0), r->t0, r->t1);
        return 1;
    }
    return nk_bez_point_param(spline, point, t, tol * tol);
}

int nk_spline_point_param(nk_spline* spline, const double* point, double* t, double tol, int* error) {
    *error = 0;
    int dim = spline->dim, p = spline->m;
    // The local buffers hold four doubles, enough for three coordinates and a weight.
    if (dim > 3) return 0;
    nk_box* box = static_cast<nk_box*>(nk_ob_box(spline));
    double tol2 = tol * tol;
    if (box && nk_box_dist2(box, point, dim) > tol2) return 0;
    nk_snode* saved = spline->node;
    double end[4];
    nk_spline_end_point(spline, 0, end);
    // Only the start needs this test up front; the loop tests the far end of each span, which is
    // the start of the next.
    if (nk_vec_near(end, point, tol2, dim)) {
        *t = *spline->node0->t;
        return 1;
    }
    nk_conic record{};
    int answer = 0;
    for (nk_snode* node = spline->node0; node != spline->noden && !answer; node = node->next) {
        // Compares the pointers, not the values, so it skips a span whose two nodes share one
        // stored parameter.
        if (node->t == node->next->t) continue;
        if (control_box_dist2(node, p + 1, point, dim) > tol2) continue;
        // Span extraction works on the current node, so the spline is changed during the search
        // and put back after the loop; do not return from inside it.
        spline->node = node;
        nk_spline* span = nk_spline_span_bezier(spline, nullptr);
        if (!span) continue;
        nk_spline_end_point(span, 1, end);
        if (nk_vec_near(end, point, tol2, dim)) {
            *t = *node->next->t;
            answer = 1;
        } else if (control_box_dist2(span->node0, p + 1, point, dim) <= tol2) {
            if (p == 2) {
                // The pool hands back the same scratch spline with the same
                // current node for every span: the record must not be trusted.
                record.spline = nullptr;
                int conic_error = 0;
                answer = nk_conic_point_param(span, &record, point, t, tol, &conic_error);
                if (conic_error) *error = 1;
            } else if (p == 1) {
                answer = nk_line_point_param(span, point, t, tol);
            } else {
                answer = nk_bez_point_param(span, point, t, tol2);
            }
        }
        nk_spline_release(&span);
    }
    spline->node = saved;
    return answer;
}

// Projects the point on the line from a to b, where edge is a - b. Code 1 means the point projects
// to a or before it, 2 to b or beyond, 3 that no refinement is possible, and 0 that all three
// outputs are set. With code 3 the outputs may be partly written.
int nk_conic_end_refine(int dim, const double* point, const double* a, const double* b, double wa, double wb,
                        double wc, const double* c, const double* edge, double* out) {
    double D = nk_vec_len2(edge, dim);
    if (D < nk_tol_1e12) return 3;
    double xb[3], ca[3];
    nk_vec_sub(point, b, xb, dim);
    double lambda = 1.0 - nk_vec_dot(xb, edge, dim) / D;
    out[0] = lambda;
    if (lambda < nk_tol_1e10) {
        out[0] = out[1] = out[2] = 0.0;
        return 1;
    }
    if (lambda > 1.0 - nk_tol_1e10) {
        out[0] = out[1] = out[2] = 1.0;
        return 2;
    }
    out[1] = lambda * wa / ((1.0 - lambda) * wb + lambda * wa);
    nk_vec_sub(c, a, ca, dim);
    double sigma = -nk_vec_dot(ca, edge, dim) / D;
    double g = 2.0 * (1.0 - lambda) * wb * wb + lambda * wa * wc * sigma;
    if (std::fabs(g) < nk_tol_eps10) return 3;
    out[2] = nk_clamp((wb * wb * (1.0 - lambda * lambda) + lambda * lambda * wa * wc) / g, 0.0, 1.0);
    return 0;
}

// The records must be analysed already; the first one that holds the point wins, and t is
// untouched when none does.
int nk_conics_point_param(const nk_conic* records, int count, const double* point, double* t, double tol) {
    for (int i = 0; i < count; ++i) {
        const nk_conic* r = &records[i];
        if (r->det == 0.0) continue;
        double v[3], alpha, beta;
        conic_coords(r, point, v, &alpha, &beta);
        alpha = zero_small(alpha, 1e-7);
        beta = zero_small(beta, 1e-7);
        double gamma = zero_small(1.0 - alpha - beta, 1e-7);
        if (alpha < 0.0 || beta < 0.0 || gamma < 0.0) continue;
        // The second condition also keeps the division below away from zero near P1.
        if (std::fabs(alpha * beta - r->v * gamma * gamma) > tol || alpha + beta < nk_tol_eps10) continue;
        // Near an end the tangent-line refinement only decides whether the
        // point is the end itself; its interpolated parameter is far off
        // (0.02 for 0.001 on a quarter circle) while the ratio stays exact.
        double s = beta / (alpha + beta), u = -1.0, out[3];
        if (s < 0.01 &&
            nk_conic_end_refine(r->dim, point, r->P0, r->P1, r->w0, r->w1, r->w2, r->P2, r->e, out) == 1)
            u = 0.0;
        else if (s > 0.99 &&
                 nk_conic_end_refine(r->dim, point, r->P2, r->P1, r->w2, r->w1, r->w0, r->P0, r->f, out) == 1)
            u = 1.0;
        if (u < 0.0) u = ratio_param(r, alpha, beta);
        *t = snap(r->t0 + u * (r->t1 - r->t0), r->t0, r->t1);
        return 1;
    }
    return 0;
}

// The middle point is where the end tangents meet, and the weight is the radius over its distance
// from the centre. A quarter of the unit circle from (1,0) to (0,1) gives (1,1) and 1/sqrt(2),
// about 0.707.
void nk_arc_middle(const double* s, const double* e, const double* c, double* middle, double* weight,
                   int* error) {
    double cs[3], ce[3], n[3], te[3], ts[3];
    nk_vec_sub(s, c, cs, 3);
    nk_vec_sub(e, c, ce, 3);
    nk_vec_cross(ce, cs, n);
    // Radii on one line, as in a half circle, have no usable normal; the outputs and error then
    // keep their old values, so the caller must preset them.
    if (!nk_vec_normalize(n, 3)) return;
    nk_vec_cross(n, ce, te);
    nk_vec_cross(cs, n, ts);
    if (!nk_vec_normalize(te, 3) || !nk_vec_normalize(ts, 3)) return;
    nk_lines_meet(s, ts, e, te, middle, 3);
    double rs = nk_vec_len(cs, 3), re = nk_vec_len(ce, 3), m = nk_vec_dist(middle, c, 3);
    if (m < nk_tol_1e12) {
        nk_error_hook(1141, 1, 904, 1, error);
        *error = 1;
        *weight = 1.0;
        return;
    }
    *weight = (rs + re) / 2.0 / m;
}
