// Intersection paths and the patches they bound.
#include <algorithm>
#include <iterator>

#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace corvel {

using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

namespace {

// Callers check for negative indices first; -1 would turn into a huge position.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The record after m on a walk that came from u, or -1. A face point's
// continuation may be missing or -1 where the re-triangulation found no
// straight one; the walk ends there.
int next_record(const std::vector<EFIntersection>& list, int m, int u) {
    const EFIntersection& r = list[at(m)];
    // A curve ends at a mesh vertex, whatever neighbours that record has.
    if (r.type == EFIntersection::mesh_vertex) return -1;
    if (r.type == EFIntersection::face_point) {
        const auto it = r.through.find(u);
        if (it == r.through.end() || it->second < 0 || it->second >= static_cast<int>(list.size())) return -1;
        return it->second;
    }
    // On an edge the curve goes on to the neighbour it did not come from. With the neighbours 4
    // and 9, coming from 4 gives 9; u = -1 matches none, so the first one is taken.
    for (int w : r.neighbours)
        if (w != u) return w;
    return -1;
}

int edge_path(const MyMesh& mesh, const std::vector<EFIntersection>& list, OpenMesh::VPropHandleT<int> owner,
              VertexHandle a, VertexHandle b) {
    // The owner property holds the record index of a vertex, or -1 if it has none. An edge lies on
    // a curve only if both ends have records and these are neighbours.
    const int c = mesh.property(owner, a), d = mesh.property(owner, b);
    const int n = static_cast<int>(list.size());
    if (c < 0 || d < 0 || c >= n || d >= n) return -1;
    const EFIntersection& rc = list[at(c)];
    if (!rc.neighbours.count(d)) return -1;
    const EFIntersection& rd = list[at(d)];
    // An edge-face record is taken to lie on a single curve, so its first path settles the answer
    // without a walk.
    if (rc.type == EFIntersection::edge_face) return rc.paths.empty() ? -1 : *rc.paths.begin();
    if (rd.type == EFIntersection::edge_face) return rd.paths.empty() ? -1 : *rd.paths.begin();

    // Both ends may lie on several curves: walk on along the segment's own
    // curve from both ends until one candidate is left.
    std::set<int> candidates;
    std::set_intersection(rc.paths.begin(), rc.paths.end(), rd.paths.begin(), rd.paths.end(),
                          std::inserter(candidates, candidates.end()));
    // Each walker counts the other end as the place it came from, so its first step leads away
    // from the segment.
    int at_one = c, from_one = d, at_two = d, from_two = c;
    auto step = [&](int& here, int& from) {
        // Only a face point can be walked through. At any other record the walker rests, and its
        // paths have already been used to narrow the candidates.
        if (list[at(here)].type != EFIntersection::face_point) return false;
        const int next = next_record(list, here, from);
        if (next < 0) return false;
        from = here;
        here = next;
        std::set<int> kept;
        const std::set<int>& on = list[at(here)].paths;
        std::set_intersection(candidates.begin(), candidates.end(), on.begin(), on.end(),
                              std::inserter(kept, kept.end()));
        candidates.swap(kept);
        return true;
    };
    // The bound stops walkers that circle on a closed run of face points without ever getting down
    // to one candidate.
    for (int steps = 0; steps <= n; ++steps) {
        if (candidates.size() <= 1) break;
        const bool one = step(at_one, from_one);
        const bool two = candidates.size() > 1 && step(at_two, from_two);
        // Neither walker can move on: the smallest candidate stands.
        if (!one && !two) break;
    }
    return candidates.empty() ? -1 : *candidates.begin();
}

}  // namespace

