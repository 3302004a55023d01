// The share screens reached as a user reaches them without a screen that
// presents them: a driver script presents one with its files, fills its
// fields with type lines and taps its buttons, against the service's
// stand-in running as its own program, whose log then shows what was sent.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "LumetraSupport.h"
#include "Online/server/FacebookService.h"
#include "Online/server/ServerProcess.h"
#include "Online/server/YouTubeService.h"
#include "Render/vnImagePNG.h"

namespace {

namespace fs = std::filesystem;

using onlinetest::FacebookService;
using onlinetest::YouTubeService;
using StandIn = onlinetest::ServerProcess;

class ShareLines : public lumetratest::LumetraFolder {
protected:
    ShareLines() : LumetraFolder("lumetra-share") {}
    // The secret store's file, never a desktop keyring of whoever runs the tests.
    testenv::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    testenv::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};

    // A file of size bytes, all zero.
    fs::path file(const std::string& name, long long size) {
        const fs::path path = dir / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
    // A PNG picture of one colour.
    fs::path picture(const std::string& name, int width, int height) {
        vnImage::TypedImage<vnImage::Byte4> image;
        image.resize(width, height);
        for (int i = 0; i < width * height; ++i) image.pixels()[i] = {90, 60, 30, 255};
        const std::vector<unsigned char> png = vnImage::writePNG(image);
        const fs::path path = dir / name;
        write(path, std::string(png.begin(), png.end()));
        return path;
    }
    // A browser that follows the sign-in page's redirects in the background,
    // as a real one does while the program waits for its return.
    fs::path browser() {
        const fs::path path = dir / "browser.sh";
        write(path, "#!/bin/sh\ncurl -s -L -o /dev/null \"$1\" >/dev/null 2>&1 &\nexit 0\n");
        EXPECT_EQ(chmod(path.c_str(), 0755), 0);
        return path;
    }
    std::vector<nlohmann::json> logged(const fs::path& log) {
        std::vector<nlohmann::json> requests;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
        return requests;
    }
    static std::string header(const nlohmann::json& request, const std::string& name) {
        for (const nlohmann::json& pair : request["headers"])
            if (pair[0] == name) return pair[1];
        return {};
    }
    static const nlohmann::json* part(const nlohmann::json& request, const std::string& name) {
        for (const nlohmann::json& p : request["parts"])
            if (p["name"] == name) return &p;
        return nullptr;
    }
};

// From presenting the screen to the end of the upload: a wrong password
// first, then the right one, the fields typed, private chosen; or the
// service refusing the video, which leaves the screen open and signed in.
TEST_F(ShareLines, AVideoGoesToYouTubeFromTheDriversPresentLine) {
    const fs::path video = file("clip.mp4", 3 * 1024 * 1024 + 7);
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "stored");
        const fs::path log = dir / (refused ? "refused.log" : "stored.log");
        fs::remove(log);
        write(dir / "refuse.json",
              R"([{"method": "POST", "path": "/feeds/api/users/ada/uploads", "status": 500}])");
        std::vector<std::string> args = {"--service", "youtube", "--log", log.string()};
        if (refused) args.insert(args.end(), {"--script", (dir / "refuse.json").string()});
        StandIn youtube(args);
        ASSERT_GT(youtube.port, 0);
        const std::string lines =
            "defaults set YouTubeBaseURL http://" + youtube.host() +
            "\n"
            "defaults set YouTubeKey dev-key-7\n"
            "present youtube \"" +
            video.string() +
            "\"\n"
            "expect text \"Not signed in\"\n"
            "tap \"Sign In\"\n"
            "type Username ada\ntype Password wrong\nalert press \"Sign In\"\nadvance until idle\n"
            "expect text \"Cannot Connect to YouTube\"\nalert press OK\nexpect text \"Not signed in\"\n"
            "tap \"Sign In\"\n"
            "type Username ada\ntype Password " +
            std::string(YouTubeService::kPassword) +
            "\nalert press \"Sign In\"\nadvance until idle\n"
            "expect text \"Signed in as ada\"\n"
            "type Title Stool\ntype Description \"Cut from birch\"\ntype Tags \"stool, birch\"\n"
            "tap Private\ntap Upload\nadvance until idle\n" +
            (refused ? "expect text \"There was an error exporting the video\"\nalert press OK\n"
                       "expect text \"Signed in as ada\"\n"
                     : "expect text \"Video successfully exported\"\nalert press OK\n") +
            "defaults get YouTubeUsername\n";
        const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lumetratest::lines(run.out).back(), "ada") << "the name is remembered";
        youtube.stop();

        std::vector<std::string> seen;
        const std::vector<nlohmann::json> requests = logged(log);
        for (const nlohmann::json& request : requests)
            seen.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>() +
                           " " + std::to_string(request["status"].get<int>()));
        EXPECT_EQ(seen, (std::vector<std::string>{
                            "POST /accounts/ClientLogin 403", "POST /accounts/ClientLogin 200",
                            "GET /feeds/api/users/ada/uploads 200",
                            std::string("POST /feeds/api/users/ada/uploads ") + (refused ? "500" : "201")}));
        ASSERT_EQ(requests.size(), 4u);
        const nlohmann::json& upload = requests.back();
        EXPECT_EQ(header(upload, "X-GData-Key"), "key=dev-key-7");
        EXPECT_EQ(header(upload, "Slug"), "clip.mp4");
        const nlohmann::json* entry = part(upload, "entry");
        const nlohmann::json* sent = part(upload, "video");
        ASSERT_TRUE(entry && sent) << upload.dump();
        EXPECT_EQ((*sent)["bytes"], fs::file_size(video));
        EXPECT_EQ((*sent)["filename"], "clip.mp4");
        const nlohmann::json details = nlohmann::json::parse((*entry)["content"].get<std::string>());
        EXPECT_EQ(details["title"], "Stool");
        EXPECT_EQ(details["description"], "Cut from birch");
        EXPECT_EQ(details["keywords"], "stool, birch");
        EXPECT_EQ(details["private"], true);

        // Neither the password nor the service's token reaches an output
        // line, the settings or the secret store.
        std::ifstream settings(dir / "config" / "lumetra" / "defaults.json");
        const std::string kept((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
        for (const std::string* text : {&run.out, &run.err, &kept})
            for (const char* secret : {YouTubeService::kPassword, YouTubeService::kToken})
                EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in " << *text;
    }
}

