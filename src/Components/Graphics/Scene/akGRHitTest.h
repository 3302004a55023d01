#pragma once

// Picking by rasterising draw items on the processor into a small depth map
// around the touched pixel: which items may take part (hit filters), how a
// hit test is set up (its configuration) and what it returns (hit records).

#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace akGR {

class DrawItem;

class HitFilter : public vn::ReferenceCount {
public:
    ~HitFilter() override;
    // True when the item must not take part.
    virtual bool reject(const DrawItem* item) = 0;
};

// Rejects what any member rejects; with no member, nothing.
class ComposingHitFilter : public HitFilter {
public:
    ComposingHitFilter() = default;
    ~ComposingHitFilter() override;
    bool reject(const DrawItem* item) override;
    // A null filter is ignored.
    void addFilter(const vn::Reference<HitFilter>& filter);

    vn::vector<vn::Reference<HitFilter>> filters;
};

// Each field other than -1 must equal the item's.
class DrawItemPropertyHitFilter : public HitFilter {
public:
    DrawItemPropertyHitFilter() = default;
    ~DrawItemPropertyHitFilter() override;
    bool reject(const DrawItem* item) override;
    void setId(int value) { id = value; }

    int id = -1;
    int drawPass = -1;
    int itemProperty = -1;
};

struct HitTestConfig {
    HitTestConfig() = default;
    HitTestConfig(const HitTestConfig&) = default;
    HitTestConfig& operator=(const HitTestConfig&) = default;
    ~HitTestConfig();

    // Filters by address, then alphaTest set first, area, depthTolerance.
    bool operator<(const HitTestConfig& other) const;

    // Which items may write the depth map, and which of those may be hit.
    vn::Reference<HitFilter> candidateFilter;
    vn::Reference<HitFilter> visibleFilter;
    // The map is 2 × area + 1 pixels square.
    int area = 16;
    // Textured overlays drop fragments where their image is transparent.
    bool alphaTest = true;
    // Handed to the depth map's test, which uses it only when not counting;
    // the hit test always counts, so it orders configurations only.
    float depthTolerance = 0.0f;
};

struct HitRecord {
    const void* owner = nullptr;
    int id = 0;
    int label = 0;
    bool subitem = false;
};

}  // namespace akGR
