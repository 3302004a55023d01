// The physics-driven layout beside the guillotine kd-tree packer on the same
// mixed parts (rectangles, L shapes and 32-gons of 20 to 120 mm) on 600 x 400
// sheets: time, sheets used and coverage per sheet of each, and the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"

using namespace corvel;

namespace {

// Shapes cycle by i % 3 and the seed is fixed, so a given n always yields the same parts, and the
// first 30 of 100 are the parts of the 30 run.
part_list_t mixed_parts(int n) {
    boost::random::mt19937 gen(17);
    boost::random::uniform_real_distribution<double> size(20, 120);
    part_list_t parts;
    for (int i = 0; i < n; ++i) {
        // Both sizes are drawn for each part, though the 32-gon uses only w, so every part takes
        // two draws whatever its shape.
        const double w = size(gen), h = size(gen);
        polygon_t poly;
        switch (i % 3) {
            case 0:
                poly = {{0, 0}, {w, 0}, {w, h}, {0, h}};
                break;
            case 1: {
                // A third of the shorter side keeps both arms thinner than the box, so the outline
                // cannot cross itself: 60 x 90 gives arms 20 wide.
                const double t = std::min(w, h) / 3;
                poly = {{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}};
                break;
            }
            default:
                // The polygon has diameter w and is centred on the origin, so unlike the other two
                // shapes it has negative coordinates.
                for (int k = 0; k < 32; ++k)
                    poly.push_back(vec_t<2, double>(w / 2 * std::cos(2 * M_PI * k / 32),
                                                    w / 2 * std::sin(2 * M_PI * k / 32)));
        }
        boost::shared_ptr<part_t> part(new part_t(1, 0.1));
        part->install_polygon(poly, vec_t<3, double>(0, 0, 1), 0);
        // Built and moved in, not "p" + ... or a literal assigned: g++ 12 at -O3 reports a false
        // overlap (-Wrestrict) in the string's replace.
        std::string name = "p";
        name += std::to_string(1000 + i);
        part->name = std::move(name);
        parts.push_back(part);
    }
    return parts;
}

// An empty list gives 0 instead of the NaN of 0 / 0.
double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
}

void BM_LayoutBox2DBesideSimple(benchmark::State& state) {
    const double W = 600, H = 400;
    const part_list_t parts = mixed_parts(static_cast<int>(state.range(0)));
    prop_manager props;
    // No property is set after this, so the physics layout runs on the values registered here.
    register_layout_props(props);
    double physics_s = 0, simple_s = 0;
    layout_t physics, simple;
    std::size_t frames = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        // The driver logs its progress; keep it off the benchmark's table.
        std::fflush(stdout);
        // The redirection works on descriptor 1 itself, so it catches output however it is
        // written. The flush before it sends text already buffered to the real output; the one
        // after the layout empties the driver's text into /dev/null before descriptor 1 is
        // restored.
        const int saved = dup(1), sink = open("/dev/null", O_WRONLY);
        dup2(sink, 1);
        const auto t0 = clock::now();
        frames_t out = layout_parts_box2d(parts, W, H, props);
        const auto t1 = clock::now();
        std::fflush(stdout);
        dup2(saved, 1);
        close(sink);
        close(saved);
        simple = layout_parts_simple(parts, W, H, 1);
        const auto t2 = clock::now();
        physics_s += std::chrono::duration<double>(t1 - t0).count();
        simple_s += std::chrono::duration<double>(t2 - t1).count();
        frames = out.size();
        // The last frame stands for the finished physics layout, so the driver must return at
        // least one frame.
        physics = out.back();
        benchmark::DoNotOptimize(simple);
    }
    const double it = static_cast<double>(state.iterations());
    // Coverage and sheet counts come from the last iteration's layouts, while the times are summed
    // over all of them.
    const std::vector<double> pc = layout_coverage(physics, W, H), sc = layout_coverage(simple, W, H);
    state.counters["box2d_ms"] = physics_s / it * 1e3;
    state.counters["simple_ms"] = simple_s / it * 1e3;
    // Both sums cover the same iterations, so their count cancels out; above 1 the physics layout
    // is the slower.
    state.counters["time_ratio"] = physics_s / simple_s;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["box2d_sheets"] = static_cast<double>(physics.size());
    state.counters["simple_sheets"] = static_cast<double>(simple.size());
    // The cast keeps the fraction: 3 sheets against 4 give 0.75, not 0.
    state.counters["sheet_ratio"] = static_cast<double>(physics.size()) / simple.size();
    state.counters["box2d_cov"] = mean(pc);
    state.counters["simple_cov"] = mean(sc);
    // One counter per sheet, numbered from 0, so the set of columns varies with the sheets used.
    for (std::size_t i = 0; i < pc.size(); ++i) state.counters["box2d_cov" + std::to_string(i)] = pc[i];
    for (std::size_t i = 0; i < sc.size(); ++i) state.counters["simple_cov" + std::to_string(i)] = sc[i];
}
BENCHMARK(BM_LayoutBox2DBesideSimple)->Arg(30)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
