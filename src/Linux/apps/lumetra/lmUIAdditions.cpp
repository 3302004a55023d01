/*
 * Fits labels to their text, covers slow openings with a busy wheel, raises the alert for a failed
 * opening, finds the application's folders, probes a host over TCP and decodes PNG bytes. The
 * wheel functions work as a pair: the caller keeps the pointer from openWithBusyWheel and later
 * hands it to removeBusyWheel. The folder object caches its paths, the download folder being built
 * on the application folder. The network check blocks its caller, with one deadline for all the
 * addresses it tries.
 */
#include "lumetra/lmUIAdditions.h"

#include <fcntl.h>
#include <netdb.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Platform/UI/vnUIAlerts.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"

using namespace vnPlatform;
namespace fs = std::filesystem;

void resizeToFitWidth(Label& label, double width, int lines, LineBreak mode) {
    label.setLineBreakMode(mode);
    // The text broken within the width, then cut to the lines that fit.
    label.setNumberOfLines(0);
    std::vector<std::string> broken = label.lines(width);
    label.setNumberOfLines(lines);
    // Five broken lines with lines at 2 leave the first two. A limit of 0 or less keeps them all,
    // and the test also keeps a negative number out of the size_t cast.
    if (lines > 0 && broken.size() > size_t(lines)) broken.resize(size_t(lines));
    std::string text;
    for (const std::string& line : broken) text += (text.empty() ? "" : "\n") + line;
    const Size size = text.empty() ? Size() : Screen::main().measureText(text, label.font());
    const Rect f = label.frame();
    // Rounded up so the text is not clipped by a fraction: 41.2 by 17.5 becomes 42 by 18.
    label.setFrame(Rect(f.origin.x, f.origin.y, std::ceil(size.width), std::ceil(size.height)));
}

std::shared_ptr<ActivityIndicator> openWithBusyWheel(RunLoop& loop, View& parent, const Rect& frame,
                                                     std::weak_ptr<ViewController> screen,
                                                     std::function<void(ViewController&)> open) {
    auto wheel = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::WhiteLarge);
    wheel->setFrame(frame);
    wheel->setBackgroundColor(Color::black(0.5f));
    wheel->layer().setCornerRadius(8);
    parent.addSubview(wheel);
    wheel->startAnimating();
    // The queued call holds the screen weakly, so waiting does not keep it alive; the lock then
    // holds it while open runs. The wheel is not taken away here, even after open returns.
    loop.postAfterFrame([screen = std::move(screen), open = std::move(open)] {
        if (auto alive = screen.lock()) open(*alive);
    });
    return wheel;
}

// Taken by reference so that the caller's pointer is cleared too and a second call does nothing.
void removeBusyWheel(std::shared_ptr<ActivityIndicator>& wheel) {
    if (!wheel) return;
    wheel->stopAnimating();
    wheel->removeFromSuperview();
    wheel.reset();
}

void alertUnableToOpen(const std::string& kind, const std::string& path, const std::string& why) {
    std::string noun = kind;
    // Through unsigned char because tolower is undefined for negative values, which bytes beyond
    // ASCII can be where char is signed.
    for (char& c : noun) c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::string file = fs::path(path).filename().string();
    // The reason lands in mid-sentence and gets its full stop here, so why should come without
    // one.
    const std::string message =
        why.empty() ? "The " + noun + " " + file + " could not be read. Its file may be damaged."
                    : "The " + noun + " " + file + " could not be opened: " + why + ".";
    std::make_shared<AlertView>("Unable to Open " + kind, message, "OK")->show();
}

void resizeToFitWidth(Label& label, double width, LineBreak mode) {
    const Rect f = label.frame();
    label.setFrame(Rect(f.origin.x, f.origin.y, width, 0));
    label.setLineBreakMode(mode);
    label.setNumberOfLines(0);
    label.sizeToFit();
}

lmApplicationFolders& lmApplicationFolders::shared() {
    static lmApplicationFolders folders;
    return folders;
}

// An empty string means not found yet, so a failed lookup is repeated at the next call. The
// reference is to the member and shows a path found later.
const std::string& lmApplicationFolders::applicationDirectory() {
    if (mApplication.empty()) mApplication = Paths::applicationSupport(mIdentifier);
    return mApplication;
}

const std::string& lmApplicationFolders::downloadDirectory() {
    if (!mDownloads.empty()) return mDownloads;
    const std::string& application = applicationDirectory();
    if (application.empty()) return mDownloads;
    const fs::path folder = fs::path(application) / "Downloads";
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        // Makes one level only, which is enough because applicationDirectory() has answered with
        // the parent.
        fs::create_directory(folder, ec);
        // Catches a name still not leading to a folder although no error was reported, so it is
        // logged and not cached.
        if (!ec && !fs::is_directory(folder)) ec = std::make_error_code(std::errc::not_a_directory);
        if (ec) {
            Log::problem("### Failed to create download directory " + folder.string() + ": " + ec.message());
            return mDownloads;
        }
    }
    mDownloads = folder.string();
    return mDownloads;
}

namespace {

// Connects one address without blocking for longer than the time left.
bool connects(const addrinfo& address, std::chrono::steady_clock::time_point until) {
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait is left to poll,
    // which can be limited.
    const int fd =
        ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return false;
    bool open = ::connect(fd, address.ai_addr, address.ai_addrlen) == 0;
    if (!open && errno == EINPROGRESS) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLOUT, 0};
        // The time left must be above zero, since a negative timeout would make poll wait without
        // end. A timeout or an error of poll leaves open false.
        if (left.count() > 0 && ::poll(&p, 1, int(left.count())) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            // Being writable only says the attempt has ended; SO_ERROR tells whether it succeeded
            // or was, say, refused.
            open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    ::close(fd);
    return open;
}

}  // namespace

bool haveInternetConnection(const std::string& host, int port, double timeout) {
    if (host.empty() || port <= 0 || port > 65535) return false;
    // Fixed before the name lookup and shared by the addresses: with 3 seconds, if lookup and a
    // first address use 2, the next has about 1. A negative timeout counts as 0.
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(static_cast<long long>(std::max(0.0, timeout) * 1000));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool reached = false;
    for (addrinfo* a = found; a && !reached; a = a->ai_next) reached = connects(*a, until);
    ::freeaddrinfo(found);
    return reached;
}

bool haveInternetConnection() { return haveInternetConnection(kReachabilityHost); }

vnPlatform::Bitmap decodePNG(const std::vector<unsigned char>& bytes) {
    vnPlatform::Bitmap picture;
    if (bytes.empty()) return picture;
    // Zeroed because libpng expects a null opaque pointer and a set version before reading begins.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return picture;
    // Chosen before the size is worked out, as PNG_IMAGE_SIZE depends on it: four bytes a pixel,
    // so 10 by 10 takes 400.
    image.format = PNG_FORMAT_RGBA;
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        // A fresh bitmap, so that partly decoded pixels are not handed out.
        return vnPlatform::Bitmap();
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    return picture;
}
