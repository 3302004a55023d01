// 1,000 sequential GETs of a 100 kB reply from a server on 127.0.0.1 through
// the marketplace client (a download, whose bytes are not read as JSON) on
// the run loop, beside a plain curl_easy_perform loop on the same address
// with one reused handle. The last benchmark prints the ratio of the fastest
// iteration of each: on a shared machine the slow ones measure the load.
// Goal: the client within 1.2 times the plain loop.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "Online/OnlineTestServer.h"
#include "Online/vnMarketplace.h"
#include "Platform/vnPlatformRunLoop.h"

namespace {

constexpr int kRequests = 1000;
constexpr size_t kReplyBytes = 100 * 1024;

// Built on the first call and never deleted, so both benchmarks talk to one server and no
// destructor runs for it at exit. The scripted body is 100 * 1024 = 102,400 bytes of 'd', the
// figure the byte checks below count on.
onlinetest::Server& replyServer() {
    static onlinetest::Server* server = [] {
        auto* s = new onlinetest::Server("");
        s->script("GET", "/Download/",
                  onlinetest::Reply(200, std::string(kReplyBytes, 'd'), "application/octet-stream"));
        return s;
    }();
    return *server;
}

// Seconds of the fastest iteration of each side.
double gClientBest = 0, gCurlBest = 0;

// Zero stands for "no time yet", so the first iteration is stored whatever it took and later ones
// only when faster.
void keepBest(double& best, double seconds) {
    if (best == 0 || seconds < best) best = seconds;
}

// Adds up what arrives instead of keeping it. The totals run over all iterations and are checked
// once, after timing: 5 iterations should end at 5 * 1000 * 102,400 = 512,000,000 bytes and no
// failures.
struct CountingDelegate : vnOnline::vnMarketplaceDelegate {
    size_t bytes = 0;
    int failures = 0;
    void marketplaceDidDownloadFile(vnOnline::vnMarketplace&, const std::string& data) override {
        bytes += data.size();
    }
    void marketplaceDownloadFileFailed(vnOnline::vnMarketplace&,
                                       const vnOnline::vnMarketplaceError&) override {
        ++failures;
    }
};

void MarketplaceClientGets(benchmark::State& state) {
    onlinetest::Server& server = replyServer();
    vnPlatform::RunLoop loop;
    vnOnline::vnMarketplace market(loop);
    CountingDelegate counter;
    market.setDelegate(&counter);
    market.setScheme("http");
    market.setSessionID("bench");
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i) {
            // One request at a time: the loop is turned until the client is idle again, so the
            // next download never overlaps the last, just as curl_easy_perform blocks on the other
            // side.
            market.downloadFile("1", "2", server.host(), false);
            while (market.processingRequest()) loop.runOnce(1.0);
        }
        keepBest(gClientBest,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The counter is declared after the client and so is destroyed first; detaching it keeps the
    // client from holding a pointer to a dead delegate.
    market.setDelegate(nullptr);
    if (counter.failures || counter.bytes != size_t(state.iterations()) * kRequests * kReplyBytes)
        state.SkipWithError("a download failed");
    server.clearRecorded();
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(MarketplaceClientGets)->Unit(benchmark::kMillisecond)->Iterations(5);

// libcurl's write callback. It must return the number of bytes it was given; any other count makes
// libcurl stop the transfer with a write error.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void PlainCurlGets(benchmark::State& state) {
    onlinetest::Server& server = replyServer();
    const std::string url = server.url("/Download/?id=1_2");
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    size_t bytes = 0;
    bool failed = false;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRequests; ++i) {
            // The callback appends, so without this the second GET would be counted as 204,800
            // bytes.
            body.clear();
            // After one failure the short circuit skips the remaining GETs; the body stays empty
            // and adds nothing to the count.
            failed = failed || curl_easy_perform(easy) != CURLE_OK;
            bytes += body.size();
        }
        keepBest(gCurlBest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    curl_easy_cleanup(easy);
    if (failed || bytes != size_t(state.iterations()) * kRequests * kReplyBytes)
        state.SkipWithError("a GET failed");
    server.clearRecorded();
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(PlainCurlGets)->Unit(benchmark::kMillisecond)->Iterations(5);

// Needs the two benchmarks above to have run first, which registration order gives by default. If
// a filter leaves out the plain loop, its best time is still zero and the division and the printed
// line are skipped. For example, 1.2 s against 1.0 s gives 1.20x.
void ClientOverPlainCurl(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(gClientBest);
    if (gCurlBest > 0) {
        state.counters["ratio"] = gClientBest / gCurlBest;
        std::printf(
            "marketplace client / plain curl, best of each, %d GETs of %zu bytes: %.3f s / %.3f s = %.2fx\n",
            kRequests, kReplyBytes, gClientBest, gCurlBest, gClientBest / gCurlBest);
    }
}
BENCHMARK(ClientOverPlainCurl)->Iterations(1);

}  // namespace
