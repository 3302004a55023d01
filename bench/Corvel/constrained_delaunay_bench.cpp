// Constrained Delaunay triangulation of 100k random points with 1k segments
// joining random points at most 2 % of the side apart (some cross), beside
// CGAL's Constrained_Delaunay_triangulation_2 (Epick, Exact_predicates_tag)
// on the same input. The CGAL case reports the ratio of our CPU time to its
// (ours_over_cgal).
//
// This is the one translation unit that includes CGAL: it compiles slowly.
#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <ctime>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/constrained-delaunay.h"

namespace {

using v2 = corvel::vec_t<2, double>;
using v2i = corvel::vec_t<2, int>;

constexpr int kPoints = 100000;
constexpr int kSegments = 1000;
constexpr double kReach = 0.02;

struct Input {
    std::vector<v2> points;
    std::vector<v2i> segments;
};

const Input& input() {
    static const Input in = [] {
        Input r;
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < kPoints; ++i) r.points.emplace_back(u(rng), u(rng));
        // Buckets of side kReach to find the partners near each end.
        const int cells = int(1 / kReach);
        std::vector<std::vector<int>> bucket(size_t(cells) * cells);
        auto cell = [&](double x) { return std::min(cells - 1, int(x / kReach)); };
        for (int i = 0; i < kPoints; ++i)
            bucket[size_t(cell(r.points[i][0])) * cells + cell(r.points[i][1])].push_back(i);
        std::uniform_int_distribution<int> pick(0, kPoints - 1);
        while (int(r.segments.size()) < kSegments) {
            const int a = pick(rng);
            std::vector<int> near;
            const int cx = cell(r.points[a][0]), cy = cell(r.points[a][1]);
            for (int x = std::max(0, cx - 1); x <= std::min(cells - 1, cx + 1); ++x)
                for (int y = std::max(0, cy - 1); y <= std::min(cells - 1, cy + 1); ++y)
                    for (int i : bucket[size_t(x) * cells + y])
                        if (i != a && corvel::length(r.points[i] - r.points[a]) <= kReach) near.push_back(i);
            if (!near.empty())
                r.segments.emplace_back(
                    a, near[std::uniform_int_distribution<int>(0, int(near.size()) - 1)(rng)]);
        }
        return r;
    }();
    return in;
}

// Thread CPU time: the ratio stays meaningful on a loaded machine.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double ours_seconds = 0;

void BM_ConstrainedDelaunay_Ours(benchmark::State& state) {
    const Input& in = input();
    double total = 0;
    size_t triangles = 0, added = 0;
    for (auto _ : state) {
        std::vector<v2> points = in.points;
        std::vector<v2i> segments = in.segments;
        std::vector<corvel::vec_t<3, int>> result;
        const double start = cpu_seconds();
        corvel::constrained_delaunay(result, points, segments, true);
        total += cpu_seconds() - start;
        triangles = result.size();
        added = points.size() - in.points.size();
        benchmark::DoNotOptimize(result.data());
    }
    ours_seconds = total / double(state.iterations());
    state.counters["triangles"] = double(triangles);
    state.counters["crossings"] = double(added);
}
BENCHMARK(BM_ConstrainedDelaunay_Ours)->Unit(benchmark::kMillisecond)->Iterations(10);

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Tds = CGAL::Triangulation_data_structure_2<CGAL::Triangulation_vertex_base_2<K>,
                                                 CGAL::Constrained_triangulation_face_base_2<K>>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::Exact_predicates_tag>;

void BM_ConstrainedDelaunay_CGAL(benchmark::State& state) {
    const Input& in = input();
    std::vector<K::Point_2> points;
    for (const v2& p : in.points) points.emplace_back(p[0], p[1]);
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    for (const v2i& s : in.segments) segments.emplace_back(std::size_t(s[0]), std::size_t(s[1]));
    double total = 0;
    size_t triangles = 0, added = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        auto cdt = std::make_unique<Cdt>();
        cdt->insert_constraints(points.begin(), points.end(), segments.begin(), segments.end());
        total += cpu_seconds() - start;
        triangles = cdt->number_of_faces();
        added = cdt->number_of_vertices() - points.size();
        state.PauseTiming();  // the triangulation's destruction is not timed
        cdt.reset();
        state.ResumeTiming();
    }
    const double cgal_seconds = total / double(state.iterations());
    state.counters["triangles"] = double(triangles);
    state.counters["crossings"] = double(added);
    if (ours_seconds > 0) state.counters["ours_over_cgal"] = ours_seconds / cgal_seconds;
}
BENCHMARK(BM_ConstrainedDelaunay_CGAL)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// The triangle tree's comparison with CGAL's AABB tree shares this unit.
#include "abb_tree_vs_cgal.h"
