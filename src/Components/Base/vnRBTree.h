#pragma once

// vn::rbtree<K, V, Less>: red-black tree over the non-template core
// vn::RBTreeImpl, which reaches keys and values only through the table
// vn::rbtree<K, V, Less>::sTypeUtil. The three searches are template
// functions so that Less is inlined in the descent. Nodes come from a
// vn::NodePool of 10 nodes per block owned by the tree.
//
// vn::map and vn::set (Base/vnMap.h) are this tree with unique inserts;
// insert_equal keeps repeated keys, after the nodes with an equal key.
// For maps the node holds a vn::pair<K const, V>; for sets (V is
// vn::RBTreeImpl::Null) just the key. Iterators are node pointers and stay
// valid until their own node is erased.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <type_traits>

#include "Base/vnNodePool.h"
#include "Base/vnPair.h"
#include "Base/vnTypeUtil.h"

namespace vn {

class RBTreeImpl {
public:
    enum : std::int32_t { kBlack = 0, kRed = 1 };

    // Node header; key and value follow at the table's offsets.
    struct Node {
        Node* left;
        Node* right;
        Node* parent;  // the tree's header for the root
        std::int32_t colour;
    };

    // Value type of sets.
    struct Null {};

    using LessFn = bool (*)(const void* a, const void* b);
    using CopyFn = void (*)(void* dst, const void* src);
    using ConstructFn = void (*)(void* dst);
    using DestructTreeFn = void (*)(RBTreeImpl& tree, Node* node);
    using SearchFn = Node* (*)(const RBTreeImpl& tree, const void* key);
    using InsertionSearchFn = bool (*)(const RBTreeImpl& tree, const void* key, Node** parent);

    struct TypeUtil {
        std::int32_t nodeSize;
        std::int32_t keyOffset;
        std::int32_t valueOffset;
        LessFn less;
        CopyFn copyKey;
        CopyFn copyValue;            // null for sets
        ConstructFn constructValue;  // null for sets
        DestroyOneFn destroyKey;     // null when keys need no destructor
        DestroyOneFn destroyValue;   // null when values need no destructor, and for sets
        DestructTreeFn destructTree;
        SearchFn lowerBound;
        SearchFn upperBound;
        InsertionSearchFn insertionSearch;
    };

    explicit RBTreeImpl(const TypeUtil* table);
    RBTreeImpl(const RBTreeImpl& other);
    RBTreeImpl& operator=(const RBTreeImpl&) = delete;
    ~RBTreeImpl();

    void clear();
    void assign(const RBTreeImpl& other);
    void swap(RBTreeImpl& other) noexcept;

    Node* lowerBound(const void* key) const { return mTable->lowerBound(*this, key); }
    Node* upperBound(const void* key) const { return mTable->upperBound(*this, key); }
    Node* find(const void* key) const;
    pair<Node*, Node*> equalRange(const void* key) const {
        return pair<Node*, Node*>(lowerBound(key), upperBound(key));
    }

    // value null: the value is value-initialised (maps) or there is none (sets).
    Node* insertUnique(const void* key, const void* value);
    Node* insert(const void* key) { return insertUnique(key, nullptr); }
    Node* insertUniqueAt(Node* hint, const void* key, const void* value);
    Node* insertAt(Node* hint, const void* key) { return insertUniqueAt(hint, key, nullptr); }
    Node* insertEqual(const void* key, const void* value);
    void* findOrInsert(const void* key);

    void erase(Node* node);
    std::int32_t eraseKey(const void* key);
    // Erases [first, last); returns how many.
    std::int32_t eraseRange(Node* first, Node* last);
    void freeNode(Node* node) { mPool.free(node); }

    static Node* next(Node* node);
    static Node* prev(Node* node);

    Node* begin() const { return mHeader.left; }
    Node* end() const { return const_cast<Node*>(&mHeader); }
    Node* root() const { return mHeader.parent; }
    Node* leftmost() const { return mHeader.left; }
    Node* rightmost() const { return mHeader.right; }
    std::int32_t size() const { return mSize; }
    const TypeUtil* table() const { return mTable; }
    const NodePool& pool() const { return mPool; }

