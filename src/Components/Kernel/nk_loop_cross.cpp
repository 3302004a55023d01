/*
 * Finds where a closed loop of 2D curves meets a line u = c or v = c and collects the other
 * coordinate of the meeting points in ascending lists. loop_cross visits the splines of the
 * curves: c strictly between a spline's end values goes to cross, which solves one edge or span,
 * while c at an end value goes to vertex. vertex follows the loop past pieces lying on the line
 * and sorts the event into crossing or touch, asking nk_tangent_turn when arrival and departure
 * coincide. Coordinate k is measured against c, and o = 1 - k is the one reported.
 */
#include "Kernel/nk_loop_cross.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_box.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

// Coordinate k of a stored control point in Cartesian form.
double coord(const nk_spline* s, const double* Pw, int k) {
    return s->rat == -1 ? Pw[k] / Pw[s->dim] : Pw[k];
}

double* last_control_point(nk_spline* s) { return nk_spline_last_cv(s); }

// Degree 1: the polygon's edge that reaches c in the direction of travel.
int cross_linear(double c, nk_spline* s, int k, double tau, double* point, double* t, int* error) {
    // The direction comes from the first and last control points alone, and the first point at or
    // past c ends the edge. An edge from 0 to 4 in k with c = 1 gives h = 0.25, so an o running
    // from 2 to 6 yields 3.
    int o = 1 - k;
    bool decreasing = coord(s, last_control_point(s), k) <= coord(s, s->node0->Pw, k);
    nk_snode* prev = s->node0;
    for (nk_snode* node = s->node0->next; node && node->Pw; prev = node, node = node->next) {
        double v = coord(s, node->Pw, k);
        if (decreasing ? v > c : v < c) continue;
        if (std::fabs(v - c) <= tau) {
            *point = coord(s, node->Pw, o);
            *t = *node->t;
            return 1;
        }
        double w = coord(s, prev->Pw, k);
        if (std::fabs(w - v) <= tau) {
            *error = 2;
            return 0;
        }
        double h = (c - w) / (v - w);
        *point = coord(s, prev->Pw, o) + h * (coord(s, node->Pw, o) - coord(s, prev->Pw, o));
        *t = *prev->t + h * (*node->t - *prev->t);
        return 1;
    }
    return 0;
}

// The roots of the span's coordinate k minus c on [0, 1], ends included.
int span_roots(double c, nk_spline* s, int k, double* roots) {
    nk_spline* bez = nk_spline_span_bezier(s, nullptr);
    if (!bez) return -1;
    int i = 0;
    for (nk_snode* node = bez->node0; node && i <= bez->m; node = node->next, ++i) {
        double w = bez->rat == -1 ? node->Pw[bez->dim] : 1.0;
        // Stored values carry the weight, so c must too: x = 3 with w = 2 is stored as 6, and c =
        // 1 leaves 4 = 2 * (3 - 1), which is zero exactly where x equals c.
        node->Pw[k] -= c * w;
    }
    *bez->node0->t = 0.0;
    *bez->noden->t = 1.0;
    nk_spline_bezier_to_power(bez);
    int m = bez->m;
    double local[16];
    double* coef = m + 1 <= 16 ? local : nk_alloc_doubles(m + 1);
    int count = -1;
    if (coef) {
        int j = 0;
        for (nk_snode* node = bez->node0; node && j <= m; node = node->next, ++j) coef[j] = node->Pw[k];
        count = nk_poly_roots(coef, m, 0.0, 1, 1.0, 1, roots);
        if (coef != local) nk_free_doubles(&coef, m + 1);
    }
    nk_spline_release(&bez);
    return count;
}

// Degree 2 and above: the span whose end values enclose c, then the roots of
// its power form.
int cross_spans(double c, nk_spline* s, int k, double tau, double* point, double* t, int* error) {
    int o = 1 - k;
    double P[4], Q[4];
    // Saved for the paths that find nothing; on success the current node stays on the span found.
    nk_snode* keep = s->node;
    for (nk_snode* node = s->node0; node && node != s->noden; node = node->next) {
        if (node->t == node->next->t) continue;
        double a = *node->t, b = *node->next->t;
        s->node = node;
        if (nk_spline_eval_point(a, s, P) != 0 || nk_spline_eval_point(b, s, Q) != 0) break;
        if (std::fabs(P[k] - c) <= tau) {
            *point = P[o];
            *t = a;
            return 1;
        }
        if (std::fabs(Q[k] - c) <= tau) {
            *point = Q[o];
            *t = b;
            return 1;
        }
        // Equal signs at both ends rule out a lone crossing, so the span is passed over; with
        // opposite signs span_roots looks for the single root that is accepted.
        if ((P[k] - c) * (Q[k] - c) > 0.0) continue;
        double local[16];
        double* roots = s->m <= 16 ? local : nk_alloc_doubles(s->m);
        if (!roots) break;
        s->node = node;
        int count = span_roots(c, s, k, roots);
        double h = roots[0];
        if (roots != local) nk_free_doubles(&roots, s->m);
        if (count != 1) {
            *error = 2;
            s->node = keep;
            return 0;
        }
        *t = a + h * (b - a);
        s->node = node;
        nk_spline_eval_point(*t, s, P);
        *point = P[o];
        return 1;
    }
    s->node = keep;
    return 0;
}

