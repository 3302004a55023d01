// The spacing of crossing slices as a user meets it on thick stock: plans
// lays its slices no closer than --slice-depth (or its default, never below
// the stock), so a run on 3/4-in plywood or 18-mm board is cut, and the
// project it saves holds them so; lumetra keeps a family laid by spacing at
// that spacing when the model is scaled, and a run refused for slices closer
// than the stock names only what moves them there.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "HandMadeProject.h"
#include "LumetraSupport.h"

namespace slicespacing {
namespace {

namespace fs = std::filesystem;

shapes::Mesh block(double x, double y, double z) {
    shapes::Mesh m = shapes::cube();
    for (auto& p : m.vertices) p = {p[0] * x, p[1] * y, p[2] * z};
    return m;
}

// The least distance between neighbours of a family, as saved.
double leastApart(vn::vector<double> positions) {
    std::sort(positions.begin(), positions.end());
    double least = HUGE_VAL;
    for (int k = 1; k < positions.size(); ++k)
        least = std::min(least, positions[k] - positions[std::size_t(k) - 1]);
    return least;
}

struct Model {
    const char* name;
    double x, y, z;  // a box of these sides, or the built-in torus when 0
    double at;       // the box's least corner, on the diagonal
    const char* units;
    const char* stock;
    double spacing;  // the stock's depth: --slice-depth's least and the default's
};

void PrintTo(const Model& model, std::ostream* out) { *out << model.name; }

class SliceSpacing : public lumetratest::LumetraFolder, public ::testing::WithParamInterface<Model> {
protected:
    SliceSpacing() : LumetraFolder("slice-spacing") {}
};

// Half of all cube sizes on 3/4-in stock were refused as "slices closer than
// the stock is deep" against the spacing the program chose itself (2/3 in
// for the box): plans laid them 3/4 in apart, then laid the same count again
// in equal cells of the model. Every run of these models is made, in every
// crossing mode, with the default spacing and with the stock's, and no two
// neighbours of a family lie closer than it in the project saved.
TEST_P(SliceSpacing, CrossingRunsOnThickStockAreMadeWithSlicesTheSpacingApart) {
    const Model& model = GetParam();
    std::vector<std::string> source;
    if (model.x > 0) {
        const fs::path path = dir / "model.stl";
        shapes::Mesh box = block(model.x, model.y, model.z);
        for (auto& p : box.vertices)
            for (double& c : p) c += model.at;
        shapes::write_stl(path.string(), box, true, "model");
        source.push_back(path.string());
    }
    for (const char* mode : {"interlocked", "radial", "spline"})
        for (const bool asked : {false, true}) {
            const std::string given = asked ? "--slice-depth " + std::to_string(model.spacing) : "default";
            SCOPED_TRACE(std::string(mode) + ", " + given);
            const fs::path project = dir / (std::string(mode) + (asked ? "-asked" : "") + ".plyx");
            std::vector<std::string> args = {"--mode",  mode,
                                             "--units", model.units,
                                             "--stock", model.stock,
                                             "--out",   (dir / "p.pdf").string(),
                                             "--save",  project.string()};
            if (asked) args.insert(args.end(), {"--slice-depth", std::to_string(model.spacing)});
            args.insert(args.end(), source.begin(), source.end());
            const testprog::ProgramRun run = testprog::run_program(PLANS_PROGRAM, args, dir, {120});
            EXPECT_TRUE(run.status == 0 || run.status == 2) << run.status << "\n" << run.err;
            EXPECT_EQ(run.err.find("closer than the stock"), std::string::npos) << run.err;
            ASSERT_TRUE(fs::exists(project)) << run.out;
            const lumetratest::ProjectPositions saved = lumetratest::readProjectPositions(project);
            EXPECT_GE(saved.depths1.size(), 2u);
            EXPECT_GE(leastApart(saved.depths1), model.spacing * (1 - 1e-9));
            // Radial slices are angles of the fan; the others lengths across
            // the up axis or along the path.
            if (std::string(mode) != "radial") {
                EXPECT_GE(saved.depths2.size(), 2u);
                EXPECT_GE(leastApart(saved.depths2), model.spacing * (1 - 1e-9));
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Models, SliceSpacing,
                         ::testing::Values(Model{"Box", 4, 3, 2, 0, "in", "16x12x0.75", 0.75},
                                           Model{"Torus", 0, 0, 0, 0, "in", "16x12x0.75", 0.75},
                                           Model{"Cube2_2", 2.2, 2.2, 2.2, 0, "in", "16x12x0.75", 0.75},
                                           Model{"Cube4_3", 4.3, 4.3, 4.3, 0, "in", "16x12x0.75", 0.75},
                                           Model{"Cube7_9", 7.9, 7.9, 7.9, 0, "in", "16x12x0.75", 0.75},
                                           // Five cells of the stock's depth, positions that
                                           // differ from it by their rounding alone.
                                           Model{"FiveStockDepths", 3, 3, 3, 2.9, "in", "16x12x0.6", 0.6},
                                           Model{"Cube70mm", 70, 70, 70, 0, "mm", "1220x610x18", 18},
                                           Model{"Cube155mm", 155, 155, 155, 0, "mm", "1220x610x18", 18}),
                         [](const ::testing::TestParamInfo<Model>& row) {
                             return std::string(row.param.name);
                         });

class SliceSpacingInLumetra : public lumetratest::LumetraFolder {
protected:
    SliceSpacingInLumetra() : LumetraFolder("slice-spacing-lumetra") {}

    // lumetra's run of lines on an 8-in cube as it imports one, sliced
    // interlocked on 3/4-in stock.
    testprog::ProgramRun onThickStock(const std::string& lines) {
        return lumetra({"--drive", script("open " + cube().string() +
                                          "\ninvoke Fab\nset stockDepth 0.75\nset sliceMode 2\n" + lines)
                                       .string()});
    }
};

// An 8-in cube as lumetra imports it, its layers 11 by count over 8 in on
// 3/4-in stock: refused, as plans --open refuses its project, naming the
// count that moves them. Told before "fewer numDepths1 and numDepths2, a
// larger sliceDepth", where no sliceDepth moves them and the second family
// lies far enough apart; and a family laid by spacing is told its spacing.
TEST_F(SliceSpacingInLumetra, ARefusalForSlicesCloserThanTheStockNamesWhatMovesThem) {
    const fs::path project = dir / "counted.plyx";
    const std::string lead =
        "slices closer than the stock is deep cut into each other: the 8 x 8 x 8 in model's "
        "crossing slices lie ";
    const testprog::ProgramRun run = onThickStock("set numDepths1 11\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("lumetra: set numDepths1 11: not sliced: " + lead +
                           "0.7273 in apart, and the stock is 0.75 in deep; give fewer numDepths1\n"),
              std::string::npos)
        << run.err;

    // The same layers in a project: 11 in cells of the 8-in cube, 10 crossing slices.
    lumetratest::writeHandMadeProject(
        project,
        [](akDMD::FabSliceParams& p) {
            p.setMode(akDMD::FabSliceParams::Interlocked);
            p.stockDepth.setUnrecorded(0.75);
            p.sliceDepth.setUnrecorded(0.75);
            vn::vector<double> layers, across;
            for (int i = 0; i < 11; ++i) layers.push_back(-4 + 8 * (i + 0.5) / 11);
            for (int i = 0; i < 10; ++i) across.push_back(-4 + 8 * (i + 0.5) / 10);
            p.depths1.setUnrecorded(layers);
            p.depths2.setUnrecorded(across);
        },
        [](lumetratest::HandMadeModel& m) { m.mesh = stage_test::boxMesh(8, 8, 8); });
    const testprog::ProgramRun opened = testprog::run_program(
        PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "p.pdf").string()}, dir);
    EXPECT_EQ(opened.status, 1) << opened.err;
    EXPECT_NE(opened.err.find(": " + lead +
                              "0.7273 in apart, and the stock is 0.75 in deep; give the project (in lumetra) "
                              "fewer numDepths1\n"),
              std::string::npos)
        << opened.err;

