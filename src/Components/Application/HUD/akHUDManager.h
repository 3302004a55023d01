#pragma once

// The heads-up display of one open document as the event layer sees it: an
// event client that takes the interactions that begin on a display item,
// routes their events to the items under the pointer, keeps the active and
// hovered items, and lays out and draws the items once per frame when
// something changed. This system defines no display items, so the root
// stays empty: the display draws nothing and takes no interaction.

#include <memory>

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVTouchFilters.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomCamera.h"
#include "Support/akCallInfo.h"

namespace vnLinear {
struct Point2;
}

namespace akHUD {

class DrawAlg;
class Item;
class View2d;

// An item and the part of it under the pointer (-1 for none).
struct HitItem {
    Item* item = nullptr;
    int part = -1;

    bool operator==(const HitItem&) const = default;
    bool operator<(const HitItem& other) const {
        return item != other.item ? std::less<Item*>()(item, other.item) : part < other.part;
    }
};

class Manager : public akEV::Client {
public:
    // A touch-aware client of dispatcher, laid out in viewport (the
    // document's, not owned); draws through the current draw system.
    Manager(akEV::Dispatcher* dispatcher, vnGeom::Camera::Viewport* viewport);
    ~Manager() override;

    // Per frame: lays out and draws when ready and something changed.
    void update();
    // The document's teardown: releases the draw id and deletes the manager.
    void destroy();
    void setCursorSlot(akSupport::CursorSlot* slot);
    akSupport::CursorSlot* getCursorSlot() const { return mCursorSlot.get(); }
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

    // Installs the display's root view (null clears it): every item of the
    // tree tells this manager of its changes.
    void setRootView(View2d* root);
    View2d* getRootView() const { return mRoot.get(); }
    // Watcher items receive every interaction and every motion event.
    void addWatcher(Item* item);
    void removeWatcher(Item* item);
    DrawAlg* getDrawAlg() const { return mDrawAlg.get(); }

    const HitItem& getActiveItem() const { return mActive; }
    const vn::vector<HitItem>& getHovered() const { return mHovered; }
    void setActiveItem(const HitItem& hit);
    void clearActiveItem();
    void hitTest(const vnLinear::Point2& point, vn::vector<HitItem>& hits);

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;
    bool motion(akEV::MouseEvent& event) override;
    bool keyState(akEV::Event& event) override;
    bool wheel(akEV::Event& event) override;
    bool mouseHover(akEV::Event& event) override;
    bool wantAllEvents() override { return !mWatchers.empty(); }

    vnRTB::SignalVoid motionBegin;
    vnRTB::SignalVoid motionEnd;

private:
    class MouseInteractionDescriptor;

    void layoutRoot();
    void mouseEvent(akEV::InteractionType type, akEV::Event& input);
    void onMouseDown(akEV::InteractionType type, akEV::Event& input);
    void onMouseUp(akEV::InteractionType type, akEV::Event& input);
    void onTouch(akEV::InteractionType type, akEV::Event& input);
    void notifyWatchers(akEV::InteractionType type, akEV::Event& input);
    template <class F>
    void forEachWatcher(F&& call);
    bool updateHover(const vnLinear::Point2& point);
    bool applyHover(const vn::vector<HitItem>& fresh);

    akEV::DragTouchFilter mTouchFilter;
    std::unique_ptr<DrawAlg> mDrawAlg;
    vn::Reference<akSupport::CursorSlot> mCursorSlot;
    vn::Reference<View2d> mRoot;
    HitItem mActive;
    vn::vector<Item*> mWatchers;
    vn::vector<HitItem> mHits;
    vn::vector<HitItem> mHovered;
    vnGeom::Camera::Viewport* mViewport;
    std::unique_ptr<MouseInteractionDescriptor> mDescriptor;
    int mDrawId = -1;
    bool mNeedsUpdate = true;
    bool mInInteraction = false;
    bool mReady = false;
    int mOrientation = 3;
    int mUpdates = 0;
};

// Offers a mouse event to hit and up through its ancestors until one keeps
// it; the first item gets part, the others -1.
void deliverMouse(const HitItem& hit, akEV::InteractionType type, akEV::Event& event);

}  // namespace akHUD
