// A cubic of 1,000 uniform unclamped spans: inserting a knot once and three
// times, clamping both ends, and duplicating it, each beside OpenCASCADE's
// Geom_BSplineCurve on the same curve (InsertKnot, Segment, Copy). Only the
// operation is timed (thread CPU); the copies it works on are made outside
// the timing. Each peer case reports ours_over_occt.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"

#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <map>
#include <vector>

namespace {

// Compares spline edits in the kernel with the peer library's, reading the thread's CPU clock just
// before and after each edit. One curve, built on first use in both representations, is shared by
// all cases; the editing cases work on fresh duplicates, so it stays unchanged. The kernel
// benchmark leaves its mean time per case in a shared map and the peer benchmark divides that by
// its own mean, so the kernel case has to run earlier in the same process.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr int kSpans = 1000;
constexpr int kDegree = 3;

struct Curve {
    nk_spline* spline = nullptr;
    Handle(Geom_BSplineCurve) occt;
    Curve() {
        nk_init();
        std::vector<double> knots;
        // The kernel gets 1,005 knots, -2 to 1002, for 1,003 points. The peer's list below has
        // 1,007, -3 to 1003, because it also holds one more outer knot at each end; the curve's
        // domain is 0 to 1000 in both.
        for (int i = 0; i < kSpans + 2 * kDegree - 1; ++i) knots.push_back(i - (kDegree - 1));
        std::vector<std::vector<double>> points;
        for (int i = 0; i < kSpans + kDegree; ++i)
            points.push_back({double(i), std::sin(0.3 * i), std::cos(0.2 * i)});
        spline = kt::make_spline(3, kDegree, knots, points);
        const int poles = kSpans + kDegree, count = kSpans + 2 * kDegree + 1;
        TColgp_Array1OfPnt p(1, poles);
        for (int i = 0; i < poles; ++i) p.SetValue(i + 1, gp_Pnt(points[i][0], points[i][1], points[i][2]));
        TColStd_Array1OfReal k(1, count);
        TColStd_Array1OfInteger m(1, count);
        for (int i = 0; i < count; ++i) {
            k.SetValue(i + 1, i - kDegree);
            m.SetValue(i + 1, 1);
        }
        occt = new Geom_BSplineCurve(p, k, m, kDegree);
    }
};

Curve& curve() {
    static Curve c;
    return c;
}

std::map<int, double> ours;  // by case: 1 and 3 insertions, 4 clamp, 5 copy

// 500.37 lies well between two integer knots, so the insertion makes a new knot instead of raising
// the multiplicity of an existing one.
const double kInsertAt = kSpans / 2 + 0.37;
const double kStart = 0.4, kEnd = kSpans - 0.4;

void BM_SplineEdit_Ours(benchmark::State& state) {
    const int which = int(state.range(0));
    Curve& c = curve();
    double total = 0;
    for (auto _ : state) {
        // Case 5 times the duplication itself and takes the shared spline directly. There s is an
        // alias, and freeing it below would destroy the curve that other cases still use.
        nk_spline* s = which == 5 ? c.spline : nk_spline_dup(c.spline, nullptr, nullptr);
        nk_spline* made = nullptr;
        double start = cpu_seconds();
        if (which == 1 || which == 3)
            benchmark::DoNotOptimize(nk_spline_insert_knot(kInsertAt, which, s, 1e-10));
        else if (which == 4)
            benchmark::DoNotOptimize(nk_spline_clamp_ends(kStart, kEnd, s));
        else
            made = nk_spline_dup(s, nullptr, nullptr);
        total += cpu_seconds() - start;
        if (which != 5) nk_spline_free(&s);
        if (made) nk_spline_free(&made);
    }
    // The framework may call this function several times while it settles the iteration count.
    // Each call overwrites the entry, so the mean of the last run remains.
    ours[which] = total / double(state.iterations());
}

void BM_SplineEdit_Occt(benchmark::State& state) {
    const int which = int(state.range(0));
    Curve& c = curve();
    double total = 0;
    for (auto _ : state) {
        Handle(Geom_BSplineCurve) s =
            which == 5 ? c.occt : Handle(Geom_BSplineCurve)::DownCast(c.occt->Copy());
        Handle(Geom_Geometry) made;
        double start = cpu_seconds();
        if (which == 1 || which == 3)
            s->InsertKnot(kInsertAt, which, 1e-10);
        else if (which == 4)
            s->Segment(kStart, kEnd);
        else
            made = s->Copy();
        total += cpu_seconds() - start;
        benchmark::DoNotOptimize(made.get());
    }
    double peer = total / double(state.iterations());
    // Indexing the map creates a zero entry for a case the kernel benchmark has not run, for
    // instance under a filter; the ratio is then left out.
    if (peer > 0 && ours[which] > 0) state.counters["ours_over_occt"] = ours[which] / peer;
}

// 1 and 3: insertions; 4: clamping both ends; 5: a copy.
BENCHMARK(BM_SplineEdit_Ours)->Arg(1)->Arg(3)->Arg(4)->Arg(5);
// Registered after the kernel cases because benchmarks run in registration order by default, and
// these read the times the others stored.
BENCHMARK(BM_SplineEdit_Occt)->Arg(1)->Arg(3)->Arg(4)->Arg(5);

}  // namespace
