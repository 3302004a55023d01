/*
 * Builds lines and circular arcs as exact splines and reads quadratic spans back as conics. Three
 * points become a circle where two chord bisectors meet, the circle becomes joints along the arc,
 * and a rational quadratic piece fills the gap between neighbouring joints. In the other direction
 * the analysis copies the control points and weights of the current span into a record, which the
 * circle recovery reuses while spline and current node still match. Planar input is lifted to z =
 * 0 where cross products are needed.
 */
#include "Kernel/nk_conic.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

void pad3(const double* p, int dim, double* out) {
    out[0] = p[0];
    out[1] = p[1];
    out[2] = dim == 3 ? p[2] : 0.0;
}

}  // namespace

// The end knot is the length, so the parameter measures distance from a: a line from (0, 0) to (3,
// 4) has knots 0 and 5, and t = 2 lies 2 units along it.
nk_spline* nk_line_spline(const double* a, const double* b, int dim) {
    double length = nk_vec_dist(a, b, dim);
    if (length < nk_tol_1e6) return nullptr;
    nk_spline* s = nk_spline_create(dim, nullptr, nullptr, NK_LINE, 1, 1, 0, 0, 1);
    if (!s) return nullptr;
    *s->node0->t = 0.0;
    *s->noden->t = length;
    nk_vec_copy(a, s->node0->Pw, dim);
    nk_vec_copy(b, s->node0->next->Pw, dim);
    s->node = s->node0;
    return s;
}

int nk_lines_closest(const double* p, const double* u, const double* q, const double* v, double* distance,
                     double* p_out, double* q_out, int dim) {
    // For unit directions a is the cosine of the angle between the lines and d its squared sine,
    // so d near 0 means parallel or opposite lines.
    double a = nk_vec_dot(u, v, dim), d = 1.0 - a * a, s, t;
    double qp[3], pq[3];
    nk_vec_sub(q, p, qp, dim);
    nk_vec_sub(p, q, pq, dim);
    int parallel = std::fabs(d) < nk_tol_sqrt_eps ? 1 : 0;
    if (parallel) {
        // Parallel lines have no single closest pair, so each point moves half of the offset
        // towards the other. With p = (0, 0), q = (4, 3) and both directions (1, 0), s = 2 and t =
        // -2 give (2, 0) and (2, 3), distance 3.
        s = nk_vec_dot(qp, u, dim) / 2.0;
        t = nk_vec_dot(pq, v, dim) / 2.0;
    } else {
        // Each vector is one direction with its part along the other line removed, which
        // eliminates the other unknown. The division by d is why nearly parallel lines take the
        // branch above.
        double uav[3], vau[3];
        nk_vec_sub_scaled(u, a, v, uav, dim);
        nk_vec_sub_scaled(v, a, u, vau, dim);
        s = nk_vec_dot(qp, uav, dim) / d;
        t = nk_vec_dot(pq, vau, dim) / d;
    }
    nk_vec_add_scaled(p, s, u, p_out, dim);
    nk_vec_add_scaled(q, t, v, q_out, dim);
    *distance = nk_vec_dist(p_out, q_out, dim);
    return parallel;
}

// The midpoint is written even when the result is 0, so test the result before using out.
int nk_lines_meet(const double* p, const double* u, const double* q, const double* v, double* out, int dim) {
    double a[3], b[3], distance;
    int parallel = nk_lines_closest(p, u, q, v, &distance, a, b, dim);
    nk_vec_mid(a, b, out, dim);
    return !parallel && distance < nk_tol_1e6 ? 1 : 0;
}

