#pragma once

// The document items under the latest hits of a hit test: what a touch or
// pointer is over before anything is selected. It batches and signals as
// the selection does; the registry of draws finds it in the call context
// and draws its items in their own colours. It rebuilds its items from the
// hit records the document's hit tester sends for its configuration; no
// module of this system sends them yet, so it stays empty.

#include "Application/DMG/akDMGDocumentHitTester.h"
#include "Application/DMG/akDMGSelectionSet.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Support/akBroadcaster.h"

namespace akDMG {

// May add or remove candidates before they replace the current ones.
class SelectionFilter : public vn::ReferenceCount {
public:
    virtual void filter(SelectionSet& candidates) = 0;
};

// Stands in for a candidate with the items it represents.
class CandidateResolver : public vn::ReferenceCount {
public:
    virtual bool accepts(const SelectionItem& item) = 0;
    virtual void resolve(const SelectionItem& item, SelectionSet& out) = 0;
};

class CandidateSet : public SelectionSet {
public:
    // Subscribes to the call context's hit tester, when there is one, for
    // its configuration and event type 1.
    CandidateSet();
    ~CandidateSet() override;
    CandidateSet(const CandidateSet&) = delete;
    CandidateSet& operator=(const CandidateSet&) = delete;

    // Rebuilds the candidates from hits; events of type 1 change nothing,
    // and a result equal to the current candidates signals nothing.
    void onHitsChanged(const vn::vector<akGR::HitRecord>& hits, DocumentHitTester::EventType type);

    const akGR::HitTestConfig& getHitTestConfig() const { return mConfig; }
    vn::vector<vn::Reference<SelectionFilter>>& getFirstFilters() { return mFirstFilters; }
    vn::vector<vn::Reference<SelectionFilter>>& getSecondFilters() { return mSecondFilters; }
    void setResolver(const vn::Reference<CandidateResolver>& resolver) { mResolver = resolver; }

    // After the candidates were replaced.
    vnRTB::SignalArg<DocumentHitTester::EventType> candidatesChangedSignal;

private:
    // The items the hits on the registry's draws stand for, into the
    // batch's set.
    void collectHits(const vn::vector<akGR::HitRecord>& hits, SelectionSet::Batch& batch,
                     const SelectionSet& target);

    vnRTB::Client mSubscriptions;
    akGR::HitTestConfig mConfig;
    vn::vector<vn::Reference<SelectionFilter>> mFirstFilters;
    vn::vector<vn::Reference<SelectionFilter>> mSecondFilters;
    vn::Reference<CandidateResolver> mResolver;
};

// Broadcast once by a document's set-up with its new candidate set, so that
// a module that runs hit tests can configure it.
class InitializeCandidateSetMsg : public akSupport::Broadcaster::Message {
public:
    explicit InitializeCandidateSetMsg(CandidateSet* candidates) : mCandidates(candidates) {}
    CandidateSet* getCandidateSet() const { return mCandidates; }

private:
    CandidateSet* mCandidates;
};

}  // namespace akDMG
