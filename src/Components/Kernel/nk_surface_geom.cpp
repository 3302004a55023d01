/*
 * Evaluates, transforms and draws a B-spline surface and shortens knot runs that exceed the
 * degree. Evaluation walks the linked net to the span holding the parameters, stores it in the
 * surface's node hint and passes the surface to the span evaluator, so evaluating changes the
 * surface and the next search starts where the last ended. Knot removal uses the same hint to mark
 * the knot to remove and resets it afterwards. Runs are recognised by shared knot pointers, not
 * equal values, so columns and rows must already share their doubles.
 */
#include "Kernel/nk_surface_geom.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <utility>

namespace {

// 28 pointers cover derivative order 6, since (6 + 1)(6 + 2) / 2 = 28; 11 doubles cover dimension
// 10 plus a weight. Larger requests go to the heap.
enum { STACK_ORDERS = 28, STACK_COORDS = 11 };

bool has_domain_nodes(const nk_surface* s) {
    return s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v &&
           s->noden->uprev && s->noden->vprev;
}

// The span holding (u, v): the node hint moved into the span range, then
// right/up while past the next knot, left/down while before its own, then to
// the last node of its runs.
nk_srf_node* find_span(nk_surface* s, double u, double v) {
    const double* first_u = s->node0->u;
    const double* first_v = s->node0->v;
    // noden sits on the domain's end knot, so the node before it carries the lower knot of the
    // last span. Stopping there keeps a parameter at the domain end inside a real span.
    const double* last_u = s->noden->uprev->u;
    const double* last_v = s->noden->vprev->v;
    nk_srf_node* n = s->node ? s->node : s->node0;
    // A hint without knots cannot be compared, so the search restarts at the corner.
    if (!n->u || !n->v) n = s->node0;
    while (*n->u < *first_u && n->unext) n = n->unext;
    while (*n->u > *last_u && n->uprev) n = n->uprev;
    while (*n->v < *first_v && n->vnext) n = n->vnext;
    while (*n->v > *last_v && n->vprev) n = n->vprev;
    while (n->u != last_u && n->unext && u >= *n->unext->u) n = n->unext;
    while (n->v != last_v && n->vnext && v >= *n->vnext->v) n = n->vnext;
    while (n->u != first_u && n->uprev && u < *n->u) n = n->uprev;
    while (n->v != first_v && n->vprev && v < *n->v) n = n->vprev;
    while (n->unext && n->unext->u == n->u) n = n->unext;
    while (n->vnext && n->vnext->v == n->v) n = n->vnext;
    return n;
}

// The last node of the previous run along u (v), or null at the net's start.
nk_srf_node* previous_span(nk_srf_node* n, bool along_v) {
    nk_srf_node* m = n;
    if (along_v) {
        while (m->vprev && m->vprev->v == n->v) m = m->vprev;
        return m->vprev;
    }
    while (m->uprev && m->uprev->u == n->u) m = m->uprev;
    return m->uprev;
}

// The node of n's row (column) in the last span along u (v).
nk_srf_node* last_span(nk_surface* s, nk_srf_node* n, bool along_v) {
    const double* last = along_v ? s->noden->vprev->v : s->noden->uprev->u;
    if (along_v) {
        while (n->v != last && n->vnext) n = n->vnext;
        while (n->vnext && n->vnext->v == n->v) n = n->vnext;
    } else {
        while (n->u != last && n->unext) n = n->unext;
        while (n->unext && n->unext->u == n->u) n = n->unext;
    }
    return n;
}

}  // namespace

