// Small meshes and soups built in code for the mesh repair tests.
#pragma once

#include <OpenMesh/Core/System/omstream.hh>
#include <array>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace mesh_fixtures {

using corvel::MyMesh;
using P = OpenMesh::Vec3d;
using Triangle = std::array<P, 3>;
using Soup = std::vector<Triangle>;

// OpenMesh writes its refusals to omerr; the tests check their own output.
inline const bool kQuietOpenMesh = [] {
    omerr().disable();
    return true;
}();

inline Soup joined(Soup a, const Soup& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The same triangles facing the other way.
inline Soup reversed(Soup soup) {
    for (auto& t : soup) std::swap(t[1], t[2]);
    return soup;
}

// The unit cube [0,1]^3 as 12 outward triangles.
inline Soup cube_soup(const P& origin = P(0, 0, 0), double size = 1.0) {
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    P corner[8];
    for (int i = 0; i < 8; ++i)
        corner[i] =
            origin + size * P(i & 1 ? (i & 2 ? 0 : 1) : (i & 2 ? 1 : 0), i & 2 ? 1 : 0, i & 4 ? 1 : 0);
    Soup soup;
    for (const auto& q : quads) {
        soup.push_back({corner[q[0]], corner[q[1]], corner[q[2]]});
        soup.push_back({corner[q[0]], corner[q[2]], corner[q[3]]});
    }
    return soup;
}

// A torus around the z axis, nu x nv quads split into outward triangles.
inline Soup torus_soup(double major, double minor, int nu, int nv) {
    auto point = [&](int i, int j) {
        const double u = 2 * M_PI * (i % nu) / nu, v = 2 * M_PI * (j % nv) / nv;
        return P((major + minor * std::cos(v)) * std::cos(u), (major + minor * std::cos(v)) * std::sin(u),
                 minor * std::sin(v));
    };
    Soup soup;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const P a = point(i, j), b = point(i + 1, j), c = point(i + 1, j + 1), d = point(i, j + 1);
            soup.push_back({a, b, c});
            soup.push_back({a, c, d});
        }
    return soup;
}

// Every triangle on three vertices of its own.
inline MyMesh mesh_of_soup(const Soup& soup) {
    MyMesh mesh;
    for (const auto& t : soup)
        mesh.add_face(mesh.add_vertex(t[0]), mesh.add_vertex(t[1]), mesh.add_vertex(t[2]));
    return mesh;
}

// Shared vertices given by index.
inline MyMesh indexed_mesh(const std::vector<P>& points, const std::vector<std::array<int, 3>>& triangles) {
    MyMesh mesh;
    for (const auto& p : points) mesh.add_vertex(p);
    for (const auto& t : triangles)
        mesh.add_face(MyMesh::VertexHandle(t[0]), MyMesh::VertexHandle(t[1]), MyMesh::VertexHandle(t[2]));
    return mesh;
}

// Joins equal positions into shared vertices.
inline MyMesh weld_exact(const Soup& soup) {
    std::vector<P> points;
    std::vector<std::array<int, 3>> triangles;
    for (const auto& t : soup) {
        std::array<int, 3> idx{};
        for (std::size_t k = 0; k < 3; ++k) {
            std::size_t j = 0;
            while (j < points.size() && !(points[j] == t[k])) ++j;
            if (j == points.size()) points.push_back(t[k]);
            idx[k] = static_cast<int>(j);
        }
        triangles.push_back(idx);
    }
    return indexed_mesh(points, triangles);
}

// The unit cube with every side an n x n grid of split squares.
inline Soup grid_cube_soup(int n) {
    Soup soup;
    const Soup sides = cube_soup();
    for (std::size_t s = 0; s < sides.size(); s += 2) {
        // Side s spans corners q0 (shared corner), q1, q2, q3 of its quad.
        const P q0 = sides[s][0], q1 = sides[s][1], q3 = sides[s + 1][2];
        const P u = (q1 - q0) / n, v = (q3 - q0) / n;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const P a = q0 + double(i) * u + double(j) * v;
                soup.push_back({a, a + u, a + u + v});
                soup.push_back({a, a + u + v, a + v});
            }
    }
    return soup;
}

// No boundary halfedge and at least one face.
inline bool is_closed(const MyMesh& mesh) {
    if (mesh.n_faces() == 0) return false;
    for (auto h : mesh.halfedges())
        if (mesh.is_boundary(h)) return false;
    return true;
}

// The messages of captured log lines, each after its "<path><source><line> "
// prefix, where source ends in ':' and the path has no blank; a line
// without that prefix is kept whole, so a test comparing lines sees it.
inline std::vector<std::string> log_messages(const std::string& out, const std::string& source) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(source);
        auto end = at == std::string::npos ? 0 : at + source.size();
        const auto digits = end;
        while (at != std::string::npos && end < line.size() &&
               std::isdigit(static_cast<unsigned char>(line[end])))
            ++end;
        const bool prefixed = at != std::string::npos && line.find_first_of(" \t") >= at && end > digits &&
                              end < line.size() && line[end] == ' ';
        lines.push_back(prefixed ? line.substr(end + 1) : line);
    }
    return lines;
}

}  // namespace mesh_fixtures
