#pragma once

// The headless driver: runs a script of lines against the application
// started on the Linux host, drawing into the host's EGL view, as a user
// at the device would work it. Each kind of line is one entry of the table
// of line kinds: its name, its form for the messages, its argument counts
// and the member that runs it.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Host/akHostScript.h"
#include "Resources/PropertyList/akPLST.h"

namespace akSupport {
class Property;
class Task;
}  // namespace akSupport
namespace akUI {
class Document;
}
namespace vnImage {
class Image;
}
namespace vnPlatform {
class NavigationController;
struct Rect;
class UserDefaults;
class Window;
}  // namespace vnPlatform

namespace akHost {

class HeadlessGLView;
class HeadlessGLSurface;
class ScreenHost;
class ScriptClock;
class akDocumentFiles;
class Session;
class TouchInput;
class ScreenTouches;

class Driver {
public:
    enum Outcome { kNext, kQuit, kFailed };
    static constexpr int kAnyNumber = -1;
    struct LineKind {
        const char* name;
        const char* form;     // as the messages show it: "snapshot FILE.png [WxH]"
        const char* meaning;  // one line for the usage text
        int minArguments;
        int maxArguments;  // kAnyNumber: no limit
        Outcome (Driver::*run)(const ScriptLine& line);
    };
    // Every kind of line, in the order the messages list them.
    static const std::vector<LineKind>& lineKinds();

    // The picture size of a snapshot without one, and of the view at start.
    static constexpr int kDefaultWidth = 512;
    static constexpr int kDefaultHeight = 384;
    // Real seconds advance until idle waits at most, without SECONDS.
    static constexpr double kIdleWait = 30.0;
    // Both sides of a side or top snapshot without a size.
    static constexpr int kFixedViewSize = 300;

    // Reports go to out and problems to err, each line prefixed with
    // program and ": " on err. The view outlives the driver; start makes
    // it when it is not made yet.
    Driver(const std::string& program, HeadlessGLView& view, std::FILE* out, std::FILE* err);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The program's screens, launched by start on the new session; without
    // them the screen lines fail. Not owned; its settings, which the
    // driver's document files then use, outlive the driver.
    void setScreens(ScreenHost* screens) { mScreens = screens; }

    // Makes the view (when not made) and starts the application with a new
    // document, then launches the screens. False, with the reason on err,
    // when any of them cannot be made.
    bool start();
    // Opens a project, or imports a model file, as an open line does. False
    // after the messages when the file cannot be opened; the current
    // document stays.
    bool open(const std::string& path);
    // Reads the script and runs its lines in order: 0 when every line ran or
    // a quit line ended it; 1, after the problem and the failing line's
    // number and text on err, when a line failed or the script cannot be
    // read.
    int runScript(const std::string& path);
    // Runs one line (at least one word) through its entry of the table.
    Outcome runLine(const ScriptLine& line);

    Session& session();
    HeadlessGLView& view() { return mView; }
    // The host's document files on the program's settings; made by start.
    akDocumentFiles& documentFiles();

private:
    // Whether the work just done (what names it) had a slicing run refused
    // as past the limits; the refusal is told once.
    bool refusedRun(const std::string& what);
    Outcome runOpen(const ScriptLine& line);
    Outcome runSnapshot(const ScriptLine& line);
    Outcome runQuit(const ScriptLine& line);
    Outcome runTouch(const ScriptLine& line);
    Outcome runTap(const ScriptLine& line);
    Outcome runDrag(const ScriptLine& line);
    Outcome runPinch(const ScriptLine& line);
    Outcome runPan(const ScriptLine& line);
    Outcome runAdvance(const ScriptLine& line);
    Outcome runNotifications(const ScriptLine& line);
    Outcome runCall(const ScriptLine& line);
    Outcome runInvoke(const ScriptLine& line);
    Outcome runSet(const ScriptLine& line);
    Outcome runGet(const ScriptLine& line);
    // The current tool's property of that name; null, with the reason told,
    // when there is none.
    vn::Reference<akSupport::Property> toolProperty(const std::string& name);
    Outcome runUndo(const ScriptLine& line);
    Outcome runRedo(const ScriptLine& line);
    Outcome runSave(const ScriptLine& line);
    Outcome runSaveAs(const ScriptLine& line);

