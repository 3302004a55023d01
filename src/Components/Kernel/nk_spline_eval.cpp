/*
 * Evaluates splines and their derivatives, tells closed from open ones and changes how rational
 * weights are stored. The chain, homogeneous, array and point forms of evaluation lead to
 * nk_spline_eval_span, which works on the span at spline->node, so the caller sets that node
 * first; the power basis has its own routine. An evaluator attached as an attribute replaces the
 * control points in both. The value of rat steers the arithmetic: 0 has no weights, 1 stores
 * Cartesian points beside their weight, -1 stores points already multiplied by it. The form field
 * caches the closedness test, with -2 for not yet known.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>

namespace {

// Scratch doubles on the stack up to N, from the temporary-allocation hook beyond.
template <int N>
struct Rows {
    double local[N];
    nk_temp_block* blocks = nullptr;
    double* data;
    // A request of exactly N doubles still fits local. If the hook yields null, data is null as
    // well, so users test data before writing.
    explicit Rows(long n)
        : data(n <= N ? local
                      : static_cast<double*>(
                            nk_temp_alloc_hook(&blocks, sizeof(double) * static_cast<std::size_t>(n)))) {}
    ~Rows() { nk_temp_free_hook(&blocks); }
    // data may point into the object's own local array, so a memberwise copy would refer to the
    // storage of the other object.
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
};

// The factor that j differencing levels leave out, p (p - 1) .. (p - j + 1): p = 3 and j = 2 give
// 6, j = 0 gives 1.
double falling_factorial(int p, int j) {
    double f = 1.0;
    for (int i = 0; i < j; ++i) f *= p - i;
    return f;
}

// The quotient rule in place: values[j] holds A^(j) with the weight's
// derivative at index dim; afterwards the first dim coordinates hold P^(j).
int divide_by_weight(double** values, int q, int dim, int stride) {
    double w = values[0][dim];
    // Nothing has been changed yet when the weight turns out to be zero.
    if (w == 0.0) return -1;
    // The rows must go upwards, since row j subtracts rows 0 .. j - 1 in their divided state. With
    // A = 6, A' = 5, w = 2 and w' = 1, row 0 becomes 3 and row 1 becomes (5 - 1 * 3) / 2 = 1. The
    // weights at index dim stay as they are.
    for (int j = 0; j <= q; ++j) {
        double* v = values[j];
        for (int c = 0; c < dim; ++c) {
            double s = v[c];
            for (int i = 1; i <= j; ++i) s -= nk_binomial(j, i) * values[i][dim] * values[j - i][c];
            v[c] = s / w;
        }
    }
    (void)stride;
    return 0;
}

}  // namespace

int nk_spline_has_evaluator(nk_spline* spline) {
    return spline && nk_attr_find(&spline->attrs, NK_ATTR_SPLINE_EVALUATOR) ? 1 : 0;
}

// Answers 2 without a usable record, otherwise whatever the attached routine answers;
// nk_spline_eval_span turns a nonzero answer into -3.
int nk_spline_evaluator_eval(double t, int order, nk_spline* spline, double** out) {
    auto* record =
        spline ? static_cast<nk_evaluator*>(nk_attr_find(&spline->attrs, NK_ATTR_SPLINE_EVALUATOR)) : nullptr;
    if (!record || !record->ops || !record->ops[0]) return 2;
    return reinterpret_cast<nk_spline_evaluate_fn>(record->ops[0])(t, order, spline, out);
}

// Answers 1 when the source has no evaluator, 0 after the generic copy and -1 when that copy
// fails. A copy routine in slot 1 takes over the whole job, and its answer is passed on.
int nk_spline_evaluator_copy(nk_spline* source, nk_spline* target, int mode) {
    auto* record =
        source ? static_cast<nk_evaluator*>(nk_attr_find(&source->attrs, NK_ATTR_SPLINE_EVALUATOR)) : nullptr;
    if (!record) return 1;
    if (record->ops[1])
        return reinterpret_cast<nk_spline_evaluator_copy_fn>(record->ops[1])(source, target, mode);
    nk_evaluator* clone = nk_evaluator_new(target, record->a, record->b, record->c, record, record->client,
                                           record->ops[0], record->ops[NK_EVALUATOR_RELEASE]);
    if (!clone) return -1;
    // The constructor was given just the evaluate and release entries; this brings over the
    // remaining slots.
    for (int i = 0; i < NK_EVALUATOR_SLOTS; ++i) clone->ops[i] = record->ops[i];
    // Until the attribute list accepts the clone it belongs to this routine, so a refused add has
    // to free it here.
    if (nk_attr_add(&target->attrs, clone, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 2) != 1) {
        void* datum = clone;
        nk_spline_evaluator_free(&datum);
        return -1;
    }
    return 0;
}

// Runs the de Boor triangle on the span from spline->node to the next node. x is not checked
// against that span; outside it the same polynomial piece is continued. out needs k + 1 entries,
// and the code below skips null ones. Answers 0, -4 for a null spline, -3 when the evaluator
// fails, and -1 for unusable data or want of memory.
int nk_spline_eval_span(double x, int k, nk_spline* spline, double** out) {
    if (!spline) return -4;
    if (nk_spline_has_evaluator(spline)) return nk_spline_evaluator_eval(x, k, spline, out) != 0 ? -3 : 0;
    int p = spline->m, dim = spline->dim;
    nk_snode* c = spline->node;
    if (!c || !c->next || !c->t || !c->next->t || p < 1 || dim < 1) return -1;
    // The homogeneous derivatives vanish above the degree; a rational curve's
    // do not, so they come from the quotient rule up to k.
    bool rational = spline->rat != 0;
    // q is the highest order the triangle has to deliver, qo the highest that passes through the
    // result rows. With p = 2 and k = 3 a polynomial spline has q = qo = 2 and gets out[3] zeroed,
    // while a rational one has qo = 3.
    int q = k < p ? k : p;
    int qo = rational ? k : q;
    if (qo > NK_SPLINE_MAX_DEGREE) return -1;
    for (int j = qo + 1; j <= k; ++j)
        if (out[j]) nk_vec_zero(out[j], dim);
    double t_lo = *c->t, t_hi = *c->next->t;
    // Equal knots bound an empty span, which has no polynomial piece to evaluate.
    if (t_lo == t_hi) return -1;
    int w = dim + (rational ? 1 : 0);
    // Rows: p + 1 points for the triangle, 2p knots, then q + 1 result vectors.
    Rows<512> rows(static_cast<long>(p + 1) * w + 2L * p + static_cast<long>(qo + 1) * w +
                   static_cast<long>(p + 1) * w);
    if (!rows.data) return -1;
    // A cubic without weights in three dimensions with k = 2 needs 12 + 6 + 9 + 12 = 39 doubles.
    // The last part, work, is a second triangle refilled from pts for each order.
    double* pts = rows.data;
    double* knots = pts + (p + 1) * w;
    double* result = knots + 2 * p;
    double* work = result + (qo + 1) * w;
    // Knots of the nodes c - p + 1 .. c + p; control points of the nodes c .. c + p.
    nk_snode* node = c;
    // After p - 1 steps back, knots[p - 1] is the start of the span and knots[p] its end. The
    // chain therefore needs p - 1 nodes before c and p nodes after it.
    for (int i = 0; i < p - 1; ++i) {
        if (!node->prev) return -1;
        node = node->prev;
    }
    for (int i = 0; i < 2 * p; ++i, node = node->next) {
        if (!node || !node->t) return -1;
        knots[i] = *node->t;
    }
    node = c;
    for (int j = 0; j <= p; ++j, node = node->next) {
        if (!node || !node->Pw) return -1;
        double* d = pts + j * w;
        nk_vec_copy(node->Pw, d, w);
        // Blending is linear in homogeneous coordinates alone, so Cartesian points are multiplied
        // by their weight first; with rat -1 that is already done.
        if (spline->rat == 1)
            for (int i = 0; i < dim; ++i) d[i] *= node->Pw[dim];
    }
    // One level of the triangle, in place. j runs downwards so that a still holds the previous
    // level when b is overwritten. An insertion level blends by the position of x between lo and
    // hi, a derivative level divides the difference by their distance.
    auto level = [&](double* d, int r, int from, bool derivative) {
        for (int j = p; j >= from; --j) {
            double lo = knots[j - 1], hi = knots[j + p - r];
            double span = hi - lo;
            double* a = d + (j - 1) * w;
            double* b = d + j * w;
            if (derivative) {
                // Coinciding knots would divide by zero. The derivative takes 0 for such a pair,
                // and the insertion below keeps b unchanged through alpha = 1.
                double f = std::fabs(span) <= nk_tol_eps ? 0.0 : 1.0 / span;
                for (int i = 0; i < w; ++i) b[i] = (b[i] - a[i]) * f;
            } else {
                double alpha = std::fabs(span) <= nk_tol_eps ? 1.0 : (x - lo) / span;
                for (int i = 0; i < w; ++i) b[i] = (1.0 - alpha) * a[i] + alpha * b[i];
            }
        }
    };
    // Levels 1 .. p - q insert x for every order alike.
    for (int r = 1; r <= p - q; ++r) level(pts, r, r, false);
    // Order j inserts x on the first p - j levels and differences on the last j. For p = 2, knots
    // 0 0 1 1, values 0, 1, 4 and x = 0.5 with k = 1, the shared level gives 0.5 and 2.5; order 0
    // then blends them to 1.5, and order 1 takes 2.5 - 0.5 = 2 times the factor 2, which is 4.
    for (int j = 0; j <= q; ++j) {
        std::memcpy(work, pts, sizeof(double) * static_cast<std::size_t>((p + 1) * w));
        for (int r = p - q + 1; r <= p; ++r) level(work, r, r, r > p - j);
        double f = falling_factorial(p, j);
        for (int i = 0; i < w; ++i) result[j * w + i] = f * work[p * w + i];
    }
    // These homogeneous rows are zero, but the quotient rule still needs them to form a rational
    // curve's derivatives above the degree.
    for (int j = q + 1; j <= qo; ++j) nk_vec_zero(result + j * w, w);
    double* rows_of[NK_SPLINE_MAX_DEGREE + 1];
    for (int j = 0; j <= qo; ++j) rows_of[j] = result + j * w;
    // A zero weight at x ends here, before orders 0 .. qo are copied, so those outputs keep their
    // old content.
    if (rational && divide_by_weight(rows_of, qo, dim, w) != 0) return -1;
    for (int j = 0; j <= qo; ++j)
        if (out[j]) nk_vec_copy(rows_of[j], out[j], dim);
    return 0;
}

// Lends the Pw arrays of the out nodes as the output rows, order j to the j-th node. A chain
// shorter than k + 1 nodes leaves null entries, for which no result is written by
// nk_spline_eval_span.
int nk_spline_eval_chain(double x, int k, nk_spline* spline, nk_snode* out) {
    if (!spline) return -4;
    double* array[NK_SPLINE_MAX_DEGREE + 2] = {};
    int orders = k < NK_SPLINE_MAX_DEGREE + 1 ? k : NK_SPLINE_MAX_DEGREE + 1;
    nk_snode* node = out;
    for (int j = 0; j <= orders && node; ++j, node = node->next) array[j] = node->Pw;
    return nk_spline_eval_span(x, orders, spline, array);
}

// With rat at 0 and dim one higher, the weight counts as one more plain coordinate and the
// quotient rule is left out. The nodes of out therefore need room for dim + 1 doubles. The spline
// itself is altered during the call, and both fields are put back whatever the result.
int nk_spline_eval_homog(double x, int k, nk_spline* spline, nk_snode* out) {
    if (!spline) return -4;
    if (spline->rat == 0) return nk_spline_eval_chain(x, k, spline, out);
    int rat = spline->rat;
    spline->rat = 0;
    ++spline->dim;
    int result = nk_spline_eval_chain(x, k, spline, out);
    --spline->dim;
    spline->rat = rat;
    return result;
}

int nk_spline_eval_derivs(double x, int k, nk_spline* spline, double** out) {
    return nk_spline_eval_span(x, k, spline, out);
}

int nk_spline_eval_point(double x, nk_spline* spline, double* point) {
    double* out[1] = {point};
    return nk_spline_eval_span(x, 0, spline, out);
}

// Evaluates the polynomial whose coefficient of s^j sits at the j-th node from node0. Under
// NK_POWER01 x is itself the parameter s; otherwise s is the relative position of x between the
// end knots.
int nk_spline_eval_power(double x, int k, nk_spline* spline, nk_snode* out) {
    if (!spline) return -1;
    double t0 = spline->node0 && spline->node0->t ? *spline->node0->t : 0.0;
    double t1 = spline->noden && spline->noden->t ? *spline->noden->t : 1.0;
    if (nk_spline_has_evaluator(spline)) {
        if (spline->ctype != NK_POWER01) return nk_spline_eval_chain(x, k, spline, out);
        // The evaluator works on the real domain, so x in [0, 1] is mapped onto [t0, t1] and order
        // j is multiplied by (t1 - t0)^j, the chain rule for that map.
        int result = nk_spline_eval_chain(t1 * x + t0 * (1.0 - x), k, spline, out);
        double scale = 1.0;
        nk_snode* node = out;
        for (int j = 0; j <= k && node; ++j, node = node->next, scale *= t1 - t0)
            if (node->Pw) nk_vec_scale(scale, node->Pw, node->Pw, spline->dim);
        return result;
    }
    int p = spline->m, dim = spline->dim, w = dim + (spline->rat != 0 ? 1 : 0);
    double s = spline->ctype == NK_POWER01 ? x : (x - t0) / (t1 - t0);
    double b = spline->ctype == NK_POWER01 ? 1.0 : 1.0 / (t1 - t0);
    int q = k < p ? k : p;
    if (q > NK_SPLINE_MAX_DEGREE || p < 0) return -1;
    Rows<256> rows(static_cast<long>(p + 1) * w * 2);
    if (!rows.data) return -1;
    double* coef = rows.data;
    double* taylor = coef + (p + 1) * w;
    nk_snode* node = spline->node0;
    for (int j = 0; j <= p; ++j, node = node ? node->next : nullptr) {
        if (!node || !node->Pw) return -1;
        nk_vec_copy(node->Pw, coef + j * w, w);
        if (spline->rat == 1)
            for (int i = 0; i < dim; ++i) coef[j * w + i] *= node->Pw[dim];
    }
    // Repeated Horner passes leave the Taylor coefficients at s.
    for (int j = 0; j <= q; ++j) {
        // For 1 + 2s + 3s^2 at s = 2, pass 0 turns the coefficients into 17, 8, 3 and yields the
        // value 17. Pass 1 starts from those and yields 3 * 2 + 8 = 14, the first derivative; pass
        // 2 yields 3, half the second.
        for (int i = 0; i < w; ++i) {
            double v = coef[p * w + i];
            for (int d = p - 1; d >= j; --d) {
                v = v * s + coef[d * w + i];
                coef[d * w + i] = v;
            }
            taylor[j * w + i] = j == p ? coef[p * w + i] : coef[j * w + i];
        }
    }
    double* rows_of[NK_SPLINE_MAX_DEGREE + 1];
    double scale = 1.0;
    for (int j = 0; j <= q; ++j) {
        rows_of[j] = taylor + j * w;
        // A Taylor coefficient is the derivative over j!, and each order brings one more factor b
        // for the change from x to s.
        double f = 1.0;
        for (int i = 2; i <= j; ++i) f *= i;
        for (int i = 0; i < w; ++i) rows_of[j][i] *= f * scale;
        scale *= b;
    }
    // When the weight at s is smaller than nk_tol_eps the division is left out, and the rows go
    // out undivided.
    if (spline->rat != 0 && std::fabs(rows_of[0][dim]) >= nk_tol_eps) divide_by_weight(rows_of, q, dim, w);
    node = out;
    for (int j = 0; j <= k && node; ++j, node = node->next) {
        if (!node->Pw) continue;
        if (j <= q)
            nk_vec_copy(rows_of[j], node->Pw, dim);
        else
            nk_vec_zero(node->Pw, dim);
    }
    return 0;
}

int nk_spline_deriv_power(double x, nk_spline* spline, double* derivative) {
    if (!spline) return -1;
    nk_snode chain[2];
    double position[NK_SPLINE_MAX_DEGREE + 1];
    // position, which takes the unwanted order 0, has NK_SPLINE_MAX_DEGREE + 1 doubles, so larger
    // dimensions are refused.
    if (spline->dim > NK_SPLINE_MAX_DEGREE) return -1;
    nk_deriv_list2(&chain[0], &chain[1], position, derivative);
    return nk_spline_eval_power(x, 1, spline, chain);
}

int nk_eval1_right(double x, void* obj, double* point, double* tangent) {
    return nk_eval1_tan_curv(x, obj, 1, point, tangent, nullptr);
}
int nk_eval_point_d1(double x, void* obj, double* point, double* derivative) {
    return nk_eval1_1(x, obj, point, derivative);
}
int nk_eval_point(double x, void* obj, double* point) { return nk_eval1_0(x, obj, point); }
int nk_curve_eval_point(double x, void* obj, double* point) { return nk_eval1_0(x, obj, point); }

// Gives the copy knots of its own while keeping the sharing: a run of nodes that points at one
// double in the source points at one new double in the copy. Four nodes with pointers A A A B cost
// two allocations. This matters because multiplicity is tested by pointer elsewhere, as in
// nk_spline_end_clamped.
int nk_spline_copy_knots(const nk_spline* source, nk_spline* copy) {
    nk_snode* from = nk_spline_first_node(source);
    nk_snode* to = nk_spline_first_node(copy);
    const double* last_source = nullptr;
    double* last_copy = nullptr;
    for (; from && to; from = from->next, to = to->next) {
        if (!from->t) {
            to->t = nullptr;
            continue;
        }
        if (from->t != last_source) {
            last_copy = nk_alloc_doubles(1);
            if (!last_copy) return -1;
            *last_copy = *from->t;
            last_source = from->t;
        }
        to->t = last_copy;
    }
    return 0;
}

// Compares knot pointers, not values: the m - 1 nodes outward from the end must share its double.
// A cubic needs two such neighbours, and degree 1 passes with none.
int nk_spline_end_clamped(const nk_spline* spline, int end) {
    nk_snode* at = end ? spline->noden : spline->node0;
    if (!at) return 0;
    nk_snode* node = at;
    for (int i = 0; i < spline->m - 1; ++i) {
        node = end ? node->next : node->prev;
        if (!node || node->t != at->t) return 0;
    }
    return 1;
}

int nk_spline_is_bezier(const nk_spline* spline) {
    if (!spline || spline->n != 1) return 0;
    // The basis type settles the matter where it can; the clamping of both ends decides for the
    // remaining types.
    if (spline->ctype == NK_BEZIER || spline->ctype == NK_BEZIER01) return 1;
    if (spline->ctype == NK_POWER || spline->ctype == NK_POWER01) return 0;
    return nk_spline_end_clamped(spline, 0) && nk_spline_end_clamped(spline, 1) ? 1 : 0;
}

namespace {

// The periodic test of a spline: control data wrapping around node0 and noden.
bool periodic(const nk_spline* s, double kt, double dt) {
    // The caller has made sure that both end nodes and their knots exist. Weights are compared
    // along with the coordinates when there are some.
    int w = s->dim + (s->rat != 0 ? 1 : 0);
    if (!s->node0->Pw || !s->noden->Pw || !nk_vec_near(s->node0->Pw, s->noden->Pw, dt * dt, w)) return false;
    double t0 = *s->node0->t, tn = *s->noden->t;
    double tol = kt > 0 ? kt : 0.0;
    for (int dir = 0; dir < 2; ++dir) {
        nk_snode* a = dir ? s->node0->prev : s->node0->next;
        nk_snode* b = dir ? s->noden->prev : s->noden->next;
        for (; a && b; a = dir ? a->prev : a->next, b = dir ? b->prev : b->next) {
            // Knots are compared by their offset from their own end, which removes the period: on
            // the domain [0, 4] a knot 1 after node0 matches a knot 5 after noden.
            if (!a->t || !b->t || std::fabs((*a->t - t0) - (*b->t - tn)) > tol) return false;
            if (a->Pw && b->Pw && !nk_vec_near(a->Pw, b->Pw, dt * dt, w)) return false;
        }
        // The nodes beyond noden must have been matched to the last one for the wrap to hold.
        if (!dir && b) return false;
    }
    return true;
}

}  // namespace

// Answers 2 when the control data wraps around, 1 when just the end points meet, and 0 when open
// or when the test cannot be made. Tolerances of zero or less ask for exact equality.
int nk_is_closed(void* obj, double ptol, double dtol) {
    int dim = nk_ob_dim(obj);
    double d[2];
    if (dim < 1 || nk_domain(obj, d) != 0) return 0;
    if (nk_class_id(obj) == NK_SPLINE) {
        auto* s = static_cast<nk_spline*>(obj);
        if (!s->node0 || !s->noden || !s->node0->t || !s->noden->t) return 0;
        nk_box* box = nullptr;
        void* cartesian = nullptr;
        // The box has to bound Cartesian points, so a homogeneous spline is measured on a
        // converted copy. The comparison comes before the copy is freed because the box may go
        // with it.
        if (s->rat == -1) {
            cartesian = nk_ob_copy(s);
            if (!cartesian) return 0;
            nk_spline_to_nonhomogeneous(static_cast<nk_spline*>(cartesian));
            box = nk_ob_box(cartesian);
        } else {
            box = nk_ob_box(s);
        }
        bool small = box && nk_box_is_set(box) && nk_vec_dist(box->min, box->max, dim) < nk_tol_1e6;
        nk_ob_free(&cartesian);
        // In so small a spline the ends are close whatever its shape, so it counts as open.
        if (small) return 0;
        if (s->m >= 1 && periodic(s, ptol, dtol)) return 2;
    }
    double a[8], b[8];
    double* pa = dim <= 8 ? a : nk_alloc_doubles(dim);
    double* pb = dim <= 8 ? b : nk_alloc_doubles(dim);
    int result = 0;
    if (pa && pb) {
        int saved = 0;
        auto* s = nk_class_id(obj) == NK_SPLINE ? static_cast<nk_spline*>(obj) : nullptr;
        // A form of 0 keeps nk_spline_form from starting this very test again, should the
        // evaluation ask for it; the old value returns afterwards.
        if (s) saved = s->form, s->form = 0;
        bool ok = nk_eval1_0(d[0], obj, pa) >= 0 && nk_eval1_0(d[1], obj, pb) >= 0;
        if (s) s->form = saved;
        if (ok)
            result = (dtol > 0 ? nk_vec_near(pa, pb, dtol * dtol, dim) : nk_vec_equal(pa, pb, dim)) ? 1 : 0;
    }
    if (pa != a) nk_free_doubles(&pa, dim);
    if (pb != b) nk_free_doubles(&pb, dim);
    return result;
}

void nk_spline_form_compute(nk_spline* spline) {
    if (!spline) return;
    // A single Bezier span of degree at most 2 is put down as open without a test, even over a
    // form found earlier.
    if (nk_spline_is_bezier(spline) && spline->m <= 2 && !nk_spline_has_evaluator(spline)) {
        spline->form = 0;
        return;
    }
    if (spline->form != -2) return;
    double dt = nk_tol_1e6, kt = nk_tol_1e10;
    nk_box* box = nk_ob_box(spline);
    if (box && nk_box_is_set(box)) {
        double diag = nk_vec_dist(box->min, box->max, spline->dim);
        // Tolerances shrink with small splines: a box diagonal of 0.1 allows a tenth of
        // nk_tol_1e6, and from 1 upwards the full value holds. The knot tolerance follows the
        // domain length likewise, and neither falls below nk_tol_eps.
        if (diag < 1.0) {
            if (diag < nk_tol_1e6) {
                spline->form = 0;
                return;
            }
            dt = diag * nk_tol_1e6;
        }
        if (dt < nk_tol_eps) dt = nk_tol_eps;
        double d[2];
        if (nk_domain(spline, d) == 0 && d[1] - d[0] < 1.0) kt = (d[1] - d[0]) * nk_tol_1e10;
        if (kt < nk_tol_eps) kt = nk_tol_eps;
    }
    spline->form = nk_is_closed(spline, kt, dt);
}

int nk_spline_form(nk_spline* spline) {
    if (spline->form == -2) nk_spline_form_compute(spline);
    return spline->form;
}

// Makes the next nk_spline_form compute the form anew, as is needed after a change of points or
// knots.
nk_spline* nk_spline_form_reset(nk_spline* spline) {
    if (spline) spline->form = -2;
    return spline;
}

void nk_spline_to_homogeneous(nk_spline* spline) {
    if (!spline || spline->rat <= 0) return;
    spline->rat = -1;
    for (nk_snode* node = spline->node0; node; node = node->next)
        if (node->Pw)
            for (int i = 0; i < spline->dim; ++i) node->Pw[i] *= node->Pw[spline->dim];
}

nk_spline* nk_spline_to_nonhomogeneous(nk_spline* spline) {
    if (!spline || spline->rat >= 0) return spline;
    for (nk_snode* node = spline->node0; node; node = node->next) {
        if (!node->Pw) continue;
        double w = node->Pw[spline->dim];
        // Weight 1 leaves the point as it is, and weight 0 cannot be divided by.
        if (w == 1.0 || w == 0.0) continue;
        double inv = 1.0 / w;
        for (int i = 0; i < spline->dim; ++i) node->Pw[i] *= inv;
    }
    spline->rat = 1;
    return spline;
}

int nk_spline_to_rational(nk_spline* spline) {
    if (!spline || spline->rat != 0) return 0;
    int dim = spline->dim;
    // Every new array first, so that running out of memory changes nothing.
    int count = 0;
    for (nk_snode* node = spline->node0; node; node = node->next) ++count;
    nk_temp_block* blocks = nullptr;
    auto** fresh = static_cast<double**>(nk_temp_alloc_hook(&blocks, sizeof(double*) * (count ? count : 1)));
    if (!fresh) return -1;
    int made = 0;
    for (; made < count; ++made) {
        fresh[made] = nk_alloc_doubles(dim + 1);
        if (!fresh[made]) break;
    }
    if (made < count) {
        for (int i = 0; i < made; ++i) nk_free_doubles(&fresh[i], dim + 1);
        nk_temp_free_hook(&blocks);
        return -1;
    }
    int i = 0;
    // From here on nothing can fail. Nodes without a point receive the origin, and weight 1 leaves
    // the curve unchanged.
    for (nk_snode* node = spline->node0; node; node = node->next, ++i) {
        if (node->Pw) {
            nk_vec_copy(node->Pw, fresh[i], dim);
            nk_free_doubles(&node->Pw, dim);
        } else {
            nk_vec_zero(fresh[i], dim);
        }
        fresh[i][dim] = 1.0;
        node->Pw = fresh[i];
    }
    // Just the table of pointers goes; the arrays it listed now belong to the nodes.
    nk_temp_free_hook(&blocks);
    spline->rat = 1;
    nk_attr_free_all(&spline->attrs);
    return 0;
}

// Finds a unit tangent from the control polygon at a clamped end, or from the second derivative
// elsewhere. spline->node must be the span holding t, since it decides which end is considered.
int nk_spline_tangent_fallback(nk_spline* s, int, double* tangent, double t) {
    if (!s || !s->node0 || !s->noden || !s->node || s->dim < 1) return -1;
    int dim = s->dim, w = dim + (s->rat != 0 ? 1 : 0);
    double a[16], b[16];
    if (dim > 16) return -1;
    bool found = false;
    auto cartesian = [&](const double* pw, double* out) {
        for (int i = 0; i < dim; ++i) out[i] = s->rat == -1 ? pw[i] / pw[dim] : pw[i];
    };
    if (s->node == s->node0 && s->node0->t && t - *s->node0->t <= 1e-10) {
        if (!nk_spline_end_clamped(s, 0)) return -1;
        // Control points that coincide with the end point give no direction, so the first
        // different one is taken. The comparison includes the weight, so the difference can still
        // be zero.
        for (nk_snode* node = s->node0->next; node && node->Pw; node = node->next)
            if (!nk_vec_equal(s->node0->Pw, node->Pw, w)) {
                cartesian(s->node0->Pw, a);
                cartesian(node->Pw, b);
                nk_vec_sub(b, a, tangent, dim);
                found = true;
                break;
            }
    } else if (s->node == s->noden->prev && s->noden->t && *s->noden->t - t <= 1e-10) {
        if (!nk_spline_end_clamped(s, 1)) return -1;
        nk_snode* last = s->noden;
        // The last control point of the last span lies m - 1 nodes beyond noden, two for a cubic.
        // Subtracting the earlier point from it keeps the tangent pointing towards growing t.
        for (int i = 0; i < s->m - 1 && last->next; ++i) last = last->next;
        for (nk_snode* node = last->prev; node && node->Pw; node = node->prev)
            if (!nk_vec_equal(last->Pw, node->Pw, w)) {
                cartesian(node->Pw, a);
                cartesian(last->Pw, b);
                nk_vec_sub(b, a, tangent, dim);
                found = true;
                break;
            }
    }
    if (!found || nk_vec_len2(tangent, dim) == 0.0) {
        double* out[3] = {nullptr, nullptr, tangent};
        if (nk_eval1(t, s, 1, 2, out) < 0) return -1;
    }
    return nk_vec_normalize(tangent, dim) ? 0 : -1;
}
