// Re-triangulation of the faces cut by intersection curves.

// Requesting colours instantiates OpenMesh's colour property, whose
// push_back of a default-made Vec3uc g++ 12 takes for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "ExternalLibraries/Corvel/base/src/constrained-delaunay.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace corvel {

using OpenMesh::EdgeHandle;
using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::Vec3d;
using OpenMesh::VertexHandle;
using v2 = vec_t<2, double>;
using i2 = vec_t<2, int>;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Steps along a curve through face points, away from `previous`, to the
// first record that is not a face point. A missing or -1 continuation ends
// the walk, and so does a walk longer than the list.
int walk_through(const std::vector<EFIntersection>& list, int current, int previous, int stop = -2) {
    for (std::size_t steps = 0; steps <= list.size(); ++steps) {
        if (current < 0 || current == stop || list[at(current)].type != EFIntersection::face_point)
            return current;
        const auto it = list[at(current)].through.find(previous);
        if (it == list[at(current)].through.end() || it->second < 0) return -1;
        previous = current;
        current = it->second;
    }
    return -1;
}

bool edge_has_face(const MyMesh& mesh, EdgeHandle e, FaceHandle f) {
    return mesh.face_handle(mesh.halfedge_handle(e, 0)) == f ||
           mesh.face_handle(mesh.halfedge_handle(e, 1)) == f;
}

bool edges_share_face(const MyMesh& mesh, EdgeHandle a, EdgeHandle b) {
    for (int side = 0; side < 2; ++side) {
        const FaceHandle f = mesh.face_handle(mesh.halfedge_handle(a, static_cast<unsigned>(side)));
        if (f.is_valid() && edge_has_face(mesh, b, f)) return true;
    }
    return false;
}

v2 unit2(const v2& d) {
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    return l == 0 ? v2(1, 0) : v2(d[0] / l, d[1] / l);
}

struct PairHash {
    std::size_t operator()(const i2& p) const { return hash_t::ordered_pair(p[0], p[1]); }
};

}  // namespace

FaceHandle find_connecting_face(const MyMesh& mesh, const EFIntersection& a, const EFIntersection& b,
                                const FaceHandle& f) {
    auto with_vertex = [&](const EFIntersection& vertex_record, const EFIntersection& crossing) {
        if (crossing.face != f) return crossing.face;
        const HalfedgeHandle h0 = mesh.halfedge_handle(crossing.edge, 0);
        if (mesh.to_vertex_handle(mesh.next_halfedge_handle(h0)) == vertex_record.edge_vertex)
            return mesh.face_handle(h0);
        return mesh.face_handle(mesh.halfedge_handle(crossing.edge, 1));
    };
    if (a.type == EFIntersection::mesh_vertex) return with_vertex(a, b);
    if (b.type == EFIntersection::mesh_vertex) return with_vertex(b, a);
    if (a.face == b.face) {
        if (a.face != f) return a.face;
        for (int side = 0; side < 2; ++side) {
            const FaceHandle g = mesh.face_handle(mesh.halfedge_handle(a.edge, static_cast<unsigned>(side)));
            if (g.is_valid() && edge_has_face(mesh, b.edge, g)) return g;
        }
        throw data_error("find_connecting_face: no connecting face found");
    }
    return a.face != f ? a.face : b.face;
}

