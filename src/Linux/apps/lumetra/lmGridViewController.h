#pragma once

// The revolve sketch's grid behind every screen: the cells the user paints
// and erases through the sketch screen in front, the outlines traced from
// them, the choice between several shapes, and the revolve of the one
// outline into a new model with the fabrication settings that follow. It
// zooms out and lies under a spotlight while another screen is in front.

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIViewController.h"
#include "lumetra/lmGridView.h"
#include "lumetra/lmSketchGrid.h"

class lmAppDelegate;
class lmGridOverlayController;

class lmGridViewController : public vnPlatform::ViewController {
public:
    static constexpr double kPadCell = 40;
    static constexpr double kPadMargin = 40;
    static constexpr double kPhoneCell = 30;
    static constexpr double kPhoneMargin = 20;
    static constexpr double kZoomDuration = 0.5;
    static constexpr double kSpotlightDuration = 1.0;

    // The delegate outlives the grid.
    explicit lmGridViewController(lmAppDelegate& app);
    ~lmGridViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    // The grid stays upright on the device.
    bool shouldAutorotate(int orientation) const override { return orientation == 1; }

    lmGridView* gridView() const { return mGridView.get(); }
    const lmSketchGrid& grid() const { return mGrid; }
    lmSketchGrid& grid() { return mGrid; }
    bool isSingleShape() const { return mSingleShape; }
    // The outlines the last update traced.
    const std::vector<lmSketchOutline>& outlines() const { return mOutlines; }

    // The cells for the grid view's frame as it is now, all empty.
    void initializeGrid();
    // The screen's turn the cells were made in: the axis border and the
    // revolve's radius and height count from it, and the grid keeps it on
    // the screen while something is drawn.
    int drawingOrientation() const { return mDrawingOrientation; }
    // Every cell empty, then update.
    void clearGrid();
    // Traces the outlines, shows them, and tells the sketch screen whether
    // Next can go on and whether to ask for a choice of shape.
    void update();
    std::vector<lmSketchOutline> calculatePaths();
    // A touch at p in the grid view's coordinates; true when a cell changed
    // (the caller updates).
    bool processTouchPoint(vnPlatform::Point p, bool initialTouch);
    // A finger moved from the stroke's last point to p: every cell the path
    // between them crosses, however far apart the two are, and whatever the
    // window did meanwhile (the last point is kept in cells).
    bool processTouchPath(vnPlatform::Point p);
    // The one outline revolved into a new model; false, with the reason
    // logged, when there is not exactly one or the core makes no model. A
    // size the tool refuses leaves the model at the import's size, and the
    // reason in refused (logged too).
    bool revolve(std::string* refused = nullptr);

    void touchesBegan(const vnPlatform::Touch& t) override;
    void touchesMoved(const vnPlatform::Touch& t) override;
    void touchesEnded(const vnPlatform::Touch&) override { endStroke(); }
    void touchesCancelled(const vnPlatform::Touch&) override { endStroke(); }

    void setPathVisible(bool visible);
    vnPlatform::Size gridOffset() const;

    // The sketch screen in front; not kept alive by the grid, and null once
    // it is gone.
    std::shared_ptr<lmGridOverlayController> overlay() const { return mOverlay.lock(); }
    void setOverlay(const std::shared_ptr<lmGridOverlayController>& overlay) { mOverlay = overlay; }

    // The device's screen scaled about its middle, in half a second; the
    // cells keep their size, so more of them show.
    void setGridZoom(double zoom);
    double gridZoom() const { return mZoom; }
    // Shows the grid in the window as it is now. An empty grid at the
    // window's full size is made anew for it (as many cells as fit, turned
    // with the screen); once something is drawn the grid keeps its rows,
    // columns and turn on the screen, scaled to fit: no size or turn of the
    // window moves or changes a cell.
    void placeGridView();
    void setSpotlightVisible(bool visible);
    bool isSpotlightVisible() const { return mSpotlightOn; }
    lmGridSpotlightView* spotlight() const { return mSpotlight.get(); }

private:
    // A point of the grid view in cells from the grid's top-left corner.
    vnPlatform::Point toCells(vnPlatform::Point p) const;
    bool processCellPoint(vnPlatform::Point cells, bool initialTouch);
    // Makes the cells for the grid view as it is placed now, in the
    // screen's turn, all empty.
    void makeCells();
    void endStroke();

    lmAppDelegate& mApp;
    std::shared_ptr<lmGridView> mGridView;
    lmSketchGrid mGrid;
    int mDrawingOrientation = 1;
    // The frame the cells were made on, unzoomed, in the grid's own turn.
    vnPlatform::Size mMadeIn;
    bool mPathVisible = true;
    std::vector<lmSketchOutline> mOutlines;
    bool mSingleShape = true;
    bool mHasCells = false;
    // Where the stroke's finger was last seen, in cells.
    vnPlatform::Point mStrokeCells;
    // A finger is down on the grid: the grid is not made anew under it.
    bool mStroking = false;
    // The finger down chose a shape: it changes no cell until lifted.
    bool mChoosing = false;
    std::weak_ptr<lmGridOverlayController> mOverlay;
    std::shared_ptr<lmGridSpotlightView> mSpotlight;
    double mZoom = 1.0;
    bool mSpotlightOn = false;
};
