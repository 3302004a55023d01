#include "Platform/UI/WebKit/vnUIWebKitView.h"

#include <dirent.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"

namespace vnPlatform {

namespace {

// GLib dispatches per pass at most: a busy page does not hold the program up.
constexpr int kMostDispatches = 100;
// The window's size before the view has a frame of its own.
constexpr int kDefaultWidth = 1024;
constexpr int kDefaultHeight = 768;
constexpr int kLeastWidth = 320;
constexpr int kLeastHeight = 240;

bool gtkReady(std::string& problem) {
    static int state = 0;  // 0: not tried; 1: up; -1: failed
    if (state == 0) {
        // Numbers are read and written the C way everywhere: GTK leaves the locale alone.
        gtk_disable_setlocale();
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
    }
    if (state < 0) {
        const char* display = std::getenv("DISPLAY");
        problem = std::string("GTK cannot open the display") + (display && *display ? " " : "") +
                  (display ? display : "");
    }
    return state > 0;
}

// WebKit's own processes are bounded as every answer is: a page whose
// process passes its limit (an endless page, a script that keeps
// allocating) is ended and its load told as stopped; the network process,
// which takes the page's bytes for it, likewise. WebKit checks twice a
// second, the second guard behind the view's own look (below).
WebKitMemoryPressureSettings* memorySettings(unsigned megabytes) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, megabytes);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.25);
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 1.0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 0.5);
    return settings;
}

// WebKit keeps its network process for the life of the program, holding
// what it took for the last page; no call ends it. Once no view is left it
// is ended here (a later view starts another), so a page's processes go
// with its screen.
int gLiveViews = 0;

// What /proc tells of a process: its name, parent, state and anonymous
// memory; false once it is gone.
struct ProcessState {
    std::string name;
    pid_t parent = 0;
    char state = '?';
    long long kilobytes = 0;
};
bool readProcess(pid_t pid, ProcessState& state) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) return false;
    std::string line;
    while (std::getline(status, line)) {
        const auto value = [&] {
            return line.substr(std::min(line.size(), line.find_first_not_of(" \t", 5)));
        };
        if (line.rfind("Name:", 0) == 0) state.name = value();
        if (line.rfind("State:", 0) == 0) state.state = value().empty() ? '?' : value().front();
        if (line.rfind("PPid:", 0) == 0) state.parent = pid_t(std::atoi(line.c_str() + 5));
        if (line.rfind("RssAnon:", 0) == 0) state.kilobytes = std::atoll(line.c_str() + 8);
    }
    return !state.name.empty();
}

// The processes WebKit starts for this program's views: the network
// process and each page's web process. The kernel keeps 15 characters of a
// name.
enum class WebKitKind { Network, Page };
struct WebKitProcess {
    pid_t pid;
    WebKitKind kind;
    long long kilobytes;
};

// WebKit processes this program ended, which may still be going.
std::vector<pid_t> gEndedHere;

// This program's live WebKit processes but those it ended itself, from the
// children each of its threads has (every process in /proc where the
// system lists none).
std::vector<WebKitProcess> webKitProcesses() {
    // Those gone are forgotten: their numbers may come again.
    std::erase_if(gEndedHere, [](pid_t pid) {
        ProcessState state;
        return !readProcess(pid, state) || state.parent != getpid();
    });
    std::vector<pid_t> children;
    bool listed = false;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
            listed = listed || bool(list);
            for (pid_t pid = 0; list >> pid;) children.push_back(pid);
        }
        closedir(tasks);
    }
    if (!listed) {
        if (DIR* proc = opendir("/proc")) {
            while (const dirent* entry = readdir(proc))
                if (const pid_t pid = pid_t(std::atoi(entry->d_name)); pid > 0) children.push_back(pid);
            closedir(proc);
        }
    }
    std::vector<WebKitProcess> found;
    for (const pid_t pid : children) {
        ProcessState state;
        if (!readProcess(pid, state) || state.parent != getpid() || state.state == 'Z' ||
            std::find(gEndedHere.begin(), gEndedHere.end(), pid) != gEndedHere.end())
            continue;
        if (state.name.rfind("WebKitNetworkPr", 0) == 0)
            found.push_back({pid, WebKitKind::Network, state.kilobytes});
        else if (state.name.rfind("WebKitWebProces", 0) == 0)
            found.push_back({pid, WebKitKind::Page, state.kilobytes});
    }
    return found;
}

