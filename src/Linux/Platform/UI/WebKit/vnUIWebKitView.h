#pragma once

// The web view of the window mode: WebKitGTK shows the pages in a window of
// its own beside the program's window, with their scripts, forms and
// cookies. Its GLib main context is iterated on each pass of the run loop,
// and what WebKit reports reaches the delegate from those passes, never
// from inside WebKit's own calls. Each view keeps its cookies in memory for
// its own life only: sessions never reach the disk. The cookie jar of an
// HttpClient cannot be shared with it. A page's processes are bounded in
// memory, and end when its view goes.

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/vnUIWebView.h"

namespace vnPlatform {

class WebKitView : public WebView {
public:
    // A view whose pages load on loop's thread, which must be the one GTK
    // runs on; its window shows with the first load. Null, with the
    // reason, when GTK cannot open the display.
    static std::shared_ptr<WebKitView> create(RunLoop& loop, std::string& problem);
    // A factory for WebView::setFactory. When no view can be made it tells
    // the reason once and makes none, so the screens fall back to the
    // headless kind.
    static Factory factory(std::function<void(const std::string& problem)> tell);

    ~WebKitView() override;

    void loadURL(const std::string& url) override;
    void stopLoading() override;
    bool isLoading() const override;
    std::string currentURL() const override;
    std::string pageTitle() const override;
    int pageStatus() const override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    // Both run a script in the page and wait for its answer (at most
    // kScriptSeconds); the script gets the name and value as arguments,
    // never as text to run.
    bool fillField(const std::string& name, const std::string& value, std::string& problem) override;
    bool submitForm(std::string& problem) override;

    static constexpr double kScriptSeconds = 10.0;
    // The memory a page's process may take, and the network process that
    // fetches for it: past it the process is ended and the load fails with
    // kTooLarge, told as stopped for its size.
    static constexpr unsigned kMostPageMegabytes = 256;
    static constexpr unsigned kMostNetworkMegabytes = 384;

    struct Impl;

private:
    explicit WebKitView(std::unique_ptr<Impl> impl);
    // A load WebKit starts with go; goes nowhere when the delegate's
    // answer to its start stops it or starts another.
    void begin(const std::string& url, void (*go)(Impl&, const std::string&));
    // Runs what WebKit told since the last pass.
    void pump();
    // Tells the start of the page's own load, held back until WebKit
    // showed it was no stale one, at url, where it is now.
    void tellUntold(const std::string& url);

    std::shared_ptr<Impl> mImpl;
};

}  // namespace vnPlatform
