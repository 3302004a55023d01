/*
 * Recovers the defining data of a surface tagged as a plane, cylinder, cone, sphere, torus or
 * surface of revolution (centre, axis, radii) from its control net. Rows of the net are dressed up
 * as temporary splines, and their spans go through the conic analysis to find circles. For
 * cylinder, cone, sphere and torus the result counts only if the surface point and normal at
 * mid-domain agree with it, which also gives the orientation sign. The type tag selects the
 * routine and the record size, and a record can be kept among the surface's attributes, where
 * later requests find it.
 */
#include "Kernel/nk_srf_analytic.h"

#include "Kernel/nk_hooks.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kEps = 2.220446049250313e-16;
constexpr double kTol = 1e-6;

// Null past either end of the row, which is how the walks in nk_srf_row_view stop.
nk_srf_node* step(nk_srf_node* n, bool along_u, bool forward) {
    return along_u ? (forward ? n->unext : n->uprev) : (forward ? n->vnext : n->vprev);
}

// Cartesian coordinates of a control point.
void cart(const nk_surface* s, const double* Pw, double* out) {
    // One homogeneous direction is enough for the fourth coordinate to be a weight on the whole
    // net. (2, 4, 6) with weight 2 gives (1, 2, 3); with weight 0 the coordinates are passed on
    // undivided.
    const bool homogeneous = s->ratu == -1 || s->ratv == -1;
    const double w = homogeneous ? Pw[3] : 1.0;
    for (int k = 0; k < 3; ++k) out[k] = w != 0.0 ? Pw[k] / w : Pw[k];
}

// Normalises v in place. A vector shorter than limit is left as it was and refused, so a positive
// limit also rules out division by zero.
bool unit(double* v, double limit) {
    const double len = nk_vec_len(v, 3);
    if (len < limit) return false;
    for (int k = 0; k < 3; ++k) v[k] /= len;
    return true;
}

// Unit component of P - O perpendicular to A.
bool radial(const double* P, const double* O, const double* A, double* R) {
    // A must have unit length, or h is not the height along the axis. Fails when P lies within
    // kTol of the axis, where no radial direction exists.
    double d[3];
    nk_vec_sub(P, O, d, 3);
    const double h = nk_vec_dot(d, A, 3);
    for (int k = 0; k < 3; ++k) R[k] = d[k] - h * A[k];
    return unit(R, kTol);
}

// A view with its own node storage.
struct owned_view {
    nk_srf_view view;
    std::vector<nk_snode> nodes;
    // The spline points into nodes and its box into view, so a copied object would still refer to
    // the original's storage; build it in place and keep it alive as long as the view is used.
    owned_view(nk_surface* s, nk_srf_node* n, int direction)
        : nodes(std::size_t(std::max(0, nk_srf_view_size(s, direction)))) {
        nk_srf_row_view(s, n, direction, &view, nodes.data());
    }
};

// The view's distinct spans as conic arcs, all circles of one circle whose
// data the first arc gives.
bool circle_of(nk_srf_view* view, nk_conic* arcs, int* count, double* centre, double* radius,
               double* normal) {
    // Only degree 2 is accepted. With knots 0 0 1 1 2 2 3 3 4 4 the domain runs from the second
    // node to the ninth, and the walk meets four spans of nonzero length, one per quarter arc.
    nk_spline* sp = &view->spline;
    if (!sp->node0 || !sp->noden || sp->m != 2) return false;
    nk_snode* const current = sp->node;
    nk_snode* first = nullptr;
    *count = 0;
    bool ok = true;
    for (nk_snode* p = sp->node0; ok && p != sp->noden && p->next; p = p->next) {
        // Repeated knots bound an empty span, which carries no arc.
        if (*p->next->t == *p->t) continue;
        // A fifth nonempty span refuses the row before anything is written past the fourth arc.
        if (*count == 4) {
            ok = false;
            break;
        }
        if (!first) first = p;
        // The conic routines work on the span at the spline's current node, so it is moved along
        // with the loop.
        sp->node = p;
        ok = nk_conic_analyse(sp, &arcs[*count]) == NK_CONIC_CIRCLE;
        ++*count;
    }
    if (ok && first) {
        // The loop has left the current node on the last span; it must go back to the first one
        // before centre, radius and normal are taken.
        sp->node = first;
        ok = nk_conic_circle(sp, &arcs[0], centre, radius, normal) == 1;
    }
    // The caller's current node is put back on success and on failure alike. A row without any
    // nonempty span leaves first null and is refused.
    sp->node = current;
    return ok && first;
}

