// The revolve sketch screen over the grid, in the program's own library on a
// real session: the grid per device, the help slides, a choice between two
// shapes made with fingers on the window, and a revolve the core cannot
// finish.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/vnFilename.h"
#include "Base/vnOSSystem.h"
#include "Host/akDocumentFiles.h"
#include "Host/akPropertyBridge.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/vnPlatformLog.h"
#include "ScreenAppSupport.h"

using namespace vnPlatform;

namespace sketchscreen {

class SketchScreen : public screenapp::LaunchedScreens {
protected:
    // The sketch pushed from the menu, as a user reaches it.
    lmGridOverlayController& showSketch(App& app) {
        auto& menu = static_cast<lmMainMenuController&>(*app.navigation().viewControllers().front());
        app.delegate.mainMenuControllerDidSelectItemAtIndex(menu, 0);
        app.settle();
        auto* sketch = dynamic_cast<lmGridOverlayController*>(app.top());
        EXPECT_NE(sketch, nullptr);
        return *sketch;
    }
    // The window point of the middle of a cell of the grid.
    static Point cellPoint(const lmGridViewController& grid, int row, int col) {
        const lmGridView& view = *grid.gridView();
        return view.convertToWindow({view.offset().width + (col + 0.5) * view.cellSize().width,
                                     view.offset().height + (row + 0.5) * view.cellSize().height});
    }
    // One finger from cell to cell along a row or a column.
    static void stroke(App& app, const lmGridViewController& grid, int row0, int col0, int row1, int col1) {
        Window& window = app.window();
        window.touchBegan(1, cellPoint(grid, row0, col0));
        const int steps = std::max(std::abs(row1 - row0), std::abs(col1 - col0));
        for (int k = 1; k <= steps; ++k)
            window.touchMoved(
                1, cellPoint(grid, row0 + (row1 - row0) * k / steps, col0 + (col1 - col0) * k / steps));
        window.touchEnded(1, cellPoint(grid, row1, col1));
    }
    static void screenStroke(App& app, const lmGridViewController& grid,
                             const std::vector<std::pair<int, int>>& corners);
    static std::vector<std::string> painted(const lmGridViewController& grid, int row, int col0, int col1) {
        std::vector<std::string> cells;
        for (int c = col0; c <= col1; ++c) cells.push_back(grid.grid().cell(row, c) ? "#" : ".");
        return cells;
    }
};

TEST_F(SketchScreen, TheGridFitsItsCellsWithinTheMarginsForEachDevice) {
    const struct {
        Idiom idiom;
        Size portrait;
        double cell, margin;
        int cols, rows;
        Size offset;
    } cases[] = {
        {Idiom::Pad, {768, 1024}, 40, 40, 17, 23, {44, 52}},
        // 13 rows between the bars (issue 187; 14 reached under them).
        {Idiom::Phone, {320, 480}, 30, 20, 9, 13, {25, 45}},
    };
    const auto app = launch();
    for (const auto& c : cases) {
        Screen::main().setIdiom(c.idiom);
        Screen::main().setPortraitSize(c.portrait);
        auto grid = std::make_shared<lmGridViewController>(app->delegate);
        grid->view();
        grid->initializeGrid();
        const lmGridView& view = *grid->gridView();
        EXPECT_EQ(view.cellSize(), (Size{c.cell, c.cell}));
        EXPECT_EQ(view.margin(), (Size{c.margin, c.margin}));
        EXPECT_EQ(view.gridCols(), c.cols);
        EXPECT_EQ(view.gridRows(), c.rows);
        EXPECT_EQ(view.offset(), c.offset);
        EXPECT_EQ(grid->grid().cols(), c.cols);
        EXPECT_EQ(grid->grid().rows(), c.rows);
        // A zoom shows more cells of the same size.
        grid->setGridZoom(1.2);
        EXPECT_GT(view.gridCols(), c.cols);
        EXPECT_EQ(view.cellSize(), (Size{c.cell, c.cell}));
    }
}

TEST_F(SketchScreen, TheHelpSlidesOpenTheFirstTimeAndStepToTheirEnd) {
    const auto app = launch();
    lmGridViewController& grid = *app->delegate.gridViewController();
    lmGridOverlayController& sketch = showSketch(*app);
    EXPECT_EQ(sketch.title(), "Draw a Shape");
    ASSERT_NE(sketch.helpSlideView(), nullptr);
    EXPECT_EQ(sketch.helpSlideView()->imageName(), "startup_portrait_1.png");
    EXPECT_FALSE(sketch.infoItem()->isEnabled());
    EXPECT_EQ(grid.gridZoom(), 1.2);
    EXPECT_TRUE(grid.isSpotlightVisible());
    EXPECT_TRUE(app->navigation().isNavigationBarHidden());
    EXPECT_TRUE(app->defaults.getBool("DidShowIntroSlide"));

    // Turned, the slide of the same number for the new form.
    const Point middle{384, 600};
    app->window().tap(middle);
    EXPECT_EQ(sketch.helpSlideView()->imageName(), "startup_portrait_2.png");
    Screen::main().setOrientation(3);
    app->window().rotate(3, 0);
    EXPECT_EQ(sketch.helpSlideView()->imageName(), "startup_landscape_2.png");
    Screen::main().setOrientation(1);
    app->window().rotate(1, 0);
    // The third tap closes them; the information button waits for the end of that.
    app->window().tap(middle);
    EXPECT_NE(sketch.helpSlideView(), nullptr);
    EXPECT_FALSE(sketch.infoItem()->isEnabled());
    EXPECT_EQ(grid.gridZoom(), 1.0);
    EXPECT_FALSE(grid.isSpotlightVisible());
    app->settle();
    EXPECT_EQ(sketch.helpSlideView(), nullptr);
    EXPECT_TRUE(sketch.infoItem()->isEnabled());
    EXPECT_FALSE(app->navigation().isNavigationBarHidden());
    // No cell changed under the slides.
    EXPECT_EQ(grid.grid().count(), 0);

    // Not again by itself; the information button opens them.
    app->delegate.showMainMenu();
    lmGridOverlayController& again = showSketch(*app);
    EXPECT_EQ(again.helpSlideView(), nullptr);
    again.infoItem()->trigger();
    ASSERT_NE(again.helpSlideView(), nullptr);
    EXPECT_EQ(again.helpSlideIndex(), 1);
}

TEST_F(SketchScreen, TwoShapesAskForAChoiceAndATapKeepsOneOrUndoesTheErase) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    lmGridOverlayController& sketch = showSketch(*app);
    EXPECT_FALSE(sketch.nextItem()->isEnabled());
    const lmGridView& view = *grid.gridView();

