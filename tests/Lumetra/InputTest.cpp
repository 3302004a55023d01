// Touch input lines of lumetra's scripts, run as a user runs them: the
// interaction layer's traces (debug channel 35) show what the application
// received and recognised.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LumetraSupport.h"

namespace input_test {
namespace {

namespace fs = std::filesystem;

class LumetraInput : public lumetratest::LumetraFolder {
protected:
    LumetraInput() : LumetraFolder("lumetra-input-test") {}
};

// Where each text first appears after from; npos when it does not.
std::vector<size_t> inOrder(const std::string& text, const std::vector<std::string>& parts) {
    std::vector<size_t> at;
    size_t from = 0;
    for (const std::string& part : parts) {
        const size_t found = from == std::string::npos ? std::string::npos : text.find(part, from);
        at.push_back(found);
        from = found == std::string::npos ? found : found + part.size();
    }
    return at;
}

TEST_F(LumetraInput, ATapADragAndAPinchAreRecognisedInTurn) {
    const fs::path s = script("open " + cube().string() +
                              "\ntap 100 100\nadvance 0.5\ndrag 100 100 300 120\nadvance 0.5\n"
                              "pinch 256 192 40 140\nadvance 0.5\n");
    const testprog::ProgramRun run = lumetra({"--debug", "35", "--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string started = "EventDispatcher: interaction started: ";
    const std::string finished = "EventDispatcher: interaction finished: ";
    for (size_t at :
         inOrder(run.err, {started + "TapTouch", finished + "TapTouch", started + "DragTouch",
                           finished + "DragTouch", started + "DblDragTouch", finished + "DblDragTouch"}))
        EXPECT_NE(at, std::string::npos) << run.err;
    // The view is 384 pixels high: y counts from the bottom in the events.
    EXPECT_NE(run.err.find("phase: TouchBegan  pos: (100,284)"), std::string::npos) << run.err;
    // The pinch's fingers start 40 apart around x 256.
    EXPECT_NE(run.err.find("pos: (236,192)"), std::string::npos);
    EXPECT_NE(run.err.find("pos: (276,192)"), std::string::npos);
}

// A finger held still is a press once the parser's wait is over, which
// only passing time brings; touch lines keep the other fingers down.
TEST_F(LumetraInput, TouchLinesHoldAndMoveFingersAsTimePasses) {
    const fs::path s = script(
        "touch 3 down 50 50\nadvance 0.5\ntouch 3 up 50 50\n"
        "touch 0 down 100 100\ntouch 1 down 200 100\nadvance 0.05\n"
        "touch 0 move 80 100\ntouch 1 move 220 100\ntouch 0 up 80 100\ntouch 1 up 220 100\n");
    const testprog::ProgramRun run = lumetra({"--debug", "35", "--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string started = "EventDispatcher: interaction started: ";
    for (size_t at : inOrder(
             run.err, {"EventParser: timeout", started + "PressTouchInteraction", started + "DblDragTouch"}))
        EXPECT_NE(at, std::string::npos) << run.err;
    // The first finger stays down, still, while the second comes.
    EXPECT_NE(run.err.find("id: 0  phase: TouchStationary  pos: (100,284)"), std::string::npos) << run.err;
}

TEST_F(LumetraInput, ABadInputLineStopsTheScriptNamingIt) {
    struct Case {
        std::string line;  // line 2 of the script
        std::string problem;
    } cases[] = {
        {"touch 1 down 1x0 5", "X must be a whole number from -100000 to 100000, not \"1x0\""},
        {"touch one down 1 5", "ID must be a whole number from 0 to 1000, not \"one\""},
        {"touch 1 press 1 5", "touch takes down, move or up after the finger's ID, not \"press\""},
        {"touch 1 move 1 5", "finger 1 is not down"},
        {"touch 1 down 1 5 6", "touch takes its form: touch ID down|move|up X Y"},
        {"tap 1 2 3", "tap takes its form: tap X Y | tap NAME"},
        {"drag 1 2 3 4 -1", "SECONDS must be a number from 0 to 3600, not \"-1\""},
        {"pinch 1 2 -3 4", "D0 must be a whole number from 0 to 100000, not \"-3\""},
        {"advance soon", "SECONDS must be a number from 0 to 3600, not \"soon\""},
        {"advance nan", "SECONDS must be a number from 0 to 3600, not \"nan\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const testprog::ProgramRun run =
            lumetra({"--drive", script("touch 7 down 1 1\n" + c.line + "\ntap 5 5\n").string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("lumetra: " + c.problem + "\n"), std::string::npos) << run.err;
        EXPECT_NE(
            run.err.find("lumetra: stopped at " + (dir / "s.txt").string() + " line 2: " + c.line + "\n"),
            std::string::npos)
            << run.err;
    }
    const testprog::ProgramRun twice =
        lumetra({"--drive", script("touch 7 down 1 1\ntouch 7 down 2 2\n").string()});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("finger 7 is already down"), std::string::npos) << twice.err;
}

}  // namespace
}  // namespace input_test
