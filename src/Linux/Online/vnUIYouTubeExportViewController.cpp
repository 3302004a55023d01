/*
 * Signs a user in to YouTube and uploads one video file, through a client that is made on first
 * use. An alert collects name and password, which are tried out by fetching that user's uploads
 * feed; only a successful fetch marks the user as signed in, and without that no upload starts.
 * The fetch and the upload each keep a ticket, zero when nothing is under way, by which they can
 * be cancelled. Their callbacks test a shared alive flag before they touch the screen, record the
 * result in the members and call updateUI, which sets the controls from them.
 */
#include "Online/vnUIYouTubeExportViewController.h"

#include "Online/vnOnlineAnswer.h"
#include "Online/vnOnlineTitleBar.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformUserDefaults.h"

using namespace vnPlatform;

namespace vnOnline {

namespace {

// One key serves all screens of the process. As a static inside the function it is built on first
// use, so setKey works however early it is called.
std::string& developerKey() {
    static std::string key;
    return key;
}

// Drops trailing slashes and returns what follows the last one left: "/videos/clip.mp4/" gives
// "clip.mp4". With no slash, rfind returns npos and npos + 1 wraps to 0, so the whole name comes
// back; "/" alone gives an empty string.
std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('/') + 1);
}

std::shared_ptr<TextField> accountField(const Rect& frame, const std::string& placeholder) {
    auto field = std::make_shared<TextField>(frame);
    field->setFont(Font{"DejaVu Sans", 18});
    field->setBackgroundColor(Color::white());
    field->setPlaceholder(placeholder);
    return field;
}

}  // namespace

// An alert whose message is only line breaks, with the two account fields laid over that space.
// The fields are shared members, so the screen can still read them after the alert has closed.
vnUIYouTubeAccountAlert::vnUIYouTubeAccountAlert()
    : AlertView("YouTube Account", "\n\n\n", "Cancel", {"Sign In"}),
      mUsername(accountField(Rect(12, 50, 260, 28), "Username")),
      mPassword(accountField(Rect(12, 77, 260, 28), "Password")) {
    mPassword->setSecure(true);
    // Return moves between the two fields.
    mUsername->setReturnHandler([this](TextField& field) {
        field.endEditing();
        mPassword->beginEditing();
        return true;
    });
    mPassword->setReturnHandler([this](TextField& field) {
        field.endEditing();
        mUsername->beginEditing();
        return true;
    });
    panel().addSubview(mUsername);
    panel().addSubview(mPassword);
}

// Runs after the base class has placed the panel, because the fields take their width from it: 12
// is left free on each side, so a panel 284 wide gives fields of 260.
void vnUIYouTubeAccountAlert::placePanel(const Rect& bounds) {
    AlertView::placePanel(bounds);
    const double width = panel().frame().size.width - 24;
    mUsername->setFrame(Rect(12, 50, width, 28));
    mPassword->setFrame(Rect(12, 77, width, 28));
}

void vnUIYouTubeExportViewController::setKey(const std::string& key) { developerKey() = key; }

const std::string& vnUIYouTubeExportViewController::key() { return developerKey(); }

// The factory is only stored here; youTubeService calls it when a client is first needed.
vnUIYouTubeExportViewController::vnUIYouTubeExportViewController(ClientFactory makeClient,
                                                                 UserDefaults& defaults)
    : mMakeClient(std::move(makeClient)), mDefaults(defaults) {
    setTitle("YouTube");
}

// The flag falls first, so a callback that runs during or after the cancelling returns without
// touching the screen. The table and the account alert are shared and may live on, so they lose
// their links to it.
vnUIYouTubeExportViewController::~vnUIYouTubeExportViewController() {
    *mAlive = false;
    cancelRequests();
    if (mTable) {
        mTable->setDataSource(nullptr);
        mTable->setDelegate(nullptr);
    }
    if (mAccountAlert) mAccountAlert->setDismissHandler(nullptr);
}

// Makes the client once but hands it the credentials and the key on every call, so a change of
// user takes effect with the next request. The factory must return a client, as the result is used
// at once.
vnVideoSharingClient& vnUIYouTubeExportViewController::youTubeService() {
    if (!mService) mService = mMakeClient();
    // Both or neither.
    if (!mUsername.empty() && !mPassword.empty())
        mService->setUserCredentials(mUsername, mPassword);
    else
        mService->setUserCredentials({}, {});
    mService->setDeveloperKey(key());
    return *mService;
}

