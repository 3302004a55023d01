/*
 * Finds where edges of a triangle mesh pass through faces that do not touch them, using a box tree
 * over the faces. One route only counts the crossing edges, by close pairs of leaves or, where
 * that cannot work, by one box query per edge. The other builds a list of crossing records, and
 * index_intersections then ties it to the mesh through properties on faces, edges and vertices.
 * Those properties hold positions in the list, so the list must keep its order afterwards.
 */
#include <algorithm>
#include <cmath>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "ExternalLibraries/Corvel/geom/src/tree-pairs.h"

namespace corvel {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

nonclosed_error::~nonclosed_error() = default;

// Looks through the faces around a for one with these corners in this cyclic order. A face stored
// as (c, a, b) matches, one running a, c, b does not, and an invalid handle means there is none.
FaceHandle get_face_handle(const MyMesh& mesh, const VertexHandle& a, const VertexHandle& b,
                           const VertexHandle& c) {
    for (auto h = mesh.cvoh_cwiter(a); h.is_valid(); ++h) {
        const FaceHandle f = mesh.face_handle(*h);
        if (!f.is_valid()) continue;
        const HalfedgeHandle fh = mesh.halfedge_handle(f);
        // The end of the first halfedge, the end of the next and the start of the first are the
        // three corners in order. This holds for triangles only.
        const VertexHandle corner[3] = {mesh.to_vertex_handle(fh),
                                        mesh.to_vertex_handle(mesh.next_halfedge_handle(fh)),
                                        mesh.from_vertex_handle(fh)};
        for (int r = 0; r < 3; ++r)
            if (corner[r] == a && corner[(r + 1) % 3] == b && corner[(r + 2) % 3] == c) return f;
    }
    return FaceHandle();
}

std::vector<FaceHandle> get_incident_faces(const MyMesh& mesh, const VertexHandle& v) {
    std::vector<FaceHandle> faces;
    // A halfedge on the border has no face and is skipped, so a vertex with no faces gives an
    // empty list.
    for (auto h = mesh.cvoh_cwiter(v); h.is_valid(); ++h)
        if (mesh.face_handle(*h).is_valid()) faces.push_back(mesh.face_handle(*h));
    return faces;
}

std::vector<EdgeHandle> get_incident_edges(const MyMesh& mesh, const VertexHandle& v) {
    std::vector<EdgeHandle> edges;
    // Border edges are included, so at an open fan there is one more edge than get_incident_faces
    // has faces.
    for (auto h = mesh.cvoh_cwiter(v); h.is_valid(); ++h) edges.push_back(mesh.edge_handle(*h));
    return edges;
}

namespace {

// Face f's triangle as mesh_triangles gives it, for trees built without
// that list.
triangle_t<3> face_triangle_of(const void* m, std::size_t f) {
    OpenMesh::Vec3d p[3];
    // The pointer must be the mesh that was handed to the tree's init. Deleted faces get a leaf as
    // well, which is why the counts check the status of the face behind each leaf.
    face_corners(*static_cast<const MyMesh*>(m), FaceHandle(static_cast<int>(f)), p);
    return triangle_t<3>(to_vec(p[0]), to_vec(p[1]), to_vec(p[2]));
}

double orient(const vec_t<3, double>& a, const vec_t<3, double>& b, const vec_t<3, double>& c,
              const vec_t<3, double>& d) {
    // Six times the signed volume of the tetrahedron a, b, c, d: 1 for the three unit axis points
    // with d at the origin, 0 for four points in a plane. Swapping two points flips the sign.
    return dot(a - d, cross(b - d, c - d));
}

}  // namespace

namespace {

// Whether the segment p..q (box its box) passes through the inside of
// triangle t: signs of volumes put the ends on either side of the plane and
// the line inside all three edges. Volumes within a relative 1e-12 of the
// larger of the two boxes only touch, as a check of the two faces' own
// boxes has it: the box of both together, up to twice as large, let an
// edge through a face by a little more pass for touching.
bool passes_through(const vec_t<3, double>& p, const vec_t<3, double>& q, const box_t<3, double>& box,
                    const triangle_t<3>& t) {
    box_t<3, double> face;
    for (int k = 0; k < 3; ++k) face.enlarge(t[k]);
    const vec_t<3, double> a = box.sizes(), b = face.sizes();
    const double l = std::max({a[0], a[1], a[2], b[0], b[1], b[2]});
    // The volumes grow with the cube of the size, and so does the tolerance: the longest side 10
    // gives 1e-9.
    const double eps = 1e-12 * l * l * l;
    const double sp = orient(t[0], t[1], t[2], p), sq = orient(t[0], t[1], t[2], q);
    // Both ends must be clearly off the plane, on opposite sides. A segment that lies in the plane
    // or just reaches it is no crossing.
    if (!((sp > eps && sq < -eps) || (sp < -eps && sq > eps))) return false;
    const double e0 = orient(p, q, t[0], t[1]), e1 = orient(p, q, t[1], t[2]), e2 = orient(p, q, t[2], t[0]);
    // Three equal signs mean that the line passes every side of the triangle on the same hand.
    // Either sign will do, since the triangle may face either way.
    return (e0 > eps && e1 > eps && e2 > eps) || (e0 < -eps && e1 < -eps && e2 < -eps);
}

// One box query per edge.
int count_crossing_edges_by_query(const MyMesh& mesh, const abb_tree_t<3, 2>& tree) {
    std::vector<const abb_leaf_t<3, 2>*> near;
    int count = 0;
    for (const EdgeHandle e : mesh.edges()) {
        const VertexHandle va = mesh.to_vertex_handle(mesh.halfedge_handle(e, 0));
        const VertexHandle vb = mesh.to_vertex_handle(mesh.halfedge_handle(e, 1));
        const vec_t<3, double> p = to_vec(mesh.point(va)), q = to_vec(mesh.point(vb));
        box_t<3, double> box;
        box.enlarge(p).enlarge(q);
        near.clear();
        tree.intersect_box(box, near);
        for (const auto* leaf : near) {
            const FaceHandle f(leaf->index);
            if (mesh.status(f).deleted()) continue;
            bool touches = false;
            // Faces that share an end with the edge always meet it there, which is contact and not
            // a crossing.
            for (auto v = mesh.cfv_iter(f); v.is_valid(); ++v) touches |= *v == va || *v == vb;
            if (touches) continue;
            if (passes_through(p, q, box, tree.primitive(*leaf))) {
                ++count;
                // One crossed face is enough: the result counts edges, not pairs of an edge and a
                // face.
                break;
            }
        }
    }
    return count;
}

}  // namespace

int count_crossing_edges(const MyMesh& mesh) {
    abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>{});
    // One leaf for each face index, deleted ones included, gives the leaf count that the walk over
    // pairs asks for below.
    tree.init(mesh.n_faces(), face_triangle_of, &mesh);
    return count_crossing_edges(mesh, tree);
}

