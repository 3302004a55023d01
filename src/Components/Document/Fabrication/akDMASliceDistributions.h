#pragma once

// Filling the two lists of slice positions from the size of the prepared
// model: n positions centred in their cells, positions every d centred on
// the model, angles for radial slicing, a slice count split between the two
// axes in proportion to the model's extents, and the refresh that keeps the
// counts when the model changes. The operations that take a modification
// record their list changes in it and leave committing to the caller.

#include <string>

#include "Base/vnLinearGeometry.h"
#include "Base/vnReference.h"
#include "Support/akLimits.h"

namespace akDMD {
class Modification;
}
namespace vnGeom {
class CompactMesh;
}

namespace akDMA {

class FabPipeline;

// The model's extent along the slice normal (extent1) and the up axis
// (extent2) of the slice frame, from the prepared mesh's first mesh; both
// empty (length -1) without vertices or without a mesh.
struct ModelExtents {
    explicit ModelExtents(FabPipeline* pipeline);

    FabPipeline* pipeline;
    double offset1;
    // The slice offset, or 0 in radial mode.
    double offset2;
    vnLinear::Interval extent1;
    vnLinear::Interval extent2;
};

// Spacings that are not positive and finite, or that would give more than
// this many positions, are refused; so are counts outside 0..this (the
// limit of a family's count, akSupport::kFamilyCount).
constexpr long kMaxPositions = long(akSupport::kFamilyCount.most);

// n positions along the slice normal, each centred in its cell. Returns
// false and leaves the list as it was when n is refused.
bool distributeDepthsByCount(FabPipeline* pipeline, akDMD::Modification* m, int n);
// Positions every d along the slice normal, centred on the model. Returns
// false and leaves the list as it was when d is refused.
bool distributeDepthsBySpacing(FabPipeline* pipeline, akDMD::Modification* m, double d);
// The second family by count: angles in radial mode, positions along the up
// axis otherwise, arc lengths along the path in spline mode (none when the
// path has fewer than two points). Returns false and leaves the list as it
// was when n is refused.
bool distributeSecondDepths(FabPipeline* pipeline, akDMD::Modification* m, int n);
bool distributeSecondDepths(const ModelExtents& extents, akDMD::Modification* m, int n);
// The second family by spacing: along the up axis in interlocked mode, none
// in the modes without such a family; left as it is in spline mode. Returns false and leaves the list as
// it was when d is refused.
bool distributeDepthsForMode(FabPipeline* pipeline, akDMD::Modification* m, double d);
// List 1, or list 2 across the up axis or along the path (not the radial
// fan), by count: the count of equal cells nearest the length over d, one
// fewer where that many would lie closer than d, so that no two slices lie
// closer than d. Returns false and leaves the list as it was when d is
// refused (as distributeDepthsBySpacing does) or for the radial fan.
bool distributeDepthsApart(FabPipeline* pipeline, akDMD::Modification* m, int list, double d);
// Why spacing d of list 1 or 2, the value of the property name, gives more
// than kMaxPositions positions over the length the list is spread on ("NAME
// must be at least 0.0008 in over the model's 8 in (at most 10000 slices),
// not '1e-300'"); empty when it does not or the mode spaces no such list.
std::string spacingRefusal(FabPipeline* pipeline, int list, const char* name, double d);
// n slices on the longer axis, a proportional count on the other; one
// committed change of both lists. Returns false and changes nothing when n
// is outside akSupport::kSliceCount.
bool distributeSlicesProportionally(FabPipeline* pipeline, int n);
// Both lists redistributed over the model's present extents: by spacing,
// at each list's own spacing, where the distribution is by spacing (the
// second list across the up axis and along the path), else keeping their
// counts; one committed change.
void refreshDepths(FabPipeline* pipeline);
// Lays the default path over the prepared model: a gentle S along the
// diagonal of its box projected into the slice frame; one committed change.
// Nothing without a prepared model.
void refreshSplinePoints(FabPipeline* pipeline);
// Stores mesh as the first mesh of the pipeline's input mesh, committed.
void setInputMesh(FabPipeline* pipeline, vn::Reference<vnGeom::CompactMesh> mesh);

}  // namespace akDMA
