/*
 * Checks deleting, renumbering and extracting parts of a CompactMesh, and finding sharply folded
 * edges. Most tests start from the same two-triangle mesh, whose small size lets each expected
 * index be worked out by hand. Deletion goes through a MeshDelete record that receives the vertex
 * remap, while a listener on the mesh counts notifications and keeps the maps it was given.
 * Functions that take a MeshAdjTris need it built from the mesh's current triangles, so the tests
 * build it just before use. The last tests compare folded edges by angle and by order, with and
 * without a thread pool.
 */
#include "Geom/vnGeomMeshSelect.h"
#include "Geom/vnGeomMeshWeld.h"

#include "Base/vnThreadPool.h"

#include "MeshOpsTestUtil.h"
#include "RecordingSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using meshtest::Tri;
using vnGeom::CompactMesh;
using vnGeom::MeshTriangle;

namespace {

// Two triangles sharing the edge 1-2, and vertex 4 used by nobody.
void twoTriangles(CompactMesh& mesh) {
    meshtest::build(mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 5, 5}, {{0, 1, 2}, {1, 3, 2}});
    // Each pair equals the x and y of its vertex, so a UV that moved to the wrong vertex during
    // renumbering shows at once.
    const float uvs[] = {0, 0, 1, 0, 0, 1, 1, 1, 5, 5};
    mesh.addUVs();
    std::copy(uvs, uvs + 10, mesh.getUVs());
    // Normals are added so that the tests can see whether an operation drops them or leaves them
    // in place.
    mesh.addNormals();
}

using RecordedPool = geomtest::InstalledPool;

}  // namespace

// Triangle 0 goes, but its corners 1 and 2 are still used by triangle 1, so vertex 0 alone is
// deleted. Vertex 4, which had no triangle before, is kept as well. Both ways of naming the
// triangle must give the same result.
TEST(MeshSelect, DeletingOneOfTwoTrianglesKeepsTheSharedVertices) {
    // Through the selection and through the triangle list.
    for (bool byList : {false, true}) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        twoTriangles(*mesh);
        meshtest::Listener listener(*mesh);
        vnGeom::MeshDelete record(*mesh);
        if (byList) {
            vnGeom::MeshAdjTris adjacency;
            vnGeom::meshAdjTris(*mesh, adjacency);
            // Triangle 0 is listed twice on purpose: a repeated entry must count as one deletion.
            vnGeom::meshDeleteTriangles(record, adjacency, vn::vector<int>{0, 0});
        } else {
            mesh->getTriangleSelection().resize(2);
            mesh->getTriangleSelection().set(0);
            vnGeom::MeshAdjTris adjacency;
            vnGeom::MeshSelect(*mesh, adjacency).selectVerticesFromTriangles();
            // All three corners of triangle 0 are selected, including the two shared ones. The
            // deletion therefore cannot simply remove each selected vertex.
            EXPECT_EQ(mesh->getVertexSelection().setCount, 3);
            vnGeom::meshDeleteSelected(record);
        }
        ASSERT_TRUE(record.vertexRemap);
        // Vertex 0 maps to -1 and the later ones move down by one, which turns triangle (1, 3, 2)
        // into (0, 2, 1).
        EXPECT_EQ(meshtest::remapEntries(record.vertexRemap.get()), (std::vector<int>{-1, 0, 1, 2, 3}));
        EXPECT_EQ(record.vertexRemap->getNewCount(), 4);
        EXPECT_EQ(meshtest::positions(*mesh), (std::vector<float>{1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 5, 5}));
        EXPECT_EQ(meshtest::triangles(*mesh), (std::vector<Tri>{{0, 2, 1}}));
        ASSERT_NE(mesh->getUVs(), nullptr);
        EXPECT_EQ(std::vector<float>(mesh->getUVs(), mesh->getUVs() + 8),
                  (std::vector<float>{1, 0, 0, 1, 1, 1, 5, 5}));
        // A deletion that removes something drops the normals, while the UVs are carried over.
        EXPECT_EQ(mesh->getNormals(), nullptr);
        // The selections are emptied because their bits refer to the old numbering.
        EXPECT_EQ(mesh->getVertexSelection().count, 0);
        EXPECT_EQ(mesh->getTriangleSelection().count, 0);
        // The whole deletion is announced once, with both maps together, and not once for vertices
        // and again for triangles.
        EXPECT_EQ(listener.count, 1);
        EXPECT_EQ(listener.kind, 1);
        EXPECT_EQ(listener.vertexMap, (std::vector<int>{-1, 0, 1, 2, 3}));
        EXPECT_EQ(listener.triangleMap, (std::vector<int>{-1, 0}));
    }
}

