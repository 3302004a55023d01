/*
 * Keeps a grid of painted cells and turns it into the radius and height pairs of a revolved shape.
 * Strokes change cells through processCell; trace then walks round each group and fills its holes,
 * smooth rounds a closed outline, profile takes an opened one, and fabSettings works from that
 * profile. The walk leaves temporary marks in the cells themselves, and trace sets them back to 1
 * at its end, so walkOutline called alone leaves them in the grid. The last processed cell is
 * shared by all grids, while the stroke mode and count belong to each.
 */
#include "lumetra/lmSketchGrid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// The last processed cell outlives strokes and screens: a stroke that
// begins where the last one ended keeps that one's mode.
int gLastRow = -1;
int gLastCol = -1;

// While a trace runs: 2 marks a visited or enclosed cell, and each pass
// along a cell's left or right border adds 1.
constexpr std::uint8_t kVisited = 2;
constexpr std::uint8_t kOneSide = 3;

}  // namespace

void lmSketchGrid::reset(int rows, int cols) {
    mRows = std::max(rows, 0);
    mCols = std::max(cols, 0);
    mCells.assign(std::size_t(mRows) * std::size_t(mCols), 0);
    mCount = 0;
    // The stored indices depend on the old column count and would name other cells in the new
    // grid.
    mLastStroke.clear();
}

std::uint8_t lmSketchGrid::cell(int row, int col) const {
    return contains(row, col) ? mCells[index(row, col)] : 0;
}

void lmSketchGrid::setCell(int row, int col, std::uint8_t value) {
    if (contains(row, col)) mCells[index(row, col)] = value;
}

void lmSketchGrid::clear() { std::fill(mCells.begin(), mCells.end(), std::uint8_t(0)); }

int lmSketchGrid::lastRow() { return gLastRow; }
int lmSketchGrid::lastCol() { return gLastCol; }
void lmSketchGrid::forgetLastCell() { gLastRow = gLastCol = -1; }

bool lmSketchGrid::processCell(int row, int col, bool initialTouch) {
    if (row == gLastRow && col == gLastCol) return false;
    // Recorded even for a point outside the grid, so a stroke that leaves and comes back into the
    // same cell has that cell processed again.
    gLastRow = row;
    gLastCol = col;
    if (initialTouch) {
        // A stroke that starts on the shape adds to it; one beside it cuts it away.
        mErasing = (!contains(row, col) || mCells[index(row, col)] == 0) && mCount > 0;
        return false;
    }
    if (!contains(row, col)) return false;
    std::uint8_t& value = mCells[index(row, col)];
    if (!mErasing) {
        if (value != 0) return false;
        value = 1;
        ++mCount;
        return true;
    }
    if (value == 0 || mCount < 1) return false;
    value = 0;
    --mCount;
    mLastStroke.insert(index(row, col));
    return true;
}

void lmSketchGrid::undoLastErase() {
    for (const int i : mLastStroke)
        if (i >= 0 && i < int(mCells.size())) mCells[std::size_t(i)] = 1;
}

int lmSketchGrid::axisEdgeForOrientation(int orientation) {
    switch (orientation) {
        case 2:
            return kAxisLeft;
        case 3:
            return kAxisBottom;
        case 4:
            return kAxisTop;
        default:
            return kAxisRight;
    }
}

std::vector<lmSketchOutline> lmSketchGrid::trace(int axisEdge) {
    std::vector<lmSketchOutline> outlines;
    // The search starts over after each outline, because filling may have swallowed cells still at
    // 1: a group inside another's hole gets no outline of its own. Each pass turns at least its
    // start cell to 2, so the loop ends.
    for (bool found = true; found;) {
        found = false;
        for (int r = 0; r < mRows && !found; ++r) {
            for (int c = 0; c < mCols; ++c) {
                if (mCells[index(r, c)] != 1) continue;
                outlines.push_back(walkOutline(r, c, axisEdge));
                markEnclosedCells();
                found = true;
                break;
            }
        }
    }
    // Counted afresh because filling adds cells: a ring of 8 round one empty cell comes out as 9.
    mCount = 0;
    for (std::uint8_t& value : mCells) {
        if (value == 0) continue;
        value = 1;
        ++mCount;
    }
    return outlines;
}

