// The self-intersection removal: its stages in order on a closed mesh.
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include <string>
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-cleanup.h"

namespace corvel {

namespace {

[[noreturn]] void too_dense(std::size_t faces, std::size_t crossings, std::size_t max_faces) {
    throw data_error("remove_self_intersections: the model crosses itself too densely to repair: " +
                     std::to_string(crossings) + " crossings among its " + std::to_string(faces) +
                     " faces would cut them into more than " + std::to_string(max_faces) + " faces");
}

}  // namespace

void remove_self_intersections(MyMesh& mesh, int keep_depth, bool always_run) {
    remove_self_intersections(mesh, keep_depth, always_run, nullptr);
}

void remove_self_intersections(MyMesh& mesh, int keep_depth, bool always_run,
                               std::unique_ptr<abb_tree_t<3, 2>>* face_tree_out, std::size_t max_faces) {
    if (face_tree_out) face_tree_out->reset();
    const box_t<3, double> box = mesh_bounding_box(mesh);
    const double diagonal = box.empty() ? 0.0 : length(box.max - box.min);
    const double eps = 1e-8 * diagonal;

    for (int i = 0; i < static_cast<int>(mesh.n_edges()); ++i) {
        const OpenMesh::EdgeHandle e(i);
        if (mesh.status(e).deleted() || mesh.status(e).hidden()) continue;
        if (mesh.is_boundary(mesh.halfedge_handle(e, 0)) || mesh.is_boundary(mesh.halfedge_handle(e, 1)))
            throw nonclosed_error("Intersections will only work on closed meshes.");
    }

    // The stages talk through temporary properties; none may outlive a
    // failed stage, or the next run would read them as its own.
    try {
        flip_large_angles(mesh, 179.0, 10);
        collapse_tiny_edges(mesh, eps);
        remove_fins(mesh);

        // Without crossings there is nothing to index unless the later
        // stages run anyway.
        std::unique_ptr<abb_tree_t<3, 2>> face_tree;
        std::vector<EFIntersection> intersections = find_crossings(mesh, &face_tree);
        if (intersections.empty() && !always_run) {
            remove_intersection_properties(mesh);
            if (face_tree_out) *face_tree_out = std::move(face_tree);
            return;
        }
        // A face cut by m crossings becomes some m^2 pieces, and the edges
        // of a few dozen long faces can cross each other hundreds of times:
        // the work from here on grows with the crossings, not with the mesh.
        // Each crossing adds a vertex, so at least a face, before the cut;
        // after it the count holds the cut faces too (not yet compacted).
        const std::size_t given = mesh.n_faces(), crossings = intersections.size();
        if (given + crossings > max_faces) too_dense(given, crossings, max_faces);
        index_intersections(mesh, intersections);
        retriangulate_cut_faces(mesh, intersections);
        if (mesh.n_faces() > max_faces) too_dense(given, crossings, max_faces);
        std::vector<PathType> paths;
        find_intersection_paths(paths, mesh, intersections);
        std::vector<PatchInfo> patches;
        find_patches(patches, mesh, intersections);
        // Without crossings the stages between changed no face, and the
        // separation's tree serves the depth rays.
        if (!intersections.empty()) face_tree.reset();
        classify_patches(mesh, intersections, patches, keep_depth, 64, face_tree.get());
        face_tree.reset();
        delete_negative_patches(mesh);
        stitch_patches(mesh);
        remove_intersection_properties(mesh);
    } catch (...) {
        remove_intersection_properties(mesh);
        throw;
    }
}

}  // namespace corvel
