// The slicer: cutting a torus through the box tree beside a brute-force pass
// over every triangle and plane, splitting, and every stage of the road.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "ExternalLibraries/Corvel/base/src/colors.h"
#include "ExternalLibraries/Corvel/base/src/grid-map.h"
#include "ExternalLibraries/Corvel/base/src/plane.h"
#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-layers.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-notch.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-split.h"

using namespace corvel;

namespace {

using clock_type = std::chrono::steady_clock;

// Torus about z: 2 * slices * stacks triangles.
std::vector<triangle_t<3>> torus(double major, double minor, int slices, int stacks) {
    // The angles are computed straight from i and j with no wrapping, so the closing column i + 1
    // = slices is evaluated at 2 pi and agrees with column 0 only to rounding.
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * i / slices, v = 2 * M_PI * j / stacks, r = major + minor * std::cos(v);
        return vec_t<3, double>(r * std::cos(u), r * std::sin(u), minor * std::sin(v));
    };
    std::vector<triangle_t<3>> out;
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            // Both triangles run along u first and then v, which makes the normals point out of
            // the tube: at i = j = 0 the edges go along +y and +z, and y x z is +x. They share the
            // diagonal from (i, j) to (i + 1, j + 1), so the quads leave no gap.
            out.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            out.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return out;
}

