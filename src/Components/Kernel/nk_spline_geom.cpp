/*
 * Bounds rational splines whose weights change sign, finds nearest points, tests whether a point
 * lies on a spline and sends spans to the display hook. Work on a longer spline goes span by span:
 * s->node is set to the span, nk_spline_span_bezier turns it into a Bezier piece that is reused
 * for the next one, and s->node is put back at the end. Boxes rest on the fact that a Bezier curve
 * with weights of one sign lies within the hull of its projected control points, so mixed signs
 * lead to subdivision.
 */
#include "Kernel/nk_spline_geom.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_holder.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_split.h"
#include "Kernel/nk_vec.h"

#include <cmath>

// Depth of nested halvings in nk_spline_box_rational, shared by its calls and back at its old
// value when the outermost one returns.
int nk_rbox_depth = 0;

namespace {

enum {
    STACK_DOUBLES = 128,
    STACK_BOX_DIM = 8,
    HOLDER_MAX_DIM = 3,  // the holder's capsules are three-dimensional
    NEAREST_MAX_DIM = 4,
};

// Doubles on the stack up to STACK_DOUBLES, from the allocation hook beyond.
struct Scratch {
    double local[STACK_DOUBLES];
    double* data;
    int size;
    // data is null when the allocation fails, so users test it first.
    explicit Scratch(int n) : data(n <= STACK_DOUBLES ? local : nk_alloc_doubles(n)), size(n) {}
    ~Scratch() {
        if (data != local) nk_free_doubles(&data, size);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

// Inverts coordinate 0 alone, min 1 over max -1; the other coordinates keep their values.
void mark_empty(double* min, double* max) { min[0] = 1.0, max[0] = -1.0; }

// The m + 1 control points of a one-span spline from node0, homogeneous.
bool gather(const nk_spline* s, double* out) {
    // Copies dim + 1 doubles as they are stored, so the points must already be multiplied by their
    // weights (rat -1).
    int w = s->dim + 1;
    const nk_snode* node = s->node0;
    for (int i = 0; i <= s->m; ++i, node = node->next) {
        if (!node || !node->Pw) return false;
        nk_vec_copy(node->Pw, out + i * w, w);
    }
    return true;
}

nk_box* box_of_one_span(nk_spline* s) {
    int w = s->dim + 1;
    Scratch points((s->m + 1) * w);
    if (!points.data) return nullptr;
    bool ok;
    if (nk_spline_is_bezier(s)) {
        ok = gather(s, points.data);
    } else {
        // The conversion reads the span from s->node, which is moved to node0 for the call and
        // then restored.
        nk_snode* saved = s->node;
        s->node = s->node0;
        nk_spline* piece = nk_spline_span_bezier(s, nullptr);
        s->node = saved;
        ok = piece && gather(piece, points.data);
        nk_spline_release(&piece);
    }
    if (!ok) return nullptr;
    if (nk_spline_box_rational(s->dim, s->m, points.data, s->box->min, s->box->max) != 0) return nullptr;
    return s->box;
}

void free_spline(nk_spline* s) {
    void* raw = s;
    nk_ob_free(&raw);
}

bool is_segment(const nk_spline* s) {
    return s->rat == 0 && s->m == 1 && s->n == 1 && s->node0 && s->noden && s->node0->Pw && s->noden->Pw &&
           s->node0->t && s->noden->t;
}

// The point-on test of a Bezier-shaped spline, lent to a holder.
int bezier_point_on(nk_spline* s, const double* point, double tol, double* t) {
    if (s->dim > HOLDER_MAX_DIM) {
        // Beyond the holder's capsules: the nearest point decides.
        double d[NEAREST_MAX_DIM];
        // d has room for NEAREST_MAX_DIM coordinates; beyond that the answer is 0 without a test.
        if (s->dim > NEAREST_MAX_DIM || nk_spline_project(s, point, t) != 0 || nk_eval1_0(*t, s, d) != 0)
            return 0;
        return nk_vec_dist2(d, point, s->dim) <= tol * tol ? 1 : 0;
    }
    nk_spline_holder* holder = nk_spline_holder_new(s->dim);
    if (!holder) return -1;
    if (s->rat < 0)
        holder->homog = s;
    else
        holder->euclid = s;
    int error = 0;
    int answer = nk_spline_holder_point_on(holder, point, t, &error);
    // The spline was merely lent, so it is taken out of the holder before the holder is freed;
    // otherwise it could go with it.
    if (holder->homog == s) holder->homog = nullptr;
    if (holder->euclid == s) holder->euclid = nullptr;
    nk_spline_holder_free(&holder);
    return answer && !error ? 1 : 0;
}

}  // namespace

// Writes the box of a homogeneous Bezier curve to min and max. Answers 0, -2 when halving went
// more than 64 deep, and -1 when the end weights are zero or of opposite sign or memory runs out.
int nk_spline_box_rational(int dim, int m, const double* points, double* min, double* max) {
    if (nk_rbox_depth > 64) return -2;
    int w = dim + 1;
    double w0 = points[dim];
    if (w0 * points[m * w + dim] <= 0.0) return -1;
    for (int k = 0; k < dim; ++k) min[k] = max[k] = points[k] / w0;
    bool same_sign = true;
    for (int i = 1; i <= m; ++i) {
        const double* p = points + i * w;
        // Such a point does not bound the curve after projection, so the box gathered here is
        // given up and the halves are boxed instead.
        if (p[dim] * w0 <= 0.0) {
            same_sign = false;
            continue;
        }
        for (int k = 0; k < dim; ++k) {
            double x = p[k] / p[dim];
            if (x < min[k]) min[k] = x;
            if (x > max[k]) max[k] = x;
        }
    }
    if (same_sign) return 0;

    // De Casteljau at 1/2 in place: right ends as the second half's points
    // while the first half's are taken off its front.
    Scratch halves(2 * (m + 1) * w);
    if (!halves.data) return -1;
    double* left = halves.data;
    double* right = halves.data + (m + 1) * w;
    nk_vec_copy(points, right, (m + 1) * w);
    nk_vec_copy(right, left, w);
    // Weights 1, -0.2, 1 become 1, 0.4, 0.4 on the left and 0.4, 0.4, 1 on the right, so one
    // halving is enough there. After round r, right[0] is point r of the left half; the entries a
    // round no longer touches are final for the right half.
    for (int r = 1; r <= m; ++r) {
        for (int i = 0; i <= m - r; ++i)
            for (int k = 0; k < w; ++k) right[i * w + k] = 0.5 * (right[i * w + k] + right[(i + 1) * w + k]);
        nk_vec_copy(right, left + r * w, w);
    }
    double small_min[STACK_BOX_DIM], small_max[STACK_BOX_DIM];
    double* second_min = small_min;
    double* second_max = small_max;
    if (dim > STACK_BOX_DIM) {
        second_min = nk_alloc_doubles(dim);
        second_max = nk_alloc_doubles(dim);
    }
    int result = second_min && second_max ? 0 : -1;
    if (result == 0) {
        ++nk_rbox_depth;
        result = nk_spline_box_rational(dim, m, left, min, max);
        if (result == 0) result = nk_spline_box_rational(dim, m, right, second_min, second_max);
        --nk_rbox_depth;
    }
    if (result == 0) {
        for (int k = 0; k < dim; ++k) {
            if (second_min[k] < min[k]) min[k] = second_min[k];
            if (second_max[k] > max[k]) max[k] = second_max[k];
        }
    } else {
        mark_empty(min, max);
    }
    if (dim > STACK_BOX_DIM) {
        nk_free_doubles(&second_min, dim);
        nk_free_doubles(&second_max, dim);
    }
    return result;
}

// Writes into s->box and answers it, or null on failure. With several spans it works on a copy, so
// s keeps its knots and points.
nk_box* nk_spline_box_signed(nk_spline* s) {
    if (s->n == 1) return box_of_one_span(s);
    // Split at the knot of the first non-positive weight (or after the first
    // span when that knot ends the domain) and box the pieces.
    double t0 = *s->node0->t, tn = *s->noden->t;
    double c = *s->node0->next->t;
    nk_snode* node = s->node0;
    // With knots 0, 1, 2, 3 a first bad weight at knot 2 cuts there, while one at a node beyond
    // noden leaves the cut at 1. The search stops at that first weight either way.
    for (int i = 0; i < s->m + s->n && node; ++i, node = node->next) {
        if (node->Pw[s->dim] > 0.0) continue;
        if (node->t && t0 < *node->t && *node->t < tn) c = *node->t;
        break;
    }
    auto* after = static_cast<nk_spline*>(nk_ob_copy(s));
    nk_spline* before = after ? nk_spline_split(after, c) : nullptr;
    nk_box* result = nullptr;
    // An answer equal to the copy itself means there are no two pieces to box.
    if (before && before != after) {
        nk_box* a = nk_ob_box(before);
        nk_box* b = nk_ob_box(after);
        if (a && b) {
            // The boxes belong to the pieces, so they are merged before the pieces are freed.
            nk_box_merge(a, b, s->box, s->dim);
            result = s->box;
        }
        free_spline(before);
    }
    if (after) free_spline(after);
    if (!result) mark_empty(s->box->min, s->box->max);
    return result;
}

// Puts the parameter of the nearest point into t and answers 0, or -1 when the search fails. A
// segment is solved directly.
int nk_spline_project(nk_spline* s, const double* point, double* t) {
    if (is_segment(s)) {
        const double* p0 = s->node0->Pw;
        const double* p1 = s->noden->Pw;
        double t0 = *s->node0->t, tn = *s->noden->t;
        double length2 = 0.0, a = 0.0, b = 0.0;
        for (int k = 0; k < s->dim; ++k) {
            double d = p1[k] - p0[k];
            length2 += d * d;
            a += (point[k] - p0[k]) * d;
            b += (p1[k] - point[k]) * d;
        }
        // a and b add up to length2 and weigh the end parameters. From 0 to 4 over the domain [0,
        // 2], the point 1 gives a = 4, b = 12 and t = 4 * 2 / 16 = 0.5. A foot outside the segment
        // falls to the nearer end, and zero length answers t0.
        if (length2 == 0.0 || a <= 0.0)
            *t = t0;
        else if (b <= 0.0)
            *t = tn;
        else
            *t = (b * t0 + a * tn) / length2;
        return 0;
    }
    nk_ob_box(s);
    int error = 0;
    return nk_spline_nearest(s, point, t, &error) && !error ? 0 : -1;
}

// Answers 1 when the point is within tol, 0 when not, and -1 when a box, piece or holder cannot be
// made. The box rejects distant points before the costlier tests.
int nk_spline_point_on(nk_spline* s, const double* point, double tol, double* t) {
    nk_box* box = nk_ob_box(s);
    if (!box) return -1;
    if (!nk_box_near(box, point, tol * tol, s->dim)) return 0;
    if (is_segment(s)) {
        if (nk_spline_project(s, point, t) != 0) return 0;
        double t0 = *s->node0->t, tn = *s->noden->t;
        double a = (tn - *t) / (tn - t0), b = (*t - t0) / (tn - t0);
        double d2 = 0.0;
        for (int k = 0; k < s->dim; ++k) {
            double d = a * s->node0->Pw[k] + b * s->noden->Pw[k] - point[k];
            d2 += d * d;
        }
        return d2 <= tol * tol ? 1 : 0;
    }
    if (nk_spline_is_bezier(s)) return bezier_point_on(s, point, tol, t);
    nk_snode* saved = s->node;
    nk_spline* piece = nullptr;
    int result = 0;
    nk_snode* node = s->node0;
    for (int i = 0; i < s->n && node && node->next; ++i, node = node->next) {
        // Nodes sharing one knot double enclose an empty span, which still counts towards n.
        if (node->t == node->next->t) continue;
        s->node = node;
        nk_spline* got = nk_spline_span_bezier(s, piece);
        // Leaves the loop instead of returning, so that the piece is released and s->node restored
        // below.
        if (!got) {
            result = -1;
            break;
        }
        piece = got;
        nk_box* piece_box = nk_ob_box(piece);
        if (!piece_box) {
            result = -1;
            break;
        }
        if (!nk_box_near(piece_box, point, tol * tol, s->dim)) continue;
        result = bezier_point_on(piece, point, tol, t);
        if (result != 0) break;
    }
    nk_spline_release(&piece);
    s->node = saved;
    return result;
}

namespace {

// The span's Bezier points as (x, y, z, w) with homogeneous coordinates.
void display_points(const nk_spline* piece, double* out) {
    int dim = piece->dim, shown = dim < 3 ? dim : 3;
    const nk_snode* node = piece->node0;
    for (int i = 0; i <= piece->m; ++i, node = node->next) {
        // Four doubles per point: coordinates beyond the third are dropped and lacking ones are 0.
        // With rat 1, the point (2, 3) of weight 0.5 becomes (1, 1.5, 0, 0.5).
        double* q = out + 4 * i;
        double w = piece->rat != 0 ? node->Pw[dim] : 1.0;
        for (int k = 0; k < 3; ++k) q[k] = k < shown ? node->Pw[k] : 0.0;
        if (piece->rat == 1)
            for (int k = 0; k < shown; ++k) q[k] *= w;
        q[3] = w;
    }
}

// A one-dimensional span as its graph (t, x(t)) over [t0, t1]; a rational
// span first goes up one degree, since t w(t) is of degree m + 1. Answers
// the number of points.
int graph_points(int m, bool rational, double t0, double t1, double* q) {
    double span = t1 - t0;
    if (!rational) {
        // Evenly spaced abscissae reproduce t exactly: degree 2 over [1, 3] gets 1, 2, 3. The
        // value moves to the second slot before its old place is overwritten.
        for (int k = 0; k <= m; ++k) {
            q[4 * k + 1] = q[4 * k];
            q[4 * k] = t0 + span * k / m;
        }
        return m + 1;
    }
    // Backwards, so that each step still reads the unraised points j - 1 and j.
    for (int j = m + 1; j >= 0; --j) {
        double a = static_cast<double>(j) / (m + 1);
        double x_prev = j > 0 ? q[4 * (j - 1)] : 0.0, w_prev = j > 0 ? q[4 * (j - 1) + 3] : 0.0;
        double x_here = j <= m ? q[4 * j] : 0.0, w_here = j <= m ? q[4 * j + 3] : 0.0;
        double x = a * x_prev + (1.0 - a) * x_here;
        double w = a * w_prev + (1.0 - a) * w_here;
        // The numerator of t: t0 times the raised weight plus span times the raised coefficients
        // of u w(u), u being the local parameter. Weights 1, 1 over [0, 2] yield 0, 1, 2.
        q[4 * j] = t0 * w + span * a * w_prev;
        q[4 * j + 1] = x;
        q[4 * j + 2] = 0.0;
        q[4 * j + 3] = w;
    }
    return m + 2;
}

}  // namespace

// Calls the hook once per nonempty span that converts. A failed span or hook call turns the answer
// into -1, but the remaining spans are still shown.
int nk_spline_display(nk_spline* s) {
    if (!nk_spline_display_hook || !s || s->dim < 1 || s->m < 1 || s->n < 1) return -1;
    // Room for m + 2 points, one more than a span has, because graph_points may raise the degree
    // in place.
    Scratch buffer(4 * (s->m + 2));
    if (!buffer.data) return -1;
    nk_snode* saved = s->node;
    nk_spline* piece = nullptr;
    int result = 0;
    nk_snode* node = s->node0;
    for (int i = 0; i < s->n && node && node->next; ++i, node = node->next) {
        if (node->t == node->next->t) continue;
        s->node = node;
        nk_spline* got = nk_spline_span_bezier(s, piece);
        if (!got) {
            result = -1;
            continue;
        }
        piece = got;
        display_points(piece, buffer.data);
        int count = s->m + 1;
        if (s->dim == 1) count = graph_points(s->m, s->rat != 0, *node->t, *node->next->t, buffer.data);
        if (nk_spline_display_hook(count, buffer.data) != 0) result = -1;
    }
    nk_spline_release(&piece);
    s->node = saved;
    return result;
}
