/*
 * Converts the fixed inch sizes to the run's unit, lengths by the units per inch and areas by its
 * square. The overload that takes the settings derives that factor and passes it with the kerf to
 * the numeric one, which checks both before using them.
 */
#include "ExternalLibraries/Corvel/geom/src/cut-sizes.h"

#include <algorithm>
#include <cmath>

#include "ExternalLibraries/Corvel/base/src/error.h"

namespace corvel::slicer {

cut_sizes_t cut_sizes(double units_per_inch, double kerf) {
    // Negated so that NaN, which fails any comparison, is refused together with zero and
    // negatives.
    if (!(units_per_inch > 0) || !std::isfinite(units_per_inch))
        throw data_error(
            format("a unit of %s to the inch is no length unit", short_number(units_per_inch).c_str()));
    if (!std::isfinite(kerf)) throw data_error("the kerf is not a finite number");
    const double u = units_per_inch, area = u * u;
    cut_sizes_t s;
    s.speck_area = inches::speck_area * area;
    s.least_width = std::max(kerf, inches::least_width * u);
    s.least_text = inches::least_text * u;
    s.text_clearance = std::max(kerf, inches::text_clearance * u);
    s.dovetail = inches::dovetail * u;
    s.point_spacing = inches::point_spacing * u;
    s.part_spacing = inches::part_spacing * u;
    s.sheet_margin = inches::sheet_margin * u;
    s.crumb_area = inches::crumb_area * area;
    s.path_bend = inches::path_bend * u;
    s.arc_tolerance = inches::arc_tolerance * u;
    return s;
}

cut_sizes_t cut_sizes(const prop_manager& props) {
    double units_per_inch = 1;
    try {
        // For millimetres the unit holds 72 / 25.4 points, and dividing 72 by that gives back
        // 25.4.
        units_per_inch = 72 / props.get<double>("unit_conversion");
    } catch (const data_error&) {
        // Not declared: the library's own settings are in inches.
    }
    return cut_sizes(units_per_inch, props.get<double>("kerf"));
}

}  // namespace corvel::slicer
