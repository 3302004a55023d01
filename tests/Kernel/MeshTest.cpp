/*
 * Puts the kernel's mesh, vertex, edge and face classes through building, checking, comparing,
 * copying, printing, display, streaming and destruction. Fixtures usually come from a spec given
 * to build_mesh, and the expected values are codes, counts or texts worked out from that spec.
 * Where a HeapScope is open, it must exist before the objects it accounts for, and its table of
 * live blocks must be empty after the last release. Tests that break links or counts put them back
 * first, since destruction follows those links.
 */
#include "BrepSupport.h"
#include "KernelTestSupport.h"
#include "MeshSupport.h"
#include "StreamBodySupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_mesh.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace mesh_test {
namespace {

// Takes the pointer by value, so nk_ob_free clears at most this local copy; the caller's variable
// still holds the old address and must not be used again.
void release(void* obj) { nk_ob_free(&obj); }

// An element on its own fails its check (its links are not in its body): the
// stream reader refuses it, and its body is tested through its class.
using kt::read_body;

// The expectation is not fatal: after a failed write the caller still receives whatever bytes were
// written.
std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream s;
    EXPECT_EQ(nk_ob_write(obj, &s), 0);
    return s.bytes;
}

// Addresses change from run to run, so hexadecimal ones and the "(nil)" printed for a null pointer
// both become "@" before texts are compared.
std::string masked(std::string text) {
    return std::regex_replace(text, std::regex("0x[0-9a-f]+|\\(nil\\)"), "@");
}

// Changes the type bits alone. The record stays as it was allocated, which lets tests make a
// vertex whose type disagrees with its record.
void set_type(nk_meshvertex* v, int type) {
    v->bits = nk_bits_set(v->bits, NK_MV_TYPE_SHIFT, NK_MV_TYPE_BITS, static_cast<unsigned>(type));
}

// Two triangles sharing an edge, one wire edge and one isolated vertex:
// A B C over e0 e1 e2, C B D over e1 (reversed) e3 e4 (reversed), and W0 W1.
kt::MeshSpec census_fixture() {
    kt::MeshSpec spec;
    spec.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {3, 0, 0}, {4, 0, 0}, {5, 5, 5}};
    // W0 and W1 are points 4 and 5, and point 6 appears in no edge.
    spec.edges = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {4, 5}};
    // The second face closes because e1 reversed runs 2 -> 1, e3 runs 1 -> 3 and e4 reversed runs
    // 3 -> 2.
    spec.faces = {{{0, 1, 2}, {0, 0, 0}}, {{1, 3, 4}, {1, 0, 1}}};
    return spec;
}

TEST(KernelMeshes, ClassesTakeTheirIdsAndParents) {
    const struct {
        int id;
        const char* tag;
        int parent;
    } cases[] = {{NK_MESH, "NK_MESH", NK_GOB},
                 {NK_MESHVERTEX, "NK_MESHVERTEX", NK_GOB},
                 {NK_MESHEDGE, "NK_MESHEDGE", NK_POB1},
                 {NK_MESHFACE, "NK_MESHFACE", NK_POB2}};
    for (const auto& c : cases) {
        // Fatal, because the parent test below reads through this record.
        ASSERT_NE(nk_class_get(c.id), nullptr) << c.tag;
        EXPECT_EQ(nk_class_find(c.tag), c.id);
        EXPECT_EQ(nk_class_get(c.id)->parent, c.parent) << c.tag;
    }
    // Every id of the kernel's 35 classes has its record once the kernel is up.
    for (int id = 1; id <= 35; ++id) EXPECT_NE(nk_class_get(id), nullptr) << id;
    // Rounds up to a multiple of the step: 9 entries need 16 slots, while 16 already fit. The
    // array tests below use step 8 for a vertex's edges.
    EXPECT_EQ(nk_ceil_multiple(9, 8), 16);
    EXPECT_EQ(nk_ceil_multiple(16, 8), 16);
    EXPECT_EQ(nk_ceil_multiple(0, 2), 0);
}

// An edge that starts and ends at the same vertex has two ends there, so the vertex must list it
// twice; once or three times gives check code 8. An ordinary edge listed twice gives 7.
TEST(KernelMeshes, LoopEdgesAreListedExactlyTwice) {
    const struct {
        bool loop;
        int times;
        int vertex_check;
    } cases[] = {{true, 1, 8}, {true, 2, 0}, {true, 3, 8}, {false, 1, 0}, {false, 2, 7}};
    for (const auto& c : cases) {
        kt::HeapScope heap;
        auto* v = static_cast<nk_meshvertex*>(nk_ob_new(NK_MESHVERTEX));
        // In the loop cases w stays unlinked, but it is still made so that the closing checks and
        // releases are the same for every row.
        auto* w = static_cast<nk_meshvertex*>(nk_ob_new(NK_MESHVERTEX));
        auto* e = static_cast<nk_meshedge*>(nk_ob_new(NK_MESHEDGE));
        e->vertex[0] = v;
        e->vertex[1] = c.loop ? v : w;
        ASSERT_EQ(nk_meshvertex_set_edges(v, c.times), 0);
        for (int i = 0; i < c.times; ++i) v->edge[i] = e;
        if (!c.loop) {
            ASSERT_EQ(nk_meshvertex_set_edges(w, 1), 0);
            w->edge[0] = e;
        }
        EXPECT_EQ(nk_check(v), c.vertex_check) << c.loop << " " << c.times;
        // The edge passes in every row: a wrong number of listings is reported by the vertex, not
        // by the edge.
        EXPECT_EQ(nk_check(e), 0);
        // Destroying the vertex destroys the edge once, however often listed.
        release(v);
        // Freeing v took the edge with it, and the edge withdrew from its other end: w drops from
        // one entry to none, and its array is gone.
        EXPECT_EQ(nk_mv_edgecnt(w), 0);
        EXPECT_EQ(w->edge, nullptr);
        release(w);
        EXPECT_TRUE(heap.heap.live.empty()) << c.loop << " " << c.times;
        EXPECT_EQ(heap.heap.size_mismatches, 0);
        EXPECT_EQ(heap.heap.unknown_frees, 0);
    }
}

