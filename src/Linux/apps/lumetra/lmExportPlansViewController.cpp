/*
 * Shows the cutting plans as a column of PDF pages beside two pictures of the model, and passes
 * them on by mail, printer or online order; it can also save the project. Loading the view has the
 * core write the plans to one file in the temporary folder, and mail, print and order all work
 * from that file. Appearing makes a layer for each page and then lays everything out; a rotation
 * repeats the layout alone. Button and scroll handlers hold the screen weakly, so one that fires
 * after the screen has gone does nothing.
 */
#include "lumetra/lmExportPlansViewController.h"

#include <cups/cups.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "Application/Fab/akUIFabTool.h"
#include "Application/UI/akUIApplication.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDModification.h"
#include "Host/akCameraReset.h"
#include "Host/akDocumentFiles.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "Host/akPropertyBridge.h"
#include "Platform/UI/vnUIAlerts.h"
#include "Platform/UI/vnUIBars.h"
#include "Platform/UI/vnUILayer.h"
#include "Platform/UI/vnUINavigationController.h"
#include "Platform/UI/vnUIScreen.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformSecretStore.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmOnlineOrder.h"
#include "lumetra/lmPDFPageLayer.h"

// posix_spawn is handed its environment explicitly; passing this one gives the mail command the
// same variables this program runs with.
extern char** environ;

using namespace vnPlatform;
namespace fs = std::filesystem;

namespace {

// Puts the stock's lengths (width, height, depth, kerf) and units (the
// stock's, the kerf's) back as stored; the lengths' change slices the model
// on them again.
void putBackStock(akHost::Session& session, const double (&lengths)[4], const int (&units)[2]) {
    // The context stays open to the end of the function, so the units' commit and the change of
    // lengths both happen inside it.
    akHost::OperationContext change(session, akUI::Context::Transacted);
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    if (!pipeline || !pipeline->getSliceParams() || !pipeline->getPipelineAttribute()) return;
    akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
    akDMD::Value<int>* const unitFields[2] = {&attribute->getStockUnits(), &attribute->getThirdUnits()};
    // The modification is opened only when a unit differs, so putting back units that never
    // changed commits nothing.
    if (unitFields[0]->get() != units[0] || unitFields[1]->get() != units[1]) {
        akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
        for (int i = 0; i < 2; ++i)
            if (unitFields[i]->get() != units[i]) unitFields[i]->assign(units[i], &m);
        m.commit();
    }
    // The units go in first: the slicing that new lengths set off then finds the stored units
    // already in place.
    pipeline->getSliceParams()->setStock(lengths);
}

// The project's stock as stored; the function returned puts it back, and
// the tool's stock unit with it. Null without a fabrication pipeline.
std::function<void()> keepProjectStock(akHost::Session& session) {
    // Only reading is done here, so the context asks for no transaction.
    akHost::OperationContext reading(session, akUI::Context::Untransacted);
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    if (!pipeline || !pipeline->getSliceParams() || !pipeline->getPipelineAttribute()) return nullptr;
    const akDMD::FabSliceParams& p = *pipeline->getSliceParams();
    const akDMD::FabPipeline& a = *pipeline->getPipelineAttribute();
    // The order is a contract: putBackStock hands this array to setStock as it is. The values are
    // copied, not referenced, because the pipeline may have changed by the time they are put back;
    // it is looked up again there.
    const double lengths[4] = {p.stockWidth.get(), p.stockHeight.get(), p.stockDepth.get(), p.kerf.get()};
    const int units[2] = {a.getStockUnits().get(), a.getThirdUnits().get()};
    // The session is held by reference and must outlive the returned function; the two arrays are
    // held by value.
    return [&session, lengths, units] {
        putBackStock(session, lengths, units);
        // The document is restored first, then the tool's property. That one is found by its base
        // name, and the stored unit is translated to the property's own enumeration; when no such
        // property is current, this step does nothing.
        for (const auto& [name, property] : akHost::akProperty::getCurrentProperties(session))
            if (property->basename() == "stockUnits") property->setEnum(akUI::fabUnitProperty(units[0]));
    };
}

// The counts' frames are wider than their text, so a counter that changes while scrolling needs no
// new layout.
constexpr double kLabelWidth = 250;
// The counter's spacing between sheets, whatever the layout's margin.
constexpr double kCounterSpacing = 10;

// Pads to two digits but never cuts: 3 and 12 give "03 of 12", 100 and 120 give "100 of 120". Two
// ints of at most 11 characters, " of " and the closing null need 27 bytes, so 32 are enough.
std::string sheetCounter(int sheet, int sheets) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d of %02d", sheet, sheets);
    return text;
}

// Keeps no state of its own, so the one instance behind lmPrinter::cups() can serve all callers.
class CupsPrinter : public lmPrinter {
public:
    std::string defaultDestination() override {
        // A null name and instance ask CUPS for the default destination. The result belongs to the
        // caller, so the name is copied out before cupsFreeDests releases it.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
        if (!dest) return {};
        std::string name = dest->name ? dest->name : "";
        cupsFreeDests(1, dest);
        return name;
    }
    int printFile(const std::string& destination, const std::string& path, const std::string& jobName,
                  const Options& options, std::string& problem) override {
        // cupsAddOption may reallocate the list and returns its new length, so both are fed back
        // into each call, starting from null and 0.
        cups_option_t* list = nullptr;
        int count = 0;
        for (const auto& [name, value] : options)
            count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
        // CUPS returns the job's number, or 0 for failure. The list is freed on both paths, and
        // the problem text is written only on failure.
        const int job = cupsPrintFile(destination.c_str(), path.c_str(), jobName.c_str(), count, list);
        cupsFreeOptions(count, list);
        if (job == 0) {
            const char* why = cupsLastErrorString();
            problem = "FAILED! due to error in domain CUPS with error code " +
                      std::to_string(unsigned(cupsLastError())) + (why ? std::string(": ") + why : "");
        }
        return job;
    }
};

// The program on PATH, as the shell would find it; empty when none.
std::string onPath(const std::string& program) {
    // An unset PATH reads as an empty one: the loop does not run and nothing is found.
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty entry stands for the current folder: "/usr/bin::/bin" has one in the middle.
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        // X_OK also holds for a folder one may enter, so folders are ruled out separately.
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
    }
    return {};
}

// Starts the program with the arguments, no shell between; its process,
// or -1 when it could not start.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args) {
    // The pointers refer to the caller's strings, which live through the call; posix_spawn does
    // not write to them, which makes the const_casts harmless. By convention the first entry is
    // the program itself, and a null ends the array.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not use errno. On success the caller
    // has to collect the process with waitpid, or it stays behind as a zombie.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The exit status of a program that ended, or -1 when it did not exit.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// The plans as the mail command is given them: a copy (a second link