// Longest side of the view's box, used to tell which of two rims is the larger.
double extent(const nk_srf_view& v) {
    double e = 0.0;
    for (int k = 0; k < 3; ++k) e = std::max(e, v.hi[k] - v.lo[k]);
    return e;
}

// +1 outward, -1 inward, 0 when the mid-domain point does not sit where the
// shape says: at the given height over O along A, at distance rho from the
// axis, with V . N = +-radial_n.
int orientation(nk_surface* s, const double* O, const double* A, double height, double rho, double radial_n,
                double tol) {
    // V is the part of X - O perpendicular to A, so its length is the distance from the axis. On a
    // cylinder of radius 2, V . N is 2 for an outward normal and gives 1, while -2 gives -1. A
    // must have unit length.
    double X[3], N[3], d[3], V[3];
    if (nk_srf_normal_mid(s, X, N) < 0) return 0;
    nk_vec_sub(X, O, d, 3);
    const double h = nk_vec_dot(d, A, 3);
    for (int k = 0; k < 3; ++k) V[k] = d[k] - h * A[k];
    if (std::fabs(h - height) > tol || std::fabs(nk_vec_len(V, 3) - rho) > tol) return 0;
    const double c = nk_vec_dot(V, N, 3);
    if (std::fabs(c - radial_n) <= tol) return 1;
    if (std::fabs(c + radial_n) <= tol) return -1;
    return 0;
}

// The same about a centre point: |X - C| = r and (X - C) . N = +-r.
int orientation_about(nk_surface* s, const double* C, double r, double tol) {
    double X[3], N[3], d[3];
    if (nk_srf_normal_mid(s, X, N) < 0) return 0;
    nk_vec_sub(X, C, d, 3);
    if (std::fabs(nk_vec_len(d, 3) - r) > tol) return 0;
    const double c = nk_vec_dot(d, N, 3);
    if (std::fabs(c - r) <= tol) return 1;
    if (std::fabs(c + r) <= tol) return -1;
    return 0;
}

// Gate for the curved types. The neighbours of node0 in both directions are required because the
// callers read them without a further check, and surfaces with their own evaluator are turned
// away.
bool usable(const nk_surface* s, int type) {
    return s && s->stype == type && s->dim == 3 && s->node0 && s->noden && s->node0->unext &&
           s->node0->vnext && !nk_srf_has_evaluator(const_cast<nk_surface*>(s));
}

// Attribute key for a surface type. 0 also serves as the answer "no analytic type", which the
// public entry points test before going on. Both plane types share one key.
int key_of(int type) {
    switch (type) {
        case NK_SRF_PLANE:
        case NK_SRF_PLNQUAD:
            return NK_ATTR_PLANE;
        case NK_SRF_CYLINDER:
            return NK_ATTR_CYLINDER;
        case NK_SRF_CONE:
            return NK_ATTR_CONE;
        case NK_SRF_SPHERE:
            return NK_ATTR_SPHERE;
        case NK_SRF_TORUS:
            return NK_ATTR_TORUS;
        case NK_SRF_REVOLUTION:
            return NK_ATTR_REVOLUTION;
        default:
            return 0;
    }
}

// Every type not listed gets the plane record's size, so callers must first have ruled out foreign
// types with key_of. The same size has to be given again when the record is freed.
std::size_t size_of(int type) {
    switch (type) {
        case NK_SRF_CYLINDER:
            return sizeof(nk_cylinder_rec);
        case NK_SRF_CONE:
            return sizeof(nk_cone_rec);
        case NK_SRF_SPHERE:
            return sizeof(nk_sphere_rec);
        case NK_SRF_TORUS:
            return sizeof(nk_torus_rec);
        case NK_SRF_REVOLUTION:
            return sizeof(nk_revolution_rec);
        default:
            return sizeof(nk_plane_rec);
    }
}

