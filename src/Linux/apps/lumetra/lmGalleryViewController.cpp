/*
 * Lists a folder's project files and shows their pictures as tappable layers that open or delete
 * the file behind them. viewDidLoad() fills the grid and mFiles in one pass, so index i means the
 * same project in both, and in mAmplitudes while delete mode lasts; code that adds or removes a
 * thumbnail must keep these in step. A tap goes through handleTap(), which either starts the busy
 * wheel and later loadDocumentWithFileName(), or shrinks the thumbnail and asks, leaving the rest
 * to alertViewDidDismissWithButtonIndex(). A wheel on show or a question pending blocks further
 * taps. Callbacks that may outlive the screen hold it weakly.
 */
#include "lumetra/lmGalleryViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <system_error>

#include "Host/akDocumentFiles.h"
#include "Host/akHostSession.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUITapRecogniser.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformLog.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmThumbnailGrid.h"
#include "lumetra/lmUIAdditions.h"

using namespace vnPlatform;
namespace fs = std::filesystem;

namespace {

const char* const kTitle = "Load";
// How often the wiggle turns the thumbnails.
constexpr double kWiggleFrame = 1.0 / 60;

// The project files of the folder, by name; none when it cannot be read.
std::vector<std::string> listProjects(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    // The error_code overloads keep a missing or unreadable folder from throwing. An error ends
    // the walk, but the files found up to then are still returned.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        // Kept apart from error, so an entry whose kind cannot be read is passed over without
        // ending the whole walk.
        std::error_code kindError;
        if (it->path().extension() == lmGalleryViewController::kProjectExtension &&
            it->is_regular_file(kindError))
            files.push_back(it->path().string());
    }
    if (error) Log::problem("cannot list the saved projects in " + folder + ": " + error.message());
    // Directory iteration has no defined order; sorting makes a project's place in the grid the
    // same at each load.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

lmGalleryViewController::lmGalleryViewController(lmAppDelegate& app) : mApp(app) {
    // The engine is seeded once and lives inside the mutable closure, so successive calls step
    // through one sequence. setRandomSource() can put a predictable source in its place.
    mRandom = [engine = std::mt19937(std::random_device{}())]() mutable { return std::uint32_t(engine()); };
}

lmGalleryViewController::~lmGalleryViewController() {
    stopWiggle();
    stopBusyWheel();
    releaseThumbnails();
}

// Null while there is no session. edit() and wiggle() cope with that by taking the time as zero
// and starting no timer.
RunLoop* lmGalleryViewController::runLoop() const {
    return mApp.session() ? &mApp.session()->runLoop() : nullptr;
}

void lmGalleryViewController::loadView() {
    const Rect b = Screen::main().bounds();
    auto v = std::make_shared<View>(b);
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    // The bar stands over the top of the screen: the grid starts under it.
    mScrollView = std::make_shared<ScrollView>(roomBetweenBars(b, bars()));
    mScrollView->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    v->addSubview(mScrollView);
    mEmptyGalleryLabel = std::make_shared<Label>(Rect(20, 0, b.size.width - 40, 40), "No saved projects yet");
    mEmptyGalleryLabel->setFont(Font{"DejaVu Sans", 22});
    mEmptyGalleryLabel->setTextColor(Color::white());
    mEmptyGalleryLabel->setAlignment(TextAlignment::Center);
    mEmptyGalleryLabel->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin |
                                            View::FlexibleTopMargin | View::FlexibleBottomMargin);
    // The frame above gives the label its size, 20 points of room at either side; its position
    // comes from this centring.
    mEmptyGalleryLabel->setCenter(b.center());
    v->addSubview(mEmptyGalleryLabel);
    setView(v);
}

