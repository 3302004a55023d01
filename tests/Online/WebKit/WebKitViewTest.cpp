// The window mode's web view on a real display (the program runs under
// Xvfb) against the marketplace stand-in on 127.0.0.1: what it tells of a
// load, of one that a newer load or a stop ends, of one that fails, and the
// sign-in screen on it, whose form scripts in the page fill and send.

#include <glib.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/vnMarketplace.h"
#include "Online/vnMarketplaceSignInViewController.h"
#include "Platform/UI/WebKit/vnUIWebKitView.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformRunLoop.h"
#include "support/hostile_server.h"

using namespace vnPlatform;
using namespace vnOnline;

namespace {

struct Events : WebViewDelegate {
    std::vector<std::string> seen;
    void webViewDidStartLoad(WebView& web) override { seen.push_back("start " + web.currentURL()); }
    void webViewDidFinishLoad(WebView& web) override {
        seen.push_back("finish " + web.currentURL() + " \"" + web.pageTitle() + "\"");
    }
    void webViewDidFailLoadWithError(WebView&, const WebViewError& error) override {
        seen.push_back("fail " + std::to_string(error.code));
    }
};

class WebKitViewTest : public ::testing::Test {
protected:
    onlinetest::Server server;
    RunLoop loop;
    Events events;

    // Passes of the loop, as the window runs them, until done; a minute
    // is far past what a loaded machine takes.
    ::testing::AssertionResult runUntil(const std::string& what, const std::function<bool()>& done,
                                        double seconds = 60) {
        return waitFor(what, done, seconds, [this] { loop.runOnce(0); });
    }
    // GLib alone, with no pass of the loop: WebKit goes on, and what it
    // tells waits for the view's next pass, as it does while a delegate
    // runs a script in the page.
    static ::testing::AssertionResult glibUntil(const std::string& what, const std::function<bool()>& done) {
        return waitFor(what, done, 60, [] {
            while (g_main_context_iteration(nullptr, FALSE)) {}
        });
    }
    static ::testing::AssertionResult waitFor(const std::string& what, const std::function<bool()>& done,
                                              double seconds, const std::function<void()>& step) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return ::testing::AssertionFailure()
                       << "still waiting, after " << seconds << " s, for " << what;
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ::testing::AssertionSuccess();
    }
    // How often a request for path reached the server, and how often the
    // server answered one.
    int arrivals(const std::string& path) {
        const std::vector<std::string> arrived = server.arrived();
        return int(std::count(arrived.begin(), arrived.end(), path));
    }
    int answers(const std::string& path) {
        const std::vector<onlinetest::Recorded> answered = server.recorded();
        return int(std::count_if(answered.begin(), answered.end(),
                                 [&](const onlinetest::Recorded& r) { return r.path == path; }));
    }
    // A quick load to its end after the loads before it: whatever WebKit
    // still tells of those it tells before this one's finish.
    void loadQuickToItsEnd(const std::shared_ptr<WebKitView>& web) {
        web->loadURL(server.url("/quick"));
        ASSERT_TRUE(runUntil("the quick page to finish", [&] { return !web->isLoading(); }));
    }
    // Loads url and waits for the load to fail; a page that grows to its
    // bound takes minutes on a busy machine.
    ::testing::AssertionResult loadToItsFailure(WebKitView& web, const std::string& url,
                                                WebViewError& error) {
        struct Failure : WebViewDelegate {
            WebViewError error;
            bool failed = false;
            void webViewDidFailLoadWithError(WebView&, const WebViewError& e) override {
                error = e;
                failed = true;
            }
        } failure;
        web.setDelegate(&failure);
        web.loadURL(url);
        const ::testing::AssertionResult failed = runUntil(
            "the load of " + url + " to fail", [&] { return failure.failed; }, 240);
        web.setDelegate(nullptr);
        error = failure.error;
        return failed;
    }
    std::shared_ptr<WebKitView> make() {
        std::string problem;
        std::shared_ptr<WebKitView> web = WebKitView::create(loop, problem);
        EXPECT_TRUE(web) << problem;
        if (web) web->setDelegate(&events);
        return web;
    }
    // A window named name is on the display (the program's own X
    // connection is not asked).
    static bool shows(const std::string& name) {
        return std::system(
                   ("xdotool search --onlyvisible --name '^" + name + "$' >/dev/null 2>&1").c_str()) == 0;
    }
    static std::string page(const std::string& title) {
        return "<html><head><title>" + title + "</title></head><body>" + title + "</body></html>";
    }
};

