/*
 * Checks two allocators through the addresses, counts and page layouts they report. The fixed-size
 * tests fill, free and refill blocks, watching when a new block appears. The chunk tests run on
 * TestAllocator, whose hooks count pages, chunks, maps and unmaps and can be told to fail, so a
 * test can compare what the allocator reports with what it really created or destroyed. A chunk
 * goes through allocate, lock, unlock and release. Its pointer must not be used after release,
 * which is why tests save the page or offset first.
 */
#include "Base/ChunkTestPages.h"
#include "Base/vnOSAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

using vnOS::ChunkAllocator;
using vnOS::ChunkImpl;
using vnOS::FSAllocator;

// Fixed-size allocator ----------------------------------------------------------

TEST(FSAllocator, RaisesSmallElementsToFourBytes) {
    struct Case {
        std::uint32_t asked, expected;
    } cases[] = {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {36, 36}};
    for (const auto& c : cases) {
        FSAllocator a(c.asked, 256);
        EXPECT_EQ(a.getElementSize(), c.expected) << c.asked;
        // Two allocations in a row come from the same 256-byte block, so their distance is the
        // real stride. An element of 5 bytes stays at 5: only sizes below 4 are raised, nothing is
        // rounded to an alignment.
        char* first = static_cast<char*>(a.allocate());
        char* second = static_cast<char*>(a.allocate());
        EXPECT_EQ(second - first, std::ptrdiff_t(c.expected)) << c.asked;
    }
}

TEST(FSAllocator, OneMebibyteBlocksOf36ByteElements) {
    FSAllocator a(36, 1 << 20);
    ASSERT_EQ(a.getElementsPerBlock(), 29127u);  // 1048576 / 36, rounded down
    std::vector<char*> elements;
    for (int i = 0; i < 29127; ++i) {
        char* e = static_cast<char*>(a.allocate());
        // Fills the whole element, so a stride that is too short would let the next element, with
        // another pattern, overwrite this one's last byte. That byte is the one read back at the
        // end.
        std::memset(e, i & 0xff, 36);
        elements.push_back(e);
    }
    EXPECT_EQ(a.getBlockCount(), 1);
    EXPECT_EQ(a.getAvailable(), 0u);
    char* extra = static_cast<char*>(a.allocate());
    EXPECT_EQ(a.getBlockCount(), 2);
    // The second block also holds 29127 elements, and one of them is in use.
    EXPECT_EQ(a.getAvailable(), 29126u);
    std::memset(extra, 0xee, 36);
    // Nothing overlapped: every element still holds its own pattern.
    for (int i = 0; i < 29127; ++i) ASSERT_EQ(static_cast<unsigned char>(elements[i][35]), i & 0xff);
}

TEST(FSAllocator, ReusesFreedElementsLastInFirstOut) {
    // 128 bytes at 16 per element give exactly 8 elements per block.
    FSAllocator a(16, 16 * 8);
    std::vector<void*> elements;
    for (int i = 0; i < 8; ++i) elements.push_back(a.allocate());
    ASSERT_EQ(a.getBlockCount(), 1);
    for (void* e : elements) a.free(e);
    EXPECT_EQ(a.getAvailable(), 8u);
    for (int i = 7; i >= 0; --i) EXPECT_EQ(a.allocate(), elements[i]);
    EXPECT_EQ(a.getBlockCount(), 1);
    // The eight elements are all in use again, so this ninth one needs a second block.
    a.allocate();
    EXPECT_EQ(a.getBlockCount(), 2);
}

TEST(FSAllocator, FreeIntoOlderBlockIsFoundByAddress) {
    FSAllocator a(8, 8 * 4);
    std::vector<void*> elements;
    for (int i = 0; i < 4 * 6; ++i)  // six full blocks
        elements.push_back(a.allocate());
    ASSERT_EQ(a.getBlockCount(), 6);
    void* newest = a.allocate();  // cursor now on a seventh block
    ASSERT_EQ(a.getBlockCount(), 7);

    // Free one element of every older block, in a scrambled order.
    std::vector<void*> freed;
    // Allocations fill one block after the other, so block b owns elements b * 4 to b * 4 + 3. The
    // slot b % 4 varies the position as well: block 3 gives up element 15, block 5 element 21.
    for (int b : {3, 0, 5, 1, 4, 2}) freed.push_back(elements[b * 4 + (b % 4)]);
    for (void* e : freed) a.free(e);
    // Three elements of the seventh block were never handed out, and six were just freed.
    EXPECT_EQ(a.getAvailable(), 3u + 6u);

    // Drain the newest block, then the freed elements come back, no new block.
    for (int i = 0; i < 3; ++i) a.allocate();
    std::set<void*> again;
    for (int i = 0; i < 6; ++i) again.insert(a.allocate());
    // Compared as sets, since only the identity of the elements matters here, not the order in
    // which the older blocks are used again.
    EXPECT_EQ(again, std::set<void*>(freed.begin(), freed.end()));
    EXPECT_EQ(a.getBlockCount(), 7);
    EXPECT_EQ(a.getAvailable(), 0u);
    // Nothing else is free at this point, so the next allocation can only return this element
    // without adding a block.
    a.free(newest);
    EXPECT_EQ(a.allocate(), newest);
}

