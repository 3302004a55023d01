// Segments and lines: distances, closest points and intersections.
#pragma once

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// Two end points, the first and the second.
template <int d>
struct segment_t {
    vec_t<d, double> p[2];

    segment_t() = default;
    segment_t(const vec_t<d, double>& a, const vec_t<d, double>& b) : p{a, b} {}

    vec_t<d, double>& operator[](int i) { return p[i]; }
    const vec_t<d, double>& operator[](int i) const { return p[i]; }

    friend bool operator==(const segment_t& x, const segment_t& y) {
        return x.p[0] == y.p[0] && x.p[1] == y.p[1];
    }
};

// Smallest largest-axis distance from p to a point of the segment.
double max_norm_distance(const segment_t<2>& s, const vec_t<2, double>& p);

// Intersection of segments a-b and c-d: 0 none, 1 crossing (out written),
// 2 collinear with overlapping ranges (out untouched). Touching counts.
int intersect_segments(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c,
                       const vec_t<2, double>& d, vec_t<2, double>& out);

// Crossing of the infinite lines through a-b and c-d; throws
// degeneracy_error "lines are parallel" when the determinant is exactly 0.
vec_t<2, double> intersect_lines(const vec_t<2, double>& a, const vec_t<2, double>& b,
                                 const vec_t<2, double>& c, const vec_t<2, double>& d);

// t with a + t (b - a) the foot of p on the line; not clamped; 0 for a
// zero-length segment.
double projection_parameter(const segment_t<3>& s, const vec_t<3, double>& p);

vec_t<3, double> closest_point_on_segment(const segment_t<3>& s, const vec_t<3, double>& p);
vec_t<2, double> closest_point_on_segment(const segment_t<2>& s, const vec_t<2, double>& p);

double segment_point_distance(const segment_t<3>& s, const vec_t<3, double>& p);

// Distance to the infinite line; no check for a zero-length segment.
double line_point_distance(const segment_t<3>& s, const vec_t<3, double>& p);

double segment_segment_distance(const segment_t<3>& a, const segment_t<3>& b);

}  // namespace corvel
