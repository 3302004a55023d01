// The mesh preparation fuzz target's input as a triangle soup, shared by the
// target and the tests that replay its finds.
//
// Input: one byte picks the scale (2^-0 ... 2^-31) and the offset from the
// origin; then nine signed bytes per triangle, its corners' coordinates in
// units of the scale. At most kMaxSoupTriangles triangles; an input shorter
// than one triangle gives an empty soup.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <vector>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "support/solid_checks.h"

namespace soup_bytes {

constexpr std::size_t kMaxSoupTriangles = 64;

inline corvel::MyMesh decode(const std::uint8_t* data, std::size_t size) {
    static const double kOffsets[8][3] = {{0, 0, 0},        {1, 1, 1}, {1000, -1000, 500}, {-3e4, 2e4, 1e4},
                                          {1e5, 1e5, -1e5}, {7, 0, 0}, {-0.5, 0.25, 0},    {250, 250, 250}};
    corvel::MyMesh mesh;
    if (size < 1) return mesh;
    const double scale = std::ldexp(1.0, -(data[0] & 31));
    const double* offset = kOffsets[data[0] >> 5];
    const std::size_t count = std::min((size - 1) / 9, kMaxSoupTriangles);
    for (std::size_t t = 0; t < count; ++t) {
        const std::uint8_t* q = data + 1 + 9 * t;
        OpenMesh::VertexHandle corners[3];
        for (int k = 0; k < 3; ++k) {
            OpenMesh::Vec3d p;
            for (int axis = 0; axis < 3; ++axis)
                p[axis] = offset[axis] + scale * static_cast<std::int8_t>(q[3 * k + axis]);
            corners[k] = mesh.add_vertex(p);
        }
        mesh.add_face(corners[0], corners[1], corners[2]);
    }
    return mesh;
}

// The road of every imported form: the soup welded and repaired into a
// manifold half-edge mesh, then prepared for slicing.
// \throw corvel::data_error (or one of its kin) when it cannot be.
inline corvel::MyMesh prepared(const corvel::MyMesh& soup) {
    corvel::MyMesh mesh;
    corvel::NonManifoldMesh repaired(soup, 1e-8, 1e-4);
    repaired.manifoldify(false);
    repaired.to_mesh(mesh, false);
    corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4);
    return mesh;
}

// A mesh's points and faces as the independent checks read them.
struct Solid {
    std::vector<solid_checks::Point> points;
    std::vector<solid_checks::Triangle> triangles;
};

inline Solid solid_of(const corvel::MyMesh& mesh) {
    Solid s;
    for (OpenMesh::VertexHandle v : mesh.all_vertices()) {
        const OpenMesh::Vec3d p = mesh.point(v);
        s.points.push_back({p[0], p[1], p[2]});
    }
    for (OpenMesh::FaceHandle f : mesh.faces()) {
        solid_checks::Triangle t{};
        int k = 0;
        for (auto v = mesh.cfv_iter(f); v.is_valid() && k < 3; ++v)
            t[static_cast<std::size_t>(k++)] = v->idx();
        s.triangles.push_back(t);
    }
    return s;
}

}  // namespace soup_bytes
