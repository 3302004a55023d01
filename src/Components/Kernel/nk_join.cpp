/*
 * Joins, splits, appends and copies splines held in a curve's circular list, where bs0 is the head
 * and bs0->prev the last spline. Joining flattens both splines to arrays, lines up the knots and
 * weights at the joint, concatenates, and puts the rebuilt result back into the first spline. The
 * curve operations relink neighbours and then shift knots so that parameter ranges follow one
 * another without gaps. Work that may run out of memory is mostly done on copies or new objects
 * before the caller's data is changed.
 */
#include "Kernel/nk_join.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_curve_locate.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_split.h"
#include "Kernel/nk_split_flat.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <new>

namespace {

double domain_start(const nk_spline* s) { return *s->node0->t; }
double domain_end(const nk_spline* s) { return *s->noden->t; }

// The domain runs from the knot of node0 to the knot of noden, so all four pointers must exist
// before domain_start or domain_end is called.
bool usable(const nk_spline* s) { return s && s->node0 && s->noden && s->node0->t && s->noden->t; }

// Shifts every stored knot once (equal neighbours share one double).
void shift_knots(nk_spline* s, double d) {
    // Attributes are dropped even when the shift turns out to be zero.
    nk_attr_free_all(&s->attrs);
    if (d == 0.0) return;
    // Compares addresses, not values: a run of nodes sharing one double is moved once, while equal
    // knots stored separately are each moved.
    double* seen = nullptr;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next)
        if (node->t && node->t != seen) {
            *node->t += d;
            seen = node->t;
        }
}

}  // namespace

// Works on flat copies, so neither spline changes until the joined one has been built. The caller
// must know that the ends meet: the second's first control point is discarded, not compared.
// Sizes, rational layout and degree are still checked through w and m.
int nk_spline_join_unchecked(nk_spline* first, nk_spline** second) {
    if (!first || !second || !*second || *second == first) return -2;
    nk_spline* b = *second;
    if (!usable(first) || !usable(b) || first->m > NK_SPLIT_MAX_DEGREE) return -2;
    try {
        nk_flat::Flat fa, fb;
        if (!nk_flat::flatten(first, fa) || !nk_flat::flatten(b, fb) || fa.w != fb.w || fa.m != fb.m)
            return -2;
        const int p = fa.m, w = fa.w;
        const auto b0 = static_cast<std::size_t>(p - 1);
        const double a_end = domain_end(first), b_start = fb.U[b0];
        // A real offset translates all the second's knots. Within 1e-10 only the knots equal to
        // its start are set to a_end, which makes the joint knots exactly equal and leaves the
        // others unrounded.
        if (std::fabs(a_end - b_start) > 1e-10) {
            for (double& u : fb.U) u += a_end - b_start;
        } else {
            for (double& u : fb.U)
                if (u == b_start) u = a_end;
        }
        if (fa.rat != 0) {
            // Bring the second's weight at the joint to the first's.
            double args[NK_SPLIT_MAX_DEGREE], ha[NK_SPLIT_MAX_WIDTH], hb[NK_SPLIT_MAX_WIDTH];
            for (int i = 0; i < p; ++i) args[i] = a_end;
            // The last span with non-zero length: starting at the last domain span, step back over
            // knots equal to a_end. For cubic knots 0 0 0 1 1 1 this is index 6 - 3 - 1 = 2. The
            // loop on cb likewise skips empty spans at the second's start.
            int ca = static_cast<int>(fa.U.size()) - p - 1;
            while (ca > p - 1 && !(fa.U[static_cast<std::size_t>(ca)] < a_end)) --ca;
            nk_flat::blossom(fa, ca, args, ha);
            int cb = p - 1;
            while (cb + 1 < static_cast<int>(fb.U.size()) - p &&
                   fb.U[static_cast<std::size_t>(cb + 1)] <= a_end)
                ++cb;
            nk_flat::blossom(fb, cb, args, hb);
            double wa = ha[fa.dim], wb = hb[fa.dim];
            // Scaling every homogeneous coordinate, weight included, by one factor leaves the
            // curve's points where they are. With wa = 2 and wb = 4 everything is halved and the
            // weights agree at the joint. A zero wb is left alone to avoid the division.
            if (wa != wb && wb != 0.0)
                for (double& v : fb.P) v *= wa / wb;
        }
        // The joint keeps the first's end knots and last control point, so p knots and one point
        // of the second are dropped. Two single-span cubics with 6 knots and 4 points each give 9
        // knots and 7 points.
        fa.U.insert(fa.U.end(), fb.U.begin() + p, fb.U.end());
        fa.P.insert(fa.P.end(), fb.P.begin() + w, fb.P.end());
        nk_spline* joined = nk_flat::build(fa, 0);
        if (!joined) return -2;
        nk_spline_take(first, &joined);
        first->node = first->node0;
        first->form = -2;
        nk_spline_free(second);
        return 0;
    } catch (const std::bad_alloc&) {
        return -2;
    }
}

