/*
 * Works on tedges and on the loops, faces and shells built from them: splitting, continuity across
 * twins, matching parameters on both sides, crossing loops with lines of constant u or v, and deep
 * copies. The u and v entry points share one routine each for crossings and for trimmed
 * iso-curves. Copies are built without twin links; afterwards source and copied tedges are listed
 * in the same loop order, and relink_twins pairs the copies by position. Curves, boxes and
 * surfaces under construction are released by the routine that made them until an object has taken
 * them over.
 */
#include "Kernel/nk_tedge_ops.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_brep.h"
#include "Kernel/nk_brep_ring.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_edge_geom.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_loop_cross.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_analytic.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_trimmed_iso.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

nk_surface* surface_of(const nk_tedge* te) {
    nk_face* f = nk_te_face(te);
    return f ? f->srf : nullptr;
}

// Visits a closed ring or an open chain once and does nothing for null. The successor is read
// before f runs, so f may change the links of x. f cannot end the walk, so callers that want to
// stop set a flag and return at once on later visits.
template <class T, class F>
void each_in_ring(T* first, F&& f) {
    for (T* x = first; x;) {
        T* next = x->next;
        f(x);
        if (!next || next == first) break;
        x = next;
    }
}

// Both halves of a pair carry the same code, so either one can answer from its stored value.
void store_code(nk_tedge* te, int code) {
    te->gcon = code;
    if (te->twin && te->twin != te) te->twin->gcon = code;
}

// Null means either an unset source box or a failed allocation. Callers test the source again to
// tell the two apart.
nk_box* copy_box(const nk_box* box, int n) {
    if (!nk_box_is_set(box)) return nullptr;
    nk_box* out = nk_box_new(n);
    if (out) nk_box_copy(box, out, n);
    return out;
}

// The edges of a face in loop order.
void collect_edges(nk_face* face, std::vector<nk_tedge*>* out) {
    // The order of this list is what ties a copied tedge to its source, so copies must keep loops
    // and tedges in the same sequence.
    each_in_ring(face->ob,
                 [&](nk_boundary* b) { each_in_ring(b->tedge0, [&](nk_tedge* te) { out->push_back(te); }); });
}

// Links the copies of twinned source edges; with a face given, only twins
// on that face.
void relink_twins(const std::vector<nk_tedge*>& source, const std::vector<nk_tedge*>& copy,
                  const nk_face* face) {
    // Maps a source tedge to its index, which is also the index of its copy. If source 0 has
    // source 2 as its twin, copies 0 and 2 are linked at i = 0, and i = 2 is skipped because its
    // twin is already set.
    std::unordered_map<const nk_tedge*, std::size_t> position;
    for (std::size_t i = 0; i < source.size(); ++i) position[source[i]] = i;
    for (std::size_t i = 0; i < source.size() && i < copy.size(); ++i) {
        nk_tedge* twin = source[i]->twin;
        if (!twin || copy[i]->twin) continue;
        if (face && nk_te_face(twin) != face) continue;
        // A twin that was not collected, for instance on a face outside the copied shell, has no
        // copy to link to.
        auto found = position.find(twin);
        if (found == position.end() || found->second >= copy.size()) continue;
        copy[i]->twin = copy[found->second];
        copy[found->second]->twin = copy[i];
    }
    // A copy left without its twin has no continuity to keep.
    for (nk_tedge* te : copy)
        if (!te->twin) te->gcon = -1;
}

