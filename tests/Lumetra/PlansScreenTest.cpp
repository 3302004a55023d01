// The cutting plans screen in the program's own library on a real session:
// a kit made at build time opened and sliced, the plans written as a PDF
// in the temporary folder and read back with poppler and the PDF tools,
// the pages laid out per device, Done with and without a file, mail
// through a stand-in xdg-email on PATH, printing up to libcups.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "FreshAppFolders.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Host/akDocumentFiles.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "Host/akPropertyBridge.h"
#include "Host/akTimers.h"
#include "Online/OnlineTestServer.h"
#include "PacketFile/akPFHeader.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUILookup.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Support/akTask.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmExportPlansViewController.h"
#include "lumetra/lmOnlineOrder.h"
#include "lumetra/lmPDFPageLayer.h"
#include "lumetra/lmWebViewController.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;
using namespace vnPlatform;

namespace {

// Runs pdfinfo on the file and reads the number behind its "Pages:" label. The 6 skips the label
// itself, and std::stoi passes over the blanks and stops at the line's end, so "Pages:    3" gives
// 3. A failed run or a missing label gives -1, which no real page count equals, so a caller's
// comparison fails instead of passing by chance.
int plansPdfPages(const fs::path& pdf, const fs::path& dir) {
    const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {pdf.string()}, dir);
    const std::size_t at = info.out.find("Pages:");
    return info.status == 0 && at != std::string::npos ? std::stoi(info.out.substr(at + 6)) : -1;
}

// qpdf ends with 0 when it finds neither errors nor warnings. A file it can read but warns about
// ends with another status and so counts as failed here too.
bool plansPdfChecks(const fs::path& pdf, const fs::path& dir) {
    return testprog::run_program("/usr/bin/qpdf", {"--check", pdf.string()}, dir).status == 0;
}

// Records what the screen asks of the print service.
struct RecordingPrinter : lmPrinter {
    // The name handed out as the default destination. It starts empty, which the screen takes as
    // no printer, so a test must set it before it expects a job.
    std::string destination;
    struct Job {
        std::string destination, path, name;
        Options options;
        // Taken from the file's first bytes while printFile runs. This shows that the file existed
        // and held a PDF at the moment of the call, which the path alone could not show.
        bool wasPDF = false;
    };
    std::vector<Job> jobs;
    std::string defaultDestination() override { return destination; }
    int printFile(const std::string& to, const std::string& path, const std::string& name,
                  const Options& options, std::string&) override {
        std::ifstream in(path, std::ios::binary);
        // Zeroed so that a missing or shorter file leaves zero bytes behind, and the comparison
        // with "%PDF-" below then fails instead of reading stray memory.
        char magic[5] = {};
        in.read(magic, 5);
        jobs.push_back({to, path, name, options, std::string(magic, 5) == "%PDF-"});
        // Counts up from 1, so the caller gets a different, positive number for each recorded job.
        return int(jobs.size());
    }
};

// The application launched on a session with a kit opened as the current
// document and the fabrication tool current; its folders, settings and
// temporary folder in a scratch folder.
class PlansScreen : public ::testing::Test {
protected:
    // The environment overrides and the plans path below are built from this folder's path.
    // Members are constructed in the order they are declared, so it has to stay first; it is then
    // also the last of them to be destroyed.
    testprog::ScratchFolder folder{"lumetra-plans-screen"};
    // Set before appFolders is constructed and before anything is launched, so that saved projects
    // land under the scratch folder. DoneSavesOnlyAModelWithoutAFile looks for them in
    // data/lumetra there.
    testenv::ScopedEnv data{"XDG_DATA_HOME", (folder.path / "data").c_str()};
    screenapp::FreshAppFolders appFolders;
    testenv::ScopedEnv tmp{"TMPDIR", (folder.path / "tmp").c_str()};
    // The name of a saved project holds a date and time. With a fixed zone, the expected name in
    // the Done test does not depend on where the tests run.
    testenv::ScopedEnv tz{"TZ", "UTC"};
    // Only the expected place. The fixture doesn't create this file; the screen writes it when it
    // is shown, and the tests compare plansPath() with it.
    fs::path plans = folder.path / "tmp" / "LayoutPlans.pdf";

    // One GL view serves the whole process: the lambda runs on the first call, and later calls
    // return the same object. Whether the creation worked is not looked at here, so a caller has
    // to ask isCreated() before it uses the view, as SetUp does.
    static akHost::HeadlessGLView& glView() {
        // Kept to the end of the process, as the program keeps its own.
        static akHost::HeadlessGLView* const view = [] {
            auto* v = new akHost::HeadlessGLView;
            v->create(300, 300);
            return v;
        }();
        return *view;
    }

    // One launch of the application. The delegate is constructed from defaults, so defaults must
    // stay declared above it. The launch itself waits for the constructor's body, when the session
    // and the delegate are both complete.
    struct Run {
        explicit Run(const std::string& settings) : defaults(settings), delegate(defaults) {
            // Screen::main() is one object for the whole process and outlives each Run, so it is
            // reset before the launch and not after it.
            Screen::main().reset();
            launched = delegate.didFinishLaunching(session);
        }
        // A destructor's body runs before the members are destroyed. The key window is thus
        // cleared while the delegate that gave out the window still exists.
        ~Run() { Screen::main().setKeyWindow(nullptr); }
        UserDefaults defaults;
        akHost::Session session{&images()};
        lmAppDelegate delegate;
        bool launched = false;

        // The session is given this object's address. As a function's static it is built on first
        // use and outlives every Run, and the Done test uses the same one to read back a saved
        // project.
        static akHost::akImageIO& images() {
            static akHost::akImageIO io("lumetra");
            return io;
        }
        // Follows the delegate's pointer unchecked, as window() does. Both are for use after a
        // launch that worked, which SetUp asserts before any test body runs.
        NavigationController& navigation() { return *delegate.navigationController(); }
        Window& window() { return *delegate.window(); }
        akHost::akDynamicDispatch dispatch() { return akHost::akDynamicDispatch(session); }
    };
    std::unique_ptr<Run> run;
    // The test holds the screen as well as giving it to the navigation, so popping it does not end
    // it. The tests pop first and then reset this pointer, and only then is the screen really
    // gone.
    std::shared_ptr<lmExportPlansViewController> screen;

    void SetUp() override {
        // TMPDIR already points here, but nothing has made the folder yet. It must exist before a
        // screen writes its plans into it.
        fs::create_directories(folder.path / "tmp");
        // The C library keeps the zone it read earlier. This makes it read TZ again now that the
        // tz member has changed it.
        tzset();
        // A machine without a GL context skips these tests rather than failing them. No Run is
        // made in that case, so TearDown has to cope with empty pointers, and resetting an empty
        // pointer does nothing.
        if (!glView().isCreated()) GTEST_SKIP() << "no GL context: " << glView().getError();
        glView().makeCurrent();
        run = std::make_unique<Run>((folder.path / "defaults.json").string());
        ASSERT_TRUE(run->launched);
    }
    void TearDown() override {
        // The screen was made within the running application, so it goes first, while session,
        // delegate and window still stand. The Run follows, and the shared Screen is reset once
        // nothing of the launch is left.
        screen.reset();
        run.reset();
        Screen::main().reset();
        tzset();
    }