// r must point to storage for the record that belongs to type; the casts do not check it.
int fill(nk_surface* s, int type, void* r) {
    switch (type) {
        case NK_SRF_PLANE:
        case NK_SRF_PLNQUAD:
            return nk_srf_plane_params(s, static_cast<nk_plane_rec*>(r));
        case NK_SRF_CYLINDER:
            return nk_srf_cylinder_params(s, static_cast<nk_cylinder_rec*>(r));
        case NK_SRF_CONE:
            return nk_srf_cone_params(s, static_cast<nk_cone_rec*>(r));
        case NK_SRF_SPHERE:
            return nk_srf_sphere_params(s, static_cast<nk_sphere_rec*>(r));
        case NK_SRF_TORUS:
            return nk_srf_torus_params(s, static_cast<nk_torus_rec*>(r));
        case NK_SRF_REVOLUTION:
            return nk_srf_revolution_params(s, static_cast<nk_revolution_rec*>(r));
        default:
            return 0;
    }
}

}  // namespace

// Node count of a row: n + 2m - 1, for example 10 for degree 2 with n = 7.
int nk_srf_view_size(const nk_surface* s, int direction) {
    return direction == 1 ? 2 * s->mu + s->nu - 1 : 2 * s->mv + s->nv - 1;
}

// Control points and knots are borrowed from the surface, not copied, so writing through the view
// changes the surface. The caller supplies nodes with room for nk_srf_view_size entries, and both
// nodes and view must stay where they are while the spline is in use.
nk_box* nk_srf_row_view(nk_surface* s, nk_srf_node* node, int direction, nk_srf_view* view, nk_snode* nodes) {
    if (!s || !node || !view || !nodes || s->dim != 3) return nullptr;
    const bool along_u = direction == 1;
    const int m = along_u ? s->mu : s->mv, n = along_u ? s->nu : s->nv,
              count = nk_srf_view_size(s, direction);
    // Any node of the row may be passed; the walk rewinds to the row's start and the given node
    // becomes the spline's current one.
    nk_srf_node* first = node;
    while (step(first, along_u, false)) first = step(first, along_u, false);
    int current = m - 1, i = 0;
    for (nk_srf_node* x = first; x && i < count; x = step(x, along_u, true), ++i) {
        nodes[i].Pw = x->Pw;
        nodes[i].t = along_u ? x->u : x->v;
        nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
        nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
        if (x == node) current = i;
    }
    // A row with fewer nodes than the degree and n call for is refused before the view is touched.
    if (i != count) return nullptr;
    nk_spline& sp = view->spline;
    std::memset(&sp, 0, sizeof(sp));
    sp.id = NK_SPLINE;
    // The spline forms a ring of its own, linked to no other spline.
    sp.next = sp.prev = &sp;
    sp.ctype = NK_CIRCLE;
    sp.dim = 3;
    sp.m = m;
    sp.n = n;
    sp.rat = along_u ? s->ratu : s->ratv;
    sp.form = along_u ? s->formu : s->formv;
    // The m - 1 leading nodes lie before the domain. For degree 2 and n = 7 the domain runs from
    // nodes[1] to nodes[8].
    sp.node0 = &nodes[m - 1];
    sp.noden = &nodes[m - 1 + n];
    sp.node = &nodes[current];
    // The box uses the view's own lo and hi arrays, so it needs no allocation and no release.
    view->box.min = view->lo;
    view->box.max = view->hi;
    sp.box = &view->box;
    bool first_point = true;
    for (nk_snode* p = sp.node0; p; p = p->next) {
        // Nodes may hold a knot without a control point; these add nothing to the box.
        if (!p->Pw) continue;
        double c[3];
        cart(s, p->Pw, c);
        for (int k = 0; k < 3; ++k) {
            view->lo[k] = first_point ? c[k] : std::min(view->lo[k], c[k]);
            view->hi[k] = first_point ? c[k] : std::max(view->hi[k], c[k]);
        }
        first_point = false;
    }
    return &view->box;
}

