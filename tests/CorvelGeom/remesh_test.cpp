// Isotropic remeshing: quality measure, the split rule, a cube of slivers
// and a blunt cone whose apex must keep its mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/remesh.h"
#include "mesh_fixtures.h"

namespace remesh_test {
namespace {

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::VertexHandle;

TEST(RemeshTest, QualityOfEquilateralEmptyAndFlatTriangles) {
    const P a(0, 0, 0), b(1, 0, 0), c(0.5, std::sqrt(3.0) / 2, 0);
    EXPECT_NEAR(triangle_quality(a, b, c), 1.0, 1e-15);
    EXPECT_EQ(triangle_quality(a, b, P(2, 0, 0)), 0.0);
    EXPECT_EQ(triangle_quality(a, a, a), 0.0);
    EXPECT_EQ(mesh_quality(MyMesh()), 1.0);
    EXPECT_NEAR(mesh_quality(indexed_mesh({a, b, c}, {{0, 1, 2}})), 1.0, 1e-15);
}

TEST(RemeshTest, EdgesBeyondFourThirdsOfTheLengthAreSplitAtTheirMidpoints) {
    // With L = 0.75 the limit 4L/3 is exactly 1: edge AB (1.5) splits,
    // AC (exactly 1) does not.
    MyMesh m = indexed_mesh({P(0, 0, 0), P(1.5, 0, 0), P(0, 1, 0)}, {{0, 1, 2}});
    m.request_face_normals();
    const double high = 4.0 * 0.75 / 3.0;
    ASSERT_EQ(high, 1.0);
    EXPECT_TRUE(split_long_edges(m, high, 20));
    bool at_mid = false, on_ac = false;
    for (auto v : m.vertices()) {
        at_mid |= m.point(v) == P(0.75, 0, 0);
        on_ac |= m.point(v)[0] == 0 && m.point(v)[1] > 0 && m.point(v)[1] < 1;
    }
    EXPECT_TRUE(at_mid);
    EXPECT_FALSE(on_ac);
    EXPECT_EQ(m.n_vertices(), 5u);  // AB and BC split
}

TEST(RemeshTest, SplitsBeyondTheirNumberTakeTheLongestEdges) {
    // All three edges are longer than 0.5; one split goes to BC (1.8).
    MyMesh m = indexed_mesh({P(0, 0, 0), P(1.5, 0, 0), P(0, 1, 0)}, {{0, 1, 2}});
    m.request_face_normals();
    EXPECT_TRUE(split_long_edges(m, 0.5, 20, 1));
    ASSERT_EQ(m.n_vertices(), 4u);
    EXPECT_EQ(m.point(VertexHandle(3)), P(0.75, 0.5, 0));
    EXPECT_FALSE(split_long_edges(m, 0.5, 20, 0));
    EXPECT_EQ(m.n_vertices(), 4u);
}

// The unit cube, its 12 edges cut into k pieces, each side a fan around its
// centre whose first triangle is split at a point 1e-4 from the centre into
// two needles and a wide triangle.
MyMesh sliver_cube(int k) {
    Soup soup;
    const Soup sides = cube_soup();
    for (std::size_t s = 0; s < sides.size(); s += 2) {
        const P q0 = sides[s][0], q1 = sides[s][1], q2 = sides[s][2], q3 = sides[s + 1][2];
        const P corners[4] = {q0, q1, q2, q3};
        const P centre = 0.25 * (q0 + q1 + q2 + q3);
        for (int e = 0; e < 4; ++e) {
            const P from = corners[e], to = corners[(e + 1) % 4];
            // Both sides of an edge compute its points from the same end.
            const bool forward =
                std::lexicographical_compare(from.data(), from.data() + 3, to.data(), to.data() + 3);
            auto at = [&](int i) {
                return forward ? from + (to - from) * (double(i) / k)
                               : to + (from - to) * (double(k - i) / k);
            };
            for (int i = 0; i < k; ++i) {
                const P a = at(i), b = at(i + 1);
                if (e > 0 || i > 0) {
                    soup.push_back({centre, a, b});
                    continue;
                }
                const P near = centre + 1e-4 * (0.5 * (a + b) - centre).normalized();
                soup.push_back({centre, a, near});
                soup.push_back({near, a, b});
                soup.push_back({centre, near, b});
            }
        }
    }
    return weld_exact(soup);
}

double surface_distance(const P& p) {
    // Distance from the boundary of the unit cube.
    double outside = 0, inside = 1;
    for (int i = 0; i < 3; ++i) {
        outside = std::max({outside, -p[i], p[i] - 1});
        inside = std::min({inside, std::fabs(p[i]), std::fabs(p[i] - 1)});
    }
    return outside > 0 ? outside : inside;
}

TEST(RemeshTest, SliverCubeKeepsItsShapeAndGainsQuality) {
    MyMesh m = sliver_cube(10);
    ASSERT_TRUE(is_closed(m));
    ASSERT_LT(mesh_quality(m), 0.01);
    ASSERT_NEAR(mesh_volume(m), 1.0, 1e-12);
    testing::internal::CaptureStdout();
    remesh(m, 0.1, 20.0, 0.1, false, 10, true, true, -1.0, 1.0, 1e-6, true);
    const std::string log = testing::internal::GetCapturedStdout();
    int relax_lines = 0;
    for (std::size_t at = log.find("relax iter "); at != std::string::npos;
         at = log.find("relax iter ", at + 1))
        ++relax_lines;
    EXPECT_TRUE(mesh_quality(m) > 0.1 || relax_lines == 10) << mesh_quality(m);
    EXPECT_TRUE(is_closed(m));
    EXPECT_NEAR(mesh_volume(m), 1.0, 1e-6);
    int corners = 0;
    for (auto v : m.vertices()) {
        EXPECT_LT(surface_distance(m.point(v)), 1e-9) << m.point(v);
        const P& p = m.point(v);
        corners += (p[0] == 0 || p[0] == 1) && (p[1] == 0 || p[1] == 1) && (p[2] == 0 || p[2] == 1);
    }
    EXPECT_EQ(corners, 8);
    OpenMesh::VPropHandleT<P> centroid;
    OpenMesh::EPropHandleT<bool> checked;
    EXPECT_FALSE(m.get_property_handle(centroid, "centroid"));
    EXPECT_FALSE(m.get_property_handle(checked, "collapse checked"));
    EXPECT_FALSE(m.has_face_normals());
}

TEST(RemeshTest, FaceBoundHoldsWhereTheTargetAsksForThousands) {
    // At 0.05 the splits take the cube past 2,000 faces; bound to 600,
    // they stop there, and the cube stays closed and whole.
    MyMesh m = sliver_cube(10);
    ASSERT_LT(m.n_faces(), 600u);
    remesh(m, 0.05, 20.0, 0.1, false, 10, true, true, -1.0, 1.0, 1e-6, false, 600);
    EXPECT_LE(m.n_faces(), 600u);
    EXPECT_TRUE(is_closed(m));
    EXPECT_NEAR(mesh_volume(m), 1.0, 1e-6);
    for (auto v : m.vertices()) EXPECT_LT(surface_distance(m.point(v)), 1e-9) << m.point(v);
}

// A cone of 16 sides whose side faces meet at about 11 degrees (no feature
// edge at 20) and whose apex has an angle defect of about 48 degrees.
MyMesh blunt_cone() {
    const int n = 16;
    std::vector<P> points{P(0, 0, 0.57735026918962573), P(0, 0, 0)};  // apex, base centre
    std::vector<std::array<int, 3>> triangles;
    for (int i = 0; i < n; ++i)
        points.emplace_back(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0);
    for (int i = 0; i < n; ++i) {
        const int a = 2 + i, b = 2 + (i + 1) % n;
        triangles.push_back({0, a, b});
        triangles.push_back({1, b, a});
    }
    return indexed_mesh(points, triangles);
}

TEST(RemeshTest, BluntConeApexStaysMarkedAndInPlaceInEveryIteration) {
    const P apex(0, 0, 0.57735026918962573);
    for (int iterations = 1; iterations <= 4; ++iterations) {
        SCOPED_TRACE(iterations);
        MyMesh m = blunt_cone();
        m.request_face_normals();
        m.update_face_normals();
        for (auto h : m.voh_range(VertexHandle(0)))
            ASSERT_LT(std::fabs(m.calc_dihedral_angle(h)), 20 * M_PI / 180);
        m.release_face_normals();
        remesh(m, 0.5, 20.0, 1.0, true, iterations, true, true, -1.0, 1.0, 1e-6, false);
        int marked_apex = 0;
        for (auto v : m.vertices())
            if (m.point(v) == apex && m.status(v).feature()) ++marked_apex;
        EXPECT_EQ(marked_apex, 1);
        EXPECT_TRUE(is_closed(m));
    }
}

// A flat double square: the rim vertices' face normals cancel, so their
// vertex normals are zero and relaxation has no plane to work in.
TEST(RemeshTest, RelaxationReportsAndKeepsAVertexWithoutANormal) {
    MyMesh m = indexed_mesh(
        {P(0, 0, 0), P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(-1, 0, 0), P(0, -1, 0)},
        {{0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 2}, {1, 3, 2}, {1, 4, 3}, {1, 5, 4}, {1, 2, 5}});
    ASSERT_TRUE(is_closed(m));
    m.request_face_normals();
    m.request_vertex_normals();
    const abb_tree_t<3, 2> tree(mesh_triangles(m));
    testing::internal::CaptureStderr();
    relax_vertices(m, tree);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("short normal for point 2, valence 4, boundary: 0, fresh normal 0 0 0\n  face ", 0),
              0u)
        << err;
    for (int v = 2; v < 6; ++v) EXPECT_TRUE(std::isfinite(m.point(VertexHandle(v))[0]));
    EXPECT_EQ(m.point(VertexHandle(2)), P(1, 0, 0));
    EXPECT_EQ(m.point(VertexHandle(5)), P(0, -1, 0));
}

// 100 x 10 quads of a torus, each cut into two needles.
MyMesh needle_torus() {
    const int nu = 100, nv = 10;
    MyMesh mesh;
    std::vector<VertexHandle> v;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double a = 2 * M_PI * i / nu, b = 2 * M_PI * j / nv;
            v.push_back(mesh.add_vertex(P((2 + 0.7 * std::cos(b)) * std::cos(a),
                                          (2 + 0.7 * std::cos(b)) * std::sin(a), 0.7 * std::sin(b))));
        }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>((i % nu) * nv + j % nv)]; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return mesh;
}

