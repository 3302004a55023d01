#pragma once

// Chained hash table. All bucket and node work is done once, in the
// non-template core vn::HashTableImpl, which reaches keys and values only
// through the table vn::hashtable<...>::sTypeUtil. The template hashes a key
// once and hands the 32-bit hash and the key's address to the core.
//
// Bucket counts are primes from a fixed table; the maximum load factor is 1.0,
// so the table grows to 7 buckets at the first insertion and to the next prime
// whenever an insertion would raise the size above the bucket count. Growing
// relinks the nodes: no element moves or is copied and no hash is recomputed,
// so iterators stay valid until their own node is erased.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "Base/vnHash.h"
#include "Base/vnNodePool.h"
#include "Base/vnPair.h"
#include "Base/vnTypeUtil.h"
#include "Base/vnVector.h"

namespace vn {

class HashTableImpl {
public:
    // Node header; the element (key, then the value of maps) follows at the
    // table's element offset.
    struct HashNodeImpl {
        std::uint32_t hash;  // full hash of the key
        HashNodeImpl* next;  // next node of the same bucket, null at the chain's end
    };

    // Mapped type of sets.
    struct Null {};

    using EqualFn = bool (*)(const void* a, const void* b);
    using CopyFn = void (*)(void* dst, const void* src);
    using ConstructFn = void (*)(void* dst);

    // Node layout and element operations of one container type, in this order.
    struct TypeUtil {
        std::int32_t nodeSize;
        std::int32_t hasValue;  // 1 for maps, 0 for sets
        std::int32_t elementOffset;
        std::int32_t keyOffset;
        std::int32_t valueOffset;  // the key offset for sets
        EqualFn equal;
        CopyFn copyKey;
        CopyFn copyValue;            // null for sets
        ConstructFn constructValue;  // null for sets
        DestroyOneFn destroyKey;     // null for plain keys
        DestroyOneFn destroyValue;   // null for plain values and for sets
    };

    static constexpr std::uint32_t kNodesPerBlock = 10;

    explicit HashTableImpl(const TypeUtil* table);
    HashTableImpl(const HashTableImpl&) = delete;
    HashTableImpl& operator=(const HashTableImpl&) = delete;
    ~HashTableImpl();

    // Provides buckets for n elements. The call is skipped inline while n is
    // below the size at which the bucket count would change.
    void resize(std::int32_t n) {
        if (n >= mGrowAt) grow(n);
    }

    HashNodeImpl* find(std::uint32_t hash, const void* key) {
        return const_cast<HashNodeImpl*>(findConst(hash, key));
    }
    const HashNodeImpl* findConst(std::uint32_t hash, const void* key) const {
        return findWith(hash,
                        [this, key](const HashNodeImpl* node) { return mTable->equal(keyOf(node), key); });
    }
    // find with the key comparison given inline: the first node of the key's
    // bucket with this stored hash for which equal(node) holds; null when none.
    template <class Equal>
    const HashNodeImpl* findWith(std::uint32_t hash, Equal equal) const {
        if (mSize == 0) return nullptr;
        for (const HashNodeImpl* node = mBuckets[int(bucketIndex(hash))]; node; node = node->next)
            if (node->hash == hash && equal(node)) return node;
        return nullptr;
    }

    // Expects resize(size() + 1) first. The node holding an equal key,
    // unchanged, or a new node with copies of key and value (value is null for
    // sets) at the front of its bucket.
    HashNodeImpl* insertUnique(std::uint32_t hash, const void* key, const void* value);

    // The node holding an equal key, else a new one with a copy of key and a
    // value-initialised value.
    HashNodeImpl* findOrInsert(std::uint32_t hash, const void* key);

    // Unlinks, destroys and frees one node; null is ignored.
    void eraseNode(HashNodeImpl* node);
    // Erases every node with this hash and an equal key; returns how many.
    std::int32_t erase(std::uint32_t hash, const void* key);
    // Destroys every element; the bucket count stays.
    void clear();

    HashNodeImpl* firstNode() { return const_cast<HashNodeImpl*>(firstNodeConst()); }
    const HashNodeImpl* firstNodeConst() const;
    HashNodeImpl* nextNode(HashNodeImpl* node) { return const_cast<HashNodeImpl*>(nextNodeConst(node)); }
    const HashNodeImpl* nextNodeConst(const HashNodeImpl* node) const {
        return node->next ? node->next : nextBucketHead(node);
    }

