/*
 * Takes one Facebook client from sign-in through the album list to the last uploaded image.
 * viewDidLoad makes the client, which answers through the session and request callbacks; the
 * request callbacks tell the answers apart by the last path component of the request's address. An
 * upload is a chain: upload() starts at the first image, exportImage() sends one, and its answer
 * moves mExportIndex on and sends the next. mUploading, mHaveAlbums and mSelectedAlbumIndex hold
 * the state, and updateUI() sets the controls from them, so a change to them has to be followed by
 * a call to it.
 */
#include "Online/vnUIFacebookExportViewController.h"

#include <cmath>

#include "Online/vnImageTransform.h"
#include "Online/vnOnlineTitleBar.h"
#include "Online/vnShareAnswers.h"
#include "Platform/vnPlatformLog.h"

using namespace vnPlatform;

namespace vnOnline {

namespace {

// One identifier shared by every screen. It is made on the first call, so setKey works even while
// other static objects are still being set up.
std::string& applicationID() {
    static std::string key;
    return key;
}

// The last path component of a request's address, its query left out.
std::string requestName(const std::string& address) {
    // The query goes first because it may hold slashes of its own: "a/photos.upload?u=b/c" gives
    // "photos.upload". Without a '?' the whole address is kept, and without a '/' npos + 1 is 0,
    // so the whole path is the name.
    const std::string path = address.substr(0, address.find('?'));
    return path.substr(path.rfind('/') + 1);
}

// A reply's flag: true, or a number other than 0.
bool flag(const Value& value) { return value.isBoolean() ? value.boolean() : value.number() != 0; }

// An album's "aid" as the upload sends it: the text, or the whole number.
std::string albumID(const Value& album) {
    const Value& aid = album["aid"];
    if (!aid.isNumber()) return aid.string();
    char text[32];
    // "%.0f" writes neither a decimal point nor an exponent: 12345678901234 stays
    // "12345678901234".
    std::snprintf(text, sizeof text, "%.0f", aid.number());
    return text;
}

}  // namespace

// An album row: the album's name on a button that chooses it, and the
// check mark of the chosen one.
class vnUIFacebookExportViewController::AlbumCell : public TableViewCell {
public:
    static constexpr const char* kIdentifier = "AlbumCellIdentifier";

    // The button reads its tag at the time of the tap, so a reused cell needs only a new tag, not
    // a new target. The screen is held by reference and must outlive the cell's taps.
    explicit AlbumCell(vnUIFacebookExportViewController& screen)
        : TableViewCell(kIdentifier),
          button(std::make_shared<Button>(Rect(37, 7, 256, 31))),
          check(std::make_shared<ImageView>("vnUIFacebookCheckMark.png", Rect(7, 11, 22, 22))) {
        button->setFont(Font{"DejaVu Sans", 12});
        button->setTitleColor(Color::black());
        button->addTarget(ControlEvent::TouchUpInside,
                          [&screen](Control& sender) { screen.albumSelected(sender.tag()); });
        addSubview(button);
        addSubview(check);
    }

    std::shared_ptr<Button> button;
    std::shared_ptr<ImageView> check;
};

void vnUIFacebookExportViewController::setKey(const std::string& key) { applicationID() = key; }

const std::string& vnUIFacebookExportViewController::key() { return applicationID(); }

vnUIFacebookExportViewController::vnUIFacebookExportViewController(ClientFactory makeClient)
    : mMakeClient(std::move(makeClient)) {
    setTitle("Facebook");
}

vnUIFacebookExportViewController::~vnUIFacebookExportViewController() {
    // The client must hold no pointer to this screen as a delegate once it is gone; the same goes
    // for the table below, which others may still share.
    if (mFacebook) mFacebook->cancel(this, this);
    if (mTable) {
        mTable->setDataSource(nullptr);
        mTable->setDelegate(nullptr);
    }
}

bool vnUIFacebookExportViewController::isSignedIn() const { return mFacebook && mFacebook->isSessionValid(); }

void vnUIFacebookExportViewController::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
    root->setBackgroundColor(Color::grey(0.85f));

