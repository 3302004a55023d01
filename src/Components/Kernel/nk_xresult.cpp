/*
 * Gives the result objects of intersections (curve with curve, curve with surface, surface with
 * surface in two forms, face with face) their class behavior: checking, comparing, copying,
 * printing, sizing, displaying and destroying. Each group of functions is gathered into a static
 * class record by make_record, and the register functions at the end put those records into the
 * class table, which must happen before objects of these classes are used. The input curves,
 * surfaces and faces are borrowed by a result, while its lists of points, segments and new edges
 * are owned and freed with it. The shared list helpers and the check runner come first. The last
 * function is separate: it computes one step towards the foot of a point on a surface.
 */
#include "Kernel/nk_xresult.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_brep_ring.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// Byte counts of the data records as the results report them.
enum {
    // These figures feed only the functions that report sizes. Allocation and freeing use sizeof,
    // so changing a number here alters a report and not the memory handling.
    CCXD_BYTES = 108,
    CSXD_BYTES = 124,
    PSEG_BYTES = 32,
    PSEG_ITEM_BYTES = 196,
    CSEG_BYTES = 52,
    REFPT_BYTES = 104,
    TEDL_BYTES = 132,
};

// The hook takes the address of a void pointer, so the typed pointer goes through a local and is
// then cleared by hand. sizeof(T) has to match the size the record was allocated with.
template <typename T>
void free_record(T** record) {
    void* raw = *record;
    nk_free_hook(&raw, sizeof(T));
    *record = nullptr;
}

// Frees a circular (or open) list of plain records, calling before(e) on each.
template <typename T, typename F>
void free_list(T** head, F before) {
    // The head is cleared before anything is freed, so the owner is left with an empty list and
    // not with a pointer to released records.
    T* first = *head;
    *head = nullptr;
    if (!first) return;
    // Cutting the link from the last element back to the first turns a ring into an open list: in
    // a ring A, B, C, C now ends in null and the loop stops there. A single element points at
    // itself and is cut the same way.
    if (first->prev) first->prev->next = nullptr;
    for (T* e = first; e;) {
        // The successor is read before e is released. The comparison with first still ends the
        // walk for a list that leads back to its start although its first element has no prev.
        T* next = e->next == first ? nullptr : e->next;
        before(e);
        free_record(&e);
        e = next;
    }
}
template <typename T>
void free_list(T** head) {
    // For records that own nothing further, so there is nothing to do before each one is freed.
    free_list(head, [](T*) {});
}

// A ring whose links all lead back.
template <typename T>
bool ring_sound(T* first) {
    // An empty list counts as sound.
    if (!first) return true;
    T* e = first;
    do {
        // Both neighbors must point back at e before the walk moves on. This also guarantees that
        // the loop ends: an element can be the successor of only one visited element, so the walk
        // cannot fall into a cycle that misses first.
        if (!e->next || !e->prev || e->next->prev != e || e->prev->next != e) return false;
        e = e->next;
    } while (e != first);
    return true;
}

// Copies the records byte for byte, so any pointer inside one would be shared by both lists. It is
// used for nk_ccxd and nk_csxd, whose lists are freed without releasing anything held by a record.
template <typename T>
T* copy_list(T* first, bool* ok) {
    T* head = nullptr;
    T* last = nullptr;
    nk_ring::each(first, [&](T* e) {
        auto* c = static_cast<T*>(nk_malloc_hook(sizeof(T)));
        // Running out of memory clears *ok and stops the walk. The elements copied so far are
        // still closed into a ring and returned, so the caller can hang them on its new object and
        // free everything together.
        if (!c) return *ok = false;
        std::memcpy(static_cast<void*>(c), e, sizeof(T));
        // The bytes just copied include the links of the source element, so the copy has to be
        // linked into its own list before it can be used.
        nk_ring::append(&head, &last, c);
        return true;
    });
    nk_ring::close(head, last);
    return head;
}

// Displays bare coordinates by wrapping them in a point object on the stack. The coordinates are
// neither copied nor freed.
int display_point(const double* p, int dim) {
    nk_point pt{NK_POINT, dim, nullptr, const_cast<double*>(p)};
    int r = nk_ob_display(&pt);
    // Displaying may attach a box to the point, and since pt is not destroyed as an object, the
    // box has to be released here.
    nk_box_free(&pt.box, dim);
    return r;
}

// Fills the write slot of the class records: these results are not written to a stream, and -2
// says so.
int stream_refused(void*, void*) { return -2; }

// An unchecked cast: the caller must know that obj is of class T. The functions below rely on
// being reached through the record of their own class.
template <typename T>
T* as(void* obj) {
    return static_cast<T*>(obj);
}

// Runs one set of tests in two modes. Quiet mode stops at the first failure and returns its
// number; print mode prints a message for each failure, goes on, and returns 100 if there was any.
// A curve pair with both curves missing gives 2 in quiet mode, while print mode reports 2 and 3
// and returns 100.
template <typename Check>
int run(void* obj, bool print, int indent, Check tests) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(obj, number, indent);
        if (!failed) failed = number;
        // The result tells the test whether to stop. Tests are therefore written as condition &&
        // fail(n) followed by return n, and code after a failed test must cope with the fault when
        // printing.
        return !print;
    };
    int r = tests(fail);
    if (r) return r;
    return print ? (failed ? 100 : 0) : failed;
}

// ================================================================ curve with curve

const char* const xcc_check[] = {
    "0: 4 (number of valid NK_XCC_HEADER nk_check() messages)",
    "1: The NK_XCC_HEADER object class record is corrupt.",
    "2: ->crvA is NULL",
    "3: ->crvB is NULL",
    "4: ->ccxd0 is NULL",
};
// The numbers are the return values of xcc_compare_. Entries 10 to 16 follow the order of the two
// integer arrays there, so a field added to one has to be added to the other.
const char* const xcc_compare[] = {
    "0: 16 (number of valid NK_XCC_HEADER nk_compare() messages)",
    "1: different ->crvA curves",
    "2: different ->crvB curves",
    "3: The first header has more data points",
    "4: The second header has more data points",
    "5: different data point ->s values",
    "6: different data point ->t values",
    "7: different data point ->A values",
    "8: different data point ->B values",
    "9: different data point ->dist values",
    "10: different data point ->at_s_knot values",
    "11: different data point ->at_t_knot values",
    "12: different data point ->md_A_to_B values",
    "13: different data point ->md_B_to_A values",
    "14: different data point ->parallel values",
    "15: different data point ->from values",
    "16: different data point ->to values",
};
const nk_message_tables xcc_messages = {xcc_check, xcc_compare};