// This is wall time, unlike the thread CPU time of a clock_gettime timer, so other load on the
// machine shows up in the stage counters.
double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// range(0): triangles (2 * slices * stacks), range(1): planes.
void BM_SlicesTreeVsBrute(benchmark::State& state) {
    const int triangles = static_cast<int>(state.range(0)), planes = static_cast<int>(state.range(1));
    // The stack counts are picked so that 2 * stacks divides each size exactly: 10000 gives 50
    // stacks and 100 slices, 100000 gives 100 and 500, and 1000000 gives 500 and 1000. A size that
    // does not divide would be rounded down, and the mesh would be smaller than its label.
    const int stacks = triangles >= 1000000 ? 500 : triangles >= 100000 ? 100 : 50;
    const int slices = triangles / (2 * stacks);
    const double minor = 3;
    const std::vector<triangle_t<3>> tris = torus(10, minor, slices, stacks);
    std::vector<double> depths;
    // Planes sit at the middle of equal bands, so none touches the torus's top or bottom at z = 3
    // and -3. With 10 planes, i = 7 gives -3 + 6 * 0.75 = 1.5; the extra 1e-7 moves it off such a
    // round height, where a vertex could lie exactly in the plane.
    for (int i = 0; i < planes; ++i) depths.push_back(-minor + 2 * minor * (i + 0.5) / planes + 1e-7);

    // The tree is built once, before the measured loop, so its cost is in neither the library's
    // own time nor slice_seconds. It is reported apart and added back only in the last ratio.
    const auto built = clock_type::now();
    abb_tree_t<3, 2> tree(tris);
    const double tree_seconds = seconds_since(built);
    prop_manager props;
    slicer::register_props(props);
    props.set<std::vector<double>>("depths1", depths);

    double slice_seconds = 0, brute_seconds = 0, tree_cut_seconds = 0;
    size_t made = 0, brute_segments = 0;
    for (auto _ : state) {
        auto t = clock_type::now();
        // Only the count is kept, so the temporary list is destroyed within this statement and
        // releasing it is part of the measured time.
        made = slicer::make_slices(tree, props, mat_t<3>::identity()).size();
        slice_seconds = seconds_since(t);

        // The same cuts through the tree alone, chained into loops.
        t = clock_type::now();
        size_t tree_segments = 0;
        for (double d : depths) {
            const slicer::plane_section_t section =
                slicer::plane_section(tree, plane_t(vec_t<3, double>(0, 0, d), vec_t<3, double>(0, 0, 1)));
            // A loop counts as its number of points and an unchained piece as one. The sum is not
            // reported; it gives DoNotOptimize a result that depends on every cut.
            for (const auto& loop : section.loops) tree_segments += loop.size();
            tree_segments += section.loose.size();
        }
        tree_cut_seconds = seconds_since(t);
        benchmark::DoNotOptimize(tree_segments);

        t = clock_type::now();
        brute_segments = 0;
        for (double d : depths) {
            const plane_t plane(vec_t<3, double>(0, 0, d), vec_t<3, double>(0, 0, 1));
            segment_t<3> s;
            // Every plane meets every triangle, so the largest case makes 1000000 * 1000 = 10^9
            // tests. The segment s is overwritten each time and nothing is chained, which leaves
            // this pass with less to do per hit than the tree pass.
            for (const auto& tri : tris) brute_segments += is_intersect_triangle_plane(tri, plane, &s);
        }
        brute_seconds = seconds_since(t);
    }
    state.counters["slices"] = static_cast<double>(made);
    state.counters["segments"] = static_cast<double>(brute_segments);
    state.counters["tree_build_s"] = tree_seconds;
    state.counters["make_slices_s"] = slice_seconds;
    state.counters["brute_cut_s"] = brute_seconds;
    state.counters["tree_cut_s"] = tree_cut_seconds;
    // This ratio compares cutting alone, with the tree taken as already there. The next one
    // charges the tree's build and uses make_slices in place of the bare cuts, so it shows whether
    // the tree pays off for a single job.
    state.counters["brute_over_tree_cut"] = brute_seconds / tree_cut_seconds;
    state.counters["brute_over_tree_and_slices"] = brute_seconds / (slice_seconds + tree_seconds);
}
// The product gives nine cases. The timings are assigned rather than summed, so with more than one
// iteration the counters would show just the last pass.
BENCHMARK(BM_SlicesTreeVsBrute)
    ->ArgsProduct({{10000, 100000, 1000000}, {10, 100, 1000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The road on a 100k-triangle torus, each stage timed on its own.
// range(0): 0 stacked into 50 layers, 1 waffled into 20 x 20 slices.
void BM_RoadStages(benchmark::State& state) {
    const bool waffle = state.range(0) == 1;
    const std::vector<triangle_t<3>> tris = torus(10, 3, 500, 100);
    // The keys start with a digit because the map sorts by name, which keeps the stages in running
    // order. A stage that is not run has no entry: a waffle shows no 5 or 6, a stack no 4.
    std::map<std::string, double> t;
    size_t sheets = 0, parts_count = 0;
    for (auto _ : state) {
        // Properties and depths are set up inside the loop without pausing, so they count in the
        // benchmark's total but in no stage counter.
        prop_manager props;
        slicer::register_props(props);
        slicer::register_plan_props(props);
        props.set<bool>("is_waffle", waffle);
        props.set<double>("stock_width", 48);
        props.set<double>("stock_height", 48);
        std::vector<double> z, y;
        // Stacked, the 50 planes are 0.12 apart from about -2.94; waffled, the 20 are 0.3 apart
        // from about -2.85.
        for (int i = 0; i < (waffle ? 20 : 50); ++i)
            z.push_back(-3 + 6 * (i + 0.5) / (waffle ? 20 : 50) + 1e-7);
        // The range -13 to 13 is the torus's full reach in y, major 10 plus minor 3, so the 20
        // planes are 1.3 apart and start near -12.35.
        for (int i = 0; i < 20; ++i) y.push_back(-13 + 26 * (i + 0.5) / 20 + 1e-7);
        props.set<std::vector<double>>("depths1", z);
        props.set<std::vector<double>>("depths2", y);
        // The clock is restarted just before each stage, so the bookkeeping between stages is
        // charged to none of them. Keep that pairing when adding a stage.
        auto at = clock_type::now();
        abb_tree_t<3, 2> tree(tris);
        t["1 tree"] = seconds_since(at);
        at = clock_type::now();
        slice_list_t slices = slicer::make_slices(tree, props, mat_t<3>::identity());
        t["2 slices"] = seconds_since(at);
        slicer::error_list_t errors;
        at = clock_type::now();
        for (const auto& s : slices) slicer::filter_small_parts(s, 0.125);
        t["3 filter"] = seconds_since(at);
        part_list_t biscuits;
        // The stages work on the same slice list one after another, so each one's time depends on
        // what the earlier ones left. Biscuits come back as separate parts, and the list stays
        // empty for a waffle.
        if (waffle) {
            at = clock_type::now();
            slicer::notch(slices, props, errors);
            t["4 notch"] = seconds_since(at);
        } else {
            at = clock_type::now();
            slicer::outline(slices, 0.15);
            t["5 outline"] = seconds_since(at);
            at = clock_type::now();
            biscuits = slicer::add_biscuits(slices, errors, props);
            t["6 biscuits"] = seconds_since(at);
        }
        at = clock_type::now();
        part_list_t parts;
        for (const auto& s : slices) {
            // Each slice is labelled before its parts are gathered, so the layout receives them as
            // labelling left them.
            slicer::label_slice_parts(s);
            parts.insert(parts.end(), s->parts.begin(), s->parts.end());
        }
        t["7 labels"] = seconds_since(at);
        // The biscuits join after the labelling loop, so they are laid out and counted in the
        // parts counter but do not pass through label_slice_parts here.
        parts.insert(parts.end(), biscuits.begin(), biscuits.end());
        at = clock_type::now();
        std::vector<layout_t> layouts;
        slicer::layout_slices(props, layouts, parts, errors, 0);
        t["8 layout"] = seconds_since(at);
        at = clock_type::now();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "corvel-road-bench";
        std::filesystem::create_directories(dir);
        // Only the last layout is written, and back() needs at least one to exist. Every sheet
        // reuses the same file name and replaces the one before, so disk use stays at one sheet
        // however many there are.
        for (size_t i = 0; i < layouts.back().size(); ++i) {
            FILE* f = std::fopen((dir / "sheet.eps").c_str(), "w");
            // The page is the 48 x 48 stock size set above, and the 72 must match the one given to
            // print_at; change them together.
            write_eps_header(f, vec_t<2, double>(48, 48), vec_t<2, double>(0, 0), 72, 0, false);
            ps_plotter_t plotter(f);
            for (const auto& placement : layouts.back()[i])
                placement.part->print_at(plotter, placement.position, placement.angle, 72, standard_colors);
            write_eps_trailer(f);
            std::fclose(f);
        }
        // Creating and deleting the directory both fall inside the eps time.
        std::filesystem::remove_all(dir);
        t["9 eps"] = seconds_since(at);
        sheets = layouts.back().size();
        parts_count = parts.size();
    }
    for (const auto& [name, seconds] : t) state.counters[name] = seconds;
    state.counters["parts"] = static_cast<double>(parts_count);
    state.counters["sheets"] = static_cast<double>(sheets);
}
BENCHMARK(BM_RoadStages)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Splitting one long part on a 10 x 1 and a 50 x 50 grid of pages.
void BM_SplitPart(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), k = static_cast<int>(state.range(1));
    boost::shared_ptr<part_t> part(new part_t(4, 0.02));
    // The part is one unit short of n by k cells of 10: Args 10, 1 give 99 x 9. The waves add at
    // most 0.3 at each edge, so the height stays within 9.6 and does not spill into another row.
    const double w = 10.0 * n - 1, h = 10.0 * k - 1;
    polygon_t wavy;
    // The lower edge runs left to right and the upper one right to left, which makes one
    // counterclockwise loop of 402 points. The first point is not repeated at the end.
    for (int i = 0; i <= 200; ++i) wavy.push_back(vec_t<2, double>(w * i / 200, 0.3 * std::sin(i * 0.7)));
    for (int i = 200; i >= 0; --i) wavy.push_back(vec_t<2, double>(w * i / 200, h + 0.3 * std::sin(i * 0.5)));
    part->install_polygon(wavy, vec_t<3, double>(0, 0, 1), 0);
    part->name.push_back('P');
    size_t chunks = 0;
    for (auto _ : state) chunks = slicer::split_part(part, vec_t<2, double>(10.5, 10.5), 0.5, 0.002).size();
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_SplitPart)->Args({10, 1})->Args({50, 50})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Notching an n x n waffle of a cube (n Z and n Y slices, each one part).
void BM_Notch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<triangle_t<3>> cube;
    const vec_t<3, double> c[8] = {{-10, -10, -10}, {10, -10, -10}, {10, 10, -10}, {-10, 10, -10},
                                   {-10, -10, 10},  {10, -10, 10},  {10, 10, 10},  {-10, 10, 10}};
    // Corners are listed so that each face's normal points outward: the bottom starts 0, 3, 2,
    // going +y then +x, and y x x is -z.
    const int q[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (const auto& f : q) {
        cube.emplace_back(c[f[0]], c[f[1]], c[f[2]]);
        cube.emplace_back(c[f[0]], c[f[2]], c[f[3]]);
    }
    abb_tree_t<3, 2> tree(cube);
    std::vector<double> depths;
    // With n = 50 the planes run from -9.8 to 9.8 in steps of 0.4. All the cube's vertices are at
    // 10 or -10, so no plane meets one and no small shift is needed. The cube is symmetric, so the
    // same list serves both directions.
    for (int i = 0; i < n; ++i) depths.push_back(-10 + 20 * (i + 0.5) / n);
    for (auto _ : state) {
        state.PauseTiming();
        prop_manager props;
        slicer::register_props(props);
        props.set<bool>("is_waffle", true);
        // Slices are 20 / n apart, so 10 / n is half the spacing and keeps neighbours from
        // overlapping. At n = 50 the limit is 0.2 and 0.155 stands; at n = 200 it is 0.05 against
        // a spacing of 0.1.
        props.set<double>("stock_depth", std::min(0.155, 10.0 / n));
        props.set<std::vector<double>>("depths1", depths);
        props.set<std::vector<double>>("depths2", depths);
        // Slices are made afresh in each iteration with the timer paused, so notch starts from
        // uncut ones and slicing is left out of the time.
        slice_list_t slices = slicer::make_slices(tree, props, mat_t<3>::identity());
        slicer::error_list_t errors;
        state.ResumeTiming();
        slicer::notch(slices, props, errors);
    }
}
BENCHMARK(BM_Notch)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// Labelling a thin comb: a narrow spine with many fine teeth, nothing roomy.
void BM_LabelPart(benchmark::State& state) {
    const int teeth = static_cast<int>(state.range(0));
    // The outline goes along the bottom and returns over the teeth from right to left,
    // counterclockwise. The spine is 0.2 high and each tooth 0.1 wide, from i + 0.5 to i + 0.6,
    // reaching up to 5. There are 4 * teeth + 3 points: 67 for 16 teeth, 1027 for 256.
    polygon_t comb = {vec_t<2, double>(0, 0), vec_t<2, double>(teeth, 0)};
    for (int i = teeth - 1; i >= 0; --i) {
        comb.push_back(vec_t<2, double>(i + 0.6, 0.2));
        comb.push_back(vec_t<2, double>(i + 0.6, 5));
        comb.push_back(vec_t<2, double>(i + 0.5, 5));
        comb.push_back(vec_t<2, double>(i + 0.5, 0.2));
    }
    comb.push_back(vec_t<2, double>(0, 0.2));
    for (auto _ : state) {
        state.PauseTiming();
        // A new part per iteration means label_part never meets one that already carries a label.
        boost::shared_ptr<part_t> part(new part_t(4, 0.02));
        part->install_polygon(comb, vec_t<3, double>(0, 0, 1), 0);
        part->name = std::string("Z-12-3");
        state.ResumeTiming();
        slicer::label_part(part);
    }
}
BENCHMARK(BM_LabelPart)->Arg(16)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// Outlines for 200 stacked layers of a detailed sphere.
void BM_Outline(benchmark::State& state) {
    std::vector<triangle_t<3>> sphere;
    const int nu = 256, nv = 128;
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * i / nu, v = M_PI * j / nv;
        return vec_t<3, double>(10 * std::sin(v) * std::cos(u), 10 * std::sin(v) * std::sin(u),
                                10 * std::cos(v));
    };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // At the poles a whole row of points falls together, so one triangle of each quad
            // would have no area. The two tests drop it at j = 0 and at j = nv - 1, leaving 2 *
            // 256 * 128 - 2 * 256 = 65024 triangles.
            if (j > 0) sphere.emplace_back(at(i, j), at(i, j + 1), at(i + 1, j));
            if (j + 1 < nv) sphere.emplace_back(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
        }
    abb_tree_t<3, 2> tree(sphere);
    prop_manager props;
    slicer::register_props(props);
    // No depths are given here, so the layers follow from this thickness: a height of 20 over 0.1
    // is 200.
    props.set<double>("slice_depth", 0.1);
    const slice_list_t slices = slicer::make_slices(tree, props, mat_t<3>::identity());
    // The slices are made once outside the loop and shared by its iterations. The single iteration
    // set below means outline meets them fresh.
    for (auto _ : state) slicer::outline(slices, 0.1);
    state.counters["layers"] = static_cast<double>(slices.size());
}
BENCHMARK(BM_Outline)->Iterations(1)->Unit(benchmark::kMillisecond);

// The mark search's map over a window around a sliver overlap (the seam of
// two chunks of the next layer), which finds no place: range(0) 0 builds the
// cell array, 1 the line-by-line clearances; range(1) is the window's half
// side in cells (256 is the widest search).
void BM_MarkSearchMap(benchmark::State& state) {
    const bool lines = state.range(0) != 0;
    const double k = static_cast<double>(state.range(1)), g = 0.0375;
    const polygons_t sliver = {{vec_t<2, double>(0, 0), vec_t<2, double>(1e-7, 0), vec_t<2, double>(1e-7, 10),
                                vec_t<2, double>(0, 10)}};
    // The factor 0.9999 keeps the window just under a whole number of cells, so rounding up cannot
    // add one: for k = 16 the width is 1.19988, or 31.9968 cells of 0.0375, which rounds up to 32.
    const vec_t<2, double> start(0, 5), half(k * 0.9999 * g, k * 0.9999 * g);
    const box_t<2, double> window(start - half, start + half);
    bool found = false;
    for (auto _ : state) {
        vec_t<2, double> at;
        // Both branches build the map and search it within the timed expression, with equal
        // arguments. The sliver is 1e-7 wide against a cell of 0.0375, so the search cannot stop
        // early at a fit.
        if (lines)
            found = fits_lines_t(g, window, sliver).nearest_fit(0.1125, 0.05625, 0.4, 5, at);
        else
            found = fits_map_t(g, window, sliver).nearest_fit(0.1125, 0.05625, 0.4, 5, at);
        benchmark::DoNotOptimize(at);
    }
    // Expected to be 0 in both variants; a 1 would mean the search ended at a fit and the time is
    // no longer that of a full failure.
    state.counters["found"] = found;
}
BENCHMARK(BM_MarkSearchMap)->ArgsProduct({{0, 1}, {16, 256}})->Unit(benchmark::kMicrosecond);

// Registration marks between identical layers of a 100 x 100 square split
// for a 15.6 x 11.6 page: every chunk meets its twin and, along the seams,
// slivers of its neighbours' twins. range(0): layers.
void BM_BiscuitsOnSplitLayers(benchmark::State& state) {
    const int layers = static_cast<int>(state.range(0));
    prop_manager props;
    slicer::register_props(props);
    boost::shared_ptr<part_t> square(new part_t(4, 0.02));
    square->install_polygon(box_polygon(vec_t<2, double>(50, 50), vec_t<2, double>(50, 50)),
                            vec_t<3, double>(0, 0, 1), 0);
    square->name.push_back('1');
    size_t biscuits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        slice_list_t slices;
        // The square is split again for each layer so that no two layers share chunk objects.
        // Layers are numbered from 1 and rise by 0.155, so six of them lie at 0 to 0.775. The
        // splitting happens while the timer is paused.
        for (int l = 0; l < layers; ++l)
            slices.push_back(boost::shared_ptr<slice_t>(
                new slice_t("", mat_t<3>::identity(), l + 1, 0.155 * l,
                            slicer::split_part(square, vec_t<2, double>(15.48, 11.48), 1.0, 0))));
        std::vector<boost::shared_ptr<corvel::error_t>> errors;
        state.ResumeTiming();
        biscuits = slicer::add_biscuits(slices, errors, props).size();
    }
    state.counters["biscuits"] = static_cast<double>(biscuits);
}
BENCHMARK(BM_BiscuitsOnSplitLayers)->Arg(6)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
