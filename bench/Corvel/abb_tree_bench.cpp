// Triangle tree over 1 M random triangles: build, and box, segment, plane
// and nearest queries against a brute-force scan of the same triangles.
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"

using namespace corvel;

namespace {

using v3 = vec_t<3, double>;
// Times each kind of query twice: once through a tree built on first use and then shared, once as
// a linear scan over the same static triangles. Triangles, and then the tree, are made before the
// timed loops that use them, so only the build case measures construction. Each query case starts
// its own generator from the same seed, so a tree case and its scan draw from the same random
// stream, inside the timed loop in both. Building and the inside test have no scan beside them.
constexpr int kTriangles = 1000000;

// The static is filled on the first call and kept, so repeated runs of a benchmark function work
// on one array; the fixed seed repeats it from run to run.
const std::vector<triangle_t<3>>& triangles() {
    static const std::vector<triangle_t<3>> tris = [] {
        std::mt19937 rng(1);
        // Corners lie within 0.01 of the centre on each axis, so a triangle's box is at most 0.02
        // wide and 0.01 on average.
        std::uniform_real_distribution<double> u(0, 1), e(-0.01, 0.01);
        std::vector<triangle_t<3>> out;
        out.reserve(kTriangles);
        for (int i = 0; i < kTriangles; ++i) {
            const v3 c(u(rng), u(rng), u(rng));
            out.emplace_back(c + v3(e(rng), e(rng), e(rng)), c + v3(e(rng), e(rng), e(rng)),
                             c + v3(e(rng), e(rng), e(rng)));
        }
        return out;
    }();
    return tris;
}

// The initialiser calls triangles() first, so that array is complete before the tree and is
// destroyed after it.
const abb_tree_t<3, 2>& tree() {
    static const std::unique_ptr<abb_tree_t<3, 2>> t(new abb_tree_t<3, 2>(triangles()));
    return *t;
}

struct Queries {
    std::mt19937 rng{2};
    std::uniform_real_distribution<double> u{0, 1};
    v3 point() { return v3(u(rng), u(rng), u(rng)); }
    box_t<3, double> box() {
        const v3 c = point();
        // A box of side 0.02 meets a triangle's box with chance 0.02 + 0.01 = 0.03 per axis, so
        // about 27 of the million away from the cube's faces.
        return box_t<3, double>(c - v3(0.01, 0.01, 0.01), c + v3(0.01, 0.01, 0.01));
    }
    // Subtracting 0.5 lets normal components take either sign; the normal is not scaled to unit
    // length.
    plane_t plane() { return plane_t(point(), point() - v3(0.5, 0.5, 0.5)); }
};

// Compares bounding intervals, not the triangle itself. Touching counts: x from 0.30 to 0.31 meets
// a query from 0.31 to 0.33.
bool meets(const triangle_t<3>& t, const box_t<3, double>& q) {
    for (int i = 0; i < 3; ++i) {
        const double lo = std::min({t[0][i], t[1][i], t[2][i]});
        const double hi = std::max({t[0][i], t[1][i], t[2][i]});
        if (lo > q.max[i] || hi < q.min[i]) return false;
    }
    return true;
}

void BM_Build(benchmark::State& state) {
    const auto& tris = triangles();
    for (auto _ : state) {
        // The tree dies at the end of each pass, so its destruction is part of the measured time.
        abb_tree_t<3, 2> t(tris);
        benchmark::DoNotOptimize(t.leaves.data());
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BoxQuery_Tree(benchmark::State& state) {
    const auto& t = tree();
    Queries q;
    std::vector<const abb_leaf_t<3, 2>*> out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later passes seldom allocate.
        out.clear();
        t.intersect_box(q.box(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BoxQuery_Tree)->Unit(benchmark::kMicrosecond);

void BM_BoxQuery_Brute(benchmark::State& state) {
    const auto& tris = triangles();
    Queries q;
    std::vector<int> out;
    for (auto _ : state) {
        out.clear();
        // Drawn once per pass, so that the whole scan tests one box.
        const box_t<3, double> b = q.box();
        for (int i = 0; i < kTriangles; ++i)
            if (meets(tris[i], b)) out.push_back(i);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BoxQuery_Brute)->Unit(benchmark::kMicrosecond);

void BM_SegmentQuery_Tree(benchmark::State& state) {
    const auto& t = tree();
    Queries q;
    std::vector<ray_intersection_result_t<3>> out;
    for (auto _ : state) {
        out.clear();
        t.ray_intersection(q.point(), q.point(), out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SegmentQuery_Tree)->Unit(benchmark::kMicrosecond);

void BM_SegmentQuery_Brute(benchmark::State& state) {
    const auto& tris = triangles();
    Queries q;
    std::vector<int> out;
    for (auto _ : state) {
        out.clear();
        const segment_t<3> s(q.point(), q.point());
        for (int i = 0; i < kTriangles; ++i) {
            v3 point, normal;
            double param = 0, w1 = 0, w2 = 0;
            // A hit counts up to param 1, the segment's end; hits further along the ray are
            // dropped.
            if (intersect_ray_triangle(s, tris[i], point, normal, param, w1, w2) == 1 && param <= 1)
                out.push_back(i);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_SegmentQuery_Brute)->Unit(benchmark::kMicrosecond);

void BM_PlaneQuery_Tree(benchmark::State& state) {
    const auto& t = tree();
    Queries q;
    std::vector<segment_t<3>> out;
    for (auto _ : state) {
        out.clear();
        // Kept in a variable because point and normal must come from the same draw.
        const plane_t p = q.plane();
        t.intersect_plane(p.point, p.normal, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlaneQuery_Tree)->Unit(benchmark::kMicrosecond);

void BM_PlaneQuery_Brute(benchmark::State& state) {
    const auto& tris = triangles();
    Queries q;
    std::vector<segment_t<3>> out;
    for (auto _ : state) {
        out.clear();
        const plane_t p = q.plane();
        segment_t<3> s;
        for (int i = 0; i < kTriangles; ++i)
            if (is_intersect_triangle_plane(tris[i], p, &s)) out.push_back(s);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlaneQuery_Brute)->Unit(benchmark::kMicrosecond);

void BM_Nearest_Tree(benchmark::State& state) {
    const auto& t = tree();
    Queries q;
    for (auto _ : state)
        benchmark::DoNotOptimize(t.closest(q.point(), std::numeric_limits<double>::infinity()));
}
BENCHMARK(BM_Nearest_Tree)->Unit(benchmark::kMicrosecond);

void BM_Nearest_Brute(benchmark::State& state) {
    const auto& tris = triangles();
    Queries q;
    for (auto _ : state) {
        const v3 p = q.point();
        // Starting at infinity lets the first finite distance win; the strict comparison keeps the
        // lowest index among equals.
        double best = std::numeric_limits<double>::infinity();
        int index = -1;
        for (int i = 0; i < kTriangles; ++i) {
            const double dist = triangle_point_distance(p, tris[i]);
            if (dist < best) {
                best = dist;
                index = i;
            }
        }
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_Nearest_Brute)->Unit(benchmark::kMicrosecond);

void BM_Inside_Tree(benchmark::State& state) {
    // Random loose triangles enclose no volume, so the time matters here, not the answer.
    const auto& t = tree();
    Queries q;
    for (auto _ : state) benchmark::DoNotOptimize(t.is_inside(q.point()));
}
BENCHMARK(BM_Inside_Tree)->Unit(benchmark::kMicrosecond);

}  // namespace
