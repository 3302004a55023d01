/*
 * Answers questions of shape from a surface's control net: span counts, Bezier and plane tests,
 * collapsed sides, closed directions and a frame at the first corner. nk_srf_analyse evaluates the
 * four corners of the domain, hands them to the seam test for each direction and stores the
 * results in formu and formv. It classifies the plane last, because that step refuses a surface
 * marked closed; a plane found there is recorded in stype.
 */
#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <vector>

namespace {

// Repeated knots share one double between their nodes, so a step counts as a span only where the
// knot pointer changes. With nu 3 and knots 0, 1, 1, 2 from node0, the three steps give 2.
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
    // Only the lengths of opposite edges are compared, so a skew quadrilateral can pass too;
    // nk_srf_classify_plane tests coplanarity first.
    return std::fabs(nk_vec_dist2(P10, P00, d) - nk_vec_dist2(P11, P01, d)) <= nk_tol_1e6 &&
                   std::fabs(nk_vec_dist2(P01, P00, d) - nk_vec_dist2(P11, P10, d)) <= nk_tol_1e6
               ? 1
               : 0;
}

int nk_srf_is_planar(nk_surface* s, double tol) {
    double point[3], normal[3];
    // The net need not lie near a surface that an evaluator computes, so such a surface is not
    // reported planar here. Otherwise the plane is fixed by the mid point and its normal, and each
    // control point must lie within tol of it.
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
    // One span of degree 1 each way leaves just the four nodes read below as control points, so
    // they settle the shape.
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
    // Sides 0 and 2 are the first and last v rows, 3 and 1 the first and last u columns. A side
    // already marked as a pole is expected to collapse, so it is not reported: side 1 tests bit 2
    // of poleu.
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
        // A weight this near zero cannot be divided out, so the side counts as degenerate.
        if (homogeneous && std::fabs(w) <= nk_tol_eps) return 1;
        for (int k = 0; k < d; ++k) b[k] = n->Pw[k] / w;
        if (have && nk_vec_within(a, b, tol, d)) return 1;
        for (int k = 0; k < d; ++k) a[k] = b[k];
        have = true;
    }
    return 0;
}

// Scales with the box, and falls back to a fixed value when the box is missing, inverted or of
// zero size. The surface check in nk_surface.cpp skips the side tests when net steps exceed twice
// this value, so it depends on it too.
double nk_srf_side_tolerance(const nk_surface* s) {
    const double diag = box_diag(s);
    return diag > 0.0 ? nk_tol_eps * diag : nk_tol_1e6;
}

int nk_srf_side_degenerate(const nk_surface* s, int side) {
    if (!s) return 0;
    return nk_srf_side_degenerate_tol(s, side, nk_srf_side_tolerance(s));
}

