/*
 * Checks the akEV event types from the outside: their name tables and trace output, the questions
 * a touch event answers about its touches, copying, the change from touches to mouse events, and
 * the touch history that tells a tap from a drag. Most tests run a table of small cases through
 * one loop, with the failing case named in the message. Events come from the touchEvent() helper,
 * whose rows give id, x, y, phase and, where it matters, a tap count. The history tests feed one
 * TouchHistory a sequence of events, so the order of the update() calls is part of what they
 * check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Application/EV/akEVEvent.h"
#include "Application/EV/akEVTouchHistory.h"
#include "Support/TraceCapture.h"
#include "TouchSupport.h"

using akEV::InteractionType;
using app_test::touchEvent;

namespace {

// The debug channel printEvent() writes to; with it off the trace is empty.
constexpr int kChannel = 35;

// Switches the channel on for a scope. The destructor switches it off even when an assertion
// leaves the test early, so later tests start silent. It does not restore an earlier state: the
// channel ends up off in any case.
class ChannelOn {
public:
    ChannelOn() { akSupport::debugChannels().channel(kChannel)->enable(true); }
    ~ChannelOn() { akSupport::debugChannels().channel(kChannel)->enable(false); }
};

// The capture lives just for this one call, so the text holds the output of this event and nothing
// printed before it.
std::string printed(const akEV::Event& event) {
    TraceCapture capture;
    akEV::printEvent(event);
    return capture.text();
}

}  // namespace

TEST(EventNames, Tables) {
    // The values are plain numbers on purpose: they pin the numbering as well as the names. Values
    // outside a table must give an empty string and not null, since EXPECT_STREQ tells the two
    // apart. The key rows test the edges of each run: 11 to 36 are the 26 letters, 37 to 46 the
    // ten digits. Spelling and case are compared exactly, "ClicKMouse" included.
    const struct {
        const char* (*name)(int);
        int value;
        const char* expected;
    } cases[] = {
        {akEV::interactionTypeName, 0, "Undecided"},
        {akEV::interactionTypeName, 1, "ClicKMouse"},
        {akEV::interactionTypeName, 2, "DragMouse"},
        {akEV::interactionTypeName, 3, "TapTouch"},
        {akEV::interactionTypeName, 4, "DragTouch"},
        {akEV::interactionTypeName, 6, "DblDragTouch"},
        {akEV::interactionTypeName, 7, "TapDragInteraction"},
        {akEV::interactionTypeName, 8, "DblTapDragInteraction"},
        {akEV::interactionTypeName, 9, "PressTouchInteraction"},
        {akEV::interactionTypeName, 10, "DblPressTouchInteraction"},
        {akEV::interactionTypeName, 13, "Keyboard"},
        {akEV::interactionTypeName, 14, ""},
        {akEV::interactionTypeName, -1, ""},
        {akEV::eventTypeName, 0, "None"},
        {akEV::eventTypeName, 4, "MouseMotion"},
        {akEV::eventTypeName, 8, "ScreenTouch"},
        {akEV::eventTypeName, 9, "MouseHover"},
        {akEV::eventTypeName, 10, ""},
        {akEV::touchPhaseName, 0, "TouchBegan"},
        {akEV::touchPhaseName, 4, "TouchCancelled"},
        {akEV::touchPhaseName, 5, ""},
        {akEV::keyName, 0, ""},
        {akEV::keyName, 1, "KeyEscape"},
        {akEV::keyName, 10, "KeySpace"},
        {akEV::keyName, 11, "KeyA"},
        {akEV::keyName, 36, "KeyZ"},
        {akEV::keyName, 37, "Key0"},
        {akEV::keyName, 46, "Key9"},
        {akEV::keyName, 47, ""},
        {akEV::gestureResultName, 0, "possible"},
        {akEV::gestureResultName, 1, "recognized"},
        {akEV::gestureResultName, 2, "failed"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.name(c.value), c.expected) << c.value;
    // Passes the enumerator instead of a number and expects the string that value 7 gave above,
    // which ties the two together.
    EXPECT_STREQ(akEV::interactionTypeName(InteractionType::TapDragTouch), "TapDragInteraction");
}

TEST(EventNames, MasksJoinTheirSetBitsInOrder) {
    // A mask's names are joined by commas from the lowest bit up: 5 is 1 + 4, so Shift and Alt,
    // and 6 is 2 + 4, so the right and middle buttons. An empty mask gives an empty string with no
    // stray comma.
    const struct {
        vnString::CString (*name)(int);
        int mask;
        const char* expected;
    } cases[] = {
        {akEV::modifiersName, 5, "Shift,Alt"},
        {akEV::modifiersName, 0, ""},
        {akEV::modifiersName, 15, "Shift,Ctrl,Alt,Meta"},
        {akEV::modifiersName, 8, "Meta"},
        {akEV::buttonsName, 0, ""},
        {akEV::buttonsName, 6, "ButtonRight,ButtonMiddle"},
        {akEV::buttonsName, 1, "ButtonLeft"},
    };
    // The name comes back by value; the temporary lives until the comparison is done, so its
    // c_str() may be used here.
    for (const auto& c : cases) EXPECT_STREQ(c.name(c.mask).c_str(), c.expected) << c.mask;
}

TEST(PrintEvent, EachKindPrintsItsLinesOnChannel35Only) {
    // Touch 2 is handed in before touch 1, yet the trace below lists 1 first: touches are printed
    // by id, not in the order they were given.
    vn::Reference<akEV::TouchEvent> touches =
        touchEvent({{2, 30, 40, akEV::kTouchMoved, 2}, {1, 10, 20, akEV::kTouchBegan}}, 1.5);
    akEV::MouseEvent mouse(akEV::kMouseButtonPress, akEV::kButtonLeft, akEV::kButtonLeft | akEV::kButtonRight,
                           akEV::kShift | akEV::kAlt, 2, {5, -6});
    akEV::KeyEvent key(akEV::kKeyPress, akEV::kKeyA, true, akEV::kCtrl);
    akEV::WheelEvent wheel(0, akEV::kMeta, {7, 8}, -3);
    akEV::Event plain(akEV::kNoEvent);

    // Has to come before the guard below, which keeps the channel on until the end of the test.
    EXPECT_EQ(printed(mouse), "") << "channel off";

    ChannelOn on;
    // The trace shows each touch's address, which differs from run to run, so the expected text is
    // built here with the same %p format.
    char first[64], second[64];
    std::snprintf(first, sizeof first, "%p", static_cast<const void*>(touches->getTouch(1).get()));
    std::snprintf(second, sizeof second, "%p", static_cast<const void*>(touches->getTouch(2).get()));
    EXPECT_EQ(printed(*touches),
              std::string("TouchEvent:\n") + "  Touch(" + first +
                  "):  id: 1  phase: TouchBegan  pos: (10,20)  prevPos: (10,20)  tapCount: 1  timestamp: "
                  "1.500000\n" +
                  "  Touch(" + second +
                  "):  id: 2  phase: TouchMoved  pos: (30,40)  prevPos: (30,40)  tapCount: 2  timestamp: "
                  "1.500000\n");
    EXPECT_EQ(printed(mouse),
              "MouseEvent:  type: MouseButtonPress  button: ButtonLeft  buttons: ButtonLeft,ButtonRight"
              "  modifiers: Shift,Alt  clickCount: 2  pos: (5,-6)\n");
    EXPECT_EQ(printed(key), "KeyEvent:  type: KeyPress  key: KeyA  repeat: true  modifiers: Ctrl\n");
    // No buttons are held, so the name list is empty and three spaces follow "buttons:", one after
    // the colon and two that part the fields.
    EXPECT_EQ(printed(wheel),
              "WheelEvent:  type: Wheel  modifiers: Meta  buttons:   pos: (7,8)  delta: -3\n");
    // The channel is still on here: an event of no special kind prints nothing at all.
    EXPECT_EQ(printed(plain), "");
}

TEST(TouchEvent, SetPredicates) {
    using akEV::kTouchBegan, akEV::kTouchMoved, akEV::kTouchStationary, akEV::kTouchEnded,
        akEV::kTouchCancelled;
    // With no touches both "all" questions are true, as nothing contradicts them. The set counts
    // as changed only for a mix: a finger that stays (moved or stationary) next to one that begins
    // or ends. Two fingers that begin together are no change in this sense, nor are two that leave
    // together.
    const struct {
        const char* what;
        vn::Reference<akEV::TouchEvent> event;
        bool allBegan, allEnded, setChanged;
    } cases[] = {
        {"no touches", touchEvent({}), true, true, false},
        {"all began", touchEvent({{1, 0, 0, kTouchBegan}, {2, 0, 0, kTouchBegan}}), true, false, false},
        {"all ended or cancelled", touchEvent({{1, 0, 0, kTouchEnded}, {2, 0, 0, kTouchCancelled}}), false,
         true, false},
        {"one stays, one comes", touchEvent({{1, 0, 0, kTouchMoved}, {2, 0, 0, kTouchBegan}}), false, false,
         true},
        {"one stays, one goes", touchEvent({{1, 0, 0, kTouchStationary}, {2, 0, 0, kTouchEnded}}), false,
         false, true},
        {"moving only", touchEvent({{1, 0, 0, kTouchMoved}, {2, 0, 0, kTouchStationary}}), false, false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.event->allBegan(), c.allBegan);
        EXPECT_EQ(c.event->allEnded(), c.allEnded);
        EXPECT_EQ(c.event->touchSetChanged(), c.setChanged);
    }
    EXPECT_FALSE(touchEvent({})->getFirstTouch());
    // The smaller id stands second in the list, so taking the first one given would return 9 and
    // fail.
    vn::Reference<akEV::TouchEvent> two = touchEvent({{9, 1, 2, kTouchMoved}, {4, 3, 4, kTouchMoved}});
    EXPECT_EQ(two->getFirstTouch()->getId(), 4) << "the smallest id";
    EXPECT_EQ(two->getTouch(9)->getPosition(), (akEV::Position{1, 2}));
    EXPECT_FALSE(two->getTouch(5));
}

TEST(TouchEvent, CloneOwnsEqualCopiesOfEveryTouch) {
    vn::Reference<akEV::TouchEvent> source =
        touchEvent({{1, 10, 20, akEV::kTouchMoved}, {2, 30, 40, akEV::kTouchBegan}}, 3.0);
    vn::Reference<akEV::Event> copy = source->duplicate();
    // A failure must stop the test here, because the static_cast below is valid only if the copy
    // really is a touch event.
    ASSERT_EQ(copy->getType(), akEV::kScreenTouch);
    const akEV::TouchEvent& clone = static_cast<const akEV::TouchEvent&>(*copy);
    EXPECT_TRUE(clone.equals(*source));
    // Equal content is not enough: the clone must hold Touch objects of its own, at other
    // addresses.
    for (int id : {1, 2}) EXPECT_NE(clone.getTouch(id).get(), source->getTouch(id).get());

    // The host drops its event and reuses the touches' memory: the copy keeps its own.
    source = nullptr;
    // Differs from the clone only in touch 1, whose position and phase are other; touch 2 and the
    // time match. One differing touch is enough to make the events unequal.
    vn::Reference<akEV::TouchEvent> other =
        touchEvent({{1, 99, 99, akEV::kTouchEnded}, {2, 30, 40, akEV::kTouchBegan}}, 3.0);
    EXPECT_EQ(clone.getTouch(1)->getPosition(), (akEV::Position{10, 20}));
    EXPECT_FALSE(clone.equals(*other));

    // Each row changes one constructor argument of the base touch below, so a field left out of
    // the comparison shows up under its own name.
    const struct {
        const char* what;
        akEV::Touch touch;
    } differing[] = {
        {"position", akEV::Touch(1, {11, 20}, {10, 20}, 1, 1, 3.0)},
        {"previous", akEV::Touch(1, {10, 20}, {9, 20}, 1, 1, 3.0)},
        {"tap count", akEV::Touch(1, {10, 20}, {10, 20}, 2, 1, 3.0)},
        {"phase", akEV::Touch(1, {10, 20}, {10, 20}, 1, 2, 3.0)},
        {"time", akEV::Touch(1, {10, 20}, {10, 20}, 1, 1, 3.5)},
        {"id", akEV::Touch(3, {10, 20}, {10, 20}, 1, 1, 3.0)},
    };
    const akEV::Touch base(1, {10, 20}, {10, 20}, 1, 1, 3.0);
    // Ties the hand-made base to the clone's touch 1. Without it the rows could differ from the
    // base for a reason that has nothing to do with the clone.
    EXPECT_FALSE(base != *clone.getTouch(1));
    for (const auto& d : differing) EXPECT_TRUE(d.touch != base) << d.what;
}

TEST(MouseEvent, PressReleaseAndConvertedTouches) {
    using akEV::MouseEvent;
    // The arguments are type, button, buttons held, modifiers, click count and position. The held
    // mask is the state after the event: a first press has only its own button in it, while 3
    // (left and right) means the left one was down already. A last release leaves 0.
    EXPECT_TRUE(MouseEvent(akEV::kMouseButtonPress, 1, 1, 0, 1, {}).isFirstPress());
    EXPECT_FALSE(MouseEvent(akEV::kMouseButtonPress, 2, 3, 0, 1, {}).isFirstPress()) << "another button held";
    EXPECT_TRUE(MouseEvent(akEV::kMouseButtonRelease, 1, 0, 0, 1, {}).isLastRelease());
    EXPECT_FALSE(MouseEvent(akEV::kMouseButtonRelease, 1, 2, 0, 1, {}).isLastRelease());

    // The held buttons follow the finger: 1 while it is down, 0 once it has ended or was
    // cancelled. A finger at rest still becomes a move.
    const struct {
        int phase, type, buttons;
    } cases[] = {
        {akEV::kTouchBegan, akEV::kMouseButtonPress, 1},
        {akEV::kTouchMoved, akEV::kMouseMove, 1},
        {akEV::kTouchStationary, akEV::kMouseMove, 1},
        {akEV::kTouchEnded, akEV::kMouseButtonRelease, 0},
        {akEV::kTouchCancelled, akEV::kMouseButtonRelease, 0},
    };
    for (const auto& c : cases) {
        // The previous position {1, 1} differs from the current {7, 9}, so a mix-up of the two
        // would show in the position check.
        vn::Reference<MouseEvent> m =
            akEV::touchToMouseEvent(akEV::Touch(5, {7, 9}, {1, 1}, 2, c.phase, 0.5));
        EXPECT_EQ(m->getType(), c.type) << c.phase;
        EXPECT_EQ(m->getButtons(), c.buttons) << c.phase;
        EXPECT_EQ(m->getButton(), akEV::kButtonLeft);
        EXPECT_EQ(m->getModifiers(), 0);
        EXPECT_EQ(m->getClickCount(), 2) << "the tap count";
        EXPECT_EQ(m->getPosition(), (akEV::Position{7, 9}));
    }

    // The position of a touch event is that of its smallest id: touch 2 at (7,8), though touch 3
    // comes first in the list.
    EXPECT_EQ(akEV::getEventPosition(*touchEvent({{3, 5, 6, 0}, {2, 7, 8, 0}})), (akEV::Position{7, 8}));
    EXPECT_EQ(akEV::getEventPosition(*touchEvent({})), (akEV::Position{0, 0}));
    EXPECT_EQ(akEV::getEventPosition(MouseEvent(akEV::kMouseMotion, 0, 0, 0, 0, {4, 3})),
              (akEV::Position{4, 3}));
    // Wheel and hover events carry a position of (4,3) themselves but are answered with the
    // origin.
    EXPECT_EQ(akEV::getEventPosition(akEV::WheelEvent(0, 0, {4, 3}, 1)), (akEV::Position{0, 0}));
    EXPECT_EQ(akEV::getEventPosition(MouseEvent(akEV::kMouseHover, 0, 0, 0, 0, {4, 3})),
              (akEV::Position{0, 0}));
}

TEST(TouchHistory, MovedIsMoreThanTenPixelsFromTheStart) {
    // The distance is the straight line, and exactly ten is not enough. (8,7) gives 64 + 49 = 113,
    // more than 100, though neither axis passes 10 alone; (6,8) gives exactly 100 and does not
    // count.
    const struct {
        int dx, dy;
        bool moved;
    } cases[] = {{8, 7, true}, {6, 8, false}, {-10, 0, false}, {0, -11, true}};
    for (const auto& c : cases) {
        akEV::TouchHistory history;
        history.update(*touchEvent({{1, 100, 100, akEV::kTouchBegan}}, 0.0));
        // The way is split in two, each part shorter than ten pixels, so the rows that count as
        // moved do so only when measured from the start and not from the previous event.
        history.update(*touchEvent({{1, 100 + c.dx / 2, 100 + c.dy / 2, akEV::kTouchMoved}}, 0.05));
        history.update(*touchEvent({{1, 100 + c.dx, 100 + c.dy, akEV::kTouchMoved}}, 0.1));
        EXPECT_EQ(history.hasMoved(), c.moved) << c.dx << "," << c.dy;
        EXPECT_EQ(history.getTouchCount(), 1);
        EXPECT_FALSE(history.isEnded());
        // Time since the previous event, 0.1 - 0.05, not since the finger came down.
        EXPECT_DOUBLE_EQ(history.getTimeDelta(*history.getCurrentTouches().find(1)), 0.05);
    }
}

TEST(TouchHistory, AFingerComingOrGoingRestartsTheOthers) {
    akEV::TouchHistory history;
    EXPECT_FALSE(history.update(*app_test::mouseEvent(akEV::kMouseButtonPress, 0, 0))) << "not a touch event";
    EXPECT_EQ(history.getTouchCount(), 0);

    history.update(*touchEvent({{1, 0, 0, akEV::kTouchBegan}}));
    history.update(*touchEvent({{1, 20, 0, akEV::kTouchMoved}}));
    EXPECT_TRUE(history.hasMoved());
    // Touch 1 had moved 20 pixels. The new finger makes its present place (20,0) the new start, so
    // the moved state is dropped.
    history.update(*touchEvent({{1, 20, 0, akEV::kTouchStationary}, {2, 50, 50, akEV::kTouchBegan}}));
    EXPECT_FALSE(history.hasMoved()) << "the first finger starts again where it is";
    EXPECT_EQ(history.getTouchCount(), 2);
    // Five pixels from the new start at 20, though 25 from where the finger first came down.
    history.update(*touchEvent({{1, 25, 0, akEV::kTouchMoved}, {2, 50, 50, akEV::kTouchStationary}}));
    EXPECT_FALSE(history.hasMoved());
    EXPECT_EQ(history.getStartTouches().find(1)->getPosition(), (akEV::Position{20, 0}));
    // x = 31 is 11 pixels from the start at 20 and would count as moved, but the second finger
    // ends in the same event, so the start is set anew.
    history.update(*touchEvent({{1, 31, 0, akEV::kTouchMoved}, {2, 50, 50, akEV::kTouchEnded}}));
    EXPECT_FALSE(history.isEnded());
    EXPECT_FALSE(history.hasMoved()) << "the second finger went: starts again";
    history.update(*touchEvent({{1, 31, 0, akEV::kTouchEnded}}));
    EXPECT_TRUE(history.isEnded());
    // The previous set is the last event but one as it came in, with the finger that ended in it.
    EXPECT_EQ(history.getPreviousTouches().size(), 2);
}

TEST(TouchHistory, FollowsMoreFingersThanItKeepsInPlace) {
    akEV::TouchHistory history;
    history.update(*touchEvent({{1, 0, 0, akEV::kTouchBegan},
                                {2, 10, 0, akEV::kTouchBegan},
                                {3, 20, 0, akEV::kTouchBegan},
                                {4, 30, 0, akEV::kTouchBegan},
                                {5, 40, 0, akEV::kTouchBegan},
                                {6, 50, 0, akEV::kTouchBegan}}));
    // Copied between the two updates, so the checks further down can tell whether the copy shares
    // any state with the original.
    const akEV::TouchHistory before = history;
    history.update(*touchEvent({{1, 0, 0, akEV::kTouchStationary},
                                {2, 10, 0, akEV::kTouchStationary},
                                {3, 20, 0, akEV::kTouchStationary},
                                {4, 30, 0, akEV::kTouchStationary},
                                {5, 40, 0, akEV::kTouchStationary},
                                {6, 50, 11, akEV::kTouchMoved}}));
    EXPECT_EQ(history.getTouchCount(), 6);
    EXPECT_TRUE(history.hasMoved()) << "the sixth finger";
    EXPECT_EQ(history.getStartTouches().find(6)->getPosition(), (akEV::Position{50, 0}));
    EXPECT_EQ(history.getPreviousTouches().size(), 6);
    EXPECT_EQ(before.getTouchCount(), 6);
    EXPECT_FALSE(before.hasMoved()) << "a copy follows on its own";
    // The event lists touch 6 alone. The count and the ended state follow the latest event, so the
    // five fingers it does not mention are no longer counted.
    history.update(*touchEvent({{6, 50, 11, akEV::kTouchEnded}}));
    EXPECT_EQ(history.getTouchCount(), 1);
    EXPECT_TRUE(history.isEnded());
}

// The host or a test may build a plain event with the touch or mouse type.
TEST(Event, APlainEventWithAnotherKindsTypeIsReadAsNothing) {
    // The type number says touch or mouse, but the objects are plain events with no touches or
    // position behind them. Readers must therefore check the real class before they cast.
    const akEV::Event touch(akEV::kScreenTouch), press(akEV::kMouseButtonPress);
    akEV::TouchHistory history;
    EXPECT_FALSE(history.update(touch));
    EXPECT_EQ(akEV::getEventPosition(touch), (akEV::Position{0, 0}));
    EXPECT_EQ(akEV::getEventPosition(press), (akEV::Position{0, 0}));

    // The null entry has the smaller id, so if it were kept, getFirstTouch() would find it and not
    // touch 4.
    akEV::TouchMap withNull;
    withNull.insert(3, vn::Reference<akEV::Touch>());
    withNull.insert(
        4, vn::Reference<akEV::Touch>(new akEV::Touch(4, {1, 2}, {1, 2}, 1, akEV::kTouchBegan, 0.0)));
    const akEV::TouchEvent event(withNull);
    EXPECT_EQ(event.getTouches().size(), 1) << "a null touch is left out";
    EXPECT_EQ(event.getFirstTouch()->getId(), 4);
}
