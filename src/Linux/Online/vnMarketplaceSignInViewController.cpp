#include "Online/vnMarketplaceSignInViewController.h"

#include "Online/vnMarketplace.h"
#include "Online/vnOnlineAnswer.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformLog.h"

using namespace vnPlatform;

namespace vnOnline {

namespace {

// Flexible width and height; flexible margins all round.
constexpr unsigned kFillMask = 18;
constexpr unsigned kCentredMask = 1 | 4 | 8 | 32;

}  // namespace

vnMarketplaceSignInViewController::vnMarketplaceSignInViewController(vnMarketplace& marketplace)
    : mMarketplace(&marketplace),
      mMarketplaceAlive(marketplace.lifetime()),
      mNibName(Screen::main().isPad() ? "vnMarketplaceSignInView_iPad" : "vnMarketplaceSignInView_iPhone") {}

vnMarketplaceSignInViewController::~vnMarketplaceSignInViewController() {
    if (mWebView) {
        mWebView->setDelegate(nullptr);
        mWebView->stopLoading();
    }
}

void vnMarketplaceSignInViewController::loadView() {
    ViewController::loadView();
    // The page and its wheel in the room between the bars, not under them.
    const Rect room = contentRoom();
    // A closed screen keeps an empty view.
    vnMarketplace* const market = marketplace();
    if (!market) return;
    mWebView = WebView::make(market->runLoop(), market->sharedHttpClient());
    mWebView->setFrame(room);
    mWebView->setAutoresizingMask(kFillMask);
    mWebView->setDelegate(this);
    view()->addSubview(mWebView);
    mActivityIndicator = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::Gray);
    mActivityIndicator->sizeToFit();
    mActivityIndicator->setCenter(
        {room.origin.x + room.size.width / 2, room.origin.y + room.size.height / 2});
    mActivityIndicator->setAutoresizingMask(kCentredMask);
    view()->addSubview(mActivityIndicator);

    std::weak_ptr<ViewController> self = weak_from_this();
    setLeftBarButtonItem(std::make_shared<BarButtonItem>("Cancel", [self](BarButtonItem&) {
        if (auto me = self.lock()) static_cast<vnMarketplaceSignInViewController&>(*me).cancel();
    }));
    setHidesBackButton(true);
}

void vnMarketplaceSignInViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    view();
    vnMarketplace* const market = marketplace();
    if (!market || !mWebView) return;
    const std::string address = market->getSignInURL();
    showAddress(address);
    mWebView->loadURL(address);
}

// The bar names the site the member types the password into; the query,
// which may carry a session, is left out.
void vnMarketplaceSignInViewController::showAddress(const std::string& address) {
    setTitle(address.substr(0, address.find_first_of("?#")));
}

void vnMarketplaceSignInViewController::viewDidUnload() {
    if (mWebView) {
        mWebView->setDelegate(nullptr);
        mWebView->stopLoading();
    }
    mWebView.reset();
    mActivityIndicator.reset();
}

bool vnMarketplaceSignInViewController::shouldAutorotate(int orientation) const {
    return Screen::main().isPad() || orientation == 1 || orientation == 2;
}

void vnMarketplaceSignInViewController::close() {
    mDelegate = nullptr;
    mMarketplace = nullptr;
    if (mWebView) {
        mWebView->setDelegate(nullptr);
        mWebView->stopLoading();
    }
    if (mActivityIndicator) mActivityIndicator->stopAnimating();
}

void vnMarketplaceSignInViewController::cancel() {
    if (mDelegate) mDelegate->marketplaceSignInViewControllerDidCancel();
}

void vnMarketplaceSignInViewController::webViewDidStartLoad(WebView&) {
    if (mActivityIndicator) mActivityIndicator->startAnimating();
}

void vnMarketplaceSignInViewController::webViewDidFinishLoad(WebView& web) {
    if (mActivityIndicator) mActivityIndicator->stopAnimating();
    if (!web.currentURL().empty()) showAddress(web.currentURL());
    // The site's failure page (a sign-in page answered with 500) shows as
    // the site made it and is told, as the cart page's is.
    if (const std::string fault = vnOnlinePageFault(web.currentURL(), web.pageStatus(), web.pageTitle());
        !fault.empty())
        Log::problem(fault);
    // Only a page of the member site, by the exact names, signs in (the
    // client checks); the values go to the client and no further here.
    vnMarketplace* const market = marketplace();
    if (mSignedIn || !market || !market->parseURLForSessionID(web.currentURL())) return;
    mSignedIn = true;
    if (mDelegate)
        mDelegate->marketplaceSignInViewControllerDidSignInWithSessionID(*this, market->sessionID());
}

void vnMarketplaceSignInViewController::webViewDidFailLoadWithError(WebView& web, const WebViewError& error) {
    if (mActivityIndicator) mActivityIndicator->stopAnimating();
    // A load stopped by a newer one is no failure.
    if (error.code == WebViewError::kCancelled) return;
    // The reason, which the alert's words leave out; the page without its
    // query, which may carry a session.
    const std::string url = web.currentURL();
    Log::problem("the marketplace's sign-in page " + url.substr(0, url.find_first_of("?#")) +
                 " could not be loaded: " + error.message);
    if (mAlert) mAlert->dismiss(mAlert->cancelButtonIndex(), false);
    mAlert = std::make_shared<AlertView>(
        "Communication Error",
        "Unable to communicate with the Community. Make sure you have an internet connection and try again.",
        "OK");
    if (!mAlert->show()) Log::problem(mAlert->title() + " " + mAlert->message());
}

}  // namespace vnOnline
