// The web page screen on the headless web view against a server on
// 127.0.0.1: one busy overlay over the page for loads in a row, kept by a
// page that fails, back and forward as the history allows, Done.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Online/OnlineTestServer.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "lumetra/lmWebViewController.h"

using namespace vnPlatform;

namespace {

// Drives the web page screen, pushed on a navigation controller in a window, against a local
// server with a scripted reply for each path. A test starts a load with openURL or a bar button,
// lets settle() run the shared loop until the load is over, and only then checks title, buttons
// and overlays. What must hold during a load is checked before settle().
class WebPageScreen : public ::testing::Test {
protected:
    onlinetest::Server server{""};
    RunLoop loop;
    std::unique_ptr<Window> window;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<ViewController> below = std::make_shared<ViewController>();
    // Takes the loop by its constructor, so loop must stay declared above it: members are made in
    // that order and destroyed in reverse.
    std::shared_ptr<lmWebViewController> screen = std::make_shared<lmWebViewController>(loop);

    void SetUp() override {
        Screen::main().reset();
        Screen::main().setRunLoop(&loop);
        window = std::make_unique<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        below->setTitle("Cut Layout");
        navigation = std::make_shared<NavigationController>(below);
        window->setRootViewController(navigation);
        navigation->push(screen, false);
        // path + 1 skips the slash, so "/one" is titled "one", the title the tests look for.
        for (const char* path : {"/one", "/two"})
            server.script(
                "GET", path,
                onlinetest::Reply(200, std::string("<title>") + (path + 1) + "</title>", "text/html"));
        server.script("GET", "/slow",
                      onlinetest::Reply(200, "<title>slow</title>", "text/html").delayed(200));
    }
    void TearDown() override {
        window.reset();
        Screen::main().reset();
    }
    // Goes on after loading ends for as long as the loop has work due. It gives up after 2000
    // passes without failing, so a load that hangs shows in the checks that follow it.
    void settle() {
        for (int pass = 0; pass < 2000 && (screen->webView()->isLoading() || loop.hasDueWork()); ++pass)
            loop.runOnce(0.05);
    }
    // The overlays over the page.
    int overlays() const {
        int n = 0;
        // Counts by type among the page's direct subviews, since busyWheel() returns one wheel and
        // could not reveal a second.
        for (const auto& view : screen->webView()->subviews())
            if (dynamic_cast<ActivityIndicator*>(view.get())) ++n;
        return n;
    }
};

TEST_F(WebPageScreen, OneOverlayForLoadsInARowAndTheButtonsFollowTheHistory) {
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->forwardButton()->isEnabled());
    EXPECT_FALSE(navigation->isToolbarHidden());
    // No settle() between the two calls: the second load begins while the delayed first is still
    // pending, and the two must share one overlay.
    screen->openURL(server.url("/slow"));
    screen->openURL(server.url("/one"));
    EXPECT_EQ(overlays(), 1);
    ASSERT_NE(screen->busyWheel(), nullptr);
    EXPECT_TRUE(screen->busyWheel()->isAnimating());
    EXPECT_EQ(screen->busyWheel()->frame().size.width, screen->webView()->bounds().size.width);
    EXPECT_EQ(screen->busyWheel()->backgroundColor().a, 0.5f);
    settle();
    EXPECT_EQ(overlays(), 0);
    EXPECT_EQ(screen->busyWheel(), nullptr);
    EXPECT_EQ(screen->title(), "one");
    // Two addresses were opened but only "/one" finished, so the abandoned "/slow" must leave
    // nothing to go back to.
    EXPECT_FALSE(screen->backButton()->isEnabled());

    screen->openURL(server.url("/two"));
    settle();
    EXPECT_TRUE(screen->backButton()->isEnabled());
    EXPECT_FALSE(screen->forwardButton()->isEnabled());
    // The history is now one, two: a step back lands on its first entry, which turns back off and
    // forward on.
    screen->backButton()->trigger();
    settle();
    EXPECT_EQ(screen->title(), "one");
    EXPECT_FALSE(screen->backButton()->isEnabled());
    EXPECT_TRUE(screen->forwardButton()->isEnabled());
    screen->forwardButton()->trigger();
    settle();
    EXPECT_EQ(screen->title(), "two");
}

TEST_F(WebPageScreen, APageWithoutATitleIsTitledByItsAddressWithoutQuery) {
    server.script("GET", "/bare", onlinetest::Reply(200, "<p>no title</p>", "text/html"));
    // Both the query and the fragment must be gone from the title.
    screen->openURL(server.url("/bare?Session=S1#x"));
    settle();
    EXPECT_EQ(screen->title(), server.url("/bare"));
}

TEST_F(WebPageScreen, AFailedPageKeepsTheOverlayUntilAPageFinishes) {
    // Port 1 on this machine stands for an address where no server answers, so the load fails
    // without a scripted reply.
    screen->openURL("http://127.0.0.1:1/nothing-listens");
    settle();
    EXPECT_EQ(overlays(), 1);
    screen->openURL(server.url("/one"));
    settle();
    EXPECT_EQ(overlays(), 0);
}

// A page that does not load is told with its reason and the page's address
// (never its query), and the screen is titled with the address.
TEST_F(WebPageScreen, APageThatDoesNotLoadIsToldWithItsReason) {
    std::vector<std::string> told;
    Log::setSink([&](const std::string& line) { told.push_back(line); });
    // The reply redirects to its own path, so the load can never reach a page; the query is in the
    // redirect as well as in the address opened.
    server.script("GET", "/loop",
                  onlinetest::Reply(302, "", "text/html").withHeader("Location", "/loop?Session=S1"));
    screen->openURL(server.url("/loop?Session=S1"));
    settle();
    // The sink holds a reference to told, so it is taken out before told goes out of scope.
    Log::setSink(nullptr);
    EXPECT_EQ(screen->title(), server.url("/loop"));
    // Comparing the whole list also fails on a second line or on a query left in the address.
    EXPECT_EQ(told, std::vector<std::string>{"the page " + server.url("/loop") +
                                             " could not be loaded: Too many redirects."});
}

TEST_F(WebPageScreen, DoneTakesTheScreenAway) {
    screen->openURL(server.url("/one"));
    settle();
    ASSERT_NE(screen->rightBarButtonItem(), nullptr);
    EXPECT_EQ(screen->rightBarButtonItem()->title(), "Done");
    screen->rightBarButtonItem()->trigger();
    for (int pass = 0; pass < 100 && loop.hasDueWork(); ++pass) loop.runOnce(0);
    EXPECT_EQ(navigation->topViewController(), below.get());
}

}  // namespace
