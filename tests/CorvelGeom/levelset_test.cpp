// Sparse level set: initialisation, marching and offsets, extraction and
// the selection of outer shells.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"
#include "levelset_fixtures.h"

using namespace corvel;
using namespace mesh_fixtures;
using v3 = vec_t<3, double>;
using cell = vec_t<3, int>;

namespace {

// The welded soup as bare triangles in face order.
iso_surface triangles_of_soup(const Soup& soup) {
    // Points are stored in iteration order and triangles hold vertex handle indices, so the two
    // agree only while the iteration visits the vertices by index without skipping one.
    const MyMesh m = weld_exact(soup);
    iso_surface out;
    for (auto v : m.vertices()) out.points.push_back(m.point(v));
    for (auto f : m.faces()) {
        std::array<int, 3> t{};
        int k = 0;
        for (auto v : m.fv_range(f)) t[static_cast<std::size_t>(k++)] = v.idx();
        out.triangles.push_back(t);
    }
    return out;
}

TEST(LevelSetTest, DefaultBandAndItsLowerLimit) {
    MyMesh cube = weld_exact(cube_soup());
    testing::internal::CaptureStdout();
    const levelset_t ls(cube, 1.0, false, -1.0);
    testing::internal::GetCapturedStdout();
    // A max_distance of -1 asks for the default, which is 1.001 times the cell diagonal: 1.7320508
    // * 1.001 = 1.7337829. It therefore passes the strict lower limit tested below.
    EXPECT_EQ(ls.max_distance, 1.7337828583764459);
    EXPECT_EQ(ls.inv_grid_spacing, 1.0);

    testing::internal::CaptureStdout();
    try {
        // The width is exactly sqrt(3) times the spacing, the boundary case: the check demands
        // strictly more, so equality must throw.
        levelset_t too_narrow(cube, 0.5, false, std::sqrt(3.0) * 0.5);
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("initialize"), std::string::npos) << what;
        EXPECT_NE(what.find("max_distance > sqrt(3.0)*grid_spacing"), std::string::npos) << what;
    }
    const std::vector<std::string> lines = levelset_messages(testing::internal::GetCapturedStdout());
    ASSERT_FALSE(lines.empty());
    // A search with rfind from position 0 is a prefix test, which leaves the printed max_distance
    // open. The line is present although the constructor threw, so it is logged before the check.
    EXPECT_EQ(lines[0].rfind("initializing (unsigned) level set with mesh with 12 faces, max_distance = ", 0),
              0u)
        << lines[0];
}

TEST(LevelSetTest, EmptyMeshLogsNoComponentsAndAnEmptyRange) {
    MyMesh none;
    testing::internal::CaptureStdout();
    const levelset_t ls(none, 0.5, true, -1.0);
    const std::vector<std::string> lines = levelset_messages(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(ls.grid.empty());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "initializing (signed) level set with mesh with 0 faces, max_distance = 0.866891");
    EXPECT_EQ(lines[1], "found 0 connected components");
    // With no cells, the minimum and maximum keep their starting infinities, hence the reversed
    // range. The diagonal is 0.5 * sqrt(3) = 0.866025.
    EXPECT_EQ(lines[2], "initialized level set, range (inf, -inf), cell diagonal: 0.866025");
}

