#pragma once

// Element operations from which the type-erased containers are driven. Each
// operation is a class template with a typed static `eval`; `call` is the same
// operation with untyped arguments, whose address goes into a container's
// constant table (`sTypeUtil`). Calling through `call` keeps the function
// pointer type exact.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace vn {

// A plain type is copied by copying its bytes and needs no destructor.
template <class T>
struct is_plain : std::bool_constant<std::is_trivially_copyable_v<T>> {};

// Whether a T may be moved to another address by copying its bytes (realloc,
// memmove) and then forgetting the old bytes without running its destructor.
// Containers that move elements this way (vn::vector) accept only such types.
// Every trivially copyable type qualifies. A class that never points into
// itself and is not pointed at from elsewhere by address (a handle holding a
// pointer to a heap object, for example) opts in with
//   template <> struct vn::is_trivially_relocatable<MyType> : std::true_type {};
// next to its definition.
template <class T>
struct is_trivially_relocatable : std::is_trivially_copyable<T> {};

template <class T>
inline constexpr bool is_trivially_relocatable_v = is_trivially_relocatable<T>::value;

// Object pointers are stored through the containers' plain pointer stores.
template <class T>
inline constexpr bool is_object_pointer_v = std::is_pointer_v<T>&& std::is_object_v<std::remove_pointer_t<T>>;

// n rounded up to a multiple of to (node layouts).
constexpr std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// Builds a value-initialised T at dst (nothing when dst is null). Types with
// a trivial default constructor are zero-filled; others run their default
// constructor, even when plain, so that a type's own default state holds.
template <class T, bool Needed = true,
          bool Plain = is_plain<T>::value&& std::is_trivially_default_constructible_v<T>>
struct construct_impl {
    static void eval(T* dst) {
        if (dst) ::new (static_cast<void*>(dst)) T();
    }
    static void call(void* dst) { eval(static_cast<T*>(dst)); }
};

template <class T>
struct construct_impl<T, true, true> {
    static void eval(T* dst) {
        if (dst) {
            std::memset(static_cast<void*>(dst), 0, sizeof(T));
        }
    }
    static void call(void* dst) { eval(static_cast<T*>(dst)); }
};

// Builds count value-initialised elements from dst upwards.
template <class T, bool Needed = true,
          bool Plain = is_plain<T>::value&& std::is_trivially_default_constructible_v<T>>
struct construct_range_impl {
    static void eval(T* dst, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) ::new (static_cast<void*>(dst + i)) T();
    }
    static void call(void* dst, std::int32_t count) { eval(static_cast<T*>(dst), count); }
};

template <class T>
struct construct_range_impl<T, true, true> {
    static void eval(T* dst, std::int32_t count) {
        if (count > 0) std::memset(static_cast<void*>(dst), 0, sizeof(T) * std::size_t(count));
    }
    static void call(void* dst, std::int32_t count) { eval(static_cast<T*>(dst), count); }
};

// Builds a T copied or converted from src at dst (nothing when dst is null).
template <class T, class U = T, bool Needed = true>
struct copy_construct_impl {
    static void eval(T* dst, const U& src) {
        if (dst) ::new (static_cast<void*>(dst)) T(src);
    }
    static void call(void* dst, const void* src) { eval(static_cast<T*>(dst), *static_cast<const U*>(src)); }
};

// The same for a source passed by value.
template <class T, class U>
struct copy_construct_pass_by_value_impl {
    static void eval(T* dst, U src) {
        if (dst) ::new (static_cast<void*>(dst)) T(src);
    }
    static void call(void* dst, const void* src) { eval(static_cast<T*>(dst), *static_cast<const U*>(src)); }
};

// Builds count copies of src[0..count) at dst: one block copy for plain
// elements, else element by element in ascending order.
template <class T, class U = T, bool Needed = true, bool Plain = is_plain<T>::value&& std::is_same_v<T, U>>
struct copy_construct_range_impl {
    static void eval(T* dst, const U* src, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) ::new (static_cast<void*>(dst + i)) T(src[i]);
    }
    static void call(void* dst, const void* src, std::int32_t count) {
        eval(static_cast<T*>(dst), static_cast<const U*>(src), count);
    }
};

template <class T, class U>
struct copy_construct_range_impl<T, U, true, true> {
    static void eval(T* dst, const U* src, std::int32_t count) {
        if (count > 0) std::memcpy(static_cast<void*>(dst), src, sizeof(T) * std::size_t(count));
    }
    static void call(void* dst, const void* src, std::int32_t count) {
        eval(static_cast<T*>(dst), static_cast<const U*>(src), count);
    }
};

// Runs the destructor of one element in place; frees nothing.
template <class T, bool Needed = true>
struct destruct_impl {
    static void eval(T& element) { element.~T(); }
    static void call(void* element) { eval(*static_cast<T*>(element)); }
};

// Runs the destructor of count elements in ascending order.
template <class T, bool Needed = true>
struct destruct_range_impl {
    static void eval(T* first, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) first[i].~T();
    }
    static void call(void* first, std::int32_t count) { eval(static_cast<T*>(first), count); }
};

// (a - b) / N: the number of elements of size N between two addresses.
template <std::size_t N>
struct subtract_pointers {
    static std::ptrdiff_t eval(const void* a, const void* b) {
        return (std::ptrdiff_t(reinterpret_cast<std::uintptr_t>(a)) -
                std::ptrdiff_t(reinterpret_cast<std::uintptr_t>(b))) /
               std::ptrdiff_t(N);
    }
    static std::ptrdiff_t call(const void* a, const void* b) { return eval(a, b); }
};

// Turns a comparison function object into a plain function for a table.
template <class F, class A, class B = A, class R = bool>
struct binary_function_as_pointer {
    static R eval(const A& a, const B& b) { return R(F()(a, b)); }
    static R call(const void* a, const void* b) {
        return eval(*static_cast<const A*>(a), *static_cast<const B*>(b));
    }
};

// Table entries that would only do nothing are null.
using DestroyOneFn = void (*)(void*);
using DestroyRangeFn = void (*)(void*, std::int32_t);

template <class T>
constexpr DestroyOneFn destroyOneEntry() {
    if constexpr (std::is_trivially_destructible_v<T>)
        return nullptr;
    else
        return &destruct_impl<T>::call;
}

template <class T>
constexpr DestroyRangeFn destroyRangeEntry() {
    if constexpr (std::is_trivially_destructible_v<T>)
        return nullptr;
    else
        return &destruct_range_impl<T>::call;
}

// Orderings used by the ordered containers. Pointers compare as unsigned
// numbers (the order of addresses).
template <class T>
struct less {
    bool operator()(const T& a, const T& b) const { return a < b; }
};

template <class T>
struct less<T*> {
    bool operator()(T* a, T* b) const {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
};

template <class T>
struct equal_to {
    bool operator()(const T& a, const T& b) const { return a == b; }
};

}  // namespace vn