// where the file system allows) in a folder of its own, so the mail
// program keeps them when the screen goes and takes its file, or a new
// screen writes it anew. Empty when none can be made.
std::string mailedCopy(const std::string& plans) {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
    // afterwards this string holds the name of the folder really made.
    std::string folder = (fs::path(Paths::temporary()) / "lumetra-mail-XXXXXX").string();
    if (!::mkdtemp(folder.data())) return {};
    const fs::path copy = fs::path(folder) / fs::path(plans).filename();
    std::error_code ec;
    // A link costs no copying but fails across file systems. copy_file then resets the error code
    // when it succeeds, so the last test sees an error only if both ways failed.
    fs::create_hard_link(plans, copy, ec);
    if (ec) fs::copy_file(plans, copy, ec);
    if (ec) {
        // The folder was made for this copy alone, so a failed attempt takes it away too.
        fs::remove_all(folder, ec);
        return {};
    }
    // Whoever is given this path must remove its parent folder, as email() does, and not just the
    // file.
    return copy.string();
}

// Serves a missing mail command, plans that could not be copied and a command that failed; the
// last two also leave a line in the log.
void alertUnableToSendEmail() {
    std::make_shared<AlertView>("Unable to Send Email", "This computer is not configured to send email",
                                "Close")
        ->show();
}

// Told when the mail command failed.
void reportMailCommand(const std::string& plans, int status) {
    // A status of -1 covers a command that never started as well as one ended by a signal, which
    // has no exit status.
    Log::problem("xdg-email could not hand the plans " + plans + " to the mail program (exit status " +
                 std::to_string(status) + ")");
    alertUnableToSendEmail();
}

// A file that cannot be opened gives an empty string and no error, so a missing message text leads
// to a mail with an empty body.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Made at the first call and kept to the end of the program, so the reference may be held.
lmPrinter& lmPrinter::cups() {
    static CupsPrinter printer;
    return printer;
}

// The titles are keys as well as button texts: the dismissed sheet's button is matched to its
// action by title, so no two choices may share one. Capturing this is enough because the choices
// are members and go with the screen.
lmExportPlansViewController::lmExportPlansViewController() {
    setTitle("Cut Layout");
    mExportChoices.push_back({"Email PDF Plans", [this] { email(); }});
    mExportChoices.push_back({"Order Laser Cut Parts", [this] { onlineOrder(); }});
}

// The order goes first: it was given references to this screen and to mSecrets, and both must
// still be whole while it is taken down.
lmExportPlansViewController::~lmExportPlansViewController() {
    // Its overlay is on this screen's view and its sheets beside the plans.
    mOrder.reset();
    // The sheet may still be held elsewhere and outlive the screen, so its handler is emptied
    // here.
    if (mActions) mActions->setDismissHandler({});
    // The layers show pages of the document.
    for (const auto& layer : mPageLayers) layer->removeFromSuperlayer();
    mPageLayers.clear();
    mPDF.reset();
    // Each layout registers its picture under a new name, so the last one would stay with the
    // Screen if it were not forgotten here.
    if (!mDecalName.empty()) Screen::main().forgetImage(mDecalName);
    // The name is empty when the view was never loaded. The form with an error code is used so
    // that a file already gone cannot throw out of a destructor.
    if (!mURL.empty()) {
        std::error_code ignored;
        fs::remove(mURL, ignored);
    }
}

// The delegate is looked up anew through the navigation controller, so it is null while the screen
// is on no navigation stack; callers check for that.
lmAppDelegate* lmExportPlansViewController::appDelegate() const {
    NavigationController* navigation = navigationController();
    return navigation ? dynamic_cast<lmAppDelegate*>(navigation->delegate()) : nullptr;
}

// Only builds and stacks the views. The labels and the scroll view start with empty frames, and
// layoutForOrientation gives them their places.
void lmExportPlansViewController::loadView() {
    const Rect bounds = Screen::main().bounds();
    auto v = std::make_shared<View>(bounds);
    v->setBackgroundColor(Color::clear());
    v->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);

    // Added first so that it lies behind the labels and the plans. It has no image name until a
    // layout has drawn the pictures.
    mDecalView =
        std::make_shared<ImageView>(std::string(), Rect{0, 0, bounds.size.width, bounds.size.height});
    mDecalView->setAutoresizingMask(View::FlexibleWidth | View::FlexibleHeight);
    v->addSubview(mDecalView);
    const auto label = [&](const std::string& text) {
        auto l = std::make_shared<Label>(Rect{}, text);
        l->setTextColor(Color::white());
        v->addSubview(l);
        return l;
    };
    mCaption = label("Cut these sheets from your stock and put the pieces together in order.");
    mSheetsTitle = label("Sheets");
    mSheetsLabel = label("00 of 00");
    mPiecesTitle = label("Pieces");
    mPiecesLabel = label("0");
    mScrollView = std::make_shared<ScrollView>();
    mScrollView->setClipsToBounds(true);
    // A strong pointer in these handlers would make a ring from screen to view to handler and
    // back, and the screen would never be freed. The static_casts hold because the pointer comes
    // from this very object.
    std::weak_ptr<ViewController> self = weak_from_this();
    mScrollView->setScrollHandler([self](ScrollView&) {
        if (auto me = self.lock()) static_cast<lmExportPlansViewController&>(*me).scrollViewDidScroll();
    });
    v->addSubview(mScrollView);

    // Its own tool bar, in the place of the bottom bar it stands above.
    const Rect room = roomBetweenBars(bounds, bars());
    // The bar fills what is left below the room: a room ending at 436 on a screen 480 high gives a
    // bar 44 high at 436. The flexible top margin keeps it at the foot when the view grows.
    mToolbar =
        std::make_shared<Toolbar>(Rect{0, room.maxY(), bounds.size.width, bounds.size.height - room.maxY()});
    mToolbar->setAutoresizingMask(View::FlexibleWidth | View::FlexibleTopMargin);
    mToolbar->setTintColor(lmAppDelegate::navigationBarColor());
    // Turns a member function into a button handler that first makes sure the screen is still
    // there.
    const auto action = [self](void (lmExportPlansViewController::*method)()) {
        return [self, method](BarButtonItem&) {
            if (auto me = self.lock()) (static_cast<lmExportPlansViewController&>(*me).*method)();
        };
    };
    mToolbar->setItems(
        {std::make_shared<BarButtonItem>("Export", action(&lmExportPlansViewController::performExport)),
         std::make_shared<BarButtonItem>("Print", action(&lmExportPlansViewController::print))});
    v->addSubview(mToolbar);
    setView(v);
}

