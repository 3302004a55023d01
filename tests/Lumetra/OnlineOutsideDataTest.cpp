// The online services' answers as outside data, met through lumetra's driver
// as a user meets them: a server on 127.0.0.1 that never answers, answers
// without end, a byte now and then, with text that is no text or not the
// shape asked for, or with terminal escapes. Each run ends by a failure the
// program tells, with no signal and nothing it wrote for the transfer left.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Base/vnImage.h"
#include "LumetraSupport.h"
#include "Online/OnlineTestServer.h"
#include "Online/server/FacebookService.h"
#include "Online/server/FlickrService.h"
#include "Online/server/ServerProcess.h"
#include "Online/server/YouTubeService.h"
#include "Render/vnImagePNG.h"
#include "support/hostile_server.h"
#include "support/png_picture.h"

namespace online_outside_data_test {
namespace {

namespace fs = std::filesystem;

using StandIn = onlinetest::ServerProcess;

class OnlineOutsideData : public lumetratest::LumetraFolder {
protected:
    OnlineOutsideData() : LumetraFolder("lumetra-outside") {
        fs::create_directories(tmp);
        write(browserPath, "#!/bin/sh\n(curl -s -L --max-redirs 3 -o /dev/null \"$1\" &)\n");
        ::chmod(browserPath.c_str(), 0755);
    }
    // The order's sheets go to a folder of their own, so what is left there is seen.
    const fs::path tmp = dir / "tmp";
    const std::string browserPath = (dir / "browser.sh").string();
    testenv::ScopedEnv tmpdir{"TMPDIR", tmp.c_str()};
    testenv::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    testenv::ScopedEnv caches{"XDG_CACHE_HOME", (dir / "cache").c_str()};
    testenv::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    testenv::ScopedEnv display{"DISPLAY", nullptr};
    testenv::ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    testenv::ScopedEnv browserEnv{"BROWSER", browserPath.c_str()};
    // Under AddressSanitizer, memory freed is held back (256 MB) before it is
    // used again; a small hold keeps the peaks compared about what is kept.
    const std::string asanOptions = [] {
        const char* set = std::getenv("ASAN_OPTIONS");
        return std::string(set && *set ? set : "") + (set && *set ? ":" : "") + "quarantine_size_mb=16";
    }();
    testenv::ScopedEnv asan{"ASAN_OPTIONS", asanOptions.c_str()};

    const fs::path store = dir / "data" / "lumetra" / "secrets.json";

    void keep(const nlohmann::json& secrets) {
        fs::create_directories(store.parent_path());
        write(store, secrets.dump());
        ASSERT_EQ(::chmod(store.c_str(), 0600), 0);
    }
    void keepSession() { keep({{"HomeNookSessionID", "S3CR3T"}, {"HomeNookSecureSessionID", "SS3CR3T"}}); }

    // Settings, then from the main menu to the order of the first kit's plans.
    static std::string toTheOrder(const std::string& memberHost, const std::string& settings = "") {
        std::string lines = settings;
        for (const char* key : {"MarketplaceMemberHost", "MarketplaceAPIHost", "MarketplaceUploadHost"})
            lines += std::string("defaults set ") + key + " " + memberHost + "\n";
        return lines +
               "defaults set MarketplaceScheme http\n"
               "tap btn_kits\ntap item:0\ntap Lumetra\nexpect title \"Cut Layout\"\n"
               "tap Export\nsheet press \"Order Laser Cut Parts\"\n";
    }
    std::string dropboxSettings(const std::string& host) const {
        return "defaults set DropboxBaseURL http://" + host + "\ndefaults set DropboxKey " +
               onlinetest::DropboxService::kKey + "\ndefaults set DropboxSecret " +
               onlinetest::DropboxService::kSecret + "\n";
    }
    // A run that may take at most seconds of processor time: one that reads
    // an answer in time growing with its square ends by SIGXCPU.
    testprog::ProgramRun lumetraWithin(const std::string& lines, long seconds) {
        const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
        return testprog::run_program(LUMETRA_PROGRAM, {"--drive", script(lines).string()}, dir,
                                     testprog::ProgramLimits{seconds});
    }
    std::vector<fs::path> leftIn(const fs::path& where) const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(where, ec)) found.push_back(entry.path());
        return found;
    }
    // A run that ended as a run should: by itself, with no signal.
    static void endedByItself(const testprog::ProgramRun& run, const std::string& what) {
        EXPECT_LT(run.status, 128) << what << ": ended by signal " << run.status - 128 << "\n" << run.err;
        EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << what << "\n" << run.err;
    }
};

// A storage service that lists one picture of 9 bytes and answers its
// download as the behaviour given; the error of a listing is the text given.
hostile::Server::Behaviour storage(hostile::Server::Behaviour download,
                                   const std::string& listingError = "") {
    return [download, listingError](hostile::Server::Connection& c) {
        const std::string& r = c.request();
        const auto answer = [&](int status, const std::string& body) {
            c.send("HTTP/1.1 " + std::to_string(status) +
                   " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
            c.wait(0.2);
        };
        if (r.rfind("GET /1/files/", 0) == 0) return download(c);
        if (r.rfind("GET /1/account/info", 0) == 0) return answer(200, R"({"display_name": "Ada"})");
        if (!listingError.empty()) return answer(500, nlohmann::json({{"error", listingError}}).dump());
        if (r.rfind("GET /1/metadata/dropbox/Pictures", 0) == 0)
            return answer(200, R"({"path": "/Pictures", "is_dir": true, "contents": [
                {"path": "/Pictures/stool.png", "is_dir": false, "bytes": 9}]})");
        return answer(
            200, R"({"path": "/", "is_dir": true, "contents": [{"path": "/Pictures", "is_dir": true}]})");
    };
}

