// The plans program, run as a user runs it, on generated models:
//
// BM_InterlockedBesideStacked/N: a UV sphere of about N triangles (radius
// 5 in, 100k: 316 x 158, 1M: 1,002 x 501) turned a quarter about x, so that
// planes of both interlocked families hold mesh edges: interlocked with 25
// slices per family beside the default stacked run on the same file.
// "ratio" is the interlocked run's wall time over the stacked run's (the
// goal is at most 3), "slicing_ratio" the same for the slicing stage the
// program reports; "whole" is 1 when every interlocked slice came out as one
// part and nothing fell apart. The goal for time(1M) / time(100k) of the
// interlocked run is at most 12: compare interlocked_s of the two.
//
// BM_PlansBesideSlicingRoad/shape/mode: the whole program (read, checks,
// preparation, slicing, layout, PDF) on a clean model of about 10^6
// triangles (shape 0: geodesic sphere of radius 5, 1,003,520 triangles;
// 1: torus 11 across and 3 thick, 1,000 x 500 quads) stacked into 50 layers
// (mode 0) or interlocked with 25 slices along the longer axis (mode 1),
// beside the project's own slicing road in this process on the same file:
// read and weld (readSTL), the triangle tree, and a plane section per slice
// the program cut. Rounds alternate the two; "ratio" is the median of the
// rounds' program / road times (the goal is at most 2), ratio_min and
// ratio_max their spread, peak_MB the program's largest resident memory
// (at most 1,500). The program's own stage times (preparation, slicing,
// layout) and the rest (reading, checks, set-up, output, exit) are given as
// shares of its wall time.
//
// BM_AdvancedLayoutBesideSimple/R: a torus of major radius R in and minor
// 0.3 R (48 x 24 quads; 8: 22 in across; 20: 52 in across,
// 77 layers, 1,356 parts) stacked on the default stock, laid out with
// --layout advanced beside --layout simple. advanced_cpu_s and peak_MB are
// the advanced run's processor seconds and resident memory (the README's
// bound: at most about 60 s and 650 MB), cpu_ratio over the simple run's;
// sheets and simple_sheets the sheets each wrote; boxed the parts the
// advanced layout packed by their boxes once its work was spent (0 at R 8).
//
// BM_SpecksReadInTheWrongUnit/N: N x N pillars 0.3 in square and 2 in tall,
// 0.5 in apart, read with --units mm: one layer of N * N specks 0.3 mm
// across, none of which has room for its name (the run the README's
// wrong-unit line is for). cpu_s is its processor time, per_speck_ms that
// over the specks, inch_cpu_s that of one layer of the same pillars in
// inches (N * N pillars 0.3 in across, each labelled) and kept the specks the
// run told it kept.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomSTL.h"
#include "support/run_program.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run : testprog::ProgramRun {
    double seconds = 0;
};

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

Run plans(const std::vector<std::string>& args, const fs::path& dir) {
    const auto start = Clock::now();
    Run r{testprog::run_program(PLANS_PROGRAM, args, dir)};
    r.seconds = since(start);
    return r;
}

// A stage time the program printed ("slicing 0.514 s"), NAN without one.
double stageSeconds(const std::string& out, const std::string& stage) {
    std::smatch m;
    return std::regex_search(out, m, std::regex(stage + " ([0-9.]+) s")) ? std::stod(m[1]) : NAN;
}

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const std::size_t h = v.size() / 2;
    return v.size() % 2 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// A folder of this benchmark's own, removed with it.
struct WorkDir {
    fs::path path;
    explicit WorkDir(const std::string& name)
        : path(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

shapes::Mesh turnedSphere(int slices, int stacks) {
    shapes::Mesh m = shapes::uv_sphere(slices, stacks);
    const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2);
    for (auto& p : m.vertices) p = {5 * p[0], 5 * (c * p[1] - s * p[2]), 5 * (s * p[1] + c * p[2])};
    return m;
}

void BM_InterlockedBesideStacked(benchmark::State& state) {
    const bool million = state.range(0) >= 1000000;
    const WorkDir dir("plans-bench");
    const std::string model = (dir.path / "sphere.stl").string();
    shapes::write_stl(model, million ? turnedSphere(1002, 501) : turnedSphere(316, 158), true);
    const std::string out = (dir.path / "plans.zip").string();
    double stacked = 0, interlocked = 0, stackedSlicing = 0, interlockedSlicing = 0;
    bool whole = true;
    for (auto _ : state) {
        const Run s = plans({"--out", out, model}, dir.path);
        const Run i = plans({"--mode", "interlocked", "--slices", "25", "--out", out, model}, dir.path);
        if (s.status != 0 || i.status != 0) {
            state.SkipWithError(("plans failed: " + s.err + i.err).c_str());
            break;
        }
        stacked += s.seconds;
        interlocked += i.seconds;
        stackedSlicing += stageSeconds(s.out, "slicing");
        interlockedSlicing += stageSeconds(i.out, "slicing");
        std::smatch m;
        whole = whole && i.err.find("fall apart") == std::string::npos &&
                std::regex_search(i.out, m, std::regex("; ([0-9]+) slices, ([0-9]+) parts")) && m[1] == m[2];
    }
    const double n = double(state.iterations());
    state.counters["stacked_s"] = stacked / n;
    state.counters["interlocked_s"] = interlocked / n;
    state.counters["ratio"] = interlocked / stacked;
    state.counters["slicing_ratio"] = interlockedSlicing / stackedSlicing;
    state.counters["whole"] = whole;
}
BENCHMARK(BM_InterlockedBesideStacked)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kSecond);

