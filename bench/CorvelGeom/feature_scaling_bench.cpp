// How the work on a part grows with what it holds: its notches, its
// registration marks and its outline's points. Each benchmark runs at a
// size and at twice it; the counter per_feature_us (the time over the
// notches, marks or points) stays about level when the work grows with
// their number, and would double with each doubling were it their square.
// Times are the thread's processor time, so a loaded machine reads alike.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include "ExternalLibraries/Corvel/geom/src/slicer-layers.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-notch.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"

using namespace corvel;

namespace {

using vec2 = vec_t<2, double>;
using vec3 = vec_t<3, double>;

// The calling thread's processor time: the machine may be shared.
double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A box of the given sides with its least corner at the origin.
std::vector<triangle_t<3>> box(double x, double y, double z) {
    const vec3 c[8] = {{0, 0, 0}, {x, 0, 0}, {x, y, 0}, {0, y, 0},
                       {0, 0, z}, {x, 0, z}, {x, y, z}, {0, y, z}};
    const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    std::vector<triangle_t<3>> out;
    for (const auto& f : q) {
        out.emplace_back(c[f[0]], c[f[1]], c[f[2]]);
        out.emplace_back(c[f[0]], c[f[2]], c[f[3]]);
    }
    return out;
}

// An upright prism on a regular n-gon of the given diameter, height tall.
std::vector<triangle_t<3>> cylinder(int n, double diameter, double height) {
    const double r = diameter / 2;
    std::vector<triangle_t<3>> out;
    const vec3 bottom(r, r, 0), top(r, r, height);
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, b = 2 * M_PI * (i + 1) / n;
        const vec3 p(r + r * std::cos(a), r + r * std::sin(a), 0),
            q(r + r * std::cos(b), r + r * std::sin(b), 0);
        const vec3 P = p + vec3(0, 0, height), Q = q + vec3(0, 0, height);
        out.emplace_back(bottom, q, p);
        out.emplace_back(top, P, Q);
        out.emplace_back(p, q, Q);
        out.emplace_back(p, Q, P);
    }
    return out;
}

// Notching a 3 x 3.2 in block range(0) x 0.16 in long into as many
// crossing slices 0.16 in apart and 20 slices along it: each of the 20
// long parts takes range(0) notches, each with its number.
void BM_NotchesOnAPart(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const double length = 0.16 * n;
    const abb_tree_t<3, 2> tree(box(3, 3.2, length));
    std::vector<double> across, along;
    for (int i = 0; i < n; ++i) across.push_back(0.16 * (i + 0.5));
    for (int i = 0; i < 20; ++i) along.push_back(0.16 * (i + 0.5));
    double seconds = 0;
    for (auto _ : state) {
        prop_manager props;
        slicer::register_props(props);
        props.set<bool>("is_waffle", true);
        props.set<std::vector<double>>("depths1", across);
        props.set<std::vector<double>>("depths2", along);
        slice_list_t slices = slicer::make_slices(tree, props, mat_t<3>::identity());
        slicer::error_list_t errors;
        const double start = thread_seconds();
        slicer::notch(slices, props, errors);
        seconds += thread_seconds() - start;
    }
    state.counters["per_feature_us"] = 1e6 * seconds / state.iterations() / (20.0 * n);
}
BENCHMARK(BM_NotchesOnAPart)->Arg(1250)->Arg(2500)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Registration marks tying one round part of 2,000 points to range(0)
// small parts of the layer above it, two marks each where they have room.
// With range(1) 0 the small parts lie 1 in apart on a square grid, the
// round part about them; with 1 they lie on its edge, half in and half
// out, 1.4 in apart along it, so each overlap is worked out from the round
// part's edges near the small one. With 2 they cross its edge so from the
// layer below, each small part's marks sought from it to the round one.
// At most 127 small parts, two marks each: a part takes no more than 255.
// Either way twice the parts are twice the marks, as crowded.
void BM_MarksOnAPart(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool crossing = state.range(1) != 0, small_below = state.range(1) == 2;
    prop_manager props;
    slicer::register_props(props);
    const int side = static_cast<int>(std::ceil(std::sqrt(n)));
    const double centre = crossing ? 0 : 2.5 + side;
    const double radius = crossing ? 2 * 0.7 * n / (2 * M_PI) : 1.5 * side + 2;
    polygon_t round;
    for (int i = 0; i < 2000; ++i) {
        const double a = 2 * M_PI * i / 2000;
        round.push_back(vec2(centre + radius * std::cos(a), centre + radius * std::sin(a)));
    }
    double seconds = 0;
    size_t marks = 0;
    for (auto _ : state) {
        part_list_t below(1, boost::shared_ptr<part_t>(new part_t(4, 0.02))), above;
        below[0]->install_polygon(round, vec3(0, 0, 1), 0);
        below[0]->name.push_back('1');
        for (int k = 0; k < n; ++k) {
            boost::shared_ptr<part_t> small(new part_t(4, 0.02));
            const double a = 2 * M_PI * (k + 0.5) / n;
            const vec2 at = crossing ? vec2(radius * std::cos(a), radius * std::sin(a))
                                     : vec2(3.5 + 2.0 * (k % side), 3.5 + 2.0 * (k / side));
            small->install_polygon(box_polygon(at, vec2(0.6, 0.6)), vec3(0, 0, 1), 0);
            small->name.append(std::to_string(k + 2));
            above.push_back(small);
        }
        if (small_below) std::swap(below, above);
        slice_list_t slices = {
            boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), 1, 0, below)),
            boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), 2, 0.155, above))};
        std::vector<boost::shared_ptr<corvel::error_t>> errors;
        const double start = thread_seconds();
        marks = slicer::add_biscuits(slices, errors, props).size();
        seconds += thread_seconds() - start;
    }
    state.counters["marks"] = static_cast<double>(marks);
    // Each small part is tried, whether or not a mark finds room on it.
    state.counters["per_part_us"] = 1e6 * seconds / state.iterations() / n;
    state.counters["per_feature_us"] = 1e6 * seconds / state.iterations() / std::max<double>(1, marks);
}
BENCHMARK(BM_MarksOnAPart)
    ->ArgsProduct({{30, 60, 120}, {0, 1, 2}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The whole making of parts (notches aside) for 20 layers of an upright
// cylinder 11 in across of range(0) sides: outlines, marks, labels.
void BM_OutlinePoints(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const abb_tree_t<3, 2> tree(cylinder(n, 11, 0.155 * 20 - 0.01));
    double seconds = 0;
    for (auto _ : state) {
        prop_manager props;
        slicer::register_props(props);
        slicer::register_plan_props(props);
        props.set<double>("stock_width", 16);
        props.set<double>("stock_height", 12);
        slice_list_t slices = slicer::make_slices(tree, props, mat_t<3>::identity());
        part_list_t biscuits, parts;
        slicer::error_list_t errors;
        const double start = thread_seconds();
        slicer::make_parts(props, slices, biscuits, parts, errors, 0);
        seconds += thread_seconds() - start;
    }
    state.counters["per_feature_us"] = 1e6 * seconds / state.iterations() / (20.0 * n);
}
BENCHMARK(BM_OutlinePoints)->Arg(1000)->Arg(2000)->Arg(4000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
