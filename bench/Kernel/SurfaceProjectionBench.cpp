// nk_srf_project of 10^4 seeded points onto a bicubic surface of 20 x 20
// spans beside OpenCASCADE's GeomAPI_ProjectPointOnSurf on the same net
// (initialised once, Perform per point). ours_over_occt: the ratio of thread
// CPU times; worse: points where our distance exceeds the peer's by more
// than 1e-9 (the peer missing the nearest foot point does not count against
// us); peer_worse: the other way round; largest_gap: our largest excess.

#include "SurfaceSupport.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_srf_analytic.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_project.h"
#include "Kernel/nk_vec.h"

#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace {

// Thread CPU time in seconds, meant for differences only; waiting does not count.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr int kSpans = 20, kDegree = 3, kPoles = kSpans + kDegree;

// The one source of control point heights for both peer_surface and ours, so the two nets cannot
// drift apart. Its values stay within 1.5 of zero.
double height(int i, int j) { return 1.5 * std::sin(0.45 * i) * std::cos(0.3 * j); }

// Builds the peer's surface with 1-based arrays, poles at (i, j, height) and knots 0 to 20 in both
// directions.
Handle(Geom_BSplineSurface) peer_surface() {
    TColgp_Array2OfPnt poles(1, kPoles, 1, kPoles);
    for (int i = 1; i <= kPoles; ++i)
        for (int j = 1; j <= kPoles; ++j) poles.SetValue(i, j, gp_Pnt(i, j, height(i, j)));
    TColStd_Array1OfReal knots(1, kSpans + 1);
    TColStd_Array1OfInteger mults(1, kSpans + 1);
    for (int i = 0; i <= kSpans; ++i) {
        knots.SetValue(i + 1, i);
        // End knots have multiplicity 4 and the 19 inner ones 1, which sums to 27 = 23 poles +
        // degree 3 + 1, as the constructor requires.
        mults.SetValue(i + 1, i == 0 || i == kSpans ? kDegree + 1 : 1);
    }
    return new Geom_BSplineSurface(poles, knots, knots, mults, mults, kDegree, kDegree);
}

// The same net for the kernel. Its knot vector leaves out the outermost knot at each end: 0 and 20
// appear three times instead of four, giving 25 = 23 + 3 - 1 values. Rows of P run along v and the
// entries in a row along u, so the outer loop is over j.
nk_surface* ours() {
    std::vector<double> k(kDegree - 1, 0.0);
    for (int i = 0; i <= kSpans; ++i) k.push_back(i);
    for (int i = 1; i < kDegree; ++i) k.push_back(kSpans);
    std::vector<std::vector<std::vector<double>>> P(kPoles);
    for (int j = 1; j <= kPoles; ++j)
        for (int i = 1; i <= kPoles; ++i)
            P[std::size_t(j - 1)].push_back({double(i), double(j), height(i, j)});
    return kt::make_surface(3, kDegree, kDegree, k, k, P);
}

std::vector<gp_Pnt> points() {
    std::mt19937 rng(90);
    // x and y cover the extent of the net, while z goes beyond the heights' 1.5 on both sides, so
    // points lie above, below and near the surface.
    std::uniform_real_distribution<double> x(1.0, kPoles), z(-2.5, 2.5);
    std::vector<gp_Pnt> out;
    for (int i = 0; i < 10000; ++i) out.emplace_back(x(rng), x(rng), z(rng));
    return out;
}

