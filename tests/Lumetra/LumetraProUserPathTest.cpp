// The edition information screen as a user reaches it in lumetra, headless:
// the kits from the menu, their information button, the clip playing (two
// screenshots half a second apart differ in the player's place alone) and
// the web page button reaching the browser that $BROWSER names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace propath {

namespace fs = std::filesystem;

class LumetraProUserPath : public lumetratest::LumetraFolder {
protected:
    LumetraProUserPath() : LumetraFolder("lumetra-pro-path") {}
};

TEST_F(LumetraProUserPath, KitsButtonShowsTheClipAndTheWebPageOpensInTheBrowser) {
    const fs::path record = dir / "opened.txt";
    const fs::path browser = dir / "browser.sh";
    write(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    fs::permissions(browser, fs::perms::owner_all);
    const testenv::ScopedEnv browserEnv("BROWSER", browser.c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const std::string before = (dir / "a.png").string(), after = (dir / "b.png").string();
    const testprog::ProgramRun run =
        lumetra({"--drive", script("tap btn_kits\ntap \"About Lumetra Pro\"\nexpect title \"Pyxo Lumetra\"\n"
                                   "expect text \"Import your own 3D models\"\nscreenshot \"" +
                                   before + "\"\nadvance 0.5\nscreenshot \"" + after +
                                   "\"\ntap \"Visit the Pyxo Lumetra Pro Web Page\"\nadvance 0.5\n"
                                   "back\nexpect title \"Pyxo Lumetra Kits\"\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // xdg-open may still be on its way when lumetra ends.
    std::string opened;
    for (int wait = 0; wait < 200 && opened.empty(); ++wait) {
        std::ifstream in(record);
        std::getline(in, opened);
        if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(opened, "https://www.torvanex.com/lumetra/");

    testpng::Picture start, later;
    ASSERT_TRUE(testpng::readPicture(before, start));
    ASSERT_TRUE(testpng::readPicture(after, later));
    ASSERT_EQ(start.width, later.width);
    ASSERT_EQ(start.height, later.height);
    // What changed lies inside the 640 x 360 player view at x 66 on a pad held upright.
    int left = start.width, right = -1, top = start.height, bottom = -1;
    for (int y = 0; y < start.height; ++y)
        for (int x = 0; x < start.width; ++x)
            if (!std::equal(start.at(x, y), start.at(x, y) + 3, later.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "the clip did not move on";
    EXPECT_GE(left, 66);
    EXPECT_LT(right, 66 + 640);
    EXPECT_LT(bottom - top, 360);
}

// The clip's decoder is a module beside the program: a program without it
// says why the clip does not play, and the screen stays as with a damaged
// clip.
TEST_F(LumetraProUserPath, WithoutTheVideoModuleTheClipIsSaidNotToPlay) {
    const fs::path program = fs::path(LUMETRA_PROGRAM), alone = dir / "alone";
    fs::create_directory(alone);
    std::error_code linked;
    fs::create_hard_link(program, alone / "lumetra", linked);
    if (linked) fs::copy_file(program, alone / "lumetra");
    fs::create_directory_symlink(program.parent_path() / "Data", alone / "Data");
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testprog::ProgramRun run = testprog::run_program(
        (alone / "lumetra").string(),
        {"--drive", script("tap btn_kits\ntap \"About Lumetra Pro\"\nexpect title \"Pyxo Lumetra\"\n"
                           "advance 0.5\nexpect text \"Import your own 3D models\"\n")
                        .string()},
        dir);
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("lumetra: cannot play the video "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": the video module cannot be loaded ("), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("lumetra-video.so"), std::string::npos) << run.err;
}

}  // namespace propath
