/*
 * Turns touches into cells of a sketch grid, traces the cells into outlines, shows these on the
 * grid view and revolves a single outline into a model. Touch points are converted to cell units
 * first, and a changed cell leads to update, which retraces and informs the sketch screen in
 * front. The cells, the orientation they were made in and the room they were made for belong
 * together: makeCells and placeGridView keep them in step. While the grid is empty, placeGridView
 * may replace the cells; once something is drawn it only rescales them.
 */
#include "lumetra/lmGridViewController.h"

#include <algorithm>
#include <cmath>

#include "Application/Fab/akUIFabTool.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformLog.h"
#include "Support/akLimits.h"
#include "Support/akUnits.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmGridOverlayController.h"

using namespace vnPlatform;

lmGridViewController::lmGridViewController(lmAppDelegate& app) : mApp(app) {}

lmGridViewController::~lmGridViewController() {
    if (mSpotlight) mSpotlight->removeFromSuperview();
}

void lmGridViewController::loadView() {
    // The grid does not follow the window's size: it keeps to the device,
    // placed by the zoom.
    auto grid = std::make_shared<lmGridView>(Screen::main().bounds());
    setView(grid);
}

void lmGridViewController::viewDidLoad() {
    // The cast relies on loadView having set an lmGridView.
    mGridView = std::static_pointer_cast<lmGridView>(view());
    mGridView->setUserInteractionEnabled(true);
    const bool pad = Screen::main().isPad();
    const double margin = pad ? kPadMargin : kPhoneMargin, cell = pad ? kPadCell : kPhoneCell;
    mGridView->setMargin({margin, margin});
    mGridView->setCellSize({cell, cell});
}

void lmGridViewController::viewWillAppear(bool) { initializeGrid(); }

// The drawing does not outlive the screen's appearance. With mHasCells false, touches change
// nothing until initializeGrid runs again.
void lmGridViewController::viewWillDisappear(bool) {
    mGrid.reset(0, 0);
    mHasCells = false;
}

void lmGridViewController::viewDidUnload() { mGridView.reset(); }

void lmGridViewController::initializeGrid() {
    if (!mGridView) return;
    mDrawingOrientation = Screen::main().orientation();
    makeCells();
    clearGrid();
}

// Needs the view's bounds, margin and bars already in place, since the cell counts are read from
// them.
void lmGridViewController::makeCells() {
    // Drops any fixed grid first, so that gridRows and gridCols count the cells that fit now.
    mGridView->setDrawingGrid(0, 0, {}, {});
    const Size frame = mGridView->bounds().size;
    // The bounds carry the zoom, so dividing it out gives the room at full size: bounds 800 wide
    // at zoom 2 count as 400, less the margin or bars.
    mMadeIn = mGridView->cellRoom({frame.width / mZoom, frame.height / mZoom});
    mGrid.reset(mGridView->gridRows(), mGridView->gridCols());
    // The made room equals the present room, so the scale is 1 and the cells keep their set size.
    mGridView->setDrawingGrid(mGrid.rows(), mGrid.cols(), mMadeIn, mMadeIn);
    mHasCells = true;
}

void lmGridViewController::clearGrid() {
    mGrid.clear();
    update();
    // Empty, the grid follows the window again.
    if (mHasCells) placeGridView();
}

// Also hands the axis edge to the grid view, whose smoothing reads it. Call this before
// setDisplayPaths or smoothedPoints, as update and revolve do.
std::vector<lmSketchOutline> lmGridViewController::calculatePaths() {
    const int edge = lmSketchGrid::axisEdgeForOrientation(mDrawingOrientation);
    if (mGridView) mGridView->setHardEdge(edge);
    return mGrid.trace(edge);
}

void lmGridViewController::update() {
    mOutlines = calculatePaths();
    // True for no outline as well, so that a touch on an empty grid paints instead of choosing.
    mSingleShape = mOutlines.size() < 2;
    if (mGridView) mGridView->setDisplayPaths(mPathVisible ? &mOutlines : nullptr);
    const std::shared_ptr<lmGridOverlayController> front = overlay();
    if (!front) return;
    front->setNextEnabled(!mOutlines.empty());
    if (mSingleShape)
        front->hideMessage();
    else
        front->showMessage("Tap on shape you want to keep. Tap on empty space to undo last erase.");
}

