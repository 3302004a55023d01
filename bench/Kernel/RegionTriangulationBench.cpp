// Region triangulation of outlines with holes (1k, 10k and 100k points) and
// of 200 parts of 200 points in a row, beside CGAL's
// Constrained_Delaunay_triangulation_2 (Epick, Exact_predicates_tag) with
// the in-domain marking of its polygon example, and beside the fabrication
// library's constrained_delaunay (which triangulates the convex hull and
// marks nothing). Inputs are built before timing; each peer gets the same
// points and loop edges. The CGAL and corvel cases report the ratio of our
// thread CPU time to theirs (ours_over_cgal, ours_over_corvel).
//
// CGAL makes this translation unit slow to compile.
#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/constrained-delaunay.h"
#include "Kernel/vnTessRegion.h"

namespace {

using vnLinear::Point2;

// Closed loops as the triangulator takes them, plus the plain edge list.
struct Outline {
    vn::vector<Point2> points;
    vn::vector<int> indices;
    vn::vector<int> runs;
    std::vector<std::pair<int, int>> edges;

    void add(const std::vector<Point2>& loop) {
        const int base = points.size();
        const int m = int(loop.size());
        for (int i = 0; i < m; ++i) {
            points.push_back(loop[i]);
            indices.push_back(base + i);
            edges.emplace_back(base + i, base + (i + 1) % m);
        }
        indices.push_back(base);
        runs.push_back(m + 1);
    }
};

double uniform(std::mt19937& rng, double lo, double hi) {
    return lo + (hi - lo) * double(rng() >> 5) / (1u << 27);
}

// A closed curve of n points around (cx, cy) with mean radius about r:
// smooth and wavy, the kind of outline a cut part has, with a little jitter
// along it; or jagged, every radius drawn anew.
std::vector<Point2> wavy(std::mt19937& rng, int n, double cx, double cy, double r, bool clockwise,
                         bool jagged) {
    const double phase = uniform(rng, 0, 6.28);
    std::vector<Point2> loop;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * M_PI * (k + uniform(rng, -0.3, 0.3)) / n;
        const double radius = jagged ? r * uniform(rng, 0.6, 1.0)
                                     : r * (1 + 0.15 * std::sin(5 * t + phase) + 0.05 * std::sin(17 * t));
        loop.emplace_back(cx + radius * std::cos(t), cy + radius * std::sin(t));
    }
    if (clockwise) std::reverse(loop.begin(), loop.end());
    return loop;
}

// Half the points on the outline, the other half on 8 holes.
Outline outlineWithHoles(unsigned seed, int points, bool jagged) {
    std::mt19937 rng(seed);
    Outline o;
    o.add(wavy(rng, points / 2, 0, 0, 100, false, jagged));
    for (int h = 0; h < 8; ++h) {
        const double angle = 2 * M_PI * h / 8;
        o.add(wavy(rng, points / 16, 45 * std::cos(angle), 45 * std::sin(angle), 12, true, jagged));
    }
    return o;
}

// Outline of 160 points and a hole of 40.
std::vector<Outline> parts(int count, bool jagged) {
    std::vector<Outline> out;
    for (int i = 0; i < count; ++i) {
        std::mt19937 rng(1000 + i);
        Outline o;
        o.add(wavy(rng, 160, 0, 0, uniform(rng, 5, 50), false, jagged));
        o.add(wavy(rng, 40, 0, 0, 0.2 * 5, true, jagged));
        out.push_back(o);
    }
    return out;
}

// Arguments: total points of one outline with holes, or 200 for 200 parts
// of 200 points; 0 smooth outlines, 1 jagged ones.
const std::vector<Outline>& input(const benchmark::State& state) {
    static std::map<std::pair<int, int>, std::vector<Outline>> cache;
    const int size = int(state.range(0));
    const bool jagged = state.range(1) != 0;
    auto found = cache.find({size, int(jagged)});
    if (found == cache.end()) {
        std::vector<Outline> made =
            size == 200 ? parts(200, jagged) : std::vector<Outline>{outlineWithHoles(7, size, jagged)};
        found = cache.emplace(std::make_pair(size, int(jagged)), made).first;
    }
    return found->second;
}

std::pair<int, int> caseOf(const benchmark::State& state) {
    return {int(state.range(0)), int(state.range(1))};
}

// Thread CPU time, so the ratios hold on a loaded machine.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

std::map<std::pair<int, int>, double> oursSeconds;

