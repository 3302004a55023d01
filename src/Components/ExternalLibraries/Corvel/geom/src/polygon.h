// Plane polygons of the flat-part side of the fabrication library: measures,
// inside tests, line crossings, chaining of loose segments into loops,
// splitting by winding number or parity, Booleans, offsets and simplification.
//
// A polygon is closed implicitly (no repeated closing vertex is produced);
// outer boundaries run counter-clockwise, holes clockwise. Edge k runs from
// vertex k-1 to vertex k, edge 0 from the last vertex. Failed checks throw
// data_error through assertion_failed.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/intervals.h"

namespace corvel {

using polygon_t = std::vector<vec_t<2, double>>;
using polygons_t = std::vector<polygon_t>;

// The oriented line of points x with dot(normal, x) == dot.
struct edge_line_t {
    vec_t<2, double> normal;
    double dot = 0;
};

// Signed area, positive for counter-clockwise order; a repeated closing
// vertex is ignored. The list form sums the signed areas.
double signed_poly_area(const polygon_t& poly);
double signed_poly_area(const polygons_t& polys);
double poly_area(const polygon_t& poly);
// Absolute value of the summed signed area, so holes subtract.
double poly_area(const polygons_t& polys);

// Whether query's first vertex lies inside poly (crossing parity).
bool inside_polygon(const polygon_t& query, const polygon_t& poly);
// Even-odd inside test over every edge of the list.
bool inside_polygons(const polygons_t& polys, const vec_t<2, double>& point);
// The box of the polygon's points (empty for none).
box_t<2, double> polygon_box(const polygon_t& poly);
// The box's min corner is inside and no edge touches or crosses the box.
bool box_inside_polygons(const polygons_t& polys, const box_t<2, double>& box);
// Whether the segment a..b ends in the box or crosses one of its sides: an
// edge box_inside_polygons finds in the box.
bool segment_meets_box(const vec_t<2, double>& a, const vec_t<2, double>& b, const box_t<2, double>& box);

// Nearest boundary point; fails "poly.size() > 1" for under two vertices.
vec_t<2, double> polygon_closest_point(const polygon_t& poly, const vec_t<2, double>& point);
vec_t<2, double> polygons_closest_point(const polygons_t& polys, const vec_t<2, double>& point);

// Crossings of the line (origin, unit direction) with the polygon's edges in
// edge order, an even count; a line along an edge is nudged sideways. Fails
// "poly.size() > 2" for under three vertices.
std::vector<vec_t<2, double>> polygon_line_intersection_helper(const polygon_t& poly,
                                                               const vec_t<2, double>& origin,
                                                               const vec_t<2, double>& direction);

// Where the line (origin, unit direction) runs inside the polygon, or inside
// the list by parity, as sorted parameter intervals along the line.
interval_list polygon_line_intervals(const polygon_t& poly, const vec_t<2, double>& origin,
                                     const vec_t<2, double>& direction);
interval_list polygon_line_intervals(const polygons_t& polys, const vec_t<2, double>& origin,
                                     const vec_t<2, double>& direction);

// Meeting point of two lines; fails "d" (through inv) when they are parallel.
vec_t<2, double> intersect(const edge_line_t& a, const edge_line_t& b);

// A tree over every edge of every polygon of two vertices or more; leaf
// index = the edge's position in the numbering of the whole list.
boost::shared_ptr<abb_tree_t<2, 1>> polygon_segment_tree(const polygons_t& polys);

// Chains undirected segments into closed polygons by pairing nearby ends.
// Throws data_error when an end finds no partner.
polygons_t lines_to_polygons(const std::vector<segment_t<2>>& segments);
// Chains directed segments, each end to the start that turns sharpest right.
polygons_t lines_to_polygons_parity(const std::vector<segment_t<2>>& segments);

// Boundary of the area whose winding number exceeds depth. Works on a
// slightly perturbed copy (fixed seed, so repeated calls agree exactly).
polygons_t split_polygons(polygons_t polys, int depth);
// Boundary of the even-odd area.
polygons_t split_polygons_parity(const polygons_t& polys);

polygons_t polygon_union(const polygons_t& polys);
polygons_t polygon_intersection(const polygons_t& a, const polygons_t& b);
// With near, the polygons of b clear of a's box are left out of the work
// (after the jitter, drawn over all of them): the same result, in time of
// those near a, for a small a less many polygons about.
polygons_t polygon_difference(const polygons_t& a, const polygons_t& b, bool near = false);

// Moves every edge by d along its right-hand normal (outward for a
// counter-clockwise polygon). Vertex mode keeps the vertex count; line mode
// drops edges that vanish and may return an empty polygon. Line mode fails
// "n >= 3" for under three vertices.
polygon_t polygon_offset(const polygon_t& poly, double d, bool line_mode);
polygons_t polygon_offset(const polygons_t& polys, double d, bool line_mode);
// Vertex mode whose moves are capped at max(miter, sqrt 2) * |d|.
polygon_t polygon_offset_miter(const polygon_t& poly, double d, double miter);
polygons_t polygon_offset_miter(const polygons_t& polys, double d, double miter);

// Drops nearly straight vertices and vertices within tol times the larger box
// side of their predecessor.
polygon_t simplify_polygon(const polygon_t& poly, double tol);
// Simplifies each polygon and removes those of tiny area; survivors may be
// reordered.
polygons_t simplify_polygons(const polygons_t& polys, double tol);

}  // namespace corvel