// Sizes are worked out from the base sizes and not from the current font, so repeated calls do not
// add up: 0.9 always gives a caption of 18.9 on a pad and 12.6 on a phone, and 1 restores full
// size. The labels must have been loaded.
void lmExportPlansViewController::setLabelScale(double scale) {
    const bool pad = Screen::main().isPad();
    for (Label* l : {mCaption.get(), mSheetsTitle.get(), mPiecesTitle.get()}) {
        Font f = l->font();
        f.size = (pad ? 21 : 14) * scale;
        l->setFont(f);
    }
    for (Label* l : {mSheetsLabel.get(), mPiecesLabel.get()}) {
        Font f = l->font();
        f.size = (pad ? 36 : 18) * scale;
        l->setFont(f);
    }
}

void lmExportPlansViewController::viewDidLoad() {
    setLabelScale(1);
    // The caption takes more lines where a window is too narrow for one.
    mCaption->setNumberOfLines(0);
    for (Label* l :
         {mCaption.get(), mSheetsTitle.get(), mSheetsLabel.get(), mPiecesTitle.get(), mPiecesLabel.get()})
        l->sizeToFit();
    // sizeToFit has just set the height for the font; only the width is replaced. The caption is
    // left out because its width depends on the window.
    for (Label* l : {mSheetsTitle.get(), mSheetsLabel.get(), mPiecesTitle.get(), mPiecesLabel.get()}) {
        const Rect f = l->frame();
        l->setFrame({f.origin.x, f.origin.y, kLabelWidth, f.size.height});
    }

    // The name is fixed, so email() can build the same path again without asking for this member.
    mURL = (fs::path(Paths::temporary()) / kPlansFileName).string();
    lmAppDelegate* delegate = appDelegate();
    akHost::Session* session = delegate ? delegate->session() : nullptr;
    std::string problem;
    if (session) {
        // The core answers with the number of sheets written. Anything but a positive number
        // counts as no plans, and the file is then not opened, since it might be an old one.
        const Value sheets = akHost::akDynamicDispatch(*session).callFunction("writeOutputFile", Value(mURL));
        if (sheets.isNumber() && sheets.number() > 0)
            mPDF = lmPDFDocument::open(mURL, &problem);
        else
            problem = "there is nothing to cut: the model has no slices laid out on sheets";
    } else {
        problem = "no document is open";
    }
    // The screen stays up without plans: the page count becomes 0, no layers are made and print()
    // ignores its button.
    if (!mPDF) {
        Log::problem("the cutting plans " + mURL + " could not be shown: " + problem);
        showAlert("No Cutting Plans",
                  "The cutting plans could not be written to " + mURL + ": " + problem + ".");
    }
}

void lmExportPlansViewController::viewWillAppear(bool) {
    setTitle("Cut Layout");
    std::weak_ptr<ViewController> self = weak_from_this();
    mDone = std::make_shared<BarButtonItem>("Done", [self](BarButtonItem&) {
        if (auto me = self.lock()) static_cast<lmExportPlansViewController&>(*me).done();
    });
    setRightBarButtonItem(mDone);
    // The labels stay hidden until viewDidAppear has the real counts and has placed them;
    // otherwise the starting "00 of 00" would show for a moment.
    setLabelsHidden(true);
}

// The labels are null before loadView and after viewDidUnload, so each is tested.
void lmExportPlansViewController::setLabelsHidden(bool hidden) {
    for (Label* l :
         {mCaption.get(), mSheetsTitle.get(), mSheetsLabel.get(), mPiecesTitle.get(), mPiecesLabel.get()})
        if (l) l->setHidden(hidden);
}

void lmExportPlansViewController::viewDidAppear(bool) {
    // Each assembly step counts as one piece. Without a document, or with an answer of another
    // shape, the count stays 0.
    int pieces = 0;
    if (lmAppDelegate* delegate = appDelegate(); delegate && delegate->session()) {
        const Value info = akHost::akDynamicDispatch(*delegate->session()).callFunction("getAssemblyInfo");
        if (info.isDictionary()) {
            const auto found = info.dictionary().find("numSteps");
            if (found != info.dictionary().end() && found->second.isNumber())
                pieces = int(found->second.number());
        }
    }
    mPageCount = mPDF ? mPDF->pageCount() : 0;
    mPiecesLabel->setText(std::to_string(pieces));
    // The counter starts on the first sheet, "01 of 05" for five pages, and shows "00 of 00"
    // without plans.
    mSheetsLabel->setText(sheetCounter(mPageCount > 0 ? 1 : 0, mPageCount));

    // This runs at each appearance, so the layers of the last one are taken away first or the
    // pages would be there twice.
    for (const auto& layer : mPageLayers) layer->removeFromSuperlayer();
    mPageLayers.clear();
    for (int i = 0; i < mPageCount; ++i) {
        auto layer = std::make_shared<lmPDFPageLayer>();
        layer->setPage(mPDF->page(i));
        layer->setNeedsDisplayOnBoundsChange(true);
        layer->setBackgroundColor(Color::white());
        layer->setShadowOpacity(0.5f);
        // The vector keeps the order of the pages; the layout places a layer by its index alone.
        mScrollView->layer().addSublayer(layer);
        mPageLayers.push_back(layer);
    }
    // Laid out after the layers exist, because this call also sizes and draws them, and before the
    // labels are shown.
    layoutForOrientation(Screen::main().orientation());
    setLabelsHidden(false);
}

void lmExportPlansViewController::willAnimateRotation(int orientation, double) {
    if (isViewLoaded()) layoutForOrientation(orientation);
}

