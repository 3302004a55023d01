/*
 * Implements the mesh vertex as a class of the object model, through a table of callbacks that is
 * entered under its class id. A vertex is either a short record with coordinates, or a long one
 * that also holds the object it lies on and its parameters there. long_record tells which, and
 * access to the object, freeing and size reports depend on it. Type, marks and edge count are
 * packed into bits; the count also gives the size of the edge array, so the two must change
 * together. Vertices form a ring, and destroying one destroys the edges it lists.
 */
#include "Kernel/nk_brep.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_mesh.h"
#include "Kernel/nk_mesh_array.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_tedge_ops.h"
#include "Kernel/nk_vec.h"

#include <cstdio>

namespace {

// The index of a text is the number that run_checks passes to fail, so inserting or moving an
// entry means renumbering the tests.
const char* const check_messages[] = {
    "0: 23 (number of valid NK_MESHVERTEX nk_check() messages)",
    "1: class record is corrupt",
    "2: ->edgecnt is negative",
    "3: ->edgecnt is positive and ->edge array is NULL",
    "4: ->edgecnt is zero and ->edge is not NULL",
    "5: ->edgecnt is positive and ->edge[] is not an array of mesh edges",
    "6: neither ->edge[]->v[0] nor ->edge[]->v[1] equals vertex",
    "7: ->edge[] has multiply listed edges that are not loops",
    "8: ->edge[] is a loop that is not listed twice.",
    "9: ->prev is NULL",
    "10: ->next is NULL",
    "11: ->prev->next is not equal to vertex",
    "12: ->next->prev is not equal to vertex",
    "13: ->type == 1 and ->object is not a 1 parameter object",
    "14: ->type == 2 and ->object is not a 2 parameter object",
    "15: ->type > 2 is illegal",
    "16: ->type == 1 and nk_domain() failed",
    "17: ->type == 2 and nk_domain() failed",
    "18: ->on_seam = 1 or 2 but vertex is not on a seam",
    "19: ->singular = 1 but vertex not at a bottom singular point",
    "20: ->singular = 2 but vertex not at a right singular point",
    "21: ->singular = 3 but vertex not at a top singular point",
    "22: ->singular = 4 but vertex not at a left singular point",
    "23: illegal ->singular value",
};
// Indexed by the return value of compare, where 0 means that no difference was found.
const char* const compare_messages[] = {
    "0: 7 (number of valid NK_MESHVERTEX nk_compare() messages)",
    "1: coordinates differ",
    "2: ->edgecnt values differ",
    "3: ->label values differ",
    "4: ->type values differ",
    "5: ->flag values differ",
    "6: ->on_seam values differ",
    "7: ->singular values differ",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_meshvertex* as_vertex(void* obj) { return static_cast<nk_meshvertex*>(obj); }
// Accepts null, so raw array entries can be tested before their end vertices are read.
bool is_edge(const void* obj) { return obj && nk_is_a(nk_class_id(obj), NK_MESHEDGE); }

// Must give the size the record was created with, because free_vertex passes it to the free hook.
std::size_t record_bytes(const nk_meshvertex* v) {
    return v->long_record ? sizeof(nk_meshvertex_on) : sizeof(nk_meshvertex);
}

// Type, flag, seam and singular marks and the edge count share the one word bits, so a field is
// replaced at its shift and width while its neighbours stay.
void set_field(nk_meshvertex* v, int shift, int width, int value) {
    v->bits = nk_bits_set(v->bits, shift, width, static_cast<unsigned>(value));
}

// The longer record has the same class id as the short one, so long_record must be set at once:
// without it nk_mv_object would report null and free_vertex would give too small a size. Object,
// parameters and type are left for the caller to fill in.
nk_meshvertex_on* new_long() {
    auto* v = static_cast<nk_meshvertex_on*>(nk_base::create(NK_MESHVERTEX, sizeof(nk_meshvertex_on)));
    if (!v) return nullptr;
    v->v.next = v->v.prev = &v->v;
    v->v.long_record = 1;
    return v;
}

// Frees the record alone. The edge array and the links of the neighbours have to be dealt with
// before, as destroy does.
void free_vertex(nk_meshvertex* v) {
    void* raw = v;
    nk_free_hook(&raw, record_bytes(v));
}

// ---------------------------------------------------------------- checks

// A loop edge must be listed exactly twice, any other edge once.
int listing_test(nk_meshvertex* v, int i, int n) {
    nk_meshedge* e = v->edge[i];
    const bool loop = e->vertex[0] == e->vertex[1];
    // A loop starts at 1 for entry i itself: listed twice it reaches 2 and passes, listed once or
    // three times it ends at 1 or 3 and gives 8. For any other edge k stays 0, and the first
    // repeat gives 7.
    int k = loop ? 1 : 0;
    for (int j = 0; j < n; ++j) {
        if (j == i || v->edge[j] != e) continue;
        if (!loop) return 7;
        ++k;
    }
    return k != 0 && k != 2 ? 8 : 0;
}

// Expects s from 1 to 4, which maps to the failures 19 to 22; surface sides count from 0, hence s
// - 1. A tedge passes only if its sub-objects 0 and 2 are both null, and an object of any other
// class fails.
int singular_test(nk_meshvertex* v, int s) {
    void* object = nk_mv_object(v);
    const int id = nk_class_id(object);
    if (id == NK_TEDGE) return nk_ob_sub(object, 0) || nk_ob_sub(object, 2) ? 18 + s : 0;
    if (id == NK_SURFACE) return nk_srf_side_singular(static_cast<nk_surface*>(object), s - 1) ? 0 : 18 + s;
    return 18 + s;
}

// The tests in message order; with print set every failure is printed and
// the tests that need what failed are skipped.
int run_checks(nk_meshvertex* v, bool print, int indent) {
    int failed = 0;
    // Keeps the number of the first failure and says whether to stop. Without print it returns
    // true, so a test joined to it by && leaves with its number; with print it returns false and
    // the checks go on.
    auto fail = [&](int number) {
        if (print) nk_message_print(v, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    // A printing run ends in 100 however many tests failed. A silent run gets this far only with
    // failed still 0.
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_MESHVERTEX, NK_GOB, "NK_MESHVERTEX", sizeof(nk_meshvertex)) != 0 && fail(1))
        return 1;
    const int n = nk_mv_edgecnt(v);
    if (n > 0 && !v->edge && fail(3)) return 3;
    if (n == 0 && v->edge && fail(4)) return 4;
    if (n > 0 && v->edge) {
        // This pass finds entries that are not edges before listing_test, which reads the end
        // vertices of its entry, sees the array.
        for (int i = n - 1; i >= 0; --i) {
            nk_meshedge* e = v->edge[i];
            if (!is_edge(e)) {
                if (fail(5)) return 5;
            } else if (e->vertex[0] != v && e->vertex[1] != v && fail(6)) {
                return 6;
            }
        }
        for (int i = n - 1; i >= 0; --i) {
            // A bad entry gets this far only when printing, and its end vertices cannot be read.
            if (!is_edge(v->edge[i])) continue;
            const int r = listing_test(v, i, n);
            if (r && fail(r)) return r;
        }
    }
    if (!v->prev && fail(9)) return 9;
    if (!v->next && fail(10)) return 10;
    if (v->prev && v->prev->next != v && fail(11)) return 11;
    if (v->next && v->next->prev != v && fail(12)) return 12;
    const int type = nk_mv_type(v);
    // Type 0 means no object, so the domain, singular and seam tests have nothing to work on.
    if (type == 0) return result();
    void* object = nk_mv_object(v);
    double d[4];
    if (type == 3) {
        if (fail(15)) return 15;
    } else if (type == 2) {
        if (!object || !nk_is_a(nk_class_id(object), NK_POB2)) {
            if (fail(14)) return 14;
        } else if (nk_domain(object, d) != 0 && fail(17)) {
            return 17;
        }
    } else if (!object || !nk_is_a(nk_class_id(object), NK_POB1)) {
        if (fail(13)) return 13;
    } else if (nk_domain(object, d) != 0 && fail(16)) {
        return 16;
    }
    const int s = nk_mv_singular(v);
    // The packed field can hold values beyond the four sides, so these are caught before
    // singular_test turns s into a side number.
    if (s > 4) {
        if (fail(23)) return 23;
    } else if (s != 0) {
        const int r = singular_test(v, s);
        if (r && fail(r)) return r;
    }
    const int id = nk_class_id(object);
    // The seam mark is judged by the class of the object alone: surfaces and tedges may carry it.
    if (nk_mv_on_seam(v) != 0 && id != NK_SURFACE && id != NK_TEDGE && fail(18)) return 18;
    return result();
}

int check(void* obj) { return run_checks(as_vertex(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_vertex(obj), true, indent); }

// Returns at the first difference, so later fields may differ as well. Object, parameters and the
// edges themselves take no part: two vertices with different edges but equal counts can still give
// 0.
int compare(void* x, void* y) {
    nk_meshvertex *a = as_vertex(x), *b = as_vertex(y);
    if (!nk_vec_equal(a->x, b->x, 3)) return 1;
    if (nk_mv_edgecnt(a) != nk_mv_edgecnt(b)) return 2;
    if (a->label != b->label) return 3;
    if (nk_mv_type(a) != nk_mv_type(b)) return 4;
    if (nk_mv_flag(a) != nk_mv_flag(b)) return 5;
    if (nk_mv_on_seam(a) != nk_mv_on_seam(b)) return 6;
    if (nk_mv_singular(a) != nk_mv_singular(b)) return 7;
    return 0;
}

// ---------------------------------------------------------------- life cycle

void* create(nk_class_record*) {
    auto* v = static_cast<nk_meshvertex*>(nk_base::create(NK_MESHVERTEX, sizeof(nk_meshvertex)));
    // A new vertex is a ring of one, which already satisfies the link checks 9 to 12.
    if (v) v->next = v->prev = v;
    return v;
}

// For types 1 and 2 the coordinates come from evaluating the object at the stored parameters, not
// from v, and the copy refers to the same object. Otherwise they are taken from v. Edge pointers
// are not copied: the copy gets its own array for the same count. It also stays outside the ring
// of v.
void* copy(void* obj) {
    nk_meshvertex* v = as_vertex(obj);
    const int type = nk_mv_type(v);
    void* object = nk_mv_object(v);
    const double* param = nk_mv_params(v);
    nk_meshvertex* c = nullptr;
    if (type == 2) {
        nk_meshvertex_on* on = new_long();
        if (!on) return nullptr;
        // The object's points may have more coordinates than the vertex keeps.
        const int n = nk_ob_dim(object);
        double point[64];
        // point holds 64 coordinates, so the dimension has to be tested before the evaluation
        // writes into it.
        if (n < 1 || n > 64 || nk_eval2_0(param[0], param[1], object, point) != 0) {
            free_vertex(&on->v);
            return nullptr;
        }
        for (int k = 0; k < 3; ++k) on->v.x[k] = k < n ? point[k] : 0.0;
        on->object = object;
        on->param[0] = param[0], on->param[1] = param[1];
        set_field(&on->v, NK_MV_TYPE_SHIFT, NK_MV_TYPE_BITS, 2);
        c = &on->v;
    } else if (type == 1) {
        // This also sets the type, and for a tedge it works out the second parameter afresh from
        // param[0].
        c = nk_meshvertex_new_on(object, param[0]);
        if (!c) return nullptr;
    } else {
        c = static_cast<nk_meshvertex*>(nk_ob_new(NK_MESHVERTEX));
        if (!c) return nullptr;
        nk_vec_copy(v->x, c->x, 3);
    }
    c->label = v->label;
    set_field(c, NK_MV_FLAG_SHIFT, 1, nk_mv_flag(v));
    set_field(c, NK_MV_ON_SEAM_SHIFT, NK_MV_ON_SEAM_BITS, nk_mv_on_seam(v));
    set_field(c, NK_MV_SINGULAR_SHIFT, NK_MV_SINGULAR_BITS, nk_mv_singular(v));
    // On failure nk_meshvertex_set_edges has attached no array, so freeing the record is enough.
    if (nk_meshvertex_set_edges(c, nk_mv_edgecnt(v)) != 0) {
        free_vertex(c);
        return nullptr;
    }
    return c;
}

// Stands for an entry whose edge was already destroyed through a later
// entry: a loop edge is listed twice and must be destroyed once.
char gone_mark;
nk_meshedge* const kGone = reinterpret_cast<nk_meshedge*>(&gone_mark);

int destroy(void** obj) {
    nk_meshvertex* v = as_vertex(*obj);
    int result = 0;
    const int n = nk_mv_edgecnt(v);
    // Runs backwards because an edge marks its repeats at lower indices, which are still to come.
    // With entries a, b, a: index 2 destroys a and marks index 0, index 1 destroys b, and index 0
    // is skipped.
    for (int i = n - 1; i >= 0 && v->edge; --i) {
        nk_meshedge* e = v->edge[i];
        if (!e) {
            // A null entry turns the result into -1, but the remaining edges and the vertex are
            // still destroyed.
            result = -1;
            continue;
        }
        if (e == kGone) continue;
        for (int j = 0; j < i; ++j)
            if (v->edge[j] == e) v->edge[j] = kGone;
        if (is_edge(e)) {
            // The ends that point here are cleared first, so that destroying the edge cannot reach
            // back into this vertex through them. A loop has both cleared.
            for (nk_meshvertex*& end : e->vertex)
                if (end == v) end = nullptr;
        }
        void* raw = e;
        nk_ob_free(&raw);
    }
    nk_mesh_array::release(&v->edge, n, NK_MV_EDGE_STEP);
    // Closes the ring over the gap, which must happen before v is freed. In a ring of one both
    // writes land in v itself.
    if (v->prev) v->prev->next = v->next;
    if (v->next) v->next->prev = v->prev;
    free_vertex(v);
    *obj = nullptr;
    return result;
}

// ---------------------------------------------------------------- print and stream

void line(const char* format, auto... values) {
    // snprintf cuts text that does not fit into the 128 characters rather than writing past them.
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    nk_print_hook(text);
}

int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_meshvertex* v = as_vertex(obj);
    line("vertex label: %6u  pointer: %p", v->label, obj);
    nk_print_hook(nk_mv_flag(v) ? " FLAG=1\n" : "\n");
    line("  coordinates:    [ %g %g %g ]\n", v->x[0], v->x[1], v->x[2]);
    const int type = nk_mv_type(v);
    if (type == 1 || type == 2) {
        void* object = nk_mv_object(v);
        const double* param = nk_mv_params(v);
        const char* tag = nk_class_name(nk_class_id(object));
        line("  object: %p ( %s )  parameter: ( %g", object, tag ? tag : "?", param[0]);
        // With type 1 the second parameter is worth printing only for a tedge, where it belongs to
        // the pedge; for other objects nk_meshvertex_new_on stores the first one again.
        if (type == 2)
            line(", %g", param[1]);
        else if (nk_class_id(object) == NK_TEDGE)
            line(" ) ( pedge parameter: %g", param[1]);
        nk_print_hook(" )\n");
    }
    static const char* const singular[] = {
        "",
        "  singular = 1: bottom singular point\n",
        "  singular = 2: right singular point\n",
        "  singular = 3: top singular point\n",
        "  singular = 4: left singular point\n",
    };
    const int s = nk_mv_singular(v);
    if (s >= 1 && s <= 4) nk_print_hook(singular[s]);
    if (s > 4) nk_print_hook("  singular = ILLEGAL VALUE\n");
    static const char* const seam[] = {
        "",
        "  on_seam = 1: possible double point\n",
        "  on_seam = 2: resolved double point\n",
        "  on_seam = ILLEGAL VALUE\n",
    };
    nk_print_hook(seam[nk_mv_on_seam(v)]);
    const int n = nk_mv_edgecnt(v);
    line("  %d edges in vertex's ->edge[] array\n", n);
    if (n == 0) return 0;
    nk_print_hook("    {");
    if (!v->edge) nk_print_hook(" NULL ->edge[] array!");
    for (int i = 0; v->edge && i < n; ++i) {
        nk_meshedge* e = v->edge[i];
        if (!e) {
            nk_print_hook(" ?NULL!");
            continue;
        }
        // The sign shows which end of the edge v is: - for vertex[0], + for vertex[1], ? for
        // neither. A loop matches the first test at both of its entries and so prints - twice.
        const char c = e->vertex[0] == v ? '-' : e->vertex[1] == v ? '+' : '?';
        if (e->label != 0)
            line(" %ce%d", c, e->label);
        else
            line(" %ce(%p)", c, static_cast<void*>(e));
    }
    nk_print_hook(" }\n");
    return 0;
}

// Takes label, coordinates and edge count in the order in which write puts them. The edges are not
// part of this data, so the array only gets its size here.
int read(void* stream, void* obj) {
    nk_meshvertex* v = as_vertex(obj);
    int label = 0, count = 0;
    if (nk_read_ints(&label, 1, stream) != 1) return -1;
    if (nk_read_doubles(v->x, 3, stream) != 3) return -1;
    if (nk_read_ints(&count, 1, stream) != 1) return -1;
    // The label travels as an int; converting it back restores labels above the int range too.
    v->label = static_cast<unsigned>(label);
    // A count the 16-bit field cannot hold is refused rather than cut.
    if (count < 0 || count > NK_MESH_MAX_COUNT) return -1;
    return nk_meshvertex_set_edges(v, count);
}

int write(void* obj, void* stream) {
    nk_meshvertex* v = as_vertex(obj);
    const int label = static_cast<int>(v->label), count = nk_mv_edgecnt(v);
    if (nk_write_ints(&label, 1, stream) != 1 || nk_write_doubles(v->x, 3, stream) != 3) return -1;
    return nk_write_ints(&count, 1, stream) == 1 ? 0 : -1;
}

void* next(void* obj) { return as_vertex(obj)->next; }
void* prev(void* obj) { return as_vertex(obj)->prev; }

// The index wraps round in both directions: with 3 edges, 4 gives entry 1, and -1 leaves remainder
// -1, which becomes entry 2. Without edges the result is null, which also avoids dividing by 0.
void* sub(void* obj, int i) {
    nk_meshvertex* v = as_vertex(obj);
    const int n = nk_mv_edgecnt(v);
    if (n == 0 || !v->edge) return nullptr;
    int k = i % n;
    if (k < 0) k += n;
    return v->edge[k];
}

int count(void* obj) { return nk_mv_edgecnt(as_vertex(obj)); }

int bytes(void* obj) {
    nk_meshvertex* v = as_vertex(obj);
    std::size_t total = record_bytes(v);
    // Counts what the array occupies for its step size, which can be more than the entries in use.
    if (v->edge) total += nk_mesh_array::capacity_bytes(nk_mv_edgecnt(v), NK_MV_EDGE_STEP);
    return static_cast<int>(total);
}

// The one scratch point through which vertices are displayed.
double scratch_xyz[3];
nk_point scratch_point = {NK_POINT, 3, nullptr, scratch_xyz};

// Draws only a vertex without edges; for others it reports success and draws nothing. The shared
// point is overwritten by the next call, so calls must not overlap.
int display(void* obj) {
    nk_meshvertex* v = as_vertex(obj);
    if (nk_mv_edgecnt(v) > 0) return 0;
    nk_vec_copy(v->x, scratch_xyz, 3);
    return nk_ob_display(&scratch_point);
}

// ---------------------------------------------------------------- geometry

int get_box(void* obj, double* min, double* max) {
    // The box of a vertex has no extent, so both corners are the same point. Either output may be
    // null.
    nk_meshvertex* v = as_vertex(obj);
    if (min) nk_vec_copy(v->x, min, 3);
    if (max) nk_vec_copy(v->x, max, 3);
    return 0;
}

// Refuses with -1, since the box follows from the coordinates alone.
int set_box(void*, const double*, const double*) { return -1; }
int dim(void*) { return 3; }

// A vertex on an object no longer lies where the object puts it.
void moved(nk_meshvertex* v) {
    if (nk_mv_type(v) != 0) set_field(v, NK_MV_FLAG_SHIFT, 1, 1);
}

// Mirrors at the plane through p with normal n. Nothing divides by the length of n, so it must be
// 1: with p at the origin, n = (0, 0, 1) and z = 3, s is -6 and z becomes -3.
int reflect(void* obj, const double* p, const double* n) {
    nk_meshvertex* v = as_vertex(obj);
    const double s = 2.0 * nk_vec_dot_diff(p, v->x, n, 3);
    nk_vec_add_scaled_inplace(s, n, v->x, 3);
    moved(v);
    return 0;
}

// The centre c stays fixed: with c = 1 and s = 2, a coordinate 4 becomes 1 + 2 * 3 = 7.
int scale(void* obj, const double* c, double s) {
    nk_meshvertex* v = as_vertex(obj);
    for (int k = 0; k < 3; ++k) v->x[k] = c[k] + s * (v->x[k] - c[k]);
    moved(v);
    return 0;
}

int transform(void* obj, double** m) {
    nk_meshvertex* v = as_vertex(obj);
    // nk_xform_point must not write over its source, so the old coordinates are set aside first.
    double source[3];
    nk_vec_copy(v->x, source, 3);
    // If the divisor is 0 this gives -1, yet v->x has been overwritten with the undivided values,
    // and the vertex is still marked as moved.
    const int result = nk_xform_point(m, source, v->x, 3, 3);
    moved(v);
    return result;
}

int translate(void* obj, const double* d) {
    nk_meshvertex* v = as_vertex(obj);
    nk_vec_add(v->x, d, v->x, 3);
    moved(v);
    return 0;
}

// Has to outlive every use of the class table, which stores its address and not a copy.
nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_MESHVERTEX",
    .reserved = 0,
    .size = sizeof(nk_meshvertex),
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
    .owner = nk_base::no_object,
    .sub = sub,
    .count = count,
    .bytes = bytes,
    .display = display,
    .object_spare = {},
    .box = nk_base::no_box,
    .box_invalidate = nk_base::zero,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = reflect,
    .scale = scale,
    .transform = transform,
    .translate = translate,
};

}  // namespace

