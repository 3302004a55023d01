// A server on 127.0.0.1 that answers as no good server does: each connection
// gets the request read (headers and announced body) and is then handed to a
// behaviour that writes what it likes on the raw socket: nothing at all, a
// body without end, a byte now and then, a header without end, half an
// answer and a reset, a redirect to itself. Runs in its own threads until it
// is destroyed, which stops every behaviour and joins them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostile {

class Server {
public:
    class Connection {
    public:
        Connection(int fd, const std::atomic<bool>& stopping) : mFd(fd), mStopping(stopping) {}
        // The request line and headers as they came.
        const std::string& request() const { return mRequest; }
        // False once the client has gone or the server stops.
        bool send(const std::string& bytes) {
            size_t done = 0;
            while (done < bytes.size()) {
                if (mStopping) return false;
                pollfd p{mFd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0) continue;
                const ssize_t n = ::send(mFd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n <= 0) return false;
                done += size_t(n);
            }
            return true;
        }
        // Waits the time, or until the client goes or the server stops;
        // false then.
        bool wait(double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (!mStopping && std::chrono::steady_clock::now() < end) {
                pollfd p{mFd, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    char c;
                    if (::recv(mFd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) return false;
                    // Anything more the client sends is read and dropped.
                    char drop[4096];
                    if (::recv(mFd, drop, sizeof drop, MSG_DONTWAIT) <= 0) return false;
                }
            }
            return !mStopping;
        }
        // Waits the time taking nothing the client sends, or until the
        // client goes or the server stops; false then.
        bool hold(double seconds) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            while (!mStopping && std::chrono::steady_clock::now() < end) {
                pollfd p{mFd, POLLRDHUP, 0};
                if (::poll(&p, 1, 50) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
            }
            return !mStopping;
        }
        // Ends the connection with a reset, not a close.
        void reset() {
            linger hard{1, 0};
            ::setsockopt(mFd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }

        std::string mRequest;

    private:
        int mFd;
        const std::atomic<bool>& mStopping;
    };
    using Behaviour = std::function<void(Connection&)>;

    // bodyBytesPerSecond above 0: the request's body is read no faster, in
    // the server as an application reads, with a small receive buffer and
    // the segments of a real network (not the loopback's 64 KB), so a client
    // sending it waits on the reading. bodyBytesTaken 0 or above: no
    // more of the body is read before the behaviour runs (which takes the
    // rest, or with hold nothing).
    explicit Server(Behaviour behaviour, long long bodyBytesPerSecond = 0, long long bodyBytesTaken = -1)
        : mBehaviour(std::move(behaviour)), mBodyRate(bodyBytesPerSecond), mBodyTaken(bodyBytesTaken) {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (mBodyRate > 0) {
            // Set before listening: a connection takes them from its listener
            // as it is made, its window scale and segment size included.
            const int small = 16 * 1024, segment = 1448;
            ::setsockopt(mListen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            ::setsockopt(mListen, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(mListen, 16) != 0 ||
            ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        mPort = ntohs(address.sin_port);
        mAccept = std::thread([this] { acceptLoop(); });
    }
    ~Server() {
        mStopping = true;
        if (mAccept.joinable()) mAccept.join();
        std::lock_guard<std::mutex> lock(mMutex);
        for (std::thread& t : mConnections) t.join();
        if (mListen >= 0) ::close(mListen);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return mPort; }
    std::string host() const { return "127.0.0.1:" + std::to_string(mPort); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }
    int connections() const { return mCount; }

    // The behaviours the tests use.
    static Behaviour silent() {
        return [](Connection& c) {
            while (c.wait(0.2)) {}
        };
    }
    // A 200 answer whose chunked body does not end for any client that
    // bounds it: 512 MB, so a client that does not cannot take the machine
    // down with it.
    static Behaviour endless(const std::string& type = "application/json") {
        return [type](Connection& c) {
            if (!c.send("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                        "\r\nTransfer-Encoding: chunked\r\n\r\n"))
                return;
            const std::string piece(64 * 1024, '[');
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            for (int sent = 0; sent < 8192; ++sent)
                if (!c.send(size + piece + "\r\n")) return;
            c.send("0\r\n\r\n");
            c.wait(5);
        };
    }
    // A 200 answer that announces bytes and sends one every seconds.
    static Behaviour trickle(double seconds) {
        return [seconds](Connection& c) {
            if (!c.send(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n"))
                return;
            while (c.wait(seconds) && c.send(" ")) {}
        };
    }
    // A header line that never ends.
    static Behaviour endlessHeader(const std::string& name = "X-Padding") {
        return [name](Connection& c) {
            if (!c.send("HTTP/1.1 200 OK\r\n" + name + ": ")) return;
            const std::string piece(64 * 1024, 'a');
            for (int sent = 0; sent < 8192; ++sent)
                if (!c.send(piece)) return;
        };
    }
    // Half the announced body, then a reset.
    static Behaviour resetHalfway(const std::string& type = "text/html") {
        return [type](Connection& c) {
            c.send("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: 2000\r\n\r\n" +
                   std::string(1000, ' '));
            c.wait(0.2);
            c.reset();
        };
    }
    // A redirect to the address asked for, for ever.
    static Behaviour redirectLoop() {
        return [](Connection& c) {
            const std::string& r = c.request();
            const size_t from = r.find(' ') + 1;
            const std::string path = r.substr(from, r.find(' ', from) - from);
            c.send("HTTP/1.1 302 Found\r\nLocation: " + path +
                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            c.wait(0.2);
        };
    }

private:
    void acceptLoop() {
        while (!mStopping) {
            pollfd p{mListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++mCount;
            std::lock_guard<std::mutex> lock(mMutex);
            mConnections.emplace_back([this, fd] {
                Connection connection(fd, mStopping);
                if (readRequest(fd, connection.mRequest)) mBehaviour(connection);
                ::close(fd);
            });
        }
    }
    // The headers, and the body they announce (dropped).
    bool readRequest(int fd, std::string& request) {
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (mStopping || request.size() > (1 << 20)) return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.append(buffer, size_t(n));
        }
        const size_t end = request.find("\r\n\r\n") + 4;
        long long left = 0;
        for (const char* name : {"Content-Length: ", "content-length: "}) {
            const size_t at = request.find(name);
            if (at != std::string::npos && at < end) left = std::atoll(request.c_str() + at + 16);
        }
        left -= (long long)(request.size() - end);
        if (mBodyTaken >= 0) left = std::min(left, mBodyTaken - (long long)(request.size() - end));
        const auto began = std::chrono::steady_clock::now();
        long long read = 0;
        while (left > 0) {
            if (mStopping) return false;
            if (mBodyRate > 0) {
                // Not ahead of the rate: what was read is due by now.
                const auto due = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(double(read) / double(mBodyRate)));
                if (std::chrono::steady_clock::now() < due) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buffer, size_t(std::min<long long>(left, sizeof buffer)), 0);
            if (n <= 0) return false;
            left -= n;
            read += n;
        }
        request.resize(end);
        return true;
    }

    Behaviour mBehaviour;
    long long mBodyRate = 0;
    long long mBodyTaken = -1;
    int mListen = -1;
    int mPort = -1;
    std::atomic<bool> mStopping{false};
    std::atomic<int> mCount{0};
    std::thread mAccept;
    std::mutex mMutex;
    std::vector<std::thread> mConnections;
};

}  // namespace hostile
