// A layer's regions: which outline holds which hole, for a section of many
// separate pieces (a voxel or particle model, a field of pillars) and for a
// plate of many holes, and the whole of one layer of pillars as the slicer
// cuts and counts it. Each is run at about 12,500, 25,000, 50,000 and 100,000
// regions: "us_per_region" stays about the same as the regions double when
// the work grows near linearly with them (processor time).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/plane.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"

using namespace corvel;

namespace {

using vec2 = vec_t<2, double>;
using vec3 = vec_t<3, double>;

polygon_t square(double x, double y, double side) {
    return {vec2(x, y), vec2(x + side, y), vec2(x + side, y + side), vec2(x, y + side)};
}

// The side of the square grid of about n regions.
int grid_side(long n) { return static_cast<int>(std::lround(std::sqrt(static_cast<double>(n)))); }

// The processor time of this process: the machine is shared, and a wall
// clock would time the other work on it too.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void report(benchmark::State& state, double seconds, double regions) {
    state.counters["regions"] = regions;
    state.counters["us_per_region"] = 1e6 * seconds / regions / static_cast<double>(state.iterations());
}

// Parts made of the polygons, each iteration timed.
void time_regions(benchmark::State& state, const polygons_t& polygons) {
    double seconds = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        const part_list_t parts = polygons_to_parts(polygons, 0, 0, 0);
        seconds += cpu_seconds() - start;
        benchmark::DoNotOptimize(parts.size());
    }
    report(state, seconds, static_cast<double>(polygons.size()));
}

// range(0) regions: 0.3 squares 0.5 apart, each a little larger than the
// last (so areas differ, as a real section's do).
void BM_SeparateRegions(benchmark::State& state) {
    const int side = grid_side(state.range(0));
    polygons_t squares;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j)
            squares.push_back(square(0.5 * i, 0.5 * j, 0.3 + 1e-7 * (i * side + j)));
    time_regions(state, squares);
}

// range(0) holes in a round plate of 2,000 sides (a perforated panel): each
// hole is tried against the plate's outline.
void BM_PlateOfHoles(benchmark::State& state) {
    const int side = grid_side(state.range(0));
    const double radius = 0.5 * side * std::sqrt(2.0) + 1;
    polygons_t polygons;
    polygon_t plate;
    for (int k = 0; k < 2000; ++k)
        plate.push_back(vec2(radius * std::cos(2 * M_PI * k / 2000), radius * std::sin(2 * M_PI * k / 2000)));
    polygons.push_back(plate);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            polygon_t hole = square(0.5 * (i - side / 2), 0.5 * (j - side / 2), 0.3);
            polygons.emplace_back(hole.rbegin(), hole.rend());
        }
    time_regions(state, polygons);
}

// One layer of range(0) pillars as the slicer cuts it: the section through
// the box tree, its regions made parts, and the parts counted as the
// slicing stage counts them before it refuses the run.
void BM_LayerOfPillars(benchmark::State& state) {
    const int side = grid_side(state.range(0));
    std::vector<triangle_t<3>> triangles;
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            const double x0 = 0.5 * i, y0 = 0.5 * j, x1 = x0 + 0.3, y1 = y0 + 0.3;
            const vec3 c[8] = {vec3(x0, y0, 0), vec3(x1, y0, 0), vec3(x1, y1, 0), vec3(x0, y1, 0),
                               vec3(x0, y0, 1), vec3(x1, y0, 1), vec3(x1, y1, 1), vec3(x0, y1, 1)};
            const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                      {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
            for (const auto& f : faces) triangles.emplace_back(c[f[0]], c[f[1]], c[f[2]]);
        }
    const abb_tree_t<3, 2> tree(triangles);
    prop_manager props;
    slicer::register_props(props);
    slicer::register_plan_props(props);
    mat_t<3> frame;
    frame.set_column(0, vec3(1, 0, 0));
    frame.set_column(1, vec3(0, 1, 0));
    frame.set_column(2, vec3(0, 0, 1));
    double seconds = 0, parts = 0;
    for (auto _ : state) {
        const double start = cpu_seconds();
        const polygons_t section =
            slicer::section_polygons(tree, plane_t(vec3(0, 0, 0.5), vec3(0, 0, 1)), frame);
        const boost::shared_ptr<slice_t> slice = slicer::make_slice("", frame, 1, section, props, 0.5);
        slicer::parts_counter_t counter(props);
        counter.add(*slice);
        seconds += cpu_seconds() - start;
        parts = counter.count().pieces;
    }
    report(state, seconds, parts);
}

}  // namespace

BENCHMARK(BM_SeparateRegions)->Arg(12544)->Arg(25088)->Arg(50176)->Arg(100352)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlateOfHoles)->Arg(12544)->Arg(25088)->Arg(50176)->Arg(100352)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerOfPillars)
    ->Arg(12544)
    ->Arg(25088)
    ->Arg(50176)
    ->Arg(100352)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
