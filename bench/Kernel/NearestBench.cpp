// Nearest point on a 1,000-span cubic beside OpenCASCADE's
// GeomAPI_ProjectPointOnCurve on the same curve and points; the ratio is ours
// over theirs, and the largest gap between the two distances is reported.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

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

// Thread CPU time in seconds, read before and after each batch of queries.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Both libraries run within the same iteration on the same 50 queries, each timed by its own pair
// of clock readings. The time the framework itself prints therefore covers both together; the
// comparison is in the counters.
void BM_SplineNearest(benchmark::State& state) {
    nk_init();
    const int spans = 1000;
    // Three equal knots at each end with the two added here and below: 1,005 knots for 1,003
    // control points.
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
        // The same clamped curve in OpenCASCADE's form: 4 + 999 + 4 = 1,007, which is 1,003 poles
        // + degree + 1.
        mults.SetValue(i + 1, i == 0 || i == spans ? 4 : 1);
    }
    Handle(Geom_BSplineCurve) occt = new Geom_BSplineCurve(poles, occ_knots, mults, 3);
    std::mt19937 rng(84);
    // The control points span x from 0 to 501, y within 1 and z within 0.3 of zero. Queries reach
    // 1.5 in y and z, so they fall both near the curve and well away from it.
    std::uniform_real_distribution<double> x(0.0, 0.5 * spans), yz(-1.5, 1.5);
    std::vector<gp_Pnt> queries;
    for (int i = 0; i < 50; ++i) queries.emplace_back(x(rng), yz(rng), yz(rng));
    double ours = 0, peer = 0, gap = 0;
    for (auto _ : state) {
        std::vector<double> d_ours, d_peer;
        double start = cpu_seconds();
        for (const gp_Pnt& q : queries) {
            double p[3] = {q.X(), q.Y(), q.Z()}, t = 0, c[3];
            int error;
            nk_spline_nearest(s, p, &t, &error);
            // The search returns a parameter, so the point and its distance are worked out here,
            // inside the timed section, to match the distance that the peer delivers.
            nk_eval_point(t, s, c);
            d_ours.push_back(nk_vec_dist(c, p, 3));
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (const gp_Pnt& q : queries) {
            GeomAPI_ProjectPointOnCurve projector(q, occt);
            // The projector can find no perpendicular foot on the curve. The huge value then shows
            // up as an enormous gap instead of passing unnoticed.
            d_peer.push_back(projector.NbPoints() > 0 ? projector.LowerDistance() : 1e300);
        }
        peer += cpu_seconds() - start;
        // Compared after both clocks have stopped; the largest gap over all queries and iterations
        // is kept.
        for (std::size_t i = 0; i < queries.size(); ++i)
            gap = std::fmax(gap, std::fabs(d_ours[i] - d_peer[i]));
    }
    nk_spline_free(&s);
    // Both sums cover the same iterations, so no division by their number is needed.
    state.counters["ours_over_occt"] = ours / peer;
    state.counters["max_distance_gap"] = gap;
}

}  // namespace

BENCHMARK(BM_SplineNearest)->Unit(benchmark::kMillisecond);