    // The kit opened with the fabrication tool current; unnamed, it is a
    // new model that has no file.
    void openKit(bool named) {
        akPF::Header header;
        ASSERT_TRUE(run->session.openDocument(
            vnString::IString((Paths::bundleResources() + "/media/Library/Forms/Vase.plyx").c_str()),
            header));
        vn::Reference<akSupport::Task> task;
        // The tool is chosen by a task posted to the application, not by a direct call. The
        // refresh below follows the post so that the tool is current before a test goes on.
        akUI::BuiltinTask::createInvokeToolTask(task, vnString::CString("Fab"));
        akHost::postTask(&run->session.application(), task.get());
        run->session.refresh();
        if (!named) run->dispatch().callFunction("clearCurrentDocumentFilename");
        // Checks both ways at once: with named true the file name must not be empty, with named
        // false it must be. The assertions leave only this helper when they fail, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_EQ(run->dispatch().callFunction("getCurrentDocumentFilename").string().empty(), !named);
    }
    // The plans screen pushed over the menu, without animation.
    void showPlans() {
        // Each call makes a fresh screen and replaces the pointer to the former one. Tests that
        // loop therefore pop and reset the old screen before they call this again.
        screen = std::make_shared<lmExportPlansViewController>();
        run->navigation().push(screen, false);
    }
    // The sheet on screen, its button pressed.
    void press(const std::string& button) {
        ActionSheet* sheet = screen->actions();
        ASSERT_NE(sheet, nullptr);
        const int index = sheet->buttonIndex(button);
        ASSERT_GE(index, 0) << button;
        // Dismissed without animation, so callers check the outcome, such as a saved file or the
        // navigation's depth, right after this returns. The index was checked above, as a title
        // the sheet lacks would give a negative one.
        sheet->dismiss(index, false);
    }
    bool shows(const std::string& text) {
        // Compares whole texts, not parts of them: a label reading "01 of 03" is not found by
        // asking for "01".
        const std::vector<std::string> texts = visibleTexts(run->window());
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }
};

TEST_F(PlansScreen, WritesThePlansAndCountsSheetsAndPieces) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    showPlans();
    EXPECT_EQ(screen->title(), "Cut Layout");
    ASSERT_EQ(screen->plansPath(), plans.string());
    ASSERT_TRUE(fs::exists(plans));
    EXPECT_TRUE(plansPdfChecks(plans, folder.path));
    // Counted by pdfinfo from the file itself, so the screen's own count and its number of layers
    // are checked against an independent reader.
    const int pages = plansPdfPages(plans, folder.path);
    ASSERT_GT(pages, 0);
    EXPECT_EQ(screen->pageCount(), pages);
    EXPECT_EQ(int(screen->pageLayers().size()), pages);
    char counter[32];
    // A freshly opened screen stands at the first sheet. With three pages the label must read "01
    // of 03", both numbers padded to two digits.
    std::snprintf(counter, sizeof counter, "01 of %02d", pages);
    EXPECT_EQ(screen->sheetsLabel()->text(), counter);
    // The number of pieces is asked from the program through the same dispatch the fixture uses,
    // so the expected label follows the kit and is not written into the test.
    const Value info = run->dispatch().callFunction("getAssemblyInfo");
    ASSERT_TRUE(info.isDictionary());
    EXPECT_EQ(screen->piecesLabel()->text(), std::to_string(int(info.dictionary().at("numSteps").number())));
    EXPECT_TRUE(shows(counter));
    EXPECT_TRUE(shows("Sheets"));
    ASSERT_NE(screen->rightBarButtonItem(), nullptr);
    EXPECT_EQ(screen->rightBarButtonItem()->title(), "Done");
    // Each layer shows its page: a white sheet with the plan's lines on it.
    const lmPDFPageLayer& first = *screen->pageLayers().front();
    // The layer gives only the name of its picture; the pixels are found under that name in
    // Screen. One pixel stands for one point, so the bitmap's width is the layer's width rounded.
    const std::shared_ptr<const Bitmap> picture = Screen::main().image(first.contentsImage());
    ASSERT_TRUE(picture && !picture->isEmpty());
    EXPECT_EQ(picture->width, int(std::lround(first.bounds().size.width)));
    // Counts the pixels with a red value under 128 that are not fully clear. The alpha test
    // matters, because a clear pixel stored as four zeros would otherwise pass for a black line.
    int dark = 0;
    for (std::size_t i = 0; i < picture->rgba.size(); i += 4)
        dark += picture->rgba[i] < 128 && picture->rgba[i + 3];
    EXPECT_GT(dark, 0);

    // Leaving for good takes the file away.
    run->navigation().popToRoot(false);
    // Popping left the test's own reference. Dropping it ends the screen, and the file must go
    // with it.
    screen.reset();
    EXPECT_FALSE(fs::exists(plans));
}

TEST_F(PlansScreen, SheetCounterRoundsTheOffsetOverPageAndTenPoints) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    // Ten points whatever the margin: half the pad's, the phone's whole.
    for (const Idiom idiom : {Idiom::Pad, Idiom::Phone}) {
        SCOPED_TRACE(idiom == Idiom::Pad ? "pad" : "phone");
        Screen::main().setIdiom(idiom);
        showPlans();
        ASSERT_FALSE(screen->pageLayers().empty());
        const lmPDFPageLayer& first = *screen->pageLayers().front();
        // The sheet's extent down the scroll view. A page turned a quarter lies with its width
        // running downwards, so the bounds' width is the one that counts there.
        const double h =
            first.transform().isIdentity() ? first.bounds().size.height : first.bounds().size.width;
        const int n = screen->pageCount();
        struct Case {
            double offset;  // in sheets of h + 10
            int shown;
        };
        // The sheet shown is the offset divided by h + 10, rounded, plus one. For h = 300 the step
        // is 310: an offset of 0.49 steps rounds to 0 and shows 1, 0.51 rounds to 1 and shows 2.
        // Exactly 2.5 rounds up to 3 and shows 4, and a pull of 0.4 steps above the top still
        // shows 1.
        for (const Case c : {Case{0, 1}, {0.49, 1}, {0.51, 2}, {1.0, 2}, {1.49, 2}, {2.5, 4}, {-0.4, 1}}) {
            screen->scrollView()->setContentOffset({0, c.offset * (h + 10)});
            char expected[32];
            std::snprintf(expected, sizeof expected, "%02d of %02d", c.shown, n);
            EXPECT_EQ(screen->sheetsLabel()->text(), expected) << c.offset;
        }
        // The next idiom needs a new screen, since the idiom is set before showPlans builds one.
        run->navigation().popToRoot(false);
        screen.reset();
    }
}