void BM_SurfaceProject_VsOcct(benchmark::State& state) {
    Handle(Geom_BSplineSurface) peer = peer_surface();
    nk_surface* s = ours();
    const std::vector<gp_Pnt> pts = points();
    GeomAPI_ProjectPointOnSurf projector;
    // The parameter bounds are the full knot range; setting up once keeps this cost out of the
    // timed loop.
    projector.Init(peer, 0, kSpans, 0, kSpans);
    double t_ours = 0.0, t_occt = 0.0, largest = 0.0;
    int worse = 0, peer_worse = 0, failed = 0;
    std::vector<double> mine(pts.size()), theirs(pts.size());
    for (auto _ : state) {
        double t0 = cpu_seconds();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const double p[3] = {pts[i].X(), pts[i].Y(), pts[i].Z()};
            double uv[2] = {0, 0}, S[3];
            int status;
            // Failures add up over the iterations, so with three of them a point that fails each
            // time counts three times. Its distance is still measured, at whatever uv holds.
            if (!nk_srf_project(s, p, uv, &status)) ++failed;
            // The projection yields parameters, so evaluating the foot point and taking the
            // distance are timed on our side too.
            nk_srf_eval_point(uv[0], uv[1], s, S);
            mine[i] = std::sqrt(nk_vec_dist2(S, p, 3));
        }
        double t1 = cpu_seconds();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            projector.Perform(pts[i]);
            // With no foot point found the distance becomes huge, so the point counts under
            // peer_worse rather than as a tie.
            theirs[i] = projector.NbPoints() > 0 ? projector.LowerDistance() : 1e300;
        }
        double t2 = cpu_seconds();
        t_ours += t1 - t0;
        t_occt += t2 - t1;
    }
    // Compares the distances of the last iteration only. Differences up to 1e-9 either way count
    // as equal.
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (mine[i] > theirs[i] + 1e-9) {
            ++worse;
            largest = std::max(largest, mine[i] - theirs[i]);
        } else if (theirs[i] > mine[i] + 1e-9) {
            ++peer_worse;
        }
    state.counters["ours_over_occt"] = t_occt > 0 ? t_ours / t_occt : 0.0;
    state.counters["worse"] = worse;
    state.counters["largest_gap"] = largest;
    state.counters["peer_worse"] = peer_worse;
    state.counters["failed"] = failed;
    nk_srf_free(&s);
}

// The surface's point-on test (nk_ob_point_on, tolerance 1e-6) of 10^4 points
// seeded on the same bicubic, half of them moved 1e-4 off along the normal,
// beside GeomAPI_ProjectPointOnSurf followed by the same distance test.
// ours_over_occt: ratio of thread CPU times; disagree: points the two answer
// differently.
void BM_SurfacePointOn_VsOcct(benchmark::State& state) {
    nk_init();
    Handle(Geom_BSplineSurface) peer = peer_surface();
    nk_surface* s = ours();
    std::mt19937 rng(134);
    std::uniform_real_distribution<double> t(0.0, kSpans);
    std::vector<std::array<double, 3>> pts;
    for (int i = 0; i < 10000; ++i) {
        std::array<double, 3> X, N;
        nk_srf_normal_at(t(rng), t(rng), s, X.data(), N.data());
        // Odd points are moved by 100 times the tolerance, far beyond rounding, so the "on"
        // counter should come out near 5000.
        if (i % 2)
            for (int k = 0; k < 3; ++k) X[std::size_t(k)] += 1e-4 * N[std::size_t(k)];
        pts.push_back(X);
    }
    const double tol = 1e-6;
    GeomAPI_ProjectPointOnSurf projector;
    projector.Init(peer, 0, kSpans, 0, kSpans);
    std::vector<char> mine(pts.size()), theirs(pts.size());
    double t_ours = 0.0, t_occt = 0.0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double uv[2];
            // Only a return of exactly 1 counts as on the surface; any other result is taken as
            // off.
            mine[i] = nk_ob_point_on(s, pts[i].data(), tol, uv) == 1;
        }
        double t1 = cpu_seconds();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            projector.Perform(gp_Pnt(pts[i][0], pts[i][1], pts[i][2]));
            theirs[i] = projector.NbPoints() > 0 && projector.LowerDistance() <= tol;
        }
        double t2 = cpu_seconds();
        t_ours += t1 - t0;
        t_occt += t2 - t1;
    }
    int disagree = 0, on = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        disagree += mine[i] != theirs[i] ? 1 : 0;
        on += mine[i] ? 1 : 0;
    }
    state.counters["ours_over_occt"] = t_occt > 0 ? t_ours / t_occt : 0.0;
    state.counters["disagree"] = disagree;
    state.counters["on"] = on;
    nk_srf_free(&s);
}