void endNetworkProcesses() {
    for (const WebKitProcess& process : webKitProcesses()) {
        if (process.kind != WebKitKind::Network) continue;
        kill(process.pid, SIGTERM);
        gEndedHere.push_back(process.pid);
    }
}

// Each WebKit process is held to its bound here while views live, and
// ended at once past it. WebKit's own look (its memory-pressure limits, the
// second guard) runs on the process's main thread, which a page that keeps
// coming keeps parsing and a script that keeps allocating keeps running: on
// a busy machine it let a page's process pass 1 GB. What is measured is the
// process's anonymous memory (RssAnon), a status line to read: it holds
// what WebKit's limit counts, the dirty pages of its anonymous mappings,
// whose sum takes a walk of every mapping, and the private copies of
// libraries' data besides (some 20 MB). WebKit names no view's process, so
// the process is ended as WebKit's own termination ends one, by SIGKILL;
// WebKit starts another network process itself.
//
// Looks come ten times a second, and sooner while a process grows toward
// its bound: when it would reach it at the pace it grew since the last
// look, at most every 10 ms. So it passes its bound by what it takes in a
// few hundredths of a second at most, the loop's lateness with them (a
// network process was seen taking 58 MB in a tenth, a script 150 MB).
constexpr std::chrono::milliseconds kLook{100}, kLeastLook{10};
// WebKit tells a page's process ended here to its view as a crash, within a
// pass or two: an end told that long after is no longer taken for one.
constexpr auto kPageEndOwed = std::chrono::seconds(10);
// WebKit tells the pages its network process was fetching for only that
// their loads failed inside WebKit, so the network processes' ends are
// counted here: one ended here, or one that ended having passed a third of
// its bound (WebKit's own look may still come first, and the process may
// grow fast), is an end for its size, any other one by a fault. The most
// memory a process was seen with is kept this long: one ended for its size
// is seen with less while its memory goes.
constexpr auto kNetworkPeakKept = std::chrono::seconds(5);
struct WebKitWatch {
    struct Seen {
        long long kilobytes = 0;
        std::chrono::steady_clock::time_point when;
    };
    std::map<pid_t, Seen> last;   // each process at the last look
    std::map<pid_t, Seen> peaks;  // each network process's most
    std::uint64_t ends = 0, endsForSize = 0;
    // When each page's process ended here was ended, until its view is told.
    std::deque<std::chrono::steady_clock::time_point> pageEnds;
    guint source = 0;
};
WebKitWatch gWatch;

// Looks at every WebKit process; answers when to look again.
std::chrono::milliseconds lookAtWebKitProcesses() {
    using namespace std::chrono;
    const auto now = steady_clock::now();
    const std::vector<WebKitProcess> processes = webKitProcesses();
    milliseconds next = kLook;
    std::map<pid_t, WebKitWatch::Seen> seen;
    for (const WebKitProcess& process : processes) {
        const bool network = process.kind == WebKitKind::Network;
        const long long bound =
            1024LL * (network ? WebKitView::kMostNetworkMegabytes : WebKitView::kMostPageMegabytes);
        if (process.kilobytes > bound) {
            kill(process.pid, SIGKILL);
            gEndedHere.push_back(process.pid);
            if (network) {
                gWatch.peaks.erase(process.pid);
                ++gWatch.ends;
                ++gWatch.endsForSize;
            } else {
                gWatch.pageEnds.push_back(now);
            }
            continue;
        }
        if (const auto before = gWatch.last.find(process.pid);
            before != gWatch.last.end() && process.kilobytes > before->second.kilobytes) {
            const double perMillisecond =
                double(process.kilobytes - before->second.kilobytes) /
                double(std::max<milliseconds::rep>(
                    1, duration_cast<milliseconds>(now - before->second.when).count()));
            const auto toBound =
                milliseconds(std::llround(double(bound - process.kilobytes) / perMillisecond));
            next = std::min(next, std::max(kLeastLook, toBound));
        }
        seen[process.pid] = {process.kilobytes, now};
        if (network) {
            WebKitWatch::Seen& peak =
                gWatch.peaks.try_emplace(process.pid, WebKitWatch::Seen{0, now}).first->second;
            if (process.kilobytes >= peak.kilobytes || now - peak.when > kNetworkPeakKept)
                peak = {process.kilobytes, now};
        }
    }
    gWatch.last = std::move(seen);
    // Network processes looked at before and not now have ended.
    std::erase_if(gWatch.peaks, [&](const auto& looked) {
        if (std::any_of(processes.begin(), processes.end(),
                        [&](const WebKitProcess& process) { return process.pid == looked.first; }))
            return false;
        ++gWatch.ends;
        if (looked.second.kilobytes * 3 > (long long)WebKitView::kMostNetworkMegabytes * 1024)
            ++gWatch.endsForSize;
        return true;
    });
    return next;
}

