#pragma once

// What the two Dropbox screens share: the service session, made anew from
// the class-wide application key and secret each time a screen loads its
// view; sign-in (the client's own panel) and sign-out; a browser of the
// user's folders that lists the sub-folders and the files with one of the
// valid extensions; and the dismissal. No screen of the program presents
// them: a presenter sets the properties, the delegate and the dismissal
// before the view loads. A screen loaded without a key and secret reports
// the missing configuration and stays disabled.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Online/vnCloudStorageClient.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIViewController.h"

namespace vnOnline {

// Every method is optional: the empty ones do nothing.
class vnUIDropboxViewControllerDelegate {
public:
    virtual ~vnUIDropboxViewControllerDelegate() = default;
    // After the last file of an export was stored and the screen dismissed
    // itself: the service path of that last file.
    virtual void dropboxControllerDidExportFile(const std::string& /*path*/) {}
    virtual void dropboxControllerExportFailedWithError(const vnCloudStorageError&) {}
    // The downloaded file and the service path it came from, before the
    // screen dismisses itself. The delegate takes the file away.
    virtual void dropboxControllerDidImportFile(const std::string& /*localPath*/,
                                                const std::string& /*name*/) {}
    virtual void dropboxControllerImportFailedWithError(const vnCloudStorageError&) {}
};

class vnUIDropboxViewController : public vnPlatform::ViewController,
                                  protected vnCloudStorageDelegate,
                                  private vnPlatform::TableViewDataSource,
                                  private vnPlatform::TableViewDelegate {
public:
    // Makes the session from the application key and secret.
    using ClientFactory = std::function<std::unique_ptr<vnCloudStorageClient>(const std::string& key,
                                                                              const std::string& secret)>;

    // An entry of the folder shown: its last path component and its path;
    // a file's size as the listing gave it (-1: not given).
    struct Entry {
        std::string name, path;
        long long bytes = -1;
        bool operator==(const Entry& other) const { return name == other.name && path == other.path; }
    };

    // The application key and secret for every Dropbox screen; set before
    // a screen loads its view.
    static void setKey(const std::string& key, const std::string& secret);

    explicit vnUIDropboxViewController(ClientFactory makeSession);
    ~vnUIDropboxViewController() override;

    // Lower-case extensions of the files listed; ["png"] when still empty
    // as the view loads.
    std::vector<std::string> validFileExtensions;
    vnUIDropboxViewControllerDelegate* delegate = nullptr;
    // Takes the screen away, as its popover or modal presentation does.
    std::function<void()> dismiss;

    // False when the view loaded without a key and secret.
    bool isConfigured() const { return mConfigured; }
    const std::string& currentFolder() const { return mCurrentFolder; }
    const std::string& selectedFile() const { return mSelectedFile; }
    // The selected file's listed size; -1 when the listing gave none.
    long long selectedFileBytes() const { return mSelectedFileBytes; }
    const std::vector<Entry>& folders() const { return mFolders; }
    const std::vector<Entry>& files() const { return mFiles; }
    const std::string& username() const { return mUsername; }
    bool isUploading() const { return mUploading; }
    bool isDownloading() const { return mDownloading; }
    bool isWaiting() const { return mWaiting; }
    float progress() const { return mProgress; }
    // The session's request object; null before the view loaded, or
    // without a key and secret.
    vnCloudStorageClient* restClient() const { return mSession.get(); }

    bool signedIn() const;
    void signIn();
    void signOut();
    void requestFolders(const std::string& path);
    void requestAccountInfo();
    void resetSelectedFile() {
        mSelectedFile.clear();
        mSelectedFileBytes = -1;
    }
    bool haveSelectedFile() const { return !mSelectedFile.empty(); }
    void resetFolders() { mFolders.clear(); }
    void resetFiles() { mFiles.clear(); }
    void dismissUI();

    // The actions.
    void close();
    void signInOut();
    void parentFolder();
    // Chooses the row, as a tap on it does: folders first, then files.
    void chooseRow(int row);

    vnPlatform::View& titleToolbar() const { return *mTitleToolbar; }
    vnPlatform::Label& titleLabel() const { return *mTitleLabel; }
    vnPlatform::Button& closeButton() const { return *mClose; }
    vnPlatform::Button& signInOutButton() const { return *mSignInOut; }
    vnPlatform::Label& statusLabel() const { return *mStatus; }
    vnPlatform::ActivityIndicator& activityIndicator() const { return *mActivity; }
    vnPlatform::ProgressView& progressIndicator() const { return *mProgressView; }
    vnPlatform::View& navigationToolbar() const { return *mNavigationToolbar; }
    vnPlatform::Button& parentFolderButton() const { return *mParentFolder; }
    vnPlatform::Label& currentFolderLabel() const { return *mCurrentFolderLabel; }
    vnPlatform::TableView& infoTable() const { return *mTable; }
    vnPlatform::View& disableView() const { return *mDisable; }

    void loadView() override;
    void viewDidLoad() override;

protected:
    // The hooks each screen fills: its refresh, and its answer to a new
    // listing.
    virtual void updateUI() {}
    virtual void didLoadFolderAndFileData() {}
    // A file row was chosen.
    virtual void didSelectFile(const Entry&) {}
    // The refresh both screens share; transferring: the screen's own
    // transfer runs.
    void updateCommonUI(bool transferring);
    // Room above the folder browser for a screen's own controls.
    virtual double browserTop() const { return 72; }

    // The screen's transfer state, kept here for both.
    bool mUploading = false;
    bool mDownloading = false;
    float mProgress = 0;
    std::string mCurrentFolder = "/";
    std::string mSelectedFile;
    long long mSelectedFileBytes = -1;

    std::shared_ptr<vnPlatform::View> mTitleToolbar, mNavigationToolbar, mTransferToolbar, mDisable;
    std::shared_ptr<vnPlatform::Label> mTitleLabel, mStatus, mCurrentFolderLabel;
    std::shared_ptr<vnPlatform::Button> mClose, mSignInOut, mParentFolder;
    std::shared_ptr<vnPlatform::ActivityIndicator> mActivity;
    std::shared_ptr<vnPlatform::ProgressView> mProgressView;
    std::shared_ptr<vnPlatform::TableView> mTable;

    // The session's answers.
    void cloudStorageDidSignIn() override;
    void cloudStorageSignInCancelled() override;
    void cloudStorageLoadedAccountInfo(const std::string& displayName) override;
    void cloudStorageLoadAccountInfoFailed(const vnCloudStorageError& error) override;
    void cloudStorageLoadedMetadata(const vnCloudStorageMetadata& metadata) override;
    void cloudStorageLoadMetadataFailed(const vnCloudStorageError& error) override;

private:
    int numberOfRows(vnPlatform::TableView& table, int section) override;
    std::shared_ptr<vnPlatform::TableViewCell> cellForRow(vnPlatform::TableView& table,
                                                          vnPlatform::IndexPath path) override;
    void didSelectRow(vnPlatform::TableView& table, vnPlatform::IndexPath path) override;

    ClientFactory mMakeSession;
    std::unique_ptr<vnCloudStorageClient> mSession;
    bool mConfigured = true;
    std::vector<Entry> mFolders, mFiles;
    std::string mUsername;
    bool mWaiting = false;
};

}  // namespace vnOnline