void vnUIYouTubeExportViewController::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
    root->setBackgroundColor(Color::grey(0.85f));

    vnOnlineTitleBar titleBar = vnOnlineMakeTitleBar(
        "YouTube", Color::grey(0.2f), [this] { close(); }, [this] { signInOut(); });
    mTitle = titleBar.title;
    mClose = titleBar.close;
    mSignInOut = titleBar.signInOut;
    root->addSubview(titleBar.bar);

    // These share one strip at y 48: updateUI shows either the status, or the spinner with the
    // uploading label and the bar.
    mStatus = std::make_shared<Label>(Rect(10, 48, 300, 20), "Not signed in");
    mUploadingLabel = std::make_shared<Label>(Rect(40, 48, 150, 20), "Uploading...");
    mActivity = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Gray);
    mActivity->setFrame(Rect(10, 48, 20, 20));
    mProgressView = std::make_shared<ProgressView>(Rect(195, 54, 115, 9));
    for (const auto& v : std::initializer_list<View::Ptr>{mStatus, mUploadingLabel, mActivity, mProgressView})
        root->addSubview(v);

    // The field is 14 lower than its row: 77 gives 63 and 44 gives 30. The heights passed in must
    // agree with heightForRow.
    const auto fieldCell = [](std::shared_ptr<TextField>& field, const std::string& placeholder,
                              double height) {
        auto cell = std::make_shared<TableViewCell>();
        field = std::make_shared<TextField>(Rect(10, 7, 300, height - 14));
        field->setPlaceholder(placeholder);
        cell->addSubview(field);
        return cell;
    };
    mTitleCell = fieldCell(mTitleField, "Title", 44);
    mTitleField->setReturnHandler([](TextField& field) {
        field.endEditing();
        return true;
    });
    mDescriptionCell = fieldCell(mDescriptionField, "Description", 77);
    mTagsCell = fieldCell(mTagsField, "Tags", 44);
    // The whole row chooses; the check mark only shows the choice.
    const auto choiceCell = [](std::shared_ptr<Button>& check, const std::string& text,
                               std::function<void()> choose) {
        auto cell = std::make_shared<TableViewCell>();
        auto chooser = std::make_shared<Button>(Rect(0, 0, 260, 44), text);
        chooser->setTitleColor(Color::black());
        chooser->addTarget(ControlEvent::TouchUpInside, [choose](Control&) { choose(); });
        cell->addSubview(chooser);
        check = std::make_shared<Button>(Rect(270, 7, 40, 30), "✓");
        check->setTitleColor(Color::rgb(50, 79, 133));
        check->setUserInteractionEnabled(false);
        cell->addSubview(check);
        return cell;
    };
    mPublicCell = choiceCell(mPublicCheck, "Public", [this] { setPublic(); });
    mPrivateCell = choiceCell(mPrivateCheck, "Private", [this] { setPrivate(); });

    // The table ends at 72 + 344 = 416, where the upload bar begins, and 416 + 44 gives the root's
    // 460.
    mTable = std::make_shared<TableView>(Rect(0, 72, 320, 344));
    mTable->setDataSource(this);
    mTable->setDelegate(this);
    root->addSubview(mTable);

    // Lies over the table with the same frame and covers the form until the user is signed in.
    mDisable = std::make_shared<View>(Rect(0, 72, 320, 344));
    mDisable->setBackgroundColor(Color::grey(0.5f, 0.5f));
    root->addSubview(mDisable);

    auto uploadBar = std::make_shared<View>(Rect(0, 416, 320, 44));
    uploadBar->setBackgroundColor(Color::grey(0.2f));
    mUpload = std::make_shared<Button>(Rect(110, 7, 100, 30), "Upload");
    mUpload->addTarget(ControlEvent::TouchUpInside, [this](Control&) { upload(); });
    uploadBar->addSubview(mUpload);
    root->addSubview(uploadBar);
    setView(root);
}

// Each load starts signed out. Only the user name comes from the defaults, and it serves to fill
// in the sign-in alert.
void vnUIYouTubeExportViewController::viewDidLoad() {
    mUploading = false;
    mSignedIn = false;
    mPrivacy = 0;
    mUsername = mDefaults.getString("YouTubeUsername");
    // The form's rows: a table shows none before its first load.
    mTable->reloadData();
    updateUI();
}

void vnUIYouTubeExportViewController::viewWillAppear(bool) { updateUI(); }

// Section 1 holds the tags alone; title and description, and the two privacy choices, make two
// rows each. cellForRow follows the same layout.
int vnUIYouTubeExportViewController::numberOfRows(TableView&, int section) { return section == 1 ? 1 : 2; }

std::shared_ptr<TableViewCell> vnUIYouTubeExportViewController::cellForRow(TableView&, IndexPath path) {
    switch (path.section) {
        case 0:
            return path.row == 0 ? mTitleCell : mDescriptionCell;
        case 1:
            return mTagsCell;
        default:
            return path.row == 0 ? mPublicCell : mPrivateCell;
    }
}

