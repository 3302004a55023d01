#pragma once

// The share screens no screen of the program leads to, shown on request
// (the driver's present line) as their presenters would show them: each
// entry of the table sets up its screen's properties, data source and
// delegate from the files it is given, and the delegate then shows the
// screen over the others, modally on a phone and as a popover on a pad.
// One entry per screen, each presenter in a file of its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIViewController.h"

namespace vnPlatform {
class RunLoop;
class SecretStore;
class UserDefaults;
class Window;
}  // namespace vnPlatform

// What a presenter works with; all of it outlives the screen it makes.
struct lmPresentContext {
    vnPlatform::RunLoop& loop;
    vnPlatform::UserDefaults& defaults;
    vnPlatform::SecretStore& secrets;
    // As given, each one readable.
    std::vector<std::string> files;
    // Takes the screen away again, as its popover or modal presentation does.
    std::function<void()> dismiss;
};

struct lmPresenter {
    const char* name;   // the word the present line names it by
    const char* files;  // what it takes, for the usage: "IMAGE.png...", "VIDEO"
    // The screen set up, or null with the reason in problem (files that do
    // not suit it).
    std::shared_ptr<vnPlatform::ViewController> (*present)(lmPresentContext& context, std::string& problem);
};

// Every presenter, in the order the usage lists them.
const std::vector<lmPresenter>& lmPresenters();
// Null for a name no presenter has.
const lmPresenter* lmFindPresenter(const std::string& name);

// The presenters' own.
std::shared_ptr<vnPlatform::ViewController> lmPresentFacebook(lmPresentContext& context,
                                                              std::string& problem);
std::shared_ptr<vnPlatform::ViewController> lmPresentYouTube(lmPresentContext& context, std::string& problem);
std::shared_ptr<vnPlatform::ViewController> lmPresentDropboxExport(lmPresentContext& context,
                                                                   std::string& problem);
std::shared_ptr<vnPlatform::ViewController> lmPresentDropboxImport(lmPresentContext& context,
                                                                   std::string& problem);
std::shared_ptr<vnPlatform::ViewController> lmPresentFlickr(lmPresentContext& context, std::string& problem);

// A screen shown over the window's others: on a pad centred at its own
// size over a dimmed window, on a phone filling the window.
class lmPresentation {
public:
    ~lmPresentation();
    void show(vnPlatform::Window& window, std::shared_ptr<vnPlatform::ViewController> screen);
    // Takes the screen off the window. The screen itself stays until the
    // next show or the end: it may be the one asking.
    void dismiss();
    const std::shared_ptr<vnPlatform::ViewController>& screen() const { return mScreen; }
    bool isShown() const { return mBackdrop != nullptr; }

private:
    std::shared_ptr<vnPlatform::ViewController> mScreen;
    std::shared_ptr<vnPlatform::View> mBackdrop;
};
