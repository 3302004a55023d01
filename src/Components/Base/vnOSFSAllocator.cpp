#include "Base/vnOSAllocator.h"

#include "Base/vnImplBase.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vnOS {

namespace {

// Free elements are linked by their index inside the block (32 bits), so a
// 4-byte element can hold the link on 64-bit builds too.
constexpr std::uint32_t NoElement = 0xffffffffu;

struct BlockRecord {
    char* memory;
    std::uint32_t freeList; // index of the most recently freed element
    std::uint32_t used;     // elements ever taken from the never-used tail
};

// Blocks are separate allocations: order them as plain numbers.
std::uintptr_t address(char const* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

void* checkedAlloc(void* p)
{
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

class FSAllocatorImpl : public vn::ImplBase {
public:
    FSAllocatorImpl(std::uint32_t elementSize, std::uint32_t blockBytes)
        : elementSize(elementSize < 4 ? 4 : elementSize),
          // A block always holds at least one element.
          blockBytes(blockBytes < this->elementSize ? this->elementSize : blockBytes),
          perBlock(this->blockBytes / this->elementSize)
    {
    }

    ~FSAllocatorImpl() override
    {
        for (int i = 0; i < count; ++i)
            std::free(blocks[i].memory);
        std::free(blocks);
    }

    void* allocate()
    {
        if (available > 0) {
            if (cursor == count) {
                for (cursor = 0; cursor < count; ++cursor)
                    if (hasSpace(blocks[cursor]))
                        break;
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
        if (!hasSpace(b))
            cursor = count;
        return element;
    }

    void free(void* p)
    {
        char* element = static_cast<char*>(p);
        int index = cursor;
        if (index == count || !contains(blocks[index], element))
            index = lastFreed; // frees tend to come in runs from one block
        if (index == count || !contains(blocks[index], element)) {
            // First block whose end lies above the element.
            int lo = 0, hi = count;
            while (lo < hi) {
                int mid = lo + (hi - lo) / 2;
                if (address(blocks[mid].memory) + blockBytes <= address(element))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            index = lo;
        }
        BlockRecord& b = blocks[index];
        std::uint32_t slot = static_cast<std::uint32_t>((element - b.memory) / elementSize);
        std::memcpy(element, &b.freeList, sizeof(b.freeList));
        b.freeList = slot;
        if (cursor == count)
            cursor = index;
        lastFreed = index;
        ++available;
    }

    bool hasSpace(BlockRecord const& b) const { return b.freeList != NoElement || b.used < perBlock; }

    bool contains(BlockRecord const& b, char const* element) const
    {
        return address(element) >= address(b.memory) && address(element) < address(b.memory) + blockBytes;
    }

    void addBlock()
    {
        char* memory = static_cast<char*>(checkedAlloc(std::malloc(blockBytes)));
        if (count == capacity) {
            int grown = capacity == 0 ? 1 : capacity * 2;
            void* p = std::realloc(blocks, sizeof(BlockRecord) * std::size_t(grown));
            if (!p) {
                std::free(memory);
                throw std::bad_alloc();
            }
            blocks = static_cast<BlockRecord*>(p);
            capacity = grown;
        }
        int at = 0;
        while (at < count && address(blocks[at].memory) < address(memory))
            ++at;
        std::memmove(blocks + at + 1, blocks + at, sizeof(BlockRecord) * std::size_t(count - at));
        blocks[at] = BlockRecord{memory, NoElement, 0};
        ++count;
        cursor = at;
        lastFreed = count; // indices moved
        available += perBlock;
    }

    std::uint32_t elementSize;
    std::uint32_t blockBytes;
    std::uint32_t perBlock;
    std::uint32_t available = 0;
    int cursor = 0;    // == count: no block known to have space
    int lastFreed = 0; // block of the last free, a hint only (== count: none)
    BlockRecord* blocks = nullptr;
    int count = 0;
    int capacity = 0;
};

FSAllocator::FSAllocator(std::uint32_t elementSize, std::uint32_t blockBytes)
    : impl(new FSAllocatorImpl(elementSize, blockBytes)), owns(true)
{
}

FSAllocator::~FSAllocator()
{
    release();
}

void* FSAllocator::allocate()
{
    return impl->allocate();
}

void FSAllocator::free(void* element)
{
    impl->free(element);
}

void FSAllocator::release()
{
    if (owns)
        delete impl;
    impl = nullptr;
    owns = false;
}

std::uint32_t FSAllocator::getElementSize() const
{
    return impl->elementSize;
}

std::uint32_t FSAllocator::getElementsPerBlock() const
{
    return impl->perBlock;
}

std::uint32_t FSAllocator::getAvailable() const
{
    return impl->available;
}

int FSAllocator::getBlockCount() const
{
    return impl->count;
}

} // namespace vnOS
