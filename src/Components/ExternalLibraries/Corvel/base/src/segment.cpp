/*
 * Distances, closest points and intersections for segments and lines, computed from dot and cross
 * products. Parameters along a segment run from 0 at the first end to 1 at the second, and tests
 * against that range decide between an end point and an inner point. The 2-D intersection holds
 * back its division until the range tests have passed. The segment-to-segment distance builds on
 * the point-to-segment one and adds the case where the nearest points are inside both segments.
 */
#include "ExternalLibraries/Corvel/base/src/segment.h"

#include <algorithm>
#include <cmath>

#include "ExternalLibraries/Corvel/base/src/plane.h"

namespace corvel {

// Along the segment the larger of the two axis distances is convex and piecewise linear, so its
// minimum is at an end or where both are equal. From (2,0) to (0,2) with p at the origin, both
// ends give 2, but t = 2 / 4 = 0.5 gives the point (1,1) and the result 1.
double max_norm_distance(const segment_t<2>& s, const vec_t<2, double>& p) {
    const vec_t<2, double> e = s[0] - p;
    const double dx = s[1][0] - s[0][0];
    const double dy = s[1][1] - s[0][1];

    double best = std::max(std::fabs(e[0]), std::fabs(e[1]));
    const vec_t<2, double> eb = s[1] - p;
    best = std::min(best, std::max(std::fabs(eb[0]), std::fabs(eb[1])));

    // Points of the segment where the x and y distances are equal.
    if (dx != dy) {
        const double t = (e[0] - e[1]) / (dy - dx);
        if (t >= 0 && t <= 1) best = std::min(best, std::fabs(e[0] + t * dx));
    }
    // The second case has x and y distances of opposite sign. With dx == -dy their sum is
    // constant, so there is no single crossing to solve for and the candidates already tried
    // suffice.
    if (dx != -dy) {
        const double t = -(e[0] + e[1]) / (dx + dy);
        if (t >= 0 && t <= 1) best = std::min(best, std::fabs(e[0] + t * dx));
    }
    return best;
}

namespace {

// One axis of the bounding test of the segment intersection.
bool ranges_miss(double a, double b, double c, double d, double A, double B) {
    double lo, hi;
    if (A < 0) {
        lo = b;
        hi = a;
    } else {
        lo = a;
        hi = b;
    }
    // B is c - d, so a positive B means d is the lower end. The comparisons are strict: ranges
    // that share just one value do not miss, which lets touching segments through.
    if (B > 0) return hi < d || c < lo;
    return hi < c || d < lo;
}

// num outside the closed range between 0 and f.
bool outside(double num, double f) {
    // Tests 0 <= num / f <= 1 without dividing. With f == 0 control reaches the last line, where
    // only num == 0 passes.
    if (f > 0) return num < 0 || num > f;
    return num > 0 || num < f;
}

}  // namespace

int intersect_segments(const vec_t<2, double>& a, const vec_t<2, double>& b, const vec_t<2, double>& c,
                       const vec_t<2, double>& d, vec_t<2, double>& out) {
    const vec_t<2, double> A = b - a;
    const vec_t<2, double> B = c - d;
    const vec_t<2, double> C = a - c;

    if (ranges_miss(a[0], b[0], c[0], d[0], A[0], B[0]) || ranges_miss(a[1], b[1], c[1], d[1], A[1], B[1]))
        return 0;

    // Cramer's rule for the crossing: num_a / f is the parameter on a-b and num_b / f the one on
    // c-d. For (0,0)-(2,2) and (0,2)-(2,0), f = -8 and both numerators are -4, so both parameters
    // are 0.5 and out is (1,1).
    const double f = A[1] * B[0] - A[0] * B[1];
    const double num_a = B[1] * C[0] - B[0] * C[1];
    if (outside(num_a, f)) return 0;
    const double num_b = A[0] * C[1] - A[1] * C[0];
    if (outside(num_b, f)) return 0;
    // Both numerators must have been 0 to get here with f == 0, so parallel segments on different
    // lines have already returned 0.
    if (f == 0) return 2;

    out = vec_t<2, double>(a[0] + num_a * A[0] / f, a[1] + num_a * A[1] / f);
    return 1;
}

vec_t<2, double> intersect_lines(const vec_t<2, double>& a, const vec_t<2, double>& b,
                                 const vec_t<2, double>& c, const vec_t<2, double>& d) {
    const vec_t<2, double> dA = b - a;
    const vec_t<2, double> dB = d - c;
    const double den = dA[0] * dB[1] - dA[1] * dB[0];
    if (den == 0) throw degeneracy_error("lines are parallel");
    // The parameter is not limited to 0..1, so the crossing may lie beyond the given points.
    const double s = (dB[1] * (c[0] - a[0]) - dB[0] * (c[1] - a[1])) / den;
    return a + s * dA;
}

double projection_parameter(const segment_t<3>& s, const vec_t<3, double>& p) {
    const vec_t<3, double> ab = s[1] - s[0];
    const double L = dot(ab, ab);
    if (L == 0) return 0;
    return dot(p - s[0], ab) / L;
}

namespace {

template <int d>
vec_t<d, double> closest_point(const segment_t<d>& s, const vec_t<d, double>& p) {
    const vec_t<d, double> ab = s[1] - s[0];
    const double L = dot(ab, ab);
    if (L == 0) return s[0];
    const double e = dot(p - s[0], ab);
    // Comparing before dividing returns the end points exactly, with no rounding from the
    // interpolation.
    if (e <= 0) return s[0];
    if (e >= L) return s[1];
    return s[0] + ab * (e / L);
}

}  // namespace

vec_t<3, double> closest_point_on_segment(const segment_t<3>& s, const vec_t<3, double>& p) {
    return closest_point(s, p);
}

vec_t<2, double> closest_point_on_segment(const segment_t<2>& s, const vec_t<2, double>& p) {
    return closest_point(s, p);
}

double segment_point_distance(const segment_t<3>& s, const vec_t<3, double>& p) {
    const vec_t<3, double> ab = s[1] - s[0];
    const vec_t<3, double> ap = p - s[0];
    const double L = dot(ab, ab);
    const double e = dot(ap, ab);
    if (L == 0 || e <= 0) return length(ap);
    if (e >= L) return length(p - s[1]);
    // Parallelogram area over base length gives the height. For (0,0,0)-(4,0,0) and p = (1,3,0)
    // that is 12 / 4 = 3.
    return length(cross(ap, ab)) / std::sqrt(L);
}

double line_point_distance(const segment_t<3>& s, const vec_t<3, double>& p) {
    const vec_t<3, double> ab = s[1] - s[0];
    return length(cross(p - s[0], ab)) / length(ab);
}

namespace {

vec_t<3, double> normalized_or_x(const vec_t<3, double>& v) {
    const double l = length(v);
    if (l == 0) return vec_t<3, double>(1, 0, 0);
    return v / l;
}

}  // namespace

double segment_segment_distance(const segment_t<3>& A, const segment_t<3>& B) {
    const vec_t<3, double>& a0 = A[0];
    const vec_t<3, double>& a1 = A[1];
    const vec_t<3, double>& b0 = B[0];
    const vec_t<3, double>& b1 = B[1];

    const vec_t<3, double> dA = a0 - a1;
    const vec_t<3, double> dB = b0 - b1;
    const double b_to_A = std::min(segment_point_distance(A, b0), segment_point_distance(A, b1));
    const double a_to_B = std::min(segment_point_distance(B, a0), segment_point_distance(B, a1));
    vec_t<3, double> n = cross(dA, dB);
    const double n_length = length(n);
    if (n_length < 1e-10) {
        // Parallel: both segments lie in both side planes, so neither
        // straddles the other and the nearest end point decides. Evaluating
        // the side tests here would only read the signs of rounding noise.
        return std::min(b_to_A, a_to_B);
    }
    n /= n_length;

    // The segments lie in two parallel planes with normal n, and g is the gap between them. It is
    // the answer only if the common perpendicular meets both segments.
    const double g = plane_distance(b0, plane_t(a0, n));

    // PA contains segment A and the direction n, and PB does the same for B. A segment with ends
    // on opposite sides of the other's plane passes over or under the other's line.
    const plane_t PA(a0, normalized_or_x(cross(n, dA)));
    const plane_t PB(b0, normalized_or_x(cross(n, dB)));
    const bool a_straddles = plane_signed_distance(a0, PB) * plane_signed_distance(a1, PB) < 0;
    const bool b_straddles = plane_signed_distance(b0, PA) * plane_signed_distance(b1, PA) < 0;

    // For (-1,0,0)-(1,0,0) and (0,-1,2)-(0,1,2) both straddle, and the gap of 2 beats the end
    // point distance of sqrt(5). An end exactly on a plane makes the product 0 and counts as not
    // straddling; the end point distances cover that case.
    if (a_straddles && b_straddles) return g;
    // B stays on one side of A's line, so its nearest point to A is one of its own ends.
    if (a_straddles) return b_to_A;
    if (b_straddles) return a_to_B;
    return std::min(b_to_A, a_to_B);
}

}  // namespace corvel
