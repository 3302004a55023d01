// Triangle soup: building with welding and crack closing, conversion back,
// and the manifold repair between them.
// OpenMesh's colour property pushes a default-made Vec3uc, which g++ 12
// takes for uninitialised once requesting colours instantiates it here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "mesh_fixtures.h"

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::VertexHandle;

namespace {

Triangle reversed(const Triangle& t) { return {t[0], t[2], t[1]}; }

// Replaces triangle i (a, b, c) by (a, m, c) and (m, b, c), with m the
// midpoint of a-b moved by offset towards c: a T-junction against the
// neighbour across a-b.
void t_crack(Soup& soup, std::size_t i, double offset) {
    const Triangle t = soup[i];
    const P mid = 0.5 * (t[0] + t[1]);
    const P m = mid + offset * (t[2] - mid).normalized();
    soup[i] = {t[0], m, t[2]};
    soup.push_back({m, t[1], t[2]});
}

struct Repaired {
    MyMesh mesh;
    std::string out, err;
};

// The fabrication model's repair path: soup at (1e-8, 1e-4), manifoldify,
// conversion with isolate_failures false.
Repaired repair(const MyMesh& input) {
    Repaired r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        NonManifoldMesh soup(input, 1e-8, 1e-4);
        soup.manifoldify(false);
        soup.to_mesh(r.mesh, false);
    } catch (...) {
        r.out = testing::internal::GetCapturedStdout();
        r.err = testing::internal::GetCapturedStderr();
        throw;
    }
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

int edges_between(const MyMesh& m, const P& a, const P& b) {
    int count = 0;
    for (auto e : m.edges()) {
        const P p = m.point(m.from_vertex_handle(m.halfedge_handle(e, 0)));
        const P q = m.point(m.to_vertex_handle(m.halfedge_handle(e, 0)));
        if ((p == a && q == b) || (p == b && q == a)) ++count;
    }
    return count;
}

TEST(NonManifoldMeshTest, UnitCubeSoupsComeOutClosedOrientedWithVolumeOne) {
    struct Case {
        const char* name;
        Soup soup;
    };
    Soup flipped = cube_soup();
    for (std::size_t i : {0u, 5u, 9u}) flipped[i] = reversed(flipped[i]);
    Soup repeated = cube_soup();
    repeated.push_back(reversed(repeated[4]));
    Soup cracked = cube_soup();
    t_crack(cracked, 2, 1e-6);
    const Case cases[] = {
        {"own vertices", cube_soup()},
        {"three faces reversed", flipped},
        {"a face repeated reversed", repeated},
        {"a T-crack of 1e-6", cracked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Repaired r = repair(mesh_of_soup(c.soup));
        EXPECT_TRUE(is_closed(r.mesh));
        EXPECT_NEAR(std::fabs(mesh_volume(r.mesh)), 1.0, 1e-6);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
}

TEST(NonManifoldMeshTest, ClosedManifoldSoupPassesUnchanged) {
    NonManifoldMesh soup(mesh_of_soup(torus_soup(2, 0.5, 8, 6)), 1e-8, 1e-4);
    const std::size_t points = soup.points.size();
    std::vector<std::array<int, 3>> before;
    for (const auto& f : soup.faces) before.push_back({f.vertices[0], f.vertices[1], f.vertices[2]});
    testing::internal::CaptureStderr();
    soup.manifoldify(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(soup.patches.size(), 1u);
    EXPECT_EQ(soup.points.size(), points);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i], (std::array<int, 3>{soup.faces[i].vertices[0], soup.faces[i].vertices[1],
                                                 soup.faces[i].vertices[2]}));
    for (const auto& e : soup.edges) EXPECT_TRUE(e.pairs.empty());
}

TEST(NonManifoldMeshTest, EmptyMeshGivesAnEmptySoupAndMesh) {
    NonManifoldMesh soup(MyMesh(), 1e-8, 1e-4);
    EXPECT_TRUE(soup.points.empty());
    EXPECT_TRUE(soup.faces.empty());
    soup.manifoldify(false);
    MyMesh out;
    soup.to_mesh(out, false);
    EXPECT_EQ(out.n_vertices(), 0u);
}

TEST(NonManifoldMeshTest, NonFiniteCoordinatesAreADataError) {
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        Soup soup = cube_soup();
        soup[3][1][2] = bad;
        EXPECT_THROW(NonManifoldMesh(mesh_of_soup(soup), 1e-8, 1e-4), data_error) << bad;
    }
}

TEST(NonManifoldMeshTest, WeldingJoinsOpenVerticesOnlyAndReportsAsymmetryOnce) {
    // Boundary vertices A, B, C in that order: A-B and B-C within the weld
    // distance, A-C not. Interior vertices of a closed tetrahedron sit on top
    // of A and stay apart.
    const double w = 0.01;  // weld = 1e-3 * diagonal 10
    std::vector<P> points{
        P(0, 0, 0), P(0.6 * w, 0, 0), P(1.2 * w, 0, 0),  // A, B, C
        P(0, 5, 0), P(1, 5, 0),       P(0, 6, 0),        // around A
        P(2, 5, 0), P(3, 5, 0),       P(2, 6, 0),        // around B
        P(4, 5, 0), P(5, 5, 0),       P(4, 6, 0),        // around C
        P(0, 0, 0), P(-1, 0, 0),      P(0, -1, 0),      P(0, 0, -1), P(10 / std::sqrt(3.0), 0, 0)};
    // Box diagonal: make it exactly 10 with the last vertex's help is not
    // needed; the weld only has to lie between 0.6w and 1.2w.
    MyMesh mesh = indexed_mesh(
        points, {{0, 3, 4}, {1, 6, 7}, {2, 9, 10}, {12, 13, 14}, {12, 14, 15}, {12, 15, 13}, {13, 15, 14}});
    const box_t<3, double> box = mesh_bounding_box(mesh);
    const double diagonal = length(box.max - box.min);
    testing::internal::CaptureStderr();
    NonManifoldMesh soup(mesh, w / diagonal, 0.0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "while welding, vertex neighborhoods not symmetric at delta = 0\n");
    EXPECT_EQ(soup.faces[0].vertices[0], soup.faces[1].vertices[0]);  // A and B welded
    EXPECT_NE(soup.faces[2].vertices[0], soup.faces[1].vertices[0]);  // C apart
    EXPECT_NE(soup.faces[3].vertices[0], soup.faces[0].vertices[0]);  // interior vertex on A apart
    EXPECT_EQ(soup.points.size(), points.size() - 1);
}

TEST(NonManifoldMeshTest, AddFaceRefusesDegenerateAndRepeatedTriangles) {
    NonManifoldMesh soup;
    for (int i = 0; i < 4; ++i) soup.add_vertex(P(i, i * i, 0));
    EXPECT_EQ(soup.add_face(0, 1, 2), 0);
    struct Case {
        int a, b, c;
    };
    for (const Case& c :
         {Case{1, 2, 0}, Case{2, 0, 1}, Case{0, 2, 1}, Case{2, 1, 0}, Case{0, 0, 3}, Case{-1, 1, 3}})
        EXPECT_EQ(soup.add_face(c.a, c.b, c.c), -1) << c.a << c.b << c.c;
    EXPECT_EQ(soup.add_face(0, 3, 1), 1);
    EXPECT_EQ(soup.edges.size(), 5u);
    const NMEdgeInfo& shared = soup.edges[static_cast<std::size_t>(soup.edge_index.at(NMEdge(1, 0)))];
    EXPECT_EQ(shared.faces, (std::vector<int>{0, 1}));
    EXPECT_EQ(shared.vertices, (vec_t<2, int>(0, 1)));
    EXPECT_EQ(soup.vertex_faces[0].size(), 2u);
    EXPECT_EQ(soup.vertex_edges[0].size(), 3u);
    // A triangle whose vertices weld together is dropped while building.
    const MyMesh sliver =
        indexed_mesh({P(0, 0, 0), P(1e-12, 0, 0), P(0, 1, 0), P(1, 1, 0)}, {{0, 1, 2}, {0, 2, 3}});
    EXPECT_EQ(NonManifoldMesh(sliver, 1e-8, 0).faces.size(), 1u);
}

TEST(NonManifoldMeshTest, CracksCloseOnlyInsideTheParameterWindow) {
    // The boundary edge (0,0,0)-(1,0,0) of one triangle and a second
    // triangle pointing away along x whose tip D lies just off the edge's line.
    struct Case {
        double t;
        bool closes;
    };
    for (const Case& c : {Case{0.5, true}, Case{-2e-4, false}, Case{1.0002, false}, Case{1.00005, true}}) {
        SCOPED_TRACE(c.t);
        const P d(c.t, 1e-7, 0);
        const double away = c.t < 0.5 ? -1 : 1;
        std::vector<P> points{P(0, 0, 0), P(1, 0, 0), P(0.5, -0.2, 0), d};
        if (c.t == 0.5) {
            points.push_back(d + P(-0.5, 1, 0));
            points.push_back(d + P(0.5, 1, 0));
        } else {
            points.push_back(d + P(away, 0.5, 0));
            points.push_back(d + P(away, -0.5, 0));
        }
        const MyMesh mesh = indexed_mesh(points, {{0, 2, 1}, {3, 4, 5}});
        const box_t<3, double> box = mesh_bounding_box(mesh);
        const NonManifoldMesh soup(mesh, 0, 1e-3 / length(box.max - box.min));
        // Near an end, closing faces may go on along the end's other edges.
        if (c.closes)
            EXPECT_EQ(soup.face_index.count(NMFace(1, 0, 3)), 1u);
        else
            EXPECT_EQ(soup.faces.size(), 2u);
    }
}

TEST(NonManifoldMeshTest, RefusedFacesThrowOrBecomeRedTriangles) {
    NonManifoldMesh soup;
    for (const P& p : {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, -1, 0), P(0, 0, 1)}) soup.add_vertex(p);
    soup.add_face(0, 1, 2);
    soup.add_face(1, 0, 3);
    soup.add_face(0, 1, 4);  // a third face on edge 0-1
    {
        MyMesh mesh;
        try {
            soup.to_mesh(mesh, false);
            ADD_FAILURE() << "no error";
        } catch (const nonmanifold_error& e) {
            EXPECT_STREQ(e.what(), "Mesh is non-manifold when converting to half-edge structure.");
        }
        EXPECT_EQ(mesh.n_faces(), 2u);
        EXPECT_EQ(mesh.n_vertices(), 5u);
    }
    MyMesh mesh;
    mesh.request_vertex_colors();
    mesh.request_face_colors();
    soup.to_mesh(mesh, true);
    ASSERT_EQ(mesh.n_faces(), 3u);
    ASSERT_EQ(mesh.n_vertices(), 8u);
    const MyMesh::Color red(255, 0, 0);
    EXPECT_EQ(mesh.color(OpenMesh::FaceHandle(2)), red);
    EXPECT_NE(mesh.color(OpenMesh::FaceHandle(1)), red);
    for (int v = 5; v < 8; ++v) EXPECT_EQ(mesh.color(VertexHandle(v)), red);
    EXPECT_EQ(mesh.point(VertexHandle(7)), P(0, 0, 1));
}

