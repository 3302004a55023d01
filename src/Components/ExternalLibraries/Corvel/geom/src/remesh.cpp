#include "ExternalLibraries/Corvel/geom/src/remesh.h"
#include "ExternalLibraries/Corvel/base/src/error.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace corvel {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::Vec3d;
using OpenMesh::VertexHandle;

namespace {

constexpr double kNormalLimit = 0.7071067811865476;  // cos 45 degrees
constexpr double kRelaxUndo = 0.7853981633974483;    // pi / 4

double edge_length(const MyMesh& mesh, EdgeHandle e) {
    return (mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 0))) -
            mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 1))))
        .norm();
}

void set_feature(MyMesh& mesh, EdgeHandle e, double x) {
    mesh.status(e).set_feature(std::fabs(mesh.calc_dihedral_angle(e)) > x);
}

void update_faces_around(MyMesh& mesh, VertexHandle v) {
    for (auto f = mesh.vf_iter(v); f.is_valid(); ++f) mesh.update_normal(*f);
}

double face_quality(const MyMesh& mesh, FaceHandle f) {
    Vec3d p[3];
    face_corners(mesh, f, p);
    return triangle_quality(p[0], p[1], p[2]);
}

double dihedral_sum(const MyMesh& mesh, VertexHandle v) {
    double sum = 0;
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h) sum += std::fabs(mesh.calc_dihedral_angle(*h));
    return sum;
}

void print_state(const MyMesh& mesh, const char* label) {
    corvel::log_stream() << label << mesh_quality(mesh) << ", edges " << mesh.n_edges() << ", vertices "
                         << mesh.n_vertices() << ", faces " << mesh.n_faces() << std::endl;
}

