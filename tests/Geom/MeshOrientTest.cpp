/*
 * Runs small meshes through the orientation check and repair and compares the outcome with a
 * table. Each case builds a mesh and its adjacency, checks consistency, attaches a listener,
 * repairs, then looks at the triangles, the modification records and the repair's own result
 * fields. The adjacency is built once, before the repair, and serves the check after it as well.
 */
#include "Geom/vnGeomMeshOrient.h"
#include "Geom/vnGeomMeshWeld.h"

#include "MeshOpsTestUtil.h"

#include <gtest/gtest.h>

using meshtest::grid;
using meshtest::Tri;
using vnGeom::CompactMesh;
using vnGeom::MeshTriangle;

namespace {

// The cube's twelve triangles wound inwards.
std::vector<MeshTriangle> inwardCube() {
    // Each row is an outward facet with its last two corners swapped. The twelve still agree along
    // their shared edges, so the repair is expected to leave the cube inward.
    const int f[12][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 5, 1}, {0, 4, 5},
                          {1, 6, 2}, {1, 5, 6}, {2, 7, 3}, {2, 6, 7}, {3, 4, 0}, {3, 7, 4}};
    std::vector<MeshTriangle> out;
    for (const auto& t : f) out.emplace_back(t[0], t[1], t[2]);
    return out;
}

// A band of 6 quads closed with a half twist: the last quad joins the top
// of the first to the bottom of the first.
std::vector<MeshTriangle> moebius() {
    std::vector<MeshTriangle> out;
    const int n = 6;
    for (int i = 0; i < n; ++i) {
        const int a = i, b = n + i;                                          // top and bottom of column i
        // Quad 0 gives triangles (0,6,1) and (1,6,7); quad 5 gives (5,11,6) and (6,11,0). Edge 0-6
        // then runs from 0 to 6 in both end quads, a clash that flipping can only move around the
        // ring.
        const int c = i + 1 < n ? i + 1 : n, d = i + 1 < n ? n + i + 1 : 0;  // twisted at the end
        out.emplace_back(a, b, c);
        out.emplace_back(c, b, d);
    }
    return out;
}

}  // namespace

TEST(MeshOrient, Cases) {
    // In the flipped chain, the first two triangles both run 1 to 2, so the second becomes
    // (1,3,2); that now runs 3 to 2 like the third, which must flip too.
    struct Case {
        const char* name;
        int vertices;
        std::vector<MeshTriangle> triangles;
        bool consistentBefore, consistentAfter;
        std::vector<Tri> after;  // empty: as before
        int visited;             // after a failed repair
    } cases[] = {
        {"agreeing pair", 4, {{0, 1, 2}, {2, 1, 3}}, true, true, {}, 0},
        {"clashing pair", 4, {{0, 1, 2}, {1, 2, 3}}, false, true, {{0, 1, 2}, {1, 3, 2}}, 0},
        {"inward cube", 8, inwardCube(), true, true, {}, 0},
        {"two pieces wound oppositely", 6, {{0, 1, 2}, {2, 1, 3}, {4, 5, 3}, {3, 5, 4}}, true, true, {}, 0},
        {"three on an edge", 5, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}, false, false, {}, 3},
        {"chain flipped from the seed",
         5,
         {{0, 1, 2}, {1, 2, 3}, {3, 2, 4}},
         false,
         true,
         {{0, 1, 2}, {1, 3, 2}, {3, 4, 2}},
         0},
        {"Moebius band", 12, moebius(), false, false, {}, 12},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, grid(c.vertices), c.triangles);
        mesh->addUVs();
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        EXPECT_EQ(vnGeom::meshIsOriented(mesh.get(), &adjacency), c.consistentBefore) << c.name;
        const std::vector<Tri> before = meshtest::triangles(*mesh);
        meshtest::Listener listener(*mesh);
        vnGeom::MeshOrient orient(mesh.get(), &adjacency);
        orient.orient();
        EXPECT_EQ(orient.consistent, c.consistentAfter) << c.name;
        if (c.consistentBefore) {
            EXPECT_EQ(listener.count, 0) << c.name;
            EXPECT_EQ(meshtest::triangles(*mesh), before) << c.name;
        }
        if (!c.after.empty()) {
            EXPECT_EQ(meshtest::triangles(*mesh), c.after) << c.name;
            EXPECT_EQ(listener.count, 1) << c.name;
            EXPECT_NE(mesh->getUVs(), nullptr) << c.name;
            EXPECT_TRUE(vnGeom::meshIsOriented(mesh.get(), &adjacency)) << c.name;
        }
        if (!c.consistentAfter) {
            EXPECT_EQ(orient.visited.setCount, c.visited) << c.name;
            EXPECT_GE(orient.conflict, 0) << c.name;
        }
    }
}