// Counts from the drawing's corner, so points left of or above it come out negative. With an
// offset of 20 and cells of 30, x = 95 becomes 2.5, the middle of column 2.
Point lmGridViewController::toCells(Point p) const {
    if (!mGridView) return {};
    const Size cell = mGridView->cellSize(), offset = mGridView->offset();
    if (!(cell.width > 0) || !(cell.height > 0)) return {-1, -1};
    return {(p.x - offset.width) / cell.width, (p.y - offset.height) / cell.height};
}

// The negated comparisons also catch NaN, and the limit keeps the conversion to int within range.
bool lmGridViewController::processCellPoint(Point cells, bool initialTouch) {
    if (!mGridView || !mHasCells) return false;
    // Far outside (a wild coordinate) is simply outside.
    if (!(std::abs(cells.x) < 1e6) || !(std::abs(cells.y) < 1e6))
        return mGrid.processCell(-1, -1, initialTouch);
    // y gives the row and x the column. Floor sends -0.5 to -1, outside the grid, where a plain
    // cast would give column 0.
    return mGrid.processCell(int(std::floor(cells.y)), int(std::floor(cells.x)), initialTouch);
}

bool lmGridViewController::processTouchPoint(Point p, bool initialTouch) {
    return processCellPoint(toCells(p), initialTouch);
}

