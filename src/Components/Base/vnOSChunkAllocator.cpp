/*
 * Carves variable-sized chunks out of pages, taking the smallest free chunk that fits and
 * returning a large enough remainder to an ordered set. Each page lists its chunks in address
 * order, so a released chunk merges with free list neighbours, and a page merged back into one
 * chunk becomes the spare or is destroyed. Locks are counted per page; the last unlock leaves the
 * page mapped until another page takes its place. A chunk's size is part of its key, so it must be
 * out of the set while its size changes.
 */
#include "Base/vnOSAllocator.h"

#include "Base/vnMap.h"

namespace vnOS {

namespace {

struct FreeKey {
    std::uint32_t size;
    std::uint64_t serial;
    ChunkImpl* chunk;
};

// By size, then by creation serial: distinct chunks of one size stay distinct
// and the order does not depend on addresses.
struct FreeKeyLess {
    bool operator()(const FreeKey& a, const FreeKey& b) const {
        return a.size != b.size ? a.size < b.size : a.serial < b.serial;
    }
};

}  // namespace

// The free chunks of the shared pages, each under its own (size, serial) key.
struct ChunkAllocator::FreeSet {
    vn::set<FreeKey, FreeKeyLess> set;

    void insert(ChunkImpl* chunk) { set.insert(FreeKey{chunk->mSize, chunk->mSerial, chunk}); }
    void erase(ChunkImpl* chunk) { set.erase(FreeKey{chunk->mSize, chunk->mSerial, chunk}); }

    // Takes the smallest free chunk of at least size bytes (the first of equal
    // sizes) out of the set; null when there is none.
    ChunkImpl* takeBestFit(std::uint32_t size) {
        // Serial 0 sorts before or level with any other, so the search lands on the first chunk of
        // this size or the next larger one. With free sizes 32, 64 and 64, a request for 48 takes
        // the older 64.
        auto it = set.lower_bound(FreeKey{size, 0, nullptr});
        if (it == set.end()) return nullptr;
        ChunkImpl* chunk = (*it).chunk;
        set.erase(it);
        return chunk;
    }
};

ChunkAllocator::Page::Page(ChunkAllocator* allocator, std::uint32_t size, BackingStore* store)
    : mAllocator(allocator), mSize(size), mStore(store) {}

ChunkAllocator::Page::~Page() { delete mStore; }

ChunkAllocator::ChunkAllocator(std::uint32_t maxSharedChunk, std::uint32_t granularity,
                               std::uint32_t pageSize, bool keepSpare)
    : mAxSharedChunk(maxSharedChunk),
      mGranularity(granularity == 0 ? 1 : granularity),
      mPageSize(pageSize),
      mKeepSpare(keepSpare),
      mFreeChunks(new FreeSet) {}

ChunkAllocator::~ChunkAllocator() { delete mFreeChunks; }

int ChunkAllocator::getFreeChunkCount() const { return static_cast<int>(mFreeChunks->set.size()); }

ChunkImpl* ChunkAllocator::createChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free) {
    return new ChunkImpl(size, page, offset, free);
}

void ChunkAllocator::destroyPage(Page* page) { delete page; }

void ChunkAllocator::destroyChunk(ChunkImpl* chunk) { delete chunk; }

void ChunkAllocator::onAllocated(ChunkImpl*) {}

void ChunkAllocator::onFreed(ChunkImpl*) {}

ChunkImpl* ChunkAllocator::newChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free) {
    ChunkImpl* chunk = createChunk(size, page, offset, free);
    // Numbered after the virtual call, so chunks from an overriding createChunk get a serial too.
    chunk->mSerial = mNextSerial++;
    return chunk;
}

ChunkImpl* ChunkAllocator::wholePage(Page* page) {
    // Marked free but not entered in the set; allocate hands it out or inserts the part left over.
    ChunkImpl* chunk = newChunk(page->mSize, page, 0, true);
    page->mChunks.pushBack(chunk);
    return chunk;
}

ChunkAllocator::Page* ChunkAllocator::takePage(std::uint32_t size) {
    // A spare page was never taken off mPageCount, so reusing it leaves the count alone.
    if (mSparePage && size == mPageSize) {
        Page* page = mSparePage;
        mSparePage = nullptr;
        return page;
    }
    Page* page = createPage(size);
    if (page) ++mPageCount;
    return page;
}

