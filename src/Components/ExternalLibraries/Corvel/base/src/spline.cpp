/*
 * Turns control points into a sampled curve, one cubic span between neighbouring points.
 * catmull_rom_path picks four points for a span and catmull_rom_point evaluates it through the
 * basis matrix, one coordinate at a time.
 */
#include "ExternalLibraries/Corvel/base/src/spline.h"

#include <algorithm>

namespace corvel {

const double catmull_rom_basis[4][4] = {
    {-0.5, 1.5, -1.5, 0.5},
    {1.0, -2.5, 2.0, -0.5},
    {-0.5, 0.0, 0.5, 0.0},
    {0.0, 1.0, 0.0, 0.0},
};

vec_t<2, double> catmull_rom_point(const vec_t<2, double>& p0, const vec_t<2, double>& p1,
                                   const vec_t<2, double>& p2, const vec_t<2, double>& p3, double t) {
    vec_t<2, double> result;
    for (int c = 0; c < 2; ++c) {
        const double p[4] = {p0[c], p1[c], p2[c], p3[c]};
        double r[4];
        for (int i = 0; i < 4; ++i) {
            const double* row = catmull_rom_basis[i];
            r[i] = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3] * p[3];
        }
        // Horner evaluation of the cubic. At t = 0 only r[3] = p1 remains; at t = 1 the basis
        // columns sum to 0, 0, 1, 0, which gives p2.
        result[c] = ((r[0] * t + r[1]) * t + r[2]) * t + r[3];
    }
    return result;
}

std::vector<vec_t<2, double>> catmull_rom_path(const std::vector<vec_t<2, double>>& points, int n) {
    CORVEL_ASSERT(n >= 0);
    std::vector<vec_t<2, double>> result;
    const int count = static_cast<int>(points.size());
    if (count == 0) return result;
    // The first point goes in ahead of the spans, so a single control point yields just itself.
    // Three points with n = 1 need 1 + 2 * 3 = 7 entries.
    result.reserve(1 + static_cast<size_t>(count - 1) * (static_cast<size_t>(n) + 2));
    result.push_back(points[0]);
    // The first and last spans lack an outer neighbour; clamping the index repeats the end point
    // in its place.
    auto at = [&](int i) -> const vec_t<2, double>& { return points[std::clamp(i, 0, count - 1)]; };
    std::vector<vec_t<2, double>> span;
    for (int i = 0; i + 1 < count; ++i) {
        span.clear();
        span.push_back(points[i]);
        for (int j = 1; j <= n + 1; ++j)
            span.push_back(catmull_rom_point(at(i - 1), at(i), at(i + 1), at(i + 2), double(j) / (n + 1)));
        result.insert(result.end(), span.begin(), span.end());
    }
    return result;
}

}  // namespace corvel