// Only the presence of the curves and of the point list is tested, so a result without points
// fails with 4. The curves themselves are not checked.
int xcc_checks(void* obj, bool print, int indent) {
    auto* h = as<nk_xcc_header>(obj);
    return run(obj, print, indent, [&](auto fail) {
        if (nk_class_record_check(NK_XCC_HEADER, NK_OB, "NK_XCC_HEADER", sizeof(nk_xcc_header)) && fail(1))
            return 1;
        if (!h->crvA && fail(2)) return 2;
        if (!h->crvB && fail(3)) return 3;
        if (!h->ccxd0 && fail(4)) return 4;
        return 0;
    });
}
int xcc_check_(void* obj) { return xcc_checks(obj, false, 0); }
int xcc_check_print(void* obj, int indent) { return xcc_checks(obj, true, indent); }

// Points are compared pairwise in list order, so the same points in another order count as
// different. The search tolerance eps is not compared.
int xcc_compare_(void* x, void* y) {
    auto *a = as<nk_xcc_header>(x), *b = as<nk_xcc_header>(y);
    if (nk_compare(a->crvA, b->crvA)) return 1;
    if (nk_compare(a->crvB, b->crvB)) return 2;
    // Equal counts are established before the walk, which lets the loop step both rings together
    // without testing for their ends. With no points p and q are null and are not touched.
    int na = nk_ring::count(a->ccxd0), nb = nk_ring::count(b->ccxd0);
    if (na > nb) return 3;
    if (nb > na) return 4;
    nk_ccxd *p = a->ccxd0, *q = b->ccxd0;
    for (int i = 0; i < na; ++i, p = p->next, q = q->next) {
        if (!nk_vec_equal(&p->s, &q->s, 1)) return 5;
        if (!nk_vec_equal(&p->t, &q->t, 1)) return 6;
        if (!nk_vec_equal(p->A, q->A, 3)) return 7;
        if (!nk_vec_equal(p->B, q->B, 3)) return 8;
        if (!nk_vec_equal(&p->dist, &q->dist, 1)) return 9;
        const int pi[] = {p->at_s_knot, p->at_t_knot, p->md_A_to_B, p->md_B_to_A,
                          p->parallel,  p->from,      p->to};
        const int qi[] = {q->at_s_knot, q->at_t_knot, q->md_A_to_B, q->md_B_to_A,
                          q->parallel,  q->from,      q->to};
        // Index k maps to message 10 + k: a difference in md_B_to_A, at k = 3, returns 13.
        for (int k = 0; k < 7; ++k)
            if (pi[k] != qi[k]) return 10 + k;
    }
    return 0;
}

void* xcc_create(nk_class_record*) {
    auto* h = static_cast<nk_xcc_header*>(nk_base::create(NK_XCC_HEADER, sizeof(nk_xcc_header)));
    // This is the -1 that a copy ends up with, since xcc_copy does not write eps.
    if (h) h->eps = -1;
    return h;
}
// The curves belong to the caller, so their pointers are only cleared. The points are released
// before the header that leads to them.
int xcc_destroy(void** obj) {
    auto* h = as<nk_xcc_header>(*obj);
    h->crvA = h->crvB = nullptr;
    free_list(&h->ccxd0);
    return nk_base::destroy(obj, sizeof(nk_xcc_header));
}
// The tolerance of the search is not carried over: the copy keeps -1.
void* xcc_copy(void* obj) {
    auto* h = as<nk_xcc_header>(obj);
    auto* c = static_cast<nk_xcc_header*>(nk_ob_new(NK_XCC_HEADER));
    if (!c) return nullptr;
    c->crvA = h->crvA, c->crvB = h->crvB;
    bool ok = true;
    c->ccxd0 = copy_list(h->ccxd0, &ok);
    // The partly copied ring already hangs on c, so freeing the object releases those points as
    // well. nk_ob_free wants the address of a void pointer, hence the local.
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
    }
    return ok ? c : nullptr;
}
// Level 0 prints nothing, level 1 one summary line, and higher levels the points too, provided
// both curves are present.
int xcc_print(void* obj, int level) {
    if (level == 0) return 0;
    auto* h = as<nk_xcc_header>(obj);
    int n = nk_ring::count(h->ccxd0);
    nk_ring::line("eps = %g  crvA = %p  crvB = %p  %d points.\n", h->eps, static_cast<void*>(h->crvA),
                  static_cast<void*>(h->crvB), n);
    if (level == 1 || !h->crvA || !h->crvB || n == 0) return 0;
    int dim = nk_ob_dim(h->crvA);
    nk_ring::each(h->ccxd0, [&](nk_ccxd* p) {
        nk_ring::line("crvA(%10g) = %12g    crvB(%10g) = %12g    |A-B| = %10g\n", p->t, p->A[0], p->s,
                      p->B[0], p->dist);
        // The first coordinate is on the line above, so a 3D point takes two more rows and a 1D
        // point none.
        for (int k = 1; k < dim && k < 3; ++k)
            nk_ring::line("                   %12g                       %12g\n", p->A[k], p->B[k]);
        return true;
    });
    return 0;
}
int xcc_bytes(void* obj) {
    return static_cast<int>(sizeof(nk_xcc_header)) +
           CCXD_BYTES * nk_ring::count(as<nk_xcc_header>(obj)->ccxd0);
}
// Returns -1 without both curves, or when the dimension, taken from crvA, is outside 1 to 3, the
// range that fits the coordinates held by a point.
int xcc_display(void* obj) {
    auto* h = as<nk_xcc_header>(obj);
    if (!h->crvA || !h->crvB) return -1;
    int dim = nk_ob_dim(h->crvA);
    if (dim < 1 || dim > 3) return -1;
    nk_ring::each(h->ccxd0, [&](nk_ccxd* p) {
        display_point(p->A, dim);
        // At distance zero both points coincide and one mark is enough.
        if (p->dist > 0) display_point(p->B, dim);
        return true;
    });
    return 0;
}

// ================================================================ curve with surface

const char* const xcs_check[] = {
    "0: 5 (number of valid NK_XCS_HEADER nk_check() messages)",
    "1: The NK_XCS_HEADER object class record is corrupt.",
    "2: ->crv is bad",
    "3: ->srf is bad",
    "4: ->eps < 0.0",
    "5: |->C - ->S| != ->dist",
};
const char* const xcs_compare[] = {
    "0: 18 (number of valid NK_XCS_HEADER nk_compare() messages)",
    "1: different ->crv values",
    "2: different ->srf values",
    "3: different numbers of data points",
    "4: data points have different ->t values",
    "5: data points have different ->uv[0] values",
    "6: data points have different ->uv[1] values",
    "7: data points have different ->C values",
    "8: data points have different ->S values",
    "9: data points have different ->at_t_knot values",
    "10: data points have different ->at_u_knot values",
    "11: data points have different ->at_v_knot values",
    "12: data points have different ->md_C_to_su values",
    "13: data points have different ->md_C_to_su values",
    "14: data points have different ->md_S_to_C values",
    "15: data points have different ->parallel values",
    "16: data points have different ->from values",
    "17: data points have different ->to values",
    "18: different ->eps values",
};
const nk_message_tables xcs_messages = {xcs_check, xcs_compare};