    // A bar of cells (the first cell of the first stroke stays empty), then its middle cut away.
    stroke(*app, grid, 5, 1, 5, 9);
    EXPECT_TRUE(app->navigation().isNavigationBarHidden()) << "the bars hide while a finger is down";
    app->settle();
    EXPECT_EQ(painted(grid, 5, 1, 9),
              (std::vector<std::string>{".", "#", "#", "#", "#", "#", "#", "#", "#"}));
    EXPECT_TRUE(sketch.nextItem()->isEnabled());
    ASSERT_EQ(view.paths().size(), 1u);
    EXPECT_EQ(view.paths()[0]->strokeColor(), Color::white());
    stroke(*app, grid, 4, 5, 6, 5);
    ASSERT_EQ(grid.outlines().size(), 2u);
    ASSERT_EQ(view.paths().size(), 2u);
    EXPECT_EQ(view.paths()[0]->strokeColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(sketch.messageLabel()->text(),
              "Tap on shape you want to keep. Tap on empty space to undo last erase.");
    EXPECT_EQ(sketch.messageLabel()->alpha(), 1.0f);
    EXPECT_TRUE(sketch.nextItem()->isEnabled());
    // While the question stands the bars stay away.
    now += 1;
    app->settle();
    EXPECT_TRUE(app->navigation().isNavigationBarHidden());

    // Two shapes do not revolve.
    std::vector<std::string> logged;
    Log::setSink([&logged](const std::string& line) { logged.push_back(line); });
    EXPECT_FALSE(grid.revolve());
    Log::setSink(nullptr);
    EXPECT_EQ(logged, (std::vector<std::string>{"revolve: failed. Attempt to revolve multiple paths"}));

    // A tap beside both puts the erased cell back.
    app->window().tap(cellPoint(grid, 12, 12));
    EXPECT_EQ(grid.outlines().size(), 1u);
    EXPECT_EQ(painted(grid, 5, 1, 9),
              (std::vector<std::string>{".", "#", "#", "#", "#", "#", "#", "#", "#"}));
    EXPECT_EQ(sketch.messageLabel()->alpha(), 0.0f);

    // Cut again; a tap inside the right-hand shape keeps it alone.
    stroke(*app, grid, 4, 5, 6, 5);
    ASSERT_EQ(grid.outlines().size(), 2u);
    app->window().tap(cellPoint(grid, 5, 8));
    EXPECT_EQ(painted(grid, 5, 1, 9),
              (std::vector<std::string>{".", ".", ".", ".", ".", "#", "#", "#", "#"}));
    EXPECT_EQ(view.paths().size(), 1u);
    EXPECT_EQ(view.paths()[0]->strokeColor(), Color::white());

    sketch.clear();
    EXPECT_EQ(grid.grid().count(), 0);
    EXPECT_FALSE(sketch.nextItem()->isEnabled());
}

// The question which shape to keep shows whole in its dark box at every
// size the window takes while it stands: the box across the window, as high
// as its lines. (Issue 193: at 400 x 300 it took three lines in a box of
// one's height, its last word below the box.)
TEST_F(SketchScreen, TheKeepQuestionShowsWholeInItsBoxAtEverySize) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    ASSERT_NO_FATAL_FAILURE(app->fit({1024, 768}));
    lmGridOverlayController& sketch = showSketch(*app);
    stroke(*app, grid, 5, 1, 5, 9);
    app->settle();
    stroke(*app, grid, 4, 5, 6, 5);
    ASSERT_EQ(sketch.messageLabel()->alpha(), 1.0f) << "no question";
    const Label& question = *sketch.messageLabel();
    for (const Size& size :
         {Size{1024, 768}, Size{400, 300}, Size{320, 480}, Size{1920, 1050}, Size{400, 300}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        ASSERT_NO_FATAL_FAILURE(app->fit(size));
        const Rect box = question.convertRectToWindow(question.bounds());
        const Size text = question.sizeThatFits({box.size.width, -1});
        EXPECT_GE(box.minX(), 0);
        EXPECT_LE(box.maxX(), size.width);
        EXPECT_LE(text.width, box.size.width);
        EXPECT_LE(text.height, box.size.height) << "its lines stand out of the box";
        EXPECT_GE(box.size.height, 60) << "never smaller than its one-line box";
        EXPECT_EQ(question.alpha(), 1.0f);
    }
}

// The core writes the revolved model to the temporary folder: when that
// folder has gone, the revolve fails and the user is told.
TEST_F(SketchScreen, ARevolveTheCoreCannotFinishLeavesTheUserOnTheSketch) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    vnOS::Filename kept;
    vnOS::getTemporaryDirectory(kept);
    vnOS::setTemporaryDirectory(vnString::IString((folder.path / "gone").c_str()));
    struct Restore {
        vnOS::Filename& folder;
        ~Restore() { vnOS::setTemporaryDirectory(folder.path); }
    } restore{kept};
    lmGridViewController& grid = *app->delegate.gridViewController();
    lmGridOverlayController& sketch = showSketch(*app);
    stroke(*app, grid, 5, 10, 9, 10);
    now += 1;
    app->settle();
    ASSERT_TRUE(sketch.nextItem()->isEnabled());
    std::vector<std::string> logged;
    Log::setSink([&logged](const std::string& line) { logged.push_back(line); });
    sketch.next();
    EXPECT_EQ(sketch.title(), "Revolving...");
    EXPECT_NE(sketch.busyWheel(), nullptr);
    EXPECT_FALSE(sketch.nextItem()->isEnabled());
    app->settle();
    Log::setSink(nullptr);
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "revolve: failed. Could not create new mesh from revolved polyline"),
              logged.end());
    EXPECT_EQ(app->top(), &sketch);
    EXPECT_EQ(sketch.title(), "Create");
    EXPECT_EQ(sketch.busyWheel(), nullptr);
    EXPECT_TRUE(sketch.nextItem()->isEnabled());
    const std::vector<std::string> texts = visibleTexts(app->window());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Slicing error"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Lumetra Mobile was unable to slice created object"),
              texts.end());
    ASSERT_TRUE(tapElement(app->window(), "OK"));
    app->settle();
    EXPECT_EQ(app->top(), &sketch);
}