lmSketchOutline lmSketchGrid::walkOutline(int r0, int c0, int axisEdge) {
    lmSketchOutline out;
    if (!contains(r0, c0)) return out;
    // Along the axis border each cell gives both ends of its edge, so its first end may repeat the
    // last point; skipWhenEqual drops that repeat.
    const auto emit = [&out](double x, double y, bool skipWhenEqual) {
        const lmSketchPoint p{x, y};
        if (skipWhenEqual && !out.empty() && out.back() == p) return;
        out.push_back(p);
    };
    // The start must equal the point the closing step emits, or the outline would not close: the
    // right end of the top edge on a top axis, else the middle of that edge.
    if (axisEdge == kAxisTop && r0 == 0)
        emit(c0 + 1, 0, false);
    else
        emit(c0 + 0.5, r0, false);

    // The side of the cell being followed is d: 0 top, 1 right, 2 bottom, 3 left. Each step tries
    // the outer diagonal cell first, then the one straight ahead, and otherwise turns the corner
    // of the same cell. A lone cell at row 2, column 3 gives (3.5, 2), (4, 2.5), (3.5, 3), (3,
    // 2.5) and (3.5, 2) again.
    int c = c0, r = r0, d = 0;
    // Each (cell, direction) state comes once in a walk round a boundary;
    // the bound only guards against a grid changed under the walk.
    const long limit = 4L * std::max(1, mRows) * std::max(1, mCols) + 4;
    for (long step = 0; step < limit; ++step) {
        switch (d) {
            case 0:
                if (painted(r - 1, c + 1)) {
                    ++c, --r, d = 3;
                } else if (painted(r, c + 1)) {
                    ++c;
                } else {
                    d = 1;
                }
                break;
            case 1:
                if (painted(r + 1, c + 1)) {
                    ++c, ++r, d = 0;
                } else if (painted(r + 1, c)) {
                    ++r;
                } else {
                    d = 2;
                }
                break;
            case 2:
                if (painted(r + 1, c - 1)) {
                    --c, ++r, d = 1;
                } else if (painted(r, c - 1)) {
                    --c;
                } else {
                    d = 3;
                }
                break;
            default:
                if (painted(r - 1, c - 1)) {
                    --c, --r, d = 2;
                } else if (painted(r - 1, c)) {
                    --r;
                } else {
                    d = 0;
                }
                break;
        }
        std::uint8_t& value = mCells[index(r, c)];
        // Only a 1 is raised, so side passes counted on an earlier visit to this cell are kept.
        if (value == 1) value = kVisited;
        switch (d) {
            case 0:
                if (axisEdge == kAxisTop && r == 0) {
                    emit(c, 0, true);
                    emit(c + 1, 0, false);
                } else {
                    emit(c + 0.5, r, false);
                }
                break;
            case 1:
                if (axisEdge == kAxisRight && c == mCols - 1) {
                    emit(c + 1, r, true);
                    emit(c + 1, r + 1, false);
                } else {
                    emit(c + 1, r + 0.5, false);
                }
                if (value < 255) ++value;
                break;
            case 2:
                if (axisEdge == kAxisBottom && r == mRows - 1) {
                    emit(c + 1, r + 1, true);
                    emit(c, r + 1, false);
                } else {
                    emit(c + 0.5, r + 1, false);
                }
                break;
            default:
                if (axisEdge == kAxisLeft && c == 0) {
                    emit(0, r + 1, true);
                    emit(0, r, false);
                } else {
                    emit(c, r + 0.5, false);
                }
                if (value < 255) ++value;
                break;
        }
        // The cell alone is not enough: a narrow shape can pass its start cell on another side
        // before the walk is complete.
        if (d == 0 && c == c0 && r == r0) break;
    }
    return out;
}

// Fills by parity along each row: a cell with one side border passed switches between outside and
// inside, while one with both passed is entered and left at once and switches nothing. The middle
// row of a 3 by 3 ring reads 3, 0, 3, so its hole becomes 2. It must run after every walk, as it
// also brings the marks back to 2 for the next.
void lmSketchGrid::markEnclosedCells() {
    for (int r = 0; r < mRows; ++r) {
        bool inside = false;
        for (int c = 0; c < mCols; ++c) {
            std::uint8_t& value = mCells[index(r, c)];
            if (value > kOneSide) {
                value = kVisited;
            } else if (value == kOneSide) {
                value = kVisited;
                inside = !inside;
            } else if (inside) {
                value = kVisited;
            }
        }
    }
}

