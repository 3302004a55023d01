// Kernel primitives beside the plain code they stand for: the written-out
// dimensions against a loop, dispatch through the class table against a
// direct call, and the memoised binomial.

#include "Kernel/nk_class.h"
#include "Kernel/nk_vec.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#if defined(__clang__)
// Clang does not know GCC's noipa attribute, so it gets noinline alone. With GCC, noipa also stops
// the compiler from specialising the loop for a known dimension.
#define KEPT_OUT_OF_LINE __attribute__((noinline))
#else
#define KEPT_OUT_OF_LINE __attribute__((noinline, noipa))
#endif

namespace {

constexpr int kPoints = 4096;

// Points are stored back to back, n doubles each, so point i starts at v[i * n]. The fixed seed
// gives the kernel and the loop the same data for a given n.
std::vector<double> points(int n) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> coord(-1, 1);
    std::vector<double> v(static_cast<std::size_t>(kPoints * n));
    for (auto& x : v) x = coord(rng);
    return v;
}

// Kept out of line and out of interprocedural analysis, as the kernel call is.
KEPT_OUT_OF_LINE double loop_dist2(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        double d = b[i] - a[i];
        s += d * d;
    }
    return s;
}

void BM_KernelDist2(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto v = points(n);
    for (auto _ : state) {
        double s = 0.0;
        // Sums the squared distances of consecutive points: 4,096 points make 4,095 pairs, the
        // number counted as items below.
        for (int i = 0; i + 1 < kPoints; ++i) s += nk_vec_dist2(&v[i * n], &v[(i + 1) * n], n);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * (kPoints - 1));
}

void BM_LoopDist2(benchmark::State& state) {
    int n = static_cast<int>(state.range(0));
    auto v = points(n);
    for (auto _ : state) {
        double s = 0.0;
        for (int i = 0; i + 1 < kPoints; ++i) s += loop_dist2(&v[i * n], &v[(i + 1) * n], n);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * (kPoints - 1));
}

// The target of the direct call, as small as a function can be, so that the measured time is the
// cost of the call.
int direct_dim(void*) { return 0; }

void BM_DimThroughTable(benchmark::State& state) {
    nk_init();
    void* obj = nk_ob_new(NK_POB2);
    for (auto _ : state) {
        // Makes the compiler treat obj as possibly changed, so the dispatch cannot be moved out of
        // the loop.
        benchmark::DoNotOptimize(obj);
        benchmark::DoNotOptimize(nk_ob_dim(obj));
    }
    nk_ob_free(&obj);
}

void BM_DimDirect(benchmark::State& state) {
    nk_init();
    void* obj = nk_ob_new(NK_POB2);
    // The volatile pointer is read again for each call, which keeps the compiler from inlining the
    // function or folding its result.
    int (*volatile call)(void*) = direct_dim;
    for (auto _ : state) {
        benchmark::DoNotOptimize(obj);
        benchmark::DoNotOptimize(call(obj));
    }
    nk_ob_free(&obj);
}

void BM_Binomial(benchmark::State& state) {
    nk_init();
    for (auto _ : state) {
        double s = 0.0;
        // Rows 0 to 65 hold 66 * 67 / 2 = 2,211 values, the item count per iteration.
        for (int n = 0; n <= 65; ++n)
            for (int k = 0; k <= n; ++k) s += nk_binomial(n, k);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * (66 * 67 / 2));
}

// Takes the same sum straight from the table, so the difference from the case above is the cost of
// going through nk_binomial.
void BM_BinomialRowsLookup(benchmark::State& state) {
    nk_init();
    for (auto _ : state) {
        double s = 0.0;
        for (int n = 0; n <= 65; ++n)
            for (int k = 0; k <= n; ++k) s += nk_binomial_rows[n][k];
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations() * (66 * 67 / 2));
}

}  // namespace

// The argument is the dimension of the points; both distance cases run 2, 3 and 4 so that they can
// be compared line by line.
BENCHMARK(BM_KernelDist2)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_LoopDist2)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_DimThroughTable);
BENCHMARK(BM_DimDirect);
BENCHMARK(BM_Binomial);
BENCHMARK(BM_BinomialRowsLookup);