int count_crossing_edges(const MyMesh& mesh, const abb_tree_t<3, 2>& tree) {
    // The same tests over the pairs of close faces: each edge is asked for
    // by one live face that has it, against every face near that one,
    // which holds every face the edge's box query meets. Faces are kept in
    // the tree's leaf order, which the walk follows.
    struct Face {
        // Corner k is the vertex the k-th halfedge of the face points to, so edge k runs from
        // corner k + 2 (mod 3) to corner k.
        int corner[3];
        int edge[3];
        unsigned owns = 0;  // bit k: edge k, between corners k + 2 and k (mod 3)
        bool live = false;
    };
    bool finite = true;
    for (const VertexHandle v : mesh.vertices()) {
        const auto& p = mesh.point(v);
        finite &= std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    }
    // The pair walk is used only when all coordinates are finite and the tree has one leaf per
    // face; otherwise each edge is queried on its own.
    if (!finite || tree.leaves.size() != mesh.n_faces()) return count_crossing_edges_by_query(mesh, tree);
    std::vector<Face> faces(mesh.n_faces());
    std::vector<char> crossing(mesh.n_edges(), 0);
    std::size_t owned = 0;
    for (std::size_t p = 0; p < faces.size(); ++p) {
        // The position p is that of the leaf, not of the face, so faces[p] can be used directly
        // with the leaf positions the walk hands out.
        const FaceHandle f(tree.leaves[p].index);
        if (mesh.status(f).deleted()) continue;
        Face& face = faces[p];
        face.live = true;
        HalfedgeHandle h = mesh.halfedge_handle(f);
        for (int k = 0; k < 3; ++k, h = mesh.next_halfedge_handle(h)) {
            const EdgeHandle e = mesh.edge_handle(h);
            face.corner[k] = mesh.to_vertex_handle(h).idx();
            face.edge[k] = e.idx();
            // crossing doubles as "owned" until the walk: 1 owned, then 2 crossing.
            if (!crossing[static_cast<std::size_t>(e.idx())]) {
                crossing[static_cast<std::size_t>(e.idx())] = 1;
                // The first live face that reaches an edge owns it. Its other face leaves the bit
                // unset, so the edge is not tested twice against the same triangle.
                face.owns |= 1u << k;
                ++owned;
            }
        }
    }
    std::size_t live_edges = 0;
    for (auto e = mesh.edges_begin(); e != mesh.edges_end(); ++e) ++live_edges;
    // An edge that no live face has would never be tested in the walk, so unless every edge has
    // found an owner the query per edge does the count.
    if (owned != live_edges) return count_crossing_edges_by_query(mesh, tree);

    // Tests the edges owned by one face against the triangle of the other, in that direction only.
    // Edges already marked 2 are skipped, as one crossing settles them.
    const auto test = [&](std::size_t from, std::size_t to_leaf) {
        const Face& ff = faces[from];
        const Face& fg = faces[to_leaf];
        if (!ff.live || !fg.live) return;
        const abb_leaf_t<3, 2>& to = tree.leaves[to_leaf];
        box_t<3, double> leaf_box;
        bool have_box = false;
        for (int k = 0; k < 3; ++k) {
            if (!(ff.owns & (1u << k)) || crossing[static_cast<std::size_t>(ff.edge[k])] == 2) continue;
            const int a = ff.corner[(k + 2) % 3], b = ff.corner[k];
            if (fg.corner[0] == a || fg.corner[1] == a || fg.corner[2] == a || fg.corner[0] == b ||
                fg.corner[1] == b || fg.corner[2] == b)
                continue;
            const EdgeHandle e(ff.edge[k]);
            // The ends come from halfedge 0, as in the query version, and not from the corners. So
            // passes_through gets the same arguments in the same order, and rounding cannot make
            // the two counts differ.
            const vec_t<3, double> p = to_vec(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 0))));
            const vec_t<3, double> q = to_vec(mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 1))));
            box_t<3, double> box;
            box.enlarge(p).enlarge(q);
            // The leaf box is worked out only once an edge gets this far, then shared by the
            // remaining edges of the face.
            if (!have_box) {
                leaf_box = tree.leaf_box(to);
                have_box = true;
            }
            bool meets = true;
            for (int i = 0; i < 3; ++i)
                meets &= !(leaf_box.min[i] > box.max[i] || leaf_box.max[i] < box.min[i]);
            if (meets && passes_through(p, q, box, tree.primitive(to)))
                crossing[static_cast<std::size_t>(e.idx())] = 2;
        }
    };
    for_close_leaf_pairs(tree, 0.0, [&](std::size_t p, std::size_t q) {
        // Each face of the pair may own edges that pass through the other, so both directions are
        // tried.
        test(p, q);
        test(q, p);
    });
    int count = 0;
    for (const char c : crossing) count += c == 2;
    return count;
}