int nk_spline_join(nk_spline* first, nk_spline** second) {
    if (!first || !second || !*second || !usable(first) || !usable(*second)) return -2;
    nk_spline* b = *second;
    if (first->dim != b->dim || first->dim > NK_SPLIT_MAX_WIDTH) return -2;
    double pa[NK_SPLIT_MAX_WIDTH], pb[NK_SPLIT_MAX_WIDTH];
    nk_spline_end_point(first, 1, pa);
    nk_spline_end_point(b, 0, pb);
    // The squared limit means the ends may be up to 1e-6 apart.
    if (nk_vec_dist2(pa, pb, first->dim) > 1e-12) return -2;
    if (nk_spline_form(first) != 0 || nk_spline_form(b) != 0) return -2;
    // Tested last, so -1 tells the caller that the ends meet and both splines are open, and only
    // degree or rational flag stands in the way.
    if (first->m != b->m || first->rat != b->rat) return -1;
    if (nk_spline_join_unchecked(first, second) != 0) return -2;
    return nk_spline_form(first);
}

void nk_curve_chain_params(double t_start, nk_curve* curve) {
    if (!curve || !curve->bs0 || !usable(curve->bs0)) return;
    nk_spline* head = curve->bs0;
    shift_knots(head, t_start - domain_start(head));
    // Each spline is placed after its predecessor has been moved, so the order matters. With
    // t_start 0, ranges [2, 5] and [0, 1] become [0, 3] and [3, 4]. The walk stops at the first
    // unusable spline.
    for (nk_spline* s = head->next; s && s != head && usable(s); s = s->next)
        shift_knots(s, domain_end(s->prev) - domain_start(s));
}

void nk_curve_join(double t_start, nk_curve* curve) {
    if (!curve || !curve->bs0) return;
    nk_spline* head = curve->bs0;
    nk_spline* p = head;
    bool refused = false, closed = false;
    // After a merge that stays open, p remains in place and the grown spline is tried against its
    // new neighbour; otherwise p moves on. Reaching the head ends the loop, so the last spline is
    // never joined to the head across the ring's seam.
    for (nk_spline* q = p->next; q && q != head; q = p->next) {
        int r = nk_spline_join(p, &q);
        if (r >= 0) --curve->nbs;
        if (r == -2) refused = true;
        if (r > 0) closed = true;
        if (r != 0) p = p->next;
    }
    curve->bs = head;
    nk_curve_count(curve);
    if (curve->nbs == 1)
        curve->form = nk_spline_form(head);
    else
        curve->form = refused || closed ? -1 : 0;
    nk_curve_chain_params(t_start, curve);
}

nk_curve* nk_curve_split(nk_curve* curve, double t) {
    if (!curve || !curve->bs0 || !usable(curve->bs0) || !usable(curve->bs0->prev)) return nullptr;
    nk_spline* head = curve->bs0;
    nk_spline* s = nullptr;
    // nk_curve_locate leaves the spline it found in curve->bs. When it finds none, a parameter
    // within 1e-10 of either curve end is still accepted.
    if (nk_curve_locate(t, curve))
        s = curve->bs;
    else if (std::fabs(t - domain_end(head->prev)) <= 1e-10)
        s = head->prev;
    else if (std::fabs(t - domain_start(head)) <= 1e-10)
        s = head;
    if (!s) return nullptr;
    // Allocated before the spline is cut, so that a failure here leaves the curve whole.
    nk_curve* out = nk_curve_new(curve->dim);
    if (!out) return nullptr;
    nk_spline* before = nk_spline_split(s, t);
    if (!before || (before == s && s == head->prev)) {
        nk_curve_free(&out);
        return before ? curve : nullptr;
    }
    // The new curve runs from its start up to the spline in front of kept.
    nk_spline* kept = before == s ? s->next : s;
    // Cutting the head puts the new piece in front of it, and that piece then starts the new
    // curve. For splines A B C cut inside B, the new ring is A and the front of B, and the curve
    // keeps the rest of B and C.
    nk_spline* start = s == head && before != s ? before : head;
    nk_spline* front_last = kept->prev;
    nk_spline* ring_last = start->prev;
    front_last->next = start, start->prev = front_last;
    ring_last->next = kept, kept->prev = ring_last;
    out->bs0 = out->bs = start;
    out->form = -2;
    nk_curve_count(out);
    curve->bs0 = curve->bs = kept;
    curve->form = -2;
    nk_curve_count(curve);
    nk_box_free(&curve->box, curve->dim);
    return out;
}