TEST_F(PlansScreen, LayoutPerIdiomAndOrientation) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    struct Case {
        Idiom idiom;
        int orientation;
        // Sizes are given as what to add to the view's own. On the pad lying on its side the view
        // is 1024 by 768, so the plans are expected 1024 - 274 = 750 wide and 768 - 44 - 98 = 626
        // high, with their corner at 274, 98.
        Rect scroll;  // with W and H of the screen's view: x, y, width less W, height less H
        Point sheetsTitle, sheetsLabel, piecesTitle, piecesLabel;
        Rect caption;  // width less W
        // The clear space on each side of a page. Half of it separates one page from the next.
        double margin;
    };
    // Turned on a phone the device's caption would stand under the bar: see
    // TheCountsAndBothPicturesShowInASmallWindow.
    const Case cases[] = {
        {Idiom::Pad,
         4,
         {274, 98, -274, -44 - 98},
         {48, 564},
         {48, 590},
         {48, 652},
         {48, 676},
         {200, 44, -400, 50},
         20},
        {Idiom::Phone,
         1,
         {0, 190, 0, -44 - 190},
         {200, 102},
         {200, 120},
         {200, 148},
         {200, 164},
         {10, 46, -20, 50},
         10},
        {Idiom::Pad,
         2,
         {0, 324, 0, -44 - 324},
         {504, 140},
         {504, 170},
         {504, 246},
         {504, 274},
         {20, 50, -40, 50},
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "idiom " << int(c.idiom) << ", orientation " << c.orientation);
        Screen::main().setIdiom(c.idiom);
        // The size is always given upright, and the orientation then turns it. The window takes
        // the resulting bounds before the screen is shown, so that the view is laid out at the
        // size the table assumes.
        Screen::main().setPortraitSize(c.idiom == Idiom::Pad ? Size{768, 1024} : Size{320, 480});
        Screen::main().setOrientation(c.orientation);
        run->window().setFrame(Screen::main().bounds());
        showPlans();
        const Size view = screen->view()->bounds().size;
        ASSERT_EQ(view, Screen::main().bounds().size);
        const double W = view.width, H = view.height;
        const Rect scroll = screen->scrollView()->frame();
        EXPECT_EQ(scroll, Rect(c.scroll.origin.x, c.scroll.origin.y, W + c.scroll.size.width,
                               H + c.scroll.size.height));
        EXPECT_EQ(screen->sheetsTitle()->frame().origin, c.sheetsTitle);
        EXPECT_EQ(screen->sheetsLabel()->frame().origin, c.sheetsLabel);
        EXPECT_EQ(screen->piecesTitle()->frame().origin, c.piecesTitle);
        EXPECT_EQ(screen->piecesLabel()->frame().origin, c.piecesLabel);
        EXPECT_EQ(screen->sheetsLabel()->frame().size.width, 250);
        EXPECT_EQ(screen->caption()->frame(), Rect(c.caption.origin.x, c.caption.origin.y,
                                                   W + c.caption.size.width, c.caption.size.height));
        EXPECT_EQ(screen->sheetsLabel()->font().size, c.idiom == Idiom::Pad ? 36 : 18);
        EXPECT_EQ(screen->caption()->font().size, c.idiom == Idiom::Pad ? 21 : 14);

        // Every page as large as fits between the margins, one below the
        // other half a margin apart; tall ones turned a quarter.
        const std::vector<std::shared_ptr<lmPDFPageLayer>>& layers = screen->pageLayers();
        ASSERT_FALSE(layers.empty());
        const Size media = layers[0]->page()->mediaSize();
        // Says whether the page lies wide already. A tall one is shown turned a quarter, and its
        // width and height then change places in the checks below.
        const bool wide = media.width >= media.height;
        const Size page = layers[0]->bounds().size;
        EXPECT_NEAR(page.width / page.height, media.width / media.height, 1e-9);
        // The page's extent from side to side and down the scroll view as it is seen. For a turned
        // page the height runs across and the width runs down.
        const double across = wide ? page.width : page.height, along = wide ? page.height : page.width;
        const double room = scroll.size.width - 2 * c.margin,
                     length = wide ? scroll.size.height : scroll.size.height;
        EXPECT_LE(across, room + 1e-9);
        // A page as large as possible touches one of two limits: the width between the margins, or
        // the height of the scroll view.
        EXPECT_TRUE(std::abs(across - room) < 1e-6 ||
                    std::abs((wide ? page.height : page.width) - length) < 1e-6);
        // The distance from one page's centre to the next. With a margin of 20 and pages 300 high
        // as shown, the step is 310 and the centres lie at 155 and 465: the first page ends at 305
        // and the second starts at 315.
        const double step = along + c.margin / 2;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i]->bounds().size, page);
            EXPECT_NEAR(layers[i]->position().x, scroll.size.width / 2, 1e-9);
            EXPECT_NEAR(layers[i]->position().y, (double(i) + 0.5) * step, 1e-9);
            EXPECT_EQ(layers[i]->transform().isIdentity(), wide);
            EXPECT_EQ(layers[i]->shadowOffset(), (wide ? Size{0, 3} : Size{3, 0}));
        }
        EXPECT_NEAR(screen->scrollView()->contentSize().width, scroll.size.width - 2 * c.margin, 1e-9);
        // One step for each page, so the content ends half a gap below the last page, just as it
        // starts half a gap above the first.
        EXPECT_NEAR(screen->scrollView()->contentSize().height, double(layers.size()) * step, 1e-9);
        run->navigation().popToRoot(false);
        screen.reset();
    }
}

