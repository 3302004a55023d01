/*
 * Drives the Flickr export screen against a local server that plays the service, from the browser
 * sign-in to photo uploads and the group additions that follow them. The fixture builds client,
 * presenter and screen as one set: the screen gets the client through the presenter and reports
 * back to it, and the presenter keeps what it hears as strings. Tests compare that log, the
 * screen's controls and the server's record. Images, ticks and privacy must be set before
 * upload(), because the same call cancels an export that is already running.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnImage.h"
#include "Online/OnlineTestServer.h"
#include "Online/ShareTestSupport.h"
#include "Online/vnPhotoSharingClient.h"
#include "Online/vnUIFlickrExportViewController.h"
#include "Platform/vnPlatformNotificationCenter.h"

namespace flickr_screen_test {
namespace {

using namespace vnOnline;

using onlinetest::FlickrService;
using vnPlatform::AlertView;

// The typed pointer is kept for writing the pixels, while the reference owns the image from the
// start. That leaves nothing to free here.
vn::Reference<vnImage::Image> picture(unsigned char shade) {
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    vn::Reference<vnImage::Image> result(image);
    image->resize(32, 24);
    for (int i = 0; i < 32 * 24; ++i) image->pixels()[i] = {shade, 80, 40, 255};
    return result;
}

// Success reply for the tests that hold an upload open: they send it delayed and cancel while it
// is pending.
const char* const kUploadOK = "<rsp stat=\"ok\"><photoid>77</photoid></rsp>";

// The presenter: the client as the screen's data source, and a delegate
// that notes what it hears and drops the authorisation on sign-out.
struct Presenter : vnUIFlickrViewControllerDataSource, vnUIFlickrViewControllerDelegate {
    // Not owned. The client has to stay alive for as long as the screen can ask the presenter for
    // it.
    vnHttpPhotoSharingClient& client;
    // Callbacks in the order they came. Tests often compare the whole list, so an unexpected extra
    // callback fails them too.
    std::vector<std::string> heard;
    // The outcome callbacks are assignable members, not virtual methods. They capture this, so a
    // copied presenter would write into the log of the original.
    explicit Presenter(vnHttpPhotoSharingClient& c) : client(c) {
        flickrControllerDidExport = [this] { heard.push_back("exported"); };
        flickrControllerExportFailedWithError = [this](const vnPhotoSharingError& e) {
            heard.push_back("export failed: " + e.message);
        };
        flickrControllerDidExportWithGroupError = [this](const vnPhotoSharingError& e) {
            heard.push_back("group error: " + e.message);
        };
    }
    vnPhotoSharingClient& flickrControllerContext() override { return client; }
    std::string flickrControllerUsername() override { return client.username(); }
    void flickrControllerDidSignOut() override {
        heard.push_back("signed out");
        // The screen only reports the sign-out; dropping the authorisation happens here. The
        // sign-in test relies on it when it finds the stored token empty.
        client.signOut();
    }
};

// Members die in reverse order: the screen goes before the presenter, the client and the
// notification centre, which it refers to.
struct FlickrScreen : ::testing::Test, sharetest::ScreenServices {
    onlinetest::Server server{"flickr"};
    sharetest::Browser browser{loop};
    vnPlatform::NotificationCenter centre;
    std::unique_ptr<vnHttpPhotoSharingClient> client;
    std::unique_ptr<Presenter> presenter;
    std::shared_ptr<vnUIFlickrExportViewController> screen;

    FlickrScreen() {
        defaults.setString("FlickrBaseURL", server.url(""));
        // Tests start signed in. One that needs the signed-out state removes the token and builds
        // the set again.
        make(true);
    }
    // The window lives in the base and would otherwise hold the screen after the presenter and
    // client are gone.
    ~FlickrScreen() override { window->setRootViewController(nullptr); }

    // Replaces client, presenter and screen together. With false it leaves the stored secrets as
    // they are, so the caller has to remove FlickrToken first to get a signed-out client.
    void make(bool signedIn) {
        if (signedIn) {
            secrets.set("FlickrToken", FlickrService::kToken);
            secrets.set("FlickrTokenSecret", FlickrService::kTokenSecret);
            secrets.set("FlickrUsername", FlickrService::kUser);
        }
        // Window and fixture both let go of the old screen before the objects it points to are
        // replaced below.
        if (screen) window->setRootViewController(nullptr);
        screen = nullptr;
        client = std::make_unique<vnHttpPhotoSharingClient>(loop, secrets, defaults, centre);
        client->setKey(FlickrService::kKey, FlickrService::kSecret);
        presenter = std::make_unique<Presenter>(*client);
        screen = std::make_shared<vnUIFlickrExportViewController>(centre);
        // Two images by default; tests that count photos or additions build on this or set their
        // own list.
        screen->exportItems = {picture(200), picture(100)};
        screen->tags = "lumetra cardboard";
        screen->dataSource = presenter.get();
        screen->delegate = presenter.get();
        screen->dismiss = [this] { ++dismissals; };
        screen->openURL = [this](const std::string& address, std::string& problem) {
            return browser.open(address, problem);
        };
    }
    // Shown, with the groups fetched when signed in.
    void present() {
        show(screen);
        // The list has an entry even without groups, so [0] is valid. The placeholder has an empty
        // nsid, and a filled one means the real groups have arrived. Signed out, no groups are
        // fetched and there is nothing to wait for.
        if (client->hasAuthToken()) {
            ASSERT_TRUE(runUntil([&] { return !screen->groups()[0].nsid.empty(); }, 200));
        }
        settle();
    }
    // Stands in for a tap on a group's row: the screen reads the index from the sender's tag, so
    // the row need not be in view. A second call with the same index takes the tick back.
    void tick(int index) {
        vnPlatform::Button sender;
        sender.setTag(index);
        screen->groupSelected(sender);
    }
    // For exports that start at once. A private export to a ticked group first asks in an alert,
    // during which isUploading() is false, so this would return with nothing sent.
    void exportAndWait() {
        screen->upload();
        ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); }));
        settle();
    }
    std::vector<std::string> groupNames() const {
        std::vector<std::string> names;
        for (const auto& g : screen->groups()) names.push_back(g.name);
        return names;
    }
};

TEST_F(FlickrScreen, SignsInThroughTheBrowserThenShowsTheUserAndTheGroups) {
    // The fixture has already built a signed-in set, so the token is removed and the set rebuilt
    // before the screen is first shown.
    secrets.remove("FlickrToken");
    make(false);
    present();
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_EQ(screen->signInOutButton().title(), "Sign In");
    EXPECT_FALSE(screen->disableView().isHidden());
    EXPECT_FALSE(screen->uploadButton().isEnabled());
    EXPECT_EQ(groupNames(), std::vector<std::string>{"You don't belong to any groups"});
    EXPECT_EQ(screen->tagsField().text(), "lumetra cardboard");

    // Cancel asks nothing of the service.
    screen->signInOut();
    ASSERT_NE(screen->alert(), nullptr);
    EXPECT_EQ(alerts(),
              std::vector<std::string>{
                  "|We will now open your web browser so you can sign in and authorize this application"});
    EXPECT_EQ(screen->alert()->buttonTitle(0), "Cancel");
    EXPECT_EQ(screen->alert()->buttonTitle(1), "OK");
    screen->alert()->dismiss(0, false);
    // The condition is never true, so this just runs the loop for a while. It gives a wrongly
    // started sign-in time to show up in the two checks that follow.
    runUntil([] { return false; }, 10);
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_TRUE(server.recorded().empty());

    screen->signInOut();
    screen->alert()->dismiss(1, false);
    // Two entries can only be the real groups, as the placeholder list has one.
    ASSERT_TRUE(runUntil([&] { return screen->groups().size() == 2; }));
    settle();
    ASSERT_EQ(browser.opened.size(), 1u);
    // The address must ask for write permission, which uploading photos needs.
    EXPECT_NE(browser.opened[0].find("perms=write"), std::string::npos) << browser.opened[0];
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Sculptors", "Cut Kits"}));
    EXPECT_EQ(screen->statusLabel().text(), "User: ada");
    EXPECT_EQ(screen->signInOutButton().title(), "Sign Out");
    EXPECT_TRUE(screen->disableView().isHidden());
    EXPECT_TRUE(screen->uploadButton().isEnabled());

    // Signing out keeps the groups and the ticks.
    tick(1);
    screen->signInOut();
    EXPECT_EQ(presenter->heard, std::vector<std::string>{"signed out"});
    EXPECT_EQ(screen->statusLabel().text(), "Not signed in");
    EXPECT_EQ(screen->signInOutButton().title(), "Sign In");
    EXPECT_FALSE(screen->uploadButton().isEnabled());
    EXPECT_EQ(screen->groups().size(), 2u);
    // Ticks are kept as indexes into the group list, not as names or ids.
    EXPECT_EQ(screen->selectedGroups(), std::vector<int>{1});
    EXPECT_EQ(secrets.get("FlickrToken"), "");
}

TEST_F(FlickrScreen, EachPrivacyLevelSendsItsFlagsAndAnEmptyTitleUploadsAsTitle) {
    // One way to choose a level, the number the screen gives it, and what the service must receive
    // for it.
    struct Case {
        void (vnUIFlickrExportViewController::*choose)();
        unsigned level;
        const char* flags;  // is_public, is_family, is_friend
    };
    const Case cases[] = {
        {&vnUIFlickrExportViewController::setPublic, 1, "111"},
        {&vnUIFlickrExportViewController::setPrivate, 0, "000"},
        {&vnUIFlickrExportViewController::setFamily, 2, "010"},
        {&vnUIFlickrExportViewController::setFriends, 3, "001"},
        {&vnUIFlickrExportViewController::setFamilyAndFriends, 4, "011"},
    };
    present();
    // A new screen starts at level 0, private. Setting public first in the table makes the later
    // return to 0 a real change.
    EXPECT_EQ(screen->privacy(), 0u);
    // One image per export, so the last photo on the server is the one just sent.
    screen->exportItems = {picture(200)};
    screen->descriptionField().setText("A stool");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ((*screen).*c.choose)();
        EXPECT_EQ(screen->privacy(), c.level);
        // Five buttons share the place, one per level, and just the chosen level's may be visible.
        for (unsigned level = 0; level < 5; ++level)
            EXPECT_EQ(screen->privacyButton(level).isHidden(), level != c.level) << level;
        exportAndWait();
        ASSERT_FALSE(server.flickr().photos.empty());
        const FlickrService::Photo& photo = server.flickr().photos.back();
        // The three flags are strings of one digit, joined in the order public, family, friend:
        // family alone gives "0" + "1" + "0" = "010".
        EXPECT_EQ(photo.isPublic + photo.isFamily + photo.isFriend, c.flags);
        // The title field was left empty, so the word "Title" is sent in its place.
        EXPECT_EQ(photo.title, "Title");
        EXPECT_EQ(photo.description, "A stool");
        EXPECT_EQ(photo.tags, "lumetra cardboard");
        EXPECT_EQ(presenter->heard.back(), "exported");
    }
    // Each of the five exports dismisses once. The fixture's dismiss only counts, so the same
    // screen can go on to the next case.
    EXPECT_EQ(dismissals, 5);
    // The private case raised no question either, since no group was ticked.
    EXPECT_TRUE(alerts().empty());
}

TEST_F(FlickrScreen, TwoPhotosAndTwoTickedGroupsAreAddedGroupByGroupInTickOrder) {
    present();
    screen->setPublic();
    screen->titleField().setText("Stool");
    // The placeholder-free list: "Cut Kits" ticked first, then "Sculptors";
    // a tick taken back is gone.
    tick(0);
    // The ticks run {0}, then {} as this call takes it back, then {1}, then {1, 0}. The order of
    // ticking is kept, not the order of the list.
    tick(0);
    tick(1);
    tick(0);
    EXPECT_EQ(screen->selectedGroups(), (std::vector<int>{1, 0}));
    // The ticked rows show their check marks once in view.
    screen->uploadInfoTable().setContentOffset({0, 200});
    window->layoutIfNeeded();
    screen->viewWillAppear(false);
    for (int row = 0; row < 2; ++row) {
        // Section 3 holds the groups, one row each in list order. Both are ticked, so both rows
        // must show their mark.
        vnPlatform::TableViewCell* cell = screen->uploadInfoTable().cellForRow({3, row});
        ASSERT_NE(cell, nullptr) << row;
        for (const auto& view : cell->subviews())
            if (auto* check = dynamic_cast<vnPlatform::ImageView*>(view.get())) {
                EXPECT_FALSE(check->isHidden());
            }
    }

    exportAndWait();
    EXPECT_EQ(server.flickr().photos.size(), 2u);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Pairs of group and photo id. The outer order is the groups as ticked, the inner one the
    // photos as uploaded: group 1 gets 5001 and 5002 before group 0 gets either.
    EXPECT_EQ(
        server.flickr().added,
        (Pairs{{"10002@N01", "5001"}, {"10002@N01", "5002"}, {"10001@N01", "5001"}, {"10001@N01", "5002"}}));
    EXPECT_EQ(presenter->heard, std::vector<std::string>{"exported"});
    EXPECT_EQ(dismissals, 1);
    // The ids collected for the additions are used up, so a later export would not add these
    // photos again.
    EXPECT_TRUE(screen->photoIds().empty());
    EXPECT_FALSE(screen->isAddingToGroups());
    // Uploads, then additions, one after another.
    std::vector<std::string> calls;
    // The four additions, two photos times two groups, read as "" because no method is found for
    // them here. The groups request comes first, from present().
    for (const auto& r : server.recorded())
        calls.push_back(r.path == "/services/upload/" ? "upload" : r.param("method"));
    EXPECT_EQ(calls, (std::vector<std::string>{"flickr.groups.pools.getGroups", "upload", "upload", "", "",
                                               "", ""}));
}

TEST_F(FlickrScreen, APrivateExportToAGroupAsksFirstAndOtherExportsStartAtOnce) {
    present();
    screen->exportItems = {picture(50)};
    tick(0);
    // The screen is still at its initial private level, and together with the ticked group that
    // calls for the question.
    screen->upload();
    ASSERT_NE(screen->alert(), nullptr);
    EXPECT_EQ(
        screen->alert()->message(),
        "This photo is private. If you export it to a group, the members of that group will be able to view, "
        "comment on, tag and add notes to it.");
    EXPECT_EQ(screen->alert()->buttonTitle(1), "Export");
    EXPECT_FALSE(screen->isUploading());
    // Cancel starts nothing but leaves the tick in place, so the next upload() asks again.
    screen->alert()->dismiss(0, false);
    EXPECT_FALSE(screen->isUploading());

    screen->upload();
    screen->alert()->dismiss(1, false);
    EXPECT_TRUE(screen->isUploading());
    ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); }));
    EXPECT_EQ(server.flickr().added.size(), 1u);

    // No group ticked, or another privacy: no question.
    for (const bool untick : {true, false}) {
        // Group 0 is still ticked from above. The first round takes the tick back and stays
        // private; the second ticks it again but moves to friends. Each removes one of the two
        // conditions for the question.
        if (untick)
            tick(0);
        else {
            tick(0);
            screen->setFriends();
        }
        screen->upload();
        EXPECT_EQ(screen->alert(), nullptr);
        EXPECT_TRUE(screen->isUploading());
        ASSERT_TRUE(runUntil([&] { return !screen->isUploading(); }));
    }
    // One photo from the confirmed export and one from each of the two rounds; the cancelled
    // attempt sent none.
    EXPECT_EQ(server.flickr().photos.size(), 3u);
}

TEST_F(FlickrScreen, EveryStateShowsItsOwnControls) {
    // The expected controls for one state. The columns follow the order of the checks at the end
    // of the loop, and formCovered stands for the visible disableView.
    struct Row {
        const char* state;
        const char* signInTitle;
        bool signInEnabled, closeEnabled, statusShown, waitingShown, uploadingShown, progressShown, spinning;
        const char* uploadTitle;
        bool uploadEnabled, formCovered;
    };
    // During uploads and additions the export button stays enabled as "Cancel Upload", while
    // sign-in and Close are locked. The progress bar shows only for uploads, the spinner for both.
    const Row rows[] = {
        {"signed out", "Sign In", true, true, true, false, false, false, false, "Export", false, true},
        {"signed in, no images", "Sign Out", true, true, true, false, false, false, false, "Export", false,
         false},
        {"signed in", "Sign Out", true, true, true, false, false, false, false, "Export", true, false},
        {"uploading", "Sign Out", false, false, false, false, true, true, true, "Cancel Upload", true, false},
        {"adding to groups", "Sign Out", false, false, false, true, false, false, true, "Cancel Upload", true,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        const std::string state = row.state;
        // Drops a scripted reply an earlier row may not have used up, so it cannot answer this
        // row's requests.
        server.clearScript();
        if (state == "signed out") {
            secrets.remove("FlickrToken");
            make(false);
        } else {
            // Writes the token again after the signed-out row removed it, and gives each row a
            // fresh screen without ticks.
            make(true);
        }
        // Emptied before the screen is shown, so its first appearance already sees no images.
        if (state == "signed in, no images") screen->exportItems.clear();
        present();
        if (state == "uploading") {
            // The delay holds the upload open long enough for the controls to be read in the
            // middle of it.
            server.script("POST", "/services/upload/",
                          onlinetest::Reply(200, kUploadOK, "text/xml").delayed(400), 1);
            screen->setPublic();
            screen->upload();
            ASSERT_TRUE(runUntil([&] { return screen->progress() > 0; }));
        } else if (state == "adding to groups") {
            server.script("POST", "/services/rest/", onlinetest::Reply(200, R"({"stat":"ok"})").delayed(400),
                          1);
            // At the initial private level the ticked group would raise the question and upload()
            // would start nothing.
            screen->setPublic();
            // With a single photo the additions begin right after one upload.
            screen->exportItems = {picture(1)};
            tick(0);
            screen->upload();
            ASSERT_TRUE(runUntil([&] { return screen->isAddingToGroups(); }, 200));
        }
        EXPECT_EQ(screen->signInOutButton().title(), row.signInTitle);
        EXPECT_EQ(screen->signInOutButton().isEnabled(), row.signInEnabled);
        EXPECT_EQ(screen->closeButton().isEnabled(), row.closeEnabled);
        EXPECT_EQ(!screen->statusLabel().isHidden(), row.statusShown);
        EXPECT_EQ(!screen->waitingLabel().isHidden(), row.waitingShown);
        if (row.waitingShown) {
            EXPECT_EQ(screen->waitingLabel().text(), "Adding to Groups");
        }
        EXPECT_EQ(!screen->uploadingLabel().isHidden(), row.uploadingShown);
        EXPECT_EQ(!screen->progressIndicator().isHidden(), row.progressShown);
        EXPECT_EQ(screen->activityIndicator().isAnimating(), row.spinning);
        EXPECT_EQ(screen->uploadButton().title(), row.uploadTitle);
        EXPECT_EQ(screen->uploadButton().isEnabled(), row.uploadEnabled);
        EXPECT_EQ(!screen->disableView().isHidden(), row.formCovered);
        // Holds in the idle rows as well: the device may sleep unless an export is running.
        EXPECT_EQ(screen->keepsDeviceAwake(), screen->isUploading());
        if (screen->isUploading()) screen->upload();  // cancels
        // Each row ends idle, so the next make() does not replace a screen in the middle of an
        // export.
        EXPECT_FALSE(screen->isUploading());
    }
}

TEST_F(FlickrScreen, CancellingOrGoingToTheBackgroundEndsTheUploadAndFreesTheButtons) {
    present();
    screen->setPublic();
    // Both ways of stopping must leave the same state. Using one screen for both also shows that a
    // new upload can start after a cancelled one.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "cancel");
        // A late reply keeps the upload pending, so it cannot finish by itself before it is
        // stopped.
        server.script("POST", "/services/upload/", onlinetest::Reply(200, kUploadOK, "text/xml").delayed(300),
                      1);
        screen->upload();
        ASSERT_TRUE(screen->isUploading());
        EXPECT_EQ(screen->uploadButton().title(), "Cancel Upload");
        EXPECT_FALSE(screen->closeButton().isEnabled());
        if (background)
            centre.post(vnUIFlickrExportViewController::kDidEnterBackgroundNotification);
        else
            screen->upload();
        // Read without running the loop in between: the buttons are free as soon as the call or
        // the notification returns.
        EXPECT_FALSE(screen->isUploading());
        EXPECT_TRUE(screen->closeButton().isEnabled());
        EXPECT_TRUE(screen->signInOutButton().isEnabled());
        EXPECT_EQ(screen->uploadButton().title(), "Export");
        EXPECT_FALSE(screen->keepsDeviceAwake());
        // Runs the loop for a while so that anything left of the stopped upload could still
        // arrive; the state must not change.
        runUntil([] { return false; }, 20);
        EXPECT_FALSE(screen->isUploading());
    }
    // Stopping counts as neither success nor failure, so the delegate hears nothing and the screen
    // stays open.
    EXPECT_TRUE(presenter->heard.empty());
    EXPECT_EQ(dismissals, 0);
}

TEST_F(FlickrScreen, FailuresGoToTheDelegateAndTheScreenShowsNoAlert) {
    present();
    screen->setPublic();
    // A refused photo: the screen stays open.
    server.script("POST", "/services/upload/",
                  onlinetest::Reply(200, "<rsp stat=\"fail\"><err code=\"6\" msg=\"User not found\"/></rsp>",
                                    "text/xml"),
                  1);
    exportAndWait();
    // The reply had HTTP status 200; the refusal is read from its body. The message is made of the
    // host, a fixed phrase and the service's own text.
    EXPECT_EQ(presenter->heard, std::vector<std::string>{"export failed: " + server.host() +
                                                         " refused the request: User not found"});
    EXPECT_EQ(dismissals, 0);

    // A refused group addition: the screen goes, the rest of the queue with it.
    presenter->heard.clear();
    // Public was set above, so ticking groups raises no question. Two photos and two groups make
    // four additions, of which the first is refused.
    tick(0);
    tick(1);
    server.script("POST", "/services/rest/",
                  onlinetest::Reply(200, R"({"stat":"fail","code":5,"message":"Pool limit reached"})"), 1);
    exportAndWait();
    // The photos themselves went up, so this is a group error and not a failed export, and unlike
    // a refused photo it dismisses the screen.
    EXPECT_EQ(presenter->heard, std::vector<std::string>{"group error: " + server.host() +
                                                         " refused the request: Pool limit reached"});
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(server.flickr().added.empty());

    // A failed groups request keeps the list; an empty one shows the placeholder.
    server.script("GET", "/services/rest/", onlinetest::Reply(500, "{}"), 1);
    // This notification makes the screen fetch the groups again, without a new sign-in.
    centre.post(vnUIFlickrExportViewController::kAuthNotification);
    // The request is over once the latest record carries the scripted 500. The list must not
    // change, so it gives no sign to wait for.
    runUntil([&] { return server.recorded().back().status == 500; });
    settle();
    EXPECT_EQ(groupNames(), (std::vector<std::string>{"Sculptors", "Cut Kits"}));
    server.flickr().groups = nlohmann::json::array();
    const size_t before = server.recorded().size();
    centre.post(vnUIFlickrExportViewController::kAuthNotification);
    // The list shrinks from two groups to the single placeholder, which marks the empty reply as
    // read.
    ASSERT_TRUE(runUntil([&] { return groupNames().size() == 1; }));
    EXPECT_GT(server.recorded().size(), before);
    EXPECT_EQ(groupNames(), std::vector<std::string>{"You don't belong to any groups"});
    // The placeholder names no group: it cannot be ticked. Ticks left from
    // the old list name no group either; the export ends without additions.
    const std::vector<int> ticked = screen->selectedGroups();
    // Index 0 is still ticked from the old list, so a working tick would remove it. The unchanged
    // selection shows the call was ignored.
    tick(0);
    EXPECT_EQ(screen->selectedGroups(), ticked);
    presenter->heard.clear();
    // The ticks left are 0 and 1: the first now points at the placeholder, the second past the end
    // of a list of one. Neither may lead to an addition or an error.
    exportAndWait();
    EXPECT_EQ(presenter->heard, std::vector<std::string>{"exported"});
    EXPECT_TRUE(server.flickr().added.empty());
    EXPECT_TRUE(alerts().empty());
}

}  // namespace
}  // namespace flickr_screen_test
