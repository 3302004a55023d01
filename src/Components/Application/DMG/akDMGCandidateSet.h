#pragma once

// The document items under the latest hits of a hit test: what a touch or
// pointer is over before anything is selected. It batches and signals as
// the selection does; the registry of draws finds it in the call context
// and draws its items in their own colours.

#include "Application/DMG/akDMGSelectionSet.h"
#include "Support/akBroadcaster.h"

namespace akDMG {

class CandidateSet : public SelectionSet {
public:
    CandidateSet() = default;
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
