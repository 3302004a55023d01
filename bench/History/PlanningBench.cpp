// The planning search beside the tests' exhaustive search on the same
// seeded 8-relation graphs (both describe the relations first), timed only
// on graphs where both reach the same penalty; and chains of 100 and 1,000
// relations peeled into terminal layers and planned.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "History/PlanningOracle.h"

using namespace history_test;

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The analysis prints its time on standard output; keep it off the report.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        mSaved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(mSaved, 1);
        close(mSaved);
    }

private:
    int mSaved;
};

std::uint32_t costOf(const akHST::FunctionCall* last) {
    std::uint32_t cost = 0;
    for (const akHST::FunctionCall* c = last; c && c->parent; c = c->parent.get())
        cost = akHST::addPenalty(cost, std::uint32_t(c->penalty));
    return cost;
}

// Per graph: the whole analysis (describing, peeling, searching) beside
// describing, peeling and the exhaustive search; and the two searches
// alone on the same peeled candidates.
void BM_PlanSeededGraphsBesideExhaustiveSearch(benchmark::State& state) {
    double whole = 0, reference = 0, search = 0, exhaustiveSearch = 0;
    int compared = 0;
    for (auto _ : state) {
        Quiet quiet;
        whole = reference = search = exhaustiveSearch = 0;
        compared = 0;
        for (unsigned seed = 1; seed <= 200; ++seed) {
            Planned p(Generator(seed, 8).graphOf());
            auto t0 = Clock::now();
            akHST::StaticAnalysis analysis(p.manager.get());
            vn::Reference<akHST::FunctionCall> best;
            akHST::TerminalLayers layers;
            analysis(best, layers);
            auto t1 = Clock::now();
            akHST::AnalysisState start(p.manager.get());
            akHST::TerminalLayers peeled;
            start.prepare(peeled);
            std::vector<akHST::Relation*> candidates;
            for (akHST::Relation* r : start.relations) candidates.push_back(r);
            auto t2 = Clock::now();
            Exhaustive exhaustive{*p.manager};
            exhaustive.run(start.keyState, candidates, 0);
            auto t3 = Clock::now();

            akHST::StaticAnalysis searcher(p.manager.get());
            akHST::RelationSet none;
            akHST::AnalysisContext root;
            root.state = &start;
            root.keyState = &start.keyState;
            root.call = new akHST::FunctionCall;
            root.equivalent = &none;
            auto t4 = Clock::now();
            searcher.search(root);
            auto t5 = Clock::now();

            const bool complete = best && best->functionIndex >= 0;
            if (!exhaustive.found || !complete || costOf(best.get()) != exhaustive.best) continue;
            whole += seconds(t0, t1);
            reference += seconds(t1, t3);
            exhaustiveSearch += seconds(t2, t3);
            search += seconds(t4, t5);
            ++compared;
        }
        state.SetIterationTime(whole + reference);
    }
    state.counters["graphs"] = compared;
    state.counters["whole_ms"] = 1e3 * whole;
    state.counters["reference_ms"] = 1e3 * reference;
    state.counters["whole_ratio"] = whole > 0 ? reference / whole : 0;
    state.counters["search_ms"] = 1e3 * search;
    state.counters["exhaustive_ms"] = 1e3 * exhaustiveSearch;
    state.counters["search_ratio"] = search > 0 ? exhaustiveSearch / search : 0;
}
BENCHMARK(BM_PlanSeededGraphsBesideExhaustiveSearch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Relation i has keys i and i + 1 and computes key i + 1 from key i, so
// every relation but the first peels off, one layer each, from the far end.
Graph chain(int n) {
    std::vector<RelationSpec> specs;
    for (int i = 0; i < n; ++i) {
        FunctionSpec f;
        f.inputs = {0};
        f.outputs = {1};
        specs.push_back(spec({i, i + 1}, {f}));
    }
    return graph(specs, {{0, 2}});
}

void BM_PeelChain(benchmark::State& state) {
    Planned p(chain(int(state.range(0))));
    std::size_t layers = 0;
    for (auto _ : state) {
        akHST::AnalysisState start(p.manager.get());
        akHST::TerminalLayers peeled;
        start.prepare(peeled);
        layers = peeled.size();
    }
    state.counters["layers"] = double(layers);
}
BENCHMARK(BM_PeelChain)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_PlanChain(benchmark::State& state) {
    Planned p(chain(int(state.range(0))));
    int calls = 0;
    Quiet quiet;
    for (auto _ : state) {
        akHST::StaticAnalysis analysis(p.manager.get());
        vn::Reference<akHST::FunctionCall> best;
        akHST::TerminalLayers layers;
        analysis(best, layers);
        calls = best ? best->depth : -1;
    }
    state.counters["planned_calls"] = calls;
}
BENCHMARK(BM_PlanChain)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