// The description row is the tall one, matching the 77 its cell was built with in loadView.
double vnUIYouTubeExportViewController::heightForRow(TableView&, IndexPath path) {
    return path.section == 0 && path.row == 1 ? 77 : 44;
}

void vnUIYouTubeExportViewController::close() {
    // What the screen started ends with it: the sign-in check and the
    // upload, with no alert after.
    cancelRequests();
    // Comes before dismissUI, because the presenter may destroy the screen there.
    updateUI();
    dismissUI();
}

// Cancels whatever has a ticket and sets both tickets to zero, so calling it again does nothing
// more. It does not redraw, because the destructor uses it too; the other callers follow it with
// updateUI.
void vnUIYouTubeExportViewController::cancelRequests() {
    if (mService) {
        if (mFetchTicket) mService->cancel(mFetchTicket);
        if (mUploadTicket) mService->cancel(mUploadTicket);
    }
    mFetchTicket = mUploadTicket = 0;
    mUploading = false;
}

void vnUIYouTubeExportViewController::signInOut() {
    if (mSignedIn)
        signOut();
    else
        signIn();
}

// Shows the account alert and returns; the answer arrives in the dismiss handler. While an alert
// is up, another call does nothing.
void vnUIYouTubeExportViewController::signIn() {
    if (mAccountAlert) return;
    mAccountAlert = std::make_shared<vnUIYouTubeAccountAlert>();
    mAccountAlert->usernameField().setText(mUsername);
    // Index 1 is "Sign In". Moving the pointer out of the member leaves it null, so a new sign-in
    // can open, while the local pointer keeps the fields alive until the handler ends.
    mAccountAlert->setDismissHandler([this](ButtonPanel&, int index) {
        // The fields go with the alert whichever button closed it.
        const std::shared_ptr<vnUIYouTubeAccountAlert> alert = std::move(mAccountAlert);
        if (index == 1) validate(alert->usernameField().text(), alert->passwordField().text());
        // Emptied only after validate has taken the password from it.
        alert->passwordField().setText({});
    });
    // With a name already filled in, typing starts in the password field.
    if (mUsername.empty())
        mAccountAlert->usernameField().beginEditing();
    else
        mAccountAlert->passwordField().beginEditing();
    // Without a window the dismiss handler would not run. The member is cleared by hand, or the
    // test at the top would refuse every later attempt.
    if (!mAccountAlert->show()) {
        Log::problem("YouTube: the sign-in cannot be shown without a window");
        mAccountAlert = nullptr;
    }
    updateUI();
}

// Takes over the name and password and tries them on the user's uploads feed. The members are set
// first, because youTubeService reads the credentials from them. The name is stored before the
// answer is known, so even a refused one is offered again after the next load.
void vnUIYouTubeExportViewController::validate(const std::string& username, const std::string& password) {
    mUsername = username;
    mPassword = password;
    mDefaults.setString("YouTubeUsername", mUsername);
    mDefaults.synchronize();
    mVideoFeed = Value();
    mVideoFetchError.clear();
    // An older check still under way is cancelled, so that its late answer cannot overwrite this
    // one's.
    if (mFetchTicket && mService) mService->cancel(mFetchTicket);
    mFetchTicket = 0;
    vnVideoSharingClient& service = youTubeService();
    const std::shared_ptr<bool> alive = mAlive;
    mFetchTicket = service.fetchFeed(
        service.uploadsFeedAddress(mUsername),
        [this, alive](const Value& feed, const vnVideoSharingError* error) {
            if (!*alive) return;
            mVideoFeed = feed;
            mVideoFetchError = error ? error->message : std::string();
            mFetchTicket = 0;
            if (error) {
                // Told as every failure is: why, and where. The service's
                // text in it was cut once already, with its true count.
                const std::string why = vnOnlineCleanText(error->message, std::string::npos);
                Log::problem("YouTube: the sign-in as " + vnOnlineCleanText(mUsername) + " failed: " + why);
                showAlert("Cannot Connect to YouTube", why);
                // A failed check clears the name as well, so the next alert opens empty and starts
                // in the username field.
                mSignedIn = false;
                mUsername.clear();
                mPassword.clear();
            } else {
                mSignedIn = true;
            }
            updateUI();
        });
    updateUI();
}

// The name is kept, so the next sign-in starts in the password field. With the password gone,
// youTubeService gives the client empty credentials.
void vnUIYouTubeExportViewController::signOut() {
    mSignedIn = false;
    mPassword.clear();
    updateUI();
}

