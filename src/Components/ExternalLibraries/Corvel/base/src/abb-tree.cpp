#include "ExternalLibraries/Corvel/base/src/abb-tree.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Imath/ImathLineAlgo.h>

namespace corvel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative band around edges and vertices inside which the inside test's
// parity is not trusted.
constexpr double kEdgeBand = 1e-9;

template <int d>
box_t<d, double> primitive_box(const vec_t<d, double>& p) {
    return box_t<d, double>(p, p);
}

template <int d>
box_t<d, double> primitive_box(const segment_t<d>& s) {
    return box_t<d, double>(vmin(s[0], s[1]), vmax(s[0], s[1]));
}

template <int d>
box_t<d, double> primitive_box(const triangle_t<d>& t) {
    return box_t<d, double>(vmin(vmin(t[0], t[1]), t[2]), vmax(vmax(t[0], t[1]), t[2]));
}

template <int d>
ray_t<d> make_ray(const vec_t<d, double>& from, const vec_t<d, double>& to) {
    ray_t<d> ray;
    ray.start = from;
    ray.end = to;
    for (int i = 0; i < d; ++i) {
        ray.inv_dir[i] = 1.0 / (to[i] - from[i]);
        ray.sign[i] = ray.inv_dir[i] < 0;
    }
    return ray;
}

// Slab test of the segment against a closed box. A segment parallel to a
// slab that starts on its boundary gives 0 * inf = NaN, whose comparisons
// fail: starting from the whole line, such a bound is skipped on every axis
// alike (seeding from axis 0 would instead drop the box when it is axis 0).
template <int d>
bool slab_hit(const box_t<d, double>& box, const ray_t<d>& ray) {
    const vec_t<d, double>* bounds[2] = {&box.min, &box.max};
    double tmin = -kInf;
    double tmax = kInf;
    for (int i = 0; i < d; ++i) {
        const double lo = ((*bounds[ray.sign[i]])[i] - ray.start[i]) * ray.inv_dir[i];
        const double hi = ((*bounds[1 - ray.sign[i]])[i] - ray.start[i]) * ray.inv_dir[i];
        if (hi < tmax) tmax = hi;
        if (tmin < lo) tmin = lo;
    }
    return tmin <= tmax && tmax >= 0 && tmin <= 1;
}

// Depth-first, left before right: calls leaf_fn on every leaf reached
// through nodes whose boxes pass enter.
template <int d, int k, class Enter, class LeafFn>
void visit_leaves(const abb_node_t<d, k>* node, const Enter& enter, const LeafFn& leaf_fn) {
    if (!enter(node->box)) return;
    if (node->index >= 0) {
        leaf_fn(static_cast<const abb_leaf_t<d, k>*>(node));
        return;
    }
    const auto* inner = static_cast<const abb_nonleaf_t<d, k>*>(node);
    visit_leaves(inner->left, enter, leaf_fn);
    visit_leaves(inner->right, enter, leaf_fn);
}

Imath::V3d to_imath(const vec_t<3, double>& v) { return Imath::V3d(v[0], v[1], v[2]); }

vec_t<3, double> from_imath(const Imath::V3d& v) { return vec_t<3, double>(v.x, v.y, v.z); }

// The segment query on one triangle leaf.
bool triangle_hit(const abb_leaf_t<3, 2>* leaf, const ray_t<3>& ray, ray_intersection_result_t<3>& r) {
    const triangle_t<3>& tri = leaf->primitive;
    const vec_t<3, double> dir = ray.end - ray.start;
    const double dir_length = length(dir);

    Imath::Line3d line;
    line.pos = to_imath(ray.start);
    line.dir = to_imath(dir_length == 0 ? dir : dir / dir_length);
    Imath::V3d point, bary;
    bool front = false;
    if (!Imath::intersect(line, to_imath(tri[0]), to_imath(tri[1]), to_imath(tri[2]), point, bary, front))
        return false;

    r.point = from_imath(point);
    r.t = dot(r.point - ray.start, dir) / dot(dir, dir);
    if (r.t < 0 || r.t > 1) return false;

    vec_t<3, double> n = cross(tri[1] - tri[0], tri[2] - tri[0]);
    const double nl = length(n);
    n = nl == 0 ? vec_t<3, double>(1, 0, 0) : n / nl;
    r.barycentric = from_imath(bary);
    r.grazing = std::fabs(dot(n, dir)) / dir_length < 1e-8;
    r.back_facing = !front;
    r.leaf = leaf;
    return true;
}

