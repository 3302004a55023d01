// Calls whose argument lives in the object's own storage: the object must
// finish reading the argument before it frees or moves anything (issue 9).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Base/ContainerTestSupport.h"
#include "Base/vnFilename.h"
#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnString.h"
#include "Base/vnUnorderedMap.h"
#include "Base/vnVector.h"

namespace {

using vnString::CString;
using vntest::Counted;

// ---------------------------------------------------------------------------
// Hashed containers erased by a key stored in the table.

// Every key in one bucket, so the erase walks past the matching node.
struct OneBucket {
    std::uint32_t operator()(const CString&) const { return 7; }
};

using CStringMap = vn::unordered_map<CString, int, OneBucket>;
using CStringSet = vn::unordered_set<CString, OneBucket>;

// The two overloads let one test body serve maps and sets. Both return a reference into the
// table's own node, which is what makes the erase below use a key it is about to destroy.
const CString& keyOf(const CStringMap::value_type& element) { return element.first; }
const CString& keyOf(const CString& element) { return element; }
void add(CStringMap& map, const CString& key) { map.insert_unique(key, 0); }
void add(CStringSet& set, const CString& key) { set.insert_unique(key); }

template <class Table>
class ErasingAnOwnKey : public ::testing::Test {};
using HashedTables = ::testing::Types<CStringMap, CStringSet>;
TYPED_TEST_SUITE(ErasingAnOwnKey, HashedTables);

TYPED_TEST(ErasingAnOwnKey, LeavesExactlyTheOtherKeys) {
    const std::vector<std::string> keys = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"};
    // Tries each place in the bucket's chain, so the matching node is once the first, once the
    // last and otherwise in between.
    for (size_t position = 0; position < keys.size(); ++position) {
        TypeParam table;
        for (const std::string& k : keys) add(table, CString(k.c_str()));
        auto it = table.begin();
        for (size_t i = 0; i < position; ++i) ++it;
        // Copied before the erase, because the key in the node dies with it and is still needed
        // for the expected list and the messages.
        const std::string erased = keyOf(*it).c_str();

        // Exactly one key matches, but the walk may go on to the remaining nodes and compare them
        // with the key, so that key must outlive the whole walk.
        EXPECT_EQ(table.erase(keyOf(*it)), 1) << erased;

        std::vector<std::string> left;
        for (const auto& element : table) left.push_back(keyOf(element).c_str());
        std::vector<std::string> expected;
        for (const std::string& k : keys)
            if (k != erased) expected.push_back(k);
        // The order of iteration in a hashed table is not part of the test, so both lists are
        // sorted before they are compared.
        std::sort(left.begin(), left.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected) << "erasing " << erased;
        EXPECT_EQ(table.size(), int(keys.size()) - 1);
    }
}

// An ordered map erased by a key stored in one of its equal nodes: the key
// dies with the first node erased, yet every equal node must go.
TEST(OrderedErasingAnOwnKey, LeavesExactlyTheOtherKeys) {
    const std::vector<std::string> keys = {"a", "b", "b", "b", "c"};
    // The map is ordered a, b, b, b, c, so positions 1 to 3 are the three equal nodes. The
    // argument thus lives in the first, middle or last node erased.
    for (int position = 1; position <= 3; ++position) {
        vn::map<CString, int> map;
        for (const std::string& k : keys) map.insert_equal(CString(k.c_str()), 0);
        auto it = map.begin();
        for (int i = 0; i < position; ++i) ++it;

        EXPECT_EQ(map.erase(it->first), 3) << "equal node " << position;

        std::vector<std::string> left;
        for (const auto& element : map) left.push_back(element.first.c_str());
        EXPECT_EQ(left, (std::vector<std::string>{"a", "c"}));
    }
}

// ---------------------------------------------------------------------------
// A file name assigned one of its own parts.

TEST(FilenameAssignedItsOwnPart, TakesThePartAsItsPath) {
    using vnOS::Filename;
    using vnString::IString;
    using Part = const IString& (*)(const Filename&);
    struct Case {
        const wchar_t* path;
        const char* name;
        // The lambdas in the table spell out their return type because they would otherwise return
        // a copy, which neither converts to this pointer type nor lies inside the file name.
        Part part;
        const wchar_t* expected;
    } const cases[] = {
        {L"/usr/lib/libz.so.1", "directory",
         [](const Filename& f) -> const IString& { return f.getDirectory(); }, L"/usr/lib"},
        {L"/usr/lib/libz.so.1", "name", [](const Filename& f) -> const IString& { return f.getName(); },
         L"libz.so.1"},
        {L"/usr/lib/libz.so.1", "base name",
         [](const Filename& f) -> const IString& { return f.getBaseName(); }, L"libz.so"},
        {L"/usr/lib/libz.so.1", "extension",
         [](const Filename& f) -> const IString& { return f.getExtension(); }, L"1"},
        {L"/usr/lib/libz.so.1", "path", [](const Filename& f) -> const IString& { return f.path; },
         L"/usr/lib/libz.so.1"},
        {L"a/b/../c/d", "directory", [](const Filename& f) -> const IString& { return f.getDirectory(); },
         L"a/c"},
    };
    for (const Case& c : cases) {
        Filename f{IString(c.path)};
        f.getName();  // builds the parts record
        // The right side refers to a string inside f, so it must be read in full before the path
        // or the parts are replaced.
        f = c.part(f);
        EXPECT_EQ(std::wstring(f.path.c_str()), c.expected) << c.name;
        // The parts are those of the new path.
        Filename fresh{IString(c.expected)};
        // Compared with a file name built afresh, since a parts record left over from the old path
        // would still give the old name.
        EXPECT_EQ(std::wstring(f.getName().c_str()), std::wstring(fresh.getName().c_str())) << c.name;
    }
}

// ---------------------------------------------------------------------------
// A tree replaced by one of its own subtrees: the container being assigned
// owns its argument.

struct VectorTree;
struct ListTree;
struct MapTree;
}  // namespace

