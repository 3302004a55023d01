/*
 * Keeps written bytes in a chain of fixed-size blocks and reads them back in order. A stream is
 * opened for writing, closed, then opened for reading; opening closes whatever was in progress,
 * and the blocks survive until the next openForWrite or destruction. One position serves both
 * directions as the offset in the current block, which is the last one when writing and the one at
 * the cursor when reading. Block memory is either heap or an allocator chunk that is locked while
 * in use.
 */
#include "Base/vnOSStream.h"

#include "Base/vnOSAllocator.h"

#include <algorithm>
#include <cstring>

namespace vnOS {

IOStream::~IOStream() = default;

// Block -------------------------------------------------------------------------

MemoryIOStream::Block::Block(std::int32_t size, ChunkAllocator* allocator) : mSize(size) {
    if (allocator)
        mChunk = allocator->allocate(static_cast<std::uint32_t>(size));
    else
        mData = new unsigned char[static_cast<std::size_t>(size)];
}

// A chunk goes back through its own page's allocator, so the block needs no pointer to the stream
// that made it.
MemoryIOStream::Block::~Block() {
    if (mChunk)
        mChunk->getPage()->getAllocator()->release(mChunk);
    else
        delete[] mData;
}

// Null means that the allocator gave no chunk or could not map it; callers must test for this. A
// heap block has its address from construction.
unsigned char* MemoryIOStream::Block::lockData() {
    if (!mData && mChunk)
        mData = static_cast<unsigned char*>(mChunk->getPage()->getAllocator()->lock(mChunk));
    return mData;
}

// Does nothing for heap blocks, whose mData must stay for the destructor. For a chunk the address
// is forgotten, so that the next lockData locks again.
void MemoryIOStream::Block::unlockData() {
    if (mChunk && mChunk->isLocked()) {
        mChunk->getPage()->getAllocator()->unlock(mChunk);
        mData = nullptr;
    }
}

const unsigned char* MemoryIOStream::Block::getData() { return lockData(); }

// Stream ------------------------------------------------------------------------

MemoryIOStream::MemoryIOStream(std::int32_t blockSize, ChunkAllocator* allocator)
    : mBlockSize(blockSize < 1 ? 1 : blockSize), mCursor(mBlocks.end()), mAllocator(allocator) {}

MemoryIOStream::~MemoryIOStream() { mBlocks.clear(); }

void MemoryIOStream::openForWrite() {
    if (mReading || mWriting) close();
    mBlocks.clear();
    mWriting = true;
    mPosition = 0;
}

void MemoryIOStream::openForRead() {
    if (mReading || mWriting) close();
    mReading = true;
    mCursor = mBlocks.begin();
    mPosition = 0;
}

void MemoryIOStream::close() {
    if (mWriting && !mBlocks.empty()) {
        Block* last = mBlocks.back().get();
        // The last block shrinks from its capacity to the bytes really written; earlier blocks are
        // full. With blocks of 4096, writing 5000 bytes leaves sizes 4096 and 904.
        last->mSize = mPosition;
        last->unlockData();
    }
    if (mReading && mCursor != mBlocks.end()) (*mCursor)->unlockData();
    mReading = false;
    mWriting = false;
    mPosition = 0;
    mCursor = mBlocks.end();
}

vnUtil::Error MemoryIOStream::write(const void* buffer, std::uint32_t length, std::uint32_t* count) {
    if (!mWriting) return vnUtil::Error(1, "Stream not open for write");
    if (count) *count = length;

    const unsigned char* source = static_cast<const unsigned char*>(buffer);
    std::uint32_t remaining = length;
    while (remaining > 0) {
        Block* last = mBlocks.empty() ? nullptr : mBlocks.back().get();
        bool fresh = false;
        // While writing, mSize is still the capacity, so equality means the block is full. It is
        // unlocked before the next one is made, which keeps at most one chunk locked.
        if (!last || mPosition == last->mSize) {
            if (last) last->unlockData();
            mBlocks.push_back(vn::Reference<Block>(new Block(mBlockSize, mAllocator)));
            last = mBlocks.back().get();
            mPosition = 0;
            fresh = true;
        }
        unsigned char* target = last->lockData();
        if (!target) {
            // The allocator could not give or map the block's memory: report
            // what was stored instead of writing through a null address.
            if (fresh) {
                // Dropping the empty block and pointing at the end of the previous one restores
                // the state before the attempt, so a later write tries a new block again.
                mBlocks.pop_back();
                mPosition = mBlocks.empty() ? 0 : mBlocks.back()->mSize;
            }
            if (count) *count = length - remaining;
            return fileError(ErrIO);
        }
        std::uint32_t n = std::min(remaining, static_cast<std::uint32_t>(last->mSize - mPosition));
        std::memcpy(target + mPosition, source, n);
        mPosition += static_cast<std::int32_t>(n);
        source += n;
        remaining -= n;
    }
    return vnUtil::Error();
}

vnUtil::Error MemoryIOStream::read(void* buffer, std::uint32_t length, std::uint32_t* count) {
    if (!mReading) return vnUtil::Error(1, "Stream is not open for read");

    unsigned char* target = static_cast<unsigned char*>(buffer);
    std::uint32_t copied = 0;
    while (copied < length) {
        if (mCursor == mBlocks.end()) break;
        Block* block = mCursor->get();
        // A used-up block is unlocked and the cursor moves on without copying; the loop then tests
        // for the end again.
        if (mPosition >= block->mSize) {
            block->unlockData();
            ++mCursor;
            mPosition = 0;
            continue;
        }
        const unsigned char* data = block->lockData();
        if (!data) {
            if (count) *count = copied;
            // Bytes already copied count as a success, and the lock failure shows up on the next
            // call.
            return copied ? vnUtil::Error() : fileError(ErrIO);
        }
        std::uint32_t n = std::min(length - copied, static_cast<std::uint32_t>(block->mSize - mPosition));
        std::memcpy(target + copied, data + mPosition, n);
        mPosition += static_cast<std::int32_t>(n);
        copied += n;
    }
    if (count) *count = copied;
    // A short read is a success with a smaller count; the error comes only when nothing was
    // copied. With 5000 bytes stored, reads of 4096 give 4096, 904, then EOF.
    if (copied == 0) return vnUtil::Error(1, "EOF");
    return vnUtil::Error();
}

}  // namespace vnOS
