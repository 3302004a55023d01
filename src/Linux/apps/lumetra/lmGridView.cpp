/*
 * Lays out a centred grid of cells in a view, paints it as a blueprint and shows sketch outlines
 * over it. The setters store one input and call recalculateGrid, which derives the shown cell
 * size, the cell counts and two offsets. One offset is the corner of the drawing's own cells, the
 * other the corner of all cells painted. Outlines are placed from the first, the background from
 * the second, and the two differ only when a fixed drawing grid has extra cells around it.
 */
#include "lumetra/lmGridView.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/vnUIPainter.h"

using namespace vnPlatform;

lmGridOutlineView::lmGridOutlineView(std::vector<Point> path, Color stroke)
    : mPath(std::move(path)), mStroke(stroke) {
    setUserInteractionEnabled(false);
}

// Casts a ray from p to the right and adds 1 for an edge crossed with y rising, -1 for one with y
// falling. For the square (0,0), (10,0), (10,10), (0,10) and p (5,5), only the edge at x = 10 lies
// to the right, so the sum is 1 and p is inside.
bool lmGridOutlineView::containsPoint(Point p) const {
    int winding = 0;
    for (std::size_t i = 0; i < mPath.size(); ++i) {
        const Point& a = mPath[i];
        const Point& b = mPath[(i + 1) % mPath.size()];
        // Treating an end at exactly p.y as above counts a shared corner once. It also skips level
        // edges, so the division below never has a zero divisor.
        if ((a.y <= p.y) == (b.y <= p.y)) continue;
        const double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x > p.x) winding += b.y > a.y ? 1 : -1;
    }
    return winding != 0;
}

void lmGridOutlineView::paintContent(Painter& painter) const {
    painter.fillPolygon(mPath, fillColor());
    Color stroke = mStroke;
    stroke.a = 0.75f;
    painter.strokePolyline(mPath, kLineWidth, stroke);
}

void lmGridSpotlightView::paintContent(Painter& painter) const {
    const Rect b = bounds();
    const double radius = std::max(b.size.width, b.size.height) / 2;
    // Half the diagonal is the distance from the centre to a corner: a 300 by 400 view gives 250
    // here and a radius of 200.
    painter.fillRadialGradient(b.center(), 1, radius, std::hypot(b.size.width, b.size.height) / 2,
                               Color::black(0), Color::black(0.75f));
}

lmGridView::lmGridView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void lmGridView::setCellSize(Size size) {
    mCellSize = size;
    recalculateGrid();
}

void lmGridView::setMargin(Size margin) {
    mMargin = margin;
    recalculateGrid();
}

void lmGridView::setBars(Size bars) {
    mBars = bars;
    recalculateGrid();
}

// May come out negative for a small frame. setDrawingGrid then falls back to a free grid, and the
// cell counts are clamped to 0.
Size lmGridView::cellRoom(Size frame) const {
    return {frame.width - 2 * std::max(mMargin.width, mBars.width),
            frame.height - 2 * std::max(mMargin.height, mBars.height)};
}

void lmGridView::setGridFrame(const Rect& frame) {
    setFrame(frame);
    recalculateGrid();
}

void lmGridView::setDrawingGrid(int rows, int cols, Size madeIn, Size room) {
    mFixed =
        rows > 0 && cols > 0 && madeIn.width > 0 && madeIn.height > 0 && room.width > 0 && room.height > 0;
    mDrawingRows = mFixed ? rows : 0;
    mDrawingCols = mFixed ? cols : 0;
    mMadeIn = madeIn;
    mRoom = room;
    recalculateGrid();
}

void lmGridView::recalculateGrid() {
    if (mCellSize.width == 0 && mCellSize.height == 0) return;
    const Size size = bounds().size;
    // Remembered so that layoutSubviews recalculates only when the size really differs.
    mCalculatedFor = size;
    if (mFixed) {
        // The room the cells were made in, scaled to fit the room now: the
        // same cells, square, wherever and however large the window shows
        // them, and never under a bar.
        const double scale = std::min(mRoom.width / mMadeIn.width, mRoom.height / mMadeIn.height);
        mShownCell = {mCellSize.width * scale, mCellSize.height * scale};
        mGridOffset = {(size.width - mDrawingCols * mShownCell.width) / 2,
                       (size.height - mDrawingRows * mShownCell.height) / 2};
        // The room a zoom adds shows whole cells about the drawing's.
        const auto more = [](double frame, double room, double cell) {
            // Whole cells that fit on one side: a frame of 480, a room of 360 and a cell of 30
            // give 60 / 30 = 2. The small addend keeps a quotient that rounding left just under 2
            // from dropping to 1.
            return cell > 0 ? std::max(0, int(std::floor((frame - room) / 2 / cell + 1e-9))) : 0;
        };
        const Size shown = cellRoom(size);
        const int moreCols = more(shown.width, mRoom.width, mShownCell.width);
        const int moreRows = more(shown.height, mRoom.height, mShownCell.height);
        // The same number is added on both sides, so the drawing's cells stay centred.
        mGridCols = mDrawingCols + 2 * moreCols;
        mGridRows = mDrawingRows + 2 * moreRows;
        mShownOffset = {mGridOffset.width - moreCols * mShownCell.width,
                        mGridOffset.height - moreRows * mShownCell.height};
        updateBackgroundImage();
        return;
    }
    mShownCell = mCellSize;
    const Size span = cellRoom(size);
    mGridCols = mCellSize.width > 0 ? std::max(0, int(span.width / mCellSize.width)) : 0;
    mGridRows = mCellSize.height > 0 ? std::max(0, int(span.height / mCellSize.height)) : 0;
    // Without a fixed grid the drawing is all the cells shown, so both offsets are equal too.
    mDrawingCols = mGridCols;
    mDrawingRows = mGridRows;
    mGridOffset = {(size.width - mGridCols * mCellSize.width) / 2,
                   (size.height - mGridRows * mCellSize.height) / 2};
    mShownOffset = mGridOffset;
    updateBackgroundImage();
}

