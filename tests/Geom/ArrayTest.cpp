/*
 * Checks how vnGeom::Array asks an allocator for storage, keeps its elements through resizes,
 * copies and swaps, and gives the storage back. The first tests attach arrays to a heap-backed
 * recorder, so the requests made and the blocks left over can both be compared with expected
 * values. The later ones use a MoveableArrayAllocator over a page pool, whose data is reachable
 * only while it is locked. Both allocators tell arrays apart by address, so storage belongs to one
 * array object and cannot simply follow its contents elsewhere.
 */
#include "Geom/vnGeomArray.h"
#include "Geom/vnGeomMesh.h"

#include "Base/ChunkTestPages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using vnGeom::Array;
using vnGeom::ArrayAllocator;
using vnGeom::MeshTriangle;

namespace {

// Heap storage keyed by array address that records every call.
class RecordingAllocator : public ArrayAllocator {
public:
    // Only reallocate and release are logged. Looking up a block leaves no entry, so a test can
    // read contents without disturbing the expected calls.
    void* writeBlock(const void* array) override { return blockOf(array); }
    void* readBlock(const void* array) override { return blockOf(array); }
    // Resizing the vector keeps the leading bytes, which is what preserves elements when an array
    // grows. The block may move, so pointers fetched earlier are stale afterwards. A request for 0
    // bytes leaves an empty entry in the map; only release removes it.
    void reallocate(const void* array, int bytes) override {
        calls.push_back("reallocate " + std::to_string(bytes));
        std::vector<char>& block = blocks[array];
        block.resize(std::size_t(bytes));
        if (bytes == 0) block.shrink_to_fit();
    }
    // This override would hide other overloads of release by name, hence the using-declaration
    // after it.
    void release(const void* array) override {
        calls.push_back("release");
        blocks.erase(array);
    }
    using ArrayAllocator::release;

    std::vector<std::string> calls;
    std::map<const void*, std::vector<char>> blocks;

private:
    // An unknown array and one with an empty block both give null, so a lookup never adds an entry
    // to the map.
    void* blockOf(const void* array) {
        auto it = blocks.find(array);
        return it == blocks.end() || it->second.empty() ? nullptr : it->second.data();
    }
};

// Writes 1 to n, so a lost or shifted element shows up by value. The data pointer is fetched on
// each pass, after the resize that may have moved it.
template <class T>
void fill(Array<T>& a, int n) {
    a.resize(n);
    for (int i = 0; i < n; ++i) a.writeData()[i] = T(i + 1);
}

std::vector<int> contents(const Array<int>& a) {
    return a.size() ? std::vector<int>(a.readData(), a.readData() + a.size()) : std::vector<int>();
}

}  // namespace

// The request is larger than the elements alone: ten chars ask for 10 + 8 = 18 bytes, ten shorts
// for 20 + 8 = 28 and ten ints for 40 + 8 = 48.
TEST(Array, BytesAskedForTenElements) {
    vn::Reference<RecordingAllocator> recorder(new RecordingAllocator);
    Array<char> chars;
    Array<unsigned short> shorts;
    Array<MeshTriangle> triangles;
    Array<int> ints;
    chars.setAllocator(recorder);
    shorts.setAllocator(recorder);
    triangles.setAllocator(recorder);
    ints.setAllocator(recorder);
    recorder->calls.clear();
    chars.resize(10);
    shorts.resize(10);
    triangles.resize(10);
    ints.resize(10);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"reallocate 18", "reallocate 28", "reallocate 144",
                                                         "reallocate 48"}));
}

TEST(Array, ResizeRules) {
    vn::Reference<RecordingAllocator> recorder(new RecordingAllocator);
    Array<int> a;
    a.setAllocator(recorder);
    a.resize(0);
    a.resize(-3);
    // The log was not cleared after setAllocator, so this also shows that attaching an empty array
    // requests nothing.
    EXPECT_TRUE(recorder->calls.empty());
    fill(a, 4);
    recorder->calls.clear();
    a.resize(4);
    EXPECT_TRUE(recorder->calls.empty());
    // A negative size counts as 0. The array had elements, so this time the allocator is told,
    // with one request for 0 bytes.
    a.resize(-5);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.readData(), nullptr);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"reallocate 0"}));

    struct Case {
        int from, to;
    } cases[] = {{3, 5}, {5, 2}, {0, 3}, {4, -5}};
    for (const Case& c : cases) {
        Array<int> heap;
        fill(heap, c.from);
        heap.resize(c.to);
        std::vector<int> expected;
        // Only elements present both before and after must survive: 3 -> 5 expects {1, 2, 3}, 5 ->
        // 2 expects {1, 2}, and 4 -> -5 expects none.
        for (int i = 0; i < std::min(c.from, std::max(c.to, 0)); ++i) expected.push_back(i + 1);
        std::vector<int> kept = contents(heap);
        // Cuts off the elements added by growing, whose values this test does not prescribe.
        kept.resize(expected.size());
        EXPECT_EQ(kept, expected) << c.from << " -> " << c.to;
        EXPECT_EQ(heap.size(), std::max(c.to, 0));
    }
}

