#include "ExternalLibraries/Corvel/base/src/plane.h"

#include <cmath>

namespace corvel {

double plane_distance(const vec_t<3, double>& q, const plane_t& plane) {
    return std::fabs(dot(plane.normal, q - plane.point)) / length(plane.normal);
}

double plane_signed_distance(const vec_t<3, double>& q, const plane_t& plane) {
    return -dot(plane.normal, q - plane.point) / length(plane.normal);
}

vec_t<3, double> project_to_plane(const plane_t& plane, const vec_t<3, double>& q) {
    const vec_t<3, double>& n = plane.normal;
    return q - n * (dot(n, q - plane.point) / dot(n, n));
}

bool is_intersect_triangle_plane(triangle_t<3> triangle, plane_t plane, segment_t<3>* segment) {
    // The signed distances of plane_signed_distance, with the normal's
    // length taken once per triangle rather than once per vertex.
    const double normal_length = length(plane.normal);
    double s[3];
    double m = 0;
    for (int i = 0; i < 3; ++i) {
        s[i] = -dot(plane.normal, triangle[i] - plane.point) / normal_length;
        m = std::fmax(m, std::fabs(s[i]));
    }
    for (int i = 0; i < 3; ++i)
        if (std::fabs(s[i]) < 1e-11 * m)
            throw degeneracy_error(
                format("is_intersect_triangle_plane: degenerate triangle/plane intersection: %g %g %g", s[0],
                       s[1], s[2]));

    int sigma[3];
    for (int i = 0; i < 3; ++i) sigma[i] = (s[i] > 0) - (s[i] < 0);
    if (sigma[0] == sigma[1] && sigma[1] == sigma[2]) return false;

    // A is the vertex alone on its side; the cut runs from A-C to A-B.
    int A, B, C;
    if (sigma[0] == sigma[1]) {
        A = 2, B = 1, C = 0;
    } else if (sigma[1] == sigma[2]) {
        A = 0, B = 2, C = 1;
    } else {
        A = 1, B = 2, C = 0;
    }

    const vec_t<3, double>& a = triangle[A];
    const vec_t<3, double>& n = plane.normal;
    const double W = -dot(n, a - plane.point);
    // A and its partner lie strictly on opposite sides, so den is non-zero
    // unless it underflows; an absolute cut-off would reject valid cuts of
    // small triangles or short normals.
    auto edge = [&](const vec_t<3, double>& other, vec_t<3, double>* out) -> int {
        const double den = dot(n, other - a);
        if (den == 0) return W == 0 ? 2 : 0;
        const double u = W / den;
        if (out) *out = a + u * (other - a);
        return u >= 0 && u <= 1;
    };
    const int yes0 = edge(triangle[C], segment ? &segment->p[0] : nullptr);
    const int yes1 = edge(triangle[B], segment ? &segment->p[1] : nullptr);
    CORVEL_ASSERT(yes0 && yes1);
    return true;
}

}  // namespace corvel
