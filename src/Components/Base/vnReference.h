#pragma once

// Intrusive reference counting: shared objects derive from
// vn::ReferenceCount and are held through vn::Reference<T>. The count is a
// plain integer; see vnThread for the thread-safe count.

#include <cstdint>

#include "Base/vnTypeUtil.h"

namespace vn {

class ReferenceCount {
public:
    ReferenceCount() = default;
    // A copy is a new object: nobody holds it yet.
    ReferenceCount(const ReferenceCount&) : mCount(0) {}
    ReferenceCount& operator=(const ReferenceCount&) { return *this; }
    virtual ~ReferenceCount() = default;

    // const so that read-only sharing (Reference<T const>) can count too.
    void retain() const { ++mCount; }
    void release() const {
        if (--mCount == 0) delete this;
    }

    std::int32_t referenceCount() const { return mCount; }

private:
    mutable std::int32_t mCount = 0;
};

// Holds one object with the operations retain and release; one pointer wide.
template <class T>
class Reference {
public:
    Reference() = default;
    Reference(T* object) : mPointer(object) {
        if (mPointer) mPointer->retain();
    }
    Reference(const Reference& other) : Reference(other.mPointer) {}
    template <class U>
    Reference(const Reference<U>& other) : Reference(other.get()) {}
    Reference(Reference&& other) noexcept : mPointer(other.mPointer) { other.mPointer = nullptr; }
    ~Reference() {
        if (mPointer) mPointer->release();
    }

    // Retains the new object before releasing the old one, so assigning the
    // object already held never destroys it.
    Reference& operator=(T* object) {
        if (object) object->retain();
        T* old = mPointer;
        mPointer = object;
        if (old) old->release();
        return *this;
    }
    Reference& operator=(const Reference& other) { return *this = other.mPointer; }
    template <class U>
    Reference& operator=(const Reference<U>& other) {
        return *this = other.get();
    }
    Reference& operator=(Reference&& other) noexcept {
        if (this != &other) {
            T* old = mPointer;
            mPointer = other.mPointer;
            other.mPointer = nullptr;
            if (old) old->release();
        }
        return *this;
    }

    T* get() const { return mPointer; }
    T* operator->() const { return mPointer; }
    T& operator*() const { return *mPointer; }
    explicit operator bool() const { return mPointer != nullptr; }

    template <class U>
    bool operator==(const Reference<U>& other) const {
        return mPointer == other.get();
    }
    bool operator==(const T* object) const { return mPointer == object; }

private:
    T* mPointer = nullptr;
};

// A reference is a pointer: it moves byte by byte.
template <class T>
struct is_trivially_relocatable<Reference<T>> : std::true_type {};

// Ordering and equality of references are those of the held addresses.
template <class T>
struct less<Reference<T>> {
    bool operator()(const Reference<T>& a, const Reference<T>& b) const {
        return less<T*>()(a.get(), b.get());
    }
};

template <class T>
struct equal_to<Reference<T>> {
    bool operator()(const Reference<T>& a, const Reference<T>& b) const { return a.get() == b.get(); }
};

}  // namespace vn
