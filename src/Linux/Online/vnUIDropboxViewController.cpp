/*
 * Holds what the import and export screens share: the session, the folder browser and the common
 * controls. viewDidLoad() makes the session with the application key and, if it is already linked,
 * asks for the account and the current folder; otherwise this happens once the sign-in succeeds.
 * Answers come back through the cloudStorage methods, which fill mFolders and mFiles, and the
 * table shows both as one list. Taps on rows change mCurrentFolder or the selected file. State
 * changes end in updateUI() or didLoadFolderAndFileData(), where the derived screen redraws and
 * calls updateCommonUI() for the shared part.
 */
#include "Online/vnUIDropboxViewController.h"

#include <algorithm>
#include <cctype>

#include "Platform/vnPlatformLog.h"

using namespace vnPlatform;

namespace vnOnline {

namespace {

struct ApplicationKey {
    std::string key, secret;
};

// One key for the whole process, made on first use. viewDidLoad() reads it, so setKey() has to
// come before a screen's view loads; a later change does not reach a session already made.
ApplicationKey& applicationKey() {
    static ApplicationKey key;
    return key;
}

// "/Photos/Trips/" gives "Trips". A name without a slash comes back whole, because npos + 1 wraps
// to 0, and "/" gives an empty string.
std::string lastPathComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    return trimmed.substr(trimmed.rfind('/') + 1);
}

// "/Photos/Trips" gives "/Photos". "/Photos", "/" and a path without a slash all give "/", so
// going up repeatedly stops at the root.
std::string parentPath(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return trimmed.substr(0, slash);
}

// "Plan.PNG" gives "png"; a name without a dot, or with its only dot in front such as ".png",
// gives an empty string.
std::string lowerExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which the bytes of a UTF-8 name can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// A folder row: the folder picture left of the name.
class FolderCell : public TableViewCell {
public:
    // Must be the same identifier that cellForRow() asks the table for, or folder cells would not
    // be found for reuse.
    FolderCell() : TableViewCell("FolderCellIdentifier") {
        mImage = std::make_shared<ImageView>("vnUIDropboxFolder.png");
        addSubview(mImage);
    }
    void layoutSubviews() override {
        // The base layout goes first so that the frames set below have the last word.
        TableViewCell::layoutSubviews();
        const Rect b = bounds();
        mImage->setFrame(Rect(8, (b.size.height - 28) / 2, 28, 28));
        // The 54 is the 44 left of the text plus a margin of 10 on the right; the max keeps the
        // width from going negative in a very narrow cell.
        textLabel().setFrame(Rect(44, 0, std::max(0.0, b.size.width - 54), b.size.height));
    }

private:
    std::shared_ptr<ImageView> mImage;
};

}  // namespace

void vnUIDropboxViewController::setKey(const std::string& key, const std::string& secret) {
    applicationKey() = {key, secret};
}

vnUIDropboxViewController::vnUIDropboxViewController(ClientFactory makeSession)
    : mMakeSession(std::move(makeSession)) {
    setTitle("Dropbox");
}

// The session and the table hold plain pointers to this screen. Either may be kept alive by
// someone else, so the pointers are cleared before the screen goes.
vnUIDropboxViewController::~vnUIDropboxViewController() {
    if (mSession) mSession->setDelegate(nullptr);
    if (mTable) {
        mTable->setDataSource(nullptr);
        mTable->setDelegate(nullptr);
    }
}

