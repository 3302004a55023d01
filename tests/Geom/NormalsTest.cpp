/*
 * Checks computing vertex normals and merging placed meshes into one, comparing the resulting
 * arrays with values worked out by hand. Small helpers copy raw mesh arrays into vectors, so that
 * a missing array compares as an empty one, and build little meshes and placement lists. A test
 * fills its source meshes, attaches a log to the mesh that will change if notifications matter,
 * runs the operation and then reads the result. The last test runs both operations without a pool
 * and again with one installed, and demands identical floats.
 */
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomNormals.h"

#include "RecordingSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace normals_test {
namespace {

using geomtest::scaleMatrix;
using vnGeom::CompactMesh;
using vnGeom::MeshModification;
using vnGeom::MeshTriangle;
using vnLinear::AffineMatrixf;

std::vector<float> floats(const float* p, int n) {
    return p ? std::vector<float>(p, p + n) : std::vector<float>();
}

std::vector<MeshTriangle> trianglesOf(const CompactMesh& mesh) {
    const MeshTriangle* t = mesh.getTriangles();
    return t ? std::vector<MeshTriangle>(t, t + mesh.getNumTriangles()) : std::vector<MeshTriangle>();
}

std::vector<int> ints(const int* p, int n) { return p ? std::vector<int>(p, p + n) : std::vector<int>(); }

// The sizes must be set before the copies, because they write straight into the buffers that
// writeData() returns. The lengths should add up to the number of indices.
void setSequence(vnGeom::MeshSequence& sequence, const std::vector<int>& indices,
                 const std::vector<int>& lengths) {
    sequence.setSizes(int(indices.size()), int(lengths.size()));
    std::copy(indices.begin(), indices.end(), sequence.indices.writeData());
    std::copy(lengths.begin(), lengths.end(), sequence.lengths.writeData());
}

// n vertices along x with normals (0, 0, 1) and one triangle (0, 1, 2).
void makeFan(CompactMesh& mesh, int n, float offset) {
    std::vector<float> positions;
    // Vertex i lies at (offset + i, i % 2, 0). The alternating y keeps the first three vertices
    // off a common line; with offset 10, vertex 1 is (11, 1, 0).
    for (int i = 0; i < n; ++i) positions.insert(positions.end(), {offset + float(i), float(i % 2), 0});
    mesh.setVertices(n, positions.data());
    mesh.setTriangles(1, std::vector<MeshTriangle>{{0, 1, 2}}.data());
    mesh.addNormals();
    // Every vertex gets (0.6, 0, 0.8), which has unit length and two unequal parts, so a negated,
    // mirrored or scaled normal can be told from the original. The 12 bytes are three floats.
    for (int i = 0; i < n; ++i)
        std::memcpy(mesh.getNormals() + 3 * i, std::vector<float>{0.6f, 0, 0.8f}.data(), 12);
}

// Transforms pair with meshes by position. The list of transforms may be shorter; placements past
// its end keep the transform that addMeshPlacement gave them.
vn::list<vnGeom::MeshPlacement> placementsOf(std::vector<CompactMesh*> meshes,
                                             std::vector<AffineMatrixf> transforms = {}) {
    vn::list<vnGeom::MeshPlacement> list;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        vnGeom::addMeshPlacement(list, meshes[i]);
        if (i < transforms.size()) list.back().transform = transforms[i];
    }
    return list;
}

TEST(ComputeNormals, OneTriangleAndAnUnusedVertex) {
    CompactMesh mesh;
    const float positions[] = {0, 0, 0, 2, 0, 0, 0, 0, 3, 5, 5, 5};
    mesh.setVertices(4, positions);
    mesh.setTriangles(1, std::vector<MeshTriangle>{{0, 1, 2}}.data());
    // The log is attached after the vertices and triangles are set, so the single entry expected
    // below belongs to meshComputeNormals alone.
    geomtest::ModificationLog log(mesh);
    // The cross product is (0, −6, 0), which becomes (0, −1, 0) at vertices 0 to 2. Vertex 3
    // belongs to no triangle, so there is nothing to normalise and (0, 0, 1) is expected for it.
    vnGeom::meshComputeNormals(mesh);
    // (2, 0, 0) × (0, 0, 3) points along −y.
    EXPECT_EQ(floats(mesh.getNormals(), 12), (std::vector<float>{0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, 1}));
    EXPECT_TRUE(mesh.areNormalsComputed());
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].kind, 2);
    EXPECT_EQ(log.entries[0].changed, MeshModification::kNormals);
}

