// The headless web view against a real HTTP server on 127.0.0.1: the order
// of its events, redirects, a load that replaces another, failures, the
// history, forms sent as a browser sends them, and the cookie jar it
// shares with the client it is given.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Platform/UI/vnUICurlWebView.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformRunLoop.h"

using namespace vnPlatform;

namespace {

// Turns the delegate calls into one list of strings, so a test compares a whole sequence at once,
// order included. The address is the view's own at the moment of the call: after redirects "start"
// names the page asked for and "finish" the one reached.
class WebEvents : public WebViewDelegate {
public:
    std::vector<std::string> events;
    void webViewDidStartLoad(WebView& view) override { events.push_back("start " + view.currentURL()); }
    void webViewDidFinishLoad(WebView& view) override { events.push_back("finish " + view.currentURL()); }
    // Logs the code alone, so a failure does not say which load it ended; its place in the list
    // tells that.
    void webViewDidFailLoadWithError(WebView&, const WebViewError& error) override {
        events.push_back("fail " + std::to_string(error.code));
    }
};

// Title and body go in unescaped, so entities and tags in the arguments reach the view as markup.
std::string htmlPage(const std::string& title, const std::string& body = "") {
    return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The members are built in the order they stand: the client needs the loop, and the view needs
// both. They are destroyed in reverse, so the view's own reference to the client goes before the
// client and the loop do.
class CurlWebViewTest : public ::testing::Test {
protected:
    onlinetest::Server server{""};
    RunLoop loop;
    std::shared_ptr<HttpClient> client = std::make_shared<HttpClient>(loop);
    HttpClient& http = *client;
    std::shared_ptr<CurlWebView> web = std::make_shared<CurlWebView>(loop, client);
    WebEvents seen;

    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running against addresses without a
        // usable port.
        ASSERT_GT(server.port(), 0);
        web->setDelegate(&seen);
    }
    // The recorder is declared after the view and is destroyed before it, so the view must let go
    // of the pointer here.
    void TearDown() override { web->setDelegate(nullptr); }
    void page(const std::string& path, const std::string& title, const std::string& body = "") {
        server.script("GET", path, onlinetest::Reply(200, htmlPage(title, body), "text/html"));
    }
    // The target is sent as the Location header just as given, so a test can pass a relative
    // address or another scheme.
    void redirect(const std::string& method, const std::string& path, const std::string& to,
                  int status = 302) {
        server.script(method, path, onlinetest::Reply(status, "", "text/html").withHeader("Location", to));
    }
    // Passes until the load in progress and its posted ends are over; bounded.
    void settle() {
        // Both conditions are needed: a finished load may still have its ends posted on the loop.
        // The bound turns a load that never ends into a failed assertion instead of a hang. That
        // assertion leaves settle alone, not the test that called it.
        for (int pass = 0; pass < 2000 && (web->isLoading() || loop.hasDueWork()); ++pass) loop.runOnce(0.05);
        ASSERT_FALSE(web->isLoading());
    }
};

TEST_F(CurlWebViewTest, RedirectsEndOnTheLastPageWithOneStartAndOneFinish) {
    redirect("GET", "/a", "/b");
    // A relative target: against /b it becomes /c?x=1, and the fragment is gone from the address
    // that the finish event reports.
    redirect("GET", "/b", "c?x=1#part", 301);
    page("/c", " The &amp; Page ");
    web->loadURL(server.url("/a"));
    // loadURL only begins the load; the answer comes through passes of the loop, hence the settle
    // before the results are checked.
    EXPECT_TRUE(web->isLoading());
    settle();
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"start " + server.url("/a"), "finish " + server.url("/c?x=1")}));
    EXPECT_EQ(web->pageTitle(), "The & Page");
    EXPECT_EQ(web->pageStatus(), 200);
    EXPECT_FALSE(web->canGoBack()) << "the redirects are one page of the history";

    // An HTTP error is a page too; only a load without an answer fails.
    server.script("GET", "/missing", onlinetest::Reply(404, htmlPage("Not Found"), "text/html"));
    web->loadURL(server.url("/missing"));
    settle();
    EXPECT_EQ(seen.events.back(), "finish " + server.url("/missing"));
    EXPECT_EQ(web->pageStatus(), 404);
}

