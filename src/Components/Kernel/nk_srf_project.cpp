/*
 * Projects a point onto a surface and returns the nearest parameters found. The search ranks the
 * patches by the distance to their boxes, visits them nearest first and stops once no remaining
 * box can beat the best squared distance. A patch is handled by sampling iso-curves for a start
 * and refining it with Newton, or by alternating iso-curves if Newton fails. The winner is then
 * polished on the whole surface and snapped to the domain ends. The search moves the surface's
 * current node to the winning patch.
 */
#include "Kernel/nk_srf_project.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_sample.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Coordinates inside the box add nothing: for the unit box and the point (2, 0.5, -1) the result
// is 1 + 0 + 1 = 2.
double box_dist2(const double* lo, const double* hi, const double* p) {
    double d2 = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double d = p[k] < lo[k] ? lo[k] - p[k] : p[k] > hi[k] ? p[k] - hi[k] : 0.0;
        d2 += d * d;
    }
    return d2;
}

// Squared distance from the point to the box of the current patch's points.
double patch_key(nk_surface* s, const double* p) {
    double lo[3], hi[3];
    nk_box box{lo, hi};
    // Without a box the key is 0, which sorts the patch to the front and keeps it from being
    // pruned.
    return nk_srf_patch_box(s, &box) ? box_dist2(lo, hi, p) : 0.0;
}

// Nearest point of the power-form curve; t in [0, 1], its squared distance.
double curve_nearest(nk_spline* curve, const double* p, double* t) {
    // Four entries leave room for a weight beside the three coordinates.
    double q[4] = {0, 0, 0, 0};
    *t = 0.0;
    nk_power_nearest_free(curve, p, t);
    nk_snode out{nullptr, nullptr, q, nullptr};
    nk_spline_eval_power(*t, 0, curve, &out);
    return nk_vec_dist2(q, p, 3);
}

void eval_power(nk_surface* patch, const double* uv, double* S) {
    nk_srf_node g{};
    g.Pw = S;
    nk_srf_eval_power(uv[0], uv[1], 0, 0, patch, &g);
}

// Start of the first and the last non-empty span along u (v).
double first_span(const nk_surface* s, bool along_u) {
    const nk_srf_node* n = s->node0;
    const double* k = along_u ? n->u : n->v;
    for (const nk_srf_node* m = along_u ? n->unext : n->vnext; m; m = along_u ? m->unext : m->vnext) {
        const double* x = along_u ? m->u : m->v;
        // Nodes on the same knot share one double, so comparing addresses, not values, tells where
        // a new knot begins.
        if (x != k) return *x - *k;
    }
    return 0.0;
}
double last_span(const nk_surface* s, bool along_u) {
    const nk_srf_node* n = s->noden;
    const double* k = along_u ? n->u : n->v;
    for (const nk_srf_node* m = along_u ? n->uprev : n->vprev; m; m = along_u ? m->uprev : m->vprev) {
        const double* x = along_u ? m->u : m->v;
        if (x != k) return *k - *x;
    }
    return 0.0;
}

}  // namespace

void nk_power_patch_grid(nk_surface* patch, const double* p, int m, int n, double* uv, double* d2) {
    // A negative value means that no curve has been tried yet; it is also what *d2 reports if none
    // could be built.
    double best = -1.0;
    nk_spline* along_v = nullptr;  // iso-curves at fixed u
    nk_spline* along_u = nullptr;
    for (int i = 0; i < m; ++i) {
        // Samples are evenly spaced, with m = 4 giving 0, 1/3, 2/3 and 1. The last is set to
        // exactly 1 to avoid rounding.
        const double u = m == 1 ? 0.0 : i == m - 1 ? 1.0 : double(i) / (m - 1);
        // The previous curve is handed back for reuse, so a single one per direction is released
        // at the end.
        along_v = nk_srf_power_iso_u(u, patch, along_v);
        if (!along_v) break;
        double t;
        const double d = curve_nearest(along_v, p, &t);
        if (best < 0 || d < best) best = d, uv[0] = u, uv[1] = t;
    }
    for (int j = 0; j < n; ++j) {
        const double v = n == 1 ? 0.0 : j == n - 1 ? 1.0 : double(j) / (n - 1);
        along_u = nk_srf_power_iso_v(v, patch, along_u);
        if (!along_u) break;
        double t;
        const double d = curve_nearest(along_u, p, &t);
        if (best < 0 || d < best) best = d, uv[0] = t, uv[1] = v;
    }
    nk_spline_release(&along_v);
    nk_spline_release(&along_u);
    *d2 = best;
}