void lmGalleryViewController::viewDidLoad() {
    // The recogniser hangs on a view this controller owns, so a shared pointer in its callback
    // would make a cycle that keeps the screen alive.
    std::weak_ptr<ViewController> self = weak_from_this();
    mScrollView->addGestureRecogniser(std::make_shared<TapRecogniser>([self](TapRecogniser& recogniser) {
        if (auto gallery = self.lock()) static_cast<lmGalleryViewController&>(*gallery).handleTap(recogniser);
    }));
    const Rect window = mApp.window() ? mApp.window()->bounds() : Screen::main().bounds();
    mGrid.measure(window.size.width);
    mEditing = false;

    mFiles = listProjects(mApp.getLibraryAppDir());
    // Thumbnails are added in the order of mFiles, one for each path even when its picture is
    // empty. Skipping one here would make a tap open or delete its neighbour's file.
    for (std::size_t i = 0; i < mFiles.size(); ++i) {
        const std::string& path = mFiles[i];
        // A project whose picture does not read shows its empty frame, and still opens.
        Bitmap picture;
        if (akHost::akDocumentFiles* files = mApp.documentFiles())
            picture = decodePNG(files->readPNGDataFromFile(path));
        if (picture.isEmpty()) Log::problem("the project " + path + " shows no picture: its file holds none");
        // All layers start at the window's centre; the first layout, from viewDidAppear(), spreads
        // them.
        mGrid.add(*mScrollView, "gallery thumbnail " + std::to_string(i) + " " + path, std::move(picture),
                  window.center());
    }
    mEmptyGalleryLabel->setHidden(!mGrid.thumbnails().empty());
}

void lmGalleryViewController::viewWillAppear(bool) {
    setTitle(kTitle);
    showEditButton(mEditing);
}

// The thumbnails move out from the centre into their places.
void lmGalleryViewController::viewDidAppear(bool) { willAnimateRotation(interfaceOrientation(), 0.5); }

void lmGalleryViewController::viewWillDisappear(bool) { setTitle(""); }

// The thumbnails are let go before the scroll view they were added to. Later calls to handleTap()
// and willAnimateRotation() return at once on the null scroll view.
void lmGalleryViewController::viewDidUnload() {
    stopWiggle();
    stopBusyWheel();
    releaseThumbnails();
    mScrollView.reset();
    mEmptyGalleryLabel.reset();
}

// Clears the parallel lists together. Dropping mLayerToDelete also voids a question still on
// screen: its answer then finds no layer and deletes nothing.
void lmGalleryViewController::releaseThumbnails() {
    mGrid.clear();
    mFiles.clear();
    mAmplitudes.clear();
    mFileToDelete.clear();
    mLayerToDelete.reset();
}

// Besides real rotations this serves viewDidAppear() and a finished deletion, which both use it to
// move the thumbnails to their places over half a second.
void lmGalleryViewController::willAnimateRotation(int, double duration) {
    if (!mScrollView) return;
    Transaction::begin();
    Transaction::setAnimationDuration(duration);
    // A resized window gets the cells one opened at its size has.
    mGrid.remeasure((mApp.window() ? mApp.window()->bounds() : Screen::main().bounds()).size.width);
    mGrid.layout(*mScrollView);
    Transaction::commit();
}

void lmGalleryViewController::handleTap(TapRecogniser& recogniser) {
    // The wheel and the file name double as state flags: a tap is ignored while a project is
    // opening or a delete question is unanswered, so there is at most one of either.
    if (!mScrollView || mBusyWheel || !mFileToDelete.empty()) return;
    View* superview = mScrollView->superview();
    const int index = mGrid.indexAt(*mScrollView, recogniser.locationIn(superview));
    if (index < 0) return;
    const Layer::Ptr& thumbnail = mGrid.thumbnails()[std::size_t(index)];
    // The thumbnail's own file, never whatever a new listing holds at its index.
    const std::string fileName = mFiles[std::size_t(index)];

    if (mEditing) {
        // Both fields are set before the alert is shown, since its answer reads them. While
        // mLayerToDelete is set, wiggle() and done() leave that layer's transform alone.
        mFileToDelete = fileName;
        mLayerToDelete = thumbnail;
        mLayerToDelete->setTransform(Affine::scale(0.001, 0.001));
        auto alert = std::make_shared<AlertView>("Delete Project", "Are you sure?", "Cancel",
                                                 std::vector<std::string>{"Delete"});
        std::weak_ptr<ViewController> self = weak_from_this();
        alert->setDismissHandler([self](ButtonPanel& panel, int button) {
            if (auto gallery = self.lock())
                static_cast<lmGalleryViewController&>(*gallery).alertViewDidDismissWithButtonIndex(
                    static_cast<AlertView&>(panel), button);
        });
        // Without a window to ask in, nothing is deleted.
        if (!alert->show()) alertViewDidDismissWithButtonIndex(*alert, alert->cancelButtonIndex());
        return;
    }
    if (!mApp.session()) return;
    // The callback takes its own copy of the path. The wheel stays in mBusyWheel until
    // loadDocumentWithFileName() removes it, which is what lets taps through again.
    mBusyWheel = openWithBusyWheel(
        mApp.session()->runLoop(), *mScrollView, thumbnail->frame(), weak_from_this(),
        [fileName](ViewController& gallery) {
            static_cast<lmGalleryViewController&>(gallery).loadDocumentWithFileName(fileName);
        });
}

