#pragma once

// The "Draw a Shape" screen over the sketch's grid: it passes the user's
// touches to the grid, hides its bars while a finger is down, marks the
// axis border with an arrow, asks for a choice when several shapes are
// drawn, shows two help slides (by itself the first time ever), and on
// Next revolves the shape into a model and goes on to the assembly.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformRunLoop.h"

namespace vnPlatform {
class ActivityIndicator;
class BarButtonItem;
class ImageView;
class Label;
}  // namespace vnPlatform

class lmAppDelegate;
class lmGridViewController;

class lmGridOverlayController : public vnPlatform::ViewController {
public:
    static constexpr double kMessageFade = 0.25;
    static constexpr double kBarsDelay = 0.5;
    static constexpr double kSlideDuration = 0.5;
    static constexpr double kPadMessageSize = 21;
    // The message's box: this far from the view's top and sides, at least
    // this high, and as high as its lines with this much room about them.
    static constexpr double kMessageInset = 20;
    static constexpr double kMessageHeight = 60;
    static constexpr double kMessagePadding = 10;
    // The navigation bar and the tool bar: the grid's cells lie between them.
    static constexpr unsigned kSketchBars = kTopBar | kBottomBar;

    // The delegate outlives the screen.
    explicit lmGridOverlayController(lmAppDelegate& app);
    ~lmGridOverlayController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotate(int) const override { return true; }
    unsigned bars() const override { return kSketchBars; }
    void willAnimateRotation(int orientation, double duration) override;

    // Not owned.
    lmGridViewController* gridController() const { return mGrid; }
    void setGridController(lmGridViewController* grid) { mGrid = grid; }

    void positionAxisImageForOrientation(int orientation, double duration);
    void showMessage(const std::string& text);
    void hideMessage();
    void showBars();
    void clear();
    void next();
    void performRevolve();
    void showHelpSlide();
    // The Next button, as the grid allows it.
    void setNextEnabled(bool enabled);

    void touchesBegan(const vnPlatform::Touch& t) override;
    void touchesMoved(const vnPlatform::Touch& t) override;
    void touchesEnded(const vnPlatform::Touch& t) override;
    void touchesCancelled(const vnPlatform::Touch& t) override;

    vnPlatform::Label* messageLabel() const { return mMessageLabel.get(); }
    vnPlatform::ImageView* rotateAxis() const { return mRotateAxis.get(); }
    vnPlatform::ImageView* helpSlideView() const { return mHelpSlideView.get(); }
    int helpSlideIndex() const { return mHelpSlideIndex; }
    vnPlatform::ActivityIndicator* busyWheel() const { return mBusyWheel.get(); }
    vnPlatform::BarButtonItem* nextItem() const { return mNext.get(); }
    vnPlatform::BarButtonItem* infoItem() const { return mInfo.get(); }

    // The help slide's picture for an orientation and number.
    static std::string helpSlideName(int orientation, int number);

private:
    void endHelp();
    void placeHelpSlide(bool shown);
    // The message's box across the view, as high as its text needs.
    void placeMessage();
    void cancelShowBars();
    vnPlatform::RunLoop* runLoop() const;

    lmAppDelegate& mApp;
    lmGridViewController* mGrid = nullptr;
    std::shared_ptr<vnPlatform::Label> mMessageLabel;
    std::shared_ptr<vnPlatform::ImageView> mRotateAxis;
    std::shared_ptr<vnPlatform::ImageView> mHelpSlideView;
    int mHelpSlideIndex = 0;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusyWheel;
    std::shared_ptr<vnPlatform::BarButtonItem> mNext;
    std::shared_ptr<vnPlatform::BarButtonItem> mInfo;
    vnPlatform::RunLoop::TimerId mShowBarsTimer = 0;
};
