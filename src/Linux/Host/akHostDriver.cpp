/*
 * Plays a script against a session without a window: files, touches, function calls, tool
 * properties, screens and pictures. runScript splits each line into words, and runLine finds the
 * line's entry in the lineKinds table, checks the number of arguments and calls the member
 * function named there; its Outcome lets the script go on, end or stop. start has to succeed
 * first, because it makes the session and the document files the handlers use. Answers go to mOut
 * and problems to mErr through fail. Handlers that press something on the screens call settle, so
 * the next line meets the result.
 */
#include "Host/akHostDriver.h"

#include <GLES2/gl2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string_view>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIApplicationFunctions.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIToolSet.h"
#include "Base/vnImage.h"
#include "Base/vnOSReplaceFile.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomNormals.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Host/IPFactory.h"
#include "Host/RTBNotificationCenter.h"
#include "Host/akDocumentFiles.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akGLSurface.h"
#include "Host/akHostModel.h"
#include "Host/akHostModelDocument.h"
#include "Host/akHostPicture.h"
#include "Host/akHostSession.h"
#include "Host/akHostTouchInput.h"
#include "Host/akImageIO.h"
#include "Host/akPropertyBridge.h"
#include "Host/akRender.h"
#include "Host/akScreenHost.h"
#include "Host/akScreenTouches.h"
#include "Host/akTimers.h"
#include "Host/akUIPresenter.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIControls.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/UI/vnUIView.h"
#include "Platform/UI/vnUIWebView.h"
#include "Platform/UI/vnUIWindow.h"
#include "Platform/vnPlatformHttpClient.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformNotificationCenter.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Render/vnImagePNG.h"
#include "Resources/PropertyList/akPLSTJSON.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akLimits.h"
#include "Support/akProperty.h"
#include "Support/akPropertyAccess.h"
#include "Support/akTask.h"

