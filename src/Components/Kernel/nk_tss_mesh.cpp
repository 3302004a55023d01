/*
 * Implements a polygon mesh as a registered class, with storage, consistency checks, comparison,
 * deep copy, printing, streaming and a bounding box. Polygons, edges and vertices each sit in a
 * mesh-wide ring with a count, and a polygon's edges form a second ring through pnext and pprev.
 * Elements are carved from pooled blocks that belong to the mesh and are released with it. Copy,
 * write and print renumber the rings first, because they turn links into positions through each
 * element's index. Reading goes the other way: it collects checked records, creates the elements,
 * then links them by position.
 */
#include "Kernel/nk_tss_mesh.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// The position in the table is the number that run_checks reports, and entry 0 states how many
// messages follow. A new message therefore goes at the end, with the count in entry 0 raised.
const char* const check_messages[] = {
    "0: 25 (number of valid NK_TSS_MESH nk_check() messages)",
    "1: The NK_TSS_MESH object class record is corrupt",
    "2: Polygon list is not a loop",
    "3: Polygon loop is corrupted",
    "4: Polygon has no edges",
    "5: Polygon edge list is not a loop",
    "6: Polygon edge loop is corrupted",
    "7: Edge has incorrect owner",
    "8: Polygon edge loop has wrong size",
    "9: Polygon loop has wrong size",
    "10: Edge list is not a loop",
    "11: Edge loop is corrupted",
    "12: Edge has no owner",
    "13: Edge twin relationship is corrupted",
    "14: Edge twin has different vertices",
    "15: Polygon edges don't meet (polygon may have multiple components)",
    "16: Cannot get domain of pedge",
    "17: Edge s is outside pedge curve domain",
    "18: Cannot get domain of edge",
    "19: Edge t is outside edge curve domain",
    "20: Cannot get domain of surface",
    "21: Edge uv is outside surface domain",
    "22: Vertex list is not a loop",
    "23: Vertex loop is corrupted",
    "24: Vertex has no incident edges",
    "25: Vertex is not present in incident edge",
};
// Indexed by the return value of compare, with the count in entry 0 as above.
const char* const compare_messages[] = {
    "0: 4 (number of valid NK_TSS_MESH nk_compare() messages)",
    "1: Meshes have different numbers of polygons",
    "2: Meshes have different numbers of edges",
    "3: Meshes have different numbers of vertices",
    "4: Meshes have different maximum subdivision levels",
};
const nk_message_tables messages = {check_messages, compare_messages};

// Class ids for which run_checks tests an edge end's uv against the domain; ends on any other
// class are passed over.
enum { SURFACE_ID = 20, FACE_ID = 27 };

nk_tss_mesh* as_mesh(void* obj) { return static_cast<nk_tss_mesh*>(obj); }

// ---------------------------------------------------------------- pools

template <typename T>
T* take(nk_tss_block** ring, int block_size) {
    // The ring's last block is the one being filled, and those before it are full. With 20 items
    // per block, the 21st request finds free at 0 and appends a second block.
    nk_tss_block* block = *ring ? (*ring)->prev : nullptr;
    if (!block || block->free == 0) {
        // A size below 1 cannot hold the requested item, so the request fails before anything is
        // allocated.
        if (block_size < 1) return nullptr;
        auto* fresh = static_cast<nk_tss_block*>(nk_malloc_hook(sizeof(nk_tss_block)));
        if (!fresh) return nullptr;
        fresh->items = nk_malloc_hook(sizeof(T) * static_cast<std::size_t>(block_size));
        if (!fresh->items) {
            // The block header is not in the ring yet, so it has to be given back here or it would
            // be lost.
            void* raw = fresh;
            nk_free_hook(&raw, sizeof(nk_tss_block));
            return nullptr;
        }
        // The capacity is kept beside the free count because free_blocks must hand the hook the
        // same byte size that was allocated, even if the mesh's block size has changed since.
        fresh->capacity = fresh->free = block_size;
        fresh->next_free = fresh->items;
        if (*ring) {
            fresh->prev = (*ring)->prev;
            fresh->next = *ring;
            (*ring)->prev->next = fresh;
            (*ring)->prev = fresh;
        } else {
            *ring = fresh->next = fresh->prev = fresh;
        }
        block = fresh;
    }
    T* item = static_cast<T*>(block->next_free);
    // Once the last item is handed out next_free stays on it; the free count of 0 is what stops it
    // from being used again.
    if (--block->free > 0) block->next_free = item + 1;
    // Items start zeroed, so links and counts not set by the caller read as null and 0.
    std::memset(static_cast<void*>(item), 0, sizeof(T));
    return item;
}

