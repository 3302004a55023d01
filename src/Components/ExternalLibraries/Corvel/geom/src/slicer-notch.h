// Interlocking joints between the crossing slices of waffle slicing, and the
// check that the joined parts hold together as one model.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/intervals.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

using notch_map_t = std::unordered_map<part_t*, polygons_t>;
// Per part, the tree of its outline's edges and the room the texts at its
// notches are checked in, both read while the part takes its notches.
struct notch_outline_t {
    boost::shared_ptr<abb_tree_t<2, 1>> tree;
    std::unique_ptr<label_room_t> room;
};
using outline_trees_t = std::unordered_map<part_t*, notch_outline_t>;

// Slots and slice-number labels at every crossing of two slices of different
// families, per-part problems in the parts' errors, and at most one
// multiple-components error in errors.
void notch(const slice_list_t& slices, prop_manager& props, std::vector<boost::shared_ptr<error_t>>& errors);

// The point of the planes' common line nearest the origin (base) and the
// line's direction (axis), in the plane coordinates of slice k.
void notch_base_and_axis(const slice_t& slice, const slice_t& other, const vec_t<3, double>& dir,
                         vec_t<2, double>& base, vec_t<2, double>& axis);

void notch_slices(notch_map_t& notches, disjoint_sets_t& joined, outline_trees_t& trees,
                  const boost::shared_ptr<slice_t>& slice0, const boost::shared_ptr<slice_t>& slice1,
                  const vec_t<3, double>& dir, bool labels_differ, bool mirror_text, double stock_depth,
                  double kerf, double max_label_size);

// The slots of one part along one crossing line, each from the middle of a
// stretch outwards, with the text beside it.
void poly_notch(notch_map_t& notches, const boost::shared_ptr<part_t>& part, const abb_tree_t<2, 1>& tree,
                label_room_t& room, const std::string& text, vec_t<2, double> base, vec_t<2, double> axis,
                const interval_list& intervals, bool reverse_text, double stock_depth, double kerf,
                double max_label_size);

// Joins the chunks of split parts, then reports the connected components
// when there are two or more.
// layers: the slices are stacked layers, joined where they overlap.
// bands: the empty bands between stacked layers, told with the pieces in units.
void check_components(const slice_list_t& slices, disjoint_sets_t& joined,
                      std::vector<boost::shared_ptr<error_t>>& errors, bool layers = false,
                      const std::vector<empty_band_t>& bands = {}, const std::string& units = "");

}  // namespace slicer
}  // namespace corvel