TEST(FSAllocator, ReleaseFreesBlocksInUse) {
    FSAllocator a(24, 1000);
    for (int i = 0; i < 500; ++i) a.allocate();
    // 1000 / 24 gives 41 elements; 12 blocks hold 492, so 500 elements need a thirteenth.
    EXPECT_EQ(a.getBlockCount(), 13);  // 41 elements per block
    a.release();                       // the leak checker of the sanitizer build watches this
}

TEST(FSAllocator, BlockSmallerThanElementStillHoldsOne) {
    // 10 / 100 rounds down to zero elements, which the allocator raises to one. Writing all 100
    // bytes below shows that the block was enlarged to match.
    FSAllocator a(100, 10);
    EXPECT_EQ(a.getElementsPerBlock(), 1u);
    void* x = a.allocate();
    void* y = a.allocate();
    std::memset(x, 1, 100);
    std::memset(y, 2, 100);
    EXPECT_EQ(a.getBlockCount(), 2);
}

// Chunk allocator ---------------------------------------------------------------

namespace {

using vnTest::TestAllocator;

// (offset, size, free) of every chunk of a page, in address order.
std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> layout(ChunkAllocator::Page* page) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> out;
    // Starts at the page's first chunk and follows getNext() until it returns null. Free chunks
    // are included, so neighbouring entries are neighbours in the page.
    for (ChunkImpl* c = page->firstChunk(); c; c = c->getNext())
        out.emplace_back(c->getOffset(), c->getSize(), c->isFree());
    return out;
}

}  // namespace

TEST(ChunkAllocator, SizeZeroAndPageFailureGiveNothing) {
    TestAllocator a(1024, 16, 4096, true);
    EXPECT_EQ(a.allocate(0), nullptr);
    // From here createPage() returns null. 100 would go to a shared page and 100000 to one of its
    // own, so both paths meet the failure, and neither may leave a page or a chunk counted.
    a.failPages = true;
    EXPECT_EQ(a.allocate(100), nullptr);
    EXPECT_EQ(a.allocate(100000), nullptr);
    EXPECT_EQ(a.getPageCount(), 0);
    EXPECT_EQ(a.getLiveChunks(), 0);
}

TEST(ChunkAllocator, RoundsSplitsAndTakesTheBestFit) {
    TestAllocator a(1024, 16, 4096, false);
    // Sizes round up to multiples of 16. The small chunks g1, g2 and g3 stay allocated between the
    // others, so that releasing x, y and z leaves three separate holes instead of one joined
    // space.
    ChunkImpl* x = a.allocate(100);  // 112
    ChunkImpl* g1 = a.allocate(16);
    ChunkImpl* y = a.allocate(200);  // 208
    ChunkImpl* g2 = a.allocate(1);   // 16
    ChunkImpl* z = a.allocate(50);   // 64
    ChunkImpl* g3 = a.allocate(16);
    EXPECT_EQ(x->getSize(), 112u);
    EXPECT_EQ(g2->getSize(), 16u);
    EXPECT_EQ(z->getOffset(), 112u + 16 + 208 + 16);
    EXPECT_EQ(a.getPageCount(), 1);
    EXPECT_EQ(a.c.allocated, 6);

    std::uint32_t xo = x->getOffset(), yo = y->getOffset(), zo = z->getOffset();
    a.release(x);
    a.release(y);
    a.release(z);
    EXPECT_EQ(a.getFreeChunkCount(), 4);  // three holes and the page's tail
    EXPECT_EQ(a.c.freed, 3);

    // The free sizes are now 112, 208, 64 and the tail of 3664. The smallest that fits wins, not
    // the first in the page.
    ChunkImpl* exact = a.allocate(60);  // 64: the hole of z, exactly
    EXPECT_EQ(exact->getOffset(), zo);
    ChunkImpl* whole = a.allocate(192);  // 208 - 192 is not above 16: whole hole of y
    EXPECT_EQ(whole->getOffset(), yo);
    EXPECT_EQ(whole->getSize(), 208u);
    // 112 - 80 leaves 32, which is above the granularity of 16, so the rest becomes a free chunk
    // of its own. It follows the allocated part directly and is entry 1 of the layout, because x
    // was the page's first chunk.
    ChunkImpl* split = a.allocate(65);  // 80 from the 112 hole, 32 left over
    EXPECT_EQ(split->getOffset(), xo);
    EXPECT_EQ(split->getSize(), 80u);
    EXPECT_EQ(std::get<0>(layout(split->getPage())[1]), xo + 80);
    EXPECT_EQ(std::get<1>(layout(split->getPage())[1]), 32u);
    EXPECT_TRUE(std::get<2>(layout(split->getPage())[1]));
    EXPECT_EQ(a.getLiveChunks(), 6);

    for (ChunkImpl* c : {g1, g2, g3, exact, whole, split}) a.release(c);
    EXPECT_EQ(a.getPageCount(), 0);
    EXPECT_EQ(a.c.pagesDestroyed, 1);
    // Holds only if the free chunks made by splitting and the page's tail are destroyed too, not
    // just the six released here.
    EXPECT_EQ(a.c.chunksCreated, a.c.chunksDestroyed);
}

