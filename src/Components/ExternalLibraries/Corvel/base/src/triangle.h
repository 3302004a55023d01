// Triangles: barycentric weights, closest points, distances and the
// intersection with a ray.
#pragma once

#include "ExternalLibraries/Corvel/base/src/segment.h"

namespace corvel {

// Three points V0, V1, V2; the normal is (V1 - V0) x (V2 - V0).
template <int d>
struct triangle_t {
    vec_t<d, double> p[3];

    triangle_t() = default;
    triangle_t(const vec_t<d, double>& a, const vec_t<d, double>& b, const vec_t<d, double>& c)
        : p{a, b, c} {}

    vec_t<d, double>& operator[](int i) { return p[i]; }
    const vec_t<d, double>& operator[](int i) const { return p[i]; }

    // Half the length of (V1 - V0) x (V2 - V0).
    double area() const requires(d == 3) { return 0.5 * length(cross(p[1] - p[0], p[2] - p[0])); }

    friend bool operator==(const triangle_t& x, const triangle_t& y) {
        return x.p[0] == y.p[0] && x.p[1] == y.p[1] && x.p[2] == y.p[2];
    }
};

// Weights (w0, w1, w2) of V0, V1, V2, summing to 1. Below the threshold on
// the squared double area the triangle counts as degenerate and p is
// projected onto its longest side.
vec_t<3, double> barycentric_coordinates(const triangle_t<3>& t, const vec_t<3, double>& p, double threshold);

// Nearest point of the triangle; its weights go to *weights when given.
vec_t<3, double> closest_point_on_triangle(const vec_t<3, double>& p, const triangle_t<3>& t,
                                           vec_t<3, double>* weights = nullptr);

double triangle_point_distance(const vec_t<3, double>& p, const triangle_t<3>& t);

// Ray from ray[0] through ray[1] against the triangle: 0 miss, 1 hit (point,
// unit normal, t, w1 and w2 written), 2 the ray's line lies in the
// triangle's plane. t is written whenever the ray meets the plane.
int intersect_ray_triangle(const segment_t<3>& ray, const triangle_t<3>& t, vec_t<3, double>& point,
                           vec_t<3, double>& normal, double& param, double& w1, double& w2);

}  // namespace corvel