namespace {

// Another record's links to `from` made links to `to`.
void rename_links(EFIntersection& other, int from, int to) {
    if (other.neighbours.erase(from)) other.neighbours.insert(to);
    const auto it = other.through.find(from);
    if (it != other.through.end()) {
        const int o = it->second;
        other.through.erase(it);
        if (o >= 0) other.through[o] = to;
        other.through[to] = o;
    }
    for (auto& [key, value] : other.through)
        if (value == from) value = to;
}

// The first half of a merge: drop's links, through pairs and vertices
// join keep's.
void absorb(std::vector<EFIntersection>& list, int keep, int drop) {
    // Copies first: keep and drop live in the same vector.
    const EFIntersection dropped = list[at(drop)];
    EFIntersection& kept = list[at(keep)];
    kept.neighbours.insert(dropped.neighbours.begin(), dropped.neighbours.end());
    for (const auto& [key, value] : dropped.through) kept.through.emplace(key, value);
    kept.vertices.insert(kept.vertices.end(), dropped.vertices.begin(), dropped.vertices.end());
}

// The merged point is no neighbour of itself.
void drop_self_links(std::vector<EFIntersection>& list, int keep, int drop) {
    EFIntersection& kept = list[at(keep)];
    kept.neighbours.erase(keep);
    kept.neighbours.erase(drop);
    kept.through.erase(keep);
    for (auto& [key, value] : kept.through)
        if (value == keep) value = -1;
}

}  // namespace

void rename_intersection(MyMesh& mesh, std::vector<EFIntersection>& list, int from, int to) {
    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::VPropHandleT<int> owner;
    const EFIntersection& record = list[at(from)];
    auto rename_in = [&](std::vector<int>& entries) {
        const auto it = std::find(entries.begin(), entries.end(), from);
        if (it == entries.end()) return;
        if (std::find(entries.begin(), entries.end(), to) != entries.end()) {
            *it = entries.back();
            entries.pop_back();
        } else {
            *it = to;
        }
    };
    if (record.face.is_valid() && mesh.get_property_handle(face_lists, "intersections"))
        rename_in(mesh.property(face_lists, record.face));
    if (record.edge.is_valid() && mesh.get_property_handle(edge_lists, "intersections"))
        rename_in(mesh.property(edge_lists, record.edge));
    if (mesh.get_property_handle(owner, "intersection")) {
        if (record.edge_vertex.is_valid()) mesh.property(owner, record.edge_vertex) = to;
        if (record.face_vertex.is_valid()) mesh.property(owner, record.face_vertex) = to;
        for (VertexHandle v : record.vertices) mesh.property(owner, v) = to;
    }
    // Links are not always mutual (a curve end learns of its crossings
    // before they learn of it), so every record is looked at: one listing
    // `from` that `from` does not list would keep an index that a later
    // merge frees.
    for (std::size_t x = 0; x < list.size(); ++x)
        if (static_cast<int>(x) != from) rename_links(list[x], from, to);
}

void merge_face_points(MyMesh& mesh, std::vector<EFIntersection>& list, int keep, int drop) {
    absorb(list, keep, drop);
    rename_intersection(mesh, list, drop, keep);
    drop_self_links(list, keep, drop);
    const int last = static_cast<int>(list.size()) - 1;
    if (drop != last) {
        list[at(drop)] = list[at(last)];
        rename_intersection(mesh, list, last, drop);
    }
    list.pop_back();
}

namespace {

// What the faces of one re-triangulation share. A repeated face point merged
// as merge_face_points does it costs a visit of every record, twice (for the
// dropped record and for the last one moved into its slot): on curves of
// many crossings that is quadratic, minutes for a model of a few thousand
// triangles. Here a merged point leaves an empty slot until the stage ends;
// the links to it are renamed where they can be (links are made both ways,
// and the points of the face being cut are the only new ones), and one pass
// at the end closes the slots and renames whatever still names one.
struct Stage {
    explicit Stage(std::vector<EFIntersection>& records) : list(records) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].type == EFIntersection::face_point && !list[i].faces.empty())
                point_of_faces.emplace(list[i].faces, static_cast<int>(i));
    }

    std::vector<EFIntersection>& list;
    // The live face point of each set of faces meeting at one (the first in
    // index order, as no two live points share their faces).
    std::map<std::set<FaceHandle>, int> point_of_faces;
    // The slots of merged points, each with the point it went into.
    std::unordered_map<int, int> merged_into;
};