// Destroying one element removes it from its neighbours' arrays by the array
// rules: a count landing on the step gets an exact array, otherwise the
// later entries move down and the last slot is cleared.
TEST(KernelMeshes, ArraysShrinkByTheirRules) {
    const struct {
        int edges;
        int removed;
        int capacity_after;  // entries in the block after removal; 0 freed
    } vertex_cases[] = {{9, 4, 8}, {8, 2, 8}, {1, 0, 0}};
    for (const auto& c : vertex_cases) {
        kt::HeapScope heap;
        kt::MeshSpec spec;
        // Point 0 is the hub and each edge runs from it to a point of its own. Only the links
        // matter here, so all points may coincide.
        spec.points.assign(c.edges + 1, {0, 0, 0});
        for (int i = 0; i < c.edges; ++i) spec.edges.push_back({0, i + 1});
        nk_mesh* m = kt::build_mesh(spec);
        ASSERT_NE(m, nullptr);
        nk_meshvertex* hub = m->vertex0;
        std::vector<nk_meshedge*> before(hub->edge, hub->edge + c.edges);
        // The heap's table maps each live block to its size, so looking up the array's address
        // gives its true capacity; at() throws if the array is not a live block.
        EXPECT_EQ(heap.heap.live.at(hub->edge), sizeof(void*) * nk_ceil_multiple(c.edges, 8));
        void* gone = before[c.removed];
        // The ring head must not name the edge about to be freed, so it is moved by hand to an
        // edge that stays, or to null when there is no other.
        m->edge0 = before[c.removed == 0 ? c.edges - 1 : 0];
        if (c.edges == 1) m->edge0 = nullptr;
        nk_ob_free(&gone);
        EXPECT_EQ(nk_mv_edgecnt(hub), c.edges - 1);
        if (c.capacity_after == 0) {
            EXPECT_EQ(hub->edge, nullptr);
        } else {
            EXPECT_EQ(heap.heap.live.at(hub->edge), sizeof(void*) * c.capacity_after);
            // The same removal on the vector gives the expected order: the entries behind the gap
            // move down by one and keep their sequence.
            before.erase(before.begin() + c.removed);
            EXPECT_EQ(std::vector<nk_meshedge*>(hub->edge, hub->edge + c.edges - 1), before);
            if (c.capacity_after > c.edges - 1) {
                EXPECT_EQ(hub->edge[c.edges - 1], nullptr);
            }
        }
        EXPECT_EQ(nk_check(m), 0);
        release(m);
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_EQ(heap.heap.size_mismatches, 0);
    }
    const struct {
        int faces;
        int capacity_after;
    } edge_cases[] = {{3, 2}, {2, 2}};
    for (const auto& c : edge_cases) {
        kt::HeapScope heap;
        kt::MeshSpec spec;
        spec.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
        // Each triangle runs 0 -> 1 -> 2 + k, so all of them reuse spec edge 0, which becomes
        // m->edge0.
        for (int k = 0; k < c.faces; ++k) kt::add_triangle(spec, 0, 1, 2 + k);
        nk_mesh* m = kt::build_mesh(spec);
        nk_meshedge* shared = m->edge0;
        ASSERT_EQ(nk_me_facecnt(shared), c.faces);
        std::vector<nk_meshface*> before(shared->face, shared->face + c.faces);
        // As with the edges above, the head of the face ring moves off the face that is about to
        // be freed.
        m->face0 = before[1];
        void* gone = before[0];
        nk_ob_free(&gone);
        EXPECT_EQ(nk_me_facecnt(shared), c.faces - 1);
        EXPECT_EQ(heap.heap.live.at(shared->face), sizeof(void*) * c.capacity_after);
        EXPECT_EQ(shared->face[0], before[1]);
        if (c.capacity_after > c.faces - 1) {
            EXPECT_EQ(shared->face[1], nullptr);
        }
        EXPECT_EQ(nk_check(shared), 0);
        release(m);
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_EQ(heap.heap.size_mismatches, 0);
    }
}

TEST(KernelMeshes, EdgeIsAStraightSegment) {
    kt::MeshSpec spec;
    spec.points = {{0, 0, 0}, {2, 0, 0}};
    spec.edges = {{0, 1}};
    nk_mesh* m = kt::build_mesh(spec);
    nk_meshedge* e = m->edge0;
    const struct {
        std::array<double, 3> p;
        double t;
    } projections[] = {{{0.5, 1, 0}, 0.25}, {{3, 0, 0}, 1.0}, {{-1, 5, 0}, 0.0}};
    for (const auto& c : projections) {
        double t = -1;
        EXPECT_EQ(nk_ob_project(e, c.p.data(), &t), 0);
        EXPECT_DOUBLE_EQ(t, c.t);
    }
    double t = -1;
    // With a tolerance of 0.01, a point 0.001 off the segment lies on it and one 0.02 off does
    // not.
    const double near[3] = {1, 0.001, 0}, far[3] = {1, 0.02, 0};
    EXPECT_EQ(nk_ob_point_on(e, near, 0.01, &t), 1);
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_EQ(nk_ob_point_on(e, far, 0.01, &t), 0);
    // d2 starts as nines so that the zeros expected below can only come from the call. The first
    // derivative is end minus start, (2, 0, 0).
    double pos[3], d1[3], d2[3] = {9, 9, 9};
    double* out[3] = {pos, d1, d2};
    ASSERT_EQ(nk_eval1(0.5, e, 1, 2, out), 0);
    EXPECT_EQ(std::vector<double>(pos, pos + 3), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>(d1, d1 + 3), (std::vector<double>{2, 0, 0}));
    EXPECT_EQ(std::vector<double>(d2, d2 + 3), (std::vector<double>{0, 0, 0}));
    const struct {
        double t;
        int where;
    } locations[] = {{-1e-9, 0}, {-1e-11, 3}, {0, 2}, {1e-11, 2}, {0.5, 1}, {1, 2}, {1 + 1e-11, 3}, {1.1, 0}};
    for (const auto& c : locations) EXPECT_EQ(nk_class_get(NK_MESHEDGE)->locate1(e, c.t), c.where) << c.t;
    double d[2], knots[2];
    EXPECT_EQ(nk_domain(e, d), 0);
    EXPECT_EQ(d[1], 1.0);
    // A count of 1 goes with the two knots 0 and 1, so the buffer needs one entry more than the
    // count.
    EXPECT_EQ(nk_ob_knot_count(e), 1);
    EXPECT_EQ(nk_ob_knots(e, knots), 0);
    EXPECT_EQ(knots[1], 1.0);
    double lo[3], hi[3];
    EXPECT_EQ(nk_ob_get_box(e, lo, hi), 0);
    EXPECT_EQ(hi[0], 2.0);
    // Without an end vertex there is nothing to evaluate.
    nk_meshvertex* end = e->vertex[1];
    e->vertex[1] = nullptr;
    EXPECT_EQ(nk_eval1(0.5, e, 1, 2, out), -1);
    EXPECT_EQ(nk_ob_project(e, near, &t), -1);
    // The end vertex goes back before the release, so that the mesh is destroyed with its links
    // whole.
    e->vertex[1] = end;
    release(m);
}