TEST(ChunkAllocator, CoalescesWithBothNeighbours) {
    TestAllocator a(1024, 16, 4096, false);
    ChunkImpl* p = a.allocate(64);
    ChunkImpl* q = a.allocate(64);
    ChunkImpl* r = a.allocate(64);
    ChunkImpl* keep = a.allocate(64);
    // Taken now, because p is gone after its release.
    ChunkAllocator::Page* page = p->getPage();
    a.release(p);
    a.release(r);
    // Free p, used q, free r, used keep, free tail. Nothing has joined yet, since q and keep
    // separate the free chunks.
    ASSERT_EQ(layout(page).size(), 5u);
    a.release(q);  // joins p's and r's space into one free chunk
    auto l = layout(page);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], std::make_tuple(0u, 192u, true));
    EXPECT_EQ(l[1], std::make_tuple(192u, 64u, false));
    EXPECT_EQ(l[2], std::make_tuple(256u, 4096u - 256u, true));
    EXPECT_EQ(a.getFreeChunkCount(), 2);
    // The joined space serves a request that none of its parts could.
    ChunkImpl* big = a.allocate(180);
    // 180 rounds to 192, which is exactly the joined hole, so it is preferred to the tail of 3840.
    EXPECT_EQ(big->getOffset(), 0u);
    a.release(big);
    a.release(keep);
    EXPECT_EQ(a.getPageCount(), 0);
}

TEST(ChunkAllocator, EmptyPageBecomesSpareOrIsDestroyed) {
    for (bool keepSpare : {true, false}) {
        TestAllocator a(1024, 16, 4096, keepSpare);
        ChunkImpl* p = a.allocate(100);
        ChunkImpl* q = a.allocate(100);
        ChunkAllocator::Page* page = p->getPage();
        a.release(p);
        a.release(q);
        EXPECT_EQ(a.getLiveChunks(), 0);
        // An empty page offers no free chunk, even when it is kept. A spare is reached through
        // getSparePage() and not through the free chunks.
        EXPECT_EQ(a.getFreeChunkCount(), 0);
        if (keepSpare) {
            EXPECT_EQ(a.getSparePage(), page);
            // A spare page still counts as a page.
            EXPECT_EQ(a.getPageCount(), 1);
            EXPECT_EQ(a.c.pagesDestroyed, 0);
            ChunkImpl* again = a.allocate(10);  // takes the spare, creates nothing
            EXPECT_EQ(again->getPage(), page);
            EXPECT_EQ(a.c.pagesCreated, 1);
            EXPECT_EQ(a.getSparePage(), nullptr);
            a.release(again);
        } else {
            EXPECT_EQ(a.getSparePage(), nullptr);
            EXPECT_EQ(a.getPageCount(), 0);
            EXPECT_EQ(a.c.pagesDestroyed, 1);
        }
        // Equal in both modes: a page kept as spare has given up its last chunk, and taking it
        // into use again creates new ones.
        EXPECT_EQ(a.c.chunksCreated, a.c.chunksDestroyed);
    }
}