// Whether the page's process WebKit tells as crashed was one ended here
// for its size (one such end owed is taken).
bool pageEndedForSize() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(gWatch.pageEnds, [&](const auto& ended) { return now - ended > kPageEndOwed; });
    if (gWatch.pageEnds.empty()) return false;
    gWatch.pageEnds.pop_front();
    return true;
}

gboolean onLook(gpointer) {
    gWatch.source = g_timeout_add(guint(lookAtWebKitProcesses().count()), onLook, nullptr);
    return G_SOURCE_REMOVE;
}

void watchWebKitProcesses(bool on) {
    if (on && !gWatch.source) {
        gWatch.source = g_timeout_add(guint(kLook.count()), onLook, nullptr);
    } else if (!on && gWatch.source) {
        g_source_remove(gWatch.source);
        gWatch = {};
    }
}

// A context of its own for each view, held by it: its cookies and caches
// stay in memory and go with it, so no session is ever written to disk, and
// the page's processes end when the view does.
WebKitWebContext* newContext() {
    static const bool networkBounded = [] {
        WebKitMemoryPressureSettings* network = memorySettings(WebKitView::kMostNetworkMegabytes);
        webkit_website_data_manager_set_memory_pressure_settings(network);
        webkit_memory_pressure_settings_free(network);
        return true;
    }();
    (void)networkBounded;
    WebKitMemoryPressureSettings* pages = memorySettings(WebKitView::kMostPageMegabytes);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pages, nullptr));
    g_object_unref(data);
    webkit_memory_pressure_settings_free(pages);
    return context;
}

bool isWebAddress(const std::string& url) {
    return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

// An address named in messages without its query, which may carry a session.
std::string pageName(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string uriOf(WebKitWebView* web) {
    const gchar* uri = webkit_web_view_get_uri(web);
    return uri ? uri : "";
}

int codeOf(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return WebViewError::kCancelled;
        if (error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) return WebViewError::kUnsupportedURL;
    }
    if (error->domain == WEBKIT_POLICY_ERROR && error->code == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI)
        return WebViewError::kUnsupportedURL;
    return WebViewError::kCannotConnect;
}

}  // namespace

struct WebKitView::Impl {
    // What WebKit told, kept until the next pass runs it. WebKit tells a
    // failure just before the finish of the same navigation.
    enum class Kind { Started, Redirected, Committed, Failed, Finished, Titled, Ended };
    struct Event {
        Kind kind;
        int code = 0;
        std::string text;        // the address, the failure's message or the title
        std::uint64_t load = 0;  // Titled: the load it belongs to
    };

