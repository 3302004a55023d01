// Slicing a torus through the box tree beside a brute-force pass that cuts
// every triangle with every plane, on the same model and planes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "ExternalLibraries/Corvel/base/src/plane.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"

using namespace corvel;

namespace {

using clock_type = std::chrono::steady_clock;

// Torus about z: 2 * slices * stacks triangles.
std::vector<triangle_t<3>> torus(double major, double minor, int slices, int stacks) {
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * i / slices, v = 2 * M_PI * j / stacks, r = major + minor * std::cos(v);
        return vec_t<3, double>(r * std::cos(u), r * std::sin(u), minor * std::sin(v));
    };
    std::vector<triangle_t<3>> out;
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            out.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            out.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return out;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// range(0): triangles (2 * slices * stacks), range(1): planes.
void BM_SlicesTreeVsBrute(benchmark::State& state) {
    const int triangles = static_cast<int>(state.range(0)), planes = static_cast<int>(state.range(1));
    const int stacks = triangles >= 1000000 ? 500 : triangles >= 100000 ? 100 : 50;
    const int slices = triangles / (2 * stacks);
    const double minor = 3;
    const std::vector<triangle_t<3>> tris = torus(10, minor, slices, stacks);
    std::vector<double> depths;
    for (int i = 0; i < planes; ++i) depths.push_back(-minor + 2 * minor * (i + 0.5) / planes + 1e-7);

    const auto built = clock_type::now();
    abb_tree_t<3, 2> tree(tris);
    const double tree_seconds = seconds_since(built);
    prop_manager props;
    slicer::register_props(props);
    props.set<std::vector<double>>("depths1", depths);

    double slice_seconds = 0, brute_seconds = 0;
    size_t made = 0, brute_segments = 0;
    for (auto _ : state) {
        auto t = clock_type::now();
        made = slicer::make_slices(tree, props, mat_t<3>::identity()).size();
        slice_seconds = seconds_since(t);

        t = clock_type::now();
        brute_segments = 0;
        for (double d : depths) {
            const plane_t plane(vec_t<3, double>(0, 0, d), vec_t<3, double>(0, 0, 1));
            segment_t<3> s;
            for (const auto& tri : tris) brute_segments += is_intersect_triangle_plane(tri, plane, &s);
        }
        brute_seconds = seconds_since(t);
    }
    state.counters["slices"] = static_cast<double>(made);
    state.counters["segments"] = static_cast<double>(brute_segments);
    state.counters["tree_build_s"] = tree_seconds;
    state.counters["make_slices_s"] = slice_seconds;
    state.counters["brute_cut_s"] = brute_seconds;
    state.counters["brute_over_tree"] = brute_seconds / (slice_seconds + tree_seconds);
}
BENCHMARK(BM_SlicesTreeVsBrute)
    ->ArgsProduct({{10000, 100000, 1000000}, {10, 100, 1000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
