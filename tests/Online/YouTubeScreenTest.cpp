/*
 * Drives the YouTube export screen through sign-in and upload with a real HTTP client talking to a
 * local test server. The fixture puts the server's address in the settings and hands the screen a
 * factory for its client. Tests press the screen's controls, run the loop until the checking or
 * uploading flag falls, then compare the alerts, the recorded requests and the state of the
 * controls. An upload needs a successful sign-in first.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnUIYouTubeExportViewController.h"

namespace you_tube_screen_test {
namespace {

using namespace vnOnline;

using onlinetest::YouTubeService;
using sharetest::ScreenServices;
using vnPlatform::AlertView;

// The services are a base class, so the loop, secrets and defaults exist before the screen is
// built and outlive it. The screen is declared after the server and is therefore released before
// it.
struct YouTubeScreen : ::testing::Test, ScreenServices {
    onlinetest::Server server{"youtube"};
    std::shared_ptr<vnUIYouTubeExportViewController> screen;
    int clients = 0;

    YouTubeScreen() {
        // Set before any client exists, so that requests go to the test server.
        defaults.setString("YouTubeBaseURL", server.url(""));
        vnUIYouTubeExportViewController::setKey("dev-key-1");
        // The factory counts its calls, which lets a test prove when the client is made and that
        // it is made once.
        screen = std::make_shared<vnUIYouTubeExportViewController>(
            [this] {
                ++clients;
                return std::unique_ptr<vnVideoSharingClient>(
                    std::make_unique<vnHttpVideoSharingClient>(loop, secrets, defaults));
            },
            defaults);
        // Counts requests to close instead of closing anything, so the same screen can serve
        // several uploads in one test.
        screen->dismiss = [this] { ++dismissals; };
    }
    // Takes the screen out of the window while both are still alive; members and the base are
    // destroyed only after this body ends.
    ~YouTubeScreen() override { window->setRootViewController(nullptr); }

    // Types the name and password into the sign-in alert and presses
    // "Sign In"; waits for the check.
    void signIn(const std::string& user, const std::string& password) {
        // The same call signs out when somebody is signed in, so this helper must start from the
        // signed-out state, or no alert appears and the next assertion fails.
        screen->signInOut();
        vnUIYouTubeAccountAlert* alert = screen->accountAlert();
        ASSERT_NE(alert, nullptr);
        alert->usernameField().setText(user);
        alert->passwordField().setText(password);
        alert->dismiss(1, false);
        // A fatal assertion here leaves only this helper, not the calling test, so callers check
        // the resulting sign-in state themselves.
        ASSERT_TRUE(runUntil([&] { return !screen->isChecking(); }));
        settle();
    }
    void pressOK() {
        // Does nothing when no alert is showing.
        if (AlertView* a = alert(0)) a->dismiss(0, false);
    }
    // A file that cannot be opened reads as empty text.
    std::string fileText(const std::string& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string video(long long size) {
        const std::string path = folder.file("clip.mp4");
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        // Extends the empty file to the wanted size with zero bytes, without building the content
        // in memory. Each call reuses the one path, and O_TRUNC drops the earlier content.
        EXPECT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        return path;
    }
};

TEST_F(YouTubeScreen, TheSignInChecksTheCredentialsByTheUploadsFeedAndRemembersOnlyTheName) {
    // Stored before the screen is shown, to prove that a remembered name alone signs nobody in.
    defaults.setString("YouTubeUsername", "ada");
    show(screen);
    EXPECT_FALSE(screen->isSignedIn()) << "every run starts signed out";
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_FALSE(screen->uploadButton().isEnabled());

    // A remembered name is filled in and the password field has the focus.
    screen->signInOut();
    vnUIYouTubeAccountAlert* alert = screen->accountAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "YouTube Account");
    EXPECT_EQ(alert->usernameField().text(), "ada");
    EXPECT_TRUE(alert->passwordField().isEditing());
    EXPECT_TRUE(alert->passwordField().isSecure());
    alert->dismiss(0, false);  // Cancel
    EXPECT_EQ(screen->accountAlert(), nullptr);
    EXPECT_EQ(clients, 0) << "nothing asked of the service";

    signIn("ada", "wrong");
    // Issue 191: the alert says why, as standard error does.
    EXPECT_EQ(alerts(), std::vector<std::string>{"Cannot Connect to YouTube|" + server.host() +
                                                 " did not accept the user name or password"});
    EXPECT_FALSE(screen->isSignedIn());
    // A refused check leaves the screen without a name or password, although the stored setting
    // survives.
    EXPECT_EQ(screen->username(), "");
    EXPECT_FALSE(screen->hasPassword());
    EXPECT_EQ(defaults.getString("YouTubeUsername"), "ada") << "the setting keeps the name";
    // Closes the refusal, so that the empty alert list after the next sign-in speaks for that
    // attempt alone.
    pressOK();

    signIn("ada", YouTubeService::kPassword);
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(screen->isSignedIn());
    EXPECT_EQ(screen->statusLabel().text(), "Signed in as ada");
    EXPECT_TRUE(screen->uploadButton().isEnabled());
    EXPECT_EQ(screen->videoFeed()["feed"]["author"].string(), "ada");
    const auto seen = server.recorded();
    // One request from the refused check and one from the accepted one, hence at least two; the
    // last belongs to the accepted one.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.back().path, "/feeds/api/users/ada/uploads");
    EXPECT_EQ(seen.back().header("X-GData-Key"), "key=dev-key-1");
    // Cancelling made no client, the refused check made the first, and the accepted check used it
    // again.
    EXPECT_EQ(clients, 1) << "one service object, kept";

    // The password is in no file and no log line.
    ASSERT_TRUE(defaults.synchronize());
    for (const std::string& file : {folder.file("defaults.json"), folder.file("secrets.json")})
        EXPECT_EQ(fileText(file).find(YouTubeService::kPassword), std::string::npos) << file;
    for (const std::string& line : logLines)
        EXPECT_EQ(line.find(YouTubeService::kPassword), std::string::npos);

    // Signing out drops the password but keeps the name on the screen, unlike a refused check,
    // which clears both.
    screen->signInOut();
    EXPECT_FALSE(screen->isSignedIn());
    EXPECT_FALSE(screen->hasPassword());
    EXPECT_EQ(screen->username(), "ada");
}

TEST_F(YouTubeScreen, AnUploadSendsItsDetailsWithRisingProgressAndEndsInItsAlert) {
    struct Case {
        const char* name;
        std::string title, description, tags;
        bool makePrivate;
        bool fails;
    };
    const Case cases[] = {
        {"empty fields, public", "", "", "", false, false},
        {"typed, private", "Stool", "Cut from birch", "stool, birch", true, false},
        {"refused by the service", "Stool", "", "", false, true},
    };
    show(screen);
    // One sign-in serves all the cases, so each of them also shows that an upload, even a refused
    // one, leaves the user signed in.
    signIn("ada", YouTubeService::kPassword);
    ASSERT_TRUE(screen->isSignedIn());
    for (const Case& c : cases) {
        // Clearing the record per case lets the checks below demand exactly one request.
        server.clearRecorded();
        dismissals = 0;
        screen->exportItem = video(6 * 1024 * 1024);
        screen->titleField().setText(c.title);
        screen->descriptionField().setText(c.description);
        screen->tagsField().setText(c.tags);
        if (c.makePrivate)
            screen->setPrivate();
        else
            screen->setPublic();
        EXPECT_EQ(screen->privateButton().isHidden(), !c.makePrivate);
        EXPECT_EQ(screen->publicButton().isHidden(), c.makePrivate);
        if (c.fails) server.script("POST", "/feeds/api/users/ada/uploads", onlinetest::Reply(500, "{}"), 1);

        screen->upload();
        // The flag is already up before the loop runs again, so the upload goes on while the test
        // waits below.
        EXPECT_TRUE(screen->isUploading());
        EXPECT_FALSE(screen->progressIndicator().isHidden());
        EXPECT_FALSE(screen->signInOutButton().isEnabled());
        std::vector<float> progress;
        ASSERT_TRUE(runUntil([&] {
            // Keeps a sample only when the value changed; the empty test comes first because
            // back() needs an element.
            if (progress.empty() || progress.back() != screen->progress())
                progress.push_back(screen->progress());
            return !screen->isUploading();
        })) << c.name;
        settle();
        for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]) << c.name;
        // Neighbouring samples differ and never fall, so three or more mean a real step between
        // start and end, such as 0, 0.5 and 1.
        EXPECT_GT(progress.size(), 2u) << c.name << ": the progress rises as the video goes";
        // Holds for the refused case too: the whole video is sent, and only the answer is an
        // error.
        EXPECT_FLOAT_EQ(screen->progress(), 1.0f) << c.name;

        // Alerts read as title, bar, message; the success alert has no title, so its text starts
        // with the bar.
        EXPECT_EQ(alerts(), std::vector<std::string>{c.fails ? "There was an error exporting the video|" +
                                                                   server.host() + " answered HTTP 500"
                                                             : "|Video successfully exported"})
            << c.name;
        // Only a success closes the screen; after a failure it stays open.
        EXPECT_EQ(dismissals, c.fails ? 0 : 1) << c.name;
        EXPECT_TRUE(screen->isSignedIn()) << c.name;
        pressOK();

        const auto seen = server.recorded();
        ASSERT_EQ(seen.size(), 1u) << c.name;
        // The JSON details come first and the video second.
        ASSERT_EQ(seen[0].parts.size(), 2u) << c.name;
        EXPECT_EQ(seen[0].parts[1].filename, "clip.mp4");
        EXPECT_EQ(seen[0].parts[1].bytes(), 6 * 1024 * 1024);
        const nlohmann::json details = nlohmann::json::parse(seen[0].parts[0].content);
        // Empty fields are sent as placeholders: the refused case sends the title "Stool" with
        // "Description" and "Tag".
        EXPECT_EQ(details["title"], c.title.empty() ? "Title" : c.title) << c.name;
        EXPECT_EQ(details["description"], c.description.empty() ? "Description" : c.description) << c.name;
        EXPECT_EQ(details["keywords"], c.tags.empty() ? "Tag" : c.tags) << c.name;
        EXPECT_EQ(details["private"], c.makePrivate) << c.name;
        EXPECT_EQ(details["category"], "Entertainment");
    }

    // A file that cannot be read ends in the error alert, nothing sent.
    server.clearRecorded();
    // This path was never created, so opening it fails while the sign-in from above still holds.
    screen->exportItem = folder.file("gone.mp4");
    screen->upload();
    ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); }));
    EXPECT_EQ(alerts(),
              std::vector<std::string>{"There was an error exporting the video|cannot read the video " +
                                       screen->exportItem + ": No such file or directory"});
    EXPECT_TRUE(server.recorded().empty());
}

}  // namespace
}  // namespace you_tube_screen_test
