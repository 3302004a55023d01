/*
 * Declares the tuning values of the physics-driven layout, each with its default and help text,
 * through one helper that gives them the same group and flags.
 */
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"

namespace corvel {

namespace {

// T has to match the type layout_state_t uses for the setting, int for the two counts and double
// for the rest, because that struct keeps references to the stored values.
template <class T>
void add_layout_prop(prop_manager& props, const char* name, T value, const char* info) {
    auto p = props.add_prop<T>(name, value, true);
    p->group = 3;
    p->advanced = true;
    p->set_info(info);
}

}  // namespace

void register_layout_props(prop_manager& props) {
    add_layout_prop<double>(props, "layout_slow_threshold", 0.01,
                            "in physics-based layout, speed threshold for when a body should be frozen");
    add_layout_prop<double>(
        props, "layout_slow_angular_threshold", 0.01,
        "in physics-based layout, angular speed threshold for when a body should be frozen");
    add_layout_prop<int>(
        props, "layout_slow_count", 10,
        "in physics-based layout, number of steps an object has to be slow before it is frozen");
    add_layout_prop<double>(
        props, "layout_offset", 0.005,
        "in physics-based layout, amount to expand each polygon in the convex decomposition");
    // layout_state_t refuses a value below one.
    add_layout_prop<int>(props, "layout_steps_per_frame", 20,
                         "in physics-based layout, number of simulation steps to take between exporting a "
                         "visualization frame");
    add_layout_prop<double>(props, "overlap_threshold", 1e-06, "area threshold for which to count overlaps.");
}

}  // namespace corvel
