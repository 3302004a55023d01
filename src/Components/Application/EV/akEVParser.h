#pragma once

// The gesture parser of one open document. It queues copies of the events
// that are not routed directly (mouse presses, releases and moves, touch
// events), offers the queue to its ten gestures after each event, decides
// for the highest-ranked recognised gesture once none is still possible, and
// then hands the events on in batches (started, continuing..., finished)
// until every button, key and finger is released. A one-shot timer of the
// longest gesture timeout ends the wait for gestures recognised by time.
//
// Every batch is announced with outputSignal; the listener reads the state
// and the type and takes the batch with takeEvents. Needs the akEV::Timers
// service in the call information to start a wait. Traces on channel 35.
// Main thread only.

#include <vector>

#include "Application/EV/akEVGestures.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"

namespace akEV {

class Timer;

class Parser {
public:
    enum State : int {
        kUndecided = 0,   // a sequence may be queued, the timer may run
        kRecognised = 1,  // decided; the started batch is next
        kContinuing = 2,
        kFinished = 3,  // the last batch; the parser resets right after it
    };

    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Takes every event for gestures; the event is copied.
    void add(const Event& event);
    // Forgets the sequence (held keys, buttons and fingers stay known).
    void reset();

    State getState() const { return mState; }
    InteractionType getInteractionType() const { return mInteractionType; }
    // The announced batch; the parser's queue is left empty.
    EventQueue takeEvents();

    // Nothing queued, nothing decided and no wait running.
    bool isIdle() const { return mState == kUndecided && mEvents.empty() && !mTimer; }
    const vn::vector<vn::Reference<Gesture>>& getGestures() const { return mGestures; }

    // Announces a ready batch.
    vnRTB::SignalVoid outputSignal;

private:
    void evaluateEvents();
    void flushEvents();
    void onTimer(Timer* timer);
    void deleteTimer();
    void send(EventQueue& batch);

    // Declared first so it goes last: it disconnects the timer's signal.
    vnRTB::Client mClient;
    vn::vector<vn::Reference<Gesture>> mGestures;
    // Each gesture's judgement of the queue so far; the queue only grows
    // until the sequence is decided or dropped.
    std::vector<Gesture::Progress> mProgress;
    EventQueue mEvents;
    State mState = kUndecided;
    InteractionType mInteractionType = InteractionType::Undecided;
    Timer* mTimer = nullptr;
    vn::set<int> mKeysDown;
    int mButtonsDown = 0;
    bool mTouching = false;
};

}  // namespace akEV
