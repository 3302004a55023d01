// Surface evaluation through the class (nk_eval2) beside its peers, on the
// same input in the same run; ratios are ours over the peer in thread CPU
// time:
// - a 20 x 20-span bicubic at nder 0, 1 and 2, at sequential (a raster walk)
//   and random parameters, beside OpenCASCADE's Geom_BSplineSurface D0, D1
//   and D2;
// - the bilinear path of a flat one-span patch beside the general evaluation
//   of the same patch;
// - triangular Bezier patches of degree 3 and 6 beside a direct Bernstein sum.

#include "BicubicFixture.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_tribezier.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// 4096 is 64 x 64: the loops below split an index i into column i % 64 and row i / 64, so changing
// the count changes the grid.
constexpr int kSpans = 20, kSamples = 4096;

// One surface in both libraries' forms plus two parameter sets, indexed by the benchmark's second
// argument. Entry i of us and vs belong together.
struct Bicubic {
    nk_surface* surface = nullptr;
    Handle(Geom_BSplineSurface) occt;
    std::vector<double> us[2], vs[2];  // sequential, random
    Bicubic() {
        kbench::make_bicubic(kSpans, surface, occt);
        // The fixed seed repeats the same random parameters on each run.
        std::mt19937 rng(88);
        std::uniform_real_distribution<double> any(0, kSpans);
        for (int i = 0; i < kSamples; ++i) {
            // Samples sit at cell centres, so none falls on the border: i = 65 is column 1, row 1,
            // giving u = v = 20 * 1.5 / 64 = 0.46875. The row relies on i / 64 being an integer
            // division.
            us[0].push_back(kSpans * (i % 64 + 0.5) / 64.0);
            vs[0].push_back(kSpans * (i / 64 + 0.5) / 64.0);
            us[1].push_back(any(rng));
            vs[1].push_back(any(rng));
        }
    }
};

Bicubic& bicubic() {
    static Bicubic b;
    return b;
}

// Args: nder, 0 sequential or 1 random.
void BM_SurfaceEval2BesideOcct(benchmark::State& state) {
    Bicubic& b = bicubic();
    const int nder = static_cast<int>(state.range(0)), order = static_cast<int>(state.range(1));
    const std::vector<double>& us = b.us[order];
    const std::vector<double>& vs = b.vs[order];
    double out[6][3];
    double* ptr[6] = {out[0], out[1], out[2], out[3], out[4], out[5]};
    gp_Pnt p;
    gp_Vec du, dv, duu, dvv, duv;
    double ours = 0, peer = 0, sink = 0, gap = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            nk_eval2(us[i], vs[i], b.surface, 1, nder, ptr);
            // Index nder is within what was asked for at each order, and using the value keeps the
            // evaluation from being dropped.
            sink += out[nder][2];
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            if (nder == 0)
                b.occt->D0(us[i], vs[i], p);
            else if (nder == 1)
                b.occt->D1(us[i], vs[i], p, du, dv);
            else
                b.occt->D2(us[i], vs[i], p, du, dv, duu, dvv, duv);
            sink += p.Z();
        }
        peer += cpu_seconds() - start;
    }
    // An untimed check that both libraries hold the same surface. Steps of 97 visit 43 samples,
    // the last at 4074, and since 97 is not a multiple of 64 the raster columns vary. Only z is
    // compared.
    for (int i = 0; i < kSamples; i += 97) {
        nk_eval2(us[i], vs[i], b.surface, 1, 0, ptr);
        b.occt->D0(us[i], vs[i], p);
        gap = std::fmax(gap, std::fabs(out[0][2] - p.Z()));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ours_over_occt"] = ours / peer;
    state.counters["max_position_gap"] = gap;
    state.SetItemsProcessed(state.iterations() * kSamples);
}

