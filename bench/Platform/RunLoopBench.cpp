// Posting blocks through the run loop beside the plainest queue that could
// stand in for it: a mutex-guarded deque of functions, drained by the same
// thread.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <mutex>

#include "Platform/vnPlatformRunLoop.h"

namespace {

void RunLoopPostedBlocks(benchmark::State& state) {
    const int count = int(state.range(0));
    vnPlatform::RunLoop loop;
    long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) loop.post([&sum, i] { sum += i; });
        loop.runOnce(0);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(RunLoopPostedBlocks)->Arg(1000000)->Unit(benchmark::kMillisecond);

void MutexDequeBlocks(benchmark::State& state) {
    const int count = int(state.range(0));
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    long sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back([&sum, i] { sum += i; });
        }
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(queue);
        }
        for (auto& block : batch) block();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(MutexDequeBlocks)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
