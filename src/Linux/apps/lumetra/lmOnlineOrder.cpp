/*
 * Places an order for laser cut parts: signs the user in, writes the cutting plans as EPS files,
 * uploads them and opens the new project's transfer page. The marketplace client calls back here;
 * success callbacks store a result, and marketplaceDidFinishRequest starts the next step according
 * to mOrderStage. That stage is 0 while signing in, above 0 while the order runs and -1 once it
 * has ended. Success, cancel and failure all end in doneWithMarketplace, which takes down the
 * overlay, deletes the EPS files and lets go of the client.
 */
#include "lumetra/lmOnlineOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmWebViewController.h"

namespace fs = std::filesystem;
using namespace vnPlatform;

namespace {

// The autoresizing masks: flexible width and height.
constexpr unsigned kFillMask = 18;
// Flexible margins all round.
constexpr unsigned kCentredMask = 1 | 4 | 8 | 32;

}  // namespace

// ---- the order

lmOnlineOrder::lmOnlineOrder(ViewController& screen, RunLoop& loop, const UserDefaults& defaults,
                             SecretStore& secrets, Plans plans)
    : mScreen(screen),
      mLoop(loop),
      mDefaults(defaults),
      mSecrets(secrets),
      mPlans(std::move(plans)),
      mMarketplace(std::make_unique<vnOnline::vnMarketplace>(loop)) {}

// The delegate is cleared first, so that nothing done below can bring a callback into a half
// destroyed order.
lmOnlineOrder::~lmOnlineOrder() {
    mMarketplace->setDelegate(nullptr);
    // The navigation may hold the sign-in screen on after the order and its
    // client go (a quit tears the screens down in any order): it must have
    // let go of both, its page in flight stopped, before they do.
    if (mSignIn) mSignIn->close();
    // The handler holds a bare this, and the alert is shared and may live longer.
    if (mAlert) mAlert->setDismissHandler({});
    if (mBusyOverlay) mBusyOverlay->removeFromSuperview();
    std::error_code ignored;
    for (const std::string& path : mEpsFilePaths) fs::remove(path, ignored);
}

// With a stored session the site is asked whose it is; without one the sign-in screen comes up.
// The stage is 0 during either, so the delegate test is what refuses a second start then.
void lmOnlineOrder::onlineOrder() {
    // One order at a time: the screen's buttons are off while one runs.
    if (mOrderStage > 0 || mMarketplace->delegate() == this) return;
    vnOnline::vnMarketplace& m = *mMarketplace;
    m.configure(mDefaults);
    m.setStaging(false);
    m.setSecure(true);
    m.setDelegate(this);
    mOrderStage = 0;
    if (m.loadSession(mSecrets))
        m.getUser();
    else
        loginToMarketplace();
}

// Puts up a fresh sign-in screen in place of an earlier one. Without a navigation controller there
// is nowhere to show it, and the order ends.
void lmOnlineOrder::loginToMarketplace() {
    NavigationController* navigation = mScreen.navigationController();
    if (!navigation) {
        doneWithMarketplace();
        return;
    }
    removeSignIn();
    mSignIn = std::make_shared<vnOnline::vnMarketplaceSignInViewController>(*mMarketplace);
    mSignIn->setDelegate(this);
    navigation->push(mSignIn, false);
}

void lmOnlineOrder::removeSignIn() {
    if (!mSignIn) return;
    mSignIn->close();
    NavigationController* navigation = mScreen.navigationController();
    // Popped only while it is on top, since a pop would otherwise take off some other screen.
    if (navigation && navigation->topViewController() == mSignIn.get()) navigation->pop(false);
    mSignIn.reset();
}

void lmOnlineOrder::marketplaceSignInViewControllerDidCancel() {
    removeSignIn();
    doneWithMarketplace();
}

// The user has just chosen the account, so the member question is skipped. No request of the order
// has finished here; the direct call is what enters stage 1.
void lmOnlineOrder::marketplaceSignInViewControllerDidSignInWithSessionID(
    vnOnline::vnMarketplaceSignInViewController&, const std::string&) {
    removeSignIn();
    mMarketplace->storeSession(mSecrets);
    mOrderStage = 1;
    marketplaceDidFinishRequest(*mMarketplace);
}

// The alert being replaced loses its handler first, so dismissing it later cannot answer for the
// new one.
void lmOnlineOrder::showAlert(std::shared_ptr<AlertView> alert) {
    if (mAlert) mAlert->setDismissHandler({});
    mAlert = std::move(alert);
    mAlert->setDismissHandler([this](ButtonPanel& panel, int index) { alertDidDismiss(panel, index); });
    if (!mAlert->show()) Log::problem(mAlert->title() + ": " + mAlert->message());
}

