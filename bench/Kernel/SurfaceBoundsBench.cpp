// Sampled box of a bicubic patch beside the brute-force box of a 100 x 100
// grid of the same patch (grid_over_sampled: how many times faster the
// sampled box is; inside: the share of the grid's points the sampled box
// holds), and the oriented box of one patch. Times are thread CPU time.

#include "SurfaceSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_srf_sample.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <vector>

namespace {

// Measures two bounding boxes of a single bicubic patch made from a fixed seed, so every run sees
// the same shape. The first benchmark times the sampled box and a grid box in turn within each
// round, then checks outside the loop how many grid points the sampled box holds. That check uses
// the box left by the last round, so it needs at least one round to have run. Each benchmark makes
// its own patch and frees it at the end.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

nk_surface* patch(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<std::vector<std::vector<double>>> P(4, std::vector<std::vector<double>>(4));
    // Offsets of at most 0.3 in x and y keep neighbouring control points of the unit grid at least
    // 0.4 apart in their grid direction, so the net keeps its order; the height varies freely
    // between -1 and 1.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) P[j][i] = {i + 0.3 * d(rng), j + 0.3 * d(rng), d(rng)};
    // Four points of degree 3 take 4 + 3 - 1 = 6 knots, which leaves one span, 0 to 1, in each
    // direction.
    const std::vector<double> k{0, 0, 0, 1, 1, 1};
    return kt::make_surface(3, 3, 3, k, k, P);
}

void grid_box(nk_surface* s, double* lo, double* hi) {
    std::fill(lo, lo + 3, 1e300);
    std::fill(hi, hi + 3, -1e300);
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            double p[3];
            // Dividing by 99 and not 100 makes the 100 samples include both 0 and 1, so the
            // patch's edges and corners count towards the box.
            nk_srf_eval_point(i / 99.0, j / 99.0, s, p);
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p[c]);
                hi[c] = std::max(hi[c], p[c]);
            }
        }
}

void BM_SurfaceSampleBox_VsGrid(benchmark::State& state) {
    nk_surface* s = patch(86);
    double lo[3], hi[3], glo[3], ghi[3];
    // The box refers to lo and hi and has no storage of its own here, so the result is read from
    // those arrays afterwards and they must outlive it.
    nk_box box{lo, hi};
    double ours = 0.0, grid = 0.0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        nk_srf_sample_box(s, 0, 0, 1, 1, 3, nullptr, nullptr, 1e-6, &box, 0, nullptr);
        double t1 = cpu_seconds();
        grid_box(s, glo, ghi);
        double t2 = cpu_seconds();
        benchmark::DoNotOptimize(lo[0] + glo[0]);
        ours += t1 - t0;
        grid += t2 - t1;
    }
    int inside = 0;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            double p[3];
            nk_srf_eval_point(i / 99.0, j / 99.0, s, p);
            bool in = true;
            for (int c = 0; c < 3; ++c) in = in && p[c] >= lo[c] && p[c] <= hi[c];
            inside += in ? 1 : 0;
        }
    state.counters["grid_over_sampled"] = ours > 0 ? grid / ours : 0.0;
    // The grid has 100 * 100 points, so 9,950 of them inside would report 0.995.
    state.counters["inside"] = inside / 1e4;
    nk_srf_free(&s);
}

void BM_SurfaceObox(benchmark::State& state) {
    nk_surface* s = patch(87);
    nk_obox box;
    for (auto _ : state) {
        nk_srf_obox(s, &box);
        benchmark::DoNotOptimize(box.measure);
    }
    state.SetItemsProcessed(state.iterations());
    nk_srf_free(&s);
}

}  // namespace

BENCHMARK(BM_SurfaceSampleBox_VsGrid);
BENCHMARK(BM_SurfaceObox);