nk_class_record** nk_meshvertex_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_MESHVERTEX] = &record;
    return table;
}

void* nk_mv_object(const nk_meshvertex* v) {
    // The cast relies on the plain vertex being the first member of the long record, and on
    // long_record being set only for records of that size.
    return v->long_record ? reinterpret_cast<const nk_meshvertex_on*>(v)->object : nullptr;
}

// A short record yields two shared zeros, so callers can read both parameters without testing for
// null.
const double* nk_mv_params(const nk_meshvertex* v) {
    static const double none[2] = {0.0, 0.0};
    return v->long_record ? reinterpret_cast<const nk_meshvertex_on*>(v)->param : none;
}

// Replaces the array without destroying the edges the old one listed. The new array is made first,
// so a failure leaves v unchanged, and the old one is released before the count changes, because
// its size is worked out from the old count.
int nk_meshvertex_set_edges(nk_meshvertex* v, int count) {
    if (count < 0 || count > NK_MESH_MAX_COUNT) return -1;
    nk_meshedge** array = nk_mesh_array::make<nk_meshedge>(count, NK_MV_EDGE_STEP);
    if (count > 0 && !array) return -1;
    nk_mesh_array::release(&v->edge, nk_mv_edgecnt(v), NK_MV_EDGE_STEP);
    v->edge = array;
    set_field(v, NK_MV_EDGECNT_SHIFT, NK_MV_EDGECNT_BITS, count);
    return 0;
}

