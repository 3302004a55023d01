/*
 * Decides whether a point lies on a surface by finding the foot of its perpendicular and comparing
 * the signed offset with a tolerance. The start pair comes either from the sides the caller names
 * or from a descent through a quadtree of bounding boxes that drops patches too far from the
 * point. Both routes end in the same Newton iteration over the holder's forms of the surface.
 * Child patches made during the descent are released before their level returns.
 */
#include "Kernel/nk_srf_point_on.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

// Landing exactly on a bound also sets *hit, and nothing here clears it, so the caller resets the
// flag before each pass.
double clamp(double x, double a, double b, bool* hit) {
    if (x <= a) {
        *hit = true;
        return a;
    }
    if (x >= b) {
        *hit = true;
        return b;
    }
    return x;
}

double l1(const double* a) { return std::fabs(a[0]) + std::fabs(a[1]) + std::fabs(a[2]); }

}  // namespace

int nk_srf_newton_point(nk_srf_holder* h, const double* P, double* uv, double* S, double* distance) {
    nk_surface* cart = nk_srf_holder_nonhomogeneous(h);
    if (!cart || !P || !uv || !S || !distance || cart->dim != 3) return -1;
    nk_surface* power = nk_srf_holder_power(h);
    const double u0 = *cart->node0->u, u1 = *cart->noden->u, v0 = *cart->node0->v, v1 = *cart->noden->v;
    double Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    nk_srf_node g[6];
    nk_srf_node* grid = nk_deriv_grid2(&g[0], &g[1], &g[2], &g[3], &g[4], &g[5], S, Su, Sv, Suu, Suv, Svv);
    double u = uv[0], v = uv[1], previous = 100000.0;
    bool solved = false, hit = false, by_step = false;
    for (int it = 0; it < 10; ++it) {
        if (power)
            nk_srf_eval_power(u, v, 2, 2, power, grid);
        else
            nk_srf_eval_at(u, v, 2, 2, cart, grid);
        double r[3], d[2];
        nk_vec_sub(S, P, r, 3);
        // The iteration minimises |S - P|^2 / 2: b1 and b2 are its negated gradient and the a
        // terms its second derivatives, where the products with Suu, Suv and Svv bring in the
        // curvature.
        const double a11 = nk_vec_dot(Su, Su, 3) + nk_vec_dot(r, Suu, 3);
        const double a12 = nk_vec_dot(Su, Sv, 3) + nk_vec_dot(r, Suv, 3);
        const double a22 = nk_vec_dot(Sv, Sv, 3) + nk_vec_dot(r, Svv, 3);
        const double b1 = -nk_vec_dot(Su, r, 3), b2 = -nk_vec_dot(Sv, r, 3);
        double nu = u, nv = v;
        // Just the last pass decides whether the run ended on the boundary; a clamp that later
        // steps leave again is forgotten.
        hit = false;
        solved = nk_solve2x2(d, a11, a12, b1, a12, a22, b2) != 0;
        if (solved) {
            nu = clamp(u + d[0], u0, u1, &hit);
            nv = clamp(v + d[1], v0, v1, &hit);
        } else if (cart->poleu && a11 != 0.0) {
            // With a singular system one parameter moves by its one-variable Newton step b / a
            // while the other stays.
            nu = clamp(u + b1 / a11, u0, u1, &hit);
        } else if (cart->polev && a22 != 0.0) {
            nv = clamp(v + b2 / a22, v0, v1, &hit);
        } else {
            return -1;
        }
        const double step = std::fabs(nu - u) + std::fabs(nv - v);
        u = nu, v = nv;
        const double norms = l1(Su) + l1(Sv);
        // Weighing the step by the tangent lengths makes the limit roughly a distance in space.
        // The second test also wants the steps to have stopped shrinking fast: 1e-9 after 1e-8
        // goes on, 1e-9 after 3e-9 stops.
        if (norms > 0.0 && step < nk_tol_1e6 / norms && previous <= 4 * step) {
            by_step = true;
            break;
        }
        previous = step;
    }
    uv[0] = u, uv[1] = v;
    // *distance is not written on this path, so callers check the code before reading it.
    if (!solved || hit) return 0;
    nk_srf_node g1[3];
    // S and the tangents still belong to the pair before the last step, so they are evaluated
    // again at the final one.
    nk_srf_eval_at(u, v, 1, 1, cart, nk_deriv_grid1(&g1[0], &g1[1], &g1[2], S, Su, Sv));
    double n[3], r[3];
    nk_vec_cross(Su, Sv, n);
    nk_vec_sub(S, P, r, 3);
    const double d2 = nk_vec_dot(r, r, 3), rn = nk_vec_dot(r, n, 3);
    *distance = rn < 0.0 ? -std::sqrt(d2) : std::sqrt(d2);
    // By Cauchy-Schwarz the left side is at least rn * rn, with equality when r is parallel to n,
    // so this passes when the offset runs along the normal.
    if (!(d2 * nk_vec_dot(n, n, 3) < rn * rn + nk_tol_1e12)) return -1;
    return by_step ? 1 : 2;
}

