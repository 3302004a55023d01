// Test shapes shared by every test program: closed triangle meshes, polygons
// with holes and an STL writer. Plain standard types only, so any library's
// tests can use them without linking another library.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace shapes {

using Point3 = std::array<double, 3>;
using Point2 = std::array<double, 2>;

// An indexed triangle mesh; each triangle lists its corners counter-clockwise
// seen from outside, so closed meshes face outward.
struct Mesh {
    std::vector<Point3> vertices;
    std::vector<std::array<int, 3>> triangles;
};

// A closed ring of points; the closing edge runs from the last point to the first.
using Ring = std::vector<Point2>;

// The first ring is the outline (counter-clockwise), the others are holes (clockwise).
struct Polygon {
    std::vector<Ring> rings;
};

// The unit cube [0, 1]^3, two triangles per face.
inline Mesh cube() {
    Mesh m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    for (const auto& q : quads) {
        m.triangles.push_back({q[0], q[1], q[2]});
        m.triangles.push_back({q[0], q[2], q[3]});
    }
    return m;
}

// Sphere of radius 1 around the origin: slices meridians, stacks bands from the
// north pole (0, 0, 1) down; the bands at the poles are fans. Vertices are shared,
// so the mesh is closed (stacks >= 2, slices >= 3).
inline Mesh uv_sphere(int slices, int stacks) {
    Mesh m;
    // Vertex (i, j) sits on meridian i (wrapping) and parallel j; both poles are one vertex.
    auto index = [&](int i, int j) {
        if (j == 0) return 0;
        if (j == stacks) return 1;
        return 2 + (j - 1) * slices + i % slices;
    };
    m.vertices.push_back({0, 0, 1});
    m.vertices.push_back({0, 0, -1});
    for (int j = 1; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const double theta = M_PI * j / stacks, phi = 2 * M_PI * i / slices;
            m.vertices.push_back(
                {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
        }
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), e = index(i, j + 1);
            if (j > 0) m.triangles.push_back({a, e, b});
            if (j < stacks - 1) m.triangles.push_back({b, e, c});
        }
    return m;
}

// Torus around the z axis: tube radius minor around a circle of radius major,
// slices steps around z and stacks around the tube (both >= 3).
inline Mesh torus(double major, double minor, int slices, int stacks) {
    Mesh m;
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            const double u = 2 * M_PI * i / slices, v = 2 * M_PI * j / stacks;
            const double r = major + minor * std::cos(v);
            m.vertices.push_back({r * std::cos(u), r * std::sin(u), minor * std::sin(v)});
        }
    auto index = [&](int i, int j) { return (i % slices) * stacks + j % stacks; };
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            const int a = index(i, j), b = index(i + 1, j), c = index(i + 1, j + 1), e = index(i, j + 1);
            m.triangles.push_back({a, b, c});
            m.triangles.push_back({a, c, e});
        }
    return m;
}

// Volume enclosed by a closed mesh; negative when it faces inward.
inline double signed_volume(const Mesh& m) {
    double six = 0;
    for (const auto& t : m.triangles) {
        const Point3 &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        six += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return six / 6;
}

// n points on a circle, counter-clockwise from angle 0.
inline Ring regular_ring(double cx, double cy, double radius, int n) {
    Ring r;
    for (int i = 0; i < n; ++i)
        r.push_back({cx + radius * std::cos(2 * M_PI * i / n), cy + radius * std::sin(2 * M_PI * i / n)});
    return r;
}

// Axis-parallel rectangle, counter-clockwise from (x0, y0).
inline Ring rectangle_ring(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline Ring reversed(Ring r) { return Ring(r.rbegin(), r.rend()); }

// Positive for counter-clockwise rings.
inline double signed_area(const Ring& r) {
    double twice = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Point2 &p = r[i], &q = r[(i + 1) % r.size()];
        twice += p[0] * q[1] - q[0] * p[1];
    }
    return twice / 2;
}

// The rectangle [0, 10] x [0, 6] with a rectangular hole [1, 3] x [1, 4] and a
// hexagonal hole of radius 1.5 around (7, 3). Area 54 - 27 * sqrt(3) / 8.
inline Polygon polygon_with_holes() {
    return {{rectangle_ring(0, 0, 10, 6), reversed(rectangle_ring(1, 1, 3, 4)),
             reversed(regular_ring(7, 3, 1.5, 6))}};
}

// A spur gear D across and t thick about the z axis: per tooth four corners
// (root, tip, tip, root) at the given fractions of the pitch, a round bore of
// a fifth of the radius, a quad strip between the bore and the teeth.
inline Mesh gear(double D, int teeth, double t) {
    const double R = D / 2, root = 0.9 * R, bore = 0.2 * R;
    const double fractions[4] = {0, 0.2, 0.5, 0.7}, radii[4] = {root, R, R, root};
    std::vector<std::array<double, 2>> outer;
    for (int k = 0; k < teeth; ++k)
        for (int f = 0; f < 4; ++f) {
            const double a = 2 * M_PI * (k + fractions[f]) / teeth;
            outer.push_back({radii[f] * std::cos(a), radii[f] * std::sin(a)});
        }
    const int n = static_cast<int>(outer.size());
    Mesh m;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        for (const double z : {0.0, t}) {
            m.vertices.push_back({outer[i][0], outer[i][1], z});
            m.vertices.push_back({bore * std::cos(a), bore * std::sin(a), z});
        }
    }
    // Vertex 4i: outer bottom, +1 inner bottom, +2 outer top, +3 inner top.
    for (int i = 0; i < n; ++i) {
        const int a = 4 * i, b = 4 * ((i + 1) % n);
        m.triangles.push_back({a + 3, a + 2, b + 2});
        m.triangles.push_back({a + 3, b + 2, b + 3});
        m.triangles.push_back({a + 1, b, a});
        m.triangles.push_back({a + 1, b + 1, b});
        m.triangles.push_back({a, b, b + 2});
        m.triangles.push_back({a, b + 2, a + 2});
        m.triangles.push_back({a + 1, b + 3, b + 1});
        m.triangles.push_back({a + 1, a + 3, b + 3});
    }
    return m;
}

