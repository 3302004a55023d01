// The plans and the manufacturing presets as a user reaches them in
// lumetra: a project that plans saved, the tool "Fab" invoked, its methods
// called by name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "LumetraSupport.h"
#include "support/file_opens.h"

namespace {

namespace fs = std::filesystem;

// XDG_DATA_HOME for as long as it lives; the earlier value comes back.
class FabPlansDataHome {
public:
    explicit FabPlansDataHome(const fs::path& path) {
        if (const char* old = getenv("XDG_DATA_HOME")) mOld = old, mHad = true;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~FabPlansDataHome() {
        if (mHad)
            setenv("XDG_DATA_HOME", mOld.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    std::string mOld;
    bool mHad = false;
};

class FabPlansLines : public lumetratest::LumetraFolder {
protected:
    FabPlansLines() : LumetraFolder("lumetra-fab-plans") {}
};

// The first line that is a whole number, -1 without one.
int fabPlansNumberLine(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return std::stoi(line);
    return -1;
}

TEST_F(FabPlansLines, PlansAreWrittenAndAPresetAddedStaysForTheNextRun) {
    const fs::path project = dir / "r.plyx";
    ASSERT_NO_FATAL_FAILURE(saveRadialProject(project));

    FabPlansDataHome home(dir / "data");
    const fs::path plans = dir / "LayoutPlans.pdf";
    const testprog::ProgramRun first =
        lumetra({"--drive", script("open " + project.string() + "\ninvoke Fab\ncall writeOutputFile \"" +
                                   plans.string() +
                                   "\"\ncall addMfgPreset {\"name\":\"Mine\",\"units\":2,\"width\":60,"
                                   "\"height\":40,\"depth\":0.3,\"kerf\":0.02}\n")
                                .string()});
    if (noDisplay(first)) GTEST_SKIP() << first.err;
    ASSERT_EQ(first.status, 0) << first.err;
    const int sheets = fabPlansNumberLine(first.out);
    ASSERT_GT(sheets, 0) << first.out;
    const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {plans.string()}, dir);
    ASSERT_EQ(info.status, 0) << info.err;
    const std::size_t pages = info.out.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info.out;
    EXPECT_EQ(std::stoi(info.out.substr(pages + 6)), sheets) << info.out;

    const testprog::ProgramRun second = lumetra(
        {"--drive", script("open " + project.string() + "\ninvoke Fab\ncall getMfgPresets\n").string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("\"Mine\""), std::string::npos) << second.out;
    EXPECT_TRUE(fs::exists(dir / "data" / "lumetra" / "PyxoLumetraPresets.lua"));
}

// Issue 192: the user's presets file was read again at every use: each
// preset chosen, each list asked for, each change (four reads of one slow
// file for one line, ten seconds). It is read once per change of the file:
// once for the lines before a preset is added, once after.
TEST_F(FabPlansLines, TheUserPresetsFileIsReadOncePerChange) {
    FabPlansDataHome home(dir / "data");
    const fs::path presetsFolder = dir / "data" / "lumetra";
    fs::create_directories(presetsFolder);
    write(presetsFolder / "PyxoLumetraPresets.lua",
          "plist(array(dict(\"name\", \"Card\", \"units\", 3, \"width\", 600, \"height\", 400, \"depth\", "
          "3, \"kerf\", 0.2),\n"
          "dict(\"name\", \"Plate\", \"units\", 3, \"width\", 500, \"height\", 500, \"depth\", 6, "
          "\"kerf\", 0.2)))\n");
    const fs::path model = cube();
    testprog::FileOpens opens(presetsFolder, "PyxoLumetraPresets.lua");
    const testprog::ProgramRun run = lumetra(
        {"--drive",
         script("open " + model.string() +
                "\ninvoke Fab\ncall getMfgPresets\nset stockPreset 0\nset stockPreset 1\nget stockWidth\n"
                "set stockWidth 20\ncall getMfgPresets\n"
                "call addMfgPreset {\"name\":\"Mine\",\"units\":3,\"width\":300,\"height\":200,"
                "\"depth\":3,\"kerf\":0.1}\n"
                "call getMfgPresets\nset stockPreset 2\nget stockWidth\nset stockPreset 0\nget stockPreset\n")
             .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(opens.count(), 2) << "once before the change, once after";
    // Each line saw the list of its time: the stock widths of Plate and
    // Mine, Mine listed once added, Card chosen last.
    std::vector<std::string> shown;
    for (const std::string& line : lumetratest::lines(run.out))
        if (line == "500" || line == "300" || line == "0" || line.find("\"Mine\"") != std::string::npos)
            shown.push_back(line);
    EXPECT_EQ(shown, (std::vector<std::string>{"500", "    \"name\": \"Mine\",", "300", "0"})) << run.out;
}

}  // namespace
