// Reading 1 M references, half of them requested before their definition,
// through the reference map beside an unordered_map<int, void*> doing the
// same bookkeeping (objects by number, waiting slots by number).

#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "PacketFile/ioContext.h"
#include "PacketFile/ioReferenceMap.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ReferencesVsUnorderedMap(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Numbers start at 1 and indices at 0, so reference i uses objects[i - 1] and slots[i - 1] on
    // both sides.
    std::vector<int> objects(static_cast<std::size_t>(n));
    std::vector<void*> slots(static_cast<std::size_t>(n));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            ioReferenceMapImpl map;
            for (int i = 1; i <= n; ++i) {
                // Odd numbers are requested before their definition and even ones after it, which
                // gives the half-and-half mix: 3 has to wait, 4 is already defined.
                if (i % 2) map.requestInto(i, &slots[static_cast<std::size_t>(i - 1)], nullptr, 0);
                map.setReference(i, &objects[static_cast<std::size_t>(i - 1)], false);
                map.define(i, nullptr);
                if (!(i % 2)) map.requestInto(i, &slots[static_cast<std::size_t>(i - 1)], nullptr, 0);
            }
            ioClientReadContext client;
            // Called inside the timed scope, as is the destruction of the map, so both count
            // towards ours. The peer's maps are likewise destroyed before t2.
            map.resolveAll(client);
            benchmark::DoNotOptimize(slots.data());
        }
        auto t1 = Clock::now();
        {
            std::unordered_map<int, void*> defined;
            std::unordered_map<int, std::vector<void**>> waiting;
            for (int i = 1; i <= n; ++i) {
                void** slot = &slots[static_cast<std::size_t>(i - 1)];
                if (i % 2) waiting[i].push_back(slot);
                void* object = &objects[static_cast<std::size_t>(i - 1)];
                defined[i] = object;
                // The peer fills waiting slots as soon as the object is known: for i = 3 the slot
                // is found, filled and its entry erased; for i = 4 nothing waits and the slot is
                // filled from defined below. The waiting map is thus empty at the end.
                auto it = waiting.find(i);
                if (it != waiting.end()) {
                    for (void** s : it->second) *s = object;
                    waiting.erase(it);
                }
                if (!(i % 2)) *slot = defined[i];
            }
            benchmark::DoNotOptimize(waiting.size());
        }
        auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
    }
    // Millions of references over all iterations, matching the summed times; no iteration count is
    // fixed below, so the framework picks it.
    double m = static_cast<double>(n) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_Mrefs_per_s"] = m / ours;
    state.counters["peer_Mrefs_per_s"] = m / peer;
    state.counters["ours_per_peer"] = peer / ours;
}
BENCHMARK(BM_ReferencesVsUnorderedMap)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