void lmOnlineOrder::alertDidDismiss(ButtonPanel& panel, int buttonIndex) {
    // Tag and title are read before the reset below, which may free the panel.
    const int tag = panel.tag();
    const std::string pressed = panel.buttonTitle(buttonIndex);
    if (mAlert.get() == &panel) {
        mAlert->setDismissHandler({});
        mAlert.reset();
    }
    if (tag != kMemberAlertTag) return;
    // Matched by its text, which must stay the same as the button title given in
    // marketplaceDidGetUser.
    if (pressed == "Continue") {
        mMarketplace->storeSession(mSecrets);
        mOrderStage = 1;
        marketplaceDidFinishRequest(*mMarketplace);
    } else {
        // "Sign In": someone else's session is dropped here and at the server.
        mMarketplace->signOut();
        vnOnline::vnMarketplace::forgetSession(mSecrets);
        mOrderStage = 0;
        loginToMarketplace();
    }
}

// The alert outlasts the order it ends, since doneWithMarketplace leaves mAlert alone; its tag
// makes the dismissal start nothing.
void lmOnlineOrder::displayMarketplaceErrorWithTitle(const std::string& title, const std::string& details) {
    auto alert = std::make_shared<AlertView>(title, details, "Close");
    alert->setTag(kErrorAlertTag);
    showAlert(alert);
    doneWithMarketplace();
}

void lmOnlineOrder::marketplaceGetUserFailed(vnOnline::vnMarketplace&,
                                             const vnOnline::vnMarketplaceError& error) {
    // Only the site's refusal of the session (HTTP 401) drops it. A failure
    // of the network or the service (a lost connection, a stall, HTTP 500,
    // an answer that is no member) is told and the session kept for the
    // next try: a passing fault does not sign the user out.
    if (error.code == 1) {
        vnOnline::vnMarketplace::forgetSession(mSecrets);
        loginToMarketplace();
        return;
    }
    displayMarketplaceErrorWithTitle(
        "Communication Error",
        "Unable to confirm your sign-in with the marketplace. Make sure you have internet connection and try "
        "again.");
}

// The order waits at stage 0 until this alert is answered; alertDidDismiss then moves it to stage
// 1 or to a new sign-in.
void lmOnlineOrder::marketplaceDidGetUser(vnOnline::vnMarketplace&, const std::string& user) {
    auto alert = std::make_shared<AlertView>(
        "Order Laser Cut Parts",
        "Your order will be placed as\n" + user + "\n\nIf this is not you press Sign In below.", "Sign In",
        std::vector<std::string>{"Continue"});
    alert->setTag(kMemberAlertTag);
    showAlert(alert);
}

void lmOnlineOrder::marketplaceGetUploadServerFailed(vnOnline::vnMarketplace&,
                                                     const vnOnline::vnMarketplaceError&) {
    displayMarketplaceErrorWithTitle(
        "Communication Error",
        "Unable to communicate with upload server. Make sure you have internet connection and try again.");
}

void lmOnlineOrder::marketplaceDidGetUploadServer(vnOnline::vnMarketplace&,
                                                  const vnOnline::vnMarketplaceReply& reply) {
    // Kept for two requests: the upload in stage 2 and the processing in stage 3.
    mUploadServer = vnOnline::vnMarketplace::uploadServerFromResults(reply);
}

void lmOnlineOrder::marketplaceLumetraUploadEpsFilesFailed(vnOnline::vnMarketplace&,
                                                           const vnOnline::vnMarketplaceError&) {
    displayMarketplaceErrorWithTitle(
        "Upload Error",
        "Unable to finish plans upload. Make sure you have internet connection and try again.");
}

void lmOnlineOrder::marketplaceUploadProgress(vnOnline::vnMarketplace&, int percent) {
    if (!mProgressLabel) return;
    char text[64];
    // The fixed text and the sign take 20 characters and an int at most 11, so 64 bytes hold any
    // value.
    std::snprintf(text, sizeof text, "Uploading Plans... %d%%", percent);
    mProgressLabel->setText(text);
}

void lmOnlineOrder::marketplaceLumetraDidUploadEpsFiles(vnOnline::vnMarketplace&,
                                                        const std::string& uploadID) {
    // Tells the processing request in stage 3 which upload is meant.
    mUploadID = uploadID;
}

void lmOnlineOrder::marketplaceLumetraProcessUploadFailed(vnOnline::vnMarketplace&,
                                                          const vnOnline::vnMarketplaceError&) {
    displayMarketplaceErrorWithTitle(
        "Processing Error",
        "Unable to finish plans processing. Make sure you have internet connection and try again.");
}

