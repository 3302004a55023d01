/*
 * Converts between 3-D points and mesh hits, where a hit is a triangle index with three
 * barycentric weights, and builds 2-D polylines whose points carry a parameter. setFromPoint
 * derives the weights through barycentricWeights, and getPoint blends the same three corners back
 * into a position. A polyline keeps a cached box that addPoint resets and getBounds rebuilds on
 * demand.
 */
#include "Geom/vnGeomMeshHit.h"

#include "Geom/vnGeomMesh.h"

#include <cmath>

namespace vnGeom {

namespace {

vnLinear::Point cornerOf(const float* vertices, int index) {
    // The index is widened before it is multiplied, so the offset is not limited to the range of
    // int.
    const float* v = vertices + 3 * std::size_t(index);
    return vnLinear::Point(v[0], v[1], v[2]);
}

bool samePoint(const vnLinear::Point& a, const vnLinear::Point& b) {
    return std::fabs(a.x - b.x) < vnLinear::kLengthTolerance &&
           std::fabs(a.y - b.y) < vnLinear::kLengthTolerance &&
           std::fabs(a.z - b.z) < vnLinear::kLengthTolerance;
}

}  // namespace

vnLinear::Point MeshHit::getPoint(const float* vertices, const MeshTriangle* triangles) const {
    const MeshTriangle& t = triangles[triangle];
    vnLinear::Point p0 = cornerOf(vertices, t.v[0]), p1 = cornerOf(vertices, t.v[1]),
                    p2 = cornerOf(vertices, t.v[2]);
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
            w0 * p0.z + w1 * p1.z + w2 * p2.z};
}

bool MeshHit::setFromPoint(int triangleIndex, const float* vertices, const MeshTriangle* triangles,
                           const vnLinear::Point& p) {
    triangle = triangleIndex;
    const MeshTriangle& t = triangles[triangleIndex];
    double weights[3];
    bool ok = barycentricWeights(weights, cornerOf(vertices, t.v[0]), cornerOf(vertices, t.v[1]),
                                 cornerOf(vertices, t.v[2]), p);
    // The weights are stored on failure too: a degenerate triangle gives three zeros, which
    // isValid reports as no hit.
    w0 = weights[0], w1 = weights[1], w2 = weights[2];
    return ok;
}

bool barycentricWeights(double* weights, const vnLinear::Point& a, const vnLinear::Point& b,
                        const vnLinear::Point& c, const vnLinear::Point& p) {
    // n is normal to the triangle and its length is twice the area; its direction decides the
    // signs below.
    const vnLinear::Vector n = vnLinear::cross(c - b, a - b);
    const double nn = vnLinear::dot(n, n);
    if (nn < vnLinear::kLengthSquaredTolerance) {
        weights[0] = weights[1] = weights[2] = 0;
        return false;
    }
    const vnLinear::Point* corners[3] = {&a, &b, &c};
    // Corners are tested before the division so that they get exact weights of 1 and 0, free of
    // rounding.
    for (int i = 0; i < 3; ++i)
        if (samePoint(p, *corners[i])) {
            weights[0] = weights[1] = weights[2] = 0;
            weights[i] = 1;
            return true;
        }
    const vnLinear::Vector pa = a - p, pb = b - p, pc = c - p;
    // u spans p, b, c and v spans p, c, a, the parts opposite a and b. For a=(0,0,0), b=(1,0,0),
    // c=(0,1,0) and p=(0.25,0.25,0), the lengths 0.5 and 0.25 over 1 give weights 0.5, 0.25, 0.25.
    const vnLinear::Vector u = vnLinear::cross(pb, pc), v = vnLinear::cross(pc, pa);
    const double length = std::sqrt(nn);
    double w0 = u.length() / length, w1 = v.length() / length;
    // Lengths carry no sign, so a part that faces against n, with p beyond that edge, is made
    // negative here.
    if (vnLinear::dot(n, u) < 0) w0 = -w0;
    if (vnLinear::dot(n, v) < 0) w1 = -w1;
    weights[0] = w0;
    weights[1] = w1;
    weights[2] = 1 - w0 - w1;
    return true;
}

void addMeshPlacement(vn::list<MeshPlacement>& placements, CompactMesh* mesh) {
    placements.push_back(MeshPlacement(mesh));
}

Polyline2d::Polyline2d(const vn::vector<vnLinear::Point2>& from, const vn::vector<double>& parameters) {
    const int n = from.size();
    points.reserve(n);
    for (int i = 0; i < n; ++i) points.push_back(vertex2d{from[i].x, from[i].y, parameters[i]});
}

void Polyline2d::setParametersToIndices() {
    // A point added afterwards gets its own index as parameter, since addPoint counts on from the
    // last one.
    for (int i = 0; i < points.size(); ++i) points[i].t = double(i);
}

void Polyline2d::addPoint(const vnLinear::Point2& p) {
    auto same = [&](const vertex2d& q) {
        return std::fabs(q.x - p.x) < vnLinear::kLengthTolerance &&
               std::fabs(q.y - p.y) < vnLinear::kLengthTolerance;
    };
    double t = 0;
    const int n = points.size();
    if (n > 0) {
        t = points[n - 1].t + 1;
        if (same(points[n - 1])) return;
        // The first point is not compared, so adding it again closes the polyline.
        for (int i = 1; i < n; ++i)
            if (same(points[i])) return;
    }
    // p is read in full before the vector may grow.
    points.push_back(vertex2d{p.x, p.y, t});
    // Clearing the box makes the next getBounds go over the points again.
    bounds = vnLinear::Box2();
}

const vnLinear::Box2& Polyline2d::getBounds() {
    if (bounds.isUnset() && points.size() > 0) {
        bounds = vnLinear::Box2(vnLinear::Point2(points[0].x, points[0].y));
        for (int i = 1; i < points.size(); ++i) bounds.extend(vnLinear::Point2(points[i].x, points[i].y));
    }
    return bounds;
}

}  // namespace vnGeom