// Merges face point drop into keep; drop's slot stays, empty, until
// close_merged_slots. fresh_from: the first record made for the face now
// being cut.
void merge_in_stage(MyMesh& mesh, Stage& stage, OpenMesh::VPropHandleT<int> owner, int keep, int drop,
                    int fresh_from) {
    std::vector<EFIntersection>& list = stage.list;
    absorb(list, keep, drop);
    std::vector<int> holders(list[at(drop)].neighbours.begin(), list[at(drop)].neighbours.end());
    for (const auto& [key, value] : list[at(drop)].through) {
        holders.push_back(key);
        holders.push_back(value);
    }
    for (int x = fresh_from; x < static_cast<int>(list.size()); ++x) holders.push_back(x);
    holders.push_back(keep);
    std::sort(holders.begin(), holders.end());
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
    for (int x : holders)
        if (x >= 0 && x != drop && x < static_cast<int>(list.size())) rename_links(list[at(x)], drop, keep);
    for (VertexHandle v : list[at(drop)].vertices) mesh.property(owner, v) = keep;
    drop_self_links(list, keep, drop);
    EFIntersection& slot = list[at(drop)];
    slot.neighbours.clear();
    slot.through.clear();
    slot.vertices.clear();
    slot.faces.clear();
    stage.merged_into[drop] = keep;
}

// Removes the slots of merged points, every later record moving down, and
// renames every index in the records, the vertices' "intersection" and the
// face and edge lists (when given) to match.
void close_merged_slots(MyMesh& mesh, Stage& stage, OpenMesh::VPropHandleT<int> owner,
                        OpenMesh::FPropHandleT<std::vector<int>> face_lists,
                        OpenMesh::EPropHandleT<std::vector<int>> edge_lists) {
    if (stage.merged_into.empty()) return;
    std::vector<EFIntersection>& list = stage.list;
    const int n = static_cast<int>(list.size());
    std::vector<int> index(list.size(), -1);
    int live = 0;
    for (int i = 0; i < n; ++i)
        if (!stage.merged_into.count(i)) index[at(i)] = live++;
    auto renamed = [&](int r) {
        if (r < 0 || r >= n) return r;
        // A point is only ever merged into a live one; the bound is a guard.
        for (int steps = 0; index[at(r)] < 0 && steps < n; ++steps) r = stage.merged_into.at(r);
        return index[at(r)];
    };
    std::vector<EFIntersection> kept;
    kept.reserve(at(live));
    for (int i = 0; i < n; ++i) {
        if (index[at(i)] < 0) continue;
        const int self = index[at(i)];
        EFIntersection record = std::move(list[at(i)]);
        std::unordered_set<int> neighbours(10);
        for (int x : record.neighbours)
            if (renamed(x) != self) neighbours.insert(renamed(x));
        std::unordered_map<int, int> through(10);
        for (const auto& [key, value] : record.through) {
            if (renamed(key) == self) continue;
            through.emplace(renamed(key), renamed(value) == self ? -1 : renamed(value));
        }
        record.neighbours = std::move(neighbours);
        record.through = std::move(through);
        kept.push_back(std::move(record));
    }
    list = std::move(kept);
    for (int v = 0; v < static_cast<int>(mesh.n_vertices()); ++v) {
        int& o = mesh.property(owner, VertexHandle(v));
        o = renamed(o);
    }
    if (face_lists.is_valid())
        for (int f = 0; f < static_cast<int>(mesh.n_faces()); ++f)
            for (int& r : mesh.property(face_lists, FaceHandle(f))) r = renamed(r);
    if (edge_lists.is_valid())
        for (int e = 0; e < static_cast<int>(mesh.n_edges()); ++e)
            for (int& r : mesh.property(edge_lists, EdgeHandle(e))) r = renamed(r);
    stage.merged_into.clear();
}

