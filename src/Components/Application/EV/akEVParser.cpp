/*
 * Collects input events into a sequence, decides which gesture the sequence is, and hands the
 * events on in batches through outputSignal. Each event passes through add, which notes what is
 * held, queues a copy, lets evaluateEvents judge the queue while the state is undecided, and calls
 * flushEvents. A timer started with the first event takes the same evaluate-and-flush path when no
 * further input comes. Listeners read a batch from the parser's own queue during the signal, so
 * state and queue must agree at each send.
 */
#include "Application/EV/akEVParser.h"

#include <cxxabi.h>

#include <cfloat>
#include <cstdlib>
#include <string>
#include <typeinfo>

#include "Application/EV/akEVTimers.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akEV {

namespace {

constexpr int kChannel = 35;

// "akEV::TapTouch" for the trace.
std::string typeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc and gives null on failure, hence the free
    // below and the fallback to the raw name.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

}  // namespace

Parser::Parser() {
    // The order matters: evaluateEvents keeps the earlier of two recognised gestures with equal
    // timeouts.
    Gesture* const gestures[] = {new ClickMouse,  new DragMouse,    new TapTouch,     new DragTouch,
                                 new DblTapTouch, new DblDragTouch, new TapDragTouch, new DblTapDragTouch,
                                 new PressTouch,  new DblPressTouch};
    mGestures.reserve(10);
    for (Gesture* g : gestures) mGestures.push_back(vn::Reference<Gesture>(g));
    // One progress per gesture at the same index, as evaluateEvents pairs them.
    mProgress.resize(mGestures.size());
}

Parser::~Parser() { reset(); }

// Swapping leaves the queue empty and copies no events.
EventQueue Parser::takeEvents() {
    EventQueue taken;
    taken.swap(mEvents);
    return taken;
}

void Parser::add(const Event& event) {
    if (mState == kUndecided && mEvents.empty()) {
        // The longest timeout, 0.3 with the gestures above, so that each of them can reach its own
        // limit before the wait ends.
        double wait = 0.0;
        for (const vn::Reference<Gesture>& g : mGestures)
            if (g->getTimeout() > wait) wait = g->getTimeout();
        akSupport::DebugScope scope("add", kChannel);
        scope.print("EventParser: waiting %.02f", wait);
        deleteTimer();
        if (Timers* timers = akSupport::CallInfo::current().get<Timers>()) {
            mTimer = timers->createTimer(wait);
            vnRTB::connectMember(mTimer->timeoutSignal,
                                 new vnRTB::FunctionArgMember<Timer*, Parser>(this, &Parser::onTimer),
                                 mClient);
        }
    }

    // What is held decides when the sequence ends.
    if (const MouseEvent* mouse = asMouseButtonEvent(event)) {
        if (mouse->type == kMouseButtonPress) mButtonsDown |= mouse->getButton();
        if (mouse->type == kMouseButtonRelease) mButtonsDown &= ~mouse->getButton();
    } else if (event.type == kKeyPress || event.type == kKeyRelease) {
        if (const KeyEvent* key = dynamic_cast<const KeyEvent*>(&event)) {
            if (event.type == kKeyRelease)
                mKeysDown.erase(key->getKey());
            else if (!key->isRepeat())
                mKeysDown.insert(key->getKey());
        }
    } else if (const TouchEvent* touches = asTouchEvent(event)) {
        // An event without touches says nothing about fingers (it would
        // count as all began).
        if (!touches->getTouches().empty()) {
            // A mixed event changes nothing: when one of two fingers lifts, the other still holds
            // the sequence open.
            if (touches->allBegan())
                mTouching = true;
            else if (touches->allEnded())
                mTouching = false;
        }
    }

    // Evaluation must precede the flush: a click's release is the event that recognises it, yet it
    // also leaves nothing held, and flushEvents drops an undecided sequence then.
    mEvents.push_back(event.duplicate());
    if (mState == kUndecided) evaluateEvents();
    flushEvents();
}

