// The launch, the navigation, the main menu and the small components, in
// the program's own library on a real session, with the real pictures and
// settings files.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "FreshAppFolders.h"
#include "Host/akHostSession.h"
#include "Host/akTimers.h"
#include "PacketFile/akPFHeader.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Support/akTask.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmUIAdditions.h"
#include "lumetra/vnActivityButton.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;
using namespace vnPlatform;

namespace {

// The application launched by its delegate on a fresh session, with its
// settings in a scratch folder.
class LaunchedApp : public ::testing::Test {
protected:
    // The environment override and the settings path below are built from this folder's path, so
    // it has to stay declared before them. Members are destroyed in reverse order, so it also
    // outlasts them.
    testprog::ScratchFolder folder{"lumetra-launch"};
    testenv::ScopedEnv data{"XDG_DATA_HOME", (folder.path / "data").c_str()};
    screenapp::FreshAppFolders appFolders;
    std::string defaultsPath = (folder.path / "defaults.json").string();

    // The screen is shared by the whole process, and the tests change its idiom, size and run
    // loop. Resetting it here keeps one test's settings from reaching the next.
    ~LaunchedApp() override { Screen::main().reset(); }

    // One launch of the application. Two Runs built one after the other on the same path stand for
    // two starts of the program, the second reading the settings the first left behind.
    struct Run {
        // The session is not in the initializer list but is still built between the settings and
        // the delegate, in member order. The screen is reset before the launch, because the window
        // and the menu are laid out from it.
        explicit Run(const std::string& path) : defaults(path), delegate(defaults) {
            Screen::main().reset();
            launched = delegate.didFinishLaunching(session);
        }
        // This body runs before the members are destroyed, so the screen lets go of the key window
        // while the delegate that provides it still exists.
        ~Run() { Screen::main().setKeyWindow(nullptr); }
        // Order: the session outlives the delegate, the settings both.
        UserDefaults defaults;
        akHost::Session session;
        lmAppDelegate delegate;
        // A constructor returns nothing, so the launch's result is kept here. Tests assert it
        // before they use window() or navigation(), which dereference what the delegate hands out.
        bool launched = false;

