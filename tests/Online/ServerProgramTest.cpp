#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/server/ServerProcess.h"
#include "Online/vnMarketplace.h"
#include "Platform/UI/vnUICurlWebView.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformRunLoop.h"
#include "support/readme_options.h"
#include "support/run_program.h"

namespace server_program_test {
namespace {

using namespace vnOnline;

using ServerProgram = onlinetest::ServerProcess;

// Turns callbacks into tagged strings in one list, so a single comparison checks which came, in
// what order and how often. A callback with no override here leaves no entry.
struct ProgramRecorder : vnMarketplaceDelegate {
    std::vector<std::string> events;
    void marketplaceDidGetUser(vnMarketplace&, const std::string& user) override {
        events.push_back("user:" + user);
    }
    void marketplaceGetUploadServerFailed(vnMarketplace&, const vnMarketplaceError& e) override {
        events.push_back("uploadServerFailed:" + std::to_string(e.code));
    }
    void marketplaceLumetraDidUploadEpsFiles(vnMarketplace&, const std::string& id) override {
        events.push_back("uploaded:" + id);
    }
    void marketplaceLumetraDidProcessUpload(vnMarketplace&, const std::string& ids) override {
        events.push_back("processed:" + ids);
    }
    void marketplaceLumetraDidCreateProject(vnMarketplace&, const std::string& id) override {
        events.push_back("project:" + id);
    }
};

// Runs the loop until the client has no request pending, at most 4000 passes, so a request that
// hangs fails the test instead of blocking it. The check is an EXPECT: after a timeout the caller
// still carries on.
void settleClient(vnPlatform::RunLoop& loop, vnMarketplace& market) {
    for (int pass = 0; pass < 4000 && market.processingRequest(); ++pass) loop.runOnce(0.5);
    EXPECT_FALSE(market.processingRequest());
}

// Expects one JSON document per line. A line that does not parse, an empty one included, throws
// and fails the test; a log that cannot be opened gives an empty list, which the callers' size
// checks catch.
std::vector<nlohmann::json> logLines(const std::filesystem::path& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(OnlineTestServerProgram, TheClientRoundTripsThroughItAndItLogsEveryRequest) {
    testprog::ScratchFolder folder("online-server");
    const std::string log = (folder.path / "requests.log").string();
    ServerProgram program({"--service", "marketplace", "--log", log});
    ASSERT_GT(program.port, 0);

    vnPlatform::RunLoop loop;
    vnMarketplace market(loop);
    ProgramRecorder recorder;
    market.setDelegate(&recorder);
    market.setDomain("127.0.0.1:" + std::to_string(program.port));
    market.setScheme("http");
    market.setSessionID("S3CR3T");
    market.setSecureSessionID("SS");
    market.setSecure(true);
    std::vector<std::string> sheets;
    for (int i = 0; i < 3; ++i) {
        sheets.push_back((folder.path / ("LayoutPlans-" + std::to_string(i) + ".eps")).string());
        // The temporary stream closes at the end of the statement, so each sheet is complete on
        // disk before the upload reads it.
        std::ofstream(sheets.back()) << "%!PS-Adobe-3.0 EPSF-3.0\n%% sheet " << i << "\n";
    }
    market.getUser();
    settleClient(loop, market);
    const std::string uploadHost = market.domain();
    market.lumetraUploadEpsFiles(sheets, uploadHost);
    settleClient(loop, market);
    market.lumetraProcessUpload("U1", uploadHost);
    settleClient(loop, market);
    market.lumetraCreateProjectWithFiles("101,102,103");
    settleClient(loop, market);
    // The recorder is declared after the client and so destroyed before it; clearing the delegate
    // keeps the client from holding a pointer to a dead object.
    market.setDelegate(nullptr);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"user:Ada Lovelace", "uploaded:U1",
                                                         "processed:101,102,103", "project:5150"}));
    // Searching back from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(market.getTransferURLForProject("5150").rfind("http://" + uploadHost + "/Login/Index.cfm?", 0),
              0u);
    EXPECT_EQ(program.stop(), 0);

    const auto lines = logLines(log);
    // One line for each client call, in call order: user, upload, processing, project. It is an
    // ASSERT because the checks below index up to lines[3].
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["path"], "/API/v1/Member");
    EXPECT_EQ(lines[0]["status"], 200);
    EXPECT_EQ(lines[1]["method"], "POST");
    EXPECT_EQ(lines[1]["parts"].size(), 3u) << "one part per sheet";
    EXPECT_EQ(lines[1]["parts"][2]["filename"], "LayoutPlans-2.eps");
    EXPECT_NE(lines[2]["query"].get<std::string>().find("op=Upload"), std::string::npos);
    // %2C is an encoded comma: the three files 101,102,103 go with the quantities 1,1,1.
    EXPECT_NE(lines[3]["query"].get<std::string>().find("istquantities=1%2C1%2C1"), std::string::npos);
    bool sawHeader = false;
    for (const auto& header : lines[0]["headers"]) sawHeader = sawHeader || header[0] == "X-AFC";
    EXPECT_TRUE(sawHeader);
}

