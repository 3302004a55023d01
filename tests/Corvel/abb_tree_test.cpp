// Bounding-box trees: structure, every query against a brute-force scan,
// closed meshes for the inside test, leaf updates and the edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <type_traits>

#include <Imath/ImathLineAlgo.h>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "support/corvel_shapes.h"

using namespace corvel;

namespace {

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
// Infinity stands for no distance limit when passed to closest, and is the starting best of the
// nearest-triangle scans, so the first finite distance replaces it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Trees are move-only, and the noexcept moves let a std::vector of trees grow by moving its
// elements with nothing thrown halfway. MovedTreesKeepAnswering relies on such growth.
static_assert(!std::is_copy_constructible_v<abb_tree_t<3, 2>>);
static_assert(!std::is_copy_assignable_v<abb_tree_t<3, 2>>);
static_assert(std::is_nothrow_move_constructible_v<abb_tree_t<2, 1>>);
static_assert(std::is_nothrow_move_assignable_v<abb_tree_t<2, 0>>);

// A point's box has min equal to max, so for points a box query becomes a containment test with
// the border included.
template <int d>
box_t<d, double> box_of(const vec_t<d, double>& p) {
    return box_t<d, double>(p, p);
}
// The box starts as the single point s[0] and grows to take in s[1], so the ends may come in any
// order: (1, 0) and (0, 2) give min (0, 0) and max (1, 2).
template <int d>
box_t<d, double> box_of(const segment_t<d>& s) {
    return box_t<d, double>(s[0], s[0]).enlarge(s[1]);
}
box_t<3, double> box_of(const triangle_t<3>& t) {
    return box_t<3, double>(t[0], t[0]).enlarge(t[1]).enlarge(t[2]);
}

// Intervals are closed, so boxes that merely touch meet: [0, 1] against [1, 2] passes because 1 >
// 1 is false. A comparison with NaN is false too, so a NaN bound never separates two boxes here;
// check_finite_found therefore filters NaN primitives itself.
template <int d>
bool meets(const box_t<d, double>& a, const box_t<d, double>& b) {
    for (int i = 0; i < d; ++i)
        if (a.min[i] > b.max[i] || a.max[i] < b.min[i]) return false;
    return true;
}

// Repeatable source of random shapes. The engine is the sole state and each draw advances it, so
// results depend on the seed and on the order of calls. Helpers that take a Random by reference
// carry on the caller's sequence instead of repeating it.
struct Random {
    std::mt19937 rng;
    explicit Random(unsigned seed) : rng(seed) {}
    // The distribution is built anew for each draw, so nothing but the engine carries over between
    // calls. Values come from lo up to, but not including, hi.
    double operator()(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    template <int d>
    vec_t<d, double> point(double lo = 0, double hi = 1) {
        vec_t<d, double> p;
        for (int i = 0; i < d; ++i) p[i] = (*this)(lo, hi);
        return p;
    }
    // The offset is drawn per axis, so the result lies in a cube of half side r around c, not in a
    // ball. Centres from the unit cube with r = 0.05 can thus give coordinates from about -0.05 to
    // 1.05.
    template <int d>
    vec_t<d, double> near(const vec_t<d, double>& c, double r) {
        return c + point<d>(-r, r);
    }
};

template <int d>
std::vector<vec_t<d, double>> random_points(int n, unsigned seed) {
    Random r(seed);
    std::vector<vec_t<d, double>> out;
    for (int i = 0; i < n; ++i) out.push_back(r.point<d>());
    return out;
}

// Both ends are drawn around a common centre, which bounds the length: along an axis they lie less
// than about 2 * size apart, 0.1 for a size of 0.05. Small primitives keep the boxes small, so
// that queries have something to prune.
template <int d>
std::vector<segment_t<d>> random_segments(int n, unsigned seed, double size) {
    Random r(seed);
    std::vector<segment_t<d>> out;
    for (int i = 0; i < n; ++i) {
        const vec_t<d, double> c = r.point<d>();
        // C++ leaves the order in which the two arguments are evaluated open, so either end may
        // get the first draw. Tests compare with the list itself and so do not depend on which.
        out.emplace_back(r.near(c, size), r.near(c, size));
    }
    return out;
}

std::vector<triangle_t<3>> random_triangles(int n, unsigned seed, double size = 0.05) {
    Random r(seed);
    std::vector<triangle_t<3>> out;
    for (int i = 0; i < n; ++i) {
        const v3 c = r.point<3>();
        out.emplace_back(r.near(c, size), r.near(c, size), r.near(c, size));
    }
    return out;
}

// Turns query results, which come in the tree's traversal order, into a sorted list that can be
// compared with a scan in index order. Duplicates are kept on purpose: a leaf reported twice makes
// the lists differ.
template <int d, int k>
std::vector<int> indices(const std::vector<const abb_leaf_t<d, k>*>& leaves) {
    std::vector<int> out;
    for (const auto* l : leaves) out.push_back(l->index);
    std::sort(out.begin(), out.end());
    return out;
}

// Brings a node's own box type to double coordinates so that contains can compare it with exact
// leaf boxes. The result may be larger than what lies below the node, which is why check_structure
// asks for containment and not equality.
template <int d>
box_t<d, double> widen(const abb_fbox_t<d>& f) {
    box_t<d, double> b;
    for (int i = 0; i < d; ++i) {
        b.min[i] = f.min[i];
        b.max[i] = f.max[i];
    }
    return b;
}

// n leaves carrying their input primitives and boxes, n - 1 inner nodes in
// pre-order (the root first, children after their parent), every leaf
// reached once, each child box in a parent containing every leaf below it,
// and the tree's box the union of the leaves'.
template <int d, int k>
void check_structure(const abb_tree_t<d, k>& tree,
                     const std::vector<typename abb_tree_t<d, k>::primitive_type>& input) {
    const size_t n = input.size();
    // A failed ASSERT returns from this helper alone, and the calling test goes on. It has to come
    // first, since later steps size their counters by n and expect that many leaves.
    ASSERT_EQ(tree.leaves.size(), n);
    if (n == 0) {
        EXPECT_TRUE(tree.nonleaves.empty());
        return;
    }
    // A binary tree whose inner nodes have two children each has one inner node fewer than leaves.
    // The empty case must have returned before this line, because n is unsigned and 0 - 1 would
    // wrap to a huge number.
    ASSERT_EQ(tree.nonleaves.size(), n - 1);

    // Counts how often each input index occurs among the leaves. Asking for n entries equal to 1
    // catches a repeat and the gap it causes: with n = 3 and indices 0, 0, 2 the counts are 2, 0,
    // 1, so one entry qualifies instead of three.
    std::vector<int> seen(n, 0);
    box_t<d, double> all;
    for (const auto& leaf : tree.leaves) {
        // The range checks must precede the increment below, which uses the index directly as a
        // position in seen and input.
        ASSERT_GE(leaf.index, 0);
        ASSERT_LT(leaf.index, static_cast<int>(n));
        ++seen[leaf.index];
        EXPECT_TRUE(tree.primitive(leaf) == input[leaf.index]);
        EXPECT_TRUE(tree.leaf_box(leaf).min == box_of(input[leaf.index]).min);
        EXPECT_TRUE(tree.leaf_box(leaf).max == box_of(input[leaf.index]).max);
        all.enlarge(box_of(input[leaf.index]));
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(n));
    // The exact comparison of the tree's box is made for 2D trees and for triangles. For 3D points
    // and segments the branch is discarded at compile time, so box() is not even instantiated for
    // them here.
    if constexpr (d == 2 || k == 2) {
        EXPECT_TRUE(tree.box().min == all.min);
        EXPECT_TRUE(tree.box().max == all.max);
    }

    // The exact box of everything below ref, checking on the way down.
    std::vector<int> reached(n, 0);
    // The lambda receives itself as self because it cannot use its own name inside its
    // initializer. The return type is spelled out since the recursive call needs it before it
    // could be deduced.
    const auto below = [&](const auto& self, abb_ref_t ref) -> box_t<d, double> {
        // A reference carries abb_leaf_ref as a flag: with it set, the remaining bits index
        // leaves, otherwise the value indexes nonleaves. The at() calls turn a bad reference into
        // an exception instead of a read past the end.
        if (ref & abb_leaf_ref) {
            const auto& leaf = tree.leaves.at(ref & ~abb_leaf_ref);
            ++reached[leaf.index];
            return tree.leaf_box(leaf);
        }
        const auto& inner = tree.nonleaves.at(ref);
        box_t<d, double> b;
        for (int side = 0; side < 2; ++side) {
            const abb_ref_t child = inner.child[side];
            // Pre-order numbering puts an inner child after its parent, so a reference back to an
            // ancestor would show up here. Leaf references are exempt because they index another
            // array.
            if (!(child & abb_leaf_ref)) {
                EXPECT_GT(child, ref);
            }
            const box_t<d, double> c = self(self, child);
            EXPECT_TRUE(widen(inner.box[side]).contains(c));
            b.enlarge(c);
        }
        return b;
    };
    // The walk starts at inner node 0, the root. With a single leaf there are no inner nodes, and
    // the bare flag abb_leaf_ref then names leaf 0.
    below(below, tree.nonleaves.empty() ? abb_leaf_ref : 0);
    EXPECT_EQ(std::count(reached.begin(), reached.end(), 1), static_cast<long>(n));
}

// Box queries of a tree against a scan of the input.
template <int d, int k>
void check_box_queries(const abb_tree_t<d, k>& tree,
                       const std::vector<typename abb_tree_t<d, k>::primitive_type>& input, unsigned seed) {
    Random r(seed);
    for (int q = 0; q < 100; ++q) {
        // Centres reach 0.1 beyond the unit cube and the two half extents are drawn separately, so
        // queries are lopsided boxes up to 0.2 wide, some at the rim or with few hits. Half
        // extents are not negative, which keeps min below or at max.
        const vec_t<d, double> c = r.point<d>(-0.1, 1.1);
        const box_t<d, double> query(c - r.point<d>(0, 0.1), c + r.point<d>(0, 0.1));
        std::vector<const abb_leaf_t<d, k>*> found;
        tree.intersect_box(query, found);
        std::vector<int> expected;
        // The scan runs in index order, so expected is already sorted and can be compared directly
        // with the sorted output of indices.
        for (size_t i = 0; i < input.size(); ++i)
            if (meets(box_of(input[i]), query)) expected.push_back(static_cast<int>(i));
        EXPECT_EQ(indices(found), expected) << "query " << q;
    }
}

// Brute-force segment hits of triangles by the ray/triangle test.
std::vector<std::pair<int, double>> brute_hits(const std::vector<triangle_t<3>>& tris, const v3& from,
                                               const v3& to) {
    std::vector<std::pair<int, double>> hits;
    for (size_t i = 0; i < tris.size(); ++i) {
        v3 point, normal;
        double t = 0, w1 = 0, w2 = 0;
        // The ray test knows no far end, so t <= 1 cuts it down to the segment. From z = 3 to z =
        // 1, a triangle at z = 2 gives t = 0.5 and counts, one at z = 0 gives 1.5 and does not.
        // Return codes other than 1 count as no hit.
        if (intersect_ray_triangle(segment_t<3>(from, to), tris[i], point, normal, t, w1, w2) == 1 && t <= 1)
            hits.emplace_back(static_cast<int>(i), t);
    }
    return hits;
}

std::vector<std::pair<int, double>> brute_hits(const std::vector<segment_t<2>>& segs, const v2& from,
                                               const v2& to) {
    // The segment test yields a point but no parameter, so t is recovered as the distance to the
    // hit over the query's length: from (0, 0) to (4, 0) with a hit at (1, 0) it is 0.25. The
    // query must have a length above zero.
    std::vector<std::pair<int, double>> hits;
    for (size_t i = 0; i < segs.size(); ++i) {
        v2 point;
        if (intersect_segments(from, to, segs[i][0], segs[i][1], point) == 1)
            hits.emplace_back(static_cast<int>(i), length(point - from) / length(to - from));
    }
    return hits;
}

template <int d>
void expect_same_hits(std::vector<ray_intersection_result_t<d>> found,
                      const std::vector<std::pair<int, double>>& expected) {
    // found is taken by value, so sorting it leaves the caller's vector alone. The expected list
    // is in index order already, and after the size check the two can be compared pair by pair.
    // Parameters get a tolerance because both sides may compute t by different formulas.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.leaf->index < b.leaf->index; });
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].leaf->index, expected[i].first);
        EXPECT_NEAR(found[i].t, expected[i].second, 1e-9);
    }
}