bool finite(const Vec3d& p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Whether reject(out) holds for a halfedge out of the source of h: h first,
// then outwards from it on both sides, where a face turning over or a
// neighbour left too far usually is. Any order gives the same answer.
template <class Reject>
bool any_out_of_source(const MyMesh& mesh, HalfedgeHandle h, Reject&& reject) {
    if (reject(h)) return true;
    HalfedgeHandle a = mesh.ccw_rotated_halfedge_handle(h), b = mesh.cw_rotated_halfedge_handle(h);
    while (a != h) {
        if (reject(a) || (a != b && reject(b))) return true;
        if (a == b) break;
        a = mesh.ccw_rotated_halfedge_handle(a);
        if (a == b) break;
        b = mesh.cw_rotated_halfedge_handle(b);
    }
    return false;
}

// The tests of a collapse of h (r = source onto k = target) that can reject
// it at one halfedge out of r: the face on its left turns over when r sits
// on k (r must be there now); and unless only that test applies, the
// neighbour it leads to ends up too far from k, or, on the boundary, its edge
// turns too much. pr is r's own position.
bool collapse_rejected_at(const MyMesh& mesh, HalfedgeHandle h, HalfedgeHandle out, const Vec3d& pr,
                          double limit, bool lengths, double max_length, double cos_crease) {
    const FaceHandle f = mesh.face_handle(out);
    if (f.is_valid() && f != mesh.face_handle(h) && f != mesh.opposite_face_handle(h) &&
        dot(mesh.normal(f), mesh.calc_face_normal(f)) < limit)
        return true;
    if (!lengths) return false;
    const VertexHandle r = mesh.from_vertex_handle(h);
    const Vec3d pk = mesh.point(mesh.to_vertex_handle(h)), pn = mesh.point(mesh.to_vertex_handle(out));
    if ((pk - pn).norm() > max_length && (pr - pn).norm() < max_length) return true;
    const EdgeHandle e = mesh.edge_handle(out);
    if (!mesh.is_boundary(e)) return false;
    const auto at = [&](VertexHandle v) { return v == r ? pr : mesh.point(v); };
    const Vec3d u = (pk - pn).normalized();
    Vec3d d = at(mesh.to_vertex_handle(mesh.halfedge_handle(e, 1))) -
              at(mesh.to_vertex_handle(mesh.halfedge_handle(e, 0)));
    d = d.sqrnorm() > 0 ? d.normalized() : Vec3d(1, 0, 0);
    return std::fabs(dot(u, d)) < cos_crease;
}

bool collapse_rejected(MyMesh& mesh, HalfedgeHandle h, double limit, bool lengths, double max_length,
                       double cos_crease) {
    const VertexHandle r = mesh.from_vertex_handle(h);
    const Vec3d pr = mesh.point(r);
    mesh.set_point(r, mesh.point(mesh.to_vertex_handle(h)));
    const bool rejected = any_out_of_source(mesh, h, [&](HalfedgeHandle out) {
        return collapse_rejected_at(mesh, h, out, pr, limit, lengths, max_length, cos_crease);
    });
    mesh.set_point(r, pr);
    return rejected;
}

// The area-weighted mean squared distance of k from the planes of the faces
// around r, within bounds (or no face with an area).
bool collapse_error_ok(const MyMesh& mesh, HalfedgeHandle h, double max_error_squared) {
    const VertexHandle r = mesh.from_vertex_handle(h), k = mesh.to_vertex_handle(h);
    const Vec3d pk = mesh.point(k);
    double error = 0, area = 0;
    for (auto f = mesh.cvf_iter(r); f.is_valid(); ++f) {
        Vec3d p[3];
        face_corners(mesh, *f, p);
        const Vec3d n = cross(p[1] - p[0], p[2] - p[0]);
        const double a = 0.5 * n.norm();
        // A flat face weighs nothing and has no plane.
        if (a == 0) continue;
        const double distance = dot(n / n.norm(), pk - p[0]);
        error += a * distance * distance;
        area += a;
    }
    return area == 0 || error / area <= max_error_squared;
}

// The union, over the collapses of one step, of the neighbours the kept
// vertex has right after its collapse. Walking the whole ring of the kept
// vertex each time costs its valence, which grows on meshes of needles; so
// a ring is walked once, and afterwards only what joined it is added: the
// removed vertex's ring when the vertex is kept again, and the kept vertex
// of a collapse next door (noted for each neighbour of the removed vertex).
// Two live vertices stay neighbours through later collapses, so nothing
// walked earlier has left the ring.
class stale_vertices {
public:
    explicit stale_vertices(std::size_t n) : in_set_(n, 0), walked_(n, 0), joined_(n, -1) {}

    void collapsed(const MyMesh& mesh, VertexHandle k, const std::vector<VertexHandle>& ring) {
        for (VertexHandle n : ring) {
            add(n);
            const auto i = index(n);
            if (walked_[i]) {
                nodes_.push_back({k, joined_[i]});
                joined_[i] = static_cast<int>(nodes_.size() - 1);
            }
        }
        const auto i = index(k);
        if (!walked_[i]) {
            walked_[i] = 1;
            for (auto n = mesh.cvv_iter(k); n.is_valid(); ++n) add(*n);
        } else {
            for (int j = joined_[i]; j >= 0; j = nodes_[static_cast<std::size_t>(j)].next)
                add(nodes_[static_cast<std::size_t>(j)].vertex);
        }
        joined_[i] = -1;
    }

    std::vector<VertexHandle> live(const MyMesh& mesh) const {
        std::vector<VertexHandle> result;
        for (VertexHandle v : list_)
            if (!mesh.status(v).deleted()) result.push_back(v);
        return result;
    }

private:
    struct node {
        VertexHandle vertex;
        int next;
    };
    static std::size_t index(VertexHandle v) { return static_cast<std::size_t>(v.idx()); }
    void add(VertexHandle v) {
        if (in_set_[index(v)]) return;
        in_set_[index(v)] = 1;
        list_.push_back(v);
    }
    std::vector<char> in_set_, walked_;
    std::vector<int> joined_;
    std::vector<node> nodes_;
    std::vector<VertexHandle> list_;
};

}  // namespace

double triangle_quality(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    const double area = 0.5 * cross(b - a, c - a).norm();
    if (area == 0) return 0;
    const double mean = ((b - a).sqrnorm() + (c - b).sqrnorm() + (a - c).sqrnorm()) / 3;
    return 2.3094010767585034 * area / mean;
}

double mesh_quality(const MyMesh& mesh) {
    double q = 1;
    bool any = false;
    for (FaceHandle f : mesh.faces()) {
        const double fq = face_quality(mesh, f);
        q = any ? std::min(q, fq) : fq;
        any = true;
    }
    return q;
}