TEST(NonManifoldMeshTest, PatchesKeepTheMajorityOrientationAndTheSeedsOnATie) {
    // Face 0 seeds the only patch.
    struct Case {
        const char* name;
        std::vector<std::size_t> reversed;
        double volume;
    };
    const Case cases[] = {
        {"one reversed", {4}, 1},
        {"seven reversed", {0, 1, 2, 3, 4, 5, 6}, -1},
        {"tie, seed kept", {6, 7, 8, 9, 10, 11}, 1},
        {"tie, seed reversed", {0, 1, 2, 3, 4, 5}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Soup soup = cube_soup();
        for (std::size_t i : c.reversed) soup[i] = reversed(soup[i]);
        NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
        nm.find_manifold_patches(false);
        ASSERT_EQ(nm.patches.size(), 1u);
        MyMesh out;
        nm.to_mesh(out, false);
        EXPECT_NEAR(mesh_volume(out), c.volume, 1e-12);
    }
}

TEST(NonManifoldMeshTest, CubesTouchingAlongAnEdgeGetTwoManifoldEdges) {
    Soup soup = cube_soup();
    const Soup other = cube_soup(P(1, 1, 0));
    soup.insert(soup.end(), other.begin(), other.end());
    const Repaired r = repair(mesh_of_soup(soup));
    EXPECT_TRUE(is_closed(r.mesh));
    EXPECT_NEAR(mesh_volume(r.mesh), 2.0, 1e-12);
    EXPECT_EQ(r.mesh.n_vertices(), 16u);
    EXPECT_EQ(edges_between(r.mesh, P(1, 1, 0), P(1, 1, 1)), 2);
    EXPECT_EQ(r.err, "");
}

TEST(NonManifoldMeshTest, CubesTouchingAtAVertexSplitIt) {
    Soup soup = cube_soup();
    const Soup other = cube_soup(P(1, 1, 1));
    soup.insert(soup.end(), other.begin(), other.end());
    NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
    ASSERT_EQ(nm.points.size(), 15u);
    int shared = -1;
    for (std::size_t v = 0; v < nm.points.size(); ++v)
        if (nm.points[v] == P(1, 1, 1)) shared = static_cast<int>(v);
    nm.manifoldify(false);
    ASSERT_EQ(nm.points.size(), 16u);
    EXPECT_EQ(nm.source_vertex[15], shared);
    EXPECT_EQ(nm.points[15], P(1, 1, 1));
    MyMesh out;
    nm.to_mesh(out, false);
    EXPECT_TRUE(is_closed(out));
    EXPECT_NEAR(mesh_volume(out), 2.0, 1e-12);
}

// A Moebius strip three quads wide. The patch flood leaves a cut of
// inconsistently oriented edges across it; the fan walks stop at those edges,
// so every vertex on the cut splits and the strip converts cut open, with
// every face kept and nothing reported.
TEST(NonManifoldMeshTest, MoebiusStripIsCutOpenAlongItsInconsistentEdges) {
    const int n = 16;
    auto point = [](int i, int row) {
        const double u = 2 * M_PI * i / n, s = 0.2 * (row - 1.5);
        return P((1 + s * std::cos(u / 2)) * std::cos(u), (1 + s * std::cos(u / 2)) * std::sin(u),
                 s * std::sin(u / 2));
    };
    Soup soup;
    for (int i = 0; i < n; ++i)
        for (int row = 0; row < 3; ++row) {
            const P a = point(i, row), b = point(i + 1, row), c = point(i + 1, row + 1),
                    d = point(i, row + 1);
            soup.push_back({a, b, c});
            soup.push_back({a, c, d});
        }
    NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
    ASSERT_EQ(nm.points.size(), 64u);
    nm.find_manifold_patches(false);
    int inconsistent = 0;
    for (const auto& e : nm.edges)
        if (e.faces.size() == 2 && nm.needs_flip(e.faces[0], e.faces[1])) ++inconsistent;
    EXPECT_GE(inconsistent, 3);  // a cut across three quads

    const Repaired r = repair(mesh_of_soup(soup));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.mesh.n_faces(), 96u);
    EXPECT_GT(r.mesh.n_vertices(), 64u);
    int boundary = 0;
    for (auto e : r.mesh.edges()) boundary += r.mesh.is_boundary(e);
    EXPECT_EQ(boundary, 32 + 2 * inconsistent);
}

