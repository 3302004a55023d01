// The shared test shapes: closed and outward-facing meshes, polygon rings with
// the right turn, and STL files that hold what was written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "support/corvel_shapes.h"

namespace {

// Reads in binary so no newline is translated and the byte offsets checked below hold. A file that
// can't be opened gives an empty string, which the size assertion then catches.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(Shapes, ClosedMeshesFaceOutward) {
    struct Case {
        const char* name;
        shapes::Mesh mesh;
        double volume, tolerance;
        int euler;  // vertices - edges + faces: 2 for a sphere, 0 for a torus
    } cases[] = {
        {"cube", shapes::cube(), 1, 1e-15, 2},
        {"sphere", shapes::uv_sphere(64, 32), 4 * M_PI / 3, 0.02, 2},
        {"coarse sphere", shapes::uv_sphere(3, 2), std::sqrt(3.0) / 2, 1e-12,
         2},  // two pyramids on a triangle
        {"torus", shapes::torus(2, 0.5, 48, 24), M_PI * M_PI, 0.2, 0},
    };
    for (const Case& c : cases) {
        // Closed and consistently turned: each directed edge once, and its reverse once.
        std::map<std::pair<int, int>, int> edges;
        // The modulo closes the triangle: corners 0, 1, 2 give the directed edges 0-1, 1-2 and
        // 2-0.
        for (const auto& t : c.mesh.triangles)
            for (int k = 0; k < 3; ++k) ++edges[{t[k], t[(k + 1) % 3]}];
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1) << c.name;
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u) << c.name;
        }
        // The map holds both directions of an edge, hence the halving. The cube's 12 triangles
        // give 36 directed edges, so 18 edges, and 8 - 18 + 12 = 2.
        const int v = static_cast<int>(c.mesh.vertices.size()), e = static_cast<int>(edges.size()) / 2,
                  f = static_cast<int>(c.mesh.triangles.size());
        EXPECT_EQ(v - e + f, c.euler) << c.name;
        // The edge checks also pass for a mesh turned wholly inside out; the sign of the volume is
        // what tells outward from inward.
        EXPECT_NEAR(shapes::signed_volume(c.mesh), c.volume, c.tolerance) << c.name;
    }
}

TEST(Shapes, PolygonWithHoles) {
    const shapes::Polygon p = shapes::polygon_with_holes();
    ASSERT_EQ(p.rings.size(), 3u);
    EXPECT_DOUBLE_EQ(shapes::signed_area(p.rings[0]), 60);
    EXPECT_DOUBLE_EQ(shapes::signed_area(p.rings[1]), -6);
    double total = 0;
    for (const auto& ring : p.rings) total += shapes::signed_area(ring);
    // The outer ring turns counterclockwise and the holes clockwise, so a plain sum is the net
    // area: 60 - 6 = 54, less about 5.85 for the third ring.
    EXPECT_NEAR(total, 54 - 27 * std::sqrt(3.0) / 8, 1e-12);

    // Holes are outside for the inside test of the tree.
    using v2 = corvel::vec_t<2, double>;
    corvel::abb_tree_t<2, 1> tree(shapes::segments(p));
    const struct {
        v2 point;
        bool inside;
    } cases[] = {{v2(0.5, 0.5), true}, {v2(5, 5), true},   {v2(2, 2.5), false},
                 {v2(7, 3.2), false},  {v2(9.2, 3), true}, {v2(11, 3), false}};
    for (const auto& c : cases)
        EXPECT_EQ(tree.is_inside(c.point), c.inside) << c.point[0] << "," << c.point[1];
}

TEST(Shapes, StlFilesHoldTheTriangles) {
    const shapes::Mesh cube = shapes::cube();
    const std::string path = ::testing::TempDir() + "shapes_test_cube.stl";

    shapes::write_stl(path, cube, true, "cube");
    const std::string bytes = read_file(path);
    // A binary STL has an 80-byte header and a 4-byte count, then 50 bytes per triangle: twelve
    // floats and a 2-byte attribute. For the cube that is 684.
    ASSERT_EQ(bytes.size(), 84u + 50u * 12u);
    EXPECT_EQ(bytes.substr(0, 4), "cube");
    std::uint32_t count;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(count, 12u);
    float first[12];  // normal, then the corners
    std::memcpy(first, bytes.data() + 84, sizeof first);
    // The corners (0,0,0), (0,1,0), (1,1,0) run clockwise seen from above, so their cross product
    // points along -z.
    const float expect[12] = {0, 0, -1, 0, 0, 0, 0, 1, 0, 1, 1, 0};  // the bottom face looks down
    for (int i = 0; i < 12; ++i) EXPECT_EQ(first[i], expect[i]) << i;

    shapes::write_stl(path, cube, false, "cube");
    std::istringstream text(read_file(path));
    std::string word, name;
    text >> word >> name;
    EXPECT_EQ(word + " " + name, "solid cube");
    int facets = 0, corners = 0;
    while (text >> word) {
        if (word == "facet") ++facets;
        // Skips the keywords and the numbers of the normals, so that the three numbers read next
        // are a corner's.
        if (word != "vertex") continue;
        double x, y, z;
        text >> x >> y >> z;
        // Corners come in file order, three to a triangle: corner 7 is corner 1 of triangle 2.
        const auto& p = cube.vertices[cube.triangles[corners / 3][corners % 3]];
        EXPECT_EQ(x, p[0]);
        EXPECT_EQ(y, p[1]);
        EXPECT_EQ(z, p[2]);
        ++corners;
    }
    EXPECT_EQ(facets, 12);
    EXPECT_EQ(corners, 36);
    // The read that fails at the end of the file leaves the last word in place.
    EXPECT_EQ(word, "cube");  // after "endsolid"
    std::remove(path.c_str());

    EXPECT_THROW(shapes::write_stl("/nonexistent-folder/x.stl", cube, true), std::runtime_error);
}
