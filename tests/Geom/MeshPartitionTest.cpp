/*
 * Tests splitting a mesh into parts that stay below a vertex limit, and the builders that fill a
 * mesh with a rectangle or a line. The partition tests make a mesh by hand or with gridMesh, drain
 * the partition through allParts and compare the triangle and vertex lists of the parts. The
 * primitive tests call a builder and compare the arrays it wrote, so the order of corners and the
 * winding count as part of the result.
 */
#include "Geom/vnGeomMeshPartition.h"

#include "Geom/MeshSearchFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using vnGeom::CompactMesh;
using vnGeom::MeshSubset;
using vnGeom::MeshTriangle;

namespace {

// A square grid of side × side vertices, two triangles per cell.
void gridMesh(CompactMesh& mesh, int side) {
    std::vector<float> positions;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) positions.insert(positions.end(), {float(x), float(y), 0});
    std::vector<MeshTriangle> triangles;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            // Rows are stored one after another, so (x, y) sits at y * side + x. With side 3 the
            // cell (1, 1) gives a = 4 and the triangles (4, 5, 7) and (5, 8, 7); they run their
            // shared edge 5-7 in opposite directions and so face the same way.
            const int a = y * side + x;
            triangles.emplace_back(a, a + 1, a + side);
            triangles.emplace_back(a + 1, a + side + 1, a + side);
        }
    mesh.setVertices(side * side, positions.data());
    mesh.setTriangles(int(triangles.size()), triangles.data());
}

// Drains the partition: next() refills part until it comes back empty. Each part is kept by
// reference, so it can be examined after the partition object is gone.
std::vector<vn::Reference<MeshSubset>> allParts(const CompactMesh& mesh, int maxVertices) {
    // The partition gets only a raw pointer from get(), so this reference has to hold the
    // adjacency while the loop runs.
    vn::Reference<vnGeom::MeshAdjTris> adjacency = meshfixtures::adjacencyOf(mesh);
    vnGeom::MeshPartition partition(&mesh, adjacency.get(), maxVertices);
    std::vector<vn::Reference<MeshSubset>> parts;
    vn::Reference<MeshSubset> part;
    for (partition.next(part); part; partition.next(part)) parts.push_back(part);
    // Done for good.
    partition.next(part);
    EXPECT_FALSE(part);
    return parts;
}

std::vector<int> listOf(const int* values, int n) { return std::vector<int>(values, values + n); }

}  // namespace

