// The least sizes a cut keeps: a part smaller than a speck, thinner than a
// sliver or a text lower than a laser marks, a dovetail between split
// pieces and the room around parts on a sheet; and the lengths the default
// spline path is laid and measured by. Each is a physical size,
// fixed here in inches and converted once by the run's unit, so the unit a
// model is read in changes no verdict and no joint (issue 179).
#pragma once

#include "ExternalLibraries/Corvel/base/src/prop_manager.h"

namespace corvel::slicer {

namespace inches {
inline constexpr double speck_area = 0.01;        // square inches: smaller parts are specks
inline constexpr double least_width = 0.02;       // thinner parts break as they are cut
inline constexpr double least_text = 0.02;        // lower capitals a laser does not mark legibly
inline constexpr double text_clearance = 0.005;   // about the width a laser's cut burns
inline constexpr double dovetail = 1.0;           // the joints between split pieces
inline constexpr double point_spacing = 0.02;     // outline points closer are merged in the plans
inline constexpr double part_spacing = 0.0625;    // half the gap between parts on a sheet
inline constexpr double sheet_margin = 5 / 25.4;  // 5 mm clear of every sheet edge
inline constexpr double crumb_area = 1e-4;        // square inches: notching drops smaller pieces
inline constexpr double path_bend = 0.2;          // the default spline path's S leaves its diagonal by this
inline constexpr double arc_tolerance = 0.001;    // the spline path's length is measured this closely
}  // namespace inches

// The sizes above in the run's unit; the kerf, when wider, is the least
// width and the clearance of a text.
struct cut_sizes_t {
    double speck_area;
    double least_width;
    double least_text;
    double text_clearance;
    double dovetail;
    double point_spacing;
    double part_spacing;
    double sheet_margin;
    double crumb_area;
    double path_bend;
    double arc_tolerance;
};

// The sizes for a run whose unit is units_per_inch to the inch (25.4 for
// mm). Throws data_error unless units_per_inch is a positive finite number
// and the kerf a finite one.
cut_sizes_t cut_sizes(double units_per_inch, double kerf);

// The sizes for the settings' unit, whose points (72 to the inch)
// "unit_conversion" gives when the application declared it (else the unit
// is the inch), and their "kerf". Throws data_error as above.
cut_sizes_t cut_sizes(const prop_manager& props);

}  // namespace corvel::slicer