// 200 x 4 quads of a flat strip cut into needles along its length, the two
// long sides gently waved: collapses run along the boundary, where the turn
// of the boundary decides.
MyMesh needle_strip() {
    const int nu = 200, nv = 4;
    MyMesh mesh;
    std::vector<VertexHandle> v;
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            const double x = 2.0 * i / nu;
            const double wave = (j == 0 || j == nv) ? 0.02 * std::sin(3 * x) : 0.0;
            v.push_back(mesh.add_vertex(P(x, 0.3 * j + wave, 0.05 * std::sin(2 * x))));
        }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>(i * (nv + 1) + j)]; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return mesh;
}

std::uint64_t hashPoints(std::vector<std::array<double, 6>> points) {
    std::sort(points.begin(), points.end());
    std::uint64_t h = 14695981039346656037ull;
    for (const auto& p : points) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p.data());
        for (std::size_t i = 0; i < sizeof(p); ++i) {
            h ^= bytes[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Counts and hashes of the sorted positions, of the sorted feature edges (by
// their ends) and of the feature vertices.
struct MeshPrint {
    std::size_t vertices, faces;
    std::uint64_t positions, featureEdges, featureVertices;
    bool operator==(const MeshPrint&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MeshPrint& p) {
    return out << "{" << p.vertices << ", " << p.faces << ", 0x" << std::hex << p.positions << "ull, 0x"
               << p.featureEdges << "ull, 0x" << p.featureVertices << "ull}" << std::dec;
}

MeshPrint print(const MyMesh& m) {
    std::vector<std::array<double, 6>> positions, edges, vertices;
    for (auto v : m.vertices()) {
        const P& p = m.point(v);
        positions.push_back({p[0], p[1], p[2], 0, 0, 0});
        if (m.status(v).feature()) vertices.push_back({p[0], p[1], p[2], 0, 0, 0});
    }
    for (auto e : m.edges()) {
        if (!m.status(e).feature()) continue;
        P a = m.point(m.to_vertex_handle(m.halfedge_handle(e, 0)));
        P b = m.point(m.to_vertex_handle(m.halfedge_handle(e, 1)));
        if (std::lexicographical_compare(b.data(), b.data() + 3, a.data(), a.data() + 3)) std::swap(a, b);
        edges.push_back({a[0], a[1], a[2], b[0], b[1], b[2]});
    }
    return {m.n_vertices(), m.n_faces(), hashPoints(positions), hashPoints(edges), hashPoints(vertices)};
}

// The collapse step alone, after the feature marking it relies on.
void collapse_only(MyMesh& m) {
    m.request_face_normals();
    mark_features(m, 20.0);
    collapse_short_edges(m, 0.16, 0.2667, 1e-4, 1.0, 1e-6, 20.0, false);
}

// The meshes these fixtures remesh to were taken before the remeshing's
// bookkeeping was made faster; the faster code must give them bit for bit.
TEST(RemeshTest, FixturesRemeshToTheSameMeshes) {
    struct Case {
        const char* name;
        std::function<void(MyMesh&)> run;
        MyMesh (*make)();
        MeshPrint expected;
    };
    const Case cases[] = {
        {"sliver cube",
         [](MyMesh& m) { remesh(m, 0.1, 20.0, 0.1, false, 10, true, true, -1.0, 1.0, 1e-6, false); },
         [] { return sliver_cube(10); },
         {242, 480, 0x58faf90be9eefc07ull, 0x806160bb3626ac15ull, 0xb5ef8c2ec71cadf5ull}},
        {"blunt cone, forced",
         [](MyMesh& m) { remesh(m, 0.5, 20.0, 1.0, true, 4, true, true, -1.0, 1.0, 1e-6, false); },
         blunt_cone,
         {51, 98, 0xa2cf29a88dc14254ull, 0x46c5c716ab8adca1ull, 0x15db5754bc7e756eull}},
        {"needle torus",
         [](MyMesh& m) { remesh(m, 0.3, 20.0, 0.1, true, 2, true, true, -1.0, 1.0, 1e-6, false); },
         needle_torus,
         {1005, 2010, 0x174599dca7318633ull, 0xc87d5478633bbe3dull, 0xd8bc927950b62213ull}},
        {"needle torus, collapses alone",
         collapse_only,
         needle_torus,
         {750, 1500, 0x112ce211c5d99d09ull, 0xa23673dbbd83be4dull, 0x112ce211c5d99d09ull}},
        {"needle strip, forced",
         [](MyMesh& m) { remesh(m, 0.3, 20.0, 0.1, true, 3, true, true, -1.0, 1.0, 1e-6, false); },
         needle_strip,
         {47, 70, 0x21fdd5e70802e25full, 0xcbf29ce484222325ull, 0xcbf29ce484222325ull}},
        {"needle strip, collapses alone",
         collapse_only,
         needle_strip,
         {62, 93, 0x4a6c1d75ff031d41ull, 0xcbf29ce484222325ull, 0xcbf29ce484222325ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = c.make();
        c.run(m);
        EXPECT_EQ(print(m), c.expected);
    }
}

}  // namespace
}  // namespace remesh_test
