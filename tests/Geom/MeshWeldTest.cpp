/*
 * Covers the merging of equal vertices: meshCompact on whole meshes, the welded output of the STL
 * reader, the vertex-to-triangle table of meshAdjTris and the grouping class PositionWelder. Most
 * mesh tests call weld, which returns the old-to-new vertex map, and then check positions,
 * triangles and other index lists against it. When something merges, the vertices come out in
 * ascending order of x, then y, then z, with NaN positions last and never merged; when nothing
 * merges, the mesh keeps its order.
 */
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomSTL.h"

#include "Base/vnThreadPool.h"

#include "MeshOpsTestUtil.h"
#include "RecordingSupport.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

using meshtest::Tri;
using vnGeom::CompactMesh;
using vnGeom::MeshTriangle;

namespace {

using RecordedPool = geomtest::InstalledPool;

// Runs meshCompact with the default equality test. Entry i of the result is the new index of old
// vertex i, also when nothing was merged.
std::vector<int> weld(CompactMesh& mesh) {
    vnUtil::Progress progress;
    vnGeom::Remap remap;
    vnGeom::DefaultMeshVertexEqualityChecker checker;
    vnGeom::meshCompact(mesh, progress, remap, checker);
    return meshtest::remapEntries(&remap);
}

}  // namespace

TEST(MeshWeld, BinaryCubeWeldsToEightSortedVertices) {
    meshtest::TempDir dir;
    const std::string path = dir.file("cube.stl");
    meshtest::writeBytes(path, meshtest::binarySTL(meshtest::cubeFacets()));
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    ASSERT_TRUE(vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(path.c_str()))));
    ASSERT_EQ(mesh->getNumVertices(), 8);
    ASSERT_EQ(mesh->getNumTriangles(), 12);
    std::vector<std::array<float, 3>> vertices;
    for (int i = 0; i < 8; ++i)
        vertices.push_back(
            {mesh->getVertices()[3 * i], mesh->getVertices()[3 * i + 1], mesh->getVertices()[3 * i + 2]});
    std::vector<std::array<float, 3>> sorted = vertices;
    std::sort(sorted.begin(), sorted.end());
    // Arrays compare by x, then y, then z, so the reader has to deliver the vertices in that
    // order. The set then shows that no position appears twice.
    EXPECT_EQ(vertices, sorted);
    const std::set<std::array<float, 3>> distinct(vertices.begin(), vertices.end());
    EXPECT_EQ(distinct.size(), 8u);
    // Every facet still names its own corners.
    const std::vector<float> facets = meshtest::cubeFacets();
    // A facet has nine floats, three per corner. Going through the index list must give back the
    // same floats, which shows that neither the order of the triangles nor that of their corners
    // changed.
    for (int t = 0; t < 12; ++t)
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(mesh->getVertices()[3 * mesh->getTriangles()[t].v[k] + c],
                          facets[9 * t + 3 * k + c]);
}

TEST(MeshWeld, NoDuplicatesLeavesTheMeshAlone) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // These positions are not in ascending order. With nothing to merge they stay as they are, the
    // map is the identity, no listener is called, and even normals marked as computed survive.
    meshtest::build(*mesh, {2, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 2}});
    mesh->addNormals();
    mesh->setNormalsComputed(true);
    meshtest::Listener listener(*mesh);
    EXPECT_EQ(weld(*mesh), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(listener.count, 0);
    EXPECT_NE(mesh->getNormals(), nullptr);
    EXPECT_EQ(meshtest::positions(*mesh), (std::vector<float>{2, 0, 0, 1, 0, 0, 0, 1, 0}));
}

