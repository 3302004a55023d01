// Static axis-aligned bounding-box trees over points (k = 0), segments
// (k = 1) or triangles (k = 2) in the plane (d = 2) or in space (d = 3).
//
// Five instances exist; the lists below name them once each, for the
// constraints on the members here and the explicit instantiations in
// abb-tree.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/plane.h"

// X(d, k) for every tree.
#define CORVEL_ABB_TREES(X) X(3, 2) X(3, 1) X(3, 0) X(2, 1) X(2, 0)
// Trees with box().
#define CORVEL_ABB_BOX_TREES(X) X(3, 2) X(2, 1) X(2, 0)
// Trees with ray_intersection() and is_inside().
#define CORVEL_ABB_SEGMENT_TREES(X) X(3, 2) X(2, 1)
// Trees with intersect_plane() and closest().
#define CORVEL_ABB_TRIANGLE_TREES(X) X(3, 2)
// Trees with update_leaf() and find_path_to_leaf().
#define CORVEL_ABB_UPDATE_TREES(X) X(3, 2) X(3, 1) X(3, 0)

namespace corvel {

namespace abb_detail {
#define CORVEL_ABB_IS(dd, kk) || (d == dd && k == kk)
template <int d, int k>
inline constexpr bool has_box = false CORVEL_ABB_BOX_TREES(CORVEL_ABB_IS);
template <int d, int k>
inline constexpr bool has_segment_query = false CORVEL_ABB_SEGMENT_TREES(CORVEL_ABB_IS);
template <int d, int k>
inline constexpr bool has_triangle_query = false CORVEL_ABB_TRIANGLE_TREES(CORVEL_ABB_IS);
template <int d, int k>
inline constexpr bool has_update = false CORVEL_ABB_UPDATE_TREES(CORVEL_ABB_IS);
#undef CORVEL_ABB_IS
}  // namespace abb_detail

template <int d, int k>
struct abb_primitive;
template <int d>
struct abb_primitive<d, 0> {
    using type = vec_t<d, double>;
};
template <int d>
struct abb_primitive<d, 1> {
    using type = segment_t<d>;
};
template <int d>
struct abb_primitive<d, 2> {
    using type = triangle_t<d>;
};

// One primitive's place in the tree; its tree gives the primitive itself
// (abb_tree_t::primitive).
template <int d, int k>
struct abb_leaf_t {
    std::int32_t index = -1;  // position of the primitive in the input vector
    // 0 while the leaf's box is its primitive's box; after update_leaf
    // 1 + the slot of its widened box in the tree.
    std::uint32_t grown = 0;
};

// A child of an inner node: the position of an inner node in nonleaves, or
// abb_leaf_ref | the position of a leaf in leaves.
using abb_ref_t = std::uint32_t;
inline constexpr abb_ref_t abb_leaf_ref = 0x80000000u;

// A box rounded outwards to float: it contains the exact double box.
template <int d>
struct abb_fbox_t {
    float min[d];
    float max[d];
};

// An inner node holds both children's boxes, so deciding to descend never
// reads a child.
template <int d, int k>
struct abb_nonleaf_t {
    abb_fbox_t<d> box[2];
    abb_ref_t child[2];
};

// A prepared query segment: 1 / (end - start) per axis (an infinity for a
// zero component) and the sign bytes that pick the near box corner.
template <int d>
struct ray_t {
    vec_t<d, double> start;
    vec_t<d, double> end;
    vec_t<d, double> inv_dir;
    unsigned char sign[d];
};

template <int d>
struct ray_intersection_result_t;

// One triangle hit of a segment query.
template <>
struct ray_intersection_result_t<3> {
    double t = 0;  // 0 at the start, 1 at the end
    vec_t<3, double> point;
    vec_t<3, double> barycentric;  // weights of the triangle's points
    bool grazing = false;          // |cos(direction, normal)| < 1e-8
    bool back_facing = false;      // met from the triangle's back
    const abb_leaf_t<3, 2>* leaf = nullptr;
};

// One segment hit of a segment query.
template <>
struct ray_intersection_result_t<2> {
    double t = 0;  // distance from the start / query length
    vec_t<2, double> point;
    const abb_leaf_t<2, 1>* leaf = nullptr;
};

// Chooses the tree that refers to the caller's primitives.
struct abb_over_t {};
inline constexpr abb_over_t abb_over{};

// Nodes refer to each other by 32-bit positions, so a tree moves freely; it
// is not copied. Queries report leaves in depth-first order, left first.
//
// A tree keeps its own copy of the primitives, in leaf order, unless it is
// built over the caller's (abb_over, init_over): then it holds only its
// nodes and leaves, and the caller keeps the primitives alive, unchanged and
// in place for as long as the tree is used. Both give the same results.
template <int d, int k>
class abb_tree_t {
public:
    using primitive_type = typename abb_primitive<d, k>::type;
    using leaf_type = abb_leaf_t<d, k>;
    using nonleaf_type = abb_nonleaf_t<d, k>;

