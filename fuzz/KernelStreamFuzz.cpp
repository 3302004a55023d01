// The kernel object stream: any bytes read as an object give null or an
// object, never a crash; whatever the reader allocated is freed, its peak heap
// stays within a small multiple of the input, and an object read successfully
// passes nk_check, copies within the same kind of bound, and writes back and
// reads again to the same bytes (bytes, not nk_compare: a NaN read from the
// input never compares equal to itself).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "FuzzSupport.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_compact.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_stream.h"

namespace {

struct MemoryStream {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::vector<std::uint8_t> written;
};

std::size_t readHook(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* memory = static_cast<MemoryStream*>(stream);
    std::size_t items = 0;
    while (items < count && size <= memory->size - memory->at) {
        std::memcpy(static_cast<char*>(buffer) + items * size, memory->data + memory->at, size);
        memory->at += size;
        ++items;
    }
    return items;
}

std::size_t writeHook(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* memory = static_cast<MemoryStream*>(stream);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    memory->written.insert(memory->written.end(), bytes, bytes + size * count);
    return count;
}

// Counting heap: every block is freed once with the size it was allocated with.
std::unordered_map<void*, std::size_t>* blocks;
std::size_t liveBytes = 0;
std::size_t peakBytes = 0;

void* countingMalloc(std::size_t bytes) {
    void* block = std::malloc(bytes != 0 ? bytes : 1);
    if (block == nullptr) return nullptr;
    (*blocks)[block] = bytes;
    liveBytes += bytes;
    if (liveBytes > peakBytes) peakBytes = liveBytes;
    return block;
}

void countingFree(void** block, std::size_t bytes) {
    if (block == nullptr || *block == nullptr) return;
    const auto found = blocks->find(*block);
    VN_FUZZ_CHECK(found != blocks->end() && found->second == bytes);
    liveBytes -= bytes;
    blocks->erase(found);
    std::free(*block);
    *block = nullptr;
}

std::vector<std::uint8_t> written(void* object) {
    MemoryStream out;
    VN_FUZZ_CHECK(nk_ob_write(object, &out) == 0);
    return out.written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        // nk_init installs the default hooks, so ours go in after it.
        const bool started = nk_init() == 0;
        blocks = new std::unordered_map<void*, std::size_t>;
        nk_malloc_hook = countingMalloc;
        nk_free_hook = countingFree;
        nk_set_read_hook(readHook);
        nk_set_write_hook(writeHook);
        return started;
    }();
    VN_FUZZ_CHECK(ready);
    VN_FUZZ_CHECK(blocks->empty());
    peakBytes = 0;

    MemoryStream in;
    in.data = data;
    in.size = size;
    void* object = nk_ob_read(&in);
    // A mesh vertex body holds only the count of its edge array (up to 65535),
    // and the reader makes the array of null entries that count asks for.
    const std::size_t bound = 64 * size + 16384 + 65536 * sizeof(void*);
    VN_FUZZ_CHECK(peakBytes <= bound);
    if (object != nullptr) {
        // What reads is what the kernel's own check accepts.
        const int checked = nk_check(object);
        if (checked != 0)
            std::fprintf(stderr, "%s read but fails nk_check: %d\n", nk_class_name(nk_class_id(object)),
                         checked);
        VN_FUZZ_CHECK(checked == 0);
        // A copy costs about what the object does: nothing read (a block size,
        // a capacity) may make it larger.
        const std::size_t before = liveBytes;
        peakBytes = liveBytes;
        void* copied = nk_ob_copy(object);
        VN_FUZZ_CHECK(peakBytes - before <= 2 * bound);
        nk_ob_free(&copied);
        const std::vector<std::uint8_t> first = written(object);
        MemoryStream again;
        again.data = first.data();
        again.size = first.size();
        void* reread = nk_ob_read(&again);
        VN_FUZZ_CHECK(reread != nullptr);
        VN_FUZZ_CHECK(again.at == first.size());
        // A compact surface is written through a kernel surface whose knots are
        // reduced within a tolerance, so a second pass may reduce further: its
        // bytes need only read back.
        if (nk_class_id(object) != NK_COMPACT_SURFACE) VN_FUZZ_CHECK(written(reread) == first);
        nk_ob_free(&reread);
        nk_ob_free(&object);
    }
    // Checks park spare splines and surfaces in the kernel's pools.
    nk_pools_empty();
    VN_FUZZ_CHECK(blocks->empty());
    return 0;
}