TEST(MeshPartition, SmallMeshes) {
    CompactMesh two;
    // Seven points: the first mesh uses four, the second all seven, with 4 to 6 forming a triangle
    // away from the rest.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 5, 5, 5, 6, 5, 5, 5, 6, 5};
    const MeshTriangle triangles[] = {{0, 1, 2}, {2, 1, 3}};
    two.setVertices(4, positions);
    two.setTriangles(2, triangles);
    // Growth limit 2: one triangle per part.
    std::vector<vn::Reference<MeshSubset>> parts = allParts(two, 5);
    // The four vertices together are already fewer than 5, yet two parts are expected: growth
    // stops before the limit itself is reached.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(listOf(parts[0]->triangleIndices, parts[0]->numTriangles), (std::vector<int>{0}));
    EXPECT_EQ(listOf(parts[0]->vertexIndices, parts[0]->numVertices), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(listOf(parts[1]->triangleIndices, parts[1]->numTriangles), (std::vector<int>{1}));
    // Vertices come in the order the triangle names them, and the shared vertices 1 and 2 are
    // listed in both parts.
    EXPECT_EQ(listOf(parts[1]->vertexIndices, parts[1]->numVertices), (std::vector<int>{2, 1, 3}));

    // Below the limit everything is one part, disconnected pieces included.
    CompactMesh pieces;
    const MeshTriangle three[] = {{0, 1, 2}, {4, 5, 6}, {2, 1, 3}};
    pieces.setVertices(7, positions);
    pieces.setTriangles(3, three);
    parts = allParts(pieces, 65535);
    ASSERT_EQ(parts.size(), 1u);
    // Triangle 2 shares an edge with triangle 0, so it is expected ahead of the detached triangle
    // 1 despite its higher index.
    EXPECT_EQ(listOf(parts[0]->triangleIndices, parts[0]->numTriangles), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(parts[0]->numVertices, 7);

    CompactMesh empty;
    // Vertices without triangles make no part: the first next() must already come back empty.
    empty.setVertices(3, positions);
    EXPECT_TRUE(allParts(empty, 65535).empty());

    // A limit too small to grow still hands out every triangle.
    EXPECT_EQ(allParts(two, 2).size(), 2u);
}

// Every triangle lands in exactly one part, each part lists exactly the
// vertices of its triangles and stays below the limit.
TEST(MeshPartition, LargeMeshSplitsBelowTheLimit) {
    CompactMesh mesh;
    // 260 × 260 gives 67600 vertices, a little over 65535, and 2 × 259 × 259 = 134162 triangles.
    gridMesh(mesh, 260);
    ASSERT_GT(mesh.getNumVertices(), 65535);
    for (int limit : {65535, 21845}) {
        SCOPED_TRACE(limit);
        std::vector<vn::Reference<MeshSubset>> parts = allParts(mesh, limit);
        // A lower bound: 67600 / 65535 + 1 = 2 parts and 67600 / 21845 + 1 = 4. Vertices along a
        // seam are listed in more than one part, so a higher count is allowed.
        EXPECT_GE(int(parts.size()), mesh.getNumVertices() / limit + 1);
        // Counts how often each triangle is handed out. The final check on entries equal to 1
        // fails for a missing triangle as well as for a repeated one.
        std::vector<int> seen(std::size_t(mesh.getNumTriangles()), 0);
        for (const vn::Reference<MeshSubset>& part : parts) {
            EXPECT_LE(part->numVertices, limit - 1);
            std::set<int> used;
            for (int i = 0; i < part->numTriangles; ++i) {
                const int t = part->triangleIndices[i];
                ++seen[std::size_t(t)];
                for (int k = 0; k < 3; ++k) used.insert(mesh.getTriangles()[t].v[k]);
            }
            const std::vector<int> listed = listOf(part->vertexIndices, part->numVertices);
            EXPECT_EQ(std::set<int>(listed.begin(), listed.end()), used);
            // The set comparison hides repeats in the list; equal sizes rule them out.
            EXPECT_EQ(listed.size(), used.size());
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), mesh.getNumTriangles());
    }
}

TEST(MeshPrimitives, AxisRectangles) {
    const float u[2] = {0, 2};
    const float v[2] = {0, 3};
    CompactMesh onZ;
    vnGeom::meshBuildAxisRectWithUVs(u, v, 0, 2, &onZ, true);
    // Corners advance along u first, then v, so index 3 lies opposite index 0 and the triangles
    // meet on the edge 1-2. Both turn counter-clockwise seen from +z, which matches the normals.
    const float corners[12] = {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0};
    const float uvs[8] = {0, 0, 1, 0, 0, 1, 1, 1};
    ASSERT_EQ(onZ.getNumVertices(), 4);
    EXPECT_TRUE(std::equal(corners, corners + 12, onZ.getVertices()));
    EXPECT_TRUE(std::equal(uvs, uvs + 8, onZ.getUVs()));
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(onZ.getNormals()[3 * n + 2], 1);
        EXPECT_EQ(onZ.getNormals()[3 * n], 0);
    }
    const std::vector<MeshTriangle> expected = {{0, 1, 2}, {3, 2, 1}};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), onZ.getTriangles()));

    // On x: y takes the u range and z the v range; uvs only when asked.
    CompactMesh onX;
    const float uvU[2] = {0.25f, 0.5f};
    // The fixed x is 7. Ranges for the uvs are passed as well, yet no uv array is expected.
    vnGeom::meshBuildAxisRect(u, v, 7, 0, &onX, false, uvU, uvU);
    const float xCorners[12] = {7, 0, 0, 7, 2, 0, 7, 0, 3, 7, 2, 3};
    EXPECT_TRUE(std::equal(xCorners, xCorners + 12, onX.getVertices()));
    EXPECT_EQ(onX.getUVs(), nullptr);
    EXPECT_EQ(onX.getNormals()[0], 1);
}

