// Patch depths by ray casting, and deletion of the patches not kept.
#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <cmath>
#include <iostream>
#include <unordered_map>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/large-pages.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace corvel {

using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::Vec3d;
using v3 = vec_t<3, double>;

namespace {

// A triple in the ball of radius 0.2, each coordinate drawn as
// u / 2^32 * 0.4 - 0.2.
v3 draw_offset(boost::random::mt19937& rng) {
    // rng() yields 32-bit values, so the quotient stays below 1: u = 0 gives -0.2 and u = 2^31
    // gives 0. The retry guards against rounding up to 0.2 itself and keeps the range half open.
    auto coordinate = [&] {
        double x;
        do x = static_cast<double>(rng()) / 4294967296.0 * 0.4 - 0.2;
        while (!(x < 0.2));
        return x;
    };
    v3 r;
    // The whole triple is drawn again when it falls outside the ball, which keeps the offsets
    // evenly spread in it. Clamping or scaling a bad triple would favour some directions.
    do {
        r[0] = coordinate();
        r[1] = coordinate();
        r[2] = coordinate();
    } while (length(r) > 0.2);
    return r;
}

// b must be a valid handle: a border edge of a has an invalid opposite face, which an invalid b
// would match.
bool share_edge(const MyMesh& mesh, FaceHandle a, FaceHandle b) {
    for (HalfedgeHandle h : mesh.fh_range(a))
        if (mesh.opposite_face_handle(h) == b) return true;
    return false;
}

// The prepared data of the ray tests over the non-deleted faces: the
// triangle of each face index (-1 for none) and the face of each triangle.
struct RayData {
    std::vector<int> face_to_triangle;
    std::vector<FaceHandle> triangle_to_face;
    abb_tree_t<3, 2> own;
    // Bound to own or to the caller's tree, which must then outlive this object. A copy of this
    // struct would still refer to the tree of its source.
    const abb_tree_t<3, 2>& tree;

    explicit RayData(const MyMesh& mesh) : own(std::vector<triangle_t<3>>()), tree(own) { build(mesh); }

    // With a tree whose leaf i is face i, when no face is deleted: the tree
    // built here would be the same.
    RayData(const MyMesh& mesh, const abb_tree_t<3, 2>* face_tree)
        : own(std::vector<triangle_t<3>>()), tree(usable(mesh, face_tree) ? *face_tree : own) {
        // Comparing the addresses tells which tree the reference was bound to, without a second
        // call of usable.
        if (&tree == &own) {
            build(mesh);
            return;
        }
        // Leaf i is face i here, so both lookups are the identity and no triangle is copied.
        face_to_triangle.resize(mesh.n_faces());
        triangle_to_face.reserve(mesh.n_faces());
        for (std::size_t f = 0; f < mesh.n_faces(); ++f) {
            face_to_triangle[f] = static_cast<int>(f);
            triangle_to_face.emplace_back(static_cast<int>(f));
        }
    }

    static bool usable(const MyMesh& mesh, const abb_tree_t<3, 2>* face_tree) {
        // The leaf count is all that is compared. That leaf i really holds the present triangle of
        // face i is up to the caller, so the tree must not be older than the last move of a
        // vertex.
        if (!face_tree || face_tree->leaves.size() != mesh.n_faces()) return false;
        // A mesh without face status has no deletion marks to read. With a face deleted, build
        // would leave it out and number the later triangles differently, so the given tree could
        // not take its place.
        if (mesh.has_face_status())
            for (FaceHandle f : mesh.all_faces())
                if (mesh.status(f).deleted()) return false;
        return true;
    }

