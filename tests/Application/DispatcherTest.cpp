/*
 * Exercises how input reaches clients. Touch and mouse input, posted as tasks, is turned into
 * interactions that one client owns and observers follow, while key, wheel, hover and motion
 * events are offered to clients directly. Recording clients write their calls into a shared log,
 * so an expected log fixes the order as well as the content. The fixture runs an application on a
 * fake clock and fires the wait timer by hand, so a gesture depends on what the test sets. Further
 * tests drive the dispatcher, the touch filters and the interaction descriptor without an
 * application.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/EV/akEVTouchFilters.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Support/TraceCapture.h"
#include "Support/akDebug.h"
#include "Support/akTask.h"

namespace dispatcher_test {
namespace {

using akEV::InteractionType;

using Log = std::vector<std::string>;

std::string position(akEV::Position p) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d,%d)", p.x, p.y);
    return text;
}

// A short text for an event: the mouse kind and position, the touches'
// phases and positions, or the key or wheel kind.
std::string describe(const akEV::Event& e) {
    switch (e.getType()) {
        case akEV::kMouseButtonPress:
        case akEV::kMouseButtonRelease:
        case akEV::kMouseMove:
        case akEV::kMouseMotion:
        case akEV::kMouseHover: {
            // Indexed by the event type's own value, so the names have to stand where the
            // enumeration puts them: 1 to 4 for press to motion and 9 for hover. The empty strings
            // fill the gaps.
            static const char* const names[] = {"", "press", "release", "move", "motion",
                                                "", "",      "",        "",     "hover"};
            const auto& mouse = static_cast<const akEV::MouseEvent&>(e);
            std::string text = names[e.getType()];
            text += position(mouse.getPosition());
            return text;
        }
        case akEV::kScreenTouch: {
            std::string text = "touch";
            // Touches are written in the map's order, each as phase and position, so one new
            // finger reads "touch TouchBegan(100,100)".
            for (const auto& [id, touch] : static_cast<const akEV::TouchEvent&>(e).getTouches())
                text.append(" ")
                    .append(akEV::touchPhaseName(touch->getPhase()))
                    .append(position(touch->getPosition()));
            return text;
        }
        case akEV::kKeyPress:
        case akEV::kKeyRelease:
            return "key";
        case akEV::kWheel:
            return "wheel";
        default:
            return "other";
    }
}

// A client that writes every call into a shared log and answers as set.
class Recorder : public akEV::Client {
public:
    // The log is held by reference and shared between clients, which is what makes the order of
    // calls across clients visible. It has to outlive them.
    Recorder(akEV::Dispatcher* dispatcher, std::string name, Log& log, bool touchAware = true)
        : akEV::Client(dispatcher, touchAware), mName(std::move(name)), mLog(log) {}

    bool wantInteraction(InteractionType type, akEV::Event& first) override {
        write("want", type, first);
        // Answers from the set alone, so a client with an empty set is asked and logged but
        // refuses everything.
        return wants.count(type) > 0;
    }
    void startInteraction(InteractionType type, akEV::Event& first) override {
        write("start", type, first);
        // Runs after the line is logged, so a callback that destroys another client leaves this
        // call on record.
        if (onCall) onCall();
    }
    void event(InteractionType type, akEV::Event& input) override {
        write("event", type, input);
        if (onCall) onCall();
    }
    void endInteraction(InteractionType type, akEV::Event& last) override {
        write("end", type, last);
        if (onCall) onCall();
    }
    // The direct calls are logged before they answer, so a refusal leaves a line too. That shows
    // who was asked, not just who accepted.
    bool motion(akEV::MouseEvent& e) override { return direct("motion", e, motions); }
    bool keyState(akEV::Event& e) override { return direct("key", e, keys); }
    bool wheel(akEV::Event& e) override { return direct("wheel", e, wheels); }
    bool mouseHover(akEV::Event& e) override { return direct("hover", e, hovers); }
    bool wantAllEvents() override { return observes; }

    std::set<InteractionType> wants;
    bool observes = false, motions = false, keys = false, wheels = false, hovers = false;
    // Run by start, event and end after they are logged.
    std::function<void()> onCall;

private:
    void write(const char* call, InteractionType type, const akEV::Event& e) {
        // The number is the interaction type: 1 is ClickMouse, 2 DragMouse, 3 TapTouch and 4
        // DragTouch. A press offered as a click thus reads "owner want 1 press(10,10)".
        mLog.push_back(mName + " " + call + " " + std::to_string(int(type)) + " " + describe(e));
    }
    bool direct(const char* call, const akEV::Event& e, bool answer) {
        mLog.push_back(mName + " " + call + " " + describe(e));
        return answer;
    }

    std::string mName;
    Log& mLog;
};

// The host's timers as far as the parser needs them: the test fires the
// wait timer when it likes.
class Timers : public app_test::Timers {
public:
    class Timer : public akEV::Timer {
    public:
        // The newest timer becomes the live one.
        Timer(Timers& owner, double seconds) : akEV::Timer(seconds), mOwner(owner) { owner.live = this; }
        ~Timer() override {
            // Clears the pointer only if it still means this timer; when a newer one was made
            // before this one went, that one has to stay reachable.
            if (mOwner.live == this) mOwner.live = nullptr;
        }

    private:
        Timers& mOwner;
    };

    akEV::Timer* createTimer(double seconds) override { return new Timer(*this, seconds); }
    akEV::Timer* live = nullptr;
};

// A task that runs a function, as the host's timer and input tasks do.
class FunctionTask : public akSupport::Task {
public:
    // The 3 is the operation type that onTask later reads back, so these tasks show as 3 in
    // taskModes.
    explicit FunctionTask(std::function<void()> body) : akSupport::Task(3), mBody(std::move(body)) {}

protected:
    void run() override { mBody(); }

private:
    std::function<void()> mBody;
};

struct Finger {
    int id;
    int phase;
    int x, y;
};

struct DispatcherTest : ::testing::Test {
    // Time moves only when a test sets it, which keeps the length of a gesture fixed.
    app_test::FakeClock clock{100.0};
    document_test::FakeImageIO images;
    app_test::Factory factory;
    // Passed to the application in SetUp and not deleted here; the fixture keeps the pointer to
    // reach the live timer.
    Timers* timers = new Timers;
    std::unique_ptr<akUI::Application> app;
    akUI::Document* document = nullptr;
    Log log;
    std::vector<std::string> handled;  // eventHandledSignal, by client name
    std::vector<std::pair<const akEV::Client*, std::string>> names;
    std::vector<int> taskModes;  // of every task run, in order
    vnRTB::Client client;

    void SetUp() override {
        app = std::make_unique<akUI::Application>(&images, &factory, timers, 1);
        ASSERT_TRUE(app->newDocument());
        document = app->getCurrentDocument();
        ASSERT_NE(document->getDispatcher(), nullptr);
        // Connected after the document is made, because both signals belong to objects of that
        // document. What happened while it opened is therefore not recorded.
        vnRTB::connectMember(
            dispatcher().eventHandledSignal,
            new vnRTB::FunctionArgMember<akEV::Client*, DispatcherTest>(this, &DispatcherTest::onHandled),
            client);
        vnRTB::connectMember(document->getTaskProcessor()->preExecuteSignal,
                             new vnRTB::FunctionArgMember<vn::Reference<akSupport::Task>, DispatcherTest>(
                                 this, &DispatcherTest::onTask),
                             client);
    }
    void TearDown() override {
        // Disconnects first, while the document that owns the signals still exists. The recorders
        // are locals of the test body and are gone by now, so they leave the dispatcher before it
        // is destroyed.
        client.disconnectAll();
        app.reset();
    }

    akEV::Dispatcher& dispatcher() { return *document->getDispatcher(); }

    std::unique_ptr<Recorder> makeClient(const char* name, bool touchAware = true) {
        auto made = std::make_unique<Recorder>(&dispatcher(), name, log, touchAware);
        // Entries stay after a client dies. onHandled lets the last match win, so a new client at
        // a reused address is reported by its own name.
        names.emplace_back(made.get(), name);
        return made;
    }
    void onTask(vn::Reference<akSupport::Task> task) { taskModes.push_back(task->operationType()); }
    void onHandled(akEV::Client* c) {
        // Stays "null" when the signal carries no client, which is how an event nobody handled is
        // recorded.
        std::string name = "null";
        for (const auto& [known, text] : names)
            if (known == c) name = text;
        handled.push_back(name);
    }

    // Posts the event as the host posts its input: one touch-event task.
    void post(akEV::Event* event) {
        // Holds a reference for the length of this call, since the callers pass an event fresh
        // from new.
        vn::Reference<akEV::Event> keep(event);
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createTouchEventTask(task, event);
        app->addTask(task);
    }
    void touch(std::initializer_list<Finger> fingers) {
        // Each call is one event holding all the listed fingers, keyed by id; a finger is left out
        // of the event by leaving it out of the list.
        akEV::TouchMap map;
        for (const Finger& f : fingers)
            map[f.id] = new akEV::Touch(f.id, {f.x, f.y}, {f.x, f.y}, 1, f.phase, 0.0);
        post(new akEV::TouchEvent(map));
    }
    void mouse(int type, int x, int y) {
        // A release carries no pressed buttons; a press or a move carries the left one.
        const int buttons = type == akEV::kMouseButtonRelease ? 0 : akEV::kButtonLeft;
        post(new akEV::MouseEvent(type, akEV::kButtonLeft, buttons, 0, 1, {x, y}));
    }
    // The parser's wait ends, in a task of its own as the host runs it.
    void fireTimer() {
        // A failed assertion returns from this helper only, so the timer is not touched when there
        // is none, but the calling test goes on.
        ASSERT_NE(timers->live, nullptr) << "no wait timer running";
        app->addTask(new FunctionTask([this] { timers->live->timeoutSignal.send(timers->live); }));
    }
    // Lifts 4 pixels to the right after 0.1 seconds, so a tap at (100,100) ends at (104,100). The
    // small shift lets a log tell the two positions apart. The clock is left at 100.1.
    void tap(int x, int y) {
        touch({{1, akEV::kTouchBegan, x, y}});
        clock.set(100.1);
        touch({{1, akEV::kTouchEnded, x + 4, y}});
    }
    // One finger moved 20 pixels right in two steps, then lifted.
    void drag(int x, int y) {
        touch({{1, akEV::kTouchBegan, x, y}});
        clock.set(100.1);
        touch({{1, akEV::kTouchMoved, x + 12, y}});
        touch({{1, akEV::kTouchMoved, x + 20, y}});
        touch({{1, akEV::kTouchEnded, x + 20, y}});
    }
};

TEST_F(DispatcherTest, DirectEventsGoToTheNewestClientThatAccepts) {
    // Each row pairs an event with the recorder flag that accepts it, the word the recorder logs
    // and the text traced when a client takes it. The trace text is matched exactly as it is
    // written, spacing included.
    struct Case {
        const char* name;
        std::function<akEV::Event*()> make;
        bool Recorder::*accepts;
        const char* call;
        const char* clientText;
    };
    const Case cases[] = {
        {"key press", [] { return new akEV::KeyEvent(akEV::kKeyPress, akEV::kKeyA, false, 0); },
         &Recorder::keys, "key", "EventDispatcher: key to client."},
        {"key release", [] { return new akEV::KeyEvent(akEV::kKeyRelease, akEV::kKeyA, false, 0); },
         &Recorder::keys, "key", "EventDispatcher: key to client."},
        {"wheel",
         [] {
             return new akEV::WheelEvent(0, 0, {5, 6}, 1);
         },
         &Recorder::wheels, "wheel", "EventDispatcher: wheelto client."},
        {"hover",
         [] {
             return new akEV::MouseEvent(akEV::kMouseHover, 0, 0, 0, 0, {5, 6});
         },
         &Recorder::hovers, "hover", "EventDispatcher: hover to client."},
    };
    auto older = makeClient("older");
    // Made second, so it is the one asked first.
    auto newer = makeClient("newer");
    akSupport::debugChannels().channel(35)->enable(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string asked = std::string(" ") + c.call + " ";
        struct Answer {
            bool older, newer;
            std::vector<std::string> asked;
            const char* handler;
        };
        // Asking stops at the first client that accepts: if the newer does, the older is not
        // asked. When both refuse, both are asked and the signal still fires once, with null.
        const Answer answers[] = {
            {true, true, {"newer"}, "newer"},
            {true, false, {"newer", "older"}, "older"},
            {false, false, {"newer", "older"}, "null"},
        };
        for (const Answer& a : answers) {
            (*older).*c.accepts = a.older;
            (*newer).*c.accepts = a.newer;
            log.clear();
            handled.clear();
            TraceCapture trace;
            vn::Reference<akEV::Event> event(c.make());
            // Not queued: it is delivered inside dispatch.
            dispatcher().dispatch(*event);
            // Taken straight after dispatch, with no task run in between, so the checks below
            // prove that the delivery was immediate.
            const std::string text = trace.text();
            ASSERT_EQ(log.size(), a.asked.size());
            // Compares only the start of each line, client and call, because the rest depends on
            // the event.
            for (std::size_t i = 0; i < a.asked.size(); ++i)
                EXPECT_EQ(log[i].rfind(a.asked[i] + asked, 0), 0u);
            EXPECT_EQ(handled, std::vector<std::string>{a.handler});
            // The client text has to be there when somebody took the event and absent when nobody
            // did.
            EXPECT_EQ(text.find(c.clientText) != std::string::npos, std::string(a.handler) != "null") << text;
        }
    }
    akSupport::debugChannels().channel(35)->enable(false);
}

TEST_F(DispatcherTest, TheOwnerOfAnInteractionAloneGetsDirectEventsUntilItEnds) {
    auto older = makeClient("older");
    auto newer = makeClient("newer");
    older->wants = {InteractionType::DragTouch};
    // The newer client would take every one of these events if it were asked, so its absence from
    // the log below shows that it was not.
    newer->keys = newer->wheels = newer->hovers = newer->motions = true;
    touch({{1, akEV::kTouchBegan, 100, 100}});
    clock.set(100.1);
    // A move of 20 pixels makes it a drag, which the older client wants and so owns.
    touch({{1, akEV::kTouchMoved, 120, 100}});
    ASSERT_EQ(dispatcher().getFocus(), older.get());

    // The owner refuses everything, and nobody else is asked.
    akSupport::debugChannels().channel(35)->enable(true);
    // Drops the lines from setting up the drag; from here only the direct events count.
    log.clear();
    handled.clear();
    TraceCapture trace;
    akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeySpace, false, 0);
    dispatcher().dispatch(key);
    akEV::WheelEvent wheel(0, 0, {1, 2}, -1);
    dispatcher().dispatch(wheel);
    akEV::MouseEvent hover(akEV::kMouseHover, 0, 0, 0, 0, {1, 2});
    dispatcher().dispatch(hover);
    akEV::MouseEvent motion(akEV::kMouseMotion, 0, 0, 0, 0, {1, 2});
    dispatcher().dispatch(motion);
    // The same key is sent again with the owner now willing, so the last handled entry changes
    // from null to its name.
    older->keys = true;
    dispatcher().dispatch(key);
    const std::string text = trace.text();
    akSupport::debugChannels().channel(35)->enable(false);
    EXPECT_EQ(log, (Log{"older key key", "older wheel wheel", "older hover hover(1,2)",
                        "older motion motion(1,2)", "older key key"}));
    EXPECT_EQ(handled, (std::vector<std::string>{"null", "null", "null", "null", "older"}));
    for (const char* line : {"EventDispatcher: key to focus.", "EventDispatcher: wheel to focus.",
                             "EventDispatcher: hover to focus.", "EventDispatcher: motion to focus."})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // Lifting the finger ends the interaction and gives up the focus.
    touch({{1, akEV::kTouchEnded, 120, 100}});
    EXPECT_EQ(dispatcher().getFocus(), nullptr);
    log.clear();
    dispatcher().dispatch(key);
    EXPECT_EQ(log, Log{"newer key key"}) << "with the interaction over, the newest is asked first again";
}

TEST_F(DispatcherTest, MotionRunsAsATaskAfterTheTaskThatDispatchedIt) {
    auto older = makeClient("older");
    auto newer = makeClient("newer");
    older->motions = true;
    // Counts only the tasks run from here on.
    taskModes.clear();
    akSupport::debugChannels().channel(35)->enable(true);
    TraceCapture trace;
    // Dispatching from inside a running task shows the delay: "dispatched" is logged before either
    // client hears of the motion.
    app->addTask(new FunctionTask([&] {
        akEV::MouseEvent motion(akEV::kMouseMotion, 0, 0, 0, 0, {7, 8});
        dispatcher().dispatch(motion);
        log.push_back("dispatched");
    }));
    const std::string text = trace.text();
    akSupport::debugChannels().channel(35)->enable(false);
    EXPECT_NE(text.find("EventDispatcher: motion to client."), std::string::npos) << text;
    // Motion follows the same rule as the other direct events once it runs: the newer client
    // refuses, then the older accepts.
    EXPECT_EQ(log, (Log{"dispatched", "newer motion motion(7,8)", "older motion motion(7,8)"}));
    EXPECT_EQ(handled, std::vector<std::string>{"older"});
    // The first entry is the function task, the second the task that the motion became.
    EXPECT_EQ(taskModes, (std::vector<int>{3, 1})) << "motion commits silently";
}

TEST_F(DispatcherTest, TheNewestClientThatWantsAnInteractionOwnsItAndObserversSeeItsEvents) {
    auto older = makeClient("older");
    auto owner = makeClient("owner");
    // Not touch-aware, so it gets the same tap as a mouse press and release of type 1, while the
    // owner gets touches of type 3.
    auto observer = makeClient("observer", false);
    older->wants = owner->wants = {InteractionType::TapTouch};
    observer->observes = true;
    std::vector<bool> active;
    // Called at the start and at the end, hence two entries; the interaction has to be active in
    // both.
    owner->onCall = [&] { active.push_back(document->getCallStack()->isInteractionActive()); };
    akSupport::debugChannels().channel(35)->enable(true);
    TraceCapture trace;
    tap(100, 100);
    const std::string text = trace.text();
    akSupport::debugChannels().channel(35)->enable(false);
    // Asking goes from the newest down and stops at the owner, so the client named older has no
    // line although it wants taps too. For each event the observer is served before the owner.
    EXPECT_EQ(log, (Log{
                       "observer want 1 press(100,100)",
                       "owner want 3 touch TouchBegan(100,100)",
                       "observer event 1 press(100,100)",
                       "owner start 3 touch TouchBegan(100,100)",
                       "observer event 1 release(104,100)",
                       "owner end 3 touch TouchEnded(104,100)",
                   }));
    EXPECT_EQ(handled, (std::vector<std::string>{"owner", "owner"}));
    EXPECT_EQ(active, (std::vector<bool>{true, true}));
    EXPECT_FALSE(document->getCallStack()->isInteractionActive());
    EXPECT_EQ(dispatcher().getFocus(), nullptr);
    const auto started = text.find("EventDispatcher: interaction started: TapTouch");
    EXPECT_NE(started, std::string::npos) << text;
    // Searches from where the start was found, so the finish has to come after it.
    EXPECT_NE(text.find("EventDispatcher: interaction finished: TapTouch", started), std::string::npos);
}

TEST_F(DispatcherTest, ClientsThatDoNotTakeTouchesSeeTapsAndDragsAsMouseClicksAndDrags) {
    struct Case {
        const char* name;
        std::function<void(DispatcherTest&)> gesture;
        Log expected;
    };
    // A tap gives only a start and an end. A drag from (50,60) adds its moves, 12 and 20 pixels
    // on, as events in between and ends where the last move was.
    const Case cases[] = {
        {"tap",
         [](DispatcherTest& t) { t.tap(50, 60); },
         {"mouse want 1 press(50,60)", "mouse start 1 press(50,60)", "mouse end 1 release(54,60)"}},
        {"drag",
         [](DispatcherTest& t) { t.drag(50, 60); },
         {"mouse want 2 press(50,60)", "mouse start 2 press(50,60)", "mouse event 2 move(62,60)",
          "mouse event 2 move(70,60)", "mouse end 2 release(70,60)"}},
    };
    auto mouse = makeClient("mouse", false);
    mouse->wants = {InteractionType::ClickMouse, InteractionType::DragMouse};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The gestures leave the clock at 100.1, so it is set back for each row to make them take
        // equally long.
        clock.set(100.0);
        c.gesture(*this);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(DispatcherTest, ARunOfMouseMovesArrivesAsItsLastAndMotionMarksStartAndEnd) {
    auto owner = makeClient("owner");
    owner->wants = {InteractionType::DragMouse};
    owner->motions = true;
    // Moves of 2, 3 and 4 pixels are too small to rule out a click, so nothing is delivered until
    // the wait timer has run.
    mouse(akEV::kMouseButtonPress, 10, 10);
    mouse(akEV::kMouseMove, 12, 10);
    mouse(akEV::kMouseMove, 13, 10);
    mouse(akEV::kMouseMove, 14, 10);
    EXPECT_TRUE(log.empty()) << "a click is still possible";
    // The time is set before the timer fires, so the parser finds the wait really over.
    clock.set(100.3);
    fireTimer();
    mouse(akEV::kMouseButtonRelease, 20, 10);
    // When the wait ends the interaction starts from the press position, and the three moves
    // waiting arrive as one event at (14,10). A motion call at the press position comes before it
    // and one at the release position after it.
    EXPECT_EQ(log, (Log{
                       "owner motion motion(10,10)",
                       "owner want 2 press(10,10)",
                       "owner start 2 press(10,10)",
                       "owner event 2 move(14,10)",
                       "owner end 2 release(20,10)",
                       "owner motion motion(20,10)",
                   }));
}

TEST_F(DispatcherTest, AnOwnedInteractionIsOneUndoStep) {
    auto owner = makeClient("owner");
    owner->wants = {InteractionType::DragTouch};
    std::vector<bool> active;
    // Runs at the start, at the two moves and at the end. Each run creates the default materials
    // inside the same interaction, so four calls have to end up as one undo entry.
    owner->onCall = [&] {
        active.push_back(document->getCallStack()->isInteractionActive());
        akDMA::createDefaultMaterials();
    };
    // Taken beforehand because the test checks the increase, not the total.
    const int entries = document->getUndoManager()->entryCount();
    drag(100, 100);
    EXPECT_EQ(active, (std::vector<bool>(4, true)));
    EXPECT_EQ(document->getUndoManager()->entryCount(), entries + 1);
    EXPECT_FALSE(document->getTxnManager()->isTransactionOpen());
}

TEST_F(DispatcherTest, AnInteractionNobodyWantsGoesToObserversOnly) {
    auto observer = makeClient("observer");
    observer->observes = true;
    akSupport::debugChannels().channel(35)->enable(true);
    TraceCapture trace;
    drag(100, 100);
    const std::string text = trace.text();
    akSupport::debugChannels().channel(35)->enable(false);
    EXPECT_NE(text.find("EventDispatcher: interaction: DragTouch"), std::string::npos) << text;
    // The observer is asked once like any client and refuses. It then gets all four events as
    // plain event calls, without a start or an end, because those belong to an owner.
    EXPECT_EQ(log, (Log{
                       "observer want 4 touch TouchBegan(100,100)",
                       "observer event 4 touch TouchBegan(100,100)",
                       "observer event 4 touch TouchMoved(112,100)",
                       "observer event 4 touch TouchMoved(120,100)",
                       "observer event 4 touch TouchEnded(120,100)",
                   }));
    // One signal for each of the four events, each with null, since observing an event does not
    // count as handling it.
    EXPECT_EQ(handled, std::vector<std::string>(4, "null"));
    EXPECT_FALSE(document->getCallStack()->isInteractionActive());
}

TEST_F(DispatcherTest, AnOwnerThatGoesMidInteractionEndsItAndIsNotCalledAgain) {
    // The order of creation sets the turns: other is newest and comes first, then owner, then
    // observer. That lets other act before the owner is served.
    auto observer = makeClient("observer");
    observer->observes = true;
    auto owner = makeClient("owner");
    owner->wants = {InteractionType::DragTouch};
    auto other = makeClient("other");
    other->observes = true;
    // The owner leaves while the first move is delivered, before its turn:
    // the rest goes to the observers only.
    int calls = 0;
    other->onCall = [&] {
        // The first call is for the touch that began and the second is for the first move, so the
        // owner gets its start and nothing after it.
        if (++calls == 2) owner.reset();
    };
    drag(100, 100);
    // Destroying the owner has to release the focus, end the interaction and close its
    // transaction, though no end call could be made.
    EXPECT_EQ(dispatcher().getFocus(), nullptr);
    EXPECT_FALSE(document->getCallStack()->isInteractionActive());
    EXPECT_FALSE(document->getTxnManager()->isTransactionOpen());
    // The observer is not asked at first because the owner accepted before its turn came. The
    // missing owner lines after the start show that the dead client was not called.
    EXPECT_EQ(log, (Log{
                       "other want 4 touch TouchBegan(100,100)",
                       "owner want 4 touch TouchBegan(100,100)",
                       "other event 4 touch TouchBegan(100,100)",
                       "observer event 4 touch TouchBegan(100,100)",
                       "owner start 4 touch TouchBegan(100,100)",
                       "other event 4 touch TouchMoved(112,100)",
                       "observer event 4 touch TouchMoved(112,100)",
                       "other event 4 touch TouchMoved(120,100)",
                       "observer event 4 touch TouchMoved(120,100)",
                       "other event 4 touch TouchEnded(120,100)",
                       "observer event 4 touch TouchEnded(120,100)",
                   }));

    // An observer that goes while a batch is delivered is skipped from then on.
    log.clear();
    // The first event reaches other first, so the observer is gone before its own turn and has no
    // event line. Resetting the empty pointer again on the second event does nothing.
    other->onCall = [&] { observer.reset(); };
    tap(10, 10);
    EXPECT_EQ(log, (Log{"other want 3 touch TouchBegan(10,10)", "observer want 3 touch TouchBegan(10,10)",
                        "other event 3 touch TouchBegan(10,10)", "other event 3 touch TouchEnded(14,10)"}));
}

TEST(Dispatcher, ClientsOutlivingTheirDispatcherLeaveItAlone) {
    Log log;
    auto dispatcher = std::make_unique<akEV::Dispatcher>();
    Recorder first(dispatcher.get(), "first", log);
    auto second = std::make_unique<Recorder>(dispatcher.get(), "second", log);
    EXPECT_EQ(dispatcher->getClientCount(), 2);
    // Goes while the dispatcher lives, so it has to take itself off the list.
    second.reset();
    EXPECT_EQ(dispatcher->getClientCount(), 1);
    dispatcher.reset();
    // The dispatcher cleared the link as it went, so the destructor of the remaining client has no
    // dispatcher to call.
    EXPECT_EQ(first.getDispatcher(), nullptr);
}

// Builds the event without posting it, for filters that are updated directly and need no
// application.
vn::Reference<akEV::Event> fingers(std::initializer_list<Finger> list) {
    akEV::TouchMap map;
    for (const Finger& f : list) map[f.id] = new akEV::Touch(f.id, {f.x, f.y}, {f.x, f.y}, 1, f.phase, 0.0);
    return new akEV::TouchEvent(map);
}

TEST(TouchFilters, FollowTheirFingersFromStartToEndThenIgnoreAllUntilReset) {
    using akEV::kTouchBegan, akEV::kTouchMoved, akEV::kTouchStationary, akEV::kTouchEnded;
    // States as the tables use them: 0 not following, 1 just begun, 2 going on, 3 ended.
    struct Step {
        vn::Reference<akEV::Event> event;
        int one, two;  // the one-finger and two-finger filters' states after it (one: first table only)
    };
    // A mouse event in a run of touches, to see what a filter makes of input that is not a touch.
    const vn::Reference<akEV::Event> press(new akEV::MouseEvent(akEV::kMouseButtonPress, 1, 1, 0, 1, {0, 0}));
    const Step oneFinger[] = {
        {press, 0, 0},
        {fingers({{4, kTouchBegan, 0, 0}}), 1, 0},
        {fingers({{4, kTouchMoved, 5, 0}}), 2, 0},
        {fingers({{4, kTouchEnded, 9, 0}}), 3, 0},
        {fingers({{6, kTouchBegan, 0, 0}}), 0, 0},  // done: a new finger is not caught
    };
    // The mouse press in the middle gives 0 for that step only; the next touch event is at 2
    // again. One finger lifted is enough for 3, even if the other still moves. After that the
    // remaining finger and a new pair both give 0.
    const Step twoFingers[] = {
        {fingers({{5, kTouchBegan, 10, 0}, {2, kTouchBegan, 20, 0}}), 0, 1},
        {fingers({{5, kTouchMoved, 15, 0}, {2, kTouchMoved, 25, 0}}), 0, 2},
        {press, 0, 0},
        {fingers({{5, kTouchMoved, 16, 0}, {2, kTouchStationary, 25, 0}}), 0, 2},
        {fingers({{5, kTouchEnded, 17, 0}, {2, kTouchMoved, 26, 0}}), 0, 3},
        {fingers({{2, kTouchMoved, 27, 0}}), 0, 0},
        {fingers({{1, kTouchBegan, 0, 0}, {3, kTouchBegan, 0, 0}}), 0, 0},
    };
    akEV::DragTouchFilter one;
    akEV::DblDragTouchFilter two;
    akSupport::debugChannels().channel(35)->enable(true);
    TraceCapture trace;
    int n = 0;
    for (const Step& step : oneFinger) {
        SCOPED_TRACE(n++);
        one.update(*step.event);
        // The two-finger filter sees the single finger as well and has to stay at 0 throughout.
        two.update(*step.event);
        EXPECT_EQ(one.getState(), step.one);
        EXPECT_EQ(two.getState(), step.two);
    }
    // The filter is back at 0 after the last step but still holds the touch it followed, at its
    // final position (9,0), not the new finger 6.
    ASSERT_TRUE(one.getTouch());
    EXPECT_EQ(one.getTouch()->getId(), 4);
    EXPECT_EQ(one.getTouch()->getPosition(), (akEV::Position{9, 0}));
    // Starts the two-finger filter afresh before its own table.
    two.reset();
    for (const Step& step : twoFingers) {
        SCOPED_TRACE(n++);
        two.update(*step.event);
        EXPECT_EQ(two.getState(), step.two);
        // The loop variable refers into the array, so comparing addresses picks out the second
        // row. Finger 5 is listed first there but comes second, at (15,0).
        if (&step == &twoFingers[1]) {
            ASSERT_TRUE(two.getFirstTouch() && two.getSecondTouch());
            EXPECT_EQ(two.getFirstTouch()->getId(), 2) << "the smaller id first";
            EXPECT_EQ(two.getSecondTouch()->getPosition(), (akEV::Position{15, 0}));
        }
    }
    const std::string text = trace.text();
    akSupport::debugChannels().channel(35)->enable(false);
    for (const char* line : {"DblDragTouchFilter Invalid", "DblDragTouchFilter Started",
                             "DblDragTouchFilter Ended", "DblDragTouchFilter Done"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // A held finger missing from a later event has gone: the drag ends.
    two.reset();
    two.update(*fingers({{1, kTouchBegan, 0, 0}, {2, kTouchBegan, 0, 0}}));
    // Finger 2 is neither moved nor ended here, just absent, and that gives 3 as a lifted finger
    // does.
    two.update(*fingers({{1, kTouchMoved, 3, 0}}));
    EXPECT_EQ(two.getState(), 3);
}

class Descriptor : public akEV::MouseInteractionDescriptor {
public:
    std::vector<std::string> seen;

protected:
    void onSet(InteractionType type, akEV::Event& event) override {
        // Writes down what set passes on, so the test can see that the event was still intact at
        // that moment.
        seen.push_back(std::to_string(int(type)) + " " + describe(event));
    }
};

TEST(MouseInteractionDescriptor, KeepsItsOwnCopyEvenWhenSetWithIt) {
    Descriptor descriptor;
    EXPECT_EQ(descriptor.getEvent(), nullptr);
    akEV::MouseEvent press(akEV::kMouseButtonPress, 1, 1, 0, 1, {3, 4});
    descriptor.set(InteractionType::ClickMouse, press);
    ASSERT_NE(descriptor.getEvent(), nullptr);
    // A different address shows that the event was copied, so the caller's event need not outlive
    // the call.
    EXPECT_NE(descriptor.getEvent(), &press);
    EXPECT_EQ(descriptor.getInteractionType(), InteractionType::ClickMouse);
    // The argument is the kept event, which the set replaces.
    descriptor.set(InteractionType::DragMouse, *descriptor.getEvent());
    EXPECT_EQ(descriptor.seen, (std::vector<std::string>{"1 press(3,4)", "2 press(3,4)"}));
    EXPECT_EQ(describe(*descriptor.getEvent()), "press(3,4)");
}

}  // namespace
}  // namespace dispatcher_test
