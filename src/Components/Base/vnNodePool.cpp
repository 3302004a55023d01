/*
 * Hands out nodes from the free list first, then from the newest block, and asks the heap for
 * another block when both are used up. A freed node's first bytes hold the link to the next free
 * one. Clearing runs no destructors, so whatever the nodes hold must be destroyed beforehand.
 */
#include "Base/vnNodePool.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Base/vnMemory.h"
#include "Base/vnTypeUtil.h"

namespace vn {

NodePool::NodePool(std::uint32_t nodeSize, std::uint32_t nodesPerBlock)
    : mNodesPerBlock(nodesPerBlock ? nodesPerBlock : 1) {
    // With 8-byte pointers a request of 20 becomes 24 and one of 3 becomes 8.
    mNodeSize = std::uint32_t(roundUp(std::max<std::size_t>(nodeSize, sizeof(void*)), sizeof(void*)));
    mBlockSize = std::size_t(mNodesPerBlock) * mNodeSize + kBlockHeader;
}

void* NodePool::alloc() {
    if (mFreeList) {
        void* node = mFreeList;
        mFreeList = *static_cast<void**>(node);
        return node;
    }
    // A block is added only when the newest is full, so older blocks have nothing left to carve.
    if (!mBlocks || std::uint32_t(mBlocks->count) == mNodesPerBlock) {
        auto* block = static_cast<Block*>(checkedMalloc(mBlockSize));
        block->count = 0;
        block->next = mBlocks;
        mBlocks = block;
    }
    char* node = reinterpret_cast<char*>(mBlocks) + kBlockHeader + std::size_t(mBlocks->count) * mNodeSize;
    ++mBlocks->count;
    return node;
}

void NodePool::free(void* node) {
    if (!node) return;
    *static_cast<void**>(node) = mFreeList;
    mFreeList = node;
}

void NodePool::clear() {
    Block* block = mBlocks;
    while (block) {
        Block* next = block->next;
        std::free(block);
        block = next;
    }
    mBlocks = nullptr;
    // The free list points into the blocks just released, so it is dropped with them.
    mFreeList = nullptr;
}

void NodePool::swap(NodePool& other) noexcept {
    std::swap(mBlocks, other.mBlocks);
    std::swap(mFreeList, other.mFreeList);
    std::swap(mNodeSize, other.mNodeSize);
    std::swap(mNodesPerBlock, other.mNodesPerBlock);
    std::swap(mBlockSize, other.mBlockSize);
}

std::int32_t NodePool::blockCount() const {
    std::int32_t n = 0;
    for (Block* b = mBlocks; b; b = b->next) ++n;
    return n;
}

std::int32_t NodePool::freeCount() const {
    std::int32_t n = 0;
    for (void* node = mFreeList; node; node = *static_cast<void**>(node)) ++n;
    return n;
}

// Nodes carved from the blocks and not on the free list.
std::int32_t NodePool::live() const {
    std::int32_t carved = 0;
    for (Block* b = mBlocks; b; b = b->next) carved += b->count;
    return carved - freeCount();
}

}  // namespace vn
