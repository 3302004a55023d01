#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIWindow.h"
#include "PlatformUI/UITestSupport.h"

using namespace vnPlatform;
using uitest::RecordingController;

namespace navigation_test {

using Log = std::vector<std::string>;

class NavigationLog : public NavigationControllerDelegate {
public:
    explicit NavigationLog(Log& log) : mLog(log) {}
    void willShow(NavigationController& nav, ViewController& c, bool) override {
        mLog.push_back("willShow " + c.title() + " bar " +
                       (nav.isNavigationBarHidden() ? "hidden" : "shown"));
    }
    void didShow(NavigationController&, ViewController& c, bool) override {
        mLog.push_back("didShow " + c.title());
    }

private:
    Log& mLog;
};

class NavigationTest : public uitest::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        window = std::make_unique<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        nav = std::make_shared<NavigationController>(std::make_shared<RecordingController>("root", log));
        nav->setDelegate(&delegate);
    }
    void TearDown() override {
        window.reset();
        ScreenTest::TearDown();
    }
    std::shared_ptr<RecordingController> screen(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }

    Log log;
    NavigationLog delegate{log};
    std::unique_ptr<Window> window;
    std::shared_ptr<NavigationController> nav;
};

}  // namespace navigation_test

using namespace navigation_test;

// Becoming the window's root shows the root screen: delegate first, then
// the screen's load and appearance.
TEST_F(NavigationTest, RootAppearsWithTheWindow) {
    window->setRootViewController(nav);
    EXPECT_EQ(log, (Log{"root didLoad", "willShow root bar shown", "root willAppear", "root didAppear",
                        "didShow root"}));
    EXPECT_TRUE(nav->topViewController()->isVisible());
    EXPECT_EQ(nav->topViewController()->view()->superview(), nav->view().get());
}

// Each change of the top screen: the delegate hears first, the old screen
// disappears as the new one appears; without animation all at once, with
// it the did-calls wait for the next pass.
TEST_F(NavigationTest, LifeCycleOrderOfPushPopAndPopToRoot) {
    struct Case {
        bool animated;
        Log atOnce;
        Log nextPass;
    };
    const Case pushes[] = {
        {false,
         {"a didLoad", "willShow a bar shown", "root willDisappear", "a willAppear", "root didDisappear",
          "a didAppear", "didShow a"},
         {}},
        {true,
         {"a didLoad", "willShow a bar shown", "root willDisappear", "a willAppear"},
         {"root didDisappear", "a didAppear", "didShow a"}},
    };
    for (const Case& c : pushes) {
        SetUp();  // a new window and stack
        window->setRootViewController(nav);
        log.clear();
        nav->push(screen("a"), c.animated);
        EXPECT_EQ(log, c.atOnce) << c.animated;
        log.clear();
        pass();
        EXPECT_EQ(log, c.nextPass) << c.animated;
        EXPECT_EQ(nav->depth(), 2u);
    }

    SetUp();
    window->setRootViewController(nav);
    nav->push(screen("a"), false);
    nav->push(screen("b"), false);
    log.clear();
    ViewController::Ptr popped = nav->pop(true);
    ASSERT_TRUE(popped);
    EXPECT_EQ(popped->title(), "b");
    EXPECT_EQ(log, (Log{"willShow a bar shown", "b willDisappear", "a willAppear"}));
    log.clear();
    pass();
    EXPECT_EQ(log, (Log{"b didDisappear", "a didAppear", "didShow a"}));
    EXPECT_EQ(popped->navigationController(), nullptr);

    nav->push(screen("c"), false);
    log.clear();
    const std::vector<ViewController::Ptr> gone = nav->popToRoot(false);
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[0]->title(), "a");
    EXPECT_EQ(gone[1]->title(), "c");
    // Only the screen on top disappears; the one between was not showing.
    EXPECT_EQ(log, (Log{"willShow root bar shown", "c willDisappear", "root willAppear", "c didDisappear",
                        "root didAppear", "didShow root"}));
    EXPECT_EQ(nav->depth(), 1u);
    EXPECT_EQ(nav->pop(false), nullptr);
    EXPECT_TRUE(nav->popToRoot(false).empty());
}

