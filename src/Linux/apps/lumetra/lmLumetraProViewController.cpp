#include "lumetra/lmLumetraProViewController.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Host/akHostSession.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmMoviePlayer.h"

extern char** environ;

using namespace vnPlatform;

namespace {

const char* const kTitle = "Pyxo Lumetra";
const char* const kCheckMark = "checkmark.png";
// The web page button's title at full size.
constexpr double kButtonFontSize = 15;

// Where the views stand for one kind of device held one way: the player,
// the caption, the button's centre, the first line, and where each line
// stands from the first.
struct Layout {
    Rect player, caption;
    Point buttonCentre;
    Rect label1;
    Point offsets[4];
};

const Layout kPadPortrait{{66, 200, 640, 360},
                          {66, 84, 640, 62},
                          {384, 964},
                          {80, 640, 280, 100},
                          {{0, 0}, {0, 105}, {360, 0}, {360, 105}}};
const Layout kPhonePortrait{{36, 110, 256, 144},
                            {13, 45, 295, 52},
                            {160, 446},
                            {34, 265, 270, 30},
                            {{0, 0}, {0, 35}, {0, 70}, {0, 105}}};
const Layout kPadLandscape{{360, 200, 640, 360},
                           {221, 82, 582, 62},
                           {512, 700},
                           {64, 230, 280, 70},
                           {{0, 0}, {0, 75}, {0, 150}, {0, 225}}};
const Layout kPhoneLandscape{{218, 88, 256, 144},
                             {30, 32, 428, 37},
                             {240, 286},
                             {34, 74, 180, 40},
                             {{0, 0}, {0, 45}, {0, 90}, {0, 135}}};

const Layout& layoutFor(bool pad, int orientation) {
    if (Screen::isPortrait(orientation)) return pad ? kPadPortrait : kPhonePortrait;
    return pad ? kPadLandscape : kPhoneLandscape;
}

// An address a browser opens and xdg-open takes for no option: http or
// https, no blanks or control characters.
bool isWebAddress(const std::string& address) {
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if ((scheme != "http" && scheme != "https") || address.compare(scheme.size(), 3, "://") != 0)
        return false;
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
    return address.size() > scheme.size() + 3;
}

void reportBrowser(const std::string& address, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    Log::problem("xdg-open could not open the web page " + address +
                 " (no browser found? $BROWSER names one)");
}

}  // namespace

std::string lmLumetraProViewController::introMoviePath() {
    return Paths::bundleResources() + "/UI/Pyxo Lumetra Intro - Wi-Fi.m4v";
}

lmLumetraProViewController::lmLumetraProViewController(lmAppDelegate& app, std::string moviePath)
    : mApp(app), mMoviePath(std::move(moviePath)) {}

lmLumetraProViewController::~lmLumetraProViewController() {
    stopObserving();
    releasePlayer();
}

// The screen's own texts and pictures, placed as on a pad held upright; the
// layout places them for the device.
void lmLumetraProViewController::loadView() {
    auto v = std::make_shared<View>(Screen::main().bounds());
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);

    mPlayerView = std::make_shared<View>(kPadPortrait.player);
    mPlayerView->setBackgroundColor(Color::black());
    v->addSubview(mPlayerView);

    mCaption = std::make_shared<Label>(kPadPortrait.caption,
                                       "Pyxo Lumetra Pro turns any 3D model into parts you cut and build");
    mCaption->setTextColor(Color::white());
    mCaption->setAlignment(TextAlignment::Center);
    // As many lines as the width it is given takes.
    mCaption->setNumberOfLines(0);
    v->addSubview(mCaption);

    const char* const lines[4] = {"Import your own 3D models", "Radial, stacked and interlocked slices",
                                  "Cutting plans for any sheet", "Laser-cut parts ordered online"};
    for (int i = 0; i < 4; ++i) {
        const Layout& at = kPadPortrait;
        const Rect frame(at.label1.origin.x + at.offsets[i].x, at.label1.origin.y + at.offsets[i].y,
                         at.label1.size.width, at.label1.size.height);
        mLabels[i] = std::make_shared<Label>(frame, lines[i]);
        mLabels[i]->setTextColor(Color::white());
        mLabels[i]->setNumberOfLines(0);
        v->addSubview(mLabels[i]);
        mChecks[i] =
            std::make_shared<ImageView>(kCheckMark, Rect(frame.origin.x - 29, frame.origin.y, 24, 24));
        v->addSubview(mChecks[i]);
    }

    mButton = std::make_shared<Button>(Rect(0, 0, 320, 44), "Visit the Pyxo Lumetra Pro Web Page");
    mButton->setCenter(kPadPortrait.buttonCentre);
    std::weak_ptr<ViewController> self = weak_from_this();
    mButton->addTarget(ControlEvent::TouchUpInside, [self](Control&) {
        if (auto me = self.lock()) static_cast<lmLumetraProViewController&>(*me).loadWebPage();
    });
    v->addSubview(mButton);
    setView(v);
}