    void* keyOf(Node* node) const { return reinterpret_cast<char*>(node) + mTable->keyOffset; }
    void* valueOf(Node* node) const { return reinterpret_cast<char*>(node) + mTable->valueOffset; }

private:
    void resetHeader();
    void insertAll(const RBTreeImpl& other);  // copies of other's elements, kept in order
    bool less(const void* a, const void* b) const { return mTable->less(a, b); }
    Node* linkNode(Node* forceLeft, Node* parent, const void* key, const void* value, const void* forceRight);
    void rebalanceAfterInsert(Node* node);
    Node* rebalanceForErase(Node* node);
    static void rotateLeft(Node* x, Node*& root);
    static void rotateRight(Node* x, Node*& root);

    Node mHeader;  // left: leftmost, right: rightmost, parent: root; red
    std::int32_t mSize;
    const TypeUtil* mTable;
    NodePool mPool;
};

template <class K, class V, class Less = vn::less<K>>
class rbtree {
    using Node = RBTreeImpl::Node;
    static constexpr bool kIsSet = std::is_same_v<V, RBTreeImpl::Null>;

public:
    using key_type = K;
    using mapped_type = V;
    // What an iterator shows: the key for sets, the (key, value) pair for maps.
    using value_type = std::conditional_t<kIsSet, K, pair<const K, V>>;
    using size_type = int;

    static const RBTreeImpl::TypeUtil sTypeUtil;

private:
    using Element = std::conditional_t<kIsSet, const K, pair<const K, V>>;

    static constexpr std::size_t elementAlign() { return alignof(Element); }
    static constexpr std::int32_t keyOffset() { return std::int32_t(roundUp(sizeof(Node), elementAlign())); }
    static constexpr std::int32_t valueOffset() {
        if constexpr (kIsSet)
            return std::int32_t(keyOffset() + sizeof(K));
        else
            return std::int32_t(keyOffset() + roundUp(sizeof(K), alignof(V)));
    }
    static constexpr std::int32_t nodeSize() {
        std::size_t align = alignof(Node) > elementAlign() ? alignof(Node) : elementAlign();
        return std::int32_t(roundUp(keyOffset() + sizeof(Element), align));
    }

    static Element& elementOf(Node* node) {
        return *reinterpret_cast<Element*>(reinterpret_cast<char*>(node) + keyOffset());
    }
    static const K& keyOf(const Node* node) {
        return *reinterpret_cast<const K*>(reinterpret_cast<const char*>(node) + keyOffset());
    }

public:
    template <class E>
    class basic_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::remove_const_t<E>;
        using difference_type = std::ptrdiff_t;
        using pointer = E*;
        using reference = E&;

        basic_iterator() = default;
        explicit basic_iterator(Node* node) : mNode(node) {}
        template <class F, class = std::enable_if_t<std::is_const_v<E> && !std::is_const_v<F>>>
        basic_iterator(const basic_iterator<F>& other) : mNode(other.node()) {}
        E& operator*() const { return elementOf(mNode); }
        E* operator->() const { return &elementOf(mNode); }
        basic_iterator& operator++() {
            mNode = RBTreeImpl::next(mNode);
            return *this;
        }
        basic_iterator operator++(int) {
            basic_iterator old = *this;
            ++*this;
            return old;
        }
        basic_iterator& operator--() {
            mNode = RBTreeImpl::prev(mNode);
            return *this;
        }
        basic_iterator operator--(int) {
            basic_iterator old = *this;
            --*this;
            return old;
        }
        template <class F>
        bool operator==(const basic_iterator<F>& other) const {
            return mNode == other.node();
        }
        Node* node() const { return mNode; }

    private:
        Node* mNode = nullptr;
    };
    using iterator = basic_iterator<Element>;
    using const_iterator = basic_iterator<const Element>;

