/*
 * Encloses stretches of a spline in capsules: an axis segment with a radius, plus a straightness
 * value that grows as the curve turns away from the axis. A spline with an evaluator is sampled;
 * otherwise its Bernstein control points are cut at the requested parameters and each piece is
 * enclosed through its control points. The interval tree halves a parameter range on demand and
 * fills both children's capsules through the same nk_spline_capsules call. Trees are freed from
 * the root, and only when its count is 0.
 */
#include "Kernel/nk_capsule.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_sample.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// WIDTH leaves room for three coordinates and a weight.
enum { MAX_DEGREE = NK_BERN_MAX_DEGREE, WIDTH = 4, NK_EVALUATOR_CAPSULE = 3 };
using Points = double[MAX_DEGREE + 1][WIDTH];
using evaluator_capsule_fn = int (*)(nk_spline* spline, double t0, double t1, nk_capsule* capsule);

// de Casteljau at s: left and right parts of p + 1 points of width w.
void subdivide(const Points in, int p, int w, double s, Points left, Points right) {
    Points work;
    std::memcpy(work, in, sizeof(Points));
    // At each level the first remaining point belongs to the left part and the last to the right.
    // Values 0, 2, 0 at s = 0.5 give left 0, 1, 1 and right 1, 1, 0.
    for (int level = 0; level <= p; ++level) {
        std::memcpy(left[level], work[0], sizeof(double) * WIDTH);
        std::memcpy(right[p - level], work[p - level], sizeof(double) * WIDTH);
        for (int i = 0; i < p - level; ++i)
            for (int j = 0; j < w; ++j) work[i][j] = (1.0 - s) * work[i][j] + s * work[i + 1][j];
    }
}

// Takes Cartesian control points, weights already divided out. The curve lies in their convex
// hull, so a capsule around the points also holds the curve.
void capsule_of(const Points q, int p, int dim, nk_capsule* c) {
    double chord[3] = {0, 0, 0};
    nk_vec_sub(q[p], q[0], chord, dim);
    double m = nk_vec_len(chord, 3);
    nk_vec_zero(c->origin, 3);
    nk_vec_copy(q[0], c->origin, dim);
    c->radius = c->straightness = 0.0;
    if (m < nk_tol_eps10) {
        c->direction[0] = 1.0, c->direction[1] = c->direction[2] = 0.0;
        c->length = 0.0;
        return;
    }
    nk_vec_scale(1.0 / m, chord, c->direction, 3);
    c->length = m;
    // A straight segment is its own axis, so radius and straightness stay 0.
    if (p == 1) return;
    double g[3] = {0, 0, 0}, r[3];
    for (int i = 0; i <= p; ++i)
        for (int j = 0; j < dim; ++j) g[j] += q[i][j] / (p + 1);
    nk_vec_zero(r, 3);
    nk_vec_sub(q[0], g, r, dim);
    // The axis keeps the chord's direction but runs through the mean of the control points. The
    // origin is placed level with q[0], so D[0] is 0 and D[p] is m, up to rounding.
    nk_vec_add_scaled(g, nk_vec_dot(r, c->direction, 3), c->direction, c->origin, 3);
    double D[MAX_DEGREE + 1], far2 = 0.0, lo = 0.0, hi = 0.0;
    bool forwards = true;
    for (int i = 0; i <= p; ++i) {
        nk_vec_zero(r, 3);
        nk_vec_sub(q[i], c->origin, r, dim);
        D[i] = nk_vec_dot(r, c->direction, 3);
        // Squared distance from the axis by Pythagoras: full length squared less the part along
        // the axis.
        far2 = std::fmax(far2, nk_vec_len2(r, 3) - D[i] * D[i]);
        lo = i == 0 ? D[i] : std::fmin(lo, D[i]);
        hi = i == 0 ? D[i] : std::fmax(hi, D[i]);
        // The points must advance along the axis and the inner ones stay between its ends. The
        // last is left out of the range test because rounding can put it just past m.
        if (i > 0 && (D[i] - D[i - 1] < -nk_tol_eps10 || (i < p && (D[i] < 0.0 || D[i] > m))))
            forwards = false;
    }
    c->radius = std::sqrt(far2);
    if (forwards) {
        // Finds the smallest squared cosine between a control leg and the axis, so straightness is
        // the squared sine of the worst angle: a leg at 45 degrees gives 0.5. Legs of zero length
        // are skipped to avoid dividing by zero.
        double least = 1.0;
        for (int i = 1; i <= p; ++i) {
            double leg2 = nk_vec_dist2(q[i], q[i - 1], dim);
            if (leg2 > 0.0) least = std::fmin(least, (D[i] - D[i - 1]) * (D[i] - D[i - 1]) / leg2);
        }
        c->straightness = 1.0 - least;
    } else {
        // 3.0 is beyond any squared sine, so it marks a polygon that folds back or overshoots. The
        // axis is stretched to cover every projection: 0, -1, 5, 4 gives length 6, starting one
        // unit before the old origin.
        c->straightness = 3.0;
        c->length = hi - lo;
        nk_vec_add_scaled(c->origin, lo, c->direction, c->origin, 3);
    }
}

