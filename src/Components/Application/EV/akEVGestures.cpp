#include "Application/EV/akEVGestures.h"

#include "Application/EV/akEVTouchHistory.h"

namespace akEV {

const TouchEvent* asTouchEvent(const Event& event) {
    return event.type == kScreenTouch ? event.asTouchEvent() : nullptr;
}

const MouseEvent* asMouseButtonEvent(const Event& event) {
    if (event.type < kMouseButtonPress || event.type > kMouseMove) return nullptr;
    return event.asMouseEvent();
}

void Gesture::Progress::clear() {
    next = 0;
    answer = -1;
    history.clear();
    sawTwo = false;
    lastCount = 0;
    reference = -1;
    scan = 0;
    scanAnswer = -1;
    held = 0;
    heldFailed = false;
    for (Progress& rival : rivals) rival.clear();
}

namespace {

constexpr int kNoAnswer = -1;

// Within 10 pixels: both coordinate differences below 10.
bool near(Position a, Position b) { return toPoint2(a).isEqual(toPoint2(b), 10.0); }

// Replays the events not yet seen through the progress's history and asks
// judge after each; the first answer stops the replay for good. A queued
// event that is not a touch event fails the gesture. kNoAnswer when every
// event so far was let pass.
template <class Judge>
int replay(const EventQueue& events, Gesture::Progress& p, Judge&& judge) {
    while (p.answer == kNoAnswer && p.next < events.size()) {
        const TouchEvent* touches = asTouchEvent(*events[p.next++]);
        if (!touches) {
            p.answer = Gesture::kFailed;
            break;
        }
        p.history.update(*touches);
        p.answer = judge(p.history);
    }
    return p.answer;
}

// The mouse gestures: kNoAnswer until an event decides. The press must come
// first; a later mouse event that meets decide answers.
template <class Decide>
int scanMouse(const EventQueue& events, Gesture::Progress& p, Decide&& decide) {
    const MouseEvent* press = events.size() ? asMouseButtonEvent(*events[0]) : nullptr;
    if (p.next == 0) p.next = 1;
    while (p.answer == kNoAnswer && p.next < events.size()) {
        const MouseEvent* m = asMouseButtonEvent(*events[p.next++]);
        if (m) p.answer = decide(*press, *m);
    }
    return p.answer;
}

bool startsWithPress(const EventQueue& events) {
    const MouseEvent* press = events.size() ? asMouseButtonEvent(*events[0]) : nullptr;
    return press && press->type == kMouseButtonPress;
}

}  // namespace

int ClickMouse::resume(const EventQueue& events, double t, Progress& p) const {
    if (t > getTimeout()) return kFailed;
    if (!startsWithPress(events)) return kFailed;
    const int answer = scanMouse(events, p, [](const MouseEvent& press, const MouseEvent& m) {
        const bool released = m.type == kMouseButtonRelease && m.getButton() == press.getButton() &&
                              near(m.getPosition(), press.getPosition());
        return released ? kRecognized : kNoAnswer;
    });
    return answer == kNoAnswer ? kPossible : answer;
}

int DragMouse::resume(const EventQueue& events, double t, Progress& p) const {
    if (!startsWithPress(events)) return kFailed;
    if (t > getTimeout()) return kRecognized;
    const int answer = scanMouse(events, p, [](const MouseEvent& press, const MouseEvent& m) {
        if (!near(m.getPosition(), press.getPosition())) return int(kRecognized);
        return m.type == kMouseButtonRelease ? int(kFailed) : kNoAnswer;
    });
    return answer == kNoAnswer ? kPossible : answer;
}

int TapTouch::resume(const EventQueue& events, double t, Progress& p) const {
    const int answer = replay(events, p, [](const TouchHistory& h) -> int {
        if (h.getTouchCount() != 1) return kFailed;
        if (h.hasMoved()) return kFailed;
        if (h.isEnded()) return kRecognized;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kFailed : kPossible;
}

int DragTouch::resume(const EventQueue& events, double t, Progress& p) const {
    const int answer = replay(events, p, [](const TouchHistory& h) -> int {
        if (h.getTouchCount() > 1) return kFailed;
        if (h.isEnded()) return kFailed;
        if (h.hasMoved()) return kRecognized;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kRecognized : kPossible;
}

int DblTapTouch::resume(const EventQueue& events, double t, Progress& p) const {
    const int answer = replay(events, p, [&p](const TouchHistory& h) -> int {
        if (h.hasMoved()) return kFailed;
        if (h.getTouchCount() == 2) p.sawTwo = true;
        if (h.getTouchCount() > 2) return kFailed;
        if (h.isEnded()) return p.sawTwo ? kRecognized : kFailed;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kFailed : kPossible;
}

int PressTouch::resume(const EventQueue& events, double t, Progress& p) const {
    const int answer = replay(events, p, [](const TouchHistory& h) -> int {
        if (h.getTouchCount() > 1 || h.hasMoved() || h.isEnded()) return kFailed;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kRecognized : kPossible;
}

int DblPressTouch::resume(const EventQueue& events, double t, Progress& p) const {
    const int answer = replay(events, p, [&p](const TouchHistory& h) -> int {
        p.lastCount = h.getTouchCount();
        if (h.getTouchCount() > 2 || h.hasMoved() || h.isEnded()) return kFailed;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    if (t > getTimeout()) return p.lastCount == 2 ? kRecognized : kFailed;
    return kPossible;
}

namespace {

// Before the limit: from the first event with exactly two fingers (A and B),
// a later event with those two fingers where either is 10 pixels or more
// from where it was recognises; anything but two fingers fails. kNoAnswer
// while undecided.
int scanForMove(const EventQueue& events, Gesture::Progress& p) {
    while (p.scanAnswer == kNoAnswer && p.scan < events.size()) {
        const TouchEvent* e = asTouchEvent(*events[p.scan]);
        if (p.reference < 0) {
            if (!e) {
                p.scanAnswer = Gesture::kFailed;
                break;
            }
            if (e->getTouches().size() == 2) p.reference = p.scan;
            ++p.scan;
            continue;
        }
        ++p.scan;
        if (!e || e->getTouches().size() != 2) {
            p.scanAnswer = Gesture::kFailed;
            break;
        }
        const TouchEvent& reference = *asTouchEvent(*events[p.reference]);
        const Touch& a = *reference.getTouches().begin()->second;
        const Touch& b = *(++reference.getTouches().begin())->second;
        vn::Reference<Touch> ta = e->getTouch(a.getId()), tb = e->getTouch(b.getId());
        if (!ta || !tb) continue;  // two other fingers
        if (!near(ta->getPosition(), a.getPosition()) || !near(tb->getPosition(), b.getPosition()))
            p.scanAnswer = Gesture::kRecognized;
    }
    return p.scanAnswer;
}

// After the limit: every event so far holds exactly the first event's two
// fingers.
bool heldThroughout(const EventQueue& events, Gesture::Progress& p) {
    if (!events.size()) return false;
    const TouchEvent* first = asTouchEvent(*events[0]);
    if (!first || first->getTouches().size() != 2) return false;
    const int idA = first->getTouches().begin()->first;
    const int idB = (++first->getTouches().begin())->first;
    while (!p.heldFailed && p.held < events.size()) {
        const TouchEvent* e = asTouchEvent(*events[p.held++]);
        if (!e || e->getTouches().size() != 2 || !e->getTouch(idA) || !e->getTouch(idB)) p.heldFailed = true;
    }
    return !p.heldFailed;
}

}  // namespace

int DblDragTouch::resume(const EventQueue& events, double t, Progress& p) const {
    // A tap, a one-finger drag or a two-finger tap is not this.
    static const TapTouch tap;
    static const DragTouch drag;
    static const DblTapTouch dblTap;
    if (p.rivals.empty()) p.rivals.resize(3);
    if (tap.resume(events, t, p.rivals[0]) == kRecognized ||
        drag.resume(events, t, p.rivals[1]) == kRecognized ||
        dblTap.resume(events, t, p.rivals[2]) == kRecognized)
        return kFailed;

    if (t < getTimeout()) {
        const int answer = scanForMove(events, p);
        return answer == kNoAnswer ? kPossible : answer;
    }
    // Held past the limit: recognised when two fingers stayed down throughout.
    return heldThroughout(events, p) ? kRecognized : kFailed;
}

}  // namespace akEV