TEST(MeshSelect, EverySelectedTriangleDeletesEveryVertex) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    twoTriangles(*mesh);
    meshtest::Listener listener(*mesh);
    mesh->getTriangleSelection().resize(2);
    mesh->getTriangleSelection().set(0);
    mesh->getTriangleSelection().set(1);
    // Even with no vertex selected, selecting each triangle clears the mesh. Vertex 4 goes too,
    // although it survives when only one triangle is deleted.
    mesh->getVertexSelection().resize(5);  // no vertex selected
    vnGeom::MeshDelete record(*mesh);
    vnGeom::meshDeleteSelected(record);
    EXPECT_EQ(mesh->getNumVertices(), 0);
    EXPECT_EQ(mesh->getNumTriangles(), 0);
    EXPECT_EQ(mesh->getVertices(), nullptr);
    EXPECT_EQ(listener.count, 1);
    ASSERT_TRUE(record.vertexRemap);
    // The remap is still written and covers the five old vertices, so a holder of old indices
    // learns that all of them are gone.
    EXPECT_EQ(meshtest::remapEntries(record.vertexRemap.get()), (std::vector<int>{-1, -1, -1, -1, -1}));
}

TEST(MeshSelect, SelectedVerticesWithoutTrianglesChangeNothing) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    twoTriangles(*mesh);
    meshtest::Listener listener(*mesh);
    vnGeom::MeshDelete record(*mesh);
    // This remap is a marker: if the call changes nothing, the record must still point to the same
    // object afterwards.
    vn::Reference<vnGeom::Remap> earlier = new vnGeom::Remap(1, 1);
    record.vertexRemap = earlier;
    mesh->getVertexSelection().resize(5);
    // Vertex 4 has no triangle, so deleting it would be harmless to the topology. It still stays,
    // because deletion is driven by selected triangles.
    mesh->getVertexSelection().set(4);
    mesh->getTriangleSelection().resize(2);
    vnGeom::meshDeleteSelected(record);
    EXPECT_EQ(mesh->getNumVertices(), 5);
    EXPECT_EQ(mesh->getNumTriangles(), 2);
    EXPECT_NE(mesh->getNormals(), nullptr);
    EXPECT_EQ(listener.count, 0);
    EXPECT_EQ(record.vertexRemap.get(), earlier.get());
}

