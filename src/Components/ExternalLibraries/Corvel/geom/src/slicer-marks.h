// Marks on parts: name labels, the small-part filter and the registration
// marks that tie a part to the overlapping parts of the next layer.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

struct slice_ptr_hash {
    size_t operator()(const boost::shared_ptr<slice_t>& s) const { return std::hash<slice_t*>()(s.get()); }
};

// Per slice, flag j is set when mark number j + 1 is taken there.
using mark_table_t = std::unordered_map<boost::shared_ptr<slice_t>, std::vector<bool>, slice_ptr_hash>;

// Marks every part whose outline area is at most filter_area with a
// part_too_small_error_t; returns how many it marked.
int filter_small_parts(const boost::shared_ptr<slice_t>& slice, double filter_area);

// Writes the part's name, horizontally, at the roomiest place of its outline.
void label_part(const boost::shared_ptr<part_t>& part);
void label_slice_parts(const boost::shared_ptr<slice_t>& slice);

// Ties part index of slice to every overlapping part of next with a square
// hole in both, a numbered tick mark and a small mark part; true when a mark
// was made. The number is checked (at most 255) before any part changes.
bool make_mark(mark_table_t& marks, vec_t<2, double> size, vec_t<2, double> direction,
               const boost::shared_ptr<slice_t>& previous, const boost::shared_ptr<slice_t>& slice, int index,
               const boost::shared_ptr<slice_t>& next, std::vector<boost::shared_ptr<part_t>>& mark_parts,
               disjoint_sets_t& joined, double gap_spacing, double min_point_spacing,
               double biscuit_gap_size);

}  // namespace slicer
}  // namespace corvel