TEST(KernelMeshes, FaceIsAFlatTriangle) {
    kt::MeshSpec spec;
    spec.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    kt::add_triangle(spec, 1, 2, 0);  // B -> C -> A
    nk_mesh* m = kt::build_mesh(spec);
    nk_meshface* f = m->face0;
    double a[3], b[3], c[3];
    // The corners start with the one where edge 1 ends: for B -> C -> A they come out as A, B, C.
    // Parameters (u, v) then mean A + u (B - A) + v (C - A).
    ASSERT_EQ(nk_meshface_corners(f, a, b, c), 0);
    EXPECT_EQ(b[0], 1.0);
    EXPECT_EQ(c[1], 1.0);
    // The second round passes null for the position, which must not disturb the derivatives. At
    // (0.25, 0.5) the point is (0.25, 0.5, 0), the first derivatives are B - A and C - A, and the
    // second is zero.
    for (bool with_position : {true, false}) {
        double pos[3] = {9, 9, 9}, su[3], sv[3], suu[3] = {9, 9, 9};
        double* out[6] = {with_position ? pos : nullptr, su, sv, suu, nullptr, nullptr};
        ASSERT_EQ(nk_eval2(0.25, 0.5, f, 1, 2, out), 0);
        if (with_position) {
            EXPECT_EQ(std::vector<double>(pos, pos + 3), (std::vector<double>{0.25, 0.5, 0}));
        }
        EXPECT_EQ(std::vector<double>(su, su + 3), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(std::vector<double>(sv, sv + 3), (std::vector<double>{0, 1, 0}));
        EXPECT_EQ(std::vector<double>(suu, suu + 3), (std::vector<double>{0, 0, 0}));
    }
    const struct {
        double u, v;
        int where;
    } locations[] = {{0.5, 0.5, 2},    {0.2, 0.2, 1},   {0, 0.3, 2},
                     {-1e-11, 0.3, 3}, {-1e-9, 0.3, 0}, {0.7, 0.7, 0}};
    for (const auto& l : locations)
        EXPECT_EQ(nk_class_get(NK_MESHFACE)->locate2(f, l.u, l.v), l.where) << l.u << " " << l.v;
    // Iso-lines: u = 0.25 from (0.25, 0) to (0.25, 0.75) over [0, 0.75].
    auto* iso = static_cast<nk_spline*>(nk_ob_iso(f, 0.25, 1));
    ASSERT_NE(iso, nullptr);
    double d[2], p[3];
    nk_domain(iso, d);
    EXPECT_EQ(d[1], 0.75);
    nk_eval1_0(0.75, iso, p);
    EXPECT_NEAR(nk_vec_dist(p, std::vector<double>{0.25, 0.75, 0}.data(), 3), 0, 1e-15);
    nk_spline_release(&iso);
    // An iso-line at u runs over [0, 1 - u], so at u = 1 it shrinks to a point and no curve is
    // returned.
    EXPECT_EQ(nk_class_get(NK_MESHFACE)->iso(f, 1.0, 1), nullptr);
    double lo[3], hi[3];
    EXPECT_EQ(nk_ob_get_box(f, lo, hi), 0);
    EXPECT_EQ(std::vector<double>(hi, hi + 3), (std::vector<double>{1, 1, 0}));
    // Corner directions: the triangle's normal at every corner.
    double d0[3], d1[3], d2[3];
    ASSERT_EQ(nk_meshface_corner_dirs(f, d0, d1, d2), 0);
    // Only the direction is pinned down, straight up in z; the length of these vectors is left
    // open.
    for (const double* dir : {d0, d1, d2}) {
        EXPECT_EQ(dir[0], 0.0);
        EXPECT_GT(dir[2], 0.0);
    }
    release(m);
}

TEST(KernelMeshes, ChecksNameTheBrokenLink) {
    // Each case breaks one link of the census fixture (damage) and mends it
    // again (undo) so the mesh can be freed along sound links.
    using Edit = void (*)(nk_mesh*, bool damage);
    const struct {
        const char* what;
        // A plain function pointer is enough because none of the lambdas captures anything; each
        // one works out the right link or value again from the mesh when it mends.
        Edit edit;
        int element;  // 0 vertex, 1 edge, 2 face: the first of its ring is checked
        int expected;
        // Code of the check on the whole mesh. It need not point at the kind of element that was
        // damaged: a null edge in a face gives 6 on the face but 3 on the mesh, the same mesh code
        // as an illegal flag on an edge.
        int mesh;
    } cases[] = {
        {"sound", [](nk_mesh*, bool) {}, 2, 0, 0},
        {"face edge 1 null", [](nk_mesh* m, bool d) { m->face0->edge[1] = d ? nullptr : m->edge0->next; }, 2,
         6, 3},
        {"edge 2 does not list the face",
         [](nk_mesh* m, bool d) { m->face0->edge[2]->face[0] = d ? m->face0->next : m->face0; }, 2, 13, 3},
        {"edge 0 ends where edge 1 does not start",
         [](nk_mesh* m, bool d) {
             // Flipped, edge 1 runs 2 -> 1, but edge 0 ends at point 1, so the outline no longer
             // connects. Clearing the bit again is right because this face starts with all its
             // reverse bits 0.
             m->face0->bits = nk_bits_set(m->face0->bits, NK_MF_REVERSE_SHIFT + 1, 1, d);
         },
         2, 14, 4},
        {"vertex 1 does not list the edge",
         [](nk_mesh* m, bool d) { m->edge0->vertex[1]->edge[0] = d ? m->edge0->next->next : m->edge0; }, 1,
         11, 2},
        {"at_end1 illegal",
         [](nk_mesh* m, bool d) {
             // The value 3 fits in the field but is not legal there; the fixture's own value is 0.
             m->edge0->bits = nk_bits_set(m->edge0->bits, NK_ME_AT_END1_SHIFT, NK_ME_AT_END_BITS, d ? 3 : 0);
         },
         1, 18, 3},
        {"vertex type 3", [](nk_mesh* m, bool d) { set_type(m->vertex0, d ? 3 : 0); }, 0, 15, 2},
        {"short vertex said to lie on a curve", [](nk_mesh* m, bool d) { set_type(m->vertex0, d ? 1 : 0); },
         0, 13, 2},
        {"broken ring",
         [](nk_mesh* m, bool d) { m->vertex0->next->prev = d ? m->vertex0->next : m->vertex0; }, 0, 12, 2},
    };
    for (const auto& c : cases) {
        kt::HeapScope heap;
        nk_mesh* m = kt::build_mesh(census_fixture());
        // The damage comes before the element is picked and checked. In the last row it is the
        // second vertex's prev that is wrong, and the first vertex reports it.
        c.edit(m, true);
        void* element = c.element == 0   ? static_cast<void*>(m->vertex0)
                        : c.element == 1 ? static_cast<void*>(m->edge0)
                                         : static_cast<void*>(m->face0);
        EXPECT_EQ(nk_check(element), c.expected) << c.what;
        EXPECT_EQ(nk_check(m), c.mesh) << c.what;
        // Check messages go to standard output.
        testing::internal::CaptureStderr();
        // check_print answers 100 for every damaged element, whatever its code, and 0 for a sound
        // one. The text it sends to standard error must contain the message that belongs to the
        // code.
        EXPECT_EQ(nk_class_get(nk_class_id(element))->check_print(element, 0), c.expected ? 100 : 0);
        const std::string printed = testing::internal::GetCapturedStderr();
        if (c.expected) {
            EXPECT_NE(printed.find(nk_message_text(element, c.expected)), std::string::npos) << c.what;
        }
        c.edit(m, false);
        // Shows that the undo step really restored the mesh, which the release below depends on.
        EXPECT_EQ(nk_check(m), 0) << c.what;
        release(m);
        EXPECT_TRUE(heap.heap.live.empty()) << c.what;
    }
}

TEST(KernelMeshes, ComparesWalkRingsAndEnds) {
    kt::MeshSpec spec;
    spec.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    spec.edges = {{0, 1}, {1, 2}};
    nk_mesh* m = kt::build_mesh(spec);
    nk_meshedge *e = m->edge0, *f = e->next;
    // Equal in every field but placed between other vertices.
    auto* twin = static_cast<nk_meshedge*>(nk_ob_copy(e));
    const struct {
        nk_meshvertex *v0, *v1;
        int expected;
    } placements[] = {{e->vertex[0], e->vertex[1], 0},
                      {f->vertex[0], e->vertex[1], 501},
                      {e->vertex[0], f->vertex[1], 502}};
    for (const auto& c : placements) {
        twin->vertex[0] = c.v0, twin->vertex[1] = c.v1;
        EXPECT_EQ(nk_compare(e, twin), c.expected);
    }
    // The twin points at vertices of m, so it goes before m does.
    release(twin);
    auto* empty = static_cast<nk_mesh*>(nk_ob_new(NK_MESH));
    EXPECT_EQ(nk_compare(empty, m), 504);
    EXPECT_EQ(nk_compare(m, empty), 504);
    kt::MeshSpec shorter = spec;
    // Without edge {1, 2}, vertex 1 lists one edge instead of two and vertex 2 none instead of
    // one, so the comparison stops in the vertex ring.
    shorter.edges.pop_back();
    nk_mesh* n = kt::build_mesh(shorter);
    EXPECT_EQ(nk_compare(m, n), 501) << "vertex edge counts differ first";
    // Copying the bits makes both vertices of n claim the counts of m, 2 and 1, although their
    // arrays hold 1 and 0 entries.
    n->vertex0->next->bits = m->vertex0->next->bits;  // hide that to reach the edge ring
    n->vertex0->next->next->bits = m->vertex0->next->next->bits;
    EXPECT_EQ(nk_compare(m, n), 505);
    // The low 16 bits hold the edge count. The true values 1 and 0 must be back before the
    // release, or destruction would read entries that do not exist.
    n->vertex0->next->bits = nk_bits_set(n->vertex0->next->bits, 0, 16, 1);
    n->vertex0->next->next->bits = nk_bits_set(n->vertex0->next->next->bits, 0, 16, 0);
    release(n);
    release(empty);
    release(m);
}

TEST(KernelMeshes, MovedVertexOnAnObjectIsFlagged) {
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    // Made before the heap scope opens and freed after it has closed, so the curve does not show
    // up among the live blocks.
    nk_curve* line = kt::line_curve(a, b, 3, 0, 1);
    for (bool on_object : {false, true}) {
        kt::HeapScope heap;
        nk_meshvertex* v = on_object ? nk_meshvertex_new_on(line, 0.25)
                                     : static_cast<nk_meshvertex*>(nk_ob_new(NK_MESHVERTEX));
        ASSERT_NE(v, nullptr);
        const double start[3] = {1, 2, 3}, origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
        // The position is overwritten in both rounds, so the same reflection in the plane z = 0
        // takes (1, 2, 3) to (1, 2, -3).
        nk_vec_copy(start, v->x, 3);
        EXPECT_EQ(nk_ob_reflect(v, origin, normal), 0);
        EXPECT_EQ(std::vector<double>(v->x, v->x + 3), (std::vector<double>{1, 2, -3}));
        // A vertex on an object no longer has to match its parameter after a move, so it is
        // flagged; a free vertex has nothing to disagree with.
        EXPECT_EQ(nk_mv_flag(v), on_object ? 1 : 0);
        EXPECT_EQ(nk_check(v), 0);
        release(v);
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_EQ(heap.heap.size_mismatches, 0);
    }
    nk_curve_free(&line);
}

// A vertex keeps the record it was made with, whatever its type bits say
// later, and is freed with that record's size.
TEST(KernelMeshes, VertexRecordKindOutlivesItsTypeBits) {
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    nk_curve* line = kt::line_curve(a, b, 3, 0, 1);
    const struct {
        bool made_on_object;
        int type_after;
    } cases[] = {{false, 1}, {false, 2}, {true, 0}, {true, 3}};
    for (const auto& c : cases) {
        kt::HeapScope heap;
        nk_meshvertex* v = c.made_on_object ? nk_meshvertex_new_on(line, 0.5)
                                            : static_cast<nk_meshvertex*>(nk_ob_new(NK_MESHVERTEX));
        // The size comes from the heap's own table, so it shows what was really allocated,
        // independently of anything the vertex says about itself.
        const std::size_t size = heap.heap.live.at(v);
        EXPECT_EQ(size, c.made_on_object ? sizeof(nk_meshvertex_on) : sizeof(nk_meshvertex));
        set_type(v, c.type_after);
        EXPECT_EQ(nk_ob_bytes(v), static_cast<int>(size));
        // A short record has no object field, so the accessor must answer null even though the
        // type bits now claim 1 or 2.
        if (!c.made_on_object) {
            EXPECT_EQ(nk_mv_object(v), nullptr);
        }
        void* copy = nk_ob_copy(v);  // a short record said to be on an object has nothing to copy
        if (copy) release(copy);
        release(v);
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_EQ(heap.heap.size_mismatches, 0);
    }
    nk_curve_free(&line);
}

// A reversed trimming edge is evaluated at negative parameters: t = -0.25 stands for 0.25 on a
// curve running from x = 1 to x = 0, which gives x = 0.75. The pedge covers an interval twice as
// long, so its parameter is -0.5.
TEST(KernelMeshes, VertexOnATrimmingEdgeCarriesItsPedgeParameter) {
    const struct {
        int reverse;
        double t;
        double x;
        double pedge_t;
    } cases[] = {
        // The pedge runs (0, 0) -> (1, 0) over [0, 2] or, reversed, over [-2, 0].
        {0, 0.25, 0.25, 0.5},
        {1, -0.25, 0.75, -0.5},
    };
    for (const auto& c : cases) {
        nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        nk_tedge* te = f->ob->tedge0;
        // The curves that came with the face are freed before their fields are overwritten, or
        // they would leak.
        nk_curve_free(&te->edge);
        nk_curve_free(&te->pedge);
        const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, q0[2] = {0, 0}, q1[2] = {1, 0};
        te->revedge = c.reverse;
        te->edge = c.reverse ? kt::line_curve(p1, p0, 3, 0, 1) : kt::line_curve(p0, p1, 3, 0, 1);
        te->pedge = c.reverse ? kt::line_curve(q0, q1, 2, -2, 0) : kt::line_curve(q0, q1, 2, 0, 2);
        nk_meshvertex* v = nk_meshvertex_new_on(te, c.t);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(nk_mv_type(v), 1);
        EXPECT_NEAR(v->x[0], c.x, 1e-12);
        // The first parameter is stored exactly as given, while the pedge parameter is a computed
        // value and gets a tolerance.
        EXPECT_EQ(nk_mv_params(v)[0], c.t);
        EXPECT_NEAR(nk_mv_params(v)[1], c.pedge_t, 1e-9);
        EXPECT_EQ(nk_check(v), 0);
        {
            // The inner block ends the capture before the vertex is released and the next row
            // starts.
            kt::PrintCapture capture;
            nk_ob_print(v, 1);
            char expected[100];
            std::snprintf(expected, sizeof expected,
                          "( NK_TEDGE )  parameter: ( %g ) ( pedge parameter: %g )\n", c.t, c.pedge_t);
            EXPECT_NE(capture.text().find(expected), std::string::npos) << capture.text();
        }
        release(v);
        // The vertex refers to the trimming edge inside this face, so the face goes last.
        nk_ob_free(reinterpret_cast<void**>(&f));
    }
    // Any other curve: the parameter twice; outside what can be evaluated: null.
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    nk_curve* line = kt::line_curve(a, b, 3, 0, 1);
    nk_meshvertex* v = nk_meshvertex_new_on(line, 0.5);
    EXPECT_EQ(nk_mv_params(v)[1], 0.5);
    // The line runs from x = 0 to x = 4 over [0, 1], so 0.5 lands on x = 2.
    EXPECT_EQ(v->x[0], 2.0);
    release(v);
    EXPECT_EQ(nk_meshvertex_new_on(nullptr, 0.5), nullptr);
    nk_curve_free(&line);
}

// A vertex on a surface: its copy is evaluated anew at (u, v), and the
// singular and seam marks are checked against what the surface is.
TEST(KernelMeshes, VertexOnASurface) {
    const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    nk_curve* line = kt::line_curve(a, b, 3, 0, 1);
    nk_surface* plane = kt::plane({0, 0, 0}, {2, 0, 0}, {0, 4, 0});
    const struct {
        int singular, on_seam;
        int expected;
    } cases[] = {{0, 0, 0}, {1, 0, 19}, {4, 0, 22}, {5, 0, 23}, {0, 1, 0}};
    for (const auto& c : cases) {
        // Starting on a curve gives the long record with room for an object and two parameters;
        // the plane, its (u, v) and type 2 are then written over it.
        nk_meshvertex* v = nk_meshvertex_new_on(line, 0.5);
        auto* on = reinterpret_cast<nk_meshvertex_on*>(v);
        on->object = plane;
        on->param[0] = 0.25, on->param[1] = 0.5;
        set_type(v, 2);
        v->bits = nk_bits_set(v->bits, NK_MV_SINGULAR_SHIFT, NK_MV_SINGULAR_BITS, c.singular);
        v->bits = nk_bits_set(v->bits, NK_MV_ON_SEAM_SHIFT, NK_MV_ON_SEAM_BITS, c.on_seam);
        EXPECT_EQ(nk_check(v), c.expected) << c.singular << " " << c.on_seam;
        auto* copy = static_cast<nk_meshvertex*>(nk_ob_copy(v));
        ASSERT_NE(copy, nullptr);
        // The source still holds (2, 0, 0) from the line. The copy's position comes from the plane
        // instead: 0.25 * (2, 0, 0) + 0.5 * (0, 4, 0) = (0.5, 2, 0).
        EXPECT_EQ(std::vector<double>(copy->x, copy->x + 3), (std::vector<double>{0.5, 2, 0}));
        EXPECT_EQ(nk_mv_object(copy), plane);
        EXPECT_EQ(nk_mv_type(copy), 2);
        EXPECT_EQ(nk_mv_singular(copy), c.singular);
        release(copy);
        release(v);
    }
    // Seam marks mean nothing on a plain curve.
    nk_meshvertex* v = nk_meshvertex_new_on(line, 0.5);
    v->bits = nk_bits_set(v->bits, NK_MV_ON_SEAM_SHIFT, NK_MV_ON_SEAM_BITS, 2);
    EXPECT_EQ(nk_check(v), 18);
    release(v);
    // Plane and line are freed only after every vertex that refers to them.
    nk_ob_free(reinterpret_cast<void**>(&plane));
    nk_curve_free(&line);
}

TEST(KernelMeshes, CopyNumbersElementsByPosition) {
    kt::HeapScope heap;
    kt::MeshSpec spec = census_fixture();
    nk_mesh* m = kt::build_mesh(spec);
    // Labels that fit no position show that copying really renumbers. It writes 1, 2, 3 and so on
    // in ring order into the source as well as into the copy.
    for (nk_meshedge* e : kt::ring_edges(m)) e->label = 70;
    auto* c = static_cast<nk_mesh*>(nk_ob_copy(m));
    ASSERT_NE(c, nullptr);
    for (nk_mesh* mesh : {m, c}) {
        int i = 0;
        for (nk_meshvertex* v : kt::ring_vertices(mesh)) EXPECT_EQ(v->label, static_cast<unsigned>(++i));
        i = 0;
        for (nk_meshedge* e : kt::ring_edges(mesh)) EXPECT_EQ(e->label, ++i);
        i = 0;
        for (nk_meshface* f : kt::ring_faces(mesh)) EXPECT_EQ(f->label, ++i);
    }
    EXPECT_EQ(kt::ring_vertices(c).size(), 7u);
    EXPECT_EQ(nk_check(c), 0);
    EXPECT_EQ(nk_compare(m, c), 0);
    // The copy's links are its own.
    nk_meshface* cf = c->face0;
    EXPECT_NE(cf->edge[0], m->face0->edge[0]);
    // Links must agree in both directions inside the copy: its first face names an edge which in
    // turn lists that very face.
    EXPECT_EQ(cf->edge[0]->face[0], cf);
    EXPECT_EQ(nk_ob_bytes(c), nk_ob_bytes(m));
    release(c);
    release(m);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
    EXPECT_EQ(heap.heap.unknown_frees, 0);
}

// A mesh past the local tables' size, with a loop edge, a vertex whose copy
// fails and links to elements outside the rings (one carrying a label that
// is a valid position): every copied link names the copy of the element at
// the same position, and nothing else.
TEST(KernelMeshes, CopyLinksElementsByPositionPastTheLocalTables) {
    kt::HeapScope heap;
    // 33 * 33 points make 1089 vertices, which is above the 1024 asserted below.
    kt::MeshSpec spec = kt::grid_triangles(32);
    // The loop edge is listed twice by vertex 0, so both entries must end up at the same copied
    // edge.
    spec.edges.push_back({0, 0});
    nk_mesh* m = kt::build_mesh(spec);
    ASSERT_NE(m, nullptr);
    const auto vs = kt::ring_vertices(m);
    const auto es = kt::ring_edges(m);
    const auto fs = kt::ring_faces(m);
    ASSERT_GT(vs.size(), 1024u);
    set_type(vs[5], 1);  // a short record said to be on an object: its copy fails
    auto* stray_edge = static_cast<nk_meshedge*>(nk_ob_new(NK_MESHEDGE));
    auto* stray_face = static_cast<nk_meshface*>(nk_ob_new(NK_MESHFACE));
    // A copy that trusted labels alone would take this edge for the third of the ring and link to
    // the wrong element.
    stray_edge->label = 3;
    // The three original links are kept because both meshes need them again before they can be
    // destroyed.
    nk_meshedge* const kept_edge = vs[40]->edge[1];
    nk_meshedge* const kept_face_edge = fs[7]->edge[2];
    nk_meshface* const kept_face = es[100]->face[0];
    vs[40]->edge[1] = stray_edge;
    fs[7]->edge[2] = stray_edge;
    es[100]->face[0] = stray_face;

    auto* c = static_cast<nk_mesh*>(nk_ob_copy(m));
    ASSERT_NE(c, nullptr);
    const auto cvs = kt::ring_vertices(c);
    const auto ces = kt::ring_edges(c);
    const auto cfs = kt::ring_faces(c);
    // Only vs[5] is left out. From there on, a vertex's place in the copied ring is one less than
    // in the source, while its label still gives the source position.
    ASSERT_EQ(cvs.size(), vs.size() - 1);
    ASSERT_EQ(ces.size(), es.size());
    ASSERT_EQ(cfs.size(), fs.size());
    // The position (label) a link names in the copy must be the one the
    // source's link has in the source; 0 for no link.
    using Positions = std::unordered_map<const void*, long>;
    auto positions = [](const auto& ring) {
        Positions at;
        for (std::size_t i = 0; i < ring.size(); ++i) at[ring[i]] = static_cast<long>(i) + 1;
        return at;
    };
    const Positions in_es = positions(es), in_fs = positions(fs), in_vs = positions(vs),
                    in_ces = positions(ces), in_cfs = positions(cfs), in_cvs = positions(cvs);
    // Positions count from 1, which leaves 0 for a null link and -1 for an element that is not in
    // the ring, so a copy still linked to a source element shows up as -1.
    auto position = [](const void* x, const Positions& ring) -> long {
        if (!x) return 0;
        const auto at = ring.find(x);
        return at == ring.end() ? -1 : at->second;
    };
    // Gives the position a copied link is expected to have: 0 where the source names the vertex
    // without a copy or one of the strays, since such links must become null.
    auto source_position = [&](const void* x, const Positions& ring) -> long {
        if (x == vs[5]) return 0;  // left out
        const long p = position(x, ring);
        return p < 0 ? 0 : p;  // outside the rings: no copy
    };
    for (const nk_meshvertex* v : cvs) {
        // Finding the source through the label works in spite of the vertex left out, where the
        // index in cvs would be off by one.
        const nk_meshvertex* s = vs.at(v->label - 1);
        // The count stays the same even where an entry has no copy: the slot is kept and holds
        // null.
        ASSERT_EQ(nk_mv_edgecnt(v), nk_mv_edgecnt(s));
        for (int k = 0; k < nk_mv_edgecnt(v); ++k)
            EXPECT_EQ(position(v->edge[k], in_ces), source_position(s->edge[k], in_es))
                << v->label << ' ' << k;
    }
    for (std::size_t i = 0; i < ces.size(); ++i) {
        const nk_meshedge *e = ces[i], *s = es[i];
        ASSERT_EQ(e->label, static_cast<int>(i) + 1);
        for (int k = 0; k < 2; ++k) {
            const nk_meshvertex* cv = e->vertex[k];
            // Compares labels, not places in cvs, because the labels still match source positions.
            // The test below adds that the vertex really belongs to the copied ring.
            EXPECT_EQ(cv ? static_cast<long>(cv->label) : 0, source_position(s->vertex[k], in_vs));
            if (cv) {
                EXPECT_GT(position(cv, in_cvs), 0);
            }
        }
        ASSERT_EQ(nk_me_facecnt(e), nk_me_facecnt(s));
        for (int k = 0; k < nk_me_facecnt(e); ++k)
            EXPECT_EQ(position(e->face[k], in_cfs), source_position(s->face[k], in_fs));
    }
    for (std::size_t i = 0; i < cfs.size(); ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(position(cfs[i]->edge[k], in_ces), source_position(fs[i]->edge[k], in_es));

    // Mend both meshes so that destroying them meets no freed element.
    vs[40]->edge[1] = kept_edge;
    fs[7]->edge[2] = kept_face_edge;
    es[100]->face[0] = kept_face;
    // Fills the null slot in the copy of vs[40]. That vertex has label 41 but sits at index 39 of
    // cvs, hence the search by label; edges and faces kept their indices and are reached directly.
    for (nk_meshvertex* v : cvs)
        if (v->label == 41) v->edge[1] = ces.at(static_cast<std::size_t>(kept_edge->label - 1));
    cfs[7]->edge[2] = ces.at(static_cast<std::size_t>(kept_face_edge->label - 1));
    ces[100]->face[0] = cfs.at(static_cast<std::size_t>(kept_face->label - 1));
    // Nothing links to the strays any more, so they can be freed on their own.
    release(stray_edge);
    release(stray_face);
    release(c);
    release(m);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
    EXPECT_EQ(heap.heap.unknown_frees, 0);
}

TEST(KernelMeshes, CensusCountsElementKinds) {
    kt::MeshSpec spec = census_fixture();
    nk_mesh* m = kt::build_mesh(spec);
    kt::PrintCapture capture;
    EXPECT_EQ(nk_ob_print(m, 1), 0);
    // A has one edge in and one out, D has two coming in, and B and C have three each. Edge e1 is
    // interior and oriented because one face runs it forward and the other backward. The Euler
    // number is 7 - 6 + 2 = 3.
    EXPECT_EQ(capture.text(),
              "CLASS: NK_MESH\n"
              "7 vertices\n"
              "    1 isolated   *\n"
              "    1 start  *--->---\n"
              "    1 end    --->---*\n"
              "    1 middle --->---*--->---\n"
              "    1 middle --->---*---<---\n"
              "    2 vertices with three edges.\n"
              "6 edges\n"
              "    1 wire edges.\n"
              "    4 manifold boundary edges (one face)\n"
              "    1 oriented manifold interior edges (two faces)\n"
              "2 faces\n"
              "Euler Number: 3\n");
    release(m);
}

TEST(KernelMeshes, ElementPrintsNameTheirNeighbours) {
    kt::MeshSpec spec = census_fixture();
    nk_mesh* m = kt::build_mesh(spec);
    auto* copy = static_cast<nk_mesh*>(nk_ob_copy(m));  // numbers the elements
    // Turns on two optional lines of the edge print, at_end0 and tangent1, which the other printed
    // edge does not show.
    m->edge0->bits |= 1u << NK_ME_AT_END0_SHIFT | 1u << NK_ME_TANGENT1_SHIFT;
    m->edge0->tangent[1][0] = -1;
    kt::PrintCapture capture;
    nk_ob_print(m->vertex0->next, 1);
    nk_ob_print(m->edge0->next, 1);
    nk_ob_print(m->edge0, 1);
    nk_ob_print(m->face0->next, 1);
    // Labels count from 1, so the printed e4 is spec edge 3. In the vertex print, + marks an edge
    // that ends there and - one that starts there; for faces and edges, - marks a reversed use.
    EXPECT_EQ(masked(capture.text()),
              "CLASS: NK_MESHVERTEX\n"
              "vertex label:      2  pointer: @\n"
              "  coordinates:    [ 1 0 0 ]\n"
              "  3 edges in vertex's ->edge[] array\n"
              "    { +e1 -e2 -e4 }\n"
              "CLASS: NK_MESHEDGE\n"
              "edge label:      2  pointer: @\n"
              "  v2  to  v3\n"
              "  2 faces in edge's ->face[] array.\n"
              "    { +f1 -f2 }\n"
              "CLASS: NK_MESHEDGE\n"
              "edge label:      1  pointer: @\n"
              "  v1  to  v2\n"
              "  at_end0 = 1: (start of one parameter object)\n"
              "  tangent1: -1 0 0\n"
              "  1 faces in edge's ->face[] array.\n"
              "    { +f1 }\n"
              "CLASS: NK_MESHFACE\n"
              "face label      2:  pointer: @\n"
              "  { -e2 +e4 -e5 }\n");
    release(copy);
    release(m);
}

TEST(KernelMeshes, DestroyingTheMeshFreesEveryElement) {
    for (int n : {1, 6}) {
        kt::HeapScope heap;
        nk_mesh* m = kt::build_mesh(kt::grid_triangles(n));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(nk_check(m), 0);
        // The box is asked for before the move, so one that was kept and not updated would still
        // answer n afterwards instead of n + 1.
        ASSERT_NE(nk_ob_box(m), nullptr);
        double lo[3], hi[3];
        EXPECT_EQ(nk_ob_get_box(m, lo, hi), 0);
        EXPECT_EQ(hi[0], n);
        const double shift[3] = {1, 0, 0};
        EXPECT_EQ(nk_ob_translate(m, shift), 0);
        EXPECT_EQ(nk_ob_get_box(m, lo, hi), 0);
        EXPECT_EQ(hi[0], n + 1) << "the box follows the moved vertices";
        release(m);
        EXPECT_TRUE(heap.heap.live.empty());
        EXPECT_EQ(heap.heap.size_mismatches, 0);
        EXPECT_EQ(heap.heap.unknown_frees, 0);
    }
}

TEST(KernelMeshes, DisplayHandsSpansToTheHook) {
    // Static, because the hooks are plain function pointers and their lambdas cannot capture
    // locals. Both are reset below, as statics keep their values when the test is repeated in one
    // process.
    static std::vector<int> counts;
    static int points = 0;
    counts.clear();
    points = 0;
    // The hooks are global to the kernel; the old ones are saved here and put back at the end, so
    // that other tests do not draw into these counters.
    auto old_spline = nk_spline_display_hook;
    auto old_point = nk_point_display_hook;
    nk_spline_display_hook = [](int count, double*) { return counts.push_back(count), 0; };
    nk_point_display_hook = [](double*) { return ++points, 0; };
    nk_mesh* m = kt::build_mesh(census_fixture());
    // With both tangent flags set, the first edge reaches the hook with a count of 4; the second
    // has no tangents and comes with 2.
    m->edge0->bits |= 1u << NK_ME_TANGENT0_SHIFT | 1u << NK_ME_TANGENT1_SHIFT;
    EXPECT_EQ(nk_ob_display(m), 0);
    EXPECT_EQ(counts.size(), 6u);  // one span per edge
    EXPECT_EQ(counts[0], 4);
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(points, 1);  // the isolated vertex
    counts.clear();
    EXPECT_EQ(nk_ob_display(m->face0), 0);
    EXPECT_EQ(counts.size(), 6u);  // three corner directions, three edges
    nk_spline_display_hook = old_spline;
    nk_point_display_hook = old_point;
    // A null point array is refused with -1.
    EXPECT_EQ(nk_display_bezier(2, nullptr), -1);
    release(m);
}

TEST(KernelMeshes, ElementBodiesReadBackAndRefuseCuts) {
    kt::StreamScope hooks;
    nk_mesh* m = kt::build_mesh(census_fixture());
    // Copying also numbers the elements of m, so they carry labels when their bodies are written.
    auto* copy = static_cast<nk_mesh*>(nk_ob_copy(m));
    m->edge0->bits |= 1u << NK_ME_TANGENT1_SHIFT;
    m->edge0->tangent[1][2] = 0.5;
    for (void* element : {static_cast<void*>(m->vertex0->next), static_cast<void*>(m->edge0),
                          static_cast<void*>(m->face0->next)}) {
        const std::vector<unsigned char> bytes = written(element);
        // Opened after the mesh is built, so it accounts only for what reading allocates.
        kt::HeapScope heap;
        kt::MemoryStream in;
        in.bytes = bytes;
        EXPECT_EQ(nk_ob_read(&in), nullptr) << "an element on its own fails its check";
        void* back = read_body(in);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(in.read_pos, bytes.size());
        // Writing the object again must give the same bytes, which covers the fields without
        // comparing them one by one.
        EXPECT_EQ(written(back), bytes);
        // A vertex body carries its edge count (the entries null); the
        // other bodies carry no counts.
        if (nk_class_id(back) == NK_MESHVERTEX) {
            // This vertex is B of the fixture, which has three edges.
            EXPECT_EQ(nk_ob_count(back), 3);
            EXPECT_EQ(nk_ob_sub(back, -1), nullptr);
        }
        release(back);
        // Every proper prefix, from the empty one to one byte short, must be refused, and the heap
        // check after the loop shows that none leaves a block behind.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
            kt::MemoryStream part;
            part.bytes.assign(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            EXPECT_EQ(nk_ob_read(&part), nullptr) << cut;
        }
        EXPECT_TRUE(heap.heap.live.empty());
    }
    // Counts a 16-bit field cannot hold, and tangent flags other than 0 and 1.
    const struct {
        const char* what;
        void* element;
        // Place of a four-byte integer in the written bytes. The first term is the class tag with
        // its closing zero: 14 for NK_MESHVERTEX, 12 for NK_MESHEDGE.
        std::size_t offset;
        int value;
    } corruptions[] = {
        {"edge count 65536", m->vertex0, 14 + 4 + 24, 65536},
        {"edge count -1", m->vertex0, 14 + 4 + 24, -1},
        {"tangent flag 2", m->edge0, 12 + 4, 2},
    };
    for (const auto& c : corruptions) {
        std::vector<unsigned char> bytes = written(c.element);
        ASSERT_GE(bytes.size(), c.offset + 4) << c.what;
        // The high byte goes first: 65536 becomes 0, 1, 0, 0 and -1 becomes four bytes of 255.
        for (int k = 0; k < 4; ++k) bytes[c.offset + k] = static_cast<unsigned char>(c.value >> (24 - 8 * k));
        kt::HeapScope heap;
        kt::MemoryStream in;
        in.bytes = bytes;
        // The body is read through the class, because nk_ob_read refuses a lone element anyway and
        // would not show that the bad value itself was noticed.
        EXPECT_EQ(read_body(in), nullptr) << c.what;
        EXPECT_TRUE(heap.heap.live.empty()) << c.what;
    }
    // The mesh itself has no body.
    kt::MemoryStream out;
    EXPECT_EQ(nk_ob_write(m, &out), -1);
    kt::MemoryStream in;
    const char tag[] = "NK_MESH";
    // sizeof includes the closing zero, so the stream holds a complete tag with nothing behind it.
    in.bytes.assign(tag, tag + sizeof tag);
    EXPECT_EQ(nk_ob_read(&in), nullptr);
    release(copy);
    release(m);
}

// The stream fuzz target's seeds of mesh elements: the stream reader refuses
// them on their own; their bodies read and write back.
TEST(KernelMeshes, FuzzSeedsReadBack) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    // The seeds are found through the environment; without the variable the test is skipped, not
    // failed.
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    for (const char* name : {"meshvertex", "meshedge", "meshface"}) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        kt::MemoryStream in;
        // The file was opened in binary mode, so the bytes arrive unchanged and can be compared
        // with the rewritten body.
        in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        EXPECT_EQ(nk_ob_read(&in), nullptr) << name;
        void* obj = read_body(in);
        ASSERT_NE(obj, nullptr) << name;
        // A seed must be used up completely; bytes left over would mean that its body and the
        // reader disagree on the layout.
        EXPECT_EQ(in.read_pos, in.bytes.size()) << name;
        EXPECT_EQ(written(obj), in.bytes) << name;
        release(obj);
    }
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace mesh_test
