// The edition information screen as the kits screen's button shows it: the
// intro clip made at build time decoded for real and drawn through the
// painter's texture (its bars read back from GL, its moving block showing
// time pass and the clip start again), the texts, fonts and layout per
// device and orientation, the web page button reaching $BROWSER, and clips
// that are missing or damaged said in plain words.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUIPainter.h"
#include "Platform/vnPlatformLog.h"
#include "ScreenAppSupport.h"
#include "clipgen/IntroClipPattern.h"
#include "lumetra/lmMoviePlayer.h"

namespace fs = std::filesystem;
using namespace vnPlatform;

namespace proscreen {

const char* const kButtonTitle = "Visit the Pyxo Lumetra Pro Web Page";

// Within a few levels of the pattern: the clip is 4:2:0 MPEG-4 at a fine
// quantiser, sampled in the middle of flat areas.
constexpr int kTolerance = 24;

std::string near(const unsigned char* p, introclip::RGB want) {
    const bool close = std::abs(p[0] - want.r) <= kTolerance && std::abs(p[1] - want.g) <= kTolerance &&
                       std::abs(p[2] - want.b) <= kTolerance;
    if (close) return "";
    return "got " + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) +
           " want " + std::to_string(want.r) + "," + std::to_string(want.g) + "," + std::to_string(want.b);
}

