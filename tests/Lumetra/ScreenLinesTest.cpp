// lumetra's screens worked headless through the driver's screen lines, as a
// user goes from the main menu to the kits and back; the settings file is
// the program's own, in the scratch folder.

#include <gtest/gtest.h>

#include <cstring>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace fs = std::filesystem;

namespace {

class ScreenLines : public lumetratest::LumetraFolder {
protected:
    ScreenLines() : LumetraFolder("lumetra-screens") {}
    std::string at(const char* name) const { return (dir / name).string(); }
    testprog::ProgramRun drive(const std::string& lines) {
        return lumetra({"--drive", script(lines).string()});
    }
};

// The rows of the picture from 0 to rows differ somewhere between a and b.
bool topRowsDiffer(const testpng::Picture& a, const testpng::Picture& b, int rows) {
    for (int y = 0; y < rows; ++y)
        if (std::memcmp(a.at(0, y), b.at(0, y), std::size_t(a.width) * 4) != 0) return true;
    return false;
}

TEST_F(ScreenLines, MenuToKitsAndBack) {
    const testprog::ProgramRun run =
        drive("screenshot " + at("m.png") +
              "\ntap btn_kits\nexpect depth 2\nexpect title \"Pyxo Lumetra Kits\"\n"
              "screenshot " +
              at("k.png") + "\nback\nexpect depth 1\ndefaults get SkipStartupSlideshow\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "YES\n");
    testpng::Picture menu, kits;
    ASSERT_TRUE(testpng::readPicture(dir / "m.png", menu));
    ASSERT_TRUE(testpng::readPicture(dir / "k.png", kits));
    ASSERT_EQ(menu.width, 768);
    ASSERT_EQ(menu.height, 1024);
    ASSERT_EQ(kits.width, 768);
    // The menu hides the navigation bar; the kits show it, in the bar colour.
    EXPECT_TRUE(topRowsDiffer(menu, kits, 44));
    const unsigned char* bar = kits.at(700, 30);
    EXPECT_NEAR(bar[0], 14, 12);
    EXPECT_NEAR(bar[1], 50, 12);
    EXPECT_NEAR(bar[2], 104, 12);
    // The menu's logo and buttons were drawn: not all of it is the background.
    EXPECT_NE(std::memcmp(menu.at(384, 380), menu.at(10, 380), 3), 0);
    EXPECT_EQ(std::system(("pngcheck -q " + (dir / "m.png").string() + " >/dev/null").c_str()), 0);
}

TEST_F(ScreenLines, AFailingExpectationNamesItsLine) {
    const testprog::ProgramRun run =
        drive("expect depth 1\nexpect depth 3\nscreenshot " + at("never.png") + "\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("expected 3 screens stacked, there are 1"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 2: expect depth 3"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "never.png"));
}

// The first launch sets both settings; a later one keeps what the user set.
TEST_F(ScreenLines, FirstLaunchSettingsAndLaterLaunches) {
    testprog::ProgramRun run = drive("defaults get ToolbarPreference\ndefaults set ToolbarPreference NO\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "YES\n");
    run = drive(
        "defaults get ToolbarPreference\ndefaults get SkipStartupSlideshow\ndefaults set Count 7\n"
        "defaults set Name \"a b\"\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "NO\nYES\n");
    run = drive("defaults get Count\ndefaults get Name\ndefaults get Missing\n");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "7\na b\n");
    EXPECT_NE(run.err.find("no setting is called \"Missing\""), std::string::npos) << run.err;
}

// Each screen line with what it reports when the screen does not match.
TEST_F(ScreenLines, LinesThatFailSayWhy) {
    const struct {
        const char* lines;
        const char* problem;
    } cases[] = {
        {"tap btn_nothing\n", "nothing on the screen is called \"btn_nothing\""},
        {"back\n", "this is the first screen"},
        {"alert press OK\n", "no alert is shown"},
        {"sheet press Radial\n", "no action sheet is shown"},
        {"expect title Kits\n", "expected the title \"Kits\", the screen's title is \"\""},
        {"expect text Hello\n", "no text on the screen reads \"Hello\""},
        {"expect enabled btn_nothing\n", "nothing on the screen is called \"btn_nothing\""},
        {"expect size 3\n", "expect takes title, enabled, depth, text or items"},
        {"expect items two\n", "expect items takes a whole number of items, not \"two\""},
        {"expect items 2\n", "expected 2 items, but no table or grid is shown"},
        {"idiom watch\n", "idiom takes phone or pad"},
        {"orientation 5\n", "orientation takes 1 to 4"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun run = drive(c.lines);
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << c.lines << run.err;
    }
}

// The menu's load button shows the saved projects of the library folder:
// the presets and the temporary document beside them are no projects.
TEST_F(ScreenLines, LoadShowsTheSavedProjects) {
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
    const fs::path library = dir / "data" / "lumetra";
    fs::create_directories(library);
    const fs::path kits = fs::path(LUMETRA_PROGRAM).parent_path() / "Data/Resources/media/Library/Forms";
    fs::copy_file(kits / "Vase.plyx", library / "Vase copy.plyx");
    fs::copy_file(kits / "Torus.plyx", library / "LumetraMobile-2026-01-02-03-04-05.plyx");
    fs::copy_file(kits / "Egg.plyx", library / "temporarySerialiation.dpf");
    write(library / "PyxoLumetraPresets.lua", "presets = {}\n");
    const testprog::ProgramRun run =
        drive("tap btn_load\nexpect title Load\nexpect items 2\nexpect items 3\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("expected 3 items in the table or grid shown, it holds 2"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("line 4"), std::string::npos) << run.err;
}

// Turned and on a phone, the menu still leads to its screens; the whole
// screen turns with it.
TEST_F(ScreenLines, TurnedPhoneScreens) {
    const testprog::ProgramRun run = drive(
        "idiom phone\norientation 3\nexpect enabled btn_create\ntap btn_create\nexpect depth 2\n"
        "screenshot " +
        at("l.png") + "\nback\ntap btn_load\nexpect depth 2\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    testpng::Picture turned;
    ASSERT_TRUE(testpng::readPicture(dir / "l.png", turned));
    EXPECT_EQ(turned.width, 1024);
    EXPECT_EQ(turned.height, 768);
}

// A memory warning clears the core's caches (its trace says so) and the
// document lines go on working under the screens.
TEST_F(ScreenLines, MemoryWarningClearsTheCaches) {
    const fs::path model = cube();
    const testprog::ProgramRun run = lumetra(
        {"--debug", "16", "--drive",
         script("open " + model.string() + "\nmemory-warning\nsnapshot " + at("c.png") + "\n").string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Clearing"), std::string::npos) << run.err;
    EXPECT_TRUE(fs::exists(dir / "c.png"));
}

}  // namespace