void lmLumetraProViewController::viewDidLoad() {
    if (akHost::Session* session = mApp.session()) {
        mPlayer = std::make_unique<lmMoviePlayerController>(session->runLoop(), mMoviePath);
        mPlayer->prepareToPlay();
        mPlayer->view()->setFrame(mPlayerView->bounds());
        mPlayer->view()->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
        mPlayer->setRepeatMode(lmMoviePlayerController::RepeatMode::One);
        mPlayer->setShouldAutoplay(true);
        mPlayerView->addSubview(mPlayer->view());
    }
    std::weak_ptr<ViewController> self = weak_from_this();
    mObserver =
        NotificationCenter::defaultCenter().addObserver(kWillExitFullscreen, [self](const std::string&) {
            if (auto me = self.lock()) static_cast<lmLumetraProViewController&>(*me).fullScreenExit();
        });

    // Each keeps its face; the lines take the first line's.
    setTextScale(1);

    mCaption->sizeToFit();
    for (const auto& label : mLabels) label->sizeToFit();
    for (const auto& check : mChecks) check->sizeToFit();
    mButton->sizeToFit();
}

void lmLumetraProViewController::viewWillAppear(bool) {
    setTitle(kTitle);
    layoutForOrientation(interfaceOrientation(), 0);
}

void lmLumetraProViewController::willAnimateRotation(int orientation, double duration) {
    layoutForOrientation(orientation, duration);
}

void lmLumetraProViewController::fullScreenExit() { layoutForOrientation(interfaceOrientation(), 0); }

void lmLumetraProViewController::setTextScale(double scale) {
    mTextScale = scale;
    const bool pad = Screen::main().isPad();
    mCaption->setFont(Font{mCaption->font().face, (pad ? 21.0 : 14.0) * scale});
    const std::string face = mLabels[0]->font().face;
    for (const auto& label : mLabels) label->setFont(Font{face, (pad ? 18.0 : 12.0) * scale});
    // The button's title with them: a window narrower than the title would
    // cut it at both edges.
    mButton->setFont(Font{mButton->font().face, kButtonFontSize * scale});
    mButton->sizeToFit();
}

