// Every screen and overlay lumetra shows, reached as a user reaches it, in
// narrow, short, wide and turned windows and at the devices' sizes: each
// visible control, label and picture lies inside the window and, unless it
// is a bar's own or stands over the whole window (an alert, a presented
// screen), clear of the bars; no two texts print over each other. (Issue
// 193: content sized for one shape of window.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/vnMarketplace.h"
#include "Online/vnMarketplaceSignInViewController.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUIWebView.h"
#include "ScreenAppSupport.h"
#include "lumetra/lmExportPlansViewController.h"
#include "lumetra/lmWebViewController.h"

namespace fs = std::filesystem;
using namespace vnPlatform;
using vnOnline::vnMarketplace;
using vnOnline::vnMarketplaceSignInViewController;

namespace everyscreen {

// One thing a user sees, where it shows in the window.
struct Shown {
    std::string what;
    Rect at;                // what of it shows, inside the clipping views above it
    bool text = false;      // the rectangle the text's ink takes
    bool barsOwn = false;   // part of a navigation bar or a tool bar
    std::size_t group = 0;  // the window's subview it stands in
    bool cut = false;       // clipped by a view that is no list
    // The box of the nearest view above it whose colour hides what lies
    // behind, and how many things were shown before that box.
    Rect cover;
    std::size_t coverFrom = 0;
};

Rect boxOf(const Affine& toWindow, const Rect& r) {
    const Point a = toWindow.apply(r.origin), b = toWindow.apply({r.maxX(), r.minY()});
    const Point c = toWindow.apply({r.minX(), r.maxY()}), d = toWindow.apply({r.maxX(), r.maxY()});
    const double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
    const double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
    return {x0, y0, x1 - x0, y1 - y0};
}

// Where a label's lines are drawn in its bounds, as it paints them.
Rect textInk(const Label& label) {
    const Rect b = label.bounds();
    const Size s = label.sizeThatFits({label.numberOfLines() == 1 ? -1 : b.size.width, -1});
    double x = b.minX();
    if (label.alignment() == TextAlignment::Center) x += std::round((b.size.width - s.width) / 2);
    if (label.alignment() == TextAlignment::Right) x += b.size.width - s.width;
    return {x, b.minY() + std::round((b.size.height - s.height) / 2), s.width, s.height};
}

std::string rectText(const Rect& r) {
    std::ostringstream s;
    s << "(" << r.minX() << "," << r.minY() << " " << r.size.width << "x" << r.size.height << ")";
    return s.str();
}

// No clip: what runs out of the window is seen whole.
const Rect kEverywhere{-1e9, -1e9, 2e9, 2e9};

class Gather {
public:
    explicit Gather(Window& window) : mWindow(window) {
        window.layoutIfNeeded();
        for (std::size_t g = 0; g < window.subviews().size(); ++g)
            visit(*window.subviews()[g]->layerPtr(), window.subviews()[g]->layer().toSuperlayer(),
                  kEverywhere, g, false, false);
    }
    std::vector<Shown> shown;
    std::vector<Rect> bars;
    std::vector<std::string> mOverflows;

private:
    void add(std::string what, const Rect& at, const Rect& clip, bool cutByNonList, std::size_t group,
             bool barsOwn, bool text = false) {
        if (at.size.width <= 0 || at.size.height <= 0) return;
        // In a list, a thing larger than the list never shows whole, however
        // it is scrolled (issue 193: the kits' cells in a wide, short window).
        if (mList && (at.size.width > mList->size.width + 0.5 || at.size.height > mList->size.height + 0.5))
            mOverflows.push_back(what + " at " + rectText(at) + " is larger than its list " +
                                 rectText(*mList));
        const Rect seen = at.intersection(clip);
        if (seen.isEmpty() && !cutByNonList) return;  // scrolled out of its list
        const bool cut = cutByNonList && (seen.minX() > at.minX() + 0.5 || seen.maxX() < at.maxX() - 0.5 ||
                                          seen.minY() > at.minY() + 0.5 || seen.maxY() < at.maxY() - 0.5);
        shown.push_back(
            {std::move(what), cutByNonList ? at : seen, text, barsOwn, group, cut, mCover, mCoverFrom});
    }
    void visit(Layer& layer, const Affine& toWindow, Rect clip, std::size_t group, bool inBar,
               bool clippedByNonList) {
        if (layer.isHidden() || layer.opacity() < 0.01f) return;
        View* v = layer.view();
        const Rect box = boxOf(toWindow, layer.bounds());
        const bool bar = dynamic_cast<NavigationBar*>(v) || dynamic_cast<Toolbar*>(v);
        if (bar) bars.push_back(box);
        inBar = inBar || bar;
        if (auto* label = dynamic_cast<Label*>(v)) {
            // A label that clips its text (a bar's long title) shows what its box holds.
            const Rect ink =
                label->clipsToBounds() ? textInk(*label).intersection(label->bounds()) : textInk(*label);
            // Lines past the label's own box stand outside it (a question's
            // last word below its dark box).
            const Rect own = label->bounds();
            if (!label->text().empty() && !label->clipsToBounds() &&
                (ink.minX() < own.minX() - 1 || ink.maxX() > own.maxX() + 1 || ink.minY() < own.minY() - 1 ||
                 ink.maxY() > own.maxY() + 1))
                mOverflows.push_back("label \"" + label->text() + "\" at " + rectText(boxOf(toWindow, ink)) +
                                     " runs out of its box " + rectText(box));
            if (!label->text().empty())
                add("label \"" + label->text() + "\"", boxOf(toWindow, ink), clip, clippedByNonList, group,
                    inBar, true);
        } else if (auto* button = dynamic_cast<Button*>(v)) {
            add("button \"" + (button->title().empty() ? button->imageName() : button->title()) + "\"", box,
                clip, clippedByNonList, group, inBar);
            if (!button->title().empty()) {
                const Size s = Screen::main().measureText(button->title(), button->font());
                const Rect b = button->bounds();
                add("title \"" + button->title() + "\"",
                    boxOf(toWindow,
                          {b.minX() + std::round((b.size.width - s.width) / 2),
                           b.minY() + std::round((b.size.height - s.height) / 2), s.width, s.height}),
                    clip, clippedByNonList, group, inBar, true);
            }
        } else if (dynamic_cast<Control*>(v) || dynamic_cast<ActivityIndicator*>(v) ||
                   dynamic_cast<ProgressView*>(v)) {
            add("control", box, clip, clippedByNonList, group, inBar);
        } else if (dynamic_cast<WebView*>(v)) {
            // A page is read whole: none of it under a bar or out of the window.
            add("page", box, clip, clippedByNonList, group, inBar);
        } else if (!layer.contentsImage().empty() && box != mWindow.bounds()) {
            // A picture as large as the window is its backdrop (the plans'
            // renders are drawn into one; the test checks where they stand).
            add("picture " + layer.contentsImage(), box, clip, clippedByNonList, group, inBar);
        }
        const Rect outerCover = mCover;
        const std::size_t outerFrom = mCoverFrom;
        if (v && layer.backgroundColor().a >= 0.75f) mCover = box, mCoverFrom = shown.size();
        const std::optional<Rect> outerList = mList;
        if (dynamic_cast<ScrollView*>(v)) mList = box;
        if (layer.masksToBounds()) {
            clip = clip.intersection(box);
            clippedByNonList = clippedByNonList || !dynamic_cast<ScrollView*>(v);
        }
        for (const Layer::Ptr& sub : layer.sublayers())
            visit(*sub, sub->toSuperlayer().then(toWindow), clip, group, inBar, clippedByNonList);
        mCover = outerCover;
        mCoverFrom = outerFrom;
        mList = outerList;
    }
    std::optional<Rect> mList;  // the list it stands in
    Rect mCover;
    std::size_t mCoverFrom = 0;
    Window& mWindow;
};

// More than slack points of each in the other.
bool overlaps(const Rect& a, const Rect& b, double slack = 0.5) {
    return a.minX() < b.maxX() - slack && b.minX() < a.maxX() - slack && a.minY() < b.maxY() - slack &&
           b.minY() < a.maxY() - slack;
}

// What lies outside the window, under a bar it is not part of, cut by its
// box, or prints over another text.
std::vector<std::string> misfits(Window& window, const std::vector<Shown>& drawn) {
    Gather g(window);
    g.shown.insert(g.shown.end(), drawn.begin(), drawn.end());
    const Rect w = window.bounds();
    std::size_t barsGroup = 0;
    bool anyBar = false;
    for (const Shown& s : g.shown)
        if (s.barsOwn) barsGroup = s.group, anyBar = true;
    std::vector<std::string> faults = g.mOverflows;
    for (std::size_t i = 0; i < g.shown.size(); ++i) {
        const Shown& s = g.shown[i];
        if (s.at.minX() < w.minX() - 0.5 || s.at.minY() < w.minY() - 0.5 || s.at.maxX() > w.maxX() + 0.5 ||
            s.at.maxY() > w.maxY() + 0.5)
            faults.push_back(s.what + " at " + rectText(s.at) + " runs out of the window");
        if (s.cut) faults.push_back(s.what + " at " + rectText(s.at) + " is cut by its box");
        if (anyBar && !s.barsOwn && s.group == barsGroup)
            for (const Rect& bar : g.bars)
                if (overlaps(s.at, bar))
                    faults.push_back(s.what + " at " + rectText(s.at) + " is under a bar");
        if (!s.text) continue;
        for (std::size_t j = i + 1; j < g.shown.size(); ++j) {
            const Shown& t = g.shown[j];
            // A text's box holds its lines' leading: two points of it may meet the next.
            // Unless t stands on a box that hides s there.
            const Rect both = s.at.intersection(t.at);
            const bool hidden = t.coverFrom > i && t.cover.intersection(both) == both;
            if (t.text && t.group == s.group && overlaps(s.at, t.at, 2) && !hidden)
                faults.push_back(s.what + " prints over " + t.what);
        }
    }
    return faults;
}

class EveryScreen : public screenapp::LaunchedScreens {
protected:
    // A launch on settings, a library and a temporary folder of its own.
    struct Fresh {
        explicit Fresh(double& now) : app((own.path / "defaults.json").string(), now) {}
        testprog::ScratchFolder own{"lumetra-every-screen"};
        testenv::ScopedEnv data{"XDG_DATA_HOME", (own.path / "data").c_str()};
        // The order's secrets kept in the library folder, not the desktop's store.
        testenv::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
        testenv::ScopedEnv tmp{"TMPDIR",
                               [this] {
                                   fs::create_directories(own.path / "tmp");
                                   return (own.path / "tmp").string();
                               }()
                                   .c_str()};
        screenapp::FreshAppFolders folders;
        App app;
    };

