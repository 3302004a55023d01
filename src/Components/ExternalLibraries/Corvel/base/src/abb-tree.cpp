#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/large-pages.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include <Imath/ImathLineAlgo.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvel {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Relative band around edges and vertices inside which the inside test's
// parity is not trusted.
constexpr double kEdgeBand = 1e-9;

// Centre splits below this depth; deeper ranges are halved by count, so the
// depth stays below kMaxSplitDepth + 32 and the traversal stacks below fit.
constexpr int kMaxSplitDepth = 64;
constexpr int kStackSize = 128;

// A slab parameter (d - s) * (1 / dir) is off by a few ulps of itself.
constexpr double kSlabSlack = 8 * DBL_EPSILON;

template <int d>
[[gnu::always_inline]] inline box_t<d, double> primitive_box(const vec_t<d, double>& p) {
    return box_t<d, double>(p, p);
}

template <int d>
[[gnu::always_inline]] inline box_t<d, double> primitive_box(const segment_t<d>& s) {
    return box_t<d, double>(vmin(s[0], s[1]), vmax(s[0], s[1]));
}

template <int d>
[[gnu::always_inline]] inline box_t<d, double> primitive_box(const triangle_t<d>& t) {
    return box_t<d, double>(vmin(vmin(t[0], t[1]), t[2]), vmax(vmax(t[0], t[1]), t[2]));
}

// The extent of a primitive along one axis.
template <int d>
[[gnu::always_inline]] inline void primitive_extent(const vec_t<d, double>& p, int a, double& min,
                                                    double& max) {
    min = max = p[a];
}

template <int d>
[[gnu::always_inline]] inline void primitive_extent(const segment_t<d>& s, int a, double& min, double& max) {
    min = std::min(s[0][a], s[1][a]);
    max = std::max(s[0][a], s[1][a]);
}

template <int d>
[[gnu::always_inline]] inline void primitive_extent(const triangle_t<d>& t, int a, double& min, double& max) {
    min = std::min(std::min(t[0][a], t[1][a]), t[2][a]);
    max = std::max(std::max(t[0][a], t[1][a]), t[2][a]);
}

// The float one step beyond the nearest float to x, downwards or upwards:
// beyond x whichever way x rounded, and without a branch to mispredict.
// Infinities stand for magnitudes past the float range; NaN stays NaN.
template <bool up>
[[gnu::always_inline]] inline float float_beyond(double x) {
    const double clamped = std::min(std::max(x, -static_cast<double>(FLT_MAX)), static_cast<double>(FLT_MAX));
    const float f = static_cast<float>(clamped);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const std::uint32_t negative = bits >> 31;
    // Away from zero adds 1 to the magnitude bits, towards zero takes 1.
    const std::uint32_t away = up ? 1 - negative : negative;
    const std::uint32_t stepped = bits + 2 * away - 1;
    bits = (bits & 0x7fffffffu) ? stepped : (up ? 0x00000001u : 0x80000001u);
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

template <int d>
[[gnu::always_inline]] inline abb_fbox_t<d> round_out(const box_t<d, double>& b) {
    abb_fbox_t<d> f;
    for (int i = 0; i < d; ++i) {
        f.min[i] = float_beyond<false>(b.min[i]);
        f.max[i] = float_beyond<true>(b.max[i]);
    }
    return f;
}

template <int d>
void enlarge(abb_fbox_t<d>& f, const abb_fbox_t<d>& g) {
    for (int i = 0; i < d; ++i) {
        f.min[i] = std::min(f.min[i], g.min[i]);
        f.max[i] = std::max(f.max[i], g.max[i]);
    }
}

template <int d>
bool contains(const abb_fbox_t<d>& f, const box_t<d, double>& b) {
    for (int i = 0; i < d; ++i)
        if (!(b.min[i] >= f.min[i] && f.max[i] >= b.max[i])) return false;
    return true;
}

// Squared distance from p to a box, 0 inside.
template <int d>
double distance2(const abb_fbox_t<d>& f, const vec_t<d, double>& p) {
    double s = 0;
    for (int i = 0; i < d; ++i) {
        double e = 0;
        if (f.min[i] - p[i] > 0)
            e = f.min[i] - p[i];
        else if (p[i] - f.max[i] > 0)
            e = p[i] - f.max[i];
        s += e * e;
    }
    return s;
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

// Slab test of the segment against a closed box given by its corners. A
// segment parallel to a slab that starts on its boundary gives 0 * inf =
// NaN, whose comparisons fail: starting from the whole line, such a bound is
// skipped on every axis alike. The parameters are widened by their rounding
// error, so a box is never pruned while the segment touches its primitive.
template <int d>
struct slab_test {
    const ray_t<d>& ray;
    template <class Lo, class Hi>
    bool operator()(const Lo& lo, const Hi& hi) const {
        double tmin = -kInf;
        double tmax = kInf;
        for (int i = 0; i < d; ++i) {
            const double near = ray.sign[i] ? hi[i] : lo[i];
            const double far = ray.sign[i] ? lo[i] : hi[i];
            double t0 = (near - ray.start[i]) * ray.inv_dir[i];
            double t1 = (far - ray.start[i]) * ray.inv_dir[i];
            if (std::isinf(ray.inv_dir[i])) {
                // A subnormal step has no finite inverse, but dividing by
                // it still places the slab (by zero it is as before).
                const double step = ray.end[i] - ray.start[i];
                t0 = (near - ray.start[i]) / step;
                t1 = (far - ray.start[i]) / step;
            }
            if (t1 < tmax) tmax = t1;
            if (tmin < t0) tmin = t0;
        }
        tmin -= kSlabSlack * std::fabs(tmin);
        tmax += kSlabSlack * std::fabs(tmax);
        return tmin <= tmax && tmax >= 0 && tmin <= 1;
    }
};

Imath::V3d to_imath(const vec_t<3, double>& v) { return Imath::V3d(v[0], v[1], v[2]); }

vec_t<3, double> from_imath(const Imath::V3d& v) { return vec_t<3, double>(v.x, v.y, v.z); }

double l1(const vec_t<3, double>& v) { return std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]); }

