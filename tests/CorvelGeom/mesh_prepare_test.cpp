// The preparation pipelines: prepare_mesh and rebuild_mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "mesh_fixtures.h"

using namespace corvel;
using namespace mesh_fixtures;

namespace {

bool closed(const MyMesh& m) {
    for (auto h : m.halfedges())
        if (m.is_boundary(h)) return false;
    return m.n_faces() > 0;
}

void prepare(MyMesh& m) { prepare_mesh(m, 1e-6, 179.0, 1e-5, 1e-4); }

// Closed, outward, one component per expected shell, free of crossings.
void expect_prepared(MyMesh& m, std::size_t components, double volume, double tolerance) {
    EXPECT_TRUE(closed(m));
    EXPECT_EQ(connected_components(m).size(), components);
    EXPECT_NEAR(mesh_volume(m), volume, tolerance);
    MyMesh copy = m;
    EXPECT_TRUE(find_intersections(copy).empty());
}

TEST(PrepareMeshTest, InsideOutCubeComesOutOutward) {
    MyMesh m = weld_exact(reversed(cube_soup()));
    prepare(m);
    expect_prepared(m, 1, 1.0, 1e-6);
}

TEST(PrepareMeshTest, TinyTetrahedronBesideABoxIsDropped) {
    const double s = 1e-3;  // volume s^3 / 6, far below 1e-6 of the box's
    Soup tetra = {{P(5, 5, 5), P(5 + s, 5, 5), P(5, 5 + s, 5)},
                  {P(5, 5, 5), P(5, 5, 5 + s), P(5 + s, 5, 5)},
                  {P(5, 5, 5), P(5, 5 + s, 5), P(5, 5, 5 + s)},
                  {P(5 + s, 5, 5), P(5, 5, 5 + s), P(5, 5 + s, 5)}};
    tetra = reversed(tetra);
    MyMesh m = weld_exact(joined(cube_soup(P(0, 0, 0), 2), tetra));
    ASSERT_EQ(connected_components(m).size(), 2u);
    prepare(m);
    expect_prepared(m, 1, 8.0, 1e-5);
}

// Nothing to slice is no success: the caller relies on a solid coming back.
TEST(PrepareMeshTest, EmptyMeshIsRefusedUnchanged) {
    MyMesh m;
    EXPECT_THROW(prepare(m), data_error);
    EXPECT_EQ(m.n_vertices(), 0u);
    EXPECT_EQ(m.n_faces(), 0u);
}

// Two interpenetrating cubes, the first without its bottom side, through
// the import's repair (weld, close cracks, manifold) and the preparation:
// the hole is filled and the union remains.
TEST(PrepareMeshTest, RepairedInterpenetratingCubesWithAMissingSide) {
    Soup first = cube_soup();
    first.erase(first.begin(), first.begin() + 2);
    const MyMesh input = mesh_of_soup(joined(first, cube_soup(P(0.3, 0.4, 0.5))));
    NonManifoldMesh soup(input, 1e-8, 1e-4);
    soup.manifoldify(false);
    MyMesh m;
    soup.to_mesh(m, false);
    prepare(m);
    expect_prepared(m, 1, 1.79, 0.005 * 1.79);
}

// Two crossing cubes whose box is centred on the origin, and the same cubes
// moved 2^30 along each axis (every coordinate exact there), 500 million
// times their size: out there a step of the separation is below the
// spacing of the doubles and the trees' boxes hold the whole model. The far
// model is repaired as the one at the origin is, moved by as much.
TEST(PrepareMeshTest, FarModelIsRepairedAsTheSameModelAtTheOrigin) {
    const double far = std::ldexp(1.0, 30);
    const Soup near = joined(cube_soup(P(-1, -1, -1), 1.5), cube_soup(P(-0.5, -0.5, -0.5), 1.5));
    Soup moved = near;
    for (auto& t : moved)
        for (auto& p : t) p += P(far, far, far);
    MyMesh expected = weld_exact(near), m = weld_exact(moved);
    prepare(expected);
    ASSERT_NO_THROW(prepare(m));
    ASSERT_EQ(m.n_vertices(), expected.n_vertices());
    ASSERT_EQ(m.n_faces(), expected.n_faces());
    // Moving back rounds to the doubles' spacing there, 2^-22.
    double worst = 0;
    for (auto v : m.vertices())
        worst = std::max(worst, (m.point(v) - P(far, far, far) - expected.point(v)).max_abs());
    EXPECT_LE(worst, std::ldexp(1.0, -23));
    EXPECT_TRUE(closed(m));
    EXPECT_EQ(connected_components(m).size(), 1u);
    EXPECT_NEAR(mesh_volume(expected), 5.75, 0.005 * 5.75);
}

// Three slivers, each with an edge on one line, far from the origin for
// their size (a fuzzed soup): the repair folds them into a closed surface
// of six faces lying flat on each other, which holds no volume. Its volume
// came out as a rounding error above zero and the flat surface passed for
// a solid; it is refused, saying why.
TEST(PrepareMeshTest, SurfaceFoldedFlatIsRefused) {
    const P far(1e5, 1e5, -1e5);
    const double unit = std::ldexp(1.0, -25);
    Soup soup = {{P(47, 0, 0), P(50, 0, 0), P(0, 71, 71)},
                 {P(0, 4, -71), P(-71, 0, 0), P(0, 0, 0)},
                 {P(0, -71, -61), P(49, 0, 0), P(66, 0, 0)}};
    for (auto& t : soup)
        for (P& p : t) p = far + p * unit;
    NonManifoldMesh repaired(mesh_of_soup(soup), 1e-8, 1e-4);
    repaired.manifoldify(false);
    MyMesh m;
    repaired.to_mesh(m, false);
    try {
        prepare(m);
        ADD_FAILURE() << "prepared into " << m.n_faces() << " faces of volume " << mesh_volume(m);
    } catch (const data_error& e) {
        EXPECT_NE(std::string(e.what()).find("encloses no volume"), std::string::npos) << e.what();
    }
}

// A cup: a ring of 340 quads with a fan bottom and an open top of 340
// edges, longer than the hole filling takes on.
TEST(PrepareMeshTest, HoleThatStaysOpenIsReportedAtOnce) {
    const int n = 340;
    std::vector<P> points;
    for (int level = 0; level < 2; ++level)
        for (int i = 0; i < n; ++i)
            points.push_back(P(std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), level));
    points.push_back(P(0, 0, 0));
    std::vector<std::array<int, 3>> triangles;
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        triangles.push_back({i, j, n + j});
        triangles.push_back({i, n + j, n + i});
        triangles.push_back({2 * n, j, i});
    }
    MyMesh m = indexed_mesh(points, triangles);
    ASSERT_EQ(m.n_faces(), static_cast<std::size_t>(3 * n));
    testing::internal::CaptureStderr();
    try {
        prepare(m);
        ADD_FAILURE() << "no error";
    } catch (const nonclosed_error& e) {
        EXPECT_NE(std::string(e.what()).find("after hole filling: 1 boundary loop(s) with 340 edges"),
                  std::string::npos)
            << e.what();
    }
    testing::internal::GetCapturedStderr();
}