TEST(MeshWeld, SignedZeroWeldsNaNNever) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // Vertices 0 and 2 differ just in the sign of a zero and merge. Vertices 1 and 3 look alike
    // but hold NaN, which is not equal to itself, so they stay apart and five vertices become
    // four.
    meshtest::build(*mesh, {0, 0, -0.0f, nan, 1, 1, 0, 0, 0, nan, 1, 1, 5, 5, 5}, {{0, 1, 4}, {2, 3, 4}});
    meshtest::Listener listener(*mesh);
    const std::vector<int> map = weld(*mesh);
    EXPECT_EQ(mesh->getNumVertices(), 4);
    EXPECT_EQ(map[0], map[2]);
    EXPECT_NE(map[1], map[3]);
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.vertexMap, map);
    // Numbers first in ascending order, NaN last.
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[4], 1);
    EXPECT_TRUE(std::isnan(mesh->getVertices()[3 * 2]) && std::isnan(mesh->getVertices()[3 * 3]));
    // Which NaN vertex gets index 2 and which 3 is left open, so the triangles are checked through
    // the map.
    EXPECT_EQ(meshtest::triangles(*mesh), (std::vector<Tri>{{0, map[1], 1}, {0, map[3], 1}}));
}

TEST(MeshWeld, RandomVerticesWithNaNMatchAnExactCount) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {-1.5f, -0.0f, 0.0f, 0.25f, 1.0f, 3.0f};
    boost::random::mt19937 rng(39);
    boost::random::uniform_int_distribution<int> pick(0, 5), percent(0, 99), axis(0, 2);
    const int n = 100000;
    std::vector<float> positions(3 * n);
    // The two zeros count as one, which leaves five different numbers and at most 125 positions
    // without NaN. Among 100000 vertices most are therefore duplicates.
    for (float& p : positions) p = values[pick(rng)];
    for (int i = 0; i < n; ++i)
        if (percent(rng) == 0) positions[3 * i + axis(rng)] = nan;
    const int expected = meshtest::exactWeldCount(positions.data(), n);
    std::vector<MeshTriangle> tris;
    for (int i = 0; i + 2 < n; i += 3) tris.emplace_back(i, i + 1, i + 2);

    // The same input is welded without an installed pool and with one of four threads, and the
    // outcome must meet the same checks. The pool is destroyed at the end of its pass.
    for (int threads : {0, 4}) {
        std::unique_ptr<RecordedPool> pool(threads ? new RecordedPool(threads) : nullptr);
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, positions, tris);
        const std::vector<int> map = weld(*mesh);
        ASSERT_EQ(mesh->getNumVertices(), expected) << threads;
        // Every triangle keeps its corner positions.
        const float* welded = mesh->getVertices();
        for (int i = 0; i < n; i += 997)
            for (int c = 0; c < 3; ++c) {
                const float a = positions[3 * i + c], b = welded[3 * map[i] + c];
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b)));
            }
        // Non-NaN vertices ascend strictly.
        for (int v = 1; v < expected; ++v) {
            const float* p = welded + 3 * (v - 1);
            const float* q = welded + 3 * v;
            // Vertices with a NaN are passed over, since less-than gives no usable order for them.
            // Being strict for the rest, the comparison also rules out leftover duplicates.
            if (std::isnan(q[0]) || std::isnan(q[1]) || std::isnan(q[2])) continue;
            EXPECT_TRUE(std::make_tuple(p[0], p[1], p[2]) < std::make_tuple(q[0], q[1], q[2])) << v;
        }
    }
}

TEST(MeshWeld, NormalsTakePartOnlyWhenTheyCameWithTheData) {
    for (bool computed : {false, true}) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 0, 0}, {{0, 1, 2}});
        mesh->addNormals();
        const float normals[] = {0, 0, 1, 0, 0, 1, 0, 1, 0};
        std::copy(normals, normals + 9, mesh->getNormals());
        // Vertices 0 and 2 share a position but not a normal. Normals that came with the data keep
        // them apart, so 3 remain; computed ones take no part, the two merge, and the normals are
        // dropped.
        mesh->setNormalsComputed(computed);
        weld(*mesh);
        EXPECT_EQ(mesh->getNumVertices(), computed ? 2 : 3);
        EXPECT_EQ(mesh->getNormals() != nullptr, !computed);
    }
}