// Passed to both sampling callbacks through their data pointer. Coordinates beyond the spline's
// dimension stay 0.
struct EvalCapsule {
    nk_spline* spline;
    double start[3], end[3], direction[3];
};

int tangent_turn(void*, double t, void* data, double* out) {
    auto* e = static_cast<EvalCapsule*>(data);
    double p[3] = {0, 0, 0}, tangent[3] = {0, 0, 0};
    nk_eval1_right(t, e->spline, p, tangent);
    double c = nk_vec_dot(tangent, e->direction, e->spline->dim);
    // For a tangent of length 1 this is the squared sine of its angle to the chord; the clamp
    // removes a slightly negative rounding result.
    out[0] = std::fmax(0.0, 1.0 - c * c);
    return 0;
}

// Gives the squared distance from the curve point at t to the segment from start to end. With
// chord (4, 0) and offset (1, 2), s is 0.25 and the result is 5 - 1 = 4.
int segment_dist2(void*, double t, void* data, double* out) {
    auto* e = static_cast<EvalCapsule*>(data);
    int dim = e->spline->dim;
    double p[3] = {0, 0, 0}, chord[3] = {0, 0, 0}, r[3] = {0, 0, 0};
    nk_eval_point(t, e->spline, p);
    nk_vec_sub(e->end, e->start, chord, dim);
    nk_vec_sub(p, e->start, r, dim);
    double c2 = nk_vec_len2(chord, dim);
    // The square of the 1e-6 length below which the caller also treats the chord as having no
    // direction.
    if (c2 < 1e-12) {
        out[0] = nk_vec_len2(r, dim);
        return 0;
    }
    double s = nk_vec_dot(r, chord, dim) / c2;
    if (s <= 0.0)
        out[0] = nk_vec_len2(r, dim);
    else if (s >= 1.0)
        out[0] = nk_vec_dist2(p, e->end, dim);
    else
        out[0] = nk_vec_len2(r, dim) - s * s * c2;
    return 0;
}

}  // namespace

nk_capsule* nk_capsule_new() { return static_cast<nk_capsule*>(nk_malloc_hook(sizeof(nk_capsule))); }

void nk_capsule_free(nk_capsule** capsule) {
    if (!capsule || !*capsule) return;
    void* block = *capsule;
    nk_free_hook(&block, sizeof(nk_capsule));
    *capsule = nullptr;
}

// Allocates when target is null, and the result then belongs to the caller. target must differ
// from source, because its vectors are zeroed before the copy.
nk_capsule* nk_capsule_copy(const nk_capsule* source, nk_capsule* target, int dim) {
    if (!target && !(target = nk_capsule_new())) return nullptr;
    target->length = source->length;
    target->radius = source->radius;
    target->straightness = source->straightness;
    nk_vec_zero(target->origin, 3);
    nk_vec_zero(target->direction, 3);
    nk_vec_copy(source->origin, target->origin, dim < 3 ? dim : 3);
    nk_vec_copy(source->direction, target->direction, dim < 3 ? dim : 3);
    if (dim < 3) target->direction[2] = source->direction[2], target->origin[2] = source->origin[2];
    return target;
}

