/*
 * Checks grids laid over a box and the maps built on them, whose cells hold the clearance from the
 * cell centre to the polygon outline along x and along y, positive inside the material. The grid's
 * size and the clearances of a single line are tested first, then whole maps, then the searches
 * for the nearest and the largest place where a box given by half sizes fits. The last test uses
 * the cell-array map as the reference and demands identical cells and search results from the
 * line-by-line map.
 */
#include "ExternalLibraries/Corvel/base/src/grid-map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace corvel;
using v2 = vec_t<2, double>;
using polygons_t = std::vector<std::vector<v2>>;

box_t<2, double> box(double x0, double y0, double x1, double y1) {
    return box_t<2, double>(v2(x0, y0), v2(x1, y1));
}

// Outlines run counter-clockwise with y pointing up; the clockwise order is used for holes.
std::vector<v2> rect(double x0, double y0, double x1, double y1, bool clockwise = false) {
    if (clockwise) return {v2(x0, y0), v2(x0, y1), v2(x1, y1), v2(x1, y0)};
    return {v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)};
}

TEST(GridMap, CountsAndCoveringBox) {
    // A width of 10 at spacing 4 rounds up to 3 cells, which cover 12, and the extra 2 is shared
    // by both sides: -1 to 11. The height 3 takes one cell, from -0.5 to 3.5.
    const grid_map_t<2> g(4, box(0, 0, 10, 3));
    EXPECT_EQ(g.counts, (vec_t<2, int>(3, 1)));
    EXPECT_EQ(g.box.min, v2(-1, -0.5));
    EXPECT_EQ(g.box.max, v2(11, 3.5));
    EXPECT_EQ(g.inv_spacing, 0.25);
    // Centres lie half a cell in: -1 + 2.5 * 4 = 9 and -0.5 + 0.5 * 4 = 1.5.
    EXPECT_EQ(g.center(vec_t<2, int>(2, 0)), v2(9, 1.5));

    // A default box is empty and gives a grid without cells, not an error.
    const grid_map_t<2> empty(1, box_t<2, double>());
    EXPECT_EQ(empty.counts, (vec_t<2, int>(0, 0)));
}