void lmGalleryViewController::stopBusyWheel() { removeBusyWheel(mBusyWheel); }

// The wheel is removed whether or not the file opened, before the alert or the next screen comes
// up. Without document files the open counts as failed, with no reason to give.
void lmGalleryViewController::loadDocumentWithFileName(const std::string& fileName) {
    akHost::akDocumentFiles* files = mApp.documentFiles();
    const bool opened = files && files->openDocument(fileName);
    stopBusyWheel();
    if (!opened) {
        // The document shown before stays current; the assembly of nothing is not shown.
        alertUnableToOpen("Project", fileName, files ? files->openProblem() : std::string());
        return;
    }
    // files cannot be null here, since opened is true only when it was there to open the project.
    files->invokeToolWithName("Fab");
    mApp.showAssembly();
}

void lmGalleryViewController::showEditButton(bool editing) {
    std::weak_ptr<ViewController> self = weak_from_this();
    // The mode is captured when the button is made, so changing mode means replacing the button:
    // one made with editing true reads "Done" and calls done().
    auto act = [self, editing](BarButtonItem&) {
        auto gallery = self.lock();
        if (!gallery) return;
        auto& screen = static_cast<lmGalleryViewController&>(*gallery);
        if (editing)
            screen.done();
        else
            screen.edit();
    };
    setRightBarButtonItem(std::make_shared<BarButtonItem>(editing ? "Done" : "Delete", act));
}

double lmGalleryViewController::wiggleAmplitude(std::uint32_t r, std::size_t index) {
    // The remainder is 0 to 499, so the swing lies between 1.5 and just under 2.5 degrees. For r =
    // 750 the remainder is 250, giving 2 degrees, about 0.035 radians: positive at index 3,
    // negative at index 2.
    const double degrees = 1.5 + double(r % 500) / 500;
    const double radians = degrees * std::numbers::pi / 180;
    // Neighbours swing against each other.
    return index % 2 == 0 ? -radians : radians;
}

double lmGalleryViewController::wiggleAngle(double amplitude, double seconds) {
    // Folds the time into one there-and-back cycle of 0.3 seconds, with phase from 0 up to 2; a
    // negative time counts as 0.
    const double phase = std::fmod(std::max(0.0, seconds), 2 * kWiggleDuration) / kWiggleDuration;
    // The second half runs u back from 1 to 0. At 0.0375 seconds phase and u are 0.25, eased is
    // 0.15625 and the angle 0.6875 of the amplitude; at 0.225 seconds phase is 1.5, u is 0.5 and
    // the angle is 0.
    const double u = phase <= 1 ? phase : 2 - phase;
    const double eased = u * u * (3 - 2 * u);
    return amplitude * (1 - 2 * eased);
}

