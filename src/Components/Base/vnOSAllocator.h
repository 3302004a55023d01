#pragma once

// The fixed-size allocator hands out equal-sized elements from large blocks;
// the chunk allocator hands out variable-sized chunks from pages whose memory
// is mapped in only while a chunk of them is locked.

#include "Base/vnUtilLinkedList.h"

#include <cstdint>

namespace vnOS {

// Fixed-size allocator --------------------------------------------------------

class FSAllocatorImpl;

class FSAllocator {
public:
    // Elements below 4 bytes are raised to 4 so a free one can hold its link.
    FSAllocator(std::uint32_t elementSize, std::uint32_t blockBytes);
    ~FSAllocator();

    void* allocate();
    void free(void* element);

    // Frees every block at once, whether elements are in use or not.
    void release();

    std::uint32_t getElementSize() const;
    std::uint32_t getElementsPerBlock() const;
    std::uint32_t getAvailable() const;
    int getBlockCount() const;

private:
    FSAllocator(const FSAllocator&) = delete;
    FSAllocator& operator=(const FSAllocator&) = delete;

    FSAllocatorImpl* mImpl;
    bool mOwns;
};

// Chunk allocator ---------------------------------------------------------------

class ChunkImpl;

class ChunkAllocator {
public:
    using Chunk = ChunkImpl;

    // Memory behind one page; mapped in on demand.
    class BackingStore {
    public:
        virtual ~BackingStore() = default;
        virtual void* map() = 0;  // maps the memory in; null on failure
        virtual void unmap() = 0;
        virtual void* address() = 0;  // null while not mapped
    };

    class Page {
    public:
        // The page owns its backing store.
        Page(ChunkAllocator* allocator, std::uint32_t size, BackingStore* store);
        virtual ~Page();

        ChunkAllocator* getAllocator() const { return mAllocator; }
        std::int32_t getLockCount() const { return mLockCount; }
        std::uint32_t getSize() const { return mSize; }
        BackingStore* getStore() const { return mStore; }
        ChunkImpl* firstChunk() const { return mChunks.front(); }

    private:
        friend class ChunkAllocator;
        Page(const Page&) = delete;
        Page& operator=(const Page&) = delete;

        ChunkAllocator* mAllocator;
        std::int32_t mLockCount = 0;
        vnUtil::LinkedList<ChunkImpl> mChunks;  // address order
        std::uint32_t mSize;
        BackingStore* mStore;
    };

    virtual ~ChunkAllocator();

    // A chunk of at least size bytes, not locked; null for 0 or when no page
    // can be created.
    ChunkImpl* allocate(std::uint32_t size);
    // The chunk's bytes, valid until unlock; null when the page cannot be mapped.
    void* lock(ChunkImpl* chunk);
    void unlock(ChunkImpl* chunk);
    void release(ChunkImpl* chunk);

    std::uint32_t getMaxSharedChunk() const { return mAxSharedChunk; }
    std::uint32_t getGranularity() const { return mGranularity; }
    std::uint32_t getPageSize() const { return mPageSize; }
    int getLiveChunks() const { return mLiveChunks; }
    int getPageCount() const { return mPageCount; }
    int getFreeChunkCount() const;
    Page* getSparePage() const { return mSparePage; }
    Page* getUnlockedPage() const { return mUnlockedPage; }

protected:
    ChunkAllocator(std::uint32_t maxSharedChunk, std::uint32_t granularity, std::uint32_t pageSize,
                   bool keepSpare);

    virtual Page* createPage(std::uint32_t size) = 0;
    virtual ChunkImpl* createChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free);
    virtual void destroyPage(Page* page);
    virtual void destroyChunk(ChunkImpl* chunk);
    virtual void onAllocated(ChunkImpl* chunk);
    virtual void onFreed(ChunkImpl* chunk);

    // Destroys the kept empty page; derived classes call it before they go.
    void discardSparePage();

private:
    struct FreeSet;

    ChunkAllocator(const ChunkAllocator&) = delete;
    ChunkAllocator& operator=(const ChunkAllocator&) = delete;

    ChunkImpl* newChunk(std::uint32_t size, Page* page, std::uint32_t offset, bool free);
    // The spare page for a standard size, else a new page; null when none can be made.
    Page* takePage(std::uint32_t size);
    ChunkImpl* wholePage(Page* page);
    void freeChunk(ChunkImpl* chunk);
    void dropPage(Page* page);

    std::uint32_t mAxSharedChunk;
    std::uint32_t mGranularity;
    std::uint32_t mPageSize;
    bool mKeepSpare;
    int mLiveChunks = 0;
    int mPageCount = 0;
    FreeSet* mFreeChunks;
    Page* mSparePage = nullptr;
    Page* mUnlockedPage = nullptr;  // the one page kept mapped while unlocked
    std::uint64_t mNextSerial = 0;
};

class ChunkImpl : public vnUtil::LinkedListNode<ChunkImpl> {
public:
    ChunkImpl(std::uint32_t size, ChunkAllocator::Page* page, std::uint32_t offset, bool free)
        : mSize(size), mPage(page), mOffset(offset), mFree(free) {}

    std::uint32_t getSize() const { return mSize; }
    ChunkAllocator::Page* getPage() const { return mPage; }
    std::uint32_t getOffset() const { return mOffset; }
    bool isFree() const { return mFree; }
    bool isLocked() const { return mLocked; }

private:
    friend class ChunkAllocator;

    std::uint32_t mSize;
    ChunkAllocator::Page* mPage;
    std::uint32_t mOffset;
    bool mFree;
    bool mLocked = false;
    std::uint64_t mSerial = 0;  // tells chunks of equal size apart in the free set
};

}  // namespace vnOS
