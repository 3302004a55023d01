// Pooled evaluation of a compact 50 x 50-span bicubic at orders 1 and 2 at
// scattered parameters beside OpenCASCADE's Geom_BSplineSurface::D1 and D2
// (ours_over_occt) and beside the kernel surface's own evaluation
// (compact_over_kernel); and nk_eval2 on a compact-surface object beside the
// direct call (dispatch_over_direct). Ratios are of thread CPU time.

#include "BicubicFixture.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_compact.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/vnNKCompactSurface.h"

#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

// All benchmarks here evaluate the same scattered parameters on one shared fixture and add up
// thread CPU time around each pass of 4,096 points. The direct compact evaluations leave their
// average time in a shared array, and the later benchmarks divide by it or into it to produce
// their ratio counters. The results therefore depend on the order in which the benchmarks run.
// Every loop also sums one output coordinate, so that the compiler cannot drop the evaluations.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

using kbench::kDegree;
using kbench::kPoints;
using kbench::kSamples;
using kbench::kSpans;

void no_lock() {}

// Holds two compact surfaces built from the same kernel surface: one for direct calls and one
// inside a kernel object for nk_eval2 to dispatch on. The hooks are set before either is built.
struct Fixture : kbench::BicubicFixture {
    vnNK::nkCompactSurface* compact = nullptr;
    void* object = nullptr;
    Fixture() {
        // Evaluators are pooled only while a lock hook is installed.
        nk_lock_hook = no_lock;
        nk_unlock_hook = no_lock;
        compact = new vnNK::nkCompactSurface(surface);
        auto* obj = static_cast<nk_compact_surface*>(nk_ob_new(NK_COMPACT_SURFACE));
        obj->compact = new vnNK::nkCompactSurface(surface);
        object = obj;
    }
};

// Built on first use, which each benchmark does ahead of its timed loop, so construction is never
// measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Seconds per pass, not per point. Zero means not measured yet, and the benchmarks that read a
// slot then leave their counter out.
double ours[3] = {0, 0, 0};  // order 1, order 2, direct order 1 for the dispatch

template <int Order>
void BM_CompactEvaluate(benchmark::State& state) {
    Fixture& f = fixture();
    double out[6][3];
    double* ptr[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    double total = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            f.compact->evaluate(f.us[i], f.vs[i], 1, 1, ptr, Order);
            sink += out[Order][2];
        }
        total += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    // The library may call this function several times while it settles on an iteration count, and
    // the last call's average stays. For example, 0.8 s over 200 iterations stores 0.004, or about
    // 1 microsecond for each of the 4,096 points.
    ours[Order - 1] = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_CompactD1_Occt(benchmark::State& state) {
    Fixture& f = fixture();
    gp_Pnt p;
    gp_Vec du, dv;
    double total = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            f.occt->D1(f.us[i], f.vs[i], p, du, dv);
            sink += dv.Z();
        }
        total += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    double peer = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    // Below 1 means the compact surface took less time than OpenCASCADE.
    if (peer > 0 && ours[0] > 0) state.counters["ours_over_occt"] = ours[0] / peer;
}

void BM_CompactD2_Occt(benchmark::State& state) {
    Fixture& f = fixture();
    gp_Pnt p;
    gp_Vec du, dv, duu, dvv, duv;
    double total = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            f.occt->D2(f.us[i], f.vs[i], p, du, dv, duu, dvv, duv);
            sink += duv.Z();
        }
        total += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    double peer = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    if (peer > 0 && ours[1] > 0) state.counters["ours_over_occt"] = ours[1] / peer;
}

void BM_CompactD2_KernelSurface(benchmark::State& state) {
    Fixture& f = fixture();
    double out[6][3];
    double* ptr[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    double total = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            // The kernel surface needs two calls per point, locating the parameters and then
            // evaluating there, and both count in its time.
            nk_srf_locate(f.us[i], f.vs[i], f.surface);
            nk_srf_eval_derivs(f.us[i], f.vs[i], 2, 2, f.surface, ptr);
            sink += out[4][2];
        }
        total += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    double peer = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    if (peer > 0 && ours[1] > 0) state.counters["compact_over_kernel"] = ours[1] / peer;
}

// Same parameters and order as BM_CompactEvaluate<1>, but through the generic object call. Here
// the direct time is the divisor, the reverse of the other ratios, so a value above 1 is the cost
// of dispatching.
void BM_CompactD1_EvalTwo(benchmark::State& state) {
    Fixture& f = fixture();
    double out[3][3];
    double* ptr[3] = {out[0], out[1], out[2]};
    double total = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            nk_eval2(f.us[i], f.vs[i], f.object, 1, 1, ptr);
            sink += out[2][2];
        }
        total += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    double dispatched = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    if (dispatched > 0 && ours[0] > 0) state.counters["dispatch_over_direct"] = dispatched / ours[0];
}

// Benchmarks run in the order they are registered, so each direct evaluation has to come before
// the ones that read its slot. Filtering out the order 1 run leaves ours[0] at zero, and both
// ours_over_occt for D1 and dispatch_over_direct go missing.
BENCHMARK(BM_CompactEvaluate<1>);
BENCHMARK(BM_CompactD1_Occt);
BENCHMARK(BM_CompactEvaluate<2>);
BENCHMARK(BM_CompactD2_Occt);
BENCHMARK(BM_CompactD2_KernelSurface);
BENCHMARK(BM_CompactD1_EvalTwo);

}  // namespace
