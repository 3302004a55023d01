#include "ExternalLibraries/Corvel/base/src/triangle.h"

#include <algorithm>
#include <cmath>

namespace corvel {

vec_t<3, double> barycentric_coordinates(const triangle_t<3>& tri, const vec_t<3, double>& p,
                                         double threshold)
{
    const vec_t<3, double> e1 = tri[1] - tri[0];
    const vec_t<3, double> e2 = tri[2] - tri[0];
    const vec_t<3, double> w = p - tri[0];
    const double u = dot(e1, e1);
    const double t = dot(e1, e2);
    const double r = dot(e2, e2);
    const double H = dot(e1, w);
    const double I = dot(e2, w);
    const double den = t * t - r * u;

    if (std::fabs(den) > threshold) {
        const double w1 = (t * I - r * H) / den;
        const double w2 = (t * H - u * I) / den;
        return vec_t<3, double>(1 - w1 - w2, w1, w2);
    }

    // Degenerate: project onto the longest side, unclamped.
    if (t <= 0) {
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

double clamped_parameter(const vec_t<3, double>& a, const vec_t<3, double>& b,
                         const vec_t<3, double>& p)
{
    return std::clamp(projection_parameter(segment_t<3>(a, b), p), 0.0, 1.0);
}

} // namespace

vec_t<3, double> closest_point_on_triangle(const vec_t<3, double>& p, const triangle_t<3>& tri,
                                           vec_t<3, double>* weights)
{
    const vec_t<3, double>& V0 = tri[0];
    const vec_t<3, double>& V1 = tri[1];
    const vec_t<3, double>& V2 = tri[2];
    const vec_t<3, double> w = barycentric_coordinates(tri, p, 1e-20);

    vec_t<3, double> result;
    vec_t<3, double> weight;
    if (w[0] < 0) {
        const double s = projection_parameter(segment_t<3>(V1, V2), p);
        if (s >= 0 && s <= 1) {
            result = V1 + s * (V2 - V1);
            weight = vec_t<3, double>(0, 1 - s, s);
        } else if (s > 1) {
            if (w[1] < 0) {
                const double q = clamped_parameter(V0, V2, p);
                result = V0 + q * (V2 - V0);
                weight = vec_t<3, double>(1 - q, 0, q);
            } else {
                result = V2;
                weight = vec_t<3, double>(0, 0, 1);
            }
        } else {
            if (w[2] >= 0) {
                result = V1;
                weight = vec_t<3, double>(0, 1, 0);
            } else {
                const double q = clamped_parameter(V0, V1, p);
                result = V0 + q * (V1 - V0);
                weight = vec_t<3, double>(1 - q, q, 0);
            }
        }
    } else if (w[1] < 0) {
        const double s = projection_parameter(segment_t<3>(V0, V2), p);
        if (s >= 0 && s <= 1) {
            result = V0 + s * (V2 - V0);
            weight = vec_t<3, double>(1 - s, 0, s);
        } else if (s > 1) {
            result = V2;
            weight = vec_t<3, double>(0, 0, 1);
        } else if (w[2] >= 0) {
            result = V0;
            weight = vec_t<3, double>(1, 0, 0);
        } else {
            const double q = clamped_parameter(V0, V1, p);
            result = V0 + q * (V1 - V0);
            weight = vec_t<3, double>(1 - q, q, 0);
        }
    } else if (w[2] < 0) {
        const double q = clamped_parameter(V0, V1, p);
        result = V0 + q * (V1 - V0);
        weight = vec_t<3, double>(1 - q, q, 0);
    } else {
        result = w[0] * V0 + w[1] * V1 + w[2] * V2;
        weight = w;
    }
    if (weights)
        *weights = weight;
    return result;
}

double triangle_point_distance(const vec_t<3, double>& p, const triangle_t<3>& t)
{
    return length(p - closest_point_on_triangle(p, t));
}

int intersect_ray_triangle(const segment_t<3>& ray, const triangle_t<3>& tri,
                           vec_t<3, double>& point, vec_t<3, double>& normal, double& param,
                           double& w1, double& w2)
{
    vec_t<3, double> n = cross(tri[1] - tri[0], tri[2] - tri[0]);
    const double nl = length(n);
    n = nl == 0 ? vec_t<3, double>(1, 0, 0) : n / nl;

    const vec_t<3, double> d = ray[1] - ray[0];
    const double h = dot(n, d);
    const double side = dot(n, ray[0] - tri[0]);
    if (std::fabs(h) < 1e-8)
        return side == 0 ? 2 : 0;

    const vec_t<3, double> q = ray[0] + d * (-side / h);
    param = projection_parameter(ray, q);
    if (param < 0)
        return 0;

    const vec_t<3, double> w = barycentric_coordinates(tri, q, 1e-20);
    w1 = w[1];
    w2 = w[2];
    if (w[0] < 0 || w[1] < 0 || w[2] < 0)
        return 0;
    point = q;
    normal = n;
    return 1;
}

} // namespace corvel
