/*
 * Checks how mouse and touch events are turned into interactions such as taps, drags and presses.
 * Events and clock times go into a Parser, which holds the events back while its gestures judge
 * the queue, then announces them in batches through outputSignal; Rig takes each batch inside that
 * signal and records it as text, state and size. The clock must move and due timers must fire
 * before an event is added, as Rig::at does. Scripted cases compare the text, random ones check
 * the order and completeness of the batches, and the gesture tests judge queues directly, without
 * the parser's waiting.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cfloat>
#include <string>
#include <vector>

#include "Application/EV/akEVGestures.h"
#include "Application/EV/akEVParser.h"
#include "ApplicationSupport.h"
#include "Support/TraceCapture.h"
#include "TouchSupport.h"

namespace parser_test {
namespace {

using akEV::Gesture;
using akEV::Parser;
using app_test::Finger;

// Short names for the phases in the scripts below, equal to the letters that describe() writes for
// them.
constexpr int b = akEV::kTouchBegan, m = akEV::kTouchMoved, s = akEV::kTouchStationary, e = akEV::kTouchEnded;

// Each finger is given as id, x, y and phase, so {1, 100, 100, b} puts finger 1 down at (100,
// 100).
vn::Reference<akEV::Event> T(std::initializer_list<Finger> fingers) {
    return vn::Reference<akEV::Event>(app_test::touchEvent(fingers));
}
vn::Reference<akEV::Event> mouse(int type, int x, int y) {
    return vn::Reference<akEV::Event>(app_test::mouseEvent(type, x, y));
}
// Press, move and release carry the letters that describe() writes, so a script's input and its
// expected output read alike.
vn::Reference<akEV::Event> P(int x, int y) { return mouse(akEV::kMouseButtonPress, x, y); }
vn::Reference<akEV::Event> M(int x, int y) { return mouse(akEV::kMouseMove, x, y); }
vn::Reference<akEV::Event> R(int x, int y) { return mouse(akEV::kMouseButtonRelease, x, y); }

// "b1+m2" for a touch event, P, R or M for the mouse.
std::string describe(const akEV::Event& event) {
    // Asked before the type is looked at, since a touch event is described by its fingers and not
    // by a single letter.
    if (const akEV::TouchEvent* touches = akEV::asTouchEvent(event)) {
        std::string text;
        for (const auto& entry : touches->getTouches()) {
            if (!text.empty()) text += '+';
            // The phase is used as an index, so the letters must stay in the order of the phase
            // values, 0 to 4. A finger with id 1 that has ended gives "e1".
            text += "bmsec"[entry.second->getPhase()];
            text += std::to_string(entry.first);
        }
        return text;
    }
    switch (event.type) {
        case akEV::kMouseButtonPress:
            return "P";
        case akEV::kMouseButtonRelease:
            return "R";
        case akEV::kMouseMove:
            return "M";
        default:
            return "?";
    }
}

// A parser on the injected clock with the timers in the call information;
// every batch it announces is written down as "state:type:[events]".
class Rig {
public:
    // The provider is shared by the whole process and captures this Rig, so only one Rig can be in
    // use at a time. The timers are added first, so they are there as soon as the provider can be
    // asked.
    Rig() {
        info.add<akEV::Timers>(&timers);
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
        vnRTB::connectMember(parser.outputSignal, new vnRTB::FunctionVoidMember<Rig>(this, &Rig::onOutput),
                             client);
    }
    // Takes the provider out again; left in place, it would return the info of a destroyed Rig to
    // whatever runs next.
    ~Rig() { akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider()); }

    // The clock moves to time, due timers fire as a run loop fires them,
    // then the event (if any) goes in. Returns the batches announced.
    std::string at(double time, const vn::Reference<akEV::Event>& event) {
        // Cleared at each step, so the text returned holds only what this step announced, from the
        // timers as well as from the event.
        out.clear();
        clock.set(time);
        // Timers go before the event: a wait that has run out by this time is decided without it.
        timers.fireDue();
        if (event) parser.add(*event);
        return out;
    }

    // Runs inside the parser's signal, possibly several times in one step. The state and type are
    // read here, while they still belong to the batch being announced.
    void onOutput() {
        akEV::EventQueue batch = parser.takeEvents();
        // Taking the events must empty the parser's store; otherwise the next batch would repeat
        // them.
        EXPECT_TRUE(parser.takeEvents().empty());
        std::string text;
        for (const vn::Reference<akEV::Event>& ev : batch) {
            if (!text.empty()) text += ' ';
            text += describe(*ev);
        }
        // Batches of one step are joined by a space, as in "1:TapTouch:[b1] 3:TapTouch:[e1]".
        if (!out.empty()) out += ' ';
        out += std::to_string(parser.getState());
        out += ':';
        // These names aren't the class names: a press is PressTouchInteraction here but
        // akEV::PressTouch in the trace.
        out += akEV::interactionTypeName(parser.getInteractionType());
        out += ":[";
        out += text;
        out += ']';
        states.push_back(parser.getState());
        sizes.push_back(batch.size());
    }

    // The parser is built at 50, but at() sets the clock before anything is added, so the scripts
    // can count from 0. A wait has to be measured from the first event and not from construction.
    app_test::FakeClock clock{50.0};
    app_test::ManualTimers timers;
    akSupport::CallInfo info;
    Parser parser;
    vnRTB::Client client;
    std::string out;
    // states and sizes grow over the whole life of the Rig, unlike out, and the same index in both
    // means the same batch.
    std::vector<int> states;
    std::vector<int> sizes;
};

// Times are seconds on the case's own clock, not pauses: a step at 0.4 after one at 0.31 comes
// 0.09 s later.
struct Step {
    double time;
    vn::Reference<akEV::Event> event;  // null: only the clock moves
    const char* batches;               // announced at this step
};

// An interaction starts with a batch of state 1 holding the first event alone, goes on with state
// 2 and finishes with state 3. Events held back in between share one batch: when finger 2 joins
// and finger 1 then moves 15 px, [b1] is followed by [s1+b2 m1+s2]. An empty text means that the
// parser is still waiting, or has dropped the sequence.
TEST(Parser, ScriptedSequencesOnTheInjectedClock) {
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"tap: up after 0.1 s, 4 px away",
         {{0.0, T({{1, 100, 100, b}}), ""}, {0.1, T({{1, 104, 100, e}}), "1:TapTouch:[b1] 3:TapTouch:[e1]"}}},
        {"finger held: nothing until the wait is over, then a press; moves follow one by one",
         {{0.0, T({{1, 100, 100, b}}), ""},
          {0.2, nullptr, ""},
          {0.29, T({{1, 102, 100, s}}), ""},
          {0.31, nullptr, "1:PressTouchInteraction:[b1] 2:PressTouchInteraction:[s1]"},
          {0.4, T({{1, 103, 100, m}}), "2:PressTouchInteraction:[m1]"},
          {0.45, T({{1, 140, 100, m}}), "2:PressTouchInteraction:[m1]"},
          {0.5, T({{1, 140, 100, e}}), "3:PressTouchInteraction:[e1]"}}},
        {"11 px at 0.1 s: a drag at once",
         {{0.0, T({{1, 100, 100, b}}), ""},
          {0.1, T({{1, 111, 100, m}}), "1:DragTouch:[b1] 2:DragTouch:[m1]"},
          {0.15, T({{1, 130, 100, m}}), "2:DragTouch:[m1]"},
          {0.2, T({{1, 130, 100, e}}), "3:DragTouch:[e1]"}}},
        {"10 px is not moved: at the wait drag and press are both recognised and the press ranks higher",
         {{0.0, T({{1, 100, 100, b}}), ""},
          {0.1, T({{1, 110, 100, m}}), ""},
          {0.31, nullptr, "1:PressTouchInteraction:[b1] 2:PressTouchInteraction:[m1]"},
          {0.4, T({{1, 110, 100, e}}), "3:PressTouchInteraction:[e1]"}}},
        {"a finger lifted after the tap's limit but before the wait is still a tap",
         {{0.0, T({{1, 100, 100, b}}), ""},
          {0.25, T({{1, 100, 100, e}}), "1:TapTouch:[b1] 3:TapTouch:[e1]"}}},
        {"two fingers placed at once spreading by 30 px",
         {{0.0, T({{1, 100, 100, b}, {2, 130, 100, b}}), ""},
          {0.05, T({{1, 85, 100, m}, {2, 145, 100, m}}), "1:DblDragTouch:[b1+b2] 2:DblDragTouch:[m1+m2]"},
          {0.1, T({{1, 85, 100, e}, {2, 145, 100, e}}), "3:DblDragTouch:[e1+e2]"}}},
        {"a second finger joining: the events before the decision come as one continuing batch",
         {{0.0, T({{1, 100, 100, b}}), ""},
          {0.05, T({{1, 100, 100, s}, {2, 130, 100, b}}), ""},
          {0.1, T({{1, 85, 100, m}, {2, 130, 100, s}}), "1:DblDragTouch:[b1] 2:DblDragTouch:[s1+b2 m1+s2]"},
          {0.2, T({{1, 85, 100, e}, {2, 130, 100, e}}), "3:DblDragTouch:[e1+e2]"}}},
        {"two fingers held: the two-finger press outranks the two-finger drag",
         {{0.0, T({{1, 100, 100, b}, {2, 130, 100, b}}), ""},
          {0.31, nullptr, "1:DblPressTouchInteraction:[b1+b2]"},
          {0.4, T({{1, 100, 100, e}, {2, 130, 100, e}}), "3:DblPressTouchInteraction:[e1+e2]"}}},
        {"two fingers down and up",
         {{0.0, T({{1, 100, 100, b}, {2, 130, 100, b}}), ""},
          {0.1, T({{1, 100, 100, e}, {2, 130, 100, e}}), "1:DblTapTouch:[b1+b2] 3:DblTapTouch:[e1+e2]"}}},
        {"three fingers: nothing is recognised and the sequence is dropped",
         {{0.0, T({{1, 10, 10, b}, {2, 50, 10, b}, {3, 90, 10, b}}), ""},
          {0.31, nullptr, ""},
          {0.4, T({{1, 30, 10, m}, {2, 50, 10, s}, {3, 90, 10, s}}), ""},
          {0.5, T({{1, 30, 10, e}, {2, 50, 10, e}, {3, 90, 10, e}}), ""}}},
        {"an event without touches holds no finger: dropped at once", {{0.0, T({}), ""}}},
        {"a plain event claiming the touch type holds nothing: dropped",
         {{0.0, vn::Reference<akEV::Event>(new akEV::Event(akEV::kScreenTouch)), ""}}},
        {"a plain event claiming the press type holds nothing: dropped",
         {{0.0, vn::Reference<akEV::Event>(new akEV::Event(akEV::kMouseButtonPress)), ""}}},
        {"a lone lift both starts and ends its interaction",
         {{0.0, T({{4, 5, 5, e}}), "1:TapTouch:[e4] 3:TapTouch:[e4]"}}},
        {"mouse released 3 px away within 0.2 s: a click",
         {{0.0, P(10, 10), ""}, {0.1, R(13, 10), "1:ClicKMouse:[P] 3:ClicKMouse:[R]"}}},
        {"mouse held 0.25 s: a drag",
         {{0.0, P(10, 10), ""}, {0.25, R(10, 10), "1:DragMouse:[P] 3:DragMouse:[R]"}}},
        {"mouse pressed until the wait is over: a drag by time",
         {{0.0, P(10, 10), ""},
          {0.31, nullptr, "1:DragMouse:[P]"},
          {0.4, M(50, 50), "2:DragMouse:[M]"},
          {0.5, R(50, 50), "3:DragMouse:[R]"}}},
        {"mouse moved 10 px early: the drag waits while a click may still come",
         {{0.0, P(10, 10), ""},
          {0.05, M(20, 10), ""},
          {0.31, nullptr, "1:DragMouse:[P] 2:DragMouse:[M]"},
          {0.4, R(20, 10), "3:DragMouse:[R]"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new Rig for each case, so no finger, timer or clock time is carried over from the case
        // before.
        Rig rig;
        for (const Step& step : c.steps) EXPECT_EQ(rig.at(step.time, step.event), step.batches) << step.time;
        // Holds for the dropped sequences too: each script must leave the parser ready for a new
        // one.
        EXPECT_TRUE(rig.parser.isIdle());
        EXPECT_EQ(rig.timers.live(), 0);
        // The timer is made at the first event, even for an event that is dropped at once, and
        // later events of the sequence don't make another.
        EXPECT_EQ(rig.timers.made, 1) << "one wait per sequence";
    }
}

TEST(Parser, WaitsOnATimerOfTheLongestTimeoutAndTraces) {
    TraceCapture capture;
    // The channel whose lines are checked below. It is turned off again after the block, so the
    // tests that follow don't trace.
    akSupport::debugChannels().channel(35)->enable(true);
    {
        Rig rig;
        rig.at(0.0, T({{1, 100, 100, b}}));
        ASSERT_EQ(rig.timers.live(), 1);
        // Just past the 0.30 s wait, which is the longest timeout among the gestures. The finger
        // hasn't moved, so the drag and the press are both recognised now.
        rig.at(0.31, nullptr);
        EXPECT_EQ(rig.timers.live(), 0) << "the timer goes once it has fired";
        // Lifting the finger ends the press, so the sequence is complete before the trace is read.
        rig.at(0.4, T({{1, 100, 100, e}}));
    }
    akSupport::debugChannels().channel(35)->enable(false);
    const std::string text = capture.text();
    // Each line is looked for by itself anywhere in the text, so their order isn't checked. The
    // mouse click fails at once because the queue begins with a touch.
    for (const char* line :
         {"EventParser: waiting 0.30\n", "EventParser: akEV::ClickMouse is failed\n",
          "EventParser: akEV::TapTouch is possible\n", "EventParser: timeout\n",
          "EventParser: akEV::DragTouch is recognized\n", "EventParser: akEV::PressTouch is recognized\n",
          "EventParser: flushing\n", "EventParser: reset\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

// Later in the list means higher rank. When a finger is held until the wait is over, DragTouch at
// index 3 and PressTouch at index 8 are both recognised, and the press wins. Moving an entry can
// therefore change which interaction is reported.
TEST(Parser, EveryGestureInRankOrder) {
    Parser parser;
    const struct {
        const char* name;
        akEV::InteractionType type;
        double timeout;
    } expected[] = {
        {"ClickMouse", akEV::InteractionType::ClickMouse, 0.2},
        {"DragMouse", akEV::InteractionType::DragMouse, 0.2},
        {"TapTouch", akEV::InteractionType::TapTouch, 0.2},
        {"DragTouch", akEV::InteractionType::DragTouch, 0.2},
        {"DblTapTouch", akEV::InteractionType::DblTapTouch, 0.2},
        {"DblDragTouch", akEV::InteractionType::DblDragTouch, 0.25},
        {"TapDragTouch", akEV::InteractionType::TapDragTouch, 0.25},
        {"DblTapDragTouch", akEV::InteractionType::DblTapDragTouch, 0.25},
        {"PressTouch", akEV::InteractionType::PressTouch, 0.3},
        {"DblPressTouch", akEV::InteractionType::DblPressTouch, 0.3},
    };
    // Stops the test here on another count, since the loop below reads ten entries.
    ASSERT_EQ(parser.getGestures().size(), 10);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(parser.getGestures()[i]->getInteractionType(), expected[i].type);
        // Compared exactly, so a timeout has to be the same double as the literal in the table.
        EXPECT_EQ(parser.getGestures()[i]->getTimeout(), expected[i].timeout);
    }
}

// Judges whole queues with a chosen time, which reaches answers that the parser would hold back. A
// mouse drag is recognised here as soon as a move is 10 px off, while the parser still waits
// because the click remains possible.
TEST(Gestures, EvaluateQueues) {
    const akEV::ClickMouse click;
    const akEV::DragMouse dragMouse;
    const akEV::DblDragTouch dblDrag;
    const akEV::TapDragTouch tapDrag;
    const akEV::DblPressTouch dblPress;
    const int possible = Gesture::kPossible, recognized = Gesture::kRecognized, failed = Gesture::kFailed;
    // Two fingers at y = 0, moved and with ids 1 and 2 unless told otherwise, so two(0, 50, b)
    // followed by two(0, 60) slides the second finger by 10 px.
    const auto two = [](int x1, int x2, int phase = m, int id1 = 1, int id2 = 2) {
        return T({{id1, x1, 0, phase}, {id2, x2, 0, phase}});
    };
    // For the click each axis is measured by itself: (9, 9) is about 12.7 px away and still a
    // click, while (10, 0) is not. The pinch compares each finger with the first two-finger event:
    // from 50 to 60 is far enough, from 20 and 50 to 25 and 55 is not.
    const struct {
        const char* what;
        // A reference, so the gestures above have to live as long as the table.
        const Gesture& gesture;
        std::vector<vn::Reference<akEV::Event>> events;
        // Seconds that have passed for the queue; DBL_MAX stands for a wait that is over.
        double t;
        int expected;
    } cases[] = {
        {"click: released 9 px off in both axes", click, {P(0, 0), R(9, 9)}, 0.1, recognized},
        {"click: released 10 px off", click, {P(0, 0), R(10, 0)}, 0.1, possible},
        {"click: too late", click, {P(0, 0), R(1, 1)}, 0.21, failed},
        {"click: no press first", click, {M(0, 0), P(0, 0), R(0, 0)}, 0.1, failed},
        {"mouse drag: moves within 10 px", dragMouse, {P(0, 0), M(9, -9)}, 0.1, possible},
        {"mouse drag: a move 10 px off", dragMouse, {P(0, 0), M(0, 10)}, 0.1, recognized},
        {"mouse drag: released near", dragMouse, {P(0, 0), R(3, 0)}, 0.1, failed},
        {"mouse drag: by time", dragMouse, {P(0, 0)}, 0.21, recognized},
        {"mouse drag: a touch first", dragMouse, {T({{1, 0, 0, b}})}, 0.5, failed},
        {"pinch: fingers of other ids are passed over",
         dblDrag,
         {two(0, 50, b), two(30, 80, m, 3, 4), two(1, 51)},
         0.1,
         possible},
        {"pinch: a finger 10 px from the reference", dblDrag, {two(0, 50, b), two(0, 60)}, 0.1, recognized},
        {"pinch: the reference is the first two-finger event",
         dblDrag,
         {T({{1, 0, 0, b}}), two(20, 50, b), two(25, 55)},
         0.1,
         possible},
        {"pinch: one finger after the reference", dblDrag, {two(0, 50, b), T({{1, 0, 0, m}})}, 0.1, failed},
        {"pinch: a mouse event before the reference", dblDrag, {P(0, 0), two(0, 50, b)}, 0.1, failed},
        {"pinch: a two-finger tap is not one", dblDrag, {two(0, 50, b), two(0, 50, e)}, 0.1, failed},
        {"pinch: held past its limit with the same two fingers",
         dblDrag,
         {two(0, 50, b), two(2, 50), two(2, 50, s)},
         0.25,
         recognized},
        {"pinch: held past its limit after one finger",
         dblDrag,
         {T({{1, 0, 0, b}}), two(0, 50, b)},
         0.3,
         failed},
        {"pinch: held past its limit, other fingers",
         dblDrag,
         {two(0, 50, b), two(0, 50, s, 1, 3)},
         0.3,
         failed},
        {"two-finger press: still one finger at the wait", dblPress, {T({{1, 0, 0, b}})}, DBL_MAX, failed},
        {"two-finger press: two fingers at the wait",
         dblPress,
         {T({{1, 0, 0, b}}), two(0, 50, b)},
         DBL_MAX,
         recognized},
        {"never a tap-drag", tapDrag, {T({{1, 0, 0, b}}), T({{1, 0, 0, e}})}, 0.1, failed},
    };
    for (const auto& c : cases) {
        akEV::EventQueue queue;
        for (const auto& ev : c.events) queue.push_back(ev);
        EXPECT_EQ(c.gesture.evaluate(queue, c.t), c.expected) << c.what;
    }
}

// Random touch sequences of one to three fingers with random timings: every
// interaction that starts finishes, with batches started, continuing...,
// finished, and the parser ends idle with no timer left.
TEST(Parser, RandomTouchSequencesAlwaysEndWhatTheyStart) {
    // The fixed seed gives the same sequences at each run, so the sequence number in a failure is
    // enough to find it again.
    boost::random::mt19937 random(20261214);
    // Both ends can come up: uniform(0, 4) == 0 is true one time in five.
    auto uniform = [&random](int lo, int hi) {
        return boost::random::uniform_int_distribution<int>(lo, hi)(random);
    };
    auto seconds = [&random](double hi) {
        return boost::random::uniform_real_distribution<double>(0.0, hi)(random);
    };
    int recognised = 0;
    for (int sequence = 0; sequence < 10000; ++sequence) {
        Rig rig;
        // A finger on the screen. began stays false until an event has reported it, because its
        // first phase has to be kTouchBegan.
        struct Live {
            int id, x, y;
            bool began;
        };
        std::vector<Live> fingers;
        // The number of fingers over the whole script and not at one moment; one may be lifted
        // before the next comes. Ids count up from nextId and aren't used twice.
        const int total = uniform(1, 3);
        int nextId = uniform(0, 5);
        double time = 0.0;
        int started = 0;
        // added counts the events since the parser was last idle; accounted is the index of the
        // first batch not yet checked.
        int added = 0, accounted = 0;  // events of the current sequence; batches checked
        // Fingers come one by one (sometimes in one event), move and go.
        for (int step = 0; step < 40; ++step) {
            akEV::TouchMap touches;
            // Late in the script no finger comes, so every finger is lifted.
            if (fingers.empty() && (started == total || step >= 38)) break;
            // The last finger can come at step 37, so it has begun by step 39, where the remaining
            // ones are lifted.
            const bool canAdd = started < total && step < 38;
            // With no finger down one has to come, or the event would be empty; otherwise one
            // comes about one time in five.
            if (canAdd && (fingers.empty() || uniform(0, 4) == 0)) {
                // At least 1, since fewer than total fingers are down here. The loop also stops at
                // total: with total 3, two already started and one of them lifted, adding may be 2
                // but only one finger is left to come.
                const int adding = uniform(1, total - static_cast<int>(fingers.size()));
                for (int i = 0; i < adding && started < total; ++i, ++started)
                    fingers.push_back({nextId++, uniform(0, 400), uniform(0, 300), false});
            }
            // Lifts the fingers that have already begun. One that comes in this same step still
            // begins and stays, and then the script goes on.
            const bool last = step == 39 || (started == total && uniform(0, 7) == 0);
            std::vector<Live> staying;
            for (Live& f : fingers) {
                int phase = m;
                if (!f.began) {
                    phase = b;
                    // f refers to the entry in fingers, so the flag is set before the finger is
                    // copied into staying.
                    f.began = true;
                } else if (last || uniform(0, 9) == 0) {
                    phase = uniform(0, 5) == 0 ? akEV::kTouchCancelled : e;
                } else if (uniform(0, 2) == 0) {
                    phase = s;
                } else {
                    // Steps of up to 15 px fall on both sides of the 10 px limit, so a single move
                    // may or may not start a drag.
                    f.x += uniform(-15, 15);
                    f.y += uniform(-15, 15);
                }
                // Lifted fingers are put in as well, since this event is the one that reports
                // their end.
                touches.insert(f.id, vn::Reference<akEV::Touch>(
                                         new akEV::Touch(f.id, {f.x, f.y}, {f.x, f.y}, 1, phase, time)));
                // An ended or cancelled finger isn't kept and is missing from the next event.
                if (phase == b || phase == m || phase == s) staying.push_back(f);
            }
            // One pause in four can last up to 0.5 s, long enough to outlast the 0.3 s wait; the
            // others stay below 0.06 s.
            time += uniform(0, 3) == 0 ? seconds(0.5) : seconds(0.06);
            // The same order as in Rig::at. The batches are judged by states and sizes here, so
            // the text is left to grow.
            rig.clock.set(time);
            rig.timers.fireDue();
            rig.parser.add(akEV::TouchEvent(touches));
            ++added;
            fingers = staying;
            // A sequence ends when the parser is idle again: every event of a
            // recognised one was handed on once (a lone event twice: it
            // starts and ends), none of a dropped one.
            if (rig.parser.isIdle()) {
                int delivered = 0, starts = 0;
                // Covers only the batches announced since the parser was last idle, so each
                // sequence is balanced by itself. A start, one continuing event and a finish give
                // sizes 1, 1, 1 for three events added.
                for (int i = accounted; i < static_cast<int>(rig.sizes.size()); ++i) {
                    delivered += rig.sizes[i];
                    starts += rig.states[i] == 1;
                }
                accounted = static_cast<int>(rig.sizes.size());
                ASSERT_LE(starts, 1) << "one interaction per sequence";
                if (starts == 0)
                    ASSERT_EQ(delivered, 0) << "sequence " << sequence << " step " << step;
                else
                    ASSERT_EQ(delivered, added == 1 ? 2 : added)
                        << "sequence " << sequence << " step " << step;
                added = 0;
            }
        }
        rig.timers.fireDue();

        SCOPED_TRACE(sequence);
        // started (1), continuing (2)..., finished (3), and again.
        int expect = 1;
        // expect is 1 between interactions and 2 inside one, where continuing and finished are
        // both allowed. The states 1 2 2 3 1 3 pass and end at 1; 1 2 alone would end at 2 and
        // fail below.
        for (int i = 0; i < static_cast<int>(rig.states.size()); ++i) {
            const int state = rig.states[i];
            // An announcement without events would be counted as a state change that nothing
            // caused.
            ASSERT_GT(rig.sizes[i], 0) << "batch " << i;
            if (expect == 1) {
                ASSERT_EQ(state, 1) << "batch " << i;
                expect = 2;
                ++recognised;
            } else {
                ASSERT_TRUE(state == 2 || state == 3) << "batch " << i;
                if (state == 3) expect = 1;
            }
        }
        ASSERT_EQ(expect, 1) << "an interaction was left open";
        ASSERT_TRUE(rig.parser.isIdle());
        ASSERT_EQ(rig.timers.live(), 0);
    }
    // Without this the test would also pass if the parser dropped nearly everything, as a dropped
    // sequence announces nothing.
    EXPECT_GT(recognised, 5000) << "the sequences exercise the gestures";
}

// The parser judges a growing queue after every event and lets each gesture
// go on from where it stopped: that must answer as a judgement from scratch,
// whatever the time says in between.
TEST(Gestures, GoingOnFromEarlierJudgementsAnswersAsFromScratch) {
    boost::random::mt19937 random(7);
    auto uniform = [&random](int lo, int hi) {
        return boost::random::uniform_int_distribution<int>(lo, hi)(random);
    };
    // The times lie on both sides of the timeouts 0.2, 0.25 and 0.3, with DBL_MAX for a wait that
    // is over. They are drawn anew for each event, so time may also jump back between two
    // judgements.
    const double times[] = {0.0, 0.15, 0.21, 0.24, 0.26, 0.31, DBL_MAX};
    const Parser parser;
    const auto& gestures = parser.getGestures();
    for (int sequence = 0; sequence < 2000; ++sequence) {
        // One Progress for each gesture, kept while the queue grows. It belongs to this queue and
        // this gesture, so a new sequence starts with new ones.
        std::vector<Gesture::Progress> progress(gestures.size());
        akEV::EventQueue queue;
        // Positions belong to the place in the event, not to the id. With firstId 1 finger 2 takes
        // the second place, near 120; with firstId 2 it takes the first, near 100, so a finger can
        // jump between events.
        int x[4] = {100, 120, 140, 160};
        const int length = uniform(1, 12);
        for (int i = 0; i < length; ++i) {
            // About one event in ten comes from the mouse, which mixes the two kinds in one queue.
            if (uniform(0, 9) == 0) {
                queue.push_back(mouse(uniform(1, 3), uniform(0, 20), 0));
            } else {
                akEV::TouchMap touches;
                const int fingers = uniform(1, 3), firstId = uniform(1, 2);
                for (int f = 0; f < fingers; ++f) {
                    // A step of at most 6 px stays under the 10 px limit, so a finger often
                    // crosses it only after several events, when the earlier position has to be
                    // remembered.
                    x[f] += uniform(-6, 6);
                    touches.insert(firstId + f,
                                   vn::Reference<akEV::Touch>(new akEV::Touch(
                                       firstId + f, {x[f], 50}, {x[f], 50}, 1, uniform(0, 4), 0.0)));
                }
                queue.push_back(vn::Reference<akEV::Event>(new akEV::TouchEvent(touches)));
            }
            const double t = times[uniform(0, 6)];
            // Both calls see the same queue and time; resume also gets what it kept from shorter
            // queues, while evaluate starts at the first event. Phases are random and may come in
            // an impossible order, and the answers must agree even then.
            for (int g = 0; g < gestures.size(); ++g)
                ASSERT_EQ(gestures[g]->resume(queue, t, progress[g]), gestures[g]->evaluate(queue, t))
                    << "sequence " << sequence << ", event " << i << ", gesture " << g << ", t " << t;
        }
    }
}

}  // namespace
}  // namespace parser_test