// Level 0 is public and 1 is private; exportVideo and the check marks read the same number.
void vnUIYouTubeExportViewController::setPublic() {
    if (mPrivacy == 0) return;
    mPrivacy = 0;
    updateUI();
}

void vnUIYouTubeExportViewController::setPrivate() {
    if (mPrivacy == 1) return;
    mPrivacy = 1;
    updateUI();
}

// The same button starts and cancels, so a running upload is tested for first. Cancelling leaves
// the screen up and the user signed in.
void vnUIYouTubeExportViewController::upload() {
    if (mUploading) {
        cancelRequests();
        Log::problem("YouTube: the upload of " + exportItem + " was cancelled");
        updateUI();
        return;
    }
    // The button is disabled while signed out, but upload can also be called directly.
    if (!mSignedIn) return;
    mUploading = true;
    mProgress = 0;
    exportVideo();
}

// Fills the entry from the form and hands it to the client. Empty fields go out as the words
// "Title", "Description" and "Tag".
void vnUIYouTubeExportViewController::exportVideo() {
    vnVideoUploadEntry entry;
    entry.title = mTitleField->text().empty() ? "Title" : mTitleField->text();
    entry.description = mDescriptionField->text().empty() ? "Description" : mDescriptionField->text();
    entry.keywords = mTagsField->text().empty() ? "Tag" : mTagsField->text();
    entry.isPrivate = mPrivacy != 0;
    if (!entry.isPrivate) Log::trace("Public");
    // Streamed from the file by the client, never read whole.
    entry.path = exportItem;
    // The path keeps the full location for reading, while the slug carries only the file's name:
    // "/videos/clip.mp4" gives "clip.mp4".
    entry.slug = lastPathComponent(exportItem);
    entry.mimeType = "video/mp4";
    vnVideoSharingClient& service = youTubeService();
    const std::shared_ptr<bool> alive = mAlive;
    // The ticket is kept so that cancelRequests can stop the upload. The first callback reports
    // progress and the second the end, with a null error for success.
    mUploadTicket = service.insertEntry(
        entry, service.uploadAddress(mUsername),
        [this, alive](long long delivered, long long total) {
            // A total of zero or less gives no fraction, so the last progress stays.
            if (!*alive || total <= 0) return;
            mProgress = float(double(delivered) / double(total));
            updateUI();
        },
        [this, alive](const Value&, const vnVideoSharingError* error) {
            if (!*alive) return;
            // A finished upload must leave no ticket behind, or a later cancelRequests would try
            // to cancel it.
            mUploadTicket = 0;
            mUploading = false;
            if (!error) {
                dismissUI();
                showAlert({}, "Video successfully exported");
            } else {
                const std::string why = vnOnlineCleanText(error->message, std::string::npos);
                Log::problem("YouTube: the video " + exportItem + " was not exported: " + why);
                showAlert("There was an error exporting the video", why);
            }
            updateUI();
        });
    // Redraws at once, so the button already reads "Cancel Upload" while the video is being sent.
    updateUI();
}

// The alert is not kept in a member and gets no handler, so its closing does not touch the screen.
// If it cannot be shown, the title is logged, or the message when there is no title.
void vnUIYouTubeExportViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertView>(title, message, "OK");
    if (!alert->show()) Log::problem("YouTube: " + (title.empty() ? message : title));
}

void vnUIYouTubeExportViewController::dismissUI() {
    if (dismiss) dismiss();
}

// Sets the controls from the members alone, so callers change those first and then call it.
void vnUIYouTubeExportViewController::updateUI() {
    // Before loadView the widgets are null, and the state may already be changing.
    if (!isViewLoaded()) return;
    mSignInOut->setTitle(mSignedIn ? "Sign Out" : "Sign In");
    mStatus->setText(mSignedIn ? "Signed in as " + mUsername : "Not signed in");
    mDisable->setHidden(mSignedIn);
    mSignInOut->setEnabled(!mUploading);
    // Only an upload disables Close. It stays usable during a sign-in check, which close then
    // cancels.
    mClose->setEnabled(!mUploading);
    mStatus->setHidden(mUploading);
    mUploadingLabel->setHidden(!mUploading);
    mProgressView->setHidden(!mUploading);
    if (mUploading) {
        mActivity->startAnimating();
        mProgressView->setProgress(mProgress);
    } else {
        mActivity->stopAnimating();
    }
    // While the video goes up, the button is the way out.
    mUpload->setTitle(mUploading ? "Cancel Upload" : "Upload");
    mUpload->setEnabled(mUploading || mSignedIn);
    // mPrivacy is only ever 0 or 1, so exactly one mark is visible.
    mPublicCheck->setHidden(mPrivacy != 0);
    mPrivateCheck->setHidden(mPrivacy != 1);
}

}  // namespace vnOnline
