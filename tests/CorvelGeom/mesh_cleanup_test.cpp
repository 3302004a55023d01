// Clean-up steps and hole filling on small meshes built by the tests, and
// hole filling on real meshes with holes from Debian's libcgal-demo data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/fill-holes.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-cleanup.h"
#include "mesh_fixtures.h"
#include "stl_reader.h"

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;

namespace {

// The unit cube with shared corners; `skip` leaves out faces by index.
MyMesh cube_mesh(const std::vector<int>& skip = {}) {
    const Soup soup = cube_soup();
    std::vector<P> points;
    std::vector<std::array<int, 3>> triangles;
    for (std::size_t t = 0; t < soup.size(); ++t) {
        std::array<int, 3> idx{};
        for (std::size_t k = 0; k < 3; ++k) {
            auto it = std::find(points.begin(), points.end(), soup[t][k]);
            if (it == points.end()) it = points.insert(points.end(), soup[t][k]);
            idx[k] = static_cast<int>(it - points.begin());
        }
        if (std::find(skip.begin(), skip.end(), static_cast<int>(t)) == skip.end()) triangles.push_back(idx);
    }
    return indexed_mesh(points, triangles);
}

// A flat disc: a fan of n triangles around the origin, its rim a loop of n.
MyMesh disc(int n) {
    std::vector<P> points{P(0, 0, 0)};
    std::vector<std::array<int, 3>> triangles;
    for (int i = 0; i < n; ++i) {
        points.emplace_back(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0);
        triangles.push_back({0, 1 + i, 1 + (i + 1) % n});
    }
    return indexed_mesh(points, triangles);
}

std::vector<std::array<int, 3>> face_vertices(const MyMesh& m) {
    std::vector<std::array<int, 3>> out;
    for (auto f : m.faces()) {
        std::array<int, 3> idx{};
        std::size_t k = 0;
        for (auto v : m.fv_range(f)) idx[k++] = v.idx();
        out.push_back(idx);
    }
    return out;
}

TEST(MeshCleanupTest, EveryStepPassesAnEmptyMeshUnchanged) {
    MyMesh m;
    EXPECT_EQ(remove_isolated_vertices(m), 0);
    EXPECT_EQ(remove_small_components(m, 1.0), 0);
    EXPECT_EQ(collapse_tiny_edges(m, 1.0), 0);
    EXPECT_EQ(flip_large_angles(m, 179, 10), 0);
    remove_fins(m);
    EXPECT_EQ(fill_holes(m, 1e300), 0);
    EXPECT_EQ(m.n_vertices(), 0u);
    EXPECT_EQ(m.n_faces(), 0u);
}

TEST(MeshCleanupTest, IsolatedVerticesGoAndHandlesAreCompact) {
    MyMesh m = cube_mesh();
    m.add_vertex(P(5, 5, 5));
    m.add_vertex(P(6, 5, 5));
    EXPECT_EQ(remove_isolated_vertices(m), 0);
    EXPECT_EQ(m.n_vertices(), 8u);
    EXPECT_NEAR(mesh_volume(m), 1.0, 1e-12);
}

TEST(MeshCleanupTest, SmallComponentBesideABoxIsRemoved) {
    MyMesh m = cube_mesh();
    const VertexHandle a = m.add_vertex(P(3, 0, 0)), b = m.add_vertex(P(3.01, 0, 0)),
                       c = m.add_vertex(P(3, 0.01, 0)), d = m.add_vertex(P(3, 0, 0.01));
    m.add_face(a, c, b);
    m.add_face(a, b, d);
    m.add_face(a, d, c);
    m.add_face(b, c, d);
    EXPECT_EQ(remove_small_components(m, 1e-3), 1);
    EXPECT_EQ(m.n_faces(), 12u);
    EXPECT_EQ(m.n_vertices(), 8u);
    EXPECT_NEAR(mesh_volume(m), 1.0, 1e-12);
}

TEST(MeshCleanupTest, FlipLargeAnglesLeavesClosedMeshesAtTheFullAngle) {
    MyMesh m = cube_mesh();
    const auto before = face_vertices(m);
    EXPECT_EQ(flip_large_angles(m, 180, 10), 0);
    EXPECT_EQ(face_vertices(m), before);
}

TEST(MeshCleanupTest, FlipLargeAnglesFlipsTheEdgeOppositeANearlyFlatAngle) {
    // A tetrahedron-like closed shape: the sliver (0, 1, 2) has an angle of
    // about 179.5 degrees at vertex 2, opposite edge 0-1.
    const double h = std::tan(0.25 * M_PI / 180);  // half-angle 0.25 deg from flat at unit half-base
    MyMesh m = indexed_mesh({P(-1, 0, 0), P(1, 0, 0), P(0, h, 0), P(0, -1, -1), P(0, 2, -1)},
                            {{0, 1, 2}, {1, 0, 3}, {0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {0, 4, 3}});
    ASSERT_TRUE(is_closed(m));
    EXPECT_EQ(flip_large_angles(m, 180, 10), 0);
    const int flips = flip_large_angles(m, 179, 10);
    EXPECT_GT(flips, 0);
    // Vertices 0 and 1 are no longer joined.
    for (auto out : m.voh_range(VertexHandle(0))) EXPECT_NE(out.to().idx(), 1);
    EXPECT_TRUE(is_closed(m));
    EXPECT_EQ(m.n_faces(), 6u);
}

TEST(MeshCleanupTest, CollapseTinyEdgesAtZeroCollapsesExactlyTheZeroLengthEdges) {
    // A cube side split at its centre, with a second vertex exactly on the
    // centre: one zero-length edge.
    MyMesh m = cube_mesh({0, 1});  // the bottom side is open
    const VertexHandle c0 = m.add_vertex(P(0.5, 0.5, 0)), c1 = m.add_vertex(P(0.5, 0.5, 0));
    // bottom corners in the cube fixture: 0 (0,0,0), 1 (0,1,0), 2 (1,1,0), 3 (1,0,0) by first use
    std::vector<VertexHandle> rim;
    for (const P& p : {P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)})
        for (auto v : m.vertices())
            if (m.point(v) == p) rim.push_back(v);
    ASSERT_EQ(rim.size(), 4u);
    m.add_face(c0, rim[0], rim[1]);
    m.add_face(c0, rim[1], c1);
    m.add_face(c1, rim[1], rim[2]);
    m.add_face(c1, rim[2], rim[3]);
    m.add_face(c1, rim[3], c0);
    m.add_face(c0, rim[3], rim[0]);
    ASSERT_EQ(m.n_faces(), 16u);
    ASSERT_TRUE(is_closed(m));
    EXPECT_EQ(collapse_tiny_edges(m, 0), 1);
    EXPECT_EQ(m.n_vertices(), 9u);
    EXPECT_EQ(m.n_faces(), 14u);
    EXPECT_TRUE(is_closed(m));
    EXPECT_NEAR(mesh_volume(m), 1.0, 1e-12);
    EXPECT_EQ(collapse_tiny_edges(m, 0), 0);
}

TEST(MeshCleanupTest, FinsOnAValenceTwoVertexAreRemoved) {
    // A back-to-back pair (a, b, c) / (a, c, b) beside a cube: each of its
    // vertices has valence 2; the cube's have more.
    MyMesh m = cube_mesh();
    const VertexHandle a = m.add_vertex(P(3, 0, 0)), b = m.add_vertex(P(4, 0, 0)),
                       c = m.add_vertex(P(3, 1, 0));
    ASSERT_TRUE(m.add_face(a, b, c).is_valid());
    ASSERT_TRUE(m.add_face(a, c, b).is_valid());
    ASSERT_EQ(m.valence(c), 2u);
    remove_fins(m);
    EXPECT_EQ(m.n_faces(), 12u);
    EXPECT_EQ(m.n_vertices(), 8u);
    EXPECT_NEAR(mesh_volume(m), 1.0, 1e-12);
}

TEST(FillHolesTest, HolesAsATable) {
    struct Case {
        const char* name;
        MyMesh mesh;
        double max_area;
        int filled;
        std::size_t faces;
        bool closed;
    };
    // Tetrahedron whose two faces on edge 0-2 are missing: the square hole's
    // shorter diagonal 1-3 is already an edge, so 0-2 is used.
    MyMesh tet = indexed_mesh({P(0, 0, 0), P(1, 0.5, 1), P(2, 0, 0), P(1, -0.5, 1)}, {{0, 3, 1}, {2, 1, 3}});
    Case cases[] = {
        {"cube missing one side", cube_mesh({4, 5}), 1e308, 1, 12, true},
        {"triangular hole", cube_mesh({4}), 1e308, 1, 12, true},
        {"diagonal already an edge", tet, 1e308, 1, 4, true},
        {"max_area 0 removes the fill", cube_mesh({4, 5}), 0, 0, 10, false},
        {"closed mesh", cube_mesh(), 1e308, 0, 12, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fill_holes(c.mesh, c.max_area), c.filled);
        EXPECT_EQ(c.mesh.n_faces(), c.faces);
        EXPECT_EQ(is_closed(c.mesh), c.closed);
        if (c.closed) {
            EXPECT_GT(mesh_volume(c.mesh), 0);
        }
    }
    EXPECT_NEAR(mesh_volume(cases[0].mesh), 1.0, 1e-12);
}

TEST(FillHolesTest, SquareHoleTakesTheShorterDiagonalOrTheFirstVertexsOnATie) {
    struct Case {
        const char* name;
        double stretch;  // y extent of the hole's rhombus corners
    };
    for (const Case& c : {Case{"rhombus", 0.5}, Case{"square", 1.0}}) {
        SCOPED_TRACE(c.name);
        // A flat frame around a rhombus hole (-1,0), (0,-s), (1,0), (0,s).
        const double s = c.stretch;
        MyMesh m = indexed_mesh(
            {P(-3, -3, 0), P(3, -3, 0), P(3, 3, 0), P(-3, 3, 0), P(-1, 0, 0), P(0, -s, 0), P(1, 0, 0),
             P(0, s, 0)},
            {{0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}});
        const auto loops = boundary_loops(m);
        ASSERT_EQ(loops.size(), 2u);
        const BoundaryLoop& inner = m.to_vertex_handle(loops[0][0]).idx() >= 4 ? loops[0] : loops[1];
        ASSERT_EQ(inner.size(), 4u);
        EXPECT_EQ(fill_hole(m, inner, 1e308), 1);
        // The new chord joins the loop's first vertex on a tie, else (0,-s)-(0,s).
        const VertexHandle first = m.to_vertex_handle(inner[0]);
        const VertexHandle third = m.to_vertex_handle(inner[2]);
        const bool tie = s == 1.0;
        const VertexHandle a = tie ? first : VertexHandle(5), b = tie ? third : VertexHandle(7);
        EXPECT_TRUE(m.find_halfedge(a, b).is_valid());
        EXPECT_EQ(m.n_faces(), 10u);
    }
}

TEST(FillHolesTest, SplitUsesTheClosestOccurrencesOfARepeatedVertex) {
    // The polygon passes X at positions 0 and 5; the chord X-y is found at
    // (0, 3) and split at (3, 5).
    struct OnlyXY : EdgePriority {
        VertexHandle x, y;
        double computePriority(VertexHandle a, VertexHandle b) override {
            if (a == b) return -1;
            return ((a == x && b == y) || (a == y && b == x)) ? 1.0 : 0.0;
        }
    };
    MyMesh m;
    std::vector<VertexHandle> v;
    for (int i = 0; i < 6; ++i) v.push_back(m.add_vertex(P(std::cos(i), std::sin(i), 0)));
    OnlyXY priority;
    priority.x = v[0];
    priority.y = v[3];
    const Polygon3 polygon{v[0], v[1], v[2], v[3], v[4], v[0], v[5]};
    testing::internal::CaptureStdout();
    insert_polygon(m, polygon, priority, true);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find('\n', out.find('\n') + 1) + 1),
              "splitting at edge 3 -- 0 with priority 1, new sizes 6 and 3\n"
              "  boundary indices: [0, 5] and [3], chose 3 and 5\n");
}

