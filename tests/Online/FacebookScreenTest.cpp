/*
 * Drives the Facebook export screen against a local HTTP server that plays the service, from
 * sign-in through album choice and upload to sign-out or Close. The fixture points the client's
 * base URL at that server and sends the sign-in address to the browser helper. Tests act through
 * the screen's methods and buttons, wait with runUntil or settle, then compare the screen's
 * controls and the delegate's counts with the requests the server recorded. Uploading needs a
 * signed-in user, a chosen album and at least one image; taking one of them away disables the
 * button.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnOnlineHttp.h"
#include "Online/vnUIFacebookExportViewController.h"
#include "Render/vnImagePNG.h"

namespace facebook_screen_test {
namespace {

using namespace vnOnline;

using onlinetest::FacebookService;
using sharetest::ScreenServices;
using Picture = vnUIFacebookExportViewController::Picture;

// Outcome of the exports as the delegate hears it. Tests wait on both members at once, because a
// run may end in either. Neither is cleared by itself: a test that exports repeatedly resets
// exported between runs.
struct Reports : vnUIFacebookViewControllerDelegate {
    int exported = 0;
    std::vector<vnSocialNetworkError> errors;
    void facebookControllerDidExport(vnUIFacebookExportViewController&) override { ++exported; }
    void facebookControllerExportFailedWithError(vnUIFacebookExportViewController&,
                                                 const vnSocialNetworkError& error) override {
        errors.push_back(error);
    }
};

// The same four bytes go into every pixel, since the tests look at the size of what arrives and
// not at its colours.
vn::Reference<Picture> picture(int width, int height) {
    vn::Reference<Picture> image(new Picture);
    image->resize(width, height);
    for (int i = 0; i < width * height; ++i) image->pixels()[i] = {200, 100, 50, 255};
    return image;
}

// The base class is constructed before the members, which lets browser take its loop. Members die
// in reverse order, so the server and the browser outlive the fixture's hold on the screen, whose
// client calls back into browser.
struct FacebookScreen : ::testing::Test, ScreenServices {
    onlinetest::Server server{"facebook"};
    sharetest::Browser browser{loop};
    std::shared_ptr<vnUIFacebookExportViewController> screen;
    Reports reports;

    FacebookScreen() {
        // Written before the screen is made, because the client its factory builds is handed these
        // defaults.
        defaults.setString("FacebookBaseURL", server.url(""));
        defaults.setString("FacebookSecret", FacebookService::kAppSecret);
        // Set on the class and not on one screen, so it also holds for the second screen that the
        // closing test builds. The server sees it again as client_id.
        vnUIFacebookExportViewController::setKey("app-42");
        // The screen takes a factory and owns the client it gets from it. The opener captures the
        // fixture, so the client must not outlive it.
        screen = std::make_shared<vnUIFacebookExportViewController>([this] {
            auto client = std::make_unique<vnHttpSocialNetworkClient>(loop, secrets, defaults);
            client->setOpener([this](const std::string& address, std::string& problem) {
                return browser.open(address, problem);
            });
            return std::unique_ptr<vnSocialNetworkClient>(std::move(client));
        });
        screen->dismiss = [this] { ++dismissals; };
        screen->delegate = &reports;
    }
    // The window belongs to the base and would outlive the members here. Dropping the screen now
    // ends its hold on callbacks that point into this fixture.
    ~FacebookScreen() override { window->setRootViewController(nullptr); }

    // The placeholder counts as an entry: without albums this returns one name, not an empty list.
    // Use haveAlbums() to tell the two apart.
    std::vector<std::string> albumNames() const {
        std::vector<std::string> names;
        for (const vnPlatform::Value& album : screen->albums()) names.push_back(album["name"].string());
        return names;
    }
    // Signs in through the browser and waits for the user's name and albums.
    // The server has answered before the screen reads the answer: with
    // albumsExpected the wait goes on until the screen lists them.
    void signIn(bool albumsExpected = true) {
        screen->signInOut();
        // The name comes from a separate answer, so being signed in is not enough to go on. A
        // failed ASSERT leaves only this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(runUntil([&] { return screen->isSignedIn() && !screen->username().empty(); }));
        // A request counts once it has a status, so one recorded but not yet answered does not end
        // the wait. An answered request from an earlier sign-in would end it at once; clear the
        // record before signing in again.
        ASSERT_TRUE(runUntil([&] {
            for (const auto& r : server.recorded())
                if (r.path == "/method/photos.getAlbums" && r.status) return true;
            return false;
        }));
        if (albumsExpected) {
            ASSERT_TRUE(runUntil([&] { return screen->haveAlbums(); }));
        }
        // When no albums are expected, nothing on the screen marks the reply as read, and this is
        // the only time it gets to arrive.
        settle();
    }
    // Copies in the order of the server's record, covering everything since it was last cleared.
    std::vector<onlinetest::Recorded> uploads() {
        std::vector<onlinetest::Recorded> sent;
        for (const auto& r : server.recorded())
            if (r.path == "/method/photos.upload") sent.push_back(r);
        return sent;
    }
    // The marker keeps a missing part distinct from one sent empty. With a repeated name the first
    // part wins.
    static std::string part(const onlinetest::Recorded& r, const std::string& name) {
        for (const onlinetest::Part& p : r.parts)
            if (p.name == name) return p.content;
        return "<none>";
    }
};

TEST_F(FacebookScreen, SigningInListsOnlyTheAlbumsThatTakeUploads) {
    show(screen);
    EXPECT_EQ(screen->permissions(), (std::vector<std::string>{"user_photos", "publish_stream"}));
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_FALSE(screen->disableView().isHidden());
    EXPECT_EQ(albumNames(), std::vector<std::string>{"You don't have any albums"});
    EXPECT_FALSE(screen->haveAlbums());

    ASSERT_NO_FATAL_FAILURE(signIn());
    const auto seen = server.recorded();
    ASSERT_FALSE(seen.empty());
    // The dialog being the first request also shows that presenting the signed-out screen asked
    // nothing of the server.
    EXPECT_EQ(seen.front().path, "/dialog/oauth");
    EXPECT_EQ(seen.front().param("client_id"), "app-42");
    // The two permissions joined by a comma, which is still percent-encoded as %2C here.
    EXPECT_EQ(seen.front().param("scope"), "user_photos%2Cpublish_stream");
    EXPECT_EQ(screen->statusLabel().text(), "Signed in as Ada Lovelace");
    EXPECT_TRUE(screen->disableView().isHidden());
    EXPECT_EQ(screen->signInOutButton().title(), "Sign Out");
    // can_upload and "normal", in the reply's order.
    EXPECT_EQ(albumNames(), (std::vector<std::string>{"Sculptures", "Cut Parts"}));
    EXPECT_TRUE(screen->haveAlbums());
    EXPECT_EQ(screen->selectedAlbumIndex(), -1) << "none chosen yet";
    // The images arrive after the screen is already up, so viewWillAppear is called by hand to
    // bring the button up to date. Signed in and with an image, only the album is missing.
    screen->exportItems = {picture(10, 10)};
    screen->viewWillAppear(false);
    EXPECT_FALSE(screen->uploadButton().isEnabled()) << "not before an album is chosen";

    // A tap on the second album's row chooses it alone.
    window->layoutIfNeeded();
    // Section 1 holds the albums, one row each in list order, so {1, 1} is the second album.
    vnPlatform::TableViewCell* row = screen->infoTable().cellForRow({1, 1});
    ASSERT_NE(row, nullptr);
    // Keeps the last button found in the row; the title check that follows makes sure it is the
    // album's.
    std::shared_ptr<vnPlatform::Button> choose;
    for (const auto& v : row->subviews())
        if (auto b = std::dynamic_pointer_cast<vnPlatform::Button>(v)) choose = b;
    ASSERT_TRUE(choose);
    EXPECT_EQ(choose->title(), "Cut Parts");
    // Goes through the button's own action instead of calling albumSelected, so the wiring from
    // row to index is tested too.
    choose->sendActions(vnPlatform::ControlEvent::TouchUpInside);
    EXPECT_EQ(screen->selectedAlbumIndex(), 1);
    EXPECT_TRUE(screen->uploadButton().isEnabled());
    for (int r = 0; r < 2; ++r) {
        vnPlatform::TableViewCell* cell = screen->infoTable().cellForRow({1, r});
        ASSERT_NE(cell, nullptr);
        // Each visible check mark adds 1 and a hidden one adds 0, so row 0 must come to 0 and the
        // chosen row 1 to 1.
        int checks = 0;
        for (const auto& v : cell->subviews())
            if (auto image = std::dynamic_pointer_cast<vnPlatform::ImageView>(v))
                checks += image->imageName() == "vnUIFacebookCheckMark.png" && !image->isHidden();
        EXPECT_EQ(checks, r == 1 ? 1 : 0) << "row " << r;
    }

    // Signing out keeps the list.
    screen->signInOut();
    settle();
    EXPECT_FALSE(screen->isSignedIn());
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_EQ(albumNames(), (std::vector<std::string>{"Sculptures", "Cut Parts"}));
    // The image is still set and the albums are still listed, so being signed out is enough to
    // disable the button.
    EXPECT_FALSE(screen->uploadButton().isEnabled());
}

TEST_F(FacebookScreen, WithoutAnAlbumThatTakesUploadsOnlyThePlaceholderShows) {
    // In the first case each album fails one half of the filter: "Wall" takes uploads but has the
    // wrong type, "Locked" has the right type but takes none. The second case has no albums at
    // all.
    const nlohmann::json cases[] = {
        nlohmann::json::array(
            {{{"name", "Wall"}, {"aid", "1"}, {"can_upload", true}, {"type", "wall"}},
             {{"name", "Locked"}, {"aid", "2"}, {"can_upload", false}, {"type", "normal"}}}),
        nlohmann::json::array(),
    };
    show(screen);
    screen->exportItems = {picture(10, 10)};
    for (const nlohmann::json& albums : cases) {
        server.facebook().albums = albums;
        // Without this, the second round's signIn would find the first round's answered albums
        // request and stop waiting too early.
        server.clearRecorded();
        // signInOut toggles, so the second round has to sign out before it can sign in. Both pass
        // false, as haveAlbums() would not turn true here.
        if (!screen->isSignedIn()) {
            ASSERT_NO_FATAL_FAILURE(signIn(false));
        } else {
            // Again, as the next sign-in asks.
            screen->signInOut();
            settle();
            ASSERT_NO_FATAL_FAILURE(signIn(false));
        }
        EXPECT_EQ(albumNames(), std::vector<std::string>{"You don't have any albums"}) << albums.dump();
        EXPECT_FALSE(screen->haveAlbums());
        window->layoutIfNeeded();
        vnPlatform::TableViewCell* row = screen->infoTable().cellForRow({1, 0});
        ASSERT_NE(row, nullptr);
        for (const auto& v : row->subviews())
            if (auto b = std::dynamic_pointer_cast<vnPlatform::Button>(v)) {
                EXPECT_FALSE(b->isEnabled());
            }
        // Goes past the disabled button. Index 0 exists in the list but is the placeholder, so the
        // selection must stay at -1.
        screen->albumSelected(0);
        EXPECT_EQ(screen->selectedAlbumIndex(), -1);
        EXPECT_FALSE(screen->uploadButton().isEnabled());
    }
}

TEST_F(FacebookScreen, EachImageGoesUpWithinTheBoundWithTheCaptionToTheChosenAlbum) {
    struct Case {
        std::string caption, sent;
    };
    // An empty field is sent as the word "Caption"; any other text goes out unchanged.
    const Case cases[] = {{"", "Caption"}, {"Birch stool, 12 parts", "Birch stool, 12 parts"}};
    show(screen);
    ASSERT_NO_FATAL_FAILURE(signIn());
    for (const Case& c : cases) {
        // One sign-in serves both cases, so the record and the counters start afresh for each;
        // otherwise the second case would count eight uploads.
        server.clearRecorded();
        dismissals = 0;
        reports.exported = 0;
        screen->exportItems = {picture(1024, 768), picture(720, 720), picture(300, 200), picture(500, 1000)};
        screen->captionField().setText(c.caption);
        screen->albumSelected(1);
        screen->upload();
        // Checked before the loop runs again: the controls must change within upload() itself, not
        // with the first reply.
        EXPECT_TRUE(screen->isUploading());
        EXPECT_FALSE(screen->closeButton().isEnabled());
        EXPECT_FALSE(screen->signInOutButton().isEnabled());
        EXPECT_TRUE(screen->statusLabel().isHidden());
        EXPECT_FALSE(screen->uploadingLabel().isHidden());
        // Waiting for either outcome lets a failed export end the wait at once, and the next line
        // then reports it.
        ASSERT_TRUE(runUntil([&] { return reports.exported > 0 || !reports.errors.empty(); }));
        EXPECT_TRUE(reports.errors.empty());
        EXPECT_EQ(reports.exported, 1);
        EXPECT_EQ(dismissals, 1) << "the screen took itself away first";
        EXPECT_FALSE(screen->isUploading());

        const std::vector<onlinetest::Recorded> sent = uploads();
        ASSERT_EQ(sent.size(), 4u) << "one upload per image, in order";
        // The longer side is brought down to 720 and the other follows: 1024x768 is scaled by
        // 720/1024, giving 768 * 0.703125 = 540, and 500x1000 becomes 360x720. Pictures already
        // within 720 keep their size; 300x200 is not enlarged.
        const std::pair<int, int> sizes[] = {{720, 540}, {720, 720}, {300, 200}, {360, 720}};
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(part(sent[i], "caption"), c.sent);
            // The album's own id travels, not its row number 1.
            EXPECT_EQ(part(sent[i], "aid"), "104");
            // Decoding the bytes from the request measures the picture that was really sent, not
            // the one the screen holds.
            const std::string png = part(sent[i], "picture");
            const vn::Reference<vnImage::Image> image =
                vnImage::readPNG(reinterpret_cast<const unsigned char*>(png.data()), png.size());
            ASSERT_TRUE(image) << "upload " << i;
            EXPECT_EQ(image->getWidth(), sizes[i].first) << "upload " << i;
            EXPECT_EQ(image->getHeight(), sizes[i].second) << "upload " << i;
        }
    }
}

TEST_F(FacebookScreen, AFailedUploadGoesToTheDelegateAndTheScreenStays) {
    show(screen);
    ASSERT_NO_FATAL_FAILURE(signIn());
    server.script("POST", "/method/photos.upload",
                  onlinetest::Reply(500, R"({"error_code": 1, "error_msg": "Unknown error"})"), 1);
    // Two pictures with the first one refused: a single recorded upload at the end shows that the
    // second was given up.
    screen->exportItems = {picture(20, 20), picture(30, 30)};
    screen->albumSelected(0);
    screen->upload();
    ASSERT_TRUE(runUntil([&] { return !reports.errors.empty(); }));
    // Gives a wrongly continued second upload time to reach the server before the uploads are
    // counted.
    settle();
    EXPECT_EQ(reports.errors.front().status, 500);
    EXPECT_EQ(reports.exported, 0);
    EXPECT_EQ(dismissals, 0);
    EXPECT_FALSE(screen->isUploading());
    EXPECT_EQ(uploads().size(), 1u) << "the rest is not sent";
    EXPECT_EQ(screen->selectedAlbumIndex(), 0) << "the list keeps its state";
    EXPECT_TRUE(screen->uploadButton().isEnabled());
    EXPECT_TRUE(screen->closeButton().isEnabled());

    // Nothing to send: no upload starts.
    screen->exportItems.clear();
    screen->viewWillAppear(false);
    EXPECT_FALSE(screen->uploadButton().isEnabled());
    // Called past the disabled button, because the method has to refuse an empty list by itself.
    screen->upload();
    EXPECT_FALSE(screen->isUploading());
}

// Close while the sign-in waits for the browser ends it: its listener on
// 127.0.0.1 is closed, so a return from the browser after it signs no one
// in, and nothing of the screen's runs on.
TEST_F(FacebookScreen, ClosingDuringTheSignInClosesItsListener) {
    std::string asked;
    // This opener only notes the address and reports success, so the sign-in stays waiting for a
    // return that the test sends by hand later.
    auto client = std::make_unique<vnHttpSocialNetworkClient>(loop, secrets, defaults);
    client->setOpener([&asked](const std::string& address, std::string&) {
        asked = address;
        return true;
    });
    // Taken before ownership moves to the screen, and used only to compare addresses.
    vnHttpSocialNetworkClient* opened = client.get();
    // The factory moves the one client out, so it can serve a single call; a second would return
    // null.
    screen = std::make_shared<vnUIFacebookExportViewController>(
        [&client] { return std::unique_ptr<vnSocialNetworkClient>(std::move(client)); });
    screen->dismiss = [this] { ++dismissals; };
    show(screen);
    ASSERT_EQ(screen->facebook(), opened);
    screen->signInOut();
    settle();
    ASSERT_FALSE(asked.empty());
    EXPECT_GT(loop.heldWork(), 0) << "the listener waits";
    // Without a '?' find gives npos, and npos + 1 wraps to 0, which leaves the whole address as
    // the query.
    const std::string query = asked.substr(asked.find('?') + 1);
    const std::string redirect = vnOnlineQueryValue(query, "redirect_uri");
    // Redirect and state are the ones the client itself gave out, so the late return below is well
    // formed and only the closed listener can stop it.
    const std::string state = vnOnlineQueryValue(query, "state");
    ASSERT_FALSE(redirect.empty()) << asked;

    screen->close();
    EXPECT_EQ(dismissals, 1);
    // Read with no loop run after close(), so the listener must be released before close()
    // returns.
    EXPECT_EQ(loop.heldWork(), 0) << "nothing of the screen runs on";
    // The browser comes back late.
    bool ended = false, refused = false;
    vnPlatform::HttpClient http(loop);
    vnPlatform::HttpHandlers handlers;
    // Both handlers set ended, so the wait finishes either way; refused tells a failed connection
    // from an answer.
    handlers.fail = [&](const std::string&) { ended = refused = true; };
    handlers.finish = [&] { ended = true; };
    http.start(vnPlatform::HttpRequest{"GET", redirect + "?code=C-fb-1&state=" + state, {}, ""},
               std::move(handlers));
    ASSERT_TRUE(runUntil([&] { return ended; }));
    EXPECT_TRUE(refused) << "the listener answered after Close";
    settle();
    EXPECT_FALSE(screen->isSignedIn());
}

}  // namespace
}  // namespace facebook_screen_test
