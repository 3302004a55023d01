/*
 * Exercises the tessellation mesh through the kernel's generic object calls: block allocation,
 * consistency checks, streaming, copying, comparing and printing. Most tests get a mesh from
 * build, which turns lists of vertex indices into linked polygons, edges and vertices, and then
 * damage one field or one stream integer to see which code comes back. Stream tests compare byte
 * vectors from written, so a read or copy passes only if it writes back identically. Where a
 * HeapScope is declared it precedes the objects it watches, and they must be released before its
 * live list is checked for emptiness.
 */
#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_stream.h"
#include "Kernel/nk_tss_mesh.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tessellation_mesh_test {
namespace {

// nk_ob_free gets the address of this function's own parameter, so the caller's pointer keeps its
// old value and must not be used afterwards.
void release(void* obj) { nk_ob_free(&obj); }

// The ring is circular, so the walk stops on meeting its start again; the n == 0 test lets the
// first pass through, when b still equals ring. A null ring gives 0.
int blocks(nk_tss_block* ring) {
    int n = 0;
    for (nk_tss_block* b = ring; b && (n == 0 || b != ring); b = b->next) ++n;
    return n;
}

// Polygons as rings of vertex indices; twins paired where two polygons share
// a side the opposite way.
nk_tss_mesh* build(const std::vector<std::vector<int>>& polygons, int nvertices) {
    auto* m = static_cast<nk_tss_mesh*>(nk_ob_new(NK_TSS_MESH));
    std::vector<nk_tss_vertex*> vs;
    for (int i = 0; i < nvertices; ++i) {
        nk_tss_vertex* v = nk_tss_vertex_new(m);
        // Each coordinate differs by vertex, so later expectations can be worked out from the
        // index: vertex 5 lies at (5, 25, -5).
        v->position[0] = i, v->position[1] = i * i, v->position[2] = -i;
        nk_tss_add_vertex(m, v);
        vs.push_back(v);
    }
    std::vector<nk_tss_edge*> all;
    for (std::size_t k = 0; k < polygons.size(); ++k) {
        const auto& ring = polygons[k];
        nk_tss_polygon* p = nk_tss_polygon_new(m);
        p->level = static_cast<int>(k);
        nk_tss_add_polygon(m, p);
        std::vector<nk_tss_edge*> es;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            nk_tss_edge* e = nk_tss_edge_new(m);
            e->owner = p;
            e->start = vs[ring[i]];
            // The modulus closes the ring: in a triangle the edge at i = 2 ends at ring[0].
            e->end = vs[ring[(i + 1) % ring.size()]];
            e->ends[0] = {nullptr, {0.1 * ring[i], 0.2}, 0.5, 0.25};
            e->ends[1] = {nullptr, {0.1 * ring[(i + 1) % ring.size()], 0.3}, 0.75, 1.5};
            // Later edges overwrite earlier ones, so a vertex ends up with the last edge built
            // that starts at it. The check wants the vertex's edge to start there.
            e->start->edge = e;
            nk_tss_add_edge(m, e);
            es.push_back(e);
        }
        for (std::size_t i = 0; i < es.size(); ++i) {
            es[i]->pnext = es[(i + 1) % es.size()];
            // The size is added before subtracting because i is unsigned; for i = 0 in a triangle
            // this gives (0 + 3 - 1) % 3 = 2, the last edge.
            es[i]->pprev = es[(i + es.size() - 1) % es.size()];
        }
        p->first = es[0];
        p->nedges = static_cast<int>(es.size());
        for (nk_tss_edge* e : es) {
            // Only edges built so far are searched, so a pair is found when its second edge
            // arrives, and both pointers are set at once to keep the twins mutual.
            for (nk_tss_edge* o : all)
                if (o->start == e->end && o->end == e->start) o->twin = e, e->twin = o;
            all.push_back(e);
        }
    }
    // Levels run from 0 to size - 1, so this is one above the highest level in use.
    m->max_level = static_cast<int>(polygons.size());
    return m;
}

std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream s;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed write is
    // recorded and the bytes gathered so far are still returned.
    EXPECT_EQ(nk_ob_write(obj, &s), 0);
    return s.bytes;
}