// A triangle the segment misses, but only just: it passes within the band
// of an edge or vertex, or runs in the triangle's plane.
bool near_miss(const triangle_t<3>& tri, const ray_t<3>& ray) {
    const vec_t<3, double> n = cross(tri[1] - tri[0], tri[2] - tri[0]);
    const double nl = length(n);
    const vec_t<3, double> dir = ray.end - ray.start;
    const double dl = length(dir);
    if (nl == 0 || dl == 0) return false;
    const double s0 = dot(n, ray.start - tri[0]) / nl;
    const double nd = dot(n, dir) / nl;
    if (std::fabs(nd) < 1e-8 * dl) return std::fabs(s0) <= kEdgeBand * dl;
    const double t = -s0 / nd;
    if (t < -kEdgeBand || t > 1 + kEdgeBand) return false;
    const vec_t<3, double> w = barycentric_coordinates(tri, ray.start + t * dir, 1e-20);
    return w.min() >= -kEdgeBand;
}

// The segment query on one segment leaf: 0 miss, 1 crossing, 2 collinear
// overlap (recorded at the overlap's end nearest to the start).
int segment_hit(const abb_leaf_t<2, 1>* leaf, const ray_t<2>& ray, ray_intersection_result_t<2>& r) {
    const segment_t<2>& s = leaf->primitive;
    vec_t<2, double> point;
    const int hit = intersect_segments(ray.start, ray.end, s[0], s[1], point);
    if (hit == 0) return 0;
    const vec_t<2, double> dir = ray.end - ray.start;
    const double dl = length(dir);
    if (hit == 2) {
        point = ray.start;
        if (dl != 0) {
            const double t0 = dot(s[0] - ray.start, dir);
            const double t1 = dot(s[1] - ray.start, dir);
            if (std::min(t0, t1) > 0) point = t0 < t1 ? s[0] : s[1];
        }
    }
    r.point = point;
    r.t = dl == 0 ? 0 : length(point - ray.start) / dl;
    r.leaf = leaf;
    return hit;
}

template <int d, int k>
void count_crossings(const abb_node_t<d, k>* root, const ray_t<d>& ray, int& count, bool& ambiguous) {
    const auto enter = [&](const box_t<d, double>& box) { return slab_hit(box, ray); };
    if constexpr (d == 3) {
        visit_leaves(root, enter, [&](const abb_leaf_t<3, 2>* leaf) {
            ray_intersection_result_t<3> r;
            if (triangle_hit(leaf, ray, r)) {
                ++count;
                if (r.grazing || r.barycentric.min() < kEdgeBand) ambiguous = true;
            } else if (!ambiguous && near_miss(leaf->primitive, ray)) {
                ambiguous = true;
            }
        });
    } else {
        const segment_t<2> query(ray.start, ray.end);
        const double band = kEdgeBand * length(ray.end - ray.start);
        visit_leaves(root, enter, [&](const abb_leaf_t<2, 1>* leaf) {
            ray_intersection_result_t<2> r;
            const int hit = segment_hit(leaf, ray, r);
            if (hit) ++count;
            if (hit == 2) {
                ambiguous = true;
            } else if (!ambiguous) {
                // Through or beside an end point: the neighbouring segment
                // may count the same crossing again, or neither may.
                for (int e = 0; e < 2; ++e) {
                    const vec_t<2, double>& q = leaf->primitive[e];
                    if (length(closest_point_on_segment(query, q) - q) <= band) ambiguous = true;
                }
            }
        });
    }
}

struct plane_query_t {
    plane_t plane;
    double offset;
    unsigned char sign[3];
};

void plane_helper(const abb_node_t<3, 2>* root, const plane_query_t& q, std::vector<segment_t<3>>& out) {
    const vec_t<3, double>& n = q.plane.normal;
    const auto enter = [&](const box_t<3, double>& box) {
        const vec_t<3, double>* bounds[2] = {&box.min, &box.max};
        double lo = 0, hi = 0;
        for (int i = 0; i < 3; ++i) {
            lo += n[i] * (*bounds[q.sign[i]])[i];
            hi += n[i] * (*bounds[1 - q.sign[i]])[i];
        }
        return !(q.offset < lo || hi < q.offset);
    };
    visit_leaves(root, enter, [&](const abb_leaf_t<3, 2>* leaf) {
        segment_t<3> s;
        if (is_intersect_triangle_plane(leaf->primitive, q.plane, &s)) out.push_back(s);
    });
}

}  // namespace

