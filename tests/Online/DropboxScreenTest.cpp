/*
 * Drives the Dropbox export and import screens as a user would, by choosing rows and calling the
 * button actions, against a local server that plays the service. The fixture gives each screen a
 * factory for real HTTP clients, a recording delegate and a dismiss hook that merely counts. A
 * test presents the screen, waits until its answers are in, acts, and waits again for the busy
 * state to end before it looks at labels, delegate strings and the requests the server saw. The
 * application key is shared by all screens, so the fixture sets it for each test and clears it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnUIDropboxExportViewController.h"
#include "Online/vnUIDropboxImportViewController.h"

namespace dropbox_screen_test {
namespace {

using namespace vnOnline;

using onlinetest::DropboxService;
using Entry = vnUIDropboxViewController::Entry;

// Turns each delegate call into one string, so a single comparison checks the kind, the detail,
// the order and the absence of further calls. Failures keep their status alone, as in
// "exportFailed:507".
struct DelegateRecord : vnUIDropboxViewControllerDelegate {
    std::vector<std::string> heard;
    void dropboxControllerDidExportFile(const std::string& path) override {
        heard.push_back("exported:" + path);
    }
    void dropboxControllerExportFailedWithError(const vnCloudStorageError& e) override {
        heard.push_back("exportFailed:" + std::to_string(e.status));
    }
    void dropboxControllerDidImportFile(const std::string& local, const std::string& name) override {
        heard.push_back("imported:" + local + "|" + name);
    }
    void dropboxControllerImportFailedWithError(const vnCloudStorageError& e) override {
        heard.push_back("importFailed:" + std::to_string(e.status));
    }
};

struct DropboxScreen : ::testing::Test, sharetest::ScreenServices {
    onlinetest::Server server{"dropbox"};
    sharetest::Browser browser{loop};
    DelegateRecord record;
    // Counts the clients the factory has made, which shows whether a screen asked for one at all.
    int sessions = 0;

    DropboxScreen() {
        defaults.setString("DropboxBaseURL", server.url(""));
        vnUIDropboxViewController::setKey(DropboxService::kKey, DropboxService::kSecret);
    }
    // The window gives up the screen first, while the record that the screen's delegate points to
    // is still alive; members go after this body has run. The key is static, so it would otherwise
    // carry over into the next test.
    ~DropboxScreen() override {
        window->setRootViewController(nullptr);
        vnUIDropboxViewController::setKey("", "");
    }

    // The returned function captures the fixture, and every client it makes shares the fixture's
    // loop, secret store and defaults. Tokens stored by signedIn() thus reach a client that the
    // screen creates later.
    vnUIDropboxViewController::ClientFactory factory() {
        return [this](const std::string& key, const std::string& secret) {
            ++sessions;
            auto client = std::make_unique<vnHttpCloudStorageClient>(key, secret, loop, secrets, defaults);
            client->setOpener([this](const std::string& address, std::string& problem) {
                return browser.open(address, problem);
            });
            return std::unique_ptr<vnCloudStorageClient>(std::move(client));
        };
    }
    void signedIn() {
        secrets.set("DropboxToken", DropboxService::kToken);
        secrets.set("DropboxTokenSecret", DropboxService::kTokenSecret);
    }
    template <typename Screen>
    void present(const std::shared_ptr<Screen>& screen) {
        // Delegate and dismiss hook are set before the screen is shown, so nothing it reports from
        // then on is missed. The hook leaves the screen in place, which lets a test go on using it
        // after a finished export or import.
        screen->delegate = &record;
        screen->dismiss = [this] { ++dismissals; };
        show(screen);
        listed(*screen);
    }
    // Until both the account's and the folder's answers came (in either
    // order) when signed in.
    void listed(const vnUIDropboxViewController& screen) {
        // Signed out, it is enough that nothing is awaited. Signed in, the user name and at least
        // one row must be there too. A folder with no rows to show would never meet this, so after
        // moving into a folder the tests wait on isWaiting() instead.
        ASSERT_TRUE(runUntil([&] {
            return !screen.isWaiting() && (!screen.signedIn() || !screen.username().empty()) &&
                   (!screen.signedIn() || !screen.folders().empty() || !screen.files().empty());
        }));
        settle();
    }
    // Chooses the row with this name.
    void choose(vnUIDropboxViewController& screen, const std::string& name) {
        // The table shows folders first and files after them, and the joined list copies that
        // order to turn a name into a row. At the top folder Pictures is row 0, Plans row 1 and
        // a.PNG row 2.
        std::vector<Entry> rows = screen.folders();
        rows.insert(rows.end(), screen.files().begin(), screen.files().end());
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name) {
                screen.infoTable().selectRow({0, int(i)});
                // It leaves at once, so a name occurring twice selects the first match and a found
                // row never reaches the failure below.
                return;
            }
        ADD_FAILURE() << "no row " << name;
    }
    std::vector<std::string> names(const std::vector<Entry>& entries) const {
        std::vector<std::string> out;
        for (const Entry& e : entries) out.push_back(e.name);
        return out;
    }
    std::string localFile(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST(DropboxNames, EachExportItemIsNamedFromTheFieldWithItsNumberBeforeTheExtension) {
    struct Case {
        const char* text;
        size_t count;
        std::vector<std::string> names;
    };
    // The first item keeps the name as typed and numbering starts at 2. The number goes before the
    // last dot alone, so "kit.v2.png" gives "kit.v22.png". A leading dot does not start an
    // extension, so ".profile" gets its number at the end.
    const Case cases[] = {
        {"plan.pdf", 3, {"plan.pdf", "plan2.pdf", "plan3.pdf"}},
        {"notes", 2, {"notes", "notes2"}},
        {"image.png", 1, {"image.png"}},
        {"kit.v2.png", 2, {"kit.v2.png", "kit.v22.png"}},
        {".profile", 2, {".profile", ".profile2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vnUIDropboxExportViewController::targetNames(c.text, c.count), c.names) << c.text;
}

TEST_F(DropboxScreen, TheBrowserListsFoldersAndValidFilesAndNavigates) {
    signedIn();
    auto screen = std::make_shared<vnUIDropboxExportViewController>(factory());
    present(screen);
    EXPECT_EQ(sessions, 1);
    // The list holds "png" in lower case, yet a.PNG is shown below: the extension filter ignores
    // case.
    EXPECT_EQ(screen->validFileExtensions, std::vector<std::string>{"png"});
    EXPECT_EQ(screen->filenameField().text(), "image.png");
    EXPECT_EQ(screen->statusLabel().text(), "Signed in as Ada Lovelace");
    EXPECT_EQ(screen->signInOutButton().title(), "Sign Out");
    EXPECT_TRUE(screen->disableView().isHidden());
    EXPECT_EQ(names(screen->folders()), (std::vector<std::string>{"Pictures", "Plans"}));
    EXPECT_EQ(screen->files(), (std::vector<Entry>{Entry{"a.PNG", "/a.PNG"}})) << "b.jpg is not listed";
    // Two folders and the one file that passes the filter.
    EXPECT_EQ(screen->infoTable().numberOfRows(0), 3);
    EXPECT_FALSE(screen->parentFolderButton().isEnabled());
    EXPECT_TRUE(screen->currentFolderLabel().isHidden());
    EXPECT_FALSE(screen->activityIndicator().isAnimating());
    EXPECT_TRUE(screen->uploadButton().isEnabled());

    // A file row fills the name field; a folder row goes into the folder.
    choose(*screen, "a.PNG");
    // Choosing the file keeps its full path as the selection but puts the bare name in the field.
    EXPECT_EQ(screen->selectedFile(), "/a.PNG");
    EXPECT_EQ(screen->filenameField().text(), "a.PNG");
    choose(*screen, "Pictures");
    // The current folder changes with the tap, while the rows stay those of the old folder until
    // the answer comes. The selection is dropped at the same moment, as it belonged to the folder
    // being left.
    EXPECT_EQ(screen->currentFolder(), "/Pictures");
    EXPECT_EQ(screen->selectedFile(), "");
    EXPECT_TRUE(screen->isWaiting());
    EXPECT_TRUE(screen->activityIndicator().isAnimating());
    EXPECT_EQ(names(screen->folders()), (std::vector<std::string>{"Pictures", "Plans"}))
        << "until the answer";
    ASSERT_TRUE(runUntil([&] { return !screen->isWaiting(); }));
    EXPECT_TRUE(screen->folders().empty());
    EXPECT_EQ(names(screen->files()), std::vector<std::string>{"stool.png"});
    EXPECT_FALSE(screen->currentFolderLabel().isHidden());
    // The label shows the folder's name without the leading slash, and it is hidden at the top,
    // where there is no name to show.
    EXPECT_EQ(screen->currentFolderLabel().text(), "Pictures");
    EXPECT_TRUE(screen->parentFolderButton().isEnabled());

    screen->parentFolder();
    ASSERT_TRUE(runUntil([&] { return !screen->isWaiting(); }));
    EXPECT_EQ(screen->currentFolder(), "/");
    EXPECT_FALSE(screen->parentFolderButton().isEnabled());

    // Signing out empties the list at once.
    screen->signInOut();
    // No loop turn lies between the sign-out and these checks, so the list must be emptied by the
    // call itself and not by a later answer.
    EXPECT_TRUE(screen->folders().empty());
    EXPECT_TRUE(screen->files().empty());
    EXPECT_EQ(screen->infoTable().numberOfRows(0), 0);
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_EQ(screen->signInOutButton().title(), "Sign In");
    EXPECT_FALSE(screen->disableView().isHidden());
    EXPECT_FALSE(screen->uploadButton().isEnabled());
    EXPECT_EQ(secrets.get("DropboxToken"), "");
}

TEST_F(DropboxScreen, SigningInThroughTheClientsPanelOpensTheBrowserAtTheCurrentFolder) {
    auto screen = std::make_shared<vnUIDropboxImportViewController>(factory(), folder.path.string());
    screen->validFileExtensions = {"pdf"};
    present(screen);
    EXPECT_FALSE(screen->signedIn());
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_FALSE(screen->disableView().isHidden());
    EXPECT_TRUE(server.recorded().empty()) << "nothing asked while signed out";

    screen->signInOut();
    EXPECT_EQ(alerts().size(), 1u) << "the client's sign-in panel";
    ASSERT_TRUE(runUntil([&] { return screen->signedIn(); }));
    // Being signed in comes before the account name and the listing have arrived, so a second wait
    // is needed before the labels and rows are read.
    listed(*screen);
    EXPECT_TRUE(alerts().empty());
    EXPECT_EQ(screen->statusLabel().text(), "Signed in as Ada Lovelace");
    EXPECT_EQ(names(screen->folders()), (std::vector<std::string>{"Pictures", "Plans"}));
    EXPECT_TRUE(screen->files().empty()) << "no pdf at the top";
    ASSERT_EQ(browser.opened.size(), 1u);
    EXPECT_NE(browser.opened[0].find("/1/oauth/authorize?oauth_token=RT-db-1"), std::string::npos);
    for (const std::string& line : logLines) EXPECT_EQ(line.find(DropboxService::kToken), std::string::npos);
}

TEST_F(DropboxScreen, ExportingNamesEachItemAndAsksBeforeReplacingAListedFile) {
    signedIn();
    auto screen = std::make_shared<vnUIDropboxExportViewController>(factory());
    screen->validFileExtensions = {"pdf"};
    // Replaces the "image.png" that the field shows by default, and has to be set before the
    // screen is presented.
    screen->defaultFilename = "plan.pdf";
    screen->exportItems = {localFile("one.pdf", "first"), localFile("two.pdf", "second"),
                           localFile("three.pdf", "third")};
    present(screen);
    EXPECT_EQ(screen->filenameField().text(), "plan.pdf");
    choose(*screen, "Plans");
    ASSERT_TRUE(runUntil([&] { return !screen->isWaiting(); }));
    ASSERT_EQ(names(screen->files()), std::vector<std::string>{"plan.pdf"});

    // "plan.pdf" is listed: the question comes, and Cancel sends nothing.
    server.clearRecorded();
    screen->upload();
    EXPECT_EQ(alerts(), std::vector<std::string>{"Warning|Replace existing file(s)?"});
    ASSERT_NE(screen->replaceAlert(), nullptr);
    EXPECT_EQ(screen->replaceAlert()->buttonTitle(0), "Cancel");
    EXPECT_EQ(screen->replaceAlert()->buttonTitle(1), "Replace");
    screen->replaceAlert()->dismiss(0, false);
    // Gives a wrongly started upload several turns in which to reach the server.
    for (int pass = 0; pass < 10; ++pass) loop.runOnce(0.01);
    EXPECT_TRUE(server.recorded().empty());
    EXPECT_FALSE(screen->isUploading());

    // The three targets are plan.pdf, plan2.pdf and plan3.pdf. One of them being listed is enough
    // to bring the question, and the answer covers the whole batch.
    screen->upload();
    screen->replaceAlert()->dismiss(1, false);
    EXPECT_TRUE(screen->isUploading());
    EXPECT_FALSE(screen->uploadButton().isEnabled());
    EXPECT_FALSE(screen->signInOutButton().isEnabled());
    // Close is the one button here that stays usable during an upload; starting another upload or
    // signing out must wait.
    EXPECT_TRUE(screen->closeButton().isEnabled());
    EXPECT_FALSE(screen->uploadingLabel().isHidden());
    EXPECT_FALSE(screen->progressIndicator().isHidden());
    EXPECT_TRUE(screen->statusLabel().isHidden());
    ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); }));
    settle();
    // The delegate hears once for the whole batch, with the path of the last file, and the screen
    // is dismissed once.
    EXPECT_EQ(record.heard, std::vector<std::string>{"exported:/Plans/plan3.pdf"});
    EXPECT_EQ(dismissals, 1);
    std::vector<std::string> stored;
    // Pairing path and body shows that each item went under its own name and in the order of
    // exportItems.
    for (const onlinetest::Recorded& seen : server.recorded())
        if (seen.method == "PUT") stored.push_back(seen.path + "=" + seen.body);
    EXPECT_EQ(stored, (std::vector<std::string>{"/1/files_put/dropbox/Plans/plan.pdf=first",
                                                "/1/files_put/dropbox/Plans/plan2.pdf=second",
                                                "/1/files_put/dropbox/Plans/plan3.pdf=third"}));
}

TEST_F(DropboxScreen, ANameNotListedGoesAtOnceAndAFailedUploadKeepsTheScreenOpen) {
    signedIn();
    auto screen = std::make_shared<vnUIDropboxExportViewController>(factory());
    screen->exportItems = {localFile("a.txt", "A"), localFile("b.txt", "B")};
    present(screen);
    ASSERT_EQ(names(screen->files()), std::vector<std::string>{"a.PNG"});

    // Differs from a.PNG in case only, and notes has no valid extension:
    // neither asks.
    struct Case {
        const char* text;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"A.png", {"/A.png", "/A2.png"}},
        {"notes", {"/notes", "/notes2"}},
    };
    // The same screen serves both cases, as a finished export merely raises the dismissal count
    // here.
    for (const Case& c : cases) {
        server.clearRecorded();
        record.heard.clear();
        screen->filenameField().setText(c.text);
        screen->upload();
        EXPECT_TRUE(alerts().empty()) << c.text;
        ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); })) << c.text;
        settle();
        std::vector<std::string> stored;
        // The service's prefix is cut off, so "/1/files_put/dropbox/A2.png" is compared as
        // "/A2.png".
        for (const onlinetest::Recorded& seen : server.recorded())
            if (seen.method == "PUT")
                stored.push_back(seen.path.substr(std::string("/1/files_put/dropbox").size()));
        EXPECT_EQ(stored, c.paths) << c.text;
        EXPECT_EQ(record.heard, std::vector<std::string>{"exported:" + c.paths.back()});
    }

    // The service refuses the first file: the rest is dropped and the
    // screen stays, ready again.
    dismissals = 0;
    record.heard.clear();
    // Cleared so that the count of one below proves c2.png, the second item's name, was never sent
    // after c.png was refused.
    server.clearRecorded();
    server.script("PUT", "/1/files_put/dropbox/c.png", onlinetest::Reply(507, R"({"error":"Over quota"})"),
                  1);
    screen->filenameField().setText("c.png");
    screen->upload();
    ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); }));
    settle();
    EXPECT_EQ(record.heard, std::vector<std::string>{"exportFailed:507"});
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(screen->pendingNames().empty());
    EXPECT_EQ(server.recorded().size(), 1u);
    EXPECT_TRUE(screen->uploadButton().isEnabled());
    EXPECT_TRUE(screen->uploadingLabel().isHidden());
}

TEST_F(DropboxScreen, ImportWritesTheChosenFileToDropboxTempInTheCachesFolder) {
    signedIn();
    const std::string caches = folder.file("caches");
    std::filesystem::create_directories(caches);
    auto screen = std::make_shared<vnUIDropboxImportViewController>(factory(), caches);
    present(screen);
    const std::string temp = (std::filesystem::path(caches) / "dropbox_temp").string();
    EXPECT_EQ(screen->tempFile(), temp);
    EXPECT_EQ(screen->downloadButton().title(), "Import");
    EXPECT_FALSE(screen->downloadButton().isEnabled()) << "no file chosen";
    choose(*screen, "a.PNG");
    EXPECT_TRUE(screen->downloadButton().isEnabled());

    // A download that is cancelled turns the button back.
    server.script("GET", "/1/files/dropbox/a.PNG", onlinetest::Reply(200, "late", "image/png").delayed(300),
                  1);
    // Drops the requests made while the screen was filling. The later wait for a recorded request
    // would otherwise end at once on one of those.
    server.clearRecorded();
    screen->download();
    EXPECT_TRUE(screen->isDownloading());
    EXPECT_EQ(screen->downloadButton().title(), "Cancel Download");
    // The button stays enabled during a download because it doubles as the cancel button, while
    // signing out is blocked.
    EXPECT_TRUE(screen->downloadButton().isEnabled());
    EXPECT_FALSE(screen->signInOutButton().isEnabled());
    EXPECT_FALSE(screen->downloadingLabel().isHidden());
    for (int pass = 0; pass < 5; ++pass) loop.runOnce(0.01);
    // Calling download() while one is running cancels it; the same call starts a new one further
    // down.
    screen->download();
    EXPECT_FALSE(screen->isDownloading());
    EXPECT_EQ(screen->downloadButton().title(), "Import");
    // The late answer was sent, and nobody heard it.
    ASSERT_TRUE(runUntil([&] { return !server.recorded().empty(); }));
    for (int pass = 0; pass < 10; ++pass) loop.runOnce(0.01);
    EXPECT_TRUE(record.heard.empty());
    EXPECT_EQ(screen->downloadButton().title(), "Import");

    // An old file there goes first; the new one arrives whole.
    std::ofstream(temp) << "old import";
    // The delayed answer was scripted for one request, so this download gets the content the
    // service holds.
    screen->download();
    ASSERT_TRUE(runUntil([&] { return !screen->isDownloading(); }));
    settle();
    // The delegate gets the local file and the path in the service, which it needs to learn the
    // name because the local file is always called dropbox_temp.
    EXPECT_EQ(record.heard, std::vector<std::string>{"imported:" + temp + "|/a.PNG"});
    EXPECT_EQ(dismissals, 1);
    std::ifstream in(temp);
    std::stringstream all;
    all << in.rdbuf();
    // The old text is longer than the new one, so writing over it without removing it first would
    // leave "png amport".
    EXPECT_EQ(all.str(), "png a");

    // A failed download tells the delegate and keeps the screen.
    record.heard.clear();
    // The file disappears from the service while the screen still has it selected, so the download
    // is asked for and refused with 404.
    server.dropbox().files.erase("/a.PNG");
    screen->download();
    ASSERT_TRUE(runUntil([&] { return !screen->isDownloading(); }));
    EXPECT_EQ(record.heard, std::vector<std::string>{"importFailed:404"});
    // Still the one dismissal from the successful import above; the failure added none.
    EXPECT_EQ(dismissals, 1);
}

TEST_F(DropboxScreen, WithoutAKeyOrSecretTheScreenSaysSoAndStaysDisabled) {
    const std::pair<const char*, const char*> cases[] = {{"", "db-secret"}, {"db-key", ""}};
    for (const auto& [key, secret] : cases) {
        logLines.clear();
        sessions = 0;
        // Valid tokens are stored on purpose: even with them, a missing key or secret must keep
        // the screen from making a client.
        signedIn();
        vnUIDropboxViewController::setKey(key, secret);
        auto screen = std::make_shared<vnUIDropboxImportViewController>(factory(), folder.path.string());
        present(screen);
        EXPECT_FALSE(screen->isConfigured());
        // The factory is never called, so there is no client and nothing that could send a
        // request.
        EXPECT_EQ(sessions, 0);
        EXPECT_EQ(screen->restClient(), nullptr);
        EXPECT_EQ(screen->statusLabel().text(), "Dropbox is not configured");
        EXPECT_FALSE(screen->signInOutButton().isEnabled());
        EXPECT_FALSE(screen->downloadButton().isEnabled());
        EXPECT_FALSE(screen->disableView().isHidden());
        EXPECT_TRUE(screen->closeButton().isEnabled());
        // Both actions are called directly, past their disabled buttons, and must do nothing by
        // themselves: no request goes out and no second log line appears.
        screen->signInOut();
        screen->download();
        EXPECT_TRUE(server.recorded().empty());
        ASSERT_EQ(logLines.size(), 1u);
        // The log names the setting that is missing. With an empty key that is "DropboxKey"; with
        // a key but no secret it is "DropboxSecret".
        EXPECT_NE(logLines[0].find(*key ? "DropboxSecret" : "DropboxKey"), std::string::npos) << logLines[0];
        // Closing has to work without a client, or the user could not leave the disabled screen.
        screen->close();
        EXPECT_EQ(dismissals, 1);
        dismissals = 0;
    }
}

}  // namespace
}  // namespace dropbox_screen_test