    void build(const MyMesh& mesh) {
        // Triangles are numbered without gaps while face indices may have them: with face 1 of the
        // faces 0, 1, 2 deleted, this becomes {0, -1, 1} and triangle_to_face holds the faces 0
        // and 2.
        face_to_triangle.assign(mesh.n_faces(), -1);
        triangle_to_face.reserve(mesh.n_faces());
        std::vector<triangle_t<3>> triangles;
        reserve_large(triangles, mesh.n_faces());
        for (FaceHandle f : mesh.faces()) {
            Vec3d c[3];
            face_corners(mesh, f, c);
            face_to_triangle[static_cast<std::size_t>(f.idx())] = static_cast<int>(triangles.size());
            triangle_to_face.push_back(f);
            triangles.emplace_back(to_vec(c[0]), to_vec(c[1]), to_vec(c[2]));
        }
        own.init(triangles);
    }
};

bool unit_normal(const MyMesh& mesh, FaceHandle f) {
    // A face without area has a zero or non-finite normal. The squared length of a proper one is 1
    // up to rounding, so 0.5 parts the two with room to spare. The stored normals must be up to
    // date.
    const double l = mesh.normal(f).sqrnorm();
    return std::isfinite(l) && l > 0.5;
}

}  // namespace

namespace {

// face_depth with the face's own triangle and a triangle-to-face lookup.
template <class FaceOf>
int face_depth_with(const MyMesh& mesh, const FaceHandle& face, const abb_tree_t<3, 2>& tree,
                    std::vector<ray_intersection_result_t<3>>& hits, int own, const FaceOf& face_of,
                    int max_casts) {
    // The generator starts from the same seed in each call, so a face gets the same rays whatever
    // was asked before it, and results can be repeated.
    boost::random::mt19937 rng(0u);
    Vec3d corner[3];
    face_corners(mesh, face, corner);
    const v3 a = to_vec(corner[0]), b = to_vec(corner[1]), c = to_vec(corner[2]);
    const double third = 0.3333333333333333;
    v3 start = a * third + b * third + c * third;
    v3 direction = to_vec(mesh.normal(face));

    // Jitters the direction (the perturbations add up) and draws a new
    // start around the centroid.
    auto jitter = [&] {
        const v3 d = direction + draw_offset(rng);
        const double l = length(d);
        // A sum of exactly zero length cannot be scaled to a unit vector, so the x axis takes its
        // place.
        direction = l == 0 ? v3(1, 0, 0) : d / l;
        const v3 r = draw_offset(rng);
        // The weights sum to 1. wa and wb are at least 0.133, and r[0] + r[1] is at most 0.2 *
        // sqrt(2) = 0.283, which leaves the third at least 0.05. So the new start stays inside the
        // triangle, away from its edges.
        const double wa = third + r[0], wb = third + r[1];
        start = a * wa + b * wb + c * (1 - wa - wb);
    };
    // A face without a normal (no area) has no ray of its own.
    if (!unit_normal(mesh, face)) jitter();
    // A limit of zero or less still allows one cast, so a depth is always returned.
    const int casts = std::max(max_casts, 1);
    const box_t<3, double>& box = tree.box();
    // The diagonal of the box of all triangles: a unit direction scaled by it reaches past
    // whatever lies ahead of a start within the box.
    const double reach = box.empty() ? 0.0 : length(box.max - box.min);
    for (int cast = 1;; ++cast) {
        hits.clear();
        tree.ray_intersection(start, start + reach * direction, hits);
        // The scan below compares a hit only with those right after it and stops at the first gap
        // in t, which works only on sorted hits.
        std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.t < y.t; });
        bool clean = true;
        for (std::size_t i = 0; clean && i + 1 < hits.size(); ++i) {
            // The ray starts on the face itself, so that hit says nothing about the surfaces
            // around it. It is left out of the sum below as well.
            if (hits[i].leaf->index == own) continue;
            if (hits[i].grazing) {
                clean = false;
                break;
            }
            // Two faces beside one edge met at the same point from the same
            // side would count one crossing twice.
            const FaceHandle f = face_of(hits[i]);
            for (std::size_t k = i + 1; k < hits.size() && std::fabs(hits[k].t - hits[i].t) <= 1e-10; ++k) {
                const FaceHandle g = face_of(hits[k]);
                // Neighbours hit from opposite sides are a fold that the ray brushes: their +1 and
                // -1 cancel, as they should. From the same side they would add 2 or -2 for one
                // crossing, so a new ray is tried.
                if (f.is_valid() && g.is_valid() && share_edge(mesh, f, g) &&
                    hits[k].back_facing == hits[i].back_facing) {
                    clean = false;
                    break;
                }
            }
        }
        // The last allowed cast is taken even when it is not clean, so the loop ends after at most
        // casts rounds, with a warning in that case.
        if (clean || cast >= casts) {
            if (!clean)
                corvel::warn_stream() << "face_depth: no clean ray from face " << face.idx() << " in " << cast
                                      << " casts; the last one counts as it is" << std::endl;
            // Hits seen from behind lower the depth and the others raise it: back, front, back
            // gives -1 + 1 - 1 = -1, and a ray that meets nothing but its own face gives 0.
            int depth = 0;
            for (const auto& hit : hits)
                if (hit.leaf->index != own) depth += hit.back_facing ? -1 : 1;
            return depth;
        }
        jitter();
    }
}

}  // namespace