void BM_Region_Ours(benchmark::State& state) {
    const std::vector<Outline>& in = input(state);
    vnTess::RegionTriangulator triangulator;  // one for the whole row, as the part display keeps it
    vn::vector<int> triangles;
    double total = 0;
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        const double start = cpuSeconds();
        for (const Outline& o : in) {
            if (!vnTess::triangulateRegion(triangulator, o.points, o.points.size(), o.indices, o.runs, true,
                                           triangles))
                state.SkipWithError("triangulation failed");
            count += size_t(triangles.size() / 3);
        }
        total += cpuSeconds() - start;
    }
    oursSeconds[caseOf(state)] = total / double(state.iterations());
    state.counters["triangles"] = double(count);
}

struct FaceInfo {
    int nesting = -1;
};
using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Fbb = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbb>;
using Tds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<K>, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;

// The nesting depth of every face from the infinite one across constraints;
// odd depths are inside the region. Returns the faces inside.
size_t markDomain(Cdt& cdt) {
    for (auto f : cdt.all_face_handles()) f->info().nesting = -1;
    std::vector<Cdt::Face_handle> stack;
    std::vector<Cdt::Edge> border;
    auto flood = [&](Cdt::Face_handle start, int depth) {
        if (start->info().nesting != -1) return;
        stack.push_back(start);
        while (!stack.empty()) {
            const Cdt::Face_handle f = stack.back();
            stack.pop_back();
            if (f->info().nesting != -1) continue;
            f->info().nesting = depth;
            for (int i = 0; i < 3; ++i) {
                const Cdt::Face_handle n = f->neighbor(i);
                if (n->info().nesting != -1) continue;
                if (cdt.is_constrained(Cdt::Edge(f, i)))
                    border.emplace_back(f, i);
                else
                    stack.push_back(n);
            }
        }
    };
    flood(cdt.infinite_face(), 0);
    for (size_t b = 0; b < border.size(); ++b) {
        const Cdt::Face_handle n = border[b].first->neighbor(border[b].second);
        flood(n, border[b].first->info().nesting + 1);
    }
    size_t inside = 0;
    for (auto f : cdt.finite_face_handles()) inside += f->info().nesting % 2 == 1;
    return inside;
}

void BM_Region_CGAL(benchmark::State& state) {
    const std::vector<Outline>& in = input(state);
    std::vector<std::vector<K::Point_2>> points(in.size());
    for (size_t i = 0; i < in.size(); ++i)
        for (const Point2& p : in[i].points) points[i].emplace_back(p.x, p.y);
    double total = 0;
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const double start = cpuSeconds();
            auto cdt = std::make_unique<Cdt>();
            cdt->insert_constraints(points[i].begin(), points[i].end(), in[i].edges.begin(),
                                    in[i].edges.end());
            count += markDomain(*cdt);
            cdt.reset();  // timed: ours frees its previous mesh inside each call
            total += cpuSeconds() - start;
        }
    }
    const double seconds = total / double(state.iterations());
    state.counters["triangles"] = double(count);
    if (oursSeconds.count(caseOf(state)))
        state.counters["ours_over_cgal"] = oursSeconds[caseOf(state)] / seconds;
}

void BM_Region_Corvel(benchmark::State& state) {
    const std::vector<Outline>& in = input(state);
    std::vector<std::vector<corvel::vec_t<2, double>>> points(in.size());
    std::vector<std::vector<corvel::vec_t<2, int>>> edges(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        for (const Point2& p : in[i].points) points[i].emplace_back(p.x, p.y);
        for (const auto& e : in[i].edges) edges[i].emplace_back(e.first, e.second);
    }
    double total = 0;
    size_t count = 0;
    for (auto _ : state) {
        count = 0;
        const double start = cpuSeconds();
        for (size_t i = 0; i < in.size(); ++i)
            count += corvel::constrained_delaunay(points[i], edges[i], true, nullptr).size();
        total += cpuSeconds() - start;
    }
    const double seconds = total / double(state.iterations());
    state.counters["hull_triangles"] = double(count);
    if (oursSeconds.count(caseOf(state)))
        state.counters["ours_over_corvel"] = oursSeconds[caseOf(state)] / seconds;
}

#define REGION_CASES(name)                                                                               \
    BENCHMARK(name)->Args({1000, 0})->Args({1000, 1})->Iterations(100)->Unit(benchmark::kMillisecond);   \
    BENCHMARK(name)->Args({10000, 0})->Args({10000, 1})->Iterations(10)->Unit(benchmark::kMillisecond);  \
    BENCHMARK(name)->Args({100000, 0})->Args({100000, 1})->Iterations(3)->Unit(benchmark::kMillisecond); \
    BENCHMARK(name)->Args({200, 0})->Args({200, 1})->Iterations(5)->Unit(benchmark::kMillisecond)

REGION_CASES(BM_Region_Ours);
REGION_CASES(BM_Region_CGAL);
REGION_CASES(BM_Region_Corvel);

}  // namespace
