/*
 * Checks normalising and transforming of meshes and raw point arrays against values worked out by
 * hand. Mesh tests build their data first and attach a ModificationLog last, so the log holds just
 * what the call under test announces. The tests with a pool run the same input once without and
 * once with an InstalledPool, or compare with a plain loop, and demand bit-for-bit equal floats.
 * Expected normals come from inverseTransposeDiagonal, which works for diagonal matrices and is
 * why the mesh tests scale along the axes.
 */
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomNormalize.h"
#include "Geom/vnGeomTransform.h"

#include "RecordingSupport.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <cstring>
#include <vector>

using geomtest::scaleMatrix;
using vnGeom::CompactMesh;
using vnGeom::MeshModification;
using vnLinear::AffineMatrixf;

namespace {

// Takes the vector by value, so the caller's array stays as it was and can be normalised again
// under other conditions. The count passed on is in xyz triples, not floats.
std::vector<float> normalized(std::vector<float> v) {
    vnGeom::meshNormalizeNormals(v.data(), int(v.size() / 3));
    return v;
}

float length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A tetrahedron with vertex normals and triangle normals pointing away from its centre.
void makeTetrahedron(CompactMesh& mesh) {
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.setVertices(4, positions);
    // The winding agrees with faceNormals below, entry by entry. For {0, 2, 1} the edges (0,1,0)
    // and (1,0,0) have the cross product (0,0,-1), and {1, 2, 3} gives (1,1,1). Keep both lists in
    // the same order.
    const vnGeom::MeshTriangle triangles[] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    mesh.setTriangles(4, triangles);
    mesh.addNormals();
    const float normals[] = {-1, -1, -1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(mesh.getNormals(), normals, sizeof normals);
    // The first normal and the last face normal are written with length sqrt 3, so they are
    // brought to unit length here; the tests compare against unit vectors.
    vnGeom::meshNormalizeNormals(mesh.getNormals(), 4);
    mesh.allocateTriangleNormals();
    const float faceNormals[] = {0, 0, -1, 0, -1, 0, -1, 0, 0, 1, 1, 1};
    std::memcpy(mesh.getTriangleNormalFloats(), faceNormals, sizeof faceNormals);
    vnGeom::meshNormalizeNormals(mesh.getTriangleNormalFloats(), 4);
    mesh.addUVs();
    // Eight different values, so a UV that was changed or moved would show.
    for (int i = 0; i < 8; ++i) mesh.getUVs()[i] = float(i);
}

// The normal matrix of a diagonal matrix by hand: 1/s on the diagonal.
void inverseTransposeDiagonal(const float* s, const float* n, float* out) {
    // No entry of s may be zero. The result is not of unit length; the caller divides by the
    // length itself.
    for (int i = 0; i < 3; ++i) out[i] = n[i] / s[i];
}

}  // namespace

TEST(Normalize, SquaredLengthAtTheToleranceBecomesUp) {
    // The largest x whose square, formed in float, is at most 1e-24, and the next float up.
    auto squared = [](float x) { return double(x * x); };
    // 1e-12f is only a starting guess, since its rounded square may fall on either side of 1e-24.
    // The first loop steps down until the square fits, the second steps up as far as it still
    // fits.
    float atTolerance = 1e-12f;
    while (squared(atTolerance) > 1e-24) atTolerance = std::nextafter(atTolerance, 0.0f);
    while (squared(std::nextafter(atTolerance, 1.0f)) <= 1e-24)
        atTolerance = std::nextafter(atTolerance, 1.0f);
    const float above = std::nextafter(atTolerance, 1.0f);
    // In order: a zero vector, one at the tolerance, one just above it, a 3-4-5 vector, a NaN and
    // a huge one. The first two and the NaN become (0,0,1), while the one above keeps its
    // direction, (0,-1,0). 1e30 squared is beyond the float range, yet both components must still
    // come out as 1/sqrt 2.
    const std::vector<float> out =
        normalized({0, 0, 0, atTolerance, 0, 0, 0, -above, 0, 3, 0, 4, NAN, 1, 0, 1e30f, 1e30f, 0});
    const float r = float(1 / std::sqrt(2.0));
    const std::vector<float> expected = {0, 0, 1, 0, 0, 1, 0, -1, 0, 0.6f, 0, 0.8f, 0, 0, 1, r, r, 0};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

TEST(Normalize, ChunksSplitEvenlyLongerFirst) {
    struct Case {
        int n, chunks;
        // Boundaries of the chunks, one more than there are chunks. 10 in 4 parts leaves a
        // remainder of 2, so the first two parts take 3 and the others 2; 3 in 4 parts leaves the
        // last one empty.
        std::vector<int> bounds;
    } cases[] = {
        {10, 4, {0, 3, 6, 8, 10}},
        {3, 4, {0, 1, 2, 3, 3}},
        {8, 4, {0, 2, 4, 6, 8}},
        {0, 2, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<int> bounds{0};
        for (int k = 0; k < c.chunks; ++k) {
            int begin, end;
            vnGeom::meshChunkRange(c.n, k, c.chunks, begin, end);
            // Each chunk must begin where the one before ended, and the first at 0, so no item is
            // left out or taken twice.
            EXPECT_EQ(begin, bounds.back()) << c.n << " " << k;
            bounds.push_back(end);
        }
        EXPECT_EQ(bounds, c.bounds) << c.n;
    }
}

TEST(ThreadedNormalize, PoolOfFourGivesTheSerialResult) {
    boost::random::mt19937 rng(7);
    boost::random::uniform_real_distribution<float> coordinate(-10, 10);
    // 20001 does not divide by four, so four chunks cannot all have the same length.
    std::vector<float> vectors(3 * 20001);
    for (float& x : vectors) x = coordinate(rng);
    // Has to be computed before the pool object exists, or both results would come from the same
    // path.
    const std::vector<float> serial = normalized(vectors);
    geomtest::InstalledPool pool(4);
    EXPECT_EQ(normalized(vectors), serial);
}

TEST(Transform, AffineMatrixMapsByRows) {
    AffineMatrixf translation;
    translation.m[3][0] = 1;
    translation.m[3][1] = 2;
    translation.m[3][2] = 3;
    // Points are row vectors: m[i][j] carries input i to output j, and row 3 is the translation.
    // For (1,1,1), y becomes 1 + 1 + 2 = 4. The untouched entries must start as the identity for
    // this to hold.
    translation.m[0][1] = 1;  // x also feeds y
    float points[] = {1, 1, 1, 0, 0, 0};
    vnGeom::meshTransformPoints(points, 2, translation);
    const float expected[] = {2, 4, 4, 1, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(points[i], expected[i]) << i;
}

TEST(Transform, NearIdentityChangesNothingAndAnnouncesNothing) {
    // 9e-7 stands for a matrix that differs from the identity but is still close enough to count
    // as one.
    for (float offset : {0.0f, 9e-7f}) {
        CompactMesh mesh;
        makeTetrahedron(mesh);
        std::vector<float> before(mesh.getVertices(), mesh.getVertices() + 12);
        geomtest::ModificationLog log(mesh);
        // The deviation is tried as a larger scale, a smaller scale and, below, a translation.
        AffineMatrixf m = scaleMatrix(1 + offset, 1, 1 - offset);
        m.m[3][1] = offset;
        vnGeom::meshTransform(mesh, m);
        EXPECT_TRUE(log.entries.empty()) << offset;
        EXPECT_EQ(std::vector<float>(mesh.getVertices(), mesh.getVertices() + 12), before);
        EXPECT_NE(mesh.getTriangleNormals(), nullptr);
    }
}

// Cross products transform with the inverse transpose times the determinant, so a negative
// determinant turns the normal round. With this sign the normals still agree with the winding of
// the moved triangles. In the stretch case, (1,1,1) becomes (1, 1/3, 2), about (0.442, 0.147,
// 0.885) at unit length.
TEST(Transform, NormalsFollowTheNormalMatrixAndStayUnit) {
    struct Case {
        const char* name;
        float s[3];
        float sign;  // a mirror negates against the plain inverse transpose
    } cases[] = {
        {"uniform 2", {2, 2, 2}, 1},
        {"stretch", {1, 3, 0.5f}, 1},
        {"mirror x", {-1, 1, 1}, -1},
        {"mirror z, scaled", {2, 2, -4}, -1},
    };
    for (const Case& c : cases) {
        CompactMesh mesh;
        makeTetrahedron(mesh);
        std::vector<float> normals(mesh.getNormals(), mesh.getNormals() + 12);
        std::vector<float> faceNormals(mesh.getTriangleNormalFloats(), mesh.getTriangleNormalFloats() + 12);
        std::vector<float> uvs(mesh.getUVs(), mesh.getUVs() + 8);
        geomtest::ModificationLog log(mesh);
        vnGeom::meshTransform(mesh, scaleMatrix(c.s[0], c.s[1], c.s[2]));
        ASSERT_EQ(log.entries.size(), 1u) << c.name;
        EXPECT_EQ(log.entries[0].kind, 0);
        // Compared for equality, so an extra flag fails as well as a missing one.
        EXPECT_EQ(log.entries[0].changed, MeshModification::kVertices | MeshModification::kNormals |
                                              MeshModification::kTriangleNormals);
        // Float 3 is the x of vertex 1 and float 11 the z of vertex 3. Both start as 1 and so end
        // as the scale itself.
        EXPECT_FLOAT_EQ(mesh.getVertices()[3], c.s[0]) << c.name;
        EXPECT_FLOAT_EQ(mesh.getVertices()[11], c.s[2]) << c.name;
        EXPECT_EQ(std::vector<float>(mesh.getUVs(), mesh.getUVs() + 8), uvs) << c.name;
        // There are four vertices and four triangles, so one loop serves both kinds of normal. The
        // pointers are fetched after the transform.
        for (auto [after, before] : {std::pair(mesh.getNormals(), normals.data()),
                                     std::pair(mesh.getTriangleNormalFloats(), faceNormals.data())}) {
            ASSERT_NE(after, nullptr) << c.name;
            for (int v = 0; v < 4; ++v) {
                float expected[3];
                inverseTransposeDiagonal(c.s, before + 3 * v, expected);
                const float l = length(expected);
                EXPECT_NEAR(length(after + 3 * v), 1, 1e-6) << c.name;
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(after[3 * v + i], c.sign * expected[i] / l, 1e-6) << c.name << " " << v;
            }
        }
    }
}

TEST(Transform, SingularMatrixKeepsTheNormalsAsTheyWere) {
    CompactMesh mesh;
    makeTetrahedron(mesh);
    std::vector<float> normals(mesh.getNormals(), mesh.getNormals() + 12);
    std::vector<float> faceNormals(mesh.getTriangleNormalFloats(), mesh.getTriangleNormalFloats() + 12);
    geomtest::ModificationLog log(mesh);
    // Flattening z makes the determinant zero, so no inverse exists to build a normal matrix from.
    vnGeom::meshTransform(mesh, scaleMatrix(1, 1, 0));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].changed & MeshModification::kNormals, 0u);
    ASSERT_NE(mesh.getNormals(), nullptr);
    ASSERT_NE(mesh.getTriangleNormalFloats(), nullptr);
    EXPECT_EQ(std::vector<float>(mesh.getNormals(), mesh.getNormals() + 12), normals);
    EXPECT_EQ(std::vector<float>(mesh.getTriangleNormalFloats(), mesh.getTriangleNormalFloats() + 12),
              faceNormals);
    // The vertex was at z = 1, which shows that the points moved although the normals did not.
    EXPECT_EQ(mesh.getVertices()[11], 0);
}

// The box centre goes to the origin and the longest side becomes 1. For the first case the centre
// is (1,2,4) and the longest side 8, so (1,1,1) becomes (0, -1/8, -3/8). A box with no extent
// gives nothing to divide by and stays put. In the NaN case y and z of that point still count for
// the box, but the moved point is NaN throughout, as NaN times zero is NaN.
TEST(Transform, UnitBox) {
    struct Case {
        const char* name;
        std::vector<float> positions;
        std::vector<float> expected;  // empty: unmoved
    } cases[] = {
        {"box",
         {0, 0, 0, 2, 4, 8, 1, 1, 1},
         {-0.125f, -0.25f, -0.5f, 0.125f, 0.25f, 0.5f, 0, -0.125f, -0.375f}},
        {"centred unit", {-0.5f, -0.25f, -0.125f, 0.5f, 0.25f, 0.125f}, {}},
        {"one point", {3, 3, 3, 3, 3, 3}, {}},
        {"a NaN stays out of the box", {0, 0, 0, NAN, 1, 1}, {0, -0.5f, -0.5f, NAN, NAN, NAN}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        CompactMesh mesh;
        const int n = int(c.positions.size() / 3);
        mesh.setVertices(n, c.positions.data());
        // Asked for before the log is attached, so nothing it might announce is counted.
        if (n > 0) mesh.getBoundingBox();
        geomtest::ModificationLog log(mesh);
        vnGeom::meshNormalizeToUnitBox(mesh);
        const std::vector<float>& expected = c.expected.empty() ? c.positions : c.expected;
        EXPECT_EQ(log.entries.size(), c.expected.empty() ? 0u : 1u) << c.name;
        ASSERT_EQ(mesh.getNumVertices(), n) << c.name;
        for (int i = 0; i < 3 * n; ++i) {
            // NaN is unequal to itself, so an ordinary comparison would fail here.
            if (std::isnan(expected[i]))
                EXPECT_TRUE(std::isnan(mesh.getVertices()[i])) << c.name;
            else
                EXPECT_FLOAT_EQ(mesh.getVertices()[i], expected[i]) << c.name << " " << i;
        }
    }
}

TEST(ThreadedTransform, InlineAndPooledPointsAgree) {
    boost::random::mt19937 rng(11);
    boost::random::uniform_real_distribution<float> coordinate(-100, 100);
    AffineMatrixf m;
    // Entries lie between -2 and 2.
    for (auto& row : m.m)
        for (float& x : row) x = coordinate(rng) / 50;
    // One count on each side of 10000, and a larger one that four does not divide.
    for (int n : {9999, 10000, 25003}) {
        std::vector<float> points(3 * std::size_t(n));
        for (float& x : points) x = coordinate(rng);
        std::vector<float> serial = points, pooled = points;
        vnGeom::meshTransformPoints(serial.data(), n, m);
        {
            geomtest::InstalledPool pool(4);
            vnGeom::meshTransformPoints(pooled.data(), n, m);
        }
        EXPECT_EQ(pooled, serial) << n;
        // Every point by hand, by the row rule.
        for (int i = 0; i < n; i += 997) {
            // Read from the untouched input, as serial was overwritten in place. The step of 997
            // makes this a sample, not a full pass.
            const float* p = &points[3 * std::size_t(i)];
            for (int j = 0; j < 3; ++j)
                EXPECT_FLOAT_EQ(serial[3 * std::size_t(i) + j],
                                p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j]);
        }
    }
}

TEST(Transform, Points2dModes) {
    struct Case {
        // Two scales, two offsets and the mode. Mode 0 scales first, 1 * 2 + 1 = 3; mode 1 adds
        // the offset first, (1 + 1) * 2 = 4. Mode 7 acts like 1: y is (1 - 1) * 3 = 0.
        vnGeom::Transform2d t;
        bool unlessIdentity;
        float expected[2];
    } cases[] = {
        {{2, 2, 1, 1, 0}, false, {3, 3}},  {{2, 2, 1, 1, 1}, false, {4, 4}},
        {{2, 3, 1, -1, 7}, false, {4, 0}}, {{1, 1, 5e-7f, 0, 1}, true, {1, 1}},
        {{1, 1, 0, 0, 0}, true, {1, 1}},
    };
    for (const Case& c : cases) {
        float p[2] = {1, 1};
        if (c.unlessIdentity)
            vnGeom::meshTransformPoints2dUnlessIdentity(p, 1, c.t);
        else
            vnGeom::meshTransformPoints2d(p, 1, c.t);
        EXPECT_FLOAT_EQ(p[0], c.expected[0]) << c.t.mode;
        EXPECT_FLOAT_EQ(p[1], c.expected[1]) << c.t.mode;
    }
}

TEST(ThreadedTransform, Points2dPooledAgrees) {
    const int n = 30001;
    std::vector<float> points(2 * n);
    // Multiples of a quarter up to 249.75, so the sums and products below are exact in float and
    // plain equality is a fair demand.
    for (int i = 0; i < 2 * n; ++i) points[std::size_t(i)] = float(i % 1000) * 0.25f;
    const vnGeom::Transform2d t{1.5f, -2, 0.25f, 3, 1};
    std::vector<float> serial = points;
    for (int i = 0; i < n; ++i) {
        // Mode 1 by hand, offset before scale: 0 becomes 0.375 here, and 0.25 becomes -6.5 on the
        // next line.
        serial[2 * std::size_t(i)] = (serial[2 * std::size_t(i)] + 0.25f) * 1.5f;
        serial[2 * std::size_t(i) + 1] = (serial[2 * std::size_t(i) + 1] + 3) * -2;
    }
    geomtest::InstalledPool pool(4);
    vnGeom::meshTransformPoints2d(points.data(), n, t);
    EXPECT_EQ(points, serial);
}