// Lays out a fixed 320 by 460 screen. Derived classes call this first and then add their own
// controls to view() and mTransferToolbar, which exist only after it.
void vnUIDropboxViewController::loadView() {
    auto root = std::make_shared<View>(Rect(0, 0, 320, 460));
    root->setBackgroundColor(Color::grey(0.85f));

    mTitleToolbar = std::make_shared<View>(Rect(0, 0, 320, 44));
    mTitleToolbar->setBackgroundColor(Color::grey(0.2f));
    mTitleLabel = std::make_shared<Label>(Rect(70, 10, 180, 24), "Dropbox");
    mTitleLabel->setTextColor(Color::white());
    mTitleLabel->setAlignment(TextAlignment::Center);
    mClose = std::make_shared<Button>(Rect(5, 7, 60, 30), "Close");
    mClose->addTarget(ControlEvent::TouchUpInside, [this](Control&) { close(); });
    mSignInOut = std::make_shared<Button>(Rect(235, 7, 80, 30), "Sign In");
    mSignInOut->addTarget(ControlEvent::TouchUpInside, [this](Control&) { signInOut(); });
    for (const auto& v : std::initializer_list<View::Ptr>{mTitleLabel, mClose, mSignInOut})
        mTitleToolbar->addSubview(v);
    root->addSubview(mTitleToolbar);

    mStatus = std::make_shared<Label>(Rect(10, 48, 300, 20), "Not signed in");
    mActivity = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Gray);
    mActivity->setFrame(Rect(10, 48, 20, 20));
    mProgressView = std::make_shared<ProgressView>(Rect(195, 54, 115, 9));
    for (const auto& v : std::initializer_list<View::Ptr>{mStatus, mActivity, mProgressView})
        root->addSubview(v);

    // The derived screen chooses where the browser starts, which leaves it room above for its own
    // controls. With the export screen's 106, the table starts at 142 and is 274 high, ending at
    // 416 where the transfer toolbar begins.
    const double top = browserTop();
    mNavigationToolbar = std::make_shared<View>(Rect(0, top, 320, 36));
    mNavigationToolbar->setBackgroundColor(Color::grey(0.7f));
    mParentFolder = std::make_shared<Button>(Rect(5, 3, 60, 30), "Up");
    mParentFolder->addTarget(ControlEvent::TouchUpInside, [this](Control&) { parentFolder(); });
    mCurrentFolderLabel = std::make_shared<Label>(Rect(75, 8, 240, 20));
    mNavigationToolbar->addSubview(mParentFolder);
    mNavigationToolbar->addSubview(mCurrentFolderLabel);
    root->addSubview(mNavigationToolbar);

    mTable = std::make_shared<TableView>(Rect(0, top + 36, 320, 416 - top - 36));
    mTable->setDataSource(this);
    mTable->setDelegate(this);
    root->addSubview(mTable);

    // Covers the browser while nobody is signed in.
    mDisable = std::make_shared<View>(Rect(0, top, 320, 416 - top));
    mDisable->setBackgroundColor(Color::grey(0.5f, 0.5f));
    root->addSubview(mDisable);

    mTransferToolbar = std::make_shared<View>(Rect(0, 416, 320, 44));
    mTransferToolbar->setBackgroundColor(Color::grey(0.2f));
    root->addSubview(mTransferToolbar);
    setView(root);
}

// Puts the screen back to its starting state before making a session, so a second load begins at
// the root with no rows and no selection. Both configuration failures return with mSession null;
// the methods that use the session check for that, and signedIn() is then false.
void vnUIDropboxViewController::viewDidLoad() {
    // Moved in: g++ 12 warns falsely of an overlap when a literal is assigned.
    mCurrentFolder = std::string("/");
    // Entries must be in lower case and without the dot, since they are compared with what
    // lowerExtension() returns.
    if (validFileExtensions.empty()) validFileExtensions = {"png"};
    mUploading = mDownloading = mWaiting = false;
    resetSelectedFile();
    resetFolders();
    resetFiles();
    // Detached before it is released, so that an old session still held elsewhere no longer
    // answers to this screen.
    if (mSession) mSession->setDelegate(nullptr);
    mSession = nullptr;
    const ApplicationKey& application = applicationKey();
    mConfigured = !application.key.empty() && !application.secret.empty();
    if (!mConfigured) {
        // A missing key is the host's configuration, not the user's doing:
        // say so and leave the screen disabled rather than stop.
        Log::problem(std::string("Dropbox: the application ") +
                     (application.key.empty() ? "key (the setting DropboxKey)"
                                              : "secret (the setting DropboxSecret)") +
                     " is not configured; the Dropbox screen stays disabled");
        return;
    }
    mSession = mMakeSession(application.key, application.secret);
    if (!mSession) {
        mConfigured = false;
        Log::problem("Dropbox: the service session could not be made; the Dropbox screen stays disabled");
        return;
    }
    // The delegate has to be in place before the requests below, whose answers come through it.
    mSession->setDelegate(this);
    if (signedIn()) {
        requestAccountInfo();
        requestFolders(mCurrentFolder);
    }
}