TEST(OnlineTestServerProgram, AScriptedFailureAndTheSignInRedirect) {
    testprog::ScratchFolder folder("online-server");
    const std::string script = (folder.path / "script.json").string();
    // The rule serves one request, so the first GET of this path gets 500 and the second is no
    // longer answered by the script. ProgramRecorder has no override that would note the second
    // call's success, which leaves one event for two calls.
    std::ofstream(script) << R"([{"method":"GET","path":"/API/v1/Server/upload","status":500,"times":1}])";
    const std::string log = (folder.path / "requests.log").string();
    ServerProgram program({"--service", "marketplace", "--script", script, "--log", log});
    ASSERT_GT(program.port, 0);

    vnPlatform::RunLoop loop;
    vnMarketplace market(loop);
    ProgramRecorder recorder;
    market.setDelegate(&recorder);
    market.setDomain("127.0.0.1:" + std::to_string(program.port));
    market.setScheme("http");
    market.setSessionID("S");
    market.getUploadServer();
    settleClient(loop, market);
    market.getUploadServer();
    settleClient(loop, market);
    market.setDelegate(nullptr);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"uploadServerFailed:5"}) << "the script answers once";

    // The sign-in form, filled and sent, sends the browser to a landing page naming the session.
    const auto web = std::make_shared<vnPlatform::CurlWebView>(loop, market.sharedHttpClient());
    // Waits for due work as well as the load, so queued callbacks run before the checks. It
    // asserts nothing itself.
    const auto settleWeb = [&] {
        for (int pass = 0; pass < 4000 && (web->isLoading() || loop.hasDueWork()); ++pass) loop.runOnce(0.05);
    };
    web->loadURL(market.getSignInURL());
    settleWeb();
    std::string problem;
    EXPECT_TRUE(web->submitForm(problem)) << problem;
    settleWeb();
    EXPECT_EQ(web->pageTitle(), "Sign In") << "an empty form is asked again";
    ASSERT_TRUE(web->fillField("user", "ada", problem)) << problem;
    ASSERT_TRUE(web->fillField("password", "engine", problem)) << problem;
    ASSERT_TRUE(web->submitForm(problem)) << problem;
    settleWeb();
    // The address after the redirect was followed. No sign-in screen is attached here, so the test
    // hands it to the client itself.
    const std::string landing = web->currentURL();
    market.setSecure(true);
    EXPECT_TRUE(market.parseURLForSessionID(landing)) << landing;
    EXPECT_EQ(market.sessionID(), onlinetest::Server::kSignInSession);
    EXPECT_EQ(market.secureSessionID(), onlinetest::Server::kSignInSecureSession);
    EXPECT_EQ(program.stop(), 0);
    const auto lines = logLines(log);
    // Six requests: two for the upload server, the sign-in page, the empty form, the filled form
    // with its 302, and the landing page. lines[3] is the empty form, answered with 200 and the
    // form again.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0]["status"], 500);
    EXPECT_EQ(lines[2]["method"], "GET");
    EXPECT_EQ(lines[2]["status"], 200);
    EXPECT_EQ(lines[3]["status"], 200);
    EXPECT_EQ(lines[4]["method"], "POST");
    EXPECT_EQ(lines[4]["status"], 302);
    EXPECT_EQ(lines[4]["location"], landing);
}

TEST(OnlineTestServerProgram, UsageErrorsAndTheReadme) {
    testprog::ScratchFolder folder("online-server");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The folder none is never created, so neither the script nor the log below it can be opened.
    const std::string missing = (folder.path / "none" / "script.json").string();
    // Status 2 goes with arguments wrong in themselves, 1 with files that cannot be opened. 70000
    // is above 65535, the highest TCP port.
    const Case cases[] = {
        {{}, 2, "--service is required"},
        {{"--service", "weather"}, 2, "unknown service weather"},
        {{"--service", "marketplace", "--port", "70000"}, 2, "--port needs a number"},
        {{"--service", "marketplace", "--log", (folder.path / "none" / "log").string()},
         1,
         "cannot write the log"},
        {{"--service", "marketplace", "--script", missing}, 1, "cannot read the script"},
    };
    for (const Case& c : cases) {
        const testprog::ProgramRun run = testprog::run_program(ONLINE_TEST_SERVER, c.args, folder.path);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing on standard output before the port";
    }

    // Starts at -1 so that a status never filled in cannot pass for success.
    int status = -1;
    const std::string help = readme::output_of(ONLINE_TEST_SERVER, {"--help"}, &status);
    EXPECT_EQ(status, 0);
    const std::string text = readme::section(README_PATH, "online-test-server");
    ASSERT_FALSE(text.empty()) << "the README has a section on online-test-server";
    EXPECT_EQ(readme::table_options(text), readme::help_options(help));
    EXPECT_EQ(readme::exit_status_paragraph(text), readme::exit_status_paragraph(help));
}

}  // namespace
}  // namespace server_program_test
