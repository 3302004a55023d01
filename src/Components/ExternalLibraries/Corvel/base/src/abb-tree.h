// Static axis-aligned bounding-box trees over points (k = 0), segments
// (k = 1) or triangles (k = 2) in the plane (d = 2) or in space (d = 3).
//
// Five instances exist: <3, 2>, <3, 1>, <3, 0>, <2, 1> and <2, 0>; their
// members are compiled once in abb-tree.cpp, each where it applies.
#pragma once

#include <cstdint>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/plane.h"

namespace corvel {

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

template <int d, int k>
struct abb_leaf_t;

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

// Common head of every node. index is -1 in an inner node and the input
// position of the primitive in a leaf.
template <int d, int k>
struct abb_node_t {
    std::int32_t index = -1;
    box_t<d, double> box;

    // Appends every leaf below whose box meets the query box (closed).
    void intersect_box(const box_t<d, double>& query, std::vector<const abb_leaf_t<d, k>*>& out) const;

    void ray_intersection_helper(const ray_t<d>& ray, std::vector<ray_intersection_result_t<d>>& out) const
        requires((d == 3 && k == 2) || (d == 2 && k == 1));

    // Improves best and best_distance from the leaves below; true when it did.
    bool closest(const vec_t<3, double>& p, const abb_leaf_t<3, 2>*& best, double& best_distance) const
        requires(d == 3 && k == 2);
};

template <int d, int k>
struct abb_leaf_t : abb_node_t<d, k> {
    typename abb_primitive<d, k>::type primitive;
};

template <int d, int k>
struct abb_nonleaf_t : abb_node_t<d, k> {
    abb_node_t<d, k>* left = nullptr;
    abb_node_t<d, k>* right = nullptr;
};

// Appends the nodes from node down to the leaf with this index, following
// children whose boxes contain box; leaves path as it was when not found.
template <int d, int k>
bool find_path_to_leaf(const abb_node_t<d, k>* node, int index, const box_t<d, double>& box,
                       std::vector<const abb_node_t<d, k>*>& path);

// The nodes point into the tree's own vectors, so a tree is never copied or
// moved: build it in place (or with new) and pass it by reference.
template <int d, int k>
class abb_tree_t {
public:
    using primitive_type = typename abb_primitive<d, k>::type;
    using node_type = abb_node_t<d, k>;
    using leaf_type = abb_leaf_t<d, k>;
    using nonleaf_type = abb_nonleaf_t<d, k>;

    // Null for an empty tree; the leaf itself for one primitive; else the
    // last inner node. Inner nodes come in post-order; leaves in the order
    // the build's partitioning left them.
    node_type* root = nullptr;
    std::vector<nonleaf_type> nonleaves;
    std::vector<leaf_type> leaves;

    explicit abb_tree_t(const std::vector<primitive_type>& primitives);
    ~abb_tree_t() = default;
    abb_tree_t(const abb_tree_t&) = delete;
    abb_tree_t& operator=(const abb_tree_t&) = delete;
    abb_tree_t(abb_tree_t&&) = delete;
    abb_tree_t& operator=(abb_tree_t&&) = delete;

    // Rebuilds the tree from scratch.
    void init(const std::vector<primitive_type>& primitives);

    // The root's box, or an empty box for an empty tree.
    const box_t<d, double>& box() const requires((d == 3 && k == 2) || d == 2);

    void intersect_box(const box_t<d, double>& query, std::vector<const leaf_type*>& out) const
        requires(!(d == 3 && k == 2));

    // Appends a record for every primitive the segment from..to meets,
    // unsorted.
    void ray_intersection(const vec_t<d, double>& from, const vec_t<d, double>& to,
                          std::vector<ray_intersection_result_t<d>>& out) const
        requires((d == 3 && k == 2) || (d == 2 && k == 1));

    // Parity of the crossings from p to just beyond the box's maximum
    // corner. When that segment passes (within a relative 1e-9) through an
    // edge or vertex, or runs in a primitive's plane or line, the parity is
    // unreliable and the test is cast again towards other targets beyond the
    // maximum corner.
    bool is_inside(const vec_t<d, double>& p) const requires((d == 3 && k == 2) || (d == 2 && k == 1));

    // Appends the cut of every triangle the plane meets; out must be empty.
    // A vertex on the plane throws degeneracy_error (segments found so far
    // stay in out).
    void intersect_plane(const vec_t<3, double>& point, const vec_t<3, double>& normal,
                         std::vector<segment_t<3>>& out) const requires(d == 3 && k == 2);

    // The leaf whose triangle is nearest to p and strictly nearer than
    // max_distance, or null.
    const leaf_type* closest(const vec_t<3, double>& p, double max_distance) const requires(d == 3 && k == 2);

    // Replaces the primitive of leaf i (found by the old primitive's box)
    // and widens the boxes on its path; boxes never shrink.
    void update_leaf(int i, const primitive_type& old_primitive,
                     const primitive_type& new_primitive) requires(d == 3);

private:
    node_type* build(int begin, int end);
    int crossings(const vec_t<d, double>& p, const vec_t<d, double>& target, bool& ambiguous) const
        requires((d == 3 && k == 2) || (d == 2 && k == 1));
};

}  // namespace corvel
