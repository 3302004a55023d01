#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Host/akHostMemory.h"

namespace {

// Keeps the blocks below from being optimised away.
void* volatile kept = nullptr;

std::size_t mappedBytes() { return mallinfo2().hblkhd; }

void* touched(std::size_t bytes) {
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    kept = block;
    return block;
}

// As a program's main begins: after the call, a large block freed leaves
// the next, smaller but still large, block mapped on its own too, where it
// was cut from the heap (and stayed with the process when freed).
[[noreturn]] void mapsAfterALargerBlockIsFreed() {
    akHost::mapLargeBlocksAlone();
    std::free(touched(8 << 20));
    const std::size_t before = mappedBytes();
    void* block = touched(1 << 20);
    const bool mapped = mappedBytes() >= before + (1 << 20);
    std::free(block);
    const bool handedBack = mappedBytes() == before;
    std::exit(mapped && handedBack ? 0 : 1);
}

}  // namespace

// In a process of its own: the heap of one that ran other tests holds free
// blocks large enough to serve the test's from.
TEST(HostMemory, LargeBlocksAreMappedAloneAfterALargerOneIsFreed) {
    if (!akHost::mapLargeBlocksAlone()) GTEST_SKIP() << "the allocator is not the C library's";
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(mapsAfterALargerBlockIsFreed(), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}