void triangulate_in_stage(MyMesh& mesh, const FaceHandle& f, Stage& stage,
                          OpenMesh::FPropHandleT<std::vector<int>> face_lists,
                          OpenMesh::EPropHandleT<std::vector<int>> edge_lists,
                          OpenMesh::VPropHandleT<int> owner, OpenMesh::VPropHandleT<VertexType> types,
                          std::vector<FaceTriangulation>& out) {
    std::vector<EFIntersection>& list = stage.list;
    std::vector<HalfedgeHandle> halfedges;
    for (auto h = mesh.cfh_iter(f); h.is_valid(); ++h) halfedges.push_back(*h);

    // 1. Face records and the face's 2-D frame.
    std::vector<int> records;
    for (HalfedgeHandle h : halfedges)
        for (int r : mesh.property(edge_lists, mesh.edge_handle(h))) records.push_back(r);
    const std::size_t on_edges = records.size();
    for (int r : mesh.property(face_lists, f)) records.push_back(r);
    if (records.empty()) return;

    const Vec3d p0 = mesh.point(mesh.to_vertex_handle(halfedges[0]));
    const Vec3d p1 = mesh.point(mesh.to_vertex_handle(halfedges[1]));
    const Vec3d u = (p1 - p0).normalized();
    const Vec3d n = mesh.calc_face_normal(f);
    const Vec3d w = cross(n, u).normalized();
    auto to_2d = [&](const Vec3d& p) { return v2(dot(p - p0, u), dot(p - p0, w)); };

    FaceTriangulation tri;
    tri.face = f;
    std::vector<v2> points;
    std::vector<int> record_of_local;
    std::unordered_map<int, int> local_of_record(10);
    for (std::size_t k = 0; k < records.size(); ++k) {
        const EFIntersection& r = list[at(records[k])];
        tri.vertices.push_back(k < on_edges ? r.edge_vertex : r.face_vertex);
        points.push_back(to_2d(to_point(r.point)));
        record_of_local.push_back(records[k]);
        local_of_record[records[k]] = static_cast<int>(k);
    }
    // 3. Corners, last.
    std::map<VertexHandle, int> local_of_corner;
    for (HalfedgeHandle h : halfedges) {
        const VertexHandle v = mesh.to_vertex_handle(h);
        local_of_corner[v] = static_cast<int>(tri.vertices.size());
        tri.vertices.push_back(v);
        points.push_back(to_2d(mesh.point(v)));
        record_of_local.push_back(mesh.property(owner, v));
    }

    // 4. Border segments: each edge's crossings ordered by t, between its ends.
    std::vector<i2> segments;
    std::unordered_set<i2, PairHash> border(10);
    std::vector<std::vector<int>> edge_chains;
    for (HalfedgeHandle h : halfedges) {
        const EdgeHandle e = mesh.edge_handle(h);
        std::set<Prioritize<int, double>> ordered;
        for (int r : mesh.property(edge_lists, e)) ordered.emplace(local_of_record.at(r), list[at(r)].t);
        std::vector<int> chain{local_of_corner.at(mesh.to_vertex_handle(mesh.halfedge_handle(e, 0)))};
        for (const auto& item : ordered) chain.push_back(item.value);
        chain.push_back(local_of_corner.at(mesh.to_vertex_handle(mesh.halfedge_handle(e, 1))));
        edge_chains.push_back(chain);
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            segments.emplace_back(chain[i], chain[i + 1]);
            border.emplace(std::min(chain[i], chain[i + 1]), std::max(chain[i], chain[i + 1]));
        }
    }

    // 5. Curve tracing through the face records.
    std::vector<i2> curve_segments;
    std::vector<FaceHandle> connecting;
    const int count = static_cast<int>(records.size());
    std::vector<char> visited(records.size(), 0);
    int visited_count = 0;
    auto emit = [&](const std::vector<int>& chain) {
        for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
            const int p = chain[i], q = chain[i + 1];
            segments.emplace_back(p, q);
            curve_segments.emplace_back(p, q);
            const int a = mesh.property(owner, tri.vertices[at(p)]),
                      b = mesh.property(owner, tri.vertices[at(q)]);
            connecting.push_back(find_connecting_face(mesh, list[at(a)], list[at(b)], f));
            list[at(a)].neighbours.insert(b);
            list[at(b)].neighbours.insert(a);
        }
    };
    auto next_element = [&](const std::vector<int>& chain, bool& is_corner) {
        is_corner = false;
        const int c = chain.back();
        const int second_last = chain.size() >= 2 ? chain[chain.size() - 2] : -1;
        const int r_index = records[at(c)];
        const EFIntersection& r = list[at(r_index)];
        for (HalfedgeHandle h : halfedges) {
            const VertexHandle v = mesh.to_vertex_handle(h);
            const int vr = mesh.property(owner, v);
            if (vr < 0 || list[at(vr)].type != EFIntersection::mesh_vertex) continue;
            bool reaches = false;
            for (int x : list[at(vr)].neighbours)
                if (walk_through(list, x, vr, r_index) == r_index) reaches = true;
            if (!reaches) continue;
            const int corner = local_of_corner.at(v);
            local_of_record[vr] = corner;
            if (second_last == corner) continue;
            is_corner = true;
            return corner;
        }
        for (int j = 0; j < count; ++j) {
            if (j == c || j == second_last) continue;
            const EFIntersection& jr = list[at(records[at(j)])];
            const bool same_face = jr.face == r.face && edges_share_face(mesh, r.edge, jr.edge);
            const bool swapped = edge_has_face(mesh, r.edge, jr.face) && edge_has_face(mesh, jr.edge, r.face);
            if (same_face || swapped) return j;
        }
        return -1;
    };
    while (visited_count < count) {
        int start = 0;
        while (visited[at(start)]) ++start;
        std::vector<int> chain{start};
        visited[at(start)] = 1;
        ++visited_count;
        bool reversed = false;
        // Every step either adds an unvisited record or ends one side.
        for (;;) {
            bool is_corner = false;
            const int next = next_element(chain, is_corner);
            if (next >= 0 && !is_corner && next == chain.front()) {
                chain.push_back(next);  // a closed curve
                break;
            }
            if (next >= 0 && !is_corner && !visited[at(next)]) {
                chain.push_back(next);
                visited[at(next)] = 1;
                ++visited_count;
                continue;
            }
            if (next >= 0 && is_corner) chain.push_back(next);
            if (reversed) break;
            // Go on from the chain's other end, its first record.
            std::reverse(chain.begin(), chain.end());
            reversed = true;
        }
        emit(chain);
    }

    // 6. Triangulate with the border and the curves as constraints.
    const std::size_t m = points.size();
    constrained_delaunay(tri.triangles, points, segments, true);
    // The 2-D points of crossings on the face's edges lie on the edges only up
    // to rounding, so the hull can gain slivers whose three corners all sit on
    // one edge; they have no area in the face and go.
    std::erase_if(tri.triangles, [&](const vec_t<3, int>& t) {
        for (const auto& chain : edge_chains) {
            int on = 0;
            for (int k = 0; k < 3; ++k) on += std::find(chain.begin(), chain.end(), t[k]) != chain.end();
            if (on == 3) return true;
        }
        return false;
    });

    // 7. Points the triangulation added where curves cross.
    const int fresh_from = static_cast<int>(list.size());
    for (std::size_t i = m; i < points.size(); ++i) {
        const Vec3d p = p0 + points[i][0] * u + points[i][1] * w;
        const VertexHandle v = mesh.add_vertex(p);
        tri.vertices.push_back(v);
        mesh.property(types, v) = triangulation_point;
        EFIntersection record;
        record.type = EFIntersection::face_point;
        record.point = to_vec(p);
        record.vertices.push_back(v);
        const int index = static_cast<int>(list.size());
        list.push_back(std::move(record));
        mesh.property(owner, v) = index;
        local_of_record[index] = static_cast<int>(i);
        record_of_local.push_back(index);
    }

    // 8. Curve pieces split by the triangulation are no longer links.
    std::unordered_set<i2, PairHash> present(10);
    for (const i2& s : segments) {
        present.insert(s);
        present.emplace(s[1], s[0]);
    }
    auto link = [&](int a, int b) {
        if (a < 0 || b < 0) return;
        list[at(a)].neighbours.insert(b);
        list[at(b)].neighbours.insert(a);
    };
    for (const i2& s : curve_segments) {
        if (present.count(s)) continue;
        const int a = record_of_local[at(s[0])], b = record_of_local[at(s[1])];
        if (a >= 0 && b >= 0) {
            list[at(a)].neighbours.erase(b);
            list[at(b)].neighbours.erase(a);
        }
    }

    // 9. New points: link them along their segments and pair their
    // neighbours into straight continuations.
    // The other ends of the segments at each new point, in segment order.
    std::vector<std::vector<int>> ends_at(points.size() - m);
    for (const i2& s : segments) {
        if (at(s[0]) >= m) ends_at[at(s[0]) - m].push_back(s[1]);
        if (at(s[1]) >= m) ends_at[at(s[1]) - m].push_back(s[0]);
    }
    for (std::size_t i = m; i < points.size(); ++i) {
        const int pr = record_of_local[i];
        for (int end : ends_at[i - m]) link(pr, record_of_local[at(end)]);
        EFIntersection& point = list[at(pr)];
        auto point_of = [&](int record) {
            const auto it = local_of_record.find(record);
            return it == local_of_record.end() ? v2(0, 0) : points[at(it->second)];
        };
        const v2 pp = points[i];
        for (int x : point.neighbours) {
            if (point.through.count(x)) continue;
            const v2 px = point_of(x);
            const v2 d1 = unit2(v2(px[0] - pp[0], px[1] - pp[1]));
            int best = -1;
            double best_dot = 0;
            for (int y : point.neighbours) {
                if (y == x || point.through.count(y)) continue;
                const v2 py = point_of(y);
                const v2 d2 = unit2(v2(pp[0] - py[0], pp[1] - py[1]));
                const double d = d1[0] * d2[0] + d1[1] * d2[1];
                if (d > best_dot) {
                    best_dot = d;
                    best = y;
                }
            }
            point.through[x] = best;
            if (best >= 0) point.through[best] = x;
        }
    }

    // 10. The other segments inside the face link their records.
    for (const i2& s : segments) {
        if (border.count(i2(std::min(s[0], s[1]), std::max(s[0], s[1])))) continue;
        const int a = record_of_local[at(s[0])], b = record_of_local[at(s[1])];
        if (a >= 0 && b >= 0 && !list[at(a)].neighbours.count(b)) link(a, b);
    }

    // 11. Faces meeting at each new point; repeated points merge. The
    // connecting faces of each curve piece by its two records, either way.
    std::unordered_map<i2, std::vector<FaceHandle>, PairHash> connecting_of(10);
    for (std::size_t k = 0; k < curve_segments.size(); ++k) {
        const int ca = record_of_local[at(curve_segments[k][0])],
                  cb = record_of_local[at(curve_segments[k][1])];
        connecting_of[i2(std::min(ca, cb), std::max(ca, cb))].push_back(connecting[k]);
    }
    for (std::size_t i = m; i < points.size(); ++i) {
        const int pr = mesh.property(owner, tri.vertices[i]);
        if (pr < 0) continue;
        std::set<FaceHandle> faces;
        for (int x : list[at(pr)].neighbours) {
            const int a = walk_through(list, x, pr);
            const auto it = list[at(pr)].through.find(x);
            const int b = it == list[at(pr)].through.end() ? -1 : walk_through(list, it->second, pr);
            if (a < 0 || b < 0) continue;
            const auto found = connecting_of.find(i2(std::min(a, b), std::max(a, b)));
            if (found != connecting_of.end()) faces.insert(found->second.begin(), found->second.end());
        }
        faces.insert(f);
        list[at(pr)].faces.insert(faces.begin(), faces.end());
        const auto [it, first] = stage.point_of_faces.emplace(list[at(pr)].faces, pr);
        if (!first && it->second != pr) merge_in_stage(mesh, stage, owner, it->second, pr, fresh_from);
    }
    out.push_back(std::move(tri));
}

}  // namespace