// The count before "what" in out ("1101 sheets written"), -1 without one.
double countBefore(const std::string& out, const std::string& what) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("([0-9]+) " + what)) ? std::stod(m[1]) : -1;
}

void BM_AdvancedLayoutBesideSimple(benchmark::State& state) {
    const double major = double(state.range(0));
    const WorkDir dir("plans-bench");
    const std::string model = (dir.path / "torus.stl").string();
    shapes::Mesh torus = shapes::torus(major, 0.3 * major, 48, 24);
    shapes::write_stl(model, torus, true);
    const std::string out = (dir.path / "plans.pdf").string();
    for (auto _ : state) {
        const Run a = plans({"--layout", "advanced", "--out", out, model}, dir.path);
        const Run s = plans({"--layout", "simple", "--out", out, model}, dir.path);
        if (a.status > 2 || s.status > 2) {
            state.SkipWithError(("plans failed: " + a.err + s.err).c_str());
            break;
        }
        state.counters["advanced_cpu_s"] = a.cpu_seconds;
        state.counters["peak_MB"] = a.peak_kb / 1024.0;
        state.counters["cpu_ratio"] = a.cpu_seconds / s.cpu_seconds;
        state.counters["sheets"] = countBefore(a.out, "sheets? written");
        state.counters["simple_sheets"] = countBefore(s.out, "sheets? written");
        state.counters["boxed"] = std::max(0.0, countBefore(a.err, "parts? packed by their boxes"));
    }
}
BENCHMARK(BM_AdvancedLayoutBesideSimple)->Arg(8)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SpecksReadInTheWrongUnit(benchmark::State& state) {
    const int n = int(state.range(0));
    const WorkDir dir("plans-bench");
    const std::string specks = (dir.path / "pillars.stl").string(), flat = (dir.path / "flat.stl").string();
    const std::string out = (dir.path / "sheets").string();
    shapes::write_stl(specks, shapes::pillars(n, 2), true);
    shapes::write_stl(flat, shapes::pillars(n, 0.1), true);
    for (auto _ : state) {
        const Run mm = plans({"--units", "mm", "--out", out, specks}, dir.path);
        const Run in = plans({"--out", out, flat}, dir.path);
        if (mm.status != 2 || in.status > 2) {
            state.SkipWithError(("plans failed: " + mm.err + in.err).c_str());
            break;
        }
        state.counters["cpu_s"] = mm.cpu_seconds;
        state.counters["per_speck_ms"] = 1e3 * mm.cpu_seconds / (n * n);
        state.counters["inch_cpu_s"] = in.cpu_seconds;
        state.counters["kept"] = countBefore(mm.out, "parts? smaller than");
    }
}
BENCHMARK(BM_SpecksReadInTheWrongUnit)->Arg(10)->Arg(20)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

// A geodesic sphere of radius r: each face of an icosahedron cut into f^2
// triangles, 20 f^2 in all; points on shared edges are welded.
shapes::Mesh geodesicSphere(int f, double r) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    const shapes::Point3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                        {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                        {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    shapes::Mesh m;
    std::map<shapes::Point3, int> welded;
    auto vertex = [&](const shapes::Point3& a, const shapes::Point3& b, const shapes::Point3& c, int i,
                      int j) {
        shapes::Point3 p;
        for (int k = 0; k < 3; ++k) p[k] = a[k] * i + b[k] * j + c[k] * (f - i - j);
        const double scale = r / std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double& x : p) x *= scale;
        const auto [at, fresh] = welded.emplace(p, int(m.vertices.size()));
        if (fresh) m.vertices.push_back(p);
        return at->second;
    };
    for (const auto& face : faces) {
        const auto &a = corners[face[0]], &b = corners[face[1]], &c = corners[face[2]];
        for (int row = 0; row < f; ++row)
            for (int i = 0; i <= row; ++i) {
                const int j = row - i;
                const int p = vertex(a, b, c, i, j), q = vertex(a, b, c, i, j + 1);
                m.triangles.push_back({p, vertex(a, b, c, i + 1, j), q});
                if (i > 0) m.triangles.push_back({p, q, vertex(a, b, c, i - 1, j + 1)});
            }
    }
    return m;
}

using corvel::vec_t;