int nk_spline_evaluator_capsule(nk_spline* spline, double t0, double t1, nk_capsule* capsule) {
    auto* record = static_cast<nk_evaluator*>(nk_attr_find(&spline->attrs, NK_ATTR_SPLINE_EVALUATOR));
    if (!record) return 1;
    // An evaluator's own capsule function takes precedence, and it receives t0 and t1 unclamped.
    if (record->ops && record->ops[NK_EVALUATOR_CAPSULE])
        return reinterpret_cast<evaluator_capsule_fn>(record->ops[NK_EVALUATOR_CAPSULE])(spline, t0, t1,
                                                                                         capsule);
    int dim = spline->dim;
    if (dim > 3) return 1;
    double a = *spline->node0->t, b = *spline->noden->t;
    t0 = nk_clamp(t0, a, b);
    t1 = nk_clamp(t1, a, b);
    EvalCapsule e{spline, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    nk_eval_point(t0, spline, e.start);
    nk_eval_point(t1, spline, e.end);
    double chord[3] = {0, 0, 0};
    nk_vec_sub(e.end, e.start, chord, dim);
    double L = nk_vec_len(chord, 3);
    // A chord this short gives no reliable direction and would make 1 / L huge, so the x axis is
    // used.
    if (L < 1e-6) {
        e.direction[0] = 1.0;
    } else {
        nk_vec_scale(1.0 / L, chord, e.direction, 3);
    }
    nk_vec_copy(e.start, capsule->origin, 3);
    nk_vec_copy(e.direction, capsule->direction, 3);
    capsule->length = L;
    // Stop as soon as the tangent turns more than 30 degrees off the chord.
    double lo[1], hi[1];
    // The box borrows the two stack arrays, so it must not go to nk_box_free.
    nk_box box{lo, hi};
    const int upper_flag[1] = {1};
    // The squared sine of 30 degrees, on the scale tangent_turn returns. After an early stop,
    // straightness shows that the limit was passed, not necessarily the largest turn.
    const double upper[1] = {0.25};
    nk_sample_limits limits{nullptr, upper_flag, nullptr, upper};
    nk_sample_box(nullptr, t0, t1, 1, tangent_turn, &e, 0.001, &box, 1, &limits);
    capsule->straightness = hi[0];
    nk_sample_box(nullptr, t0, t1, 1, segment_dist2, &e, 1e-12, &box, 0, nullptr);
    // The samples are squared distances; fabs keeps a tiny negative from the subtraction out of
    // the square root.
    capsule->radius = std::sqrt(std::fabs(hi[0]));
    return 0;
}

// params holds count + 1 ascending values, and capsules[k], already allocated, covers params[k] to
// params[k + 1]. Without an evaluator just the first p + 1 nodes are read, so the spline must be a
// single Bezier piece.
void nk_spline_capsules(nk_spline* spline, int count, const double* params, nk_capsule** capsules,
                        int* status) {
    *status = 0;
    if (nk_spline_has_evaluator(spline)) {
        for (int k = 0; k < count; ++k) {
            if (nk_spline_evaluator_capsule(spline, params[k], params[k + 1], capsules[k]) != 0) {
                nk_error_hook(5010, 1, 904, 2, status);
                *status = 1;
                return;
            }
        }
        return;
    }
    int p = spline->m, dim = spline->dim;
    // A higher degree or more than three dimensions would overrun the fixed Points arrays.
    if (p < 1 || p > MAX_DEGREE || dim + 1 > WIDTH) return;
    double t0 = *spline->node0->t, t1 = *spline->noden->t;
    auto unit = [&](double t) { return spline->ctype == NK_BEZIER01 ? t : (t - t0) / (t1 - t0); };
    Points rest, left, right, piece;
    nk_snode* node = spline->node0;
    for (int i = 0; i <= p; ++i, node = node->next) {
        double w = spline->rat != 0 ? node->Pw[dim] : 1.0;
        // Cutting is linear only in homogeneous coordinates. With rat 1 the nodes hold plain
        // coordinates, which are multiplied by the weight here; other rational nodes are taken as
        // already multiplied.
        for (int j = 0; j < dim; ++j) rest[i][j] = spline->rat == 1 ? node->Pw[j] * w : node->Pw[j];
        rest[i][dim] = w;
    }
    // Drops the part before the first parameter. From here on, rest covers c to 1 of the unit
    // range.
    double c = unit(params[0]);
    if (c > 0.0) {
        subdivide(rest, p, dim + 1, c, left, right);
        std::memcpy(rest, right, sizeof(Points));
    } else {
        c = 0.0;
    }
    for (int k = 0; k < count; ++k) {
        double l = unit(params[k + 1]);
        if (l < 1.0) {
            // l is rescaled to what is left: with c = 0.5 and l = 0.75 the cut falls at 0.5 of
            // rest. Ascending params with l below 1 keep the divisor positive.
            subdivide(rest, p, dim + 1, (l - c) / (1.0 - c), piece, right);
            std::memcpy(rest, right, sizeof(Points));
            c = l;
        } else {
            std::memcpy(piece, rest, sizeof(Points));
        }
        for (int i = 0; i <= p; ++i) {
            // A weight near zero or negative cannot be divided out. Capsules before k are already
            // filled when this stops.
            if (spline->rat != 0 && piece[i][dim] < nk_tol_eps10) {
                nk_error_hook(5010, 2, 904, 2, status);
                *status = 2;
                return;
            }
            for (int j = 0; j < dim; ++j) piece[i][j] /= piece[i][dim];
        }
        capsule_of(piece, p, dim, capsules[k]);
    }
}

// Clamps the projection to the axis segment, so with length 10 a point at s = 12 is measured from
// the far end. direction must have length 1 for s to be a distance.
int nk_capsule_near(const nk_capsule* capsule, const double* point, double tol, int dim) {
    double r[3] = {0, 0, 0}, nearest[3];
    nk_vec_sub(point, capsule->origin, r, dim);
    double s = nk_vec_dot(r, capsule->direction, dim);
    nk_vec_add_scaled(capsule->origin, s < 0.0 ? 0.0 : std::fmin(s, capsule->length), capsule->direction,
                      nearest, 3);
    return nk_vec_within(point, nearest, capsule->radius + tol, dim);
}

// The parent's child links are not touched; the caller attaches the node. Without a capsule
// argument, the new one must be filled before it is used.
nk_interval_node* nk_interval_node_new(double start, double end, int count, nk_interval_node* parent,
                                       const nk_capsule* capsule, int dim) {
    auto* node = static_cast<nk_interval_node*>(nk_malloc_hook(sizeof(nk_interval_node)));
    if (!node) return nullptr;
    node->capsule = capsule ? nk_capsule_copy(capsule, nullptr, dim) : nk_capsule_new();
    if (!node->capsule) {
        void* block = node;
        nk_free_hook(&block, sizeof(nk_interval_node));
        return nullptr;
    }
    node->start = start;
    node->end = end;
    node->count = count;
    node->parent = parent;
    node->first = node->second = nullptr;
    return node;
}

void nk_interval_node_split(nk_interval_node* node, nk_spline* spline, int* status) {
    *status = 0;
    // Already split, so repeated calls cost nothing and keep the children.
    if (node->first) return;
    double middle = 0.5 * (node->start + node->end);
    nk_interval_node* a = nk_interval_node_new(node->start, middle, 0, node, nullptr, spline->dim);
    nk_interval_node* b = nk_interval_node_new(middle, node->end, 0, node, nullptr, spline->dim);
    // nk_interval_tree_free ignores a node that has a parent, so the link is cleared before a
    // half-made pair is released.
    if (!a || !b) {
        // Out of memory: the node stays a leaf.
        if (a) a->parent = nullptr, nk_interval_tree_free(&a);
        if (b) b->parent = nullptr, nk_interval_tree_free(&b);
        *status = 1;
        return;
    }
    double params[3] = {node->start, middle, node->end};
    nk_capsule* caps[2] = {a->capsule, b->capsule};
    int error = 0;
    // One call fills both halves, so the second is cut from what the first left over.
    nk_spline_capsules(spline, 2, params, caps, &error);
    // Attached even after an error, so the children are freed along with the tree.
    node->first = a;
    node->second = b;
    if (error) *status = 1;
}

// Does nothing while the node is counted or has a parent. Each child is detached first so that the
// recursive call accepts it; a child with a nonzero count survives as a root of its own.
void nk_interval_tree_free(nk_interval_node** node) {
    if (!node || !*node || (*node)->count != 0 || (*node)->parent) return;
    nk_interval_node* n = *node;
    for (nk_interval_node** child : {&n->first, &n->second}) {
        if (!*child) continue;
        (*child)->parent = nullptr;
        nk_interval_tree_free(child);
    }
    nk_capsule_free(&n->capsule);
    void* block = n;
    nk_free_hook(&block, sizeof(nk_interval_node));
    *node = nullptr;
}