TEST(ComputeNormals, CubeWeightsEachTrianglePerCorner) {
    // Vertex i at (i & 1, i & 2, i & 4); each face a quad (a, b, c, d) split into (a, b, c), (a, c, d).
    std::vector<float> positions;
    for (int i = 0; i < 8; ++i)
        positions.insert(positions.end(), {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    struct Face {
        int q[4];
        float n[3];
    } faces[] = {
        {{0, 2, 3, 1}, {0, 0, -1}}, {{4, 5, 7, 6}, {0, 0, 1}},  {{0, 1, 5, 4}, {0, -1, 0}},
        {{2, 6, 7, 3}, {0, 1, 0}},  {{0, 4, 6, 2}, {-1, 0, 0}}, {{1, 3, 7, 5}, {1, 0, 0}},
    };
    std::vector<MeshTriangle> triangles;
    // Expected sums, three per vertex. The diagonal corners a and c lie in both triangles of their
    // quad and receive its normal twice, b and d once. All twelve triangles have the same area, so
    // this cannot tell weighting by area from equal weighting, but weighting by corner angle would
    // give other results.
    std::vector<double> sums(24, 0.0);
    for (const Face& f : faces) {
        triangles.emplace_back(f.q[0], f.q[1], f.q[2]);
        triangles.emplace_back(f.q[0], f.q[2], f.q[3]);
        for (int corner : {f.q[0], f.q[1], f.q[2], f.q[0], f.q[2], f.q[3]})
            for (int a = 0; a < 3; ++a) sums[3 * std::size_t(corner) + a] += f.n[a];
    }
    CompactMesh mesh;
    mesh.setVertices(8, positions.data());
    mesh.setTriangles(12, triangles.data());
    vnGeom::meshComputeNormals(mesh);
    for (int v = 0; v < 8; ++v) {
        const double* s = &sums[3 * std::size_t(v)];
        // The length cannot be zero: three faces at right angles meet in each vertex, so their
        // contributions do not cancel. For vertex 3 the sum is (1, 1, −2), giving about (0.41,
        // 0.41, −0.82).
        const double l = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(mesh.getNormals()[3 * v + a], s[a] / l, 1e-6) << v;
    }
    // Vertex 3 is used twice by the bottom face and once by the back and the right: not the diagonal.
    EXPECT_GT(std::fabs(mesh.getNormals()[9] + mesh.getNormals()[11]), 0.1f);
}

// With no vertices the call must neither notify nor create a normals array.
TEST(ComputeNormals, NoVerticesNoRecord) {
    CompactMesh mesh;
    geomtest::ModificationLog log(mesh);
    vnGeom::meshComputeNormals(mesh);
    EXPECT_TRUE(log.entries.empty());
    EXPECT_EQ(mesh.getNormals(), nullptr);
}

TEST(Merge, IdentityOffsetsIndices) {
    CompactMesh a, b, target;
    makeFan(a, 4, 0);
    makeFan(b, 5, 10);
    // Mesh a has 4 vertices, so b's triangle (0, 1, 2) becomes (4, 5, 6). Float 12 is the x of
    // merged vertex 4, which is b's first vertex at 10, and float 24 starts the normal of the last
    // vertex, 8.
    auto list = placementsOf({&a, &b});
    geomtest::ModificationLog log(target);
    vnGeom::meshMerge(target, list);
    EXPECT_EQ(target.getNumVertices(), 9);
    EXPECT_EQ(trianglesOf(target), (std::vector<MeshTriangle>{{0, 1, 2}, {4, 5, 6}}));
    EXPECT_FLOAT_EQ(target.getVertices()[12], 10);
    EXPECT_EQ(floats(target.getNormals() + 24, 3), (std::vector<float>{0.6f, 0, 0.8f}));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].kind, 1);
    // A bit test, unlike the exact comparison in the compute test, since a merge may report
    // further changed arrays beside the normals.
    EXPECT_TRUE(log.entries[0].changed & MeshModification::kNormals);
}