        Window& window() { return *delegate.window(); }
        NavigationController& navigation() { return *delegate.navigationController(); }
        // Takes the bottom of the navigation stack, so it finds the menu even while another screen
        // lies over it. The cast is unchecked and relies on the root being the main menu, which
        // the first test checks with a dynamic_cast.
        lmMainMenuController& menu() {
            return static_cast<lmMainMenuController&>(*navigation().viewControllers().front());
        }
        // Runs a single pass without waiting. Tests use it to look at the state both before and
        // after delayed work, such as the menu's show or the end of its slide-out.
        void pass() { session.runLoop().runOnce(0); }
    };
};

TEST_F(LaunchedApp, LaunchOrderWindowAndFirstSettings) {
    {
        // The inner block ends this launch before the settings file is edited below, so the second
        // launch starts from what is on disk and not from this run's memory.
        Run run(defaultsPath);
        ASSERT_TRUE(run.launched);
        // The log is compared as a whole, so a step that is added, dropped or moved fails the
        // test. A change to the launch sequence has to be matched here.
        const std::vector<std::string> expected = {
            "application didFinishLaunchingWithOptions",
            "queue suspended",
            "window",
            "timers",
            "factory",
            "image service",
            "application with platform 1",
            "new document",
            "notification bridge",
            "main view controller",
            "root view controller",
            "startup slideshow scheduled",
            "onToolChanged registered",
            "grid view",
        };
        EXPECT_EQ(run.delegate.launchLog(), expected);
        EXPECT_TRUE(run.delegate.isSuspended());
        EXPECT_TRUE(run.delegate.libraryAppDirCreated());
        EXPECT_TRUE(fs::is_directory(folder.path / "data" / "lumetra"));
        // The grid at the back, the navigation over it, its root the menu with both bars hidden.
        ASSERT_EQ(run.window().subviews().size(), 2u);
        EXPECT_EQ(run.window().subviews()[0], run.delegate.gridViewController()->view());
        EXPECT_EQ(run.window().subviews()[1], run.navigation().view());
        EXPECT_EQ(run.window().rootViewController(), run.delegate.navigationController());
        ASSERT_EQ(run.navigation().depth(), 1u);
        EXPECT_NE(dynamic_cast<lmMainMenuController*>(run.navigation().topViewController()), nullptr);
        EXPECT_TRUE(run.navigation().isNavigationBarHidden());
        EXPECT_TRUE(run.navigation().isToolbarHidden());
        EXPECT_EQ(run.navigation().navigationBar().tintColor(), Color::rgb(14, 50, 104));
        EXPECT_EQ(run.navigation().toolbar().tintColor(), Color::rgb(14, 50, 104));
        EXPECT_EQ(run.session.application().getCurrentDocument() != nullptr, true);
        EXPECT_TRUE(run.defaults.getBool("SkipStartupSlideshow"));
        // "ToolbarPreference" is written at once; the other at the end.
        EXPECT_TRUE(UserDefaults(defaultsPath).getBool("ToolbarPreference"));
        // The life-cycle messages other than a memory warning do nothing.
        run.delegate.willResignActive();
        run.delegate.didEnterBackground();
        run.delegate.willEnterForeground();
        run.delegate.didBecomeActive();
        run.delegate.willTerminate();
        // The log has not grown after the five messages, and the suspend count is still the one
        // from the launch. Going to the background therefore neither suspends again nor notes a
        // temporary file.
        EXPECT_EQ(run.delegate.launchLog().size(), expected.size());
        EXPECT_EQ(run.delegate.suspendCount(), 1);
        EXPECT_FALSE(run.defaults.contains("akHaveTemporaryFile"));
        // The pointer is kept to show that the memory warning leaves the same document open
        // instead of replacing it with a new one.
        akUI::Document* document = run.session.application().getCurrentDocument();
        run.delegate.didReceiveMemoryWarning();
        EXPECT_EQ(run.delegate.launchLog().back(), "applicationDidReceiveMemoryWarning");
        EXPECT_EQ(run.session.application().getCurrentDocument(), document);
    }
    {
        // Plays the user changing a setting between two launches. The value is the opposite of
        // what the first launch wrote, and synchronize() puts it on disk before the second launch
        // reads it.
        UserDefaults user(defaultsPath);
        user.setBool("ToolbarPreference", false);
        ASSERT_TRUE(user.synchronize());
    }
    Run again(defaultsPath);
    ASSERT_TRUE(again.launched);
    const std::vector<std::string>& log = again.delegate.launchLog();
    // The first launch left SkipStartupSlideshow set, so this time the slideshow step is missing
    // from the log.
    EXPECT_EQ(std::find(log.begin(), log.end(), "startup slideshow scheduled"), log.end());
    // The user's NO survives: the first-launch values are not written over a setting that is
    // already there.
    EXPECT_FALSE(again.defaults.getBool("ToolbarPreference"));
    EXPECT_TRUE(again.defaults.getBool("SkipStartupSlideshow"));
}

// Each menu item leads to its screen with its bars and grid; back at the
// menu the bars hide again and the grid is zoomed and lit.
TEST_F(LaunchedApp, MenuRoutesBarsAndGrid) {
    Run run(defaultsPath);
    ASSERT_TRUE(run.launched);
    // Seen before: the sketch's help does not open by itself over its bars.
    run.defaults.setBool("DidShowIntroSlide", true);
    // The grid belongs to the window, not to a screen on the navigation stack, so this one
    // reference serves through the whole loop while screens come and go above it.
    const lmGridViewController& grid = *run.delegate.gridViewController();
    EXPECT_EQ(grid.gridZoom(), 1.2);
    EXPECT_TRUE(grid.isSpotlightVisible());
    const struct {
        int index;
        bool sketch;
        bool gallery;
        bool kits;
    } cases[] = {{0, true, false, false}, {1, false, true, false}, {2, false, false, true}};
    for (const auto& c : cases) {
        // Calls the delegate as the menu would after its slide-out. No touch or run-loop pass is
        // involved, so the new screen is on the stack as soon as the call returns.
        run.delegate.mainMenuControllerDidSelectItemAtIndex(run.menu(), c.index);
        ASSERT_EQ(run.navigation().depth(), 2u) << c.index;
        ViewController* top = run.navigation().topViewController();
        // Each row has one true flag, so the three casts together show that the right screen came
        // up and that it is neither of the other two.
        EXPECT_EQ(dynamic_cast<lmGridOverlayController*>(top) != nullptr, c.sketch);
        EXPECT_EQ(dynamic_cast<lmGalleryViewController*>(top) != nullptr, c.gallery);
        EXPECT_EQ(dynamic_cast<lmKitsViewController*>(top) != nullptr, c.kits);
        EXPECT_FALSE(run.navigation().isNavigationBarHidden()) << c.index;
        EXPECT_EQ(run.navigation().isToolbarHidden(), !c.sketch) << c.index;
        EXPECT_EQ(grid.gridZoom(), c.sketch ? 1.0 : 1.2) << c.index;
        EXPECT_EQ(grid.isSpotlightVisible(), !c.sketch) << c.index;
        if (c.sketch) {
            // The link has to hold both ways: the sketch screen knows the grid it works on, and
            // the grid knows the sketch as its overlay.
            EXPECT_EQ(static_cast<lmGridOverlayController*>(top)->gridController(), &grid);
            EXPECT_EQ(grid.overlay().get(), top);
        }
        // Going back may destroy the screen that top points to, so the raw pointer is not used
        // after this call.
        run.delegate.showMainMenu();
        EXPECT_EQ(run.navigation().depth(), 1u);
        EXPECT_EQ(grid.overlay(), nullptr) << "the sketch screen is gone";
        EXPECT_TRUE(run.navigation().isNavigationBarHidden());
        EXPECT_TRUE(run.navigation().isToolbarHidden());
        EXPECT_EQ(grid.gridZoom(), 1.2);
        EXPECT_TRUE(grid.isSpotlightVisible());
    }
    // 3 and -1 lie just outside the valid indices 0 to 2. Both are ignored and the menu stays
    // alone on the stack.
    run.delegate.mainMenuControllerDidSelectItemAtIndex(run.menu(), 3);
    run.delegate.mainMenuControllerDidSelectItemAtIndex(run.menu(), -1);
    EXPECT_EQ(run.navigation().depth(), 1u);
}

// The fabrication tool's properties follow the changes to it alone; the
// assembly sets them up before it shows.
TEST_F(LaunchedApp, ToolChangesAndAssembly) {
    Run run(defaultsPath);
    ASSERT_TRUE(run.launched);
    // Before the first change to the tool the assembly still shows.
    EXPECT_TRUE(run.delegate.properties().empty());
    run.delegate.showAssembly();
    EXPECT_EQ(run.navigation().depth(), 2u);
    run.pass();
    run.delegate.showMainMenu();

    // Builds the task that invokes a tool by name, posts it to the application and refreshes the
    // session. The callers read the delegate's properties right afterwards, with no run-loop pass
    // between.
    const auto invoke = [&](const char* tool) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createInvokeToolTask(task, vnString::CString(tool));
        akHost::postTask(&run.session.application(), task.get());
        run.session.refresh();
    };
    // A kit made at build time is a sliced project the tool works on; the
    // assembly discards it when it goes, so each round opens it again.
    akPF::Header header;
    const vnString::IString vase((Paths::bundleResources() + "/media/Library/Forms/Vase.plyx").c_str());
    // Declared outside the loop so that the last round's properties are still at hand after it, to
    // be compared with those of the reopened document.
    akHost::akProperty::Map properties;
    for (const int mode : {0, 2}) {
        ASSERT_TRUE(run.session.openDocument(vase, header));
        invoke("Fab");
        properties = run.delegate.properties();
        // The lookups below use at(), which throws on a missing key. Checking the three names
        // first turns a missing property into a plain test failure.
        ASSERT_TRUE(properties.count("sliceMode") && properties.count("stage") &&
                    properties.count("assemblyTimeParam"));
        properties.at("sliceMode")->setEnum(mode);
        run.delegate.showAssembly();
        // Showing the assembly replaces slice mode 0 by 4 and leaves another mode as it was: the
        // first round goes from 0 to 4, the second stays at 2. Stage and assembly time come out as
        // 8 and 1.0 in both.
        EXPECT_EQ(properties.at("sliceMode")->enumValue(), mode == 0 ? 4 : mode);
        EXPECT_EQ(properties.at("stage")->enumValue(), 8);
        EXPECT_EQ(properties.at("assemblyTimeParam")->doubleValue(), 1.0);
        run.pass();
        run.delegate.showMainMenu();
    }

