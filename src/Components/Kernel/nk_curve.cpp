/*
 * Implements the curve class: a ring of splines headed by bs0, with the last one at bs0->prev and
 * nbs as the count. Most object methods run an operation over the ring and then mend or drop the
 * cached bounding box. The form is cached as well, with -2 for not yet determined, and domain,
 * locate and evaluate refuse or branch on it, so it is computed on first demand. Evaluation picks
 * a spline by parameter, keeps it in bs as the hint for the next call, and in long rings starts
 * from a table of spline starts.
 */
#include "Kernel/nk_curve.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>

namespace {

// The index of an entry is the number run_checks passes to fail, so the order must follow the
// tests below.
const char* const check_messages[] = {
    "0: 14 (number of valid NK_CURVE nk_check() messages)",
    "1: NK_CURVE object class record is corrupt.",
    "2: ->bs0 is NULL.",
    "3: ->nbs < 1.",
    "4: ->form < -2 or ->form > 2.",
    "5: ->bs0->prev is NULL.",
    "6: ->bs0->prev->next != ->bs0.",
    "7: Unable to determine curve's domain.",
    "8: ->bs0 is a corrupt bspline.",
    "9: ->bs0->prev is a corrupt bspline.",
    "10: ->bs is a corrupt bspline.",
    "11: ->dim != ->bs->dim.",
    "12: Neighboring bsplines not continuously parametrized.",
    "13: Curve does not contain a loop of ->nbs bsplines.",
    "14: ->bs does not point to a bspline in curve's loop.",
};
const char* const compare_messages[] = {
    "0: 9 (number of valid NK_CURVE nk_compare() messages)",
    "1: Different ->dim values.",
    "2: Different ->form values.",
    "3: Different ->nbs values.",
    "4: Curves have negative ->nbs values.",
    "5: Different ->bs0 bsplines.",
    "6: Different ->bs0->prev bsplines.",
    "7: Different -bs bsplines.",
    "8: Curves do not have loops of ->nbs bsplines.",
    "9: Curves have different bounding boxes",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_curve* as_curve(void* obj) { return static_cast<nk_curve*>(obj); }

// Domain ends of one spline, or false. Read from the end nodes directly:
// evaluation asks for them at every call.
bool ends(nk_spline* s, double* a, double* b) {
    if (!s) return false;
    // These two types have the fixed domain 0 to 1, so their nodes are not read.
    if (s->ctype == NK_POWER01 || s->ctype == NK_BEZIER01) {
        *a = 0.0, *b = 1.0;
        return true;
    }
    if (!s->node0 || !s->noden || !s->node0->t || !s->noden->t) return false;
    *a = *s->node0->t, *b = *s->noden->t;
    return true;
}
// Answers 0 when the spline has no readable domain, since ends leaves its outputs untouched on
// failure.
double start_of(nk_spline* s) {
    double a = 0, b = 0;
    ends(s, &a, &b);
    return a;
}
double end_of(nk_spline* s) {
    double a = 0, b = 0;
    ends(s, &a, &b);
    return b;
}

// Puts spline s, a ring of its own, after `after` in its ring.
void link_after(nk_spline* after, nk_spline* s) {
    // after->next is read twice before it is overwritten, so the order matters. Passing bs0->prev
    // as `after` appends at the tail; when `after` is alone in its ring, both of its links end up
    // at s.
    s->prev = after;
    s->next = after->next;
    after->next->prev = s;
    after->next = s;
}

// ---------------------------------------------------------------- check

int run_checks(nk_curve* c, bool print, int indent) {
    // One routine serves two modes. The quiet mode returns the number of the first failure; the
    // printing mode reports what it finds, goes on, and returns 100 if anything failed.
    int failed = 0;
    std::bitset<16> reported;
    // The result is true only in quiet mode, so `test && fail(k)` returns at once there and falls
    // through when printing. The bitset keeps a message from being printed once per spline.
    auto fail = [&](int number) {
        if (print && !reported[static_cast<std::size_t>(number)]) nk_message_print(c, number, indent);
        reported[static_cast<std::size_t>(number)] = true;
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_CURVE, NK_POB1, "NK_CURVE", sizeof(nk_curve)) != 0 && fail(1)) return 1;
    if (!c->bs0 && fail(2)) return 2;
    if (c->nbs < 1 && fail(3)) return 3;
    if ((c->form < -2 || c->form > 2) && fail(4)) return 4;
    // Printing mode gets here even after failure 2, and the tests below read through bs0.
    if (!c->bs0) return result();
    if (!c->bs0->prev && fail(5)) return 5;
    if (c->bs0->prev && c->bs0->prev->next != c->bs0 && fail(6)) return 6;
    // The junction tests need a chain that closes after nbs splines.
    bool ring = true;
    {
        nk_spline* x = c->bs0;
        for (int i = 0; i < c->nbs && x; ++i) x = x->next;
        ring = c->nbs >= 1 && x == c->bs0;
    }
    // The ring test comes first because computing the form follows the links and reads the
    // splines' ends. A negative form means the pieces do not join, so there are no junctions to
    // measure.
    bool junctions = ring && c->nbs >= 2 && nk_curve_form(c) >= 0;
    double d[2] = {0, 0};
    if (junctions && nk_domain(c, d) != 0) {
        if (fail(7)) return 7;
        junctions = false;
    }
    // Relative for long domains, absolute for short ones: a domain of length 50 allows 5e-9, one
    // of length 0.5 allows 1e-10.
    const double tol = std::fmax(1.0, std::fabs(d[1] - d[0])) * 1e-10;
    nk_spline* x = c->bs0;
    nk_spline* previous = nullptr;
    int walked = 0;
    for (; walked < c->nbs && x; ++walked, previous = x, x = x->next) {
        if (nk_check(x) != 0) {
            // bs is moved to the offending spline, so after a failure the caller can look at it
            // there.
            c->bs = x;
            if (x == c->bs0) {
                if (fail(8)) return 8;
            } else if (x == c->bs0->prev) {
                if (fail(9)) return 9;
            }
            // In quiet mode a bad first or last spline has already returned 8 or 9, leaving 10 for
            // those between. In printing mode 10 is reported for these as well.
            if (print || (x != c->bs0 && x != c->bs0->prev)) {
                if (fail(10)) return 10;
            }
        }
        if (nk_ob_dim(x) != c->dim) {
            c->bs = x;
            if (fail(11)) return 11;
        }
        if (junctions && previous && std::fabs(start_of(x) - end_of(previous)) > tol) {
            c->bs = x;
            if (fail(12)) return 12;
        }
    }
    // The walk must be back at bs0 after exactly nbs steps. With nbs at 3 in a ring of four, x
    // stands on the fourth spline and the test fails.
    if ((walked < c->nbs || x != c->bs0) && fail(13)) return 13;
    if (c->bs) {
        bool member = false;
        nk_spline* y = c->bs0;
        for (int i = 0; i < c->nbs && y && !member; ++i, y = y->next) member = y == c->bs;
        if (!member && fail(14)) return 14;
    }
    return result();
}

int check(void* obj) { return run_checks(as_curve(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_curve(obj), true, indent); }

int compare(void* p, void* q) {
    nk_curve *a = as_curve(p), *b = as_curve(q);
    if (a->dim != b->dim) return 1;
    // Asking for the form may compute and store it in both curves, so comparing can write to them.
    if (nk_curve_form(a) != nk_curve_form(b)) return 2;
    if (a->nbs != b->nbs) return 3;
    if (a->nbs < 0) return 4;
    nk_spline *x = a->bs0, *y = b->bs0;
    for (int i = 0; i < a->nbs; ++i, x = x->next, y = y->next) {
        if (!x || !y) return 8;
        if (nk_compare(x, y) != 0) {
            // The first pair is tested before the last, so a difference in curves of one spline
            // gives 5, not 6. For a pair in between, both bs pointers are left on the splines that
            // differ.
            if (i == 0) return 5;
            if (i == a->nbs - 1) return 6;
            a->bs = x, b->bs = y;
            return 7;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- evaluation's spline table

// Evaluation of a long ring would walk a third of it per call at random
// parameters; the table (the splines in ring order with their starts) names
// the spline to start the walk from, found by bisection. It is only a hint:
// the walk still runs from there on the live knots. The table is trusted
// while no spline record has been freed or pooled since it was made (so its
// pointers are live), the ring's head, last spline, count and domain are the
// ones it was made from, and the named spline still has the neighbours it
// had, linked both ways. It is made only for a ring whose splines follow
// each other, each longer than twice the junction tolerance b and
// overlapping the next by less than b: there every start gives the same
// spline after the junction rules, as from the old hint. A stale table is
// remade once the walks since have cost the ring's length, so remaking
// costs at most what it saves.
constexpr int kIndexedSplines = 16;

}  // namespace

// Lives in a single memory block: this header, then nbs starts, then nbs spline pointers. nbs also
// gives the size of the block when it is freed, so it must keep the value it was allocated with.
struct nk_curve_index {
    unsigned long generation;
    nk_spline* bs0;
    nk_spline* last;
    int nbs;
    bool usable;     // the ring qualified when the table was made
    double e, f;     // the domain it was made for
    long debt;       // steps walked since the table went stale
    double* starts;  // nbs of them
    nk_spline** splines;
};

namespace {

// With 8-byte doubles and pointers, 16 splines need 256 bytes beyond the header.
std::size_t index_bytes(int nbs) {
    return sizeof(nk_curve_index) + static_cast<std::size_t>(nbs) * (sizeof(double) + sizeof(nk_spline*));
}

void index_free(nk_curve* c) {
    if (!c->index) return;
    void* raw = c->index;
    // The size comes from the table's own count, because the curve's nbs may have changed since
    // the table was made.
    nk_free_hook(&raw, index_bytes(c->index->nbs));
    c->index = nullptr;
}

bool index_current(const nk_curve_index* x, const nk_curve* c, nk_spline* last, double e, double f) {
    return x->generation == nk_spline_generation() && x->bs0 == c->bs0 && x->last == last &&
           x->nbs == c->nbs && x->e == e && x->f == f;
}

// Remakes the table of the curve's ring; false when memory runs out or the
// ring is not whole.
bool index_make(nk_curve* c, nk_spline* last, double e, double f) {
    const int n = c->nbs;
    // The block is reused while the count stays the same; only a different count costs a new
    // allocation.
    if (!c->index || c->index->nbs != n) {
        index_free(c);
        void* raw = nk_malloc_hook(index_bytes(n));
        if (!raw) return false;
        c->index = static_cast<nk_curve_index*>(raw);
        c->index->nbs = n;
        // The doubles come straight after the header, which itself contains doubles and pointers,
        // so its size keeps both arrays aligned.
        c->index->starts = reinterpret_cast<double*>(c->index + 1);
        c->index->splines = reinterpret_cast<nk_spline**>(c->index->starts + n);
    }
    nk_curve_index* x = c->index;
    x->generation = nk_spline_generation();
    x->bs0 = c->bs0, x->last = last, x->e = e, x->f = f;
    x->debt = 0;
    // Stays false through the early returns below. Those still answer true: the table then records
    // that this ring does not qualify, and indexed_start does not try again until the table goes
    // stale.
    x->usable = false;
    const double b = std::fabs((f - e) * 1e-10);
    nk_spline* r = c->bs0;
    double previous_end = 0;
    for (int i = 0; i < n; ++i, r = r->next) {
        if (!r || (i > 0 && r == c->bs0)) return true;
        double r0 = 0, r1 = 0;
        // For a domain from 0 to 10, b is 1e-9: a spline must be longer than 2e-9 and start no
        // more than 1e-9 before the previous end. The negated comparisons also turn away NaN
        // knots.
        if (!ends(r, &r0, &r1) || !(r1 - r0 > 2 * b) || (i > 0 && !(previous_end - r0 < b))) return true;
        x->starts[i] = r0;
        x->splines[i] = r;
        previous_end = r1;
    }
    x->usable = r == c->bs0 && x->splines[n - 1] == last;
    return true;
}

// The spline to start the walk for t from, or null for the stored hint.
nk_spline* indexed_start(nk_curve* c, nk_spline* last, double t, double e, double f) {
    // Short rings are walked from the stored hint. A NaN parameter has no place in the bisection's
    // ordering, so it is kept out.
    if (c->nbs < kIndexedSplines || t != t) return nullptr;
    nk_curve_index* x = c->index;
    if (!x || !index_current(x, c, last, e, f)) {
        // With 20 splines, a stale table is left alone until walks without it have added up to 20
        // steps; evaluate does the adding. A curve with no table gets one at once.
        if (x && x->debt < c->nbs) return nullptr;
        if (!index_make(c, last, e, f)) return nullptr;
        x = c->index;
    }
    if (!x->usable) return nullptr;
    const double* s = x->starts;
    // Finds the last start not above t. For starts 0, 1, 2, 3 and t = 2, upper_bound stops at
    // index 3 and i is 2, so a junction value picks the spline that begins there. A t below the
    // first start gives -1, raised to 0.
    long i = std::upper_bound(s, s + x->nbs, t) - s - 1;
    if (i < 0) i = 0;
    nk_spline* r = x->splines[i];
    // The neighbours wrap round at both ends, since the splines form a ring.
    nk_spline* before = x->splines[i > 0 ? i - 1 : x->nbs - 1];
    nk_spline* after = x->splines[i + 1 < x->nbs ? i + 1 : 0];
    if (r->prev != before || r->next != after || before->next != r || after->prev != r) {
        // Relinked without a record freed: stale, remade once the walks have paid for it.
        x->generation = nk_spline_generation() - 1;
        x->debt = 0;
        return nullptr;
    }
    return r;
}

// ---------------------------------------------------------------- object methods

void* create(nk_class_record*) {
    auto* c = static_cast<nk_curve*>(nk_base::create(NK_CURVE, sizeof(nk_curve)));
    // Marks the form as undetermined, so the first nk_curve_form call computes it.
    if (c) c->form = -2;
    return c;
}

int destroy(void** obj) {
    nk_curve* c = as_curve(*obj);
    nk_box_free(&c->box, c->dim);
    int result = 0;
    // Cutting the ring after its last spline lets the loop below end at null. The loop goes by the
    // links and not by nbs, so it also works on a curve whose count was never set.
    if (c->bs0 && c->bs0->prev) c->bs0->prev->next = nullptr;
    for (nk_spline* x = c->bs0; x;) {
        nk_spline* next = x->next;
        // The spline is made a ring of its own, so that freeing it does not touch neighbours that
        // are already gone. A failure is remembered, but the rest are still freed.
        x->next = x->prev = x;
        void* raw = x;
        if (nk_ob_free(&raw) != 0) result = -1;
        x = next;
    }
    c->bs0 = c->bs = nullptr;
    index_free(c);
    return nk_base::destroy(obj, sizeof(nk_curve)) == 0 ? result : -1;
}

void* copy(void* obj) {
    nk_curve* c = as_curve(obj);
    // A curve without splines or without a dimension cannot be copied; the answer is null, as when
    // memory runs out.
    if (c->nbs < 1 || c->dim < 1) return nullptr;
    nk_curve* out = nk_curve_new(c->dim);
    if (!out) return nullptr;
    out->form = c->form;
    bool ok = true;
    if (c->box) {
        ok = (out->box = nk_box_new(c->dim)) != nullptr;
        if (ok) nk_box_copy(c->box, out->box, c->dim);
    }
    nk_spline* x = c->bs0;
    for (int i = 0; ok && i < c->nbs; ++i, x = x->next) {
        auto* s = x ? static_cast<nk_spline*>(nk_ob_copy(x)) : nullptr;
        if (!s) {
            ok = false;
            break;
        }
        // link_after needs each copied spline to arrive as a ring of its own. Appending after the
        // tail keeps the order of the source.
        if (out->bs0)
            link_after(out->bs0->prev, s);
        else
            out->bs0 = s;
    }
    if (!ok) {
        // out->nbs is still 0 here, but destroy follows the links, so the splines copied so far
        // are freed too.
        nk_curve_free(&out);
        return nullptr;
    }
    out->nbs = c->nbs;
    out->bs = out->bs0;
    return out;
}

int print(void* obj, int level) {
    // Level 0 prints nothing, 1 prints the fields alone, and higher levels add the box and the
    // splines, which are printed one level lower.
    if (level <= 0) return 0;
    nk_curve* c = as_curve(obj);
    char line[100];
    std::snprintf(line, sizeof line, "curve pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->dim          %d\n", c->dim);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->form         %d\n", c->form);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->nbs          %d\n", c->nbs);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->bs0          %p\n", static_cast<void*>(c->bs0));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->bs           %p\n", static_cast<void*>(c->bs));
    nk_print_hook(line);
    if (level == 1) return 0;
    if (c->box) nk_box_print(c->box, c->dim);
    void* first = nk_ob_sub(c, 0);
    if (!first) return -1;
    int result = 0;
    void* x = first;
    // The walk ends on return to the first spline, not at nbs, so a wrong count is no hindrance.
    // The bound stops a chain that never comes back round, and a null link is an error.
    for (long i = 0; i <= (1L << 20); ++i) {
        if (nk_ob_print(x, level - 1) != 0) result = -1;
        x = nk_ob_next(x);
        if (!x) return -1;
        if (x == first) return result;
    }
    return -1;
}

int read(void* stream, void* obj) {
    nk_curve* c = as_curve(obj);
    int head[3];
    for (int i = 0; i < 3; ++i) {
        // The three header values are dimension, form and spline count, in the order write puts
        // them. Each is tested before the next is read.
        if (nk_read_ints(&head[i], 1, stream) != 1) return -1;
        if ((i == 0 && head[i] < 1) || (i == 1 && (head[i] < -2 || head[i] > 2)) || (i == 2 && head[i] < 1))
            return -1;
    }
    c->dim = head[0], c->form = head[1];
    // Each spline arrives before it is linked: the count sizes nothing.
    for (int i = 0; i < head[2]; ++i) {
        void* element = nk_ob_read(stream);
        if (!element) return -1;
        // Only splines of the curve's dimension: the dimension then sizes
        // nothing that its data did not pay for.
        if (nk_class_id(element) != NK_SPLINE || static_cast<nk_spline*>(element)->dim != c->dim) {
            // The spline is not linked yet, so the curve's own destruction would not reach it.
            nk_ob_free(&element);
            return -1;
        }
        auto* s = static_cast<nk_spline*>(element);
        if (c->bs0)
            link_after(c->bs0->prev, s);
        else
            c->bs0 = s;
        // Counting as splines are linked keeps nbs in step with the ring, even when a later spline
        // fails to read.
        ++c->nbs;
    }
    c->bs = c->bs0;
    return nk_box_read_dim(stream, c->dim, &c->box);
}

int write(void* obj, void* stream) {
    nk_curve* c = as_curve(obj);
    // Refused before any byte: a bad header, a short chain, a count the reader refuses.
    if (c->dim < 1 || c->nbs < 1 || !c->bs0) return -1;
    nk_spline* x = c->bs0;
    for (int i = 0; i < c->nbs; ++i, x = x->next)
        if (!x) return -1;
    // Computes the form if it is not known yet. One that stays at -2, for example because memory
    // ran out, is refused, though read would accept it.
    int form = nk_curve_form(c);
    if (form < -1 || form > 2) return -1;
    int head[3] = {c->dim, form, c->nbs};
    if (nk_write_ints(head, 3, stream) != 3) return -1;
    x = c->bs0;
    for (int i = 0; i < c->nbs; ++i, x = x->next)
        if (nk_ob_write(x, stream) != 0) return -1;
    return nk_box_write(c->box, c->dim, stream);
}

void* sub(void* obj, int i) {
    nk_curve* c = as_curve(obj);
    // Positive i goes forward and negative i backward round the ring: 0 is bs0, -1 the last
    // spline, and nbs is bs0 again.
    nk_spline* x = c->bs0;
    for (; x && i > 0; --i) x = x->next;
    for (; x && i < 0; ++i) x = x->prev;
    return x;
}

int count(void* obj) { return as_curve(obj)->nbs; }

int bytes(void* obj) {
    nk_curve* c = as_curve(obj);
    long total = sizeof(nk_curve);
    void* x = nk_ob_sub(c, 0);
    for (int i = 0; i < c->nbs && x; ++i, x = nk_ob_next(x)) total += nk_ob_bytes(x);
    return static_cast<int>(total + nk_box_bytes(c->box, c->dim));
}

template <typename Op>
int each_spline(nk_curve* c, Op op) {
    // The operation goes on to the remaining splines after one fails; the failure only shows in
    // the result. A null link ends the walk early without counting as a failure.
    int result = 0;
    nk_spline* x = c->bs0;
    for (int i = 0; i < c->nbs && x; ++i, x = x->next)
        if (op(x) != 0) result = -1;
    return result;
}

int display(void* obj) {
    return each_spline(as_curve(obj), [](nk_spline* s) { return nk_ob_display(s); });
}

// ---------------------------------------------------------------- geometry

nk_box* box(void* obj) {
    nk_curve* c = as_curve(obj);
    if (c->dim < 1) return nullptr;
    if (!c->box && !(c->box = nk_box_new(c->dim))) return nullptr;
    // A box that is set is returned as it stands, so whatever changes the geometry must update or
    // invalidate it.
    if (nk_box_is_set(c->box)) return c->box;
    bool any = false;
    // The first usable spline box is copied, because the curve's box holds no valid extent to
    // merge with yet. Splines without a box or of another dimension are passed over, and if none
    // is usable the answer is null.
    each_spline(c, [&](nk_spline* s) {
        nk_box* b = nk_ob_box(s);
        if (!b || s->dim != c->dim) return 0;
        if (any)
            nk_box_merge(c->box, b, c->box, c->dim);
        else
            nk_box_copy(b, c->box, c->dim);
        any = true;
        return 0;
    });
    return any ? c->box : nullptr;
}

int box_invalidate(void* obj) {
    nk_curve* c = as_curve(obj);
    // A minimum above the maximum in the first coordinate marks the box as not set. Its storage is
    // kept, and the next request fills it again.
    if (c->box) c->box->min[0] = 1.0, c->box->max[0] = -1.0;
    return 0;
}

int get_box(void* obj, double* min, double* max) {
    nk_box* b = nk_ob_box(obj);
    if (!b) return -1;
    int dim = as_curve(obj)->dim;
    if (min) nk_vec_copy(b->min, min, dim);
    if (max) nk_vec_copy(b->max, max, dim);
    return 0;
}

int set_box(void* obj, const double* min, const double* max) {
    nk_curve* c = as_curve(obj);
    if (!c->box && !(c->box = nk_box_new(c->dim))) return -1;
    // A null argument leaves that corner as it was, so one corner can be set alone.
    if (min) nk_vec_copy(min, c->box->min, c->dim);
    if (max) nk_vec_copy(max, c->box->max, c->dim);
    return 0;
}

int dim(void* obj) { return as_curve(obj)->dim; }

int reflect(void* obj, const double* p, const double* n) {
    nk_curve* c = as_curve(obj);
    int r = each_spline(c, [&](nk_spline* s) { return nk_ob_reflect(s, p, n); });
    // The old box says nothing exact about the moved curve, so it is rebuilt from the splines on
    // demand.
    box_invalidate(c);
    return r;
}
int scale(void* obj, const double* center, double f) {
    nk_curve* c = as_curve(obj);
    int r = each_spline(c, [&](nk_spline* s) { return nk_ob_scale(s, center, f); });
    // Scaling about a centre carries the box along with the curve, so the stored box is scaled
    // instead of being gathered again. Translation below does the same.
    if (c->box) nk_box_scale(c->box, center, f, c->dim);
    return r;
}
int transform(void* obj, double** m) {
    nk_curve* c = as_curve(obj);
    int r = each_spline(c, [&](nk_spline* s) { return nk_ob_transform(s, m); });
    box_invalidate(c);
    return r;
}
int translate(void* obj, const double* v) {
    nk_curve* c = as_curve(obj);
    int r = each_spline(c, [&](nk_spline* s) { return nk_ob_translate(s, v); });
    if (c->box) nk_box_translate(c->box, v, c->dim);
    return r;
}

// Frees a spline together with the ring it is linked into.
void free_ring(nk_spline* s) {
    // Relies on the freeing of a spline unlinking it from its neighbours: that is what moves
    // s->next on until s is alone.
    while (s->next && s->next != s) {
        void* raw = s->next;
        nk_ob_free(&raw);
    }
    void* raw = s;
    nk_ob_free(&raw);
}

int project(void* obj, const double* point, double* t) {
    nk_curve* c = as_curve(obj);
    if (c->nbs < 1 || !c->bs0) return -1;
    if (c->nbs == 1) return nk_ob_project(c->bs0, point, t);
    // Several splines are joined into one temporary spline, so a single projection covers the
    // whole curve. It is freed with its ring, whatever the projection answered.
    nk_spline* joined = nk_curve_to_spline(c);
    if (!joined) return -1;
    int result = nk_ob_project(joined, point, t);
    free_ring(joined);
    return result;
}

int point_on(void* obj, const double* point, double tol, double* t) {
    nk_curve* c = as_curve(obj);
    if (c->nbs < 1 || !c->bs0) return -1;
    nk_box* b = nk_ob_box(c);
    // A point farther from the box than the tolerance cannot be on the curve, which saves testing
    // the splines. The distance is compared squared.
    if (b && !nk_box_near(b, point, tol * tol, c->dim)) return 0;
    nk_spline* s = c->bs0;
    for (int i = 0; i < c->nbs && s; ++i, s = s->next) {
        int answer = nk_ob_point_on(s, point, tol, t);
        // The first nonzero answer ends the search, whether it is a hit or an error.
        if (answer != 0) return answer;
    }
    return 0;
}

void* split(void* obj, double t) { return nk_curve_split(as_curve(obj), t); }

int domain(void* obj, double* d) {
    nk_curve* c = as_curve(obj);
    // A negative form means the splines do not join up or the form could not be found, so no
    // single interval describes the curve.
    if (c->nbs < 1 || !c->bs0 || nk_curve_form(c) < 0) return -1;
    if (c->nbs == 1) return nk_domain(c->bs0, d);
    double a, b;
    if (!ends(c->bs0, &d[0], &b)) return -1;
    nk_spline* last = c->bs0->prev;
    int result = 0;
    // Without a back link the last spline is found by nbs - 1 steps forward. The interval is still
    // filled in, but the result is -1.
    if (!last) {
        last = c->bs0;
        for (int i = 0; i < c->nbs - 1 && last; ++i) last = last->next;
        result = -1;
    }
    if (!ends(last, &a, &d[1])) return -1;
    return result;
}

int locate(void* obj, double t) {
    nk_curve* c = as_curve(obj);
    int form = nk_curve_form(c);
    // Any parameter counts as interior on a closed curve, because evaluation wraps it into the
    // domain.
    if (form == 1 || form == 2) return 1;
    double d[2];
    if (domain(c, d) != 0) return -1;
    // Answers 0 outside, 1 inside, 2 at an end, 3 just beyond an end. For a domain from 0 to 10, e
    // is 1e-9: -5e-10 gives 3, 5e-10 gives 2, 5 gives 1 and 11 gives 0.
    double e = std::fabs((d[0] - d[1]) * 1e-10);
    if (t < d[0] - e || t > d[1] + e) return 0;
    if (t < d[0]) return 3;
    if (t <= d[0] + e) return 2;
    if (t < d[1] - e) return 1;
    if (t <= d[1]) return 2;
    return 3;
}

int evaluate(double t, void* obj, int side, int nder, double** out) {
    nk_curve* c = as_curve(obj);
    double d[2];
    if (domain(c, d) != 0) return -1;
    const double e = d[0], f = d[1];
    const int form = nk_curve_form(c);
    const bool closed = form == 1 || form == 2;
    if (closed) nk_wrap_periodic(e, f, &t);
    if (c->nbs == 1) {
        c->bs = c->bs0;
        return nk_eval1(t, c->bs0, side, nder, out);
    }
    nk_spline* last = c->bs0->prev;
    nk_spline* r;
    // The first and last splines are tried before the table or the hint. What remains lies
    // strictly between them, which takes at least three splines.
    if (t < end_of(c->bs0)) {
        r = c->bs0;
    } else if (start_of(last) <= t || c->nbs == 2) {
        r = last;
    } else {
        nk_spline* from = indexed_start(c, last, t, e, f);
        r = from ? from : c->bs;
        // Neither end spline can be the answer any more, so a hint on one of them is moved to its
        // inner neighbour.
        if (!r || r == c->bs0) r = c->bs0->next;
        if (r == last) r = last->prev;
        int steps = 0;
        // Forward until the spline ends after t, then back while it starts after t. The hint may
        // lie on either side, so both walks are needed; nbs bounds each one.
        for (; steps < c->nbs && end_of(r) <= t && r != last; ++steps) r = r->next;
        for (int i = 0; i < c->nbs && start_of(r) > t && r != c->bs0; ++i, ++steps) r = r->prev;
        // Only walks made without the table's help count toward remaking it.
        if (!from && c->index) c->index->debt += steps;
    }
    const double b = std::fabs((f - e) * 1e-10);
    double r0 = start_of(r), r1 = end_of(r);
    if (side >= 0) {
        // From the right, a t at the end of a spline belongs to the next one. On a closed curve
        // from 0 to 4, a t within 4e-10 of 4 becomes 0 on bs0. The second comparison keeps a t
        // that is nearer the start of a very short spline from being moved on.
        if (std::fabs(t - r1) <= b && std::fabs(t - r1) < std::fabs(t - r0)) {
            if (closed && std::fabs(t - f) <= b) {
                t = e;
                r = c->bs0;
            } else if (r != last && std::fabs(start_of(r->next) - t) <= b) {
                // The move is made only if the next spline really starts within b of t; across a
                // wider gap, r stays.
                r = r->next;
            }
        }
    } else if (std::fabs(t - r0) <= b && std::fabs(t - r0) < std::fabs(t - r1)) {
        // The mirror case from the left: a t at the start of a closed curve is taken as the end of
        // the last spline.
        if (closed && std::fabs(t - e) <= b) {
            t = f;
            r = last;
        } else if (r != c->bs0) {
            r = r->prev;
        }
    }
    // The hint is stored after the junction rules, so bs names the spline that was really
    // evaluated.
    c->bs = r;
    int result = nk_eval1(t, r, side, nder, out);
    if (result != 0) return result;
    // A result of 1 says t lies on a junction, 0 that it does not. For splines over 0..1, 1..2 and
    // 2..3 of an open curve, t = 2 gives 1 from either side, while t = 0 gives 0 from the right
    // because nothing joins there.
    if (side < 0) return std::fabs(t - end_of(r)) <= b && (closed || r != last) ? 1 : 0;
    return std::fabs(t - start_of(r)) <= b && (closed || r != c->bs0) ? 1 : 0;
}

int knot_count(void* obj) {
    int total = 0;
    each_spline(as_curve(obj), [&](nk_spline* s) {
        // Adds up the splines' own counts, with no allowance for the junction values that knots
        // merges.
        total += nk_ob_knot_count(s);
        return 0;
    });
    return total;
}

int knots(void* obj, double* values) {
    nk_curve* c = as_curve(obj);
    int written = 0;
    nk_spline* x = c->bs0;
    for (int i = 0; i < c->nbs && x; ++i, x = x->next) {
        // Each later spline writes its first value over the previous spline's last one, so a
        // junction appears once. Knots 0, 1, 2 followed by 2, 3 come out as 0, 1, 2, 3: the second
        // spline is written from index 2 and the count is 2 + 2.
        int at = written > 0 ? written - 1 : 0;
        int k = nk_ob_knots(x, values + at);
        if (k < 0) return -1;
        written = at + k;
    }
    return written;
}

// A curve has one parameter, so the slots for two are null. It also has no links of its own, so
// next, prev and owner answer with no object.
nk_class_record record = {
    .parent = NK_POB1,
    .name = "NK_CURVE",
    .reserved = 0,
    .size = sizeof(nk_curve),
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
    .next = nk_base::no_object,
    .prev = nk_base::no_object,
    .owner = nk_base::no_object,
    .sub = sub,
    .count = count,
    .bytes = bytes,
    .display = display,
    .object_spare = {},
    .box = box,
    .box_invalidate = box_invalidate,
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
    .iso = nullptr,
};

}  // namespace

nk_class_record** nk_curve_register(nk_class_record** table) {
    record.parent = NK_POB1;
    table[NK_CURVE] = &record;
    return table;
}

// The new curve has no splines yet; the caller links them and sets nbs, as copy and read do.
nk_curve* nk_curve_new(int dim) {
    auto* c = static_cast<nk_curve*>(nk_ob_new(NK_CURVE));
    if (c) c->dim = dim;
    return c;
}

void nk_curve_free(nk_curve** curve) {
    if (!curve) return;
    void* raw = *curve;
    nk_ob_free(&raw);
    *curve = nullptr;
}

// Recounts the ring and stores the result in nbs, for use after the ring has been changed by hand.
// A null link also ends the count, and the bound stops a chain that never returns to bs0.
int nk_curve_count(nk_curve* c) {
    int n = 0;
    if (c->bs0) {
        nk_spline* x = c->bs0;
        do {
            ++n;
            x = x->next;
        } while (x && x != c->bs0 && n < (1 << 30));
    }
    c->nbs = n;
    return n;
}

nk_curve* nk_curve_form_reset(nk_curve* c) {
    // The way to have the form worked out afresh: nk_curve_form_compute leaves a stored 2 alone
    // and never turns a stored -1 back into 0 or 1.
    if (c) c->form = -2;
    return c;
}

void nk_curve_form_compute(nk_curve* c) {
    if (!c || c->form == 2 || !c->bs0 || c->nbs < 1) return;
    const int stored = c->form;
    // Both tolerances are for squared quantities: dt2 for the distance between end points, kt2 for
    // the parameter gap.
    double dt2 = nk_tol_1e12, kt2 = nk_tol_1e20;
    bool tiny = false;
    nk_box* b = c->dim >= 1 ? nk_ob_box(c) : nullptr;
    if (b && nk_box_is_set(b)) {
        // d2 is the squared diagonal of the box. Small curves get a tighter tolerance: a diagonal
        // of 0.5 gives d2 = 0.25 and so a quarter of nk_tol_1e12. Below nk_tol_1e12 the curve is
        // so small that its ends would match whatever its shape, so it is marked tiny instead.
        double d2 = nk_vec_dist2(b->min, b->max, c->dim);
        if (d2 < 1 && d2 < nk_tol_1e12)
            tiny = true;
        else if (d2 < 1)
            dt2 = d2 * nk_tol_1e12;
        double g = end_of(c->bs0->prev ? c->bs0->prev : c->bs0) - start_of(c->bs0);
        // The parameter tolerance shrinks likewise with the square of the domain length. The
        // floors below keep either from vanishing.
        if (g * g < 1) kt2 *= g * g;
        dt2 = std::fmax(dt2, nk_tol_eps_sq);
        kt2 = std::fmax(kt2, nk_tol_eps_sq);
    }
    // Points of up to eight coordinates use the stack; larger ones are allocated, and only those
    // are freed.
    double local[2][8];
    double* p = c->dim <= 8 ? local[0] : nk_alloc_doubles(c->dim);
    double* q = c->dim <= 8 ? local[1] : nk_alloc_doubles(c->dim);
    if (!p || !q) {
        if (p != local[0]) nk_free_doubles(&p, c->dim);
        if (q != local[1]) nk_free_doubles(&q, c->dim);
        // The form keeps its stored value, so an undetermined one stays -2 and a later call tries
        // again.
        return;
    }
    int form = -2;
    nk_spline* x = c->bs0;
    for (int i = 0; i < c->nbs && x; ++i, x = x->next) {
        nk_spline_form_compute(x);
        nk_spline* next = x->next;
        // Stops before the junction from the last spline back to the first, which decides
        // closedness and is tested separately below.
        if (!next || next == c->bs0) break;
        nk_spline_end_point(x, 1, p);
        nk_spline_end_point(next, 0, q);
        double gap = end_of(x) - start_of(next);
        if (!nk_vec_near(p, q, dt2, c->dim) || gap * gap > kt2) {
            form = -1;
            break;
        }
    }
    // A gap in position or parameter overrides any stored 0 or 1. Without a gap, only an
    // undetermined form is replaced.
    if (form == -1) {
        c->form = -1;
    } else if (stored == -2) {
        if (c->nbs == 1) {
            // A single spline passes its own form on to the curve.
            c->form = nk_spline_form(c->bs0);
        } else if (tiny) {
            c->form = 0;
        } else {
            // With several splines the curve is closed, form 1, when the end of the last meets the
            // start of the first; otherwise it is open, form 0.
            nk_spline* last = c->bs0->prev;
            nk_spline_end_point(last, 1, p);
            nk_spline_end_point(c->bs0, 0, q);
            c->form = nk_vec_near(p, q, dt2, c->dim) ? 1 : 0;
        }
    }
    if (p != local[0]) nk_free_doubles(&p, c->dim);
    if (q != local[1]) nk_free_doubles(&q, c->dim);
}

int nk_curve_form(nk_curve* c) {
    if (!c) return -2;
    // May still be -2 afterwards, if the curve has no splines or memory ran out, so callers must
    // allow for a negative form.
    if (c->form == -2) nk_curve_form_compute(c);
    return c->form;
}

void nk_curve_end_point(nk_curve* c, int end, double* point) {
    if (!c || !c->bs0) return;
    // Zero selects the start of the first spline, anything else the end of the last. Without such
    // a spline the point is left unwritten.
    nk_spline* s = end ? c->bs0->prev : c->bs0;
    if (s) nk_spline_end_point(s, end, point);
}

int nk_curve_end_point_rc(nk_curve* c, int end, double* point) {
    nk_curve_end_point(c, end, point);
    return 0;
}
