#include "Application/DMG/akDMGDocumentDraw.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGMeshDraw.h"
#include "Base/vnUnorderedMap.h"
#include "Base/vnVector.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDObject.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akDMG {

namespace {

constexpr int kChannel = 21;

std::uintptr_t addressOf(const akDMD::Object* object) { return reinterpret_cast<std::uintptr_t>(object); }

// The run of items that belong to object, for objects taken in rising
// address order: items order by object address, the whole object before its
// parts, so the run starts at the first item not below the object. at moves
// on past the run.
// Out of line, as the policy look-up below: an update runs through its
// caller once per operation, and their loops and tree walks, rarely long,
// would spread its code over more cache lines.
[[gnu::noinline]] void runOf(const SelectionItems& items, akDMD::Object* object,
                             SelectionItems::const_iterator& at, SelectionItems::const_iterator& begin,
                             SelectionItems::const_iterator& end) {
    while (at != items.end() && addressOf(at->object) < addressOf(object)) ++at;
    begin = at;
    while (at != items.end() && at->object == object) ++at;
    end = at;
}

// Null when no call information is in force: no provider, or the
// application's between its operations.
const akSupport::CallInfo* currentCallInfo() {
    try {
        return &akSupport::CallInfo::current();
    } catch (const std::exception&) {
        return nullptr;
    }
}

[[gnu::noinline]] const vn::Reference<akGR::DrawPolicy>& policyOf(
    const vn::map<vn::TypeInfo, vn::Reference<akGR::DrawPolicy>>& policies, const ObjectDraw& draw,
    const vn::Reference<akGR::DrawPolicy>& none) {
    auto policy = policies.find(vn::TypeInfo(typeid(draw)));
    return policy == policies.end() ? none : policy->second;
}

const SelectionItems& itemsOf(const SelectionSet* set) {
    static const SelectionItems none;
    return set ? set->getItems() : none;
}

}  // namespace

DocumentDraw::DocumentDraw(akDMD::Document* document) : mDocument(document) {
    vnRTB::connectMember(
        document->objectAdded,
        new vnRTB::FunctionArgMember<akDMD::Object*, DocumentDraw>(this, &DocumentDraw::onObjectAdded),
        mSubscriptions);
    vnRTB::connectMember(
        document->objectRemoved,
        new vnRTB::FunctionArgMember<akDMD::Object*, DocumentDraw>(this, &DocumentDraw::onObjectRemoved),
        mSubscriptions);
    vnRTB::connectMember(document->restored,
                         new vnRTB::FunctionArgMember<const akDMD::Document*, DocumentDraw>(
                             this, &DocumentDraw::onDocumentRestored),
                         mSubscriptions);
    registerObjectDraw(vn::TypeInfo::of<akDMD::MeshClass>(), &createMeshDraw);
}

DocumentDraw::~DocumentDraw() = default;

void DocumentDraw::registerObjectDraw(vn::TypeInfo classType, ObjectDrawFactory factory) {
    mFactories[classType] = factory;
}

ObjectDrawFactory DocumentDraw::findFactory(const akDMD::Object* object) const {
    const akDMD::Class* descriptor = object->getClass();
    if (!descriptor) return nullptr;
    auto found = mFactories.find(vn::TypeInfo(typeid(*descriptor)));
    return found == mFactories.end() ? nullptr : found->second;
}

ObjectDraw* DocumentDraw::getObjectDraw(akDMD::Object* object) const {
    auto found = mDraws.find(object);
    return found == mDraws.end() ? nullptr : found->second;
}

void DocumentDraw::deleteDraw(akDMD::Object* object) {
    auto found = mDraws.find(object);
    if (found == mDraws.end()) return;
    // Out of the map before its destructor runs.
    ObjectDraw* draw = found->second;
    mDraws.erase(object);
    delete draw;
}

void DocumentDraw::onObjectAdded(akDMD::Object* object) {
    if (ObjectDrawFactory factory = findFactory(object)) {
        ObjectDraw* draw = factory(this, object);
        // A draw left from before (the same address again) is replaced.
        deleteDraw(object);
        if (draw) {
            mDraws[object] = draw;
            mPending.push_back(object);
        }
    }
    mModified = true;
}

void DocumentDraw::onObjectRemoved(akDMD::Object* object) { deleteDraw(object); }

void DocumentDraw::onDocumentRestored(const akDMD::Document*) {
    mNeedsSync = true;
    sync();
}