// A marketplace whose member request gets body (with status); every other
// request a page that is not there.
hostile::Server::Behaviour memberAnswer(const std::string& body, const std::string& type, int status = 200) {
    return [body, type, status](hostile::Server::Connection& c) {
        const bool member = c.request().rfind("GET /API/v1/Member", 0) == 0;
        const std::string text = member ? body : "<html>not here</html>";
        c.send(
            (member ? "HTTP/1.1 " + std::to_string(status) + " X" : std::string("HTTP/1.1 404 Not Found")) +
            "\r\nContent-Type: " + (member ? type : "text/html") +
            "\r\nConnection: close\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
        c.wait(0.2);
    };
}

// Clients that hold a listener on 127.0.0.1 as a slow attacker does: each
// connects, sends the start of a request and then a byte a second, never
// ending its headers; one the listener closes connects again a second
// later. They run in a thread of their own until destroyed.
class SlowClients {
public:
    SlowClients(int port, int count) : mPort(port), mClients(size_t(count)) {
        mThread = std::thread([this] { run(); });
    }
    ~SlowClients() {
        mStop = true;
        mThread.join();
        for (const Client& client : mClients)
            if (client.fd >= 0) ::close(client.fd);
    }
    SlowClients(const SlowClients&) = delete;
    SlowClients& operator=(const SlowClients&) = delete;
    // Connections made, and closed by the listener, so far.
    int connected() const { return mConnected; }
    int closedByListener() const { return mClosed; }

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Client {
        int fd = -1;
        bool connecting = false;
        Time next{};  // of its next byte, or of its next connection
    };
    void run() {
        while (!mStop) {
            const Time now = std::chrono::steady_clock::now();
            std::vector<pollfd> fds;
            std::vector<Client*> polled;
            for (Client& client : mClients) {
                if (client.fd < 0 && now >= client.next) open(client, now);
                if (client.fd >= 0 && !client.connecting && now >= client.next) {
                    if (::send(client.fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
                        drop(client, now);
                    else
                        client.next = now + std::chrono::seconds(1);
                }
                if (client.fd < 0) continue;
                fds.push_back(pollfd{client.fd, short(client.connecting ? POLLOUT : POLLIN), 0});
                polled.push_back(&client);
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                Client& client = *polled[i];
                if (!fds[i].revents) continue;
                if (client.connecting) {
                    int error = 0;
                    socklen_t size = sizeof error;
                    ::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &size);
                    if (error != 0)
                        drop(client, now);
                    else
                        opened(client, now);
                    continue;
                }
                char buffer[256];
                const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN)) {
                    ++mClosed;
                    drop(client, now);
                }
            }
        }
    }
    void open(Client& client, Time now) {
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(std::uint16_t(mPort));
        if (::connect(client.fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0)
            opened(client, now);
        else if (errno == EINPROGRESS)
            client.connecting = true;
        else
            drop(client, now);
    }
    void opened(Client& client, Time now) {
        client.connecting = false;
        ++mConnected;
        const std::string start = "GET /slow HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
        (void)::send(client.fd, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        client.next = now + std::chrono::seconds(1);
    }
    void drop(Client& client, Time now) {
        ::close(client.fd);
        client.fd = -1;
        client.connecting = false;
        client.next = now + std::chrono::seconds(1);
    }

    int mPort;
    std::vector<Client> mClients;
    std::atomic<bool> mStop{false};
    std::atomic<int> mConnected{0}, mClosed{0};
    std::thread mThread;
};

// The port of the listener a sign-in address sends the browser back to
// (its redirect_uri, escaped or not), or 0.
int listenerPort(const std::string& address) {
    const size_t back = address.find("redirect_uri=");
    if (back == std::string::npos) return 0;
    size_t at = address.find("127.0.0.1", back);
    if (at == std::string::npos) return 0;
    at += 9;
    if (address.compare(at, 1, ":") == 0)
        at += 1;
    else if (address.compare(at, 3, "%3A") == 0 || address.compare(at, 3, "%3a") == 0)
        at += 3;
    else
        return 0;
    return std::atoi(address.c_str() + at);
}

// Point 1: the screens are torn down in any order at a quit; a page in
// flight is stopped on a client that is still there.
TEST_F(OnlineOutsideData, QuittingWhileTheSignInPageWaitsForTheServerEndsCleanly) {
    hostile::Server silent(hostile::Server::silent());
    ASSERT_GT(silent.port(), 0);
    for (int run = 0; run < 3; ++run) {
        const testprog::ProgramRun quit = lumetra(
            {"--drive",
             script(toTheOrder(silent.host()) + "advance 1\nexpect enabled Cancel\nquit\n").string()});
        if (noDisplay(quit)) GTEST_SKIP() << quit.err;
        EXPECT_EQ(quit.status, 0) << "run " << run << "\n" << quit.err;
    }
    EXPECT_GE(silent.connections(), 3);
}

// Point 2: a session or token that is no text is refused, naming the
// service; nothing is stored and the store is as it was.
TEST_F(OnlineOutsideData, ASessionOrTokenThatIsNoTextIsRefusedNamingTheService) {
    write(dir / "landing.json",
          R"([{"method": "POST", "path": "/TokenAPI/login.cfm", "status": 302, "contentType": "text/html",
               "headers": {"Location": "/TokenAPI/landing.cfm?Session=%00%0a%22%5c%ff&SecureSession=%ff%fe"}}])");
    StandIn market({"--service", "marketplace", "--script", (dir / "landing.json").string()});
    ASSERT_GT(market.port, 0);
    const testprog::ProgramRun signIn = lumetra(
        {"--drive", script(toTheOrder(market.host()) +
                           "advance until idle 30\nweb fill user ada\nweb fill password x\nweb submit\n"
                           "advance until idle 30\nexpect enabled Cancel\n")
                        .string()});
    if (noDisplay(signIn)) GTEST_SKIP() << signIn.err;
    endedByItself(signIn, "marketplace");
    EXPECT_EQ(signIn.status, 0) << signIn.err;
    EXPECT_NE(signIn.err.find("the marketplace's sign-in named a session that is not printable text"),
              std::string::npos)
        << signIn.err;
    EXPECT_FALSE(fs::exists(store)) << "nothing was kept";
    EXPECT_FALSE(fs::exists(store.string() + ".new"));

    // The storage service's access token, over a store that holds something.
    keep({{"Other", "kept"}});
    write(dir / "token.json",
          R"([{"method": "POST", "path": "/1/oauth/access_token", "contentType": "text/plain",
                                   "body": "oauth_token=%ff%fe&oauth_token_secret=x"}])");
    StandIn dropbox({"--service", "dropbox", "--script", (dir / "token.json").string()});
    ASSERT_GT(dropbox.port, 0);
    write(dir / "plan.pdf", "%PDF");
    const testprog::ProgramRun token = lumetra(
        {"--drive",
         script(dropboxSettings(dropbox.host()) + "present dropbox-export \"" + (dir / "plan.pdf").string() +
                "\"\ntap \"Sign In\"\nadvance until idle 30\nexpect text \"Not signed in\"\n")
             .string()});
    endedByItself(token, "storage");
    EXPECT_EQ(token.status, 0) << token.err;
    EXPECT_NE(
        token.err.find("Dropbox sign-in failed: the service gave an access token that is not printable text"),
        std::string::npos)
        << token.err;
    EXPECT_EQ(nlohmann::json::parse(testprog::slurp(store)), nlohmann::json({{"Other", "kept"}}));
    EXPECT_FALSE(fs::exists(store.string() + ".new"));
}

// Point 3: each answer is bounded by what it can be; past it the transfer
// fails with the reason, the memory stays within the bound and what the
// transfer wrote is removed.
TEST_F(OnlineOutsideData, AnAnswerWithoutEndIsCutAtItsBoundAndLeavesNothing) {
    // The member request, and the sign-in page, from a server whose answers never end.
    hostile::Server endless(hostile::Server::endless());
    ASSERT_NO_FATAL_FAILURE(keepSession());
    const testprog::ProgramRun member =
        lumetra({"--drive", script(toTheOrder(endless.host()) + "advance until idle 60\n").string()});
    if (noDisplay(member)) GTEST_SKIP() << member.err;
    endedByItself(member, "member");
    EXPECT_EQ(member.status, 0) << member.err;
    EXPECT_NE(member.err.find("the answer from " + endless.host() + " is larger than the most taken (8 MB)"),
              std::string::npos)
        << member.err;
    fs::remove(store);
    const testprog::ProgramRun page =
        lumetra({"--drive", script(toTheOrder(endless.host()) + "advance until idle 60\n").string()});
    endedByItself(page, "page");
    EXPECT_EQ(page.status, 0) << page.err;
    EXPECT_NE(page.err.find("could not be loaded: the answer from " + endless.host() +
                            " is larger than the most taken (16 MB)"),
              std::string::npos)
        << page.err;

    // The upload's answer: the order's sheets are removed with the failure.
    hostile::Server uploadServer(hostile::Server::endless("text/plain"));
    write(dir / "upload.json", R"([{"method": "GET", "path": "/API/v1/Server/upload",
                                    "body": "{\"UPLOAD\": \")" +
                                   uploadServer.host() + R"(\"}"}])");
    StandIn market({"--service", "marketplace", "--script", (dir / "upload.json").string()});
    ASSERT_GT(market.port, 0);
    ASSERT_NO_FATAL_FAILURE(keepSession());
    const testprog::ProgramRun upload = lumetra(
        {"--drive",
         script(toTheOrder(market.host()) +
                "advance until idle 30\nalert press Continue\nadvance until idle 60\nexpect text \"Upload "
                "Error\"\n")
             .string()});
    endedByItself(upload, "upload");
    EXPECT_EQ(upload.status, 0) << upload.err;
    EXPECT_NE(
        upload.err.find("the answer from " + uploadServer.host() + " is larger than the most taken (8 MB)"),
        std::string::npos)
        << upload.err;
    EXPECT_EQ(leftIn(tmp), std::vector<fs::path>{}) << "the order's sheets are gone";

    // A download longer than its listing said: the file it began is removed.
    hostile::Server storageServer(storage(hostile::Server::endless("application/octet-stream")));
    keep({{"DropboxToken", "AT"}, {"DropboxTokenSecret", "ATS"}});
    const testprog::ProgramRun download = lumetra(
        {"--drive", script(dropboxSettings(storageServer.host()) +
                           "present dropbox-import\nadvance until idle 30\ntap Pictures\nadvance until idle "
                           "30\ntap stool.png\ntap Import\nadvance until idle 60\n")
                        .string()});
    endedByItself(download, "download");
    EXPECT_EQ(download.status, 0) << download.err;
    EXPECT_NE(download.err.find("Dropbox: /Pictures/stool.png was not imported: the answer from " +
                                storageServer.host() + " is larger than the most taken (9 bytes)"),
              std::string::npos)
        << download.err;
    EXPECT_FALSE(fs::exists(dir / "cache" / "lumetra" / "dropbox_temp"));

    // The same way with a good answer: what the bad ones cost beyond it is
    // a few times their bounds (8 MB an answer, 16 MB a page), not what was sent.
    StandIn good({"--service", "marketplace"});
    ASSERT_NO_FATAL_FAILURE(keepSession());
    const testprog::ProgramRun baseline =
        lumetra({"--drive", script(toTheOrder(good.host()) + "advance until idle 30\n").string()});
    ASSERT_EQ(baseline.status, 0) << baseline.err;
    for (const testprog::ProgramRun* run : {&member, &page, &upload})
        EXPECT_LT(run->peak_kb - baseline.peak_kb, 256L * 1024)
            << "peak " << run->peak_kb << " KB, with a good answer " << baseline.peak_kb << " KB";
}

