// Hash functions: throughput on 64 KiB blocks.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Base/vnHash.h"

namespace {

void HashBytes64K(benchmark::State& state) {
    // 65,536 bytes from a fixed seed, so that each run hashes the same input.
    std::vector<unsigned char> block(64 * 1024);
    std::mt19937 random(7);
    for (auto& b : block) b = static_cast<unsigned char>(random());
    for (auto _ : state) benchmark::DoNotOptimize(vn::hashBytes(block.data(), std::int32_t(block.size())));
    state.SetBytesProcessed(state.iterations() * std::int64_t(block.size()));
}

void HashString64K(benchmark::State& state) {
    std::vector<char> text(64 * 1024, 0);
    std::mt19937 random(7);
    // The loop stops one short, leaving the last char 0: hashString gets no length and needs the
    // terminator. The text is therefore 65,535 letters from a to z.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) text[i] = char('a' + random() % 26);
    for (auto _ : state) benchmark::DoNotOptimize(vn::hashString(text.data()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(text.size()));
}

}  // namespace

BENCHMARK(HashBytes64K);
BENCHMARK(HashString64K);
