#pragma once

// Array<T> is the growable buffer under every mesh array. It keeps its
// elements in a heap block of its own or in storage of a shared
// ArrayAllocator, which knows each array only by its address. Every block has
// s = max(1, 4 / sizeof(T)) spare elements on each side; element 0 is at slot s.
// Pointers from readData()/writeData() are taken again after every resize,
// assignment, swap or allocator change.

#include "Base/vnReference.h"
#include "Base/vnVector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace vnOS {
class ChunkAllocator;
class ChunkImpl;
}  // namespace vnOS

namespace vnGeom {

// Stops the process with a message when a rule that would corrupt storage is broken.
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);
#define VN_GEOM_ASSERT(condition) \
    ((condition) ? void(0) : ::vnGeom::assertionFailed(#condition, __FILE__, __LINE__))

// Storage provider shared by arrays through a counted reference. `array` is
// only a key; blocks are returned from their start, not from element 0.
class ArrayAllocator : public vn::ReferenceCount {
public:
    ArrayAllocator() = default;
    ~ArrayAllocator() override = default;
    using vn::ReferenceCount::release;  // the count's release, beside the array's

    virtual void* writeBlock(const void* array) = 0;
    virtual void* readBlock(const void* array) = 0;
    // Afterwards the array's block holds bytes bytes, starting with the old
    // block's first min(old, new) bytes; 0 frees the storage. Throws
    // std::bad_alloc, changing nothing, when no storage can be had.
    virtual void reallocate(const void* array, int bytes) = 0;
    // Frees what is held for array and forgets it; nothing when nothing is held.
    virtual void release(const void* array) = 0;
    // True when storage is tied to the array's address, so it cannot be
    // handed from one array object to another.
    virtual bool keysByAddress() const { return false; }

private:
    ArrayAllocator(const ArrayAllocator&) = delete;
    ArrayAllocator& operator=(const ArrayAllocator&) = delete;
};

// Growable array of trivially copyable elements.
template <class T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>, "Array elements are moved with memory copies");

public:
    static constexpr int kSpare = sizeof(T) >= 4 ? 1 : int(4 / sizeof(T));

    Array() = default;
    Array(const Array& other);
    Array& operator=(const Array& other);
    ~Array();

    int size() const { return mSize; }
    const T* readData() const {
        if (mSize == 0) return nullptr;
        T* block = mAllocator ? static_cast<T*>(mAllocator->readBlock(this)) : mBlock;
        return block ? block + kSpare : nullptr;
    }
    T* writeData() {
        if (mSize == 0) return nullptr;
        T* block = mAllocator ? static_cast<T*>(mAllocator->writeBlock(this)) : mBlock;
        return block ? block + kSpare : nullptr;
    }

    // Negative counts act as 0; the current count does nothing at all.
    void resize(int n);
    // Exchanges the contents; each array keeps its allocator.
    void swap(Array& other);
    // Exchanges contents and allocators.
    void swapWithAllocator(Array& other);
    // Moves the contents into storage of allocator (null: the heap).
    void setAllocator(vn::Reference<ArrayAllocator> allocator);
    const vn::Reference<ArrayAllocator>& getAllocator() const { return mAllocator; }

private:
    static std::size_t blockBytes(int n) { return (std::size_t(n) + 2 * kSpare) * sizeof(T); }
    const void* rawReadBlock() const { return mAllocator ? mAllocator->readBlock(this) : mBlock; }
    void* rawWriteBlock() { return mAllocator ? mAllocator->writeBlock(this) : mBlock; }
    bool holdsAllocatorStorage() const { return mSize > 0 && mAllocator; }
    bool holdsAddressKeyedStorage() const { return mSize > 0 && mAllocator && mAllocator->keysByAddress(); }

    std::int32_t mSize = 0;
    T* mBlock = nullptr;
    vn::Reference<ArrayAllocator> mAllocator;
};

template <class T>
Array<T>::Array(const Array& other) : mAllocator(other.mAllocator) {
    if (other.mSize < 1) return;
    resize(other.mSize);
    const void* from = other.rawReadBlock();
    void* to = rawWriteBlock();
    if (from && to) std::memcpy(to, from, blockBytes(mSize));
}

template <class T>
Array<T>& Array<T>::operator=(const Array& other) {
    if (this == &other) return *this;
    resize(0);
    if (other.mSize >= 1) {
        resize(other.mSize);
        const T* from = other.readData();
        T* to = writeData();
        if (from && to) std::memcpy(static_cast<void*>(to), from, std::size_t(mSize) * sizeof(T));
    }
    return *this;
}