TEST(GridMap, RejectsBadSpacingAndSizes) {
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    // NaN needs care, because a test such as s <= 0 is false for it.
    for (const double s : {0.0, -1.0, inf, nan})
        EXPECT_THROW(grid_map_t<2>(s, box(0, 0, 1, 1)), data_error) << s;
    // This spacing is positive and finite, but the cell count of about 1e300 fits no int.
    EXPECT_THROW(grid_map_t<2>(1e-300, box(0, 0, 1, 1)), data_error);
    EXPECT_THROW(grid_map_t<2>(1, box(0, 0, inf, 1)), data_error);

    // The capture shows that the size error is thrown without printing, unlike a failed assertion.
    testing::internal::CaptureStdout();
    try {
        fits_map_t map(1, box(0, 0, 40000, 1), {});
        ADD_FAILURE() << "oversized map accepted";
    } catch (const data_error& e) {
        EXPECT_EQ(std::string(e.what()), "invalid fits map size 40000 by 1");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(FitsMap, LineClearances) {
    // The crossings are out of order and the output holds stale values, to show that the first are
    // sorted in place and the second is replaced.
    std::vector<double> crossings = {6, 2}, out = {9, 9, 9};
    // Eight centres run from 0.5 in steps of 1. At 0.5 the crossing at 2 is 1.5 away and the
    // centre is outside, so -1.5; at 3.5 the nearer crossing gives +1.5.
    line_clearances(crossings, 8, out, 0.5, 1);
    EXPECT_EQ(out, std::vector<double>({-1.5, -0.5, 0.5, 1.5, 1.5, 0.5, -0.5, -1.5}));
    EXPECT_EQ(crossings, std::vector<double>({2, 6}));

    // A centre exactly on a crossing belongs to the side after it.
    crossings = {1, 3};
    line_clearances(crossings, 4, out, 0, 1);
    EXPECT_EQ(out, std::vector<double>({-1, 0, 1, 0}));

    crossings.clear();
    // Without crossings the clearances are hugely negative, so no box can fit on such a line.
    line_clearances(crossings, 2, out, 0.5, 1);
    EXPECT_EQ(out, std::vector<double>({-100000000.5, -100000001.5}));
}

TEST(FitsMap, ClearancesOfASquare) {
    const fits_map_t map(1, box(0, 0, 10, 10), {rect(0, 0, 10, 10)});
    EXPECT_EQ(map.counts, (vec_t<2, int>(10, 10)));
    // The centre is (0.5, 5.5): 0.5 from the left edge and 10 - 5.5 = 4.5 from the top.
    EXPECT_EQ(map.fits(0, 5), v2(0.5, 4.5));
    EXPECT_EQ(map.fits(4, 4), v2(4.5, 4.5));
    EXPECT_EQ(map.fits(9, 0), v2(0.5, 0.5));
    // Reads just outside the grid return zero clearances instead of touching the array.
    EXPECT_EQ(map.at(-1, 3), v2(0, 0));
    EXPECT_EQ(map.at(3, 10), v2(0, 0));
}

TEST(FitsMap, EmptyMapFindsNothing) {
    const fits_map_t map(1, box_t<2, double>(), {});
    // The 7s show that a failed search still overwrites its outputs, so callers must go by the
    // returned value.
    v2 out(7, 7);
    double scale = 7;
    EXPECT_FALSE(map.nearest_fit(1, 1, 0, 0, out));
    EXPECT_EQ(out, map.center(vec_t<2, int>(0, 0)));
    out = v2(7, 7);
    EXPECT_FALSE(map.largest_fit(1, 1, out, scale));
    EXPECT_EQ(out, map.center(vec_t<2, int>(0, 0)));
    EXPECT_EQ(scale, 0);
}

TEST(FitsMap, NearestFitTieKeepsTheLowerRow) {
    // Rows 0-4 and 6-10 are material, row 5 a gap; the target sits on row 5,
    // equally far from rows 4 and 6.
    const fits_map_t map(1, box(0, 0, 10, 11), {rect(0, 0, 10, 5), rect(0, 6, 10, 11)});
    EXPECT_LT(map.fits(5, 5)[0], 0);
    v2 out;
    ASSERT_TRUE(map.nearest_fit(0.2, 0.2, 5, 5, out));
    EXPECT_EQ(out, v2(5.5, 4.5));
    // A box too tall for any band finds nothing.
    EXPECT_FALSE(map.nearest_fit(0.2, 3, 5, 5, out));
    EXPECT_EQ(out, v2(0.5, 0.5));
}

// True when the box of half-size (hw, hh) around c lies in the square
// [0, 10]^2 and outside the open hole (4, 6)^2, up to tol.
bool inside_square_with_hole(const v2& c, double hw, double hh, double tol) {
    if (c[0] - hw < -tol || c[0] + hw > 10 + tol || c[1] - hh < -tol || c[1] + hh > 10 + tol) return false;
    // The box misses the hole exactly when it lies wholly to the left, right, below or above it.
    // The tolerance lets boxes touch.
    const bool apart =
        c[0] + hw <= 4 + tol || c[0] - hw >= 6 - tol || c[1] + hh <= 4 + tol || c[1] - hh >= 6 - tol;
    return apart;
}

TEST(FitsMap, HoleCellsAreNeverPicked) {
    const polygons_t part = {rect(0, 0, 10, 10), rect(4, 4, 6, 6, true)};
    const fits_map_t map(0.5, box(0, 0, 10, 10), part);
    EXPECT_LT(map.fits(9, 9)[0], 0);     // centre (4.75, 4.75), in the hole
    // The centre is (3.75, 4.75). Along x the hole begins 0.25 away; along y this column passes
    // beside the hole, so the outer edge at 4.75 is the limit.
    EXPECT_EQ(map.fits(7, 9)[0], 0.25);  // beside the hole: limited by it
    EXPECT_EQ(map.fits(7, 9)[1], 4.75);

    // All four targets lie in the hole, so the search has to move away from them.
    struct Case {
        double w, h, x, y;
    } cases[] = {{0.2, 0.2, 5, 5}, {0.5, 0.3, 5, 4.5}, {1, 1, 5.2, 5.1}, {0.3, 1.5, 5, 5}};
    for (const auto& c : cases) {
        v2 out;
        ASSERT_TRUE(map.nearest_fit(c.w, c.h, c.x, c.y, out)) << c.w << " " << c.h;
        EXPECT_TRUE(inside_square_with_hole(out, c.w, c.h, 1e-12))
            << "box " << c.w << "x" << c.h << " at " << out[0] << "," << out[1];
    }

    for (const auto& aspect : {v2(1, 1), v2(2, 1), v2(1, 3)}) {
        v2 out;
        double scale = 0;
        ASSERT_TRUE(map.largest_fit(aspect[0], aspect[1], out, scale));
        EXPECT_GT(scale, 0.5);
        // The tolerance is one cell here, not rounding size as above.
        EXPECT_TRUE(inside_square_with_hole(out, scale * aspect[0], scale * aspect[1], 0.5))
            << scale << " at " << out[0] << "," << out[1];
    }
}

TEST(FitsMap, LargestFitOfAPlainSquareIsNearItsSize) {
    const fits_map_t map(0.25, box(0, 0, 10, 10), {rect(0, 0, 10, 10)});
    v2 out;
    double scale = 0;
    ASSERT_TRUE(map.largest_fit(1, 1, out, scale));
    // The ideal half size is 5 at (5, 5), but the nearest cell centres are at 4.875 and 5.125, so
    // a slightly smaller result is accepted.
    EXPECT_GE(scale, 4.5);
    EXPECT_LE(scale, 5);
    EXPECT_NEAR(out[0], 5, 0.75);
    EXPECT_NEAR(out[1], 5, 0.75);
}

TEST(FitsMap, LargestFitTakesNoCellWhereNothingFits) {
    // A strip one cell high inside a taller grid: every candidate's growth
    // meets the rows outside the material and stops at step 0.
    const fits_map_t map(1, box(0, -1, 5, 2), {rect(0, 0, 5, 1)});
    v2 out(7, 7);
    double scale = 7;
    EXPECT_FALSE(map.largest_fit(1, 1, out, scale));
    EXPECT_EQ(scale, 0);
    EXPECT_EQ(out, map.center(vec_t<2, int>(0, 0)));
}

// The line-by-line map reads every cell as the cell array does and finds the
// same places, over windows around a square with a hole, a sliver, a region
// wholly outside and a region straddling the window's edge.
TEST(FitsLines, ReadsAndSearchesAsTheFitsMap) {
    const std::vector<v2> sliver = {v2(1, 1), v2(9, 1.0000001), v2(9, 1.0000002), v2(1, 1.0000001)};
    // The sliver is about 1e-7 high, so a column crosses it twice at almost the same place. In the
    // last case the centres fall on 0.5, 1.5 and so on, exactly on the rectangle's edges.
    const struct {
        const char* name;
        polygons_t polygons;
        box_t<2, double> window;
        double spacing;
    } cases[] = {
        {"holed square", {rect(0, 0, 10, 10), rect(3, 3, 6, 7, true)}, box(-2.3, -1.1, 12.7, 11.9), 0.37},
        {"sliver", {sliver}, box(-5, -5, 15, 15), 0.1},
        {"outside", {rect(40, 40, 50, 50)}, box(0, 0, 10, 10), 0.5},
        {"straddling", {rect(-3, 2, 4, 9)}, box(0, 0, 10, 10), 0.25},
        {"vertex on a line", {rect(0.5, 0.5, 3.5, 2.5)}, box(0, 0, 4, 3), 1},
    };
    for (const auto& c : cases) {
        const fits_map_t cells(c.spacing, c.window, c.polygons);
        const fits_lines_t lines(c.spacing, c.window, c.polygons);
        ASSERT_EQ(lines.counts, cells.counts) << c.name;
        // The loops go one cell past each side to compare reads outside the grid too. Equality is
        // exact, so both maps must round alike.
        for (int i = -1; i <= cells.counts[0]; ++i)
            for (int j = -1; j <= cells.counts[1]; ++j)
                ASSERT_EQ(lines.at(i, j), cells.at(i, j)) << c.name << " " << i << "," << j;
        for (const v2 half : {v2(0.3, 0.3), v2(1, 0.5), v2(2, 3), v2(0.05, 0.05)})
            for (const v2 from : {v2(5, 5), v2(0, 0), v2(11, 2), v2(1, 1)}) {
                // Both outputs are compared even when nothing is found, so the fallback point must
                // match as well.
                v2 a, b;
                const bool found = cells.nearest_fit(half[0], half[1], from[0], from[1], a);
                EXPECT_EQ(lines.nearest_fit(half[0], half[1], from[0], from[1], b), found) << c.name;
                EXPECT_EQ(b, a) << c.name;
            }
    }
}

}  // namespace