TEST_F(PlansScreen, DoneSavesOnlyAModelWithoutAFile) {
    // Given to the screen's clock below, so the name of the saved file is known beforehand.
    const std::time_t when = 1772600767;  // 2026-03-04 05:06:07 UTC
    const fs::path library = folder.path / "data" / "lumetra";
    const fs::path saved = library / "LumetraMobile-2026-03-04-05-06-07.plyx";
    struct Case {
        // A model that already has a file is left by Done at once, without a question. For an
        // unnamed one the three buttons differ: Save writes a file and returns to the menu, Don't
        // Save only returns, Cancel stays on the plans.
        bool named;
        const char* button;  // of "Save Project?", null when none shows
        bool savedFile, onMenu;
    };
    for (const Case c : {Case{true, nullptr, false, true},
                         {false, "Save", true, true},
                         {false, "Don't Save", false, true},
                         {false, "Cancel", false, false}}) {
        SCOPED_TRACE(c.button ? c.button : "named");
        std::error_code ignored;
        // The Save case leaves its file behind. Without this, the Don't Save and Cancel cases
        // after it would find that file and seem to have saved.
        fs::remove(saved, ignored);
        ASSERT_NO_FATAL_FAILURE(openKit(c.named));
        showPlans();
        screen->setClock([when] { return when; });
        screen->done();
        if (c.button) {
            ASSERT_NE(screen->actions(), nullptr);
            EXPECT_EQ(screen->actions()->title(), "Save Project?");
            EXPECT_EQ(screen->actions()->buttonTitle(screen->actions()->destructiveButtonIndex()),
                      "Don't Save");
            // Done is off while the question is open and comes back with whichever answer is
            // given, Cancel included.
            EXPECT_FALSE(screen->rightBarButtonItem()->isEnabled());
            ASSERT_NO_FATAL_FAILURE(press(c.button));
            EXPECT_TRUE(screen->rightBarButtonItem()->isEnabled());
        } else {
            EXPECT_EQ(screen->actions(), nullptr);
        }
        EXPECT_EQ(fs::exists(saved), c.savedFile);
        // The menu alone is a depth of 1, and the plans screen over it makes 2.
        EXPECT_EQ(run->navigation().depth(), c.onMenu ? 1u : 2u);
        if (c.savedFile) {
            // The saved project is the current file now and reads as one.
            EXPECT_EQ(run->dispatch().callFunction("getCurrentDocumentFilename").string(), saved.string());
            akHost::akDocumentFiles files(run->session, run->defaults, Run::images());
            EXPECT_FALSE(files.readPNGDataFromFile(saved.string()).empty());
        }
        run->navigation().popToRoot(false);
        screen.reset();
    }
    // A second save within the same second keeps the first project as it was.
    const auto saveAt = [&] {
        // The kit is opened anew each time, because saving gives the document a file name and Done
        // would then not ask. An assertion that fails in here leaves only the lambda, so its calls
        // are wrapped too.
        ASSERT_NO_FATAL_FAILURE(openKit(false));
        showPlans();
        screen->setClock([when] { return when; });
        screen->done();
        ASSERT_NO_FATAL_FAILURE(press("Save"));
        run->navigation().popToRoot(false);
        screen.reset();
    };
    ASSERT_NO_FATAL_FAILURE(saveAt());
    std::ifstream in(saved, std::ios::binary);
    // The first project's complete bytes, kept to compare after the second save. A check that the
    // file still exists would miss one that had been overwritten.
    const std::string first((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_FALSE(first.empty());
    // With the clock standing still both saves want the same name, and the later one gets "-2"
    // before its extension.
    const fs::path second = library / "LumetraMobile-2026-03-04-05-06-07-2.plyx";
    ASSERT_NO_FATAL_FAILURE(saveAt());
    EXPECT_EQ(run->dispatch().callFunction("getCurrentDocumentFilename").string(), second.string());
    std::ifstream again(saved, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), first);
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(PlansScreen, EmailRunsXdgEmailOnceWithThePlansOrSaysItCannot) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    const fs::path bin = folder.path / "bin", log = folder.path / "xdg-email.log",
                   copy = folder.path / "attached.pdf";
    fs::create_directories(bin);
    // Three ways for the mail to go: the command works, it runs but ends with an error, or it is
    // not there at all. The last two must both end in the alert.
    struct Case {
        bool installed;
        int exitStatus;
    };
    for (const Case c : {Case{true, 0}, {true, 3}, {false, 0}}) {
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << ", exit " << c.exitStatus);
        std::error_code ignored;
        // Each case starts without the command, its log and its copy, so what is found afterwards
        // comes from this case alone.
        fs::remove(bin / "xdg-email", ignored);
        fs::remove(log, ignored);
        fs::remove(copy, ignored);
        if (c.installed) {
            // The script logs each argument with a zero byte behind it and then END, so runs can
            // be counted and arguments that hold line breaks stay whole. It copies the file after
            // --attach, because the screen removes its own once the command ends. cp is named by
            // its full path, as PATH holds only the bin folder.
            std::ofstream(bin / "xdg-email")
                << "#!/bin/sh\n"
                << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << log.string() << "'\n"
                << "printf 'END\\0' >> '" << log.string() << "'\n"
                << "while [ $# -gt 0 ]; do [ \"$1\" = --attach ] && /bin/cp \"$2\" '" << copy.string()
                << "'; shift; done\n"
                << "exit " << c.exitStatus << "\n";
            fs::permissions(bin / "xdg-email", fs::perms::owner_all);
        }
        // PATH is nothing but this folder, so a mail command installed on the machine cannot be
        // found and started. The override lasts for one round of the loop.
        const testenv::ScopedEnv path("PATH", bin.c_str());
        showPlans();
        screen->performExport();
        ASSERT_NE(screen->actions(), nullptr);
        EXPECT_EQ(screen->actions()->title(), "Export Project");
        ASSERT_NO_FATAL_FAILURE(press("Email PDF Plans"));
        // The command runs beside the screens; its end is looked for on
        // later passes.
        for (int pass = 0; pass < 1200 && run->session.runLoop().heldWork() > 0; ++pass)
            run->session.runLoop().runOnce(0.05);
        // The loop above gives up after 1200 passes of up to 0.05 seconds, about a minute. A
        // command still held then fails here, before its unfinished log is read.
        ASSERT_EQ(run->session.runLoop().heldWork(), 0) << "the mail command never ended";

        const bool alert = !c.installed || c.exitStatus != 0;
        EXPECT_EQ(shows("Unable to Send Email"), alert);
        EXPECT_EQ(shows("This computer is not configured to send email"), alert);
        if (c.installed) {
            std::vector<std::string> args;
            std::istringstream in(testprog::slurp(log));
            // Splits at the zero bytes the script wrote, so a body of several lines comes back as
            // one argument.
            for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
            ASSERT_EQ(std::count(args.begin(), args.end(), "END"), 1) << "one run";
            const auto after = [&](const std::string& option) {
                const auto at = std::find(args.begin(), args.end(), option);
                return at == args.end() || at + 1 == args.end() ? std::string("<none>") : *(at + 1);
            };
            EXPECT_EQ(after("--subject"), "Pyxo Lumetra Intro Layout Plans");
            // A copy of the plans of its own, gone once the command ended.
            EXPECT_EQ(fs::path(after("--attach")).filename(), "LayoutPlans.pdf");
            // The attachment lies in a folder of its own inside the temporary folder, so two steps
            // up from the file is where the plans themselves lie.
            EXPECT_EQ(fs::path(after("--attach")).parent_path().parent_path(), plans.parent_path());
            EXPECT_FALSE(fs::exists(fs::path(after("--attach")).parent_path()));
            EXPECT_TRUE(fs::exists(plans));
            // Looks at the script's copy, since the attached file is already gone. It shows that
            // the attachment was a whole PDF while the command ran.
            EXPECT_TRUE(plansPdfChecks(copy, folder.path));
            const std::string body = after("--body");
            EXPECT_NE(body.find("Here are the layout plans of a model made with Pyxo Lumetra."),
                      std::string::npos)
                << body;
            // The body must be plain text, so no markup may be left in it.
            EXPECT_EQ(body.find('<'), std::string::npos) << body;
        } else {
            EXPECT_FALSE(fs::exists(log));
        }
        if (alert) {
            // An alert is the window's last subview. It is dismissed here so that it does not
            // still stand over the screens when the next case looks for its texts.
            auto* panel = dynamic_cast<AlertView*>(run->window().subviews().back().get());
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->buttonTitle(panel->cancelButtonIndex()), "Close");
            panel->dismiss(panel->cancelButtonIndex(), false);
        }
        run->navigation().popToRoot(false);
        screen.reset();
    }
}