    explicit Impl(RunLoop& loop_) : loop(loop_), cancellable(g_cancellable_new()) {}
    ~Impl() {
        if (pump) loop.removeTimer(pump);
        if (holding) loop.releaseWork();
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        if (web) {
            g_signal_handlers_disconnect_by_data(web, this);
            // The page's process ends with its view, not when WebKit next
            // gets to it: a page loading without end stops growing now.
            webkit_web_view_stop_loading(web);
            webkit_web_view_terminate_web_process(web);
        }
        if (window) {
            gtk_widget_destroy(window);
            // The last view's pump goes with it: the window leaves the
            // screen now, not when GLib next runs.
            gdk_display_sync(gdk_display_get_default());
        }
        if (context) g_object_unref(context);
        if (--gLiveViews == 0) {
            watchWebKitProcesses(false);
            endNetworkProcesses();
        }
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void startLoad(const std::string& address) {
        loading = true;
        ++load;
        url = address;
        networkEnds = gWatch.ends;
        networkEndsForSize = gWatch.endsForSize;
        if (!holding) loop.holdWork();
        holding = true;
    }
    void endLoad() {
        loading = pendingStart = awaitingTitle = false;
        if (holding) loop.releaseWork();
        holding = false;
    }
    void present(const Rect& frame) {
        if (!shown) {
            const int width = frame.size.width >= kLeastWidth ? int(frame.size.width) : kDefaultWidth;
            const int height = frame.size.height >= kLeastHeight ? int(frame.size.height) : kDefaultHeight;
            gtk_window_set_default_size(GTK_WINDOW(window), width, height);
            shown = true;
        }
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    }
    void askTitle(const std::shared_ptr<Impl>& self);
    // A load that failed because a network process ended meanwhile is told
    // why it ended; any other as WebKit told it.
    WebViewError networkFailure(WebViewError told) const {
        lookAtWebKitProcesses();
        if (gWatch.endsForSize > networkEndsForSize)
            return {WebViewError::kTooLarge,
                    "stopped for its size: the process fetching it took more than the most memory it may (" +
                        std::to_string(WebKitView::kMostNetworkMegabytes) + " MB)"};
        if (gWatch.ends > networkEnds) return {told.code, "the process fetching it ended unexpectedly"};
        return told;
    }
    // Runs body as an async function in the page with arguments (an a{sv}
    // dictionary, consumed) and waits for its answer: its text, or false
    // with the problem.
    bool runScript(const char* body, GVariant* arguments, std::string& answer, std::string& problem);

    RunLoop& loop;
    WebKitWebContext* context = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* web = nullptr;
    GCancellable* cancellable;
    RunLoop::TimerId pump = 0;
    std::deque<Event> events;

    // Told to the delegate: a load under way (start told, end not yet).
    bool loading = false;
    // WebKit was asked to load and has not told a start since.
    bool pendingStart = false;
    // Finished in WebKit; the finish is told once the title is read.
    bool awaitingTitle = false;
    // Navigations the view has ended already (a newer load or a stop did)
    // that WebKit may still tell of, even of their start: each ends with a
    // cancellation. Past its own start WebKit cannot start an older one, so
    // the end of a navigation that was not cancelled clears the count.
    int stale = 0;
    // A navigation WebKit started while the view was idle and stale ones
    // were owed: a late start of one of them, or the page's own load, which
    // is told once it goes on without a cancellation. Its start is no guide:
    // WebKit names there the address last asked for.
    bool untold = false;
    // The failure WebKit told of the navigation it finishes next.
    WebViewError failure;
    bool holding = false;
    bool shown = false;
    std::uint64_t load = 0;
    // The network processes' ends counted when the load began.
    std::uint64_t networkEnds = 0, networkEndsForSize = 0;
    std::string url, title;
};

namespace {

using Impl = WebKitView::Impl;

void onLoadChanged(WebKitWebView* web, WebKitLoadEvent event, gpointer data) {
    Impl::Kind kind = Impl::Kind::Finished;
    if (event == WEBKIT_LOAD_STARTED)
        kind = Impl::Kind::Started;
    else if (event == WEBKIT_LOAD_REDIRECTED)
        kind = Impl::Kind::Redirected;
    else if (event == WEBKIT_LOAD_COMMITTED)
        kind = Impl::Kind::Committed;
    static_cast<Impl*>(data)->events.push_back({kind, 0, uriOf(web), 0});
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    static_cast<Impl*>(data)->events.push_back({Impl::Kind::Failed, codeOf(error), error->message, 0});
    // The screens tell of failures themselves: WebKit shows no error page.
    return TRUE;
}

// The page's process ended while the page was shown or loading: for its
// size (by WebKit, or here, which WebKit tells as a crash), or by a crash.
// One the view ended itself is no news.
void onProcessEnded(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const bool forSize = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT || pageEndedForSize();
    const std::string why =
        forSize ? "stopped for its size: its process took more than the most memory a page may (" +
                      std::to_string(WebKitView::kMostPageMegabytes) + " MB)"
                : std::string("its process ended unexpectedly");
    static_cast<Impl*>(data)->events.push_back(
        {Impl::Kind::Ended, forSize ? WebViewError::kTooLarge : WebViewError::kCannotConnect, why, 0});
}

void onTitleChanged(GObject*, GParamSpec*, gpointer data) {
    Impl& impl = *static_cast<Impl*>(data);
    const gchar* title = webkit_web_view_get_title(impl.web);
    gtk_window_set_title(GTK_WINDOW(impl.window), title ? title : "");
}

struct TitleAsk {
    std::weak_ptr<Impl> impl;
    std::uint64_t load;
};

void onTitleRead(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<TitleAsk> ask(static_cast<TitleAsk*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    const std::shared_ptr<Impl> impl = ask->impl.lock();
    std::string title;
    if (value) {
        if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            title = text;
            g_free(text);
        }
        g_object_unref(value);
    } else {
        g_error_free(error);
        // A page that runs no scripts: the title WebKit read, if it has one yet.
        if (impl && impl->web)
            if (const gchar* known = webkit_web_view_get_title(impl->web)) title = known;
    }
    if (impl) impl->events.push_back({Impl::Kind::Titled, 0, std::move(title), ask->load});
}

struct ScriptWait {
    bool done = false;
    bool failed = false;
    std::string text;
};

void onScriptAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<std::shared_ptr<ScriptWait>> wait(static_cast<std::shared_ptr<ScriptWait>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    ScriptWait& w = **wait;
    w.done = true;
    if (!value) {
        w.failed = true;
        w.text = error->message;
        g_error_free(error);
        return;
    }
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        w.text = text;
        g_free(text);
    }
    g_object_unref(value);
}

}  // namespace

