/*
 * Lays a transparent view with a message, an arrow and help slides over a sketch grid, and routes
 * touches either to the help or to the grid's controller. A touch hides the bars, and its end
 * starts a one-shot timer that brings them back unless a message is showing. While mHelpSlideView
 * is set, touches belong to the help and the grid gets none. Next puts up a busy indicator and
 * leaves the revolving to performRevolve() after a frame. The grid controller is borrowed and may
 * be null, so its uses are guarded.
 */
#include "lumetra/lmGridOverlayController.h"

#include <algorithm>

#include "Host/akCameraReset.h"
#include "Host/akHostSession.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmGridViewController.h"

using namespace vnPlatform;

namespace {

// The user defaults key that records that the help has been shown by itself.
constexpr const char* kDidShowIntroSlide = "DidShowIntroSlide";

}  // namespace

lmGridOverlayController::lmGridOverlayController(lmAppDelegate& app) : mApp(app) {
    // The button callbacks made here capture this, because weak_from_this() yields nothing until a
    // shared pointer owns the object, which is not yet so in a constructor.
    auto clearItem = std::make_shared<BarButtonItem>("Clear", [this](BarButtonItem&) { clear(); });
    // Kept as a member so that showHelpSlide() can disable it and endHelp() enable it again.
    mInfo = std::make_shared<BarButtonItem>("i", [this](BarButtonItem&) { showHelpSlide(); });
    setToolbarItems({clearItem, BarButtonItem::flexibleSpace(), mInfo});
}

lmGridOverlayController::~lmGridOverlayController() { cancelShowBars(); }

RunLoop* lmGridOverlayController::runLoop() const {
    return mApp.session() ? &mApp.session()->runLoop() : nullptr;
}

void lmGridOverlayController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    // The message sits over the top of the grid, where the bars were.
    mMessageLabel = std::make_shared<Label>();
    mMessageLabel->setAutoresizingMask(View::FlexibleWidth | View::FlexibleBottomMargin);
    mMessageLabel->setAlignment(TextAlignment::Center);
    mMessageLabel->setNumberOfLines(0);
    mMessageLabel->setTextColor(Color::white());
    mMessageLabel->setBackgroundColor(Color::black(0.5f));
    // The label lies over the grid; taking no touches itself, it does not get in the way of
    // drawing beneath it.
    mMessageLabel->setUserInteractionEnabled(false);
    v->addSubview(mMessageLabel);
    setView(v);
    // Must follow setView(), since placeMessage() does nothing until the view is loaded.
    placeMessage();
}

void lmGridOverlayController::placeMessage() {
    if (!mMessageLabel || !isViewLoaded()) return;
    // A view 360 wide leaves 320 for the message. Text 48 high then gets a box of 68, while text
    // 22 high would need 42 and gets the minimum of 60. A view narrower than both insets gives a
    // width of 0, not a negative one.
    const double width = std::max(0.0, view()->bounds().size.width - 2 * kMessageInset);
    const double text = mMessageLabel->sizeThatFits({width, -1}).height;
    mMessageLabel->setFrame(
        Rect(kMessageInset, kMessageInset, width, std::max(kMessageHeight, text + 2 * kMessagePadding)));
}

void lmGridOverlayController::viewDidLoad() {
    if (Screen::main().isPad()) {
        Font font = mMessageLabel->font();
        font.size = kPadMessageSize;
        mMessageLabel->setFont(font);
    }
    // The alpha is more than looks: showBars() takes a value above 0 to mean that a message is on
    // show.
    mMessageLabel->setAlpha(0);
}

void lmGridOverlayController::viewWillAppear(bool) {
    setTitle("Draw a Shape");
    mNext = std::make_shared<BarButtonItem>("Next", [this](BarButtonItem&) { next(); });
    setRightBarButtonItem(mNext);
}

void lmGridOverlayController::viewDidAppear(bool) {
    if (mGrid) mGrid->setPathVisible(true);
    // Made anew at each appearance, since viewWillDisappear() removes the arrow and drops it.
    mRotateAxis = std::make_shared<ImageView>("rotatearrow");
    mRotateAxis->sizeToFit();
    mRotateAxis->setUserInteractionEnabled(false);
    const Rect b = view()->bounds();
    // The orientation given here does not affect the result: the arrow is placed by the grid's own
    // drawing orientation. A duration of 0 puts it there without a visible move.
    positionAxisImageForOrientation(b.size.width < b.size.height ? 1 : 4, 0);
    view()->addSubview(mRotateAxis);
    UserDefaults& defaults = mApp.userDefaults();
    if (!defaults.getBool(kDidShowIntroSlide)) {
        // Recorded and written out before the slide appears, so help left halfway does not start
        // by itself again.
        defaults.setBool(kDidShowIntroSlide, true);
        defaults.synchronize();
        showHelpSlide();
    }
}