    // Inner nodes in pre-order (the root first, when there are two leaves
    // or more); n - 1 of them for n leaves.
    std::vector<nonleaf_type> nonleaves;
    // One per primitive, in the order the build's partitioning left them.
    std::vector<leaf_type> leaves;

    explicit abb_tree_t(const std::vector<primitive_type>& primitives);
    abb_tree_t(abb_over_t, const std::vector<primitive_type>& primitives);
    abb_tree_t(abb_over_t, std::vector<primitive_type>&&) = delete;
    ~abb_tree_t() = default;
    abb_tree_t(const abb_tree_t&) = delete;
    abb_tree_t& operator=(const abb_tree_t&) = delete;
    // The moved-from tree is empty.
    abb_tree_t(abb_tree_t&& other) noexcept;
    abb_tree_t& operator=(abb_tree_t&& other) noexcept;

    // Rebuilds the tree from scratch.
    void init(const std::vector<primitive_type>& primitives);
    // The same over the n primitives element(context, i), each asked for
    // twice, without a list of them: the tree init builds from that list.
    using element_fn = primitive_type (*)(const void* context, std::size_t i);
    void init(std::size_t n, element_fn element, const void* context);
    // Rebuilds the tree over the caller's primitives, without a copy.
    void init_over(const std::vector<primitive_type>& primitives);
    void init_over(std::vector<primitive_type>&&) = delete;

    // The primitive of one of this tree's leaves.
    const primitive_type& primitive(const leaf_type& leaf) const {
        return base_[borrowed_ ? static_cast<std::size_t>(leaf.index)
                               : static_cast<std::size_t>(&leaf - leaves.data())];
    }
    // True when the primitives are the caller's.
    bool borrowed() const { return borrowed_; }

    // The root's box, or an empty box for an empty tree.
    const box_t<d, double>& box() const requires abb_detail::has_box<d, k>;

    // The exact box of a leaf: its primitive's box, widened by update_leaf.
    box_t<d, double> leaf_box(const leaf_type& leaf) const;

    // Appends every leaf whose box meets the query box (closed).
    void intersect_box(const box_t<d, double>& query, std::vector<const leaf_type*>& out) const;

    // Appends a record for every primitive the segment from..to meets,
    // unsorted.
    void ray_intersection(const vec_t<d, double>& from, const vec_t<d, double>& to,
                          std::vector<ray_intersection_result_t<d>>& out) const requires
        abb_detail::has_segment_query<d, k>;

    // The same, of the primitives whose box meets the box within (closed):
    // the walk down the tree leaves out every node clear of it, so a long
    // segment costs what it meets there.
    void ray_intersection(
        const vec_t<d, double>& from, const vec_t<d, double>& to, const box_t<d, double>& within,
        std::vector<ray_intersection_result_t<d>>& out) const requires abb_detail::has_segment_query<d, k>;

    // The segment query of ray_intersection split up, for callers that pick
    // the leaves themselves: the prepared segment, and the test of one leaf
    // (its box, then its primitive), true with r filled exactly where
    // ray_intersection would report the leaf. A leaf whose test passes has
    // every ancestor's box pass too, so those are the leaves reported.
    ray_t<d> segment_ray(const vec_t<d, double>& from,
                         const vec_t<d, double>& to) const requires abb_detail::has_segment_query<d, k>;
    bool segment_meets_leaf(const ray_t<d>& ray, const leaf_type& leaf, ray_intersection_result_t<d>& r)
        const requires abb_detail::has_segment_query<d, k>;

    // Parity of the crossings from p to just beyond the box's maximum
    // corner. When that segment passes (within a relative 1e-9) through an
    // edge or vertex, or runs in a primitive's plane or line, the parity is
    // unreliable and the test is cast again towards other targets beyond the
    // maximum corner.
    bool is_inside(const vec_t<d, double>& p) const requires abb_detail::has_segment_query<d, k>;