// Both ends of the segment lie on one side of the triangle's plane, well
// clear of it: the line meets the plane outside the segment. The clearance
// is far above the rounding of this test and of the exact one (including
// the rounding of the parameter in large coordinates), so a segment it
// passes on is never one the exact test would take.
bool clearly_one_side(const triangle_t<3>& tri, const ray_t<3>& ray) {
    const vec_t<3, double> e1 = tri[1] - tri[0], e2 = tri[2] - tri[0];
    const vec_t<3, double> n = cross(e1, e2);
    const vec_t<3, double> a = ray.start - tri[0], b = ray.end - tri[0];
    const double s0 = dot(n, a), s1 = dot(n, b);
    if (!(s0 > 0 && s1 > 0) && !(s0 < 0 && s1 < 0)) return false;
    const double reach = l1(a) + l1(b) + l1(e1) + l1(e2) + l1(ray.start) + l1(ray.end);
    return std::min(std::fabs(s0), std::fabs(s1)) > 1e-9 * l1(n) * reach;
}

// The segment query on one triangle leaf.
bool triangle_hit(const triangle_t<3>& tri, const abb_leaf_t<3, 2>* leaf, const ray_t<3>& ray,
                  ray_intersection_result_t<3>& r) {
    if (clearly_one_side(tri, ray)) return false;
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
int segment_hit(const segment_t<2>& s, const abb_leaf_t<2, 1>* leaf, const ray_t<2>& ray,
                ray_intersection_result_t<2>& r) {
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

}  // namespace

// ---- building ----

// What the build partitions: small, so each level streams little.
template <int d, int k>
struct abb_tree_t<d, k>::build_record {
    abb_fbox_t<d> box;
    double sum[d];  // box.min + box.max of the exact box: twice the centre
    std::int32_t index;
};

// The bounds of one side of a split, gathered record by record.
template <int d, int k>
struct abb_tree_t<d, k>::side_bounds {
#if defined(__SSE2__)
    // Lanes past d are never read back.
    __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
    __m128d sum_lo[2] = {_mm_set1_pd(kInf), _mm_set1_pd(kInf)};
    __m128d sum_hi[2] = {_mm_set1_pd(-kInf), _mm_set1_pd(-kInf)};

    // The record goes first: min/max return their second operand where
    // either is NaN, so a NaN coordinate keeps the extents gathered so far,
    // as the scalar rule does.
    void add(const build_record& r) {
        lo = _mm_min_ps(load_floats(r.box.min), lo);
        hi = _mm_max_ps(load_floats(r.box.max), hi);
        const __m128d s01 = _mm_loadu_pd(r.sum);
        sum_lo[0] = _mm_min_pd(s01, sum_lo[0]);
        sum_hi[0] = _mm_max_pd(s01, sum_hi[0]);
        if constexpr (d == 3) {
            // _sd keeps the first operand's upper lane; only the lower one is read.
            const __m128d s2 = _mm_load_sd(r.sum + 2);
            sum_lo[1] = _mm_min_sd(s2, sum_lo[1]);
            sum_hi[1] = _mm_max_sd(s2, sum_hi[1]);
        }
    }
    // The float box, and the box of the centres: the sums halved, exactly.
    void get(abb_fbox_t<d>& box, box_t<d, double>& centres) const {
        float l[4], h[4];
        double sl[4], sh[4];
        _mm_storeu_ps(l, lo);
        _mm_storeu_ps(h, hi);
        _mm_storeu_pd(sl, sum_lo[0]);
        _mm_storeu_pd(sl + 2, sum_lo[1]);
        _mm_storeu_pd(sh, sum_hi[0]);
        _mm_storeu_pd(sh + 2, sum_hi[1]);
        for (int i = 0; i < d; ++i) {
            box.min[i] = l[i];
            box.max[i] = h[i];
            centres.min[i] = sl[i] * 0.5;
            centres.max[i] = sh[i] * 0.5;
        }
    }

private:
    // Reads four floats from inside the record; the lanes past d hold
    // whatever follows and are ignored.
    static __m128 load_floats(const float* f) { return _mm_loadu_ps(f); }
#else
    float lo[d], hi[d];
    double sum_lo[d], sum_hi[d];

    side_bounds() {
        for (int i = 0; i < d; ++i) {
            lo[i] = std::numeric_limits<float>::infinity();
            hi[i] = -std::numeric_limits<float>::infinity();
            sum_lo[i] = kInf;
            sum_hi[i] = -kInf;
        }
    }
    void add(const build_record& r) {
        for (int i = 0; i < d; ++i) {
            lo[i] = std::min(lo[i], r.box.min[i]);
            hi[i] = std::max(hi[i], r.box.max[i]);
            sum_lo[i] = std::min(sum_lo[i], r.sum[i]);
            sum_hi[i] = std::max(sum_hi[i], r.sum[i]);
        }
    }
    void get(abb_fbox_t<d>& box, box_t<d, double>& centres) const {
        for (int i = 0; i < d; ++i) {
            box.min[i] = lo[i];
            box.max[i] = hi[i];
            centres.min[i] = sum_lo[i] * 0.5;
            centres.max[i] = sum_hi[i] * 0.5;
        }
    }
#endif
};

template <int d, int k>
abb_tree_t<d, k>::abb_tree_t(const std::vector<primitive_type>& primitives) {
    init(primitives);
}

template <int d, int k>
abb_tree_t<d, k>::abb_tree_t(abb_over_t, const std::vector<primitive_type>& primitives) {
    init_over(primitives);
}

template <int d, int k>
abb_tree_t<d, k>::abb_tree_t(abb_tree_t&& other) noexcept
    : nonleaves(std::move(other.nonleaves)),
      leaves(std::move(other.leaves)),
      bounds_(other.bounds_),
      grown_(std::move(other.grown_)),
      parent_(std::move(other.parent_)),
      slot_of_(std::move(other.slot_of_)),
      own_(std::move(other.own_)),
      borrowed_(other.borrowed_) {
    base_ = borrowed_ ? other.base_ : own_.data();
    other.nonleaves.clear();
    other.leaves.clear();
    other.grown_.clear();
    other.own_.clear();
    other.parent_.clear();
    other.slot_of_.clear();
    other.base_ = nullptr;
    other.borrowed_ = false;
    other.bounds_ = box_t<d, double>();
}

template <int d, int k>
abb_tree_t<d, k>& abb_tree_t<d, k>::operator=(abb_tree_t&& other) noexcept {
    if (this != &other) {
        nonleaves = std::move(other.nonleaves);
        leaves = std::move(other.leaves);
        grown_ = std::move(other.grown_);
        own_ = std::move(other.own_);
        parent_ = std::move(other.parent_);
        slot_of_ = std::move(other.slot_of_);
        bounds_ = other.bounds_;
        borrowed_ = other.borrowed_;
        base_ = borrowed_ ? other.base_ : own_.data();
        other.nonleaves.clear();
        other.leaves.clear();
        other.grown_.clear();
        other.own_.clear();
        other.parent_.clear();
        other.slot_of_.clear();
        other.base_ = nullptr;
        other.borrowed_ = false;
        other.bounds_ = box_t<d, double>();
    }
    return *this;
}

template <int d, int k>
void abb_tree_t<d, k>::init(const std::vector<primitive_type>& primitives) {
    init_with(
        primitives.size(), [&](size_t i) -> const primitive_type& { return primitives[i]; },
        [&](size_t i) { __builtin_prefetch(&primitives[i]); }, nullptr);
}

template <int d, int k>
void abb_tree_t<d, k>::init(std::size_t n, element_fn element, const void* context) {
    init_with(
        n, [&](size_t i) { return element(context, i); }, [](size_t) {}, nullptr);
}

template <int d, int k>
void abb_tree_t<d, k>::init_over(const std::vector<primitive_type>& primitives) {
    init_with(
        primitives.size(), [&](size_t i) -> const primitive_type& { return primitives[i]; }, [](size_t) {},
        primitives.data());
}

template <int d, int k>
template <class Get, class Prefetch>
void abb_tree_t<d, k>::init_with(size_t n, const Get& get, const Prefetch& prefetch,
                                 const primitive_type* borrowed) {
    nonleaves.clear();
    leaves.clear();
    grown_.clear();
    parent_.clear();
    slot_of_.clear();
    own_ = std::vector<primitive_type>();
    borrowed_ = borrowed != nullptr;
    base_ = borrowed;
    bounds_ = box_t<d, double>();
    if (n == 0) return;
    CORVEL_ASSERT(n < abb_leaf_ref);

    const std::unique_ptr<build_record[]> records(new build_record[n]);
    advise_large_pages(records.get(), n * sizeof(build_record));
    double lo[d], hi[d], sum_lo[d], sum_hi[d];
    for (int a = 0; a < d; ++a) {
        lo[a] = sum_lo[a] = kInf;
        hi[a] = sum_hi[a] = -kInf;
    }
    for (size_t i = 0; i < n; ++i) {
        build_record& r = records[i];
        const primitive_type& primitive = get(i);
        for (int a = 0; a < d; ++a) {
            double min, max;
            primitive_extent(primitive, a, min, max);
            r.box.min[a] = float_beyond<false>(min);
            r.box.max[a] = float_beyond<true>(max);
            r.sum[a] = min + max;
            lo[a] = std::min(lo[a], min);
            hi[a] = std::max(hi[a], max);
            sum_lo[a] = std::min(sum_lo[a], r.sum[a]);
            sum_hi[a] = std::max(sum_hi[a], r.sum[a]);
        }
        r.index = static_cast<std::int32_t>(i);
    }
    box_t<d, double> centres;
    for (int a = 0; a < d; ++a) {
        bounds_.min[a] = lo[a];
        bounds_.max[a] = hi[a];
        centres.min[a] = sum_lo[a] * 0.5;
        centres.max[a] = sum_hi[a] * 0.5;
    }
    reserve_large(nonleaves, n - 1);
    build(records.get(), 0, static_cast<std::uint32_t>(n), centres, 0);

    reserve_large(leaves, n);
    for (size_t i = 0; i < n; ++i) leaves.push_back(leaf_type{records[i].index, 0});
    if (!borrowed_) {
        // Gathers the copy into leaf order; reading ahead hides the latency
        // of the scattered loads.
        std::vector<primitive_type> own;
        reserve_large(own, n);
        constexpr size_t ahead = 16;
        for (size_t i = 0; i < n; ++i) {
            if (i + ahead < n) prefetch(static_cast<size_t>(records[i + ahead].index));
            own.push_back(get(static_cast<size_t>(records[i].index)));
        }
        own_ = std::move(own);
        base_ = own_.data();
    }
    CORVEL_ASSERT(nonleaves.size() == leaves.size() - 1);
}

template <int d, int k>
abb_ref_t abb_tree_t<d, k>::build(build_record* records, std::uint32_t begin, std::uint32_t end,
                                  const box_t<d, double>& centres, int depth) {
    if (end - begin == 1) return abb_leaf_ref | begin;

    // Split the axis along which the centres spread most, at the middle of
    // their spread; ties keep the lower axis.
    const vec_t<d, double> size = centres.sizes();
    int a = 0;
    if (std::fabs(size[0]) < std::fabs(size[1])) a = 1;
    if constexpr (d == 3)
        if (std::fabs(size[a]) < std::fabs(size[2])) a = 2;
    const double two_s = 2 * ((centres.min[a] + centres.max[a]) * 0.5);

    // Per side: the union of the float boxes and the box of the sums
    // (twice the centres; halved below, which is exact).
    side_bounds sides[2];
    const auto add = [&sides](int side, const build_record& r) {
        if (side)
            sides[1].add(r);
        else
            sides[0].add(r);
    };

    std::uint32_t m = begin;
    if (depth < kMaxSplitDepth) {
        // The two-ended partition (scan up over the lower group, down over
        // the upper one, swap where both stop), gathering each side's boxes
        // as its elements settle.
        const auto lower = [&](const build_record& r) { return r.sum[a] < two_s; };
        build_record* first = records + begin;
        build_record* last = records + end;
        for (;;) {
            while (first != last && lower(*first)) add(0, *first++);
            if (first == last) break;
            --last;
            while (first != last && !lower(*last)) add(1, *last--);
            if (first == last) {
                add(1, *first);
                break;
            }
            std::swap(*first, *last);
            add(1, *last);
            add(0, *first++);
        }
        m = static_cast<std::uint32_t>(first - records);
    }
    if (m == begin || m == end) {
        // All on one side (all centres equal), or too deep: halve by count.
        m = begin + (end - begin) / 2;
        if (depth >= kMaxSplitDepth)
            std::nth_element(
                records + begin, records + m, records + end,
                [a](const build_record& x, const build_record& y) { return x.sum[a] < y.sum[a]; });
        sides[0] = sides[1] = side_bounds();
        for (std::uint32_t i = begin; i < end; ++i) add(i < m ? 0 : 1, records[i]);
    }
    abb_fbox_t<d> side_box[2];
    box_t<d, double> side_centres[2];
    for (int side = 0; side < 2; ++side) sides[side].get(side_box[side], side_centres[side]);

    const std::uint32_t self = static_cast<std::uint32_t>(nonleaves.size());
    nonleaves.emplace_back();
    nonleaves[self].box[0] = side_box[0];
    nonleaves[self].box[1] = side_box[1];
    const abb_ref_t left = build(records, begin, m, side_centres[0], depth + 1);
    const abb_ref_t right = build(records, m, end, side_centres[1], depth + 1);
    nonleaves[self].child[0] = left;
    nonleaves[self].child[1] = right;
    return self;
}

// ---- traversal ----

template <int d, int k>
box_t<d, double> abb_tree_t<d, k>::leaf_box(const leaf_type& leaf) const {
    return leaf.grown ? grown_[leaf.grown - 1] : primitive_box(primitive(leaf));
}

template <int d, int k>
void abb_tree_t<d, k>::prefetch_primitive(std::uint32_t slot) const {
    const primitive_type* p = &primitive(leaves[slot]);
    __builtin_prefetch(p);
    if constexpr (sizeof(primitive_type) > 32)
        __builtin_prefetch(reinterpret_cast<const char*>(p) + sizeof(primitive_type) - 1);
}

// Depth-first, left before right: calls leaf_fn on every leaf whose box and
// whose ancestors' boxes pass enter(min corner, max corner). The inner
// boxes are rounded outwards, so a leaf's own exact box decides. Leaves are
// taken in small batches, their primitives fetched ahead (scattered when
// they are the caller's), and handled in the same order.
template <int d, int k>
template <class Enter, class LeafFn>
void abb_tree_t<d, k>::visit(const Enter& enter, const LeafFn& leaf_fn) const {
    if (leaves.empty() || !enter(bounds_.min, bounds_.max)) return;
    if (nonleaves.empty()) {
        leaf_fn(leaves[0]);
        return;
    }
    constexpr int kBatch = 8;
    std::uint32_t batch[kBatch];
    int batched = 0;
    const auto flush = [&] {
        for (int i = 0; i < batched; ++i) {
            const leaf_type& leaf = leaves[batch[i]];
            const box_t<d, double> b = leaf_box(leaf);
            if (enter(b.min, b.max)) leaf_fn(leaf);
        }
        batched = 0;
    };
    abb_ref_t stack[kStackSize];
    int top = 0;
    abb_ref_t ref = 0;
    for (;;) {
        if (ref & abb_leaf_ref) {
            const std::uint32_t slot = ref & ~abb_leaf_ref;
            prefetch_primitive(slot);
            batch[batched++] = slot;
            if (batched == kBatch) flush();
        } else {
            const nonleaf_type& node = nonleaves[ref];
            const bool left = enter(node.box[0].min, node.box[0].max);
            const bool right = enter(node.box[1].min, node.box[1].max);
            if (left) {
                if (right) stack[top++] = node.child[1];
                ref = node.child[0];
                continue;
            }
            if (right) {
                ref = node.child[1];
                continue;
            }
        }
        if (top == 0) break;
        ref = stack[--top];
    }
    flush();
}

template <int d, int k>
const box_t<d, double>& abb_tree_t<d, k>::box() const requires abb_detail::has_box<d, k> {
    static const box_t<d, double> empty;
    return leaves.empty() ? empty : bounds_;
}

template <int d, int k>
void abb_tree_t<d, k>::intersect_box(const box_t<d, double>& query,
                                     std::vector<const leaf_type*>& out) const {
    const auto enter = [&](const auto& lo, const auto& hi) {
        for (int i = 0; i < d; ++i)
            if (lo[i] > query.max[i] || hi[i] < query.min[i]) return false;
        return true;
    };
    visit(enter, [&](const leaf_type& leaf) { out.push_back(&leaf); });
}

template <int d, int k>
template <class Enter>
void abb_tree_t<d, k>::segment_query(const ray_t<d>& ray, const Enter& enter,
                                     std::vector<ray_intersection_result_t<d>>& out) const {
    visit(enter, [&](const leaf_type& leaf) {
        ray_intersection_result_t<d> r;
        bool hit;
        if constexpr (d == 3)
            hit = triangle_hit(primitive(leaf), &leaf, ray, r);
        else
            hit = segment_hit(primitive(leaf), &leaf, ray, r) != 0;
        if (hit) out.push_back(r);
    });
}

template <int d, int k>
void abb_tree_t<d, k>::ray_intersection(const vec_t<d, double>& from, const vec_t<d, double>& to,
                                        std::vector<ray_intersection_result_t<d>>& out) const requires
    abb_detail::has_segment_query<d, k> {
    const ray_t<d> ray = make_ray(from, to);
    segment_query(ray, slab_test<d>{ray}, out);
}

template <int d, int k>
void abb_tree_t<d, k>::ray_intersection(
    const vec_t<d, double>& from, const vec_t<d, double>& to, const box_t<d, double>& within,
    std::vector<ray_intersection_result_t<d>>& out) const requires abb_detail::has_segment_query<d, k> {
    const ray_t<d> ray = make_ray(from, to);
    const slab_test<d> slab{ray};
    segment_query(
        ray,
        [&](const auto& lo, const auto& hi) {
            for (int i = 0; i < d; ++i)
                if (lo[i] > within.max[i] || hi[i] < within.min[i]) return false;
            return slab(lo, hi);
        },
        out);
}

template <int d, int k>
ray_t<d> abb_tree_t<d, k>::segment_ray(const vec_t<d, double>& from, const vec_t<d, double>& to)
    const requires abb_detail::has_segment_query<d, k> {
    return make_ray(from, to);
}

template <int d, int k>
bool abb_tree_t<d, k>::segment_meets_leaf(const ray_t<d>& ray, const leaf_type& leaf,
                                          ray_intersection_result_t<d>& r) const requires
    abb_detail::has_segment_query<d, k> {
    const box_t<d, double> b = leaf_box(leaf);
    if (!slab_test<d>{ray}(b.min, b.max)) return false;
    if constexpr (d == 3)
        return triangle_hit(primitive(leaf), &leaf, ray, r);
    else
        return segment_hit(primitive(leaf), &leaf, ray, r) != 0;
}

template <int d, int k>
int abb_tree_t<d, k>::crossings(const vec_t<d, double>& p, const vec_t<d, double>& target,
                                bool& ambiguous) const requires abb_detail::has_segment_query<d, k> {
    int count = 0;
    ambiguous = false;
    const ray_t<d> ray = make_ray(p, target);
    if constexpr (d == 3) {
        visit(slab_test<d>{ray}, [&](const leaf_type& leaf) {
            ray_intersection_result_t<3> r;
            const triangle_t<3>& tri = primitive(leaf);
            if (triangle_hit(tri, &leaf, ray, r)) {
                ++count;
                if (r.grazing || r.barycentric.min() < kEdgeBand) ambiguous = true;
            } else if (!ambiguous && near_miss(tri, ray)) {
                ambiguous = true;
            }
        });
    } else {
        const segment_t<2> query(ray.start, ray.end);
        const double band = kEdgeBand * length(ray.end - ray.start);
        visit(slab_test<d>{ray}, [&](const leaf_type& leaf) {
            ray_intersection_result_t<2> r;
            const segment_t<2>& s = primitive(leaf);
            const int hit = segment_hit(s, &leaf, ray, r);
            if (hit) ++count;
            if (hit == 2) {
                ambiguous = true;
            } else if (!ambiguous) {
                // Through or beside an end point: the neighbouring segment
                // may count the same crossing again, or neither may.
                for (int e = 0; e < 2; ++e) {
                    const vec_t<2, double>& q = s[e];
                    if (length(closest_point_on_segment(query, q) - q) <= band) ambiguous = true;
                }
            }
        });
    }
    return count;
}

template <int d, int k>
bool abb_tree_t<d, k>::is_inside(const vec_t<d, double>& p) const requires
    abb_detail::has_segment_query<d, k> {
    if (leaves.empty()) return false;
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
                                       std::vector<segment_t<3>>& result) const requires
    abb_detail::has_triangle_query<d, k> {
    CORVEL_ASSERT(!result.size());
    const plane_t plane(point, normal);
    const double offset = dot(normal, point);
    unsigned char sign[3];
    for (int i = 0; i < 3; ++i) sign[i] = normal[i] < 0;
    // Visits boxes between the corners of least and greatest normal . x.
    const auto enter = [&](const auto& min, const auto& max) {
        double lo = 0, hi = 0;
        for (int i = 0; i < 3; ++i) {
            lo += normal[i] * static_cast<double>(sign[i] ? max[i] : min[i]);
            hi += normal[i] * static_cast<double>(sign[i] ? min[i] : max[i]);
        }
        return !(offset < lo || hi < offset);
    };
    visit(enter, [&](const leaf_type& leaf) {
        segment_t<3> s;
        if (is_intersect_triangle_plane(primitive(leaf), plane, &s)) result.push_back(s);
    });
}

template <int d, int k>
void abb_tree_t<d, k>::intersect_slab(const vec_t<3, double>& normal, double lo, double hi,
                                      std::vector<const leaf_type*>& out) const requires
    abb_detail::has_triangle_query<d, k> {
    unsigned char sign[3];
    for (int i = 0; i < 3; ++i) sign[i] = normal[i] < 0;
    const auto enter = [&](const auto& min, const auto& max) {
        double least = 0, most = 0;
        for (int i = 0; i < 3; ++i) {
            least += normal[i] * static_cast<double>(sign[i] ? max[i] : min[i]);
            most += normal[i] * static_cast<double>(sign[i] ? min[i] : max[i]);
        }
        return !(hi < least || most < lo);
    };
    visit(enter, [&](const leaf_type& leaf) { out.push_back(&leaf); });
}

template <int d, int k>
auto abb_tree_t<d, k>::closest(const vec_t<3, double>& p, double max_distance) const
    -> const leaf_type* requires abb_detail::has_triangle_query<d, k> {
    if (leaves.empty() || bounds_.distance(p) > max_distance) return nullptr;
    const leaf_type* best = nullptr;
    double best_distance = max_distance;
    // Squared distances decide what to visit; a bound a little above the
    // best squared distance keeps their rounding from pruning a candidate.
    double bound = kInf;
    const auto set_bound = [&] { bound = best_distance * best_distance * (1 + 1e-12); };
    set_bound();
    const auto try_leaf = [&](const leaf_type& leaf) {
        const double d2 = sqr_length(p - closest_point_on_triangle(p, primitive(leaf)));
        if (!(d2 <= bound)) return;
        const double dist = std::sqrt(d2);
        if (best_distance > dist) {
            best_distance = dist;
            best = &leaf;
            set_bound();
        }
    };
    if (nonleaves.empty()) {
        try_leaf(leaves[0]);
        return best;
    }
    struct entry {
        abb_ref_t ref;
        double distance2;
    };
    entry stack[kStackSize];
    int top = 0;
    abb_ref_t ref = 0;
    for (;;) {
        if (ref & abb_leaf_ref) {
            try_leaf(leaves[ref & ~abb_leaf_ref]);
        } else {
            // The nearer child first; on a tie the right one.
            const nonleaf_type& node = nonleaves[ref];
            const double d0 = distance2(node.box[0], p);
            const double d1 = distance2(node.box[1], p);
            const int first = d0 < d1 ? 0 : 1;
            const double d_first = first ? d1 : d0;
            const double d_second = first ? d0 : d1;
            for (int side = 0; side < 2; ++side)
                if (node.child[side] & abb_leaf_ref) prefetch_primitive(node.child[side] & ~abb_leaf_ref);
            if (d_second <= bound) stack[top++] = {node.child[1 - first], d_second};
            if (d_first <= bound) {
                ref = node.child[first];
                continue;
            }
        }
        for (;;) {
            if (top == 0) return best;
            const entry& e = stack[--top];
            if (e.distance2 <= bound) {
                ref = e.ref;
                break;
            }
        }
    }
}

// ---- updates ----

template <int d, int k>
bool abb_tree_t<d, k>::find_path(abb_ref_t node, int i, const box_t<d, double>& box,
                                 std::vector<abb_ref_t>& path) const {
    path.push_back(node);
    if (node & abb_leaf_ref) {
        if (leaves[node & ~abb_leaf_ref].index == i) return true;
    } else {
        // A child is entered when its box contains box; for a leaf that is
        // its exact box (the inner boxes are rounded outwards).
        const nonleaf_type& inner = nonleaves[node];
        for (int side = 0; side < 2; ++side) {
            const abb_ref_t child = inner.child[side];
            if (!contains(inner.box[side], box)) continue;
            if ((child & abb_leaf_ref) && !leaf_box(leaves[child & ~abb_leaf_ref]).contains(box)) continue;
            if (find_path(child, i, box, path)) return true;
        }
    }
    path.pop_back();
    return false;
}

template <int d, int k>
bool abb_tree_t<d, k>::find_path_to_leaf(int i, const box_t<d, double>& box, std::vector<abb_ref_t>& path)
    const requires abb_detail::has_update<d, k> {
    if (leaves.empty()) return false;
    return find_path(nonleaves.empty() ? abb_leaf_ref : 0, i, box, path);
}

template <int d, int k>
void abb_tree_t<d, k>::update_leaf(int i, const primitive_type& old_primitive,
                                   const primitive_type& new_primitive) requires
    abb_detail::has_update<d, k> {
    CORVEL_ASSERT(!borrowed_);
    // Both arguments may be primitives of this tree: read them first.
    const primitive_type replacement = new_primitive;
    const box_t<d, double> old_box = primitive_box(old_primitive);
    const box_t<d, double> grown = primitive_box(replacement);
    const std::size_t inner = nonleaves.size();
    if (slot_of_.empty() && !leaves.empty()) {
        parent_.assign(inner + leaves.size(), abb_leaf_ref);
        for (std::size_t n = 0; n < inner; ++n)
            for (const abb_ref_t child : nonleaves[n].child)
                parent_[child & abb_leaf_ref ? inner + (child & ~abb_leaf_ref) : child] = abb_ref_t(n);
        std::size_t inputs = 0;
        for (const leaf_type& leaf : leaves) inputs = std::max(inputs, std::size_t(leaf.index) + 1);
        slot_of_.assign(inputs, abb_leaf_ref);
        for (std::size_t slot = 0; slot < leaves.size(); ++slot)
            slot_of_[std::size_t(leaves[slot].index)] = std::uint32_t(slot);
    }
    // The old primitive must lie in the leaf's box, as a search by its box
    // would have required (every box above holds the leaf's).
    const bool found = i >= 0 && std::size_t(i) < slot_of_.size() &&
                       slot_of_[std::size_t(i)] != abb_leaf_ref &&
                       leaf_box(leaves[slot_of_[std::size_t(i)]]).contains(old_box);
    CORVEL_ASSERT(found);
    const std::size_t slot = slot_of_[std::size_t(i)];

    bounds_.enlarge(grown);
    const abb_fbox_t<d> grown_out = round_out(grown);
    // From the leaf up to the root (inner node 0, which has no parent).
    abb_ref_t child = abb_leaf_ref | abb_ref_t(slot);
    for (abb_ref_t up = parent_[inner + slot]; up != abb_leaf_ref;) {
        nonleaf_type& node = nonleaves[up];
        enlarge(node.box[node.child[0] == child ? 0 : 1], grown_out);
        child = up;
        up = parent_[up];
    }
    leaf_type& leaf = leaves[slot];
    const box_t<d, double> widened = leaf_box(leaf).enlarge(grown);
    if (leaf.grown == 0) {
        grown_.push_back(widened);
        leaf.grown = static_cast<std::uint32_t>(grown_.size());
    } else {
        grown_[leaf.grown - 1] = widened;
    }
    own_[slot] = replacement;
}

// ---- the inside test over triangles kept elsewhere ----

bool abb_ray_meets(const ray_t<3>& ray, const box_t<3, double>& box) {
    return slab_test<3>{ray}(box.min, box.max);
}

int abb_crossing(const triangle_t<3>& tri, const ray_t<3>& ray, bool& ambiguous) {
    ray_intersection_result_t<3> r;
    if (triangle_hit(tri, nullptr, ray, r)) {
        if (r.grazing || r.barycentric.min() < kEdgeBand) ambiguous = true;
        return 1;
    }
    if (!ambiguous && near_miss(tri, ray)) ambiguous = true;
    return 0;
}

bool abb_is_inside(const box_t<3, double>& bounds, const vec_t<3, double>& p, abb_crossings_fn crossings,
                   const void* context) {
    const vec_t<3, double> corner = bounds.max + vec_t<3, double>(1.0);
    const double reach = 1 + bounds.sizes().max();
    static const double step[3] = {0.6180339887498949, 0.7548776662466927, 0.5698402909980532};
    constexpr int attempts = 16;
    int count = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        vec_t<3, double> target = corner;
        for (int i = 0; i < 3; ++i) {
            double f = attempt * step[i];
            target[i] += reach * (f - std::floor(f));
        }
        bool ambiguous = false;
        count = crossings(context, make_ray(p, target), ambiguous);
        if (!ambiguous) break;
    }
    return count % 2 == 1;
}

