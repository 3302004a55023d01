/*
 * Takes pointer, touch, wheel and key events for a tree of display items and redraws the tree when
 * it is marked for update. Taps and drags by touch are turned into mouse events, so they share the
 * path through onMouseDown and onMouseUp. The first press fixes the receiver in a descriptor, and
 * setting an event on that descriptor delivers it, climbing from the item through its ancestors.
 * The active item and the hovered list are plain item pointers, so setRootView clears both before
 * it lets the old tree go.
 */
#include "Application/HUD/akHUDManager.h"

#include <algorithm>

#include "Application/HUD/akHUDDrawAlg.h"
#include "Application/HUD/akHUDItem.h"
#include "Application/HUD/akHUDTrace.h"
#include "Graphics/Scene/akGRDrawSystem.h"

namespace akHUD {

namespace {

constexpr int kChannel = 18;

using akEV::InteractionType;

vnLinear::Point2 positionOf(const akEV::Event& event) {
    return akEV::toPoint2(akEV::getEventPosition(event));
}

// The fields are written before the hook runs, so onHoverEnter and onHoverLeave see the new state.
// On a leave hoveredPart keeps the part that was left, not -1.
void setHovered(Item* item, bool hovered, int part) {
    trace(kChannel, "HUD Item setHovered %d %s", part, hovered ? "hovered" : "unhovered");
    item->hovered = hovered;
    item->hoveredPart = part;
    if (hovered)
        item->onHoverEnter(part);
    else
        item->onHoverLeave(part);
    markChanged(item);
}

// Tells every item of the tree which manager it reports changes to.
void adopt(Item* root, Manager* manager) {
    for (ItemIterator it(root, false); !it.atEnd(); it.advance()) it.current()->manager = manager;
}

}  // namespace

// accepted is set to true before each handler, so an item passes the event on by clearing it. A
// move during a ClickMouse calls no handler and stops at the first item that accepts hits. For a
// hit {child, 3} whose child takes no hits, the parent is called with -1.
void deliverMouse(const HitItem& hit, InteractionType type, akEV::Event& event) {
    int part = hit.part;
    for (Item* item = hit.item; item; item = parentOf(item), part = -1) {
        if (!item->acceptsHits) continue;
        item->accepted = true;
        const int kind = event.getType();
        if (type == InteractionType::ClickMouse) {
            if (kind == akEV::kMouseButtonPress)
                item->onClickPress(event, part);
            else if (kind == akEV::kMouseButtonRelease)
                item->onClickRelease(event, part);
        } else if (type == InteractionType::DragMouse) {
            if (kind == akEV::kMouseButtonPress)
                item->onDragPress(event, part);
            else if (kind == akEV::kMouseMove)
                item->onDragMove(event, part);
            else if (kind == akEV::kMouseButtonRelease)
                item->onDragRelease(event, part);
        }
        if (item->accepted) return;
    }
}

// Carries the item that receives a mouse interaction from its first press
// to its final release.
class Manager::MouseInteractionDescriptor : public akEV::MouseInteractionDescriptor {
public:
    HitItem hit;

protected:
    void onSet(InteractionType type, akEV::Event& event) override {
        if (hit.item) deliverMouse(hit, type, event);
    }
};

Manager::Manager(akEV::Dispatcher* dispatcher, vnGeom::Camera::Viewport* viewport)
    : akEV::Client(dispatcher, true), mViewport(viewport) {
    if (akGR::DrawSystem* drawSystem = akGR::currentDrawSystem()) {
        mDrawAlg = std::make_unique<DrawAlg>(drawSystem);
        mDrawId = drawSystem->allocateId();
    }
    layoutRoot();
}

Manager::~Manager() {
    if (mRoot) adopt(mRoot.get(), nullptr);
    // Members go in reverse order of declaration, which would drop mRoot before mDrawAlg; the
    // reset ends the draw algorithm while the root is still held.
    mDrawAlg.reset();
    mTouchFilter.reset();
}

// The destructor does not release the draw id, so teardown has to come through here. The object is
// gone on return.
void Manager::destroy() {
    if (akGR::DrawSystem* drawSystem = mDrawAlg ? mDrawAlg->getDrawSystem() : akGR::currentDrawSystem())
        if (mDrawId >= 0) drawSystem->releaseId(mDrawId);
    mDrawId = -1;
    delete this;
}

void Manager::setCursorSlot(akSupport::CursorSlot* slot) { mCursorSlot = slot; }

void Manager::setRootView(View2d* root) {
    if (root == mRoot.get()) return;
    if (mRoot) {
        mRoot->removed.send(mRoot.get());
        adopt(mRoot.get(), nullptr);
    }
    // mRoot still holds the old tree here, so a release or a hover leave can reach its items.
    // After the assignment below the tree may be gone.
    clearActiveItem();
    applyHover({});
    mRoot = root;
    if (mDrawAlg) mDrawAlg->setRoot(root);
    if (root) {
        adopt(root, this);
        layoutRoot();
        markChanged(root);
    }
    mNeedsUpdate = true;
}

// A watcher is held by plain pointer and must be removed before it is destroyed. Adding it twice
// has no effect, so one removeWatcher call is enough.
void Manager::addWatcher(Item* item) {
    if (std::find(mWatchers.begin(), mWatchers.end(), item) == mWatchers.end()) mWatchers.push_back(item);
}

void Manager::removeWatcher(Item* item) {
    auto found = std::find(mWatchers.begin(), mWatchers.end(), item);
    if (found != mWatchers.end()) mWatchers.erase(found);
}

// Updates ----------------------------------------------------------------------------

void Manager::update() {
    if (!mReady || !mNeedsUpdate) return;
    // Cleared before the work, so a setNeedsUpdate call made during layout or drawing counts for
    // the next frame.
    mNeedsUpdate = false;
    ++mUpdates;
    layoutRoot();
    if (mRoot && mDrawAlg) mDrawAlg->draw();
}

// Stretches the root over the viewport: at 800 by 600 its right edge is 800 and its bottom edge
// 600. It also runs before the hit tests in this class, so hits match the current size even if no
// update followed a resize.
void Manager::layoutRoot() {
    if (!mRoot || !mViewport) return;
    View2d* root = mRoot.get();
    setLeft(root, {0, 0, true});
    setRight(root, {0, mViewport->width, true});
    setTop(root, {0, 0, true});
    setBottom(root, {0, mViewport->height, true});
}

void Manager::setOrientation(int code) {
    mOrientation = code;
    if (mRoot) markChanged(mRoot.get());
}

void Manager::hitTest(const vnLinear::Point2& point, vn::vector<HitItem>& hits) {
    hits.clear();
    if (mDrawAlg) mDrawAlg->hitTest(point, hits);
}

// Interactions -----------------------------------------------------------------------

bool Manager::wantInteraction(InteractionType type, akEV::Event& first) {
    trace(kChannel, "HUD Mgr wantInteraction");
    switch (type) {
        case InteractionType::ClickMouse:
        case InteractionType::DragMouse:
            break;
        case InteractionType::TapTouch:
        case InteractionType::DragTouch:
        case InteractionType::DblDragTouch:
            if (const akEV::TouchEvent* touches = first.asTouchEvent())
                if (touches->getTouches().size() >= 2) return false;
            break;
        default:
            return false;
    }
    // A modal active item claims the interaction wherever it begins. onMouseDown then withholds a
    // press that lands on another item.
    if (mActive.item && mActive.item->isModal()) {
        trace(kChannel, "HUD Mgr has active item");
        return true;
    }
    mHits.clear();
    layoutRoot();
    hitTest(positionOf(first), mHits);
    trace(kChannel, "HUD Mgr hit %d items", int(mHits.size()));
    return !mHits.empty();
}

void Manager::startInteraction(InteractionType type, akEV::Event& first) {
    trace(kChannel, "HUD Mgr startInteraction");
    // Set before the event, because event hands input to the watchers alone while this is false.
    // The watchers come last, when the descriptor exists and notifyWatchers can leave out its
    // receiver.
    mInInteraction = true;
    event(type, first);
    notifyWatchers(type, first);
}

void Manager::event(InteractionType type, akEV::Event& input) {
    trace(kChannel, "HUD Mgr event");
    if (!mInInteraction) {
        notifyWatchers(type, input);
        return;
    }
    if (input.getType() == akEV::kScreenTouch)
        onTouch(type, input);
    else
        mouseEvent(type, input);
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

void Manager::endInteraction(InteractionType type, akEV::Event& last) {
    trace(kChannel, "HUD Mgr endInteraction");
    // The watchers come first here: onMouseUp drops the descriptor, and with it the receiver that
    // notifyWatchers leaves out.
    notifyWatchers(type, last);
    event(type, last);
    mInInteraction = false;
    mTouchFilter.reset();
}

// Walks a copy, so a watcher may add or remove watchers; one removed on the
// way is not called (it may be gone).
template <class F>
void Manager::forEachWatcher(F&& call) {
    const vn::vector<Item*> watchers = mWatchers;
    for (Item* watcher : watchers)
        if (std::find(mWatchers.begin(), mWatchers.end(), watcher) != mWatchers.end()) call(watcher);
}

void Manager::notifyWatchers(InteractionType type, akEV::Event& input) {
    Item* receiver = mDescriptor ? mDescriptor->hit.item : nullptr;
    forEachWatcher([&](Item* watcher) {
        if (watcher != receiver) watcher->onInteraction(type, input);
    });
}

void Manager::onTouch(InteractionType type, akEV::Event& input) {
    // A claimed DblDragTouch stops here: it reaches the watchers at its start and end, and no
    // item.
    if (type != InteractionType::TapTouch && type != InteractionType::DragTouch) return;
    mTouchFilter.update(input);
    if (mTouchFilter.getState() == akEV::FilterInactive) return;
    const akEV::TouchEvent* touches = input.asTouchEvent();
    vn::Reference<akEV::Touch> touch = touches ? touches->getFirstTouch() : vn::Reference<akEV::Touch>();
    if (!touch) return;
    vn::Reference<akEV::MouseEvent> mouse = akEV::touchToMouseEvent(*touch);
    mouseEvent(type == InteractionType::TapTouch ? InteractionType::ClickMouse : InteractionType::DragMouse,
               *mouse);
}

void Manager::onMouseDown(InteractionType type, akEV::Event& input) {
    trace(kChannel, "HUD Mgr onMouseDown");
    const akEV::MouseEvent* mouse = input.asMouseEvent();
    if (!mouse || !mouse->isFirstPress()) return;
    mHits.clear();
    layoutRoot();
    hitTest(positionOf(input), mHits);
    trace(kChannel, "HUD Mgr hit %d items", int(mHits.size()));
    // Kept local until the active item is settled. setActiveItem thus sees the descriptor of the
    // previous interaction, normally none, and makes up no press; the item gets the real one from
    // set below.
    auto descriptor = std::make_unique<MouseInteractionDescriptor>();
    if (mHits.empty()) {
        trace(kChannel, "down on nothing");
    } else {
        const HitItem top = mHits[0];
        if (!mActive.item) {
            trace(kChannel, "down on something");
            setActiveItem(top);
            descriptor->hit = top;
        } else if (mActive.item == top.item) {
            trace(kChannel, "down on active item");
            // The same item may be hit on another part: with {item, 2} active and {item, 5} hit,
            // this changes the part to 5 and the copy below takes it over.
            setActiveItem(top);
            descriptor->hit = mActive;
        } else if (mActive.item->isModal()) {
            // The descriptor keeps a null item, so this press reaches nobody. The modal item stays
            // active until onMouseUp, which clears it unless staysActive is set.
            trace(kChannel, "down on nothing - deactivate");
        } else {
            trace(kChannel, "down on something else");
            setActiveItem(top);
            descriptor->hit = top;
        }
    }
    mHits.clear();
    mDescriptor = std::move(descriptor);
    mDescriptor->set(type, input);
}

void Manager::onMouseUp(InteractionType type, akEV::Event& input) {
    trace(kChannel, "HUD Mgr onMouseUp");
    const akEV::MouseEvent* mouse = input.asMouseEvent();
    // A release without a first press seen has nobody to go to.
    if (!mouse || !mouse->isLastRelease() || !mDescriptor) return;
    // The release is delivered while the descriptor still names its receiver. It then counts as
    // the last event, which keeps clearActiveItem below from sending another.
    mDescriptor->set(type, input);
    updateHover(positionOf(input));
    if (mActive.item && !mActive.item->staysActive) clearActiveItem();
    mDescriptor.reset();
}

// Changes the active item and, in the middle of an interaction, hands the pointer over: the old
// receiver gets a made-up release and the new one a made-up press. If the last event was a move at
// (40, 25), both carry that position, and the press has a click count of 1. The same item again
// just updates the part.
void Manager::setActiveItem(const HitItem& hit) {
    trace(kChannel, "HUD Mgr setActiveItem...");
    if (hit.item == mActive.item) {
        if (hit.part != mActive.part && hit.item) mActive.part = hit.part;
        return;
    }
    const akEV::MouseEvent* last =
        mDescriptor && mDescriptor->getEvent() ? mDescriptor->getEvent()->asMouseEvent() : nullptr;
    if (mActive.item && last && mDescriptor->hit.item == mActive.item &&
        last->getType() != akEV::kMouseButtonRelease) {
        akEV::MouseEvent release(akEV::kMouseButtonRelease, last->getButton(), last->getButtons(),
                                 last->getModifiers(), last->getClickCount(), last->getPosition());
        // Delivered directly instead of through set, which would replace the event that last
        // points to; last is read again for the press.
        deliverMouse(HitItem{mActive.item, mDescriptor->hit.part}, mDescriptor->getInteractionType(),
                     release);
    }
    mActive = hit;
    if (!mDescriptor) return;
    if (!hit.item) {
        mDescriptor->hit = HitItem{};
    } else if (last && mDescriptor->hit.item != hit.item && last->getType() != akEV::kMouseButtonRelease) {
        mDescriptor->hit = mActive;
        // The new item starts the interaction where the pointer is.
        akEV::MouseEvent press(akEV::kMouseButtonPress, last->getButton(), last->getButtons(),
                               last->getModifiers(), 1, last->getPosition());
        mDescriptor->set(mDescriptor->getInteractionType(), press);
    }
}

void Manager::clearActiveItem() {
    trace(kChannel, "HUD Mgr clearActiveItem");
    setActiveItem(HitItem{});
}

// Hover and direct events ------------------------------------------------------------

bool Manager::updateHover(const vnLinear::Point2& point) {
    vn::vector<HitItem> fresh;
    layoutRoot();
    hitTest(point, fresh);
    // Sorted by address and then part, so getHovered gives no stacking order.
    std::sort(fresh.begin(), fresh.end());
    return applyHover(fresh);
}

// Leaves are sent before enters, and a change of part counts as both: from {item, 1} to {item, 2}
// the item gets a leave for 1, then an enter for 2. During the hooks getHovered still returns the
// old list.
bool Manager::applyHover(const vn::vector<HitItem>& fresh) {
    const vn::vector<HitItem> old = mHovered;
    bool changed = false;
    for (const HitItem& hit : old)
        if (std::find(fresh.begin(), fresh.end(), hit) == fresh.end()) {
            setHovered(hit.item, false, hit.part);
            changed = true;
        }
    for (const HitItem& hit : fresh)
        if (std::find(old.begin(), old.end(), hit) == old.end()) {
            setHovered(hit.item, true, hit.part);
            changed = true;
        }
    mHovered = fresh;
    return changed;
}

bool Manager::motion(akEV::MouseEvent& event) {
    motionBegin.send();
    const bool changed = updateHover(positionOf(event));
    // Also true for the motion that leaves the last item, since the hover changed, and for any
    // position while an item is active.
    const bool answer = changed || !mHovered.empty() || mActive.item;
    forEachWatcher([&](Item* watcher) { watcher->onMotion(event); });
    motionEnd.send();
    return answer;
}

bool Manager::keyState(akEV::Event& event) {
    if (!mActive.item) {
        trace(kChannel, "HUD Mgr ignored key event");
        return false;
    }
    // Starts at the active item and climbs until a handler returns true. Unlike the mouse path, a
    // press or release is judged by that result and not by accepted.
    for (Item* item = mActive.item; item; item = parentOf(item)) {
        if (!item->acceptsHits || !item->visible) continue;
        item->accepted = true;
        bool handled;
        if (event.getType() == akEV::kKeyPress)
            handled = item->onKeyPress(event);
        else if (event.getType() == akEV::kKeyRelease)
            handled = item->onKeyRelease(event);
        else
            handled = item->accepted;
        if (handled) return true;
    }
    return false;
}

bool Manager::wheel(akEV::Event& event) {
    mHits.clear();
    layoutRoot();
    const akEV::WheelEvent* wheelEvent = dynamic_cast<const akEV::WheelEvent*>(&event);
    const vnLinear::Point2 point = wheelEvent ? akEV::toPoint2(wheelEvent->getPosition()) : positionOf(event);
    hitTest(point, mHits);
    trace(kChannel, "HUD Mgr hit %d items", int(mHits.size()));
    if (mHits.empty()) {
        trace(kChannel, "HUD Mgr ignored wheel event");
        return false;
    }
    // The item under the pointer is active just for this event; clearActiveItem below leaves none
    // active, even if another one was before.
    setActiveItem(mHits[0]);
    bool taken = false;
    for (Item* item = mActive.item; item && !taken; item = parentOf(item)) {
        if (!item->acceptsHits || !item->visible) continue;
        item->accepted = true;
        item->onWheel(event);
        taken = item->accepted;
    }
    clearActiveItem();
    mHits.clear();
    return taken;
}

bool Manager::mouseHover(akEV::Event&) {
    if (!mActive.item) return false;
    trace(kChannel, "HUD consumed mouseHover event");
    return true;
}

}  // namespace akHUD
