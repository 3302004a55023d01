// Self-intersection removal: the records and temporary mesh properties its
// stages share, the mesh queries they use, the separation of near-degenerate
// features, the search for edges passing through faces, the re-triangulation
// of cut faces, patches and their depths, stitching, and the driver.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/types-om.h"

namespace corvel {

template <int d, int k>
class abb_tree_t;
template <int d>
struct ray_intersection_result_t;

// One point of an intersection curve. Which fields are set depends on type.
struct EFIntersection {
    enum Type : int { edge_face = 0, mesh_vertex = 1, face_point = 2 };

    int type = edge_face;
    OpenMesh::EdgeHandle edge;  // edge_face: the crossing edge
    OpenMesh::FaceHandle face;  // edge_face: the crossed face
    double t = 0;               // edge_face: 0 at the edge's first halfedge's target
    vec_t<3, double> barycentric;
    vec_t<3, double> point;
    OpenMesh::VertexHandle edge_vertex;
    OpenMesh::VertexHandle face_vertex;
    // Ten initial buckets (braces would make a set holding 10).
    std::unordered_set<int> neighbours = std::unordered_set<int>(10);
    std::set<int> paths;
    std::set<OpenMesh::FaceHandle> faces;
    std::vector<OpenMesh::VertexHandle> vertices;
    std::unordered_map<int, int> through = std::unordered_map<int, int>(10);
};

// Classification of vertices, kept in the vertex property "vertex type".
enum VertexType : int {
    input = 0,
    input_on_curve = 1,
    face_crossing = 2,
    edge_crossing = 3,
    triangulation_point = 4
};

// The new triangulation of one cut face: local vertices and triangles.
struct FaceTriangulation {
    OpenMesh::FaceHandle face;
    std::vector<OpenMesh::VertexHandle> vertices;
    std::vector<vec_t<3, int>> triangles;
};

// The mesh is not closed where a closed one is required.
class nonclosed_error : public data_error {
public:
    using data_error::data_error;
    ~nonclosed_error() override;
};

// The face around a whose corners are a, b, c in cyclic order (any
// rotation; not reversed), or the invalid handle.
OpenMesh::FaceHandle get_face_handle(const MyMesh& mesh, const OpenMesh::VertexHandle& a,
                                     const OpenMesh::VertexHandle& b, const OpenMesh::VertexHandle& c);
// Faces and edges around v in clockwise circulation order.
std::vector<OpenMesh::FaceHandle> get_incident_faces(const MyMesh& mesh, const OpenMesh::VertexHandle& v);
std::vector<OpenMesh::EdgeHandle> get_incident_edges(const MyMesh& mesh, const OpenMesh::VertexHandle& v);

// Moves vertices by small random amounts (seed 5489 per call) until no two
// disjoint edges, no vertex and face, and no two crossings along an edge are
// closer than min_dist; may cut small corners off faces. budget bounds the
// moves; a negative budget means 100 per mesh element. At most 64 passes
// over the mesh (rebuilds included) are made, and none after 16 passes in a
// row that moved no fewer than the fewest before.
// \throw data_error when the budget or the passes run out.
void separate_degeneracies(MyMesh& mesh, double min_dist, double max_move, long budget = -1);
// As above; true when nothing had to move, crossings then holding what
// find_edge_face_intersections would find (met by the last pass anyway) and
// face_tree, when given, the tree of that pass: leaf i is face i as it is.
bool separate_degeneracies(MyMesh& mesh, double min_dist, double max_move, long budget,
                           std::vector<EFIntersection>& crossings,
                           std::unique_ptr<abb_tree_t<3, 2>>* face_tree = nullptr);
// Moves edge a by r along the common normal and edge b by -r.
void separate_edges(MyMesh& mesh, const OpenMesh::EdgeHandle& a, const OpenMesh::EdgeHandle& b, double r);
// |X - v| / |Y - v| for the meeting point X of e's line with f's plane and
// the point Y of f's side opposite v on the ray from v through X; 1 where
// that is not finite (no meeting point, a face without area, X on v).
double corner_ratio(const MyMesh& mesh, OpenMesh::EdgeHandle e, OpenMesh::FaceHandle f,
                    OpenMesh::VertexHandle v);
// Splits f's two edges at v so that the corner triangle holds p; returns the
// two new vertices.
std::pair<OpenMesh::VertexHandle, OpenMesh::VertexHandle> cut_corner(MyMesh& mesh,
                                                                     const OpenMesh::FaceHandle& f,
                                                                     const OpenMesh::VertexHandle& v,
                                                                     const vec_t<3, double>& p);

// The whole search: separation, then every edge-face crossing, indexed on
// the faces and edges ("intersections") and vertices ("intersection"), then
// the mesh_vertex records. Lists left by an earlier call are emptied first.
std::vector<EFIntersection> find_intersections(MyMesh& mesh);
// Its two halves: the separation and the crossings (face normals current),
// then the indexing and the mesh_vertex records.
// face_tree, when given, gets the separation's tree of every face when
// nothing moved (see separate_degeneracies), and stays empty otherwise.
std::vector<EFIntersection> find_crossings(MyMesh& mesh,
                                           std::unique_ptr<abb_tree_t<3, 2>>* face_tree = nullptr);
void index_intersections(MyMesh& mesh, std::vector<EFIntersection>& crossings);
// The crossings alone, as edge_face records, edges in index order.
std::vector<EFIntersection> find_edge_face_intersections(MyMesh& mesh);
// The edges that pass through the inside of a face they share no corner
// with, on the mesh as it is (nothing is moved, and no near-parallel or thin
// face is skipped): the ends lie on either side of the face's plane and the
// line inside its three edges, by signed volumes; volumes within 1e-12 of
// the cube of the pair's size only touch. Expects a garbage-collected mesh.
int count_crossing_edges(const MyMesh& mesh);
// The same with a tree over the mesh's faces as they are, leaf index the
// face index (such as the search's face tree).
int count_crossing_edges(const MyMesh& mesh, const abb_tree_t<3, 2>& face_tree);

// Gives every crossing a vertex in each surface, traces the intersection
// curves through every cut face, triangulates those faces with the curves as
// constrained edges and replaces them; links the records along the curves
// and paints vertices by type. Removes the "intersections" properties.
// \throw data_error from the triangulation or find_connecting_face.
void retriangulate_cut_faces(MyMesh& mesh, std::vector<EFIntersection>& intersections);
// The other face whose intersection with f holds the curve piece a-b.
// \throw data_error "find_connecting_face: no connecting face found".
OpenMesh::FaceHandle find_connecting_face(const MyMesh& mesh, const EFIntersection& a,
                                          const EFIntersection& b, const OpenMesh::FaceHandle& f);
// Merges face point drop into keep and removes drop from the list (the last
// record takes its place).
void merge_face_points(MyMesh& mesh, std::vector<EFIntersection>& intersections, int keep, int drop);
// Points every reference to record from at record to.
void rename_intersection(MyMesh& mesh, std::vector<EFIntersection>& intersections, int from, int to);

// One intersection curve; element p of the path list is path number p.
struct PathType {
    bool closed = false;  // the walk came back to its seed
    int end_count = 0;    // mesh_vertex records the walks stopped at
    int spare = 0;
    int length = 0;  // records on the path, each once
    bool spare_flag = false;
};

// One patch; element i of the patch list is patch number i + 1.
struct PatchInfo {
    int id = 0;
    double area = 0;
    int face_count = 0;
    double spare[2] = {0, 0};
    std::set<int> boundary_paths;  // paths along which the patch meets other faces
    int depth = 0;                 // written by classify_patches
    int spare_int = 0;
};

// Numbers the intersection curves from 0 and fills every record's paths.
// Walks stop at a missing or -1 continuation and after as many steps as
// there are records.
void find_intersection_paths(std::vector<PathType>& paths, MyMesh& mesh,
                             std::vector<EFIntersection>& intersections);
// The path whose segment joins a and b, or -1 when a-b is not a curve
// segment. Needs "intersection" and filled paths.
int intersection_edge_path(const MyMesh& mesh, std::vector<EFIntersection>& intersections,
                           const OpenMesh::VertexHandle& a, const OpenMesh::VertexHandle& b);
// Floods the non-deleted faces into patches bounded by the curves; adds and
// fills the face property "patch" (0 on deleted faces).
void find_patches(std::vector<PatchInfo>& patches, MyMesh& mesh, std::vector<EFIntersection>& intersections);

using FaceToTriangle = std::unordered_map<OpenMesh::FaceHandle, int, HandleHash>;
using TriangleToFace = std::unordered_map<int, OpenMesh::FaceHandle>;

// Signed count of the surfaces a ray from the face along its stored normal
// leaves (+1) and enters (-1). Ambiguous rays are jittered (mt19937 seeded
// with 0 per call) and cast again, at most max_casts times in all; the last
// cast then counts as it is, with a line on standard error.
int face_depth(const MyMesh& mesh, const OpenMesh::FaceHandle& face, const abb_tree_t<3, 2>& tree,
               std::vector<ray_intersection_result_t<3>>& hits, const FaceToTriangle& face_to_triangle,
               const TriangleToFace& triangle_to_face, int max_casts = 64);
// The same with flat lookups: the triangle of each face index (-1 for none)
// and the face of each triangle.
int face_depth(const MyMesh& mesh, const OpenMesh::FaceHandle& face, const abb_tree_t<3, 2>& tree,
               std::vector<ray_intersection_result_t<3>>& hits, const std::vector<int>& face_to_triangle,
               const std::vector<OpenMesh::FaceHandle>& triangle_to_face, int max_casts = 64);
// face_depth over the current non-deleted faces; the normals must be current.
int single_face_depth(const MyMesh& mesh, const OpenMesh::FaceHandle& face, int max_casts = 64);
// Gives every patch its depth and negates "patch" on the faces of patches
// whose depth is not keep_depth. face_tree, when given, is a tree whose leaf
// i is face i as the mesh stands; it is used when no face is deleted.
// \throw data_error when the mesh has no "patch" property.
void classify_patches(MyMesh& mesh, std::vector<EFIntersection>& intersections,
                      std::vector<PatchInfo>& patches, int keep_depth, int max_casts = 64,
                      const abb_tree_t<3, 2>* face_tree = nullptr);
// Deletes the faces with a negative "patch" and compacts; returns how many.
int delete_negative_patches(MyMesh& mesh);

// Faces to re-create, each with its new corners in its own corner order.
using PendingFaces = std::map<OpenMesh::FaceHandle, std::vector<OpenMesh::VertexHandle>>;
// Record index to the boundary copies of that curve point, in index order.
using CopyGroups = std::map<int, std::vector<OpenMesh::VertexHandle>>;

// Joins the kept patches along the curves, splits vertices with several
// fans, and compacts. Faces the mesh refuses become separate triangles on
// yellow vertices.
// \throw data_error when "vertex type" or "intersection" is missing.
void stitch_patches(MyMesh& mesh);
// Appends each group's first copy to representatives and returns the faces
// around the other copies with every copy replaced by its representative.
PendingFaces merge_intersection_copies(const CopyGroups& groups, MyMesh& mesh,
                                       std::vector<OpenMesh::VertexHandle>& representatives);
// The triangles around v, pending ones as they will be, and for every other
// corner the triangles holding it. sources, when given, gets the face of
// each triangle.
void collect_vertex_triangles(const MyMesh& mesh, const OpenMesh::VertexHandle& v,
                              const PendingFaces& pending, std::vector<vec_t<3, int>>& triangles,
                              std::unordered_map<int, std::set<int>>& rim,
                              std::vector<OpenMesh::FaceHandle>* sources = nullptr);
// Groups v's triangles into fans joined through edges that leave v.
void vertex_fans(std::vector<std::unordered_set<int>>& fans, const OpenMesh::VertexHandle& v,
                 const std::vector<vec_t<3, int>>& triangles,
                 const std::unordered_map<int, std::set<int>>& rim);
// Removes every temporary property of the removal that the mesh carries.
void remove_intersection_properties(MyMesh& mesh);

// Removes self-intersections in place, keeping the patches of depth
// keep_depth; with always_run the patch stages run even without crossings.
// Temporary properties are removed however it returns.
// \throw nonclosed_error "Intersections will only work on closed meshes."
// before any change when an edge lacks a face; passes on the stages' errors.
void remove_self_intersections(MyMesh& mesh, int keep_depth, bool always_run);
// The same; when the search found nothing and the mesh is left as the
// search's face tree holds it, that tree goes to *face_tree (else it stays
// empty). The cut faces may come to at most max_faces faces in all.
// \throw data_error when the crossings found would cut the faces into more.
void remove_self_intersections(MyMesh& mesh, int keep_depth, bool always_run,
                               std::unique_ptr<abb_tree_t<3, 2>>* face_tree,
                               std::size_t max_faces = std::numeric_limits<std::size_t>::max());

}  // namespace corvel