int nk_power_patch_iso_project(nk_surface* patch, const double* p, double tol, int steps, double* uv,
                               double* d2) {
    // Work over the unit square; a type-101 patch is restored afterwards.
    const int type = patch->stype;
    const double u0 = *patch->node0->u, u1 = *patch->node0->unext->u;
    const double v0 = *patch->node0->v, v1 = *patch->node0->vnext->v;
    const bool local = type != NK_SRF_POWER01;
    if (local) {
        // For a domain [2, 4] a start of 3 becomes 0.5. The type is switched along with it so that
        // the evaluators read uv as unit-square values.
        uv[0] = (uv[0] - u0) / (u1 - u0);
        uv[1] = (uv[1] - v0) / (v1 - v0);
        patch->stype = NK_SRF_POWER01;
    }
    double S[3], next[3];
    eval_power(patch, uv, S);
    nk_spline* along_v = nullptr;
    nk_spline* along_u = nullptr;
    bool converged = false;
    // Fixes u and finds the nearest v on that curve, then fixes the new v and finds u. Each half
    // step searches a curve through the current point, so the distance should not grow.
    for (int k = 0; k < steps && !converged; ++k) {
        double t;
        along_v = nk_srf_power_iso_u(uv[0], patch, along_v);
        if (!along_v) break;
        curve_nearest(along_v, p, &t);
        uv[1] = t;
        along_u = nk_srf_power_iso_v(uv[1], patch, along_u);
        if (!along_u) break;
        curve_nearest(along_u, p, &t);
        uv[0] = t;
        eval_power(patch, uv, next);
        // Stops once the foot point moved by at most tol / 2, compared as squares.
        converged = nk_vec_dist2(next, S, 3) <= tol * tol / 4;
        nk_vec_copy(next, S, 3);
    }
    nk_spline_release(&along_v);
    nk_spline_release(&along_u);
    *d2 = nk_vec_dist2(p, S, 3);
    // The type and the domain parameters are restored whether or not the loop converged, and *d2
    // is set in both cases.
    if (local) {
        patch->stype = type;
        uv[0] = u0 + uv[0] * (u1 - u0);
        uv[1] = v0 + uv[1] * (v1 - v0);
    }
    return converged ? 1 : 0;
}

int nk_bezier_patch_project(nk_surface* patch, void*, const double* p, double* uv, double* d2) {
    // The iso-curve steps need the power form, so they work on a converted copy while Newton runs
    // on the original patch.
    nk_surface* power = nk_srf_copy(patch, nullptr);
    if (!power) return 0;
    nk_srf_bezier_to_power(power);
    power->stype = NK_SRF_POWER01;
    const bool custom = nk_srf_has_evaluator(patch) != 0;
    double start[2] = {0, 0}, grid_d2 = 0.0;
    // The sample counts follow the degrees, except that a surface with its own evaluator gets 3 by
    // 3.
    nk_power_patch_grid(power, p, custom ? 3 : patch->mu, custom ? 3 : patch->mv, start, &grid_d2);
    const double ua = *patch->node0->u, ub = *patch->noden->u, va = *patch->node0->v, vb = *patch->noden->v;
    double u = ua + start[0] * (ub - ua), v = va + start[1] * (vb - va), foot[3];
    if (nk_srf_newton_project(patch, p, &u, &v, foot, -1e-6)) {
        // Results go back as shares of the patch in [0, 1], which is what nk_srf_patch_search
        // expects of its callback.
        uv[0] = (u - ua) / (ub - ua);
        uv[1] = (v - va) / (vb - va);
        *d2 = nk_vec_dist2(foot, p, 3);
    } else {
        uv[0] = start[0], uv[1] = start[1];
        // Newton failed, so the alternating search goes on from the grid start; the copy is
        // already on the unit square and uv needs no mapping.
        nk_power_patch_iso_project(power, p, 1e-6, 16, uv, d2);
    }
    nk_srf_release(&power);
    return 1;
}