namespace akHost {

namespace {

namespace fs = std::filesystem;

// Why a file cannot be read at all, or empty when it can.
std::string unreadable(const std::string& path) {
    // The error code keeps a failed query from throwing; it then counts as no folder, and opening
    // the file gives the reason. Folders are asked about first because opening one for reading can
    // succeed on Linux and fail only when it is read.
    std::error_code ec;
    if (fs::is_directory(path, ec)) return "it is a folder";
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::strerror(errno);
    return {};
}

// A value as its JSON line, Booleans as true and false.
vn::Reference<akPLST::Item> printable(const vnPlatform::Value& value) {
    // itemFromObject would turn a Boolean into 1 or 0, so Booleans are caught here, and lists and
    // dictionaries are rebuilt element by element for the same reason: [true, 2] keeps its true
    // instead of becoming [1, 2].
    if (value.isBoolean()) return vn::Reference<akPLST::Item>(new akPLST::Bool(value.boolean()));
    if (value.isArray()) {
        vn::Reference<akPLST::Array> array(new akPLST::Array);
        for (const vnPlatform::Value& element : value.array()) array->append(printable(element));
        return array;
    }
    if (value.isDictionary()) {
        vn::Reference<akPLST::Dictionary> dictionary(new akPLST::Dictionary);
        for (const auto& [key, element] : value.dictionary())
            dictionary->set(cStringFromString(key), printable(element));
        return dictionary;
    }
    return itemFromObject(value);
}

std::string toJSON(const vnPlatform::Value& value) {
    // A null value has no item to print, so its line is written out here.
    if (value.isNull()) return "null\n";
    return akPLST::toJSON(vn::Reference<const akPLST::Item>(printable(value))).c_str();
}

}  // namespace

// The table is built on the first call and shared by all drivers. The two numbers are the least
// and the most words after the name, and kAnyNumber lifts the upper limit. Handlers index
// line.words on the strength of these counts: drag asks for at least 4, so words[1] to words[4]
// exist, while words[5] must be tested. The forms also appear in runLine's messages, so a changed
// syntax has to be changed here too.
const std::vector<Driver::LineKind>& Driver::lineKinds() {
    static const std::vector<LineKind> kinds = {
        {"open", "open FILE", "a project, or imports an STL or OBJ model as a new document", 1, 1,
         &Driver::runOpen},
        {"snapshot", "snapshot FILE.png [WxH] [side|top]",
         "draws the document into a PNG picture (default 512x384), or its side or top view", 1, 3,
         &Driver::runSnapshot},
        {"quit", "quit", "ends the script; the lines after it do not run", 0, 0, &Driver::runQuit},
        {"touch", "touch ID down|move|up X Y", "puts finger ID down, moves it or lifts it at X Y", 4, 4,
         &Driver::runTouch},
        {"tap", "tap X Y | tap NAME",
         "a finger down and up at X Y, or on the screen's control, text or picture NAME; NAME item:N is "
         "item N of the grid or table shown, toolbar:N item N of the tool bar shown (from 0)",
         1, 2, &Driver::runTap},
        {"drag", "drag X0 Y0 X1 Y1 [SECONDS]", "one finger moved from X0 Y0 to X1 Y1 (default 0.3 s)", 4, 5,
         &Driver::runDrag},
        {"pinch", "pinch X Y D0 D1 [SECONDS]", "two fingers around X Y spread from D0 to D1 apart (0.3 s)", 4,
         5, &Driver::runPinch},
        {"pan", "pan X Y DX DY [SECONDS]", "two fingers around X Y moved together by DX DY (default 0.3 s)",
         4, 5, &Driver::runPan},
        {"advance", "advance SECONDS | advance until idle [SECONDS]",
         "lets time pass: due timers and animations run; until idle: until no request is in flight "
         "(waiting at most SECONDS, default 30)",
         1, 3, &Driver::runAdvance},
        {"call", "call NAME [ARG...]", "calls the application's function NAME; prints its answer as JSON", 1,
         kAnyNumber, &Driver::runCall},
        {"invoke", "invoke TOOL", "makes TOOL the current tool, as the host's screens do", 1, 1,
         &Driver::runInvoke},
        {"set", "set NAME VALUE", "writes VALUE (JSON) into the current tool's property NAME", 2, 2,
         &Driver::runSet},
        {"get", "get NAME", "prints the current tool's property NAME as JSON", 1, 1, &Driver::runGet},
        {"undo", "undo", "undoes the document's last change", 0, 0, &Driver::runUndo},
        {"redo", "redo", "redoes the change undone last", 0, 0, &Driver::runRedo},
        {"save", "save", "saves the document to its file", 0, 0, &Driver::runSave},
        {"save-as", "save-as FILE", "saves the document as FILE, which becomes its file", 1, 1,
         &Driver::runSaveAs},
        {"notifications", "notifications", "prints the notifications posted since the last such line", 0, 0,
         &Driver::runNotifications},
        {"back", "back", "goes back to the screen below, as its bar's back button does", 0, 0,
         &Driver::runBack},
        {"alert", "alert press BUTTON", "presses BUTTON of the alert on the screen", 2, 2, &Driver::runPress},
        {"sheet", "sheet press BUTTON", "presses BUTTON of the action sheet on the screen", 2, 2,
         &Driver::runPress},
        {"expect", "expect WHAT VALUE",
         "fails unless (WHAT title) the screen's title, (enabled) a shown control, (depth) the number of "
         "screens stacked, (text) a shown text or (items) the number of items of the shown grid or table is "
         "VALUE",
         2, 2, &Driver::runExpect},
        {"texts", "texts", "prints the texts on the screen, back to front, one a line", 0, 0,
         &Driver::runTexts},
        {"web", "web fill NAME VALUE | web submit",
         "sets the field NAME of the form of the web page shown to VALUE, or sends that form", 1, 3,
         &Driver::runWeb},
        {"present", "present SCREEN [FILE...]",
         "shows the share screen SCREEN (as listed below) as its presenter does, with the FILEs it is to "
         "export",
         1, kAnyNumber, &Driver::runPresent},
        {"type", "type NAME TEXT",
         "puts TEXT into the text field shown as NAME (its placeholder or its text), replacing what it held",
         2, 2, &Driver::runType},
        {"defaults", "defaults get|set KEY [VALUE]",
         "prints the user setting KEY, or sets it to VALUE (YES, NO, a number or text)", 2, 3,
         &Driver::runDefaults},
        {"memory-warning", "memory-warning", "tells the application memory is low: it clears its caches", 0,
         0, &Driver::runMemoryWarning},
        {"idiom", "idiom phone|pad", "lays the screens out for a phone or a pad (the start: pad)", 1, 1,
         &Driver::runIdiom},
        {"orientation", "orientation 1-4",
         "turns the screen: 1 portrait (the start, 768x1024), 2 upside down, 3 and 4 landscape", 1, 1,
         &Driver::runOrientation},
        {"screenshot", "screenshot FILE.png", "draws the whole screen as shown into a PNG picture", 1, 1,
         &Driver::runScreenshot},
    };
    return kinds;
}

Driver::Driver(const std::string& program, HeadlessGLView& view, std::FILE* out, std::FILE* err)
    : mProgram(program), mView(view), mOut(out), mErr(err) {}

Driver::~Driver() {
    // The callbacks hold this and sit in the process's default centre, which would go on calling
    // them after the driver is gone.
    for (const std::uint64_t id : mObservers)
        vnPlatform::NotificationCenter::defaultCenter().removeObserver(id);
}

// There is a session only after start has made one; before that this dereferences null.
Session& Driver::session() { return *mSession; }

akDocumentFiles& Driver::documentFiles() { return *mDocumentFiles; }

// Printing a problem stops nothing by itself. The handler still has to return kFailed, after which
// runScript adds the script's name and the line; runCall uses fail and goes on when arguments do
// not suit.
void Driver::fail(const std::string& problem) {
    // A problem may quote a page's title or a service's text.
    std::fprintf(mErr, "%s: %s\n", mProgram.c_str(), vnPlatform::Log::printable(problem).c_str());
}

// Each step needs the ones before it: the view and its context, the clock, the observers, the
// session, the settings, the document files and last the screens. False means the reason was
// printed. A second call keeps the view, the clock and the observers but makes the session anew.
bool Driver::start() {
    if (!mView.isCreated() && !mView.create(kDefaultWidth, kDefaultHeight)) {
        fail("cannot draw: no EGL display or OpenGL ES 2 context: " + mView.getError());
        return false;
    }
    mView.makeCurrent();
    // The session is handed the address of this object, so it is static and stays for the rest of
    // the process.
    static akImageIO images("lumetra");
    // Every clock the application reads is the script's from here on.
    if (!mClock) mClock = std::make_unique<ScriptClock>();
    // Registered before the session is made, so what is posted during the start is recorded as
    // well, and just once, since a second set of observers would count each posting twice.
    if (mObservers.empty()) {
        for (const char* name :
             {RTBNotificationCenter::kNewDoc, RTBNotificationCenter::kUpdateDoc,
              RTBNotificationCenter::kToolChange, RTBNotificationCenter::kUndoStatusChange})
            mObservers.push_back(vnPlatform::NotificationCenter::defaultCenter().addObserver(
                name, [this](const std::string& posted) { mNotifications.push_back(posted); }));
    }
    try {
        mSession = std::make_unique<Session>(&images, &ScriptClock::now);
    } catch (const std::exception& e) {
        fail(std::string("the application could not start: ") + e.what());
        return false;
    }
    // One settings file has one keeper: the screens' when there are screens.
    if (!mScreens)
        mDefaults =
            std::make_unique<vnPlatform::UserDefaults>(vnPlatform::UserDefaults::defaultPath(mProgram));
    // Comes after the session and the settings because it is built on both. With screens, theirs
    // are used and mDefaults is not made.
    mDocumentFiles = std::make_unique<akDocumentFiles>(
        *mSession, mScreens ? mScreens->userDefaults() : *mDefaults, images);
    // The host answers no question; the script shows what was asked.
    mSession->factory().setConfirmObserver([this](const akUI::ConfirmDialog& dialog) {
        std::string buttons;
        for (const akUI::ConfirmDialog::Button& button : dialog.buttons) {
            if (!buttons.empty()) buttons += ", ";
            // A button without a label is shown by its type number: one labelled Save and an
            // unlabelled one of type 2 print as [Save, 2].
            buttons += button.label.isEmpty() ? std::to_string(button.type) : button.label.asCString();
        }
        std::fprintf(mOut, "confirm: %s: %s [%s]\n", dialog.title.asCString(), dialog.message.asCString(),
                     buttons.c_str());
        std::fflush(mOut);
    });
    if (mScreens) {
        // The screens get the surface before they are launched, and settle then runs the work
        // launching left due, so the first script line finds them ready.
        mSurface = std::make_unique<HeadlessGLSurface>(mView);
        mScreens->setDocumentSurface(mSurface.get());
        std::string problem;
        if (!launchScreens(*mScreens, *mSession, problem)) {
            fail(problem);
            return false;
        }
        settle();
    }
    return true;
}

// True when the file opened and nothing refused its slicing. On failure two things are printed: to
// the output, which document is open now, and to the errors, why.
bool Driver::open(const std::string& path) {
    std::string problem;
    bool opened = false, replaced = false;
    // Models are imported and anything else is taken for a project. The readability test in
    // between tells a missing or locked file apart from one that was read but is damaged.
    if (isModelFile(path)) {
        opened = importModel(path, problem, replaced);
    } else if (std::string why = unreadable(path); !why.empty()) {
        problem = path + ": " + why;
    } else {
        // A value the reader refused is told by name.
        std::string refused;
        opened = mSession->openProject(path, false, refused);
        if (!opened)
            problem =
                path + ": " +
                (refused.empty() ? "not a project lumetra can read (damaged or of another kind)" : refused);
    }
    if (!opened) {
        std::fprintf(mOut, "cannot open %s: %s\n", path.c_str(),
                     replaced ? "a new empty document is open" : "the current document is kept");
        std::fflush(mOut);
        fail(problem);
        return false;
    }
    std::fprintf(mOut, "opened %s\n", path.c_str());
    std::fflush(mOut);
    // The file counts as opened and is reported so, yet the line fails when slicing the document
    // was refused.
    return !refusedRun("open " + path);
}

// Checks the file with the host's own reader, then has the core import it by name. On false,
// problem holds the reason, and replaced tells whether another document became current in spite of
// the failure, which open needs for its message.
bool Driver::importModel(const std::string& path, std::string& problem, bool& replaced) {
    replaced = false;
    // Judged as plans judges a model, before any document goes: a model
    // plans refuses is refused here with the same reason.
    akUI::Application& application = mSession->application();
    {
        vn::Reference<vnGeom::CompactMesh> mesh;
        bool repaired = false;
        // The three steps run in order and each needs the one before. Only the text in problem
        // decides afterwards, which is why the last result is dropped and why problem must be
        // empty when this is called.
        if (readModel(path, mesh, problem) && withinModelLimits(*mesh, path, problem))
            (void)prepareModelForCutting(*mesh, path, repaired, problem);
        if (!problem.empty()) {
            // As the screens tell the user.
            akUI::CallInfoGuard guard(&application);
            guard.enter();
            application.dispatch(vnString::CString("fabReportImportError"), akDYD::ArgList());
            return false;
        }
    }
    // A whole path, as the screens pass it.
    std::error_code ec;
    const fs::path file = fs::absolute(path, ec);
    const vnString::CString whole((ec ? path : file.string()).c_str());
    // Kept to compare addresses after the import. The document may be gone by then, so it must not
    // be read through this pointer.
    const akUI::Document* before = application.getCurrentDocument();
    bool imported = false;
    mView.makeCurrent();
    try {
        akUI::CallInfoGuard guard(&application);
        guard.enter();
        const akDYD::ArgList arguments{new akDYD::Arg(whole), new akDYD::Arg(true)};
        const vn::Reference<akDYD::Arg> result =
            application.dispatch(vnString::CString("fabImportFormByName"), arguments);
        // A function that answers nothing gives null, which counts as not imported.
        imported = result && result->as<bool>();
        if (imported) {
            // The tool and the framing wait in the new document's queue.
            if (akUI::Document* document = application.getCurrentDocument()) document->processTasks();
        } else {
            // As the screens tell the user.
            application.dispatch(vnString::CString("fabReportImportError"), akDYD::ArgList());
        }
    } catch (const std::exception& e) {
        problem = path + ": the model could not be imported: " + e.what();
    }
    // Reached after an exception too, because the import may have changed the session's document
    // before it threw.
    mSession->refresh();
    replaced = application.getCurrentDocument() != before;
    if (imported || !problem.empty()) return imported;
    // The import does not say why; the host's own reader does.
    vn::Reference<vnGeom::CompactMesh> mesh;
    // Tried in order: the file cannot be read, the reader refuses it and leaves its own reason in
    // problem, or it reads well and so failed later, in the preparation.
    if (std::string why = unreadable(path); !why.empty())
        problem = path + ": " + why;
    else if (readModel(path, mesh, problem))
        problem = path + ": the model could not be made ready for cutting";
    return false;
}

// Draws the current document as its own camera sees it, at the given size, and writes the frame to
// path. On false, problem holds the reason.
bool Driver::snapshot(const std::string& path, int width, int height, std::string& problem) {
    mView.makeCurrent();
    // The new size stays after the line. A snapshot of 200x100 leaves the view 100 high, and input
    // hands that height to the touch lines that follow.
    if ((mView.getWidth() != width || mView.getHeight() != height) && !mView.resize(width, height)) {
        problem =
            "cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture to draw into";
        return false;
    }
    mView.bindScreen();
    akUI::Document* document = mSession->application().getCurrentDocument();
    akDMD::Document* model = document ? document->getDataModel() : nullptr;
    if (!model || !document->getDrawSystem()) {
        problem = "no document is open to draw";
        return false;
    }
    // As the device's GL view does when its layer changes size: the view's
    // new size reaches the document as a resize task, then the frame.
    const vnGeom::Camera::Viewport viewport =
        model->getCamera() ? model->getCamera()->camera().getViewport() : vnGeom::Camera::Viewport();
    // The camera's viewport is compared, not the view's size, because the two can differ: a
    // screenshot resizes the view and then gives the document its old size back.
    if (viewport.width != width || viewport.height != height) {
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createResizeTask(task, width, height);
        akUI::CallInfoGuard guard(&mSession->application());
        guard.enter();
        document->addTask(task);
    }
    document->drawFrame();
    document->getDrawSystem()->finish();
    return writePicture(path, *viewPicture(mView), problem);
}

// Draws the side or top view through akRender, which returns a picture of its own, so unlike
// snapshot this neither resizes the view nor sends the document a new size. An empty picture means
// there was no document.
bool Driver::fixedSnapshot(const std::string& path, int width, int height, int viewType,
                           std::string& problem) {
    mView.makeCurrent();
    vn::Reference<vnImage::Image> picture;
    try {
        picture =
            akRender::renderImageWithMultisampling(mSession->application(), true, width, height, viewType);
    } catch (const std::exception& e) {
        problem = std::string("the document could not be drawn: ") + e.what();
        return false;
    }
    if (!picture) {
        problem = "no document is open to draw";
        return false;
    }
    return writePicture(path, *picture, problem);
}

bool Driver::writePicture(const std::string& path, const vnImage::Image& picture, std::string& problem) {
    // The whole picture is encoded in memory first, so a failure to encode leaves a file already
    // at path untouched.
    const std::vector<unsigned char> png = vnImage::writePNG(picture);
    if (png.empty()) {
        problem = "the picture could not be encoded";
        return false;
    }
    std::string error;
    if (!vnOS::replaceFileContents(path, png.data(), png.size(), &error)) {
        problem = "cannot write " + path + ": " + error;
        return false;
    }
    return true;
}

Driver::Outcome Driver::runOpen(const ScriptLine& line) { return open(line.words[1]) ? kNext : kFailed; }

Driver::Outcome Driver::runSnapshot(const ScriptLine& line) {
    const std::vector<std::string>& words = line.words;
    const auto viewType = [](const std::string& word) {
        return word == "side" ? akRender::kSide : word == "top" ? akRender::kTop : -1;
    };
    // A view of -1 stands for the document's own camera; side and top are told from it by being 0
    // or more.
    int view = -1;
    // A single word after the file may be a size or a view. For 640x480 viewType gives -1, and the
    // word is read as a size further down.
    if (words.size() == 3) view = viewType(words[2]);
    if (words.size() == 4) {
        view = viewType(words[3]);
        if (view < 0) {
            fail("the view must be side or top, not \"" + words[3] + "\"");
            return kFailed;
        }
    }
    // The side and top views at the size the plans screen draws them.
    int width = view < 0 ? kDefaultWidth : kFixedViewSize,
        height = view < 0 ? kDefaultHeight : kFixedViewSize;
    // Skipped when the one extra word was a view: "snapshot a.png top" keeps kFixedViewSize for
    // both sides. "snapshot a.png 640x480 side" reads its size here, and a misspelt view such as
    // "sid" ends here too, refused as a size.
    if (words.size() > 2 && !(words.size() == 3 && view >= 0) && !parsePictureSize(words[2], width, height)) {
        fail("the picture size must be WxH with each side 1 to 8192, such as 512x384, not \"" + words[2] +
             "\"");
        return kFailed;
    }
    std::string problem;
    if (view >= 0 ? !fixedSnapshot(words[1], width, height, view, problem)
                  : !snapshot(words[1], width, height, problem)) {
        fail(problem);
        return kFailed;
    }
    return kNext;
}

Driver::Outcome Driver::runQuit(const ScriptLine&) { return kQuit; }

// The touch input is made on first use, because it needs the session's application and run loop,
// and is kept so that fingers stay down from one line to the next.
TouchInput& Driver::input() {
    if (!mInput) {
        mInput = std::make_unique<TouchInput>(mSession->application(), mSession->runLoop());
        mScreenTouches = std::make_unique<ScreenTouches>();
        // On the main menu the fingers work the document; above it they go
        // through the screens as the window's do (on a screen's 3D view, to
        // the document).
        mInput->setRouter([this](const TouchBatch& batch, const std::function<void()>& toApplication) {
            vnPlatform::Window* window = mScreens ? mScreens->screenWindow() : nullptr;
            const vnPlatform::NavigationController* stack = window ? navigation(*window) : nullptr;
            // Depth 1 is the main menu; from 2 on, a screen lies above it.
            const bool above = stack && stack->depth() >= 2;
            // A gesture that began on a higher screen keeps going through the screens even if the
            // stack falls back to the main menu in the middle of it; otherwise they would miss the
            // finger being lifted.
            if (!window || (!above && mScreenTouches->gesture() == ScreenTouches::kNone)) {
                toApplication();
                return;
            }
            mScreenTouches->route(*window, batch, [&toApplication](const TouchBatch&) { toApplication(); });
        });
    }
    // Set on each call, not just when the input is made, since snapshot and screenshot lines may
    // have resized the view in between.
    mInput->setViewHeight(mView.getHeight());
    return *mInput;
}

// Reads names.size() words starting at words[first], which the table's counts must guarantee. A
// name serves twice, to choose the range and to word the message: "pinch 200 150 -5 80" fails at
// D0 with a range of 0 to 100000. It stops at the first bad word.
bool Driver::wholeNumbers(const ScriptLine& line, size_t first, const std::vector<const char*>& names,
                          std::vector<int>& values) {
    values.clear();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string name = names[i];
        const std::string& word = line.words[first + i];
        // Finger ids are small; distances do not go below 0; positions and
        // moves may lie off the view.
        const bool distance = name == "D0" || name == "D1";
        const int low = name == "ID" || distance ? 0 : -100000;
        const int high = name == "ID" ? 1000 : 100000;
        int value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        // from_chars stops at the first character it cannot use without calling that an error, so
        // the end is compared as well: that refuses "12px" and "3.5". A number too large for an
        // int comes back as an error.
        if (error != std::errc() || end != word.data() + word.size() || value < low || value > high) {
            fail(name + " must be a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high) + ", not \"" + word + "\"");
            return false;
        }
        values.push_back(value);
    }
    return true;
}