// A server that never answers, or a byte now and then, is cut off at the
// idle timeout, one that trickles at its whole time, each with a told
// failure; while the order waits, Cancel ends it at once and removes its
// sheets.
TEST_F(OnlineOutsideData, ASilentOrTricklingServerIsCutOffAndTheOrderCanBeCancelled) {
    const struct {
        const char* name;
        hostile::Server::Behaviour behaviour;
        const char* idle;
        const char* whole;
        const char* reason;
    } cases[] = {
        // The stalls' whole time is far off: what moved is judged over the
        // last idle seconds, so a trickle after the headers is told stalled
        // a second on.
        {"silent", hostile::Server::silent(), "1", "60", " stalled: less than a byte a second for 1 second"},
        {"a byte every 3 s", hostile::Server::trickle(3), "1", "60",
         " stalled: less than a byte a second for 1 second"},
        // Never idle: its whole time (2 s, and 6 more for the 100000 bytes announced) ends it.
        {"2 bytes a second", hostile::Server::trickle(0.5), "4", "2",
         " took longer than the most allowed (8 seconds)"},
    };
    for (const auto& c : cases) {
        hostile::Server server(c.behaviour);
        ASSERT_NO_FATAL_FAILURE(keepSession());
        const testprog::ProgramRun run = lumetra(
            {"--drive",
             script(toTheOrder(server.host(), "defaults set NetworkIdleTimeout " + std::string(c.idle) +
                                                  "\ndefaults set NetworkRequestTimeout " + c.whole + "\n") +
                    "advance until idle 30\n")
                 .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, c.name);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("the answer from " + server.host() + c.reason), std::string::npos)
            << c.name << "\n"
            << run.err;
    }

    // The upload server is asked for and does not answer while the sheets
    // wait; no timeout could end the request within the run (idle 120 s), so
    // only the Cancel can: right after the tap nothing is in flight, the
    // overlay is gone and so are the sheets.
    write(dir / "slow.json", R"([{"method": "GET", "path": "/API/v1/Server/upload", "delay": 60000}])");
    StandIn market({"--service", "marketplace", "--script", (dir / "slow.json").string()});
    ASSERT_GT(market.port, 0);
    ASSERT_NO_FATAL_FAILURE(keepSession());
    const fs::path busy = dir / "busy.png";
    const testprog::ProgramRun cancelled =
        lumetra({"--drive",
                 script(toTheOrder(market.host(),
                                   "defaults set NetworkIdleTimeout 120\n"
                                   "defaults set NetworkRequestTimeout 600\n") +
                        "advance until idle 30\nalert press Continue\nadvance 1\n"
                        "expect text \"Preparing Plans...\"\nscreenshot " +
                        busy.string() + "\ntap Cancel\nadvance until idle 1\nexpect enabled Export\ntexts\n")
                     .string()});
    endedByItself(cancelled, "cancel");
    EXPECT_EQ(cancelled.status, 0) << cancelled.err;
    EXPECT_EQ(cancelled.out.find("Preparing Plans..."), std::string::npos) << cancelled.out;
    EXPECT_EQ(leftIn(tmp), std::vector<fs::path>{}) << "the order's sheets are gone";

    // The busy overlay dims the plans and shows its wheel, its line and its
    // Cancel in the middle: nothing white away from them.
    testpng::Picture picture;
    ASSERT_TRUE(testpng::readPicture(busy, picture)) << busy;
    const int midX = picture.width / 2, midY = picture.height / 2;
    int white = 0;
    for (int y = 80; y < picture.height - 80; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (std::abs(x - midX) < 110 && std::abs(y - midY) < 90) continue;
            const unsigned char* p = picture.at(x, y);
            if (p[0] > 220 && p[1] > 220 && p[2] > 220) ++white;
        }
    EXPECT_LT(white, 20) << "white pixels about the busy order's overlay";
}

