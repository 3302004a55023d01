/*
 * Turns hit records into a set of document items. onHitsChanged collects the items into a fresh
 * set, passes it through the first filters and then the second, lets the resolver replace it, and
 * swaps it in before telling listeners. The current candidates are not touched until that swap, so
 * an early return leaves them as they were. Without a hit tester at construction no subscription
 * is made.
 */
#include "Application/DMG/akDMGCandidateSet.h"

#include <exception>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGObjectDraw.h"
#include "Base/vnUnorderedMap.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akDMG {

namespace {

constexpr int kCandidateChannel = 21;

DocumentHitTester* currentHitTester() {
    try {
        return akSupport::CallInfo::current().get<DocumentHitTester>();
    } catch (const std::exception&) {
        // Having no call information in force counts as having no hit tester.
        return nullptr;
    }
}

}  // namespace

CandidateSet::CandidateSet() {
    mConfig.area = 18;
    mConfig.depthTolerance = 2.0f;
    if (DocumentHitTester* tester = currentHitTester())
        vnRTB::connectMember(
            tester->getSignal(mConfig, DocumentHitTester::Hover),
            new vnRTB::Function2ArgsMember<const vn::vector<akGR::HitRecord>&, DocumentHitTester::EventType,
                                           CandidateSet>(this, &CandidateSet::onHitsChanged),
            mSubscriptions);
}

// Hit events must end before the members they use go: mSubscriptions is declared ahead of the
// filters and would by itself be destroyed after them.
CandidateSet::~CandidateSet() {
    mResolver = nullptr;
    mSubscriptions.disconnectAll();
    candidatesChangedSignal.disconnectAll();
}

void CandidateSet::collectHits(const vn::vector<akGR::HitRecord>& hits, SelectionSet::Batch& batch,
                               const SelectionSet& target) {
    DocumentDraw* registry = target.getDocumentDraw();
    if (!registry) return;
    const int id = registry->getId();
    // Hit records name their draw by the address it emitted under: the
    // whole draw object, whatever its base classes.
    vn::unordered_map<const void*, ObjectDraw*> owners;
    for (const akGR::HitRecord& hit : hits) {
        if (hit.id != id) continue;
        // Built at the first hit with this registry's id, so hits that all carry other ids cost no
        // walk over the draws.
        if (owners.empty())
            for (const auto& entry : registry->getDraws())
                if (entry.second) owners[dynamic_cast<const void*>(entry.second)] = entry.second;
        auto found = owners.find(hit.owner);
        if (found == owners.end()) continue;
        ObjectDraw* draw = found->second;
        // Without a subitem the hit stands for the whole object.
        const SelectionItem item =
            hit.subitem ? draw->getSelectionItem(hit) : SelectionItem(draw->getObject());
        if (item.object) batch.add(item);
    }
}

void CandidateSet::onHitsChanged(const vn::vector<akGR::HitRecord>& hits, DocumentHitTester::EventType type) {
    akSupport::DebugScope scope("onHitsChanged", kCandidateChannel);
    scope.print("CandidateSet::onHitsChanged");
    if (type == DocumentHitTester::Hover) return;

    SelectionSet found;
    {
        // The block ends the batch before the filters read found.
        SelectionSet::Batch batch(found);
        collectHits(hits, batch, found);
    }
    {
        akSupport::DebugScope count("onHitsChanged", kCandidateChannel);
        count.print("Number of hit records obtained = %d ", int(hits.size()));
    }
    for (auto* list : {&mFirstFilters, &mSecondFilters})
        for (const vn::Reference<SelectionFilter>& filter : *list)
            if (filter) filter->filter(found);
    if (found == *this) return;

    if (mResolver && !found.isEmpty()) {
        // Only the first item in the set's order is offered, and its resolution replaces the whole
        // set: with A and B found and A resolved to C, the candidates become C alone.
        const SelectionItem first = *found.getItems().begin();
        if (mResolver->accepts(first)) {
            SelectionSet resolved;
            mResolver->resolve(first, resolved);
            found.swap(resolved);
        }
    }
    swap(found);
    {
        akSupport::DebugScope changed("onHitsChanged", kCandidateChannel);
        changed.print("CandidateSet changed (have %d items).", int(getItems().size()));
    }
    candidatesChangedSignal.send(type);
}

}  // namespace akDMG