// k names the coordinate held at c: 1 for v, 0 for u. Returns 1 as soon as the crossing routine
// asks to stop, which also skips the clamping, and 0 otherwise.
int loops_cross(int k, double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, double a,
                double b, int* error) {
    if (error) *error = 0;
    if (!loops) return 0;
    // The slack is relative for large values: it is nk_tol_eps10 up to |c| = 1 and 50 times that
    // at c = 50.
    const double tau = nk_tol_eps10 * std::fmax(1.0, std::fabs(c));
    std::vector<nk_curve*> pedges;
    int watched = 0;
    each_in_ring(loops, [&](nk_boundary* bnd) {
        if (watched) return;
        // A loop whose box lies clear of the line cannot cross it. A loop without a set box is
        // always worked through.
        if (nk_box_is_set(bnd->box) && (c < bnd->box->min[k] - tau || c > bnd->box->max[k] + tau)) return;
        pedges.clear();
        each_in_ring(bnd->tedge0, [&](nk_tedge* te) { pedges.push_back(te->pedge); });
        int e = 0;
        watched =
            k == 1
                ? nk_pedge_loop_cross_v(c, pedges.data(), int(pedges.size()), crossings, touches, a, b, &e)
                : nk_pedge_loop_cross_u(c, pedges.data(), int(pedges.size()), crossings, touches, a, b, &e);
        // An error does not end the walk; the last one met is what the caller sees.
        if (e && error) *error = e;
    });
    if (watched) return 1;
    // Crossings are held inside the surface's range of the running parameter. With v fixed and a
    // domain of (0, 0, 5, 2), lo is 0 and hi is 5, so a crossing slightly past 5 becomes 5. The
    // surface is that of the first loop's face, so the loops must belong to one face.
    double d[4];
    nk_face* face = loops->owner;
    if (face && face->srf && nk_domain(face->srf, d) >= 0) {
        double lo = k == 1 ? d[0] : d[1], hi = k == 1 ? d[2] : d[3];
        for (nk_cp_list** list : {crossings, touches})
            if (list && *list)
                for (nk_cpoint* p = (*list)->cp1; p; p = p->next) p->P[0] = std::clamp(p->P[0], lo, hi);
    }
    return 0;
}

nk_curve* trimmed_iso(int direction, double x, nk_surface* s, nk_boundary* loops, int* status) {
    double d[4];
    // A null returned here or after a failed locate leaves *status as it was.
    if (!s || nk_domain(s, d) < 0) return nullptr;
    const bool fixed_v = direction == 1;
    // Locating sets s->node to the patch holding x, which the knot lookups below read. The running
    // parameter is simply put at the start of its domain.
    if (!(fixed_v ? nk_srf_locate(d[0], x, s) : nk_srf_locate(x, d[1], s))) return nullptr;
    // Snap to the located patch's knots, as the iso-curve will.
    double a = fixed_v ? *s->node->v : *s->node->u;
    double b = fixed_v ? *s->node->vnext->v : *s->node->unext->u;
    if (x - a < nk_tol_1e10)
        x = a;
    else if (b - x < nk_tol_1e10)
        x = b;
    nk_cp_list* list = nullptr;
    int error = 0;
    if (fixed_v)
        nk_loops_cross_v(x, loops, &list, nullptr, &error);
    else
        nk_loops_cross_u(x, loops, &list, nullptr, &error);
    // The crossings say where the iso-curve is to be cut, so with an error among them no curve is
    // built. The list is freed in both cases.
    if (status) *status = error;
    nk_curve* out = error ? nullptr : nk_srf_iso_pieces(direction, x, s, list);
    nk_cp_list_free(&list);
    return out;
}

// A rational control point is stored multiplied by its weight, so the new position is too and the
// weight stays. (2, 3) at weight 0.5 is stored as (1, 1.5).
void set_point2(nk_spline* s, double* Pw, const double* uv) {
    double w = s->rat == -1 ? Pw[2] : 1.0;
    Pw[0] = uv[0] * w;
    Pw[1] = uv[1] * w;
}

// The split point of the remaining 3D edge on the surface, as (u, v); true
// when found. A singular plane frame reports through *status.
bool split_point_params(nk_surface* s, nk_curve* edge, nk_curve* pedge, double* uv, int* status) {
    // After the cut the remaining edge begins at the split point, so its first control point is
    // the 3D target.
    const double* X = edge->bs0->node0->Pw;
    double S[3], Su[3], Sv[3], N[3];
    nk_srf_node grid[3];
    nk_srf_request request;
    nk_srf_inversion_request(s, uv, S, Su, Sv, N, nk_deriv_grid1(&grid[0], &grid[1], &grid[2], S, Su, Sv),
                             nullptr, nullptr, &request);
    if (nk_srf_analytic_cache(s) == 1) {
        if (!nk_srf_corner_frame(&request)) return false;
        nk_vec_copy(X, S, 3);
        nk_plane_frame_param(&request, status);
        return *status == 0;
    }
    // Newton iteration starts from the first point of the remaining pedge, which is already near
    // the answer. It has to be divided by its weight to give plain (u, v).
    const double* start = pedge->bs0->node0->Pw;
    double w = pedge->bs0->rat == -1 ? start[2] : 1.0;
    uv[0] = start[0] / w, uv[1] = start[1] / w;
    double foot[3];
    return nk_srf_newton_foot(X, &request, foot, nk_tol_1e6 * 0.01) != 0;
}