int cross(double c, nk_spline* s, int k, double* point, double* t, int* error) {
    if (!s || !s->node0 || !s->noden || s->dim != 2 || s->m < 1 || !point || !t) return 0;
    double tau = nk_tol_eps10 * std::fmax(1.0, std::fabs(c));
    int e = 0;
    int found =
        s->m == 1 ? cross_linear(c, s, k, tau, point, t, &e) : cross_spans(c, s, k, tau, point, t, &e);
    if (error) *error = e;
    return found;
}

}  // namespace

// A value equal to entries already present goes before them and is kept as a duplicate; vertex
// relies on this to record a point twice.
int nk_plist_insert_sorted(double value, nk_cp_list* list) {
    if (!list) return -1;
    nk_cpoint* after = nullptr;
    nk_cpoint* before = list->cp1;
    while (before && before->P[0] < value) {
        after = before;
        before = before->next;
    }
    nk_cpoint* node = nk_cpoint_new(before, after, 1);
    if (!node) return -1;
    node->P[0] = value;
    if (!after) list->cp1 = node;
    if (!before) list->cpn = node;
    return ++list->n;
}

int nk_plist_insert(double value, nk_cp_list** list) {
    if (!list) return 0;
    if (!*list) {
        *list = nk_cp_list_new(nullptr, nullptr, 0, 1);
        if (!*list) return -1;
    }
    return nk_plist_insert_sorted(value, *list) < 0 ? -1 : 0;
}

// Tells how the path turns from direction t1 into t2 about the axis: 1 to the left, -1 to the
// right, 0 for no turn, 4 for undecided. From (1, 0) to (0, 1) the cross product is 1, so the
// answer is 1. Opposite directions need the curvatures k1 and k2; without both the answer is 3,
// and 2 means that the curvatures do not separate the two sides. Even in 2D the axis needs three
// components, as A[2] is read.
int nk_turn_sense(const double* axis, const double* t1, const double* k1, const double* t2, const double* k2,
                  int dim) {
    static const double up[3] = {0.0, 0.0, 1.0};
    const double* A = axis ? axis : up;
    int r = nk_vec_parallel(t1, t2, dim);
    if (r == 1) return 0;
    if (r != -1) {
        double s;
        if (dim == 3) {
            double x[3];
            nk_vec_cross(t1, t2, x);
            s = nk_vec_dot(A, x, 3);
        } else {
            s = nk_vec_cross2(t1, t2) * A[2];
        }
        return s > 0.0 ? 1 : (s < 0.0 ? -1 : 4);
    }
    if (!k1 || !k2) return 3;
    double e, d;
    if (dim == 3) {
        double p[3], x[3];
        nk_vec_sub_scaled(k1, nk_vec_dot(k1, A, 3), A, p, 3);
        nk_vec_cross(t1, p, x);
        e = nk_vec_dot(A, x, 3);
        nk_vec_sub_scaled(k2, nk_vec_dot(k2, A, 3), A, p, 3);
        nk_vec_cross(t2, p, x);
        d = nk_vec_dot(A, x, 3);
    } else {
        e = std::copysign(nk_vec_len(k1, 2), A[2] * nk_vec_cross2(t1, k1));
        d = std::copysign(nk_vec_len(k2, 2), A[2] * nk_vec_cross2(t2, k2));
    }
    double l1 = nk_vec_len(k1, dim), l2 = nk_vec_len(k2, dim);
    // e and d are the signed bends along the two directions of travel. Arcs that lie on each other
    // but run in opposite directions have opposite bends, so a sum near zero means that neither
    // side can be told.
    if (std::fabs(e + d) <= (l1 + l2) * nk_tol_eps / 2.0) return 2;
    // The returns from here on amount to minus the sign of e + d: e = -0.5 and d = 0.2 give 1.
    if (e >= 0.0 && d >= 0.0) return -1;
    if (e <= 0.0 && d <= 0.0) return 1;
    if (e <= 0.0) return std::fabs(d) < std::fabs(e) ? 1 : -1;
    return std::fabs(d) < std::fabs(e) ? -1 : 1;
}

