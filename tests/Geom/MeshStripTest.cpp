/*
 * Checks turning triangles into strips, and strips, fans and polygon runs back into triangles,
 * plus edge lists and per-triangle boxes. The strip tests let MeshTriStrip write strips into a
 * CompactMesh through an adjacency table, then expand the runs and compare them with the triangle
 * list as multisets, so order does not matter but winding and count do. The remap tests give
 * vertex i the x position i, so a new vertex shows which old one it came from.
 */
#include "Geom/vnGeomMeshStrip.h"

#include "Geom/vnGeomMeshSelect.h"

#include "Geom/MeshSearchFixtures.h"
#include "MeshOpsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using meshtest::setSequence;
using vnGeom::CompactMesh;
using vnGeom::MeshTriangle;

namespace {

using Triangle = std::array<int, 3>;

// The same triangle with the same winding always reads the same.
Triangle canonical(int a, int b, int c) {
    // Rotating the corners until the smallest index comes first keeps the winding, where swapping
    // two would reverse it. With distinct indices (3, 1, 2) and (2, 3, 1) both give (1, 2, 3),
    // while (1, 3, 2) stays a different triangle.
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
}

std::multiset<Triangle> trianglesOf(const CompactMesh& mesh) {
    std::multiset<Triangle> out;
    for (int i = 0; i < mesh.getNumTriangles(); ++i) {
        const MeshTriangle& t = mesh.getTriangles()[i];
        out.insert(canonical(t.v[0], t.v[1], t.v[2]));
    }
    return out;
}

// Expands the strip runs by the triangle-strip rule.
std::multiset<Triangle> stripTriangles(const CompactMesh& mesh, bool dropRepeats) {
    std::multiset<Triangle> out;
    const int* s = mesh.getStripIndices();
    for (int r = 0; r < mesh.getNumStrips(); ++r) {
        const int length = mesh.getStripLengths()[r];
        for (int k = 0; k + 2 < length; ++k) {
            // Winding alternates along a strip, so the first two corners are swapped at odd k: the
            // run 0, 1, 2, 3 gives (0, 1, 2) and then (2, 1, 3).
            const Triangle t =
                k % 2 == 0 ? canonical(s[k], s[k + 1], s[k + 2]) : canonical(s[k + 1], s[k], s[k + 2]);
            // Bridges between joined runs repeat an index and so cover no area; the caller asks to
            // drop them when it checks a joined strip.
            if (dropRepeats && (t[0] == t[1] || t[1] == t[2] || t[0] == t[2])) continue;
            out.insert(t);
        }
        s += length;
    }
    return out;
}

std::vector<int> runLengths(const CompactMesh& mesh) {
    return std::vector<int>(mesh.getStripLengths(), mesh.getStripLengths() + mesh.getNumStrips());
}

void makeMesh(CompactMesh& mesh, int vertices, const std::vector<MeshTriangle>& triangles) {
    std::vector<float> positions(std::size_t(3 * vertices));
    // The vector starts at zero and just x is set, so the points lie on one line. That is enough
    // here, as x serves to tell the vertices apart.
    for (int i = 0; i < vertices; ++i) positions[std::size_t(3 * i)] = float(i);
    mesh.setVertices(vertices, positions.data());
    mesh.setTriangles(int(triangles.size()), triangles.data());
}

void strip(CompactMesh& mesh, int maxLength, bool join) {
    // The table is built from the triangles the mesh has now. The builder gets a bare pointer to
    // it, so this reference has to last until the run is over.
    vn::Reference<vnGeom::MeshAdjTris> adjacency = meshfixtures::adjacencyOf(mesh);
    vnGeom::MeshTriStrip builder(&mesh, adjacency.get());
    builder.run(maxLength, join);
}

}  // namespace