bool split_long_edges(MyMesh& mesh, double max_length, double feature_angle, std::size_t max_splits) {
    std::vector<EdgeHandle> long_edges;
    for (EdgeHandle e : mesh.edges())
        if (edge_length(mesh, e) > max_length) long_edges.push_back(e);
    if (long_edges.size() > max_splits) {
        // The longest, split in index order as the rest would have been.
        std::vector<std::pair<double, int>> by_length;
        by_length.reserve(long_edges.size());
        for (EdgeHandle e : long_edges) by_length.emplace_back(-edge_length(mesh, e), e.idx());
        std::nth_element(by_length.begin(), by_length.begin() + static_cast<std::ptrdiff_t>(max_splits),
                         by_length.end());
        by_length.resize(max_splits);
        std::sort(by_length.begin(), by_length.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });
        long_edges.clear();
        for (const auto& [length, e] : by_length) long_edges.push_back(EdgeHandle(e));
    }
    // A split adds a vertex, at most three edges and two faces: room for all
    // of them at once, not a copy of every array each time one fills.
    const std::size_t k = long_edges.size();
    mesh.reserve(mesh.n_vertices() + k, mesh.n_edges() + 3 * k, mesh.n_faces() + 2 * k);
    for (EdgeHandle e : long_edges) {
        const Vec3d mid = 0.5 * (mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 0))) +
                                 mesh.point(mesh.to_vertex_handle(mesh.halfedge_handle(e, 1))));
        const VertexHandle v = mesh.add_vertex(mid);
        mesh.split(e, v);
        update_faces_around(mesh, v);
        remark_features(mesh, {v}, feature_angle);
    }
    return !long_edges.empty();
}

bool collapse_flips_normals(MyMesh& mesh, HalfedgeHandle h, double limit) {
    return collapse_rejected(mesh, h, limit, false, 0, 0);
}

bool collapse_short_edges(MyMesh& mesh, double min_length, double max_length, double max_error_squared,
                          double crease_angle, double tolerance_length, double feature_angle, bool verbose) {
    OpenMesh::EPropHandleT<bool> checked;
    if (!mesh.get_property_handle(checked, "collapse checked"))
        mesh.add_property(checked, "collapse checked");
    for (int i = 0; i < static_cast<int>(mesh.n_edges()); ++i) mesh.property(checked, EdgeHandle(i)) = false;
    mesh.update_face_normals();
    const double cos_crease = std::cos(crease_angle * M_PI / 180);

    // The marks around each collapse are brought up to date once, at the
    // end: an edge's dihedral angle changes only with its faces, and every
    // collapse that changes a face puts all its edges in the set again, so
    // marking the set last gives what marking after each collapse gives.
    stale_vertices stale(mesh.n_vertices());
    std::vector<VertexHandle> ring;
    std::vector<FaceHandle> faces;
    int count = 0;
    bool changed = true;
    while (changed) {
        changed = false;
        for (EdgeHandle e : mesh.edges()) {
            if (mesh.status(e).deleted() || mesh.property(checked, e)) continue;
            mesh.property(checked, e) = true;
            const double length = edge_length(mesh, e);
            if (length > min_length) continue;
            for (int side = 0; side < 2; ++side) {
                const HalfedgeHandle h = mesh.halfedge_handle(e, static_cast<unsigned>(side));
                // The tests only look, so their order is free: OpenMesh's
                // walks the rings of both ends and goes last, as it is the
                // dearest next to a crowded vertex and the one that rejects least.
                const bool shape = !(length < tolerance_length);
                if (collapse_rejected(mesh, h, kNormalLimit, shape, max_length, cos_crease) ||
                    (shape && !collapse_error_ok(mesh, h, max_error_squared)) || !mesh.is_collapse_ok(h))
                    continue;
                const VertexHandle r = mesh.from_vertex_handle(h), k = mesh.to_vertex_handle(h);
                const FaceHandle left = mesh.face_handle(h), right = mesh.opposite_face_handle(h);
                ring.clear();
                faces.clear();
                for (auto n = mesh.cvv_iter(r); n.is_valid(); ++n)
                    if (*n != k) ring.push_back(*n);
                for (auto f = mesh.cvf_iter(r); f.is_valid(); ++f)
                    if (*f != left && *f != right) faces.push_back(*f);
                mesh.collapse(h);
                ++count;
                // Only the faces that had r as a corner changed; the others
                // around k keep their corners, in the same order.
                for (FaceHandle f : faces) mesh.update_normal(f);
                stale.collapsed(mesh, k, ring);
                changed = true;
                break;
            }
        }
    }
    remark_features(mesh, stale.live(mesh), feature_angle);
    if (verbose) corvel::log_stream() << "collapsed " << count << " edges." << std::endl;
    mesh.remove_property(checked);
    collect_garbage(mesh);
    return count > 0;
}