// The painted cells, row by row.
std::vector<std::string> cellRows(const lmSketchGrid& grid) {
    std::vector<std::string> rows;
    for (int r = 0; r < grid.rows(); ++r) {
        std::string row;
        for (int c = 0; c < grid.cols(); ++c) row += grid.cell(r, c) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// The (radius, height) profile the grid revolves now, its heights from the
// lowest: the form the core makes of it, wherever the shape stands along
// the axis.
std::vector<float> revolvedForm(const lmGridViewController& grid, int orientation) {
    if (grid.outlines().size() != 1) return {};
    lmSketchOutline points = grid.gridView()->smoothedPoints(grid.outlines()[0]);
    while (points.size() > 1 && points.back() == points.front()) points.pop_back();
    const lmSketchGrid::Profile profile =
        lmSketchGrid::profile(points, orientation, grid.grid().rows(), grid.grid().cols());
    std::vector<float> form = profile.values;
    for (std::size_t i = 1; i < form.size(); i += 2) form[i] -= float(profile.minHeight);
    return form;
}

bool sameForm(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > 1e-3f) return false;
    return true;
}

// A drawing is kept through every size and turn the window takes: the
// shape is there at each (one outline, Next on, no question), the same
// cells, back to the very cells drawn at the first size; it revolves into
// the same form throughout. The help slides' zoom keeps it too. (Issue
// 178: 480 x 320 no longer scales the drawing down; its grid is shown
// scaled to fit.)
TEST_F(SketchScreen, TheDrawingIsKeptThroughEverySizeAndTurn) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    // As the window sets the screen: a pad turned to the window's longer side.
    const auto fit = [&](Size size) {
        const bool landscape = size.width > size.height;
        Screen::main().setPortraitSize(landscape ? Size{size.height, size.width} : size);
        ASSERT_TRUE(app->window().rotate(landscape ? 3 : 1, 0));
        app->settle();
    };
    ASSERT_NO_FATAL_FAILURE(fit({1024, 768}));
    lmGridOverlayController& sketch = showSketch(*app);
    // An L near the axis border (the grid's bottom row, 22, on the user's
    // right): a bar across it and a foot along it.
    stroke(*app, grid, 20, 2, 20, 12);
    stroke(*app, grid, 20, 12, 14, 12);
    app->settle();
    ASSERT_EQ(grid.outlines().size(), 1u);
    ASSERT_TRUE(sketch.nextItem()->isEnabled());
    const std::vector<std::string> drawn = cellRows(grid.grid());
    const std::vector<float> form = revolvedForm(grid, 3);
    const int count = grid.grid().count();

    const struct {
        Size size;
        bool whole;  // the same size in cells
    } sizes[] = {{{1100, 768}, true}, {{1920, 1050}, true}, {{640, 480}, true},  {{768, 1024}, true},
                 {{1024, 768}, true}, {{480, 320}, true},   {{1280, 720}, true}, {{1024, 768}, true}};
    for (const auto& at : sizes) {
        SCOPED_TRACE(testing::Message() << at.size.width << "x" << at.size.height);
        ASSERT_NO_FATAL_FAILURE(fit(at.size));
        EXPECT_EQ(grid.grid().rows(), grid.gridView()->gridRows());
        EXPECT_EQ(grid.outlines().size(), 1u) << "the shape is gone or broken";
        EXPECT_TRUE(sketch.nextItem()->isEnabled());
        EXPECT_EQ(sketch.messageLabel()->alpha(), 0.0f);
        if (at.whole) {
            EXPECT_EQ(grid.grid().count(), count);
            if (at.size.width > at.size.height) {
                EXPECT_TRUE(sameForm(revolvedForm(grid, 3), form)) << "another form";
            }
        } else {
            EXPECT_GT(grid.grid().count(), 0);
            EXPECT_LT(grid.grid().count(), count);
        }
        if (at.size == Size{1024, 768}) {
            EXPECT_EQ(cellRows(grid.grid()), drawn);
        }
    }

    // The help slides show more of the grid behind them, and the drawing
    // comes back with the sketch.
    sketch.showHelpSlide();
    for (int k = 0; k < 2; ++k) app->window().tap({512, 600});
    now += 1;
    app->settle();
    EXPECT_EQ(cellRows(grid.grid()), drawn);
    EXPECT_TRUE(sketch.nextItem()->isEnabled());
    // So does leaving the sketch for the menu and coming back.
    app->navigation().pop(false);
    app->settle();
    lmGridOverlayController& again = showSketch(*app);
    app->settle();
    EXPECT_EQ(cellRows(grid.grid()), drawn);
    EXPECT_TRUE(again.nextItem()->isEnabled());
}

