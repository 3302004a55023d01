// The marketplace sign-in screen against the marketplace stand-in on
// 127.0.0.1, through the headless web view: the form filled and sent as a
// member does, which landing addresses sign in, cancel, and the alert for
// a page that cannot load.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/vnMarketplace.h"
#include "Online/vnMarketplaceSignInViewController.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformRunLoop.h"
#include "support/hostile_server.h"

using namespace vnPlatform;
using namespace vnOnline;

namespace {

// Both outcomes go into one list, so an empty list shows that neither a sign-in nor a cancel was
// reported.
struct SignInRecorder : vnMarketplaceSignInViewControllerDelegate {
    std::vector<std::string> events;
    void marketplaceSignInViewControllerDidCancel() override { events.push_back("cancel"); }
    void marketplaceSignInViewControllerDidSignInWithSessionID(vnMarketplaceSignInViewController&,
                                                               const std::string& sessionID) override {
        events.push_back("signed in " + sessionID);
    }
};

// Puts the sign-in screen in a key window, with the server in the same process. Showing the screen
// already starts the load of the sign-in page, so a test that loads a page of its own settles
// first.
class SignInScreen : public ::testing::Test {
protected:
    onlinetest::Server server;
    RunLoop loop;
    std::unique_ptr<vnMarketplace> market;
    std::unique_ptr<Window> window;
    std::shared_ptr<vnMarketplaceSignInViewController> screen;
    SignInRecorder recorder;

