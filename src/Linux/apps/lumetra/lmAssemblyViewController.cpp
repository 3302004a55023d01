/*
 * Shows a sliced model being put together step by step, with a toolbar to step, play, re-slice and
 * spin it, and a button that leads on to the plans. The core holds the model: this screen drives
 * it through functions called by name and through the delegate's property map, then reads the
 * state back in updateAssemblyInfo to set the buttons and the title. Two run-loop timers move the
 * steps: a play timer shared by all assembly screens and an intro timer for each screen. Callbacks
 * hold the screen weakly, and the session is reached on destruction only while the delegate's
 * token is alive.
 */
#include "lumetra/lmAssemblyViewController.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "Base/vnImage.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akGLSurface.h"
#include "Host/akGLView.h"
#include "Host/akHostSession.h"
#include "Host/akPropertyBridge.h"
#include "Host/akRender.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformLog.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmExportPlansViewController.h"

using namespace vnPlatform;

namespace {

// Shared by every assembly screen: one animates at a time.
struct PlayTimer {
    RunLoop* loop = nullptr;
    RunLoop::TimerId id = 0;
    // Holding an id is not enough: the loop is asked too, since a timer may have been removed from
    // it without going through invalidate.
    bool isValid() const { return loop && id && loop->hasTimer(id); }
    void invalidate() {
        if (loop && id) loop->removeTimer(id);
        loop = nullptr;
        id = 0;
    }
};
PlayTimer gPlayTimer;
// The next step the intro will show. Steps count from 1, and finishIntro puts it back there for
// the next run.
int gIntroCounter = 1;

const char* const kSlicingTitle = "Slicing...";
const char* const kSliceModeName = "sliceMode";
const char* const kStageName = "stage";
const char* const kTimeName = "assemblyTimeParam";
constexpr int kStackedMode = 1;
constexpr int kRadialMode = 4;
constexpr int kAssemblyStage = 8;

// Anything that is not a number counts as 0, and fractions are cut off, so a missing entry reads
// as step 0 and not as an error.
int wholeNumber(const Value& v) { return v.isNumber() ? int(v.number()) : 0; }
bool truth(const Value& v) { return v.isBoolean() ? v.boolean() : v.isNumber() && v.number() != 0; }

// Whether items hold item.
bool holds(const BarItems& items, const std::shared_ptr<BarButtonItem>& item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// items with out taken away and in put at index (or last, when fewer).
BarItems swapped(BarItems items, const std::shared_ptr<BarButtonItem>& out,
                 const std::shared_ptr<BarButtonItem>& in, std::size_t index) {
    items.erase(std::remove(items.begin(), items.end(), out), items.end());
    // The index applies to the list after the removal. Taking Play from place 4 of seven leaves
    // six, and inserting at 4 puts Pause between Previous and Next. The min keeps a short list
    // from being indexed past its end.
    items.insert(items.begin() + std::ptrdiff_t(std::min(index, items.size())), in);
    return items;
}

}  // namespace

lmAssemblyViewController::lmAssemblyViewController(lmAppDelegate& app, bool fromKit)
    : mApp(app), mFromKit(fromKit), mSession(app.session()), mAppAlive(app.lifetime()) {}

lmAssemblyViewController::~lmAssemblyViewController() {
    // The play timer is not removed here: its block finds the weak pointer empty at the next
    // firing and removes the timer itself.
    releaseGLView();
    if (mSession && mIntroTimer && !mAppAlive.expired()) mSession->runLoop().removeTimer(mIntroTimer);
    // Leaving the assembly for good discards its model without a question:
    // the plans screen's Done is where a model is saved.
    // Past the delegate the program is ending, and the session may be gone.
    if (mSession && !mAppAlive.expired())
        akHost::akDynamicDispatch(*mSession).callFunction("newDocumentSkipConfirm");
}

RunLoop::TimerId lmAssemblyViewController::playTimer() { return gPlayTimer.isValid() ? gPlayTimer.id : 0; }

Value lmAssemblyViewController::call(const char* name) const {
    // Without a session the answer is an empty Value, which truth reads as false and wholeNumber
    // as 0.
    return mSession ? akHost::akDynamicDispatch(*mSession).callFunction(name) : Value();
}

Value lmAssemblyViewController::call(const char* name, const Value& argument) const {
    return mSession ? akHost::akDynamicDispatch(*mSession).callFunction(name, argument) : Value();
}

akHost::akProperty* lmAssemblyViewController::property(const char* name) const {
    // Looked up afresh on each use because the delegate replaces the map when the tool changes.
    // Null until the first change to the fabrication tool, so callers test the result.
    const akHost::akProperty::Map& properties = mApp.properties();
    const auto found = properties.find(name);
    return found == properties.end() ? nullptr : found->second.get();
}

void lmAssemblyViewController::setAssemblyTime(double step) {
    if (akHost::akProperty* time = property(kTimeName)) time->setDouble(step);
}

void lmAssemblyViewController::loadView() {
    const Rect b = Screen::main().bounds();
    auto v = std::make_shared<View>(b);
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);

