#include "Host/akHostWindow.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Host/akGLView.h"
#include "Host/akHostModel.h"
#include "Host/akHostModelDocument.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "Host/akPointerTouches.h"
#include "Host/akSDLWindow.h"
#include "Host/akScreenHost.h"
#include "Host/akScreenTouches.h"
#include "Host/akUIPresenter.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Support/akDebug.h"

namespace akHost {

namespace {

// A pad's screen on its side.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The longest wait for input before the run loop's due work runs.
constexpr double kFrame = 1.0 / 60.0;
// Passes of the run loop per turn at most: a block that posts itself again
// does not hold the window up.
constexpr int kMostPasses = 1000;
// Nor for longer than this, in seconds: where a pass draws a frame and GL
// is slow, a click waits for one pass, not a thousand.
constexpr double kMostPassTime = 0.05;
// Points a list scrolls by for one notch of the wheel.
constexpr double kWheelScroll = 60.0;
// The debug channel that tells each frame the window draws.
constexpr int kFrameChannel = 41;
// Frames drawn whatever they show after the window's size changed: the GL
// buffer can still be of the old size for the first (a frame drawn at the
// new size into it shows shifted), never for the frames after it. An
// uncovered window draws one.
constexpr int kFramesAfterResize = 3;

// The window as the document's GL view draws into it: frames are drawn
// into the window's buffer and shown with the screens painted over them,
// not on their own.
class ContentSurface : public GLSurface {
public:
    explicit ContentSurface(SDLWindow& window) : mWindow(window) {}
    bool makeCurrent() override { return mWindow.makeCurrent(); }
    int width() const override { return mWindow.width(); }
    int height() const override { return mWindow.height(); }
    void createBuffers() override {}
    unsigned resizeBuffers(int width, int height) override { return mWindow.resizeBuffers(width, height); }
    void destroyBuffers() override {}
    void bindFramebuffer() override { mWindow.bindFramebuffer(); }
    void present() override { mDrawn = true; }
    unsigned nextError() override { return mWindow.nextError(); }
    // Whether a frame was drawn since the last call.
    bool takeDrawn() { return std::exchange(mDrawn, false); }

private:
    SDLWindow& mWindow;
    bool mDrawn = false;
};

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// To the handler the platform would call for this batch.
void hand(akGLView& view, const TouchBatch& batch) {
    bool began = false, over = true, cancelled = false;
    for (const PlatformTouch& touch : batch) {
        began = began || touch.phase == PlatformTouch::kBegan;
        cancelled = cancelled || touch.phase == PlatformTouch::kCancelled;
        over = over && (touch.phase == PlatformTouch::kEnded || touch.phase == PlatformTouch::kCancelled);
    }
    if (began)
        view.touchesBegan(batch);
    else if (over && cancelled)
        view.touchesCancelled(batch);
    else if (over)
        view.touchesEnded(batch);
    else
        view.touchesMoved(batch);
}

bool openFile(Session& session, const std::string& path, int width, int height, std::string& problem) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        problem = path + ": a folder, not a model or project file";
        return false;
    }
    if (isModelFile(path)) {
        // Judged as plans judges a model: one it refuses is refused here.
        vn::Reference<vnGeom::CompactMesh> checked;
        bool repaired = false;
        if (!readModel(path, checked, problem) || !withinModelLimits(*checked, path, problem) ||
            !prepareModelForCutting(*checked, path, repaired, problem)) {
            // Told after "cannot open" already.
            const std::string twice = path + ": cannot open: ";
            if (problem.compare(0, twice.size(), twice) == 0)
                problem = path + ": " + problem.substr(twice.size());
            return false;
        }
        bool replaced = false;
        std::vector<std::string> warnings;
        const bool opened = openModelDocument(session, path, width, height, problem, replaced, warnings);
        for (const std::string& warning : warnings) problem += (problem.empty() ? "" : "; ") + warning;
        return opened;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        problem = path + (std::filesystem::exists(path, ec) ? ": not a regular file"
                                                            : ": No such file or directory");
        return false;
    }
    // A value the reader refused is told by name.
    std::string why;
    if (session.openProject(path, false, why)) return true;
    problem =
        path + ": " + (why.empty() ? "not a project that can be read (damaged or of another kind)" : why);
    return false;
}

}  // namespace

