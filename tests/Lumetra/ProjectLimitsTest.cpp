// A project holds the same values a drive line or an option gives, and is
// held to the same limits when it is read: plans --open and lumetra's open
// refuse one outside them by the value's name, at once, and leave the file
// as it was. The projects are written here as lumetra writes one, their
// slice parameters changed as a hand-made or damaged file may hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMAFabSplineTessellator.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "HandMadeProject.h"
#include "LumetraSupport.h"

namespace projectlimits {
namespace {

namespace fs = std::filesystem;
using akDMD::FabSliceParams;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using lumetratest::setFrame;

using Model = lumetratest::HandMadeModel;

// Each vertex of the model's mesh moved by (dx, dy, dz) after scaling by s.
void moveVertices(Model& m, float s, float d) {
    float* v = m.mesh->getVertices();
    for (int i = 0; i < 3 * m.mesh->getNumVertices(); ++i) v[i] = v[i] * s + d;
}

class ProjectLimits : public lumetratest::LumetraFolder {
protected:
    ProjectLimits() : LumetraFolder("lumetra-project-limits") {}

    // A 2-in cube sliced in stacked layers, its parameters then changed, and
    // its mesh and transform as model changes them.
    fs::path project(const std::function<void(FabSliceParams&)>& change,
                     const std::function<void(Model&)>& model = {}) {
        const fs::path path = dir / "p.plyx";
        lumetratest::writeHandMadeProject(path, change, model);
        return path;
    }