// ---- instances, from the lists in the header ----

#define CORVEL_ABB_ALL(d, k)                                                                                 \
    template abb_tree_t<d, k>::abb_tree_t(const std::vector<abb_tree_t<d, k>::primitive_type>&);             \
    template abb_tree_t<d, k>::abb_tree_t(abb_over_t, const std::vector<abb_tree_t<d, k>::primitive_type>&); \
    template void abb_tree_t<d, k>::init_over(const std::vector<abb_tree_t<d, k>::primitive_type>&);         \
    template abb_tree_t<d, k>::abb_tree_t(abb_tree_t<d, k>&&) noexcept;                                      \
    template abb_tree_t<d, k>& abb_tree_t<d, k>::operator=(abb_tree_t<d, k>&&) noexcept;                     \
    template void abb_tree_t<d, k>::init(const std::vector<abb_tree_t<d, k>::primitive_type>&);              \
    template void abb_tree_t<d, k>::init(std::size_t, abb_tree_t<d, k>::element_fn, const void*);            \
    template box_t<d, double> abb_tree_t<d, k>::leaf_box(const abb_leaf_t<d, k>&) const;                     \
    template void abb_tree_t<d, k>::intersect_box(const box_t<d, double>&,                                   \
                                                  std::vector<const abb_leaf_t<d, k>*>&) const;