void lmGridOverlayController::viewWillDisappear(bool) {
    // Without this a timer started by the last touch could bring up the bars after the screen has
    // gone.
    cancelShowBars();
    if (mHelpSlideView) {
        mHelpSlideView->removeFromSuperview();
        mHelpSlideView.reset();
    }
    if (mGrid) mGrid->setPathVisible(false);
    if (mRotateAxis) {
        mRotateAxis->removeFromSuperview();
        mRotateAxis.reset();
    }
    setTitle("");
}

void lmGridOverlayController::viewDidUnload() { mMessageLabel.reset(); }

void lmGridOverlayController::willAnimateRotation(int orientation, double duration) {
    // The grid is placed first because the arrow's position is read from the grid view's offset
    // and cell size.
    if (mGrid) mGrid->placeGridView();
    placeMessage();
    positionAxisImageForOrientation(orientation, duration);
    if (mHelpSlideView) {
        // The slide on show keeps its number but changes to the picture for the new orientation,
        // which may have another size and so is placed again.
        mHelpSlideView->setImageName(helpSlideName(orientation, mHelpSlideIndex));
        placeHelpSlide(true);
    } else if (mGrid) {
        // The axis border may have moved.
        mGrid->update();
    }
}

void lmGridOverlayController::positionAxisImageForOrientation(int, double duration) {
    if (!mRotateAxis || !mGrid || !mGrid->gridView() || !isViewLoaded()) return;
    // The middle of the grid's axis border, wherever the grid stands: the
    // drawing keeps its turn on the screen, so that is on the user's right.
    const lmGridView& grid = *mGrid->gridView();
    const Size offset = grid.offset(), cell = grid.cellSize();
    const double left = offset.width, top = offset.height;
    const double right = left + grid.drawingCols() * cell.width,
                 bottom = top + grid.drawingRows() * cell.height;
    // The right border is the starting choice and stands unless a case below replaces it. With an
    // offset of (10, 20) and 40 by 60 cells of 8 by 8, right is 330 and bottom 500, so the axis
    // point is (330, 260); for the top border it would be (170, 20).
    Point axis{right, (top + bottom) / 2};
    switch (lmSketchGrid::axisEdgeForOrientation(mGrid->drawingOrientation())) {
        case lmSketchGrid::kAxisLeft:
            axis = {left, (top + bottom) / 2};
            break;
        case lmSketchGrid::kAxisTop:
            axis = {(left + right) / 2, top};
            break;
        case lmSketchGrid::kAxisBottom:
            axis = {(left + right) / 2, bottom};
            break;
        default:
            break;
    }
    // The point is in the grid view's coordinates and the arrow lives in this view, so it is
    // carried across through the window's. The frame below centres the arrow on it.
    const Point at = view()->convertFromWindow(grid.convertToWindow(axis));
    const Size arrow = mRotateAxis->bounds().size;
    View::animate(duration, [&] {
        mRotateAxis->setFrame(
            Rect(at.x - arrow.width / 2, at.y - arrow.height / 2, arrow.width, arrow.height));
    });
}

// Hides the bars, whose place the message takes, even when there is no label to write in.
void lmGridOverlayController::showMessage(const std::string& text) {
    if (NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(true, true);
        nav->setToolbarHidden(true, true);
    }
    if (!mMessageLabel) return;
    mMessageLabel->setText(text);
    // Placed after the text is set, because the height of the box depends on it.
    placeMessage();
    View::animate(kMessageFade, [this] { mMessageLabel->setAlpha(1); });
}

// Fades the message but does not itself bring the bars back; that is left to a later showBars(),
// which the message no longer holds off.
void lmGridOverlayController::hideMessage() {
    if (mMessageLabel) View::animate(kMessageFade, [this] { mMessageLabel->setAlpha(0); });
}