    // The view owns the toolbar, which owns these buttons, and the screen owns them all. A strong
    // pointer in the handlers would close that circle and keep the screen alive for good.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const auto act = [weak](void (lmAssemblyViewController::*method)()) {
        return [weak, method](BarButtonItem&) {
            if (auto self = weak.lock()) (static_cast<lmAssemblyViewController&>(*self).*method)();
        };
    };
    mPreviousStep =
        std::make_shared<BarButtonItem>("Previous", act(&lmAssemblyViewController::assemblyRewind));
    mNextStep = std::make_shared<BarButtonItem>("Next", act(&lmAssemblyViewController::assemblyFastForward));
    mPlayButton = std::make_shared<BarButtonItem>("Play", act(&lmAssemblyViewController::startPlayback));
    // Made here but not put in the bar. Which of Play and Pause is in the bar is the record of
    // whether this screen is playing.
    mPauseButton = std::make_shared<BarButtonItem>("Pause", act(&lmAssemblyViewController::stopPlayback));
    mToolbar = std::make_shared<Toolbar>(Rect(0, b.size.height - NavigationController::kBarHeight,
                                              b.size.width, NavigationController::kBarHeight));
    mToolbar->setAutoresizingMask(View::FlexibleWidth | View::FlexibleTopMargin);
    mToolbar->setTintColor(lmAppDelegate::navigationBarColor());
    // The order matters: kSliceMethodItem and kPlayItem address the items by position, so an item
    // added or moved here needs those constants checked.
    mToolbar->setItems({
        std::make_shared<BarButtonItem>("Slicing", act(&lmAssemblyViewController::chooseSliceMethod)),
        BarButtonItem::flexibleSpace(),
        std::make_shared<BarButtonItem>("Turntable", act(&lmAssemblyViewController::toggleTurntable)),
        mPreviousStep,
        mPlayButton,
        mNextStep,
        BarButtonItem::flexibleSpace(),
    });
    v->addSubview(mToolbar);
    setView(v);
}

void lmAssemblyViewController::viewDidLoad() {
    createGLView();
    if (mGLView) mGLView->enableDrawing(true);
}

void lmAssemblyViewController::viewDidUnload() { releaseGLView(); }

void lmAssemblyViewController::createGLView() {
    mGLHolder = std::make_shared<GLContentView>(view()->bounds());
    mGLHolder->setBackgroundColor(Color::clear());
    mGLHolder->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    // Put at index 0 so that the toolbar stays in front of the drawing.
    view()->insertSubview(mGLHolder, 0);
    akHost::GLSurface* surface = mApp.documentSurface();
    // Without a surface or a session the empty holder stays and mGLView is null, which is why its
    // other uses test it.
    if (!surface || !mSession) return;
    mGLView = akHost::akGLView::create(&mSession->application(), surface, &mSession->runLoop());
    if (!mGLView) return;
    std::weak_ptr<ViewController> weak = weak_from_this();
    mGLView->onViewTouchBegan = [weak] {
        if (auto self = weak.lock()) static_cast<lmAssemblyViewController&>(*self).onViewTouchBegan();
    };
    mGLView->enableDrawing(true);
    mGLView->drawView();
}

void lmAssemblyViewController::releaseGLView() {
    if (mGLView) {
        // Drawing is turned off before this reference goes. Both parts test for null, so the
        // unload, a rotation and the destructor can each call this in any order.
        mGLView->enableDrawing(false);
        mGLView.reset();
    }
    if (mGLHolder) {
        mGLHolder->removeFromSuperview();
        mGLHolder.reset();
    }
}

