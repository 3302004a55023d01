// The guillotine kd-tree packer and the simple layout.
#include <gtest/gtest.h>

#include <string>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"

using namespace corvel;

namespace {

using v2 = vec_t<2, double>;

// The outline runs counterclockwise from (0, 0), so its area counts as positive in
// layout_coverage, and the part's box starts at the origin, so a placement's position is the box's
// lower corner.
boost::shared_ptr<part_t> rect_part(double w, double h, const std::string& name = "") {
    boost::shared_ptr<part_t> part(new part_t(1, 0.1));
    part->install_polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}, vec_t<3, double>(0, 0, 1), 0);
    part->name = name;
    return part;
}

// Size comes before origin, and the brace lists in the cases below depend on that order.
struct leaf_t {
    v2 size, origin;
};

// Every empty leaf with its region origin, less before greater.
void empty_leaves(const kd_tree_ptr& node, const v2& origin, std::vector<leaf_t>& out) {
    // A negative axis marks a leaf. A leaf that holds a part is skipped, so only free space is
    // listed.
    if (node->axis < 0) {
        if (!node->part) out.push_back({node->size, origin});
        return;
    }
    empty_leaves(node->less, origin, out);
    v2 o = origin;
    // The less child shares its parent's origin; the greater child starts at the split, measured
    // from that origin along the cut axis.
    o[node->axis] += node->split;
    empty_leaves(node->greater, o, out);
}

// Each case puts one part on an empty 10 x 10 sheet, which takes two cuts and leaves two free
// leaves. A horizontal first cut puts the part at the bottom left. A vertical one puts it at the
// top of its column: 2 x 3 cuts at x = 2, then at y = 10 - 3 = 7.
TEST(KdTree, GuillotineCutsOfAFreshSheet) {
    struct Case {
        const char* name;
        v2 part;
        double margin;
        v2 position;
        std::vector<leaf_t> leaves;
    };
    // With margin 1 the 3 x 2 part takes up 5 x 4, so the cuts fall at y = 4 and x = 5 and the
    // part sits at (1, 1). An exact fill still yields two leaves, each with one side of zero.
    const Case cases[] = {
        {"2 x 3 cuts vertically", {2, 3}, 0, {0, 7}, {{{2, 7}, {0, 0}}, {{8, 10}, {2, 0}}}},
        {"3 x 2 cuts horizontally", {3, 2}, 0, {0, 0}, {{{7, 2}, {3, 0}}, {{10, 8}, {0, 2}}}},
        {"square ties cut horizontally", {4, 4}, 0, {0, 0}, {{{6, 4}, {4, 0}}, {{10, 6}, {0, 4}}}},
        {"exact fill", {10, 10}, 0, {0, 0}, {{{0, 10}, {10, 0}}, {{10, 0}, {0, 10}}}},
        {"margin", {3, 2}, 1, {1, 1}, {{{5, 4}, {5, 0}}, {{10, 6}, {0, 4}}}},
    };
    for (const Case& c : cases) {
        // The returned root must be kept, because the sheet starts as a single leaf and the checks
        // need the split tree.
        const kd_tree_ptr tree = kd_insert(kd_tree_ptr(new kd_tree_t(10, 10)),
                                           rect_part(c.part[0], c.part[1]), c.margin, c.margin);
        std::vector<LayoutInfo> placements;
        kd_collect_placements(tree, placements, v2(0, 0));
        ASSERT_EQ(placements.size(), 1u) << c.name;
        EXPECT_EQ(placements[0].position, c.position) << c.name;
        EXPECT_EQ(placements[0].angle, 0.0) << c.name;
        EXPECT_EQ(tree->size, v2(10, 10)) << c.name;
        std::vector<leaf_t> leaves;
        empty_leaves(tree, v2(0, 0), leaves);
        // Stops the test on a count mismatch, before the loop indexes both lists together.
        ASSERT_EQ(leaves.size(), c.leaves.size()) << c.name;
        for (size_t i = 0; i < leaves.size(); ++i) {
            EXPECT_EQ(leaves[i].size, c.leaves[i].size) << c.name << " leaf " << i;
            EXPECT_EQ(leaves[i].origin, c.leaves[i].origin) << c.name << " leaf " << i;
        }
    }
}

