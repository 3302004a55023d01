// The limits lumetra shares with plans, through each front door a user has:
// a drive line writing a tool property, a setting of UI/Properties.lua, a
// function's argument; the texts a data file's functions copy count against
// the script's memory; an image larger than the resource cache is read once
// and refused with the reason.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "support/eps_marks.h"

namespace corelimits {
namespace {

namespace fs = std::filesystem;

class CoreLimits : public lumetratest::LumetraFolder {
protected:
    CoreLimits() : LumetraFolder("lumetra-limits") {}

    // lumetra beside a Data folder of its own, in which the folder changed of
    // Data/Resources is a copy, the rest the build's own; the copy's path.
    fs::path copyOf(const std::string& changed) {
        const fs::path program(LUMETRA_PROGRAM), from = program.parent_path() / "Data" / "Resources";
        const fs::path to = dir / "bin" / "Data" / "Resources";
        fs::create_directories(to);
        std::error_code linked;
        fs::create_hard_link(program, dir / "bin" / "lumetra", linked);
        if (linked) fs::copy_file(program, dir / "bin" / "lumetra");
        for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
            const fs::path name = entry.path().filename();
            if (name == changed)
                fs::copy(entry.path(), to / name, fs::copy_options::recursive);
            else
                fs::create_symlink(entry.path(), to / name);
        }
        return to / changed;
    }
    testprog::ProgramRun copiedLumetra(const std::string& lines) {
        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        return testprog::run_program((dir / "bin" / "lumetra").string(), {"--drive", script(lines).string()},
                                     dir);
    }
    static std::string read(const fs::path& path) {
        std::ostringstream text;
        text << std::ifstream(path, std::ios::binary).rdbuf();
        return text.str();
    }
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

// Issue 185: set numDepths1 2147483647 ended with "out of memory" and
// SIGABRT at 4.3 GB; a stock height of -5, a kerf of -1 and a stock width of
// 1e300 were taken without a word. Each is refused before anything is made,
// in plans' words, and the property keeps its value.
TEST_F(CoreLimits, ToolPropertiesOutsideTheCoreLimitsAreRefusedByName) {
    const fs::path model = cube();
    const struct {
        const char* line;
        const char* refusal;
    } rows[] = {
        {"set numDepths1 2147483647",
         "set numDepths1 refused: numDepths1 must be a whole number from 0 to 10000, not '2147483647'"},
        {"set numDepths2 10001", "numDepths2 must be a whole number from 0 to 10000, not '10001'"},
        {"set numDepths1 2.5", "numDepths1 must be a whole number from 0 to 10000, not '2.5'"},
        {"set stockHeight -5", "set stockHeight refused: stockHeight must be a positive number, not '-5'"},
        {"set kerf -1", "kerf must be a number from 0 to 1 in, not '-1'"},
        {"set stockWidth 1e300", "stockWidth must be at most 1000 in, not '1e+300'"},
        {"set stockUnits 3\nset stockDepth 30000", "stockDepth must be at most 25400 mm, not '30000'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const testprog::ProgramRun run = lumetra(
            {"--drive", script("open " + model.string() + "\ninvoke Fab\n" + row.line + "\n").string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; it keeps its value"), std::string::npos) << run.err;
    }
    // Values inside the limits are taken, and a refused one leaves the held one.
    const testprog::ProgramRun run = lumetra(
        {"--drive", script("open " + model.string() +
                           "\ninvoke Fab\nset numDepths1 12\nset kerf 0.5\nget numDepths1\nget kerf\n")
                        .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lumetratest::lines(run.out),
              (std::vector<std::string>{"opened " + model.string(), "12", "0.5"}));
}

// Issue 192: the tool's other properties were taken as they came: a hole
// diameter or a slice offset of 1e308 sliced to 0 sheets with every line
// succeeding, a model width of 1e308 scaled the model by 1.25e307, -1 was
// stored while the model stayed, a height of 20000 in was taken from a
// property made with the range 0.1 to 100 in; a spacing of 1e-300 was refused
// without a word; true for a count was ignored and "10" refused as 'nan'.
// Each property is held to its range, told in its unit to four digits, and a
// value of another kind is named as given.
TEST_F(CoreLimits, EveryToolPropertyIsHeldToItsRangeAndToldAsGiven) {
    const fs::path model = cube();
    const struct {
        const char* line;
        const char* refusal;
    } rows[] = {
        {"set partDiameter 1e308",
         "set partDiameter refused: partDiameter must be a number from 0 to 1000 in, not "
         "'1e+308'; it keeps its value"},
        {"set sliceOffset 1e308", "sliceOffset must be a number from -1000 to 1000 in, not '1e+308'"},
        {"set minArea -1", "minArea must be a number from 0 to 1000000 sq in, not '-1'"},
        {"set modelWidth 1e308", "modelWidth must be a number from 0.1 to 100 in, not '1e+308'"},
        {"set modelWidth -1", "modelWidth must be a number from 0.1 to 100 in, not '-1'"},
        {"set modelHeight 20000", "modelHeight must be a number from 0.1 to 100 in, not '20000'"},
        {"set modelUnits 1\nset modelDepth 9",
         "modelDepth must be a number from 0.008333 to 8.333 ft, not '9'"},
        {"set depthDist1 1e-300",
         "set depthDist1 refused: depthDist1 must be at least 0.0008 in over the model's 8 in (at most 10000 "
         "slices), not '1e-300'; it keeps its value"},
        {"set depthDist2 0", "depthDist2 must be a positive number, not '0'"},
        {"set numDepths1 true",
         "set numDepths1 refused: numDepths1 takes a number, not 'true'; it keeps its value"},
        {"set numDepths1 \"10\"", "numDepths1 takes a number, not '\"10\"'"},
        {"set kerf [1,2]", "kerf takes a number, not '[1, 2]'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        const testprog::ProgramRun run =
            lumetra({"--drive", script("open " + model.string() + "\ninvoke Fab\n" + row.line +
                                       "\nget modelWidth\nget numDepths1\n")
                                    .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "opened " + model.string() + "\n") << "the line stops the script";
    }
    // Within the ranges every value is taken, a model size scaling the model.
    const testprog::ProgramRun run = lumetra(
        {"--drive", script("open " + model.string() +
                           "\ninvoke Fab\nset partDiameter 0.5\nset sliceOffset -2\nset modelWidth 100\n"
                           "get modelDepth\nset sliceDistribution 2\nset depthDist1 0.5\nget numDepths1\n")
                        .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lumetratest::lines(run.out),
              (std::vector<std::string>{"opened " + model.string(), "100", "200"}));
}

// A diameter of 0 for the registration holes is within its range: the
// stacked peg plate, whose marks are searched for, failed its slicing with
// "invalid grid spacing 0". 0 is no holes: lumetra cuts the plate and saves
// it, plans cuts the project with no hole on its sheets, and the parts,
// glued face to face, still hold together.
TEST_F(CoreLimits, HolesOfDiameterZeroCutThePlateWithoutThem) {
    const fs::path model = dir / "pegs.stl", project = dir / "pegs.plyx";
    shapes::write_stl(model.string(), shapes::peg_plate(11), true);
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + model.string() +
                                   "\ninvoke Fab\nset partDiameter 0\nset sliceMode 1\nsave-as " +
                                   project.string() + "\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("fall apart"), std::string::npos) << run.err;
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "out").string()}, dir);
    ASSERT_EQ(plans.status, 0) << plans.err;
    EXPECT_EQ(plans.err, "");
    int sheets = 0, holes = 0;
    for (; fs::exists(dir / "out" / ("sheet-" + std::to_string(sheets) + ".eps")); ++sheets)
        holes +=
            epsmarks::small_square_holes(read(dir / "out" / ("sheet-" + std::to_string(sheets) + ".eps")), 2);
    EXPECT_GT(sheets, 0);
    EXPECT_EQ(holes, 0);
}

// Issue 192: a stock depth of 1e-300 is within the limits, and the slicing
// it asks for makes no part ("notching error") while every line succeeded.
// The line whose slicing failed fails, as plans fails such a run.
TEST_F(CoreLimits, ADriveLineWhoseSlicingFailsFails) {
    const fs::path model = cube();
    const testprog::ProgramRun run =
        lumetra({"--drive",
                 script("open " + model.string() +
                        "\ninvoke Fab\nset numDepths1 5\nset numDepths2 5\nset sliceMode 2\nset stockDepth "
                        "1e-300\nget stockDepth\n")
                     .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(
        run.err.substr(0, run.err.find("lumetra: stopped at")),
        "lumetra: set stockDepth 1e-300: not sliced: notching error: the geometry library could not finish "
        "this step on this model\n");
    EXPECT_EQ(run.out, "opened " + model.string() + "\n");
}

// Issue 185: lumetra sliced whatever run the tool's values asked for, where
// plans refused it before slicing: 10000 slices of each family crossed were
// cut for minutes into gigabytes, and so were 800000 layers. The slicing
// both programs go through refuses such a run before the slicer starts,
// with plans' numbers and the properties to change, and the line that asked
// for it fails. (Without the refusal these runs end by the processor limit.)
TEST_F(CoreLimits, ARunPastTheLimitsIsRefusedBeforeAnySlicing) {
    const fs::path model = cube();
    const struct {
        const char* lines;
        const char* refusal;
    } rows[] = {
        {"set numDepths1 10000\nset numDepths2 10000\nset sliceMode 2",
         "lumetra: set sliceMode 2: not sliced: too large a run: the 8 x 8 x 8 in model on 16 x 12 x 0.155 "
         "in stock would make about 20000 slices, 100000000 crossings of them; at most 10000 parts, 10000 "
         "sheets and 100000 crossings are made; give fewer numDepths1 and numDepths2 or the model's own "
         "modelUnits\n"},
        {"set sliceMode 1\nset stockDepth 0.00001",
         "lumetra: set stockDepth 0.00001: not sliced: too large a run: the 8 x 8 x 8 in model on 16 x 12 x "
         "0.00001 in stock would make about 800000 layers; at most 10000 parts, 10000 sheets and 100000 "
         "crossings are made; give a thicker stockDepth (the layer thickness) or the model's own "
         "modelUnits\n"},
        // Issue 197: 5,000 x 20 crossing slices (100,000 crossings, at the
        // limit) 0.0016 in apart in 0.155-in stock were notched for minutes
        // and failed; they are refused before slicing, with the reason.
        {"set numDepths1 5000\nset numDepths2 20\nset sliceMode 2",
         "lumetra: set sliceMode 2: not sliced: slices closer than the stock is deep cut into each other: "
         "the "
         "8 x 8 x 8 in model's crossing slices lie 0.0016 in apart, and the stock is 0.155 in deep; give "
         "fewer numDepths1\n"},
        // Before, the radial mode's layers 0.89 in apart in 1000-in
        // stock were cut (9 sheets), its fanned plates gone without a word.
        {"set stockDepth 1000\nset numDepths1 9\nset numDepths2 6\nset sliceMode 4",
         "lumetra: set sliceMode 4: not sliced: slices closer than the stock is deep cut into each other: "
         "the 8 x 8 x 8 in model's crossing slices lie 0.8889 in apart, and the stock is 1000 in deep; give "
         "fewer numDepths1\n"},
        // Issue 197: layers thicker than the model made no part, and the
        // line succeeded; it fails with plans' reason.
        {"set stockDepth 1000\nset sliceMode 1",
         "lumetra: set sliceMode 1: not sliced: nothing to cut: no slice holds a part: the model is 8 x 8 x "
         "8 "
         "in, thinner than its layers, which are 1000 in thick\n"},
        {"set sliceMode 1\nset stockWidth 0.1",
         "lumetra: set stockWidth 0.1: not sliced: the 0.1 x 12 in stock leaves no room for parts: each "
         "stays "
         "0.2594 in clear of every sheet edge (a 5 mm margin and 1/16 in of spacing); give a stockWidth x "
         "stockHeight larger than 0.5187 x 0.5187 in\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.lines);
        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        const testprog::ProgramRun run = testprog::run_program(
            LUMETRA_PROGRAM,
            {"--drive",
             script("open " + model.string() + "\ninvoke Fab\n" + row.lines + "\nquit\n").string()},
            dir, {60});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find("lumetra: stopped at")), row.refusal);
        EXPECT_EQ(run.out, "opened " + model.string() + "\n");
    }
}

// Issue 192: a kerf wider than a label's slack made every label try fit
// maps of 32 x 32 to 1024 x 1024 cells before it shrank: about half a second
// a part, 23 processor seconds for these 52 layers. A finer map cannot keep
// a clearance the coarse one missed by more than its cells, so the label
// shrinks at once, the same label as before.
TEST_F(CoreLimits, AKerfWiderThanALabelsSlackLabelsEveryPartAtOnce) {
    shapes::Mesh post = shapes::cube();
    for (auto& p : post.vertices) p[2] *= 4;
    const fs::path model = dir / "post.stl";
    shapes::write_stl(model.string(), post, true, "post");
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testprog::ProgramRun run = testprog::run_program(
        LUMETRA_PROGRAM,
        {"--drive",
         script("open " + model.string() + "\ninvoke Fab\nset sliceMode 1\nset kerf 1\nquit\n").string()},
        dir, {10});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "opened " + model.string() + "\n");
}

// Issue 185: the shipped setting "ak.tools.Fab.numSlices" set to 2147483647
// took lumetra to 4.3 GB and SIGABRT on importing a form, and a stock width
// of 1e300 was taken. The import goes on without the refused settings, each
// told by name.
TEST_F(CoreLimits, SettingsOutsideTheCoreLimitsAreToldAndNotUsed) {
    const fs::path properties = copyOf("UI") / "Properties.lua";
    std::string text = read(properties);
    replace(text, "\"ak.tools.Fab.numSlices\", 10", "\"ak.tools.Fab.numSlices\", 2147483647");
    replace(text, "\"ak.tools.Fab.stockWidth\", { 16.0,", "\"ak.tools.Fab.stockWidth\", { 1e300,");
    replace(text, "\"ak.tools.Fab.kerf\", { 0.0,", "\"ak.tools.Fab.kerf\", { -1,");
    std::ofstream(properties, std::ios::binary) << text;
    const fs::path model = cube();
    const testprog::ProgramRun run =
        copiedLumetra("open " + model.string() + "\ninvoke Fab\nget stockWidth\nget kerf\nget numDepths1\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* refusal :
         {"the setting ak.tools.Fab.numSlices (UI/Properties.lua) must be a whole number from 1 to 10000, "
          "not "
          "'2147483647'; the setting is not used",
          "the setting ak.tools.Fab.stockWidth (UI/Properties.lua) must be at most 1000 in, not '1e+300'",
          "the setting ak.tools.Fab.kerf (UI/Properties.lua) must be a number from 0 to 1 in, not '-1'"})
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
    const std::vector<std::string> out = lumetratest::lines(run.out);
    ASSERT_EQ(out.size(), 4u) << run.out;
    EXPECT_GT(std::stod(out[1]), 0);
    EXPECT_LE(std::stod(out[1]), 1000);
    EXPECT_EQ(std::stod(out[2]), 0);
    EXPECT_LE(std::stoi(out[3]), 10000);
}

// Issue 185: a preset of the user's presets file with a width of 1e300 and
// a depth of -5 was written to the model while the tool's properties kept
// their values, and the line said "refused" of the width alone. The preset
// is refused whole, by its name and the length, in its own unit; one within
// the limits applies.
TEST_F(CoreLimits, APresetOutsideTheLimitsIsRefusedByItsNameAndLength) {
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    fs::create_directories(dir / "data" / "lumetra");
    write(dir / "data" / "lumetra" / "PyxoLumetraPresets.lua",
          "plist(array(dict(\"name\", \"Card\", \"units\", 3, \"width\", 600, \"height\", 400, \"depth\", "
          "3, \"kerf\", 0.2),\n"
          "dict(\"name\", \"Wide\", \"units\", 3, \"width\", 1e300, \"height\", 400, \"depth\", -5, "
          "\"kerf\", -1)))\n");
    const fs::path model = cube();
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + model.string() +
                                   "\ninvoke Fab\nset stockPreset 0\nget stockWidth\nset stockPreset 1\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("set stockPreset refused: preset 'Wide': width must be at most 25400 mm, not "
                           "'1e+300'; it keeps its value"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(lumetratest::lines(run.out), (std::vector<std::string>{"opened " + model.string(), "600"}));
}

// Issue 185: 10^9 steps asked for 24 GB at once; a profile of many points in
// many steps ran for minutes in the import's repair. Both are refused before
// anything is made; the most steps are taken.
TEST_F(CoreLimits, ARevolveOfTooManyStepsOrVerticesIsRefusedBeforeItIsMade) {
    std::string points = "[0,0";
    for (int i = 1; i <= 1200; ++i) points += ",1," + std::to_string(i * 0.01);
    points += ",0,12.01]";
    const struct {
        std::string line;
        const char* refusal;
    } rows[] = {
        {"call newMeshFromRevolvedPolyline [0,0,1,0,1,4,0,4] 1000000000",
         "newMeshFromRevolvedPolyline failed: the steps (argument 2) must be a whole number from 0 to 1000, "
         "not "
         "'1000000000'"},
        {"call newMeshFromRevolvedPolyline [0,0,1,0,1,4,0,4] -3",
         "the steps (argument 2) must be a whole number from 0 to 1000, not '-3'"},
        // Issue 192: 2.5 steps were revolved in 2, the fraction lost before
        // the check.
        {"call newMeshFromRevolvedPolyline [0,0,1,0,1,4,0,4] 2.5",
         "the steps (argument 2) must be a whole number from 0 to 1000, not '2.5'"},
        {"call newMeshFromRevolvedPolyline " + points + " 1000",
         "a profile of 1202 points in 1000 steps would make 1202000 vertices; at most 250000 are made"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.refusal);
        const testprog::ProgramRun run = lumetra({"--drive", script(row.line + "\n").string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(row.refusal), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing was imported";
    }
    const testprog::ProgramRun run =
        lumetra({"--drive", script("call newMeshFromRevolvedPolyline [0,0,1,0,1,4,0,4] 1000\n").string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "true\n");
}

// Issue 185: each createStringPty copied its text out of Lua unseen by the
// script's 32 MB: a loop at the top of UI/Properties.lua took lumetra to
// gigabytes. The copies count against the script's memory, which stops it.
TEST_F(CoreLimits, TextsAPropertyScriptCopiesCountAgainstItsMemory) {
    const fs::path properties = copyOf("UI") / "Properties.lua";
    const std::string shipped = read(properties);
    const testprog::ProgramRun before = copiedLumetra("quit\n");
    if (noDisplay(before)) GTEST_SKIP() << before.err;
    ASSERT_EQ(before.status, 0) << before.err;
    std::ofstream(properties, std::ios::binary)
        << "local t = string.rep('x', 2^20) for i = 1, 200 do createStringPty({}, 'n' .. i, t) end\n"
        << shipped;
    const testprog::ProgramRun run = copiedLumetra("quit\n");
    EXPECT_LT(run.status, 128) << run.err;
    EXPECT_NE(run.err.find("Lua parse failed: " + properties.string() + ": needs more than 32 MB of memory"),
              std::string::npos)
        << run.err;
    EXPECT_LT(run.peak_kb, before.peak_kb + 64 * 1024) << "before: " << before.peak_kb << " kB";
}

// A PNG of width x height pixels of one grey.
void writeGreyPng(const fs::path& path, int width, int height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_GRAY;
    const std::vector<png_byte> pixels(std::size_t(width) * std::size_t(height), 0x80);
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

// Issue 185: a 3000 x 3000 side texture, larger than the 24 MB resource
// cache, was read again for every part of the assembly (257 reads, 22 s). It
// is read once, and refused with the reason; the assembly is drawn.
TEST_F(CoreLimits, AnImageLargerThanTheCacheIsReadOnceAndRefusedWithTheReason) {
    const fs::path side = copyOf("DMD") / "CardboardSide.png";
    ASSERT_NO_FATAL_FAILURE(writeGreyPng(side, 3000, 3000));
    const fs::path model = cube(), picture = dir / "a.png";
    const testprog::ProgramRun run =
        copiedLumetra("open " + model.string() + "\ninvoke Fab\nset sliceMode 1\nset stage 8\nsnapshot " +
                      picture.string() + "\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string refusal = "The image " + side.string() +
                                " is not drawn: its 3000 x 3000 pixels take 34.3 MB, more than the 24 MB the "
                                "image cache holds";
    EXPECT_EQ(count(run.err, refusal), 1) << run.err;
    EXPECT_TRUE(fs::exists(picture));
}

}  // namespace
}  // namespace corelimits