// This program's WebKit processes (its children named WebKit…): each one's
// number, name and anonymous memory.
struct WebKitChild {
    int pid;
    std::string name;
    long long kilobytes;
};
std::vector<WebKitChild> webKitChildren() {
    std::vector<WebKitChild> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream status("/proc/" + std::string(entry->d_name) + "/status");
        std::string line, name;
        int parent = 0;
        long long kilobytes = 0;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0) parent = std::atoi(line.c_str() + 5);
            if (line.rfind("RssAnon:", 0) == 0) kilobytes = std::atoll(line.c_str() + 8);
        }
        if (parent == int(getpid()) && name.rfind("WebKit", 0) == 0) found.push_back({pid, name, kilobytes});
    }
    closedir(proc);
    return found;
}
std::vector<int> webKitProcesses() {
    std::vector<int> found;
    for (const WebKitChild& child : webKitChildren()) found.push_back(child.pid);
    return found;
}

// A page without end is stopped for its size: its process, or the network
// process that fetches it for it when that one grows first (as it does on a
// busy machine, where the page's process reads slowly), is ended past its
// bound and the load fails saying so; when the view goes, so do the page's
// processes.
TEST_F(WebKitViewTest, AnEndlessPageIsStoppedForItsSizeAndItsProcessesEndWithItsView) {
    hostile::Server endless(hostile::Server::endless("text/html"));
    {
        std::shared_ptr<WebKitView> web = make();
        ASSERT_TRUE(web);
        WebViewError failure;
        ASSERT_TRUE(loadToItsFailure(*web, endless.url("/endless"), failure));
        EXPECT_EQ(failure.code, WebViewError::kTooLarge) << failure.message;
        EXPECT_NE(failure.message.find("stopped for its size"), std::string::npos) << failure.message;
        EXPECT_FALSE(web->isLoading());
        EXPECT_FALSE(webKitProcesses().empty());
    }
    EXPECT_TRUE(runUntil(
        "the page's processes to end", [] { return webKitProcesses().empty(); }, 20));
}

// A page whose scripts hand the network process more than its bound (it
// keeps each blob's bytes), while the page's own process stays small, is
// stopped for its size, told as the network process's.
TEST_F(WebKitViewTest, APageWhoseNetworkProcessPassesItsBoundIsStoppedForItsSize) {
    hostile::Server blobs([](hostile::Server::Connection& c) {
        if (c.request().rfind("GET /tick", 0) == 0) {
            c.send(
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: "
                "close\r\n\r\nok");
            c.wait(0.2);
            return;
        }
        // The load stays under way: the page's body never ends. WebKit
        // parses such a page once some kilobytes have come. Each blob waits
        // for a request behind it, which the network process answers only
        // after it took the blob, so the page's process holds no queue of
        // them.
        const std::string page = "<html><head><meta charset=\"utf-8\"><title>Blobs</title></head><body><!--" +
                                 std::string(8192, ' ') +
                                 "--><script>"
                                 "const kept = [], chunk = new Uint8Array(8 << 20).fill(1);"
                                 "(async () => { for (let n = 0;; ++n) { kept.push(new Blob([chunk])); await "
                                 "fetch('/tick?' + n); } })();"
                                 "</script>";
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n" + page))
            return;
        while (c.wait(0.2)) {}
    });
    const std::shared_ptr<WebKitView> web = make();
    ASSERT_TRUE(web);
    WebViewError failure;
    ASSERT_TRUE(loadToItsFailure(*web, blobs.url("/blobs"), failure));
    EXPECT_EQ(failure.code, WebViewError::kTooLarge) << failure.message;
    EXPECT_EQ(failure.message,
              "stopped for its size: the process fetching it took more than the most memory it may (384 MB)");
    EXPECT_FALSE(web->isLoading());
}