// Tries the fixed frames first, falls back to a layout computed from the room with ever smaller
// text, then draws the pictures and places the pages. The steps depend on each other in that
// order: the pictures need the labels' frames and the pages need the scroll view's.
void lmExportPlansViewController::layoutForOrientation(int orientation) {
    const Size size = view()->bounds().size;
    const double W = size.width, H = size.height;
    const bool pad = Screen::main().isPad();
    const double M = pad ? 20 : 10;
    const bool portrait = Screen::isPortrait(orientation);

    struct Frames {
        Rect scroll;
        Point sheetsTitle, sheetsLabel, piecesTitle, piecesLabel;
        Rect caption;
    };
    // The label points are fixed; the plans and the caption stretch with the view. Upright on a
    // pad of 768 by 1024 the plans get 768 by 656, from 324 down.
    const Frames f = portrait ? (pad ? Frames{{0, 324, W, H - 44 - 324},
                                              {504, 140},
                                              {504, 170},
                                              {504, 246},
                                              {504, 274},
                                              {20, 50, W - 40, 50}}
                                     : Frames{{0, 190, W, H - 44 - 190},
                                              {200, 102},
                                              {200, 120},
                                              {200, 148},
                                              {200, 164},
                                              {10, 46, W - 20, 50}})
                              : (pad ? Frames{{274, 98, W - 274, H - 44 - 98},
                                              {48, 564},
                                              {48, 590},
                                              {48, 652},
                                              {48, 676},
                                              {200, 44, W - 400, 50}}
                                     : Frames{{166, 69, W - 166, H - 44 - 69},
                                              {22, 176},
                                              {22, 194},
                                              {22, 234},
                                              {22, 250},
                                              {10, 24, W - 20, 50}});
    // The labels as tall as their text, whatever a resize made of them.
    Label* const labels[4] = {mSheetsTitle.get(), mSheetsLabel.get(), mPiecesTitle.get(), mPiecesLabel.get()};
    // These points, the labels, the text sizes and the origins share one index: sheets title,
    // sheets count, pieces title, pieces count.
    const Point at[4] = {f.sheetsTitle, f.sheetsLabel, f.piecesTitle, f.piecesLabel};
    Size text[4];
    double widest = 0;
    // Has to follow each change of the font scale, since the sizes depend on it.
    const auto measure = [&] {
        widest = 0;
        for (int i = 0; i < 4; ++i) {
            text[i] = labels[i]->sizeThatFits({});
            widest = std::max(widest, text[i].width);
        }
    };
    // An earlier layout in a small window may have left the fonts reduced; the test below is about
    // full size.
    setLabelScale(1);
    measure();
    // The room between the screen's bars.
    const Rect room = contentRoom();
    const double top = room.minY(), bottom = room.maxY();
    // The device's own layout where all of it shows whole (the caption in
    // the lines its frame holds) between the bars, at the device's size too
    // (issue 193: turned on a phone the caption stood under the navigation
    // bar); else one laid out in the room the window gives.
    const Size caption = mCaption->sizeThatFits({std::max(1.0, f.caption.size.width), 0});
    const Size device = pad ? Size{768, 1024} : Size{320, 480};
    // On its side the device's width and height change places, so a phone then counts as 480 by
    // 320.
    const bool deviceSize = portrait ? size == device : size == Size{device.height, device.width};
    // The device's own size is excused from the text tests only. The caption must still clear the
    // top bar and the plans must have some area: upright on a pad, a height of 368 leaves 368 - 44
    // - 324 = 0 and fails.
    bool fits =
        (deviceSize || (caption.width <= f.caption.size.width && caption.height <= f.caption.size.height)) &&
        f.caption.minX() >= 0 && f.caption.maxX() <= W && f.caption.minY() >= top &&
        f.scroll.size.width > 0 && f.scroll.size.height > 0;
    // The measured text is tested, not the wider frame, whose empty part may reach over something
    // else without harm. The loop ends at the first label that fails.
    for (int i = 0; i < 4 && fits && !deviceSize; ++i) {
        const Rect shown{at[i].x, at[i].y, text[i].width, text[i].height};
        fits = shown.minX() >= 0 && shown.maxX() <= W && shown.minY() >= top && shown.maxY() <= bottom &&
               shown.intersection(f.scroll).isEmpty() && shown.intersection(f.caption).isEmpty();
    }
    Point origins[4] = {at[0], at[1], at[2], at[3]};
    Rect scrollFrame = f.scroll, captionFrame = f.caption;
    const auto place = [&] {
        mScrollView->setFrame(scrollFrame);
        for (int i = 0; i < 4; ++i)
            labels[i]->setFrame({origins[i].x, origins[i].y, kLabelWidth, text[i].height});
        mCaption->setFrame(captionFrame);
    };
    // Where the room is too small for all at full size, the texts are set
    // smaller, a tenth at a time, until the counts, the pictures and a
    // sheet of the plans show whole between the bars.
    for (double scale = 1; !fits; scale *= 0.9) {
        // Nothing in the loop sets fits, so only the break ends it: all three tests pass, or the
        // scale has dropped below 0.4. The scales run 1, 0.9, 0.81 and so on to about 0.39, ten
        // passes at most, and the last layout then stands as it is.
        setLabelScale(scale);
        measure();
        // The caption across the top, as many lines as it takes.
        const double width = std::max(1.0, W - 2 * M);
        // A smaller font may need fewer lines, so the height is asked for in each pass. The width
        // is kept at 1 or more for windows narrower than the margins.
        const double height = mCaption->sizeThatFits({width, 0}).height;
        captionFrame = {M, top + (portrait ? M / 4 : 0), width, height};
        const double below = captionFrame.maxY() + M / 2;
        // Each count under its title, the pieces a margin below the sheets.
        const double stack = text[0].height + text[1].height + M + text[2].height + text[3].height;
        double x = 0, y = 0;
        // Upright, the counts keep the device's x unless the widest text would cross the right
        // margin: with a margin of 10 and text 100 wide, a phone's 200 stays in a window 400 wide
        // and becomes 170 in one 280 wide.
        if (portrait) {
            // Right of the pictures, above the plans.
            x = std::max(M, std::min(at[0].x, W - M - widest));
            y = below;
            // The plans take what the counts leave. The height is held at 0 when nothing is left,
            // and the test for a sheet's room then asks for smaller text.
            const double plans = y + stack + M / 2;
            scrollFrame = {0, plans, W, std::max(0.0, bottom - plans)};
        } else {
            // In the column left of the plans, at its foot, under the
            // pictures; wide enough for two pictures side by side.
            const double column =
                std::min(std::max(std::min(f.scroll.minX(), std::floor(W * 0.4)), 2 * kLeastPicture + 3 * M),
                         std::floor(W * 0.5));
            // The column is the device's own or 40 percent of the width, whichever is less,
            // widened for two least pictures but never past half the width. On a pad 1024 wide
            // whose least pictures fit, it is 274; with text 100 wide the counts stay at 48, as
            // they may go up to 164.
            x = std::max(M / 2, std::min(at[0].x, column - M / 2 - widest));
            // The counts stand at the foot but never climb into the caption. When they are too
            // tall they run past the bottom instead, which the next test notices.
            y = std::max(below, bottom - M / 2 - stack);
            scrollFrame = {column, below, std::max(0.0, W - column), std::max(0.0, bottom - below)};
        }
        // With heights 20, 30, 20 and 30, a margin of 10 and y at 100, the labels start at 100,
        // 120, 160 and 180 and end at 210, which is y plus the stack of 110.
        origins[0] = {x, y};
        origins[1] = {x, y + text[0].height};
        origins[2] = {x, origins[1].y + text[1].height + M};
        origins[3] = {x, origins[2].y + text[2].height};
        // The frames must be set before the pictures are placed, because placePictureFrames reads
        // them back from the views.
        place();
        placePictureFrames(portrait, M);
        const bool counted = origins[3].y + text[3].height <= bottom;
        // Upright, pictures smaller than the least size are accepted and do not shrink the text
        // further.
        const bool pictured = portrait || mPictureFrames[0].size.width >= kLeastPicture;
        // Upright, the plans under the counts keep room to show a sheet.
        const bool planned = !portrait || scrollFrame.size.height >= kLeastPicture;
        if ((counted && pictured && planned) || scale < 0.4) break;
    }
    // Needed when the fixed frames fit and the loop never ran; after the loop it sets the same
    // frames again.
    place();

    // The picture view covers the whole view from its origin, so the picture frames can serve
    // unchanged as places in its bitmap.
    mDecalView->setFrame({0, 0, size.width, size.height});
    placePictures(portrait, M);
    // The old name is forgotten only after the view has been given the new one, so the view never
    // names an image that is gone.
    const std::string old = mDecalName;
    mDecalName.clear();
    Bitmap decal = decalImage();
    if (!decal.isEmpty()) {
        // The count is shared by all these screens, so no two use the same name and one that goes
        // cannot take away another's picture.
        static unsigned decals = 0;
        mDecalName = "lmPlansDecal:" + std::to_string(++decals);
        Screen::main().setImage(mDecalName, std::move(decal));
    }
    // When there is nothing to draw the name is empty, which also takes an earlier picture off the
    // view.
    mDecalView->setImageName(mDecalName);
    if (!old.empty()) Screen::main().forgetImage(old);

    // The first page's size is used for all layers, so the column has one even step.
    if (mPageLayers.empty() || !mPDF) return;
    const Size media = mPDF->page(0)->mediaSize();
    const Size scroll = mScrollView->bounds().size;
    const bool wide = media.width >= media.height;
    // The page's fit: wide pages across the scroll view less the margins,
    // tall ones turned a quarter, so along it with the sides exchanged.
    const double across = wide ? scroll.width - 2 * M : scroll.height;
    const double along = wide ? scroll.height : scroll.width - 2 * M;
    // Upright on a phone the scroll view is 320 by 246 with margins of 10. A page of 800 by 600
    // gets min(300 / 800, 246 / 600) = 0.375, so 300 by 225. A page of 600 by 800 gets the same
    // factor and, once turned, covers the same area. An empty page gives 0 instead of a division
    // by zero.
    const double fit = media.width > 0 && media.height > 0
                           ? std::max(0.0, std::min(across / media.width, along / media.height))
                           : 0;
    const double w = media.width * fit, h = media.height * fit;
    // The step is the page's height as seen plus half a margin: 225 + 5 = 230 in that case. For a
    // turned page the height as seen is its width.
    const double step = (wide ? h : w) + M / 2;

    // With a duration of 0 the pages take their new places at once, without gliding there from the
    // old ones.
    Transaction::begin();
    Transaction::setAnimationDuration(0);
    for (std::size_t i = 0; i < mPageLayers.size(); ++i) {
        lmPDFPageLayer& layer = *mPageLayers[i];
        // A turn left by an earlier layout is undone before the bounds and position are set.
        layer.setTransform(Affine::identity());
        layer.setBounds({0, 0, w, h});
        // The position is the page's centre: with a step of 230 the centres are at 115, 345, 575,
        // which leaves half of the gap above each page and half below.
        layer.setPosition({scroll.width / 2, (double(i) + 0.5) * step});
        if (wide) {
            layer.setShadowOffset({0, 3});
        } else {
            // The quarter turn carries the layer's x axis onto the y axis, so the shadow's offset
            // changes sides with it.
            layer.setTransform(Affine::rotation(M_PI / 2));
            layer.setShadowOffset({3, 0});
        }
        // The layers ask for this when they are made: a page drawn for the old size would
        // otherwise just be stretched.
        if (layer.needsDisplayOnBoundsChange()) layer.display();
    }
    Transaction::commit();
    mScrollView->setContentSize({scroll.width - 2 * M, double(mPageLayers.size()) * step});
}