void flip_for_quality(MyMesh& mesh, double crease_angle, double feature_angle, int max_iterations) {
    const double c = crease_angle * M_PI / 180;
    for (int pass = 0; pass < max_iterations; ++pass) {
        bool flipped = false;
        for (EdgeHandle e : mesh.edges()) {
            const HalfedgeHandle h0 = mesh.halfedge_handle(e, 0), h1 = mesh.halfedge_handle(e, 1);
            const VertexHandle a = mesh.from_vertex_handle(h0), b = mesh.to_vertex_handle(h0);
            const VertexHandle c0 = mesh.to_vertex_handle(mesh.next_halfedge_handle(h0));
            const VertexHandle d0 = mesh.to_vertex_handle(mesh.next_halfedge_handle(h1));
            // The tests only look, so the cheapest and most selective goes
            // first: on a fair mesh few flips would raise the quality.
            const Vec3d pa = mesh.point(a), pb = mesh.point(b), pc = mesh.point(c0), pd = mesh.point(d0);
            const double before = std::min(triangle_quality(pa, pb, pc), triangle_quality(pb, pa, pd));
            const double after = std::min(triangle_quality(pc, pd, pb), triangle_quality(pc, pd, pa));
            if (!(before < after) || !mesh.is_flip_ok(e)) continue;
            // The quadrilateral must be convex at both ends of the edge.
            if (mesh.calc_sector_angle(h0) + mesh.calc_sector_angle(mesh.prev_halfedge_handle(h1)) > M_PI)
                continue;
            if (mesh.calc_sector_angle(mesh.prev_halfedge_handle(h0)) + mesh.calc_sector_angle(h1) > M_PI)
                continue;
            if (std::fabs(mesh.calc_dihedral_angle(e)) > c &&
                !(mesh.calc_sector_angle(mesh.next_halfedge_handle(h0)) >= M_PI - c ||
                  mesh.calc_sector_angle(mesh.next_halfedge_handle(h1)) >= M_PI - c))
                continue;
            mesh.flip(e);
            remark_features(mesh, {b, a, c0, d0}, feature_angle);
            flipped = true;
        }
        if (!flipped) return;
    }
}

void mark_features(MyMesh& mesh, double feature_angle) {
    mesh.update_face_normals();
    const double x = feature_angle * M_PI / 180;
    for (EdgeHandle e : mesh.edges()) set_feature(mesh, e, x);
    for (VertexHandle v : mesh.vertices()) mesh.status(v).set_feature(is_feature_vertex(mesh, v, x));
}

void remark_features(MyMesh& mesh, const std::vector<VertexHandle>& vertices, double feature_angle) {
    const double x = feature_angle * M_PI / 180;
    std::vector<int> edges, ends;
    for (VertexHandle v : vertices)
        for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h) edges.push_back(mesh.edge_handle(*h).idx());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (int e : edges) {
        set_feature(mesh, EdgeHandle(e), x);
        ends.push_back(mesh.to_vertex_handle(mesh.halfedge_handle(EdgeHandle(e), 0)).idx());
        ends.push_back(mesh.to_vertex_handle(mesh.halfedge_handle(EdgeHandle(e), 1)).idx());
    }
    std::sort(ends.begin(), ends.end());
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    for (int v : ends) mesh.status(VertexHandle(v)).set_feature(is_feature_vertex(mesh, VertexHandle(v), x));
}

bool is_feature_vertex(const MyMesh& mesh, VertexHandle v, double angle) {
    // No test of v's own earlier mark: the mark follows from the geometry,
    // so a corner keeps it from one marking to the next.
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h)
        if (mesh.status(mesh.edge_handle(*h)).feature()) return true;
    Vec3d n;
    mesh.calc_vertex_normal_fast(v, n);
    if (n.sqrnorm() == 0) return true;
    const HalfedgeHandle out = mesh.halfedge_handle(v);
    if (!out.is_valid() || !mesh.face_handle(out).is_valid()) return false;
    double sum = 0;
    for (auto h = mesh.cvoh_iter(v); h.is_valid(); ++h)
        if (mesh.face_handle(*h).is_valid()) sum += mesh.calc_sector_angle(mesh.prev_halfedge_handle(*h));
    return std::fabs(2 * M_PI - sum) > angle;
}

