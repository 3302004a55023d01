// An order of laser-cut parts placed headless through lumetra's driver, as a
// user places one: the marketplace stand-in running as its own program, the
// hosts set through the settings, a session kept from an earlier sign-in,
// and the script waiting on the network with advance until idle.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "Online/OnlineTestServer.h"
#include "Online/server/ServerProcess.h"

namespace {

namespace fs = std::filesystem;

using MarketStandIn = onlinetest::ServerProcess;

class OrderLines : public lumetratest::LumetraFolder {
protected:
    OrderLines() : LumetraFolder("lumetra-order") {}
    // The plans, and the EPS sheets beside them, go to this run's own folder.
    testenv::ScopedEnv tmp{"TMPDIR", dir.c_str()};
    testenv::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    // The secret store's file, never a desktop keyring of whoever runs the tests.
    testenv::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};

    // The session as an earlier sign-in leaves it: the store's file, readable by its owner alone.
    void keepSession() {
        const fs::path store = dir / "data" / "lumetra";
        fs::create_directories(store);
        const fs::path file = store / "secrets.json";
        write(file, R"({"HomeNookSessionID": "S3CR3T", "HomeNookSecureSessionID": "SS3CR3T"})");
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    }
    // From the main menu to the first kit's plans, the hosts set on the way,
    // up to the order's first request.
    static std::string toTheOrder(const MarketStandIn& market) {
        std::string lines;
        for (const char* key : {"MarketplaceMemberHost", "MarketplaceAPIHost", "MarketplaceUploadHost"})
            lines += std::string("defaults set ") + key + " " + market.host() + "\n";
        return lines +
               "defaults set MarketplaceScheme http\n"
               "tap btn_kits\ntap item:0\ntap Lumetra\nexpect title \"Cut Layout\"\n"
               "tap Export\nsheet press \"Order Laser Cut Parts\"\n";
    }
};

std::vector<nlohmann::json> logged(const fs::path& log) {
    std::vector<nlohmann::json> requests;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
    return requests;
}

