/*
 * Checks when the node pool opens blocks, reuses freed nodes and rounds node sizes, by comparing
 * its counters with the addresses it hands out. A new block is expected once the current one is
 * used up and no freed node is waiting. Each test builds its own pools, so no counts carry over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "Base/vnNodePool.h"

namespace {

TEST(NodePoolTest, EleventhAllocationOpensTheSecondBlock) {
    vn::NodePool pool(24, 10);
    EXPECT_EQ(pool.blockCount(), 0);
    char* nodes[11];
    for (int i = 0; i < 10; ++i) {
        nodes[i] = static_cast<char*>(pool.alloc());
        std::memset(nodes[i], 0xCD, 24);  // the whole node is usable
        EXPECT_EQ(pool.blockCount(), 1);
    }
    for (int i = 1; i < 10; ++i) EXPECT_EQ(nodes[i], nodes[0] + i * 24);  // carved in order
    nodes[10] = static_cast<char*>(pool.alloc());
    EXPECT_EQ(pool.blockCount(), 2);
    EXPECT_EQ(pool.live(), 11);
    EXPECT_EQ(pool.freeCount(), 0);
}

TEST(NodePoolTest, FreedNodesAreReusedBeforeABlock) {
    vn::NodePool pool(16, 10);
    void* nodes[10];
    for (void*& n : nodes) n = pool.alloc();
    pool.free(nodes[3]);
    pool.free(nodes[7]);
    pool.free(nullptr);
    EXPECT_EQ(pool.live(), 8);
    EXPECT_EQ(pool.freeCount(), 2);
    EXPECT_EQ(pool.alloc(), nodes[7]);  // most recently freed first
    EXPECT_EQ(pool.alloc(), nodes[3]);
    EXPECT_EQ(pool.blockCount(), 1);
    EXPECT_EQ(pool.freeCount(), 0);
    // Both freed nodes are in use again and the block of ten is full, so this request needs a
    // second block.
    pool.alloc();
    EXPECT_EQ(pool.blockCount(), 2);
}

TEST(NodePoolTest, SmallNodesHoldALinkAndStayAligned) {
    // Two bytes cannot hold a link, so the node size is raised to that of a pointer.
    vn::NodePool pool(2, 3);
    EXPECT_EQ(pool.nodeSize(), sizeof(void*));
    vn::NodePool odd(20, 4);
    EXPECT_EQ(odd.nodeSize() % sizeof(void*), 0u);
    std::set<void*> seen;
    // Nine nodes from blocks of four reach into a third block (4 + 4 + 1), so alignment and
    // distinctness are also checked across block boundaries.
    for (int i = 0; i < 9; ++i) {
        void* n = odd.alloc();
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(n) % alignof(void*), 0u);
        EXPECT_TRUE(seen.insert(n).second);
    }
}

TEST(NodePoolTest, ClearAndSwap) {
    vn::NodePool a(32, 10), b(8, 20);
    for (int i = 0; i < 15; ++i) a.alloc();
    // The sixteenth node goes straight back: 15 stay live, one is free, and two blocks of ten
    // remain open.
    a.free(a.alloc());
    a.swap(b);
    EXPECT_EQ(b.live(), 15);
    EXPECT_EQ(b.freeCount(), 1);
    EXPECT_EQ(b.blockCount(), 2);
    EXPECT_EQ(b.nodeSize(), 32u);
    EXPECT_EQ(a.live(), 0);
    EXPECT_EQ(a.nodesPerBlock(), 20u);
    b.clear();
    EXPECT_EQ(b.live(), 0);
    EXPECT_EQ(b.freeCount(), 0);
    EXPECT_EQ(b.blockCount(), 0);
    b.alloc();
    EXPECT_EQ(b.blockCount(), 1);
}

}  // namespace
