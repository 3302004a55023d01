#pragma once

// A chunk allocator for tests: its pages count map and unmap calls and move
// their bytes to a fresh address at every mapping.

#include "Base/vnOSAllocator.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vnTest {

using vnOS::ChunkAllocator;
using vnOS::ChunkImpl;

struct Counters {
    int maps = 0, unmaps = 0, pagesCreated = 0, pagesDestroyed = 0;
    int chunksCreated = 0, chunksDestroyed = 0, allocated = 0, freed = 0;
    int mapped = 0;
    bool failMap = false;
};

// Keeps the page's bytes in a backing buffer; mapping copies them to a fresh
// address so callers see addresses move between locks.
class TestStore : public ChunkAllocator::BackingStore {
public:
    TestStore(Counters& c, std::uint32_t size) : mC(c), mSize(size), mBacking(size, 0) {}
    ~TestStore() override {
        if (mEm) {
            --mC.mapped;
            std::free(mEm);
        }
    }
    void* map() override {
        ++mC.maps;
        if (mC.failMap) return nullptr;
        mEm = static_cast<char*>(std::malloc(mSize));
        std::memcpy(mEm, mBacking.data(), mSize);
        ++mC.mapped;
        return mEm;
    }
    void unmap() override {
        ++mC.unmaps;
        if (mEm) {
            std::memcpy(mBacking.data(), mEm, mSize);
            std::free(mEm);
            mEm = nullptr;
            --mC.mapped;
        }
    }
    void* address() override { return mEm; }

private:
    Counters& mC;
    std::uint32_t mSize;
    std::vector<char> mBacking;
    char* mEm = nullptr;
};

class TestAllocator : public ChunkAllocator {
public:
    TestAllocator(std::uint32_t maxShared, std::uint32_t granularity, std::uint32_t pageSize, bool keepSpare)
        : ChunkAllocator(maxShared, granularity, pageSize, keepSpare) {}
    ~TestAllocator() override { discardSparePage(); }

    Counters c;
    bool failPages = false;

protected:
    Page* createPage(std::uint32_t size) override {
        if (failPages) return nullptr;
        ++c.pagesCreated;
        return new Page(this, size, new TestStore(c, size));
    }
    ChunkImpl* createChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free) override {
        ++c.chunksCreated;
        return ChunkAllocator::createChunk(size, page, offset, free);
    }
    void destroyPage(Page* page) override {
        ++c.pagesDestroyed;
        ChunkAllocator::destroyPage(page);
    }
    void destroyChunk(ChunkImpl* chunk) override {
        ++c.chunksDestroyed;
        ChunkAllocator::destroyChunk(chunk);
    }
    void onAllocated(ChunkImpl*) override { ++c.allocated; }
    void onFreed(ChunkImpl*) override { ++c.freed; }
};

}  // namespace vnTest