TEST_F(PlansScreen, PrintHandsThePlansToThePrinterOrIgnoresTheRequest) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    showPlans();
    RecordingPrinter printer;
    screen->setPrinter(&printer);
    // With an empty destination the request must end quietly: the printer is not called. The same
    // screen is then asked again once a destination is set.
    screen->print();
    EXPECT_TRUE(printer.jobs.empty()) << "no destination";

    printer.destination = "Office";
    screen->print();
    ASSERT_EQ(printer.jobs.size(), 1u);
    EXPECT_EQ(printer.jobs[0].destination, "Office");
    EXPECT_EQ(printer.jobs[0].path, plans.string());
    EXPECT_TRUE(printer.jobs[0].wasPDF);
    EXPECT_EQ(printer.jobs[0].name, "Pyxo Lumetra Lumetra Mobile Cut Layout");
    EXPECT_EQ(printer.jobs[0].options, (lmPrinter::Options{{"sides", "one-sided"}}));
    // The window holds two subviews when nothing lies over the screens. An alert would be added as
    // one more, as in the mail test.
    EXPECT_EQ(run->window().subviews().size(), 2u) << "nothing shown";
}

TEST_F(PlansScreen, PrintWithoutAPrintServerIsIgnored) {
    // A port nothing listens on: libcups finds no destination there.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and bind lets the system choose a free one. getsockname then reads
    // back which it was. The socket is bound but never set to listen, and closed before use, so a
    // connection to that port is refused.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(listener);
    // The port comes back in network byte order and has to be turned round before it is written as
    // a number.
    const std::string server = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const testenv::ScopedEnv cups("CUPS_SERVER", server.c_str());
    // libcups also reads settings from the user's home folder. With the scratch folder as home, a
    // server or default printer set up by whoever runs the tests has no say.
    const testenv::ScopedEnv home("HOME", folder.path.c_str());
    // libcups takes the name of a default printer from PRINTER and LPDEST too, so values from the
    // caller's environment must not reach it.
    const testenv::ScopedEnv printer("PRINTER", nullptr);
    const testenv::ScopedEnv lpdest("LPDEST", nullptr);

    // Checked on the real service first, so that the quiet print() below is known to come from
    // having no destination.
    EXPECT_EQ(lmPrinter::cups().defaultDestination(), "");
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    showPlans();
    screen->print();
    EXPECT_EQ(run->window().subviews().size(), 2u) << "nothing shown";
    EXPECT_EQ(run->navigation().topViewController(), screen.get());
}

TEST_F(PlansScreen, NoPlansSayWhy) {
    // A new empty model has no slices: nothing to lay out.
    showPlans();
    EXPECT_EQ(screen->pageCount(), 0);
    EXPECT_TRUE(shows("No Cutting Plans"));
    // With no pages the counter must start at 00 as well, not at the 01 that a screen with sheets
    // shows.
    EXPECT_EQ(screen->sheetsLabel()->text(), "00 of 00");
}

namespace {

// A square picture of one colour.
vn::Reference<vnImage::Image> filledPicture(int side, unsigned char r, unsigned char g, unsigned char b) {
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    // Takes hold of the new image at once, so there is an owner before it is resized and filled,
    // and the same reference is handed to the caller.
    vn::Reference<vnImage::Image> held(image);
    image->resize(side, side);
    auto* p = static_cast<vnImage::Byte4*>(image->rawData());
    // Fills side * side pixels in one run, relying on rows that follow each other without gaps.
    // Alpha is 255, so the colour drawn into the decal can be compared exactly.
    for (int i = 0; i < side * side; ++i) p[i] = {r, g, b, 255};
    return held;
}

struct Turned {
    Idiom idiom;
    // 1 and 2 are the upright orientations, 3 and 4 the ones on the side.
    int orientation;
};
const Turned kEveryTurn[] = {{Idiom::Pad, 1},   {Idiom::Pad, 2},   {Idiom::Pad, 3},   {Idiom::Pad, 4},
                             {Idiom::Phone, 1}, {Idiom::Phone, 2}, {Idiom::Phone, 3}, {Idiom::Phone, 4}};

// Changes only the shared Screen. The caller still has to give the window the new bounds
// afterwards, or to turn it, before a view has the size meant here.
void turn(const Turned& t) {
    Screen::main().setIdiom(t.idiom);
    Screen::main().setPortraitSize(t.idiom == Idiom::Pad ? Size{768, 1024} : Size{320, 480});
    Screen::main().setOrientation(t.orientation);
}

// A little room around a frame: the pictures' frames are stroked 2 wide.
Rect grown(const Rect& r, double by) {
    // Moves each edge outwards: 10, 10, 20 by 20 grown by 1 becomes 9, 9, 22 by 22. Both sizes
    // gain twice the amount because the corner moves back by it once.
    return {r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by};
}

}  // namespace

TEST_F(PlansScreen, DecalShowsTheSideAndTopRendersInTheirSquares) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    for (const Turned& t : {Turned{Idiom::Pad, 1}, Turned{Idiom::Phone, 3}, Turned{Idiom::Pad, 3}}) {
        SCOPED_TRACE(t.orientation);
        turn(t);
        run->window().setFrame(Screen::main().bounds());
        // Built here and not by showPlans, because the decal is looked at before the screen is
        // pushed, when it must still be empty.
        screen = std::make_shared<lmExportPlansViewController>();
        EXPECT_TRUE(screen->decalImage().isEmpty()) << "no renders yet";
        run->navigation().push(screen, true);
        screen->setSideImage(filledPicture(300, 255, 0, 0));
        screen->setTopImage(filledPicture(300, 0, 0, 255));
        // The pictures are handed over after the push. One pass of the run loop comes before the
        // decal is read, so that it is drawn with them.
        run->session.runLoop().runOnce(0);
        const std::shared_ptr<const Bitmap> decal = Screen::main().image(screen->decalView()->imageName());
        ASSERT_TRUE(decal && !decal->isEmpty());
        ASSERT_EQ(decal->width, int(screen->view()->bounds().size.width));
        const auto at = [&](Point p) {
            // The decal is as wide as the view, one pixel for a point, so a place in the view is a
            // pixel as it stands. At 10, 2 in a decal 320 wide the byte offset is (2 * 320 + 10) *
            // 4 = 2600.
            const unsigned char* px = &decal->rgba[(std::size_t(p.y) * decal->width + std::size_t(p.x)) * 4];
            return std::vector<int>{px[0], px[1], px[2], px[3]};
        };
        const auto middle = [](const Rect& r) { return Point{r.midX(), r.midY()}; };
        // Frame 0 is the side picture, red here, and frame 1 the top one, blue. Different colours
        // make the test fail if the two change places.
        EXPECT_EQ(at(middle(screen->pictureFrame(0))), (std::vector<int>{255, 0, 0, 255}));
        EXPECT_EQ(at(middle(screen->pictureFrame(1))), (std::vector<int>{0, 0, 255, 255}));
        run->navigation().popToRoot(false);
        screen.reset();
    }
}

