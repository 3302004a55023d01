// Models written as several closed bodies (an assembly in one file, a block
// model a cube a cell), as plans cuts them: the solid the bodies make
// together, read back as the area of every part on the sheets, whatever the
// bodies' order and whether their corners are shared or each body's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/shapes.h"
#include "support/sheet_areas.h"

namespace plans_bodies_test {
namespace {

namespace fs = std::filesystem;
using shapes::Mesh;
using shapes::Point3;

struct Body {
    Point3 lo, hi;
    bool inward = false;  // a hollow's shell
};

Mesh body_mesh(const Body& b) {
    Mesh m = shapes::boxes({{b.lo, b.hi}});
    if (b.inward)
        for (auto& t : m.triangles) std::swap(t[1], t[2]);
    return m;
}

// The bodies as one mesh, each keeping corners of its own.
Mesh joined(const std::vector<Body>& bodies) {
    Mesh all;
    for (const Body& b : bodies) {
        const Mesh m = body_mesh(b);
        const int base = int(all.vertices.size());
        all.vertices.insert(all.vertices.end(), m.vertices.begin(), m.vertices.end());
        for (const auto& t : m.triangles) all.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    }
    return all;
}

void write_obj(const fs::path& path, const Mesh& m) {
    std::ofstream out(path);
    out.precision(17);
    for (const Point3& p : m.vertices) out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
    for (const auto& t : m.triangles) out << "f " << t[0] + 1 << ' ' << t[1] + 1 << ' ' << t[2] + 1 << '\n';
}

std::vector<Body> cubes(const std::vector<Point3>& cells, double side = 1) {
    std::vector<Body> out;
    for (const Point3& c : cells)
        out.push_back({{c[0] * side, c[1] * side, c[2] * side},
                       {(c[0] + 1) * side, (c[1] + 1) * side, (c[2] + 1) * side}});
    return out;
}

std::vector<Point3> block_cells(int nx, int ny, int nz) {
    std::vector<Point3> cells;
    for (int x = 0; x < nx; ++x)
        for (int y = 0; y < ny; ++y)
            for (int z = 0; z < nz; ++z) cells.push_back({double(x), double(y), double(z)});
    return cells;
}

struct Case {
    const char* name;
    std::vector<Body> bodies;
    int slices;
    // Each layer's area in square inches, low to high as sorted.
    std::vector<std::pair<int, double>> layers;  // (how many layers, area)
    // Cubes meeting at a corner alone in a layer's section may be one part or
    // two: each part is then a whole number of 1-in squares, and the parts
    // hold the layers' area.
    bool squares = false;
    // Bodies meeting the rest along an edge or at a corner alone: the parts
    // cut from them rest on no other, and may be told to fall apart.
    bool meets = false;
};

// Cells of a block 4 x 4 x 3 taken at random (a fixed draw), most meeting
// their neighbours along an edge or at a corner as well as face to face; cut
// as a case of 1-in layers, 7 in the lowest cell and 6 in each other.
Case random_cells(const char* name, unsigned seed) {
    std::mt19937 draw(seed);
    std::vector<Point3> cells;
    double in[3] = {0, 0, 0};
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 3; ++z)
                if (draw() % 5 < 2) {
                    cells.push_back({double(x), double(y), double(z)});
                    ++in[z];
                }
    return {name, cubes(cells), 19, {{7, in[0]}, {6, in[1]}, {6, in[2]}}, true, true};
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"TwoCubesSideBySide", cubes({{0, 0, 0}, {1, 0, 0}}, 2), 13, {{13, 8}}},
    {"ThreeInARow", cubes({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 6, {{6, 3}}},
    {"TwoByTwoTile", cubes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), 6, {{6, 4}}},
    {"TowerOfThree", cubes({{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}), 19, {{19, 1}}},
    {"BoxWithItsLid", {{{0, 0, 0}, {6, 4, 3}}, {{0, 0, 3}, {6, 4, 3.5}}}, 23, {{23, 24}}},
    {"BlockOfThreeByThreeByTwo", cubes(block_cells(3, 3, 2)), 13, {{13, 9}}},
    {"CubeInsideACubeBothFacingOut", {{{0, 0, 0}, {4, 4, 4}}, {{1, 1, 1}, {3, 3, 3}}}, 26, {{26, 16}}},
    {"HollowCube", {{{0, 0, 0}, {4, 4, 4}}, {{1, 1, 1}, {3, 3, 3}, true}}, 26, {{13, 12}, {13, 16}}},
    // Bodies that merely overlap are cut as their union, as they always were.
    {"OverlappingCubes", {{{0, 0, 0}, {2, 2, 2}}, {{1, 1, 1}, {3, 3, 3}}}, 19, {{13, 4}, {6, 7}}},
    // Bodies meeting along an edge or at a corner alone are each cut whole:
    // two squares meeting at a corner in a section are one part.
    {"TwoCubesSharingAnUpright", cubes({{0, 0, 0}, {1, 1, 0}}), 6, {{6, 2}}},
    {"TwoCubesSharingALevelEdge", cubes({{0, 0, 0}, {1, 0, 1}}), 13, {{13, 1}}, false, true},
    {"TwoCubesSharingACorner", cubes({{0, 0, 0}, {1, 1, 1}}), 13, {{13, 1}}, false, true},
    {"Staircase", cubes({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}}), 19, {{19, 1}}, false, true},
    {"StaircaseOfTreads",
     cubes({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {2, 0, 1}, {2, 0, 2}}),
     19,
     {{6, 1}, {13, 2}}},
    {"CheckerboardLayer", cubes({{0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 2, 0}, {2, 2, 0}}), 6, {{6, 5}}, true},
    {"CheckerboardOnATile",
     cubes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 1, 1}}),
     13,
     {{7, 2}, {6, 4}},
     true},
    random_cells("RandomCells", 7),
    random_cells("MoreRandomCells", 11),
    random_cells("YetMoreRandomCells", 23),
};

