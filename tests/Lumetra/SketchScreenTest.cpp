// The revolve sketch screen over the grid, in the program's own library on a
// real session: the grid per device, the help slides, a choice between two
// shapes made with fingers on the window, and a revolve the core cannot
// finish.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/vnFilename.h"
#include "Base/vnOSSystem.h"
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
        {Idiom::Phone, {320, 480}, 30, 20, 9, 14, {25, 30}},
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

}  // namespace sketchscreen