// Has to come before the definition of VectorTree, whose member may already use the trait. It
// stands outside the anonymous namespace because a specialization must be declared in a namespace
// that encloses vn.
template <>
struct vn::is_trivially_relocatable<VectorTree> : std::true_type {};

namespace {

// Each tree type holds a container of itself, which is an incomplete type at that point, so the
// containers must accept one as a member.
struct VectorTree {
    Counted value;
    vn::vector<VectorTree> kids;
};
struct ListTree {
    Counted value;
    vn::list<ListTree> kids;
};
struct MapTree {
    Counted value;
    vn::map<int, MapTree> kids;
};

// These need a node with at least one kid, and they return a reference into the parent's own
// container.
VectorTree& firstKid(VectorTree& t) { return t.kids[0]; }
ListTree& firstKid(ListTree& t) { return t.kids.front(); }
MapTree& firstKid(MapTree& t) { return t.kids.begin()->second; }
void addKid(VectorTree& t, const VectorTree& kid) { t.kids.push_back(kid); }
void addKid(ListTree& t, const ListTree& kid) { t.kids.push_back(kid); }
// The key is the number of kids so far, giving 0, 1, 2 and so on, so a map lists its kids in the
// order they were added, like the other two containers.
void addKid(MapTree& t, const MapTree& kid) { t.kids.insert(t.kids.size(), kid); }

// Values in depth-first order, "(" and ")" around each node's kids.
template <class Tree>
std::string describe(const Tree& t) {
    // A leaf is just its number. Each kid is followed by a space, the last one too, so node 4 with
    // kid 5 reads "4(5 )".
    std::string out = std::to_string(t.value.value);
    if (t.kids.empty()) return out;
    out += "(";
    for (const auto& kid : t.kids) {
        if constexpr (std::is_same_v<Tree, MapTree>)
            out += describe(kid.second) + " ";
        else
            out += describe(kid) + " ";
    }
    out += ")";
    return out;
}

// 1(2(3 4(5)) 6)
template <class Tree>
Tree makeTree() {
    // Built from the leaves up, because addKid stores a copy: kids added to four after it went
    // into two would be missing from the tree.
    Tree four{Counted(4), {}};
    addKid(four, Tree{Counted(5), {}});
    Tree two{Counted(2), {}};
    addKid(two, Tree{Counted(3), {}});
    addKid(two, four);
    Tree root{Counted(1), {}};
    addKid(root, two);
    addKid(root, Tree{Counted(6), {}});
    return root;
}

template <class Tree>
class SubtreeAssignment : public vntest::LiveCountTest {};
using Trees = ::testing::Types<VectorTree, ListTree, MapTree>;
TYPED_TEST_SUITE(SubtreeAssignment, Trees);

TYPED_TEST(SubtreeAssignment, CopyAndMoveOfAnOwnSubtree) {
    TypeParam root = makeTree<TypeParam>();
    ASSERT_EQ(describe(root), "1(2(3 4(5 ) ) 6 )");
    // The list being replaced holds node 2, and node 2 holds the new list. Nodes 2 and 6 go, while
    // 3 and 4(5) become kids of the root, which keeps its value 1.
    root.kids = firstKid(root).kids;
    EXPECT_EQ(describe(root), "1(3 4(5 ) )");

    root = makeTree<TypeParam>();
    root.kids = std::move(firstKid(root).kids);
    EXPECT_EQ(describe(root), "1(3 4(5 ) )");

    root = makeTree<TypeParam>();
    // Assigns member by member: the value becomes 2 first, then the kids are replaced by those of
    // node 2, which still lies inside the container being overwritten.
    root = firstKid(root);
    EXPECT_EQ(describe(root), "2(3 4(5 ) )");
}

// Compares values alone and ignores kids, so remove treats a 7 with a kid and a 7 without one as
// equal.
bool operator==(const ListTree& a, const ListTree& b) { return a.value == b.value; }

TEST(ListRemove, ValueInsideARemovedElement) {
    // The count at the end means something only if no counted object is alive at the start.
    ASSERT_EQ(Counted::sLive, 0);
    {
        vn::list<ListTree> trees;
        for (int v : {7, 1, 7, 2}) trees.push_back(ListTree{Counted(v), {}});
        addKid(trees.front(), ListTree{Counted(7), {}});
        // The list holds 7, 1, 7, 2. Removing the first element destroys the value being searched
        // for, yet the 7 in third place must still be recognized.
        trees.remove(firstKid(trees.front()));  // lives in the first element, which goes
        std::vector<int> left;
        for (const ListTree& t : trees) left.push_back(t.value.value);
        EXPECT_EQ(left, (std::vector<int>{1, 2}));
    }
    // Checked after the block has destroyed the list, so an element left behind or destroyed twice
    // would show as a count other than 0.
    EXPECT_EQ(Counted::sLive, 0);
}

}  // namespace
