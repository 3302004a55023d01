#pragma once

// Plain two-value record; the element of hashed maps (vn::pair<K const, V>).

#include "Base/vnTypeUtil.h"

namespace vn {

template <class A, class B>
struct pair {
    A first;
    B second;

    constexpr pair() : first(), second() {}
    constexpr pair(const A& a, const B& b) : first(a), second(b) {}
    template <class U, class W>
    constexpr pair(const pair<U, W>& other) : first(other.first), second(other.second) {}

    friend constexpr bool operator==(const pair& a, const pair& b) {
        return a.first == b.first && a.second == b.second;
    }
    // By first, then by second.
    friend constexpr bool operator<(const pair& a, const pair& b) {
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    }
};

template <class A, class B>
struct is_trivially_relocatable<pair<A, B>>
    : std::bool_constant<is_trivially_relocatable_v<A> && is_trivially_relocatable_v<B>> {};

}  // namespace vn
