/*
 * Runs small hand-built meshes through the search for duplicate and degenerate triangles, the
 * removal of what it found, and the reversal of winding, and compares the results with values
 * worked out by hand. The search fills a report of triangle indices; removal takes that report
 * together with adjacency built from the same mesh, so both must be made before the mesh changes.
 * Reversal is tested apart from these, on triangles, strips, fans and normals. The case tables
 * print the case name when a check fails.
 */
#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshWeld.h"

#include "Base/vnOSMessageLog.h"

#include "MeshOpsTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using meshtest::Tri;
using vnGeom::CompactMesh;
using vnGeom::MeshTriangle;

namespace {

std::vector<int> list(const vn::vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// How many of each sorted vertex set the duplicate list names.
std::map<Tri, int> groups(const CompactMesh& mesh, const vn::vector<int>& duplicates) {
    // Sorting the corners makes rotation and winding drop out of the key: {2, 3, 1} and {3, 2, 1}
    // both count under {1, 2, 3}. The counts therefore hold whichever copy the search chose to
    // keep.
    std::map<Tri, int> out;
    for (int t : duplicates) {
        Tri key = meshtest::triangles(mesh)[std::size_t(t)];
        std::sort(key.begin(), key.end());
        ++out[key];
    }
    return out;
}

}  // namespace

TEST(MeshDuplicates, Cases) {
    // duplicateGroups counts the copies beyond the one that stays, so three triangles on {1, 2, 3}
    // give 2. A triangle that repeats an index is listed in indexDegenerate and not again in
    // positionDegenerate, although its corners coincide as well. In the signed zero case vertices
    // 1 and 3 are (0, 0, 0) and (-0, 0, 0); they compare equal, which makes triangle 0 degenerate.
    struct Case {
        const char* name;
        std::vector<float> positions;
        std::vector<MeshTriangle> triangles;
        std::map<Tri, int> duplicateGroups;
        std::vector<int> indexDegenerate, positionDegenerate;
    } cases[] = {
        {"one group of three",
         std::vector<float>(15, 0.0f),
         {{1, 2, 3}, {0, 1, 4}, {2, 3, 1}, {3, 2, 1}},
         {{{1, 2, 3}, 2}},
         {},
         {}},
        {"index-degenerate pair",
         std::vector<float>(24, 0.0f),
         {{4, 4, 7}, {7, 4, 4}},
         {{{4, 4, 7}, 1}},
         {0, 1},
         {}},
        {"positions equal but for the sign of zero",
         {5, 5, 5, 0, 0, 0, 0, 1, 0, -0.0f, 0, 0},
         {{1, 2, 3}, {0, 1, 2}},
         {},
         {},
         {0}},
        {"clean",
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}},
         {},
         {},
         {}},
    };
    // Give the first two cases distinct positions so only their indices count.
    for (int i = 0; i < 15; ++i) cases[0].positions[std::size_t(i)] = float(i);
    for (int i = 0; i < 24; ++i) cases[1].positions[std::size_t(i)] = float(i);
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, c.positions, c.triangles);
        vnGeom::DuplicateTris report;
        // No mesh in the table has more than four triangles, so a 99 left in the list would make
        // groups() index past the end.
        report.duplicates.push_back(99);  // emptied first
        const bool found = vnGeom::meshDuplicateTris(mesh.get(), report);
        EXPECT_EQ(groups(*mesh, report.duplicates), c.duplicateGroups) << c.name;
        EXPECT_EQ(list(report.indexDegenerate), c.indexDegenerate) << c.name;
        EXPECT_EQ(list(report.positionDegenerate), c.positionDegenerate) << c.name;
        // One non-empty list of the three is enough for a true result.
        EXPECT_EQ(found,
                  !c.duplicateGroups.empty() || !c.indexDegenerate.empty() || !c.positionDegenerate.empty())
            << c.name;
    }
}

TEST(MeshDuplicates, CleanMeshLogsNoneFound) {
    const std::string log = meshtest::meshDebugLog([] {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
        vnGeom::DuplicateTris report;
        EXPECT_FALSE(vnGeom::meshDuplicateTris(mesh.get(), report));
    });
    EXPECT_NE(log.find("dup(0) degenerate(0)"), std::string::npos) << log;
}