int nk_srf_plane_params(nk_surface* s, nk_plane_rec* r) {
    if (!s || (s->stype != NK_SRF_PLANE && s->stype != NK_SRF_PLNQUAD) || !nk_srf_is_bilinear(s)) return 0;
    double point[3], normal[3];
    if (!nk_srf_is_planar(s, kTol) || nk_srf_normal_mid(s, point, normal) < 0) return 0;
    std::memset(r, 0, sizeof(*r));
    r->surface = s;
    r->flag = 1;
    r->parallelogram = nk_srf_is_parallelogram(s);
    // For this type the origin is the mid-domain point and the normal is the evaluated one. The
    // edge vectors and their products stay zero.
    if (s->stype == NK_SRF_PLNQUAD) {
        nk_vec_copy(point, r->O, 3);
        nk_vec_copy(normal, r->n, 3);
        return 1;
    }
    const nk_srf_node* n0 = s->node0;
    const double *P00 = n0->Pw, *P10 = n0->unext->Pw, *P01 = n0->vnext->Pw, *P11 = n0->unext->vnext->Pw;
    nk_vec_copy(P00, r->O, 3);
    nk_vec_sub(P10, P00, r->e1, 3);
    nk_vec_sub(P01, P00, r->e2, 3);
    // Dividing both edges by the longer length makes the test independent of the model's size.
    // Edges (2000, 0, 0) and (0, 1000, 0) become (1, 0, 0) and (0, 0.5, 0), whose cross product
    // has length 0.5 and is accepted.
    auto normal_of = [&](const double* a, const double* b) {
        const double scale = std::max(nk_vec_len(a, 3), nk_vec_len(b, 3));
        if (scale < 10 * kEps) return false;
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) x[k] = a[k] / scale, y[k] = b[k] / scale;
        nk_vec_cross(x, y, r->n);
        return unit(r->n, kTol);
    };
    // The edges at the first corner may be parallel, or one may have collapsed. The edges meeting
    // at the opposite corner are then tried, taken in the same u, v order so that the normal keeps
    // its sense.
    if (!normal_of(r->e1, r->e2)) {
        double a[3], b[3];
        nk_vec_sub(P11, P01, a, 3);
        nk_vec_sub(P11, P10, b, 3);
        if (!normal_of(a, b)) return 0;
    }
    r->ee = nk_vec_dot(r->e1, r->e1, 3);
    r->ff = nk_vec_dot(r->e2, r->e2, 3);
    r->ef = nk_vec_dot(r->e1, r->e2, 3);
    // The negated Gram determinant of the edges, negative when they are independent: (2, 0, 0) and
    // (0, 3, 0) give 0 - 4 * 9 = -36.
    r->D = r->ef * r->ef - r->ee * r->ff;
    return 1;
}

int nk_srf_cylinder_params(nk_surface* s, nk_cylinder_rec* r) {
    if (!usable(s, NK_SRF_CYLINDER)) return 0;
    std::memset(r, 0, sizeof(*r));
    r->surface = s;
    // The direction of degree 1 is the straight one, 1 for u and 2 for v. If both are of degree 1,
    // u is taken and circle_of then refuses the other, as it needs degree 2.
    r->direction = s->mu == 1 ? 1 : s->mv == 1 ? 2 : 0;
    if (r->direction == 0) return 0;
    // The circles run across the axis direction.
    owned_view v(s, s->node0, r->direction == 1 ? 2 : 1);
    double normal[3], a[3], b[3], axis[3];
    if (!circle_of(&v.view, r->arcs, &r->count, r->O, &r->radius, normal)) return 0;
    cart(s, s->node0->Pw, a);
    cart(s, (r->direction == 1 ? s->node0->unext : s->node0->vnext)->Pw, b);
    // The axis is the step from the first control point to its neighbour in the straight
    // direction, not the circle's normal.
    nk_vec_sub(b, a, axis, 3);
    r->L = nk_vec_len(axis, 3);
    if (r->L == 0.0) return 0;
    for (int k = 0; k < 3; ++k) r->A[k] = axis[k] / r->L, r->top[k] = r->O[k] + axis[k];
    // The mid-domain point has to lie at half the height and one radius from the axis, with a
    // normal that is radial; otherwise the surface is refused despite its tag.
    r->orientation = orientation(s, r->O, r->A, r->L / 2, r->radius, r->radius, 1e-7);
    return r->orientation != 0 ? 1 : 0;
}

