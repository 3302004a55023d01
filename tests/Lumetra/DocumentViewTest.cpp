// The document's 3D view as lumetra's driver works it in the test process:
// the mouse's gestures (a press held before it drags, wheel notches both
// ways, quick drags that must not take the camera under the ground), the
// screenshot that shows the document where the screens place it, and the
// frames drawn only when what they show changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "FreshAppFolders.h"
#include "Host/akGLRenderer.h"
#include "Host/akHostDriver.h"
#include "Host/akHostSession.h"
#include "Host/akPointerTouches.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmAppDelegate.h"
#include "support/GLContext.h"
#include "support/png_picture.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/shapes.h"

// One namespace for the whole file: it is built together with the other
// test files.
namespace documentview {

namespace fs = std::filesystem;

class DocumentView : public gltest::GLTest {
protected:
    testprog::ScratchFolder folder{"lumetra-document-view"};
    testenv::ScopedEnv data{"XDG_DATA_HOME", (folder.path / "data").c_str()};
    testenv::ScopedEnv tmp{"TMPDIR", folder.path.c_str()};
    screenapp::FreshAppFolders appFolders;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();

    ~DocumentView() override {
        std::fclose(out);
        std::fclose(err);
        vnPlatform::Screen::main().reset();
    }

    // Lines run as a script's; each must run.
    static void run(akHost::Driver& driver, const std::vector<std::string>& texts) {
        for (const std::string& text : texts) {
            akHost::ScriptLine line;
            line.text = text;
            std::string problem;
            ASSERT_TRUE(akHost::splitWords(text, line.words, problem)) << problem;
            ASSERT_EQ(driver.runLine(line), akHost::Driver::kNext) << text;
        }
    }
    std::string cube() {
        const fs::path path = folder.path / "cube.stl";
        shapes::write_stl(path.string(), shapes::cube(), true, "cube");
        return path.string();
    }
    // The wheel turned count times by each notches at the view's middle, its
    // fingers handed over as touch lines at their times, then a second; the
    // clock moves on by the time that passed.
    static void turnWheel(akHost::Driver& driver, akHost::PointerTouches& pointer, double& clock, int count,
                          int each);
    static vnGeom::Camera camera(akHost::Driver& driver) {
        akUI::Document* document = driver.session().application().getCurrentDocument();
        return document->getDataModel()->getCamera()->camera();
    }
};

// The cube is opened scaled to 8 units a side, centred on the origin: its
// bottom, where the ground lies, is at z -4.
constexpr double kGround = -4;

// A script line made as printf makes text.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

double apart(const vnLinear::Point& a, const vnLinear::Point& b) { return (a - b).length(); }

void DocumentView::turnWheel(akHost::Driver& driver, akHost::PointerTouches& pointer, double& clock,
                             int count, int each) {
    for (int i = 0; i < count; ++i) pointer.wheel(256, 192, each, clock);
    double passed = 0;
    for (const akHost::PointerTouches::Timed& timed : pointer.take()) {
        if (timed.delay > passed) {
            run(driver, {format("advance %.6f", timed.delay - passed)});
            passed = timed.delay;
        }
        for (const akHost::PlatformTouch& touch : timed.batch) {
            const char* change = touch.phase == akHost::PlatformTouch::kBegan   ? "down"
                                 : touch.phase == akHost::PlatformTouch::kMoved ? "move"
                                 : touch.phase == akHost::PlatformTouch::kEnded ? "up"
                                                                                : nullptr;
            if (!change) continue;
            run(driver, {format("touch %d %s %ld %ld", int(touch.handle), change, std::lround(touch.x),
                                std::lround(touch.y))});
        }
    }
    run(driver, {"advance 1"});
    clock += passed + 1;
}

// However a left drag starts, at once or after the finger rested past the
// parser's press limit, it orbits once it moves past the slop.
TEST_F(DocumentView, ALeftDragOrbitsAtOnceOrAfterAPause) {
    for (const char* pause : {"0", "0.25", "0.5", "2"}) {
        SCOPED_TRACE(pause);
        akHost::Driver driver("lumetra", gltest::view(), out, err);
        ASSERT_TRUE(driver.start());
        ASSERT_TRUE(driver.open(cube()));
        const vnLinear::Point before = camera(driver).getEye();
        std::vector<std::string> lines = {"touch 0 down 256 192", format("advance %s", pause)};
        for (int y = 200; y <= 260; y += 10) {
            lines.push_back(format("touch 0 move 300 %d", y));
            lines.push_back("advance 0.05");
        }
        lines.push_back("touch 0 up 300 260");
        lines.push_back("advance 1");
        run(driver, lines);
        EXPECT_GT(apart(camera(driver).getEye(), before), 0.5) << "the view stayed as it was";
    }
}

// Quick drags up and down over the view turn the camera over the model but
// never under its ground, neither while the finger moves nor as it coasts.
TEST_F(DocumentView, QuickDragsKeepTheCameraAboveTheGround) {
    const struct Case {
        const char* drag;
    } cases[] = {{"drag 256 370 256 10 0.05"},
                 {"drag 256 10 256 370 0.05"},
                 {"drag 256 200 256 100 0.05"},
                 {"drag 100 300 400 20 0.1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag);
        akHost::Driver driver("lumetra", gltest::view(), out, err);
        ASSERT_TRUE(driver.start());
        ASSERT_TRUE(driver.open(cube()));
        const vnLinear::Point before = camera(driver).getEye();
        run(driver, {c.drag});
        EXPECT_GT(camera(driver).getEye().z, kGround) << "under the ground as the finger lifts";
        run(driver, {"advance 2"});
        const vnLinear::Point after = camera(driver).getEye();
        EXPECT_GT(after.z, kGround) << "under the ground after coasting";
        EXPECT_GT(apart(after, before), 0.1) << "the drag did not turn the view";
    }
}

// Drags down carry the eye up over the model, but short of straight above
// it: the view never turns over the top, and the model stays upright.
TEST_F(DocumentView, DragsDownStopShortOfTheTop) {
    akHost::Driver driver("lumetra", gltest::view(), out, err);
    ASSERT_TRUE(driver.start());
    ASSERT_TRUE(driver.open(cube()));
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        run(driver, {"drag 256 120 256 250", "advance 2"});
        const vnGeom::Camera c = camera(driver);
        EXPECT_GT(vnLinear::dot(c.getUp(), vnLinear::Vector::Z), 0.0) << "the view turned over the top";
        const vnLinear::Vector toEye = c.getEye() - vnLinear::Point::Origin;
        EXPECT_LT(toEye.z / toEye.length(), 0.999) << "the eye is straight above the model";
    }
    EXPECT_GT((camera(driver).getEye() - vnLinear::Point::Origin).z,
              0.9 * (camera(driver).getEye() - vnLinear::Point::Origin).length())
        << "the drags did not carry the eye up near the top";
}

// Each wheel notch is a short pinch: up zooms in by a tenth, down out as far,
// both past the gesture parser's slop; notches that come while a pinch
// still moves follow it.
TEST_F(DocumentView, WheelNotchesZoomInAndOut) {
    akHost::Driver driver("lumetra", gltest::view(), out, err);
    ASSERT_TRUE(driver.start());
    ASSERT_TRUE(driver.open(cube()));
    akHost::PointerTouches pointer;
    double clock = 0;
    // The pointer's fingers handed over as touch lines, at their times.
    const auto notches = [&](int count, int each) { turnWheel(driver, pointer, clock, count, each); };
    const auto away = [&] { return apart(camera(driver).getEye(), vnLinear::Point::Origin); };
    const double start = away();
    notches(1, 1);
    const double in = away();
    // A step a person sees, as desktop viewers take: about a tenth nearer.
    EXPECT_NEAR(in / start, 0.9, 0.03) << "a notch up zooms in by a tenth";
    notches(1, -1);
    const double out1 = away();
    EXPECT_NEAR(out1 / start, 1.0, 0.05) << "a notch down zooms out as far";
    notches(6, -1);
    EXPECT_GT(away(), out1 + 0.1) << "six notches down did not zoom further out";
}

// Zooming out with the wheel and back in returns to where it began: a notch
// down undoes a notch up, however the notches come (one at a time, several
// in a row while the pinches still move, or several in one turn).
TEST_F(DocumentView, WheelNotchesOutAndBackInReturn) {
    const struct Case {
        const char* what;
        int rounds;          // a second apart
        int turns, notches;  // turns of the wheel at once, notches each
    } cases[] = {
        {"a notch at a time", 3, 1, 1}, {"notches in a row", 1, 3, 1}, {"three in one turn", 1, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        akHost::Driver driver("lumetra", gltest::view(), out, err);
        ASSERT_TRUE(driver.start());
        ASSERT_TRUE(driver.open(cube()));
        akHost::PointerTouches pointer;
        double clock = 0;
        const auto three = [&](int sign) {
            for (int k = 0; k < c.rounds; ++k) turnWheel(driver, pointer, clock, c.turns, sign * c.notches);
        };
        const auto away = [&] { return apart(camera(driver).getEye(), vnLinear::Point::Origin); };
        const double start = away();
        three(-1);
        const double out3 = away();
        EXPECT_NEAR(out3 / start, 1 / (0.9 * 0.9 * 0.9), 0.03)
            << "three notches down zoom out by as much as three up zoom in";
        three(1);
        EXPECT_NEAR(away() / start, 1.0, 0.01) << "three notches up did not undo three down";
        three(1);
        three(-1);
        EXPECT_NEAR(away() / start, 1.0, 0.01) << "three notches down did not undo three up";
    }
}

// The driver with lumetra's screens, on the first kit's assembly.
struct OnAssembly {
    OnAssembly(std::FILE* out, std::FILE* err, const fs::path& folder)
        : defaults((folder / "defaults.json").string()),
          driver("lumetra", gltest::view(), out, err),
          delegate(defaults) {
        driver.setScreens(&delegate);
    }
    vnPlatform::UserDefaults defaults;
    akHost::Driver driver;
    lmAppDelegate delegate;
};

// The share of pixels in the rows from y0 to y1 whose colours differ by
// more than a little.
double differing(const testpng::Picture& a, const testpng::Picture& b, int y0, int y1) {
    if (a.width != b.width || a.height != b.height) return 1.0;
    int count = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < a.width; ++x, ++all)
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > 8) {
                    ++count;
                    break;
                }
    return all ? double(count) / all : 1.0;
}

