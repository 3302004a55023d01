/*
 * Listens to the dispatcher's handled-event signal and passes on only changes of client, storing
 * the new one first so that listeners calling getClient already see it.
 */
#include "Application/EV/akEVTracker.h"

#include "Application/EV/akEVDispatcher.h"

namespace akEV {

Tracker::Tracker(Dispatcher& dispatcher) {
    vnRTB::connectMember(dispatcher.eventHandledSignal,
                         new vnRTB::FunctionArgMember<Client*, Tracker>(this, &Tracker::onEventHandled),
                         mSubscriptions);
}

void Tracker::onEventHandled(Client* client) {
    if (client == mClient) return;
    mClient = client;
    clientChangedSignal.send(client);
}

}  // namespace akEV
