// 10,000 selection batches, each adding one item, and the batch that clears
// them, beside std::set inserting and erasing the same items. Goal: the
// selection within twice the plain set.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <vector>

#include "Application/DMG/akDMGSelectionSet.h"

namespace {

constexpr int kItems = 10000;

std::vector<akDMG::SelectionItem> items() {
    std::vector<akDMG::SelectionItem> out;
    // Parts of a few objects, as the fabrication draws select slice parts.
    for (int i = 0; i < kItems; ++i)
        out.emplace_back(reinterpret_cast<akDMD::Object*>(std::uintptr_t(0x1000 * (1 + i % 16))), i / 16,
                         i % 3);
    return out;
}

void SelectionBatches(benchmark::State& state) {
    const std::vector<akDMG::SelectionItem> all = items();
    akDMG::SelectionSet selection;
    for (auto _ : state) {
        for (const akDMG::SelectionItem& item : all) {
            akDMG::SelectionSet::Batch batch(selection);
            batch.add(item);
        }
        selection.clear();
        benchmark::DoNotOptimize(selection.isEmpty());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(SelectionBatches);

void PlainSetInsertsAndErases(benchmark::State& state) {
    const std::vector<akDMG::SelectionItem> all = items();
    std::set<akDMG::SelectionItem> set;
    for (auto _ : state) {
        for (const akDMG::SelectionItem& item : all) set.insert(item);
        for (const akDMG::SelectionItem& item : all) set.erase(item);
        benchmark::DoNotOptimize(set.empty());
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}
BENCHMARK(PlainSetInsertsAndErases);

}  // namespace
