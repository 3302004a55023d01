// Convex pieces of flat parts for the physics-driven layout.
#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/segment.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"

namespace corvel {

namespace {

using vec2 = vec_t<2, double>;

// Positive when b turns left of a, zero when they are parallel.
double cross2(const vec2& a, const vec2& b) { return a[0] * b[1] - a[1] * b[0]; }

// One pass: appends the convex fan from vertex 0 and pushes the pockets.
void decomp_pass(const polygon_t& p, polygons_t& pieces, polygons_t& work) {
    const int n = static_cast<int>(p.size());
    // Vertices 0 and 1 are taken as given; the fan then grows greedily by later vertices in
    // outline order.
    std::vector<int> cur = {0, 1};
    for (int K = 2; K < n; ++K) {
        const vec2& t = p[cur[cur.size() - 2]];
        const vec2& m = p[cur.back()];
        const vec2& k = p[K];
        // The three products keep the closed fan turning left or straight at its last vertex, at
        // the new one and at vertex 0. The two segment tests keep the new side and the closing
        // side inside the outline.
        if (cross2(m - t, k - m) >= 0 && cross2(k - m, p[0] - k) >= 0 && cross2(p[0] - k, p[1] - p[0]) >= 0 &&
            segment_inside_polygon(p, cur.back(), K) && segment_inside_polygon(p, K, 0))
            cur.push_back(K);
    }
    if (!(cur.size() >= 3))
        assertion_failed("convexDecompExperimental", __FILE__, __LINE__, "cur_list.size() >= 3");
    polygon_t piece;
    for (int i : cur) piece.push_back(p[i]);
    pieces.push_back(piece);
    for (std::size_t i = 0; i < cur.size(); ++i) {
        const int prev = i == 0 ? cur.back() : cur[i - 1];
        // Counts the outline steps that this side of the piece spans; 1 is a side of the polygon
        // itself, more cuts off a pocket. With n = 6 and cur = 0, 1, 3, 4, the side 1-3 leaves the
        // pocket 1, 2, 3 and the closing side 4-0 leaves 4, 5, 0.
        const int c = (n + cur[i] - prev) % n;
        if (c >= 2) {
            polygon_t pocket;
            for (int j = 0; j <= c; ++j) pocket.push_back(p[(prev + j) % n]);
            work.push_back(pocket);
        }
    }
}

}  // namespace

// Expects a counterclockwise outline. First the segment must leave k0 towards the interior, then
// it must meet none of the sides that don't touch its ends.
bool segment_inside_polygon(const polygon_t& poly, int k0, int k1) {
    const int n = static_cast<int>(poly.size());
    if (!(0 <= std::min(k0, k1) && std::max(k0, k1) < n))
        assertion_failed("segment_inside_polygon", __FILE__, __LINE__, "0 <= min(k0,k1) && max(k0,k1) < n");
    if (k1 == (k0 + 1) % n || k0 == (k1 + 1) % n) return true;
    const vec2& a = poly[k0];
    const vec2& prev = poly[(k0 + n - 1) % n];
    const vec2& next = poly[(k0 + 1) % n];
    const vec2& c = poly[k1];
    const vec2 d = a - prev;
    const double theta_next = std::atan2(cross2(d, next - a), dot(d, next - a));
    const double theta_c = std::atan2(cross2(d, c - a), dot(d, c - a));
    // Both angles are measured from the direction of arrival at k0, and the interior lies between
    // the next side and the way back. In a unit square, from (1,0), the next side is at 90 degrees
    // and the diagonal to (0,1) at 135, so it passes.
    if (theta_next >= theta_c) return false;
    for (int i = 0; i < n; ++i) {
        const int g = i == 0 ? n - 1 : i - 1;
        // Sides ending at k0 or k1 meet the segment there anyway and would make every test fail.
        if (g == k0 || g == k1 || i == k0 || i == k1) continue;
        vec2 x;
        if (intersect_segments(a, c, poly[g], poly[i], x) != 0) return false;
    }
    return true;
}

void simplify_part_outline(polygon_t& poly) {
    // Notches: remove the shallowest inward corners within a tenth of the area.
    double budget = 0.1 * poly_area(poly);
    while (poly.size() > 3) {
        const int n = static_cast<int>(poly.size());
        int best = -1;
        double best_l = 0;
        for (int j = 0; j < n; ++j) {
            const vec2& a = poly[(j + n - 1) % n];
            const vec2& b = poly[j];
            const vec2& c = poly[(j + 1) % n];
            // Zero for a straight corner, positive for an inward one and twice the area of the
            // triangle cut off there: (0,0), (1,1), (2,0) gives 1 * 1 - (-1) * 1 = 2. Straight
            // corners therefore go first and cost no budget.
            const double l = (c[0] - b[0]) * (b[1] - a[1]) - (c[1] - b[1]) * (b[0] - a[0]);
            if (l >= 0 && l < budget && (best < 0 || l < best_l)) {
                best = j;
                best_l = l;
            }
        }
        if (best < 0) break;
        poly.erase(poly.begin() + best);
        budget -= best_l;
    }
    // Bevels: merge an edge between two nearly straight convex turns into
    // the corner where its neighbours meet.
    while (poly.size() >= 4) {
        const int n = static_cast<int>(poly.size());
        // The longest detour accepted, about 1.02 times the edge. It is reached when the new
        // corner stands a fifth of half the edge's length above its middle.
        double best = std::hypot(1.0, 0.2);
        int best_h = -1;
        vec2 best_x;
        for (int h = 0; h < n; ++h) {
            const vec2& p0 = poly[h];
            const vec2& p1 = poly[(h + 1) % n];
            const vec2& p2 = poly[(h + 2) % n];
            const vec2& p3 = poly[(h + 3) % n];
            if (!(cross2(p1 - p0, p2 - p1) >= 0 && cross2(p2 - p1, p3 - p2) >= 0)) continue;
            vec2 x;
            try {
                x = intersect_lines(p0, p1, p2, p3);
            } catch (const degeneracy_error&) {
                continue;
            }
            // Compares the way through the new corner with the edge it replaces. An edge of length
            // 2 with the corner 0.1 above its middle gives about 1.005 and is merged; a
            // right-angled symmetric bevel gives about 1.41 and stays.
            const double r = (length(x - p1) + length(p2 - x)) / length(p2 - p1);
            if (r < best) {
                best = r;
                best_h = h;
                best_x = x;
            }
        }
        if (best_h < 0) break;
        // The corner is written before the erase because the second index can wrap: with n = 5 and
        // best_h = 3 they are 4 and 0, and erasing 0 first would shift the other.
        poly[(best_h + 1) % n] = best_x;
        poly.erase(poly.begin() + (best_h + 2) % n);
    }
}

// Works through a list of polygons: a pass takes one convex piece out and puts the pockets around
// it back. A piece has at least three corners, so a pocket has fewer vertices than its polygon and
// the list runs out.
polygons_t convexDecompExperimental(polygons_t work) {
    polygons_t pieces;
    while (!work.empty()) {
        // Taken out before the pass pushes more onto the list.
        const polygon_t poly = std::move(work.back());
        work.pop_back();
        if (!(poly.size() >= 3))
            assertion_failed("convexDecompExperimental", __FILE__, __LINE__, "poly.size() >= 3");
        // Drops flat pockets and clockwise loops, for which the left-turn tests of the pass don't
        // hold.
        if (signed_poly_area(poly) <= 0) continue;
        decomp_pass(poly, pieces, work);
    }
    return pieces;
}

polygons_t convexDecompExperimental(const polygon_t& poly) {
    return convexDecompExperimental(polygons_t{poly});
}

polygons_t split_convex_polygon(const polygon_t& c) {
    const int n = static_cast<int>(c.size());
    if (!(n >= 3)) assertion_failed("split_convex_polygon", __FILE__, __LINE__, "n >= 3");
    const int limit = 8;
    const int count = (n + 3) / 6;
    const int I = (n + count - 3) / count;
    const int size = I + 1;
    if (!(size < limit)) assertion_failed("split_convex_polygon", __FILE__, __LINE__, "size < limit");
    const int small = count * I - n + 2;
    if (!(0 <= small && small < count))
        assertion_failed("split_convex_polygon", __FILE__, __LINE__, "0 <= small && small < count");
    polygons_t fans;
    int start = 1;
    for (int j = 0; j < count; ++j) {
        const int L = j < small ? size : size + 1;
        polygon_t fan = {c[0]};
        for (int i = 0; i <= L - 2; ++i) fan.push_back(c[start + i]);
        fans.push_back(fan);
        // Steps back to the last vertex used, so neighbouring fans share the edge from vertex 0 to
        // it and leave no gap.
        start += L - 2;
    }
    if (!(start == n - 1)) assertion_failed("split_convex_polygon", __FILE__, __LINE__, "start == n-1");
    return fans;
}

// Expects counterclockwise order and tests the turn at each corner; right turns up to a millionth
// of a radian pass as rounding.
bool is_convex(const polygon_t& c) {
    const std::size_t n = c.size();
    for (std::size_t j = 0; j < n; ++j) {
        const vec2& a = c[j];
        const vec2& b = c[(j + 1) % n];
        const vec2& d = c[(j + 2) % n];
        if (std::atan2(cross2(b - a, d - b), dot(b - a, d - b)) < -1e-6) return false;
    }
    return true;
}

bool fits_box2d_polygon(const polygon_t& piece) {
    if (piece.size() < 3 || piece.size() > b2_maxPolygonVertices) return false;
    // Box2D welds points nearer than half a linear slop and needs a hull of
    // three with some area; it aborts the process otherwise.
    const float weld = 0.5f * b2_linearSlop;
    // Repeats the welding in float, as Box2D will see the points, so that the count and the area
    // below are those of the hull it would build.
    std::vector<b2Vec2> kept;
    for (const vec2& p : piece) {
        const b2Vec2 v(static_cast<float>(p[0]), static_cast<float>(p[1]));
        bool unique = true;
        for (const b2Vec2& k : kept)
            if (b2DistanceSquared(v, k) < weld * weld) unique = false;
        if (unique) kept.push_back(v);
    }
    if (kept.size() < 3) return false;
    double area = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const b2Vec2& a = kept[i];
        const b2Vec2& b = kept[(i + 1) % kept.size()];
        area += double(a.x) * b.y - double(b.x) * a.y;
    }
    return std::fabs(area) / 2 > 1e-5;
}