// A missing curve or surface is accepted here, and one that is present must pass its own check.
// This differs from xcc_checks, where a missing curve is an error.
int xcs_checks(void* obj, bool print, int indent) {
    auto* h = as<nk_xcs_header>(obj);
    return run(obj, print, indent, [&](auto fail) {
        if (nk_class_record_check(NK_XCS_HEADER, NK_OB, "NK_XCS_HEADER", sizeof(nk_xcs_header)) && fail(1))
            return 1;
        if (h->crv && nk_check(h->crv) && fail(2)) return 2;
        if (h->srf && nk_check(h->srf) && fail(3)) return 3;
        if (h->eps < 0 && fail(4)) return 4;
        int bad = 0;
        nk_ring::each(h->csxd0, [&](nk_csxd* p) {
            double d2 = nk_vec_dist2(p->C, p->S, 3);
            // The stored distance is compared in squared form, which avoids a square root. In
            // quiet mode the comma expression records the number and stops the walk; in print mode
            // each bad point gets its own message.
            if (std::fabs(p->dist * p->dist - d2) > nk_tol_eps && fail(5)) return (bad = 5), false;
            return true;
        });
        return bad;
    });
}
int xcs_check_(void* obj) { return xcs_checks(obj, false, 0); }
int xcs_check_print(void* obj, int indent) { return xcs_checks(obj, true, indent); }

// Parameters and positions are compared with small tolerances, the integer flags and eps exactly.
// Because eps is tested last, 18 means that everything before it agreed.
int xcs_compare_(void* x, void* y) {
    auto *a = as<nk_xcs_header>(x), *b = as<nk_xcs_header>(y);
    if (nk_compare(a->crv, b->crv)) return 1;
    if (nk_compare(a->srf, b->srf)) return 2;
    int n = nk_ring::count(a->csxd0);
    if (n != nk_ring::count(b->csxd0)) return 3;
    nk_csxd *p = a->csxd0, *q = b->csxd0;
    for (int i = 0; i < n; ++i, p = p->next, q = q->next) {
        if (std::fabs(p->t - q->t) > nk_tol_1e10) return 4;
        if (std::fabs(p->uv[0] - q->uv[0]) > nk_tol_1e10) return 5;
        if (std::fabs(p->uv[1] - q->uv[1]) > nk_tol_1e10) return 6;
        if (!nk_vec_near(p->C, q->C, nk_tol_1e12, 3)) return 7;
        if (!nk_vec_near(p->S, q->S, nk_tol_1e12, 3)) return 8;
        const int pi[] = {p->at_t_knot,     p->at_u_knot,     p->at_v_knot,
                          p->md_C_to_su[0], p->md_C_to_su[1], p->md_S_to_C,
                          p->parallel,      p->from,          p->to};
        const int qi[] = {q->at_t_knot,     q->at_u_knot,     q->at_v_knot,
                          q->md_C_to_su[0], q->md_C_to_su[1], q->md_S_to_C,
                          q->parallel,      q->from,          q->to};
        // The nine entries map to messages 9 to 17. The two elements of md_C_to_su, at k = 3 and
        // 4, have separate numbers, 12 and 13.
        for (int k = 0; k < 9; ++k)
            if (pi[k] != qi[k]) return 9 + k;
    }
    if (a->eps != b->eps) return 18;
    return 0;
}
void* xcs_create(nk_class_record*) { return nk_base::create(NK_XCS_HEADER, sizeof(nk_xcs_header)); }
// Follows the ownership of xcc_destroy: the curve and surface are let go without being freed, and
// the points are freed.
int xcs_destroy(void** obj) {
    auto* h = as<nk_xcs_header>(*obj);
    h->crv = nullptr, h->srf = nullptr;
    free_list(&h->csxd0);
    return nk_base::destroy(obj, sizeof(nk_xcs_header));
}
void* xcs_copy(void* obj) {
    auto* h = as<nk_xcs_header>(obj);
    auto* c = static_cast<nk_xcs_header*>(nk_ob_new(NK_XCS_HEADER));
    if (!c) return nullptr;
    // Here the tolerance is carried over, unlike in xcc_copy. The curve and surface are shared
    // with the source.
    c->eps = h->eps, c->crv = h->crv, c->srf = h->srf;
    bool ok = true;
    c->csxd0 = copy_list(h->csxd0, &ok);
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
    }
    return ok ? c : nullptr;
}
const char* knot_mark(int at) { return at ? "(knot)" : ""; }
// Level 1 prints the summary and level 2 adds the points. Above that the curve and surface follow
// at a level reduced by two, so level 3 prints them at level 1.
int xcs_print(void* obj, int level) {
    if (level == 0) return 0;
    auto* h = as<nk_xcs_header>(obj);
    nk_ring::line("eps = %g  crv = %p  srf = %p  %d intersection points.\n", h->eps,
                  static_cast<void*>(h->crv), static_cast<void*>(h->srf), nk_ring::count(h->csxd0));
    if (level == 1) return 0;
    nk_ring::each(h->csxd0, [&](nk_csxd* p) {
        nk_ring::line("\nC = crv(%g%s) = (%g  %g  %g)\n", p->t, knot_mark(p->at_t_knot), p->C[0], p->C[1],
                      p->C[2]);
        nk_ring::line("S = srf(%g%s  %g%s) = (%g  %g  %g)\n", p->uv[0], knot_mark(p->at_u_knot), p->uv[1],
                      knot_mark(p->at_v_knot), p->S[0], p->S[1], p->S[2]);
        nk_ring::line("|C - S| = %g\n", p->dist);
        if (p->parallel) {
            nk_ring::line("The curve's tangent is perpidicular to ");
            nk_ring::line("the surface's normal.\n");
        }
        nk_ring::line("Curve is from ");
        // The codes 0, 1 and -2 have their own texts, and any other value is printed as below the
        // surface. For from, -2 means the left end of the curve; for to, below, it means the right
        // end.
        nk_ring::line("%s", p->from == 0    ? "within surface"
                            : p->from == 1  ? "above surface"
                            : p->from == -2 ? "left end of curve"
                                            : "below surface");
        nk_ring::line(", to ");
        nk_ring::line("%s", p->to == 0    ? "within surface.\n"
                            : p->to == 1  ? "above surface.\n"
                            : p->to == -2 ? "right end of curve.\n"
                                          : "below surface.\n");
        return true;
    });
    if (level != 2) {
        nk_ob_print(h->crv, level - 2);
        nk_ob_print(h->srf, level - 2);
    }
    return 0;
}
int xcs_count(void* obj) { return nk_ring::count(as<nk_xcs_header>(obj)->csxd0); }
int xcs_bytes(void* obj) { return static_cast<int>(sizeof(nk_xcs_header)) + CSXD_BYTES * xcs_count(obj); }
// Displays each point, and also the stretches where the curve lies in the surface. Only a failure
// on such a stretch turns the result into -1, and the remaining points are still displayed.
int xcs_display(void* obj) {
    auto* h = as<nk_xcs_header>(obj);
    int result = 0;
    nk_ring::each(h->csxd0, [&](nk_csxd* p) {
        display_point(p->C, 3);
        if (p->dist > 0) display_point(p->S, 3);
        // The curve runs on the surface from a point it enters at to the
        // next point it leaves from.
        nk_csxd* q = p->next;
        // The test against the head keeps the last point from pairing with the first across the
        // ring's closing link. With p->t = 1 leading into the surface and q->t = 3 coming out of
        // it, the part of the curve from 1 to 3 is drawn.
        if (h->crv && q && q != h->csxd0 && p->to == 0 && q->from == 0 && q->t > p->t) {
            void* piece = nk_ob_extract(h->crv, p->t, q->t);
            if (!piece || nk_ob_display(piece) != 0) result = -1;
            // The extracted piece is a new object owned here, so it is freed whether or not it
            // could be displayed.
            if (piece) nk_ob_free(&piece);
        }
        return true;
    });
    return result;
}