// The next level set's origin is known from a copy of the shared generator;
// a cube with a corner there puts node (0, 0, 0) on its triangles.
TEST(LevelSetTest, NodeOnATriangleStoresTheSmallestNormalDouble) {
    for (bool is_signed : {false, true}) {
        SCOPED_TRACE(is_signed);
        const double h = 0.5;
        // The generator is copied by value, so drawing from the copy leaves the shared one where
        // it was and the constructor below repeats the same draw. Building another level set
        // between these two points would advance the shared generator and break the prediction.
        boost::random::mt19937 copy = jitter_generator();
        const v3 next = jitter_position<3>(v3(0, 0, 0), h * std::sqrt(3.0) / 1000, copy);
        Soup soup = cube_soup(P(0, 0, 0), 3);
        // Shifting the cube by the predicted origin puts its corner exactly on node (0, 0, 0),
        // where the distance is zero.
        for (auto& t : soup)
            for (auto& p : t) p += P(next[0], next[1], next[2]);
        MyMesh m = weld_exact(soup);
        testing::internal::CaptureStdout();
        const levelset_t ls(m, h, is_signed, -1.0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ls.origin, next);
        const auto it = ls.grid.find(cell(0, 0, 0));
        ASSERT_NE(it, ls.grid.end());
        EXPECT_EQ(std::fabs(it->second), 2.2250738585072014e-308);
        // With signs on, a node on the surface may fall on either side, so its sign is checked
        // only for the unsigned field, where values are positive.
        if (!is_signed) {
            EXPECT_GT(it->second, 0);
        }
        // No value is 0, and a node inside the cube is negative when signed.
        for (const auto& [c, value] : ls.grid) EXPECT_NE(value, 0.0);
        // Node (1, 1, 1) lies h = 0.5 from the three faces meeting at the shifted corner and 2.5
        // from the opposite ones, so its distance is h up to rounding.
        const auto inner = ls.grid.find(cell(1, 1, 1));
        ASSERT_NE(inner, ls.grid.end());
        EXPECT_EQ(inner->second < 0, is_signed);
        EXPECT_NEAR(std::fabs(inner->second), h, 1e-12);
        // The constructor works on the caller's mesh, which must come back without normal
        // properties in both modes.
        EXPECT_FALSE(m.has_face_normals() || m.has_vertex_normals());
    }
}

