#include "Base/vnHashTable.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace vn {
namespace {

// Bucket counts: primes roughly doubling, each far from a power of two.
constexpr std::uint32_t kPrimes[] = {7u,         13u,        29u,        53u,        97u,        193u,
                                     389u,       769u,       1543u,      3079u,      6151u,      12289u,
                                     24593u,     49157u,     98317u,     196613u,    393241u,    786433u,
                                     1572869u,   3145739u,   6291469u,   12582917u,  25165843u,  50331653u,
                                     100663319u, 201326611u, 402653189u, 805306457u, 1610612741u};

// Buckets ahead whose head is fetched during iteration: enough to cover a
// memory round trip at a few nanoseconds per node (8 measured half as fast).
constexpr int kPrefetchDistance = 32;

}  // namespace

HashTableImpl::HashTableImpl(const TypeUtil* table)
    : mTable(table), mSize(0), mMaxLoadFactor(1.0f), mPool(std::uint32_t(table->nodeSize), kNodesPerBlock) {}

HashTableImpl::~HashTableImpl() {
    // The pool frees its blocks afterwards, so nodes need not go back to it.
    if (mSize > 0 && (mTable->destroyKey || mTable->destroyValue)) {
        for (HashNodeImpl*& head : mBuckets)
            for (HashNodeImpl* node = head; node; node = node->next) destroyElement(node);
    }
}

namespace {

constexpr std::uint32_t kLargest = kPrimes[std::size(kPrimes) - 1];

// The bucket count that n elements ask for: n over the load factor in single
// precision, truncated, then the first prime at least that.
std::uint32_t wantedCount(std::int32_t n, float maxLoadFactor) {
    const float wanted = float(n) / maxLoadFactor;
    std::uint32_t count = 0;
    if (wanted >= float(kLargest))
        count = kLargest;
    else if (wanted > 0.0f)
        count = std::uint32_t(wanted);
    return count;
}

bool grows(std::int32_t n, float maxLoadFactor, std::uint32_t count) {
    const std::uint32_t wanted = wantedCount(n, maxLoadFactor);
    if (wanted <= count) return false;
    const std::uint32_t* prime = std::lower_bound(std::begin(kPrimes), std::end(kPrimes), wanted);
    return (prime == std::end(kPrimes) ? kLargest : *prime) > count;
}

}  // namespace

void HashTableImpl::grow(std::int32_t n) {
    const std::uint32_t wanted = wantedCount(n, mMaxLoadFactor);
    const std::uint32_t count = std::uint32_t(mBuckets.size());
    if (wanted <= count) return;
    const std::uint32_t* prime = std::lower_bound(std::begin(kPrimes), std::end(kPrimes), wanted);
    const std::uint32_t newCount = prime == std::end(kPrimes) ? kLargest : *prime;
    if (newCount <= count) return;

    vector<HashNodeImpl*> buckets(static_cast<int>(newCount));  // all null
    for (HashNodeImpl* node : mBuckets) {
        while (node) {
            HashNodeImpl* next = node->next;
            HashNodeImpl*& head = buckets[int(node->hash % newCount)];
            node->next = head;
            head = node;
            node = next;
        }
    }
    mBuckets.swap(buckets);
    mModuloFactor = ~std::uint64_t(0) / newCount + 1;
    // Growth is monotonic in n: the smallest n that grows again, by bisection.
    std::int64_t low = 0, high = std::int64_t(INT32_MAX) + 1;  // grows(low) is false; high stands for never
    while (high - low > 1) {
        const std::int64_t mid = low + (high - low) / 2;
        if (grows(std::int32_t(mid), mMaxLoadFactor, newCount))
            high = mid;
        else
            low = mid;
    }
    mGrowAt = high;
}

HashTableImpl::HashNodeImpl* HashTableImpl::insertUnique(std::uint32_t hash, const void* key,
                                                         const void* value) {
    HashNodeImpl*& head = mBuckets[int(bucketIndex(hash))];
    // Keys are compared, not hashes.
    for (HashNodeImpl* node = head; node; node = node->next) {
        if (mTable->equal(keyOf(node), key)) return node;
    }
    return linkNew(head, hash, key, value);
}