TEST(MeshDuplicates, RemovalRenumbersAndKeepsSharedVertices) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // Triangle 1 repeats 0; triangle 2 is degenerate and alone uses vertex 4.
    meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 5, 5},
                    {{0, 1, 2}, {2, 0, 1}, {4, 4, 3}, {1, 3, 2}});
    vnGeom::DuplicateTris report;
    ASSERT_TRUE(vnGeom::meshDuplicateTris(mesh.get(), report));
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*mesh, adjacency);
    meshtest::Listener listener(*mesh);
    vnGeom::meshRemoveDuplicateTris(mesh.get(), &adjacency, report);
    EXPECT_EQ(listener.count, 1);
    // Vertex 4 goes because the degenerate triangle was its sole user; vertex 3 was in that
    // triangle too but stays for {1, 3, 2}.
    EXPECT_EQ(mesh->getNumVertices(), 4);
    EXPECT_EQ(mesh->getNumTriangles(), 2);
    EXPECT_EQ(meshtest::positions(*mesh), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    const std::vector<Tri> tris = meshtest::triangles(*mesh);
    // The dropped vertex had the highest index, so the surviving corners keep their numbers.
    EXPECT_EQ(tris[1], (Tri{1, 3, 2}));
    // Either copy of the duplicated triangle may be the one that survives.
    EXPECT_TRUE(tris[0] == (Tri{0, 1, 2}) || tris[0] == (Tri{2, 0, 1}));

    // An empty report does nothing.
    vnGeom::DuplicateTris none;
    vnGeom::meshRemoveDuplicateTris(mesh.get(), &adjacency, none);
    EXPECT_EQ(listener.count, 1);
}

namespace {

std::vector<int> indicesOf(const vnGeom::MeshSequence& s) {
    return std::vector<int>(s.indices.readData(), s.indices.readData() + s.getNumIndices());
}
std::vector<int> lengthsOf(const vnGeom::MeshSequence& s) {
    return std::vector<int>(s.lengths.readData(), s.lengths.readData() + s.getNumRuns());
}

}  // namespace

TEST(MeshDuplicates, ReverseWindingOfStripsAndFans) {
    // The values run from 10 to 15, inside the 16 vertices built below and apart from the 0, 1, 2
    // of the plain triangle.
    enum { A = 10, B, C, D, E, F };
    // Strip triangles alternate in winding, so an odd run is flipped by reading it backwards, but
    // an even run is not. Four indices swap the middle two instead: A C B D gives ACB and BCD. Six
    // split into C B A and B C D E F, where every triangle after the first moves to the other
    // parity; that costs two more indices and one more run.
    struct Case {
        const char* name;
        std::vector<int> indices, lengths, expectedIndices, expectedLengths;
    } cases[] = {
        {"five", {A, B, C, D, E}, {5}, {E, D, C, B, A}, {5}},
        {"four in place", {A, B, C, D}, {4}, {A, C, B, D}, {4}},
        {"six rebuilds", {A, B, C, D, E, F}, {6}, {C, B, A, B, C, D, E, F}, {3, 5}},
        {"four and three", {A, B, C, D, A, B, C}, {4, 3}, {A, C, B, D, C, B, A}, {4, 3}},
        {"a run of two stays", {A, B}, {2}, {A, B}, {2}},
        {"six beside two and four",
         {A, B, C, D, E, F, A, B, A, B, C, D},
         {6, 2, 4},
         {C, B, A, B, C, D, E, F, A, B, A, C, B, D},
         {3, 5, 2, 4}},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, std::vector<float>(3 * 16, 1.0f), {{0, 1, 2}});
        meshtest::setSequence(mesh->strips(), c.indices, c.lengths);
        // A fan keeps its centre and reverses the rest, so A B C D becomes A D C B. The run of
        // two, E F, forms no triangle and stays.
        meshtest::setSequence(mesh->fans(), {A, B, C, D, E, F}, {4, 2});
        vnGeom::meshReverseWinding(mesh.get(), false);
        EXPECT_EQ(indicesOf(mesh->strips()), c.expectedIndices) << c.name;
        EXPECT_EQ(lengthsOf(mesh->strips()), c.expectedLengths) << c.name;
        EXPECT_EQ(indicesOf(mesh->fans()), (std::vector<int>{A, D, C, B, E, F})) << c.name;
        EXPECT_EQ(meshtest::triangles(*mesh), (std::vector<Tri>{{1, 0, 2}})) << c.name;
    }
}

TEST(MeshDuplicates, ReverseWindingNormals) {
    // The flag governs the vertex normals alone. The triangle normal turns to -1 in both rounds,
    // because it has to follow the reversed winding.
    for (bool reverseNormals : {false, true}) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
        mesh->addNormals();
        mesh->addUVs();
        for (int i = 0; i < 3; ++i) mesh->getNormals()[3 * i + 2] = 1;
        mesh->allocateTriangleNormals();
        mesh->getTriangleNormals()[0] = vnGeom::MeshNormal(0, 0, 1);
        vnGeom::meshReverseWinding(mesh.get(), reverseNormals);
        ASSERT_NE(mesh->getNormals(), nullptr);
        EXPECT_EQ(mesh->getNormals()[2], reverseNormals ? -1.0f : 1.0f);
        ASSERT_NE(mesh->getTriangleNormals(), nullptr);
        EXPECT_EQ(mesh->getTriangleNormals()[0].z, -1.0f);
        EXPECT_NE(mesh->getUVs(), nullptr);
    }
}
