// The bounds and timeouts every service's requests share: each answer that
// is too large, too slow or has headers without end fails within its bound,
// saying why and naming the host, and never keeps more than its bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "support/hostile_server.h"

using vnPlatform::HttpClient;
using vnPlatform::HttpHandlers;
using vnPlatform::HttpRequest;
using vnPlatform::HttpTimeouts;
using vnPlatform::RunLoop;

namespace {

struct LimitOutcome {
    bool ended = false, finished = false;
    std::string failure;
    long long bytes = 0;
    double seconds = 0;
};

class HttpLimits : public ::testing::Test {
protected:
    HttpLimits() { HttpClient::setTimeouts({2, 1}); }
    ~HttpLimits() override { HttpClient::setTimeouts(kept); }

    LimitOutcome fetch(const std::string& url, long long most = HttpRequest::kMostAnswerBytes) {
        LimitOutcome outcome;
        HttpRequest request;
        request.url = url;
        request.mostBytes = most;
        HttpHandlers handlers;
        handlers.data = [&](std::string_view bytes) { outcome.bytes += (long long)bytes.size(); };
        handlers.fail = [&](const std::string& message) {
            outcome.ended = true;
            outcome.failure = message;
        };
        handlers.finish = [&] { outcome.ended = outcome.finished = true; };
        const auto start = std::chrono::steady_clock::now();
        client.start(request, std::move(handlers));
        while (!outcome.ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            loop.runOnce(0.1);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }

    // A PUT of size bytes, held whole or read from a source as it is sent.
    LimitOutcome upload(const std::string& url, long long size, bool streamed = false) {
        HttpRequest request;
        request.method = "PUT";
        request.url = url;
        LimitOutcome outcome;
        HttpHandlers handlers;
        handlers.fail = [&](const std::string& message) {
            outcome.ended = true;
            outcome.failure = message;
        };
        handlers.finish = [&] { outcome.ended = outcome.finished = true; };
        HttpClient::RequestId id = 0;
        if (streamed) {
            id = client.startStreaming(
                request,
                [&outcome, size](char* out, std::size_t room) {
                    const long long n = std::min<long long>((long long)room, size - outcome.bytes);
                    std::fill(out, out + n, 'b');
                    outcome.bytes += n;
                    return n;
                },
                size, std::move(handlers));
        } else {
            request.body.assign(size_t(size), 'b');
            id = client.start(request, std::move(handlers));
        }
        const auto start = std::chrono::steady_clock::now();
        while (!outcome.ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(90))
            loop.runOnce(0.1);
        // Nothing of this case is called after it.
        client.cancel(id);
        outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return outcome;
    }

    const HttpTimeouts kept = HttpClient::timeouts();
    RunLoop loop;
    HttpClient client{loop};
};

TEST_F(HttpLimits, AnAnswerPastItsBoundOrTooSlowFailsSayingWhy) {
    const struct {
        const char* name;
        hostile::Server::Behaviour behaviour;
        long long most;
        const char* reason;
    } cases[] = {
        {"silent", hostile::Server::silent(), HttpRequest::kMostAnswerBytes,
         "stalled: less than a byte a second for 1 second"},
        {"a byte every 3 s", hostile::Server::trickle(3), HttpRequest::kMostAnswerBytes,
         "stalled: less than a byte a second for 1 second"},
        {"endless body", hostile::Server::endless(), 1 << 20, "is larger than the most taken (1 MB)"},
        {"announced too large", hostile::Server::trickle(3), 1000,
         "is 100000 bytes, larger than the most taken (1000 bytes)"},
        {"endless header line", hostile::Server::endlessHeader(), HttpRequest::kMostAnswerBytes,
         "are larger than the most taken (256 KB)"},
        {"endless cookie", hostile::Server::endlessHeader("Set-Cookie"), HttpRequest::kMostAnswerBytes,
         "are larger than the most taken (256 KB)"},
        {"header lines without end",
         [](hostile::Server::Connection& c) {
             if (!c.send("HTTP/1.1 200 OK\r\n")) return;
             const std::string line = "X-Line: " + std::string(1000, 'l') + "\r\n";
             while (c.send(line)) {}
         },
         HttpRequest::kMostAnswerBytes, "are larger than the most taken (256 KB)"},
    };
    for (const auto& c : cases) {
        hostile::Server server(c.behaviour);
        ASSERT_GT(server.port(), 0);
        const LimitOutcome outcome = fetch(server.url("/API/v1/Member?session=S3CR3T"), c.most);
        EXPECT_TRUE(outcome.ended && !outcome.finished) << c.name;
        EXPECT_NE(outcome.failure.find("the answer"), std::string::npos) << c.name << ": " << outcome.failure;
        EXPECT_NE(outcome.failure.find(server.host()), std::string::npos)
            << c.name << ": " << outcome.failure;
        EXPECT_NE(outcome.failure.find(c.reason), std::string::npos) << c.name << ": " << outcome.failure;
        EXPECT_EQ(outcome.failure.find("S3CR3T"), std::string::npos) << "no query in messages";
        EXPECT_LE(outcome.bytes, c.most) << c.name;
        EXPECT_LT(outcome.seconds, 30) << c.name;
        EXPECT_EQ(loop.heldWork(), 0) << c.name;
    }
}

// A server that sends a byte every half second is never idle: the request's
// whole time ends it (3 s, and a second for each 16 KB its answer announces),
// told with the reason and the host. The idle bound leaves room for six of
// its bytes, so a busy machine that delays one is not taken for a stall.
TEST_F(HttpLimits, ARequestThatTricklesPastItsWholeTimeFailsSayingSo) {
    HttpClient::setTimeouts({2, 3, 3});
    hostile::Server server(hostile::Server::trickle(0.5));
    const LimitOutcome outcome = fetch(server.url("/API/v1/Member?session=S3CR3T"));
    EXPECT_TRUE(outcome.ended && !outcome.finished);
    EXPECT_NE(outcome.failure.find("the answer from " + server.host() +
                                   " took longer than the most allowed (9 seconds)"),
              std::string::npos)
        << outcome.failure;
    EXPECT_EQ(outcome.failure.find("S3CR3T"), std::string::npos) << "no query in messages";
    EXPECT_GT(outcome.bytes, 0) << "it was not idle";
    EXPECT_LT(outcome.seconds, 20);
    EXPECT_EQ(loop.heldWork(), 0);
}

// A body the server reads slowly is given a second for every 16 KB it
// sends past the whole time, whether it is held or streamed from a source:
// 96 KB read at 48 KB/s take 2 s of the 1 s + 6 s allowed.
TEST_F(HttpLimits, EveryBodyIsGivenItsTimeHeldOrStreamed) {
    HttpClient::setTimeouts({2, 10, 1});
    const long long size = 96 << 10;
    for (const bool streamed : {true, false}) {
        hostile::Server server(
            [](hostile::Server::Connection& c) {
                c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                c.wait(0.2);
            },
            48 << 10);
        ASSERT_GT(server.port(), 0);
        const LimitOutcome outcome = upload(server.url("/upload"), size, streamed);
        EXPECT_TRUE(outcome.finished) << (streamed ? "streamed: " : "held: ") << outcome.failure;
        EXPECT_GT(outcome.seconds, 1.5) << "the server read the body slowly";
        if (streamed) {
            EXPECT_EQ(outcome.bytes, size);
        }
    }
}

// An upload is judged by what the server takes of it, not by what the
// client hands to the system, which holds tens of kilobytes a slow reader
// has yet to take once the last byte is handed over (here about 90 KB: 23 s
// at 4 KB/s, of a 96-KB body). A server that takes the body steadily is no
// stall; one that stops taking it is a stall, told as the upload's, once it
// took nothing for the idle time or, when more, a second for each KB its
// system took before it first had no more room (about 30 here); and the
// whole time ends an upload too slow for it, told as the upload's.
TEST_F(HttpLimits, AnUploadIsJudgedByWhatTheServerTakesOfIt) {
    const struct {
        const char* name;
        HttpTimeouts timeouts;
        long long size, rate, taken;  // bytes, bytes a second, of the body (-1 all)
        const char* told;             // with HOST; "" when it succeeds
        double least;                 // seconds from the server's last read to the failure
    } cases[] = {
        {"read at 4 KB/s", {2, 3, 60}, 96 << 10, 4 << 10, -1, "", 0},
        {"nothing taken after 32 KB",
         {2, 3, 60},
         96 << 10,
         8 << 10,
         32 << 10,
         "the upload to HOST stalled: less than a byte a second taken for ",
         20},
        {"too slow for its time",
         {2, 3, 1},
         96 << 10,
         4 << 10,
         -1,
         "the upload to HOST took longer than the most allowed (7 seconds)",
         -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient::setTimeouts(c.timeouts);
        // When the server stopped reading: all it took, read.
        std::atomic<double> stoppedReading{-1};
        const auto began = std::chrono::steady_clock::now();
        hostile::Server server(
            [&, answers = !*c.told](hostile::Server::Connection& connection) {
                stoppedReading =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
                if (!answers) {
                    connection.hold(60);
                    return;
                }
                connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                connection.wait(0.2);
            },
            c.rate, c.taken);
        ASSERT_GT(server.port(), 0);
        const LimitOutcome outcome = upload(server.url("/upload"), c.size);
        if (!*c.told) {
            EXPECT_TRUE(outcome.finished) << outcome.failure;
            continue;
        }
        std::string told = c.told;
        told.replace(told.find("HOST"), 4, server.host());
        EXPECT_FALSE(outcome.finished);
        EXPECT_EQ(outcome.failure.substr(0, told.size()), told);
        if (c.least >= 0) {
            ASSERT_GE(stoppedReading, 0) << "the server read what it takes";
            EXPECT_GT(outcome.seconds - stoppedReading, c.least)
                << "the idle time counts from when the server stopped taking";
            EXPECT_LT(outcome.seconds - stoppedReading, 60);
        }
    }
}

// A connection broken halfway is a failure; an answer within its bound and
// its time arrives whole.
TEST_F(HttpLimits, AnAnswerWithinItsBoundsArrivesWholeAndABrokenOneFails) {
    hostile::Server broken(hostile::Server::resetHalfway());
    const LimitOutcome cut = fetch(broken.url("/page"));
    EXPECT_TRUE(cut.ended && !cut.finished);
    EXPECT_FALSE(cut.failure.empty());

    hostile::Server whole([](hostile::Server::Connection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n" +
               std::string(1000, 'w'));
        c.wait(0.5);
    });
    const LimitOutcome fine = fetch(whole.url("/"), 1000);
    EXPECT_TRUE(fine.finished) << fine.failure;
    EXPECT_EQ(fine.bytes, 1000);
}

TEST_F(HttpLimits, TheTimeoutsAreTheSettingsWhenTheyAreTimes) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("http-limits-" + std::to_string(getpid()) + ".json");
    const struct {
        const char* settings;
        HttpTimeouts expected;
    } cases[] = {
        {R"({})", {15, 30, 120}},
        {R"({"NetworkConnectTimeout": 4, "NetworkIdleTimeout": 2.5, "NetworkRequestTimeout": 60})",
         {4, 2.5, 60}},
        {R"({"NetworkConnectTimeout": 0, "NetworkIdleTimeout": 1e9, "NetworkRequestTimeout": -1})",
         {15, 30, 120}},
        {R"({"NetworkIdleTimeout": "soon"})", {15, 30, 120}},
    };
    for (const auto& c : cases) {
        std::ofstream(file) << c.settings;
        const vnPlatform::UserDefaults defaults(file.string());
        HttpClient::readTimeouts(defaults);
        EXPECT_EQ(HttpClient::timeouts().connect, c.expected.connect) << c.settings;
        EXPECT_EQ(HttpClient::timeouts().idle, c.expected.idle) << c.settings;
        EXPECT_EQ(HttpClient::timeouts().whole, c.expected.whole) << c.settings;
    }
    std::filesystem::remove(file);
}

}  // namespace

// Issue 191: a request on a kept-alive connection taken again has no
// connect time of its own; its silence is a stalled answer, not a
// connection never made.
TEST_F(HttpLimits, AStalledAnswerOnAReusedConnectionIsToldAsStalled) {
    hostile::Server server([](hostile::Server::Connection& c) {
        // The first request answered, the connection kept; the next one on it never is.
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok")) return;
        while (c.wait(0.2)) {}
    });
    ASSERT_GT(server.port(), 0);
    const LimitOutcome first = fetch(server.url("/first"));
    ASSERT_TRUE(first.finished) << first.failure;
    const LimitOutcome second = fetch(server.url("/second"));
    EXPECT_EQ(server.connections(), 1) << "the connection was taken again";
    EXPECT_FALSE(second.finished);
    EXPECT_NE(second.failure.find("the answer from " + server.host() +
                                  " stalled: less than a byte a second for 1 second"),
              std::string::npos)
        << second.failure;
    EXPECT_EQ(second.failure.find("no connection"), std::string::npos) << second.failure;
}
