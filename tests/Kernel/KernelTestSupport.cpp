#include "KernelTestSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace kt {

namespace {

CountingHeap* current = nullptr;
std::string* printed = nullptr;

void* counting_malloc(std::size_t bytes) {
    ++current->allocations;
    if (current->fail_at && current->allocations == current->fail_at) return nullptr;
    void* block = std::malloc(bytes ? bytes : 1);
    current->live[block] = bytes;
    current->held_bytes += bytes;
    current->peak_bytes = std::max(current->peak_bytes, current->held_bytes);
    return block;
}

void counting_free(void** block, std::size_t bytes) {
    if (!block || !*block) return;
    auto it = current->live.find(*block);
    if (it == current->live.end()) {
        ++current->unknown_frees;
    } else {
        if (it->second != bytes) ++current->size_mismatches;
        current->held_bytes -= it->second;
        current->live.erase(it);
        std::free(*block);
    }
    *block = nullptr;
}

void collect(const char* text) { *printed += text; }

std::size_t memory_read(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* s = static_cast<MemoryStream*>(stream);
    std::size_t end = std::min(s->bytes.size(), s->limit);
    std::size_t items = 0;
    while (items < count && s->read_pos + size <= end) {
        std::memcpy(static_cast<unsigned char*>(buffer) + items * size, s->bytes.data() + s->read_pos, size);
        s->read_pos += size;
        ++items;
    }
    return items;
}

std::size_t memory_write(void* buffer, std::size_t size, std::size_t count, void* stream) {
    auto* s = static_cast<MemoryStream*>(stream);
    ++s->write_calls;
    std::size_t items = 0;
    while (items < count && s->bytes.size() + size <= s->limit) {
        auto* p = static_cast<unsigned char*>(buffer) + items * size;
        s->bytes.insert(s->bytes.end(), p, p + size);
        ++items;
    }
    return items;
}

// Every kernel test starts the kernel once, as the application does.
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { nk_init(); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

}  // namespace

std::size_t CountingHeap::live_bytes() const {
    std::size_t total = 0;
    for (const auto& [block, bytes] : live) total += bytes;
    return total;
}

HeapScope::HeapScope() : heap(*new CountingHeap), old_malloc(nk_malloc_hook), old_free(nk_free_hook) {
    // The pools' blocks come from the heap that was in place: handed out inside the scope and freed there, the
    // counting heap would not know them and drop them unfreed.
    nk_pools_empty();
    current = &heap;
    nk_malloc_hook = counting_malloc;
    nk_free_hook = counting_free;
}

HeapScope::~HeapScope() {
    // Pooled blocks of this heap are freed below; the pools must not keep them for a later case.
    nk_pools_empty();
    nk_malloc_hook = old_malloc;
    nk_free_hook = old_free;
    // Blocks still live are a test failure reported by the test; release them
    // here so the sanitizer run reports the test, not the fixture.
    for (auto& [block, bytes] : heap.live) std::free(block);
    current = nullptr;
    delete &heap;
}

PrintCapture::PrintCapture() : old(nk_set_print_hook(collect)) { printed = new std::string; }

PrintCapture::~PrintCapture() {
    nk_set_print_hook(old);
    delete printed;
    printed = nullptr;
}

std::string PrintCapture::text() const { return *printed; }

StreamScope::StreamScope()
    : old_read(nk_set_read_hook(memory_read)), old_write(nk_set_write_hook(memory_write)) {}

StreamScope::~StreamScope() {
    nk_set_read_hook(old_read);
    nk_set_write_hook(old_write);
}

}  // namespace kt