void lmGridOverlayController::showBars() {
    // This is also what the one-shot timer calls, so the id is spent and is cleared even if the
    // bars stay hidden.
    mShowBarsTimer = 0;
    if (mMessageLabel && mMessageLabel->alpha() > 0) return;
    if (NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(false, true);
        nav->setToolbarHidden(false, true);
    }
}

// Clearing the id makes a second call harmless, so callers need not know whether a timer is
// pending.
void lmGridOverlayController::cancelShowBars() {
    if (mShowBarsTimer && runLoop()) runLoop()->removeTimer(mShowBarsTimer);
    mShowBarsTimer = 0;
}

void lmGridOverlayController::clear() {
    if (mGrid) mGrid->clearGrid();
}

void lmGridOverlayController::setNextEnabled(bool enabled) {
    if (mNext) mNext->setEnabled(enabled);
}

void lmGridOverlayController::next() {
    // The indicator marks a revolve already under way; a second press before it has run is
    // ignored.
    if (mBusyWheel) return;
    mBusyWheel = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
    mBusyWheel->setFrame(view()->bounds());
    mBusyWheel->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    mBusyWheel->setBackgroundColor(Color::black(0.5f));
    view()->addSubview(mBusyWheel);
    mBusyWheel->startAnimating();
    setTitle("Revolving...");
    setNextEnabled(false);
    // Once a frame has shown the indicator, so it is on screen while the work runs.
    RunLoop* loop = runLoop();
    // With no run loop there is no frame to wait for, so the work is done straight away.
    if (!loop) return performRevolve();
    // The screen may be gone by the time the frame has been shown; the weak pointer then turns the
    // callback into nothing.
    std::weak_ptr<ViewController> self = weak_from_this();
    loop->postAfterFrame([self] {
        if (auto me = self.lock()) static_cast<lmGridOverlayController&>(*me).performRevolve();
    });
}

void lmGridOverlayController::performRevolve() {
    // Can be filled even when revolve() succeeds: the model is then made and shown, and the text
    // explains why its size was not applied.
    std::string refused;
    const bool revolved = mGrid && mGrid->revolve(&refused);
    // The indicator goes and Next is enabled on success and failure alike, so the user can try
    // again after an error. It may be null when this is called without next().
    if (mBusyWheel) {
        mBusyWheel->stopAnimating();
        mBusyWheel->removeFromSuperview();
        mBusyWheel.reset();
    }
    setNextEnabled(true);
    if (revolved) {
        setTitle("");
        // The camera is reset before the assembly appears, so the new model is first seen in the
        // default view.
        if (mApp.session()) akHost::resetCameraToDefaultView(mApp.session()->application());
        mApp.showAssembly();
        // A size the tool refused left the model at the import's size.
        if (!refused.empty())
            std::make_shared<AlertView>("Model Size Refused", "The model keeps its size: " + refused + ".",
                                        "OK")
                ->show();
        return;
    }
    setTitle("Create");
    auto alert = std::make_shared<AlertView>("Slicing error",
                                             "Lumetra Mobile was unable to slice created object", "OK");
    alert->show();
}

// A portrait orientation and number 2 give "startup_portrait_2.png".
std::string lmGridOverlayController::helpSlideName(int orientation, int number) {
    const char* form = Screen::isPortrait(orientation) ? "portrait" : "landscape";
    return std::string("startup_") + form + "_" + std::to_string(number) + ".png";
}

// With shown false the slide gets zero size at the view's centre, the state from which
// showHelpSlide() lets it grow.
void lmGridOverlayController::placeHelpSlide(bool shown) {
    if (!mHelpSlideView) return;
    const Rect b = view()->bounds();
    Size size = Screen::main().imageSize(mHelpSlideView->imageName());
    // A slide larger than the screen is shown at the screen's size.
    if (size.width > b.size.width || size.height > b.size.height) size = b.size;
    if (!shown) size = {};
    mHelpSlideView->setBounds(Rect(0, 0, size.width, size.height));
    mHelpSlideView->setCenter(b.center());
}