    // Opening the kit again closes the document the properties are of; the
    // next change to the tool lets them go and takes the new tool's.
    ASSERT_TRUE(run.session.openDocument(vase, header));
    invoke("Fab");
    ASSERT_TRUE(run.delegate.properties().count("stage"));
    // The delegate must hold a new stage property here. Had it kept the old one, showAssembly()
    // would be setting values on a document that is closed.
    EXPECT_NE(run.delegate.properties().at("stage").get(), properties.at("stage").get());
    // A property whose document is closed refuses the change and returns false. It can still be
    // called, because the saved map holds on to it.
    EXPECT_FALSE(properties.at("stage")->setEnum(8));
    run.delegate.showAssembly();
    EXPECT_EQ(run.delegate.properties().at("stage")->enumValue(), 8);
}

// Where the logo and the buttons stand, per idiom and orientation, and how
// they get there: hidden at load, placed one run-loop pass after the menu
// appears.
TEST_F(LaunchedApp, MenuLayoutPerIdiomAndOrientation) {
    Run run(defaultsPath);
    ASSERT_TRUE(run.launched);
    lmMainMenuController& menu = run.menu();
    // The expected positions below are worked out from the picture's size, so a picture that
    // failed to load would make them meaningless. The test stops here in that case.
    const Size logoSize = Screen::main().imageSize("lumetralogo.png");
    ASSERT_GT(logoSize.width, 0) << "the logo picture is missing";
    // Hidden until the delayed show runs.
    EXPECT_FALSE(menu.isShown());
    // On the 768 x 1024 screen the logo waits centred at 384, half a screen height above the top
    // edge. The third button waits at 768 * 2.5 / 3 = 640, 100 points below the bottom edge.
    EXPECT_EQ(menu.logo()->position(), (Point{384, -512}));
    EXPECT_EQ(menu.items()[2]->position(), (Point{640, 1124}));
    run.pass();
    ASSERT_TRUE(menu.isShown());

    // Orientations 1 and 2 are upright, 3 and 4 turned, with width and height swapped to match.
    // The gap depends on the idiom alone: 160 on a pad, 70 on a phone.
    const struct {
        Idiom idiom;
        int orientation;
        double width, height, gap;
    } cases[] = {
        {Idiom::Pad, 1, 768, 1024, 160},  {Idiom::Pad, 2, 768, 1024, 160},  {Idiom::Pad, 3, 1024, 768, 160},
        {Idiom::Pad, 4, 1024, 768, 160},  {Idiom::Phone, 1, 768, 1024, 70}, {Idiom::Phone, 3, 1024, 768, 70},
        {Idiom::Phone, 4, 1024, 768, 70},
    };
    const Size button = Screen::main().imageSize("btn_kits.png");
    for (const auto& c : cases) {
        // The idiom is set before the rotation because the rotation is what lays the menu out
        // again. The 0.3 passed there is the duration that the logo's animation is checked for
        // below.
        Screen::main().setIdiom(c.idiom);
        ASSERT_TRUE(run.window().rotate(c.orientation, 0.3));
        const bool portrait = c.orientation <= 2;
        // The logo is centred across the shorter side and stands at 0.37 of the longer one. For
        // 768 x 1024 that is (384, 378.88), and turned to 1024 x 768 it is (378.88, 384).
        const Point logo =
            portrait ? Point{c.width * 0.5, c.height * 0.37} : Point{c.width * 0.37, c.height * 0.5};
        EXPECT_EQ(menu.logo()->position(), logo) << c.orientation;
        EXPECT_EQ(menu.logo()->lastAnimationDuration(), 0.3);
        EXPECT_EQ(menu.logo()->bounds().size, logoSize) << "room enough at full size";
        const double left = logo.x - logoSize.width / 2, top = logo.y - logoSize.height / 2;
        for (int k = 0; k < 3; ++k) {
            // Upright a row under the logo; turned a column beside it, a
            // button and a spacing apart, centred on the logo's line.
            const double pitch = button.height + lmMainMenuController::kColumnSpacing;
            // The gap runs from the logo's edge to the buttons' centres. Upright, the centres
            // stand at 1/6, 1/2 and 5/6 of the logo's width. Turned, the middle button (k = 1) is
            // level with the logo's centre and the others lie one pitch above and below.
            const Point expected =
                portrait ? Point{left + logoSize.width * (k + 0.5) / 3, top + logoSize.height + c.gap}
                         : Point{left + logoSize.width + c.gap, logo.y + (k - 1) * pitch};
            const Point at = menu.items()[size_t(k)]->position();
            EXPECT_NEAR(at.x, expected.x, 1e-9) << c.orientation << " item " << k;
            EXPECT_NEAR(at.y, expected.y, 1e-9) << c.orientation << " item " << k;
        }
    }
}