TEST_F(CurlWebViewTest, FailuresCarryTheirCodes) {
    // This page leads back to itself, so nothing but a limit on redirects can end the load.
    redirect("GET", "/loop", "/loop");
    redirect("GET", "/away", "mailto:someone@example.com");
    const struct {
        std::string url;
        int code;
    } cases[] = {
        {server.url("/loop"), WebViewError::kTooManyRedirects},
        {server.url("/away"), WebViewError::kUnsupportedURL},
        {"ftp://127.0.0.1/file", WebViewError::kUnsupportedURL},
        {"http://127.0.0.1:1/nothing-listens", WebViewError::kCannotConnect},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        seen.events.clear();
        web->loadURL(c.url);
        settle();
        // Even an address refused for its scheme gets its start event before the failure, so a
        // delegate sees the same pair for each case here.
        EXPECT_EQ(seen.events,
                  (std::vector<std::string>{"start " + c.url, "fail " + std::to_string(c.code)}));
    }
    EXPECT_FALSE(web->canGoBack()) << "no failed load enters the history";
}

TEST_F(CurlWebViewTest, ALoadStartedDuringAnotherCancelsIt) {
    // The delay keeps the first answer outstanding, so that the second load finds one to replace.
    server.script("GET", "/slow", onlinetest::Reply(200, htmlPage("Slow"), "text/html").delayed(300));
    page("/quick", "Quick");
    web->loadURL(server.url("/slow"));
    web->loadURL(server.url("/quick"));
    settle();
    // The replaced load gets its own failure before the new one starts, so the two starts have two
    // ends and never overlap.
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"start " + server.url("/slow"), "fail -999",
                                        "start " + server.url("/quick"), "finish " + server.url("/quick")}));
    EXPECT_EQ(web->pageTitle(), "Quick");
    web->stopLoading();
    EXPECT_EQ(seen.events.size(), 4u) << "stopping an idle view tells nothing";
}

TEST_F(CurlWebViewTest, BackAndForwardWalkTheHistoryAndANewPageDropsWhatWasAhead) {
    // name + 1 skips the slash, so "/two" has the title "two".
    for (const char* name : {"/one", "/two", "/three"}) page(name, name + 1);
    // Settles after each load, since a load begun during another would cancel it and the page
    // would miss the history.
    const auto load = [&](const char* path) {
        web->loadURL(server.url(path));
        settle();
    };
    load("/one");
    load("/two");
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());
    // Going back is a load too and needs its own settle before the address is checked.
    web->goBack();
    settle();
    EXPECT_EQ(web->currentURL(), server.url("/one"));
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
    web->goForward();
    settle();
    EXPECT_EQ(web->pageTitle(), "two");
    web->goBack();
    settle();
    load("/three");
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward()) << "the page left ahead is gone";
    // The history was one, two with the view on one when three was loaded, which made it one,
    // three. Back from three therefore gives one, not two.
    web->goBack();
    settle();
    EXPECT_EQ(web->currentURL(), server.url("/one"));
}

