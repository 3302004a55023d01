#pragma once

// The headless web view: fetches each page through an HttpClient on the
// run loop, follows redirects itself (so each address along the way is
// the current one while it loads), and reads from the page only its title
// and its first form, which fillField and submitForm work on as a member
// at a browser would. Pages with any HTTP status finish as pages; only a
// load without an answer fails. It renders nothing and runs no scripts.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/vnUIWebView.h"

namespace vnPlatform {

class CurlWebView : public WebView {
public:
    // Redirects followed in one load, and the largest page kept.
    static constexpr int kMostRedirects = 10;
    static constexpr std::size_t kLargestPage = 16u << 20;

    // cookies: the client the pages go through, sharing its cookie jar
    // (held by the view too); null: a client of the view's own. Throws
    // std::runtime_error when its own client cannot be set up.
    CurlWebView(RunLoop& loop, std::shared_ptr<HttpClient> cookies = nullptr);
    ~CurlWebView() override;

    void loadURL(const std::string& url) override;
    void stopLoading() override;
    bool isLoading() const override { return mRequest != 0; }
    std::string currentURL() const override { return mURL; }
    std::string pageTitle() const override { return mTitle; }
    bool canGoBack() const override { return mIndex > 0; }
    bool canGoForward() const override { return mIndex + 1 < int(mHistory.size()); }
    void goBack() override;
    void goForward() override;
    bool fillField(const std::string& name, const std::string& value, std::string& problem) override;
    bool submitForm(std::string& problem) override;

    // The shown page's bytes and HTTP status.
    const std::string& pageText() const { return mPage; }
    int pageStatus() const override { return mStatus; }

    // target resolved against base as a browser resolves a link; "" when
    // target is no http or https address.
    static std::string resolveURL(const std::string& base, const std::string& target);

private:
    struct Form {
        bool found = false;
        std::string action, method;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // A load of method url (body for POST); history: the history entry it
    // goes to (-1: a new entry after the current one).
    void begin(const std::string& method, const std::string& url, const std::string& body, int history);
    void fetch(const std::string& method, const std::string& url, const std::string& body);
    void arrived();
    void failed(int code, const std::string& message);
    void readPage();
    std::string pageName() const;

    RunLoop& mLoop;
    // Held: a load in flight is cancelled on the client it runs on, which
    // outlives it whoever else let it go.
    std::shared_ptr<HttpClient> mClient;
    HttpClient& mHttp;
    std::uint64_t mRequest = 0;
    int mRedirects = 0;
    int mTarget = -1;
    int mResponseStatus = 0;
    std::string mLocation, mBody;
    // The request of the current hop, repeated on a 307 or 308.
    std::string mLastMethod, mLastBody;

    std::string mURL, mTitle, mPage;
    int mStatus = 0;
    Form mForm;
    std::vector<std::string> mHistory;
    int mIndex = -1;
};

}  // namespace vnPlatform
