/*
 * Exercises vn::map and vn::set through their public calls and, where that isn't enough, through
 * the red-black tree and node pool beneath them, reached with impl(). shapeOf() turns a tree into
 * text, so that two trees can be compared node by node, and CountingLess shows how many
 * comparisons an insertion made. Other tests follow object lifetimes through the live count of
 * Counted and through reference counts. Unique and repeated keys share the same map type: insert
 * and indexing keep keys unique, while insert_equal admits repetitions.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/ContainerTestSupport.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"

namespace {

using Node = vn::RBTreeImpl::Node;
using vntest::Counted;

// Counts comparisons, to tell a hinted link from a search.
struct CountingLess {
    // Static, so a test can reset and read the count without reaching the comparator object that
    // the tree uses. Being shared by all sets with this comparator, it has to be set to 0 directly
    // before the insertion to be measured.
    static int sCalls;
    bool operator()(int a, int b) const {
        ++sCalls;
        return a < b;
    }
};
int CountingLess::sCalls = 0;

// Shape and colours of a subtree, for comparing two trees.
void shape(const Node* n, const vn::RBTreeImpl& tree, std::string& out) {
    // Missing children are written too, which makes the text unambiguous: a black node 5 without
    // children gives "(5b..)". Without the dots a left child and a right child would look alike.
    if (!n) {
        out += '.';
        return;
    }
    // The key is read as an int, so this works only for trees with int keys. The cast is needed
    // because keyOf is called with a node that isn't const.
    out += '(' + std::to_string(*static_cast<const int*>(tree.keyOf(const_cast<Node*>(n)))) +
           (n->colour == vn::RBTreeImpl::kRed ? 'r' : 'b');
    shape(n->left, tree, out);
    shape(n->right, tree, out);
    out += ')';
}

template <class Tree>
std::string shapeOf(const Tree& t) {
    std::string out;
    shape(t.impl().root(), t.impl(), out);
    return out;
}

class MapTest : public vntest::LiveCountTest {};

TEST_F(MapTest, EmptyTree) {
    vn::map<int, int> m;
    EXPECT_EQ(m.begin(), m.end());
    EXPECT_EQ(m.find(3), m.end());
    EXPECT_EQ(m.erase(3), 0);
    EXPECT_EQ(m.lower_bound(3), m.end());
    EXPECT_EQ(m.count(3), 0);
    vn::map<int, int> copy(m);
    EXPECT_TRUE(copy.empty());
}

TEST_F(MapTest, UniqueInsertKeepsTheStoredValue) {
    vn::map<int, Counted> m;
    auto first = m.insert(5, Counted(50));
    EXPECT_TRUE(first.second);
    auto again = m.insert(5, Counted(99));
    EXPECT_FALSE(again.second);
    EXPECT_EQ(again.first, first.first);
    EXPECT_EQ(m.size(), 1);
    EXPECT_EQ(m.find(5)->second.value, 50);
    // The hinted form returns only an iterator, without a flag. For a key that is present it
    // points to the stored element, whose value stays 50.
    auto hinted = m.insert(m.begin(), vn::pair<const int, Counted>(5, Counted(77)));
    EXPECT_EQ(hinted, first.first);
    EXPECT_EQ(hinted->second.value, 50);
}

TEST_F(MapTest, IndexingValueInitialisesMissingValues) {
    vn::map<int, int> m;
    m[4] = 0;
    for (int k : {9, 2, 7}) EXPECT_EQ(m[k], 0);
    // The key 7 already exists with value 0, so indexing finds it instead of adding an element.
    // The size stays at the four keys 4, 9, 2 and 7.
    m[7] += 3;
    EXPECT_EQ(m[7], 3);
    EXPECT_EQ(m.size(), 4);
    vn::map<std::string, vn::map<int, double>> nested;
    nested["a"][1] = 2.5;
    nested["b"];
    EXPECT_EQ(nested["a"][1], 2.5);
    EXPECT_TRUE(nested["b"].empty());
    EXPECT_EQ(nested.size(), 2);
}

TEST_F(MapTest, EqualKeysKeepInsertionOrder) {
    vn::map<int, int> m;
    m.insert_equal(1, 100);
    for (int i = 0; i < 3; ++i) m.insert_equal(2, i);
    m.insert_equal(0, 200);
    m.insert_equal(vn::pair<const int, int>(2, 3));
    std::vector<int> order;
    // The range runs from the first element with key 2 to the first one beyond it. Each
    // insert_equal puts its element after those with the same key, so the values read 0, 1, 2, 3,
    // and find returns the first of them.
    auto range = m.equal_range(2);
    for (auto it = range.first; it != range.second; ++it) order.push_back(it->second);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(m.find(2)->second, 0);

    // Assignment and copying keep the repetitions.
    vn::map<int, int> copy;
    copy[9] = 9;
    copy = m;
    EXPECT_EQ(copy.count(2), 4);
    EXPECT_EQ(copy.size(), 6);
    vn::map<int, int> copy2(m);
    EXPECT_EQ(copy2.count(2), 4);

    // Erasing by key removes every repetition and returns their number: 4 of the 6 elements go,
    // and the keys 0 and 1 stay.
    EXPECT_EQ(m.erase(2), 4);
    EXPECT_EQ(m.size(), 2);
    EXPECT_EQ(m.find(2), m.end());
}

TEST_F(MapTest, HintsAtTheEndsLinkWithoutSearchAndGiveTheSameTree) {
    vn::set<int, CountingLess> hinted, plain;
    for (int k = 100; k < 140; k += 2) {
        hinted.insert(k);
        plain.insert(k);
    }
    // Building the two sets has already counted comparisons, so the counter starts again here.
    CountingLess::sCalls = 0;
    hinted.insert(hinted.end(), 1000);
    EXPECT_EQ(CountingLess::sCalls, 1);  // compared with the rightmost key only
    CountingLess::sCalls = 0;
    hinted.insert(hinted.begin(), -5);
    EXPECT_EQ(CountingLess::sCalls, 1);  // compared with the leftmost key only
    plain.insert(1000);
    plain.insert(-5);
    EXPECT_EQ(shapeOf(hinted), shapeOf(plain));

    // Hints in the middle, right and wrong, still give a valid unique tree.
    hinted.insert(hinted.find(120), 121);
    hinted.insert(hinted.find(120), 119);
    hinted.insert(hinted.find(120), 50);
    hinted.insert(hinted.find(120), 120);
    // The sets started with 20 keys, and 1000 and -5 made 22. Of the four middle hints, 121, 119
    // and 50 are new keys and 120 is a repetition, so 25 remain. 121 and 50 don't belong directly
    // before 120, which makes those hints wrong.
    std::vector<int> keys(hinted.begin(), hinted.end());
    EXPECT_EQ(int(keys.size()), hinted.size());
    EXPECT_EQ(hinted.size(), 25);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
}

TEST_F(MapTest, SetOfReferencesIsInAddressOrder) {
    struct Obj : vn::ReferenceCount {};
    std::vector<vn::Reference<Obj>> holders;
    vn::set<vn::Reference<Obj>> s;
    for (int i = 0; i < 20; ++i) {
        holders.push_back(new Obj);
        s.insert(holders.back());
    }
    // Inserting the same reference again must neither add an element nor keep a further count. Two
    // references remain, one in holders and one in the set, and clearing the set brings the count
    // back to 1.
    s.insert(holders[3]);
    EXPECT_EQ(s.size(), 20);
    EXPECT_EQ(holders[3]->referenceCount(), 2);
    std::uintptr_t last = 0;
    for (const auto& r : s) {
        auto address = reinterpret_cast<std::uintptr_t>(r.get());
        EXPECT_GT(address, last);
        last = address;
    }
    s.clear();
    EXPECT_EQ(holders[3]->referenceCount(), 1);
}

TEST_F(MapTest, NonTrivialKeysAndValuesAreDestroyed) {
    {
        vn::map<Counted, Counted> m;
        // i % 17 yields 17 different keys, and the last 13 insertions meet a key already stored.
        // The temporaries are gone after each statement, so 17 keys and 17 values make 34 live
        // objects.
        for (int i = 0; i < 30; ++i) m.insert(Counted(i % 17), Counted(i));
        EXPECT_EQ(m.size(), 17);
        EXPECT_EQ(Counted::sLive, live + 34);
        m.erase(Counted(3));
        m.erase(m.begin());
        // Two erased elements, each with a key and a value, take four objects away.
        EXPECT_EQ(Counted::sLive, live + 30);
        vn::map<Counted, Counted> other;
        other.insert(Counted(100), Counted(1));
        // After the swap m holds the single element with key 100 and other the 15 remaining ones.
        // Clearing other leaves one key and one value alive.
        m.swap(other);
        EXPECT_EQ(m.size(), 1);
        EXPECT_EQ(other.size(), 15);
        other.clear();
        EXPECT_EQ(Counted::sLive, live + 2);
        vn::map<Counted, Counted> moved(std::move(m));
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(moved.begin()->first.value, 100);
        vn::set<std::string> names;
        names.insert(std::string(40, 'x'));
        names.insert("short");
        EXPECT_EQ(*names.begin(), "short");
    }
    EXPECT_EQ(Counted::sLive, live);
}

TEST_F(MapTest, SwapWithEmptyAndIterationBothWays) {
    vn::map<int, int> a, b;
    for (int i = 0; i < 5; ++i) a[i] = i * i;
    a.swap(b);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.begin(), a.end());
    a[1] = 1;  // the emptied tree still works
    std::vector<int> backwards;
    for (auto it = b.end(); it != b.begin();) backwards.push_back((--it)->second);
    EXPECT_EQ(backwards, (std::vector<int>{16, 9, 4, 1, 0}));
    auto it = b.find(2);
    it->second = -1;
    EXPECT_EQ(b[2], -1);
    const vn::map<int, int>& cb = b;
    vn::map<int, int>::const_iterator cit = cb.find(2);
    EXPECT_EQ(cit->second, -1);
}

TEST_F(MapTest, NodesComeFromThePoolTenPerBlock) {
    vn::map<int, double> m;
    for (int i = 0; i < 10; ++i) m[i] = i;
    // Ten nodes fill the first block, and the eleventh element asks for a second one.
    EXPECT_EQ(m.impl().pool().blockCount(), 1);
    m[10] = 10;
    EXPECT_EQ(m.impl().pool().blockCount(), 2);
    m.erase(4);
    m[42] = 1;  // reuses the freed node
    EXPECT_EQ(m.impl().pool().blockCount(), 2);
    // No free node is left, so the new element took the one that erase(4) had given back.
    EXPECT_EQ(m.impl().pool().freeCount(), 0);
    m.clear();
    EXPECT_EQ(m.impl().pool().blockCount(), 2);  // blocks are kept until destruction

    // The core's value offset is where the pair keeps its value.
    using Pair = vn::pair<const char, std::string>;
    using T = vn::map<char, std::string>;
    Pair probe('a', "b");
    // The distance is measured on a real pair because the string's alignment puts padding after
    // the one-byte key. The tree core addresses keys and values by offsets, so a difference here
    // would make it read the value from the wrong place.
    auto pairOffset = reinterpret_cast<const char*>(&probe.second) - reinterpret_cast<const char*>(&probe);
    EXPECT_EQ(T::sTypeUtil.valueOffset - T::sTypeUtil.keyOffset, pairOffset);
    EXPECT_EQ(T::sTypeUtil.keyOffset % alignof(Pair), 0);
    // A set has no values to copy, and an int key needs no destructor call, so these entries are
    // null. A string key owns resources and needs its entry.
    EXPECT_EQ(vn::set<int>::sTypeUtil.copyValue, nullptr);
    EXPECT_EQ(vn::set<int>::sTypeUtil.destroyKey, nullptr);
    EXPECT_NE(vn::set<std::string>::sTypeUtil.destroyKey, nullptr);
}

}  // namespace
