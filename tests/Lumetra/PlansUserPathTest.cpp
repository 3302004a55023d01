// The cutting plans as a user reaches them in lumetra, headless: the first
// kit (a radially sliced vase) opened, its plans shown and mailed, and Done
// asking "Save Project?", as the kit's model has no file of the user's yet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LumetraSupport.h"

namespace {

namespace fs = std::filesystem;

class PlansUserPath : public lumetratest::LumetraFolder {
protected:
    PlansUserPath() : LumetraFolder("lumetra-plans-path") {}
};

TEST_F(PlansUserPath, AKitShowsItsSheetsMailsThemAndAsksToSaveOnTheWayBack) {
    const fs::path tmp = dir / "tmp", bin = dir / "bin", mailed = dir / "mailed.pdf";
    fs::create_directories(tmp);
    fs::create_directories(bin);
    // A stand-in mail command that keeps what it was given.
    write(bin / "xdg-email", "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = --attach ] && /bin/cp \"$2\" '" +
                                 mailed.string() + "'; shift; done\n");
    fs::permissions(bin / "xdg-email", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const testenv::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    const testenv::ScopedEnv paths("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());

    const testprog::ProgramRun run = lumetra(
        {"--drive", script("tap btn_kits\ntap item:0\ntap Lumetra\nexpect title \"Cut Layout\"\ntexts\n"
                           "tap Export\nsheet press \"Email PDF Plans\"\nadvance until idle\ntap Done\n"
                           "sheet press \"Don't Save\"\nexpect depth 1\n")
                        .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(fs::exists(mailed)) << run.out;
    const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {mailed.string()}, dir);
    ASSERT_EQ(info.status, 0) << info.err;
    const std::size_t at = info.out.find("Pages:");
    ASSERT_NE(at, std::string::npos);
    const int pages = std::stoi(info.out.substr(at + 6));
    ASSERT_GT(pages, 0);
    char counter[32];
    std::snprintf(counter, sizeof counter, "01 of %02d", pages);
    const std::vector<std::string> texts = lumetratest::lines(run.out);
    EXPECT_NE(std::find(texts.begin(), texts.end(), counter), texts.end()) << run.out;
    // The screen took its file away when it went.
    EXPECT_FALSE(fs::exists(tmp / "LayoutPlans.pdf"));
}

}  // namespace
