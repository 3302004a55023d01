#pragma once

// The gestures the parser offers its queue to. Each judges the whole queue of
// one sequence at a time t (seconds since its first event, or the largest
// double once the parser's wait is over) and answers possible, recognized or
// failed. A gesture's timeout is both its own time limit and its rank when
// two are recognised at once: the larger wins.
//
// While a sequence is undecided the parser judges its queue after every
// event, and the queue only grows. So each gesture is written to go on from
// where its last judgement of the same queue stopped (resume, with the
// progress the parser keeps per gesture); evaluate is a judgement from
// scratch. Only what the events alone decide is kept, never what depends
// on t.

#include <vector>

#include "Application/EV/akEVEvent.h"
#include "Application/EV/akEVTouchHistory.h"
#include "Base/vnVector.h"

namespace akEV {

using EventQueue = vn::vector<vn::Reference<Event>>;

class Gesture : public vn::ReferenceCount {
public:
    enum Result : int { kPossible = 0, kRecognized = 1, kFailed = 2 };

    // How far a judgement of a growing queue got.
    struct Progress {
        int next = 0;     // events looked at
        int answer = -1;  // what they decided, or -1
        TouchHistory history;
        bool sawTwo = false;  // two fingers at some event
        int lastCount = 0;    // fingers at the latest event
        // The two-finger drag's scans and its three rivals' progress.
        int reference = -1;
        int scan = 0;
        int scanAnswer = -1;
        int held = 0;
        bool heldFailed = false;
        std::vector<Progress> rivals;

        // Back to fresh, keeping what was allocated.
        void clear();
    };

    Gesture(InteractionType type, double timeout) : mInteractionType(type), mTimeout(timeout) {}

    int evaluate(const EventQueue& events, double t) const {
        Progress fresh;
        return resume(events, t, fresh);
    }
    // The same answer as evaluate, going on from progress: fresh, or left by
    // earlier calls on the same queue, which has only grown since.
    virtual int resume(const EventQueue& events, double t, Progress& progress) const = 0;

    InteractionType getInteractionType() const { return mInteractionType; }
    double getTimeout() const { return mTimeout; }

private:
    InteractionType mInteractionType;
    double mTimeout;
};

// A mouse press released within 10 pixels inside 0.2 s.
class ClickMouse : public Gesture {
public:
    ClickMouse() : Gesture(InteractionType::ClickMouse, 0.2) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// A mouse press that moves 10 pixels or is held longer than 0.2 s.
class DragMouse : public Gesture {
public:
    DragMouse() : Gesture(InteractionType::DragMouse, 0.2) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// One finger down and up without moving.
class TapTouch : public Gesture {
public:
    TapTouch() : Gesture(InteractionType::TapTouch, 0.2) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// One finger moving more than 10 pixels, or held past 0.2 s.
class DragTouch : public Gesture {
public:
    DragTouch() : Gesture(InteractionType::DragTouch, 0.2) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// Two fingers down and up without moving.
class DblTapTouch : public Gesture {
public:
    DblTapTouch() : Gesture(InteractionType::DblTapTouch, 0.2) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// Two fingers moving together: pinch and pan.
class DblDragTouch : public Gesture {
public:
    DblDragTouch() : Gesture(InteractionType::DblDragTouch, 0.25) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// Never recognised.
class TapDragTouch : public Gesture {
public:
    TapDragTouch() : Gesture(InteractionType::TapDragTouch, 0.25) {}
    int resume(const EventQueue&, double, Progress&) const override { return kFailed; }
};

// Never recognised.
class DblTapDragTouch : public Gesture {
public:
    DblTapDragTouch() : Gesture(InteractionType::DblTapDragTouch, 0.25) {}
    int resume(const EventQueue&, double, Progress&) const override { return kFailed; }
};

// One finger held still past 0.3 s.
class PressTouch : public Gesture {
public:
    PressTouch() : Gesture(InteractionType::PressTouch, 0.3) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// Two fingers held still past 0.3 s.
class DblPressTouch : public Gesture {
public:
    DblPressTouch() : Gesture(InteractionType::DblPressTouch, 0.3) {}
    int resume(const EventQueue& events, double t, Progress& progress) const override;
};

// The event as a touch event, or null.
const TouchEvent* asTouchEvent(const Event& event);
// The event as a mouse press, release or move, or null.
const MouseEvent* asMouseButtonEvent(const Event& event);

}  // namespace akEV
