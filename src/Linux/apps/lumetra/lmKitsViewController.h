#pragma once

// The kits screen: the ready-made models of the forms catalogue as a
// scrolling grid of the thumbnails in their files' headers. A tap on one
// opens that kit, makes the fabrication tool current and goes on to the
// assembly; a kit that does not open is said so, and the screen stays. Its
// button leads to the edition information screen.

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIViewController.h"
#include "lumetra/lmThumbnailGrid.h"

namespace vnPlatform {
class ActivityIndicator;
class Button;
class Label;
class ScrollView;
class TapRecogniser;
}  // namespace vnPlatform

class lmAppDelegate;

class lmKitsViewController : public vnPlatform::ViewController {
public:
    // The delegate outlives the screen.
    explicit lmKitsViewController(lmAppDelegate& app);
    ~lmKitsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    // Lays the grid out for the orientation within one transaction of the
    // duration.
    void willAnimateRotation(int orientation, double duration) override;

    void handleTap(vnPlatform::TapRecogniser& recogniser);
    // The information button's action: the edition information screen.
    void showLumetraProScreen();
    void loadDocumentWithFileName(const std::string& fileName);

    // One layer per kit, in catalogue order.
    const std::vector<vnPlatform::Layer::Ptr>& thumbnails() const { return mGrid.thumbnails(); }
    vnPlatform::Label* caption() const { return mCaption.get(); }
    vnPlatform::Button* lumetraInfoButton() const { return mLumetraInfoButton.get(); }
    vnPlatform::ScrollView* scrollView() const { return mScrollView.get(); }
    double thumbSpacing() const { return mGrid.spacing(); }
    double thumbSize() const { return mGrid.size(); }
    // Shown while a kit opens; null otherwise.
    vnPlatform::ActivityIndicator* busyWheel() const { return mBusyWheel.get(); }

private:
    void releaseThumbnails();
    void stopBusyWheel();

    lmAppDelegate& mApp;
    lmThumbnailGrid mGrid;
    std::shared_ptr<vnPlatform::Label> mCaption;
    std::shared_ptr<vnPlatform::Button> mLumetraInfoButton;
    std::shared_ptr<vnPlatform::ScrollView> mScrollView;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusyWheel;
};
