/*
 * Exercises vn::list against expected element sequences. Most tests build a list of Counted with
 * make(), change it, and pass it to values(), which returns the contents and checks the backward
 * links and the size on the way. The fixture derives from the live-count fixture shared with the
 * map tests. Sorting and merging run on int pairs whose second member records where an element
 * came from, so that the order among equal keys becomes visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "Base/ContainerTestSupport.h"
#include "Base/vnList.h"
#include "Base/vnPair.h"

namespace {

using vntest::Counted;

// Collects the list forwards, then backwards from end(), and reverses the second result so that
// both must match. An operation that repairs only the next links, or forgets the element count,
// therefore fails in any test that reads its result through here.
std::vector<int> values(const vn::list<Counted>& l) {
    std::vector<int> out;
    for (const Counted& c : l) out.push_back(c.value);
    // Walk backwards too: the prev links must agree.
    std::vector<int> back;
    // end() refers to no element, so the iterator steps back before it is read. On an empty list
    // begin() equals end() and the loop body does not run.
    for (auto it = l.end(); it != l.begin();) back.push_back((--it)->value);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(out, back);
    EXPECT_EQ(int(out.size()), l.size());
    return out;
}

vn::list<Counted> make(std::initializer_list<int> xs) {
    vn::list<Counted> l;
    for (int x : xs) l.push_back(Counted(x));
    return l;
}

class ListTest : public vntest::LiveCountTest {};

TEST_F(ListTest, EmptyListIsItsOwnEnd) {
    vn::list<int> l;
    EXPECT_EQ(l.begin(), l.end());
    // The end node sits at the address of the list object itself, so an empty list needs no
    // separate end node. It also means that the neighbours' links must be redirected whenever
    // contents move to another list object.
    EXPECT_EQ(static_cast<void*>(l.end().node()), static_cast<void*>(&l));
    l.push_back(1);
    l.push_back(2);
    l.erase(l.begin(), l.end());
    EXPECT_EQ(l.size(), 0);
    EXPECT_EQ(l.begin(), l.end());
    EXPECT_EQ(static_cast<void*>(l.begin().node()), static_cast<void*>(&l));
    l.push_front(3);
    EXPECT_EQ(l.front(), 3);
}

TEST_F(ListTest, InsertEraseAndPops) {
    struct Case {
        const char* name;
        void (*op)(vn::list<Counted>&);
        std::vector<int> expect;
    };
    // The lambdas capture nothing and so convert to the plain function pointer in Case. Each one
    // receives a fresh list 0, 1, 2, so the cases don't depend on their order.
    static const Case cases[] = {
        {"push front", [](vn::list<Counted>& l) { l.push_front(Counted(9)); }, {9, 0, 1, 2}},
        {"insert before second",
         [](vn::list<Counted>& l) { l.insert(++l.begin(), Counted(9)); },
         {0, 9, 1, 2}},
        {"emplace both ends",
         [](vn::list<Counted>& l) {
             l.emplace_back(8);
             l.emplace_front(7);
         },
         {7, 0, 1, 2, 8}},
        {"erase middle", [](vn::list<Counted>& l) { l.erase(++l.begin()); }, {0, 2}},
        {"erase part", [](vn::list<Counted>& l) { l.erase(++l.begin(), l.end()); }, {0}},
        {"erase empty range", [](vn::list<Counted>& l) { l.erase(l.begin(), l.begin()); }, {0, 1, 2}},
        {"pops",
         [](vn::list<Counted>& l) {
             l.pop_front();
             l.pop_back();
         },
         {1}},
        {"clear", [](vn::list<Counted>& l) { l.clear(); }, {}},
    };
    for (const Case& c : cases) {
        vn::list<Counted> l = make({0, 1, 2});
        c.op(l);
        EXPECT_EQ(values(l), c.expect) << c.name;
    }
    vn::list<Counted> l = make({0, 1, 2});
    // erase returns the position after the removed element: removing 0 from 0, 1, 2 yields the
    // iterator to 1.
    auto next = l.erase(l.begin());
    EXPECT_EQ(next->value, 1);
}

TEST_F(ListTest, RemoveFindAndRemoveOfAnOwnElement) {
    vn::list<Counted> l = make({1, 2, 1, 3, 1});
    EXPECT_EQ(l.find(Counted(3))->value, 3);
    EXPECT_EQ(l.find(Counted(4)), l.end());
    l.remove(Counted(1));
    EXPECT_EQ(values(l), (std::vector<int>{2, 3}));
    vn::list<Counted> m = make({5, 6, 5, 5});
    m.remove(m.front());  // the value lives in a node that is removed
    EXPECT_EQ(values(m), (std::vector<int>{6}));
}

TEST_F(ListTest, CopyAssignAppendSplice) {
    vn::list<Counted> a = make({1, 2, 3});
    vn::list<Counted> b(a);
    EXPECT_EQ(values(b), (std::vector<int>{1, 2, 3}));
    b = make({4});
    EXPECT_EQ(values(b), (std::vector<int>{4}));
    const auto& sameB = b;
    b = sameB;
    EXPECT_EQ(values(b), (std::vector<int>{4}));
    // Appending a list to itself has to stop at the old end. Copying until the moving end is
    // reached would never finish, because each step adds another element.
    a.append(a);
    EXPECT_EQ(values(a), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    a.assign(++a.begin(), a.end());  // range of the list itself
    EXPECT_EQ(values(a), (std::vector<int>{2, 3, 1, 2, 3}));
    // b holds just 4, which goes in front of the second element of a: 2, 3, 1, 2, 3 becomes 2, 4,
    // 3, 1, 2, 3. The elements leave b, which must remain a usable empty list.
    a.splice(++a.begin(), b);
    EXPECT_EQ(values(a), (std::vector<int>{2, 4, 3, 1, 2, 3}));
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(values(b), (std::vector<int>{}));
    vn::list<Counted> c(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(c.size(), 6);
    a = std::move(c);
    EXPECT_EQ(values(a), (std::vector<int>{2, 4, 3, 1, 2, 3}));
    a.swap(b);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.size(), 6);
}

// Ignores the second member, so pairs with the same first member count as equal and their order
// shows whether an algorithm is stable.
struct ByFirst {
    bool operator()(const vn::pair<int, int>& a, const vn::pair<int, int>& b) const {
        return a.first < b.first;
    }
};

TEST_F(ListTest, SortIsStable) {
    // The fixed seed makes each run use the same numbers. Keys range from 0 to 9, so the longer
    // lists hold many equal ones, and i records the original position of each pair.
    std::mt19937 random(7);
    for (int n : {0, 1, 2, 3, 17, 1000, 4099}) {
        std::vector<vn::pair<int, int>> expect;
        vn::list<vn::pair<int, int>> l;
        for (int i = 0; i < n; ++i) {
            vn::pair<int, int> p(int(random() % 10), i);
            expect.push_back(p);
            l.push_back(p);
        }
        std::stable_sort(expect.begin(), expect.end(), ByFirst());
        l.sort(ByFirst());
        std::vector<vn::pair<int, int>> got(l.begin(), l.end());
        EXPECT_EQ(got, expect) << n;
        EXPECT_EQ(l.size(), n);
    }
    vn::list<Counted> c = make({5, 3, 9, 1});
    c.sort();
    EXPECT_EQ(values(c), (std::vector<int>{1, 3, 5, 9}));
}

TEST_F(ListTest, MergeKeepsThisListsElementsFirst) {
    vn::list<vn::pair<int, int>> into, from;
    // The second member marks the origin, 0 for into and 1 for from. Both 3s of into must come
    // before the 3 of from, giving (3,0), (3,0), (3,1).
    for (int k : {1, 3, 3, 5}) into.push_back(vn::pair<int, int>(k, 0));
    for (int k : {0, 3, 4, 6, 7}) from.push_back(vn::pair<int, int>(k, 1));
    into.merge(from, ByFirst());
    std::vector<vn::pair<int, int>> got(into.begin(), into.end());
    std::vector<vn::pair<int, int>> expect = {{0, 1}, {1, 0}, {3, 0}, {3, 0}, {3, 1},
                                              {4, 1}, {5, 0}, {6, 1}, {7, 1}};
    EXPECT_EQ(got, expect);
    EXPECT_EQ(into.size(), 9);
    EXPECT_TRUE(from.empty());
    EXPECT_EQ(from.begin(), from.end());
}

TEST_F(ListTest, PointerElements) {
    int x = 1, y = 2;
    vn::list<int*> l;
    l.push_back(&x);
    l.push_front(&y);
    l.insert(l.end(), &y);
    EXPECT_EQ(l.size(), 3);
    EXPECT_EQ(l.front(), &y);
    EXPECT_EQ(*++l.begin(), &x);
    // The address of y was put in at the front and at the end. remove takes out both, which brings
    // the size from 3 down to 1.
    l.remove(&y);
    EXPECT_EQ(l.size(), 1);
}

}  // namespace