TEST(TessellationMeshes, BlocksRingsAndRenumbering) {
    kt::HeapScope heap;
    auto* m = static_cast<nk_tss_mesh*>(nk_ob_new(NK_TSS_MESH));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->pools->poly_block, 20);
    EXPECT_EQ(m->pools->edge_block, 40);
    EXPECT_EQ(m->pools->vertex_block, 20);
    // Making a polygon takes a slot from the pool, and adding it links it into the mesh's ring;
    // these are separate steps. Twenty polygons exactly fill the first block.
    for (int i = 0; i < 20; ++i) nk_tss_add_polygon(m, nk_tss_polygon_new(m));
    EXPECT_EQ(blocks(m->pools->polygons), 1);
    nk_tss_polygon* p21 = nk_tss_polygon_new(m);
    EXPECT_EQ(blocks(m->pools->polygons), 2) << "the 21st polygon opens a second block";
    // Until it is added, a new polygon is a ring of one.
    EXPECT_EQ(p21->next, p21);
    nk_tss_add_polygon(m, p21);
    EXPECT_EQ(m->polygons->prev, p21);
    // This vertex is never added to the mesh, yet the heap must still be empty after the release,
    // so its storage has to go with the pools.
    nk_tss_vertex* v = nk_tss_vertex_new(m);
    EXPECT_EQ(v->data[3], -1e7);
    EXPECT_EQ(v->data[0], 0.0);
    nk_tss_mesh_renumber(m);
    // Indices count from 0, so the 21st polygon gets 20.
    EXPECT_EQ(p21->index, 20);
    EXPECT_EQ(nk_ob_dim(m), 3);
    const double shift[3] = {1, 2, 3};
    EXPECT_EQ(nk_ob_translate(m, shift), -1);
    release(m);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(TessellationMeshes, ChecksAsATable) {
    // Each row damages a fresh triangle in one place and names the code nk_check must return. The
    // spoil functions capture nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char* what;
        void (*spoil)(nk_tss_mesh*);
        int expected;
    } cases[] = {
        {"a triangle", [](nk_tss_mesh*) {}, 0},
        {"owner cleared", [](nk_tss_mesh* m) { m->edges->next->owner = nullptr; }, 7},
        {"one-sided twin", [](nk_tss_mesh* m) { m->edges->twin = m->edges->next; }, 13},
        {"polygon without edges", [](nk_tss_mesh* m) { m->polygons->nedges = 0; }, 4},
        {"polygon ring too long", [](nk_tss_mesh* m) { m->polygons->nedges = 4; }, 8},
        {"vertex off its edge", [](nk_tss_mesh* m) { m->vertices->edge = m->edges->next; }, 25},
        {"vertex without edge", [](nk_tss_mesh* m) { m->vertices->edge = nullptr; }, 24},
        {"edges that do not meet", [](nk_tss_mesh* m) { m->edges->end = m->edges->start; }, 15},
    };
    for (const Case& c : cases) {
        nk_tss_mesh* m = build({{0, 1, 2}}, 3);
        c.spoil(m);
        EXPECT_EQ(nk_check(m), c.expected) << c.what;
        release(m);
    }
    nk_tss_mesh* pair = build({{0, 1, 2}, {2, 1, 3}}, 4);
    EXPECT_EQ(nk_check(pair), 0);
    pair->npolygons = 1;
    EXPECT_EQ(nk_check(pair), 9) << "one polygon short of the ring";
    pair->npolygons = 2;
    // The second polygon's edge 2 to 1 now starts at vertex 3, so it no longer mirrors edge 1 to
    // 2. It also no longer meets its predecessor, which ends at vertex 2, but the twin mismatch is
    // the code returned.
    pair->edges->next->twin->start = pair->vertices->prev;
    EXPECT_EQ(nk_check(pair), 14);
    release(pair);
}

TEST(TessellationMeshes, EndOffItsSurfaceIsReported) {
    nk_surface* s = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, kt::grid_points(2, 2, 3));
    ASSERT_NE(s, nullptr);
    nk_tss_mesh* m = build({{0, 1, 2}}, 3);
    m->edges->ends[0].srf = s;
    m->edges->ends[0].uv[0] = 1.0 + 1e-11;
    EXPECT_EQ(nk_check(m), 0) << "within 1e-10 of the domain";
    // 1.5 lies outside the domain 0 to 1 by far more than the tolerance; v is set to 0.5, inside
    // it, so that u alone is at fault and the printed point is known.
    m->edges->ends[0].uv[0] = 1.5;
    m->edges->ends[0].uv[1] = 0.5;
    testing::internal::CaptureStderr();
    EXPECT_EQ(nk_check(m), 21);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Object: NK_SURFACE\nParameters: 2\nDomain: (0, 0) to (1, 1)\nPoint:  (1.5, 0.5)\n");
    // The edge only refers to the surface: releasing the mesh leaves it alone, and the test
    // releases it separately.
    release(m);
    release(s);
}

