// The kits and the assembly worked headless through lumetra's driver, as a
// user goes from the main menu to a kit's assembly: the grid's and the tool
// bar's items tapped by their places, the playback stepping on the
// script's clock, and the driver's words when a tap cannot happen.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "LumetraSupport.h"

namespace {

class AssemblyLines : public lumetratest::LumetraFolder {
protected:
    AssemblyLines() : LumetraFolder("lumetra-assembly") {}
    // The plans screen writes its plans in the temporary folder: this run's own.
    testenv::ScopedEnv tmp{"TMPDIR", dir.c_str()};
    testprog::ProgramRun drive(const std::string& lines) {
        return lumetra({"--drive", script(lines).string()});
    }
};

// The lines printed by the script's call, expect and texts lines; the
// renderer's notes on its frame buffer are left out.
std::vector<std::string> printed(const std::string& out) {
    std::vector<std::string> kept;
    for (const std::string& line : lumetratest::lines(out))
        if (line.rfind("GL_FRAMEBUFFER", 0) != 0) kept.push_back(line);
    return kept;
}

TEST_F(AssemblyLines, FromTheMenuToAKitsAssemblyAndItsPlayback) {
    // The first kit's part names and step count, as the screen shows them.
    testprog::ProgramRun run = drive(
        "tap btn_kits\ntap item:0\nadvance 1\ncall getAssemblyInfo\nset assemblyTimeParam 2\ncall "
        "getAssemblyInfo\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // Two objects, a field a line.
    std::vector<std::string> info(1);
    for (const std::string& line : printed(run.out)) {
        info.back() += line;
        if (line == "}") info.emplace_back();
    }
    ASSERT_EQ(info.size(), 3u) << run.out;
    const auto field = [](const std::string& json, const std::string& key) {
        const std::size_t at = json.find("\"" + key + "\": ");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + key.size() + 4;
        const std::size_t end =
            json[from] == '"' ? json.find('"', from + 1) + 1 : json.find_first_of(",}", from);
        return json.substr(from, end - from);
    };
    const std::string steps = field(info[0], "numSteps");
    ASSERT_GT(std::atoi(steps.c_str()), 2) << info[0];
    const std::string last = field(info[0], "partName"), second = field(info[1], "partName");
    ASSERT_GE(last.size(), 2u) << info[0];
    const auto title = [&](const std::string& name, const std::string& step) {
        return "expect title \"" + name.substr(1, name.size() - 2) + " (" + step + " of " + steps + ")\"\n";
    };

    // The intro, a step a frame, ends on the last step; play starts again from the first
    // and steps once a second; pause stops it. The turntable is stopped
    // first: the frames it turns are not what this is about.
    run = drive("tap btn_kits\nexpect title \"Pyxo Lumetra Kits\"\ntap item:0\nadvance 1\n" +
                title(last, steps) + "tap Turntable\ntap toolbar:4\nexpect enabled Pause\nadvance 1\n" +
                title(second, "2") +
                "tap toolbar:4\nexpect enabled Play\ntap Previous\ntexts\n# the plans\ntap Lumetra\n"
                "expect title \"Cut Layout\"\ntexts\ncall writeOutputFile \"" +
                (dir / "again.pdf").string() + "\"\n");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> texts = printed(run.out);
    for (const char* shown : {"Slicing", "Turntable", "Previous", "Play", "Next", "Lumetra"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), shown), texts.end()) << shown << " in\n" << run.out;
    // The plans screen counts the sheets of the plans it wrote; the same
    // plans written again have as many pages.
    const testprog::ProgramRun pdfinfo =
        testprog::run_program("/usr/bin/pdfinfo", {(dir / "again.pdf").string()}, dir);
    ASSERT_EQ(pdfinfo.status, 0) << pdfinfo.err;
    const std::size_t pages = pdfinfo.out.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << pdfinfo.out;
    char counter[32];
    std::snprintf(counter, sizeof counter, "01 of %02d", std::atoi(pdfinfo.out.c_str() + pages + 6));
    EXPECT_NE(std::find(texts.begin(), texts.end(), counter), texts.end()) << counter << " in\n" << run.out;
    EXPECT_EQ(texts.back(), std::to_string(std::atoi(pdfinfo.out.c_str() + pages + 6)));
}

// A tap by place that cannot happen names the reason and the line.
TEST_F(AssemblyLines, TapsByPlaceThatCannotHappen) {
    const struct {
        const char* lines;
        const char* problem;
    } cases[] = {
        {"tap item:0\n", "no table or grid is shown"},
        {"tap btn_kits\ntap item:7\n", "no item 7 in the grid shown: it has 7 items"},
        {"tap btn_kits\ntap item:x\n", "tap item:N takes a whole number N from 0, not \"item:x\""},
        {"tap btn_kits\ntap toolbar:0\n", "no tool bar is shown"},
        {"tap btn_kits\ntap item:0\ntap toolbar:1\n", "item 1 of the tool bar is a space"},
        {"tap btn_kits\ntap item:0\ntap toolbar:7\n", "no item 7 in the tool bar shown: it has 7 items"},
        // A kit keeps the slicing it came with.
        {"tap btn_kits\ntap item:0\ntap toolbar:0\n", "item 0 of the tool bar is disabled"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun run = drive(c.lines);
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_NE(run.err.find(std::string("lumetra: ") + c.problem + "\n"), std::string::npos) << run.err;
    }
}

}  // namespace
