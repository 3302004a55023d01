#include "Platform/vnPlatformHttpClient.h"

#include <curl/curl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <stdexcept>
#include <utility>
#include <variant>

#include "Platform/vnPlatformRunLoop.h"
#include "Platform/vnPlatformUserDefaults.h"

namespace vnPlatform {

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return {};
}

long long HttpResponse::contentLength() const {
    const std::string text = header("Content-Length");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    // Digits only: the whole text is read.
    return std::strtoll(text.c_str(), nullptr, 10);
}

namespace {

void initialiseCurlOnce() {
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK)
        throw std::runtime_error("libcurl could not start: " + std::string(curl_easy_strerror(code)));
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

struct ProgressEvent {
    long long sent, total;
};
struct DataEvent {
    std::string bytes;
};
struct ResponseEvent {
    HttpResponse response;
};
using Event = std::variant<ResponseEvent, DataEvent, ProgressEvent>;

// The most of a request body left unsent in the kernel: one of libcurl's
// upload buffers (64 KB).
constexpr int kMostUnsentBytes = 64 << 10;

// How often the client looks at what each request has moved.
constexpr double kWatchSeconds = 0.25;
// A peer's system takes a body into its buffer until it is full, and then
// more only once its reader has freed half of it. A reader this slow is
// still no stall; the buffers it is judged by are no larger than a large
// one, and are seen filling in the body's first seconds.
constexpr long long kSlowestSteadyBytesPerSecond = 1 << 10;
constexpr long long kLargestBuffer = 128 << 10;
constexpr auto kBufferFilling = std::chrono::seconds(2);

std::atomic<double> gConnectTimeout{HttpTimeouts().connect};
std::atomic<double> gIdleTimeout{HttpTimeouts().idle};
std::atomic<double> gWholeTimeout{HttpTimeouts().whole};

bool usableTimeout(double seconds) { return std::isfinite(seconds) && seconds >= 0.1 && seconds <= 3600; }

// A size as people read it: "8 MB", "256 KB", "12345 bytes".
std::string sizeText(long long bytes) {
    if (bytes >= (1ll << 20) && bytes % (1ll << 20) == 0) return std::to_string(bytes >> 20) + " MB";
    if (bytes >= (1ll << 10) && bytes % (1ll << 10) == 0) return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return std::string(text) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

// Events gathered inside libcurl's callbacks are handed out only after
// libcurl returns, so a handler may cancel or start requests freely.
struct HttpClient::Impl {
    struct Transfer {
        RequestId id = 0;
        CURL* easy = nullptr;
        curl_slist* headerList = nullptr;
        std::string body;
        std::function<long long(char*, std::size_t)> bodySource;
        long long bodyLeft = 0;  // of the streamed body
        HttpHandlers handlers;
        char error[CURL_ERROR_SIZE] = {};
        // The bounds of the answer, and why it was cut off when it was.
        std::string host;
        long long mostBytes = HttpRequest::kMostAnswerBytes;
        long long received = 0, headerBytes = 0;
        double connectTimeout = 0, idleTimeout = 0;
        // The whole request's time: it began at began and ends by deadline,
        // which the answer's announced length moves on.
        std::chrono::steady_clock::time_point began, deadline;
        std::string limitError;
        // What moved, as the watch counts it: the body by what the peer has
        // taken (handed to the socket less what the kernel still holds),
        // the answer by its bytes. The answer's wait begins once the peer
        // holds the whole body.
        curl_socket_t socket = CURL_SOCKET_BAD;
        long long bodyLength = 0;
        bool sending = false, bodyTaken = false;
        long long moved = 0, mostTaken = 0, lastGot = 0, peerBuffer = 0;
        std::chrono::steady_clock::time_point sendingBegan;
        // What had moved by each look within the idle time, the oldest at
        // or before its start.
        std::deque<std::pair<std::chrono::steady_clock::time_point, long long>> looks;
        // An upload until the peer has the body or the answer began.
        bool answering() const { return bodyTaken || responded; }
        std::string what() const { return (answering() ? "the answer from " : "the upload to ") + host; }
        void allowFor(long long bytes) {
            deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(double(bytes) / double(HttpTimeouts::kSlowestBytesPerSecond)));
        }
        // A refusal in place of what was asked (an error page for a download)
        // is an API answer, bounded as one.
        long long bound() const {
            const bool success = pending.status >= 200 && pending.status < 300;
            return success ? mostBytes : std::max(mostBytes, HttpRequest::kMostAnswerBytes);
        }
        // The headers of the answer being read; a 1xx answer is dropped.
        HttpResponse pending;
        bool responded = false;
        long long lastSent = -1;
        std::deque<Event> events;
        // Set once libcurl is done; the result decides fail or finish.
        bool done = false;
        CURLcode result = CURLE_OK;
        std::string startError;

        ~Transfer() {
            if (easy) curl_easy_cleanup(easy);
            curl_slist_free_all(headerList);
        }
    };

    RunLoop& loop;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::map<RequestId, std::unique_ptr<Transfer>> transfers;
    std::map<curl_socket_t, RunLoop::SourceId> sockets;
    RunLoop::TimerId timer = 0;
    RunLoop::TimerId watchTimer = 0;
    RequestId nextId = 1;
    bool dispatchPosted = false;
    // Requests cancelled while a callback runs: their handlers may be the
    // ones running, so they go when the dispatch is over.
    int dispatching = 0;
    std::vector<std::unique_ptr<Transfer>> retired;
    // Cleared by the destructor; a posted dispatch checks it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    explicit Impl(RunLoop& runLoop) : loop(runLoop) {
        initialiseCurlOnce();
        multi = curl_multi_init();
        share = curl_share_init();
        if (!multi || !share) {
            if (multi) curl_multi_cleanup(multi);
            if (share) curl_share_cleanup(share);
            throw std::runtime_error("libcurl could not make a connection pool");
        }
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &Impl::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &Impl::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }

    ~Impl() {
        *alive = false;
        for (auto& [id, transfer] : transfers) {
            if (transfer->easy) curl_multi_remove_handle(multi, transfer->easy);
            loop.releaseWork();
        }
        transfers.clear();
        retired.clear();
        // From here libcurl closes its cached connections without telling the loop.
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, nullptr);
        for (const auto& [fd, source] : sockets) loop.removeSource(source);
        if (timer) loop.removeTimer(timer);
        if (watchTimer) loop.removeTimer(watchTimer);
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    static int onSocket(CURL* easy, curl_socket_t fd, int what, void* self, void*) {
        auto* impl = static_cast<Impl*>(self);
        Transfer* transfer = nullptr;
        if (easy && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer) == CURLE_OK && transfer)
            transfer->socket = what == CURL_POLL_REMOVE ? CURL_SOCKET_BAD : fd;
        const auto found = impl->sockets.find(fd);
        if (found != impl->sockets.end()) {
            impl->loop.removeSource(found->second);
            impl->sockets.erase(found);
        }
        if (what == CURL_POLL_REMOVE) return 0;
        short events = 0;
        if (what & CURL_POLL_IN) events |= POLLIN;
        if (what & CURL_POLL_OUT) events |= POLLOUT;
        impl->sockets[fd] = impl->loop.addSource(fd, events, [impl, fd](short ready) {
            int mask = 0;
            if (ready & POLLIN) mask |= CURL_CSELECT_IN;
            if (ready & POLLOUT) mask |= CURL_CSELECT_OUT;
            if (ready & (POLLERR | POLLHUP | POLLNVAL)) mask |= CURL_CSELECT_ERR;
            impl->drive(fd, mask);
        });
        return 0;
    }

    static int onTimer(CURLM*, long milliseconds, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (impl->timer) impl->loop.removeTimer(impl->timer);
        impl->timer = 0;
        if (milliseconds < 0) return 0;
        impl->timer = impl->loop.addTimer(double(milliseconds) / 1000.0, false, [impl] {
            impl->timer = 0;
            impl->drive(CURL_SOCKET_TIMEOUT, 0);
        });
        return 0;
    }

    static size_t onHeader(char* text, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t length = size * count;
        const std::string_view line(text, length);
        transfer->headerBytes += (long long)length;
        if (transfer->headerBytes > HttpRequest::kMostHeaderBytes) {
            transfer->limitError = "the headers of the answer from " + transfer->host +
                                   " are larger than the most taken (" +
                                   sizeText(HttpRequest::kMostHeaderBytes) + ")";
            return 0;
        }
        if (line.rfind("HTTP/", 0) == 0) {
            // A status line opens a new answer; after redirects or 1xx only the last counts.
            transfer->pending = HttpResponse();
            const auto space = line.find(' ');
            if (space != std::string_view::npos)
                transfer->pending.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        } else if (trimmed(line).empty()) {
            if (transfer->pending.status >= 200 && !transfer->responded) {
                const long long announced = transfer->pending.contentLength();
                if (announced > transfer->bound()) {
                    transfer->limitError = "the answer from " + transfer->host + " is " +
                                           sizeText(announced) + ", larger than the most taken (" +
                                           sizeText(transfer->bound()) + ")";
                    return 0;
                }
                transfer->responded = true;
                if (announced > 0) transfer->allowFor(announced);
                transfer->events.emplace_back(ResponseEvent{transfer->pending});
            }
        } else {
            const auto colon = line.find(':');
            if (colon != std::string_view::npos) {
                transfer->pending.headers.emplace_back(trimmed(line.substr(0, colon)),
                                                       trimmed(line.substr(colon + 1)));
            }
        }
        return length;
    }

    static size_t onData(char* bytes, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t length = size * count;
        if (length == 0) return 0;
        transfer->received += (long long)length;
        if (transfer->received > transfer->bound()) {
            transfer->limitError = "the answer from " + transfer->host + " is larger than the most taken (" +
                                   sizeText(transfer->bound()) + ")";
            return 0;
        }
        if (!transfer->events.empty()) {
            if (auto* last = std::get_if<DataEvent>(&transfer->events.back())) {
                last->bytes.append(bytes, length);
                return length;
            }
        }
        transfer->events.emplace_back(DataEvent{std::string(bytes, length)});
        return length;
    }

    // Runs inside libcurl: the source only fills the buffer.
    static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
        auto* transfer = static_cast<Transfer*>(user);
        const size_t room = size_t(std::min<long long>(transfer->bodyLeft, (long long)(size * count)));
        if (room == 0) return 0;
        const long long got = transfer->bodySource(buffer, room);
        // A body that ends before its announced length is a broken upload,
        // never one the server may take as whole.
        if (got <= 0 || size_t(got) > room) return CURL_READFUNC_ABORT;
        transfer->bodyLeft -= got;
        return size_t(got);
    }

    // A new connection keeps little of a body unsent in the kernel, so the
    // upload's progress, which counts what libcurl hands over, stays near
    // what the peer takes (megabytes would fit the send buffer at once).
    static int onSocketOptions(void* user, curl_socket_t fd, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) {
            static_cast<Transfer*>(user)->socket = fd;
            const int unsent = kMostUnsentBytes;
            // Where the system has no such bound, the transfer goes on as before.
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
        }
        return CURL_SOCKOPT_OK;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
        auto* transfer = static_cast<Transfer*>(user);
        if (uploadTotal > 0 && uploaded != transfer->lastSent) {
            transfer->lastSent = uploaded;
            transfer->events.emplace_back(ProgressEvent{uploaded, uploadTotal});
        }
        return 0;
    }

    // The idle rule and the whole time, judged by the client: libcurl's own
    // idle rule counts the bytes it hands to the kernel, which holds tens of
    // kilobytes a slow peer has yet to take once the last is handed over.
    void watchAll() {
        const auto now = std::chrono::steady_clock::now();
        bool ended = false;
        for (auto& [id, transfer] : transfers) ended = watch(*transfer, now) || ended;
        if (ended) dispatch();
    }

    // True when it ended the transfer.
    static bool watch(Transfer& t, std::chrono::steady_clock::time_point now) {
        if (t.done || !t.easy) return false;
        if (now > t.deadline) {
            const double seconds = std::chrono::duration<double>(t.deadline - t.began).count();
            return expire(t, t.what() + " took longer than the most allowed (" +
                                 secondsText(std::round(seconds)) + ")");
        }
        curl_off_t given = 0;
        long requested = 0;
        curl_easy_getinfo(t.easy, CURLINFO_SIZE_UPLOAD_T, &given);
        curl_easy_getinfo(t.easy, CURLINFO_REQUEST_SIZE, &requested);
        // Until the request goes out the connect time is what bounds it.
        if (!t.sending && given <= 0 && requested <= 0 && t.headerBytes == 0) return false;
        int queued = 0;  // handed to the kernel, not yet acknowledged by the peer
        if (t.socket == CURL_SOCKET_BAD || ::ioctl(t.socket, SIOCOUTQ, &queued) != 0 || queued < 0)
            queued = 0;
        const long long taken = (long long)given - queued;
        const long long got = t.headerBytes + t.received;
        if (!t.sending) {
            t.sending = true;
            t.sendingBegan = now;
            t.looks.assign(1, {now, t.moved});
        }
        // What the peer's system took before it first offered no more room
        // is the most its buffer holds unread.
        tcp_info info{};
        socklen_t length = sizeof info;
        if (now - t.sendingBegan <= kBufferFilling && t.socket != CURL_SOCKET_BAD &&
            ::getsockopt(t.socket, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
            length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd && info.tcpi_snd_wnd == 0)
            t.peerBuffer = std::max(t.peerBuffer, std::min(taken, kLargestBuffer));
        if (taken > t.mostTaken) {
            t.moved += taken - t.mostTaken;
            t.mostTaken = taken;
        }
        t.moved += got - t.lastGot;
        t.lastGot = got;
        if (!t.bodyTaken && (long long)given >= t.bodyLength && queued == 0) {
            t.bodyTaken = true;
            t.looks.assign(1, {now, t.moved});
        }
        // A peer reading the body steadily at the slowest rate takes its
        // next step at most that late.
        const double idle =
            t.answering() ? t.idleTimeout
                          : std::max(t.idleTimeout,
                                     std::round(double(t.peerBuffer) / double(kSlowestSteadyBytesPerSecond)));
        t.looks.emplace_back(now, t.moved);
        const auto windowBegan = now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(idle));
        while (t.looks.size() > 1 && t.looks[1].first <= windowBegan) t.looks.pop_front();
        if (t.looks.front().first > windowBegan) return false;
        if (double(t.moved - t.looks.front().second) >= idle) return false;
        return expire(t, t.what() + " stalled: less than a byte a second" + (t.answering() ? "" : " taken") +
                             " for " + secondsText(idle));
    }

    static bool expire(Transfer& t, std::string why) {
        t.limitError = std::move(why);
        t.result = CURLE_OPERATION_TIMEDOUT;
        t.done = true;
        return true;
    }

    void drive(curl_socket_t fd, int mask) {
        int running = 0;
        curl_multi_socket_action(multi, fd, mask, &running);
        collectDone();
        dispatch();
    }

    void collectDone() {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            if (!transfer) continue;
            transfer->done = true;
            transfer->result = message->data.result;
        }
    }

    // Hands out the gathered events in request order; ended requests leave.
    void dispatch() {
        const std::shared_ptr<bool> stillAlive = alive;
        ++dispatching;
        dispatchEvents(stillAlive);
        if (!*stillAlive) return;
        if (--dispatching == 0) retired.clear();
    }

    void dispatchEvents(const std::shared_ptr<bool>& stillAlive) {
        std::vector<RequestId> ids;
        for (const auto& [id, transfer] : transfers) ids.push_back(id);
        for (const RequestId id : ids) {
            while (true) {
                const auto found = transfers.find(id);
                if (found == transfers.end()) break;  // cancelled by a handler
                Transfer& transfer = *found->second;
                if (!transfer.events.empty()) {
                    Event event = std::move(transfer.events.front());
                    transfer.events.pop_front();
                    deliver(transfer.handlers, event);
                    if (!*stillAlive) return;
                    continue;
                }
                if (transfer.done) end(id);
                if (!*stillAlive) return;
                break;
            }
        }
    }

    static void deliver(const HttpHandlers& handlers, const Event& event) {
        if (const auto* response = std::get_if<ResponseEvent>(&event)) {
            if (handlers.response) handlers.response(response->response);
        } else if (const auto* data = std::get_if<DataEvent>(&event)) {
            if (handlers.data) handlers.data(data->bytes);
        } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
            if (handlers.bodyProgress) handlers.bodyProgress(progress->sent, progress->total);
        }
    }

    // Takes the request out of the client and out of libcurl.
    std::unique_ptr<Transfer> detach(std::map<RequestId, std::unique_ptr<Transfer>>::iterator found) {
        std::unique_ptr<Transfer> transfer = std::move(found->second);
        transfers.erase(found);
        loop.releaseWork();
        if (transfers.empty() && watchTimer) {
            loop.removeTimer(watchTimer);
            watchTimer = 0;
        }
        if (transfer->easy) curl_multi_remove_handle(multi, transfer->easy);
        return transfer;
    }

    // Removes the request before its last callback, so that callback may
    // start the next one on a quiet client.
    void end(RequestId id) {
        const std::unique_ptr<Transfer> transfer = detach(transfers.find(id));
        if (!transfer->startError.empty()) {
            if (transfer->handlers.fail) transfer->handlers.fail(transfer->startError);
        } else if (transfer->result != CURLE_OK) {
            const std::string message = failure(*transfer);
            if (transfer->handlers.fail) transfer->handlers.fail(message);
        } else if (transfer->handlers.finish) {
            transfer->handlers.finish();
        }
    }

    // Why a transfer failed, in words: a bound or a timeout by name, else
    // libcurl's own message.
    static std::string failure(const Transfer& transfer) {
        if (!transfer.limitError.empty()) return transfer.limitError;
        // libcurl's only time is the connect time; the client keeps the others.
        if (transfer.result == CURLE_OPERATION_TIMEDOUT)
            return "no connection to " + transfer.host + " within " + secondsText(transfer.connectTimeout);
        // libcurl's word for a header line longer than it takes.
        if (transfer.result == CURLE_OUT_OF_MEMORY && !transfer.responded)
            return "the headers of the answer from " + transfer.host + " are larger than the most taken (" +
                   sizeText(HttpRequest::kMostHeaderBytes) + ")";
        return transfer.error[0] ? transfer.error : curl_easy_strerror(transfer.result);
    }

    void postDispatch() {
        if (dispatchPosted) return;
        dispatchPosted = true;
        const std::shared_ptr<bool> stillAlive = alive;
        loop.post([this, stillAlive] {
            if (!*stillAlive) return;
            dispatchPosted = false;
            dispatch();
        });
    }

    RequestId start(const HttpRequest& request, HttpHandlers handlers, BodySource source = nullptr,
                    long long length = 0) {
        auto transfer = std::make_unique<Transfer>();
        const RequestId id = nextId++;
        transfer->id = id;
        transfer->handlers = std::move(handlers);
        transfer->host = hostOf(request.url);
        transfer->mostBytes = std::max(0LL, request.mostBytes);
        transfer->connectTimeout = gConnectTimeout;
        transfer->idleTimeout = gIdleTimeout;
        const bool streamed = bool(source);
        if (streamed) {
            transfer->bodySource = std::move(source);
            transfer->bodyLeft = std::max(0LL, length);
        } else
            transfer->body = request.body;
        const bool bodySent = request.method != "GET" && request.method != "HEAD";
        transfer->bodyLength = !bodySent  ? 0
                               : streamed ? transfer->bodyLeft
                                          : (long long)transfer->body.size();
        transfer->began = transfer->deadline = std::chrono::steady_clock::now();
        transfer->deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(gWholeTimeout.load()));
        // Every body, streamed or held, is given its time by the one rule.
        transfer->allowFor(streamed ? transfer->bodyLeft : (long long)transfer->body.size());
        Transfer& t = *transfer;
        transfers.emplace(id, std::move(transfer));
        loop.holdWork();
        if (!watchTimer) watchTimer = loop.addTimer(kWatchSeconds, true, [this] { watchAll(); });

        t.easy = curl_easy_init();
        if (!t.easy) {
            t.startError = "libcurl could not make a request for " + request.url;
            t.done = true;
            postDispatch();
            return id;
        }
        CURL* easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.error);
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // the cookie engine, no file
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Impl::onSocketOptions);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &t);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::ceil(t.connectTimeout * 1000)));

        const std::string& method = request.method;
        if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (t.bodySource) {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(std::max(0LL, length)));
            curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::onRead);
            curl_easy_setopt(easy, CURLOPT_READDATA, &t);
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        } else {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.data());
            if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
        }

        // No "Expect: 100-continue" pause before a large body.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        for (const auto& [name, value] : request.headers) {
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);

        if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
            curl_easy_cleanup(t.easy);
            t.easy = nullptr;
            t.startError = "libcurl could not start the request for " + request.url;
            t.done = true;
            postDispatch();
        }
        // A refused address ends inside libcurl; its done message is read on the next drive.
        return id;
    }

    void cancel(RequestId id) {
        const auto found = transfers.find(id);
        if (found == transfers.end()) return;
        std::unique_ptr<Transfer> transfer = detach(found);
        if (dispatching > 0) retired.push_back(std::move(transfer));
    }

    // An easy handle on the shared jar, for the jar's own operations.
    template <typename Use>
    void withJar(Use use) const {
        CURL* easy = curl_easy_init();
        if (!easy) return;
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        use(easy);
        curl_easy_cleanup(easy);
    }
};

