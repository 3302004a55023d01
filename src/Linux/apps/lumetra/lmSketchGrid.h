#pragma once

// The revolve sketch without a screen: a grid of square cells the user
// paints and erases with strokes, the painted groups traced into closed
// outlines (filling what they enclose), the outlines smoothed, and the one
// outline turned into the (radius, height) profile the core revolves, with
// the fabrication settings that follow from it.
//
// Outline points are in cell units: x along the columns (0 on the left
// border, columns on the right), y along the rows (0 on the top border,
// rows on the bottom). The axis edge is the grid border the profile turns
// about: 0 left, 1 right, 2 top, 3 bottom.

#include <cstdint>
#include <set>
#include <vector>

struct lmSketchPoint {
    double x = 0;
    double y = 0;
    bool operator==(const lmSketchPoint&) const = default;
};

using lmSketchOutline = std::vector<lmSketchPoint>;

class lmSketchGrid {
public:
    enum AxisEdge { kAxisLeft = 0, kAxisRight = 1, kAxisTop = 2, kAxisBottom = 3 };
    static constexpr int kSmoothing = 3;
    static constexpr int kRevolveSegments = 20;

    // An empty grid of rows by columns (negative sizes count as 0).
    void reset(int rows, int cols);
    int rows() const { return mRows; }
    int cols() const { return mCols; }
    bool contains(int row, int col) const { return row >= 0 && col >= 0 && row < mRows && col < mCols; }
    // 0 empty, 1 painted; 0 outside the grid.
    std::uint8_t cell(int row, int col) const;
    void setCell(int row, int col, std::uint8_t value);
    // Every cell empty.
    void clear();
    // Painted cells, as the last trace counted them (strokes keep it up to date).
    int count() const { return mCount; }

    // Strokes. The first touch of a stroke chooses its mode and changes no
    // cell: it erases when it lands beside the shape (outside the grid or on
    // an empty cell) while something is painted, else it paints. Later
    // points paint or erase the cell under them. A point in the cell
    // processed last, in this stroke or any before it, does nothing. True
    // when a cell changed (the outlines are then stale).
    bool processCell(int row, int col, bool initialTouch);
    bool isErasing() const { return mErasing; }
    // Forgets the cells erased by the stroke before (at the start of a stroke).
    void beginStroke() { mLastStroke.clear(); }
    // The cells the current (or last) stroke erased.
    const std::set<int>& lastStroke() const { return mLastStroke; }
    // Paints again the cells the last stroke erased.
    void undoLastErase();
    // Keeps painted exactly the cells for which inside(row, col) holds.
    template <class Inside>
    void keepCells(Inside inside) {
        for (int r = 0; r < mRows; ++r)
            for (int c = 0; c < mCols; ++c) mCells[index(r, c)] = inside(r, c) ? 1 : 0;
    }

    // The cell processed last, kept by the process across strokes and
    // screens; (-1, -1) before the first.
    static int lastRow();
    static int lastCol();
    static void forgetLastCell();

    // Traces every group of painted cells (touching by side or corner) into
    // its outer outline, clockwise on the screen, first point repeated last.
    // Empty cells an outline encloses are painted afterwards, and the count
    // follows.
    std::vector<lmSketchOutline> trace(int axisEdge);
    // One step of it: the outline of the group whose top-left cell is
    // (row, col), marking the cells it passes (2, and 1 more per side
    // border passed) without filling or counting.
    lmSketchOutline walkOutline(int row, int col, int axisEdge);

    // The axis edge on the user's right for an interface orientation.
    static int axisEdgeForOrientation(int orientation);

    // Catmull-Rom smoothing of the diagonal steps of a closed outline
    // (fewer than 4 points give nothing); runs along rows or columns and
    // corners on the axis border stay sharp. cols and rows place the axis
    // border. The result is closed.
    static lmSketchOutline smooth(const lmSketchOutline& points, int granularity, int axisEdge, int cols,
                                  int rows);

    // The revolve profile of an open smoothed outline: (radius, height)
    // pairs by the orientation the user holds the screen in, the radius
    // never below 0.
    struct Profile {
        std::vector<float> values;
        double maxRadius = 0;
        double minHeight = 0;
        double maxHeight = 0;
    };
    static Profile profile(const lmSketchOutline& open, int orientation, int rows, int cols);

    // The fabrication settings a revolved profile sets.
    struct FabSettings {
        int numDepths1 = 0;
        int numDepths2 = 0;
        // modelWidth = stockWidth * widthFactor.
        float widthFactor = 0;
        double modelWidth(double stockWidth) const { return stockWidth * double(widthFactor); }
    };
    static FabSettings fabSettings(const Profile& profile, int orientation, int rows, int cols);

private:
    int index(int row, int col) const { return row * mCols + col; }
    bool painted(int row, int col) const { return contains(row, col) && mCells[index(row, col)] != 0; }
    void markEnclosedCells();

    std::vector<std::uint8_t> mCells;
    int mRows = 0;
    int mCols = 0;
    int mCount = 0;
    bool mErasing = false;
    std::set<int> mLastStroke;
};
