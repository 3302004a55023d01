/*
 * Computes unit surface normals, including at poles, where a side of the patch has shrunk to a
 * point and the cross product of the first derivatives fails. There the mixed derivative stands in
 * for the vanished one, provided the surface's pole flags mark the side. Sides are numbered 0 for
 * the lower v end, 1 for upper u, 2 for upper v and 3 for lower u. Status values are 0 for a
 * regular normal, 1 for one from a degenerate cross product and -1 for none.
 */
#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_vec.h"

#include <cmath>
#include <initializer_list>

namespace {

// Steps from n along u (or v); null when the net ends first.
const nk_srf_node* walk(const nk_srf_node* n, int steps, bool along_u, bool forward) {
    for (int k = 0; n && k < steps; ++k)
        n = along_u ? (forward ? n->unext : n->uprev) : (forward ? n->vnext : n->vprev);
    return n;
}

// Tests whether each domain end has a knot run as long as the degree. Pointers are compared, so
// equal values in separate doubles do not count. For degree 3, the two lines beyond each end must
// share the end's double; degree 1 needs no further line.
bool clamped(const nk_surface* s, bool along_u) {
    const int p = along_u ? s->mu : s->mv;
    if (p == 1) return true;
    for (const nk_srf_node* end : {s->node0, s->noden}) {
        const bool forward = end == s->noden;
        const double* k = along_u ? end->u : end->v;
        const nk_srf_node* n = end;
        for (int i = 0; i < p - 1; ++i) {
            n = walk(n, 1, along_u, forward);
            if (!n || (along_u ? n->u : n->v) != k) return false;
        }
    }
    return true;
}

// A missing or empty box gives 0, which callers replace by a fixed tolerance or scale.
double diag_length(const nk_surface* s) {
    if (!s->box || !s->box->min || !s->box->max || s->box->min[0] > s->box->max[0]) return 0.0;
    double d2 = 0.0;
    for (int k = 0; k < s->dim; ++k) {
        double e = s->box->max[k] - s->box->min[k];
        d2 += e * e;
    }
    return std::sqrt(d2);
}

// N normalised; -1 when zero, else 1 for a degenerate cross product, else 0.
int finish(double* N, int status) {
    double len = nk_vec_len(N, 3);
    // Written as a negation so that a NaN length is refused as well.
    if (!(len > 0.0)) {
        N[0] = N[1] = N[2] = 0.0;
        return -1;
    }
    for (int k = 0; k < 3; ++k) N[k] /= len;
    return status != 0 ? 1 : 0;
}

}  // namespace

int nk_srf_clamped_u(const nk_surface* s) { return s && s->node0 && s->noden && clamped(s, true) ? 1 : 0; }
int nk_srf_clamped_v(const nk_surface* s) { return s && s->node0 && s->noden && clamped(s, false) ? 1 : 0; }

int nk_srf_side_singular(const nk_surface* s, int side) {
    if (!s || side < 0 || side > 3 || !s->node0 || !s->noden) return 0;
    // As soon as one pole flag is set, the flags alone decide and the control points are not
    // looked at. Bit 1 marks the lower end of a direction, bit 2 the upper.
    if (s->poleu || s->polev) {
        int flag = side == 1 || side == 3 ? s->poleu : s->polev;
        int bit = side == 0 || side == 3 ? 1 : 2;
        return flag & bit ? 1 : 0;
    }
    // The side's knot must have full multiplicity across it.
    const bool across_u = side == 1 || side == 3;
    const int p = across_u ? s->mu : s->mv;
    const nk_srf_node* end = side == 0 || side == 3 ? s->node0 : s->noden;
    const bool forward = side == 1 || side == 2;
    const double* k = across_u ? end->u : end->v;
    const nk_srf_node* n = end;
    for (int i = 0; i < p - 1; ++i) {
        n = walk(n, 1, across_u, forward);
        if (!n || (across_u ? n->u : n->v) != k) return 0;
    }
    double d = diag_length(s);
    // The limit is compared with squared distances, hence the squared diagonal.
    double tol = d > 0.0 ? nk_tol_eps * d * d : nk_tol_1e12;
    // First control point of the side, then along it.
    const nk_srf_node* first = s->node0;
    // There are nv + mv rows of control points, so the last is one step fewer away: with nv = 2
    // and mv = 3, four steps lead to the fifth row.
    if (side == 2) first = walk(s->node0, s->nv + s->mv - 1, false, true);
    if (side == 1) first = walk(s->node0, s->nu + s->mu - 1, true, true);
    if (!first) return 0;
    const bool along_u = side == 0 || side == 2;
    const int count = along_u ? s->nu + s->mu : s->nv + s->mv;
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    const int dim = s->dim;
    double p0[8], q[8];
    double* heap = nullptr;
    double* a = p0;
    double* b = q;
    if (dim > 8) {
        heap = nk_alloc_doubles(2 * dim);
        if (!heap) return 0;
        a = heap, b = heap + dim;
    }
    auto load = [&](const nk_srf_node* x, double* out) {
        // Homogeneous points coincide in space only after division by their weights; a zero weight
        // leaves the coordinates as stored.
        double w = homogeneous && x->Pw[dim] != 0.0 ? x->Pw[dim] : 1.0;
        for (int c = 0; c < dim; ++c) out[c] = x->Pw[c] / w;
    };
    load(first, a);
    int result = 1;
    const nk_srf_node* x = first;
    for (int i = 1; i < count && result; ++i) {
        x = walk(x, 1, along_u, true);
        if (!x || !x->Pw) break;
        load(x, b);
        // Comparing with the first point, not the neighbour, keeps small gaps from adding up along
        // the side.
        if (nk_vec_dist2(a, b, dim) > tol) result = 0;
    }
    if (heap) nk_free_doubles(&heap, 2 * dim);
    return result;
}

