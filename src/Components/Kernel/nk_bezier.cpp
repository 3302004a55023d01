/*
 * Cuts one span out of a spline as a Bezier piece and converts one-span splines between Bezier and
 * power coefficients. Extraction copies the span's control points into a target and blends them
 * there, as if both end knots were inserted up to multiplicity p. Blending and basis changes are
 * linear, so rational points are put in homogeneous form (rat < 0) for them and turned back to
 * Cartesian where the result calls for it. The in-place conversions walk the node list from node0.
 */
#include "Kernel/nk_bezier.h"

#include "Kernel/nk_pool.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

// Doubles stored per control point: a rational spline keeps its weight at index dim.
int width(const nk_spline* s) { return s->dim + (s->rat != 0 ? 1 : 0); }

// C(n, k) from the kernel's table where it reaches.
double binomial(int n, int k) {
    // The row pointer is null until nk_binomial_rows_build has run; nk_binomial then supplies the
    // value.
    return n <= 65 && k >= 0 && k <= n && nk_binomial_rows[n] ? nk_binomial_rows[n][k] : nk_binomial(n, k);
}

nk_snode* step(nk_snode* node, int count) {
    for (int i = 0; i < count && node; ++i) node = node->next;
    return node;
}

bool extractable(const nk_spline* s) {
    const nk_snode* c = s ? s->node : nullptr;
    // An empty span is recognised by both nodes pointing at the same knot double, not by comparing
    // values. The passes in nk_spline_span_bezier stop on the same pointer test.
    return c && s->n >= 1 && s->m >= 1 && c->next && c->t && c->next->t && c->next->t != c->t;
}

// A target the span fits into: same degree, dimension and point width, and
// p + 1 control nodes with a knot at each domain end.
bool fits(const nk_spline* target, const nk_spline* s) {
    if (target->m != s->m || target->dim != s->dim || (target->rat != 0) != (s->rat != 0)) return false;
    if (!target->node0 || !target->noden || !target->node0->t || !target->noden->t) return false;
    int points = 0;
    // Counting stops at m + 1, so a longer list does not make the walk longer.
    for (const nk_snode* p = target->node0; p && points <= s->m; p = p->next, ++points)
        if (!p->Pw) return false;
    return points == s->m + 1;
}

void blend(double a, double* q, const double* other, int w) {
    for (int i = 0; i < w; ++i) q[i] = a * q[i] + (1.0 - a) * other[i];
}

}  // namespace

nk_spline* nk_spline_span_bezier(nk_spline* spline, nk_spline* target) {
    if (!extractable(spline)) return nullptr;
    int p = spline->m, dim = spline->dim, w = width(spline);
    nk_snode* j = spline->node;
    nk_snode* past = j;  // the node after j + p, or null
    // Validates the p + 1 points before a pooled spline is taken, so a refusal here has nothing to
    // give back.
    for (int i = 0; i <= p; ++i, past = past->next)
        if (!past || !past->Pw) return nullptr;
    bool pooled = !target;
    if (pooled) {
        target = nk_spline_obtain(p, spline->rat, spline->ctype, dim);
        if (!target) return nullptr;
    } else if (!fits(target, spline)) {
        return nullptr;
    }
    const double* t0p = j->t;
    const double* t1p = j->next->t;
    double t0 = *t0p, t1 = *t1p;

    // Control points of nodes j .. j + p, homogeneous while knots go in.
    nk_snode* first = target->node0;
    {
        nk_snode* from = j;
        for (nk_snode* to = first; to && from != past; to = to->next, from = from->next) {
            nk_vec_copy(from->Pw, to->Pw, w);
            if (spline->rat == 1)
                for (int i = 0; i < dim; ++i) to->Pw[i] *= from->Pw[dim];
        }
    }
    nk_snode* last = step(first, p);

    // t1 up to multiplicity p: each pass walks back from the last point.
    nk_snode* start = step(j, p);
    // Uniform quadratic example with t0 = 2, t1 = 3 and the next knot 4: one pass with alpha = (3
    // - 2) / (4 - 2) = 0.5, which moves the last point to the midpoint of the last two.
    for (; start && start->t != t1p; start = start->prev) {
        nk_snode* q = last;
        nk_snode* right = start;
        nk_snode* left = j;
        // Going backwards, q->prev still holds its value from before this pass when q is blended.
        for (; right->t != t1p; right = right->prev, left = left->prev, q = q->prev) {
            double tr = *right->t, tl = *left->t;
            double alpha = tr == tl ? 0.0 : (t1 - tl) / (tr - tl);
            blend(alpha, q->Pw, q->prev->Pw, w);
        }
    }

    // t0 up to multiplicity p: each pass walks forward from the first point.
    nk_snode* cursor = j;
    for (int i = 0; i < p - 1 && cursor->prev; ++i) cursor = cursor->prev;
    for (; cursor && cursor->t != t0p; cursor = cursor->next) {
        nk_snode* q = first;
        for (nk_snode* k = cursor; k->t != t0p; k = k->next, q = q->next) {
            double tk = *k->t;
            // The upper knot is t1 throughout because the passes above already gave t1 its full
            // multiplicity; swapping the two stages would break this. In the uniform example, tk =
            // 1 gives beta = (3 - 2) / (3 - 1) = 0.5.
            double beta = t1 == tk ? 0.0 : (t1 - t0) / (t1 - tk);
            blend(beta, q->Pw, q->next->Pw, w);
        }
    }

    // The blended points are homogeneous, so the flag must say so before a Cartesian source's
    // result is converted back.
    target->rat = spline->rat != 0 ? -1 : 0;
    if (spline->rat == 1) nk_spline_to_nonhomogeneous(target);
    target->ctype = spline->ctype;
    *target->node0->t = t0;
    *target->noden->t = t1;
    target->node = target->node0;
    // Out of date, as the class marks it.
    if (target->box) target->box->min[0] = 1.0, target->box->max[0] = -1.0;
    return target;
}