bool vnUIDropboxViewController::signedIn() const { return mSession && mSession->isLinked(); }

void vnUIDropboxViewController::signIn() {
    if (!mSession) return;
    mSession->signIn();
    updateUI();
}

// mCurrentFolder is kept, so the next sign-in lists the same folder again. The call at the end
// makes the table drop the rows just cleared.
void vnUIDropboxViewController::signOut() {
    if (!mSession) return;
    mSession->unlink();
    resetFolders();
    resetFiles();
    didLoadFolderAndFileData();
}

void vnUIDropboxViewController::requestFolders(const std::string& path) {
    if (!mSession) return;
    // Turns the activity indicator on at the next updateUI(). This is a flag and not a count: when
    // the account and a folder are asked for together, the first one to load clears it.
    mWaiting = true;
    mSession->loadMetadata(path);
}

void vnUIDropboxViewController::requestAccountInfo() {
    if (!mSession) return;
    mWaiting = true;
    mSession->loadAccountInfo();
}

void vnUIDropboxViewController::dismissUI() {
    if (dismiss) dismiss();
}

void vnUIDropboxViewController::close() {
    // The presenter may let the screen go as it is dismissed.
    const auto keep = weak_from_this().lock();
    dismissUI();
}

void vnUIDropboxViewController::signInOut() {
    if (signedIn())
        signOut();
    else
        signIn();
}

// The path changes at once, while the rows change only when the listing arrives. At the root
// parentPath() gives "/" again, so the root is simply listed once more.
void vnUIDropboxViewController::parentFolder() {
    mCurrentFolder = parentPath(mCurrentFolder);
    requestFolders(mCurrentFolder);
    resetSelectedFile();
    updateUI();
}

// Maps a table row to an entry: folders come first, then files. With 2 folders and 3 files, row 1
// is the second folder, row 3 is the second file, and row 5 is past the end and ignored. The order
// must match that of cellForRow().
void vnUIDropboxViewController::chooseRow(int row) {
    if (row < 0) return;
    if (size_t(row) < mFolders.size()) {
        mCurrentFolder = mFolders[size_t(row)].path;
        // The selection belonged to the folder being left, so it must not stay ready for import.
        resetSelectedFile();
        // The old rows stay until the listing comes.
        requestFolders(mCurrentFolder);
    } else if (size_t(row) - mFolders.size() < mFiles.size()) {
        // Copied, so the entry stays valid even if didSelectFile() leads to mFiles being replaced.
        const Entry file = mFiles[size_t(row) - mFolders.size()];
        mSelectedFile = file.path;
        mSelectedFileBytes = file.bytes;
        didSelectFile(file);
    } else {
        return;
    }
    updateUI();
}

// Sets the shared controls from the current state alone, so it can be called at any time once the
// view is loaded. The derived updateUI() passes its own transfer flag, mUploading or mDownloading.
void vnUIDropboxViewController::updateCommonUI(bool transferring) {
    if (!isViewLoaded()) return;
    const bool in = signedIn();
    mSignInOut->setTitle(in ? "Sign Out" : "Sign In");
    if (!mConfigured)
        mStatus->setText("Dropbox is not configured");
    else
        mStatus->setText(in ? "Signed in as " + mUsername : "Not signed in");
    mDisable->setHidden(in);
    mCurrentFolderLabel->setText(lastPathComponent(mCurrentFolder));
    // At the root lastPathComponent() gives an empty string, so there is nothing to show.
    mCurrentFolderLabel->setHidden(mCurrentFolder == "/");
    mParentFolder->setEnabled(mCurrentFolder != "/");
    if (transferring || mWaiting)
        mActivity->startAnimating();
    else
        mActivity->stopAnimating();
    // Signing out is held back during a transfer, which needs the session to stay linked.
    mSignInOut->setEnabled(mConfigured && !transferring);
    // The status text and the progress bar share one row, so exactly one of them is shown.
    mStatus->setHidden(transferring);
    mProgressView->setHidden(!transferring);
    if (transferring) mProgressView->setProgress(mProgress);
    mClose->setEnabled(true);
}