class PlansBodies : public ::testing::TestWithParam<Case> {
protected:
    testprog::ScratchFolder scratch{"plans-bodies"};
    const fs::path& dir = scratch.path;
};

TEST_P(PlansBodies, EveryLayerHoldsTheSolidTheBodiesMake) {
    const Case& c = GetParam();
    std::vector<Body> reversed(c.bodies.rbegin(), c.bodies.rend());
    const struct {
        const char* file;
        std::vector<Body> bodies;
    } forms[] = {{"as-read.stl", c.bodies}, {"reversed.stl", reversed}, {"own-corners.obj", c.bodies}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.file);
        const fs::path model = dir / form.file;
        const fs::path out = dir / (std::string(form.file) + "-sheets");
        fs::create_directories(out);
        if (model.extension() == ".obj")
            write_obj(model, joined(form.bodies));
        else
            shapes::write_stl(model.string(), joined(form.bodies), true);
        const testprog::ProgramRun r =
            testprog::run_program(PLANS_PROGRAM, {"--out", out.string(), model.string()}, dir);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        if (!c.meets || r.err.rfind("model will fall apart into 2 pieces", 0) != 0) {
            EXPECT_EQ(r.err, "");
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m, std::regex("; ([0-9]+) slices, ([0-9]+) parts"))) << r.out;
        EXPECT_EQ(std::stoi(m[1]), c.slices) << r.out;
        std::vector<double> areas = sheetareas::part_areas_in(out);
        std::sort(areas.begin(), areas.end());
        std::vector<double> expected;
        for (const auto& [count, area] : c.layers) expected.insert(expected.end(), std::size_t(count), area);
        if (c.squares) {
            EXPECT_GE(std::stoi(m[2]), c.slices) << r.out;
            double total = 0, whole = 0;
            for (double a : areas) {
                EXPECT_NEAR(a, std::round(a), 0.005 + 0.01 * a) << "a part of whole squares\n" << r.out;
                total += a;
            }
            for (double a : expected) whole += a;
            EXPECT_NEAR(total, whole, 0.003 * whole) << r.out;
            continue;
        }
        EXPECT_EQ(std::stoi(m[2]), c.slices) << "one part a layer\n" << r.out;
        ASSERT_EQ(areas.size(), expected.size()) << r.out;
        for (std::size_t i = 0; i < areas.size(); ++i)
            // The registration marks cut from a part take some 0.002 square
            // in; merging outline points 0.02 in apart clips a corner where a
            // section passes a seam of the side faces by a little (as it does
            // in one body so made), some 0.6 %.
            EXPECT_NEAR(areas[i], expected[i], 0.005 + 0.01 * expected[i]) << "part " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PlansBodies, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// A flat square of two sides is told by its own size: the repair's offsets
// once moved its corners off its plane, and it was told as 4 x 3 x 8.165e-06 in.
TEST(PlansFlatModel, IsToldByItsOwnSize) {
    testprog::ScratchFolder scratch{"plans-flat"};
    Mesh square;
    square.vertices = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0}};
    square.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2}};
    const fs::path model = scratch.path / "square.stl";
    shapes::write_stl(model.string(), square, true);
    const testprog::ProgramRun r = testprog::run_program(
        PLANS_PROGRAM, {"--out", (scratch.path / "p.pdf").string(), model.string()}, scratch.path);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(
        r.err.find("square.stl: nothing to cut: no slice holds a part: the model is flat (4 x 3 x 0 in)"),
        std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace plans_bodies_test
