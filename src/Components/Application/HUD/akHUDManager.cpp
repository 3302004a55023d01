#include "Application/HUD/akHUDManager.h"

namespace akHUD {

Manager::Manager(akEV::Dispatcher* dispatcher, vnGeom::Camera::Viewport* viewport)
    : akEV::Client(dispatcher, true), mViewport(viewport) {}

Manager::~Manager() = default;

void Manager::update() {
    if (!mReady || !mNeedsUpdate) return;
    mNeedsUpdate = false;
    ++mUpdates;
}

void Manager::destroy() { delete this; }

void Manager::setOrientation(int code) {
    if (code == mOrientation) return;
    mOrientation = code;
    mNeedsUpdate = true;
}

// No item lies under any point.
bool Manager::wantInteraction(akEV::InteractionType, akEV::Event&) { return false; }
void Manager::startInteraction(akEV::InteractionType, akEV::Event&) {}
void Manager::event(akEV::InteractionType, akEV::Event&) {}
void Manager::endInteraction(akEV::InteractionType, akEV::Event&) {}

}  // namespace akHUD
