#pragma once

// Ordering laser-cut parts of the current plans from the marketplace: the
// member is confirmed (or signs in), the plans are written as EPS sheets,
// then five stages run, each entered from the finish of the request the
// one before started: the upload server, the upload, its processing, the
// cutting project, and the cart page on the web site. The cutting plans
// screen owns one and lends it what it needs of the document. The member
// session lives in the secret store only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Online/vnMarketplace.h"
#include "Online/vnMarketplaceSignInViewController.h"
#include "Platform/UI/vnUIViewController.h"

namespace vnPlatform {
class ActivityIndicator;
class AlertView;
class Button;
class ButtonPanel;
class Label;
class RunLoop;
class SecretStore;
class UserDefaults;
}  // namespace vnPlatform

class lmOnlineOrder : public vnOnline::vnMarketplaceDelegate,
                      public vnOnline::vnMarketplaceSignInViewControllerDelegate {
public:
    // What the plans screen lends the order.
    struct Plans {
        // The plans path (".pdf"); the EPS sheets go beside it.
        std::string path;
        // Writes the plans at the given path; answers the sheets written.
        std::function<int(const std::string& path)> writeOutputFile;
        // The manufacturing presets there are.
        std::function<int()> presetCount;
        // Sets the fabrication tool's "stockPreset".
        std::function<void(double)> setStockPreset;
        // Keeps the project's stock as it is; the function it answers puts
        // that stock back (null when there is none to keep).
        std::function<std::function<void()>()> keepStock;
    };

    // The preset the ordered sheets are cut from.
    static constexpr int kOrderPreset = 4;
    enum { kMemberAlertTag = 4, kErrorAlertTag = 5 };

    // screen is the plans screen: its view shows the busy overlay, its
    // navigation the sign-in and web screens. Hosts and the affiliate code
    // come from defaults when an order starts.
    lmOnlineOrder(vnPlatform::ViewController& screen, vnPlatform::RunLoop& loop,
                  const vnPlatform::UserDefaults& defaults, vnPlatform::SecretStore& secrets, Plans plans);
    ~lmOnlineOrder() override;
    lmOnlineOrder(const lmOnlineOrder&) = delete;
    lmOnlineOrder& operator=(const lmOnlineOrder&) = delete;

    void onlineOrder();
    void loginToMarketplace();
    void doneWithMarketplace();
    void generateEpsPlans();
    void displayMarketplaceErrorWithTitle(const std::string& title, const std::string& details);
    // The overlay's "Cancel": the request in flight is dropped, the sheets
    // written for the order removed, and the screen is the plans screen again.
    void cancelOrder();

    // -1 idle after an order, 0 waiting for the member, 1 to 5 the next
    // stage, 6 after the last.
    int orderStage() const { return mOrderStage; }
    vnOnline::vnMarketplace& marketplace() { return *mMarketplace; }
    const std::vector<std::string>& epsFilePaths() const { return mEpsFilePaths; }
    vnPlatform::Label* progressLabel() const { return mProgressLabel.get(); }
    vnPlatform::ActivityIndicator* busyWheel() const { return mBusyWheel.get(); }
    vnPlatform::View* busyOverlay() const { return mBusyOverlay.get(); }
    // The alert on screen, or null.
    vnPlatform::AlertView* alert() const { return mAlert.get(); }

    void marketplaceSignInViewControllerDidCancel() override;
    void marketplaceSignInViewControllerDidSignInWithSessionID(
        vnOnline::vnMarketplaceSignInViewController& screen, const std::string& sessionID) override;

    void marketplaceGetUserFailed(vnOnline::vnMarketplace&, const vnOnline::vnMarketplaceError&) override;
    void marketplaceDidGetUser(vnOnline::vnMarketplace&, const std::string& user) override;
    void marketplaceGetUploadServerFailed(vnOnline::vnMarketplace&,
                                          const vnOnline::vnMarketplaceError&) override;
    void marketplaceDidGetUploadServer(vnOnline::vnMarketplace&,
                                       const vnOnline::vnMarketplaceReply& reply) override;
    void marketplaceLumetraUploadEpsFilesFailed(vnOnline::vnMarketplace&,
                                                const vnOnline::vnMarketplaceError&) override;
    void marketplaceUploadProgress(vnOnline::vnMarketplace&, int percent) override;
    void marketplaceLumetraDidUploadEpsFiles(vnOnline::vnMarketplace&, const std::string& uploadID) override;
    void marketplaceLumetraProcessUploadFailed(vnOnline::vnMarketplace&,
                                               const vnOnline::vnMarketplaceError&) override;
    void marketplaceLumetraDidProcessUpload(vnOnline::vnMarketplace&,
                                            const std::string& fileItemIDs) override;
    void marketplaceLumetraCreateProjectFailed(vnOnline::vnMarketplace&,
                                               const vnOnline::vnMarketplaceError&) override;
    void marketplaceLumetraDidCreateProject(vnOnline::vnMarketplace&, const std::string& projectID) override;
    void marketplaceDidFinishRequest(vnOnline::vnMarketplace&) override;

private:
    void alertDidDismiss(vnPlatform::ButtonPanel& alert, int buttonIndex);
    void showAlert(std::shared_ptr<vnPlatform::AlertView> alert);
    void removeSignIn();

    vnPlatform::ViewController& mScreen;
    vnPlatform::RunLoop& mLoop;
    const vnPlatform::UserDefaults& mDefaults;
    vnPlatform::SecretStore& mSecrets;
    Plans mPlans;
    std::unique_ptr<vnOnline::vnMarketplace> mMarketplace;

    int mOrderStage = 0;
    std::string mUploadServer, mUploadID, mEpsFileIDs, mFabProjectID;
    std::vector<std::string> mEpsFilePaths;
    std::shared_ptr<vnPlatform::Label> mProgressLabel;
    std::shared_ptr<vnPlatform::Button> mCancelButton;
    std::shared_ptr<vnPlatform::View> mBusyOverlay;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusyWheel;
    std::shared_ptr<vnPlatform::AlertView> mAlert;
    std::shared_ptr<vnOnline::vnMarketplaceSignInViewController> mSignIn;
    // Steps queued on the loop hold it weakly.
    std::shared_ptr<int> mAlive = std::make_shared<int>(0);
};
