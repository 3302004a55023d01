// Evaluating a cubic of 10,000 spans through the class table at sequential
// parameters (where the span hint pays) and random ones, beside the tests'
// recursive reference evaluator on the same spans; and the check, copy and
// stream round trip of that spline.

#include "SplineSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Five benchmarks share one spline, built on the first call to cubic() and kept for the life of
// the process, so whichever runs first pays for its construction, ahead of its timed loop. The two
// evaluation benchmarks take identical parameter lists from parameters(), argument 0 being
// sequential and 1 random, which makes their item rates comparable. The stream benchmark sends the
// spline through the memory hooks, which have to be installed before anything is written or read.
constexpr int kSpans = 10000;
constexpr int kSamples = 4096;

struct Cubic {
    std::vector<double> knots;
    std::vector<std::vector<double>> points;
    nk_spline* spline = nullptr;
    Cubic() {
        nk_init();
        std::mt19937_64 rng(9);
        std::uniform_real_distribution<double> coord(-1, 1);
        // The knot vector holds points + degree - 1 entries: 2 + 10,001 + 2 = 10,005 for the
        // 10,003 points of this cubic. Each end value therefore appears three times, not four.
        for (int i = 0; i < 2; ++i) knots.push_back(0);
        for (int i = 0; i <= kSpans; ++i) knots.push_back(i);
        for (int i = 0; i < 2; ++i) knots.push_back(kSpans);
        for (int i = 0; i < kSpans + 3; ++i) points.push_back({i + coord(rng), coord(rng), coord(rng)});
        spline = kt::make_spline(3, 3, knots, points);
    }
};

Cubic& cubic() {
    static Cubic c;
    return c;
}

std::vector<double> parameters(bool sequential) {
    std::vector<double> t(kSamples);
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> any(0, kSpans);
    // Sequential samples are the midpoints of 4,096 equal steps of about 2.44 spans. The first is
    // 0.5 * 10000 / 4096 = 1.22 and the last 9998.78, so they rise steadily and stay inside the
    // domain.
    for (int i = 0; i < kSamples; ++i) t[i] = sequential ? (i + 0.5) * kSpans / kSamples : any(rng);
    return t;
}

void BM_KernelEval(benchmark::State& state) {
    Cubic& c = cubic();
    auto t = parameters(state.range(0) == 0);
    double p[3], d[3];
    double* out[2] = {p, d};
    for (auto _ : state)
        for (double x : t) {
            nk_eval1(x, c.spline, 1, 1, out);
            benchmark::DoNotOptimize(p);
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(state.range(0) == 0 ? "sequential" : "random");
}

void BM_ReferenceEval(benchmark::State& state) {
    Cubic& c = cubic();
    auto t = parameters(state.range(0) == 0);
    for (auto _ : state)
        for (double x : t) {
            // Knots are consecutive integers after two extra zeros, so the span holding x starts
            // at index 2 + span: 7.3 gives knots[9] = 7. An x equal to kSpans would name a span
            // past the end and is pulled back to 9,999.
            int span = static_cast<int>(x);
            if (span >= kSpans) span = kSpans - 1;
            auto r = kt::reference_eval(3, 3, c.knots, c.points, 0, x, 2 + span, 1);
            benchmark::DoNotOptimize(r.data());
        }
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(state.range(0) == 0 ? "sequential" : "random");
}

void BM_SplineCheck(benchmark::State& state) {
    Cubic& c = cubic();
    for (auto _ : state) benchmark::DoNotOptimize(nk_check(c.spline));
}

void BM_SplineCopy(benchmark::State& state) {
    Cubic& c = cubic();
    for (auto _ : state) {
        void* copy = nk_ob_copy(c.spline);
        benchmark::DoNotOptimize(copy);
        // Freed inside the loop, so the reported time covers the copy and its release.
        nk_ob_free(&copy);
    }
}

struct Memory {
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
};

std::size_t mem_write(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    auto* p = static_cast<unsigned char*>(buffer);
    m->bytes.insert(m->bytes.end(), p, p + size * count);
    return count;
}

std::size_t mem_read(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    // Hands over whole items, as fread does: with 20 bytes left, a request for 4 items of 8 copies
    // 16, returns 2 and leaves 4 bytes unread. The size must not be zero, since it divides.
    std::size_t n = std::min(count, (m->bytes.size() - m->pos) / size);
    std::memcpy(buffer, m->bytes.data() + m->pos, n * size);
    m->pos += n * size;
    return n;
}

void BM_SplineStream(benchmark::State& state) {
    Cubic& c = cubic();
    nk_set_write_hook(mem_write);
    nk_set_read_hook(mem_read);
    Memory m;
    for (auto _ : state) {
        // Clearing the bytes without rewinding pos would leave the read cursor beyond the start of
        // the new stream. clear() keeps the capacity, so later rounds do not pay for growing the
        // buffer.
        m.bytes.clear();
        m.pos = 0;
        nk_ob_write(c.spline, &m);
        void* back = nk_ob_read(&m);
        if (!back) state.SkipWithError("read failed");
        nk_ob_free(&back);
    }
    state.counters["stream_bytes"] = static_cast<double>(m.bytes.size());
}

}  // namespace

BENCHMARK(BM_KernelEval)->Arg(0)->Arg(1);
BENCHMARK(BM_ReferenceEval)->Arg(0)->Arg(1);
BENCHMARK(BM_SplineCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplineCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplineStream)->Unit(benchmark::kMillisecond);