// In every idiom and orientation, and after the screen turns while shown,
// the side and top pictures stand in the view apart from each other, from
// every label and from the plans, and are drawn at the size they show.
TEST_F(PlansScreen, PicturesShowAtTheirSizeBesideTheLabelsInEveryOrientation) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    std::vector<std::pair<bool, int>> asked;
    for (const Turned& t : kEveryTurn) {
        SCOPED_TRACE(testing::Message() << (t.idiom == Idiom::Pad ? "pad " : "phone ") << t.orientation);
        turn(t);
        run->window().setFrame(Screen::main().bounds());
        screen = std::make_shared<lmExportPlansViewController>();
        // Stands in for the renderer: it notes what was asked and returns a square of just that
        // size, red for the side and blue for the top. The widths checked below are therefore
        // those the screen asked for.
        screen->setPictureMaker([&asked](bool top, int pixels) {
            asked.emplace_back(top, pixels);
            return filledPicture(pixels, top ? 0 : 255, 0, top ? 255 : 0);
        });
        run->navigation().push(screen, true);
        run->session.runLoop().runOnce(0);
        for (const bool turned : {false, true}) {
            SCOPED_TRACE(turned ? "turned while shown" : "as shown");
            if (turned) {
                // Turns to the other kind of orientation: an upright start goes to 3, one on its
                // side to 1, so the view's width and height change places in either case.
                const int other = Screen::isPortrait(t.orientation) ? 3 : 1;
                ASSERT_TRUE(run->window().rotate(other, 0));
                run->session.runLoop().runOnce(0);
            }
            const Rect view = screen->view()->bounds();
            const Rect side = screen->pictureFrame(0), top = screen->pictureFrame(1);
            ASSERT_FALSE(side.isEmpty());
            EXPECT_GE(side.size.width, Screen::main().isPad() ? 150 : 40);
            // A frame's line is 2 wide and drawn along its edge, so 1 of it lies outside. Growing
            // both frames by 1 makes sure that the lines do not meet either.
            EXPECT_TRUE(grown(side, 1).intersection(grown(top, 1)).isEmpty()) << "the pictures overlap";
            for (const Rect& r : {side, top}) {
                // A frame's overlap with the view equals the frame only when it lies wholly
                // inside.
                EXPECT_EQ(r.intersection(view), r) << "a picture leaves the view";
                for (Label* label : {screen->caption(), screen->sheetsTitle(), screen->sheetsLabel(),
                                     screen->piecesTitle(), screen->piecesLabel()})
                    EXPECT_TRUE(grown(r, 1).intersection(label->frame()).isEmpty())
                        << "a picture covers \"" << label->text() << "\"";
                EXPECT_TRUE(grown(r, 1).intersection(screen->scrollView()->frame()).isEmpty())
                    << "a picture covers the plans";
            }
            // Rendered at the size shown, pixel for pixel.
            ASSERT_TRUE(screen->sideImage() && screen->topImage());
            // One pixel for each point of the frame. After a turn the frame may have another size,
            // and then a picture made for the former one would fail here.
            EXPECT_EQ(screen->sideImage()->getWidth(), int(side.size.width));
            EXPECT_EQ(screen->topImage()->getWidth(), int(top.size.width));
            const std::shared_ptr<const Bitmap> decal =
                Screen::main().image(screen->decalView()->imageName());
            ASSERT_TRUE(decal && !decal->isEmpty());
            const unsigned char* px =
                &decal->rgba[(std::size_t(side.midY()) * decal->width + std::size_t(side.midX())) * 4];
            EXPECT_EQ(px[0], 255) << "the side picture is not shown in its square";
        }
        run->navigation().popToRoot(false);
        screen.reset();
    }
    // Shows that the pictures really came through the maker set above.
    EXPECT_FALSE(asked.empty());
}

// In a window of any size from 640 x 480 to 1920 x 1080, either way up
// and in both idioms, every text shows whole, inside the window and clear
// of the bars, the plans and the other texts; the pictures keep clear of
// them too; and a window brought back to a size after others shows the
// pictures as it did at first.
TEST_F(PlansScreen, TheLayoutFollowsTheWindowsSize) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    const Size sizes[] = {{640, 480},  {720, 480},   {800, 600}, {900, 720}, {1024, 768}, {1280, 720},
                          {1366, 768}, {1920, 1080}, {700, 900}, {480, 640}, {1080, 1920}};
    // As the window sets the screen: a pad (or a phone) turned to the window's longer side.
    const auto fit = [&](Size size) {
        // Screen takes its size upright, so a wide window is given with its sides exchanged and
        // then turned. For 1280 by 720 the portrait size is 720 by 1280 and the orientation 3; a
        // tall 700 by 900 goes in as it is with orientation 1.
        const bool landscape = size.width > size.height;
        Screen::main().setPortraitSize(landscape ? Size{size.height, size.width} : size);
        ASSERT_TRUE(run->window().rotate(landscape ? 3 : 1, 0));
        run->session.runLoop().runOnce(0);
    };
    for (const Idiom idiom : {Idiom::Pad, Idiom::Phone}) {
        Screen::main().setIdiom(idiom);
        // One screen goes through both rounds of sizes without being made anew. Anything it keeps
        // from an earlier size would then show in the second round.
        screen = std::make_shared<lmExportPlansViewController>();
        screen->setPictureMaker(
            [](bool top, int pixels) { return filledPicture(pixels, 255, 0, top ? 255 : 0); });
        run->navigation().push(screen, false);
        // The side and top frames of the first round, added in the order of sizes, so that index k
        // finds the same size again in the second.
        std::vector<std::pair<Rect, Rect>> first;
        for (int round = 0; round < 2; ++round) {
            for (std::size_t k = 0; k < std::size(sizes); ++k) {
                const Size size = sizes[k];
                SCOPED_TRACE(testing::Message() << (idiom == Idiom::Pad ? "pad " : "phone ") << size.width
                                                << "x" << size.height << (round ? ", again" : ""));
                ASSERT_NO_FATAL_FAILURE(fit(size));
                const Rect view = screen->view()->bounds();
                ASSERT_EQ(view.size, size);
                // What is left between the bars, 44 points at the top and 44 at the bottom. A
                // window of 640 by 480 leaves a room from 44 to 436, 392 high.
                const Rect room{0, 44, size.width, size.height - 88};
                const Rect scroll = screen->scrollView()->frame();
                EXPECT_GT(scroll.size.width, 0);
                EXPECT_GT(scroll.size.height, 0);
                std::vector<Rect> texts;
                for (Label* label : {screen->caption(), screen->sheetsTitle(), screen->sheetsLabel(),
                                     screen->piecesTitle(), screen->piecesLabel()}) {
                    const Rect frame = label->frame();
                    const bool caption = label == screen->caption();
                    // The caption wraps in its frame; the others stand on one line.
                    const Size text = label->sizeThatFits({caption ? frame.size.width : 0.0, 0});
                    // The place the text itself takes, from its frame's corner. The frame may be
                    // much larger than the text and reach under other things without harm, so the
                    // checks use this and not the frame.
                    const Rect shown{frame.origin.x, frame.origin.y, text.width, text.height};
                    SCOPED_TRACE(label->text());
                    EXPECT_LE(text.width, frame.size.width) << "cut across";
                    EXPECT_LE(text.height, frame.size.height) << "cut short";
                    EXPECT_EQ(shown.intersection(room), shown) << "outside the window or under a bar";
                    EXPECT_TRUE(shown.intersection(scroll).isEmpty()) << "over the plans";
                    // A line's height holds room above and below its letters.
                    const Rect letters{shown.origin.x, shown.origin.y + 2, shown.size.width,
                                       shown.size.height - 4};
                    // Holds only the texts already visited, so each pair is compared once and no
                    // text with itself.
                    for (const Rect& other : texts)
                        EXPECT_TRUE(letters.intersection(other).isEmpty()) << "over a text";
                    texts.push_back(shown);
                }
                const Rect side = screen->pictureFrame(0), top = screen->pictureFrame(1);
                for (const Rect& r : {side, top}) {
                    // At these sizes a picture may be left out, and an empty frame has nothing to
                    // check. TheCountsAndBothPicturesShowInASmallWindow asks for both pictures at
                    // the sizes it covers.
                    if (r.isEmpty()) continue;
                    EXPECT_EQ(r.intersection(room), r) << "a picture leaves the window";
                    EXPECT_TRUE(r.intersection(scroll).isEmpty()) << "a picture covers the plans";
                    for (const Rect& t : texts)
                        EXPECT_TRUE(r.intersection(t).isEmpty()) << "a picture covers a text";
                }
                if (round == 0) {
                    first.emplace_back(side, top);
                } else {
                    EXPECT_EQ(side, first[k].first) << "the side picture changed at the same size";
                    EXPECT_EQ(top, first[k].second) << "the top picture changed at the same size";
                    ASSERT_TRUE(screen->sideImage());
                    // The same frame is not enough: a picture made for the size before and merely
                    // stretched would have another width in pixels.
                    EXPECT_EQ(screen->sideImage()->getWidth(), int(side.size.width))
                        << "drawn at another scale";
                }
            }
        }
        run->navigation().popToRoot(false);
        screen.reset();
    }
}

