#pragma once

// The revolve sketch's grid as a view: square cells of a set size centred
// within a margin of the view's frame, the blueprint background they are
// drawn on, the outlines shown over it and the smoothing that rounds their
// diagonal steps. The grid lies behind every screen; the grid's logic is
// lmSketchGrid's.

#include <atomic>
#include <memory>
#include <vector>

#include "Platform/UI/vnUIView.h"
#include "lumetra/lmSketchGrid.h"

// One outline shown on the grid: a closed path in the grid view's
// coordinates, filled and stroked.
class lmGridOutlineView : public vnPlatform::View {
public:
    static constexpr double kLineWidth = 5;

    lmGridOutlineView(std::vector<vnPlatform::Point> path, vnPlatform::Color stroke);
    const std::vector<vnPlatform::Point>& path() const { return mPath; }
    vnPlatform::Color strokeColor() const { return mStroke; }
    vnPlatform::Color fillColor() const { return vnPlatform::Color::white(0.5f); }
    // Non-zero winding.
    bool containsPoint(vnPlatform::Point p) const;
    void paintContent(vnPlatform::Painter& painter) const override;

private:
    std::vector<vnPlatform::Point> mPath;
    vnPlatform::Color mStroke;
};

// The darkening about the grid's middle while another screen is in front.
class lmGridSpotlightView : public vnPlatform::View {
public:
    using View::View;
    void paintContent(vnPlatform::Painter& painter) const override;
};

class lmGridView : public vnPlatform::View {
public:
    // The blueprint's gradient, top, middle and bottom, and its lines' alphas.
    static vnPlatform::Color gradientEdge() { return {0.098f, 0.404f, 0.796f, 1.0f}; }
    static vnPlatform::Color gradientMiddle() { return {0.2f, 0.56f, 0.87f, 1.0f}; }
    static constexpr float kQuarterLineAlpha = 0.1f;
    static constexpr float kCellLineAlpha = 0.25f;
    static constexpr float kFourthLineAlpha = 0.35f;

    // No margin, 10 x 10 cells, no outline.
    explicit lmGridView(const vnPlatform::Rect& frame = {});

    // The cells' size as shown: the size set, scaled with the drawing's grid
    // to fit the room.
    vnPlatform::Size cellSize() const { return mShownCell; }
    void setCellSize(vnPlatform::Size size);
    vnPlatform::Size margin() const { return mMargin; }
    void setMargin(vnPlatform::Size margin);
    // How deep the screen's bars reach over the view from each pair of its
    // borders, in the view's own turn (width: its left and right, height:
    // its top and bottom): the cells keep clear of them as of the margin.
    vnPlatform::Size bars() const { return mBars; }
    void setBars(vnPlatform::Size bars);
    // The room for cells in a view of that size: less the margin or the
    // bars, whichever is deeper, on either side.
    vnPlatform::Size cellRoom(vnPlatform::Size frame) const;
    // The frame, then the grid recalculated on it.
    void setGridFrame(const vnPlatform::Rect& frame);
    // The drawing's grid: its rows and columns, fixed when its cells were
    // made in a cell room of madeIn, shown in the cell room the window gives
    // now (both unzoomed, in the grid's own turn) as the made room would be
    // scaled to fit it: cells square, the grid centred. Where the view's
    // cell room is larger than that (a zoom), more cells of that size show
    // about the drawing's. Rows or columns 0: no drawing's grid, and the grid
    // is as many cells as fit the cell room.
    void setDrawingGrid(int rows, int cols, vnPlatform::Size madeIn, vnPlatform::Size room);
    // The grid on the frame as it is now: without a drawing's grid, the
    // columns and rows that fit its cell room, centred.
    void recalculateGrid();
    // The columns and rows shown.
    int gridCols() const { return mGridCols; }
    int gridRows() const { return mGridRows; }
    // The drawing's columns and rows, which the outlines and touches count in.
    int drawingCols() const { return mDrawingCols; }
    int drawingRows() const { return mDrawingRows; }
    // The drawing's top-left corner in the view.
    vnPlatform::Size offset() const { return mGridOffset; }
    int hardEdge() const { return mHardEdge.load(); }
    void setHardEdge(int edge) { mHardEdge.store(edge); }

    // The outline smoothed about this grid's axis border (granularity 3 for
    // the short form).
    lmSketchOutline smoothedPathPoints(const lmSketchOutline& points, int granularity) const;
    lmSketchOutline smoothedPoints(const lmSketchOutline& points) const {
        return smoothedPathPoints(points, lmSketchGrid::kSmoothing);
    }
    // The smoothed outline as a path in cell units; empty for fewer than 4 points.
    std::vector<vnPlatform::Point> smoothPath(const lmSketchOutline& points, int granularity) const;
    // The first outline shown whose path holds p (view coordinates); null when none.
    const lmGridOutlineView* pathWithPoint(vnPlatform::Point p) const;

    // Shows these outlines (cell units), white while there are fewer than two
    // and red otherwise; null or empty shows none.
    void setDisplayPaths(const std::vector<lmSketchOutline>* outlines);
    const std::vector<std::shared_ptr<lmGridOutlineView>>& paths() const { return mPaths; }
    // The background follows the grid; counts its redrawings.
    void updateBackgroundImage();
    int backgroundDrawings() const { return mBackgroundDrawings; }

    void layoutSubviews() override;
    void paintContent(vnPlatform::Painter& painter) const override;

private:
    vnPlatform::Size mCellSize{10, 10};
    vnPlatform::Size mShownCell{10, 10};
    vnPlatform::Size mMargin;
    vnPlatform::Size mBars;
    int mGridCols = 0;
    int mGridRows = 0;
    int mDrawingCols = 0;
    int mDrawingRows = 0;
    bool mFixed = false;
    vnPlatform::Size mMadeIn;
    vnPlatform::Size mRoom;
    vnPlatform::Size mGridOffset;
    // The top-left corner of the cells shown.
    vnPlatform::Size mShownOffset;
    vnPlatform::Size mCalculatedFor;
    std::vector<std::shared_ptr<lmGridOutlineView>> mPaths;
    std::atomic<int> mHardEdge{lmSketchGrid::kAxisRight};
    int mBackgroundDrawings = 0;
};