bool hasDisplay() { return set("DISPLAY") || set("WAYLAND_DISPLAY"); }

int fitScreenToWindow(int width, int height) {
    vnPlatform::Screen& screen = vnPlatform::Screen::main();
    const bool landscape = width > height;
    screen.setPortraitSize(landscape ? vnPlatform::Size{double(height), double(width)}
                                     : vnPlatform::Size{double(width), double(height)});
    const int orientation = landscape ? 3 : 1;
    screen.setOrientation(orientation);
    return orientation;
}

int runWindow(const std::string& program, const std::string& title, const std::string& file,
              const ScreensMaker& makeScreens, std::FILE* err) {
    const auto fail = [&](const std::string& problem) {
        std::fprintf(err, "%s: %s\n", program.c_str(), problem.c_str());
        return 1;
    };
    SDLWindow window;
    std::string problem;
    if (!window.open(title, kWidth, kHeight, problem)) return fail(problem);
    fitScreenToWindow(window.width(), window.height());

    static akImageIO images(program);
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(&images);
    } catch (const std::exception& e) {
        return fail(std::string("the application could not start: ") + e.what());
    }
    vnPlatform::RunLoop& loop = session->runLoop();
    // Declared after the session: they go before it.
    ContentSurface content(window);
    std::unique_ptr<akGLView> view = akGLView::create(&session->application(), &content, &loop);
    if (!view) return fail("cannot draw into the window: its OpenGL ES 2 context cannot be made current");
    std::unique_ptr<ScreenHost> screens = makeScreens ? makeScreens() : nullptr;
    if (!screens) return fail("the program has no screens to show");
    screens->setPictureSurface(&content);
    if (!launchScreens(*screens, *session, problem)) return fail(problem);
    vnPlatform::Window* shown = screens->screenWindow();
    if (!shown) return fail("the screens made no window");
    // A file that does not open is told in the window too, where the user
    // looks; the window stays, and the run ends with 1 as it did nothing
    // asked of it.
    int status = 0;
    if (!file.empty() && !openFile(*session, file, window.width(), window.height(), problem)) {
        status = fail("cannot open " + problem);
        auto alert = std::make_shared<vnPlatform::AlertView>("Cannot Open File", problem, "OK");
        alert->show();
    }

    akUIPresenter presenter(window);
    // The document is drawn into its views' areas as the screens are painted.
    presenter.painter().setContentDrawer([&](const vnPlatform::GLContentView&, const vnPlatform::Rect& area) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(GLint(std::lround(area.minX())), GLint(window.height() - std::lround(area.maxY())),
                  GLsizei(std::lround(area.size.width)), GLsizei(std::lround(area.size.height)));
        view->drawView();
        glDisable(GL_SCISSOR_TEST);
    });
    // The document's frames are drawn as the screens are painted, once for
    // whatever asked for them since the last.
    bool frameWanted = false;
    view->onFrameWanted = [&frameWanted] { frameWanted = true; };
    PointerTouches pointer;
    ScreenTouches router;
    // The wheel zooms the document's view (a pinch there) and scrolls a list
    // or the plans' sheets, as a drag does; over anything else, and while a
    // finger works the screens, it does nothing: it never becomes fingers
    // on a screen, which would press its buttons or paint the sketch.
    pointer.onWheel = [shown, &router](double x, double y, int notches) {
        if (router.gesture() == ScreenTouches::kScreens) return true;
        return ScreenTouches::wheel(*shown, x, y, notches, kWheelScroll) != ScreenTouches::kContent;
    };
    akGLView* document = view.get();
    const auto deliver = [&router, shown, document](const TouchBatch& batch) {
        // A wheel pinch handed over later, when the document's view has gone
        // from under it, goes nowhere.
        if (router.gesture() == ScreenTouches::kNone) {
            for (const PlatformTouch& touch : batch)
                if (touch.phase == PlatformTouch::kBegan && PointerTouches::isWheelFinger(touch.handle) &&
                    !ScreenTouches::onContent(*shown, touch.x, touch.y))
                    return;
        }
        router.route(*shown, batch, [document](const TouchBatch& b) { hand(*document, b); });
    };
    // A frame is drawn when what it would show changed: the screens (their
    // digest differs from the last frame's), the document's view where it
    // shows, or the window's pixels (new size, uncovered); at most one a
    // display frame. Work that changes nothing shown, such as an answer
    // read piece by piece, draws none.
    bool look = true;            // the screens may have changed since they were last looked at
    bool contentWanted = false;  // the document's view asked for a frame
    int forced = 1;              // frames to draw whatever they show
    double lastFrame = -kFrame;
    std::uint64_t frames = 0;
    const auto seconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Work a screen put off until its busy wheel is shown runs after the
    // next frame (or a turn with nothing new to show).
    loop.showFrames(true);
    for (;;) {
        // A frame due waits for its display frame, not for input; work due
        // waits for nothing. A hidden window draws nothing, so waits for
        // input or its frame's time whatever asks for a frame.
        double wait = !window.hidden() && (look || contentWanted || forced > 0)
                          ? std::max(0.0, lastFrame + kFrame - seconds())
                          : kFrame;
        if (loop.hasDueWork()) wait = 0;
        const SDLWindow::Input input = window.pump(wait, pointer);
        if (input.quit) break;
        if (input.lowMemory) screens->didReceiveMemoryWarning();
        if (input.resized) {
            const int orientation = fitScreenToWindow(window.width(), window.height());
            // A screen that does not turn still takes the new size.
            if (!shown->rotate(orientation, 0)) shown->setFrame(vnPlatform::Screen::main().bounds());
            view->resizeBuffers();
        }
        for (PointerTouches::Timed& timed : pointer.take()) {
            if (timed.delay <= 0.0)
                deliver(timed.batch);
            else
                loop.post([deliver, batch = std::move(timed.batch)] { deliver(batch); }, timed.delay);
        }
        // Whatever the passes run may change what the screens show: an
        // answer read from the network, a timer, a task finished on another
        // thread, a block any of them posted for a later pass of this turn.
        const std::uint64_t workBefore = loop.workCount();
        loop.runOnce(0);
        const auto passesBegan = std::chrono::steady_clock::now();
        for (int pass = 1;
             pass < kMostPasses && loop.hasDueWork() &&
             std::chrono::duration<double>(std::chrono::steady_clock::now() - passesBegan).count() <
                 kMostPassTime;
             ++pass)
            loop.runOnce(0);
        // Work handed over may have replaced the document.
        session->refresh();
        // A slicing run refused as past the limits is told where the user
        // looks, once; the document stays as the refusal left it.
        if (const std::string refusal = session->takeRunRefusal(); !refusal.empty()) {
            std::fprintf(err, "%s: not sliced: %s\n", program.c_str(), refusal.c_str());
            std::make_shared<vnPlatform::AlertView>("Cannot Slice", refusal, "OK")->show();
            look = true;
        }
        // Anything that happened may have changed what the screens show.
        look = look || input.events || loop.workCount() != workBefore;
        contentWanted = std::exchange(frameWanted, false) || content.takeDrawn() || contentWanted;
        if (input.resized) forced = kFramesAfterResize;
        if (input.exposed) forced = std::max(forced, 1);
        // Unmapped or minimised: nothing is drawn, as nothing would be seen;
        // shown again, it is exposed and draws what it shows then.
        if (window.hidden() || (!look && !contentWanted && forced == 0)) {
            look = contentWanted = false;
            loop.frameShown();
            continue;
        }
        if (seconds() - lastFrame < kFrame) continue;
        vnPlatform::Painter& painter = presenter.painter();
        const bool draw = forced > 0 || (contentWanted && painter.metContent()) ||
                          painter.digest(*shown, window.width(), window.height()) != painter.drawnDigest();
        look = contentWanted = false;
        if (!draw) {
            loop.frameShown();
            continue;
        }
        if (!presenter.present(*shown)) return fail("the screens could not be drawn: " + presenter.error());
        loop.frameShown();
        content.takeDrawn();
        if (forced > 0) --forced;
        lastFrame = seconds();
        akSupport::debugChannels().print(kFrameChannel, "window: frame %llu drawn\n",
                                         static_cast<unsigned long long>(++frames));
    }
    // Blocks still posted never run: the loop goes with the session.
    return status;
}

}  // namespace akHost
