/*
 * Checks the video sharing client against a local test server: signing in with a password, reading
 * the uploads feed and sending a video. The fixture points the client at the server and collects
 * log lines, while a VideoAnswers object supplies the handlers and keeps what they receive. A test
 * starts a call, runs the loop until the first answer, then compares the result with the requests
 * the server recorded. Large videos are sparse files, so that memory use can be measured without
 * filling the disk.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnVideoSharingClient.h"
#include "Platform/vnPlatformLog.h"

namespace video_sharing_client_test {
namespace {

using namespace vnOnline;

using onlinetest::YouTubeService;

// The handlers it gives out point back to it, so it must stay where it is until the call has
// answered. The answer count is not reset, so each call needs an object of its own.
struct VideoAnswers {
    int answers = 0;
    vnPlatform::Value value;
    std::string error;
    // Stays -1 until an answer comes. After that, 0 is a failure without an HTTP status, such as
    // an unreadable file, and other values are the error's status or 200.
    int status = -1;
    std::vector<std::pair<long long, long long>> progress;

    vnVideoSharingClient::FeedHandler handler() {
        return [this](const vnPlatform::Value& v, const vnVideoSharingError* e) {
            ++answers;
            value = v;
            error = e ? e->message : "";
            // A null error means success, and the 200 is filled in here, not read from the
            // server's reply.
            status = e ? e->status : 200;
        };
    }
    vnVideoSharingClient::ProgressHandler progressHandler() {
        return [this](long long delivered, long long total) { progress.emplace_back(delivered, total); };
    }
};

struct VideoClient : ::testing::Test, sharetest::Services {
    onlinetest::Server server{"youtube"};
    std::vector<std::string> logLines;

    VideoClient() {
        defaults.setString("YouTubeBaseURL", server.url(""));
        vnPlatform::Log::setSink([this](const std::string& line) { logLines.push_back(line); });
    }
    ~VideoClient() override { vnPlatform::Log::setSink(nullptr); }

    bool wait(const VideoAnswers& answers) {
        return runUntil([&] { return answers.answers > 0; });
    }
    // A file of size bytes that takes no room on disk.
    std::string sparseVideo(const std::string& name, long long size) {
        const std::string path = folder.file(name);
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        // Growing the emptied file leaves a hole that reads as zeros, so its length is the full
        // size while no data is written.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
};

// On Linux ru_maxrss is in kilobytes and is the highest value so far, which does not fall when
// memory is freed. A difference of two readings is therefore growth past the earlier peak.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(VideoCredentials, ThePasswordGoesOnlyOverHttpsOrToThisMachine) {
    const std::pair<const char*, bool> cases[] = {
        {"https://gdata.youtube.com", true},
        {"HTTPS://gdata.youtube.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost", true},
        {"http://[::1]:9000/x", true},
        {"http://gdata.youtube.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://127.0.0.1@example.com/", false},
        {"ftp://127.0.0.1", false},
        {"gdata.youtube.com", false},
    };
    for (const auto& [base, allowed] : cases) EXPECT_EQ(vnOnlineMaySendCredentials(base), allowed) << base;
}

TEST_F(VideoClient, TheUploadsFeedChecksTheCredentialsThroughASignIn) {
    struct Case {
        const char* user;
        const char* password;
        int status;  // 200: the feed
    };
    // The order matters: the clients share one secret store, and the first case is checked to
    // leave a token in it. The later cases must still fail on their own credentials.
    const Case cases[] = {
        {YouTubeService::kUser, YouTubeService::kPassword, 200},
        {YouTubeService::kUser, "wrong", 403},
        {"", YouTubeService::kPassword, 401},  // no credentials at all
    };
    for (const Case& c : cases) {
        server.clearRecorded();
        vnHttpVideoSharingClient client(loop, secrets, defaults);
        client.setUserCredentials(c.user, c.password);
        client.setDeveloperKey("dev-key-1");
        VideoAnswers answers;
        client.fetchFeed(client.uploadsFeedAddress(YouTubeService::kUser), answers.handler());
        EXPECT_EQ(answers.answers, 0) << "never inside the call";
        ASSERT_TRUE(wait(answers)) << c.password;
        EXPECT_EQ(answers.status, c.status) << c.password << ": " << answers.error;
        const auto seen = server.recorded();
        // With an empty user there is no sign-in request: the feed itself is asked for without an
        // Authorization header, and the server refuses it.
        if (c.status == 401) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].header("Authorization"), "");
            continue;
        }
        ASSERT_GE(seen.size(), 1u);
        EXPECT_EQ(seen[0].path, "/accounts/ClientLogin");
        EXPECT_NE(seen[0].body.find("Email=ada&Passwd="), std::string::npos);
        if (c.status != 200) {
            EXPECT_EQ(seen.size(), 1u) << "no feed without a sign-in";
            continue;
        }
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].path, "/feeds/api/users/ada/uploads");
        EXPECT_EQ(seen[1].header("X-GData-Key"), "key=dev-key-1");
        EXPECT_EQ(answers.value["feed"]["author"].string(), "ada");
        EXPECT_EQ(secrets.get("YouTubeToken"), YouTubeService::kToken);
    }
    for (const std::string& line : logLines) {
        EXPECT_EQ(line.find(YouTubeService::kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find(YouTubeService::kToken), std::string::npos) << line;
    }
}

TEST_F(VideoClient, APasswordIsNeverSentOverPlainHttpToAnotherMachine) {
    // A name that resolves nowhere: were anything sent, the answer would be
    // a failed connection, not the refusal.
    defaults.setString("YouTubeBaseURL", "http://videos.example.invalid");
    vnHttpVideoSharingClient client(loop, secrets, defaults);
    client.setUserCredentials(YouTubeService::kUser, YouTubeService::kPassword);
    VideoAnswers answers;
    client.fetchFeed(client.uploadsFeedAddress(YouTubeService::kUser), answers.handler());
    ASSERT_TRUE(wait(answers));
    // A failed connection could also give status 0, so the message below is what tells the refusal
    // apart.
    EXPECT_EQ(answers.status, 0);
    EXPECT_NE(answers.error.find("only over https"), std::string::npos) << answers.error;
}

TEST_F(VideoClient, ALargeVideoIsStreamedWithRisingProgressAndItsDetails) {
    const long long size = 200LL * 1024 * 1024;
    const std::string path = sparseVideo("stool.mp4", size);
    vnHttpVideoSharingClient client(loop, secrets, defaults);
    client.setUserCredentials(YouTubeService::kUser, YouTubeService::kPassword);
    client.setDeveloperKey("dev-key-1");
    vnVideoUploadEntry entry;
    entry.title = "Stool";
    entry.description = "Cut from birch";
    entry.keywords = "stool, plywood";
    entry.isPrivate = true;
    entry.path = path;
    entry.slug = "stool.mp4";
    VideoAnswers answers;
    // Read after the file and the client are set up, so that the difference covers the upload and
    // not the preparation.
    const long before = peakKilobytes();
    client.insertEntry(entry, client.uploadAddress(YouTubeService::kUser), answers.progressHandler(),
                       answers.handler());
    ASSERT_TRUE(runUntil([&] { return answers.answers > 0; }, 40000));
    // The limit below is 64 * 1024 = 65536 kB, while the video is 204800 kB, so holding it whole
    // in memory would go well past the limit.
    const long grown = peakKilobytes() - before;
    EXPECT_EQ(answers.status, 200) << answers.error;
    EXPECT_EQ(answers.value["entry"]["bytes"].number(), double(size));
    // The video is never held whole: the peak grows by far less than it.
    EXPECT_LT(grown, 64 * 1024) << "peak grew by " << grown << " kB for a " << size / 1024 << " kB video";

    // More than ten reports show that progress comes in steps. Stopping here on fewer also keeps
    // back() below from being called on an empty list.
    ASSERT_GT(answers.progress.size(), 10u);
    long long last = 0;
    for (const auto& [delivered, total] : answers.progress) {
        EXPECT_GE(delivered, last);
        // The total counts the whole request body, with the details and the form's framing around
        // the video, so it is larger than the file.
        EXPECT_GT(total, size);
        last = delivered;
    }
    EXPECT_EQ(last, answers.progress.back().second) << "progress reaches the whole upload";

    const auto seen = server.recorded();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].path, "/accounts/ClientLogin");
    EXPECT_EQ(seen[1].path, "/feeds/api/users/ada/uploads");
    EXPECT_EQ(seen[1].header("Slug"), "stool.mp4");
    ASSERT_EQ(seen[1].parts.size(), 2u);
    EXPECT_EQ(seen[1].parts[1].name, "video");
    EXPECT_EQ(seen[1].parts[1].filename, "stool.mp4");
    EXPECT_EQ(seen[1].parts[1].bytes(), size);
    // The first part holds the entry's details as JSON. The test sets no category, so the
    // Entertainment expected below is the value used when none is given.
    const nlohmann::json details = nlohmann::json::parse(seen[1].parts[0].content);
    EXPECT_EQ(details["title"], "Stool");
    EXPECT_EQ(details["description"], "Cut from birch");
    EXPECT_EQ(details["keywords"], "stool, plywood");
    EXPECT_EQ(details["category"], "Entertainment");
    EXPECT_EQ(details["private"], true);
}

TEST_F(VideoClient, AnUploadThatCannotBeReadOrIsRefusedReportsAnError) {
    vnHttpVideoSharingClient client(loop, secrets, defaults);
    client.setUserCredentials(YouTubeService::kUser, YouTubeService::kPassword);
    vnVideoUploadEntry entry;
    entry.slug = "clip.mp4";

    entry.path = folder.file("missing.mp4");
    VideoAnswers missing;
    // The progress handler may be null; the upload must still answer through the other one.
    client.insertEntry(entry, client.uploadAddress(YouTubeService::kUser), nullptr, missing.handler());
    ASSERT_TRUE(wait(missing));
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.error.find("missing.mp4"), std::string::npos) << missing.error;

    // The same client goes on after the failed upload, now with a file that exists, so this
    // failure comes from the server's scripted 500 and its status is passed on.
    entry.path = sparseVideo("clip.mp4", 4096);
    server.script("POST", "/feeds/api/users/ada/uploads", onlinetest::Reply(500, R"({"error":"busy"})"), 1);
    VideoAnswers refused;
    client.insertEntry(entry, client.uploadAddress(YouTubeService::kUser), nullptr, refused.handler());
    ASSERT_TRUE(wait(refused));
    EXPECT_EQ(refused.status, 500) << refused.error;
}

}  // namespace
}  // namespace video_sharing_client_test
