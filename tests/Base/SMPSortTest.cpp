/*
 * Exercises the sorter, the integer rectangles and the rectangle packer against hand-worked
 * results and random input. Sort tests first record a thread pool through a scope object, then run
 * the piecewise step and the merge step, alone or through the full sort, and compare the result
 * with a known order. Packing tests build lists of sizes, let the packer write positions into
 * them, and check the bin and the placement. The recorded pool is global state, so a scope has to
 * end before the next one starts.
 */
#include "Base/vnSMPSort.h"
#include "Base/vnThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using vnUtil::IntRange2d;

namespace {

// Records a pool of n threads for the scope; 0 leaves the inline pool.
struct PoolScope {
    explicit PoolScope(int n) {
        if (n > 0) {
            pool = std::make_unique<vnThread::Pool>(n);
            vnUtil::setThreadPool(pool.get());
        }
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the pool still exists. Clearing it later would leave the global pointing at a dead
    // pool.
    ~PoolScope() { vnUtil::setThreadPool(nullptr); }
    std::unique_ptr<vnThread::Pool> pool;
};

// Sorting looks at key alone; origin holds the starting position, which makes the order of equal
// keys visible.
struct Keyed {
    int key;
    int origin;
};

}  // namespace

TEST(SMPSort, EmptyAndSingleRanges) {
    PoolScope scope(4);
    int one = 7;
    // Equal first and last pointers make an empty range, and one + 1 makes a range of one element.
    vnUtil::SMPSort(&one, &one, std::less<int>());
    vnUtil::SMPSort(&one, &one + 1, std::less<int>());
    EXPECT_EQ(one, 7);
}

TEST(SMPSort, TwoThreadsSortTheHalvesAndMerge) {
    PoolScope scope(4);
    int values[5] = {30, 10, 20, 5, 1};
    std::mutex lock;
    std::set<std::thread::id> threads;
    // The comparator runs on pool threads at the same time, and inserting into a std::set from
    // several threads needs the lock.
    auto less = [&](int a, int b) {
        std::lock_guard<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
        return a < b;
    };
    vnUtil::SMPSortPiecewise<int, decltype(less)> halves(values, values + 5, less);
    vnUtil::getThreadPool()->run(halves);
    // Five values split into a front half of three and a back half of two: 30 10 20 becomes 10 20
    // 30, and 5 1 becomes 1 5. The halves are not yet merged.
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{10, 20, 30, 1, 5}));
    // The pool has four threads, but the work has two pieces. The check is an upper bound because
    // one thread may take both.
    EXPECT_LE(threads.size(), 2u);
    vnUtil::SMPSortMerge<int, decltype(less)> merge(values, values + 5, less);
    vnUtil::getThreadPool()->run(merge);
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{1, 5, 10, 20, 30}));
}

TEST(SMPSort, EqualKeysTakeTheFrontHalfFirst) {
    PoolScope scope(2);
    // Both halves are already sorted, so the merge alone decides the order of equal keys.
    std::vector<Keyed> v = {{1, 0}, {2, 1}, {2, 2}, {3, 3}, {1, 4}, {2, 5}, {3, 6}};
    auto byKey = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
    vnUtil::SMPSortMerge<Keyed, decltype(byKey)> merge(v.data(), v.data() + v.size(), byKey);
    vnUtil::getThreadPool()->run(merge);
    std::vector<int> origins;
    for (const Keyed& k : v) origins.push_back(k.origin);
    // Seven elements split four and three, so the keys are 1 2 2 3 and 1 2 3. At each tie the
    // front half goes first: key 1 gives origins 0, 4, and key 2 gives 1, 2, 5.
    EXPECT_EQ(origins, (std::vector<int>{0, 4, 1, 2, 5, 3, 6}));
}

TEST(SMPSort, MatchesStdSortWithAndWithoutPools) {
    std::mt19937 random(11);
    std::vector<int> input(1000000);
    // A million values from a range of 5000 repeat each value about 200 times, so the sort meets
    // long runs of equal keys. The fixed seed keeps the input the same on each run.
    for (int& x : input) x = int(random() % 5000);
    std::vector<int> expected = input;
    std::sort(expected.begin(), expected.end());
    for (int threads : {0, 2, 4}) {
        PoolScope scope(threads);
        std::vector<int> v = input;
        vnUtil::SMPSort(v.data(), v.data() + v.size(), std::less<int>());
        EXPECT_TRUE(v == expected) << threads;
        std::vector<int> small = {3, 1, 2};
        vnUtil::SMPSort(small.data(), small.data() + 3, std::greater<int>());
        EXPECT_EQ(small, (std::vector<int>{3, 2, 1}));
    }
}