// Images go to a Facebook album: the sign-in in the browser, an album
// chosen, the caption typed, every image sent in order with them.
TEST_F(ShareLines, ImagesGoToAFacebookAlbumFromTheDriversPresentLine) {
    const fs::path big = picture("stool.png", 1024, 768), small = picture("parts.png", 300, 200);
    const fs::path log = dir / "facebook.log";
    StandIn facebook({"--service", "facebook", "--log", log.string()});
    ASSERT_GT(facebook.port, 0);
    const testenv::ScopedEnv opener("BROWSER", browser().c_str());
    const std::string lines =
        "defaults set FacebookBaseURL http://" + facebook.host() +
        "\n"
        "defaults set FacebookSecret " +
        FacebookService::kAppSecret +
        "\n"
        "defaults set FacebookKey app-42\n"
        "present facebook \"" +
        big.string() + "\" \"" + small.string() +
        "\"\n"
        "expect text \"You don't have any albums\"\n"
        "tap \"Sign In\"\nadvance until idle\n"
        "expect text \"Signed in as Ada Lovelace\"\n"
        "tap \"Cut Parts\"\ntype Caption \"Birch stool\"\ntap Upload\nadvance until idle\n";
    const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    facebook.stop();

    std::vector<std::string> seen;
    const std::vector<nlohmann::json> requests = logged(log);
    for (const nlohmann::json& request : requests)
        seen.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>());
    ASSERT_EQ(seen.size(), 6u) << run.err;
    EXPECT_EQ(seen[0], "GET /dialog/oauth");
    EXPECT_EQ(seen[1], "POST /oauth/access_token");
    // The user's details and the albums are asked at once.
    EXPECT_EQ(std::set<std::string>(seen.begin() + 2, seen.begin() + 4),
              (std::set<std::string>{"GET /me", "POST /method/photos.getAlbums"}));
    EXPECT_EQ(seen[4], "POST /method/photos.upload");
    EXPECT_EQ(seen[5], "POST /method/photos.upload");
    const std::string query = requests[0]["query"];
    EXPECT_NE(query.find("client_id=app-42"), std::string::npos) << query;
    EXPECT_NE(query.find("scope=user_photos%2Cpublish_stream"), std::string::npos) << query;
    for (size_t i = 4; i < 6; ++i) {
        const nlohmann::json* caption = part(requests[i], "caption");
        const nlohmann::json* aid = part(requests[i], "aid");
        const nlohmann::json* sent = part(requests[i], "picture");
        ASSERT_TRUE(caption && aid && sent) << requests[i].dump();
        EXPECT_EQ((*caption)["content"], "Birch stool");
        EXPECT_EQ((*aid)["content"], "104");
        EXPECT_GT((*sent)["bytes"].get<long long>(), 0);
        EXPECT_EQ(requests[i]["status"], 200);
    }
    for (const std::string* text : {&run.out, &run.err})
        EXPECT_EQ(text->find(FacebookService::kToken), std::string::npos) << *text;
    // The end told as the other share screens tell it.
    EXPECT_NE(run.err.find("Facebook: 2 images were exported"), std::string::npos) << run.err;
}