// Reads the optional time at words[index]. A line that ends before it gets fallback, which is not
// checked against the range.
bool Driver::seconds(const ScriptLine& line, size_t index, double fallback, double& value) {
    value = fallback;
    if (index >= line.words.size()) return true;
    const std::string& word = line.words[index];
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars also accepts "inf" and "nan". A nan compares false with both limits and would
    // slip through, so finiteness is tested on its own.
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value) || value < 0.0 ||
        value > 3600.0) {
        fail("SECONDS must be a number from 0 to 3600, not \"" + word + "\"");
        return false;
    }
    return true;
}

Driver::Outcome Driver::runTouch(const ScriptLine& line) {
    std::vector<int> v;
    if (!wholeNumbers(line, 1, {"ID"}, v)) return kFailed;
    // Copied out because the next wholeNumbers call clears v and fills it with X and Y.
    const int id = v[0];
    const std::string& change = line.words[2];
    // The chain below refuses any word it does not know, so this first value is left standing for
    // "down" alone.
    TouchInput::Change kind = TouchInput::kDown;
    if (change == "move") {
        kind = TouchInput::kMove;
    } else if (change == "up") {
        kind = TouchInput::kUp;
    } else if (change != "down") {
        fail("touch takes down, move or up after the finger's ID, not \"" + change + "\"");
        return kFailed;
    }
    if (!wholeNumbers(line, 3, {"X", "Y"}, v)) return kFailed;
    std::string problem;
    if (!input().touch(id, kind, v[0], v[1], problem)) {
        fail(problem);
        return kFailed;
    }
    return kNext;
}

