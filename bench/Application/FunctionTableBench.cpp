// Looking names up in the function table with one fallback table beside the
// plain alternative: a pair of hash maps from name to std::function, looked
// up the same way (the first, then the second). 200 names, half in each.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Application/UI/akUIFunctionTable.h"
#include "Support/akFunction.h"

namespace {

// Times name lookups through a table with a fallback and through two hash maps searched in turn.
// Both sides use the same names and the same split, even indices in the first and odd in the
// second, so half of the lookups miss once before they hit. Keys are built before the loops and
// every name is found.
constexpr int kNames = 200;

void nothing() {}

std::vector<std::string> names() {
    std::vector<std::string> out;
    // 7919 shares no factor with 1000, so the 200 numbers are distinct; they start 0, 919, 838,
    // 757 and come in no sorted order.
    for (int i = 0; i < kNames; ++i) out.push_back("dispatchFunction" + std::to_string(i * 7919 % 1000));
    return out;
}

void FunctionTableWithFallback(benchmark::State& state) {
    const std::vector<std::string> all = names();
    std::vector<vnString::CString> keys;
    akUI::FunctionTable app, tool;
    // The fallback is linked while still empty; the loop below fills both tables.
    app.setFallback(&tool);
    for (int i = 0; i < kNames; ++i) {
        keys.emplace_back(all[i].c_str());
        (i % 2 ? tool : app)
            .add(akUI::Function(akDYD::makeFunction(keys.back(), &nothing), akUI::Context::Transacted));
    }
    for (auto _ : state)
        for (const vnString::CString& key : keys) {
            akUI::Function f = app.find(key);
            benchmark::DoNotOptimize(f);
        }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(FunctionTableWithFallback);

void PairOfUnorderedMaps(benchmark::State& state) {
    const std::vector<std::string> all = names();
    std::unordered_map<std::string, std::function<void()>> first, second;
    for (int i = 0; i < kNames; ++i) (i % 2 ? second : first)[all[i]] = &nothing;
    for (auto _ : state)
        for (const std::string& key : all) {
            const std::function<void()>* found = nullptr;
            if (auto at = first.find(key); at != first.end())
                found = &at->second;
            else if (auto later = second.find(key); later != second.end())
                found = &later->second;
            // The function is copied out because find() in the other benchmark also returns its
            // result by value. The empty function is for a name in neither map.
            std::function<void()> f = found ? *found : std::function<void()>();
            benchmark::DoNotOptimize(f);
        }
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(PairOfUnorderedMaps);

}  // namespace