// Quarter turns about the z axis of profiles (r, z, weight) in v.
nk_surface* revolved(const std::vector<double>& vk, const std::vector<std::vector<double>>& profile, int mv,
                     int type) {
    // The cosine of 45 degrees, the weight of the middle control point when a quarter circle is
    // written as a rational quadratic.
    const double w = std::sqrt(0.5);
    // Rows are x, y and weight of a unit quarter circle from (1, 0) to (0, 1), with the middle
    // point where the end tangents meet.
    const double arc[3][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}};
    std::vector<std::vector<std::vector<double>>> P;
    for (const auto& q : profile) {
        std::vector<std::vector<double>> row;
        // The radius scales x and y, the height passes through, and the two weights multiply; the
        // coordinates themselves are not multiplied by the weight. Profile point (2, 0, 1) gives
        // (2, 2, 0, 0.7071) in the middle.
        for (const auto& c : arc) row.push_back({q[0] * c[0], q[0] * c[1], q[1], q[2] * c[2]});
        P.push_back(row);
    }
    nk_surface* s = kt::make_surface(3, 2, mv, {0, 0, 1, 1}, vk, P, 1);
    if (s) s->stype = type;
    return s;
}

// The closed-form inversion of points on a cone, a sphere-like zone and a
// torus beside the general projection of the same points (project_over_analytic:
// how many times longer the projection takes; misses: points either failed).
void BM_AnalyticInversion_VsProject(benchmark::State& state) {
    const double w = std::sqrt(0.5);
    // The cone narrows from radius 2 at z = 0 to radius 1 at z = 2. The second profile is a
    // quarter of the unit circle ending on the axis, the third a quarter circle of radius 1 about
    // r = 3, z = 0.
    nk_surface* shapes[] = {
        revolved({0, 1}, {{2, 0, 1}, {1, 2, 1}}, 1, NK_SRF_CONE),
        revolved({0, 0, 1, 1}, {{1, 0, 1}, {1, 1, w}, {0, 1, 1}}, 2, NK_SRF_SPHERE),
        revolved({0, 0, 1, 1}, {{4, 0, 1}, {4, 1, w}, {3, 1, 1}}, 2, NK_SRF_TORUS),
    };
    // The last profile point has r = 0, so its three control points coincide at (0, 0, 1).
    // revolved does not set polev, so it is set here for this shape alone.
    shapes[1]->polev = 2;
    std::mt19937 rng(149);
    // Staying 0.01 away from the ends avoids the patch borders and the collapsed row of the second
    // shape.
    std::uniform_real_distribution<double> unit(0.01, 0.99);
    std::vector<std::pair<nk_surface*, std::array<double, 3>>> points;
    for (nk_surface* s : shapes)
        for (int i = 0; i < 1000; ++i) {
            std::array<double, 3> X;
            nk_srf_eval_point(unit(rng), unit(rng), s, X.data());
            // Each point carries the surface it was taken from. The pointer is only borrowed, so
            // the shapes may be freed only after the timed loops.
            points.emplace_back(s, X);
        }
    double t_analytic = 0.0, t_project = 0.0;
    int misses = 0;
    for (auto _ : state) {
        double t0 = cpu_seconds();
        for (auto& [s, X] : points) {
            double u = 0, v = 0;
            int error;
            // Both methods add to the same counter in each iteration, so a point that fails in
            // both counts twice per iteration.
            misses += nk_srf_point_param(s, X.data(), &u, &v, 1e-7, &error) ? 0 : 1;
        }
        double t1 = cpu_seconds();
        for (auto& [s, X] : points) {
            double uv[2] = {0, 0};
            int status;
            misses += nk_srf_project(s, X.data(), uv, &status) ? 0 : 1;
        }
        double t2 = cpu_seconds();
        t_analytic += t1 - t0;
        t_project += t2 - t1;
    }
    state.counters["project_over_analytic"] = t_analytic > 0 ? t_project / t_analytic : 0.0;
    state.counters["misses"] = misses;
    // Looping by reference hands nk_srf_free the address of the array's own pointer rather than of
    // a copy.
    for (nk_surface*& s : shapes) nk_srf_free(&s);
}

}  // namespace

BENCHMARK(BM_AnalyticInversion_VsProject)->Unit(benchmark::kMillisecond);
// Each iteration handles 10,000 points with both libraries, so the count is fixed at three.
BENCHMARK(BM_SurfacePointOn_VsOcct)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SurfaceProject_VsOcct)->Unit(benchmark::kMillisecond)->Iterations(3);