// Copy construction takes over the source's allocator, while assignment and swap leave each array
// with its own. Only swapWithAllocator exchanges the allocators too.
TEST(Array, CopyAssignAndSwapKeepAllocators) {
    vn::Reference<RecordingAllocator> recorder(new RecordingAllocator);
    {
        Array<int> empty;
        empty.setAllocator(recorder);
        recorder->calls.clear();
        Array<int> copy(empty);
        EXPECT_EQ(copy.size(), 0);
        EXPECT_EQ(copy.getAllocator().get(), recorder.get());
        EXPECT_TRUE(recorder->calls.empty());
    }
    Array<int> shared;
    shared.setAllocator(recorder);
    fill(shared, 3);
    Array<int> copy(shared);
    EXPECT_EQ(copy.getAllocator().get(), recorder.get());
    EXPECT_EQ(contents(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(copy.readData(), shared.readData());

    Array<int> heap;
    fill(heap, 5);
    const Array<int>& alias = copy;
    // Self-assignment goes through a reference; it must not drop the elements before copying them.
    copy = alias;
    EXPECT_EQ(contents(copy), (std::vector<int>{1, 2, 3}));
    heap = shared;
    EXPECT_EQ(contents(heap), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(heap.getAllocator().get(), nullptr);
    Array<int> none;
    copy = none;
    EXPECT_EQ(copy.size(), 0);
    EXPECT_EQ(copy.getAllocator().get(), recorder.get());

    Array<int> h1, h2;
    fill(h1, 2);
    fill(h2, 4);
    // Two heap arrays swap by exchanging blocks, so h2 must end up with the very pointer h1 had.
    const int* b1 = h1.readData();
    h1.swap(h2);
    EXPECT_EQ(h2.readData(), b1);
    EXPECT_EQ(contents(h1), (std::vector<int>{1, 2, 3, 4}));

    fill(shared, 6);
    // The allocators differ here, so the contents change places while h1 stays on the heap and
    // shared stays with the recorder.
    h1.swap(shared);
    EXPECT_EQ(contents(h1), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(contents(shared), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(h1.getAllocator().get(), nullptr);
    EXPECT_EQ(shared.getAllocator().get(), recorder.get());

    Array<int> emptyShared;
    emptyShared.setAllocator(recorder);
    // Counted after emptyShared took its reference. The swap hands that reference to h1, so the
    // total must not change.
    int before = recorder->referenceCount();
    h1.swapWithAllocator(emptyShared);
    EXPECT_EQ(h1.getAllocator().get(), recorder.get());
    EXPECT_EQ(h1.size(), 0);
    EXPECT_EQ(emptyShared.getAllocator().get(), nullptr);
    EXPECT_EQ(contents(emptyShared), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(recorder->referenceCount(), before);

    Array<int> plain;
    fill(plain, 2);
    const int* block = plain.readData();
    plain.setAllocator(nullptr);
    EXPECT_EQ(plain.readData(), block);
    // Attaching an allocator to a filled array carries its elements over, and the recorder then
    // files the block under the address of plain itself.
    plain.setAllocator(recorder);
    EXPECT_EQ(contents(plain), (std::vector<int>{1, 2}));
    EXPECT_EQ(plain.getAllocator().get(), recorder.get());
    EXPECT_EQ(recorder->blocks.count(&plain), 1u);
    plain.setAllocator(nullptr);
    EXPECT_EQ(contents(plain), (std::vector<int>{1, 2}));
    EXPECT_EQ(plain.getAllocator().get(), nullptr);
    // The allocator forgets the array once its storage is back on the heap.
    EXPECT_EQ(recorder->blocks.count(&plain), 0u);
}

TEST(Array, DestructorReleasesEvenWhenEmpty) {
    vn::Reference<RecordingAllocator> recorder(new RecordingAllocator);
    {
        Array<int> a;
        a.setAllocator(recorder);
        // Drops whatever setup logged, so the single release can only come from the destructor,
        // although the array never held an element.
        recorder->calls.clear();
    }
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"release"}));
}

namespace {

// The caller owns the pool; each test puts it in a unique_ptr declared before the allocator, so
// that the pool outlives it.
vnTest::TestAllocator* makePool() { return new vnTest::TestAllocator(4096, 16, 65536, true); }

}  // namespace

TEST(MoveableArray, UnlockHidesLockRestoresAndDestroyRemovesRecord) {
    std::unique_ptr<vnTest::TestAllocator> pool(makePool());
    vn::Reference<vnGeom::MoveableArrayAllocator> allocator(new vnGeom::MoveableArrayAllocator(pool.get()));
    {
        Array<int> a, b;
        a.setAllocator(allocator);
        b.setAllocator(allocator);
        fill(a, 100);
        fill(b, 7);
        EXPECT_EQ(allocator->getNumRecords(), 2);
        // Unlocked arrays give null for reading and writing alike, so data pointers must be
        // fetched again after lock().
        allocator->unlock();
        EXPECT_EQ(a.readData(), nullptr);
        EXPECT_EQ(b.writeData(), nullptr);
        allocator->lock();
        std::vector<int> expected;
        for (int i = 1; i <= 100; ++i) expected.push_back(i);
        EXPECT_EQ(contents(a), expected);
        EXPECT_EQ(contents(b), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        // Growing keeps the elements; so does a grow after unlock, which
        // reads the old chunk through a lock of its own.
        a.resize(200);
        allocator->unlock();
        b.resize(9);
        allocator->lock();
        EXPECT_EQ(std::vector<int>(a.readData(), a.readData() + 100), expected);
        EXPECT_EQ(std::vector<int>(b.readData(), b.readData() + 7), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
        {
            // A copy shares the allocator but gets a record of its own, which goes when the copy
            // is destroyed.
            Array<int> c(a);
            EXPECT_EQ(allocator->getNumRecords(), 3);
        }
        EXPECT_EQ(allocator->getNumRecords(), 2);
        // Shrinking to 0 keeps the record; it lasts as long as the array stays attached.
        b.resize(0);
        EXPECT_EQ(allocator->getNumRecords(), 2);
    }
    EXPECT_EQ(allocator->getNumRecords(), 0);
    // With the arrays gone this drops the last reference, so the chunks must be back in the pool
    // before it is asked.
    allocator = nullptr;
    EXPECT_EQ(pool->getLiveChunks(), 0);
}

TEST(MoveableArray, PoolFailureIsBadAllocAndKeepsTheArray) {
    std::unique_ptr<vnTest::TestAllocator> pool(makePool());
    vn::Reference<vnGeom::MoveableArrayAllocator> allocator(new vnGeom::MoveableArrayAllocator(pool.get()));
    Array<int> a;
    a.setAllocator(allocator);
    fill(a, 10);
    pool->failPages = true;
    // The failed grow must leave size and elements untouched, and the array must grow normally
    // once pages are available again.
    EXPECT_THROW(a.resize(100000), std::bad_alloc);
    EXPECT_EQ(a.size(), 10);
    EXPECT_EQ(a.readData()[9], 10);
    pool->failPages = false;
    a.resize(12);
    EXPECT_EQ(std::vector<int>(a.readData(), a.readData() + 10),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Each EXPECT_DEATH statement runs in a child process, so a is still filled and attached for the
// next check. The swap is tried from both sides because either operand may hold the keyed storage.
TEST(MoveableArrayDeathTest, MovingAddressKeyedStorageIsStopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<vnTest::TestAllocator> pool(makePool());
    vn::Reference<vnGeom::MoveableArrayAllocator> allocator(new vnGeom::MoveableArrayAllocator(pool.get()));
    Array<int> a, other;
    a.setAllocator(allocator);
    fill(a, 3);
    EXPECT_DEATH(a.setAllocator(nullptr), "assertion failed");
    EXPECT_DEATH(a.swapWithAllocator(other), "assertion failed");
    EXPECT_DEATH(other.swapWithAllocator(a), "assertion failed");
    // Empty arrays may still change allocators freely.
    Array<int> empty;
    empty.setAllocator(allocator);
    empty.setAllocator(nullptr);
    EXPECT_EQ(empty.getAllocator().get(), nullptr);
}
