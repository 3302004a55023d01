/*
 * Picks the system cursor from the slots that event clients own. A slot's change, a viewport
 * change or a new event consumer leads to onChange, which searches the slots, compares the
 * winner's name with the one now shown, and sets, switches or clears the cursor. Images come from
 * the loader of the call info in force on first use and are then kept by name. An empty
 * mSystemCursorName means that no custom cursor is set, and the steps here depend on that.
 */
#include "Application/UI/akUICursorManager.h"

#include "Application/EV/akEVTracker.h"
#include "Application/UI/akUIViewport.h"
#include "Base/vnImage.h"
#include "Base/vnLinear.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akUI {

namespace {

enum { kCursorChannel = 36 };

}  // namespace

CursorManager::~CursorManager() = default;

vn::Reference<akSupport::CursorSlot> CursorManager::addSlot(akEV::Client* client, akEV::Tracker* tracker) {
    {
        akSupport::DebugScope scope("addSlot", kCursorChannel);
        scope.print("CursorManager::addSlot");
    }
    vn::Reference<akSupport::CursorSlot> slot(new akSupport::CursorSlot(client));
    vnRTB::connectMember(slot->changed,
                         new vnRTB::FunctionVoidMember<CursorManager>(this, &CursorManager::onChange),
                         mSubscriptions);
    // The list holds plain pointers, so a slot has to leave it when it is destroyed; the caller
    // owns the returned reference.
    vnRTB::connectMember(
        slot->destroyed,
        new vnRTB::FunctionArgMember<akSupport::CursorSlot*, CursorManager>(this, &CursorManager::removeSlot),
        mSubscriptions);
    // Only the first slot of an empty list takes up the tracker; slots added after it share that
    // connection.
    if (mSlots.empty() && tracker) {
        mTracker = tracker;
        // A consumer recorded for an earlier document's clients would skip
        // every slot of this one; start from what this tracker knows.
        mConsumer = tracker->getClient();
        vnRTB::connectMember(tracker->clientChangedSignal,
                             new vnRTB::FunctionArgMember<akEV::Client*, CursorManager>(
                                 this, &CursorManager::onEventConsumerChanged),
                             mSubscriptions);
    }
    // Newest first: onChange takes the first match, so a later slot wins over an earlier one of
    // the same owner.
    mSlots.push_front(slot.get());
    return slot;
}

void CursorManager::removeSlot(akSupport::CursorSlot* slot) { mSlots.remove(slot); }

void CursorManager::onViewportChange(bool) { onChange(); }

void CursorManager::onChange() {
    // The cursor now shown stays as it is while disabled.
    if (mDisabled) return;
    if (mViewportPending) {
        mViewportPending = false;
        // The view has no cursor-left signal here: its host calls onLeave.
        if (Viewport* viewport = akSupport::CallInfo::current().get<Viewport>())
            vnRTB::connectMember(
                viewport->changeSignal,
                new vnRTB::FunctionArgMember<bool, CursorManager>(this, &CursorManager::onViewportChange),
                mSubscriptions);
    }
    const akSupport::Cursor* wanted = nullptr;
    for (akSupport::CursorSlot* slot : mSlots) {
        // With a consumer, only its own slots count; with none, every slot does. For example, if
        // the newest slot belongs to another client and the consumer's next one offers nothing,
        // the consumer's third slot decides.
        if (mConsumer && slot->owner() != mConsumer) continue;
        if ((wanted = slot->cursorWithPrecedence())) break;
    }
    akSupport::DebugScope scope("onChange", kCursorChannel);
    // When the wanted name is already shown, no branch applies and the cursor is left alone.
    if (wanted && mSystemCursorName.isEmpty()) {
        scope.print("Beginning custom cursor %s.", wanted->name.c_str());
        setSystemCursor(wanted->name);
    } else if (wanted && !(wanted->name == mSystemCursorName)) {
        // Copied: clearSystemCursor empties the name the trace shows.
        const vnString::CString name = wanted->name;
        scope.print("Switching custom cursor from %s to %s.", mSystemCursorName.c_str(), name.c_str());
        clearSystemCursor();
        setSystemCursor(name);
    } else if (!wanted && !mSystemCursorName.isEmpty()) {
        scope.print("End custom cursor.");
        clearSystemCursor();
    }
}

void CursorManager::setSystemCursor(const vnString::CString& name) {
    // name may be mSystemCursorName itself: keep a copy across the changes.
    const vnString::CString wanted = name;
    // The lookup inserts an empty entry for a new name, which the loading below fills through this
    // reference.
    PlatformCursor& cursor = mCursors[wanted];
    if (!cursor) {
        if (akRES::Loader* loader = akSupport::CallInfo::current().get<akRES::Loader>()) {
            vn::Reference<vnImage::Image> image;
            vnLinear::Point2 hotSpot(0, 0);
            loader->getCursor(wanted, image, hotSpot);
            if (image) cursor = createCursor(image, hotSpot);
        }
    }
    if (!cursor) {
        // Dropping the empty entry lets a later request try to load again. The reference dies with
        // it, so nothing may use cursor after this.
        mCursors.erase(wanted);
        return;
    }
    // Recorded only once a cursor exists, so a failed load leaves the name unchanged, which is
    // empty after a switch.
    mSystemCursorName = wanted;
    setCursor(cursor);
    akSupport::DebugScope scope("setSystemCursor", kCursorChannel);
    scope.print("setSystemCursor %s.", wanted.c_str());
}

void CursorManager::clearSystemCursor() {
    {
        akSupport::DebugScope scope("clearSystemCursor", kCursorChannel);
        scope.print("clearSystemCursor %s.", mSystemCursorName.c_str());
    }
    mSystemCursorName = vnString::CString();
    clearCursor();
}

// The consumer and slots are kept, so the next onChange finds an empty name and sets the wanted
// cursor again.
void CursorManager::onLeave() {
    akSupport::DebugScope scope("onLeave", kCursorChannel);
    scope.print("Cursor left the main window.");
    if (!mSystemCursorName.isEmpty()) clearSystemCursor();
}

void CursorManager::onEventConsumerChanged(akEV::Client* client) {
    {
        akSupport::DebugScope scope("onEventConsumerChanged", kCursorChannel);
        scope.print("Event consumer changed (%p)", static_cast<void*>(client));
    }
    // Stored even while disabled, because onChange may return before it looks at the slots.
    mConsumer = client;
    onChange();
}

}  // namespace akUI