// The box from origin to origin + size, as 12 outward triangles.
Soup box_soup(const P& origin, const P& size) {
    Soup soup = cube_soup();
    for (auto& t : soup)
        for (auto& p : t) p = origin + P(p[0] * size[0], p[1] * size[1], p[2] * size[2]);
    return soup;
}

// n long sticks along x woven through n along y, each pair crossing: the
// long faces of each stick are cut by all n of the others, some 16 n^2
// crossings among 24 n faces. Their union: 2 n sticks of 2 n, less the 0.7
// deep overlap of each of the n^2 pairs.
Soup woven_sticks(int n) {
    Soup soup;
    for (int i = 0; i < n; ++i) {
        soup = joined(soup, box_soup(P(0, 2.0 * i + 0.5, 0), P(2.0 * n, 1, 1)));
        soup = joined(soup, box_soup(P(2.0 * i + 0.5, 0, 0.3), P(1, 2.0 * n, 1)));
    }
    return soup;
}

// The crossings of a sound model can grow with the square of its faces: a
// lattice of woven sticks, of a few hundred faces cut into thousands, is
// repaired into its union, and so are two boxes of grids crossing along two
// curves (the repair benchmark's).
TEST(PrepareMeshTest, ModelCrossingItselfDenselyIsRepairedIntoItsUnion) {
    for (int n : {1, 7, 12}) {
        SCOPED_TRACE(std::to_string(n) + " by " + std::to_string(n) + " woven sticks");
        MyMesh sticks = weld_exact(woven_sticks(n));
        ASSERT_NO_THROW(prepare(sticks));
        expect_prepared(sticks, 1, 3.3 * n * n, 0.005 * n * n);
    }

    Soup shifted = grid_cube_soup(8);
    for (auto& t : shifted)
        for (auto& p : t) p += P(0.67, 0.61, 0.63);
    MyMesh boxes = weld_exact(joined(grid_cube_soup(8), shifted));
    ASSERT_NO_THROW(prepare(boxes));
    expect_prepared(boxes, 1, 2 - 0.33 * 0.39 * 0.37, 0.005 * 2);
}

