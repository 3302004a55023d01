#pragma once

// The assembly screen: the sliced model in a 3D view, its parts put
// together step by step. A tool bar chooses the slicing method (item 0),
// turns the turntable, steps back and forth and plays or pauses (item 4);
// the navigation button "Lumetra" goes on to the cutting plans. Playback
// steps once a second on the run loop; the intro runs through every step,
// one a pass, whenever the screen shows the first step or a slicing method
// was applied. The screen reaches the core through named functions and
// the fabrication tool's properties alone. When it goes, the current
// document goes with it.

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformValue.h"

namespace akHost {
class Session;
class akGLView;
class akProperty;
}  // namespace akHost
namespace vnPlatform {
class ActionSheet;
class ActivityIndicator;
class BarButtonItem;
class GLContentView;
class Toolbar;
}  // namespace vnPlatform

class lmAppDelegate;

class lmAssemblyViewController : public vnPlatform::ViewController {
public:
    static constexpr int kSliceMethodItem = 0;
    static constexpr int kPlayItem = 4;
    static constexpr double kPlayInterval = 1.0;
    static constexpr double kCameraRPM = 3.0;

    // The delegate outlives the screen.
    // fromKit: the model is a kit's, untitled but sliced as the kit is.
    explicit lmAssemblyViewController(lmAppDelegate& app, bool fromKit = false);
    ~lmAssemblyViewController() override;

    // Between the navigation bar and its own tool bar.
    unsigned bars() const override { return kTopBar | kBottomBar; }
    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // A new 3D view for the new bounds.
    void willAnimateRotation(int orientation, double duration) override;

    void createGLView();
    void releaseGLView();
    void onViewTouchBegan() {}

    void enableSliceMethods(bool enable);
    void chooseSliceMethod();
    void actionSheetDidDismissWithButtonIndex(vnPlatform::ActionSheet& sheet, int buttonIndex);
    // 0: radial, 1: stacked.
    void applySlicingMethod(int method);
    void toggleTurntable();
    void assemblyRewind();
    void assemblyFastForward();
    void assemblyTimerFired();
    void startPlayback();
    void stopPlayback();
    void introPlayback();
    void introPlaybackTimerFired(int numSteps);
    // Ends the intro where it is: its timer stopped, the tool bar on.
    void finishIntro();
    void updateAssemblyInfo();
    void performExport();

    bool turntable() const { return mTurntable; }
    vnPlatform::Toolbar* toolbar() const { return mToolbar.get(); }
    const std::shared_ptr<vnPlatform::BarButtonItem>& playButton() const { return mPlayButton; }
    const std::shared_ptr<vnPlatform::BarButtonItem>& pauseButton() const { return mPauseButton; }
    const std::shared_ptr<vnPlatform::BarButtonItem>& previousStep() const { return mPreviousStep; }
    const std::shared_ptr<vnPlatform::BarButtonItem>& nextStep() const { return mNextStep; }
    // Null when the host gives the screens no surface to draw into.
    akHost::akGLView* glView() const { return mGLView.get(); }
    // Shown while a slicing method is applied; null otherwise.
    vnPlatform::ActivityIndicator* busyWheel() const { return mBusyWheel.get(); }
    // The run loop's timers of the playback and of the intro; 0 while none runs.
    static vnPlatform::RunLoop::TimerId playTimer();
    vnPlatform::RunLoop::TimerId introTimer() const { return mIntroTimer; }

private:
    // The fabrication tool's property, null before the tool was current.
    akHost::akProperty* property(const char* name) const;
    vnPlatform::Value call(const char* name) const;
    vnPlatform::Value call(const char* name, const vnPlatform::Value& argument) const;
    // Each tool-bar item enabled or not.
    void enableToolbarItems(bool enable);
    void setAssemblyTime(double step);

    lmAppDelegate& mApp;
    bool mFromKit = false;
    // The delegate's, kept: the screen may outlive the delegate's own part.
    akHost::Session* mSession;
    std::weak_ptr<bool> mAppAlive;
    bool mTurntable = true;
    std::unique_ptr<akHost::akGLView> mGLView;
    // Where the 3D view lies among the screen's views, behind the tool bar:
    // a window host draws the document there and hands it the fingers.
    std::shared_ptr<vnPlatform::GLContentView> mGLHolder;
    std::shared_ptr<vnPlatform::BarButtonItem> mPlayButton;
    std::shared_ptr<vnPlatform::BarButtonItem> mPauseButton;
    std::shared_ptr<vnPlatform::BarButtonItem> mPreviousStep;
    std::shared_ptr<vnPlatform::BarButtonItem> mNextStep;
    std::shared_ptr<vnPlatform::Toolbar> mToolbar;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusyWheel;
    vnPlatform::RunLoop::TimerId mIntroTimer = 0;
};
