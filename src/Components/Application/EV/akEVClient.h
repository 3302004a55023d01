#pragma once

// The receivers of dispatched input. A client registers with its
// dispatcher as it is built and leaves it as it goes; the dispatcher asks
// the newest client first. The client that takes an interaction receives
// its events from start to end; observers (wantAllEvents) receive the
// events of interactions that others own, or that nobody took. A client
// that is not touch-aware receives touch taps and drags as mouse clicks
// and drags, and touch events as mouse events of the first finger.

#include "Application/EV/akEVEvent.h"
#include "Base/vnReference.h"

namespace akEV {

class Dispatcher;

class Client {
public:
    // Registers with dispatcher (may be null: then the client is never asked).
    Client(Dispatcher* dispatcher, bool touchAware);
    // Unregisters.
    virtual ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool isTouchAware() const { return mTouchAware; }
    // Null once the dispatcher has gone.
    Dispatcher* getDispatcher() const { return mDispatcher; }

    // Asked with the interaction's first event; true takes the interaction
    // to its end.
    virtual bool wantInteraction(InteractionType type, Event& first) = 0;
    virtual void startInteraction(InteractionType type, Event& first) = 0;
    virtual void event(InteractionType type, Event& input) = 0;
    virtual void endInteraction(InteractionType type, Event& last) = 0;

    // Direct events; true when handled.
    virtual bool motion(MouseEvent&) { return false; }
    virtual bool keyState(Event&) { return false; }
    virtual bool wheel(Event&) { return false; }
    virtual bool mouseHover(Event&) { return false; }

    // True: the client also receives the events of interactions it does not
    // own.
    virtual bool wantAllEvents() { return false; }

private:
    friend class Dispatcher;
    friend class DispatcherImpl;

    bool mTouchAware;
    Dispatcher* mDispatcher;
};

// What an interaction began with, kept by a client while it owns the
// interaction; subclasses take their part on set.
class MouseInteractionDescriptor {
public:
    MouseInteractionDescriptor() = default;
    virtual ~MouseInteractionDescriptor() = default;
    MouseInteractionDescriptor(const MouseInteractionDescriptor&) = delete;
    MouseInteractionDescriptor& operator=(const MouseInteractionDescriptor&) = delete;

    // Keeps a copy of event, then calls onSet with the type and the copy.
    void set(InteractionType type, Event& event);

    InteractionType getInteractionType() const { return mInteractionType; }
    // Null until set.
    Event* getEvent() const { return mEvent.get(); }

protected:
    virtual void onSet(InteractionType type, Event& event) = 0;

private:
    vn::Reference<Event> mEvent;
    InteractionType mInteractionType = InteractionType::Undecided;
};

}  // namespace akEV