// Segment queries between random points against the brute-force hits.
template <int d, int k>
void check_segment_queries(const abb_tree_t<d, k>& tree,
                           const std::vector<typename abb_tree_t<d, k>::primitive_type>& input, Random& r) {
    for (int q = 0; q < 100; ++q) {
        // Ends range from -0.2 to 1.2 on each axis, so segments start or stop both inside and
        // outside the cloud of primitives. The two declarators are evaluated in order, so from
        // always gets the earlier draws.
        const vec_t<d, double> from = r.point<d>(-0.2, 1.2), to = r.point<d>(-0.2, 1.2);
        std::vector<ray_intersection_result_t<d>> hits;
        tree.ray_intersection(from, to, hits);
        expect_same_hits(hits, brute_hits(input, from, to));
    }
}

// Away from edges the inside test is the parity of the brute-force hits
// towards just beyond the box's maximum corner.
template <int d, int k>
void check_inside_parity(const abb_tree_t<d, k>& tree,
                         const std::vector<typename abb_tree_t<d, k>::primitive_type>& input, Random& r) {
    // The target is one unit past the maximum corner on every axis, for instance (2, 2, 2) for a
    // box ending at (1, 1, 1), and so surely outside. An odd number of crossings on the way then
    // means the start is inside. Random triangles enclose nothing, so this checks the counting
    // rule and not a geometric interior.
    const vec_t<d, double> target = tree.box().max + vec_t<d, double>(1.0);
    for (int q = 0; q < 100; ++q) {
        const vec_t<d, double> p = r.point<d>();
        EXPECT_EQ(tree.is_inside(p), brute_hits(input, p, target).size() % 2 == 1);
    }
}

// Compares the coordinates in order, first end before second, and equal segments are not less, as
// std::sort requires. The order has no geometric meaning; it merely lines up two lists produced in
// different orders.
bool segment_less(const segment_t<3>& a, const segment_t<3>& b) {
    for (int e = 0; e < 2; ++e)
        for (int i = 0; i < 3; ++i)
            if (a[e][i] != b[e][i]) return a[e][i] < b[e][i];
    return false;
}

}  // namespace

TEST(AbbTree, StructureOfEveryInstance) {
    // The sizes cover the special shapes: 0 has neither leaves nor inner nodes, 1 has a leaf
    // without inner nodes, 2 has a single inner node. 3 and 7 cannot be halved evenly, and 1000
    // gives a tree of real depth.
    for (int n : {0, 1, 2, 3, 7, 1000}) {
        const auto tris = random_triangles(n, 1);
        check_structure(abb_tree_t<3, 2>(tris), tris);
        const auto s3 = random_segments<3>(n, 2, 0.05);
        check_structure(abb_tree_t<3, 1>(s3), s3);
        const auto p3 = random_points<3>(n, 3);
        check_structure(abb_tree_t<3, 0>(p3), p3);
        const auto s2 = random_segments<2>(n, 4, 0.05);
        check_structure(abb_tree_t<2, 1>(s2), s2);
        const auto p2 = random_points<2>(n, 5);
        check_structure(abb_tree_t<2, 0>(p2), p2);
    }
}

// Each rebuild is smaller than the tree before it, 50 then 20 then 0 triangles. Leaves or inner
// nodes kept from the earlier build would break the exact counts in check_structure.
TEST(AbbTree, InitRebuilds) {
    const auto a = random_triangles(50, 6);
    const auto b = random_triangles(20, 7);
    abb_tree_t<3, 2> tree(a);
    tree.init(b);
    check_structure(tree, b);
    tree.init({});
    check_structure(tree, std::vector<triangle_t<3>>{});
}

// Built from a function of the index, a tree is the one its list gives:
// same leaves in the same order, same inner boxes.
TEST(AbbTree, InitFromAFunctionBuildsTheListsTree) {
    for (int n : {0, 1, 2, 1000}) {
        const auto tris = random_triangles(n, 8);
        abb_tree_t<3, 2> listed(tris), generated(std::vector<triangle_t<3>>{});
        generated.init(
            tris.size(),
            [](const void* list, std::size_t i) {
                return (*static_cast<const std::vector<triangle_t<3>>*>(list))[i];
            },
            &tris);
        check_structure(generated, tris);
        ASSERT_EQ(generated.leaves.size(), listed.leaves.size());
        for (std::size_t i = 0; i < listed.leaves.size(); ++i)
            EXPECT_EQ(generated.leaves[i].index, listed.leaves[i].index);
        ASSERT_EQ(generated.nonleaves.size(), listed.nonleaves.size());
        for (std::size_t i = 0; i < listed.nonleaves.size(); ++i) {
            // Comparing bytes covers the child references and both boxes of a node at once. It is
            // stricter than comparing numbers, since 0.0 and -0.0 would count as different.
            EXPECT_EQ(std::memcmp(&generated.nonleaves[i], &listed.nonleaves[i], sizeof(listed.nonleaves[i])),
                      0);
        }
        EXPECT_EQ(generated.box().min, listed.box().min);
        EXPECT_EQ(generated.box().max, listed.box().max);
    }
}