// ---- nodes ----

template <int d, int k>
void abb_node_t<d, k>::intersect_box(const box_t<d, double>& query,
                                     std::vector<const abb_leaf_t<d, k>*>& out) const {
    const auto enter = [&](const box_t<d, double>& box) {
        for (int i = 0; i < d; ++i)
            if (box.min[i] > query.max[i] || box.max[i] < query.min[i]) return false;
        return true;
    };
    visit_leaves(this, enter, [&](const abb_leaf_t<d, k>* leaf) { out.push_back(leaf); });
}

template <int d, int k>
void abb_node_t<d, k>::ray_intersection_helper(const ray_t<d>& ray,
                                               std::vector<ray_intersection_result_t<d>>& out) const
    requires((d == 3 && k == 2) || (d == 2 && k == 1)) {
    const auto enter = [&](const box_t<d, double>& box) { return slab_hit(box, ray); };
    visit_leaves(this, enter, [&](const abb_leaf_t<d, k>* leaf) {
        ray_intersection_result_t<d> r;
        bool hit;
        if constexpr (d == 3)
            hit = triangle_hit(leaf, ray, r);
        else
            hit = segment_hit(leaf, ray, r) != 0;
        if (hit) out.push_back(r);
    });
}

template <int d, int k>
bool abb_node_t<d, k>::closest(const vec_t<3, double>& p, const abb_leaf_t<3, 2>*& best,
                               double& best_distance) const requires(d == 3 && k == 2) {
    if (index >= 0) {
        const auto* leaf = static_cast<const abb_leaf_t<3, 2>*>(this);
        const double dist = triangle_point_distance(p, leaf->primitive);
        if (best_distance > dist) {
            best_distance = dist;
            best = leaf;
            return true;
        }
        return false;
    }
    const auto* inner = static_cast<const abb_nonleaf_t<3, 2>*>(this);
    const abb_node_t* first = inner->left;
    const abb_node_t* second = inner->right;
    double d_first = first->box.distance(p);
    double d_second = second->box.distance(p);
    // Ties visit the right child first.
    if (!(d_first < d_second)) {
        std::swap(first, second);
        std::swap(d_first, d_second);
    }
    bool improved = false;
    if (best_distance >= d_first) improved = first->closest(p, best, best_distance);
    if (best_distance >= d_second) improved = second->closest(p, best, best_distance) || improved;
    return improved;
}

template <int d, int k>
bool find_path_to_leaf(const abb_node_t<d, k>* node, int index, const box_t<d, double>& box,
                       std::vector<const abb_node_t<d, k>*>& path) {
    path.push_back(node);
    if (node->index >= 0) {
        if (node->index == index) return true;
    } else {
        const auto* inner = static_cast<const abb_nonleaf_t<d, k>*>(node);
        if (inner->left->box.contains(box) && find_path_to_leaf<d, k>(inner->left, index, box, path))
            return true;
        if (inner->right->box.contains(box) && find_path_to_leaf<d, k>(inner->right, index, box, path))
            return true;
    }
    path.pop_back();
    return false;
}

// ---- trees ----

template <int d, int k>
abb_tree_t<d, k>::abb_tree_t(const std::vector<primitive_type>& primitives) {
    init(primitives);
}

template <int d, int k>
void abb_tree_t<d, k>::init(const std::vector<primitive_type>& primitives) {
    root = nullptr;
    leaves.clear();
    nonleaves.clear();
    const int n = static_cast<int>(primitives.size());
    leaves.reserve(n);
    for (int i = 0; i < n; ++i) {
        leaf_type leaf;
        leaf.index = i;
        leaf.box = primitive_box(primitives[i]);
        leaf.primitive = primitives[i];
        leaves.push_back(leaf);
    }
    if (n == 0) return;
    // Node pointers point into both vectors: nothing may reallocate them.
    nonleaves.reserve(n - 1);
    root = build(0, n);
    CORVEL_ASSERT(nonleaves.size() == leaves.size() - 1);
}