void lmAssemblyViewController::viewWillAppear(bool) {
    // The title must not be empty before updateAssemblyInfo runs, which leaves an empty title
    // alone. performExport empties it, so this is also what brings the title back on return from
    // the plans.
    setTitle(kSlicingTitle);
    std::weak_ptr<ViewController> weak = weak_from_this();
    setRightBarButtonItem(std::make_shared<BarButtonItem>("Lumetra", [weak](BarButtonItem&) {
        if (auto self = weak.lock()) static_cast<lmAssemblyViewController&>(*self).performExport();
    }));
    updateAssemblyInfo();
    // Called for its effect of rebuilding the GL view, which also turns drawing back on after
    // performExport has switched it off.
    willAnimateRotation(interfaceOrientation(), 0);
}

void lmAssemblyViewController::viewDidAppear(bool) {
    call("setCameraRPM", kCameraRPM);
    // Sent at each appearance, because performExport stops the turntable in the core without
    // changing mTurntable.
    call("setCameraTurntable", mTurntable);
    // Shown on the first step, the model builds itself up once.
    const akHost::akProperty* time = property(kTimeName);
    if (time && time->doubleValue() == 1.0) introPlayback();
}

void lmAssemblyViewController::viewWillDisappear(bool) { stopPlayback(); }

void lmAssemblyViewController::willAnimateRotation(int, double) {
    // The GL view is rebuilt, not resized, so the holder takes the view's present bounds. The
    // orientation and duration are not used.
    releaseGLView();
    createGLView();
}

void lmAssemblyViewController::enableToolbarItems(bool enable) {
    if (!mToolbar) return;
    for (const std::shared_ptr<BarButtonItem>& item : mToolbar->items()) item->setEnabled(enable);
}

void lmAssemblyViewController::enableSliceMethods(bool enable) {
    if (mToolbar && mToolbar->items().size() > kSliceMethodItem)
        mToolbar->items()[kSliceMethodItem]->setEnabled(enable);
}

void lmAssemblyViewController::chooseSliceMethod() {
    // Disabled while the sheet is up so that a second one cannot be opened. The dismiss handler
    // enables it again, as does the failed show below.
    enableSliceMethods(false);
    auto sheet = std::make_shared<ActionSheet>("Choose Slicing Method", "Cancel", "",
                                               std::vector<std::string>{"Radial", "Stacked"});
    std::weak_ptr<ViewController> weak = weak_from_this();
    sheet->setDismissHandler([weak](ButtonPanel& panel, int index) {
        if (auto self = weak.lock())
            static_cast<lmAssemblyViewController&>(*self).actionSheetDidDismissWithButtonIndex(
                static_cast<ActionSheet&>(panel), index);
    });
    // Without a window to show it in, nothing is chosen.
    if (!sheet->show()) enableSliceMethods(true);
}

void lmAssemblyViewController::actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int buttonIndex) {
    enableSliceMethods(true);
    if (buttonIndex == sheet.cancelButtonIndex()) return;
    // A destructive button would take index 0 and push the choices up by one. With none, Radial is
    // 0 and Stacked is 1; with one they would be 1 and 2, and the subtraction below gives 0 and 1
    // either way.
    const int firstOther = sheet.destructiveButtonIndex() >= 0 ? 1 : 0;
    stopPlayback();
    mBusyWheel = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
    mBusyWheel->setFrame(view()->bounds());
    mBusyWheel->setBackgroundColor(Color::black(0.5f));
    view()->addSubview(mBusyWheel);
    mBusyWheel->startAnimating();
    setTitle(kSlicingTitle);
    // The plans cannot be opened while slicing is pending; applySlicingMethod enables the button
    // again.
    if (rightBarButtonItem()) rightBarButtonItem()->setEnabled(false);
    // Applied once a frame has shown the indicator, so it is on screen while the work runs.
    std::weak_ptr<ViewController> weak = weak_from_this();
    const int method = buttonIndex - firstOther;
    if (!mSession) return;
    mSession->runLoop().postAfterFrame([weak, method] {
        if (auto self = weak.lock()) static_cast<lmAssemblyViewController&>(*self).applySlicingMethod(method);
    });
}