    rbtree() : mImpl(&sTypeUtil) {}
    rbtree(const rbtree& other) : mImpl(other.mImpl) {}
    rbtree(rbtree&& other) noexcept : mImpl(&sTypeUtil) { mImpl.swap(other.mImpl); }
    rbtree& operator=(const rbtree& other) {
        mImpl.assign(other.mImpl);
        return *this;
    }
    rbtree& operator=(rbtree&& other) noexcept {
        // other may live in one of our elements: take its nodes before ours go.
        if (this != &other) {
            rbtree taken(static_cast<rbtree&&>(other));
            mImpl.swap(taken.mImpl);
        }
        return *this;
    }
    ~rbtree() = default;

    int size() const { return mImpl.size(); }
    bool empty() const { return mImpl.size() == 0; }
    iterator begin() { return iterator(mImpl.begin()); }
    iterator end() { return iterator(mImpl.end()); }
    const_iterator begin() const { return const_iterator(mImpl.begin()); }
    const_iterator end() const { return const_iterator(mImpl.end()); }

    // Searches run inline with the comparison inlined.
    iterator find(const K& key) { return iterator(findNode(key)); }
    const_iterator find(const K& key) const { return const_iterator(findNode(key)); }
    int count(const K& key) const {
        int n = 0;
        for (Node *x = mImpl.lowerBound(&key), *e = mImpl.upperBound(&key); x != e; x = RBTreeImpl::next(x))
            ++n;
        return n;
    }
    iterator lower_bound(const K& key) { return iterator(mImpl.lowerBound(&key)); }
    const_iterator lower_bound(const K& key) const { return const_iterator(mImpl.lowerBound(&key)); }
    iterator upper_bound(const K& key) { return iterator(mImpl.upperBound(&key)); }
    const_iterator upper_bound(const K& key) const { return const_iterator(mImpl.upperBound(&key)); }
    pair<iterator, iterator> equal_range(const K& key) {
        auto r = mImpl.equalRange(&key);
        return pair<iterator, iterator>(iterator(r.first), iterator(r.second));
    }
    pair<const_iterator, const_iterator> equal_range(const K& key) const {
        auto r = mImpl.equalRange(&key);
        return pair<const_iterator, const_iterator>(const_iterator(r.first), const_iterator(r.second));
    }

    // Unique insertion: when an equal key is present, its node is returned
    // unchanged with false.
    pair<iterator, bool> insert(const value_type& element) {
        return insertUnique(keyAddress(element), valueAddress(element));
    }
    template <class W = V, class = std::enable_if_t<!std::is_same_v<W, RBTreeImpl::Null>>>
    pair<iterator, bool> insert(const K& key, const W& value) {
        return insertUnique(&key, &value);
    }
    // Unique insertion that skips the search when the hint is right.
    iterator insert(const_iterator hint, const value_type& element) {
        return iterator(mImpl.insertUniqueAt(hint.node(), keyAddress(element), valueAddress(element)));
    }
    // Always adds a node, after the nodes with an equal key.
    iterator insert_equal(const value_type& element) {
        return iterator(mImpl.insertEqual(keyAddress(element), valueAddress(element)));
    }
    template <class W = V, class = std::enable_if_t<!std::is_same_v<W, RBTreeImpl::Null>>>
    iterator insert_equal(const K& key, const W& value) {
        return iterator(mImpl.insertEqual(&key, &value));
    }

    // Map indexing: inserts a value-initialised value when the key is missing.
    template <class W = V, class = std::enable_if_t<!std::is_same_v<W, RBTreeImpl::Null>>>
    W& operator[](const K& key) {
        return *static_cast<W*>(mImpl.findOrInsert(&key));
    }