// A window on its side of any size from 640 x 480 to 1920 x 1080, or
// upright from 320 x 480 to 1080 x 1920, turned either way, on a pad or a
// phone: the logo and the three buttons lie apart and inside it, and a
// click on each button's centre opens its screen. (Issue 193: upright, the
// menu kept its pictures' size, its buttons off the sides of windows under
// 400 points wide.)
TEST_F(LaunchedApp, MenuFitsEveryWindow) {
    Run run(defaultsPath);
    ASSERT_TRUE(run.launched);
    run.pass();
    lmMainMenuController& menu = run.menu();
    // Besides common sizes the list has extremes: 1600 x 360 is very flat, 320 x 480 is narrow and
    // 460 x 500 is nearly square. No size is exactly square, so each is clearly upright or on its
    // side.
    const Size sizes[] = {{640, 480},  {720, 480},  {800, 600},   {1024, 768}, {1280, 720},
                          {1366, 768}, {1600, 900}, {1920, 1080}, {1600, 360}, {320, 480},
                          {360, 900},  {400, 1000}, {460, 500},   {600, 700},  {1080, 1920}};
    for (const Idiom idiom : {Idiom::Pad, Idiom::Phone}) {
        Screen::main().setIdiom(idiom);
        for (const Size size : sizes) {
            const bool upright = size.width < size.height;
            for (const int orientation : upright ? std::vector<int>{1, 2} : std::vector<int>{3, 4}) {
                SCOPED_TRACE(testing::Message() << (idiom == Idiom::Pad ? "pad " : "phone ") << size.width
                                                << "x" << size.height << " orientation " << orientation);
                // The screen takes its size as it is when upright, shorter side first. A 1600 x
                // 900 window is passed as 900 x 1600, and turning to orientation 3 or 4 gives back
                // 1600 x 900, which the assertion on the bounds confirms.
                Screen::main().setPortraitSize(upright ? size : Size{size.height, size.width});
                ASSERT_TRUE(run.window().rotate(orientation, 0));
                ASSERT_EQ(run.window().bounds().size, size);
                // Index 0 is the logo and 1 to 3 are the buttons, which the taps below rely on.
                // The frames are converted to window coordinates so that they can be compared with
                // the window's bounds and used as touch points.
                std::vector<Rect> frames{menu.view()->convertRectToWindow(menu.logo()->frame())};
                for (const Layer::Ptr& item : menu.items())
                    frames.push_back(menu.view()->convertRectToWindow(item->frame()));
                const Rect window = run.window().bounds();
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    const Rect& f = frames[i];
                    // An empty frame could pass both the inside and the apart checks without
                    // anything being visible, so the width is checked first.
                    EXPECT_GT(f.size.width, 0) << i;
                    EXPECT_TRUE(f.minX() >= window.minX() && f.minY() >= window.minY() &&
                                f.maxX() <= window.maxX() && f.maxY() <= window.maxY())
                        << i << " lies outside the window";
                    // Starting at i + 1 compares each pair once, which makes six pairs for the
                    // four frames.
                    for (std::size_t j = i + 1; j < frames.size(); ++j) {
                        const Rect& g = frames[j];
                        // Two frames are apart when one ends before the other begins along either
                        // axis. Frames that merely touch at an edge count as apart.
                        const bool apart = f.maxX() <= g.minX() || g.maxX() <= f.minX() ||
                                           f.maxY() <= g.minY() || g.maxY() <= f.minY();
                        EXPECT_TRUE(apart) << i << " overlaps " << j;
                    }
                }
                for (int k = 0; k < 3; ++k) {
                    run.window().tap(frames[std::size_t(k) + 1].center());
                    // The tap starts the menu's slide-out, and the screen opens when that ends in
                    // the next pass. Without the pass the depth would still be 1.
                    run.pass();
                    ASSERT_EQ(run.navigation().depth(), 2u) << "button " << k;
                    ViewController* top = run.navigation().topViewController();
                    const bool right = k == 0   ? dynamic_cast<lmGridOverlayController*>(top) != nullptr
                                       : k == 1 ? dynamic_cast<lmGalleryViewController*>(top) != nullptr
                                                : dynamic_cast<lmKitsViewController*>(top) != nullptr;
                    EXPECT_TRUE(right) << "button " << k;
                    run.delegate.showMainMenu();
                    run.pass();
                    // The next tap reuses the frames measured above, so the menu must be back in
                    // place first. The assertion stops the test before a tap lands on a hidden
                    // menu.
                    ASSERT_TRUE(menu.isShown());
                }
            }
        }
    }
}

