// The Flickr export screen reached as a user reaches it: a driver script
// presents it with two pictures, signs in through the browser (a stand-in
// that follows the sign-in page's redirect back to lumetra), fills the
// form, ticks two groups and exports, against the photo service's
// stand-in running as its own program, whose log then shows what was sent.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "LumetraSupport.h"
#include "Online/server/FlickrService.h"
#include "Online/server/ServerProcess.h"
#include "Render/vnImagePNG.h"

namespace {

namespace fs = std::filesystem;

using onlinetest::FlickrService;
using StandIn = onlinetest::ServerProcess;

// A whole Flickr export runs here between three processes: lumetra under a driver script, a local
// server in the service's place, and a shell script standing in as the browser. The fixture points
// lumetra's environment at its own folder and at that browser, makes small PNG files, and reads
// the server's log back as JSON. The export test compares that log, request by request, with the
// expected exchange, then searches output and settings for secrets. The other test needs no
// server, as its present lines fail on their files.
class FlickrLines : public lumetratest::LumetraFolder {
protected:
    FlickrLines() : LumetraFolder("lumetra-flickr") {
        // The trailing & lets the script return at once while Python follows the redirects, so a
        // caller that waits for the script is not held up by a redirect it must itself answer.
        write(
            dir / "browser.sh",
            "#!/bin/sh\n"
            "# Fetches the page and follows its redirects, in the background as a browser does.\n"
            "python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=20).read()' "
            "\"$1\" >/dev/null 2>&1 &\n");
        // The file is written as plain text and needs the execute bit before it can be started as
        // a program.
        fs::permissions(dir / "browser.sh", fs::perms::owner_all);
    }
    // The secret store's file, never a desktop keyring of whoever runs the tests.
    testenv::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    // No socket exists at this path, so a connection to the session bus fails.
    testenv::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    testenv::ScopedEnv browser{"BROWSER", (dir / "browser.sh").c_str()};

