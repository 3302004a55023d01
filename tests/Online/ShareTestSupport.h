#pragma once

// What the share services' tests have in common: a folder of their own for
// settings, secrets and files, a run loop with the platform's HTTP client,
// passes of the loop until a condition holds, and a stand-in browser that
// follows a sign-in page's redirect as a real one does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"

namespace sharetest {

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "share-XXXXXX").string();
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

struct Services {
    Folder folder;
    vnPlatform::RunLoop loop;
    vnPlatform::UserDefaults defaults{folder.file("defaults.json")};
    vnPlatform::SecretStore secrets{"share-test", vnPlatform::SecretStore::Backend::File,
                                    folder.file("secrets.json")};

    // Passes of the loop until done holds; bounded, so a hang fails.
    template <typename Condition>
    bool runUntil(Condition done, int passes = 4000) {
        for (int pass = 0; pass < passes && !done(); ++pass) loop.runOnce(0.05);
        return done();
    }
    // The passes due now, as the answers posted for the next pass arrive.
    void settle() {
        for (int pass = 0; pass < 5; ++pass) loop.runOnce(0);
    }
};

// A browser on the loop: fetches the address and, on a redirect, the
// address it names, as far as three hops.
class Browser {
public:
    explicit Browser(vnPlatform::RunLoop& loop) : mHttp(loop) {}
    bool open(const std::string& address, std::string&) {
        opened.push_back(address);
        fetch(address, 3);
        return true;
    }
    std::vector<std::string> opened;

private:
    void fetch(const std::string& address, int hops) {
        auto location = std::make_shared<std::string>();
        vnPlatform::HttpHandlers handlers;
        handlers.response = [location](const vnPlatform::HttpResponse& r) {
            if (r.status / 100 == 3) *location = r.header("Location");
        };
        handlers.finish = [this, location, hops] {
            if (!location->empty() && hops > 0) fetch(*location, hops - 1);
        };
        mHttp.start(vnPlatform::HttpRequest{"GET", address, {}, ""}, std::move(handlers));
    }
    vnPlatform::HttpClient mHttp;
};

// The screen shown in a key window on the services' loop.
struct ScreenServices : sharetest::Services {
    std::shared_ptr<vnPlatform::Window> window;
    int dismissals = 0;
    std::vector<std::string> logLines;

    ScreenServices() {
        vnPlatform::Screen::main().reset();
        vnPlatform::Screen::main().setRunLoop(&loop);
        window = std::make_shared<vnPlatform::Window>(vnPlatform::Screen::main().bounds());
        window->makeKeyAndVisible();
        vnPlatform::Log::setSink([this](const std::string& line) { logLines.push_back(line); });
    }
    ~ScreenServices() {
        vnPlatform::Log::setSink(nullptr);
        vnPlatform::Screen::main().reset();
    }
    void show(const std::shared_ptr<vnPlatform::ViewController>& screen) {
        window->setRootViewController(screen);
        window->layoutIfNeeded();
    }
    // The alerts shown, as "title|message".
    std::vector<std::string> alerts() const {
        std::vector<std::string> shown;
        for (const auto& view : window->subviews())
            if (auto* alert = dynamic_cast<vnPlatform::AlertView*>(view.get()))
                shown.push_back(alert->title() + "|" + alert->message());
        return shown;
    }
    vnPlatform::AlertView* alert(size_t index) const {
        size_t at = 0;
        for (const auto& view : window->subviews())
            if (auto* a = dynamic_cast<vnPlatform::AlertView*>(view.get()); a && at++ == index) return a;
        return nullptr;
    }
};

}  // namespace sharetest