// Normals go through the inverse transpose, so scaling by 2 halves (0.6, 0, 0.8) to (0.3, 0, 0.4).
// A flip negates the normal and reverses the triangle to (2, 1, 0), while a mirroring transform
// leaves the index order alone. The singular scale flattens y and has no inverse; there the normal
// is expected unchanged.
TEST(Merge, TransformsAndFlips) {
    struct Case {
        const char* name;
        AffineMatrixf transform;
        char flip;
        float position1[3];  // vertex 1 = (1, 1, 0) placed
        float normal[3];     // (0.6, 0, 0.8) placed, not renormalised
        MeshTriangle triangle;
    } cases[] = {
        {"scale 2", scaleMatrix(2, 2, 2), 0, {2, 2, 0}, {0.3f, 0, 0.4f}, {0, 1, 2}},
        // A mirror: the inverse transpose diag(−1, 1, 1), negated.
        {"mirror x", scaleMatrix(-1, 1, 1), 0, {-1, 1, 0}, {0.6f, 0, -0.8f}, {0, 1, 2}},
        {"flipped identity", AffineMatrixf(), 1, {1, 1, 0}, {-0.6f, 0, -0.8f}, {2, 1, 0}},
        {"flipped scale 2", scaleMatrix(2, 2, 2), 1, {2, 2, 0}, {-0.3f, 0, -0.4f}, {2, 1, 0}},
        {"singular", scaleMatrix(1, 0, 1), 0, {1, 0, 0}, {0.6f, 0, 0.8f}, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        CompactMesh part, target;
        makeFan(part, 3, 0);
        auto list = placementsOf({&part}, {c.transform});
        vn::vector<char> flips;
        flips.push_back(c.flip);
        vnGeom::meshMerge(target, list, nullptr, &flips);
        for (int a = 0; a < 3; ++a) {
            EXPECT_FLOAT_EQ(target.getVertices()[3 + a], c.position1[a]) << c.name;
            EXPECT_FLOAT_EQ(target.getNormals()[3 + a], c.normal[a]) << c.name;
        }
        EXPECT_EQ(trianglesOf(target), std::vector<MeshTriangle>{c.triangle}) << c.name;
        // The merge must not write to its source, whatever the transform or flip.
        EXPECT_EQ(floats(part.getNormals(), 3), (std::vector<float>{0.6f, 0, 0.8f})) << c.name;
    }
}

TEST(Merge, StripsAndFans) {
    CompactMesh a, b, plain;
    makeFan(a, 6, 0);
    makeFan(b, 6, 0);
    makeFan(plain, 3, 0);
    // Three strips of 6, 4 and 3 indices cover the separate ways of flipping. A strip's winding
    // alternates, so reversing a run of even length would keep the facing; only odd runs can
    // simply be reversed.
    setSequence(a.strips(), {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 1, 2, 3}, {6, 4, 3});
    setSequence(a.fans(), {0, 1, 2, 3}, {4});
    setSequence(b.strips(), {5, 4, 3}, {3});
    {
        CompactMesh target;
        auto list = placementsOf({&a, &b});
        vn::vector<char> flips;
        flips.push_back(1);
        flips.push_back(0);
        // Only a is flipped. Its strip of six becomes (2, 1, 0) and (1, 2, 3, 4, 5), hence five
        // output strips from four. The strip of b keeps its order and is shifted by a's 6
        // vertices: (5, 4, 3) becomes (11, 10, 9). A fan keeps its first index and reverses the
        // rest.
        vnGeom::meshMerge(target, list, nullptr, &flips);
        // Flipped: (A..F) → (C, B, A) + (B..F); (A, B, C, D) → (A, C, B, D); odd runs reversed.
        EXPECT_EQ(ints(target.getStripLengths(), target.getNumStrips()), (std::vector<int>{3, 5, 4, 3, 3}));
        EXPECT_EQ(ints(target.getStripIndices(), target.getNumStripIndices()),
                  (std::vector<int>{2, 1, 0, 1, 2, 3, 4, 5, 0, 2, 1, 3, 3, 2, 1, 11, 10, 9}));
        EXPECT_EQ(ints(target.getFanIndices(), target.getNumFanIndices()), (std::vector<int>{0, 3, 2, 1}));
    }
    {
        CompactMesh target;
        setSequence(target.strips(), {}, {});
        // One part has no strips or fans, so the result must have none either, although the target
        // had an empty strip sequence set beforehand. The triangles of both parts are still
        // merged.
        auto list = placementsOf({&a, &plain});
        vnGeom::meshMerge(target, list);
        EXPECT_EQ(target.getNumStrips(), 0);
        EXPECT_EQ(target.getNumFans(), 0);
        EXPECT_EQ(target.getNumTriangles(), 2);
    }
}

TEST(Merge, ArrayNames) {
    CompactMesh a, b;
    makeFan(a, 3, 0);
    makeFan(b, 3, 0);
    a.addUVs();
    std::fill(a.getUVs(), a.getUVs() + 6, 0.5f);
    a.addArray("weights", 1);
    std::fill(a.findArray("weights")->data().writeData(), a.findArray("weights")->data().writeData() + 3,
              2.0f);
    // Same name but two values per vertex instead of one, so the two arrays cannot be joined
    // directly.
    b.addArray("weights", 2);
    std::fill(b.findArray("weights")->data().writeData(), b.findArray("weights")->data().writeData() + 6,
              3.0f);
    a.setNormalsComputed(true);
    {
        // Without names: only what both have; "weights" takes the first part's shape.
        CompactMesh target;
        auto list = placementsOf({&a, &b});
        vnGeom::meshMerge(target, list);
        EXPECT_EQ(target.getUVs(), nullptr);
        ASSERT_NE(target.findArray("weights"), nullptr);
        EXPECT_EQ(floats(target.findArray("weights")->data().readData(), 6),
                  (std::vector<float>{2, 2, 2, 0, 0, 0}));
        ASSERT_NE(target.getNormals(), nullptr);
        EXPECT_TRUE(target.areNormalsComputed());
    }
    {
        // Named: a part without the array, or with another shape, contributes zeros.
        CompactMesh target;
        auto list = placementsOf({&a, &b});
        // An explicit set is exhaustive for optional arrays: normals are not named and so are
        // dropped, though both parts have them. Positions are merged regardless, and a name found
        // in no part creates no array.
        std::set<vnString::CString> names{"uvs", "weights", "missing"};
        vnGeom::meshMerge(target, list, &names);
        EXPECT_EQ(floats(target.getUVs(), 12),
                  (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0}));
        ASSERT_NE(target.findArray("weights"), nullptr);
        EXPECT_EQ(floats(target.findArray("weights")->data().readData(), 6),
                  (std::vector<float>{2, 2, 2, 0, 0, 0}));
        EXPECT_EQ(target.getNormals(), nullptr);
        EXPECT_EQ(target.findArray("missing"), nullptr);
        EXPECT_EQ(target.getNumVertices(), 6);
        EXPECT_FLOAT_EQ(target.getVertices()[3], 1);
    }
}