// ================================================================ surface with surface, segments

const char* const xss_check[] = {
    "0: 11 (number of valid NK_XSS_HEADER nk_check() messages)",
    "1: The NK_XSS_HEADER object class record is corrupt.",
    "2: ->srfA is bad",
    "3: ->srfB is bad",
    "4: ->eps < 0.0",
    "5: ->ftol < 0",
    "6: ->cseg0 loop is corrupt",
    "7: cseg loop has a bad 3D curve",
    "8: cseg loop has a bad ->pcrvA",
    "9: cseg loop has a bac ->pcrvB",
    "10: pseg loop is corrupt",
    "11: refpt loop is corrupt",
};
const char* const xss_compare[] = {
    "0: 25 (number of valid NK_XSS_HEADER nk_compare() messages)",
    "1: different ->srfA",
    "2: different ->srfB",
    "3: different ->eps",
    "4: different ->ftol",
    "5: different number of cseg's",
    "6: different number of pseg's",
    "7: different number of refpts's",
    "8: found csegs with different ->V_id0",
    "9: found csegs with different ->V_id1",
    "10: found csegs with different 3D curves",
    "11: found csegs with different ->pcrvA",
    "12: found csegs with different ->pcrvB",
    "13: found csegs with different ->tan0",
    "14: found csegs with different ->tan1",
    "15: found csegs with different ->lhsA",
    "16: found csegs with different ->rhsA",
    "17: found csegs with different ->lhsB",
    "18: found csegs with different ->rhsB",
    "19: found refpts with different ->V_id",
    "20: found refpts with different ->Va",
    "21: found refpts with different ->Vb",
    "22: found refpts with different ->pVa",
    "23: found refpts with different ->pVb",
    "24: found refpts with different ->dist",
    "25: found refpts with different ->ptype",
};
const nk_message_tables xss_messages = {xss_check, xss_compare};

// Tests the surfaces and tolerances first, then the three rings. The curves of the segments are
// looked at only when their ring is intact.
int xss_checks(void* obj, bool print, int indent) {
    auto* h = as<nk_xss_header>(obj);
    return run(obj, print, indent, [&](auto fail) {
        if (nk_class_record_check(NK_XSS_HEADER, NK_OB, "NK_XSS_HEADER", sizeof(nk_xss_header)) && fail(1))
            return 1;
        if (nk_check(h->srfA) && fail(2)) return 2;
        if (nk_check(h->srfB) && fail(3)) return 3;
        if (h->eps < 0 && fail(4)) return 4;
        if (h->ftol < 0 && fail(5)) return 5;
        // Walking a ring with broken links might not end or might reach a null link. In print mode
        // the failure is reported and the curves are skipped, and the tests go on with the other
        // rings.
        if (!ring_sound(h->cseg0)) {
            if (fail(6)) return 6;
        } else {
            int bad = 0;
            nk_ring::each(h->cseg0, [&](nk_cseg* c) {
                if (nk_check(c->crv) && fail(7)) return (bad = 7), false;
                if (nk_check(c->pcrvA) && fail(8)) return (bad = 8), false;
                if (nk_check(c->pcrvB) && fail(9)) return (bad = 9), false;
                return true;
            });
            if (bad) return bad;
        }
        // For points and reference points only the links are tested, not the values in the
        // records.
        if (!ring_sound(h->pseg0) && fail(10)) return 10;
        if (!ring_sound(h->refpt0) && fail(11)) return 11;
        return 0;
    });
}
int xss_check_(void* obj) { return xss_checks(obj, false, 0); }
int xss_check_print(void* obj, int indent) { return xss_checks(obj, true, indent); }

