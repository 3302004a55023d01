// lumetra: the application on the Linux host. With a display it opens a
// window showing the document's GL view, worked with the mouse or fingers;
// its headless mode starts the application with an off-screen GL view and
// runs a script of lines against it, as a user at the device would work it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Host/akHostDriver.h"
#include "Host/akHostMemory.h"
#include "Host/akHostWindow.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "Support/akDebug.h"
#include "lumetra/lmAppDelegate.h"
#include "lumetra/lmModule.h"
#include "lumetra/lmPresenters.h"
#include "lumetra/lmWebKitModule.h"

namespace {

namespace fs = std::filesystem;

const char* const kUsage =
    "usage: lumetra [--debug N[,N...]] [FILE]\n"
    "       lumetra --drive SCRIPT [--debug N[,N...]] [FILE]\n"
    "       lumetra --help\n"
    "\n"
    "Without --drive, opens a window titled \"Pyxo Lumetra\" on the display (DISPLAY or WAYLAND_DISPLAY)\n"
    "showing the application's screens, the main menu first, with FILE or a new document: click with the\n"
    "left button (or a finger) to press; on the document's 3D view drag with it to orbit, with the right\n"
    "button to pinch and turn as two fingers do, and turn the wheel to zoom. Web pages show in a window of\n"
    "their own beside it. Closing the window or Ctrl+Q ends it.\n"
    "\n"
    "With --drive, starts the application headless, drawing into an off-screen OpenGL ES 2 view, opens FILE\n"
    "when given (as an open line does) and runs the script's lines in order; a # starts a\n"
    "comment, and a word in double quotes may hold blanks. The lines:\n"
    "\n";

const char* const kOptions =
    "\n"
    "  --drive SCRIPT    runs the script headless instead of opening a window\n"
    "  --debug N[,N...]  turns on the numbered debug channels (0 to 42); their traces go to\n"
    "                    standard error\n"
    "  --help            this text\n"
    "\n"
    "Exit status: 0 when the window was closed, or when every line of the script ran or a quit\n"
    "line ended it; 1 when a line failed (the problem, then the line's number and text, on\n"
    "standard error), when FILE or the script cannot be read, or when the application, its view\n"
    "or its window cannot start; 2 for a bad command line, and without --drive when there is no\n"
    "display.\n";

void printUsage(std::FILE* to) {
    std::fputs(kUsage, to);
    // A form wider than its column still keeps two spaces before its meaning, which is where readers split them.
    for (const akHost::Driver::LineKind& kind : akHost::Driver::lineKinds())
        std::fprintf(to, "  %-35s%s%s\n", kind.form, std::string_view(kind.form).size() >= 35 ? "  " : " ",
                     kind.meaning);
    std::string screens;
    for (const lmPresenter& presenter : lmPresenters())
        screens += std::string(screens.empty() ? "" : ", ") + presenter.name + " " + presenter.files;
    std::fprintf(to, "\nThe screens present shows, with the files each takes: %s.\n", screens.c_str());
    std::fputs(kOptions, to);
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "lumetra: %s\n", message.c_str());
    printUsage(stderr);
    return 2;
}

struct Options {
    std::string script;
    std::string file;
    std::vector<int> channels;
};

// Whole numbers 0 to 42, comma-separated.
bool parseChannels(const std::string& text, std::vector<int>& channels) {
    size_t from = 0;
    while (true) {
        const size_t comma = text.find(',', from);
        const std::string number = text.substr(from, comma == std::string::npos ? comma : comma - from);
        if (number.empty() || number.size() > 2 ||
            !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const int channel = std::stoi(number);
        if (channel >= akSupport::DebugChannels::ChannelCount) return false;
        channels.push_back(channel);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// 0 when parsed, else the exit status (help prints and ends with 0 through -1).
int parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return -1;
        } else if (arg == "--drive") {
            if (i + 1 >= argc || std::string(argv[i + 1]).empty())
                return usageError("--drive needs a script");
            options.script = argv[++i];
        } else if (arg == "--debug") {
            if (i + 1 >= argc || !parseChannels(argv[i + 1], options.channels))
                return usageError("--debug needs channel numbers from 0 to 42, such as 35 or 0,35");
            ++i;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError("unknown option " + arg);
        } else if (options.file.empty()) {
            options.file = arg;
        } else {
            return usageError("one file only; also got " + arg);
        }
    }
    if (options.script.empty() && !akHost::hasDisplay())
        return usageError(
            "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); give --drive "
            "SCRIPT "
            "to run headless");
    return 0;
}

// Pages show in a window of their own, from the module beside the program;
// without it (or a display GTK can open) they still load, unseen.
void showPagesInWindows() {
    const std::function<void(const std::string&)> tell = [](const std::string& problem) {
        std::fprintf(stderr, "lumetra: web pages cannot be shown in a window: %s\n", problem.c_str());
    };
    std::string problem;
    auto entry =
        reinterpret_cast<lmWebKit::Entry>(lmModuleSymbol(lmWebKit::kFile, lmWebKit::kEntry, problem));
    if (!entry) {
        tell(problem);
        return;
    }
    vnPlatform::WebView::Factory factory;
    entry(&factory, &tell);
    vnPlatform::WebView::setFactory(std::move(factory));
}

}  // namespace

int main(int argc, char** argv) {
    akHost::mapLargeBlocksAlone();
    Options options;
    const int parsed = parse(argc, argv, options);
    if (parsed != 0) return parsed < 0 ? 0 : parsed;

    for (const int channel : options.channels) akSupport::debugChannels().channel(channel)->enable(true);
    akDMA::routeLibraryMessages();

    const std::string resources = lmProgramFolder() + "/Data/Resources";
    if (!fs::is_directory(resources)) {
        std::fprintf(stderr, "lumetra: the resource folder %s is missing\n", resources.c_str());
        return 1;
    }

    if (options.script.empty()) {
        showPagesInWindows();
        // The settings outlive the screens, which go before the application.
        vnPlatform::UserDefaults defaults(vnPlatform::UserDefaults::defaultPath("lumetra"));
        return akHost::runWindow(
            "lumetra", "Pyxo Lumetra", options.file,
            [&defaults] { return std::make_unique<lmAppDelegate>(defaults); }, stderr);
    }

    // Kept to the end of the process: terminating EGL unloads the driver,
    // whose own allocations would then show up as leaks.
    static akHost::HeadlessGLView* const view = new akHost::HeadlessGLView;
    int status = 1;
    {
        // The settings outlive the driver, whose document files use them; the
        // delegate goes before the session it launched on.
        vnPlatform::UserDefaults defaults(vnPlatform::UserDefaults::defaultPath("lumetra"));
        akHost::Driver driver("lumetra", *view, stdout, stderr);
        lmAppDelegate delegate(defaults);
        driver.setScreens(&delegate);
        if (driver.start() && (options.file.empty() || driver.open(options.file)))
            status = driver.runScript(options.script);
    }
    return status;
}