// A leaf replaces the best one so far only if it is no larger on both axes. So 5 x 1 loses to 4 x
// 4 on width despite its smaller area, and an equal leaf found later wins.
TEST(KdTree, TightestLeafSearch) {
    const auto node = [](double w0, double h0, double w1, double h1) {
        // The two leaf sizes are free choices and need not tile a real sheet, since only the
        // search is run on them.
        return kd_tree_ptr(
            new kd_tree_t(0, w0, kd_tree_ptr(new kd_tree_t(w0, h0)), kd_tree_ptr(new kd_tree_t(w1, h1))));
    };
    const auto part = rect_part(1, 1);
    struct Case {
        const char* name;
        kd_tree_ptr tree;
        bool picks_less;
    };
    const Case cases[] = {
        {"equal leaves: the later wins", node(5, 5, 5, 5), false},
        {"5 x 1 does not replace 4 x 4", node(4, 4, 5, 1), true},
        {"smaller on both axes replaces", node(4, 4, 3, 3), false},
        {"beyond 1e8 never chosen", node(4, 4, 2e8, 2), true},
    };
    for (const Case& c : cases) {
        // The case is const, so the search gets the address of a local pointer. It shares the same
        // nodes, so the slots compared below are the tree's own.
        kd_tree_ptr root = c.tree;
        // The search starts from this size as its best, so a leaf has to be within 1e8 on both
        // axes to be taken at all.
        v2 best(1e8, 1e8);
        kd_tree_ptr best_node;
        kd_tree_ptr* best_slot = nullptr;
        kd_find_best_leaf(root, &root, part, 0, 0, best, best_node, best_slot);
        ASSERT_TRUE(best_node) << c.name;
        EXPECT_EQ(best_node, c.picks_less ? root->less : root->greater) << c.name;
        // The slot is the address of the parent's pointer to the chosen leaf, which lets a caller
        // swap the leaf for a subtree.
        EXPECT_EQ(best_slot, c.picks_less ? &root->less : &root->greater) << c.name;
    }
    // Too narrow for the 1 x 1 part although tall enough, so no leaf is found and best_node stays
    // null.
    kd_tree_ptr small(new kd_tree_t(0.5, 3));
    v2 best(1e8, 1e8);
    kd_tree_ptr best_node;
    kd_tree_ptr* best_slot = nullptr;
    kd_find_best_leaf(small, &small, part, 0, 0, best, best_node, best_slot);
    EXPECT_FALSE(best_node);
}