    void SetUp() override {
        Screen::main().reset();
        Screen::main().setRunLoop(&loop);
        market = std::make_unique<vnMarketplace>(loop);
        market->setDomain(server.host());
        market->setScheme("http");
        market->setSecure(true);
        window = std::make_unique<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        screen = std::make_shared<vnMarketplaceSignInViewController>(*market);
        screen->setDelegate(&recorder);
        window->setRootViewController(std::make_shared<NavigationController>(screen));
    }
    // The delegate goes first so that the teardown reports nothing to the recorder, then window
    // and screen, then the client the screen was built on. A test may already have dropped the
    // screen, hence the null check. The main screen is reset while the loop it was given in SetUp
    // still exists.
    void TearDown() override {
        if (screen) screen->setDelegate(nullptr);
        window.reset();
        screen.reset();
        market.reset();
        Screen::main().reset();
    }
    // Due work counts too, as callbacks may still be queued when the load has ended. The ASSERT
    // leaves only this function, so the calling test goes on even after a load that did not end.
    void settle() {
        WebView& web = *screen->webView();
        for (int pass = 0; pass < 2000 && (web.isLoading() || loop.hasDueWork()); ++pass) loop.runOnce(0.05);
        ASSERT_FALSE(web.isLoading());
    }
};

TEST_F(SignInScreen, TheFilledFormLandsOnThePageThatSignsInOnce) {
    WebView& web = *screen->webView();
    EXPECT_EQ(web.currentURL(), market->getSignInURL()) << "the sign-in page loads as the screen appears";
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
    settle();
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(web.pageTitle(), "Sign In");
    EXPECT_TRUE(recorder.events.empty());

    std::string problem;
    ASSERT_TRUE(web.fillField("user", "ada", problem)) << problem;
    ASSERT_TRUE(web.fillField("password", "analytical engine", problem)) << problem;
    ASSERT_TRUE(web.submitForm(problem)) << problem;
    settle();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"signed in S-signin-7"});
    EXPECT_EQ(market->sessionID(), onlinetest::Server::kSignInSession);
    EXPECT_EQ(market->secureSessionID(), onlinetest::Server::kSignInSecureSession);
    // sent[0] is the GET of the sign-in page, sent[1] the form. The body is form-encoded, so the
    // space in the password travels as a plus sign.
    const auto sent = server.recorded();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[1].method, "POST");
    EXPECT_EQ(sent[1].body, "user=ada&password=analytical+engine");

    // A page loading after it tells the delegate nothing more.
    web.loadURL(web.currentURL());
    settle();
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST_F(SignInScreen, OnlyTheMemberSiteByExactNamesSignsIn) {
    settle();
    // Both names reach the same server, so only the host text tells them apart.
    const std::string here = "http://" + server.host(),
                      elsewhere = "http://localhost:" + std::to_string(server.port());
    // SecureSession and XSession both end in Session, so a plain search for "Session=" would find
    // a value in the second and third cases. The last case swaps the two names and still signs in.
    // It has to stay last: events add up over the loop, and a refused case after it would find one
    // entry where it expects none.
    const struct {
        std::string url;
        bool signsIn;
    } cases[] = {
        {elsewhere + "/TokenAPI/landing.cfm?Session=E1&SecureSession=E2", false},
        {here + "/TokenAPI/landing.cfm?SecureSession=E2", false},
        {here + "/TokenAPI/landing.cfm?XSession=E1&SecureSession=E2", false},
        {here + "/TokenAPI/landing.cfm?Session=E1", false},
        {here + "/TokenAPI/landing.cfm?SecureSession=E2&Session=E1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Clears what an earlier case may have left, so the checks below see this case alone.
        market->setSessionID("");
        market->setSecureSessionID("");
        screen->webView()->loadURL(c.url);
        settle();
        EXPECT_EQ(recorder.events.size(), c.signsIn ? 1u : 0u);
        EXPECT_EQ(market->secureSessionID(), c.signsIn ? "E2" : "");
    }
    EXPECT_EQ(market->sessionID(), "E1");
}

// A session is kept and sent back: bytes that cannot be one sign no one in.
TEST_F(SignInScreen, ASessionThatIsNoTextSignsNoOneIn) {
    settle();
    const std::string here = "http://" + server.host() + "/TokenAPI/landing.cfm?";
    // In turn: a session with a NUL, a newline, a quote, a backslash and a byte that is not UTF-8;
    // a secure session that is not UTF-8; and one holding the terminal sequence ESC [2J, valid
    // UTF-8 but with a control character. In the last two the session E1 is plain text, yet it is
    // not kept either.
    for (const std::string query : {"Session=%00%0a%22%5c%ff&SecureSession=E2",
                                    "Session=E1&SecureSession=%ff%fe", "Session=E1&SecureSession=%1b%5b2J"}) {
        SCOPED_TRACE(query);
        market->setSessionID("");
        screen->webView()->loadURL(here + query);
        settle();
        EXPECT_TRUE(recorder.events.empty());
        EXPECT_EQ(market->sessionID(), "");
    }
}

// The client may go before its screen (a quit tears the screens down in
// any order): the page in flight is stopped on a client that is still
// there, and nothing of it is heard again.
TEST_F(SignInScreen, AClientThatGoesBeforeItsScreenLeavesNoRequestBehind) {
    settle();
    hostile::Server silent(hostile::Server::silent());
    screen->webView()->loadURL(silent.url("/TokenAPI/login.cfm"));
    // Waits until the request has reached the server, so the client is dropped with a load truly
    // in flight.
    for (int pass = 0; pass < 200 && silent.connections() == 0; ++pass) loop.runOnce(0.05);
    ASSERT_EQ(silent.connections(), 1);
    ASSERT_TRUE(screen->webView()->isLoading());
    market.reset();
    // Lets anything still queued from that load run while the screen lives on without its client.
    for (int pass = 0; pass < 5; ++pass) loop.runOnce(0.01);
    // The screen goes last, with its page still loading.
    screen->setDelegate(nullptr);
    window.reset();
    screen.reset();
    // Checked once both client and screen are gone, so work that either left on the loop would
    // show here.
    EXPECT_EQ(loop.heldWork(), 0);
}

// A page that lands after the client has gone, with no owner left to close
// the screen, signs no one in and reads nothing of the client.
TEST_F(SignInScreen, APageThatLandsAfterItsClientWentSignsNoOneIn) {
    settle();
    // The delay keeps the answer back until the client is gone. The address carries a pair that
    // signs in while the client is there, so the empty list below comes from its absence.
    server.script("GET", "/TokenAPI/landing.cfm",
                  onlinetest::Reply(200, "<html></html>", "text/html").delayed(200));
    screen->webView()->loadURL("http://" + server.host() +
                               "/TokenAPI/landing.cfm?Session=E1&SecureSession=E2");
    ASSERT_TRUE(screen->webView()->isLoading());
    market.reset();
    settle();
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(SignInScreen, CancelTellsTheDelegateWithNoSession) {
    settle();
    ASSERT_NE(screen->leftBarButtonItem(), nullptr);
    EXPECT_EQ(screen->leftBarButtonItem()->title(), "Cancel");
    screen->leftBarButtonItem()->trigger();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"cancel"});
    EXPECT_EQ(market->sessionID(), "");
}

TEST_F(SignInScreen, APageThatCannotLoadAlertsUnlessANewerLoadReplacedIt) {
    settle();
    WebView& web = *screen->webView();
    server.script("GET", "/slow", onlinetest::Reply(200, "<html></html>", "text/html").delayed(200));
    // No loop pass runs between the two loads, so the first is replaced before its answer can be
    // handled.
    web.loadURL(server.url("/slow"));
    web.loadURL(server.url("/TokenAPI/landing.cfm"));
    settle();
    EXPECT_EQ(screen->alert(), nullptr) << "a replaced load is no failure";

    // With no listener on the port the load fails at connecting, so the test needs no network
    // beyond this machine.
    web.loadURL("http://127.0.0.1:1/nothing-listens");
    settle();
    ASSERT_NE(screen->alert(), nullptr);
    AlertView& alert = *screen->alert();
    EXPECT_EQ(alert.title(), "Communication Error");
    EXPECT_EQ(
        alert.message(),
        "Unable to communicate with the Community. Make sure you have an internet connection and try again.");
    EXPECT_EQ(alert.buttonTitle(alert.cancelButtonIndex()), "OK");
    EXPECT_TRUE(alert.isVisible());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_TRUE(recorder.events.empty()) << "the screen stays open";
}

}  // namespace
