// Planes: distances, projection, the cut of a triangle by a plane and the
// least-squares point of a set of planes.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/base/src/triangle.h"

namespace corvel {

// A point on the plane and a normal of any non-zero length.
struct plane_t {
    vec_t<3, double> point;
    vec_t<3, double> normal;

    plane_t() = default;
    plane_t(const vec_t<3, double>& p, const vec_t<3, double>& n) : point(p), normal(n) {}
};

// |normal . (q - point)| / |normal|.
double plane_distance(const vec_t<3, double>& q, const plane_t& plane);

// -(normal . (q - point)) / |normal|: negative on the side the normal points to.
double plane_signed_distance(const vec_t<3, double>& q, const plane_t& plane);

vec_t<3, double> project_to_plane(const plane_t& plane, const vec_t<3, double>& q);

// True when the plane cuts the triangle; the cut goes to *segment when given.
// Throws degeneracy_error when a vertex lies on the plane (within 1e-11 of
// the largest vertex distance) while another does not.
bool is_intersect_triangle_plane(triangle_t<3> triangle, plane_t plane, segment_t<3>* segment);

// The point nearest to all planes in the least-squares sense. Directions
// with singular values below threshold stay at the mean of the plane points.
// *singular_product receives the product of the singular values.
vec_t<3, double> least_squares_point(const std::vector<plane_t>& planes, double threshold,
                                     double* singular_product = nullptr);

}  // namespace corvel