// Returns 1 when the point lies on the span's lower knot in a direction of degree 1, where the
// first derivative may jump, 0 otherwise and -1 on failure. Sides 2 and 3 take the limit from
// lower u, sides 3 and 4 from lower v.
int nk_srf_evaluate(double u, double v, nk_surface* s, int side, int nder, double** out) {
    if (nder == 0 && nk_srf_is_bilinear(s)) {
        if (out[0]) nk_srf_eval_bilinear(u, v, s, out[0]);
        return 0;
    }
    if (!has_domain_nodes(s)) return -1;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    if (s->formu == 1 || s->formu == 2) nk_wrap_periodic(u0, u1, &u);
    if (s->formv == 1 || s->formv == 2) nk_wrap_periodic(v0, v1, &v);
    nk_srf_node* n = find_span(s, u, v);
    // The tolerance scales with the domain length, so the knot test does not depend on the
    // parametrisation's size.
    const double eu = nk_tol_1e10 * (u1 - u0), ev = nk_tol_1e10 * (v1 - v0);
    const bool on_u = std::fabs(*n->u - u) < eu, on_v = std::fabs(*n->v - v) < ev;
    if ((side == 2 || side == 3) && on_u) {
        if (n->u != s->node0->u) {
            if (nk_srf_node* p = previous_span(n, false)) n = p;
        } else if (s->formu == 1 || s->formu == 2) {
            // At the seam the limit from below lies in the last span. With domain 0 to 4 and u =
            // 0, u becomes 4 to match that span.
            n = last_span(s, n, false);
            u += u1 - u0;
        }
    }
    if ((side == 3 || side == 4) && on_v) {
        if (n->v != s->node0->v) {
            if (nk_srf_node* p = previous_span(n, true)) n = p;
        } else if (s->formv == 1 || s->formv == 2) {
            n = last_span(s, n, true);
            v += v1 - v0;
        }
    }
    // The span evaluator receives the surface but no node, so the chosen span must be stored
    // before the calls below.
    s->node = n;
    if (nder <= 1) {
        nk_srf_eval_span(u, v, nder, nder, s, out);
    } else if (nder == 2) {
        // For order 2 the two layouts differ just in slots 2 and 3, the first v and second u
        // derivatives. The second swap gives the caller its array back unchanged.
        std::swap(out[2], out[3]);
        nk_srf_eval_span(u, v, 2, 2, s, out);
        std::swap(out[2], out[3]);
    } else {
        // Total order k = a + b sits at k (k + 1) / 2 + b; the span evaluator
        // takes v order outer: b (2 nder + 3 - b) / 2 + a.
        const int count = (nder + 1) * (nder + 2) / 2;
        double* local[STACK_ORDERS];
        double** order =
            count <= STACK_ORDERS
                ? local
                : static_cast<double**>(nk_malloc_hook(sizeof(double*) * static_cast<std::size_t>(count)));
        if (!order) return -1;
        // For nder = 3, the derivative twice in u and once in v (a = 2, b = 1) is out[7] and goes
        // to order[6].
        for (int k = 0; k <= nder; ++k)
            for (int b = 0; b <= k; ++b)
                order[b * (2 * nder + 3 - b) / 2 + (k - b)] = out[k * (k + 1) / 2 + b];
        nk_srf_eval_span(u, v, nder, nder, s, order);
        if (order != local) {
            void* raw = order;
            nk_free_hook(&raw, sizeof(double*) * static_cast<std::size_t>(count));
        }
    }
    return (on_u && s->mu == 1) || (on_v && s->mv == 1) ? 1 : 0;
}

