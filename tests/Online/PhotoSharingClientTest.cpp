/*
 * Drives the photo sharing client over real HTTP against a local test server, together with the
 * JPEG writer whose output it uploads. A test puts tokens in the secret store or signs in through
 * a test browser, makes a client and a request, then runs the loop until the recorder has counted
 * enough answers. Nothing may be answered inside a call, so what was recorded is read only after
 * that wait. Scripted replies, used up after one request, take the place of the service's own
 * answers where a malformed or late one is needed. Results are checked on both sides: the
 * delegate's events and errors, and what the server recorded.
 */
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared first.
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Base/vnImage.h"
#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnOnlineJPEG.h"
#include "Online/vnPhotoSharingClient.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformNotificationCenter.h"

namespace photo_sharing_client_test {
namespace {

using namespace vnOnline;

using onlinetest::FlickrService;

// Every answer a request gives, as one line each.
struct PhotoRecorder : vnPhotoSharingRequestDelegate {
    // Several tests clear this between cases but leave replies and errors to grow, so the indexes
    // of the three do not match. Read the latest of each with back().
    std::vector<std::string> events;
    std::vector<vnPlatform::Value> replies;
    std::vector<vnPhotoSharingError> errors;
    std::vector<std::pair<long long, long long>> progress;

    void photoSharingRequestDidComplete(vnPhotoSharingRequest& request,
                                        const vnPlatform::Value& reply) override {
        // The tag is read when the answer arrives, not when the call was made. A request used
        // again must get its new tag only after the earlier answer has been recorded.
        events.push_back("done " + request.tag());
        replies.push_back(reply);
    }
    void photoSharingRequestDidFail(vnPhotoSharingRequest& request,
                                    const vnPhotoSharingError& error) override {
        events.push_back("failed " + request.tag());
        errors.push_back(error);
    }
    void photoSharingRequestDidSendBytes(vnPhotoSharingRequest&, long long sent, long long total) override {
        progress.emplace_back(sent, total);
    }
};

// The loop, secrets and defaults come from the Services base, which is constructed before the
// members, so the browser can be given the loop here. The recorder outlives the clients and
// requests, which are locals of the tests.
struct PhotoClient : ::testing::Test, sharetest::Services {
    onlinetest::Server server{"flickr"};
    sharetest::Browser browser{loop};
    vnPlatform::NotificationCenter centre;
    PhotoRecorder recorder;
    std::vector<std::string> logLines;
    int authNotifications = 0;

    PhotoClient() {
        // The server takes a free port, so the address is known only now that it has been
        // constructed. It must be set before a test makes its client.
        defaults.setString("FlickrBaseURL", server.url("/"));
        vnPlatform::Log::setSink([this](const std::string& line) { logLines.push_back(line); });
        centre.addObserver("FlickrAuthNotification", [this](const std::string&) { ++authNotifications; });
    }
    // The sink is set for the whole process and captures this fixture. Left in place, it would
    // write into a destroyed vector when a later test logs.
    ~PhotoClient() override { vnPlatform::Log::setSink(nullptr); }