TEST(TessellationMeshes, StreamCopyAndCompare) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_tss_mesh* m = build({{0, 1, 2}, {2, 1, 3}, {3, 1, 4, 5}}, 6);
    m->edges->boundary = 1;
    m->edges->ends[1].srf = m;  // not written
    std::vector<unsigned char> bytes = written(m);
    kt::MemoryStream in;
    in.bytes = bytes;
    auto* back = static_cast<nk_tss_mesh*>(nk_ob_read(&in));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(in.read_pos, bytes.size());
    EXPECT_EQ(nk_check(back), 0);
    EXPECT_EQ(nk_compare(m, back), 0);
    EXPECT_EQ(written(back), bytes);
    EXPECT_EQ(back->edges->ends[1].srf, nullptr);
    EXPECT_EQ(back->edges->boundary, 1);
    EXPECT_EQ(back->pools->poly_block, 20);
    EXPECT_EQ(blocks(back->pools->edges), 1) << "the reader takes one block per kind";
    EXPECT_EQ(back->polygons->prev->level, 2);
    EXPECT_DOUBLE_EQ(back->vertices->prev->position[1], 25);
    EXPECT_DOUBLE_EQ(back->edges->prev->ends[1].t, 1.5);

    // Issue 87: the copy carries every element, not an empty mesh.
    void* c = nk_ob_copy(m);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(nk_check(c), 0);
    EXPECT_EQ(nk_compare(m, c), 0);
    EXPECT_EQ(written(c), bytes);
    // Unlike the stream, a copy keeps the surface pointer, and as the same address rather than a
    // duplicate.
    EXPECT_EQ(static_cast<nk_tss_mesh*>(c)->edges->ends[1].srf, m);
    double lo[3], hi[3];
    ASSERT_EQ(nk_ob_get_box(c, lo, hi), 0);
    EXPECT_EQ(hi[1], 25);
    EXPECT_EQ(lo[2], -5);
    release(c);

    // Each count is raised by one, compared and put back before the next, so a result of 501 to
    // 504 identifies a single field. The counts must be right again before the mesh is released.
    struct Count {
        int* field;
        int expected;
    } counts[] = {{&back->npolygons, 1}, {&back->nedges, 2}, {&back->nvertices, 3}, {&back->max_level, 4}};
    for (const Count& k : counts) {
        ++*k.field;
        EXPECT_EQ(nk_compare(m, back), 500 + k.expected);
        --*k.field;
    }
    release(back);
    release(m);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(TessellationMeshes, BadBodiesFailCleanly) {
    std::vector<unsigned char> bytes;
    {
        kt::StreamScope hooks;
        nk_tss_mesh* m = build({{0, 1, 2}, {2, 1, 3}}, 4);
        bytes = written(m);
        release(m);
    }
    kt::StreamScope hooks;
    // Every proper prefix of the stream, from no bytes up to one short of the whole, must be
    // refused with nothing left allocated.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        kt::HeapScope heap;
        kt::MemoryStream s;
        s.bytes = bytes;
        s.limit = cut;
        EXPECT_EQ(nk_ob_read(&s), nullptr) << cut;
        EXPECT_TRUE(heap.heap.live.empty()) << cut;
    }
    // Issue 87: counts and indices out of range (the reader took them as
    // positions in its blocks).
    const std::size_t body = std::string("NK_TSS_MESH").size() + 1;
    // The offsets follow the stream's layout: 16 bytes of counts, then 12 per polygon, 84 per edge
    // and 28 per vertex, then the block sizes. With 2 polygons, 6 edges and 4 vertices, the
    // polygons start at 28, the edges at 52, the vertices at 556 and the block sizes at 668. A
    // change to the format or to the mesh above means reworking these.
    const std::size_t polygons = body + 16, edges = polygons + 2 * 12;
    const std::size_t vertices = edges + 6 * (20 + 64);
    // Values sit just past a limit where possible: edges are numbered 0 to 5, so 6 is the first
    // bad edge index, and 4 is the first bad vertex index.
    struct Corruption {
        const char* what;
        std::size_t offset;
        int value;
    } corruptions[] = {
        {"negative polygon count", body, -1},
        {"huge edge count", body + 4, 1 << 30},
        {"polygon longer than the edges", polygons + 4, 7},
        {"first edge beyond the edges", polygons + 8, 6},
        {"pnext beyond the edges", edges, 6},
        {"negative pnext", edges, -1},
        {"twin beyond the edges", edges + 8, 7},
        {"start beyond the vertices", edges + 12, 4},
        {"vertex edge beyond the edges", vertices, 6},
        {"zero block size", vertices + 4 * 28, 0},
        {"block size beyond the largest", vertices + 4 * 28 + 4, int(NK_TSS_MAX_BLOCK) + 1},
    };
    for (const Corruption& c : corruptions) {
        kt::HeapScope heap;
        kt::MemoryStream s;
        s.bytes = bytes;
        // Integers are stored high byte first, so 7 is written as 0, 0, 0, 7 and -1 as four bytes
        // of 255.
        for (int k = 0; k < 4; ++k)
            s.bytes[c.offset + k] = static_cast<unsigned char>(c.value >> (24 - 8 * k));
        EXPECT_EQ(nk_ob_read(&s), nullptr) << c.what;
        EXPECT_TRUE(heap.heap.live.empty()) << c.what;
        // The low peak shows that a count such as 1 << 30 is refused before memory is taken for
        // it.
        EXPECT_LT(heap.heap.peak_bytes, 16384u) << c.what;
    }
}

