/*
 * Lets one button start and stop a download, with mDownloading deciding which of the two a tap
 * means. startDownload() asks the session for the selected file, progress answers redraw the
 * screen, and the final answer either hands the local file to the delegate and dismisses the
 * screen or reports the error and leaves it open. The base class keeps the selection and the
 * session; this class adds the local target path, which is set in viewDidLoad() and so is ready
 * before a tap can use it.
 */
#include "Online/vnUIDropboxImportViewController.h"

#include <filesystem>

using namespace vnPlatform;

namespace vnOnline {

vnUIDropboxImportViewController::vnUIDropboxImportViewController(ClientFactory makeSession,
                                                                 std::string cachesFolder)
    : vnUIDropboxViewController(std::move(makeSession)), mCachesFolder(std::move(cachesFolder)) {}

void vnUIDropboxImportViewController::loadView() {
    vnUIDropboxViewController::loadView();
    mDownloadingLabel = std::make_shared<Label>(Rect(40, 48, 150, 20), "Downloading...");
    view()->addSubview(mDownloadingLabel);
    mDownload = std::make_shared<Button>(Rect(85, 7, 150, 30), "Import");
    mDownload->addTarget(ControlEvent::TouchUpInside, [this](Control&) { download(); });
    mTransferToolbar->addSubview(mDownload);
}

void vnUIDropboxImportViewController::viewDidLoad() {
    vnUIDropboxViewController::viewDidLoad();
    // A caches folder of "/home/me/cache" gives "/home/me/cache/dropbox_temp". Because the name is
    // fixed, each download takes the place of the one before, and a delegate that wants to keep
    // the file has to move or copy it.
    mTempFile = mCachesFolder.empty() ? std::string()
                                      : (std::filesystem::path(mCachesFolder) / "dropbox_temp").string();
}

void vnUIDropboxImportViewController::viewWillAppear(bool) { updateUI(); }

void vnUIDropboxImportViewController::download() {
    if (!isViewLoaded()) return;
    if (mDownloading)
        cancelDownload();
    else if (signedIn() && haveSelectedFile())
        startDownload();
}

void vnUIDropboxImportViewController::startDownload() {
    mDownloading = true;
    mProgress = 0;
    // The error_code overload reports trouble without throwing; a file that isn't there, as on the
    // first download, is no error at all.
    std::error_code ignored;
    if (!mTempFile.empty()) std::filesystem::remove(mTempFile, ignored);
    restClient()->loadFile(mSelectedFile, mTempFile, selectedFileBytes());
    updateUI();
}

// Clearing mDownloading also makes cloudStorageLoadedFile() ignore a completion that still arrives
// after the cancel.
void vnUIDropboxImportViewController::cancelDownload() {
    restClient()->cancelFileLoad(mSelectedFile);
    mDownloading = false;
    updateUI();
}

void vnUIDropboxImportViewController::cloudStorageLoadedFile(const std::string&) {
    if (!mDownloading) return;
    mDownloading = false;
    // The presenter may let the screen go as it hears.
    const auto keep = weak_from_this().lock();
    // The delegate hears before the dismissal, the reverse of the export screen's order, so the
    // screen is still up while it takes over the file.
    if (delegate) delegate->dropboxControllerDidImportFile(mTempFile, mSelectedFile);
    dismissUI();
}

void vnUIDropboxImportViewController::cloudStorageLoadProgress(float fraction, const std::string&) {
    mProgress = fraction;
    updateUI();
}

// The delegate hears first, then the button goes back to "Import" so that the user can try again;
// keep holds the screen for the lines after the call.
void vnUIDropboxImportViewController::cloudStorageLoadFileFailed(const vnCloudStorageError& error) {
    const auto keep = weak_from_this().lock();
    if (delegate) delegate->dropboxControllerImportFailedWithError(error);
    mDownloading = false;
    updateUI();
}

void vnUIDropboxImportViewController::didLoadFolderAndFileData() {
    mTable->reloadData();
    updateUI();
}

void vnUIDropboxImportViewController::updateUI() {
    // mDownload is the last control loadView() makes, so a call that comes earlier, when the base
    // view already exists, is left alone.
    if (!isViewLoaded() || !mDownload) return;
    updateCommonUI(mDownloading);
    mDownloadingLabel->setHidden(!mDownloading);
    if (mDownloading) {
        mDownload->setTitle("Cancel Download");
        // Stays enabled whatever is selected, since during a download this button is the way to
        // cancel it.
        mDownload->setEnabled(true);
    } else {
        mDownload->setTitle("Import");
        mDownload->setEnabled(signedIn() && haveSelectedFile());
    }
}

}  // namespace vnOnline