    vnOnlineTitleBar titleBar = vnOnlineMakeTitleBar(
        "Facebook", Color::rgb(59, 89, 152), [this] { close(); }, [this] { signInOut(); });
    mTitle = titleBar.title;
    mClose = titleBar.close;
    mSignInOut = titleBar.signInOut;
    root->addSubview(titleBar.bar);

    // The status and the uploading label lie in the same place; updateUI() shows one of them at a
    // time.
    mStatus = std::make_shared<Label>(Rect(10, 48, 300, 20), "Not signed in");
    mUploadingLabel = std::make_shared<Label>(Rect(40, 48, 150, 20), "Uploading...");
    mActivity = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Gray);
    mActivity->setFrame(Rect(10, 48, 20, 20));
    for (const auto& v : std::initializer_list<View::Ptr>{mStatus, mUploadingLabel, mActivity})
        root->addSubview(v);

    // The caption's row, with the album section's header under it.
    mCaptionCell = std::make_shared<TableViewCell>();
    // The caption's cell is made once and kept, not taken from the reuse queue, so the typed text
    // outlives a reload of the table.
    mCaptionField = std::make_shared<TextField>(Rect(10, 7, 300, 30));
    mCaptionField->setPlaceholder("Caption");
    mCaptionField->setReturnHandler([](TextField& field) {
        field.endEditing();
        return true;
    });
    mCaptionCell->addSubview(mCaptionField);
    auto header = std::make_shared<Label>(Rect(10, 46, 300, 24), "Add to Album");
    mCaptionCell->addSubview(header);

    mTable = std::make_shared<TableView>(Rect(0, 72, 320, 344));
    mTable->setDataSource(this);
    mTable->setDelegate(this);
    root->addSubview(mTable);

    // Covers the table, caption included, while the user is signed out. It is added after the
    // table to lie over it, and ends at 72 + 344 = 416, where the upload bar begins.
    mDisable = std::make_shared<View>(Rect(0, 72, 320, 344));
    mDisable->setBackgroundColor(Color::grey(0.5f, 0.5f));
    root->addSubview(mDisable);

    auto uploadBar = std::make_shared<View>(Rect(0, 416, 320, 44));
    uploadBar->setBackgroundColor(Color::rgb(59, 89, 152));
    mUpload = std::make_shared<Button>(Rect(110, 7, 100, 30), "Upload");
    mUpload->addTarget(ControlEvent::TouchUpInside, [this](Control&) { upload(); });
    uploadBar->addSubview(mUpload);
    root->addSubview(uploadBar);
    setView(root);
}

void vnUIFacebookExportViewController::viewDidLoad() {
    mUploading = false;
    // The client has to exist before isSignedIn() is asked, which answers false without one.
    mFacebook = mMakeClient();
    mUsername.clear();
    mPermissions = {"user_photos", "publish_stream"};
    // A session that is already valid asks for the albums only, not for the user's name, so the
    // status then reads "Signed in". Until the answer comes the album section has no rows.
    if (isSignedIn())
        getAlbums();
    else
        resetAlbums();
    // The caption's row and the albums: a table shows none before its first load.
    mTable->reloadData();
    updateUI();
}

void vnUIFacebookExportViewController::viewWillAppear(bool) { updateUI(); }

int vnUIFacebookExportViewController::numberOfRows(TableView&, int section) {
    return section == 0 ? 1 : int(mAlbums.size());
}

std::shared_ptr<TableViewCell> vnUIFacebookExportViewController::cellForRow(TableView& table,
                                                                            IndexPath path) {
    if (path.section == 0) return mCaptionCell;
    std::shared_ptr<TableViewCell> reused = table.dequeueReusableCell(AlbumCell::kIdentifier);
    std::shared_ptr<AlbumCell> cell = std::dynamic_pointer_cast<AlbumCell>(reused);
    // A null or foreign cell from the queue leaves the cast null, and a new one is made.
    if (!cell) cell = std::make_shared<AlbumCell>(*this);
    const Value& album = mAlbums[size_t(path.row)];
    // An album's name is the service's text: shown cleaned.
    cell->button->setTitle(vnOnlineCleanText(album["name"].string()));
    cell->button->setTag(path.row);
    cell->button->setEnabled(mHaveAlbums);
    // With no album chosen the index is -1, which matches no row, so every check mark is hidden.
    cell->check->setHidden(path.row != mSelectedAlbumIndex);
    return cell;
}