namespace {

enum { MAX_ANALYSE_DIM = 16 };

// A closed curve and its reversal: their ends match in the same sense, so the
// same-curve test never tries the reversed one.
bool closed_reversed(const nk_spline* a, const nk_spline* b, double tol) {
    if (a->dim != b->dim || a->n != b->n || a->m != b->m || a->rat != b->rat) return false;
    const int c = a->dim + (a->rat != 0 ? 1 : 0), count = a->n + a->m;
    std::vector<const nk_snode*> pa, pb;
    for (const nk_snode* n = a->node0; n && n->Pw && static_cast<int>(pa.size()) < count; n = n->next)
        pa.push_back(n);
    for (const nk_snode* n = b->node0; n && n->Pw && static_cast<int>(pb.size()) < count; n = n->next)
        pb.push_back(n);
    if (static_cast<int>(pa.size()) != count || static_cast<int>(pb.size()) != count) return false;
    for (int i = 0; i < count; ++i)
        if (!nk_vec_within_l1(pa[i]->Pw, pb[count - 1 - i]->Pw, tol, c)) return false;
    // Span lengths forward against backward over the domain.
    const nk_snode* p = a->node0;
    // Lengths are compared rather than knot values, so shifted domains still match: knots 0, 1, 3
    // against 5, 7, 8 give 1 and 2 both ways.
    const nk_snode* q = b->noden;
    for (int i = 0; i < a->n && p && p->next && q && q->prev; ++i, p = p->next, q = q->prev)
        if (std::fabs((*p->next->t - *p->t) - (*q->t - *q->prev->t)) > nk_tol_1e10) return false;
    return true;
}

// Form 1 when both seam sides of a direction meet at their corners and their
// iso-curves coincide, in either sense; along_u: the u form.
int seam_form(nk_surface* s, bool along_u, const double* c00, const double* c01, const double* c10,
              const double* c11) {
    const int d = s->dim;
    const double a = along_u ? *s->node0->u : *s->node0->v;
    const double b = along_u ? *s->noden->u : *s->noden->v;
    // u form: S(u0, v) against S(u1, v); v form: S(u, v0) against S(u, v1).
    const bool meet =
        along_u ? nk_vec_dist2(c00, c10, d) <= nk_tol_1e12 && nk_vec_dist2(c01, c11, d) <= nk_tol_1e12
                : nk_vec_dist2(c00, c01, d) <= nk_tol_1e12 && nk_vec_dist2(c10, c11, d) <= nk_tol_1e12;
    if (!meet) return 0;
    nk_spline* first = along_u ? nk_srf_iso_u(a, s, nullptr) : nk_srf_iso_v(a, s, nullptr);
    nk_spline* last = along_u ? nk_srf_iso_u(b, s, nullptr) : nk_srf_iso_v(b, s, nullptr);
    int form = 0;
    if (first && last) {
        // The curves run along the other direction: their weights follow its flag.
        if ((along_u ? s->ratv : s->ratu) != 0) {
            // A common factor in the weights leaves a rational curve unchanged, so both curves are
            // brought to end weights of 1 before their control data is compared.
            nk_spline_set_end_weights(first, 1.0, 1.0);
            nk_spline_set_end_weights(last, 1.0, 1.0);
        }
        int code = 0;
        form = nk_spline_same(first, last, nk_tol_1e6, &code) != 0 || closed_reversed(first, last, nk_tol_1e6)
                   ? 1
                   : 0;
    }
    nk_spline_free(&first);
    nk_spline_free(&last);
    return form;
}

}  // namespace

void nk_srf_analyse(nk_surface* s) {
    if (!s || !s->node0 || !s->noden || s->dim < 1 || s->dim > MAX_ANALYSE_DIM) return;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    double c00[MAX_ANALYSE_DIM], c01[MAX_ANALYSE_DIM], c10[MAX_ANALYSE_DIM], c11[MAX_ANALYSE_DIM];
    nk_srf_eval_point(u0, v0, s, c00);
    nk_srf_eval_point(u0, v1, s, c01);
    nk_srf_eval_point(u1, v0, s, c10);
    nk_srf_eval_point(u1, v1, s, c11);
    // Form 2, closed with periodic control data, is kept; forms 0 and 1 are worked out afresh.
    if (s->formv <= 1) s->formv = seam_form(s, false, c00, c01, c10, c11);
    if (s->formu <= 1) s->formu = seam_form(s, true, c00, c01, c10, c11);
    nk_srf_classify_plane(s);
}

int nk_srf_corner_frame(nk_srf_request* f) {
    nk_surface* s = f ? f->surface : nullptr;
    if (!s || s->dim != 3 || !s->node0 || !s->node0->unext || !s->node0->vnext) return 0;
    const nk_srf_node* n = s->node0;
    // Point and parameters are filled before the knot steps are tested, so a return of 0 can still
    // leave them set.
    for (int k = 0; k < 3; ++k) f->point[k] = n->Pw[k];
    f->uv[0] = *n->u;
    f->uv[1] = *n->v;
    const double du = *n->unext->u - *n->u, dv = *n->vnext->v - *n->v;
    if (std::fabs(du) < nk_tol_1e10 || std::fabs(dv) < nk_tol_1e10) return 0;
    for (int k = 0; k < 3; ++k) {
        // Differences over the knot step, with no degree factor: x going from 1 to 5 over knots 0
        // to 2 gives su[0] = 2.
        f->su[k] = (n->unext->Pw[k] - n->Pw[k]) / du;
        f->sv[k] = (n->vnext->Pw[k] - n->Pw[k]) / dv;
    }
    nk_vec_cross(f->su, f->sv, f->normal);
    const double len = nk_vec_len(f->normal, 3);
    if (len > nk_tol_eps10) {
        for (int k = 0; k < 3; ++k) f->normal[k] /= len;
        return 1;
    }
    // Parallel or vanishing tangents give no direction, so normal is zeroed while su and sv stay
    // filled.
    for (int k = 0; k < 3; ++k) f->normal[k] = 0.0;
    return 0;
}