TEST(MeshTriStrip, SmallMeshesGiveTheirRuns) {
    struct Case {
        const char* name;
        int vertices;
        std::vector<MeshTriangle> triangles;
        std::vector<int> runs;
    };
    // In the first case the triangles run the shared edge in opposite directions, 1 to 2 and 2 to
    // 1, so one run of four holds both. In the third both run it 1 to 2; one strip would turn one
    // of them over, so two runs of three are expected.
    const Case cases[] = {
        {"shared edge 1-2", 4, {{0, 1, 2}, {2, 1, 3}}, {4}},
        {"lone triangle", 3, {{0, 1, 2}}, {3}},
        {"edge run the same way by both", 4, {{0, 1, 2}, {1, 2, 3}}, {3, 3}},
        {"no triangles", 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh mesh;
        makeMesh(mesh, c.vertices, c.triangles);
        strip(mesh, 128, false);
        EXPECT_EQ(runLengths(mesh), c.runs);
        EXPECT_EQ(stripTriangles(mesh, false), trianglesOf(mesh));
    }
}

TEST(MeshTriStrip, StripReplacesFansAndASecondRunFindsNothingLeft) {
    CompactMesh mesh;
    makeMesh(mesh, 4, {{0, 1, 2}, {2, 1, 3}});
    setSequence(mesh.fans(), {0, 1, 2}, {3});
    vn::Reference<vnGeom::MeshAdjTris> adjacency = meshfixtures::adjacencyOf(mesh);
    // The same builder is kept for both runs. The first puts both triangles into one strip of four
    // indices; the second must leave no strips, not the same one again.
    vnGeom::MeshTriStrip builder(&mesh, adjacency.get());
    builder.run(128, false);
    EXPECT_EQ(mesh.getNumFans(), 0);
    EXPECT_EQ(mesh.getNumStripIndices(), 4);
    builder.run(128, false);
    EXPECT_EQ(mesh.getNumStrips(), 0);
}

// Every triangle comes out exactly once with its winding, runs stay within
// the limit, and joined strips hold the same triangles besides the bridges.
TEST(MeshTriStrip, RealMeshesComeOutWhole) {
    meshfixtures::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    struct Source {
        std::string name;
        std::string command;  // empty: an openscad test file
    };
    const Source sources[] = {
        {"torus", "stl_torus -s 48 -c 24"},
        {"sphere", "stl_sphere -s 40 -t 20"},
        {"bad-stl-tardis.stl", ""},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        CompactMesh original;
        ASSERT_TRUE(source.command.empty()
                        ? meshfixtures::loadStl(meshfixtures::openscadFile(source.name.c_str()), original)
                        : meshfixtures::stlcmdMesh(folder, source.command, original));
        // Guards the checks below: without triangles the multisets would match trivially and
        // max_element would have no element to point at.
        ASSERT_GT(original.getNumTriangles(), 100);
        const std::multiset<Triangle> expected = trianglesOf(original);
        for (int maxLength : {128, 8, 3}) {
            SCOPED_TRACE(maxLength);
            CompactMesh mesh;
            mesh = original;
            strip(mesh, maxLength, false);
            EXPECT_EQ(stripTriangles(mesh, false), expected);
            const std::vector<int> runs = runLengths(mesh);
            EXPECT_LE(*std::max_element(runs.begin(), runs.end()), maxLength);
            if (maxLength == 128) {
                // Fewer runs than a third of the triangles means more than three triangles a run
                // on average. A limit of 3 allows one triangle per run, so this is asked just at
                // 128.
                EXPECT_LT(runs.size(), expected.size() / 3);
            }
        }
        CompactMesh joined;
        joined = original;
        strip(joined, 128, true);
        EXPECT_EQ(joined.getNumStrips(), 1);
        std::multiset<Triangle> kept;
        // The source itself may hold triangles with a repeated index. stripTriangles drops those
        // along with the bridges, so they have to leave the expected set too.
        for (const Triangle& t : expected)
            if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) kept.insert(t);
        EXPECT_EQ(stripTriangles(joined, true), kept);
    }
}

TEST(MeshRemapStripsAndFans, WithoutCacheEveryIndexGetsItsOwnVertex) {
    CompactMesh mesh;
    makeMesh(mesh, 5, {});
    mesh.addNormals();
    for (int i = 0; i < 5; ++i) mesh.getNormals()[3 * i + 2] = float(i);
    setSequence(mesh.strips(), {0, 1, 2, 3, 2, 4}, {4, 2});
    setSequence(mesh.fans(), {4, 0, 1, 3}, {4});
    vnGeom::meshRemapStripsAndFans(&mesh, 0);

    ASSERT_EQ(mesh.getNumVertices(), 10);
    // The old vertex behind each new one: the six strip indices in order, then the four of the
    // fan. Vertex 2 is used twice by the strips and so appears twice.
    const std::vector<int> oldOf = {0, 1, 2, 3, 2, 4, 4, 0, 1, 3};
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(mesh.getVertices()[3 * k], float(oldOf[std::size_t(k)])) << k;
        EXPECT_EQ(mesh.getNormals()[3 * k + 2], float(oldOf[std::size_t(k)])) << k;
    }
    // Strip (0,1,2,3) gives two triangles, the run of 2 none, the fan two.
    const std::vector<MeshTriangle> expected = {{0, 1, 2}, {2, 1, 3}, {6, 7, 8}, {6, 8, 9}};
    ASSERT_EQ(mesh.getNumTriangles(), 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), mesh.getTriangles()));
    EXPECT_EQ(mesh.getNumStripIndices(), 6);
    EXPECT_EQ(mesh.getNumFanIndices(), 4);
}