// The block sizes stay with the mesh read: a stream asking for blocks of
// 100,000,000 polygons made its copy take 4 GB for one polygon (the fuzz
// seed tssmesh-huge-block, 48 bytes, has a polygon without edges, which its
// check refuses as well).
TEST(TessellationMeshes, BlockSizesAreBoundedBothWays) {
    kt::StreamScope hooks;
    std::vector<unsigned char> triangle;
    {
        nk_tss_mesh* m = build({{0, 1, 2}}, 3);
        triangle = written(m);
        release(m);
    }
    auto stream = [&](int poly_block) {
        std::vector<unsigned char> bytes = triangle;
        // The three block sizes are the last 12 bytes of the stream, with the polygon block size
        // first.
        const std::size_t at = bytes.size() - 12;
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(poly_block >> (24 - 8 * k));
        return bytes;
    };
    // The sizes straddle the limit: NK_TSS_MAX_BLOCK itself must be read, and one more must be
    // refused.
    for (int size : {100000000, int(NK_TSS_MAX_BLOCK) + 1, int(NK_TSS_MAX_BLOCK), 20}) {
        kt::HeapScope heap;
        kt::MemoryStream in;
        in.bytes = stream(size);
        void* obj = nk_ob_read(&in);
        EXPECT_EQ(obj != nullptr, size <= NK_TSS_MAX_BLOCK) << size;
        if (obj) {
            void* c = nk_ob_copy(obj);
            ASSERT_NE(c, nullptr) << size;
            // Equal bytes mean the copy kept the block size it was read with, not the default of
            // 20.
            EXPECT_EQ(written(c), in.bytes) << size;
            release(c);
            release(obj);
        }
        EXPECT_TRUE(heap.heap.live.empty()) << size;
        EXPECT_LT(heap.heap.peak_bytes, 64u * 1024 * 1024) << size;
    }
    // What no reader takes is not written either.
    nk_tss_mesh* m = build({{0, 1, 2}}, 3);
    m->pools->edge_block = NK_TSS_MAX_BLOCK + 1;
    kt::MemoryStream out;
    EXPECT_EQ(nk_ob_write(m, &out), -1);
    release(m);
}

TEST(TessellationMeshes, PrintListsElementsByIndex) {
    kt::PrintCapture capture;
    nk_tss_mesh* m = build({{0, 1, 2}}, 3);
    m->edges->next->twin = nullptr;
    EXPECT_EQ(nk_ob_print(m, 2), 0);
    // Edge 1 runs from vertex 1 to vertex 2, so its start prints as (0.1 * 1, 0.2), and vertex 2
    // prints as (2, 4, -2) with edge 2, the one that starts there.
    std::string text = capture.text();
    EXPECT_NE(text.find("Number of polygons:        1\nNumber of edges:           3\n"), std::string::npos);
    EXPECT_NE(text.find("   Edges:              0 1 2\n"), std::string::npos);
    EXPECT_NE(
        text.find("Edge 1:\n   Next in polygon:     2\n   Previous in polygon: 0\n"
                  "   Along boundary:      no\n   Owner polygon:       0\n   Twin edge:           NULL\n"
                  "   Start vertex:        1 (0.1, 0.2)\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Vertex 2:\n   First incident edge: 2\n   Position:            (2, 4, -2)\n"),
              std::string::npos);
    release(m);
}

// The stream fuzz target's seeds of plates and tessellation meshes read,
// check and write back to the same bytes.
TEST(TessellationMeshes, FuzzSeedsReadBack) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    // Without the source directory the seeds cannot be found, so the test is skipped rather than
    // failed.
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    for (const char* name : {"plate", "tssmesh"}) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        kt::MemoryStream in;
        in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        void* obj = nk_ob_read(&in);
        ASSERT_NE(obj, nullptr) << name;
        // The whole file must be consumed; trailing bytes would otherwise go unnoticed by the
        // reader's result.
        EXPECT_EQ(in.read_pos, in.bytes.size()) << name;
        EXPECT_EQ(written(obj), in.bytes) << name;
        release(obj);
    }
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace tessellation_mesh_test
