/*
 * Checks which of several requested cursors is shown, and how rarely the platform is bothered for
 * it. Clients get slots from the cursor manager and put requests in them; a tracker tells the
 * manager which client handled the last event, and that consumer's slot then decides. The
 * manager's platform calls are overridden to write a log, so the tests compare exact sequences of
 * create, set and clear. The resource loader is found through the call information, which the
 * fixture has to provide before the first request.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVTracker.h"
#include "Application/HUD/akHUDManager.h"
#include "Application/MNP/akMNPManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICursorManager.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIViewport.h"
#include "ApplicationSupport.h"
#include "Base/vnLinear.h"
#include "Resources/ResourcesTestSupport.h"
#include "Support/TraceCapture.h"

namespace {

using vnString::CString;
using vnString::IString;

// Takes the key events its flag lets it, so a key press makes it the
// tracker's handling client.
class CursorKeyClient : public akEV::Client {
public:
    explicit CursorKeyClient(akEV::Dispatcher& dispatcher) : akEV::Client(&dispatcher, true) {}
    bool wantInteraction(akEV::InteractionType, akEV::Event&) override { return false; }
    void startInteraction(akEV::InteractionType, akEV::Event&) override {}
    void event(akEV::InteractionType, akEV::Event&) override {}
    void endInteraction(akEV::InteractionType, akEV::Event&) override {}
    bool keyState(akEV::Event&) override { return takesKeys; }
    // Off by default, so a key press passes this client by until a test turns it on.
    bool takesKeys = false;
};

// A platform cursor that remembers the size and hot spot it was made from.
struct RecordedCursor : vn::ReferenceCount {
    std::string description;
};

// The host side as a log: "create WxH@X,Y", "set WxH@X,Y", "clear".
class RecordingCursorManager : public akUI::CursorManager {
public:
    std::vector<std::string> log;

protected:
    PlatformCursor createCursor(const vn::Reference<vnImage::Image>& image,
                                const vnLinear::Point2& hotSpot) override {
        vn::Reference<RecordedCursor> cursor(new RecordedCursor);
        // The image size and hot spot identify the cursor in the log: the 16 by 16 image with hot
        // spot 1,2 becomes "16x16@1,2".
        cursor->description = std::to_string(image->getWidth()) + "x" + std::to_string(image->getHeight()) +
                              "@" + std::to_string(int(hotSpot.x)) + "," + std::to_string(int(hotSpot.y));
        log.push_back("create " + cursor->description);
        return PlatformCursor(cursor.get());
    }
    void setCursor(const PlatformCursor& cursor) override {
        // The cast holds because the cursors passed in come from createCursor, which makes nothing
        // but RecordedCursor objects.
        log.push_back("set " + static_cast<RecordedCursor*>(cursor.get())->description);
    }
    void clearCursor() override { log.push_back("clear"); }
};

// Each cursor names its image and hot spot; the images are the files a.png and b.png. Different
// sizes and hot spots keep A and B apart in the log.
const char kCursorLibrary[] = R"(
    local function n(t) t.ResourceLibrary = 'C' return t end
    createResourceLibrary(n {}, 'resource',
        { createCursorLibrary(n { CursorLibrary = 'cur' }, 'pics', {
            createCursor(n { Cursor = 'A' }, 'a', {1, 2}),
            createCursor(n { Cursor = 'B' }, 'b', {3, 4}) }) },
        { createImageLibrary(n { ImageLibrary = 'pics' }, {
            createImage(n { ImageLibrary = 'pics', Image = 'a' }, 'a.png'),
            createImage(n { ImageLibrary = 'pics', Image = 'b' }, 'b.png') }) },
        {}, {})
)";

const akSupport::Cursor kA{CString("C/cur/A")};  // 16x16, hot spot 1,2
const akSupport::Cursor kB{CString("C/cur/B")};  // 24x24, hot spot 3,4
const akSupport::Cursor kMissing{CString("C/cur/none")};

// Two clients with slots (the older made first), a third without one, the
// tracker that follows them, and a loader that knows cursors A and B.
class CursorManagerTest : public testing::Test {
protected:
    // The order matters: files first, then the provider, then the library, then the slots. The
    // older client's slot is added first because the age of a slot decides when no client has
    // consumed an event.
    CursorManagerTest()
        : loader(&images, IString(folder.path().c_str())),
          older(*dispatcher),
          newer(*dispatcher),
          bystander(*dispatcher),
          tracker(*dispatcher) {
        folder.write("Data/Resources/Resources/Resources.lua", "-- an empty prelude\n");
        // The sizes written here are the ones the log shows, 16x16 for A and 24x24 for B.
        restest::writePngHeader(folder.file("Data/Resources/C/a.png"), 16, 16);
        restest::writePngHeader(folder.file("Data/Resources/C/b.png"), 24, 24);
        info.add(&loader);
        info.add(&viewport);
        // The lambda refers to this fixture, so the destructor has to put an empty provider back
        // before the members go.
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
        const std::string script = folder.write("cursors.lua", kCursorLibrary);
        // Captured so that anything the loader prints fails the test. A failed expectation in a
        // constructor does not stop the test, which is why the tests that need the library assert
        // it first.
        testing::internal::CaptureStderr();
        library = loader.loadResourceFile(vnOS::Filename(IString(script.c_str())));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        olderSlot = manager.addSlot(&older, &tracker);
        newerSlot = manager.addSlot(&newer, &tracker);
    }
    ~CursorManagerTest() override { akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider()); }

    // Makes client (null: none takes it) the handler of a key press.
    void consume(CursorKeyClient* client) {
        // At most one client accepts. With null the comparison fails for all three, so the press
        // is refused everywhere and there is no consumer.
        for (CursorKeyClient* c : {&older, &newer, &bystander}) c->takesKeys = c == client;
        akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeyA, false, 0);
        dispatcher->dispatch(key);
    }
    // Hands over the log and leaves it empty, so the next check sees just what happened since this
    // one.
    std::vector<std::string> takeLog() { return std::exchange(manager.log, {}); }

    restest::TempFolder folder;
    restest::CountingImageService images;
    akRES::Loader loader;
    vn::Reference<akRES::Library> library;
    akUI::Viewport viewport;
    akSupport::CallInfo info;
    // Declared before the clients and the tracker, which are built with it; members are destroyed
    // in reverse, so it also outlives them.
    std::unique_ptr<akEV::Dispatcher> dispatcher = std::make_unique<akEV::Dispatcher>();
    CursorKeyClient older, newer, bystander;
    akEV::Tracker tracker;
    RecordingCursorManager manager;
    vn::Reference<akSupport::CursorSlot> olderSlot, newerSlot;
};

TEST_F(CursorManagerTest, NewestSlotShowsUnlessTheConsumerHasOne) {
    ASSERT_TRUE(library);
    // With no consumer the newest slot holding a request decides; with one, only its slot counts.
    // So A and B with the older client consuming gives A, but a consumer without a slot or without
    // a request gives no cursor. A missing cursor in the deciding slot is not replaced by the
    // other slot's: A with a missing newer one shows nothing.
    struct Case {
        const akSupport::Cursor* olderWants;
        const akSupport::Cursor* newerWants;
        CursorKeyClient* consumer;
        const char* shown;  // "" for the platform's own cursor
    };
    const Case cases[] = {
        {&kA, &kB, nullptr, "C/cur/B"},    {&kA, &kB, &older, "C/cur/A"},
        {&kA, &kB, &newer, "C/cur/B"},     {&kA, nullptr, nullptr, "C/cur/A"},
        {&kA, nullptr, &newer, ""},        {nullptr, &kB, &older, ""},
        {&kA, &kB, &bystander, ""},        {nullptr, nullptr, nullptr, ""},
        {&kMissing, nullptr, nullptr, ""}, {&kMissing, &kB, nullptr, "C/cur/B"},
        {&kA, &kMissing, nullptr, ""},
    };
    for (const Case& c : cases) {
        // The manager lives through all the rows, so the last row's requests have to go before the
        // next consumer is set.
        olderSlot->removeRequests(&older);
        newerSlot->removeRequests(&newer);
        consume(c.consumer);
        if (c.olderWants) olderSlot->addRequest(&older, c.olderWants);
        if (c.newerWants) newerSlot->addRequest(&newer, c.newerWants);
        // Names the failing row; the consumer is 1 for the older client, 2 for the newer, 3 for
        // the bystander and 0 for none.
        const std::string where = std::string(c.olderWants ? c.olderWants->name.c_str() : "-") + " " +
                                  (c.newerWants ? c.newerWants->name.c_str() : "-") + " consumer " +
                                  std::to_string(c.consumer == &older   ? 1
                                                 : c.consumer == &newer ? 2
                                                 : c.consumer           ? 3
                                                                        : 0);
        EXPECT_STREQ(manager.getSystemCursorName().c_str(), c.shown) << where;
    }
    // Each platform cursor was made once, however often it was shown.
    const std::vector<std::string> log = takeLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "create 16x16@1,2"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "create 24x24@3,4"), 1);
}

TEST_F(CursorManagerTest, TracesSwitchEndAndLeave) {
    ASSERT_TRUE(library);
    // The traced lines checked at the end come through this channel, so it is on before the first
    // request. It is switched off again after the text is taken.
    akSupport::debugChannels().channel(36)->enable(true);
    TraceCapture capture;
    olderSlot->addRequest(&older, &kA);
    newerSlot->addRequest(&newer, &kB);
    // Replacing a cursor takes down the old one before the new one is made and set.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"create 16x16@1,2", "set 16x16@1,2", "clear",
                                                   "create 24x24@3,4", "set 24x24@3,4"}));
    // The older slot's client takes the events: its cursor replaces B.
    consume(&older);
    // No create here: A was made for the first request and is set again from the cache.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"clear", "set 16x16@1,2"}));
    // The pointer leaves, then comes back: the view's change shows A again
    // from the cache.
    manager.onLeave();
    // The second leave finds nothing shown, so a single clear is logged for the two.
    manager.onLeave();
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"clear"}));
    viewport.changeSignal.send(true);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"set 16x16@1,2"}));
    // The newer slot still asks for B, but the older client is the consumer, so its empty slot
    // decides and nothing is shown.
    olderSlot->removeRequests(&older);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"clear"}));
    EXPECT_TRUE(manager.getSystemCursorName().isEmpty());
    const std::string text = capture.text();
    akSupport::debugChannels().channel(36)->enable(false);
    // Looks for each line anywhere in the text; their order is not checked.
    for (const char* line :
         {"Beginning custom cursor C/cur/A.", "Switching custom cursor from C/cur/A to C/cur/B.",
          "Switching custom cursor from C/cur/B to C/cur/A.", "End custom cursor.",
          "Cursor left the main window.", "setSystemCursor C/cur/A.", "clearSystemCursor C/cur/A."})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(images.reads, 2) << "each image read once";
}

TEST_F(CursorManagerTest, DisabledManagerKeepsTheCursorButRecordsTheConsumer) {
    ASSERT_TRUE(library);
    olderSlot->addRequest(&older, &kA);
    newerSlot->addRequest(&newer, &kB);
    takeLog();
    // From here the manager still hears of events and slot changes but leaves the shown cursor as
    // it is, B, even though the request for B is withdrawn.
    manager.setDisabled(true);
    consume(&older);
    newerSlot->removeRequests(&newer);
    olderSlot->disable(true);
    EXPECT_TRUE(takeLog().empty());
    EXPECT_STREQ(manager.getSystemCursorName().c_str(), "C/cur/B");
    EXPECT_EQ(manager.getConsumer(), &older);
    manager.setDisabled(false);
    olderSlot->disable(false);
    // The changes held back take effect now as one clear and one set. A was created by the first
    // request, whose log was thrown away, so it is not created again.
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"clear", "set 16x16@1,2"}));
}

TEST_F(CursorManagerTest, DestroyedSlotLeavesTheList) {
    ASSERT_TRUE(library);
    newerSlot->addRequest(&newer, &kB);
    EXPECT_EQ(manager.getSlotCount(), 2);
    // This drops the last reference. The count falls to one, so the manager's list does not keep a
    // slot alive.
    newerSlot = nullptr;
    EXPECT_EQ(manager.getSlotCount(), 1);
    // Walking the slots after one died must not touch it.
    olderSlot->addRequest(&older, &kA);
    EXPECT_STREQ(manager.getSystemCursorName().c_str(), "C/cur/A");
    // The newer client now consumes without having a slot, so the older slot's request no longer
    // shows.
    consume(&newer);
    EXPECT_TRUE(manager.getSystemCursorName().isEmpty());
}

TEST(CursorManager, SlotsOutliveTheirManagerAndANewTrackerStartsFresh) {
    auto dispatcher = std::make_unique<akEV::Dispatcher>();
    CursorKeyClient client(*dispatcher);
    vn::Reference<akSupport::CursorSlot> slot;
    {
        RecordingCursorManager manager;
        // The slot is held outside the block, so it is still alive when the manager has gone.
        slot = manager.addSlot(&client, nullptr);
    }
    slot->disable(true);  // signals nobody
    slot = nullptr;

    // A manager whose slots all went follows the next document's tracker,
    // not the consumer it heard of from the last one.
    RecordingCursorManager manager;
    // An empty set of services is enough, since no cursor is requested. The provider refers to
    // this local, so it is reset at the end of the test.
    akSupport::CallInfo empty;
    akSupport::CallInfo::setProvider([&]() -> const akSupport::CallInfo& { return empty; });
    {
        akEV::Tracker first(*dispatcher);
        // Declared after the tracker, so the slot goes first at the end of the block and the
        // manager is left without slots.
        vn::Reference<akSupport::CursorSlot> s = manager.addSlot(&client, &first);
        client.takesKeys = true;
        akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeyA, false, 0);
        dispatcher->dispatch(key);
        EXPECT_EQ(manager.getConsumer(), &client);
    }
    akEV::Tracker second(*dispatcher);
    vn::Reference<akSupport::CursorSlot> s = manager.addSlot(&client, &second);
    // The client still accepts keys and the dispatcher is the same, so only the change of tracker
    // can have cleared the consumer.
    EXPECT_EQ(manager.getConsumer(), nullptr);
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}

TEST(CursorManager, TheOpenDocumentGivesItsClientsSlots) {
    // Declared before the application so that it outlives the documents, whose slots are taken off
    // its list as they close.
    RecordingCursorManager cursors;
    document_test::FakeImageIO images;
    app_test::Factory factory;
    factory.cursors = &cursors;
    {
        akUI::Application app(&images, &factory, new app_test::Timers, 1);
        for (int round = 0; round < 2; ++round) {
            // The second document replaces the first, whose slots go with it.
            ASSERT_TRUE(app.newDocument());
            akUI::Document& document = *app.getCurrentDocument();
            // Two in both rounds: if the first document's slots stayed behind, the second round
            // would count four.
            EXPECT_EQ(cursors.getSlotCount(), 2);
            akEV::Client* manipulators = document.getManipulatorManager();
            akEV::Client* display = document.getHUDManager();
            ASSERT_TRUE(document.getManipulatorManager()->getCursorSlot());
            ASSERT_TRUE(document.getHUDManager()->getCursorSlot());
            EXPECT_EQ(document.getManipulatorManager()->getCursorSlot()->owner(), manipulators);
            EXPECT_EQ(document.getHUDManager()->getCursorSlot()->owner(), display);
            EXPECT_FALSE(cursors.isDisabled()) << "closing holds changes only while it runs";
        }
    }
    EXPECT_EQ(cursors.getSlotCount(), 0);
}

}  // namespace