// Pressing grows the button under the finger; the choice reaches the
// delegate when the slide-out ends, one pass later.
TEST_F(LaunchedApp, MenuPressSlideAndChoose) {
    Run run(defaultsPath);
    ASSERT_TRUE(run.launched);
    run.pass();
    lmMainMenuController& menu = run.menu();
    // Works out the button's centre from its layer each time it is called and converts it to
    // window coordinates, which the touch calls take.
    const auto centre = [&](int k) {
        return menu.view()->convertToWindow(menu.items()[size_t(k)]->position());
    };
    const Affine grown = Affine::scale(1.1, 1.1);

    // Lifted beside every button: nothing is chosen and the menu stays.
    run.window().touchBegan(1, {5, 5});
    run.window().touchEnded(1, {5, 5});
    run.pass();
    EXPECT_TRUE(menu.isShown());
    EXPECT_EQ(run.navigation().depth(), 1u);

    // The finger goes down on button 2 and slides to button 1 before it lifts. The growth follows
    // the finger, and the button under it at the end is the one chosen, not the one first pressed.
    run.window().touchBegan(1, centre(2));
    EXPECT_EQ(menu.items()[2]->transform(), grown);
    run.window().touchMoved(1, centre(1));
    EXPECT_EQ(menu.items()[1]->transform(), grown);
    EXPECT_TRUE(menu.items()[2]->transform().isIdentity());
    run.window().touchEnded(1, centre(1));
    for (const Layer::Ptr& item : menu.items()) EXPECT_TRUE(item->transform().isIdentity());
    // The menu counts as hidden from the moment the finger lifts, while the stack still holds the
    // menu alone. The choice of index 1, the gallery, takes effect in the pass that follows.
    EXPECT_FALSE(menu.isShown());
    EXPECT_EQ(run.navigation().depth(), 1u);
    run.pass();
    ASSERT_EQ(run.navigation().depth(), 2u);
    EXPECT_NE(dynamic_cast<lmGalleryViewController*>(run.navigation().topViewController()), nullptr);
}