std::vector<EFIntersection> find_edge_face_intersections(MyMesh& mesh) {
    mesh.request_face_normals();
    mesh.update_face_normals();
    abb_tree_t<3, 2> tree(std::vector<triangle_t<3>>{});
    tree.init(mesh.n_faces(), face_triangle_of, &mesh);
    std::vector<EFIntersection> list;
    std::vector<ray_intersection_result_t<3>> hits;
    for (int i = 0; i < static_cast<int>(mesh.n_edges()); ++i) {
        const EdgeHandle e(i);
        const VertexHandle va = mesh.to_vertex_handle(mesh.halfedge_handle(e, 0));
        const VertexHandle vb = mesh.to_vertex_handle(mesh.halfedge_handle(e, 1));
        hits.clear();
        tree.ray_intersection(to_vec(mesh.point(va)), to_vec(mesh.point(vb)), hits);
        // Every hit becomes a record of its own, so an edge through three faces gives three. They
        // are listed by edge index.
        for (const auto& hit : hits) {
            const FaceHandle f(hit.leaf->index);
            bool touches = false;
            for (auto v = mesh.cfv_iter(f); v.is_valid(); ++v) touches |= *v == va || *v == vb;
            if (touches) continue;
            EFIntersection record;
            record.type = EFIntersection::edge_face;
            record.edge = e;
            record.face = f;
            // The ray ran from va, the end of halfedge 0, to vb, so t is measured in that
            // direction along the edge.
            record.t = hit.t;
            record.barycentric = hit.barycentric;
            record.point = hit.point;
            list.push_back(std::move(record));
        }
    }
    return list;
}

