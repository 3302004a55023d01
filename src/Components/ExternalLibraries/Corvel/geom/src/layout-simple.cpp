/*
 * Packs part boxes onto sheets by cutting each sheet into rectangles, kept as a tree: inner nodes
 * are straight cuts, leaves hold one part or free space. Parts go in from largest to smallest,
 * unturned, each into a close-fitting leaf of the first sheet with room, or else onto a new sheet.
 * The leaf becomes a subtree of the part and its two leftovers, and a final walk adds up the cuts
 * to get positions.
 */
#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"

#include <algorithm>
#include <cmath>

#include "ExternalLibraries/Corvel/base/src/error.h"

namespace corvel {

namespace {

using vec2 = vec_t<2, double>;

// A 3 x 2 part with margin 0.1 takes 3.2 x 2.2, which keeps neighbours at least 0.2 apart.
vec2 padded(const part_t& part, double margin_x, double margin_y) {
    return part.extent() + vec2(2 * margin_x, 2 * margin_y);
}

bool is_empty_leaf(const kd_tree_t& node) { return node.axis < 0 && !node.part; }

}  // namespace

kd_tree_t::kd_tree_t(double width, double height) : size(width, height), free(width, height) {}

kd_tree_t::kd_tree_t(const boost::shared_ptr<part_t>& part_, double margin_x, double margin_y)
    : margin(margin_x, margin_y), size(padded(*part_, margin_x, margin_y)), part(part_), free(0, 0) {}

kd_tree_t::kd_tree_t(int axis_, double split_, const boost::shared_ptr<kd_tree_t>& less_,
                     const boost::shared_ptr<kd_tree_t>& greater_)
    : axis(axis_), split(split_), less(less_), greater(greater_) {
    update();
}

void kd_tree_t::update() {
    if (axis < 0 && part) {
        free = vec2(0, 0);
        size = padded(*part, margin[0], margin[1]);
    } else if (axis >= 0) {
        size[axis] = less->size[axis] + greater->size[axis];
        size[1 - axis] = less->size[1 - axis];
        // free is the size of a single leaf, picked by diagonal and not by area: 9 x 1 (82) wins
        // over 5 x 5 (50).
        free = sqr_length(less->free) > sqr_length(greater->free) ? less->free : greater->free;
    }
}

void kd_tree_t::print(int depth, const vec2& origin) const {
    std::string indent;
    for (int i = 0; i < depth; ++i) indent += "  ";
    if (axis < 0 && part) {
        const vec2 e = part->extent();
        log_printf("%sPART %s [%f,%f] AT [%f,%f]\n", indent.c_str(), part->name.c_str(), e[0], e[1],
                   origin[0] + margin[0], origin[1] + margin[1]);
        return;
    }
    std::string line = format("%s[%f,%f] [%f,%f]", indent.c_str(), size[0], size[1], free[0], free[1]);
    if (axis >= 0) line += format(" %f ON %s", split, axis == 0 ? "X" : "Y");
    log_printf("%s AT [%f,%f]\n", line.c_str(), origin[0], origin[1]);
    if (axis >= 0) {
        less->print(depth + 1, origin);
        vec2 o = origin;
        o[axis] += split;
        greater->print(depth + 1, o);
    }
}

// slot is the pointer holding node, so the caller can swap the found leaf for a subtree in place.
// If nothing fits, best_node stays as passed in.
void kd_find_best_leaf(const kd_tree_ptr& node, kd_tree_ptr* slot, const boost::shared_ptr<part_t>& part,
                       double margin_x, double margin_y, vec2& best, kd_tree_ptr& best_node,
                       kd_tree_ptr*& best_slot) {
    const vec2 need = padded(*part, margin_x, margin_y);
    if (need[0] > node->size[0] || need[1] > node->size[1]) return;
    if (node->axis < 0) {
        if (node->part) return;
        // A candidate has to be no larger in both directions: after 6 x 4, an 8 x 2 leaf is passed
        // over despite its smaller area.
        if (node->size[0] > best[0] || node->size[1] > best[1]) return;
        best = node->size;
        best_node = node;
        best_slot = slot;
        return;
    }
    kd_find_best_leaf(node->less, &node->less, part, margin_x, margin_y, best, best_node, best_slot);
    kd_find_best_leaf(node->greater, &node->greater, part, margin_x, margin_y, best, best_node, best_slot);
}

// The result keeps the leaf's total size even for a larger part, as the leftover then gets a
// negative size, which the search rejects.
kd_tree_ptr kd_split_leaf(const kd_tree_ptr& leaf, const boost::shared_ptr<part_t>& part, double margin_x,
                          double margin_y) {
    const double W = leaf->free[0], H = leaf->free[1];
    const vec2 need = padded(*part, margin_x, margin_y);
    const double pw = need[0], ph = need[1];
    const double remW = W - pw, remH = H - ph;
    const kd_tree_ptr P(new kd_tree_t(part, margin_x, margin_y));
    // A is the larger leftover when the full width is cut first, B when the full height is; the
    // greater wins. A 4 x 2 part in a 10 x 6 leaf gives A = 40, B = 36 and leaves 6 x 2 and 10 x
    // 4.
    const double A = std::max(remH * W, ph * remW);
    const double B = std::max(remW * H, pw * remH);
    // A part wider (taller) than the leaf would leave a column (row) of free
    // space reaching past the leaf; cut the other way so every leftover with
    // room lies inside the leaf.
    const bool too_wide = remW < 0 && !(remH < 0), too_tall = remH < 0 && !(remW < 0);
    if (too_wide || (!too_tall && B <= A)) {
        const kd_tree_ptr row(new kd_tree_t(0, pw, P, kd_tree_ptr(new kd_tree_t(W - pw, ph))));
        return kd_tree_ptr(new kd_tree_t(1, ph, row, kd_tree_ptr(new kd_tree_t(W, H - ph))));
    }
    // The free piece comes first in the column: a 3 x 3 part in a 10 x 4 leaf (A = 21, B = 28)
    // lands at y = 1.
    const kd_tree_ptr column(new kd_tree_t(1, H - ph, kd_tree_ptr(new kd_tree_t(pw, H - ph)), P));
    return kd_tree_ptr(new kd_tree_t(0, pw, column, kd_tree_ptr(new kd_tree_t(W - pw, H))));
}

// The caller must store the result, since a free leaf is replaced by a new node.
kd_tree_ptr kd_insert(const kd_tree_ptr& node, const boost::shared_ptr<part_t>& part, double margin_x,
                      double margin_y) {
    const vec2 need = padded(*part, margin_x, margin_y);
    if (is_empty_leaf(*node) && !node->less) return kd_split_leaf(node, part, margin_x, margin_y);
    if (node->axis < 0) return node;  // a part leaf has no room
    const auto room = [&](const kd_tree_ptr& child) {
        return child->free[0] >= need[0] && child->free[1] >= need[1];
    };
    const bool less_room = room(node->less), greater_room = room(node->greater);
    if (!greater_room) {
        if (less_room) {
            node->less = kd_insert(node->less, part, margin_x, margin_y);
        } else {
            const vec2 e = part->extent();
            log_printf("BAD [%f,%f] [%f,%f] L %d G %d\n", e[0], e[1], need[0], need[1], int(less_room),
                       int(greater_room));
            node->print(0, vec2(0, 0));
            log_printf("can't find split point");
        }
    } else if (!less_room) {
        node->greater = kd_insert(node->greater, part, margin_x, margin_y);
    } else if (sqr_length(node->greater->free) < sqr_length(node->less->free)) {
        // With room on both sides, the smaller free space is used and the larger one kept for
        // later parts.
        node->greater = kd_insert(node->greater, part, margin_x, margin_y);
    } else {
        node->less = kd_insert(node->less, part, margin_x, margin_y);
    }
    node->update();
    return node;
}

// origin is the corner of the node's rectangle; adding the margin gives the box min corner that
// LayoutInfo expects.
void kd_collect_placements(const kd_tree_ptr& node, std::vector<LayoutInfo>& placements, const vec2& origin) {
    if (node->axis < 0) {
        if (node->part)
            placements.push_back(LayoutInfo(origin + node->margin, 0.0, node->part, polygons_t()));
        return;
    }
    kd_collect_placements(node->less, placements, origin);
    vec2 o = origin;
    o[node->axis] += node->split;
    kd_collect_placements(node->greater, placements, o);
}

bool larger_box_area(const boost::shared_ptr<part_t>& a, const boost::shared_ptr<part_t>& b) {
    const vec2 ea = a->extent(), eb = b->extent();
    return ea[0] * ea[1] > eb[0] * eb[1];
}

std::vector<kd_tree_ptr> pack_parts(part_list_t& parts, double width, double height, double margin) {
    std::sort(parts.begin(), parts.end(), larger_box_area);
    std::vector<kd_tree_ptr> trees;
    for (size_t k = 0; k < parts.size(); ++k) {
        report_progress("laying out", "part", static_cast<long>(k), static_cast<long>(parts.size()));
        const auto& part = parts[k];
        bool placed = false;
        for (kd_tree_ptr& tree : trees) {
            vec2 best(1e8, 1e8);
            kd_tree_ptr best_node;
            kd_tree_ptr* best_slot = nullptr;
            kd_find_best_leaf(tree, &tree, part, margin, margin, best, best_node, best_slot);
            // The ancestors need no update for this search, which reads size alone, and a split
            // keeps the leaf's total size. Their free values are not refreshed, so kd_insert
            // cannot rely on them afterwards.
            if (best_node) {
                *best_slot = kd_split_leaf(best_node, part, margin, margin);
                placed = true;
                break;
            }
        }
        // Size is not checked here, so a part larger than the sheet still gets one and reaches
        // past its edge.
        if (!placed)
            trees.push_back(kd_insert(kd_tree_ptr(new kd_tree_t(width, height)), part, margin, margin));
    }
    return trees;
}

layout_t layout_parts_simple(const part_list_t& parts, double width, double height, double margin) {
    // pack_parts sorts the list it is given.
    part_list_t copy = parts;
    const std::vector<kd_tree_ptr> trees = pack_parts(copy, width, height, margin);
    layout_t layout;
    for (const kd_tree_ptr& tree : trees) {
        layout.emplace_back();
        kd_collect_placements(tree, layout.back(), vec2(0, 0));
    }
    return layout;
}

// Counts the part polygons, not their padded boxes: an area of 48 on a 16 x 12 sheet gives 0.25.
// Width and height must be non-zero.
std::vector<double> layout_coverage(const layout_t& pages, double width, double height) {
    std::vector<double> result;
    for (const auto& page : pages) {
        double area = 0;
        for (const LayoutInfo& placement : page) area += poly_area(placement.part->polygons);
        result.push_back(area / (width * height));
    }
    return result;
}

}  // namespace corvel
