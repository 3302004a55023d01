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

namespace {

constexpr int kNoAnswer = -1;

// Within 10 pixels: both coordinate differences below 10.
bool near(Position a, Position b) { return toPoint2(a).isEqual(toPoint2(b), 10.0); }

// Replays the queue through a fresh history and asks judge after each event;
// the first answer stops the replay. A queued event that is not a touch
// event fails the gesture. kNoAnswer when every event was let pass.
template <class Judge>
int replay(const EventQueue& events, Judge&& judge) {
    TouchHistory history;
    for (const vn::Reference<Event>& event : events) {
        const TouchEvent* touches = asTouchEvent(*event);
        if (!touches) return Gesture::kFailed;
        history.update(*touches);
        const int answer = judge(history);
        if (answer != kNoAnswer) return answer;
    }
    return kNoAnswer;
}

}  // namespace

int ClickMouse::evaluate(const EventQueue& events, double t) const {
    if (t > getTimeout()) return kFailed;
    const MouseEvent* press = events.size() ? asMouseButtonEvent(*events[0]) : nullptr;
    if (!press || press->type != kMouseButtonPress) return kFailed;
    for (int i = 1; i < events.size(); ++i) {
        const MouseEvent* m = asMouseButtonEvent(*events[i]);
        if (m && m->type == kMouseButtonRelease && m->getButton() == press->getButton() &&
            near(m->getPosition(), press->getPosition()))
            return kRecognized;
    }
    return kPossible;
}

int DragMouse::evaluate(const EventQueue& events, double t) const {
    const MouseEvent* press = events.size() ? asMouseButtonEvent(*events[0]) : nullptr;
    if (!press || press->type != kMouseButtonPress) return kFailed;
    if (t > getTimeout()) return kRecognized;
    for (int i = 1; i < events.size(); ++i) {
        const MouseEvent* m = asMouseButtonEvent(*events[i]);
        if (!m) continue;
        const bool within = near(m->getPosition(), press->getPosition());
        if (!within) return kRecognized;
        if (m->type == kMouseButtonRelease) return kFailed;
    }
    return kPossible;
}

int TapTouch::evaluate(const EventQueue& events, double t) const {
    const int answer = replay(events, [](const TouchHistory& h) -> int {
        if (h.getTouchCount() != 1) return kFailed;
        if (h.hasMoved()) return kFailed;
        if (h.isEnded()) return kRecognized;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kFailed : kPossible;
}

int DragTouch::evaluate(const EventQueue& events, double t) const {
    const int answer = replay(events, [](const TouchHistory& h) -> int {
        if (h.getTouchCount() > 1) return kFailed;
        if (h.isEnded()) return kFailed;
        if (h.hasMoved()) return kRecognized;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kRecognized : kPossible;
}

int DblTapTouch::evaluate(const EventQueue& events, double t) const {
    bool sawTwo = false;
    const int answer = replay(events, [&sawTwo](const TouchHistory& h) -> int {
        if (h.hasMoved()) return kFailed;
        if (h.getTouchCount() == 2) sawTwo = true;
        if (h.getTouchCount() > 2) return kFailed;
        if (h.isEnded()) return sawTwo ? kRecognized : kFailed;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kFailed : kPossible;
}

int PressTouch::evaluate(const EventQueue& events, double t) const {
    const int answer = replay(events, [](const TouchHistory& h) -> int {
        if (h.getTouchCount() > 1 || h.hasMoved() || h.isEnded()) return kFailed;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    return t > getTimeout() ? kRecognized : kPossible;
}

int DblPressTouch::evaluate(const EventQueue& events, double t) const {
    int lastCount = 0;
    const int answer = replay(events, [&lastCount](const TouchHistory& h) -> int {
        lastCount = h.getTouchCount();
        if (h.getTouchCount() > 2 || h.hasMoved() || h.isEnded()) return kFailed;
        return kNoAnswer;
    });
    if (answer != kNoAnswer) return answer;
    if (t > getTimeout()) return lastCount == 2 ? kRecognized : kFailed;
    return kPossible;
}

int DblDragTouch::evaluate(const EventQueue& events, double t) const {
    // A tap, a one-finger drag or a two-finger tap is not this.
    if (TapTouch().evaluate(events, t) == kRecognized || DragTouch().evaluate(events, t) == kRecognized ||
        DblTapTouch().evaluate(events, t) == kRecognized)
        return kFailed;

    if (t < getTimeout()) {
        // The reference: the first event with exactly two fingers.
        int i = 0;
        const TouchEvent* reference = nullptr;
        for (; i < events.size() && !reference; ++i) {
            const TouchEvent* e = asTouchEvent(*events[i]);
            if (!e) return kFailed;
            if (e->getTouches().size() == 2) reference = e;
        }
        if (!reference) return kPossible;
        const Touch& a = *reference->getTouches().begin()->second;
        const Touch& b = *(++reference->getTouches().begin())->second;
        for (; i < events.size(); ++i) {
            const TouchEvent* e = asTouchEvent(*events[i]);
            if (!e || e->getTouches().size() != 2) return kFailed;
            vn::Reference<Touch> ta = e->getTouch(a.getId()), tb = e->getTouch(b.getId());
            if (!ta || !tb) continue;  // two other fingers
            if (!near(ta->getPosition(), a.getPosition()) || !near(tb->getPosition(), b.getPosition()))
                return kRecognized;
        }
        return kPossible;
    }

    // Held past the limit: recognised when two fingers stayed down throughout.
    const TouchEvent* first = events.size() ? asTouchEvent(*events[0]) : nullptr;
    if (!first || first->getTouches().size() != 2) return kFailed;
    const int idA = first->getTouches().begin()->first;
    const int idB = (++first->getTouches().begin())->first;
    for (const vn::Reference<Event>& event : events) {
        const TouchEvent* e = asTouchEvent(*event);
        if (!e || e->getTouches().size() != 2 || !e->getTouch(idA) || !e->getTouch(idB)) return kFailed;
    }
    return kRecognized;
}

}  // namespace akEV