void BM_BilinearBesideGeneral(benchmark::State& state) {
    nk_init();
    // The corner heights 0, 0.2, 0.1 and 0.3 satisfy z = 0.2u + 0.1v, so the patch is flat.
    nk_surface* s =
        kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{{0, 0, 0}, {1, 0, 0.2}}, {{0, 1, 0.1}, {1, 1, 0.3}}});
    double p[3];
    double* out[1] = {p};
    double fast = 0, general = 0, sink = 0;
    for (auto _ : state) {
        // Both timings use the same object and parameters; only stype changes between them, so it
        // must be set again in every iteration.
        s->stype = 21;
        double start = cpu_seconds();
        // Dividing by 63 makes the grid reach both ends, 0 and 1, so the borders are evaluated
        // too.
        for (int i = 0; i < kSamples; ++i)
            nk_eval2((i % 64) / 63.0, (i / 64) / 63.0, s, 1, 0, out), sink += p[2];
        fast += cpu_seconds() - start;
        s->stype = 0;
        start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i)
            nk_eval2((i % 64) / 63.0, (i / 64) / 63.0, s, 1, 0, out), sink += p[2];
        general += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["bilinear_over_general"] = fast / general;
    // A pointer to nk_surface* does not convert to void**, hence the copy into a void*.
    void* raw = s;
    nk_ob_free(&raw);
}

// Arg: the degree.
void BM_TriangularPatchBesideBernstein(benchmark::State& state) {
    nk_init();
    // The number of control points in the triangle: 10 for degree 3 and 28 for degree 6.
    const int d = static_cast<int>(state.range(0)), count = (d + 1) * (d + 2) / 2;
    auto* t = static_cast<nk_tribezier*>(nk_ob_new(NK_TRIBEZIER));
    nk_tribezier_set(t, d, 3, 0, 0);
    t->P = nk_alloc_doubles(3 * count);
    std::vector<double> coeff;
    std::vector<int> ea, eb, ec;
    // Here i runs through the control points row by row, and the exponents of w, u and v are d -
    // r, r - e and e, which add up to d. For d = 3, i = 4 is r = 2, e = 1: exponents 1, 1, 1 and
    // coefficient 3! / (1! 1! 1!) = 6. The direct sum below is only comparable if this order
    // matches the patch's own.
    for (int r = 0, i = 0; r <= d; ++r)
        for (int e = 0; e <= r; ++e, ++i) {
            for (int k = 0; k < 3; ++k) t->P[3 * i + k] = std::sin(1.0 + i + 2.0 * k);
            ea.push_back(d - r), eb.push_back(r - e), ec.push_back(e);
            coeff.push_back(std::tgamma(d + 1.0) /
                            (std::tgamma(d - r + 1.0) * std::tgamma(r - e + 1.0) * std::tgamma(e + 1.0)));
        }
    double p[3];
    double* out[1] = {p};
    double ours = 0, direct = 0, sink = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            // Both parameters stay at or below 63/128, so u + v is at most 126/128 and w never
            // drops below 1/64: each sample lies inside the triangle.
            double u = (i % 64) / 128.0, v = (i / 64) / 128.0;
            nk_eval2(u, v, t, 1, 0, out);
            sink += p[0];
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (int i = 0; i < kSamples; ++i) {
            double u = (i % 64) / 128.0, v = (i / 64) / 128.0, w = 1 - u - v, x[3] = {0, 0, 0};
            for (int j = 0; j < count; ++j) {
                // At u = 0 or v = 0 this relies on pow(0, 0) being 1, which keeps the terms that
                // do not contain that parameter.
                double f = coeff[j] * std::pow(w, ea[j]) * std::pow(u, eb[j]) * std::pow(v, ec[j]);
                for (int k = 0; k < 3; ++k) x[k] += f * t->P[3 * j + k];
            }
            sink += x[0];
        }
        direct += cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ours_over_bernstein"] = ours / direct;
    void* raw = t;
    nk_ob_free(&raw);
}

}  // namespace

// The product of the two lists gives six runs: each order with sequential and with random
// parameters.
BENCHMARK(BM_SurfaceEval2BesideOcct)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BilinearBesideGeneral)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriangularPatchBesideBernstein)->Arg(3)->Arg(6)->Unit(benchmark::kMicrosecond);