int nk_tangent_turn(const double* axis, int reverse1, double t1, void* curve1, int reverse2, double t2,
                    void* curve2, double* tangent1, double* tangent2, int* error) {
    int local_error = 0;
    int* err = error ? error : &local_error;
    *err = 0;
    int dim = nk_ob_dim(curve1);
    double a[16], b[16];
    double* u1 = tangent1 ? tangent1 : a;
    double* u2 = tangent2 ? tangent2 : b;
    if (dim < 2 || dim > 16 || nk_eval1_tangent(t1, curve1, u1) < 0) {
        *err = 1;
        return 99;
    }
    if (reverse1) nk_vec_negate(u1, u1, dim);
    if (curve1 == curve2 && t1 == t2) {
        nk_vec_copy(u1, u2, dim);
        return 0;
    }
    if (nk_ob_dim(curve2) != dim || nk_eval1_tangent(t2, curve2, u2) < 0) {
        *err = 2;
        return 99;
    }
    if (reverse2) nk_vec_negate(u2, u2, dim);
    static const double up[3] = {0.0, 0.0, 1.0};
    const double* A = axis ? axis : up;
    if (dim == 3) {
        if (std::fabs(nk_vec_dot(u1, A, 3)) > nk_sin_half_deg) {
            *err = 3;
            return 99;
        }
        if (std::fabs(nk_vec_dot(u2, A, 3)) > nk_sin_half_deg) {
            *err = 4;
            return 99;
        }
    }
    // Asked first without curvatures, which are evaluated just when the tangents are opposed (3).
    int r = nk_turn_sense(axis, u1, nullptr, u2, nullptr, dim);
    if (r != 3) return r;
    double k1[16], k2[16];
    // Curvature is taken from the side the path uses: it arrives at t1 from below and leaves t2
    // upwards, or the other way round when reversed. The vectors are not negated, since curvature
    // does not depend on the direction of travel.
    int e1 = reverse1 ? nk_eval1_curvature(t1, curve1, k1) : nk_eval1_curvature_left(t1, curve1, k1);
    int e2 = reverse2 ? nk_eval1_curvature_left(t2, curve2, k2) : nk_eval1_curvature(t2, curve2, k2);
    if (e1 < 0 || e2 < 0) return r;
    return nk_turn_sense(axis, u1, k1, u2, k2, dim);
}

int nk_pcurve_cross_v(double c, nk_spline* spline, double* point, double* t, int* error) {
    if (error) *error = 0;
    return cross(c, spline, 1, point, t, error);
}

int nk_pcurve_cross_u(double c, nk_spline* spline, double* point, double* t, int* error) {
    int e = 0;
    int found = cross(c, spline, 0, point, t, &e);
    if (e != 0) {
        int status = 0;
        nk_error_hook(7770, e, 904, 2, error ? error : &status);
    }
    if (error) *error = e;
    return found;
}

namespace {

// A position in the loop: which curve, and which of its splines. advance goes on from one curve to
// the next, skipping null or empty ones, and from the last back to the first; with a single curve
// it returns to that curve's start.
struct LoopCursor {
    nk_curve* const* pedges;
    int count;
    int edge;
    nk_spline* spline;

    // The next spline along the loop, into the next curve after a curve's
    // last spline; false at a broken link.
    bool advance() {
        nk_spline* next = spline->next;
        if (next && next != pedges[edge]->bs0) {
            spline = next;
            return true;
        }
        for (int i = 0; i < count; ++i) {
            edge = (edge + 1) % count;
            if (pedges[edge] && pedges[edge]->bs0) {
                spline = pedges[edge]->bs0;
                return true;
            }
        }
        return false;
    }
};

// Receives the found values. watched becomes 1 once a value lies within a of b, even if its list
// is null and nothing is stored.
struct Sink {
    nk_cp_list** crossings;
    nk_cp_list** touches;
    double a, b;
    int watched = 0;