// Lines and polygons survive a deletion (the record keeps them), so each of
// their corners must still name the position it named before.
TEST(MeshSelect, DeletionKeepsLinesAndPolygonsOnTheirPositions) {
    struct Case {
        // Indices refer to the mesh before deletion. In the first case the line (4, 3) has to
        // become (3, 2). In the second, vertex 0 loses its triangle but must be kept because the
        // line ends on it. In the last, no triangle is left, yet the corners in use have to
        // survive.
        const char* name;
        std::vector<int> deleted, line, polygon;
    } cases[] = {
        {"line beside the deleted corner", {0}, {4, 3}, {}},
        {"line on the deleted corner", {0}, {0, 3}, {}},
        {"polygon on the deleted corner", {0}, {}, {0, 3, 4}},
        {"every triangle, a line and a polygon left", {0, 1}, {0, 4}, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        twoTriangles(*mesh);
        if (!c.line.empty()) {
            mesh->setNumLines(1);
            mesh->getLines()[0] = vnGeom::MeshLine(c.line[0], c.line[1]);
        }
        if (!c.polygon.empty()) {
            // The first argument is the total number of corner indices, the second the number of
            // polygons. Both arrays are filled afterwards, since this call sizes them.
            mesh->setPolygonSizes(int(c.polygon.size()), 1);
            std::copy(c.polygon.begin(), c.polygon.end(), mesh->getPolygonIndices());
            mesh->getPolygonLengths()[0] = int(c.polygon.size());
        }
        // The lambda captures the mesh by reference and reads it at each call, so the same code
        // gives the corners before and after. It compares positions and not indices, which are
        // allowed to change.
        auto cornerPositions = [&] {
            std::vector<int> corners;
            if (mesh->getNumLines() > 0) corners = {mesh->getLines()[0].v[0], mesh->getLines()[0].v[1]};
            for (int k = 0; k < mesh->getNumPolygonIndices(); ++k)
                corners.push_back(mesh->getPolygonIndices()[k]);
            std::vector<float> out;
            for (int v : corners) {
                // ASSERT cannot be used in a lambda that returns a value, so a bad corner is
                // reported here and skipped below before it can be used to read outside the vertex
                // array.
                EXPECT_TRUE(v >= 0 && v < mesh->getNumVertices()) << c.name << ": corner " << v;
                if (v < 0 || v >= mesh->getNumVertices()) continue;
                out.insert(out.end(), mesh->getVertices() + 3 * v, mesh->getVertices() + 3 * v + 3);
            }
            return out;
        };
        const std::vector<float> before = cornerPositions();
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::MeshDelete record(*mesh);
        vn::vector<int> deleted;
        for (int t : c.deleted) deleted.push_back(t);
        vnGeom::meshDeleteTriangles(record, adjacency, deleted);
        EXPECT_EQ(mesh->getNumTriangles(), 2 - int(c.deleted.size())) << c.name;
        EXPECT_EQ(mesh->getNumLines(), int(c.line.size() / 2)) << c.name;
        EXPECT_EQ(mesh->getNumPolygonIndices(), int(c.polygon.size())) << c.name;
        EXPECT_EQ(cornerPositions(), before) << c.name;
    }
}

TEST(MeshSelect, RemapFromDeletedAndApply) {
    vnGeom::BitArray deleted(5);
    deleted.set(1);
    deleted.set(3);
    vnGeom::Remap remap;
    remap.fromDeleted(deleted);
    EXPECT_EQ(meshtest::remapEntries(&remap), (std::vector<int>{0, -1, 1, -1, 2}));
    EXPECT_EQ(remap.getNewCount(), 3);
    // After the renumbering above, 4 becomes 2, 2 becomes 1 and 0 stays 0. The negative entry
    // passes through unchanged, so markers such as -1 can stand in an index list.
    int values[] = {4, -7, 2, 0};
    remap.apply(values, 4);
    EXPECT_EQ(std::vector<int>(values, values + 4), (std::vector<int>{2, -7, 1, 0}));
}

TEST(MeshSelect, ExtractCopiesArraysAndRenumbers) {
    vn::Reference<CompactMesh> source(new CompactMesh);
    twoTriangles(*source);
    source->addArray("weights", 1);
    // Vertex i gets the weight 10 + i, so a copied weight tells which source vertex it came from.
    for (int i = 0; i < 5; ++i) source->findArray("weights")->data().writeData()[i] = float(10 + i);
    // The order of this list sets the new numbering: 3 becomes 0, while 1 and 2 keep their
    // numbers. Triangle (1, 3, 2) therefore becomes (1, 0, 2), and the weights arrive as 13, 11,
    // 12.
    const int vertices[] = {3, 1, 2};
    const int tris[] = {1};
    vnGeom::MeshSubset subset(3, vertices, 1, tris);

    vn::Reference<CompactMesh> destination(new CompactMesh);
    ASSERT_TRUE(vnGeom::MeshExtract(*destination, *source, subset));
    EXPECT_EQ(meshtest::positions(*destination), (std::vector<float>{1, 1, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(meshtest::triangles(*destination), (std::vector<Tri>{{1, 0, 2}}));
    ASSERT_NE(destination->getUVs(), nullptr);
    EXPECT_EQ(destination->getUVs()[0], 1.0f);
    const vnGeom::MeshAttributes* weights = destination->findArray("weights");
    ASSERT_NE(weights, nullptr);
    EXPECT_EQ(std::vector<float>(weights->data().readData(), weights->data().readData() + 3),
              (std::vector<float>{13, 11, 12}));

    // Into the source itself.
    ASSERT_TRUE(vnGeom::MeshExtract(*source, *source, subset));
    EXPECT_EQ(meshtest::positions(*source), (std::vector<float>{1, 1, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(meshtest::triangles(*source), (std::vector<Tri>{{1, 0, 2}}));
}

// An invalid subset must be refused before anything is written, so the destination starts with
// contents of its own that are compared after each attempt.
TEST(MeshSelect, ExtractRefusesASubsetThatLeavesItsVertices) {
    vn::Reference<CompactMesh> source(new CompactMesh);
    twoTriangles(*source);
    vn::Reference<CompactMesh> destination(new CompactMesh);
    meshtest::build(*destination, {7, 7, 7, 8, 8, 8, 9, 9, 9}, {{0, 1, 2}});
    meshtest::Listener listener(*destination);
    struct Case {
        std::vector<int> vertices, triangles;
    } cases[] = {
        {{1, 2}, {1}},     // triangle 1 uses vertex 3
        {{1, 2, 3}, {2}},  // no triangle 2
        {{1, 2, 9}, {}},   // no vertex 9
        {{1, 2, 3}, {-1}},
    };
    for (const Case& c : cases) {
        vnGeom::MeshSubset subset(int(c.vertices.size()), c.vertices.data(), int(c.triangles.size()),
                                  c.triangles.data());
        EXPECT_FALSE(vnGeom::MeshExtract(*destination, *source, subset));
        EXPECT_EQ(meshtest::positions(*destination), (std::vector<float>{7, 7, 7, 8, 8, 8, 9, 9, 9}));
        EXPECT_EQ(meshtest::triangles(*destination), (std::vector<Tri>{{0, 1, 2}}));
    }
    // The listener stays attached through all the cases, so zero means that none of the refusals
    // announced a change.
    EXPECT_EQ(listener.count, 0);
}

TEST(MeshSelect, RawTriIteratorCloneKeepsPosition) {
    const int triangles[] = {0, 1, 2, 2, 1, 3};
    vnGeom::RawTriIterator it(2, triangles);
    it.setPosition(1);
    vn::Reference<vnGeom::RawTriIterator> copy = it.clone();
    EXPECT_EQ(copy->getCount(), 2);
    // Position 1 is the triangle (2, 1, 3), whose last corner is 3. A clone that started over
    // would give 2.
    EXPECT_EQ(copy->current()[2], 3);
}

namespace {

// Triangle (0, 1, 2) in z = 0 and a second one on edge 1-2 whose far vertex
// sits at the given angle about that edge; consistent winding unless flipped.
void hinge(CompactMesh& mesh, double faceAngleDegrees, bool flipped) {
    const double a = faceAngleDegrees * M_PI / 180.0;
    // Edge from (0, 0, 0) to (0, 1, 0); the first triangle extends along -x.
    const float x = float(std::cos(a)) * -1.0f, z = float(std::sin(a));
    // The first triangle runs along the shared edge from 0 to 1. A consistent neighbour runs from
    // 1 to 0, and the flipped one runs from 0 to 1 as well.
    meshtest::build(mesh, {0, 0, 0, 0, 1, 0, -1, 0.5f, 0, x, 0.5f, z},
                    {{0, 1, 2}, flipped ? MeshTriangle(0, 1, 3) : MeshTriangle(1, 0, 3)});
}

}  // namespace

TEST(MeshSelect, FoldedEdgesByAngle) {
    struct Case {
        const char* name;
        double faceAngle;  // 180 flat, near 0 folded back
        bool flipped;
        // The query sits slightly above 10 and 90 where a hit is expected, since the rounded
        // coordinates do not give the exact angle. A query of 180 does include a flat edge, but an
        // edge with inconsistent winding is left out even then.
        double query;
        bool reported;
    } cases[] = {
        {"fold of 10 asked at 10", 10, false, 10.0001, true},
        {"fold of 10 asked at 30", 10, false, 30, true},
        {"fold of 10 asked at 5", 10, false, 5, false},
        {"flat asked at 179", 180, false, 179, false},
        {"flat asked at 180", 180, false, 180, true},
        {"right angle at 90.001", 90, false, 90.001, true},
        {"right angle at 89", 90, false, 89, false},
        {"inconsistent fold", 10, true, 180, false},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        hinge(*mesh, c.faceAngle, c.flipped);
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::MeshEdgeList edges;
        edges.push_back({7, 7});  // emptied first
        vnGeom::meshFindAnglesLessThan(*mesh, adjacency, c.query, edges);
        if (!c.reported) {
            EXPECT_EQ(edges.size(), 0) << c.name;
            continue;
        }
        ASSERT_EQ(edges.size(), 1) << c.name;
        // The edge is stored with its smaller vertex first, although the second triangle runs
        // along it from 1 to 0.
        EXPECT_EQ(edges[0].first, 0) << c.name;
        EXPECT_EQ(edges[0].second, 1) << c.name;
        vn::vector<int> tris;
        vnGeom::meshTrianglesOfEdges(edges, *mesh, adjacency, tris);
        EXPECT_EQ(std::vector<int>(tris.begin(), tris.end()), (std::vector<int>{0, 1})) << c.name;
    }
}

// The order of the result must not depend on how the work is split among threads, so the pooled
// lists are compared entry by entry with one made before a pool is installed here.
TEST(MeshSelect, FoldedEdgesComeInTriangleOrderOnAnyPool) {
    // A strip of consistently wound triangles: at 180 degrees every inner edge counts.
    std::vector<float> positions;
    std::vector<MeshTriangle> tris;
    const int n = 40;
    for (int i = 0; i < n + 2; ++i) {
        // Vertices come in pairs along x, and each second pair is raised by 0.1, so the strip is
        // bent and its edges are not all flat.
        positions.insert(positions.end(), {float(i / 2), float(i % 2), (i / 2) % 2 ? 0.1f : 0.0f});
    }
    // Odd triangles swap their first two corners to keep the winding consistent: (0, 1, 2) is
    // followed by (2, 1, 3), and the shared edge is run once each way. Without the swap the inner
    // edges would not be reported.
    for (int i = 0; i < n; ++i)
        tris.push_back(i % 2 ? MeshTriangle(i + 1, i, i + 2) : MeshTriangle(i, i + 1, i + 2));
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, positions, tris);
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*mesh, adjacency);
    vnGeom::MeshEdgeList inline1;
    vnGeom::meshFindAnglesLessThan(*mesh, adjacency, 180, inline1);
    // A strip of 40 triangles has 39 edges between neighbours. The border edges have a single
    // triangle and form no angle.
    EXPECT_EQ(inline1.size(), n - 1);
    for (int threads : {2, 4}) {
        // The pool lives for one pass of the loop, so the runs with 2 and 4 threads do not
        // overlap.
        RecordedPool pool(threads);
        vnGeom::MeshEdgeList pooled;
        vnGeom::meshFindAnglesLessThan(*mesh, adjacency, 180, pooled);
        // Equal sizes are required before the loop, which indexes both lists with the same
        // counter.
        ASSERT_EQ(pooled.size(), inline1.size());
        for (int i = 0; i < pooled.size(); ++i) EXPECT_TRUE(pooled[i] == inline1[i]);
    }
}