// Built over the caller's primitives, a tree is the one its copy gives and
// hands out the caller's own elements; it keeps working when moved, and its
// primitives are the caller's to change, not update_leaf's.
template <int d, int k>
void check_over(const std::vector<typename abb_tree_t<d, k>::primitive_type>& input) {
    const abb_tree_t<d, k> copied(input);
    // The tag abb_over selects building over the caller's vector without a copy, so input has to
    // outlive this tree and whatever the tree is moved into.
    abb_tree_t<d, k> source(abb_over, input);
    EXPECT_FALSE(copied.borrowed());
    EXPECT_TRUE(source.borrowed());
    const abb_tree_t<d, k> over(std::move(source));
    EXPECT_TRUE(over.borrowed());
    // Reading source after the move is deliberate: the moved-from tree must no longer claim to
    // borrow, while the new one has taken over the borrowing.
    EXPECT_FALSE(source.borrowed());
    check_structure(over, input);
    ASSERT_EQ(over.leaves.size(), copied.leaves.size());
    for (std::size_t i = 0; i < over.leaves.size(); ++i) {
        EXPECT_EQ(over.leaves[i].index, copied.leaves[i].index);
        // Comparing addresses and not values proves that primitive() returns the caller's element
        // itself; an equal copy would fail here.
        EXPECT_EQ(&over.primitive(over.leaves[i]), &input[static_cast<std::size_t>(over.leaves[i].index)]);
    }
    ASSERT_EQ(over.nonleaves.size(), copied.nonleaves.size());
    for (std::size_t i = 0; i < over.nonleaves.size(); ++i)
        EXPECT_EQ(std::memcmp(&over.nonleaves[i], &copied.nonleaves[i], sizeof(copied.nonleaves[i])), 0);
    check_box_queries(over, input, 70);
    // Only instances with a segment query can run these checks, and the constexpr branch keeps the
    // calls from being compiled for the others. Both helpers share r, so the parity check
    // continues with fresh draws.
    if constexpr (abb_detail::has_segment_query<d, k>) {
        Random r(71);
        check_segment_queries(over, input, r);
        check_inside_parity(over, input, r);
    }
}

TEST(AbbTree, TreesOverTheCallersPrimitivesAnswerAsTheirCopies) {
    const auto tris = random_triangles(3000, 72);
    check_over<3, 2>(tris);
    // The temporary list lives until check_over returns, which is long enough because the tree
    // borrowing it is local to that function. tris is a named variable since trees further down
    // borrow it as well.
    check_over<3, 1>(random_segments<3>(2000, 73, 0.05));
    check_over<3, 0>(random_points<3>(2000, 74));
    check_over<2, 1>(random_segments<2>(2000, 75, 0.02));
    check_over<2, 0>(random_points<2>(2000, 76));

    const abb_tree_t<3, 2> over(abb_over, tris), copied(tris);
    Random r(77);
    for (int q = 0; q < 30; ++q) {
        const v3 point = r.point<3>(), normal = r.point<3>(-1, 1);
        std::vector<segment_t<3>> a, b;
        over.intersect_plane(point, normal, a);
        copied.intersect_plane(point, normal, b);
        ASSERT_EQ(a.size(), b.size());
        // The cuts are compared without sorting. Both trees have the same layout, so they must
        // visit triangles in the same order and produce the same sequence, not just the same set.
        EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin()));
        const v3 p = r.point<3>(-0.3, 1.3);
        EXPECT_EQ(over.closest(p, kInf)->index, copied.closest(p, kInf)->index);
    }

    // update_leaf would change the caller's primitives behind its back.
    abb_tree_t<3, 2> tree(abb_over, tris);
    EXPECT_THROW(tree.update_leaf(3, tris[3], tris[4]), data_error);
    // Rebuilt from a list it keeps a copy again, and over a list it drops it.
    auto changing = random_triangles(500, 78);
    tree.init(changing);
    EXPECT_FALSE(tree.borrowed());
    // The original value is saved before the list is altered. The tree must still return it for
    // index 0, which shows that init took a copy and did not go on referring to the caller's list.
    const triangle_t<3> first = changing[0];
    changing[0] = changing[1];
    EXPECT_TRUE(tree.primitive(*std::find_if(tree.leaves.begin(), tree.leaves.end(),
                                             [](const auto& l) { return l.index == 0; })) == first);
    tree.init_over(tris);
    check_structure(tree, tris);
}

TEST(AbbTree, IdenticalBoxesSplitByPosition) {
    // No plane can separate coinciding points, so building must still end and yield a full tree.
    // The query box is that same point, with zero size, and has to report all hundred leaves.
    const std::vector<v3> same(100, v3(0.5, 0.5, 0.5));
    abb_tree_t<3, 0> tree(same);
    check_structure(tree, same);
    std::vector<const abb_leaf_t<3, 0>*> found;
    tree.intersect_box(box_t<3, double>(v3(0.5, 0.5, 0.5), v3(0.5, 0.5, 0.5)), found);
    EXPECT_EQ(found.size(), 100u);

    const std::vector<triangle_t<3>> tris(33, triangle_t<3>(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)));
    abb_tree_t<3, 2> ttree(tris);
    check_structure(ttree, tris);
    // All 33 triangles are equally near, so the test asks for some answer and leaves open which
    // leaf wins the tie.
    ASSERT_NE(ttree.closest(v3(0.2, 0.2, 1), kInf), nullptr);
}

TEST(AbbTree, EmptyTrees) {
    abb_tree_t<3, 2> t32({});
    abb_tree_t<3, 1> t31({});
    abb_tree_t<3, 0> t30({});
    abb_tree_t<2, 1> t21({});
    abb_tree_t<2, 0> t20({});
    EXPECT_TRUE(t32.leaves.empty());
    EXPECT_TRUE(t32.nonleaves.empty());
    for (int i = 0; i < 3; ++i) {
        // The empty box is stored inside out, min at the largest double and max at the lowest. The
        // first primitive added then replaces both bounds: min(DBL_MAX, 3) and max(-DBL_MAX, 3)
        // are both 3.
        EXPECT_EQ(t32.box().min[i], DBL_MAX);
        EXPECT_EQ(t32.box().max[i], -DBL_MAX);
    }
    EXPECT_TRUE(t21.box().empty());
    EXPECT_TRUE(t20.box().empty());

    std::vector<ray_intersection_result_t<3>> hits3;
    t32.ray_intersection(v3(-1, -1, -1), v3(2, 2, 2), hits3);
    EXPECT_TRUE(hits3.empty());
    std::vector<ray_intersection_result_t<2>> hits2;
    t21.ray_intersection(v2(-1, -1), v2(2, 2), hits2);
    EXPECT_TRUE(hits2.empty());
    EXPECT_FALSE(t32.is_inside(v3(0, 0, 0)));
    EXPECT_FALSE(t21.is_inside(v2(0, 0)));
    std::vector<segment_t<3>> cut;
    t32.intersect_plane(v3(0, 0, 0), v3(0, 0, 1), cut);
    EXPECT_TRUE(cut.empty());
    EXPECT_EQ(t32.closest(v3(0, 0, 0), kInf), nullptr);

    // The query spans nearly the whole range of doubles, so a stray leaf with ordinary coordinates
    // would be reported.
    const box_t<3, double> all(v3(-1e300, -1e300, -1e300), v3(1e300, 1e300, 1e300));
    std::vector<const abb_leaf_t<3, 1>*> l31;
    std::vector<const abb_leaf_t<3, 0>*> l30;
    std::vector<const abb_leaf_t<2, 1>*> l21;
    std::vector<const abb_leaf_t<2, 0>*> l20;
    t31.intersect_box(all, l31);
    t30.intersect_box(all, l30);
    t21.intersect_box(box_t<2, double>(v2(-1e300, -1e300), v2(1e300, 1e300)), l21);
    t20.intersect_box(box_t<2, double>(v2(-1e300, -1e300), v2(1e300, 1e300)), l20);
    EXPECT_TRUE(l31.empty() && l30.empty() && l21.empty() && l20.empty());

    EXPECT_THROW(t32.update_leaf(0, triangle_t<3>(), triangle_t<3>()), data_error);
}

TEST(AbbTree, OneLeaf) {
    const triangle_t<3> t(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    abb_tree_t<3, 2> tree({t});
    ASSERT_EQ(tree.leaves.size(), 1u);
    EXPECT_TRUE(tree.nonleaves.empty());
    EXPECT_EQ(tree.box().max, v3(1, 1, 0));
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(v3(0.25, 0.25, 1), v3(0.25, 0.25, -1), hits);
    ASSERT_EQ(hits.size(), 1u);
    // Results hold pointers into the tree's own leaves, so the comparison is by address. Such
    // pointers are of use only as long as the tree keeps those leaves.
    EXPECT_EQ(hits[0].leaf, &tree.leaves[0]);
    EXPECT_EQ(tree.closest(v3(0, 0, 3), kInf), &tree.leaves[0]);
    std::vector<segment_t<3>> cut;
    // The plane x = 0.5 cuts this triangle from (0.5, 0, 0) to (0.5, 0.5, 0); the check pins which
    // of the two ends comes first.
    tree.intersect_plane(v3(0.5, 0, 0), v3(1, 0, 0), cut);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0][0], v3(0.5, 0, 0));

    abb_tree_t<2, 0> points({v2(3, 4)});
    EXPECT_EQ(points.leaves.size(), 1u);
    EXPECT_TRUE(points.nonleaves.empty());
    EXPECT_EQ(points.box().min, v2(3, 4));
}

