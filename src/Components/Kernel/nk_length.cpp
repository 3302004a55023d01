/*
 * Measures a spline's length by integrating the speed |C'(t)| over one span at a time; degree 1
 * and NK_CIRCLE spans use closed formulas instead. The span functions work on whatever span
 * s->node marks, so nk_arc_length steps that node along the list and puts it back at the end.
 * Splines in other forms are first turned, span by span, into a scratch power form. The total and
 * the per-span lengths are kept as an attribute on the spline, which a later call looks up before
 * it evaluates anything.
 */
#include "Kernel/nk_length.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr int kRombergLevels = 19;

}  // namespace

// Row k halves the step, adding just the new midpoints to the trapezoid sum, and cancels one more
// error term per column. For f = t^2 on [0, 1], previous[0] is 0.5, the midpoint gives row[0] =
// (0.5 + 0.25) / 2 = 0.375, and row[1] = (4 * 0.375 - 0.5) / 3 = 1/3. A call that does not
// converge costs 262145 evaluations of f.
int nk_romberg(nk_real_fn f, void* data, double a, double b, double tolerance, double* result) {
    double previous[kRombergLevels], row[kRombergLevels];
    double h = b - a;
    previous[0] = h / 2 * (f(a, data) + f(b, data));
    double limit = tolerance > kEps ? tolerance : kEps;
    *result = previous[0];
    long panels = 1;
    for (int k = 1; k < kRombergLevels; ++k) {
        double sum = 0.0;
        for (long i = 0; i < panels; ++i) sum += f(a + (i + 0.5) * h, data);
        row[0] = (previous[0] + h * sum) / 2;
        double power = 1.0;
        for (int j = 1; j <= k; ++j) {
            power *= 4.0;
            row[j] = (power * row[j - 1] - previous[j - 1]) / (power - 1.0);
        }
        *result = row[k];
        // The limit is absolute, not relative to the size of the integral.
        if (k >= 2 && std::fabs(row[k] - row[k - 1]) < limit) return 0;
        for (int j = 0; j <= k; ++j) previous[j] = row[j];
        h /= 2;
        panels *= 2;
    }
    return 1;
}

double nk_arc_length_speed(double t, void* data) {
    auto* d = static_cast<nk_length_speed*>(data);
    nk_spline* s = d->spline;
    int status;
    if (s->ctype == NK_POWER || s->ctype == NK_POWER01) {
        if (s->rat != 0)
            status = nk_spline_eval_power(t, 1, s, d->chain);
        else
            status = nk_spline_deriv_power(t, s, d->chain[1].Pw);
    } else {
        status = nk_spline_eval_chain(t, 1, s, d->chain);
    }
    (void)status;
    return nk_vec_len(d->chain[1].Pw, s->dim);
}

// With cb the cosine of the angle at b, the arc is (pi - angle) * |ac| / sin(angle). For a = (1,
// 0), b = (0, 1), c = (-1, 0): A = B = 2, C = 4, cb = 0, s = 1, so the result is pi / 2 * 2 = pi.
double nk_arc_length_circle(const double* a, const double* b, const double* c, int dim) {
    double A = nk_vec_dist2(a, b, dim), B = nk_vec_dist2(b, c, dim), C = nk_vec_dist2(a, c, dim);
    double r = std::sqrt(A) * std::sqrt(B);
    if (r <= 1e-12) return 0.0;
    double cb = (A + B - C) / (2 * r);
    double s = std::sqrt(std::fabs(1 - cb * cb));
    if (s >= 1.4901161193847656e-08) return std::acos(-cb) * std::sqrt(C) / s;
    // The sine is too small to divide by: either b lies between a and c on a line (cb < 0), or a
    // and c coincide and |ab| is the diameter of a full circle.
    return cb < 0 ? std::sqrt(A) + std::sqrt(B) : M_PI * std::sqrt(A);
}