// The three states with their texts, pictures and busy indicator.
TEST(ActivityButton, StatesTextsAndIndicator) {
    auto button = vnActivityButton::create(Rect(100, 10, 80, 30));
    const char* texts[] = {"Order", "Confirm", "Sending"};
    // Texts are set for the three states while the button is in state 0, so the label must show
    // the first one and not the last one set.
    for (unsigned s = 0; s < 3; ++s) button->setText(texts[s], s);
    EXPECT_EQ(button->label().text(), "Order");
    // The rows run from 2 down to 0 because a new button is already in state 0. This way each step
    // is a real change of state.
    const struct {
        unsigned state;
        const char* background;
        bool busy;
    } cases[] = {{2, "vnActivityButtonBackgroundActive", true},
                 {1, "vnActivityButtonBackgroundSelected", false},
                 {0, "vnActivityButtonBackgroundNormal", false}};
    for (const auto& c : cases) {
        button->setState(c.state);
        EXPECT_EQ(button->state(), c.state);
        EXPECT_EQ(button->label().text(), texts[c.state]);
        EXPECT_EQ(button->backgroundView().imageName(), c.background);
        EXPECT_EQ(button->busyIndicator().isAnimating(), c.busy);
        EXPECT_EQ(button->frame(), Rect(100, 10, 80, 30)) << "no grow amount, no widening";
    }
    button->setState(2);
    const Rect busy = button->busyIndicator().frame();
    // The indicator's frame is in the button's own coordinates. Its right edge stands 8 points in
    // from the width of 80, and its middle is at half the height of 30.
    EXPECT_EQ(busy.maxX(), 80 - 8);
    EXPECT_EQ(busy.midY(), 15);
    // Only the current state's text shows.
    button->setText("Wait", 1);
    EXPECT_EQ(button->label().text(), "Sending");
    button->setText("Busy", 2);
    EXPECT_EQ(button->label().text(), "Busy");
    button->setEnabled(false);
    EXPECT_EQ(button->label().backgroundColor(), Color::grey(2.0f / 3));
    button->setEnabled(true);
    EXPECT_EQ(button->label().textColor(), Color::white());
}

