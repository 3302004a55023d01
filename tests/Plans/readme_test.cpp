// The README is the user's manual: its plans section lists the options and
// states the exit statuses that `plans --help` does.
#include <gtest/gtest.h>

#include "support/readme_options.h"

TEST(PlansReadme, OptionTableAndExitStatusesAreTheHelps) {
    int status = -1;
    const std::string help = readme::output_of(PLANS_PROGRAM, {"--help"}, &status);
    EXPECT_EQ(status, 0);
    const std::set<std::string> listed = readme::help_options(help);
    ASSERT_GT(listed.size(), 5u) << help;
    const std::string text = readme::section(README_PATH, "plans");
    ASSERT_FALSE(text.empty()) << "no \"## plans\" section in " << README_PATH;
    EXPECT_EQ(readme::table_options(text), listed) << "the README's option table and plans --help differ";
    const std::string statuses = readme::exit_status_paragraph(help);
    ASSERT_FALSE(statuses.empty()) << help;
    EXPECT_EQ(readme::exit_status_paragraph(text), statuses);
}

// The --slice-depth default differs by mode: 0.6 between crossing slices,
// the stock depth (0.155) for stacked layers. Both the README's table and
// --help say each (issue 179).
TEST(PlansReadme, SliceDepthDefaultIsSaidForEachMode) {
    const std::string text = readme::section(README_PATH, "plans");
    const std::size_t row = text.find("\n| `--slice-depth D` |");
    ASSERT_NE(row, std::string::npos) << "no --slice-depth row in the README's plans table";
    const std::size_t from = text.find('|', row + 2) + 1, to = text.find('|', from);
    const std::string cell = text.substr(from, to - from);
    for (const char* said : {"0.6", "crossing", "0.155", "stacked"})
        EXPECT_NE(cell.find(said), std::string::npos) << "the README's default cell: " << cell;
    const std::string help = readme::squeezed(readme::output_of(PLANS_PROGRAM, {"--help"}));
    const std::size_t entry = help.find("--slice-depth D ");
    ASSERT_NE(entry, std::string::npos) << help;
    const std::string said = help.substr(entry, help.find(" --stock", entry) - entry);
    for (const char* value : {"default 0.6", "stacked", "default 0.155"})
        EXPECT_NE(said.find(value), std::string::npos) << said;
}

// The room a part gets on a sheet is the stock less the 5 mm margin and the
// 1/16 in spacing the layout keeps from each edge: the README and --help say
// both, and what that leaves of a 2 x 2 in stock (issue 184).
TEST(PlansReadme, TheRoomAPartGetsIsSaid) {
    const std::string text = readme::squeezed(readme::section(README_PATH, "plans"));
    for (const char* said :
         {"The room a part gets on a sheet is the stock less 5 mm of margin and 1/16 in of spacing from each "
          "edge",
          "1.481 x 1.481 in on a 2 x 2 in stock"})
        EXPECT_NE(text.find(said), std::string::npos) << said;
    const std::string help = readme::squeezed(readme::output_of(PLANS_PROGRAM, {"--help"}));
    for (const char* said :
         {"5 mm clear of every sheet edge and 1/16 in more", "1.481 x 1.481 in on a 2 x 2 in"})
        EXPECT_NE(help.find(said), std::string::npos) << said << "\n" << help;
}