int face_depth(const MyMesh& mesh, const FaceHandle& face, const abb_tree_t<3, 2>& tree,
               std::vector<ray_intersection_result_t<3>>& hits, const FaceToTriangle& face_to_triangle,
               const TriangleToFace& triangle_to_face, int max_casts) {
    const auto own_it = face_to_triangle.find(face);
    // A face missing from the map gets -1, which stands for no triangle, so no hit is taken for
    // its own.
    const int own = own_it == face_to_triangle.end() ? -1 : own_it->second;
    auto face_of = [&](const ray_intersection_result_t<3>& hit) {
        const auto it = triangle_to_face.find(hit.leaf->index);
        return it == triangle_to_face.end() ? FaceHandle() : it->second;
    };
    return face_depth_with(mesh, face, tree, hits, own, face_of, max_casts);
}

int face_depth(const MyMesh& mesh, const FaceHandle& face, const abb_tree_t<3, 2>& tree,
               std::vector<ray_intersection_result_t<3>>& hits, const std::vector<int>& face_to_triangle,
               const std::vector<FaceHandle>& triangle_to_face, int max_casts) {
    const std::size_t f = static_cast<std::size_t>(face.idx());
    // The index of an invalid face is negative and turns into a huge number in the cast, hence the
    // test of the handle beside the range check.
    const int own = face.is_valid() && f < face_to_triangle.size() ? face_to_triangle[f] : -1;
    auto face_of = [&](const ray_intersection_result_t<3>& hit) {
        const std::size_t t = static_cast<std::size_t>(hit.leaf->index);
        return hit.leaf->index >= 0 && t < triangle_to_face.size() ? triangle_to_face[t] : FaceHandle();
    };
    return face_depth_with(mesh, face, tree, hits, own, face_of, max_casts);
}

int single_face_depth(const MyMesh& mesh, const FaceHandle& face, int max_casts) {
    // Builds a tree of the whole mesh for one answer. For many faces, prepare the data once and
    // call face_depth, as classify_patches does. The mesh is const here, so its face normals must
    // already be current.
    const RayData data(mesh);
    std::vector<ray_intersection_result_t<3>> hits;
    return face_depth(mesh, face, data.tree, hits, data.face_to_triangle, data.triangle_to_face, max_casts);
}