    void put(nk_cp_list** list, double value) {
        if (list) nk_plist_insert(value, list);
        if (std::fabs(value - b) <= a) watched = 1;
    }
};

double end_coord(nk_spline* s, int end, int k) {
    const double* P = end ? nk_spline_last_cv(s) : s->node0->Pw;
    return coord(s, P, k);
}

// A spline of the loop ending on the line: whether the loop crosses there.
// k is the coordinate measured against c.
void vertex(double c, const LoopCursor& at, int k, Sink* sink) {
    const int o = 1 - k;
    const double e = nk_tol_1e10;
    nk_spline* s = at.spline;
    double end_k = end_coord(s, 1, k), start_k = end_coord(s, 0, k);
    // Only the end of a spline is looked at; one that starts on the line is covered by its
    // predecessor, which ends there, so a vertex is not handled twice.
    if (std::fabs(end_k - c) > e) return;
    double C = end_coord(s, 1, o);
    if (std::fabs(start_k - c) <= e) {
        sink->put(sink->touches, end_coord(s, 0, o));
        sink->put(sink->touches, C);
        return;
    }
    // Skips the pieces that end on the line to reach the one that leaves it; C is where the loop
    // arrives and B where it departs.
    LoopCursor walk = at;
    bool found = false;
    int guard = 0;
    while (walk.advance() && ++guard < 1000000) {
        if (walk.spline == s) break;
        if (std::fabs(end_coord(walk.spline, 1, k) - c) >= e) {
            found = true;
            break;
        }
    }
    if (!found) return;
    double B = end_coord(walk.spline, 0, o);
    bool rising = start_k < end_k;
    double next_end = end_coord(walk.spline, 1, k);
    bool continues = rising ? next_end > c : next_end < c;
    // The v = c rules; the u = c family mirrors the sense of the runs.
    const bool v_family = k == 1;
    // The loop changes sides, so one value stands for the whole run. With v = c, rising, C = 2 and
    // B = 5, that is 2; falling, it is 5.
    if (continues) {
        bool low = rising == v_family;
        sink->put(sink->crossings, low ? std::fmin(C, B) : std::fmax(C, B));
        return;
    }
    // The loop goes back to the side it came from. Rising onto v = c with C = 2 and B = 5, the run
    // is 3 and both ends count as crossings; with the two swapped it is -3 and nothing is stored.
    double run = v_family ? (rising ? B - C : C - B) : (rising ? C - B : B - C);
    if (run > e) {
        sink->put(sink->crossings, C);
        sink->put(sink->crossings, B);
        return;
    }
    if (std::fabs(B - C) > e) return;  // a run the other way
    double t_in[2], t_out[2];
    int error = 0;
    int sense = nk_tangent_turn(nullptr, 0, *s->noden->t, s, 0, *walk.spline->node0->t, walk.spline, t_in,
                                t_out, &error);
    // No turn: the path grazes the line smoothly, so its direction along the line decides.
    if (sense == 0) {
        bool positive = t_in[o] > e;
        bool first = rising == v_family;
        sense = positive == first ? -1 : 1;
    }
    nk_cp_list** list = sense == -1 ? sink->crossings : sink->touches;
    // Stored as a pair, so a contact at one point leaves the parity of the crossings unchanged.
    sink->put(list, C);
    sink->put(list, B);
}

int loop_cross(double c, int k, nk_curve* const* pedges, int count, nk_cp_list** crossings,
               nk_cp_list** touches, double a, double b, int* error) {
    if (error) *error = 0;
    if (!pedges || count < 1) return 0;
    const double tau = nk_tol_eps10 * std::fmax(1.0, std::fabs(c));
    Sink sink{crossings, touches, a, b};
    for (int i = 0; i < count; ++i) {
        nk_curve* pedge = pedges[i];
        if (!pedge || !pedge->bs0) continue;
        nk_box* box = nk_ob_box(pedge);
        if (box && nk_box_is_set(box) && (c < box->min[k] - tau || c > box->max[k] + tau)) continue;
        nk_spline* s = pedge->bs0;
        do {
            if (s->node0 && s->noden) {
                double h = end_coord(s, 0, k), g = end_coord(s, 1, k);
                double lo = std::fmin(h, g), hi = std::fmax(h, g);
                // Between the end values the line is met inside the spline; the margin tau leaves
                // the ends to vertex, so that a meeting there is not counted by both.
                if (c > lo + tau && c < hi - tau) {
                    double value = 0, t = 0;
                    int e = 0;
                    int found = k == 1 ? nk_pcurve_cross_v(c, s, &value, &t, &e)
                                       : nk_pcurve_cross_u(c, s, &value, &t, &e);
                    if (found) sink.put(crossings, value);
                    if (e && error) *error = e;
                } else if (std::fabs(c - lo) <= tau || std::fabs(c - hi) <= tau) {
                    vertex(c, LoopCursor{pedges, count, i, s}, k, &sink);
                }
                // The watched value was met, so the search stops here and the lists may hold just
                // part of the meetings.
                if (sink.watched) return 1;
            }
            s = s->next;
        } while (s && s != pedge->bs0);
    }
    return 0;
}

}  // namespace

int nk_pedge_loop_cross_v(double c, nk_curve* const* pedges, int count, nk_cp_list** crossings,
                          nk_cp_list** touches, double a, double b, int* error) {
    return loop_cross(c, 1, pedges, count, crossings, touches, a, b, error);
}

int nk_pedge_loop_cross_u(double c, nk_curve* const* pedges, int count, nk_cp_list** crossings,
                          nk_cp_list** touches, double a, double b, int* error) {
    return loop_cross(c, 0, pedges, count, crossings, touches, a, b, error);
}
