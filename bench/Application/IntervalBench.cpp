// One animation cycle: the clock sampled, then 1,000 live intervals read,
// beside a plain loop that computes the same rise over a vector of start
// times. Goal: the intervals within twice the plain loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "AppBench.h"
#include "Application/ANM/akANMManager.h"
#include "Application/EV/akEVTimers.h"
#include "Support/akCallInfo.h"

namespace {

using app_bench::Timers;

constexpr int kIntervals = 1000;

void IntervalsSampledPerCycle(benchmark::State& state) {
    Timers timers;
    akSupport::CallInfo info;
    info.add<akEV::Timers>(&timers);
    // The provider captures info by reference, so it must be replaced before this function returns
    // and info goes out of scope.
    akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });
    akANM::Manager manager;
    std::vector<std::unique_ptr<akANM::Interval>> intervals;
    // The length of 1e6 is the same as the duration in the plain loop, so both sides stay in the
    // rising part.
    for (int i = 0; i < kIntervals; ++i)
        intervals.push_back(std::make_unique<akANM::Interval>(&manager, 1e6, false));
    for (auto _ : state) {
        manager.preUpdate();
        double sum = 0.0;
        for (const auto& interval : intervals) sum += interval->getValue();
        benchmark::DoNotOptimize(sum);
    }
    // The intervals go first, while the manager they were given and the call information are both
    // still in place.
    intervals.clear();
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    state.SetItemsProcessed(state.iterations() * kIntervals);
}
BENCHMARK(IntervalsSampledPerCycle);

void PlainLoopOverStartTimes(benchmark::State& state) {
    std::vector<double> starts(kIntervals, 0.0);
    const double duration = 1e6;
    double t = 0.0;
    for (auto _ : state) {
        // After the first pass t is 1e-6, and each start adds 1e-6 / 1e6 = 1e-12. The end of the
        // rise is some 1e12 passes away, so the last branch does the work. Passing t through
        // DoNotOptimize stops the sum from being computed ahead.
        t += 1e-6;
        benchmark::DoNotOptimize(t);
        double sum = 0.0;
        for (double start : starts) {
            if (start > t)
                continue;
            else if (start + duration < t)
                sum += 1.0;
            else
                sum += (t - start) / duration;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kIntervals);
}
BENCHMARK(PlainLoopOverStartTimes);

}  // namespace
