// Splitting parts too large for the page into dovetailed chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-split.h"
#include "part_fixtures.h"

namespace slicer_split_test {
namespace {

using namespace corvel;
using namespace corvel::slicer;

using namespace part_fixtures;

bool has_vertex(const part_t& p, v2 q, double tolerance) {
    for (const auto& poly : p.polygons)
        for (const v2& v : poly)
            if (length(v - q) < tolerance) return true;
    return false;
}

const v2 kPage(48, 24);

TEST(SplitPart, TwoChunksJoinedByADovetail) {
    for (double kerf : {0.0, 0.002, 0.01}) {
        const auto part = part_of("Z-3", {rect(0, 0, 60, 10)});
        const part_list_t chunks = split_part(part, kPage, 0.5, kerf);
        ASSERT_EQ(chunks.size(), 2u);
        const part_t &left = *chunks[0], &right = *chunks[1];
        EXPECT_EQ(left.name, "Z-3:1");
        EXPECT_EQ(right.name, "Z-3:2");
        EXPECT_EQ(left.split_from, part);
        EXPECT_EQ(right.split_from, part);
        EXPECT_EQ(part->polygons, (polygons_t{rect(0, 0, 60, 10)}));
        EXPECT_TRUE(part->labels.empty());
        // The cut at 29.75; each chunk reaches kerf/2 beyond it.
        EXPECT_NEAR(left.box.min[0], 0, 1e-6);
        EXPECT_NEAR(right.box.max[0], 60, 1e-6);
        EXPECT_TRUE(has_vertex(left, v2(29.75 + kerf / 2, 0), 1e-6)) << kerf;
        EXPECT_TRUE(has_vertex(right, v2(29.75 - kerf / 2, 10), 1e-6)) << kerf;
        // The dovetail, its head beyond the cut line: the tab's corners lie
        // kerf/2 outside it, the slot's kerf/2 inside.
        const connector_t k{v2(29.75, 60.0 / 11), v2(1, 0), 0.5, std::abs(6 / 11.0 - 0.5)};
        const polygon_t dovetail = connector_polygon(k);
        const polygon_t tab = polygon_offset(dovetail, kerf / 2, false);
        const polygon_t slot = polygon_offset(dovetail, -kerf / 2, false);
        for (int i = 1; i <= 4; ++i) {
            EXPECT_TRUE(has_vertex(left, tab[i], 1e-6)) << kerf << ' ' << i;
            EXPECT_TRUE(has_vertex(right, slot[i], 1e-6)) << kerf << ' ' << i;
        }
        // Each names the other beside the joint.
        EXPECT_FALSE(left.labels.empty());
        EXPECT_FALSE(right.labels.empty());
        for (const auto& stroke : left.labels)
            for (const v2& p : stroke) EXPECT_LT(length(p - k.center), 1.5);
        EXPECT_NEAR(poly_area(left.polygons) + poly_area(right.polygons), 600, 1e-6 + 60 * kerf);
    }
}

TEST(SplitPart, FitsRefusalsHolesAndStrokes) {
    const auto exact = part_of("P", {rect(0, 0, 48, 24)});
    const part_list_t alone = split_part(exact, kPage, 0.5, 0.002);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0], exact);
    EXPECT_FALSE(exact->split_from);

    const double wide = 0.5 + 100.5 * 47.495;
    try {
        split_part(part_of("P", {rect(0, 0, wide, 10)}), kPage, 0.5, 0);
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_STREQ(e.what(), "refusing to chop part 'P' into 101 by 1 grid");
    }
    EXPECT_THROW(split_part(part_of("P", {rect(0, 0, 60, 10)}), v2(48, NAN), 0.5, 0), data_error);

    // A strip thinner than a connector but longer than the page: split lengthwise.
    const part_list_t strip = split_part(part_of("S", {rect(0, 0, 0.3, 30)}), kPage, 0.5, 0);
    EXPECT_EQ(strip.size(), 2u);