int nk_srf_cone_params(nk_surface* s, nk_cone_rec* r) {
    if (!usable(s, NK_SRF_CONE)) return 0;
    std::memset(r, 0, sizeof(*r));
    r->surface = s;
    // 3 means the axis runs along u, 0 along v. Turning the axis round further down changes these
    // to 1 and 2.
    r->direction = s->mu == 1 ? 3 : s->mv == 1 ? 0 : -1;
    if (r->direction < 0) return 0;
    const bool axis_u = r->direction == 3;
    const int pole = axis_u ? s->poleu : s->polev;
    nk_srf_node* ends[2] = {s->node0, axis_u ? s->node0->unext : s->node0->vnext};
    double* centres[2] = {r->O, r->O2};
    double* radii[2] = {&r->r0, &r->r1};
    double best = -1.0;
    for (int e = 0; e < 2; ++e) {
        // Bit 0 of the pole flags marks the starting end, bit 1 the other. A collapsed rim has no
        // circle to analyse, so its point is the centre and its radius is 0.
        if (pole & (1 << e)) {
            *radii[e] = 0.0;
            cart(s, ends[e]->Pw, centres[e]);
            continue;
        }
        owned_view v(s, ends[e], axis_u ? 2 : 1);
        nk_conic arcs[NK_ARCS];
        int count = 0;
        double normal[3];
        if (!circle_of(&v.view, arcs, &count, centres[e], radii[e], normal)) return 0;
        // Only the arcs of the larger rim are kept. Starting from -1 lets the first rim that is
        // analysed win even with a tiny box.
        if (extent(v.view) > best) {
            best = extent(v.view);
            r->count = count;
            std::memcpy(r->arcs, arcs, sizeof(arcs));
        }
    }
    double axis[3];
    nk_vec_sub(r->O2, r->O, axis, 3);
    r->L = nk_vec_len(axis, 3);
    if (r->L < kTol) return 0;
    for (int k = 0; k < 3; ++k) r->A[k] = axis[k] / r->L;
    // The record is ordered with the smaller radius at O and A pointing towards the larger. Radii
    // 3 and 1 become 1 and 3, the centres trade places and A is negated.
    if (r->r0 > r->r1) {
        double t[3];
        nk_vec_copy(r->O, t, 3);
        nk_vec_copy(r->O2, r->O, 3);
        nk_vec_copy(t, r->O2, 3);
        std::swap(r->r0, r->r1);
        r->direction = r->direction == 0 ? 2 : 1;
        for (double& c : r->A) c = -c;
    }
    // Equal radii would describe a cylinder, not a cone.
    if (std::fabs(r->r0 - r->r1) < 10 * kEps) return 0;
    const double mid = (r->r0 + r->r1) / 2, slope = (r->r1 - r->r0) / r->L;
    // The normal leans out of the radial plane, which shortens its radial part. With radii 0 and 3
    // and L = 4, mid is 1.5 and slope 0.75, so V . N must be 1.5 / 1.25 = 1.2 in magnitude.
    r->orientation = orientation(s, r->O, r->A, r->L / 2, mid, mid / std::sqrt(slope * slope + 1), kTol);
    return r->orientation != 0 ? 1 : 0;
}

int nk_srf_sphere_params(nk_surface* s, nk_sphere_rec* r) {
    if (!usable(s, NK_SRF_SPHERE)) return 0;
    std::memset(r, 0, sizeof(*r));
    r->surface = s;
    double nu[3], nv[3];
    // With a pole in v the first u row may have shrunk to a point, so the next row is analysed
    // instead; the v row is shifted likewise when only u has poles.
    owned_view fu(s, s->polev ? s->node0->vnext : s->node0, 1);
    owned_view fv(s, s->poleu && !s->polev ? s->node0->unext : s->node0, 2);
    if (!circle_of(&fu.view, r->arcs_u, &r->count_u, r->cu, &r->ru, nu)) return 0;
    if (!circle_of(&fv.view, r->arcs_v, &r->count_v, r->cv, &r->rv, nv)) return 0;
    bool rows_about_axis = s->polev != 0;
    // Without poles the second u row decides. Rows running round the axis remain circles there,
    // whereas the control row next to a meridian is stretched away from the axis and generally is
    // not one.
    if (!s->polev && !s->poleu) {
        owned_view second(s, s->node0->vnext, 1);
        nk_conic arcs[NK_ARCS];
        int count;
        double c[3], rad, n[3];
        rows_about_axis = circle_of(&second.view, arcs, &count, c, &rad, n);
    }
    r->direction = rows_about_axis ? 1 : 2;
    // The centre and radius come from the meridian, a great circle that shares the sphere's
    // centre. A circle round the axis is centred at its own height, so it supplies only the axis
    // direction.
    if (rows_about_axis) {
        nk_vec_copy(r->cv, r->O, 3);
        nk_vec_copy(nu, r->A, 3);
        r->meridian = r->rv;
    } else {
        nk_vec_copy(r->cu, r->O, 3);
        nk_vec_copy(nv, r->A, 3);
        r->meridian = r->ru;
    }
    // The neighbour of the first control point is used because the first one may be a pole on the
    // axis, where radial fails.
    double P[3];
    cart(s, (rows_about_axis ? s->node0->vnext : s->node0->unext)->Pw, P);
    if (!radial(P, r->O, r->A, r->R)) return 0;
    r->orientation = orientation_about(s, r->O, r->meridian, kTol);
    return r->orientation != 0 ? 1 : 0;
}