// The window point of the middle of the cell (row, col) as the user sees the
// grid on the screen now, counted from its top-left corner on the screen,
// however the grid stands (on the sketch every cell shown is the
// drawing's).
Point screenCell(const lmGridViewController& grid, int row, int col) {
    const lmGridView& view = *grid.gridView();
    const Size cell = view.cellSize(), offset = view.offset();
    const Point a = view.convertToWindow({offset.width, offset.height});
    const Point b = view.convertToWindow(
        {offset.width + view.gridCols() * cell.width, offset.height + view.gridRows() * cell.height});
    return {std::min(a.x, b.x) + (col + 0.5) * cell.width, std::min(a.y, b.y) + (row + 0.5) * cell.height};
}

// As the window sets the screen: a pad turned to the window's longer side.
// One finger through the screen cells given, a move a cell.
void SketchScreen::screenStroke(App& app, const lmGridViewController& grid,
                                const std::vector<std::pair<int, int>>& corners) {
    Window& window = app.window();
    window.touchBegan(1, screenCell(grid, corners[0].first, corners[0].second));
    for (std::size_t k = 1; k < corners.size(); ++k) {
        const auto [r0, c0] = corners[k - 1];
        const auto [r1, c1] = corners[k];
        const int steps = std::max(std::abs(r1 - r0), std::abs(c1 - c0));
        for (int i = 1; i <= steps; ++i)
            window.touchMoved(1, screenCell(grid, r0 + (r1 - r0) * i / steps, c0 + (c1 - c0) * i / steps));
    }
    window.touchEnded(1, screenCell(grid, corners.back().first, corners.back().second));
}

