#include "Base/vnOSAllocator.h"

#include "Base/vnImplBase.h"
#include "Base/vnVector.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vnOS {

namespace {

// Free elements are linked by their index inside the block (32 bits), so a
// 4-byte element can hold the link on 64-bit builds too.
constexpr std::uint32_t NoElement = 0xffffffffu;

struct BlockRecord {
    char* memory;
    std::uint32_t freeList;  // index of the most recently freed element
    std::uint32_t used;      // elements ever taken from the never-used tail
};

// Blocks are separate allocations: order them as plain numbers.
std::uintptr_t address(const char* p) { return reinterpret_cast<std::uintptr_t>(p); }

}  // namespace

class FSAllocatorImpl : public vn::ImplBase {
public:
    FSAllocatorImpl(std::uint32_t requestedElementSize, std::uint32_t requestedBlockBytes)
        : elementSize(std::max(requestedElementSize, 4u)),
          // A block always holds at least one element.
          blockBytes(std::max(requestedBlockBytes, elementSize)),
          perBlock(blockBytes / elementSize) {}

    ~FSAllocatorImpl() override {
        for (const BlockRecord& b : blocks) ::operator delete(b.memory);
    }

    int count() const { return blocks.size(); }

    void* allocate() {
        if (available > 0) {
            if (cursor == count()) {
                for (cursor = 0; cursor < count(); ++cursor)
                    if (hasSpace(blocks[cursor])) break;
            }
        } else {
            addBlock();
        }
        BlockRecord& b = blocks[cursor];
        char* element;
        if (b.freeList != NoElement) {
            element = b.memory + std::size_t(b.freeList) * elementSize;
            std::memcpy(&b.freeList, element, sizeof(b.freeList));
        } else {
            element = b.memory + std::size_t(b.used) * elementSize;
            ++b.used;
        }
        --available;
        if (!hasSpace(b)) cursor = count();
        return element;
    }

    void free(void* p) {
        char* element = static_cast<char*>(p);
        int index = cursor;
        if (index == count() || !contains(blocks[index], element))
            index = lastFreed;  // frees tend to come in runs from one block
        if (index == count() || !contains(blocks[index], element)) {
            // First block whose end lies above the element.
            auto found = std::partition_point(blocks.begin(), blocks.end(), [&](const BlockRecord& b) {
                return address(b.memory) + blockBytes <= address(element);
            });
            index = static_cast<int>(found - blocks.begin());
        }
        BlockRecord& b = blocks[index];
        std::uint32_t slot = static_cast<std::uint32_t>((element - b.memory) / elementSize);
        std::memcpy(element, &b.freeList, sizeof(b.freeList));
        b.freeList = slot;
        if (cursor == count()) cursor = index;
        lastFreed = index;
        ++available;
    }

    bool hasSpace(const BlockRecord& b) const { return b.freeList != NoElement || b.used < perBlock; }

    bool contains(const BlockRecord& b, const char* element) const {
        return address(element) >= address(b.memory) && address(element) < address(b.memory) + blockBytes;
    }

    void addBlock() {
        // Fails as the system's allocation fails (std::bad_alloc).
        char* memory = static_cast<char*>(::operator new(blockBytes));
        auto at = std::partition_point(blocks.begin(), blocks.end(), [&](const BlockRecord& b) {
            return address(b.memory) < address(memory);
        });
        cursor = static_cast<int>(blocks.insert(at, BlockRecord{memory, NoElement, 0}) - blocks.begin());
        lastFreed = count();  // indices moved
        available += perBlock;
    }

    std::uint32_t elementSize;
    std::uint32_t blockBytes;
    std::uint32_t perBlock;
    std::uint32_t available = 0;
    int cursor = 0;                  // == count(): no block known to have space
    int lastFreed = 0;               // block of the last free, a hint only (== count(): none)
    vn::vector<BlockRecord> blocks;  // sorted by address
};

FSAllocator::FSAllocator(std::uint32_t elementSize, std::uint32_t blockBytes)
    : mImpl(new FSAllocatorImpl(elementSize, blockBytes)), mOwns(true) {}

FSAllocator::~FSAllocator() { release(); }

void* FSAllocator::allocate() { return mImpl->allocate(); }

void FSAllocator::free(void* element) { mImpl->free(element); }

void FSAllocator::release() {
    if (mOwns) delete mImpl;
    mImpl = nullptr;
    mOwns = false;
}

std::uint32_t FSAllocator::getElementSize() const { return mImpl->elementSize; }

std::uint32_t FSAllocator::getElementsPerBlock() const { return mImpl->perBlock; }

std::uint32_t FSAllocator::getAvailable() const { return mImpl->available; }

int FSAllocator::getBlockCount() const { return mImpl->count(); }

}  // namespace vnOS
