/*
 * Runs a small non-blocking HTTP listener that the run loop drives through callbacks. Once start
 * has bound the socket, each accepted connection gets a read source and a deadline timer, and
 * close drops both together with the descriptor. A complete request is answered on the spot and,
 * if it is worth reporting, its target is posted to the handler rather than handed over inside
 * read. The free function at the end starts the browser launcher and blocks until it exits.
 */
#include "Online/vnOnlineLoopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "Platform/vnPlatformRunLoop.h"

// POSIX leaves this declaration to the program; it hands the browser launcher our own environment.
extern char** environ;

namespace vnOnline {

vnOnlineLoopback::vnOnlineLoopback(vnPlatform::RunLoop& loop) : mLoop(loop) {}

// The flag is cleared before anything else: a target already posted to the loop holds a share of
// it and checks it before calling the handler.
vnOnlineLoopback::~vnOnlineLoopback() {
    *mAlive = false;
    stop();
}

std::string vnOnlineLoopback::address() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/"; }

// A listener already running is stopped first. On failure mListen stays -1 and no work is held, so
// there is nothing for the caller to undo.
bool vnOnlineLoopback::start(Handler handler, std::string& problem) {
    stop();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        problem = std::string("cannot make a socket for the sign-in's return: ") + std::strerror(errno);
        return false;
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free one; getsockname below writes the choice back into at,
    // where mPort gets it.
    at.sin_port = 0;
    socklen_t size = sizeof(at);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        // The text is built before the descriptor is closed, because closing could overwrite
        // errno.
        problem = std::string("cannot listen on 127.0.0.1 for the sign-in's return: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    mListen = fd;
    mPort = ntohs(at.sin_port);
    mHandler = std::move(handler);
    listen();
    // Paired with releaseWork in stop, which is reached only while mListen is set, so each
    // successful start is released once.
    mLoop.holdWork();
    return true;
}

void vnOnlineLoopback::listen() {
    mSource = mLoop.addSource(mListen, POLLIN, [this](short) { accept(); });
}

void vnOnlineLoopback::stop() {
    while (!mConnections.empty()) close(mConnections.begin()->first);
    if (mListen < 0) return;
    // Either the source or the retry timer is live, depending on whether wait has paused the
    // listener, so both are dealt with.
    mLoop.removeSource(mSource);
    mLoop.removeTimer(mRetry);
    mSource = mRetry = 0;
    ::close(mListen);
    mListen = -1;
    mPort = 0;
    mHandler = nullptr;
    mLoop.releaseWork();
}

void vnOnlineLoopback::accept() {
    // Half the most a pass: a connection taken now is read in the next pass
    // before newer ones can push it out.
    for (int taken = 0; taken < kMostConnections / 2;) {
        int fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        const bool outOfDescriptors = fd < 0 && (errno == EMFILE || errno == ENFILE);
        // Giving up the oldest connection frees one descriptor for a second try; errno below then
        // comes from that second try.
        if (outOfDescriptors && !mConnections.empty()) {
            closeOldest();
            fd = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // A client gone before it was taken; the next may be there.
            if (errno == ECONNABORTED || errno == EINTR || errno == EPROTO) continue;
            // Out of descriptors or memory: polled again at once, the
            // waiting connection would make every pass try in vain.
            wait();
            return;
        }
        // Only accepted connections count, so one pass takes at most 16 / 2 = 8.
        ++taken;
        // Room is made before the insert, so the map never holds more than 16 entries.
        if (int(mConnections.size()) >= kMostConnections) closeOldest();
        Connection& connection = mConnections[fd];
        connection.order = ++mAccepted;
        // The callbacks capture the descriptor and not the entry, which may be erased by then;
        // read and close look it up again.
        connection.source = mLoop.addSource(fd, POLLIN, [this, fd](short) { read(fd); });
        // Never renewed by partial data, so a client that sends a byte at a time is still cut off
        // after five seconds.
        connection.deadline = mLoop.addTimer(kRequestSeconds, false, [this, fd] { close(fd); });
    }
}

void vnOnlineLoopback::wait() {
    mLoop.removeSource(mSource);
    mSource = 0;
    mLoop.removeTimer(mRetry);
    // The socket stays open during the pause, so the kernel goes on queueing clients. mRetry is
    // cleared first because the one-shot timer has already fired.
    mRetry = mLoop.addTimer(kRetrySeconds, false, [this] {
        mRetry = 0;
        listen();
    });
}

void vnOnlineLoopback::closeOldest() {
    // Age comes from order, not from the map's key: the kernel reuses low descriptor numbers, so a
    // small one may be the newest.
    const auto oldest =
        std::min_element(mConnections.begin(), mConnections.end(),
                         [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    if (oldest != mConnections.end()) close(oldest->first);
}

void vnOnlineLoopback::close(int fd) {
    const auto found = mConnections.find(fd);
    if (found == mConnections.end()) return;
    // The watch and the timer go before the descriptor closes: its number can be given to the next
    // connection, which a leftover callback would then hit.
    mLoop.removeSource(found->second.source);
    mLoop.removeTimer(found->second.deadline);
    mConnections.erase(found);
    ::close(fd);
}

void vnOnlineLoopback::read(int fd) {
    const auto found = mConnections.find(fd);
    if (found == mConnections.end()) return;
    Connection& connection = found->second;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero means the client closed its side before the request was complete.
    if (got <= 0) {
        close(fd);
        return;
    }
    // The end of the headers is looked for in what came now (and the three
    // bytes before it), not again in all that came before.
    const size_t from = connection.received.size() < 3 ? 0 : connection.received.size() - 3;
    connection.received.append(buffer, size_t(got));
    // Only the request line matters; a browser's headers are small.
    if (connection.received.size() > 64 * 1024) {
        close(fd);
        return;
    }
    // With 100 bytes held before this read the search starts at 97, so a terminator split after
    // its third byte is still found.
    if (connection.received.find("\r\n\r\n", from) == std::string::npos) return;
    const std::string line = connection.received.substr(0, connection.received.find("\r\n"));
    // "GET /?a=1 HTTP/1.1" has its spaces at 3 and 9, giving the target "/?a=1". With fewer than
    // two spaces the target stays empty and is not reported.
    const size_t first = line.find(' ');
    const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    std::string target;
    if (second != std::string::npos) target = line.substr(first + 1, second - first - 1);
    const bool isGet = line.compare(0, 4, "GET ") == 0;
    const std::string page = isGet && target.rfind("/", 0) == 0
                                 ? "<html><body>You can return to the application now.</body></html>"
                                 : "<html><body>Not understood.</body></html>";
    const std::string reply =
        std::string(isGet ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request") +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
        "\r\nConnection: close\r\n\r\n" + page;
    // Small enough for the socket's buffer.
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    // This erases the map entry, so connection dangles from here on; the lines below use only
    // local copies.
    close(fd);
    // favicon requests and the like are answered but not reported.
    if (!isGet || target.rfind("/", 0) != 0 || target.rfind("/favicon", 0) == 0) return;
    // The handler is copied because stop clears mHandler: a target already posted still arrives
    // after a stop, though not after destruction.
    const Handler handler = mHandler;
    const std::shared_ptr<bool> alive = mAlive;
    mLoop.post([handler, alive, target] {
        if (*alive && handler) handler(target);
    });
}

bool vnOnlineOpenInBrowser(const std::string& address, std::string& problem) {
    // No shell: the address is one argument whatever it holds.
    const char* const argv[] = {"xdg-open", address.c_str(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns its error number instead of setting errno, hence strerror(started)
    // below.
    const int started =
        posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (started != 0) {
        problem = std::string("cannot start xdg-open to show the sign-in page: ") + std::strerror(started);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // The exit code means something only when the launcher ended by itself, so that is tested
    // first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problem = "xdg-open could not show the sign-in page (no browser found?)";
        return false;
    }
    return true;
}

}  // namespace vnOnline
