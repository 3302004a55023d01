#pragma once

// vn::vector<T>: growable array. All storage work is done once, in the
// non-template core vn::VectorImpl, which reaches the element type only
// through the table vn::vector<T>::sTypeUtil.
//
// Elements are moved by bytes (realloc, memmove), so T must be trivially
// relocatable (see vn::is_trivially_relocatable in Base/vnTypeUtil.h).
// Growth: +8 elements while the capacity is below 32, doubling from 32 on;
// reserve, resize and append size the storage exactly. Iterators are element
// pointers and are invalidated by any operation that grows the storage.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "Base/vnTypeUtil.h"

namespace vn {

class VectorImpl {
public:
    using CopyFn = void (*)(void* dst, const void* src);
    using CopyRangeFn = void (*)(void* dst, const void* src, std::int32_t count);
    using ConstructRangeFn = void (*)(void* dst, std::int32_t count);
    using DistanceFn = std::ptrdiff_t (*)(const void* a, const void* b);
    using EmplaceFn = void (*)(void* dst, const void* argument);
    using CountFn = std::int32_t (*)(const void* source);
    using BuildFn = void (*)(void* dst, const void* source);

    // Element operations of one element type, in this order.
    struct TypeUtil {
        CopyFn copy;
        CopyRangeFn copyRange;
        DestroyOneFn destroy;         // null when elements need no destructor
        DestroyRangeFn destroyRange;  // null when elements need no destructor
        DistanceFn distance;
        std::int32_t elementSize;
    };

    explicit VectorImpl(const TypeUtil* table) noexcept
        : mData(nullptr), mSize(0), mCapacity(0), mTable(table) {}
    // n elements built by construct (left raw when it is null); storage of exactly n.
    VectorImpl(std::int32_t n, ConstructRangeFn construct, const TypeUtil* table);
    // n copies of value.
    VectorImpl(std::int32_t n, const void* value, const TypeUtil* table);
    VectorImpl(const VectorImpl& other);
    VectorImpl& operator=(const VectorImpl&) = delete;
    ~VectorImpl();

    // The tiny paths are inline: an out-of-line call per element costs more
    // than the work. Growth and relocation stay out of line.
    void pushBack(const void* value) {
        if (mSize < mCapacity) {
            mTable->copy(slot(mSize), value);
            ++mSize;
        } else {
            pushBackGrowing(value);
        }
    }
    void pushBackPointer(void* value) {
        if (mSize >= mCapacity) growForOneMore();
        *static_cast<void**>(static_cast<void*>(slot(mSize))) = value;
        ++mSize;
    }
    void emplaceBack(EmplaceFn construct, const void* argument);
    bool hasRoom() const { return mSize < mCapacity; }
    // The next raw slot, counted in; only when hasRoom().
    void* takeSlot(std::int32_t elementSize) {
        return static_cast<char*>(mData) + std::ptrdiff_t(mSize++) * elementSize;
    }
    // pushBack when the storage is full.
    void pushBackGrowing(const void* value);
    void* pushBackUninitialised() {
        if (mSize >= mCapacity) growForOneMore();
        return slot(mSize++);
    }
    void* insertGap(void* position);
    // insertGap, then a copy of value in the slot; value may be an element of
    // this vector.
    void* insert(void* position, const void* value);
    void* insertPointer(void* position, void* value);
    void popBack() {
        --mSize;
        if (mTable->destroy) mTable->destroy(slot(mSize));
    }
    // popBack and erase for elements the table says need no destructor;
    // elementSize is the table's, passed as a constant by the template.
    void popBackPlain() { --mSize; }
    void* erasePlain(void* position, std::int32_t elementSize) {
        char* at = static_cast<char*>(position);
        char* next = at + elementSize;
        char* oldEnd = static_cast<char*>(mData) + std::ptrdiff_t(mSize) * elementSize;
        --mSize;
        if (oldEnd > next) std::memmove(at, next, std::size_t(oldEnd - next));
        return position;
    }
    void* erase(void* position);
    void* eraseRange(void* first, void* last);
    void clear();
    void reserve(std::int32_t n);
    void resize(std::int32_t n, const void* value);
    void resizeWith(std::int32_t n, ConstructRangeFn construct);
    void append(const VectorImpl& other);
    void assign(const VectorImpl& other);
    void assignCounted(const void* source, CountFn count, BuildFn build);
    void swap(VectorImpl& other) noexcept;

    void* data() const { return mData; }
    std::int32_t size() const { return mSize; }
    std::int32_t capacity() const { return mCapacity; }
    const TypeUtil* table() const { return mTable; }

private:
    char* slot(std::int32_t index) const {
        return static_cast<char*>(mData) + std::ptrdiff_t(index) * mTable->elementSize;
    }
    std::int32_t indexOf(const void* element) const;
    void truncate(std::int32_t n);
    void fillCounted(const void* source, CountFn count, BuildFn build);
    bool holds(const void* element) const;
    void growForOneMore();
    void reallocate(std::int32_t capacity);

    void* mData;
    std::int32_t mSize;
    std::int32_t mCapacity;
    const TypeUtil* mTable;
};

template <class T>
class vector {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = int;

    static const VectorImpl::TypeUtil sTypeUtil;

