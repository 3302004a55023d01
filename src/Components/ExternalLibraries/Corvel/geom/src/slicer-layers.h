// Between the layers of a stacked model: outlines of the next layer drawn on
// each part, and biscuits that pin adjacent layers together.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

// On every part of every slice but the last, yellow strokes of the next
// slice's overlapping outlines wherever they run at least slice_depth inside
// the part. The points are jittered by a generator seeded afresh per call,
// so repeated runs agree exactly.
void outline(const slice_list_t& slices, double slice_depth);

// Registration holes between each layer and the next, and the biscuit parts
// that fit them; reports an assembly that falls apart into errors.
std::vector<boost::shared_ptr<part_t>> add_biscuits(const slice_list_t& slices,
                                                    std::vector<boost::shared_ptr<error_t>>& errors,
                                                    prop_manager& props);

}  // namespace slicer
}  // namespace corvel