TEST(MeshWeld, UVsWithoutNormalsFollowTheHighestOldIndex) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 0, 0}, {{0, 1, 2}});
    mesh->addUVs();
    const float uvs[] = {0.1f, 0.1f, 0.5f, 0.5f, 0.9f, 0.9f};
    std::copy(uvs, uvs + 6, mesh->getUVs());
    weld(*mesh);
    ASSERT_EQ(mesh->getNumVertices(), 2);
    ASSERT_NE(mesh->getUVs(), nullptr);
    // Vertices 0 and 2 merge although their uvs differ, and the new vertex 0 takes those of old
    // vertex 2. Old vertex 1 stays vertex 1 with its 0.5.
    EXPECT_EQ(mesh->getUVs()[0], 0.9f);
    EXPECT_EQ(mesh->getUVs()[2], 0.5f);
    // A degenerate triangle stays.
    EXPECT_EQ(meshtest::triangles(*mesh), (std::vector<Tri>{{0, 1, 0}}));
}

TEST(MeshWeld, SequencesLinesAndPolygonsAreRenumbered) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // Vertex 2 repeats vertex 0.
    meshtest::build(*mesh, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}, {{1, 2, 3}});
    auto fill = [](vnGeom::MeshSequence& s, std::vector<int> indices) {
        s.setSizes(int(indices.size()), 1);
        std::copy(indices.begin(), indices.end(), s.indices.writeData());
        s.lengths.writeData()[0] = int(indices.size());
    };
    // The map sends 0 and 2 to 0, 1 to 2 and 3 to 1. The -1 in the strip names no vertex and must
    // pass through unchanged, so 3, 2, -1, 1 becomes 1, 0, -1, 2.
    fill(mesh->strips(), {3, 2, -1, 1});
    fill(mesh->fans(), {2, 1, 3});
    fill(mesh->polygons(), {2, 1, 3});
    mesh->setNumLines(1);
    mesh->getLines()[0] = vnGeom::MeshLine(2, 3);
    weld(*mesh);
    ASSERT_EQ(mesh->getNumVertices(), 3);
    // New order: (0,0,0)=0, (0,1,0)=1, (1,0,0)=2.
    EXPECT_EQ(meshtest::triangles(*mesh), (std::vector<Tri>{{2, 0, 1}}));
    EXPECT_EQ(std::vector<int>(mesh->getStripIndices(), mesh->getStripIndices() + 4),
              (std::vector<int>{1, 0, -1, 2}));
    EXPECT_EQ(std::vector<int>(mesh->getFanIndices(), mesh->getFanIndices() + 3),
              (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(std::vector<int>(mesh->getPolygonIndices(), mesh->getPolygonIndices() + 3),
              (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(mesh->getLines()[0].v[0], 0);
    EXPECT_EQ(mesh->getLines()[0].v[1], 1);
}

TEST(MeshWeld, AdjacencyListsRepeatsAndEmpties) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    std::vector<float> positions(3 * 9, 0.0f);
    for (int i = 0; i < 9; ++i) positions[3 * i] = float(i);
    meshtest::build(*mesh, positions, {{0, 1, 2}, {1, 2, 3}, {3, 4, 0}, {0, 1, 3}, {4, 1, 0}, {2, 2, 7}});
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*mesh, adjacency);
    auto listOf = [&](int v) {
        const int* s = adjacency.getStarts().readData();
        // The list of v runs up to the start of v + 1. The last vertex has no next start, so the
        // end of the whole list closes it.
        const int end = v + 1 < adjacency.getStarts().size() ? s[v + 1] : adjacency.getList().size();
        return std::vector<int>(adjacency.getList().readData() + s[v], adjacency.getList().readData() + end);
    };
    EXPECT_EQ(listOf(0), (std::vector<int>{0, 2, 3, 4}));
    // Triangle 5 has vertex 2 at two corners and is listed twice. Vertices 5 and 8 are in no
    // triangle and have empty lists.
    EXPECT_EQ(listOf(2), (std::vector<int>{0, 1, 5, 5}));
    EXPECT_EQ(listOf(5), (std::vector<int>{}));
    EXPECT_EQ(listOf(7), (std::vector<int>{5}));
    EXPECT_EQ(listOf(8), (std::vector<int>{}));
    EXPECT_EQ(adjacency.getMaxTrianglesPerVertex(), 4);
}

// Many more positions than the welder was sized for, so its table grows
// while groups are live; each position comes back later with the sign of a
// zero flipped, and NaN positions never join a group.
TEST(PositionWelder, GrowsAndKeepsGroupsAndOrder) {
    boost::random::mt19937 rng(7);
    boost::random::uniform_int_distribution<int> coordinate(-20, 20);
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < 5000; ++i)
        points.push_back({float(coordinate(rng)), float(coordinate(rng)), float(coordinate(rng)) * 0.5f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    vnGeom::PositionWelder welder(0);
    std::vector<int> groups;
    for (const auto& p : points) groups.push_back(welder.add(p.data()));
    const int nanGroup = welder.add(std::array<float, 3>{nan, 0, 0}.data());
    EXPECT_EQ(welder.add(std::array<float, 3>{nan, 0, 0}.data()), nanGroup + 1);
    for (std::size_t i = points.size(); i-- > 0;) {
        // Flipping the sign of a zero leaves the position equal but not the same bit for bit, so
        // the old group must be found and its stored bytes must change.
        std::array<float, 3> flipped = points[i];
        for (float& c : flipped)
            if (c == 0) c = -c;
        ASSERT_EQ(welder.add(flipped.data()), groups[i]) << i;
        // The group keeps the position added last, bit for bit.
        EXPECT_EQ(std::memcmp(welder.getPositions() + 3 * groups[i], flipped.data(), 12), 0) << i;
        points[i] = flipped;
    }
    std::vector<std::array<float, 3>> distinct(points);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Points drawn more than once share a group, so the count is that of the distinct points plus
    // the two NaN groups.
    ASSERT_EQ(welder.getNumGroups(), int(distinct.size()) + 2);
    const std::vector<int> rank = welder.ranks();
    // The ranks are indexed by group, not by point. A group's rank is the place of its position
    // among the sorted distinct ones, which lower_bound finds independently.
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(rank[std::size_t(groups[i])],
                  std::lower_bound(distinct.begin(), distinct.end(), points[i]) - distinct.begin());
    // NaN sorts after every number, the two in the order they came.
    EXPECT_EQ(rank[std::size_t(nanGroup)], int(distinct.size()));
    EXPECT_EQ(rank[std::size_t(nanGroup) + 1], int(distinct.size()) + 1);
}

// Ranks order positions lexicographically with −0 equal to +0 (so a later
// coordinate decides), infinities at the ends of the numbers and NaN of
// either sign after them, equal to each other.
TEST(PositionWelder, RanksOrderZerosInfinitiesAndNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 3> points[] = {
        {-0.f, 5, 1}, {0.f, 3, 1}, {-1, 0, 0}, {-nan, 0, 0}, {inf, 0, 0}, {-inf, 2, 0}, {nan, -1, 0},
    };
    vnGeom::PositionWelder welder(0);
    for (const auto& p : points) welder.add(p.data());
    // In ascending order the points are 5, 2, 1, 0, 4, 6, 3. Points 0 and 1 tie in x, so y puts 3
    // before 5; the two NaN points tie as well, and y = -1 comes before 0.
    EXPECT_EQ(welder.ranks(), (std::vector<int>{3, 2, 1, 6, 4, 0, 5}));
}
