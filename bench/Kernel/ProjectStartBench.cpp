// Projection of points onto a 1,000-span cubic from a nearby start parameter
// beside the global nearest-point search on the same spline and points; the
// ratio is the local projection over the global one, and the largest gap
// between the distances found is reported.
//
// Crossings of a loop of 1,000 polyline pedges with iso lines beside a
// brute-force intersection of the same pedges sampled at 64 points each; the
// ratio is the sampling's time over the crossing routine's (the speed-up),
// with the count of values on which the two disagree.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_loop_cross.h"
#include "Kernel/nk_nearest.h"
#include "Kernel/nk_project_start.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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

// The crossings of a pedge sampled at 64 points with the line v = c.
void sampled_cross(nk_curve* pedge, double c, std::vector<double>* out) {
    double a[2], b[2];
    bool have = false;
    nk_spline* s = pedge->bs0;
    double t0 = *s->node0->t, t1 = *s->prev->noden->t;
    for (int i = 0; i < 64; ++i) {
        double t = t0 + (t1 - t0) * i / 63.0;
        nk_eval1_0(t, pedge, b);
        if (have && (a[1] - c) * (b[1] - c) < 0.0)
            out->push_back(a[0] + (c - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
        a[0] = b[0], a[1] = b[1];
        have = true;
    }
}

void BM_LoopCrossings(benchmark::State& state) {
    nk_init();
    // One wavy closed loop of 1,000 pedges, each seven one-segment splines
    // with chained parameters, so that 64 samples fall on its vertices.
    const int edges = 1000, segments = 7, n = edges * segments;
    std::vector<std::vector<double>> poly;
    for (int i = 0; i < n; ++i) {
        double a = 2 * M_PI * i / n, r = 1.0 + 0.2 * std::sin(37.0 * a);
        poly.push_back({r * std::cos(a), r * std::sin(a)});
    }
    std::vector<nk_curve*> pedges;
    for (int e = 0; e < edges; ++e) {
        nk_curve* c = nk_curve_new(2);
        nk_spline* first = nullptr;
        for (int i = 0; i < segments; ++i) {
            int k = e * segments + i;
            nk_spline* s = kt::make_spline(2, 1, {double(i), double(i + 1)}, {poly[k], poly[(k + 1) % n]});
            if (!first) {
                first = s->next = s->prev = s;
            } else {
                nk_spline* last = first->prev;
                s->prev = last, s->next = first, last->next = s, first->prev = s;
            }
        }
        c->bs0 = c->bs = first;
        nk_curve_count(c);
        pedges.push_back(c);
    }
    const double lines[] = {-0.71, -0.33, 0.013, 0.41, 0.87};
    double ours = 0, peer = 0;
    int disagree = 0;
    for (auto _ : state) {
        std::vector<std::vector<double>> a, b;
        double start = cpu_seconds();
        for (double c : lines) {
            nk_cp_list* list = nullptr;
            int error = 0;
            nk_pedge_loop_cross_v(c, pedges.data(), edges, &list, nullptr, 0.0, 1e10, &error);
            std::vector<double> v;
            for (nk_cpoint* p = list ? list->cp1 : nullptr; p; p = p->next) v.push_back(p->P[0]);
            nk_cp_list_free(&list);
            a.push_back(v);
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (double c : lines) {
            std::vector<double> v;
            for (nk_curve* pedge : pedges) sampled_cross(pedge, c, &v);
            std::sort(v.begin(), v.end());
            b.push_back(v);
        }
        peer += cpu_seconds() - start;
        disagree = 0;
        for (std::size_t l = 0; l < a.size(); ++l) {
            if (a[l].size() != b[l].size()) {
                ++disagree;
                continue;
            }
            for (std::size_t i = 0; i < a[l].size(); ++i)
                if (std::fabs(a[l][i] - b[l][i]) > 1e-9) ++disagree;
        }
    }
    for (nk_curve*& c : pedges) nk_curve_free(&c);
    state.counters["sampling_over_crossing"] = peer / ours;
    state.counters["disagreements"] = disagree;
}
BENCHMARK(BM_LoopCrossings)->Unit(benchmark::kMillisecond);

}  // namespace
