/*
 * Inverts 2 x 2 matrices in closed form and folds polygon points into one box.
 */
#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

mat_t<2> inv(const mat_t<2>& m) {
    const double a = m(0, 0), b = m(0, 1), c = m(1, 0), e = m(1, 1);
    const double d = a * e - b * c;
    CORVEL_ASSERT(d);
    const double r = 1.0 / d;
    mat_t<2> result;
    // Swapped diagonal, negated off-diagonal, scaled by r: rows (4, 2), (1, 1) have d = 2 and give
    // (0.5, -1), (-0.5, 2).
    result(0, 0) = e * r;
    result(0, 1) = -b * r;
    result(1, 0) = -c * r;
    result(1, 1) = a * r;
    return result;
}

box_t<2, double> bounding_box(const std::vector<std::vector<vec_t<2, double>>>& polygons) {
    box_t<2, double> box;
    // Empty polygons add nothing; the first point found sets both corners.
    for (const auto& polygon : polygons)
        for (const auto& p : polygon) box.enlarge(p);
    return box;
}

}  // namespace corvel