TEST(KdTree, DumpAndFailedInsertion) {
    const kd_tree_ptr tree = kd_insert(kd_tree_ptr(new kd_tree_t(10, 10)), rect_part(3, 2, "P"), 0, 0);
    // Children are indented two spaces below their parent and origins are absolute. The second
    // bracket repeats a free leaf's size; on a split it shows the free space below, here 10 x 8 at
    // the root and 7 x 2 in the lower strip.
    const std::string dump =
        "[10.000000,10.000000] [10.000000,8.000000] 2.000000 ON Y AT [0.000000,0.000000]\n"
        "  [10.000000,2.000000] [7.000000,2.000000] 3.000000 ON X AT [0.000000,0.000000]\n"
        "    PART P [3.000000,2.000000] AT [0.000000,0.000000]\n"
        "    [7.000000,2.000000] [7.000000,2.000000] AT [3.000000,0.000000]\n"
        "  [10.000000,8.000000] [10.000000,8.000000] AT [0.000000,2.000000]\n";
    testing::internal::CaptureStdout();
    tree->print(0, v2(0, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), dump);

    testing::internal::CaptureStdout();
    // A part 11 wide cannot fit a 10 x 10 sheet. The failure is reported on stdout with a dump of
    // the tree, and the same root comes back with its one placement.
    const kd_tree_ptr same = kd_insert(tree, rect_part(11, 1, "Q"), 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BAD [11.000000,1.000000] [11.000000,1.000000] L 0 G 0\n" + dump + "can't find split point");
    EXPECT_EQ(same, tree);
    std::vector<LayoutInfo> placements;
    kd_collect_placements(tree, placements, v2(0, 0));
    EXPECT_EQ(placements.size(), 1u);

    // A second part goes into the free space by descent.
    kd_insert(tree, rect_part(4, 4, "R"), 0, 0);
    // The 4 x 4 part is too tall for the 7 x 2 leaf, so it goes into the 10 x 8 leaf at (0, 2). It
    // takes 4/10 of the width but 4/8 of the height, which gives a vertical cut, and its y is 2 +
    // (8 - 4) = 6.
    placements.clear();
    kd_collect_placements(tree, placements, v2(0, 0));
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_EQ(placements[1].part->name, "R");
    EXPECT_EQ(placements[1].position, v2(0, 6));  // top of the column cut from the 10 x 8 leaf
}

TEST(SimpleLayout, SmallCases) {
    // 10/48 equals 5/24, so this is a tie as with the squares above: the cut is horizontal and the
    // part lies at the corner.
    const layout_t layout = layout_parts_simple({rect_part(10, 5)}, 48, 24, 0);
    ASSERT_EQ(layout.size(), 1u);
    ASSERT_EQ(layout[0].size(), 1u);
    EXPECT_EQ(layout[0][0].position, v2(0, 0));
    EXPECT_TRUE(layout[0][0].polygons.empty());
    const layout_t tall = layout_parts_simple({rect_part(5, 10)}, 48, 24, 0);
    // 5/48 is less than 10/24, so the cut is vertical and the part goes to the top of its column,
    // at 24 - 10 = 14.
    EXPECT_EQ(tall[0][0].position, v2(0, 14));

    EXPECT_TRUE(layout_parts_simple({}, 48, 24, 0).empty());
    EXPECT_TRUE(layout_coverage({}, 48, 24).empty());
    part_list_t none;
    EXPECT_TRUE(pack_parts(none, 48, 24, 1).empty());

    // The caller's order stays; coverage counts holes negative.
    const auto small = rect_part(2, 2, "small"), large = rect_part(8, 6, "large");
    // The hole runs clockwise, opposite to the outline, which makes its area of 4 negative.
    large->install_polygon({{1, 1}, {1, 3}, {3, 3}, {3, 1}}, vec_t<3, double>(0, 1, 0), 0);
    const part_list_t parts = {small, large};
    const layout_t two = layout_parts_simple(parts, 20, 10, 0);
    EXPECT_EQ(parts[0], small);
    ASSERT_EQ(two.size(), 1u);
    ASSERT_EQ(two[0].size(), 2u);
    EXPECT_DOUBLE_EQ(layout_coverage(two, 20, 10)[0], (4 + 48 - 4) / 200.0);
}

// With its margins each square takes 200 x 200, so a 600 x 400 sheet holds exactly 3 x 2 of them.
TEST(SimpleLayout, TwelveSquaresOnTwoSheets) {
    part_list_t parts;
    for (int i = 0; i < 12; ++i) parts.push_back(rect_part(190, 190));
    const layout_t layout = layout_parts_simple(parts, 600, 400, 5);
    ASSERT_EQ(layout.size(), 2u);
    // This is the order of the tree walk, less before greater, not the order of insertion: the
    // first square goes to (5, 205), and a later one fills the leaf below it.
    const std::vector<v2> expected = {{5, 5}, {5, 205}, {205, 5}, {405, 5}, {205, 205}, {405, 205}};
    for (const auto& sheet : layout) {
        ASSERT_EQ(sheet.size(), 6u);
        for (size_t i = 0; i < sheet.size(); ++i) {
            EXPECT_EQ(sheet[i].position, expected[i]) << i;
            EXPECT_EQ(sheet[i].angle, 0.0);
        }
    }
    // Margins do not count as covered: 6 * 190 * 190 / 240000 = 0.9025.
    for (double c : layout_coverage(layout, 600, 400)) EXPECT_DOUBLE_EQ(c, 0.9025);
}

TEST(SimpleLayout, RandomRectanglesArePlacedOnceAndApart) {
    // The fixed seed keeps the rectangles the same from run to run. With sides up to 150 and
    // margins of 2, each of them fits an empty sheet.
    boost::random::mt19937 gen(11);
    boost::random::uniform_real_distribution<double> u(10, 150);
    const double W = 600, H = 400, m = 2;
    part_list_t parts;
    for (int i = 0; i < 200; ++i) parts.push_back(rect_part(u(gen), u(gen)));
    // Parts that overflow the sheet across or along: they open sheets of
    // their own and leave no free space outside the sheet for later parts.
    const auto oversized = rect_part(700, 120), tall = rect_part(100, 500);
    // Both go into the middle of the list, so their places at the head of the first two sheets
    // must come from the packer's ordering.
    parts.insert(parts.begin() + 57, oversized);
    parts.insert(parts.begin() + 100, tall);
    const layout_t layout = layout_parts_simple(parts, W, H, m);

    size_t placed = 0;
    for (const auto& sheet : layout) {
        struct cell_t {
            v2 lo, hi;
        };
        // Boxes already seen on this sheet, each widened by the margin on all sides, so boxes that
        // merely touch leave 2m = 4 between their parts.
        std::vector<cell_t> cells;
        for (const LayoutInfo& p : sheet) {
            ++placed;
            EXPECT_EQ(std::count(parts.begin(), parts.end(), p.part), 1);
            const v2 lo = p.position - v2(m, m), hi = p.position + p.part->extent() + v2(m, m);
            // These two cannot lie within the sheet, but they still take part in the overlap check
            // below.
            if (p.part != oversized && p.part != tall) {
                EXPECT_GE(lo[0], 0);
                EXPECT_GE(lo[1], 0);
                EXPECT_LE(hi[0], W + 1e-9);
                EXPECT_LE(hi[1], H + 1e-9);
            }
            for (const cell_t& c : cells) {
                // Two boxes are disjoint if they are separated along at least one axis. The
                // tolerance lets neighbours share an edge despite rounding.
                const bool apart = hi[0] <= c.lo[0] + 1e-9 || c.hi[0] <= lo[0] + 1e-9 ||
                                   hi[1] <= c.lo[1] + 1e-9 || c.hi[1] <= lo[1] + 1e-9;
                EXPECT_TRUE(apart);
            }
            // Added after the loop, so a box is not compared with itself and each pair is checked
            // once.
            cells.push_back({lo, hi});
        }
    }
    EXPECT_EQ(placed, parts.size());
    // The oversized part opened the first sheet (largest box first) and sits
    // at its corner.
    EXPECT_EQ(layout[0][0].part, oversized);
    ASSERT_GE(layout.size(), 2u);
    EXPECT_EQ(layout[1][0].part, tall);
}

TEST(LayoutInfoCopy, SharesThePart) {
    const auto part = rect_part(1, 1);
    const LayoutInfo a(v2(1, 2), 30.0, part, {{{0, 0}, {1, 0}, {0, 1}}});
    // Taken after a is built, so the count already includes a's reference and the copy must add
    // exactly one.
    const long before = part.use_count();
    const LayoutInfo b(a);
    EXPECT_EQ(part.use_count(), before + 1);
    EXPECT_EQ(b.part, part);
    EXPECT_EQ(b.position, v2(1, 2));
    EXPECT_EQ(b.angle, 30.0);
    EXPECT_EQ(b.polygons, a.polygons);
}

}  // namespace