TEST(ChunkAllocator, LargeRequestsGetPagesOfTheirOwn) {
    // Requests above 1024, the first argument, do not share a page.
    TestAllocator a(1024, 16, 4096, true);
    ChunkImpl* small = a.allocate(10);
    a.release(small);  // page becomes the spare
    ASSERT_NE(a.getSparePage(), nullptr);
    ChunkAllocator::Page* spare = a.getSparePage();

    ChunkImpl* odd = a.allocate(5000);  // own page of 5000, spare untouched
    EXPECT_EQ(odd->getPage()->getSize(), 5000u);
    // 5000 is not a multiple of 16, yet it stays as asked: a chunk with its own page is not
    // rounded.
    EXPECT_EQ(odd->getSize(), 5000u);
    EXPECT_EQ(a.getSparePage(), spare);
    EXPECT_EQ(a.getPageCount(), 2);

    ChunkImpl* page = a.allocate(4096);  // exactly the page size: reuses the spare
    EXPECT_EQ(page->getPage(), spare);
    EXPECT_EQ(page->getSize(), 4096u);
    // One page was made for the small chunk and one for the 5000 bytes; the 4096 bytes needed
    // none.
    EXPECT_EQ(a.c.pagesCreated, 2);

    a.release(odd);  // not of the standard size: destroyed
    EXPECT_EQ(a.getPageCount(), 1);
    a.release(page);  // standard size and no spare: kept
    EXPECT_EQ(a.getSparePage(), spare);
    EXPECT_EQ(a.getPageCount(), 1);
}

TEST(ChunkAllocator, SharedRequestLargerThanAPageGetsItsOwnPage) {
    // The sharing limit of 8192 lies above the page size of 4096, so 5000 bytes count as shareable
    // but fit no standard page.
    TestAllocator a(8192, 16, 4096, false);
    ChunkImpl* c = a.allocate(5000);
    ASSERT_NE(c, nullptr);
    // At least the size asked, since the test leaves open whether this path rounds up.
    EXPECT_GE(c->getSize(), 5000u);
    char* p = static_cast<char*>(a.lock(c));
    std::memset(p, 7, 5000);
    a.release(c);
    EXPECT_EQ(a.getPageCount(), 0);
}

TEST(ChunkAllocator, KeepsOneUnlockedPageMapped) {
    TestAllocator a(1024, 16, 4096, false);
    ChunkImpl* p1 = a.allocate(100);
    ChunkImpl* p2 = a.allocate(100);
    // 2000 is above the sharing limit of 1024.
    ChunkImpl* other = a.allocate(2000);  // a page of its own
    ASSERT_EQ(p1->getPage(), p2->getPage());
    ASSERT_NE(other->getPage(), p1->getPage());

    char* m1 = static_cast<char*>(a.lock(p1));
    char* m2 = static_cast<char*>(a.lock(p2));
    EXPECT_EQ(a.lock(p1), m1);  // already locked: same address, no new lock
    // The two chunks share one mapping; the page is mapped for its first lock only.
    EXPECT_EQ(a.c.maps, 1);
    EXPECT_EQ(m2 - m1, std::ptrdiff_t(p2->getOffset() - p1->getOffset()));
    std::memcpy(m1, "first", 6);
    std::memcpy(m2, "second", 7);

    a.unlock(p1);
    // p2 still holds a lock on the page, so it cannot go to the cache yet.
    EXPECT_EQ(a.getUnlockedPage(), nullptr);
    a.unlock(p2);
    a.unlock(p2);  // not locked: nothing happens
    EXPECT_EQ(a.getUnlockedPage(), p1->getPage());
    EXPECT_EQ(p1->getPage()->getLockCount(), 0);
    // The cached page stays mapped, which is what makes the next lock free of charge.
    EXPECT_EQ(a.c.unmaps, 0);

    // Relocking a page from the cache needs no mapping.
    EXPECT_STREQ(static_cast<char*>(a.lock(p1)), "first");
    // A locked page leaves the cache, so it cannot be evicted while a caller holds its address.
    EXPECT_EQ(a.getUnlockedPage(), nullptr);
    EXPECT_EQ(a.c.maps, 1);
    a.unlock(p1);

    // A second page going unlocked evicts and unmaps the first.
    a.lock(other);
    a.unlock(other);
    EXPECT_EQ(a.getUnlockedPage(), other->getPage());
    EXPECT_EQ(a.c.unmaps, 1);
    EXPECT_EQ(a.c.mapped, 1);

    // The evicted page maps in again with its bytes intact.
    EXPECT_STREQ(static_cast<char*>(a.lock(p2)), "second");
    // One mapping for the first page, one for the page of other, and one for the first page again
    // after its eviction.
    EXPECT_EQ(a.c.maps, 3);
    a.release(p2);  // unlocks first
    EXPECT_EQ(p1->getPage()->getLockCount(), 0);
    a.release(p1);
    a.release(other);
    // Destroying a page must also remove it from the cache, or the allocator would keep a pointer
    // to a deleted page.
    EXPECT_EQ(a.getUnlockedPage(), nullptr);
    EXPECT_EQ(a.c.mapped, 0);
}

