#pragma once

// A web page in a view: it loads an address, tells its delegate when a load
// starts, finishes or fails, knows the address and title of the page shown
// and keeps the history its back and forward walk. A load started while
// another runs ends the older one with kCancelled. Two kinds exist: the
// CurlWebView fetches pages headless and draws nothing; the program may set
// a factory for a kind that shows them.

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/vnUIView.h"

namespace vnPlatform {

class HttpClient;
class RunLoop;
class WebView;

// Why a load failed. The codes are the usual URL-loading ones.
struct WebViewError {
    // The load was stopped because another one started (or stopLoading).
    static constexpr int kCancelled = -999;
    static constexpr int kUnsupportedURL = -1002;
    static constexpr int kCannotConnect = -1004;
    static constexpr int kTooManyRedirects = -1007;
    static constexpr int kTooLarge = -1103;
    int code = 0;
    std::string message;
};

// Every method is optional.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void webViewDidStartLoad(WebView&) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    virtual void webViewDidFailLoadWithError(WebView&, const WebViewError&) {}
};

class WebView : public View {
public:
    using Ptr = std::shared_ptr<WebView>;
    // cookies: the client whose cookie jar the pages share, when the kind
    // can share one; may be null. The view holds it, so a load in flight
    // never outlives the client it runs on.
    using Factory = std::function<Ptr(RunLoop& loop, std::shared_ptr<HttpClient> cookies)>;

    explicit WebView(const Rect& frame = {}) : View(frame) {}

    // Not owned: the owner clears it before it goes.
    WebViewDelegate* delegate() const { return mDelegate; }
    void setDelegate(WebViewDelegate* delegate) { mDelegate = delegate; }

    virtual void loadURL(const std::string& url) = 0;
    // Ends the load in progress with kCancelled; nothing when idle.
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
    // The address of the page loading or shown, after its redirects.
    virtual std::string currentURL() const = 0;
    // The page's title; "" when it has none.
    virtual std::string pageTitle() const = 0;
    // The HTTP status the page shown came with; 0 when none is known.
    virtual int pageStatus() const { return 0; }
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;

    // Sets the field name of the page's first form to value; false, with
    // the reason, when the page has no such form or field.
    virtual bool fillField(const std::string& name, const std::string& value, std::string& problem) = 0;
    // Sends the page's first form as its submit button would; false, with
    // the reason, when the page has no form.
    virtual bool submitForm(std::string& problem) = 0;

    // The kind the screens make: the factory's, or a CurlWebView when none
    // is set. Set once by the program before its screens load.
    static void setFactory(Factory factory);
    static Ptr make(RunLoop& loop, std::shared_ptr<HttpClient> cookies);

protected:
    // To the delegate, the view kept alive through the call.
    void tellStart();
    void tellFinish();
    void tellFail(const WebViewError& error);

private:
    WebViewDelegate* mDelegate = nullptr;
};

}  // namespace vnPlatform