void retriangulate_cut_faces(MyMesh& mesh, std::vector<EFIntersection>& list) {
    OpenMesh::FPropHandleT<std::vector<int>> face_lists;
    OpenMesh::EPropHandleT<std::vector<int>> edge_lists;
    OpenMesh::VPropHandleT<int> owner;
    OpenMesh::VPropHandleT<VertexType> types;
    if (!mesh.get_property_handle(face_lists, "intersections") ||
        !mesh.get_property_handle(edge_lists, "intersections") ||
        !mesh.get_property_handle(owner, "intersection"))
        throw data_error("retriangulate_cut_faces: the intersection search has not run on this mesh");
    if (!mesh.get_property_handle(types, "vertex type")) mesh.add_property(types, "vertex type");
    for (int v = 0; v < static_cast<int>(mesh.n_vertices()); ++v)
        mesh.property(types, VertexHandle(v)) =
            mesh.property(owner, VertexHandle(v)) != -1 ? input_on_curve : input;

    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].type != EFIntersection::edge_face) continue;
        const Vec3d p = to_point(list[i].point);
        list[i].face_vertex = mesh.add_vertex(p);
        mesh.property(types, list[i].face_vertex) = face_crossing;
        list[i].edge_vertex = mesh.add_vertex(p);
        mesh.property(types, list[i].edge_vertex) = edge_crossing;
        mesh.property(owner, list[i].face_vertex) = mesh.property(owner, list[i].edge_vertex) =
            static_cast<int>(i);
    }

    std::vector<FaceTriangulation> triangulations;
    const int faces = static_cast<int>(mesh.n_faces());
    Stage stage(list);
    for (int f = 0; f < faces; ++f)
        triangulate_in_stage(mesh, FaceHandle(f), stage, face_lists, edge_lists, owner, types,
                             triangulations);
    close_merged_slots(mesh, stage, owner, face_lists, edge_lists);

    for (const FaceTriangulation& t : triangulations) {
        mesh.delete_face(t.face, true);
        for (const auto& x : t.triangles) {
            const VertexHandle c[3] = {t.vertices[at(x[0])], t.vertices[at(x[1])], t.vertices[at(x[2])]};
            // A corner whose last face was just deleted was marked deleted
            // with it; it is in use again.
            for (VertexHandle v : c) mesh.status(v).set_deleted(false);
            add_face_checked(mesh, c[0], c[1], c[2]);
        }
    }

    mesh.request_vertex_colors();
    for (int v = 0; v < static_cast<int>(mesh.n_vertices()); ++v) {
        const VertexHandle vh(v);
        switch (mesh.property(types, vh)) {
            case input:
                mesh.set_color(vh, MyMesh::Color(100, 100, 100));
                break;
            case input_on_curve:
                mesh.set_color(vh, MyMesh::Color(0, 0, 255));
                break;
            case face_crossing:
            case edge_crossing:
                mesh.set_color(vh, MyMesh::Color(255, 0, 255));
                break;
            case triangulation_point:
                mesh.set_color(vh, MyMesh::Color(0, 255, 255));
                break;
        }
    }
    mesh.remove_property(face_lists);
    mesh.remove_property(edge_lists);
}

}  // namespace corvel
