// Placement of parts on sheets. A layout is one list of placements per sheet.
#pragma once

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <box2d/b2_world_callbacks.h>
#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/hash.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"

class b2World;

namespace corvel {

// One part on a sheet: the part's box min corner goes to position, then the
// part turns by angle degrees about it. polygons are extra regions in the
// part's own frame relative to its box min corner (not its outlines).
struct LayoutInfo {
    vec_t<2, double> position;
    double angle = 0;
    boost::shared_ptr<part_t> part;
    polygons_t polygons;

    LayoutInfo(const vec_t<2, double>& position_, const double& angle_, boost::shared_ptr<part_t> part_,
               const polygons_t& polygons_)
        : position(position_), angle(angle_), part(std::move(part_)), polygons(polygons_) {}
};

using layout_t = std::vector<std::vector<LayoutInfo>>;

// The settings of the physics-driven layout, advanced and in group 3, with
// change reporting on.
void register_layout_props(prop_manager& props);

// ---- Physics-driven layout ----
// Each sheet is a Box2D world scaled so that the sheet's longer side is 10
// units. A body's origin is its part's box min corner; its fixtures are the
// part's convex pieces.

using frames_t = std::vector<layout_t>;
using part_ptr = boost::shared_ptr<part_t>;

// Collision categories of the sheet's bodies.
enum : unsigned short {
    wall_category = 2,
    lid_category = 4,
    falling_category = 8,
    settled_category = 16,
};

// One layout run: the settings, the scale, the pieces of every part and one
// world per sheet. The references point into the property manager.
struct layout_state_t {
    const double& slow_threshold;
    const double& slow_angular_threshold;
    const int& slow_count;
    const double& offset;
    const int& steps_per_frame;
    const double& overlap_threshold;
    double scale = 1;
    double width = 0, height = 0;  // world units
    std::unordered_map<part_ptr, polygons_t, hash_t> convex;
    std::vector<b2World*> worlds;  // owned
    std::vector<std::unordered_map<part_ptr, b2Body*, hash_t>> parts;
    std::unordered_map<b2Body*, int> slow_steps;
    int step = 0;
    std::unordered_set<part_ptr, hash_t> oversize;
    // Whether settling appends a frame every steps_per_frame steps; without,
    // the frames hold the last layout alone, as many frames of every placed
    // part grow with the steps times the parts.
    bool replay = true;
    // The work done, in steps of a sheet of few bodies (each body of a
    // sheet adds 1/128 of one to its steps; each part tried on a sheet one),
    // and the most the run may do.
    double work = 0;
    double max_work = 0;

    // Reads the six settings; refuses fewer than one step per frame.
    layout_state_t(const prop_manager& props, double sheet_width, double sheet_height);
    ~layout_state_t();
    layout_state_t(const layout_state_t&) = delete;
    layout_state_t& operator=(const layout_state_t&) = delete;

    // Opens a sheet with its walls, floor and lid; returns its index.
    int add_page();
};

// Deletes every world with its bodies and clears the maps.
void destroy_layout_state(layout_state_t& s);

// A dynamic body at (x, y) with the part's pieces as fixtures (category 1);
// pieces Box2D would weld below a triangle are left out.
b2Body* create_part_body(layout_state_t& s, int page, double x, double y, const part_ptr& part);
void DestroyBody(layout_state_t& s, int page, part_t* part);
std::vector<part_ptr> parts_on_page(const layout_state_t& s, int page);
// Sets category, mask and group on every fixture of the body.
void set_category(b2Body* body, unsigned short category, unsigned short mask, short group);
// World box of the part's outlines as placed by the body.
box_t<2, double> tight_box(const layout_state_t& s, b2Body* body);
// World box of the body's polygon fixtures.
box_t<2, double> fixture_box(b2Body* body);
// Moves the body straight down onto the first settled part or the floor
// below it, to within tolerance, without simulating.
void drop_body(b2World* world, b2Body* body, double tolerance);
// Whether the chord from vertex k0 to vertex k1 of the counter-clockwise
// polygon runs inside it.
bool segment_inside_polygon(const polygon_t& poly, int k0, int k1);

class MyRayCastCallback : public b2RayCastCallback {
public:
    float fraction = 1;
    ~MyRayCastCallback() override;
    float ReportFixture(b2Fixture* fixture, const b2Vec2& point, const b2Vec2& normal,
                        float fraction) override;
};

class MyQueryCallback : public b2QueryCallback {
public:
    b2Fixture* fixture = nullptr;
    int state = 1;  // 3 once a settled part was met
    ~MyQueryCallback() override;
    bool ReportFixture(b2Fixture* fixture) override;
};

// Whether Box2D keeps the points as a polygon of at least three corners.
bool fits_box2d_polygon(const polygon_t& piece);

// Convex decomposition: fills the part's convex pieces (world units, not
// expanded) in s.convex and its convex_pieces (expanded, part units).
void decompose_part(layout_state_t& s, const part_ptr& part);
// Fills shallow notches and merges edges between nearly straight turns.
void simplify_part_outline(polygon_t& poly);
// Convex pieces of the polygons, each taken from the back of the list.
polygons_t convexDecompExperimental(polygons_t work);
polygons_t convexDecompExperimental(const polygon_t& poly);
// Fans of at most eight points sharing the first vertex.
polygons_t split_convex_polygon(const polygon_t& c);
bool is_convex(const polygon_t& c);

// Settling and frames.
void simulate_page(layout_state_t& s, int page, int steps, frames_t& out);
std::unordered_map<part_ptr, std::vector<part_ptr>, hash_t> candidate_overlaps(
    const layout_state_t& s, int page, const std::vector<part_ptr>& list);
// Overlap of the two parts' outer outlines in a's frame (sheet units,
// relative to a's box min corner); empty below the overlap threshold.
polygons_t overlap_polygons(const layout_state_t& s, b2Body* a, b2Body* b);
std::vector<part_ptr> remove_overlapping_parts(layout_state_t& s);
void export_layout_frame(frames_t& out, const layout_state_t& s, bool with_overlaps);

// What a run of the physics-driven layout keeps, and how long it nests.
// Each new sheet is offered every part still left, so the work grows with the
// sheets times the parts: a 52-in torus in 16 x 12 in sheets took minutes.
// Past max_work (20 to 30 s of processor time, as the machine is loaded)
// the parts still left are packed by their boxes, as the simple layout does,
// on sheets after the nested ones.
struct layout_effort_t {
    // The frames of the settling for a viewer; without, the layout alone.
    bool replay = true;
    double max_work = 3000000;
    // The spacing kept about each part packed by its box.
    double spacing = 0;
    // Filled by the run: the parts packed by their boxes.
    std::vector<part_ptr>* boxed = nullptr;
};

// Nests the parts on sheets of width x height by dropping them into a box and
// letting them settle. Returns the frames; the last one is the layout.
frames_t layout_parts_box2d(std::vector<part_ptr> parts, double width, double height, prop_manager& props,
                            const layout_effort_t& effort = {});
void trial_fill(layout_state_t& s, int page, frames_t& out, std::vector<part_ptr>& remaining_parts);

}  // namespace corvel