TEST_F(OrderLines, AnOrderFromTheKitsToTheCartUploadsEverySheet) {
    ASSERT_NO_FATAL_FAILURE(keepSession());
    MarketStandIn market({"--service", "marketplace", "--log", (dir / "market.log").string()});
    ASSERT_GT(market.port, 0);
    // The web page screen on the cart page, titled by the page.
    const std::string cartPage = "Cart";
    fs::create_directories(dir / "check");
    // The order leaves the project's stock as it was; the ordered sheets
    // are those of the order's preset.
    const testprog::ProgramRun run =
        lumetra({"--drive", script(toTheOrder(market) +
                                   "advance until idle\nalert press Continue\n"
                                   "advance until idle\nexpect title \"" +
                                   cartPage + "\"\nback\nset stockPreset 4\ncall writeOutputFile \"" +
                                   (dir / "check" / "order.eps").string() + "\"\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lumetratest::lines(run.out);
    ASSERT_FALSE(out.empty());
    const int sheets = std::atoi(out.back().c_str());
    ASSERT_GE(sheets, 1) << run.out;

    std::vector<std::string> uploaded;
    for (const nlohmann::json& request : logged(dir / "market.log")) {
        if (request["path"] != "/Upload/index.php") continue;
        for (const nlohmann::json& part : request["parts"])
            if (!part["filename"].get<std::string>().empty()) uploaded.push_back(part["filename"]);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < sheets; ++i)
        expected.push_back(sheets == 1 ? std::string("LayoutPlans.eps")
                                       : "LayoutPlans-" + std::to_string(i) + ".eps");
    EXPECT_EQ(uploaded, expected) << "one upload part per EPS sheet";

    // The ordered sheets are gone; the session reached no output and no setting.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().extension() != ".eps") continue;
        EXPECT_EQ(entry.path().parent_path(), dir / "check") << entry.path();
    }
    for (const std::string* text : {&run.out, &run.err})
        EXPECT_EQ(text->find("S3CR3T"), std::string::npos) << *text;
    std::ifstream settings(dir / "config" / "lumetra" / "defaults.json");
    const std::string kept((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_NE(kept.find(market.host()), std::string::npos) << "the hosts were set";
    EXPECT_EQ(kept.find("S3CR3T"), std::string::npos);
}

// With no kept session the order goes to the marketplace's sign-in page;
// the script signs in there as a member does and the order runs on to the
// cart page. The session reaches no output line and no setting.
TEST_F(OrderLines, WithoutAKeptSessionTheScriptSignsInOnTheWebPage) {
    MarketStandIn market({"--service", "marketplace", "--log", (dir / "market.log").string()});
    ASSERT_GT(market.port, 0);
    const testprog::ProgramRun run =
        lumetra({"--drive",
                 script(toTheOrder(market) +
                        "advance until idle\nexpect enabled Cancel\nexpect title \"http://" + market.host() +
                        "/TokenAPI/login.cfm\"\n"
                        "web fill user ada\nweb fill password \"analytical engine\"\nweb submit\n"
                        "advance until idle\nexpect title Cart\n")
                     .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<std::string> seen;
    for (const nlohmann::json& request : logged(dir / "market.log"))
        seen.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /TokenAPI/login.cfm", "POST /TokenAPI/login.cfm",
                                              "GET /TokenAPI/landing.cfm", "GET /API/v1/Server/upload",
                                              "POST /Upload/index.php", "GET /TokenAPI/index.cfm",
                                              "GET /TokenAPI/index.cfm", "GET /Login/Index.cfm"}));
    // The transfer signs the member in with the new session and puts the project in the cart.
    const nlohmann::json transfer = logged(dir / "market.log").back();
    EXPECT_EQ(
        transfer["query"],
        std::string("action=transfer&Session=") + onlinetest::Server::kSignInSession +
            "&SecureSession=" + onlinetest::Server::kSignInSecureSession + "&stgRU=http%3A%2F%2F" +
            "127.0.0.1%3A" + std::to_string(market.port) +
            "%2FLumetraIt%2FIndex.cfm%2FAddToCart%3FPROJECT_ID%3D5150%26PROJECT_NAME%3DLumetraIntroOrder");
    EXPECT_EQ(transfer["status"], 200);
    for (const std::string* text : {&run.out, &run.err})
        for (const char* secret :
             {onlinetest::Server::kSignInSession, onlinetest::Server::kSignInSecureSession})
            EXPECT_EQ(text->find(secret), std::string::npos) << *text;
    std::ifstream settings(dir / "config" / "lumetra" / "defaults.json");
    const std::string kept((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept.find(onlinetest::Server::kSignInSession), std::string::npos);
    std::ifstream store(dir / "data" / "lumetra" / "secrets.json");
    const std::string secrets((std::istreambuf_iterator<char>(store)), std::istreambuf_iterator<char>());
    EXPECT_NE(secrets.find(onlinetest::Server::kSignInSecureSession), std::string::npos)
        << "kept for the next order";

    // A web line with no web page shown, or of another form, fails saying so.
    const struct {
        const char* lines;
        const char* problem;
    } cases[] = {
        {"web submit\n", "no web page is shown"},
        {"web fill user\n", "web takes its form: web fill NAME VALUE, or web submit"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun bad = lumetra({"--drive", script(c.lines).string()});
        EXPECT_EQ(bad.status, 1);
        EXPECT_NE(bad.err.find(std::string("lumetra: ") + c.problem + "\n"), std::string::npos) << bad.err;
    }
}

// While the order works the plans screen says so over a busy wheel: right
// after the member goes on, the screen reads what the order is doing; once
// the cart is open the overlay is gone.
TEST_F(OrderLines, TheOrderShowsWhatItIsDoing) {
    ASSERT_NO_FATAL_FAILURE(keepSession());
    MarketStandIn market({"--service", "marketplace"});
    ASSERT_GT(market.port, 0);
    const testprog::ProgramRun run =
        lumetra({"--drive", script(toTheOrder(market) +
                                   "advance until idle\nalert press Continue\ntexts\nadvance until idle\n"
                                   "expect title Cart\ntexts\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> out = lumetratest::lines(run.out);
    const auto progress = [](const std::string& line) {
        for (const char* text :
             {"Preparing Plans...", "Uploading Plans...", "Processing Plans...", "Creating Project..."})
            if (line.rfind(text, 0) == 0) return true;
        return false;
    };
    EXPECT_EQ(std::count_if(out.begin(), out.end(), progress), 1) << run.out;
}

// Before, an order begun and cancelled left the project on the order's
// stock (the fifth preset, 790 x 384 x 3 mm): saved, it was cut on 2 sheets
// of that stock where the Cut Layout had shown 16 x 12-in sheets. The order
// cuts its sheets from the preset and puts the project's stock back once
// they are written, not when it ends: the stock is the project's while the
// order waits for the upload server, and still once it is cancelled, so the
// project saved after it holds what the screen showed.
TEST_F(OrderLines, AnOrderLeavesTheProjectsStockWhileItWaitsAndOnceCancelled) {
    ASSERT_NO_FATAL_FAILURE(keepSession());
    // The upload server's answer waits, so Cancel comes while it is asked.
    write(dir / "slow.json", R"([{"method": "GET", "path": "/API/v1/Server/upload", "delay": 3000}])");
    MarketStandIn market({"--service", "marketplace", "--script", (dir / "slow.json").string()});
    ASSERT_GT(market.port, 0);
    const std::string stock =
        "get stockUnits\nget stockWidth\nget stockHeight\nget stockDepth\nget kerf\nget stockPreset\n";
    const testprog::ProgramRun run =
        lumetra({"--drive", script(toTheOrder(market) + "advance until idle\n" + stock +
                                   "alert press Continue\nadvance 0.5\n" + stock +
                                   "tap Cancel\nadvance 0.5\n" + stock + "tap Done\nsheet press Save\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::vector<std::string> out = lumetratest::lines(run.out);
    ASSERT_EQ(out.size(), 18u) << run.out;
    EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + 5),
              (std::vector<std::string>{"0", "16", "12", "0.155", "0"}))
        << run.out;
    const std::vector<std::string> shown(out.begin(), out.begin() + 6);
    EXPECT_EQ(std::vector<std::string>(out.begin() + 6, out.begin() + 12), shown)
        << "the order waiting for the upload server holds its own stock";
    EXPECT_EQ(std::vector<std::string>(out.begin() + 12, out.end()), shown) << "the order changed the stock";

    // The saved project is cut on the 16 x 12-in sheets the screen showed.
    fs::path saved;
    for (const auto& entry : fs::directory_iterator(dir / "data" / "lumetra"))
        if (entry.path().extension() == ".plyx") saved = entry.path();
    ASSERT_FALSE(saved.empty());
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", saved.string(), "--out", (dir / "saved.pdf").string()}, dir, {120});
    ASSERT_TRUE(plans.status == 0 || plans.status == 2) << plans.err;
    const testprog::ProgramRun info =
        testprog::run_program("/usr/bin/pdfinfo", {(dir / "saved.pdf").string()}, dir);
    EXPECT_NE(info.out.find(" 1152 x 864 pts"), std::string::npos) << info.out;
}

// A wait that does not end fails its line, saying what is still in flight;
// a malformed wait says how the line goes; with nothing in flight the wait
// ends at once.
TEST_F(OrderLines, AWaitThatDoesNotEndFailsItsLine) {
    ASSERT_NO_FATAL_FAILURE(keepSession());
    write(dir / "slow.json", R"([{"method": "GET", "path": "/API/v1/Member", "delay": 3000, "times": -1}])");
    MarketStandIn market({"--service", "marketplace", "--script", (dir / "slow.json").string()});
    ASSERT_GT(market.port, 0);
    const struct {
        std::string lines;
        const char* problem;
    } cases[] = {
        {toTheOrder(market) + "advance until idle 0.2\n",
         "advance until idle: still busy after 0.2 seconds, 1 request in flight"},
        {"advance until now\n", "advance until takes idle: advance until idle [SECONDS]"},
        {"advance until idle soon\n", "SECONDS must be a number from 0 to 3600, not \"soon\""},
        {"advance 1 2\n", "advance takes SECONDS alone, or until idle [SECONDS]"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun run = lumetra({"--drive", script(c.lines).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_NE(run.err.find(std::string("lumetra: ") + c.problem + "\n"), std::string::npos) << run.err;
    }
    const testprog::ProgramRun idle = lumetra({"--drive", script("advance until idle 0\n").string()});
    EXPECT_EQ(idle.status, 0) << idle.err;
}

}  // namespace