// The number of words picks the form. Two words tap a named thing directly on the screen; three
// give a position, which goes through the touch input and its router like any finger.
Driver::Outcome Driver::runTap(const ScriptLine& line) {
    if (line.words.size() == 2) {
        vnPlatform::Window* window = screenWindow(line);
        if (!window) return kFailed;
        const std::string& name = line.words[1];
        // item:N and toolbar:N reach what has no name of its own.
        for (const std::string_view prefix : {"item:", "toolbar:"}) {
            // "item:3" is cut after the prefix and gives index 3. A name with neither prefix
            // leaves the loop for the search by name, so a control whose own name starts with
            // "item:" cannot be reached that way.
            if (name.compare(0, prefix.size(), prefix) != 0) continue;
            int index = 0;
            const char* first = name.data() + prefix.size();
            const char* last = name.data() + name.size();
            const auto [end, error] = std::from_chars(first, last, index);
            if (first == last || error != std::errc() || end != last || index < 0) {
                fail("tap " + std::string(prefix) + "N takes a whole number N from 0, not \"" + name + "\"");
                return kFailed;
            }
            // Both calls answer with a problem, and an empty text means the tap was made.
            const std::string problem = prefix == "item:" ? vnPlatform::tapItem(*window, index)
                                                          : vnPlatform::tapToolbarItem(*window, index);
            if (!problem.empty()) {
                fail(problem);
                return kFailed;
            }
            settle();
            return kNext;
        }
        // Looked up before tapping so that a missing name and a disabled control get different
        // messages.
        const std::optional<vnPlatform::FoundElement> found = vnPlatform::findElement(*window, name);
        if (!found) {
            fail("nothing on the screen is called \"" + name + "\"");
            return kFailed;
        }
        if (!found->enabled || !vnPlatform::tapElement(*window, name)) {
            fail("\"" + name + "\" is disabled");
            return kFailed;
        }
        settle();
        return kNext;
    }
    std::vector<int> v;
    if (!wholeNumbers(line, 1, {"X", "Y"}, v)) return kFailed;
    // No settle follows here, as the touch input drives the gesture itself.
    input().tap(v[0], v[1]);
    return kNext;
}

Driver::Outcome Driver::runDrag(const ScriptLine& line) {
    std::vector<int> v;
    double time = 0.0;
    // The second check runs only if the first passed, so one problem is printed at most. "drag 10
    // 10 200 10" has five words, nothing at index 5, and so takes 0.3 seconds.
    if (!wholeNumbers(line, 1, {"X0", "Y0", "X1", "Y1"}, v) || !seconds(line, 5, 0.3, time)) return kFailed;
    input().drag(v[0], v[1], v[2], v[3], time);
    return kNext;
}

Driver::Outcome Driver::runPinch(const ScriptLine& line) {
    std::vector<int> v;
    double time = 0.0;
    // D0 and D1 are distances between the fingers, so wholeNumbers refuses values below 0 for
    // them.
    if (!wholeNumbers(line, 1, {"X", "Y", "D0", "D1"}, v) || !seconds(line, 5, 0.3, time)) return kFailed;
    input().pinch(v[0], v[1], v[2], v[3], time);
    return kNext;
}

Driver::Outcome Driver::runPan(const ScriptLine& line) {
    std::vector<int> v;
    double time = 0.0;
    // DX and DY are moves, not distances, and may be negative: "pan 300 300 -50 0" is accepted.
    if (!wholeNumbers(line, 1, {"X", "Y", "DX", "DY"}, v) || !seconds(line, 5, 0.3, time)) return kFailed;
    input().pan(v[0], v[1], v[2], v[3], time);
    return kNext;
}

Driver::Outcome Driver::runAdvance(const ScriptLine& line) {
    const std::vector<std::string>& words = line.words;
    double time = 0.0;
    if (words[1] != "until") {
        // The table allows three words for the sake of the until form, so the plain form has to
        // refuse the surplus itself.
        if (words.size() > 2) {
            fail("advance takes SECONDS alone, or until idle [SECONDS]");
            return kFailed;
        }
        if (!seconds(line, 1, 0.0, time)) return kFailed;
        input().advance(time);
        return kNext;
    }
    if (words.size() < 3 || words[2] != "idle") {
        fail("advance until takes idle: advance until idle [SECONDS]");
        return kFailed;
    }
    // Index 3 is the word after "until idle"; without it the wait is kIdleWait.
    if (!seconds(line, 3, kIdleWait, time)) return kFailed;
    if (!input().advanceUntilIdle(time)) {
        // The count separates two reasons for running out of time: requests still unanswered, or
        // none held but something falling due on each pass. With 2 held and a limit of 5 the
        // message ends "still busy after 5 seconds, 2 requests in flight".
        const int held = mSession->runLoop().heldWork();
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", time);
        fail(std::string("advance until idle: still busy after ") + limit + " seconds, " +
             (held > 0 ? std::to_string(held) + (held == 1 ? " request" : " requests") + " in flight"
                       : "with work due on every pass"));
        return kFailed;
    }
    mSession->refresh();
    return kNext;
}

// One line: each name with how often it was posted, in the order of first
// posting.
Driver::Outcome Driver::runNotifications(const ScriptLine&) {
    // A list searched by name, not a map, because a map would sort the names. Postings a, b, a
    // give "notifications: a 2, b 1".
    std::vector<std::pair<std::string, int>> counts;
    for (const std::string& name : mNotifications) {
        const auto found =
            std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
        if (found == counts.end())
            counts.emplace_back(name, 1);
        else
            ++found->second;
    }
    // Emptied so that the next such line starts counting from here; the first one in a script also
    // covers what was posted during the start.
    mNotifications.clear();
    std::string text = "notifications:";
    if (counts.empty()) text += " none";
    for (size_t i = 0; i < counts.size(); ++i)
        text += (i ? ", " : " ") + counts[i].first + " " + std::to_string(counts[i].second);
    std::fprintf(mOut, "%s\n", text.c_str());
    std::fflush(mOut);
    return kNext;
}