CORVEL_ABB_TREES(CORVEL_ABB_ALL)
#undef CORVEL_ABB_ALL

#define CORVEL_ABB_BOX(d, k) template const box_t<d, double>& abb_tree_t<d, k>::box() const;
CORVEL_ABB_BOX_TREES(CORVEL_ABB_BOX)
#undef CORVEL_ABB_BOX

#define CORVEL_ABB_SEGMENT(d, k)                                                                             \
    template void abb_tree_t<d, k>::ray_intersection(const vec_t<d, double>&, const vec_t<d, double>&,       \
                                                     std::vector<ray_intersection_result_t<d>>&) const;      \
    template void abb_tree_t<d, k>::ray_intersection(const vec_t<d, double>&, const vec_t<d, double>&,       \
                                                     const box_t<d, double>&,                                \
                                                     std::vector<ray_intersection_result_t<d>>&) const;      \
    template bool abb_tree_t<d, k>::is_inside(const vec_t<d, double>&) const;                                \
    template ray_t<d> abb_tree_t<d, k>::segment_ray(const vec_t<d, double>&, const vec_t<d, double>&) const; \
    template bool abb_tree_t<d, k>::segment_meets_leaf(const ray_t<d>&, const abb_leaf_t<d, k>&,             \
                                                       ray_intersection_result_t<d>&) const;
