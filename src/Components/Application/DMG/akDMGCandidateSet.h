#pragma once

// The document items under the latest hits of a hit test: what a touch or
// pointer is over before anything is selected. It batches and signals as
// the selection does; the registry of draws finds it in the call context
// and draws its items in their own colours.

#include "Application/DMG/akDMGSelectionSet.h"

namespace akDMG {

class CandidateSet : public SelectionSet {
public:
    CandidateSet() = default;
};

}  // namespace akDMG