int nk_srf_patch_search(nk_surface* s, nk_patch_project_fn callback, void* argument, const double* p,
                        double* uv, double* best, int* status) {
    *status = 0;
    if (!s || !s->node0 || !s->noden || s->dim != 3 || !callback) return 0;
    // Starts of the non-empty spans: column offsets along u, row nodes along v.
    std::vector<int> columns;
    std::vector<nk_srf_node*> rows;
    int offset = 0;
    for (nk_srf_node* c = s->node0; c && c->unext && offset < s->nu; c = c->unext, ++offset)
        if (c->unext->u != c->u) columns.push_back(offset);
    int row = 0;
    for (nk_srf_node* r = s->node0; r && r->vnext && row < s->nv; r = r->vnext, ++row)
        if (r->vnext->v != r->v) rows.push_back(r);
    const int count = int(columns.size() * rows.size());
    if (count == 0) return 0;
    std::vector<nk_srf_node*> nodes;
    std::vector<double> keys;
    std::vector<int> order(std::size_t(count), 0);
    nodes.reserve(std::size_t(count));
    keys.reserve(std::size_t(count));
    // Ranking the patches moves the current node, so the old one is kept for the case that nothing
    // is found.
    nk_srf_node* const current = s->node;
    for (nk_srf_node* r : rows) {
        nk_srf_node* n = r;
        int at = 0;
        for (int c : columns) {
            // The walk goes on from the previous column instead of restarting at the row's first
            // node.
            for (; at < c; ++at) n = n->unext;
            s->node = n;
            nodes.push_back(n);
            keys.push_back(patch_key(s, p));
        }
    }
    nk_sort_index_double(keys.data(), order.data(), count);
    nk_surface* target = nullptr;
    nk_srf_node* found = nullptr;
    for (int k = 0; k < count; ++k) {
        const int i = order[std::size_t(k)];
        // Keys ascend, so once one exceeds the best squared distance the later ones do too. A
        // *best of -1 or less means no bound yet; a caller may also pass in a bound of its own.
        if (*best > -1.0 && *best < keys[std::size_t(i)]) break;
        s->node = nodes[std::size_t(i)];
        nk_surface* patch = nk_srf_patch_bezier(s, target, status);
        if (!patch) {
            // A null patch with a zero status is just skipped; a non-zero status ends the search
            // but keeps what was found so far.
            if (*status != 0) break;
            continue;
        }
        // The patch is passed to the next extraction for reuse and freed once after the loop.
        target = patch;
        patch->node = patch->node0;
        // The extracted patch has its own box, which may rule it out before the costly projection.
        if (*best > -1.0 && *best < patch_key(patch, p)) continue;
        double local[2], d2 = 0.0;
        if (!callback(patch, argument, p, local, &d2)) continue;
        // Ties keep the earlier patch, because an equal distance does not replace it.
        if (*best > -1.0 && !(d2 < *best)) continue;
        const double ua = *patch->node0->u, ub = *patch->noden->u, va = *patch->node0->v,
                     vb = *patch->noden->v;
        uv[0] = ua + local[0] * (ub - ua);
        uv[1] = va + local[1] * (vb - va);
        *best = d2;
        found = nodes[std::size_t(i)];
    }
    nk_srf_free(&target);
    s->node = found ? found : current;
    return found ? 1 : 0;
}

int nk_srf_project(nk_surface* s, const double* p, double* uv, int* status) {
    // Below -1, so the search starts without a bound.
    double best = -2.0;
    if (!nk_srf_patch_search(s, nk_bezier_patch_project, nullptr, p, uv, &best, status)) return 0;
    double before[3], after[3], u = uv[0], v = uv[1];
    nk_srf_eval_point(uv[0], uv[1], s, before);
    if (nk_srf_newton_project(s, p, &u, &v, nullptr, -1.0)) {
        nk_srf_eval_point(u, v, s, after);
        double closer = 0.0;
        // The sum equals |p - before|^2 - |p - after|^2, so a positive value means Newton came
        // closer. In one dimension with before 0, after 1 and p = 2 it is 1 * (4 - 1) = 3, which
        // is 4 - 1.
        for (int k = 0; k < 3; ++k) closer += (after[k] - before[k]) * (2 * p[k] - after[k] - before[k]);
        if (closer > 0.0) uv[0] = u, uv[1] = v;
    }
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    // Parameters within ten rounding units of an end, scaled by the length of the span there,
    // become exactly that end; values beyond it are pulled back too.
    if (uv[0] < u0 + 10 * kEps * first_span(s, true)) uv[0] = u0;
    if (uv[0] > u1 - 10 * kEps * last_span(s, true)) uv[0] = u1;
    if (uv[1] < v0 + 10 * kEps * first_span(s, false)) uv[1] = v0;
    if (uv[1] > v1 - 10 * kEps * last_span(s, false)) uv[1] = v1;
    return 1;
}