double vnUIFacebookExportViewController::heightForRow(TableView&, IndexPath path) {
    // The caption's row also holds the section header, which ends at 46 + 24 = 70.
    return path.section == 0 ? 74 : 44;
}

void vnUIFacebookExportViewController::close() {
    // What the screen started ends with it: the sign-in waiting for the
    // browser, its listener, and every request.
    if (mFacebook) mFacebook->cancel(this, this);
    mUploading = false;
    updateUI();
    dismissUI();
}

void vnUIFacebookExportViewController::cancelUpload() {
    if (!mUploading) return;
    // Only the requests are cancelled: the null first argument leaves the session side alone, so
    // the user stays signed in. mExportIndex counts the uploads already answered, which is the
    // number in the log line.
    mFacebook->cancel(nullptr, this);
    mUploading = false;
    Log::problem("Facebook: the upload was cancelled after " + std::to_string(mExportIndex) +
                 (mExportIndex == 1 ? " image" : " images"));
    updateUI();
}

void vnUIFacebookExportViewController::signInOut() {
    if (!mFacebook) return;
    if (isSignedIn())
        signOut();
    else
        signIn();
}

void vnUIFacebookExportViewController::signIn() {
    mFacebook->authorize(key(), mPermissions, this);
    updateUI();
}

void vnUIFacebookExportViewController::signOut() {
    mFacebook->logout(this);
    updateUI();
}

void vnUIFacebookExportViewController::socialNetworkDidSignIn() {
    // The two requests are independent; requestDidLoad takes their answers in either order.
    mFacebook->requestWithGraphPath("me", vnShareAnswers::kFacebookUser, this);
    getAlbums();
    updateUI();
}

void vnUIFacebookExportViewController::socialNetworkDidNotSignIn(bool) { updateUI(); }

void vnUIFacebookExportViewController::socialNetworkDidSignOut() { updateUI(); }

void vnUIFacebookExportViewController::getAlbums() {
    mFacebook->requestWithMethodName("photos.getAlbums", {}, "POST", vnShareAnswers::kFacebookAlbums, this);
}

// Puts a single placeholder record in the list. With mHaveAlbums false its button is disabled and
// albumSelected() refuses it, although row 0 is in range. The caller reloads the table.
void vnUIFacebookExportViewController::resetAlbums(const char* why) {
    mAlbums = {Value(Value::Dictionary{{"name", Value(why)}})};
    mHaveAlbums = false;
    mSelectedAlbumIndex = -1;
}

void vnUIFacebookExportViewController::albumSelected(int tag) {
    if (!mHaveAlbums || tag < 0 || tag >= int(mAlbums.size())) return;
    mSelectedAlbumIndex = tag;
    updateUI();
}

void vnUIFacebookExportViewController::upload() {
    if (mUploading) {
        cancelUpload();
        return;
    }
    // Nothing to send: the button stays disabled, and so does this.
    if (!isSignedIn() || mUploading || mSelectedAlbumIndex < 0 || exportItems.empty()) return;
    mUploading = true;
    // Each run begins with the first image, also after a cancelled or failed one.
    mExportIndex = 0;
    exportImage();
}

// Sends the image at mExportIndex, which must be within exportItems. The caption is read anew for
// each image, so an edit during the run applies to the next one; an empty field sends the word
// "Caption".
void vnUIFacebookExportViewController::exportImage() {
    const std::string caption = mCaptionField->text().empty() ? "Caption" : mCaptionField->text();
    vn::Reference<Picture> image = exportItems[size_t(mExportIndex)];
    // Only a side above 720 calls for fitting: 720 x 720 goes up as it is, 721 x 100 is fitted. A
    // null item skips this step.
    if (image && (image->getWidth() > kUploadBound || image->getHeight() > kUploadBound))
        image = ImageTransform::fitImage(*image, Rect(0, 0, kUploadBound, kUploadBound));
    vnSocialNetworkParameters parameters;
    parameters["picture"] = vnSocialNetworkParameter(vn::Reference<vnImage::Image>(image.get()));
    parameters["caption"] = caption;
    if (mSelectedAlbumIndex >= 0) parameters["aid"] = albumID(mAlbums[size_t(mSelectedAlbumIndex)]);
    mFacebook->requestWithMethodName("photos.upload", parameters, "POST", vnShareAnswers::kFacebookUpload,
                                     this);
    updateUI();
}