void relax_vertices(MyMesh& mesh, const abb_tree_t<3, 2>& tree) {
    mesh.update_face_normals();
    mesh.update_vertex_normals();
    OpenMesh::VPropHandleT<Vec3d> centroid;
    const bool added = !mesh.get_property_handle(centroid, "centroid");
    if (added) mesh.add_property(centroid, "centroid");

    std::vector<VertexHandle> movable;
    for (VertexHandle v : mesh.vertices()) {
        const HalfedgeHandle out = mesh.halfedge_handle(v);
        if (mesh.status(v).feature() || !out.is_valid() || !mesh.face_handle(out).is_valid()) continue;
        Vec3d c(0, 0, 0);
        int count = 0;
        for (auto n = mesh.cvv_iter(v); n.is_valid(); ++n)
            if (!mesh.status(*n).deleted()) {
                c += mesh.point(*n);
                ++count;
            }
        if (count == 0) continue;
        c /= count;
        const Vec3d& n = mesh.normal(v);
        if (n.norm() < 0.9999) {
            Vec3d fresh;
            mesh.calc_vertex_normal_fast(v, fresh);
            if (fresh.sqrnorm() > 0) fresh.normalize();
            corvel::warn_stream() << "short normal for point " << v.idx() << ", valence " << mesh.valence(v)
                                  << ", boundary: " << (mesh.is_boundary(v) ? 1 : 0) << ", fresh normal "
                                  << fresh[0] << " " << fresh[1] << " " << fresh[2] << std::endl;
            for (auto f = mesh.cvf_iter(v); f.is_valid(); ++f) {
                const Vec3d& fn = mesh.normal(*f);
                corvel::warn_stream() << "  face " << f->idx() << ": normal " << fn[0] << " " << fn[1] << " "
                                      << fn[2] << std::endl;
            }
            // Without a plane to project into there is no target.
            if (n.sqrnorm() == 0) continue;
        }
        const Vec3d p = mesh.point(v);
        const Vec3d projected = c - n * (dot(n, c - p) / n.sqrnorm());
        if (!finite(projected)) continue;
        const auto* leaf = tree.closest(to_vec(projected), std::numeric_limits<double>::infinity());
        if (leaf == nullptr) continue;
        const Vec3d target = to_point(closest_point_on_triangle(to_vec(projected), tree.primitive(*leaf)));
        if (!finite(target)) continue;
        mesh.property(centroid, v) = target;
        movable.push_back(v);
    }

    for (VertexHandle v : movable) {
        const double before = dihedral_sum(mesh, v);
        const Vec3d p = mesh.point(v);
        mesh.set_point(v, mesh.property(centroid, v));
        if (dihedral_sum(mesh, v) - before > kRelaxUndo) mesh.set_point(v, p);
    }
    if (added) mesh.remove_property(centroid);
}

void remesh(MyMesh& mesh, double target_length, double feature_angle, double min_quality, bool force,
            int max_iterations, bool collapse, bool split, double max_error, double crease_angle,
            double tolerance, bool verbose, std::size_t max_faces) {
    collect_garbage(mesh);
    mesh.request_face_normals();
    mesh.request_vertex_normals();
    mesh.update_face_normals();
    mesh.update_vertex_normals();

    std::vector<triangle_t<3>> snapshot;
    for (FaceHandle f : mesh.faces()) {
        Vec3d p[3];
        face_corners(mesh, f, p);
        snapshot.emplace_back(to_vec(p[0]), to_vec(p[1]), to_vec(p[2]));
    }
    const abb_tree_t<3, 2> tree(snapshot);
    const box_t<3, double>& box = tree.box();
    const double tolerance_length = box.empty() ? 0.0 : tolerance * length(box.max - box.min);

    if (max_error < 0) max_error = target_length / 50;
    const double max_error_squared = max_error * max_error;
    const double high = 4.0 * target_length / 3.0, low = 4.0 * target_length / 5.0;

    OpenMesh::VPropHandleT<Vec3d> centroid;
    mesh.add_property(centroid, "centroid");

    double previous = 0;
    bool changed = split || collapse;
    for (int i = 0; i < max_iterations; ++i) {
        const double q = mesh_quality(mesh);
        if (verbose)
            corvel::log_stream() << "relax iter " << i << ", quality " << q << ", min " << min_quality
                                 << ", edges " << mesh.n_edges() << ", vertices " << mesh.n_vertices()
                                 << ", faces " << mesh.n_faces() << std::endl;
        if (!(force && changed)) {
            if (q > min_quality || (q == previous && q > 0)) break;
            previous = q;
        }
        changed = false;
        if (split) {
            const std::size_t room = max_faces > mesh.n_faces() ? (max_faces - mesh.n_faces()) / 2 : 0;
            changed = split_long_edges(mesh, high, feature_angle, room) || changed;
            if (verbose) print_state(mesh, "  after split: q = ");
        }
        if (collapse) {
            changed = collapse_short_edges(mesh, low, high, max_error_squared, crease_angle, tolerance_length,
                                           feature_angle, verbose) ||
                      changed;
            if (verbose) print_state(mesh, "  after collapse: q = ");
        }
        flip_for_quality(mesh, crease_angle, feature_angle, 10);
        if (verbose) print_state(mesh, "  after flip: q = ");
        mark_features(mesh, feature_angle);
        relax_vertices(mesh, tree);
        if (verbose) print_state(mesh, "  after relax: q = ");
    }

    mesh.remove_property(centroid);
    mesh.release_face_normals();
    mesh.release_vertex_normals();
}

}  // namespace corvel