void DocumentDraw::sync() {
    if (!mNeedsSync) return;
    mNeedsSync = false;
    vn::unordered_set<akDMD::Object*> listed;
    for (akDMD::Object* object : mDocument->getObjects()) {
        listed.insert_unique(object);
        if (mDraws.find(object) == mDraws.end()) {
            onObjectAdded(object);
            mModified = true;
        }
    }
    vn::vector<akDMD::Object*> gone;
    for (const auto& entry : mDraws)
        if (listed.find(entry.first) == listed.end()) gone.push_back(entry.first);
    for (akDMD::Object* object : gone) {
        deleteDraw(object);
        mModified = true;
    }
}

void DocumentDraw::update() {
    sync();
    if (!mModified) return;
    const akSupport::CallInfo* info = currentCallInfo();
    akGR::DrawSystem* system = info ? info->get<akGR::DrawSystem>() : nullptr;
    // Nothing to draw into yet: the draws wait for the next update.
    if (!system) return;
    mModified = false;
    if (mId == -1) {
        mId = system->allocateId();
        mIdSystem = system;
    }
    const akGR::DrawHandle handle(system, mId);
    const SelectionItems& selection = itemsOf(info->get<SelectionSet>());
    const SelectionItems& candidates = itemsOf(info->get<CandidateSet>());
    const vn::Reference<akGR::DrawPolicy> none;
    // In address order the draws' memory is mostly walked as it was
    // allocated. A single draw, as after most operations, is in order.
    if (mPending.size() > 1) sortPending(false);
    std::vector<akDMD::Object*> pending;
    pending.swap(mPending);
    SelectionItems::const_iterator selAt = selection.begin(), candAt = candidates.begin();
    for (std::size_t i = 0; i < pending.size(); ++i) {
        akDMD::Object* object = pending[i];
        ObjectDraw* draw = getObjectDraw(object);
        if (!draw || !draw->isModified()) continue;
        SelectionItems::const_iterator selBegin, selEnd, candBegin, candEnd;
        runOf(selection, object, selAt, selBegin, selEnd);
        runOf(candidates, object, candAt, candBegin, candEnd);
        try {
            draw->update(handle, selBegin, selEnd, candBegin, candEnd,
                         mPolicies.empty() ? none : policyOf(mPolicies, *draw, none));
        } catch (...) {
            // The draws not reached yet, and this one, emit at a later update.
            mPending.insert(mPending.end(), pending.begin() + i, pending.end());
            throw;
        }
    }
    // The storage serves the next update.
    if (mPending.empty()) {
        pending.clear();
        mPending.swap(pending);
    }
}

void DocumentDraw::drawModified(akDMD::Object* object) {
    mPending.push_back(object);
    mModified = true;
    // Without updates (no draw system yet) repeats must not pile up.
    if (mPending.size() > 2 * std::size_t(mDraws.size()) + 64) sortPending(true);
}

void DocumentDraw::sortPending(bool dropUndrawn) {
    std::sort(mPending.begin(), mPending.end(),
              [](const akDMD::Object* a, const akDMD::Object* b) { return addressOf(a) < addressOf(b); });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < mPending.size(); ++i) {
        akDMD::Object* object = mPending[i];
        if (kept > 0 && mPending[kept - 1] == object) continue;
        if (dropUndrawn && mDraws.find(object) == mDraws.end()) continue;
        mPending[kept++] = object;
    }
    mPending.resize(kept);
}

void DocumentDraw::setObjectDraw(akDMD::Object* object, ObjectDraw* draw) {
    // The draw may be the object's current one.
    if (getObjectDraw(object) != draw) {
        deleteDraw(object);
        if (draw) mDraws[object] = draw;
    }
    if (draw) draw->markModified();
    if (draw) mPending.push_back(object);
    mModified = true;
}

void DocumentDraw::resetObjectDraw(akDMD::Object* object) {
    ObjectDrawFactory factory = findFactory(object);
    if (!factory) return;
    setObjectDraw(object, factory(this, object));
}

void DocumentDraw::onSelectionModified(const SelectionItems& items) {
    akSupport::DebugScope scope("onSelectionModified", kChannel);
    scope.print("DocumentDraw marking %d objects modified by selection.", int(items.size()));
    mNeedsSync = true;
    sync();
    for (const SelectionItem& item : items)
        if (ObjectDraw* draw = item.object ? getObjectDraw(item.object) : nullptr) draw->markModified();
}

void DocumentDraw::followSelectionSet(SelectionSet& set, vnRTB::Client& client) {
    vnRTB::connectMember(set.modifiedSignal,
                         new vnRTB::FunctionArgMember<const SelectionItems&, DocumentDraw>(
                             this, &DocumentDraw::onSelectionModified),
                         client);
}

void DocumentDraw::destroy() {
    while (!mDraws.empty()) deleteDraw(mDraws.begin()->first);
    // Back to the draw system that gave it, which the document closes after
    // this.
    if (mId != -1) {
        mIdSystem->releaseId(mId);
        mId = -1;
    }
    delete this;
}

}  // namespace akDMG
