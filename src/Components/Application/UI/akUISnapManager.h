#pragma once

// The open document's snap client: the event client that owns the
// document's snapping engine, so that the engine lives and dies with the
// document and is reachable from it. It never takes an interaction and
// reacts to no event, but observes every interaction other clients own.

#include "Application/EV/akEVClient.h"

namespace akDMG {
class SnapManager;
}  // namespace akDMG

namespace akUI {

class SnapManager : public akEV::Client {
public:
    // Registers with dispatcher as a client that is not touch-aware.
    explicit SnapManager(akEV::Dispatcher* dispatcher);
    // Deletes the engine, then unregisters.
    ~SnapManager() override;

    akDMG::SnapManager* getSnapManager() const { return mSnapManager; }

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;
    bool motion(akEV::MouseEvent& event) override;
    bool keyState(akEV::Event& event) override;
    bool wheel(akEV::Event& event) override;
    bool wantAllEvents() override;

private:
    akDMG::SnapManager* mSnapManager;
};

}  // namespace akUI