int nk_srf_torus_params(nk_surface* s, nk_torus_rec* r) {
    if (!usable(s, NK_SRF_TORUS)) return 0;
    std::memset(r, 0, sizeof(*r));
    r->surface = s;
    double nu[3], nv[3];
    owned_view fu(s, s->node0, 1);
    owned_view fv(s, s->node0, 2);
    if (!circle_of(&fu.view, r->arcs_u, &r->count_u, r->cu, &r->ru, nu)) return 0;
    if (!circle_of(&fv.view, r->arcs_v, &r->count_v, r->cv, &r->rv, nv)) return 0;
    owned_view second(s, s->node0->vnext, 1);
    nk_conic arcs[NK_ARCS];
    int count;
    double c[3], rad, n[3];
    // Both first rows are circles on a torus, so the second u row tells whether u runs round the
    // axis (1) or round the tube (2).
    r->direction = circle_of(&second.view, arcs, &count, c, &rad, n) ? 1 : 2;
    const bool one = r->direction == 1;
    const double* C1 = one ? r->cu : r->cv;
    const double* C2 = one ? r->cv : r->cu;
    nk_vec_copy(one ? nu : nv, r->A, 3);
    double d[3];
    // C1 lies on the axis and C2 is a tube centre, whose projection onto the axis gives O. With C1
    // = (0, 0, 1), A = (0, 0, 1) and C2 = (3, 0, 0), h is -1, O the origin and major 3.
    nk_vec_sub(C2, C1, d, 3);
    const double h = nk_vec_dot(d, r->A, 3);
    for (int k = 0; k < 3; ++k) r->O[k] = C1[k] + h * r->A[k];
    nk_vec_sub(C2, r->O, r->R, 3);
    r->major = nk_vec_len(r->R, 3);
    if (r->major < kTol) return 0;
    for (double& x : r->R) x /= r->major;
    r->minor = one ? r->rv : r->ru;
    // The tube centre nearest the mid-domain point.
    double X[3], N[3], V[3], T[3];
    // V points from the axis towards the surface point, so O + major * V is the tube centre in the
    // same half-plane.
    if (nk_srf_normal_mid(s, X, N) < 0 || !radial(X, r->O, r->A, V)) return 0;
    for (int k = 0; k < 3; ++k) T[k] = r->O[k] + r->major * V[k];
    r->orientation = orientation_about(s, T, r->minor, kTol);
    return r->orientation != 0 ? 1 : 0;
}

// Releases the two node arrays but not the record itself. The counts must still be those used for
// the allocation, since they give the size. A freed pointer is set to null, so a repeated call
// passes over it.
void nk_srf_revolution_free(nk_revolution_rec* r) {
    for (auto [nodes, count] : {std::pair{&r->head.row_nodes, r->head.row_count},
                                std::pair{&r->head.col_nodes, r->head.col_count}}) {
        if (!*nodes) continue;
        void* raw = *nodes;
        nk_free_hook(&raw, sizeof(nk_snode) * std::size_t(std::max(0, count)));
        *nodes = nullptr;
    }
}