// An unknown name, arguments that cannot be parsed and an exception stop the script. Arguments
// that parse but do not suit the function print a reason and the answer null, and the script goes
// on.
Driver::Outcome Driver::runCall(const ScriptLine& line) {
    const std::string& name = line.words[1];
    std::vector<vn::Reference<akPLST::Item>> items;
    std::string problem;
    // The arguments are parsed from the raw text of the line, not from its split words, so the
    // text has to stay as it was written.
    if (!parseCallArguments(line.text, items, problem)) {
        fail(name + ": " + problem);
        return kFailed;
    }
    akUI::Application& application = mSession->application();
    // The application's registry alone is asked. A name that just the current tool's table holds
    // is refused here, although callFunc would go on to look there.
    const akUI::Function entry = application.getFunctionRegistry()->find(vnString::CString(name.c_str()));
    if (!entry.isValid()) {
        fail("no function is called \"" + name + "\"");
        return kFailed;
    }
    // The script's values as a screen passes its own.
    akDynamicDispatch::ArgList arguments;
    for (const vn::Reference<akPLST::Item>& item : items)
        akDynamicDispatch::addArg(objectFromItem(item.get()), arguments);
    // The function refuses arguments it does not take, as it does for the
    // host's screens: nothing runs, the answer is empty and the script goes
    // on; the reason still reaches the user.
    if (!entry.getFunction()->suits(arguments, problem)) {
        fail(name + " " + problem + "; nothing was called");
        // Keeps one answer for each call line that lets the script go on, so a reader of the
        // output can match answers to lines.
        std::fputs("null\n", mOut);
        std::fflush(mOut);
        return kNext;
    }
    vnPlatform::Value result;
    mView.makeCurrent();
    try {
        result = akDynamicDispatch(*mSession).callFunc(name, arguments);
    } catch (const std::exception& e) {
        fail(name + " failed: " + e.what());
        return kFailed;
    }
    std::fputs(toJSON(result).c_str(), mOut);
    std::fflush(mOut);
    return kNext;
}

Driver::Outcome Driver::runInvoke(const ScriptLine& line) {
    const std::string& name = line.words[1];
    akUI::Application& application = mSession->application();
    akUI::ToolSet* tools = application.getToolSet();
    const vnString::CString tool(name.c_str());
    if (!tools || !tools->hasTool(tool)) {
        fail("no tool is called \"" + name + "\"");
        return kFailed;
    }
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createInvokeToolTask(task, tool);
    queue(task);
    akUI::Document* document = application.getCurrentDocument();
    // The task itself reports nothing back, so the current tool's name afterwards is the test.
    // Invoking the tool that is already current therefore passes.
    if (!document || document->getCurrentToolName() != tool) {
        fail(name + " cannot work on this document" +
             (name == "Fab" ? std::string(" (it needs a model opened by an open line or a project with one, "
                                          "such as plans --save writes)")
                            : "") +
             "; the current tool is kept");
        return kFailed;
    }
    return kNext;
}

// Null means the problem has been printed, so callers just return kFailed. It is looked up anew
// for each line, because the current tool and its properties may have changed since the last.
akSupport::PropertyRef Driver::toolProperty(const std::string& name) {
    akUI::Document* document = mSession->application().getCurrentDocument();
    akSupport::PropertySet* properties = document ? document->getCurrentToolProperties() : nullptr;
    if (!properties) {
        fail("no tool is current to have a property \"" + name + "\"; invoke one first");
        return nullptr;
    }
    akSupport::PropertyRef property = properties->find(vnString::CString(name.c_str()));
    if (!property)
        fail("the tool " + std::string(document->getCurrentToolName().c_str()) + " has no property \"" +
             name + "\"");
    return property;
}

// The host's write: the current tool's property as a screen holds it,
// changed by its setter of the value's kind.
Driver::Outcome Driver::runSet(const ScriptLine& line) {
    const std::string& name = line.words[1];
    std::vector<vn::Reference<akPLST::Item>> items;
    std::string problem;
    if (!parseCallArguments(line.text, items, problem)) {
        fail("set " + name + ": " + problem);
        return kFailed;
    }
    // The table has counted words; this counts the JSON values found in the text.
    if (items.size() != 1) {
        fail("set " + name + " takes one JSON value");
        return kFailed;
    }
    const vnPlatform::Value value = objectFromItem(items[0].get());
    std::vector<double> numbers;
    // Stops at the first element that is no number, so the two sizes agree below only if the whole
    // list is numbers: [1, "a", 3] collects 1 of 3 and is refused. An empty list is refused as
    // well, and so is null, which is none of the kinds listed.
    for (const vnPlatform::Value& element : value.array()) {
        if (!element.isNumber()) break;
        numbers.push_back(element.number());
    }
    if (!(value.isNumber() || value.isBoolean() || value.isString() ||
          (value.isArray() && !numbers.empty() && numbers.size() == value.array().size()))) {
        fail("set " + name +
             " takes a number, true or false, a text, or a list of numbers ([value, min, max] "
             "for a number with a range, else a colour)");
        return kFailed;
    }
    akSupport::PropertyRef found = toolProperty(name);
    if (!found) return kFailed;
    // A number is not taken from a value of another kind (true, a text, a
    // list other than a range): told as given, not read as some number.
    const bool bounded = akSupport::isBoundedDouble(found);
    // A property counts as a number when it has a range or its present value reads as one. It then
    // takes a plain number, and one with a range also takes a list of exactly three; lists of two
    // or four are refused.
    if ((bounded || akPLST::asConstDouble(found->value())) && !value.isNumber() &&
        !(bounded && numbers.size() == 3)) {
        fail("set " + name + " refused: " + name + " takes a number, not '" + akSupport::givenText(items[0]) +
             "'; it keeps its value");
        return kFailed;
    }
    // Any refusal left over from earlier work is dropped next, before the write, so the one read
    // after it can only come from this write.
    mView.makeCurrent();
    (void)akSupport::takeRefusal();
    try {
        akProperty property(*mSession, found);
        if (value.isNumber()) {
            // A number keeps the range of a property that has one.
            property.setDouble(value.number());
        } else if (value.isBoolean()) {
            property.setBool(value.boolean());
        } else if (value.isString()) {
            property.setString(value.string());
        } else if (akSupport::isBoundedDouble(found) && numbers.size() == 3) {
            // Three numbers mean different things by property: [5, 0, 10] sets value 5 within 0 to
            // 10 where there is a range, and gives colour components where there is none.
            property.setBoundedDouble({numbers[0], numbers[1], numbers[2]});
        } else {
            property.setColor(akProperty::colorFromComponents(numbers));
        }
    } catch (const std::exception& e) {
        // A write can fail in two ways, by an exception caught here or by a refusal the core
        // records, which is read after the block.
        fail("set " + name + " failed: " + e.what());
        return kFailed;
    }
    // A value outside the core's limits was refused: the property kept its own.
    if (const std::string refusal = akSupport::takeRefusal(); !refusal.empty()) {
        fail("set " + name + " refused: " + refusal + "; it keeps its value");
        return kFailed;
    }
    return kNext;
}

// A number with a range prints as the number alone.
Driver::Outcome Driver::runGet(const ScriptLine& line) {
    akSupport::PropertyRef found = toolProperty(line.words[1]);
    if (!found) return kFailed;
    const akProperty property(*mSession, found);
    std::string text;
    // A property without a value is settled first, since both other branches read the value.
    if (!property.pty()->value())
        text = "null\n";
    else if (akSupport::isBoundedDouble(property.pty()))
        text = toJSON(property.doubleValue());
    else
        text = toJSON(objectFromItem(property.pty()->value().get()));
    std::fputs(text.c_str(), mOut);
    std::fflush(mOut);
    return kNext;
}

// Posts the task with the GL context current and refreshes the session on both ways out, as a task
// may have changed the document before it threw. The exception goes on to the caller; save turns
// it into a message.
void Driver::queue(const vn::Reference<akSupport::Task>& task) {
    mView.makeCurrent();
    try {
        postTask(&mSession->application(), task.get());
    } catch (...) {
        mSession->refresh();
        throw;
    }
    mSession->refresh();
}

// The outcome is not looked at, so the line also succeeds when there was no change to undo.
// runRedo works the same way.
Driver::Outcome Driver::runUndo(const ScriptLine&) {
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createUndoTask(task);
    queue(task);
    return kNext;
}

Driver::Outcome Driver::runRedo(const ScriptLine&) {
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createRedoTask(task);
    queue(task);
    return kNext;
}

// Connected only while save runs its task; the count is how save learns that the file was written.
void Driver::onSaved(akUI::Document*) { ++mSaves; }

