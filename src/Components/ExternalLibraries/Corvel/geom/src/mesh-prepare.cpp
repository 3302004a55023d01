#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"

#include <algorithm>
#include <cmath>
#include <memory>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <string>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/fill-holes.h"
#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-cleanup.h"
#include "ExternalLibraries/Corvel/geom/src/offset-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/remesh.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace corvel {

namespace {

// Throws nonclosed_error naming what is open, when anything is.
void require_closed(const MyMesh& mesh, const char* when) {
    const std::vector<BoundaryLoop> loops = boundary_loops(mesh);
    if (loops.empty()) return;
    std::size_t edges = 0, longest = 0;
    for (const BoundaryLoop& loop : loops) {
        edges += loop.size();
        longest = std::max(longest, loop.size());
    }
    throw nonclosed_error(std::string("prepare_mesh: ") + when + ": " + std::to_string(loops.size()) +
                          " boundary loop(s) with " + std::to_string(edges) +
                          " edges stayed open (the longest has " + std::to_string(longest) + " edges)");
}

// What the caller of prepare_mesh relies on: something left, closed, every
// vertex on a single fan, no piece flat or inside out and no edge through a
// face; crossing is count_crossing_edges of the mesh as it is.
void require_ready(MyMesh& mesh, int crossing) {
    if (mesh.n_faces() == 0) throw data_error("prepare_mesh: nothing is left of the mesh");
    require_closed(mesh, "at the end");
    std::size_t corners = 0;
    for (OpenMesh::VertexHandle v : mesh.vertices())
        for (auto f = mesh.cvf_iter(v); f.is_valid(); ++f) ++corners;
    if (corners != 3 * mesh.n_faces())
        throw data_error("prepare_mesh: " + std::to_string(3 * mesh.n_faces() - corners) +
                         " face corners lie on vertices joining separate fans");
    // A piece of negative volume is a cavity only inside another piece.
    const std::vector<std::vector<OpenMesh::FaceHandle>> pieces = connected_components(mesh);
    std::vector<box_t<3, double>> boxes;
    std::vector<double> volumes;
    for (const auto& piece : pieces) {
        box_t<3, double> box;
        for (OpenMesh::FaceHandle f : piece)
            for (auto v = mesh.cfv_iter(f); v.is_valid(); ++v) box.enlarge(to_vec(mesh.point(*v)));
        boxes.push_back(box);
        volumes.push_back(measure_volume(mesh, piece));
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A volume within a relative 1e-12 of its box's cube, the crossing
        // tests' tolerance, is rounding that can take either sign: the
        // piece lies flat, its faces folded onto each other.
        const vec_t<3, double> size = boxes[i].sizes();
        const double l = std::max({size[0], size[1], size[2]});
        if (!(std::fabs(volumes[i]) > 1e-12 * l * l * l))
            throw data_error(
                "prepare_mesh: a piece of the result encloses no volume: its faces lie flat on "
                "each other");
        if (volumes[i] > 0) continue;
        bool enclosed = false;
        for (std::size_t j = 0; j < pieces.size() && !enclosed; ++j)
            enclosed = j != i && volumes[j] > 0 && boxes[j].contains(boxes[i]);
        if (!enclosed) throw data_error("prepare_mesh: a piece of the result is inside out");
    }
    if (crossing > 0)
        throw data_error("prepare_mesh: " + std::to_string(crossing) +
                         " edges still pass through faces after self-intersection removal");
}

// Hands back the pages of what the allocator keeps from large tables freed
// in pieces, before the next step fills fresh ones.
void trim_heap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The level set's surface moved by delta. The extraction only reads the
// band: its buckets, and the pages of the march's queues, go first.
iso_surface offset_and_extract(levelset_t& ls, double delta) {
    ls.offset(delta, false);
    ls.grid.park_buckets();
    trim_heap();
    return ls.extract_triangles(0.0);
}

// Moves a mesh lying far from the origin for its size (its box's centre
// farther than 100 times its size along an axis) by its centre along those
// axes while the repair works, and back. Far out, the separation's steps
// (a millionth of the size) can lie below the spacing of the doubles there
// and move nothing until its budget runs out, and the trees' float boxes
// cover the whole mesh at once: the repair's work grew with the distance,
// not with the mesh. Every coordinate lies within a factor 1.01 of the
// shift, so moving there and back is exact: a point the repair keeps comes
// back as it was. A mesh near the origin is not touched.
class FarShift {
public:
    explicit FarShift(MyMesh& mesh) : mesh_(mesh) {
        const box_t<3, double> box = mesh_bounding_box(mesh);
        if (box.empty()) return;
        double size = 0;
        for (int a = 0; a < 3; ++a) size = std::max(size, box.max[a] - box.min[a]);
        if (!(size > 0) || !std::isfinite(size)) return;
        for (int a = 0; a < 3; ++a) {
            const double centre = box.min[a] / 2 + box.max[a] / 2;
            if (std::fabs(centre) > 100 * size) shift_[a] = centre;
        }
        moved_ = shift_[0] != 0 || shift_[1] != 0 || shift_[2] != 0;
        if (moved_) move(-1);
    }
    ~FarShift() {
        if (moved_) move(1);
    }
    FarShift(const FarShift&) = delete;
    FarShift& operator=(const FarShift&) = delete;

