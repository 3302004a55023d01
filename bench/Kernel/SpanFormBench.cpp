// The basis functions (degrees 3 and 5, orders 0 to 3) beside OpenCASCADE's
// BSplCLib::EvalBsplineBasis; the power form of every span of a 10,000-span
// cubic beside BSplCLib::BuildCache on the same spans; and a pooled one-span
// spline beside building and freeing one. Each peer case reports our thread
// CPU time over the peer's (ours_over_occt, pool_over_new).

#include "SplineSupport.h"

#include "Kernel/nk_basis.h"
#include "Kernel/nk_bezier.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"

#include <BSplCLib.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <math_Matrix.hxx>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

// Thread CPU time in seconds from an arbitrary origin; the benchmarks use only differences of it.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds per pass of our basis evaluation, keyed by degree and derivative order. BM_Basis_Ours
// fills it and BM_Basis_Occt reads it; a repeated run of a case overwrites its entry.
std::map<std::pair<long, long>, double> ours;

constexpr int kSamples = 1024;

// Uniform knots 0 .. 2p + 1; the parameters lie in the middle span [p, p + 1].
std::vector<double> uniform_knots(int p) {
    std::vector<double> k;
    for (int i = 0; i < 2 * p + 2; ++i) k.push_back(i);
    return k;
}

// The fixed seed gives both basis benchmarks the same 1,024 parameters for a degree.
std::vector<double> span_parameters(int p) {
    std::vector<double> x;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < kSamples; ++i) x.push_back(p + unit(random));
    return x;
}

void BM_Basis_Ours(benchmark::State& state) {
    int p = int(state.range(0)), order = int(state.range(1));
    auto knots = uniform_knots(p);
    auto xs = span_parameters(p);
    std::vector<double> values(std::size_t((order + 1) * (p + 1)));
    std::vector<double*> rows;
    // The rows point into the single block of values, which must therefore not be resized
    // afterwards. For degree 3 and order 3 the block has 16 entries and row 2 starts at entry 8.
    for (int k = 0; k <= order; ++k) rows.push_back(values.data() + k * (p + 1));
    // The span starts at knot p; the basis reads the knots around it.
    const double* at = knots.data() + p;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (double x : xs) {
            nk_basis_derivs(at, p, x, rows.data(), order);
            // Makes the results count as used, so the compiler cannot drop the work being timed.
            benchmark::DoNotOptimize(values.data());
        }
        total += cpu_seconds() - start;
    }
    ours[{p, order}] = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_Basis_Occt(benchmark::State& state) {
    int p = int(state.range(0)), order = int(state.range(1));
    auto knots = uniform_knots(p);
    auto xs = span_parameters(p);
    // OpenCASCADE reads the full knot vector, one knot more at either end.
    TColStd_Array1OfReal flat(1, 2 * p + 4);
    // The array is 1-based. For degree 3 it becomes -1, 0, 1, ..., 7, 8: ten knots, still evenly
    // spaced, so the added ends do not alter the basis on the middle span.
    flat(1) = -1.0;
    for (int i = 0; i < 2 * p + 2; ++i) flat(i + 2) = knots[std::size_t(i)];
    flat(2 * p + 4) = 2 * p + 2;
    // One row for each derivative from 0 to order, one column for each of the p + 1 basis
    // functions that are nonzero on the span.
    math_Matrix basis(1, order + 1, 1, p + 1);
    int first = 0;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (double x : xs) {
            // OpenCASCADE's order argument is the degree plus one, whereas the first argument is
            // the highest derivative wanted.
            BSplCLib::EvalBsplineBasis(order, p + 1, flat, x, first, basis);
            benchmark::DoNotOptimize(&basis(1, 1));
        }
        total += cpu_seconds() - start;
    }
    double seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    // Looked up with count first, since operator[] would insert a zero and report a false ratio
    // when our case has not run.
    if (ours.count({p, order})) state.counters["ours_over_occt"] = ours[{p, order}] / seconds;
}

// Both basis benchmarks take their cases from here, eight in all, so each peer case finds the
// entry with the same key.
void basis_args(benchmark::internal::Benchmark* b) {
    for (int p : {3, 5})
        for (int order = 0; order <= 3; ++order) b->Args({p, order});
}

constexpr int kSpans = 10000;