TEST(NonManifoldMeshTest, VerboseRunLogsItsStages) {
    Soup soup = cube_soup();
    const Soup other = cube_soup(P(1, 1, 0));
    soup.insert(soup.end(), other.begin(), other.end());
    NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
    testing::internal::CaptureStdout();
    nm.manifoldify(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "manifoldifying mesh with 24 faces and 14 vertices.\n"
              "found 2 manifold patches.\n"
              "found 1 non-manifold edges.\n"
              "found 1 zips.\n"
              "zipping done.\n"
              "produced manifold mesh with 24 faces and 16 vertices.\n");
}

// Two tetrahedra on one edge, with the edge's four faces paired across the
// surfaces beforehand: both ends loop, nothing can split them, and the edge
// is reported.
TEST(NonManifoldMeshTest, EdgeBetweenLoopingVerticesIsReported) {
    NonManifoldMesh nm;
    for (const P& p : {P(0, 0, 0), P(1, 0, 0), P(0.5, 0, 1), P(0.5, -1, 0), P(0.5, 1, 0), P(0.5, 0, -1)})
        nm.add_vertex(p);
    // v = 0, x = 1; first surface (0, 1, a1 = 2, a2 = 3), second (0, 1, b1 = 4, b2 = 5).
    const int f0 = nm.add_face(0, 1, 2), f2 = nm.add_face(0, 3, 1);
    nm.add_face(0, 2, 3);
    nm.add_face(1, 3, 2);
    const int f3 = nm.add_face(0, 1, 4), f5 = nm.add_face(0, 5, 1);
    nm.add_face(0, 4, 5);
    nm.add_face(1, 5, 4);
    const int c = nm.edge_index.at(NMEdge(0, 1));
    nm.edges[static_cast<std::size_t>(c)].pairs = {vec_t<2, int>(f2, f3), vec_t<2, int>(f5, f0)};
    EXPECT_TRUE(nm.has_loop(0));
    EXPECT_TRUE(nm.has_loop(1));

    testing::internal::CaptureStderr();
    nm.manifoldify(false);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(nm.points.size(), 6u);
    std::ostringstream expected;
    expected << "edge " << c << " is still not manifold: \n"
             << "  incident vertices: [0,1] (loop: 1 1)\n";
    for (int v : {0, 1}) {
        expected << "  vertex " << v << " incident faces: \n";
        for (int f : nm.vertex_faces[static_cast<std::size_t>(v)]) {
            const NMFace& face = nm.faces[static_cast<std::size_t>(f)];
            expected << "    face " << f << ": [" << face.vertices[0] << "," << face.vertices[1] << ","
                     << face.vertices[2] << "]\n";
        }
    }
    EXPECT_EQ(err, expected.str());
    MyMesh out;
    EXPECT_THROW(nm.to_mesh(out, false), nonmanifold_error);
}

