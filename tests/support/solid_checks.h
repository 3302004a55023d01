// Checks of a triangle mesh that claims to bound a solid, written from first
// principles and independent of every library under test: open and
// over-used edges, orientation, enclosed volume, and a pairwise search for
// triangles that cross. Plain standard types only.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

namespace solid_checks {

using Point = std::array<double, 3>;
using Triangle = std::array<int, 3>;

struct Edges {
    int open = 0;       // undirected edges of one triangle
    int overUsed = 0;   // undirected edges of three or more triangles
    int clashing = 0;   // directed edges run by two triangles (inconsistent winding)
    int splitFans = 0;  // vertices whose triangles fall into separate fans
};

inline Edges edges(const std::vector<Triangle>& triangles) {
    Edges out;
    std::map<std::pair<int, int>, int> undirected, directed;
    for (const Triangle& t : triangles)
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            ++undirected[{std::min(a, b), std::max(a, b)}];
            ++directed[{a, b}];
        }
    for (const auto& [edge, uses] : undirected) {
        out.open += uses == 1;
        out.overUsed += uses >= 3;
    }
    for (const auto& [edge, uses] : directed) out.clashing += uses >= 2;
    // Fans: the triangles at a vertex joined through a second common vertex.
    std::map<int, std::vector<std::size_t>> around;
    for (std::size_t i = 0; i < triangles.size(); ++i)
        for (int v : triangles[i]) around[v].push_back(i);
    for (const auto& [v, list] : around) {
        std::vector<std::size_t> parent(list.size());
        std::iota(parent.begin(), parent.end(), 0);
        auto root = [&](std::size_t x) {
            while (parent[x] != x) x = parent[x] = parent[parent[x]];
            return x;
        };
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                int common = 0;
                for (int a : triangles[list[i]])
                    for (int b : triangles[list[j]]) common += a == b && a != v;
                if (common > 0) parent[root(i)] = root(j);
            }
        std::set<std::size_t> roots;
        for (std::size_t i = 0; i < list.size(); ++i) roots.insert(root(i));
        out.splitFans += roots.size() > 1;
    }
    return out;
}

// Signed volume; positive when a closed surface faces outward. Taken about
// a corner of the mesh, so a small solid far from the origin keeps its
// digits.
inline double volume(const std::vector<Point>& points, const std::vector<Triangle>& triangles) {
    if (triangles.empty()) return 0;
    const Point o = points[std::size_t(triangles[0][0])];
    auto at = [&](int v) {
        const Point& q = points[std::size_t(v)];
        return Point{q[0] - o[0], q[1] - o[1], q[2] - o[2]};
    };
    double sum = 0;
    for (const Triangle& t : triangles) {
        const Point a = at(t[0]), b = at(t[1]), c = at(t[2]);
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6;
}

namespace detail {

inline double orient(const Point& a, const Point& b, const Point& c, const Point& d) {
    const double ax = a[0] - d[0], ay = a[1] - d[1], az = a[2] - d[2];
    const double bx = b[0] - d[0], by = b[1] - d[1], bz = b[2] - d[2];
    const double cx = c[0] - d[0], cy = c[1] - d[1], cz = c[2] - d[2];
    return ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
}

// The segment pq passes through the inside of triangle abc: its ends lie
// strictly on both sides of the plane and the line passes strictly inside
// all three edges. Values within eps count as zero (touching).
inline bool pierces(const Point& p, const Point& q, const Point& a, const Point& b, const Point& c,
                    double eps) {
    const double sp = orient(a, b, c, p), sq = orient(a, b, c, q);
    if (!((sp > eps && sq < -eps) || (sp < -eps && sq > eps))) return false;
    const double e0 = orient(p, q, a, b), e1 = orient(p, q, b, c), e2 = orient(p, q, c, a);
    return (e0 > eps && e1 > eps && e2 > eps) || (e0 < -eps && e1 < -eps && e2 < -eps);
}

}  // namespace detail

// Pairs of triangles sharing no vertex where an edge of one passes through
// the inside of the other, found by testing every pair whose boxes meet
// (sorted by their lowest x). Stops after limit pairs.
inline std::vector<std::pair<int, int>> crossingPairs(const std::vector<Point>& p,
                                                      const std::vector<Triangle>& triangles,
                                                      std::size_t limit = 100) {
    struct Box {
        Point lo, hi;
        double size;
    };
    std::vector<Box> boxes(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        Box& b = boxes[i];
        b.lo = b.hi = p[std::size_t(triangles[i][0])];
        for (int v : triangles[i])
            for (int axis = 0; axis < 3; ++axis) {
                b.lo[std::size_t(axis)] =
                    std::min(b.lo[std::size_t(axis)], p[std::size_t(v)][std::size_t(axis)]);
                b.hi[std::size_t(axis)] =
                    std::max(b.hi[std::size_t(axis)], p[std::size_t(v)][std::size_t(axis)]);
            }
        b.size = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
    }
    std::vector<std::size_t> order(triangles.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return boxes[a].lo[0] < boxes[b].lo[0]; });
    std::vector<std::pair<int, int>> found;
    for (std::size_t x = 0; x < order.size() && found.size() < limit; ++x) {
        const std::size_t i = order[x];
        for (std::size_t y = x + 1; y < order.size() && boxes[order[y]].lo[0] <= boxes[i].hi[0]; ++y) {
            const std::size_t j = order[y];
            bool apart = false;
            for (int axis = 1; axis < 3; ++axis)
                apart |= boxes[j].lo[std::size_t(axis)] > boxes[i].hi[std::size_t(axis)] ||
                         boxes[i].lo[std::size_t(axis)] > boxes[j].hi[std::size_t(axis)];
            if (apart) continue;
            const Triangle &s = triangles[i], &t = triangles[j];
            bool shared = false;
            for (int a : s)
                for (int b : t) shared |= a == b;
            if (shared) continue;
            const double size = std::max(boxes[i].size, boxes[j].size);
            const double eps = 1e-12 * size * size * size;
            auto at = [&](int v) -> const Point& { return p[std::size_t(v)]; };
            bool crosses = false;
            for (int k = 0; k < 3 && !crosses; ++k) {
                crosses = detail::pierces(at(s[k]), at(s[(k + 1) % 3]), at(t[0]), at(t[1]), at(t[2]), eps) ||
                          detail::pierces(at(t[k]), at(t[(k + 1) % 3]), at(s[0]), at(s[1]), at(s[2]), eps);
            }
            if (crosses) found.emplace_back(int(std::min(i, j)), int(std::max(i, j)));
            if (found.size() >= limit) break;
        }
    }
    return found;
}

}  // namespace solid_checks