// On the assembly screen the screenshot shows the model where the screen
// has its 3D view, as a snapshot of the same size draws it, in both
// orientations.
TEST_F(DocumentView, TheScreenshotShowsTheDocumentWhereTheScreenPlacesIt) {
    for (const char* orientation : {"1", "3"}) {
        SCOPED_TRACE(orientation);
        OnAssembly app(out, err, folder.path);
        ASSERT_TRUE(app.driver.start());
        const bool upright = orientation[0] == '1';
        const std::string size = upright ? "768x1024" : "1024x768";
        const fs::path shot = folder.path / "screen.png", snap = folder.path / "document.png";
        run(app.driver, {"tap btn_kits", "tap item:0", "call setCameraTurntable false", "advance 1",
                         std::string("orientation ") + orientation, "advance 1",
                         "snapshot " + snap.string() + " " + size, "screenshot " + shot.string()});
        testpng::Picture screen, document;
        ASSERT_TRUE(testpng::readPicture(shot, screen));
        ASSERT_TRUE(testpng::readPicture(snap, document));
        ASSERT_EQ(screen.width, upright ? 768 : 1024);
        // Between the bars (the navigation bar, with the status bar, and the tool bar).
        EXPECT_LT(differing(screen, document, 80, screen.height - 60), 0.05)
            << "the screenshot does not show the document the snapshot draws";
        // And the view is still the script's own size for its gestures.
        const vnGeom::Camera::Viewport viewport = camera(app.driver).getViewport();
        EXPECT_EQ(int(viewport.width), document.width);
    }
}