TEST(NonManifoldMeshTest, StepAroundVertexStopsAtBoundaryAndInconsistentEdges) {
    // A fan of three triangles around vertex 0; the last one reversed.
    NonManifoldMesh nm;
    for (const P& p : {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(-1, 0, 0), P(0, -1, 0)}) nm.add_vertex(p);
    nm.add_face(0, 1, 2);
    nm.add_face(0, 2, 3);
    nm.add_face(0, 4, 3);  // runs along 0-3 the same way as face 1
    int edge = nm.edge_index.at(NMEdge(0, 1)), face = 0;
    EXPECT_TRUE(nm.step_around_vertex(edge, face, 0, true));
    EXPECT_EQ(face, 1);
    EXPECT_FALSE(nm.step_around_vertex(edge, face, 0, true));
    EXPECT_EQ(edge, nm.edge_index.at(NMEdge(0, 3)));
    EXPECT_EQ(face, 1);
    EXPECT_EQ(nm.vertex_fans(0).size(), 2u);
}

// FNV-1a over the bits of doubles: equal meshes hash equal.
struct BitHash {
    std::uint64_t value = 1469598103934665603ull;
    void add(double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) value = (value ^ ((bits >> (8 * i)) & 0xff)) * 1099511628211ull;
    }
    void add(const P& p) {
        for (int k = 0; k < 3; ++k) add(p[k]);
    }
};