template <class T>
Array<T>::~Array() {
    delete[] reinterpret_cast<unsigned char*>(mBlock);
    if (mAllocator) mAllocator->release(this);
}

template <class T>
void Array<T>::resize(int n) {
    if (n < 0) n = 0;
    if (n == mSize) return;
    if (n >= 1 && mAllocator) {
        mAllocator->reallocate(this, int(blockBytes(n)));
        mSize = n;
    } else if (n >= 1) {
        // The new block is complete before the old one goes, so a failed
        // allocation leaves the array as it was.
        T* block = reinterpret_cast<T*>(new unsigned char[blockBytes(n)]);
        if (mSize != 0 && mBlock)
            std::memcpy(static_cast<void*>(block + kSpare), mBlock + kSpare,
                        std::size_t(std::min(mSize, n)) * sizeof(T));
        delete[] reinterpret_cast<unsigned char*>(mBlock);
        mBlock = block;
        mSize = n;
    } else {
        if (mBlock) {
            delete[] reinterpret_cast<unsigned char*>(mBlock);
            mBlock = nullptr;
        } else if (mAllocator) {
            mAllocator->reallocate(this, 0);
        }
        mSize = 0;
    }
}

template <class T>
void Array<T>::swap(Array& other) {
    if (this == &other) return;
    if (!mAllocator && !other.mAllocator) {
        std::swap(mSize, other.mSize);
        std::swap(mBlock, other.mBlock);
        return;
    }
    // Contents travel by copying so every block stays registered under the
    // address of the array that owns it.
    if (mSize < other.mSize) {
        Array temporary(*this);
        *this = other;
        other = temporary;
    } else {
        Array temporary(other);
        other = *this;
        *this = temporary;
    }
}

template <class T>
void Array<T>::swapWithAllocator(Array& other) {
    // Allocators know storage by the array's address: storage handed to
    // another array object would stay registered under the old one.
    VN_GEOM_ASSERT(!holdsAllocatorStorage() && !other.holdsAllocatorStorage());
    std::swap(mSize, other.mSize);
    std::swap(mBlock, other.mBlock);
    std::swap(mAllocator, other.mAllocator);
}

template <class T>
void Array<T>::setAllocator(vn::Reference<ArrayAllocator> allocator) {
    if (!mAllocator && !allocator) return;
    // Relocatable storage may be out of reach while its pool is unlocked.
    VN_GEOM_ASSERT(!holdsAddressKeyedStorage());
    if (mSize == 0) {
        if (mAllocator) mAllocator->release(this);
        mAllocator = std::move(allocator);
        return;
    }
    // The elements go through a heap copy so that the new storage is
    // registered under this array's own address, not a temporary's.
    Array copy;
    copy = *this;
    resize(0);
    if (mAllocator) mAllocator->release(this);
    mAllocator = std::move(allocator);
    try {
        *this = copy;
    } catch (...) {
        // Keep the elements on the heap rather than lose them.
        if (mAllocator) mAllocator->release(this);
        mAllocator = nullptr;
        std::swap(mSize, copy.mSize);
        std::swap(mBlock, copy.mBlock);
        throw;
    }
}

// One array's storage in a MoveableArrayAllocator; copied bytewise.
struct MoveableAllocation {
    const void* array;
    vnOS::ChunkImpl* chunk;  // null while the array holds 0 bytes
    std::uint32_t bytes;
    void* address;  // the chunk's memory while it is locked, else null
};

// Keeps arrays in relocatable chunks of a chunk pool. Addresses are fixed only
// between lock() and unlock(); meanwhile readBlock/writeBlock give null for
// every array not reallocated since the last unlock.
class MoveableArrayAllocator : public ArrayAllocator {
public:
    // The pool must outlive the allocator.
    explicit MoveableArrayAllocator(vnOS::ChunkAllocator* pool) : mPool(pool) {}
    ~MoveableArrayAllocator() override;

    void* writeBlock(const void* array) override;
    void* readBlock(const void* array) override;
    void reallocate(const void* array, int bytes) override;
    void release(const void* array) override;
    using ArrayAllocator::release;
    bool keysByAddress() const override { return true; }

    // A flag, not a count: the first unlock ends every user's lock.
    void lock();
    void unlock();
    bool isLocked() const { return mLocked; }
    int getNumRecords() const { return mRecords.size(); }

private:
    MoveableAllocation* find(const void* array);

    vnOS::ChunkAllocator* mPool;
    vn::vector<MoveableAllocation> mRecords;
    bool mLocked = false;
};

}  // namespace vnGeom
