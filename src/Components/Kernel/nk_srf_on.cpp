/*
 * Decides whether a point lies on a surface within a tolerance, and finds foot points.
 * nk_srf_point_on_test first rejects by the surface's box, then walks the non-empty knot spans,
 * drops those whose control points are too far away, and turns the rest into Bezier patches for
 * bezier_point_on. The tests run from cheap to costly, with the Newton search last. One scratch
 * patch serves all spans, and the surface's current node is moved during the walk and put back at
 * the end.
 */
#include "Kernel/nk_srf_on.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_srf_point_on.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_surface.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One Bezier patch: oriented box first, then the holder's Newton search.
int bezier_point_on(nk_surface* s, const double* point, double tol, double* params) {
    nk_box* box = nk_ob_box(s);
    if (!box) return -1;
    // nk_box_near is given the squared tolerance, whereas nk_obox_near below takes the plain one
    // and squares its own sum.
    if (!nk_box_near(box, point, tol * tol, 3)) return 0;
    nk_obox frame{};
    if (nk_srf_obox(s, &frame) != 0) return -1;
    double ab[2];
    if (!nk_obox_near(&frame, point, tol, ab)) return 0;
    nk_srf_holder holder{nullptr, nullptr, nullptr, nullptr, 0};
    if (s->ratu < 0 || s->ratv < 0)
        holder.homogeneous = s;
    else
        holder.nonhomogeneous = s;
    nk_point_on_result result{};
    int failed = 0;
    const int found = nk_srf_point_on(point, &holder, tol, &result, &failed);
    // Disposed before failed and found are examined, so that failure and miss pass through it as
    // well.
    nk_srf_holder_dispose(&holder, s);
    if (failed) return -1;
    if (!found) return 0;
    if (params) params[0] = result.uv[0], params[1] = result.uv[1];
    return 1;
}

// Whether the control points of the span at node (Cartesian, weights
// positive) keep it farther than tol from the point. Such a span's Bezier
// patch lies inside the same box, so its test would answer 0.
bool span_far(const nk_surface* s, const nk_srf_node* node, const double* point, double tol) {
    const int d = s->dim;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const nk_srf_node* column = node;
    for (int i = 0; i <= s->mu; ++i, column = column->unext) {
        if (!column) return false;
        const nk_srf_node* n = column;
        for (int j = 0; j <= s->mv; ++j, n = n->vnext) {
            if (!n || !n->Pw) return false;
            double w = 1.0;
            if (rational) {
                w = n->Pw[d];
                // A weight that is not positive, or is NaN, breaks the rule that the patch stays
                // within its control points' box, so the span is kept for the full test.
                if (!(w > 0.0)) return false;
                // Positive flags mean the coordinates are already Cartesian; only the homogeneous
                // form is divided by the weight.
                if (s->ratu > 0 || s->ratv > 0) w = 1.0;
            }
            for (int k = 0; k < 3; ++k) {
                const double x = n->Pw[k] / w;
                lo[k] = std::min(lo[k], x), hi[k] = std::max(hi[k], x);
            }
        }
    }
    double gap = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double e = point[k] < lo[k] ? lo[k] - point[k] : point[k] > hi[k] ? point[k] - hi[k] : 0.0;
        gap += e * e;
    }
    // The comparison is strict, so a span exactly tol away is still tested.
    return gap > tol * tol;
}

}  // namespace

int nk_srf_point_on_test(nk_surface* s, const double* point, double tol, double* params) {
    if (!s || !point || !s->node0 || s->dim != 3) return -1;
    nk_box* box = nk_ob_box(s);
    if (!box) return -1;
    if (!nk_box_near(box, point, tol * tol, 3)) return 0;
    if (nk_srf_is_bezier(s)) return bezier_point_on(s, point, tol, params);
    nk_srf_node* const current = s->node;
    std::vector<int> columns;
    int offset = 0;
    // Neighbouring nodes that share one knot pointer enclose an empty span. With the pointers A,
    // A, B, C and nu = 3, the offsets kept are 1 and 2.
    for (nk_srf_node* c = s->node0; c && c->unext && offset < s->nu; c = c->unext, ++offset)
        if (c->unext->u != c->u) columns.push_back(offset);
    const int r = s->ratu != 0 || s->ratv != 0 ? -1 : 0;
    nk_surface* patch = nullptr;
    int answer = 0, row = 0;
    for (nk_srf_node* rn = s->node0; rn && rn->vnext && row < s->nv && answer == 0; rn = rn->vnext, ++row) {
        if (rn->vnext->v == rn->v) continue;
        nk_srf_node* n = rn;
        int at = 0;
        for (int c : columns) {
            // The offsets ascend, so n only has to move forward within a row.
            for (; at < c; ++at) n = n->unext;
            if (span_far(s, n, point, tol)) continue;
            if (!patch) {
                patch = nk_srf_obtain(s->mu, s->mv, r, r, s->dim);
                if (!patch) {
                    answer = -1;
                    break;
                }
            }
            // nk_srf_patch_bezier takes its span from the surface's current node, which is why
            // s->node is moved here.
            s->node = n;
            int failed = 0;
            nk_surface* got = nk_srf_patch_bezier(s, patch, &failed);
            if (failed) {
                answer = -1;
                break;
            }
            // A null patch without failure is a span whose knots differ as pointers but do not
            // increase in value.
            if (!got) continue;
            got->node = got->node0;
            answer = bezier_point_on(got, point, tol, params);
            // Both a hit and a failure stop the search; the outer loop ends on the same non-zero
            // answer.
            if (answer != 0) break;
        }
    }
    if (patch) nk_srf_release(&patch);
    s->node = current;
    return answer;
}

int nk_srf_project_slot(nk_surface* s, const double* point, double* params) {
    if (!s || !point || !params) return -1;
    int status = 0;
    // A local pair keeps the caller's params unchanged when the projection fails.
    double uv[2] = {0.0, 0.0};
    if (nk_srf_project(s, point, uv, &status) == 0 || status != 0) return -1;
    params[0] = uv[0], params[1] = uv[1];
    return 0;
}