// The input shared by both span benchmarks: 10,003 points and 10,005 knots, each end knot three
// times. The x coordinate advances by about one per point while y and z are random, so the spans
// differ in shape.
struct Cubic {
    std::vector<double> knots;
    std::vector<std::vector<double>> points;
    nk_spline* spline = nullptr;
    Cubic() {
        nk_init();
        std::mt19937_64 random(9);
        std::uniform_real_distribution<double> coord(-1, 1);
        for (int i = 0; i < 2; ++i) knots.push_back(0);
        for (int i = 0; i <= kSpans; ++i) knots.push_back(i);
        for (int i = 0; i < 2; ++i) knots.push_back(kSpans);
        for (int i = 0; i < kSpans + 3; ++i)
            points.push_back({i + coord(random), coord(random), coord(random)});
        spline = kt::make_spline(3, 3, knots, points);
    }
};

// Built on the first call. Both callers fetch it before their timed loops, so construction is
// never measured.
Cubic& cubic() {
    static Cubic c;
    return c;
}

// Seconds per pass over all spans, left by BM_SpanPower_Ours for the ratio in the OpenCASCADE
// case; zero means that no result is available.
double span_power_seconds = 0;

void BM_SpanPower_Ours(benchmark::State& state) {
    Cubic& c = cubic();
    nk_spline* target = nk_spline_obtain(3, 0, 0, 3);
    int status = 0;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (nk_snode* node = c.spline->node0; node != c.spline->noden; node = node->next) {
            // The call takes no span argument; the span is selected through the spline's current
            // node. The shared spline is thus modified, and its node is left at the start of the
            // last span.
            c.spline->node = node;
            benchmark::DoNotOptimize(nk_spline_span_power(c.spline, target, &status));
        }
        total += cpu_seconds() - start;
    }
    nk_spline_release(&target);
    span_power_seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSpans);
}

void BM_SpanPower_OcctBuildCache(benchmark::State& state) {
    Cubic& c = cubic();
    // Flat knots: the node knots with the clamped end knots once more.
    TColStd_Array1OfReal flat(1, int(c.knots.size()) + 2);
    flat(1) = c.knots.front();
    for (std::size_t i = 0; i < c.knots.size(); ++i) flat(int(i) + 2) = c.knots[i];
    flat(int(c.knots.size()) + 2) = c.knots.back();
    TColgp_Array1OfPnt poles(1, int(c.points.size()));
    for (std::size_t i = 0; i < c.points.size(); ++i)
        poles(int(i) + 1) = gp_Pnt(c.points[i][0], c.points[i][1], c.points[i][2]);
    // Four coefficients of a cubic by three coordinates; it is overwritten for each span.
    TColStd_Array2OfReal cache(1, 4, 1, 3);
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int span = 0; span < kSpans; ++span) {
            // Span s runs from s to s + 1, so it is expanded about s with length 1. The value 0
            // fills flat(1) to flat(4) and 1 stands at flat(5), so the span starts at index s + 4.
            // The null weights mean a non-rational curve.
            BSplCLib::BuildCache(span, 1.0, Standard_False, 3, span + 4, flat, poles, nullptr, cache);
            benchmark::DoNotOptimize(&cache(1, 1));
        }
        total += cpu_seconds() - start;
    }
    double seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSpans);
    if (span_power_seconds > 0) state.counters["ours_over_occt"] = span_power_seconds / seconds;
}

// Cycles per clock reading, so that the cost of reading the clock is spread over many short
// operations.
constexpr int kCycles = 1000;
double pool_seconds = 0;

void BM_Pool_ObtainRelease(benchmark::State& state) {
    nk_init();
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kCycles; ++i) {
            nk_spline* s = nk_spline_obtain(3, 0, 0, 3);
            benchmark::DoNotOptimize(s);
            // Released within the cycle, so the loop holds at most one pooled spline at a time.
            nk_spline_release(&s);
        }
        total += cpu_seconds() - start;
    }
    pool_seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kCycles);
}

void BM_Pool_NewFree(benchmark::State& state) {
    nk_init();
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kCycles; ++i) {
            nk_spline* s = nk_spline_new(3, nullptr, nullptr, 0, 3, 1, 0, 0);
            benchmark::DoNotOptimize(s);
            nk_spline_free(&s);
        }
        total += cpu_seconds() - start;
    }
    double seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kCycles);
    // Skipped when the pool benchmark has not run, as pool_seconds is then still zero.
    if (pool_seconds > 0) state.counters["pool_over_new"] = pool_seconds / seconds;
}

}  // namespace

// Benchmarks run in the order of registration, so each of ours must stand before its peer, which
// reads the time it stored. Swapping a pair would lose the ratio.
BENCHMARK(BM_Basis_Ours)->Apply(basis_args);
BENCHMARK(BM_Basis_Occt)->Apply(basis_args);
BENCHMARK(BM_SpanPower_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpanPower_OcctBuildCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pool_ObtainRelease);
BENCHMARK(BM_Pool_NewFree);
