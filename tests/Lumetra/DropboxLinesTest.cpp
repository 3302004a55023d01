// The Dropbox screens reached as a user reaches them: a driver script
// presents one, signs in through the browser (a stand-in that fetches the
// sign-in page and follows it back), picks a folder or a file and taps
// Export or Import, against the service's stand-in running as its own
// program, whose log then shows what was sent.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "Online/server/DropboxService.h"
#include "Online/server/ServerProcess.h"

namespace dropbox_lines_test {
namespace {

namespace fs = std::filesystem;

using onlinetest::DropboxService;
using StandIn = onlinetest::ServerProcess;

class DropboxLines : public lumetratest::LumetraFolder {
protected:
    DropboxLines() : LumetraFolder("lumetra-dropbox") {
        // The browser: fetches the page and follows it back to the
        // program, in the background as a browser runs beside it.
        write(browserPath, "#!/bin/sh\n(curl -s -L --max-redirs 3 -o /dev/null \"$1\" &)\n");
        ::chmod(browserPath.c_str(), 0755);
    }
    const std::string browserPath = (dir / "browser.sh").string();
    // The secret store's file and the caches folder, never those of whoever
    // runs the tests.
    testenv::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").c_str()};
    testenv::ScopedEnv caches{"XDG_CACHE_HOME", (dir / "cache").c_str()};
    testenv::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"};
    testenv::ScopedEnv display{"DISPLAY", nullptr};
    testenv::ScopedEnv wayland{"WAYLAND_DISPLAY", nullptr};
    testenv::ScopedEnv desktop{"XDG_CURRENT_DESKTOP", nullptr};
    testenv::ScopedEnv browserEnv{"BROWSER", browserPath.c_str()};

    static std::vector<nlohmann::json> logged(const fs::path& log) {
        std::vector<nlohmann::json> requests;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) requests.push_back(nlohmann::json::parse(line));
        return requests;
    }
    static std::string oauthToken(const nlohmann::json& request) {
        for (const nlohmann::json& pair : request["headers"])
            if (pair[0] == "Authorization")
                return DropboxService::oauthParameters(pair[1].get<std::string>())["oauth_token"];
        return "-";
    }
    std::string settings(const std::string& host) const {
        return "defaults set DropboxBaseURL http://" + host + "\ndefaults set DropboxKey " +
               DropboxService::kKey + "\ndefaults set DropboxSecret " + DropboxService::kSecret + "\n";
    }
    static void noSecretIn(const testprog::ProgramRun& run) {
        for (const std::string* text : {&run.out, &run.err})
            for (const char* secret : {DropboxService::kToken, DropboxService::kTokenSecret,
                                       DropboxService::kSecret, DropboxService::kRequestSecret})
                EXPECT_EQ(text->find(secret), std::string::npos) << secret << " in " << *text;
    }
};

// Signs in, goes into Plans, where plan.pdf is listed, and exports two
// files: the replace question comes, Replace sends plan.pdf and plan2.pdf.
TEST_F(DropboxLines, TwoFilesGoToTheChosenFolderAfterTheSignIn) {
    write(dir / "plan.pdf", "%PDF first");
    write(dir / "sheet.pdf", "%PDF second");
    const fs::path log = dir / "requests.log";
    StandIn dropbox({"--service", "dropbox", "--log", log.string()});
    ASSERT_GT(dropbox.port, 0);
    const std::string lines = settings(dropbox.host()) + "present dropbox-export \"" +
                              (dir / "plan.pdf").string() + "\" \"" + (dir / "sheet.pdf").string() +
                              "\"\n"
                              "expect text \"Not signed in\"\n"
                              "tap \"Sign In\"\nadvance until idle\n"
                              "expect text \"Signed in as Ada Lovelace\"\n"
                              "tap Plans\nadvance until idle\n"
                              "expect text plan.pdf\n"
                              "tap Export\n"
                              "expect text \"Replace existing file(s)?\"\n"
                              "alert press Replace\nadvance until idle\n";
    const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("Dropbox: exported /Plans/plan2.pdf"), std::string::npos) << run.err;
    dropbox.stop();