TEST(AbbTree, RandomTrianglesMatchBruteForce) {
    const auto tris = random_triangles(10000, 42);
    abb_tree_t<3, 2> tree(tris);
    check_structure(tree, tris);
    check_box_queries(tree, tris, 43);
    Random r(44);
    check_segment_queries(tree, tris, r);

    for (int q = 0; q < 30; ++q) {
        const v3 point = r.point<3>(), normal = r.point<3>(-1, 1);
        std::vector<segment_t<3>> cut, expected;
        tree.intersect_plane(point, normal, cut);
        for (const auto& t : tris) {
            segment_t<3> s;
            if (is_intersect_triangle_plane(t, plane_t(point, normal), &s)) expected.push_back(s);
        }
        // The tree lists cuts in traversal order and the scan in index order, so both are sorted
        // first. After that the coordinates must match exactly, with no tolerance.
        std::sort(cut.begin(), cut.end(), segment_less);
        std::sort(expected.begin(), expected.end(), segment_less);
        ASSERT_EQ(cut.size(), expected.size());
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), expected.begin()));
        // Without this a plane that misses everything would pass by comparing two empty lists.
        EXPECT_GT(cut.size(), 0u);
    }

    for (int q = 0; q < 200; ++q) {
        const v3 p = r.point<3>(-0.3, 1.3);
        // Odd rounds search without a limit; even rounds allow 0.02, small enough that some
        // searches may find nothing, so the null result can be compared as well.
        const double limit = q % 2 ? kInf : 0.02;
        const abb_leaf_t<3, 2>* best = tree.closest(p, limit);
        int expected = -1;
        double expected_distance = limit;
        for (size_t i = 0; i < tris.size(); ++i) {
            const double dist = triangle_point_distance(p, tris[i]);
            // Starting from the limit with a strict comparison gives the scan the rule
            // ClosestRespectsTheLimit expects of the tree: a triangle exactly at the limit is not
            // taken. Among equal distances the scan keeps the lowest index.
            if (dist < expected_distance) {
                expected_distance = dist;
                expected = static_cast<int>(i);
            }
        }
        if (expected < 0) {
            EXPECT_EQ(best, nullptr);
        } else {
            ASSERT_NE(best, nullptr);
            EXPECT_EQ(best->index, expected);
        }
    }

    check_inside_parity(tree, tris, r);
}

TEST(AbbTree, RandomSegments2dMatchBruteForce) {
    const auto segs = random_segments<2>(10000, 50, 0.02);
    abb_tree_t<2, 1> tree(segs);
    check_structure(tree, segs);
    check_box_queries(tree, segs, 51);
    Random r(52);
    check_segment_queries(tree, segs, r);
    check_inside_parity(tree, segs, r);
}

TEST(AbbTree, RandomPointsAndSegmentsMatchBruteForce) {
    const auto s3 = random_segments<3>(10000, 60, 0.05);
    check_box_queries(abb_tree_t<3, 1>(s3), s3, 61);
    const auto p3 = random_points<3>(10000, 62);
    check_box_queries(abb_tree_t<3, 0>(p3), p3, 63);
    const auto p2 = random_points<2>(10000, 64);
    check_box_queries(abb_tree_t<2, 0>(p2), p2, 65);
}

TEST(AbbTree, BoxQueryCountsTouchingBoxes) {
    abb_tree_t<3, 0> points({v3(1, 1, 1), v3(1, 0.5, 0.5), v3(1, 1, 0.5), v3(1.001, 1, 1)});
    std::vector<const abb_leaf_t<3, 0>*> found;
    points.intersect_box(box_t<3, double>(v3(0, 0, 0), v3(1, 1, 1)), found);  // corner, face, edge
    EXPECT_EQ(indices(found), (std::vector<int>{0, 1, 2}));

    // The first segment's box starts at x = 2, where the query ends, so it counts. The second
    // touches the query in y at 0 but ends at x = -0.5, so one separated axis is enough to leave
    // it out.
    abb_tree_t<2, 1> segs({segment_t<2>(v2(2, 0), v2(3, 1)), segment_t<2>(v2(-1, -1), v2(-0.5, 0))});
    std::vector<const abb_leaf_t<2, 1>*> found2;
    segs.intersect_box(box_t<2, double>(v2(0, 0), v2(2, 2)), found2);
    EXPECT_EQ(indices(found2), (std::vector<int>{0}));
}

TEST(AbbTree, SegmentQueryEndsAndRecordFields) {
    std::vector<triangle_t<3>> tris = random_triangles(50, 70);
    const triangle_t<3> t(v3(0, 0, 2), v3(1, 0, 2), v3(0, 1, 2));  // normal +z
    tris.push_back(t);
    abb_tree_t<3, 2> tree(tris);
    // The random triangles stay near the unit cube and t lies above them at z = 2 with index 50.
    // Queries starting or ending at z = 1 may come near the others, so only hits on t are passed
    // on.
    auto hits_on_t = [&](const v3& from, const v3& to) {
        std::vector<ray_intersection_result_t<3>> hits, out;
        tree.ray_intersection(from, to, hits);
        for (const auto& h : hits)
            if (h.leaf->index == 50) out.push_back(h);
        return out;
    };

    auto h = hits_on_t(v3(0.25, 0.5, 3), v3(0.25, 0.5, 2));  // ends on the triangle
    ASSERT_EQ(h.size(), 1u);
    EXPECT_DOUBLE_EQ(h[0].t, 1);
    EXPECT_NEAR(h[0].point[0], 0.25, 1e-15);
    EXPECT_NEAR(h[0].point[1], 0.5, 1e-15);
    // The weights follow the order of the vertices: 0.25 * (0, 0) + 0.25 * (1, 0) + 0.5 * (0, 1)
    // gives the hit (0.25, 0.5).
    EXPECT_NEAR(h[0].barycentric[0], 0.25, 1e-15);
    EXPECT_NEAR(h[0].barycentric[1], 0.25, 1e-15);
    EXPECT_NEAR(h[0].barycentric[2], 0.5, 1e-15);
    EXPECT_FALSE(h[0].grazing);
    // From the normal's side the formula (direction . (p2-p1)x(p1-p0) >= 0)
    // reports back-facing; from below it does not.
    EXPECT_TRUE(h[0].back_facing);
    h = hits_on_t(v3(0.25, 0.5, 1), v3(0.25, 0.5, 2.5));
    ASSERT_EQ(h.size(), 1u);
    EXPECT_FALSE(h[0].back_facing);

    h = hits_on_t(v3(0.25, 0.5, 2), v3(0.25, 0.5, 1));  // starts on it
    ASSERT_EQ(h.size(), 1u);
    EXPECT_DOUBLE_EQ(h[0].t, 0);
    EXPECT_TRUE(hits_on_t(v3(0.25, 0.5, 3), v3(0.25, 0.5, 2.001)).empty());  // stops short

    // z falls by just 2e-9 over a run of 2 in x and passes 2 halfway, at x = 0.5, hence t near
    // 0.5. Rounding near 2 is about 2e-16, which divided by 2e-9 shifts t by some 1e-7; the
    // tolerance of 1e-6 allows for that.
    h = hits_on_t(v3(-0.5, 0.25, 2 + 1e-9), v3(1.5, 0.25, 2 - 1e-9));  // nearly parallel
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].grazing);
    EXPECT_NEAR(h[0].t, 0.5, 1e-6);
}

TEST(AbbTree, SegmentInAFacePlaneOfABoxIsNotPruned) {
    // The query runs in the plane of a box face (0 * inf in the slab test);
    // whichever axis that is, the touching primitive is found.
    abb_tree_t<2, 1> segs({segment_t<2>(v2(0, 0), v2(1, 1)), segment_t<2>(v2(5, 5), v2(6, 7))});
    for (const auto& [from, to] : {std::pair(v2(0, -1), v2(0, 2)), std::pair(v2(-1, 0), v2(2, 0))}) {
        std::vector<ray_intersection_result_t<2>> hits;
        segs.ray_intersection(from, to, hits);
        ASSERT_EQ(hits.size(), 1u) << from[0] << "," << from[1];
        EXPECT_EQ(hits[0].leaf->index, 0);
        EXPECT_EQ(hits[0].point, v2(0, 0));
    }

    // In space: the hit lies on the triangle's first edge (where the weights
    // are exact), in the plane x = 0, then y = 0.
    const triangle_t<3> far(v3(5, 5, 5), v3(6, 5, 5), v3(5, 6, 5));
    abb_tree_t<3, 2> on_x({triangle_t<3>(v3(0, 0, 0), v3(0, 1, 0), v3(1, 0, 0)), far});
    abb_tree_t<3, 2> on_y({triangle_t<3>(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)), far});
    std::vector<ray_intersection_result_t<3>> hits;
    on_x.ray_intersection(v3(0, 0.5, 1), v3(0, 0.5, -1), hits);
    // The second query uses the same vector without clearing it, and two hits are expected:
    // ray_intersection appends to what is there.
    on_y.ray_intersection(v3(0.5, 0, 1), v3(0.5, 0, -1), hits);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].point, v3(0, 0.5, 0));
    EXPECT_EQ(hits[1].point, v3(0.5, 0, 0));
}

