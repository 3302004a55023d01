/*
 * Drives the HTTP social network client against a local test server and a test browser, and checks
 * what it sends, what it keeps and what it tells its delegate. The fixture points the client at
 * the server through the defaults and passes the addresses the client wants opened to the browser.
 * Answers reach a recorder as one-line events, with replies and errors kept beside them. A test
 * starts a call, runs the loop until enough events have come, then compares the events with the
 * requests the server recorded. The wanted count is a running total, so a test that loops over
 * cases clears the events before each one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnShareAnswers.h"
#include "Online/vnSocialNetworkClient.h"
#include "Platform/vnPlatformLog.h"
#include "Render/vnImagePNG.h"

namespace social_network_client_test {
namespace {

using namespace vnOnline;

using onlinetest::FacebookService;

// The shapes the Facebook screen asks for.
const vnOnlineShape& kUser = vnShareAnswers::kFacebookUser;
const vnOnlineShape& kAlbums = vnShareAnswers::kFacebookAlbums;
const vnOnlineShape& kUpload = vnShareAnswers::kFacebookUpload;

// Every answer the client gives, as one line each.
struct SocialRecorder : vnSocialNetworkSessionDelegate, vnSocialNetworkRequestDelegate {
    std::vector<std::string> events;
    // Grows only when a request loads, so its indexes count loads and skip sign-ins and failures.
    std::vector<vnPlatform::Value> replies;
    std::vector<vnSocialNetworkError> errors;

    void socialNetworkDidSignIn() override { events.push_back("signed in"); }
    void socialNetworkDidNotSignIn(bool cancelled) override {
        events.push_back(cancelled ? "not signed in: cancelled" : "not signed in");
    }
    void socialNetworkDidSignOut() override { events.push_back("signed out"); }
    void requestDidLoad(const std::string& address, const vnPlatform::Value& reply) override {
        // Only the text after the last slash is kept, so an address ending in
        // /method/photos.upload gives "loaded photos.upload" and the server's changing port stays
        // out of the events. Without a slash, rfind gives npos, npos + 1 wraps to 0, and the whole
        // address is kept.
        events.push_back("loaded " + address.substr(address.rfind('/') + 1));
        replies.push_back(reply);
    }
    void requestDidFail(const std::string& address, const vnSocialNetworkError& error) override {
        events.push_back("failed " + address.substr(address.rfind('/') + 1) + " " +
                         std::to_string(error.status));
        errors.push_back(error);
    }
};

// The Services base is built before the members, so its loop already exists when the browser is
// given it.
struct SocialClient : ::testing::Test, sharetest::Services {
    onlinetest::Server server{"facebook"};
    sharetest::Browser browser{loop};
    SocialRecorder recorder;
    std::vector<std::string> logLines;

    SocialClient() {
        defaults.setString("FacebookBaseURL", server.url(""));
        defaults.setString("FacebookSecret", FacebookService::kAppSecret);
        // The sink holds a pointer to this fixture. The destructor has to take it away again, or a
        // line logged after the test would be written to a destroyed object.
        vnPlatform::Log::setSink([this](const std::string& line) { logLines.push_back(line); });
    }
    ~SocialClient() override { vnPlatform::Log::setSink(nullptr); }

    std::unique_ptr<vnHttpSocialNetworkClient> makeClient() {
        auto client = std::make_unique<vnHttpSocialNetworkClient>(loop, secrets, defaults);
        // The opener also keeps a pointer to the fixture; a test's client is a local of its body
        // and so is gone before the browser is.
        client->setOpener([this](const std::string& address, std::string& problem) {
            return browser.open(address, problem);
        });
        return client;
    }
    // Returns as soon as at least count events are there, so a surplus event does not fail the
    // wait. Tests catch one by comparing the whole list or its size afterwards.
    bool waitForEvents(size_t count) {
        return runUntil([&] { return recorder.events.size() >= count; });
    }
};

vn::Reference<vnImage::Image> solidPicture(int width, int height) {
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    // The reference takes hold of the new image before resize, so the picture is owned from here
    // on, whatever the later steps do.
    vn::Reference<vnImage::Image> result(image);
    image->resize(width, height);
    for (int i = 0; i < width * height; ++i) image->pixels()[i] = {200, 100, 50, 255};
    return result;
}

TEST_F(SocialClient, SignInGoesThroughTheBrowserAndKeepsTheTokenInTheSecretStoreOnly) {
    auto client = makeClient();
    EXPECT_FALSE(client->isSessionValid());
    client->authorize("app-42", {"user_photos", "publish_stream"}, &recorder);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"signed in"});
    EXPECT_TRUE(client->isSessionValid());
    EXPECT_EQ(secrets.get("FacebookToken"), FacebookService::kToken);
    EXPECT_FALSE(defaults.contains("FacebookToken"));

    // A sign-in is two requests: the browser's visit to the dialog, then the client's own POST
    // that trades the code from the return address for the token.
    const auto seen = server.recorded();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/dialog/oauth");
    EXPECT_EQ(seen[0].param("client_id"), "app-42");
    // The server records parameters still percent-encoded: %2C is the comma that joins the two
    // permissions.
    EXPECT_EQ(seen[0].param("scope"), "user_photos%2Cpublish_stream");
    // Calling rfind with position 0 and comparing with 0 tests for a prefix. The port after it
    // differs from run to run, so the check stops at the colon.
    EXPECT_EQ(seen[0].param("redirect_uri").rfind("http%3A%2F%2F127.0.0.1%3A", 0), 0u) << seen[0].query;
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].path, "/oauth/access_token");
    EXPECT_NE(seen[1].body.find(std::string("code=") + FacebookService::kCode), std::string::npos);
    for (const std::string& line : logLines)
        EXPECT_EQ(line.find(FacebookService::kToken), std::string::npos) << line;

    // A new client finds the kept session; signing out forgets it.
    auto again = makeClient();
    EXPECT_TRUE(again->isSessionValid());
    again->logout(&recorder);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder.events.back(), "signed out");
    EXPECT_FALSE(again->isSessionValid());
    EXPECT_EQ(secrets.get("FacebookToken"), "");
}

// Here the test plays the browser itself. Its opener only notes where to return and with which
// state, and the test then opens return addresses of its own making.
TEST_F(SocialClient, ASignInThatIsRefusedForgedOrCannotOpenTheBrowserDoesNotSignIn) {
    struct Case {
        const char* name;
        // What comes back to the return address, after the state: "" none.
        std::string returned;
        bool opens;
        std::string expected;
    };
    const Case cases[] = {
        {"refused by the user", "&error=access_denied", true, "not signed in: cancelled"},
        {"wrong code", "&code=forged", true, "not signed in"},
        {"no browser", "", false, "not signed in"},
    };
    for (const Case& c : cases) {
        // Events start from zero for each case, so the waits and the exact comparison below see
        // this case alone.
        recorder.events.clear();
        auto client = makeClient();
        std::string returnAddress, state;
        // The return address and state are used right after authorize, with no pass of the loop
        // between, so this relies on authorize calling the opener before it returns.
        client->setOpener([&](const std::string& address, std::string& problem) {
            const std::string query = address.substr(address.find('?') + 1);
            returnAddress = vnOnlineQueryValue(query, "redirect_uri");
            state = vnOnlineQueryValue(query, "state");
            if (!c.opens) problem = "no browser here";
            return c.opens;
        });
        client->authorize("app-42", {"user_photos"}, &recorder);
        if (c.opens) {
            // A return without the sign-in's state is someone else's: ignored.
            browser.open(returnAddress + "?code=" + FacebookService::kCode + "&state=other", state);
            // A condition that never holds makes the loop run for its whole allowance, which gives
            // a wrongly accepted return the time to show up as an event.
            runUntil([&] { return false; }, 20);
            EXPECT_TRUE(recorder.events.empty()) << c.name;
            // For the refused case this opens the return address with ?state=, the noted state and
            // &error=access_denied. The same client still answers it, so the ignored return before
            // it did not end the sign-in.
            browser.open(returnAddress + "?state=" + state + c.returned, state);
        }
        ASSERT_TRUE(waitForEvents(1)) << c.name;
        EXPECT_EQ(recorder.events, std::vector<std::string>{c.expected}) << c.name;
        EXPECT_FALSE(client->isSessionValid()) << c.name;
    }
}

TEST_F(SocialClient, GraphAndRestCallsCarryTheTokenAndAnswerWithTheirReplyOrTheirError) {
    auto client = makeClient();
    // Without a session the service refuses.
    client->requestWithGraphPath("me", kUser, &recorder);
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.back(), "failed me 401");
    EXPECT_EQ(recorder.errors.back().message,
              server.host() + " answered HTTP 401: Invalid OAuth access token");

    client->authorize("app-42", {"user_photos", "publish_stream"}, &recorder);
    ASSERT_TRUE(waitForEvents(2));
    // Drops the refused call and the sign-in from the record, so the three requests expected below
    // are the three calls that follow.
    server.clearRecorded();

    client->requestWithGraphPath("me", kUser, &recorder);
    ASSERT_TRUE(waitForEvents(3));
    client->requestWithMethodName("photos.getAlbums", {}, "POST", kAlbums, &recorder);
    ASSERT_TRUE(waitForEvents(4));
    // The refused first call added an error and no reply, so index 0 is the answer to "me" and
    // index 1 the album list.
    EXPECT_EQ(recorder.replies.at(0)["name"].string(), FacebookService::kUserName);
    EXPECT_EQ(recorder.replies.at(1).array().size(), 5u);
    EXPECT_EQ(recorder.replies.at(1)[1]["aid"].string(), "101");
    EXPECT_TRUE(recorder.replies.at(1)[1]["can_upload"].boolean());

    client->requestWithMethodName("photos.upload",
                                  {{"picture", vnSocialNetworkParameter(solidPicture(40, 30))},
                                   {"caption", "Stool \"one\""},
                                   {"aid", "104"}},
                                  "POST", kUpload, &recorder);
    ASSERT_TRUE(waitForEvents(5));
    EXPECT_EQ(recorder.events.back(), "loaded photos.upload");
    const auto seen = server.recorded();
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& request : seen)
        EXPECT_EQ(request.header("Authorization"), std::string("OAuth ") + FacebookService::kToken)
            << request.path;
    EXPECT_EQ(seen[1].path, "/method/photos.getAlbums");
    // Looking parts up by name keeps the test free of their order in the body.
    std::map<std::string, std::string> parts;
    for (const auto& part : seen[2].parts) parts[part.name] = part.content;
    EXPECT_EQ(parts["caption"], "Stool \"one\"");
    EXPECT_EQ(parts["aid"], "104");
    // Decoding the part shows that the picture travelled as a PNG. Its bytes may include zeros, so
    // pointer and length are passed together. Only the 40 by 30 size is compared, not the colours.
    const auto picture = vnImage::readPNG(reinterpret_cast<const unsigned char*>(parts["picture"].data()),
                                          parts["picture"].size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->getWidth(), 40);
    EXPECT_EQ(picture->getHeight(), 30);

    // A delegate whose work is cancelled hears nothing more, and nothing of
    // it runs on.
    client->requestWithGraphPath("me", kUser, &recorder);
    // The recorder is both kinds of delegate, so it is passed twice. The cancel comes before the
    // loop has run again, and the held work has to be down to zero at once, not some passes later.
    client->cancel(&recorder, &recorder);
    EXPECT_EQ(loop.heldWork(), 0);
    runUntil([&] { return false; }, 40);
    // The five are the refusal, the sign-in and three loads; a sixth would be the cancelled
    // request answering after all.
    EXPECT_EQ(recorder.events.size(), 5u) << recorder.events.back();
}

// Issue 191: an answer that is not of its request's shape, or not a
// success, fails the request with the reason and the host; none loads with
// parts missing.
TEST_F(SocialClient, AnAnswerNotOfItsRequestsShapeFailsNamingTheHost) {
    auto client = makeClient();
    client->authorize("app-42", {"user_photos"}, &recorder);
    ASSERT_TRUE(waitForEvents(1));
    const std::string host = server.host();
    // Each case pairs a scripted reply with the reason it must give. The random bytes are built
    // with an explicit length because one of them is zero, which would otherwise end the string
    // early.
    const struct {
        const char* name;
        const char* path;
        onlinetest::Reply reply;
        // A fragment, since the full message also carries the host. In the last case the newline
        // sent by the service is expected as the characters \x0a, so that its text cannot start a
        // line of its own.
        std::string reason;
    } cases[] = {
        {"no name", "/me", {200, R"({"id": "1815"})"}, "is not what was asked for: no text at name"},
        {"a blank name",
         "/me",
         {200, R"({"name": " \u0007"})"},
         "is not what was asked for: not text at name"},
        {"albums as an object",
         "/method/photos.getAlbums",
         {200, R"({"name": "Cut Parts"})"},
         "is not what was asked for: not a JSON list"},
        {"an album without a name",
         "/method/photos.getAlbums",
         {200, R"([{"aid": "1"}])"},
         "is not what was asked for: no text at [].name"},
        {"an upload without its id",
         "/method/photos.upload",
         {200, R"({"aid": "104"})"},
         "is not what was asked for: no id at pid"},
        {"random bytes", "/method/photos.upload", {200, std::string("\x9c\xff\x00\x13", 4)}, "is no JSON"},
        {"a redirect", "/me", onlinetest::Reply(302, "").withHeader("Location", "/elsewhere"),
         "answered HTTP 302, a redirect, which is not followed"},
        {"a refusal in a success",
         "/me",
         {200, R"({"error_code": 190, "error_msg": "expired\nlumetra: x"})"},
         "refused the request: expired\\x0alumetra: x"},
    };
    for (const auto& c : cases) {
        recorder.events.clear();
        recorder.errors.clear();
        // The path is a C string, so it is turned into a std::string to compare text and not
        // pointers. The method has to match the call made below: the graph request is a GET, the
        // two named methods are POSTs.
        server.script(c.path == std::string("/me") ? "GET" : "POST", c.path, c.reply, 1);
        if (c.path == std::string("/me"))
            client->requestWithGraphPath("me", kUser, &recorder);
        else if (c.path == std::string("/method/photos.upload"))
            client->requestWithMethodName("photos.upload", {{"aid", "104"}}, "POST", kUpload, &recorder);
        else
            client->requestWithMethodName("photos.getAlbums", {}, "POST", kAlbums, &recorder);
        ASSERT_TRUE(waitForEvents(1)) << c.name;
        // One event could also be a load; exactly one error shows that it was a failure, and makes
        // back() valid on the next line.
        ASSERT_EQ(recorder.errors.size(), 1u) << c.name << ": " << recorder.events.back();
        const std::string& message = recorder.errors.back().message;
        EXPECT_NE(message.find(host), std::string::npos) << c.name << ": " << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
}

}  // namespace
}  // namespace social_network_client_test