// Boxes, each from its least corner to its greatest, as one mesh of closed
// shells (which may lie apart or overlap).
inline Mesh boxes(const std::vector<std::array<Point3, 2>>& corners) {
    Mesh m;
    const Mesh unit = cube();
    for (const auto& [lo, hi] : corners) {
        const int base = static_cast<int>(m.vertices.size());
        for (const Point3& p : unit.vertices)
            m.vertices.push_back({lo[0] + p[0] * (hi[0] - lo[0]), lo[1] + p[1] * (hi[1] - lo[1]),
                                  lo[2] + p[2] * (hi[2] - lo[2])});
        for (const auto& t : unit.triangles) m.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    }
    return m;
}

// n x n pillars 0.3 square and height tall, 0.5 apart: every layer of the
// model holds n * n separate parts (a fence, lettering, a chair's legs).
inline Mesh pillars(int n, double height = 2) {
    std::vector<std::array<Point3, 2>> corners;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            corners.push_back({{{0.5 * i, 0.5 * j, 0}, {0.5 * i + 0.3, 0.5 * j + 0.3, height}}});
    return boxes(corners);
}

// A 10 x 10 x 0.5 plate with n x n pegs 0.5 square and 1 tall standing on
// it, each in the middle of its share of the plate: every peg's lowest layer
// overlaps the plate's top layer.
inline Mesh peg_plate(int n) {
    std::vector<std::array<Point3, 2>> corners{{{{0, 0, 0}, {10, 10, 0.5}}}};
    const double pitch = 10.0 / n, margin = (pitch - 0.5) / 2;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = i * pitch + margin, y = j * pitch + margin;
            corners.push_back({{{x, y, 0.5}, {x + 0.5, y + 0.5, 1.5}}});
        }
    return boxes(corners);
}

// A prism over a convex outline (counter-clockwise seen from above) from
// z0 up to z1.
inline Mesh prism(const Ring& outline, double z0, double z1) {
    Mesh m;
    const int n = static_cast<int>(outline.size());
    // Vertex 2i: corner i at z0; 2i + 1: at z1.
    for (const Point2& p : outline) {
        m.vertices.push_back({p[0], p[1], z0});
        m.vertices.push_back({p[0], p[1], z1});
    }
    for (int i = 1; i + 1 < n; ++i) {
        m.triangles.push_back({0, 2 * (i + 1), 2 * i});
        m.triangles.push_back({1, 2 * i + 1, 2 * (i + 1) + 1});
    }
    for (int i = 0; i < n; ++i) {
        const int a = 2 * i, b = 2 * ((i + 1) % n);
        m.triangles.push_back({a, b, b + 1});
        m.triangles.push_back({a, b + 1, a + 1});
    }
    return m;
}

