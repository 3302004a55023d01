#pragma once

// A screen that uploads images to the user's Flickr account as JPEG photos
// with a title, a description, tags and a privacy level, then adds every
// uploaded photo to the groups the user ticked. It learns the user's
// standing from a data source and reports its outcome to a delegate; it
// shows no alert of its own for a failure. The sign-in happens in the
// browser; the screen hears of its return through "FlickrAuthNotification".
// No screen of the program presents it: a presenter sets its properties,
// its data source and its delegate before its view loads.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Online/vnPhotoSharingClient.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformNotificationCenter.h"

namespace vnOnline {

class vnUIFlickrViewControllerDataSource {
public:
    virtual ~vnUIFlickrViewControllerDataSource() = default;
    // The client the screen makes its request on; it outlives the screen.
    virtual vnPhotoSharingClient& flickrControllerContext() = 0;
    virtual std::string flickrControllerUsername() = 0;
};

// flickrControllerDidSignOut is required: the delegate drops the kept
// authorisation before it returns. The others are optional: an empty slot
// is a method the delegate does not implement.
class vnUIFlickrViewControllerDelegate {
public:
    virtual ~vnUIFlickrViewControllerDelegate() = default;
    virtual void flickrControllerDidSignOut() = 0;
    // After the screen dismissed itself at the end of an export.
    std::function<void()> flickrControllerDidExport;
    std::function<void(const vnPhotoSharingError&)> flickrControllerExportFailedWithError;
    // After the screen dismissed itself.
    std::function<void(const vnPhotoSharingError&)> flickrControllerDidExportWithGroupError;
};

class vnUIFlickrExportViewController : public vnPlatform::ViewController,
                                       private vnPlatform::TableViewDataSource,
                                       private vnPlatform::TableViewDelegate,
                                       private vnPhotoSharingRequestDelegate {
public:
    struct Group {
        std::string name, nsid;
    };
    // Opens an address in the user's browser; false with the reason.
    using Opener = std::function<bool(const std::string& address, std::string& problem)>;

    static constexpr const char* kAuthNotification = "FlickrAuthNotification";
    static constexpr const char* kDidEnterBackgroundNotification =
        "UIApplicationDidEnterBackgroundNotification";
    static constexpr double kRequestTimeout = 60;

    // Notifications come from centre (the process's own by default), which
    // outlives the screen.
    explicit vnUIFlickrExportViewController(
        vnPlatform::NotificationCenter& centre = vnPlatform::NotificationCenter::defaultCenter());
    ~vnUIFlickrExportViewController() override;

    // Set by the presenter before the view loads. Neither pointer is owned.
    std::vector<vn::Reference<vnImage::Image>> exportItems;
    std::string tags;
    vnUIFlickrViewControllerDelegate* delegate = nullptr;
    vnUIFlickrViewControllerDataSource* dataSource = nullptr;
    // Takes the screen away, as its popover or modal presentation does.
    std::function<void()> dismiss;
    // By default xdg-open, which honours $BROWSER.
    Opener openURL;
    static bool openInBrowser(const std::string& address, std::string& problem);

    unsigned privacy() const { return mPrivacy; }
    bool isUploading() const { return mUploading; }
    bool isAddingToGroups() const { return mAddingToGroups; }
    bool keepsDeviceAwake() const { return mKeepAwake; }
    int exportIndex() const { return mExportIndex; }
    float progress() const { return mProgress; }
    const std::vector<Group>& groups() const { return mGroups; }
    const std::vector<int>& selectedGroups() const { return mSelectedGroups; }
    const std::vector<std::string>& photoIds() const { return mPhotoIds; }
    // The alert the screen shows (sign-in or private-photo warning), or null.
    vnPlatform::AlertView* alert() const { return mAlert.get(); }

    vnPlatform::Button& closeButton() const { return *mClose; }
    vnPlatform::Button& signInOutButton() const { return *mSignInOut; }
    vnPlatform::Label& statusLabel() const { return *mStatus; }
    vnPlatform::Label& waitingLabel() const { return *mWaiting; }
    vnPlatform::Label& uploadingLabel() const { return *mUploadingLabel; }
    vnPlatform::ActivityIndicator& activityIndicator() const { return *mActivity; }
    vnPlatform::ProgressView& progressIndicator() const { return *mProgressView; }
    vnPlatform::TableView& uploadInfoTable() const { return *mTable; }
    vnPlatform::TextField& titleField() const { return *mTitleField; }
    vnPlatform::TextField& descriptionField() const { return *mDescriptionField; }
    vnPlatform::TextField& tagsField() const { return *mTagsField; }
    // The check marks of privacy 0 to 4.
    vnPlatform::Button& privacyButton(unsigned level) const { return *mPrivacyChecks[level % 5]; }
    vnPlatform::Button& uploadButton() const { return *mUpload; }
    vnPlatform::View& disableView() const { return *mDisable; }

    // The actions.
    void close();
    void signInOut();
    void upload();
    void setPrivate() { setPrivacy(0); }
    void setPublic() { setPrivacy(1); }
    void setFamily() { setPrivacy(2); }
    void setFriends() { setPrivacy(3); }
    void setFamilyAndFriends() { setPrivacy(4); }
    // A group row's button: its tag is the group's index.
    void groupSelected(vnPlatform::Control& sender);
    bool isGroupIndexSelected(int index) const;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    bool signedIn() const;
    void signIn();
    void signOut();
    void authNotification();
    void didEnterBackground();
    void requestGroups();
    void resetGroups();
    void startUpload();
    void exportImage();
    void sendAddToGroupRequest();
    void uploadSuccess();
    void finishUpload();
    void cancelUpload();
    void dismissUI();
    void updateUI();
    void setPrivacy(unsigned level);
    void showAlert(std::shared_ptr<vnPlatform::AlertView> alert, std::function<void(int)> answer);

    int numberOfSections(vnPlatform::TableView&) override { return 4; }
    int numberOfRows(vnPlatform::TableView& table, int section) override;
    std::shared_ptr<vnPlatform::TableViewCell> cellForRow(vnPlatform::TableView& table,
                                                          vnPlatform::IndexPath path) override;
    double heightForRow(vnPlatform::TableView& table, vnPlatform::IndexPath path) override;

    void photoSharingRequestDidComplete(vnPhotoSharingRequest& request,
                                        const vnPlatform::Value& reply) override;
    void photoSharingRequestDidFail(vnPhotoSharingRequest& request,
                                    const vnPhotoSharingError& error) override;
    void photoSharingRequestDidSendBytes(vnPhotoSharingRequest& request, long long sent,
                                         long long total) override;

    vnPlatform::NotificationCenter& mCentre;
    std::vector<vnPlatform::NotificationCenter::ObserverId> mObservers;
    std::unique_ptr<vnPhotoSharingRequest> mRequest;
    unsigned mPrivacy = 0;
    bool mUploading = false;
    bool mAddingToGroups = false;
    bool mKeepAwake = false;
    int mExportIndex = 0;
    float mProgress = 0;
    std::vector<Group> mGroups;
    std::vector<int> mSelectedGroups;
    std::vector<std::string> mPhotoIds;
    // Pairs: group identifier, then photo identifier.
    std::vector<std::string> mAddToGroupQueue;
    std::shared_ptr<vnPlatform::AlertView> mAlert;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);

    std::shared_ptr<vnPlatform::Label> mTitle, mStatus, mWaiting, mUploadingLabel;
    std::shared_ptr<vnPlatform::Button> mClose, mSignInOut, mUpload;
    std::shared_ptr<vnPlatform::Button> mPrivacyChecks[5];
    std::shared_ptr<vnPlatform::ActivityIndicator> mActivity;
    std::shared_ptr<vnPlatform::ProgressView> mProgressView;
    std::shared_ptr<vnPlatform::TableView> mTable;
    std::shared_ptr<vnPlatform::TableViewCell> mTitleCell, mDescriptionCell, mTagsCell;
    std::shared_ptr<vnPlatform::TableViewCell> mPrivacyCells[5];
    std::shared_ptr<vnPlatform::TextField> mTitleField, mDescriptionField, mTagsField;
    std::shared_ptr<vnPlatform::View> mDisable;
};

}  // namespace vnOnline