void decompose_part(layout_state_t& s, const part_ptr& part) {
    polygons_t outlines;
    // The first outline is taken whatever its sign, later ones if their area is positive. Holes
    // are thus left out, and the physics treats a part as solid there.
    for (std::size_t i = 0; i < part->polygons.size(); ++i)
        if (i == 0 || signed_poly_area(part->polygons[i]) > 0) outlines.push_back(part->polygons[i]);
    // One origin for bodies, pieces and overlaps: the part's box min corner.
    const vec2 m = part->box.min;
    for (polygon_t& poly : outlines)
        for (vec2& p : poly) p = (p - m) * s.scale;

    polygons_t final_convex_decomp;
    for (polygon_t& poly : outlines) {
        simplify_part_outline(poly);
        const polygons_t whole = polygon_union(polygons_t{poly});
        polygons_t pieces;
        for (const polygon_t& c : convexDecompExperimental(whole))
            for (const polygon_t& fan : split_convex_polygon(c)) {
                polygon_t tidy = simplify_polygon(fan, 1e-4);
                // Slivers that Box2D can't take are dropped here; the coverage check below limits
                // how much may be lost that way.
                if (fits_box2d_polygon(tidy)) pieces.push_back(std::move(tidy));
            }
        for (const polygon_t& c : pieces)
            if (!is_convex(c))
                assertion_failed("convexDecompExperimental", __FILE__, __LINE__, "is_convex(c)");
        const double area = signed_poly_area(whole);
        const double uncovered = signed_poly_area(polygon_difference(whole, pieces));
        // Up to a thousandth of the simplified outline may stay uncovered, for example 0.004 of an
        // area of 4.
        if (!(uncovered <= 1e-3 * area))
            assertion_failed("convexDecompExperimental", __FILE__, __LINE__, "uncovered <= 1e-3*area");
        final_convex_decomp.insert(final_convex_decomp.end(), pieces.begin(), pieces.end());
    }

    polygons_t expanded;
    for (const polygon_t& piece : final_convex_decomp) {
        // The margin is added in the simulation's scale and the result then divided back to the
        // part's unit. These pieces still lie relative to the box's min corner.
        polygon_t e = polygon_offset_miter(piece, s.offset, 2.0);
        for (vec2& p : e) p = p * (1 / s.scale);
        expanded.push_back(std::move(e));
    }
    part->convex_pieces = std::move(expanded);
    if (final_convex_decomp.empty())
        assertion_failed("layout_parts_box2d", __FILE__, __LINE__, "final_convex_decomp.size()");
    // Keeps the pieces without the margin, in simulation scale. The bodies' fixtures and the
    // driver's size checks are made from them.
    s.convex[part] = std::move(final_convex_decomp);
}

}  // namespace corvel