void lmExportPlansViewController::scrollViewDidScroll() {
    // Without pages there is no height to divide by, and the counter keeps "00 of 00".
    if (mPageLayers.empty()) return;
    const lmPDFPageLayer& first = *mPageLayers.front();
    // A turned page keeps its untransformed bounds, so its height on screen is its width.
    const double shown =
        first.transform().isIdentity() ? first.bounds().size.height : first.bounds().size.width;
    // Rounding moves the count on once half a page has passed. On a pad, pages 400 high repeat
    // every 410: an offset of 204 is still sheet 1, 205 is sheet 2 and 820 is sheet 3.
    const long index = std::lround(mScrollView->contentOffset().y / (shown + kCounterSpacing));
    mSheetsLabel->setText(sheetCounter(int(index) + 1, mPageCount));
}

namespace {

// Copies the picture (bottom row first, four bytes a pixel) into the
// square of the bitmap, scaled to it.
void drawPicture(Bitmap& into, const vnImage::Image& picture, const Rect& square) {
    // A picture of another pixel type is left out rather than misread. The square must not be
    // empty, since the code below divides by its sides; decalImage skips empty ones.
    if (picture.getTypeCode() != vnImage::kPixelByte4 || picture.getWidth() <= 0 || picture.getHeight() <= 0)
        return;
    const auto* pixels = static_cast<const unsigned char*>(picture.rawData());
    const int x0 = int(std::floor(square.origin.x)), y0 = int(std::floor(square.origin.y));
    const int x1 = int(std::ceil(square.origin.x + square.size.width));
    const int y1 = int(std::ceil(square.origin.y + square.size.height));
    for (int y = std::max(0, y0); y < std::min(into.height, y1); ++y) {
        // Takes the nearest source pixel: halfway down a square of 100, a picture 200 high is read
        // at row 100. The clamp catches pixels at the edges that floor and ceil added outside the
        // square.
        const int py = std::clamp(int((y - square.origin.y) / square.size.height * picture.getHeight()), 0,
                                  picture.getHeight() - 1);
        // Turns the picture over: the bitmap's top row comes from the last row stored.
        const int row = picture.getHeight() - 1 - py;
        for (int x = std::max(0, x0); x < std::min(into.width, x1); ++x) {
            const int px = std::clamp(int((x - square.origin.x) / square.size.width * picture.getWidth()), 0,
                                      picture.getWidth() - 1);
            const unsigned char* from = pixels + (std::size_t(row) * picture.getWidth() + px) * 4;
            unsigned char* to = into.rgba.data() + (std::size_t(y) * into.width + x) * 4;
            // Over what is there.
            const unsigned a = from[3];
            // Weighs by the source's alpha: 200 at alpha 128 over 100 gives (200 * 128 + 100 *
            // 127) / 255 = 150. Alpha 255 replaces what is there and 0 leaves it.
            for (int c = 0; c < 3; ++c)
                to[c] = static_cast<unsigned char>((from[c] * a + to[c] * (255 - a)) / 255);
            to[3] = static_cast<unsigned char>(std::max<unsigned>(to[3], a));
        }
    }
}

// Draws four white bars centred on the edges, clipped to the bitmap. Half the width is a whole
// number, so a width of 2 puts one pixel on each side of an edge, while a width of 1 would draw
// nothing.
void strokeFrame(Bitmap& into, const Rect& r, int width) {
    const auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(into.height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(into.width, x1); ++x) {
                unsigned char* to = into.rgba.data() + (std::size_t(y) * into.width + x) * 4;
                to[0] = to[1] = to[2] = to[3] = 255;
            }
    };
    const int x0 = int(std::lround(r.origin.x)), y0 = int(std::lround(r.origin.y));
    const int x1 = int(std::lround(r.origin.x + r.size.width)),
              y1 = int(std::lround(r.origin.y + r.size.height));
    const int half = width / 2;
    fill(x0 - half, y0 - half, x1 + half, y0 + half);
    fill(x0 - half, y1 - half, x1 + half, y1 + half);
    fill(x0 - half, y0 - half, x0 + half, y1 + half);
    fill(x1 - half, y0 - half, x1 + half, y1 + half);
}

}  // namespace

