/*
 * Ties a snapping engine to an event client: the constructor makes it and the destructor deletes
 * it, while the handlers do nothing or answer false, except wantAllEvents.
 */
#include "Application/UI/akUISnapManager.h"

#include "Application/DMG/akDMGSnapManager.h"

namespace akUI {

SnapManager::SnapManager(akEV::Dispatcher* dispatcher)
    : akEV::Client(dispatcher, false), mSnapManager(new akDMG::SnapManager) {}

// Runs before the akEV::Client destructor, so the engine goes first.
SnapManager::~SnapManager() { delete mSnapManager; }

bool SnapManager::wantInteraction(akEV::InteractionType, akEV::Event&) { return false; }
void SnapManager::startInteraction(akEV::InteractionType, akEV::Event&) {}
void SnapManager::event(akEV::InteractionType, akEV::Event&) {}
void SnapManager::endInteraction(akEV::InteractionType, akEV::Event&) {}
bool SnapManager::motion(akEV::MouseEvent&) { return false; }
bool SnapManager::keyState(akEV::Event&) { return false; }
bool SnapManager::wheel(akEV::Event&) { return false; }
bool SnapManager::wantAllEvents() { return true; }

}  // namespace akUI
