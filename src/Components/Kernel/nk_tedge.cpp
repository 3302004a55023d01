/*
 * Supplies the class slots of the trimmed edge, or tedge, and fills in its class record. A tedge
 * pairs a curve in the surface's (u, v) plane, the pedge, with a 3D edge that it owns itself or
 * finds on its twin through nk_te_edge. Its parameter is the pedge's; with revedge 1 the 3D edge
 * runs at the negated parameter, so slots that go through to the edge flip the sign on the way in
 * or out. A tedge with no 3D edge on either side may be singular, standing at one point of the
 * surface, and the slots then work from that point. The surface is reached through the owning
 * boundary and its face.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_brep.h"
#include "Kernel/nk_brep_ring.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_project_start.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_tedge_ops.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

// The position in the table is the number that run_checks passes to fail(), so entries cannot be
// moved or dropped without renumbering the calls. Entry 0 carries the count of the messages after
// it and must follow any change.
const char* const check_messages[] = {
    "0: 43 (number of valid NK_TEDGE nk_check() messages)",
    "1: The NK_TEDGE class record is corrupt.",
    "2: tedge ->prev or ->next is NULL",
    "3: tedge ->prev->next or ->next->prev is not equal to tedge",
    "4: tedge has no face",
    "5: te equals te->twin",
    "6: tedge and tedge->twin both own a 3D edge",
    "7: neither tedge nor tedge->twin own a 3D edge",
    "8: tedge->twin has no face",
    "9: tedge and tedge's twin both go the same direction",
    "10: tedge's face has NULL surface",
    "11: tedge's surface is not 3 dimensional",
    "12: tedge->edge is NULL and nk_q_te_sing() returned FALSE",
    "13: nk_check() reported that the tedge's 3D edge is bad",
    "14: tedge's 3D edge is not 3 dimensional",
    "15: tedge has a NULL parameter space curve",
    "16: The tedge's parameter space curve is bad",
    "17: The tedge's parameter space curve is not 2 dimensional",
    "18: nk_domian() was unable to determine the pedge's domain",
    "19: nk_domian() was unable to determine the 3D edge's domain",
    "20: revedge is TRUE and (start edge param) != -(end pedge param)",
    "21: revedge is TRUE and (end edge param) != -(start pedge param)",
    "22: revedge is 0 and (start edge param) != (start pedge param)",
    "23: revedge is 0 and (end edge param) != (end pedge param)",
    "24: nk_eval1_0() unable to evaluate tedge at start",
    "25: nk_eval1_0() unable to evaluate tedge at end",
    "26: nk_eval1_0() unable to evaluate pedge at start",
    "27: nk_eval1_0() unable to evaluate pedge at end",
    "28: nk_eval2_0() unable to evaluate tedge's surface at start",
    "29: nk_eval2_0() unable to evaluate tedge's surface at end",
    "30: tedge and pedge not within tolerance at start",
    "31: tedge and pedge not within tolerance at end",
    "32: pedge is not contained within domain of face->srf",
    "33: tedge has no twin but gcon is set",
    "34: pedge is not G1",
    "35: edge is not G1",
    "36: tedge->mono != 1",
    "37: tedge->pedge has incorrect bounding box",
    "38: tedge->pedge has bspline with an incorrect bounding box",
    "39: ->gcon has illegal value (<-1 or >2)",
    "40: ->revedge has illegal value(<0 or > 1)",
    "41: edge or pedge is not within tolerance on interior",
    "42: edge direction, pedge direction and revedge flag do not jibe",
    "43: unknown trouble with edge and pedge",
};
// The position matches the return value of compare(), with the count in entry 0.
const char* const compare_messages[] = {
    "0: 7 (number of valid NK_TEDGE nk_compare() messages)",
    "1: Different ->e_tol values",
    "2: Different ->pe_tol values",
    "3: Different ->revedge values",
    "4: Different ->gcon values",
    "5: Different ->mono values",
    "6: Different 3D edges.",
    "7: Different parameter space edges",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_tedge* as_te(void* obj) { return static_cast<nk_tedge*>(obj); }

// A null point asks only for the yes or no answer.
int te_singular(nk_tedge* te) { return nk_q_te_sing(te, 1, nullptr); }

// Gives -1 without a face or surface, so callers test the value before they size a buffer with it.
int surface_dim(nk_tedge* te) {
    nk_face* f = nk_te_face(te);
    return f && f->srf ? nk_ob_dim(f->srf) : -1;
}

// Coordinates of a singular tedge's point: on the stack up to 10, beyond
// that from the allocation hook.
class PointScratch {
public:
    // Three coordinates stay in local_; eleven would ask the hook for 88 bytes. A failed
    // allocation is not reported here but shows up as a null from get().
    explicit PointScratch(int n) : n_(n) {
        if (n > 10) heap_ = static_cast<double*>(nk_malloc_hook(sizeof(double) * std::size_t(n)));
    }
    // The hook takes the address of a pointer and the size, which is worked out from n_ just as at
    // allocation.
    ~PointScratch() {
        if (heap_) {
            void* raw = heap_;
            nk_free_hook(&raw, sizeof(double) * std::size_t(n_));
        }
    }
    // A copy would hold the same heap_ and release it a second time.
    PointScratch(const PointScratch&) = delete;
    PointScratch& operator=(const PointScratch&) = delete;
    // Null when n_ is above 10 and the allocation failed. singular_point answers false for a null
    // buffer, and display tests it before use.
    double* get() { return n_ > 10 ? heap_ : local_; }

private:
    int n_;
    double local_[10] = {};
    double* heap_ = nullptr;
};

// The point a singular tedge stands for, into a buffer of the face
// surface's dimension; false when the tedge is not singular.
bool singular_point(nk_tedge* te, double* point) { return point && nk_q_te_sing(te, 1, point) != 0; }

// The interior test: pedge, surface and 3D edge agree at three inner points
// well enough for the surface point to project onto the edge. False when a
// step fails.
bool interior_agrees(nk_tedge* te, nk_curve* edge, nk_surface* srf, const double* p) {
    // The samples lie at one quarter, one half and three quarters of the pedge domain: for p = [0,
    // 4] they are s = 1, 2 and 3. The ends are left out because run_checks compares them on its
    // own.
    for (int k = 1; k <= 3; ++k) {
        const double s = p[0] + k * (p[1] - p[0]) / 4;
        double uv[2], X[3], Y[3];
        if (nk_eval1_0(s, te->pedge, uv) < 0 || nk_eval2_0(uv[0], uv[1], srf, X) < 0) return false;
        // The projection starts from the parameter that revedge predicts, so on a reversed tedge s
        // = 1 starts at -1 on the 3D edge.
        double t = te->revedge == 1 ? -s : s;
        if (nk_curve_project(edge, X, 0, &t) != 0 || nk_eval1_0(t, edge, Y) < 0) return false;
    }
    return true;
}

// Yields exactly 0 or 1, which the exclusive or in the direction test of run_checks relies on.
int face_flip(nk_tedge* te) {
    nk_face* f = nk_te_face(te);
    return f && f->flipnorm != 0;
}

// Runs a sub-object check with the spline smoothness test off.
int quiet_check(void* obj) {
    // Suspend and resume have to stay paired, so nothing may return between them.
    nk_spline_smooth_check_suspend();
    int r = nk_check(obj);
    nk_spline_smooth_check_resume();
    return r;
}

// ---------------------------------------------------------------- check

// A spline box that does not hold the spline's end control points.
bool bad_spline_box(nk_spline* sp) {
    // Without a set box, without nodes or outside dimension 2 there is nothing to judge, and the
    // spline passes.
    if (!nk_box_is_set(sp->box) || !sp->node0 || sp->dim != 2) return false;
    nk_snode* last = sp->node0;
    // Follows at most n + m - 1 links from the first node and stops early where the chain ends, so
    // last is never null.
    for (int i = 1; i < sp->n + sp->m && last->next; ++i) last = last->next;
    double ends[2][2];
    for (int e = 0; e < 2; ++e) {
        const double* w = (e ? last : sp->node0)->Pw;
        // A negative rat means the control point is stored multiplied by its weight, with the
        // weight in w[2]. A zero weight gives no point to compare, so the spline is reported as
        // bad.
        double h = sp->rat < 0 ? w[2] : 1.0;
        if (h == 0) return true;
        ends[e][0] = w[0] / h, ends[e][1] = w[1] / h;
    }
    for (int k = 0; k < 2; ++k) {
        // The two ends come in either order, so they are sorted per coordinate first. Ends (1, 5)
        // and (4, 2) give lo = 1 and hi = 4 for u; a box reaching only to u = 3 misses by 1 and
        // fails. Interior control points are not looked at.
        double lo = std::fmin(ends[0][k], ends[1][k]), hi = std::fmax(ends[0][k], ends[1][k]);
        if (sp->box->min[k] - lo > nk_tol_eps || hi - sp->box->max[k] > nk_tol_eps) return true;
    }
    return false;
}

// Serves both check slots. Without print it stops at the first failure and returns that number;
// with print it reports each failure it meets, carries on and returns 100 if there was one.
// Because printing goes on past a failure, later steps must guard again against null pointers and
// wrong dimensions that earlier steps already reported.
int run_checks(nk_tedge* te, bool print, int indent) {
    int failed = 0;
    // Returns true only when not printing, so a line of the form "condition && fail(n)" leaves the
    // function in quiet mode and falls through in print mode. failed keeps the first number.
    auto fail = [&](int number) {
        if (print) nk_message_print(te, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_TEDGE, NK_POB1, "NK_TEDGE", sizeof(nk_tedge)) != 0 && fail(1)) return 1;
    if (!te->prev || !te->next) {
        if (fail(2)) return 2;
    } else if ((te->prev->next != te || te->next->prev != te) && fail(3)) {
        return 3;
    }
    nk_face* face = nk_te_face(te);
    if (!face && fail(4)) return 4;
    if (nk_tedge* twin = te->twin) {
        if (twin == te && fail(5)) return 5;
        if (te->edge && twin->edge && fail(6)) return 6;
        if (!te->edge && !twin->edge && fail(7)) return 7;
        nk_face* tface = nk_te_face(twin);
        if (!tface && fail(8)) return 8;
        // The effective direction is revedge combined with the face's flipped normal, and twins
        // must run opposite ways. With no flips, revedge 0 against 1 passes and 0 against 0 fails;
        // a flip on one of the two faces turns both results round.
        if (face && tface && twin != te) {
            int d0 = (te->revedge != 0) ^ face_flip(te), d1 = (twin->revedge != 0) ^ face_flip(twin);
            if (d0 == d1 && fail(9)) return 9;
        }
    }
    if (face) {
        if (!face->srf) {
            if (fail(10)) return 10;
        } else if (nk_ob_dim(face->srf) != 3 && fail(11)) {
            return 11;
        }
    }
    // This may be the twin's edge, so the edge tests below also run on the tedge that does not own
    // it. Having no edge at all is accepted only for a singular tedge.
    nk_curve* edge = nk_te_edge(te);
    if (edge) {
        // With the quiet setting on, the edge is checked without its smoothness test and number 35
        // is not raised either. Printing overrides the setting.
        bool quiet = nk_check_te_edge_quiet() && !print;
        if ((quiet ? quiet_check(edge) : nk_check(edge)) != 0 && fail(13)) return 13;
        if (nk_ob_dim(edge) != 3 && fail(14)) return 14;
        if ((print || !nk_check_te_edge_quiet()) && nk_ob_is_smooth(edge) == 0 && fail(35)) return 35;
    } else if (te_singular(te) == 0 && fail(12)) {
        return 12;
    }
    if (!te->pedge) {
        if (fail(15)) return 15;
    } else {
        if (quiet_check(te->pedge) != 0 && fail(16)) return 16;
        if (nk_ob_dim(te->pedge) != 2 && fail(17)) return 17;
    }
    if (te->mono != 1 && fail(36)) return 36;
    if (te->pedge && nk_ob_dim(te->pedge) == 2) {
        int bad = 0;
        // The lambda cannot return from run_checks, so the number travels out through bad and is
        // looked at after the walk.
        nk_ring::each(te->pedge->bs0, [&](nk_spline* sp) {
            if (bad_spline_box(sp) && fail(38)) return (bad = 38), false;
            return true;
        });
        if (bad) return bad;
    }
    // p and e are meaningful only under have_p and have_edom, which the later steps test because
    // print mode gets here even when a domain failed.
    double p[2] = {0, 0};
    bool have_p = te->pedge && nk_domain(te->pedge, p) == 0;
    if (te->pedge && !have_p && fail(18)) return 18;
    double e[2];
    const bool have_edom = edge && nk_domain(edge, e) == 0;
    if (edge && !have_edom && fail(19)) return 19;
    if (have_edom && have_p) {
        // The slack grows with the length of the edge's domain, so long and short parameter ranges
        // are held to the same relative precision.
        double tol = (e[1] - e[0]) * std::sqrt(nk_tol_eps);
        // Reversed, the edge start must match the negated pedge end and the other way round. An
        // edge over [0, 4] fits a pedge over [-4, 0]; a pedge over [0, 4] gives 0 + 4 at the first
        // test and fails with 20.
        if (te->revedge == 1) {
            if (std::fabs(e[0] + p[1]) > tol && fail(20)) return 20;
            if (std::fabs(e[1] + p[0]) > tol && fail(21)) return 21;
        } else if (te->revedge == 0) {
            if (std::fabs(e[0] - p[0]) > tol && fail(22)) return 22;
            if (std::fabs(e[1] - p[1]) > tol && fail(23)) return 23;
        }
    }
    // End evaluations only into scratch of the right size: a wrong dimension
    // was reported above.
    double E[2][3], P[2][2];
    bool have_e = have_p && edge && nk_ob_dim(edge) == 3;
    if (have_e) {
        // The tedge is evaluated at pedge parameters; evaluate applies revedge itself, so the sign
        // must not be flipped here as well.
        bool e0 = nk_eval1_0(p[0], te, E[0]) >= 0, e1 = nk_eval1_0(p[1], te, E[1]) >= 0;
        if (!e0 && fail(24)) return 24;
        if (!e1 && fail(25)) return 25;
        have_e = e0 && e1;
    }
    bool have_pe = have_p && nk_ob_dim(te->pedge) == 2;
    if (have_pe) {
        bool p0 = nk_eval1_0(p[0], te->pedge, P[0]) >= 0, p1 = nk_eval1_0(p[1], te->pedge, P[1]) >= 0;
        if (!p0 && fail(26)) return 26;
        if (!p1 && fail(27)) return 27;
        have_pe = p0 && p1;
    }
    // Null unless the surface is three-dimensional, which switches off the surface tests below and
    // keeps their writes inside S and N.
    nk_surface* srf = face && face->srf && nk_ob_dim(face->srf) == 3 ? face->srf : nullptr;
    if (srf && have_pe) {
        // Evaluation starts from the first node again. The check therefore changes the surface's
        // current node, although it is otherwise only reading.
        srf->node = srf->node0;
        double S[2][3], N[2][3];
        // Three cases follow. Printing evaluates plain points; a quiet check evaluates points with
        // normals; a quiet check with normals skipped evaluates nothing, leaves have_s false and
        // so passes over numbers 28 to 31.
        bool normals = !print && !nk_check_te_skip_normals();
        bool have_s = print || normals;
        for (int k = 0; k < 2 && have_s; ++k) {
            bool ok = normals ? nk_eval2_point_normal(P[k][0], P[k][1], srf, 1, S[k], N[k]) >= 0
                              : nk_eval2_0(P[k][0], P[k][1], srf, S[k]) >= 0;
            if (!ok) {
                have_s = false;
                if (fail(28 + k)) return 28 + k;
            }
        }
        if (have_s && have_e && nk_check_te_ends()) {
            // The gap allowed at an end is the sum of the 3D and the parameter-space tolerance.
            // When that sum is no more than nk_tol_eps, the points are compared by nk_vec_equal
            // instead.
            double t = te->e_tol + te->pe_tol;
            for (int k = 0; k < 2; ++k) {
                bool off;
                if (t <= nk_tol_eps) {
                    off = !nk_vec_equal(E[k], S[k], 3);
                } else if (normals) {
                    // Takes out the part of the gap that runs along the surface normal, so only
                    // the sideways distance counts. With d = (0.3, 0, 5) and N = (0, 0, 1), h is 5
                    // and the remaining length is 0.3. N has to be of unit length for this.
                    double d[3];
                    nk_vec_sub(E[k], S[k], d, 3);
                    double h = nk_vec_dot(d, N[k], 3);
                    for (int c = 0; c < 3; ++c) d[c] -= h * N[k][c];
                    off = nk_vec_len(d, 3) > t;
                } else {
                    // nk_vec_near takes the tolerance squared.
                    off = !nk_vec_near(E[k], S[k], t * t, 3);
                }
                if (off && fail(30 + k)) return 30 + k;
            }
        }
        // The domain comes as low u, low v, high u, high v, hence d[c] and d[2 + c] below. For d =
        // (0, 0, 1, 2), a pedge end at (1.5, 1) is outside in u only. In print mode message 32 can
        // appear once per offending coordinate.
        double d[4];
        if (nk_domain(srf, d) != 0) {
            if (fail(32)) return 32;
        } else if (print || nk_check_te_domain_tol()) {
            double w = nk_tol_1e10;
            for (int k = 0; k < 2; ++k)
                for (int c = 0; c < 2; ++c)
                    if ((P[k][c] < d[c] - w || P[k][c] > d[2 + c] + w) && fail(32)) return 32;
        }
    }
    if (!te->twin && te->gcon >= 0 && fail(33)) return 33;
    // -2 passes here, as it does in read and write; the limits of the three have to stay in step.
    if ((te->gcon < -2 || te->gcon > 2) && fail(39)) return 39;
    if (te->revedge != 0 && te->revedge != 1 && fail(40)) return 40;
    // interior_agrees writes into arrays of two and three doubles, so both dimensions are tested
    // again before the call.
    if (edge && have_p && srf && nk_ob_dim(edge) == 3 && nk_ob_dim(te->pedge) == 2) {
        if (!interior_agrees(te, edge, srf, p)) {
            if (fail(43)) return 43;
        } else if (have_edom && e[1] - e[0] <= nk_tol_1e10 && fail(42)) {
            return 42;
        }
    }
    // Print mode does not return the number itself; 100 only says that something was reported.
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(as_te(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_te(obj), true, indent); }

// Returns the number of the first difference, as listed in compare_messages, or 0 when none is
// found. Neighbours, owner and twin links play no part.
int compare(void* x, void* y) {
    nk_tedge *a = as_te(x), *b = as_te(y);
    if (!nk_vec_equal(&a->e_tol, &b->e_tol, 1)) return 1;
    if (!nk_vec_equal(&a->pe_tol, &b->pe_tol, 1)) return 2;
    if (a->revedge != b->revedge) return 3;
    // -1 stands for a continuity that has not been settled, so it agrees with any code on the
    // other side.
    if (a->gcon != b->gcon && a->gcon != -1 && b->gcon != -1) return 4;
    if (a->mono != b->mono) return 5;
    // Both edges are looked up through nk_te_edge, so a tedge that owns its edge can equal one
    // that borrows the edge from its twin.
    if (nk_compare(nk_te_edge(a), nk_te_edge(b)) != 0) return 6;
    if (nk_compare(a->pedge, b->pedge) != 0) return 7;
    return 0;
}

// ---------------------------------------------------------------- create, copy, destroy

void* create(nk_class_record*) {
    auto* te = static_cast<nk_tedge*>(nk_base::create(NK_TEDGE, sizeof(nk_tedge)));
    // Marks the continuity as not worked out; nk_te_smooth computes it only while the value is -1.
    if (te) te->gcon = -1;
    return te;
}

// Copies the values and the owned curves but not the links to neighbours, owner or twin, which are
// the caller's to set. If the twin owns the 3D edge, the copy has none.
void* copy(void* obj) {
    nk_tedge* te = as_te(obj);
    auto* c = static_cast<nk_tedge*>(nk_ob_new(NK_TEDGE));
    if (!c) return nullptr;
    c->gcon = te->gcon, c->revedge = te->revedge, c->mono = te->mono;
    c->e_tol = te->e_tol, c->pe_tol = te->pe_tol;
    if (te->edge) c->edge = static_cast<nk_curve*>(nk_ob_copy(te->edge));
    if (te->pedge) c->pedge = static_cast<nk_curve*>(nk_ob_copy(te->pedge));
    // One of the two curves may have been copied. It already hangs on c, so freeing c through its
    // destroy slot releases it too.
    if ((te->edge && !c->edge) || (te->pedge && !c->pedge)) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}

// The twin is detached first, because the edge may have to move over to it before the curves are
// freed.
int destroy(void** obj) {
    nk_tedge* te = as_te(*obj);
    if (nk_tedge* twin = te->twin) {
        // Without a partner the twin has no continuity across the edge, so its code goes back to
        // -1 along with the pointer.
        twin->twin = nullptr;
        twin->gcon = -1;
        // The pair's 3D edge lives on with the twin.
        if (!twin->edge && twin != te) twin->edge = te->edge, te->edge = nullptr;
    }
    // An edge still held at this point was not handed to the twin, so it goes with the tedge.
    if (te->edge) {
        void* raw = te->edge;
        nk_ob_free(&raw);
    }
    if (te->pedge) {
        void* raw = te->pedge;
        nk_ob_free(&raw);
    }
    // The neighbours are cut loose, not joined to each other, so a ring is left open here. Code
    // that wants to keep the ring must take the tedge out before freeing it. A ring of one is
    // skipped, since its links lead back to the object being freed.
    if (te->next && te->next != te) te->next->prev = nullptr;
    if (te->prev && te->prev != te) te->prev->next = nullptr;
    return nk_base::destroy(obj, sizeof(nk_tedge));
}

// ---------------------------------------------------------------- print, stream

int print(void* obj, int level) {
    // Level 0 prints nothing and level 1 only the fields. Higher levels also print the owned
    // curves with one level less, so the descent ends by itself.
    if (level == 0) return 0;
    nk_tedge* te = as_te(obj);
    nk_ring::line("tedge pointer: %p\n", obj);
    nk_ring::line("->next         %p\n", static_cast<void*>(te->next));
    nk_ring::line("->prev         %p\n", static_cast<void*>(te->prev));
    nk_ring::line("->owner        %p\n", static_cast<void*>(te->owner));
    nk_ring::line("->edge         %p\n", static_cast<void*>(te->edge));
    nk_ring::line("->pedge        %p\n", static_cast<void*>(te->pedge));
    nk_ring::line("->e_tol        %f\n", te->e_tol);
    nk_ring::line("->pe_tol       %f\n", te->pe_tol);
    nk_ring::line("->revedge      %d\n", te->revedge);
    nk_ring::line("->gcon         %d\n", te->gcon);
    nk_ring::line("->mono         %d\n", te->mono);
    nk_ring::line("->twin         %p\n", static_cast<void*>(te->twin));
    if (level == 1) return 0;
    // A curve that fails to print sets the result but does not keep the other one from being
    // printed.
    int result = 0;
    if (te->edge) {
        if (nk_ob_print(te->edge, level - 1) != 0) result = -1;
    } else if (surface_dim(te) >= 3) {
        // Three coordinates are printed, hence the demand for a dimension of at least 3 before
        // this point. An edge that belongs to the twin is not printed here, because singular_point
        // is false for a tedge with a twin.
        PointScratch point(surface_dim(te));
        if (singular_point(te, point.get())) {
            const double* x = point.get();
            nk_ring::line("Singular twin edge at ( %g %g %g )\n", x[0], x[1], x[2]);
        }
    }
    if (te->pedge && nk_ob_print(te->pedge, level - 1) != 0) result = -1;
    return result;
}

// Layout: a flag and, if it is 1, a curve for the 3D edge; the same for the pedge; then revedge,
// gcon and mono as integers; then the two tolerances. read depends on this order. Links and twin
// are not stored.
int write(void* obj, void* stream) {
    nk_tedge* te = as_te(obj);
    for (nk_curve* c : {te->edge, te->pedge}) {
        int flag = c ? 1 : 0;
        if (nk_write_ints(&flag, 1, stream) != 1) return -1;
        if (c && (!nk_is_a(nk_class_id(c), NK_POB1) || nk_ob_write(c, stream) != 0)) return -1;
    }
    // Turns down values that read would refuse when loading.
    if (te->gcon < -2 || te->gcon > 2 || te->e_tol < 0 || te->pe_tol < 0) return -1;
    // mono is brought to 0 or 1, the two values read accepts.
    int ints[3] = {te->revedge, te->gcon, te->mono ? 1 : 0};
    double tols[2] = {te->e_tol, te->pe_tol};
    if (nk_write_ints(ints, 3, stream) != 3 || nk_write_doubles(tols, 2, stream) != 2) return -1;
    return 0;
}

int read(void* stream, void* obj) {
    nk_tedge* te = as_te(obj);
    // Starts as a ring of one, so the links are valid before the caller puts the tedge into a
    // loop.
    te->next = te->prev = te;
    // A curve is stored in the object as soon as it is read, so after a later failure it is
    // released together with the object.
    for (nk_curve** c : {&te->edge, &te->pedge}) {
        int flag = 0;
        if (nk_read_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) return -1;
        if (flag) {
            *c = static_cast<nk_curve*>(nk_ring::read_as(stream, NK_POB1));
            if (!*c) return -1;
        }
    }
    // Read into locals first, so the fields change only once the ranges have passed. The
    // tolerances are tested as !(x >= 0) because that also refuses a NaN, which x < 0 would let
    // through.
    int ints[3];
    double tols[2];
    if (nk_read_ints(ints, 3, stream) != 3 || nk_read_doubles(tols, 2, stream) != 2) return -1;
    // The face and shell writers number tedges inside revedge, which only works for 0 and 1.
    if ((ints[0] != 0 && ints[0] != 1) || ints[1] < -2 || ints[1] > 2 || (ints[2] != 0 && ints[2] != 1) ||
        !(tols[0] >= 0) || !(tols[1] >= 0))
        return -1;
    te->revedge = ints[0], te->gcon = ints[1], te->mono = ints[2];
    te->e_tol = tols[0], te->pe_tol = tols[1];
    return 0;
}

// ---------------------------------------------------------------- small slots

void* next(void* obj) { return as_te(obj)->next; }
void* prev(void* obj) { return as_te(obj)->prev; }
void* owner(void* obj) { return as_te(obj)->owner; }
// Index 2 gives the twin, which this tedge refers to but does not own.
void* sub(void* obj, int i) {
    nk_tedge* te = as_te(obj);
    return i == 0   ? static_cast<void*>(te->edge)
           : i == 1 ? static_cast<void*>(te->pedge)
           : i == 2 ? static_cast<void*>(te->twin)
                    : nullptr;
}
// Covers the two owned curves, indices 0 and 1; the twin answers to index 2 but is not counted.
int count(void*) { return 2; }
// Only owned curves are added, so a 3D edge shared by twins is counted once when both are summed.
int bytes(void* obj) {
    nk_tedge* te = as_te(obj);
    int total = sizeof(nk_tedge);
    if (te->edge) total += nk_ob_bytes(te->edge);
    if (te->pedge) total += nk_ob_bytes(te->pedge);
    return total;
}
int display(void* obj) {
    nk_tedge* te = as_te(obj);
    if (nk_curve* edge = nk_te_edge(te)) return nk_ob_display(edge);
    // A singular tedge shows its point, taken at the middle of the pedge.
    const int n = surface_dim(te);
    double p[2];
    if (n <= 0 || !te->pedge || nk_domain(te->pedge, p) != 0) return -1;
    // The buffer is lent to the point object below and has to outlive the display call.
    PointScratch point(n);
    double* x = point.get();
    // For a tedge without an edge, evaluate returns the singular point, and fails if the tedge is
    // not singular. A pedge over [0, 4] is taken at 2.
    if (!x || nk_eval1_0(0.5 * (p[0] + p[1]), te, x) < 0) return -1;
    auto* shown = static_cast<nk_point*>(nk_ob_new(NK_POINT));
    if (!shown) return -1;
    shown->dim = n, shown->array = x;
    const int r = nk_ob_display(shown);
    // The coordinates are ours, not the point's.
    shown->array = nullptr;
    void* raw = shown;
    nk_ob_free(&raw);
    return r;
}

// The tedge keeps no box: queries go to the 3D edge, its own or its twin's, and the slots that
// would change a box refuse with -1.
nk_box* box(void* obj) {
    nk_curve* edge = nk_te_edge(as_te(obj));
    return edge ? nk_ob_box(edge) : nullptr;
}
int no_box_of_own(void*) { return -1; }
int get_box(void* obj, double* min, double* max) {
    nk_curve* edge = nk_te_edge(as_te(obj));
    return edge ? nk_ob_get_box(edge, min, max) : -1;
}
int set_box(void*, const double*, const double*) { return -1; }
// A singular tedge has no edge to ask and takes the dimension of its face's surface.
int dim(void* obj) {
    nk_tedge* te = as_te(obj);
    if (nk_curve* edge = nk_te_edge(te)) return nk_ob_dim(edge);
    nk_face* f = nk_te_face(te);
    return f && f->srf ? nk_ob_dim(f->srf) : -1;
}
// Only the tedge's own edge moves; a twin's edge moves with the twin.
int reflect(void* obj, const double* p, const double* n) {
    nk_tedge* te = as_te(obj);
    return te->edge ? nk_ob_reflect(te->edge, p, n) : 0;
}
// As in reflect, 0 without an owned edge means there was nothing to do. Moving both twins
// therefore moves their shared edge once. The pedge is left alone, since it lies in the surface's
// parameters.
int scale(void* obj, const double* c, double s) {
    nk_tedge* te = as_te(obj);
    return te->edge ? nk_ob_scale(te->edge, c, s) : 0;
}
int transform(void* obj, double** m) {
    nk_tedge* te = as_te(obj);
    return te->edge ? nk_ob_transform(te->edge, m) : 0;
}
int translate(void* obj, const double* v) {
    nk_tedge* te = as_te(obj);
    return te->edge ? nk_ob_translate(te->edge, v) : 0;
}

// The result is a tedge parameter: on a reversed tedge an edge parameter of 1.5 comes back as
// -1.5. A singular tedge answers with the start of its domain, whatever the point.
int project(void* obj, const double* point, double* params) {
    nk_tedge* te = as_te(obj);
    nk_curve* edge = nk_te_edge(te);
    if (!edge) {
        // Every point of a singular tedge is its start.
        double p[2];
        if (!te_singular(te) || !te->pedge || nk_domain(te->pedge, p) != 0) return -1;
        if (params) params[0] = p[0];
        return 0;
    }
    int r = nk_ob_project(edge, point, params);
    if (te->revedge == 1 && params) params[0] = -params[0];
    return r;
}
// The tedge is parametrized by its pedge, so this is the pedge's domain even when the 3D edge runs
// reversed.
int domain(void* obj, double* d) {
    nk_tedge* te = as_te(obj);
    return te->pedge ? nk_domain(te->pedge, d) : -1;
}
// 1 when the point is on the tedge. For a singular tedge that means within tol of its point: 0
// says farther away and -1 that the question could not be settled.
int point_on(void* obj, const double* point, double tol, double* params) {
    nk_tedge* te = as_te(obj);
    nk_curve* edge = nk_te_edge(te);
    if (!edge) {
        const int n = surface_dim(te);
        if (n < 3 || !point) return -1;
        PointScratch pole(n);
        double p[2];
        if (!singular_point(te, pole.get()) || !te->pedge || nk_domain(te->pedge, p) != 0) return -1;
        if (params) params[0] = p[0];
        return nk_vec_near(point, pole.get(), tol * tol, n) ? 1 : 0;
    }
    int r = nk_ob_point_on(edge, point, tol, params);
    // The parameter is turned round only for a hit.
    if (r == 1 && te->revedge == 1 && params) params[0] = -params[0];
    return r;
}

// 0 is outside, 1 inside, 2 at an end and 3 just beyond an end, within the slack d. For the domain
// [0, 10], t = 5 gives 1, t = 0 and t = 10 give 2, t = 10 + d/2 gives 3 and t = 10 + 2d gives 0.
// The outside tests must come first, because the test for 2 would also catch those values.
int locate(void* obj, double t) {
    double p[2];
    if (domain(obj, p) != 0) return -1;
    double d = (p[1] - p[0]) * nk_tol_1e10;
    if (t < p[0] - d || t > p[1] + d) return 0;
    if (t < p[0] || t > p[1]) return 3;
    if (t <= p[0] + d || t >= p[1] - d) return 2;
    return 1;
}

// Takes a pedge parameter and returns position and derivatives of the 3D edge with respect to it.
// A singular tedge gives its point and zero derivatives.
int evaluate(double t, void* obj, int side, int nder, double** out) {
    nk_tedge* te = as_te(obj);
    nk_curve* edge = nk_te_edge(te);
    if (!edge) {
        // A singular tedge stands still at its point.
        const int n = surface_dim(te);
        if (n <= 0) return -1;
        PointScratch pole(n);
        if (!singular_point(te, pole.get())) return -1;
        if (out && out[0]) nk_vec_copy(pole.get(), out[0], n);
        for (int k = 1; k <= nder && out; ++k)
            if (out[k]) nk_vec_zero(out[k], n);
        return 0;
    }
    if (te->revedge != 1) return nk_eval1(t, edge, side, nder, out);
    // The point at t is the edge's point at -t, so approaching t from below means approaching -t
    // from above and the side is swapped.
    int r = nk_eval1(-t, edge, side < 0 ? 1 : -1, nder, out);
    if (r < 0) return r;
    // Each derivative brings a factor -1, so the odd orders change sign and the even ones stay. An
    // edge tangent of (1, 0, 0) becomes (-1, 0, 0). Three components are turned, which presumes a
    // 3D edge.
    for (int k = 1; k <= nder; k += 2)
        if (out[k])
            for (int c = 0; c < 3; ++c) out[k][c] = -out[k][c];
    return r;
}

// Gives 0 without an edge, where knots gives -1.
int knot_count(void* obj) {
    nk_curve* edge = nk_te_edge(as_te(obj));
    return edge ? nk_ob_knot_count(edge) : 0;
}

// The piece before t comes back as a new tedge and this one keeps the rest,
// for either direction: a reversed tedge is cut at its 3D edge's -t, which
// puts the new tedge after it holding the part past t, so the two exchange
// their curves and places.
void* split(void* obj, double t) {
    nk_tedge* te = as_te(obj);
    // The tedge must own its 3D edge; one that borrows it from the twin is not split here.
    if (!te->edge || !te->pedge) return nullptr;
    const bool reversed = te->revedge == 1;
    nk_tedge* const before = te->prev;
    // Both neighbours are remembered because nk_tedge_split can return without cutting and without
    // setting status; an unchanged neighbour is how that is noticed.
    nk_tedge* const after = te->next;
    int status = 0;
    nk_tedge_split(reversed ? -t : t, te, &status);
    if (status != 0) return nullptr;
    if (!reversed) return te->prev != before ? te->prev : nullptr;
    nk_tedge* made = te->next;
    if (!made || made == after) return nullptr;
    // With the tedge over [-4, 0], its edge over [0, 4] and t = -1, the edge is cut at 1: the new
    // tedge holds edge [0, 1] with pedge [-1, 0], this one [1, 4] with [-4, -1]. After the swap
    // the new tedge holds the piece before t. Flags and tolerances need no swap, since the new
    // tedge received the same values.
    std::swap(te->edge, made->edge);
    std::swap(te->pedge, made->pedge);
    // In a ring that held only this tedge, the new one already precedes it as well as following
    // it, and no links need to change.
    if (made->next != te) {
        // The neighbours close up over the new tedge while its old links are still there; only
        // then is it placed in front of this one.
        made->prev->next = made->next;
        if (made->next) made->next->prev = made->prev;
        made->prev = te->prev, made->next = te;
        if (te->prev) te->prev->next = made;
        te->prev = made;
    }
    return made;
}

int knots(void* obj, double* values) {
    nk_tedge* te = as_te(obj);
    nk_curve* edge = nk_te_edge(te);
    if (!edge) return -1;
    int n = nk_ob_knots(edge, values);
    // Reversing and negating together keep the knots ascending: 0, 1, 4 becomes 4, 1, 0 and then
    // -4, -1, 0. Negation alone would leave them descending.
    if (te->revedge == 1 && values && n > 0) {
        for (int i = 0, j = n - 1; i < j; ++i, --j) {
            double x = values[i];
            values[i] = values[j], values[j] = x;
        }
        for (int i = 0; i < n; ++i) values[i] = -values[i];
    }
    return n;
}

// A tedge has one parameter, so the slots for two parameters are null and nparams is 1.
nk_class_record record = {
    .parent = NK_POB1,
    .name = "NK_TEDGE",
    .reserved = 0,
    .size = sizeof(nk_tedge),
    .messages = &messages,
    .check = check,
    .check_print = check_print,
    .compare = compare,
    .copy = copy,
    .create = create,
    .destroy = destroy,
    .print = print,
    .read = read,
    .write = write,
    .next = next,
    .prev = prev,
    .owner = owner,
    .sub = sub,
    .count = count,
    .bytes = bytes,
    .display = display,
    .object_spare = {},
    .box = box,
    .box_invalidate = no_box_of_own,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = reflect,
    .scale = scale,
    .transform = transform,
    .translate = translate,
    .geometric_spare = {},
    .project = project,
    .domain = domain,
    .nparams = 1,
    .point_on = point_on,
    .parametric_spare = {},
    .locate1 = locate,
    .locate2 = nullptr,
    .evaluate1 = evaluate,
    .evaluate2 = nullptr,
    .knot_count1 = knot_count,
    .knot_count2 = nullptr,
    .knots1 = knots,
    .knots2 = nullptr,
    .split = split,
};

}  // namespace

// The table receives the address of the static record, not a copy. Returns the table it was given.
nk_class_record** nk_tedge_register(nk_class_record** table) {
    table[NK_TEDGE] = &record;
    return table;
}

// The new tedge takes over edge and pedge, which its destroy slot frees. On a null return nothing
// was taken and the caller still has to free them. The twin link is set on both sides, but the
// twin's gcon is not touched.
nk_tedge* nk_tedge_new(nk_tedge* next, nk_tedge* prev, nk_boundary* owner, nk_curve* edge, double e_tol,
                       int revedge, int gcon, int mono, nk_curve* pedge, double pe_tol, nk_tedge* twin) {
    auto* te = static_cast<nk_tedge*>(nk_ob_new(NK_TEDGE));
    if (!te) return nullptr;
    nk_ring::link(te, next, prev);
    te->owner = owner, te->edge = edge, te->e_tol = e_tol, te->revedge = revedge, te->gcon = gcon;
    te->mono = mono, te->pedge = pedge, te->pe_tol = pe_tol, te->twin = twin;
    if (twin) twin->twin = te;
    return te;
}

// An owned edge comes before the twin's. Null means that neither side has one, as on a singular
// tedge.
nk_curve* nk_te_edge(const nk_tedge* te) {
    if (!te) return nullptr;
    if (te->edge) return te->edge;
    return te->twin ? te->twin->edge : nullptr;
}

// The tedge's owner is a boundary and the boundary's owner the face; null if either link is
// missing.
nk_face* nk_te_face(const nk_tedge* te) { return te && te->owner ? te->owner->owner : nullptr; }