    // Rounds every point to where it will land when moved back, so the
    // checks made here see the mesh the caller gets; true when one moved.
    bool snap() {
        if (!moved_) return false;
        bool any = false;
        for (OpenMesh::VertexHandle v : mesh_.all_vertices()) {
            OpenMesh::Vec3d p = mesh_.point(v);
            for (int a = 0; a < 3; ++a) {
                const double q = (p[a] + shift_[a]) - shift_[a];
                any |= q != p[a];
                p[a] = q;
            }
            mesh_.set_point(v, p);
        }
        return any;
    }

private:
    MyMesh& mesh_;
    double shift_[3] = {0, 0, 0};
    bool moved_ = false;

    void move(double sign) {
        const OpenMesh::Vec3d by(sign * shift_[0], sign * shift_[1], sign * shift_[2]);
        for (OpenMesh::VertexHandle v : mesh_.all_vertices()) mesh_.set_point(v, mesh_.point(v) + by);
    }
};

}  // namespace

void prepare_mesh(MyMesh& mesh, double min_volume_fraction, double max_angle, double collapse_fraction,
                  double offset_fraction) {
    FarShift shift(mesh);
    remove_isolated_vertices(mesh);
    fill_holes(mesh, 1.7976931348623157e308);
    // The later steps need a closed mesh; say so here rather than fail in a
    // volume check or the self-intersection removal.
    require_closed(mesh, "after hole filling");
    double v = mesh_volume(mesh);
    if (v < 0) {
        reverse_orientation(mesh);
        v = -v;
    }
    const double min_volume = v * min_volume_fraction;
    remove_small_components(mesh, min_volume);
    flip_large_angles(mesh, max_angle, 10);
    const box_t<3, double> box = mesh_bounding_box(mesh);
    const double d = box.empty() ? 0.0 : length(box.max - box.min);
    collapse_tiny_edges(mesh, d * collapse_fraction);
    offset_mesh(mesh, d * offset_fraction);
    // The self-intersection removals cut each face at its crossings, and
    // the long faces of a fuzzed soup of 48 triangles crossed each other
    // some 700 times: 68 faces became 8,573, the remesh grew them, and the
    // separation's passes over them took seconds. No removal of 142 real
    // models, nor of the tests' and the benchmarks', made more than 8 times
    // the faces given to the first. Crossings can grow with the square of
    // the faces in a sound model too: a lattice of n sticks woven through n
    // is cut into some 1/8 of its faces squared (168 faces into 3,724, 480
    // into 28,880), and is repaired. A quarter of the square, with 20 times
    // the faces and 200 more, admits such lattices and every removal of the
    // real models. The fuzzed soups cut into 1/3 to 2 times their square:
    // the denser are refused here, the others by the remesh's bound or at
    // the removal after it, or repaired at once.
    const std::size_t faces = mesh.n_faces();
    const std::size_t most = 20 * faces + 200 + faces * faces / 4;
    remove_self_intersections(mesh, 0, true, nullptr, most);
    remove_small_components(mesh, min_volume);
    const double l = mean_edge_length(mesh);
    // The mean edge of a mesh of long faces and tiny ones (the removal's
    // cuts) is short next to the long ones, which the remesh then splits
    // into thousands: a fuzzed soup of 44 triangles went from 486 faces to
    // 6,242. Real models peaked below 3 times their faces in the remesh (142
    // of them, among them the tests' and the benchmarks'): 4 times and 1,000
    // more leaves them as they were.
    remesh(mesh, l, 20.0, 0.1, false, 10, true, true, -1.0, 1.0, 1e-6, false,
           std::min(4 * mesh.n_faces() + 1000, most));
    offset_mesh(mesh, -d * offset_fraction);
    // When the removal and the small components leave the mesh alone, the
    // search's face tree still holds it and serves the crossing count.
    std::unique_ptr<abb_tree_t<3, 2>> face_tree;
    remove_self_intersections(mesh, 0, false, &face_tree, most);
    if (remove_small_components(mesh, min_volume) != 0) face_tree.reset();
    // Stitching marks the faces it could not place as loose triangles; the
    // slicer must not get such a mesh.
    require_closed(mesh, "after self-intersection removal");
    if (shift.snap()) face_tree.reset();
    // Stitching moves the vertices it splits off, which can make crossings
    // the removal never searched for: give it two more passes.
    // Each count is of the mesh the next check sees: the last one is the
    // final check's.
    int crossing = face_tree ? count_crossing_edges(mesh, *face_tree) : count_crossing_edges(mesh);
    face_tree.reset();
    for (int pass = 0; pass < 2 && crossing > 0; ++pass) {
        remove_self_intersections(mesh, 0, false, nullptr, most);
        remove_small_components(mesh, min_volume);
        require_closed(mesh, "after self-intersection removal");
        shift.snap();
        crossing = count_crossing_edges(mesh);
    }
    require_ready(mesh, crossing);
}