TEST(AbbTree, CollinearOverlapRecordsTheNearEnd) {
    abb_tree_t<2, 1> tree({segment_t<2>(v2(1, 0), v2(3, 0))});
    // The near end is the first shared point as seen from the query's start. Going from 4 to 0,
    // segment 1..3 is first met at 3, so t = (4 - 3) / 4 = 0.25. A query starting within the
    // overlap, at 2, reports its own start with t = 0.
    struct Case {
        v2 from, to, point;
        double t;
    } cases[] = {
        {v2(0, 0), v2(4, 0), v2(1, 0), 0.25},
        {v2(4, 0), v2(0, 0), v2(3, 0), 0.25},
        {v2(2, 0), v2(5, 0), v2(2, 0), 0},
    };
    for (const Case& c : cases) {
        std::vector<ray_intersection_result_t<2>> hits;
        tree.ray_intersection(c.from, c.to, hits);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].point, c.point);
        EXPECT_DOUBLE_EQ(hits[0].t, c.t);
    }
}

TEST(AbbTree, InsideClosedCube) {
    abb_tree_t<3, 2> tree(shapes::triangles(shapes::cube()));
    struct Case {
        v3 p;
        bool inside;
    } cases[] = {
        {v3(0.5, 0.5, 0.5), true},    // the test segment runs through the corner (1, 1, 1)
        {v3(0.5, 0.25, 0.25), true},  // through the diagonal edge of the face x = 1
        {v3(0.3, 0.6, 0.2), true},   {v3(0.9, 0.1, 0.8), true},
        {v3(2, 2, 2), false},       // beyond the maximum corner
        {v3(-1, 0.5, 0.5), false},  // passes through the vertex (0, 1, 1) from outside
        {v3(-0.5, 0, 0), false},    // enters by a face, leaves by the edge y = z = 1
        {v3(0.5, 0.5, -1), false},   {v3(1.5, 0.5, 0.5), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.is_inside(c.p), c.inside) << c.p[0] << "," << c.p[1] << "," << c.p[2];

    // The plain parity of the first test segment is wrong at the corner: it
    // is why the test casts again.
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(v3(0.5, 0.5, 0.5), v3(2, 2, 2), hits);
    EXPECT_NE(hits.size(), 1u);
}

TEST(AbbTree, InsideClosedSphere) {
    const auto tris = shapes::triangles(shapes::uv_sphere(64, 32));
    abb_tree_t<3, 2> tree(tris);
    EXPECT_TRUE(tree.is_inside(v3(0, 0, 0)));  // along the diagonal: through a meridian edge
    EXPECT_TRUE(tree.is_inside(v3(0, 0, 0.9)));
    EXPECT_FALSE(tree.is_inside(v3(0, 0, 1.1)));
    Random r(80);
    int inside = 0;
    for (int q = 0; q < 300; ++q) {
        const v3 p = r.point<3>(-1.3, 1.3);
        const double radius = length(p);
        // The mesh is made of flat facets that dip slightly below radius 1, so points close to the
        // surface may be inside the sphere but outside the mesh. A band of 0.01 on either side is
        // skipped.
        if (std::fabs(radius - 1) < 0.01) continue;
        EXPECT_EQ(tree.is_inside(p), radius < 1) << p[0] << "," << p[1] << "," << p[2];
        inside += radius < 1;
    }
    // Guards against a sample with hardly any inner points. The ball fills about 4.19 of the
    // cube's 17.6 units of volume, so roughly 70 of the 300 points should be inside.
    EXPECT_GT(inside, 50);
}

// The inside test over triangles held outside a tree answers as the tree
// does, at the cube's corners and edges (where it must cast again) and on a
// sphere, with the triangles counted in reverse.
TEST(AbbTree, InsideOverTrianglesKeptElsewhereMatchesTheTree) {
    struct Context {
        std::vector<triangle_t<3>> tris;
        box_t<3, double> bounds;
    };
    // Plays the tree's part for abb_is_inside: it returns the number of crossings along the given
    // ray and hands ambiguous on to abb_crossing without touching it otherwise. The context
    // pointer is cast unchecked, so it must point to a Context.
    const auto count = [](const void* context, const ray_t<3>& ray, bool& ambiguous) {
        const auto& c = *static_cast<const Context*>(context);
        int n = 0;
        for (auto t = c.tris.rbegin(); t != c.tris.rend(); ++t) {
            const box_t<3, double> b(vmin(vmin((*t)[0], (*t)[1]), (*t)[2]),
                                     vmax(vmax((*t)[0], (*t)[1]), (*t)[2]));
            // Triangles whose box the ray misses are skipped before the crossing test, as a tree
            // would prune them; the box is rebuilt from the three corners each time.
            if (abb_ray_meets(ray, b)) n += abb_crossing(*t, ray, ambiguous);
        }
        return n;
    };
    Random r(81);
    for (const auto& shape : {shapes::cube(), shapes::uv_sphere(32, 16)}) {
        Context c{shapes::triangles(shape), {}};
        const abb_tree_t<3, 2> tree(c.tris);
        // The bounds are taken from the tree so that both inside tests start from the same box;
        // until this line they are the default box.
        c.bounds = tree.box();
        std::vector<v3> points = {v3(0.5, 0.5, 0.5), v3(0.5, 0.25, 0.25), v3(-1, 0.5, 0.5),
                                  v3(-0.5, 0, 0),    v3(0, 0, 0),         v3(2, 2, 2)};
        for (int q = 0; q < 100; ++q) points.push_back(r.point<3>(-1.3, 1.3));
        int inside = 0;
        for (const v3& p : points) {
            const bool expected = tree.is_inside(p);
            EXPECT_EQ(abb_is_inside(c.bounds, p, count, &c), expected) << p[0] << "," << p[1] << "," << p[2];
            inside += expected;
        }
        EXPECT_GT(inside, 3);
    }
}

TEST(AbbTree, InsidePolygons) {
    abb_tree_t<2, 1> square(shapes::segments(shapes::Polygon{{shapes::rectangle_ring(0, 0, 1, 1)}}));
    EXPECT_TRUE(square.is_inside(v2(0.5, 0.5)));  // the test segment runs through (1, 1)
    EXPECT_TRUE(square.is_inside(v2(0.5, 0.25)));
    EXPECT_FALSE(square.is_inside(v2(0.5, -1)));  // touches the corner (1, 0) from outside
    EXPECT_FALSE(square.is_inside(v2(-0.5, 0.25)));
    EXPECT_FALSE(square.is_inside(v2(-1, -1)));  // along the diagonal through two corners

    abb_tree_t<2, 1> disc(shapes::segments(shapes::Polygon{{shapes::regular_ring(0, 0, 1, 256)}}));
    EXPECT_TRUE(disc.is_inside(v2(0, 0)));  // through the vertex at 45 degrees
    Random r(81);
    for (int q = 0; q < 300; ++q) {
        const v2 p = r.point<2>(-1.3, 1.3);
        // A polygon of 256 sides dips below the unit circle by 1 - cos(pi / 256), about 0.00008.
        // Skipping 0.001 on either side leaves points for which the circle and the polygon agree.
        if (std::fabs(length(p) - 1) < 0.001) continue;
        EXPECT_EQ(disc.is_inside(p), length(p) < 1) << p[0] << "," << p[1];
    }
}

TEST(AbbTree, PlaneQuery) {
    abb_tree_t<3, 2> tree({triangle_t<3>(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 1)),
                           triangle_t<3>(v3(0, 0, -1), v3(1, 0, -1), v3(0, 1, -2))});
    std::vector<segment_t<3>> cut;
    // A plane in the top face of the boxes is visited: it meets a vertex.
    EXPECT_THROW(tree.intersect_plane(v3(0, 0, 1), v3(0, 0, 1), cut), degeneracy_error);
    // Cleared because intersect_plane demands an empty result vector, and the call that threw
    // makes no promise here about what it left behind.
    cut.clear();
    tree.intersect_plane(v3(0, 0, 1 + 1e-9), v3(0, 0, 1), cut);
    EXPECT_TRUE(cut.empty());
    tree.intersect_plane(v3(0, 0, 0.5), v3(0, 0, -4), cut);  // any normal length or sign
    ASSERT_EQ(cut.size(), 1u);

    try {
        // The vector still holds the cut from the previous call, so this one must be refused.
        // Unlike ray_intersection, intersect_plane does not append, and the size check at the end
        // shows that the refusal left the earlier cut in place.
        tree.intersect_plane(v3(0, 0, 0.5), v3(0, 0, 1), cut);
        FAIL() << "no exception";
    } catch (const data_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(":intersect_plane:"), std::string::npos) << what;
        EXPECT_NE(what.find("condition = !result.size()"), std::string::npos) << what;
    }
    EXPECT_EQ(cut.size(), 1u);
}