TEST(MeshRemapStripsAndFans, SequentialIgnoresTheCache) {
    CompactMesh mesh;
    makeMesh(mesh, 6, {});
    setSequence(mesh.strips(), {5, 3, 4, 1, 5, 3, 2}, {7});
    // The last argument turns reuse off: the repeated 5 and 3 get copies of their own, and seven
    // indices make seven vertices.
    vnGeom::meshRemapStripsAndFans(&mesh, 24, true);
    ASSERT_EQ(mesh.getNumVertices(), 7);
    const std::vector<int> newIndices(mesh.getStripIndices(), mesh.getStripIndices() + 7);
    EXPECT_EQ(newIndices, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(mesh.getVertices()[3 * 4], 5.0f);
}

TEST(MeshRemapStripsAndFans, LargeCacheKeepsEachVertexOnceAndDropsOtherArrays) {
    CompactMesh mesh;
    makeMesh(mesh, 6, {});
    mesh.addUVs();
    mesh.addColours();
    for (int i = 0; i < 6; ++i) mesh.getUVs()[2 * i] = float(10 + i);
    setSequence(mesh.strips(), {5, 3, 4, 1, 5, 3, 2}, {7});
    vnGeom::meshRemapStripsAndFans(&mesh, 24);

    ASSERT_EQ(mesh.getNumVertices(), 5);
    const std::vector<int> newIndices(mesh.getStripIndices(), mesh.getStripIndices() + 7);
    // Vertices are numbered by first use: 5, 3, 4, 1 become 0 to 3, the repeats of 5 and 3 find 0
    // and 1 again, and 2 becomes 4. Old vertex 0 is not in the strip and is gone.
    EXPECT_EQ(newIndices, (std::vector<int>{0, 1, 2, 3, 0, 1, 4}));
    const std::vector<float> xs = {5, 3, 4, 1, 2};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(mesh.getVertices()[3 * k], xs[std::size_t(k)]);
        EXPECT_EQ(mesh.getUVs()[2 * k], 10 + xs[std::size_t(k)]);
    }
    EXPECT_EQ(mesh.getColours(), nullptr);
    EXPECT_EQ(mesh.getNumTriangles(), 5);
}

TEST(MeshTriangulateSequences, QuadRunBecomesAFan) {
    CompactMesh mesh;
    makeMesh(mesh, 4, {});
    setSequence(mesh.polygons(), {0, 1, 2, 3, 1, 2, 0, 2, 3, 1}, {4, 2, 4});
    vn::Reference<vnGeom::Remap> remap(new vnGeom::Remap);
    vnGeom::meshTriangulateSequences(&mesh, remap.get());
    const std::vector<MeshTriangle> expected = {{0, 1, 2}, {0, 2, 3}, {0, 2, 3}, {0, 3, 1}};
    ASSERT_EQ(mesh.getNumTriangles(), 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), mesh.getTriangles()));
    EXPECT_EQ(mesh.getNumPolygons(), 3);
    // Each triangle names the run it came from.
    ASSERT_EQ(remap->size(), 4);
    // The new count is the number of runs, 3, although run 1 has two indices and no triangle names
    // it.
    EXPECT_EQ(remap->getNewCount(), 3);
    EXPECT_EQ(std::vector<int>(remap->map.readData(), remap->map.readData() + 4),
              (std::vector<int>{0, 0, 2, 2}));

    // A mesh that has triangles is left alone.
    vnGeom::meshTriangulateSequences(&mesh);
    EXPECT_EQ(mesh.getNumTriangles(), 4);
}

TEST(MeshEdges, UniqueSortedPairs) {
    CompactMesh tetrahedron;
    makeMesh(tetrahedron, 4, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
    int count = -1;
    vn::pair<int, int>* edges = nullptr;
    vnGeom::meshEdges(&tetrahedron, count, edges);
    ASSERT_EQ(count, 6);
    // Each edge of the tetrahedron belongs to two triangles but is listed once, lower index first,
    // in ascending order.
    const std::vector<vn::pair<int, int>> expected = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), edges));
    delete[] edges;

    CompactMesh empty;
    EXPECT_EQ(vnGeom::meshEdges(&empty, count, edges), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(MeshTriBoundingBoxes, BoxOfEachTriangle) {
    const float positions[] = {0, 5, -1, 2, 1, 3, -4, 0, 0, 9, 9, 9};
    // The second triangle repeats vertex 1, so its box spans just the points (2, 1, 3) and (9, 9,
    // 9).
    const MeshTriangle triangles[] = {{0, 1, 2}, {1, 3, 1}};
    vnGeom::BoundingBox boxes[2];
    vnGeom::meshTriBoundingBoxes(positions, triangles, 2, boxes);
    const float expected[2][6] = {{-4, 0, -1, 2, 5, 3}, {2, 1, 3, 9, 9, 9}};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(boxes[i].min[k], expected[i][k]);
            EXPECT_EQ(boxes[i].max[k], expected[i][k + 3]);
        }
}