    // Each client shares the fixture's secret store and defaults, so a second one finds what the
    // first kept. Without the key, a call is expected to fail before it has any HTTP status.
    std::unique_ptr<vnHttpPhotoSharingClient> makeClient(bool withKey = true) {
        auto client = std::make_unique<vnHttpPhotoSharingClient>(loop, secrets, defaults, centre);
        if (withKey) client->setKey(FlickrService::kKey, FlickrService::kSecret);
        return client;
    }
    // Stands in for the whole browser sign-in by storing the values it would leave behind. Tests
    // call it before makeClient, so the client finds them from the start.
    void signInDirectly() {
        secrets.set("FlickrToken", FlickrService::kToken);
        secrets.set("FlickrTokenSecret", FlickrService::kTokenSecret);
        secrets.set("FlickrUsername", FlickrService::kUser);
    }
    // Counts the events held now, not the new ones: a test that does not clear them must ask for
    // 2, then 3. Asserting the result keeps back() from being called on an empty vector.
    bool waitForEvents(size_t count) {
        return runUntil([&] { return recorder.events.size() >= count; });
    }
    // Looks only at lines logged so far, so it belongs after the traffic it is to cover. The
    // request token itself is not looked for, as it is part of the sign-in address.
    void expectNoSecretInTheLog() {
        for (const std::string& line : logLines)
            for (const char* secret : {FlickrService::kToken, FlickrService::kTokenSecret,
                                       FlickrService::kSecret, FlickrService::kRequestTokenSecret})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
};

// Two colours make a flipped image show. Of 30 rows, 0 to 14 are blue and 15 to 29 red; with an
// odd height the extra row is red.
vn::Reference<vnImage::Image> twoBandPicture(int width, int height) {
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    // The reference holds the image from here on, while the plain pointer is kept for typed access
    // to the pixels.
    vn::Reference<vnImage::Image> result(image);
    image->resize(width, height);
    // Rows from the bottom: the lower half blue, the upper half red.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->pixels()[y * width + x] =
                y < height / 2 ? vnImage::Byte4{0, 0, 255, 255} : vnImage::Byte4{255, 0, 0, 255};
    return result;
}

// Width, height and the pixels (top row first, RGB) of a JPEG file.
bool readJPEG(const std::string& file, int& width, int& height, std::vector<unsigned char>& rgb) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    // The error handler must be in place before jpeg_create_decompress, which may already report
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    // The library reads straight from the string's memory and makes no copy, so the file must stay
    // unchanged until decompression ends.
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), (unsigned long)file.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Reading the header sets a default colour space, so this has to come after it, and before the
    // start, which fixes the output format. The three bytes per pixel used below depend on it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The output size is settled only by jpeg_start_decompress. A 40 by 30 picture then needs 40 *
    // 30 * 3 = 3600 bytes.
    width = int(info.output_width);
    height = int(info.output_height);
    rgb.resize(size_t(width) * size_t(height) * 3);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both moves the target row and ends
        // the loop. At width 40, row 29 starts at byte 29 * 40 * 3 = 3480.
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * size_t(width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    // Finishing is allowed only once all scanlines have been read, which the loop above ensures.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

TEST(OnlineJPEG, WritesTheTopRowFirstAtTheImagesSize) {
    const std::string file = vnOnlineJPEG(*twoBandPicture(40, 30), 100);
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(readJPEG(file, width, height, rgb));
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    // The file's first row is the image's top: red; its last is blue.
    EXPECT_GT(rgb[0], 240);
    // JPEG is lossy even at quality 100, so the colours are held to bounds near 255 and 0 instead
    // of exact values.
    EXPECT_LT(rgb[2], 15);
    // The first byte of the last row: (29 * 40) * 3 = 3480, with red at that offset and blue two
    // bytes on.
    const size_t last = (size_t(height - 1) * size_t(width)) * 3;
    EXPECT_LT(rgb[last], 15);
    EXPECT_GT(rgb[last + 2], 240);

    // An image never given a size yields an empty string, not a file without pixels.
    vnImage::TypedImage<vnImage::Byte4> empty;
    EXPECT_EQ(vnOnlineJPEG(empty, 100), "");
    // This one has a size, so its empty result comes from its pixel type alone.
    vnImage::TypedImage<float> grey;
    grey.resize(4, 4);
    EXPECT_EQ(vnOnlineJPEG(grey, 100), "");
}

TEST_F(PhotoClient, SignInGoesThroughTheBrowserAndKeepsTheTokenInTheSecretStoreOnly) {
    auto client = makeClient();
    EXPECT_FALSE(client->hasAuthToken());
    // An empty problem means success, so the variable starts with a word that neither outcome
    // gives. That lets the wait below tell "no answer yet" from "answered well".
    std::string address, problem = "unanswered";
    client->requestSignInAddress("write", [&](const std::string& a, const std::string& p) {
        address = a;
        problem = p;
    });
    EXPECT_EQ(problem, "unanswered") << "answered inside the call";
    ASSERT_TRUE(runUntil([&] { return problem != "unanswered"; }));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(address, server.url("/services/oauth/authorize?oauth_token=") + FlickrService::kRequestToken +
                           "&perms=write");
    // The client is now waiting for the browser's return, and stays so until a return with the
    // right token arrives.
    EXPECT_TRUE(client->isAwaitingSignIn());

    std::string ignored;
    // Opening the address leads through the service's redirect back to the client, which then
    // fetches the access token. The second argument is required by the call but not checked here.
    browser.open(address, ignored);
    ASSERT_TRUE(runUntil([&] { return authNotifications > 0; }));
    // The wait is satisfied by one or more notifications, so the exact count is checked
    // separately.
    EXPECT_EQ(authNotifications, 1);
    EXPECT_TRUE(client->hasAuthToken());
    EXPECT_EQ(client->username(), FlickrService::kUser);
    EXPECT_FALSE(client->isAwaitingSignIn());
    EXPECT_EQ(secrets.get("FlickrToken"), FlickrService::kToken);
    EXPECT_EQ(secrets.get("FlickrTokenSecret"), FlickrService::kTokenSecret);
    // Defaults are the ordinary settings, so neither half of the token may turn up there.
    EXPECT_FALSE(defaults.contains("FlickrToken"));
    EXPECT_FALSE(defaults.contains("FlickrTokenSecret"));
    EXPECT_EQ(server.flickr().permission, "write");

    const auto seen = server.recorded();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "/services/oauth/request_token");
    EXPECT_EQ(seen[1].path, "/services/oauth/authorize");
    EXPECT_EQ(seen[2].path, "/services/oauth/access_token");
    // Only the authorize page redirects, sending the browser back with the verifier; the two token
    // requests are plain 200 answers.
    for (const auto& request : seen) EXPECT_EQ(request.status, request.path == seen[1].path ? 302 : 200);
    for (const auto& request : seen)
        EXPECT_EQ(request.header("Authorization").find(FlickrService::kSecret), std::string::npos);
    expectNoSecretInTheLog();

    // A new client finds the kept authorisation; signing out forgets it.
    auto again = makeClient();
    // Nothing is handed over from the first client: the second finds the token in the shared
    // secret store. After signOut a third client finds none, which shows that the store was
    // emptied and not just this client's memory.
    EXPECT_TRUE(again->hasAuthToken());
    EXPECT_EQ(again->username(), FlickrService::kUser);
    again->signOut();
    EXPECT_FALSE(again->hasAuthToken());
    EXPECT_EQ(again->username(), "");
    EXPECT_EQ(secrets.get("FlickrToken"), "");
    EXPECT_EQ(secrets.get("FlickrTokenSecret"), "");
    EXPECT_FALSE(makeClient()->hasAuthToken());
}

TEST_F(PhotoClient, AReturnWithAnotherRequestTokenIsIgnoredAndTheSignInWaitsOn) {
    auto client = makeClient();
    std::string address, problem = "unanswered";
    client->requestSignInAddress("write", [&](const std::string& a, const std::string& p) {
        address = a;
        problem = p;
    });
    ASSERT_TRUE(runUntil([&] { return !address.empty(); }));
    // The address the client gave the service to send the browser back to. Using it lets the test
    // reach the client's listener without going through the authorize page.
    const std::string returnAddress = server.flickr().callback;
    ASSERT_EQ(returnAddress.rfind("http://127.0.0.1:", 0), 0u) << returnAddress;
    std::string ignored;
    // The verifier is the right one and only the token differs, so the token mismatch alone must
    // be what turns this return away.
    browser.open(returnAddress + "?oauth_token=forged&oauth_verifier=" + FlickrService::kVerifier, ignored);
    // The condition never holds, so this simply keeps the loop running for its limit, giving a
    // wrongly accepted return time to show itself.
    runUntil([] { return false; }, 20);
    EXPECT_EQ(authNotifications, 0);
    EXPECT_FALSE(client->hasAuthToken());
    EXPECT_TRUE(client->isAwaitingSignIn());
    ASSERT_FALSE(logLines.empty());
    EXPECT_NE(logLines.back().find("ignored"), std::string::npos) << logLines.back();

    // The real return still signs in.
    browser.open(address, ignored);
    ASSERT_TRUE(runUntil([&] { return authNotifications > 0; }));
    EXPECT_TRUE(client->hasAuthToken());
}

TEST_F(PhotoClient, MethodsAndUploadsAreSignedAndAnswerWithTheirReply) {
    signInDirectly();
    auto client = makeClient();
    auto request = client->makeRequest(&recorder);
    request->setTag("gettingGroups");
    request->callMethodWithGET("flickr.groups.pools.getGroups", {}, vnShareAnswers::kFlickrGroups);
    EXPECT_TRUE(recorder.events.empty()) << "answered inside the call";
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(recorder.events.back(), "done gettingGroups");
    // This may refer into recorder.replies, which can reallocate when the next reply is added, so
    // it is read only before the upload.
    const vnPlatform::Value& groups = recorder.replies.back()["groups"]["group"];
    ASSERT_EQ(groups.array().size(), 2u);
    EXPECT_EQ(groups[0]["name"].string(), "Sculptors");
    EXPECT_EQ(groups[1]["nsid"].string(), "10002@N01");

    const std::string jpeg = vnOnlineJPEG(*twoBandPicture(64, 48), 100);
    // The same request object serves all three calls, each started only after the one before has
    // answered.
    request->setTag("uploading");
    // The title also serves as the upload's file name, where a bare quote would end the quoted
    // value early. Each quote therefore travels as %22.
    request->uploadImage(jpeg, "Stool \"one\"", "image/jpeg",
                         {{"is_public", "0"},
                          {"is_family", "1"},
                          {"is_friend", "0"},
                          {"description", "Cut & glued"},
                          {"tags", "cardboard stool"}});
    ASSERT_TRUE(waitForEvents(2));
    // The error text is evaluated only when the assertion fails, which is when a failure has been
    // recorded and errors is not empty.
    ASSERT_EQ(recorder.events.back(), "done uploading") << recorder.errors.back().message;
    EXPECT_EQ(recorder.replies.back()["photoid"].string(), "5001");
    ASSERT_FALSE(recorder.progress.empty());
    // The last report must have sent equal to total, and the loop after it checks that the sent
    // count never falls.
    EXPECT_EQ(recorder.progress.back().first, recorder.progress.back().second);
    for (size_t i = 1; i < recorder.progress.size(); ++i)
        EXPECT_GE(recorder.progress[i].first, recorder.progress[i - 1].first);
    ASSERT_EQ(server.flickr().photos.size(), 1u);
    const FlickrService::Photo& photo = server.flickr().photos[0];
    EXPECT_EQ(photo.title, "Stool %22one%22") << "the file name's quote is escaped";
    EXPECT_EQ(photo.description, "Cut & glued");
    EXPECT_EQ(photo.tags, "cardboard stool");
    // The three flags are strings, so this joins them in the order public, family, friend: "0" +
    // "1" + "0".
    EXPECT_EQ(photo.isPublic + photo.isFamily + photo.isFriend, "010");
    EXPECT_EQ(photo.bytes, jpeg.size());

    request->setTag("addingToGroup");
    request->callMethodWithPOST("flickr.groups.pools.add", {{"photo_id", "5001"}, {"group_id", "10002@N01"}},
                                vnShareAnswers::kFlickrDone);
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(recorder.events.back(), "done addingToGroup");
    // The service keeps each pair as group then photo, the reverse of the order the arguments are
    // given in above.
    EXPECT_EQ(server.flickr().added,
              (std::vector<std::pair<std::string, std::string>>{{"10002@N01", "5001"}}));

    const auto seen = server.recorded();
    // Three calls make exactly three requests, so nothing was sent twice. The GET carries its
    // arguments in the query and the POST in its body.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].param("method"), "flickr.groups.pools.getGroups");
    EXPECT_EQ(seen[1].path, "/services/upload/");
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_NE(seen[2].body.find("photo_id=5001"), std::string::npos) << seen[2].body;
    for (const auto& r : seen) EXPECT_EQ(r.status, 200) << r.path;
    expectNoSecretInTheLog();
}

TEST_F(PhotoClient, FailuresAnswerWithTheServicesErrorOrTheReason) {
    // A status of 0 means that no HTTP answer was had, and a code of 0 that the service gave no
    // error number. The method name also serves as the request's tag.
    struct Case {
        const char* name;
        bool key;
        bool signedIn;
        const char* method;
        int status;
        int code;
        const char* message;
    };
    // The last two cases come with status 200: the service reports such errors in the body, so a
    // successful status alone must not count as done.
    const Case cases[] = {
        {"no application key", false, true, "flickr.groups.pools.getGroups", 0, 0, "FlickrKey"},
        {"no token", true, false, "flickr.groups.pools.getGroups", 401, 98, "Invalid auth token"},
        {"unknown photo", true, true, "flickr.groups.pools.add", 200, 1, "Photo not found"},
        {"unknown method", true, true, "flickr.photos.delete", 200, 112, "not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The secret store lasts across the cases, so a token left by an earlier one would sign in
        // the "no token" case.
        secrets.remove("FlickrToken");
        secrets.remove("FlickrTokenSecret");
        if (c.signedIn) signInDirectly();
        auto client = makeClient(c.key);
        auto request = client->makeRequest(&recorder);
        recorder.events.clear();
        request->setTag(c.method);
        request->callMethodWithPOST(c.method, {{"photo_id", "1"}, {"group_id", "10001@N01"}},
                                    vnShareAnswers::kFlickrDone);
        EXPECT_TRUE(recorder.events.empty()) << "answered inside the call";
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(recorder.events.back(), std::string("failed ") + c.method);
        // Errors are not cleared between cases, so back() is this case's error only because the
        // "failed" event was checked just before.
        EXPECT_EQ(recorder.errors.back().status, c.status);
        EXPECT_EQ(recorder.errors.back().code, c.code);
        EXPECT_NE(recorder.errors.back().message.find(c.message), std::string::npos)
            << recorder.errors.back().message;
    }
}

// Issue 160: an answer nested past the bound is an answer that does not
// read; the request fails and the client goes on serving.
TEST_F(PhotoClient, AnAnswerNestedPastTheBoundFails) {
    signInDirectly();
    auto client = makeClient();
    // The enclosing object is a level of its own, so n arrays nest n + 1 deep. With the bound of
    // 64, 64 arrays make 65 levels and fail, while 63 make exactly 64 and pass.
    const auto nested = [](int arrays) {
        return R"({"stat":"ok","x":)" + std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']') +
               "}";
    };
    struct Case {
        int arrays;
        const char* event;
    };
    // The accepted case comes last on purpose of order: it shows the same client still serving
    // after two refusals.
    const Case cases[] = {
        {vnPlatform::kMostJSONDepth, "failed"}, {30'000, "failed"}, {vnPlatform::kMostJSONDepth - 1, "done"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arrays);
        // Scripted for one request only, so each case uses up its own answer and the next one is
        // not met by a leftover.
        server.script("POST", "/services/rest/", {200, nested(c.arrays)}, 1);
        auto request = client->makeRequest(&recorder);
        request->setTag("call");
        recorder.events.clear();
        request->callMethodWithPOST("flickr.groups.pools.getGroups", {}, vnShareAnswers::kFlickrDone);
        ASSERT_TRUE(waitForEvents(1));
        EXPECT_EQ(recorder.events.back(), std::string(c.event) + " call");
        if (std::string(c.event) == "failed") {
            EXPECT_EQ(recorder.errors.back().message,
                      "the answer from " + server.host() + " is nested deeper than 64 levels")
                << recorder.errors.back().message;
        }
    }
}

// The upload's XML answer too: nested past the bound it is refused, not
// searched for a photo id; an id that cannot be one is no id.
TEST_F(PhotoClient, AnUploadAnswerNestedPastTheBoundOrWithoutAnIdFails) {
    signInDirectly();
    auto client = makeClient();
    // The rsp element and the photoid each add a level, so n elements nest n + 2 deep: 62 give 64
    // and pass, 64 give 66 and fail. A proper id sits at the bottom, so a refusal cannot be put
    // down to a missing one.
    const auto nested = [](int elements) {
        std::string xml = R"(<?xml version="1.0"?><rsp stat="ok">)";
        for (int i = 0; i < elements; ++i) xml += "<a>";
        xml += "<photoid>7</photoid>";
        for (int i = 0; i < elements; ++i) xml += "</a>";
        return xml + "</rsp>";
    };
    const std::string jpeg = vnOnlineJPEG(*twoBandPicture(16, 16), 90);
    // The two long answers are each 2 << 20 = 2,097,152 characters, enough for a parser that
    // rescans the rest at each '<' to run far too long.
    const struct {
        std::string answer;
        const char* event;
        const char* message;
    } cases[] = {
        {nested(100'000), "failed", "nested deeper than 64 levels"},
        {nested(vnPlatform::kMostJSONDepth), "failed", "nested deeper than 64 levels"},
        {"<rsp stat=\"ok\"><photoid>\x1b[2J</photoid></rsp>", "failed",
         "is not what was asked for: no id at rsp.photoid"},
        {nested(vnPlatform::kMostJSONDepth - 2), "done", ""},
        // Tags never closed: read in one pass, not one per '<'.
        {std::string(2 << 20, '<'), "failed", "is not what was asked for: not an XML rsp answer"},
        // Closed once at its end: one tag, read once.
        {std::string((2 << 20) - 1, '<') + ">", "failed", "is not what was asked for: not an XML rsp answer"},
    };
    for (const auto& c : cases) {
        server.script("POST", "/services/upload/", {200, c.answer, "text/xml"}, 1);
        auto request = client->makeRequest(&recorder);
        request->setTag("up");
        recorder.events.clear();
        request->uploadImage(jpeg, "a", "image/jpeg", {});
        ASSERT_TRUE(waitForEvents(1));
        // Some answers are megabytes long, so only their first 80 characters go into a failure
        // message.
        EXPECT_EQ(recorder.events.back(), std::string(c.event) + " up") << c.answer.substr(0, 80);
        if (std::string(c.event) == "failed") {
            EXPECT_NE(recorder.errors.back().message.find(c.message), std::string::npos)
                << recorder.errors.back().message;
        }
    }
}

TEST_F(PhotoClient, AnUploadWithoutAJPEGOrPastItsTimeFailsAndACancelledOneSaysNothing) {
    signInDirectly();
    auto client = makeClient();
    auto request = client->makeRequest(&recorder);
    request->setTag("uploading");
    // The bytes are sent as they are, and it is the service that refuses them, which is why the
    // error carries its code and names the host.
    request->uploadImage("not a picture", "a", "image/jpeg", {});
    ASSERT_TRUE(waitForEvents(1));
    EXPECT_EQ(recorder.events.back(), "failed uploading");
    EXPECT_EQ(recorder.errors.back().code, 4);
    EXPECT_EQ(recorder.errors.back().message,
              server.host() + " refused the request: Filetype was not recognised");

    // The answer is held back for 1500 milliseconds, so the 0.2 set as the timeout runs out first.
    server.script("GET", "/services/rest/", onlinetest::Reply(200, R"({"stat":"ok"})").delayed(1500), 1);
    request->setTimeout(0.2);
    request->callMethodWithGET("flickr.groups.pools.getGroups", {}, vnShareAnswers::kFlickrGroups);
    EXPECT_TRUE(request->isRunning());
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(recorder.errors.back().message, "the request timed out");
    EXPECT_FALSE(request->isRunning());

    request->setTimeout(0);
    request->callMethodWithGET("flickr.groups.pools.getGroups", {}, vnShareAnswers::kFlickrGroups);
    // Cancelled before the loop has run again, so no answer can have been delivered yet.
    request->cancel();
    EXPECT_FALSE(request->isRunning());
    // Runs the loop with a condition that never holds, so that a late answer to the cancelled call
    // would be recorded. The count must stay at the two earlier failures.
    runUntil([] { return false; }, 40);
    EXPECT_EQ(recorder.events.size(), 2u);
}

// Issue 191: a groups answer that is "ok" but not of its shape fails the
// call, naming the host, rather than read as no groups.
TEST_F(PhotoClient, AGroupsAnswerNotOfItsShapeFailsNamingTheHost) {
    signInDirectly();
    auto client = makeClient();
    // Each body goes wrong one step deeper: groups is a string, then group is an object instead of
    // a list, then an entry lacks its name. The fault gives the path to that step, with []
    // standing for a list's entries.
    const struct {
        const char* body;
        const char* fault;
    } cases[] = {
        {R"({"stat":"ok","groups":"none"})", "not object at groups"},
        {R"({"stat":"ok","groups":{"group":{"name":"Stools"}}})", "not list at groups.group"},
        {R"({"stat":"ok","groups":{"group":[{"nsid":"1@N01"}]}})", "no text at groups.group.[].name"},
    };
    for (const auto& c : cases) {
        server.script("GET", "/services/rest/", {200, c.body}, 1);
        auto request = client->makeRequest(&recorder);
        request->setTag("groups");
        recorder.events.clear();
        request->callMethodWithGET("flickr.groups.pools.getGroups", {}, vnShareAnswers::kFlickrGroups);
        ASSERT_TRUE(waitForEvents(1)) << c.body;
        EXPECT_EQ(recorder.events.back(), "failed groups") << c.body;
        EXPECT_EQ(recorder.errors.back().message,
                  "the answer from " + server.host() + " is not what was asked for: " + c.fault);
    }
}

}  // namespace
}  // namespace photo_sharing_client_test
