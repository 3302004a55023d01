// The road of every imported form: a triangle soup welded and repaired into
// a manifold half-edge mesh, then prepared for slicing. Any soup either ends
// with the library's data_error (or one of its kin) or as a non-empty,
// closed mesh with single fans at its vertices, positive volume and no two
// triangles crossing, as an independent pairwise check sees it.
//
// Input: one byte picks the scale (2^-0 … 2^-31) and the offset from the
// origin; then nine signed bytes per triangle, its corners' coordinates in
// units of the scale. At most 64 triangles.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "FuzzSupport.h"
#include "support/solid_checks.h"

namespace {

constexpr std::size_t kMaxTriangles = 64;

const bool kQuietOpenMesh = [] {
    omerr().disable();
    omout().disable();
    return true;
}();

corvel::MyMesh decode(const std::uint8_t* data, std::size_t size) {
    static const double kOffsets[8][3] = {{0, 0, 0},        {1, 1, 1}, {1000, -1000, 500}, {-3e4, 2e4, 1e4},
                                          {1e5, 1e5, -1e5}, {7, 0, 0}, {-0.5, 0.25, 0},    {250, 250, 250}};
    const double scale = std::ldexp(1.0, -(data[0] & 31));
    const double* offset = kOffsets[data[0] >> 5];
    corvel::MyMesh mesh;
    const std::size_t count = std::min((size - 1) / 9, kMaxTriangles);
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

void check_prepared(const corvel::MyMesh& mesh) {
    std::vector<solid_checks::Point> points;
    for (OpenMesh::VertexHandle v : mesh.all_vertices()) {
        const OpenMesh::Vec3d p = mesh.point(v);
        points.push_back({p[0], p[1], p[2]});
    }
    std::vector<solid_checks::Triangle> triangles;
    for (OpenMesh::FaceHandle f : mesh.faces()) {
        solid_checks::Triangle t;
        int k = 0;
        for (auto v = mesh.cfv_iter(f); v.is_valid() && k < 3; ++v)
            t[static_cast<std::size_t>(k++)] = v->idx();
        triangles.push_back(t);
    }
    VN_FUZZ_CHECK(!triangles.empty());
    const solid_checks::Edges edges = solid_checks::edges(triangles);
    if (edges.open || edges.overUsed || edges.clashing || edges.splitFans)
        std::fprintf(stderr, "open %d, over-used %d, clashing %d, split fans %d\n", edges.open,
                     edges.overUsed, edges.clashing, edges.splitFans);
    VN_FUZZ_CHECK(edges.open == 0 && edges.overUsed == 0 && edges.clashing == 0 && edges.splitFans == 0);
    VN_FUZZ_CHECK(solid_checks::volume(points, triangles) > 0);
    const auto crossing = solid_checks::crossingPairs(points, triangles, 1);
    if (!crossing.empty()) {
        std::fprintf(stderr, "triangles %d and %d cross\n", crossing[0].first, crossing[0].second);
        for (int t : {crossing[0].first, crossing[0].second}) {
            for (int v : triangles[t])
                std::fprintf(stderr, "  %d (%.17g %.17g %.17g)\n", v, points[v][0], points[v][1],
                             points[v][2]);
            std::fprintf(stderr, "--\n");
        }
        std::fprintf(stderr, "faces %zu\n", triangles.size());
    }
    VN_FUZZ_CHECK(crossing.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 9 || size > 1 + 9 * kMaxTriangles) return 0;
    const corvel::MyMesh soup = decode(data, size);
    corvel::MyMesh mesh;
    try {
        corvel::NonManifoldMesh repaired(soup, 1e-8, 1e-4);
        repaired.manifoldify(false);
        repaired.to_mesh(mesh, false);
        corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4);
    } catch (const corvel::data_error&) {
        return 0;
    }
    check_prepared(mesh);
    return 0;
}
