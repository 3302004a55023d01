/*
 * Shows the kits as a grid of thumbnails and opens the one tapped. loadView builds the views and
 * viewDidLoad fills the grid from the session's catalogue; willAnimateRotation does the placing,
 * both on a turn and when viewDidAppear calls it. A tap goes from handleTap through a busy wheel
 * to loadDocumentWithFileName, and mBusyWheel blocks further taps meanwhile. A thumbnail's place
 * in the grid is its catalogue index, the one link between picture and file.
 */
#include "lumetra/lmKitsViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Host/akDocumentFiles.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUITapRecogniser.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmLumetraProViewController.h"
#include "lumetra/lmThumbnailGrid.h"
#include "lumetra/lmUIAdditions.h"

using namespace vnPlatform;

namespace {

const char* const kTitle = "Pyxo Lumetra Kits";

// Where the phone's caption, button and grid stand, by orientation.
struct PhoneLayout {
    // The first two are centres, the last is the grid's top edge. With a button 44 high, portrait
    // puts its foot at 176 + 22 = 198, 4 above the grid at 202; in landscape 128 + 22 = 150 just
    // meets it.
    double captionY, buttonY, scrollY;
};
constexpr PhoneLayout kPhonePortrait{96, 176, 202};
constexpr PhoneLayout kPhoneLandscape{66, 128, 150};

}  // namespace

lmKitsViewController::lmKitsViewController(lmAppDelegate& app) : mApp(app) {}

lmKitsViewController::~lmKitsViewController() {
    stopBusyWheel();
    releaseThumbnails();
}

// The screen's own layout; on a phone the rotation places the caption, the
// button and the grid again.
void lmKitsViewController::loadView() {
    const Rect b = Screen::main().bounds();
    auto v = std::make_shared<View>(b);
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    // Margins that give on both sides keep a view in the middle as the width changes, so the
    // rotation sets only heights and keeps each centre's x.
    const unsigned centred = View::FlexibleLeftMargin | View::FlexibleRightMargin;

    mCaption = std::make_shared<Label>(Rect(20, 0, b.size.width - 40, 40), "Choose a kit to build");
    mCaption->setFont(Font{"DejaVu Sans", 22});
    mCaption->setTextColor(Color::white());
    mCaption->setAlignment(TextAlignment::Center);
    mCaption->setAutoresizingMask(centred);
    // The portrait phone heights serve a pad too, where the rotation leaves these views alone.
    mCaption->setCenter({b.size.width / 2, kPhonePortrait.captionY});
    v->addSubview(mCaption);

    mLumetraInfoButton = std::make_shared<Button>(Rect(0, 0, 240, 44), "About Lumetra Pro");
    mLumetraInfoButton->setAutoresizingMask(centred);
    mLumetraInfoButton->setCenter({b.size.width / 2, kPhonePortrait.buttonY});
    // Weak, because the screen owns the button and the button owns this action: a shared pointer
    // here would be a cycle that keeps both alive.
    std::weak_ptr<ViewController> self = weak_from_this();
    mLumetraInfoButton->addTarget(ControlEvent::TouchUpInside, [self](Control&) {
        if (auto kits = self.lock()) static_cast<lmKitsViewController&>(*kits).showLumetraProScreen();
    });
    v->addSubview(mLumetraInfoButton);

    mScrollView = std::make_shared<ScrollView>(
        Rect(0, kPhonePortrait.scrollY, b.size.width, b.size.height - kPhonePortrait.scrollY));
    mScrollView->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    v->addSubview(mScrollView);
    setView(v);
}

void lmKitsViewController::viewDidLoad() {
    std::weak_ptr<ViewController> self = weak_from_this();
    mScrollView->addGestureRecogniser(std::make_shared<TapRecogniser>([self](TapRecogniser& recogniser) {
        if (auto kits = self.lock()) static_cast<lmKitsViewController&>(*kits).handleTap(recogniser);
    }));
    const Rect window = mApp.window() ? mApp.window()->bounds() : Screen::main().bounds();
    mGrid.measure(window.size.width);
    // Without a session or document files the screen still shows, with an empty grid.
    if (!mApp.session() || !mApp.documentFiles()) return;

    akHost::akDynamicDispatch dispatch(*mApp.session());
    const Value count = dispatch.callFunction("fabGetNumForms");
    // A reply that is no number counts as no kits.
    const int n = count.isNumber() ? int(count.number()) : 0;
    for (int i = 0; i < n; ++i) {
        const Value file = dispatch.callFunction("fabGetFormFilenameByIndex", i);
        const std::string path = file.isString() ? file.string() : std::string();
        // A kit whose picture does not read shows its empty frame, and still opens.
        Bitmap picture = decodePNG(mApp.documentFiles()->readPNGDataFromFile(path));
        if (picture.isEmpty()) Log::problem("the kit " + path + " shows no picture: its file holds none");
        // Added for every index, even with an empty path or picture. Were kit 2 skipped, kit 3
        // would become thumbnail 2 and a tap on it would open the wrong file.
        mGrid.add(*mScrollView, "kit thumbnail " + std::to_string(i) + " " + path, std::move(picture),
                  window.center());
    }
}