    std::int32_t size() const { return mSize; }
    std::int32_t bucketCount() const { return mBuckets.size(); }
    float maxLoadFactor() const { return mMaxLoadFactor; }
    const TypeUtil* table() const { return mTable; }
    const NodePool& pool() const { return mPool; }

    void* keyOf(HashNodeImpl* node) const { return reinterpret_cast<char*>(node) + mTable->keyOffset; }
    const void* keyOf(const HashNodeImpl* node) const {
        return reinterpret_cast<const char*>(node) + mTable->keyOffset;
    }
    void* valueOf(HashNodeImpl* node) const { return reinterpret_cast<char*>(node) + mTable->valueOffset; }

private:
    // hash % bucket count without a division (exact for every 32-bit hash and
    // count): mModuloFactor is 2^64 / count rounded up.
    std::uint32_t bucketIndex(std::uint32_t hash) const {
        const std::uint64_t low = mModuloFactor * hash;
        return std::uint32_t((static_cast<unsigned __int128>(low) * std::uint32_t(mBuckets.size())) >> 64);
    }
    void grow(std::int32_t n);
    // The head of the first non-empty bucket after node's own; null when none.
    const HashNodeImpl* nextBucketHead(const HashNodeImpl* node) const;
    HashNodeImpl* linkNew(HashNodeImpl*& head, std::uint32_t hash, const void* key, const void* value);
    void destroyElement(HashNodeImpl* node);
    void freeNode(HashNodeImpl* node);  // destroys the element and returns the node to the pool

    vector<HashNodeImpl*> mBuckets;  // bucket heads; empty until the first insertion
    const TypeUtil* mTable;
    std::int32_t mSize;
    float mMaxLoadFactor;
    NodePool mPool;
    std::uint64_t mModuloFactor = 0;  // for the current bucket count
    std::int64_t mGrowAt = 1;         // smallest n for which resize(n) changes the bucket count
};

// Pair is vn::pair<K const, V> for maps and K for sets (V is HashTableImpl::Null).
// Hash gives the 32-bit hash of a key; Equal compares two keys.
template <class K, class V, class Pair, class Hash, class Equal>
class hashtable {
    static constexpr bool kHasValue = !std::is_same_v<V, HashTableImpl::Null>;
    using Node = HashTableImpl::HashNodeImpl;

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = Pair;
    using hasher = Hash;
    using key_equal = Equal;
    using size_type = int;

    static const HashTableImpl::TypeUtil sTypeUtil;

    // A node and its table; the end iterator has a null node. Elements of sets
    // are read-only.
    template <bool Const>
    class Iterator {
        using Impl = std::conditional_t<Const, const HashTableImpl, HashTableImpl>;
        using NodeT = std::conditional_t<Const, const Node, Node>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = Pair;
        using reference = std::conditional_t<Const || !kHasValue, const Pair&, Pair&>;
        using pointer = std::conditional_t<Const || !kHasValue, const Pair*, Pair*>;

        Iterator() = default;
        Iterator(NodeT* node, Impl* table) : mNode(node), mTable(table) {}
        template <bool C = Const, class = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) : mNode(other.node()), mTable(other.table()) {}

        reference operator*() const { return *operator->(); }
        pointer operator->() const {
            return reinterpret_cast<pointer>(
                reinterpret_cast<std::conditional_t<Const, const char*, char*>>(mNode) +
                sTypeUtil.elementOffset);
        }
        Iterator& operator++() {
            mNode = next();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        template <bool C>
        bool operator==(const Iterator<C>& other) const {
            return mNode == other.node();
        }

        NodeT* node() const { return mNode; }
        Impl* table() const { return mTable; }

    private:
        NodeT* next() const {
            if constexpr (Const)
                return mTable->nextNodeConst(mNode);
            else
                return mTable->nextNode(mNode);
        }

        NodeT* mNode = nullptr;
        Impl* mTable = nullptr;
    };

    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    hashtable() : mImpl(&sTypeUtil) {}
    hashtable(const hashtable&) = delete;
    hashtable& operator=(const hashtable&) = delete;
    ~hashtable() = default;

    int size() const { return mImpl.size(); }
    bool empty() const { return mImpl.size() == 0; }
    int bucket_count() const { return mImpl.bucketCount(); }
    float max_load_factor() const { return mImpl.maxLoadFactor(); }