TEST(ActivityButton, WideningByDirection) {
    RunLoop loop;
    // The screen is handed a pointer to the local loop, so that the test decides when delayed work
    // runs. The reset at the end of the test takes it back before the loop goes out of scope.
    Screen::main().setRunLoop(&loop);
    // The button starts at x = 100 with width 80 and grows by 20 to 100. Growing left moves x to
    // 80, growing right leaves it at 100, and growing both ways shifts it by half the amount to
    // 90.
    const struct {
        unsigned direction;
        double x;
    } cases[] = {{vnActivityButton::kGrowLeft, 80},
                 {vnActivityButton::kGrowRight, 100},
                 {vnActivityButton::kGrowBoth, 90}};
    for (const auto& c : cases) {
        auto button = vnActivityButton::create(Rect(100, 10, 80, 30));
        button->setGrowAmount(20);
        button->setGrowDirection(c.direction);
        button->setState(2);
        EXPECT_EQ(button->frame(), Rect(c.x, 10, 100, 30)) << c.direction;
        EXPECT_EQ(button->label().frame(), Rect(0, 0, 100, 30));
        EXPECT_EQ(button->layer().lastAnimationDuration(), 0.25);
        // The label is hidden while the button changes width and comes back in the next pass. A
        // step between two states of the same width, such as 2 to 1 below, leaves it visible
        // throughout.
        EXPECT_TRUE(button->label().isHidden());
        loop.runOnce(0);
        EXPECT_FALSE(button->label().isHidden());
        // Between the widened states the size stays.
        button->setState(1);
        EXPECT_EQ(button->frame(), Rect(c.x, 10, 100, 30));
        EXPECT_FALSE(button->label().isHidden());
        button->setState(0);
        EXPECT_EQ(button->frame(), Rect(100, 10, 80, 30)) << c.direction;
        loop.runOnce(0);
        EXPECT_FALSE(button->label().isHidden());
    }
    Screen::main().reset();
}

TEST(ActivityButton, ActsOnlyWhenLiftedInside) {
    Window window(Rect(0, 0, 320, 200));
    auto button = vnActivityButton::create(Rect(100, 10, 80, 30));
    window.addSubview(button);
    int pressed = 0;
    button->addTarget(ControlEvent::TouchUpInside, [&](Control&) { ++pressed; });
    // The press starts inside the button, which covers x 100 to 180 and y 10 to 40, and is lifted
    // at (300, 150), well outside. Starting inside is not enough to act.
    window.touchBegan(1, {120, 20});
    window.touchEnded(1, {300, 150});
    EXPECT_EQ(pressed, 0);
    window.tap({120, 20});
    EXPECT_EQ(pressed, 1);
}

