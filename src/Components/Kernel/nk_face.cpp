/*
 * Implements the NK_FACE class, a surface trimmed by a ring of boundaries, both owned by the face.
 * Its functions fill the class record that nk_face_register puts in the class table. Evaluation,
 * knots and point tests go straight to the surface, while the domain and iso-curves also use the
 * boundaries. Twin links are streamed as numbers lent to revedge during a write and become
 * pointers again on reading, first within a face, then across a shell. The box is a cache, filled
 * on demand and dropped or adjusted when the face moves.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_brep.h"
#include "Kernel/nk_brep_ring.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_tedge_ops.h"

#include <vector>

// How many objects the stream reader is reading (nk_stream.cpp): 1 inside the
// read of the object at the top of the stream.
int nk_stream_depth();

namespace {

const char* const check_messages[] = {
    "0: 14 (number of valid NK_FACE nk_check() messages)",
    "1: The NK_FACE class record is corrupt",
    "2: The face has a bad boundary component",
    "3: The face has a boundary with a NULL ->prev.",
    "4: The face has a boundary with a NULL ->next.",
    "5: The face has a boundary with bnd->prev->next != bndt",
    "6: The face has a boundary with bnd->next->prev != bnd.",
    "7: The face has a boundary with boundary->owner != face.",
    "8: face->ob->btype != 0 (first boundary is not outer).",
    "9: Tne face has an inner boundary with ->btype != 1.",
    "10: The face has a NULL boundary component.",
    "11: The face has a bad ->srf",
    "12: ->flipnorm < 0 or ->flipnorm > 1",
    "13: ->ftype < 0",
    "14: face is not G1",
};
const char* const compare_messages[] = {
    "0: 6 (number of valid NK_FACE nk_compare() messages)",
    "1: different ->srf objects",
    "2: different numbers of boundary components",
    "3: different boundaries",
    "4: different ->flipnorm values",
    "5: different ->ftype values",
    "6: different ->box values",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_face* as_face(void* obj) { return static_cast<nk_face*>(obj); }

// Serves both check slots. The quiet run returns the number of the first failed check; the
// printing run reports each failure, carries on, and ends with 100 if there was one and 0 if not.
int run_checks(nk_face* f, bool print, int indent) {
    int failed = 0;
    // The answer steers the caller: true in the quiet run, so "&& fail(n)" leads to the return
    // beside it, and false when printing, so the same condition falls through to the next check.
    auto fail = [&](int number) {
        if (print) nk_message_print(f, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_FACE, NK_POB2, "NK_FACE", sizeof(nk_face)) != 0 && fail(1)) return 1;
    if (!f->ob) {
        if (fail(10)) return 10;
    } else {
        // Ends on coming back to ob or on a null next. The quiet run has already returned 4 by
        // then, so the null end is only reported, as 10, when printing.
        for (nk_boundary* b = f->ob; b;) {
            if (nk_check(b) != 0 && fail(2)) return 2;
            if (!b->prev && fail(3)) return 3;
            if (!b->next && fail(4)) return 4;
            if (b->prev && b->prev->next != b && fail(5)) return 5;
            if (b->next && b->next->prev != b && fail(6)) return 6;
            if (b->owner != f && fail(7)) return 7;
            // The first boundary must have btype 0 and each later one btype 1; position in the
            // ring, not geometry, decides which rule applies.
            if (b == f->ob ? b->btype != 0 && fail(8) : b->btype != 1 && fail(9)) return b == f->ob ? 8 : 9;
            b = b->next;
            if (b == f->ob) break;
            if (!b && print) fail(10);
        }
    }
    if (nk_check(f->srf) != 0 && fail(11)) return 11;
    // Tested before the two flags below, so a quiet check of a face with a kink and a bad flipnorm
    // answers 14, not 12.
    if (f->srf && nk_ob_is_smooth(f) == 0 && fail(14)) return 14;
    if ((f->flipnorm < 0 || f->flipnorm > 1) && fail(12)) return 12;
    if (f->ftype < 0 && fail(13)) return 13;
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(as_face(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_face(obj), true, indent); }

int count(void* obj) { return nk_ring::count(as_face(obj)->ob); }

// Answers with the message number of the first difference found, 0 when there is none. Boundaries
// are paired by position starting at ob, so two faces with the same inner boundaries in a
// different order compare as different.
int compare(void* x, void* y) {
    nk_face *a = as_face(x), *b = as_face(y);
    if (nk_compare(a->srf, b->srf) != 0) return 1;
    int n = count(a);
    if (n != count(b)) return 2;
    nk_boundary *ba = a->ob, *bb = b->ob;
    for (int i = 0; i < n && ba && bb; ++i, ba = ba->next, bb = bb->next)
        if (nk_compare(ba, bb) != 0) return 3;
    if (a->flipnorm != b->flipnorm) return 4;
    if (a->ftype != b->ftype) return 5;
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_FACE, sizeof(nk_face)); }

int dim(void* obj) { return nk_ob_dim(as_face(obj)->srf); }

// The order matters: the face leaves its shell's ring while its links are intact, and the
// dimension is read before the surface goes, because it comes from the surface and gives the size
// of the box to free. A dimension of 0 falls back to 3.
int destroy(void** obj) {
    nk_face* f = as_face(*obj);
    nk_ring::unlink(f, f->owner ? &f->owner->face0 : static_cast<nk_face**>(nullptr));
    int n = dim(f);
    nk_box_free(&f->box, n > 0 ? n : 3);
    nk_attr_free_all(&f->attrs);
    if (f->srf) {
        void* raw = f->srf;
        nk_ob_free(&raw);
        f->srf = nullptr;
    }
    nk_ring::free_all(&f->ob);
    return nk_base::destroy(obj, sizeof(nk_face));
}

// ---------------------------------------------------------------- twin tables

// Numbers the tedges 1, 2, ... in stream order inside revedge while f runs,
// then gives every revedge back its value, whatever f answered.
template <typename Faces, typename F>
int with_numbers(Faces faces, F f) {
    std::vector<nk_tedge*> all;
    faces([&](nk_face* face) {
        nk_ring::each(face->ob, [&](nk_boundary* b) {
            nk_ring::each(b->tedge0, [&](nk_tedge* te) { return all.push_back(te), true; });
            return true;
        });
    });
    // Tedge number k gets 2k added, which leaves a 0 or 1 in the low bit undisturbed: the second
    // tedge with revedge 1 holds 5 while f runs, 5 / 2 gives its number 2, and subtracting 4
    // restores the 1. Nothing in f may change revedge or rely on its plain value.
    for (std::size_t i = 0; i < all.size(); ++i) all[i]->revedge += 2 * static_cast<int>(i + 1);
    int r = f(all);
    for (std::size_t i = 0; i < all.size(); ++i) all[i]->revedge -= 2 * static_cast<int>(i + 1);
    return r;
}

// The table entry of a tedge: its twin's number when the twin is in scope.
template <typename InScope>
int twin_number(nk_tedge* te, InScope in_scope) {
    // Only meaningful inside with_numbers. A twin that was not numbered still holds a value below
    // 2 and yields 0, the same entry as for no twin.
    nk_tedge* twin = te->twin;
    if (!twin || !in_scope(twin)) return 0;
    int r = twin->revedge;
    return r >= 2 ? r / 2 : 0;
}

// The tedges of the faces given, in stream order.
template <typename Faces>
std::vector<nk_tedge*> tedges_of(Faces faces) {
    // Must visit tedges in the same order as with_numbers, since a number in the stream is nothing
    // but a position in this list.
    std::vector<nk_tedge*> all;
    faces([&](nk_face* face) {
        nk_ring::each(face->ob, [&](nk_boundary* b) {
            nk_ring::each(b->tedge0, [&](nk_tedge* te) { return all.push_back(te), true; });
            return true;
        });
    });
    return all;
}

// Reads a table of n entries for the tedges listed and pairs them. The count
// is compared before anything is read, entries must name another tedge of the
// list that names them back and is not paired elsewhere: a one-sided link would
// dangle once its target is freed.
int read_table(void* stream, int n, const std::vector<nk_tedge*>& all) {
    if (n != static_cast<int>(all.size())) return -1;
    std::vector<int> table(static_cast<std::size_t>(n));
    if (n > 0 && nk_read_ints(table.data(), n, stream) != n) return -1;
    // Entries count from 1 and 0 means unpaired. For three tedges, 2 1 0 pairs the first two and
    // leaves the third alone, while 2 3 1 is rejected at i = 0 because entry 2 holds 3 instead of
    // 1.
    for (int i = 0; i < n; ++i) {
        int j = table[static_cast<std::size_t>(i)];
        if (j == 0) continue;
        if (j < 1 || j > n || j == i + 1 || table[static_cast<std::size_t>(j - 1)] != i + 1) return -1;
        // A twin set earlier is accepted if the table agrees with it. This lets a shell's table
        // repeat the pairs that the tables of its faces have already set.
        nk_tedge* twin = all[static_cast<std::size_t>(i)]->twin;
        if (twin && twin != all[static_cast<std::size_t>(j - 1)]) return -1;
    }
    // Links are set in a second pass, once the whole table has been accepted, so a bad table
    // leaves every twin as it was.
    for (int i = 0; i < n; ++i)
        if (int j = table[static_cast<std::size_t>(i)]; j != 0)
            all[static_cast<std::size_t>(i)]->twin = all[static_cast<std::size_t>(j - 1)];
    return 0;
}

// ---------------------------------------------------------------- stream

int write(void* obj, void* stream) {
    // The layout is a surface flag with the surface if present, a 1 before each boundary and a 0
    // after the last, the twin count and its table, flipnorm with ftype, then the box. The read
    // slot depends on exactly this order.
    nk_face* f = as_face(obj);
    int flag = f->srf ? 1 : 0;
    if (nk_write_ints(&flag, 1, stream) != 1) return -1;
    if (f->srf && nk_ob_write(f->srf, stream) != 0) return -1;
    int one = 1, zero = 0;
    bool ok = nk_ring::each(f->ob, [&](nk_boundary* b) {
        return nk_write_ints(&one, 1, stream) == 1 && nk_ob_write(b, stream) == 0;
    });
    if (!ok || nk_write_ints(&zero, 1, stream) != 1) return -1;
    auto faces = [&](auto visit) { visit(f); };
    int r = with_numbers(faces, [&](std::vector<nk_tedge*>& all) {
        // Twins in other faces are written as 0 here; the shell's table is the one that records
        // them.
        auto in_face = [&](nk_tedge* t) { return nk_te_face(t) == f; };
        int n = 0;
        // One twin inside the face is enough to write an entry for every tedge. Without any, the
        // count is 0 and no entries follow, so four unpaired tedges cost a single integer.
        for (nk_tedge* te : all)
            if (twin_number(te, in_face)) n = static_cast<int>(all.size());
        if (nk_write_ints(&n, 1, stream) != 1) return -1;
        for (int i = 0; i < n; ++i) {
            int j = twin_number(all[static_cast<std::size_t>(i)], in_face);
            if (nk_write_ints(&j, 1, stream) != 1) return -1;
        }
        return 0;
    });
    if (r != 0) return -1;
    int tail[2] = {f->flipnorm, f->ftype};
    if (nk_write_ints(tail, 2, stream) != 2) return -1;
    return nk_box_write(f->box, 3, stream) == 0 ? 0 : -1;
}

int read(void* stream, void* obj) {
    nk_face* f = as_face(obj);
    // A ring of one, so that a face read on its own already has valid links.
    f->next = f->prev = f;
    int flag = 0;
    if (nk_read_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) return -1;
    if (flag) {
        f->srf = static_cast<nk_surface*>(nk_ring::read_as(stream, NK_SURFACE));
        if (!f->srf) return -1;
    }
    nk_boundary* last = nullptr;
    int r = 0;
    for (;;) {
        if (nk_read_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) {
            r = -1;
            break;
        }
        if (!flag) break;
        auto* b = static_cast<nk_boundary*>(nk_ring::read_as(stream, NK_BOUNDARY));
        if (!b) {
            r = -1;
            break;
        }
        b->owner = f;
        nk_ring::append(&f->ob, &last, b);
    }
    // Closed before the error is looked at, so the boundaries read ahead of a failure also form a
    // proper ring for whoever destroys the face.
    nk_ring::close(f->ob, last);
    if (r != 0) return -1;
    int n = 0;
    if (nk_read_ints(&n, 1, stream) != 1 || n < 0) return -1;
    const std::vector<nk_tedge*> tedges = tedges_of([&](auto visit) { visit(f); });
    // A count of 0 means no pairs within the face, whatever the number of tedges; any other count
    // has to match that number.
    if (n > 0 && read_table(stream, n, tedges) != 0) return -1;
    // A face on its own keeps no continuity for an edge without its twin, as
    // its copy does not; inside a shell the shell's table pairs the rest.
    if (nk_stream_depth() == 1)
        for (nk_tedge* te : tedges)
            if (!te->twin) te->gcon = -1;
    int tail[2];
    if (nk_read_ints(tail, 2, stream) != 2) return -1;
    f->flipnorm = tail[0], f->ftype = tail[1];
    if (nk_box_read_dim(stream, 3, &f->box) != 0) return -1;
    // The stream holds a 3D box; a face over a surface of another dimension
    // sizes its box by that dimension, so it drops this one and computes its own.
    if (f->box && dim(f) != 3) nk_box_free(&f->box, 3);
    return 0;
}

// Level 0 prints nothing and level 1 stops after the face's own fields. Deeper levels reach the
// boundaries and the surface with two levels less, so level 3 prints them at level 1. A part that
// fails to print does not stop the rest.
int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_face* f = as_face(obj);
    nk_ring::line("->owner %p  ->prev %p  ->next %p\n", static_cast<void*>(f->owner),
                  static_cast<void*>(f->prev), static_cast<void*>(f->next));
    nk_ring::line("->flipnorm %d\n", f->flipnorm);
    nk_ring::line("->ftype %d\n", f->ftype);
    int n = count(f);
    nk_ring::line("Face has %d boundary component%s", n, n == 1 ? ".\n" : "s.\n");
    if (level == 1) return 0;
    int result = 0;
    if (f->box) nk_box_print(f->box, dim(f));
    nk_boundary* b = f->ob;
    for (int i = 1; i <= n && b; ++i, b = b->next) {
        nk_ring::line("\nFace Boundary %d of %d %s", i, n, i == 1 ? "(outer): " : "(inner): ");
        if (nk_ob_print(b, level - 2) != 0) result = -1;
    }
    nk_ring::line("\nFace Surface: ");
    if (nk_ob_print(f->srf, level - 2) != 0) result = -1;
    return result;
}

// ---------------------------------------------------------------- small slots

void* next(void* obj) { return as_face(obj)->next; }
void* prev(void* obj) { return as_face(obj)->prev; }
void* owner(void* obj) { return as_face(obj)->owner; }
void* sub(void* obj, int i) { return nk_ring::step(as_face(obj)->ob, i); }
int bytes(void* obj) {
    nk_face* f = as_face(obj);
    int total = sizeof(nk_face);
    nk_ring::each(f->ob, [&](nk_boundary* b) { return (total += nk_ob_bytes(b)), true; });
    if (f->srf) total += nk_ob_bytes(f->srf);
    return total + nk_box_bytes(f->box, dim(f));
}
// The visitor answers true even after a failure, so one boundary that cannot be shown does not
// hide the others; the failure is kept in the result.
int display(void* obj) {
    int result = 0;
    nk_ring::each(as_face(obj)->ob, [&](nk_boundary* b) {
        if (nk_ob_display(b) != 0) result = -1;
        return true;
    });
    if (nk_pob2_display(obj) != 0) result = -1;
    return result;
}

// Computes the box from the surface on first use and returns the stored one afterwards, so code
// that changes the surface must invalidate it. Dimensions below 2 have no box. The corners are
// those of the untrimmed surface, which may reach beyond the boundaries.
nk_box* box(void* obj) {
    nk_face* f = as_face(obj);
    int n = dim(f);
    if (n < 2) return nullptr;
    if (nk_box_is_set(f->box)) return f->box;
    if (!f->box) f->box = nk_box_new(n);
    if (!f->box || nk_ob_get_box(f->srf, f->box->min, f->box->max) != 0) return nullptr;
    return f->box;
}
// Walks the whole ring the face sits in, not just this face: invalidating one face of a shell also
// drops the boxes of its neighbours and of their surfaces.
int box_invalidate(void* obj) {
    nk_ring::each(as_face(obj), [](nk_face* f) {
        nk_ring::box_invalidate(f->box);
        if (f->srf) nk_ring::box_invalidate(f->srf->box);
        return true;
    });
    return 0;
}
// Goes through the box slot, so asking for the corners may allocate and fill the cache.
int get_box(void* obj, double* min, double* max) {
    return nk_ring::get_corners(nk_ob_box(obj), dim(obj), min, max);
}
int set_box(void* obj, const double* min, const double* max) {
    return nk_ring::set_corners(&as_face(obj)->box, dim(obj), min, max);
}

// The surface first; the boundaries only when it moved, ending with ob.
template <typename F>
int move(nk_face* f, F op) {
    // A surface that fails to move ends the operation before any boundary is touched. The loop
    // starts behind ob and finishes with it; a null link or a failing boundary gives -1, and
    // pieces moved up to then stay moved.
    if (op(f->srf) != 0) return -1;
    if (!f->ob) return 0;
    for (nk_boundary* b = f->ob->next;; b = b->next) {
        if (!b || op(b) != 0) return -1;
        if (b == f->ob) break;
    }
    return 0;
}
// The box is dropped even when the move failed, because part of the face may have moved. It is
// rebuilt rather than mapped, since the axis-aligned box of a turned shape is in general not the
// turned box.
int reflect(void* obj, const double* p, const double* n) {
    int r = move(as_face(obj), [&](void* o) { return nk_ob_reflect(o, p, n); });
    nk_ob_box_invalidate(obj);
    return r;
}
int transform(void* obj, double** m) {
    int r = move(as_face(obj), [&](void* o) { return nk_ob_transform(o, m); });
    nk_ob_box_invalidate(obj);
    return r;
}
// Scaling about a point maps an axis-aligned box onto another one, so the stored box is adjusted
// in place and need not be computed again. Translation does the same.
int scale(void* obj, const double* c, double s) {
    nk_face* f = as_face(obj);
    int r = move(f, [&](void* o) { return nk_ob_scale(o, c, s); });
    if (f->box) nk_box_scale(f->box, c, s, dim(f));
    return r;
}
int translate(void* obj, const double* v) {
    nk_face* f = as_face(obj);
    int r = move(f, [&](void* o) { return nk_ob_translate(o, v); });
    if (f->box) nk_box_translate(f->box, v, dim(f));
    return r;
}

int no_project(void*, const double*, double*) { return -1; }
// The box of the first boundary, in the surface's parameter plane, stands for the face's domain,
// given as both minima and then both maxima. An outer boundary covering u 0.2 to 0.8 and v 0.1 to
// 0.5 yields 0.2, 0.1, 0.8, 0.5. Without such a box the surface's full domain is used.
int domain(void* obj, double* d) {
    nk_face* f = as_face(obj);
    nk_box* b = f->ob ? nk_ob_box(f->ob) : nullptr;
    if (!b) return nk_domain(f->srf, d);
    d[0] = b->min[0], d[1] = b->min[1], d[2] = b->max[0], d[3] = b->max[1];
    return 0;
}
// The boundaries play no part here: a point on the surface but outside the trimmed region is
// treated like one inside.
int point_on(void* obj, const double* point, double tol, double* params) {
    return nk_ob_point_on(as_face(obj)->srf, point, tol, params);
}
int locate(void*, double, double) { return -1; }
// Parameters are not tested against the boundaries, and flipnorm is not applied to the
// derivatives.
int evaluate(double u, double v, void* obj, int side, int nder, double** out) {
    return nk_eval2(u, v, as_face(obj)->srf, side, nder, out);
}
// Twins inside the face stay paired; a tedge whose twin lies elsewhere keeps
// a copy of the twin's 3D edge.
void* copy(void* obj) { return nk_face_copy(as_face(obj), 1); }

// The trimmed iso-curve pieces at u = value (dir 1) or v = value.
void* iso(void* obj, double value, int dir) {
    // A curve that comes back together with a nonzero status is freed here, so the caller gets
    // either a complete result or null.
    nk_face* f = as_face(obj);
    int status = 0;
    nk_curve* c = dir == 1 ? nk_srf_trimmed_iso_u(value, f->srf, f->ob, &status)
                           : nk_srf_trimmed_iso_v(value, f->srf, f->ob, &status);
    if (status != 0 && c) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return status != 0 ? nullptr : c;
}

int knot_count(void* obj, int* nu, int* nv) { return nk_ob_knot_count2(as_face(obj)->srf, nu, nv); }
int knots(void* obj, double* u, double* v) { return nk_ob_knots2(as_face(obj)->srf, u, v); }

// With nparams 2 the face belongs to the two-parameter family, hence the null one-parameter slots;
// generic entries have to check the family before they call through the record.
nk_class_record record = {
    .parent = NK_POB2,
    .name = "NK_FACE",
    .reserved = 0,
    .size = sizeof(nk_face),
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
    .geometric_spare = {},
    .project = no_project,
    .domain = domain,
    .nparams = 2,
    .point_on = point_on,
    .parametric_spare = {},
    .locate1 = nullptr,
    .locate2 = locate,
    .evaluate1 = nullptr,
    .evaluate2 = evaluate,
    .knot_count1 = nullptr,
    .knot_count2 = knot_count,
    .knots1 = nullptr,
    .knots2 = knots,
    .split = nullptr,
    .iso = iso,
};

}  // namespace

nk_class_record** nk_face_register(nk_class_record** table) {
    table[NK_FACE] = &record;
    return table;
}

// Takes over srf and ob without copying them: the face's destroy slot frees both, so they must not
// be shared with another face. If the face cannot be allocated, null is returned and both remain
// with the caller.
nk_face* nk_face_new(nk_face* next, nk_face* prev, nk_shell* owner, nk_surface* srf, int flipnorm, int ftype,
                     nk_boundary* ob) {
    auto* f = static_cast<nk_face*>(nk_ob_new(NK_FACE));
    if (!f) return nullptr;
    nk_ring::link(f, next, prev);
    f->owner = owner, f->srf = srf, f->flipnorm = flipnorm, f->ftype = ftype, f->ob = ob;
    // The check slot demands this back link from each boundary, and the stream code uses a tedge's
    // face to tell which twins are in scope.
    nk_ring::each(ob, [&](nk_boundary* b) { return (b->owner = f), true; });
    return f;
}

// Shell stream helpers used by the shell class.
int nk_face_write_shell_table(nk_shell* s, void* stream) {
    // Numbering runs on across the faces of the shell: after a first face with four tedges, those
    // of the second start at 5. This is what lets an entry name a twin in another face.
    auto faces = [&](auto visit) { nk_ring::each(s->face0, [&](nk_face* f) { return visit(f), true; }); };
    return with_numbers(faces, [&](std::vector<nk_tedge*>& all) {
        auto in_shell = [&](nk_tedge* t) {
            nk_face* f = nk_te_face(t);
            return f && f->owner == s;
        };
        // Unlike a face, a shell writes the full table even when no tedge has a twin, so the count
        // here is the number of tedges.
        int n = static_cast<int>(all.size());
        if (nk_write_ints(&n, 1, stream) != 1) return -1;
        for (nk_tedge* te : all) {
            int j = twin_number(te, in_shell);
            if (nk_write_ints(&j, 1, stream) != 1) return -1;
        }
        return 0;
    });
}

// The caller has already taken the count n from the stream; only the entries are read here. The
// faces must be in the shell's ring by then, in the order in which they were written.
int nk_face_read_shell_table(nk_shell* s, int n, void* stream) {
    auto faces = [&](auto visit) { nk_ring::each(s->face0, [&](nk_face* f) { return visit(f), true; }); };
    return read_table(stream, n, tedges_of(faces));
}
