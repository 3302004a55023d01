// Evaluating closed cubic curves of 10 and 1,000 Bezier splines (position and
// first derivative) at sequential and random parameters, beside OpenCASCADE's
// Geom_BSplineCurve::D1 on the same curve built as one B-spline with triple
// interior knots. Thread CPU time; each peer case reports ours_over_occt.

#include "SplineSupport.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"

#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace {

// CPU time used so far by the calling thread, in seconds. Only the difference of two calls means
// anything, and time the thread spends waiting or descheduled is left out.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr int kSamples = 4096;

// One closed curve held twice, as the kernel's chain of Bezier splines and as a single OpenCASCADE
// B-spline. Both are built from the same control points, so the timings compare evaluation and not
// shape. There is no destructor: an instance is meant to last until the process ends.
struct Closed {
    nk_curve* curve = nullptr;
    Handle(Geom_BSplineCurve) occt;
    explicit Closed(int count) {
        nk_init();
        // 3 count + 1 points on a wavy loop, the last one the first.
        std::vector<gp_Pnt> p;
        for (int i = 0; i < 3 * count; ++i) {
            double a = 2 * M_PI * i / (3 * count);
            p.emplace_back(std::cos(a) * (1 + 0.1 * std::sin(7 * a)), std::sin(a), 0.2 * std::cos(3 * a));
        }
        p.push_back(p.front());
        curve = nk_curve_new(3);
        for (int s = 0; s < count; ++s) {
            std::vector<std::vector<double>> pts;
            for (int j = 0; j < 4; ++j) {
                // Neighbouring splines share an end point: spline 0 takes points 0 to 3, spline 1
                // takes points 3 to 6. This is why 3 count + 1 points are enough and why the last
                // must equal the first.
                const gp_Pnt& q = p[std::size_t(3 * s + j)];
                pts.push_back({q.X(), q.Y(), q.Z()});
            }
            // Spline s covers the parameters s to s + 1. Its end knots are given three times each,
            // six knots for four cubic control points, without the extra knot at either end that
            // the multiplicity of 4 below includes.
            nk_spline* sp = kt::make_spline(
                3, 3, {double(s), double(s), double(s), double(s + 1), double(s + 1), double(s + 1)}, pts);
            if (!curve->bs0) {
                curve->bs0 = sp;
            } else {
                // The splines form a ring, so the last one is found through the first one's prev.
                // This relies on a lone spline being its own prev. The four links put sp between
                // the last and the first.
                nk_spline* last = curve->bs0->prev;
                sp->prev = last;
                sp->next = curve->bs0;
                last->next = sp;
                curve->bs0->prev = sp;
            }
        }
        // The splices above do not touch the count, so it is set by hand before the curve is
        // formed.
        curve->nbs = count;
        nk_curve_form(curve);
        TColgp_Array1OfPnt poles(1, 3 * count + 1);
        for (int i = 0; i <= 3 * count; ++i) poles.SetValue(i + 1, p[std::size_t(i)]);
        TColStd_Array1OfReal knots(1, count + 1);
        TColStd_Array1OfInteger mults(1, count + 1);
        for (int i = 0; i <= count; ++i) {
            knots.SetValue(i + 1, i);
            // OpenCASCADE needs the multiplicities to add up to poles + degree + 1. For count 10
            // that is 4 + 9 * 3 + 4 = 35, which is 31 + 4.
            mults.SetValue(i + 1, i == 0 || i == count ? 4 : 3);
        }
        occt = new Geom_BSplineCurve(poles, knots, mults, 3);
    }
};

// Builds a curve on first request and keeps it, so that both benchmarks of a size share one
// instance and construction stays outside the timed loops.
Closed& closed(int count) {
    static std::map<int, Closed*> made;
    if (!made[count]) made[count] = new Closed(count);
    return *made[count];
}

// The fixed seed gives both libraries the same parameters. Sequential ones are midpoints of equal
// steps: for count 10 they run from about 0.0012 to 9.9988, never touching an end of the range.
std::vector<double> parameters(int count, bool sequential) {
    std::vector<double> t(kSamples);
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> any(0, count);
    for (int i = 0; i < kSamples; ++i)
        t[std::size_t(i)] = sequential ? (i + 0.5) * count / kSamples : any(rng);
    return t;
}

// Mean seconds per pass of our case, keyed by its two arguments, for the peer case to read later.
std::map<std::pair<long, long>, double> ours;

void BM_CurveEval_Ours(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool sequential = state.range(1) == 0;
    Closed& c = closed(count);
    auto ts = parameters(count, sequential);
    double p[3], d[3];
    double* out[2] = {p, d};
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (double t : ts) {
            nk_eval1(t, c.curve, 1, 1, out);
            benchmark::DoNotOptimize(p);
        }
        total += cpu_seconds() - start;
    }
    // The framework may call this function several times while it settles on an iteration count.
    // Each call overwrites the entry, so the last one stands.
    ours[{state.range(0), state.range(1)}] = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(sequential ? "sequential" : "random");
}

void BM_CurveEval_Occt(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool sequential = state.range(1) == 0;
    Closed& c = closed(count);
    auto ts = parameters(count, sequential);
    gp_Pnt p;
    gp_Vec v;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (double t : ts) {
            c.occt->D1(t, p, v);
            benchmark::DoNotOptimize(p);
        }
        total += cpu_seconds() - start;
    }
    double peer = total / double(state.iterations());
    double mine = ours[{state.range(0), state.range(1)}];
    // If our case was filtered out, the lookup yields 0 and the ratio is left out.
    if (peer > 0 && mine > 0) state.counters["ours_over_occt"] = mine / peer;
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(sequential ? "sequential" : "random");
}

// Ours is registered ahead of the peer because the peer reads its results. The second argument is
// 0 for sequential and 1 for random parameters.
BENCHMARK(BM_CurveEval_Ours)->Args({10, 0})->Args({10, 1})->Args({1000, 0})->Args({1000, 1});
BENCHMARK(BM_CurveEval_Occt)->Args({10, 0})->Args({10, 1})->Args({1000, 0})->Args({1000, 1});

}  // namespace