// Time passing draws frames only while what they show changes: none on an
// assembly at rest, at most one a frame while the turntable turns.
TEST_F(DocumentView, AdvanceDrawsOnlyTheFramesThatChange) {
    OnAssembly app(out, err, folder.path);
    ASSERT_TRUE(app.driver.start());
    run(app.driver,
        {"tap btn_kits", "tap item:0", "call setCameraTurntable false", "advance 1", "advance 1"});
    std::uint64_t drawn = akHost::akGLRenderer::framesDrawn();
    run(app.driver, {"advance 1"});
    EXPECT_EQ(akHost::akGLRenderer::framesDrawn() - drawn, 0u) << "frames drawn on a screen at rest";

    run(app.driver, {"call setCameraRPM 3", "call setCameraTurntable true", "advance 0.1"});
    drawn = akHost::akGLRenderer::framesDrawn();
    run(app.driver, {"advance 0.5"});
    const std::uint64_t turning = akHost::akGLRenderer::framesDrawn() - drawn;
    EXPECT_GE(turning, 10u) << "the turning model was not drawn as it turned";
    EXPECT_LE(turning, 31u) << "more than a frame drawn a frame";

    // A gesture draws while it moves the view, and once it has come to
    // rest, nothing more.
    run(app.driver, {"call setCameraTurntable false", "advance 1"});
    drawn = akHost::akGLRenderer::framesDrawn();
    run(app.driver, {"drag 300 500 420 560 0.2"});
    EXPECT_GE(akHost::akGLRenderer::framesDrawn() - drawn, 1u) << "the dragged view was not drawn";
    run(app.driver, {"advance 2"});
    drawn = akHost::akGLRenderer::framesDrawn();
    run(app.driver, {"advance 1"});
    EXPECT_EQ(akHost::akGLRenderer::framesDrawn() - drawn, 0u)
        << "frames drawn after the gesture came to rest";
}

}  // namespace documentview
