/*
 * Measures, splits, copies and reverses half-edge triangle meshes. The area and volume routines
 * read each triangle through face_corners, whose cyclic corner order gives the volume its sign.
 * Components are found by flood fill over face neighbours, and the face lists can then be
 * measured, reversed in place or copied out as new meshes. Handles are plain indices: loops that
 * build them from a count also visit elements marked deleted, while the mesh.vertices(),
 * mesh.edges() and mesh.faces() ranges skip them.
 */
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "ExternalLibraries/Corvel/base/src/error.h"

#include <cmath>
#include <iostream>
#include <utility>

namespace corvel {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

void face_corners(const MyMesh& mesh, FaceHandle f, OpenMesh::Vec3d corners[3]) {
    const HalfedgeHandle h = mesh.halfedge_handle(f);
    corners[0] = mesh.point(mesh.to_vertex_handle(h));
    corners[1] = mesh.point(mesh.to_vertex_handle(mesh.next_halfedge_handle(h)));
    // In a triangle the source of h is also the target of the halfedge two steps on, so the third
    // corner needs no further walk.
    corners[2] = mesh.point(mesh.from_vertex_handle(h));
}

// The scans share one flag, so the first deleted element found ends them all. Each status test
// comes first because status() may only be read while that property exists.
void collect_garbage(MyMesh& mesh) {
    bool deleted = false;
    if (mesh.has_vertex_status())
        for (std::size_t i = 0; i < mesh.n_vertices() && !deleted; ++i)
            deleted = mesh.status(VertexHandle(static_cast<int>(i))).deleted();
    if (mesh.has_edge_status())
        for (std::size_t i = 0; i < mesh.n_edges() && !deleted; ++i)
            deleted = mesh.status(OpenMesh::EdgeHandle(static_cast<int>(i))).deleted();
    if (mesh.has_face_status())
        for (std::size_t i = 0; i < mesh.n_faces() && !deleted; ++i)
            deleted = mesh.status(FaceHandle(static_cast<int>(i))).deleted();
    // Collection closes the gaps by renumbering, so handles and index lists taken before this call
    // may name other elements afterwards.
    if (deleted) mesh.garbage_collection();
}

box_t<3, double> mesh_bounding_box(const MyMesh& mesh) {
    box_t<3, double> box;
    for (VertexHandle v : mesh.vertices()) box.enlarge(to_vec(mesh.point(v)));
    return box;
}

double face_area(const MyMesh& mesh, FaceHandle face) {
    OpenMesh::Vec3d p[3];
    face_corners(mesh, face, p);
    // The cross product's length is the area of the parallelogram on the two edges. Legs of 3 and
    // 4 at a right angle give 12, hence an area of 6; collinear corners give 0.
    return 0.5 * OpenMesh::cross(p[1] - p[0], p[2] - p[0]).norm();
}

double faces_area(const MyMesh& mesh, const std::vector<FaceHandle>& faces) {
    double area = 0;
    for (FaceHandle f : faces) area += face_area(mesh, f);
    return area;
}

double surface_area(const MyMesh& mesh) {
    double area = 0;
    for (int i = 0; i < static_cast<int>(mesh.n_faces()); ++i) {
        const FaceHandle f(i);
        // This loop runs over raw indices, so deleted faces have to be filtered out by hand.
        if (!mesh.status(f).deleted()) area += face_area(mesh, f);
    }
    return area;
}

double mean_edge_length(const MyMesh& mesh) {
    // Divided by the edges summed: the raw count would include deleted edges
    // and turn an empty mesh into 0/0.
    double sum = 0;
    std::size_t count = 0;
    for (EdgeHandle e : mesh.edges()) {
        // Both halfedges of an edge have the same length, so the first one is enough.
        const HalfedgeHandle h = mesh.halfedge_handle(e, 0);
        sum += (mesh.point(mesh.to_vertex_handle(h)) - mesh.point(mesh.from_vertex_handle(h))).norm();
        ++count;
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

std::vector<triangle_t<3>> mesh_triangles(const MyMesh& mesh) {
    std::vector<triangle_t<3>> triangles;
    triangles.reserve(mesh.n_faces());
    // Nothing is skipped, so triangle i always belongs to FaceHandle(i) and an index into the
    // result can serve as a face index.
    for (int i = 0; i < static_cast<int>(mesh.n_faces()); ++i) {
        OpenMesh::Vec3d p[3];
        face_corners(mesh, FaceHandle(i), p);
        triangles.emplace_back(to_vec(p[0]), to_vec(p[1]), to_vec(p[2]));
    }
    return triangles;
}

std::vector<std::vector<FaceHandle>> connected_components(MyMesh& mesh) {
    OpenMesh::FPropHandleT<int> label;
    mesh.add_property(label);
    const int n = static_cast<int>(mesh.n_faces());
    // -1 marks a face not reached yet; component numbers start at 0.
    for (int i = 0; i < n; ++i) mesh.property(label, FaceHandle(i)) = -1;

    int component = 0;
    std::vector<FaceHandle> stack;
    for (int i = 0; i < n; ++i) {
        if (mesh.property(label, FaceHandle(i)) != -1) continue;
        stack.assign(1, FaceHandle(i));
        while (!stack.empty()) {
            const FaceHandle f = stack.back();
            stack.pop_back();
            // Several neighbours can push the same face before it is popped, so the label is
            // tested again here.
            if (mesh.property(label, f) != -1) continue;
            mesh.property(label, f) = component;
            for (auto h = mesh.cfh_iter(f); h.is_valid(); ++h) {
                // Across a boundary edge there is no face and the handle is invalid. Only faces
                // sharing an edge are joined; touching at a vertex is not enough.
                const FaceHandle g = mesh.face_handle(mesh.opposite_halfedge_handle(*h));
                if (g.is_valid() && mesh.property(label, g) == -1) stack.push_back(g);
            }
        }
        ++component;
    }

    // Labels serve directly as positions. If faces 0 and 2 share an edge and face 1 stands alone,
    // the result is {0, 2}, {1}.
    std::vector<std::vector<FaceHandle>> components(static_cast<std::size_t>(component));
    for (FaceHandle f : mesh.faces())
        components[static_cast<std::size_t>(mesh.property(label, f))].push_back(f);
    // The property would otherwise stay on the mesh, one more for each call.
    mesh.remove_property(label);
    return components;
}

FaceHandle add_face_checked(MyMesh& mesh, VertexHandle a, VertexHandle b, VertexHandle c) {
    const VertexHandle corners[3] = {a, b, c};
    const int count = static_cast<int>(mesh.n_vertices());
    // The range test must precede the status read, which indexes the vertex array with the handle.
    for (VertexHandle v : corners)
        if (!v.is_valid() || v.idx() >= count || mesh.status(v).deleted()) return FaceHandle();
    if (a == b || b == c || a == c) return FaceHandle();
    for (int k = 0; k < 3; ++k) {
        // A corner closed all round, or an edge already holding a face on
        // this side, cannot take the face.
        if (!mesh.is_boundary(corners[k])) return FaceHandle();
        // Direction matters: beside a lone triangle (0, 1, 2), the face (0, 1, 3) is refused
        // because 0 to 1 is taken, while (1, 0, 3) fits on the free side of that edge.
        const HalfedgeHandle h = mesh.find_halfedge(corners[k], corners[(k + 1) % 3]);
        if (h.is_valid() && !mesh.is_boundary(h)) return FaceHandle();
    }
    return mesh.add_face(a, b, c);
}

int add_fan(MyMesh& mesh, const std::vector<VertexHandle>& ring, VertexHandle center, bool closed) {
    const int n = static_cast<int>(ring.size());
    // A closed fan starts at 0, where the index before wraps to n - 1. A ring of 4 then gives the
    // pairs (3,0), (0,1), (1,2), (2,3); an open one leaves out (3,0).
    for (int i = closed ? 0 : 1; i < n; ++i) {
        const VertexHandle a = ring[static_cast<std::size_t>((i + n - 1) % n)];
        const VertexHandle b = ring[static_cast<std::size_t>(i)];
        if (!add_face_checked(mesh, center, a, b).is_valid()) {
            corvel::warn_stream() << "WARNING: tried inserting a non-manifold face: " << center.idx() << ", "
                                  << a.idx() << ", " << b.idx() << std::endl;
            return -1;
        }
    }
    return closed ? n : n - 1;
}

namespace {

// Turns the given halfedge cycles round: records (next, source) of every
// halfedge first, then links each recorded next back to its halfedge.
void reverse_halfedges(MyMesh& mesh, const std::vector<HalfedgeHandle>& halfedges) {
    // The second loop overwrites the links and targets that later halfedges would still need, and
    // a halfedge's source is stored as its opposite's target, so everything is recorded before
    // anything is written.
    std::unordered_map<HalfedgeHandle, std::pair<HalfedgeHandle, VertexHandle>, HandleHash> recorded(10);
    for (HalfedgeHandle h : halfedges)
        recorded[h] = std::make_pair(mesh.next_halfedge_handle(h), mesh.from_vertex_handle(h));
    for (HalfedgeHandle h : halfedges) {
        const auto& [next, source] = recorded[h];
        mesh.set_next_halfedge_handle(next, h);  // also sets h's previous
        mesh.set_vertex_handle(h, source);
    }
}

// The former outgoing halfedge now points in; its opposite points out. A
// boundary vertex is then given a boundary halfedge again, as OpenMesh's
// boundary tests expect.
void flip_outgoing(MyMesh& mesh, VertexHandle v) {
    const HalfedgeHandle h = mesh.halfedge_handle(v);
    // An isolated vertex has no halfedge to turn.
    if (!h.is_valid()) return;
    mesh.set_halfedge_handle(v, mesh.opposite_halfedge_handle(h));
    mesh.adjust_outgoing_halfedge(v);
}

}  // namespace

void reverse_orientation(MyMesh& mesh) {
    std::vector<HalfedgeHandle> halfedges;
    halfedges.reserve(mesh.n_halfedges());
    // Boundary halfedges are included, so the loops around holes are reversed along with the
    // faces.
    for (int i = 0; i < static_cast<int>(mesh.n_halfedges()); ++i) halfedges.emplace_back(i);
    reverse_halfedges(mesh, halfedges);
    for (int i = 0; i < static_cast<int>(mesh.n_vertices()); ++i) flip_outgoing(mesh, VertexHandle(i));
}

void reverse_face_orientation(MyMesh& mesh, const std::vector<FaceHandle>& faces) {
    std::vector<HalfedgeHandle> halfedges;
    std::vector<VertexHandle> vertices;
    std::unordered_map<VertexHandle, bool, HandleHash> seen(10);
    for (FaceHandle f : faces) {
        for (auto h = mesh.cfh_iter(f); h.is_valid(); ++h) {
            halfedges.push_back(*h);
            const VertexHandle v = mesh.to_vertex_handle(*h);
            // Each vertex is listed once, since a second flip would point its outgoing halfedge
            // inward again.
            if (seen.emplace(v, true).second) vertices.push_back(v);
        }
    }
    // The links are turned first because flip_outgoing looks for a boundary halfedge by walking
    // the new ones.
    reverse_halfedges(mesh, halfedges);
    for (VertexHandle v : vertices) flip_outgoing(mesh, v);
}

MyMesh extract_faces(const MyMesh& mesh, const std::vector<FaceHandle>& faces) {
    VertexMap vertex_map(10);
    return extract_faces(mesh, faces, vertex_map);
}

MyMesh extract_faces(const MyMesh& mesh, const std::vector<FaceHandle>& faces, VertexMap& vertex_map) {
    MyMesh result;
    vertex_map.clear();
    std::vector<VertexHandle> corners;
    for (FaceHandle f : faces) {
        corners.clear();
        const HalfedgeHandle start = mesh.halfedge_handle(f);
        HalfedgeHandle h = start;
        do {
            const VertexHandle v = mesh.to_vertex_handle(h);
            auto it = vertex_map.find(v);
            // A vertex shared by several listed faces is added once, which keeps those faces
            // connected in the new mesh.
            if (it == vertex_map.end()) it = vertex_map.emplace(v, result.add_vertex(mesh.point(v))).first;
            corners.push_back(it->second);
            h = mesh.next_halfedge_handle(h);
        } while (h != start);
        result.add_face(corners);
    }
    return result;
}

double measure_volume(const MyMesh& mesh, const std::vector<FaceHandle>& faces) {
    if (faces.empty()) return 0;
    OpenMesh::Vec3d c(0, 0, 0);
    for (FaceHandle f : faces) {
        OpenMesh::Vec3d p[3];
        face_corners(mesh, f, p);
        c += p[0] + p[1] + p[2];
    }
    c /= 3.0 * static_cast<double>(mesh.n_faces());

    double volume = 0, area = 0;
    // Sums the signed tetrahedra between c and each face. On a closed surface the choice of c
    // cancels out; on an open one the result depends on it.
    for (FaceHandle f : faces) {
        OpenMesh::Vec3d p[3];
        face_corners(mesh, f, p);
        const OpenMesh::Vec3d n = OpenMesh::cross(p[1] - p[0], p[2] - p[0]);
        // The length of n is twice the face area, and a tetrahedron holds a third of base times
        // height, hence the 6. A face of area 0.5 at height 3 gives n of length 1 and 3 / 6 = 0.5.
        volume += OpenMesh::dot(n, p[0] - c) / 6.0;
        // The area feeds the bound below. A unit sphere, area 4 pi, is allowed 2^3 * 4 / 3, about
        // 10.67, against its true volume of about 4.19. The comparison is negated so that NaN
        // fails it too.
        area += n.norm() / 2.0;
    }
    // The bound lies above the volume any closed surface of this area holds;
    // written out so the report carries the condition as the check states it.
    if (!(volume <= std::pow(std::sqrt(area / M_PI), 3.) * 4. / 3.))
        assertion_failed(__func__, __FILE__, __LINE__, "volume <= pow(sqrt(area/M_PI), 3.) * 4. / 3.");
    return volume;
}

double mesh_volume(const MyMesh& mesh) {
    std::vector<FaceHandle> faces;
    faces.reserve(mesh.n_faces());
    // Faces marked deleted but not yet collected are listed and counted as well.
    for (int i = 0; i < static_cast<int>(mesh.n_faces()); ++i) faces.emplace_back(i);
    return measure_volume(mesh, faces);
}

}  // namespace corvel