    std::vector<std::string> seen;
    const std::vector<nlohmann::json> requests = logged(log);
    for (const nlohmann::json& request : requests)
        seen.push_back(request["method"].get<std::string>() + " " + request["path"].get<std::string>() + " " +
                       oauthToken(request) + " " + std::to_string(request["status"].get<int>()));
    ASSERT_EQ(seen.size(), 8u) << ::testing::PrintToString(seen);
    // The account's details and the first listing go out together.
    std::sort(seen.begin() + 3, seen.begin() + 5);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "POST /1/oauth/request_token  200",
                        "GET /1/oauth/authorize - 302",
                        "POST /1/oauth/access_token RT-db-1 200",
                        "GET /1/account/info AT-db-9 200",
                        "GET /1/metadata/dropbox/ AT-db-9 200",
                        "GET /1/metadata/dropbox/Plans AT-db-9 200",
                        "PUT /1/files_put/dropbox/Plans/plan.pdf AT-db-9 200",
                        "PUT /1/files_put/dropbox/Plans/plan2.pdf AT-db-9 200",
                    }));
    EXPECT_EQ(requests[6]["body"], "%PDF first");
    EXPECT_EQ(requests[7]["body"], "%PDF second");
    noSecretIn(run);
}

// Signed in from before (the secret store kept the token): goes into
// Pictures, picks stool.png and imports it into the caches folder.
TEST_F(DropboxLines, AFileComesIntoTheCachesFolder) {
    const fs::path store = dir / "data" / "lumetra" / "secrets.json";
    fs::create_directories(store.parent_path());
    write(store, nlohmann::json({{"DropboxToken", DropboxService::kToken},
                                 {"DropboxTokenSecret", DropboxService::kTokenSecret}})
                     .dump());
    ::chmod(store.c_str(), 0600);
    const fs::path log = dir / "requests.log";
    StandIn dropbox({"--service", "dropbox", "--log", log.string()});
    ASSERT_GT(dropbox.port, 0);
    const std::string lines = settings(dropbox.host()) +
                              "present dropbox-import\nadvance until idle\n"
                              "expect text \"Signed in as Ada Lovelace\"\n"
                              "tap Pictures\nadvance until idle\n"
                              "tap stool.png\ntap Import\nadvance until idle\n";
    const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path temp = dir / "cache" / "lumetra" / "dropbox_temp";
    EXPECT_NE(run.err.find("Dropbox: imported /Pictures/stool.png as " + temp.string()), std::string::npos)
        << run.err;
    std::ifstream in(temp);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "png stool");
    dropbox.stop();
    const std::vector<nlohmann::json> requests = logged(log);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()["path"], "/1/files/dropbox/Pictures/stool.png");
    EXPECT_EQ(oauthToken(requests.back()), DropboxService::kToken);
    noSecretIn(run);
}

// No key configured: the screen says so and its buttons stay off; the tap
// that would export fails the script, and nothing reaches the service.
TEST_F(DropboxLines, WithoutTheKeysTheScreenIsDisabledAndTheScriptFails) {
    write(dir / "plan.pdf", "%PDF");
    const fs::path log = dir / "requests.log";
    StandIn dropbox({"--service", "dropbox", "--log", log.string()});
    const std::string lines = "defaults set DropboxBaseURL http://" + dropbox.host() +
                              "\npresent dropbox-export \"" + (dir / "plan.pdf").string() +
                              "\"\n"
                              "expect text \"Dropbox is not configured\"\n"
                              "tap Export\n";
    const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("the application key (the setting DropboxKey) is not configured"),
              std::string::npos)
        << run.err;
    dropbox.stop();
    EXPECT_TRUE(logged(log).empty());
}

}  // namespace
}  // namespace dropbox_lines_test
