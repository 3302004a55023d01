// A project means the same in plans and lumetra whatever its unit: lumetra
// shows and takes a millimetre project's lengths in millimetres, and what it
// saves plans makes the same plans of. A model size lumetra takes is one
// whose project opens again, and every property that takes one of a set of
// values takes only those.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "HandMadeProject.h"
#include "LumetraSupport.h"

namespace projectunits {
namespace {

namespace fs = std::filesystem;

class ProjectUnits : public lumetratest::LumetraFolder {
protected:
    ProjectUnits() : LumetraFolder("lumetra-project-units") {}

    // A box of the given sides, its corner at the origin, as an STL file.
    fs::path box(const std::string& name, double x, double y, double z) {
        shapes::Mesh m = shapes::cube();
        for (shapes::Point3& v : m.vertices) v = {v[0] * x, v[1] * y, v[2] * z};
        const fs::path path = dir / name;
        shapes::write_stl(path.string(), m, true, "box");
        return path;
    }
    testprog::ProgramRun plans(const std::vector<std::string>& args) {
        return testprog::run_program(PLANS_PROGRAM, args, dir, {120});
    }
    testprog::ProgramRun drive(const std::string& lines) {
        return lumetra({"--drive", script(lines).string()});
    }
};

// Issue 197: a project plans saved with --units mm opened in lumetra with its
// 406.4-mm stock shown as 406.4 in, a stock width of 400 was saved as 15.748
// mm (plans then made 8 sheets of errors where it had made 1 clean one), and
// a model width of 200 on a 300-mm box shrank the model to 7.9 mm. lumetra
// shows the project's lengths in its unit, takes and checks them there, and
// what it saves plans cuts as lumetra showed it.
TEST_F(ProjectUnits, AMillimetreProjectShowsAndTakesMillimetresInBothPrograms) {
    const fs::path model = box("box.stl", 101.6, 76.2, 50.8);
    const fs::path project = dir / "p.plyx";
    const testprog::ProgramRun saved = plans(
        {"--units", "mm", model.string(), "--out", (dir / "p.pdf").string(), "--save", project.string()});
    ASSERT_EQ(saved.status, 0) << saved.err;

    // Shown in millimetres; a stock width, a slice offset (78.7 in) and a
    // model width taken in millimetres; an edit put back saves the same
    // project plans made. The model's sizes are those of its points, held in
    // single precision, told as those floats (101.6), and so are the sides a
    // new width scales (152.4, not the scale's 152.399996185303).
    const fs::path back = dir / "back.plyx", edited = dir / "edited.plyx";
    const testprog::ProgramRun run =
        drive("open " + project.string() +
              "\ninvoke Fab\nget stockUnits\nget modelUnits\nget stockWidth\nget stockDepth\nget modelWidth\n"
              "set stockWidth 400\nget stockWidth\nset sliceOffset 2000\nset sliceOffset 0\n"
              "set stockWidth 406.4\nsave-as " +
              back.string() + "\nset stockWidth 400\nset modelWidth 203.2\nget modelDepth\nsave-as " +
              edited.string() + "\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        lumetratest::lines(run.out),
        (std::vector<std::string>{"opened " + project.string(), "3", "3", "406.4", "3.937", "101.6", "400",
                                  "saved " + back.string(), "152.4", "saved " + edited.string()}))
        << run.out;

    // plans makes the same plans of the project lumetra saved back, and cuts
    // the edited one on 400-mm stock, the model twice as large.
    const testprog::ProgramRun first = plans({"--open", project.string(), "--out", (dir / "a.pdf").string()});
    const testprog::ProgramRun again = plans({"--open", back.string(), "--out", (dir / "b.pdf").string()});
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(testprog::slurp(dir / "a.pdf"), testprog::slurp(dir / "b.pdf"));
    const testprog::ProgramRun cut = plans({"--open", edited.string(), "--out", (dir / "c.pdf").string()});
    EXPECT_EQ(cut.status, 0) << cut.err;
    // 26 layers of 8 x 6 in, one to a sheet of 400 x 304.8 mm (1133.86 x 864 pt).
    EXPECT_NE(cut.out.find("; 26 slices, 26 parts, 26 sheets"), std::string::npos) << cut.out;
    const testprog::ProgramRun info =
        testprog::run_program("/usr/bin/pdfinfo", {(dir / "c.pdf").string()}, dir);
    EXPECT_NE(info.out.find(" 1133.86 x 864 pts"), std::string::npos) << info.out;

    // A preset in inches goes into the millimetre project as its size, is
    // known again as that preset, and plans cuts it on 24 x 18 in sheets.
    const fs::path preset = dir / "preset.plyx";
    const testprog::ProgramRun chosen = drive("open " + project.string() +
                                              "\ninvoke Fab\nset stockPreset 0\nget stockUnits\nget "
                                              "stockWidth\nget stockPreset\nsave-as " +
                                              preset.string() + "\n");
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(
        lumetratest::lines(chosen.out),
        (std::vector<std::string>{"opened " + project.string(), "0", "24", "0", "saved " + preset.string()}));
    ASSERT_EQ(plans({"--open", preset.string(), "--out", (dir / "d.pdf").string()}).status, 0);
    EXPECT_NE(testprog::run_program("/usr/bin/pdfinfo", {(dir / "d.pdf").string()}, dir)
                  .out.find(" 1728 x 1296 pts"),
              std::string::npos);

    // Lengths are checked in the project's unit too.
    const testprog::ProgramRun refused =
        drive("open " + project.string() + "\ninvoke Fab\nset sliceDepth 30000\n");
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("sliceDepth must be at most 25400 mm, not '30000'"), std::string::npos)
        << refused.err;
}

// Issue 197: on a plate 1 x 1 x 0.00001 in (imported as 8 x 8 x 0.00008) a
// model height of 100 in was taken, scaling the other sides to 1e7 in and the
// transform past 1e6; the project saved would not open again. A size that
// would push another side, or the transform the project keeps, out of its
// range is refused; one within them is taken and the project saved opens in
// both programs.
TEST_F(ProjectUnits, AModelSizeIsRefusedWhenItWouldScaleTheModelOutOfItsRanges) {
    const fs::path plate = box("plate.stl", 1, 1, 0.00001);
    // A cube 0.00002 in wide kept as a project stores it: its sides may
    // grow into their range, its transform not past 1e6.
    const fs::path speck = dir / "speck.plyx";
    lumetratest::writeHandMadeProject(
        speck, [](akDMD::FabSliceParams& p) { p.setMode(akDMD::FabSliceParams::None); },
        [](lumetratest::HandMadeModel& m) {
            float* v = m.mesh->getVertices();
            for (int i = 0; i < 3 * m.mesh->getNumVertices(); ++i) v[i] *= 1e-5f;
        });
    const struct {
        fs::path model;
        const char* line;
        const char* refusal;
    } rows[] = {
        {plate, "set modelHeight 100",
         "set modelHeight refused: modelHeight 100 would scale the other sides too: modelWidth must be a "
         "number from 0.1 to 100 in, not '1"},
        {plate, "set modelWidth 0.5",
         "set modelWidth refused: modelWidth 0.5 would scale the other sides too: modelHeight must be a "
         "number from 0.1 to 100 in, not '"},
        {speck, "set modelWidth 100",
         "set modelWidth refused: modelWidth 100 would scale the model past its range: the model transform's "
         "scale along x must be a number from 1e-06 to 1000000, not '5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const testprog::ProgramRun run =
            drive("open " + row.model.string() + "\ninvoke Fab\n" + row.line + "\nget modelWidth\n");
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
    }
    // A side outside the range already may come nearer to it: the plate
    // twice as wide is taken, saved, and opens again in both programs.
    const fs::path project = dir / "plate.plyx";
    const testprog::ProgramRun run =
        drive("open " + plate.string() + "\ninvoke Fab\nset modelWidth 16\nget modelDepth\nsave-as " +
              project.string() + "\nopen " + project.string() + "\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lumetratest::lines(run.out),
              (std::vector<std::string>{"opened " + plate.string(), "16", "saved " + project.string(),
                                        "opened " + project.string()}));
    const testprog::ProgramRun opened =
        plans({"--open", project.string(), "--out", (dir / "p.pdf").string()});
    EXPECT_EQ(opened.err.find("the project's"), std::string::npos) << opened.err;
}

// Issue 197: set sliceMode 99, stockUnits 99, stage 2147483647, stockPreset
// 1e300 and their like were taken and read back as given; a project of
// slice mode 99 opened with no slices. Each property of a set takes only
// its values, refused by name with the values it takes, and keeps its own.
TEST_F(ProjectUnits, EveryPropertyOfASetTakesOnlyItsValues) {
    const fs::path model = box("box.stl", 4, 3, 2);
    const std::string modes =
        "sliceMode must be one of 0 (none), 1 (stacked), 2 (interlocked), 3 (spline), 4 (radial), not '";
    const std::string units = " must be one of 0 (in), 1 (ft), 2 (cm), 3 (mm), not '";
    const struct {
        const char* line;
        std::string refusal;
    } rows[] = {
        {"set sliceMode 99", "set sliceMode refused: " + modes + "99'; it keeps its value"},
        {"set sliceMode 2.5", modes + "2.5'"},
        {"set sliceMode -1", modes + "-1'"},
        {"set sliceDistribution 99",
         "sliceDistribution must be one of 0 (custom), 1 (by count), 2 (by spacing), not '99'"},
        {"set stockUnits 99", "stockUnits" + units + "99'"},
        {"set modelUnits -1", "modelUnits" + units + "-1'"},
        {"set stage 2147483647", "stage must be a whole number from 0 to 9, not '2147483647'"},
        {"set stockPreset 1e300", "stockPreset must be a whole number from -1 to "},
        {"set stockPreset -5", "stockPreset must be a whole number from -1 to "},
        {"set stockPreset 2.5", "stockPreset must be a whole number from -1 to "},
        {"set stockPreset 2.5", ", not '2.5' (-1: none, else a preset's index)"},
        {"set materialNameIndex 99", "materialNameIndex must be a whole number from -1 to "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const testprog::ProgramRun run =
            drive("open " + model.string() + "\ninvoke Fab\n" + row.line + "\nget sliceMode\n");
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; it keeps its value"), std::string::npos) << run.err;
    }
    // Each value of the sets is taken.
    const testprog::ProgramRun run =
        drive("open " + model.string() +
              "\ninvoke Fab\nset sliceMode 2\nset sliceDistribution 2\nset stockUnits 3\nset modelUnits 1\n"
              "set stage 8\nset stockPreset -1\nset materialNameIndex -1\nget sliceMode\nget stockUnits\n"
              "get stage\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lumetratest::lines(run.out),
              (std::vector<std::string>{"opened " + model.string(), "2", "3", "8"}));
}

}  // namespace
}  // namespace projectunits
