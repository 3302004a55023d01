/*
 * Runs an export as a chain driven by the session's answers. upload() checks the state, works out
 * one target name per item and, if a listed file has one of those names, waits for the user's
 * answer to an alert. startUpload() then sends the first file, and each finished upload sends the
 * next from cloudStorageUploadedFile(). mNameArray and mExportIndex move together through this
 * chain, so that the name at the front belongs to the item at the index. A failure ends the chain
 * and drops the remaining names.
 */
#include "Online/vnUIDropboxExportViewController.h"

#include <algorithm>

using namespace vnPlatform;

namespace vnOnline {

vnUIDropboxExportViewController::vnUIDropboxExportViewController(ClientFactory makeSession)
    : vnUIDropboxViewController(std::move(makeSession)) {}

vnUIDropboxExportViewController::~vnUIDropboxExportViewController() {
    // The handler captures this, so it is taken off in case something else keeps the alert alive
    // after the screen is gone.
    if (mReplaceAlert) mReplaceAlert->setDismissHandler(nullptr);
}

// Splits off the extension and puts the number between base and extension, counting from 2.
// "plan.pdf" with count 3 gives "plan.pdf", "plan2.pdf" and "plan3.pdf"; a count of 0 gives an
// empty list.
std::vector<std::string> vnUIDropboxExportViewController::targetNames(const std::string& text, size_t count) {
    // The extension is what follows the last dot of the last component,
    // unless that dot starts the name.
    const size_t slash = text.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = text.rfind('.');
    // For "a.b/c" the slash is at 3, so start is 4; the dot at 1 belongs to the folder and the
    // name has no extension. ".plan" has its dot at 0, equal to start, and becomes ".plan2" for
    // the second item.
    const bool hasExtension = dot != std::string::npos && dot > start;
    const std::string base = hasExtension ? text.substr(0, dot) : text;
    const std::string extension = hasExtension ? text.substr(dot + 1) : std::string();
    std::vector<std::string> names;
    for (size_t n = 1; n <= count; ++n) {
        std::string name = n == 1 ? base : base + std::to_string(n);
        if (hasExtension) name += "." + extension;
        names.push_back(std::move(name));
    }
    return names;
}

void vnUIDropboxExportViewController::loadView() {
    vnUIDropboxViewController::loadView();
    mFilename = std::make_shared<TextField>(Rect(10, 72, 300, 30));
    mFilename->setBackgroundColor(Color::white());
    mFilename->setPlaceholder("File name");
    mFilename->setReturnHandler([this](TextField& field) {
        field.endEditing();
        updateUI();
        return true;
    });
    // The upload button follows what is typed.
    mFilename->addTarget(ControlEvent::EditingChanged, [this](Control&) { updateUI(); });
    view()->addSubview(mFilename);

    // Shares the row of the status label, which updateCommonUI() hides during a transfer, and ends
    // at x 190, just left of the progress bar at 195.
    mUploadingLabel = std::make_shared<Label>(Rect(40, 48, 150, 20), "Uploading...");
    view()->addSubview(mUploadingLabel);
    mUpload = std::make_shared<Button>(Rect(110, 7, 100, 30), "Export");
    mUpload->addTarget(ControlEvent::TouchUpInside, [this](Control&) { upload(); });
    mTransferToolbar->addSubview(mUpload);
}

void vnUIDropboxExportViewController::viewWillAppear(bool) {
    mNameArray.clear();
    mFilename->setText(defaultFilename.empty() ? "image.png" : defaultFilename);
    updateUI();
}

void vnUIDropboxExportViewController::upload() {
    // An upload under way or an open question blocks a second start, which would overwrite
    // mNameArray while it is still in use.
    if (!isViewLoaded() || !signedIn() || mUploading || mReplaceAlert) return;
    // Nothing to send: nothing to do.
    if (exportItems.empty() || mFilename->text().empty()) return;
    mNameArray = targetNames(mFilename->text(), exportItems.size());
    // Names are compared exactly, including case, with the files now listed; one match is enough
    // to ask about the whole batch.
    const bool replaces = std::any_of(mNameArray.begin(), mNameArray.end(), [&](const std::string& name) {
        return std::any_of(files().begin(), files().end(),
                           [&](const Entry& file) { return file.name == name; });
    });
    if (!replaces) return startUpload();
    mReplaceAlert = std::make_shared<AlertView>("Warning", "Replace existing file(s)?", "Cancel",
                                                std::vector<std::string>{"Replace"});
    // Index 1 is the "Replace" button; any other index counts as a refusal. mReplaceAlert has to
    // be cleared either way, because upload() does nothing while it is set.
    mReplaceAlert->setDismissHandler([this](ButtonPanel&, int index) {
        mReplaceAlert = nullptr;
        if (index == 1)
            startUpload();
        else
            mNameArray.clear();
    });
    // Without a window to ask in, nothing is replaced.
    if (!mReplaceAlert->show()) {
        mReplaceAlert = nullptr;
        mNameArray.clear();
    }
}

// Expects mNameArray to hold one name per export item and at least one item, both of which
// upload() has checked or set up.
void vnUIDropboxExportViewController::startUpload() {
    mUploading = true;
    mExportIndex = 0;
    sendFile();
}

// Pairs the front name with the item at mExportIndex, then removes that name. With three items,
// two names are left after the first send while the index is still 0; the index moves on only when
// the upload is reported done.
void vnUIDropboxExportViewController::sendFile() {
    mProgress = 0;
    restClient()->uploadFile(mNameArray.front(), mCurrentFolder, exportItems[size_t(mExportIndex)]);
    mNameArray.erase(mNameArray.begin());
    updateUI();
}

void vnUIDropboxExportViewController::cloudStorageUploadedFile(const std::string& storedPath,
                                                               const std::string&) {
    if (!mUploading) return;
    ++mExportIndex;
    // Both are checked because sendFile() takes the front name and indexes exportItems without a
    // check of its own. With two items, the first answer makes the index 1 and sends again; the
    // second makes it 2 and ends the export.
    if (size_t(mExportIndex) < exportItems.size() && !mNameArray.empty()) return sendFile();
    mUploading = false;
    // The presenter may let the screen go as it is dismissed.
    const auto keep = weak_from_this().lock();
    dismissUI();
    // The delegate hears once per export, with the stored path of the last file. It is read from
    // this object after the dismissal, which is why keep must still be held here.
    if (delegate) delegate->dropboxControllerDidExportFile(storedPath);
}

void vnUIDropboxExportViewController::cloudStorageUploadProgress(float fraction, const std::string&) {
    mProgress = fraction;
    updateUI();
}

// mUploading stays true until the delegate returns, so an upload() called from inside it is
// ignored. The screen is not dismissed, and the user can export again.
void vnUIDropboxExportViewController::cloudStorageUploadFailed(const vnCloudStorageError& error) {
    const auto keep = weak_from_this().lock();
    if (delegate) delegate->dropboxControllerExportFailedWithError(error);
    mUploading = false;
    mNameArray.clear();
    updateUI();
}

void vnUIDropboxExportViewController::didLoadFolderAndFileData() {
    mTable->reloadData();
    updateUI();
}

// chooseRow() calls updateUI() after this, which brings the upload button in line with the new
// text.
void vnUIDropboxExportViewController::didSelectFile(const Entry& file) { mFilename->setText(file.name); }

void vnUIDropboxExportViewController::updateUI() {
    // The base loadView() sets the view before this class makes its own controls. mUpload is made
    // last, so once it is set the field and the label exist too.
    if (!isViewLoaded() || !mUpload) return;
    updateCommonUI(mUploading);
    mUploadingLabel->setHidden(!mUploading);
    mUpload->setEnabled(!mUploading && signedIn() && !mFilename->text().empty());
}

}  // namespace vnOnline
