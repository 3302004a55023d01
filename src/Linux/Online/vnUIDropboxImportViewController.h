#pragma once

// A screen that downloads the Dropbox file the user picks into the fixed
// file "dropbox_temp" of the caches folder and hands it to its delegate.

#include <string>

#include "Online/vnUIDropboxViewController.h"

namespace vnOnline {

class vnUIDropboxImportViewController : public vnUIDropboxViewController {
public:
    // cachesFolder: the user's caches folder; "" when there is none.
    vnUIDropboxImportViewController(ClientFactory makeSession, std::string cachesFolder);

    // The local path of the downloaded file; "" without a caches folder.
    const std::string& tempFile() const { return mTempFile; }

    vnPlatform::Label& downloadingLabel() const { return *mDownloadingLabel; }
    vnPlatform::View& downloadToolbar() const { return *mTransferToolbar; }
    vnPlatform::Button& downloadButton() const { return *mDownload; }

    // The action: starts the download, or cancels the one running.
    void download();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    void updateUI() override;
    void didLoadFolderAndFileData() override;

    void cloudStorageLoadedFile(const std::string& localPath) override;
    void cloudStorageLoadProgress(float fraction, const std::string& localPath) override;
    void cloudStorageLoadFileFailed(const vnCloudStorageError& error) override;

private:
    void startDownload();
    void cancelDownload();

    std::string mCachesFolder, mTempFile;
    std::shared_ptr<vnPlatform::Label> mDownloadingLabel;
    std::shared_ptr<vnPlatform::Button> mDownload;
};

}  // namespace vnOnline