template <typename T>
void free_blocks(nk_tss_block** ring) {
    nk_tss_block* block = *ring;
    if (!block) return;
    // Opens the ring after its last block, so the walk below ends on null instead of returning to
    // a freed block. Items are not released one by one, and pointers to them die here.
    block->prev->next = nullptr;
    while (block) {
        nk_tss_block* next = block->next;
        nk_free_hook(&block->items, sizeof(T) * static_cast<std::size_t>(block->capacity));
        void* raw = block;
        nk_free_hook(&raw, sizeof(nk_tss_block));
        block = next;
    }
    *ring = nullptr;
}

template <typename T>
void ring_append(T** ring, T* item) {
    // A single item is its own next and prev. Later items go between the last one and the first,
    // so the ring keeps the order of insertion and its head never moves.
    if (!*ring) {
        *ring = item->next = item->prev = item;
        return;
    }
    item->prev = (*ring)->prev;
    item->next = *ring;
    (*ring)->prev->next = item;
    (*ring)->prev = item;
}

// Numbers count elements of a ring from its first; the walk ends early at a
// missing link or back at the first.
template <typename T>
void number(T* first, int count) {
    T* x = first;
    for (int i = 0; i < count && x; ++i) {
        x->index = i;
        x = x->next;
        if (x == first) break;
    }
}

// ---------------------------------------------------------------- check