// Runs a ready-made save task on the current document. The file name is used for the messages
// alone and does not choose where the task writes.
bool Driver::save(const vn::Reference<akSupport::Task>& task, const std::string& file) {
    akUI::Document* document = mSession->application().getCurrentDocument();
    if (!document) {
        fail("no document is open to save");
        return false;
    }
    // A document reports each save that wrote its file; a failed one
    // changes nothing and reports nothing.
    mSaves = 0;
    // Connected for this one task and disconnected on both ways out. A connection left in place
    // would count the next save as well, and twice once another was added.
    vnRTB::connectMember(document->statusChanged,
                         new vnRTB::FunctionArgMember<akUI::Document*, Driver>(this, &Driver::onSaved),
                         mClient);
    try {
        queue(task);
    } catch (const std::exception& e) {
        mClient.disconnectAll();
        fail("cannot save " + file + ": " + e.what());
        return false;
    }
    mClient.disconnectAll();
    // Read as soon as queue returns, so this relies on the task having run by then, not merely
    // waiting.
    if (mSaves == 0) {
        fail("cannot save " + file + ": the file could not be written; the document keeps its file");
        return false;
    }
    std::fprintf(mOut, "saved %s\n", file.c_str());
    std::fflush(mOut);
    return true;
}

Driver::Outcome Driver::runSave(const ScriptLine&) {
    akUI::Document* document = mSession->application().getCurrentDocument();
    // Without a document this test is passed over, and save then prints that none is open.
    if (document && document->getFilename().empty()) {
        fail("the document has no file yet: save it with save-as FILE");
        return kFailed;
    }
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createSaveTask(task, akUI::kSaveThumbnailSide, akUI::kSaveThumbnailSide);
    const std::string file = document ? document->getFilename().asCString() : "";
    return save(task, file) ? kNext : kFailed;
}

Driver::Outcome Driver::runSaveAs(const ScriptLine& line) {
    // The document keeps the whole path: later lines may be read from
    // anywhere.
    std::error_code ec;
    const fs::path file = fs::absolute(line.words[1], ec);
    if (ec || line.words[1].empty() || fs::is_directory(file, ec)) {
        fail("cannot save as \"" + line.words[1] +
             "\": " + (line.words[1].empty() ? "no file name" : "it is a folder"));
        return kFailed;
    }
    // Tested here because a false answer from saveDocumentAs is reported as a file that could not
    // be written, which would mislead when there is nothing to save.
    if (!mSession->application().getCurrentDocument()) {
        fail("no document is open to save");
        return kFailed;
    }
    // As the screens save: the file becomes the one the settings remember.
    mView.makeCurrent();
    if (!mDocumentFiles->saveDocumentAs(file.string(), true)) {
        fail("cannot save " + file.string() + ": the file could not be written; the document keeps its file");
        return kFailed;
    }
    std::fprintf(mOut, "saved %s\n", file.string().c_str());
    std::fflush(mOut);
    return kNext;
}

// Runs the loop until nothing is due, then refreshes the session. One pass is made in any case and
// up to 99 more follow while work is due; the limit keeps work that renews itself on each pass,
// such as a running animation, from holding the script for good.
void Driver::settle() {
    vnPlatform::RunLoop& loop = mSession->runLoop();
    loop.runOnce(0);
    for (int pass = 1; pass < 100 && loop.hasDueWork(); ++pass) loop.runOnce(0);
    mSession->refresh();
}

// The window for a line that needs the screens, or null once the problem is printed. Layout is
// brought up to date first, so that lookups and taps use the present positions.
vnPlatform::Window* Driver::screenWindow(const ScriptLine& line) {
    vnPlatform::Window* window = mScreens ? mScreens->screenWindow() : nullptr;
    if (!window) {
        fail(line.words[0] + " needs the program's screens, and there are none");
        return nullptr;
    }
    window->layoutIfNeeded();
    return window;
}

// Null when the window's root is no navigation controller; callers treat that as having no stack
// of screens.
vnPlatform::NavigationController* Driver::navigation(vnPlatform::Window& window) {
    return dynamic_cast<vnPlatform::NavigationController*>(window.rootViewController().get());
}

Driver::Outcome Driver::runBack(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    vnPlatform::NavigationController* stack = navigation(*window);
    // The lowest screen cannot be taken off, so at least two must be stacked.
    if (!stack || stack->depth() < 2) {
        fail("back: this is the first screen; there is nothing to go back to");
        return kFailed;
    }
    stack->pop(true);
    settle();
    return kNext;
}

// Serves both the alert and the sheet lines; the first word decides which kind of panel is looked
// for.
Driver::Outcome Driver::runPress(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    const bool alert = line.words[0] == "alert";
    const char* what = alert ? "alert" : "action sheet";
    if (line.words[1] != "press") {
        fail(line.words[0] + " takes its form: " + line.words[0] + " press BUTTON");
        return kFailed;
    }
    vnPlatform::ButtonPanel* panel = nullptr;
    const auto& views = window->subviews();
    // Later subviews lie in front, so the walk goes backwards and takes the frontmost visible
    // panel of the wanted kind.
    for (auto it = views.rbegin(); it != views.rend() && !panel; ++it) {
        auto* candidate = dynamic_cast<vnPlatform::ButtonPanel*>(it->get());
        if (candidate && candidate->isVisible() &&
            (alert ? dynamic_cast<vnPlatform::AlertView*>(candidate) != nullptr
                   : dynamic_cast<vnPlatform::ActionSheet*>(candidate) != nullptr))
            panel = candidate;
    }
    if (!panel) {
        fail(std::string("no ") + what + " is shown");
        return kFailed;
    }
    const int index = panel->buttonIndex(line.words[2]);
    if (index < 0) {
        std::string buttons;
        // Lists the titles in quotes for the message: OK and Cancel print as "OK", "Cancel".
        for (int i = 0; i < panel->numberOfButtons(); ++i)
            buttons += (i ? ", \"" : "\"") + panel->buttonTitle(i) + "\"";
        fail(std::string("the ") + what + " \"" + panel->title() + "\" has no button \"" + line.words[2] +
             "\"; its buttons: " + buttons);
        return kFailed;
    }
    // Pressing a button may open another panel or screen; settle lets that happen before the next
    // line looks.
    panel->dismiss(index, true);
    settle();
    return kNext;
}

// Compares without running the loop, so it judges the screen as the earlier lines left it; work
// that needs time has to be given an advance line first.
Driver::Outcome Driver::runExpect(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    const std::string& what = line.words[1];
    const std::string& value = line.words[2];
    vnPlatform::NavigationController* stack = navigation(*window);
    if (what == "title") {
        const vnPlatform::ViewController* top = stack ? stack->topViewController() : nullptr;
        // With no stack or an empty one the title is taken as empty, so an expected empty title
        // passes.
        const std::string title = top ? top->title() : std::string();
        if (title == value) return kNext;
        fail("expected the title \"" + value + "\", the screen's title is \"" + title + "\"");
        return kFailed;
    }
    if (what == "enabled") {
        const std::optional<vnPlatform::FoundElement> found = vnPlatform::findElement(*window, value);
        if (found && found->enabled) return kNext;
        fail(found ? "\"" + value + "\" is disabled" : "nothing on the screen is called \"" + value + "\"");
        return kFailed;
    }
    if (what == "depth") {
        int depth = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), depth);
        if (error != std::errc() || end != value.data() + value.size() || depth < 0) {
            fail("expect depth takes a whole number of screens, not \"" + value + "\"");
            return kFailed;
        }
        // A window whose root is no navigation controller counts as depth 0.
        const int shown = stack ? int(stack->depth()) : 0;
        if (shown == depth) return kNext;
        fail("expected " + value + " screens stacked, there are " + std::to_string(shown));
        return kFailed;
    }
    if (what == "text") {
        const std::vector<std::string> texts = vnPlatform::visibleTexts(*window);
        // A text has to match as a whole; part of a longer one does not count.
        if (std::find(texts.begin(), texts.end(), value) != texts.end()) return kNext;
        fail("no text on the screen reads \"" + value + "\"");
        return kFailed;
    }
    if (what == "items") {
        int items = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), items);
        if (error != std::errc() || end != value.data() + value.size() || items < 0) {
            fail("expect items takes a whole number of items, not \"" + value + "\"");
            return kFailed;
        }
        // No table or grid is different from an empty one: "expect items 0" passes for an empty
        // table and fails when none is shown.
        const std::optional<int> shown = vnPlatform::itemCount(*window);
        if (!shown) {
            fail("expected " + value + " items, but no table or grid is shown");
            return kFailed;
        }
        if (*shown == items) return kNext;
        fail("expected " + value + " items in the table or grid shown, it holds " + std::to_string(*shown));
        return kFailed;
    }
    fail("expect takes title, enabled, depth, text or items, not \"" + what + "\"");
    return kFailed;
}