TEST(Merge, TargetAmongTheParts) {
    CompactMesh mesh;
    makeFan(mesh, 3, 0);
    // The target is also both sources, so the merge has to finish reading the old arrays before
    // replacing them. The second copy shows this: (1, 1, 0) must arrive as (2, 2, 0).
    auto list = placementsOf({&mesh, &mesh}, {AffineMatrixf(), scaleMatrix(2, 2, 2)});
    vnGeom::meshMerge(mesh, list);
    EXPECT_EQ(mesh.getNumVertices(), 6);
    EXPECT_EQ(trianglesOf(mesh), (std::vector<MeshTriangle>{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(floats(mesh.getVertices(), 18),
              (std::vector<float>{0, 0, 0, 1, 1, 0, 2, 0, 0, 0, 0, 0, 2, 2, 0, 4, 0, 0}));
}

TEST(ThreadedNormals, PoolOfFourGivesTheSerialResult) {
    // A wavy grid of 120 × 120 vertices: normals and a scaled merge both cross the pool threshold.
    const int k = 120;
    std::vector<float> positions;
    std::vector<MeshTriangle> triangles;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i)
            positions.insert(positions.end(), {float(i), float(j), std::sin(0.3f * i) * std::cos(0.2f * j)});
    // Two triangles per grid cell, 2 × 119 × 119 = 28322 in total, on 14400 vertices.
    for (int j = 0; j + 1 < k; ++j)
        for (int i = 0; i + 1 < k; ++i) {
            triangles.emplace_back(j * k + i, j * k + i + 1, (j + 1) * k + i + 1);
            triangles.emplace_back(j * k + i, (j + 1) * k + i + 1, (j + 1) * k + i);
        }
    auto run = [&](std::vector<float>& normals, std::vector<float>& merged) {
        CompactMesh mesh, target;
        mesh.setVertices(k * k, positions.data());
        mesh.setTriangles(int(triangles.size()), triangles.data());
        vnGeom::meshComputeNormals(mesh);
        normals = floats(mesh.getNormals(), 3 * k * k);
        // The negative z makes this a mirror as well as a scale, so the sign change of the normals
        // is covered too.
        AffineMatrixf m = scaleMatrix(2, 3, -1);
        // Row 3 holds the translation. Vertex 0 lies at the origin, so its merged x is 5, as
        // checked at the end.
        m.m[3][0] = 5;
        auto list = placementsOf({&mesh, &mesh}, {m, AffineMatrixf()});
        vnGeom::meshMerge(target, list);
        merged = floats(target.getVertices(), 6 * k * k);
        const std::vector<float> mergedNormals = floats(target.getNormals(), 6 * k * k);
        merged.insert(merged.end(), mergedNormals.begin(), mergedNormals.end());
    };
    std::vector<float> serialNormals, serialMerged, pooledNormals, pooledMerged;
    run(serialNormals, serialMerged);
    {
        // The pool is installed for this scope only, and the serial run has to come before it.
        geomtest::InstalledPool pool(4);
        run(pooledNormals, pooledMerged);
    }
    // Exact float equality, not a tolerance: float addition depends on order, so splitting the
    // work must not change the order in which a vertex's contributions are summed.
    EXPECT_EQ(pooledNormals, serialNormals);
    EXPECT_EQ(pooledMerged, serialMerged);
    EXPECT_FLOAT_EQ(serialMerged[0], 5);
}

}  // namespace
}  // namespace normals_test