    iterator erase(const_iterator position) {
        Node* next = RBTreeImpl::next(position.node());
        mImpl.erase(position.node());
        return iterator(next);
    }
    // Erases every node with this key; returns how many.
    int erase(const K& key) {
        // key may be a stored key and die with its node: after the first match,
        // each following node is compared with the equal node still alive.
        Node* node = bound<false>(mImpl, &key);
        if (node == mImpl.end() || Less()(key, keyOf(node))) return 0;
        int count = 0;
        for (bool more = true; more;) {
            Node* following = RBTreeImpl::next(node);
            more = following != mImpl.end() && !Less()(keyOf(node), keyOf(following));
            mImpl.erase(node);
            ++count;
            node = following;
        }
        return count;
    }
    void clear() { mImpl.clear(); }
    void swap(rbtree& other) noexcept { mImpl.swap(other.mImpl); }

    const RBTreeImpl& impl() const { return mImpl; }

    // Table entries.
    static void destructTree(RBTreeImpl& tree, Node* node) {
        while (node) {
            destructTree(tree, node->right);
            Node* left = node->left;
            if constexpr (!std::is_trivially_destructible_v<Element>) elementOf(node).~Element();
            tree.freeNode(node);
            node = left;
        }
    }
    // The first node whose key is not below key (lower) or is above it (upper).
    template <bool Upper>
    static Node* bound(const RBTreeImpl& tree, const void* key) {
        const K& k = *static_cast<const K*>(key);
        Less less;
        Node* y = tree.end();
        Node* x = tree.root();
        while (x) {
            if (Upper ? less(k, keyOf(x)) : !less(keyOf(x), k)) {
                y = x;
                x = x->left;
            } else {
                x = x->right;
            }
        }
        return y;
    }
    static bool insertionSearch(const RBTreeImpl& tree, const void* key, Node** parent) {
        const K& k = *static_cast<const K*>(key);
        Less less;
        Node* y = tree.end();
        Node* x = tree.root();
        bool left = true;
        while (x) {
            y = x;
            left = less(k, keyOf(x));
            x = left ? x->left : x->right;
        }
        *parent = y;
        return left;
    }

private:
    Node* findNode(const K& key) const {
        Node* n = bound<false>(mImpl, &key);
        if (n == mImpl.end() || Less()(key, keyOf(n))) return mImpl.end();
        return n;
    }
    pair<iterator, bool> insertUnique(const void* key, const void* value) {
        int before = mImpl.size();
        Node* n = mImpl.insertUnique(key, value);
        return pair<iterator, bool>(iterator(n), mImpl.size() != before);
    }
    static const void* keyAddress(const value_type& element) {
        if constexpr (kIsSet)
            return &element;
        else
            return &element.first;
    }
    static const void* valueAddress(const value_type& element) {
        if constexpr (kIsSet)
            return nullptr;
        else
            return &element.second;
    }

    static constexpr RBTreeImpl::TypeUtil makeTypeUtil() {
        static_assert(alignof(Element) <= alignof(std::max_align_t), "over-aligned keys are not supported");
        if constexpr (kIsSet) {
            return {nodeSize(),
                    keyOffset(),
                    valueOffset(),
                    &binary_function_as_pointer<Less, K>::call,
                    &copy_construct_impl<K>::call,
                    nullptr,
                    nullptr,
                    destroyOneEntry<K>(),
                    nullptr,
                    &destructTree,
                    &bound<false>,
                    &bound<true>,
                    &insertionSearch};
        } else {
            return {nodeSize(),
                    keyOffset(),
                    valueOffset(),
                    &binary_function_as_pointer<Less, K>::call,
                    &copy_construct_impl<K>::call,
                    &copy_construct_impl<V>::call,
                    &construct_impl<V>::call,
                    destroyOneEntry<K>(),
                    destroyOneEntry<V>(),
                    &destructTree,
                    &bound<false>,
                    &bound<true>,
                    &insertionSearch};
        }
    }

    RBTreeImpl mImpl;
};

template <class K, class V, class Less>
constinit const RBTreeImpl::TypeUtil rbtree<K, V, Less>::sTypeUtil = rbtree<K, V, Less>::makeTypeUtil();

}  // namespace vn
