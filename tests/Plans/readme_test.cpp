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