std::vector<EFIntersection> find_intersections(MyMesh& mesh) {
    // The records must be fresh when they are indexed, since index_intersections appends the
    // mesh-vertex records to the same list.
    std::vector<EFIntersection> list = find_crossings(mesh);
    index_intersections(mesh, list);
    return list;
}

std::vector<EFIntersection> find_crossings(MyMesh& mesh, std::unique_ptr<abb_tree_t<3, 2>>* face_tree) {
    // Emptied before anything else, so a tree from an earlier call cannot be taken for one of this
    // mesh.
    if (face_tree) face_tree->reset();
    const box_t<3, double> box = mesh_bounding_box(mesh);
    const double diagonal = box.empty() ? 0.0 : length(box.max - box.min);
    // Both limits follow the size of the mesh: a diagonal of 100 allows moves up to 1e-4 and asks
    // for a distance of 1e-6.
    const double max_move = diagonal * 1e-6;
    const double min_dist = max_move * 0.01;
    std::vector<EFIntersection> list;
    // On success the list comes from this call, and the normals are brought up to date after it.
    // Otherwise the list is replaced by a plain search, which updates the normals itself.
    if (separate_degeneracies(mesh, min_dist, max_move, -1, list, face_tree)) {
        mesh.request_face_normals();
        mesh.update_face_normals();
    } else {
        list = find_edge_face_intersections(mesh);
    }
    return list;
}

void index_intersections(MyMesh& mesh, std::vector<EFIntersection>& list) {
    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    if (!mesh.get_property_handle(face_lists, "intersections"))
        mesh.add_property(face_lists, "intersections");
    if (!mesh.get_property_handle(edge_lists, "intersections"))
        mesh.add_property(edge_lists, "intersections");
    // Lists left by a failed earlier call hold indices of records that no
    // longer exist; start from empty ones.
    for (int f = 0; f < static_cast<int>(mesh.n_faces()); ++f)
        mesh.property(face_lists, FaceHandle(f)).clear();
    for (int e = 0; e < static_cast<int>(mesh.n_edges()); ++e)
        mesh.property(edge_lists, EdgeHandle(e)).clear();
    // Every record here needs a valid edge and face. A list that has been through this function
    // already holds mesh-vertex records, which have neither, so it must not be passed in again.
    for (std::size_t j = 0; j < list.size(); ++j) {
        mesh.property(face_lists, list[j].face).push_back(static_cast<int>(j));
        mesh.property(edge_lists, list[j].edge).push_back(static_cast<int>(j));
    }

    OpenMesh::VPropHandleT<int> owner;
    if (!mesh.get_property_handle(owner, "intersection")) mesh.add_property(owner, "intersection");
    // -1 marks a vertex without a record, the value edge_path tests for.
    for (int v = 0; v < static_cast<int>(mesh.n_vertices()); ++v) mesh.property(owner, VertexHandle(v)) = -1;

    // The size is fixed before the loop, because the records appended below belong to vertices and
    // have no edge to look at.
    const std::size_t n = list.size();
    for (std::size_t l = 0; l < n; ++l) {
        for (int side = 0; side < 2; ++side) {
            const HalfedgeHandle h = mesh.halfedge_handle(list[l].edge, static_cast<unsigned>(side));
            if (!mesh.face_handle(h).is_valid()) continue;
            // w is the corner opposite the edge in the face beside it. If the pierced face has w
            // too, the two faces meet from w to the crossing: edge 1-2 of face (1, 2, 5) through
            // face (5, 7, 8) gives a curve that starts at vertex 5.
            const VertexHandle w = mesh.to_vertex_handle(mesh.next_halfedge_handle(h));
            bool corner = false;
            for (auto fh = mesh.cfh_iter(list[l].face); fh.is_valid() && !corner; ++fh)
                corner = mesh.to_vertex_handle(*fh) == w;
            if (!corner) continue;
            // A vertex gets one record however many curves start there; later crossings find it
            // through owner and only add themselves as neighbours.
            if (mesh.property(owner, w) == -1) {
                EFIntersection record;
                record.type = EFIntersection::mesh_vertex;
                record.edge_vertex = record.face_vertex = w;
                record.point = to_vec(mesh.point(w));
                // The index is stored before the push, when the size is still the position the
                // record will get.
                mesh.property(owner, w) = static_cast<int>(list.size());
                list.push_back(std::move(record));
            }
            // Only the vertex record learns of the crossing here; the neighbours of record l are
            // left as they are.
            list[static_cast<std::size_t>(mesh.property(owner, w))].neighbours.insert(static_cast<int>(l));
        }
    }
}

}  // namespace corvel
