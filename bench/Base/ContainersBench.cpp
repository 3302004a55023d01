// The base library's containers against their std:: counterparts: one million
// inserts, finds and erases each. Keys are distinct integers in a fixed random
// order; every benchmark times one whole pass over them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

#include "Base/vnHash.h"
#include "Base/vnMap.h"
#include "Base/vnUnorderedMap.h"
#include "Base/vnVector.h"

namespace {

constexpr int kCount = 1000000;

const std::vector<int>& keys() {
    static const std::vector<int> shuffled = [] {
        std::vector<int> k(kCount);
        std::iota(k.begin(), k.end(), 0);
        for (int& key : k) key *= 7;  // spread, not a dense range
        std::shuffle(k.begin(), k.end(), std::mt19937(12345));
        return k;
    }();
    return shuffled;
}

// Uniform operations over both libraries' containers.
template <class K, class V>
void put(vn::unordered_map<K, V>& m, K k, V v) {
    m.insert_unique(k, v);
}
template <class K, class V>
void put(std::unordered_map<K, V>& m, K k, V v) {
    m.emplace(k, v);
}
template <class K, class V>
void put(vn::map<K, V>& m, K k, V v) {
    m.insert(k, v);
}
template <class K, class V>
void put(std::map<K, V>& m, K k, V v) {
    m.emplace(k, v);
}

template <class Vector>
void pushAll(Vector& v) {
    for (int i = 0; i < kCount; ++i) v.push_back(i);
}
template <class Map>
void putAll(Map& m) {
    for (int k : keys()) put(m, k, k);
}

// Times pass over a new container per iteration; building the container with
// fill, and destroying it, are not timed.
template <class C, class Fill, class Pass>
void timeOnFresh(benchmark::State& state, Fill fill, Pass pass) {
    for (auto _ : state) {
        state.PauseTiming();
        auto c = std::make_unique<C>();
        fill(*c);
        state.ResumeTiming();
        pass(*c);
        benchmark::DoNotOptimize(c.get());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <class C>
void nothing(C&) {}

// ---- Growable arrays: push_back, indexed reads in random order, pop_back.
// (A vector has no key search; its find is the read of a known position.)

template <class Vector>
void VectorInsert(benchmark::State& state) {
    timeOnFresh<Vector>(state, nothing<Vector>, [](Vector& v) {
        pushAll(v);
        benchmark::DoNotOptimize(v.data());
    });
}

template <class Vector>
void VectorFind(benchmark::State& state) {
    Vector v;
    pushAll(v);
    const std::vector<int>& order = keys();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int k : order) sum += v[k / 7];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <class Vector>
void VectorErase(benchmark::State& state) {
    // Take each element off the back, as a stack does.
    timeOnFresh<Vector>(state, pushAll<Vector>, [](Vector& v) {
        while (!v.empty()) {
            benchmark::DoNotOptimize(v.back());
            v.pop_back();
        }
    });
}

// ---- Associative containers: insert, find and erase every key.

template <class Map>
void MapInsert(benchmark::State& state) {
    timeOnFresh<Map>(state, nothing<Map>, putAll<Map>);
}

template <class Map>
void MapFind(benchmark::State& state) {
    const std::vector<int>& order = keys();
    Map m;
    putAll(m);
    std::vector<int> lookups(order.rbegin(), order.rend());
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int k : lookups) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <class Map>
void MapErase(benchmark::State& state) {
    const std::vector<int> erasures(keys().rbegin(), keys().rend());
    timeOnFresh<Map>(state, putAll<Map>, [&erasures](Map& m) {
        for (int k : erasures) m.erase(k);
    });
}

// ---- Hash functions: throughput on 64 KiB blocks.

void HashBytes64K(benchmark::State& state) {
    std::vector<unsigned char> block(64 * 1024);
    std::mt19937 random(7);
    for (auto& b : block) b = static_cast<unsigned char>(random());
    for (auto _ : state) benchmark::DoNotOptimize(vn::hashBytes(block.data(), std::int32_t(block.size())));
    state.SetBytesProcessed(state.iterations() * std::int64_t(block.size()));
}

void HashString64K(benchmark::State& state) {
    std::vector<char> text(64 * 1024, 0);
    std::mt19937 random(7);
    for (std::size_t i = 0; i + 1 < text.size(); ++i) text[i] = char('a' + random() % 26);
    for (auto _ : state) benchmark::DoNotOptimize(vn::hashString(text.data()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

}  // namespace

#define VN_CONTAINER_BENCH(name, ...) BENCHMARK_TEMPLATE(name, __VA_ARGS__)->Unit(benchmark::kMillisecond)

VN_CONTAINER_BENCH(VectorInsert, vn::vector<int>);
VN_CONTAINER_BENCH(VectorInsert, std::vector<int>);
VN_CONTAINER_BENCH(VectorFind, vn::vector<int>);
VN_CONTAINER_BENCH(VectorFind, std::vector<int>);
VN_CONTAINER_BENCH(VectorErase, vn::vector<int>);
VN_CONTAINER_BENCH(VectorErase, std::vector<int>);

VN_CONTAINER_BENCH(MapInsert, vn::map<int, int>);
VN_CONTAINER_BENCH(MapInsert, std::map<int, int>);
VN_CONTAINER_BENCH(MapFind, vn::map<int, int>);
VN_CONTAINER_BENCH(MapFind, std::map<int, int>);
VN_CONTAINER_BENCH(MapErase, vn::map<int, int>);
VN_CONTAINER_BENCH(MapErase, std::map<int, int>);

VN_CONTAINER_BENCH(MapInsert, vn::unordered_map<int, int>);
VN_CONTAINER_BENCH(MapInsert, std::unordered_map<int, int>);
VN_CONTAINER_BENCH(MapFind, vn::unordered_map<int, int>);
VN_CONTAINER_BENCH(MapFind, std::unordered_map<int, int>);
VN_CONTAINER_BENCH(MapErase, vn::unordered_map<int, int>);
VN_CONTAINER_BENCH(MapErase, std::unordered_map<int, int>);

BENCHMARK(HashBytes64K);
BENCHMARK(HashString64K);
