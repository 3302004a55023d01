/*
 * Searches for the nearest point level by level: a curve hands its splines down, a spline its
 * spans, and a span is turned into power form, where candidate parameters are evaluated. All
 * levels share the caller's best and t, so a good result in one place lets boxes elsewhere be
 * skipped. The position is returned partly in the objects: curve->bs and spline->node are set to
 * the winning spline and span. These writes mean that searches on the same object must not
 * overlap.
 */
#include "Kernel/nk_nearest.h"

#include "Kernel/nk_bezier.h"
#include "Kernel/nk_box.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_sample.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

enum { STACK_ENTRIES = 10, MAX_DIM = 4 };

// Squared distance from p to the box of count control points from node,
// Cartesian coordinates (homogeneous ones divided by their weight).
double points_box_dist2(const nk_snode* node, int count, int rat, const double* p, int dim) {
    double lo[MAX_DIM], hi[MAX_DIM];
    for (int j = 0; j < count; ++j, node = node->next) {
        // With rat equal to -1 the weight follows the coordinates: in 2D, (6, 4, 2) stands for the
        // point (3, 2).
        double w = rat == -1 ? node->Pw[dim] : 1.0;
        for (int i = 0; i < dim; ++i) {
            double x = node->Pw[i] / w;
            if (j == 0 || x < lo[i]) lo[i] = x;
            if (j == 0 || x > hi[i]) hi[i] = x;
        }
    }
    nk_box box{lo, hi};
    return nk_box_dist2(&box, p, dim);
}

// Working arrays on the stack for up to STACK_ENTRIES entries.
struct Work {
    double stack_dist[STACK_ENTRIES];
    int stack_index[STACK_ENTRIES];
    void* stack_item[STACK_ENTRIES];
    double* dist = stack_dist;
    int* index = stack_index;
    void** item = stack_item;
    int n = 0;
    bool heap = false;
    bool ok = true;
    // Up to 10 entries need no allocation; from 11 on three heap blocks are used. If one of them
    // fails, ok is false and the arrays must not be touched.
    explicit Work(int count) : n(count) {
        if (count <= STACK_ENTRIES) return;
        heap = true;
        dist = static_cast<double*>(nk_malloc_hook(sizeof(double) * std::size_t(count)));
        index = static_cast<int*>(nk_malloc_hook(sizeof(int) * std::size_t(count)));
        item = static_cast<void**>(nk_malloc_hook(sizeof(void*) * std::size_t(count)));
        ok = dist && index && item;
    }
    // Also runs after a partly failed allocation, hence the test of each block. The sizes come
    // from n, which must therefore stay as constructed.
    ~Work() {
        if (!heap) return;
        void* block = dist;
        if (block) nk_free_hook(&block, sizeof(double) * std::size_t(n));
        block = index;
        if (block) nk_free_hook(&block, sizeof(int) * std::size_t(n));
        block = item;
        if (block) nk_free_hook(&block, sizeof(void*) * std::size_t(n));
    }
    // A copy would point into the stack arrays of the other object, or free its heap blocks a
    // second time.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

}  // namespace

int nk_no_candidates(nk_spline*, int, double**) { return -1; }

int nk_power_nearest(nk_spline* segment, nk_candidates_fn candidates, int caller, const double* point,
                     double* best, double* t) {
    int dim = segment->dim;
    if (dim > MAX_DIM) return 0;
    double* given = nullptr;
    int count = candidates ? candidates(segment, caller, &given) : -1;
    // Leaves two places for the ends beside the stationary parameters.
    double own[3 * NK_BERN_MAX_DEGREE + 2];
    double* list = given;
    if (count < 0) {
        static const double unit[2] = {0.0, 1.0};
        // Results are stored from own[1] on, which leaves room for the start: with 0.3 and 0.7
        // found, the list becomes 0, 0.3, 0.7, 1 and count is 4. A negative n leaves only
        // parameter 0 to try.
        int n = nk_spline_foot_params(point, segment, unit, own + 1);
        own[0] = 0.0;
        if (n < 0) {
            count = 1;
        } else {
            own[n + 1] = 1.0;
            count = n + 2;
        }
        list = own;
    }
    if (count <= 0 || !list) return 0;
    int improved = 0;
    bool visited = false;
    double c[MAX_DIM + 1];
    nk_snode out{nullptr, nullptr, c, nullptr};
    for (int i = 0; i < count; ++i) {
        // Skips neighbouring equals, as when a stationary parameter coincides with an end.
        if (i > 0 && list[i] == list[i - 1]) continue;
        nk_spline_eval_power(list[i], 0, segment, &out);
        double d = nk_vec_dist2(c, point, dim);
        // A squared distance is never below the -2 that stands for none yet, so the first
        // candidate needs its own condition. After that only a strictly smaller distance wins, and
        // ties keep the earlier parameter.
        if ((!visited && *best < -1.0) || d < *best) {
            *best = d;
            *t = list[i];
            improved = 1;
        }
        visited = true;
    }
    return improved;
}

