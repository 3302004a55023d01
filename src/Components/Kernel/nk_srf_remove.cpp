/*
 * Takes one occurrence of a knot out of a surface's node grid, or in test mode only measures how
 * far the surface would have to bend for it. The knot at the current node is used; its run is
 * followed back to the first node, and the knots around it are copied to a local window. Each line
 * of control points across is copied out and swept by nk_knot_removal_step, and either the results
 * are written back or the mismatch is recorded. The node line is unlinked last, since the
 * write-back still steps through it.
 */
#include "Kernel/nk_srf_eval.h"

#include <cmath>
#include <cstring>

// Undoes a knot insertion from the low side: insertion made each old point a blend of two new
// ones, so new point i follows from old point i and new point i - 1. With left = 0, u = 1 and the
// next knot 2, beta is 2 and q = 2 * Pi - prev. The caller must supply a point before points and p
// knots before knots.
void nk_knot_removal_step(const double* points, const double* knots, double* out, double* extra, int p,
                          int dim, int rational, int test) {
    const double u = knots[0];
    const int count = test ? p : p - 1;
    // Homogeneous form for Cartesian weights: weight parts beta w and (1 - beta) w_prev.
    double prev[5];
    const double* P = points - 4;
    for (int k = 0; k < dim; ++k) prev[k] = rational ? P[k] * P[dim] : P[k];
    if (rational) prev[dim] = P[dim];
    for (int i = 0; i < count; ++i) {
        const double* Pi = points + 4 * i;
        const double left = knots[i - p];
        const double beta = (knots[1 + i] - left) / (u - left);
        double q[5];
        for (int k = 0; k < dim; ++k)
            q[k] = beta * (rational ? Pi[k] * Pi[dim] : Pi[k]) + (1.0 - beta) * prev[k];
        if (rational) q[dim] = beta * Pi[dim] + (1.0 - beta) * prev[dim];
        // The test sweep goes one point further; that extra point should meet the next old point
        // if the knot is redundant.
        double* dst = test && i == count - 1 ? extra : out + 4 * i;
        for (int k = 0; k <= dim; ++k) prev[k] = q[k];
        for (int k = 0; k < dim; ++k) dst[k] = rational && q[dim] != 0.0 ? q[k] / q[dim] : q[k];
        if (rational) dst[dim] = q[dim];
    }
}

namespace {

nk_srf_node* step(nk_srf_node* n, bool along_v, bool forward) {
    return along_v ? (forward ? n->vnext : n->vprev) : (forward ? n->unext : n->uprev);
}
double* knot(nk_srf_node* n, bool along_v) { return along_v ? n->v : n->u; }

}  // namespace

