// All pairs of leaves of one box tree whose boxes come within a margin of
// each other, found by descending the tree against itself: one walk over
// the close node pairs instead of a query from the root per element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"

namespace corvel {

template <int d, int k, class PairFn>
class abb_pair_walk {
public:
    // fn(p, q) for every pair of leaf positions p != q (each pair once, in
    // no particular order) whose boxes in the tree, widened by margin, meet.
    // The boxes are the tree's inner boxes, which contain the leaves' own:
    // every pair whose exact boxes come within margin is among them.
    static void run(const abb_tree_t<d, k>& tree, double margin, PairFn& fn) {
        if (tree.nonleaves.empty()) return;
        abb_pair_walk walk(tree, margin, fn);
        walk.self(0);
    }

private:
    const abb_tree_t<d, k>& tree_;
    double margin_;
    PairFn& fn_;

    abb_pair_walk(const abb_tree_t<d, k>& tree, double margin, PairFn& fn)
        : tree_(tree), margin_(margin), fn_(fn) {}

    bool near(const abb_fbox_t<d>& a, const abb_fbox_t<d>& b) const {
        for (int i = 0; i < d; ++i)
            if (!(static_cast<double>(a.min[i]) - margin_ <= b.max[i] &&
                  static_cast<double>(b.min[i]) - margin_ <= a.max[i]))
                return false;
        return true;
    }

    static float extent(const abb_fbox_t<d>& a) {
        float e = 0;
        for (int i = 0; i < d; ++i) e = a.max[i] - a.min[i] > e ? a.max[i] - a.min[i] : e;
        return e;
    }

    void self(abb_ref_t ref) {
        if (ref & abb_leaf_ref) return;
        const abb_nonleaf_t<d, k>& node = tree_.nonleaves[ref];
        self(node.child[0]);
        self(node.child[1]);
        if (near(node.box[0], node.box[1])) cross(node.child[0], node.box[0], node.child[1], node.box[1]);
    }

    void cross(abb_ref_t a, const abb_fbox_t<d>& box_a, abb_ref_t b, const abb_fbox_t<d>& box_b) {
        const bool a_leaf = (a & abb_leaf_ref) != 0, b_leaf = (b & abb_leaf_ref) != 0;
        if (a_leaf && b_leaf) {
            fn_(static_cast<std::size_t>(a & ~abb_leaf_ref), static_cast<std::size_t>(b & ~abb_leaf_ref));
            return;
        }
        // Split the larger side.
        if (a_leaf || (!b_leaf && extent(box_b) > extent(box_a))) {
            const abb_nonleaf_t<d, k>& node = tree_.nonleaves[b];
            for (int side = 0; side < 2; ++side)
                if (near(box_a, node.box[side])) cross(a, box_a, node.child[side], node.box[side]);
        } else {
            const abb_nonleaf_t<d, k>& node = tree_.nonleaves[a];
            for (int side = 0; side < 2; ++side)
                if (near(node.box[side], box_b)) cross(node.child[side], node.box[side], b, box_b);
        }
    }
};

// fn(p, q) for every close pair of distinct leaves; see abb_pair_walk.
template <int d, int k, class PairFn>
void for_close_leaf_pairs(const abb_tree_t<d, k>& tree, double margin, PairFn&& fn) {
    abb_pair_walk<d, k, std::remove_reference_t<PairFn>>::run(tree, margin, fn);
}

}  // namespace corvel