void Impl::askTitle(const std::shared_ptr<Impl>& self) {
    // The title WebKit reports may come after the finish: the page's own
    // document has it at once.
    webkit_web_view_evaluate_javascript(web, "document.title", -1, nullptr, nullptr, cancellable, onTitleRead,
                                        new TitleAsk{self, load});
}

bool Impl::runScript(const char* body, GVariant* arguments, std::string& answer, std::string& problem) {
    auto wait = std::make_shared<ScriptWait>();
    webkit_web_view_call_async_javascript_function(web, body, -1, arguments, nullptr, nullptr, cancellable,
                                                   onScriptAnswered, new std::shared_ptr<ScriptWait>(wait));
    // What WebKit tells meanwhile is queued for the next pass, as always.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(WebKitView::kScriptSeconds);
    while (!wait->done && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    if (!wait->done) {
        problem = "the page " + pageName(url) + " did not answer in time";
        return false;
    }
    if (wait->failed) {
        problem = "the page " + pageName(url) + " could not run the script: " + wait->text;
        return false;
    }
    answer = wait->text;
    return true;
}

// ---- WebKitView

WebKitView::WebKitView(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

WebKitView::~WebKitView() = default;

std::shared_ptr<WebKitView> WebKitView::create(RunLoop& loop, std::string& problem) {
    if (!loop.isLoopThread()) {
        problem = "a web view can only be made on its run loop's thread";
        return nullptr;
    }
    if (!gtkReady(problem)) return nullptr;
    auto impl = std::make_unique<Impl>(loop);
    impl->context = newContext();
    if (gLiveViews++ == 0) watchWebKitProcesses(true);
    impl->web = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context, nullptr));
    impl->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(impl->window), GTK_WIDGET(impl->web));
    // Closing the window hides it; the next load shows it again. The screen
    // that owns the view ends it.
    g_signal_connect(impl->window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);
    g_signal_connect(impl->web, "load-changed", G_CALLBACK(onLoadChanged), impl.get());
    g_signal_connect(impl->web, "load-failed", G_CALLBACK(onLoadFailed), impl.get());
    g_signal_connect(impl->web, "notify::title", G_CALLBACK(onTitleChanged), impl.get());
    g_signal_connect(impl->web, "web-process-terminated", G_CALLBACK(onProcessEnded), impl.get());

    std::shared_ptr<WebKitView> view(new WebKitView(std::move(impl)));
    std::weak_ptr<View> weak = view;
    view->mImpl->pump = loop.addTimer(0.0, true, [weak] {
        if (const View::Ptr keep = weak.lock()) static_cast<WebKitView&>(*keep).pump();
    });
    return view;
}

