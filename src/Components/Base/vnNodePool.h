#pragma once

// Fixed-size node allocator of the ordered and hashed containers. Nodes are
// carved from blocks of `nodesPerBlock` nodes; freed nodes go on a free list
// and are handed out again before a block is touched. Nodes return to the
// heap only with their blocks (clear or destruction).

#include <cstddef>
#include <cstdint>

namespace vn {

class NodePool {
public:
    // Node sizes are raised to hold a free-list link and rounded to a multiple
    // of the pointer size, so every node is pointer-aligned.
    NodePool(std::uint32_t nodeSize, std::uint32_t nodesPerBlock);
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;
    ~NodePool() { clear(); }

    void* alloc();
    void free(void* node);  // null is ignored
    void clear();           // frees every block
    void swap(NodePool& other) noexcept;

    std::uint32_t nodeSize() const { return mNodeSize; }
    std::uint32_t nodesPerBlock() const { return mNodesPerBlock; }
    // Counted by walking the blocks and the free list (for checks, not hot paths).
    std::int32_t live() const;
    std::int32_t freeCount() const;
    std::int32_t blockCount() const;

    // Bytes before the first node of a block: the block's count of nodes
    // handed out and the link to the next (older) block, padded so that nodes
    // keep the heap's alignment.
    static constexpr std::size_t kBlockHeader = 16;

private:
    struct Block {
        std::int32_t count;
        Block* next;
    };
    static_assert(sizeof(Block) <= kBlockHeader);

    Block* mBlocks = nullptr;
    void* mFreeList = nullptr;
    std::uint32_t mNodeSize;
    std::uint32_t mNodesPerBlock;
    std::size_t mBlockSize;
};

}  // namespace vn