void rebuild_mesh(MyMesh& mesh, double offset_distance, double min_spacing, double max_spacing,
                  bool remesh_it) {
    const double h = std::max(min_spacing, std::min(offset_distance * 0.5, max_spacing));
    const double g = h * 1.732224012649634;
    const double r = std::max(offset_distance, g);

    // The band holds about 2 * sqrt(3) cells across the surface per h^2 of
    // area; a model far larger than the spacing would exhaust memory.
    const double area = surface_area(mesh);
    const double predicted = 4.0 * area / (h * h);
    const double limit = remesh_it ? kMaxRemeshedRebuildCells : kMaxRebuildCells;
    if (!(predicted <= limit))
        throw data_error("rebuild_mesh: the surface of " + std::to_string(area) +
                         " square units at grid spacing " + std::to_string(h) + " needs about " +
                         std::to_string(predicted) + " level-set cells, more than the limit of " +
                         std::to_string(limit) + "; use a larger spacing or scale the model down");

    // Each level set goes before its surface becomes a mesh, and only the
    // kept shells of the first do; without remeshing between the passes they
    // stay bare triangles until the second is built from them.
    iso_surface shells;
    {
        iso_surface triangles;
        {
            levelset_t outer(mesh, h, false, -1.0);
            triangles = offset_and_extract(outer, -r);
        }
        trim_heap();
        shells = extract_shells_at_depth(std::move(triangles), 0);
    }
    // From here on the shells stand for the mesh.
    mesh.clear();
    const bool two_passes = r - g > 0;
    if (remesh_it || !two_passes) {
        mesh = mesh_of_triangles(shells);
        shells = iso_surface();
    }
    // The band and the triangles, before the next pass builds its tree.
    trim_heap();
    if (remesh_it) remesh(mesh, h, 5.0, 0.1, true, 10, true, true, -1.0, 1.0, 1e-6, false);
    if (two_passes) {
        // The band goes before the result becomes a mesh, and the result is
        // built in place; a surface sure to close frees the shells first.
        iso_surface triangles;
        boost::shared_ptr<MyMesh> surface;
        try {
            {
                levelset_t inner =
                    remesh_it ? levelset_t(mesh, h, true, -1.0) : levelset_t(shells, h, true, -1.0);
                triangles = offset_and_extract(inner, r - g);
            }
            trim_heap();
            if (!closed_manifold(triangles)) surface = surface_mesh(triangles);
            // The check's tables went amid the heap, where the mesh goes.
            trim_heap();
        } catch (...) {
            // A failed second pass leaves the first pass's mesh, as always.
            if (!remesh_it) mesh = mesh_of_triangles(shells);
            throw;
        }
        shells = iso_surface();
        if (surface) {
            mesh = *surface;
        } else {
            closed_surface_mesh(std::move(triangles), mesh);
        }
    }
    if (remesh_it) remesh(mesh, h, 5.0, 0.1, true, 10, true, true, -1.0, 1.0, 1e-6, false);
}

}  // namespace corvel
