// The simple layout on random rectangles: time, and sheets used beside the
// area bound ceil(sum of padded box areas / sheet area).
#include <benchmark/benchmark.h>

#include <cmath>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"

using namespace corvel;

namespace {

void BM_LayoutSimple(benchmark::State& state) {
    const double W = 600, H = 400, margin = 2;
    // The fixed seed gives the same rectangles on every run, and w is drawn before h, so a smaller
    // part count uses the first parts of a larger one.
    boost::random::mt19937 gen(5);
    boost::random::uniform_real_distribution<double> u(10, 150);
    part_list_t parts;
    double padded_area = 0;
    for (int i = 0; i < state.range(0); ++i) {
        const double w = u(gen), h = u(gen);
        boost::shared_ptr<part_t> part(new part_t(1, 0.1));
        part->install_polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}, vec_t<3, double>(0, 0, 1), 0);
        parts.push_back(part);
        // The margin counts on both sides of each box: a 10 x 10 part takes 14 x 14 = 196 of the
        // bound's area.
        padded_area += (w + 2 * margin) * (h + 2 * margin);
    }
    size_t sheets = 0;
    for (auto _ : state) sheets = layout_parts_simple(parts, W, H, margin).size();
    // Part sheets round up: 500,000 of padded area over 240,000 a sheet is 2.08, so 3. With 100
    // parts or more it is at least 1, so the ratio below can divide by it.
    const double bound = std::ceil(padded_area / (W * H));
    state.counters["sheets"] = static_cast<double>(sheets);
    state.counters["area_bound"] = bound;
    state.counters["sheets_vs_bound"] = sheets / bound;
}
BENCHMARK(BM_LayoutSimple)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond);

}  // namespace
