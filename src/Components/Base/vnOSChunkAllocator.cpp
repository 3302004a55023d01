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

    void insert(ChunkImpl* chunk) { set.insert(FreeKey{chunk->size, chunk->serial, chunk}); }
    void erase(ChunkImpl* chunk) { set.erase(FreeKey{chunk->size, chunk->serial, chunk}); }

    // Takes the smallest free chunk of at least size bytes (the first of equal
    // sizes) out of the set; null when there is none.
    ChunkImpl* takeBestFit(std::uint32_t size) {
        auto it = set.lower_bound(FreeKey{size, 0, nullptr});
        if (it == set.end()) return nullptr;
        ChunkImpl* chunk = (*it).chunk;
        set.erase(it);
        return chunk;
    }
};

ChunkAllocator::Page::Page(ChunkAllocator* allocator, std::uint32_t size, BackingStore* store)
    : allocator(allocator), size(size), store(store) {}

ChunkAllocator::Page::~Page() { delete store; }

ChunkAllocator::ChunkAllocator(std::uint32_t maxSharedChunk, std::uint32_t granularity,
                               std::uint32_t pageSize, bool keepSpare)
    : maxSharedChunk(maxSharedChunk),
      granularity(granularity == 0 ? 1 : granularity),
      pageSize(pageSize),
      keepSpare(keepSpare),
      freeChunks(new FreeSet) {}

ChunkAllocator::~ChunkAllocator() { delete freeChunks; }

int ChunkAllocator::getFreeChunkCount() const { return static_cast<int>(freeChunks->set.size()); }

ChunkImpl* ChunkAllocator::createChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free) {
    return new ChunkImpl(size, page, offset, free);
}

void ChunkAllocator::destroyPage(Page* page) { delete page; }

void ChunkAllocator::destroyChunk(ChunkImpl* chunk) { delete chunk; }

void ChunkAllocator::onAllocated(ChunkImpl*) {}

void ChunkAllocator::onFreed(ChunkImpl*) {}

ChunkImpl* ChunkAllocator::newChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free) {
    ChunkImpl* chunk = createChunk(size, page, offset, free);
    chunk->serial = nextSerial++;
    return chunk;
}

ChunkImpl* ChunkAllocator::wholePage(Page* page) {
    ChunkImpl* chunk = newChunk(page->size, page, 0, true);
    page->chunks.pushBack(chunk);
    return chunk;
}

ChunkAllocator::Page* ChunkAllocator::takePage(std::uint32_t size) {
    if (sparePage && size == pageSize) {
        Page* page = sparePage;
        sparePage = nullptr;
        return page;
    }
    Page* page = createPage(size);
    if (page) ++pageCount;
    return page;
}

ChunkImpl* ChunkAllocator::allocate(std::uint32_t size) {
    if (size == 0) return nullptr;

    ChunkImpl* result = nullptr;
    std::uint32_t n = size;
    if (size <= maxSharedChunk) {
        std::uint64_t rounded = (std::uint64_t(size) + granularity - 1) / granularity * granularity;
        n = rounded > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(rounded);
    }

    // A shared request that cannot fit a standard page is served like a large one.
    if (size > maxSharedChunk || n > pageSize) {
        Page* page = takePage(size);
        if (!page) return nullptr;
        result = wholePage(page);
    } else {
        ChunkImpl* chosen = freeChunks->takeBestFit(n);
        if (!chosen) {
            Page* page = takePage(pageSize);
            if (!page) return nullptr;
            chosen = wholePage(page);
        }
        if (chosen->size - n > granularity) {
            result = newChunk(n, chosen->page, chosen->offset, false);
            chosen->page->chunks.insertBefore(result, chosen);
            chosen->offset += n;
            chosen->size -= n;
            freeChunks->insert(chosen);
        } else {
            result = chosen;
        }
    }

    result->free = false;
    ++liveChunks;
    onAllocated(result);
    return result;
}

void* ChunkAllocator::lock(ChunkImpl* chunk) {
    Page* page = chunk->page;
    if (chunk->locked) return static_cast<char*>(page->store->address()) + chunk->offset;
    if (page->lockCount == 0 && page == unlockedPage) unlockedPage = nullptr;
    ++page->lockCount;
    void* address = page->store->address();
    if (!address) address = page->store->map();
    if (!address) {
        // A chunk whose page could not be mapped stays unlocked, so a later
        // lock retries the mapping instead of returning a bogus address.
        --page->lockCount;
        return nullptr;
    }
    chunk->locked = true;
    return static_cast<char*>(address) + chunk->offset;
}

void ChunkAllocator::unlock(ChunkImpl* chunk) {
    if (!chunk->locked) return;
    Page* page = chunk->page;
    if (--page->lockCount == 0 && page != unlockedPage) {
        if (unlockedPage) unlockedPage->store->unmap();
        unlockedPage = page;
    }
    chunk->locked = false;
}

void ChunkAllocator::release(ChunkImpl* chunk) {
    unlock(chunk);
    freeChunk(chunk);
}

void ChunkAllocator::freeChunk(ChunkImpl* chunk) {
    onFreed(chunk);
    chunk->free = true;
    Page* page = chunk->page;

    ChunkImpl* prev = chunk->getPrev();
    if (prev && prev->free) {
        chunk->offset = prev->offset;
        chunk->size += prev->size;
        freeChunks->erase(prev);
        page->chunks.remove(prev);
        destroyChunk(prev);
    }
    ChunkImpl* next = chunk->getNext();
    if (next && next->free) {
        chunk->size += next->size;
        freeChunks->erase(next);
        page->chunks.remove(next);
        destroyChunk(next);
    }

    if (page->chunks.front() == chunk && page->chunks.back() == chunk) {
        page->chunks.remove(chunk);
        destroyChunk(chunk);
        if (keepSpare && !sparePage && page->size == pageSize)
            sparePage = page;
        else
            dropPage(page);
    } else {
        freeChunks->insert(chunk);
    }
    --liveChunks;
}

void ChunkAllocator::dropPage(Page* page) {
    if (page == unlockedPage) unlockedPage = nullptr;
    destroyPage(page);
    --pageCount;
}

void ChunkAllocator::discardSparePage() {
    if (Page* page = sparePage) {
        sparePage = nullptr;
        dropPage(page);
    }
}

}  // namespace vnOS