// Composes both pictures into one bitmap the size of the view. It is empty when neither picture
// exists; when just one is missing, its frame is still drawn.
Bitmap lmExportPlansViewController::decalImage() const {
    if (!mDecalView || (!mSideImage && !mTopImage)) return {};
    const Size size = mDecalView->bounds().size;
    Bitmap out;
    out.width = int(std::lround(size.width));
    out.height = int(std::lround(size.height));
    if (out.width <= 0 || out.height <= 0) return {};
    // All zero means fully transparent, so the background shows around the pictures.
    out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
    const vnImage::Image* pictures[2] = {mSideImage.get(), mTopImage.get()};
    for (int i = 0; i < 2; ++i) {
        const Rect& s = mPictureFrames[i];
        if (s.isEmpty()) continue;
        if (pictures[i]) drawPicture(out, *pictures[i], s);
        // Drawn after the picture, because the inner half of the line lies over the picture's
        // edge.
        strokeFrame(out, s, 2);
    }
    return out;
}

// The pictures stand in the room between the caption, the labels and the
// plans: upright, above the plans and left of the labels; on its side,
// left of the plans and above the labels. Two squares as large as the room
// allows, side by side or one above the other, whichever is larger, with a
// margin between them and around the room, so that neither they nor their
// frames touch a label. Shown at the size they are rendered, pixel for pixel.
void lmExportPlansViewController::placePictures(bool portrait, double margin) {
    placePictureFrames(portrait, margin);
    const double side = mPictureFrames[0].size.width;
    // Pictures kept from before are not shown in this case if their frames are empty, since
    // decalImage skips those.
    if (side < 1 || !mPictureMaker) return;
    const int pixels = int(side);
    const auto current = [pixels](const vn::Reference<vnImage::Image>& image) {
        return image && image->getWidth() == pixels && image->getHeight() == pixels;
    };
    // Rendering is repeated only when the size changed, so a layout with the same squares reuses
    // both. A picture that came back null is asked for again at the next layout.
    if (!current(mSideImage)) mSideImage = mPictureMaker(false, pixels);
    if (!current(mTopImage)) mTopImage = mPictureMaker(true, pixels);
}

// Reads the frames of the caption, the sheets title and the scroll view, so those must be in place
// first. It makes no pictures, which lets the layout loop try it at each scale.
void lmExportPlansViewController::placePictureFrames(bool portrait, double margin) {
    const Rect scroll = mScrollView->frame();
    const Rect sheets = mSheetsTitle->frame();
    const double half = margin / 2;
    const double left = margin, right = (portrait ? sheets.minX() : scroll.minX()) - margin;
    const double top = mCaption->frame().maxY() + half;
    const double bottom = (portrait ? scroll.minY() : sheets.minY()) - half;
    const double w = right - left, h = bottom - top;
    // Upright on a phone the room is 180 by 84 with a margin of 10: in a row min(84, 85) = 84, in
    // a column min(180, 37) = 37, so the row wins with squares of 84.
    const double inRow = std::min(h, (w - margin) / 2), inColumn = std::min(w, (h - margin) / 2);
    const bool row = inRow >= inColumn;
    const double side = std::floor(std::max(0.0, row ? inRow : inColumn));
    // Below one pixel there is no picture; the empty frames tell both placePictures and decalImage
    // to leave it out.
    if (side < 1) {
        mPictureFrames[0] = mPictureFrames[1] = Rect{};
        return;
    }
    // Centred in the room.
    const double spanX = row ? 2 * side + margin : side, spanY = row ? side : 2 * side + margin;
    // Whole positions and a whole side keep the rendered pixels on those of the bitmap. In the
    // phone's case the row is 178 wide in a room of 180, so the squares start at 11 and 105.
    const double x = std::round(left + (w - spanX) / 2), y = std::round(top + (h - spanY) / 2);
    mPictureFrames[0] = {x, y, side, side};
    mPictureFrames[1] = row ? Rect{x + side + margin, y, side, side} : Rect{x, y + side + margin, side, side};
}

void lmExportPlansViewController::showAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<AlertView>(title, message, "Close");
    alert->show();
}

void lmExportPlansViewController::dismissActions() {
    if (!mActions) return;
    // The member is emptied before the sheet is dismissed, so a handler that runs during the
    // dismissal finds no current sheet and cannot come back in here. The cancel index makes that
    // handler do nothing more.
    std::shared_ptr<ActionSheet> sheet = std::move(mActions);
    mActions.reset();
    if (sheet->isVisible()) sheet->dismiss(sheet->cancelButtonIndex(), true);
}