// The session's answers.

void vnUIDropboxViewController::cloudStorageDidSignIn() {
    requestAccountInfo();
    requestFolders(mCurrentFolder);
    updateUI();
}

void vnUIDropboxViewController::cloudStorageSignInCancelled() { updateUI(); }

void vnUIDropboxViewController::cloudStorageLoadedAccountInfo(const std::string& displayName) {
    mWaiting = false;
    mUsername = displayName;
    updateUI();
}

void vnUIDropboxViewController::cloudStorageLoadAccountInfoFailed(const vnCloudStorageError& error) {
    // No answer of its own: the indicator spins on until a later one.
    Log::problem("Dropbox: the account's details could not be fetched: " + error.message);
}

// Sorts the entries into folders and files, keeping the listing's order within each group. Folders
// are kept whatever their name, files only with an accepted extension: with {"png"}, "Plan.PNG"
// stays and "notes.txt" is left out.
void vnUIDropboxViewController::cloudStorageLoadedMetadata(const vnCloudStorageMetadata& metadata) {
    mWaiting = false;
    std::vector<Entry> folders, files;
    for (const vnCloudStorageEntry& entry : metadata.contents) {
        Entry record{lastPathComponent(entry.path), entry.path, entry.bytes};
        if (entry.isDirectory) {
            folders.push_back(std::move(record));
        } else if (std::find(validFileExtensions.begin(), validFileExtensions.end(),
                             lowerExtension(record.name)) != validFileExtensions.end()) {
            files.push_back(std::move(record));
        }
    }
    // Both lists are replaced before the table reloads, because the row count and the cells are
    // read from them together.
    mFolders = std::move(folders);
    mFiles = std::move(files);
    didLoadFolderAndFileData();
}

void vnUIDropboxViewController::cloudStorageLoadMetadataFailed(const vnCloudStorageError& error) {
    Log::problem("Dropbox: the folder " + error.path + " could not be listed: " + error.message);
}

// The table: folders, then files.

int vnUIDropboxViewController::numberOfRows(TableView&, int) { return int(mFolders.size() + mFiles.size()); }

// Folders and files use separate reuse identifiers, so a cell with the folder picture does not
// turn up in a file row.
std::shared_ptr<TableViewCell> vnUIDropboxViewController::cellForRow(TableView& table, IndexPath path) {
    const bool folder = size_t(path.row) < mFolders.size();
    std::shared_ptr<TableViewCell> cell =
        table.dequeueReusableCell(folder ? "FolderCellIdentifier" : "FileCellIdentifier");
    if (!cell) {
        if (folder)
            cell = std::make_shared<FolderCell>();
        else
            cell = std::make_shared<TableViewCell>("FileCellIdentifier");
        // The font depends only on the kind of cell and is set once; the text is set on every
        // call, because a reused cell still carries its earlier name.
        cell->textLabel().setFont(Font{"DejaVu Sans", folder ? 18.0 : 14.0});
    }
    const Entry& entry = folder ? mFolders[size_t(path.row)] : mFiles[size_t(path.row) - mFolders.size()];
    cell->textLabel().setText(entry.name);
    return cell;
}

void vnUIDropboxViewController::didSelectRow(TableView&, IndexPath path) { chooseRow(path.row); }

}  // namespace vnOnline