// In a child process (the test binary run again on this test alone), two
// level sets print their origins.
TEST(LevelSetTest, OriginsDifferAndAFreshProcessRepeatsThem) {
    // This branch runs in the child. Returning here keeps the child from starting children of its
    // own.
    if (std::getenv("CORVEL_LEVELSET_ORIGINS")) {
        MyMesh cube = weld_exact(cube_soup());
        testing::internal::CaptureStdout();
        // Declarators are initialised from left to right, so a takes the first draw of the process
        // and b the second.
        const levelset_t a(cube, 0.5, false, -1.0), b(cube, 0.5, false, -1.0);
        testing::internal::GetCapturedStdout();
        // Seventeen significant digits let a double survive printing and reading unchanged, which
        // the exact comparison in the parent depends on.
        std::printf("origins %.17g %.17g %.17g %.17g %.17g %.17g\n", a.origin[0], a.origin[1], a.origin[2],
                    b.origin[0], b.origin[1], b.origin[2]);
        return;
    }
    auto run_child = [] {
        // The parent's process id is written into the path because /proc/self would name whichever
        // process resolves it, not this test binary. The sharding variables are removed since a
        // shard setting could make the child skip the one selected test. The filter repeats this
        // test's name and has to follow a rename.
        const std::string command =
            "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX CORVEL_LEVELSET_ORIGINS=1 /proc/" +
            std::to_string(getpid()) +
            "/exe --gtest_filter=LevelSetTest.OriginsDifferAndAFreshProcessRepeatsThem 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[256];
        while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        if (pipe) pclose(pipe);
        // The child also prints the test framework's own output, so just the text from the marker
        // to the end of its line is kept. If the pipe fails or the marker is absent, the result is
        // an empty string and the assertion below stops the test.
        const auto at = out.find("origins ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const std::string first = run_child(), second = run_child();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    double o[6];
    ASSERT_EQ(
        std::sscanf(first.c_str(), "origins %lf %lf %lf %lf %lf %lf", o, o + 1, o + 2, o + 3, o + 4, o + 5),
        6);
    EXPECT_FALSE(o[0] == o[3] && o[1] == o[4] && o[2] == o[5]);
    // The first origin of a process is the first draw of a generator seeded
    // with 0, within the jitter radius.
    boost::random::mt19937 fresh(0u);
    const v3 expected = jitter_position<3>(v3(0, 0, 0), 0.5 * std::sqrt(3.0) / 1000, fresh);
    EXPECT_EQ(v3(o[0], o[1], o[2]), expected);
    EXPECT_LE(length(expected), 0.5 * std::sqrt(3.0) / 1000);
}

TEST(LevelSetMarchTest, OffsetByZeroWritesNothing) {
    MyMesh cube = weld_exact(cube_soup());
    testing::internal::CaptureStdout();
    levelset_t ls(cube, 0.25, false, -1.0);
    testing::internal::GetCapturedStdout();
    const auto before = ls.grid;
    testing::internal::CaptureStdout();
    // An offset of zero must return before any logging, rescaling or marching, since even a
    // harmless rewrite of the band could change values that are compared exactly.
    ls.offset(0.0, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ls.grid, before);
}

// Values -1, 0, 1, 2 along x: a node on the iso level counts as inside and
// makes no crossing with an inside neighbour; a zero is never rescaled.
TEST(LevelSetMarchTest, InterfaceSetsAndRenormalisation) {
    levelset_t ls = empty_levelset(0.5);
    for (int i = 0; i < 4; ++i) ls.grid[cell(i, 0, 0)] = i - 1.0;
    cell_set inside(10), outside(10);
    testing::internal::CaptureStdout();
    ls.find_interface(0, inside, outside);
    std::vector<std::string> lines = levelset_messages(testing::internal::GetCapturedStdout());
    EXPECT_EQ(inside, (cell_set{cell(0, 0, 0), cell(1, 0, 0)}));
    EXPECT_EQ(outside, (cell_set{cell(2, 0, 0), cell(3, 0, 0)}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "found interface for iso 0, 2 inside, 2 outside, grid range: (-1, 2), zeros: 1");

    // The sets are emptied so that the comparison below shows just what the second call put there.
    // It keeps the pair on either side of the crossing, nodes 1 and 2; nodes 0 and 3 have no
    // neighbour across the iso level.
    inside.clear();
    outside.clear();
    testing::internal::CaptureStdout();
    ls.reinitialize_interface(0, inside, outside, true);
    lines = levelset_messages(testing::internal::GetCapturedStdout());
    EXPECT_EQ(inside, cell_set{cell(1, 0, 0)});
    EXPECT_EQ(outside, cell_set{cell(2, 0, 0)});
    EXPECT_EQ(ls.grid.at(cell(1, 0, 0)), 0.0);
    EXPECT_EQ(ls.grid.at(cell(2, 0, 0)), 0.5);  // 1 * h / (1 - 0)
    // Node 3 is not next to the crossing and keeps its value, which is why the logged range still
    // ends at 2.
    EXPECT_EQ(ls.grid.at(cell(3, 0, 0)), 2.0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "reinitialized interface, 1 inside, 1 outside, grid range: (-1, 2), zeros: 1");
}

TEST(LevelSetMarchTest, SeedOffTheMarchingSideFailsTheCheck) {
    levelset_t ls = empty_levelset(1.0);
    ls.grid[cell(0, 0, 0)] = -1.0;
    struct Case {
        const char* name;
        cell seed;
    };
    // The two seeds break the two halves of one condition: (5, 5, 5) has no grid entry, and (0, 0,
    // 0) holds -1 while the march goes to the positive side.
    for (const Case& c : {Case{"not stored", cell(5, 5, 5)}, Case{"other side", cell(0, 0, 0)}}) {
        SCOPED_TRACE(c.name);
        cell_set seeds(10);
        seeds.insert(c.seed);
        testing::internal::CaptureStdout();
        try {
            ls.march<1>(seeds, 3.0);
            ADD_FAILURE() << "no error";
        } catch (const data_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("march"), std::string::npos) << what;
            EXPECT_NE(what.find("git!=grid.end() && same_sign<sign>(git->second)"), std::string::npos)
                << what;
        }
        // The capture is closed after the catch block so that it ends on both paths; a second
        // capture started while one is open aborts the test program.
        testing::internal::GetCapturedStdout();
    }
}

TEST(LevelSetMarchTest, MarchFromAPlaneGivesExactDistances) {
    // A plane of seeds at value h / 2: the march outward up to 3h steps one
    // spacing per layer, and the empty seed set marches nothing.
    levelset_t ls = empty_levelset(1.0);
    for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) ls.grid[cell(i, j, 0)] = 0.5;
    cell_set seeds(10);
    for (const auto& [c, value] : ls.grid) seeds.insert(c);
    testing::internal::CaptureStdout();
    ls.march<1>(seeds, 3.0);
    const std::vector<std::string> lines = levelset_messages(testing::internal::GetCapturedStdout());
    // Each layer adds one spacing, giving 1.5, 2.5 and 3.5. The last is past the limit of 3 but is
    // still stored, being one step from the 2.5 layer; the march does not reach layer 5.
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(ls.grid.at(cell(0, 0, k)), 0.5 + k);
    // Positive values spread to both sides of the seed plane, so two layers below it the value is
    // 0.5 + 2 = 2.5.
    EXPECT_DOUBLE_EQ(ls.grid.at(cell(0, 0, -2)), 2.5);
    EXPECT_FALSE(ls.grid.count(cell(0, 0, 5)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "marching<1>, grid size 49, seed size 49 up to max distance 3 initial range (0.5, 0.5)");

    levelset_t none = empty_levelset(1.0);
    testing::internal::CaptureStdout();
    // An inward march takes a negative limit. Without seeds it still logs its three lines, and the
    // front starts empty.
    none.march<-1>(cell_set(10), -3.0);
    const std::vector<std::string> quiet = levelset_messages(testing::internal::GetCapturedStdout());
    ASSERT_EQ(quiet.size(), 3u);
    EXPECT_EQ(quiet[1], "initial front size: 0");
}

// One node above the iso level and its 26 neighbours below.
TEST(LevelSetExtractTest, SingleNodeAboveGivesAClosedInwardSurface) {
    levelset_t ls = empty_levelset(1.0);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) ls.grid[cell(i, j, k)] = i == 0 && j == 0 && k == 0 ? 1.0 : -1.0;
    testing::internal::CaptureStdout();
    const boost::shared_ptr<MyMesh> m = ls.extract_surface(0.0);
    const std::vector<std::string> lines = levelset_messages(testing::internal::GetCapturedStdout());
    // A closed surface of 24 triangles has 36 edges, and 14 - 36 + 24 = 2 is the count of a
    // sphere.
    EXPECT_EQ(m->n_faces(), 24u);
    EXPECT_EQ(m->n_vertices(), 14u);
    EXPECT_TRUE(is_closed(*m));
    // Triangles face the higher values. Here those are at the enclosed node, so the normals point
    // inward and the signed volume is negative.
    EXPECT_LT(mesh_volume(*m), 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "extracting 0-isosurface");
    EXPECT_EQ(lines[1], "extracted mesh with 24 faces.");
}

TEST(LevelSetExtractTest, CubeWithAnUnusableCornerGivesNothing) {
    struct Case {
        const char* name;
        double corner7;  // NaN: not stored
        bool stored;
        bool makes_faces;
    };
    const Case cases[] = {
        {"all corners usable", -1.0, true, true},
        {"missing corner", 0.0, false, false},
        {"infinite corner", -std::numeric_limits<double>::infinity(), true, false},
        {"NaN corner", std::nan(""), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        levelset_t ls = empty_levelset(1.0);
        // The bits of k are the x, y and z of the corner. Corner 0 is the one above the iso level,
        // and corner 7 at (1, 1, 1) is filled in separately from the case.
        for (int k = 0; k < 7; ++k) ls.grid[cell(k & 1, (k >> 1) & 1, (k >> 2) & 1)] = k == 0 ? 1.0 : -1.0;
        // The stored flag, not the value, decides whether the corner exists. Negative infinity
        // lies below the iso level just as -1 does, so it has to be rejected for not being finite.
        if (c.stored) ls.grid[cell(1, 1, 1)] = c.corner7;
        testing::internal::CaptureStdout();
        // One cube alone makes an open sheet, which the final check refuses.
        bool refused = false;
        try {
            EXPECT_EQ(ls.extract_surface(0.0)->n_faces(), 0u);
        } catch (const data_error& e) {
            refused = true;
            EXPECT_NE(std::string(e.what()).find("!mesh->is_boundary(ei)"), std::string::npos) << e.what();
        }
        testing::internal::GetCapturedStdout();
        // A refusal is the evidence that faces were made: the open sheet throws, while a cube with
        // an unusable corner gives an empty mesh that passes the boundary check.
        EXPECT_EQ(refused, c.makes_faces);
    }
}

MyMesh offset_cube_shell(double h) {
    MyMesh cube = weld_exact(cube_soup(P(0, 0, 0), 10));
    testing::internal::CaptureStdout();
    levelset_t ls(cube, h, false, -1.0);
    // Unsigned distances are positive on both sides of the cube, so subtracting h leaves one zero
    // surface outside it and another inside. Selecting depth 0 afterwards keeps the outer one.
    ls.offset(-h, false);
    const boost::shared_ptr<MyMesh> shells = ls.extract_surface(0.0);
    testing::internal::GetCapturedStdout();
    return extract_components_at_depth(*shells, 0);
}

TEST(LevelSetExtractTest, OffsetCubeKeepsOneOutwardShellOfTheRoundedVolume) {
    const double h = 0.25;
    const MyMesh m = offset_cube_shell(h);
    EXPECT_TRUE(is_closed(m));
    MyMesh copy = m;
    EXPECT_EQ(connected_components(copy).size(), 1u);
    // The volume of a cube of side 10 grown by h is the cube itself, six slabs of 100 * h, twelve
    // quarter cylinders of length 10 (30 * pi * h^2 together) and eight sphere octants making one
    // ball. For h = 0.25 that is 1000 + 150 + 5.89 + 0.07 = 1155.96.
    const double expected = 1000 + 600 * h + 30 * M_PI * h * h + 4 * M_PI * h * h * h / 3;
    EXPECT_NEAR(expected, 1155.96, 0.01);
    EXPECT_NEAR(mesh_volume(m), expected, 0.01 * expected);
}

TEST(LevelSetExtractTest, NestedShellsKeepTheOuterOneOutward) {
    const Soup outer = cube_soup(P(0, 0, 0), 3), inner = cube_soup(P(1, 1, 1));
    for (bool outer_reversed : {false, true})
        for (bool inner_reversed : {false, true}) {
            SCOPED_TRACE(testing::Message() << outer_reversed << inner_reversed);
            const MyMesh m = weld_exact(
                joined(outer_reversed ? reversed(outer) : outer, inner_reversed ? reversed(inner) : inner));
            const MyMesh kept = extract_components_at_depth(m, 0);
            EXPECT_EQ(kept.n_faces(), 12u);
            // The kept volume is +27 in all four combinations, so neither the outer shell's own
            // orientation nor that of the inner one may affect the choice or the final direction.
            EXPECT_NEAR(mesh_volume(kept), 27.0, 1e-9);
            EXPECT_EQ(m.n_faces(), 24u);  // the input stays as it was
        }
    const MyMesh single = extract_components_at_depth(weld_exact(reversed(inner)), 0);
    EXPECT_NEAR(mesh_volume(single), 1.0, 1e-12);
}

// Points and face corners in mesh order.
std::vector<double> layout(const MyMesh& m) {
    // Vertex indices go into the same list as coordinates, so comparing two layouts exactly also
    // detects a changed vertex order, face order or starting corner.
    std::vector<double> out;
    for (auto v : m.vertices())
        for (int k = 0; k < 3; ++k) out.push_back(m.point(v)[k]);
    for (auto f : m.faces())
        for (auto v : m.fv_range(f)) out.push_back(v.idx());
    return out;
}

// The shells picked from the bare triangles are the ones picked from the
// extracted mesh, vertex for vertex and face for face, with the same lines
// and the same refusals: closed surfaces with nested, reversed and many
// shells, and an open sheet.
TEST(LevelSetExtractTest, ShellsFromTheTrianglesMatchTheShellsOfTheMesh) {
    auto offset_of = [](const Soup& soup, double h) {
        MyMesh m = weld_exact(soup);
        testing::internal::CaptureStdout();
        levelset_t ls(m, h, false, -1.0);
        ls.offset(-h, false);
        testing::internal::GetCapturedStdout();
        return ls;
    };
    // The unit cubes stand 4 apart in rows of six. Grown by 0.5 each, they keep a gap of 2 and
    // stay separate. An offset of 0.5 also reaches each cube's centre, so no inner shell remains
    // and eighteen cubes give 18 shells.
    Soup many;
    for (int i = 0; i < 18; ++i) many = joined(many, cube_soup(P(4.0 * (i % 6), 4.0 * (i / 6), 0)));
    levelset_t node = empty_levelset(1.0);
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int k = -1; k <= 1; ++k) node.grid[cell(i, j, k)] = i == 0 && j == 0 && k == 0 ? 1.0 : -1.0;
    levelset_t sheet = empty_levelset(1.0);
    for (int k = 0; k < 8; ++k) sheet.grid[cell(k & 1, (k >> 1) & 1, (k >> 2) & 1)] = k == 0 ? 1.0 : -1.0;
    struct Case {
        const char* name;
        levelset_t ls;
        std::size_t shells;
    } cases[] = {
        {"cube with a cube inside", offset_of(joined(cube_soup(P(0, 0, 0), 3), cube_soup(P(1, 1, 1))), 0.25),
         4},
        {"eighteen cubes", offset_of(many, 0.5), 18},
        {"inward surface of one node", std::move(node), 1},
        {"open sheet", std::move(sheet), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string mesh_error, triangles_error;
        MyMesh from_mesh, from_triangles;
        testing::internal::CaptureStdout();
        try {
            boost::shared_ptr<MyMesh> all = c.ls.extract_surface(0.0);
            MyMesh copy = *all;
            EXPECT_EQ(connected_components(copy).size(), c.shells);
            from_mesh = extract_components_at_depth(*all, 0);
        } catch (const data_error& e) {
            mesh_error = e.what();
        }
        const std::vector<std::string> mesh_lines = levelset_messages(testing::internal::GetCapturedStdout());
        testing::internal::CaptureStdout();
        try {
            // This reads the same level set as the mesh path above, so extraction must leave the
            // field unchanged. If both paths throw, both result meshes stay empty and the messages
            // are what is compared.
            from_triangles = extract_components_at_depth(c.ls.extract_triangles(0.0), 0);
        } catch (const data_error& e) {
            triangles_error = e.what();
        }
        const std::vector<std::string> triangle_lines =
            levelset_messages(testing::internal::GetCapturedStdout());
        EXPECT_EQ(triangles_error, mesh_error);
        EXPECT_EQ(triangle_lines, mesh_lines);
        EXPECT_EQ(layout(from_triangles), layout(from_mesh));
        if (c.shells == 0) {
            EXPECT_NE(mesh_error.find("!mesh->is_boundary(ei)"), std::string::npos);
        } else {
            EXPECT_GT(from_mesh.n_faces(), 0u);
            EXPECT_GT(mesh_volume(from_triangles), 0);
        }
    }
}

// A level set of bare triangles is the level set of their mesh: same
// origin, same cells in the same order, same values, same lines; for the
// kept shells of an extraction and for triangles that are no closed
// manifold (two cubes sharing an edge).
TEST(LevelSetTest, LevelSetOfTrianglesIsTheLevelSetOfTheirMesh) {
    MyMesh nested = weld_exact(joined(cube_soup(P(0, 0, 0), 3), cube_soup(P(1, 1, 1))));
    testing::internal::CaptureStdout();
    levelset_t outer(nested, 0.25, false, -1.0);
    outer.offset(-0.25, false);
    iso_surface shells = extract_shells_at_depth(outer.extract_triangles(0.0), 0);
    testing::internal::GetCapturedStdout();
    // The second cube starts at (1, 1, 0), so the two share the edge from (1, 1, 0) to (1, 1, 1),
    // where four cube sides meet.
    iso_surface pinched = triangles_of_soup(joined(cube_soup(P(0, 0, 0)), cube_soup(P(1, 1, 0))));
    for (const iso_surface* triangles : {&shells, &pinched})
        for (bool is_signed : {false, true}) {
            SCOPED_TRACE(testing::Message() << (triangles == &shells ? "shells" : "pinched") << is_signed);
            MyMesh mesh = mesh_of_triangles(*triangles);
            // Each construction draws a jittered origin from the shared generator. Seeding it
            // before both gives them the same draw; otherwise the second origin would differ and
            // so would the values.
            jitter_generator().seed(0u);
            testing::internal::CaptureStdout();
            const levelset_t from_mesh(mesh, 0.25, is_signed, -1.0);
            const std::vector<std::string> mesh_lines =
                levelset_messages(testing::internal::GetCapturedStdout());
            jitter_generator().seed(0u);
            testing::internal::CaptureStdout();
            const levelset_t bare(*triangles, 0.25, is_signed, -1.0);
            const std::vector<std::string> bare_lines =
                levelset_messages(testing::internal::GetCapturedStdout());
            EXPECT_EQ(bare_lines, mesh_lines);
            EXPECT_EQ(bare.origin, from_mesh.origin);
            // The sizes have to match before the parallel walk, or the iterator a could run past
            // the end of its grid.
            ASSERT_EQ(bare.grid.size(), from_mesh.grid.size());
            EXPECT_GT(bare.grid.size(), 0u);
            // The walk follows the iteration order of an unordered map, which depends on how it
            // was filled as well as on its contents, so inserting the same cells in another order
            // can fail here.
            auto a = bare.grid.begin();
            for (const auto& [c, v] : from_mesh.grid) {
                ASSERT_TRUE(a->first == c);
                ASSERT_EQ(a->second, v);
                ++a;
            }
        }
}

}  // namespace