// The sides of two crossing boxes, each side a 2 by 2 grid joined to no
// other side: the hole filling closes each flat, and the separation's
// passes over the twelve flat pieces lying across each other do not part
// them: each moves one pair, never fewer, and the separation says so long
// before its bound of 64 passes.
TEST(PrepareMeshTest, SeparationThatDoesNotComeApartIsRefusedAfterItsPasses) {
    Soup shifted = grid_cube_soup(2);
    for (auto& t : shifted)
        for (auto& p : t) p += P(0.67, 0.61, 0.63);
    const Soup soup = joined(grid_cube_soup(2), shifted);
    std::vector<P> points;
    std::vector<std::array<int, 3>> triangles;
    for (std::size_t side = 0; side < soup.size(); side += 8) {
        const std::size_t first = points.size();
        for (std::size_t t = side; t < side + 8; ++t) {
            std::array<int, 3> corners{};
            for (std::size_t k = 0; k < 3; ++k) {
                std::size_t j = first;
                while (j < points.size() && !(points[j] == soup[t][k])) ++j;
                if (j == points.size()) points.push_back(soup[t][k]);
                corners[k] = static_cast<int>(j);
            }
            triangles.push_back(corners);
        }
    }
    MyMesh m = indexed_mesh(points, triangles);
    try {
        prepare(m);
        ADD_FAILURE() << "prepared into " << m.n_faces() << " faces";
    } catch (const data_error& e) {
        const std::string what = e.what();
        const std::string words = " passes over the mesh; its near-degenerate features do not come apart";
        const std::size_t end = what.find(words), start = what.find("gave up after ");
        ASSERT_TRUE(end != std::string::npos && start != std::string::npos) << what;
        EXPECT_LT(std::stoi(what.substr(start + 14, end - start - 14)), 32) << what;
    }
}

struct Rebuilt {
    MyMesh mesh;
    std::string log;
};

Rebuilt rebuild(double size, double offset, double min_spacing) {
    Rebuilt r{weld_exact(cube_soup(P(0, 0, 0), size)), ""};
    testing::internal::CaptureStdout();
    try {
        rebuild_mesh(r.mesh, offset, min_spacing, 1.7976931348623157e308, false);
    } catch (...) {
        r.log = testing::internal::GetCapturedStdout();
        throw;
    }
    r.log = testing::internal::GetCapturedStdout();
    return r;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RebuildMeshTest, TenUnitCubeGrowsByTheBandAndShrinksBack) {
    Rebuilt r = rebuild(10, 0.5, 0.0);
    // h = 0.25: the band half-width of both level sets is 1.7337828583764459 h.
    EXPECT_TRUE(contains(
        r.log, "initializing (unsigned) level set with mesh with 12 faces, max_distance = 0.433446"));
    EXPECT_TRUE(contains(r.log, "initializing (signed) level set"));
    EXPECT_TRUE(contains(r.log, "added 0.066944 to distance field."));
    EXPECT_TRUE(closed(r.mesh));
    EXPECT_EQ(connected_components(r.mesh).size(), 1u);
    const double g = 0.4330560031624085;
    const double expected = 1000 + 600 * g + 30 * M_PI * g * g + 4 * M_PI * g * g * g / 3;
    EXPECT_NEAR(expected, 1277.85, 0.01);
    EXPECT_NEAR(mesh_volume(r.mesh), expected, 0.02 * expected);
}

TEST(RebuildMeshTest, MinimumSpacingSkipsTheSecondPass) {
    Rebuilt r = rebuild(10, 0.5, 0.3);
    EXPECT_TRUE(contains(r.log, "max_distance = 0.520135"));
    EXPECT_FALSE(contains(r.log, "(signed)"));
    EXPECT_TRUE(closed(r.mesh));
    const double g = 0.3 * 1.732224012649634;
    const double expected = 1000 + 600 * g + 30 * M_PI * g * g + 4 * M_PI * g * g * g / 3;
    EXPECT_NEAR(mesh_volume(r.mesh), expected, 0.02 * expected);
}

TEST(RebuildMeshTest, LargeModelInAbsoluteUnitsIsRefusedUpFront) {
    // A remeshed rebuild keeps a half-edge mesh between its passes and has
    // the lower limit: a 200-unit cube (about 1.5e7 cells) is refused only
    // with remeshing.
    const struct {
        double size;
        bool remesh;
    } cases[] = {{1000, false}, {1000, true}, {200, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.remesh ? " remeshed" : ""));
        MyMesh m = weld_exact(cube_soup(P(0, 0, 0), c.size));
        testing::internal::CaptureStdout();
        try {
            rebuild_mesh(m, 0.5, 0.0, 1.7976931348623157e308, c.remesh);
            ADD_FAILURE() << "no error";
        } catch (const data_error& e) {
            EXPECT_TRUE(contains(e.what(), "rebuild_mesh: ")) << e.what();
            EXPECT_TRUE(contains(e.what(), "level-set cells")) << e.what();
        }
        // Refused before any level set was started, the mesh untouched.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(m.n_faces(), 12u);
    }
}

TEST(RebuildMeshTest, NestedShellsComeOutAsTheOuterOne) {
    MyMesh m = weld_exact(joined(cube_soup(P(0, 0, 0), 4), reversed(cube_soup(P(1.5, 1.5, 1.5)))));
    testing::internal::CaptureStdout();
    rebuild_mesh(m, 0.5, 0.0, 1.7976931348623157e308, false);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(closed(m));
    EXPECT_EQ(connected_components(m).size(), 1u);
    const double g = 0.4330560031624085;
    EXPECT_NEAR(mesh_volume(m), 64 + 96 * g + 12 * M_PI * g * g + 4 * M_PI * g * g * g / 3, 0.03 * 80);
}

}  // namespace