// Without text services text measures by the screen's rule of thumb: 0.6
// of the size per character, 1.2 of it per line.
TEST(LabelSizing, OneAndSeveralLines) {
    // Puts the shared screen back to its defaults, so the measuring does not depend on what an
    // earlier test set up.
    Screen::main().reset();
    Label label(Rect(7, 9, 500, 500), "aaaa bbbb cccc");
    label.setFont(Font{"DejaVu Sans", 10});
    resizeToFitWidth(label, 50, 1, LineBreak::WordWrap);
    EXPECT_EQ(label.frame(), Rect(7, 9, 24, 12));
    resizeToFitWidth(label, 50, 2, LineBreak::WordWrap);
    EXPECT_EQ(label.frame(), Rect(7, 9, 24, 24));
    EXPECT_EQ(label.numberOfLines(), 2);
    // With 60 to fill, "aaaa bbbb" fits at 54 and "cccc" goes to a second line, giving 54 x 24.
    // This overload sets no limit on lines, which the label stores as 0.
    resizeToFitWidth(label, 60, LineBreak::WordWrap);
    EXPECT_EQ(label.frame(), Rect(7, 9, 54, 24));
    EXPECT_EQ(label.numberOfLines(), 0);
    // Back at 50 and without a limit, the three words take a line each: 24 wide and 3 * 12 = 36
    // high. The origin (7, 9) is kept throughout.
    resizeToFitWidth(label, 50, LineBreak::WordWrap);
    EXPECT_EQ(label.frame(), Rect(7, 9, 24, 36));
}

TEST(ApplicationFolders, MadeOnceAndKept) {
    testprog::ScratchFolder folder{"lumetra-folders"};
    const testenv::ScopedEnv data("XDG_DATA_HOME", (folder.path / "share").c_str());
    lmApplicationFolders folders;
    const std::string made = folders.applicationDirectory();
    EXPECT_EQ(made, (folder.path / "share" / "lumetra").string());
    EXPECT_TRUE(fs::is_directory(made));
    // Removing the folder behind the object's back shows whether a second call returns the
    // remembered path or goes to the disk again.
    fs::remove(made);
    EXPECT_EQ(folders.applicationDirectory(), made);
    EXPECT_FALSE(fs::exists(made)) << "worked out once: not made again";
}

TEST(ApplicationFolders, FoldersThatCannotBeMade) {
    testprog::ScratchFolder folder{"lumetra-folders"};
    // A regular file now stands where the data folder would be, and no folder can be made below a
    // file.
    std::ofstream(folder.path / "file") << "x";
    std::vector<std::string> problems;
    // The sink writes into the local vector through a reference, so it is cleared at the end of
    // the test, before the vector is gone.
    Log::setSink([&](const std::string& line) { problems.push_back(line); });
    {
        // Below a file: no folder, and tried again once that is mended.
        const testenv::ScopedEnv data("XDG_DATA_HOME", (folder.path / "file").c_str());
        lmApplicationFolders folders;
        EXPECT_EQ(folders.applicationDirectory(), "");
        EXPECT_EQ(folders.downloadDirectory(), "");
        // The same object is asked again once the obstacle is gone. An empty answer is not
        // remembered, unlike a folder that was made.
        fs::remove(folder.path / "file");
        EXPECT_EQ(folders.applicationDirectory(), (folder.path / "file" / "lumetra").string());
        // A file where the downloads go.
        std::ofstream(folder.path / "file" / "lumetra" / "Downloads") << "x";
        // The application folder is fine by now, so this failure comes from the download folder
        // alone, and the last line logged is the one about it.
        EXPECT_EQ(folders.downloadDirectory(), "");
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.back().find("### Failed to create download directory"), std::string::npos);
        fs::remove(folder.path / "file" / "lumetra" / "Downloads");
        EXPECT_EQ(folders.downloadDirectory(), (folder.path / "file" / "lumetra" / "Downloads").string());
        EXPECT_TRUE(fs::is_directory(folders.downloadDirectory()));
    }
    Log::setSink({});
}

TEST(Reachability, OpenAndClosedLocalPorts) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    // The port stays 0 from the initialization, which lets the system pick a free one at bind().
    // getsockname() then reads back which it was, so the test needs no fixed port.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A listening socket is enough: the system completes the connection by itself, so the test
    // need not call accept().
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);
    EXPECT_TRUE(haveInternetConnection("127.0.0.1", port, 5));
    ::close(listener);
    // The same port with its listener closed: the local machine refuses the connection, so the
    // check fails without depending on any outside network.
    EXPECT_FALSE(haveInternetConnection("127.0.0.1", port, 5));
    EXPECT_FALSE(haveInternetConnection("", 80, 1));
    EXPECT_FALSE(haveInternetConnection("127.0.0.1", 0, 1));
}

}  // namespace