    // Appends the cut of every triangle the plane meets; out must be empty.
    // A vertex on the plane throws degeneracy_error (segments found so far
    // stay in out).
    void intersect_plane(const vec_t<3, double>& point, const vec_t<3, double>& normal,
                         std::vector<segment_t<3>>& out) const requires abb_detail::has_triangle_query<d, k>;

    // Appends every leaf whose box holds a point x with lo <= dot(normal, x)
    // <= hi, in the order of intersect_plane. Callers that classify the
    // corners themselves widen the slab by their rounding.
    void intersect_slab(const vec_t<3, double>& normal, double lo, double hi,
                        std::vector<const leaf_type*>& out) const requires
        abb_detail::has_triangle_query<d, k>;

    // The leaf whose triangle is nearest to p and strictly nearer than
    // max_distance, or null.
    const leaf_type* closest(const vec_t<3, double>& p,
                             double max_distance) const requires abb_detail::has_triangle_query<d, k>;

    // Replaces the primitive of the leaf with input position i and widens
    // the boxes on its path, its own included; boxes never shrink. The leaf
    // is found by its position, in time of the tree's depth; old_primitive
    // must lie in its box. Only a tree with its own copy of the primitives
    // changes them.
    void update_leaf(int i, const primitive_type& old_primitive,
                     const primitive_type& new_primitive) requires abb_detail::has_update<d, k>;

    // The nodes from the root down to the leaf with input position i whose
    // box contains box; false, with path as it was, when there is none.
    bool find_path_to_leaf(int i, const box_t<d, double>& box,
                           std::vector<abb_ref_t>& path) const requires abb_detail::has_update<d, k>;

private:
    struct build_record;
    struct side_bounds;
    template <class Get, class Prefetch>
    void init_with(std::size_t n, const Get& get, const Prefetch& prefetch, const primitive_type* borrowed);
    abb_ref_t build(build_record* records, std::uint32_t begin, std::uint32_t end,
                    const box_t<d, double>& centres, int depth);
    bool find_path(abb_ref_t node, int i, const box_t<d, double>& box, std::vector<abb_ref_t>& path) const;
    void prefetch_primitive(std::uint32_t slot) const;
    template <class Enter, class LeafFn>
    void visit(const Enter& enter, const LeafFn& leaf_fn) const;
    // The segment query through the nodes and leaves enter passes.
    template <class Enter>
    void segment_query(const ray_t<d>& ray, const Enter& enter,
                       std::vector<ray_intersection_result_t<d>>& out) const;
    int crossings(const vec_t<d, double>& p, const vec_t<d, double>& target,
                  bool& ambiguous) const requires abb_detail::has_segment_query<d, k>;

    box_t<d, double> bounds_;              // exact box of everything
    std::vector<box_t<d, double>> grown_;  // widened leaf boxes
    // Made by the first update_leaf: each node's parent (inner nodes by
    // position, then the leaves) and each input position's leaf slot, so an
    // update walks up from its leaf. A search down by box, as
    // find_path_to_leaf makes, visits ever more of the tree as the widened
    // boxes overlap, until every update costs a walk of the whole tree.
    std::vector<abb_ref_t> parent_;
    std::vector<std::uint32_t> slot_of_;
    std::vector<primitive_type> own_;       // the copy, in leaf order
    const primitive_type* base_ = nullptr;  // own_ or the caller's, in input order
    bool borrowed_ = false;
};

// The inside test for triangles kept outside a tree, giving what a tree of
// them gives: the same targets beyond bounds (the exact box of them all),
// crossings(context, ray, ambiguous) counting every triangle whose exact box
// abb_ray_meets, each with abb_crossing. Only ambiguous triangles set the
// flag, so the order of the count does not matter.
using abb_crossings_fn = int (*)(const void* context, const ray_t<3>& ray, bool& ambiguous);
bool abb_is_inside(const box_t<3, double>& bounds, const vec_t<3, double>& p, abb_crossings_fn crossings,
                   const void* context);
// The tree's slab test of a segment query against a closed box.
bool abb_ray_meets(const ray_t<3>& ray, const box_t<3, double>& box);
// 1 when the segment crosses the triangle, else 0; sets ambiguous where the
// crossing or a near miss makes the parity untrustworthy.
int abb_crossing(const triangle_t<3>& tri, const ray_t<3>& ray, bool& ambiguous);

}  // namespace corvel