double nk_srf_remove_knot(nk_surface* s, int direction, int mode, int test, int* status) {
    *status = 1;
    if (!s || mode != -1 || !s->node0) return 0.0;
    *status = 0;
    const bool along_v = direction == 1;  // the removal works along v in every column
    const int p = along_v ? s->mv : s->mu;
    const int dim = s->dim;
    const bool rational = s->ratu != 0 || s->ratv != 0;
    const bool cartesian = s->ratu > 0 || s->ratv > 0;
    if (dim + 1 > 5 || p + 2 > 64 || p < 1) return 0.0;
    nk_srf_node* cur = s->node ? s->node : s->node0;
    // First node of the run, then the start of its line across.
    nk_srf_node* r0 = cur;
    // Knots are compared by value here, so equal knots in separate storage still count as one run.
    while (step(r0, along_v, false) && *knot(step(r0, along_v, false), along_v) == *knot(cur, along_v))
        r0 = step(r0, along_v, false);
    while (step(r0, !along_v, false)) r0 = step(r0, !along_v, false);
    // knots[-p .. p + 1] around the run's first line.
    double kbuf[2 * 64 + 4];
    // Shifted so that index 0 is the knot to remove and negative indices reach the p knots before
    // it.
    double* knots = kbuf + p + 1;
    {
        nk_srf_node* n = r0;
        int j = 0;
        for (; j > -p && step(n, along_v, false); --j) n = step(n, along_v, false);
        if (j != -p) return 0.0;
        for (int k = -p; k <= p + 1; ++k) {
            // Past the grid's end the last knot repeats.
            knots[k] = n ? *knot(n, along_v) : knots[k - 1];
            n = n ? step(n, along_v, true) : nullptr;
        }
    }
    double pts[4 * 66], out[4 * 66], extra[4];
    double deviation = 0.0;
    nk_srf_node* before = step(r0, along_v, false);
    if (!before) return 0.0;
    // Every line of control points across: walk along the other direction.
    for (nk_srf_node* line = before; line; line = step(line, !along_v, true)) {
        if (!line->Pw) continue;
        nk_srf_node* n = line;
        bool complete = true;
        // p + 2 points are needed, from the node before the run to p nodes after its first; a line
        // lacking one is passed over.
        for (int i = -1; i <= p; ++i, n = n ? step(n, along_v, true) : nullptr) {
            if (!n || !n->Pw) {
                complete = false;
                break;
            }
            double* slot = pts + 4 * (i + 1);
            for (int k = 0; k < dim; ++k) slot[k] = n->Pw[k];
            // Homogeneous storage is divided out first; the sweep works on Cartesian weights.
            if (rational) {
                slot[dim] = n->Pw[dim];
                if (!cartesian && slot[dim] != 0.0)
                    for (int k = 0; k < dim; ++k) slot[k] /= slot[dim];
            }
        }
        if (!complete) continue;
        nk_knot_removal_step(pts + 4, knots, out, extra, p, dim, rational ? 1 : 0, test);
        if (test) {
            // The deviation is the largest over the lines of the summed absolute differences,
            // weight included.
            const double* last = pts + 4 * (p + 1);
            double d = 0.0;
            for (int k = 0; k < dim + (rational ? 1 : 0); ++k) d += std::fabs(extra[k] - last[k]);
            if (d > deviation) deviation = d;
            continue;
        }
        // The p - 1 new points go to the nodes after the run's first line.
        nk_srf_node* target = step(step(line, along_v, true), along_v, true);
        for (int i = 0; i < p - 1 && target; ++i, target = step(target, along_v, true)) {
            for (int k = 0; k < dim; ++k) target->Pw[k] = out[4 * i + k];
            if (rational) {
                const double w = out[4 * i + dim];
                target->Pw[dim] = w;
                if (!cartesian)
                    for (int k = 0; k < dim; ++k) target->Pw[k] *= w;
            }
        }
    }
    if (test) return deviation;
    // Unlink and free the run's first line.
    double* value = knot(r0, along_v);
    nk_srf_node* above = step(r0, along_v, true);
    // Being first in its run, the line can share knot storage only with the line above; then the
    // value must outlive it.
    const bool shared = above && knot(above, along_v) == value;
    const int w = dim + (rational ? 1 : 0);
    for (nk_srf_node* n = r0; n;) {
        nk_srf_node* next = step(n, !along_v, true);
        nk_srf_node* lo = step(n, along_v, false);
        nk_srf_node* hi = step(n, along_v, true);
        if (along_v) {
            if (lo) lo->vnext = hi;
            if (hi) hi->vprev = lo;
        } else {
            if (lo) lo->unext = hi;
            if (hi) hi->uprev = lo;
        }
        nk_free_doubles(&n->Pw, w);
        void* raw = n;
        nk_free_hook(&raw, sizeof(nk_srf_node));
        n = next;
    }
    if (!shared) nk_free_doubles(&value, 1);
    if (along_v)
        --s->nv;
    else
        --s->nu;
    // The current node may lie in the freed line; node0 cannot, because a line before the run was
    // required.
    s->node = s->node0;
    nk_ob_box_invalidate(s);
    return 0.0;
}