bool lmGridViewController::processTouchPath(Point p) {
    if (!mGridView || !mHasCells) return false;
    const Point from = mStrokeCells, to = toCells(p);
    mStrokeCells = to;
    // Samples a quarter of a cell apart at most: the pointer's motion events
    // may lie many cells apart, and the stroke paints a band between them.
    const double cells = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
    // A move of 2.5 cells gives 10 steps of 0.25. A finger that stayed put still gets one step,
    // and a huge or NaN distance gets a single sample at the end point instead of a very long
    // loop.
    const int steps = cells < 1e4 ? std::max(1, int(std::ceil(cells * 4))) : 1;
    bool changed = false;
    // Starts at 1 because the stroke's previous point has already been processed.
    for (int i = 1; i <= steps; ++i) {
        const double f = double(i) / steps;
        // The call stands before the || so that an earlier change never skips a later sample.
        changed =
            processCellPoint({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, false) || changed;
    }
    return changed;
}

void lmGridViewController::endStroke() {
    mChoosing = false;
    if (!mStroking) return;
    // Cleared before placeGridView, which does not remake the cells while a stroke is on.
    mStroking = false;
    // A window that changed under a stroke that painted nothing gets its
    // grid now.
    if (mHasCells && mGrid.count() == 0) placeGridView();
}

void lmGridViewController::touchesBegan(const Touch& t) {
    if (!mGridView) return;
    const Point p = t.locationIn(mGridView.get());
    mStrokeCells = toCells(p);
    mStroking = true;
    mChoosing = false;
    if (mSingleShape) {
        mGrid.beginStroke();
        if (processCellPoint(mStrokeCells, true)) update();
        return;
    }
    // Several shapes: keep the one tapped, or undo the last erase. The
    // finger then paints and erases nothing until it is lifted.
    mChoosing = true;
    // The chosen view belongs to the grid view's list, which update rebuilds, so the pointer must
    // not be used after the update below.
    if (const lmGridOutlineView* chosen = mGridView->pathWithPoint(p)) {
        const Size cell = mGridView->cellSize(), offset = mGridView->offset();
        // A cell is kept when its centre lies in the tapped outline. The test is in view
        // coordinates: column 2 with an offset of 20 and cells of 30 has its centre at 95.
        mGrid.keepCells([&](int row, int col) {
            return chosen->containsPoint(
                {offset.width + (col + 0.5) * cell.width, offset.height + (row + 0.5) * cell.height});
        });
    } else {
        mGrid.undoLastErase();
    }
    update();
}

void lmGridViewController::touchesMoved(const Touch& t) {
    if (mChoosing) return;
    if (mGridView && processTouchPath(t.locationIn(mGridView.get()))) update();
}

void lmGridViewController::setPathVisible(bool visible) {
    // Set before update, which reads it to decide whether the outlines are shown.
    mPathVisible = visible;
    if (visible)
        update();
    else if (mGridView)
        mGridView->setDisplayPaths(nullptr);
}

Size lmGridViewController::gridOffset() const { return mGridView ? mGridView->offset() : Size(); }

// Works in two stages: the outline becomes an open profile and then a mesh, and only after the
// mesh is made are the fabrication properties written. A failure in the first stage therefore
// leaves the properties alone.
bool lmGridViewController::revolve(std::string* refused) {
    const std::vector<lmSketchOutline> outlines = calculatePaths();
    if (outlines.size() != 1) {
        Log::problem("revolve: failed. Attempt to revolve multiple paths");
        return false;
    }
    // Without a grid view the smoothing falls back to the right-hand axis and the grid's own
    // counts.
    lmSketchOutline points = mGridView
                                 ? mGridView->smoothedPoints(outlines[0])
                                 : lmSketchGrid::smooth(outlines[0], lmSketchGrid::kSmoothing,
                                                        lmSketchGrid::kAxisRight, mGrid.cols(), mGrid.rows());
    // The profile goes open.
    while (points.size() > 1 && points.back() == points.front()) points.pop_back();
    // As drawn, however the screen has turned since.
    const int orientation = mDrawingOrientation;
    const lmSketchGrid::Profile profile =
        lmSketchGrid::profile(points, orientation, mGrid.rows(), mGrid.cols());

    akHost::Session* session = mApp.session();
    Value::Array values;
    values.reserve(profile.values.size());
    for (const float v : profile.values) values.emplace_back(double(v));
    const Value made = session ? akHost::akDynamicDispatch(*session).callFunction(
                                     "newMeshFromRevolvedPolyline", Value(std::move(values)),
                                     Value(lmSketchGrid::kRevolveSegments))
                               : Value();
    // Either true or a non-zero number counts as success. Without a session the value is empty and
    // fails here as well.
    if (!(made.isBoolean() && made.boolean()) && !(made.isNumber() && made.number() != 0)) {
        Log::problem("revolve: failed. Could not create new mesh from revolved polyline");
        return false;
    }

    const lmSketchGrid::FabSettings settings =
        lmSketchGrid::fabSettings(profile, orientation, mGrid.rows(), mGrid.cols());
    const akHost::akProperty::Map& properties = mApp.properties();
    // Gives null for a name that is not in the map, and the writes below then skip that setting.
    const auto property = [&properties](const char* name) -> akHost::akProperty* {
        const auto found = properties.find(name);
        return found == properties.end() ? nullptr : found->second.get();
    };
    if (akHost::akProperty* p = property("stockPreset")) p->setDouble(0);
    if (akHost::akProperty* p = property("numDepths1")) p->setDouble(settings.numDepths1);
    if (akHost::akProperty* p = property("numDepths2")) p->setDouble(settings.numDepths2);
    const akHost::akProperty* stock = property("stockWidth");
    const akHost::akProperty* stockUnits = property("stockUnits");
    const akHost::akProperty* modelUnits = property("modelUnits");
    int from = akSupport::Inch, to = akSupport::Inch;
    // The width is written only when all four properties exist and both units are recognised;
    // otherwise the model keeps its size.
    if (akHost::akProperty* p = property("modelWidth");
        p && stock && stockUnits && modelUnits && akUI::fabUnitFromProperty(stockUnits->enumValue(), from) &&
        akUI::fabUnitFromProperty(modelUnits->enumValue(), to)) {
        // The stock's width is shown in its unit, the model's in its own:
        // the drawing's share of the sheet is the same in every unit.
        const double width =
            settings.modelWidth(akSupport::UnitValue(stock->doubleValue(), from).convertTo(to).value);
        (void)akSupport::takeRefusal();
        // The refusal is taken once before this write and again after it, so the reason reported
        // belongs to this width and not to an earlier call.
        p->setDouble(width);
        if (const std::string why = akSupport::takeRefusal(); !why.empty()) {
            Log::problem("revolve: the model keeps its size: " + why);
            if (refused) *refused = why;
        }
    }
    return true;
}

// The order matters: the turn is settled first, then transform, bounds and bars, and only then the
// cells, because their count and scale are read from the room these leave.
void lmGridViewController::placeGridView() {
    if (!mGridView) return;
    // An empty grid is made anew for the window at its full size and turn
    // (the zoom behind other screens keeps it); a drawing keeps its grid.
    const bool remake = mHasCells && mZoom == 1.0 && !mStroking && mGrid.count() == 0;
    const int turnedFrom = mDrawingOrientation;
    if (remake) mDrawingOrientation = Screen::main().orientation();
    // The grid stands on the screen as it stood when its cells were made.
    double angle = 0;
    switch (mDrawingOrientation) {
        case 2:
            angle = M_PI;
            break;
        case 3:
            angle = -M_PI / 2;
            break;
        case 4:
            angle = M_PI / 2;
            break;
        default:
            break;
    }
    const Rect screen = Screen::main().bounds();
    // A quarter turn swaps the sides: a 1000 by 700 screen gives a room of 700 by 1000, which
    // covers the screen once rotated.
    const bool quarter = mDrawingOrientation == 3 || mDrawingOrientation == 4;
    // The window's room in the grid's own turn.
    const Size room = quarter ? Size{screen.size.height, screen.size.width} : screen.size;
    mGridView->setTransform(Affine::rotation(angle));
    // Only the bounds grow with the zoom. The cells are scaled from the unzoomed room below, so a
    // larger zoom shows more cells, not larger ones.
    mGridView->setBounds(Rect(0, 0, room.width * mZoom, room.height * mZoom));
    mGridView->setCenter(screen.center());
    // The cells lie in the room the sketch's bars leave, at the top and the
    // bottom of the screen.
    const double bars =
        (screen.size.height -
         ViewController::roomBetweenBars(screen, lmGridOverlayController::kSketchBars).size.height) /
        2;
    // Bars at the screen's top and bottom lie along the grid's left and right after a quarter
    // turn. Half their total depth goes to each side, which keeps the cells centred: 800 high with
    // 700 between the bars gives 50.
    mGridView->setBars(quarter ? Size{bars, 0} : Size{0, bars});
    bool changed = false;
    if (remake) {
        // Taken before makeCells resets the counts, to tell whether the new grid differs.
        const int rows = mGrid.rows(), cols = mGrid.cols();
        makeCells();
        changed = rows != mGrid.rows() || cols != mGrid.cols() || turnedFrom != mDrawingOrientation;
        // The cells under the last one a stroke passed are others.
        if (changed) lmSketchGrid::forgetLastCell();
    } else if (mHasCells) {
        // cellRoom gets the unzoomed room, to match mMadeIn, which was measured without the zoom
        // too.
        mGridView->setDrawingGrid(mGrid.rows(), mGrid.cols(), mMadeIn, mGridView->cellRoom(room));
    } else {
        mGridView->recalculateGrid();
    }
    if (mSpotlight) {
        mSpotlight->setFrame(mGridView->bounds());
    }
    if (changed) update();
    // The arrow stands on the axis border of the grid shown.
    if (const std::shared_ptr<lmGridOverlayController> front = overlay())
        front->positionAxisImageForOrientation(Screen::main().orientation(), 0);
}

void lmGridViewController::setGridZoom(double zoom) {
    // Set outside the animation block because placeGridView reads it for the new bounds.
    mZoom = zoom;
    View::animate(kZoomDuration, [this] { placeGridView(); });
}

void lmGridViewController::setSpotlightVisible(bool visible) {
    mSpotlightOn = visible;
    if (!mGridView) return;
    if (visible) {
        // A spotlight still fading out is reused and brought back to full alpha, so there is never
        // a second one.
        if (!mSpotlight) {
            mSpotlight = std::make_shared<lmGridSpotlightView>(mGridView->bounds());
            mSpotlight->setUserInteractionEnabled(false);
            mSpotlight->setClipsToBounds(true);
            mSpotlight->setAlpha(0);
            mGridView->addSubview(mSpotlight);
        }
        Transaction::animate(kSpotlightDuration, [this] { mSpotlight->setAlpha(1); });
        return;
    }
    if (!mSpotlight) return;
    // The completion runs after the fade, when the controller may be gone, so it holds only a weak
    // reference. Showing the spotlight again meanwhile sets its alpha to 1, and the check for 0
    // then leaves it in place.
    std::weak_ptr<ViewController> self = weak_from_this();
    Transaction::animate(
        kSpotlightDuration, [this] { mSpotlight->setAlpha(0); },
        [self] {
            auto me = self.lock();
            if (!me) return;
            auto& grid = static_cast<lmGridViewController&>(*me);
            // A show in between keeps it.
            if (grid.mSpotlight && grid.mSpotlight->alpha() == 0) {
                grid.mSpotlight->removeFromSuperview();
                grid.mSpotlight.reset();
            }
        });
}
