#pragma once

// The order in which cut parts are put together in the animated assembly.
// Stacked slices go slice by slice; interlocked parts are ordered by how
// many partners they are notched to, each starting part followed by its
// partners. Ties keep their earlier order.

#include <cstdint>

#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace akDMD {
class AssembledPart;
class FabSlices;
}  // namespace akDMD

namespace akDMA {

class FabPipeline;

using AssembledParts = vn::vector<vn::Reference<akDMD::AssembledPart>>;

// a before b when a has more pending partners.
bool compareByPendingCount(const vn::Reference<akDMD::AssembledPart>& a,
                           const vn::Reference<akDMD::AssembledPart>& b);
// a before b when a's slice number is smaller; for equal numbers, when a
// has more pending partners.
bool compareBySliceNumber(const vn::Reference<akDMD::AssembledPart>& a,
                          const vn::Reference<akDMD::AssembledPart>& b);

// Appends every part of the slice set to out once, in assembly order for
// the slicing mode. Partners that no longer exist or lie outside the set
// are skipped.
void computeAssemblyOrder(const akDMD::FabSlices* slices, AssembledParts& out, std::int32_t mode);

// The stage: stores the order for the current mode in the slice set's
// assembly, one committed change.
void buildAssembly(FabPipeline* pipeline);

}  // namespace akDMA
