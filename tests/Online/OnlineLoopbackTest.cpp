// The listener a browser's sign-in returns to, on a run loop whose clock the
// test moves: whatever else connects to it, and however few descriptors the
// process has left, the browser's return gets through and no pass is spent
// trying in vain.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Online/vnOnlineLoopback.h"
#include "Platform/vnPlatformRunLoop.h"

namespace online_loopback_test {
namespace {

using vnOnline::vnOnlineLoopback;

// A client of the listener that has sent what it was given.
struct Client {
    int fd = -1;
    Client(int port, const std::string& sent) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(std::uint16_t(port));
        // The kernel completes the connection before the listener takes it.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::send(fd, sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size())) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // The listener closed the connection (what it answered read first).
    bool closedByListener() const {
        char buffer[512];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got == 0) return true;
            if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }
    std::string answer() const {
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            text.append(buffer, size_t(got));
        return text;
    }
};

class OnlineLoopback : public ::testing::Test {
protected:
    double now = 100;
    // Read through a plain pointer: the sanitizers' check of a member read
    // through this needs a descriptor, which one test leaves none of.
    vnPlatform::RunLoop loop{[time = &now] { return *time; }};
    vnOnlineLoopback loopback{loop};
    std::vector<std::string> returns;

    void SetUp() override {
        std::string problem;
        ASSERT_TRUE(loopback.start([this](const std::string& target) { returns.push_back(target); }, problem))
            << problem;
    }
    // Passes until one handles nothing (at most many).
    int runPasses(int many = 200) {
        int handled = 0;
        while (handled < many && loop.runOnce(0.01)) ++handled;
        return handled;
    }
};

// Clients that never end their request are held no more than the bound at
// once, and none past its time; the browser's return, coming after them,
// is answered and handed over.
TEST_F(OnlineLoopback, SlowClientsAreHeldBoundedAndBrieflyAndTheReturnGetsThrough) {
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 3 * vnOnlineLoopback::kMostConnections; ++i) {
        slow.push_back(std::make_unique<Client>(loopback.port(), "GET /slow HTTP/1.1\r\nX-Slow: a"));
        ASSERT_GE(slow.back()->fd, 0);
        runPasses(3);
    }
    runPasses();
    int open = 0;
    for (const auto& client : slow) open += !client->closedByListener();
    EXPECT_LE(open, vnOnlineLoopback::kMostConnections);
    EXPECT_GT(open, 0) << "the newest are held";

    const Client browser(loopback.port(), "GET /?code=C-1&state=S HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_GE(browser.fd, 0);
    runPasses();
    EXPECT_EQ(returns, std::vector<std::string>{"/?code=C-1&state=S"});
    EXPECT_EQ(browser.answer().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

    // Past their time every slow client is closed, however few came.
    now += vnOnlineLoopback::kRequestSeconds - 0.5;
    runPasses();
    const Client late(loopback.port(), "GET /late HTTP/1.1\r\n");
    runPasses();
    now += 0.6;
    runPasses();
    for (const auto& client : slow) EXPECT_TRUE(client->closedByListener());
    EXPECT_FALSE(late.closedByListener()) << "a client is given its whole time";
    now += vnOnlineLoopback::kRequestSeconds;
    runPasses();
    EXPECT_TRUE(late.closedByListener());
    EXPECT_TRUE(loopback.isListening());
}

// The process's descriptors, lowered to where the listener can take no
// connection: while it cannot, the waiting return makes no pass run the
// listener again; once it can, the return is taken.
TEST_F(OnlineLoopback, OutOfDescriptorsTheListenerWaitsAndThenTakesTheReturn) {
    rlimit kept{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
    const Client browser(loopback.port(), "GET /?code=C-2 HTTP/1.1\r\n\r\n");
    ASSERT_GE(browser.fd, 0);
    // The lowest free descriptor becomes the limit: no new one can be had.
    const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowest, 0);
    ::close(lowest);
    rlimit none = kept;
    none.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    const bool triedOnce = loop.runOnce(0.05);
    int passesThatRan = 0;
    for (int pass = 0; pass < 20; ++pass) passesThatRan += loop.runOnce(0.01);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
    EXPECT_TRUE(triedOnce);
    EXPECT_EQ(passesThatRan, 0) << "passes that ran the listener while no descriptor was to be had";
    EXPECT_TRUE(returns.empty());

    now += vnOnlineLoopback::kRetrySeconds;
    runPasses();
    EXPECT_EQ(returns, std::vector<std::string>{"/?code=C-2"});
}

}  // namespace
}  // namespace online_loopback_test
