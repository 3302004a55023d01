#pragma once

// A screen that uploads local files into the Dropbox folder the user picks,
// in order, each under a name made from the file-name field ("plan.pdf"
// for the first, "plan2.pdf", "plan3.pdf" after it), and asks before it
// replaces a listed file of the same name.

#include <string>
#include <vector>

#include "Online/vnUIDropboxViewController.h"

namespace vnOnline {

class vnUIDropboxExportViewController : public vnUIDropboxViewController {
public:
    explicit vnUIDropboxExportViewController(ClientFactory makeSession);
    ~vnUIDropboxExportViewController() override;

    // The local paths, uploaded in order.
    std::vector<std::string> exportItems;
    // The field's text as the screen appears; "image.png" when empty.
    std::string defaultFilename;

    // The target names for the export items from the field's text.
    static std::vector<std::string> targetNames(const std::string& text, size_t count);
    // The names still to send.
    const std::vector<std::string>& pendingNames() const { return mNameArray; }
    int exportIndex() const { return mExportIndex; }

    vnPlatform::TextField& filenameField() const { return *mFilename; }
    vnPlatform::Label& uploadingLabel() const { return *mUploadingLabel; }
    vnPlatform::View& uploadToolbar() const { return *mTransferToolbar; }
    vnPlatform::Button& uploadButton() const { return *mUpload; }
    // The replace question while it is up.
    vnPlatform::AlertView* replaceAlert() const { return mReplaceAlert.get(); }

    // The action.
    void upload();

    void loadView() override;
    void viewWillAppear(bool animated) override;

protected:
    void updateUI() override;
    void didLoadFolderAndFileData() override;
    void didSelectFile(const Entry& file) override;
    double browserTop() const override { return 106; }

    void cloudStorageUploadedFile(const std::string& storedPath, const std::string& localPath) override;
    void cloudStorageUploadProgress(float fraction, const std::string& localPath) override;
    void cloudStorageUploadFailed(const vnCloudStorageError& error) override;

private:
    void startUpload();
    void sendFile();

    int mExportIndex = 0;
    std::vector<std::string> mNameArray;
    std::shared_ptr<vnPlatform::TextField> mFilename;
    std::shared_ptr<vnPlatform::Label> mUploadingLabel;
    std::shared_ptr<vnPlatform::Button> mUpload;
    std::shared_ptr<vnPlatform::AlertView> mReplaceAlert;
};

}  // namespace vnOnline
