// Ordering laser-cut parts against the marketplace stand-in on 127.0.0.1:
// the member confirmation, the five stages with their texts, one upload part
// per EPS sheet, the failures of each stage, signing in, and where the
// session may and may not be written.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmOnlineOrder.h"
#include "lumetra/lmWebViewController.h"
#include "support/run_program.h"

namespace online_order_test {
namespace {

namespace fs = std::filesystem;
using namespace vnPlatform;
using namespace vnOnline;

// kStoredSecure contains kStoredSession as a substring, so one search for kStoredSession in a file
// or log line finds either of them leaked.
const char* const kStoredSession = "S3CR3T";
const char* const kStoredSecure = "SECURE-S3CR3T";

// Builds the order with a real window, navigation stack, settings file and secrets file around it,
// all talking to one local test server. Network answers come in while the loop runs, and the loop
// runs just in runUntil and runOrder, so a check placed right after a call without one of them
// tests what that call did by itself.
class OrderFlow : public ::testing::Test {
protected:
    onlinetest::Server server;
    testprog::ScratchFolder folder{"lumetra-order"};
    std::vector<std::string> logLines;
    RunLoop loop;
    // Initialised from folder.path, as secretsPath is, so folder must stay declared above both.
    std::string defaultsPath = (folder.path / "config" / "defaults.json").string();
    std::string secretsPath = (folder.path / "data" / "secrets.json").string();
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<Window> window;
    std::shared_ptr<NavigationController> navigation;
    std::shared_ptr<ViewController> plans;
    std::shared_ptr<BarButtonItem> doneButton;
    // The lent functions read sheets and presets when the order calls them, so a test can change
    // either between two orders on the same object.
    int sheets = 3;
    int presets = 5;
    std::vector<double> presetsSet;
    // Declared last because it is built on the plans screen, loop, defaults and secrets above;
    // members are destroyed in reverse order, so it would go first even without TearDown.
    std::unique_ptr<lmOnlineOrder> order;

    void SetUp() override {
        // The sink captures this, so it must be taken off again before the fixture dies; TearDown
        // does so.
        Log::setSink([this](const std::string& line) { logLines.push_back(line); });
        Screen::main().reset();
        Screen::main().setRunLoop(&loop);
        defaults = std::make_unique<UserDefaults>(defaultsPath);
        defaults->setString(vnMarketplace::kMemberHostKey, server.host());
        defaults->setString(vnMarketplace::kAPIHostKey, server.host());
        defaults->setString(vnMarketplace::kSchemeKey, "http");
        // A failure here returns from SetUp and the test body is skipped, but TearDown still runs,
        // with order and window null; reset() on a null unique_ptr does nothing.
        ASSERT_TRUE(defaults->synchronize());
        // The file backend at a path of its own lets the tests read the stored text back, and
        // keeps the run away from the user's own secrets.
        secrets = std::make_unique<SecretStore>("lumetra", SecretStore::Backend::File, secretsPath);
        // As an earlier sign-in leaves it.
        secrets->set(vnMarketplace::kSessionKey, kStoredSession);
        secrets->set(vnMarketplace::kSecureSessionKey, kStoredSecure);

        window = std::make_unique<Window>(Screen::main().bounds());
        window->makeKeyAndVisible();
        // An empty screen is the root and the plans lie above it, so the plans have a back button
        // to hide, and popToRoot can take away the cart page and the plans together.
        navigation = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        window->setRootViewController(navigation);
        plans = std::make_shared<ViewController>();
        plans->setTitle("Cut Layout");
        doneButton = std::make_shared<BarButtonItem>("Done");
        plans->setRightBarButtonItem(doneButton);
        navigation->push(plans, false);

        lmOnlineOrder::Plans lent;
        lent.path = (folder.path / "LayoutPlans.pdf").string();
        lent.writeOutputFile = [this](const std::string& base) {
            // As the fabrication tool writes EPS sheets: the path itself for
            // one, numbered from 0 for more; a megabyte each.
            const fs::path stem = fs::path(base).replace_extension();
            for (int i = 0; i < sheets; ++i) {
                const std::string path = sheets < 2 ? base : stem.string() + "-" + std::to_string(i) + ".eps";
                // The stream is a temporary, closed at the end of the statement, so each sheet is
                // complete on disk before the count is returned. With 3 sheets the upload is a
                // little over 3 MB; at least one percentage must be sampled during it for the
                // progress check to hold.
                std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\n" << std::string(1 << 20, '%') << "\n";
            }
            return sheets;
        };
        lent.presetCount = [this] { return presets; };
        lent.setStockPreset = [this](double v) { presetsSet.push_back(v); };
        order = std::make_unique<lmOnlineOrder>(*plans, loop, *defaults, *secrets, lent);
    }
    void TearDown() override {
        // The order goes first, while the window, loop and stores it was built on still exist. The
        // log sink goes last, so lines logged during the teardown still land in logLines, which
        // outlives this method.
        order.reset();
        window.reset();
        Screen::main().reset();
        Log::setSink(nullptr);
    }