// A face with copied surface, loops and box, no twins.
nk_face* nk_face_copy_plain(nk_face* f) {
    // Used for shells, where a twin may lie on another face and can be linked only after the last
    // face has been copied.
    nk_surface* srf = f->srf ? nk_srf_copy(f->srf, nullptr) : nullptr;
    if (f->srf && !srf) return nullptr;
    nk_face* c = nk_face_new(nullptr, nullptr, nullptr, srf, f->flipnorm, f->ftype, nullptr);
    if (!c) {
        nk_srf_free(&srf);
        return nullptr;
    }
    c->ob = nk_bnd_copy_loops(f->ob, c, 0);
    if (nk_box_is_set(f->box)) c->box = copy_box(f->box, 3);
    if ((f->ob && !c->ob) || (nk_box_is_set(f->box) && !c->box)) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}

}  // namespace

// t is a parameter of the 3D edge, strictly inside its domain. If nothing can be cut, the call
// returns without setting status, so success shows only in a new neighbour. A caller's status
// should start at 0, since it is not cleared on every path and a nonzero value is taken as
// failure.
void nk_tedge_split(double t, nk_tedge* te, int* status) {
    int local = 0;
    int* st = status ? status : &local;
    if (!te || !te->edge || !te->pedge) return;
    double d[2];
    if (nk_domain(te->edge, d) < 0 || !(t > d[0] && t < d[1])) return;
    // Settles the continuity while the curves are whole, so that the new tedge inherits the code.
    nk_te_smooth(te, st);
    const int r = te->revedge;
    // The front part is returned and te->edge keeps the rest, which begins at t.
    nk_curve* before = nk_curve_split(te->edge, t);
    if (!before || before == te->edge) return;
    nk_curve* pbefore = nk_curve_split(te->pedge, r ? -t : t);
    if (pbefore == te->pedge) pbefore = nullptr;
    nk_surface* s = surface_of(te);
    // With a loose pedge tolerance, the pedge cut at the same parameter need not lie under the 3D
    // split point. Both pedge ends at the cut are moved to the split point's own (u, v) and given
    // the same knot, so the two pieces still meet.
    if (te->pe_tol > nk_tol_eps && s && pbefore && te->edge->bs0 && te->pedge->bs0) {
        double uv[2];
        if (split_point_params(s, te->edge, te->pedge, uv, st)) {
            double e = *te->edge->bs0->node0->t;
            double e2 = r ? -e : e;
            // The last spline of the front part is the predecessor of the first in the ring, or
            // the first itself when it has none.
            nk_spline* last = pbefore->bs0->prev ? pbefore->bs0->prev : pbefore->bs0;
            *last->noden->t = e2;
            set_point2(last, nk_spline_last_cv(last), uv);
            nk_spline* first = te->pedge->bs0;
            *first->node0->t = e2;
            set_point2(first, first->node0->Pw, uv);
        }
    }
    if (*st != 0) {
        // The curves stay split; no edge holds the front parts, so free them.
        nk_curve_free(&before);
        nk_curve_free(&pbefore);
        return;
    }
    // Forward, the front part comes first in the loop and goes in before te.
    if (!r) {
        nk_tedge_new(te, te->prev, te->owner, before, te->e_tol, r, te->gcon, te->mono, pbefore, te->pe_tol,
                     nullptr);
    } else {
        // Reversed, the front of the edge is the tail of the tedge. The new tedge goes after te
        // and takes the remaining pedge, while te keeps the front one.
        nk_tedge_new(te->next, te, te->owner, before, te->e_tol, r, te->gcon, te->mono, te->pedge, te->pe_tol,
                     nullptr);
        te->pedge = pbefore;
    }
}