// Surfaces and tolerances come first, then the segments, the number of point lists, and the
// reference points. The numbers do not follow that order: a differing segment is reported with 8
// to 18 before the count behind number 6 is looked at.
int xss_compare_(void* x, void* y) {
    auto *a = as<nk_xss_header>(x), *b = as<nk_xss_header>(y);
    if (nk_compare(a->srfA, b->srfA)) return 1;
    if (nk_compare(a->srfB, b->srfB)) return 2;
    if (!nk_vec_equal(&a->eps, &b->eps, 1)) return 3;
    if (!nk_vec_equal(&a->ftol, &b->ftol, 1)) return 4;
    int n = nk_ring::count(a->cseg0);
    if (n != nk_ring::count(b->cseg0)) return 5;
    nk_cseg *p = a->cseg0, *q = b->cseg0;
    for (int i = 0; i < n; ++i, p = p->next, q = q->next) {
        if (p->V_id0 != q->V_id0) return 8;
        if (p->V_id1 != q->V_id1) return 9;
        if (nk_compare(p->crv, q->crv)) return 10;
        if (nk_compare(p->pcrvA, q->pcrvA)) return 11;
        if (nk_compare(p->pcrvB, q->pcrvB)) return 12;
        const int pi[] = {p->tan0, p->tan1, p->lhsA, p->rhsA, p->lhsB, p->rhsB};
        const int qi[] = {q->tan0, q->tan1, q->lhsA, q->rhsA, q->lhsB, q->rhsB};
        // Messages 13 to 18 follow the order of the arrays: lhsA, at k = 2, returns 15.
        for (int k = 0; k < 6; ++k)
            if (pi[k] != qi[k]) return 13 + k;
    }
    // The psegs are compared by number only; their contents do not affect the result.
    if (nk_ring::count(a->pseg0) != nk_ring::count(b->pseg0)) return 6;
    n = nk_ring::count(a->refpt0);
    if (n != nk_ring::count(b->refpt0)) return 7;
    nk_refpt *r = a->refpt0, *s = b->refpt0;
    for (int i = 0; i < n; ++i, r = r->next, s = s->next) {
        if (r->V_id != s->V_id) return 19;
        if (!nk_vec_equal(r->Va, s->Va, 3)) return 20;
        if (!nk_vec_equal(r->Vb, s->Vb, 3)) return 21;
        if (!nk_vec_equal(r->pVa, s->pVa, 2)) return 22;
        if (!nk_vec_equal(r->pVb, s->pVb, 2)) return 23;
        if (!nk_vec_equal(&r->dist, &s->dist, 1)) return 24;
        if (r->ptype != s->ptype) return 25;
    }
    return 0;
}
void* xss_create(nk_class_record*) { return nk_base::create(NK_XSS_HEADER, sizeof(nk_xss_header)); }
// The surfaces are borrowed and only cleared. The lists go through the same function that callers
// can use to empty a result, so both ways release the same things.
int xss_destroy(void** obj) {
    auto* h = as<nk_xss_header>(*obj);
    h->srfA = h->srfB = nullptr;
    nk_xss_free_lists(h);
    return nk_base::destroy(obj, sizeof(nk_xss_header));
}
// Level 1 stops after the addresses, tolerances and counts. Higher levels print the surfaces and
// curves at one level less, then the reference points.
int xss_print(void* obj, int level) {
    if (level == 0) return 0;
    auto* h = as<nk_xss_header>(obj);
    nk_ring::line("NK_XSS_SEGSHP:    %p\n", obj);
    nk_ring::line("->srfA            %p\n", static_cast<void*>(h->srfA));
    nk_ring::line("->srfB            %p\n", static_cast<void*>(h->srfB));
    nk_ring::line("->eps             %g\n", h->eps);
    nk_ring::line("->ftol            %g\n", h->ftol);
    nk_ring::line("->pseg0           %p\n", static_cast<void*>(h->pseg0));
    nk_ring::line("->cseg0           %p\n", static_cast<void*>(h->cseg0));
    nk_ring::line("->refpt0          %p\n", static_cast<void*>(h->refpt0));
    nk_ring::line("Number of psegs:  %d\n", nk_ring::count(h->pseg0));
    nk_ring::line("Number of csegs:  %d\n", nk_ring::count(h->cseg0));
    nk_ring::line("Number of refpts: %d\n", nk_ring::count(h->refpt0));
    if (level == 1) return 0;
    int result = nk_ob_print(h->srfA, level - 1) != 0 ? -1 : 0;
    nk_ring::line("\nSurface B\n");
    nk_ob_print(h->srfB, level - 1);
    int i = 0;
    nk_ring::each(h->cseg0, [&](nk_cseg* c) {
        nk_ring::line("\nCurve segment %d:\n", ++i);
        nk_ob_print(c->crv, level - 1);
        return true;
    });
    i = 0;
    nk_ring::each(h->cseg0, [&](nk_cseg* c) {
        nk_ring::line("\nCurve segment %d:\n", ++i);
        nk_ring::line("3D curve:\n");
        nk_ob_print(c->crv, level - 1);
        nk_ring::line("srfA parameter space curve:\n");
        nk_ob_print(c->pcrvA, level - 1);
        nk_ring::line("srfB parameter space curve:\n");
        nk_ob_print(c->pcrvB, level - 1);
        return true;
    });
    i = 0;
    nk_ring::each(h->refpt0, [&](nk_refpt* r) {
        nk_ring::line("\nReferenct Point %d:\n", ++i);
        nk_ring::line("  Va = ( %g  %g  %g )\n", r->Va[0], r->Va[1], r->Va[2]);
        nk_ring::line("  Vb = ( %g  %g  %g )\n", r->Vb[0], r->Vb[1], r->Vb[2]);
        nk_ring::line("  |Va - Vb| = %g   ptype = %d\n", r->dist, r->ptype);
        return true;
    });
    return result;
}
// Hands out the 3D curve of a segment, which remains owned by the result and must not be freed by
// the caller. The two parameter-space curves are not reachable this way.
void* xss_sub(void* obj, int i) {
    nk_cseg* c = nk_ring::step(as<nk_xss_header>(obj)->cseg0, i);
    return c ? c->crv : nullptr;
}
int xss_count(void* obj) { return nk_ring::count(as<nk_xss_header>(obj)->cseg0); }
// Adds the fixed record sizes to what the curves report for themselves. A pseg with two items, for
// example, counts 32 + 2 * 196 = 424 bytes.
int xss_bytes(void* obj) {
    auto* h = as<nk_xss_header>(obj);
    int total = sizeof(nk_xss_header);
    nk_ring::each(h->cseg0, [&](nk_cseg* c) {
        total += CSEG_BYTES;
        // Any of the three curves of a segment may be missing and then adds nothing.
        for (nk_curve* crv : {c->crv, c->pcrvA, c->pcrvB})
            if (crv) total += nk_ob_bytes(crv);
        return true;
    });
    nk_ring::each(h->pseg0, [&](nk_pseg* p) {
        total += PSEG_BYTES + PSEG_ITEM_BYTES * nk_ring::count(p->item0);
        return true;
    });
    return total + REFPT_BYTES * nk_ring::count(h->refpt0);
}
// Displays the reference points and the 3D curves, not the surfaces. A failure is remembered as -1
// while the rest is still displayed.
int xss_display(void* obj) {
    auto* h = as<nk_xss_header>(obj);
    int result = 0;
    nk_ring::each(h->refpt0, [&](nk_refpt* r) {
        double m[3];
        // The two surfaces give slightly different positions for one reference point, so the
        // middle of the two is shown.
        for (int k = 0; k < 3; ++k) m[k] = (r->Va[k] + r->Vb[k]) / 2;
        if (display_point(m, 3) != 0) result = -1;
        return true;
    });
    nk_ring::each(h->cseg0, [&](nk_cseg* c) {
        if (nk_ob_display(c->crv) != 0) result = -1;
        return true;
    });
    return result;
}

// ================================================================ surface with surface, curves