TEST(AbbTree, ClosestRespectsTheLimit) {
    abb_tree_t<3, 2> tree({triangle_t<3>(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)),
                           triangle_t<3>(v3(0, 0, 3), v3(1, 0, 3), v3(0, 1, 3))});
    const v3 p(0.2, 0.2, 1);
    ASSERT_NE(tree.closest(p, kInf), nullptr);
    EXPECT_EQ(tree.closest(p, kInf)->index, 0);
    EXPECT_EQ(tree.closest(p, 0.5), nullptr);
    EXPECT_EQ(tree.closest(p, 1), nullptr);  // exactly at the limit: not strictly nearer
    EXPECT_EQ(tree.closest(p, 1.0000001)->index, 0);
    // This point is 0.5 below the upper triangle and 2.5 above the lower one, so with a limit of 1
    // only index 1 qualifies.
    EXPECT_EQ(tree.closest(v3(0.2, 0.2, 2.5), 1)->index, 1);
}

TEST(AbbTree, UpdateLeafMovesATriangle) {
    auto tris = random_triangles(1000, 90);
    abb_tree_t<3, 2> tree(tris);
    const triangle_t<3> moved(v3(5, 5, 5), v3(6, 5, 5), v3(5, 6, 5.5));
    // The caller passes the old primitive along with the index, because the leaf is searched for
    // by the old one's box. The new place is far from the unit cube, so the queries below can meet
    // no other triangle.
    tree.update_leaf(17, tris[17], moved);
    tris[17] = moved;

    std::vector<const abb_leaf_t<3, 2>*> found;
    tree.intersect_box(box_t<3, double>(v3(5.2, 5.2, 5), v3(5.3, 5.3, 6)), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->index, 17);
    EXPECT_TRUE(tree.primitive(*found[0]) == moved);

    std::vector<segment_t<3>> cut;
    tree.intersect_plane(v3(5.5, 0, 0), v3(1, 0, 0), cut);
    EXPECT_EQ(cut.size(), 1u);
    std::vector<ray_intersection_result_t<3>> hits;
    tree.ray_intersection(v3(5.2, 5.2, 9), v3(5.2, 5.2, 0), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].leaf->index, 17);
    EXPECT_EQ(tree.closest(v3(5.1, 5.1, 7), kInf)->index, 17);
    EXPECT_TRUE(tree.box().contains(box_t<3, double>(v3(5, 5, 5), v3(6, 6, 5.5))));

    // Again from the new place; then a wrong old primitive is refused.
    const triangle_t<3> back(v3(0.1, 0.1, 0.1), v3(0.2, 0.1, 0.1), v3(0.1, 0.2, 0.1));
    tree.update_leaf(17, moved, back);
    // The point lies in the triangle's plane and within its edges, so its distance is zero up to
    // rounding. The tiny limit rules out a neighbour that is merely close.
    EXPECT_EQ(tree.closest(v3(0.12, 0.12, 0.1), 1e-9)->index, 17);
    // An old primitive outside every box on the way, or an unknown index, is
    // refused and changes nothing.
    const box_t<3, double> before = tree.box();
    const triangle_t<3> far(v3(50, 50, 50), v3(51, 50, 50), v3(50, 51, 50));
    // The box is recorded beforehand and compared after both refusals, since an update that
    // widened nodes before failing would show up as a larger tree box.
    EXPECT_THROW(tree.update_leaf(17, far, far), data_error);
    EXPECT_THROW(tree.update_leaf(1000, tris[3], far), data_error);
    EXPECT_TRUE(tree.box().min == before.min && tree.box().max == before.max);
}

// A tree moved over one already updated takes its own leaf table along: the
// other's would send an update to a slot of the wrong tree.
TEST(AbbTree, UpdateLeafAfterAMove) {
    const auto small = random_triangles(50, 91);
    const auto tris = random_triangles(1000, 90);
    abb_tree_t<3, 2> tree(small);
    // Replacing a triangle by itself leaves the geometry as it was. It is done so that both trees
    // have been through update_leaf before one is moved over the other.
    tree.update_leaf(3, small[3], small[3]);
    abb_tree_t<3, 2> big(tris);
    big.update_leaf(17, tris[17], tris[17]);
    tree = std::move(big);
    const triangle_t<3> moved(v3(5, 5, 5), v3(6, 5, 5), v3(5, 6, 5.5));
    // Index 700 does not exist in the first tree of 50, so the update can succeed only with what
    // came along from the larger tree.
    tree.update_leaf(700, tris[700], moved);
    EXPECT_EQ(tree.closest(v3(5.1, 5.1, 7), kInf)->index, 700);
    abb_tree_t<3, 2> taken(std::move(tree));
    taken.update_leaf(700, moved, tris[700]);
    // With triangle 700 back at its old place, another one should be nearest to this far point.
    // That rests on the fixed seed: if the input changes, 700 might by chance be the nearest
    // again.
    EXPECT_NE(taken.closest(v3(5.1, 5.1, 7), kInf)->index, 700);
}

TEST(AbbTree, PathSearchAmongEqualBoxes) {
    // Every leaf has the same box, so the search descends into subtrees that
    // do not hold the leaf: none of their nodes may stay on the path.
    const triangle_t<3> t(v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0));
    const box_t<3, double> b(v3(0, 0, 0), v3(1, 1, 0));
    abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>(9, t));
    // The loop runs one past the last index on purpose. For index 9 the search goes through leaves
    // that all match by box but not by index, and must give back an empty path.
    for (int i = 0; i <= 9; ++i) {
        std::vector<abb_ref_t> path;
        const bool found = tree.find_path_to_leaf(i, b, path);
        if (i == 9) {
            EXPECT_FALSE(found);
            EXPECT_TRUE(path.empty());
            continue;
        }
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(path.front(), 0u);  // the root
        ASSERT_TRUE(path.back() & abb_leaf_ref);
        EXPECT_EQ(tree.leaves[path.back() & ~abb_leaf_ref].index, i);
        // Consecutive entries must be linked as parent and child. A node left over from an
        // abandoned subtree would break the chain at the point where the search turned back.
        for (size_t j = 0; j + 1 < path.size(); ++j) {
            ASSERT_FALSE(path[j] & abb_leaf_ref) << i;
            const auto& inner = tree.nonleaves[path[j]];
            EXPECT_TRUE(path[j + 1] == inner.child[0] || path[j + 1] == inner.child[1]) << i;
        }
    }
    // Moving the last leaf, reached after all the others, widens no other.
    tree.update_leaf(8, t, triangle_t<3>(v3(5, 5, 5), v3(6, 5, 5), v3(5, 6, 5)));
    std::vector<const abb_leaf_t<3, 2>*> found;
    tree.intersect_box(box_t<3, double>(v3(5, 5, 5), v3(6, 6, 5)), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->index, 8);
}

TEST(AbbTree, UpdateLeafOfPointsAndSegments) {
    auto segs = random_segments<3>(500, 92, 0.05);
    abb_tree_t<3, 1> stree(segs);
    const segment_t<3> s(v3(-3, -3, -3), v3(-2, -3, -3));
    stree.update_leaf(5, segs[5], s);
    std::vector<const abb_leaf_t<3, 1>*> found;
    // The query is the midpoint of the moved segment. The segment's box is flat in y and z, so the
    // hit depends on touching boxes being counted.
    stree.intersect_box(box_t<3, double>(v3(-2.5, -3, -3), v3(-2.5, -3, -3)), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->index, 5);

    auto pts = random_points<3>(500, 93);
    abb_tree_t<3, 0> ptree(pts);
    ptree.update_leaf(7, pts[7], v3(9, 9, 9));
    std::vector<const abb_leaf_t<3, 0>*> pfound;
    ptree.intersect_box(box_t<3, double>(v3(8, 8, 8), v3(10, 10, 10)), pfound);
    ASSERT_EQ(pfound.size(), 1u);
    EXPECT_EQ(pfound[0]->index, 7);
    EXPECT_EQ(ptree.primitive(*pfound[0]), v3(9, 9, 9));
}

