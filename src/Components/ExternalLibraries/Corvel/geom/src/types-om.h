// The half-edge triangle mesh of mesh repair and preparation, and the small
// operations on it that every stage shares.
#pragma once

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <unordered_map>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/triangle.h"
#include "ExternalLibraries/Corvel/geom/src/hash.h"

namespace corvel {

// Double points and normals, byte colours, status flags on every element
// from construction; normals and colours exist only while requested.
// Halfedges keep their previous halfedge, which the orientation reversal sets.
struct MyTraits : OpenMesh::DefaultTraits {
    typedef OpenMesh::Vec3d Point;
    typedef OpenMesh::Vec3d Normal;
    typedef OpenMesh::Vec3uc Color;
    VertexAttributes(OpenMesh::Attributes::Status);
    HalfedgeAttributes(OpenMesh::Attributes::Status | OpenMesh::Attributes::PrevHalfedge);
    EdgeAttributes(OpenMesh::Attributes::Status);
    FaceAttributes(OpenMesh::Attributes::Status);
};

using MyMesh = OpenMesh::TriMesh_ArrayKernelT<MyTraits>;

// Old vertex to new vertex, as filled by extract_faces.
using VertexMap = std::unordered_map<OpenMesh::VertexHandle, OpenMesh::VertexHandle, HandleHash>;

inline vec_t<3, double> to_vec(const OpenMesh::Vec3d& p) { return vec_t<3, double>(p[0], p[1], p[2]); }
inline OpenMesh::Vec3d to_point(const vec_t<3, double>& p) { return OpenMesh::Vec3d(p[0], p[1], p[2]); }

// The corners of a face in its own order: the target of its halfedge, the
// target of the next one, the source of its halfedge.
void face_corners(const MyMesh& mesh, OpenMesh::FaceHandle f, OpenMesh::Vec3d corners[3]);

// Box of the non-deleted, non-hidden vertices; an empty mesh gives the box
// with min +DBL_MAX and max -DBL_MAX.
box_t<3, double> mesh_bounding_box(const MyMesh& mesh);

double face_area(const MyMesh& mesh, OpenMesh::FaceHandle face);
double faces_area(const MyMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces);
// Every face not marked deleted (hidden faces count).
double surface_area(const MyMesh& mesh);

// Mean length of the non-deleted, non-hidden edges; 0 when there are none.
double mean_edge_length(const MyMesh& mesh);

// mesh.garbage_collection(), skipped when no vertex, edge or face is marked
// deleted: it would then leave every handle and property as it is, but it
// still walks and rewrites the whole mesh.
void collect_garbage(MyMesh& mesh);

// One triangle per face index, deleted faces included, corners in face order.
std::vector<triangle_t<3>> mesh_triangles(const MyMesh& mesh);

// Edge-connected components in the order of their smallest face, each in
// increasing face order. Expects a mesh without deleted faces.
std::vector<std::vector<OpenMesh::FaceHandle>> connected_components(MyMesh& mesh);

// Adds the triangle (a, b, c) when the mesh can take it, else returns the
// invalid handle without touching the mesh. OpenMesh refuses some faces
// quietly but asserts on others (a repeated corner, a corner or edge already
// closed on every side), so every refusal is decided here first.
OpenMesh::FaceHandle add_face_checked(MyMesh& mesh, OpenMesh::VertexHandle a, OpenMesh::VertexHandle b,
                                      OpenMesh::VertexHandle c);

// Adds the triangles (center, ring[i-1], ring[i]); a closed fan wraps round.
// Returns the count added, or -1 after a warning on standard error when the
// mesh refuses one (the triangles added before stay).
int add_fan(MyMesh& mesh, const std::vector<OpenMesh::VertexHandle>& ring, OpenMesh::VertexHandle center,
            bool closed);

// Reverses every halfedge cycle in place; no element is added or removed.
void reverse_orientation(MyMesh& mesh);
// The same for the listed faces; consistent when they form a closed
// component sharing no vertex with other faces.
void reverse_face_orientation(MyMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces);

// A new mesh of the listed faces and their vertices, numbered by first use;
// only positions are copied.
MyMesh extract_faces(const MyMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces);
MyMesh extract_faces(const MyMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces,
                     VertexMap& vertex_map);

// Signed volume of the listed faces, positive when they face outward.
// \throw data_error (through the assertion reporter) when the volume exceeds
// what a closed surface of that area can hold, or is NaN.
double measure_volume(const MyMesh& mesh, const std::vector<OpenMesh::FaceHandle>& faces);
// measure_volume over every face index.
double mesh_volume(const MyMesh& mesh);

}  // namespace corvel