int nk_circle_3pts(const double* a, const double* b, const double* c, int dim, double* centre, double* radius,
                   double* normal) {
    double A[3], B[3], C[3], n[3];
    pad3(a, dim, A);
    pad3(b, dim, B);
    pad3(c, dim, C);
    if (nk_tri_normal(A, B, C, dim == 2 ? 2 : 3, n)) return 3;
    nk_vec_copy(n, normal, 3);
    // An edge crossed with the plane normal gives the direction of its perpendicular bisector, and
    // the two bisectors meet at the centre. The normal is already written when a later step fails,
    // and it has three values even for planar points.
    double ba[3], cb[3], d1[3], d2[3], m1[3], m2[3];
    nk_vec_sub(B, A, ba, 3);
    nk_vec_sub(C, B, cb, 3);
    nk_vec_cross(ba, n, d1);
    nk_vec_cross(cb, n, d2);
    if (!nk_vec_normalize(d1, 3)) {
        nk_vec_copy(a, centre, dim);
        return 1;
    }
    if (!nk_vec_normalize(d2, 3)) {
        nk_vec_copy(a, centre, dim);
        return 2;
    }
    nk_vec_mid(A, B, m1, 3);
    nk_vec_mid(B, C, m2, 3);
    double o[3];
    if (!nk_lines_meet(m1, d1, m2, d2, o, 3)) return 4;
    nk_vec_copy(o, centre, dim);
    *radius = nk_vec_dist(o, B, 3);
    return 0;
}

// beta blends the chord midpoint with m to give the curve's middle point. For a = (0, 0), m = (1,
// 1), b = (2, 0) and w = 1, beta is 0.5, x is (1, 0.5) and the result about 2.236. A weight of -1
// would divide by zero, so x falls back to the chord midpoint.
double nk_conic_chord_length(const double* a, const double* m, const double* b, double w, int dim) {
    double beta = w == -1.0 ? 0.0 : w / (w + 1.0);
    double x[3];
    for (int i = 0; i < dim; ++i) x[i] = (1.0 - beta) * (a[i] + b[i]) / 2.0 + beta * m[i];
    return nk_vec_dist(a, x, dim) + nk_vec_dist(x, b, dim);
}

nk_spline* nk_arc_spline(const double* start, const double* end, const double* centre, const double* normal,
                         double radius, int dim, int* status) {
    *status = 0;
    if (dim != 2 && dim != 3) {
        *status = 1;
        return nullptr;
    }
    double S[3], E[3], O[3], chord[3], m[3], ehat[3];
    pad3(start, dim, S);
    pad3(end, dim, E);
    pad3(centre, dim, O);
    nk_vec_sub(E, S, chord, 3);
    nk_vec_cross(normal, chord, m);
    nk_vec_sub(E, O, ehat, 3);
    if (!nk_vec_normalize(m, 3) || !nk_vec_normalize(ehat, 3)) {
        *status = 2;
        return nullptr;
    }
    // m points from the centre to the middle of the arc, so c is the cosine of half the sweep:
    // about 0.707 for a quarter circle (one piece), 0 for a half circle (two). The limits keep a
    // piece to about 90 degrees, and the tolerance stops rounding from splitting an exact quarter.
    // A full circle has no chord and was refused above.
    double c = nk_vec_dot(m, ehat, 3);
    const double half = std::sqrt(0.5);
    // Joints from start to end, start and end included.
    double joints[5][3];
    int pieces;
    nk_vec_copy(S, joints[0], 3);
    if (c > half - nk_tol_sqrt_eps) {
        pieces = 1;
    } else if (c > -nk_tol_sqrt_eps) {
        pieces = 2;
        nk_vec_add_scaled(O, radius, m, joints[1], 3);
    } else if (c > -half - nk_tol_sqrt_eps) {
        pieces = 3;
        // A sweep of 240 degrees has c = -0.5 and phi = 40 degrees: the inner joints lie 40
        // degrees either side of m and each piece spans 80. nm leans towards the start, so joint 1
        // precedes joint 2.
        double phi = std::acos(c) / 3.0, nm[3];
        nk_vec_cross(normal, m, nm);
        for (int i = 0; i < 3; ++i) {
            joints[1][i] = O[i] + radius * (std::cos(phi) * m[i] + std::sin(phi) * nm[i]);
            joints[2][i] = O[i] + radius * (std::cos(phi) * m[i] - std::sin(phi) * nm[i]);
        }
    } else {
        pieces = 4;
        // The arc is halved at joint 2, then each half is halved again by the same cross product
        // of normal and chord.
        double d[3], q[3];
        nk_vec_add_scaled(O, radius, m, joints[2], 3);
        nk_vec_sub(joints[2], S, d, 3);
        nk_vec_cross(normal, d, q);
        if (!nk_vec_normalize(q, 3)) return nullptr;
        nk_vec_add_scaled(O, radius, q, joints[1], 3);
        nk_vec_sub(E, joints[2], d, 3);
        nk_vec_cross(normal, d, q);
        if (!nk_vec_normalize(q, 3)) return nullptr;
        nk_vec_add_scaled(O, radius, q, joints[3], 3);
    }
    nk_vec_copy(E, joints[pieces], 3);

    // Each piece after the first adds a middle point and an end point, hence 2 * pieces + 1
    // control points for degree 2 and 2 * pieces - 1 spans.
    nk_spline* s = nk_spline_create(dim, nullptr, nullptr, NK_CIRCLE, 2, 2 * pieces - 1, 1, 0, 0);
    if (!s) return nullptr;
    if (!nk_spline_put_first(s, 0.0, start, 1.0)) {
        nk_spline_free(&s);
        return nullptr;
    }
    double knot = 0.0;
    for (int k = 0; k < pieces; ++k) {
        double middle[3] = {0, 0, 0}, weight = 1.0;
        int error = 0;
        nk_arc_middle(joints[k], joints[k + 1], O, middle, &weight, &error);
        if (error) *status = 3;
        // Knots advance by the two-chord length of each piece, so a longer piece gets a longer
        // parameter interval.
        knot += nk_conic_chord_length(joints[k], middle, joints[k + 1], weight, 3);
        nk_spline_put_next(s, &knot, middle, weight);
        nk_spline_put_next(s, nullptr, joints[k + 1], 1.0);
    }
    s->node = s->node0;
    return s;
}