    // Passes until cond holds; bounded.
    template <typename Cond>
    bool runUntil(Cond cond) {
        // The bound is on passes, not on time. cond is tested before each pass, so one that
        // already holds runs no pass at all, and it is evaluated once more for the result, so it
        // must have no side effects.
        for (int pass = 0; pass < 4000 && !cond(); ++pass) loop.runOnce(0.05);
        return cond();
    }
    void press(const std::string& title) {
        // A failed ASSERT leaves just this helper, not the test that called it; the caller goes on
        // with its next line.
        ASSERT_NE(order->alert(), nullptr) << "no alert to press " << title;
        AlertView& alert = *order->alert();
        // Looked up by title, so the tests do not depend on the order of the buttons; a negative
        // index means no such button.
        const int index = alert.buttonIndex(title);
        ASSERT_GE(index, 0) << title;
        alert.dismiss(index, false);
    }
    // The order's progress texts, read after every pass, until it ends.
    std::vector<std::string> runOrder() {
        std::vector<std::string> texts;
        // Adds a text when it differs from the last one kept, so the result is the sequence of
        // changes. The label is null outside a running order, and then nothing is added.
        const auto sample = [&] {
            if (Label* label = order->progressLabel())
                if (texts.empty() || texts.back() != label->text()) texts.push_back(label->text());
        };
        // Taken before the first pass, since the first text is already up when the order starts
        // and a pass may replace it.
        sample();
        // A stage above 0 means the order is running; at rest it is -1. Called before the order
        // has started, the loop is skipped and the texts are empty, so confirm or sign in first.
        for (int pass = 0; pass < 4000 && order->orderStage() > 0; ++pass) {
            loop.runOnce(0.05);
            sample();
        }
        EXPECT_LT(order->orderStage(), 1) << "the order came to an end";
        return texts;
    }
    std::string topTitle() const { return navigation->topViewController()->title(); }
    // The address of the page the web page screen on top ends on; "" when
    // no such screen is on top.
    std::string cartPage() {
        // The cast gives null for another kind of screen, such as the plans after a failure, and
        // the empty result then fails the caller's comparison with an address.
        auto* web = dynamic_cast<lmWebViewController*>(navigation->topViewController());
        if (!web) return {};
        // The address is read after loading has ended, because it can change while the page is
        // still being fetched.
        EXPECT_TRUE(runUntil([&] { return !web->webView()->isLoading(); }));
        // The page was fetched: the screen bears its title.
        EXPECT_EQ(web->title(), "Cart");
        return web->webView()->currentURL();
    }
    // The transfer request the stand-in answered last: its session, secure
    // session and the cart's address with the project, unescaped.
    std::string transferSent() {
        const auto seen = server.recorded();
        // Searched from the newest request back, so earlier transfers do not matter.
        for (auto r = seen.rbegin(); r != seen.rend(); ++r) {
            if (r->path != "/Login/Index.cfm") continue;
            std::string cart = r->param("stgRU"), plain;
            for (size_t i = 0; i < cart.size(); ++i) {
                // param() gives the value still escaped, so it is decoded here: "%3A" becomes
                // stoi("3A", 16) = 58, a colon, and i moves past both digits. A '%' with fewer
                // than two characters after it is copied as it stands. Two characters that do not
                // start as hex make stoi throw, which fails the test.
                if (cart[i] == '%' && i + 2 < cart.size()) {
                    plain += char(std::stoi(cart.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    plain += cart[i];
                }
            }
            return r->param("action") + " " + r->param("Session") + " " + r->param("SecureSession") + " " +
                   plain;
        }
        return "no transfer request";
    }
    std::string cartAddress() const {
        return "http://" + server.host() +
               "/LumetraIt/Index.cfm/AddToCart?PROJECT_ID=5150&PROJECT_NAME=LumetraIntroOrder";
    }
    // Null when another screen is on top, so it serves as a condition both for the sign-in screen
    // coming and for its going. The pointer does not own the screen and must not be used once that
    // is popped.
    vnMarketplaceSignInViewController* signInScreen() const {
        return dynamic_cast<vnMarketplaceSignInViewController*>(navigation->topViewController());
    }
    // A file that cannot be opened reads as empty, in which no session is ever found; check that a
    // file has the expected text before relying on a text being absent from it.
    std::string fileText(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> epsLeft() const {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder.path))
            if (entry.path().extension() == ".eps") left.push_back(entry.path().string());
        return left;
    }
    // The state shared by every way an order ends here: cart page, failed stage, cancel. It checks
    // the plans screen itself, which need not be on top, and that the marketplace no longer has a
    // delegate to call back.
    void expectIdleScreen() {
        EXPECT_EQ(order->orderStage(), -1);
        EXPECT_TRUE(doneButton->isEnabled());
        EXPECT_FALSE(plans->hidesBackButton());
        EXPECT_EQ(order->progressLabel(), nullptr);
        EXPECT_EQ(order->busyWheel(), nullptr);
        EXPECT_EQ(order->marketplace().delegate(), nullptr);
        EXPECT_TRUE(epsLeft().empty()) << "the EPS sheets are deleted";
    }
    std::string transferURL(const std::string& session, const std::string& secure) const {
        return "http://" + server.host() + "/Login/Index.cfm?action=transfer&Session=" + session +
               "&SecureSession=" + secure + "&stgRU=http%3A%2F%2F127.0.0.1%3A" +
               std::to_string(server.port()) +
               "%2FLumetraIt%2FIndex.cfm%2FAddToCart%3FPROJECT_ID%3D5150%26PROJECT_NAME%3DLumetraIntroOrder";
    }
};

TEST_F(OrderFlow, AStoredSessionConfirmedRunsTheFiveStagesToTheCartPage) {
    // Both rounds use the same order object, so the second also shows that a finished order leaves
    // nothing behind that stops the next. One sheet is a case of its own, as its file has no
    // number.
    for (const int count : {3, 1}) {
        SCOPED_TRACE(std::to_string(count) + " sheets");
        sheets = count;
        // Cleared in each round, because the request list and its indices below count from the
        // start of this round.
        server.clearRecorded();
        order->onlineOrder();
        ASSERT_TRUE(runUntil([&] { return order->alert() != nullptr; }));
        AlertView& alert = *order->alert();
        EXPECT_EQ(alert.title(), "Order Laser Cut Parts");
        EXPECT_EQ(alert.message(),
                  "Your order will be placed as\nAda Lovelace\n\nIf this is not you press Sign In below.");
        EXPECT_EQ(alert.buttonTitle(alert.cancelButtonIndex()), "Sign In");
        EXPECT_EQ(alert.buttonTitle(alert.firstOtherButtonIndex()), "Continue");
        press("Continue");
        // No loop pass comes between the press and these checks: the screen must be locked by the
        // time the dismissal returns, or a user could leave or start again.
        EXPECT_FALSE(doneButton->isEnabled());
        EXPECT_TRUE(plans->hidesBackButton());
        ASSERT_NE(order->busyWheel(), nullptr);
        EXPECT_TRUE(order->busyWheel()->isAnimating());
        const std::vector<std::string> texts = runOrder();

        // The texts are indexed from both ends, because the number of percentages between them
        // depends on when the label was sampled. With fewer than two texts, size() - 2 would wrap
        // around.
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(texts.front(), "Preparing Plans...");
        EXPECT_EQ(texts[1], "Uploading Plans...");
        EXPECT_EQ(texts[texts.size() - 2], "Processing Plans...");
        EXPECT_EQ(texts.back(), "Creating Project...");
        const std::regex percent("Uploading Plans\\.\\.\\. (\\d+)%");
        int lastPercent = -1;
        for (const std::string& t : texts) {
            std::smatch m;
            // regex_match needs the whole text to fit, so the plain "Uploading Plans..." is passed
            // over. With no percentage seen, lastPercent stays -1 and the check fails.
            if (std::regex_match(t, m, percent)) lastPercent = std::stoi(m[1]);
        }
        EXPECT_EQ(lastPercent, 100) << "the upload's progress reaches the label";
        // Preset values count from 0: with 5 presets the last is 4, the one an order needs.
        EXPECT_EQ(presetsSet.back(), 4.0);

        // cartPage() comes before transferSent(), since it runs the loop until the page has
        // loaded, and loading that page is what sends the transfer request.
        EXPECT_EQ(cartPage(), transferURL(kStoredSession, kStoredSecure));
        EXPECT_EQ(transferSent(),
                  std::string("transfer ") + kStoredSession + " " + kStoredSecure + " " + cartAddress());
        expectIdleScreen();

        const auto seen = server.recorded();
        std::vector<std::string> paths;
        for (const auto& r : seen) paths.push_back(r.method + " " + r.path);
        EXPECT_EQ(paths, (std::vector<std::string>{"GET /API/v1/Member", "GET /API/v1/Server/upload",
                                                   "POST /Upload/index.php", "GET /TokenAPI/index.cfm",
                                                   "GET /TokenAPI/index.cfm", "GET /Login/Index.cfm"}));
        // Must stop the test on a mismatch, as fixed indices follow: seen[2] is the upload,
        // seen[3] the processing and seen[4] the project creation, the last two sharing one path.
        ASSERT_EQ(seen.size(), 6u);
        std::vector<std::string> names;
        for (const auto& part : seen[2].parts) names.push_back(part.filename);
        const std::vector<std::string> expectedNames =
            count == 1
                ? std::vector<std::string>{"LayoutPlans.eps"}
                : std::vector<std::string>{"LayoutPlans-0.eps", "LayoutPlans-1.eps", "LayoutPlans-2.eps"};
        EXPECT_EQ(names, expectedNames);
        // One entry for each sheet, joined by an escaped comma: three sheets give 1%2C1%2C1, which
        // is 1,1,1. Parameters are compared as they were sent.
        EXPECT_EQ(seen[4].param("istquantities"), count == 1 ? "1" : "1%2C1%2C1");
        EXPECT_EQ(seen[4].param("istmaterialids"), count == 1 ? "220" : "220%2C220%2C220");
        // The cart page lies above the plans now; going to the root removes both, and the plans
        // are pushed again for the next round.
        navigation->popToRoot(false);
        navigation->push(plans, false);
    }
    // The session stays where it was kept, and nowhere else.
    EXPECT_NE(fileText(secretsPath).find(kStoredSession), std::string::npos);
    for (const auto& entry : fs::recursive_directory_iterator(folder.path)) {
        if (entry.path() == fs::path(secretsPath) || !entry.is_regular_file()) continue;
        EXPECT_EQ(fileText(entry.path()).find(kStoredSession), std::string::npos) << entry.path();
    }
    for (const std::string& line : logLines) EXPECT_EQ(line.find(kStoredSession), std::string::npos) << line;
}

TEST_F(OrderFlow, EachFailedStageShowsItsErrorAndEndsTheOrder) {
    struct Case {
        const char* method;
        const char* path;
        // Tells apart the two requests that go to the same path, processing and project creation.
        const char* op;
        std::string title, message;
    };
    const Case cases[] = {
        {"GET", "/API/v1/Server/upload", "", "Communication Error",
         "Unable to communicate with upload server. Make sure you have internet connection and try again."},
        {"POST", "/Upload/index.php", "", "Upload Error",
         "Unable to finish plans upload. Make sure you have internet connection and try again."},
        {"GET", "/TokenAPI/index.cfm", "Upload", "Processing Error",
         "Unable to finish plans processing. Make sure you have internet connection and try again."},
        {"GET", "/TokenAPI/index.cfm", "CreateProject", "Project Error",
         "Unable to create project. Make sure you have internet connection and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // The failure is scripted for one request. Each case needs the stages before its own to
        // succeed again: if the upload's failure lasted, the "Processing Error" case would end
        // with "Upload Error".
        server.script(c.method, c.path, onlinetest::Reply(500, "{}"), 1, c.op);
        order->onlineOrder();
        ASSERT_TRUE(runUntil([&] { return order->alert() != nullptr; }));
        press("Continue");
        runOrder();
        ASSERT_NE(order->alert(), nullptr);
        EXPECT_EQ(order->alert()->title(), c.title);
        EXPECT_EQ(order->alert()->message(), c.message);
        EXPECT_EQ(order->alert()->buttonTitle(order->alert()->cancelButtonIndex()), "Close");
        EXPECT_EQ(topTitle(), "Cut Layout") << "no cart page";
        expectIdleScreen();
        // An alert left up would satisfy the next round's wait at once, before its member check
        // was answered.
        press("Close");
    }
}

TEST_F(OrderFlow, SignInInsteadForgetsTheStoredSessionAndTheNewOneOrders) {
    order->onlineOrder();
    ASSERT_TRUE(runUntil([&] { return order->alert() != nullptr; }));
    // Cleared after the confirmation has come, so the member check is not counted among the two
    // requests expected below.
    server.clearRecorded();
    press("Sign In");
    // Checked before the loop runs again: the session is forgotten locally at the press, without
    // waiting for the server's answer to the sign-out.
    EXPECT_EQ(secrets->get(vnMarketplace::kSessionKey), "");
    EXPECT_EQ(secrets->get(vnMarketplace::kSecureSessionKey), "");
    vnMarketplaceSignInViewController* signIn = signInScreen();
    ASSERT_NE(signIn, nullptr);
    // The web view belongs to the sign-in screen, so neither web nor signIn may be used once that
    // screen has gone.
    WebView& web = *signIn->webView();
    EXPECT_EQ(web.currentURL(),
              "http://" + server.host() + "/TokenAPI/login.cfm?afc=KPT4VN&display=mobile&secure=1");
    ASSERT_TRUE(runUntil([&] { return !order->marketplace().processingRequest() && !web.isLoading(); }));
    // The sign-out and the sign-in page go out together, in either order.
    const auto sent = server.recorded();
    ASSERT_EQ(sent.size(), 2u);
    // The order of the two is open, so the DELETE is picked by its method. If neither is one,
    // sent[1] is taken and the next check fails.
    const onlinetest::Recorded& signOut = sent[0].method == "DELETE" ? sent[0] : sent[1];
    EXPECT_EQ(signOut.method, "DELETE") << "the server ends the session too";
    EXPECT_EQ(signOut.header("X-Session"), kStoredSession);

    // A page that is not the member site's changes nothing.
    web.loadURL("http://localhost:" + std::to_string(server.port()) +
                "/TokenAPI/landing.cfm?Session=E1&SecureSession=E2");
    // The page came from the same server, but under the name localhost, while the configured
    // member host is 127.0.0.1. The sessions E1 and E2 in its address must not be taken, so the
    // sign-in screen stays.
    ASSERT_TRUE(runUntil([&] { return !web.isLoading(); }));
    EXPECT_EQ(navigation->topViewController(), signIn);
    web.loadURL(order->marketplace().getSignInURL());
    ASSERT_TRUE(runUntil([&] { return !web.isLoading(); }));
    std::string problem;
    ASSERT_TRUE(web.fillField("user", "ada", problem)) << problem;
    ASSERT_TRUE(web.fillField("password", "engine", problem)) << problem;
    ASSERT_TRUE(web.submitForm(problem)) << problem;
    // Signing in resumes the order by itself, with no second confirmation to press, so runOrder()
    // can follow directly.
    ASSERT_TRUE(runUntil([&] { return topTitle() == "Cut Layout"; })) << "the sign-in screen goes";
    EXPECT_EQ(secrets->get(vnMarketplace::kSessionKey), "S-signin-7");
    EXPECT_EQ(secrets->get(vnMarketplace::kSecureSessionKey), "SS-signin-7");
    runOrder();
    EXPECT_EQ(cartPage(), transferURL("S-signin-7", "SS-signin-7"));
    expectIdleScreen();
    // SS-signin-7 contains S-signin-7, so this search covers the secure session as well.
    for (const std::string& line : logLines) EXPECT_EQ(line.find("S-signin-7"), std::string::npos) << line;
}

// Without a kept session the order goes to the sign-in page at once; the
// member signs in there and the order runs to the cart. The order's time
// against the local server goes to the test log (no timing is checked).
TEST_F(OrderFlow, WithoutAStoredSessionTheOrderSignsInFirst) {
    vnMarketplace::forgetSession(*secrets);
    const auto began = std::chrono::steady_clock::now();
    order->onlineOrder();
    // No loop pass has been made yet, so the sign-in screen must be pushed within onlineOrder()
    // itself.
    vnMarketplaceSignInViewController* signIn = signInScreen();
    ASSERT_NE(signIn, nullptr) << "the sign-in screen, with no member check first";
    WebView& web = *signIn->webView();
    ASSERT_TRUE(runUntil([&] { return !web.isLoading(); }));
    EXPECT_EQ(web.pageTitle(), "Sign In");
    std::string problem;
    ASSERT_TRUE(web.fillField("user", "ada", problem)) << problem;
    ASSERT_TRUE(web.fillField("password", "engine", problem)) << problem;
    ASSERT_TRUE(web.submitForm(problem)) << problem;
    ASSERT_TRUE(runUntil([&] { return signInScreen() == nullptr; }));
    EXPECT_EQ(secrets->get(vnMarketplace::kSessionKey), "S-signin-7");
    EXPECT_EQ(secrets->get(vnMarketplace::kSecureSessionKey), "SS-signin-7");
    runOrder();
    EXPECT_EQ(cartPage(), transferURL("S-signin-7", "SS-signin-7"));
    EXPECT_EQ(transferSent(), "transfer S-signin-7 SS-signin-7 " + cartAddress());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::printf("order through sign-in against the local server: %.3f s\n", seconds);
    expectIdleScreen();
    std::vector<std::string> paths;
    // The list starts at the sign-in page and has no GET /API/v1/Member: a member who has just
    // signed in is neither checked nor asked to confirm. The landing page, whose address carries
    // the new session, follows the posted form.
    for (const auto& r : server.recorded()) paths.push_back(r.method + " " + r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"GET /TokenAPI/login.cfm", "POST /TokenAPI/login.cfm",
                                               "GET /TokenAPI/landing.cfm", "GET /API/v1/Server/upload",
                                               "POST /Upload/index.php", "GET /TokenAPI/index.cfm",
                                               "GET /TokenAPI/index.cfm", "GET /Login/Index.cfm"}));
    for (const std::string& line : logLines) EXPECT_EQ(line.find("S-signin-7"), std::string::npos) << line;
}

TEST_F(OrderFlow, ARejectedSessionLeadsToSignInAndCancelEndsQuietly) {
    // A 401 is the site refusing the session, unlike the 500 in the next test, which says nothing
    // about it.
    server.script("GET", "/API/v1/Member", onlinetest::Reply(401, "{}"), 1);
    order->onlineOrder();
    ASSERT_TRUE(runUntil([&] { return signInScreen() != nullptr; }));
    EXPECT_EQ(secrets->get(vnMarketplace::kSessionKey), "") << "a session the site refuses is deleted";
    signInScreen()->cancel();
    EXPECT_EQ(topTitle(), "Cut Layout");
    // Cancelling is the user's choice and no failure, so no alert is shown and the plans are back
    // as soon as cancel() returns.
    EXPECT_EQ(order->alert(), nullptr);
    expectIdleScreen();
}

// A member check the service fails (HTTP 500) is no refusal of the
// session: the order tells it and ends, and the session is kept.
TEST_F(OrderFlow, AFailedMemberCheckKeepsTheSession) {
    const std::string kept = secrets->get(vnMarketplace::kSessionKey);
    // Without this, the comparison below would also hold for two empty values and prove nothing.
    ASSERT_FALSE(kept.empty());
    server.script("GET", "/API/v1/Member", onlinetest::Reply(500, "{}"), 1);
    order->onlineOrder();
    ASSERT_TRUE(runUntil([&] { return order->alert() != nullptr; }));
    EXPECT_EQ(order->alert()->title(), "Communication Error");
    EXPECT_EQ(signInScreen(), nullptr);
    EXPECT_EQ(secrets->get(vnMarketplace::kSessionKey), kept);
    EXPECT_FALSE(secrets->get(vnMarketplace::kSecureSessionKey).empty());
    expectIdleScreen();
}

TEST_F(OrderFlow, WithoutTheOrderPresetThereIsNoOrder) {
    // Four presets are 0 to 3, so the order's preset 4 does not exist.
    presets = 4;
    order->onlineOrder();
    ASSERT_TRUE(runUntil([&] { return order->alert() != nullptr; }));
    press("Continue");
    runOrder();
    ASSERT_NE(order->alert(), nullptr);
    EXPECT_EQ(order->alert()->title(), "Order Error");
    // The order must find this out before it sets any preset, so the user's own choice is left as
    // it was.
    EXPECT_TRUE(presetsSet.empty());
    // The member check comes before the preset is looked at, which is why there is a confirmation
    // to press; the upload server is not asked for.
    EXPECT_EQ(server.recorded().size(), 1u) << "only the member check went out";
    expectIdleScreen();
}

}  // namespace
}  // namespace online_order_test
