/*
 * Keeps the ordinary net of a custom-evaluated surface, and curves taken from it, in step with the
 * evaluator attached as an attribute. Control points are overwritten with evaluated points at
 * their nodes' knots, so the net roughly follows the true shape. A split cuts the net, hands the
 * evaluator to the second piece and resamples both. An iso-curve can get an evaluator of its own,
 * which forwards to the surface through a small client record.
 */
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_sample.h"
#include "Kernel/nk_surface.h"

namespace {

enum { MAX_DIM = 16 };

nk_evaluator* srf_record(nk_surface* s) {
    return static_cast<nk_evaluator*>(nk_attr_find(&s->attrs, NK_ATTR_SRF_EVALUATOR));
}

// What an iso-curve's evaluator needs to reach back into its surface.
struct iso_client {
    int direction;  // 1: the curve runs along u at v = parameter
    double parameter;
    // Held by pointer and used at each evaluation, so the surface must outlive the curve's
    // evaluator.
    nk_surface* surface;
};

// Direction 1 evaluates at (t, parameter) with derivatives in u, the other at (parameter, t) with
// derivatives in v. One of the two orders is always 0, so the surface's triangular output list
// shrinks to out[0] .. out[order].
int iso_evaluate(double t, int order, nk_spline* curve, double** out) {
    auto* record = static_cast<nk_evaluator*>(nk_attr_find(&curve->attrs, NK_ATTR_SPLINE_EVALUATOR));
    if (!record || !record->client) return 2;
    const auto* c = static_cast<const iso_client*>(record->client);
    if (c->direction == 1)
        nk_srf_evaluator_eval(t, c->parameter, order, 0, c->surface, out);
    else
        nk_srf_evaluator_eval(c->parameter, t, 0, order, c->surface, out);
    return 0;
}

void iso_release(nk_evaluator* record) { nk_free_hook(&record->client, sizeof(iso_client)); }

}  // namespace

void nk_spline_sample_at_knots(nk_spline* spline) {
    if (!spline || spline->dim < 1 || spline->dim > MAX_DIM) return;
    const int d = spline->dim;
    for (nk_snode* n = spline->node0; n && n->Pw && n->t; n = n->next) {
        double p[MAX_DIM];
        nk_eval_point(*n->t, spline, p);
        for (int k = 0; k < d; ++k) n->Pw[k] = p[k];
        // Evaluated points are plain coordinates, so a weight of 1 keeps them unchanged.
        if (spline->rat != 0) n->Pw[d] = 1.0;
    }
    nk_ob_box_invalidate(spline);
}

void nk_srf_evaluator_refresh(nk_surface* s) {
    if (!s || !s->node0 || s->dim < 1 || s->dim > MAX_DIM) return;
    const int d = s->dim;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    for (nk_srf_node* row = s->node0; row; row = row->vnext)
        for (nk_srf_node* n = row; n; n = n->unext) {
            if (!n->Pw || !n->u || !n->v) continue;
            double p[MAX_DIM] = {};
            double* out[1] = {p};
            nk_srf_evaluator_eval(*n->u, *n->v, 0, 0, s, out);
            for (int k = 0; k < d; ++k) n->Pw[k] = p[k];
            if (rational) n->Pw[d] = 1.0;
        }
    // The points have moved, so the old box is dropped before the net is analysed and boxed again.
    nk_ob_box_invalidate(s);
    nk_srf_analyse(s);
    nk_srf_box_compute(s);
    nk_srf_evaluator_poles(s);
    s->stype = 0;
}

int nk_srf_evaluator_split(nk_surface* s, int direction, double parameter, nk_surface* lower) {
    if (!s || !lower || !srf_record(s)) return 1;
    if (lower->attrs) nk_attr_free_all(&lower->attrs);
    // Detached, the split below sees a plain net and does not come back here.
    nk_attr* attrs = s->attrs;
    s->attrs = nullptr;
    if (direction == 1)
        nk_srf_patch_split_v(s, parameter, lower);
    else
        nk_srf_patch_split_u(s, parameter, lower);
    s->attrs = attrs;
    // The second piece needs its evaluator before its refresh, which reads the new points through
    // it.
    nk_srf_evaluator_copy(s, lower, 0);
    nk_srf_evaluator_refresh(s);
    nk_srf_evaluator_refresh(lower);
    return 0;
}

nk_spline* nk_srf_evaluator_iso(nk_surface* s, nk_spline* target, int direction, double parameter) {
    nk_evaluator* record = s ? srf_record(s) : nullptr;
    if (!record) return nullptr;
    // A surface with its own iso function handles the whole request, including the use of target.
    if (record->ops && record->ops[0])
        return reinterpret_cast<nk_srf_evaluator_iso_fn>(record->ops[0])(s, target, direction, parameter);
    nk_spline* curve = target;
    if (curve) {
        if (curve->attrs) nk_attr_free_all(&curve->attrs);
    } else {
        curve = direction == 1 ? nk_srf_iso_v(parameter, s, nullptr) : nk_srf_iso_u(parameter, s, nullptr);
        if (!curve) return nullptr;
    }
    auto* client = static_cast<iso_client*>(nk_malloc_hook(sizeof(iso_client)));
    // From here on a failure still returns the curve, but without an evaluator.
    if (!client) return curve;
    *client = {direction, parameter, s};
    nk_evaluator* e =
        nk_evaluator_new(curve, 0, 0, 1, nullptr, client, reinterpret_cast<nk_evaluator_fn>(iso_evaluate),
                         reinterpret_cast<nk_evaluator_fn>(iso_release));
    if (!e) {
        void* raw = client;
        nk_free_hook(&raw, sizeof(iso_client));
        return curve;
    }
    if (nk_attr_add(&curve->attrs, e, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 1) != 1) {
        void* raw = e;
        nk_spline_evaluator_free(&raw);
    }
    nk_spline_sample_at_knots(curve);
    nk_ob_box(curve);
    return curve;
}
