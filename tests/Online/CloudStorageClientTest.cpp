/*
 * Runs the HTTP cloud storage client against a local server that plays the Dropbox service, and
 * checks both what the client tells its delegate and what the server received. The fixture points
 * the client at that server, hands it a scripted browser for the sign-in, and records the answers
 * as short strings. Calls return before their answers exist, so a test starts a request, turns the
 * event loop until enough answers are heard, and then compares the whole list. Signatures are
 * checked by computing them again from the recorded request. Answers, progress and recorded
 * requests pile up across steps, so a test clears them before a step that counts or compares from
 * zero.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnCloudStorageClient.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnOnlineOAuth.h"

namespace cloud_storage_client_test {
namespace {

using namespace vnOnline;

using onlinetest::DropboxService;

// Every answer, in order, as "kind:detail".
struct StorageAnswers : vnCloudStorageDelegate {
    std::vector<std::string> heard;
    // Progress is kept apart from heard, so that hear() counts finished answers and is not
    // satisfied early by progress calls, whose number depends on how the data is cut up.
    std::vector<float> progress;
    // Holds the latest listing alone; a second loadMetadata answer overwrites the first.
    vnCloudStorageMetadata metadata;
    vnCloudStorageError error;

    void cloudStorageAuthorizationFailed() override { heard.emplace_back("authorizationFailed"); }
    void cloudStorageDidSignIn() override { heard.push_back("signedIn"); }
    void cloudStorageSignInCancelled() override { heard.push_back("signInCancelled"); }
    void cloudStorageLoadedAccountInfo(const std::string& name) override {
        heard.push_back("account:" + name);
    }
    void cloudStorageLoadAccountInfoFailed(const vnCloudStorageError& e) override {
        failed("accountFailed", e);
    }
    void cloudStorageLoadedMetadata(const vnCloudStorageMetadata& m) override {
        metadata = m;
        heard.push_back("metadata:" + m.path);
    }
    void cloudStorageLoadMetadataFailed(const vnCloudStorageError& e) override {
        failed("metadataFailed", e);
    }
    void cloudStorageUploadedFile(const std::string& stored, const std::string&) override {
        heard.push_back("uploaded:" + stored);
    }
    void cloudStorageUploadProgress(float f, const std::string&) override { progress.push_back(f); }
    void cloudStorageUploadFailed(const vnCloudStorageError& e) override { failed("uploadFailed", e); }
    void cloudStorageLoadedFile(const std::string& local) override { heard.push_back("loaded:" + local); }
    void cloudStorageLoadProgress(float f, const std::string&) override { progress.push_back(f); }
    void cloudStorageLoadFileFailed(const vnCloudStorageError& e) override { failed("loadFailed", e); }

    // The string carries the status alone, so a 404 on a listing becomes "metadataFailed:404". The
    // whole error is kept beside it for tests that also look at its path.
    void failed(const std::string& kind, const vnCloudStorageError& e) {
        error = e;
        heard.push_back(kind + ":" + std::to_string(e.status));
    }
};

struct StorageClient : ::testing::Test, sharetest::ScreenServices {
    onlinetest::Server server{"dropbox"};
    sharetest::Browser browser{loop};
    StorageAnswers answers;

    // The address is set while the fixture is built, so it is in place before client() makes the
    // first client and no request heads for the real service.
    StorageClient() { defaults.setString("DropboxBaseURL", server.url("")); }

    // Each call makes a new client over the same secret store and defaults. A second call within a
    // test therefore stands for the next run of the application, which has nothing but the stored
    // tokens to go on.
    std::unique_ptr<vnHttpCloudStorageClient> client() {
        auto made = std::make_unique<vnHttpCloudStorageClient>(DropboxService::kKey, DropboxService::kSecret,
                                                               loop, secrets, defaults);
        made->setDelegate(&answers);
        made->setOpener([this](const std::string& address, std::string& problem) {
            return browser.open(address, problem);
        });
        return made;
    }
    // Puts a finished sign-in into the secret store without the browser exchange. The tests call
    // it before client(), so the client starts out with the tokens already there.
    void signedIn() {
        secrets.set("DropboxToken", DropboxService::kToken);
        secrets.set("DropboxTokenSecret", DropboxService::kTokenSecret);
    }
    // Waits for at least this many answers since the last clear, not for exactly that many.
    // Callers compare the full list afterwards, which is what catches an answer too many.
    bool hear(size_t count) {
        return runUntil([&] { return answers.heard.size() >= count; });
    }
    static std::string fileText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    // The request's OAuth signature, recomputed from what the server saw.
    static bool signatureHolds(const onlinetest::Recorded& seen, const std::string& tokenSecret,
                               const std::string& base) {
        const auto sent = DropboxService::oauthParameters(seen.header("Authorization"));
        vnOnlineOAuthSigner::Parameters protocol;
        // OAuth 1.0 leaves the signature itself and the realm out of the signed text; with either
        // one in, the recomputed value could not match.
        for (const auto& [name, value] : sent)
            if (name != "oauth_signature" && name != "realm") protocol.emplace_back(name, value);
        // The path as sent: each component escaped again.
        std::string url = base;
        // Walks the path one component at a time. For "/1/files", at is 1 and slash 2, giving
        // "/1"; then at is 3, no slash follows, and the size 8 serves as the end, giving "/files";
        // at becomes 9 and the loop stops. The "<=" matters for a path ending in a slash: it
        // allows one more pass with an empty component, which puts the last slash back.
        for (size_t at = 1; at <= seen.path.size();) {
            const size_t slash = std::min(seen.path.find('/', at), seen.path.size());
            url += '/';
            url += vnOnlineOAuthSigner::encode(seen.path.substr(at, slash - at));
            at = slash + 1;
        }
        if (!seen.query.empty()) url += "?" + seen.query;
        const std::string text = vnOnlineOAuthSigner::baseString(seen.method, url, {}, protocol);
        // The key is the two escaped secrets joined by "&". The "&" stays when the token secret is
        // empty, as it is for the request made before any token exists.
        const std::string key = vnOnlineOAuthSigner::encode(DropboxService::kSecret) + "&" +
                                vnOnlineOAuthSigner::encode(tokenSecret);
        const auto signature = sent.find("oauth_signature");
        // The end test comes first because a request without a signature leaves nothing to
        // dereference; it counts as a failed check.
        return signature != sent.end() && signature->second == vnOnlineOAuthSigner::hmacSha1Base64(key, text);
    }
};

TEST_F(StorageClient, TheSignInTradesTheReturnedRequestTokenForAKeptAccessToken) {
    auto storage = client();
    EXPECT_FALSE(storage->isLinked());
    storage->signIn();
    EXPECT_TRUE(answers.heard.empty()) << "never inside the call";
    EXPECT_EQ(alerts(),
              std::vector<std::string>{
                  "Dropbox|Sign in to Dropbox in your browser to let this application use your files."});
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(answers.heard, std::vector<std::string>{"signedIn"});
    EXPECT_TRUE(storage->isLinked());
    EXPECT_FALSE(storage->isSigningIn());
    EXPECT_TRUE(alerts().empty()) << "the panel goes with the sign-in";

    const auto seen = server.recorded();
    // The exact count shows that the sign-in takes three requests and repeats none: request token,
    // authorize page, access token. The indexes below rely on that order.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /1/oauth/request_token");
    EXPECT_EQ(seen[1].method + " " + seen[1].path, "GET /1/oauth/authorize");
    EXPECT_EQ(seen[2].method + " " + seen[2].path, "POST /1/oauth/access_token");
    // No token has been granted at the first request, so it must not name one. The third names the
    // request token and is signed with that token's secret, not with the access token's.
    EXPECT_TRUE(DropboxService::oauthParameters(seen[0].header("Authorization")).count("oauth_token") == 0);
    EXPECT_EQ(DropboxService::oauthParameters(seen[2].header("Authorization"))["oauth_token"],
              DropboxService::kRequestToken);
    EXPECT_TRUE(signatureHolds(seen[0], "", server.url("")));
    EXPECT_TRUE(signatureHolds(seen[2], DropboxService::kRequestSecret, server.url("")));

    // Kept for the next run, in the secret store alone; in no log line.
    EXPECT_EQ(secrets.get("DropboxToken"), DropboxService::kToken);
    EXPECT_EQ(secrets.get("DropboxTokenSecret"), DropboxService::kTokenSecret);
    answers.heard.clear();
    // A fresh client with no sign-in of its own must find itself linked from the two stored
    // secrets.
    auto next = client();
    EXPECT_TRUE(next->isLinked());
    for (const std::string& line : logLines)
        for (const char* secret : {DropboxService::kToken, DropboxService::kTokenSecret,
                                   DropboxService::kSecret, DropboxService::kRequestSecret})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;

    // Unlinking has to remove both stored values, or the next client would find a token again.
    next->unlink();
    EXPECT_FALSE(next->isLinked());
    EXPECT_EQ(secrets.get("DropboxToken"), "");
    EXPECT_EQ(secrets.get("DropboxTokenSecret"), "");
}

TEST_F(StorageClient, ASignInEndsCancelledByThePanelAStrangeReturnOrARefusal) {
    // Cancel in the panel once the browser was sent; the service's refusal
    // of the request token.
    for (const bool refused : {false, true}) {
        answers.heard.clear();
        browser.opened.clear();
        auto storage = client();
        // The browser is told to go nowhere: only the test returns.
        storage->setOpener([&](const std::string& address, std::string&) {
            browser.opened.push_back(address);
            return true;
        });
        if (refused)
            server.script("POST", "/1/oauth/request_token", onlinetest::Reply(401, R"({"error":"Bad key"})"),
                          1);
        storage->signIn();
        if (!refused) {
            // The browser is opened with a request token in hand, so waiting for it puts the
            // cancel in the middle of the sign-in and not before its first answer.
            ASSERT_TRUE(runUntil([&] { return !browser.opened.empty(); }));
            ASSERT_NE(alert(0), nullptr);
            alert(0)->dismiss(0, false);
        }
        ASSERT_TRUE(hear(1)) << refused;
        EXPECT_EQ(answers.heard, std::vector<std::string>{"signInCancelled"}) << refused;
        EXPECT_FALSE(storage->isLinked()) << refused;
        EXPECT_TRUE(alerts().empty()) << refused;
        // A refused request token must end the sign-in before any browser is opened, as there is
        // nothing to authorize.
        EXPECT_EQ(browser.opened.size(), refused ? 0u : 1u);
    }
    ASSERT_FALSE(logLines.empty());
    EXPECT_NE(
        logLines.back().find("Dropbox sign-in failed: " + server.host() + " answered HTTP 401: Bad key"),
        std::string::npos)
        << logLines.back();

    // A return that does not carry the request token is ignored; the
    // sign-in waits on for the right one.
    answers.heard.clear();
    browser.opened.clear();
    auto storage = client();
    storage->setOpener([&](const std::string& address, std::string&) {
        browser.opened.push_back(address);
        return true;
    });
    storage->signIn();
    ASSERT_TRUE(runUntil([&] { return !browser.opened.empty(); }));
    // The client tells the service where to send the user back in the oauth_callback parameter.
    // Taking it from the opened address gives the test the client's own listening address, whose
    // port is not known beforehand.
    const std::string back =
        vnOnlineQueryValue(browser.opened[0].substr(browser.opened[0].find('?') + 1), "oauth_callback");
    ASSERT_EQ(back.rfind("http://127.0.0.1:", 0), 0u) << back;
    sharetest::Browser forger(loop);
    std::string ignored;
    forger.open(back + "?oauth_token=RT-forged&uid=1", ignored);
    // That nothing happens cannot be waited for, so the loop gets a fixed number of short turns in
    // which a wrongly accepted return would show.
    for (int pass = 0; pass < 40; ++pass) loop.runOnce(0.01);
    EXPECT_TRUE(answers.heard.empty());
    EXPECT_TRUE(storage->isSigningIn());
    // The token is right this time, so the return is taken as belonging to this sign-in, and
    // not_approved then turns it into a cancel. It also shows that the forged return did not stop
    // the listening.
    forger.open(back + "?oauth_token=" + DropboxService::kRequestToken + "&not_approved=true", ignored);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(answers.heard, std::vector<std::string>{"signInCancelled"}) << "the user said no";
    EXPECT_FALSE(storage->isLinked());
}

TEST_F(StorageClient, RequestsAreSignedWithTheAccessToken) {
    signedIn();
    auto storage = client();
    storage->loadAccountInfo();
    storage->loadMetadata("/");
    ASSERT_TRUE(hear(2));
    // Both go out at once; either may answer first.
    std::sort(answers.heard.begin(), answers.heard.end());
    EXPECT_EQ(answers.heard, (std::vector<std::string>{"account:Ada Lovelace", "metadata:/"}));
    std::vector<std::string> listed;
    for (const vnCloudStorageEntry& e : answers.metadata.contents)
        listed.push_back(e.path + (e.isDirectory ? "/" : ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"/Pictures/", "/Plans/", "/a.PNG", "/b.jpg"}));

    // A name that needs escaping reaches the service as it is.
    server.dropbox().folders.insert("/Mes projets");
    server.dropbox().files["/Mes projets/tabouret #1.png"] = "x";
    answers.heard.clear();
    storage->loadMetadata("/Mes projets");
    ASSERT_TRUE(hear(1));
    ASSERT_EQ(answers.metadata.contents.size(), 1u);
    EXPECT_EQ(answers.metadata.contents[0].path, "/Mes projets/tabouret #1.png");

    // This check stands before the stale token is used below, since it expects every recorded
    // request to carry the valid one.
    for (const onlinetest::Recorded& seen : server.recorded()) {
        EXPECT_EQ(DropboxService::oauthParameters(seen.header("Authorization"))["oauth_token"],
                  DropboxService::kToken);
        EXPECT_TRUE(signatureHolds(seen, DropboxService::kTokenSecret, server.url(""))) << seen.path;
    }

    // A folder that is not there, and a token the service no longer takes.
    answers.heard.clear();
    storage->loadMetadata("/Gone");
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(answers.heard, std::vector<std::string>{"metadataFailed:404"});
    EXPECT_EQ(answers.error.path, "/Gone");
    secrets.set("DropboxToken", "AT-stale");
    auto stale = client();
    answers.heard.clear();
    stale->loadAccountInfo();
    // One refused token gives two answers: the general one about the authorization, then the
    // failure of the call itself. They are compared unsorted because their order is part of the
    // check.
    ASSERT_TRUE(hear(2));
    EXPECT_EQ(answers.heard, (std::vector<std::string>{"authorizationFailed", "accountFailed:401"}));
}

TEST_F(StorageClient, UploadsStreamTheFileAndDownloadsWriteItWithRisingProgress) {
    signedIn();
    auto storage = client();
    std::string content;
    // Numbered lines make every stretch of the text different, so a lost or swapped block changes
    // the content. At over 3 MiB the transfer is also large enough to report progress more than
    // once.
    for (int i = 0; content.size() < 3 * 1024 * 1024; ++i) content += "line " + std::to_string(i) + "\n";
    const std::string local = folder.file("plan.pdf");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the upload reads it.
    std::ofstream(local, std::ios::binary) << content;

    storage->uploadFile("plan 2.pdf", "/Plans", local);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(answers.heard, std::vector<std::string>{"uploaded:/Plans/plan 2.pdf"});
    EXPECT_EQ(server.dropbox().files["/Plans/plan 2.pdf"], content);
    ASSERT_FALSE(answers.progress.empty());
    EXPECT_FLOAT_EQ(answers.progress.back(), 1.0f);
    const auto seen = server.recorded();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "PUT");
    EXPECT_EQ(seen[0].query, "overwrite=true");
    EXPECT_TRUE(signatureHolds(seen[0], DropboxService::kTokenSecret, server.url("")));

    answers.heard.clear();
    // Both directions report into the same list. Left in, the upload's final 1.0 would stand
    // before the download's first small value and break the rising check.
    answers.progress.clear();
    const std::string into = folder.file("dropbox_temp");
    storage->loadFile("/Plans/plan 2.pdf", into);
    ASSERT_TRUE(hear(1));
    EXPECT_EQ(answers.heard, std::vector<std::string>{"loaded:" + into});
    EXPECT_TRUE(fileText(into) == content);
    // With fewer than two values the loop below would compare nothing and pass without proof.
    ASSERT_GT(answers.progress.size(), 1u);
    for (size_t i = 1; i < answers.progress.size(); ++i)
        EXPECT_GE(answers.progress[i], answers.progress[i - 1]);
    EXPECT_FLOAT_EQ(answers.progress.back(), 1.0f);

    // Failures: a missing service file writes nothing, an unreadable local
    // file sends nothing.
    std::filesystem::remove(into);
    server.clearRecorded();
    answers.heard.clear();
    storage->loadFile("/Plans/none.pdf", into);
    storage->uploadFile("x.pdf", "/", folder.file("missing.pdf"));
    ASSERT_TRUE(hear(2));
    // The upload was asked for second but fails first: its file cannot be opened, so it needs no
    // round trip. Its status is 0 because no HTTP answer exists.
    EXPECT_EQ(answers.heard, (std::vector<std::string>{"uploadFailed:0", "loadFailed:404"}));
    EXPECT_FALSE(std::filesystem::exists(into)) << "the refusal's text is no download";
    EXPECT_EQ(server.recorded().size(), 1u);
}

TEST_F(StorageClient, ACancelledDownloadAnswersNoMore) {
    signedIn();
    auto storage = client();
    server.script("GET", "/1/files/dropbox/a.PNG", onlinetest::Reply(200, "late", "image/png").delayed(300),
                  1);
    storage->loadFile("/a.PNG", folder.file("dropbox_temp"));
    // These few turns let the download get under way, so that the cancel meets a running request.
    for (int pass = 0; pass < 5; ++pass) loop.runOnce(0.01);
    // The cancel names the file by its path in the service, not by the local path it was to be
    // written to.
    storage->cancelFileLoad("/a.PNG");
    // The late answer was sent, and nobody heard it.
    ASSERT_TRUE(runUntil([&] { return !server.recorded().empty(); }));
    for (int pass = 0; pass < 10; ++pass) loop.runOnce(0.01);
    EXPECT_TRUE(answers.heard.empty());
    EXPECT_TRUE(answers.progress.empty());
}

}  // namespace
}  // namespace cloud_storage_client_test