// What the core is handed to revolve and the settings that follow.
struct Revolved {
    std::vector<double> profile;
    double numDepths1 = 0, numDepths2 = 0, modelWidth = 0;
    // The model's width goes through the tool's single precision.
    bool operator==(const Revolved& o) const {
        return profile == o.profile && numDepths1 == o.numDepths1 && numDepths2 == o.numDepths2 &&
               std::abs(modelWidth - o.modelWidth) <= 1e-5 * std::abs(o.modelWidth);
    }
};
std::ostream& operator<<(std::ostream& out, const Revolved& r) {
    out << r.profile.size() / 2 << " points, numDepths1 " << r.numDepths1 << ", numDepths2 " << r.numDepths2
        << ", modelWidth " << r.modelWidth;
    return out;
}

// A narrow U (a cup's wall: two arms a cell apart, joined at the foot)
// drawn on a pad on its side, in screen columns 16 and 18 from row 2 to
// 14, the axis on the right. Whatever size or turn the window or the
// device takes, its hollow stays open on the screen and Next revolves the
// same form: the same profile and the same settings. Issue 178: a smaller
// window merged the arms into a plug, a turned one turned the U.
TEST_F(SketchScreen, ANarrowShapeRevolvesAlikeAtEverySizeAndTurn) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    // A fabrication tool whose settings the revolve sets.
    ASSERT_TRUE(app->delegate.documentFiles()->openDocument(screenapp::kitPath("Vase.plyx")));
    app->delegate.documentFiles()->invokeToolWithName("Fab");
    app->settle();
    ASSERT_FALSE(app->delegate.properties().empty());
    // The core revolves as ever; the profile it is handed is kept.
    std::vector<double> handed;
    akHost::akDynamicDispatch(app->session)
        .registerFunction("newMeshFromRevolvedPolyline", [&handed](const std::vector<Value>& args) {
            handed.clear();
            for (const Value& v : args.at(0).array()) handed.push_back(v.number());
            return Value(true);
        });
    ASSERT_NO_FATAL_FAILURE(app->fit({1024, 768}));
    lmGridOverlayController& sketch = showSketch(*app);
    // The first cell of the stroke only chooses to paint.
    screenStroke(*app, grid, {{1, 16}, {14, 16}, {14, 18}, {2, 18}});
    app->settle();
    const auto revolved = [&] {
        Revolved r;
        EXPECT_TRUE(grid.revolve());
        r.profile = handed;
        const auto& properties = app->delegate.properties();
        r.numDepths1 = properties.at("numDepths1")->doubleValue();
        r.numDepths2 = properties.at("numDepths2")->doubleValue();
        r.modelWidth = properties.at("modelWidth")->doubleValue();
        return r;
    };
    // Inside the U's outline, or in its hollow, on the screen.
    const auto covered = [&](int row, int col) {
        const lmGridView& view = *grid.gridView();
        return view.pathWithPoint(view.convertFromWindow(screenCell(grid, row, col))) != nullptr;
    };
    ASSERT_EQ(grid.outlines().size(), 1u);
    ASSERT_TRUE(covered(8, 16) && covered(8, 18) && !covered(8, 17));
    const Revolved drawn = revolved();
    ASSERT_FALSE(drawn.profile.empty());

    // Window sizes as the window sets the screen; then, without a size, the
    // device held upright and laid out for a phone.
    const struct {
        const char* what;
        Size window;
        bool phone;
    } changes[] = {{"640x480", {640, 480}, false},   {"480x360", {480, 360}, false},
                   {"768x1024", {768, 1024}, false}, {"1024x768", {1024, 768}, false},
                   {"orientation 1", {}, false},     {"idiom phone", {}, true}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        if (change.window.width > 0) {
            ASSERT_NO_FATAL_FAILURE(app->fit(change.window));
        } else {
            if (change.phone) Screen::main().setIdiom(Idiom::Phone);
            ASSERT_TRUE(app->window().rotate(1, 0));
        }
        app->settle();
        EXPECT_EQ(grid.outlines().size(), 1u);
        EXPECT_EQ(sketch.messageLabel()->alpha(), 0.0f);
        EXPECT_TRUE(covered(8, 16) && covered(8, 18)) << "the U's arms are not where they were drawn";
        EXPECT_FALSE(covered(8, 17)) << "the U's hollow is filled";
        EXPECT_EQ(revolved(), drawn) << "another form";
    }
}

