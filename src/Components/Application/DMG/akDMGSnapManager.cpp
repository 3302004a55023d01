#include "Application/DMG/akDMGSnapManager.h"

#include <exception>

#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Support/akCallInfo.h"

namespace akDMG {

SnapResult::~SnapResult() { delete mDraw; }

void SnapResult::setPoint(const vnLinear::Point& point) {
    mHasPoint = true;
    mPoint = point;
}

void SnapResult::setPlane(const vnLinear::Plane& plane) {
    mHasPlane = true;
    mPlane = plane;
}

void SnapResult::setDraw(SnapResultDraw* draw) {
    if (draw == mDraw) return;
    delete mDraw;
    mDraw = draw;
}

SnapResultDraw::~SnapResultDraw() = default;

SnapItem::SnapItem(int priority) : mPriority(priority) {
    akGR::DrawSystem* system = nullptr;
    try {
        system = akGR::currentDrawSystem();
    } catch (const std::exception&) {
        // No call information in force: the item draws no feedback of its own.
    }
    if (system) mDrawData = system->getDrawData(this, true);
}

SnapItem::~SnapItem() { delete mDrawData; }

void SnapItem::draw(const akGR::DrawHandle&, const vnLinear::Point2&) {}

SnapManager::~SnapManager() {
    mResult = nullptr;
    if (mDrawSystem) {
        if (mDrawId != -1) mDrawSystem->releaseId(mDrawId);
        // The marks go with the engine: nothing outlives it under its address.
        delete mDrawSystem->getDrawData(this, false);
    }
    mDrawId = -1;
    mCurrent.clear();
    mConfigs.clear();
    mItems.clear();
}

void SnapManager::update() {
    akGR::DrawSystem* system = nullptr;
    try {
        system = akGR::currentDrawSystem();
    } catch (const std::exception&) {
        // An update outside any operation: nothing to draw into.
    }
    if (!system) return;
    if (mDrawId == -1) {
        mDrawId = system->allocateId();
        mDrawSystem = system;
    }
    // Nothing to draw, snap again or clear: most updates, kept short.
    if (mItems.empty() && mCurrent.empty() && !mResult) return;
    const akGR::DrawHandle handle(mDrawSystem, mDrawId);

    vn::Reference<SnapItem> current;
    if (!mCurrent.empty()) current = mCurrent.begin()->second;
    for (const auto& entry : mItems)
        for (const vn::Reference<SnapItem>& item : entry.second)
            if (!current || item->getPriority() >= current->getPriority()) item->draw(handle, mSnapPoint);

    // The current item snaps again each frame, so that the mark follows the
    // geometry when the camera moved since the last one.
    vn::Reference<SnapResult> result;
    if (current && current->snap(mSnapPoint, current->getSnapSize())) result = current->getResult();
    if (!result && !mResult) return;
    mResult = result;
    akGR::DrawEmitter emitter(handle, this, false);
    if (mResult && mResult->getDraw()) mResult->getDraw()->draw(emitter);
}

void SnapManager::addItems(const SnapClient* client, SnapItemFactory& factory) {
    SnapItemSet made;
    factory.createSnapItems(made);
    vn::vector<vn::Reference<SnapItem>>& items = mItems[client];
    for (const vn::Reference<SnapItem>& item : made)
        if (item) items.push_back(item);
}

void SnapManager::addItem(const SnapClient* client, const vn::Reference<SnapItem>& item) {
    if (item) mItems[client].push_back(item);
}

void SnapManager::setCurrentItem(const SnapClient* client, const vn::Reference<SnapItem>& item) {
    if (item)
        mCurrent[client] = item;
    else
        mCurrent.erase(client);
}

void SnapManager::setHitTestConfig(const SnapClient* client, const akGR::HitTestConfig& config) {
    mConfigs[client] = config;
}

const akGR::HitTestConfig& SnapManager::getHitTestConfig(const SnapClient* client) {
    return mConfigs[client];
}

void SnapManager::removeClient(const SnapClient* client) {
    mCurrent.erase(client);
    mConfigs.erase(client);
    mItems.erase(client);
}

}  // namespace akDMG