TEST_F(CurlWebViewTest, AFormIsSentAsABrowserSendsIt) {
    // The markup mixes letter case and quoted, single-quoted and bare attributes. A field before
    // the form and a second form after it must both stay out. The relative action resolves against
    // /login/form to /login/check?step=2.
    page("/login/form", "Sign In",
         "<p>not a field: <input name=\"outside\"></p>"
         "<FORM Method='POST' action=\"check?step=2\">"
         "<input type=hidden name=token value=\"t&amp;1\">"
         "<input name=\"user\" value=\"\"><input type=\"password\" name=\"password\">"
         "<input type=checkbox name=remember checked><input type=checkbox name=spam>"
         "<textarea name=note>a b</textarea><input type=submit name=go value=Go></FORM>"
         "<form action=/second><input name=other></form>");
    // Scripted without the query: the server matches the path and records the query apart.
    redirect("POST", "/login/check", "/welcome");
    page("/welcome", "Welcome");

    std::string problem;
    EXPECT_FALSE(web->submitForm(problem));
    // Nothing is loaded yet, so the address in the message is empty and two blanks meet.
    EXPECT_EQ(problem, "the page  has no form");
    web->loadURL(server.url("/login/form"));
    settle();
    EXPECT_TRUE(web->fillField("user", "ada l", problem)) << problem;
    EXPECT_TRUE(web->fillField("password", "p&ss=1/ü", problem)) << problem;
    EXPECT_FALSE(web->fillField("other", "x", problem)) << "only the first form";
    EXPECT_EQ(problem, "the form of the page " + server.url("/login/form") + " has no field other");
    // Forgets the request for the form page, so the records hold just the POST and the GET that
    // follows its redirect.
    server.clearRecorded();
    seen.events.clear();
    ASSERT_TRUE(web->submitForm(problem)) << problem;
    settle();

    const auto sent = server.recorded();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/login/check");
    EXPECT_EQ(sent[0].query, "step=2");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // Fields go in page order. The token is read as t&1, then its & becomes %26; blanks become +,
    // and ü becomes its two UTF-8 bytes. A checked box without a value sends "on", while the
    // unchecked box and the submit button send nothing.
    EXPECT_EQ(sent[0].body, "token=t%261&user=ada+l&password=p%26ss%3D1%2F%C3%BC&remember=on&note=a+b");
    EXPECT_EQ(sent[1].method, "GET") << "a 302 after a form fetches the new page";
    EXPECT_EQ(seen.events, (std::vector<std::string>{"start " + server.url("/login/check?step=2"),
                                                     "finish " + server.url("/welcome")}));
    EXPECT_FALSE(web->fillField("user", "x", problem));
    EXPECT_EQ(problem, "the page " + server.url("/welcome") + " has no form");

    // A form without a method sends its fields in the address.
    page("/search", "Search", "<form action=\"/find?old=1\"><input name=q value=\"x y\"></form>");
    page("/find", "Found");
    web->loadURL(server.url("/search"));
    settle();
    server.clearRecorded();
    ASSERT_TRUE(web->submitForm(problem));
    settle();
    ASSERT_EQ(server.recorded().size(), 1u);
    // The fields replace the query the action had: old=1 is not sent.
    EXPECT_EQ(server.recorded()[0].query, "q=x+y");
}

TEST_F(CurlWebViewTest, PagesShareTheCookieJarOfTheClientGiven) {
    server.script(
        "GET", "/set",
        onlinetest::Reply(200, htmlPage("Set"), "text/html").withHeader("Set-Cookie", "member=42; Path=/"));
    page("/get", "Get");
    web->loadURL(server.url("/set"));
    settle();
    // The cookie came in through the view and is read from the client, as name and value without
    // the Path attribute.
    EXPECT_EQ(http.cookies(), std::vector<std::string>{"member=42"});
    web->loadURL(server.url("/get"));
    settle();
    EXPECT_EQ(server.recorded().back().header("Cookie"), "member=42");
    // Emptying the jar through the client takes effect on the view's next request.
    http.deleteAllCookies();
    web->loadURL(server.url("/get"));
    settle();
    EXPECT_EQ(server.recorded().back().header("Cookie"), "");
}

// resolveURL is static, so this needs neither the fixture's server nor a loop.
TEST(CurlWebViewAddresses, LinksResolveAsInABrowser) {
    const std::string base = "http://h:8/a/b/page.cfm?q=1#top";
    // A link keeps as much of the base as it leaves out: "//other/y" takes the scheme, "/root?z=2"
    // also host and port, "?z=3" also the path, and "next.cfm" replaces the last part of the path.
    // Fragments are dropped and outer blanks trimmed.
    const struct {
        const char* link;
        const char* resolved;
    } cases[] = {
        {"https://other/x", "https://other/x"},
        {"//other/y", "http://other/y"},
        {"/root?z=2", "http://h:8/root?z=2"},
        {"?z=3", "http://h:8/a/b/page.cfm?z=3"},
        {"next.cfm", "http://h:8/a/b/next.cfm"},
        {"", "http://h:8/a/b/page.cfm?q=1"},
        {"  /trimmed#frag ", "http://h:8/trimmed"},
        {"javascript:alert(1)", ""},
        {"mailto:x@y", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CurlWebView::resolveURL(base, c.link), c.resolved) << c.link;
    // A base without a path still gets the slash between host and link.
    EXPECT_EQ(CurlWebView::resolveURL("http://h", "x"), "http://h/x");
    EXPECT_EQ(CurlWebView::resolveURL("file:///etc/passwd", "x"), "");
}

}  // namespace
