// A bicubic surface of 50 x 50 spans: written to and read back from memory
// beside a byte-swapping copy of the same doubles there and back
// (ours_over_swap; the read surface is freed outside the timing), and checked beside building it as OpenCASCADE's
// Geom_BSplineSurface, whose constructor validates its knots and poles
// (ours_over_occt). Ratios are of thread CPU time.

#include "BicubicFixture.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"

#include <Geom_BSplineSurface.hxx>

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr int kSpans = 50;
constexpr int kDegree = 3;
constexpr int kPoints = kSpans + kDegree;

struct Memory {
    std::vector<unsigned char> bytes;
    std::size_t at = 0;
};

std::size_t read_memory(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    std::size_t items = std::min(count, (m->bytes.size() - m->at) / size);
    std::memcpy(buffer, m->bytes.data() + m->at, items * size);
    m->at += items * size;
    return items;
}

std::size_t write_memory(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* m = static_cast<Memory*>(stream);
    auto* p = static_cast<unsigned char*>(buffer);
    m->bytes.insert(m->bytes.end(), p, p + size * count);
    return count;
}

// The clamped bicubic with integer knots and a wavy net of 53 x 53 points.
struct Bicubic {
    std::vector<double> knots;
    std::vector<std::vector<std::vector<double>>> points;
    nk_surface* surface = nullptr;
    Bicubic() {
        nk_init();
        nk_set_read_hook(read_memory);
        nk_set_write_hook(write_memory);
        for (int i = 0; i < kDegree - 1; ++i) knots.push_back(0);
        for (int i = 0; i <= kSpans; ++i) knots.push_back(i);
        for (int i = 0; i < kDegree - 1; ++i) knots.push_back(kSpans);
        points = kt::grid_points(kPoints, kPoints, 3);
        surface = kt::make_surface(3, kDegree, kDegree, knots, knots, points);
    }
};

Bicubic& bicubic() {
    static Bicubic b;
    return b;
}

double ours_stream = 0, ours_check = 0;

void BM_SurfaceStream_Ours(benchmark::State& state) {
    Bicubic& b = bicubic();
    double total = 0;
    for (auto _ : state) {
        Memory m;
        m.bytes.reserve(1 << 17);
        double start = cpu_seconds();
        nk_ob_write(b.surface, &m);
        void* back = nk_ob_read(&m);
        benchmark::DoNotOptimize(back);
        total += cpu_seconds() - start;
        nk_ob_free(&back);
    }
    ours_stream = total / double(state.iterations());
}

// The same doubles (knots and points) swapped into a buffer and back.
void BM_SurfaceStream_Swap(benchmark::State& state) {
    Bicubic& b = bicubic();
    std::vector<double> values;
    for (int twice = 0; twice < 2; ++twice) values.insert(values.end(), b.knots.begin(), b.knots.end());
    for (const auto& row : b.points)
        for (const auto& p : row) values.insert(values.end(), p.begin(), p.end());
    // Both buffers are made once: allocated inside the timing, the peer's
    // time swung tenfold with whether free() had just trimmed the heap.
    std::vector<std::uint64_t> buffer(values.size());
    std::vector<double> back(values.size());
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (std::size_t i = 0; i < values.size(); ++i)
            buffer[i] = __builtin_bswap64(std::bit_cast<std::uint64_t>(values[i]));
        benchmark::ClobberMemory();
        for (std::size_t i = 0; i < values.size(); ++i)
            back[i] = std::bit_cast<double>(__builtin_bswap64(buffer[i]));
        benchmark::DoNotOptimize(back.data());
        total += cpu_seconds() - start;
    }
    double peer = total / double(state.iterations());
    if (peer > 0 && ours_stream > 0) state.counters["ours_over_swap"] = ours_stream / peer;
}

void BM_SurfaceCheck_Ours(benchmark::State& state) {
    Bicubic& b = bicubic();
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        int result = nk_check(b.surface);
        benchmark::DoNotOptimize(result);
        total += cpu_seconds() - start;
    }
    ours_check = total / double(state.iterations());
}

void BM_SurfaceCheck_Occt(benchmark::State& state) {
    const kbench::OcctNet net(kSpans, bicubic().points);
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        Handle(Geom_BSplineSurface) s = net.surface();
        benchmark::DoNotOptimize(s.get());
        total += cpu_seconds() - start;
    }
    double peer = total / double(state.iterations());
    if (peer > 0 && ours_check > 0) state.counters["ours_over_occt"] = ours_check / peer;
}

BENCHMARK(BM_SurfaceStream_Ours);
BENCHMARK(BM_SurfaceStream_Swap);
BENCHMARK(BM_SurfaceCheck_Ours);
BENCHMARK(BM_SurfaceCheck_Occt);

}  // namespace
