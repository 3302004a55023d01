#pragma once

// The router of one open document's input. Key, wheel and hover events go
// at once, and mouse motion as a task, to the client that owns the current
// interaction, or else to the first client that accepts them. Every other
// event goes to the gesture parser; each batch of a recognised gesture is
// queued as a task on the task processor of the call information in force
// (run at once when there is none), and when it runs the first client that
// wants the interaction (newest first) owns it to its end, while observers
// receive the same events. All tracing goes to debug channel 35. Main
// thread only.

#include <memory>

#include "Base/vnRTB.h"

namespace akEV {

class Client;
class DispatcherImpl;
class Event;

class Dispatcher {
public:
    Dispatcher();
    // Lets go of the clients without deleting them; they stop asking it.
    // Tasks it queued and have not run yet do nothing when they run.
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // The single entry of input events.
    void dispatch(Event& event);

    // At the front: the client added last is asked first.
    void addClient(Client* client);
    // Removes the client's entry. A client removed while it owns an
    // interaction ends it at once (the ending and ended signals are sent
    // with it); the rest of the gesture goes to observers only.
    void removeClient(Client* client);

    // The client that owns the current interaction, or null.
    Client* getFocus() const;
    int getClientCount() const;

    // A client has taken an interaction (before its startInteraction).
    vnRTB::SignalArg<Client&> interactionStartedSignal;
    // An event was delivered; the client that handled it, or null.
    vnRTB::SignalArg<Client*> eventHandledSignal;
    // The last batch of the owned interaction is about to be delivered.
    vnRTB::SignalArg<Client&> interactionEndingSignal;
    // The owned interaction has ended (after endInteraction).
    vnRTB::SignalArg<Client&> interactionEndedSignal;

private:
    friend class Client;

    std::unique_ptr<DispatcherImpl> mImpl;
};

}  // namespace akEV