// The road: read and weld, the tree over the welded triangles, one plane
// section per depth along the axis of each family. Seconds of each part.
struct Road {
    double read = 0, tree = 0, sections = 0;
    double total() const { return read + tree + sections; }
};

Road slicingRoad(const std::string& path, const std::vector<std::pair<int, int>>& families) {
    Road road;
    auto t = Clock::now();
    vnGeom::CompactMesh mesh;
    if (!vnGeom::readSTL(mesh, vnOS::Filename(vnString::IString(path.c_str())))) return Road{NAN, NAN, NAN};
    road.read = since(t);

    t = Clock::now();
    std::vector<corvel::triangle_t<3>> triangles;
    triangles.reserve(std::size_t(mesh.getNumTriangles()));
    const float* p = mesh.getVertices();
    auto at = [&](int v) { return vec_t<3, double>(p[3 * v], p[3 * v + 1], p[3 * v + 2]); };
    for (int i = 0; i < mesh.getNumTriangles(); ++i) {
        const int* c = mesh.getTriangles()[i].v;
        triangles.emplace_back(at(c[0]), at(c[1]), at(c[2]));
    }
    const corvel::abb_tree_t<3, 2> tree(triangles);
    road.tree = since(t);

    t = Clock::now();
    const corvel::box_t<3, double> box = tree.box();
    std::size_t segments = 0;
    for (const auto& [axis, count] : families)
        for (int i = 0; i < count; ++i) {
            vec_t<3, double> point = box.min, normal(0, 0, 0);
            point[axis] += (box.max[axis] - box.min[axis]) * (i + 0.5) / count;
            normal[axis] = 1;
            const corvel::slicer::plane_section_t s = corvel::slicer::plane_section(tree, {point, normal});
            for (const auto& loop : s.loops) segments += loop.size();
        }
    benchmark::DoNotOptimize(segments);
    road.sections = since(t);
    return road;
}

void BM_PlansBesideSlicingRoad(benchmark::State& state) {
    const bool torus = state.range(0) == 1, interlocked = state.range(1) == 1;
    state.SetLabel(std::string(torus ? "torus" : "geodesic sphere") +
                   (interlocked ? ", interlocked" : ", stacked"));
    const WorkDir dir("plans-road-bench");
    const std::string model = (dir.path / "model.stl").string();
    // Heights: the sphere 10, the torus 3; 50 layers of either.
    shapes::write_stl(model, torus ? shapes::torus(4, 1.5, 1000, 500) : geodesicSphere(224, 5), true);
    const std::string out = (dir.path / "plans.pdf").string();
    std::vector<std::string> args{"--out", out};
    if (interlocked)
        args.insert(args.end(), {"--mode", "interlocked", "--slices", "25"});
    else
        args.insert(args.end(), {"--slice-depth", torus ? "0.06" : "0.2"});
    args.push_back(model);

    std::vector<double> program, road, ratios, read, tree, sections, prepare, slicing, layout;
    double peak = 0;
    int rounds = 0;
    for (auto _ : state) {
        const bool programFirst = rounds++ % 2 == 0;
        Run r;
        Road d;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == programFirst) {
                r = plans(args, dir.path);
                continue;
            }
            // The program's own count of slices, split between the families
            // as the interlocked run splits them (the longer axis, x, first).
            std::smatch m;
            const int slices =
                std::regex_search(r.out, m, std::regex("; ([0-9]+) slices")) ? std::stoi(m[1]) : 50;
            d = interlocked ? slicingRoad(model, {{0, slices / 2}, {1, slices - slices / 2}})
                            : slicingRoad(model, {{2, slices}});
        }
        if (r.status != 0 && r.status != 2) {
            state.SkipWithError(("plans failed: " + r.err).c_str());
            return;
        }
        program.push_back(r.seconds);
        road.push_back(d.total());
        ratios.push_back(r.seconds / d.total());
        read.push_back(d.read);
        tree.push_back(d.tree);
        sections.push_back(d.sections);
        prepare.push_back(stageSeconds(r.out, "preparation"));
        slicing.push_back(stageSeconds(r.out, "slicing"));
        layout.push_back(stageSeconds(r.out, "layout"));
        peak = std::max(peak, double(r.peak_kb) / 1024);
    }
    const double wall = median(program);
    state.counters["plans_s"] = wall;
    state.counters["road_s"] = median(road);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["peak_MB"] = peak;
    state.counters["road_read_s"] = median(read);
    state.counters["road_tree_s"] = median(tree);
    state.counters["road_sections_s"] = median(sections);
    state.counters["share_preparation"] = median(prepare) / wall;
    state.counters["share_slicing"] = median(slicing) / wall;
    state.counters["share_layout"] = median(layout) / wall;
    state.counters["share_rest"] = 1 - (median(prepare) + median(slicing) + median(layout)) / wall;
}
BENCHMARK(BM_PlansBesideSlicingRoad)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
