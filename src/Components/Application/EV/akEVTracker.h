#pragma once

// Follows which client handled the latest dispatched event, and says so only
// when that changes (the cursor manager follows it). Main thread only.

#include "Base/vnRTB.h"

namespace akEV {

class Client;
class Dispatcher;

class Tracker {
public:
    explicit Tracker(Dispatcher& dispatcher);
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // The client that handled the latest event, or null.
    Client* getClient() const { return mClient; }

    // The handling client changed; its argument is the new one, or null.
    vnRTB::SignalArg<Client*> clientChangedSignal;

private:
    void onEventHandled(Client* client);

    vnRTB::Client mSubscriptions;
    Client* mClient = nullptr;
};

}  // namespace akEV
