#pragma once

// An input event as the core queues it: counted, copied with clone so that
// a queued event keeps its contents whatever the host does with its own.
// The kinds of event (mouse, key, wheel, touch) derive from it.

#include "Base/vnReference.h"

namespace akEV {

class Event : public vn::ReferenceCount {
public:
    explicit Event(int eventType = 0) : type(eventType) {}
    // A new event of the same class with the same contents.
    virtual Event* clone() const { return new Event(type); }

    int type;
};

}  // namespace akEV
