#pragma once

// The cutting plans screen: the fabrication tool writes the plans of the
// current document as "LayoutPlans.pdf" in the temporary folder, and the
// screen shows them a page (a sheet) at a time in a scroll view with the
// sheet and piece counts, mails them, prints them, and on Done offers to
// save a project that has no file yet. It finds the application through
// the delegate of the navigation that shows it.

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIViewController.h"

namespace vnPlatform {
class SecretStore;
class ActionSheet;
class BarButtonItem;
class ButtonPanel;
class ImageView;
class Label;
class ScrollView;
class Toolbar;
}  // namespace vnPlatform

class lmAppDelegate;
class lmOnlineOrder;
class lmPDFDocument;
class lmPDFPageLayer;

// Where print requests go: libcups unless a program sets another.
class lmPrinter {
public:
    using Options = std::vector<std::pair<std::string, std::string>>;
    virtual ~lmPrinter() = default;
    // The destination jobs go to; empty when there is none.
    virtual std::string defaultDestination() = 0;
    // The job's id, or 0 with the reason in problem.
    virtual int printFile(const std::string& destination, const std::string& path, const std::string& jobName,
                          const Options& options, std::string& problem) = 0;
    // The system's print service.
    static lmPrinter& cups();
};

class lmExportPlansViewController : public vnPlatform::ViewController {
public:
    static constexpr const char* kPlansFileName = "LayoutPlans.pdf";
    static constexpr const char* kMailSubject = "Pyxo Lumetra Intro Layout Plans";
    static constexpr const char* kPrintJobName = "Pyxo Lumetra Lumetra Mobile Cut Layout";
    // Sheet and alert tags.
    enum { kSaveProjectTag = 1, kExportProjectTag = 2 };

    lmExportPlansViewController();
    ~lmExportPlansViewController() override;

    // Between the navigation bar and its own tool bar.
    unsigned bars() const override { return kTopBar | kBottomBar; }
    void loadView() override;
    // Has the plans written and opens them.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // One page layer per sheet, then the layout.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void willAnimateRotation(int orientation, double duration) override;

    // The sheet counter follows the scroll view.
    void scrollViewDidScroll();
    // The two renders of the model and the white frames around them, at
    // the decal view's size; empty without renders.
    vnPlatform::Bitmap decalImage() const;

    void performExport();
    void done();
    void email();
    void print();
    // Orders laser-cut parts of the plans from the marketplace.
    void onlineOrder();
    // The order, once one was started; null before.
    lmOnlineOrder* order() const { return mOrder.get(); }
    void actionSheetDidDismissWithButtonIndex(vnPlatform::ButtonPanel& sheet, int buttonIndex);

    // The choices of the "Export Project" sheet after "Cancel", in order; a
    // choice's action runs once the sheet is gone.
    struct ExportChoice {
        std::string title;
        std::function<void()> action;
    };
    std::vector<ExportChoice>& exportChoices() { return mExportChoices; }

    const vn::Reference<vnImage::Image>& sideImage() const { return mSideImage; }
    void setSideImage(vn::Reference<vnImage::Image> image) { mSideImage = std::move(image); }
    const vn::Reference<vnImage::Image>& topImage() const { return mTopImage; }
    void setTopImage(vn::Reference<vnImage::Image> image) { mTopImage = std::move(image); }
    // Renders the model seen from the side (top false) or from above into a
    // square picture of pixels a side; null when it cannot.
    using PictureMaker = std::function<vn::Reference<vnImage::Image>(bool top, int pixels)>;
    // Set: each layout renders the two pictures anew at the size they are
    // shown, unless they are that size already.
    void setPictureMaker(PictureMaker maker) { mPictureMaker = std::move(maker); }
    // The squares of the side (0) and top (1) pictures in the view, as the
    // last layout placed them beside the labels and the plans.
    const vnPlatform::Rect& pictureFrame(int i) const { return mPictureFrames[i & 1]; }

    // Temporary folder + "LayoutPlans.pdf".
    const std::string& plansPath() const { return mURL; }
    int pageCount() const { return mPageCount; }
    const std::vector<std::shared_ptr<lmPDFPageLayer>>& pageLayers() const { return mPageLayers; }
    vnPlatform::ScrollView* scrollView() const { return mScrollView.get(); }
    vnPlatform::Label* sheetsLabel() const { return mSheetsLabel.get(); }
    vnPlatform::Label* sheetsTitle() const { return mSheetsTitle.get(); }
    vnPlatform::Label* piecesLabel() const { return mPiecesLabel.get(); }
    vnPlatform::Label* piecesTitle() const { return mPiecesTitle.get(); }
    vnPlatform::Label* caption() const { return mCaption.get(); }
    vnPlatform::ImageView* decalView() const { return mDecalView.get(); }
    vnPlatform::Toolbar* toolbar() const { return mToolbar.get(); }
    // The sheet on screen, or null.
    vnPlatform::ActionSheet* actions() const { return mActions.get(); }

    // Not owned; null: libcups.
    void setPrinter(lmPrinter* printer) { mPrinter = printer; }
    // The local time a saved project's name is made of; the wall clock
    // unless set.
    void setClock(std::function<std::time_t()> now) { mNow = std::move(now); }
    // "LumetraMobile-yyyy-MM-dd-HH-mm-ss.plyx" for the local time t.
    static std::string projectFileName(std::time_t t);
    // The mail body: the resource's text without its markup.
    static std::string textOfHTML(const std::string& html);

private:
    lmAppDelegate* appDelegate() const;
    void layoutForOrientation(int orientation);
    // Places the two picture squares in the room the labels and the plans
    // leave, and renders the pictures for them when a maker is set.
    void placePictures(bool portrait, double margin);
    void placePictureFrames(bool portrait, double margin);
    // The labels' texts at their full size times scale.
    void setLabelScale(double scale);
    void dismissActions();
    void setLabelsHidden(bool hidden);
    void showAlert(const std::string& title, const std::string& message);
    bool saveProject();

    // The least side of a picture a small window's layout keeps.
    static constexpr double kLeastPicture = 64;

    std::shared_ptr<vnPlatform::ImageView> mDecalView;
    std::shared_ptr<vnPlatform::Label> mSheetsTitle, mSheetsLabel;
    std::shared_ptr<vnPlatform::Label> mPiecesTitle, mPiecesLabel;
    std::shared_ptr<vnPlatform::ScrollView> mScrollView;
    std::unique_ptr<lmPDFDocument> mPDF;
    std::string mURL;
    std::shared_ptr<vnPlatform::Label> mCaption;
    int mPageCount = 0;
    std::shared_ptr<vnPlatform::ActionSheet> mActions;
    vn::Reference<vnImage::Image> mSideImage, mTopImage;
    PictureMaker mPictureMaker;
    vnPlatform::Rect mPictureFrames[2];

    std::shared_ptr<vnPlatform::Toolbar> mToolbar;
    std::shared_ptr<vnPlatform::BarButtonItem> mDone;
    std::vector<std::shared_ptr<lmPDFPageLayer>> mPageLayers;
    std::vector<ExportChoice> mExportChoices;
    lmPrinter* mPrinter = nullptr;
    std::function<std::time_t()> mNow;
    std::string mDecalName;
    std::unique_ptr<vnPlatform::SecretStore> mSecrets;
    std::unique_ptr<lmOnlineOrder> mOrder;
};
