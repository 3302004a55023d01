/*
 * Simplifies a half-edge mesh by deleting, collapsing and flipping its elements. Deleting and
 * collapsing only mark elements, so the loops test the status before touching one, and
 * collect_garbage at the end drops the marked ones. Handles taken before such a call may then name
 * other elements.
 */
#include "ExternalLibraries/Corvel/geom/src/mesh-cleanup.h"

#include <cmath>

namespace corvel {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

int remove_isolated_vertices(MyMesh& mesh) {
    for (int i = 0; i < static_cast<int>(mesh.n_vertices()); ++i) {
        const VertexHandle v(i);
        if (!mesh.status(v).deleted() && !mesh.halfedge_handle(v).is_valid()) mesh.delete_vertex(v, true);
    }
    collect_garbage(mesh);
    return 0;
}

int remove_small_components(MyMesh& mesh, double min_volume) {
    int removed = 0;
    for (const auto& component : connected_components(mesh)) {
        // Written as a negation so that a component of NaN volume is kept; one of exactly
        // min_volume stays too.
        if (!(std::fabs(measure_volume(mesh, component)) < min_volume)) continue;
        for (FaceHandle f : component) mesh.delete_face(f, true);
        ++removed;
    }
    collect_garbage(mesh);
    return removed;
}

int collapse_tiny_edges(MyMesh& mesh, double max_length) {
    int collapsed = 0;
    for (int i = 0; i < static_cast<int>(mesh.n_halfedges()); ++i) {
        const HalfedgeHandle h(i);
        if (mesh.status(h).deleted() || mesh.status(mesh.edge_handle(h)).deleted()) continue;
        const FaceHandle f = mesh.face_handle(h);
        if (f.is_valid() && mesh.status(f).deleted()) continue;
        const VertexHandle from = mesh.from_vertex_handle(h), to = mesh.to_vertex_handle(h);
        if (from == to) continue;
        // Lengths are read as the mesh stands, so earlier collapses can bring an edge under the
        // limit or over it. A limit of 0 still collapses edges of zero length.
        if ((mesh.point(to) - mesh.point(from)).norm() <= max_length && mesh.is_collapse_ok(h)) {
            mesh.collapse(h);
            ++collapsed;
        }
    }
    collect_garbage(mesh);
    return collapsed;
}

int flip_large_angles(MyMesh& mesh, double max_angle, int max_iterations) {
    const double t = max_angle * M_PI / 180;
    if (max_iterations < 1) return 0;
    int flips = 0;
    for (int pass = 0; pass < max_iterations; ++pass) {
        if (mesh.n_edges() == 0) return flips;
        bool flipped = false;
        for (int i = 0; i < static_cast<int>(mesh.n_edges()); ++i) {
            const EdgeHandle e(i);
            if (mesh.status(e).deleted() || !mesh.is_flip_ok(e)) continue;
            // Each side's opposite angle is read on the mesh as it is now,
            // after a flip of the first side if there was one.
            for (int side = 0; side < 2; ++side) {
                const HalfedgeHandle h = mesh.halfedge_handle(e, static_cast<unsigned>(side));
                // The sector angle lies at the tip of the next halfedge, which is the corner
                // opposite e.
                if (mesh.calc_sector_angle(mesh.next_halfedge_handle(h)) > t) {
                    mesh.flip(e);
                    ++flips;
                    flipped = true;
                }
            }
        }
        if (!flipped) return flips;
    }
    // Reached only when the last pass still flipped: 3 flips in a single allowed pass give -3.
    return -flips;
}

void remove_fins(MyMesh& mesh) {
    std::vector<FaceHandle> fins;
    for (VertexHandle v : mesh.vertices()) {
        const HalfedgeHandle h = mesh.halfedge_handle(v);
        // OpenMesh gives a boundary vertex a boundary halfedge, so the face test skips such
        // vertices.
        if (!h.is_valid() || !mesh.face_handle(h).is_valid() || mesh.valence(v) != 2) continue;
        for (auto out = mesh.cvoh_iter(v); out.is_valid(); ++out)
            if (mesh.face_handle(*out).is_valid()) fins.push_back(mesh.face_handle(*out));
    }
    // Deleted after the search, so that valences do not change during it. A face can be listed
    // repeatedly: two triangles glued along all three edges appear at each of three vertices.
    for (FaceHandle f : fins)
        if (!mesh.status(f).deleted()) mesh.delete_face(f, true);
    collect_garbage(mesh);
}

}  // namespace corvel