// A window resized while a finger paints a band leaves one band: the
// stroke goes on from the cell it had reached. Issue 178: the cells
// moved under the finger, and two shapes asked for a choice.
TEST_F(SketchScreen, AResizeInTheMiddleOfAStrokeLeavesOneShape) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    ASSERT_NO_FATAL_FAILURE(app->fit({1024, 768}));
    lmGridOverlayController& sketch = showSketch(*app);
    Window& window = app->window();
    window.touchBegan(1, screenCell(grid, 8, 4));
    for (int c = 5; c <= 10; ++c) window.touchMoved(1, screenCell(grid, 8, c));
    ASSERT_NO_FATAL_FAILURE(app->fit({640, 480}));
    for (int c = 11; c <= 18; ++c) window.touchMoved(1, screenCell(grid, 8, c));
    window.touchEnded(1, screenCell(grid, 8, 18));
    now += 1;
    app->settle();
    EXPECT_EQ(grid.outlines().size(), 1u) << "the band is not one shape";
    EXPECT_EQ(sketch.messageLabel()->alpha(), 0.0f) << "a choice of shape is asked for";
    int band = 0;
    for (int c = 0; c < 23; ++c) {
        const lmGridView& view = *grid.gridView();
        const Point p = view.convertFromWindow(screenCell(grid, 8, c));
        const int row = int(std::floor((p.y - view.offset().height) / view.cellSize().height));
        const int col = int(std::floor((p.x - view.offset().width) / view.cellSize().width));
        band += grid.grid().cell(row, col) ? 1 : 0;
    }
    EXPECT_EQ(band, 14) << "the band's cells are not the ones the finger passed";
}

