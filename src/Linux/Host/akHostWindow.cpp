#include "Host/akHostWindow.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Host/akGLView.h"
#include "Host/akHostModelDocument.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "Host/akPointerTouches.h"
#include "Host/akSDLWindow.h"
#include "PacketFile/akPFHeader.h"
#include "Platform/vnPlatformRunLoop.h"

namespace akHost {

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;
// The longest wait for input before the run loop's due work runs.
constexpr double kFrame = 1.0 / 60.0;
// Passes of the run loop per turn at most: a block that posts itself again
// does not hold the window up.
constexpr int kMostPasses = 1000;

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
    if (isModelFile(path)) {
        bool replaced = false;
        std::vector<std::string> warnings;
        const bool opened = openModelDocument(session, path, width, height, problem, replaced, warnings);
        for (const std::string& warning : warnings) problem += (problem.empty() ? "" : "; ") + warning;
        return opened;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        problem = path + ": no such file";
        return false;
    }
    akPF::Header header;
    try {
        if (session.openDocument(vnString::IString(path.c_str()), header)) return true;
    } catch (const std::exception& e) {
        problem = path + ": " + e.what();
        return false;
    }
    problem = path + ": not a project that can be read (damaged or of another kind)";
    return false;
}

}  // namespace

bool hasDisplay() { return set("DISPLAY") || set("WAYLAND_DISPLAY"); }

int runWindow(const std::string& program, const std::string& title, const std::string& file, std::FILE* err) {
    const auto fail = [&](const std::string& problem) {
        std::fprintf(err, "%s: %s\n", program.c_str(), problem.c_str());
        return 1;
    };
    SDLWindow window;
    std::string problem;
    if (!window.open(title, kWidth, kHeight, problem)) return fail(problem);

    static akImageIO images(program);
    std::unique_ptr<Session> session;
    try {
        session = std::make_unique<Session>(&images);
    } catch (const std::exception& e) {
        return fail(std::string("the application could not start: ") + e.what());
    }
    if (!file.empty() && !openFile(*session, file, window.width(), window.height(), problem))
        return fail("cannot open " + problem);

    vnPlatform::RunLoop& loop = session->runLoop();
    std::unique_ptr<akGLView> view = akGLView::create(&session->application(), &window, &loop);
    if (!view) return fail("cannot draw into the window: its OpenGL ES 2 context cannot be made current");
    view->drawView();

    PointerTouches touches;
    akGLView* shown = view.get();
    for (;;) {
        const SDLWindow::Input input = window.pump(kFrame, touches);
        if (input.quit) break;
        if (input.resized) view->resizeBuffers();
        for (PointerTouches::Timed& timed : touches.take()) {
            if (timed.delay <= 0.0)
                hand(*view, timed.batch);
            else
                loop.post([shown, batch = std::move(timed.batch)] { hand(*shown, batch); }, timed.delay);
        }
        loop.runOnce(0);
        for (int pass = 1; pass < kMostPasses && loop.hasDueWork(); ++pass) loop.runOnce(0);
        // Work handed over may have replaced the document.
        session->refresh();
        if (input.exposed) view->drawView();
    }
    // Blocks still posted never run: the loop goes with the session.
    view.reset();
    session.reset();
    return 0;
}

}  // namespace akHost
