#pragma once

// A listener on 127.0.0.1 for the one request a browser makes when a sign-in
// page sends the user back to the application: it answers every request
// with a short page and hands its target ("/path?query") to the handler on
// the run loop. While it listens it holds work on the loop, so one who
// waits for the program to go quiet waits for the return.
//
// Anyone on the machine can connect, so no one can fill it: it holds at
// most kMostConnections at once (a new one pushes out the oldest), closes a
// connection that has not sent its request within kRequestSeconds, and when
// the process is out of descriptors it stops listening for kRetrySeconds
// rather than try again in every pass. A browser sends its request as soon
// as it connects, so its return gets through whatever else connects.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vnPlatform {
class RunLoop;
}

namespace vnOnline {

// Shows address in the user's browser with xdg-open (which honours BROWSER) and waits for it to hand over;
// false with problem in plain words when it cannot.
bool vnOnlineOpenInBrowser(const std::string& address, std::string& problem);

class vnOnlineLoopback {
public:
    using Handler = std::function<void(const std::string& target)>;

    static constexpr int kMostConnections = 16;
    static constexpr double kRequestSeconds = 5;
    static constexpr double kRetrySeconds = 0.25;

    explicit vnOnlineLoopback(vnPlatform::RunLoop& loop);
    ~vnOnlineLoopback();
    vnOnlineLoopback(const vnOnlineLoopback&) = delete;
    vnOnlineLoopback& operator=(const vnOnlineLoopback&) = delete;

    // Listens on a free port; false with the reason.
    bool start(Handler handler, std::string& problem);
    void stop();
    bool isListening() const { return mListen >= 0; }
    int port() const { return mPort; }
    // "http://127.0.0.1:PORT/"
    std::string address() const;

private:
    void listen();
    void accept();
    void read(int fd);
    void close(int fd);
    void closeOldest();
    // Out of descriptors: the listener is not polled until kRetrySeconds pass.
    void wait();

    vnPlatform::RunLoop& mLoop;
    int mListen = -1;
    int mPort = 0;
    std::uint64_t mSource = 0;
    std::uint64_t mRetry = 0;
    Handler mHandler;
    struct Connection {
        std::uint64_t source = 0;
        std::uint64_t deadline = 0;  // the timer that ends a connection without its request
        std::uint64_t order = 0;     // of acceptance
        std::string received;
    };
    std::map<int, Connection> mConnections;
    std::uint64_t mAccepted = 0;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

}  // namespace vnOnline