TEST(Rectangles, PowersOfTwoWrapAndClamp) {
    // Inputs of 1 or less are expected to give 1. Above 1 << 30 the next power does not fit in an
    // int, so the largest int is expected.
    struct Case {
        int v, expected;
    } powers[] = {{-5, 1},
                  {0, 1},
                  {1, 1},
                  {2, 2},
                  {3, 4},
                  {1024, 1024},
                  {1025, 2048},
                  {(1 << 30), (1 << 30)},
                  {(1 << 30) + 1, 2147483647}};
    for (const Case& c : powers) EXPECT_EQ(vnUtil::nextPowerOfTwo(c.v), c.expected) << c.v;

    IntRange2d r;
    r.x = 10, r.width = 4, r.y = -3, r.height = 2;
    // The x range starts at 10 with width 4, so it covers 10 to 13. For 100 the offset is 90,
    // which leaves 2 modulo 4 and gives 12; 7 moves up by one width to 11.
    Case wraps[] = {{9, 13}, {14, 10}, {7, 11}, {10, 10}, {13, 13}, {6, 10}, {100, 12}};
    for (const Case& c : wraps) EXPECT_EQ(r.wrap(0, c.v), c.expected) << c.v;
    Case clamps[] = {{3, 10}, {20, 13}, {11, 11}};
    for (const Case& c : clamps) EXPECT_EQ(r.clamp(0, c.v), c.expected) << c.v;
    EXPECT_EQ(r.wrap(1, -4), -2);
    EXPECT_TRUE(r.contains(0, 13));
    EXPECT_FALSE(r.contains(0, 14));
    EXPECT_TRUE(r.contains(1, -3));

    IntRange2d other;
    other.x = 0, other.y = 5, other.width = 2, other.height = 1;
    // The union spans x from 0 to 14 and y from -3 to 6, hence width 14 and height 9.
    r.extend(other);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, -3);
    EXPECT_EQ(r.width, 14);
    EXPECT_EQ(r.height, 9);

    vnUtil::IndexArray indices;
    indices.resize(3);
    indices.data[1] = 9;
    // Resizing to the same size must still restore each index to its own position, which undoes
    // the 9 written above.
    indices.resize(3);
    EXPECT_EQ(indices.data[1], 1);
}

namespace {
vn::vector<IntRange2d> sized(std::initializer_list<std::pair<int, int>> sizes) {
    vn::vector<IntRange2d> rects;
    for (auto [w, h] : sizes) {
        IntRange2d r;
        // The position -1 lies outside a bin, so a rectangle the packer failed to place would show
        // up in the checks.
        r.width = w, r.height = h, r.x = -1, r.y = -1;
        rects.push_back(r);
    }
    return rects;
}
}  // namespace

TEST(Rectangles, PackingKnownSets) {
    IntRange2d bin;
    vn::vector<IntRange2d> four = sized({{32, 32}, {32, 32}, {32, 32}, {32, 32}});
    vnUtil::packRectangles(bin, four, true);
    EXPECT_EQ(bin.width, 64);
    EXPECT_EQ(bin.height, 64);
    std::set<std::pair<int, int>> places;
    // A set makes the check independent of which square lands where, yet two squares at the same
    // place would leave fewer than four entries.
    for (const IntRange2d& r : four) places.insert({r.x, r.y});
    EXPECT_EQ(places, (std::set<std::pair<int, int>>{{0, 0}, {32, 0}, {0, 32}, {32, 32}}));

    vn::vector<IntRange2d> one = sized({{100, 10}});
    vnUtil::packRectangles(bin, one, false);
    EXPECT_EQ(bin.width, 100);
    EXPECT_EQ(bin.height, 100);
    EXPECT_EQ(one[0].x, 0);
    EXPECT_EQ(one[0].y, 0);

    for (bool pow2 : {false, true}) {
        vn::vector<IntRange2d> none;
        // A stale width shows that packing an empty list resets the bin instead of leaving it
        // untouched.
        bin.width = 5;
        vnUtil::packRectangles(bin, none, pow2);
        EXPECT_EQ(bin.width, 0);
        EXPECT_EQ(bin.height, 0);
        vn::vector<IntRange2d> flat = sized({{0, 0}, {0, 0}});
        vnUtil::packRectangles(bin, flat, pow2);
        EXPECT_EQ(bin.width, 0);
        EXPECT_EQ(flat[1].x, 0);
    }
}

TEST(Rectangles, RandomSetsFitWithoutOverlap) {
    std::mt19937 random(3);
    for (int round = 0; round < 60; ++round) {
        // The pool depends on the round modulo 3 and the power-of-two flag on it modulo 2, so six
        // rounds cover each combination.
        PoolScope scope(round % 3 == 0 ? 4 : 0);
        const bool pow2 = round % 2 == 0;
        vn::vector<IntRange2d> rects;
        const int n = 1 + int(random() % 40);
        for (int i = 0; i < n; ++i) {
            IntRange2d r;
            r.width = 1 + int(random() % 50);
            r.height = 1 + int(random() % 50);
            rects.push_back(r);
        }
        // Sizes are compared index by index with this copy, so the packer may neither resize nor
        // reorder the list.
        const vn::vector<IntRange2d> before = rects;
        IntRange2d bin;
        vnUtil::packRectangles(bin, rects, pow2);
        if (pow2) {
            EXPECT_EQ(vnUtil::nextPowerOfTwo(bin.width), bin.width);
            EXPECT_EQ(vnUtil::nextPowerOfTwo(bin.height), bin.height);
        }
        for (int i = 0; i < n; ++i) {
            const IntRange2d& a = rects[i];
            EXPECT_EQ(a.width, before[i].width);
            EXPECT_EQ(a.height, before[i].height);
            EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= bin.width && a.y + a.height <= bin.height);
            for (int j = 0; j < i; ++j) {
                const IntRange2d& b = rects[j];
                // Two rectangles are apart when one ends at or before the start of the other on
                // either axis, so shared edges are allowed.
                const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                                   b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << round << " " << i << " " << j;
            }
        }
    }
}
