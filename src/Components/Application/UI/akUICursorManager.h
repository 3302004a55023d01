#pragma once

// Decides which mouse cursor the view shows. Event clients that want a
// cursor each own a slot made here and ask for named cursors in it; the
// manager shows the request of the newest slot that has one, preferring the
// slot of the client that handled the latest event, loads each named cursor
// from the resources once and asks the host to show it. Abstract: the host
// derives the class that makes and shows platform cursors. Main thread only.

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akEV {
class Client;
class Tracker;
}  // namespace akEV
namespace akSupport {
class CursorSlot;
}
namespace vnImage {
class Image;
}
namespace vnLinear {
struct Point2;
}

namespace akUI {

class CursorManager {
public:
    // The host's cursor object.
    using PlatformCursor = vn::Reference<vn::ReferenceCount>;

    CursorManager() = default;
    virtual ~CursorManager();
    CursorManager(const CursorManager&) = delete;
    CursorManager& operator=(const CursorManager&) = delete;

    // A slot for client, listed first. The first slot of an empty list makes
    // the manager follow tracker's handling client.
    vn::Reference<akSupport::CursorSlot> addSlot(akEV::Client* client, akEV::Tracker* tracker);
    // Forgets every entry of slot; the slot's destruction calls it.
    void removeSlot(akSupport::CursorSlot* slot);
    // Chooses again which cursor shows.
    void onChange();
    // The pointer left the view: the platform's own cursor shows.
    void onLeave();
    void onEventConsumerChanged(akEV::Client* client);
    // Shows the named cursor; nothing changes when the resources lack it.
    void setSystemCursor(const vnString::CString& name);
    void clearSystemCursor();
    // While disabled, changes leave the cursor as it is.
    void setDisabled(bool disabled) { mDisabled = disabled; }
    bool isDisabled() const { return mDisabled; }

    // Empty while the platform's own cursor shows.
    const vnString::CString& getSystemCursorName() const { return mSystemCursorName; }
    akEV::Client* getConsumer() const { return mConsumer; }
    int getSlotCount() const { return mSlots.size(); }

protected:
    // Builds a platform cursor from an image and its hot spot.
    virtual PlatformCursor createCursor(const vn::Reference<vnImage::Image>& image,
                                        const vnLinear::Point2& hotSpot) = 0;
    virtual void setCursor(const PlatformCursor& cursor) = 0;
    // The platform's own cursor shows again.
    virtual void clearCursor() = 0;

private:
    void onViewportChange(bool);

    vnRTB::Client mSubscriptions;
    akEV::Tracker* mTracker = nullptr;
    akEV::Client* mConsumer = nullptr;
    vn::list<akSupport::CursorSlot*> mSlots;
    vn::map<vnString::CString, PlatformCursor> mCursors;
    vnString::CString mSystemCursorName;
    bool mViewportPending = true;
    bool mDisabled = false;
};

}  // namespace akUI