TEST(ChunkAllocator, FailedMappingLeavesTheChunkUnlocked) {
    TestAllocator a(1024, 16, 4096, false);
    ChunkImpl* c = a.allocate(100);
    // The store still counts the call to map() but returns null.
    a.c.failMap = true;
    EXPECT_EQ(a.lock(c), nullptr);
    EXPECT_FALSE(c->isLocked());
    EXPECT_EQ(c->getPage()->getLockCount(), 0);
    // A second failure gives null again, so the first did not leave the chunk marked as locked
    // with no address.
    EXPECT_EQ(a.lock(c), nullptr);
    a.c.failMap = false;
    EXPECT_NE(a.lock(c), nullptr);
    EXPECT_TRUE(c->isLocked());
    a.release(c);
}

TEST(ChunkAllocator, RandomUseKeepsContentsAndFewPagesMapped) {
    TestAllocator a(1500, 32, 8192, true);
    std::mt19937 rng(12345);
    struct Live {
        ChunkImpl* chunk;
        std::uint32_t size;
        unsigned char tag;
    };
    std::vector<Live> live;
    std::set<ChunkImpl*> locked;

    // Locks the chunk and compares every byte with its tag. The chunk stays locked afterwards;
    // inserting it again is harmless, because locking a locked chunk adds no lock. A failed ASSERT
    // leaves only this lambda, not the test.
    auto check = [&](const Live& l) {
        unsigned char* p = static_cast<unsigned char*>(a.lock(l.chunk));
        ASSERT_NE(p, nullptr);
        for (std::uint32_t i = 0; i < l.size; ++i) ASSERT_EQ(p[i], l.tag);
        locked.insert(l.chunk);
    };

    for (int step = 0; step < 4000; ++step) {
        int what = int(rng() % 10);
        // Allocating when nothing is live keeps the branches below from taking a remainder by
        // zero.
        if (what < 4 || live.empty()) {
            // About one request in eight may reach 12000 bytes, beyond the sharing limit of 1500
            // and the page size of 8192. The others stay at 1400 or less and share pages.
            std::uint32_t size = 1 + rng() % (rng() % 8 == 0 ? 12000 : 1400);
            ChunkImpl* c = a.allocate(size);
            ASSERT_NE(c, nullptr);
            ASSERT_GE(c->getSize(), size);
            unsigned char tag = static_cast<unsigned char>(rng());
            std::memset(a.lock(c), tag, size);
            locked.insert(c);
            live.push_back({c, size, tag});
        } else if (what < 6) {
            std::size_t i = rng() % live.size();
            // Erased before the release, which unlocks the chunk and ends the life of its pointer.
            locked.erase(live[i].chunk);
            a.release(live[i].chunk);
            // The last entry fills the gap; the order of live does not matter.
            live[i] = live.back();
            live.pop_back();
        } else if (what < 8) {
            check(live[rng() % live.size()]);
        } else if (!locked.empty()) {
            auto it = locked.begin();
            std::advance(it, rng() % locked.size());
            a.unlock(*it);
            locked.erase(it);
        }
        std::set<ChunkAllocator::Page*> lockedPages;
        for (ChunkImpl* c : locked) lockedPages.insert(c->getPage());
        // Mapped: the locked pages and at most one cached unlocked page.
        ASSERT_LE(a.c.mapped, int(lockedPages.size()) + 1);
        ASSERT_EQ(a.getLiveChunks(), int(live.size()));
    }
    for (const auto& l : live) check(l);
    for (const auto& l : live) a.release(l.chunk);
    EXPECT_EQ(a.getLiveChunks(), 0);
    // At most the one spare page remains.
    EXPECT_LE(a.getPageCount(), 1);
    EXPECT_EQ(a.getFreeChunkCount(), 0);
    // Shows that pages were really unmapped on the way, so the content checks also covered bytes
    // that had been mapped in again.
    EXPECT_GT(a.c.unmaps, 0);
}
