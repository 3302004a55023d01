// The plans program on a UV sphere of about 100k triangles (radius 5 in)
// turned a quarter about x, so that planes of both interlocked families hold
// mesh edges: interlocked with 25 slices per family beside the default
// stacked run on the same file. "ratio" is the interlocked run's wall time
// over the stacked run's (the goal is at most 3), "slicing_ratio" the same
// for the slicing stage the program reports; "whole" is 1 when every
// interlocked slice came out as one part and nothing fell apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run : testprog::ProgramRun {
    double seconds = 0;
};

Run plans(const std::vector<std::string>& args, const fs::path& dir) {
    const auto start = Clock::now();
    Run r{testprog::run_program(PLANS_PROGRAM, args, dir)};
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return r;
}

double slicingSeconds(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("slicing ([0-9.]+) s")) ? std::stod(m[1]) : NAN;
}

shapes::Mesh turnedSphere() {
    shapes::Mesh m = shapes::uv_sphere(316, 158);
    const double c = std::cos(M_PI / 2), s = std::sin(M_PI / 2);
    for (auto& p : m.vertices) p = {5 * p[0], 5 * (c * p[1] - s * p[2]), 5 * (s * p[1] + c * p[2])};
    return m;
}

void BM_InterlockedBesideStacked(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("plans-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string model = (dir / "sphere.stl").string();
    shapes::write_stl(model, turnedSphere(), true);
    const std::string out = (dir / "plans.zip").string();
    double stacked = 0, interlocked = 0, stackedSlicing = 0, interlockedSlicing = 0;
    bool whole = true;
    for (auto _ : state) {
        const Run s = plans({"--out", out, model}, dir);
        const Run i = plans({"--mode", "interlocked", "--slices", "25", "--out", out, model}, dir);
        if (s.status != 0 || i.status != 0) {
            state.SkipWithError(("plans failed: " + s.err + i.err).c_str());
            break;
        }
        stacked += s.seconds;
        interlocked += i.seconds;
        stackedSlicing += slicingSeconds(s.out);
        interlockedSlicing += slicingSeconds(i.out);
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
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_InterlockedBesideStacked)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
