// Cost per chunk of the worker pool's runChunks with tiny chunks, beside one
// std::thread per task and a plain serial loop on the same work. Each pool
// case reports its ratio to both (higher is better for the pool).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "Base/vnThreadPool.h"

namespace {

// The tiny work of one chunk.
inline void work(std::vector<long>& out, int chunk) { out[chunk] = long(chunk) * 3 + 1; }

// Maps one chunk to one element of the vector. Chunks write to different elements, so they need no
// lock among themselves. Only a reference is held, so the vector must outlive the object and keep
// its size.
struct TinyChunks : vnUtil::ThreadedChunkAlg {
    explicit TinyChunks(std::vector<long>& o) : out(o) { numChunks = static_cast<int>(o.size()); }
    void runChunk(int chunk, int, int) override { work(out, chunk); }
    std::vector<long>& out;
};

void threadPerTask(std::vector<long>& out) {
    std::vector<std::thread> threads;
    threads.reserve(out.size());
    // The index is captured by value because c moves on while the thread may still be starting.
    // All threads are joined before returning, since destroying a joinable std::thread terminates
    // the program.
    for (int c = 0; c < int(out.size()); ++c) threads.emplace_back([&out, c] { work(out, c); });
    for (std::thread& t : threads) t.join();
}

void serial(std::vector<long>& out) {
    for (int c = 0; c < int(out.size()); ++c) work(out, c);
}

// Best of several runs, in nanoseconds per chunk.
template <class F>
double nanosPerChunk(int chunks, int runs, F&& f) {
    // Allocated once outside the clock, so the runs measure only f. The shortest run wins, as it
    // was disturbed least: 50,000 ns over 100 chunks counts as 500 ns per chunk.
    std::vector<long> out(chunks);
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        f(out);
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(out.data());
        best = std::min(best, took.count() / chunks);
    }
    return best;
}

// The peers' figures, measured once per chunk count in this run.
std::pair<double, double> peers(int chunks) {
    // Several thread counts share a chunk count, and the library may call a case more than once,
    // so the result is kept. Otherwise each call would start up to 5 x 10,000 threads again.
    static std::map<int, std::pair<double, double>> cache;
    auto found = cache.find(chunks);
    if (found == cache.end())
        found = cache
                    .emplace(chunks, std::make_pair(nanosPerChunk(chunks, 5, threadPerTask),
                                                    nanosPerChunk(chunks, 200, serial)))
                    .first;
    return found->second;
}

void BM_PoolRunChunks(benchmark::State& state) {
    const int chunks = static_cast<int>(state.range(0));
    // Created before the clock starts, so that starting the workers is not charged to the chunks.
    vnThread::Pool pool(static_cast<int>(state.range(1)));
    std::vector<long> out(chunks);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TinyChunks alg(out);
        pool.runChunks(alg);
        benchmark::DoNotOptimize(out.data());
    }
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    // For example, 5 ms over 1,000 iterations of 100 chunks is 5,000,000 / 100,000 = 50 ns per
    // chunk.
    const double ours = took.count() / (double(state.iterations()) * chunks);
    const auto [perTask, loop] = peers(chunks);
    state.counters["ns_per_chunk"] = ours;
    state.counters["thread_per_task_ns"] = perTask;
    state.counters["serial_ns"] = loop;
    // With 50 ns for the pool, a thread per task at 10,000 ns gives 200 here, while a serial loop
    // at 1 ns gives 50 in the next counter, meaning 50 times the loop's cost.
    state.counters["x_faster_than_thread_per_task"] = perTask / ours;
    state.counters["x_of_serial_cost"] = ours / loop;
    state.SetItemsProcessed(state.iterations() * chunks);
}
// Six cases: 100 and 10,000 chunks, each with a pool argument of 2, 4 and 8.
BENCHMARK(BM_PoolRunChunks)->ArgsProduct({{100, 10000}, {2, 4, 8}})->UseRealTime();

void BM_ThreadPerTask(benchmark::State& state) {
    std::vector<long> out(state.range(0));
    for (auto _ : state) {
        threadPerTask(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ThreadPerTask)->Arg(100)->Arg(10000)->UseRealTime();

void BM_SerialLoop(benchmark::State& state) {
    std::vector<long> out(state.range(0));
    for (auto _ : state) {
        serial(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// This loop stays on the calling thread, so the default CPU time already covers all its work.
BENCHMARK(BM_SerialLoop)->Arg(100)->Arg(10000);

}  // namespace
