#pragma once

// Small helpers beside the screens: sizing a label to a width, a busy
// wheel over what a tap opens, a PNG thumbnail as a picture, the
// application's own folders, and whether a host can be reached.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIViewController.h"
#include "Platform/vnPlatformRunLoop.h"

// Sizes the label to its text within width and lines lines of its font (the
// origin stays), with that line breaking.
void resizeToFitWidth(vnPlatform::Label& label, double width, int lines, vnPlatform::LineBreak mode);
// The same on as many lines as the text needs.
void resizeToFitWidth(vnPlatform::Label& label, double width, vnPlatform::LineBreak mode);

// What a tap on a thumbnail opens, opened as the screens open long work: a
// large white busy wheel over frame in parent (on black at half alpha, its
// corners rounded by 8), then open once a frame has shown it (the pass
// after the next frame, postAfterFrame), and only if the screen still
// lives. Answers the wheel.
std::shared_ptr<vnPlatform::ActivityIndicator> openWithBusyWheel(
    vnPlatform::RunLoop& loop, vnPlatform::View& parent, const vnPlatform::Rect& frame,
    std::weak_ptr<vnPlatform::ViewController> screen, std::function<void(vnPlatform::ViewController&)> open);
// Stops the wheel and takes it away; nothing when there is none.
void removeBusyWheel(std::shared_ptr<vnPlatform::ActivityIndicator>& wheel);

// The alert "Unable to Open Project" (kind "Project", or "Kit") for the file
// at path that did not open: its name and why, the project reader's reason
// as plans --open tells it ("The project p.plyx could not be opened: the
// project's kerf must be ..."), or with no reason that it may be damaged.
void alertUnableToOpen(const std::string& kind, const std::string& path, const std::string& why);

// The application's support and download folders, worked out once and kept;
// a folder that cannot be made gives "" and is tried again at the next call.
class lmApplicationFolders {
public:
    // The folder "lumetra" among the user's data folders ($XDG_DATA_HOME,
    // else $HOME/.local/share), read when first asked.
    explicit lmApplicationFolders(std::string identifier = "lumetra") : mIdentifier(std::move(identifier)) {}
    // The process's own.
    static lmApplicationFolders& shared();

    // Made with the folders above it.
    const std::string& applicationDirectory();
    // applicationDirectory()/Downloads; when it cannot be made the reason is
    // logged with "### Failed to create download directory ".
    const std::string& downloadDirectory();

private:
    std::string mIdentifier;
    std::string mApplication;
    std::string mDownloads;
};

// Whether a TCP connection to host (a name or an address) at port opens
// within timeout seconds.
bool haveInternetConnection(const std::string& host, int port = 80, double timeout = 3.0);
// The same with the public host the application checks.
inline constexpr const char* kReachabilityHost = "www.torvanex.com";
bool haveInternetConnection();

// PNG bytes (a document's thumbnail) as a picture, top row first; empty
// when they do not decode.
vnPlatform::Bitmap decodePNG(const std::vector<unsigned char>& bytes);