    // Gives a flat 64 by 48 PNG whose first channel is the shade, so two shades make two different
    // files. The bytes go through a string built from iterators, which keeps zero bytes.
    fs::path picture(const std::string& name, unsigned char shade) {
        vnImage::TypedImage<vnImage::Byte4> image;
        image.resize(64, 48);
        for (int i = 0; i < 64 * 48; ++i) image.pixels()[i] = {shade, 90, 30, 255};
        const std::vector<unsigned char> png = vnImage::writePNG(image);
        const fs::path path = dir / name;
        write(path, std::string(png.begin(), png.end()));
        return path;
    }
    // The log holds one JSON object per line. Blank lines are passed over, and a malformed line
    // throws out of parse and fails the test.
    std::vector<nlohmann::json> logged(const fs::path& log) {
        std::vector<nlohmann::json> requests;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
        return requests;
    }
    // Gives the field of the first part that has both the name and the field. "(none)" makes an
    // absent part show up as an ordinary mismatch. The request must hold "parts" and each part
    // "name", because operator[] on a const json cannot add a missing key.
    static std::string part(const nlohmann::json& request, const std::string& name, const char* field) {
        for (const nlohmann::json& p : request["parts"])
            if (p["name"] == name && p.contains(field)) return p[field].get<std::string>();
        return "(none)";
    }
};

TEST_F(FlickrLines, TwoPicturesGoToFlickrAndIntoTwoGroupsFromTheDriversPresentLine) {
    const fs::path log = dir / "flickr.log";
    StandIn flickr({"--service", "flickr", "--log", log.string()});
    ASSERT_GT(flickr.port, 0);
    // The address and keys are set before the screen is presented, so the sign-in goes to the
    // local server. "Cut Kits" is tapped before Sculptors, and the order of the group additions
    // checked below depends on that.
    const std::string lines =
        "defaults set FlickrBaseURL http://" + flickr.host() +
        "\n"
        "defaults set FlickrKey " +
        FlickrService::kKey + "\ndefaults set FlickrSecret " + FlickrService::kSecret +
        "\n"
        "present flickr \"" +
        picture("a.png", 200).string() + "\" \"" + picture("b.png", 60).string() +
        "\"\n"
        "expect text \"Not signed in\"\n"
        "tap \"Sign In\"\nalert press OK\nadvance until idle\n"
        "expect text \"User: ada\"\n"
        "type Title Stool\ntype Description \"Cut from birch\"\ntype Tags \"stool birch\"\n"
        "tap Public\ntap \"Cut Kits\"\ntap Sculptors\n"
        "tap Export\nadvance until idle\n";
    const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Flickr: 2 images were exported"), std::string::npos) << run.err;
    // The server is stopped before its log is read, so no more lines can be added during the
    // reading.
    flickr.stop();

    const std::vector<nlohmann::json> requests = logged(log);
    std::vector<std::string> seen;
    for (const nlohmann::json& request : requests) {
        std::string call = request["method"].get<std::string>() + " " + request["path"].get<std::string>();
        // A POST carries its API method in the body and a GET in the query, so both are joined and
        // searched as one text.
        const std::string body = request["body"].get<std::string>() + request["query"].get<std::string>();
        const size_t method = body.find("method=");
        // In "method=flickr.x&a=1" the & stands at 15, so 15 - 0 - 7 = 8 characters are taken,
        // "flickr.x". With no & after it, find gives npos, the count stays huge, and substr stops
        // at the end of the text.
        if (method != std::string::npos)
            call += " " + body.substr(method + 7, body.find('&', method) - method - 7);
        seen.push_back(call + " " + std::to_string(request["status"].get<int>()));
    }
    // The 302 is the sign-in page's redirect that the browser script follows. The four additions
    // are two photos times two groups.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "POST /services/oauth/request_token 200",
                        "GET /services/oauth/authorize 302",
                        "POST /services/oauth/access_token 200",
                        "GET /services/rest/ flickr.groups.pools.getGroups 200",
                        "POST /services/upload/ 200",
                        "POST /services/upload/ 200",
                        "POST /services/rest/ flickr.groups.pools.add 200",
                        "POST /services/rest/ flickr.groups.pools.add 200",
                        "POST /services/rest/ flickr.groups.pools.add 200",
                        "POST /services/rest/ flickr.groups.pools.add 200",
                    }));
    // The comparison above lets the test go on after a mismatch, so the size is asserted before
    // requests 1 to 9 are indexed.
    ASSERT_EQ(requests.size(), 10u);
    EXPECT_EQ(requests[1]["query"],
              std::string("oauth_token=") + FlickrService::kRequestToken + "&perms=write");
    // Requests 4 and 5 are the two uploads, and both carry the same form values. The title travels
    // as the photo part's filename, in place of a.png or b.png, and the single tap on Public is
    // expected to set all three flags.
    for (const size_t upload : {4u, 5u}) {
        const nlohmann::json& request = requests[upload];
        EXPECT_EQ(part(request, "photo", "filename"), "Stool");
        EXPECT_EQ(part(request, "description", "content"), "Cut from birch");
        EXPECT_EQ(part(request, "tags", "content"), "stool birch");
        for (const char* flag : {"is_public", "is_family", "is_friend"})
            EXPECT_EQ(part(request, flag, "content"), "1");
    }
    // "Cut Kits" was ticked first: its additions come first, each photo in upload order.
    const std::vector<std::string> pairs = {
        "photo_id=5001&group_id=10002%40N01", "photo_id=5002&group_id=10002%40N01",
        "photo_id=5001&group_id=10001%40N01", "photo_id=5002&group_id=10001%40N01"};
    // The additions are requests 6 to 9, so pair 0 is looked for in request 6 and pair 3 in
    // request 9. The @ of a group id is sent as %40 in the form body.
    for (size_t i = 0; i < pairs.size(); ++i)
        EXPECT_NE(requests[6 + i]["body"].get<std::string>().find(pairs[i]), std::string::npos)
            << requests[6 + i]["body"];

    // No output line holds a token or a secret; the settings keep no token.
    std::ifstream settings(dir / "config" / "lumetra" / "defaults.json");
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string kept((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
    for (const char* secret : {FlickrService::kToken, FlickrService::kTokenSecret,
                               FlickrService::kRequestTokenSecret, FlickrService::kSecret}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret << " in " << run.out;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret << " in " << run.err;
    }
    // kSecret is left out here because the script itself stored it with "defaults set
    // FlickrSecret"; the tokens come from signing in.
    for (const char* secret : {FlickrService::kToken, FlickrService::kTokenSecret})
        EXPECT_EQ(kept.find(secret), std::string::npos) << secret << " in the settings";
}

TEST_F(FlickrLines, PresentFlickrSaysWhatIsWrongWithItsFiles) {
    write(dir / "notes.txt", "not a picture");
    // One case gives no file at all, the other a file that exists but holds plain text, so the
    // refusal rests on the content and not on a missing path.
    const struct {
        std::string lines;
        std::string problem;
    } cases[] = {
        {"present flickr\n", "flickr takes one or more PNG images, not 0"},
        {"present flickr \"" + (dir / "notes.txt").string() + "\"\n",
         (dir / "notes.txt").string() + " is no PNG image flickr can export"},
    };
    for (const auto& c : cases) {
        const testprog::ProgramRun run = lumetra({"--drive", script(c.lines).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << c.lines;
        EXPECT_NE(run.err.find("lumetra: " + c.problem), std::string::npos) << run.err;
    }
    // The help must show the same form of the present line that the cases above use.
    const testprog::ProgramRun help = lumetra({"--help"});
    EXPECT_NE(help.out.find("flickr IMAGE.png..."), std::string::npos) << help.out;
}

}  // namespace