    iterator begin() { return iterator(mImpl.firstNode(), &mImpl); }
    iterator end() { return iterator(nullptr, &mImpl); }
    const_iterator begin() const { return const_iterator(mImpl.firstNodeConst(), &mImpl); }
    const_iterator end() const { return const_iterator(nullptr, &mImpl); }

    iterator find(const K& key) { return iterator(const_cast<Node*>(findNode(key)), &mImpl); }
    const_iterator find(const K& key) const { return const_iterator(findNode(key), &mImpl); }

    // Adds (key, value) unless an equal key is present; returns the node that
    // holds the key. The buckets grow before the key is looked up.
    template <bool M = kHasValue, class = std::enable_if_t<M>>
    iterator insert_unique(const K& key, const V& value) {
        mImpl.resize(mImpl.size() + 1);
        return iterator(mImpl.insertUnique(Hash()(key), &key, &value), &mImpl);
    }
    template <bool M = kHasValue, class = std::enable_if_t<!M>>
    iterator insert_unique(const K& key) {
        mImpl.resize(mImpl.size() + 1);
        return iterator(mImpl.insertUnique(Hash()(key), &key, nullptr), &mImpl);
    }

    // The value of key, added value-initialised when the key is missing.
    template <bool M = kHasValue, class = std::enable_if_t<M>>
    V& operator[](const K& key) {
        return *static_cast<V*>(mImpl.valueOf(mImpl.findOrInsert(Hash()(key), &key)));
    }

    // Erases the elements with this key; returns how many.
    int erase(const K& key) { return mImpl.erase(Hash()(key), &key); }
    // Erases one element; returns the position after it.
    iterator erase(const_iterator position) {
        Node* node = const_cast<Node*>(position.node());
        iterator next(node, &mImpl);
        ++next;
        mImpl.eraseNode(node);
        return next;
    }

    void clear() { mImpl.clear(); }
    // Provides buckets for n elements; the bucket count never shrinks.
    void resize(int n) { mImpl.resize(n); }

private:
    // The core's bucket walk with the key comparison inlined.
    const Node* findNode(const K& key) const {
        return mImpl.findWith(Hash()(key), [&key](const Node* node) {
            return Equal()(*reinterpret_cast<const K*>(reinterpret_cast<const char*>(node) + keyOffset()),
                           key);
        });
    }
    static constexpr std::int32_t keyOffset() { return makeTypeUtil().keyOffset; }

    static constexpr HashTableImpl::TypeUtil makeTypeUtil() {
        static_assert(alignof(Pair) <= NodePool::kBlockHeader, "over-aligned elements are not supported");
        constexpr std::size_t align = alignof(Pair) > alignof(Node) ? alignof(Pair) : alignof(Node);
        constexpr auto element = std::int32_t(roundUp(sizeof(Node), alignof(Pair)));
        constexpr auto nodeSize = std::int32_t(roundUp(std::size_t(element) + sizeof(Pair), align));
        if constexpr (kHasValue) {
            // vn::pair lays out first, then second at its own alignment.
            constexpr auto value = std::int32_t(element + roundUp(sizeof(K), alignof(V)));
            if constexpr (std::is_standard_layout_v<Pair>)
                static_assert(offsetof(Pair, second) == std::size_t(value - element));
            return {nodeSize,
                    1,
                    element,
                    element,
                    value,
                    &binary_function_as_pointer<Equal, K>::call,
                    &copy_construct_impl<K>::call,
                    &copy_construct_impl<V>::call,
                    &construct_impl<V>::call,
                    destroyOneEntry<K>(),
                    destroyOneEntry<V>()};
        } else {
            return {nodeSize,
                    0,
                    element,
                    element,
                    element,
                    &binary_function_as_pointer<Equal, K>::call,
                    &copy_construct_impl<K>::call,
                    nullptr,
                    nullptr,
                    destroyOneEntry<K>(),
                    nullptr};
        }
    }

    HashTableImpl mImpl;
};

template <class K, class V, class Pair, class Hash, class Equal>
constinit const HashTableImpl::TypeUtil hashtable<K, V, Pair, Hash, Equal>::sTypeUtil =
    hashtable<K, V, Pair, Hash, Equal>::makeTypeUtil();

}  // namespace vn