// The bars show the top screen's title, back button (the screen below's
// title) and items; hiding the navigation bar lets the screen take its
// room; a tap on the back button pops.
TEST_F(NavigationTest, BarsFollowTheTopScreen) {
    window->setRootViewController(nav);
    auto a = screen("Kits");
    auto play = std::make_shared<BarButtonItem>("Play");
    int played = 0;
    play->setAction([&](BarButtonItem&) { ++played; });
    a->setToolbarItems({BarButtonItem::flexibleSpace(), play, BarButtonItem::flexibleSpace()});
    a->setRightBarButtonItem(std::make_shared<BarButtonItem>("Order"));
    nav->push(a, false);
    window->layoutIfNeeded();
    EXPECT_EQ(nav->navigationBar().title(), "Kits");
    EXPECT_FALSE(nav->navigationBar().backButton().isHidden());
    EXPECT_EQ(nav->navigationBar().backButton().title(), "root");
    ASSERT_EQ(nav->toolbar().items().size(), 3u);
    ASSERT_TRUE(play->button());
    // Centred between the two flexible spaces.
    EXPECT_NEAR(play->button()->frame().midX(), window->bounds().midX(), 1.0);
    EXPECT_EQ(a->view()->frame(), Rect(0, 44, 768, 1024 - 88));

    nav->setNavigationBarHidden(true, false);
    nav->setToolbarHidden(true, true);
    window->layoutIfNeeded();
    EXPECT_EQ(a->view()->frame(), Rect(0, 0, 768, 1024));
    nav->setNavigationBarHidden(false, false);
    nav->navigationBar().setTranslucent(true);
    window->layoutIfNeeded();
    EXPECT_EQ(a->view()->frame().minY(), 0);

    nav->setToolbarHidden(false, false);
    ASSERT_TRUE(tapElement(*window, "Play"));
    EXPECT_EQ(played, 1);
    play->setEnabled(false);
    EXPECT_FALSE(play->button()->isEnabled());
    EXPECT_FALSE(tapElement(*window, "Play"));
    EXPECT_EQ(played, 1);

    window->tap(nav->navigationBar().backButton().convertToWindow({10, 10}));
    pass();
    EXPECT_EQ(nav->depth(), 1u);
    EXPECT_TRUE(nav->navigationBar().backButton().isHidden());
    EXPECT_TRUE(nav->toolbar().items().empty());
}

// The same controller twice on the stack is refused; a title set while on
// top reaches the bar.
TEST_F(NavigationTest, PushingAScreenAlreadyThereIsRefused) {
    window->setRootViewController(nav);
    auto a = screen("a");
    nav->push(a, false);
    nav->push(a, false);
    EXPECT_EQ(nav->depth(), 2u);
    a->setTitle("renamed");
    EXPECT_EQ(nav->navigationBar().title(), "renamed");
}

// A controller's view loads once, on first use; an unloaded view that is
// in no window is dropped and made again.
TEST_F(NavigationTest, ViewsLoadOnFirstUseAndUnload) {
    auto a = screen("a");
    EXPECT_FALSE(a->isViewLoaded());
    a->view();
    a->view();
    EXPECT_EQ(log, Log{"a didLoad"});
    a->unloadView();
    EXPECT_FALSE(a->isViewLoaded());
    a->view();
    EXPECT_EQ(log, (Log{"a didLoad", "a didUnload", "a didLoad"}));
}

// Rotation: the window takes the turned bounds and the top screen hears of
// it inside a transaction of the rotation's duration.
TEST_F(NavigationTest, RotationReachesTheTopScreen) {
    struct Rotating : RecordingController {
        using RecordingController::RecordingController;
        void willAnimateRotation(int o, double d) override {
            orientation = o;
            duration = d;
            inside = Transaction::animationDuration();
        }
        bool shouldAutorotate(int o) const override { return o != 2; }
        int orientation = 0;
        double duration = 0, inside = 0;
    };
    auto r = std::make_shared<Rotating>("r", log);
    nav->push(r, false);
    window->setRootViewController(nav);
    EXPECT_TRUE(window->rotate(3, 0.4));
    EXPECT_EQ(r->orientation, 3);
    EXPECT_DOUBLE_EQ(r->inside, 0.4);
    EXPECT_EQ(window->bounds(), Rect(0, 0, 1024, 768));
    EXPECT_EQ(r->view()->frame().size.width, 1024);
    EXPECT_FALSE(window->rotate(2, 0.4));
    EXPECT_EQ(Screen::main().orientation(), 3);
}
