/*
 * Keeps a list of manipulators, draws them on update and decides which one receives an event. A
 * first press picks the manipulator under the pointer, or else the last in the list that asks for
 * it, makes it active and stores it in a descriptor that passes the later events on. Taps and
 * drags by touch become mouse events, while the other touch gestures handled here go to the active
 * manipulator as they are. The list and the active manipulator are recorded for undo, so
 * willModify comes before a change to either. Calls into a manipulator may change both, hence the
 * copies and the Retained holds.
 */
#include "Application/MNP/akMNPManager.h"

#include <algorithm>
#include <stdexcept>
#include <typeinfo>

#include "Application/EV/akEVEvent.h"
#include "Base/vnLinear.h"
#include "Document/Model/akDMDCamera.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Support/akDebug.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akTxnSerialization.h"

namespace akMNP {

namespace {

constexpr int kChannel = 17;

using akEV::InteractionType;

void trace(const char* name, const char* text) {
    akSupport::DebugScope scope(name, kChannel);
    scope.print("%s", text);
}

// Keeps a manipulator alive across a call into it, which may drop the
// last other reference.
struct Retained {
    explicit Retained(Manipulator* m) : manipulator(m) {
        if (manipulator) manipulator->retain();
    }
    ~Retained() {
        if (manipulator) manipulator->release();
    }
    Retained(const Retained&) = delete;
    Retained& operator=(const Retained&) = delete;
    Manipulator* manipulator;
};

vnLinear::Point2 positionOf(const akEV::Event& event) {
    return akEV::toPoint2(akEV::getEventPosition(event));
}

const char* typeName(const Manipulator* manipulator) {
    // typeid names the dynamic type, but throws on a dereferenced null pointer, so null is
    // answered first.
    return manipulator ? typeid(*manipulator).name() : "null";
}

akTXN::Manager& uiManager(TxnManager* carrier) {
    // Runs in the constructor's initializer list, so a missing transaction manager throws before
    // the manipulator manager's bases are built.
    if (!carrier || !carrier->manager())
        throw std::logic_error("the manipulator manager needs the document's interface transaction manager");
    return *carrier->manager();
}

}  // namespace

// Manipulator state -----------------------------------------------------------------

void Manipulator::setActive(int part) {
    {
        akSupport::DebugScope scope("setActive", kChannel);
        scope.print("MNP setActive( %d )", part);
    }
    // Set before the hook, so onActivated can read the part. A manipulator that asked for the
    // event instead of being hit gets -1.
    activePart = part;
    if (owner) owner->setNeedsUpdate();
    onActivated();
}

void Manipulator::setInactive() {
    trace("setInactive", "MNP setInactive");
    activePart = -1;
    if (owner) owner->setNeedsUpdate();
    onDeactivated();
}

void Manipulator::setHovered(bool isHovered, int part) {
    {
        akSupport::DebugScope scope("setHovered", kChannel);
        scope.print("MNP setHovered ( %s %d )", isHovered ? "over" : "out", part);
    }
    hovered = isHovered;
    if (isHovered) {
        // A part is in hoveredParts during both hooks: it is inserted before onHoverEnter and
        // erased after onHoverLeave. hovered, in contrast, is already false when onHoverLeave
        // runs.
        hoveredParts.insert(part);
        onHoverEnter(part);
    } else {
        onHoverLeave(part);
        hoveredParts.erase(part);
    }
    if (owner) owner->setNeedsUpdate();
}

// The manager -----------------------------------------------------------------------

// Carries the manipulator that receives a mouse interaction from its first
// press to its final release.
class Manager::MouseInteractionDescriptor : public akEV::MouseInteractionDescriptor {
public:
    Manipulator* manipulator = nullptr;

protected:
    void onSet(InteractionType type, akEV::Event& event) override {
        if (!manipulator) return;
        Retained hold(manipulator);
        manipulator->onMouse(type, event);
    }
};

Manager::Manager(TxnManager* carrier, akEV::Dispatcher* dispatcher)
    : akTXN::Object(uiManager(carrier)), akEV::Client(dispatcher, true), mCarrier(carrier) {
    if ((mDrawSystem = akGR::currentDrawSystem())) mDrawId = mDrawSystem->allocateId();
}

// The members go in reverse order of declaration: the cursor slot first,
// the list last.
Manager::~Manager() = default;

void Manager::destroyManager() {
    // The id goes back first; after txnDelete the object may be gone, so nothing follows it.
    if (mDrawSystem && mDrawId >= 0) mDrawSystem->releaseId(mDrawId);
    mDrawId = -1;
    txnDelete();
}

void Manager::setCursorSlot(akSupport::CursorSlot* slot) { mCursorSlot = slot; }

void Manager::setHidden(bool hide) {
    mHide = hide;
    mNeedsUpdate = true;
}

void Manager::update() {
    if (!mNeedsUpdate) return;
    // Cleared before the drawing, so a setNeedsUpdate call made from a manipulator's draw leads to
    // another pass on the next update.
    mNeedsUpdate = false;
    ++mUpdates;
    if (!mDrawSystem) return;
    const akGR::DrawHandle handle(mDrawSystem, mDrawId);
    // A copy: a manipulator's draw may change the list.
    const vn::vector<Manipulator*> manipulators = mManipulators;
    for (Manipulator* manipulator : manipulators) {
        Retained hold(manipulator);
        if (mHide) {
            // Hiding works by emptying the draw data here, on the update after setHidden. The
            // visible flags stay as they were and count again once mHide is false.
            if (manipulator->drawData) manipulator->drawData->clear();
        } else if (manipulator->visible) {
            manipulator->draw(handle);
        }
    }
}

void Manager::addManipulator(Manipulator* manipulator) {
    if (!manipulator ||
        std::find(mManipulators.begin(), mManipulators.end(), manipulator) != mManipulators.end())
        return;
    willModify();
    mManipulators.push_back(manipulator);
    manipulator->owner = this;
    mNeedsUpdate = true;
}

void Manager::removeManipulator(Manipulator* manipulator) {
    auto found = std::find(mManipulators.begin(), mManipulators.end(), manipulator);
    if (found == mManipulators.end()) return;
    // Done while the manipulator is still in the list, so it gets setInactive, and any release it
    // is owed, before it is dropped.
    if (mActive == manipulator) setActiveManip(nullptr, 0, true);
    willModify();
    mManipulators.erase(found);
    // A later applyHover would otherwise call setHovered on the removed manipulator. No hover
    // leave is sent for it.
    vn::vector<HitItem> hovered;
    for (const HitItem& hit : mHovered)
        if (hit.manipulator != manipulator) hovered.push_back(hit);
    mHovered = hovered;
    if (manipulator->drawData) manipulator->drawData->clear();
    mNeedsUpdate = true;
}

// Hit testing -------------------------------------------------------------------------

bool Manager::hitTestManipulators(const vnLinear::Point2& point, HitItem& hit) {
    if (mManipulators.empty() || !mDrawSystem) return false;
    // The camera comes from the current call; without one nothing counts as hit.
    akDMD::Camera* camera = akSupport::CallInfo::current().get<akDMD::Camera>();
    if (!camera) return false;
    // The whole scene writes the depth map, so the model hides manipulators
    // behind it; only the manipulators' items are reported.
    vn::Reference<akGR::DrawItemPropertyHitFilter> ours(new akGR::DrawItemPropertyHitFilter);
    ours->setId(mDrawId);
    akGR::HitTestConfig config;
    config.visibleFilter = ours.get();
    config.area = 18;
    vn::vector<akGR::HitRecord> records;
    mDrawSystem->hitTest(camera->camera(), point, config, records);
    const akGR::HitRecord* best = nullptr;
    for (const akGR::HitRecord& record : records) {
        if (record.id != mDrawId) continue;
        // The highest label wins, and the first record among equals: labels 2, 7, 7 give the
        // second record. The label then becomes the part in the hit.
        if (!best || record.label > best->label) best = &record;
    }
    if (!best) return false;
    // Records name the address the manipulator emitted under: itself.
    for (Manipulator* manipulator : mManipulators)
        if (static_cast<const void*>(manipulator) == best->owner) {
            hit = HitItem{manipulator, best->label};
            return true;
        }
    return false;
}

// The active manipulator ---------------------------------------------------------------

void Manager::setActiveManip(Manipulator* manipulator, int part, bool notify) {
    {
        akSupport::DebugScope scope("setActiveManip", kChannel);
        scope.print("MNP Manager: setActiveManip oldActive = %s %p, newActive = %s %p", typeName(mActive),
                    static_cast<void*>(mActive), typeName(manipulator), static_cast<void*>(manipulator));
    }
    willModify();
    if (manipulator == mActive) {
        // Active already: setActive runs again, which is how a press on another part changes
        // activePart.
        if (manipulator) {
            Retained hold(manipulator);
            manipulator->setActive(part);
        }
        return;
    }
    const akEV::MouseEvent* last =
        mDescriptor && mDescriptor->getEvent() ? mDescriptor->getEvent()->asMouseEvent() : nullptr;
    if (mActive) {
        Retained hold(mActive);
        if (notify && last && last->getType() != akEV::kMouseButtonRelease) {
            akEV::MouseEvent release(akEV::kMouseButtonRelease, last->getButton(), last->getButtons(),
                                     last->getModifiers(), last->getClickCount(), last->getPosition());
            // Sent straight to the manipulator, not through set, so that last still points at the
            // interaction's real event for the press below.
            mActive->onMouse(mDescriptor->getInteractionType(), release);
        }
        mActive->setInactive();
    }
    mActive = manipulator;
    if (!manipulator) {
        // The interaction goes on without a receiver; onSet drops what follows.
        if (mDescriptor) mDescriptor->manipulator = nullptr;
        return;
    }
    Retained hold(manipulator);
    manipulator->setActive(part);
    if (mDescriptor) {
        mDescriptor->manipulator = manipulator;
        // The last event is copied first: set replaces the one it points at.
        if (last && last->getType() != akEV::kMouseButtonRelease) {
            akEV::MouseEvent press(akEV::kMouseButtonPress, last->getButton(), last->getButtons(),
                                   last->getModifiers(), 1, last->getPosition());
            mDescriptor->set(mDescriptor->getInteractionType(), press);
        }
    }
}

// Interactions ---------------------------------------------------------------------------

// Every interaction that reaches the manager is its own.
bool Manager::wantInteraction(InteractionType, akEV::Event&) { return true; }

void Manager::startInteraction(InteractionType type, akEV::Event& first) { event(type, first); }

void Manager::event(InteractionType type, akEV::Event& input) {
    if (input.getType() == akEV::kScreenTouch)
        onTouch(type, input);
    else
        mouseEvent(type, input);
}

void Manager::endInteraction(InteractionType type, akEV::Event& last) {
    event(type, last);
    mTouchFilter.reset();
}

void Manager::mouseEvent(InteractionType type, akEV::Event& input) {
    switch (input.getType()) {
        case akEV::kMouseButtonPress:
            onMouseDown(type, input);
            break;
        case akEV::kMouseButtonRelease:
            onMouseUp(type, input);
            break;
        case akEV::kMouseMove:
            // A move before any first press has nobody to go to.
            if (mDescriptor) mDescriptor->set(type, input);
            break;
        default:
            break;
    }
}

void Manager::onMouseDown(InteractionType type, akEV::Event& input) {
    trace("onMouseDown", "MNP Manager: onMouseDown()");
    const akEV::MouseEvent* mouse = input.asMouseEvent();
    if (!mouse || !mouse->isFirstPress()) return;
    HitItem hit;
    if (hitTestManipulators(positionOf(input), hit)) {
        setActiveManip(hit.manipulator, hit.part, true);
    } else {
        // With nothing hit, a manipulator that asks for the press becomes active with part -1. If
        // none asks, the active one stays and the press goes to it.
        if (Manipulator* wanting = lastWanting(type, input, &Manipulator::wantsInteraction))
            setActiveManip(wanting, -1, true);
    }
    // Made after the switch, so setActiveManip does not see this press yet and sends none of its
    // own for it; set below delivers it.
    mDescriptor = std::make_unique<MouseInteractionDescriptor>();
    mDescriptor->manipulator = mActive;
    mDescriptor->set(type, input);
}

void Manager::onMouseUp(InteractionType type, akEV::Event& input) {
    trace("onMouseUp", "MNP Manager: onMouseUp()");
    const akEV::MouseEvent* mouse = input.asMouseEvent();
    // A release without a first press seen has nobody to go to.
    if (!mouse || !mouse->isLastRelease() || !mDescriptor) return;
    // The release is delivered before the manipulator is deactivated. As it is now the
    // descriptor's last event, setActiveManip adds no second release.
    mDescriptor->set(type, input);
    if (mActive && !mActive->staysActive) setActiveManip(nullptr, 0, true);
    mDescriptor.reset();
}

void Manager::onTouch(InteractionType type, akEV::Event& input) {
    const akEV::TouchEvent* touches = input.asTouchEvent();
    if (!touches) return;
    switch (type) {
        case InteractionType::DblDragTouch:
        case InteractionType::TapDragTouch:
        case InteractionType::PressTouch:
        case InteractionType::DblPressTouch: {
            // Two fingers that both began open the gesture; one that began and one that moved
            // leave both flags false, and the event just goes to the active manipulator. Without
            // touches both flags stay true.
            bool allBegan = true, allEnded = true;
            for (const auto& entry : touches->getTouches()) {
                allBegan = allBegan && entry.second->getPhase() == akEV::kTouchBegan;
                allEnded = allEnded && entry.second->isEnded();
            }
            if (allBegan) {
                if (Manipulator* wanting = lastWanting(type, input, &Manipulator::wantsTouchInteraction))
                    setActiveManip(wanting, -1, false);
            }
            if (mActive) {
                Retained hold(mActive);
                mActive->onTouch(type, input);
            }
            // Unlike onMouseUp this ignores staysActive: the end of such a gesture deactivates the
            // manipulator.
            if (allEnded) setActiveManip(nullptr, 0, false);
            break;
        }
        case InteractionType::TapTouch:
        case InteractionType::DragTouch: {
            mTouchFilter.update(input);
            if (mTouchFilter.getState() == akEV::FilterInactive) return;
            vn::Reference<akEV::Touch> touch = touches->getFirstTouch();
            if (!touch) return;
            vn::Reference<akEV::MouseEvent> mouse = akEV::touchToMouseEvent(*touch);
            // From here a finger follows the mouse path, with its hit test, descriptor and
            // staysActive.
            mouseEvent(
                type == InteractionType::TapTouch ? InteractionType::ClickMouse : InteractionType::DragMouse,
                *mouse);
            break;
        }
        default:
            break;
    }
}

// Hover and direct events ------------------------------------------------------------------

Manipulator* Manager::receiverFor(InteractionType type, akEV::Event& input) {
    // An active manipulator gets the event unasked. One found by lastWanting receives this single
    // event and does not become active.
    return mActive ? mActive : lastWanting(type, input, &Manipulator::wantsInteraction);
}

Manipulator* Manager::lastWanting(InteractionType type, akEV::Event& input,
                                  bool (Manipulator::*wants)(InteractionType, akEV::Event&)) {
    // A copy: an answer may change the list.
    const vn::vector<Manipulator*> manipulators = mManipulators;
    // Asks from the end of the list and stops at the first yes: of three, if the third refuses and
    // the second agrees, the first is not asked. The hold ends on return, so callers that use the
    // result take their own.
    for (int i = int(manipulators.size()) - 1; i >= 0; --i) {
        Retained hold(manipulators[i]);
        if ((manipulators[i]->*wants)(type, input)) return manipulators[i];
    }
    return nullptr;
}

bool Manager::updateHover(const vnLinear::Point2& point) {
    vn::vector<HitItem> fresh;
    HitItem hit;
    if (hitTestManipulators(point, hit)) fresh.push_back(hit);
    return applyHover(fresh);
}

// Leaves go out before enters, and moving between parts of one manipulator is both: from part 1 to
// part 2 it gets a leave for 1, then an enter for 2. The new list is stored after the hooks have
// run.
bool Manager::applyHover(const vn::vector<HitItem>& fresh) {
    const vn::vector<HitItem> old = mHovered;
    bool changed = false;
    for (const HitItem& hit : old)
        if (std::find(fresh.begin(), fresh.end(), hit) == fresh.end()) {
            Retained hold(hit.manipulator);
            hit.manipulator->setHovered(false, hit.part);
            changed = true;
        }
    for (const HitItem& hit : fresh)
        if (std::find(old.begin(), old.end(), hit) == old.end()) {
            Retained hold(hit.manipulator);
            hit.manipulator->setHovered(true, hit.part);
            changed = true;
        }
    if (mCursorSlot) {
        // Another client's cursor request yields while a manipulator is
        // under the pointer.
        void* requester = mCursorSlot->client();
        // The hovered manipulator's own request is not disabled. With nothing hovered this is
        // false, so the disable call also lifts an earlier yield.
        const bool yield =
            !fresh.empty() && requester && fresh[0].manipulator && requester != fresh[0].manipulator;
        mCursorSlot->disable(yield);
    }
    mHovered = fresh;
    return changed;
}

bool Manager::motion(akEV::MouseEvent& event) {
    if (Manipulator* receiver = receiverFor(InteractionType::MouseMotion, event)) {
        Retained hold(receiver);
        receiver->onMotion(event);
    }
    // The result tells whether the hover changed, not whether the receiver used the event.
    return updateHover(positionOf(event));
}

bool Manager::keyState(akEV::Event& event) {
    Manipulator* receiver = receiverFor(InteractionType::Keyboard, event);
    if (!receiver) {
        trace("keyState", "MNP Manager: ignored key event");
        return false;
    }
    Retained hold(receiver);
    return receiver->onKey(event);
}

bool Manager::mouseHover(akEV::Event& event) {
    // Asked under its own interaction type, so a manipulator can want hovers and refuse keys.
    Manipulator* receiver = receiverFor(InteractionType::MouseHover, event);
    if (!receiver) {
        trace("mouseHover", "MNP Manager: ignored mouseHover event");
        return false;
    }
    Retained hold(receiver);
    return receiver->onHover(event);
}

// Undo -------------------------------------------------------------------------------------

void Manager::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    Object::onTxnSerialize(serializer);
    // Hover, the descriptor and the hidden state are not recorded here, so restoring brings back
    // none of them.
    serializer.member(&mManipulators);
    serializer.member(&mActive);
    serializer.endObject(this);
}

void Manager::onTxnRestored() {
    Object::onTxnRestored();
    // The restored list may lack manipulators that were hovered, so the entries are dropped
    // without hover leaves. The next motion builds the hovered list again.
    mHovered.clear();
    mNeedsUpdate = true;
}

void Manager::onTxnDestroy() {
    Object::onTxnDestroy();
    mHovered.clear();
}

}  // namespace akMNP