template <int d, int k>
abb_node_t<d, k>* abb_tree_t<d, k>::build(int begin, int end) {
    if (end - begin == 1) return &leaves[begin];

    box_t<d, double> B, C;
    for (int i = begin; i < end; ++i) {
        B.enlarge(leaves[i].box);
        C.enlarge(leaves[i].box.center());
    }
    const vec_t<d, double> size = C.sizes();
    int a = 0;
    if (std::fabs(size[0]) < std::fabs(size[1])) a = 1;
    if constexpr (d == 3)
        if (std::fabs(size[a]) < std::fabs(size[2])) a = 2;

    // Centre strictly below the split value s, i.e. min + max < 2 s.
    const double two_s = 2 * ((C.min[a] + C.max[a]) * 0.5);
    const auto first = leaves.begin() + begin;
    const auto split = std::partition(
        first, leaves.begin() + end, [&](const leaf_type& l) { return l.box.min[a] + l.box.max[a] < two_s; });
    int m = begin + static_cast<int>(split - first);
    if (m == begin || m == end) m = (begin + end) / 2;

    node_type* left = build(begin, m);
    node_type* right = build(m, end);
    nonleaf_type node;
    node.index = -1;
    node.box = B;
    node.left = left;
    node.right = right;
    nonleaves.push_back(node);
    return &nonleaves.back();
}

template <int d, int k>
const box_t<d, double>& abb_tree_t<d, k>::box() const requires((d == 3 && k == 2) || d == 2) {
    static const box_t<d, double> empty;
    return root ? root->box : empty;
}

template <int d, int k>
void abb_tree_t<d, k>::intersect_box(const box_t<d, double>& query, std::vector<const leaf_type*>& out) const
    requires(!(d == 3 && k == 2)) {
    if (root) root->intersect_box(query, out);
}

template <int d, int k>
void abb_tree_t<d, k>::ray_intersection(const vec_t<d, double>& from, const vec_t<d, double>& to,
                                        std::vector<ray_intersection_result_t<d>>& out) const
    requires((d == 3 && k == 2) || (d == 2 && k == 1)) {
    if (root) root->ray_intersection_helper(make_ray(from, to), out);
}

template <int d, int k>
int abb_tree_t<d, k>::crossings(const vec_t<d, double>& p, const vec_t<d, double>& target,
                                bool& ambiguous) const requires((d == 3 && k == 2) || (d == 2 && k == 1)) {
    int count = 0;
    ambiguous = false;
    count_crossings(root, make_ray(p, target), count, ambiguous);
    return count;
}

template <int d, int k>
bool abb_tree_t<d, k>::is_inside(const vec_t<d, double>& p) const
    requires((d == 3 && k == 2) || (d == 2 && k == 1)) {
    if (!root) return false;
    const box_t<d, double>& bounds = box();
    const vec_t<d, double> corner = bounds.max + vec_t<d, double>(1.0);
    const double reach = 1 + bounds.sizes().max();
    // Fractional steps of an additive recurrence: well-spread targets beyond
    // the maximum corner, the same on every run.
    static const double step[3] = {0.6180339887498949, 0.7548776662466927, 0.5698402909980532};
    constexpr int attempts = 16;
    int count = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        vec_t<d, double> target = corner;
        for (int i = 0; i < d; ++i) {
            double f = attempt * step[i];
            target[i] += reach * (f - std::floor(f));
        }
        bool ambiguous = false;
        count = crossings(p, target, ambiguous);
        if (!ambiguous) break;
    }
    return count % 2 == 1;
}

template <int d, int k>
void abb_tree_t<d, k>::intersect_plane(const vec_t<3, double>& point, const vec_t<3, double>& normal,
                                       std::vector<segment_t<3>>& result) const requires(d == 3 && k == 2) {
    CORVEL_ASSERT(!result.size());
    if (!root) return;
    plane_query_t q;
    q.plane = plane_t(point, normal);
    q.offset = dot(normal, point);
    for (int i = 0; i < 3; ++i) q.sign[i] = normal[i] < 0;
    plane_helper(root, q, result);
}

template <int d, int k>
auto abb_tree_t<d, k>::closest(const vec_t<3, double>& p, double max_distance) const
    -> const leaf_type* requires(d == 3 && k == 2) {
    if (!root || root->box.distance(p) > max_distance) return nullptr;
    const leaf_type* best = nullptr;
    double best_distance = max_distance;
    root->closest(p, best, best_distance);
    return best;
}