void lmGridView::layoutSubviews() {
    if (bounds().size != mCalculatedFor) recalculateGrid();
    for (const auto& path : mPaths) path->setFrame(bounds());
}

lmSketchOutline lmGridView::smoothedPathPoints(const lmSketchOutline& points, int granularity) const {
    // The drawing's counts, not the shown ones: outlines are measured from the drawing's corner,
    // without the cells a zoom adds.
    return lmSketchGrid::smooth(points, granularity, hardEdge(), mDrawingCols, mDrawingRows);
}

std::vector<Point> lmGridView::smoothPath(const lmSketchOutline& points, int granularity) const {
    std::vector<Point> path;
    if (points.size() < 4) return path;
    for (const lmSketchPoint& p : smoothedPathPoints(points, granularity)) path.push_back({p.x, p.y});
    return path;
}

const lmGridOutlineView* lmGridView::pathWithPoint(Point p) const {
    for (const auto& path : mPaths)
        if (path->containsPoint(p)) return path.get();
    return nullptr;
}

void lmGridView::setDisplayPaths(const std::vector<lmSketchOutline>* outlines) {
    for (const auto& path : mPaths) path->removeFromSuperview();
    mPaths.clear();
    if (!outlines) return;
    const Color stroke = outlines->size() < 2 ? Color::white() : Color{1, 0, 0, 1};
    // Cell units to the view: scaled by the cell size, moved by the offset.
    const Affine toView = Affine::scale(mShownCell.width, mShownCell.height)
                              .then(Affine::translation(mGridOffset.width, mGridOffset.height));
    for (const lmSketchOutline& outline : *outlines) {
        // Smoothing comes before the transform because it works in cell units. Then with cells of
        // 30 and an offset of 20, x = 2 lands at 2 * 30 + 20 = 80.
        std::vector<Point> path = smoothPath(outline, lmSketchGrid::kSmoothing);
        for (Point& p : path) p = toView.apply(p);
        auto view = std::make_shared<lmGridOutlineView>(std::move(path), stroke);
        view->setFrame(bounds());
        addSubview(view);
        mPaths.push_back(std::move(view));
    }
}

void lmGridView::updateBackgroundImage() { ++mBackgroundDrawings; }

void lmGridView::paintContent(Painter& painter) const {
    const Rect b = bounds();
    painter.fillVerticalGradient(b, {gradientEdge(), gradientMiddle(), gradientEdge()});
    if (mGridCols <= 0 || mGridRows <= 0) return;
    const double ox = mShownOffset.width, oy = mShownOffset.height;
    const double cw = mShownCell.width, ch = mShownCell.height;
    // Lines one unit wide, centred on their positions.
    const auto vertical = [&](double x, float alpha) {
        painter.fillRect(Rect(x - 0.5, oy, 1, mGridRows * ch), Color::white(alpha));
    };
    const auto horizontal = [&](double y, float alpha) {
        painter.fillRect(Rect(ox, y - 0.5, mGridCols * cw, 1), Color::white(alpha));
    };
    // k stops at 3 because the line at a whole cell belongs to the cell lines below.
    for (int i = 0; i < mGridCols; ++i)
        for (int k = 1; k <= 3; ++k) vertical(ox + i * cw + k * cw / 4, kQuarterLineAlpha);
    for (int i = 0; i < mGridRows; ++i)
        for (int k = 1; k <= 3; ++k) horizontal(oy + i * ch + k * ch / 4, kQuarterLineAlpha);
    // One more line than cells, to close the far border.
    for (int i = 0; i <= mGridCols; ++i) vertical(ox + i * cw, kCellLineAlpha);
    for (int i = 0; i <= mGridRows; ++i) horizontal(oy + i * ch, kCellLineAlpha);
    // Painted over the cell lines already there, so every fourth line gets both coats of white.
    for (int i = 0; i <= mGridCols; i += 4) vertical(ox + i * cw, kFourthLineAlpha);
    for (int i = 0; i <= mGridRows; i += 4) horizontal(oy + i * ch, kFourthLineAlpha);
}
