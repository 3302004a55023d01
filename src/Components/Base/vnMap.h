#pragma once

// Ordered associative containers: vn::map and vn::set are vn::rbtree with
// unique inserts (insert, operator[]); insert_equal gives multimap/multiset
// behaviour on the same types.

#include "Base/vnRBTree.h"

namespace vn {

template <class K, class V, class Less = vn::less<K>>
using map = rbtree<K, V, Less>;

template <class K, class Less = vn::less<K>>
using set = rbtree<K, RBTreeImpl::Null, Less>;

}  // namespace vn