// In a small window on its side (as small as 400 x 300) the counts show
// whole between the bars and both pictures at least 64 points wide, clear
// of every text and of the plans. Before, at 400 x 300 "Pieces 17" lay
// under the tool bar and no picture was drawn. Upright (as small as 240 x
// 320) the plans under the counts keep 64 points: at 240 x 320 the caption,
// the pictures and the counts took all the room, and no sheet showed.
TEST_F(PlansScreen, TheCountsAndBothPicturesShowInASmallWindow) {
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    screen = std::make_shared<lmExportPlansViewController>();
    screen->setPictureMaker(
        [](bool top, int pixels) { return filledPicture(pixels, 255, 0, top ? 255 : 0); });
    // The screen is pushed once and stays for all the windows below, with the idiom changing under
    // it as well. The 400 by 300 window comes both first and straight after a large one, so it is
    // reached from two different states.
    run->navigation().push(screen, false);
    // The last a phone turned, at its own size: the device's caption would
    // stand under the bar (issue 193), so the room's layout shows.
    const std::pair<Idiom, Size> windows[] = {{Idiom::Pad, {400, 300}},   {Idiom::Pad, {480, 360}},
                                              {Idiom::Pad, {1024, 768}},  {Idiom::Pad, {400, 300}},
                                              {Idiom::Phone, {480, 320}}, {Idiom::Pad, {240, 320}},
                                              {Idiom::Pad, {320, 400}}};
    for (const auto& [idiom, size] : windows) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        const bool upright = size.width < size.height;
        Screen::main().setIdiom(idiom);
        Screen::main().setPortraitSize(upright ? size : Size{size.height, size.width});
        ASSERT_TRUE(run->window().rotate(upright ? 1 : 3, 0));
        run->session.runLoop().runOnce(0);
        ASSERT_EQ(screen->view()->bounds().size, size);
        const Rect room{0, 44, size.width, size.height - 88};
        const Rect scroll = screen->scrollView()->frame();
        EXPECT_GT(scroll.size.width, 0);
        // Upright the plans share the height with the texts and pictures and must keep 64 points.
        // On its side the window only has to leave them some height.
        EXPECT_GE(scroll.size.height, upright ? 64 : 1) << "no room for the plans";
        std::vector<Rect> texts;
        for (Label* label : {screen->caption(), screen->sheetsTitle(), screen->sheetsLabel(),
                             screen->piecesTitle(), screen->piecesLabel()}) {
            const Rect frame = label->frame();
            const Size text = label->sizeThatFits({label == screen->caption() ? frame.size.width : 0.0, 0});
            const Rect shown{frame.origin.x, frame.origin.y, text.width, text.height};
            EXPECT_EQ(shown.intersection(room), shown) << "\"" << label->text() << "\" outside the room";
            texts.push_back(shown);
        }
        for (const Rect& r : {screen->pictureFrame(0), screen->pictureFrame(1)}) {
            // An empty frame has width 0, so this also fails when a picture is missing. Upright
            // windows are narrower and get the smaller limit.
            EXPECT_GE(r.size.width, upright ? 32 : 64) << "a picture too small to see, or none";
            EXPECT_EQ(r.intersection(room), r) << "a picture leaves the room";
            EXPECT_TRUE(r.intersection(scroll).isEmpty()) << "a picture covers the plans";
            for (const Rect& t : texts) EXPECT_TRUE(r.intersection(t).isEmpty()) << "a picture covers a text";
        }
    }
    run->navigation().popToRoot(false);
    screen.reset();
}

// poppler's page drawn fitted into a bitmap.
TEST(PlansPDFPage, DrawsThePageFittedAndCentred) {
    testprog::ScratchFolder folder{"lumetra-pdf-page"};
    const fs::path pdf = folder.path / "wide.pdf";
    // A 400 by 300 point page with one thick black line across it.
    const testprog::ProgramRun gs = testprog::run_program(
        "/usr/bin/gs",
        {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-o", pdf.string(), "-c",
         "<</PageSize [400 300]>> setpagedevice 20 setlinewidth 0 150 moveto 400 150 lineto stroke showpage"},
        folder.path);
    ASSERT_EQ(gs.status, 0) << gs.err;

    std::string problem;
    const std::unique_ptr<lmPDFDocument> document = lmPDFDocument::open(pdf.string(), &problem);
    ASSERT_NE(document, nullptr) << problem;
    ASSERT_EQ(document->pageCount(), 1);
    // Pages are counted from 0, so in a document of one page the number 1 is past the end and
    // gives null.
    EXPECT_EQ(document->page(1), nullptr);
    const lmPDFPage& page = *document->page(0);
    EXPECT_EQ(page.mediaSize(), (Size{400, 300}));

    // Into 200 by 200: 200 by 150, 25 rows clear above and below.
    const Bitmap b = page.render(200, 200);
    ASSERT_EQ(b.width, 200);
    ASSERT_EQ(b.height, 200);
    const auto at = [&](int x, int y) { return &b.rgba[(std::size_t(y) * b.width + x) * 4]; };
    // Row 10 lies in the upper band and row 190 in the lower one, which begins at 175. Both stay
    // clear, so the page's white is not spread over the whole bitmap.
    EXPECT_EQ(at(100, 10)[3], 0);
    EXPECT_EQ(at(100, 190)[3], 0);
    EXPECT_EQ(at(100, 40)[3], 255);
    EXPECT_EQ(at(100, 40)[0], 255) << "white paper";
    // At half scale the line is 10 rows thick, from about 95 to 105, so row 100 lies well within
    // it. The limit of 40 leaves some play for how the edges are drawn.
    EXPECT_LT(at(100, 100)[0], 40) << "the line at half height";
    EXPECT_EQ(at(100, 100)[3], 255);

    lmPDFPageLayer layer;
    layer.setPage(&page);
    // 80 by 60 has the page's own proportions. The layer has to have its page and its bounds
    // before display() makes the picture.
    layer.setBounds({0, 0, 80, 60});
    layer.display();
    const std::shared_ptr<const Bitmap> shown = Screen::main().image(layer.contentsImage());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 80);
    EXPECT_EQ(shown->height, 60);

    const fs::path text = folder.path / "notes.pdf";
    std::ofstream(text) << "not a PDF\n";
    // A file that is there but is no PDF gives null, and the message names the file so that a user
    // can tell which one failed.
    EXPECT_EQ(lmPDFDocument::open(text.string(), &problem), nullptr);
    EXPECT_NE(problem.find(text.string()), std::string::npos) << problem;
}

