#pragma once

// Snapping: attaching a window point to geometry of the document (a vertex
// or a face of a mesh) and showing where it attached. A snap item is one
// snappable target, offered by an object draw through its factory; a snap
// result is the attached point (and, on a face, the plane there) with the
// draw that marks it. The snapping engine of one open document keeps the
// items of each snap client and, once per frame, lets them draw their
// feedback and marks where the current item snaps. Main thread only.

#include "Application/DMG/akDMGSelectionSet.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnUnorderedMap.h"
#include "Base/vnVector.h"
#include "Graphics/Scene/akGRHitTest.h"

namespace akGR {
class DrawData;
class DrawEmitter;
class DrawSystem;
struct DrawHandle;
}  // namespace akGR

namespace akDMG {

// Who snaps: the engine keys its tables by its address and calls nothing on
// it.
class SnapClient {};

class SnapResultDraw;

// Where a snap attached: a point and, on a face, the plane there. It owns
// the draw that marks it.
class SnapResult : public vn::ReferenceCount {
public:
    SnapResult() = default;
    ~SnapResult() override;
    SnapResult(const SnapResult&) = delete;
    SnapResult& operator=(const SnapResult&) = delete;

    void setPoint(const vnLinear::Point& point);
    void setPlane(const vnLinear::Plane& plane);
    // Deletes the current draw first.
    void setDraw(SnapResultDraw* draw);

    bool hasPoint() const { return mHasPoint; }
    bool hasPlane() const { return mHasPlane; }
    const vnLinear::Point& getPoint() const { return mPoint; }
    const vnLinear::Plane& getPlane() const { return mPlane; }
    SnapResultDraw* getDraw() const { return mDraw; }

private:
    bool mHasPoint = false;
    bool mHasPlane = false;
    vnLinear::Point mPoint;
    vnLinear::Plane mPlane;
    SnapResultDraw* mDraw = nullptr;
};

// The mark of one result. The result owns it, so it names its result
// without counting: a counted link back would keep the pair alive forever.
class SnapResultDraw {
public:
    explicit SnapResultDraw(const vn::Reference<SnapResult>& result) : mResult(result.get()) {}
    virtual ~SnapResultDraw();
    SnapResultDraw(const SnapResultDraw&) = delete;
    SnapResultDraw& operator=(const SnapResultDraw&) = delete;

    // Emits the mark.
    virtual void draw(akGR::DrawEmitter& emitter) = 0;
    vn::Reference<SnapResult> getResult() const { return vn::Reference<SnapResult>(mResult); }

protected:
    SnapResult* mResult;
};

// One snappable target.
class SnapItem : public vn::ReferenceCount {
public:
    // With its own draw data in the call context's draw system, when there
    // is one.
    explicit SnapItem(int priority);
    // Takes the item's feedback out of the draw system.
    ~SnapItem() override;
    SnapItem(const SnapItem&) = delete;
    SnapItem& operator=(const SnapItem&) = delete;

    // Tests the window point; true when it snapped, which the item then
    // remembers until the next call.
    virtual bool snap(const vnLinear::Point2& windowPoint, int tolerance) = 0;
    // A new result for the last successful snap; null otherwise.
    virtual vn::Reference<SnapResult> getResult() = 0;
    // The item's feedback for a window point; none by default.
    virtual void draw(const akGR::DrawHandle& handle, const vnLinear::Point2& windowPoint);
    // What the item snapped to.
    virtual SelectionItem getSelectionItem() = 0;

    int getPriority() const { return mPriority; }
    // How near, in window pixels, a point must come to snap (the first) and
    // the size of the item's own feedback (the second); both 8.
    int getSnapSize() const { return mSnapSize; }
    int getFeedbackSize() const { return mFeedbackSize; }
    akGR::DrawData* getDrawData() const { return mDrawData; }

private:
    int mPriority;
    int mSnapSize = 8;
    int mFeedbackSize = 8;
    akGR::DrawData* mDrawData = nullptr;
};

using SnapItemSet = vn::set<vn::Reference<SnapItem>>;

// How an object draw offers its snap targets.
class SnapItemFactory : public vn::ReferenceCount {
public:
    virtual void createSnapItems(SnapItemSet& items) = 0;
};

class SnapManager {
public:
    SnapManager() = default;
    // Gives the draw id back and takes the marks out of the draw system.
    virtual ~SnapManager();
    SnapManager(const SnapManager&) = delete;
    SnapManager& operator=(const SnapManager&) = delete;

    // Per frame, with the draw system in the call context: the items draw
    // their feedback (none below the current item's priority), then the
    // current item snaps at the snap point and its result is marked.
    void update();

    // A snap client's business: its items, the one it snaps with and where.
    void addItems(const SnapClient* client, SnapItemFactory& factory);
    void addItem(const SnapClient* client, const vn::Reference<SnapItem>& item);
    // A null item leaves the client without a current item.
    void setCurrentItem(const SnapClient* client, const vn::Reference<SnapItem>& item);
    void setHitTestConfig(const SnapClient* client, const akGR::HitTestConfig& config);
    const akGR::HitTestConfig& getHitTestConfig(const SnapClient* client);
    // Forgets the client's items, current item and configuration.
    void removeClient(const SnapClient* client);
    void setSnapPoint(const vnLinear::Point2& point) { mSnapPoint = point; }
    const vnLinear::Point2& getSnapPoint() const { return mSnapPoint; }

    // What the current item snapped to at the last update; null when it
    // snapped to nothing or there was none.
    const vn::Reference<SnapResult>& getResult() const { return mResult; }
    int getDrawId() const { return mDrawId; }
    bool isEmpty() const { return mItems.empty() && mCurrent.empty() && mConfigs.empty(); }

private:
    int mDrawId = -1;
    vn::unordered_map<const SnapClient*, vn::Reference<SnapItem>> mCurrent;
    vn::unordered_map<const SnapClient*, akGR::HitTestConfig> mConfigs;
    vn::map<const SnapClient*, vn::vector<vn::Reference<SnapItem>>> mItems;
    vnLinear::Point2 mSnapPoint;
    // The one that gave the id: the marks and the id go back to it.
    akGR::DrawSystem* mDrawSystem = nullptr;
    vn::Reference<SnapResult> mResult;
};

}  // namespace akDMG
