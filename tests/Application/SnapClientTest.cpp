/*
 * Checks that the snap client watches a document's input without taking it. Gestures are posted to
 * the application as touch event tasks, which reach the document's dispatcher; the dispatcher asks
 * its clients, newest first, whether they want the interaction, and gives it to one that does. The
 * fixture records which client started an interaction and which handled an event, while
 * CountedSnap and Taker count the calls made to them. A fake clock sets the time of each gesture.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Application/DMG/akDMGSnapManager.h"
#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/MNP/akMNPManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUISnapManager.h"
#include "ApplicationSupport.h"
#include "Support/akTask.h"

namespace snap_client_test {
namespace {

using akEV::InteractionType;

// The snap client with its interaction calls counted; each call still runs
// the client's own.
class CountedSnap : public akUI::SnapManager {
public:
    using akUI::SnapManager::SnapManager;
    bool wantInteraction(InteractionType type, akEV::Event& first) override {
        ++asked;
        return akUI::SnapManager::wantInteraction(type, first);
    }
    void startInteraction(InteractionType type, akEV::Event& first) override {
        ++starts;
        akUI::SnapManager::startInteraction(type, first);
    }
    void event(InteractionType type, akEV::Event& input) override {
        ++events;
        akUI::SnapManager::event(type, input);
    }
    void endInteraction(InteractionType type, akEV::Event& last) override {
        ++ends;
        akUI::SnapManager::endInteraction(type, last);
    }
    int asked = 0, starts = 0, events = 0, ends = 0;
};

// A client that takes every interaction.
class Taker : public akEV::Client {
public:
    explicit Taker(akEV::Dispatcher* dispatcher) : akEV::Client(dispatcher, true) {}
    bool wantInteraction(InteractionType, akEV::Event&) override { return true; }
    // Start, event and end share one counter, so a gesture should add one call per touch posted: 2
    // for a tap, 4 for a drag.
    void startInteraction(InteractionType, akEV::Event&) override { ++calls; }
    void event(InteractionType, akEV::Event&) override { ++calls; }
    void endInteraction(InteractionType, akEV::Event&) override { ++calls; }
    int calls = 0;
};

struct SnapClientTest : ::testing::Test {
    app_test::FakeClock clock{100.0};
    document_test::FakeImageIO images;
    app_test::Factory factory;
    std::unique_ptr<akUI::Application> app;
    akUI::Document* document = nullptr;
    // Plain pointers kept for comparison. A client made inside a test may be gone while its
    // pointer is still listed here, so they must not be followed.
    std::vector<akEV::Client*> started, handled;
    vnRTB::Client client;

    void SetUp() override {
        app = std::make_unique<akUI::Application>(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app->newDocument());
        document = app->getCurrentDocument();
        ASSERT_NE(document->getDispatcher(), nullptr);
        vnRTB::connectMember(
            dispatcher().interactionStartedSignal,
            new vnRTB::FunctionArgMember<akEV::Client&, SnapClientTest>(this, &SnapClientTest::onStarted),
            client);
        vnRTB::connectMember(
            dispatcher().eventHandledSignal,
            new vnRTB::FunctionArgMember<akEV::Client*, SnapClientTest>(this, &SnapClientTest::onHandled),
            client);
    }
    void TearDown() override {
        // The signals belong to the document's dispatcher, so the connections are cut while the
        // application that holds the document still exists.
        client.disconnectAll();
        app.reset();
    }
    void onStarted(akEV::Client& c) { started.push_back(&c); }
    void onHandled(akEV::Client* c) { handled.push_back(c); }

    akEV::Dispatcher& dispatcher() { return *document->getDispatcher(); }

    // Posts the event as the host posts its input.
    void post(akEV::Event* event) {
        // Holds a reference of its own, so the event outlives the task, which is declared later
        // and so released first.
        vn::Reference<akEV::Event> keep(event);
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createTouchEventTask(task, event);
        app->addTask(task);
    }
    void touch(int phase, int x, int y) {
        akEV::TouchMap map;
        // The same finger, number 1, is used throughout, so successive calls make up one gesture.
        map[1] = new akEV::Touch(1, {x, y}, {x, y}, 1, phase, 0.0);
        post(new akEV::TouchEvent(map));
    }
    // Two events, 4 units apart and 0.1 seconds from start to end: too small a move for the camera
    // client to take it as a drag.
    void tap() {
        clock.set(100.0);
        touch(akEV::kTouchBegan, 100, 100);
        clock.set(100.1);
        touch(akEV::kTouchEnded, 104, 100);
    }
    // Four events. The first move already covers 12 units, and the camera client takes this
    // gesture when no newer client wants it.
    void drag() {
        clock.set(100.0);
        touch(akEV::kTouchBegan, 100, 100);
        clock.set(100.1);
        touch(akEV::kTouchMoved, 112, 100);
        touch(akEV::kTouchMoved, 120, 100);
        touch(akEV::kTouchEnded, 120, 100);
    }
};

TEST_F(SnapClientTest, NeverTakesAnInteractionAndSeesEveryEvent) {
    struct Case {
        const char* name;
        void (SnapClientTest::*gesture)();
        int events;
        bool cameraTakes;  // with nobody newer taking it
    };
    const Case cases[] = {{"tap", &SnapClientTest::tap, 2, false}, {"drag", &SnapClientTest::drag, 4, true}};
    for (bool withTaker : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withTaker ? " with a client that takes it" : " alone"));
            // The four runs share one application, so the owners recorded by the previous run are
            // dropped first.
            started.clear();
            // The taker registers first, so the snap client is asked before it.
            std::unique_ptr<Taker> taker(withTaker ? new Taker(&dispatcher()) : nullptr);
            // Declared after the taker, so it also unregisters before the taker does when the run
            // ends.
            CountedSnap snap(&dispatcher());
            EXPECT_FALSE(snap.isTouchAware());
            (this->*c.gesture)();
            // Asked once per gesture, not once per event, whether the gesture has 2 events or 4.
            EXPECT_EQ(snap.asked, 1);
            EXPECT_EQ(snap.starts + snap.ends, 0) << "it never owned the interaction";
            // Its event method is called even when another client owns the interaction, and that
            // includes the first and last touch, which the owner gets as start and end.
            EXPECT_EQ(snap.events, c.events) << "it observes every event";
            if (withTaker) {
                EXPECT_EQ(started, std::vector<akEV::Client*>{taker.get()});
                EXPECT_EQ(taker->calls, c.events);
            } else {
                // The camera client orbits on a drag; the manipulator
                // manager takes what no newer client wants.
                akEV::Client* owner = c.cameraTakes
                                          ? static_cast<akEV::Client*>(document->getCameraEventClient())
                                          : document->getManipulatorManager();
                EXPECT_EQ(started, std::vector<akEV::Client*>{owner});
            }
            // With the finger lifted, the interaction must be over and no client may keep the
            // focus.
            EXPECT_EQ(dispatcher().getFocus(), nullptr);
        }
    }
}

TEST_F(SnapClientTest, DeclinesDirectEventsAndLeavesWithItsEngine) {
    // The document has clients of its own, so the test compares against this count and not against
    // zero.
    const int clients = dispatcher().getClientCount();
    {
        akUI::SnapManager snap(&dispatcher());
        EXPECT_NE(snap.getSnapManager(), nullptr);
        EXPECT_EQ(dispatcher().getClientCount(), clients + 1);
        // Key, wheel and hover events go straight to the dispatcher, without a touch interaction
        // around them. They are built inside the loop, so each gets its own owning reference
        // there.
        const std::function<akEV::Event*()> events[] = {
            [] { return new akEV::KeyEvent(akEV::kKeyPress, akEV::kKeyA, false, 0); },
            [] { return new akEV::KeyEvent(akEV::kKeyRelease, akEV::kKeyA, false, 0); },
            [] {
                return new akEV::WheelEvent(0, 0, {5, 6}, 1);
            },
            [] {
                return new akEV::MouseEvent(akEV::kMouseHover, 0, 0, 0, 0, {5, 6});
            },
        };
        for (const auto& make : events) {
            vn::Reference<akEV::Event> event(make());
            dispatcher().dispatch(*event);
        }
        // The dispatcher reports an event that no client handled with a null client, so four
        // events leave four nulls. An empty list would mean that the signal did not fire.
        EXPECT_EQ(handled, std::vector<akEV::Client*>(4, nullptr)) << "nobody handled them";
    }
    EXPECT_EQ(dispatcher().getClientCount(), clients) << "the client unregistered as it went";
}

}  // namespace
}  // namespace snap_client_test