TEST(FillHolesTest, LoopsBeyond333EdgesStayOpenAndAreReportedOnce) {
    for (int n : {333, 334}) {
        SCOPED_TRACE(n);
        MyMesh m = disc(n);
        testing::internal::CaptureStderr();
        const int filled = fill_holes(m, 1e308);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(filled, n == 333 ? 1 : 0);
        EXPECT_EQ(is_closed(m), n == 333);
        if (n == 334) {
            EXPECT_EQ(err, "fill_holes: left a hole of 334 edges open (at most 333 are filled)\n");
            EXPECT_EQ(m.n_faces(), 334u);
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

// Reads an OFF file of triangles.
MyMesh read_off(const std::string& path) {
    const OffFile off = read_off_file(path);
    return indexed_mesh(off.points, off.faces);
}

TEST(FillHolesTest, RealMeshesWithHolesComeOutClosed) {
    const std::filesystem::path dir = unpack_cgal_meshes(
        "holes", {"data/meshes/elephant-with-holes.off", "data/meshes/mech-holes-shark.off"});
    ASSERT_FALSE(dir.empty()) << "install libcgal-demo (scripts/install-deps)";
    struct Case {
        const char* file;
        std::size_t loops;
        std::size_t longest;
    };
    for (const Case& c : {Case{"elephant-with-holes.off", 106, 78}, Case{"mech-holes-shark.off", 4, 0}}) {
        SCOPED_TRACE(c.file);
        MyMesh m = read_off((dir / "data/meshes" / c.file).string());
        const auto loops = boundary_loops(m);
        EXPECT_EQ(loops.size(), c.loops);
        std::size_t longest = 0;
        for (const auto& loop : loops) longest = std::max(longest, loop.size());
        if (c.longest) {
            EXPECT_EQ(longest, c.longest);
        }
        EXPECT_EQ(fill_holes(m, 1.7976931348623157e308), static_cast<int>(c.loops));
        EXPECT_TRUE(is_closed(m));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