// Suv may be null and is then evaluated if a pole needs it. When -1 is returned, normal is zero.
int nk_srf_unit_normal(nk_surface* s, const double* Su, const double* Sv, const double* Suv, double* normal,
                       double u, double v) {
    normal[0] = normal[1] = normal[2] = 0.0;
    if (!s) return -1;
    double scale = diag_length(s);
    if (!(scale > 0.0)) scale = 1.0;
    const double tau = scale * nk_tol_eps10;
    double N[3];
    int result = finish(N, nk_vec_cross_test(Su, Sv, N));
    if (result != -1) {
        normal[0] = N[0], normal[1] = N[1], normal[2] = N[2];
    }
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    // Multiplying by the parameter range turns the derivatives into lengths comparable with tau,
    // whatever the knot scale.
    const double su = (u1 - u0) * nk_vec_len(Su, 3), sv = (v1 - v0) * nk_vec_len(Sv, 3);
    if (su > tau && sv > tau) return result;
    if (s->poleu == 0 && s->polev == 0) return result;
    const double eps = nk_tol_1e10;
    int side = -1;
    if ((s->polev & 1) && std::fabs(v - v0) < eps)
        side = 0;
    else if ((s->poleu & 2) && std::fabs(u - u1) < eps)
        side = 1;
    else if ((s->polev & 2) && std::fabs(v - v1) < eps)
        side = 2;
    else if ((s->poleu & 1) && std::fabs(u - u0) < eps)
        side = 3;
    if (side < 0 || !nk_srf_side_singular(s, side)) return result;
    // The derivative along the collapsed side must really have vanished; otherwise the ordinary
    // result stands.
    if ((side == 0 || side == 2) ? su > tau : sv > tau) return result;
    double mixed[3];
    if (!Suv) {
        double uu = u, vv = v;
        if (s->formu >= 1) nk_wrap_periodic(u0, u1, &uu);
        if (s->formv >= 1) nk_wrap_periodic(v0, v1, &vv);
        // Only the mixed derivative is asked for; null entries stand for those not wanted.
        double* out[6] = {nullptr, nullptr, nullptr, nullptr, mixed, nullptr};
        nk_srf_eval_derivs(uu, vv, 2, 2, s, out);
        Suv = mixed;
    }
    int status = 0;
    // Near a pole the vanished derivative is about the distance from the side times Suv. At the
    // lower v end Su is (v - v0) Suv with a positive factor, so Suv x Sv has the direction of Su x
    // Sv. At the upper ends the factor is negative, and the operands are swapped to keep the
    // normal's orientation.
    switch (side) {
        case 0:
            status = nk_vec_cross_test(Suv, Sv, N);
            break;
        case 1:
            status = nk_vec_cross_test(Suv, Su, N);
            break;
        case 2:
            status = nk_vec_cross_test(Sv, Suv, N);
            break;
        default:
            status = nk_vec_cross_test(Su, Suv, N);
            break;
    }
    result = finish(N, status);
    normal[0] = N[0], normal[1] = N[1], normal[2] = N[2];
    return result;
}

// point may be null; if given, it is filled even when no normal is found.
int nk_srf_normal_at(double u, double v, nk_surface* s, double* point, double* normal) {
    if (!s || s->dim != 3 || !normal) return -1;
    double local[3], Su[3], Sv[3];
    nk_srf_eval_d1(u, v, s, point ? point : local, Su, Sv);
    return nk_srf_unit_normal(s, Su, Sv, nullptr, normal, u, v);
}

int nk_srf_normal_mid(nk_surface* s, double* point, double* normal) {
    if (!s || !s->node0 || !s->noden) return -1;
    return nk_srf_normal_at(0.5 * (*s->node0->u + *s->noden->u), 0.5 * (*s->node0->v + *s->noden->v), s,
                            point, normal);
}
