// What an advance costs on the assembly screen, as a script has lumetra's
// driver let time pass there headless.
//
// BM_AdvanceOnTheAssembly/0 and /1: the first kit's assembly shown on the
// screens, its intro played, the turntable off (0) or turning at 3 rpm (1);
// each round is one "advance 5" line (300 frames of script time). "frames"
// is how many frames of the 3D view it drew (none at rest, at most one a
// frame while turning) and "wall_s" the round's wall time; each drawn frame is
// drawn in software at the view's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Host/GL/akHeadlessGLView.h"
#include "Host/akGLRenderer.h"
#include "Host/akHostDriver.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmAppDelegate.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool runLine(akHost::Driver& driver, const std::string& text) {
    akHost::ScriptLine line;
    line.text = text;
    std::string problem;
    return akHost::splitWords(text, line.words, problem) && driver.runLine(line) == akHost::Driver::kNext;
}

void BM_AdvanceOnTheAssembly(benchmark::State& state) {
    const bool turning = state.range(0) != 0;
    testprog::ScratchFolder folder{"bench-advance"};
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"})
        setenv(name, folder.path.c_str(), 1);
    // Kept to the end of the process, as lumetra keeps its own.
    static akHost::HeadlessGLView* const view = new akHost::HeadlessGLView;
    vnPlatform::Screen::main().reset();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    {
        vnPlatform::UserDefaults defaults((folder.path / "defaults.json").string());
        akHost::Driver driver("lumetra", *view, quiet, stderr);
        lmAppDelegate delegate(defaults);
        driver.setScreens(&delegate);
        if (!driver.start()) {
            state.SkipWithError("lumetra's driver did not start (no EGL display?)");
        } else {
            std::vector<std::string> lines = {"tap btn_kits", "tap item:0", "call setCameraTurntable false",
                                              "advance 1"};
            if (turning) lines.insert(lines.end(), {"call setCameraRPM 3", "call setCameraTurntable true"});
            bool ready = true;
            for (const std::string& line : lines) ready = ready && runLine(driver, line);
            if (!ready) state.SkipWithError("the first kit's assembly could not be shown");
            std::uint64_t frames = 0;
            double wall = 0;
            int rounds = 0;
            for (auto _ : state) {
                if (!ready) break;
                const std::uint64_t before = akHost::akGLRenderer::framesDrawn();
                const Clock::time_point start = Clock::now();
                if (!runLine(driver, "advance 5")) {
                    state.SkipWithError("advance 5 failed");
                    break;
                }
                wall += std::chrono::duration<double>(Clock::now() - start).count();
                frames += akHost::akGLRenderer::framesDrawn() - before;
                ++rounds;
            }
            if (rounds > 0) {
                state.counters["frames"] = double(frames) / rounds;
                state.counters["wall_s"] = wall / rounds;
            }
        }
    }
    std::fclose(quiet);
    vnPlatform::Screen::main().reset();
}

}  // namespace

BENCHMARK(BM_AdvanceOnTheAssembly)->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kMillisecond);