const char* const xss3_check[] = {
    "0: 7 (number of valid NK_XSS_3D_HEADER nk_check() messages)",
    "1: The NK_XSS_3D_HEADER object class record is corrupt.",
    "2: ->srfA is bad",
    "3: ->srfB is bad",
    "4: ->x_crvs is bad",
    "5: ->x_pts is bad",
    "6: ->x_crvs_ov is bad",
    "7: ->ftol < 0.0",
};
const char* const xss3_compare[] = {
    "0: 6 (number of valid NK_XSS_3D_HEADER nk_compare() messages)",
    "1: different ->srfA values",
    "2: different ->srfB values",
    "3: different ->x_crvs values",
    "4: different ->x_xpts values",
    "5: different ->x_crvs_ov values",
    "6: different ->ftol values",
};
const nk_message_tables xss3_messages = {xss3_check, xss3_compare};

int xss3_checks(void* obj, bool print, int indent) {
    auto* h = as<nk_xss_3d_header>(obj);
    return run(obj, print, indent, [&](auto fail) {
        if (nk_class_record_check(NK_XSS_3D_HEADER, NK_OB, "NK_XSS_3D_HEADER", sizeof(nk_xss_3d_header)) &&
            fail(1))
            return 1;
        // The order matches messages 2 to 6, so the curve list at index 2 is reported with 4.
        // Missing parts are accepted.
        void* parts[] = {h->srfA, h->srfB, h->x_crvs, h->x_pts, h->x_crvs_ov};
        for (int k = 0; k < 5; ++k)
            if (parts[k] && nk_check(parts[k]) && fail(2 + k)) return 2 + k;
        if (h->ftol < 0 && fail(7)) return 7;
        return 0;
    });
}
int xss3_check_(void* obj) { return xss3_checks(obj, false, 0); }
int xss3_check_print(void* obj, int indent) { return xss3_checks(obj, true, indent); }
int xss3_compare_(void* x, void* y) {
    auto *a = as<nk_xss_3d_header>(x), *b = as<nk_xss_3d_header>(y);
    // Both arrays list the parts in the order of messages 1 to 5, so a difference at index k
    // returns 1 + k; for x_pts, at index 3, that is 4.
    void* pa[] = {a->srfA, a->srfB, a->x_crvs, a->x_pts, a->x_crvs_ov};
    void* pb[] = {b->srfA, b->srfB, b->x_crvs, b->x_pts, b->x_crvs_ov};
    for (int k = 0; k < 5; ++k)
        if (pa[k] && nk_compare(pa[k], pb[k])) return 1 + k;
    if (a->ftol != b->ftol) return 6;
    return 0;
}
void* xss3_create(nk_class_record*) { return nk_base::create(NK_XSS_3D_HEADER, sizeof(nk_xss_3d_header)); }
// The surfaces are borrowed, while both curve lists and the points belong to the header and are
// freed as objects.
int xss3_destroy(void** obj) {
    auto* h = as<nk_xss_3d_header>(*obj);
    h->srfA = h->srfB = nullptr;
    // p is a copy of each pointer, so freeing through it does not reset the field in the header.
    // That is harmless here because the header itself is released next.
    for (void* p : {static_cast<void*>(h->x_crvs), h->x_pts, static_cast<void*>(h->x_crvs_ov)})
        if (p) nk_ob_free(&p);
    return nk_base::destroy(obj, sizeof(nk_xss_3d_header));
}
// The surfaces are shared with the source, while the curve lists and points are copied in full, so
// either object can be destroyed without affecting the other.
void* xss3_copy(void* obj) {
    auto* h = as<nk_xss_3d_header>(obj);
    auto* c = static_cast<nk_xss_3d_header*>(nk_ob_new(NK_XSS_3D_HEADER));
    if (!c) return nullptr;
    c->ftol = h->ftol, c->srfA = h->srfA, c->srfB = h->srfB;
    c->x_crvs = static_cast<nk_crvs_list*>(nk_ob_copy(h->x_crvs));
    c->x_pts = nk_ob_copy(h->x_pts);
    c->x_crvs_ov = static_cast<nk_crvs_list*>(nk_ob_copy(h->x_crvs_ov));
    // A null copy is a failure only where the source has that part. On failure the parts already
    // copied are attached to c and go with it.
    if ((h->x_crvs && !c->x_crvs) || (h->x_pts && !c->x_pts) || (h->x_crvs_ov && !c->x_crvs_ov)) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}
// Level 1 stops after the addresses and counts. Above it the parts are printed at a level reduced
// by two, so level 3 prints them at level 1.
int xss3_print(void* obj, int level) {
    if (level == 0) return 0;
    auto* h = as<nk_xss_3d_header>(obj);
    nk_ring::line("ssx header ponter:  %p\n", obj);
    nk_ring::line("->ftol              %g\n", h->ftol);
    nk_ring::line("->srfA              %p\n", static_cast<void*>(h->srfA));
    nk_ring::line("->srfB              %p\n", static_cast<void*>(h->srfB));
    nk_ring::line("->x_crvs            %p  ( %d curves )\n", static_cast<void*>(h->x_crvs),
                  nk_ob_count(h->x_crvs));
    nk_ring::line("->x_pts             %p  ( %d points )\n", h->x_pts, nk_ob_count(h->x_pts));
    nk_ring::line("->x_crvs_ov         %p  ( %d curves )\n", static_cast<void*>(h->x_crvs_ov),
                  nk_ob_count(h->x_crvs_ov));
    if (level == 1) return 0;
    for (void* p : {static_cast<void*>(h->srfA), static_cast<void*>(h->srfB), static_cast<void*>(h->x_crvs),
                    h->x_pts, static_cast<void*>(h->x_crvs_ov)})
        nk_ob_print(p, level - 2);
    return 0;
}
// Indexes the curves of x_crvs only; those in x_crvs_ov are not reached, and xss3_count leaves
// them out in the same way. The curve still belongs to the list.
void* xss3_sub(void* obj, int i) {
    auto* h = as<nk_xss_3d_header>(obj);
    nk_crvs* c = h->x_crvs ? nk_ring::step(h->x_crvs->crvs0, i) : nullptr;
    return c ? c->crv : nullptr;
}
int xss3_count(void* obj) {
    auto* h = as<nk_xss_3d_header>(obj);
    return h->x_crvs ? nk_ring::count(h->x_crvs->crvs0) : 0;
}
// A missing list counts as 0 bytes, which lets xss3_bytes add both lists without testing them. An
// entry without a curve still counts for its own record.
int list_bytes(nk_crvs_list* list) {
    if (!list) return 0;
    int total = sizeof(nk_crvs_list);
    nk_ring::each(list->crvs0, [&](nk_crvs* c) {
        total += 12 + (c->crv ? nk_ob_bytes(c->crv) : 0);
        return true;
    });
    return total;
}
int xss3_bytes(void* obj) {
    auto* h = as<nk_xss_3d_header>(obj);
    return static_cast<int>(sizeof(nk_xss_3d_header)) + list_bytes(h->x_crvs) + list_bytes(h->x_crvs_ov) +
           (h->x_pts ? nk_ob_bytes(h->x_pts) : 0);
}
// Shows the curves and points found, not the two surfaces. Missing parts are skipped, and one
// failure does not keep the others from being shown.
int xss3_display(void* obj) {
    auto* h = as<nk_xss_3d_header>(obj);
    int result = 0;
    for (void* p : {static_cast<void*>(h->x_crvs), h->x_pts, static_cast<void*>(h->x_crvs_ov)})
        if (p && nk_ob_display(p) != 0) result = -1;
    return result;
}

