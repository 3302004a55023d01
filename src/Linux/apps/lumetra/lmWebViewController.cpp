#include "lumetra/lmWebViewController.h"

#include "Online/vnOnlineAnswer.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/vnPlatformLog.h"

using namespace vnPlatform;

namespace {

// Flexible width and height.
constexpr unsigned kFillMask = 18;

}  // namespace

lmWebViewController::lmWebViewController(RunLoop& loop, std::shared_ptr<HttpClient> cookies)
    : mLoop(loop), mCookies(std::move(cookies)) {}

lmWebViewController::~lmWebViewController() {
    if (mWebView) {
        mWebView->setDelegate(nullptr);
        mWebView->stopLoading();
    }
    removeBusyWheel();
}

void lmWebViewController::loadView() {
    ViewController::loadView();
    mWebView = WebView::make(mLoop, mCookies);
    // The page and its busy overlay in the room between the bars, not under
    // them (issue 193).
    mWebView->setFrame(contentRoom());
    mWebView->setAutoresizingMask(kFillMask);
    mWebView->setDelegate(this);
    view()->addSubview(mWebView);

    // The buttons hold the screen weakly: the screen owns them.
    std::weak_ptr<ViewController> self = weak_from_this();
    const auto page = [self](void (WebView::*step)()) {
        return [self, step](BarButtonItem&) {
            if (auto me = self.lock())
                if (WebView* web = static_cast<lmWebViewController&>(*me).webView()) (web->*step)();
        };
    };
    mBackButton = std::make_shared<BarButtonItem>("Back", page(&WebView::goBack));
    mForwardButton = std::make_shared<BarButtonItem>("Forward", page(&WebView::goForward));
    mBackButton->setEnabled(false);
    mForwardButton->setEnabled(false);
    setToolbarItems({mBackButton, BarButtonItem::fixedSpace(20), mForwardButton});
    setRightBarButtonItem(std::make_shared<BarButtonItem>("Done", [self](BarButtonItem&) {
        if (auto me = self.lock()) static_cast<lmWebViewController&>(*me).close();
    }));
    setHidesBackButton(true);
}

void lmWebViewController::viewWillAppear(bool animated) {
    // The screen shown next sets the tool bar its own way.
    if (NavigationController* navigation = navigationController())
        navigation->setToolbarHidden(false, animated);
}

void lmWebViewController::viewDidUnload() {
    removeBusyWheel();
    if (mWebView) {
        mWebView->setDelegate(nullptr);
        mWebView->stopLoading();
    }
    mWebView.reset();
    mBackButton.reset();
    mForwardButton.reset();
}

void lmWebViewController::openURL(const std::string& url) {
    if (url.empty()) return;
    view();
    mWebView->loadURL(url);
}

void lmWebViewController::close() {
    NavigationController* navigation = navigationController();
    if (navigation && navigation->topViewController() == this) navigation->pop(true);
}

void lmWebViewController::webViewDidStartLoad(WebView& web) {
    // Redirects and pages in a row share one overlay.
    if (!mBusyWheel) {
        mBusyWheel = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
        mBusyWheel->setFrame(web.bounds());
        mBusyWheel->setAutoresizingMask(kFillMask);
        mBusyWheel->setBackgroundColor(Color::black(0.5f));
        web.addSubview(mBusyWheel);
    }
    mBusyWheel->startAnimating();
}

void lmWebViewController::webViewDidFinishLoad(WebView& web) {
    removeBusyWheel();
    if (mBackButton) mBackButton->setEnabled(web.canGoBack());
    if (mForwardButton) mForwardButton->setEnabled(web.canGoForward());
    const std::string title = web.pageTitle(), url = web.currentURL();
    setTitle(title.empty() ? url.substr(0, url.find_first_of("?#")) : title);
    // Issue 191: a page that is the site's failure (a cart page answered
    // with 500) shows as the site made it, and is told.
    if (const std::string fault = vnOnline::vnOnlinePageFault(url, web.pageStatus(), title); !fault.empty())
        Log::problem(fault);
}

// A page that does not load is told with its reason (a refused answer, a
// redirect loop, a broken connection), never left as an empty screen; the
// overlay stays until a page finishes, as it always did.
void lmWebViewController::webViewDidFailLoadWithError(WebView& web, const WebViewError& error) {
    if (error.code == WebViewError::kCancelled) return;
    const std::string url = web.currentURL(), page = url.substr(0, url.find_first_of("?#"));
    setTitle(page);
    Log::problem("the page " + page + " could not be loaded: " + error.message);
}

void lmWebViewController::removeBusyWheel() {
    if (mBusyWheel) mBusyWheel->removeFromSuperview();
    mBusyWheel.reset();
}
