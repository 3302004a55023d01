#pragma once

// The manipulators of one open document: on-screen handles that the user
// drags to edit something. The manager is an event client that takes every
// interaction the camera client declines and routes it to the manipulator
// under the pointer, and it draws its manipulators in the frames after they
// changed. This system defines no manipulator, so the list stays empty:
// the manager takes interactions and finds nothing to act on.

#include "Application/EV/akEVClient.h"

namespace akSupport {
class CursorSlot;
}
namespace akMNP {

class TxnManager;

class Manager : public akEV::Client {
public:
    // A touch-aware client of dispatcher; transacted on the document's
    // user-interface manager that carrier holds.
    Manager(TxnManager* carrier, akEV::Dispatcher* dispatcher);
    ~Manager() override;

    // Per frame: draws what changed since the last update.
    void update();
    // The document's teardown: unregisters and deletes the manager.
    void destroy();
    // The slot the manager asks for cursors in; not owned.
    void setCursorSlot(akSupport::CursorSlot* slot) { mCursorSlot = slot; }
    akSupport::CursorSlot* getCursorSlot() const { return mCursorSlot; }
    TxnManager* getTxnManager() const { return mCarrier; }
    int getUpdateCount() const { return mUpdates; }

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;

private:
    TxnManager* mCarrier;
    akSupport::CursorSlot* mCursorSlot = nullptr;
    bool mNeedsUpdate = true;
    int mUpdates = 0;
};

}  // namespace akMNP
