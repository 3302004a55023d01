// The fabrication tool as a user drives it in lumetra: a project that plans
// saved, the tool invoked, its properties read and written by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace {

namespace fs = std::filesystem;

// These tests drive lumetra from outside: each writes a script of driver lines into the fixture's
// folder, runs the program on it with --drive, and judges the run by its exit status and its
// output or error text. Where Fab has to work, a radial project is saved first and the script
// opens it before invoking the tool. The first test also compares two snapshots the run leaves
// behind. A run that finds no display skips the test.
class FabToolLines : public lumetratest::LumetraFolder {
protected:
    FabToolLines() : LumetraFolder("lumetra-fab") {}
};

TEST_F(FabToolLines, StockUnitsAndTheAssemblyStepReachTheProject) {
    const fs::path project = dir / "r.plyx";
    ASSERT_NO_FATAL_FAILURE(saveRadialProject(project));

    const fs::path a = dir / "a.png", b = dir / "b.png";
    // stockWidth is read on both sides of the unit change, so one run yields both figures. The
    // first snapshot is taken before assemblyTimeParam is set and the second after it, with the
    // stage left at 8, so the assembly step is what separates the pictures.
    const fs::path s = script("open " + project.string() +
                              "\ninvoke Fab\nget stage\nget stockWidth\nset stockUnits 2\nget stockWidth\n"
                              "set stage 8\nsnapshot " +
                              a.string() + "\nset assemblyTimeParam 2\nadvance 1\nsnapshot " + b.string() +
                              "\nget assemblyTimeParam\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lumetratest::lines(run.out);
    // The "opened" line comes first, then one line for each of the four gets; set, advance and
    // snapshot print nothing. The count must hold before out[1] to out[4] are read.
    ASSERT_EQ(out.size(), 5u) << run.out;
    EXPECT_EQ(out[1], "4");
    const double inches = std::stod(out[2]), centimetres = std::stod(out[3]);
    // A width of 0 would pass the conversion check below, as 0 * 2.54 is 0.
    EXPECT_GT(inches, 0);
    EXPECT_NEAR(centimetres, inches * 2.54, 1e-9) << run.out;
    EXPECT_EQ(std::stod(out[4]), 2.0);

    testpng::Picture first, second;
    ASSERT_TRUE(testpng::readPicture(a, first));
    ASSERT_TRUE(testpng::readPicture(b, second));
    ASSERT_EQ(first.width, second.width);
    ASSERT_EQ(first.height, second.height);
    // A pixel counts once if any of its first three channels differs; the fourth is not compared.
    // The loops use the first picture's bounds for both, hence the size checks above.
    int differing = 0;
    for (int y = 0; y < first.height; ++y)
        for (int x = 0; x < first.width; ++x)
            if (!std::equal(first.at(x, y), first.at(x, y) + 3, second.at(x, y))) ++differing;
    EXPECT_GT(differing, 100) << "the second part did not come in";
}

// A value equal to the one held changes nothing, so leaves no undo step.
TEST_F(FabToolLines, SettingTheValueHeldIsNoChange) {
    const fs::path project = dir / "r.plyx";
    ASSERT_NO_FATAL_FAILURE(saveRadialProject(project));
    // Undo is erased after the tool is invoked, so nothing earlier can answer for the sets. Stage
    // is already 4 at that point, so the first answer is false; sliceMode 2 is a real change and
    // turns it to true.
    const fs::path s =
        script("open " + project.string() +
               "\ninvoke Fab\ncall eraseCurrentDocumentUndo\nset stage 4\ncall canCurrentDocumentUndo\n"
               "set sliceMode 2\nget sliceMode\ncall canCurrentDocumentUndo\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lumetratest::lines(run.out),
              (std::vector<std::string>{"opened " + project.string(), "null", "false", "2", "true"}))
        << run.out;
}

// What cannot work says why, and the script stops there.
TEST_F(FabToolLines, LinesWithoutTheirToolOrPropertyFail) {
    // The last two cases both set a property with no tool current, yet give different reasons: the
    // kind of value is judged before the tool is looked for, so an object is refused for what it
    // is.
    const struct {
        const char* script;
        const char* reason;
    } cases[] = {
        {"invoke Fab\n", "Fab cannot work on this document (it needs a model opened by an open line"},
        {"invoke Chisel\n", "no tool is called \"Chisel\""},
        {"get stage\n", "no tool is current to have a property \"stage\""},
        {"set stage 8\n", "no tool is current"},
        {"set stage {\"to\":8}\n", "set stage takes a number, true or false, a text, or a list of numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const testprog::ProgramRun run = lumetra({"--drive", script(c.script).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }
}

}  // namespace
