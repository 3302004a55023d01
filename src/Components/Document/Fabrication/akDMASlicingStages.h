#pragma once
// Slicing and sheet layout: the two pipeline stages that turn the prepared
// mesh into flat parts and place the parts on stock sheets. Both run inside
// the controller's step and report problems through the pipeline's error
// list (slicing replaces it, layout appends to it) and the parts' own lists.

#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {
class prop_manager;
struct LayoutInfo;
class part_t;
}  // namespace corvel

namespace akDMD {
class FabSlices;
}  // namespace akDMD

namespace akDMA {

class FabPipeline;

// The frame the slicer cuts along: columns up x normal, up, normal, taken
// from "slice_normal" and "slice_up" of the property set.
corvel::mat_t<3> slicingFrame(const corvel::prop_manager& props);

// Cuts the prepared mesh into slices and parts and stores them in the slice
// set, whose commit runs layout and assembly ordering. A run past the limits
// (akDMARunCheck.h) is not cut: an empty set, and its refusal the one entry
// of the error list. A std::exception of
// the slicer becomes one "slicing error: ..." entry and an empty set; any
// other failure, or one after the slicer ran, appends "internal error: ..."
// and leaves slicing dirty. Without a prepared mesh and tree it records
// "slicing error: no prepared mesh" and stays dirty.
void fabUpdateSlices(FabPipeline* controller);

// Gives every placed part whose outline leaves the sheet box (0, 0) to
// (width, height), widened by 1e-12, one part_too_large_error_t of its own.
// Parts without polygons are not tested; a tested part loses the ones it
// had. Returns how many parts got one.
int markPartsTooLarge(const std::vector<std::vector<corvel::LayoutInfo>>& sheets, double width,
                      double height);

// Whether a part of the slices is a speck, too small to cut, which the cut
// goes ahead without and no verdict counts: its outline encloses less than
// limit, or none is left (notching dropped it all as crumbs, or merging its
// points left no polygon), and the small-part filter did not mark it.
bool isSpeck(const corvel::part_t& part, double limit);

// The slices' parts (not the biscuits, small by design) that are specks:
// the specks a filter area of 0 keeps.
int keptSpecks(const akDMD::FabSlices& set, double limit);

// How the layout stage nests the parts: Simple packs their boxes sheet after
// sheet; PhysicsDriven pushes their outlines together, which takes fewer
// sheets and longer.
enum class LayoutKind { Simple, PhysicsDriven };

// Lays the slice set's parts out on stock sheets with the kind's algorithm,
// stores the last layout, marks the parts that stick out of their sheet and
// appends the layout's errors to the pipeline's. A std::exception stores
// nothing, appends "layout error: ..." and leaves layout dirty.
void fabUpdateLayout(FabPipeline* controller, LayoutKind kind = LayoutKind::Simple);

}  // namespace akDMA
