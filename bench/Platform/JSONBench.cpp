// The bounded JSON reader beside the library's own parse without a callback
// (the same builder, no bound), on 100,000 containers side by side: the
// reader's time grows with the text as the library's does. Each benchmark
// times both in the same run and reports the ratio of ours to the peer's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "Platform/vnPlatformJSON.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string wide(int shape, int count) {
    std::string text = shape == 1 ? "{" : "[";
    for (int i = 0; i < count; ++i) {
        if (i) text += ',';
        if (shape == 0) text += "{}";
        if (shape == 1) text.append("\"").append(std::to_string(i)).append("\":{}");
        if (shape == 2) text += "[1]";
    }
    return text + (shape == 1 ? "}" : "]");
}

// range(0): 0 array of objects, 1 object of objects, 2 array of arrays;
// range(1): how many.
void BM_ParseJSON(benchmark::State& state) {
    const std::string text = wide(int(state.range(0)), int(state.range(1)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        const Json value = vnPlatform::parseJSON(text);
        ours += seconds(t0);
        t0 = Clock::now();
        const Json plain = Json::parse(text, nullptr, false);
        peer += seconds(t0);
        if (value.is_discarded() || value.size() != plain.size()) state.SkipWithError("the readers differ");
    }
    const double runs = double(state.iterations());
    state.counters["text_kB"] = double(text.size()) / 1e3;
    state.counters["ours_ms"] = 1e3 * ours / runs;
    state.counters["peer_ms"] = 1e3 * peer / runs;
    state.counters["ratio_ours_to_peer"] = peer > 0 ? ours / peer : 0;
}
BENCHMARK(BM_ParseJSON)
    ->ArgNames({"shape", "count"})
    ->ArgsProduct({{0, 1, 2}, {100'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