// Having a twin or a 3D edge rules out a singular tedge before the surface is consulted.
int nk_q_te_sing(nk_tedge* te, int check, double* point) {
    if (!te || te->twin || te->edge) return 0;
    nk_surface* s = surface_of(te);
    return s ? nk_pedge_singular_side(s, te->pedge, check, point) : 0;
}

// Returns the stored code if there is one; otherwise works it out and stores it on both twins. If
// data is missing the code stays -1, and the next call tries again.
int nk_te_smooth(nk_tedge* te, int* error) {
    if (!te) return -1;
    if (te->gcon != -1) return te->gcon;
    if (error) *error = 0;
    nk_tedge* twin = te->twin;
    if (!twin || twin == te) {
        te->gcon = -1;
        return -1;
    }
    nk_curve* edge = nk_te_edge(te);
    nk_surface* s1 = surface_of(te);
    nk_surface* s2 = surface_of(twin);
    int code = -1;
    if (edge && s1 && s2 && te->pedge && twin->pedge) {
        nk_edge_side a{s1, te->pedge, te->revedge, te->e_tol};
        nk_edge_side b{s2, twin->pedge, twin->revedge, twin->e_tol};
        code = nk_edge_sides_smooth(edge, &a, &b, error);
    }
    store_code(te, code);
    return code;
}

// Turns a 3D edge parameter into pedge parameters on this side and on the twin's. Asking for the
// twin's value on a tedge without any 3D edge returns -1, although both values are written.
int nk_te_pedge_params(nk_tedge* te, double t, double* out, double* twin_out) {
    if (!te) return -1;
    nk_curve* edge = nk_te_edge(te);
    if (!edge) {
        if (out) *out = t;
        if (twin_out) *twin_out = -t;
        return twin_out ? -1 : 0;
    }
    double X[3];
    if (nk_eval1_0(t, edge, X) < 0) return -1;
    nk_tedge* sides[2] = {te, te->twin};
    double* outputs[2] = {out, twin_out};
    for (int i = 0; i < 2; ++i) {
        nk_tedge* e = sides[i];
        if (!e || !outputs[i]) continue;
        nk_surface* s = surface_of(e);
        if (!s || !e->pedge) return -1;
        // revedge gives the starting value, -2 for t = 2 on a reversed side. The search then
        // corrects it against the 3D point, since the two curves may agree only within tolerance.
        double b = e->revedge ? -t : t;
        double tol = std::fmax(e->e_tol + e->pe_tol, nk_tol_1e6);
        if (nk_pedge_param_at(X, s, e->pedge, tol, &b) != 0) return -1;
        *outputs[i] = b;
    }
    return 0;
}

int nk_loops_cross_v_cb(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, double a,
                        double b, int* error) {
    return loops_cross(1, c, loops, crossings, touches, a, b, error);
}

int nk_loops_cross_u_cb(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, double a,
                        double b, int* error) {
    return loops_cross(0, c, loops, crossings, touches, a, b, error);
}

int nk_loops_cross_v(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, int* error) {
    return loops_cross(1, c, loops, crossings, touches, 0.0, 1e10, error);
}

int nk_loops_cross_u(double c, nk_boundary* loops, nk_cp_list** crossings, nk_cp_list** touches, int* error) {
    return loops_cross(0, c, loops, crossings, touches, 0.0, 1e10, error);
}

nk_curve* nk_srf_trimmed_iso_v(double v, nk_surface* surface, nk_boundary* loops, int* status) {
    return trimmed_iso(1, v, surface, loops, status);
}

nk_curve* nk_srf_trimmed_iso_u(double u, nk_surface* surface, nk_boundary* loops, int* status) {
    return trimmed_iso(0, u, surface, loops, status);
}

