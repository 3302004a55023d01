/*
 * Implements the mesh edge object: a segment between two shared vertices, with optional tangents
 * at its ends and an array of the faces that meet along it. Callers reach it through the class
 * record that nk_meshedge_register puts in the class table, and through two direct functions for
 * the face array and the tangents. The face count is packed into the edge's bits and also
 * determines the size of the face array, so the two must change together. Box, projection,
 * evaluation and display take their end points from the vertices through ends, and fail with -1
 * while a vertex is missing. Destroying an edge also destroys its faces, while its vertices
 * survive with shortened edge lists.
 */
#include "Kernel/nk_eval.h"
#include "Kernel/nk_mesh.h"
#include "Kernel/nk_mesh_array.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <cstdio>

namespace {

// The position of a text is the number run_checks reports for it, so inserting one in the middle
// would shift the codes after it. Entry 0 states the highest number and has to follow the table.
const char* const check_messages[] = {
    "0: 18 (number of valid NK_MESHEDGE nk_check() messages)",
    "1: The NK_MESHEDGE class record has been corrupted.",
    "2: ->vertex[0] is NULL",
    "3: ->vertex[0] is not a mesh vertex object",
    "4: ->vertex[0]->edge is a NULL array",
    "5: ->vertex[0]->edgecount < 1",
    "6: ->vertex[0]->edge[] does not reference edge",
    "7: ->vertex[1] is NULL",
    "8: ->vertex[1] is not a mesh vertex object",
    "9: ->vertex[1]->edge is a NULL array",
    "10: ->vertex[1]->edgecount < 1",
    "11: ->vertex[1]->edge[] does not reference edge",
    "12: ->facecnt is negative",
    "13: ->facecnt is zero and ->face is not NULL",
    "14: ->facecnt is positive and ->face is not an array of faces",
    "15: ->face[] is not an array of mesh faces",
    "16: none of ->face[]->edge[0..2] equals edge",
    "17: ->nk_end0 has illegal value",
    "18: ->at_end1 has illegal value",
};
const char* const compare_messages[] = {
    "0: 12 (number of valid NK_MESHEDGE nk_compare() messages)",
    "1: ->vertex[0]'s differ",
    "2: ->vertex[1]'s differ",
    "3: ->facecnt's differ",
    "4: ->label's differ",
    "5: ->radial's differ",
    "6: ->at_end0's differ",
    "7: ->at_end1's differ",
    "8: ->on_tedge's differ",
    "9: ->tangent0's differ",
    "10: ->tangent1's differ",
    "11: ->tangent0 = 1 and ->tangent[0][...]'s differ",
    "12: ->tangent1 = 1 and ->tangent[1][...]'s differ",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_meshedge* as_edge(void* obj) { return static_cast<nk_meshedge*>(obj); }
// The null test comes first because the class id is read through the pointer.
bool is_vertex(const void* obj) { return obj && nk_is_a(nk_class_id(obj), NK_MESHVERTEX); }
bool is_face(const void* obj) { return obj && nk_is_a(nk_class_id(obj), NK_MESHFACE); }

// The two end points, or false when a vertex is missing.
bool ends(const nk_meshedge* e, const double** x0, const double** x1) {
    // On failure neither output is written. On success they point into the vertices rather than at
    // copies, so they follow a moved vertex and die with it.
    if (!is_vertex(e->vertex[0]) || !is_vertex(e->vertex[1])) return false;
    *x0 = e->vertex[0]->x;
    *x1 = e->vertex[1]->x;
    return true;
}

// ---------------------------------------------------------------- checks

bool lists(const nk_meshvertex* v, const nk_meshedge* e) {
    // Needs a non-null v->edge whenever the vertex's count is above zero; run_checks tests the
    // pointer before calling.
    for (int i = 0; i < nk_mv_edgecnt(v); ++i)
        if (v->edge[i] == e) return true;
    return false;
}

// Serves both check callbacks. Without print, fail returns true and the first problem's number is
// returned at once. With print, fail writes the message and returns false, so the tests go on and
// the result is 100 if anything failed, else 0. Since a printing pass continues after a failure,
// later tests must guard against the pointers that earlier ones found bad.
int run_checks(nk_meshedge* e, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(e, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_MESHEDGE, NK_POB1, "NK_MESHEDGE", sizeof(nk_meshedge)) != 0 && fail(1))
        return 1;
    for (int k = 0; k < 2; ++k) {
        // Five messages belong to each end: vertex 0 uses 2 to 6 and vertex 1 uses 7 to 11, so an
        // edge missing from the second vertex's list gives 7 + 4 = 11.
        const int base = 2 + 5 * k;
        nk_meshvertex* v = e->vertex[k];
        if (!v) {
            if (fail(base)) return base;
            continue;
        }
        if (!is_vertex(v)) {
            if (fail(base + 1)) return base + 1;
            continue;
        }
        if (!v->edge && fail(base + 2)) return base + 2;
        if (nk_mv_edgecnt(v) == 0 && fail(base + 3)) return base + 3;
        if (v->edge && !lists(v, e) && fail(base + 4)) return base + 4;
    }
    const int n = nk_me_facecnt(e);
    if (n > 0 && !e->face && fail(14)) return 14;
    if (n == 0 && e->face && fail(13)) return 13;
    // The test of e->face matters when printing, where message 14 has been written but the pass
    // has not ended.
    for (int i = n - 1; i >= 0 && e->face; --i) {
        nk_meshface* f = e->face[i];
        if (!is_face(f)) {
            if (fail(15)) return 15;
        } else if (f->edge[0] != e && f->edge[1] != e && f->edge[2] != e && fail(16)) {
            return 16;
        }
    }
    // An end value of 3 is the one print labels illegal; 0, 1 and 2 are accepted.
    if (nk_me_at_end(e, 0) == 3 && fail(17)) return 17;
    if (nk_me_at_end(e, 1) == 3 && fail(18)) return 18;
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(as_edge(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_edge(obj), true, indent); }

// Returns the number of the first difference, matching compare_messages, or 0 for equal edges.
// Vertices are compared through nk_compare, so two edges need not share vertex objects to be
// equal. Of the faces only the count matters, not which faces they are.
int compare(void* x, void* y) {
    nk_meshedge *a = as_edge(x), *b = as_edge(y);
    if (nk_compare(a->vertex[0], b->vertex[0]) != 0) return 1;
    if (nk_compare(a->vertex[1], b->vertex[1]) != 0) return 2;
    if (nk_me_facecnt(a) != nk_me_facecnt(b)) return 3;
    if (a->label != b->label) return 4;
    if (nk_me_bit(a, NK_ME_RADIAL_SHIFT) != nk_me_bit(b, NK_ME_RADIAL_SHIFT)) return 5;
    if (nk_me_at_end(a, 0) != nk_me_at_end(b, 0)) return 6;
    if (nk_me_at_end(a, 1) != nk_me_at_end(b, 1)) return 7;
    if (nk_me_bit(a, NK_ME_ON_TEDGE_SHIFT) != nk_me_bit(b, NK_ME_ON_TEDGE_SHIFT)) return 8;
    const int t0 = nk_me_bit(a, NK_ME_TANGENT0_SHIFT), t1 = nk_me_bit(a, NK_ME_TANGENT1_SHIFT);
    if (t0 != nk_me_bit(b, NK_ME_TANGENT0_SHIFT)) return 9;
    if (t1 != nk_me_bit(b, NK_ME_TANGENT1_SHIFT)) return 10;
    // The flags are known to match here, so testing one edge's flag is enough; vectors without a
    // set flag hold no meaning and are not compared.
    if (t0 && !nk_vec_equal(a->tangent[0], b->tangent[0], 3)) return 11;
    if (t1 && !nk_vec_equal(a->tangent[1], b->tangent[1], 3)) return 12;
    return 0;
}

// ---------------------------------------------------------------- life cycle

void* create(nk_class_record*) {
    auto* e = static_cast<nk_meshedge*>(nk_base::create(NK_MESHEDGE, sizeof(nk_meshedge)));
    // A new edge is a ring of one, linked to itself, which lets destroy unlink it without a
    // special case.
    if (e) e->next = e->prev = e;
    return e;
}

// Every field but the links and the vertices; the face array has null entries.
constexpr unsigned kCopiedBits = ~0u >> (32 - 27);

void* copy(void* obj) {
    nk_meshedge* e = as_edge(obj);
    auto* c = static_cast<nk_meshedge*>(nk_ob_new(NK_MESHEDGE));
    if (!c) return nullptr;
    c->label = e->label;
    // The mask keeps the low 27 bits and then drops the face count, which nk_meshedge_set_faces
    // writes together with the array it describes.
    c->bits = e->bits & kCopiedBits & ~((1u << NK_ME_FACECNT_BITS) - 1u);
    for (int k = 0; k < 2; ++k) nk_vec_copy(e->tangent[k], c->tangent[k], 3);
    if (nk_meshedge_set_faces(c, nk_me_facecnt(e)) != 0) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}

// Stands for an entry whose face was already destroyed through a later entry.
char gone_mark;
// A marker distinct from null, because destroy reports null entries as an error but passes over
// these silently. Its address is only compared, never read through.
nk_meshface* const kGone = reinterpret_cast<nk_meshface*>(&gone_mark);

// Destroys the faces while the array naming them still exists, then takes the edge out of its ring
// and out of its vertices' edge arrays. A null face entry turns the result into -1 but stops
// nothing, so the edge itself is still released.
int destroy(void** obj) {
    nk_meshedge* e = as_edge(*obj);
    int result = 0;
    const int n = nk_me_facecnt(e);
    for (int i = n - 1; i >= 0 && e->face; --i) {
        nk_meshface* f = e->face[i];
        if (!f) {
            result = -1;
            continue;
        }
        if (f == kGone) continue;
        // A face listed twice would be freed twice, so its earlier entries are marked first. With
        // [f, g, f], index 2 marks entry 0 and frees f, index 1 frees g, and index 0 is skipped.
        for (int j = 0; j < i; ++j)
            if (e->face[j] == f) e->face[j] = kGone;
        // Clearing the face's references to this edge keeps the face's own destroy from finding it
        // and resizing e->face while this loop still walks it.
        if (is_face(f))
            for (nk_meshedge*& side : f->edge)
                if (side == e) side = nullptr;
        void* raw = f;
        nk_ob_free(&raw);
    }
    nk_mesh_array::release(&e->face, n, NK_ME_FACE_STEP);
    if (e->prev) e->prev->next = e->next;
    if (e->next) e->next->prev = e->prev;
    for (nk_meshvertex* v : e->vertex) {
        if (!is_vertex(v)) continue;
        // The vertex's count gives the size of its array, so the new count has to be stored along
        // with the removal. If both ends are the same vertex, the second pass finds nothing and
        // stores the same count again.
        const int count = nk_mesh_array::remove_all(&v->edge, nk_mv_edgecnt(v), e, NK_MV_EDGE_STEP);
        v->bits = nk_bits_set(v->bits, NK_MV_EDGECNT_SHIFT, NK_MV_EDGECNT_BITS, static_cast<unsigned>(count));
    }
    return nk_base::destroy(obj, sizeof(nk_meshedge)) == 0 ? result : -1;
}

// ---------------------------------------------------------------- print and stream

void line(const char* format, auto... values) {
    // Longer output is cut to 127 characters by snprintf, never written past the buffer.
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    nk_print_hook(text);
}

// The reverse flag of the face's slot naming the edge, or -1.
int reverse_for(const nk_meshface* f, const nk_meshedge* e) {
    for (int k = 0; k < 3; ++k)
        if (f->edge[k] == e) return nk_mf_reverse(f, k);
    return -1;
}

// Level 0 prints nothing, and other levels all print the same full record. Vertices and faces are
// named by label, or by address when the label is 0.
int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_meshedge* e = as_edge(obj);
    line("edge label: %6d  pointer: %p", e->label, obj);
    nk_print_hook(nk_me_bit(e, NK_ME_FLAG_SHIFT) ? " FLAG=1\n" : "\n");
    for (int k = 0; k < 2; ++k) {
        if (k == 1) nk_print_hook("  to");
        nk_meshvertex* v = e->vertex[k];
        if (!v)
            nk_print_hook("  NULL vertex!");
        else if (v->label != 0)
            line("  v%d", static_cast<int>(v->label));
        else
            line("  v(X%p)", static_cast<void*>(v));
    }
    nk_print_hook("\n");
    if (nk_me_bit(e, NK_ME_ON_TEDGE_SHIFT)) nk_print_hook("  on_tedge is TRUE\n");
    static const char* const at_end[] = {
        "",
        "(start of one parameter object)\n",
        "(end of one parameter object)\n",
        "(ILLEGAL VALUE!)\n",
    };
    for (int k = 0; k < 2; ++k) {
        const int a = nk_me_at_end(e, k);
        if (a == 0) continue;
        line("  at_end%d = %d: ", k, a);
        nk_print_hook(at_end[a]);
    }
    const int t0 = nk_me_bit(e, NK_ME_TANGENT0_SHIFT), t1 = nk_me_bit(e, NK_ME_TANGENT1_SHIFT);
    if (t0) line("  tangent0: %g %g %g", e->tangent[0][0], e->tangent[0][1], e->tangent[0][2]);
    if (t1) line("  tangent1: %g %g %g", e->tangent[1][0], e->tangent[1][1], e->tangent[1][2]);
    if (t0 || t1) nk_print_hook("\n");
    const int n = nk_me_facecnt(e);
    line("  %d faces in edge's ->face[] array.\n", n);
    if (n == 0) return 0;
    nk_print_hook(nk_me_bit(e, NK_ME_RADIAL_SHIFT) ? "    (radially ordered) {" : "    {");
    for (int i = 0; e->face && i < n; ++i) {
        nk_meshface* f = e->face[i];
        if (!f) continue;
        const int r = reverse_for(f, e);
        // The sign tells how the face runs along the edge: '-' reversed, '+' forward, '?' when the
        // face does not name this edge in any of its three slots.
        const char c = r < 0 ? '?' : r ? '-' : '+';
        if (f->label != 0)
            line(" %cf%d", c, f->label);
        else
            line(" %cf(X%p)", c, static_cast<void*>(f));
    }
    nk_print_hook(" }\n");
    return 0;
}

// Takes the layout that write produces: the label, then for each end a flag of 0 or 1, followed by
// three doubles only if the flag is 1. A failure part way leaves the fields read so far in the
// edge.
int read(void* stream, void* obj) {
    nk_meshedge* e = as_edge(obj);
    if (nk_read_ints(&e->label, 1, stream) != 1) return -1;
    for (int k = 0; k < 2; ++k) {
        int flag = 0;
        if (nk_read_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) return -1;
        e->bits = nk_bits_set(e->bits, k == 0 ? NK_ME_TANGENT0_SHIFT : NK_ME_TANGENT1_SHIFT, 1,
                              static_cast<unsigned>(flag));
        if (flag && nk_read_doubles(e->tangent[k], 3, stream) != 3) return -1;
    }
    return 0;
}

// Vertices, faces and the remaining bits are not streamed, so whoever reads the edge back has to
// restore the connections separately.
int write(void* obj, void* stream) {
    nk_meshedge* e = as_edge(obj);
    if (nk_write_ints(&e->label, 1, stream) != 1) return -1;
    for (int k = 0; k < 2; ++k) {
        const int flag = nk_me_bit(e, k == 0 ? NK_ME_TANGENT0_SHIFT : NK_ME_TANGENT1_SHIFT);
        if (nk_write_ints(&flag, 1, stream) != 1) return -1;
        if (flag && nk_write_doubles(e->tangent[k], 3, stream) != 3) return -1;
    }
    return 0;
}

void* next(void* obj) { return as_edge(obj)->next; }
void* prev(void* obj) { return as_edge(obj)->prev; }

void* sub(void* obj, int i) {
    nk_meshedge* e = as_edge(obj);
    const int n = nk_me_facecnt(e);
    if (n == 0 || !e->face) return nullptr;
    // The index wraps in both directions: with 3 faces, 4 gives entry 1, and -1 gives -1 % 3 = -1,
    // then 2 after adding the count.
    int k = i % n;
    if (k < 0) k += n;
    return e->face[k];
}

int count(void* obj) { return nk_me_facecnt(as_edge(obj)); }

int bytes(void* obj) {
    return static_cast<int>(sizeof(nk_meshedge) + sizeof(void*) * nk_me_facecnt(as_edge(obj)));
}

int display(void* obj) {
    nk_meshedge* e = as_edge(obj);
    const double *x0, *x1;
    if (!ends(e, &x0, &x1)) return -1;
    double span[16];
    // With both tangents set the edge is drawn as a cubic with four control points of four
    // doubles, the last being a weight of 1. The second tangent is added to the end point, not
    // subtracted, because it points back into the edge. With one tangent or none a straight line
    // is drawn.
    if (nk_me_bit(e, NK_ME_TANGENT0_SHIFT) && nk_me_bit(e, NK_ME_TANGENT1_SHIFT)) {
        for (int k = 0; k < 3; ++k) {
            span[k] = x0[k];
            span[4 + k] = x0[k] + e->tangent[0][k] / 3.0;
            span[8 + k] = x1[k] + e->tangent[1][k] / 3.0;
            span[12 + k] = x1[k];
        }
        span[3] = span[7] = span[11] = span[15] = 1.0;
        nk_display_bezier(4, span);
    } else {
        for (int k = 0; k < 3; ++k) span[k] = x0[k], span[4 + k] = x1[k];
        span[3] = span[7] = 1.0;
        nk_display_bezier(2, span);
    }
    return 0;
}

// ---------------------------------------------------------------- geometry and evaluation

int get_box(void* obj, double* min, double* max) {
    const double *x0, *x1;
    if (!ends(as_edge(obj), &x0, &x1)) return -1;
    for (int k = 0; k < 3; ++k) {
        // Only the end points count, so tangents do not widen the box. Either output may be null.
        if (min) min[k] = x0[k] < x1[k] ? x0[k] : x1[k];
        if (max) max[k] = x0[k] > x1[k] ? x0[k] : x1[k];
    }
    return 0;
}

int set_box(void*, const double*, const double*) { return -1; }
int dim(void*) { return 3; }
// These four report success and change nothing, tangents included; the end points belong to the
// vertices.
int no_reflect(void*, const double*, const double*) { return 0; }
int no_scale(void*, const double*, double) { return 0; }
int no_transform(void*, double**) { return 0; }
int no_translate(void*, const double*) { return 0; }

// The parameter of the point's foot on the segment, clamped to [0, 1].
bool foot(nk_meshedge* e, const double* p, double* t) {
    const double *x0, *x1;
    if (!ends(e, &x0, &x1)) return false;
    double d[3];
    nk_vec_sub(x1, x0, d, 3);
    // A zero length would divide by zero, so coincident ends give parameter 0. For a segment from
    // (0,0,0) to (4,0,0) and the point (5,1,0), the quotient is 20 / 16 = 1.25, which is clamped
    // to 1.
    const double len2 = nk_vec_len2(d, 3);
    *t = len2 == 0.0 ? 0.0 : nk_clamp(nk_vec_dot_diff(p, x0, d, 3) / len2, 0.0, 1.0);
    return true;
}

int project(void* obj, const double* p, double* params) { return foot(as_edge(obj), p, params) ? 0 : -1; }

int domain(void*, double* d) {
    d[0] = 0.0, d[1] = 1.0;
    return 0;
}

// Returns 1 within the tolerance, 0 outside it and -1 without both vertices. The parameter of the
// nearest point is stored even when the answer is 0.
int point_on(void* obj, const double* p, double tol, double* params) {
    nk_meshedge* e = as_edge(obj);
    double t;
    if (!foot(e, p, &t)) return -1;
    params[0] = t;
    double q[3];
    nk_vec_lin_comb(1.0 - t, e->vertex[0]->x, t, e->vertex[1]->x, q, 3);
    return nk_vec_near(q, p, tol * tol, 3) ? 1 : 0;
}

// Returns 1 well inside, 2 on an end or within the tolerance inside it, 3 just outside but within
// the tolerance, and 0 beyond that. So 0.5 gives 1, 0 and 1 give 2, and 2 gives 0; a NaN fails
// each test and also ends at 0.
int locate(void*, double t) {
    const double e = nk_tol_1e10;
    if (t < -e) return 0;
    if (t < 0.0) return 3;
    if (t <= e) return 2;
    if (t < 1.0 - e) return 1;
    if (t <= 1.0) return 2;
    if (t <= 1.0 + e) return 3;
    return 0;
}

// Linear interpolation, so the first derivative is the constant chord and higher ones are zero.
// The parameter is not clamped, and values outside [0, 1] extrapolate. Null entries in out are
// skipped.
int evaluate(double t, void* obj, int, int nder, double** out) {
    const double *x0, *x1;
    if (!ends(as_edge(obj), &x0, &x1)) return -1;
    if (out[0]) nk_vec_lin_comb(1.0 - t, x0, t, x1, out[0], 3);
    if (nder >= 1 && out[1]) nk_vec_sub(x1, x0, out[1], 3);
    for (int k = 2; k <= nder; ++k)
        if (out[k]) nk_vec_zero(out[k], 3);
    return 0;
}

int knot_count(void*) { return 1; }

// One span needs two values, so the caller's array must have room for one more than knot_count
// returns.
int knots(void*, double* values) {
    values[0] = 0.0, values[1] = 1.0;
    return 0;
}

void* split(void*, double) { return nullptr; }

// An edge has one parameter, so the one-parameter callbacks are filled in and their two-parameter
// counterparts stay null.
nk_class_record record = {
    .parent = NK_POB1,
    .name = "NK_MESHEDGE",
    .reserved = 0,
    .size = sizeof(nk_meshedge),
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
    .reflect = no_reflect,
    .scale = no_scale,
    .transform = no_transform,
    .translate = no_translate,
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

// The table keeps a pointer to the static record, not a copy, and is returned to the caller.
nk_class_record** nk_meshedge_register(nk_class_record** table) {
    record.parent = NK_POB1;
    table[NK_MESHEDGE] = &record;
    return table;
}

// Replaces the face array with one of count null entries; 0 leaves no array. The old entries are
// dropped without destroying the faces or clearing their references to the edge. Returns -1 for a
// count out of range or when memory runs out, with the edge unchanged, because the new array is
// obtained before the old one is released.
int nk_meshedge_set_faces(nk_meshedge* e, int count) {
    if (count < 0 || count > NK_MESH_MAX_COUNT) return -1;
    nk_meshface** array = nk_mesh_array::make<nk_meshface>(count, NK_ME_FACE_STEP);
    if (count > 0 && !array) return -1;
    // Must run before the bits change, since the size of the old block is worked out from the old
    // count.
    nk_mesh_array::release(&e->face, nk_me_facecnt(e), NK_ME_FACE_STEP);
    e->face = array;
    e->bits = nk_bits_set(e->bits, NK_ME_FACECNT_SHIFT, NK_ME_FACECNT_BITS, static_cast<unsigned>(count));
    return 0;
}

// A stored tangent is returned as it is, and otherwise one is derived from the chord. Either
// output may be null. Missing vertices matter only if a chord is needed, and t0 may already be
// written when t1 fails.
int nk_meshedge_tangents(nk_meshedge* e, double* t0, double* t1) {
    if (!e) return -1;
    const double *x0 = nullptr, *x1 = nullptr;
    const bool have_ends = ends(e, &x0, &x1);
    const bool given[2] = {nk_me_bit(e, NK_ME_TANGENT0_SHIFT) != 0, nk_me_bit(e, NK_ME_TANGENT1_SHIFT) != 0};
    double* out[2] = {t0, t1};
    for (int k = 0; k < 2; ++k) {
        if (!out[k]) continue;
        if (given[k]) {
            nk_vec_copy(e->tangent[k], out[k], 3);
        } else {
            // The chord's third, which a straight cubic span has at its ends.
            if (!have_ends) return -1;
            // Both results point into the edge from their own end: for ends (0,0,0) and (3,0,0)
            // they are (1,0,0) and (-1,0,0).
            for (int c = 0; c < 3; ++c) out[k][c] = (k == 0 ? x1[c] - x0[c] : x0[c] - x1[c]) / 3.0;
        }
    }
    return 0;
}