int nk_power_nearest_free(nk_spline* segment, const double* point, double* t) {
    // The distance found is dropped; only the parameter goes back to the caller.
    double best = -2.0;
    return nk_power_nearest(segment, nk_no_candidates, 0, point, &best, t);
}

// Works on the span that starts at spline->node, which the caller must have set.
int nk_span_nearest(nk_spline* spline, nk_candidates_fn candidates, int caller, const double* point,
                    double* best, double* t, int* error) {
    *error = 0;
    if (spline->dim > MAX_DIM || !spline->node || !spline->node->next) return 0;
    nk_spline* span = nk_spline_span_bezier(spline, nullptr);
    if (!span) return 0;
    // The box test needs the control points, so it must come before the conversion below replaces
    // them with power coefficients.
    if (*best > -1.0 && points_box_dist2(span->node0, span->m + 1, span->rat, point, span->dim) > *best) {
        nk_spline_release(&span);
        return 0;
    }
    nk_spline_bezier_to_power(span);
    span->ctype = NK_POWER01;
    double s = 0.0;
    int improved = nk_power_nearest(span, candidates, caller, point, best, &s);
    if (improved) {
        // Maps s from the unit interval to the knots of the span: between 2 and 5, s = 0.5 gives
        // 3.5.
        double t0 = *spline->node->t, t1 = *spline->node->next->t;
        *t = t0 + s * (t1 - t0);
        // Rounding in the sum could carry the parameter just past the end knot.
        if (*t > t1) *t = t1;
    }
    nk_spline_release(&span);
    return improved;
}

int nk_spline_nearest_cb(nk_spline* spline, nk_candidates_fn candidates, int caller, const double* point,
                         double* best, double* t, int* error) {
    *error = 0;
    int dim = spline->dim, p = spline->m;
    if (dim > MAX_DIM) return 0;
    int spans = nk_spline_count_spans(spline);
    if (spans <= 0) return 0;
    Work work(spans);
    if (!work.ok) return 0;
    int n = 0;
    for (nk_snode* node = spline->node0; node != spline->noden && n < spans; node = node->next) {
        // Repeated knots share one stored double, so equal pointers mean a span of no length.
        if (node->t == node->next->t) continue;
        work.dist[n] = points_box_dist2(node, p + 1, spline->rat, point, dim);
        work.item[n++] = node;
    }
    nk_sort_index_double(work.dist, work.index, n);
    // nk_span_nearest takes its span from spline->node, so the loop below moves it; without a
    // winner the old position is put back.
    nk_snode* saved = spline->node;
    nk_snode* winner = nullptr;
    for (int i = 0; i < n; ++i) {
        int k = work.index[i];
        // The boxes are sorted, so the rest are at least as far and the loop can end: with best 4
        // and boxes at 1, 3 and 9 it stops at 9.
        if (*best > -1.0 && *best < work.dist[k]) break;
        spline->node = static_cast<nk_snode*>(work.item[k]);
        int span_error = 0;
        // A span reports success only if it beat all earlier ones, so the last success is the
        // winner.
        if (nk_span_nearest(spline, candidates, caller, point, best, t, &span_error)) winner = spline->node;
    }
    spline->node = winner ? winner : saved;
    return winner ? 1 : 0;
}

int nk_spline_nearest(nk_spline* spline, const double* point, double* t, int* error) {
    double best = -2.0;
    return nk_spline_nearest_cb(spline, nk_no_candidates, 0, point, &best, t, error);
}

int nk_curve_nearest_cb(nk_curve* curve, nk_candidates_fn candidates, int caller, const double* point,
                        double* best, double* t, int* error) {
    *error = 0;
    int count = nk_curve_count(curve);
    if (count <= 0 || !curve->bs0) return 0;
    Work work(count);
    if (!work.ok) return 0;
    nk_spline* s = curve->bs0;
    int n = 0;
    for (int i = 0; i < count && s; ++i, s = s->next) {
        nk_box* box = nk_ob_box(s);
        // A spline without a box counts as distance 0, so it is not skipped on a distance that is
        // unknown.
        work.dist[n] = box ? nk_box_dist2(box, point, curve->dim) : 0.0;
        work.item[n++] = s;
    }
    nk_sort_index_double(work.dist, work.index, n);
    nk_spline* winner = nullptr;
    for (int i = 0; i < n; ++i) {
        int k = work.index[i];
        if (*best > -1.0 && *best < work.dist[k]) break;
        auto* spline = static_cast<nk_spline*>(work.item[k]);
        int spline_error = 0;
        if (nk_spline_nearest_cb(spline, candidates, caller, point, best, t, &spline_error)) winner = spline;
    }
    // curve->bs changes only on success. A spline that led for a while and was then beaten keeps
    // its node at its own best span.
    if (winner) curve->bs = winner;
    return winner ? 1 : 0;
}

int nk_curve_nearest(nk_curve* curve, const double* point, double* t, int* error) {
    // Starting below -1 means any first candidate is accepted, with no distance to beat.
    double best = -2.0;
    return nk_curve_nearest_cb(curve, nk_no_candidates, 0, point, &best, t, error);
}