TEST_F(PlansScreen, OrderLaserCutPartsUploadsEverySheetAndOpensTheCart) {
    // The secret store's file, never a desktop keyring of whoever runs the tests.
    testenv::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    onlinetest::Server market;
    // Both marketplace hosts are pointed at the test's own server, and the scheme is plain http to
    // match it. This comes before the order starts, so its requests go to that server.
    run->defaults.setString(vnOnline::vnMarketplace::kMemberHostKey, market.host());
    run->defaults.setString(vnOnline::vnMarketplace::kAPIHostKey, market.host());
    run->defaults.setString(vnOnline::vnMarketplace::kSchemeKey, "http");
    {
        // The store lives only in this block: the session's keys are written and the object is
        // gone before the order needs them.
        SecretStore secrets("lumetra", SecretStore::Backend::File);
        secrets.set(vnOnline::vnMarketplace::kSessionKey, "S3CR3T");
        secrets.set(vnOnline::vnMarketplace::kSecureSessionKey, "SS3CR3T");
    }
    ASSERT_NO_FATAL_FAILURE(openKit(true));
    showPlans();
    const int pages = screen->pageCount();
    ASSERT_GT(pages, 0);
    const auto stockPreset = [this] {
        // Starts at a value that stays when the model has no property of that name. Reading the
        // property before and after the order shows whether the order put the project's stock
        // back.
        double preset = -2;
        for (const auto& [name, property] : akHost::akProperty::getCurrentProperties(run->session))
            if (property->basename() == "stockPreset") preset = property->doubleValue();
        return preset;
    };
    const double shown = stockPreset();
    screen->performExport();
    ASSERT_NE(screen->actions(), nullptr);
    // Fixes the order of the entries in the sheet: ordering stands below mailing.
    EXPECT_GT(screen->actions()->buttonIndex("Order Laser Cut Parts"),
              screen->actions()->buttonIndex("Email PDF Plans"));
    ASSERT_NO_FATAL_FAILURE(press("Order Laser Cut Parts"));
    ASSERT_NE(screen->order(), nullptr);
    // The order belongs to the screen, so this reference is good only while the screen is alive.
    lmOnlineOrder& order = *screen->order();
    for (int pass = 0; pass < 2000 && !order.alert(); ++pass) run->session.runLoop().runOnce(0.05);
    // The loop above allows 2000 passes of up to 0.05 seconds, about 100 seconds, for the order to
    // put its question. Only after Continue does it go on.
    ASSERT_NE(order.alert(), nullptr);
    order.alert()->dismiss(order.alert()->buttonIndex("Continue"), false);
    // A stage above 0 means that the order is still at work. The loop has an upper limit, so an
    // order that hangs fails the checks below instead of stopping the test run.
    for (int pass = 0; pass < 4000 && order.orderStage() > 0; ++pass) run->session.runLoop().runOnce(0.05);

    // The cart opens in the web page screen on the transfer address.
    auto* web = dynamic_cast<lmWebViewController*>(run->navigation().topViewController());
    ASSERT_NE(web, nullptr);
    for (int pass = 0; pass < 2000 && web->webView()->isLoading(); ++pass)
        run->session.runLoop().runOnce(0.05);
    // The address to return to is itself a parameter, so its own marks are escaped: %3A is a
    // colon, %2F a slash, %3F a question mark, %26 an ampersand and %3D an equals sign. Unescaped,
    // its parameters would be read as belonging to the login page.
    EXPECT_EQ(
        web->webView()->currentURL(),
        "http://" + market.host() + "/Login/Index.cfm?action=transfer&Session=S3CR3T&SecureSession=SS3CR3T" +
            "&stgRU=http%3A%2F%2F127.0.0.1%3A" + std::to_string(market.port()) +
            "%2FLumetraIt%2FIndex.cfm%2FAddToCart%3FPROJECT_ID%3D5150%26PROJECT_NAME%3DLumetraIntroOrder");
    EXPECT_EQ(web->title(), "Cart");
    // Before, the order left the project on the fifth preset's stock.
    EXPECT_EQ(stockPreset(), shown) << "the order changed the project's stock";
    const auto seen = market.recorded();
    // The requests are kept in the order they came in, and the checks below pick them by position:
    // 2 is the upload, 4 carries the quantities, 5 is the page in the web view. A different count
    // has to stop the test before those are read.
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[5].path, "/Login/Index.cfm");
    // The fifth preset's stock makes its own number of sheets, one upload part each.
    const std::size_t sheets = seen[2].parts.size();
    ASSERT_GE(sheets, 1u);
    // A single sheet keeps the plain name; several are numbered from 0. Two sheets give
    // LayoutPlans-0.eps and LayoutPlans-1.eps.
    for (std::size_t i = 0; i < sheets; ++i)
        EXPECT_EQ(seen[2].parts[i].filename,
                  sheets == 1 ? std::string("LayoutPlans.eps") : "LayoutPlans-" + std::to_string(i) + ".eps");
    // One copy of each sheet, the ones joined by commas in their escaped form. Three sheets give
    // 1%2C1%2C1.
    std::string quantities = "1";
    for (std::size_t i = 1; i < sheets; ++i) quantities += "%2C1";
    EXPECT_EQ(seen[4].param("istquantities"), quantities);
    for (const auto& part : seen[2].parts)
        EXPECT_EQ(fs::path(part.name).parent_path(), plans.parent_path())
            << "the sheets lie beside the plans";
    // Collects the names and not just a number, so a failure shows which sheets were left in the
    // temporary folder.
    std::vector<std::string> leftOver;
    for (const auto& entry : fs::directory_iterator(plans.parent_path()))
        if (entry.path().extension() == ".eps") leftOver.push_back(entry.path().string());
    EXPECT_TRUE(leftOver.empty()) << "the EPS sheets are deleted";
    // A finished order stands at -1, below the stages the loop above waits on, and Done can be
    // pressed again.
    EXPECT_EQ(order.orderStage(), -1);
    EXPECT_TRUE(screen->rightBarButtonItem()->isEnabled());
}

}  // namespace
