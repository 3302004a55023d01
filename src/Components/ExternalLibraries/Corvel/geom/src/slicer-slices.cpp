/*
 * Turns a triangle mesh into flat slices by cutting it with families of planes. A section starts
 * with a tree query for the triangles near a plane, becomes segments joined end to end into loops,
 * and is then projected on the first two columns of a frame and split by parity into polygons. The
 * stacked, path and radial slicers differ in how they lay their planes; they drop empty sections,
 * wrap the others with make_slice and hand them to the watch in turn. A slice set is the stacked
 * family, followed for a waffle by a second family along a path, around an axis or along the
 * frame's second column. The bound on section points lays its planes through the same helpers, so
 * a change to the placement reaches both the estimate and the cut.
 */
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "ExternalLibraries/Corvel/base/src/spline.h"

namespace corvel {

namespace {

const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slicer";
constexpr double kTwoPi = 6.283185307179586;

using vec2 = vec_t<2, double>;
using vec3 = vec_t<3, double>;

// A count or index computed in doubles, refused when it cannot be an int.
int checked_int(double v, const char* what) {
    // The test is negated so that NaN is refused too. It has to come before the cast, since
    // converting a double outside the range of int is undefined: 3e9 throws here, while INT_MAX
    // itself still passes.
    if (!(v >= INT_MIN && v <= INT_MAX))
        throw data_error(format("%s: %g is not a usable slice count or index", what, v));
    return static_cast<int>(v);
}

// Zero, negative, infinite and NaN spacings all throw. Callers divide by the spacing or refine a
// path down to it, so this check has to come before either.
void check_spacing(double spacing, const char* what) {
    if (!(spacing > 0) || !std::isfinite(spacing))
        throw data_error(format("%s: slice spacing must be positive and finite, not %g", what, spacing));
}

}  // namespace

// Corners of the box with centre c and half sizes h, counter-clockwise when both half sizes are
// positive. With c = (2, 1) and h = (2, 1) they are (0, 0), (4, 0), (4, 2), (0, 2).
polygon_t box_polygon(vec2 c, vec2 h) {
    return {vec2(c[0] - h[0], c[1] - h[1]), vec2(c[0] + h[0], c[1] - h[1]), vec2(c[0] + h[0], c[1] + h[1]),
            vec2(c[0] - h[0], c[1] + h[1])};
}

namespace slicer {

path_tessellator_t::~path_tessellator_t() = default;

catmull_rom_tessellator_t::catmull_rom_tessellator_t(const std::vector<vec2>& points, const mat_t<3>& frame)
    : m_spline(points), m_frame(frame) {
    if (!(m_spline.size() > 1))
        assertion_failed("catmull_rom_tessellator_t", kSource, 107, "m_spline.size() > 1");
}

// Samples the spline ever finer until neighbouring points are at most step apart, then lays the
// flat points in space on the frame's first two columns. No origin is added, so the path lies in
// the plane through the world origin that those columns span.
void catmull_rom_tessellator_t::tessellate(double step, std::vector<vec3>& points) {
    check_spacing(step, "tessellate");
    std::vector<vec2> flat;
    // The sampling number runs 5, 10, 20 and so on. The limit is tested after a failed try, so the
    // last number tried is 20971520, the first of the series above 2^24.
    for (int n = 5;; n *= 2) {
        flat = catmull_rom_path(m_spline, n);
        bool fine = true;
        for (size_t i = 1; i < flat.size() && fine; ++i)
            fine = !(sqr_length(flat[i] - flat[i - 1]) > step * step);
        if (fine) break;
        if (n > (1 << 24)) throw data_error(format("tessellate: step %g too fine for the path", step));
    }
    if (!(flat.size() > 4)) assertion_failed("tessellate", kSource, 132, "flat_points.size() > 4");
    const vec3 c0 = m_frame.column(0), c1 = m_frame.column(1);
    points.resize(flat.size());
    for (size_t i = 0; i < flat.size(); ++i) points[i] = flat[i][0] * c0 + flat[i][1] * c1;
}

// Coordinates are plain dot products with the frame's first two columns, measured from the world
// origin and not from a point of the plane. Sections cut at different depths therefore stay
// aligned with each other; the component along column 2 is dropped.
std::vector<segment_t<2>> project_segments(const mat_t<3>& frame, const std::vector<segment_t<3>>& segments) {
    const vec3 c0 = frame.column(0), c1 = frame.column(1);
    std::vector<segment_t<2>> out;
    out.reserve(segments.size());
    for (const auto& s : segments)
        out.emplace_back(vec2(dot(c0, s[0]), dot(c1, s[0])), vec2(dot(c0, s[1]), dot(c1, s[1])));
    return out;
}

// A stem that widens towards its far end: half width 0.2 of the size up to 0.4 along the
// direction, then flaring to half width 0.5 at the full size. With center (0, 0), direction (1, 0)
// and size 10 the corners are (-0.1, -2), (4, -2), (10, -5), (10, 5), (4, 2), (-0.1, 2). The small
// negative start makes the shape reach slightly behind the center.
polygon_t connector_polygon(const connector_t& c) {
    const vec2 d = c.direction, p(d[1], -d[0]);
    const double s = c.size;
    return {c.center + s * (-0.01 * d + 0.2 * p), c.center + s * (0.4 * d + 0.2 * p),
            c.center + s * (d + 0.5 * p),         c.center + s * (d - 0.5 * p),
            c.center + s * (0.4 * d - 0.2 * p),   c.center + s * (-0.01 * d - 0.2 * p)};
}

// Finds how far a box standing on point can grow before it meets a segment of the tree. At scale f
// the box reaches length * f along axis and width * f to either side, and the result is the
// smallest scale at which a segment is touched, capped at max_scale.
double half_box_scale(const abb_tree_t<2, 1>& tree, vec2 point, vec2 axis, double length, double width,
                      double max_scale) {
    const vec2 n(axis[1], -axis[0]);
    box_t<2, double> query;
    // The query covers the box at its full max_scale. A segment outside it could be touched only
    // at a larger scale, so leaving it out cannot change the result.
    for (const vec2& q : {point + width * max_scale * n, point - width * max_scale * n}) {
        query.enlarge(q);
        query.enlarge(q + length * max_scale * axis);
    }
    std::vector<const abb_leaf_t<2, 1>*> near;
    tree.intersect_box(query, near);
    const vec2 side(-axis[1], axis[0]);
    // In these coordinates the box at scale f is 0 <= x <= f, |y| <= f, so the scale that reaches
    // a point ahead is its max norm. With length 10 and width 2, a point 5 ahead and 1 aside maps
    // to (0.5, 0.5) and is reached at scale 0.5.
    auto to_box = [&](const vec2& q) {
        return vec2(dot(q - point, axis) / length, dot(q - point, side) / width);
    };
    double result = max_scale;
    for (const auto* leaf : near) {
        const segment_t<2>& e = tree.primitive(*leaf);
        segment_t<2> s(to_box(e[0]), to_box(e[1]));
        // The box grows forward only, so a segment wholly behind its base cannot block it. One
        // that straddles the base is clipped at x = 0 below; otherwise its rear part would count
        // as an obstacle.
        if (s[0][0] < 0 && s[1][0] < 0) continue;
        if (s[0][0] < 0 || s[1][0] < 0) {
            // The ends have x of opposite sign or one of them zero, so the divisor is not zero.
            // For x from -1 to 3, t is -1 / -4 = 0.25, the point where the segment crosses the
            // base.
            const double t = s[0][0] / (s[0][0] - s[1][0]);
            const vec2 cut = s[0] + t * (s[1] - s[0]);
            if (s[0][0] < 0) {
                s[0] = cut;
                if (!(std::abs(s[0][0]) < 1e-6))
                    assertion_failed("half_box_scale", kSource, 774, "abs(s.p0.x) < 1e-6");
            } else {
                s[1] = cut;
                if (!(std::abs(s[1][0]) < 1e-6))
                    assertion_failed("half_box_scale", kSource, 777, "abs(s.p1.x) < 1e-6");
            }
        }
        result = std::min(result, max_norm_distance(s, vec2(0, 0)));
    }
    return result;
}

// Lowers the limit by the boxes first and passes it on as max_scale, so the segment search also
// queries a smaller region of the tree.
double half_box_scale(const abb_tree_t<2, 1>& tree, const std::vector<box_t<2, double>>& boxes, vec2 point,
                      vec2 axis, double length, double width, double max_scale) {
    // For a unit axis this sum is 1 only along a coordinate axis. The mapping then keeps boxes
    // axis-aligned, which the corner mapping below relies on.
    if (!(std::abs(axis[0]) + std::abs(axis[1]) == 1))
        assertion_failed("half_box_scale", kSource, 785, "abs(axis.x)+abs(axis.y)==1");
    const vec2 side(-axis[1], axis[0]);
    auto to_box = [&](const vec2& q) {
        return vec2(dot(q - point, axis) / length, dot(q - point, side) / width);
    };
    double m = max_scale;
    for (const auto& b : boxes) {
        box_t<2, double> mapped;
        // Both corners go through enlarge because the mapping can reverse a coordinate: with axis
        // (-1, 0), b.min lands at the larger x.
        mapped.enlarge(to_box(b.min));
        mapped.enlarge(to_box(b.max));
        m = std::min(m, mapped.max_axis_distance(vec2(0, 0)));
    }
    return half_box_scale(tree, point, axis, length, width, m);
}

// The first part in list order wins when several contain the point. A point in none of them
// throws, so callers need no null check.
boost::shared_ptr<part_t> part_containing(const std::vector<boost::shared_ptr<part_t>>& parts, vec2 point) {
    for (const auto& p : parts)
        if (inside_polygons(p->polygons, point)) return p;
    throw data_error("part_containing: no part found");
}

// Turns the data_error of the lookup into an empty string, so the units are optional for callers.
std::string units_of(const prop_manager& props) {
    try {
        return props.get<std::string>("units");
    } catch (const data_error&) {
        return std::string();
    }
}

// Groups the polygons into parts under the gap and point spacing settings and wraps them as one
// slice. The slicers pass a number counted from 1 over the slices they keep, and the plane's
// distance along its normal as depth; they fill in position themselves afterwards.
boost::shared_ptr<slice_t> make_slice(const std::string& label, mat_t<3> frame, int number,
                                      const polygons_t& polygons, prop_manager& props, double depth) {
    const double gap_spacing = props.get<double>("gap_spacing");
    const double gap_size = props.get<double>("gap_size");
    const double min_point_spacing = props.get<double>("min_point_spacing");
    const part_list_t parts = polygons_to_parts(polygons, gap_spacing, gap_size, min_point_spacing);
    return boost::shared_ptr<slice_t>(new slice_t(label, frame, number, depth, parts));
}

namespace {

// One end of a section segment, named by the mesh edge its point lies on:
// the edge's corner below the plane, then its corner above.
struct section_end_t {
    double key[6];
    bool finish;  // the segment's second end
    int end;      // 2 * segment + (0 or 1)
};

// Ends on the same mesh edge become neighbours, first ends before second ends. The pairing in
// plane_section needs both: it scans for runs of equal keys and then for the one place where
// finish turns true.
bool key_less(const section_end_t& a, const section_end_t& b) {
    for (int i = 0; i < 6; ++i)
        if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
    return a.finish < b.finish;
}

// Exact comparison is enough, because triangles sharing an edge copy the same corner values into
// the key. Corners that differ by rounding must have been welded before.
bool same_key(const section_end_t& a, const section_end_t& b) {
    for (int i = 0; i < 6; ++i)
        if (a.key[i] != b.key[i]) return false;
    return true;
}

// Corners nearer than tol (in each coordinate) are made one corner, the
// smallest of their cluster: a mesh closed only up to rounding (a seam or a
// pole computed twice with cos and sin) then cuts as the same mesh with
// those corners shared. Corners far apart are left as they are. Returns
// whether any are made one; with apply false, whether any would be (a mesh
// too far out for the grid counts as one that might), and none are.
bool weld_corners(std::vector<triangle_t<3>>& triangles, double tol, bool apply = true) {
    // The negated test also stops a NaN tolerance. A model whose box has no extent gives tolerance
    // 0 and is left alone.
    if (!(tol > 0) || triangles.empty()) return false;
    using cell_t = std::array<long long, 3>;
    struct cell_hash {
        size_t operator()(const cell_t& c) const {
            return static_cast<size_t>(c[0] * 73856093LL ^ c[1] * 19349663LL ^ c[2] * 83492791LL);
        }
    };
    // Cells have edge tol, so two corners within tol in each coordinate lie in the same cell or in
    // touching ones. With tol 0.5, a coordinate of 1.2 falls in cell 2. The limit of 1e15 keeps
    // the index exact in a double and within long long, and it refuses NaN as well.
    const auto cell_of = [tol](const vec3& p, cell_t& c) {
        for (int i = 0; i < 3; ++i) {
            const double v = std::floor(p[i] / tol);
            if (!(std::fabs(v) < 1e15)) return false;
            c[i] = static_cast<long long>(v);
        }
        return true;
    };
    std::vector<vec3> corners;
    std::vector<int> corner_of(triangles.size() * 3);
    std::unordered_map<cell_t, std::vector<int>, cell_hash> cells;
    // Gives each distinct corner one id, and remembers the id for each of the three corners of
    // each triangle. Identical corners fall in the same cell, so only that cell's list has to be
    // searched.
    for (size_t k = 0; k < corner_of.size(); ++k) {
        const vec3& p = triangles[k / 3][static_cast<int>(k % 3)];
        cell_t c;
        if (!cell_of(p, c)) return !apply;  // too far out for the grid: nothing is welded
        std::vector<int>& here = cells[c];
        int id = -1;
        for (int j : here)
            if (corners[j] == p) id = j;
        if (id < 0) {
            id = static_cast<int>(corners.size());
            corners.push_back(p);
            here.push_back(id);
        }
        corner_of[k] = id;
    }
    // A union-find forest over the corner ids, each corner starting as its own root. Merging is
    // transitive: if A is near B and B is near C, all three become one corner even when A and C
    // are up to two tolerances apart.
    std::vector<int> root(corners.size());
    for (size_t i = 0; i < root.size(); ++i) root[i] = static_cast<int>(i);
    // Each step also points the visited node at its grandparent, which keeps later walks short.
    const auto find = [&root](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    bool any = false;
    for (const auto& [c, ids] : cells)
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto other = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
                    if (other == cells.end()) continue;
                    for (int a : ids)
                        for (int b : other->second) {
                            // Touching cells are visited from both sides, and a cell also meets
                            // itself. Taking only a < b handles each pair once.
                            if (a >= b) continue;
                            const vec3 d = corners[a] - corners[b];
                            if (std::fabs(d[0]) > tol || std::fabs(d[1]) > tol || std::fabs(d[2]) > tol)
                                continue;
                            const int ra = find(a), rb = find(b);
                            if (ra == rb) continue;
                            // The root keeps the smaller corner, so the choice
                            // does not depend on the order of the triangles.
                            const auto less = [&](int x, int y) {
                                for (int i = 0; i < 3; ++i)
                                    if (corners[x][i] != corners[y][i]) return corners[x][i] < corners[y][i];
                                return false;
                            };
                            if (less(ra, rb))
                                root[rb] = ra;
                            else
                                root[ra] = rb;
                            any = true;
                        }
                }
    // With apply false the triangles stay untouched and only the answer is returned.
    if (!any || !apply) return any;
    // Corners are replaced only after all merging is done, since a root found earlier could still
    // have been joined to a smaller one.
    for (size_t k = 0; k < corner_of.size(); ++k)
        triangles[k / 3][static_cast<int>(k % 3)] = corners[find(corner_of[k])];
    return true;
}

// Corners this close are one corner.
double weld_tolerance(const abb_tree_t<3, 2>& model) { return 1e-8 * length(model.box().sizes()); }

}  // namespace

// Asks once for the whole mesh whether any corners would merge. The slicers pass the answer to
// each section, so a mesh without near corners skips the welding at every plane.
bool welds_corners(const abb_tree_t<3, 2>& model) {
    std::vector<triangle_t<3>> triangles;
    triangles.reserve(model.leaves.size());
    for (const auto& leaf : model.leaves) triangles.push_back(model.primitive(leaf));
    return weld_corners(triangles, weld_tolerance(model), false);
}

// Cuts the mesh with one plane. Segments that link up completely come back as closed loops; chains
// with an open end come back as loose segments for the caller to join. An empty model gives
// neither.
plane_section_t plane_section(const abb_tree_t<3, 2>& model, const plane_t& plane, bool weld_near) {
    plane_section_t out;
    if (model.box().empty()) return out;
    const vec3 n = plane.normal;
    const double c = dot(n, plane.point);
    // The tree's box sums round differently from the corner distances below;
    // a slab a little wider than the plane loses no triangle to that.
    const box_t<3, double> box = model.box();
    // Bounds the size of the numbers that enter a corner's distance to the plane. The margin takes
    // 1e-12 of it as an allowance for rounding, so it grows with coordinates far from the origin.
    double reach = std::fabs(c);
    for (int i = 0; i < 3; ++i)
        reach += std::fabs(n[i]) * std::max(std::fabs(box.min[i]), std::fabs(box.max[i]));
    // Corners this close are one corner; the slab holds every triangle with
    // a corner that near the plane, which the welding may move across it.
    const double weld = weld_tolerance(model);
    const double margin = std::max(1e-12 * reach, 2 * weld);
    std::vector<const abb_leaf_t<3, 2>*> leaves;
    model.intersect_slab(n, c - margin, c + margin, leaves);
    std::vector<triangle_t<3>> triangles;
    triangles.reserve(leaves.size());
    for (const abb_leaf_t<3, 2>* leaf : leaves) triangles.push_back(model.primitive(*leaf));
    if (weld_near) weld_corners(triangles, weld);

    // Each distance is computed from the corner alone, so every triangle
    // around a corner puts it on the same side, and every triangle around
    // an edge computes the same point on it.
    std::vector<vec3> points;
    std::vector<section_end_t> ends;
    // Records where an edge crosses the plane. Callers pass the lower corner first, with s_below
    // <= 0 < s_above, so the divisor cannot be zero: for -1 and 3 the point lies 0.25 of the way
    // up. A corner exactly on the plane is returned unchanged, so edges rising from it yield
    // identical points.
    const auto add_end = [&](const vec3& below, const vec3& above, double s_below, double s_above,
                             bool finish) {
        section_end_t e;
        for (int i = 0; i < 3; ++i) e.key[i] = below[i], e.key[3 + i] = above[i];
        e.finish = finish;
        e.end = static_cast<int>(points.size());
        ends.push_back(e);
        points.push_back(s_below == 0 ? below : below + (above - below) * (s_below / (s_below - s_above)));
    };
    for (const triangle_t<3>& t : triangles) {
        double s[3];
        bool up[3];
        for (int i = 0; i < 3; ++i) {
            s[i] = dot(n, t[i]) - c;
            // A corner on the plane counts as below, which leaves no third case. A triangle lying
            // flat in the plane therefore makes no segment; neighbours rising above it supply the
            // outline instead.
            up[i] = s[i] > 0;
        }
        if (up[0] == up[1] && up[1] == up[2]) continue;
        // a is the corner alone on its side, b and c follow it in winding
        // order. The segment runs from the edge that falls below the plane
        // to the edge that rises above it, so loops turn the mesh's way.
        const int a = up[0] == up[1] ? 2 : (up[1] == up[2] ? 0 : 1);
        const int b = (a + 1) % 3, cc = (a + 2) % 3;
        if (up[a]) {
            add_end(t[b], t[a], s[b], s[a], false);
            add_end(t[cc], t[a], s[cc], s[a], true);
        } else {
            add_end(t[a], t[cc], s[a], s[cc], false);
            add_end(t[a], t[b], s[a], s[b], true);
        }
    }
    if (ends.empty()) return out;

    // Ends with the same edge are paired, a second end with a first where
    // the mesh's orientation allows; an end left alone has no partner.
    std::sort(ends.begin(), ends.end(), key_less);
    // Holds for each end the index of its partner, or -1 while it has none. Ends 2k and 2k + 1
    // belong to segment k, so e ^ 1 is the other end of the same segment.
    std::vector<int> match(points.size(), -1);
    // Each pass handles one run [lo, hi) of ends on the same edge, with first ends up to split and
    // second ends after it. An ordinary edge has one of each. With two first ends and one second,
    // one pair is made and one end stays open; two leftovers of the same kind are paired with each
    // other in spite of their direction.
    for (size_t lo = 0; lo < ends.size();) {
        size_t hi = lo + 1;
        while (hi < ends.size() && same_key(ends[lo], ends[hi])) ++hi;
        size_t split = lo;
        while (split < hi && !ends[split].finish) ++split;
        size_t s = lo, f = split;
        for (; s < split && f < hi; ++s, ++f)
            match[ends[s].end] = ends[f].end, match[ends[f].end] = ends[s].end;
        std::vector<int> rest;
        for (; s < split; ++s) rest.push_back(ends[s].end);
        for (; f < hi; ++f) rest.push_back(ends[f].end);
        for (size_t k = 0; k + 1 < rest.size(); k += 2)
            match[rest[k]] = rest[k + 1], match[rest[k + 1]] = rest[k];
        lo = hi;
    }

    // Chains that end somewhere are left to the pairing by nearness.
    const int count = static_cast<int>(points.size());
    std::vector<char> done(count / 2, 0);
    // Starts at each end without a partner and follows the chain, crossing a segment with a ^ 1
    // and stepping to the next through match, until no partner is left. This must run before the
    // loop walk, which relies on the remaining segments having partners at both ends.
    for (int e = 0; e < count; ++e) {
        if (match[e] >= 0 || done[e / 2]) continue;
        for (int a = e; a >= 0 && !done[a / 2]; a = match[a ^ 1]) {
            done[a / 2] = 1;
            out.loose.emplace_back(points[a & ~1], points[a | 1]);
        }
    }
    // What is left consists of closed cycles, because match is symmetric and has no open end here,
    // so the walk is bound to return to start.
    for (int start = 0; start < count; start += 2) {
        if (done[start / 2]) continue;
        std::vector<vec3> loop;
        int a = start;
        do {
            done[a / 2] = 1;
            // A plane through a mesh corner gives the same point from several triangles around it.
            // Repeats are dropped here and at the seam of the loop, and loops with fewer than
            // three points left enclose nothing and are discarded.
            if (loop.empty() || !(loop.back() == points[a])) loop.push_back(points[a]);
            a = match[a ^ 1];
        } while (a != start);
        while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
        if (loop.size() >= 3) out.loops.push_back(std::move(loop));
    }
    return out;
}

// Projects the section on the frame's first two columns and resolves nested or crossing outlines
// by parity. The outlines have true size only if those columns are unit vectors lying in the
// plane, with column 2 along its normal; the slicers build their frames that way and nothing here
// checks it.
polygons_t section_polygons(const abb_tree_t<3, 2>& model, const plane_t& plane, const mat_t<3>& frame,
                            bool weld_near) {
    const plane_section_t section = plane_section(model, plane, weld_near);
    const vec3 c0 = frame.column(0), c1 = frame.column(1);
    // Where the plane grazes a mesh vertex, the loop visits points a rounding
    // error apart; the even-odd split jitters points by 1e-9 of the section's
    // size, which would tangle such a cluster into slivers. Points nearer
    // than ten times that to the last one kept are merged into it.
    const double merge = 1e-8 * length(model.box().sizes());
    const double merge2 = merge * merge;
    polygons_t polygons;
    for (const auto& loop : section.loops) {
        polygon_t poly;
        for (const vec3& p : loop) {
            const vec2 q(dot(c0, p), dot(c1, p));
            // The distance is taken to the last point kept, not to the previous input point, so a
            // long run of tiny steps still adds a point once it has moved far enough.
            if (poly.empty() || sqr_length(q - poly.back()) > merge2) poly.push_back(q);
        }
        while (poly.size() > 1 && sqr_length(poly.back() - poly.front()) <= merge2) poly.pop_back();
        if (poly.size() >= 3) polygons.push_back(std::move(poly));
    }
    // Open chains are first joined into polygons, then go through the same parity split as the
    // loops. Splitting them apart from the loops would lose holes formed between the two kinds.
    if (!section.loose.empty()) {
        const polygons_t more = lines_to_polygons(project_segments(frame, section.loose));
        polygons.insert(polygons.end(), more.begin(), more.end());
    }
    if (polygons.empty()) return {};
    return split_polygons_parity(polygons);
}

// Returns a start and an index range; plane k lies at start + k * spacing. NaN for symmetric_start
// means the grid is placed from the middle of the range plus offset; a given value becomes the
// start itself and offset is ignored. For lo 0, hi 10, spacing 3 and offset 0, count is 4 and
// start -1.75, so first is 1, last is 3 and the planes lie at 1.25, 4.25 and 7.25.
spaced_planes_t spaced_planes(double lo, double hi, double spacing, double offset, double symmetric_start) {
    spaced_planes_t planes;
    const double count = std::ceil((hi - lo) / spacing);
    planes.start =
        std::isnan(symmetric_start) ? offset + (lo + hi) / 2 - spacing * (count + 0.5) / 2 : symmetric_start;
    // The slack of 0.0001 of a spacing keeps a plane that rounding pushed just past either end of
    // the range.
    planes.first = std::ceil((lo - planes.start) / spacing - 0.0001);
    planes.last = std::floor((hi - planes.start) / spacing + 0.0001);
    return planes;
}

// The hub is the distance from the axis at which two sheets of stock_depth, standing at angle g to
// each other, stop overlapping: half the depth over tan(g / 2). Four even slices are 90 degrees
// apart and get half the depth; eight are 45 degrees apart and get about 1.21 times the depth.
// Fewer than two slices need no hub and get 0.
std::vector<double> radial_hubs(int count, const std::vector<double>& angles, double stock_depth) {
    const double step = count != 0 ? kTwoPi / count : 0;
    std::vector<double> hubs(count > 0 ? static_cast<size_t>(count) : 0,
                             count >= 2 ? stock_depth / (2 * std::tan(step / 2)) : 0);
    if (angles.empty() || count < 2) return hubs;
    const size_t size = angles.size();
    for (size_t w = 0; w < hubs.size(); ++w) {
        // There must be at least count angles, since at() throws otherwise. Neighbours are taken
        // in list order, wrapping at the ends, so the list has to be in angular order for the
        // smallest gap to be found.
        const double theta = angles.at(w);
        // The gap to each neighbour angle, the short way round.
        auto gap = [&](double other) {
            const double d = std::fmod(std::abs(theta - other), kTwoPi);
            // Angles of 350 and 10 degrees differ by 340, which becomes a gap of 20.
            return std::min(d, kTwoPi - d);
        };
        const double g = std::min(gap(angles[(w + size - 1) % size]), gap(angles[(w + 1) % size]));
        hubs[w] = stock_depth / (2 * std::tan(g / 2));
    }
    return hubs;
}

namespace {

// The positions a stacked family is cut at along n: the given ones sorted,
// or the spacing's planes over the model.
std::vector<double> stacked_positions(const abb_tree_t<3, 2>& model, const vec3& n,
                                      std::vector<double> positions, double spacing, double offset,
                                      bool first_family, prop_manager& props) {
    // Given positions replace the spacing altogether: they are neither checked against it nor
    // clipped to the model, and those that miss it just give empty sections later.
    if (positions.empty()) {
        check_spacing(spacing, "slice_stacked");
        double lo = 0, hi = 0;
        bool any = false;
        for (const auto& leaf : model.leaves)
            for (int c = 0; c < 3; ++c) {
                // The extent is measured on the mesh corners along n. For a slanted n this is
                // tighter than the projection of the model's box.
                const double v = dot(n, model.primitive(leaf)[c]);
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
        // Refuses a spacing so small that the planes could not be counted in an int, before the
        // loop below starts filling memory.
        checked_int(std::ceil((hi - lo) / spacing), "slice_stacked");
        // Only the first family can be symmetric: its grid then passes through the radial center's
        // position along n. NaN selects the ordinary placement.
        const spaced_planes_t planes = spaced_planes(lo, hi, spacing, offset,
                                                     first_family && props.get<bool>("symmetric")
                                                         ? dot(n, props.get<vec3>("radial_center"))
                                                         : std::nan(""));
        const int kmin = checked_int(planes.first, "slice_stacked");
        const int kmax = checked_int(planes.last, "slice_stacked");
        for (long k = kmin; k <= kmax; ++k)
            positions.push_back(planes.start + static_cast<double>(k) * spacing);
    } else {
        std::sort(positions.begin(), positions.end());
    }
    return positions;
}

// The triangles the planes at positions (sorted) along n meet, summed, a
// triangle touching a plane among them.
double plane_crossings(const abb_tree_t<3, 2>& model, const vec3& n, const std::vector<double>& positions) {
    // A triangle meets the plane at d when its low <= d <= its high. That equals the triangles
    // with low <= d less those with high < d, so two sorted lists answer each plane by binary
    // search. For extents 0 to 2 and 1 to 3 with d = 2.5 this is 2 - 1 = 1.
    std::vector<double> lows, highs;
    lows.reserve(model.leaves.size());
    highs.reserve(model.leaves.size());
    for (const auto& leaf : model.leaves) {
        const auto& t = model.primitive(leaf);
        const double a = dot(n, t[0]), b = dot(n, t[1]), c = dot(n, t[2]);
        lows.push_back(std::min({a, b, c}));
        highs.push_back(std::max({a, b, c}));
    }
    std::sort(lows.begin(), lows.end());
    std::sort(highs.begin(), highs.end());
    double crossings = 0;
    for (const double d : positions)
        crossings += static_cast<double>(std::upper_bound(lows.begin(), lows.end(), d) - lows.begin()) -
                     static_cast<double>(std::lower_bound(highs.begin(), highs.end(), d) - highs.begin());
    return crossings;
}

}  // namespace

slice_list_t slice_stacked(const abb_tree_t<3, 2>& model, const std::string& label, mat_t<3> frame,
                           std::vector<double> given, double spacing, double offset, bool first_family,
                           prop_manager& props, const slice_watch_t& watch) {
    slice_list_t result;
    if (model.box().empty()) return result;
    // The normal has to be a unit vector: the plane is placed through d * n, whose distance along
    // n is d only then.
    const vec3 n = frame.column(2);
    const std::vector<double> positions =
        stacked_positions(model, n, std::move(given), spacing, offset, first_family, props);
    const char* item = label.empty() ? "layer" : "slice";
    const bool weld = welds_corners(model);
    // Counts the empty planes since the last slice kept, for empty_planes_before. Those ahead of
    // the first slice are not counted: with planes giving nothing, A, nothing, nothing, B, slice A
    // gets 0 and B gets 2.
    int empty = 0;
    for (size_t k = 0; k < positions.size(); ++k) {
        report_progress("slicing", item, static_cast<long>(k), static_cast<long>(positions.size()));
        const double d = positions[k];
        const polygons_t polygons = section_polygons(model, plane_t(d * n, n), frame, weld);
        if (polygons.empty()) {
            empty += !result.empty();
            continue;
        }
        // Numbers follow the slices kept, not the planes, so an empty plane leaves no hole in the
        // numbering.
        auto slice = make_slice(label, frame, static_cast<int>(result.size()) + 1, polygons, props, d);
        slice->position = d;
        slice->empty_planes_before = empty;
        empty = 0;
        result.push_back(slice);
        // Runs once the slice is complete, with its position set. An exception from the watch ends
        // the cutting at this slice and leaves the function without a result.
        if (watch) watch(*slice);
    }
    log_printf("slices = %d\n", static_cast<int>(result.size()));
    return result;
}

// Lays planes square to the path at positions measured by arc length and keeps those that can cut
// the box. The given positions must be sorted already; when there are none, the multiples of
// spacing shifted by offset are used.
std::vector<std::pair<double, plane_t>> spline_planes(const box_t<3, double>& box,
                                                      const std::vector<vec3>& points,
                                                      const std::vector<double>& positions, double spacing,
                                                      double offset) {
    std::vector<std::pair<double, plane_t>> kept;
    if (box.empty() || points.size() < 2) return kept;
    std::vector<double> arc(points.size(), 0.0);
    for (size_t i = 1; i < points.size(); ++i) arc[i] = arc[i - 1] + length(points[i] - points[i - 1]);

    // The path's ends are prolonged from its first and last segments of
    // non-zero length (repeated points give empty ones).
    size_t first = 0, final_segment = 0;
    for (size_t i = 1; i < points.size(); ++i)
        if (arc[i] > arc[i - 1]) {
            if (!first) first = i;
            final_segment = i;
        }
    // Keyed by arc length, so planes come out in order along the path whichever segment added
    // them, and a position occurs once.
    std::map<double, plane_t> planes;
    for (size_t i = 1; i < points.size(); ++i) {
        const vec3 along = points[i] - points[i - 1];
        const double len = length(along);
        if (len == 0) continue;
        const vec3 t = along / len;
        // A point p lies on the plane at arc length base + dot(t, p), which turns the box's extent
        // along t into a range of arc lengths. For a segment along x that starts at x = 2 with arc
        // 5, base is 3, and a box from x = 0 to 4 spans arc 3 to 7.
        const double base = arc[i - 1] - dot(t, points[i - 1]);
        // The first and last real segments reach practically without end, so a path shorter than
        // the model still cuts all of it; the box then limits the range.
        double lo = i == first ? -1e10 : arc[i - 1];
        double hi = i == final_segment ? 1e10 : arc[i];
        double mlo = 0, mhi = 0;
        for (int c = 0; c < 8; ++c) {
            const vec3 corner((c & 1) ? box.max[0] : box.min[0], (c & 2) ? box.max[1] : box.min[1],
                              (c & 4) ? box.max[2] : box.min[2]);
            const double v = dot(t, corner);
            mlo = c ? std::min(mlo, v) : v;
            mhi = c ? std::max(mhi, v) : v;
        }
        lo = std::max(lo, base + mlo);
        hi = std::min(hi, base + mhi);
        if (lo > hi) continue;
        auto add = [&](double s) {
            // A position at the joint of two segments keeps the direction of the earlier one.
            if (!planes.count(s)) planes.emplace(s, plane_t(points[i - 1] + t * (s - arc[i - 1]), t));
        };
        if (positions.empty()) {
            // For lo 3, hi 7, spacing 2 and offset 0 the indices run from 2 to 3, giving planes at
            // 4 and 6. The tiny slack keeps a plane that falls on a segment's end.
            const int k0 = checked_int(std::ceil((lo - offset) / spacing - 1e-8), "slice_spline");
            const int k1 = checked_int(std::floor((hi - offset) / spacing + 1e-8), "slice_spline");
            for (long k = k0; k <= k1; ++k) add(static_cast<double>(k) * spacing + offset);
        } else {
            // The slack lets both segments at a joint see a position there; the map then keeps
            // just one of the two planes.
            auto it = std::lower_bound(positions.begin(), positions.end(), lo - 1e-6);
            for (; it != positions.end() && *it <= hi + 1e-6; ++it) add(*it);
        }
    }

    // Starts far away so that the first plane is not taken for a repeat.
    vec3 last(1e10, 0, 0);
    // Planes whose points lie closer than a tenth of the spacing to the one before are dropped:
    // under 0.5 for a spacing of 5. The limit is squared to match sqr_length, and it applies to
    // given positions as well.
    const double skip = (spacing / 10) * (spacing / 10);
    for (const auto& [s, plane] : planes) {
        if (sqr_length(plane.point - last) < skip) continue;
        last = plane.point;
        // A plane with the whole box on one side has an empty section, and
        // so has one that meets it only at a corner or an edge: a corner on
        // the plane counts as below it, as plane_section counts it, so the
        // face the plane holds is a section only with the box above it.
        const double c = dot(plane.normal, plane.point);
        int up = 0, down = 0, on = 0;
        for (int k = 0; k < 8; ++k) {
            const vec3 corner((k & 1) ? box.max[0] : box.min[0], (k & 2) ? box.max[1] : box.min[1],
                              (k & 4) ? box.max[2] : box.min[2]);
            const double side = dot(plane.normal, corner) - c;
            ++(side > 0 ? up : side < 0 ? down : on);
        }
        // For a plane through the box's bottom face with the normal pointing up, four corners are
        // up and four on it, so it is kept; through the top face none are up, so it is dropped.
        if (up > 0 && (down > 0 || on >= 4)) kept.emplace_back(s, plane);
    }
    return kept;
}

namespace {

// The planes slice_spline cuts the model along the path at.
std::vector<std::pair<double, plane_t>> path_planes(const abb_tree_t<3, 2>& model,
                                                    std::vector<double> positions, double spacing,
                                                    double offset, path_tessellator_t& path,
                                                    prop_manager& props) {
    // Sorted because spline_planes searches the positions by bisection.
    std::sort(positions.begin(), positions.end());
    // The path is sampled at a tenth of the distance that matters: the spacing between planes or,
    // with given positions, the stock depth.
    const double step = (positions.empty() ? spacing : props.get<double>("stock_depth")) / 10;
    check_spacing(step, "slice_spline");
    std::vector<vec3> points;
    path.tessellate(step, points);
    if (!(points.size() > 4)) assertion_failed("slice_spline", kSource, 567, "points.size()>4");
    return spline_planes(model.box(), points, positions, spacing, offset);
}

}  // namespace

slice_list_t slice_spline(const abb_tree_t<3, 2>& model, const std::string& label, mat_t<3> frame,
                          const std::vector<double>& given, double spacing, double offset,
                          path_tessellator_t& path, prop_manager& props, const slice_watch_t& watch) {
    // Needed even when positions are given, because spline_planes still derives its limit for near
    // repeats from the spacing.
    check_spacing(spacing, "slice_spline");
    slice_list_t result;
    if (model.box().empty()) {
        log_printf("spline slices = %d\n", 0);
        return result;
    }
    const std::vector<std::pair<double, plane_t>> planes =
        path_planes(model, given, spacing, offset, path, props);

    const vec3 a = frame.column(2);
    const bool weld = welds_corners(model);
    long done = 0;
    for (const auto& [s, plane] : planes) {
        report_progress("slicing", "slice along the path", done++, static_cast<long>(planes.size()));
        const vec3& t = plane.normal;
        // The section's x axis is the stacking direction of the first family, and its normal is
        // the path's direction. The path lies in the plane of the first two columns, so for an
        // orthonormal frame the two are perpendicular and the cross product completes a
        // right-handed frame.
        mat_t<3> f;
        f.set_column(0, a);
        f.set_column(1, cross(t, a));
        f.set_column(2, t);
        const polygons_t polygons = section_polygons(model, plane, f, weld);
        // A plane can cross the model's box and still miss the mesh.
        if (polygons.empty()) continue;
        auto slice =
            make_slice(label, f, static_cast<int>(result.size()) + 1, polygons, props, dot(t, plane.point));
        // The position is the arc length along the path, while the depth given to make_slice is
        // the plane's distance from the origin along its own normal.
        slice->position = s;
        result.push_back(slice);
        if (watch) watch(*slice);
    }
    log_printf("spline slices = %d\n", static_cast<int>(result.size()));
    return result;
}

// Cuts planes through an axis along the frame's third column and keeps of each only the half on
// the side of its angle, starting at the hub radius.
slice_list_t slice_radial(const abb_tree_t<3, 2>& model, prop_manager& props, const std::string& label,
                          mat_t<3> frame, const std::vector<double>& angles, const slice_watch_t& watch) {
    const int count = props.get<int>("radial_slices");
    const double radial_offset = props.get<double>("radial_offset");
    const vec3 center = props.get<vec3>("radial_center");
    const double stock_depth = props.get<double>("stock_depth");
    const double gap_spacing = props.get<double>("gap_spacing");
    const double gap_size = props.get<double>("gap_size");
    const double min_point_spacing = props.get<double>("min_point_spacing");
    const double step = count != 0 ? kTwoPi / count : 0;
    const std::vector<double> hubs = radial_hubs(count, angles, stock_depth);
    const vec3 c0 = frame.column(0), c1 = frame.column(1), n = frame.column(2);
    slice_list_t result;
    const bool weld = welds_corners(model);
    for (int w = 0; w < count; ++w) {
        report_progress("slicing", "radial slice", w, count);
        // With given angles radial_offset has no effect, and count still decides how many are
        // used.
        const double theta = angles.empty() ? step * w + radial_offset : angles.at(static_cast<size_t>(w));
        const double r = hubs[static_cast<size_t>(w)];
        const vec3 R = std::cos(theta) * c0 + std::sin(theta) * c1;
        const vec3 normal = cross(R, n);
        mat_t<3> f;
        f.set_column(0, R);
        f.set_column(1, n);
        f.set_column(2, normal);
        const polygons_t polygons = section_polygons(model, plane_t(center, normal), f, weld);
        const part_list_t parts = polygons_to_parts(polygons, gap_spacing, gap_size, min_point_spacing);
        const box_t<2, double> box = bounding_box(polygons);
        const vec2 size = box.sizes();
        // The cutting box reaches past the section by this much on its outer sides, so their edges
        // do not coincide with edges of the section.
        const double margin = 0.01 * std::max(size[0], size[1]);
        // x1 is the axis position along R plus the hub, and everything left of it is removed. With
        // the axis at 0, a hub of 2 and a section from -10 to 10, what remains runs from 2 to 10.
        // The opposite half belongs to a slice at the opposite angle, if there is one.
        const double x0 = box.min[0] - margin, x1 = dot(R, center) + r;
        const double y0 = box.min[1] - margin, y1 = box.max[1] + margin;
        // A plane through mesh vertices on the axis leaves slivers of no area along it, which the
        // difference below would return as parts of their own.
        const double sliver = 1e-10 * std::max(size[0], size[1]) * std::max(size[0], size[1]);
        polygons_t remaining;
        for (const auto& part : parts) {
            // Nothing of a section that lies wholly beyond the hub is cut.
            const polygons_t left =
                box.empty() || !(x1 > x0)
                    ? part->polygons
                    : polygon_difference(part->polygons, {box_polygon(vec2((x0 + x1) / 2, (y0 + y1) / 2),
                                                                      vec2((x1 - x0) / 2, (y1 - y0) / 2))});
            for (const polygon_t& polygon : left)
                if (poly_area(polygon) > sliver) remaining.push_back(polygon);
        }
        if (remaining.empty()) continue;
        auto slice =
            make_slice(label, f, static_cast<int>(result.size()) + 1, remaining, props, dot(normal, center));
        slice->position = theta;
        result.push_back(slice);
        if (watch) watch(*slice);
    }
    log_printf("radial slices = %d\n", static_cast<int>(result.size()));
    return result;
}

namespace {

// The settings of the slice set's two families, as the properties give them.
struct families_t {
    bool waffle;
    double slice_depth, slice_offset, spacing2, offset2;
    int radial;
    // References, not copies, so a families_t must not outlive the lists it was built from.
    const std::vector<double>& depths1;
    const std::vector<double>& depths2;