void lmExportPlansViewController::performExport() {
    dismissActions();
    std::vector<std::string> titles;
    for (const ExportChoice& choice : mExportChoices) titles.push_back(choice.title);
    // The titles go in as the choices stand; the tag tells the shared handler which of the two
    // sheets was answered.
    auto sheet = std::make_shared<ActionSheet>("Export Project", "Cancel", "", titles);
    sheet->setTag(kExportProjectTag);
    std::weak_ptr<ViewController> self = weak_from_this();
    sheet->setDismissHandler([self](ButtonPanel& panel, int index) {
        if (auto me = self.lock())
            static_cast<lmExportPlansViewController&>(*me).actionSheetDidDismissWithButtonIndex(panel, index);
    });
    // Kept only if it was really shown, so mActions never stands for a sheet that will not be
    // dismissed.
    if (sheet->show()) mActions = sheet;
}

void lmExportPlansViewController::done() {
    dismissActions();
    std::string file;
    if (lmAppDelegate* delegate = appDelegate(); delegate && delegate->session()) {
        const Value name =
            akHost::akDynamicDispatch(*delegate->session()).callFunction("getCurrentDocumentFilename");
        if (name.isString()) file = name.string();
    }
    // A document with a file name leaves at once; only one that was never given a file brings up
    // the question.
    if (!file.empty()) {
        if (NavigationController* navigation = navigationController()) navigation->popToRoot(true);
        return;
    }
    // Keeps a second tap from asking twice. The sheet's handler enables the button again, and so
    // does the code below if the sheet could not be shown.
    if (mDone) mDone->setEnabled(false);
    auto sheet = std::make_shared<ActionSheet>("Save Project?", "Cancel", "Don't Save",
                                               std::vector<std::string>{"Save"});
    sheet->setTag(kSaveProjectTag);
    std::weak_ptr<ViewController> self = weak_from_this();
    sheet->setDismissHandler([self](ButtonPanel& panel, int index) {
        if (auto me = self.lock())
            static_cast<lmExportPlansViewController&>(*me).actionSheetDidDismissWithButtonIndex(panel, index);
    });
    if (sheet->show())
        mActions = sheet;
    else if (mDone)
        mDone->setEnabled(true);
}

void lmExportPlansViewController::actionSheetDidDismissWithButtonIndex(ButtonPanel& panel, int buttonIndex) {
    // A sheet put away for a newer one says nothing more.
    if (mActions.get() == &panel) mActions.reset();
    // Any answer enables the button again, cancelling included, since the screen may stay.
    if (mDone) mDone->setEnabled(true);
    if (buttonIndex == panel.cancelButtonIndex() || buttonIndex < 0) return;
    // The title decides, not the index, so the positions of the buttons on the sheet do not matter
    // here.
    const std::string pressed = panel.buttonTitle(buttonIndex);
    if (panel.tag() == kExportProjectTag) {
        for (const ExportChoice& choice : mExportChoices)
            if (choice.title == pressed) {
                if (choice.action) choice.action();
                return;
            }
    } else if (panel.tag() == kSaveProjectTag) {
        // A project that could not be saved stays here: leaving would lose it.
        if (pressed == "Save" && !saveProject()) return;
        // Reached by "Don't Save" and by a save that succeeded.
        if (NavigationController* navigation = navigationController()) navigation->popToRoot(true);
    }
}

// Runs from year down to second in local time, so the names sort by age. With a four-digit year it
// is 38 characters long, well within the buffer.
std::string lmExportPlansViewController::projectFileName(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "LumetraMobile-%Y-%m-%d-%H-%M-%S.plyx", &local);
    return name;
}

// Returns true only when the project was written; the caller leaves the screen on the strength of
// that.
bool lmExportPlansViewController::saveProject() {
    lmAppDelegate* delegate = appDelegate();
    akHost::Session* session = delegate ? delegate->session() : nullptr;
    if (!session) return false;
    // Done before saving, so that the stored project opens on the default view and not on wherever
    // the camera was left.
    akHost::resetCameraToDefaultView(session->application());
    const std::string folder = delegate->getLibraryAppDir();
    // The clock can be replaced through mNow, which makes the name predictable.
    const fs::path named = fs::path(folder) / projectFileName(mNow ? mNow() : std::time(nullptr));
    std::string path = named.string();
    // Two saves in one second would share a name: the later one never
    // writes over the earlier project.
    std::error_code ec;
    // The number is added to the first name each time, so the tries end in "-2", "-3" and so on
    // and do not pile up. Without a folder the search is skipped and the save fails below.
    for (int n = 2; !folder.empty() && fs::exists(path, ec); ++n)
        path = (named.parent_path() / named.stem()).string() + "-" + std::to_string(n) +
               named.extension().string();
    // Made at the first save and shared by all later ones.
    static akHost::akImageIO images("lumetra");
    akHost::akDocumentFiles files(*session, delegate->userDefaults(), images);
    if (!folder.empty() && files.saveDocumentAs(path, true)) return true;
    Log::problem("the project could not be saved as " + path);
    showAlert("Unable to Save Project", folder.empty() ? "The library folder for projects could not be made."
                                                       : "The project could not be saved as " + path + ".");
    return false;
}

// Goes through the text once. A run of white space is only remembered and written as one space
// before the next character, so lines neither start nor end with one: "<p>Hello,", a line break, "
// world</p>" gives "Hello, world".
std::string lmExportPlansViewController::textOfHTML(const std::string& html) {
    std::string text;
    bool space = false;
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t end = html.find('>', i);
            std::string tag = html.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            for (char& t : tag) t = char(std::tolower(static_cast<unsigned char>(t)));
            // The search starts after a leading slash so that "/p" stays whole; "br/" gives "br"
            // and a tag with attributes gives just its name.
            const std::string name = tag.substr(0, tag.find_first_of(" \t\r\n/", tag[0] == '/' ? 1 : 0));
            // Breaks and block ends end a line; what is in head, style and
            // script is not text.
            if (name == "br" || name == "/p" || name == "/div" || name == "/h1" || name == "/h2" ||
                name == "/li" || name == "/title") {
                while (!text.empty() && text.back() == ' ') text.pop_back();
                // A paragraph leaves an empty line after it, the others only end theirs. The
                // breaks left at the very end are removed before returning.
                text += name == "/p" ? "\n\n" : "\n";
                space = false;
            }
            if (name == "head" || name == "style" || name == "script") {
                // Jumps past the closing tag together with all that lies between. If there is
                // none, the rest of the text is dropped.
                const std::size_t close = html.find("</" + name, end);
                i = close == std::string::npos ? html.size() : html.find('>', close);
                i = i == std::string::npos ? html.size() : i + 1;
                continue;
            }
            i = end == std::string::npos ? html.size() : end + 1;
            continue;
        }
        if (c == '&') {
            static const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"}, {"&lt;", "<"},
                                                                           {"&gt;", ">"},  {"&quot;", "\""},
                                                                           {"&#39;", "'"}, {"&nbsp;", " "}};
            bool matched = false;
            for (const auto& [entity, ch] : entities)
                if (html.compare(i, std::strlen(entity), entity) == 0) {
                    text += ch;
                    i += std::strlen(entity);
                    matched = true;
                    space = false;
                    break;
                }
            // An ampersand that starts none of these is ordinary text and goes on below.
            if (matched) continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // White space at the start of the text or of a line is dropped.
            if (!text.empty() && text.back() != '\n') space = true;
            ++i;
            continue;
        }
        if (space) text += ' ';
        space = false;
        text += c;
        ++i;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Each check returns before anything is started, so until the command runs there is at most the