    const auto holed =
        part_of("H", {rect(0, 0, 60, 10), reversed(rect(5, 4, 6, 6)), reversed(rect(29, 4, 31, 6))});
    // One stroke across the cut at 29.75, one inside the first piece: a
    // stroke goes whole to the piece that holds it, or is left off in words.
    const polygon_t across = {v2(28, 8), v2(31, 8)}, within = {v2(2, 8), v2(5, 8)};
    holed->labels = {across, within};
    holed->label_colors = {v3(1, 0, 0), v3(1, 0, 0)};
    const part_list_t pieces = split_part(holed, kPage, 0.5, 0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->polygons.size(), 2u);  // the whole hole, and the notch in the outline
    EXPECT_EQ(pieces[1]->polygons.size(), 1u);
    EXPECT_NEAR(poly_area(pieces[0]->polygons) + poly_area(pieces[1]->polygons), 600 - 2 - 4, 1e-5);
    ASSERT_FALSE(pieces[0]->labels.empty());
    EXPECT_EQ(pieces[0]->labels.back(), within);
    std::vector<std::string> warnings;
    for (const auto& piece : pieces) {
        EXPECT_EQ(std::count(piece->labels.begin(), piece->labels.end(), across), 0) << piece->name;
        EXPECT_EQ(std::count(piece->labels.begin(), piece->labels.end(), within), piece == pieces[0])
            << piece->name;
        EXPECT_TRUE(piece->labels_inside()) << piece->name;
        warnings.insert(warnings.end(), piece->warnings.begin(), piece->warnings.end());
    }
    EXPECT_EQ(warnings,
              std::vector<std::string>{"a label stroke left off: the cut between pieces runs through it"});
}

// A lattice layer: three sticks each way, 1 wide at 2 apart, woven into a
// 6 x 6 grid with four holes, its corners off by 1e-8 as the slicer leaves
// them. The cut at 2.5 runs along the edges of a row of holes and of the
// outline's notches, where it parts no material: no joint goes there (nor a
// crumb of one), and the joints where it crosses the sticks join the pieces.
TEST(SplitPart, CutAlongTheEdgesOfHoles) {
    polygons_t sticks;
    for (double at : {0.5, 2.5, 4.5}) {
        sticks.push_back(rect(0, at, 6, at + 1));
        sticks.push_back(rect(at, 0, at + 1, 6));
    }
    polygons_t lattice = polygon_union(sticks);
    ASSERT_EQ(lattice.size(), 5u);
    int n = 0;
    for (polygon_t& poly : lattice)
        for (v2& v : poly) {
            ++n;
            v += 1e-8 * v2(n % 5 - 2, n % 3 - 1);
        }
    ASSERT_NEAR(poly_area(lattice), 3 * 6 + 3 * 6 - 9, 1e-6);
    for (const v2 page : {v2(8, 5), v2(5, 8)}) {
        const std::string across = page[0] > page[1] ? "cut across y" : "cut across x";
        const part_list_t pieces = split_part(part_of("L", lattice), page, 1, 0.002);
        ASSERT_EQ(pieces.size(), 2u) << across;
        double area = 0;
        for (const auto& piece : pieces) {
            area += poly_area(piece->polygons);
            EXPECT_GT(poly_area(piece->polygons), 10) << across << ' ' << piece->name;
            EXPECT_LE(piece->box.sizes()[0], page[0]) << across << ' ' << piece->name;
            EXPECT_LE(piece->box.sizes()[1], page[1]) << across << ' ' << piece->name;
            // Each names the other at the joints.
            EXPECT_FALSE(piece->labels.empty()) << across << ' ' << piece->name;
        }
        EXPECT_NEAR(area, poly_area(lattice), 0.05) << across;
    }
}

TEST(SplitSliceParts, ReplacesPartsOnlyWhenAllSucceed) {
    const auto fits = part_of("", {rect(0, 0, 10, 10)});
    const auto big = part_of("", {rect(0, 20, 60, 30)});
    boost::shared_ptr<slice_t> s(new slice_t("Z", mat_t<3>::identity(), 3, 0, {fits, big}));
    split_slice_parts(s, kPage, 0.5, 0);
    ASSERT_EQ(s->parts.size(), 3u);
    EXPECT_EQ(s->parts[0], fits);
    EXPECT_EQ(s->parts[1]->name, "Z-3-2:1");

    const auto huge = part_of("Q", {rect(0, 0, 5000, 10)});
    boost::shared_ptr<slice_t> t(new slice_t("Z", mat_t<3>::identity(), 4, 0, {fits, huge}));
    const part_list_t before = t->parts;
    EXPECT_THROW(split_slice_parts(t, kPage, 0.5, 0), data_error);
    EXPECT_EQ(t->parts, before);
}

}  // namespace
}  // namespace slicer_split_test