double nk_span_length(nk_spline* s, double tolerance, int* failed) {
    *failed = 0;
    nk_snode* c = s ? s->node : nullptr;
    // Neighbouring nodes that share one knot pointer mark a span of zero length.
    if (!c || !c->next || !c->t || !c->next->t || c->t == c->next->t) return 0.0;
    int dim = s->dim;
    if (s->m == 1) {
        if (!c->Pw || !c->next->Pw) return 0.0;
        return nk_vec_dist(c->Pw, c->next->Pw, dim);
    }
    double t0 = *c->t, t1 = *c->next->t;
    if (s->ctype == NK_POWER01) t0 = 0.0, t1 = 1.0;
    double buffers[3][NK_SPLINE_MAX_DEGREE + 2];
    if (dim > NK_SPLINE_MAX_DEGREE) return 0.0;
    if (s->ctype == NK_CIRCLE) {
        nk_spline_eval_point(t0, s, buffers[0]);
        nk_spline_eval_point((t0 + t1) / 2, s, buffers[1]);
        nk_spline_eval_point(t1, s, buffers[2]);
        return nk_arc_length_circle(buffers[0], buffers[1], buffers[2], dim);
    }
    nk_length_speed data;
    data.spline = s;
    nk_deriv_list2(&data.chain[0], &data.chain[1], buffers[0], buffers[1]);
    double length = 0.0;
    *failed = nk_romberg(nk_arc_length_speed, &data, t0, t1, tolerance, &length);
    return length;
}

double nk_arc_length(nk_spline* s, double tolerance, int* failures) {
    if (failures) *failures = 0;
    if (!s) return 0.0;
    double tau = tolerance > 0 ? tolerance : 1e-6;
    auto* cached = static_cast<nk_arclen_cache*>(nk_attr_find(&s->attrs, NK_ATTR_ARCLEN));
    // A looser or equal request reuses the total: with a cached tolerance of 1e-3, 9.995e-4 is
    // still served and 1e-4 is measured anew.
    if (cached && tau > cached->tol - 1e-6) return cached->length;
    if (cached) {
        void* old = nk_attr_take(&s->attrs, NK_ATTR_ARCLEN);
        nk_attr_destroy(&old, NK_ATTR_ARCLEN, sizeof(nk_arclen_cache));
    }
    nk_arclen_cache* record = nk_arclen_cache_new(tau);
    int n = s->n;
    if (n <= 0 || !s->node0) {
        if (record) {
            if (nk_attr_add(&s->attrs, record, NK_ATTR_ARCLEN, sizeof(nk_arclen_cache), 0) != 1)
                nk_arclen_cache_free(&record);
        }
        return 0.0;
    }
    double per_span = tau / n;
    bool convert = s->ctype != NK_POWER && s->ctype != NK_POWER01 && s->ctype != NK_CIRCLE && s->m >= 2;
    nk_spline* scratch = nullptr;
    nk_snode* saved = s->node;
    double total = 0.0;
    int failed_spans = 0;
    bool complete = record != nullptr;
    nk_arclen_span* last = nullptr;
    for (nk_snode* node = s->node0; node && node != s->noden; node = node->next) {
        if (!node->next || node->next->t == node->t) continue;
        s->node = node;
        int failed = 0;
        double length = 0.0;
        if (convert) {
            int status = 0;
            nk_spline* target = nk_spline_span_power(s, scratch, &status);
            if (!target) {
                complete = false;
                continue;
            }
            // Handing the last result back in lets the spans share a scratch spline, released once
            // after the loop.
            scratch = target;
            length = nk_span_length(scratch, per_span, &failed);
        } else {
            length = nk_span_length(s, per_span, &failed);
        }
        if (failed) ++failed_spans;
        total += length;
        if (record) {
            nk_arclen_span* entry = nk_arclen_span_new(last, node);
            if (!entry) {
                complete = false;
            } else {
                entry->length = length;
                if (!record->first) record->first = entry;
                last = entry;
            }
        }
    }
    nk_spline_release(&scratch);
    s->node = saved;
    if (failures) *failures = failed_spans;
    if (record) {
        record->length = total;
        // A total with failed spans, or one whose record is incomplete, is not kept.
        if (failed_spans > 0 || !complete ||
            nk_attr_add(&s->attrs, record, NK_ATTR_ARCLEN, sizeof(nk_arclen_cache), 0) != 1)
            nk_arclen_cache_free(&record);
    }
    return total;
}

// out must not overlap v, since out[0] is written before the later rows read v.
void nk_xform_vector(double** m, const double* v, double* out, int n, int count) {
    for (int i = 0; i < count; ++i) out[i] = nk_vec_dot(m[i], v, n);
}