// The window rectangle of the grid's cells shown (the drawing's and any
// more about them).
Rect shownCells(const lmGridViewController& grid) {
    const lmGridView& view = *grid.gridView();
    const Size cell = view.cellSize(), offset = view.offset();
    const double moreX = (view.gridCols() - view.drawingCols()) / 2 * cell.width;
    const double moreY = (view.gridRows() - view.drawingRows()) / 2 * cell.height;
    const Point a = view.convertToWindow({offset.width - moreX, offset.height - moreY});
    const Point b = view.convertToWindow({offset.width + view.drawingCols() * cell.width + moreX,
                                          offset.height + view.drawingRows() * cell.height + moreY});
    return Rect::spanning(a, b);
}

// Within r, allowing for rounding.
bool within(const Rect& inner, const Rect& r) {
    return inner.minX() >= r.minX() - 1e-6 && inner.maxX() <= r.maxX() + 1e-6 &&
           inner.minY() >= r.minY() - 1e-6 && inner.maxY() <= r.maxY() + 1e-6;
}

// A frame drawn on the grid's four borders at 1024 x 768 shows every cell
// between the bars at every size and turn, and so does an empty grid made
// at each: no cell the user revolves lies hidden under a bar, and the axis
// arrow stands on the grid's axis border between them. Before, the grid
// was fitted to the whole window, its outer rows under the bars.
TEST_F(SketchScreen, EveryCellShowsBetweenTheBarsAtEverySizeAndTurn) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    ASSERT_NO_FATAL_FAILURE(app->fit({1024, 768}));
    lmGridOverlayController& sketch = showSketch(*app);
    const Size sizes[] = {{640, 480},  {480, 360},   {400, 300},  {1280, 720},
                          {768, 1024}, {1920, 1050}, {1280, 400}, {1024, 768}};
    // The room between the bars, and the arrow's middle on the grid's right border.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        const Rect window = app->window().bounds();
        const Rect room = ViewController::roomBetweenBars(window, sketch.bars());
        EXPECT_EQ(room, Rect(0, 44, window.size.width, window.size.height - 88));
        const Rect cells = shownCells(grid);
        EXPECT_TRUE(within(cells, room)) << "cells from " << cells.minX() << "," << cells.minY() << " to "
                                         << cells.maxX() << "," << cells.maxY();
        ASSERT_NE(sketch.rotateAxis(), nullptr);
        const Rect arrow = sketch.rotateAxis()->frame();
        EXPECT_NEAR(arrow.center().x, cells.maxX(), 1e-6);
        EXPECT_NEAR(arrow.center().y, cells.center().y, 1e-6);
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        ASSERT_NO_FATAL_FAILURE(app->fit(size));
        check("empty");
    }
    // On the screen 17 rows of 23 cells, filled from the frame in.
    ASSERT_NO_FATAL_FAILURE(app->fit({1024, 768}));
    screenStroke(*app, grid, {{0, 1}, {0, 22}, {16, 22}, {16, 0}, {0, 0}, {0, 2}});
    app->settle();
    ASSERT_EQ(grid.outlines().size(), 1u);
    const int count = grid.grid().count();
    ASSERT_EQ(count, 17 * 23);
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << "drawn, " << size.width << "x" << size.height);
        ASSERT_NO_FATAL_FAILURE(app->fit(size));
        EXPECT_EQ(grid.grid().count(), count);
        check("drawn");
    }
}