void lmLumetraProViewController::layoutForOrientation(int orientation, double duration) {
    if (!mPlayerView) return;
    const bool pad = Screen::main().isPad();
    setTextScale(1);
    const Layout& at = layoutFor(pad, orientation);
    Label* const labels[4] = {mLabels[0].get(), mLabels[1].get(), mLabels[2].get(), mLabels[3].get()};
    Rect player = at.player, caption = at.caption, lines[4];
    Point button = at.buttonCentre;
    Size mark = markSize();
    for (int i = 0; i < 4; ++i) {
        const Point origin{at.label1.origin.x + at.offsets[i].x, at.label1.origin.y + at.offsets[i].y};
        const Size text = labels[i]->sizeThatFits(at.label1.size);
        lines[i] = Rect(origin.x, origin.y, text.width, text.height);
    }
    // The device's layout where the window shows all of it whole; else one
    // laid out in the room the window gives.
    const Size size = view() ? view()->bounds().size : Screen::main().bounds().size;
    const Size buttonSize = mButton->bounds().size;
    const Rect room = roomBetweenBars(Rect(0, 0, size.width, size.height), bars());
    // Every frame between the bars, at the device's size too (issue 193:
    // turned on a phone the caption stood under the navigation bar); the
    // texts at the device's size are its own.
    const auto inside = [&room](const Rect& r) { return r.intersection(room) == r; };
    const Size device = pad ? Size{768, 1024} : Size{320, 480};
    const bool deviceSize =
        size == (Screen::isPortrait(orientation) ? device : Size{device.height, device.width});
    bool fits =
        inside(player) && inside(caption) &&
        (deviceSize || mCaption->sizeThatFits({caption.size.width, 0}).height <= caption.size.height) &&
        inside(Rect(button.x - buttonSize.width / 2, button.y - buttonSize.height / 2, buttonSize.width,
                    buttonSize.height));
    for (int i = 0; i < 4 && fits; ++i)
        fits = inside(lines[i]) &&
               (deviceSize || lines[i].size == labels[i]->sizeThatFits({at.label1.size.width, 0}));
    // A window larger than a pad's screen that holds the device's shows the
    // device's layout in its middle.
    const Size turned = Screen::isPortrait(orientation) ? device : Size{device.height, device.width};
    const Size padScreen = Screen::isPortrait(orientation) ? Size{768, 1024} : Size{1024, 768};
    if (size.width >= turned.width && size.height >= turned.height &&
        (size.width > padScreen.width || size.height > padScreen.height)) {
        const double dx = std::floor((size.width - turned.width) / 2),
                     dy = std::floor((size.height - turned.height) / 2);
        const auto move = [dx, dy](Rect& r) { r.origin = {r.origin.x + dx, r.origin.y + dy}; };
        move(player);
        move(caption);
        for (Rect& line : lines) move(line);
        button = {button.x + dx, button.y + dy};
    } else if (!fits) {
        layoutInRoom(room, Screen::isPortrait(orientation), player, caption, button, lines, mark);
    }
    View::animate(duration, [&] {
        mPlayerView->setFrame(player);
        mCaption->setFrame(caption);
        mButton->setCenter(button);
        for (int i = 0; i < 4; ++i) {
            labels[i]->setFrame(lines[i]);
            // 5 points left of its line, their tops level.
            mChecks[i]->setFrame(
                Rect(lines[i].origin.x - mark.width - 5, lines[i].origin.y, mark.width, mark.height));
        }
    });
}

// The check marks' own size: the largest of their pictures.
Size lmLumetraProViewController::markSize() const {
    Size mark;
    for (const auto& c : mChecks) {
        const Size own = c->sizeThatFits({});
        mark = {std::max(mark.width, own.width), std::max(mark.height, own.height)};
    }
    return mark;
}

// The caption across the top in as many lines as it takes, the button at
// the foot, and between them, about the middle, the clip (16:9, no wider
// than on the device) with the four lines: under it upright, in a column
// beside it on its side. Where the lines do not fit the room between, the
// texts are set smaller until they do.
void lmLumetraProViewController::layoutInRoom(const Rect& room, bool portrait, Rect& player, Rect& caption,
                                              Point& button, Rect (&lines)[4], Size& mark) {
    for (double scale = 1;; scale *= 0.9) {
        setTextScale(scale);
        if (placeInRoom(room, portrait, player, caption, button, lines, mark) || scale < 0.3) return;
    }
}

