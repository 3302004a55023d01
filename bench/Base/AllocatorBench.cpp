/*
 * Times a fixed-size allocator against plain new and delete on ten million 36-byte elements, in
 * two pairs of cases. The first pair allocates the whole population and frees it again inside the
 * timed loop, with the allocator built anew for each iteration. The second pair fills the
 * population before the timing starts and then measures only freeing it and allocating it again.
 * The pointers go into a vector sized up front, so its growth never enters the figures.
 */
#include "Base/vnOSAllocator.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kElements = 10000000;

// A char array has alignment 1, so sizeof(Record) is exactly 36, the element size handed to
// FSAllocator.
struct Record {
    char bytes[36];
};

// Allocate 10 M 36-byte elements, touch each, then free them all. Includes the
// cost of faulting in fresh memory, which dominates on some machines.
void BM_FSAllocator36(benchmark::State& state) {
    std::vector<void*> elements(kElements);
    for (auto _ : state) {
        // Building it here means no iteration starts with elements freed by the one before. Its
        // construction and destruction are part of the measured time.
        vnOS::FSAllocator allocator(36, 1 << 20);
        for (int i = 0; i < kElements; ++i) {
            elements[i] = allocator.allocate();
            static_cast<Record*>(elements[i])->bytes[0] = char(i);
        }
        for (int i = 0; i < kElements; ++i) allocator.free(elements[i]);
        benchmark::DoNotOptimize(elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_FSAllocator36)->Unit(benchmark::kMillisecond);

void BM_NewDelete36(benchmark::State& state) {
    std::vector<Record*> elements(kElements);
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i) {
            elements[i] = new Record;
            elements[i]->bytes[0] = char(i);
        }
        for (int i = 0; i < kElements; ++i) delete elements[i];
        benchmark::DoNotOptimize(elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_NewDelete36)->Unit(benchmark::kMillisecond);

// Reuse: free and allocate again inside a warm allocator (the free lists).
void BM_FSAllocator36Reuse(benchmark::State& state) {
    std::vector<void*> elements(kElements);
    vnOS::FSAllocator allocator(36, 1 << 20);
    for (int i = 0; i < kElements; ++i) {
        elements[i] = allocator.allocate();
        static_cast<Record*>(elements[i])->bytes[0] = 0;  // fault the pages in outside the timing
    }
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i) allocator.free(elements[i]);
        for (int i = 0; i < kElements; ++i) elements[i] = allocator.allocate();
        benchmark::DoNotOptimize(elements.data());
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_FSAllocator36Reuse)->Unit(benchmark::kMillisecond);

void BM_NewDelete36Reuse(benchmark::State& state) {
    std::vector<Record*> elements(kElements);
    for (int i = 0; i < kElements; ++i) {
        elements[i] = new Record;
        elements[i]->bytes[0] = 0;
    }
    for (auto _ : state) {
        for (int i = 0; i < kElements; ++i) delete elements[i];
        for (int i = 0; i < kElements; ++i) elements[i] = new Record;
        benchmark::DoNotOptimize(elements.data());
    }
    // The timed loop ends with a new set of live records, so the last set is released here,
    // outside the timing.
    for (Record* r : elements) delete r;
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_NewDelete36Reuse)->Unit(benchmark::kMillisecond);

}  // namespace
