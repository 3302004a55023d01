#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_vec.h"

#include <cmath>

namespace {

int spans(const nk_surface* s, bool along_u) {
    if (!s || !s->node0) return 0;
    const int n = along_u ? s->nu : s->nv;
    if (n < 2) return n;
    int count = 0;
    const nk_srf_node* a = s->node0;
    for (int i = 0; i < n && a; ++i) {
        const nk_srf_node* b = along_u ? a->unext : a->vnext;
        if (b && (along_u ? b->u != a->u : b->v != a->v)) ++count;
        a = b;
    }
    return count;
}

double box_diag(const nk_surface* s) {
    if (!s->box || !s->box->min || !s->box->max || s->box->min[0] > s->box->max[0]) return 0.0;
    double d2 = 0.0;
    for (int k = 0; k < s->dim; ++k)
        d2 += (s->box->max[k] - s->box->min[k]) * (s->box->max[k] - s->box->min[k]);
    return std::sqrt(d2);
}

}  // namespace

int nk_srf_spans_u(const nk_surface* s) { return spans(s, true); }
int nk_srf_spans_v(const nk_surface* s) { return spans(s, false); }

int nk_srf_is_bezier(const nk_surface* s) {
    if (!s || s->nu != 1 || s->nv != 1) return 0;
    if (s->stype == NK_SRF_BEZIER01) return 1;
    if (s->stype == NK_SRF_POWER || s->stype == NK_SRF_POWER01) return 0;
    return nk_srf_clamped_u(s) && nk_srf_clamped_v(s) ? 1 : 0;
}

int nk_srf_is_parallelogram(const nk_surface* s) {
    if (!s || !s->node0 || !s->node0->unext || !s->node0->vnext || !s->node0->unext->vnext) return 0;
    const double *P00 = s->node0->Pw, *P10 = s->node0->unext->Pw, *P01 = s->node0->vnext->Pw,
                 *P11 = s->node0->unext->vnext->Pw;
    const int d = s->dim;
    return std::fabs(nk_vec_dist2(P10, P00, d) - nk_vec_dist2(P11, P01, d)) <= nk_tol_1e6 &&
                   std::fabs(nk_vec_dist2(P01, P00, d) - nk_vec_dist2(P11, P10, d)) <= nk_tol_1e6
               ? 1
               : 0;
}

int nk_srf_is_planar(nk_surface* s, double tol) {
    double point[3], normal[3];
    if (!s || nk_srf_has_evaluator(s) || nk_srf_normal_mid(s, point, normal) < 0) return 0;
    for (nk_srf_node* row = s->node0; row; row = row->vnext)
        for (nk_srf_node* n = row; n; n = n->unext) {
            if (!n->Pw) continue;
            double d[3];
            nk_vec_sub(n->Pw, point, d, 3);
            if (std::fabs(nk_vec_dot(d, normal, 3)) > tol) return 0;
        }
    return 1;
}

int nk_srf_classify_plane(nk_surface* s) {
    if (!s || s->stype != 0) return 0;
    if (s->mu != 1 || s->mv != 1 || s->nu != 1 || s->nv != 1 || s->ratu || s->ratv || s->formu || s->formv ||
        s->dim != 3)
        return 0;
    const double *P00 = s->node0->Pw, *P10 = s->node0->unext->Pw, *P01 = s->node0->vnext->Pw,
                 *P11 = s->node0->unext->vnext->Pw;
    if (!nk_pts_coplanar(P00, P10, P11, P01)) return 0;
    s->stype = nk_srf_is_parallelogram(s) ? NK_SRF_PLANE : NK_SRF_PLNQUAD;
    return 1;
}

int nk_srf_side_degenerate_tol(const nk_surface* s, int side, double tol) {
    if (!s || side < 0 || side > 3 || !s->node0) return 0;
    const int flag = side == 1 || side == 3 ? s->poleu : s->polev;
    if (flag & (side == 0 || side == 3 ? 1 : 2)) return 0;
    const nk_srf_node* first = s->node0;
    if (side == 2)
        for (int i = 0; i < s->nv + s->mv - 1 && first; ++i) first = first->vnext;
    if (side == 1)
        for (int i = 0; i < s->nu + s->mu - 1 && first; ++i) first = first->unext;
    const bool along_u = side == 0 || side == 2;
    const bool homogeneous = s->ratu < 0 || s->ratv < 0;
    const int d = s->dim;
    if (d > 8 || !first) return 0;
    double a[8], b[8];
    bool have = false;
    for (const nk_srf_node* n = first; n; n = along_u ? n->unext : n->vnext) {
        if (!n->Pw) continue;
        double w = homogeneous ? n->Pw[d] : 1.0;
        if (homogeneous && std::fabs(w) <= nk_tol_eps) return 1;
        for (int k = 0; k < d; ++k) b[k] = n->Pw[k] / w;
        if (have && nk_vec_within(a, b, tol, d)) return 1;
        for (int k = 0; k < d; ++k) a[k] = b[k];
        have = true;
    }
    return 0;
}

int nk_srf_side_degenerate(const nk_surface* s, int side) {
    if (!s) return 0;
    const double diag = box_diag(s);
    return nk_srf_side_degenerate_tol(s, side, diag > 0.0 ? nk_tol_eps * diag : nk_tol_1e6);
}