// Problems the screens tell the user, gathered while it lives.
struct Problems {
    std::vector<std::string> lines;
    Problems() {
        Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~Problems() { Log::setSink(nullptr); }
    std::string all() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
};

TEST(MovieDecoder, TheIntroClipLoopsToItsFirstFrame) {
    lmMovieDecoder decoder;
    ASSERT_TRUE(decoder.open(lmLumetraProViewController::introMoviePath())) << decoder.error();
    EXPECT_EQ(decoder.frameRate(), introclip::kFramesPerSecond);
    Bitmap first, frame;
    bool looped = false;
    ASSERT_TRUE(decoder.nextFrame(first, looped));
    EXPECT_FALSE(looped);
    ASSERT_EQ(first.width, introclip::kWidth);
    ASSERT_EQ(first.height, introclip::kHeight);
    int frames = 1;
    while (decoder.nextFrame(frame, looped) && !looped) {
        // The block stands where the pattern puts it in that frame.
        const int centre = introclip::blockLeft(frames) + introclip::kBlockSize / 2;
        const int row = introclip::kBlockTop + introclip::kBlockSize / 2;
        ASSERT_EQ(near(&frame.rgba[(std::size_t(row) * frame.width + centre) * 4], introclip::kBlock), "")
            << "frame " << frames;
        ASSERT_LT(++frames, 1000);
    }
    ASSERT_TRUE(looped) << decoder.error();
    EXPECT_EQ(frames, introclip::kFrameCount);
    EXPECT_EQ(decoder.frameCount(), introclip::kFrameCount);
    EXPECT_EQ(decoder.frameIndex(), 0);
    EXPECT_TRUE(frame.rgba == first.rgba) << "the frame after the last is the first again";
    ASSERT_TRUE(decoder.nextFrame(frame, looped));
    EXPECT_FALSE(looped);
    EXPECT_EQ(decoder.frameIndex(), 1);
}

class LumetraProScreen : public screenapp::LaunchedScreens {
protected:
    // The kits from the menu, then their information button, as a user goes.
    lmLumetraProViewController& showPro(App& app) {
        auto& menu = static_cast<lmMainMenuController&>(*app.navigation().viewControllers().front());
        app.delegate.mainMenuControllerDidSelectItemAtIndex(menu, 2);
        app.settle();
        EXPECT_TRUE(tapElement(app.window(), "About Lumetra Pro"));
        app.settle();
        auto* pro = dynamic_cast<lmLumetraProViewController*>(app.top());
        if (!pro) throw std::runtime_error("the edition screen is not shown");
        return *pro;
    }
    // The window drawn by the painter, read back from GL, top row first.
    std::vector<unsigned char> paint(App& app) {
        const Rect b = app.window().bounds();
        const int w = int(b.size.width), h = int(b.size.height);
        gltest::view().resize(w, h);
        gltest::view().bindScreen();
        Painter painter;
        EXPECT_TRUE(painter.paint(app.window(), w, h)) << painter.error();
        std::vector<unsigned char> pixels = gltest::view().readBack();
        painter.release();
        width = w;
        return pixels;
    }
    // The pixel shown at the pattern's (x, y) in the player view.
    const unsigned char* patternPixel(const std::vector<unsigned char>& pixels, const View& player, double x,
                                      double y) const {
        const Rect r = player.convertRectToWindow(player.bounds());
        const int px = int(r.origin.x + x * r.size.width / introclip::kWidth);
        const int py = int(r.origin.y + y * r.size.height / introclip::kHeight);
        return &pixels[(std::size_t(py) * std::size_t(width) + std::size_t(px)) * 4];
    }
    void advance(App& app, double seconds) {
        now += seconds;
        app.settle();
    }
    static void expectLaidOutWhole(App& app, lmLumetraProViewController& pro, Size size,
                                   std::vector<std::pair<std::string, Rect>>& shown);
    int width = 0;
};

TEST_F(LumetraProScreen, TextsButtonsAndFontsPerDevice) {
    for (const Idiom idiom : {Idiom::Pad, Idiom::Phone}) {
        const bool pad = idiom == Idiom::Pad;
        SCOPED_TRACE(pad ? "pad" : "phone");
        const auto app = launch();
        Screen::main().setIdiom(idiom);
        Problems problems;
        lmLumetraProViewController& pro = showPro(*app);
        EXPECT_EQ(pro.title(), "Pyxo Lumetra");
        const std::vector<std::string> texts = visibleTexts(app->window());
        for (const Label* label : {pro.caption(), pro.label1(), pro.label2(), pro.label3(), pro.label4()}) {
            EXPECT_FALSE(label->text().empty());
            EXPECT_NE(std::find(texts.begin(), texts.end(), label->text()), texts.end()) << label->text();
        }
        EXPECT_EQ(pro.caption()->font().size, pad ? 21 : 14);
        for (const Label* label : {pro.label1(), pro.label2(), pro.label3(), pro.label4()}) {
            EXPECT_EQ(label->font().size, pad ? 18 : 12);
            EXPECT_EQ(label->font().face, pro.label1()->font().face);
        }
        EXPECT_EQ(pro.button()->title(), kButtonTitle);
        EXPECT_TRUE(pro.button()->isEnabled());
        for (const ImageView* check : {pro.check1(), pro.check2(), pro.check3(), pro.check4()}) {
            EXPECT_EQ(check->imageName(), "checkmark.png");
            EXPECT_EQ(check->bounds().size, (Size{24, 24})) << "sized to its picture";
        }
        // The clip plays in the player view, filling it.
        ASSERT_NE(pro.player(), nullptr);
        EXPECT_TRUE(pro.player()->isPlaying());
        EXPECT_EQ(pro.player()->repeatMode(), lmMoviePlayerController::RepeatMode::One);
        EXPECT_EQ(pro.player()->view()->superview(), pro.playerView());
        EXPECT_EQ(pro.player()->view()->frame(), pro.playerView()->bounds());
        EXPECT_TRUE(problems.lines.empty()) << problems.all();
        // Back leaves the kits in front, the clip let go.
        const std::string picture = pro.player()->imageName();
        app->navigation().pop(false);
        app->settle();
        EXPECT_NE(dynamic_cast<lmKitsViewController*>(app->top()), nullptr);
        EXPECT_TRUE(Screen::main().image(picture)->isEmpty());
    }
}

TEST_F(LumetraProScreen, LayoutPerDeviceAndOrientation) {
    const struct {
        Idiom idiom;
        int orientation;
        Rect player, caption;
        Point button;
        Rect label1;
        Point label2, label3, label4;  // origins
    } cases[] = {
        {Idiom::Pad,
         1,
         {66, 200, 640, 360},
         {66, 84, 640, 62},
         {384, 964},
         {80, 640, 280, 100},
         {80, 745},
         {440, 640},
         {440, 745}},
        {Idiom::Pad,
         2,
         {66, 200, 640, 360},
         {66, 84, 640, 62},
         {384, 964},
         {80, 640, 280, 100},
         {80, 745},
         {440, 640},
         {440, 745}},
        {Idiom::Pad,
         3,
         {360, 200, 640, 360},
         {221, 82, 582, 62},
         {512, 700},
         {64, 230, 280, 70},
         {64, 305},
         {64, 380},
         {64, 455}},
        {Idiom::Phone,
         1,
         {36, 110, 256, 144},
         {13, 45, 295, 52},
         {160, 446},
         {34, 265, 270, 30},
         {34, 300},
         {34, 335},
         {34, 370}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == Idiom::Pad ? "pad " : "phone ") << c.orientation);
        const auto app = launch();
        Screen::main().setIdiom(c.idiom);
        lmLumetraProViewController& pro = showPro(*app);
        ASSERT_TRUE(app->window().rotate(c.orientation, 0.3));
        EXPECT_EQ(pro.playerView()->frame(), c.player);
        EXPECT_EQ(pro.playerView()->layer().lastAnimationDuration(), 0.3);
        EXPECT_EQ(pro.caption()->frame(), c.caption);
        EXPECT_EQ(pro.button()->center(), c.button);
        const Label* labels[4] = {pro.label1(), pro.label2(), pro.label3(), pro.label4()};
        const ImageView* checks[4] = {pro.check1(), pro.check2(), pro.check3(), pro.check4()};
        const Point origins[4] = {c.label1.origin, c.label2, c.label3, c.label4};
        for (int i = 0; i < 4; ++i) {
            const Rect at = labels[i]->frame();
            EXPECT_EQ(at.origin, origins[i]) << "line " << i + 1;
            // Each line is as large as its text, within the frame the table gives.
            EXPECT_EQ(at.size, labels[i]->sizeThatFits(c.label1.size)) << "line " << i + 1;
            EXPECT_LE(at.size.width, c.label1.size.width) << "line " << i + 1;
            // Its check mark 5 points to its left, their tops level.
            EXPECT_EQ(checks[i]->frame().maxX(), at.origin.x - 5) << "line " << i + 1;
            EXPECT_EQ(checks[i]->frame().origin.y, at.origin.y) << "line " << i + 1;
        }
        // Leaving full screen puts the same layout back at once.
        pro.playerView()->setFrame(Rect(0, 0, 10, 10));
        NotificationCenter::defaultCenter().post(lmLumetraProViewController::kWillExitFullscreen);
        EXPECT_EQ(pro.playerView()->frame(), c.player);
        EXPECT_EQ(pro.playerView()->layer().lastAnimationDuration(), 0);
    }
    // Turned on a phone the device's caption would stand under the bar
    // (issue 193): the screen is laid out in the room between the bars.
    for (const int orientation : {3, 4}) {
        SCOPED_TRACE(testing::Message() << "phone " << orientation);
        const auto app = launch();
        Screen::main().setIdiom(Idiom::Phone);
        lmLumetraProViewController& pro = showPro(*app);
        ASSERT_TRUE(app->window().rotate(orientation, 0));
        std::vector<std::pair<std::string, Rect>> shown;
        ASSERT_NO_FATAL_FAILURE(expectLaidOutWhole(*app, pro, {480, 320}, shown));
    }
}

