// The revolve sketch as a user reaches it in lumetra, headless: the create
// button, the help slides tapped through, a ring of cells painted with four
// strokes, and Next on to the assembly of the revolved ring with the
// fabrication settings its size gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LumetraSupport.h"

namespace {

namespace fs = std::filesystem;

class SketchUserPath : public lumetratest::LumetraFolder {
protected:
    SketchUserPath() : LumetraFolder("lumetra-sketch-path") {}
};

TEST_F(SketchUserPath, ARingPaintedOnTheGridRevolvesIntoTheAssembly) {
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    // On a pad held upright the grid has 17 x 23 cells of 40 points from (44, 52); the ring's cells are
    // columns and rows 10 to 12, and each stroke after the first begins where the one before ended.
    const testprog::ProgramRun run = lumetra(
        {"--drive",
         script("tap btn_create\nexpect title \"Draw a Shape\"\n"
                "tap 384 900\ntap 384 900\nadvance 1\n"
                "drag 464 472 544 472\ndrag 544 472 544 552\ndrag 544 552 464 552\ndrag 464 552 464 472\n"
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
    // trunc(3 / 23 * 8 + 1), numDepths2 is capped at 6 and the model is 7 / 18 of the stock wide.
    EXPECT_EQ(settings, (std::vector<std::string>{"0", "2", "6", "24", "9.33333", "YES"})) << run.out;
}

}  // namespace
