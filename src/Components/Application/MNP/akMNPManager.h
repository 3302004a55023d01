#pragma once

// The manipulators of one open document: on-screen handles drawn into the
// 3D scene that the user presses, drags, touches or hovers to edit
// something. The manager is an event client that takes every interaction
// the camera client declines and routes it to the manipulator under the
// pointer (found with the draw system's depth-map hit test), and it draws
// its manipulators in the frames after they changed. Its list and its
// active manipulator are transacted, so undo restores which one was active.
// This system defines no manipulator: the list stays empty and the manager
// takes interactions and finds nothing to act on.

#include <memory>

#include "Application/EV/akEVClient.h"
#include "Application/EV/akEVTouchFilters.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnObject.h"

namespace akGR {
class DrawData;
class DrawSystem;
struct DrawHandle;
}  // namespace akGR
namespace vnLinear {
struct Point2;
}

namespace akMNP {

class Manager;
class Manipulator;
class TxnManager;

// A manipulator and the part of it under the pointer (-1 for none).
struct HitItem {
    Manipulator* manipulator = nullptr;
    int part = -1;

    bool operator==(const HitItem&) const = default;
};

// A handle. The manager retains it around every call it makes into it.
// Each hook's default does nothing and declines.
class Manipulator : public akTXN::RefCountedObject {
public:
    explicit Manipulator(akTXN::Manager& manager) : RefCountedObject(manager) {}

    // Asked for presses that hit no manipulator, and for motion (type
    // MouseMotion), key (Keyboard) and hover (MouseHover) events while none
    // is active.
    virtual bool wantsInteraction(akEV::InteractionType, akEV::Event&) { return false; }
    // At the start of a multi-touch interaction.
    virtual bool wantsTouchInteraction(akEV::InteractionType, akEV::Event&) { return false; }
    virtual void onActivated() {}
    virtual void onDeactivated() {}
    // Every mouse event of an interaction it holds.
    virtual void onMouse(akEV::InteractionType, akEV::Event&) {}
    virtual bool onKey(akEV::Event&) { return false; }
    virtual void onTouch(akEV::InteractionType, akEV::Event&) {}
    virtual void onMotion(akEV::Event&) {}
    virtual bool onHover(akEV::Event&) { return false; }
    // Emits its items under the handle's id, owned by this manipulator.
    virtual void draw(const akGR::DrawHandle&) {}
    virtual void onHoverEnter(int) {}
    virtual void onHoverLeave(int) {}

    // Traced on channel 17; each tells the manager to draw again.
    void setActive(int part);
    void setInactive();
    void setHovered(bool hovered, int part);

    // The manager that lists it (the base's manager() is its transaction
    // manager).
    Manager* owner = nullptr;
    // The draw data of its items; cleared while the manager hides.
    akGR::DrawData* drawData = nullptr;
    vn::set<int> hoveredParts;
    int activePart = -1;
    // It remains the active manipulator after the final mouse release.
    bool staysActive = false;
    bool hovered = false;
    bool visible = true;
};

class Manager : public akTXN::Object, public akEV::Client {
public:
    // A touch-aware client of dispatcher, transacted on the document's
    // user-interface manager that carrier holds; takes a draw id from the
    // draw system of the current call context.
    Manager(TxnManager* carrier, akEV::Dispatcher* dispatcher);
    ~Manager() override;

    // Per frame: draws the manipulators when something changed.
    void update();
    // The document's teardown: gives the draw id back and deletes the
    // manager through its transaction manager.
    void destroyManager();
    // The slot the manager asks for cursors in; counted.
    void setCursorSlot(akSupport::CursorSlot* slot);
    akSupport::CursorSlot* getCursorSlot() const { return mCursorSlot.get(); }
    TxnManager* getTxnManager() const { return mCarrier; }
    int getDrawId() const { return mDrawId; }
    int getUpdateCount() const { return mUpdates; }
    void setNeedsUpdate() { mNeedsUpdate = true; }
    // While hidden, updates clear the manipulators' items instead of drawing.
    void setHidden(bool hide);

    // Transacted changes of the list, which is in drawing order; the
    // manipulators stay their holders'.
    void addManipulator(Manipulator* manipulator);
    void removeManipulator(Manipulator* manipulator);
    const vn::vector<Manipulator*>& getManipulators() const { return mManipulators; }
    Manipulator* getActiveManip() const { return mActive; }
    const vn::vector<HitItem>& getHovered() const { return mHovered; }
    // A transacted change; with notify, a held mouse interaction moves to
    // the new manipulator (the old one gets a release, the new one a press).
    void setActiveManip(Manipulator* manipulator, int part, bool notify);
    // The manipulator part under a window point: of the items under the
    // pointer, the one with the greatest label.
    bool hitTestManipulators(const vnLinear::Point2& point, HitItem& hit);

    bool wantInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void startInteraction(akEV::InteractionType type, akEV::Event& first) override;
    void event(akEV::InteractionType type, akEV::Event& input) override;
    void endInteraction(akEV::InteractionType type, akEV::Event& last) override;
    bool motion(akEV::MouseEvent& event) override;
    bool keyState(akEV::Event& event) override;
    bool wheel(akEV::Event&) override { return false; }
    bool mouseHover(akEV::Event& event) override;

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    void onTxnRestored() override;
    void onTxnDestroy() override;

private:
    class MouseInteractionDescriptor;

    void mouseEvent(akEV::InteractionType type, akEV::Event& input);
    void onMouseDown(akEV::InteractionType type, akEV::Event& input);
    void onMouseUp(akEV::InteractionType type, akEV::Event& input);
    void onTouch(akEV::InteractionType type, akEV::Event& input);
    // The active manipulator, else the last one that wants type.
    Manipulator* receiverFor(akEV::InteractionType type, akEV::Event& input);
    // The last manipulator of the list whose wants answers true, or null.
    Manipulator* lastWanting(akEV::InteractionType type, akEV::Event& input,
                             bool (Manipulator::*wants)(akEV::InteractionType, akEV::Event&));
    bool updateHover(const vnLinear::Point2& point);
    bool applyHover(const vn::vector<HitItem>& fresh);

    // Transacted.
    vn::vector<Manipulator*> mManipulators;
    Manipulator* mActive = nullptr;

    vn::vector<HitItem> mHovered;
    TxnManager* mCarrier;
    akGR::DrawSystem* mDrawSystem = nullptr;
    std::unique_ptr<MouseInteractionDescriptor> mDescriptor;
    akEV::DragTouchFilter mTouchFilter;
    vn::Reference<akSupport::CursorSlot> mCursorSlot;
    int mDrawId = -1;
    int mUpdates = 0;
    bool mNeedsUpdate = true;
    bool mHide = false;
};

}  // namespace akMNP
