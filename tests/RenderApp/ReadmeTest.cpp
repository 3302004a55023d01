// The README is the user's manual: its render section lists the options and
// states the exit statuses that `render --help` does.
#include <gtest/gtest.h>

#include "support/readme_options.h"

TEST(RenderReadme, OptionTableAndExitStatusesAreTheHelps) {
    int status = -1;
    const std::string help = readme::output_of(RENDER_PROGRAM, {"--help"}, &status);
    EXPECT_EQ(status, 0);
    const std::set<std::string> listed = readme::help_options(help);
    ASSERT_GE(listed.size(), 3u) << help;
    const std::string text = readme::section(README_PATH, "render");
    ASSERT_FALSE(text.empty()) << "no \"## render\" section in " << README_PATH;
    EXPECT_EQ(readme::table_options(text), listed) << "the README's option table and render --help differ";
    const std::string statuses = readme::exit_status_paragraph(help);
    ASSERT_FALSE(statuses.empty()) << help;
    EXPECT_EQ(readme::exit_status_paragraph(text), statuses);
}
