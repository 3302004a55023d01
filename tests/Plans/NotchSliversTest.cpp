// What a notch severs from its part, as plans cuts it: a piece smaller than
// a speck falls out with the slot's material and the part is cut whole (a
// slot of a spline slice passing a layer's corner within its width cut off
// some 0.0004 square inch, and the run ended "fell apart"); a larger piece
// still falls away and the run says so. Read back from the EPS sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/shapes.h"
#include "support/sheet_areas.h"

namespace plans_notch_slivers_test {
namespace {

namespace fs = std::filesystem;

constexpr double kSpeck = 0.01;  // square inches

struct Case {
    const char* name;
    double cube;    // a cube of this side, in the run's unit, or
    double sphere;  // a sphere of this radius (32 x 16 facets)
    std::vector<std::string> args;
    int status;
    // Whether parts fall apart: some part is pieces, each a speck or more,
    // and the run tells it; else every part is one cut line.
    bool apart;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char kApart[] =
    "plans: 8 parts fell apart where the notches cut through: the slices lie too close together for the "
    "parts between them; give a larger --slice-depth to keep them whole\n";

const Case kCases[] = {
    // A path slot within its width of a layer's corner cut off a sliver.
    {"SplineCubeOf1_85In", 1.85, 0, {"--mode", "spline"}, 0, false},
    {"SplineCubeOf1_99In", 1.99, 0, {"--mode", "spline"}, 0, false},
    {"SplineCubeOf50Mm", 50, 0, {"--mode", "spline", "--units", "mm"}, 0, false},
    // Radial slices 0.25 in apart severed 0.0086 square in at the hub.
    {"RadialSphereSeversSpecksAtTheHub", 0, 5, {"--mode", "radial", "--slice-depth", "0.25"}, 0, false},
    // Cut whole before, and still.
    {"SplineCubeOf1_79In", 1.79, 0, {"--mode", "spline"}, 0, false},
    {"SplineCubeOf3In", 3, 0, {"--mode", "spline"}, 0, false},
    {"InterlockedCubeOf1_85In", 1.85, 0, {"--mode", "interlocked"}, 0, false},
    {"RadialCubeOf1_85In", 1.85, 0, {"--mode", "radial"}, 0, false},
    // Radial slices 0.28 in apart on a 12-in sphere lose pieces of their own.
    {"RadialSphereLosesPieces",
     0,
     6,
     {"--mode", "radial", "--slice-depth", "0.28", "--stock", "20x20"},
     2,
     true},
};

class PlansNotchSlivers : public ::testing::TestWithParam<Case> {
protected:
    testprog::ScratchFolder scratch{"plans-notch-slivers"};
    const fs::path& dir = scratch.path;
};

TEST_P(PlansNotchSlivers, APieceANotchSeversFallsOutOnlyWhenASpeck) {
    const Case& c = GetParam();
    shapes::Mesh model = c.cube > 0 ? shapes::cube() : shapes::uv_sphere(32, 16);
    for (auto& p : model.vertices)
        for (double& x : p) x *= c.cube > 0 ? c.cube : c.sphere;
    const fs::path stl = dir / "model.stl", out = dir / "sheets";
    shapes::write_stl(stl.string(), model, true);
    fs::create_directories(out);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", out.string(), stl.string()});
    const testprog::ProgramRun r = testprog::run_program(PLANS_PROGRAM, args, dir);
    ASSERT_EQ(r.status, c.status) << r.out << r.err;

    const std::vector<std::vector<sheetareas::Loop>> parts = sheetareas::part_loops_in(out);
    ASSERT_FALSE(parts.empty()) << r.out;
    int apart = 0;
    for (const std::vector<sheetareas::Loop>& loops : parts) {
        // A cube's sections are rectangles: a slot adds corners to each.
        if (c.cube > 0) {
            EXPECT_GT(loops[0].corners, 4) << "a part without its slots\n" << r.out;
        }
        if (loops.size() == 1) continue;
        ++apart;
        // The sections have no holes: each loop more is a piece cut off.
        for (const sheetareas::Loop& loop : loops) EXPECT_GE(loop.area, kSpeck) << "a piece under a speck";
    }
    if (!c.apart) {
        EXPECT_EQ(apart, 0) << "parts drawn in pieces\n" << r.err;
        EXPECT_EQ(r.err.find("fell apart"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("joinery split"), std::string::npos) << r.err;
        return;
    }
    EXPECT_EQ(apart, 8);
    EXPECT_NE(r.err.find(kApart), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("ring or a hollow"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, PlansNotchSlivers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace plans_notch_slivers_test