// The copies get no twins; nk_face_copy and nk_shell_copy add them afterwards. Null comes back
// both for an empty input and for a failure, so callers compare with the source.
nk_boundary* nk_bnd_copy_loops(nk_boundary* first, nk_face* owner, int copy_twin_edge) {
    nk_boundary* result = nullptr;
    nk_boundary* previous = nullptr;
    bool ok = true;
    each_in_ring(first, [&](nk_boundary* b) {
        if (!ok) return;
        nk_tedge* head = nullptr;
        nk_tedge* last = nullptr;
        each_in_ring(b->tedge0, [&](nk_tedge* te) {
            if (!ok) return;
            nk_curve* source = te->edge;
            // If the twin owns the edge, it is copied only on request and only when the twin lies
            // outside this face. A twin on the same face is copied along and brings the edge
            // itself.
            if (!source && copy_twin_edge && te->twin && te->twin->edge &&
                (!te->twin->owner || te->twin->owner->owner != b->owner))
                source = te->twin->edge;
            nk_curve* edge = source ? nk_curve_copy(source, nullptr) : nullptr;
            nk_curve* pedge = te->pedge ? nk_curve_copy(te->pedge, nullptr) : nullptr;
            nk_tedge* made = nullptr;
            if ((!source || edge) && (!te->pedge || pedge))
                made = nk_tedge_new(nullptr, last, nullptr, edge, te->e_tol, te->revedge, te->gcon, te->mono,
                                    pedge, te->pe_tol, nullptr);
            // No tedge has taken the two curves yet, so they are freed here.
            if (!made) {
                nk_curve_free(&edge);
                nk_curve_free(&pedge);
                ok = false;
                return;
            }
            last = made;
            if (!head) head = made;
        });
        nk_boundary* made = ok ? nk_boundary_new(nullptr, previous, owner, b->btype, head) : nullptr;
        // The tedges copied so far for this loop belong to no boundary and must be freed
        // separately from the finished loops.
        if (!made) {
            nk_ring::free_all(&head);
            ok = false;
            return;
        }
        previous = made;
        if (!result) result = made;
        if (nk_box_is_set(b->box) && !(made->box = copy_box(b->box, 2))) ok = false;
    });
    if (!ok) {
        // Built boundaries are not yet their face's: free them as a plain ring.
        each_in_ring(result, [](nk_boundary* b) { b->owner = nullptr; });
        nk_ring::free_all(&result);
        return nullptr;
    }
    return result;
}

nk_face* nk_face_copy(nk_face* face, int copy_twin_edge) {
    if (!face) return nullptr;
    nk_surface* srf = face->srf ? nk_srf_copy(face->srf, nullptr) : nullptr;
    if (face->srf && !srf) return nullptr;
    nk_face* copy = nk_face_new(nullptr, nullptr, nullptr, srf, face->flipnorm, face->ftype, nullptr);
    if (!copy) {
        nk_srf_free(&srf);
        return nullptr;
    }
    copy->ob = nk_bnd_copy_loops(face->ob, copy, copy_twin_edge);
    if (nk_box_is_set(face->box)) copy->box = copy_box(face->box, 3);
    // The copy already holds the surface and any loops, so freeing it releases what was built.
    if ((face->ob && !copy->ob) || (nk_box_is_set(face->box) && !copy->box)) {
        void* raw = copy;
        nk_ob_free(&raw);
        return nullptr;
    }
    // Only twins on this same face are linked; where a seam joins a face to itself, the copy gets
    // the same seam.
    std::vector<nk_tedge*> source, made;
    collect_edges(face, &source);
    collect_edges(copy, &made);
    relink_twins(source, made, face);
    return copy;
}

nk_shell* nk_shell_copy(nk_shell* shell) {
    if (!shell) return nullptr;
    nk_shell* copy = nk_shell_new(nullptr, nullptr, nullptr, shell->outer, nullptr);
    if (!copy) return nullptr;
    nk_face* last = nullptr;
    std::vector<nk_tedge*> source, made;
    bool ok = true;
    each_in_ring(shell->face0, [&](nk_face* f) {
        if (!ok) return;
        nk_face* c = nk_face_copy_plain(f);
        if (!c) {
            ok = false;
            return;
        }
        nk_ring::append(&copy->face0, &last, c);
        c->owner = copy;
        // Both lists grow over the whole shell in step, so a twin on another face is still found
        // by its position.
        collect_edges(f, &source);
        collect_edges(c, &made);
    });
    // The ring is closed before the failure test, so a partly filled copy is also freed with its
    // faces properly linked.
    nk_ring::close(copy->face0, last);
    if (ok && nk_box_is_set(shell->box) && !(copy->box = copy_box(shell->box, 3))) ok = false;
    if (!ok) {
        void* raw = copy;
        nk_ob_free(&raw);
        return nullptr;
    }
    relink_twins(source, made, nullptr);
    return copy;
}