namespace {

// The web page shown in view, front to back; null when there is none.
vnPlatform::WebView* shownWebView(vnPlatform::View& view) {
    // A hidden view hides what it contains, so its whole branch is skipped.
    if (view.isHidden()) return nullptr;
    if (auto* web = dynamic_cast<vnPlatform::WebView*>(&view)) return web;
    const auto& views = view.subviews();
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (vnPlatform::WebView* web = shownWebView(**it)) return web;
    return nullptr;
}

// The line as the stop message repeats it: the text a type or web fill line
// puts into a field may be a password, so only the words before it are
// repeated (a line whose quotes did not close may hold it too).
std::string shownLine(const ScriptLine& line) {
    const std::vector<std::string>& w = line.words;
    // The number of leading words that may be repeated; 0 means the line holds no such text and is
    // shown whole. "type Password abc" keeps 2 and comes out as "type Password (the text is not
    // shown)".
    std::size_t kept = 0;
    if (!w.empty() && w[0] == "type") kept = 2;
    if (w.size() > 1 && w[0] == "web" && w[1] == "fill") kept = 3;
    if (kept == 0) return line.text;
    std::string text;
    for (std::size_t i = 0; i < std::min(kept, w.size()); ++i) {
        // Words with blanks or quotes get their quotes back, and an empty word shows as a pair of
        // quotes, so the message reads like the line in the script.
        const bool quote = w[i].empty() || w[i].find_first_of(" \t\"") != std::string::npos;
        text += (quote ? "\"" + w[i] + "\"" : w[i]) + " ";
    }
    // True when nothing follows the kept words: "type Name" is rebuilt as "type Name " with a
    // blank at the end, one character longer than the line, and is shown as it stands.
    if (text.size() > line.text.size() || text == line.text + " ") return line.text;
    return text + "(the text is not shown)";
}

}  // namespace

Driver::Outcome Driver::runWeb(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    const std::vector<std::string>& w = line.words;
    // Each form has its own number of words, which the table's range of 1 to 3 cannot express:
    // "web submit now" is within that range but is refused here.
    const bool fill = w[1] == "fill" && w.size() == 4, submit = w[1] == "submit" && w.size() == 2;
    if (!fill && !submit) {
        fail("web takes its form: web fill NAME VALUE, or web submit");
        return kFailed;
    }
    vnPlatform::NavigationController* stack = navigation(*window);
    vnPlatform::ViewController* top = stack ? stack->topViewController() : nullptr;
    // The view is asked for only once it is loaded, so that looking for a page does not itself
    // build the screen's view.
    vnPlatform::WebView* web = top && top->isViewLoaded() ? shownWebView(*top->view()) : nullptr;
    if (!web) {
        fail("no web page is shown");
        return kFailed;
    }
    if (web->isLoading()) {
        fail("the web page is still loading: advance until idle first");
        return kFailed;
    }
    std::string problem;
    // One of the two calls runs, depending on the form, and leaves its reason in problem when it
    // fails.
    if (fill ? !web->fillField(w[2], w[3], problem) : !web->submitForm(problem)) {
        fail(problem);
        return kFailed;
    }
    settle();
    return kNext;
}

Driver::Outcome Driver::runTexts(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    for (const std::string& text : vnPlatform::visibleTexts(*window))
        std::fprintf(mOut, "%s\n", text.c_str());
    std::fflush(mOut);
    return kNext;
}

Driver::Outcome Driver::runDefaults(const ScriptLine& line) {
    // Only the screens' settings are served here; the separate mDefaults made for a run without
    // screens is not.
    if (!mScreens) {
        fail("defaults needs the program's settings, and there are none");
        return kFailed;
    }
    vnPlatform::UserDefaults& defaults = mScreens->userDefaults();
    const std::string& verb = line.words[1];
    if (verb == "get" && line.words.size() == 3) {
        const std::string& key = line.words[2];
        if (!defaults.contains(key)) {
            fail("no setting is called \"" + key + "\"");
            return kFailed;
        }
        std::fprintf(mOut, "%s\n", defaults.describe(key).c_str());
        std::fflush(mOut);
        return kNext;
    }
    if (verb == "set" && line.words.size() == 4) {
        const std::string& key = line.words[2];
        const std::string& value = line.words[3];
        long long whole = 0;
        double number = 0;
        const char* first = value.data();
        const char* last = first + value.size();
        // The kinds are tried from narrow to wide. YES and NO become Booleans, 5 an integer and
        // 5.5 a double, because the integer reading stops at the point; "5 s" fits neither number
        // and stays text. A whole number too large for long long fails as an integer and is stored
        // as a double.
        if (value == "YES" || value == "NO") {
            defaults.setBool(key, value == "YES");
        } else if (auto [end, error] = std::from_chars(first, last, whole);
                   error == std::errc() && end == last) {
            defaults.setInteger(key, whole);
        } else if (auto [end2, error2] = std::from_chars(first, last, number);
                   error2 == std::errc() && end2 == last) {
            defaults.setDouble(key, number);
        } else {
            defaults.setString(key, value);
        }
        std::string problem;
        // Written to the settings file straight away; a failure stops the script before the new
        // timeouts are read.
        if (!defaults.synchronize(&problem)) {
            fail("the settings could not be written: " + problem);
            return kFailed;
        }
        // The requests started from here on wait as the settings now say.
        vnPlatform::HttpClient::readTimeouts(defaults);
        return kNext;
    }
    fail("defaults takes its form: defaults get KEY, or defaults set KEY VALUE");
    return kFailed;
}

Driver::Outcome Driver::runMemoryWarning(const ScriptLine& line) {
    // screenWindow gives null when there are no screens, so this test also covers the use of
    // mScreens below.
    if (!screenWindow(line)) return kFailed;
    mScreens->didReceiveMemoryWarning();
    settle();
    return kNext;
}

Driver::Outcome Driver::runIdiom(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    const std::string& idiom = line.words[1];
    if (idiom != "phone" && idiom != "pad") {
        fail("idiom takes phone or pad, not \"" + idiom + "\"");
        return kFailed;
    }
    // The orientation is passed back unchanged to rotate, which is used here just for the new
    // layout it brings.
    vnPlatform::Screen& screen = vnPlatform::Screen::main();
    screen.setIdiom(idiom == "pad" ? vnPlatform::Idiom::Pad : vnPlatform::Idiom::Phone);
    // The screens lay themselves out again for it, as after a turn.
    window->rotate(screen.orientation(), 0);
    settle();
    return kNext;
}

Driver::Outcome Driver::runOrientation(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    std::vector<int> v;
    if (!wholeNumbers(line, 1, {"ORIENTATION"}, v)) return kFailed;
    // wholeNumbers knows no special range for this name and lets through -100000 to 100000, so
    // "orientation 7" passes it and is refused here.
    if (v[0] < 1 || v[0] > 4) {
        fail("orientation takes 1 to 4, not " + line.words[1]);
        return kFailed;
    }
    // False means the screen shown does not allow that orientation, which stops the script.
    if (!window->rotate(v[0], 0)) {
        fail("the screen shown does not turn to orientation " + line.words[1]);
        return kFailed;
    }
    settle();
    return kNext;
}

// Paints the window and its document into the headless view and writes the result. The view keeps
// the screen's size afterwards, whereas the document gets its former viewport back.
Driver::Outcome Driver::runScreenshot(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    const vnPlatform::Rect bounds = window->bounds();
    // The window's size is rounded to whole pixels, since a frame buffer has no fractions.
    const int width = int(std::lround(bounds.size.width)), height = int(std::lround(bounds.size.height));
    mView.makeCurrent();
    if ((mView.getWidth() != width || mView.getHeight() != height) && !mView.resize(width, height)) {
        fail("cannot make a " + std::to_string(width) + "x" + std::to_string(height) +
             " picture to draw into");
        return kFailed;
    }
    std::string problem;
    {
        HeadlessGLSurface surface(mView);
        akUIPresenter presenter(surface);
        // The document shows where the screens give it a place, as in the
        // window: drawn at the screen's size, cut to its view's area.
        presenter.painter().setContentDrawer(
            [&](const vnPlatform::GLContentView&, const vnPlatform::Rect& area) { drawDocumentIn(area); });
        const bool shown = presenter.present(*window);
        // Comes before the result is looked at, so the document gets its size back even when the
        // screen could not be drawn.
        restoreDocumentViewport();
        if (!shown) {
            fail("the screen could not be drawn: " + presenter.error());
            return kFailed;
        }
    }
    if (!writePicture(line.words[1], *viewPicture(mView), problem)) {
        fail(problem);
        return kFailed;
    }
    return kNext;
}

