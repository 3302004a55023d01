// Self-intersection removal, later stages: paths and patches, patch depths,
// stitching, property clean-up and the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "mesh_fixtures.h"

namespace self_intersection_removal_test {
namespace {

using namespace corvel;
using namespace mesh_fixtures;
using OpenMesh::FaceHandle;
using OpenMesh::VertexHandle;
using v3 = vec_t<3, double>;

MyMesh two_cubes(const P& offset = P(0.3, 0.4, 0.5)) {
    return weld_exact(joined(cube_soup(), cube_soup(offset)));
}

// Runs the stages up to and including the patches.
struct Staged {
    MyMesh mesh;
    std::vector<EFIntersection> list;
    std::vector<PathType> paths;
    std::vector<PatchInfo> patches;
};

Staged staged(MyMesh mesh) {
    Staged s{std::move(mesh), {}, {}, {}};
    s.list = find_intersections(s.mesh);
    retriangulate_cut_faces(s.mesh, s.list);
    find_intersection_paths(s.paths, s.mesh, s.list);
    find_patches(s.patches, s.mesh, s.list);
    return s;
}

EFIntersection record(int type, std::initializer_list<int> neighbours,
                      std::initializer_list<int> paths = {}) {
    EFIntersection r;
    r.type = type;
    r.neighbours.insert(neighbours.begin(), neighbours.end());
    r.paths.insert(paths.begin(), paths.end());
    return r;
}

bool has_vertex_property(const MyMesh& m, const std::string& name) {
    for (auto it = m.vprops_begin(); it != m.vprops_end(); ++it)
        if (*it && (*it)->name() == name) return true;
    return false;
}
bool has_face_property(const MyMesh& m, const std::string& name) {
    for (auto it = m.fprops_begin(); it != m.fprops_end(); ++it)
        if (*it && (*it)->name() == name) return true;
    return false;
}
bool has_edge_property(const MyMesh& m, const std::string& name) {
    for (auto it = m.eprops_begin(); it != m.eprops_end(); ++it)
        if (*it && (*it)->name() == name) return true;
    return false;
}

bool has_temporary_properties(const MyMesh& m) {
    return has_vertex_property(m, "vertex type") || has_vertex_property(m, "intersection") ||
           has_face_property(m, "intersections") || has_edge_property(m, "intersections") ||
           has_face_property(m, "patch");
}

// Points and corner lists, for "unchanged" checks.
struct Snapshot {
    std::vector<P> points;
    std::vector<std::vector<int>> faces;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const MyMesh& m) {
    Snapshot s;
    for (auto v : m.all_vertices()) s.points.push_back(m.point(v));
    for (auto f : m.all_faces()) {
        std::vector<int> c;
        for (auto v : m.fv_range(f)) c.push_back(v.idx());
        s.faces.push_back(c);
    }
    return s;
}

// Closed, every vertex with a single fan, and no deleted elements.
bool closed_manifold(const MyMesh& m) {
    if (!is_closed(m)) return false;
    std::vector<int> outgoing(m.n_vertices(), 0);
    for (auto h : m.halfedges()) ++outgoing[static_cast<std::size_t>(m.from_vertex_handle(h).idx())];
    for (auto v : m.vertices())
        if (static_cast<int>(m.valence(v)) != outgoing[static_cast<std::size_t>(v.idx())]) return false;
    return m.n_vertices() ==
           static_cast<std::size_t>(std::distance(m.vertices().begin(), m.vertices().end()));
}

bool inside_box(const P& p, const P& lo, double size) {
    for (int i = 0; i < 3; ++i)
        if (p[i] < lo[i] || p[i] > lo[i] + size) return false;
    return true;
}

P centroid(const MyMesh& m, FaceHandle f) {
    P c[3];
    face_corners(m, f, c);
    return (c[0] + c[1] + c[2]) / 3.0;
}

// ---------------------------------------------------------------- paths

TEST(IntersectionPathsTest, EmptyListGivesNoPathsAndOnePatchPerComponent) {
    MyMesh m = weld_exact(joined(cube_soup(), cube_soup(P(3, 0, 0), 2.0)));
    std::vector<EFIntersection> list;
    std::vector<PathType> paths(3);
    find_intersection_paths(paths, m, list);
    EXPECT_TRUE(paths.empty());
    std::vector<PatchInfo> patches(5);
    find_patches(patches, m, list);
    ASSERT_EQ(patches.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(patches[i].id, static_cast<int>(i) + 1);
        EXPECT_EQ(patches[i].face_count, 12);
        EXPECT_NEAR(patches[i].area, i == 0 ? 6.0 : 24.0, 1e-12);
        EXPECT_TRUE(patches[i].boundary_paths.empty());
    }
}

TEST(IntersectionPathsTest, TwoCubesGiveOneClosedPathAndFourPatches) {
    Staged s = staged(two_cubes());
    ASSERT_EQ(s.paths.size(), 1u);
    EXPECT_TRUE(s.paths[0].closed);
    EXPECT_EQ(s.paths[0].end_count, 0);
    int on_path = 0;
    for (const auto& r : s.list) {
        EXPECT_EQ(r.paths, std::set<int>{0});
        on_path += static_cast<int>(r.paths.count(0));
    }
    EXPECT_EQ(s.paths[0].length, on_path);
    EXPECT_EQ(on_path, static_cast<int>(s.list.size()));

    // Each cube's surface splits into the part inside the other and the rest.
    ASSERT_EQ(s.patches.size(), 4u);
    int faces = 0;
    for (const auto& p : s.patches) {
        EXPECT_EQ(p.boundary_paths, std::set<int>{0});
        faces += p.face_count;
    }
    EXPECT_EQ(faces, std::distance(s.mesh.faces().begin(), s.mesh.faces().end()));
}

// Record graphs written by hand: mesh_vertex 1, edge_face 0, face_point 2.
TEST(IntersectionPathsTest, WalksOverHandWrittenCurveGraphs) {
    struct Case {
        const char* name;
        std::vector<EFIntersection> list;
        std::vector<PathType> expected;  // closed, end_count, length
    };
    auto through = [](EFIntersection r, std::initializer_list<std::pair<const int, int>> pairs) {
        r.through.insert(pairs.begin(), pairs.end());
        return r;
    };
    auto path = [](bool closed, int ends, int length) {
        PathType p;
        p.closed = closed;
        p.end_count = ends;
        p.length = length;
        return p;
    };
    const Case cases[] = {
        {"curve between two input vertices",
         {record(1, {1}), record(0, {0, 2}), record(0, {1, 3}), record(1, {2})},
         {path(false, 2, 4)}},
        {"closed loop", {record(0, {1, 2}), record(0, {0, 2}), record(0, {0, 1})}, {path(true, 0, 3)}},
        {"two loops crossing at a face point",
         {record(0, {1, 4}), record(0, {0, 4}), record(0, {3, 4}), record(0, {2, 4}),
          through(record(2, {0, 1, 2, 3}), {{0, 1}, {1, 0}, {2, 3}, {3, 2}})},
         {path(true, 0, 3), path(true, 0, 3)}},
        {"missing and -1 continuations end the walk",
         {record(0, {2}), record(0, {2}), through(record(2, {0, 1}), {{1, -1}})},
         {path(false, 0, 2), path(false, 0, 2)}},
        {"one-way links never back to the seed",
         {record(0, {1}), record(0, {2}), record(0, {3}), record(0, {1})},
         {path(false, 0, 4)}},
    };
    MyMesh m;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EFIntersection> list = c.list;
        std::vector<PathType> paths;
        find_intersection_paths(paths, m, list);
        ASSERT_EQ(paths.size(), c.expected.size());
        for (std::size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(paths[i].closed, c.expected[i].closed);
            EXPECT_EQ(paths[i].end_count, c.expected[i].end_count);
            EXPECT_EQ(paths[i].length, c.expected[i].length);
        }
        for (const auto& r : list) EXPECT_FALSE(r.paths.empty());
    }
}

TEST(IntersectionPathsTest, FacePointOnTwoPathsBelongsToBoth) {
    std::vector<EFIntersection> list = {record(0, {1, 4}), record(0, {0, 4}), record(0, {3, 4}),
                                        record(0, {2, 4}), record(2, {0, 1, 2, 3})};
    list[4].through = {{0, 1}, {1, 0}, {2, 3}, {3, 2}};
    MyMesh m;
    std::vector<PathType> paths;
    find_intersection_paths(paths, m, list);
    EXPECT_EQ(list[4].paths, (std::set<int>{0, 1}));
    EXPECT_EQ(list[0].paths, std::set<int>{0});
    EXPECT_EQ(list[2].paths, std::set<int>{1});
}

// Two vertices of a cube edge carry records c and d.
TEST(IntersectionPathsTest, EdgeLookupBetweenCurveVertices) {
    struct Case {
        const char* name;
        std::vector<EFIntersection> list;  // c = 0, d = 1
        int expected;
    };
    auto with_through = [](EFIntersection r, std::initializer_list<std::pair<const int, int>> pairs) {
        r.through.insert(pairs.begin(), pairs.end());
        return r;
    };
    const Case cases[] = {
        {"not neighbours", {record(0, {}, {0}), record(0, {}, {0})}, -1},
        {"edge-face end decides", {record(1, {1}, {3, 4}), record(0, {0}, {2, 4})}, 2},
        {"walkers along the curve pick it",
         {with_through(record(2, {1, 2}, {0, 1}), {{1, 2}, {2, 1}}),
          with_through(record(2, {0, 3}, {0, 1}), {{0, 3}, {3, 0}}), record(0, {0}, {1}),
          record(0, {1}, {1})},
         1},
        {"walkers that cannot move: smallest common", {record(1, {1}, {5, 2, 7}), record(1, {0}, {2, 5})}, 2},
        {"no common path", {record(2, {1}, {0}), record(2, {0}, {1})}, -1},
        {"walkers in a loop of face points",
         {with_through(record(2, {1}, {0, 1}), {{1, 1}}), with_through(record(2, {0}, {0, 1}), {{0, 0}})},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = weld_exact(cube_soup());
        OpenMesh::VPropHandleT<int> owner;
        m.add_property(owner, "intersection");
        for (auto v : m.vertices()) m.property(owner, v) = -1;
        const auto h = m.halfedge_handle(m.edge_handle(0), 0);
        const VertexHandle a = m.from_vertex_handle(h), b = m.to_vertex_handle(h);
        m.property(owner, a) = 0;
        m.property(owner, b) = 1;
        std::vector<EFIntersection> list = c.list;
        EXPECT_EQ(intersection_edge_path(m, list, a, b), c.expected);

        // A curve edge is a patch border; any other edge is crossed.
        std::vector<PatchInfo> patches;
        find_patches(patches, m, list);
        ASSERT_EQ(patches.size(), 1u);
        EXPECT_EQ(patches[0].face_count, 12);
        EXPECT_EQ(patches[0].boundary_paths, c.expected < 0 ? std::set<int>{} : std::set<int>{c.expected});
    }
}

TEST(IntersectionPathsTest, DeletedFacesAreResetAndNeverSeed) {
    MyMesh m = weld_exact(joined(cube_soup(), cube_soup(P(3, 0, 0))));
    OpenMesh::FPropHandleT<int> patch;
    m.add_property(patch, "patch");
    for (auto f : m.all_faces()) m.property(patch, f) = 9;
    // The whole second cube is deleted, but not collected.
    for (int f = 12; f < 24; ++f) m.delete_face(FaceHandle(f), false);
    std::vector<EFIntersection> list;
    std::vector<PatchInfo> patches;
    find_patches(patches, m, list);
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_EQ(patches[0].face_count, 12);
    for (int f = 0; f < 24; ++f) EXPECT_EQ(m.property(patch, FaceHandle(f)), f < 12 ? 1 : 0);
}

// ---------------------------------------------------------------- depths

TEST(PatchDepthTest, BackFacingMeansDirectionAgainstTheNormal) {
    // n = (p1 - p0) x (p2 - p0) = +z.
    const std::vector<triangle_t<3>> one = {triangle_t<3>(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0))};
    const abb_tree_t<3, 2> tree(one);
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(v3(0.25, 0.25, -1), v3(0.25, 0.25, 1), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_FALSE(hits[0].back_facing);  // along n: leaving
    hits.clear();
    tree.ray_intersection(v3(0.25, 0.25, 1), v3(0.25, 0.25, -1), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(hits[0].back_facing);  // against n: entering
}

TEST(PatchDepthTest, DepthsOfShells) {
    struct Case {
        const char* name;
        Soup soup;
        std::vector<int> depths;  // per patch
    };
    const Case cases[] = {
        {"outward shell", cube_soup(), {0}},
        {"shell inside another", joined(cube_soup(P(0, 0, 0), 3), cube_soup(P(1, 1, 1))), {0, 1}},
        {"cavity", joined(cube_soup(P(0, 0, 0), 3), reversed(cube_soup(P(1, 1, 1)))), {0, 0}},
        {"inside-out shell", reversed(cube_soup()), {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = weld_exact(c.soup);
        std::vector<EFIntersection> list;
        std::vector<PatchInfo> patches;
        find_patches(patches, m, list);
        classify_patches(m, list, patches, 0);
        ASSERT_EQ(patches.size(), c.depths.size());
        OpenMesh::FPropHandleT<int> patch;
        ASSERT_TRUE(m.get_property_handle(patch, "patch"));
        for (std::size_t i = 0; i < patches.size(); ++i) {
            EXPECT_EQ(patches[i].depth, c.depths[i]);
            for (auto f : m.faces()) {
                if (std::abs(m.property(patch, f)) != patches[i].id) continue;
                EXPECT_EQ(m.property(patch, f), c.depths[i] == 0 ? patches[i].id : -patches[i].id);
            }
        }
        // A tree of the faces handed in gives the same depths; one that
        // does not fit the mesh is not used.
        for (const bool fits : {true, false}) {
            MyMesh given = weld_exact(c.soup);
            std::vector<PatchInfo> given_patches;
            find_patches(given_patches, given, list);
            std::vector<triangle_t<3>> triangles = mesh_triangles(given);
            if (!fits) triangles.pop_back();
            const abb_tree_t<3, 2> tree(triangles);
            classify_patches(given, list, given_patches, 0, 64, &tree);
            ASSERT_EQ(given_patches.size(), c.depths.size());
            for (std::size_t i = 0; i < given_patches.size(); ++i)
                EXPECT_EQ(given_patches[i].depth, c.depths[i]);
        }
        // The kept faces are those of depth 0.
        int kept = 0;
        for (std::size_t i = 0; i < patches.size(); ++i) kept += c.depths[i] == 0 ? patches[i].face_count : 0;
        const int before = static_cast<int>(m.n_faces());
        EXPECT_EQ(before - delete_negative_patches(m), kept);
        EXPECT_EQ(static_cast<int>(m.n_faces()), kept);
    }
}

TEST(PatchDepthTest, InnerPiecesOfOverlappingCubesHaveDepthOneOnEveryRun) {
    Staged s = staged(two_cubes());
    classify_patches(s.mesh, s.list, s.patches, 0);
    OpenMesh::FPropHandleT<int> patch;
    ASSERT_TRUE(s.mesh.get_property_handle(patch, "patch"));
    std::vector<int> depths;
    for (const auto& p : s.patches) depths.push_back(p.depth);
    std::vector<int> sorted = depths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 0, 1, 1}));
    // A patch is inner exactly when its faces lie inside the other cube.
    for (auto f : s.mesh.faces()) {
        const P c = centroid(s.mesh, f);
        const bool in_first = inside_box(c, P(0, 0, 0), 1) && inside_box(c, P(0.3, 0.4, 0.5), 1);
        const int p = std::abs(s.mesh.property(patch, f));
        EXPECT_EQ(s.patches[static_cast<std::size_t>(p - 1)].depth, in_first ? 1 : 0);
    }
    classify_patches(s.mesh, s.list, s.patches, 0);
    for (std::size_t i = 0; i < depths.size(); ++i) EXPECT_EQ(s.patches[i].depth, depths[i]);
}

// Face 0 looks up at the edge between two like-oriented faces: its first
// ray meets both at the same point. The two are wide, so a jittered ray
// meets exactly one.
TEST(PatchDepthTest, RayThroughAnEdgeIsCastAgainAndBoundedCastsFallBack) {
    MyMesh m = indexed_mesh(
        {P(0, 0, 0), P(3, 0, 0), P(0, 3, 0), P(1, -10, 1), P(1, 10, 1), P(-9, 1, 1), P(11, 1, 1)},
        {{0, 1, 2}, {3, 4, 5}, {4, 3, 6}});
    m.request_face_normals();
    m.update_face_normals();
    const FaceHandle bottom(0);
    ASSERT_NEAR(m.normal(bottom)[2], 1.0, 1e-15);
    // The centroid (1, 1, 0) lies under the shared edge x = 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(single_face_depth(m, bottom), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(single_face_depth(m, bottom, 1), 2);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_NE(line.find("face_depth"), std::string::npos);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// A cube inside a bigger one whose first face has no area: the cube's
// edge from q0 to q1 also carries a vertex m halfway, and the first
// triangle is (q0, q1, m). A ray from it has no direction.
TEST(PatchDepthTest, PatchDepthIsCastFromAFaceWithANormal) {
    Soup inner = cube_soup(P(0, 0, 0), 3);
    const P q0 = inner[0][0], q1 = inner[0][1], q2 = inner[0][2], q3 = inner[1][2];
    const P mid = (q0 + q1) / 2;
    Soup soup = {{q0, q1, mid}, {mid, q1, q2}, {q0, mid, q3}, {mid, q2, q3}};
    soup.insert(soup.end(), inner.begin() + 2, inner.end());
    MyMesh m = weld_exact(joined(soup, cube_soup(P(-2, -2, -2), 7)));
    ASSERT_EQ(face_area(m, FaceHandle(0)), 0.0);
    std::vector<EFIntersection> list;
    std::vector<PatchInfo> patches;
    find_patches(patches, m, list);
    classify_patches(m, list, patches, 0);
    ASSERT_EQ(patches.size(), 2u);
    EXPECT_EQ(patches[0].depth, 1);
    EXPECT_EQ(patches[1].depth, 0);
}

// ---------------------------------------------------------------- stitching

// Adds the two vertex properties the stitching reads: every vertex an
// input vertex off the curves.
void add_vertex_properties(MyMesh& m, OpenMesh::VPropHandleT<VertexType>& types,
                           OpenMesh::VPropHandleT<int>& owner) {
    m.add_property(types, "vertex type");
    m.add_property(owner, "intersection");
    for (auto v : m.all_vertices()) {
        m.property(types, v) = input;
        m.property(owner, v) = -1;
    }
}

// Adds the stitching's vertex properties and makes vertices 0 and 3 two
// copies of curve point 0, met on a face and on an edge.
void mark_two_copies_of_a_curve_point(MyMesh& m) {
    OpenMesh::VPropHandleT<VertexType> types;
    OpenMesh::VPropHandleT<int> owner;
    add_vertex_properties(m, types, owner);
    m.property(types, VertexHandle(0)) = face_crossing;
    m.property(types, VertexHandle(3)) = edge_crossing;
    m.property(owner, VertexHandle(0)) = m.property(owner, VertexHandle(3)) = 0;
}

TEST(StitchTest, WithoutCurvePointsOnlyFacelessVerticesGo) {
    MyMesh m = weld_exact(cube_soup());
    m.add_vertex(P(5, 5, 5));
    const Snapshot before = snapshot(m);
    OpenMesh::VPropHandleT<VertexType> types;
    OpenMesh::VPropHandleT<int> owner;
    add_vertex_properties(m, types, owner);
    stitch_patches(m);
    EXPECT_EQ(m.n_vertices(), 8u);
    Snapshot expected = before;
    expected.points.pop_back();
    EXPECT_EQ(snapshot(m), expected);
}

// Two triangles side by side whose shared side is held twice: a left and
// a right copy of each end, all four on the boundary.
TEST(StitchTest, CopiesMergeIntoTheLowestIndexBoundaryCopy) {
    MyMesh m = indexed_mesh({P(1, 0, 0), P(1, 1, 0), P(0, 0, 0), P(2, 0.5, 0), P(1, 1, 0), P(1, 0, 0)},
                            {{2, 0, 1}, {5, 3, 4}});
    OpenMesh::VPropHandleT<VertexType> types;
    OpenMesh::VPropHandleT<int> owner;
    add_vertex_properties(m, types, owner);
    OpenMesh::VPropHandleT<int> tag;
    m.add_property(tag, "tag");
    for (auto v : m.vertices()) m.property(tag, v) = v.idx();
    // (0, 5) copy one curve point, (1, 4) another.
    m.property(types, VertexHandle(0)) = face_crossing;
    m.property(types, VertexHandle(5)) = edge_crossing;
    m.property(owner, VertexHandle(0)) = m.property(owner, VertexHandle(5)) = 7;
    m.property(types, VertexHandle(1)) = edge_crossing;
    m.property(types, VertexHandle(4)) = triangulation_point;
    m.property(owner, VertexHandle(1)) = m.property(owner, VertexHandle(4)) = 3;
    const double area = surface_area(m);
    stitch_patches(m);
    std::set<int> tags;
    for (auto v : m.vertices()) tags.insert(m.property(tag, v));
    EXPECT_EQ(tags, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(m.n_faces(), 2u);
    EXPECT_NEAR(surface_area(m), area, 1e-15);
    int boundary_edges = 0;
    for (auto e : m.edges()) boundary_edges += m.is_boundary(e);
    EXPECT_EQ(boundary_edges, 4);  // one quad: the seam is shared
}

// Two triangles that meet only at a curve point held twice.
TEST(StitchTest, MergedVertexWithTwoFansSplits) {
    struct Case {
        const char* name;
        std::vector<P> second;  // the second sheet's other corners, after its copy of V
        std::vector<std::array<int, 3>> faces;
        P moved;  // the expected offset of the second fan's vertex
    };
    const double s = 1.0;
    const double h = std::sqrt(3.0) / 2;
    const Case cases[] = {
        // An equilateral triangle in the plane x = 0, normal +x.
        {"one sheet", {P(0, s, 0), P(0, s / 2, h)}, {{0, 1, 2}, {3, 4, 5}}, P(0.001 * s, 0, 0)},
        // Two triangles folded onto each other: their normals cancel.
        {"folded fan", {P(0, 1, 0), P(0, 0, 1), P(0, 1, 0.5)}, {{0, 1, 2}, {3, 4, 5}, {3, 6, 4}}, P(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<P> points = {P(0, 0, 0), P(s, 0, 0), P(s / 2, -h, 0), P(0, 0, 0)};
        points.insert(points.end(), c.second.begin(), c.second.end());
        MyMesh m = indexed_mesh(points, c.faces);
        ASSERT_EQ(m.n_faces(), c.faces.size());
        mark_two_copies_of_a_curve_point(m);
        const std::size_t vertices = m.n_vertices();
        stitch_patches(m);
        EXPECT_EQ(m.n_faces(), c.faces.size());
        EXPECT_EQ(m.n_vertices(), vertices);  // copy 3 went, the split vertex came
        // The first fan keeps V in place; the second has its own vertex, the
        // one other vertex near V.
        EXPECT_EQ(m.point(VertexHandle(0)), P(0, 0, 0));
        VertexHandle w;
        for (auto v : m.vertices())
            if (v.idx() != 0 && m.point(v).norm() < 0.01) w = v;
        ASSERT_TRUE(w.is_valid());
        const P offset = m.point(w) - P(0, 0, 0);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(offset[i], c.moved[i], 1e-15);
        EXPECT_EQ(m.valence(VertexHandle(0)), 2u);
        EXPECT_EQ(m.valence(w), c.faces.size() == 2 ? 2u : 3u);
        for (auto f : m.faces()) {
            std::set<int> corners;
            for (auto v : m.fv_range(f)) corners.insert(v.idx());
            EXPECT_FALSE(corners.count(0) && corners.count(w.idx()));
        }
    }
}

TEST(StitchTest, RefusedCornerListBecomesALooseYellowTriangle) {
    // Merging copy 3 into 0 would give the second face the halfedge 0 -> 1
    // that the first face already has.
    MyMesh m =
        indexed_mesh({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 0), P(1, 0, -1)}, {{0, 1, 2}, {3, 1, 4}});
    ASSERT_EQ(m.n_faces(), 2u);
    mark_two_copies_of_a_curve_point(m);
    stitch_patches(m);
    ASSERT_EQ(m.n_faces(), 2u);
    ASSERT_TRUE(m.has_vertex_colors());
    // The first face is untouched; the second stands alone on new yellow
    // vertices at the refused corners' points.
    std::vector<VertexHandle> loose;
    for (auto v : m.fv_range(FaceHandle(1))) loose.push_back(v);
    std::set<std::array<double, 3>> points;
    for (VertexHandle v : loose) {
        EXPECT_EQ(m.valence(v), 2u);
        EXPECT_EQ(m.color(v), MyMesh::Color(255, 255, 0));
        points.insert({m.point(v)[0], m.point(v)[1], m.point(v)[2]});
    }
    EXPECT_EQ(points, (std::set<std::array<double, 3>>{{0, 0, 0}, {1, 0, 0}, {1, 0, -1}}));
    EXPECT_EQ(m.n_vertices(), 6u);  // 0, 1, 2 and the three loose ones
}

// Corner lists the mesh cannot take must neither abort (OpenMesh asserts on
// a repeated corner) nor read a point from storage that adding the loose
// triangle's vertices moves: refused at every vertex count up to past the
// next growth of the point storage.
TEST(StitchTest, RefusedCornerListsNeverAbortOrReadMovedPoints) {
    struct Case {
        const char* name;
        std::vector<P> points;
        std::vector<std::array<int, 3>> faces;
    };
    const Case cases[] = {
        // Copy 3 merged into 0 gives the second face the halfedge 0 -> 1
        // that the first face already has.
        {"edge held twice",
         {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 0), P(1, 0, -1)},
         {{0, 1, 2}, {3, 1, 4}}},
        // Both copies are corners of one face: merged, it names 0 twice.
        {"corner named twice", {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(0, 0, 1e-9)}, {{0, 1, 2}, {0, 3, 1}}},
    };
    for (const Case& c : cases)
        for (int padding = 0; padding <= 9; ++padding) {
            SCOPED_TRACE(std::string(c.name) + ", padding " + std::to_string(padding));
            std::vector<P> points = c.points;
            for (int i = 0; i < padding; ++i) points.push_back(P(9, i, 0));
            MyMesh m = indexed_mesh(points, c.faces);
            ASSERT_EQ(m.n_faces(), c.faces.size());
            mark_two_copies_of_a_curve_point(m);
            stitch_patches(m);
            EXPECT_EQ(m.n_faces(), c.faces.size());
            ASSERT_TRUE(m.has_vertex_colors());
            // The refused face stands alone on yellow vertices at its points.
            int yellow = 0;
            for (auto v : m.vertices()) yellow += m.color(v) == MyMesh::Color(255, 255, 0);
            EXPECT_EQ(yellow, 3);
            for (auto v : m.vertices()) EXPECT_LT(m.point(v).norm(), 2.0);
        }
}

TEST(StitchTest, PropertyCleanUpStopsAtTheFirstMissingSideNumber) {
    MyMesh m = weld_exact(cube_soup());
    OpenMesh::VPropHandleT<VertexType> types;
    OpenMesh::VPropHandleT<int> owner;
    add_vertex_properties(m, types, owner);
    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::FPropHandleT<int> patch, side0, side2;
    OpenMesh::FPropHandleT<bool> doomed;
    OpenMesh::FPropHandleT<double> other_patch;
    m.add_property(other_patch, "patch");
    m.add_property(face_lists, "intersections");
    m.add_property(edge_lists, "intersections");
    m.add_property(patch, "patch");
    m.add_property(side0, "side_0");
    m.add_property(side2, "side_2");
    m.add_property(doomed, "to be deleted");
    remove_intersection_properties(m);
    EXPECT_FALSE(has_temporary_properties(m));
    EXPECT_FALSE(has_face_property(m, "side_0"));
    EXPECT_TRUE(has_face_property(m, "side_2"));
    EXPECT_FALSE(has_face_property(m, "to be deleted"));

    const Snapshot before = snapshot(m);
    remove_intersection_properties(m);  // nothing left to remove
    EXPECT_TRUE(has_face_property(m, "side_2"));
    EXPECT_EQ(snapshot(m), before);
}

// ---------------------------------------------------------------- driver

TEST(RemoveSelfIntersectionsTest, OpenMeshIsRefusedUnchanged) {
    for (bool always_run : {false, true}) {
        SCOPED_TRACE(always_run);
        Soup soup = joined(cube_soup(), cube_soup(P(0.3, 0.4, 0.5)));
        soup.erase(soup.begin() + 5);
        MyMesh m = weld_exact(soup);
        const Snapshot before = snapshot(m);
        try {
            remove_self_intersections(m, 0, always_run);
            ADD_FAILURE() << "no error";
        } catch (const nonclosed_error& e) {
            EXPECT_STREQ(e.what(), "Intersections will only work on closed meshes.");
        }
        EXPECT_EQ(snapshot(m), before);
        EXPECT_FALSE(has_temporary_properties(m));
    }
}

TEST(RemoveSelfIntersectionsTest, UnionOfTwoCubesMatchesTheVolumeOracle) {
    const P offsets[] = {P(0.3, 0.4, 0.5), P(0.7, 0.2, 0.35), P(0.15, 0.85, 0.6), P(0.55, 0.45, 0.25),
                         P(0.9, 0.1, 0.05)};
    for (const P& o : offsets) {
        SCOPED_TRACE(testing::Message() << o[0] << ", " << o[1] << ", " << o[2]);
        MyMesh m = two_cubes(o);
        remove_self_intersections(m, 0, false);
        EXPECT_FALSE(has_temporary_properties(m));
        EXPECT_TRUE(closed_manifold(m));
        EXPECT_EQ(connected_components(m).size(), 1u);
        const double expected = 2 - (1 - o[0]) * (1 - o[1]) * (1 - o[2]);
        EXPECT_NEAR(mesh_volume(m), expected, 1e-5);
        // Every face outward: each one's ray leaves the solid.
        m.request_face_normals();
        m.update_face_normals();
        EXPECT_EQ(single_face_depth(m, *m.faces().begin()), 0);
        const std::vector<EFIntersection> again = find_intersections(m);
        EXPECT_TRUE(again.empty()) << again.size() << " crossings left";
    }
}

// Long closed curves: a torus and a shifted, tilted copy.
TEST(RemoveSelfIntersectionsTest, TwoToriEndAsOneClosedManifold) {
    const Soup first = torus_soup(1, 0.4, 40, 12);
    Soup second = first;
    const double c = std::cos(0.3), s = std::sin(0.3);
    for (auto& t : second)
        for (auto& p : t) p = P(p[0], c * p[1] - s * p[2], s * p[1] + c * p[2]) + P(0.37, 0.21, 0.05);
    MyMesh m = weld_exact(first);
    const double one = mesh_volume(m);
    const MyMesh other = weld_exact(second);
    std::vector<VertexHandle> added;
    for (auto v : other.vertices()) added.push_back(m.add_vertex(other.point(v)));
    for (auto f : other.faces()) {
        std::vector<VertexHandle> corners;
        for (auto v : other.fv_range(f)) corners.push_back(added[static_cast<std::size_t>(v.idx())]);
        m.add_face(corners);
    }
    remove_self_intersections(m, 0, false);
    EXPECT_TRUE(closed_manifold(m));
    EXPECT_EQ(connected_components(m).size(), 1u);
    const double volume = mesh_volume(m);
    EXPECT_GT(volume, one * 1.2);
    EXPECT_LT(volume, one * 1.9);
    EXPECT_TRUE(find_intersections(m).empty());
}

TEST(RemoveSelfIntersectionsTest, ClosedMeshesWithoutCrossings) {
    struct Case {
        const char* name;
        Soup soup;
        bool always_run;
        std::size_t faces;
        double volume;
    };
    const Case cases[] = {
        {"cube inside a cube, always run", joined(cube_soup(), cube_soup(P(0.25, 0.25, 0.25), 0.5)), true, 12,
         1.0},
        {"cube inside a cube, not always run", joined(cube_soup(), cube_soup(P(0.25, 0.25, 0.25), 0.5)),
         false, 24, 1.125},
        {"empty mesh", {}, true, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyMesh m = weld_exact(c.soup);
        remove_self_intersections(m, 0, c.always_run);
        EXPECT_EQ(m.n_faces(), c.faces);
        EXPECT_NEAR(mesh_volume(m), c.volume, 1e-9);
        EXPECT_FALSE(has_temporary_properties(m));
    }
}
TEST(RemoveSelfIntersectionsTest, FailedStageLeavesNoTemporaryProperty) {
    // A coordinate that is not a number reaches the triangulation of a cut
    // face, which refuses it.
    MyMesh m = two_cubes();
    m.point(VertexHandle(1))[1] = std::nan("");
    EXPECT_THROW(remove_self_intersections(m, 0, false), data_error);
    EXPECT_FALSE(has_temporary_properties(m));
}

TEST(RemoveSelfIntersectionsTest, BoxesSharingTheirTopAndBottomPlanesEnd) {
    // [0,1]^3 and [0.5,1.5] x [0.25,0.75] x [0,1]: the union holds 1.25.
    Soup second = cube_soup();
    for (auto& t : second)
        for (auto& p : t) p = P(0.5 + p[0], 0.25 + 0.5 * p[1], p[2]);
    MyMesh m = weld_exact(joined(cube_soup(), second));
    try {
        remove_self_intersections(m, 0, false);
        EXPECT_NEAR(mesh_volume(m), 1.25, 1e-4);
        EXPECT_TRUE(closed_manifold(m));
    } catch (const data_error& e) {
        EXPECT_GT(std::string(e.what()).size(), 10u) << e.what();
    }
    EXPECT_FALSE(has_temporary_properties(m));
}

}  // namespace
}  // namespace self_intersection_removal_test
