/*
 * Stores arrays in chunks of a shared pool, with one record per array, found by the array's
 * address. reallocate() creates and resizes the chunks, lock() maps them all and notes their
 * addresses, and unlock() clears those again. The block getters only hand out the noted address,
 * so they never map a chunk themselves.
 */
#include "Geom/vnGeomArray.h"

#include "Base/vnOSAllocator.h"

#include <cstdio>
#include <cstdlib>

namespace vnGeom {

void assertionFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::abort();
}

MoveableArrayAllocator::~MoveableArrayAllocator() {
    for (MoveableAllocation& record : mRecords)
        if (record.chunk) mPool->release(record.chunk);
}

// The result points into mRecords, so look it up again after a record is added or erased.
MoveableAllocation* MoveableArrayAllocator::find(const void* array) {
    for (MoveableAllocation& record : mRecords)
        if (record.array == array) return &record;
    return nullptr;
}

void* MoveableArrayAllocator::writeBlock(const void* array) {
    MoveableAllocation* record = find(array);
    return record ? record->address : nullptr;
}

void* MoveableArrayAllocator::readBlock(const void* array) { return writeBlock(array); }

void MoveableArrayAllocator::reallocate(const void* array, int bytes) {
    if (bytes < 0) bytes = 0;
    MoveableAllocation* record = find(array);
    if (!record) {
        if (bytes == 0) return;
        mRecords.push_back(MoveableAllocation{array, nullptr, 0, nullptr});
        record = &mRecords.back();
    }
    if (record->bytes == std::uint32_t(bytes)) return;
    vnOS::ChunkImpl* chunk = nullptr;
    void* address = nullptr;
    if (bytes > 0) {
        // A chunk the pool cannot supply or map fails like a heap allocation;
        // the record keeps its old chunk.
        chunk = mPool->allocate(std::uint32_t(bytes));
        if (!chunk) throw std::bad_alloc();
        // The new chunk is mapped even outside lock(), so the array can be filled at once; the
        // address holds until the next unlock().
        address = mPool->lock(chunk);
        if (!address) {
            mPool->release(chunk);
            throw std::bad_alloc();
        }
        if (record->bytes != 0) {
            // Read the old bytes through a lock of their own when the old
            // chunk is not mapped, rather than dropping them.
            void* from = record->address ? record->address : mPool->lock(record->chunk);
            if (!from) {
                mPool->release(chunk);
                throw std::bad_alloc();
            }
            std::memcpy(address, from, std::min(std::uint32_t(bytes), record->bytes));
        }
    }
    // A request for 0 bytes arrives here with chunk and address null: the old chunk goes, but the
    // record stays for reuse.
    if (record->chunk) mPool->release(record->chunk);
    record->chunk = chunk;
    record->bytes = std::uint32_t(bytes);
    record->address = address;
}

void MoveableArrayAllocator::release(const void* array) {
    MoveableAllocation* record = find(array);
    if (!record) return;
    if (record->chunk) mPool->release(record->chunk);
    // Unlike a reallocation to 0 bytes, this drops the record as well.
    mRecords.erase(record);
}

void MoveableArrayAllocator::lock() {
    mLocked = true;
    for (MoveableAllocation& record : mRecords)
        if (record.chunk) record.address = mPool->lock(record.chunk);
}

void MoveableArrayAllocator::unlock() {
    mLocked = false;
    for (MoveableAllocation& record : mRecords) {
        if (!record.chunk) continue;
        mPool->unlock(record.chunk);
        // The pool may move an unlocked chunk, so the old address must not be handed out again.
        record.address = nullptr;
    }
}

}  // namespace vnGeom
