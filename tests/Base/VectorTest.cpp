/*
 * Checks vector's contents, its exact capacities and the lifetime of its elements. Plain ints
 * serve for the sizing rules, while Counted elements show through the live count whether anything
 * was leaked or destroyed twice. Pushing grows the storage in steps with room to spare, whereas
 * reserve, resize, append and assignment size it exactly, and several expected numbers depend on
 * that difference. Other tests pass a vector its own elements, or itself, while its storage moves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Base/ContainerTestSupport.h"
#include "Base/vnVector.h"

namespace {

using vntest::Counted;

template <class T>
std::vector<int> values(const vn::vector<T>& v) {
    std::vector<int> out;
    for (const T& x : v) out.push_back(int(x.value));
    return out;
}

std::vector<int> ints(const vn::vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// Without a capacity the pushes set it by the growth rule: 3 elements give 8, 9 give 16 and 20
// give 24. The cases below count on these starting capacities.
vn::vector<int> iota(int n, int capacity = 0) {
    vn::vector<int> v;
    v.reserve(capacity);
    for (int i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// The inherited member live is the baseline that the tests add their own expected objects to.
class VectorTest : public vntest::LiveCountTest {};

TEST_F(VectorTest, PushesGrowByEightThenDouble) {
    vn::vector<int> v;
    EXPECT_EQ(v.capacity(), 0);
    EXPECT_EQ(v.data(), nullptr);
    std::vector<int> capacities;
    for (int i = 0; i < 33; ++i) {
        v.push_back(i);
        // Notes a capacity only when it differs from the last one. Growth is by 8 up to 32, and
        // the 33rd push then doubles it to 64.
        if (capacities.empty() || capacities.back() != v.capacity()) capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int>{8, 16, 24, 32, 64}));
    EXPECT_EQ(v.size(), 33);
    EXPECT_EQ(v[32], 32);
    // The rule applies to whatever capacity is held: 10 -> 18, and 40 -> 80.
    vn::vector<int> w;
    w.reserve(10);
    for (int i = 0; i < 11; ++i) w.push_back(i);
    EXPECT_EQ(w.capacity(), 18);
    // reserve(40) gives exactly 40 and resize(40) fills it, so the next push has to grow.
    w.reserve(40);
    w.resize(40);
    w.push_back(1);
    EXPECT_EQ(w.capacity(), 80);
}

TEST_F(VectorTest, ExactSizingCases) {
    struct Case {
        const char* name;
        int size, capacity;  // start: 0..size-1 pushed after reserve(capacity)
        void (*op)(vn::vector<int>&);
        int expectSize, expectCapacity;
    };
    // append fits the storage to the combined size even when there was room: 10 + 2 elements in a
    // capacity of 64 end at 12. Assignment does the same, going from 32 to 6. resize past the
    // capacity takes exactly the new size, so 3 elements in 8 slots go to 9 and not 16. A smaller
    // resize and clear leave the capacity alone.
    static const Case cases[] = {
        {"reserve below capacity", 8, 8, [](vn::vector<int>& v) { v.reserve(5); }, 8, 8},
        {"reserve above capacity", 8, 8, [](vn::vector<int>& v) { v.reserve(10); }, 8, 10},
        {"resize empty to 20", 0, 0, [](vn::vector<int>& v) { v.resize(20); }, 20, 20},
        {"resize with value", 3, 0, [](vn::vector<int>& v) { v.resize(9, 7); }, 9, 9},
        {"resize shrinks size only", 20, 0, [](vn::vector<int>& v) { v.resize(4); }, 4, 24},
        {"append 2 to 10 of 64", 10, 64, [](vn::vector<int>& v) { v.append(iota(2)); }, 12, 12},
        {"append nothing shrinks", 5, 16, [](vn::vector<int>& v) { v.append(vn::vector<int>()); }, 5, 5},
        {"assign sizes to the source", 3, 32,
         [](vn::vector<int>& v) {
             const vn::vector<int> source = iota(6);
             v = source;
         },
         6, 6},
        {"clear keeps capacity", 9, 0, [](vn::vector<int>& v) { v.clear(); }, 0, 16},
    };
    for (const Case& c : cases) {
        vn::vector<int> v = iota(c.size, c.capacity);
        c.op(v);
        EXPECT_EQ(v.size(), c.expectSize) << c.name;
        EXPECT_EQ(v.capacity(), c.expectCapacity) << c.name;
    }
    vn::vector<int> r;
    r.resize(4);
    EXPECT_EQ(ints(r), (std::vector<int>{0, 0, 0, 0}));
    r.resize(6, 5);
    EXPECT_EQ(ints(r), (std::vector<int>{0, 0, 0, 0, 5, 5}));
    // The caller's construct function builds only the new slots.
    r.resizeWith(9, [](void* first, std::int32_t count) {
        for (std::int32_t i = 0; i < count; ++i) static_cast<int*>(first)[i] = 9;
    });
    EXPECT_EQ(ints(r), (std::vector<int>{0, 0, 0, 0, 5, 5, 9, 9, 9}));
    EXPECT_EQ(r.capacity(), 9);
}

TEST_F(VectorTest, AppendingEmptyToEmptyFreesTheStorage) {
    vn::vector<int> v;
    v.reserve(8);
    ASSERT_NE(v.data(), nullptr);
    // The combined size is 0, so the exact fit of append releases the eight reserved slots. The
    // push afterwards starts again from 8.
    v.append(vn::vector<int>());
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.capacity(), 0);
    v.push_back(1);
    EXPECT_EQ(v.capacity(), 8);
}

TEST_F(VectorTest, AppendToItselfDoublesTheContents) {
    vn::vector<Counted> v;
    for (int i = 0; i < 5; ++i) v.push_back(Counted(i));
    // Five pushes left a capacity of 8, so fitting 10 needs new storage while the source is the
    // same vector. Its size and elements must be taken so that the move does not spoil them.
    v.append(v);
    EXPECT_EQ(values(v), (std::vector<int>{0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(v.capacity(), 10);
    // An assignment that cleared its target first would lose all ten elements here.
    const auto& sameV = v;
    v = sameV;
    EXPECT_EQ(v.size(), 10);
}

TEST_F(VectorTest, ClearDestroysElementsAndKeepsStorage) {
    vn::vector<Counted> v;
    for (int i = 0; i < 12; ++i) v.emplace_back(i);
    EXPECT_EQ(Counted::sLive, live + 12);
    v.clear();
    EXPECT_EQ(Counted::sLive, live);
    EXPECT_EQ(v.capacity(), 16);
    EXPECT_NE(v.data(), nullptr);
}  // the destructor frees the storage once (ASan checks)

// Every case starts from 0, 1, 2, 3 in a fresh vector. The live count must equal the number of
// elements left, which catches a removed element that was not destroyed or a shifted one that was
// destroyed twice.
TEST_F(VectorTest, InsertAndEraseShiftTheTail) {
    struct Case {
        const char* name;
        void (*op)(vn::vector<Counted>&);
        std::vector<int> expect;
    };
    static const Case cases[] = {
        {"insert front", [](vn::vector<Counted>& v) { v.insert(v.begin(), Counted(9)); }, {9, 0, 1, 2, 3}},
        {"insert middle",
         [](vn::vector<Counted>& v) { v.insert(v.begin() + 2, Counted(9)); },
         {0, 1, 9, 2, 3}},
        {"insert end", [](vn::vector<Counted>& v) { v.insert(v.end(), Counted(9)); }, {0, 1, 2, 3, 9}},
        {"erase first", [](vn::vector<Counted>& v) { v.erase(v.begin()); }, {1, 2, 3}},
        {"erase last", [](vn::vector<Counted>& v) { v.erase(v.end() - 1); }, {0, 1, 2}},
        {"erase range", [](vn::vector<Counted>& v) { v.erase(v.begin() + 1, v.begin() + 3); }, {0, 3}},
        {"erase empty range",
         [](vn::vector<Counted>& v) { v.erase(v.begin() + 2, v.begin() + 2); },
         {0, 1, 2, 3}},
        {"erase everything", [](vn::vector<Counted>& v) { v.erase(v.begin(), v.end()); }, {}},
        {"pop back", [](vn::vector<Counted>& v) { v.pop_back(); }, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        vn::vector<Counted> v;
        for (int i = 0; i < 4; ++i) v.push_back(Counted(i));
        c.op(v);
        EXPECT_EQ(values(v), c.expect) << c.name;
        EXPECT_EQ(Counted::sLive, live + int(c.expect.size())) << c.name;
    }
    vn::vector<int> p = iota(4);
    // erase returns the position of the element that followed the removed one, leaving 0, 2, 3.
    // insert returns the position of the new element, giving 0, 7, 2, 3.
    int* at = p.erase(p.begin() + 1);
    EXPECT_EQ(at, p.begin() + 1);
    EXPECT_EQ(*p.insert(p.begin() + 1, 7), 7);
    EXPECT_EQ(ints(p), (std::vector<int>{0, 7, 2, 3}));
}

TEST_F(VectorTest, OwnElementsAsArgumentsSurviveGrowth) {
    vn::vector<Counted> v;
    for (int i = 0; i < 8; ++i) v.push_back(Counted(i));
    // The vector must be full here, or the push below would not move the storage. The filling
    // loops further down restore the same condition for the next call.
    ASSERT_EQ(v.size(), v.capacity());
    v.push_back(v[3]);  // storage moves while the copy is made
    EXPECT_EQ(v.back().value, 3);
    while (v.size() < v.capacity()) v.push_back(Counted(0));
    v.insert(v.begin(), v[5]);  // storage moves and the source shifts up
    EXPECT_EQ(v.front().value, 5);
    // The source was at index 5 and has moved up by one, so it is found at 6 with its value
    // intact.
    EXPECT_EQ(v[6].value, 5);
    while (v.size() < v.capacity()) v.push_back(Counted(0));
    v.emplace_back(v[6]);
    EXPECT_EQ(v.back().value, 5);
    // Asks for three more than the capacity, so the storage moves while the fill value, the 5 at
    // the front, is one of the vector's own elements.
    v.resize(v.capacity() + 3, v[0]);
    EXPECT_EQ(v.back().value, 5);
    // The vector begins 5, 0, 1, 2, so the range covers 0 and 1. They must be read before the old
    // contents are destroyed or overwritten.
    v.assign(v.begin() + 1, v.begin() + 3);
    EXPECT_EQ(values(v), (std::vector<int>{0, 1}));
}

TEST_F(VectorTest, CopyMoveSwapAndAssign) {
    vn::vector<Counted> a;
    for (int i = 0; i < 3; ++i) a.push_back(Counted(i));
    vn::vector<Counted> b(a);
    EXPECT_EQ(values(b), values(a));
    // The copy takes only the 3 slots it needs, although three pushes left the source with 8.
    EXPECT_EQ(b.capacity(), 3);
    vn::vector<Counted> c(std::move(b));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(values(c), (std::vector<int>{0, 1, 2}));
    vn::vector<Counted> d{Counted(7), Counted(8)};
    c.swap(d);
    EXPECT_EQ(values(c), (std::vector<int>{7, 8}));
    EXPECT_EQ(values(d), (std::vector<int>{0, 1, 2}));
    d = std::move(c);
    EXPECT_EQ(values(d), (std::vector<int>{7, 8}));
    vn::vector<Counted> e(4, Counted(6));
    EXPECT_EQ(values(e), (std::vector<int>{6, 6, 6, 6}));
    EXPECT_EQ(e.capacity(), 4);
    vn::vector<Counted> f(3);
    EXPECT_EQ(values(f), (std::vector<int>{0, 0, 0}));
}

TEST_F(VectorTest, PointerElements) {
    int x = 0, y = 0;
    vn::vector<int*> v;
    for (int i = 0; i < 9; ++i) v.push_back(&x);
    // Only index 4 may differ. The four pointers before it stay, and the other five move up to 5
    // through 9.
    v.insert(v.begin() + 4, &y);
    EXPECT_EQ(v.size(), 10);
    EXPECT_EQ(v[4], &y);
    EXPECT_EQ(v[5], &x);
    EXPECT_EQ(v[9], &x);
    vn::vector<const char*> texts{"a", "b"};
    texts.insert(texts.begin(), "c");
    EXPECT_STREQ(texts[0], "c");
}

TEST_F(VectorTest, VectorsOfVectorsMoveByBytes) {
    vn::vector<vn::vector<Counted>> rows;
    for (int r = 0; r < 20; ++r) {  // the outer storage moves several times
        vn::vector<Counted> row;
        // Row r has r + 1 elements and each value encodes its row and column, so a misplaced row
        // can be recognised: row 11 ends in 1111.
        for (int c = 0; c <= r; ++c) row.push_back(Counted(r * 100 + c));
        rows.push_back(row);
    }
    rows.erase(rows.begin() + 3);
    // With row 3 erased, index 10 holds row 11, which has 12 elements. The 19 rows left fit in the
    // capacity of 24, so the source shifts up within the same storage while it is being copied.
    rows.insert(rows.begin(), rows[10]);
    EXPECT_EQ(rows.size(), 20);
    EXPECT_EQ(rows[0].size(), 12);
    EXPECT_EQ(rows[0][11].value, 1111);
    EXPECT_EQ(rows[19][19].value, 1919);
    // Row 4 dropped to index 3 with the erase and returned to 4 with the insert.
    EXPECT_EQ(rows[4][3].value, 403);
}

}  // namespace
