// Evaluation of a 50 x 50-span bicubic at order 2 (S and its five partial
// derivatives) at the same scattered parameters beside OpenCASCADE's
// Geom_BSplineSurface::D2, and iso-curves at fixed v beside its VIso
// (ours_over_occt). Ratios are of thread CPU time.

#include "BicubicFixture.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_eval.h"

#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

// Reads the calling thread's CPU clock, so time spent waiting or descheduled is not counted. Only
// the difference of two readings means anything.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

using kbench::kDegree;
using kbench::kPoints;
using kbench::kSamples;
using kbench::kSpans;
using Fixture = kbench::BicubicFixture;

// Built on the first call and kept, so the four benchmarks share the same surfaces and parameters.
// Each one calls it before its timed loop, which keeps construction out of the ratios.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Seconds per iteration, left by our two benchmarks for the peer ones to divide by. Zero means
// ours has not run, for instance because a filter left it out, and the peer then reports no ratio.
double ours_d2 = 0, ours_iso = 0;

void BM_SurfaceD2_Ours(benchmark::State& state) {
    Fixture& f = fixture();
    double out[6][3];
    double* ptr[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    double total = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            // Locating is timed together with evaluating, because D2 is given only the parameters
            // and has to find the span itself.
            nk_srf_locate(f.us[i], f.vs[i], f.surface);
            nk_srf_eval_derivs(f.us[i], f.vs[i], 2, 2, f.surface, ptr);
            sink += out[4][2];
        }
        total += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    ours_d2 = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_SurfaceD2_Occt(benchmark::State& state) {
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
    if (peer > 0 && ours_d2 > 0) state.counters["ours_over_occt"] = ours_d2 / peer;
}

// The iso-curves use the first 64 entries of the fixture's v parameters, so kSamples must not fall
// below this.
constexpr int kIsos = 64;

void BM_SurfaceIsoV_Ours(benchmark::State& state) {
    Fixture& f = fixture();
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kIsos; ++i) {
            nk_spline* c = nk_srf_iso_v(f.vs[i], f.surface, nullptr);
            benchmark::DoNotOptimize(c);
            // Freeing stays inside the timed span, matching the peer, whose handle releases its
            // curve at the end of each pass.
            nk_spline_free(&c);
        }
        total += cpu_seconds() - start;
    }
    ours_iso = total / double(state.iterations());
}

void BM_SurfaceIsoV_Occt(benchmark::State& state) {
    Fixture& f = fixture();
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kIsos; ++i) {
            Handle(Geom_Curve) c = f.occt->VIso(f.vs[i]);
            benchmark::DoNotOptimize(c.get());
        }
        total += cpu_seconds() - start;
    }
    double peer = total / double(state.iterations());
    if (peer > 0 && ours_iso > 0) state.counters["ours_over_occt"] = ours_iso / peer;
}

// Benchmarks run in the order registered, so each of ours must stand before its peer or the peer
// finds a zero time.
BENCHMARK(BM_SurfaceD2_Ours);
BENCHMARK(BM_SurfaceD2_Occt);
BENCHMARK(BM_SurfaceIsoV_Ours);
BENCHMARK(BM_SurfaceIsoV_Occt);

}  // namespace
