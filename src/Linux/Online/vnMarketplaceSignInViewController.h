#pragma once

// The marketplace's own sign-in page in a web view. The member signs in on
// the site's pages; the screen watches the address of every page that
// finishes loading and, once one on the member site names the session,
// tells its delegate, which dismisses it. A page that fails to load shows
// "Communication Error" and leaves the screen open for another try or the
// "Cancel" button.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "Platform/UI/vnUIWebView.h"

namespace vnPlatform {
class ActivityIndicator;
class AlertView;
}  // namespace vnPlatform

namespace vnOnline {

class vnMarketplace;
class vnMarketplaceSignInViewController;

// Both called without asking; the delegate dismisses the screen after
// either.
class vnMarketplaceSignInViewControllerDelegate {
public:
    virtual ~vnMarketplaceSignInViewControllerDelegate() = default;
    virtual void marketplaceSignInViewControllerDidCancel() = 0;
    // The client then holds the session, and its secure twin when secure.
    virtual void marketplaceSignInViewControllerDidSignInWithSessionID(
        vnMarketplaceSignInViewController& screen, const std::string& sessionID) = 0;
};

class vnMarketplaceSignInViewController : public vnPlatform::ViewController,
                                          public vnPlatform::WebViewDelegate {
public:
    // The screen works with marketplace (not owned; outlives the screen).
    // Its layout follows the idiom's interface file name.
    explicit vnMarketplaceSignInViewController(vnMarketplace& marketplace);
    ~vnMarketplaceSignInViewController() override;

    // "vnMarketplaceSignInView_iPad" on a pad, "vnMarketplaceSignInView_iPhone" on a phone.
    const std::string& nibName() const { return mNibName; }

    // Not owned: the owner clears it before it goes.
    vnMarketplaceSignInViewControllerDelegate* delegate() const { return mDelegate; }
    void setDelegate(vnMarketplaceSignInViewControllerDelegate* d) { mDelegate = d; }

    // The web view (from the program's web view factory) and the indicator.
    void loadView() override;
    // Loads the client's sign-in page.
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    // Every orientation on a pad; the two portrait ones on a phone.
    bool shouldAutorotate(int orientation) const override;

    // The "Cancel" button's action.
    void cancel();
    // Stops the page in flight and forgets the client and the delegate: the
    // screen then loads nothing more and tells no one. Its owner calls it
    // before the client goes, wherever the screen itself is still held.
    void close();

    void webViewDidStartLoad(vnPlatform::WebView&) override;
    void webViewDidFinishLoad(vnPlatform::WebView&) override;
    void webViewDidFailLoadWithError(vnPlatform::WebView&, const vnPlatform::WebViewError& error) override;

    vnPlatform::WebView* webView() const { return mWebView.get(); }
    vnPlatform::ActivityIndicator* activityIndicator() const { return mActivityIndicator.get(); }
    // The failure alert last shown, or null.
    vnPlatform::AlertView* alert() const { return mAlert.get(); }

private:
    void showAddress(const std::string& address);
    // The client while it lives and the screen is not closed; else null.
    vnMarketplace* marketplace() const { return mMarketplaceAlive.expired() ? nullptr : mMarketplace; }

    // Null once closed.
    vnMarketplace* mMarketplace;
    std::weak_ptr<const void> mMarketplaceAlive;
    std::string mNibName;
    vnMarketplaceSignInViewControllerDelegate* mDelegate = nullptr;
    vnPlatform::WebView::Ptr mWebView;
    std::shared_ptr<vnPlatform::ActivityIndicator> mActivityIndicator;
    std::shared_ptr<vnPlatform::AlertView> mAlert;
    // The delegate hears of a sign-in once.
    bool mSignedIn = false;
};

}  // namespace vnOnline
