#include "Application/MNP/akMNPManager.h"

namespace akMNP {

Manager::Manager(TxnManager* carrier, akEV::Dispatcher* dispatcher)
    : akEV::Client(dispatcher, true), mCarrier(carrier) {}

Manager::~Manager() = default;

void Manager::update() {
    if (!mNeedsUpdate) return;
    mNeedsUpdate = false;
    ++mUpdates;
}

void Manager::destroy() { delete this; }

// Every interaction that reaches the manager is its own.
bool Manager::wantInteraction(akEV::InteractionType, akEV::Event&) { return true; }
void Manager::startInteraction(akEV::InteractionType, akEV::Event&) {}
void Manager::event(akEV::InteractionType, akEV::Event&) {}
void Manager::endInteraction(akEV::InteractionType, akEV::Event&) {}

}  // namespace akMNP