WebView::Factory WebKitView::factory(std::function<void(const std::string&)> tell) {
    auto told = std::make_shared<bool>(false);
    return [tell = std::move(tell), told](RunLoop& loop, std::shared_ptr<HttpClient>) -> WebView::Ptr {
        std::string problem;
        if (std::shared_ptr<WebKitView> view = create(loop, problem)) return view;
        if (!*told && tell) tell(problem);
        *told = true;
        return nullptr;
    };
}

bool WebKitView::isLoading() const { return mImpl->loading; }
std::string WebKitView::currentURL() const { return mImpl->url; }
std::string WebKitView::pageTitle() const { return mImpl->title; }

int WebKitView::pageStatus() const {
    WebKitWebResource* page = webkit_web_view_get_main_resource(mImpl->web);
    WebKitURIResponse* response = page ? webkit_web_resource_get_response(page) : nullptr;
    return response ? int(webkit_uri_response_get_status_code(response)) : 0;
}
bool WebKitView::canGoBack() const { return webkit_web_view_can_go_back(mImpl->web); }
bool WebKitView::canGoForward() const { return webkit_web_view_can_go_forward(mImpl->web); }

void WebKitView::loadURL(const std::string& url) {
    begin(url, [](Impl& m, const std::string& address) { webkit_web_view_load_uri(m.web, address.c_str()); });
}

void WebKitView::goBack() {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(mImpl->web));
    if (!item) return;
    begin(webkit_back_forward_list_item_get_uri(item),
          [](Impl& m, const std::string&) { webkit_web_view_go_back(m.web); });
}

void WebKitView::goForward() {
    WebKitBackForwardListItem* item =
        webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(mImpl->web));
    if (!item) return;
    begin(webkit_back_forward_list_item_get_uri(item),
          [](Impl& m, const std::string&) { webkit_web_view_go_forward(m.web); });
}

void WebKitView::stopLoading() {
    Impl& m = *mImpl;
    if (!m.loading) return;
    // Its navigation is under way in WebKit, or asked for: WebKit ends it
    // with a cancellation, if it started it at all.
    const bool inWebKit = !m.awaitingTitle;
    m.endLoad();
    if (inWebKit) {
        ++m.stale;
        webkit_web_view_stop_loading(m.web);
    }
    tellFail({WebViewError::kCancelled, "The load was stopped."});
}

void WebKitView::begin(const std::string& url, void (*go)(Impl&, const std::string&)) {
    Impl& m = *mImpl;
    // The newer load supersedes the older in WebKit too: no stop is asked
    // for, which could reach the newer one. WebKit ends the older with a
    // cancellation, and may tell of it, its start even, after it has begun
    // the newer: what it tells of the older is dropped.
    if (m.untold) {
        m.untold = false;
        ++m.stale;
    }
    if (m.loading) {
        if (!m.awaitingTitle) ++m.stale;
        m.endLoad();
        tellFail({WebViewError::kCancelled, "The load was stopped."});
    }
    m.startLoad(url);
    m.pendingStart = true;
    const std::uint64_t load = m.load;
    m.present(frame());
    tellStart();
    // The delegate may have stopped this load or started another.
    if (!m.loading || m.load != load) return;
    if (!isWebAddress(url)) {
        m.endLoad();
        tellFail({WebViewError::kUnsupportedURL, "Only http and https addresses load: " + pageName(url)});
        return;
    }
    go(m, url);
}