// copy to clean up.
void lmExportPlansViewController::email() {
    // Without the desktop's mail command this machine cannot send mail.
    const std::string command = onPath("xdg-email");
    const std::string plans = (fs::path(Paths::temporary()) / kPlansFileName).string();
    if (command.empty()) return alertUnableToSendEmail();
    const std::string attachment = mailedCopy(plans);
    if (attachment.empty()) {
        Log::problem("the plans " + plans + " could not be copied for the mail program");
        return alertUnableToSendEmail();
    }
    const auto removeCopy = [attachment] {
        std::error_code ignored;
        fs::remove_all(fs::path(attachment).parent_path(), ignored);
    };
    const std::string body = textOfHTML(readFile(Paths::bundleResources() + "/UI/EmailMsg.html"));
    // Each argument reaches the command as it is, so quotes and line breaks in the body need no
    // escaping.
    const pid_t pid =
        startProgram(command, {"--utf8", "--subject", kMailSubject, "--body", body, "--attach", attachment});
    if (pid < 0) {
        removeCopy();
        return reportMailCommand(plans, -1);
    }
    lmAppDelegate* delegate = appDelegate();
    // Without a session there is no run loop to look again later, so this waits for the command on
    // the spot, starting over when a signal interrupts.
    akHost::Session* session = delegate ? delegate->session() : nullptr;
    if (!session) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        removeCopy();
        if (exitStatus(status) != 0) reportMailCommand(plans, exitStatus(status));
        return;
    }
    // The mail command may stay until the message is written, as the mail
    // program it starts does: the screens go on, and its end is looked for
    // on later passes; one who waits for the program to go quiet waits for
    // it too.
    RunLoop& loop = session->runLoop();
    // Balanced by the one releaseWork in the timer, which runs when the command has ended or can
    // no longer be waited for.
    loop.holdWork();
    // The timer's number is known only once addTimer has returned, so the callback reads it from
    // this shared cell to remove itself.
    auto timer = std::make_shared<RunLoop::TimerId>(0);
    *timer = loop.addTimer(0.1, true, [&loop, timer, pid, plans, removeCopy] {
        // The callback captures no part of the screen, so it still collects the process and
        // removes the copy after the screen has gone. The loop is held by reference and must
        // outlive the timer.
        int status = 0;
        // With WNOHANG the answer is 0 while the command still runs, and the timer simply tries
        // again a tenth of a second later.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) return;
        loop.removeTimer(*timer);
        loop.releaseWork();
        removeCopy();
        // If the wait itself failed, the status means nothing, so it is reported as -1.
        const int code = ended == pid ? exitStatus(status) : -1;
        if (code != 0) reportMailCommand(plans, code);
    });
}

// A printer set in mPrinter takes the place of CUPS.
void lmExportPlansViewController::print() {
    lmPrinter& printer = mPrinter ? *mPrinter : lmPrinter::cups();
    // No printer, or nothing to print: the request is ignored.
    const std::string destination = printer.defaultDestination();
    std::error_code ec;
    if (destination.empty() || !mPDF || !fs::is_regular_file(mURL, ec)) return;
    std::string problem;
    // A job number of 0 means failure, which goes to the log only; no alert is shown.
    if (printer.printFile(destination, mURL, kPrintJobName, {{"sides", "one-sided"}}, problem) == 0)
        Log::problem(problem);
}

// A sheet must not stay up over the next screen. It is dismissed as cancelled, so no choice is
// carried out.
void lmExportPlansViewController::viewWillDisappear(bool) { dismissActions(); }

// Lets go of the views and of all that was drawn for them. The plans' path stays, and the pictures
// are set to null so that the next layout renders them again.
void lmExportPlansViewController::viewDidUnload() {
    for (const auto& layer : mPageLayers) layer->removeFromSuperlayer();
    mPageLayers.clear();
    mSideImage = nullptr;
    mTopImage = nullptr;
    if (!mDecalName.empty()) Screen::main().forgetImage(mDecalName);
    mDecalName.clear();
    mDecalView.reset();
    mCaption.reset();
    mSheetsTitle.reset();
    mSheetsLabel.reset();
    mPiecesTitle.reset();
    mPiecesLabel.reset();
    mScrollView.reset();
    mToolbar.reset();
}

void lmExportPlansViewController::onlineOrder() {
    lmAppDelegate* delegate = appDelegate();
    akHost::Session* session = delegate ? delegate->session() : nullptr;
    if (!session) return;
    // Made at the first use and then kept, so later taps go on with the same order.
    if (!mOrder) {
        // Made before the order and kept in a member, because the order holds a reference to it.
        mSecrets = std::make_unique<SecretStore>("lumetra");
        lmOnlineOrder::Plans plans;
        plans.path = mURL;
        // These functions hold the session by plain pointer, so it must outlive the order. An
        // answer that is not a number counts as 0 sheets, and a missing preset list as 0 presets.
        plans.writeOutputFile = [session](const std::string& path) {
            const Value sheets =
                akHost::akDynamicDispatch(*session).callFunction("writeOutputFile", Value(path));
            return sheets.isNumber() ? int(sheets.number()) : 0;
        };
        plans.presetCount = [session] {
            const Value presets = akHost::akDynamicDispatch(*session).callFunction("getMfgPresets");
            return presets.isArray() ? int(presets.array().size()) : 0;
        };
        plans.setStockPreset = [session](double index) {
            for (const auto& [name, property] : akHost::akProperty::getCurrentProperties(*session))
                if (property->basename() == "stockPreset") property->setDouble(index);
        };
        // Gives the order a way to try other stock and then put the project's own back; the
        // function is null when there is no fabrication pipeline.
        plans.keepStock = [session] { return keepProjectStock(*session); };
        mOrder = std::make_unique<lmOnlineOrder>(*this, session->runLoop(), delegate->userDefaults(),
                                                 *mSecrets, std::move(plans));
    }
    mOrder->onlineOrder();
}