// Makes a vertex of type 1 at parameter t of a one-parameter object, which it refers to but does
// not copy. Null means an unsuitable object, a failed evaluation or no memory.
nk_meshvertex* nk_meshvertex_new_on(void* object, double t) {
    const int n = nk_ob_dim(object);
    if (!object || !nk_is_a(nk_class_id(object), NK_POB1) || n < 1 || n > 64) return nullptr;
    double point[64];
    // Evaluating before allocating means that a failure here leaves nothing to free.
    if (nk_eval1_0(t, object, point) != 0) return nullptr;
    nk_meshvertex_on* on = new_long();
    if (!on) return nullptr;
    // A point (4, 5) of a 2D object becomes (4, 5, 0), and coordinates after the third are
    // dropped.
    for (int k = 0; k < 3; ++k) on->v.x[k] = k < n ? point[k] : 0.0;
    on->object = object;
    on->param[0] = on->param[1] = t;
    if (nk_class_id(object) == NK_TEDGE) {
        // The tedge runs against its 3D edge when reversed.
        auto* te = static_cast<nk_tedge*>(object);
        double pedge_t = t;
        // For a reversed tedge, t = 2 is passed on as -2. If the conversion fails, param[1] keeps
        // the value t.
        if (nk_te_pedge_params(te, te->revedge == 1 ? -t : t, &pedge_t, nullptr) == 0) on->param[1] = pedge_t;
    }
    set_field(&on->v, NK_MV_TYPE_SHIFT, NK_MV_TYPE_BITS, 1);
    return &on->v;
}
