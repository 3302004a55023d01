/*
 * Runs the HTTP client against a real loopback server and checks what each side saw. The server
 * records each request it answers under a mutex from its own thread, while the client's callbacks
 * arrive only as the test turns the run loop, and an event log writes them down in order. A test
 * starts a request, turns the loop until the log shows an end or a bounded count of passes runs
 * out, then compares the log with the server's record. Each test gets a fresh server, loop and
 * client, so cookies and counts start from nothing.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformRunLoop.h"

using vnPlatform::HttpClient;
using vnPlatform::HttpHandlers;
using vnPlatform::HttpRequest;
using vnPlatform::HttpResponse;
using vnPlatform::RunLoop;

namespace {

// What the server saw of one request.
struct SeenRequest {
    std::string method, path, body;
    httplib::Headers headers;
    // A missing header reads as an empty string, so a caller can't tell it from one sent empty.
    // The map's own comparison ignores case in names.
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// A real HTTP server on 127.0.0.1 with a free port, in its own thread.
class HttpTestServer {
public:
    HttpTestServer() {
        // Runs on the server's side, not the test's thread, so the lock keeps the push from racing
        // with seen().
        auto record = [this](const httplib::Request& request) {
            std::lock_guard<std::mutex> lock(mMutex);
            mSeen.push_back(SeenRequest{request.method, request.path, request.body, request.headers});
        };
        // Captures record by value: the handlers stay in the server after this constructor's
        // locals are gone. Recording comes before the reply is built, so a request whose answer
        // has arrived is already in the list.
        auto echo = [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_header("X-Reply", "yes");
            response.status = 201;
            response.set_content(std::string(100 * 1024, 'r'), "application/octet-stream");
        };
        mServer.Get("/echo", echo);
        mServer.Post("/echo", echo);
        mServer.Put("/echo", echo);
        mServer.Delete("/echo", echo);
        mServer.Get("/cookie", [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_header("Set-Cookie", "sid=abc123; Path=/");
            response.set_content("set", "text/plain");
        });
        mServer.Get("/chunked", [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            // The provider is asked again with the offset reached so far: 0, 1000 and 2000 each
            // write 1000 bytes, and 3000 calls done(), which ends the reply. Without done() the
            // server would go on asking.
            response.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= 3000) {
                    sink.done();
                    return true;
                }
                const std::string piece(1000, 'c');
                sink.write(piece.data(), piece.size());
                return true;
            });
        });
        // Announces 10000 bytes, sends 1000, then closes the connection.
        mServer.Get("/broken", [record](const httplib::Request& request, httplib::Response& response) {
            record(request);
            response.set_content_provider(10000, "text/plain",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              // The first call, at offset 0, writes 1000 bytes;
                                              // the next comes at offset 1000 and returns false,
                                              // which makes the server drop the connection 9000
                                              // bytes short.
                                              if (offset > 0) return false;
                                              const std::string piece(1000, 'b');
                                              sink.write(piece.data(), piece.size());
                                              return true;
                                          });
        });
        // Binding happens here and not in the thread, so the port is known to url() as soon as the
        // constructor returns.
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        // stop() before the accept loop runs would be lost, and join would wait for ever.
        while (!mServer.is_running()) std::this_thread::yield();
    }
    ~HttpTestServer() {
        // stop() makes listen_after_bind() return, which lets the join end. The join has to come
        // before the members go, as the thread uses them and destroying a joinable std::thread
        // terminates the program.
        mServer.stop();
        mThread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(mPort) + path;
    }
    // Returns a copy taken under the lock, so the caller can read it while the server goes on
    // recording.
    std::vector<SeenRequest> seen() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSeen;
    }

private:
    httplib::Server mServer;
    int mPort = 0;
    std::thread mThread;
    std::mutex mMutex;
    std::vector<SeenRequest> mSeen;
};

// Every event of one request, in arrival order.
struct EventLog {
    std::vector<std::string> kinds;  // "response", "data", "progress", "fail", "finish"
    HttpResponse response;
    std::string data, failure;
    std::vector<std::pair<long long, long long>> progress;
    bool ended() const { return !kinds.empty() && (kinds.back() == "finish" || kinds.back() == "fail"); }

    // The callbacks hold a pointer to this log, so it must stay at its address until the request
    // has ended or been cancelled, or its client destroyed.
    HttpHandlers handlers() {
        HttpHandlers h;
        h.response = [this](const HttpResponse& r) {
            kinds.push_back("response");
            response = r;
        };
        h.data = [this](std::string_view bytes) {
            // A run of data callbacks leaves one entry, so the expected order doesn't depend on
            // how many pieces the body came in. The bytes themselves are all appended.
            if (kinds.empty() || kinds.back() != "data") kinds.push_back("data");
            data.append(bytes);
        };
        h.bodyProgress = [this](long long sent, long long total) {
            // Folded like the data entries, while every pair still goes into the progress list. A
            // progress call after the response would show as a second entry.
            if (kinds.empty() || kinds.back() != "progress") kinds.push_back("progress");
            progress.emplace_back(sent, total);
        };
        h.fail = [this](const std::string& message) {
            kinds.push_back("fail");
            failure = message;
        };
        h.finish = [this] { kinds.push_back("finish"); };
        return h;
    }
};

struct HttpClientRequests : ::testing::Test {
    HttpTestServer server;
    // Declared before the client, which is built on it, so it is also destroyed after the client.
    RunLoop loop;
    HttpClient client{loop};

    // Passes of the loop until the condition holds; a bounded count, so a
    // hang fails instead of blocking.
    template <typename Condition>
    bool runUntil(Condition done) {
        // The condition is tested before each pass and once more on return, so it must have no
        // side effects. One that already holds costs no pass.
        for (int pass = 0; pass < 2000 && !done(); ++pass) loop.runOnce(0.5);
        return done();
    }
    EventLog send(const HttpRequest& request) {
        EventLog log;
        client.start(request, log.handlers());
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(runUntil([&] { return log.ended(); })) << request.method << " " << request.url;
        return log;
    }
    // Waits for the end before returning, so a source may capture the caller's locals by
    // reference.
    EventLog sendStreaming(const HttpRequest& request, HttpClient::BodySource source, long long length) {
        EventLog log;
        client.startStreaming(request, std::move(source), length, log.handlers());
        EXPECT_TRUE(runUntil([&] { return log.ended(); })) << request.method << " " << request.url;
        return log;
    }
};

}  // namespace

TEST_F(HttpClientRequests, EachMethodSendsItsHeadersAndBodyAndGetsResponseThenDataThenFinish) {
    struct Case {
        const char* method;
        std::string body;
    };
    const Case cases[] = {
        {"GET", ""}, {"POST", "a=1&b=2"}, {"PUT", std::string(5000, 'p')}, {"DELETE", "gone"}};
    for (const Case& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = server.url("/echo");
        request.headers = {{"X-AFC", "AFC1"}, {"X-Session", "sess"}, {"Content-Type", "text/plain"}};
        request.body = c.body;
        const EventLog log = send(request);
        // Body progress comes while the body goes out, before the answer.
        const std::vector<std::string> expected =
            c.body.empty() ? std::vector<std::string>{"response", "data", "finish"}
                           : std::vector<std::string>{"progress", "response", "data", "finish"};
        EXPECT_EQ(log.kinds, expected) << c.method;
        EXPECT_EQ(log.response.status, 201);
        EXPECT_EQ(log.response.header("x-reply"), "yes") << "header names match in any case";
        EXPECT_EQ(log.response.contentLength(), 100 * 1024);
        EXPECT_EQ(log.data, std::string(100 * 1024, 'r'));

        // The loop sends one request at a time and waits for its end, so the last record is this
        // case's.
        const SeenRequest seen = server.seen().back();
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.path, "/echo");
        EXPECT_EQ(seen.body, c.body) << c.method;
        EXPECT_EQ(seen.header("X-AFC"), "AFC1");
        EXPECT_EQ(seen.header("X-Session"), "sess");
        EXPECT_EQ(seen.header("Content-Type"), "text/plain");
        if (!c.body.empty()) {
            EXPECT_EQ(seen.header("Content-Length"), std::to_string(c.body.size()));
        }
    }
    EXPECT_EQ(client.activeCount(), 0);
}

TEST_F(HttpClientRequests, UploadProgressClimbsToTheWholeBodyBeforeTheEnd) {
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/echo");
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body = std::string(3 * 1024 * 1024, 'u');
    const EventLog log = send(request);
    ASSERT_FALSE(log.progress.empty());
    long long last = 0;
    for (const auto& [sent, total] : log.progress) {
        // Equal values in a row are accepted; only a step backwards fails.
        EXPECT_GE(sent, last);
        EXPECT_EQ(total, (long long)request.body.size());
        last = sent;
    }
    EXPECT_EQ(last, (long long)request.body.size()) << "progress reaches the whole body";
    EXPECT_EQ(log.kinds.back(), "finish") << log.failure;
    EXPECT_EQ(log.response.status, 201);
    ASSERT_FALSE(server.seen().empty());
    EXPECT_EQ(server.seen().back().body.size(), request.body.size());

    const EventLog get = send(HttpRequest{"GET", server.url("/echo"), {}, ""});
    EXPECT_TRUE(get.progress.empty()) << "a request without a body reports no body progress";
}

TEST_F(HttpClientRequests, AStreamedBodyIsReadInPiecesAndArrivesWholeOrFailsWhenItsSourceGivesUp) {
    // A body far larger than one piece: the source is asked many times and
    // never for more than the connection takes at once.
    const long long length = 3 * 1024 * 1024 + 17;
    for (const char* method : {"POST", "PUT"}) {
        long long given = 0;
        int calls = 0;
        std::size_t largestAsk = 0;
        HttpRequest request;
        request.method = method;
        request.url = server.url("/echo");
        request.headers = {{"Content-Type", "application/octet-stream"}};
        // The source returns how many bytes it wrote, at most size. Each letter depends on the
        // position in the whole body, so a lost, repeated or swapped piece shows: if the first
        // call gave 65536 bytes, the second would begin at 65536 % 26 = 16, a 'q'.
        const auto source = [&](char* out, std::size_t size) -> long long {
            ++calls;
            largestAsk = std::max(largestAsk, size);
            const long long n = std::min<long long>(size, length - given);
            for (long long i = 0; i < n; ++i) out[i] = char('a' + (given + i) % 26);
            given += n;
            return n;
        };
        const EventLog log = sendStreaming(request, source, length);
        EXPECT_EQ(log.kinds.back(), "finish") << method << ": " << log.failure;
        EXPECT_GT(calls, 10) << method;
        EXPECT_LT(largestAsk, std::size_t(length) / 4) << method;
        ASSERT_FALSE(log.progress.empty()) << method;
        EXPECT_EQ(log.progress.back().first, length) << method;
        ASSERT_FALSE(server.seen().empty());
        const SeenRequest seen = server.seen().back();
        EXPECT_EQ(seen.method, method);
        ASSERT_EQ((long long)seen.body.size(), length) << method;
        bool same = true;
        // Stops at the first wrong byte and reports once, instead of making an assertion for each
        // of three million bytes.
        for (long long i = 0; i < length && same; ++i) same = seen.body[i] == char('a' + i % 26);
        EXPECT_TRUE(same) << method << ": the bytes arrive in the order given";
    }

    // A source that fails half-way, or ends early, fails the request.
    for (const bool breaks : {true, false}) {
        long long given = 0;
        HttpRequest request;
        request.method = "POST";
        request.url = server.url("/echo");
        const auto source = [&](char* out, std::size_t size) -> long long {
            // After 524288 of the 1048576 announced bytes the source answers -1 to give up, or 0
            // to end early. Both must fail the request, since the promised length can't be met.
            if (given >= 512 * 1024) return breaks ? -1 : 0;
            const long long n = std::min<long long>(size, 512 * 1024 - given);
            std::memset(out, 'x', std::size_t(n));
            given += n;
            return n;
        };
        const EventLog log = sendStreaming(request, source, 1024 * 1024);
        EXPECT_EQ(log.kinds.back(), "fail") << (breaks ? "gives up" : "ends early");
        EXPECT_FALSE(log.failure.empty());
    }
}

TEST_F(HttpClientRequests, AChunkedReplyHasNoContentLengthButAllItsData) {
    const EventLog log = send(HttpRequest{"GET", server.url("/chunked"), {}, ""});
    EXPECT_EQ(log.kinds, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_EQ(log.response.status, 200);
    // Chunked replies carry no length header, which the client reports as -1; the end is known
    // from the closing chunk.
    EXPECT_EQ(log.response.contentLength(), -1);
    EXPECT_EQ(log.data, std::string(3000, 'c'));
}

TEST_F(HttpClientRequests, ARefusedPortFailsWithoutAResponseAndNotInsideStart) {
    // A socket bound but not listening: connections to its port are refused.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(holder, 0);
    // The port stays zero, so the system picks a free one at bind, and getsockname below reads
    // which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/echo";

    struct Case {
        std::string url;
    };
    // Three ways to fail: a refused connection, a scheme other than HTTP, and an address with an
    // unclosed bracket. Even the ones that could be rejected at once must wait for a loop pass, so
    // a caller has the request's id before any callback runs.
    for (const Case& c : {Case{url}, Case{"gopher://127.0.0.1/"}, Case{"http://[::1/"}}) {
        EventLog log;
        client.start(HttpRequest{"GET", c.url, {}, ""}, log.handlers());
        EXPECT_TRUE(log.kinds.empty()) << "no callback inside start: " << c.url;
        ASSERT_TRUE(runUntil([&] { return log.ended(); })) << c.url;
        EXPECT_EQ(log.kinds, std::vector<std::string>{"fail"}) << c.url;
        EXPECT_FALSE(log.failure.empty());
    }
    // Held open until the cases are done, so no other program can take the port and start
    // answering on it.
    close(holder);
    EXPECT_EQ(client.activeCount(), 0);
}

TEST_F(HttpClientRequests, AConnectionThatBreaksAfterTheResponseFails) {
    const EventLog log = send(HttpRequest{"GET", server.url("/broken"), {}, ""});
    ASSERT_FALSE(log.kinds.empty());
    // Only the first and last events are fixed, leaving open how much of the 1000 bytes is
    // delivered in between.
    EXPECT_EQ(log.kinds.front(), "response");
    EXPECT_EQ(log.kinds.back(), "fail");
    EXPECT_EQ(log.response.contentLength(), 10000);
    EXPECT_LT(log.data.size(), 10000u);
}

TEST_F(HttpClientRequests, CookiesAreKeptAcrossRequestsUntilDeleted) {
    send(HttpRequest{"GET", server.url("/cookie"), {}, ""});
    // The jar gives name=value alone, without the Path attribute the server sent.
    EXPECT_EQ(client.cookies(), std::vector<std::string>{"sid=abc123"});
    send(HttpRequest{"GET", server.url("/echo"), {}, ""});
    EXPECT_EQ(server.seen().back().header("Cookie"), "sid=abc123");

    client.deleteAllCookies();
    EXPECT_TRUE(client.cookies().empty());
    send(HttpRequest{"GET", server.url("/echo"), {}, ""});
    EXPECT_EQ(server.seen().back().header("Cookie"), "");
}

TEST_F(HttpClientRequests, CancelInsideACallbackEndsTheRequestSilently) {
    EventLog log;
    HttpHandlers handlers = log.handlers();
    HttpClient::RequestId id = 0;
    // Replaces the log's own response callback, so it records the event itself. It reads id by
    // reference, which works because no callback runs before start has returned and filled it in.
    handlers.response = [&](const HttpResponse&) {
        log.kinds.push_back("response");
        client.cancel(id);
        client.cancel(id);  // a second cancel changes nothing
    };
    id = client.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, handlers);
    EXPECT_TRUE(client.isActive(id));
    // Waits on the client and not on the log, which never sees an end after a cancel.
    ASSERT_TRUE(runUntil([&] { return !client.isActive(id); }));
    // Extra passes give a callback left in the queue the chance to show itself.
    for (int pass = 0; pass < 5; ++pass) loop.runOnce(0);
    EXPECT_EQ(log.kinds, std::vector<std::string>{"response"}) << "no data, fail or finish after cancel";
}

TEST_F(HttpClientRequests, TheNextRequestStartedInsideFinishRuns) {
    EventLog first, second;
    HttpHandlers handlers = first.handlers();
    handlers.finish = [&] {
        first.kinds.push_back("finish");
        EXPECT_EQ(client.activeCount(), 0) << "the ended request has left before its last callback";
        client.start(HttpRequest{"POST", server.url("/echo"), {}, "next"}, second.handlers());
    };
    client.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, handlers);
    ASSERT_TRUE(runUntil([&] { return second.ended(); }));
    EXPECT_EQ(second.kinds.back(), "finish");
    EXPECT_EQ(server.seen().back().body, "next");
}

TEST_F(HttpClientRequests, DestroyingAClientWithRequestsInFlightCallsNothing) {
    EventLog log;
    {
        HttpClient other(loop);
        other.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, log.handlers());
        // One pass lets the request get under way before its client is destroyed; the passes after
        // the block would bring out anything still aimed at it.
        loop.runOnce(0);
    }
    for (int pass = 0; pass < 5; ++pass) loop.runOnce(0.01);
    EXPECT_TRUE(log.kinds.empty());
}

// One who waits for the program to go quiet reads the loop's held work: a
// request holds it from its start until it finishes, fails or is cancelled,
// and a request started inside the last callback holds it on.
TEST_F(HttpClientRequests, EachRequestHoldsWorkOnTheLoopUntilItEnds) {
    EventLog refused, cancelled;
    client.start(HttpRequest{"GET", "gopher://127.0.0.1/", {}, ""}, refused.handlers());
    const HttpClient::RequestId id =
        client.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, cancelled.handlers());
    // Both count from start, before any pass, even the one whose scheme is bound to fail.
    EXPECT_EQ(loop.heldWork(), 2);
    client.cancel(id);
    // Cancelling lets go at once, without a pass of the loop.
    EXPECT_EQ(loop.heldWork(), 1);
    ASSERT_TRUE(runUntil([&] { return refused.ended(); }));
    EXPECT_EQ(loop.heldWork(), 0);

    EventLog first, second;
    std::vector<int> heldInFinish;
    HttpHandlers handlers = first.handlers();
    handlers.finish = [&] {
        first.kinds.push_back("finish");
        // Reads 0 here, as the ended request has already let go, then 1 after the start below.
        heldInFinish.push_back(loop.heldWork());
        client.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, second.handlers());
        heldInFinish.push_back(loop.heldWork());
    };
    client.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, handlers);
    ASSERT_TRUE(runUntil([&] { return second.ended(); }));
    EXPECT_EQ(heldInFinish, (std::vector<int>{0, 1})) << "the ended request let go before its finish";
    EXPECT_EQ(loop.heldWork(), 0);

    // A client destroyed with a request in flight lets its work go.
    EventLog dropped;
    {
        HttpClient other(loop);
        other.start(HttpRequest{"GET", server.url("/echo"), {}, ""}, dropped.handlers());
        // All earlier requests have let go, so this one is the other client's alone.
        EXPECT_EQ(loop.heldWork(), 1);
    }
    EXPECT_EQ(loop.heldWork(), 0);
}
