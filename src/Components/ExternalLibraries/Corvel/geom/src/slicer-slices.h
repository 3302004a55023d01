// Cutting the model into slices: the stacked, spline and radial families,
// the cut of one plane, and the small geometric helpers they share.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/plane.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/base/src/segment.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {

// The rectangle centre ± half, counter-clockwise.
polygon_t box_polygon(vec_t<2, double> centre, vec_t<2, double> half);

namespace slicer {

// A slicing path that can be turned into a 3D polyline.
class path_tessellator_t {
public:
    virtual ~path_tessellator_t();
    virtual bool valid() const { return false; }
    // Points along the path, consecutive ones at most step apart.
    virtual void tessellate(double step, std::vector<vec_t<3, double>>& points) = 0;
};

// The Catmull-Rom curve through 2D points, drawn in the plane of the frame's
// first two columns. Keeps references: both must outlive it.
class catmull_rom_tessellator_t : public path_tessellator_t {
public:
    catmull_rom_tessellator_t(const std::vector<vec_t<2, double>>& points, const mat_t<3>& frame);
    bool valid() const override { return true; }
    // A step that is not positive is refused with a data_error.
    void tessellate(double step, std::vector<vec_t<3, double>>& points) override;

private:
    const std::vector<vec_t<2, double>>& m_spline;
    const mat_t<3>& m_frame;
};

// One dovetail joint across a cut line of a split part.
struct connector_t {
    vec_t<2, double> center;
    vec_t<2, double> direction;  // unit, across the cut line
    double size = 0;
    double offcenter = 0;
};

// Each end p mapped to (column 0 · p, column 1 · p).
std::vector<segment_t<2>> project_segments(const mat_t<3>& frame, const std::vector<segment_t<3>>& segments);

// The six points of a connector's dovetail.
polygon_t connector_polygon(const connector_t& c);

// Largest scale, at most max_scale, at which the half box from point
// (length·σ along axis, width·σ to either side) holds no segment of the tree.
double half_box_scale(const abb_tree_t<2, 1>& tree, vec_t<2, double> point, vec_t<2, double> axis,
                      double length, double width, double max_scale);
// The same, also kept clear of the boxes; the axis must be (±1, 0) or (0, ±1).
double half_box_scale(const abb_tree_t<2, 1>& tree, const std::vector<box_t<2, double>>& boxes,
                      vec_t<2, double> point, vec_t<2, double> axis, double length, double width,
                      double max_scale);

// The first part whose polygons contain the point; throws when none does.
boost::shared_ptr<part_t> part_containing(const std::vector<boost::shared_ptr<part_t>>& parts,
                                          vec_t<2, double> point);

// A new slice of the polygons grouped into parts with the gap settings.
// The length unit the application declared ("units"), or none.
std::string units_of(const prop_manager& props);

boost::shared_ptr<slice_t> make_slice(const std::string& label, mat_t<3> frame, int number,
                                      const polygons_t& polygons, prop_manager& props, double depth);

// The section of a model by a plane. Every point is named by the mesh edge
// it lies on, so the loops follow the mesh's own connectivity however close
// their points come. A corner on the plane counts as below it (against the
// normal): an edge in the plane then chains like the edges that cross it.
struct plane_section_t {
    // Closed loops, the closing point not repeated, without repeated
    // consecutive points and at least three points long; for a consistently
    // oriented mesh they run counter-clockwise about the normal around
    // material and clockwise around holes.
    std::vector<std::vector<vec_t<3, double>>> loops;
    // The segments of chains that do not close (a mesh with a boundary).
    std::vector<segment_t<3>> loose;
};
// weld_near false leaves out the welding of corners nearer than 1e-8 of the
// model's size (its box's diagonal), where welds_corners tells the model has
// none.
plane_section_t plane_section(const abb_tree_t<3, 2>& model, const plane_t& plane, bool weld_near = true);
// Whether any two corners of the model lie that near (or may: a model too far
// out to tell): the sections of one that has none are cut without welding,
// which would change nothing.
bool welds_corners(const abb_tree_t<3, 2>& model);

// The section polygons of a plane in the frame's coordinates, even-odd
// resolved; empty when the plane misses the model.
polygons_t section_polygons(const abb_tree_t<3, 2>& model, const plane_t& plane, const mat_t<3>& frame,
                            bool weld_near = true);

// The planes of a family cut at a spacing rather than at given positions,
// over a model reaching from lo to hi along the family's normal: at start +
// k spacing for every k from first to last (none when last < first). start
// centres them on the model and adds the offset, or is symmetric_start when
// that is a number. In doubles, so a count past any int can be told.
struct spaced_planes_t {
    double start = 0, first = 0, last = -1;
    double count() const { return last >= first ? last - first + 1 : 0; }
};
spaced_planes_t spaced_planes(double lo, double hi, double spacing, double offset,
                              double symmetric_start = std::nan(""));

// The radius of the hub a radial slice leaves uncut, per slice of a fan of
// count slices (at the given angles, sorted, or evenly spaced when there are
// none): room for the stock's depth between it and its nearer neighbour. 0
// for a fan of fewer than two.
std::vector<double> radial_hubs(int count, const std::vector<double>& angles, double stock_depth);

// The planes the spline family is cut at, in their order along the path,
// each with its arc length: on every stretch of the sampled path (points,
// as the path tessellator gives them; the first and last prolonged) whose
// normal planes meet the model's box, at the positions (arc lengths,
// sorted) the stretch spans or, with none, at every spacing from offset; a
// plane whose point lies within a tenth of the spacing of the last one kept
// is left out, and so is one whose section of the box is empty or a point
// or a line. The slicer cuts the model at these, and the run's estimate
// counts them. A count of spacings past an int throws a data_error.
std::vector<std::pair<double, plane_t>> spline_planes(const box_t<3, double>& box,
                                                      const std::vector<vec_t<3, double>>& points,
                                                      const std::vector<double>& positions, double spacing,
                                                      double offset);

// Called with each slice as soon as it is cut, before the next plane: what
// it throws ends the slicing there, so a caller that counts what the slices
// hold stops a run past its limits at the slice that passes them. A watch
// that only counts may empty the slice's parts: the slicer reads them no
// more, and a count of a run past the limits then holds one slice at a time.
using slice_watch_t = std::function<void(slice_t&)>;

// A bound, found without cutting, of the outline points the slice set of
// make_slices holds: a family of parallel planes, or of planes along a path,
// counts the triangles each of its planes meets (each gives a section one
// point, unless a loop crosses itself), and a family about an axis, of
// `others` slices, every triangle for each (its hub cut may add points). The
// path is the one make_slices_with_tessellator would be given; null as
// make_slices cuts.
double section_points_bound(const abb_tree_t<3, 2>& model, prop_manager& props, const mat_t<3>& frame,
                            path_tessellator_t* path, double others);

slice_list_t slice_stacked(const abb_tree_t<3, 2>& model, const std::string& label, mat_t<3> frame,
                           std::vector<double> positions, double spacing, double offset, bool first_family,
                           prop_manager& props, const slice_watch_t& watch = {});

slice_list_t slice_spline(const abb_tree_t<3, 2>& model, const std::string& label, mat_t<3> frame,
                          const std::vector<double>& positions, double spacing, double offset,
                          path_tessellator_t& path, prop_manager& props, const slice_watch_t& watch = {});

slice_list_t slice_radial(const abb_tree_t<3, 2>& model, prop_manager& props, const std::string& label,
                          mat_t<3> frame, const std::vector<double>& angles, const slice_watch_t& watch = {});

// The slice set: the first stacked family, then, for waffle slicing, the
// spline, radial or second stacked family.
// The slices of both families go to watch as they are cut.
slice_list_t make_slices_with_tessellator(const abb_tree_t<3, 2>& model, prop_manager& props, mat_t<3> frame,
                                          path_tessellator_t& path, const slice_watch_t& watch = {});
slice_list_t make_slices(const abb_tree_t<3, 2>& model, prop_manager& props, mat_t<3> frame,
                         const slice_watch_t& watch = {});

}  // namespace slicer
}  // namespace corvel
