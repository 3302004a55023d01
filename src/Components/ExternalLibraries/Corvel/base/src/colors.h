// The standard colour table of part polylines and the colour-list helpers
// with which the plotting picks what to draw.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// Red, green, blue, yellow, magenta, cyan, in this order (components 0 or 1).
extern const std::vector<vec_t<3, double>> standard_colors;

// True when some entry equals the colour exactly in all three components.
bool has_color(const vec_t<3, double>& color, const std::vector<vec_t<3, double>>& colors);

// A new list of the entries that differ from the colour (exact comparison),
// in their order.
std::vector<vec_t<3, double>> colors_without(const std::vector<vec_t<3, double>>& colors,
                                             const vec_t<3, double>& color);

}  // namespace corvel