CORVEL_ABB_SEGMENT_TREES(CORVEL_ABB_SEGMENT)
#undef CORVEL_ABB_SEGMENT

#define CORVEL_ABB_TRIANGLE(d, k)                                                                     \
    template void abb_tree_t<d, k>::intersect_plane(const vec_t<3, double>&, const vec_t<3, double>&, \
                                                    std::vector<segment_t<3>>&) const;                \
    template void abb_tree_t<d, k>::intersect_slab(const vec_t<3, double>&, double, double,           \
                                                   std::vector<const abb_leaf_t<d, k>*>&) const;      \
    template const abb_leaf_t<d, k>* abb_tree_t<d, k>::closest(const vec_t<3, double>&, double) const;
CORVEL_ABB_TRIANGLE_TREES(CORVEL_ABB_TRIANGLE)
#undef CORVEL_ABB_TRIANGLE

#define CORVEL_ABB_UPDATE(d, k)                                                                              \
    template void abb_tree_t<d, k>::update_leaf(int, const abb_tree_t<d, k>::primitive_type&,                \
                                                const abb_tree_t<d, k>::primitive_type&);                    \
    template bool abb_tree_t<d, k>::find_path_to_leaf(int, const box_t<d, double>&, std::vector<abb_ref_t>&) \
        const;
CORVEL_ABB_UPDATE_TREES(CORVEL_ABB_UPDATE)
#undef CORVEL_ABB_UPDATE

}  // namespace corvel