TEST(AbbTree, MovedTreesKeepAnswering) {
    const auto tris = random_triangles(2000, 100);
    abb_tree_t<3, 2> source(tris);
    const v3 p(0.5, 0.5, 0.5);
    // The answer is recorded before the move because the source is empty afterwards; the moved
    // tree has to give the same index.
    const int nearest = source.closest(p, kInf)->index;

    abb_tree_t<3, 2> moved(std::move(source));
    check_structure(moved, tris);
    check_box_queries(moved, tris, 101);
    EXPECT_EQ(moved.closest(p, kInf)->index, nearest);
    // The source is left empty and can be built again.
    check_structure(source, std::vector<triangle_t<3>>{});
    EXPECT_TRUE(source.box().empty());
    EXPECT_EQ(source.closest(p, kInf), nullptr);
    source.init(tris);
    check_structure(source, tris);

    abb_tree_t<3, 2> assigned({});
    assigned = std::move(moved);
    Random r(102);
    check_segment_queries(assigned, tris, r);
    EXPECT_TRUE(moved.leaves.empty() && moved.nonleaves.empty());

    // Trees held by value in a growing vector move on every reallocation.
    std::vector<abb_tree_t<2, 1>> trees;
    std::vector<std::vector<segment_t<2>>> inputs;
    for (unsigned i = 0; i < 20; ++i) {
        inputs.push_back(random_segments<2>(50 + i, 110 + i, 0.05));
        // The tree copies its list here, so it is unaffected when inputs reallocates. Sizes and
        // seeds differ from tree to tree, so contents mixed up during a move would not match their
        // own input.
        trees.emplace_back(inputs.back());
    }
    for (size_t i = 0; i < trees.size(); ++i) {
        check_structure(trees[i], inputs[i]);
        check_box_queries(trees[i], inputs[i], 130 + static_cast<unsigned>(i));
    }
}

TEST(AbbTree, SegmentEndingOnAPrimitiveFindsIt) {
    // The box test's parameter for the end point rounds to just past 1;
    // the segment's own test hits at t = 1.
    const double y = -113023.58589920343;
    // The query ends exactly on the first segment's far end. The second, distant segment gives the
    // tree an inner node, so that the box test is actually on the path to the hit.
    abb_tree_t<2, 1> tree({segment_t<2>(v2(1, 1), v2(1, y)), segment_t<2>(v2(5, 5), v2(6, 7))});
    std::vector<ray_intersection_result_t<2>> hits;
    tree.ray_intersection(v2(3, 3), v2(1, y), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].leaf->index, 0);
    EXPECT_DOUBLE_EQ(hits[0].t, 1);
}

TEST(AbbTree, BoxesExactAtCoordinatesFloatsCannotHold) {
    // Far from the origin, with steps no float resolves: a query box that
    // only touches a primitive still finds it, one a step away does not.
    std::vector<v3> pts;
    // Floats near 1e6 are 0.0625 apart, while the whole list spans just 2e-5 in x, so as floats
    // all x values coincide. Doubles there are about 1e-10 apart and keep the steps of 1e-7
    // distinct.
    for (int i = 0; i < 200; ++i) pts.emplace_back(1e6 + i * 1e-7, -3e5 - i * 3e-8, 0.1 + i * 1e-12);
    abb_tree_t<3, 0> tree(pts);
    check_structure(tree, pts);
    for (int i = 0; i < 200; i += 7) {
        // The smallest possible step to the right of point i. The query built from it is 1e-9
        // wide, far less than the 1e-7 to the next point, and so must find nothing.
        const v3 up(std::nextafter(pts[i][0], kInf), pts[i][1], pts[i][2]);
        struct Case {
            box_t<3, double> query;
            std::vector<int> expected;
        } cases[] = {
            {box_t<3, double>(pts[i], pts[i]), {i}},
            {box_t<3, double>(up, up + v3(1e-9, 0, 0)), {}},
            {box_t<3, double>(v3(pts[i][0], pts[i][1] - 1, pts[i][2]), pts[i] + v3(1, 0, 1)),
             {}},  // i and later
        };
        // With growing index x and z rise while y falls. The third query extends from point i
        // towards larger x and z and smaller y, so it holds point i, on its border, and all points
        // after it.
        for (int j = i; j < 200; ++j) cases[2].expected.push_back(j);
        for (const Case& c : cases) {
            std::vector<const abb_leaf_t<3, 0>*> found;
            tree.intersect_box(c.query, found);
            EXPECT_EQ(indices(found), c.expected) << i;
        }
    }

    std::vector<triangle_t<3>> tris;
    for (int i = 0; i < 300; ++i) {
        const v3 c(1e6 + i * 3e-7, 2e5, -7e5 + (i % 17) * 1e-7);
        tris.emplace_back(c, c + v3(2e-7, 0, 0), c + v3(0, 2e-7, 1e-7));
    }
    abb_tree_t<3, 2> ttree(tris);
    check_structure(ttree, tris);
    // Segments through a vertex and nearest triangles agree with a scan.
    for (int i = 0; i < 300; i += 11) {
        // The offsets of 5e-8 are a quarter of the 2e-7 legs, so the segment runs along z through
        // the inside of triangle i, near its first corner.
        const v3 from = tris[i][0] + v3(5e-8, 5e-8, 1), to = tris[i][0] + v3(5e-8, 5e-8, -1);
        std::vector<ray_intersection_result_t<3>> hits;
        ttree.ray_intersection(from, to, hits);
        expect_same_hits(hits, brute_hits(tris, from, to));
        const v3 p = tris[i][1] + v3(1e-8, 3e-8, 2e-8);
        int expected = -1;
        double best = kInf;
        for (size_t j = 0; j < tris.size(); ++j)
            if (triangle_point_distance(p, tris[j]) < best) {
                best = triangle_point_distance(p, tris[j]);
                expected = static_cast<int>(j);
            }
        EXPECT_EQ(ttree.closest(p, kInf)->index, expected);
    }
}

TEST(AbbTree, SkewedInputsBuildShallowTreesThatStillAnswer) {
    // Each centre split peels off one primitive: without a depth limit the
    // tree would be as deep as the input is long.
    std::vector<triangle_t<3>> tris;
    std::vector<v3> pts;
    for (int i = 0; i < 400; ++i) {
        // The positions halve each time: 1, 0.5, 0.25, down to 2 to the power -399. Halving the
        // span from 0 to 1 therefore leaves nearly the whole list on the lower side, and the same
        // happens again at the next level.
        const double x = std::ldexp(1.0, -i);
        pts.emplace_back(x, 0, 0);
        tris.emplace_back(v3(x, 0, 0), v3(x, x, 0), v3(x, 0, x));
    }
    abb_tree_t<3, 2> tree(tris);
    check_structure(tree, tris);
    check_box_queries(tree, tris, 140);
    size_t depth = 0;
    for (int i = 0; i < 400; ++i) {
        std::vector<abb_ref_t> path;
        ASSERT_TRUE(tree.find_path_to_leaf(i, box_of(tris[i]), path));
        depth = std::max(depth, path.size());
    }
    // The path lists the root, the inner nodes and the leaf itself, so its length is the number of
    // levels. Peeling off one primitive per level would come to about 400.
    EXPECT_LT(depth, 128u);

    Random r(141);
    for (int q = 0; q < 50; ++q) {
        const v3 p = r.point<3>(-0.1, 0.2);
        double best = kInf;
        for (const auto& t : tris) best = std::min(best, triangle_point_distance(p, t));
        // Distances are compared instead of indices, because the triangles crowd towards the
        // origin and several may be equally near.
        EXPECT_EQ(triangle_point_distance(p, tree.primitive(*tree.closest(p, kInf))), best);
        const v3 from(r(-0.1, 0.3), r(-0.1, 0.3), 1), to(r(-0.1, 0.3), r(-0.1, 0.3), -1);
        std::vector<ray_intersection_result_t<3>> hits;
        tree.ray_intersection(from, to, hits);
        expect_same_hits(hits, brute_hits(tris, from, to));
    }

    abb_tree_t<3, 0> ptree(pts);
    check_structure(ptree, pts);
    ptree.update_leaf(399, pts[399], v3(-1, -1, -1));
    std::vector<const abb_leaf_t<3, 0>*> found;
    ptree.intersect_box(box_t<3, double>(v3(-1, -1, -1), v3(-1, -1, -1)), found);
    EXPECT_EQ(indices(found), std::vector<int>{399});
}

