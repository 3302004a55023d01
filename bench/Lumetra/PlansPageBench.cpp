// One page of cutting plans drawn at screen size, as the plans screen draws
// it, beside pdftoppm drawing the same page at the same resolution.
//
// BM_PlansPageBesidePdftoppm: the plans program lays a radially sliced model
// out on sheets as a PDF; each round opens the file and draws its first page
// through poppler-cpp into a bitmap as wide as a pad's plans view less its
// margins (728 points, a point a pixel), then runs pdftoppm on the same
// page at the same resolution into a PPM file. "ratio" is the median of the
// rounds' poppler-cpp time over pdftoppm's (the goal is at most 1),
// ratio_min and ratio_max their spread; poppler_ms and pdftoppm_ms the
// medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lumetra/lmPDFPageLayer.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PlansPageBesidePdftoppm(benchmark::State& state) {
    testprog::ScratchFolder folder{"bench-plans-page"};
    const fs::path pdf = folder.path / "LayoutPlans.pdf";
    const testprog::ProgramRun made =
        testprog::run_program(PLANS_PROGRAM, {"--mode", "radial", "--out", pdf.string()}, folder.path);
    if (!fs::exists(pdf)) {
        state.SkipWithError(("the plans program wrote no plans: " + made.err).c_str());
        return;
    }
    constexpr int kWidth = 728;
    std::vector<double> ours, theirs, ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::unique_ptr<lmPDFDocument> document = lmPDFDocument::open(pdf.string());
        if (!document || document->pageCount() < 1) {
            state.SkipWithError("the plans do not open");
            return;
        }
        const lmPDFPage& page = *document->page(0);
        const vnPlatform::Size media = page.mediaSize();
        const int height = int(kWidth * media.height / media.width + 0.5);
        const vnPlatform::Bitmap b = page.render(kWidth, height);
        benchmark::DoNotOptimize(b.rgba.data());
        const double poppler = since(start);

        char dpi[32];
        std::snprintf(dpi, sizeof dpi, "%.6f", 72.0 * kWidth / media.width);
        start = Clock::now();
        const testprog::ProgramRun ppm = testprog::run_program(
            "/usr/bin/pdftoppm",
            {"-f", "1", "-l", "1", "-r", dpi, "-singlefile", pdf.string(), (folder.path / "page").string()},
            folder.path);
        const double pdftoppm = since(start);
        if (ppm.status != 0) {
            state.SkipWithError(("pdftoppm failed: " + ppm.err).c_str());
            return;
        }
        ours.push_back(poppler);
        theirs.push_back(pdftoppm);
        ratios.push_back(poppler / pdftoppm);
    }
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["poppler_ms"] = median(ours) * 1000;
    state.counters["pdftoppm_ms"] = median(theirs) * 1000;
}
BENCHMARK(BM_PlansPageBesidePdftoppm)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
