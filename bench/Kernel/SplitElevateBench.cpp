// Splitting and degree elevation of a 1,000-span cubic beside OpenCASCADE's
// Geom_BSplineCurve::Segment and IncreaseDegree on the same curve; the ratio
// is ours over theirs, and the largest gap between the results at sample
// parameters is reported.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_split.h"
#include "Kernel/nk_vec.h"

#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

// Builds one clamped cubic in both libraries, applies the same edit to each and sums the thread
// CPU time of the two sides separately. Comparing the results at sample parameters and freeing the
// kernel's splines happen outside the timed stretches. The splits work on copies and the elevation
// yields a separate spline, so one source pair serves all rounds. The counters give the ratio of
// the summed times and the largest distance met in the whole run.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr int kSpans = 1000;

// The kernel spline is a raw pointer that the benchmark has to free; the peer is reference counted
// and goes with its last handle.
struct Pair {
    nk_spline* ours = nullptr;
    Handle(Geom_BSplineCurve) peer;
};

Pair make_pair_of_cubics() {
    // The kernel's 1,003 points take 1,005 knots, with 0 and 1000 three times each. The peer
    // counts full multiplicity, 4 + 999 + 4 = 1,007, hence the 4 at its ends.
    std::vector<double> knots{0, 0};
    for (int i = 0; i <= kSpans; ++i) knots.push_back(i);
    knots.push_back(kSpans);
    knots.push_back(kSpans);
    std::vector<std::vector<double>> pts;
    TColgp_Array1OfPnt poles(1, kSpans + 3);
    for (int i = 0; i < kSpans + 3; ++i) {
        pts.push_back({0.5 * i, std::sin(0.7 * i), 0.3 * std::cos(0.3 * i)});
        poles.SetValue(i + 1, gp_Pnt(pts.back()[0], pts.back()[1], pts.back()[2]));
    }
    TColStd_Array1OfReal occ_knots(1, kSpans + 1);
    TColStd_Array1OfInteger mults(1, kSpans + 1);
    for (int i = 0; i <= kSpans; ++i) {
        occ_knots.SetValue(i + 1, i);
        mults.SetValue(i + 1, i == 0 || i == kSpans ? 4 : 1);
    }
    Pair p;
    p.ours = kt::make_spline(3, 3, knots, pts);
    p.peer = new Geom_BSplineCurve(poles, occ_knots, mults, 3);
    return p;
}

double gap_at(nk_spline* s, const Handle(Geom_BSplineCurve) & c, double t) {
    double ours[3];
    nk_eval_point(t, s, ours);
    gp_Pnt q = c->Value(t);
    double theirs[3] = {q.X(), q.Y(), q.Z()};
    return nk_vec_dist(ours, theirs, 3);
}

Handle(Geom_BSplineCurve) copy_of(const Handle(Geom_BSplineCurve) & c) {
    return Handle(Geom_BSplineCurve)::DownCast(c->Copy());
}

// Both parts at 20 parameters: ours copies and splits, theirs copies twice
// and keeps one segment of each copy.
void BM_SplitBesideSegment(benchmark::State& state) {
    nk_init();
    Pair p = make_pair_of_cubics();
    double ours = 0, peer = 0, gap = 0;
    for (auto _ : state) {
        for (int k = 1; k <= 20; ++k) {
            // The cuts run from 31.5 (k = 1) to 981.5 (k = 20) in steps of 50, so they fall in the
            // middle of a span and not on a knot.
            double t = kSpans * (k - 0.37) / 20.0;
            double start = cpu_seconds();
            nk_spline* after = nk_spline_dup(p.ours, nullptr, nullptr);
            // The split shortens the duplicate in place: after keeps the part from t onwards, and
            // the part before t comes back as a spline of its own. Both have to be freed in each
            // pass.
            nk_spline* before = nk_spline_split(after, t);
            ours += cpu_seconds() - start;
            start = cpu_seconds();
            Handle(Geom_BSplineCurve) head = copy_of(p.peer), tail = copy_of(p.peer);
            head->Segment(0, t);
            tail->Segment(t, kSpans);
            peer += cpu_seconds() - start;
            // Each part is probed at the middle of its own range; for t = 31.5 that is 15.75 and
            // 515.75.
            gap = std::fmax(gap, gap_at(before, head, 0.5 * t));
            gap = std::fmax(gap, gap_at(after, tail, 0.5 * (t + kSpans)));
            nk_spline_free(&before);
            nk_spline_free(&after);
        }
    }
    nk_spline_free(&p.ours);
    state.counters["ours_over_occt"] = ours / peer;
    state.counters["max_point_gap"] = gap;
}

void BM_ElevateBesideIncreaseDegree(benchmark::State& state) {
    nk_init();
    Pair p = make_pair_of_cubics();
    double ours = 0, peer = 0, gap = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        nk_spline* e = nk_spline_elevate_degree(p.ours);
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        // The copy belongs in the timing because IncreaseDegree changes its curve in place, while
        // the kernel call hands back a separate spline.
        Handle(Geom_BSplineCurve) c = copy_of(p.peer);
        c->IncreaseDegree(4);
        peer += cpu_seconds() - start;
        // The samples are 10, 30 and so on up to 990, which are all interior knots, where
        // neighbouring spans meet.
        for (int k = 0; k < 50; ++k) gap = std::fmax(gap, gap_at(e, c, kSpans * (k + 0.5) / 50.0));
        nk_spline_free(&e);
    }
    nk_spline_free(&p.ours);
    state.counters["ours_over_occt"] = ours / peer;
    state.counters["max_point_gap"] = gap;
}

}  // namespace

BENCHMARK(BM_SplitBesideSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ElevateBesideIncreaseDegree)->Unit(benchmark::kMillisecond);
