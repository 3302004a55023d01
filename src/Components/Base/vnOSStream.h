#pragma once

// Byte streams: the abstract stream and the in-memory stream that collects
// what is written to it in a chain of blocks.

#include "Base/vnError.h"
#include "Base/vnList.h"
#include "Base/vnReference.h"

#include <cstdint>

namespace vnOS {

class ChunkAllocator;
class ChunkImpl;

class IOStream {
public:
    virtual ~IOStream();
    // Fills buffer with up to length bytes; the number read goes to count when given.
    virtual vnUtil::Error read(void* buffer, std::uint32_t length, std::uint32_t* count) = 0;
    // Writes length bytes; the number written goes to count when given.
    virtual vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) = 0;
};

class MemoryIOStream : public IOStream {
public:
    class Block : public vn::ReferenceCount {
    public:
        // Bytes come from the allocator when one is given (null chunk when it
        // has none to give), else from the heap.
        Block(std::int32_t size, ChunkAllocator* allocator);
        ~Block() override;

        // Valid bytes once the stream is closed (the capacity while filling).
        std::int32_t getSize() const { return mSize; }
        // The bytes; a block kept in an allocator chunk is locked on demand.
        const unsigned char* getData();
        ChunkImpl* getChunk() const { return mChunk; }

    private:
        friend class MemoryIOStream;
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;

        unsigned char* lockData();
        void unlockData();

        std::int32_t mSize;
        unsigned char* mData = nullptr;
        ChunkImpl* mChunk = nullptr;
    };

    using BlockList = vn::list<vn::Reference<Block>>;

    explicit MemoryIOStream(std::int32_t blockSize = 4096, ChunkAllocator* allocator = nullptr);
    ~MemoryIOStream() override;

    // Starts an empty stream for writing (closing and discarding what was there).
    void openForWrite();
    // Starts reading from the first block (closing a stream being written).
    void openForRead();
    void close();

    vnUtil::Error read(void* buffer, std::uint32_t length, std::uint32_t* count) override;
    vnUtil::Error write(const void* buffer, std::uint32_t length, std::uint32_t* count) override;

    const BlockList& getBlocks() const { return mBlocks; }
    bool isReading() const { return mReading; }
    bool isWriting() const { return mWriting; }

private:
    MemoryIOStream(const MemoryIOStream&) = delete;
    MemoryIOStream& operator=(const MemoryIOStream&) = delete;

    BlockList mBlocks;
    std::int32_t mBlockSize;
    bool mReading = false;
    bool mWriting = false;
    std::int32_t mPosition = 0;
    BlockList::iterator mCursor;
    ChunkAllocator* mAllocator;
};

}  // namespace vnOS