// The screen shown in a window of size, as the window sets the screen: a
// pad turned to the window's longer side. Every text whole (its frame
// holds all its lines), everything inside the window below the bar, the
// button on screen, nothing over anything else; the texts', the button's,
// the clip's and the check marks' frames in shown.
void LumetraProScreen::expectLaidOutWhole(App& app, lmLumetraProViewController& pro, Size size,
                                          std::vector<std::pair<std::string, Rect>>& shown) {
    const bool landscape = size.width > size.height;
    Screen::main().setPortraitSize(landscape ? Size{size.height, size.width} : size);
    ASSERT_TRUE(app.window().rotate(landscape ? 3 : 1, 0));
    app.settle();
    ASSERT_EQ(pro.view()->bounds().size, size);
    const Rect room{0, 44, size.width, size.height - 44};
    const Label* texts[5] = {pro.caption(), pro.label1(), pro.label2(), pro.label3(), pro.label4()};
    for (const Label* label : texts) {
        SCOPED_TRACE(label->text());
        const Rect frame = label->frame();
        const Size whole = label->sizeThatFits({frame.size.width, 0});
        EXPECT_LE(whole.height, frame.size.height) << "cut short";
        std::string joined;
        for (const std::string& line : label->lines(frame.size.width))
            joined += (joined.empty() ? "" : " ") + line;
        EXPECT_EQ(joined, label->text()) << "cut";
        shown.emplace_back(label->text(), Rect(frame.origin.x, frame.origin.y, whole.width, whole.height));
    }
    const Rect button = pro.button()->frame();
    EXPECT_LE(pro.button()->sizeThatFits({}).width, button.size.width) << "the button's title is cut";
    shown.emplace_back("the button", button);
    shown.emplace_back("the clip", pro.playerView()->frame());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].second.intersection(room), shown[i].second)
            << shown[i].first << " leaves the window";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_TRUE(shown[i].second.intersection(shown[j].second).isEmpty())
                << shown[i].first << " lies over " << shown[j].first;
    }
    const ImageView* checks[4] = {pro.check1(), pro.check2(), pro.check3(), pro.check4()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(checks[i]->frame().intersection(room), checks[i]->frame()) << "check mark " << i + 1;
        EXPECT_EQ(checks[i]->frame().maxX(), texts[i + 1]->frame().origin.x - 5) << "check mark " << i + 1;
        shown.emplace_back("check mark " + std::to_string(i + 1), checks[i]->frame());
    }
}