// ================================================================ face with face

const char* const xff_check[] = {
    "0: 4 (number of valid NK_XFF_HEADER nk_check() messages)",
    "1: The NK_XFF_HEADER object class record is corrupt.",
    "2: ->fA is bad",
    "3: ->fB is bad",
    "4: ->ftol < 0.0",
};
const char* const xff_compare[] = {
    "0: 0 (number of valid NK_XFF_HEADER nk_compare() messages)",
};
const nk_message_tables xff_messages = {xff_check, xff_compare};

int xff_checks(void* obj, bool print, int indent) {
    auto* h = as<nk_xff_header>(obj);
    return run(obj, print, indent, [&](auto fail) {
        if (nk_class_record_check(NK_XFF_HEADER, NK_OB, "NK_XFF_HEADER", sizeof(nk_xff_header)) && fail(1))
            return 1;
        // Both faces are required. The null test comes first, so a missing face gives the same
        // number as a bad one without being passed to nk_check.
        if ((!h->fA || nk_check(h->fA)) && fail(2)) return 2;
        if ((!h->fB || nk_check(h->fB)) && fail(3)) return 3;
        if (h->ftol < 0 && fail(4)) return 4;
        return 0;
    });
}
int xff_check_(void* obj) { return xff_checks(obj, false, 0); }
int xff_check_print(void* obj, int indent) { return xff_checks(obj, true, indent); }
// Comparing is not supported for this class: -2 is returned for any pair, and the message table
// above accordingly announces no numbers.
int xff_compare_(void*, void*) { return -2; }
void* xff_create(nk_class_record*) { return nk_base::create(NK_XFF_HEADER, sizeof(nk_xff_header)); }
// Each record owns its new edge te, which is freed before the record. The edges ote0 and ote1 are
// not freed, as the record only refers to them.
void free_tedls(nk_tedl** head) {
    free_list(head, [](nk_tedl* t) {
        if (t->te) {
            void* raw = t->te;
            nk_ob_free(&raw);
        }
    });
}
int xff_destroy(void** obj) {
    // The faces are borrowed and only cleared; the new edges of both lists are released with the
    // result.
    auto* h = as<nk_xff_header>(*obj);
    h->fA = h->fB = nullptr;
    free_tedls(&h->nteAdp);
    free_tedls(&h->nteBdp);
    return nk_base::destroy(obj, sizeof(nk_xff_header));
}
// xff_print calls this from level 2 on. Level 2 gives the address of each new edge, and higher
// levels print the edge itself at a level reduced by two.
void print_tedls(nk_tedl* first, int level) {
    int i = 0;
    nk_ring::each(first, [&](nk_tedl* t) {
        nk_ring::line("->nteAdp %3d:     V_id0 = %4d     V_id1 = %4d\n", ++i, t->V_id0, t->V_id1);
        nk_ring::line("                  eonf0 = %4d     eonf1 = %4d\n", t->eonf0, t->eonf1);
        nk_ring::line("                ff_tan0 = %4d   ff_tan1 = %4d\n", t->ff_tan0, t->ff_tan1);
        nk_ring::line("                    lhs = %4d       rhs = %4d\n", t->lhs, t->rhs);
        if (level == 2)
            nk_ring::line("                ->te = %p\n", static_cast<void*>(t->te));
        else
            nk_ob_print(t->te, level - 2);
        // One pass for each end of the new edge: k = 0 prints ote0 with t0, k = 1 prints ote1 with
        // t1. The parameter is printed only when that edge exists.
        for (int k = 0; k < 2; ++k) {
            nk_tedge* ote = k ? t->ote1 : t->ote0;
            nk_ring::line(k ? "ote1: %p" : "ote0: %p", static_cast<void*>(ote));
            if (ote) {
                nk_ring::line("  (t%d = %g)\n", k, k ? t->t1 : t->t0);
                // These edges are printed in full only from level 4, and then at a level reduced
                // by three, so level 4 prints them at level 1.
                if (level >= 4) nk_ob_print(ote, level - 3);
            } else {
                nk_ring::line("\n");
            }
        }
        return true;
    });
}
int xff_print(void* obj, int level) {
    if (level == 0) return 0;
    auto* h = as<nk_xff_header>(obj);
    nk_ring::line("NK_FFXHP:  %p\n", obj);
    nk_ring::line("->fA       %p\n", static_cast<void*>(h->fA));
    nk_ring::line("->fB       %p\n", static_cast<void*>(h->fB));
    nk_ring::line("->ftol     %g\n", h->ftol);
    nk_ring::line("->nteAdp   %p\n", static_cast<void*>(h->nteAdp));
    nk_ring::line("->nteBdp   %p\n", static_cast<void*>(h->nteBdp));
    nk_ring::line("Number new face A tedges:  %d\n", nk_ring::count(h->nteAdp));
    nk_ring::line("Number new face B tedges:  %d\n", nk_ring::count(h->nteBdp));
    if (level == 1) return 0;
    nk_ring::line("\nList of NK_TEDLs in ->nteAdp\n");
    print_tedls(h->nteAdp, level);
    nk_ring::line("\nList of NK_TEDLs in ->nteBdp\n");
    print_tedls(h->nteBdp, level);
    return 0;
}
// Counts the new edges, which are owned, along with their records. The faces and the edges behind
// ote0 and ote1 are borrowed and left out.
int xff_bytes(void* obj) {
    auto* h = as<nk_xff_header>(obj);
    int total = sizeof(nk_xff_header);
    for (nk_tedl* first : {h->nteAdp, h->nteBdp})
        nk_ring::each(first, [&](nk_tedl* t) {
            total += TEDL_BYTES + (t->te ? nk_ob_bytes(t->te) : 0);
            return true;
        });
    return total;
}
// Displays the new edges of both faces and returns -1 if any of them failed, after trying them
// all.
int xff_display(void* obj) {
    auto* h = as<nk_xff_header>(obj);
    int result = 0;
    for (nk_tedl* first : {h->nteAdp, h->nteBdp})
        nk_ring::each(first, [&](nk_tedl* t) {
            if (nk_ob_display(t->te) != 0) result = -1;
            return true;
        });
    return result;
}