    // The menu's item (0 the sketch, 1 the gallery, 2 the kits), as a click on it chooses.
    static void choose(App& app, int index) {
        auto& menu = static_cast<lmMainMenuController&>(*app.navigation().viewControllers().front());
        app.delegate.mainMenuControllerDidSelectItemAtIndex(menu, index);
        app.settle();
    }
    static void tap(App& app, const char* name) {
        ASSERT_TRUE(tapElement(app.window(), name)) << "nothing to tap called " << name;
        app.settle();
    }
    // Passes until done holds; bounded.
    static void until(App& app, const std::function<bool()>& done) {
        for (int pass = 0; pass < 4000 && !done(); ++pass) app.session.runLoop().runOnce(0.01);
        ASSERT_TRUE(done());
    }
    void addProjects(App& app) {
        const char* const kits[] = {"Vase.plyx", "Torus.plyx", "Star.plyx", "Heart.plyx"};
        for (int i = 0; i < 7; ++i)
            fs::copy_file(screenapp::kitPath(kits[i % 4]),
                          fs::path(app.delegate.getLibraryAppDir()) / ("p" + std::to_string(i) + ".plyx"));
    }
    static void assembly(App& app) {
        choose(app, 2);
        ASSERT_EQ(tapItem(app.window(), 0), "");
        until(app, [&] {
            auto* a = dynamic_cast<lmAssemblyViewController*>(app.top());
            return a && !a->introTimer();
        });
        app.settle();
    }
    static void plans(App& app) {
        ASSERT_NO_FATAL_FAILURE(assembly(app));
        tap(app, "Lumetra");
        until(app, [&] { return dynamic_cast<lmExportPlansViewController*>(app.top()) != nullptr; });
        app.settle();
    }
    static void stroke(App& app, Point from, Point to) {
        app.window().touchBegan(1, from);
        for (int k = 1; k <= 10; ++k)
            app.window().touchMoved(1,
                                    {from.x + (to.x - from.x) * k / 10, from.y + (to.y - from.y) * k / 10});
        app.window().touchEnded(1, to);
        app.settle();
    }
    void present(App& app, const char* name, std::vector<std::string> files) {
        std::string problem;
        ASSERT_TRUE(app.delegate.present(name, files, problem)) << problem;
        app.settle();
    }
    // A picture of the program's own, as the share screens take.
    static std::string picture() { return vnPlatform::Paths::bundleResources() + "/UI/btn_kits.png"; }