void WebKitView::pump() {
    for (int i = 0; i < kMostDispatches && g_main_context_iteration(nullptr, FALSE); ++i) {}
    Impl& m = *mImpl;
    // What the page tells its delegate may change the screens.
    if (!m.events.empty()) m.loop.noteWork();
    while (!m.events.empty()) {
        Impl::Event event = std::move(m.events.front());
        m.events.pop_front();
        switch (event.kind) {
            case Impl::Kind::Started:
                m.failure = {};
                if (m.pendingStart) {
                    // The asked load's, or a stale one's late start, whose
                    // cancellation follows.
                    m.pendingStart = false;
                } else if (!m.loading) {
                    // The page's own (a link, a form, a script), or, while
                    // stale ones are owed, maybe the late start of one.
                    if (m.stale > 0) {
                        m.untold = true;
                    } else {
                        m.startLoad(event.text);
                        tellStart();
                    }
                } else if (m.awaitingTitle) {
                    // The finished page moved on before its title was read (a
                    // script's redirect): one load still, ending on the new page.
                    m.awaitingTitle = false;
                    ++m.load;
                }
                break;
            case Impl::Kind::Redirected:
            case Impl::Kind::Committed:
                if (m.untold) tellUntold(event.text);
                if (m.loading && !m.pendingStart && !event.text.empty()) m.url = event.text;
                break;
            case Impl::Kind::Failed:
                m.failure = {event.code, std::move(event.text)};
                if (event.code != WebViewError::kCancelled)
                    m.failure = m.networkFailure(std::move(m.failure));
                break;
            case Impl::Kind::Finished: {
                const WebViewError failure = std::exchange(m.failure, {});
                if (failure.code == WebViewError::kCancelled) {
                    m.untold = false;
                    // One the view ended already.
                    if (m.stale > 0) {
                        --m.stale;
                        break;
                    }
                    // Else the page stopped its own load.
                } else if (m.pendingStart) {
                    // An older navigation's end, told before the asked one's start.
                    if (m.stale > 0) --m.stale;
                    break;
                } else {
                    // The newest navigation's end: no older one starts now.
                    m.stale = 0;
                    if (m.untold) tellUntold(event.text);
                }
                if (!m.loading || m.pendingStart || m.awaitingTitle) break;
                if (failure.code != 0) {
                    m.endLoad();
                    tellFail(failure);
                    break;
                }
                if (!event.text.empty()) m.url = event.text;
                m.awaitingTitle = true;
                m.askTitle(mImpl);
                break;
            }
            case Impl::Kind::Ended:
                if (!m.loading) {
                    // A page on show: what it showed is gone.
                    Log::problem("the page " + pageName(m.url) + " was ended: " + event.text);
                    break;
                }
                // What WebKit may still tell of the dead page's load finds
                // the view idle and changes nothing.
                m.endLoad();
                tellFail({event.code, event.text});
                break;
            case Impl::Kind::Titled:
                if (!m.loading || !m.awaitingTitle || event.load != m.load) break;
                m.title = std::move(event.text);
                m.endLoad();
                tellFinish();
                break;
        }
    }
}

void WebKitView::tellUntold(const std::string& url) {
    Impl& m = *mImpl;
    m.untold = false;
    m.startLoad(url);
    tellStart();
}

bool WebKitView::fillField(const std::string& name, const std::string& value, std::string& problem) {
    static const char* const kFill =
        "const form = document.forms[0];"
        "if (!form) return 'no form';"
        "const field = form.elements.namedItem(name);"
        "if (!field) return 'no field';"
        "field.value = value;"
        "return '';";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "name", g_variant_new_string(name.c_str()));
    g_variant_builder_add(&arguments, "{sv}", "value", g_variant_new_string(value.c_str()));
    std::string answer;
    if (!mImpl->runScript(kFill, g_variant_builder_end(&arguments), answer, problem)) return false;
    if (answer == "no form") {
        problem = "the page " + pageName(mImpl->url) + " has no form";
        return false;
    }
    if (answer == "no field") {
        problem = "the form of the page " + pageName(mImpl->url) + " has no field " + name;
        return false;
    }
    return true;
}

bool WebKitView::submitForm(std::string& problem) {
    // As its submit button would: the form's checks and submit handlers run
    // first. The load it starts is told as the page's own loads are.
    static const char* const kSubmit =
        "const form = document.forms[0];"
        "if (!form) return 'no form';"
        "if (form.requestSubmit) form.requestSubmit(); else form.submit();"
        "return '';";
    std::string answer;
    if (!mImpl->runScript(kSubmit, nullptr, answer, problem)) return false;
    if (answer == "no form") {
        problem = "the page " + pageName(mImpl->url) + " has no form";
        return false;
    }
    return true;
}

}  // namespace vnPlatform
