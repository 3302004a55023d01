// The README is the user's manual: its lumetra section lists the options,
// the kinds of script line and the exit statuses that `lumetra --help` does.
#include <gtest/gtest.h>

#include <sstream>

#include "support/readme_options.h"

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