void lmOnlineOrder::marketplaceLumetraDidProcessUpload(vnOnline::vnMarketplace&,
                                                       const std::string& fileItemIDs) {
    // Goes unchanged into the project request of stage 4.
    mEpsFileIDs = fileItemIDs;
}

void lmOnlineOrder::marketplaceLumetraCreateProjectFailed(vnOnline::vnMarketplace&,
                                                          const vnOnline::vnMarketplaceError&) {
    displayMarketplaceErrorWithTitle(
        "Project Error", "Unable to create project. Make sure you have internet connection and try again.");
}

void lmOnlineOrder::marketplaceLumetraDidCreateProject(vnOnline::vnMarketplace&,
                                                       const std::string& projectID) {
    mFabProjectID = projectID;
}

// A call runs one stage and leaves mOrderStage at the next. Stage 1 puts up the overlay and has
// the plans written, which ends in asking for the upload server; stage 2 uploads, 3 processes, 4
// creates the project and 5 opens its page. Below 1 the call is ignored: a request that ends
// during sign-in (0) or after the order is over (-1) starts nothing.
void lmOnlineOrder::marketplaceDidFinishRequest(vnOnline::vnMarketplace& m) {
    if (mOrderStage < 1) return;
    // Counted up before the stage runs, because a stage may end the order: stage 5 sets -1, which
    // a later increment would turn into 0.
    const int stage = mOrderStage++;
    switch (stage) {
        case 1: {
            if (const auto& right = mScreen.rightBarButtonItem()) right->setEnabled(false);
            // Back stays hidden until doneWithMarketplace returns it, so it cannot take the user
            // off the screen in mid-order.
            mScreen.setHidesBackButton(true);
            const View::Ptr& view = mScreen.view();
            const Rect bounds = view->bounds();
            // The overlay takes every touch: the plans under it wait, and its
            // Cancel is reached.
            mBusyOverlay = std::make_shared<View>(bounds);
            mBusyOverlay->setBackgroundColor(Color::black(0.5f));
            mBusyOverlay->setAutoresizingMask(kFillMask);
            // The wheel, the progress line and Cancel stand on a box of their
            // own in the middle, as wide as the longest line: no text of the
            // plans dimmed under it shows through theirs (issue 193).
            const Font font{"DejaVu Sans Bold", 14};
            // A line measured as 180.3 gives 181 + 40 = 221, which leaves 49.5 on either side in a
            // view 320 wide. A view narrower than that sets the width itself.
            const double width =
                std::min(bounds.size.width,
                         std::ceil(Screen::main().measureText("Uploading Plans... 100%", font).width) + 40);
            // The box starts 60 above the middle and the wheel's centre lies 60 down in it, so the
            // wheel stands at the view's centre. Of the height of 140 the label takes 10 to 30 and
            // Cancel 100 to 130.
            auto box =
                std::make_shared<View>(Rect{bounds.origin.x + (bounds.size.width - width) / 2,
                                            bounds.origin.y + bounds.size.height / 2 - 60, width, 140});
            box->setBackgroundColor(Color::black(0.8f));
            box->layer().setCornerRadius(10);
            box->setAutoresizingMask(kCentredMask);
            mBusyOverlay->addSubview(box);
            const double centreX = width / 2, centreY = 60;
            mBusyWheel = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
            mBusyWheel->setCenter({centreX, centreY});
            mBusyWheel->startAnimating();
            box->addSubview(mBusyWheel);
            mProgressLabel =
                std::make_shared<Label>(Rect{0, centreY - 40 - 10, width, 20}, "Preparing Plans...");
            mProgressLabel->setBackgroundColor(Color::clear());
            mProgressLabel->setFont(font);
            mProgressLabel->setTextColor(Color::white());
            mProgressLabel->setAlignment(TextAlignment::Center);
            box->addSubview(mProgressLabel);
            // The way out while the order waits on the network.
            mCancelButton = std::make_shared<Button>(Rect{centreX - 50, centreY + 40, 100, 30}, "Cancel");
            mCancelButton->setTitleColor(Color::white());
            mCancelButton->addTarget(ControlEvent::TouchUpInside, [this](Control&) { cancelOrder(); });
            box->addSubview(mCancelButton);
            view->addSubview(mBusyOverlay);
            // After a frame has shown the overlay.
            std::weak_ptr<int> alive = mAlive;
            // Cancel or the order's destruction may come before this runs. The weak mark has to be
            // tested first, before a member is touched; a cancelled order then shows stage -1 and
            // writes nothing.
            mLoop.postAfterFrame([this, alive] {
                if (!alive.expired() && mOrderStage == 2) generateEpsPlans();
            });
            break;
        }
        case 2:
            if (mProgressLabel) mProgressLabel->setText("Uploading Plans...");
            m.lumetraUploadEpsFiles(mEpsFilePaths, mUploadServer);
            break;
        case 3:
            if (mProgressLabel) mProgressLabel->setText("Processing Plans...");
            m.lumetraProcessUpload(mUploadID, mUploadServer);
            break;
        case 4:
            if (mProgressLabel) mProgressLabel->setText("Creating Project...");
            m.lumetraCreateProjectWithFiles(mEpsFileIDs);
            break;
        case 5: {
            const std::string url = m.getTransferURLForProject(mFabProjectID);
            NavigationController* navigation = mScreen.navigationController();
            if (!url.empty() && navigation) {
                auto web = std::make_shared<lmWebViewController>(mLoop, m.sharedHttpClient());
                navigation->push(web, false);
                web->openURL(url);
            }
            doneWithMarketplace();
            break;
        }
        default:
            break;
    }
}