    struct Placement {
        const char* units;
        double scale;           // model numbers per inch
        vnLinear::Vector move;  // the model's place, in its own numbers
    };
    static std::string told(const Placement& at) {
        return std::string(at.units) + " moved " + std::to_string(at.move.x) + ", " +
               std::to_string(at.move.y) + ", " + std::to_string(at.move.z);
    }
    // The 4 x 3 x 2-in box placed as at says, interlocked at 3 layers along
    // the normal (z) and 5 slices along the up axis (y) of its own, where the
    // model lies.
    fs::path boxAt(const Placement& at) {
        const double k = at.scale;
        const vnLinear::Vector t = at.move;
        return project(
            [&](FabSliceParams& p) {
                p.setMode(FabSliceParams::Interlocked);
                p.units.setUnrecorded(vnString::CString(at.units));
                p.stockWidth.setUnrecorded(16 * k);
                p.stockHeight.setUnrecorded(12 * k);
                p.stockDepth.setUnrecorded(0.155 * k);
                p.sliceDepth.setUnrecorded(0.6 * k);
                vn::vector<double> layers, slices;
                for (double d : {-0.5, 0.0, 0.5}) layers.push_back(t.z + d * k);
                for (double d : {-1.0, -0.5, 0.0, 0.5, 1.0}) slices.push_back(t.y + d * k);
                p.depths1.setUnrecorded(layers);
                p.depths2.setUnrecorded(slices);
            },
            [&](Model& m) {
                m.mesh = stage_test::boxMesh(float(4 * k), float(3 * k), float(2 * k));
                m.place.m[3][0] = t.x;
                m.place.m[3][1] = t.y;
                m.place.m[3][2] = t.z;
            });
    }
};

// Issue 192: a project whose kerf was NaN aborted plans --open (SIGABRT) and
// lumetra opened it without a word and saved the NaN back; one whose slice
// normal was zero, NaN or along its up axis opened with no parts and the
// false advice of another unit; a unit "zz" was read as inches; an offset or
// hole diameter of 1e308 gave 0 sheets. Each is refused by its name and the
// value it holds, before any slicing, by both programs, in seconds and with
// the file untouched.
TEST_F(ProjectLimits, AProjectValueOutsideTheLimitsIsRefusedByNameWhenItIsRead) {
    const struct {
        const char* what;
        std::function<void(FabSliceParams&)> change;
        const char* refusal;
    } rows[] = {
        {"NaN kerf", [](FabSliceParams& p) { p.kerf.setUnrecorded(kNaN); },
         "the project's kerf must be a number from 0 to 1 in, not 'nan'"},
        {"infinite kerf", [](FabSliceParams& p) { p.kerf.setUnrecorded(kInf); },
         "the project's kerf must be a number from 0 to 1 in, not 'inf'"},
        {"unit zz", [](FabSliceParams& p) { p.units.setUnrecorded(vnString::CString("zz")); },
         "the project's units must be in, ft, mm or cm, not 'zz'"},
        {"stock in mm",
         [](FabSliceParams& p) {
             p.units.setUnrecorded(vnString::CString("mm"));
             p.stockWidth.setUnrecorded(30000);
         },
         "the project's stockWidth must be at most 25400 mm, not '30000'"},
        {"zero normal",
         [](FabSliceParams& p) {
             setFrame(p, {0, 0, 0}, {0, 1, 0});
         },
         "the project's sliceFrame's normal must be a direction (finite, not zero), not '(0, 0, 0)'"},
        {"NaN normal",
         [](FabSliceParams& p) {
             setFrame(p, {kNaN, 0, 1}, {0, 1, 0});
         },
         "the project's sliceFrame's normal must be a direction (finite, not zero), not '(nan, 0, 1)'"},
        {"parallel frame",
         [](FabSliceParams& p) {
             setFrame(p, {0, 0, 1}, {0, 0, -3});
         },
         "the project's sliceFrame's up axis must cross its normal (0, 0, 1), not lie along it: '(0, 0, "
         "-3)'"},
        {"huge offset", [](FabSliceParams& p) { p.sliceOffset.setUnrecorded(1e308); },
         "the project's sliceOffset must be a number from -1000 to 1000 in, not '1e+308'"},
        {"huge holes", [](FabSliceParams& p) { p.partDiameter.setUnrecorded(1e308); },
         "the project's partDiameter must be a number from 0 to 1000 in, not '1e+308'"},
        // Issue 197: a project of slice mode 99 opened with no slices and
        // status 0; a unit code outside the table was read as inches.
        {"mode 99", [](FabSliceParams& p) { p.setMode(FabSliceParams::Mode(99)); },
         "the project's sliceMode must be one of 0 (none), 1 (stacked), 2 (interlocked), 3 (spline), 4 "
         "(radial), not '99'"},
        {"distribution 99", [](FabSliceParams& p) { p.setDistribution(FabSliceParams::Distribution(99)); },
         "the project's sliceDistribution must be one of 0 (custom), 1 (by count), 2 (by spacing), not '99'"},
        {"stock unit 99",
         [](FabSliceParams& p) {
             p.object()->findAttribute<akDMD::FabPipeline>()->getStockUnits().setUnrecorded(99);
         },
         "the project's stock unit must be one of 0 (mm), 1 (cm), 2 (m), 3 (km), 4 (in), 5 (ft), 6 (yd), 7 "
         "(mi), "
         "not '99'"},
        {"NaN position",
         [](FabSliceParams& p) {
             p.depths1.setUnrecorded(vn::vector<double>{0.5, kNaN});
         },
         "the project's depths1 must be a number from -100000 to 100000 in, not 'nan'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = project(row.change);
        const std::string bytes = testprog::slurp(path);
        const testprog::ProgramRun plans = testprog::run_program(
            PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
        EXPECT_EQ(plans.status, 1) << plans.err;
        EXPECT_EQ(plans.err, "plans: " + path.string() + ": " + row.refusal + "\n");
        EXPECT_FALSE(fs::exists(dir / "p.pdf"));

        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        const testprog::ProgramRun run = testprog::run_program(
            LUMETRA_PROGRAM, {"--drive", script("open " + path.string() + "\nsave\n").string()}, dir, {60});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("lumetra: " + path.string() + ": " + row.refusal + "\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(testprog::slurp(path), bytes) << "the project was written";
    }
}

// Issue 192: a project's model was taken as it was stored: a mesh of NaN,
// infinite or absurd coordinates, a transform of zero, NaN or huge scale,
// a translation past any model, or axes flattening the model into a plane.
// Each is refused by name and range when the project is read, by both
// programs, the file untouched; the edges of the ranges open and slice.
TEST_F(ProjectLimits, AProjectsModelOutsideTheLimitsIsRefusedByNameWhenItIsRead) {
    const std::string coordinate = " must be a number from -1000000000 to 1000000000, not '";
    const std::string scale = " must be a number from 1e-06 to 1000000, not '";
    const struct {
        const char* what;
        std::function<void(Model&)> change;
        std::string refusal;  // empty: the project opens and slices
    } rows[] = {
        {"NaN vertex", [](Model& m) { m.mesh->getVertices()[4] = float(kNaN); },
         "the project's mesh vertex 1's y" + coordinate + "nan'"},
        {"infinite vertex", [](Model& m) { m.mesh->getVertices()[23] = -float(kInf); },
         "the project's mesh vertex 7's z" + coordinate + "-inf'"},
        {"absurd vertex", [](Model& m) { m.mesh->getVertices()[0] = 1e30f; },
         "the project's mesh vertex 0's x" + coordinate + "1.00000001504747e+30'"},
        {"vertex past the edge", [](Model& m) { m.mesh->getVertices()[0] = 1.0000001e9f; },
         "the project's mesh vertex 0's x" + coordinate + "1000000128'"},
        {"zero scale", [](Model& m) { m.place.m[0][0] = 0; },
         "the project's model transform's scale along x" + scale + "0'"},
        {"NaN rotation", [](Model& m) { m.place.m[1][2] = kNaN; },
         "the project's model transform's scale along y" + scale + "nan'"},
        {"huge scale", [](Model& m) { m.place.m[2][2] = 1e7; },
         "the project's model transform's scale along z" + scale + "10000000'"},
        {"infinite translation", [](Model& m) { m.place.m[3][2] = kInf; },
         "the project's model transform's translation along z" + coordinate + "inf'"},
        {"far translation", [](Model& m) { m.place.m[3][0] = -2e9; },
         "the project's model transform's translation along x" + coordinate + "-2000000000'"},
        {"flattening axes",
         [](Model& m) {
             m.place.m[1][0] = 1;
             m.place.m[1][1] = 1e-9;
         },
         "the project's model transform's axes must not lie in one plane, not '(1, 0, 0), (1, 1e-09, 0), (0, "
         "0, 1)'"},
        // The edges: a cube 2,000,000 wide scaled by 1e-6 and one 0.000002
        // wide scaled by 1e6, each a 2-in cube; one 128 wide at -1e9 moved
        // back by 1e9, cut on a 200-in square of 16-in stock.
        {"least scale",
         [](Model& m) {
             moveVertices(m, 1e6f, 0);
             for (int i = 0; i < 3; ++i) m.place.m[i][i] = 1e-6;
         },
         ""},
        {"most scale",
         [](Model& m) {
             moveVertices(m, 1e-6f, 0);
             for (int i = 0; i < 3; ++i) m.place.m[i][i] = 1e6;
         },
         ""},
        {"farthest vertex and translation",
         [](Model& m) {
             moveVertices(m, 64, -1e9f + 64);
             for (int i = 0; i < 3; ++i) m.place.m[3][i] = 1e9;
         },
         ""},
        // Issue 197: a cube its transform moved 1e8 or 1e9 in failed
        // "lines_to_polygons_parity: failed to pair up points"; it is
        // sliced as if at the origin, as a model file that far is.
        {"cube moved 1e8", [](Model& m) { m.place.m[3][0] = 1e8; }, ""},
        {"cube moved 1e9", [](Model& m) { m.place.m[3][1] = -1e9; }, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool large = std::string(row.what) == "farthest vertex and translation";
        const fs::path path = project(
            [&](FabSliceParams& p) {
                if (!large) return;
                p.stockWidth.setUnrecorded(200);
                p.stockHeight.setUnrecorded(200);
                p.stockDepth.setUnrecorded(16);
            },
            row.change);
        const std::string bytes = testprog::slurp(path);
        fs::remove(dir / "p.pdf");
        const testprog::ProgramRun plans = testprog::run_program(
            PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        const testprog::ProgramRun run = testprog::run_program(
            LUMETRA_PROGRAM, {"--drive", script("open " + path.string() + "\nsave\n").string()}, dir, {60});
        if (row.refusal.empty()) {
            EXPECT_EQ(plans.status, 0) << plans.err;
            const std::string sliced = large ? "; 8 slices" : "; 13 slices";
            EXPECT_NE(plans.out.find("model: " + path.string() + " (12 triangles)" + sliced),
                      std::string::npos)
                << plans.out;
            if (noDisplay(run)) continue;
            EXPECT_EQ(run.status, 0) << run.err;
            continue;
        }
        EXPECT_EQ(plans.status, 1) << plans.err;
        EXPECT_EQ(plans.err, "plans: " + path.string() + ": " + row.refusal + "\n");
        EXPECT_FALSE(fs::exists(dir / "p.pdf"));
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("lumetra: " + path.string() + ": " + row.refusal + "\n"), std::string::npos)
            << run.err;
        EXPECT_EQ(testprog::slurp(path), bytes) << "the project was written";
    }
}

// A path zig-zagging n points across the 2-in cube, from x = -1.2 to 1.2,
// each point amplitude above or below the middle.
vn::vector<vnLinear::Point2> zigzag(int n, double amplitude) {
    vn::vector<vnLinear::Point2> points;
    for (int i = 0; i < n; ++i)
        points.push_back(vnLinear::Point2(-1.2 + 2.4 * i / (n - 1), i % 2 ? amplitude : -amplitude));
    return points;
}

// Issue 192: the spline family was estimated by a bound (the stretches of the
// path facing the model, plus its points), not as the slicer cuts it, and no
// program was tried on a path of many points. The estimate counts the planes
// the slicer cuts, through the slicer's own function: a zig-zag of 1,001
// points is sliced into as many slices as the estimate counts, and one of
// 10,001 points is refused before any slicing, with the count the slicer
// makes of it here, in full.
TEST_F(ProjectLimits, ASplinePathOfManyPointsIsCountedAsTheSlicerCutsIt) {
    const struct {
        int points;
        double amplitude;
        bool refused;
    } rows[] = {{1001, 0.1, false}, {10001, 0.6, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.points);
        int cut = 0;
        akDMA::RunPlan plan;
        const fs::path path = project([&](FabSliceParams& p) {
            p.setMode(FabSliceParams::Spline);
            p.sliceDepth.setUnrecorded(0.5);
            p.depths1.setUnrecorded(vn::vector<double>());
            p.depths2.setUnrecorded(vn::vector<double>());
            p.splinePoints.setUnrecorded(zigzag(row.points, row.amplitude));
            // What the slicer cuts of the cube, as the slicing stage calls it.
            vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(2, 2, 2);
            const akDMA::ConvertedMesh model = akDMA::convertWithTree(*box);
            const boost::shared_ptr<corvel::prop_manager> props = p.buildProps();
            akDMA::FabSpline spline;
            spline.setPoints(p.splinePoints.get(), p.sliceFrame.get());
            cut = int(corvel::slicer::make_slices_with_tessellator(
                          *model.second, *props, akDMA::slicingFrame(*props), *spline.getTessellator())
                          .size());
            plan = akDMA::planRun(*box, p, vnLinear::Vector());
        });
        EXPECT_EQ(plan.layers + plan.second, cut);
        fs::remove(dir / "p.pdf");
        const testprog::ProgramRun plans = testprog::run_program(
            PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {300});
        if (row.refused) {
            EXPECT_EQ(plans.status, 1) << plans.err;
            EXPECT_NE(
                plans.err.find(": too large a run: the 2 x 2 x 2 in model on 16 x 12 x 0.155 in stock would "
                               "make about " +
                               std::to_string(cut) + " slices, "),
                std::string::npos)
                << plans.err;
            EXPECT_FALSE(fs::exists(dir / "p.pdf"));
        } else {
            // Sheets written; a path bent this sharply gives parts that
            // cross each other (status 2).
            EXPECT_EQ(plans.status, 2) << plans.err;
            EXPECT_TRUE(fs::exists(dir / "p.pdf"));
            EXPECT_NE(plans.out.find("(12 triangles); " + std::to_string(cut) + " slices, "),
                      std::string::npos)
                << plans.out;
        }
    }
}

// Frames both programs slice: a slice normal of (1e308, 1e308, 1e308)
// held plans --open and lumetra's open in an endless loop in the polygon
// splitter (issue 192), and one not at right angles to its up axis failed
// "the geometry library could not finish this step" (issue 197). Each axis
// is read as a direction, the up axis as its part at right angles to the
// normal, and both programs slice the cube.
TEST_F(ProjectLimits, FramesAreReadAsDirectionsAtRightAngles) {
    const struct {
        const char* what;
        vnLinear::Vector normal, up;
    } rows[] = {
        {"huge axes", {1e308, 1e308, 1e308}, {-1e308, 1e308, 0}},
        {"an up axis leaning on the normal", {1, 1, 1}, {0, 1, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = project([&](FabSliceParams& p) { setFrame(p, row.normal, row.up); });
        fs::remove(dir / "p.pdf");
        const testprog::ProgramRun plans = testprog::run_program(
            PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
        EXPECT_EQ(plans.status, 0) << plans.err;
        EXPECT_TRUE(fs::exists(dir / "p.pdf"));

        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        const testprog::ProgramRun run = testprog::run_program(
            LUMETRA_PROGRAM, {"--drive", script("open " + path.string() + "\n").string()}, dir, {60});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
    }
}

// Issue 197: a project whose model its transform scales by 1e-6 made no
// part: plans told it "4 x 3 x 2 in" with the advice of another unit, and
// lumetra opened it with no error. Both fail it with the cause, the model at
// its size as placed.
TEST_F(ProjectLimits, AModelScaledPastItsLayersIsNothingToCutAtItsPlacedSize) {
    const fs::path path = project([](FabSliceParams&) {},
                                  [](Model& m) {
                                      for (int i = 0; i < 3; ++i) m.place.m[i][i] = 1e-6;
                                  });
    const std::string told =
        "nothing to cut: no slice holds a part: the model is 2e-06 x 2e-06 x 2e-06 in, thinner than its "
        "layers, "
        "which are 0.155 in thick\n";
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
    EXPECT_EQ(plans.status, 1) << plans.err;
    EXPECT_EQ(plans.err, "plans: " + path.string() + ": " + told);

    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testprog::ProgramRun run = testprog::run_program(
        LUMETRA_PROGRAM, {"--drive", script("open " + path.string() + "\n").string()}, dir, {60});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("lumetra: open " + path.string() + ": not sliced: " + told), std::string::npos)
        << run.err;
}

// n x n pillars 0.3 in square and height tall, 0.5 in apart, as one mesh:
// every layer holds n * n separate parts.
vn::Reference<vnGeom::CompactMesh> pillarsMesh(int n, float height) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8 * n * n));
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    mesh->setNumTriangles(12 * n * n);
    float* v = mesh->getVertices();
    for (int k = 0; k < n * n; ++k) {
        for (int i = 0; i < 8; ++i, v += 3) {
            v[0] = 0.5f * float(k % n) + (i & 1 ? 0.3f : 0);
            v[1] = 0.5f * float(k / n) + (i & 2 ? 0.3f : 0);
            v[2] = i & 4 ? height : 0;
        }
        for (int f = 0; f < 12; ++f)
            mesh->getTriangles()[12 * k + f] =
                vnGeom::MeshTriangle(8 * k + faces[f][0], 8 * k + faces[f][1], 8 * k + faces[f][2]);
    }
    return mesh;
}

// A run past the limits was refused once every layer was cut, from a project
// as from a model file. 900 pillars pass the limit at their twelfth layer:
// plans --open cuts no layer after it, and both programs say what the
// twelve hold.
TEST_F(ProjectLimits, AProjectsRunIsRefusedAtTheLayerThatPassesTheLimits) {
    const fs::path path = project([](FabSliceParams&) {}, [](Model& m) { m.mesh = pillarsMesh(30, 20); });
    const std::string told =
        ": too large a run: the 14.8 x 14.8 x 20 in model on 16 x 12 x 0.155 in stock makes 129 layers, and "
        "12 of them already hold 10800 separate parts (up to 900 a layer); at most 10000 parts";
    testenv::ScopedEnv progress("PLANS_PROGRESS_SECONDS", "0");
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {120});
    EXPECT_EQ(plans.status, 1) << plans.err;
    EXPECT_NE(plans.err.find("plans: " + path.string() + told), std::string::npos) << plans.err;
    EXPECT_NE(plans.err.find("plans: slicing: layer 12 of 129\n"), std::string::npos) << plans.err;
    EXPECT_EQ(plans.err.find("plans: slicing: layer 13 of 129\n"), std::string::npos) << plans.err;
    EXPECT_FALSE(fs::exists(dir / "p.pdf"));

    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testprog::ProgramRun run = testprog::run_program(
        LUMETRA_PROGRAM, {"--drive", script("open " + path.string() + "\n").string()}, dir, {120});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("lumetra: open " + path.string() + ": not sliced" + told), std::string::npos)
        << run.err;
}

// Issue 192: plans --open told a project's refused run to give --stock or
// --slice-depth, which --open refuses, and a model its slices miss to be
// read in another unit with --units. The advice names what a user changes:
// the project's values, and no unit for a model thicker than two layers.
TEST_F(ProjectLimits, PlansAdvisesWhatAProjectChanges) {
    const struct {
        const char* what;
        std::function<void(FabSliceParams&)> change;
        int status;
        const char* told;
    } rows[] = {
        {"too many layers", [](FabSliceParams& p) { p.stockDepth.setUnrecorded(0.00001); }, 1,
         "; give the project (in lumetra) a thicker stockDepth (the layer thickness) or the model's own "
         "modelUnits\n"},
        {"positions off the model",
         [](FabSliceParams& p) {
             p.setMode(FabSliceParams::Interlocked);
             p.depths1.setUnrecorded(vn::vector<double>{50, 60});
             p.depths2.setUnrecorded(vn::vector<double>{70});
         },
         1,
         "nothing to cut: no slice holds a part: the model is 2 x 2 x 2 in and none of its slice positions "
         "lies on it\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path path = project(row.change);
        const testprog::ProgramRun plans = testprog::run_program(
            PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
        EXPECT_EQ(plans.status, row.status) << plans.err;
        EXPECT_NE(plans.err.find(row.told), std::string::npos) << plans.err;
        EXPECT_EQ(plans.err.find("--"), std::string::npos) << plans.err;
    }
}

// Before, a project interlocked at positions of its own cut 8 slices
// near the origin and 3 once its model lay far enough to be centred for
// slicing, without a word: the centring moved the model and left the
// positions. They move with it, so the 4 x 3 x 2-in box cuts the same 8
// slices wherever the project places it, in inches or millimetres, and
// plans tells the centring as it tells a far model file's. (lumetra's side:
// LumetraShowsAndEditsAFarProjectsSlicesWhereTheProjectPlacesThem.)
TEST_F(ProjectLimits, AFarProjectCutsItsOwnSlices) {
    const struct {
        Placement at;
        bool far;
    } rows[] = {
        {{"in", 1, {0, 0, 0}}, false},
        {{"in", 1, {300, 300, 300}}, false},
        {{"in", 1, {1000, 1000, 1000}}, true},
        {{"in", 1, {-50000, 50000, 50000}}, true},
        {{"in", 1, {1e8, 0, 0}}, true},
        {{"mm", 25.4, {0, 0, 0}}, false},
        {{"mm", 25.4, {7620, 7620, 7620}}, false},
        {{"mm", 25.4, {25400, -25400, 25400}}, true},
        {{"mm", 25.4, {1e8, 0, 1e6}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(told(row.at));
        const fs::path path = boxAt(row.at);
        fs::remove(dir / "p.pdf");
        const testprog::ProgramRun plans = testprog::run_program(
            PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
        EXPECT_EQ(plans.status, 0) << plans.err;
        EXPECT_NE(plans.out.find("model: " + path.string() + " (12 triangles); 8 slices, 8 parts"),
                  std::string::npos)
            << plans.out << plans.err;
        const std::string centred =
            "model: " + path.string() + " lies far from the origin; it is sliced as if centred there\n";
        EXPECT_EQ(plans.out.find(centred) == 0, row.far) << plans.out;
    }
}

// What lumetra shows and edits of a project's slices is in the project's own
// frame wherever its model lies, though a far model is centred to be cut:
// the positions it reports, those it lays out when the user asks for a count
// of slices (of both families, saved), and the parts its assembly steps
// through (8, a part a step), of the 4 x 3 x 2-in box interlocked at 3 + 5
// positions of its own opened from the gallery, are the unmoved project's
// moved with it, in inches and in millimetres.
TEST_F(ProjectLimits, LumetraShowsAndEditsAFarProjectsSlicesWhereTheProjectPlacesThem) {
    const Placement rows[] = {
        {"in", 1, {0, 0, 0}},    {"in", 1, {1000, 1000, 1000}},       {"in", 1, {1e8, 1000, -1000}},
        {"mm", 25.4, {0, 0, 0}}, {"mm", 25.4, {25400, 25400, 25400}}, {"mm", 25.4, {1e8, 0, 1e6}},
    };
    // Numbers of a printed JSON list.
    const auto numbers = [](const std::string& line) {
        std::vector<double> out;
        std::istringstream in(line.substr(line.find('[') + 1));
        for (double d; in >> d;) {
            out.push_back(d);
            in.ignore(1);
        }
        return out;
    };
    const auto expectAt = [](const auto& got, const vn::vector<double>& relative, double origin, double k) {
        ASSERT_EQ(int(got.size()), relative.size());
        for (int i = 0; i < relative.size(); ++i)
            EXPECT_NEAR(got[std::size_t(i)], origin + relative[i] * k, 1e-6 * k + 1e-12 * std::fabs(origin))
                << i;
    };
    std::string unmovedSteps;
    for (const Placement& row : rows) {
        SCOPED_TRACE(told(row));
        const double k = row.scale;
        const vnLinear::Vector t = row.move;
        const fs::path path = boxAt(row);
        std::string steps = "set stage 8\ncall getAssemblyInfo\n";
        for (int i = 1; i < 8; ++i) steps += "call assemblyNextStep\ncall getAssemblyInfo\n";
        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
        fs::remove_all(dir / "data");
        fs::create_directories(dir / "data" / "lumetra");
        fs::copy_file(path, dir / "data" / "lumetra" / "p.plyx");
        const testprog::ProgramRun run = testprog::run_program(
            LUMETRA_PROGRAM,
            {"--drive", script("tap btn_load\ntap item:0\nadvance 1\ninvoke Fab\nget depths2\n" + steps +
                               "set numDepths2 4\nget depths2\nset numDepths1 4\nsave-as " +
                               (dir / "q.plyx").string() + "\n")
                            .string()},
            dir, {60});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> lists, shown;
        std::istringstream out(run.out);
        for (std::string line; std::getline(out, line);) {
            if (line.rfind('[', 0) == 0) lists.push_back(line);
            if (line.find("\"numSteps\"") != std::string::npos) shown.push_back(line);
        }
        ASSERT_EQ(lists.size(), 2u) << run.out;
        {
            SCOPED_TRACE("as given");
            expectAt(numbers(lists[0]), {-1.0, -0.5, 0.0, 0.5, 1.0}, t.y, k);
        }
        {
            SCOPED_TRACE("4 slices laid out");
            expectAt(numbers(lists[1]), {-1.125, -0.375, 0.375, 1.125}, t.y, k);
        }
        const lumetratest::ProjectPositions saved = lumetratest::readProjectPositions(dir / "q.plyx");
        {
            SCOPED_TRACE("4 layers laid out, saved");
            expectAt(saved.depths1, {-0.75, -0.25, 0.25, 0.75}, t.z, k);
            expectAt(saved.depths2, {-1.125, -0.375, 0.375, 1.125}, t.y, k);
        }
        // The assembly steps through the same parts, named alike.
        std::string stepped;
        for (const std::string& line : shown) stepped += line + "\n";
        EXPECT_EQ(shown.size(), 8u) << run.out;
        EXPECT_NE(stepped.find("\"numSteps\": 8"), std::string::npos) << stepped;
        if (unmovedSteps.empty()) unmovedSteps = stepped;
        EXPECT_EQ(stepped, unmovedSteps);
    }
}

// Before, a radial run whose layers lie far closer than the stock is
// deep was cut (its fanned plates, each inside its hub, gone without a
// word), where the interlocked mode refused the same numbers. The radial
// mode's layers are crossing slices too: both programs refuse the run
// before slicing, in the same words.
TEST_F(ProjectLimits, RadialLayersCloserThanTheStockIsDeepAreRefused) {
    const fs::path path = project(
        [](FabSliceParams& p) {
            p.setMode(FabSliceParams::Radial);
            p.stockDepth.setUnrecorded(1000);
            p.sliceDepth.setUnrecorded(1000);
            vn::vector<double> layers, angles;
            for (int i = 0; i < 9; ++i) layers.push_back(-1.6 + 3.2 * (i + 0.5) / 9);
            for (int i = 0; i < 6; ++i) angles.push_back(2 * M_PI / 6 * i);
            p.depths1.setUnrecorded(layers);
            p.depths2.setUnrecorded(angles);
        },
        [](Model& m) { m.mesh = stage_test::boxMesh(8, 6.4f, 3.2f); });
    const std::string told =
        "slices closer than the stock is deep cut into each other: the 8 x 6.4 x 3.2 in model's crossing "
        "slices lie 0.3556 in apart, and the stock is 1000 in deep; give ";
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", path.string(), "--out", (dir / "p.pdf").string()}, dir, {60});
    EXPECT_EQ(plans.status, 1) << plans.err;
    EXPECT_NE(plans.err.find("plans: " + path.string() + ": " + told), std::string::npos) << plans.err;
    EXPECT_FALSE(fs::exists(dir / "p.pdf"));

    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testprog::ProgramRun run = testprog::run_program(
        LUMETRA_PROGRAM, {"--drive", script("open " + path.string() + "\n").string()}, dir, {60});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(told), std::string::npos) << run.err;
}

// Issue 192: the gallery told a project the reader refused as "may be
// damaged". lumetra, opening it from the gallery as a user does, shows the
// file's name and the reader's reason in the alert and writes both on
// standard error, and the file stays as it was.
TEST_F(ProjectLimits, TheGalleryTellsWhyAProjectIsRefused) {
    const fs::path library = dir / "data" / "lumetra";
    fs::create_directories(library);
    const fs::path path = library / "p.plyx";
    lumetratest::writeHandMadeProject(path, [](FabSliceParams& p) { p.kerf.setUnrecorded(kNaN); });
    const std::string bytes = testprog::slurp(path);
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const testprog::ProgramRun run = lumetra(
        {"--drive",
         script("tap btn_load\nexpect items 1\ntap item:0\nadvance 0.5\ntexts\nalert press OK\n").string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> shown = lumetratest::lines(run.out);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Unable to Open Project"), shown.end()) << run.out;
    EXPECT_NE(
        std::find(shown.begin(), shown.end(),
                  "The project p.plyx could not be opened: the project's kerf must be a number from 0 to 1 "
                  "in, not 'nan'."),
        shown.end())
        << run.out;
    EXPECT_NE(run.err.find("lumetra: cannot open " + path.string() +
                           ": the project's kerf must be a number from 0 to 1 in, not 'nan'\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testprog::slurp(path), bytes) << "the project was written";
}

}  // namespace
}  // namespace projectlimits
