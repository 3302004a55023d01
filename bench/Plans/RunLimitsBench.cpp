// The largest runs the limits of a run admit (akDMA::kMaxRunParts,
// kMaxRunSheets, kMaxRunCrossings), made by the plans program as a user runs
// it; the README states what they take on this machine:
//
// BM_RunAtTheLimits/0: stacked, 10,000 layers of a block nearly as large as
//   the sheet, each on a sheet of its own (parts and sheets at the limit).
// BM_RunAtTheLimits/1: stacked, 10,000 layers of a 2-in square, many to a
//   sheet.
// BM_RunAtTheLimits/2: stacked, a 15-in cube on 3 x 3 in stock, each of its
//   97 layers split into 100 pieces joined by dovetails, one to a sheet.
// BM_RunAtTheLimits/3: interlocked, 316 x 316 slices crossing in a 4-in cube
//   (99,856 crossings).
//
// "seconds" is the wall time of the run, "peak_MB" the program's largest
// resident memory; "refused_past" is 1 when the run one step past the limit
// (a layer more, a cube of 16 in, 317 slices) is refused before slicing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMARunCheck.h"
#include "support/run_program.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A box of the given sides with its least corner at the origin.
shapes::Mesh box(double x, double y, double z) {
    shapes::Mesh m = shapes::cube();
    for (auto& p : m.vertices) p = {p[0] * x, p[1] * y, p[2] * z};
    return m;
}

struct Limit {
    std::vector<std::string> options, past;  // "MODEL" stands for the model
    shapes::Mesh model, pastModel;
};

// The default stock is 16 x 12 x 0.155 in; a part gets 15.48 x 11.48 in.
Limit limitRun(int kind) {
    const double layers = akDMA::kMaxRunParts;
    switch (kind) {
        case 0:
            return {{"MODEL"},
                    {"MODEL"},
                    box(15, 11, 0.155 * layers - 0.01),
                    box(15, 11, 0.155 * (layers + 1) - 0.01)};
        case 1:
            return {{"MODEL"},
                    {"MODEL"},
                    box(2, 2, 0.155 * layers - 0.01),
                    box(2, 2, 0.155 * (layers + 1) - 0.01)};
        case 2:
            return {
                {"--stock", "3x3", "MODEL"}, {"--stock", "3x3", "MODEL"}, box(15, 15, 15), box(16, 16, 16)};
        default: {
            const int n = int(std::sqrt(akDMA::kMaxRunCrossings));
            return {{"--mode", "interlocked", "--slices", std::to_string(n), "MODEL"},
                    {"--mode", "interlocked", "--slices", std::to_string(n + 1), "MODEL"},
                    box(4, 4, 4),
                    box(4, 4, 4)};
        }
    }
}

void BM_RunAtTheLimits(benchmark::State& state) {
    const testprog::ScratchFolder dir("run-limits-bench");
    const Limit run = limitRun(int(state.range(0)));
    const std::string model = (dir.path / "model.stl").string(), past = (dir.path / "past.stl").string();
    shapes::write_stl(model, run.model, true);
    shapes::write_stl(past, run.pastModel, true);
    const auto args = [&](const std::vector<std::string>& options, const std::string& path) {
        std::vector<std::string> a{"--out", (dir.path / "plans.pdf").string()};
        for (const std::string& o : options) a.push_back(o == "MODEL" ? path : o);
        return a;
    };
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const testprog::ProgramRun r =
            testprog::run_program(PLANS_PROGRAM, args(run.options, model), dir.path);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (r.status != 0 && r.status != 2) {
            state.SkipWithError(("plans failed: " + r.err).c_str());
            return;
        }
        peak = std::max(peak, r.peak_kb / 1024.0);
    }
    const testprog::ProgramRun refused = testprog::run_program(PLANS_PROGRAM, args(run.past, past), dir.path);
    state.counters["seconds"] = seconds / double(state.iterations());
    state.counters["peak_MB"] = peak;
    state.counters["refused_past"] =
        refused.status == 1 && refused.err.find("too large a run") != std::string::npos;
}
BENCHMARK(BM_RunAtTheLimits)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