nk_spline* nk_arc_spline_3pts(const double* a, const double* b, const double* c, int dim, int* status) {
    if (dim != 2 && dim != 3) {
        *status = 1;
        return nullptr;
    }
    double centre[3], radius = 0.0, normal[3];
    if (nk_circle_3pts(a, b, c, dim, centre, &radius, normal) != 0) {
        *status = 2;
        return nullptr;
    }
    // b matters just through the circle and its normal; the sweep itself runs from a to c.
    return nk_arc_spline(a, c, centre, normal, radius, dim, status);
}

// Returns the type and leaves NK_CONIC_NONE in the record on failure. A line returns before the
// control points and products are filled, so those fields must not be read for it.
int nk_conic_analyse(nk_spline* spline, nk_conic* r) {
    if (!r) return 0;
    r->type = NK_CONIC_NONE;
    r->spline = spline;
    r->node = spline ? spline->node : nullptr;
    if (!spline) return 0;
    r->dim = spline->dim;
    if (spline->m == 1) return r->type = NK_CONIC_LINE;
    if (spline->m != 2 || !spline->node || !spline->node->next) return 0;
    nk_spline* span = spline;
    // A curve with several spans, or one not in Bezier form, is analysed through a temporary
    // Bezier copy of its current span. Its values are copied out before it is released, while t0
    // and t1 come from the original knots.
    bool extracted = spline->n > 1 || !nk_spline_is_bezier(spline);
    if (extracted && !(span = nk_spline_span_bezier(spline, nullptr))) return 0;
    nk_snode* n0 = span->node0;
    int dim = spline->dim;
    bool weighted = span->rat == 1;
    double* points[3] = {r->P0, r->P1, r->P2};
    double w[3];
    nk_snode* node = n0;
    for (int i = 0; i < 3; ++i, node = node->next) {
        nk_vec_zero(points[i], 4);
        nk_vec_copy(node->Pw, points[i], dim);
        w[i] = weighted ? node->Pw[dim] : 1.0;
        points[i][dim] = w[i];
    }
    r->w0 = w[0], r->w1 = w[1], r->w2 = w[2];
    r->t0 = *spline->node->t;
    r->t1 = *spline->node->next->t;
    if (extracted) nk_spline_release(&span);

    nk_vec_zero(r->e, 3);
    nk_vec_zero(r->f, 3);
    nk_vec_sub(r->P0, r->P1, r->e, dim);
    nk_vec_sub(r->P2, r->P1, r->f, dim);
    r->ee = nk_vec_dot(r->e, r->e, 3);
    r->ef = nk_vec_dot(r->e, r->f, 3);
    r->ff = nk_vec_dot(r->f, r->f, 3);
    r->emf2 = r->ee + r->ff - 2.0 * r->ef;
    r->epf2 = r->emf2 + 4.0 * r->ef;
    // k tells the conic from the weights alone: positive for an ellipse, zero for a parabola,
    // negative for a hyperbola. Weights 1, 0.7071, 1 give v = 0.5 and k = 1; with perpendicular
    // legs of equal length, kg then equals gden squared, which is the circle test below.
    r->v = r->w0 * r->w2 / (4.0 * r->w1 * r->w1);
    r->k = 4.0 * r->v - 1.0;
    r->g = r->ee * r->ff - r->ef * r->ef;
    r->gden = r->v * r->emf2 + r->ef;
    r->kg = r->k * r->g;
    r->det = r->ef * r->ef - r->ee * r->ff;
    // A vanishing determinant means parallel legs, hence collinear control points and no conic.
    if (std::fabs(r->det) < nk_tol_eps10) return 0;
    if (dim == 3) {
        nk_vec_cross(r->f, r->e, r->normal);
        if (nk_vec_len(r->normal, 3) < nk_tol_eps || !nk_vec_normalize(r->normal, 3)) return 0;
    } else {
        r->normal[0] = r->normal[1] = 0.0;
        r->normal[2] = r->e[0] * r->f[1] - r->e[1] * r->f[0] > 0.0 ? 1.0 : -1.0;
    }
    if (r->k > nk_tol_1e12)
        r->type =
            std::fabs(1.0 - r->kg / (r->gden * r->gden)) < nk_tol_1e6 ? NK_CONIC_CIRCLE : NK_CONIC_ELLIPSE;
    else if (r->k < -nk_tol_1e12)
        r->type = NK_CONIC_HYPERBOLA;
    else
        r->type = NK_CONIC_PARABOLA;
    return r->type;
}