bool lmLumetraProViewController::placeInRoom(const Rect& room, bool portrait, Rect& player, Rect& caption,
                                             Point& button, Rect (&lines)[4], Size& mark) const {
    const bool pad = Screen::main().isPad();
    // Upright the lines stand under the clip and take their height from
    // it: their rows (check marks, gaps) and the margins shrink with the
    // texts, so the clip keeps a third of the room between the caption and
    // the button. (At full size the rows and margins of a 240 x 320 window
    // left the clip a speck of 7 x 4 points.)
    const double rows = portrait ? mTextScale : 1;
    const double M = std::round((pad ? 20 : 10) * rows);
    const double W = room.size.width;
    const double width = std::max(1.0, W - 2 * M);
    caption = {M, room.minY() + M / 2, width, mCaption->sizeThatFits({width, 0}).height};
    const Size buttonSize = mButton->bounds().size;
    button = {W / 2, room.maxY() - M - buttonSize.height / 2};
    // The room between the caption and the button.
    const double top = caption.maxY() + M, bottom = button.y - buttonSize.height / 2 - M;
    const double band = bottom - top;
    // The lines, each as wide as it needs within its column, 5 points and a
    // check mark in from the column's left; a line stands as high as its
    // check mark at least.
    const Size own = markSize();
    mark = {std::round(own.width * rows), std::round(own.height * rows)};
    const double indent = mark.width + 5;
    const double gap = M / 2;
    Size text[4];
    double widest = 0, stack = 0;
    const auto measure = [&](double column) {
        widest = stack = 0;
        for (int i = 0; i < 4; ++i) {
            text[i] = mLabels[i]->sizeThatFits({column, 0});
            widest = std::max(widest, text[i].width);
            stack += std::max(text[i].height, mark.height) + (i ? gap : 0);
        }
    };
    const double most = pad ? 640 : 256;
    // The clip's size within w by h, at its own shape.
    const auto fit = [most](double w, double h) {
        const double across = std::max(0.0, std::min({most, w, h * 16 / 9}));
        return Size{across, across * 9 / 16};
    };
    double x = 0, y = 0;
    bool clipLargeEnough = true;
    if (portrait) {
        measure(std::max(1.0, width - indent));
        const Size clip = fit(width, band - stack - M);
        clipLargeEnough = clip.height >= fit(width, band / 3).height;
        // The clip and the lines under it, about the middle of the room.
        const double block = clip.height + M + stack;
        player = {(W - clip.width) / 2, top + std::max(0.0, (band - block) / 2), clip.width, clip.height};
        x = std::max(M, (W - indent - widest) / 2) + indent;
        y = player.maxY() + M;
    } else {
        // The narrowest column that holds the lines within the room's
        // height, so the clip beside them is as large as it can be.
        double column = std::max(1.0, std::floor(width * 0.4) - indent);
        measure(column);
        while (stack > band && column + 10 <= width - indent) {
            column += 10;
            measure(column);
        }
        const Size clip = fit(width - indent - widest - M, band);
        // The column and the clip side by side, about the middle.
        const double block = indent + widest + (clip.width > 0 ? M + clip.width : 0);
        x = M + std::max(0.0, (width - block) / 2) + indent;
        y = top + std::max(0.0, (band - stack) / 2);
        player = {x + widest + M, top + (band - clip.height) / 2, clip.width, clip.height};
    }
    // Whole points, so each check mark stands exactly 5 points from its line.
    x = std::round(x);
    y = std::round(y);
    for (int i = 0; i < 4; ++i) {
        lines[i] = {x, y, text[i].width, text[i].height};
        y += std::round(std::max(text[i].height, mark.height) + gap);
    }
    return stack <= band - (portrait ? M : 0) && band > 0 && clipLargeEnough && buttonSize.width <= W;
}

std::string lmLumetraProViewController::webPageAddress() const {
    UserDefaults& defaults = mApp.userDefaults();
    const std::string address = defaults.contains(kWebPageKey) ? defaults.getString(kWebPageKey) : "";
    return address.empty() ? kWebPageDefault : address;
}

void lmLumetraProViewController::loadWebPage() {
    const std::string address = webPageAddress();
    if (!isWebAddress(address)) {
        Log::problem("the web page address \"" + address + "\" (the setting " + kWebPageKey +
                     ") is not an http or https address; nothing was opened");
        return;
    }
    // No shell: the address is one argument whatever it holds.
    const char* const argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    const int started =
        posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (started != 0) {
        Log::problem("cannot start xdg-open to open the web page " + address + ": " + std::strerror(started));
        return;
    }
    akHost::Session* session = mApp.session();
    if (!session) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        reportBrowser(address, status);
        return;
    }
    // xdg-open may wait for the browser it starts: the screen goes on, and
    // its end is looked for on later passes.
    RunLoop& loop = session->runLoop();
    auto timer = std::make_shared<RunLoop::TimerId>(0);
    *timer = loop.addTimer(0.1, true, [&loop, timer, pid, address] {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) return;
        loop.removeTimer(*timer);
        if (ended == pid) reportBrowser(address, status);
    });
}

void lmLumetraProViewController::stopObserving() {
    if (mObserver) NotificationCenter::defaultCenter().removeObserver(mObserver);
    mObserver = 0;
}

void lmLumetraProViewController::releasePlayer() {
    if (!mPlayer) return;
    mPlayer->stop();
    mPlayer->view()->removeFromSuperview();
    mPlayer.reset();
}

void lmLumetraProViewController::viewDidUnload() {
    stopObserving();
    releasePlayer();
    mPlayerView.reset();
    mCaption.reset();
    for (auto& label : mLabels) label.reset();
    for (auto& check : mChecks) check.reset();
    mButton.reset();
}
