// Spline geometry beside its peers on the same input in the same run:
// - the point-on test of 10^4 seeded points (half on the curve, half a little
//   off) against a 1,000-span cubic beside OpenCASCADE's
//   GeomAPI_ProjectPointOnCurve with a distance test; the ratio is ours over
//   theirs, and the answers that differ are counted;
// - the exact box of a rational span whose weights change sign beside the box
//   of 10^4 samples of the same span; the ratio is the samples over ours.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_geom.h"

#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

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

void BM_SplinePointOnBesideProjection(benchmark::State& state) {
    nk_init();
    const int spans = 1000, points = 10000;
    const double tol = 1e-6;
    std::vector<double> knots{0, 0};
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    knots.push_back(spans);
    knots.push_back(spans);
    std::vector<std::vector<double>> pts;
    TColgp_Array1OfPnt poles(1, spans + 3);
    for (int i = 0; i < spans + 3; ++i) {
        pts.push_back({0.5 * i, std::sin(0.7 * i), 0.3 * std::cos(0.3 * i)});
        poles.SetValue(i + 1, gp_Pnt(pts.back()[0], pts.back()[1], pts.back()[2]));
    }
    nk_spline* s = kt::make_spline(3, 3, knots, pts);
    TColStd_Array1OfReal occ_knots(1, spans + 1);
    TColStd_Array1OfInteger mults(1, spans + 1);
    for (int i = 0; i <= spans; ++i) {
        occ_knots.SetValue(i + 1, i);
        mults.SetValue(i + 1, i == 0 || i == spans ? 4 : 1);
    }
    Handle(Geom_BSplineCurve) occt = new Geom_BSplineCurve(poles, occ_knots, mults, 3);
    std::mt19937 rng(87);
    std::uniform_real_distribution<double> t(0.0, spans), off(-0.01, 0.01);
    std::vector<gp_Pnt> queries;
    for (int i = 0; i < points; ++i) {
        double c[3];
        nk_eval_point(t(rng), s, c);
        if (i % 2) c[0] += off(rng), c[1] += off(rng), c[2] += off(rng);
        queries.emplace_back(c[0], c[1], c[2]);
    }
    double ours = 0, peer = 0;
    long differ = 0, on = 0;
    for (auto _ : state) {
        std::vector<int> a, b;
        double start = cpu_seconds();
        for (const gp_Pnt& q : queries) {
            double p[3] = {q.X(), q.Y(), q.Z()}, param = 0;
            a.push_back(nk_ob_point_on(s, p, tol, &param));
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (const gp_Pnt& q : queries) {
            GeomAPI_ProjectPointOnCurve projector(q, occt);
            b.push_back(projector.NbPoints() > 0 && projector.LowerDistance() <= tol ? 1 : 0);
        }
        peer += cpu_seconds() - start;
        for (std::size_t i = 0; i < queries.size(); ++i) differ += a[i] != b[i], on += a[i] == 1;
    }
    nk_spline_free(&s);
    state.counters["ours_over_occt"] = ours / peer;
    state.counters["answers_differing"] = static_cast<double>(differ);
    state.counters["points_on"] = static_cast<double>(on);
}

// A rational cubic span with a negative middle weight, homogeneous points.
const double kSpan[] = {0, 0, 1, -0.3, 0.9, -0.6, 2.4, 1.2, 0.8, 3, 0, 1};

void sampled_box(double* lo, double* hi) {
    const int samples = 10000;
    for (int i = 0; i <= samples; ++i) {
        double s = double(i) / samples, r = 1 - s;
        double b[4] = {r * r * r, 3 * s * r * r, 3 * s * s * r, s * s * s};
        double h[3] = {0, 0, 0};
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 3; ++c) h[c] += b[k] * kSpan[3 * k + c];
        for (int c = 0; c < 2; ++c) {
            double x = h[c] / h[2];
            if (i == 0 || x < lo[c]) lo[c] = x;
            if (i == 0 || x > hi[c]) hi[c] = x;
        }
    }
}

void BM_RationalSpanBox(benchmark::State& state) {
    nk_init();
    double lo[2] = {0, 0}, hi[2] = {0, 0}, slo[2] = {0, 0}, shi[2] = {0, 0};
    double ours = 0, peer = 0;
    long rounds = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (int i = 0; i < 100; ++i) {
            nk_spline_box_rational(2, 3, kSpan, lo, hi);
            benchmark::DoNotOptimize(lo);
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        sampled_box(slo, shi);
        benchmark::DoNotOptimize(slo);
        peer += 100 * (cpu_seconds() - start);
        ++rounds;
    }
    state.counters["samples_over_ours"] = peer / ours;
    // How much larger the exact box is than what the samples saw.
    state.counters["box_excess"] =
        std::fmax(std::fmax(slo[0] - lo[0], hi[0] - shi[0]), std::fmax(slo[1] - lo[1], hi[1] - shi[1]));
    state.counters["rounds"] = static_cast<double>(rounds);
}

}  // namespace

BENCHMARK(BM_SplinePointOnBesideProjection)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RationalSpanBox)->Unit(benchmark::kMicrosecond);