HttpClient::HttpClient(RunLoop& loop) : mImpl(std::make_unique<Impl>(loop)) {}

HttpClient::~HttpClient() = default;

HttpClient::RequestId HttpClient::start(const HttpRequest& request, HttpHandlers handlers) {
    return mImpl->start(request, std::move(handlers));
}

HttpClient::RequestId HttpClient::startStreaming(const HttpRequest& request, BodySource source,
                                                 long long length, HttpHandlers handlers) {
    return mImpl->start(request, std::move(handlers), std::move(source), length);
}

void HttpClient::cancel(RequestId id) { mImpl->cancel(id); }

bool HttpClient::isActive(RequestId id) const { return mImpl->transfers.count(id) != 0; }

int HttpClient::activeCount() const { return int(mImpl->transfers.size()); }

std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    std::string host = url.substr(start, url.find_first_of("/?#", start) - start);
    const size_t at = host.rfind('@');
    if (at != std::string::npos) host.erase(0, at + 1);
    return host;
}

void HttpClient::setTimeouts(const HttpTimeouts& timeouts) {
    const HttpTimeouts standard;
    gConnectTimeout = usableTimeout(timeouts.connect) ? timeouts.connect : standard.connect;
    gIdleTimeout = usableTimeout(timeouts.idle) ? timeouts.idle : standard.idle;
    gWholeTimeout = usableTimeout(timeouts.whole) ? timeouts.whole : standard.whole;
}

