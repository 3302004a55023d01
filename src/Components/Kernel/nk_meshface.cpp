/*
 * Implements the mesh's triangular face, which is held as three edges in order, each with a flag
 * telling whether the face runs along it backwards. Corner positions are not stored:
 * nk_meshface_vertex resolves an edge slot and its flag to a vertex, and the corners, box,
 * evaluation and checks build on that. Faces and edges refer to each other, so destroying a face
 * also removes it from its edges' face arrays and updates their counts. The class record collects
 * the callbacks, and nk_meshface_register enters it in the class table.
 */
#include "Kernel/nk_eval.h"
#include "Kernel/nk_mesh.h"
#include "Kernel/nk_mesh_array.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <cstdio>

namespace {

// Positions in this table are the numbers run_checks reports: four for each edge from 2 on, then
// three for the joints between edges.
const char* const check_messages[] = {
    "0: 16 (number of valid NK_MESHFACE nk_check() messages)",
    "1: The NK_MESHFACE class record has been corrupted.",
    "2: ->edge[0] is NULL",
    "3: ->edge[0] is not a mesh edge object",
    "4: ->edge[0]->face is NULL",
    "5: ->edge[0]->face[] list does not contain face",
    "6: ->edge[1] is NULL",
    "7: ->edge[1] is not a mesh edge object",
    "8: ->edge[1]->face is NULL",
    "9: ->edge[1]->face[] list does not contain face",
    "10: ->edge[2] is NULL",
    "11: ->edge[2] is not a mesh edge object",
    "12: ->edge[2]->face is NULL",
    "13: ->edge[2]->face[] list does not contain face",
    "14: end of ->edge[0] != start of ->edge[1]",
    "15: end of ->edge[1] != start of ->edge[2]",
    "16: end of ->edge[2] != start of ->edge[0]",
};
const char* const compare_messages[] = {
    "0: 7 (number of valid NK_MESHFACE nk_compare() messages)",
    "1: different ->label",
    "2: different ->reverse0",
    "3: different ->reverse1",
    "4: different ->reverse2",
    "5: different ->edge[0]",
    "6: different ->edge[1]",
    "7: different ->edge[2]",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_meshface* as_face(void* obj) { return static_cast<nk_meshface*>(obj); }
bool is_edge(const void* obj) { return obj && nk_is_a(nk_class_id(obj), NK_MESHEDGE); }
bool is_vertex(const void* obj) { return obj && nk_is_a(nk_class_id(obj), NK_MESHVERTEX); }

// ---------------------------------------------------------------- checks

bool lists(const nk_meshedge* e, const nk_meshface* f) {
    for (int i = 0; i < nk_me_facecnt(e); ++i)
        if (e->face[i] == f) return true;
    return false;
}

// Without print the first failing number is returned at once; with print each failure is written,
// the tests continue, and the result is 100 or 0. The numbers for edge k start at 2 + 4k, so edge
// 2 uses 10 to 13.
int run_checks(nk_meshface* f, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(f, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_MESHFACE, NK_POB2, "NK_MESHFACE", sizeof(nk_meshface)) != 0 && fail(1))
        return 1;
    // Cleared by a missing or wrong edge. The joint tests below are then skipped, as they would
    // only repeat that failure in another form.
    bool all_edges = true;
    for (int k = 0; k < 3; ++k) {
        const int base = 2 + 4 * k;
        nk_meshedge* e = f->edge[k];
        if (!e) {
            all_edges = false;
            if (fail(base)) return base;
            continue;
        }
        if (!is_edge(e)) {
            all_edges = false;
            if (fail(base + 1)) return base + 1;
            continue;
        }
        if (!e->face) {
            if (fail(base + 2)) return base + 2;
        } else if (!lists(e, f) && fail(base + 3)) {
            return base + 3;
        }
    }
    if (all_edges) {
        for (int k = 0; k < 3; ++k) {
            const int next = (k + 1) % 3;
            // The end of an edge and the start of the next must be the same vertex object; two
            // vertices at equal positions do not pass.
            if (nk_meshface_vertex(f, k, 1) != nk_meshface_vertex(f, next, 0) && fail(14 + k)) return 14 + k;
        }
    }
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(as_face(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_face(obj), true, indent); }

// Returns the number of the first difference: 1 for the label, 2 to 4 for the reverse flags, 5 to
// 7 for the edges, or 0. The cheap flags are tested before nk_compare descends into the edges.
int compare(void* x, void* y) {
    nk_meshface *a = as_face(x), *b = as_face(y);
    if (a->label != b->label) return 1;
    for (int k = 0; k < 3; ++k)
        if (nk_mf_reverse(a, k) != nk_mf_reverse(b, k)) return 2 + k;
    for (int k = 0; k < 3; ++k)
        if (nk_compare(a->edge[k], b->edge[k]) != 0) return 5 + k;
    return 0;
}

// ---------------------------------------------------------------- life cycle

void* create(nk_class_record*) {
    auto* f = static_cast<nk_meshface*>(nk_base::create(NK_MESHFACE, sizeof(nk_meshface)));
    if (f) f->next = f->prev = f;
    return f;
}

// Copies the label and the low bits up to and including the flag bit. The edges are not taken
// over, and no edge lists the copy, so the caller has to connect it.
void* copy(void* obj) {
    nk_meshface* f = as_face(obj);
    auto* c = static_cast<nk_meshface*>(nk_ob_new(NK_MESHFACE));
    if (!c) return nullptr;
    c->label = f->label;
    c->bits = f->bits & ((1u << (NK_MF_FLAG_SHIFT + 1)) - 1u);
    return c;
}

// Leaves the edges alive but takes the face out of their arrays. When an edge is destroying its
// faces it has already cleared its own slots here, so that edge is skipped and its array stays
// untouched.
int destroy(void** obj) {
    nk_meshface* f = as_face(*obj);
    if (f->prev) f->prev->next = f->next;
    if (f->next) f->next->prev = f->prev;
    for (nk_meshedge* e : f->edge) {
        if (!is_edge(e)) continue;
        // Removes repeated entries too, and may free or replace the array. The new count must be
        // stored with it, because later resizing and freeing derive the block's size from that
        // count.
        const int count = nk_mesh_array::remove_all(&e->face, nk_me_facecnt(e), f, NK_ME_FACE_STEP);
        e->bits = nk_bits_set(e->bits, NK_ME_FACECNT_SHIFT, NK_ME_FACECNT_BITS, static_cast<unsigned>(count));
    }
    return nk_base::destroy(obj, sizeof(nk_meshface));
}

// ---------------------------------------------------------------- print and stream

void line(const char* format, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    nk_print_hook(text);
}

// Prints nothing at level 0. Edges appear in face order with '-' for a reversed one, named by
// label or, when that is 0, by address.
int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_meshface* f = as_face(obj);
    line("face label %6d:  pointer: %p", f->label, obj);
    nk_print_hook(nk_mf_flag(f) ? " FLAG=1\n" : "\n");
    nk_print_hook("  {");
    for (int k = 0; k < 3; ++k) {
        nk_meshedge* e = f->edge[k];
        const char c = nk_mf_reverse(f, k) ? '-' : '+';
        if (!e)
            nk_print_hook("  NULL edge!");
        else if (e->label != 0)
            line(" %ce%d", c, e->label);
        else
            line(" %ce(X%p)", c, static_cast<void*>(e));
    }
    nk_print_hook(" }\n");
    return 0;
}

// Only the label is streamed; the edges and their reverse flags have to be restored by other
// means.
int read(void* stream, void* obj) { return nk_read_ints(&as_face(obj)->label, 1, stream) == 1 ? 0 : -1; }
int write(void* obj, void* stream) { return nk_write_ints(&as_face(obj)->label, 1, stream) == 1 ? 0 : -1; }
void* next(void* obj) { return as_face(obj)->next; }
void* prev(void* obj) { return as_face(obj)->prev; }
int bytes(void*) { return sizeof(nk_meshface); }

int display(void* obj) {
    nk_meshface* f = as_face(obj);
    double corner[3][3], dir[3][3];
    // Draws a line from each corner along its direction vector. If a corner or direction cannot be
    // found these lines are left out, but the edges present are still displayed.
    if (nk_meshface_corners(f, corner[0], corner[1], corner[2]) == 0 &&
        nk_meshface_corner_dirs(f, dir[0], dir[1], dir[2]) == 0) {
        for (int k = 0; k < 3; ++k) {
            double span[8];
            for (int c = 0; c < 3; ++c) span[c] = corner[k][c], span[4 + c] = corner[k][c] + dir[k][c];
            span[3] = span[7] = 1.0;
            nk_display_bezier(2, span);
        }
    }
    for (nk_meshedge* e : f->edge)
        if (e) nk_ob_display(e);
    return 0;
}

// ---------------------------------------------------------------- geometry and evaluation

int get_box(void* obj, double* min, double* max) {
    double p[3][3];
    // The corners bound the flat triangle that evaluate describes; curved edges do not widen the
    // box.
    if (nk_meshface_corners(as_face(obj), p[0], p[1], p[2]) != 0) return -1;
    for (int c = 0; c < 3; ++c) {
        double lo = p[0][c], hi = p[0][c];
        for (int k = 1; k < 3; ++k) lo = p[k][c] < lo ? p[k][c] : lo, hi = p[k][c] > hi ? p[k][c] : hi;
        if (min) min[c] = lo;
        if (max) max[c] = hi;
    }
    return 0;
}

int set_box(void*, const double*, const double*) { return -1; }
int dim(void*) { return 3; }
// These four succeed without doing anything, since the face holds no coordinates of its own.
int no_reflect(void*, const double*, const double*) { return 0; }
int no_scale(void*, const double*, double) { return 0; }
int no_transform(void*, double**) { return 0; }
int no_translate(void*, const double*) { return 0; }
int no_project(void*, const double*, double*) { return -1; }
int no_point_on(void*, const double*, double, double*) { return -1; }

// Stores the lower u and v first, then the upper u and v. This is the square around the parameter
// triangle; locate applies the further limit u + v <= 1.
int domain(void*, double* d) {
    d[0] = d[1] = 0.0;
    d[2] = d[3] = 1.0;
    return 0;
}

// Works on the three barycentric weights u, v and 1 - u - v, which treats the three sides alike.
// Returns 1 inside, 2 on the boundary, 3 just outside within the tolerance and 0 beyond: (0.25,
// 0.25) gives 1, (0.5, 0.5) has a third weight of 0 and gives 2, and (0.7, 0.7) has -0.4 and gives
// 0.
int locate(void*, double u, double v) {
    const double w = 1.0 - u - v, e = nk_tol_1e10;
    const double c[3] = {u, v, w};
    if (u > e && v > e && w > e) return 1;
    for (double x : c)
        if (x < -e || x > 1.0 + e) return 0;
    for (double x : c)
        if (x < 0.0) return 3;
    return 2;
}

// Corner a lies at (0, 0), b at (1, 0) and c at (0, 1). The surface is flat, so the first
// derivatives are the constant sides b - a and c - a.
int evaluate(double u, double v, void* obj, int, int nder, double** out) {
    double a[3], b[3], c[3];
    if (nk_meshface_corners(as_face(obj), a, b, c) != 0) return -1;
    if (out[0]) nk_vec_lin_comb3(1.0 - u - v, a, u, b, v, c, out[0], 3);
    if (nder >= 1) {
        if (out[1]) nk_vec_sub(b, a, out[1], 3);
        if (out[2]) nk_vec_sub(c, a, out[2], 3);
    }
    // Counts the partial derivatives up to order nder: 3 for order 1, so nothing is left to clear,
    // and 6 for order 2, where entries 3 to 5 become zero.
    const int entries = (nder + 1) * (nder + 2) / 2;
    for (int k = 3; k < entries; ++k)
        if (out[k]) nk_vec_zero(out[k], 3);
    return 0;
}

int knot_count(void*, int* nu, int* nv) {
    if (nu) *nu = 1;
    if (nv) *nv = 1;
    return 0;
}

int knots(void*, double* u, double* v) {
    if (u) u[0] = 0.0, u[1] = 1.0;
    if (v) v[0] = 0.0, v[1] = 1.0;
    return 0;
}

// Returns a new straight spline along which one weight stays at a: u for dir 1, v for dir 2, and 1
// - u - v for other values. At a = 1 the line would shrink to a corner, so that value is refused,
// as is NaN, which the negated test catches.
void* iso(void* obj, double a, int dir) {
    if (!(a >= 0.0 && a < 1.0)) return nullptr;
    double p[2], q[2];
    if (dir == 1) {
        p[0] = a, p[1] = 0.0, q[0] = a, q[1] = 1.0 - a;
    } else if (dir == 2) {
        p[0] = 0.0, p[1] = a, q[0] = 1.0 - a, q[1] = a;
    } else {
        p[0] = 1.0 - a, p[1] = 0.0, q[0] = 0.0, q[1] = 1.0 - a;
    }
    nk_spline* s = nk_spline_obtain(1, 0, NK_BEZIER, 3);
    if (!s) return nullptr;
    nk_snode* first = s->node0;
    nk_snode* second = first ? first->next : nullptr;
    // A line needs just its two end points as control points. If either cannot be evaluated, the
    // half-built spline is released before returning null.
    if (!second || nk_eval2_0(p[0], p[1], obj, first->Pw) != 0 ||
        nk_eval2_0(q[0], q[1], obj, second->Pw) != 0) {
        nk_spline_release(&s);
        return nullptr;
    }
    *s->node0->t = 0.0;
    *s->noden->t = 1.0 - a;
    // The parameter runs from 0 to 1 - a, so it equals the surface parameter that grows along the
    // line: with dir 1 and a = 0.25, v goes from 0 to 0.75.
    s->node = s->node0;
    // The control points were written directly, so a box stored earlier for the spline would no
    // longer fit.
    nk_ob_box_invalidate(s);
    return s;
}

// A face has two parameters, so the two-parameter callbacks are filled in and the one-parameter
// ones stay null.
nk_class_record record = {
    .parent = NK_POB2,
    .name = "NK_MESHFACE",
    .reserved = 0,
    .size = sizeof(nk_meshface),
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
    .sub = nk_base::no_sub,
    .count = nk_base::zero,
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
    .project = no_project,
    .domain = domain,
    .nparams = 2,
    .point_on = no_point_on,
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

// Stores the address of the static record in the table and returns the same table.
nk_class_record** nk_meshface_register(nk_class_record** table) {
    record.parent = NK_POB2;
    table[NK_MESHFACE] = &record;
    return table;
}

// Gives the start (end 0) or finish (end 1) of edge k as the face runs along it. On a reversed
// edge the ends swap, so end 0 yields vertex[1]. Returns null when the slot holds no edge, and
// otherwise whatever the edge stores, which may itself be null.
nk_meshvertex* nk_meshface_vertex(const nk_meshface* f, int k, int end) {
    const nk_meshedge* e = f->edge[k];
    if (!is_edge(e)) return nullptr;
    return e->vertex[nk_mf_reverse(f, k) ? 1 - end : end];
}

// Edge 0 runs from b to c, edge 1 from c to a and edge 2 from a to b. Only edges 2 and 0 are
// consulted, which relies on the joints that run_checks verifies. Outputs may be null, but all
// three vertices must exist; on failure the earlier outputs may already be written.
int nk_meshface_corners(const nk_meshface* f, double* a, double* b, double* c) {
    const nk_meshvertex* v[3] = {nk_meshface_vertex(f, 2, 0), nk_meshface_vertex(f, 0, 0),
                                 nk_meshface_vertex(f, 0, 1)};
    double* out[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        if (!is_vertex(v[k])) return -1;
        if (out[k]) nk_vec_copy(v[k]->x, out[k], 3);
    }
    return 0;
}

int nk_meshface_corner_dirs(nk_meshface* f, double* d0, double* d1, double* d2) {
    // Corner A starts edge 2, B edge 0, C edge 1; each meets the end of the
    // edge before it in the face.
    static const int starts[3] = {2, 0, 1};
    double* out[3] = {d0, d1, d2};
    for (int k = 0; k < 3; ++k) {
        // The edge before s is (s + 2) % 3: for corner A, s is 2 and p is 1.
        const int s = starts[k], p = (s + 2) % 3;
        nk_meshedge *leaving = f->edge[s], *arriving = f->edge[p];
        if (!is_edge(leaving) || !is_edge(arriving)) return -1;
        double t[2][3], u[2][3];
        if (nk_meshedge_tangents(leaving, t[0], t[1]) != 0 || nk_meshedge_tangents(arriving, u[0], u[1]) != 0)
            return -1;
        // The corner is the start of the leaving edge and the finish of the arriving one, so a
        // reverse flag selects the opposite tangent in each case.
        const double* out_tangent = t[nk_mf_reverse(f, s) ? 1 : 0];
        const double* in_tangent = u[nk_mf_reverse(f, p) ? 0 : 1];
        // The vector is not normalized. For straight edges with A (0,0,0), B (3,0,0) and C
        // (0,3,0), corner A crosses (1,0,0) with (0,1,0) and gets (0,0,1).
        if (out[k]) nk_vec_cross(out_tangent, in_tangent, out[k]);
    }
    return 0;
}
