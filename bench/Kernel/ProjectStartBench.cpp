// Projection of points onto a 1,000-span cubic from a nearby start parameter
// beside the global nearest-point search on the same spline and points; the
// ratio is the local projection over the global one, and the largest gap
// between the distances found is reported.
//
// Crossings of 1,000 polyline pedges with iso lines beside a brute-force
// intersection of the same pedges sampled at 64 points each; the ratio is
// the crossing routine over the sampling, with the count of lines on which
// the two disagree by more than the sampling's resolution.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_loop_cross.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_project_start.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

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

void BM_ProjectFromStart(benchmark::State& state) {
    nk_init();
    const int spans = 1000;
    std::vector<double> knots{0, 0};
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    knots.push_back(spans);
    knots.push_back(spans);
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < spans + 3; ++i) pts.push_back({0.5 * i, std::sin(0.7 * i), 0.3 * std::cos(0.3 * i)});
    nk_spline* s = kt::make_spline(3, 3, knots, pts);
    // Points a little off the curve with a start 0.3 away from the foot.
    std::mt19937 rng(92);
    std::uniform_real_distribution<double> where(1.0, spans - 1.0), off(-0.05, 0.05);
    struct Query {
        double p[3];
        double start;
    };
    std::vector<Query> queries;
    for (int i = 0; i < 200; ++i) {
        double t = where(rng), c[3];
        nk_eval_point(t, s, c);
        queries.push_back({{c[0] + off(rng), c[1] + off(rng), c[2] + off(rng)}, t + 0.3});
    }
    double ours = 0, peer = 0, gap = 0;
    for (auto _ : state) {
        std::vector<double> d_ours, d_peer;
        double start = cpu_seconds();
        for (const Query& q : queries) {
            double t = q.start, c[3];
            nk_curve_project(s, q.p, 20, &t);
            nk_eval_point(t, s, c);
            d_ours.push_back(nk_vec_dist(c, q.p, 3));
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (const Query& q : queries) {
            double t = 0, c[3];
            int error;
            nk_spline_nearest(s, q.p, &t, &error);
            nk_eval_point(t, s, c);
            d_peer.push_back(nk_vec_dist(c, q.p, 3));
        }
        peer += cpu_seconds() - start;
        for (std::size_t i = 0; i < queries.size(); ++i)
            gap = std::fmax(gap, std::fabs(d_ours[i] - d_peer[i]));
    }
    nk_spline_free(&s);
    state.counters["local_over_global"] = ours / peer;
    state.counters["largest_distance_gap"] = gap;
}
BENCHMARK(BM_ProjectFromStart)->Unit(benchmark::kMillisecond);

// The crossing of a polyline sampled at 64 points by the line v = c.
bool sampled_cross(nk_spline* s, double c, double* u) {
    double t0 = *s->node0->t, t1 = *s->noden->t, a[2], b[2];
    nk_eval_point(t0, s, a);
    for (int i = 1; i < 64; ++i) {
        double t = t0 + (t1 - t0) * i / 63.0;
        nk_spline_locate(t, s);
        nk_eval_point(t, s, b);
        if ((a[1] - c) * (b[1] - c) <= 0.0 && a[1] != b[1]) {
            *u = a[0] + (c - a[1]) / (b[1] - a[1]) * (b[0] - a[0]);
            return true;
        }
        a[0] = b[0], a[1] = b[1];
    }
    return false;
}

void BM_PedgeCrossings(benchmark::State& state) {
    nk_init();
    // 1,000 monotone pedges of seven segments each, rising in v, so that
    // the 64 samples fall on their vertices.
    std::mt19937 rng(92);
    std::uniform_real_distribution<double> step(0.01, 0.2), wobble(-0.05, 0.05);
    std::vector<nk_spline*> pedges;
    for (int e = 0; e < 1000; ++e) {
        std::vector<double> knots;
        std::vector<std::vector<double>> points;
        double v = 0.0, u = 0.001 * e;
        for (int i = 0; i <= 7; ++i) {
            knots.push_back(i);
            points.push_back({u + wobble(rng), v});
            v += step(rng);
        }
        points.back()[1] = 1.0 + 0.5 * e / 1000.0;
        pedges.push_back(kt::make_spline(2, 1, knots, points));
    }
    const double lines[] = {0.1, 0.3, 0.5, 0.7, 0.9};
    double ours = 0, peer = 0;
    int disagree = 0;
    for (auto _ : state) {
        std::vector<double> a, b;
        double start = cpu_seconds();
        for (double c : lines)
            for (nk_spline* s : pedges) {
                double u = 0, t = 0;
                int error = 0;
                if (nk_pcurve_cross_v(c, s, &u, &t, &error)) a.push_back(u);
            }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (double c : lines)
            for (nk_spline* s : pedges) {
                double u = 0;
                if (sampled_cross(s, c, &u)) b.push_back(u);
            }
        peer += cpu_seconds() - start;
        disagree = a.size() == b.size() ? 0 : -1;
        for (std::size_t i = 0; disagree >= 0 && i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-9) ++disagree;
    }
    for (nk_spline*& s : pedges) nk_spline_free(&s);
    state.counters["crossing_over_sampling"] = ours / peer;
    state.counters["disagreements"] = disagree;
}
BENCHMARK(BM_PedgeCrossings)->Unit(benchmark::kMillisecond);

}  // namespace
