// The simple layout: parts sorted by box area and packed sheet after sheet
// into guillotine kd-trees, without rotation.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"

namespace corvel {

// A region of a sheet: an empty leaf (free space), a part leaf (one part
// with its margins) or an inner node cutting its region along x or y.
struct kd_tree_t {
    int axis = -1;                         // -1 in a leaf; 0 cuts along x, 1 along y
    double split = 0;                      // offset of greater's region along axis
    vec_t<2, double> margin;               // clearance on each side; part leaves only
    vec_t<2, double> size;                 // extent of the region
    boost::shared_ptr<kd_tree_t> less;     // region at this node's origin
    boost::shared_ptr<kd_tree_t> greater;  // region split further along axis
    boost::shared_ptr<part_t> part;
    vec_t<2, double> free;  // largest free extent known below

    // Empty leaf.
    kd_tree_t(double width, double height);
    // Part leaf.
    kd_tree_t(const boost::shared_ptr<part_t>& part_, double margin_x, double margin_y);
    // Inner node; runs update.
    kd_tree_t(int axis_, double split_, const boost::shared_ptr<kd_tree_t>& less_,
              const boost::shared_ptr<kd_tree_t>& greater_);

    // Recomputes size and free from the part or the children.
    void update();
    // Dumps the subtree to standard output, one line per node.
    void print(int depth, const vec_t<2, double>& origin) const;
};

using kd_tree_ptr = boost::shared_ptr<kd_tree_t>;

// Finds the tightest empty leaf that holds the part with its margins; best
// starts at (1e8, 1e8) and best_node empty; slot holds node.
void kd_find_best_leaf(const kd_tree_ptr& node, kd_tree_ptr* slot, const boost::shared_ptr<part_t>& part,
                       double margin_x, double margin_y, vec_t<2, double>& best, kd_tree_ptr& best_node,
                       kd_tree_ptr*& best_slot);

// The subtree that replaces an empty leaf: the part's cell and the two
// leftovers cut so the larger leftover is as large as possible.
kd_tree_ptr kd_split_leaf(const kd_tree_ptr& leaf, const boost::shared_ptr<part_t>& part, double margin_x,
                          double margin_y);

// Inserts by descending into free space; when nothing has room it prints a
// report and leaves the part out.
kd_tree_ptr kd_insert(const kd_tree_ptr& node, const boost::shared_ptr<part_t>& part, double margin_x,
                      double margin_y);

// Appends a placement per part leaf, depth first, less before greater.
void kd_collect_placements(const kd_tree_ptr& node, std::vector<LayoutInfo>& placements,
                           const vec_t<2, double>& origin);

// a's box area exceeds b's.
bool larger_box_area(const boost::shared_ptr<part_t>& a, const boost::shared_ptr<part_t>& b);

// Sorts parts in place by box area and packs them; one tree per sheet.
std::vector<kd_tree_ptr> pack_parts(part_list_t& parts, double width, double height, double margin);

// Packs a copy of the parts; the caller's list keeps its order.
layout_t layout_parts_simple(const part_list_t& parts, double width, double height, double margin);

// Per sheet: the parts' summed absolute areas (holes subtract) over w * h.
std::vector<double> layout_coverage(const layout_t& pages, double width, double height);

}  // namespace corvel
