// Offset of a mesh along its face planes.
#include <gtest/gtest.h>

#include <OpenMesh/Core/System/omstream.hh>
#include <cmath>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/offset-mesh.h"
#include "mesh_fixtures.h"

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::VertexHandle;

namespace {

// Checks offset_mesh by comparing vertex positions before and after a call. Each test builds a
// small mesh, saves the points, and where needed the normals, in vertex order, offsets the mesh in
// place, then looks up the saved values by vertex index. The normals have to be read first, since
// the expected positions are measured from the original surface. expect_point compares one
// coordinate at a time, so a failure names the axis.
void expect_point(const P& a, const P& b, double tol) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tol) << "component " << i;
}

TEST(OffsetMeshTest, CubeCornersGoToTheLargerCubeAndBack) {
    MyMesh m = weld_exact(cube_soup());
    ASSERT_EQ(m.n_vertices(), 8u);
    std::vector<P> start;
    for (auto v : m.vertices()) start.push_back(m.point(v));
    offset_mesh(m, 0.1);
    for (auto v : m.vertices()) {
        const P& s = start[static_cast<std::size_t>(v.idx())];
        P expected;
        // Each face of the unit cube moves out by 0.1, so a coordinate of 0 becomes -0.1 and 1
        // becomes 1.1; the side is then 1.2 and the volume 1.2 cubed, 1.728.
        for (int i = 0; i < 3; ++i) expected[i] = s[i] == 0 ? -0.1 : 1.1;
        expect_point(m.point(v), expected, 1e-12);
    }
    EXPECT_NEAR(mesh_volume(m), 1.728, 1e-12);
    offset_mesh(m, -0.1);
    for (auto v : m.vertices()) expect_point(m.point(v), start[static_cast<std::size_t>(v.idx())], 1e-12);
    EXPECT_TRUE(m.has_face_normals() && m.has_vertex_normals());
}

TEST(OffsetMeshTest, CreaseAndFlatVerticesMoveAlongTheirNormals) {
    MyMesh m = weld_exact(grid_cube_soup(2));
    // A 3 x 3 x 3 lattice without its centre: 8 corners, 12 edge midpoints and 6 side centres.
    ASSERT_EQ(m.n_vertices(), 26u);
    m.request_face_normals();
    m.request_vertex_normals();
    m.update_face_normals();
    m.update_vertex_normals();
    std::vector<P> start, normal;
    for (auto v : m.vertices()) {
        start.push_back(m.point(v));
        normal.push_back(m.normal(v));
    }
    offset_mesh(m, 0.05);
    int creases = 0, flats = 0;
    for (auto v : m.vertices()) {
        const P& s = start[static_cast<std::size_t>(v.idx())];
        int halves = 0;
        // The number of coordinates at 0.5 tells the kinds apart: (0, 0, 1) gives 0, (0.5, 0, 1)
        // gives 1 and (0.5, 0.5, 1) gives 2. The exact comparison works because 0.5 has an exact
        // binary form.
        for (int i = 0; i < 3; ++i) halves += s[i] == 0.5;
        if (halves == 0) continue;  // a corner
        // Edge midpoints have two plane directions, side centres one.
        (halves == 1 ? creases : flats) += 1;
        // A crease vertex also moves just 0.05, not the 0.0707 it would take to reach both offset
        // planes.
        expect_point(m.point(v), s + 0.05 * normal[static_cast<std::size_t>(v.idx())], 1e-12);
    }
    EXPECT_EQ(creases, 12);
    EXPECT_EQ(flats, 6);
}

TEST(OffsetMeshTest, ValenceTwoVerticesStayAndSharpCornersAreClampedToFar) {
    // A tall thin tetrahedron: its apex planes meet far above the apex.
    MyMesh m = indexed_mesh(
        {P(0, 0, 0), P(0.1, 0, 0), P(0, 0.1, 0), P(0.02, 0.02, 10), P(5, 5, 5), P(6, 5, 5), P(5, 6, 5)},
        {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {4, 5, 6}});
    m.request_face_normals();
    m.request_vertex_normals();
    m.update_face_normals();
    m.update_vertex_normals();
    const P apex = m.point(VertexHandle(3)), apex_normal = m.normal(VertexHandle(3));
    offset_mesh(m, 0.1, 1, false, 2.0);
    // The limit is the last argument times the distance: 2.0 * 0.1 = 0.2 along the old normal.
    expect_point(m.point(VertexHandle(3)), apex + 0.2 * apex_normal, 1e-12);
    // The lone triangle's vertices have valence 2.
    EXPECT_EQ(m.point(VertexHandle(4)), P(5, 5, 5));
    EXPECT_EQ(m.point(VertexHandle(5)), P(6, 5, 5));
    EXPECT_EQ(m.point(VertexHandle(6)), P(5, 6, 5));
}

TEST(OffsetMeshTest, VerboseLineEndsWithStepOrSteps) {
    struct Case {
        int steps;
        const char* line;
    };
    for (const Case& c : {Case{1, "offset mesh using face offsets by 0.5 in 1 step.\n"},
                          Case{3, "offset mesh using face offsets by 0.5 in 3 steps.\n"}}) {
        MyMesh m = weld_exact(cube_soup());
        testing::internal::CaptureStdout();
        // The distance is the total over all steps, so 1 and 3 steps both end at side 2 and volume
        // 8. A corner needs sqrt(3), about 1.73, times the distance, which stays under the limit
        // of 2.0.
        offset_mesh(m, 0.5, c.steps, true, 2.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_NEAR(mesh_volume(m), 8.0, 1e-9);
    }
}

}  // namespace