void lmGridOverlayController::showHelpSlide() {
    if (mHelpSlideView) return;
    if (mInfo) mInfo->setEnabled(false);
    mHelpSlideIndex = 1;
    mHelpSlideView = std::make_shared<ImageView>(helpSlideName(interfaceOrientation(), mHelpSlideIndex));
    // Size and alpha are set before the animation block, which needs them as its starting point.
    placeHelpSlide(false);
    mHelpSlideView->setAlpha(0);
    view()->addSubview(mHelpSlideView);
    View::animate(kSlideDuration, [this] {
        placeHelpSlide(true);
        mHelpSlideView->setAlpha(1);
    });
    if (NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(true, true);
        nav->setToolbarHidden(true, true);
    }
    if (mGrid) {
        // The zoom, hidden path and spotlight last as long as the help; endHelp() reverses all
        // three, and a change made here needs its counterpart there.
        mGrid->setGridZoom(1.2);
        mGrid->setPathVisible(false);
        mGrid->setSpotlightVisible(true);
    }
    if (mRotateAxis) mRotateAxis->setHidden(true);
}

// Starts closing the help, but mHelpSlideView stays set until the animation has ended, so touches
// during the fade still do not reach the grid.
void lmGridOverlayController::endHelp() {
    showBars();
    if (mGrid) {
        mGrid->setGridZoom(1.0);
        mGrid->setSpotlightVisible(false);
        mGrid->setPathVisible(true);
    }
    if (mRotateAxis) mRotateAxis->setHidden(false);
    // The animation holds its own reference, since viewWillDisappear() may drop the member while
    // the slide is still shrinking.
    std::shared_ptr<ImageView> slide = mHelpSlideView;
    std::weak_ptr<ViewController> self = weak_from_this();
    View::animate(
        kSlideDuration,
        [slide] {
            // The centre is read first and put back after the resize, so the slide shrinks towards
            // its own middle.
            const Point centre = slide->center();
            slide->setBounds(Rect(0, 0, 0, 0));
            slide->setCenter(centre);
            slide->setAlpha(0);
        },
        [self, slide](bool) {
            auto me = self.lock();
            slide->removeFromSuperview();
            if (!me) return;
            auto& overlay = static_cast<lmGridOverlayController&>(*me);
            // Cleared only if it is still the slide that was closing; a different one put up
            // meanwhile is left alone.
            if (overlay.mHelpSlideView == slide) overlay.mHelpSlideView.reset();
            if (overlay.mInfo) overlay.mInfo->setEnabled(true);
            overlay.positionAxisImageForOrientation(overlay.interfaceOrientation(), 0);
        });
}

void lmGridOverlayController::touchesBegan(const Touch& t) {
    if (mHelpSlideView) {
        // A slide on show only steps on; the closing one takes no touch.
        if (mHelpSlideIndex >= 3) return;
        // The index starts at 1: the first touch shows slide 2, the second makes it 3 and closes
        // the help. There is no third slide, 3 just means closing.
        ++mHelpSlideIndex;
        if (mHelpSlideIndex < 3)
            mHelpSlideView->setImageName(helpSlideName(interfaceOrientation(), mHelpSlideIndex));
        else
            endHelp();
        return;
    }
    // Stops the bars from returning in the middle of a new stroke begun within the delay of the
    // last one.
    cancelShowBars();
    if (NavigationController* nav = navigationController()) {
        nav->setNavigationBarHidden(true, true);
        nav->setToolbarHidden(true, true);
    }
    if (mGrid) mGrid->touchesBegan(t);
}

void lmGridOverlayController::touchesMoved(const Touch& t) {
    if (!mHelpSlideView && mGrid) mGrid->touchesMoved(t);
}

void lmGridOverlayController::touchesEnded(const Touch& t) {
    if (mHelpSlideView) return;
    if (mGrid) mGrid->touchesEnded(t);
    // Cancelling before adding keeps a single timer pending, so the bars return half a second
    // after the latest touch ended, not after an earlier one.
    cancelShowBars();
    RunLoop* loop = runLoop();
    if (!loop) return showBars();
    std::weak_ptr<ViewController> self = weak_from_this();
    mShowBarsTimer = loop->addTimer(kBarsDelay, false, [self] {
        if (auto me = self.lock()) static_cast<lmGridOverlayController&>(*me).showBars();
    });
}

void lmGridOverlayController::touchesCancelled(const Touch& t) {
    if (mHelpSlideView) return;
    if (mGrid) mGrid->touchesCancelled(t);
    // A cancelled touch goes on through touchesEnded(), as otherwise nothing here would start the
    // timer and the bars hidden at its beginning would stay away.
    touchesEnded(t);
}