ChunkImpl* ChunkAllocator::allocate(std::uint32_t size) {
    if (size == 0) return nullptr;

    ChunkImpl* result = nullptr;
    std::uint32_t n = size;
    if (size <= mAxSharedChunk) {
        // 64-bit arithmetic keeps the sum from wrapping. Size 100 with granularity 64 gives 163 /
        // 64 * 64 = 128.
        std::uint64_t rounded = (std::uint64_t(size) + mGranularity - 1) / mGranularity * mGranularity;
        n = rounded > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(rounded);
    }

    // A shared request that cannot fit a standard page is served like a large one.
    if (size > mAxSharedChunk || n > mPageSize) {
        Page* page = takePage(size);
        if (!page) return nullptr;
        result = wholePage(page);
    } else {
        ChunkImpl* chosen = mFreeChunks->takeBestFit(n);
        if (!chosen) {
            Page* page = takePage(mPageSize);
            if (!page) return nullptr;
            chosen = wholePage(page);
        }
        // Splits only if more than one granule would remain. With granularity 64 and n = 64, a
        // chunk of 256 leaves 192 and is split, while one of 128 is handed out whole.
        if (chosen->mSize - n > mGranularity) {
            result = newChunk(n, chosen->mPage, chosen->mOffset, false);
            // The front part is handed out, so it goes before the remainder to keep the list in
            // address order.
            chosen->mPage->mChunks.insertBefore(result, chosen);
            chosen->mOffset += n;
            chosen->mSize -= n;
            mFreeChunks->insert(chosen);
        } else {
            result = chosen;
        }
    }

    result->mFree = false;
    ++mLiveChunks;
    onAllocated(result);
    return result;
}

void* ChunkAllocator::lock(ChunkImpl* chunk) {
    Page* page = chunk->mPage;
    // Locking again does not raise the page's count, so a single unlock ends any number of locks
    // on one chunk.
    if (chunk->mLocked) return static_cast<char*>(page->mStore->address()) + chunk->mOffset;
    // A page in use must leave the unlocked slot, or another page's unlock would unmap it.
    if (page->mLockCount == 0 && page == mUnlockedPage) mUnlockedPage = nullptr;
    ++page->mLockCount;
    void* address = page->mStore->address();
    if (!address) address = page->mStore->map();
    if (!address) {
        // A chunk whose page could not be mapped stays unlocked, so a later
        // lock retries the mapping instead of returning a bogus address.
        --page->mLockCount;
        return nullptr;
    }
    chunk->mLocked = true;
    return static_cast<char*>(address) + chunk->mOffset;
}

void ChunkAllocator::unlock(ChunkImpl* chunk) {
    if (!chunk->mLocked) return;
    Page* page = chunk->mPage;
    if (--page->mLockCount == 0 && page != mUnlockedPage) {
        // The slot holds one page, so its previous holder is unmapped now.
        if (mUnlockedPage) mUnlockedPage->mStore->unmap();
        mUnlockedPage = page;
    }
    chunk->mLocked = false;
}

void ChunkAllocator::release(ChunkImpl* chunk) {
    // Drops the page's lock count before the page can become the spare or be destroyed; does
    // nothing for an unlocked chunk.
    unlock(chunk);
    freeChunk(chunk);
}

void ChunkAllocator::freeChunk(ChunkImpl* chunk) {
    // Called before merging, so an override still sees the chunk's allocated size and offset.
    onFreed(chunk);
    chunk->mFree = true;
    Page* page = chunk->mPage;

    ChunkImpl* prev = chunk->getPrev();
    if (prev && prev->mFree) {
        // A free 64 at offset 0 and this 128 at offset 64 become 192 at offset 0. The neighbour
        // leaves the set while its key can still be read.
        chunk->mOffset = prev->mOffset;
        chunk->mSize += prev->mSize;
        mFreeChunks->erase(prev);
        page->mChunks.remove(prev);
        destroyChunk(prev);
    }
    ChunkImpl* next = chunk->getNext();
    if (next && next->mFree) {
        chunk->mSize += next->mSize;
        mFreeChunks->erase(next);
        page->mChunks.remove(next);
        destroyChunk(next);
    }

    // The sole chunk covers the whole page. It is destroyed without entering the set, so a spare
    // page holds no chunks.
    if (page->mChunks.front() == chunk && page->mChunks.back() == chunk) {
        page->mChunks.remove(chunk);
        destroyChunk(chunk);
        if (mKeepSpare && !mSparePage && page->mSize == mPageSize)
            mSparePage = page;
        else
            dropPage(page);
    } else {
        mFreeChunks->insert(chunk);
    }
    --mLiveChunks;
}

void ChunkAllocator::dropPage(Page* page) {
    // Forget the page first, or a later unlock would unmap a destroyed one.
    if (page == mUnlockedPage) mUnlockedPage = nullptr;
    destroyPage(page);
    --mPageCount;
}

void ChunkAllocator::discardSparePage() {
    if (Page* page = mSparePage) {
        mSparePage = nullptr;
        dropPage(page);
    }
}

}  // namespace vnOS