// Every share screen that waits on the network has a way out that ends what
// it waits on at once: Close while the Facebook sign-in waits for the
// browser (its listener closed) or while YouTube checks the password (no
// alert after), "Cancel Upload" while an upload waits. The service answers
// none of them within the run and no timeout could end them (idle 120 s):
// right after the tap nothing is in flight.
TEST_F(ShareLines, EveryShareScreenWaitingOnTheNetworkHasAWayOut) {
    const fs::path image = picture("stool.png", 40, 30), video = file("clip.mp4", 64 * 1024);
    const fs::path idleBrowser = dir / "idle-browser.sh";
    write(idleBrowser, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(idleBrowser.c_str(), 0755), 0);
    const fs::path followingBrowser = browser();
    const std::string youTubeSignIn = "tap \"Sign In\"\ntype Username ada\ntype Password " +
                                      std::string(YouTubeService::kPassword) + "\nalert press \"Sign In\"\n";
    const struct {
        const char* name;
        const char* service;
        std::string late;  // the request the stand-in keeps waiting
        const fs::path& browser;
        std::string lines;
        const char* told;   // on standard error, or ""
        const char* after;  // shown after the way out, or ""
    } cases[] = {
        {"facebook sign-in, Close", "facebook", "", idleBrowser,
         "present facebook \"" + image.string() + "\"\ntap \"Sign In\"\nadvance 1\ntap Close\n", "", ""},
        {"facebook upload, Cancel Upload", "facebook",
         R"({"method": "POST", "path": "/method/photos.upload")", followingBrowser,
         "present facebook \"" + image.string() +
             "\"\ntap \"Sign In\"\nadvance until idle\ntap \"Cut Parts\"\ntap Upload\nadvance 1\n"
             "tap \"Cancel Upload\"\n",
         "Facebook: the upload was cancelled after 0 images", "Signed in as Ada Lovelace"},
        {"youtube sign-in check, Close", "youtube",
         R"({"method": "GET", "path": "/feeds/api/users/ada/uploads")", followingBrowser,
         "present youtube \"" + video.string() + "\"\n" + youTubeSignIn + "advance 1\ntap Close\n", "", ""},
        {"youtube upload, Cancel Upload", "youtube",
         R"({"method": "POST", "path": "/feeds/api/users/ada/uploads")", followingBrowser,
         "present youtube \"" + video.string() + "\"\n" + youTubeSignIn +
             "advance until idle\ntap Upload\nadvance 1\ntap \"Cancel Upload\"\n",
         "YouTube: the upload of ", "Signed in as ada"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(dir / "late.json", c.late.empty() ? "[]" : "[" + c.late + R"(, "delay": 60000}])");
        StandIn service({"--service", c.service, "--script", (dir / "late.json").string()});
        ASSERT_GT(service.port, 0);
        const testenv::ScopedEnv opener("BROWSER", c.browser.c_str());
        const std::string base = std::string(c.service) == "facebook" ? "Facebook" : "YouTube";
        const std::string lines =
            "defaults set NetworkIdleTimeout 120\ndefaults set NetworkRequestTimeout 600\n"
            "defaults set " +
            base + "BaseURL http://" + service.host() + "\ndefaults set FacebookSecret " +
            FacebookService::kAppSecret + "\ndefaults set FacebookKey app-42\n" + c.lines +
            "advance until idle 2\n" +
            (*c.after ? "expect text \"" + std::string(c.after) + "\"\nexpect enabled Upload\n"
                      : std::string()) +
            "texts\n";
        const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        for (const char* never : {"exported", "Cannot Connect"})
            EXPECT_EQ((run.out + run.err).find(never), std::string::npos) << never << "\n"
                                                                          << run.out << run.err;
    }
}

// Each problem of a present or type line stops the script, saying what
// is wrong.
TEST_F(ShareLines, PresentAndTypeLinesSayWhatIsWrong) {
    const std::string clip = "\"" + file("clip.mp4", 10).string() + "\"";
    const std::string missing = (dir / "missing.mp4").string();
    const struct {
        std::string lines;
        std::string problem;
    } cases[] = {
        {"present slideshow\n", "no screen is called \"slideshow\"; present shows "},
        {"present youtube\n", "youtube takes one video file, not 0"},
        {"present youtube " + clip + " " + clip + "\n", "youtube takes one video file, not 2"},
        {"present youtube " + missing + "\n", missing + ": No such file or directory"},
        {"present youtube " + clip + "\ntype Nowhere text\n",
         "no text field on the screen is called \"Nowhere\""},
        {"present youtube " + clip + "\ntype Upload text\n", "\"Upload\" is no text field"},
        {"type Title\n", "type takes its form: type NAME TEXT"},
        {"present facebook\n", "facebook takes one or more PNG pictures"},
        {"present facebook " + clip + "\n",
         (dir / "clip.mp4").string() + ": not a PNG picture lumetra can read"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun run = lumetra({"--drive", script(c.lines).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_NE(run.err.find(std::string("lumetra: ") + c.problem), std::string::npos) << run.err;
    }
    // What a failed type line would have typed (a password, say) is not repeated.
    const testprog::ProgramRun typed =
        lumetra({"--drive", script("present youtube " + clip + "\ntype Nowhere \"pass word-7\"\n").string()});
    EXPECT_EQ(typed.status, 1);
    EXPECT_EQ(typed.err.find("pass word-7"), std::string::npos) << typed.err;
    EXPECT_NE(typed.err.find("line 2: type Nowhere (the text is not shown)"), std::string::npos) << typed.err;
    // The usage lists the screens present shows.
    const testprog::ProgramRun help = lumetra({"--help"});
    EXPECT_NE(help.out.find("The screens present shows, with the files each takes: "), std::string::npos);
    EXPECT_NE(help.out.find("facebook IMAGE.png..., youtube VIDEO"), std::string::npos) << help.out;
}

}  // namespace
