/*
 * Barycentric weights are the base of the work here: their signs tell which edges a point lies
 * beyond. closest_point_on_triangle uses them to choose between the inside, an edge and a vertex,
 * and the ray test uses them to accept or reject the point where the ray meets the plane. Points
 * off the plane get the weights of their foot on it, because the dot products with the edges drop
 * the normal part.
 */
#include "ExternalLibraries/Corvel/base/src/triangle.h"

#include <algorithm>
#include <cmath>

namespace corvel {

vec_t<3, double> barycentric_coordinates(const triangle_t<3>& tri, const vec_t<3, double>& p,
                                         double threshold) {
    const vec_t<3, double> e1 = tri[1] - tri[0];
    const vec_t<3, double> e2 = tri[2] - tri[0];
    const vec_t<3, double> w = p - tri[0];
    const double u = dot(e1, e1);
    const double t = dot(e1, e2);
    const double r = dot(e2, e2);
    const double H = dot(e1, w);
    const double I = dot(e2, w);
    // Minus the squared double area, so it is at most 0 apart from rounding. With edges (2,0,0)
    // and (0,2,0) and w = (1,0.5,0), den = -16, w1 = -8 / -16 = 0.5 and w2 = -4 / -16 = 0.25.
    const double den = t * t - r * u;

    if (std::fabs(den) > threshold) {
        const double w1 = (t * I - r * H) / den;
        const double w2 = (t * H - u * I) / den;
        return vec_t<3, double>(1 - w1 - w2, w1, w2);
    }

    // Degenerate: project onto the longest side, unclamped.
    if (t <= 0) {
        // A flat triangle with t <= 0 has its edges from V0 pointing opposite ways, so V1-V2 is
        // the longest side. If all three points coincide, L is 0 and the full weight goes to V1.
        const vec_t<3, double> e = tri[2] - tri[1];
        const double L = dot(e, e);
        const double s = L == 0 ? 0 : dot(p - tri[1], e) / L;
        return vec_t<3, double>(0, 1 - s, s);
    }
    if (r < u) {
        const double s = H / u;
        return vec_t<3, double>(1 - s, s, 0);
    }
    const double s = r == 0 ? 0 : I / r;
    return vec_t<3, double>(1 - s, 0, s);
}

namespace {

// The point at s on the edge from tri[i] to tri[j], with its weights.
vec_t<3, double> on_edge(const triangle_t<3>& tri, int i, int j, double s, vec_t<3, double>& weight) {
    weight = vec_t<3, double>(0, 0, 0);
    weight[i] = 1 - s;
    weight[j] = s;
    return tri[i] + s * (tri[j] - tri[i]);
}

// The same with s clamped to the edge.
vec_t<3, double> on_edge_clamped(const triangle_t<3>& tri, int i, int j, const vec_t<3, double>& p,
                                 vec_t<3, double>& weight) {
    // Clamping turns a foot beyond the edge into the nearer end vertex; a zero-length edge gives 0
    // and so tri[i].
    const double s = std::clamp(projection_parameter(segment_t<3>(tri[i], tri[j]), p), 0.0, 1.0);
    return on_edge(tri, i, j, s, weight);
}

vec_t<3, double> at_vertex(const triangle_t<3>& tri, int i, vec_t<3, double>& weight) {
    weight = vec_t<3, double>(0, 0, 0);
    weight[i] = 1;
    return tri[i];
}

}  // namespace

vec_t<3, double> closest_point_on_triangle(const vec_t<3, double>& p, const triangle_t<3>& tri,
                                           vec_t<3, double>* weights) {
    const vec_t<3, double> w = barycentric_coordinates(tri, p, 1e-20);

    vec_t<3, double> result;
    vec_t<3, double> weight;
    // Beyond the edge V1-V2. A foot within the edge is the nearest point; past an end, the sign of
    // the neighbouring weight tells whether the next edge may be nearer than the shared vertex.
    // For (0,0,0), (2,0,0), (0,2,0) and p = (2,2,0), w[0] = -1 and s = 0.5, giving (1,1,0).
    if (w[0] < 0) {
        const double s = projection_parameter(segment_t<3>(tri[1], tri[2]), p);
        if (s >= 0 && s <= 1)
            result = on_edge(tri, 1, 2, s, weight);
        else if (s > 1)
            result = w[1] < 0 ? on_edge_clamped(tri, 0, 2, p, weight) : at_vertex(tri, 2, weight);
        else
            result = w[2] >= 0 ? at_vertex(tri, 1, weight) : on_edge_clamped(tri, 0, 1, p, weight);
    } else if (w[1] < 0) {
        // w[0] >= 0 is known by now, so past V2 the vertex itself is nearest and only the V0 end
        // needs a further test.
        const double s = projection_parameter(segment_t<3>(tri[0], tri[2]), p);
        if (s >= 0 && s <= 1)
            result = on_edge(tri, 0, 2, s, weight);
        else if (s > 1)
            result = at_vertex(tri, 2, weight);
        else
            result = w[2] >= 0 ? at_vertex(tri, 0, weight) : on_edge_clamped(tri, 0, 1, p, weight);
    } else if (w[2] < 0) {
        result = on_edge_clamped(tri, 0, 1, p, weight);
    } else {
        result = w[0] * tri[0] + w[1] * tri[1] + w[2] * tri[2];
        weight = w;
    }
    if (weights) *weights = weight;
    return result;
}

double triangle_point_distance(const vec_t<3, double>& p, const triangle_t<3>& t) {
    return length(p - closest_point_on_triangle(p, t));
}

int intersect_ray_triangle(const segment_t<3>& ray, const triangle_t<3>& tri, vec_t<3, double>& point,
                           vec_t<3, double>& normal, double& param, double& w1, double& w2) {
    vec_t<3, double> n = cross(tri[1] - tri[0], tri[2] - tri[0]);
    const double nl = length(n);
    n = nl == 0 ? vec_t<3, double>(1, 0, 0) : n / nl;

    const vec_t<3, double> d = ray[1] - ray[0];
    const double h = dot(n, d);
    const double side = dot(n, ray[0] - tri[0]);
    // d is not normalized, so this limit depends on the length of the ray segment as well as on
    // the angle.
    if (std::fabs(h) < 1e-8) return side == 0 ? 2 : 0;

    // Solves side + t * h = 0. Starting 1 above the plane with d = (0,0,-2), h = -2 and t = 0.5.
    // Values over 1 also count as hits, since the ray goes on past ray[1].
    const vec_t<3, double> q = ray[0] + d * (-side / h);
    param = projection_parameter(ray, q);
    if (param < 0) return 0;

    const vec_t<3, double> w = barycentric_coordinates(tri, q, 1e-20);
    // Written before the inside test, so a miss can still change w1 and w2, while point and normal
    // change only on a hit. A weight of exactly 0, on an edge, counts as a hit.
    w1 = w[1];
    w2 = w[2];
    if (w[0] < 0 || w[1] < 0 || w[2] < 0) return 0;
    point = q;
    normal = n;
    return 1;
}

}  // namespace corvel