    const testprog::ProgramRun spaced = onThickStock("set sliceDistribution 2\nset depthDist1 0.7\n");
    EXPECT_EQ(spaced.status, 1) << spaced.err;
    EXPECT_NE(spaced.err.find("lumetra: set depthDist1 0.7: not sliced: " + lead +
                              "0.7 in apart, and the stock is 0.75 in deep; give a larger depthDist1\n"),
              std::string::npos)
        << spaced.err;
}

// A family laid by spacing was laid again by count when the model changed:
// an 8-in cube's layers 3/4 in apart on 3/4-in stock, scaled to 8.2 in,
// lay 11 in cells of 0.745 in and the run was refused. They stay 3/4 in
// apart, as many as the model holds, through every change of its size.
TEST_F(SliceSpacingInLumetra, AFamilyLaidBySpacingKeepsItsSpacingWhenTheModelIsScaled) {
    const fs::path project = dir / "spaced.plyx";
    const testprog::ProgramRun run = onThickStock(
        "set sliceDistribution 2\nset depthDist1 0.75\nset depthDist2 0.75\nset modelWidth 8.2\nget "
        "numDepths1\nget numDepths2\nset modelWidth 7.6\nget numDepths1\nget depthDist1\nget "
        "depthDist2\nsave-as " +
        project.string() + "\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // 8.2 / 0.75 is 10.9, 7.6 / 0.75 10.1.
    EXPECT_EQ(lumetratest::lines(run.out),
              (std::vector<std::string>{"opened " + (dir / "cube.stl").string(), "11", "11", "10", "0.75",
                                        "0.75", "saved " + project.string()}));
    const lumetratest::ProjectPositions saved = lumetratest::readProjectPositions(project);
    for (const vn::vector<double>* family : {&saved.depths1, &saved.depths2}) {
        ASSERT_EQ(family->size(), 10);
        for (int k = 1; k < family->size(); ++k)
            EXPECT_NEAR((*family)[std::size_t(k)] - (*family)[std::size_t(k) - 1], 0.75, 1e-9) << k;
    }
}

}  // namespace
}  // namespace slicespacing
