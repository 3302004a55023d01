#pragma once

// A screen that uploads one video file to the user's YouTube account as
// "video/mp4" with a title, a description, tags and a public or private
// setting. The user signs in with a name and password typed into an alert,
// checked by fetching the user's uploads feed; the name is remembered in
// the user default "YouTubeUsername", the password never leaves memory. The
// screen tells its outcome in alerts of its own. No screen of the program
// presents it; a presenter sets the file and the dismissal before its view
// loads.

#include <functional>
#include <memory>
#include <string>

#include "Online/vnVideoSharingClient.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformValue.h"

namespace vnPlatform {
class UserDefaults;
}

namespace vnOnline {

// The sign-in alert: "YouTube Account" with a user-name and a password
// field.
class vnUIYouTubeAccountAlert : public vnPlatform::AlertView {
public:
    vnUIYouTubeAccountAlert();
    vnPlatform::TextField& usernameField() const { return *mUsername; }
    vnPlatform::TextField& passwordField() const { return *mPassword; }

protected:
    void placePanel(const vnPlatform::Rect& bounds) override;

private:
    std::shared_ptr<vnPlatform::TextField> mUsername, mPassword;
};

class vnUIYouTubeExportViewController : public vnPlatform::ViewController,
                                        private vnPlatform::TableViewDataSource,
                                        private vnPlatform::TableViewDelegate {
public:
    using ClientFactory = std::function<std::unique_ptr<vnVideoSharingClient>()>;

    // The developer key handed to the client.
    static void setKey(const std::string& developerKey);
    static const std::string& key();

    // makeClient makes the client on first use; defaults (which outlives
    // the screen) keeps "YouTubeUsername".
    vnUIYouTubeExportViewController(ClientFactory makeClient, vnPlatform::UserDefaults& defaults);
    ~vnUIYouTubeExportViewController() override;

    // The local path of the video.
    std::string exportItem;
    // Takes the screen away, as its popover or modal presentation does.
    std::function<void()> dismiss;

    const std::string& username() const { return mUsername; }
    bool hasPassword() const { return !mPassword.empty(); }
    bool isSignedIn() const { return mSignedIn; }
    bool isUploading() const { return mUploading; }
    bool isChecking() const { return mFetchTicket != 0; }
    unsigned privacy() const { return mPrivacy; }
    float progress() const { return mProgress; }
    const vnPlatform::Value& videoFeed() const { return mVideoFeed; }
    const std::string& videoFetchError() const { return mVideoFetchError; }
    // The sign-in alert while it is up.
    vnUIYouTubeAccountAlert* accountAlert() const { return mAccountAlert.get(); }

    vnPlatform::Button& signInOutButton() const { return *mSignInOut; }
    vnPlatform::Button& uploadButton() const { return *mUpload; }
    vnPlatform::Button& closeButton() const { return *mClose; }
    vnPlatform::Label& statusLabel() const { return *mStatus; }
    vnPlatform::Label& uploadingLabel() const { return *mUploadingLabel; }
    vnPlatform::ProgressView& progressIndicator() const { return *mProgressView; }
    vnPlatform::ActivityIndicator& activityIndicator() const { return *mActivity; }
    vnPlatform::TextField& titleField() const { return *mTitleField; }
    vnPlatform::TextField& descriptionField() const { return *mDescriptionField; }
    vnPlatform::TextField& tagsField() const { return *mTagsField; }
    vnPlatform::Button& publicButton() const { return *mPublicCheck; }
    vnPlatform::Button& privateButton() const { return *mPrivateCheck; }
    vnPlatform::View& disableView() const { return *mDisable; }

    // The actions. Close ends what the screen started (the sign-in check,
    // the upload); Upload, while the video goes up, cancels it ("Cancel
    // Upload") and the screen stays.
    void close();
    void signInOut();
    void upload();
    void setPublic();
    void setPrivate();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    vnVideoSharingClient& youTubeService();
    void signIn();
    void signOut();
    void validate(const std::string& username, const std::string& password);
    void exportVideo();
    void cancelRequests();
    void dismissUI();
    void updateUI();
    void showAlert(const std::string& title, const std::string& message);

    int numberOfSections(vnPlatform::TableView&) override { return 3; }
    int numberOfRows(vnPlatform::TableView& table, int section) override;
    std::shared_ptr<vnPlatform::TableViewCell> cellForRow(vnPlatform::TableView& table,
                                                          vnPlatform::IndexPath path) override;
    double heightForRow(vnPlatform::TableView& table, vnPlatform::IndexPath path) override;

    ClientFactory mMakeClient;
    vnPlatform::UserDefaults& mDefaults;
    std::unique_ptr<vnVideoSharingClient> mService;
    std::string mUsername, mPassword;
    vnPlatform::Value mVideoFeed;
    std::string mVideoFetchError;
    vnVideoSharingClient::Ticket mFetchTicket = 0;
    vnVideoSharingClient::Ticket mUploadTicket = 0;
    bool mUploading = false;
    bool mSignedIn = false;
    unsigned mPrivacy = 0;
    float mProgress = 0;
    std::shared_ptr<vnUIYouTubeAccountAlert> mAccountAlert;
    // Answers of the client check that the screen still lives.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

    std::shared_ptr<vnPlatform::Label> mTitle, mStatus, mUploadingLabel;
    std::shared_ptr<vnPlatform::Button> mClose, mSignInOut, mUpload, mPublicCheck, mPrivateCheck;
    std::shared_ptr<vnPlatform::ActivityIndicator> mActivity;
    std::shared_ptr<vnPlatform::ProgressView> mProgressView;
    std::shared_ptr<vnPlatform::TableView> mTable;
    std::shared_ptr<vnPlatform::TableViewCell> mTitleCell, mDescriptionCell, mTagsCell, mPublicCell,
        mPrivateCell;
    std::shared_ptr<vnPlatform::TextField> mTitleField, mDescriptionField, mTagsField;
    std::shared_ptr<vnPlatform::View> mDisable;
};

}  // namespace vnOnline
