// The shared test shapes as fabrication-geometry types.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/base/src/segment.h"
#include "ExternalLibraries/Corvel/base/src/triangle.h"
#include "support/shapes.h"

namespace shapes {

inline corvel::vec_t<3, double> to_vec(const Point3& p) { return corvel::vec_t<3, double>(p[0], p[1], p[2]); }
inline corvel::vec_t<2, double> to_vec(const Point2& p) { return corvel::vec_t<2, double>(p[0], p[1]); }

inline std::vector<corvel::triangle_t<3>> triangles(const Mesh& m) {
    std::vector<corvel::triangle_t<3>> out;
    for (const auto& t : m.triangles)
        out.emplace_back(to_vec(m.vertices[t[0]]), to_vec(m.vertices[t[1]]), to_vec(m.vertices[t[2]]));
    return out;
}

// The edges of a closed ring of points, the closing edge last.
inline std::vector<corvel::segment_t<2>> segments(const std::vector<corvel::vec_t<2, double>>& ring) {
    std::vector<corvel::segment_t<2>> out;
    for (size_t i = 0; i < ring.size(); ++i) out.emplace_back(ring[i], ring[(i + 1) % ring.size()]);
    return out;
}

// The edges of every ring of a polygon.
inline std::vector<corvel::segment_t<2>> segments(const Polygon& polygon) {
    std::vector<corvel::segment_t<2>> out;
    for (const Ring& ring : polygon.rings) {
        std::vector<corvel::vec_t<2, double>> points;
        for (const Point2& p : ring) points.push_back(to_vec(p));
        const auto edges = segments(points);
        out.insert(out.end(), edges.begin(), edges.end());
    }
    return out;
}

}  // namespace shapes