// Clear in a window grown since the drawing was made shows the screen a
// sketch grown there before anything was painted shows: the new grid and
// the axis arrow on its border. Before, the arrow stayed where the old
// grid had ended, seven cells inside the new one.
TEST_F(SketchScreen, ClearInAGrownWindowShowsTheGridAndArrowOfAFreshSketch) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    for (const Size& from : {Size{1024, 768}, Size{480, 360}}) {
        for (const Size& to : {Size{1920, 1050}, Size{1280, 400}}) {
            SCOPED_TRACE(testing::Message()
                         << from.width << "x" << from.height << " to " << to.width << "x" << to.height);
            // A fresh sketch grown there.
            ASSERT_NO_FATAL_FAILURE(app->fit(from));
            lmGridOverlayController& fresh = showSketch(*app);
            ASSERT_NO_FATAL_FAILURE(app->fit(to));
            ASSERT_NE(fresh.rotateAxis(), nullptr);
            const Rect freshArrow = fresh.rotateAxis()->frame(), freshCells = shownCells(grid);
            const int freshCols = grid.grid().cols(), freshRows = grid.grid().rows();
            app->navigation().pop(false);
            app->settle();

            ASSERT_NO_FATAL_FAILURE(app->fit(from));
            lmGridOverlayController& sketch = showSketch(*app);
            screenStroke(*app, grid, {{4, 2}, {4, 8}});
            now += 1;
            app->settle();
            ASSERT_GT(grid.grid().count(), 0);
            ASSERT_NO_FATAL_FAILURE(app->fit(to));
            sketch.clear();
            app->settle();
            EXPECT_EQ(grid.grid().cols(), freshCols);
            EXPECT_EQ(grid.grid().rows(), freshRows);
            EXPECT_EQ(shownCells(grid), freshCells);
            ASSERT_NE(sketch.rotateAxis(), nullptr);
            EXPECT_EQ(sketch.rotateAxis()->frame(), freshArrow)
                << "the arrow is not on the new grid's border";
            app->navigation().pop(false);
            app->settle();
        }
    }
}

// A press on a piece while the question which to keep shows keeps that
// piece whole, whatever the finger does next: a drag from it erases and
// paints nothing. Before, the drag erased the cell it began on.
TEST_F(SketchScreen, ADragBegunOnAPieceKeepsItWhole) {
    const auto app = launch();
    app->defaults.setBool("DidShowIntroSlide", true);
    lmGridViewController& grid = *app->delegate.gridViewController();
    for (const Size& size : {Size{1024, 768}, Size{640, 480}, Size{768, 1024}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        ASSERT_NO_FATAL_FAILURE(app->fit(size));
        lmGridOverlayController& sketch = showSketch(*app);
        // A band of 12 cells (its first cell only chooses to paint), cut in
        // two by a stroke begun beside it: 4 cells on the left, 7 on the right.
        screenStroke(*app, grid, {{4, 0}, {4, 12}});
        screenStroke(*app, grid, {{3, 5}, {5, 5}});
        app->settle();
        ASSERT_EQ(grid.outlines().size(), 2u);
        // Pressed on the right piece's end, dragged up four cells and lifted.
        screenStroke(*app, grid, {{4, 12}, {0, 12}});
        app->settle();
        EXPECT_EQ(grid.outlines().size(), 1u);
        EXPECT_EQ(grid.grid().count(), 7) << "the piece kept is not whole";
        EXPECT_EQ(sketch.messageLabel()->alpha(), 0.0f);
        sketch.clear();
        app->navigation().pop(false);
        app->settle();
    }
}

}  // namespace sketchscreen