nk_spline* nk_spline_power_to_bezier(nk_spline* spline) {
    if (!spline || !spline->node0) return spline;
    int p = spline->m, w = width(spline);
    spline->ctype = spline->ctype == NK_POWER01 ? NK_BEZIER01 : NK_BEZIER;
    nk_snode* top = step(spline->node0, p);
    // From the top down: b_i needs a_j for j < i, which stay untouched until then.
    int i = p;
    for (nk_snode* node = top; node && i >= 0; node = node->prev, --i) {
        if (!node->Pw) continue;
        nk_vec_scale(1.0 / binomial(p, i), node->Pw, node->Pw, w);
        int jj = 0;
        // Adds the terms of b_i = sum of C(i, j) / C(p, j) a_j below j = i. Coefficients 1, 2, 2
        // give b_2 = 1 + 2 + 2 = 5, then b_1 = 1 + 2/2 = 2.
        for (nk_snode* a = spline->node0; a != node; a = a->next, ++jj)
            nk_vec_add_scaled_inplace(binomial(i, jj) / binomial(p, jj), a->Pw, node->Pw, w);
        if (node == spline->node0) break;
    }
    if (spline->rat < 0) nk_spline_to_nonhomogeneous(spline);
    spline->form = -2;
    // Replaces the type set at the top, unless the spline has its own evaluator.
    nk_spline_classify(spline);
    return spline;
}

nk_spline* nk_spline_bezier_to_power(nk_spline* spline) {
    if (!spline || !spline->node0) return spline;
    int p = spline->m;
    spline->ctype = spline->ctype == NK_BEZIER01 ? NK_POWER01 : NK_POWER;
    // Must precede the differences, which are linear in homogeneous coordinates but not in
    // Cartesian ones with weights.
    if (spline->rat > 0) nk_spline_to_homogeneous(spline);
    int w = width(spline);
    nk_snode* last = step(spline->node0, p);
    if (!last) return spline;
    nk_snode* node_i = spline->node0;
    for (int i = 0; i < p; ++i, node_i = node_i->next) {
        // After pass i, node i + 1 holds difference i + 1 of the points. Going from the end keeps
        // k->prev at its old value. Points 1, 2, 5 become 1, 1, 3 and then 1, 1, 2.
        for (nk_snode* k = last; k != node_i; k = k->prev) nk_vec_sub(k->Pw, k->prev->Pw, k->Pw, w);
        // Scaled after its pass, since the pass still subtracts the unscaled value. The 1, 1, 2
        // above ends as 1, 2, 2; the last node's factor is C(p, p) = 1.
        if (i >= 1) nk_vec_scale(binomial(p, i), node_i->Pw, node_i->Pw, w);
    }
    return spline;
}

nk_spline* nk_spline_span_power(nk_spline* spline, nk_spline* target, int* status) {
    if (status) *status = 0;
    nk_spline* result = extractable(spline) ? nk_spline_span_bezier(spline, target) : nullptr;
    if (!result) {
        if (status) *status = -1;
        return nullptr;
    }
    return nk_spline_bezier_to_power(result);
}

int nk_spline_classify(nk_spline* spline) {
    if (!spline) return 0;
    if (nk_spline_has_evaluator(spline)) return spline->ctype;
    int type = 0;
    if (spline->n == 1 && spline->m == 1) {
        type = NK_LINE;
    } else if (spline->n == 1 && spline->m == 2) {
        type = NK_PARABOLA;
        nk_snode* a = spline->node0;
        nk_snode* b = a ? a->next : nullptr;
        nk_snode* c = b ? b->next : nullptr;
        if (spline->rat != 0 && c && a->Pw && b->Pw && c->Pw) {
            double w0 = a->Pw[spline->dim], w1 = b->Pw[spline->dim], w2 = c->Pw[spline->dim];
            double w11 = w1 * w1;
            // Keeps the division below away from a vanishing middle weight.
            if (w11 <= nk_tol_eps_sq) {
                type = 0;
            } else {
                double k = w0 * w2 / w11;
                // Weights 1, 0.5, 1 give k = 4, an ellipse; 1, 2, 1 give k = 0.25, a hyperbola.
                type = std::fabs(k - 1.0) < nk_tol_1e20 ? NK_PARABOLA : k > 1.0 ? NK_ELLIPSE : NK_HYPERBOLA;
            }
        }
    }
    spline->ctype = type;
    return type;
}