void lmAssemblyViewController::applySlicingMethod(int method) {
    // Method 1 is Stacked (mode 1); any other value gives Radial (mode 4).
    const int mode = method == 1 ? kStackedMode : kRadialMode;
    akHost::akProperty* sliceMode = property(kSliceModeName);
    // Choosing the mode already in use sets neither the mode nor the stage, but the intro still
    // plays again from step 1.
    if (sliceMode && sliceMode->enumValue() != mode) {
        sliceMode->setEnum(mode);
        if (akHost::akProperty* stage = property(kStageName)) stage->setEnum(kAssemblyStage);
    }
    if (mBusyWheel) {
        mBusyWheel->stopAnimating();
        mBusyWheel->removeFromSuperview();
        mBusyWheel.reset();
    }
    if (rightBarButtonItem()) rightBarButtonItem()->setEnabled(true);
    setAssemblyTime(1.0);
    introPlayback();
}

void lmAssemblyViewController::toggleTurntable() {
    mTurntable = !mTurntable;
    call("setCameraTurntable", mTurntable);
}

void lmAssemblyViewController::assemblyRewind() {
    call("assemblyPrevStep");
    // A step by hand ends playback, so that the timer does not move the model on from the step
    // just chosen.
    stopPlayback();
    updateAssemblyInfo();
}

void lmAssemblyViewController::assemblyFastForward() {
    call("assemblyNextStep");
    stopPlayback();
    updateAssemblyInfo();
}

void lmAssemblyViewController::assemblyTimerFired() {
    call("assemblyNextStep");
    // The timer never tests for the end itself: updateAssemblyInfo calls stopPlayback when the
    // last part is reached.
    updateAssemblyInfo();
}

void lmAssemblyViewController::startPlayback() {
    // Pause in the bar means this screen is already playing, so a second call changes nothing.
    if (!mToolbar || holds(mToolbar->items(), mPauseButton)) return;
    mToolbar->setItems(swapped(mToolbar->items(), mPlayButton, mPauseButton, kPlayItem));
    const Value info = call("getAssemblyInfo");
    // Play pressed at the end starts over: at 12 of 12 the time goes back to 1. Anywhere else it
    // carries on from the current step.
    if (info.isDictionary() && wholeNumber(info["partIndex"]) == wholeNumber(info["numSteps"]))
        setAssemblyTime(1.0);
    if (!mSession) return;
    // The timer is shared, so one started by another assembly screen is stopped before this one
    // takes its place.
    gPlayTimer.invalidate();
    RunLoop& loop = mSession->runLoop();
    std::weak_ptr<ViewController> weak = weak_from_this();
    gPlayTimer.loop = &loop;
    gPlayTimer.id = loop.addTimer(kPlayInterval, true, [weak] {
        if (auto self = weak.lock())
            static_cast<lmAssemblyViewController&>(*self).assemblyTimerFired();
        else
            gPlayTimer.invalidate();
    });
}

void lmAssemblyViewController::stopPlayback() {
    // With Play in the bar this screen is not playing, and the return leaves alone a timer that
    // another screen may have started. It also makes repeated calls harmless.
    if (!mToolbar || holds(mToolbar->items(), mPlayButton)) return;
    mToolbar->setItems(swapped(mToolbar->items(), mPauseButton, mPlayButton, kPlayItem));
    if (gPlayTimer.isValid()) gPlayTimer.invalidate();
}

void lmAssemblyViewController::introPlayback() {
    // The buttons stay off for the whole intro, and finishIntro turns them on again.
    enableToolbarItems(false);
    const int numSteps = wholeNumber(call("getAssemblyInfo")["numSteps"]);
    if (!mSession) return;
    RunLoop& loop = mSession->runLoop();
    // A new intro replaces one still running; two timers would advance the shared counter twice in
    // a pass.
    if (mIntroTimer) loop.removeTimer(mIntroTimer);
    std::weak_ptr<ViewController> weak = weak_from_this();
    // An interval of 0 with repeat fires in each pass of the loop. The step count is read once
    // above and carried along, so it stays fixed for this run.
    mIntroTimer = loop.addTimer(0, true, [weak, numSteps] {
        if (auto self = weak.lock())
            static_cast<lmAssemblyViewController&>(*self).introPlaybackTimerFired(numSteps);
    });
}

void lmAssemblyViewController::introPlaybackTimerFired(int numSteps) {
    // A step of the showing, fired in every pass: what it changes is drawn.
    if (mSession) mSession->runLoop().noteWork();
    setAssemblyTime(gIntroCounter);
    ++gIntroCounter;
    // With 3 steps, the firings set 1, 2 and 3 and leave the counter at 2, 3 and 4; the third
    // finds 3 < 4 and finishes. With 0 or 1 steps the first firing sets step 1 and finishes.
    if (numSteps >= gIntroCounter) return;
    finishIntro();
}