TEST(AbbTree, UpdatedLeafBoxSpansOldAndNewPlace) {
    // Boxes only grow: after a move the leaf's box covers both places, so a
    // box query at the old place still reports it.
    auto pts = random_points<3>(300, 150);
    abb_tree_t<3, 0> tree(pts);
    const v3 old = pts[42], now(3, 3, 3);
    tree.update_leaf(42, old, now);
    // The iterator is kept and used again after the second update below, which works because
    // update_leaf changes the leaf in place and does not rebuild the array.
    const auto leaf =
        std::find_if(tree.leaves.begin(), tree.leaves.end(), [](const auto& l) { return l.index == 42; });
    ASSERT_NE(leaf, tree.leaves.end());
    EXPECT_EQ(tree.primitive(*leaf), now);
    // The old point lies in the unit cube and the new one at 3 on each axis, so the united box has
    // exactly the old point as min and the new one as max.
    EXPECT_TRUE(tree.leaf_box(*leaf).min == old);
    EXPECT_TRUE(tree.leaf_box(*leaf).max == now);
    for (const box_t<3, double>& q : {box_t<3, double>(old, old), box_t<3, double>(now, now)}) {
        std::vector<const abb_leaf_t<3, 0>*> found;
        tree.intersect_box(q, found);
        EXPECT_NE(std::find(found.begin(), found.end(), &*leaf), found.end());
    }
    // Moving it again starts from the widened box, found by the last place.
    tree.update_leaf(42, now, v3(-2, 0.5, 0.5));
    EXPECT_TRUE(tree.leaf_box(*leaf).max == now);
    // The box grows per axis: x drops to -2, while y and z take the smaller of the old coordinate
    // and 0.5. The maximum stays at (3, 3, 3) although no primitive is there any more.
    EXPECT_EQ(tree.leaf_box(*leaf).min, v3(-2, std::min(old[1], 0.5), std::min(old[2], 0.5)));
}

TEST(AbbTree, SubnormalStepIsNotPruned) {
    // The query's y step (1e-320) has no finite inverse; the crossing at
    // (0.5, 5e-321) lies strictly inside the primitive's box, which the slab
    // test must keep. The tree answers as the brute-force scan does.
    const std::vector<segment_t<2>> segs = {segment_t<2>(v2(0.4, 8e-321), v2(0.6, 2e-321)),
                                            segment_t<2>(v2(5, 5), v2(6, 7))};
    abb_tree_t<2, 1> tree(segs);
    // Running the segment both ways gives the y step either sign. The inverse of 1e-320 would be
    // 1e320, beyond the largest double of about 1.8e308, so it becomes infinite with that sign.
    for (const auto& [from, to] : {std::pair(v2(0, 0), v2(1, 1e-320)), std::pair(v2(1, 1e-320), v2(0, 0))}) {
        const auto expected = brute_hits(segs, from, to);
        ASSERT_EQ(expected.size(), 1u);
        std::vector<ray_intersection_result_t<2>> hits;
        tree.ray_intersection(from, to, hits);
        expect_same_hits(hits, expected);
    }
}

namespace {
// Every NaN-free primitive meeting the query is reported; a primitive with a
// NaN coordinate may or may not be.
template <int d, int k>
void check_finite_found(const std::vector<typename abb_tree_t<d, k>::primitive_type>& input,
                        const std::vector<bool>& has_nan, const box_t<d, double>& query, const char* what) {
    const abb_tree_t<d, k> tree(input);
    std::vector<const abb_leaf_t<d, k>*> found;
    tree.intersect_box(query, found);
    std::vector<int> got;
    // Primitives with a NaN are dropped from both lists, so reporting one is neither required nor
    // wrong. What remains must match exactly, including no extra finite primitives.
    for (int i : indices(found))
        if (!has_nan[i]) got.push_back(i);
    std::vector<int> expected;
    for (size_t i = 0; i < input.size(); ++i)
        if (!has_nan[i] && meets(box_of(input[i]), query)) expected.push_back(static_cast<int>(i));
    // If nothing finite met the query, two empty lists would agree and the check would prove
    // nothing.
    ASSERT_FALSE(expected.empty()) << what;
    EXPECT_EQ(got, expected) << what;
}
}  // namespace

TEST(AbbTree, NaNCoordinateDoesNotShrinkItsNodesBoxes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int n = 500;
    // The steps set how densely NaNs are mixed in: 14 of the 500 primitives for 37, 100 for 5 and
    // half of them for 2, so that nodes with few and with many affected primitives occur.
    for (int step : {37, 5, 2}) {
        for (int axis = 0; axis < 2; ++axis) {
            std::vector<bool> has_nan(n, false);
            for (int i = 0; i < n; i += step) has_nan[i] = true;

            auto pts2 = random_points<2>(n, 200 + step);
            auto segs2 = random_segments<2>(n, 300 + step, 0.02);
            auto pts3 = random_points<3>(n, 400 + step);
            auto tris = random_triangles(n, 500 + step);
            for (int i = 0; i < n; i += step) {
                pts2[i][axis] = nan;
                // The remainder of i picks which corner gets the NaN, here and for the triangles.
                // Position matters because a min or max built on comparisons may keep or drop a
                // NaN depending on which argument it is. With a step of 2, i is even and segments
                // get it at the first end alone.
                segs2[i][i % 2][axis] = nan;
                pts3[i][axis] = nan;
                tris[i][i % 3][axis] = nan;
            }
            const std::string what = "every " + std::to_string(step) + "th, axis " + std::to_string(axis);
            check_finite_found<2, 0>(pts2, has_nan, box_t<2, double>(v2(0.2, 0.2), v2(0.7, 0.6)),
                                     (what + ", points").c_str());
            check_finite_found<2, 1>(segs2, has_nan, box_t<2, double>(v2(0.2, 0.2), v2(0.7, 0.6)),
                                     (what + ", segments").c_str());
            check_finite_found<3, 0>(pts3, has_nan, box_t<3, double>(v3(0.2, 0.2, 0.1), v3(0.7, 0.6, 0.9)),
                                     (what + ", 3d points").c_str());
            check_finite_found<3, 2>(tris, has_nan, box_t<3, double>(v3(0.2, 0.2, 0.1), v3(0.7, 0.6, 0.9)),
                                     (what + ", triangles").c_str());
        }
    }
}

TEST(AbbTree, SegmentsEndingNearATiltedPlaneFarFromTheOriginAgreeWithTheLineTest) {
    // Ends within rounding of a tilted triangle's plane, in large
    // coordinates and on short segments: the tree takes exactly the
    // segments the line test (then 0 <= t <= 1) takes.
    for (const double offset : {0.0, 1e3, 1e6}) {
        const v3 o(offset, -offset, 0.5 * offset);
        const triangle_t<3> tri(o + v3(0, 0, 0), o + v3(1, 0.3, 0.2), o + v3(0.1, 1, 0.7));
        const abb_tree_t<3, 2> tree({tri});
        const v3 n =
            cross(tri[1] - tri[0], tri[2] - tri[0]) / length(cross(tri[1] - tri[0], tri[2] - tri[0]));
        // The weights 0.3, 0.3 and 0.4 add up to 1 and are well above zero, so p lies inside the
        // triangle and the edges play no part in the outcome.
        const v3 p = 0.3 * tri[0] + 0.3 * tri[1] + 0.4 * tri[2];
        for (const double len : {1.0, 1e-3, 1e-6})
            for (const double side : {-1.0, 1.0})
                for (const double end : {-1e-9, -1e-12, 0.0, 1e-12, 1e-9, 1e-3}) {
                    // The start is len away from the plane on the chosen side, with a small shift
                    // in y so that the segment is not exactly along the normal.
                    const v3 from = p + side * len * n + v3(0, 0.1 * len, 0);
                    // The end is a signed fraction of len from the plane: positive stops short on
                    // the starting side, negative passes through. At an offset of 1e6 doubles are
                    // about 1e-10 apart, so the smallest gaps vanish in rounding; the expected
                    // result is therefore computed by the line test and not read off the sign of
                    // end.
                    const v3 to = p + side * end * len * n;
                    const v3 dir = to - from;
                    Imath::Line3d line;
                    line.pos = Imath::V3d(from[0], from[1], from[2]);
                    // The line takes a direction of length 1, so it is normalised here, while dir
                    // keeps the segment's full length for computing t below.
                    const v3 u = dir / length(dir);
                    line.dir = Imath::V3d(u[0], u[1], u[2]);
                    Imath::V3d point, bary;
                    bool front = false;
                    bool expected =
                        Imath::intersect(line, Imath::V3d(tri[0][0], tri[0][1], tri[0][2]),
                                         Imath::V3d(tri[1][0], tri[1][1], tri[1][2]),
                                         Imath::V3d(tri[2][0], tri[2][1], tri[2][2]), point, bary, front);
                    if (expected) {
                        // The line test also accepts points before the start or past the end.
                        // Projecting the hit onto dir gives 0 at from and 1 at to, so the range
                        // check cuts the line to the segment. It is computed only after a hit,
                        // since point has no useful value otherwise.
                        const double t = dot(v3(point.x, point.y, point.z) - from, dir) / dot(dir, dir);
                        expected = t >= 0 && t <= 1;
                    }
                    std::vector<ray_intersection_result_t<3>> hits;
                    tree.ray_intersection(from, to, hits);
                    EXPECT_EQ(hits.size(), expected ? 1u : 0u)
                        << "offset " << offset << " length " << len << " end " << end << " side " << side;
                }
    }
}