void lmKitsViewController::viewWillAppear(bool) { setTitle(kTitle); }

// The thumbnails move out from the centre into their places.
void lmKitsViewController::viewDidAppear(bool) { willAnimateRotation(interfaceOrientation(), 0.5); }

void lmKitsViewController::viewWillDisappear(bool) { setTitle(""); }

void lmKitsViewController::viewDidUnload() {
    stopBusyWheel();
    releaseThumbnails();
    mCaption.reset();
    mLumetraInfoButton.reset();
    mScrollView.reset();
}

void lmKitsViewController::releaseThumbnails() { mGrid.clear(); }

void lmKitsViewController::willAnimateRotation(int orientation, double duration) {
    // The caption, button and scroll view are made and dropped together, so this one test covers
    // all three before loadView and after viewDidUnload.
    if (!mScrollView) return;
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    if (!Screen::main().isPad()) {
        const PhoneLayout& at = Screen::isPortrait(orientation) ? kPhonePortrait : kPhoneLandscape;
        mCaption->setCenter({mCaption->center().x, at.captionY});
        mLumetraInfoButton->setCenter({mLumetraInfoButton->center().x, at.buttonY});
        const Rect frame = mScrollView->frame();
        // The grid reaches down to the view's foot: in a view 480 high held upright, 480 - 202 =
        // 278.
        mScrollView->setFrame(
            Rect(frame.origin.x, at.scrollY, frame.size.width, view()->bounds().size.height - at.scrollY));
    }
    // A resized window gets the cells one opened at its size has.
    mGrid.remeasure((mApp.window() ? mApp.window()->bounds() : Screen::main().bounds()).size.width);
    mGrid.layout(*mScrollView);
    Transaction::commit();
}

void lmKitsViewController::handleTap(TapRecogniser& recogniser) {
    // While a wheel stands a kit is already being opened, and a second tap is dropped.
    if (!mScrollView || mBusyWheel || !mApp.session()) return;
    View* superview = mScrollView->superview();
    const int index = mGrid.indexAt(*mScrollView, recogniser.locationIn(superview));
    // Negative means the tap met no thumbnail.
    if (index < 0) return;
    // The screen keeps no paths, so the name is asked for again; this relies on the catalogue's
    // order being the one viewDidLoad read.
    const Value file =
        akHost::akDynamicDispatch(*mApp.session()).callFunction("fabGetFormFilenameByIndex", index);
    const std::string fileName = file.isString() ? file.string() : std::string();

    mBusyWheel = openWithBusyWheel(
        mApp.session()->runLoop(), *mScrollView, mGrid.thumbnails()[std::size_t(index)]->frame(),
        weak_from_this(), [fileName](ViewController& kits) {
            static_cast<lmKitsViewController&>(kits).loadDocumentWithFileName(fileName);
        });
}

void lmKitsViewController::showLumetraProScreen() {
    if (NavigationController* navigation = navigationController())
        navigation->push(std::make_shared<lmLumetraProViewController>(mApp), true);
}

// Also reached with no wheel showing, from the destructor and viewDidUnload.
void lmKitsViewController::stopBusyWheel() { removeBusyWheel(mBusyWheel); }

void lmKitsViewController::loadDocumentWithFileName(const std::string& fileName) {
    akHost::akDocumentFiles* files = mApp.documentFiles();
    // Untitled: a save asks for a file of the user's, the kit stays as shipped.
    const bool opened = files && files->openUntitledDocument(fileName);
    // Comes before the result is looked at: a wheel left after a failure would make handleTap
    // ignore every later tap.
    stopBusyWheel();
    if (!opened) {
        // The document shown before stays current; the assembly of nothing is not shown.
        alertUnableToOpen("Kit", fileName, files ? files->openProblem() : std::string());
        return;
    }
    files->invokeToolWithName("Fab");
    mApp.showAssembly(true);
}
