/*
 * Tests the chained hash table behind the map and the set, including details that callers can
 * observe: bucket counts, iteration order, node addresses and object lifetimes. Small key sets
 * with worked-out buckets check growth and chaining, counting types check copies and references,
 * and a long random run compares the map with the standard one. Growth is central, since it
 * happens before a key is looked up and must relink the nodes without moving them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Base/ContainerTestSupport.h"
#include "Base/vnReference.h"
#include "Base/vnUnorderedMap.h"

namespace {

using vntest::Counted;

struct CountedHash {
    std::uint32_t operator()(const Counted& c) const { return std::uint32_t(c.value); }
};

// Every key in one bucket: chains are exercised on their own.
struct ConstantHash {
    std::uint32_t operator()(int) const { return 42; }
};

// Iteration order follows from the bucket count and the insertion history, so tests can use it to
// see the inner layout.
template <class Table>
std::vector<int> keysInIterationOrder(const Table& table) {
    std::vector<int> keys;
    for (auto it = table.begin(); it != table.end(); ++it) keys.push_back(it->first);
    return keys;
}

TEST(HashTableTest, NewTableHasNoBucketsAndFindsNothing) {
    // No bucket array exists until the first insertion, so find, erase and clear must cope with a
    // count of zero, where taking a remainder would divide by zero.
    vn::unordered_map<int, int> map;
    EXPECT_EQ(map.bucket_count(), 0);
    EXPECT_EQ(map.size(), 0);
    EXPECT_TRUE(map.begin() == map.end());
    EXPECT_TRUE(map.find(3) == map.end());
    EXPECT_EQ(map.erase(3), 0);
    map.clear();
    EXPECT_EQ(map.bucket_count(), 0);
    EXPECT_EQ(map.max_load_factor(), 1.0f);
}

TEST(HashTableTest, BucketCountWalksThePrimeTableAsKeysArrive) {
    // (size after the insertion that grows the table, new bucket count)
    const std::vector<std::pair<int, int>> expected = {{1, 7},   {8, 13},   {14, 29},   {30, 53},
                                                       {54, 97}, {98, 193}, {194, 389}, {390, 769}};
    vn::unordered_set<int> set;
    std::vector<std::pair<int, int>> seen;
    for (int key = 0; key < 500; ++key) {
        const int before = set.bucket_count();
        set.insert_unique(key * 7919);
        if (set.bucket_count() != before) seen.emplace_back(set.size(), set.bucket_count());
    }
    EXPECT_EQ(seen, expected);
}

TEST(HashTableTest, ResizeTakesTheFirstPrimeAtLeastTheRequestAndNeverShrinks) {
    const struct {
        int request;
        int buckets;
    } cases[] = {{0, 0}, {-5, 0}, {1, 7}, {7, 7}, {8, 13}, {1543, 1543}, {1544, 3079}};
    for (const auto& c : cases) {
        vn::unordered_set<int> set;
        set.resize(c.request);
        EXPECT_EQ(set.bucket_count(), c.buckets) << "resize(" << c.request << ")";
    }
    vn::unordered_set<int> set;
    // The first prime that reaches 100 is 193, as 97 is too small. The later request for 10 is
    // already met and changes nothing.
    set.resize(100);
    set.resize(10);
    EXPECT_EQ(set.bucket_count(), 193);
}

TEST(HashTableTest, InsertingAnExistingKeyKeepsItsValueButMayGrowTheBuckets) {
    vn::unordered_map<int, int> map;
    for (int key = 0; key < 7; ++key) map.insert_unique(key, key * 10);
    ASSERT_EQ(map.bucket_count(), 7);
    auto existing = map.find(4);
    // Seven keys fill the 7 buckets, so the table makes room for an eighth before it finds that 4
    // is present. The iterator taken earlier must still be equal after that rehash.
    auto again = map.insert_unique(4, 999);
    EXPECT_TRUE(again == existing);
    EXPECT_EQ(again->second, 40);
    EXPECT_EQ(map.size(), 7);
    EXPECT_EQ(map.bucket_count(), 13);  // resized before the key was looked up
}

TEST(HashTableTest, KeysSharingABucketChainFromTheMostRecent) {
    vn::unordered_map<int, int> map;
    // 3, 10 and 17 all leave remainder 3 modulo 7, and 5 has a bucket of its own. New nodes go to
    // the head of the chain, so 3 ends up at its tail and erasing it must leave the other two
    // linked.
    map.insert_unique(3, 30);
    map.insert_unique(10, 100);
    map.insert_unique(17, 170);
    map.insert_unique(5, 50);
    ASSERT_EQ(map.bucket_count(), 7);
    // Buckets in index order, each chain from its head (the newest node).
    EXPECT_EQ(keysInIterationOrder(map), (std::vector<int>{17, 10, 3, 5}));

    EXPECT_EQ(map.erase(3), 1);
    ASSERT_TRUE(map.find(10) != map.end());
    EXPECT_EQ(map.find(10)->second, 100);
    EXPECT_EQ(map.find(17)->second, 170);
    EXPECT_TRUE(map.find(3) == map.end());
    EXPECT_EQ(map.erase(3), 0);
    EXPECT_EQ(map.size(), 3);
}

// The bucket of a hash is its remainder by the bucket count, for hashes
// across the whole 32-bit range (the index is computed without a division).
TEST(HashTableTest, BucketIsTheHashModuloTheCountForEveryPrime) {
    struct Identity {
        std::uint32_t operator()(std::uint32_t k) const { return k; }
    };
    std::mt19937 random(41);
    for (std::uint32_t count : {7u, 13u, 97u, 1543u, 49157u, 786433u}) {
        vn::unordered_set<std::uint32_t, Identity> set;
        set.resize(int(count));
        ASSERT_EQ(set.bucket_count(), int(count));
        // The fixed values sit at remainder boundaries and at the ends of the range. The last one
        // is the largest multiple of count that fits in 32 bits: for 7 it is 4294967292, with
        // remainder 0.
        std::vector<std::uint32_t> hashes = {0u,
                                             1u,
                                             count - 1,
                                             count,
                                             count + 1,
                                             2 * count,
                                             0x7FFFFFFFu,
                                             0x80000000u,
                                             0xFFFFFFFEu,
                                             0xFFFFFFFFu,
                                             0xFFFFFFFFu - 0xFFFFFFFFu % count};
        for (int i = 0; i < 200; ++i) hashes.push_back(random());
        std::vector<std::uint32_t> inserted;
        // Stopping at count elements keeps the load at 1, so the bucket count under test stays
        // fixed. With 7 buckets only the first seven values go in; the find skips values that are
        // already there.
        for (std::uint32_t h : hashes)
            if (int(inserted.size()) < int(count) && set.find(h) == set.end()) {  // no growth
                set.insert_unique(h);
                inserted.push_back(h);
            }
        ASSERT_EQ(set.bucket_count(), int(count));
        // Buckets in index order; in a bucket, the newest first.
        std::vector<std::uint32_t> expected(inserted.rbegin(), inserted.rend());
        // The list is in reverse insertion order, and a stable sort keeps that order within equal
        // remainders. For 7 buckets this gives 14, 7, 0, then 2147483647, 8, 1, then 6.
        std::stable_sort(expected.begin(), expected.end(),
                         [count](std::uint32_t a, std::uint32_t b) { return a % count < b % count; });
        std::vector<std::uint32_t> seen(set.begin(), set.end());
        EXPECT_EQ(seen, expected) << count << " buckets";
    }
}

TEST(HashTableTest, IndexingAddsAValueInitialisedValueOnce) {
    vn::unordered_map<int, double> map;
    // The reference stays in use across the later lookups, so a second indexing must return the
    // same element and not add another.
    double& value = map[12];
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.bucket_count(), 7);
    value = 2.5;
    EXPECT_EQ(&map[12], &value);
    EXPECT_EQ(map.size(), 1);
    EXPECT_EQ(map.find(12)->second, 2.5);
}

TEST(HashTableTest, ValuesAreReachedAtTheSameAddressThroughIndexingAndIterators) {
    // Padding between key and value must agree between the table and vn::pair.
    vn::unordered_map<char, double> a;
    a['x'] = 1.25;
    EXPECT_EQ(a.find('x')->second, 1.25);
    EXPECT_EQ(&a.find('x')->second, &a['x']);
    vn::unordered_map<std::uint64_t, char> b;
    b[1ull << 40] = 'q';
    EXPECT_EQ(b.find(1ull << 40)->second, 'q');
    EXPECT_EQ(b.find(1ull << 40)->first, 1ull << 40);
}

TEST(HashTableTest, NodesStayPutWhileTheTableGrows) {
    vn::unordered_map<int, int> map;
    map[1] = 11;
    const int* first = &map.find(1)->second;
    auto it = map.find(1);
    // 1999 keys pass the 1543 step and end at 3079 buckets, so the table is rebuilt several times.
    // The pointer and the iterator from before must stay valid throughout.
    for (int key = 2; key < 2000; ++key) map[key] = key;
    EXPECT_EQ(map.bucket_count(), 3079);
    EXPECT_EQ(&map.find(1)->second, first);
    EXPECT_EQ(it->second, 11);
}

TEST(HashTableTest, ErasedNodesAreReusedBeforeNewOnes) {
    vn::unordered_set<int> set;
    for (int key = 0; key < 25; ++key) set.insert_unique(key);
    // Only the address is kept, to be compared later. The erased node is taken up by the next
    // insertion, so 100 appears where 7 was.
    const int* node = &*set.find(7);
    EXPECT_EQ(set.erase(7), 1);
    set.insert_unique(100);
    EXPECT_EQ(&*set.find(100), node);
    EXPECT_EQ(set.size(), 25);
    for (int key = 0; key < 25; ++key) EXPECT_EQ(set.find(key) != set.end(), key != 7) << key;
}

TEST(HashTableTest, ChainOfCollidingKeysFindsAndErasesByKey) {
    vn::unordered_map<int, int, ConstantHash> map;
    for (int key = 0; key < 20; ++key) map[key] = -key;
    // Seven keys go, 0 to 18 in steps of 3, which leaves 13. With one shared hash, lookups have to
    // tell the keys apart by comparing them.
    for (int key = 0; key < 20; key += 3) EXPECT_EQ(map.erase(key), 1);
    for (int key = 0; key < 20; ++key) {
        auto it = map.find(key);
        if (key % 3 == 0) {
            EXPECT_TRUE(it == map.end()) << key;
        } else {
            ASSERT_TRUE(it != map.end()) << key;
            EXPECT_EQ(it->second, -key);
        }
    }
    EXPECT_EQ(map.size(), 13);
}

TEST(HashTableTest, EraseAtPositionReturnsTheNextElement) {
    vn::unordered_map<int, int> map;
    for (int key = 0; key < 30; ++key) map[key] = key;
    int visited = 0;
    // The loop header has no increment because erase already returns the next position; advancing
    // again would skip an element. The visit count of 30 proves that none was skipped or seen
    // twice.
    for (auto it = map.begin(); it != map.end();) {
        ++visited;
        if (it->first % 2 == 0)
            it = map.erase(it);
        else
            ++it;
    }
    EXPECT_EQ(visited, 30);
    EXPECT_EQ(map.size(), 15);
    EXPECT_EQ(std::distance(map.begin(), map.end()), 15);  // usable by std algorithms
    for (const auto& element : map) EXPECT_EQ(element.first % 2, 1);
}

TEST(HashTableTest, KeysAndValuesAreCopiedAndDestroyedExactlyOnce) {
    ASSERT_EQ(Counted::sLive, 0);
    {
        vn::unordered_map<Counted, Counted, CountedHash> map;
        // Each entry holds two counted objects, a key and a value, so 40 entries make 80. The
        // temporaries die at the end of the statement and do not show in the count.
        for (int i = 0; i < 40; ++i) map.insert_unique(Counted(i), Counted(i * 2));
        EXPECT_EQ(Counted::sLive, 80);
        map.insert_unique(Counted(3), Counted(-1));  // present: nothing copied
        EXPECT_EQ(Counted::sLive, 80);
        // Indexing with a missing key adds the entry, and it stays after the check. This 41st
        // entry raises the live count to 82, and growth past 29 entries explains the 53 buckets
        // seen later.
        EXPECT_EQ(map[Counted(41)].value, 0);
        EXPECT_EQ(Counted::sLive, 82);
        EXPECT_EQ(map.erase(Counted(5)), 1);
        EXPECT_EQ(Counted::sLive, 80);
        map.erase(map.find(Counted(6)));
        EXPECT_EQ(Counted::sLive, 78);
        map.clear();
        EXPECT_EQ(Counted::sLive, 0);
        EXPECT_EQ(map.bucket_count(), 53);  // clearing keeps the buckets
        for (int i = 0; i < 15; ++i) map[Counted(i)] = Counted(i);
        EXPECT_EQ(Counted::sLive, 30);
    }
    EXPECT_EQ(Counted::sLive, 0);  // the destructor destroyed the rest
}

// Counts destructions through a pointer, so the counter must outlive the objects. That makes the
// moment of release visible from outside.
struct Shared : vn::ReferenceCount {
    explicit Shared(int* counter) : destroyed(counter) {}
    ~Shared() override { ++*destroyed; }
    int* destroyed;
};

TEST(HashTableTest, SetOfReferencesHashesByAddressAndReleasesOnErase) {
    int destroyed = 0;
    vn::Reference<Shared> a(new Shared(&destroyed));
    vn::Reference<Shared> b(new Shared(&destroyed));
    {
        vn::unordered_set<vn::Reference<Shared>> set;
        set.insert_unique(a);
        set.insert_unique(b);
        set.insert_unique(a);
        EXPECT_EQ(set.size(), 2);
        // One reference is held by the variable and one by the set. Inserting the same object
        // again must not leave a third behind.
        EXPECT_EQ(a->referenceCount(), 2);
        const vn::hash<vn::Reference<Shared>> hashOf;
        EXPECT_EQ(hashOf(a), std::uint32_t(reinterpret_cast<std::uintptr_t>(a.get())));
        EXPECT_TRUE(set.find(b) != set.end());
        EXPECT_EQ(*set.find(b), b);
        EXPECT_EQ(set.erase(b), 1);
        // Erasing gives up the set's reference at once, so clearing b afterwards destroys the
        // object while the set is still alive.
        EXPECT_EQ(b->referenceCount(), 1);
        b = nullptr;
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(a->referenceCount(), 1);
    EXPECT_EQ(destroyed, 1);
}

TEST(HashTableTest, RandomOperationsAgreeWithStdUnorderedMap) {
    // A fixed seed makes the sequence repeatable. With 3001 possible keys and 100000 steps, keys
    // are inserted, erased and met again many times.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> keyOf(0, 3000);
    std::uniform_int_distribution<int> opOf(0, 9);
    vn::unordered_map<int, int> map;
    std::unordered_map<int, int> reference;
    for (int step = 0; step < 100000; ++step) {
        const int key = keyOf(random);
        switch (opOf(random)) {
            case 0:
            case 1:
            case 2: {
                auto it = map.insert_unique(key, step);
                // emplace, like insert_unique, leaves an existing value alone, so both maps keep
                // the older step number.
                reference.emplace(key, step);
                ASSERT_EQ(it->second, reference.at(key));
                break;
            }
            case 3:
            case 4:
                map[key] += 1;
                reference[key] += 1;
                break;
            case 5:
            case 6:
                ASSERT_EQ(map.erase(key), int(reference.erase(key)));
                break;
            case 7:
                ASSERT_TRUE(
                    vntest::samePosition(map.find(key), map.end(), reference.find(key), reference.end()));
                break;
            default:
                // The table is cleared at step 9 of a 20000-step stretch, and only if the draw was
                // 8 or 9, so at most five times. Otherwise these draws change nothing and just
                // repeat the size checks.
                if (step % 20000 == 9) {
                    map.clear();
                    reference.clear();
                }
                break;
        }
        ASSERT_EQ(map.size(), int(reference.size()));
        ASSERT_GE(map.bucket_count(), map.size());
    }
    // The two maps iterate in different orders, so both are sorted into sets before they are
    // compared.
    std::set<std::pair<int, int>> mine;
    for (const auto& element : map) mine.emplace(element.first, element.second);
    const std::set<std::pair<int, int>> expected(reference.begin(), reference.end());
    EXPECT_EQ(mine, expected);
}

}  // namespace