    vector() noexcept : mImpl(&sTypeUtil) {}
    explicit vector(int n) : mImpl(n, &construct_range_impl<T>::call, &sTypeUtil) {}
    vector(int n, const T& value) : mImpl(n, &value, &sTypeUtil) {}
    vector(std::initializer_list<T> values) : mImpl(&sTypeUtil) { assign(values.begin(), values.end()); }
    vector(const vector& other) : mImpl(other.mImpl) {}
    vector(vector&& other) noexcept : mImpl(&sTypeUtil) { mImpl.swap(other.mImpl); }
    vector& operator=(const vector& other) {
        mImpl.assign(other.mImpl);
        return *this;
    }
    vector& operator=(vector&& other) noexcept {
        if (this != &other) {
            vector tmp(static_cast<vector&&>(other));
            mImpl.swap(tmp.mImpl);
        }
        return *this;
    }
    ~vector() = default;

    int size() const { return mImpl.size(); }
    int capacity() const { return mImpl.capacity(); }
    bool empty() const { return mImpl.size() == 0; }

    T* data() { return static_cast<T*>(mImpl.data()); }
    const T* data() const { return static_cast<const T*>(mImpl.data()); }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }

    void push_back(const T& value) {
        if constexpr (is_object_pointer_v<T>)
            mImpl.pushBackPointer(const_cast<void*>(static_cast<const void*>(value)));
        else if (mImpl.hasRoom())
            ::new (mImpl.takeSlot(std::int32_t(sizeof(T)))) T(value);  // value stays put: no growth
        else
            mImpl.pushBackGrowing(&value);
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (mImpl.size() < mImpl.capacity()) {
            return *::new (mImpl.pushBackUninitialised()) T(static_cast<Args&&>(args)...);
        }
        // The arguments may refer to elements that growing would move.
        T tmp(static_cast<Args&&>(args)...);
        return *::new (mImpl.pushBackUninitialised()) T(static_cast<T&&>(tmp));
    }

    void pop_back() {
        if constexpr (plain())
            mImpl.popBackPlain();
        else
            mImpl.popBack();
    }

    iterator insert(const_iterator position, const T& value) {
        if constexpr (is_object_pointer_v<T>)
            return static_cast<T*>(mImpl.insertPointer(mutablePosition(position),
                                                       const_cast<void*>(static_cast<const void*>(value))));
        else
            return static_cast<T*>(mImpl.insert(mutablePosition(position), &value));
    }

    iterator erase(const_iterator position) {
        if constexpr (plain())
            return static_cast<T*>(mImpl.erasePlain(mutablePosition(position), std::int32_t(sizeof(T))));
        else
            return static_cast<T*>(mImpl.erase(mutablePosition(position)));
    }
    iterator erase(const_iterator first, const_iterator last) {
        return static_cast<T*>(mImpl.eraseRange(mutablePosition(first), mutablePosition(last)));
    }

    void clear() { mImpl.clear(); }
    void reserve(int n) { mImpl.reserve(n); }
    void resize(int n) { mImpl.resizeWith(n, &construct_range_impl<T>::call); }
    void resize(int n, const T& value) { mImpl.resize(n, &value); }
    // As resize, the new slots built by construct(first new slot, count); left
    // raw for the caller to fill when construct is null.
    void resizeWith(int n, VectorImpl::ConstructRangeFn construct) { mImpl.resizeWith(n, construct); }
    void append(const vector& other) { mImpl.append(other.mImpl); }
    void swap(vector& other) noexcept { mImpl.swap(other.mImpl); }

    // Replaces the contents with copies of [first, last).
    void assign(const T* first, const T* last) {
        if (first != last && first >= begin() && first < end()) {
            vector tmp;  // the range lies in this vector
            tmp.assign(first, last);
            swap(tmp);
            return;
        }
        Range range{first, last};
        mImpl.assignCounted(&range, &Range::count, &Range::build);
    }

private:
    // The table has no destroy entry for T (the rule of destroyOneEntry).
    static constexpr bool plain() { return std::is_trivially_destructible_v<T>; }

    struct Range {
        const T* first;
        const T* last;
        static std::int32_t count(const void* r) {
            auto* range = static_cast<const Range*>(r);
            return std::int32_t(range->last - range->first);
        }
        static void build(void* dst, const void* r) {
            auto* range = static_cast<const Range*>(r);
            copy_construct_range_impl<T>::eval(static_cast<T*>(dst), range->first,
                                               std::int32_t(range->last - range->first));
        }
    };

    static constexpr VectorImpl::TypeUtil makeTypeUtil() {
        static_assert(is_trivially_relocatable_v<T>,
                      "vn::vector moves its elements by bytes: the element type must be trivially "
                      "relocatable (specialise vn::is_trivially_relocatable to opt in)");
        static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");
        return {&copy_construct_impl<T>::call, &copy_construct_range_impl<T>::call, destroyOneEntry<T>(),
                destroyRangeEntry<T>(),        &subtract_pointers<sizeof(T)>::call, std::int32_t(sizeof(T))};
    }

    void* mutablePosition(const_iterator position) {
        return const_cast<void*>(static_cast<const void*>(position));
    }

    VectorImpl mImpl;
};

template <class T>
constinit const VectorImpl::TypeUtil vector<T>::sTypeUtil = vector<T>::makeTypeUtil();

// A vector holds no pointer into itself.
template <class T>
struct is_trivially_relocatable<vector<T>> : std::true_type {};

}  // namespace vn
