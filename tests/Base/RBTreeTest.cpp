// Randomized differential test of the red-black tree against std::map and
// std::multimap, with a full structural check after every batch.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "Base/ContainerTestSupport.h"
#include "Base/vnMap.h"

namespace {

using Node = vn::RBTreeImpl::Node;
using vntest::samePosition;

// Checks colours, black height, parent links, order, leftmost/rightmost,
// size and the pool's live count. Returns the black height of the subtree.
template <class Tree>
int checkSubtree(const Tree& tree, const Node* node, const Node* parent, int& count) {
    // An empty subtree counts as height 1, so a lone black node returns 2 and a lone red node
    // returns 1.
    if (!node) return 1;
    ++count;
    EXPECT_EQ(node->parent, parent);
    EXPECT_TRUE(node->colour == vn::RBTreeImpl::kRed || node->colour == vn::RBTreeImpl::kBlack);
    if (node->colour == vn::RBTreeImpl::kRed) {
        EXPECT_TRUE(!node->left || node->left->colour == vn::RBTreeImpl::kBlack) << "red node with red child";
        EXPECT_TRUE(!node->right || node->right->colour == vn::RBTreeImpl::kBlack)
            << "red node with red child";
    }
    // The recursion passes this node as the expected parent, which is how each parent link gets
    // checked on the way down.
    int left = checkSubtree(tree, node->left, node, count);
    int right = checkSubtree(tree, node->right, node, count);
    EXPECT_EQ(left, right) << "black heights differ";
    // Both sides should agree, so the left height stands for the two; a red node adds nothing to
    // it.
    return left + (node->colour == vn::RBTreeImpl::kBlack ? 1 : 0);
}

// Lets one order check serve maps and sets: an element with a member called first is compared by
// it, any other element is its own key. The result is a reference, so nothing is copied.
template <class E>
const auto& keyOfElement(const E& element) {
    if constexpr (requires { element.first; })
        return element.first;
    else
        return element;
}

// Checks the whole structure of a tree. Pass unique as false when keys may repeat, which relaxes
// the order check from strictly rising to never falling. The ASSERT in here leaves this function
// but not the calling test, so callers that loop look at HasFailure() themselves.
template <class Tree>
void checkInvariants(const Tree& tree, bool unique) {
    const vn::RBTreeImpl& impl = tree.impl();
    // The header node doubles as the end position and as the parent of the root. It must be red
    // while the root must be black, so the two differ in colour.
    const Node* header = impl.end();
    EXPECT_EQ(header->colour, vn::RBTreeImpl::kRed);
    // In an empty tree the header stands in for both leftmost and rightmost, and no node may still
    // be live in the pool.
    if (impl.size() == 0) {
        EXPECT_EQ(impl.root(), nullptr);
        EXPECT_EQ(impl.leftmost(), header);
        EXPECT_EQ(impl.rightmost(), header);
        EXPECT_EQ(impl.pool().live(), 0);
        return;
    }
    ASSERT_NE(impl.root(), nullptr);
    EXPECT_EQ(impl.root()->colour, vn::RBTreeImpl::kBlack);
    int count = 0;
    checkSubtree(tree, impl.root(), header, count);
    EXPECT_EQ(count, impl.size());
    // A node that was unlinked but not returned to the pool would make the live count exceed the
    // size.
    EXPECT_EQ(impl.pool().live(), impl.size());
    // The extremes are found again by walking down from the root, since the tree's own leftmost
    // and rightmost links are what is being tested.
    const Node* min = impl.root();
    while (min->left) min = min->left;
    const Node* max = impl.root();
    while (max->right) max = max->right;
    EXPECT_EQ(impl.leftmost(), min);
    EXPECT_EQ(impl.rightmost(), max);
    // In-order walk agrees with the order, forwards and backwards.
    int steps = 0;
    // prev starts at end() to mean that there is no predecessor yet, and it takes the old position
    // before the iterator advances.
    for (auto it = tree.begin(), prev = tree.end(); it != tree.end(); prev = it, ++it, ++steps) {
        if (prev != tree.end()) {
            if (unique)
                EXPECT_LT(keyOfElement(*prev), keyOfElement(*it));
            else
                EXPECT_LE(keyOfElement(*prev), keyOfElement(*it));
        }
    }
    EXPECT_EQ(steps, impl.size());
    steps = 0;
    // Stepping back from end() has to land on the last element first, so this also covers leaving
    // the header.
    for (auto it = tree.end(); it != tree.begin(); --it) ++steps;
    EXPECT_EQ(steps, impl.size());
}

// Compares keys and values in iteration order, so for repeated keys the order within a run counts
// too.
template <class Tree, class Std>
void expectSameContents(const Tree& tree, const Std& expect) {
    // The sizes must agree first, because the loop tests only the tree's end while e moves along
    // unchecked.
    ASSERT_EQ(tree.size(), int(expect.size()));
    auto e = expect.begin();
    for (auto it = tree.begin(); it != tree.end(); ++it, ++e) {
        ASSERT_EQ(it->first, e->first);
        ASSERT_EQ(it->second, e->second);
    }
}

TEST(RBTreeTest, RandomOperationsMatchStdMap) {
    // A fixed seed gives the same sequence of operations on each run, so a failure can be
    // repeated.
    std::mt19937 random(20261212);
    vn::map<int, int> tree;
    std::map<int, int> expect;
    const int kOps = 120000, kBatch = 1000;
    for (int op = 0; op < kOps; ++op) {
        // Key range shifts over time so the tree grows, shrinks and regrows.
        int range = (op / 20000) % 2 ? 64 : 1500;
        int key = int(random() % unsigned(range));
        int value = int(random() % 100000);
        switch (random() % 10) {
            case 0:
            case 1: {
                // Inserting a key that is already there must keep the stored value and return its
                // position, hence the comparison with the value in s and not with the new one.
                auto r = tree.insert(key, value);
                auto s = expect.insert({key, value});
                ASSERT_EQ(r.second, s.second);
                ASSERT_EQ(r.first->first, key);
                ASSERT_EQ(r.first->second, s.first->second);
                break;
            }
            case 2: {  // hinted insert with a good or a bad hint
                // Half of the hints are the lower bound, a quarter begin() and a quarter end(). A
                // poor hint may cost time but must not change the result, so the std::map insert
                // goes without one.
                auto hint = random() % 2 ? tree.lower_bound(key) : (random() % 2 ? tree.begin() : tree.end());
                auto it = tree.insert(hint, vn::pair<const int, int>(key, value));
                expect.insert({key, value});
                ASSERT_EQ(it->first, key);
                // The key was inserted just above, so this lookup cannot add an element to the
                // reference map.
                ASSERT_EQ(it->second, expect[key]);
                break;
            }
            case 3:
                // A missing key is first created with the value 0 and then increased, in both
                // containers.
                tree[key] += value;
                expect[key] += value;
                break;
            case 4:
            case 5:
                ASSERT_EQ(tree.erase(key), int(expect.erase(key)));
                break;
            case 6: {
                auto it = tree.find(key);
                auto e = expect.find(key);
                ASSERT_TRUE(samePosition(it, tree.end(), e, expect.end()));
                if (e != expect.end()) {
                    // Erasing through an iterator must return the position after the erased
                    // element, or end() for the last one.
                    auto next = tree.erase(it);
                    auto enext = expect.erase(e);
                    ASSERT_TRUE(samePosition(next, tree.end(), enext, expect.end()));
                }
                break;
            }
            case 7:
                ASSERT_TRUE(
                    samePosition(tree.lower_bound(key), tree.end(), expect.lower_bound(key), expect.end()));
                ASSERT_TRUE(
                    samePosition(tree.upper_bound(key), tree.end(), expect.upper_bound(key), expect.end()));
                break;
            case 8:
                ASSERT_TRUE(samePosition(tree.find(key), tree.end(), expect.find(key), expect.end()));
                ASSERT_EQ(tree.count(key), int(expect.count(key)));
                break;
            default:
                // Reached in one operation of ten and then taken once in 500, so about 24 clears
                // fall within the 120000 operations.
                if (random() % 500 == 0) {
                    tree.clear();
                    expect.clear();
                }
                break;
        }
        // A check visits the whole tree, so it runs once per 1000 operations, 120 times in all.
        if ((op + 1) % kBatch == 0) {
            checkInvariants(tree, true);
            expectSameContents(tree, expect);
            // A failed ASSERT inside a helper returns only from that helper; without this test the
            // loop would run on with a broken tree.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(RBTreeTest, RandomOperationsMatchStdMultimap) {
    std::mt19937 random(4242);
    // The type is the same as for unique keys; insert_equal is what lets a key repeat, so the
    // checks below pass unique as false.
    vn::map<int, int> tree;  // used with insert_equal
    std::multimap<int, int> expect;
    const int kOps = 100000, kBatch = 1000;
    int sequence = 0;
    for (int op = 0; op < kOps; ++op) {
        int range = (op / 25000) % 2 ? 40 : 700;
        int key = int(random() % unsigned(range));
        switch (random() % 8) {
            case 0:
            case 1:
            case 2: {
                // Values number the insertions: equal keys must keep that order.
                auto it = tree.insert_equal(key, ++sequence);
                expect.insert({key, sequence});
                ASSERT_EQ(it->second, sequence);
                break;
            }
            case 3:
                // Erasing by key removes the whole run of equal keys, so the count returned can be
                // larger than one.
                ASSERT_EQ(tree.erase(key), int(expect.erase(key)));
                break;
            case 4: {
                auto r = tree.equal_range(key);
                auto e = expect.equal_range(key);
                int n = 0;
                for (auto it = r.first; it != r.second; ++it, ++e.first, ++n) {
                    // Stops before e.first is read at the end of its range, should the tree's
                    // range be the longer one.
                    ASSERT_NE(e.first, e.second);
                    ASSERT_EQ(it->second, e.first->second);
                }
                // The reference range must be used up as well; otherwise the tree's range was too
                // short.
                ASSERT_EQ(e.first, e.second);
                ASSERT_EQ(n, tree.count(key));
                break;
            }
            case 5: {  // erase one node from the middle of an equal range
                auto it = tree.find(key);
                auto e = expect.find(key);
                ASSERT_TRUE(
                    samePosition(it, tree.end(), e, expect.end()));  // find gives the first of equal keys
                if (e != expect.end()) {
                    // Erasing through the iterator takes out a single node, and the other elements
                    // with this key must stay in their order.
                    tree.erase(it);
                    expect.erase(e);
                }
                break;
            }
            case 6: {
                // This is a const reference to the same tree, so the const forms of upper_bound
                // and end are the ones called.
                const vn::map<int, int>& copy = tree;
                ASSERT_TRUE(
                    samePosition(copy.upper_bound(key), copy.end(), expect.upper_bound(key), expect.end()));
                break;
            }
            default:
                if (random() % 400 == 0) {
                    // Assignment keeps repeated keys.
                    vn::map<int, int> copy;
                    copy = tree;
                    checkInvariants(copy, false);
                    expectSameContents(copy, expect);
                    // The test goes on with the copied nodes, and the former ones are destroyed
                    // with copy at the end of this block. Later checks therefore also show that
                    // the copy can be modified like the original.
                    tree.swap(copy);
                }
                break;
        }
        if ((op + 1) % kBatch == 0) {
            checkInvariants(tree, false);
            expectSameContents(tree, expect);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST(RBTreeTest, SortedAndReverseInsertionsStayBalanced) {
    for (bool ascending : {true, false}) {
        vn::set<int> s;
        // Sorted input puts each new key at the same edge of the tree, which without rebalancing
        // would give a chain of 5000 nodes. The keys are 0 to 4999 going up, or 5000 to 1 going
        // down.
        for (int i = 0; i < 5000; ++i) s.insert(ascending ? i : 5000 - i);
        checkInvariants(s, true);
        int height = 0;
        for (const Node* n = s.impl().root(); n; n = n->left) ++height;
        // 2 * log2(5001) is about 24.6, so 26 leaves a little room.
        EXPECT_LE(height, 26);  // 2 log2(5001)
        // Removes every second key in insertion order; each one is present, so 2500 of 5000
        // remain.
        for (int i = 0; i < 5000; i += 2) s.erase(ascending ? i : 5000 - i);
        EXPECT_EQ(s.size(), 2500);
    }
}

}  // namespace