int run_checks(nk_tss_mesh* mesh, bool print, int indent) {
    int failed = 0;
    // In quiet mode fail returns true, so the caller returns its number at once. In printing mode
    // it prints the message and returns false, so the checks go on. The first number is kept
    // either way.
    auto fail = [&](int number) {
        if (print) nk_message_print(mesh, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    // The printing check answers 100 if anything failed and 0 otherwise; the quiet one answers
    // with the message number.
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    nk_tss_mesh_renumber(mesh);
    if (nk_class_record_check(NK_TSS_MESH, NK_GOB, "NK_TSS_MESH", sizeof(nk_tss_mesh)) != 0 && fail(1))
        return 1;

    // Polygons and their edge rings.
    nk_tss_polygon* p = mesh->polygons;
    // Cleared when the walk breaks off at a missing link, since p is then not the place where a
    // full walk ends and the closing test after the loop would report a second, false error.
    bool walked = true;
    for (int i = 0; i < mesh->npolygons; ++i, p = p->next) {
        if (!p || !p->next || !p->prev) {
            fail(2);
            if (!print) return 2;
            walked = false;
            break;
        }
        if (p->next->prev != p && fail(3)) return 3;
        if (p->nedges == 0 && fail(4)) return 4;
        nk_tss_edge* e = p->first;
        // Serves the edge ring as walked serves the polygon ring.
        bool ring = true;
        for (int k = 0; k < p->nedges; ++k, e = e->pnext) {
            if (!e || !e->pnext || !e->pprev) {
                fail(5);
                if (!print) return 5;
                ring = false;
                break;
            }
            if (e->pnext->pprev != e && fail(6)) return 6;
            if (e->owner != p && fail(7)) return 7;
        }
        // After nedges steps the walk must be back at the first edge. With nedges 3 on a ring of 4
        // edges it stands on the fourth, which gives message 8.
        if (ring && e != p->first && fail(8)) return 8;
    }
    if (walked && p != mesh->polygons && fail(9)) return 9;

    // Edges, their twins and their end parameters.
    nk_tss_edge* e = mesh->edges;
    for (int i = 0; i < mesh->nedges; ++i, e = e->next) {
        if (!e || !e->next || !e->prev) {
            fail(10);
            if (!print) return 10;
            break;
        }
        // This catches edges that no polygon walk reached. In printing mode the loop goes on with
        // the same edge, which is why the later test of its neighbours checks both links again.
        if ((!e->pnext || !e->pprev) && fail(5)) return 5;
        if (e->next->prev != e && fail(11)) return 11;
        if (!e->owner && fail(12)) return 12;
        if (e->twin) {
            if (e->twin->twin != e && fail(13)) return 13;
            // Twins run in opposite directions along the same side: if one goes from A to B, the
            // other must go from B to A.
            if ((e->twin->start != e->end || e->twin->end != e->start) && fail(14)) return 14;
        }
        // Compares vertex pointers, not positions, so two distinct vertices at the same place
        // still count as edges that do not meet.
        if (e->pnext && e->pprev && (e->start != e->pprev->end || e->end != e->pnext->start) && fail(15))
            return 15;
        for (const nk_tss_end& end : e->ends) {
            int id = nk_class_id(end.srf);
            if (id != SURFACE_ID && id != FACE_ID) continue;
            double d[4];
            if (nk_domain(end.srf, d) != 0) {
                // Without a domain there is nothing to compare uv with, so the printing check
                // moves on to the other end.
                if (fail(20)) return 20;
                continue;
            }
            // The box borrows the two halves of d as its corners: d[0], d[1] are the minimum and
            // d[2], d[3] the maximum.
            nk_box rect{d, d + 2};
            if (!nk_box_near(&rect, end.uv, nk_tol_1e20, 2)) {
                std::fprintf(stderr, "Object: %s\n", nk_class_name(id));
                std::fprintf(stderr, "Parameters: %d\n", nk_ob_nparams(end.srf));
                std::fprintf(stderr, "Domain: (%g, %g) to (%g, %g)\n", d[0], d[1], d[2], d[3]);
                std::fprintf(stderr, "Point:  (%g, %g)\n", end.uv[0], end.uv[1]);
                if (fail(21)) return 21;
            }
        }
    }

    // Vertices.
    nk_tss_vertex* v = mesh->vertices;
    for (int i = 0; i < mesh->nvertices; ++i, v = v->next) {
        if (!v || !v->next) {
            fail(22);
            if (!print) return 22;
            break;
        }
        if (v->next->prev != v && fail(23)) return 23;
        // The edge is tested before it is followed, so a vertex without one gives message 24 and
        // skips the test for 25.
        if (!v->edge) {
            if (fail(24)) return 24;
        } else if (v->edge->start != v && v->edge->end != v && fail(25)) {
            return 25;
        }
    }
    return result();
}

int check(void* obj) { return run_checks(as_mesh(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_mesh(obj), true, indent); }

// Looks at the three counts and the subdivision level alone; meshes with equal counts but
// different links or positions compare as 0. The first difference found decides the number.
int compare(void* x, void* y) {
    nk_tss_mesh *a = as_mesh(x), *b = as_mesh(y);
    if (a->npolygons != b->npolygons) return 1;
    if (a->nedges != b->nedges) return 2;
    if (a->nvertices != b->nvertices) return 3;
    if (a->max_level != b->max_level) return 4;
    return 0;
}

// ---------------------------------------------------------------- create, destroy

void* create(nk_class_record*) { return nk_tss_mesh_new(20, 40, 20); }

int destroy(void** obj) {
    nk_tss_mesh* mesh = as_mesh(*obj);
    // The blocks are reached through pools, so they are freed before pools itself, and the mesh's
    // own memory goes last. Surfaces referred to by the edge ends are left alone.
    nk_box_free(&mesh->box, 3);
    if (mesh->pools) {
        free_blocks<nk_tss_polygon>(&mesh->pools->polygons);
        free_blocks<nk_tss_edge>(&mesh->pools->edges);
        free_blocks<nk_tss_vertex>(&mesh->pools->vertices);
        void* raw = mesh->pools;
        nk_free_hook(&raw, sizeof(nk_tss_pools));
    }
    return nk_base::destroy(obj, sizeof(nk_tss_mesh));
}

// ---------------------------------------------------------------- elements by index

// Pointer arrays of a mesh's rings by position, through the memory hooks.
template <typename T>
struct ByIndex {
    // The array starts uninitialized. It is filled either by fill from an existing ring or slot by
    // slot as new elements are made, and at must not be used on a slot before that.
    T** items = nullptr;
    int count = 0;
    explicit ByIndex(int n) : count(n) {
        if (n > 0) items = static_cast<T**>(nk_malloc_hook(sizeof(T*) * static_cast<std::size_t>(n)));
    }
    ~ByIndex() {
        if (!items) return;
        // Frees the pointer array alone; the elements belong to their mesh's pools.
        void* raw = items;
        nk_free_hook(&raw, sizeof(T*) * static_cast<std::size_t>(count));
    }
    ByIndex(const ByIndex&) = delete;
    ByIndex& operator=(const ByIndex&) = delete;
    // A null array is a failure only when something was to be stored, so an empty ring passes.
    bool ok() const { return count == 0 || items; }
    // The ring's elements in order; false when it is shorter than count.
    bool fill(T* first) {
        // The walk stops after count elements, since a closed ring would never reach null.
        T* x = first;
        for (int i = 0; i < count; ++i, x = x->next) {
            if (!x) return false;
            items[i] = x;
        }
        return true;
    }
    T* at(int i) const { return i >= 0 && i < count ? items[i] : nullptr; }
};

// The element of `to` at the position that x holds in `from`, or null when
// x is not an element of that ring.
template <typename T>
T* mapped(const ByIndex<T>& from, const ByIndex<T>& to, const T* x) {
    // The index alone proves nothing, as x may come from another mesh or be unnumbered. Only if
    // the slot at that index holds x itself is the position used: an edge found at slot 5 maps to
    // slot 5 of the copy.
    if (!x || from.at(x->index) != x) return nullptr;
    return to.at(x->index);
}

// A deep copy: elements, links and twins rebuilt by position, as the reader
// does (issue 87: an empty mesh is no copy).
void* copy(void* obj) {
    nk_tss_mesh* m = as_mesh(obj);
    nk_tss_pools* pools = m->pools;
    nk_tss_mesh* c = pools ? nk_tss_mesh_new(pools->poly_block, pools->edge_block, pools->vertex_block)
                           : nk_tss_mesh_new(20, 40, 20);
    if (!c) return nullptr;
    c->max_level = m->max_level;
    // Must come before any call of mapped, which reads the index of the source elements.
    nk_tss_mesh_renumber(m);
    ByIndex<nk_tss_polygon> sp(m->npolygons), cp(m->npolygons);
    ByIndex<nk_tss_edge> se(m->nedges), ce(m->nedges);
    ByIndex<nk_tss_vertex> sv(m->nvertices), cv(m->nvertices);
    bool ok = sp.ok() && cp.ok() && se.ok() && ce.ok() && sv.ok() && cv.ok() && sp.fill(m->polygons) &&
              se.fill(m->edges) && sv.fill(m->vertices);
    // All elements are created before any link is set, because a link may point to an element that
    // comes later in its ring. The add functions also bring the copy's counts up to those of the
    // source.
    for (int i = 0; ok && i < m->npolygons; ++i) {
        ok = (cp.items[i] = nk_tss_polygon_new(c)) != nullptr;
        if (ok) nk_tss_add_polygon(c, cp.items[i]);
    }
    for (int i = 0; ok && i < m->nedges; ++i) {
        ok = (ce.items[i] = nk_tss_edge_new(c)) != nullptr;
        if (ok) nk_tss_add_edge(c, ce.items[i]);
    }
    for (int i = 0; ok && i < m->nvertices; ++i) {
        ok = (cv.items[i] = nk_tss_vertex_new(c)) != nullptr;
        if (ok) nk_tss_add_vertex(c, cv.items[i]);
    }
    for (int i = 0; ok && i < m->npolygons; ++i) {
        const nk_tss_polygon* s = sp.items[i];
        nk_tss_polygon* d = cp.items[i];
        d->level = s->level, d->index = i, d->nedges = s->nedges;
        // A link to something outside the source's rings becomes null in the copy, so the copy
        // never points into the source's elements.
        d->first = mapped(se, ce, s->first);
    }
    for (int i = 0; ok && i < m->nedges; ++i) {
        const nk_tss_edge* s = se.items[i];
        nk_tss_edge* d = ce.items[i];
        d->index = i, d->boundary = s->boundary;
        d->pnext = mapped(se, ce, s->pnext), d->pprev = mapped(se, ce, s->pprev);
        d->twin = mapped(se, ce, s->twin);
        d->owner = mapped(sp, cp, s->owner);
        d->start = mapped(sv, cv, s->start), d->end = mapped(sv, cv, s->end);
        // Copies uv, s, t and the object pointers of each end as they are: both meshes then refer
        // to the same surfaces.
        d->ends[0] = s->ends[0], d->ends[1] = s->ends[1];
    }
    for (int i = 0; ok && i < m->nvertices; ++i) {
        const nk_tss_vertex* s = sv.items[i];
        nk_tss_vertex* d = cv.items[i];
        d->index = i;
        d->edge = mapped(se, ce, s->edge);
        // Position and all seven data values are carried over, unlike in the stream, which holds
        // the position only.
        nk_vec_copy(s->position, d->position, 3);
        nk_vec_copy(s->data, d->data, 7);
    }
    // A box is copied only if the source has one; otherwise the box method builds it on first use.
    if (ok && m->box) {
        c->box = nk_box_new(3);
        ok = c->box != nullptr;
        if (ok) nk_box_copy(m->box, c->box, 3);
    }
    // Any failed step above leaves ok false and skips the rest. The elements made so far lie in
    // the copy's own pools, so giving up the copy gives them up too.
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    return c;
}

// ---------------------------------------------------------------- print

int print(void* obj, int level) {
    nk_tss_mesh* m = as_mesh(obj);
    char line[1024];
    auto out = [&](const char* format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        nk_print_hook(line);
    };
    // The index is evaluated before the call, so callers must guard the null pointer themselves
    // and pass any number in its place.
    auto index_or_null = [&](const char* label, const void* x, int index) {
        nk_print_hook(label);
        if (x)
            out("%d\n", index);
        else
            nk_print_hook("NULL\n");
    };
    out("Number of polygons:        %d\n", m->npolygons);
    out("Number of edges:           %d\n", m->nedges);
    out("Number of vertices:        %d\n", m->nvertices);
    out("Maximum subdivision level: %d\n", m->max_level);
    // Level 1 stops at the summary; other levels go on to list each element.
    if (level == 1) return 0;
    // Links are printed as positions, so the indices must match the order in which the loops below
    // visit the rings.
    nk_tss_mesh_renumber(m);
    nk_tss_polygon* p = m->polygons;
    for (int i = 0; i < m->npolygons && p; ++i, p = p->next) {
        out("Polygon %d:\n", i);
        out("   Subdivision level:  %d\n", p->level);
        out("   Number of edges:    %d\n", p->nedges);
        nk_print_hook("   Edges:             ");
        nk_tss_edge* e = p->first;
        // Bounded by nedges as well as by null, because the edges form a closed ring.
        for (int k = 0; k < p->nedges && e; ++k, e = e->pnext) out(" %d", e->index);
        nk_print_hook("\n");
    }
    nk_tss_edge* e = m->edges;
    for (int j = 0; j < m->nedges && e; ++j, e = e->next) {
        out("Edge %d:\n", j);
        index_or_null("   Next in polygon:     ", e->pnext, e->pnext ? e->pnext->index : 0);
        index_or_null("   Previous in polygon: ", e->pprev, e->pprev ? e->pprev->index : 0);
        nk_print_hook("   Along boundary:      ");
        nk_print_hook(e->boundary ? "yes\n" : "no\n");
        index_or_null("   Owner polygon:       ", e->owner, e->owner ? e->owner->index : 0);
        index_or_null("   Twin edge:           ", e->twin, e->twin ? e->twin->index : 0);
        // A missing vertex shows as -1, which no element can have as its position.
        out("   Start vertex:        %d (%g, %g)\n", e->start ? e->start->index : -1, e->ends[0].uv[0],
            e->ends[0].uv[1]);
        out("   End vertex:          %d (%g, %g)\n", e->end ? e->end->index : -1, e->ends[1].uv[0],
            e->ends[1].uv[1]);
    }
    nk_tss_vertex* v = m->vertices;
    for (int k = 0; k < m->nvertices && v; ++k, v = v->next) {
        out("Vertex %d:\n", k);
        index_or_null("   First incident edge: ", v->edge, v->edge ? v->edge->index : 0);
        out("   Position:            (%g, %g, %g)\n", v->position[0], v->position[1], v->position[2]);
    }
    return 0;
}

// ---------------------------------------------------------------- stream

// The writer refuses a mesh whose rings are shorter than their counts or
// whose links that the body numbers are missing, since no reader could
// rebuild it.
bool block_size_ok(int size) { return size >= 1 && size <= NK_TSS_MAX_BLOCK; }

// Tests the whole mesh before write puts out its first number, so a refused mesh leaves the stream
// untouched. It relies on the indices that renumbering has just set.
bool writable(nk_tss_mesh* m) {
    if (m->npolygons < 0 || m->nedges < 0 || m->nvertices < 0 || !m->pools) return false;
    // Block sizes go into the stream, so only those a reader accepts.
    const nk_tss_pools& pools = *m->pools;
    if (!block_size_ok(pools.poly_block) || !block_size_ok(pools.edge_block) ||
        !block_size_ok(pools.vertex_block))
        return false;
    // Accepts an element that exists and whose index lies within its ring's count, the same range
    // that read demands.
    auto in = [](const auto* x, int count) { return x && x->index >= 0 && x->index < count; };
    nk_tss_polygon* p = m->polygons;
    for (int i = 0; i < m->npolygons; ++i, p = p->next)
        if (!p || p->nedges < 0 || (p->nedges > 0 && !in(p->first, m->nedges))) return false;
    nk_tss_edge* e = m->edges;
    for (int i = 0; i < m->nedges; ++i, e = e->next)
        if (!e || !in(e->pnext, m->nedges) || (e->twin && !in(e->twin, m->nedges)) ||
            !in(e->start, m->nvertices) || !in(e->end, m->nvertices))
            return false;
    // The stream stores an edge index for each vertex without a way to say none, so a vertex with
    // no edge makes the mesh unwritable.
    nk_tss_vertex* v = m->vertices;
    for (int i = 0; i < m->nvertices; ++i, v = v->next)
        if (!v || !in(v->edge, m->nedges)) return false;
    return true;
}

// The order is counts and level, polygons, edges, vertices, then block sizes; read depends on it.
// Neither pprev nor owner is written, since both follow from pnext and from each polygon's first
// edge.
int write(void* obj, void* stream) {
    nk_tss_mesh* m = as_mesh(obj);
    nk_tss_mesh_renumber(m);
    if (!writable(m)) return -1;
    int head[4] = {m->npolygons, m->nedges, m->nvertices, m->max_level};
    if (nk_write_ints(head, 4, stream) != 4) return -1;
    nk_tss_polygon* p = m->polygons;
    for (int i = 0; i < m->npolygons; ++i, p = p->next) {
        int values[3] = {p->level, p->nedges, p->first ? p->first->index : 0};
        // A polygon without edges has no first edge and takes two numbers instead of three. The
        // reader sees nedges 0 and does not look for the third.
        int n = p->nedges > 0 ? 3 : 2;
        if (nk_write_ints(values, n, stream) != n) return -1;
    }
    nk_tss_edge* e = m->edges;
    for (int i = 0; i < m->nedges; ++i, e = e->next) {
        // The twin is shifted by one so that 0 can mean none: a twin at position 4 is written as
        // 5.
        int values[5] = {e->pnext->index, e->boundary, e->twin ? e->twin->index + 1 : 0, e->start->index,
                         e->end->index};
        if (nk_write_ints(values, 5, stream) != 5) return -1;
        for (const nk_tss_end& end : e->ends) {
            // The surface an end lies on is not written, so an edge that is read back has the
            // parameters but no surface.
            double d[4] = {end.uv[0], end.uv[1], end.s, end.t};
            if (nk_write_doubles(d, 4, stream) != 4) return -1;
        }
    }
    nk_tss_vertex* v = m->vertices;
    for (int i = 0; i < m->nvertices; ++i, v = v->next) {
        if (nk_write_ints(&v->edge->index, 1, stream) != 1 || nk_write_doubles(v->position, 3, stream) != 3)
            return -1;
    }
    int blocks[3] = {m->pools->poly_block, m->pools->edge_block, m->pools->vertex_block};
    return nk_write_ints(blocks, 3, stream) == 3 ? 0 : -1;
}

// A growing array through the memory hooks, for what the reader holds until
// every element has arrived: it never grows ahead of the data.
template <typename T>
struct Growing {
    // Elements are moved with memcpy and never constructed or destroyed, so T has to be a plain
    // record.
    T* items = nullptr;
    int size = 0, capacity = 0;
    ~Growing() { release(); }
    void release() {
        if (!items) return;
        void* raw = items;
        nk_free_hook(&raw, sizeof(T) * static_cast<std::size_t>(capacity));
        items = nullptr;
        size = capacity = 0;
    }
    bool push(const T& value) {
        if (size == capacity) {
            // Capacity goes 16, 32, 64 and so on. A header that claims a billion polygons costs
            // nothing until their records really arrive.
            int grown = capacity == 0 ? 16 : 2 * capacity;
            auto* bigger = static_cast<T*>(nk_malloc_hook(sizeof(T) * static_cast<std::size_t>(grown)));
            // On failure the old array is still in place and is freed by the destructor.
            if (!bigger) return false;
            if (size)
                std::memcpy(static_cast<void*>(bigger), items, sizeof(T) * static_cast<std::size_t>(size));
            // release sets size to 0, so the number of items moved has to be saved first.
            int kept = size;
            release();
            items = bigger, size = kept, capacity = grown;
        }
        items[size++] = value;
        return true;
    }
};

// The fields stand in stream order, because read fills level and nedges with one call that starts
// at level.
struct PolygonRecord {
    int level, nedges, first;
};
// The five ints are read in one call from pnext on and the eight doubles in another. Each row of
// ends holds u, v, s, t, and twin keeps its shift by one.
struct EdgeRecord {
    int pnext, boundary, twin, start, end;
    double ends[2][4];
};
// Holds the index of the incident edge until the edges exist to point to.
struct VertexRecord {
    int edge;
    double position[3];
};

int read(void* stream, void* obj) {
    nk_tss_mesh* m = as_mesh(obj);
    int head[4];
    if (nk_read_ints(head, 4, stream) != 4) return -1;
    const int np = head[0], ne = head[1], nv = head[2];
    // Issue 87: counts and indices from the stream are checked before any of
    // them becomes a block size or a link.
    if (np < 0 || ne < 0 || nv < 0) return -1;
    // The mesh is touched here for the first time; apart from this value it stays as it was until
    // all records and block sizes have been accepted.
    m->max_level = head[3];
    Growing<PolygonRecord> polygons;
    Growing<EdgeRecord> edges;
    Growing<VertexRecord> vertices;
    auto index = [](int i, int count) { return i >= 0 && i < count; };
    for (int i = 0; i < np; ++i) {
        // The -1 stays in first for a polygon without edges, whose record has no third number. The
        // linking pass skips such polygons before using it.
        PolygonRecord r{0, 0, -1};
        if (nk_read_ints(&r.level, 2, stream) != 2 || r.nedges < 0 || r.nedges > ne) return -1;
        if (r.nedges > 0 && (nk_read_ints(&r.first, 1, stream) != 1 || !index(r.first, ne))) return -1;
        if (!polygons.push(r)) return -1;
    }
    for (int i = 0; i < ne; ++i) {
        EdgeRecord r;
        if (nk_read_ints(&r.pnext, 5, stream) != 5 || nk_read_doubles(&r.ends[0][0], 8, stream) != 8)
            return -1;
        // The twin may equal ne, unlike the other indices, because of its shift: with 6 edges, 6
        // means the edge at position 5 and 0 means none.
        if (!index(r.pnext, ne) || r.twin < 0 || r.twin > ne || !index(r.start, nv) || !index(r.end, nv))
            return -1;
        if (!edges.push(r)) return -1;
    }
    for (int i = 0; i < nv; ++i) {
        VertexRecord r;
        if (nk_read_ints(&r.edge, 1, stream) != 1 || nk_read_doubles(r.position, 3, stream) != 3 ||
            !index(r.edge, ne))
            return -1;
        if (!vertices.push(r)) return -1;
    }
    int blocks[3];
    // The block sizes outlive the read: every later allocation of the mesh
    // (a copy's first element too) takes a block of that many elements.
    if (nk_read_ints(blocks, 3, stream) != 3 || !block_size_ok(blocks[0]) || !block_size_ok(blocks[1]) ||
        !block_size_ok(blocks[2]))
        return -1;

    // Every element has arrived: one block per kind, indices turned into links.
    m->pools->poly_block = np, m->pools->edge_block = ne, m->pools->vertex_block = nv;
    // With the pool sizes set to the counts, 500 edges come from a single block of 500. A count of
    // 0 leaves a size of 0, which does no harm as no element of that kind is requested.
    ByIndex<nk_tss_polygon> ps(np);
    ByIndex<nk_tss_edge> es(ne);
    ByIndex<nk_tss_vertex> vs(nv);
    if (!ps.ok() || !es.ok() || !vs.ok()) return -1;
    for (int i = 0; i < np; ++i) {
        if (!(ps.items[i] = nk_tss_polygon_new(m))) return -1;
        nk_tss_add_polygon(m, ps.items[i]);
        // The elements arrive in stream order, so the loop counter is already their position and
        // no renumbering is needed.
        ps.items[i]->index = i;
        ps.items[i]->level = polygons.items[i].level;
        ps.items[i]->nedges = polygons.items[i].nedges;
    }
    for (int i = 0; i < ne; ++i) {
        if (!(es.items[i] = nk_tss_edge_new(m))) return -1;
        nk_tss_add_edge(m, es.items[i]);
        nk_tss_edge* e = es.items[i];
        const EdgeRecord& r = edges.items[i];
        e->index = i, e->boundary = r.boundary;
        for (int k = 0; k < 2; ++k) {
            e->ends[k].uv[0] = r.ends[k][0], e->ends[k].uv[1] = r.ends[k][1];
            e->ends[k].s = r.ends[k][2], e->ends[k].t = r.ends[k][3];
        }
    }
    for (int i = 0; i < nv; ++i) {
        if (!(vs.items[i] = nk_tss_vertex_new(m))) return -1;
        nk_tss_add_vertex(m, vs.items[i]);
        vs.items[i]->index = i;
        // Edges were created in the loop before, so this link can be set at once. Links between
        // edges, and from edges to vertices, must wait until both kinds are complete.
        vs.items[i]->edge = es.items[vertices.items[i].edge];
        nk_vec_copy(vertices.items[i].position, vs.items[i]->position, 3);
    }
    for (int i = 0; i < ne; ++i) {
        nk_tss_edge* e = es.items[i];
        const EdgeRecord& r = edges.items[i];
        e->pnext = es.items[r.pnext];
        // Each edge tells its successor who precedes it, which restores the backward links that
        // the stream leaves out.
        e->pnext->pprev = e;
        e->twin = r.twin > 0 ? es.items[r.twin - 1] : nullptr;
        e->start = vs.items[r.start], e->end = vs.items[r.end];
    }
    for (int i = 0; i < np; ++i) {
        nk_tss_polygon* p = ps.items[i];
        if (p->nedges == 0) continue;
        p->first = es.items[polygons.items[i].first];
        nk_tss_edge* e = p->first;
        // Every edge has received a pnext by now, so the walk cannot meet null, whatever order the
        // stream gave.
        for (int k = 0; k < p->nedges; ++k, e = e->pnext) e->owner = p;
    }
    // Replaces the temporary sizes. The blocks made above are full, so the next new element starts
    // a block of the size stored in the stream.
    m->pools->poly_block = blocks[0], m->pools->edge_block = blocks[1], m->pools->vertex_block = blocks[2];
    return 0;
}

// ---------------------------------------------------------------- geometry slots

nk_box* box(void* obj) {
    nk_tss_mesh* m = as_mesh(obj);
    // The box is created on first request and then kept. As long as it is set it is returned
    // without a look at the vertices, so code that moves them must invalidate it.
    if (!m->box && !(m->box = nk_box_new(3))) return nullptr;
    if (nk_box_is_set(m->box)) return m->box;
    nk_tss_vertex* v = m->vertices;
    // The first vertex does not take the box as its starting extent, since the corners held there
    // are still those of an unset box. An empty mesh skips the loop and returns the box unset.
    for (int i = 0; i < m->nvertices && v; ++i, v = v->next)
        nk_box_extend(i == 0 ? nullptr : m->box, v->position, m->box, 3);
    return m->box;
}

int box_invalidate(void* obj) {
    nk_tss_mesh* m = as_mesh(obj);
    // An x range turned inside out, from 1 to -1, marks the box as unset, and the next request
    // computes it again. Without a box there is nothing to mark.
    if (m->box) m->box->min[0] = 1.0, m->box->max[0] = -1.0;
    return 0;
}

int get_box(void* obj, double* min, double* max) {
    nk_box* b = nk_ob_box(obj);
    // An empty mesh has a box with nothing in it: no corners to give.
    if (!b || !nk_box_is_set(b)) return -1;
    if (min) nk_vec_copy(b->min, min, 3);
    if (max) nk_vec_copy(b->max, max, 3);
    return 0;
}

// Either corner may be null and then keeps its value. The given corners are not compared with the
// vertices, and the box method returns them until the box is invalidated.
int set_box(void* obj, const double* min, const double* max) {
    nk_tss_mesh* m = as_mesh(obj);
    if (!m->box && !(m->box = nk_box_new(3))) return -1;
    if (min) nk_vec_copy(min, m->box->min, 3);
    if (max) nk_vec_copy(max, m->box->max, 3);
    return 0;
}

int dim(void*) { return 3; }
// These four refuse with -1 and leave the mesh as it is.
int no_reflect(void*, const double*, const double*) { return -1; }
int no_scale(void*, const double*, double) { return -1; }
int no_transform(void*, double**) { return -1; }
int no_translate(void*, const double*) { return -1; }

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_TSS_MESH",
    .reserved = 0,
    .size = sizeof(nk_tss_mesh),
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
    .sub = nk_base::no_sub,
    .count = nk_base::zero,
    .bytes = nk_base::zero,
    .display = nk_base::zero,
    .object_spare = {},
    .box = box,
    .box_invalidate = box_invalidate,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = no_reflect,
    .scale = no_scale,
    .transform = no_transform,
    .translate = no_translate,
};

}  // namespace

// Writes one slot, so the table must reach at least to index NK_TSS_MESH. The table is handed back
// to allow chained calls.
nk_class_record** nk_tss_mesh_register(nk_class_record** table) {
    table[NK_TSS_MESH] = &record;
    return table;
}

// The block sizes are only stored here: no block exists until the first element is requested, and
// a size below 1 makes that request return null.
nk_tss_mesh* nk_tss_mesh_new(int poly_block, int edge_block, int vertex_block) {
    auto* m = static_cast<nk_tss_mesh*>(nk_base::create(NK_TSS_MESH, sizeof(nk_tss_mesh)));
    if (!m) return nullptr;
    m->pools = static_cast<nk_tss_pools*>(nk_malloc_hook(sizeof(nk_tss_pools)));
    if (!m->pools) {
        void* raw = m;
        // The mesh has no box or blocks yet, so the base destroy is enough to take back its
        // memory.
        nk_base::destroy(&raw, sizeof(nk_tss_mesh));
        return nullptr;
    }
    *m->pools = nk_tss_pools{poly_block, edge_block, vertex_block, nullptr, nullptr, nullptr};
    return m;
}

// The polygon starts as a ring of its own and belongs to the mesh's pools, but it is neither
// counted nor reachable from the mesh until nk_tss_add_polygon is called.
nk_tss_polygon* nk_tss_polygon_new(nk_tss_mesh* m) {
    auto* p = take<nk_tss_polygon>(&m->pools->polygons, m->pools->poly_block);
    if (p) p->next = p->prev = p;
    return p;
}

nk_tss_edge* nk_tss_edge_new(nk_tss_mesh* m) {
    auto* e = take<nk_tss_edge>(&m->pools->edges, m->pools->edge_block);
    // Both rings, the mesh-wide one and the polygon's, start with the edge alone. Joining a
    // polygon means setting pnext, pprev and owner by hand.
    if (e) e->next = e->prev = e->pnext = e->pprev = e;
    return e;
}

nk_tss_vertex* nk_tss_vertex_new(nk_tss_mesh* m) {
    auto* v = take<nk_tss_vertex>(&m->pools->vertices, m->pools->vertex_block);
    if (!v) return nullptr;
    v->next = v->prev = v;
    // The one data value that does not start at 0.
    v->data[3] = -1e7;
    return v;
}

// Adds to count and ring together, which every bounded walk relies on. A polygon may be added once
// only, since a second call would overwrite its links and break the ring.
void nk_tss_add_polygon(nk_tss_mesh* m, nk_tss_polygon* p) {
    ++m->npolygons;
    ring_append(&m->polygons, p);
}

// Touches the mesh-wide ring only; the links within a polygon stay as they are.
void nk_tss_add_edge(nk_tss_mesh* m, nk_tss_edge* e) {
    ++m->nedges;
    ring_append(&m->edges, e);
}

void nk_tss_add_vertex(nk_tss_mesh* m, nk_tss_vertex* v) {
    ++m->nvertices;
    ring_append(&m->vertices, v);
}

// Sets each index to the position in its ring. Adding an element does not number it, so this has
// to run after additions and before any index is used.
nk_tss_mesh* nk_tss_mesh_renumber(nk_tss_mesh* m) {
    number(m->polygons, m->npolygons);
    number(m->edges, m->nedges);
    number(m->vertices, m->nvertices);
    return m;
}