void vnUIFacebookExportViewController::requestDidLoad(const std::string& address, const Value& reply) {
    const std::string name = requestName(address);
    if (name == "me") {
        mUsername = vnOnlineCleanText(reply["name"].string());
    } else if (name == "photos.getAlbums") {
        std::vector<Value> listed;
        // Only albums that accept uploads and are of type "normal" are listed; when none passes,
        // the placeholder row takes their place.
        for (const Value& album : reply.array())
            if (flag(album["can_upload"]) && album["type"].string() == "normal") listed.push_back(album);
        if (!listed.empty()) {
            mAlbums = std::move(listed);
            mHaveAlbums = true;
            // The new list may be in another order, so an old row number could mean a different
            // album; the user chooses again.
            mSelectedAlbumIndex = -1;
        } else {
            resetAlbums();
        }
        // The reload comes before updateUI(), which walks the table's rows by the new album count.
        if (mTable) mTable->reloadData();
    } else if (name == "photos.upload" && mUploading) {
        ++mExportIndex;
        if (mExportIndex < int(exportItems.size())) {
            exportImage();
        } else {
            mUploading = false;
            dismissUI();
            if (delegate) delegate->facebookControllerDidExport(*this);
        }
    }
    updateUI();
}

void vnUIFacebookExportViewController::requestDidFail(const std::string& address,
                                                      const vnSocialNetworkError& error) {
    const std::string name = requestName(address);
    // The service's text in the message was cut once already, with its true count.
    Log::problem("Facebook: " + name + " failed: " + vnOnlineCleanText(error.message, std::string::npos));
    if (name == "photos.getAlbums") {
        resetAlbums(kAlbumsFailed);
        if (mTable) mTable->reloadData();
    }
    if (delegate) delegate->facebookControllerExportFailedWithError(*this, error);
    // A failure ends the run: the images left are not sent, and nothing is tried again until the
    // user presses Upload.
    mUploading = false;
    updateUI();
}

void vnUIFacebookExportViewController::dismissUI() {
    if (dismiss) dismiss();
}

void vnUIFacebookExportViewController::updateUI() {
    // The controls are null until loadView has made them, and close() may come earlier than that.
    if (!isViewLoaded()) return;
    const bool signedIn = isSignedIn();
    mSignInOut->setTitle(signedIn ? "Sign Out" : "Sign In");
    // Signed in without a name when the service gave none.
    mStatus->setText(!signedIn           ? "Not signed in"
                     : mUsername.empty() ? "Signed in"
                                         : "Signed in as " + mUsername);
    mDisable->setHidden(signedIn);
    mSignInOut->setEnabled(!mUploading);
    mClose->setEnabled(!mUploading);
    mStatus->setHidden(mUploading);
    mUploadingLabel->setHidden(!mUploading);
    if (mUploading)
        mActivity->startAnimating();
    else
        mActivity->stopAnimating();
    // While the images go up, the button is the way out.
    mUpload->setTitle(mUploading ? "Cancel Upload" : "Upload");
    // The same conditions as in upload(): signed in, an album chosen and at least one image.
    // During a run the button stays enabled so that it can cancel.
    mUpload->setEnabled(mUploading || (signedIn && mSelectedAlbumIndex >= 0 && !exportItems.empty()));
    for (int row = 0; row < int(mAlbums.size()); ++row) {
        // Cells already made are changed in place, without a reload; a row that gives no AlbumCell
        // is skipped and gets its state from cellForRow().
        auto* cell = dynamic_cast<AlbumCell*>(mTable->cellForRow(IndexPath{1, row}));
        if (cell) {
            cell->check->setHidden(row != mSelectedAlbumIndex);
            cell->button->setEnabled(mHaveAlbums);
        }
    }
}

}  // namespace vnOnline