// What a repaired mesh must keep: counts, its sorted positions, the corner
// positions of every face in face order (its orientation included) and its
// boundary.
struct Fingerprint {
    std::size_t vertices, faces, boundary_edges;
    std::uint64_t sorted_positions, face_corners;
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint fingerprint(const MyMesh& m) {
    std::vector<std::array<double, 3>> sorted;
    for (auto v : m.vertices()) sorted.push_back({m.point(v)[0], m.point(v)[1], m.point(v)[2]});
    std::sort(sorted.begin(), sorted.end());
    BitHash positions, corners;
    for (const auto& p : sorted) positions.add(P(p[0], p[1], p[2]));
    for (auto f : m.faces())
        for (auto v : m.fv_range(f)) corners.add(m.point(v));
    std::size_t boundary = 0;
    for (auto e : m.edges()) boundary += m.is_boundary(e);
    return {m.n_vertices(), m.n_faces(), boundary, positions.value, corners.value};
}

std::ostream& operator<<(std::ostream& os, const Fingerprint& f) {
    return os << "{" << f.vertices << ", " << f.faces << ", " << f.boundary_edges << ", "
              << f.sorted_positions << "ull, " << f.face_corners << "ull}";
}

Soup moebius_strip() {
    const int n = 16;
    auto point = [](int i, int row) {
        const double u = 2 * M_PI * i / n, s = 0.2 * (row - 1.5);
        return P((1 + s * std::cos(u / 2)) * std::cos(u), (1 + s * std::cos(u / 2)) * std::sin(u),
                 s * std::sin(u / 2));
    };
    Soup soup;
    for (int i = 0; i < n; ++i)
        for (int row = 0; row < 3; ++row) {
            const P a = point(i, row), b = point(i + 1, row), c = point(i + 1, row + 1),
                    d = point(i, row + 1);
            soup.push_back({a, b, c});
            soup.push_back({a, c, d});
        }
    return soup;
}

// Pins the repaired meshes of the fixtures so that faster bookkeeping cannot
// change them unnoticed.
TEST(NonManifoldMeshTest, FixturesRepairToTheSameMeshes) {
    struct Case {
        const char* name;
        Soup soup;
        Fingerprint expected;
    };
    Soup flipped = cube_soup();
    for (std::size_t i : {0u, 5u, 9u}) flipped[i] = reversed(flipped[i]);
    Soup cracked = grid_cube_soup(4);
    for (std::size_t i : {3u, 17u, 40u, 77u}) t_crack(cracked, i, 1e-6);
    Soup torus = torus_soup(2, 0.5, 16, 12);
    for (std::size_t i = 0; i < torus.size(); i += 7) torus[i] = reversed(torus[i]);
    const Case cases[] = {
        {"cube, three faces reversed", flipped, {8, 12, 0, 14904078281724881219ull, 18063179120993496451ull}},
        {"grid cube with T-cracks", cracked, {102, 200, 0, 1736809791135287757ull, 8565800260235285016ull}},
        {"torus, every 7th face reversed",
         torus,
         {192, 384, 0, 17993552084332602608ull, 12380970031305361395ull}},
        {"cubes along an edge",
         joined(cube_soup(), cube_soup(P(1, 1, 0))),
         {16, 24, 0, 147803141321882083ull, 2402136779190916995ull}},
        {"cubes at a vertex",
         joined(cube_soup(), cube_soup(P(1, 1, 1))),
         {16, 24, 0, 8053018566369907203ull, 3713806488794693251ull}},
        {"three cubes around an edge",
         joined(joined(cube_soup(), cube_soup(P(1, 1, 0))), cube_soup(P(1, 0, 1))),
         {23, 36, 4, 942497336078519203ull, 3525503555219899651ull}},
        {"Moebius strip", moebius_strip(), {69, 96, 40, 13286315352012995867ull, 10568392027173942251ull}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh out;
        testing::internal::CaptureStderr();
        NonManifoldMesh soup(mesh_of_soup(c.soup), 1e-8, 1e-4);
        soup.manifoldify(false);
        soup.to_mesh(out, true);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(fingerprint(out), c.expected);
    }
}

}  // namespace