// In a window of another size than the device's, upright or on its side,
// the screen is laid out in the window's room: every text whole (its frame
// holds all its lines), everything inside the window below the bar, the
// button on screen, and nothing over anything else.
TEST_F(LumetraProScreen, TheLayoutFitsTheWindow) {
    const Size sizes[] = {{700, 900},  {640, 480},   {480, 640}, {800, 600},
                          {1280, 720}, {1920, 1080}, {600, 1000}};
    for (const Size size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto app = launch();
        lmLumetraProViewController& pro = showPro(*app);
        std::vector<std::pair<std::string, Rect>> shown;
        ASSERT_NO_FATAL_FAILURE(expectLaidOutWhole(*app, pro, size, shown));
        EXPECT_GE(pro.playerView()->frame().size.width, 200) << "the clip is too small to see";
        Screen::main().reset();
    }
}

// In a window far larger, far wider, far smaller or far taller than the
// device's, the same holds, the check marks clear of everything else too,
// and the screen stands about the window's middle: as much room is left
// on either side of all it shows, and above (below the bar) as below,
// within a tenth of the window. Issue 178: at 1920 x 1080 the device's
// frames stood in the top-left corner, and at 480 x 360 the last line lay
// over the button. Before, at 240 x 320 the button's title ran past
// both edges.
TEST_F(LumetraProScreen, TheLayoutStandsAboutTheMiddleOfAnyWindow) {
    for (const Size size :
         {Size{1920, 1080}, Size{1280, 400}, Size{480, 360}, Size{400, 1000}, Size{240, 320}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const auto app = launch();
        lmLumetraProViewController& pro = showPro(*app);
        std::vector<std::pair<std::string, Rect>> shown;
        ASSERT_NO_FATAL_FAILURE(expectLaidOutWhole(*app, pro, size, shown));
        for (std::size_t i = 0; i < shown.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_TRUE(shown[i].second.intersection(shown[j].second).isEmpty())
                    << shown[i].first << " lies over " << shown[j].first;
        EXPECT_GT(pro.playerView()->frame().size.width, 0) << "no clip";
        // Upright, the clip keeps a share of the height between the caption
        // and the button, or most of the window's width. (At 240 x 320 the
        // lines' rows and margins left it 7 x 4 points.)
        if (size.height > size.width) {
            const Size clip = pro.playerView()->frame().size;
            const double between = pro.button()->frame().minY() - pro.caption()->frame().maxY();
            EXPECT_TRUE(clip.height >= between / 4 || clip.width >= size.width * 3 / 4)
                << "the clip is a speck of " << clip.width << " x " << clip.height;
        }
        // The room each side of frames as shown: all of them, and the clip
        // with the lines and their check marks between the caption and the
        // button.
        const auto expectAboutTheMiddle = [&](const std::vector<const View*>& views, const char* what) {
            double left = size.width, right = 0, top = size.height, bottom = 0;
            for (const View* v : views) {
                const Rect r = v->frame();
                if (r.isEmpty()) continue;
                left = std::min(left, r.minX()), right = std::max(right, r.maxX());
                top = std::min(top, r.minY()), bottom = std::max(bottom, r.maxY());
            }
            EXPECT_LE(std::abs(left - (size.width - right)), size.width / 10)
                << what << ": left " << left << ", right " << size.width - right;
            EXPECT_LE(std::abs(top - 44 - (size.height - bottom)), size.height / 10)
                << what << ": above " << top - 44 << ", below " << size.height - bottom;
        };
        const std::vector<const View*> middle = {pro.playerView(), pro.label1(), pro.label2(),
                                                 pro.label3(),     pro.label4(), pro.check1(),
                                                 pro.check2(),     pro.check3(), pro.check4()};
        std::vector<const View*> all = middle;
        all.push_back(pro.caption());
        all.push_back(pro.button());
        expectAboutTheMiddle(all, "everything");
        expectAboutTheMiddle({middle.begin(), middle.end()}, "the clip and the lines");
        Screen::main().reset();
    }
}

TEST_F(LumetraProScreen, ThePlayerViewShowsTheClipAndLoops) {
    const auto app = launch();
    lmLumetraProViewController& pro = showPro(*app);
    const View& player = *pro.playerView();
    const double bandRow = introclip::kBlockTop + introclip::kBlockSize / 2.0;
    const double barRow = introclip::kBandTop / 2.0;
    const auto blockAt = [&](const std::vector<unsigned char>& pixels, int frame) {
        const double x = introclip::blockLeft(frame) + introclip::kBlockSize / 2.0;
        return near(patternPixel(pixels, player, x, bandRow), introclip::kBlock);
    };

    const std::vector<unsigned char> start = paint(*app);
    for (int bar = 0; bar < 8; ++bar)
        EXPECT_EQ(
            near(patternPixel(start, player, bar * introclip::kBarWidth + introclip::kBarWidth / 2.0, barRow),
                 introclip::kBars[std::size_t(bar)]),
            "")
            << "bar " << bar;
    EXPECT_EQ(blockAt(start, 0), "");
    EXPECT_EQ(near(patternPixel(start, player, 300, bandRow), introclip::kBand), "");

    advance(*app, 0.5);
    EXPECT_EQ(pro.player()->frameIndex(), 12);
    const std::vector<unsigned char> half = paint(*app);
    EXPECT_EQ(blockAt(half, 12), "");
    EXPECT_EQ(near(patternPixel(half, player, 16, bandRow), introclip::kBand), "")
        << "the block has moved on";

    // 2.1 s: past the end of the clip, three frames into its next turn.
    advance(*app, 1.6);
    EXPECT_EQ(pro.player()->frameIndex(), 2);
    EXPECT_EQ(pro.player()->framesShown(), 53);
    const std::vector<unsigned char> again = paint(*app);
    EXPECT_EQ(blockAt(again, 2), "");
    EXPECT_NE(again, half);
    EXPECT_NE(again, start);

    // A long wait skips whole turns rather than decoding them.
    advance(*app, 3600.04);
    EXPECT_EQ(pro.player()->frameIndex(), (2 + 90001) % introclip::kFrameCount);
}

TEST_F(LumetraProScreen, AMissingOrDamagedClipIsSaidAndTheScreenStays) {
    const fs::path missing = folder.path / "none.m4v";
    const fs::path text = folder.path / "text.m4v";
    std::ofstream(text) << "not a video at all\n";
    const fs::path cut = folder.path / "cut.m4v";
    fs::copy_file(lmLumetraProViewController::introMoviePath(), cut);
    fs::resize_file(cut, fs::file_size(cut) / 3);
    const struct {
        fs::path path;
        const char* reason;
    } cases[] = {{missing, "No such file or directory"}, {text, "not a video file"}, {cut, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        const auto app = launch();
        auto& menu = static_cast<lmMainMenuController&>(*app->navigation().viewControllers().front());
        app->delegate.mainMenuControllerDidSelectItemAtIndex(menu, 2);
        app->settle();
        Problems problems;
        auto pro = std::make_shared<lmLumetraProViewController>(app->delegate, c.path.string());
        app->navigation().push(pro, false);
        app->settle();
        advance(*app, 1);
        ASSERT_EQ(problems.lines.size(), 1u) << problems.all();
        EXPECT_NE(problems.lines[0].find("cannot play the video " + c.path.string() + ": "),
                  std::string::npos)
            << problems.lines[0];
        EXPECT_NE(problems.lines[0].find(c.reason), std::string::npos) << problems.lines[0];
        EXPECT_FALSE(pro->player()->isPlaying());
        EXPECT_FALSE(pro->player()->error().empty());
        EXPECT_EQ(pro->title(), "Pyxo Lumetra");
        const std::vector<std::string> texts = visibleTexts(app->window());
        EXPECT_NE(std::find(texts.begin(), texts.end(), kButtonTitle), texts.end());
        // The player view is drawn black, nothing else in it.
        const std::vector<unsigned char> pixels = paint(*app);
        const unsigned char* middle = patternPixel(pixels, *pro->playerView(), 160, 90);
        EXPECT_EQ(middle[0] + middle[1] + middle[2], 0);
    }
}

// The button hands the address to xdg-open, which runs $BROWSER with it:
// here a script that writes down what it was given.
TEST_F(LumetraProScreen, TheButtonOpensTheConfiguredAddressInTheBrowser) {
    const fs::path record = folder.path / "opened.txt";
    const fs::path browser = folder.path / "browser.sh";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    const testenv::ScopedEnv browserEnv("BROWSER", browser.c_str());
    const struct {
        const char* setting;  // null: none
        const char* opened;   // null: nothing
    } cases[] = {
        {nullptr, lmLumetraProViewController::kWebPageDefault},
        {"https://pro.example.test/lumetra?from=app&v=$(id)",
         "https://pro.example.test/lumetra?from=app&v=$(id)"},
        {"--help", nullptr},
        {"file:///etc/passwd", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "no setting");
        fs::remove(record);
        const auto app = launch();
        if (c.setting) app->defaults.setString(lmLumetraProViewController::kWebPageKey, c.setting);
        lmLumetraProViewController& pro = showPro(*app);
        Problems problems;
        ASSERT_TRUE(tapElement(app->window(), kButtonTitle));
        std::string opened;
        for (int wait = 0; wait < 200 && c.opened && opened.empty(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            advance(*app, 0.1);
            std::ifstream in(record);
            std::getline(in, opened);
        }
        advance(*app, 0.5);
        if (c.opened) {
            EXPECT_EQ(opened, c.opened);
            EXPECT_TRUE(problems.lines.empty()) << problems.all();
        } else {
            EXPECT_FALSE(fs::exists(record));
            ASSERT_EQ(problems.lines.size(), 1u) << problems.all();
            EXPECT_NE(problems.lines[0].find("is not an http or https address"), std::string::npos);
        }
        EXPECT_EQ(app->top(), &pro) << "the screen stays";
    }
}

}  // namespace proscreen
