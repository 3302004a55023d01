// 100,000 outermost operations of type 4 with an empty body on an open
// document, beside the least an operation frame must do: push and pop an
// entry of a call-information stack and open and commit an empty
// transaction. Goal: the operations within three times the plain frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "AppBench.h"
#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIFactory.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

using app_bench::Factory;
using app_bench::NoImages;
using app_bench::Timers;

constexpr int kOperations = 100000;

void UntransactedOperations(benchmark::State& state) {
    NoImages images;
    Factory factory;
    {
        akUI::Application app(&images, &factory, new Timers, 1);
        app.newDocument();
        for (auto _ : state)
            for (int i = 0; i < kOperations; ++i) {
                akUI::Context context(&app, akUI::Context::Untransacted);
                benchmark::DoNotOptimize(akUI::Application::getCurrentCallInfo());
            }
    }
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(UntransactedOperations)->Unit(benchmark::kMillisecond);

struct Entry {
    const akSupport::CallInfo* info;
    int depth;
};

void PlainFrames(benchmark::State& state) {
    akTXN::Manager manager;
    akSupport::CallInfo info;
    std::vector<Entry> stack;
    for (auto _ : state)
        for (int i = 0; i < kOperations; ++i) {
            stack.push_back(Entry{&info, i});
            manager.beginTransaction();
            benchmark::DoNotOptimize(stack.back());
            manager.commit();
            stack.pop_back();
        }
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(PlainFrames)->Unit(benchmark::kMillisecond);

}  // namespace