// Called by the painter for a place on the screen that shows the document. The document is drawn
// as if it filled the whole screen, and the scissor keeps only the part inside area.
void Driver::drawDocumentIn(const vnPlatform::Rect& area) {
    akUI::Document* document = mSession->application().getCurrentDocument();
    akDMD::Document* model = document ? document->getDataModel() : nullptr;
    if (!model || !model->getCamera() || !document->getDrawSystem()) return;
    const int width = mView.getWidth(), height = mView.getHeight();
    const vnGeom::Camera::Viewport viewport = model->getCamera()->camera().getViewport();
    if (viewport.width != width || viewport.height != height) {
        // Only the first size is remembered. By a second content view in the same screenshot the
        // document may already have the screen's size, which must not replace the one to go back
        // to.
        if (!mShotViewport) mShotViewport = {int(viewport.width), int(viewport.height)};
        resizeDocumentView(*document, width, height);
    }
    mView.bindScreen();
    glEnable(GL_SCISSOR_TEST);
    // GL measures from the bottom and the screens from the top, so y is turned over: on a view
    // 1024 high, an area from 100 to 700 starts at 1024 - 700 = 324 and is 600 high.
    glScissor(GLint(std::lround(area.minX())), GLint(height - std::lround(area.maxY())),
              GLsizei(std::lround(area.size.width)), GLsizei(std::lround(area.size.height)));
    document->drawFrame();
    document->getDrawSystem()->finish();
    // Left on, it would cut whatever is painted after the document to the same area.
    glDisable(GL_SCISSOR_TEST);
}

void Driver::restoreDocumentViewport() {
    // Taking the size also clears it, so a screenshot that never resized the document changes
    // nothing here, and the next one starts without an old size.
    const std::optional<std::pair<int, int>> size = std::exchange(mShotViewport, std::nullopt);
    akUI::Document* document = mSession->application().getCurrentDocument();
    // The script's gestures go on at the view's size as it was.
    if (size && document) resizeDocumentView(*document, size->first, size->second);
}

// Tells the document a size through its own task queue. It leaves the view itself alone, so the
// caller has to see that the two fit together.
void Driver::resizeDocumentView(akUI::Document& document, int width, int height) {
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createResizeTask(task, width, height);
    akUI::CallInfoGuard guard(&mSession->application());
    guard.enter();
    document.addTask(task);
}

// Expects at least one word; runScript passes over lines that have none. The counts checked here
// are what lets the handlers index the words they need.
Driver::Outcome Driver::runLine(const ScriptLine& line) {
    const std::vector<LineKind>& kinds = lineKinds();
    const auto kind =
        std::find_if(kinds.begin(), kinds.end(), [&](const LineKind& k) { return line.words[0] == k.name; });
    if (kind == kinds.end()) {
        std::string known;
        for (const LineKind& k : kinds) known += k.form + std::string(", ");
        fail("unknown kind of line \"" + line.words[0] + "\"; a line is one of " + known +
             "or a comment after #");
        return kFailed;
    }
    // The line's name is not counted: "drag 1 2 3" has 3 arguments, fewer than the 4 its entry
    // asks for, and is refused with its form.
    const int arguments = int(line.words.size()) - 1;
    if (arguments < kind->minArguments ||
        (kind->maxArguments != kAnyNumber && arguments > kind->maxArguments)) {
        fail(std::string(kind->name) + " takes " +
             (kind->maxArguments == 0 ? std::string("nothing after it") : "its form") + ": " + kind->form);
        return kFailed;
    }
    const Outcome outcome = (this->*kind->run)(line);
    // A refused slicing is asked about only after a line that succeeded; a failed or quit line
    // keeps its own outcome.
    return outcome == kNext && refusedRun(shownLine(line)) ? kFailed : outcome;
}

// True when slicing was refused, with the reason already printed. Without a session there is
// nothing to ask, and the answer is false.
bool Driver::refusedRun(const std::string& what) {
    // A drive line whose slicing failed fails, as a refused one does.
    const std::string refusal = mSession ? mSession->takeRunRefusal(true) : std::string();
    if (refusal.empty()) return false;
    fail(what + ": not sliced: " + refusal);
    return true;
}

// The answer is 0 at the end of the script or at a quit line, and 1 for a script that cannot be
// read or at the first line that fails; the lines after that one do not run.
int Driver::runScript(const std::string& path) {
    std::string text;
    {
        if (std::string why = unreadable(path); !why.empty()) {
            fail("cannot read the script " + path + ": " + why);
            return 1;
        }
        // The whole script is read before its first line runs, so lines that write files cannot
        // change what is still to come.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    std::istringstream lines(text);
    ScriptLine line;
    for (std::string raw; std::getline(lines, raw);) {
        // Blank lines and comments are counted too, so the number matches what an editor shows.
        ++line.number;
        // A script with Windows line ends would otherwise carry the carriage return in the last
        // word of each line.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        line.text = raw;
        std::string problem;
        Outcome outcome = kNext;
        // A line can fail here already, for instance by a quote that never closes. One without
        // words leaves the outcome at kNext and is passed over.
        if (!splitWords(raw, line.words, problem)) {
            fail(problem);
            outcome = kFailed;
        } else if (!line.words.empty()) {
            outcome = runLine(line);
        }
        if (outcome == kQuit) break;
        if (outcome == kFailed) {
            // The reason has been printed by fail; this adds the place, through shownLine so that
            // typed text is not repeated.
            std::fprintf(mErr, "%s: stopped at %s line %d: %s\n", mProgram.c_str(), path.c_str(), line.number,
                         shownLine(line).c_str());
            return 1;
        }
    }
    return 0;
}

Driver::Outcome Driver::runPresent(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    // The table asks for at least one argument, so there are two words or more and the range is at
    // worst empty.
    const std::vector<std::string> files(line.words.begin() + 2, line.words.end());
    for (const std::string& file : files) {
        // All files are checked before the screen is shown, so a wrong name among them leaves the
        // screens as they were.
        const std::string why = unreadable(file);
        if (!why.empty()) {
            fail(file + ": " + why);
            return kFailed;
        }
    }
    std::string problem;
    if (!mScreens->present(line.words[1], files, problem)) {
        fail(problem);
        return kFailed;
    }
    settle();
    window->layoutIfNeeded();
    return kNext;
}

Driver::Outcome Driver::runType(const ScriptLine& line) {
    vnPlatform::Window* window = screenWindow(line);
    if (!window) return kFailed;
    const std::string& name = line.words[1];
    // The filter lets only text fields match, so a label or button of the same name does not get
    // in the way.
    const std::optional<vnPlatform::FoundElement> found =
        vnPlatform::findElement(*window, name, [](const vnPlatform::View& view) {
            return dynamic_cast<const vnPlatform::TextField*>(&view) != nullptr;
        });
    if (!found) {
        // Searching again without the filter tells a name that belongs to something else from one
        // that is not there at all.
        fail(vnPlatform::findElement(*window, name)
                 ? "\"" + name + "\" is no text field"
                 : "no text field on the screen is called \"" + name + "\"");
        return kFailed;
    }
    // The filter above accepted text fields alone, which is what makes this unchecked cast valid.
    auto* field = static_cast<vnPlatform::TextField*>(found->view);
    if (!found->enabled) {
        fail("\"" + name + "\" is disabled");
        return kFailed;
    }
    // A tap starts editing, as a finger on the field does; the text then
    // replaces what the field held.
    field->beginEditing();
    field->setText(line.words[2]);
    settle();
    return kNext;
}

}  // namespace akHost
