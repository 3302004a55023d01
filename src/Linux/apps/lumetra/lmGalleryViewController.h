#pragma once

// The gallery: the projects saved in the library folder as a scrolling grid
// of the thumbnails in their files' headers. A tap opens a project and goes
// on to the assembly; in delete mode the thumbnails wiggle and a tap asks
// before deleting that project's file. Only project files are listed, and
// each thumbnail keeps its own file's path, so the presets and the
// temporary document that share the folder are never opened or deleted.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformRunLoop.h"
#include "lumetra/lmThumbnailGrid.h"

namespace vnPlatform {
class ActivityIndicator;
class AlertView;
class Label;
class ScrollView;
class TapRecogniser;
}  // namespace vnPlatform

class lmAppDelegate;

class lmGalleryViewController : public vnPlatform::ViewController {
public:
    // One swing of the wiggle, from one side to the other.
    static constexpr double kWiggleDuration = 0.15;
    static constexpr const char* kProjectExtension = ".plyx";
    // Any whole number; each thumbnail takes a fresh one for its wiggle.
    using RandomSource = std::function<std::uint32_t()>;

    // The delegate outlives the screen.
    explicit lmGalleryViewController(lmAppDelegate& app);
    ~lmGalleryViewController() override;

    void setRandomSource(RandomSource random) { mRandom = std::move(random); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    // Lays the grid out within one transaction of the duration.
    void willAnimateRotation(int orientation, double duration) override;

    void handleTap(vnPlatform::TapRecogniser& recogniser);
    void loadDocumentWithFileName(const std::string& fileName);
    // Delete mode on (the thumbnails wiggle) and off.
    void edit();
    void done();
    void alertViewDidDismissWithButtonIndex(vnPlatform::AlertView& alert, int buttonIndex);

    // The wiggle's greatest angle in radians for the random number r at
    // index: (1.5 + (r mod 500) / 500) degrees, negated at even indices.
    static double wiggleAmplitude(std::uint32_t r, std::size_t index);
    // The angle seconds after the wiggle began: from the amplitude to its
    // negative in kWiggleDuration, easing in and out, and back.
    static double wiggleAngle(double amplitude, double seconds);

    // One layer per project, in the order of files().
    const std::vector<vnPlatform::Layer::Ptr>& thumbnails() const { return mGrid.thumbnails(); }
    // The project file each thumbnail stands for.
    const std::vector<std::string>& files() const { return mFiles; }
    vnPlatform::ScrollView* scrollView() const { return mScrollView.get(); }
    vnPlatform::Label* emptyGalleryLabel() const { return mEmptyGalleryLabel.get(); }
    double thumbSpacing() const { return mGrid.spacing(); }
    double thumbSize() const { return mGrid.size(); }
    bool isEditing() const { return mEditing; }
    // Shown while a project opens; null otherwise.
    vnPlatform::ActivityIndicator* busyWheel() const { return mBusyWheel.get(); }
    // The project awaiting the answer to "Delete Project"; empty otherwise.
    const std::string& fileToDelete() const { return mFileToDelete; }

private:
    void releaseThumbnails();
    void stopBusyWheel();
    void stopWiggle();
    // Turns every wiggling thumbnail to its angle at the run loop's time.
    void wiggle();
    void showEditButton(bool editing);
    vnPlatform::RunLoop* runLoop() const;

    lmAppDelegate& mApp;
    lmThumbnailGrid mGrid;
    std::vector<std::string> mFiles;
    std::shared_ptr<vnPlatform::ScrollView> mScrollView;
    std::shared_ptr<vnPlatform::Label> mEmptyGalleryLabel;
    bool mEditing = false;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusyWheel;
    std::string mFileToDelete;
    vnPlatform::Layer::Ptr mLayerToDelete;

    RandomSource mRandom;
    // Per thumbnail, while delete mode lasts.
    std::vector<double> mAmplitudes;
    double mWiggleStart = 0;
    vnPlatform::RunLoop::TimerId mWiggleTimer = 0;
};
