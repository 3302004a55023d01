// Regions for the region triangulator: builders, seeded star-shaped polygons
// with holes, and the oracles that judge a triangulation of them.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/vnLinear.h"
#include "Base/vnVector.h"

namespace region {

using vnLinear::Point2;
using Loop = std::vector<Point2>;

// Points, runs and which runs are loops, as the triangulator takes them.
struct Region {
    vn::vector<Point2> points;
    vn::vector<int> indices;
    vn::vector<int> runs;
    std::vector<Loop> closedLoops;  // those given as closed runs, which bound the region

    // The loop as one closed run (its first index repeated at the end).
    void addClosed(const Loop& loop) {
        const int base = points.size();
        for (const Point2& p : loop) {
            points.push_back(p);
            indices.push_back(points.size() - 1);
        }
        indices.push_back(base);
        runs.push_back(int(loop.size()) + 1);
        closedLoops.push_back(loop);
    }
    // The loop as one two-index run per edge, the closing edge last.
    void addEdges(const Loop& loop) {
        const int base = points.size();
        for (const Point2& p : loop) points.push_back(p);
        for (int i = 0; i < int(loop.size()); ++i) {
            indices.push_back(base + i);
            indices.push_back(base + (i + 1) % int(loop.size()));
            runs.push_back(2);
        }
    }
};

inline double signedArea(const Loop& loop) {
    double twice = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const Point2& a = loop[i];
        const Point2& b = loop[(i + 1) % loop.size()];
        twice += a.x * b.y - a.y * b.x;
    }
    return twice / 2;
}

inline Loop reversed(Loop loop) { return Loop(loop.rbegin(), loop.rend()); }

// Even-odd over every loop.
inline bool insideLoops(const std::vector<Loop>& loops, const Point2& p) {
    bool inside = false;
    for (const Loop& loop : loops)
        for (size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            const Point2 &a = loop[i], &b = loop[j];
            if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
                inside = !inside;
        }
    return inside;
}

// A uniform double in [lo, hi) from the generator's raw bits, the same on
// every standard library.
inline double uniform(std::mt19937& rng, double lo, double hi) {
    const double unit = double(rng() >> 5) / double(1u << 27);
    return lo + (hi - lo) * unit;
}

// n points around (cx, cy) at increasing angles with radii in [rMin, rMax]:
// star-shaped about the centre, counter-clockwise.
inline Loop randomStar(std::mt19937& rng, int n, double cx, double cy, double rMin, double rMax) {
    Loop loop;
    for (int k = 0; k < n; ++k) {
        const double angle = 2 * M_PI * (k + uniform(rng, 0.1, 0.9)) / n;
        const double r = uniform(rng, rMin, rMax);
        loop.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
    }
    return loop;
}

// A star of outerPoints around the origin (radii 60 % to 100 % of 100) with
// `holes` clockwise star-shaped holes of holePoints each on a ring of radius
// 30 (at most 8 holes, radii up to 10, so they stay apart and inside).
inline Region starWithHoles(unsigned seed, int outerPoints, int holes, int holePoints) {
    std::mt19937 rng(seed);
    Region region;
    region.addClosed(randomStar(rng, outerPoints, 0, 0, 60, 100));
    for (int h = 0; h < holes; ++h) {
        const double angle = 2 * M_PI * h / holes;
        region.addClosed(
            reversed(randomStar(rng, holePoints, 30 * std::cos(angle), 30 * std::sin(angle), 5, 10)));
    }
    return region;
}

// --- oracles ------------------------------------------------------------------

// Twice the signed area of a, b, c.
inline double cross(const Point2& a, const Point2& b, const Point2& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Whether d lies inside the circle through the counter-clockwise a, b, c by
// more than a relative 1e-9 of the determinant's terms.
inline bool clearlyInCircle(const Point2& a, const Point2& b, const Point2& c, const Point2& d) {
    const double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y, cx = c.x - d.x,
                 cy = c.y - d.y;
    const double la = ax * ax + ay * ay, lb = bx * bx + by * by, lc = cx * cx + cy * cy;
    const double t1 = la * (bx * cy - by * cx), t2 = lb * (cx * ay - cy * ax), t3 = lc * (ax * by - ay * bx);
    const double scale = std::fabs(la) * (std::fabs(bx * cy) + std::fabs(by * cx)) +
                         std::fabs(lb) * (std::fabs(cx * ay) + std::fabs(cy * ax)) +
                         std::fabs(lc) * (std::fabs(ax * by) + std::fabs(ay * bx));
    return t1 + t2 + t3 > 1e-9 * scale;
}

inline std::pair<int, int> key(int a, int b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); }

// Every fault found, one line each; empty when the triangulation is sound:
// every run edge is a triangle edge, the areas add up to that of the closed
// loops, no centroid lies outside the region, and every other edge between
// two triangles is Delaunay. Triangles turn counter-clockwise.
inline std::string faults(const Region& region, const vn::vector<int>& triangles) {
    std::ostringstream out;
    const vn::vector<Point2>& p = region.points;
    std::set<std::pair<int, int>> constrained;
    int offset = 0;
    for (int length : region.runs) {
        for (int k = offset; k + 1 < offset + length; ++k)
            if (region.indices[k] != region.indices[k + 1])
                constrained.insert(key(region.indices[k], region.indices[k + 1]));
        offset += length;
    }
    std::map<std::pair<int, int>, std::vector<int>> opposite;  // edge → far corners
    double area = 0;
    for (int t = 0; t + 2 < triangles.size(); t += 3) {
        const int v[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
        area += cross(p[v[0]], p[v[1]], p[v[2]]) / 2;
        const Point2 centroid((p[v[0]].x + p[v[1]].x + p[v[2]].x) / 3,
                              (p[v[0]].y + p[v[1]].y + p[v[2]].y) / 3);
        const double turn = cross(p[v[0]], p[v[1]], p[v[2]]);
        if (turn < 0) out << "triangle " << v[0] << " " << v[1] << " " << v[2] << " turns clockwise\n";
        if (turn > 0 && !insideLoops(region.closedLoops, centroid))
            out << "triangle " << v[0] << " " << v[1] << " " << v[2] << " lies outside\n";
        for (int i = 0; i < 3; ++i) opposite[key(v[i], v[(i + 1) % 3])].push_back(v[(i + 2) % 3]);
    }
    double expected = 0;
    for (const Loop& loop : region.closedLoops) expected += signedArea(loop);
    if (std::fabs(area - expected) > 1e-9 * std::fabs(expected))
        out << "area " << area << " where the loops enclose " << expected << "\n";
    for (const auto& e : constrained)
        if (!opposite.count(e)) out << "run edge " << e.first << " " << e.second << " is missing\n";
    for (const auto& [e, far] : opposite) {
        if (far.size() > 2)
            out << "edge " << e.first << " " << e.second << " has " << far.size() << " triangles\n";
        if (far.size() != 2 || constrained.count(e)) continue;
        // a, b, far[0] turn counter-clockwise in one of the two orders.
        Point2 a = p[e.first], b = p[e.second];
        if (cross(a, b, p[far[0]]) < 0) std::swap(a, b);
        if (clearlyInCircle(a, b, p[far[0]], p[far[1]]))
            out << "edge " << e.first << " " << e.second << " is not Delaunay\n";
    }
    return out.str();
}

}  // namespace region
