#pragma once

// The root screen: a logo and three picture buttons (create, load, kits)
// that slide in from outside the screen, grow while pressed and slide out
// before the choice reaches the delegate. Its view is clear: the grid
// behind every screen shows through.

#include <memory>
#include <vector>

#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIViewController.h"

class lmMainMenuController;

class lmMainMenuControllerDelegate {
public:
    virtual ~lmMainMenuControllerDelegate() = default;
    // index: 0 create, 1 load, 2 kits.
    virtual void mainMenuControllerDidSelectItemAtIndex(lmMainMenuController& menu, int index) = 0;
};

class lmMainMenuController : public vnPlatform::ViewController {
public:
    static constexpr double kGapPad = 160;
    static constexpr double kGapPhone = 70;
    static constexpr double kPressedScale = 1.1;
    // The least room around the menu; on its side, between the buttons of
    // the column and between the logo and the column, at full size.
    static constexpr double kMenuMargin = 16;
    static constexpr double kColumnSpacing = 16;
    static constexpr double kLogoSpacing = 24;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    void willAnimateRotation(int orientation, double duration) override;
    // The navigation bar is hidden over the menu: its room is the whole view.
    unsigned bars() const override { return 0; }

    void touchesBegan(const vnPlatform::Touch& t) override;
    void touchesMoved(const vnPlatform::Touch& t) override;
    void touchesEnded(const vnPlatform::Touch& t) override;

    void showMenu();
    // Places the logo and the buttons for the screen's idiom and orientation.
    void positionMenuItemsWithDuration(double duration);
    // Logo above the screen, buttons below it.
    void hideMenu();
    bool isShown() const { return mVisible; }

    double showHideDuration() const { return mShowHideDuration; }
    void setShowHideDuration(double d) { mShowHideDuration = d; }
    // Not owned.
    lmMainMenuControllerDelegate* delegate() const { return mDelegate; }
    void setDelegate(lmMainMenuControllerDelegate* d) { mDelegate = d; }

    const vnPlatform::Layer::Ptr& logo() const { return mLogo; }
    // create, load, kits.
    const std::vector<vnPlatform::Layer::Ptr>& items() const { return mItems; }

private:
    // The button layer under the finger, or -1.
    int itemAt(const vnPlatform::Touch& t);
    void removeItems();
    static double fitScale(vnPlatform::Size room, vnPlatform::Size need);
    void placePortrait(const vnPlatform::Rect& room, vnPlatform::Size logoSize, double gap);
    void placeLandscape(const vnPlatform::Rect& room, vnPlatform::Size logoSize, double gap);
    // The logo and the buttons at their pictures' size times scale.
    void setItemSizes(vnPlatform::Size logoSize, double scale);

    vnPlatform::Layer::Ptr mLogo;
    std::vector<vnPlatform::Layer::Ptr> mItems;
    bool mVisible = false;
    double mShowHideDuration = 0;
    lmMainMenuControllerDelegate* mDelegate = nullptr;
};
