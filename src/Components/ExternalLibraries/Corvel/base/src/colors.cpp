/*
 * Keeps a fixed colour table and two linear scans over caller-supplied lists, neither changing its
 * input.
 */
#include "ExternalLibraries/Corvel/base/src/colors.h"

namespace corvel {

// Filled during static initialization, so initializers in other source files cannot rely on it.
const std::vector<vec_t<3, double>> standard_colors = {
    {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
};

bool has_color(const vec_t<3, double>& color, const std::vector<vec_t<3, double>>& colors) {
    for (const auto& c : colors)
        if (c == color) return true;
    return false;
}

std::vector<vec_t<3, double>> colors_without(const std::vector<vec_t<3, double>>& colors,
                                             const vec_t<3, double>& color) {
    std::vector<vec_t<3, double>> result;
    // Drops every equal entry, so {red, blue, red} without red gives {blue}.
    for (const auto& c : colors)
        if (!(c == color)) result.push_back(c);
    return result;
}

}  // namespace corvel
