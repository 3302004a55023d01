// The revolve sketch as a user reaches it in lumetra, headless: the create
// button, the help slides tapped through, a ring of cells painted with four
// strokes, and Next on to the assembly of the revolved ring with the
// fabrication settings its size gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace {

namespace fs = std::filesystem;

class SketchUserPath : public lumetratest::LumetraFolder {
protected:
    SketchUserPath() : LumetraFolder("lumetra-sketch-path") {}
};

// The ring's four strokes: on a pad held upright the grid has 17 x 23 cells
// of 40 points from (44, 52); the ring's cells are columns and rows 10 to
// 12, and each stroke after the first begins where the one before ended.
const char* const kRingStrokes =
    "drag 464 472 544 472\ndrag 544 472 544 552\ndrag 544 552 464 552\ndrag 464 552 464 472\n";

TEST_F(SketchUserPath, ARingPaintedOnTheGridRevolvesIntoTheAssembly) {
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const testprog::ProgramRun run = lumetra(
        {"--drive", script(std::string("tap btn_create\nexpect title \"Draw a Shape\"\n"
                                       "tap 384 900\ntap 384 900\nadvance 1\n") +
                           kRingStrokes +
                           "advance 1\nexpect enabled Next\ntap Next\nadvance 1\n"
                           "expect title \"Part: Y-6 (8 of 8)\"\ncall getAssemblyInfo\n"
                           "get stockPreset\nget numDepths1\nget numDepths2\nget stockWidth\nget modelWidth\n"
                           "defaults get DidShowIntroSlide\n")
                        .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lumetratest::lines(run.out);
    ASSERT_GE(out.size(), 7u) << run.out;
    EXPECT_NE(run.out.find("\"numSteps\": 8"), std::string::npos) << run.out;
    const std::vector<std::string> settings(out.end() - 6, out.end());
    // The ring spans heights 10 to 13 of 23 rows and radii 4 to 7 from the right border: numDepths1 is
    // trunc(3 / 23 * 8 + 1), numDepths2 is capped at 6 and the model is 7 / 18 of the stock wide (its
    // points, in single precision, 9.333334 in).
    EXPECT_EQ(settings, (std::vector<std::string>{"0", "2", "6", "24", "9.333334", "YES"})) << run.out;
}

// A stroke paints up to the axis arrow on the user's right in every
// orientation: on a pad the grid's cells of 40 points lie 44 points in
// from the device's long sides and 52 from its short ones, so the arrow
// stands at x 724 upright and 972 on its side. The last cell before it is
// painted.
TEST_F(SketchUserPath, AStrokePaintsUpToTheAxisArrowInEveryOrientation) {
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    for (const int orientation : {1, 2, 3, 4}) {
        SCOPED_TRACE(orientation);
        const bool portrait = orientation < 3;
        const int width = portrait ? 768 : 1024, height = portrait ? 1024 : 768;
        // Through the middle of the row of cells about the middle of the screen.
        const int arrow = portrait ? 724 : 972, top = portrait ? 52 : 44;
        const int y = top + 40 * ((height / 2 - top) / 40) + 20;
        std::filesystem::remove_all(dir / "config");
        const testprog::ProgramRun run =
            lumetra({"--drive", script("orientation " + std::to_string(orientation) +
                                       "\ntap btn_create\ntap 100 100\ntap 100 100\nadvance 1\nscreenshot " +
                                       (dir / "before.png").string() +
                                       "\n"
                                       "drag " +
                                       std::to_string(width / 2) + " " + std::to_string(y) + " " +
                                       std::to_string(arrow - 25) + " " + std::to_string(y) +
                                       "\nadvance 1\nscreenshot " + (dir / "after.png").string() + "\n")
                                    .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        testpng::Picture before, after;
        ASSERT_TRUE(testpng::readPicture(dir / "before.png", before)) << run.err;
        ASSERT_TRUE(testpng::readPicture(dir / "after.png", after));
        ASSERT_EQ(after.width, width);
        // Painted cells are filled white at half strength over the blue grid.
        for (const int x : {width / 2 + 30, arrow - 30}) {
            SCOPED_TRACE(x);
            EXPECT_GT(int(after.at(x, y)[0]) - int(before.at(x, y)[0]), 40)
                << "the cell under the stroke is not painted";
        }
    }
}

// A quick stroke, its samples many cells apart, paints one band: one shape,
// no question which to keep, and the bars come back.
TEST_F(SketchUserPath, AQuickStrokePaintsOneConnectedShape) {
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const testprog::ProgramRun run =
        lumetra({"--drive", script("tap btn_create\ntap 100 100\ntap 100 100\nadvance 1\n"
                                   "drag 400 150 400 900 0.05\nadvance 1\ntexts\nexpect enabled Clear\n"
                                   "expect enabled Next\ntap Next\nadvance 1\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(run.out.find("Tap on shape"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("revolve: failed"), std::string::npos) << "one shape revolves: " << run.err;
}

// A narrow U drawn on a pad on its side (screen columns 16 and 18 from row
// 2 to 14, the axis on the right) revolves into the same assembly with the
// same settings when the pad is then held upright or the screens are laid
// out for a phone before Next: the drawing keeps its axis. Issue 178: held
// upright, the U was read on its side (16 steps as drawn, 8 after).
TEST_F(SketchUserPath, ANarrowShapeRevolvesAsDrawnAfterATurn) {
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    // Cells of 40 points from (52, 44) on the screen on its side.
    const std::string draw =
        "orientation 3\ntap btn_create\ntap 100 100\ntap 100 100\nadvance 1\n"
        "drag 712 104 712 624\ndrag 712 624 792 624\ndrag 792 624 792 144\nadvance 1\n";
    const std::string revolve =
        "expect enabled Next\ntap Next\nadvance 1\ncall getAssemblyInfo\n"
        "get numDepths1\nget numDepths2\nget modelWidth\n";
    std::string asDrawn;
    for (const char* turn : {"", "orientation 1\n", "orientation 1\nidiom phone\n", "orientation 4\n"}) {
        SCOPED_TRACE(turn);
        std::filesystem::remove_all(dir / "config");
        const testprog::ProgramRun run =
            lumetra({"--drive", script(draw + turn + "advance 1\n" + revolve).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err << run.out;
        EXPECT_EQ(run.out.find("Tap on shape"), std::string::npos) << run.out;
        ASSERT_NE(run.out.find("\"numSteps\""), std::string::npos) << run.out;
        if (asDrawn.empty())
            asDrawn = run.out;
        else
            EXPECT_EQ(run.out, asDrawn) << "another form after the turn";
    }
}

// Before, Next set the model's width to the stock's width in the stock's
// unit written as the model's: a user's preset 0 of 60 x 40 cm made a
// 23.3-in model, 600 x 400 mm a 233-in one, refused without a word. The
// width goes through the unit conversion, so the ring takes the same 7/18 of
// the sheet in every unit, and a size the tool refuses is told.
TEST_F(SketchUserPath, TheSketchTakesTheSameShareOfTheSheetInEveryUnit) {
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const struct {
        const char* preset;  // units (2 cm, 3 mm, 1 ft), width, height, depth
        double inchesPerUnit;
        bool refused;
    } rows[] = {
        {"\"units\", 2, \"width\", 60, \"height\", 40, \"depth\", 0.4", 1 / 2.54, false},
        {"\"units\", 3, \"width\", 600, \"height\", 400, \"depth\", 4", 1 / 25.4, false},
        // 31 ft wide, past the 100 in a model's side may be.
        {"\"units\", 1, \"width\", 80, \"height\", 60, \"depth\", 0.05", 12, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.preset);
        std::filesystem::remove_all(dir / "config");
        std::filesystem::create_directories(dir / "data" / "lumetra");
        write(dir / "data" / "lumetra" / "PyxoLumetraPresets.lua",
              std::string("plist(array(dict(\"name\", \"Mine\", ") + row.preset + ", \"kerf\", 0)))\n");
        const testprog::ProgramRun run = lumetra(
            {"--drive",
             script(std::string("tap btn_create\ntap 384 900\ntap 384 900\nadvance 1\n") + kRingStrokes +
                    "advance 1\ntap Next\nadvance 1\ntexts\nget stockPreset\nget stockWidth\nget modelUnits\n"
                    "get modelWidth\n")
                 .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> out = lumetratest::lines(run.out);
        ASSERT_GE(out.size(), 4u) << run.out;
        EXPECT_EQ(out[out.size() - 4], "0") << run.out;
        EXPECT_EQ(out[out.size() - 2], "0") << "the model is in inches: " << run.out;
        const double stock = std::atof(out[out.size() - 3].c_str()) * row.inchesPerUnit;
        const double model = std::atof(out.back().c_str());
        const bool told = run.out.find("Model Size Refused") != std::string::npos &&
                          run.err.find("modelWidth must be") != std::string::npos;
        EXPECT_EQ(told, row.refused) << run.out << run.err;
        if (row.refused) {
            EXPECT_EQ(out.back(), "8") << "the model keeps the import's size: " << run.out;
            continue;
        }
        EXPECT_NEAR(model / stock, 7.0 / 18, 1e-4) << run.out;
    }
}

}  // namespace