// Second half of stage 1: writes the plans with the order's preset, lists the files made and asks
// for the upload server, whose answer brings on stage 2. The early returns have each shown an
// error and ended the order.
void lmOnlineOrder::generateEpsPlans() {
    // The ordered sheets are cut from that preset's stock: without it the
    // order would be for a stock nobody chose.
    const int presets = mPlans.presetCount ? mPlans.presetCount() : 0;
    // kOrderPreset counts from 0 and the message from 1: an index of 2 would need at least 3
    // presets and be called preset 3.
    if (presets <= kOrderPreset || !mPlans.setStockPreset) {
        displayMarketplaceErrorWithTitle("Order Error", "Ordered parts are cut from manufacturing preset " +
                                                            std::to_string(kOrderPreset + 1) +
                                                            ", and there are " + std::to_string(presets) +
                                                            " presets.");
        return;
    }
    if (mPlans.path.empty()) {
        displayMarketplaceErrorWithTitle("Order Error", "There are no cutting plans to order.");
        return;
    }
    // The order's sheets are cut from the preset's stock; the project keeps
    // the stock it was shown and saved with, however the order ends.
    const std::function<void()> putBack = mPlans.keepStock ? mPlans.keepStock() : nullptr;
    // putBack has to be taken before this changes the stock, or it would bring back the order's
    // own.
    mPlans.setStockPreset(double(kOrderPreset));
    const std::string base = fs::path(mPlans.path).replace_extension(".eps").string();
    const int sheets = mPlans.writeOutputFile ? mPlans.writeOutputFile(base) : 0;
    // Run before the sheet count is tested, so that a failed write restores the stock too.
    if (putBack) putBack();
    if (sheets < 1) {
        displayMarketplaceErrorWithTitle("Order Error",
                                         "The cutting plans could not be written to " + base + ".");
        return;
    }
    std::vector<std::string> paths;
    // One sheet keeps the base name; three sheets of plans.eps are plans-0.eps, plans-1.eps and
    // plans-2.eps. These must be the names writeOutputFile uses, or the upload and the later
    // deletion miss the files.
    if (sheets < 2) {
        paths.push_back(base);
    } else {
        const fs::path stem = fs::path(base).replace_extension();
        for (int i = 0; i < sheets; ++i) paths.push_back(stem.string() + "-" + std::to_string(i) + ".eps");
    }
    mEpsFilePaths = std::move(paths);
    mMarketplace->getUploadServer();
}

// During sign-in the stage is 0 and this does nothing; the sign-in screen reports its own cancel.
void lmOnlineOrder::cancelOrder() {
    if (mOrderStage < 1) return;
    // The request's ending must not start the next stage.
    mMarketplace->setDelegate(nullptr);
    mMarketplace->cancelRequest();
    doneWithMarketplace();
}

// Can run before an overlay or a file exists, as when sign-in is cancelled: null pointers are
// passed over and an empty list deletes nothing. The stored session is left for the next order.
void lmOnlineOrder::doneWithMarketplace() {
    if (const auto& right = mScreen.rightBarButtonItem()) right->setEnabled(true);
    mScreen.setHidesBackButton(false);
    // Turns away a late marketplaceDidFinishRequest, and the plan writing still queued, which
    // wants stage 2.
    mOrderStage = -1;
    if (mProgressLabel) mProgressLabel->removeFromSuperview();
    mProgressLabel.reset();
    mCancelButton.reset();
    mBusyWheel.reset();
    if (mBusyOverlay) mBusyOverlay->removeFromSuperview();
    mBusyOverlay.reset();
    std::error_code ignored;
    for (const std::string& path : mEpsFilePaths) fs::remove(path, ignored);
    mEpsFilePaths.clear();
    mEpsFileIDs.clear();
    mFabProjectID.clear();
    mUploadServer.clear();
    // onlineOrder takes this being the delegate as an order in progress; without this line no
    // further order could start.
    mMarketplace->setDelegate(nullptr);
}