    // The screen lines.
    Outcome runBack(const ScriptLine& line);
    Outcome runPress(const ScriptLine& line);
    Outcome runExpect(const ScriptLine& line);
    Outcome runTexts(const ScriptLine& line);
    Outcome runWeb(const ScriptLine& line);
    Outcome runPresent(const ScriptLine& line);
    Outcome runType(const ScriptLine& line);
    Outcome runDefaults(const ScriptLine& line);
    Outcome runMemoryWarning(const ScriptLine& line);
    Outcome runIdiom(const ScriptLine& line);
    Outcome runOrientation(const ScriptLine& line);
    Outcome runScreenshot(const ScriptLine& line);
    // The screens' window, laid out; null, with the reason told, when the
    // program has none.
    vnPlatform::Window* screenWindow(const ScriptLine& line);
    vnPlatform::NavigationController* navigation(vnPlatform::Window& window);
    // Runs the run-loop passes that are due now, as the screens' animations
    // and delayed steps end.
    void settle();

    // Hands the task to the application as the host does, with the
    // session's call information set aside, then puts the services of the
    // document current afterwards in force.
    void queue(const vn::Reference<akSupport::Task>& task);
    // Queues a save task; false after the problem on err when the document
    // reports no save.
    bool save(const vn::Reference<akSupport::Task>& task, const std::string& file);
    void onSaved(akUI::Document* document);

    // The touch input on the current view's height; made on first use.
    TouchInput& input();
    // The words from first on as whole numbers, each checked against its
    // name's bounds; false after the problem on err.
    bool wholeNumbers(const ScriptLine& line, size_t first, const std::vector<const char*>& names,
                      std::vector<int>& values);
    // The word at index as seconds, or fallback when the line is shorter;
    // false after the problem on err.
    bool seconds(const ScriptLine& line, size_t index, double fallback, double& value);

    // A model file imported as the screens import a form: a new document
    // with the model scaled to the fabrication tool's size and centred, the
    // tool "Fab" current and the view framed on it. A refused model gets the
    // import's failure dialog and keeps the current document. replaced: the
    // current document went all the same.
    bool importModel(const std::string& path, std::string& problem, bool& replaced);
    bool snapshot(const std::string& path, int width, int height, std::string& problem);
    // The document seen along a fixed view of akRender, drawn off screen
    // and multisampled as the plans screen draws it.
    bool fixedSnapshot(const std::string& path, int width, int height, int viewType, std::string& problem);
    bool writePicture(const std::string& path, const vnImage::Image& picture, std::string& problem);
    // A screenshot's document: drawn over the whole view at its size, cut
    // to area; the size the document's view had before is put back after
    // the screenshot.
    void drawDocumentIn(const vnPlatform::Rect& area);
    void restoreDocumentViewport();
    void resizeDocumentView(akUI::Document& document, int width, int height);
    void fail(const std::string& problem);

    std::string mProgram;
    HeadlessGLView& mView;
    std::FILE* mOut;
    std::FILE* mErr;
    // Script time, from start on: declared first so it goes last.
    std::unique_ptr<ScriptClock> mClock;
    std::unique_ptr<Session> mSession;
    // Go before the session they work on.
    std::unique_ptr<vnPlatform::UserDefaults> mDefaults;
    std::unique_ptr<akDocumentFiles> mDocumentFiles;
    std::unique_ptr<TouchInput> mInput;
    // Where the fingers of a gesture go while a screen above the menu is shown.
    std::unique_ptr<ScreenTouches> mScreenTouches;
    // Saves the document reported while a save line ran.
    int mSaves = 0;
    vnRTB::Client mClient;
    // The bridge's notifications since the last notifications line, and the
    // observers that collect them.
    std::vector<std::string> mNotifications;
    std::vector<std::uint64_t> mObservers;
    ScreenHost* mScreens = nullptr;
    // What the screens' 3D views draw into: the view.
    std::unique_ptr<HeadlessGLSurface> mSurface;
    // The document view's size before a screenshot drew it at the screen's.
    std::optional<std::pair<int, int>> mShotViewport;
};

}  // namespace akHost