int nk_srf_tree_point_on(nk_srf_holder* h, nk_srf_patch* patch, const double* P, double tol, int depth,
                         double* uv, double* S, double* distance, int* error) {
    if (depth >= 16) return -1;
    if (!patch || !patch->box) return 0;
    double ab[2] = {0, 0};
    if (!nk_obox_near(patch->box, P, tol, ab)) return 0;
    if (patch->box->measure < 0.1) {
        const double e1 = patch->box->extent1, e2 = patch->box->extent2;
        // The offset inside the box becomes a linear share of the parameter range: offset 0.5 on
        // extent 2 over u in [0, 1] starts Newton at 0.25. A zero extent falls back to the range
        // start.
        uv[0] = patch->umin + (e1 > 0.0 ? ab[0] * (patch->umax - patch->umin) / e1 : 0.0);
        uv[1] = patch->vmin + (e2 > 0.0 ? ab[1] * (patch->vmax - patch->vmin) / e2 : 0.0);
        return nk_srf_newton_point(h, P, uv, S, distance) == 1 ? 1 : 0;
    }
    nk_surface* homogeneous = nk_srf_holder_homogeneous(h);
    if (!homogeneous || nk_srf_patch_subdivide(patch, homogeneous) != 0 || !patch->child[0]) {
        *error = 1;
        return 0;
    }
    // The counts raised here are lowered again before the children are freed, so the walk below
    // must not return early.
    for (nk_srf_patch* c : patch->child) ++c->count;
    int result = 0;
    // The first non-zero result ends the walk, so a -1 from the depth limit also skips the
    // remaining siblings.
    for (nk_srf_patch* c : patch->child) {
        result = nk_srf_tree_point_on(h, c, P, tol, depth + 1, uv, S, distance, error);
        if (result != 0 || *error) break;
    }
    if (*error) result = 0;
    for (nk_srf_patch* c : patch->child) --c->count;
    for (nk_srf_patch*& c : patch->child) nk_srf_patch_free(&c);
    return result;
}

int nk_srf_point_on_sides(const double* P, nk_srf_holder* h, double tol, const nk_srf_side* const* sides,
                          nk_point_on_result* out, int* error) {
    if (error) *error = 0;
    nk_surface* cart = nk_srf_holder_nonhomogeneous(h);
    if (!P || !cart || !out || !error || cart->dim != 3) return 0;
    out->u.flag = out->v.flag = out->found = 0;
    const nk_srf_node* node = cart->node ? cart->node : cart->node0;
    // The order matches sides: entries 0 and 1 belong to u, 2 and 3 to v, so k / 2 picks the
    // direction. Without a next node the end repeats the start.
    const double values[4] = {*node->u, node->unext ? *node->unext->u : *node->u, *node->v,
                              node->vnext ? *node->vnext->v : *node->v};
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (int k = 0; k < 4 && sides; ++k) {
        if (!sides[k]) continue;
        nk_point_on_side& part = k < 2 ? out->u : out->v;
        part.flag = 1;
        part.side = *sides[k];
        sum[k / 2] += values[k];
        ++count[k / 2];
    }
    // Naming both sides of a direction gives their mean: 2 and 3 yield 2.5.
    if (count[0]) out->u.value = sum[0] / count[0];
    if (count[1]) out->v.value = sum[1] / count[1];
    int found = 0;
    if (!count[0] && !count[1]) {
        nk_surface* homogeneous = nk_srf_holder_homogeneous(h);
        nk_box* box = homogeneous ? nk_ob_box(homogeneous) : nullptr;
        if (box && nk_box_near(box, P, tol * tol, 3)) {
            int failed = 0;
            nk_srf_patch* root = nk_srf_holder_patch(h, &failed);
            if (!root) {
                *error = failed ? failed : 1;
                return 0;
            }
            out->uv[0] = root->umin, out->uv[1] = root->vmin;
            const int r = nk_srf_tree_point_on(h, root, P, tol, 0, out->uv, out->S, &out->distance, error);
            // The distance is read after a 1, the result that guarantees it was set.
            found = r == 1 && std::fabs(out->distance) <= tol ? 1 : 0;
            // Without the keep flag the root is ours.
            if (root != h->root) nk_srf_patch_free(&root);
            if (*error) return 0;
        }
    } else {
        // A direction without a named side starts at the middle of the whole domain.
        out->uv[0] = count[0] ? out->u.value : 0.5 * (*cart->node0->u + *cart->noden->u);
        out->uv[1] = count[1] ? out->v.value : 0.5 * (*cart->node0->v + *cart->noden->v);
        const int r = nk_srf_newton_point(h, P, out->uv, out->S, &out->distance);
        found = (r == 1 || r == 2) && std::fabs(out->distance) <= tol ? 1 : 0;
    }
    out->found = found;
    // A named side alone makes the result 1, so callers read out->found to learn whether the point
    // is on the surface.
    return found || out->u.flag || out->v.flag ? 1 : 0;
}

int nk_srf_point_on(const double* P, nk_srf_holder* h, double tol, nk_point_on_result* out, int* error) {
    return nk_srf_point_on_sides(P, h, tol, nullptr, out, error);
}
