#pragma once

// One web page with back and forward buttons in the tool bar, "Done" to
// close, and a busy overlay over the page while a page loads. Its title is
// the page's, or the page's address without its query (which may carry a
// session) when the page has none. The order opens the marketplace's cart
// page in it.

#include <memory>
#include <string>

#include "Platform/UI/vnUIViewController.h"
#include "Platform/UI/vnUIWebView.h"

namespace vnPlatform {
class ActivityIndicator;
class BarButtonItem;
class HttpClient;
class RunLoop;
}  // namespace vnPlatform

class lmWebViewController : public vnPlatform::ViewController, public vnPlatform::WebViewDelegate {
public:
    // cookies: the client whose cookie jar the pages share (held by the
    // screen's web view); may be null.
    explicit lmWebViewController(vnPlatform::RunLoop& loop,
                                 std::shared_ptr<vnPlatform::HttpClient> cookies = nullptr);
    ~lmWebViewController() override;

    // Between the navigation bar and the tool bar of its Back and Forward.
    unsigned bars() const override { return kTopBar | kBottomBar; }
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

    // Loads url when it is an address at all.
    void openURL(const std::string& url);
    // The "Done" button's action: the screen goes.
    void close();

    void webViewDidStartLoad(vnPlatform::WebView&) override;
    void webViewDidFinishLoad(vnPlatform::WebView&) override;
    void webViewDidFailLoadWithError(vnPlatform::WebView&, const vnPlatform::WebViewError& error) override;

    vnPlatform::WebView* webView() const { return mWebView.get(); }
    vnPlatform::ActivityIndicator* busyWheel() const { return mBusyWheel.get(); }
    const std::shared_ptr<vnPlatform::BarButtonItem>& backButton() const { return mBackButton; }
    const std::shared_ptr<vnPlatform::BarButtonItem>& forwardButton() const { return mForwardButton; }

private:
    void removeBusyWheel();

    vnPlatform::RunLoop& mLoop;
    std::shared_ptr<vnPlatform::HttpClient> mCookies;
    std::shared_ptr<vnPlatform::ActivityIndicator> mBusyWheel;
    vnPlatform::WebView::Ptr mWebView;
    std::shared_ptr<vnPlatform::BarButtonItem> mBackButton, mForwardButton;
};