void find_intersection_paths(std::vector<PathType>& paths, MyMesh& /*mesh*/,
                             std::vector<EFIntersection>& list) {
    // Only the output vector is emptied. The path sets of the records are just added to, so they
    // should be empty on entry or old numbers would mix with the new.
    paths.clear();
    const int n = static_cast<int>(list.size());
    std::vector<char> visited(list.size(), 0);
    // Seeds are the unvisited edge-face records from the lowest index; a
    // record once visited stays so, so the search never needs to go back.
    int cursor = 0;
    for (;;) {
        while (cursor < n && (visited[at(cursor)] || list[at(cursor)].type != EFIntersection::edge_face))
            ++cursor;
        if (cursor == n) return;
        const int seed = cursor;
        const int p = static_cast<int>(paths.size());
        PathType path;
        path.length = 1;
        list[at(seed)].paths.insert(p);
        visited[at(seed)] = 1;
        int first_step = -1;
        // The first walk follows one side of the seed and the second the other. For a seed with
        // neighbours 1 and 7, the first goes to 1, and the second, told it came from 1, goes to 7.
        // A closed curve needs no second walk.
        for (int walk = 0; walk < 2 && !path.closed; ++walk) {
            int m = seed, u = walk == 0 ? -1 : first_step;
            for (int steps = 0; steps < n; ++steps) {
                const int w = next_record(list, m, u);
                if (w == seed) {
                    path.closed = true;
                    break;
                }
                if (m == seed) first_step = w;
                if (w < 0) break;
                // A curve can pass the same face point twice; the insertion fails the second time,
                // so length counts distinct records.
                if (list[at(w)].paths.insert(p).second) ++path.length;
                visited[at(w)] = 1;
                const bool end = list[at(w)].type == EFIntersection::mesh_vertex;
                // Each walk can reach one mesh vertex, so an open curve has an end_count of 0 to
                // 2.
                if (end) ++path.end_count;
                u = m;
                m = w;
                if (end) break;
            }
        }
        paths.push_back(path);
    }
}

int intersection_edge_path(const MyMesh& mesh, std::vector<EFIntersection>& list, const VertexHandle& a,
                           const VertexHandle& b) {
    OpenMesh::VPropHandleT<int> owner;
    // Without the property that index_intersections sets up, no edge counts as part of a path.
    if (!mesh.get_property_handle(owner, "intersection")) return -1;
    return edge_path(mesh, list, owner, a, b);
}

void find_patches(std::vector<PatchInfo>& patches, MyMesh& mesh, std::vector<EFIntersection>& list) {
    OpenMesh::FPropHandleT<int> patch;
    if (!mesh.get_property_handle(patch, "patch")) mesh.add_property(patch, "patch");
    // Label 0 means not yet visited. The loop goes by index so that deleted faces lose their old
    // labels too.
    for (int f = 0; f < static_cast<int>(mesh.n_faces()); ++f) mesh.property(patch, FaceHandle(f)) = 0;
    patches.clear();
    OpenMesh::VPropHandleT<int> owner;
    const bool has_owner = mesh.get_property_handle(owner, "intersection");

    // The stack of faces still to be expanded. It is empty again after each patch, so one vector
    // serves them all.
    std::vector<FaceHandle> open;
    int id = 1;
    for (FaceHandle seed : mesh.faces()) {
        if (mesh.property(patch, seed) != 0) continue;
        PatchInfo info;
        info.id = id;
        mesh.property(patch, seed) = id;
        open.push_back(seed);
        while (!open.empty()) {
            const FaceHandle f = open.back();
            open.pop_back();
            info.area += face_area(mesh, f);
            ++info.face_count;
            for (HalfedgeHandle h : mesh.fh_range(f)) {
                const FaceHandle g = mesh.opposite_face_handle(h);
                if (!g.is_valid() || mesh.status(g).deleted() || mesh.status(g).hidden()) continue;
                // Without owner records no edge stops the spread, and the patches are simply the
                // connected parts of the mesh.
                const int path = has_owner ? edge_path(mesh, list, owner, mesh.from_vertex_handle(h),
                                                       mesh.to_vertex_handle(h))
                                           : -1;
                if (path >= 0) {
                    // The spread never crosses a path edge. The path is noted even when g already
                    // belongs to this patch, so a curve with the same patch on both sides is
                    // listed too.
                    info.boundary_paths.insert(path);
                } else if (mesh.property(patch, g) == 0) {
                    // Marked on entry, so a face is counted once.
                    mesh.property(patch, g) = id;
                    open.push_back(g);
                }
            }
        }
        // Pushed in step with id, so patch id sits at position id - 1; classify_patches relies on
        // that.
        patches.push_back(info);
        ++id;
    }
}

}  // namespace corvel