// Builds a class record with the parts that these classes have in common filled in. Several
// parameters share a type, such as check, count, bytes and display, or check_print and print, so
// the compiler does not notice when two of them are swapped; the order of the arguments has to be
// kept with care.
nk_class_record make_record(const char* name, int size, const nk_message_tables* m, int (*check)(void*),
                            int (*check_print)(void*, int), int (*compare)(void*, void*),
                            void* (*copy)(void*), void* (*create)(nk_class_record*), int (*destroy)(void**),
                            int (*print)(void*, int), void* (*sub)(void*, int), int (*count)(void*),
                            int (*bytes)(void*), int (*display)(void*)) {
    nk_class_record r;
    r.parent = NK_OB;
    r.name = name;
    r.size = size;
    r.messages = m;
    r.check = check;
    r.check_print = check_print;
    r.compare = compare;
    r.copy = copy;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    // Reading is refused with -2, just like writing.
    r.read = [](void*, void*) { return -2; };
    r.write = stream_refused;
    // These results are not linked to neighbors or to an owner, so the three slots share one
    // function.
    r.next = nk_base::no_object;
    r.prev = nk_base::no_object;
    r.owner = nk_base::no_object;
    r.sub = sub;
    r.count = count;
    r.bytes = bytes;
    r.display = display;
    return r;
}

// The name and size must stay the same as those the matching checks function passes to
// nk_class_record_check, which is what its test number 1 rests on.
nk_class_record xcc_record = make_record("NK_XCC_HEADER", sizeof(nk_xcc_header), &xcc_messages, xcc_check_,
                                         xcc_check_print, xcc_compare_, xcc_copy, xcc_create, xcc_destroy,
                                         xcc_print, nk_base::no_sub, nk_base::zero, xcc_bytes, xcc_display);
nk_class_record xcs_record = make_record("NK_XCS_HEADER", sizeof(nk_xcs_header), &xcs_messages, xcs_check_,
                                         xcs_check_print, xcs_compare_, xcs_copy, xcs_create, xcs_destroy,
                                         xcs_print, nk_base::no_sub, xcs_count, xcs_bytes, xcs_display);
// This class has no copy function of its own: nk_base::no_object fills the slot. The same holds
// for the face result below.
nk_class_record xss_record = make_record("NK_XSS_HEADER", sizeof(nk_xss_header), &xss_messages, xss_check_,
                                         xss_check_print, xss_compare_, nk_base::no_object, xss_create,
                                         xss_destroy, xss_print, xss_sub, xss_count, xss_bytes, xss_display);
nk_class_record xss3_record =
    make_record("NK_XSS_3D_HEADER", sizeof(nk_xss_3d_header), &xss3_messages, xss3_check_, xss3_check_print,
                xss3_compare_, xss3_copy, xss3_create, xss3_destroy, xss3_print, xss3_sub, xss3_count,
                xss3_bytes, xss3_display);
nk_class_record xff_record =
    make_record("NK_XFF_HEADER", sizeof(nk_xff_header), &xff_messages, xff_check_, xff_check_print,
                xff_compare_, nk_base::no_object, xff_create, xff_destroy, xff_print, nk_base::no_sub,
                nk_base::zero, xff_bytes, xff_display);

}  // namespace

// Stores the address of the static record and not a copy, so the table must have a slot at this
// class number. The table is returned for the caller's convenience; the other register functions
// work the same way.
nk_class_record** nk_xcc_header_register(nk_class_record** table) {
    table[NK_XCC_HEADER] = &xcc_record;
    return table;
}
nk_class_record** nk_xcs_header_register(nk_class_record** table) {
    table[NK_XCS_HEADER] = &xcs_record;
    return table;
}
nk_class_record** nk_xss_header_register(nk_class_record** table) {
    table[NK_XSS_HEADER] = &xss_record;
    return table;
}
nk_class_record** nk_xss_3d_header_register(nk_class_record** table) {
    table[NK_XSS_3D_HEADER] = &xss3_record;
    return table;
}
nk_class_record** nk_xff_header_register(nk_class_record** table) {
    table[NK_XFF_HEADER] = &xff_record;
    return table;
}

// Frees the psegs, each after its own list of items, since item0 can no longer be reached once the
// record is gone. The caller's head ends up null, and a null argument is accepted.
void nk_xss_free_points(nk_pseg** pseg0) {
    if (!pseg0) return;
    free_list(pseg0, [](nk_pseg* p) { free_list(&p->item0); });
}

// A segment owns its 3D curve and both parameter-space curves, so all three go before the record.
// The caller's head is cleared here too.
void nk_xss_free_branches(nk_cseg** cseg0) {
    if (!cseg0) return;
    free_list(cseg0, [](nk_cseg* c) {
        nk_curve_free(&c->crv);
        nk_curve_free(&c->pcrvA);
        nk_curve_free(&c->pcrvB);
    });
}

// Empties a result but keeps the header and its surfaces. The heads are null afterwards, so the
// later call from xss_destroy finds nothing left to free. Every path returns null, which lets a
// caller clean up and return null in one statement.
void* nk_xss_free_lists(nk_xss_header* result) {
    if (!result) return nullptr;
    nk_xss_free_points(&result->pseg0);
    nk_xss_free_branches(&result->cseg0);
    free_list(&result->refpt0);
    return nullptr;
}

// Moves the parameters (ub, vb) towards the point of the surface nearest to P, taking the surface
// as its tangent plane at S0. With S0 at the origin, Su = (2, 0, 0), Sv = (0, 1, 0) and P = (4, 3,
// 5), the step is (2, 3). The height 5 above the plane has no effect.
void nk_srf_foot_step(double ub, double vb, const double* S0, const double* Su, const double* Sv,
                      const double* P, double* u, double* v, int* status) {
    double d[3];
    nk_vec_sub(P, S0, d, 3);
    // These are the coefficients of the normal equations: the remaining offset from P has to be
    // perpendicular to both Su and Sv.
    double uu = nk_vec_dot(Su, Su, 3), uv = nk_vec_dot(Su, Sv, 3), vv = nk_vec_dot(Sv, Sv, 3);
    double step[2];
    // Parallel or zero derivatives make the determinant uu * vv - uv * uv zero. If the system is
    // not solved, both results are set to 0 rather than to the starting parameters and the error
    // goes out through the hook, so a caller has to look at the status before using them.
    if (nk_solve2x2(step, uu, uv, nk_vec_dot(d, Su, 3), uv, vv, nk_vec_dot(d, Sv, 3)) != 1) {
        *u = *v = 0;
        nk_error_hook(6095, 1, 904, 2, status);
        return;
    }
    *u = ub + step[0];
    *v = vb + step[1];
}
