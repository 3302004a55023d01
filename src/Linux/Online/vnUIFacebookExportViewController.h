#pragma once

// A screen that uploads one or more images, in order, to one of the user's
// Facebook albums with a caption. The user signs in through the social
// network's own page (the client opens it); the screen then lists the
// albums that take uploads, the user picks one, and each image, brought
// within 720 x 720 first, goes up with the caption. It reports to its
// delegate and shows no alert of its own. No screen of the program
// presents it; a presenter sets the images, the delegate and the
// dismissal before its view loads.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnReference.h"
#include "Online/vnSocialNetworkClient.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformValue.h"

namespace vnOnline {

class vnUIFacebookExportViewController;

// Both optional: the defaults do nothing. Not owned by the screen.
class vnUIFacebookViewControllerDelegate {
public:
    virtual ~vnUIFacebookViewControllerDelegate() = default;
    // After the last image went up and the screen took itself away.
    virtual void facebookControllerDidExport(vnUIFacebookExportViewController&) {}
    // Any request that failed: the user's details, the albums or an upload.
    virtual void facebookControllerExportFailedWithError(vnUIFacebookExportViewController&,
                                                         const vnSocialNetworkError&) {}
};

class vnUIFacebookExportViewController : public vnPlatform::ViewController,
                                         private vnPlatform::TableViewDataSource,
                                         private vnPlatform::TableViewDelegate,
                                         private vnSocialNetworkSessionDelegate,
                                         private vnSocialNetworkRequestDelegate {
public:
    using ClientFactory = std::function<std::unique_ptr<vnSocialNetworkClient>()>;
    using Picture = vnImage::TypedImage<vnImage::Byte4>;

    // Images wider or higher than this are fitted into it before upload.
    static constexpr int kUploadBound = 720;
    static constexpr const char* kNoAlbums = "You don't have any albums";
    // The album row while the albums could not be had.
    static constexpr const char* kAlbumsFailed = "The albums could not be loaded";

    // The application identifier the sign-in names.
    static void setKey(const std::string& applicationID);
    static const std::string& key();

    // makeClient makes the client when the view loads.
    explicit vnUIFacebookExportViewController(ClientFactory makeClient);
    ~vnUIFacebookExportViewController() override;

    // The images, uploaded in order.
    std::vector<vn::Reference<Picture>> exportItems;
    // Takes the screen away, as its popover or modal presentation does.
    std::function<void()> dismiss;
    vnUIFacebookViewControllerDelegate* delegate = nullptr;

    const std::vector<std::string>& permissions() const { return mPermissions; }
    // The album records as the service sent them ("name", "aid", …), or
    // the one placeholder.
    const std::vector<vnPlatform::Value>& albums() const { return mAlbums; }
    bool haveAlbums() const { return mHaveAlbums; }
    int selectedAlbumIndex() const { return mSelectedAlbumIndex; }
    int exportIndex() const { return mExportIndex; }
    bool isUploading() const { return mUploading; }
    bool isSignedIn() const;
    const std::string& username() const { return mUsername; }
    // Null before the view loads.
    vnSocialNetworkClient* facebook() const { return mFacebook.get(); }

    vnPlatform::Button& signInOutButton() const { return *mSignInOut; }
    vnPlatform::Button& closeButton() const { return *mClose; }
    vnPlatform::Button& uploadButton() const { return *mUpload; }
    vnPlatform::Label& statusLabel() const { return *mStatus; }
    vnPlatform::Label& uploadingLabel() const { return *mUploadingLabel; }
    vnPlatform::ActivityIndicator& activityIndicator() const { return *mActivity; }
    vnPlatform::TextField& captionField() const { return *mCaptionField; }
    vnPlatform::TableView& infoTable() const { return *mTable; }
    vnPlatform::View& disableView() const { return *mDisable; }

    // The actions. Close ends what the screen started (the sign-in, its
    // requests); Upload, while the images go up, cancels the upload
    // ("Cancel Upload") and the screen stays.
    void close();
    void signInOut();
    void upload();
    // An album row's button, by its tag: the row.
    void albumSelected(int tag);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    class AlbumCell;

    void signIn();
    void signOut();
    void getAlbums();
    // The one row that says why there is no album to choose.
    void resetAlbums(const char* why = kNoAlbums);
    void exportImage();
    void cancelUpload();
    void dismissUI();
    void updateUI();

    int numberOfSections(vnPlatform::TableView&) override { return 2; }
    int numberOfRows(vnPlatform::TableView& table, int section) override;
    std::shared_ptr<vnPlatform::TableViewCell> cellForRow(vnPlatform::TableView& table,
                                                          vnPlatform::IndexPath path) override;
    double heightForRow(vnPlatform::TableView& table, vnPlatform::IndexPath path) override;

    void socialNetworkDidSignIn() override;
    void socialNetworkDidNotSignIn(bool cancelled) override;
    void socialNetworkDidSignOut() override;
    void requestDidLoad(const std::string& address, const vnPlatform::Value& reply) override;
    void requestDidFail(const std::string& address, const vnSocialNetworkError& error) override;

    ClientFactory mMakeClient;
    std::unique_ptr<vnSocialNetworkClient> mFacebook;
    std::vector<std::string> mPermissions;
    std::vector<vnPlatform::Value> mAlbums;
    std::string mUsername;
    bool mUploading = false;
    bool mHaveAlbums = false;
    int mSelectedAlbumIndex = -1;
    int mExportIndex = 0;

    std::shared_ptr<vnPlatform::Label> mTitle, mStatus, mUploadingLabel;
    std::shared_ptr<vnPlatform::Button> mClose, mSignInOut, mUpload;
    std::shared_ptr<vnPlatform::ActivityIndicator> mActivity;
    std::shared_ptr<vnPlatform::TableView> mTable;
    std::shared_ptr<vnPlatform::TableViewCell> mCaptionCell;
    std::shared_ptr<vnPlatform::TextField> mCaptionField;
    std::shared_ptr<vnPlatform::View> mDisable;
};

}  // namespace vnOnline
