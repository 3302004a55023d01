// SMPSort of 10 M ints beside std::sort and the parallel standard sort, on the same input in one run.
#include "Base/vnSMPSort.h"
#include "Base/vnThreadPool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <execution>
#include <memory>
#include <random>
#include <vector>

namespace {

// Ten million ints from a fixed seed, generated on the first call and then shared by the
// benchmarks below. Sorting happens in place, so callers copy this vector and leave it untouched.
const std::vector<int>& input() {
    static const std::vector<int> values = [] {
        std::mt19937 random(5);
        std::vector<int> v(10000000);
        for (int& x : v) x = int(random());
        return v;
    }();
    return values;
}

// Arg: threads of the recorded pool (1 = the inline pool).
void BM_SMPSort(benchmark::State& state) {
    // With an argument of 1 no pool is created or registered here. Larger values register a pool
    // that this function owns.
    const int threads = int(state.range(0));
    std::unique_ptr<vnThread::Pool> pool;
    if (threads > 1) {
        pool = std::make_unique<vnThread::Pool>(threads);
        vnUtil::setThreadPool(pool.get());
    }
    std::vector<int> v;
    double ours = 0, serial = 0, parallel = 0;
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::time_point a) {
        return std::chrono::duration<double>(Clock::now() - a).count();
    };
    // Each iteration sorts the same input three times. Only the SMPSort call falls in the
    // library's timing; the peers run while it is paused, and a separate steady clock adds up the
    // seconds of all three for the ratios.
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the unsorted order. Without the copy, iterations after the first would sort
        // data that is already in order.
        v = input();
        state.ResumeTiming();
        const Clock::time_point t0 = Clock::now();
        vnUtil::SMPSort(v.data(), v.data() + v.size(), std::less<int>());
        ours += seconds(t0);
        benchmark::DoNotOptimize(v.data());
        // The peers on the same input, in the same run, for the ratios.
        state.PauseTiming();
        v = input();
        const Clock::time_point t1 = Clock::now();
        std::sort(v.begin(), v.end());
        serial += seconds(t1);
        v = input();
        const Clock::time_point t2 = Clock::now();
        std::sort(std::execution::par, v.begin(), v.end());
        parallel += seconds(t2);
        state.ResumeTiming();
    }
    // Ratios of the summed times, so below 1 means SMPSort was faster: 2 s against 8 s gives 0.25.
    state.counters["ours/std::sort"] = ours / serial;
    state.counters["ours/std::sort(par)"] = ours / parallel;
    // Unregisters the pool before the unique_ptr destroys it on return, so that no later sort is
    // pointed at a dead pool.
    vnUtil::setThreadPool(nullptr);
}

void BM_StdSort(benchmark::State& state) {
    std::vector<int> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = input();
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_StdSortParallel(benchmark::State& state) {
    std::vector<int> v;
    for (auto _ : state) {
        state.PauseTiming();
        v = input();
        state.ResumeTiming();
        std::sort(std::execution::par, v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
}

}  // namespace

// Wall time is used because CPU time of the calling thread would miss the work done on other
// threads.
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StdSortParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SMPSort)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