void classify_patches(MyMesh& mesh, std::vector<EFIntersection>& list, std::vector<PatchInfo>& patches,
                      int keep_depth, int max_casts, const abb_tree_t<3, 2>* face_tree) {
    OpenMesh::FPropHandleT<int> patch;
    if (!mesh.get_property_handle(patch, "patch"))
        throw data_error("classify_patches: the mesh has no patches; run find_patches first");
    // The rays start along the face normals, so these must match the present vertex positions
    // before the first cast.
    mesh.request_face_normals();
    mesh.update_face_normals();
    const RayData data(mesh, face_tree);
    std::vector<ray_intersection_result_t<3>> hits;

    // One ray per patch, from its first face that has a normal (or its first
    // face when none has).
    std::unordered_map<int, FaceHandle> representative;
    for (FaceHandle f : mesh.faces()) {
        // The labels may already carry signs from an earlier call. The absolute value gives the
        // patch id back, here and below.
        const int p = std::abs(mesh.property(patch, f));
        const auto it = representative.find(p);
        if (it == representative.end())
            representative.emplace(p, f);
        else if (!unit_normal(mesh, it->second) && unit_normal(mesh, f))
            it->second = f;
    }
    std::unordered_map<int, int> depth;
    for (FaceHandle f : mesh.faces()) {
        const int p = std::abs(mesh.property(patch, f));
        // Only the representative casts a ray. If faces 4, 7 and 9 form a patch and 4 has no
        // normal, face 7 is cast and its depth stands for all three.
        if (depth.count(p) || representative.at(p) != f) continue;
        depth[p] =
            face_depth(mesh, f, data.tree, hits, data.face_to_triangle, data.triangle_to_face, max_casts);
    }
    for (PatchInfo& info : patches) {
        const auto it = depth.find(info.id);
        // An entry whose id no longer labels a face keeps the depth it came with.
        if (it != depth.end()) info.depth = it->second;
    }

    const int count = static_cast<int>(patches.size());
    // find_patches numbers from 1 in the order of the vector, so patch p sits at p - 1 and the
    // vector must not be reordered in between. A label outside 1..count returns false and leaves d
    // alone.
    auto depth_of = [&](FaceHandle f, int& d) {
        const int p = std::abs(mesh.property(patch, f));
        if (p < 1 || p > count) return false;
        d = patches[static_cast<std::size_t>(p - 1)].depth;
        return true;
    };
    // This loop only reports. Two kept patches that meet along an intersection path have the same
    // depth on both sides of it, which is logged as a depth error; no depth or label is changed.
    for (auto e : mesh.edges()) {
        const HalfedgeHandle h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
        const FaceHandle m = mesh.face_handle(h0), n = mesh.face_handle(h1);
        int dm = 0, dn = 0;
        if (!m.is_valid() || !n.is_valid() || !depth_of(m, dm) || !depth_of(n, dn)) continue;
        if (dm != keep_depth || dn != keep_depth) continue;
        if (intersection_edge_path(mesh, list, mesh.to_vertex_handle(h0), mesh.to_vertex_handle(h1)) == -1)
            continue;
        // The faces' own depths, through the tree of the patches' rays: it
        // holds the mesh as it is, as a tree built afresh for each would
        // (two builds of the whole mesh per such edge made the log's cost
        // grow with the square of the mesh).
        const int depth_m =
            face_depth(mesh, m, data.tree, hits, data.face_to_triangle, data.triangle_to_face, max_casts);
        const int depth_n =
            face_depth(mesh, n, data.tree, hits, data.face_to_triangle, data.triangle_to_face, max_casts);
        corvel::log_stream() << "patch depth error: " << dm << ", " << dn << ", face depths: " << depth_m
                             << ", " << depth_n << std::endl;
    }

    for (FaceHandle f : mesh.faces()) {
        int d = 0;
        if (!depth_of(f, d)) continue;
        const int p = std::abs(mesh.property(patch, f));
        // The sign carries the verdict to delete_negative_patches: with keep_depth 0, patch 3 at
        // depth 1 becomes -3 and patch 2 at depth 0 stays 2.
        mesh.property(patch, f) = d == keep_depth ? p : -p;
    }
}

int delete_negative_patches(MyMesh& mesh) {
    OpenMesh::FPropHandleT<int> patch;
    if (!mesh.get_property_handle(patch, "patch")) return 0;
    int deleted = 0;
    for (FaceHandle f : mesh.faces()) {
        if (mesh.property(patch, f) >= 0) continue;
        // Faces are only marked here, so the handles of the loop stay valid. The true also drops
        // vertices left without any face.
        mesh.delete_face(f, true);
        ++deleted;
    }
    // Removing the marked elements renumbers the rest, so handles, intersection records and trees
    // taken before this call no longer fit the mesh.
    collect_garbage(mesh);
    return deleted;
}

}  // namespace corvel