void lmGalleryViewController::edit() {
    showEditButton(true);
    mEditing = true;
    mAmplitudes.clear();
    for (std::size_t i = 0; i < mGrid.thumbnails().size(); ++i)
        mAmplitudes.push_back(wiggleAmplitude(mRandom(), i));
    RunLoop* loop = runLoop();
    mWiggleStart = loop ? loop->now() : 0;
    // Sets the first angles at once instead of waiting for the timer. With no run loop the
    // thumbnails simply stay tilted at their amplitudes.
    wiggle();
    // A nonzero id means the timer already runs; a second one would overwrite the id, and the
    // first could no longer be removed.
    if (!loop || mWiggleTimer) return;
    std::weak_ptr<ViewController> self = weak_from_this();
    mWiggleTimer = loop->addTimer(kWiggleFrame, true, [self] {
        if (auto gallery = self.lock()) static_cast<lmGalleryViewController&>(*gallery).wiggle();
    });
}

void lmGalleryViewController::done() {
    showEditButton(false);
    mEditing = false;
    // Emptying the amplitudes leaves wiggle() nothing to turn, so the upright transforms set below
    // stay.
    stopWiggle();
    for (const Layer::Ptr& thumbnail : mGrid.thumbnails())
        if (thumbnail != mLayerToDelete) thumbnail->setTransform(Affine::identity());
}

// Can be called again when nothing wiggles, as the destructor does after an unload: an id of 0
// removes no timer.
void lmGalleryViewController::stopWiggle() {
    if (mWiggleTimer && mApp.session()) mApp.session()->runLoop().removeTimer(mWiggleTimer);
    mWiggleTimer = 0;
    mAmplitudes.clear();
}

void lmGalleryViewController::wiggle() {
    RunLoop* loop = runLoop();
    // The angle comes from the clock and not from a count of ticks, so a late or dropped tick does
    // not slow the swing.
    const double seconds = loop ? loop->now() - mWiggleStart : 0;
    const std::vector<Layer::Ptr>& thumbnails = mGrid.thumbnails();
    for (std::size_t i = 0; i < thumbnails.size() && i < mAmplitudes.size(); ++i) {
        // The one awaiting the answer stays shrunk.
        if (thumbnails[i] == mLayerToDelete) continue;
        thumbnails[i]->setTransform(Affine::rotation(wiggleAngle(mAmplitudes[i], seconds)));
    }
}

void lmGalleryViewController::alertViewDidDismissWithButtonIndex(AlertView& alert, int buttonIndex) {
    // Both fields are emptied before any early return, so taps work again whatever the answer. The
    // string is cleared explicitly because a moved-from string has no promised content.
    const std::string file = std::move(mFileToDelete);
    const Layer::Ptr layer = std::move(mLayerToDelete);
    mFileToDelete.clear();
    mLayerToDelete.reset();
    if (!layer) return;
    const std::vector<Layer::Ptr>& thumbnails = mGrid.thumbnails();
    // The thumbnail is looked up by identity, as the grid may have changed while the question
    // stood. One that is no longer listed is treated like a cancel, and its file stays.
    const auto found = std::find(thumbnails.begin(), thumbnails.end(), layer);
    if (buttonIndex == alert.cancelButtonIndex() || found == thumbnails.end()) {
        layer->setTransform(Affine::identity());
        return;
    }
    std::error_code error;
    // remove() also returns false for a file that was not there. Such a project counts as deleted
    // and loses its thumbnail.
    if (!fs::remove(file, error) && fs::exists(file)) {
        // A project that is still there keeps its thumbnail.
        Log::problem("cannot delete the project " + file + ": " +
                     (error ? error.message() : std::string("it is still there")));
        layer->setTransform(Affine::identity());
        return;
    }
    // The index is worked out before mGrid.remove(), which invalidates the iterator.
    const std::size_t index = std::size_t(found - thumbnails.begin());
    mGrid.remove(index);
    mFiles.erase(mFiles.begin() + std::ptrdiff_t(index));
    // The amplitudes are empty if delete mode ended while the question was open, hence the check.
    // Otherwise the remaining thumbnails keep their own swings.
    if (index < mAmplitudes.size()) mAmplitudes.erase(mAmplitudes.begin() + std::ptrdiff_t(index));
    // thumbnails refers to the grid's live list, so it already reflects the removal.
    if (mEmptyGalleryLabel) mEmptyGalleryLabel->setHidden(!thumbnails.empty());
    willAnimateRotation(interfaceOrientation(), 0.5);
}
