/*
 * Implements the class behind a face's boundary loops: a ring of tedges starting at tedge0, a
 * parameter-space box and links to sibling loops and the owning face. The functions are reached
 * through the class record, which nk_boundary_register enters in the class table. Most of them
 * walk the ring and forward the work to the generic call on each tedge. Checking also tests the
 * loop's direction, by summing the signed areas that nk_curve_signed_area computes from polylines
 * of the 2D pedges.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_brep.h"
#include "Kernel/nk_brep_ring.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

// Indexed by the numbers that run_checks passes to fail(), so a text and its number must move
// together; entry 0 states how many follow.
const char* const check_messages[] = {
    "0: 15 (number of valid NK_BOUNDARY nk_check() messages)",
    "1: The NK_BOUNDARY object class record is corrupt.",
    "2: The boundary contains a bad tedge.",
    "3: The boundary has a tedge with a NULL tedge->prev.",
    "4: The boundary has a tedge with a NULL tedge->next.",
    "5: The boundary has a tedge with tedge->prev->next != tedge.",
    "6: The boundary has a tedge with tedge->next->prev != tedge.",
    "7: The boundary has a tedge with tedge->owner != boundary.",
    "8: The pedge's do not form a continuous curve.",
    "9: The boundary contains a NULL tedge.",
    "10: End of last pedge not equal to the start of first pedge.",
    "11: Outer boundary does not have counter-clockwise orientation",
    "12: Inner boundary does not have clockwise orientation",
    "13: ->btype has illegal value (!=0 and !=1)",
    "14: The tedges's 3D edges do not form a continuous curve.",
    "15: End of last tedge not equal to the start of first tedge.",
};
const char* const compare_messages[] = {
    "0: 4 (number of valid NK_BOUNDARY nk_compare() messages)",
    "1: Different ->btype flags.",
    "2: Different numbers of tedges.",
    "3: Different tedges.",
    "4: Different parameter space boxes",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_boundary* as_bnd(void* obj) { return static_cast<nk_boundary*>(obj); }

// The ends of a tedge: pedge at p0 (A) and p1 from the left (B), tedge at p0
// (C) and p1 from the left (D). An end that cannot be evaluated is not
// available, and a test that needs it fails.
struct Ends {
    double A[2], B[2], C[3], D[3];
    // The arrays are unset until their flag is true, so test the flag before reading a point.
    bool pedge_ok = false, edge_ok = false;
};

Ends ends_of(nk_tedge* te) {
    Ends e;
    double p[2];
    // The parameter range comes from the pedge and serves for the tedge too. Without a usable 2D
    // pedge, neither pair of ends is available.
    if (!te->pedge || nk_ob_dim(te->pedge) != 2 || nk_domain(te->pedge, p) != 0) return e;
    e.pedge_ok = nk_eval1_0(p[0], te->pedge, e.A) >= 0 && nk_eval1_0_left(p[1], te->pedge, e.B) >= 0;
    // A singular tedge (no 3D edge) evaluates to its point.
    e.edge_ok = nk_ob_dim(te) == 3 && nk_eval1_0(p[0], te, e.C) >= 0 && nk_eval1_0_left(p[1], te, e.D) >= 0;
    return e;
}

// The winding pass with the given samples: 1 counter-clockwise, -1 clockwise,
// 0 undecided.
int winding(nk_boundary* b, int samples) {
    // The area of a single pedge is measured against the x axis and means little alone; the sum
    // around a closed loop is the enclosed area, positive when counter-clockwise.
    double sum = 0;
    bool ok = true;
    nk_ring::each(b->tedge0, [&](nk_tedge* te) {
        double area = 0;
        if (nk_curve_signed_area(te->pedge, &area, samples) != 0) ok = false;
        sum += area;
        return ok;
    });
    if (!ok) return 0;
    if (sum > nk_tol_1e10) return 1;
    if (sum < -nk_tol_1e10) return -1;
    return 0;
}

int winding_result(nk_boundary* b, int w) {
    // An outer loop (btype 0) must wind to 1 and an inner one (btype 1) to -1. An undecided 0
    // counts as a wrong orientation.
    if (w == 1 && b->btype == 0) return 0;
    if (w == -1 && b->btype == 1) return 0;
    if (w == 0) return b->btype == 0 ? 11 : 12;
    return b->btype == 0 ? 11 : b->btype == 1 ? 12 : 13;
}

int run_checks(nk_boundary* b, bool print, int indent) {
    int failed = 0;
    // Records the first failure and answers whether to stop. The quiet mode stops at once and
    // returns that number; the printing mode reports and goes on, so the conditions below continue
    // past a failure.
    auto fail = [&](int number) {
        if (print) nk_message_print(b, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_BOUNDARY, NK_GOB, "NK_BOUNDARY", sizeof(nk_boundary)) != 0 && fail(1))
        return 1;
    // first is kept for the closing test after the walk, previous for the joint with the tedge
    // before.
    Ends first, previous;
    bool stop = false;
    int index = 0;
    nk_ring::each(b->tedge0, [&](nk_tedge* te) {
        int r = 0;
        // The comma expression sets stop and then returns false from the callback. The tedge's own
        // check comes before its links are examined.
        if (nk_check(te) != 0 && (r = fail(2))) return stop = true, false;
        if (!te->prev && fail(3)) return stop = true, false;
        if (!te->next && fail(4)) return stop = true, false;
        if (te->prev && te->prev->next != te && fail(5)) return stop = true, false;
        if (te->next && te->next->prev != te && fail(6)) return stop = true, false;
        if (te->owner != b && fail(7)) return stop = true, false;
        Ends here = ends_of(te);
        if (index > 0) {
            // Parameter-space joint: the end of the previous pedge against the start of this one.
            // An end that could not be evaluated counts as a gap.
            bool joined = previous.pedge_ok && here.pedge_ok && nk_vec_equal(previous.B, here.A, 2);
            if (!joined && fail(8)) return stop = true, false;
            // The same joint in 3D. Printing compares with nk_vec_equal; the quiet mode accepts a
            // distance up to the e_tol of the tedge that starts here.
            bool met = previous.edge_ok && here.edge_ok &&
                       (print ? nk_vec_equal(previous.D, here.C, 3) != 0
                              : nk_vec_dist(previous.D, here.C, 3) <= te->e_tol);
            if (!met && fail(14)) return stop = true, false;
        } else {
            first = here;
        }
        previous = here;
        ++index;
        return true;
    });
    if (stop) return failed;
    if (!b->tedge0) {
        if (fail(9)) return 9;
    } else {
        if (print && !nk_ring::closed(b->tedge0)) fail(9);
        // Closes the loop from the last tedge to the first. With a single tedge, previous and
        // first are the same ends, so its own end must meet its own start.
        bool joined = previous.pedge_ok && first.pedge_ok && nk_vec_equal(previous.B, first.A, 2);
        if (!joined && fail(10)) return 10;
        bool met = previous.edge_ok && first.edge_ok &&
                   (print ? nk_vec_equal(previous.D, first.C, 3) != 0
                          : nk_vec_dist(previous.D, first.C, 3) <= b->tedge0->e_tol);
        if (!met && fail(15)) return 15;
    }
    if (print) {
        // Printing makes one winding pass with 3 samples and sums up any failures as 100.
        int r = winding_result(b, winding(b, 3));
        if (r) fail(r);
        return failed ? 100 : 0;
    }
    if (nk_check_bnd_skip_winding()) return 0;
    int r = 0;
    // Starts with the cheap control polygon (0 samples) and refines to 3 and 6 while the direction
    // looks wrong. The first pass that agrees with btype is accepted; otherwise the verdict of the
    // last one is returned. With nk_check_bnd_quiet set, an undecided pass ends the check as
    // passed.
    for (int samples : {0, 3, 6}) {
        int w = winding(b, samples);
        if (w == 0 && nk_check_bnd_quiet()) return 0;
        r = winding_result(b, w);
        if (r == 0) return 0;
    }
    return r;
}

int check(void* obj) { return run_checks(as_bnd(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_bnd(obj), true, indent); }

int count(void* obj) { return nk_ring::count(as_bnd(obj)->tedge0); }

int compare(void* x, void* y) {
    nk_boundary *a = as_bnd(x), *b = as_bnd(y);
    if (a->btype != b->btype) return 1;
    int n = count(a);
    if (n != count(b)) return 2;
    nk_tedge *ta = a->tedge0, *tb = b->tedge0;
    // Tedges are paired in ring order from tedge0, so the same loop started at another tedge can
    // compare as different.
    for (int i = 0; i < n && ta && tb; ++i, ta = ta->next, tb = tb->next)
        if (nk_compare(ta, tb) != 0) return 3;
    return 0;
}

// ---------------------------------------------------------------- create, copy, destroy

void* create(nk_class_record*) { return nk_base::create(NK_BOUNDARY, sizeof(nk_boundary)); }

void* copy(void* obj) {
    nk_boundary* b = as_bnd(obj);
    // The copy starts without siblings or owner face; just btype is carried over.
    nk_boundary* c = nk_boundary_new(nullptr, nullptr, nullptr, b->btype, nullptr);
    if (!c) return nullptr;
    nk_tedge* last = nullptr;
    bool ok = nk_ring::each(b->tedge0, [&](nk_tedge* te) {
        auto* t = static_cast<nk_tedge*>(nk_ob_copy(te));
        if (!t) return false;
        t->owner = c;
        nk_ring::append(&c->tedge0, &last, t);
        return true;
    });
    if (ok && b->tedge0 && !nk_ring::closed(b->tedge0)) ok = false;
    // Done on failure too, so that the partly built copy has a closed ring when it is freed below.
    nk_ring::close(c->tedge0, last);
    if (ok) {
        // Asking for the source's box may compute and store it there first.
        nk_box* box = nk_ob_box(b);
        if (box) ok = nk_ring::set_corners(&c->box, 2, box->min, box->max) == 0;
    }
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}

int destroy(void** obj) {
    nk_boundary* b = as_bnd(*obj);
    nk_box_free(&b->box, 2);
    // Must happen while b still has its sibling links. The address of the face's ob pointer goes
    // along, so that the face need not keep pointing at a freed loop.
    nk_ring::unlink(b, b->owner ? &b->owner->ob : static_cast<nk_boundary**>(nullptr));
    nk_ring::free_all(&b->tedge0);
    // Comes last because it gives up the object whose fields the steps above read.
    return nk_base::destroy(obj, sizeof(nk_boundary));
}

// ---------------------------------------------------------------- box

nk_box* box(void* obj) {
    nk_boundary* b = as_bnd(obj);
    // A box that is already set is returned as it is; after a change it has to be invalidated to
    // be computed anew.
    if (nk_box_is_set(b->box)) return b->box;
    if (!b->box) b->box = nk_box_new(2);
    if (!b->box) return nullptr;
    bool any = false;
    nk_ring::each(b->tedge0, [&](nk_tedge* te) {
        // Side effect: a tedge without an owner is adopted by this boundary.
        if (!te->owner) te->owner = b;
        nk_box* pb = te->pedge ? nk_ob_box(te->pedge) : nullptr;
        if (pb) {
            if (any)
                nk_box_merge(b->box, pb, b->box, 2);
            else
                nk_box_copy(pb, b->box, 2);
            any = true;
        }
        return true;
    });
    double d[4];
    // Clips the box to the surface domain, with d holding the two minima and then the two maxima.
    // A box from -0.1 to 0.8 over a domain 0 to 1 becomes 0 to 0.8. If no pedge gave a box, the
    // whole domain is taken.
    if (b->owner && b->owner->srf && nk_domain(b->owner->srf, d) == 0) {
        for (int k = 0; k < 2; ++k) {
            if (!any || b->box->min[k] < d[k]) b->box->min[k] = d[k];
            if (!any || b->box->max[k] > d[2 + k]) b->box->max[k] = d[2 + k];
        }
        return b->box;
    }
    return any ? b->box : nullptr;
}

int box_invalidate(void* obj) { return nk_ring::box_invalidate(as_bnd(obj)->box); }
// Goes through nk_ob_box, so a box that is out of date is computed before its corners are read.
int get_box(void* obj, double* min, double* max) { return nk_ring::get_corners(nk_ob_box(obj), 2, min, max); }
int set_box(void* obj, const double* min, const double* max) {
    return nk_ring::set_corners(&as_bnd(obj)->box, 2, min, max);
}

// ---------------------------------------------------------------- print, stream

int print(void* obj, int level) {
    // Level 0 prints nothing, level 1 the header lines, and higher levels the tedges as well,
    // passing level - 2 down.
    if (level == 0) return 0;
    nk_boundary* b = as_bnd(obj);
    nk_ring::line("->owner %p  ->prev %p  ->next %p\n", static_cast<void*>(b->owner),
                  static_cast<void*>(b->prev), static_cast<void*>(b->next));
    nk_ring::line("->btype %d (%s", b->btype,
                  b->btype == 0   ? "outer boundary)\n"
                  : b->btype == 1 ? "inner boundary)\n"
                                  : "illegal value)\n");
    int n = count(b);
    nk_ring::line("Boundary has %d boundary tedge%s", n, n == 1 ? ".\n" : "s.\n");
    if (level == 1) return 0;
    int result = 0;
    if (b->box) nk_box_print(b->box, 2);
    nk_tedge* te = b->tedge0;
    for (int i = 1; i <= n && te; ++i, te = te->next) {
        nk_ring::line("\nBoundary Tedge %d of %d: ", i, n);
        // A failure is remembered, but the remaining tedges are still printed.
        if (nk_ob_print(te, level - 2) != 0) result = -1;
    }
    return result;
}

int write(void* obj, void* stream) {
    nk_boundary* b = as_bnd(obj);
    int n = count(b);
    // The stream order is tedge count, tedges, btype, box; read() depends on exactly this
    // sequence.
    if (nk_write_ints(&n, 1, stream) != 1) return -1;
    if (!nk_ring::each(b->tedge0, [&](nk_tedge* te) { return nk_ob_write(te, stream) == 0; })) return -1;
    if (nk_write_ints(&b->btype, 1, stream) != 1) return -1;
    return nk_box_write(b->box, 2, stream) == 0 ? 0 : -1;
}

int read(void* stream, void* obj) {
    nk_boundary* b = as_bnd(obj);
    // Makes the object a ring of one before anything can fail, so its sibling links are valid on
    // the error returns too.
    b->next = b->prev = b;
    int n = 0;
    if (nk_read_ints(&n, 1, stream) != 1 || n <= 0) return -1;
    nk_tedge* last = nullptr;
    for (int i = 0; i < n; ++i) {
        auto* te = static_cast<nk_tedge*>(nk_ring::read_as(stream, NK_TEDGE));
        if (!te) {
            // Closes the ring over the tedges already read, just as on success.
            nk_ring::close(b->tedge0, last);
            return -1;
        }
        te->owner = b;
        // Appending behind last keeps the order of the stream, and with it the same tedge0.
        nk_ring::append(&b->tedge0, &last, te);
    }
    nk_ring::close(b->tedge0, last);
    if (nk_read_ints(&b->btype, 1, stream) != 1) return -1;
    return nk_box_read_dim(stream, 2, &b->box) == 0 ? 0 : -1;
}

// ---------------------------------------------------------------- small slots

void* next(void* obj) { return as_bnd(obj)->next; }
void* prev(void* obj) { return as_bnd(obj)->prev; }
void* owner(void* obj) { return as_bnd(obj)->owner; }
void* sub(void* obj, int i) { return nk_ring::step(as_bnd(obj)->tedge0, i); }
int bytes(void* obj) {
    nk_boundary* b = as_bnd(obj);
    int total = sizeof(nk_boundary);
    // total starts positive and the comparison merely supplies the true that keeps the walk going.
    nk_ring::each(b->tedge0, [&](nk_tedge* te) { return (total += nk_ob_bytes(te)) > 0; });
    return total + nk_box_bytes(nk_ob_box(b), 2);
}
int display(void* obj) {
    nk_ring::each(as_bnd(obj)->tedge0, [](nk_tedge* te) { return nk_ob_display(te), true; });
    return 0;
}
int dim(void* obj) {
    nk_boundary* b = as_bnd(obj);
    // A loop without a face takes its dimension from its first tedge.
    return b->owner ? nk_ob_dim(b->owner) : nk_ob_dim(b->tedge0);
}
template <typename F>
int each_tedge(void* obj, F f) {
    nk_boundary* b = as_bnd(obj);
    // The ring has no null end, so the walk is bounded by a count taken beforehand. A failing
    // tedge turns the result into -1, yet the ones after it are still processed.
    int n = count(b), result = 0;
    nk_tedge* te = b->tedge0;
    for (int i = 0; i < n && te; ++i, te = te->next)
        if (f(te) != 0) result = -1;
    return result;
}
int reflect(void* obj, const double* p, const double* n) {
    return each_tedge(obj, [&](nk_tedge* te) { return nk_ob_reflect(te, p, n); });
}
int scale(void* obj, const double* c, double s) {
    return each_tedge(obj, [&](nk_tedge* te) { return nk_ob_scale(te, c, s); });
}
int transform(void* obj, double** m) {
    return each_tedge(obj, [&](nk_tedge* te) { return nk_ob_transform(te, m); });
}
int translate(void* obj, const double* v) {
    return each_tedge(obj, [&](nk_tedge* te) { return nk_ob_translate(te, v); });
}

// Designated initialisers must follow the declaration order of nk_class_record, so a new slot goes
// where that type declares it.
nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_BOUNDARY",
    .reserved = 0,
    .size = sizeof(nk_boundary),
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
    .box_invalidate = box_invalidate,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = reflect,
    .scale = scale,
    .transform = transform,
    .translate = translate,
};

// Points of one spline for the area polyline.
bool spline_polyline(nk_spline* s, int per_span, std::vector<double>& pts) {
    double d[2], p[2];
    if (nk_domain(s, d) != 0) return false;
    // Kept so that the spline's current node can be put back before a successful return.
    nk_snode* saved = s->node;
    if (nk_eval1_0(d[0], s, p) < 0) return false;
    pts.insert(pts.end(), p, p + 2);
    // Control polygon instead of samples: evaluated start, interior control points, evaluated end.
    // A one-span cubic (n = 1, m = 3) has 4 control points, of which numbers 1 and 2 are used.
    if (per_span == 0) {
        nk_snode* node = s->node0;
        int count = s->n + s->m;
        for (int i = 0; node && i < count; ++i, node = node->next) {
            // The end control points are replaced by evaluated ends, since the curve need not pass
            // through them.
            if (i == 0 || i == count - 1) continue;
            double x = node->Pw[0], y = node->Pw[1];
            // Homogeneous points are divided by their weight, which must be positive; with other
            // rat values the coordinates are used as stored.
            if (s->rat < 0) {
                double w = node->Pw[2];
                if (w <= 0) return false;
                x /= w, y /= w;
            }
            pts.push_back(x), pts.push_back(y);
        }
        if (nk_eval1_0(d[1], s, p) < 0) return false;
        pts.insert(pts.end(), p, p + 2);
        s->node = saved;
        return true;
    }
    for (nk_snode* node = s->node0; node && node != s->noden; node = node->next) {
        if (!node->next) break;
        double a = *node->t, b = *node->next->t;
        // Repeated knots make spans of zero length, which would add nothing but duplicate points.
        if (b == a) continue;
        // k starts at 1 because the span's start is already in pts. Two samples on [0, 1] add the
        // points at 0.5 and 1.
        for (int k = 1; k <= per_span; ++k) {
            if (nk_eval1_0(a + k * (b - a) / per_span, s, p) < 0) return false;
            pts.insert(pts.end(), p, p + 2);
        }
    }
    s->node = saved;
    return true;
}

}  // namespace

nk_class_record** nk_boundary_register(nk_class_record** table) {
    // The record has static storage, so the table may keep the pointer for the whole run.
    table[NK_BOUNDARY] = &record;
    return table;
}

nk_boundary* nk_boundary_new(nk_boundary* next, nk_boundary* prev, nk_face* owner, int btype,
                             nk_tedge* tedge0) {
    auto* b = static_cast<nk_boundary*>(nk_ob_new(NK_BOUNDARY));
    if (!b) return nullptr;
    // Links b to its siblings; the face's own ob pointer is not set here and is left to the
    // caller.
    nk_ring::link(b, next, prev);
    // The tedge ring is taken over, not copied: the loop below makes b its owner, and destroy
    // frees it with the boundary.
    b->owner = owner, b->btype = btype, b->tedge0 = tedge0;
    nk_ring::each(tedge0, [&](nk_tedge* te) { return (te->owner = b), true; });
    return b;
}

int nk_curve_signed_area(nk_curve* curve, double* area, int samples) {
    if (!curve || !area || !curve->bs0 || curve->dim != 2) return -1;
    int spans = 0;
    nk_ring::each(curve->bs0, [&](nk_spline* s) { return (spans += s->n), true; });
    int per_span = 0;
    if (samples > 0) {
        // Spreads the samples over the spans, rounding up generously but not beyond samples per
        // span. For samples = 3, one span gets 3, two spans get 2 each and five spans get 1 each.
        per_span = spans > 0 ? samples / spans + 1 : samples;
        if (per_span > samples) per_span = samples;
    }
    std::vector<double> pts;
    if (!nk_ring::each(curve->bs0, [&](nk_spline* s) { return spline_polyline(s, per_span, pts); }))
        return -1;
    double sum = 0;
    // Trapezoid sum over x, y pairs. The unit square taken counter-clockwise from the origin gives
    // 0 + 0 + 2 + 0, halved to 1. The point repeated where two splines join adds zero, as its x
    // difference is zero.
    for (std::size_t i = 2; i + 1 < pts.size(); i += 2)
        sum += (pts[i - 2] - pts[i]) * (pts[i - 1] + pts[i + 1]);
    *area = sum / 2;
    return 0;
}