HashTableImpl::HashNodeImpl* HashTableImpl::findOrInsert(std::uint32_t hash, const void* key) {
    if (HashNodeImpl* found = find(hash, key)) return found;
    resize(mSize + 1);
    return linkNew(mBuckets[int(bucketIndex(hash))], hash, key, nullptr);
}

void HashTableImpl::eraseNode(HashNodeImpl* node) {
    if (!node || mSize == 0) return;
    HashNodeImpl** link = &mBuckets[int(bucketIndex(node->hash))];
    while (*link && *link != node) link = &(*link)->next;
    if (!*link) return;  // not a node of this table
    *link = node->next;
    freeNode(node);
    --mSize;
}

std::int32_t HashTableImpl::erase(std::uint32_t hash, const void* key) {
    if (mSize == 0) return 0;
    // The key may be the key of a node being erased (erase(begin()->first)):
    // matching nodes are unlinked during the walk and destroyed after it.
    std::int32_t erased = 0;
    HashNodeImpl* unlinked = nullptr;
    HashNodeImpl** unlinkedTail = &unlinked;  // kept in chain order
    HashNodeImpl** link = &mBuckets[int(bucketIndex(hash))];
    while (HashNodeImpl* node = *link) {
        if (node->hash == hash && mTable->equal(keyOf(node), key)) {
            *link = node->next;
            node->next = nullptr;
            *unlinkedTail = node;
            unlinkedTail = &node->next;
            ++erased;
        } else {
            link = &node->next;
        }
    }
    while (unlinked) {
        HashNodeImpl* next = unlinked->next;
        freeNode(unlinked);
        unlinked = next;
    }
    mSize -= erased;
    return erased;
}

void HashTableImpl::clear() {
    if (mSize == 0) return;
    for (HashNodeImpl*& head : mBuckets) {
        HashNodeImpl* node = head;
        while (node) {
            HashNodeImpl* next = node->next;
            freeNode(node);
            node = next;
        }
        head = nullptr;
    }
    mSize = 0;
}

const HashTableImpl::HashNodeImpl* HashTableImpl::firstNodeConst() const {
    for (const HashNodeImpl* head : mBuckets)
        if (head) return head;
    return nullptr;
}

const HashTableImpl::HashNodeImpl* HashTableImpl::nextBucketHead(const HashNodeImpl* node) const {
    const int count = mBuckets.size();
    HashNodeImpl* const* heads = mBuckets.begin();
    for (int i = int(bucketIndex(node->hash)) + 1; i < count; ++i) {
        if (heads[i]) {
            // Nodes lie in the pool in insertion order, not bucket order: ask
            // for a head a few buckets on while this one is used.
            if (i + kPrefetchDistance < count) __builtin_prefetch(heads[i + kPrefetchDistance]);
            return heads[i];
        }
    }
    return nullptr;
}

// A new node with copies of key and value (value-initialised when value is
// null), at the front of the chain that starts at head.
HashTableImpl::HashNodeImpl* HashTableImpl::linkNew(HashNodeImpl*& head, std::uint32_t hash, const void* key,
                                                    const void* value) {
    auto* node = static_cast<HashNodeImpl*>(mPool.alloc());
    node->hash = hash;
    mTable->copyKey(keyOf(node), key);
    if (mTable->hasValue) {
        if (value)
            mTable->copyValue(valueOf(node), value);
        else
            mTable->constructValue(valueOf(node));
    }
    node->next = head;
    head = node;
    ++mSize;
    return node;
}

void HashTableImpl::destroyElement(HashNodeImpl* node) {
    if (mTable->destroyKey) mTable->destroyKey(keyOf(node));
    if (mTable->destroyValue) mTable->destroyValue(valueOf(node));
}

void HashTableImpl::freeNode(HashNodeImpl* node) {
    destroyElement(node);
    mPool.free(node);
}

}  // namespace vn