// Point 5: a member answer that is not a member is a told failure, and the
// order ends with the session kept (the client's own tests hold the other
// shapes: wrong types, huge numbers); a page that cannot be had is told with
// its reason.
TEST_F(OnlineOutsideData, AnAnswerNotOfItsShapeAndAPageThatFailsAreTold) {
    const struct {
        const char* name;
        std::string body;
        const char* type;
        const char* reason;
    } members[] = {
        {"random bytes", std::string("\x9c\xff\x00\x13\x37\xfe", 6), "application/octet-stream",
         "is no JSON"},
        {"a bare string", "\"Ada Lovelace\"", "application/json",
         "is not what was asked for: not a JSON object"},
        {"no name", R"({"MEMBERNAME": "\u0007", "MEMBERID": 7})", "application/json",
         "is not what was asked for: not name at MEMBERNAME"},
        // Spaces, fillers and the blank braille pattern, drawn as blanks.
        {"a name drawn blank", R"({"MEMBERNAME": "\u00a0\u3164\u2800\u2003\u3000", "MEMBERID": 7})",
         "application/json", "is not what was asked for: not name at MEMBERNAME"},
    };
    for (const auto& m : members) {
        hostile::Server market(memberAnswer(m.body, m.type));
        ASSERT_NO_FATAL_FAILURE(keepSession());
        const testprog::ProgramRun run =
            lumetra({"--drive",
                     script(toTheOrder(market.host()) +
                            "advance until idle 30\nexpect text \"Communication Error\"\nalert press Close\n")
                         .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, m.name);
        EXPECT_EQ(run.out.find("Your order will be placed as"), std::string::npos) << m.name << "\n"
                                                                                   << run.out;
        EXPECT_NE(testprog::slurp(store).find("S3CR3T"), std::string::npos) << m.name;
        EXPECT_EQ(run.status, 0) << m.name << "\n" << run.err;
        EXPECT_NE(run.err.find("### the marketplace's request API/v1/Member failed: the answer from " +
                               market.host() + " " + m.reason),
                  std::string::npos)
            << m.name << "\n"
            << run.err;
    }

    // Each stage of the order whose answer is not of its shape, or a
    // redirect: the stage fails, told with the reason and the host.
    const struct {
        nlohmann::json answer;
        const char* title;
        std::string told;  // the line to standard error, after "### "
    } stages[] = {
        {{{"method", "GET"}, {"path", "/API/v1/Server/upload"}, {"body", R"({"UPLOAD": 7})"}},
         "Communication Error",
         "the marketplace's request API/v1/Server/upload failed: the answer from HOST is not what was asked "
         "for: not text at "
         "UPLOAD"},
        {{{"method", "POST"}, {"path", "/Upload/index.php"}, {"body", "Status=OK\nUpload=U1\n"}},
         "Upload Error",
         "the marketplace's request Upload/index.php failed: the answer from HOST is not what was asked for: "
         "no UploadID"},
        {{{"method", "POST"},
          {"path", "/Upload/index.php"},
          {"status", 307},
          {"headers", {{"Location", "/x"}}}},
         "Upload Error",
         "HTTP Error: 307 - HTTP error: HOST answered HTTP 307, a redirect, which is not followed"},
        {{{"method", "GET"},
          {"path", "/TokenAPI/index.cfm"},
          {"op", "Upload"},
          {"body", R"({"FILESYSTEMR2_UPLOAD_REPLY": {"ISTFILEITEMIDS": []}})"}},
         "Processing Error",
         "the marketplace's request TokenAPI/index.cfm failed: the answer from HOST is not what was asked "
         "for: not id at "
         "FILESYSTEMR2_UPLOAD_REPLY.ISTFILEITEMIDS"},
        {{{"method", "GET"},
          {"path", "/TokenAPI/index.cfm"},
          {"op", "CreateProject"},
          {"body", R"({"LUMETRAIT_CREATEPROJECT_REPLY": {"PROJECT": "7"}})"}},
         "Project Error",
         "the marketplace's request TokenAPI/index.cfm failed: the answer from HOST is not what was asked "
         "for: no id at "
         "LUMETRAIT_CREATEPROJECT_REPLY.PROJECT.PROJECT_ID"},
    };
    for (const auto& stage : stages) {
        write(dir / "stage.json", nlohmann::json::array({stage.answer}).dump());
        StandIn market({"--service", "marketplace", "--script", (dir / "stage.json").string()});
        ASSERT_GT(market.port, 0);
        ASSERT_NO_FATAL_FAILURE(keepSession());
        const testprog::ProgramRun run =
            lumetra({"--drive", script(toTheOrder(market.host()) +
                                       "advance until idle 30\nalert press Continue\nadvance until idle 60\n"
                                       "expect text \"" +
                                       stage.title + "\"\nalert press Close\n")
                                    .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, stage.title);
        EXPECT_EQ(run.status, 0) << stage.title << "\n" << run.err;
        std::string told = "### " + stage.told;
        told.replace(told.find("HOST"), 4, market.host());
        EXPECT_NE(run.err.find(told), std::string::npos) << told << "\n" << run.err;
        EXPECT_EQ(leftIn(tmp), std::vector<fs::path>{}) << "the order's sheets are gone";
    }

    const struct {
        const char* name;
        hostile::Server::Behaviour behaviour;
        const char* reason;
    } pages[] = {
        {"a page without end", hostile::Server::endless("text/html"),
         "is larger than the most taken (16 MB)"},
        {"a reset halfway", hostile::Server::resetHalfway(), ""},
        {"a redirect loop", hostile::Server::redirectLoop(), "Too many redirects."},
        {"a cookie without end", hostile::Server::endlessHeader("Set-Cookie"),
         "are larger than the most taken"},
    };
    for (const auto& p : pages) {
        hostile::Server server(p.behaviour);
        // No session kept: the order goes to the sign-in page at once.
        fs::remove(store);
        const testprog::ProgramRun run =
            lumetra({"--drive", script(toTheOrder(server.host()) + "advance until idle 30\n").string()});
        endedByItself(run, p.name);
        EXPECT_EQ(run.status, 0) << p.name << "\n" << run.err;
        const size_t told = run.err.find("the marketplace's sign-in page http://" + server.host() +
                                         "/TokenAPI/login.cfm could not be loaded: ");
        EXPECT_NE(told, std::string::npos) << p.name << "\n" << run.err;
        EXPECT_NE(run.err.find(p.reason, told), std::string::npos) << p.name << "\n" << run.err;
        EXPECT_EQ(run.err.find("Out of memory"), std::string::npos) << run.err;
    }
}

// A body read from its file as it is sent is given its time as a body held
// whole is (a second more for every 16 KB), and keeps moving for as long as
// the server takes it, judged by what the server's system acknowledges,
// not by what lumetra's holds: a 512-KB plan the storage service reads at
// 4 KB/s takes 128 s, past the 110 s of NetworkRequestTimeout, within the
// 110 + 32 s the export has, and is no stall with NetworkIdleTimeout 8,
// though about 90 KB (23 s of its reading) are still to be taken when
// lumetra has handed over the last byte. A server that takes nothing more
// after 32 KB still ends it as a stall, told as the upload's, once it has
// taken nothing for those 8 s or, when more, a second for each KB its
// system took before it first had no more room (about 30 here).
TEST_F(OnlineOutsideData, AnUploadTheServerReadsSlowlyIsNoStallOneItStopsTakingIs) {
    const long long size = 512 << 10;
    write(dir / "plan.pdf", "%PDF" + std::string(size_t(size - 4), 'p'));
    const struct {
        const char* name;
        long long taken;  // of the body, -1 all
        const char* told;
        const char* notTold;
    } cases[] = {
        {"read at 4 KB/s", -1, "Dropbox: exported /plan.pdf", "stalled"},
        {"nothing taken after 32 KB", 32 << 10,
         "was not exported: the upload to HOST stalled: less than a byte a second taken for ", "the answer"},
    };
    for (const auto& c : cases) {
        hostile::Server storageServer(
            [taken = c.taken](hostile::Server::Connection& connection) {
                const std::string& r = connection.request();
                const bool upload = r.rfind("PUT /1/files_put/dropbox/plan.pdf", 0) == 0;
                // A body not all read is never answered: the server takes
                // nothing more until the client goes.
                if (upload && taken >= 0) {
                    connection.hold(600);
                    return;
                }
                const std::string body = upload ? R"({"path": "/plan.pdf", "is_dir": false})"
                                         : r.rfind("GET /1/account/info", 0) == 0
                                             ? R"({"display_name": "Ada"})"
                                             : R"({"path": "/", "is_dir": true, "contents": []})";
                connection.send(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: "
                    "close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
                connection.wait(0.2);
            },
            4 << 10, c.taken);
        ASSERT_GT(storageServer.port(), 0);
        keep({{"DropboxToken", "AT"}, {"DropboxTokenSecret", "ATS"}});
        const auto began = std::chrono::steady_clock::now();
        const testprog::ProgramRun run = lumetra(
            {"--drive", script(dropboxSettings(storageServer.host()) +
                               "defaults set NetworkRequestTimeout 110\ndefaults set NetworkIdleTimeout 8\n" +
                               "present dropbox-export \"" + (dir / "plan.pdf").string() +
                               "\"\nadvance until idle 30\nexpect text \"Signed in as Ada\"\ntap Export\n"
                               "advance until idle 300\n")
                            .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, c.name);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        std::string told = c.told;
        if (told.find("HOST") != std::string::npos) told.replace(told.find("HOST"), 4, storageServer.host());
        EXPECT_NE(run.err.find(told), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_EQ(run.err.find(c.notTold), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_EQ(run.err.find("took longer"), std::string::npos) << c.name << "\n" << run.err;
        EXPECT_GT(std::chrono::steady_clock::now() - began, std::chrono::seconds(c.taken < 0 ? 120 : 30))
            << c.name << ": the body was read slowly, or a stall given its time";
    }
}

// Answers and pages are read in one pass, in time linear in their size: an
// upload answer of 8 MB of '<' and one '>' and a sign-in page whose form is
// 1 MB of '<input' never closed are each read and told at once (here, within
// 60 s of processor time; read again from every '<' they took hours).
TEST_F(OnlineOutsideData, AnswersAndPagesOfUnclosedTagsAreReadAtOnce) {
    write(dir / "page.json",
          nlohmann::json::array({{{"method", "GET"},
                                  {"path", "/TokenAPI/login.cfm"},
                                  {"contentType", "text/html"},
                                  {"body", "<html><form method=\"post\" action=\"login.cfm\">" +
                                               [] {
                                                   std::string inputs;
                                                   while (inputs.size() < (1u << 20)) inputs += "<input";
                                                   return inputs;
                                               }()}}})
              .dump());
    StandIn market({"--service", "marketplace", "--script", (dir / "page.json").string()});
    ASSERT_GT(market.port, 0);
    const testprog::ProgramRun page =
        lumetraWithin(toTheOrder(market.host()) + "advance until idle 30\nexpect title \"http://" +
                          market.host() + "/TokenAPI/login.cfm\"\nweb fill user ada\n",
                      60);
    if (noDisplay(page)) GTEST_SKIP() << page.err;
    endedByItself(page, "page");
    EXPECT_EQ(page.status, 1) << page.err.substr(0, 2000);
    EXPECT_NE(page.err.find("the form of the page http://" + market.host() +
                            "/TokenAPI/login.cfm has no field user"),
              std::string::npos)
        << page.err.substr(0, 2000);

    // The photo service's upload answer.
    write(dir / "flickr.json", nlohmann::json::array({{{"method", "POST"},
                                                       {"path", "/services/upload/"},
                                                       {"contentType", "text/xml"},
                                                       {"body", std::string((8 << 20) - 1, '<') + ">"}}})
                                   .dump());
    StandIn flickr({"--service", "flickr", "--script", (dir / "flickr.json").string()});
    ASSERT_GT(flickr.port, 0);
    vnImage::TypedImage<vnImage::Byte4> image;
    image.resize(8, 8);
    const std::vector<unsigned char> png = vnImage::writePNG(image);
    write(dir / "a.png", std::string(png.begin(), png.end()));
    keep({{"FlickrToken", onlinetest::FlickrService::kToken},
          {"FlickrTokenSecret", onlinetest::FlickrService::kTokenSecret},
          {"FlickrUsername", "ada"}});
    const testprog::ProgramRun upload = lumetraWithin(
        "defaults set FlickrBaseURL http://" + flickr.host() + "\ndefaults set FlickrKey " +
            onlinetest::FlickrService::kKey + "\ndefaults set FlickrSecret " +
            onlinetest::FlickrService::kSecret + "\npresent flickr \"" + (dir / "a.png").string() +
            "\"\nadvance until idle 30\nexpect text \"User: ada\"\ntap Export\nadvance until idle 30\n",
        60);
    endedByItself(upload, "upload");
    EXPECT_EQ(upload.status, 0) << upload.err.substr(0, 2000);
    EXPECT_NE(upload.err.find("Flickr: image 1 of 1 was not exported: the answer from " + flickr.host() +
                              " is not what was asked for: not an XML rsp answer"),
              std::string::npos)
        << upload.err.substr(0, 2000);
}

// Only the site's refusal of a kept session (HTTP 401 to the member check)
// drops it and asks for a sign-in; a failure of the service or the network
// (HTTP 500, silence) is told, ends the order and keeps the session in the
// store for the next try.
TEST_F(OnlineOutsideData, OnlyTheSitesRefusalDropsTheKeptSession) {
    const struct {
        const char* name;
        hostile::Server::Behaviour behaviour;
        const char* told;
        bool kept;
    } cases[] = {
        {"HTTP 500", memberAnswer("{}", "application/json", 500),
         "### HTTP Error: 500 - System error (contact Marketplace support for these issues): HOST answered "
         "HTTP "
         "500",
         true},
        {"silence", hostile::Server::silent(),
         "the answer from HOST stalled: less than a byte a second for 1 second", true},
        {"HTTP 401", memberAnswer("{}", "application/json", 401),
         "### HTTP Error: 401 - User authorization error: HOST answered HTTP 401", false},
    };
    for (const auto& c : cases) {
        hostile::Server market(c.behaviour);
        ASSERT_NO_FATAL_FAILURE(keepSession());
        const std::string after =
            c.kept
                ? "expect text \"Communication Error\"\nalert press Close\nexpect enabled Export\n"
                : "expect title \"http://" + market.host() + "/TokenAPI/login.cfm\"\nexpect enabled Cancel\n";
        const testprog::ProgramRun run =
            lumetra({"--drive", script(toTheOrder(market.host(), "defaults set NetworkIdleTimeout 1\n") +
                                       "advance until idle 30\n" + after)
                                    .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, c.name);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        std::string told = c.told;
        told.replace(told.find("HOST"), 4, market.host());
        EXPECT_NE(run.err.find(told), std::string::npos) << c.name << "\n" << run.err;
        const std::string secrets = fs::exists(store) ? testprog::slurp(store) : "";
        EXPECT_EQ(secrets.find("S3CR3T") != std::string::npos, c.kept) << c.name << ": " << secrets;
        EXPECT_EQ(secrets.find("SS3CR3T") != std::string::npos, c.kept) << c.name << ": " << secrets;
    }
}

// Point 6: a service's message reaches standard error with its control
// characters escaped.
TEST_F(OnlineOutsideData, AServicesMessageReachesTheTerminalEscaped) {
    hostile::Server storageServer(
        storage(hostile::Server::silent(), "\x1b]0;owned\x07\x1b[31mred\r\x1b[2Kgone\xc2\x9b"));
    keep({{"DropboxToken", "AT"}, {"DropboxTokenSecret", "ATS"}});
    const testprog::ProgramRun run =
        lumetra({"--drive", script(dropboxSettings(storageServer.host()) +
                                   "present dropbox-import\nadvance until idle 30\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    endedByItself(run, "listing");
    EXPECT_NE(run.err.find("could not be listed: " + storageServer.host() +
                           " answered HTTP 500: \\x1b]0;owned\\x07\\x1b[31mred\\x0d\\x1b[2Kgone\\xc2\\x9b"),
              std::string::npos)
        << run.err;
    for (const char c : run.err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// The share screens' flows of issue 191, as a user goes through them: the
// stand-in of the service answers as its script says, everything else as
// the service does.
class ShareAnswers : public OnlineOutsideData {
protected:
    // A run of the script lines from the settings they set alone: none is
    // left from an earlier run (a NetworkIdleTimeout of 1 s).
    testprog::ProgramRun drive(const std::string& lines) {
        fs::remove_all(dir / "config");
        return lumetra({"--drive", script(lines).string()});
    }
    // A stand-in of service whose answers to method path are the script's.
    std::unique_ptr<StandIn> standIn(const std::string& service, const nlohmann::json& answers) {
        const fs::path file = dir / (service + "-script.json");
        write(file, answers.dump());
        auto server = std::make_unique<StandIn>(
            std::vector<std::string>{"--service", service, "--script", file.string()});
        EXPECT_GT(server->port, 0);
        return server;
    }
    // Signed in to the video service at host, with a video to upload.
    std::string youTube(const std::string& host) {
        write(dir / "clip.mp4", std::string(4096, 'v'));
        return "defaults set YouTubeBaseURL http://" + host +
               "\ndefaults set YouTubeKey k\npresent youtube \"" + (dir / "clip.mp4").string() +
               "\"\ntap \"Sign In\"\ntype Username ada\ntype Password " +
               onlinetest::YouTubeService::kPassword + "\nalert press \"Sign In\"\nadvance until idle 30\n";
    }
    // Signed in to the social network at host, with a picture to upload:
    // from no token kept by an earlier run; the sign-in waited for at most
    // wait seconds.
    std::string facebook(const std::string& host, int wait = 30) {
        fs::remove(store);
        vnImage::TypedImage<vnImage::Byte4> image;
        image.resize(8, 8);
        const std::vector<unsigned char> png = vnImage::writePNG(image);
        write(dir / "a.png", std::string(png.begin(), png.end()));
        return "defaults set FacebookBaseURL http://" + host + "\ndefaults set FacebookSecret " +
               onlinetest::FacebookService::kAppSecret +
               "\ndefaults set FacebookKey app-42\npresent facebook \"" + (dir / "a.png").string() +
               "\"\ntap \"Sign In\"\nadvance until idle " + std::to_string(wait) + "\n";
    }
    static nlohmann::json answer(const std::string& method, const std::string& path, int status,
                                 const std::string& body,
                                 const nlohmann::json& headers = nlohmann::json::object()) {
        return {{"method", method}, {"path", path}, {"status", status}, {"body", body}, {"headers", headers}};
    }
    // Every line of standard error is lumetra's own, none a service's text
    // that left its line, and none longer than a line is read.
    static void linesAreOurs(const testprog::ProgramRun& run, const std::string& what) {
        for (const std::string& line : lumetratest::lines(run.err)) {
            EXPECT_LT(line.size(), 1200u) << what << ": " << line.substr(0, 200);
            EXPECT_NE(line.rfind("lumetra: Facebook: 1 image was exported", 0), 0u) << what;
        }
        for (const char c : run.err + run.out)
            EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << what << ": " << int(c);
        // No line or paragraph separator, no right-to-left override.
        for (const char* raw : {"\u2028", "\u2029", "\u202e"})
            EXPECT_EQ((run.err + run.out).find(raw), std::string::npos) << what;
    }
};

// Point 3: an answer that is not of its request's shape is a told failure:
// on standard error with the reason and the host, and on the screen.
TEST_F(ShareAnswers, AnAnswerNotOfItsRequestsShapeIsAToldFailure) {
    const std::string uploads = "/feeds/api/users/ada/uploads";
    const struct {
        const char* name;
        std::string body;
        const char* reason;
    } videoAnswers[] = {
        {"random bytes", "\xc2\x9c\xc3\xbf\x13\x37", "is no JSON"},
        {"a bare string", "\"stored\"", "is not what was asked for: not a JSON object"},
        {"an empty body", "", "is no JSON"},
        {"no id", R"({"entry": {"title": "x"}})", "is not what was asked for: no id at entry.id"},
    };
    for (const auto& v : videoAnswers) {
        const auto youtube =
            standIn("youtube", nlohmann::json::array({answer("POST", uploads, 201, v.body)}));
        const testprog::ProgramRun run =
            drive(youTube(youtube->host()) +
                  "expect text \"Signed in as ada\"\ntap Upload\n"
                  "advance until idle 30\nexpect text \"There was an error exporting the video\"\n"
                  "alert press OK\n");
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, v.name);
        EXPECT_EQ(run.status, 0) << v.name << "\n" << run.err;
        EXPECT_NE(run.err.find("was not exported: the answer from " + youtube->host() + " " + v.reason),
                  std::string::npos)
            << v.name << "\n"
            << run.err;
        EXPECT_EQ(run.out.find("Video successfully exported"), std::string::npos) << v.name;
    }

    // A feed that is a bare string signs no one in.
    const auto feed = standIn("youtube", nlohmann::json::array({answer("GET", uploads, 200, "\"feed\"")}));
    const testprog::ProgramRun signIn = drive(youTube(feed->host()) +
                                              "expect text \"Cannot Connect to YouTube\"\nalert press OK\n"
                                              "expect text \"Not signed in\"\n");
    endedByItself(signIn, "feed");
    EXPECT_EQ(signIn.status, 0) << signIn.err;
    EXPECT_NE(signIn.err.find("YouTube: the sign-in as ada failed: the answer from " + feed->host() +
                              " is not what was asked for: not a JSON object"),
              std::string::npos)
        << signIn.err;

    // The user without a name, or with one drawn blank (spaces, fillers,
    // the blank braille pattern), and the albums as an object: each told,
    // the screen says what it has.
    const struct {
        const char* user;
        const char* fault;
    } users[] = {
        {R"({"id": "1815"})", "no text at name"},
        {R"({"id": "1815", "name": "\u00a0\u3164\u2800\u2003\u3000"})", "not text at name"},
    };
    for (const auto& u : users) {
        const auto social =
            standIn("facebook", nlohmann::json::array({answer("GET", "/me", 200, u.user),
                                                       answer("POST", "/method/photos.getAlbums", 200,
                                                              R"({"name": "Cut Parts", "aid": "104"})")}));
        const testprog::ProgramRun user = drive(facebook(social->host()) +
                                                "expect text \"Signed in\"\n"
                                                "expect text \"The albums could not be loaded\"\ntexts\n");
        endedByItself(user, u.user);
        EXPECT_EQ(user.status, 0) << user.err;
        EXPECT_EQ(user.out.find("Signed in as"), std::string::npos) << u.user << "\n" << user.out;
        EXPECT_EQ(user.out.find("You don't have any albums"), std::string::npos) << user.out;
        for (const std::string& told : {"Facebook: me failed: the answer from " + social->host() +
                                            " is not what was asked for: " + u.fault,
                                        "Facebook: photos.getAlbums failed: the answer from " +
                                            social->host() + " is not what was asked for: not a JSON list"})
            EXPECT_NE(user.err.find(told), std::string::npos) << told << "\n" << user.err;
    }

    // An upload answer without the photo's id exports nothing.
    const auto stored =
        standIn("facebook",
                nlohmann::json::array({answer("POST", "/method/photos.upload", 200, R"({"aid": "104"})")}));
    const testprog::ProgramRun upload = drive(facebook(stored->host()) +
                                              "tap \"Cut Parts\"\ntap Upload\nadvance until idle 30\n"
                                              "expect text \"Signed in as Ada Lovelace\"\n");
    endedByItself(upload, "upload");
    EXPECT_EQ(upload.status, 0) << upload.err;
    EXPECT_NE(upload.err.find("Facebook: photos.upload failed: the answer from " + stored->host() +
                              " is not what was asked for: no id at pid"),
              std::string::npos)
        << upload.err;
    EXPECT_EQ(upload.err.find("exported"), std::string::npos) << upload.err;

    // A listing whose contents are no list is no empty folder.
    hostile::Server storageServer([](hostile::Server::Connection& c) {
        const std::string body = c.request().rfind("GET /1/account/info", 0) == 0
                                     ? R"({"display_name": "Ada"})"
                                     : R"({"path": "/", "is_dir": true, "contents": {"path": "/a.png"}})";
        c.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body);
        c.wait(0.2);
    });
    keep({{"DropboxToken", "AT"}, {"DropboxTokenSecret", "ATS"}});
    const testprog::ProgramRun listing =
        drive(dropboxSettings(storageServer.host()) + "present dropbox-import\nadvance until idle 30\n");
    endedByItself(listing, "listing");
    EXPECT_NE(listing.err.find("Dropbox: the folder / could not be listed: the answer from " +
                               storageServer.host() + " is not what was asked for: not list at contents"),
              std::string::npos)
        << listing.err;
}

// The photo service's upload answers in XML: one without the photo's id,
// one that refuses, bytes that are no XML and a redirect are each a told
// failure with its reason and host, in the words of the JSON answers, and
// nothing is exported.
TEST_F(ShareAnswers, AFlickrUploadAnswerNotOfItsShapeIsAToldFailure) {
    const struct {
        const char* name;
        nlohmann::json answer;
        const char* before;  // the host
        std::string after;
    } uploads[] = {
        {"no id", answer("POST", "/services/upload/", 200, R"(<rsp stat="ok"><photo>5001</photo></rsp>)"),
         "the answer from ", " is not what was asked for: no id at rsp.photoid"},
        {"stat fail",
         answer("POST", "/services/upload/", 200,
                "<rsp stat=\"fail\"><err code=\"5\" msg=\"Filesize was zero\r\nlumetra: x\" /></rsp>"),
         "", " refused the request: Filesize was zero\\x0d\\x0alumetra: x"},
        {"random bytes", answer("POST", "/services/upload/", 200, "\xc2\x9c\x13\x37 rsp stat=ok photoid"),
         "the answer from ", " is not what was asked for: not an XML rsp answer"},
        {"a redirect", answer("POST", "/services/upload/", 302, "", {{"Location", "/services/upload/"}}), "",
         " answered HTTP 302, a redirect, which is not followed"},
    };
    vnImage::TypedImage<vnImage::Byte4> image;
    image.resize(8, 8);
    const std::vector<unsigned char> png = vnImage::writePNG(image);
    write(dir / "a.png", std::string(png.begin(), png.end()));
    for (const auto& u : uploads) {
        const auto flickr = standIn("flickr", nlohmann::json::array({u.answer}));
        keep({{"FlickrToken", onlinetest::FlickrService::kToken},
              {"FlickrTokenSecret", onlinetest::FlickrService::kTokenSecret},
              {"FlickrUsername", "ada"}});
        const testprog::ProgramRun run = drive(
            "defaults set FlickrBaseURL http://" + flickr->host() + "\ndefaults set FlickrKey " +
            onlinetest::FlickrService::kKey + "\ndefaults set FlickrSecret " +
            onlinetest::FlickrService::kSecret + "\npresent flickr \"" + (dir / "a.png").string() +
            "\"\nadvance until idle 30\nexpect text \"User: ada\"\ntap Export\nadvance until idle 30\n");
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, u.name);
        EXPECT_EQ(run.status, 0) << u.name << "\n" << run.err;
        linesAreOurs(run, u.name);
        EXPECT_NE(run.err.find("Flickr: image 1 of 1 was not exported: " + std::string(u.before) +
                               flickr->host() + u.after),
                  std::string::npos)
            << u.name << "\n"
            << run.err;
        EXPECT_EQ(run.err.find("image was exported"), std::string::npos) << u.name << "\n" << run.err;
    }
}

// Point 4: every failure is told with its reason and host: the video
// service's sign-in (a redirect, a token that is no text, an answer without
// end, silence), a redirect at the social network, a cart page of 500.
TEST_F(ShareAnswers, EveryFailureIsToldWithItsReasonAndHost) {
    const std::string login = "/accounts/ClientLogin";
    const struct {
        const char* name;
        nlohmann::json script;
        const char* reason;
    } signIns[] = {
        {"a redirect", nlohmann::json::array({answer("POST", login, 302, "", {{"Location", "/elsewhere"}})}),
         "answered HTTP 302, a redirect, which is not followed"},
        {"a token that is no text", nlohmann::json::array({answer("POST", login, 200, "Auth=\x01\x02\n")}),
         "is not printable text"},
        {"no token", nlohmann::json::array({answer("POST", login, 200, "SID=1\n")}),
         "holds no sign-in token"},
    };
    for (const auto& s : signIns) {
        const auto youtube = standIn("youtube", s.script);
        const testprog::ProgramRun run = drive(
            youTube(youtube->host()) + "expect text \"Cannot Connect to YouTube\"\ntexts\nalert press OK\n");
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, s.name);
        EXPECT_EQ(run.status, 0) << s.name << "\n" << run.err;
        EXPECT_NE(run.err.find("YouTube: the sign-in as ada failed: "), std::string::npos) << s.name << "\n"
                                                                                           << run.err;
        EXPECT_NE(run.err.find(youtube->host()), std::string::npos) << s.name << "\n" << run.err;
        EXPECT_NE(run.err.find(s.reason), std::string::npos) << s.name << "\n" << run.err;
        EXPECT_NE(run.out.find(s.reason), std::string::npos) << "the alert says why: " << s.name << "\n"
                                                             << run.out;
    }
    const struct {
        const char* name;
        hostile::Server::Behaviour behaviour;
        const char* reason;
    } cutOff[] = {
        {"an answer without end", hostile::Server::endless("text/plain"),
         "is larger than the most taken (8 MB)"},
        {"silence", hostile::Server::silent(), "stalled: less than a byte a second for 1 second"},
    };
    for (const auto& c : cutOff) {
        hostile::Server server(c.behaviour);
        const testprog::ProgramRun run =
            drive("defaults set NetworkIdleTimeout 1\n" + youTube(server.host()) +
                  "expect text \"Cannot Connect to YouTube\"\nalert press OK\n");
        endedByItself(run, c.name);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        EXPECT_NE(run.err.find("YouTube: the sign-in as ada failed: the answer from " + server.host() + " " +
                               c.reason),
                  std::string::npos)
            << c.name << "\n"
            << run.err;
    }

    const auto social =
        standIn("facebook", nlohmann::json::array({answer("GET", "/me", 302, "", {{"Location", "/x"}})}));
    const testprog::ProgramRun redirect = drive(facebook(social->host()));
    endedByItself(redirect, "redirect");
    EXPECT_NE(redirect.err.find("Facebook: me failed: " + social->host() +
                                " answered HTTP 302, a redirect, which is not followed"),
              std::string::npos)
        << redirect.err;

    // The order's pages the site answers with 500: the sign-in page (no
    // session kept) and the cart page the order runs to.
    const struct {
        const char* path;
        bool kept;
        const char* lines;
    } pages[] = {
        {"/TokenAPI/login.cfm", false, "advance until idle 30\nexpect enabled Cancel\n"},
        {"/Login/Index.cfm", true, "advance until idle 30\nalert press Continue\nadvance until idle 60\n"},
    };
    for (const auto& p : pages) {
        write(dir / "page.json",
              nlohmann::json::array(
                  {{{"method", "GET"},
                    {"path", p.path},
                    {"status", 500},
                    {"contentType", "text/html"},
                    {"body", "<html><head><title>Internal Server Error</title></head></html>"}}})
                  .dump());
        StandIn market({"--service", "marketplace", "--script", (dir / "page.json").string()});
        ASSERT_GT(market.port, 0);
        fs::remove(store);
        if (p.kept) {
            ASSERT_NO_FATAL_FAILURE(keepSession());
        }
        const testprog::ProgramRun page = drive(toTheOrder(market.host()) + p.lines);
        endedByItself(page, p.path);
        EXPECT_EQ(page.status, 0) << p.path << "\n" << page.err;
        EXPECT_NE(page.err.find("the page http://" + market.host() + p.path +
                                " answered HTTP 500: Internal Server Error"),
                  std::string::npos)
            << p.path << "\n"
            << page.err;
    }
}

// While many slow clients hold the sign-in listener of a lumetra that may
// open few descriptors, the browser's return still gets through, and the
// program does not spin on what it cannot take: it takes a few CPU-seconds
// in all (a loop trying in every pass takes a core for as long as it waits).
TEST_F(ShareAnswers, TheBrowsersReturnGetsThroughManySlowClientsWithoutASpin) {
    const auto social = standIn("facebook", nlohmann::json::array());
    // The browser hands the sign-in address over; the user's side below
    // opens the slow clients, then follows the address as a browser does.
    const fs::path handedOver = dir / "sign-in-address";
    const std::string handOver = (dir / "hand-over.sh").string();
    write(handOver, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + handedOver.string() + ".part\" && mv \"" +
                        handedOver.string() + ".part\" \"" + handedOver.string() + "\"\n");
    ASSERT_EQ(::chmod(handOver.c_str(), 0755), 0);
    const testenv::ScopedEnv handOverEnv("BROWSER", handOver.c_str());
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime reads memory through a pipe for its checks:
    // with every descriptor taken on purpose it gets none and reports a
    // type mismatch that is not there.
    GTEST_SKIP() << "takes every descriptor, which the sanitizers' runtime needs";
#endif
    constexpr int kClients = 120;
    std::atomic<bool> over{false};
    int returned = -1, connected = 0, closed = 0;
    std::thread user([&] {
        std::string address;
        while (!over && address.empty()) {
            if (fs::exists(handedOver))
                address = testprog::slurp(handedOver);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const int port = listenerPort(address);
        if (port <= 0) return;
        SlowClients slow(port, kClients);
        // They all came, and some were turned away and came again, before
        // the browser comes back.
        while (!over && (slow.connected() < kClients + 20))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const char* const argv[] = {"curl",          "-s",   "-L", "--max-time", "60", "-o", "/dev/null",
                                    address.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            returned = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        connected = slow.connected();
        closed = slow.closedByListener();
    });
    // lumetra holds about a dozen descriptors of its own: with 24 it runs
    // out before the listener holds all it would.
    testprog::ProgramLimits limits;
    limits.open_files = 24;
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    const testprog::ProgramRun run = testprog::run_program(
        LUMETRA_PROGRAM,
        {"--drive",
         script(facebook(social->host(), 120) + "expect text \"Signed in as Ada Lovelace\"\n").string()},
        dir, limits);
    over = true;
    user.join();
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    endedByItself(run, "slow clients");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(returned, 0) << "the browser's return was answered";
    EXPECT_GE(connected, kClients) << "the slow clients came";
    EXPECT_GT(closed, 0) << "the listener closed slow clients";
    EXPECT_LT(run.cpu_seconds, 20) << "lumetra's processor time";
}

// Point 5: a service's text keeps to its line: a failed upload's message
// cannot print a line of lumetra's own, a text of megabytes is cut to a
// line with the count left out, and names on the screen and in texts show
// their control characters escaped.
TEST_F(ShareAnswers, AServicesTextKeepsToItsLine) {
    const std::string forged = "Upload refused\nlumetra: Facebook: 1 image was exported";
    const std::string huge(7 << 20, 'e');
    for (const std::string& message : {forged, huge}) {
        const auto social = standIn(
            "facebook", nlohmann::json::array(
                            {answer("POST", "/method/photos.upload", 400,
                                    nlohmann::json({{"error_code", 1}, {"error_msg", message}}).dump())}));
        const testprog::ProgramRun run = drive(facebook(social->host()) +
                                               "tap \"Cut Parts\"\ntap Upload\nadvance until idle 30\n"
                                               "expect text \"Signed in as Ada Lovelace\"\n");
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        endedByItself(run, message.substr(0, 20));
        EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
        linesAreOurs(run, message.substr(0, 20));
        // The forged line is there only escaped, inside the failure's line.
        const size_t escaped =
            run.err.find("failed: " + social->host() +
                         " answered HTTP 400: Upload refused\\x0alumetra: Facebook: 1 image was exported");
        EXPECT_EQ(escaped == std::string::npos, message == huge) << run.err.substr(0, 2000);
        EXPECT_EQ(run.err.find("exported"),
                  message == forged ? run.err.rfind("exported") : std::string::npos);
        if (message == huge) {
            EXPECT_NE(run.err.find(" more bytes)"), std::string::npos) << run.err.substr(0, 2000);
        }
    }

    // Names with escapes, bells and carriage returns, on the screen and in texts.
    const auto named = standIn(
        "facebook",
        nlohmann::json::array(
            {answer("GET", "/me", 200, R"({"name": "Ada\u001b]0;owned\u0007\rLovelace"})"),
             answer(
                 "POST", "/method/photos.getAlbums", 200,
                 R"([{"name": "Cut\u001b[2K\nParts", "aid": "104", "can_upload": true, "type": "normal"}])")}));
    const testprog::ProgramRun names = drive(facebook(named->host()) + "texts\n");
    endedByItself(names, "names");
    EXPECT_EQ(names.status, 0) << names.err;
    linesAreOurs(names, "names");
    EXPECT_NE(names.out.find("Signed in as Ada\\x1b]0;owned\\x07\\x0dLovelace"), std::string::npos)
        << names.out;
    EXPECT_NE(names.out.find("Cut\\x1b[2K\\x0aParts"), std::string::npos) << names.out;
}

}  // namespace
}  // namespace online_outside_data_test

namespace online_outside_data_test {
namespace {

// The service's text in a failure is cut once, with the true count of the
// bytes left out: 7 MB of text, and 299 bytes whose escapes make it longer
// than a line, cut before its first multi-byte character.
TEST_F(ShareAnswers, TheCountOfWhatWasLeftOutIsTrue) {
    const std::string huge(7 << 20, 'e');
    std::string escapes = std::string(20, '\x01') + std::string(219, 'a'), shownEscapes;
    for (int i = 0; i < 20; ++i) escapes += "\u20ac", shownEscapes += "\\x01";
    ASSERT_EQ(escapes.size(), 299u);
    const struct {
        const std::string& text;
        std::string shown;
    } texts[] = {
        {huge, std::string(300, 'e') + "… (" + std::to_string((7 << 20) - 300) + " more bytes)"},
        {escapes, shownEscapes + std::string(219, 'a') + "… (60 more bytes)"},
    };
    for (const auto& t : texts) {
        const auto social = standIn(
            "facebook", nlohmann::json::array(
                            {answer("POST", "/method/photos.upload", 400,
                                    nlohmann::json({{"error_code", 1}, {"error_msg", t.text}}).dump())}));
        const testprog::ProgramRun facebookRun =
            drive(facebook(social->host()) +
                  "tap \"Cut Parts\"\ntap Upload\nadvance until idle 30\n"
                  "expect text \"Signed in as Ada Lovelace\"\n");
        if (noDisplay(facebookRun)) GTEST_SKIP() << facebookRun.err;
        EXPECT_EQ(facebookRun.status, 0) << facebookRun.err.substr(0, 2000);
        EXPECT_NE(facebookRun.err.find("Facebook: photos.upload failed: " + social->host() +
                                       " answered HTTP 400: " + t.shown + "\n"),
                  std::string::npos)
            << facebookRun.err.substr(0, 2000);

        const auto youtube =
            standIn("youtube", nlohmann::json::array({answer("POST", "/feeds/api/users/ada/uploads", 400,
                                                             nlohmann::json({{"error", t.text}}).dump())}));
        const testprog::ProgramRun youTubeRun =
            drive(youTube(youtube->host()) +
                  "expect text \"Signed in as ada\"\ntap Upload\nadvance until idle 30\n"
                  "expect text \"There was an error exporting the video\"\nalert press OK\n");
        EXPECT_EQ(youTubeRun.status, 0) << youTubeRun.err.substr(0, 2000);
        EXPECT_NE(youTubeRun.err.find("was not exported: " + youtube->host() +
                                      " answered HTTP 400: " + t.shown + "\n"),
                  std::string::npos)
            << youTubeRun.err.substr(0, 2000);
    }
}

// Format characters in a service's names and messages are shown escaped,
// as control characters are: a right-to-left override cannot turn the
// screen's text around, nor a line separator start a line of its own.
TEST_F(ShareAnswers, FormatCharactersInAServicesTextAreShownEscaped) {
    const auto named = standIn(
        "facebook", nlohmann::json::array(
                        {answer("GET", "/me", 200, R"({"name": "Ada \u202eecalevoL"})"),
                         answer("POST", "/method/photos.getAlbums", 200,
                                R"([{"name": "Cut\u2028lumetra: Facebook: 1 image was exported", "aid": "104",
                         "can_upload": true, "type": "normal"}])")}));
    const testprog::ProgramRun names = drive(facebook(named->host()) + "texts\n");
    if (noDisplay(names)) GTEST_SKIP() << names.err;
    EXPECT_EQ(names.status, 0) << names.err;
    linesAreOurs(names, "names");
    EXPECT_NE(names.out.find("Signed in as Ada \\xe2\\x80\\xaeecalevoL"), std::string::npos) << names.out;
    EXPECT_NE(names.out.find("Cut\\xe2\\x80\\xa8lumetra: Facebook: 1 image was exported"), std::string::npos)
        << names.out;

    const auto refused = standIn(
        "facebook",
        nlohmann::json::array(
            {answer("POST", "/method/photos.upload", 400,
                    nlohmann::json(
                        {{"error_code", 1},
                         {"error_msg", "Upload refused\u2028lumetra: Facebook: 1 image was exported\u2029"}})
                        .dump())}));
    const testprog::ProgramRun upload = drive(facebook(refused->host()) +
                                              "tap \"Cut Parts\"\ntap Upload\nadvance until idle 30\n"
                                              "expect text \"Signed in as Ada Lovelace\"\n");
    EXPECT_EQ(upload.status, 0) << upload.err;
    linesAreOurs(upload, "upload");
    EXPECT_NE(
        upload.err.find(refused->host() +
                        " answered HTTP 400: Upload refused\\xe2\\x80\\xa8lumetra: Facebook: 1 image was "
                        "exported\\xe2\\x80\\xa9\n"),
        std::string::npos)
        << upload.err;
}

}  // namespace
}  // namespace online_outside_data_test
