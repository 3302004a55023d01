/*
 * Keeps a growable array of elements it knows only as bytes: the TypeUtil table supplies copying,
 * destruction, distance and element size. Storage comes from reallocate and is released with free,
 * so elements change address without constructors or destructors running. Because growth can move
 * the block, methods that accept an element of the same vector turn its pointer into an index
 * first and back into an address afterwards. Assignment builds element types that have a
 * destructor in a separate vector and swaps it in, and overwrites other types in place.
 */
#include "Base/vnVector.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "Base/vnMemory.h"

namespace vn {

VectorImpl::VectorImpl(std::int32_t n, ConstructRangeFn construct, const TypeUtil* table)
    : VectorImpl(table) {
    if (n < 1) return;
    reallocate(n);
    mSize = n;
    if (construct) construct(mData, n);
}

VectorImpl::VectorImpl(std::int32_t n, const void* value, const TypeUtil* table) : VectorImpl(table) {
    if (n < 1) return;
    reallocate(n);
    for (std::int32_t i = 0; i < n; ++i) mTable->copy(slot(i), value);
    mSize = n;
}

VectorImpl::VectorImpl(const VectorImpl& other) : VectorImpl(other.mTable) { append(other); }

VectorImpl::~VectorImpl() {
    clear();
    std::free(mData);
}

bool VectorImpl::holds(const void* element) const {
    auto* p = static_cast<const char*>(element);
    auto* first = static_cast<const char*>(mData);
    // The end is exclusive and measured by mSize, so a pointer into spare capacity does not count
    // as an element. With no storage the answer is false.
    return mData && p >= first && p < first + std::ptrdiff_t(mSize) * mTable->elementSize;
}

std::int32_t VectorImpl::indexOf(const void* element) const {
    return std::int32_t(mTable->distance(element, mData));
}

void VectorImpl::reallocate(std::int32_t capacity) {
    mData = checkedRealloc(mData, std::size_t(capacity) * std::size_t(mTable->elementSize));
    mCapacity = capacity;
}

// Growth before one element is added: +8 below 32, doubling from 32 on.
void VectorImpl::growForOneMore() {
    // Adding one element at a time from empty takes the capacity through 8, 16, 24, 32, 64 and
    // 128. The next value is formed in 64 bits, so doubling cannot overflow before it is cut to
    // INT32_MAX.
    if (mSize < mCapacity) return;
    if (mCapacity == INT32_MAX) allocationFailed(SIZE_MAX);
    std::int64_t next = mCapacity < 32 ? std::int64_t(mCapacity) + 8 : std::int64_t(mCapacity) * 2;
    if (next > INT32_MAX) next = INT32_MAX;
    reallocate(std::int32_t(next));
}

void VectorImpl::pushBackGrowing(const void* value) {
    if (holds(value)) {
        // value is one of our elements: find it again after the storage moves.
        std::int32_t index = indexOf(value);
        growForOneMore();
        value = slot(index);
    } else {
        growForOneMore();
    }
    mTable->copy(slot(mSize), value);
    ++mSize;
}

void VectorImpl::emplaceBack(EmplaceFn construct, const void* argument) {
    growForOneMore();
    construct(slot(mSize), argument);
    ++mSize;
}

// Opens one raw slot at position, already counted in mSize, which the caller must fill before the
// elements are copied or destroyed. A null position fits only a vector without storage, where the
// offset is 0.
void* VectorImpl::insertGap(void* position) {
    std::ptrdiff_t offset = static_cast<char*>(position) - static_cast<char*>(mData);
    std::int32_t oldSize = mSize;
    growForOneMore();
    ++mSize;
    char* at = static_cast<char*>(mData) + offset;
    std::size_t tail = std::size_t(slot(oldSize) - at);
    if (tail) std::memmove(at + mTable->elementSize, at, tail);
    return at;
}

void* VectorImpl::insert(void* position, const void* value) {
    std::int32_t at = position ? indexOf(position) : 0;
    std::int32_t valueIndex = holds(value) ? indexOf(value) : -1;
    void* gap = insertGap(position);
    // With position at index 2, a value at index 4 is read from 5 after the shift, while one at
    // index 1 is still read from 1.
    if (valueIndex >= 0) {
        // The element was moved by the storage or by the shift.
        value = slot(valueIndex >= at ? valueIndex + 1 : valueIndex);
    }
    mTable->copy(gap, value);
    return gap;
}

void* VectorImpl::insertPointer(void* position, void* value) {
    void* gap = insertGap(position);
    *static_cast<void**>(gap) = value;
    return gap;
}

// The returned address is unchanged and now holds the following element, or is the new end when
// the last one was erased.
void* VectorImpl::erase(void* position) {
    char* at = static_cast<char*>(position);
    char* oldEnd = slot(mSize);
    --mSize;
    if (mTable->destroy) mTable->destroy(at);
    char* next = at + mTable->elementSize;
    if (oldEnd > next) std::memmove(at, next, std::size_t(oldEnd - next));
    return position;
}

void* VectorImpl::eraseRange(void* first, void* last) {
    // The distance counts elements. For [3, 5) of 10 elements it gives 2: two are destroyed, the
    // five behind them move down and mSize becomes 8. An empty or reversed range changes nothing.
    std::int32_t count = std::int32_t(mTable->distance(last, first));
    if (count <= 0) return first;
    char* oldEnd = slot(mSize);
    mSize -= count;
    if (mTable->destroyRange) mTable->destroyRange(first, count);
    char* from = static_cast<char*>(last);
    if (oldEnd > from) std::memmove(first, from, std::size_t(oldEnd - from));
    return first;
}

// Destroys the elements from n on, if any.
void VectorImpl::truncate(std::int32_t n) {
    if (n >= mSize) return;
    if (mTable->destroyRange) mTable->destroyRange(slot(n), mSize - n);
    mSize = n;
}

void VectorImpl::clear() { truncate(0); }

void VectorImpl::reserve(std::int32_t n) {
    if (mCapacity < n) reallocate(n);
}

void VectorImpl::resize(std::int32_t n, const void* value) {
    if (n < 0) n = 0;
    if (n <= mSize) {
        truncate(n);
        return;
    }
    std::int32_t valueIndex = holds(value) ? indexOf(value) : -1;
    reserve(n);
    if (valueIndex >= 0) value = slot(valueIndex);  // found again after the storage moved
    for (std::int32_t i = mSize; i < n; ++i) mTable->copy(slot(i), value);
    mSize = n;
}

void VectorImpl::resizeWith(std::int32_t n, ConstructRangeFn construct) {
    if (n < 0) n = 0;
    if (n <= mSize) {
        truncate(n);
        return;
    }
    reserve(n);
    if (construct) construct(slot(mSize), n - mSize);
    mSize = n;
}

// The storage is sized to exactly the sum, even when that shrinks it.
void VectorImpl::append(const VectorImpl& other) {
    std::int32_t added = other.mSize;  // read first: other may be this vector
    std::int64_t total = std::int64_t(mSize) + added;
    if (total > INT32_MAX) allocationFailed(SIZE_MAX);
    reallocate(std::int32_t(total));
    // other.mData is read after reallocate, so when a vector is appended to itself the source is
    // the new block, not the one just given up.
    if (added > 0) mTable->copyRange(slot(mSize), other.mData, added);
    mSize = std::int32_t(total);
}

// Elements with a destructor may own the source (a tree assigned one of its
// subtrees): the copies are made before the old elements go.
void VectorImpl::assign(const VectorImpl& other) {
    if (&other == this) return;
    if (mTable->destroy) {
        VectorImpl copy(other);
        // The old elements leave with copy and are destroyed at the end of this block, once the
        // new ones are in place.
        swap(copy);
        return;
    }
    clear();
    append(other);
}

void VectorImpl::assignCounted(const void* source, CountFn count, BuildFn build) {
    if (mTable->destroy) {
        VectorImpl copy(mTable);
        copy.reserve(mCapacity);
        copy.fillCounted(source, count, build);
        swap(copy);
        return;
    }
    clear();
    fillCounted(source, count, build);
}

// Into an empty vector.
void VectorImpl::fillCounted(const void* source, CountFn count, BuildFn build) {
    std::int32_t n = count(source);
    reserve(n);
    if (n > 0) build(mData, source);
    mSize = n > 0 ? n : 0;
}

void VectorImpl::swap(VectorImpl& other) noexcept {
    std::swap(mData, other.mData);
    std::swap(mSize, other.mSize);
    std::swap(mCapacity, other.mCapacity);
}

}  // namespace vn
