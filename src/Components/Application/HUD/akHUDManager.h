#pragma once

// The heads-up display of one open document as the event layer sees it: an
// event client that takes the interactions that begin on a display item and
// lays out and draws the items once per frame when something changed. This
// system defines no display items, so the display draws nothing and takes
// no interaction.

#include "Application/EV/akEVClient.h"
#include "Geom/vnGeomCamera.h"

namespace akSupport {
class CursorSlot;
}

namespace akHUD {

class Manager : public akEV::Client {
public:
    // A touch-aware client of dispatcher, laid out in viewport (the
    // document's, not owned).
    Manager(akEV::Dispatcher* dispatcher, vnGeom::Camera::Viewport* viewport);
    ~Manager() override;

    // Per frame: lays out and draws when ready and something changed.
    void update();
    // The document's teardown: unregisters and deletes the manager.
    void destroy();
    void setCursorSlot(akSupport::CursorSlot* slot) { mCursorSlot = slot; }
    akSupport::CursorSlot* getCursorSlot() const { return mCursorSlot; }
    // The layout must be made again at the next update.
    void setNeedsUpdate() { mNeedsUpdate = true; }
    bool needsUpdate() const { return mNeedsUpdate; }
    // The view has its size (from the first resize on).
    void setReady(bool ready) { mReady = ready; }
    bool isReady() const { return mReady; }
    void setOrientation(int code);
    int getOrientation() const { return mOrientation; }
    vnGeom::Camera::Viewport* getViewport() const { return mViewport; }
    int getUpdateCount() const { return mUpdates; }

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;

private:
    vnGeom::Camera::Viewport* mViewport;
    akSupport::CursorSlot* mCursorSlot = nullptr;
    bool mNeedsUpdate = true;
    bool mReady = false;
    int mOrientation = 3;
    int mUpdates = 0;
};

}  // namespace akHUD
