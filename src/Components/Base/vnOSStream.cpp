#include "Base/vnOSStream.h"

#include "Base/vnOSAllocator.h"

#include <algorithm>
#include <cstring>

namespace vnOS {

IOStream::~IOStream() = default;

// Block -------------------------------------------------------------------------

MemoryIOStream::Block::Block(std::int32_t size, ChunkAllocator* allocator) : size(size) {
    if (allocator)
        chunk = allocator->allocate(static_cast<std::uint32_t>(size));
    else
        data = new unsigned char[static_cast<std::size_t>(size)];
}

MemoryIOStream::Block::~Block() {
    if (chunk)
        chunk->getPage()->getAllocator()->release(chunk);
    else
        delete[] data;
}

unsigned char* MemoryIOStream::Block::lockData() {
    if (!data && chunk) data = static_cast<unsigned char*>(chunk->getPage()->getAllocator()->lock(chunk));
    return data;
}

void MemoryIOStream::Block::unlockData() {
    if (chunk && chunk->isLocked()) {
        chunk->getPage()->getAllocator()->unlock(chunk);
        data = nullptr;
    }
}

const unsigned char* MemoryIOStream::Block::getData() { return lockData(); }

// Stream ------------------------------------------------------------------------

MemoryIOStream::MemoryIOStream(std::int32_t blockSize, ChunkAllocator* allocator)
    : blockSize(blockSize < 1 ? 1 : blockSize), cursor(blocks.end()), allocator(allocator) {}

MemoryIOStream::~MemoryIOStream() { blocks.clear(); }

void MemoryIOStream::openForWrite() {
    if (reading || writing) close();
    blocks.clear();
    writing = true;
    position = 0;
}

void MemoryIOStream::openForRead() {
    if (reading || writing) close();
    reading = true;
    cursor = blocks.begin();
    position = 0;
}

void MemoryIOStream::close() {
    if (writing && !blocks.empty()) {
        Block* last = blocks.back().get();
        last->size = position;
        last->unlockData();
    }
    if (reading && cursor != blocks.end()) (*cursor)->unlockData();
    reading = false;
    writing = false;
    position = 0;
    cursor = blocks.end();
}

vnUtil::Error MemoryIOStream::write(const void* buffer, std::uint32_t length, std::uint32_t* count) {
    if (!writing) return vnUtil::Error(1, "Stream not open for write");
    if (count) *count = length;

    const unsigned char* source = static_cast<const unsigned char*>(buffer);
    std::uint32_t remaining = length;
    while (remaining > 0) {
        Block* last = blocks.empty() ? nullptr : blocks.back().get();
        bool fresh = false;
        if (!last || position == last->size) {
            if (last) last->unlockData();
            blocks.push_back(vn::Reference<Block>(new Block(blockSize, allocator)));
            last = blocks.back().get();
            position = 0;
            fresh = true;
        }
        unsigned char* target = last->lockData();
        if (!target) {
            // The allocator could not give or map the block's memory: report
            // what was stored instead of writing through a null address.
            if (fresh) {
                blocks.pop_back();
                position = blocks.empty() ? 0 : blocks.back()->size;
            }
            if (count) *count = length - remaining;
            return fileError(ErrIO);
        }
        std::uint32_t n = std::min(remaining, static_cast<std::uint32_t>(last->size - position));
        std::memcpy(target + position, source, n);
        position += static_cast<std::int32_t>(n);
        source += n;
        remaining -= n;
    }
    return vnUtil::Error();
}

vnUtil::Error MemoryIOStream::read(void* buffer, std::uint32_t length, std::uint32_t* count) {
    if (!reading) return vnUtil::Error(1, "Stream is not open for read");

    unsigned char* target = static_cast<unsigned char*>(buffer);
    std::uint32_t copied = 0;
    while (copied < length) {
        if (cursor == blocks.end()) break;
        Block* block = cursor->get();
        if (position >= block->size) {
            block->unlockData();
            ++cursor;
            position = 0;
            continue;
        }
        const unsigned char* data = block->lockData();
        if (!data) {
            if (count) *count = copied;
            return copied ? vnUtil::Error() : fileError(ErrIO);
        }
        std::uint32_t n = std::min(length - copied, static_cast<std::uint32_t>(block->size - position));
        std::memcpy(target + copied, data + position, n);
        position += static_cast<std::int32_t>(n);
        copied += n;
    }
    if (count) *count = copied;
    if (copied == 0) return vnUtil::Error(1, "EOF");
    return vnUtil::Error();
}

}  // namespace vnOS