// A page whose script allocates without a pause holds its process's main
// thread, where WebKit's own look at the process's memory runs: the view's
// look ends the process a little past its bound, and the load fails,
// stopped for its size. The script takes over 1 GB a second here, and
// the look comes within some hundredths of a second of the bound on a busy
// machine: 128 MB over it is allowed. The page's process is sampled
// meanwhile; one past 1 GB is ended here, so a view that lets it grow
// fails without filling the machine.
TEST_F(WebKitViewTest, APageWhoseScriptAllocatesWithoutAPauseIsEndedALittlePastItsBound) {
    hostile::Server hungry([](hostile::Server::Connection& c) {
        const std::string page =
            "<html><head><meta charset=\"utf-8\"><title>Hungry</title></head><body><!--" +
            std::string(8192, ' ') +
            "--><script>const kept = []; for (;;) kept.push(new Float64Array(1 << 17).fill(1));</script>";
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n" + page))
            return;
        while (c.wait(0.2)) {}
    });
    std::atomic<bool> sampling = true;
    std::atomic<long long> most = 0;
    std::thread sampler([&] {
        while (sampling) {
            for (const WebKitChild& child : webKitChildren()) {
                if (child.name.rfind("WebKitWebProces", 0) != 0) continue;
                most = std::max(most.load(), child.kilobytes);
                if (child.kilobytes > 1024 * 1024) kill(child.pid, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::shared_ptr<WebKitView> web = make();
    WebViewError failure;
    const bool failed = web && loadToItsFailure(*web, hungry.url("/hungry"), failure);
    sampling = false;
    sampler.join();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failure.code, WebViewError::kTooLarge) << failure.message;
    EXPECT_EQ(failure.message,
              "stopped for its size: its process took more than the most memory a page may (256 MB)");
    EXPECT_LE(most.load(), (WebKitView::kMostPageMegabytes + 128) * 1024LL)
        << "KB of anonymous memory in the page's process";
}

TEST_F(WebKitViewTest, APageTellsItsStartFinishAddressAndTitleAndBackWalksTheHistory) {
    std::shared_ptr<WebKitView> web = make();
    ASSERT_TRUE(web);
    const std::string form = server.url("/TokenAPI/login.cfm");
    web->loadURL(form);
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(web->currentURL(), form);
    EXPECT_EQ(events.seen, std::vector<std::string>{"start " + form});
    EXPECT_GT(loop.heldWork(), 0) << "a load keeps the program from going quiet";
    ASSERT_TRUE(runUntil("the form to load", [&] { return !web->isLoading(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"start " + form, "finish " + form + " \"Sign In\""}));
    EXPECT_EQ(loop.heldWork(), 0);
    EXPECT_FALSE(web->canGoBack());

    // A redirect ends on its last page, with one start and one finish.
    const std::string landing = server.url("/TokenAPI/landing.cfm?Session=A&SecureSession=B");
    server.script("GET", "/away", onlinetest::Reply(302, "", "text/html").withHeader("Location", landing));
    events.seen.clear();
    web->loadURL(server.url("/away"));
    ASSERT_TRUE(runUntil("the redirect to end", [&] { return !web->isLoading(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"start " + server.url("/away"),
                                                     "finish " + landing + " \"Signed In\""}));
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());

    events.seen.clear();
    web->goBack();
    EXPECT_TRUE(web->isLoading());
    ASSERT_TRUE(runUntil("the way back to end", [&] { return !web->isLoading(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"start " + form, "finish " + form + " \"Sign In\""}));
    EXPECT_TRUE(web->canGoForward());

    // The page shows in a window of its own, titled by the page, which
    // goes with the view.
    ASSERT_TRUE(runUntil("a window titled Sign In", [] { return shows("Sign In"); }));
    web.reset();
    EXPECT_FALSE(shows("Sign In"));
}

TEST_F(WebKitViewTest, ANewerLoadOrAStopEndsTheLoadUnderWayOnce) {
    const std::shared_ptr<WebKitView> web = make();
    ASSERT_TRUE(web);
    server.script("GET", "/slow", onlinetest::Reply(200, page("Slow"), "text/html").delayed(1500));
    const std::string slow = server.url("/slow"), quick = server.url("/quick");
    server.script("GET", "/quick", onlinetest::Reply(200, page("Quick"), "text/html"));
    const std::string quickLoad[] = {"start " + quick, "finish " + quick + " \"Quick\""};

    // The newer load or the stop comes once WebKit has asked for the slow
    // page, with the view's passes running meanwhile or with none, so that
    // the view hears of the slow page's start only after that; or it comes
    // before WebKit has begun the slow page.
    enum class Head { Begun, BegunUnheard, Unbegun };
    for (const Head head : {Head::Begun, Head::BegunUnheard, Head::Unbegun}) {
        SCOPED_TRACE(head == Head::Begun          ? "begun"
                     : head == Head::BegunUnheard ? "begun, unheard"
                                                  : "unbegun");
        const auto loadSlow = [&]() -> ::testing::AssertionResult {
            const int before = arrivals("/slow");
            web->loadURL(slow);
            const auto asked = [&] { return arrivals("/slow") > before; };
            if (head == Head::Begun) return runUntil("WebKit to ask for the slow page", asked);
            if (head == Head::BegunUnheard) return glibUntil("WebKit to ask for the slow page", asked);
            return ::testing::AssertionSuccess();
        };

        events.seen.clear();
        ASSERT_TRUE(loadSlow());
        web->loadURL(quick);
        ASSERT_TRUE(runUntil("the quick page to finish", [&] { return !web->isLoading(); }));
        EXPECT_EQ(web->currentURL(), quick);
        EXPECT_EQ(web->pageTitle(), "Quick");
        // What WebKit still tells of the slow page is dropped.
        loadQuickToItsEnd(web);
        EXPECT_EQ(events.seen, (std::vector<std::string>{"start " + slow, "fail -999", quickLoad[0],
                                                         quickLoad[1], quickLoad[0], quickLoad[1]}));

        events.seen.clear();
        ASSERT_TRUE(loadSlow());
        web->stopLoading();
        EXPECT_FALSE(web->isLoading());
        EXPECT_EQ(loop.heldWork(), 0);
        web->stopLoading();
        EXPECT_EQ(events.seen.size(), 2u) << "a stop when idle tells nothing";
        // What WebKit tells of the stopped load, a late start even, it has
        // told long before the server answers.
        if (head != Head::Unbegun) {
            ASSERT_TRUE(runUntil("the server to answer every request for the slow page",
                                 [&] { return answers("/slow") == arrivals("/slow"); }));
        }
        loadQuickToItsEnd(web);
        EXPECT_EQ(events.seen,
                  (std::vector<std::string>{"start " + slow, "fail -999", quickLoad[0], quickLoad[1]}));
    }
}

TEST_F(WebKitViewTest, ThePagesOwnLoadAfterAStopIsToldAtItsOwnAddress) {
    const std::shared_ptr<WebKitView> web = make();
    ASSERT_TRUE(web);
    server.script("GET", "/slow", onlinetest::Reply(200, page("Slow"), "text/html").delayed(1500));
    const std::string form = server.url("/TokenAPI/login.cfm"), slow = server.url("/slow");
    web->loadURL(form);
    ASSERT_TRUE(runUntil("the form to load", [&] { return !web->isLoading(); }));

    // Stopped before WebKit began it, the slow page's address is still the
    // one WebKit names at the start of the page's next load.
    events.seen.clear();
    web->loadURL(slow);
    web->stopLoading();
    std::string problem;
    ASSERT_TRUE(web->submitForm(problem)) << problem;
    ASSERT_TRUE(runUntil("the form's answer to finish",
                         [&] { return events.seen.size() >= 4 && !web->isLoading(); }));
    EXPECT_EQ(events.seen, (std::vector<std::string>{"start " + slow, "fail -999", "start " + form,
                                                     "finish " + form + " \"Sign In\""}));
    EXPECT_EQ(web->currentURL(), form);
}

TEST_F(WebKitViewTest, AFailedLoadTellsItsCodeAndShowsNoErrorPage) {
    const std::shared_ptr<WebKitView> web = make();
    ASSERT_TRUE(web);
    server.script("GET", "/quick", onlinetest::Reply(200, page("Quick"), "text/html"));
    const std::string quick = server.url("/quick");
    int closedPort = 0;
    {
        onlinetest::Server gone("");
        closedPort = gone.port();
    }
    const struct {
        std::string url;
        int code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/nothing-listens", WebViewError::kCannotConnect},
        {"ftp://127.0.0.1/file", WebViewError::kUnsupportedURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        events.seen.clear();
        web->loadURL(c.url);
        ASSERT_TRUE(runUntil("the load to fail", [&] { return !web->isLoading(); }));
        // Nothing more is told of it, nor of the next load.
        loadQuickToItsEnd(web);
        EXPECT_EQ(events.seen,
                  (std::vector<std::string>{"start " + c.url, "fail " + std::to_string(c.code),
                                            "start " + quick, "finish " + quick + " \"Quick\""}));
    }
}

struct SignInRecorder : vnMarketplaceSignInViewControllerDelegate {
    std::vector<std::string> events;
    void marketplaceSignInViewControllerDidCancel() override { events.push_back("cancel"); }
    void marketplaceSignInViewControllerDidSignInWithSessionID(vnMarketplaceSignInViewController&,
                                                               const std::string& sessionID) override {
        events.push_back("signed in " + sessionID);
    }
};

TEST_F(WebKitViewTest, TheSignInScreenReadsTheSessionOfTheLandingPageTheFormLeadsTo) {
    std::vector<std::string> problems;
    WebView::setFactory(WebKitView::factory([&](const std::string& p) { problems.push_back(p); }));
    Screen::main().reset();
    Screen::main().setRunLoop(&loop);
    vnMarketplace market(loop);
    market.setDomain(server.host());
    market.setScheme("http");
    market.setSecure(true);
    SignInRecorder recorder;
    {
        Window window(Screen::main().bounds());
        window.makeKeyAndVisible();
        auto screen = std::make_shared<vnMarketplaceSignInViewController>(market);
        screen->setDelegate(&recorder);
        window.setRootViewController(std::make_shared<NavigationController>(screen));
        WebView* web = screen->webView();
        ASSERT_NE(dynamic_cast<WebKitView*>(web), nullptr)
            << "the factory's view: " << ::testing::PrintToString(problems);
        ASSERT_TRUE(runUntil("the sign-in form to load", [&] { return !web->isLoading(); }));
        EXPECT_EQ(web->pageTitle(), "Sign In");

        // The values reach the page as data, quotes and all.
        const std::string user = "ada '\"\\</script>", password = "analytical engine";
        std::string problem;
        ASSERT_TRUE(web->fillField("user", user, problem)) << problem;
        ASSERT_TRUE(web->fillField("password", password, problem)) << problem;
        EXPECT_FALSE(web->fillField("pin", "1", problem));
        EXPECT_EQ(problem, "the form of the page " + server.url("/TokenAPI/login.cfm") + " has no field pin");
        ASSERT_TRUE(web->submitForm(problem)) << problem;
        ASSERT_TRUE(runUntil("the screen to sign in", [&] { return !recorder.events.empty(); }));
        ASSERT_TRUE(runUntil("the landing page's load to end", [&] { return !web->isLoading(); }));
        EXPECT_EQ(recorder.events, std::vector<std::string>{"signed in S-signin-7"});
        EXPECT_EQ(market.sessionID(), onlinetest::Server::kSignInSession);
        EXPECT_EQ(market.secureSessionID(), onlinetest::Server::kSignInSecureSession);
        bool posted = false;
        for (const onlinetest::Recorded& r : server.recorded())
            if (r.method == "POST" && r.path == "/TokenAPI/login.cfm") {
                posted = true;
                EXPECT_EQ(r.body, "user=ada+%27%22%5C%3C%2Fscript%3E&password=analytical+engine");
            }
        EXPECT_TRUE(posted);
        screen->setDelegate(nullptr);
    }
    Screen::main().reset();
    WebView::setFactory(nullptr);
    EXPECT_TRUE(problems.empty());
}

}  // namespace