void Parser::evaluateEvents() {
    // Without a timer the wait counts as over, and DBL_MAX exceeds every timeout, so no gesture
    // answers possible any more.
    const double t = mTimer ? mTimer->getElapsed() : DBL_MAX;
    const Gesture* candidate = nullptr;
    bool possible = false;
    for (int i = 0; i < mGestures.size(); ++i) {
        const Gesture* g = mGestures[i].get();
        const int result = g->resume(mEvents, t, mProgress[i]);
        akSupport::DebugScope scope("evaluateEvents", kChannel);
        if (scope.isEnabled())
            scope.print("EventParser: %s is %s", typeName(typeid(*g)).c_str(), gestureResultName(result));
        // A finger held still for 0.25 s makes DragTouch recognised but PressTouch still possible,
        // so nothing is chosen yet; after the wait both are recognised and PressTouch wins, 0.3
        // against 0.2.
        if (result == Gesture::kPossible) possible = true;
        // Ties keep the earlier gesture.
        if (result == Gesture::kRecognized && (!candidate || g->getTimeout() > candidate->getTimeout()))
            candidate = g;
    }
    // A recognised gesture waits while another may still be recognised.
    if (!candidate || possible) return;
    mState = kRecognised;
    mInteractionType = candidate->getInteractionType();
    deleteTimer();
}

void Parser::flushEvents() {
    const bool released = mKeysDown.empty() && mButtonsDown == 0 && !mTouching;
    if (released && mState == kUndecided) {
        reset();  // ended without being recognised: dropped
        return;
    }
    if (mState != kRecognised && mState != kContinuing) return;
    if (mEvents.empty()) return;
    akSupport::DebugScope scope("flushEvents", kChannel);
    scope.print("EventParser: flushing");
    if (mState == kContinuing && !released) {
        // The common case while an interaction runs: the queue as it is.
        outputSignal.send();
        mEvents.clear();
        return;
    }

    // Splits the queue into start, middle and end. A recognised, released queue of press, move,
    // move, release goes out as press, then both moves, then release.
    EventQueue pending;
    pending.swap(mEvents);
    int from = 0;
    EventQueue first;
    if (mState == kRecognised) first.push_back(pending[from++]);
    EventQueue last;
    if (released) {
        if (pending.size() > from) {
            last.push_back(pending.back());
            pending.pop_back();
        } else {
            // The one event both starts and ends the interaction: the
            // finished batch gets its own copy, so every start has an end.
            last.push_back(first[0]->duplicate());
        }
    }
    EventQueue rest;
    for (int i = from; i < pending.size(); ++i) rest.push_back(pending[i]);

    if (!first.empty()) {
        // The state changes only after this send, so listeners see kRecognised with the first
        // event.
        send(first);
        mState = kContinuing;
    }
    if (!rest.empty()) send(rest);
    if (!last.empty()) {
        mState = kFinished;
        send(last);
        reset();
    }
}

void Parser::send(EventQueue& batch) {
    // Puts the batch where takeEvents finds it.
    mEvents.swap(batch);
    outputSignal.send();
    // Whatever the listener left is not queued any more.
    mEvents.clear();
}

void Parser::onTimer(Timer* timer) {
    // Ignores a timer that is no longer the current one.
    if (timer != mTimer) return;
    akSupport::DebugScope scope("onTimer", kChannel);
    scope.print("EventParser: timeout");
    // Must come before evaluateEvents, which takes a null timer to mean that time is up.
    deleteTimer();
    evaluateEvents();
    flushEvents();
}

void Parser::reset() {
    akSupport::DebugScope scope("reset", kChannel);
    scope.print("EventParser: reset");
    mState = kUndecided;
    mInteractionType = InteractionType::Undecided;
    mEvents.clear();
    // Progress is valid only for the queue it was built on, so it goes with the events. What is
    // held is not reset here.
    for (Gesture::Progress& progress : mProgress) progress.clear();
    deleteTimer();
}

void Parser::deleteTimer() {
    Timer* timer = mTimer;
    mTimer = nullptr;
    delete timer;
}

}  // namespace akEV
