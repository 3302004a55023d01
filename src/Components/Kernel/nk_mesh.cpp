/*
 * Implements the mesh's class record: a table of functions that nk_mesh_register stores in slot
 * NK_MESH. The functions that visit elements walk the vertex, edge and face rings, hand each
 * element to a generic kernel entry and combine the results. Two pieces of state are shared
 * between calls. The cached box counts as stale when its x minimum exceeds its maximum, and
 * reflecting, scaling, transforming or translating the mesh makes it so. The element labels are
 * overwritten with ring positions by a copy, which uses them to carry links over to the new
 * elements.
 */
#include "Kernel/nk_mesh.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_vec.h"

#include <cstdio>
#include <cstring>

namespace {

// The index of an entry is the number run_checks reports, so the order must stay in step with the
// fail and test calls there.
const char* const check_messages[] = {
    "0: 4 (number of valid NK_MESH nk_check() messages)",
    "1: The NK_MESH object class record is corrupt.",
    "2: mesh contains a bad vertex",
    "3: mesh contains a bad edge",
    "4: mesh contains a bad face",
};
// Indexed by the result of compare: 1 to 3 are the differ codes and 4 to 6 the count codes passed
// to compare_rings.
const char* const compare_messages[] = {
    "0: 6 (number of valid NK_MESH nk_compare() messages)",
    "1: vertices differ",
    "2: edges differ",
    "3: faces differ",
    "4: different number of vertices",
    "5: different number of edges",
    "6: different number of faces",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_mesh* as_mesh(void* obj) { return static_cast<nk_mesh*>(obj); }

// Calls f on each element of a ring from its first along next, until the
// walk comes back to the first or meets a null link; f answering false stops.
template <class T, class F>
void walk(T* first, F f) {
    for (T* x = first; x;) {
        if (!f(x)) return;
        // The link is read after f has run, so f must not free or unlink the element it is given.
        x = x->next;
        if (x == first) return;
    }
}

template <class T>
int ring_length(T* first) {
    int n = 0;
    walk(first, [&](T*) { return ++n, true; });
    return n;
}

template <class T>
void append(T** first, T* x) {
    if (!*first) {
        *first = x;
        // A single element is its own neighbour on both sides, which lets the general case below
        // find the last element through prev without a null test.
        x->next = x->prev = x;
        return;
    }
    // The last element is the first one's prev, so appending takes constant time and keeps the
    // order in which elements are added.
    T* last = (*first)->prev;
    x->prev = last;
    x->next = *first;
    last->next = x;
    (*first)->prev = x;
}

// ---------------------------------------------------------------- check and compare

int run_checks(nk_mesh* m, bool print, int indent) {
    int failed = 0;
    // Answers whether to stop. The silent form ends at the first failure and returns its number;
    // the printing form reports each failure and goes on. With one bad vertex and one bad face,
    // check returns 2, while check_print prints messages 2 and 4 and returns 100.
    auto fail = [&](int number) {
        if (print) nk_message_print(m, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_MESH, NK_GOB, "NK_MESH", sizeof(nk_mesh)) != 0 && fail(1)) return 1;
    bool stop = false;
    // The stop flag outlives the walk, because walk itself does not tell whether it was cut short.
    auto test = [&](void* element, int number) {
        if (nk_check(element) != 0 && fail(number)) stop = true;
        return !stop;
    };
    walk(m->vertex0, [&](nk_meshvertex* v) { return test(v, 2); });
    if (stop) return failed;
    walk(m->edge0, [&](nk_meshedge* e) { return test(e, 3); });
    if (stop) return failed;
    walk(m->face0, [&](nk_meshface* f) { return test(f, 4); });
    if (stop) return failed;
    // The silent form arrives here only with failed at 0, since its failures have returned above.
    return print ? (failed ? 100 : 0) : failed;
}

int check(void* obj) { return run_checks(as_mesh(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_mesh(obj), true, indent); }

// Walks two rings together: differ when a pair compares unequal, count when
// one ring ends before the other.
template <class T>
int compare_rings(T* a0, T* b0, int differ, int count) {
    if (!a0 && !b0) return 0;
    if (!a0 || !b0) return count;
    // Elements are compared before lengths, so an unequal pair wins over a different count. Rings
    // of 2 and 3 vertices whose first two pairs match give 4, but give 1 if either pair differs.
    for (T *a = a0, *b = b0;;) {
        if (nk_compare(a, b) != 0) return differ;
        a = a->next, b = b->next;
        // An end is a null link or the return to the ring's own first element, the same two
        // endings walk accepts.
        const bool a_done = !a || a == a0, b_done = !b || b == b0;
        if (a_done != b_done) return count;
        if (a_done) return 0;
    }
}

int compare(void* x, void* y) {
    nk_mesh *a = as_mesh(x), *b = as_mesh(y);
    // The first ring that differs decides the result; edges are compared only when the vertices
    // match, and faces only when both do.
    if (int r = compare_rings(a->vertex0, b->vertex0, 1, 4)) return r;
    if (int r = compare_rings(a->edge0, b->edge0, 2, 5)) return r;
    return compare_rings(a->face0, b->face0, 3, 6);
}

// ---------------------------------------------------------------- life cycle

void* create(nk_class_record*) { return nk_base::create(NK_MESH, sizeof(nk_mesh)); }

int destroy(void** obj) {
    nk_mesh* m = as_mesh(*obj);
    nk_box_free(&m->box, 3);
    // Destroying the vertices destroys their edges and those edges' faces.
    nk_meshvertex* v = m->vertex0;
    // Cutting the link from the last vertex back to the first turns the ring into a
    // null-terminated list, so the loop below never meets the freed first vertex again.
    if (v && v->prev) v->prev->next = nullptr;
    while (v) {
        // The successor is saved before the vertex is unlinked and freed.
        nk_meshvertex* next = v->next;
        v->next = v->prev = nullptr;
        void* raw = v;
        nk_ob_free(&raw);
        v = next;
    }
    return nk_base::destroy(obj, sizeof(nk_mesh));
}

// Positions of a ring's elements and their copies: local up to 1024
// elements, from the allocation hook beyond.
template <class T>
struct Table {
    enum { LOCAL = 1024 };
    // One block holds both halves: sources at 0 to n - 1 and their copies at n to 2n - 1. With n =
    // 3, element 1 is at data[1] and its copy at data[4].
    T* local[2 * LOCAL];
    T** data = local;
    int n = 0;
    explicit Table(int count) : n(count) {
        if (count > LOCAL)
            data = static_cast<T**>(nk_malloc_hook(2 * sizeof(T*) * static_cast<std::size_t>(count)));
        // Zeroing makes a copy that was never made read as null, which the linking passes in copy
        // rely on. When the allocation failed, data stays null and the caller has to test it.
        if (data) std::memset(static_cast<void*>(data), 0, 2 * sizeof(T*) * static_cast<std::size_t>(n));
    }
    ~Table() {
        if (data && data != local) {
            void* raw = data;
            nk_free_hook(&raw, 2 * sizeof(T*) * static_cast<std::size_t>(n));
        }
    }
    // Copying is ruled out because data may point into the object's own local array or at a block
    // the destructor frees.
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    T*& source(int i) { return data[i]; }
    T*& copy(int i) { return data[n + i]; }
    // The copy of a source element, found through the label the copy gave it.
    T* copy_of(const void* element, int id) {
        if (!element || nk_class_id(element) != id) return nullptr;
        // Labels start at 1, so label 5 means index 4.
        const long i = static_cast<long>(static_cast<const T*>(element)->label) - 1;
        // A label alone proves nothing, as an element outside this mesh can carry the same number.
        // The link is translated only if the table holds that very element at the index; otherwise
        // the result is null.
        return i >= 0 && i < n && data[i] == element ? data[n + i] : nullptr;
    }
};

void* copy(void* obj) {
    nk_mesh* m = as_mesh(obj);
    const int nv = ring_length(m->vertex0), ne = ring_length(m->edge0), nf = ring_length(m->face0);
    Table<nk_meshvertex> vertices(nv);
    Table<nk_meshedge> edges(ne);
    Table<nk_meshface> faces(nf);
    // Tested before the new mesh is made, so this return leaves nothing behind; the destructors
    // release the tables that did get memory.
    if (!vertices.data || !edges.data || !faces.data) return nullptr;
    auto* c = static_cast<nk_mesh*>(nk_ob_new(NK_MESH));
    if (!c) return nullptr;

    // Number the source's elements by position.
    int i = 0;
    // This writes to the source mesh: labels its elements had before are lost.
    walk(m->vertex0, [&](nk_meshvertex* v) { return vertices.source(i) = v, v->label = ++i, true; });
    i = 0;
    walk(m->edge0, [&](nk_meshedge* e) { return edges.source(i) = e, e->label = ++i, true; });
    i = 0;
    walk(m->face0, [&](nk_meshface* f) { return faces.source(i) = f, f->label = ++i, true; });

    // The passes follow the links. Edges need the vertex copies for their ends, so vertices come
    // first; vertices can be given their edge lists only once the edges exist, and edges and faces
    // depend on each other in the same way.
    for (i = 0; i < nv; ++i) {
        auto* v = static_cast<nk_meshvertex*>(nk_ob_copy(vertices.source(i)));
        // An element that cannot be copied is left out of the new mesh, and links to it become
        // null.
        if (!v) continue;
        v->label = static_cast<unsigned>(i + 1);
        append(&c->vertex0, v);
        vertices.copy(i) = v;
    }
    for (i = 0; i < ne; ++i) {
        nk_meshedge* source = edges.source(i);
        auto* e = static_cast<nk_meshedge*>(nk_ob_copy(source));
        if (!e) continue;
        // The links are set from the source's own slots, translated to the new mesh, so that the
        // copy does not refer to vertices of the source.
        for (int k = 0; k < 2; ++k) e->vertex[k] = vertices.copy_of(source->vertex[k], NK_MESHVERTEX);
        e->label = i + 1;
        append(&c->edge0, e);
        edges.copy(i) = e;
    }
    for (i = 0; i < nv; ++i) {
        nk_meshvertex *source = vertices.source(i), *v = vertices.copy(i);
        if (!v || !v->edge || !source->edge) continue;
        // The count comes from the copy, whose array is being written, and the entries from the
        // source.
        for (int k = 0; k < nk_mv_edgecnt(v); ++k) v->edge[k] = edges.copy_of(source->edge[k], NK_MESHEDGE);
    }
    for (i = 0; i < nf; ++i) {
        nk_meshface* source = faces.source(i);
        auto* f = static_cast<nk_meshface*>(nk_ob_copy(source));
        if (!f) continue;
        for (int k = 0; k < 3; ++k) f->edge[k] = edges.copy_of(source->edge[k], NK_MESHEDGE);
        f->label = i + 1;
        append(&c->face0, f);
        faces.copy(i) = f;
    }
    for (i = 0; i < ne; ++i) {
        nk_meshedge *source = edges.source(i), *e = edges.copy(i);
        if (!e || !e->face || !source->face) continue;
        // Closes the last open link, from edges to faces, which had to wait for the face copies.
        for (int k = 0; k < nk_me_facecnt(e); ++k) e->face[k] = faces.copy_of(source->face[k], NK_MESHFACE);
    }
    return c;
}

// ---------------------------------------------------------------- print

void line(const char* format, auto... values) {
    char text[128];
    // Text longer than 127 characters is cut off, not overrun.
    std::snprintf(text, sizeof text, format, values...);
    nk_print_hook(text);
}

void count_line(const char* format, int n) {
    if (n != 0) line(format, n);
}

void vertex_census(nk_mesh* m, int nv) {
    int isolated = 0, start = 0, end = 0, bad1 = 0, through = 0, outward = 0, inward = 0, bad2 = 0, three = 0,
        more = 0;
    walk(m->vertex0, [&](nk_meshvertex* v) {
        const int n = nk_mv_edgecnt(v);
        if (n == 0) {
            ++isolated;
        } else if (n == 1) {
            // The direction is read from the edge: it starts at v if v is its vertex 0 and ends
            // there if v is its vertex 1. A missing edge, or one that names v at neither end,
            // counts as bad.
            nk_meshedge* e = v->edge ? v->edge[0] : nullptr;
            if (e && e->vertex[0] == v)
                ++start;
            else if (e && e->vertex[1] == v)
                ++end;
            else
                ++bad1;
        } else if (n == 2) {
            nk_meshedge* e = v->edge ? v->edge[0] : nullptr;
            nk_meshedge* f = v->edge ? v->edge[1] : nullptr;
            // Two edges run through v when one ends and the other starts there. If both start or
            // both end at v, their directions clash, and the vertex is counted as outward or
            // inward.
            if (!e || !f)
                ++bad2;
            else if ((e->vertex[0] == v && f->vertex[1] == v) || (e->vertex[1] == v && f->vertex[0] == v))
                ++through;
            else if (e->vertex[0] == v && f->vertex[0] == v)
                ++outward;
            else if (e->vertex[1] == v && f->vertex[1] == v)
                ++inward;
            else
                ++bad2;
        } else if (n == 3) {
            ++three;
        } else {
            ++more;
        }
        return true;
    });
    line("%u vertices\n", static_cast<unsigned>(nv));
    count_line("  %3d isolated   *\n", isolated);
    count_line("  %3d start  *--->---\n", start);
    count_line("  %3d end    --->---*\n", end);
    count_line("  %3d bad vertices with edgecnt = 1\n", bad1);
    count_line("  %3d middle --->---*--->---\n", through);
    count_line("  %3d middle ---<---*--->---\n", outward);
    count_line("  %3d middle --->---*---<---\n", inward);
    count_line("  %3d bad vertices with edgecnt = 2\n", bad2);
    count_line("  %3d vertices with three edges.\n", three);
    count_line("  %3d vertices with four or more edges.\n", more);
}

// The reverse flag of the face's slot naming the edge, or -1.
int reverse_for(const nk_meshface* f, const nk_meshedge* e) {
    if (!f) return -1;
    // The first matching slot decides. The result -1 cannot be confused with a flag, which is 0 or
    // 1.
    for (int k = 0; k < 3; ++k)
        if (f->edge[k] == e) return nk_mf_reverse(f, k);
    return -1;
}

void edge_census(nk_mesh* m, int ne) {
    int bad = 0, wire = 0, boundary = 0, oriented = 0, unoriented = 0, three = 0, more = 0;
    walk(m->edge0, [&](nk_meshedge* e) {
        const int n = nk_me_facecnt(e);
        if (n == 0) {
            ++wire;
        } else if (n == 1) {
            ++boundary;
        } else if (n == 2) {
            // Two faces are consistently oriented when they run along their common edge in
            // opposite directions, so flags 0 and 1 count as oriented, and 0 and 0 or 1 and 1 as
            // non-oriented.
            const int r0 = e->face ? reverse_for(e->face[0], e) : -1;
            const int r1 = e->face ? reverse_for(e->face[1], e) : -1;
            if (r0 < 0 || r1 < 0)
                ++bad;
            else if (r0 == r1)
                ++unoriented;
            else
                ++oriented;
        } else if (n == 3) {
            ++three;
        } else {
            ++more;
        }
        return true;
    });
    line("%u edges\n", static_cast<unsigned>(ne));
    count_line("  %3d edges with a bad face attached.\n", bad);
    count_line("  %3d wire edges.\n", wire);
    count_line("  %3d manifold boundary edges (one face)\n", boundary);
    count_line("  %3d oriented manifold interior edges (two faces)\n", oriented);
    count_line("  %3d non-oriented manifold interior edges (two faces)\n", unoriented);
    count_line("  %3d edges with three faces.\n", three);
    count_line("  %3d edges with four or more faces.\n", more);
}

int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_mesh* m = as_mesh(obj);
    // The box is printed only if one already exists; printing does not compute it, so it may be
    // stale.
    if (m->box) nk_box_print(m->box, 3);
    const int nv = ring_length(m->vertex0), ne = ring_length(m->edge0), nf = ring_length(m->face0);
    vertex_census(m, nv);
    edge_census(m, ne);
    // Vertices minus edges plus faces: a closed tetrahedron has 4 - 6 + 4 = 2.
    line("%u faces\nEuler Number: %d\n", static_cast<unsigned>(nf), nv + nf - ne);
    // Level 1 stops after the summary. Higher levels list each element, with the level lowered by
    // 2 for the element's own printing.
    if (level == 1) return 0;
    int i = 0;
    walk(m->vertex0,
         [&](nk_meshvertex* v) { return line("Mesh Vertex #%3d ", ++i), nk_ob_print(v, level - 2), true; });
    i = 0;
    walk(m->edge0,
         [&](nk_meshedge* e) { return line("Mesh Edge #%3d ", ++i), nk_ob_print(e, level - 2), true; });
    i = 0;
    walk(m->face0,
         [&](nk_meshface* f) { return line("Mesh Face #%3d ", ++i), nk_ob_print(f, level - 2), true; });
    return 0;
}

// ---------------------------------------------------------------- object block rest

int no_stream(void*, void*) { return -1; }

// Gives the first element of a ring, not the i-th element of the mesh; the others follow through
// next. The indices 0 to 2 match the 3 that count returns, and an empty ring gives null.
void* sub(void* obj, int i) {
    nk_mesh* m = as_mesh(obj);
    if (i == 0) return m->vertex0;
    if (i == 1) return m->edge0;
    if (i == 2) return m->face0;
    return nullptr;
}

int count(void*) { return 3; }

int bytes(void* obj) {
    nk_mesh* m = as_mesh(obj);
    long total = sizeof(nk_mesh);
    walk(m->vertex0, [&](nk_meshvertex* v) { return total += nk_ob_bytes(v), true; });
    walk(m->edge0, [&](nk_meshedge* e) { return total += nk_ob_bytes(e), true; });
    walk(m->face0, [&](nk_meshface* f) { return total += nk_ob_bytes(f), true; });
    return static_cast<int>(total);
}

int display(void* obj) {
    nk_mesh* m = as_mesh(obj);
    int result = 0;
    // A failure is remembered but does not keep the remaining elements from being displayed.
    walk(m->edge0, [&](nk_meshedge* e) { return result |= nk_ob_display(e) < 0 ? 1 : 0, true; });
    walk(m->vertex0, [&](nk_meshvertex* v) {
        // Only isolated vertices are displayed on their own.
        if (nk_mv_edgecnt(v) == 0) result |= nk_ob_display(v) < 0 ? 1 : 0;
        return true;
    });
    return result ? -1 : 0;
}

// ---------------------------------------------------------------- geometry

nk_box* box(void* obj) {
    nk_mesh* m = as_mesh(obj);
    // Without vertices there is no box, even if set_box has stored one.
    if (!m->vertex0) return nullptr;
    // A box with min[0] <= max[0] is taken as valid and returned as it is, including one given
    // through set_box. The mesh keeps ownership of the result.
    if (m->box && m->box->min[0] <= m->box->max[0]) return m->box;
    if (!m->box && !(m->box = nk_box_new(3))) return nullptr;
    // Starting from a vertex instead of zeros keeps the origin out of the box when the mesh does
    // not reach it.
    nk_vec_copy(m->vertex0->x, m->box->min, 3);
    nk_vec_copy(m->vertex0->x, m->box->max, 3);
    walk(m->vertex0, [&](nk_meshvertex* v) { return nk_box_extend(m->box, v->x, m->box, 3), true; });
    return m->box;
}

int box_invalidate(void* obj) {
    nk_mesh* m = as_mesh(obj);
    // Only x is made inverted, 1 above -1, since that is the coordinate box tests. The memory is
    // kept for the next computation.
    if (m->box) m->box->min[0] = 1.0, m->box->max[0] = -1.0;
    return 0;
}

int get_box(void* obj, double* min, double* max) {
    nk_box* b = nk_ob_box(obj);
    if (!b) return -1;
    if (min) nk_vec_copy(b->min, min, 3);
    if (max) nk_vec_copy(b->max, max, 3);
    return 0;
}

int set_box(void* obj, const double* min, const double* max) {
    nk_mesh* m = as_mesh(obj);
    if (!m->box && !(m->box = nk_box_new(3))) return -1;
    nk_vec_copy(min, m->box->min, 3);
    nk_vec_copy(max, m->box->max, 3);
    return 0;
}

int dim(void*) { return 3; }

// Applies an element operation to every face, edge and vertex; the cached
// box no longer holds afterwards.
template <class F>
int each_element(nk_mesh* m, F op) {
    int failed = 0;
    // The comparison binds tighter than |=, so failed gathers 0 or 1 from each call. A failing
    // element does not stop the rest, so after -1 the mesh may be partly changed.
    walk(m->face0, [&](nk_meshface* f) { return failed |= op(f) != 0, true; });
    walk(m->edge0, [&](nk_meshedge* e) { return failed |= op(e) != 0, true; });
    walk(m->vertex0, [&](nk_meshvertex* v) { return failed |= op(v) != 0, true; });
    // Done even after failures, because some elements may have moved.
    box_invalidate(m);
    return failed ? -1 : 0;
}

int reflect(void* obj, const double* p, const double* n) {
    return each_element(as_mesh(obj), [&](void* x) { return nk_ob_reflect(x, p, n); });
}
int scale(void* obj, const double* c, double s) {
    return each_element(as_mesh(obj), [&](void* x) { return nk_ob_scale(x, c, s); });
}
int transform(void* obj, double** mat) {
    return each_element(as_mesh(obj), [&](void* x) { return nk_ob_transform(x, mat); });
}
int translate(void* obj, const double* v) {
    return each_element(as_mesh(obj), [&](void* x) { return nk_ob_translate(x, v); });
}

// Reading and writing go to no_stream, which reports -1, so a mesh cannot be streamed through this
// record.
nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_MESH",
    .reserved = 0,
    .size = sizeof(nk_mesh),
    .messages = &messages,
    .check = check,
    .check_print = check_print,
    .compare = compare,
    .copy = copy,
    .create = create,
    .destroy = destroy,
    .print = print,
    .read = no_stream,
    .write = no_stream,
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
};

}  // namespace

// The table must reach at least index NK_MESH. It keeps a pointer to the static record, so nothing
// here needs releasing.
nk_class_record** nk_mesh_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_MESH] = &record;
    return table;
}

int nk_display_bezier(int count, double* points) {
    return nk_spline_display_hook ? nk_spline_display_hook(count, points) : -1;
}

int nk_ceil_multiple(int n, int step) {
    if (step <= 0) return n;
    // For n = 9 and step = 8 the remainder is 1 and the result 9 + 7 = 16; 16 stays 16 and 0 stays
    // 0. A step of 0 or less has already returned n, which avoids dividing by zero.
    const int r = n % step;
    return r == 0 ? n : n + (step - r);
}