TEST(MeshPrimitives, PlaneRectanglesAndLine) {
    vnLinear::Plane plane;
    plane.origin = vnLinear::Point(1, 2, 3);
    plane.normal = vnLinear::UnitVector(0, -1, 0);
    plane.u = vnLinear::Vector(2, 0, 0);
    plane.v = vnLinear::Vector(0, 0, 4);
    CompactMesh unit;
    vnGeom::meshBuildUnitPlaneRect(plane, &unit);
    // The corners go round the rectangle: origin, + u, + u + v, + v. The axis rectangles have the
    // last two the other way round, hence the different second triangle. u and v count at full
    // length, so the far corner is (1 + 2, 2, 3 + 4).
    const float corners[12] = {1, 2, 3, 3, 2, 3, 3, 2, 7, 1, 2, 7};
    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    ASSERT_EQ(unit.getNumVertices(), 4);
    EXPECT_TRUE(std::equal(corners, corners + 12, unit.getVertices()));
    EXPECT_TRUE(std::equal(uvs, uvs + 8, unit.getUVs()));
    for (int n = 0; n < 4; ++n) EXPECT_EQ(unit.getNormals()[3 * n + 1], -1);
    const std::vector<MeshTriangle> expected = {{0, 1, 2}, {2, 3, 0}};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), unit.getTriangles()));

    CompactMesh part;
    vnGeom::meshBuildPlaneRect(plane, vnLinear::Point2(-1, 0.5), vnLinear::Point2(0.5, 1), &part);
    // The two points are opposite corners in multiples of u and v: the first vertex has x = 1 - 1
    // · 2 = -1 and z = 3 + 0.5 · 4 = 5.
    EXPECT_EQ(part.getVertices()[0], -1);
    EXPECT_EQ(part.getVertices()[2], 5);
    // The uvs carry the plane parameters themselves, not rescaled to 0..1.
    EXPECT_EQ(part.getUVs()[4], 0.5f);

    CompactMesh line;
    const double a[3] = {0.1, 2, 3};
    const double b[3] = {4, 5, 6};
    vnGeom::meshBuildLine(a, b, &line);
    ASSERT_EQ(line.getNumVertices(), 2);
    ASSERT_EQ(line.getNumLines(), 1);
    // 0.1 has no exact binary form, so the result is compared with its float rounding.
    EXPECT_EQ(line.getVertices()[0], 0.1f);
    EXPECT_EQ(line.getVertices()[5], 6);
    EXPECT_EQ(line.getLines()[0].v[0], 0);
    EXPECT_EQ(line.getLines()[0].v[1], 1);
}

TEST(MeshPrimitives, LineSegmentReplacesWhatTheMeshHeld) {
    CompactMesh mesh;
    // Triangles, normals, uvs and strip sizes are filled in first, so that leftovers show in the
    // checks below.
    gridMesh(mesh, 3);
    mesh.addNormals();
    mesh.addUVs();
    mesh.setStripSizes(3, 1);
    const float first[6] = {0.25f, 2, 3, 4, 5, 6};
    CompactMesh fresh;
    struct Case {
        const char* name;
        CompactMesh* mesh;
    };
    for (const Case& c : {Case{"full mesh", &mesh}, Case{"empty mesh", &fresh}}) {
        SCOPED_TRACE(c.name);
        vnGeom::meshSetLineSegment(vnLinear::Point(0.25, 2, 3), vnLinear::Point(4, 5, 6), c.mesh);
        ASSERT_EQ(c.mesh->getNumVertices(), 2);
        EXPECT_TRUE(std::equal(first, first + 6, c.mesh->getVertices()));
        EXPECT_EQ(c.mesh->getNumTriangles(), 0);
        EXPECT_EQ(c.mesh->getNumStrips(), 0);
        EXPECT_EQ(c.mesh->getNormals(), nullptr);
        EXPECT_EQ(c.mesh->getUVs(), nullptr);
        // The segment is stored as one strip of two indices, whereas meshBuildLine gives an
        // indexed line.
        ASSERT_EQ(c.mesh->getNumLineStrips(), 1);
        ASSERT_EQ(c.mesh->getNumLineStripIndices(), 2);
        EXPECT_EQ(c.mesh->getLineStripLengths()[0], 2);
        EXPECT_EQ(c.mesh->getLineStripIndices()[0], 0);
        EXPECT_EQ(c.mesh->getLineStripIndices()[1], 1);
        EXPECT_TRUE(c.mesh->hasLines());
        EXPECT_FALSE(c.mesh->hasFaces());
    }
}
