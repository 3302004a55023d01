// Closed test solids built from a seed: finely split boxes turned any way,
// their unions, and spheres with bumps; and solids that only touch (a face,
// an edge or a corner resting on another). Plain standard types only.
#pragma once

#include <array>
#include <cmath>
#include <random>

#include "support/shapes.h"

namespace random_solids {

using shapes::Mesh;
using shapes::Point3;

// The box lo..hi with every side an n x n grid of split squares; vertices
// are shared, so it is closed, and it faces outward.
inline Mesh split_box(const Point3& lo, const Point3& hi, int n) {
    Mesh m;
    // Side s: the axis it faces along, the side of it, and two axes across.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const int first = int(m.vertices.size());
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    Point3 p;
                    p[std::size_t(axis)] = side ? hi[std::size_t(axis)] : lo[std::size_t(axis)];
                    p[std::size_t(u)] =
                        lo[std::size_t(u)] + (hi[std::size_t(u)] - lo[std::size_t(u)]) * i / n;
                    p[std::size_t(v)] =
                        lo[std::size_t(v)] + (hi[std::size_t(v)] - lo[std::size_t(v)]) * j / n;
                    m.vertices.push_back(p);
                }
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const int a = first + i * (n + 1) + j, b = a + (n + 1), c = b + 1, d = a + 1;
                    // u x v points along +axis: that order faces out on the high side.
                    if (side) {
                        m.triangles.push_back({a, b, c});
                        m.triangles.push_back({a, c, d});
                    } else {
                        m.triangles.push_back({a, c, b});
                        m.triangles.push_back({a, d, c});
                    }
                }
        }
    // Weld the sides' shared border points (exact: same expressions).
    std::vector<int> index(m.vertices.size());
    std::vector<Point3> unique;
    for (std::size_t i = 0; i < m.vertices.size(); ++i) {
        std::size_t k = 0;
        while (k < unique.size() && unique[k] != m.vertices[i]) ++k;
        if (k == unique.size()) unique.push_back(m.vertices[i]);
        index[i] = int(k);
    }
    for (auto& t : m.triangles)
        for (int& v : t) v = index[std::size_t(v)];
    m.vertices = unique;
    return m;
}

// Rotation by the three angles (about x, then y, then z), then a shift.
inline Mesh moved(Mesh m, const Point3& angles, const Point3& shift) {
    const double cx = std::cos(angles[0]), sx = std::sin(angles[0]), cy = std::cos(angles[1]),
                 sy = std::sin(angles[1]), cz = std::cos(angles[2]), sz = std::sin(angles[2]);
    for (Point3& p : m.vertices) {
        Point3 q = {p[0], cx * p[1] - sx * p[2], sx * p[1] + cx * p[2]};
        q = {cy * q[0] + sy * q[2], q[1], -sy * q[0] + cy * q[2]};
        q = {cz * q[0] - sz * q[1], sz * q[0] + cz * q[1], q[2]};
        p = {q[0] + shift[0], q[1] + shift[1], q[2] + shift[2]};
    }
    return m;
}

inline Mesh joined(Mesh a, const Mesh& b) {
    const int offset = int(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (auto t : b.triangles) {
        for (int& v : t) v += offset;
        a.triangles.push_back(t);
    }
    return a;
}

// Two unit boxes split n x n, the second resting on the first along a whole
// side (contact 0), along an edge (1) or on a corner (2), the pair turned by
// a generic rotation so that rounding to single precision moves every
// shared plane a little.
inline Mesh touching_boxes(int contact, int n) {
    const Mesh base = split_box({0, 0, 0}, {1, 1, 1}, n);
    Mesh top;
    if (contact == 0) top = split_box({0.25, 0.25, 1}, {1.25, 1.25, 2}, n);
    if (contact == 1) top = split_box({1, 0.25, 1}, {2, 1.25, 2}, n);
    if (contact == 2) top = split_box({1, 1, 1}, {2, 2, 2}, n);
    return moved(joined(base, top), {0.3, 0.7, 1.1}, {0.1, -0.2, 0.05});
}

// A closed solid from a seed: two or three boxes turned at random that
// overlap, a sphere with bumps, or such a sphere through a box.
inline Mesh random_solid(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    auto angles = [&] { return Point3{6.3 * unit(random), 6.3 * unit(random), 6.3 * unit(random)}; };
    auto near = [&] { return Point3{unit(random) - 0.5, unit(random) - 0.5, unit(random) - 0.5}; };
    auto box = [&] {
        const Point3 half = {0.2 + 0.5 * unit(random), 0.2 + 0.5 * unit(random), 0.2 + 0.5 * unit(random)};
        return moved(split_box({-half[0], -half[1], -half[2]}, half, 1 + int(random() % 2)), angles(),
                     near());
    };
    auto sphere = [&] {
        Mesh m = shapes::uv_sphere(8 + int(random() % 5), 5 + int(random() % 3));
        const double amplitude = 0.25 * unit(random);
        const double k = 1 + 3 * unit(random), phase = 6.3 * unit(random);
        for (Point3& p : m.vertices) {
            const double r = 0.6 * (1 + amplitude * std::sin(k * p[0] + phase) * std::cos(k * p[1]));
            p = {r * p[0], r * p[1], r * p[2]};
        }
        return moved(m, angles(), near());
    };
    switch (seed % 3) {
        case 0: {
            Mesh m = joined(box(), box());
            return random() % 2 ? joined(m, box()) : m;
        }
        case 1:
            return sphere();
        default:
            return joined(sphere(), box());
    }
}

}  // namespace random_solids
