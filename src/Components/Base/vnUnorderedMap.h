#pragma once

// Chained hash containers on vn::hashtable: vn::unordered_map and
// vn::unordered_set. Iteration order follows the buckets and is otherwise
// unspecified.

#include "Base/vnHashTable.h"

namespace vn {

template <class K, class V, class Hash = hash<K>, class Equal = equal_to<K>>
class unordered_map : public hashtable<K, V, pair<const K, V>, Hash, Equal> {
public:
    unordered_map() = default;
};

template <class K, class Hash = hash<K>, class Equal = equal_to<K>>
class unordered_set : public hashtable<K, HashTableImpl::Null, K, Hash, Equal> {
public:
    unordered_set() = default;
};

}  // namespace vn