int nk_spline_conic_type(nk_spline* spline) {
    nk_conic record;
    return nk_conic_analyse(spline, &record);
}

int nk_conic_circle(nk_spline* spline, nk_conic* r, double* centre, double* radius, double* normal) {
    // The record is rebuilt when the spline or its current node has changed; an edit that keeps
    // both is not noticed here.
    if (r->spline != spline || r->node != spline->node) nk_conic_analyse(spline, r);
    if (r->type != NK_CONIC_CIRCLE) return 0;
    int dim = r->dim;
    // Removing from f its part along e leaves q perpendicular to the tangent at P0, so q points to
    // the centre. The radius is the distance along q at which the normal at P2 is met: legs (0,
    // -1) and (-1, 0) give q = (-1, 0) and radius 1.
    double s = r->ef / r->ee, q[3], d[3];
    nk_vec_sub_scaled(r->f, s, r->e, q, 3);
    if (!nk_vec_normalize(q, 3)) return 0;
    nk_vec_zero(d, 3);
    nk_vec_sub(r->P2, r->P0, d, dim);
    double c = nk_vec_dot(r->f, d, 3), dd = nk_vec_dot(r->f, q, 3);
    *radius = c / dd;
    nk_vec_add_scaled(r->P0, *radius, q, centre, dim);
    nk_vec_copy(r->normal, normal, 3);
    return 1;
}