    // What a screen draws into a picture of its own: the plans' renders of
    // the model, in the navigation's view.
    static std::vector<Shown> drawn(App& app) {
        std::vector<Shown> pictures;
        if (auto* plans = dynamic_cast<lmExportPlansViewController*>(app.top()))
            for (int i = 0; i < 2; ++i) {
                Shown picture;
                picture.what = i ? "the model from above" : "the model from the side";
                picture.at = plans->view()->convertRectToWindow(plans->pictureFrame(i));
                picture.group = 1;  // the navigation's view, over the grid's
                pictures.push_back(picture);
            }
        return pictures;
    }
    // The cut layout's Export sheet, its choice pressed.
    static void exportChoice(App& app, const char* choice) {
        ASSERT_NO_FATAL_FAILURE(plans(app));
        ASSERT_EQ(tapToolbarItem(app.window(), 0), "");
        app.settle();
        tap(app, choice);
    }
    void market(App& app) {
        for (const char* key :
             {vnMarketplace::kMemberHostKey, vnMarketplace::kAPIHostKey, vnMarketplace::kUploadHostKey})
            app.defaults.setString(key, server.host());
        app.defaults.setString(vnMarketplace::kSchemeKey, "http");
    }
    onlinetest::Server server;

    struct Screen_ {
        const char* name;
        std::function<void(EveryScreen&, App&)> open;
    };
    std::vector<Screen_> screens();
};

std::vector<EveryScreen::Screen_> EveryScreen::screens() {
    return {
        {"menu", [](EveryScreen&, App&) {}},
        {"kits", [](EveryScreen&, App& app) { choose(app, 2); }},
        {"gallery",
         [](EveryScreen& t, App& app) {
             t.addProjects(app);
             choose(app, 1);
         }},
        {"gallery's delete question",
         [](EveryScreen& t, App& app) {
             t.addProjects(app);
             choose(app, 1);
             tap(app, "Delete");
             ASSERT_EQ(tapItem(app.window(), 0), "");
             app.settle();
             ASSERT_TRUE(findElement(app.window(), "Are you sure?").has_value());
         }},
        {"empty gallery", [](EveryScreen&, App& app) { choose(app, 1); }},
        {"sketch",
         [](EveryScreen&, App& app) {
             app.defaults.setBool("DidShowIntroSlide", true);
             choose(app, 0);
         }},
        {"sketch's help", [](EveryScreen&, App& app) { choose(app, 0); }},
        {"sketch's question",
         [](EveryScreen&, App& app) {
             app.defaults.setBool("DidShowIntroSlide", true);
             choose(app, 0);
             const Rect room = app.top()->contentRoom();
             const Point mid = room.center();
             const double d = std::min(room.size.width, room.size.height) / 4;
             stroke(app, {mid.x - 2 * d, mid.y}, {mid.x + d, mid.y});
             stroke(app, {mid.x - d / 2, mid.y - d}, {mid.x - d / 2, mid.y + d});
         }},
        {"About",
         [](EveryScreen&, App& app) {
             choose(app, 2);
             tap(app, "About Lumetra Pro");
         }},
        {"assembly", [](EveryScreen&, App& app) { assembly(app); }},
        {"sketch's assembly and its slicing sheet",
         [](EveryScreen& t, App& app) {
             app.defaults.setBool("DidShowIntroSlide", true);
             choose(app, 0);
             const Rect room = app.top()->contentRoom();
             const Point mid = room.center();
             const double d = std::min(room.size.width, room.size.height) / 4;
             stroke(app, {mid.x - d, mid.y - d}, {mid.x - d, mid.y + d});
             stroke(app, {mid.x - d, mid.y + d}, {mid.x + d / 2, mid.y + d});
             // The bars come back a moment after the finger lifts.
             t.now += 1;
             app.settle();
             tap(app, "Next");
             until(app, [&] {
                 auto* a = dynamic_cast<lmAssemblyViewController*>(app.top());
                 return a && !a->introTimer();
             });
             app.settle();
             ASSERT_EQ(tapToolbarItem(app.window(), 0), "");
             app.settle();
             ASSERT_TRUE(findElement(app.window(), "Choose Slicing Method").has_value());
         }},
        {"the plans' save question",
         [](EveryScreen&, App& app) {
             ASSERT_NO_FATAL_FAILURE(plans(app));
             tap(app, "Done");
             ASSERT_TRUE(findElement(app.window(), "Save Project?").has_value());
         }},
        {"cut layout", [](EveryScreen&, App& app) { plans(app); }},
        {"export sheet",
         [](EveryScreen&, App& app) {
             ASSERT_NO_FATAL_FAILURE(plans(app));
             ASSERT_EQ(tapToolbarItem(app.window(), 0), "");
             app.settle();
         }},
        {"order's sign-in",
         [](EveryScreen& t, App& app) {
             t.market(app);
             ASSERT_NO_FATAL_FAILURE(exportChoice(app, "Order Laser Cut Parts"));
             until(app,
                   [&] { return dynamic_cast<vnMarketplaceSignInViewController*>(app.top()) != nullptr; });
         }},
        {"order's busy overlay",
         [](EveryScreen& t, App& app) {
             t.market(app);
             // As an earlier sign-in leaves it; the upload's answer comes late.
             const fs::path secrets = fs::path(app.delegate.getLibraryAppDir()) / "secrets.json";
             std::ofstream(secrets) << R"({"HomeNookSessionID": "S3CR3T", "HomeNookSecureSessionID": "S"})";
             fs::permissions(secrets, fs::perms::owner_read | fs::perms::owner_write);
             t.server.script("GET", "/API/v1/Server/upload", onlinetest::Reply(500).delayed(5000));
             ASSERT_NO_FATAL_FAILURE(exportChoice(app, "Order Laser Cut Parts"));
             until(app, [&] { return findElement(app.window(), "Continue").has_value(); });
             tap(app, "Continue");
             until(app, [&] { return findElement(app.window(), "Cancel").has_value(); });
         }},
        {"web page loading",
         [](EveryScreen& t, App& app) {
             t.server.script("GET", "/slow",
                             onlinetest::Reply(200, "<title>slow</title>", "text/html").delayed(3000));
             ASSERT_NO_FATAL_FAILURE(plans(app));
             auto page = std::make_shared<lmWebViewController>(app.session.runLoop());
             app.navigation().push(page, true);
             page->openURL(t.server.url("/slow"));
             app.settle();
             ASSERT_NE(page->busyWheel(), nullptr);
         }},
        {"web page",
         [](EveryScreen& t, App& app) {
             t.server.script("GET", "/cart",
                             onlinetest::Reply(200,
                                               "<title>Your cart at the marketplace: 1 project, 17 "
                                               "laser-cut parts</title>",
                                               "text/html"));
             ASSERT_NO_FATAL_FAILURE(plans(app));
             auto page = std::make_shared<lmWebViewController>(app.session.runLoop());
             app.navigation().push(page, true);
             page->openURL(t.server.url("/cart"));
             until(app, [&] { return !page->webView()->isLoading(); });
             app.settle();
         }},
        {"alert",
         [](EveryScreen&, App& app) {
             auto alert = std::make_shared<AlertView>(
                 "Cannot Open File",
                 "/home/ada/projects/a-very-long-folder-name/another-folder/model.plyx: a folder, not a "
                 "model or project file",
                 "OK");
             ASSERT_TRUE(alert->show());
             app.settle();
         }},
        {"facebook", [](EveryScreen& t, App& app) { t.present(app, "facebook", {t.picture()}); }},
        {"youtube",
         [](EveryScreen& t, App& app) {
             t.present(app, "youtube", {lmLumetraProViewController::introMoviePath()});
         }},
        {"youtube's sign-in",
         [](EveryScreen& t, App& app) {
             t.present(app, "youtube", {lmLumetraProViewController::introMoviePath()});
             tap(app, "Sign In");
             ASSERT_TRUE(findElement(app.window(), "YouTube Account").has_value());
         }},
        {"flickr", [](EveryScreen& t, App& app) { t.present(app, "flickr", {t.picture()}); }},
        {"dropbox-export", [](EveryScreen& t, App& app) { t.present(app, "dropbox-export", {t.picture()}); }},
        {"dropbox-import", [](EveryScreen& t, App& app) { t.present(app, "dropbox-import", {}); }},
    };
}

struct Way {
    Idiom idiom;
    std::vector<Size> sizes;  // opened at the first, then made each of the others
};

const Way kWays[] = {
    {Idiom::Pad, {{320, 480}}},
    {Idiom::Pad, {{360, 900}}},
    {Idiom::Pad, {{400, 300}}},
    {Idiom::Pad, {{1600, 360}, {360, 1600}}},
    {Idiom::Pad, {{2000, 500}}},
    {Idiom::Pad, {{768, 1024}}},
    {Idiom::Pad, {{1024, 768}, {320, 480}, {400, 300}, {2000, 500}, {360, 900}, {1024, 768}}},
    {Idiom::Phone, {{320, 480}}},
    {Idiom::Phone, {{480, 320}}},
};

TEST_F(EveryScreen, KeepsItsContentInsideTheWindowAndClearOfTheBars) {
    for (const Screen_& screen : screens()) {
        for (const Way& way : kWays) {
            const auto fresh = std::make_unique<Fresh>(now);
            App* const app = &fresh->app;
            ASSERT_TRUE(app->launched);
            vnPlatform::Screen::main().setIdiom(way.idiom);
            ASSERT_TRUE(app->turnTo(way.sizes[0]));
            ASSERT_NO_FATAL_FAILURE(screen.open(*this, *app)) << screen.name;
            for (const Size& size : way.sizes) {
                // The order's sign-in keeps a phone upright.
                if (!app->turnTo(size)) continue;
                const std::vector<std::string> faults = misfits(app->window(), drawn(*app));
                std::string all;
                for (const std::string& f : faults) all += "\n  " + f;
                EXPECT_TRUE(faults.empty())
                    << screen.name << (way.idiom == Idiom::Phone ? " phone " : " pad ") << "opened at "
                    << way.sizes[0].width << "x" << way.sizes[0].height << ", at " << size.width << "x"
                    << size.height << ":" << all;
            }
        }
    }
}

}  // namespace everyscreen
