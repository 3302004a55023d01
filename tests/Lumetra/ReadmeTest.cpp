// The README is the user's manual: its lumetra section lists the options,
// the kinds of script line and the exit statuses that `lumetra --help` does.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>

#include "support/readme_options.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

TEST(LumetraReadme, OptionsLinesAndExitStatusesAreTheHelps) {
    int status = -1;
    const std::string help = readme::output_of(LUMETRA_PROGRAM, {"--help"}, &status);
    EXPECT_EQ(status, 0);
    const std::set<std::string> listed = readme::help_options(help);
    ASSERT_GE(listed.size(), 3u) << help;
    const std::string text = readme::section(README_PATH, "lumetra");
    ASSERT_FALSE(text.empty()) << "no \"## lumetra\" section in " << README_PATH;
    EXPECT_EQ(readme::table_options(text), listed) << "the README's option table and lumetra --help differ";
    const std::string statuses = readme::exit_status_paragraph(help);
    ASSERT_FALSE(statuses.empty()) << help;
    EXPECT_EQ(readme::exit_status_paragraph(text), statuses);

    // Each line the help lists ("  open FILE   meaning") has its row in the README's table of lines.
    std::istringstream lines(help);
    int kinds = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.size() < 3 || line.rfind("  ", 0) != 0 || line[2] == ' ' || line[2] == '-') continue;
        const std::string form = line.substr(2, line.find("  ", 2) - 2);
        ++kinds;
        // A bar inside a table cell is written \|.
        std::string cell;
        for (char c : form) cell += c == '|' ? std::string("\\|") : std::string(1, c);
        EXPECT_NE(text.find("| `" + cell + "` |"), std::string::npos) << "the README has no row for " << form;
    }
    EXPECT_GE(kinds, 3) << help;
}

namespace readmeexamples {
namespace {

// The README's sh block that holds marker, with the programs it names by
// their build paths taken from this build.
std::string example(const std::string& text, const std::string& marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string::npos) return {};
    const std::size_t begin = text.rfind("```sh\n", at), end = text.find("```", at);
    if (begin == std::string::npos || end == std::string::npos) return {};
    std::string block = text.substr(begin + 6, end - begin - 6);
    for (const auto& [name, path] : {std::pair<std::string, std::string>{"build/lumetra", LUMETRA_PROGRAM},
                                     std::pair<std::string, std::string>{"build/plans", PLANS_PROGRAM}})
        for (std::size_t k = block.find(name); k != std::string::npos; k = block.find(name, k + path.size()))
            block.replace(k, name.size(), path);
    return block;
}

// Before, the --debug 35 example piped standard output to grep while
// the traces go to standard error, and opened a cube.stl the README never
// makes: as written it printed nothing. Run as written, in a folder of its
// own, each example prints what the README says, and leaves its files
// there.
TEST(LumetraReadme, TheDriveExamplesWorkAsWritten) {
    const std::string text = readme::section(README_PATH, "lumetra");
    testprog::ScratchFolder folder("lumetra-readme");
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (folder.path / "config").c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (folder.path / "data").c_str());
    const testenv::ScopedEnv cache("XDG_CACHE_HOME", (folder.path / "cache").c_str());
    const struct {
        const char* marker;
        const char* printed;
    } rows[] = {
        {"--debug 35 --drive",
         "EventDispatcher: interaction started: TapTouch\nEventDispatcher: interaction started: "
         "DragTouch\nEventDispatcher: interaction started: DblDragTouch\n"},
        {"snapshot c.png 200x150", "opened p.plyx\nopened t.stl\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.marker);
        const std::string block = example(text, row.marker);
        ASSERT_FALSE(block.empty()) << "no example with " << row.marker;
        // The shell starts in the test's folder: the program's own stays as
        // it was (it gathered the examples' files, run after run).
        const testprog::ProgramRun run = testprog::run_program(
            "/bin/sh", {"-c", "cd \"$0\" || exit 1\n" + block, folder.path.string()}, folder.path, {120});
        if (run.err.find("no EGL display") != std::string::npos) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        // After what plans prints of the project it saves.
        const std::size_t first = run.out.find(std::string(row.printed).substr(0, 6));
        ASSERT_NE(first, std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.substr(first), row.printed) << run.out << run.err;
    }
    for (const char* made : {"p.plyx", "s.txt", "t.stl", "e.png", "c.png"})
        EXPECT_TRUE(std::filesystem::exists(folder.path / made))
            << made << " was not made in the test's folder";
}

}  // namespace
}  // namespace readmeexamples
