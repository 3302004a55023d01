#pragma once

// The per-document switchboard of hit results: one signal per pair of a
// hit-test configuration and an event type, carrying the hit records of
// that configuration. The candidate set subscribes to its own; a module
// that runs hit tests sends them. Nothing in this system sends yet, so the
// signals stay quiet. Main thread only.

#include <cstdint>

#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Graphics/Scene/akGRHitTest.h"

namespace akDMG {

class DocumentHitTester {
public:
    // Passed along with hit records; the candidate set subscribes with 1.
    enum EventType : std::uint8_t { NoEvent = 0, Hover = 1 };
    using Signal = vnRTB::Signal2Args<const vn::vector<akGR::HitRecord>&, EventType>;

    struct Key {
        akGR::HitTestConfig config;
        EventType type = NoEvent;
        // By configuration first, then by event type.
        bool operator<(const Key& other) const;
    };

    // The filters pass every item: the property filter inside the composing
    // one, all its fields -1.
    DocumentHitTester();
    // Deletes the signals, which cuts their connections, then the filters.
    ~DocumentHitTester();
    DocumentHitTester(const DocumentHitTester&) = delete;
    DocumentHitTester& operator=(const DocumentHitTester&) = delete;

    // The signal of (config, type), made empty on first request.
    Signal& getSignal(const akGR::HitTestConfig& config, EventType type);
    int getSignalCount() const { return static_cast<int>(mSignals.size()); }

    // Hit records per key, for a module that runs hit tests to keep.
    vn::map<Key, vn::vector<akGR::HitRecord>>& getHitRecords() { return mHitRecords; }
    akGR::DrawItemPropertyHitFilter* getPropertyFilter() const { return mPropertyFilter.get(); }
    akGR::ComposingHitFilter* getComposingFilter() const { return mComposingFilter.get(); }

private:
    vn::map<Key, Signal*> mSignals;
    vn::map<Key, vn::vector<akGR::HitRecord>> mHitRecords;
    vn::Reference<akGR::DrawItemPropertyHitFilter> mPropertyFilter;
    vn::Reference<akGR::ComposingHitFilter> mComposingFilter;
};

}  // namespace akDMG