lmSketchOutline lmSketchGrid::smooth(const lmSketchOutline& points, int g, int axisEdge, int cols, int rows) {
    lmSketchOutline result;
    if (points.size() < 4) return result;
    result.reserve(std::size_t(std::max(g, 1)) * (points.size() - 2));

    lmSketchOutline q(points);
    while (q.size() > 1 && q.back() == q.front()) q.pop_back();
    // Wraps the ring so that segments at the seam have neighbours: A, B, C becomes C, A, B, C, A.
    // The result runs from the first C to the second, so it is closed but starts at the last
    // distinct point, not the first.
    q.insert(q.begin(), q.back());
    q.push_back(q[1]);
    const int m = int(q.size());

    const auto onAxis = [&](const lmSketchPoint& p) {
        switch (axisEdge) {
            case kAxisLeft:
                return p.x == 0;
            case kAxisRight:
                return p.x == cols;
            case kAxisTop:
                return p.y == 0;
            case kAxisBottom:
                return p.y == rows;
            default:
                return false;
        }
    };
    result.push_back(q[0]);
    for (int h = 0; h <= m - 3; ++h) {
        const lmSketchPoint& p0 = q[std::size_t(h == 0 ? m - 1 : h - 1)];
        const lmSketchPoint& p1 = q[std::size_t(h)];
        const lmSketchPoint& p2 = q[std::size_t(h + 1)];
        const lmSketchPoint& p3 = q[std::size_t(h + 2)];
        // Only a diagonal segment that does not end on the axis border gets points between its
        // ends; with g = 3 these are two, at t = 1/3 and 2/3. The exact comparisons work because
        // traced coordinates are whole or half cells.
        if (p1.x != p2.x && p1.y != p2.y && !onAxis(p2) && g >= 2) {
            for (int k = 1; k < g; ++k) {
                const double t = double(k) / g, t2 = t * t, t3 = t2 * t;
                const auto spline = [&](double a, double b, double c, double d) {
                    // Gives b at t = 0 and c at t = 1, so the curve passes through the outline's
                    // own points.
                    return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                                  (3 * b - a - 3 * c + d) * t3);
                };
                result.push_back({spline(p0.x, p1.x, p2.x, p3.x), spline(p0.y, p1.y, p2.y, p3.y)});
            }
        }
        result.push_back(p2);
    }
    return result;
}

lmSketchGrid::Profile lmSketchGrid::profile(const lmSketchOutline& open, int orientation, int rows,
                                            int cols) {
    Profile p;
    p.values.reserve(open.size() * 2);
    p.minHeight = FLT_MAX;
    for (const lmSketchPoint& pt : open) {
        double radius, height;
        // For orientations 1 to 4 the radius is the distance from the border
        // axisEdgeForOrientation names. With orientation 1 on 10 rows and 8 columns, the point (6,
        // 3) has radius 2 and height 7.
        switch (orientation) {
            case 4:
                radius = pt.y;
                height = cols - pt.x;
                break;
            case 3:
                radius = rows - pt.y;
                height = pt.x;
                break;
            case 1:
                radius = cols - pt.x;
                height = rows - pt.y;
                break;
            default:
                radius = pt.x;
                height = pt.y;
                break;
        }
        p.values.push_back(float(std::max(radius, 0.0)));
        p.values.push_back(float(height));
        p.maxRadius = std::max(p.maxRadius, radius);
        p.minHeight = std::min(p.minHeight, height);
        p.maxHeight = std::max(p.maxHeight, height);
    }
    if (open.empty()) p.minHeight = 0;
    return p;
}

lmSketchGrid::FabSettings lmSketchGrid::fabSettings(const Profile& profile, int orientation, int rows,
                                                    int cols) {
    FabSettings s;
    // Heights from 2 to 6 on 16 rows give 4 / 16 * 8 + 1 = 3; a grid without rows keeps 0.
    if (rows > 0) s.numDepths1 = int(std::trunc((profile.maxHeight - profile.minHeight) / rows * 8 + 1));
    const double slices = profile.maxRadius + 1;
    // A largest radius of 3.5 gives 4, and from 5 upwards it stays at 6.
    s.numDepths2 = slices < 6 ? int(std::trunc(slices)) : 6;
    const int across = (orientation == 3 || orientation == 4) ? rows : cols;
    // The radius runs along the rows for orientations 3 and 4, else along the columns. A radius of
    // 4 on 9 columns gives 0.4, and the added 1 keeps an empty grid from dividing by 0.
    s.widthFactor = float(profile.maxRadius) / float(across + 1);
    return s;
}