// Unlike the other records, this one keeps its two row views, so their nodes are allocated to
// outlive the call, and after success they must go through nk_srf_revolution_free. The views point
// into the record and into the surface's net, so the record must not be copied elsewhere or
// outlive the surface.
int nk_srf_revolution_params(nk_surface* s, nk_revolution_rec* r) {
    if (!usable(s, NK_SRF_REVOLUTION)) return 0;
    std::memset(r, 0, sizeof(*r));
    r->head.surface = s;
    r->head.row_count = nk_srf_view_size(s, 1);
    r->head.col_count = nk_srf_view_size(s, 2);
    r->head.row_nodes =
        static_cast<nk_snode*>(nk_malloc_hook(sizeof(nk_snode) * std::size_t(r->head.row_count)));
    r->head.col_nodes =
        static_cast<nk_snode*>(nk_malloc_hook(sizeof(nk_snode) * std::size_t(r->head.col_count)));
    auto fail = [&]() {
        nk_srf_revolution_free(r);
        return 0;
    };
    if (!r->head.row_nodes || !r->head.col_nodes) return fail();
    if (!nk_srf_row_view(s, s->polev ? s->node0->vnext : s->node0, 1, &r->row, r->head.row_nodes) ||
        !nk_srf_row_view(s, s->poleu ? s->node0->unext : s->node0, 2, &r->col, r->head.col_nodes))
        return fail();
    nk_conic arcs_row[NK_ARCS], arcs_col[NK_ARCS];
    int count_row = 0, count_col = 0;
    double c_row[3], c_col[3], r_row = 0, r_col = 0, n_row[3], n_col[3];
    const bool row_circle = circle_of(&r->row, arcs_row, &count_row, c_row, &r_row, n_row);
    const bool col_circle = circle_of(&r->col, arcs_col, &count_col, c_col, &r_col, n_col);
    if (!row_circle && !col_circle) return fail();
    // When both rows are circles, u is taken as the direction round the axis unless only u has
    // poles, since a row that ends in poles is a meridian.
    if (row_circle && col_circle)
        r->direction = s->poleu && !s->polev ? 2 : 1;
    else
        r->direction = row_circle ? 1 : 2;
    const bool one = r->direction == 1;
    r->count = one ? count_row : count_col;
    std::memcpy(r->arcs, one ? arcs_row : arcs_col, sizeof(arcs_row));
    nk_vec_copy(one ? c_row : c_col, r->O, 3);
    nk_vec_copy(one ? n_row : n_col, r->A, 3);
    r->radius = one ? r_row : r_col;
    double P[3];
    cart(s, (one ? s->node0->vnext : s->node0->unext)->Pw, P);
    if (!radial(P, r->O, r->A, r->R)) return fail();
    return 1;
}

// The address of the plane member is passed for every type, so all records in nk_analytic have to
// start there. A revolution record filled here owns node arrays that the caller has to release.
int nk_srf_analytic_params(nk_surface* s, nk_analytic* r) {
    if (!s || !r || !key_of(s->stype)) return 0;
    r->type = s->stype;
    return fill(s, s->stype, &r->plane);
}

void* nk_srf_analytic_data(nk_surface* s, int* status) {
    if (status) *status = 0;
    const int key = s ? key_of(s->stype) : 0;
    if (!key || nk_srf_has_evaluator(s)) return nullptr;
    // A record found here is returned as it is, without comparing it with the present control
    // points.
    if (void* cached = nk_attr_find(&s->attrs, key)) return cached;
    const std::size_t bytes = size_of(s->stype);
    void* record = nk_malloc_hook(bytes);
    if (!record) return nullptr;
    // The record is attached only once it has been filled completely. After that it belongs to the
    // surface's attributes and the caller must not free it; if either step fails it is released
    // here.
    if (!fill(s, s->stype, record) || nk_attr_add(&s->attrs, record, key, int(bytes), 0) == -1) {
        if (s->stype == NK_SRF_REVOLUTION) nk_srf_revolution_free(static_cast<nk_revolution_rec*>(record));
        nk_free_hook(&record, bytes);
        return nullptr;
    }
    return record;
}

// Answers the surface type when the record is available, and also for types that have no record at
// all. 0 means that there is no surface, that it has its own evaluator, or that its shape could
// not be confirmed or stored.
int nk_srf_analytic_cache(nk_surface* s) {
    if (!s || nk_srf_has_evaluator(s)) return 0;
    if (!key_of(s->stype)) return s->stype;
    int status;
    return nk_srf_analytic_data(s, &status) ? s->stype : 0;
}