void lmAssemblyViewController::finishIntro() {
    gIntroCounter = 1;
    if (mSession && mIntroTimer) mSession->runLoop().removeTimer(mIntroTimer);
    // Zero means no intro is running; performExport relies on this to tell whether there is one to
    // end.
    mIntroTimer = 0;
    // All items come on first, then updateAssemblyInfo turns off those that do not fit the current
    // step. The other order would undo its work.
    enableToolbarItems(true);
    updateAssemblyInfo();
    // Only a model of no file (a sketch) may be sliced again: kits and
    // projects keep their slices.
    const Value file = call("getCurrentDocumentFilename");
    // An answer that is not a string leaves slicing off, as a file name does; only an empty name
    // on a model from no kit turns it on.
    enableSliceMethods(!mFromKit && file.isString() && file.string().empty());
}

void lmAssemblyViewController::updateAssemblyInfo() {
    // Both must hold before there are steps to move through. Otherwise the three step buttons go
    // off and the title is left as it was.
    if (!truth(call("fabPipelineExists")) || !truth(call("fabPipelineSlicingEnabled"))) {
        for (const auto& item : {mPreviousStep, mNextStep, mPlayButton})
            if (item) item->setEnabled(false);
        return;
    }
    // All three are enabled first so that a button turned off at one end comes back once the model
    // moves away from it.
    for (const auto& item : {mPreviousStep, mNextStep, mPlayButton})
        if (item) item->setEnabled(true);
    const Value info = call("getAssemblyInfo");
    const int partIndex = wholeNumber(info["partIndex"]);
    const int numSteps = wholeNumber(info["numSteps"]);
    if (partIndex == 1) {
        if (mPreviousStep) mPreviousStep->setEnabled(false);
    } else if (partIndex == numSteps) {
        if (mNextStep) mNextStep->setEnabled(false);
        // This is how playback ends: when the timer brings a 12-step model to 12, Next goes off
        // and Pause turns back into Play.
        stopPlayback();
    }
    // While the plans are in front the title stays cleared.
    if (title().empty()) return;
    const Value& name = info["partName"];
    char text[64];
    // The buffer holds only the numbers, which fit with room to spare; the name is joined outside
    // it and may be of any length. Part "Leg", 3 of 12, gives "Leg (3 of 12)".
    std::snprintf(text, sizeof text, " (%d of %d)", partIndex, numSteps);
    setTitle((name.isString() ? name.string() : std::string()) + text);
}

void lmAssemblyViewController::performExport() {
    stopPlayback();
    // The plans show the model built: an intro still under way would go on
    // behind them, a step every pass, drawn nowhere.
    if (mIntroTimer) finishIntro();
    if (mGLView) mGLView->enableDrawing(false);
    call("setCameraTurntable", false);
    // Comes after the intro is ended, since a later intro step would set the time back from the
    // last step.
    call("assemblyLastStep");
    auto plans = std::make_shared<lmExportPlansViewController>();
    // The plans screen has its pictures drawn at the size it shows them, at
    // each layout.
    if (akHost::Session* session = mSession; session && mApp.pictureSurface()) {
        // The maker holds the session and the delegate but not this screen, so the plans can go on
        // asking for pictures without it. The token is checked before either is used.
        plans->setPictureMaker([session, &app = mApp, alive = mAppAlive](
                                   bool top, int pixels) -> vn::Reference<vnImage::Image> {
            if (alive.expired()) return nullptr;
            akHost::GLSurface* surface = app.pictureSurface();
            // The surface has to be current before the renderer draws. Each failure, a thrown one
            // included, gives a null image, so a picture that cannot be drawn does not bring down
            // the plans screen.
            if (!surface || !surface->makeCurrent()) return nullptr;
            try {
                return akHost::akRender::renderImageWithMultisampling(
                    session->application(), true, pixels, pixels,
                    top ? akHost::akRender::kTop : akHost::akRender::kSide);
            } catch (const std::exception& e) {
                vnPlatform::Log::problem(std::string("the plans' picture could not be drawn: ") + e.what());
                return nullptr;
            }
        });
    }
    // Cleared last, after the calls above that may write a title; from here updateAssemblyInfo
    // leaves it empty until the screen appears again.
    setTitle("");
    if (NavigationController* navigation = navigationController()) navigation->push(plans, true);
}