// A flat comb lying on z = 0: a spine `width` long and `spine` deep along y
// from 0, and `teeth` teeth `tooth` wide and `length` long standing from it
// along +y, each in the middle of its share of the width; `thickness` thick.
// Made as a grid of cells: every edge is used once each way, with no vertex
// lying on another cell's side, so the surface is closed and needs nothing
// mended however long and thin its triangles are.
inline Mesh comb(int teeth, double width, double tooth, double length, double thickness, double spine = 1) {
    Mesh m;
    std::vector<double> xs{0};
    for (int i = 0; i < teeth; ++i) {
        const double a = i * width / teeth + (width / teeth - tooth) / 2;
        xs.push_back(a);
        xs.push_back(a + tooth);
    }
    xs.push_back(width);
    const double ys[3] = {0, spine, spine + length}, zs[2] = {0, thickness};
    // Vertex (i, j, k) at xs[i], ys[j], zs[k].
    const int nx = static_cast<int>(xs.size());
    auto at = [&](int i, int j, int k) { return (i * 3 + j) * 2 + k; };
    for (int i = 0; i < nx; ++i)
        for (double y : ys)
            for (double z : zs) m.vertices.push_back({xs[static_cast<std::size_t>(i)], y, z});
    // a, b, c, d counter-clockwise seen from outside.
    auto quad = [&](int a, int b, int c, int d) {
        m.triangles.push_back({a, b, c});
        m.triangles.push_back({a, c, d});
    };
    for (int i = 0; i + 1 < nx; ++i) {
        const int j = i + 1;
        const bool isTooth = i % 2 == 1;
        quad(at(i, 0, 1), at(j, 0, 1), at(j, 1, 1), at(i, 1, 1));  // spine top
        quad(at(i, 0, 0), at(i, 1, 0), at(j, 1, 0), at(j, 0, 0));  // spine bottom
        quad(at(i, 0, 0), at(j, 0, 0), at(j, 0, 1), at(i, 0, 1));  // spine front
        if (isTooth) {
            quad(at(i, 1, 1), at(j, 1, 1), at(j, 2, 1), at(i, 2, 1));  // top
            quad(at(i, 1, 0), at(i, 2, 0), at(j, 2, 0), at(j, 1, 0));  // bottom
            quad(at(j, 2, 0), at(i, 2, 0), at(i, 2, 1), at(j, 2, 1));  // tip
            quad(at(i, 1, 0), at(i, 1, 1), at(i, 2, 1), at(i, 2, 0));  // left side
            quad(at(j, 1, 0), at(j, 2, 0), at(j, 2, 1), at(j, 1, 1));  // right side
        } else {
            quad(at(j, 1, 0), at(i, 1, 0), at(i, 1, 1), at(j, 1, 1));  // spine back, between teeth
        }
    }
    quad(at(0, 0, 0), at(0, 0, 1), at(0, 1, 1), at(0, 1, 0));
    quad(at(nx - 1, 0, 0), at(nx - 1, 1, 0), at(nx - 1, 1, 1), at(nx - 1, 0, 1));
    return m;
}

// Writes m as STL, binary or ASCII; facet normals come from the corners'
// order. Throws std::runtime_error when the file cannot be written.
inline void write_stl(const std::string& path, const Mesh& m, bool binary,
                      const std::string& name = "shape") {
    auto normal = [&](const std::array<int, 3>& t) {
        const Point3 &a = m.vertices[t[0]], &b = m.vertices[t[1]], &c = m.vertices[t[2]];
        const Point3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        Point3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (len > 0)
            for (double& x : n) x /= len;
        return n;
    };
    std::ofstream out(path, std::ios::binary);
    if (binary) {
        char header[80] = {};
        std::memcpy(header, name.data(), std::min<size_t>(name.size(), sizeof header));
        out.write(header, sizeof header);
        // The format is little-endian, like every host the tests run on.
        const std::uint32_t count = static_cast<std::uint32_t>(m.triangles.size());
        out.write(reinterpret_cast<const char*>(&count), 4);
        for (const auto& t : m.triangles) {
            float record[12];
            const Point3 n = normal(t);
            for (int i = 0; i < 3; ++i) record[i] = static_cast<float>(n[i]);
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) record[3 + 3 * k + i] = static_cast<float>(m.vertices[t[k]][i]);
            const std::uint16_t attributes = 0;
            out.write(reinterpret_cast<const char*>(record), sizeof record);
            out.write(reinterpret_cast<const char*>(&attributes), 2);
        }
    } else {
        out.precision(17);
        out << "solid " << name << "\n";
        for (const auto& t : m.triangles) {
            const Point3 n = normal(t);
            out << "  facet normal " << n[0] << " " << n[1] << " " << n[2] << "\n    outer loop\n";
            for (int k = 0; k < 3; ++k) {
                const Point3& p = m.vertices[t[k]];
                out << "      vertex " << p[0] << " " << p[1] << " " << p[2] << "\n";
            }
            out << "    endloop\n  endfacet\n";
        }
        out << "endsolid " << name << "\n";
    }
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace shapes