nk_spline* nk_curve_append(nk_curve* curve, nk_spline* spline) {
    if (!curve) return nullptr;
    if (!spline) return curve->bs0;
    // Close the spline's own chain into a circle.
    if (!spline->next && !spline->prev) {
        spline->next = spline->prev = spline;
    } else {
        // Finds the end of the chain; if it is open, the walk back from the spline finds its first
        // member and closes the ring there. Members in front of the given spline therefore end up
        // after the others.
        nk_spline* last = spline;
        while (last->next && last->next != spline) last = last->next;
        if (!last->next) {
            nk_spline* first = spline;
            while (first->prev && first->prev != last) first = first->prev;
            last->next = first, first->prev = last;
        }
    }
    if (!curve->bs0) {
        curve->bs0 = curve->bs = spline;
    } else {
        nk_spline* last = curve->bs0->prev;
        nk_spline* chain_last = spline->prev;
        last->next = spline, spline->prev = last;
        chain_last->next = curve->bs0, curve->bs0->prev = chain_last;
    }
    nk_box_free(&curve->box, curve->dim);
    curve->form = -2;
    nk_curve_count(curve);
    nk_spline* s = spline;
    // The body must run before the test, because in a formerly empty curve the spline is itself
    // the head. The head keeps its parameters and the splines after it are shifted to follow.
    do {
        if (s != curve->bs0 && usable(s) && usable(s->prev))
            shift_knots(s, domain_end(s->prev) - domain_start(s));
        s = s->next;
    } while (s && s != curve->bs0);
    return curve->bs0;
}

nk_curve* nk_curve_copy(nk_curve* curve, nk_curve* target) {
    if (!curve) return nullptr;
    nk_curve* made = target ? nullptr : nk_curve_new(curve->dim);
    if (!target && !made) return nullptr;
    nk_box* box = nullptr;
    if (curve->box && !(box = nk_box_new(curve->dim))) {
        nk_curve_free(&made);
        return nullptr;
    }
    if (box) nk_box_copy(curve->box, box, curve->dim);
    // Duplicate every spline before the target is touched.
    nk_curve* scratch = nk_curve_new(curve->dim);
    bool ok = scratch != nullptr;
    nk_spline* x = curve->bs0;
    for (int i = 0; ok && x && i < curve->nbs; ++i, x = x->next) {
        nk_spline* d = nk_spline_dup(x, nullptr, nullptr);
        if (!d) {
            ok = false;
        } else {
            // Inserts the duplicate between the last spline and the head. The first duplicate must
            // already be linked to itself, since its prev is read here as the last spline.
            if (scratch->bs0) {
                nk_spline* last = scratch->bs0->prev;
                d->prev = last, d->next = scratch->bs0;
                last->next = d, scratch->bs0->prev = d;
            } else {
                scratch->bs0 = d;
            }
        }
    }
    if (!ok) {
        nk_curve_free(&scratch);
        nk_curve_free(&made);
        nk_box_free(&box, curve->dim);
        return nullptr;
    }
    nk_curve* out = target ? target : made;
    // The target's own splines would otherwise be lost.
    nk_spline* old = out->bs0;
    out->bs0 = out->bs = nullptr;
    if (old) {
        nk_curve* bin = nk_curve_new(out->dim);
        if (bin) {
            bin->bs0 = old;
            nk_curve_free(&bin);
        }
    }
    // The old box has to be released with the old dimension, before dim is overwritten.
    nk_box_free(&out->box, out->dim);
    out->dim = curve->dim;
    out->form = curve->form;
    out->bs0 = out->bs = scratch->bs0;
    out->nbs = curve->nbs;
    out->box = box;
    // Emptied first, so that freeing the scratch curve does not take the splines now owned by out.
    scratch->bs0 = scratch->bs = nullptr;
    nk_curve_free(&scratch);
    return out;
}

nk_spline* nk_curve_to_spline(nk_curve* curve) {
    if (!curve || !curve->bs0 || curve->nbs < 1 || !usable(curve->bs0)) return nullptr;
    nk_curve* copy = nk_curve_copy(curve, nullptr);
    if (!copy) return nullptr;
    int degree = 0;
    bool rational = false;
    nk_spline* s = copy->bs0;
    do {
        degree = s->m > degree ? s->m : degree;
        rational = rational || s->rat != 0;
        s = s->next;
    } while (s != copy->bs0);
    bool ok = true;
    s = copy->bs0;
    do {
        // nk_spline_join refuses splines of unequal degree or rational flag, so all are brought to
        // the common form first. The result is taken into s, which keeps its place in the ring.
        while (ok && s->m < degree) {
            nk_spline* e = nk_spline_elevate_degree(s);
            if (!e)
                ok = false;
            else
                nk_spline_take(s, &e);
        }
        if (ok && rational && s->rat == 0 && nk_spline_to_rational(s) == -1) ok = false;
        s = s->next;
    } while (ok && s != copy->bs0);
    if (!ok) {
        nk_curve_free(&copy);
        return nullptr;
    }
    nk_curve_join(domain_start(curve->bs0), copy);
    nk_spline* head = copy->bs0;
    // Detaches the splines so that they outlive the temporary curve; the caller owns the returned
    // head.
    copy->bs0 = copy->bs = nullptr;
    nk_curve_free(&copy);
    return head;
}