HttpTimeouts HttpClient::timeouts() { return {gConnectTimeout, gIdleTimeout, gWholeTimeout}; }

void HttpClient::readTimeouts(const UserDefaults& defaults) {
    HttpTimeouts timeouts;
    if (defaults.contains("NetworkConnectTimeout"))
        timeouts.connect = defaults.getDouble("NetworkConnectTimeout");
    if (defaults.contains("NetworkIdleTimeout")) timeouts.idle = defaults.getDouble("NetworkIdleTimeout");
    if (defaults.contains("NetworkRequestTimeout"))
        timeouts.whole = defaults.getDouble("NetworkRequestTimeout");
    setTimeouts(timeouts);
}

void HttpClient::deleteAllCookies() {
    mImpl->withJar([](CURL* easy) { curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL"); });
}

std::vector<std::string> HttpClient::cookies() const {
    std::vector<std::string> answer;
    mImpl->withJar([&](CURL* easy) {
        curl_slist* list = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_COOKIELIST, &list) != CURLE_OK) return;
        for (curl_slist* item = list; item; item = item->next) {
            // Netscape layout: domain, subdomains, path, secure, expiry, name, value.
            std::string_view line(item->data);
            std::vector<std::string_view> fields;
            size_t from = 0;
            while (true) {
                const size_t tab = line.find('\t', from);
                fields.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
                if (tab == std::string_view::npos) break;
                from = tab + 1;
            }
            if (fields.size() >= 7) answer.push_back(std::string(fields[5]) + "=" + std::string(fields[6]));
        }
        curl_slist_free_all(list);
    });
    return answer;
}

}  // namespace vnPlatform
