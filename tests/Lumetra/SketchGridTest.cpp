// The revolve sketch's grid without a screen: strokes, tracing and filling,
// smoothing, and the profile and settings a revolve takes from the outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lumetra/lmSketchGrid.h"

namespace {

// Paints the cells marked '#' of the picture, one string a row.
lmSketchGrid gridOf(const std::vector<std::string>& picture) {
    lmSketchGrid grid;
    grid.reset(int(picture.size()), picture.empty() ? 0 : int(picture[0].size()));
    for (int r = 0; r < grid.rows(); ++r)
        for (int c = 0; c < grid.cols(); ++c)
            if (picture[std::size_t(r)][std::size_t(c)] == '#') grid.setCell(r, c, 1);
    return grid;
}

std::vector<std::string> pictureOf(const lmSketchGrid& grid) {
    std::vector<std::string> picture;
    for (int r = 0; r < grid.rows(); ++r) {
        std::string row;
        for (int c = 0; c < grid.cols(); ++c) row += grid.cell(r, c) ? '#' : '.';
        picture.push_back(row);
    }
    return picture;
}

std::string text(const lmSketchOutline& outline) {
    std::ostringstream s;
    for (const lmSketchPoint& p : outline) s << '(' << p.x << ',' << p.y << ')';
    return s.str();
}

TEST(SketchGrid, ASingleCellTracesThroughItsBorderMiddlesAndPassesBothSides) {
    lmSketchGrid grid = gridOf({"......", "......", "...#..", "......"});
    const lmSketchOutline outline = grid.walkOutline(2, 3, lmSketchGrid::kAxisRight);
    const lmSketchOutline expected{{3.5, 2}, {4, 2.5}, {3.5, 3}, {3, 2.5}, {3.5, 2}};
    EXPECT_EQ(outline, expected) << text(outline);
    EXPECT_EQ(grid.cell(2, 3), 4);

    lmSketchGrid traced = gridOf({"......", "......", "...#..", "......"});
    const std::vector<lmSketchOutline> outlines = traced.trace(lmSketchGrid::kAxisRight);
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_EQ(outlines[0], expected);
    EXPECT_EQ(traced.cell(2, 3), 1);
    EXPECT_EQ(traced.count(), 1);
}

// What a trace makes of groups of cells: how many outlines, and the cells
// painted afterwards (enclosed ones filled, openings kept).
TEST(SketchGrid, TracingFindsEachGroupAndFillsWhatItEncloses) {
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::size_t outlines;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"ring of eight",
         {".....", ".###.", ".#.#.", ".###.", "....."},
         1,
         {".....", ".###.", ".###.", ".###.", "....."}},
        {"corner to corner", {".....", ".#...", "..#..", "....."}, 1, {".....", ".#...", "..#..", "....."}},
        {"two shapes", {"##...", "##...", "....#", "...##"}, 2, {"##...", "##...", "....#", "...##"}},
        {"C opening kept",
         {"....", ".###", ".#..", ".###", "...."},
         1,
         {"....", ".###", ".#..", ".###", "...."}},
        {"hole with an island",
         {"#####.", "#...#.", "#.#.#.", "#...#.", "#####."},
         1,
         {"#####.", "#####.", "#####.", "#####.", "#####."}},
        {"two side by side in a row", {"#.#", "#.#", "..."}, 2, {"#.#", "#.#", "..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lmSketchGrid grid = gridOf(c.before);
        const std::vector<lmSketchOutline> outlines = grid.trace(lmSketchGrid::kAxisRight);
        EXPECT_EQ(outlines.size(), c.outlines);
        for (const lmSketchOutline& o : outlines) {
            ASSERT_GE(o.size(), 2u);
            EXPECT_EQ(o.front(), o.back()) << text(o);
        }
        EXPECT_EQ(pictureOf(grid), c.after);
        int painted = 0;
        for (const std::string& row : c.after) painted += int(std::count(row.begin(), row.end(), '#'));
        EXPECT_EQ(grid.count(), painted);
    }
}

TEST(SketchGrid, CellsTouchingByACornerMakeOneOutlineThroughTheDiagonal) {
    lmSketchGrid grid = gridOf({".....", ".#...", "..#..", "....."});
    const std::vector<lmSketchOutline> outlines = grid.trace(lmSketchGrid::kAxisRight);
    ASSERT_EQ(outlines.size(), 1u);
    const lmSketchOutline expected{{1.5, 1}, {2, 1.5}, {2.5, 2}, {3, 2.5}, {2.5, 3},
                                   {2, 2.5}, {1.5, 2}, {1, 1.5}, {1.5, 1}};
    EXPECT_EQ(outlines[0], expected) << text(outlines[0]);
}

// Along the axis border the outline runs on the border from corner to
// corner, whichever border the orientation makes the axis.
TEST(SketchGrid, OnTheAxisBorderTheOutlineRunsCornerToCorner) {
    struct Case {
        int axis;
        std::vector<std::string> cells;
        lmSketchOutline expected;
    };
    const Case cases[] = {
        {lmSketchGrid::kAxisRight,
         {"...", "..#", "..#", "..."},
         {{2.5, 1}, {3, 1}, {3, 2}, {3, 3}, {2.5, 3}, {2, 2.5}, {2, 1.5}, {2.5, 1}}},
        {lmSketchGrid::kAxisLeft,
         {"...", "#..", "#..", "..."},
         {{0.5, 1}, {1, 1.5}, {1, 2.5}, {0.5, 3}, {0, 3}, {0, 2}, {0, 1}, {0.5, 1}}},
        {lmSketchGrid::kAxisTop,
         {".##.", "....", "...."},
         {{2, 0}, {3, 0}, {3, 0.5}, {2.5, 1}, {1.5, 1}, {1, 0.5}, {1, 0}, {2, 0}}},
        {lmSketchGrid::kAxisBottom,
         {"....", "....", ".##."},
         {{1.5, 2}, {2.5, 2}, {3, 2.5}, {3, 3}, {2, 3}, {1, 3}, {1, 2.5}, {1.5, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        lmSketchGrid grid = gridOf(c.cells);
        const std::vector<lmSketchOutline> outlines = grid.trace(c.axis);
        ASSERT_EQ(outlines.size(), 1u);
        EXPECT_EQ(outlines[0], c.expected) << text(outlines[0]);
    }
}

TEST(SketchGrid, TheAxisIsTheBorderOnTheUsersRight) {
    const std::pair<int, int> table[] = {{1, 1}, {2, 0}, {3, 3}, {4, 2}, {0, 1}, {7, 1}};
    for (const auto& [orientation, axis] : table)
        EXPECT_EQ(lmSketchGrid::axisEdgeForOrientation(orientation), axis) << orientation;
}

TEST(SketchGrid, AStrokeChoosesItsModeOnItsFirstCellAndChangesNoCellThere) {
    lmSketchGrid::forgetLastCell();
    lmSketchGrid grid;
    grid.reset(6, 6);
    // The first stroke on an empty grid paints from its second cell on.
    grid.beginStroke();
    EXPECT_FALSE(grid.processCell(2, 2, true));
    EXPECT_FALSE(grid.isErasing());
    EXPECT_EQ(grid.cell(2, 2), 0);
    EXPECT_TRUE(grid.processCell(2, 3, false));
    EXPECT_FALSE(grid.processCell(2, 3, false));  // the same cell again
    EXPECT_TRUE(grid.processCell(2, 4, false));
    EXPECT_FALSE(grid.processCell(-1, 4, false));  // outside: ignored
    EXPECT_TRUE(grid.processCell(2, 2, false));    // back to where it began
    EXPECT_EQ(grid.count(), 3);
    EXPECT_EQ(lmSketchGrid::lastRow(), 2);
    EXPECT_EQ(lmSketchGrid::lastCol(), 2);

    // Beginning beside the shape erases; only painted cells count.
    grid.beginStroke();
    EXPECT_FALSE(grid.processCell(5, 5, true));
    EXPECT_TRUE(grid.isErasing());
    EXPECT_FALSE(grid.processCell(4, 4, false));
    EXPECT_TRUE(grid.processCell(2, 3, false));
    EXPECT_TRUE(grid.processCell(2, 4, false));
    EXPECT_EQ(pictureOf(grid)[2], "..#...");
    EXPECT_EQ(grid.lastStroke(), (std::set<int>{15, 16}));
    EXPECT_EQ(grid.count(), 1);

    // The erase undone, a stroke that begins in the last cell keeps erasing
    // though that cell is painted again.
    grid.undoLastErase();
    EXPECT_EQ(pictureOf(grid)[2], "..###.");
    grid.beginStroke();
    EXPECT_FALSE(grid.processCell(2, 4, true));
    EXPECT_TRUE(grid.isErasing());
    // A stroke beginning on the shape paints.
    EXPECT_FALSE(grid.processCell(2, 2, true));
    EXPECT_FALSE(grid.isErasing());
    lmSketchGrid::forgetLastCell();
}

TEST(SketchGrid, SmoothingCurvesTheDiagonalStepsOnly) {
    // Fewer than four points: nothing.
    EXPECT_TRUE(
        lmSketchGrid::smooth({{0.5, 0}, {1, 0.5}, {0.5, 0}}, 3, lmSketchGrid::kAxisRight, 9, 9).empty());

    // A single cell is all diagonal steps: two curve points before each corner.
    const lmSketchOutline cell{{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0}};
    const lmSketchOutline round = lmSketchGrid::smooth(cell, 3, lmSketchGrid::kAxisRight, 9, 9);
    ASSERT_EQ(round.size(), 13u) << text(round);
    EXPECT_EQ(round.front(), (lmSketchPoint{0, 0.5}));
    EXPECT_EQ(round.back(), round.front());
    EXPECT_EQ(round[3], (lmSketchPoint{0.5, 0}));
    EXPECT_NEAR(round[4].x, 0.703704, 1e-6);
    EXPECT_NEAR(round[4].y, 0.092593, 1e-6);
    // Granularity 1 keeps the corners only.
    EXPECT_EQ(lmSketchGrid::smooth(cell, 1, lmSketchGrid::kAxisRight, 9, 9).size(), 5u);

    // On the axis border and along rows and columns nothing is added.
    const lmSketchOutline edge{{2.5, 1}, {3, 1}, {3, 2}, {3, 3}, {2.5, 3}, {2, 2.5}, {2, 1.5}, {2.5, 1}};
    const lmSketchOutline smoothed = lmSketchGrid::smooth(edge, 3, lmSketchGrid::kAxisRight, 3, 4);
    EXPECT_EQ(smoothed.front(), smoothed.back());
    // Seven corners, the first again, and two curve points on each of the two diagonal steps.
    EXPECT_EQ(smoothed.size(), 12u) << text(smoothed);
    for (const lmSketchPoint& p : smoothed) EXPECT_LE(p.x, 3.0);
    const lmSketchOutline border(smoothed.begin() + 4, smoothed.begin() + 7);
    EXPECT_EQ(border, (lmSketchOutline{{3, 1}, {3, 2}, {3, 3}})) << text(smoothed);
}

TEST(SketchGrid, TheProfileFollowsTheOrientation) {
    struct Case {
        int orientation;
        float radius;
        float height;
    };
    // The point (1, 2) on a grid of 10 rows by 8 columns.
    const Case cases[] = {{4, 2, 7}, {3, 8, 1}, {1, 7, 8}, {2, 1, 2}, {0, 1, 2}};
    for (const Case& c : cases) {
        const lmSketchGrid::Profile p = lmSketchGrid::profile({{1, 2}}, c.orientation, 10, 8);
        EXPECT_EQ(p.values, (std::vector<float>{c.radius, c.height})) << c.orientation;
    }
    // A point beyond the axis gives radius 0; the largest radius starts at 0.
    const lmSketchGrid::Profile beyond = lmSketchGrid::profile({{9, 4}, {8, 6}}, 1, 10, 8);
    EXPECT_EQ(beyond.values, (std::vector<float>{0, 6, 0, 4}));
    EXPECT_EQ(beyond.maxRadius, 0);
    EXPECT_EQ(beyond.minHeight, 4);
    EXPECT_EQ(beyond.maxHeight, 6);
}

TEST(SketchGrid, TheFabricationSettingsComeFromTheProfilesSize) {
    struct Case {
        double maxRadius, minHeight, maxHeight;
        int orientation;
        int numDepths1, numDepths2;
        double modelWidth;  // for a stock 16 wide
    };
    // 10 rows by 8 columns: N is 8 upright, 10 turned.
    const Case cases[] = {
        {3.5, 2, 8, 1, 5, 4, 16 * double(3.5f / 9.0f)}, {3.5, 2, 8, 3, 5, 4, 16 * double(3.5f / 11.0f)},
        {5, 0, 10, 4, 9, 6, 16 * double(5.0f / 11.0f)}, {7, 0, 10, 2, 9, 6, 16 * double(7.0f / 9.0f)},
        {0.5, 4, 4, 1, 1, 1, 16 * double(0.5f / 9.0f)},
    };
    for (const Case& c : cases) {
        lmSketchGrid::Profile p;
        p.maxRadius = c.maxRadius;
        p.minHeight = c.minHeight;
        p.maxHeight = c.maxHeight;
        const lmSketchGrid::FabSettings s = lmSketchGrid::fabSettings(p, c.orientation, 10, 8);
        EXPECT_EQ(s.numDepths1, c.numDepths1) << c.maxRadius;
        EXPECT_EQ(s.numDepths2, c.numDepths2) << c.maxRadius;
        EXPECT_EQ(s.modelWidth(16), c.modelWidth) << c.maxRadius;
    }
}

}  // namespace