// Applies the (dim + 1) by (dim + 1) matrix m, indexed by row first, to the control points in
// place. The surface's attributes are dropped on the way.
int nk_srf_transform(nk_surface* s, double** m) {
    const int d = s->dim;
    if (d < 1 || s->mu + s->nu < 2 || s->mv + s->nv < 2) return -1;
    double f = 1.0;
    // A polynomial surface stays polynomial if the last matrix row is zero apart from its final
    // entry; that entry becomes a plain divisor, so 2 gives f = 0.5. Otherwise the points need
    // weights first.
    if (s->ratu == 0 && s->ratv == 0) {
        bool affine = true;
        for (int c = 0; c < d; ++c)
            if (std::fabs(m[d][c]) > nk_tol_1e6) affine = false;
        if (affine) {
            if (m[d][d] == 0.0) return -1;
            f = 1.0 / m[d][d];
        } else if (nk_srf_to_rational(s) == 0) {
            return -1;
        }
    }
    // Read after the possible conversion above, which may have changed the flags.
    const bool rational = s->ratu != 0 || s->ratv != 0;
    bool back = false;
    // The matrix acts linearly on homogeneous points, so Cartesian points with weights are
    // converted first and converted back at the end.
    if (s->ratu == 1 || (s->ratu == 0 && s->ratv == 1)) {
        nk_srf_to_homogeneous(s);
        back = true;
    }
    nk_attr_free_all(&s->attrs);
    double local[STACK_COORDS];
    double* x = d + 1 <= STACK_COORDS ? local : nk_alloc_doubles(d + 1);
    if (!x) return -1;
    int result = 0;
    nk_srf_node* row = s->node0;
    for (int j = 0; j < s->mv + s->nv && result == 0; ++j, row = row ? row->vnext : nullptr) {
        if (!row) {
            result = -1;
            break;
        }
        nk_srf_node* n = row;
        for (int i = 0; i < s->mu + s->nu; ++i, n = n->unext) {
            if (!n) {
                result = -1;
                break;
            }
            if (!n->Pw) {
                if (x != local) nk_free_doubles(&x, d + 1);
                return -1;
            }
            // The point is copied because its coordinates are overwritten while later rows still
            // need the old ones.
            nk_vec_copy(n->Pw, x, d);
            x[d] = rational ? n->Pw[d] : 1.0;
            for (int c = 0; c < d; ++c) n->Pw[c] = nk_vec_dot(m[c], x, d + 1);
            if (rational) {
                n->Pw[d] = nk_vec_dot(m[d], x, d + 1);
                // One weight at or below zero keeps the whole surface homogeneous, since
                // converting back would divide by it.
                if (n->Pw[d] <= 0.0) back = false;
            } else if (f != 1.0) {
                for (int c = 0; c < d; ++c) n->Pw[c] *= f;
            }
        }
    }
    if (x != local) nk_free_doubles(&x, d + 1);
    if (back) nk_srf_to_nonhomogeneous(s);
    nk_ob_box_invalidate(s);
    return result;
}

int nk_srf_display(nk_surface* s) {
    int result = nk_pob2_display(s);
    double d[4];
    if (nk_domain(s, d) != 0) return -1;
    const struct {
        double value;
        int dir;
    } borders[4] = {{d[0], 1}, {d[1], 2}, {d[2], 1}, {d[3], 2}};
    bool failed = false;
    for (const auto& border : borders) {
        void* iso = nk_ob_iso(s, border.value, border.dir);
        // A failed border is remembered but does not stop the remaining ones from being drawn.
        if (!iso || nk_ob_display(iso) != 0) failed = true;
        if (iso) nk_ob_free(&iso);
    }
    return failed ? -1 : result;
}

namespace {

// The first node (in the corner's column or row) of the first run along v
// (u) longer than the degree, or null; *excess adds up what every run has
// beyond the degree.
nk_srf_node* first_long_run(nk_surface* s, bool along_v, long* excess) {
    const int degree = along_v ? s->mv : s->mu;
    nk_srf_node* found = nullptr;
    *excess = 0;
    for (nk_srf_node* n = nk_srf_first_node(s); n;) {
        nk_srf_node* start = n;
        const double* k = along_v ? n->v : n->u;
        long g = 0;
        while (n && (along_v ? n->v : n->u) == k) ++g, n = along_v ? n->vnext : n->unext;
        // With degree 3 and runs of 3, 5 and 4, the excess is 2 + 1 = 3 and the run of 5 is
        // returned.
        if (g > degree) {
            *excess += g - degree;
            if (!found) found = start;
        }
    }
    return found;
}

void reduce(nk_surface* s, bool along_v) {
    if (!s || !s->node0) return;
    long budget = 0;
    first_long_run(s, along_v, &budget);
    // The excess counted at the start bounds the number of removals. The net is scanned again each
    // time because a removal changes its nodes.
    for (long k = 0; k < budget; ++k) {
        long left = 0;
        nk_srf_node* at = first_long_run(s, along_v, &left);
        if (!at) break;
        const int spans = along_v ? s->nv : s->nu;
        s->node = at;
        int status = 0;
        nk_srf_remove_knot(s, along_v ? 1 : 0, -1, 0, &status);
        // A removal that could not be made would be asked again: stop.
        if (status != 0 || (along_v ? s->nv : s->nu) == spans) break;
    }
    // The hint may still refer to a run that was just altered, so it goes back to the corner.
    s->node = s->node0;
}

}  // namespace

void nk_srf_reduce_knots_u(nk_surface* s) { reduce(s, false); }
void nk_srf_reduce_knots_v(nk_surface* s) { reduce(s, true); }