template <int d, int k>
void abb_tree_t<d, k>::update_leaf(int i, const primitive_type& old_primitive,
                                   const primitive_type& new_primitive) requires(d == 3) {
    std::vector<const node_type*> path;
    const bool found = root && find_path_to_leaf<d, k>(root, i, primitive_box(old_primitive), path);
    CORVEL_ASSERT(found);
    const box_t<d, double> grown = primitive_box(new_primitive);
    // The path holds nodes of this tree, which is not const here.
    for (const node_type* node : path) const_cast<node_type*>(node)->box.enlarge(grown);
    static_cast<leaf_type*>(const_cast<node_type*>(path.back()))->primitive = new_primitive;
}

// Each member is instantiated only for the instances it exists in (some
// compilers instantiate unsatisfied constrained members of a whole-class
// instantiation).
#define CORVEL_ABB_COMMON(d, k)                                                                  \
    template void abb_node_t<d, k>::intersect_box(const box_t<d, double>&,                       \
                                                  std::vector<const abb_leaf_t<d, k>*>&) const;  \
    template abb_tree_t<d, k>::abb_tree_t(const std::vector<abb_tree_t<d, k>::primitive_type>&); \
    template void abb_tree_t<d, k>::init(const std::vector<abb_tree_t<d, k>::primitive_type>&);
CORVEL_ABB_COMMON(3, 2)
CORVEL_ABB_COMMON(3, 1)
CORVEL_ABB_COMMON(3, 0)
CORVEL_ABB_COMMON(2, 1)
CORVEL_ABB_COMMON(2, 0)
#undef CORVEL_ABB_COMMON

#define CORVEL_ABB_BOX(d, k) template const box_t<d, double>& abb_tree_t<d, k>::box() const;
CORVEL_ABB_BOX(3, 2)
CORVEL_ABB_BOX(2, 1)
CORVEL_ABB_BOX(2, 0)
#undef CORVEL_ABB_BOX

#define CORVEL_ABB_INTERSECT_BOX(d, k)                                     \
    template void abb_tree_t<d, k>::intersect_box(const box_t<d, double>&, \
                                                  std::vector<const abb_leaf_t<d, k>*>&) const;
CORVEL_ABB_INTERSECT_BOX(3, 1)
CORVEL_ABB_INTERSECT_BOX(3, 0)
CORVEL_ABB_INTERSECT_BOX(2, 1)
CORVEL_ABB_INTERSECT_BOX(2, 0)
#undef CORVEL_ABB_INTERSECT_BOX

#define CORVEL_ABB_RAY(d, k)                                                                            \
    template void abb_node_t<d, k>::ray_intersection_helper(                                            \
        const ray_t<d>&, std::vector<ray_intersection_result_t<d>>&) const;                             \
    template void abb_tree_t<d, k>::ray_intersection(const vec_t<d, double>&, const vec_t<d, double>&,  \
                                                     std::vector<ray_intersection_result_t<d>>&) const; \
    template bool abb_tree_t<d, k>::is_inside(const vec_t<d, double>&) const;
CORVEL_ABB_RAY(3, 2)
CORVEL_ABB_RAY(2, 1)
#undef CORVEL_ABB_RAY

template bool abb_node_t<3, 2>::closest(const vec_t<3, double>&, const abb_leaf_t<3, 2>*&, double&) const;
template void abb_tree_t<3, 2>::intersect_plane(const vec_t<3, double>&, const vec_t<3, double>&,
                                                std::vector<segment_t<3>>&) const;
template const abb_leaf_t<3, 2>* abb_tree_t<3, 2>::closest(const vec_t<3, double>&, double) const;

#define CORVEL_ABB_UPDATE(k)                                                                     \
    template void abb_tree_t<3, k>::update_leaf(int, const abb_tree_t<3, k>::primitive_type&,    \
                                                const abb_tree_t<3, k>::primitive_type&);        \
    template bool find_path_to_leaf<3, k>(const abb_node_t<3, k>*, int, const box_t<3, double>&, \
                                          std::vector<const abb_node_t<3, k>*>&);
CORVEL_ABB_UPDATE(2)
CORVEL_ABB_UPDATE(1)
CORVEL_ABB_UPDATE(0)
#undef CORVEL_ABB_UPDATE

}  // namespace corvel
