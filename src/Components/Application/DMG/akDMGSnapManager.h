#pragma once

// The snapping engine of one open document: it will keep the snap items of
// each snap client and let them draw their feedback once per frame. Owned
// by the document's snap client, so it lives and dies with the document.
// Nothing registers items yet.

namespace akDMG {

class SnapManager {
public:
    SnapManager() = default;
    virtual ~SnapManager() = default;
    SnapManager(const SnapManager&) = delete;
    SnapManager& operator=(const SnapManager&) = delete;

    // Per frame: the snap items draw their feedback. None are registered.
    void update() {}
};

}  // namespace akDMG
