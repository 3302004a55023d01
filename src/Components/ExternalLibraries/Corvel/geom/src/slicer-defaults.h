#pragma once

// The defaults of the slicer's settings that a document's slice parameters
// hold as well, in inches (filter_area in square inches). The slicer
// registers its settings with them and the slice parameters start from them,
// so a sheet is 16 x 12 x 0.155 in and the kerf 0 whichever of the two is
// asked: each value is written here alone. The document copies its values
// over the registered ones before every run.

namespace corvel::slicer::defaults {

inline constexpr bool is_check_thinness = false;
inline constexpr bool is_outline = true;
inline constexpr bool split_large_parts = false;
inline constexpr double filter_area = 0.0;
inline constexpr double kerf = 0.0;
inline constexpr double slice_offset = 0.0;
inline constexpr double stock_width = 16.0;
inline constexpr double stock_height = 12.0;
inline constexpr double stock_depth = 0.155;
inline constexpr double biscuit_diameter = 0.045;

}  // namespace corvel::slicer::defaults