    explicit families_t(prop_manager& props)
        : waffle(props.get<bool>("is_waffle")),
          slice_depth(props.get<double>("slice_depth")),
          slice_offset(props.get<double>("slice_offset")),
          radial(props.get<int>("radial_slices")),
          depths1(props.get<std::vector<double>>("depths1")),
          depths2(props.get<std::vector<double>>("depths2")) {
        const double waffle_offset = props.get<double>("waffle_offset");
        const double waffle_depth = props.get<double>("waffle_depth");
        // HUGE_VAL marks a waffle setting that was not given; the second family then takes the
        // first one's spacing or offset.
        spacing2 = waffle_depth == HUGE_VAL ? slice_depth : waffle_depth;
        offset2 = waffle_offset == HUGE_VAL ? slice_offset : waffle_offset;
    }
};

// The first family comes first in the result, and numbering starts again at 1 in the second, so a
// waffle's slices are told apart by the labels Z and Y. A path takes precedence over the radial
// setting, and plain stacking is what remains.
slice_list_t make_slice_set(const abb_tree_t<3, 2>& model, prop_manager& props, const mat_t<3>& frame,
                            path_tessellator_t* path, const slice_watch_t& watch) {
    const families_t f(props);
    slice_list_t result = slice_stacked(model, f.waffle ? "Z" : "", frame, f.depths1, f.slice_depth,
                                        f.slice_offset, true, props, watch);
    if (!f.waffle) return result;
    slice_list_t second;
    if (path) {
        second = slice_spline(model, "Y", frame, f.depths2, f.spacing2, f.offset2, *path, props, watch);
    } else if (f.radial != 0) {
        second = slice_radial(model, props, "Y", frame, f.depths2, watch);
    } else {
        // Exchanging the two columns makes the second family cut along the first one's y axis,
        // with the stacking direction as its own y. Both families share the x axis.
        mat_t<3> swapped = frame;
        swapped.set_column(1, frame.column(2));
        swapped.set_column(2, frame.column(1));
        second = slice_stacked(model, "Y", swapped, f.depths2, f.spacing2, f.offset2, false, props, watch);
    }
    result.insert(result.end(), second.begin(), second.end());
    return result;
}

}  // namespace

// An invalid path is passed on as none, so the second family falls back to the radial or stacked
// kind instead of failing.
slice_list_t make_slices_with_tessellator(const abb_tree_t<3, 2>& model, prop_manager& props, mat_t<3> frame,
                                          path_tessellator_t& path, const slice_watch_t& watch) {
    return make_slice_set(model, props, frame, path.valid() ? &path : nullptr, watch);
}

// Estimates the work of a slice set without cutting it. A triangle gives at most one segment per
// plane, so the triangles met by the planes, summed over them, bound the points of the closed
// outlines. The order of choices for the second family has to match make_slice_set.
double section_points_bound(const abb_tree_t<3, 2>& model, prop_manager& props, const mat_t<3>& frame,
                            path_tessellator_t* path, double others) {
    if (model.box().empty()) return 0;
    const families_t f(props);
    const vec3 n = frame.column(2);
    double bound = plane_crossings(
        model, n, stacked_positions(model, n, f.depths1, f.slice_depth, f.slice_offset, true, props));
    if (!f.waffle) return bound;
    const std::vector<vec2>& spline = props.get<std::vector<vec2>>("spline_points");
    // A path that is passed in decides by its own validity, as in make_slices_with_tessellator;
    // without one the spline points decide, as in make_slices.
    if (path ? path->valid() : spline.size() >= 2) {
        // The triangles each plane along the path meets (by their boxes: a
        // query of the tree, not a cut), as slice_spline lays the planes.
        std::optional<catmull_rom_tessellator_t> own;
        // The tessellator sits in own, declared outside the condition, so that path still points
        // to a living object in the loop below.
        if (!path) path = &own.emplace(spline, frame);
        check_spacing(f.spacing2, "slice_spline");
        std::vector<const abb_leaf_t<3, 2>*> leaves;
        for (const auto& [s, plane] : path_planes(model, f.depths2, f.spacing2, f.offset2, *path, props)) {
            const double c = dot(plane.normal, plane.point);
            leaves.clear();
            // A slab of no thickness finds the triangles that reach the plane itself.
            model.intersect_slab(plane.normal, c, c, leaves);
            bound += static_cast<double>(leaves.size());
        }
        return bound;
    }
    // Radial planes are not laid out here: the count is others planes, each taken to meet every
    // triangle of the model.
    if (f.radial != 0) return bound + others * static_cast<double>(model.leaves.size());
    // Column 1 is the normal that make_slice_set's swapped frame uses for this family.
    const vec3 up = frame.column(1);
    return bound +
           plane_crossings(model, up,
                           stacked_positions(model, up, f.depths2, f.spacing2, f.offset2, false, props));
}

slice_list_t make_slices(const abb_tree_t<3, 2>& model, prop_manager& props, mat_t<3> frame,
                         const slice_watch_t& watch) {
    const std::vector<vec2>& spline = props.get<std::vector<vec2>>("spline_points");
    if (props.get<bool>("is_waffle") && spline.size() >= 2) {
        // The tessellator lives on the stack and is passed by pointer, so it has to be created in
        // the same scope as the call that uses it.
        catmull_rom_tessellator_t path(spline, frame);
        return make_slice_set(model, props, frame, &path, watch);
    }
    return make_slice_set(model, props, frame, nullptr, watch);
}

}  // namespace slicer
}  // namespace corvel
