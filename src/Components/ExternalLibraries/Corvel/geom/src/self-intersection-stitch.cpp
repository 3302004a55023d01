// Stitching of the kept patches along the curves, and removal of the
// temporary properties.

// Requesting colours instantiates OpenMesh's colour property, whose
// push_back of a default-made Vec3uc g++ 12 takes for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <algorithm>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace corvel {

using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::Vec3d;
using OpenMesh::VertexHandle;
using i3 = vec_t<3, int>;

namespace {

std::vector<VertexHandle> corners_of(const MyMesh& mesh, FaceHandle f) {
    const HalfedgeHandle h = mesh.halfedge_handle(f);
    const HalfedgeHandle n = mesh.next_halfedge_handle(h);
    return {mesh.to_vertex_handle(h), mesh.to_vertex_handle(n),
            mesh.to_vertex_handle(mesh.next_halfedge_handle(n))};
}

i3 indices(const std::vector<VertexHandle>& c) { return i3(c[0].idx(), c[1].idx(), c[2].idx()); }

// Removes every property of that name from one of the mesh's property
// containers, whatever its type (a caller's property of another type may
// share the name). False when there was none.
template <class Handle, class Begin, class End>
bool remove_named(MyMesh& mesh, Begin begin, End end, const std::string& name) {
    std::vector<int> found;
    int index = 0;
    for (auto it = begin; it != end; ++it, ++index)
        if (*it != nullptr && (*it)->name() == name) found.push_back(index);
    for (int i : found) {
        Handle handle(i);
        mesh.remove_property(handle);
    }
    return !found.empty();
}

bool remove_vertex_property(MyMesh& mesh, const std::string& name) {
    return remove_named<OpenMesh::VPropHandleT<char>>(mesh, mesh.vprops_begin(), mesh.vprops_end(), name);
}
bool remove_edge_property(MyMesh& mesh, const std::string& name) {
    return remove_named<OpenMesh::EPropHandleT<char>>(mesh, mesh.eprops_begin(), mesh.eprops_end(), name);
}
bool remove_face_property(MyMesh& mesh, const std::string& name) {
    return remove_named<OpenMesh::FPropHandleT<char>>(mesh, mesh.fprops_begin(), mesh.fprops_end(), name);
}

}  // namespace

PendingFaces merge_intersection_copies(const CopyGroups& groups, MyMesh& mesh,
                                       std::vector<VertexHandle>& representatives) {
    // Every copy is mapped before any face is re-specified, so a face
    // touching copies of two curve points gets both replaced.
    VertexMap replacement;
    for (const auto& [record, copies] : groups) {
        if (copies.empty()) continue;
        representatives.push_back(copies.front());
        for (std::size_t i = 1; i < copies.size(); ++i) replacement[copies[i]] = copies.front();
    }
    PendingFaces pending;
    for (const auto& [record, copies] : groups) {
        for (std::size_t i = 1; i < copies.size(); ++i) {
            for (FaceHandle f : get_incident_faces(mesh, copies[i])) {
                if (mesh.status(f).deleted() || pending.count(f)) continue;
                std::vector<VertexHandle> c = corners_of(mesh, f);
                for (VertexHandle& v : c) {
                    const auto it = replacement.find(v);
                    if (it != replacement.end()) v = it->second;
                }
                pending.emplace(f, std::move(c));
            }
        }
    }
    return pending;
}

namespace {

// The pending faces holding each vertex, so that a vertex's pending faces
// are found without a scan of all of them. Entries may be stale (the list
// no longer holds the vertex); readers check.
using PendingIndex = std::unordered_map<int, std::vector<FaceHandle>>;

void index_pending(PendingIndex& index, FaceHandle f, const std::vector<VertexHandle>& corners) {
    for (VertexHandle v : corners) index[v.idx()].push_back(f);
}

void collect(const MyMesh& mesh, const VertexHandle& v, const PendingFaces& pending,
             const PendingIndex* index, std::vector<i3>& triangles,
             std::unordered_map<int, std::set<int>>& rim, std::vector<FaceHandle>* sources) {
    auto add = [&](const i3& t, FaceHandle source) {
        const int k = t[0] == v.idx() ? 0 : t[1] == v.idx() ? 1 : 2;
        const int at = static_cast<int>(triangles.size());
        triangles.push_back(t);
        if (sources) sources->push_back(source);
        rim[t[(k + 1) % 3]].insert(at);
        rim[t[(k + 2) % 3]].insert(at);
    };
    for (FaceHandle f : get_incident_faces(mesh, v))
        if (!mesh.status(f).deleted() && !pending.count(f)) add(indices(corners_of(mesh, f)), f);
    auto add_pending = [&](FaceHandle f, const std::vector<VertexHandle>& c) {
        if (std::find(c.begin(), c.end(), v) != c.end()) add(indices(c), f);
    };
    if (!index) {
        for (const auto& [f, c] : pending) add_pending(f, c);
        return;
    }
    const auto it = index->find(v.idx());
    if (it == index->end()) return;
    // In face order, as a walk over all pending faces would meet them.
    std::vector<FaceHandle> faces = it->second;
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    for (FaceHandle f : faces) add_pending(f, pending.at(f));
}

}  // namespace

void collect_vertex_triangles(const MyMesh& mesh, const VertexHandle& v, const PendingFaces& pending,
                              std::vector<i3>& triangles, std::unordered_map<int, std::set<int>>& rim,
                              std::vector<FaceHandle>* sources) {
    collect(mesh, v, pending, nullptr, triangles, rim, sources);
}

void vertex_fans(std::vector<std::unordered_set<int>>& fans, const VertexHandle& v,
                 const std::vector<i3>& triangles, const std::unordered_map<int, std::set<int>>& rim) {
    std::vector<char> assigned(triangles.size(), 0);
    std::size_t count = 0;
    std::size_t first = 0;
    while (count < triangles.size()) {
        while (assigned[first]) ++first;
        std::unordered_set<int> fan;
        fan.insert(static_cast<int>(first));
        assigned[first] = 1;
        ++count;
        std::vector<int> work;
        for (int k = 0; k < 3; ++k)
            if (triangles[first][k] != v.idx()) work.push_back(triangles[first][k]);
        while (!work.empty()) {
            const int g = work.back();
            work.pop_back();
            const auto it = rim.find(g);
            if (it == rim.end()) continue;
            for (int t : it->second) {
                if (fan.count(t)) continue;
                fan.insert(t);
                if (!assigned[static_cast<std::size_t>(t)]) {
                    assigned[static_cast<std::size_t>(t)] = 1;
                    ++count;
                }
                for (int k = 0; k < 3; ++k)
                    if (triangles[static_cast<std::size_t>(t)][k] != v.idx() &&
                        triangles[static_cast<std::size_t>(t)][k] != g)
                        work.push_back(triangles[static_cast<std::size_t>(t)][k]);
            }
        }
        fans.push_back(std::move(fan));
    }
}

void stitch_patches(MyMesh& mesh) {
    OpenMesh::VPropHandleT<VertexType> types;
    OpenMesh::VPropHandleT<int> owner;
    if (!mesh.get_property_handle(types, "vertex type") || !mesh.get_property_handle(owner, "intersection"))
        throw data_error("stitch_patches: the mesh carries no intersection vertices");

    // 1. Boundary copies of curve points by record, and the curve ends.
    CopyGroups groups;
    std::vector<VertexHandle> ends;
    for (VertexHandle v : mesh.vertices()) {
        const VertexType type = mesh.property(types, v);
        if (type == face_crossing || type == edge_crossing || type == triangulation_point) {
            if (mesh.is_boundary(v)) groups[mesh.property(owner, v)].push_back(v);
        } else if (type == input_on_curve) {
            ends.push_back(v);
        }
    }

    // 2. Merge the copies onto their first one.
    std::vector<VertexHandle> examine = ends;
    PendingFaces pending = merge_intersection_copies(groups, mesh, examine);
    PendingIndex index;
    for (const auto& [f, c] : pending) index_pending(index, f, c);

    // 3. A vertex whose faces form several fans keeps the first; every other
    // fan gets a vertex of its own, moved a little along the fan's normal.
    for (std::size_t e = 0; e < examine.size(); ++e) {
        const VertexHandle v = examine[e];
        std::vector<i3> triangles;
        std::unordered_map<int, std::set<int>> rim;
        std::vector<FaceHandle> sources;
        collect(mesh, v, pending, &index, triangles, rim, &sources);
        std::vector<std::unordered_set<int>> fans;
        vertex_fans(fans, v, triangles, rim);
        for (std::size_t fan = 1; fan < fans.size(); ++fan) {
            // In triangle order, so the new position does not depend on the
            // hash set's order.
            std::vector<int> members(fans[fan].begin(), fans[fan].end());
            std::sort(members.begin(), members.end());
            Vec3d normal(0, 0, 0);
            double edge_sum = 0;
            for (int t : members) {
                const i3& c = triangles[static_cast<std::size_t>(t)];
                const Vec3d p0 = mesh.point(VertexHandle(c[0])), p1 = mesh.point(VertexHandle(c[1])),
                            p2 = mesh.point(VertexHandle(c[2]));
                const Vec3d n = OpenMesh::cross(p0 - p1, p0 - p2);
                if (n.norm() > 0) normal += n / n.norm();
                edge_sum += (p0 - p1).norm();
            }
            const double mean = edge_sum / static_cast<double>(members.size());
            // Normals that cancel give no direction: the copy stays on V.
            const Vec3d offset = normal.norm() > 0 ? normal / normal.norm() * (0.001 * mean) : Vec3d(0, 0, 0);
            const Vec3d position = mesh.point(v) + offset;
            const VertexHandle w = mesh.add_vertex(position);
            mesh.property(types, w) = mesh.property(types, v);
            mesh.property(owner, w) = mesh.property(owner, v);
            for (int t : members) {
                const FaceHandle f = sources[static_cast<std::size_t>(t)];
                auto it = pending.find(f);
                if (it == pending.end()) {
                    it = pending.emplace(f, corners_of(mesh, f)).first;
                    index_pending(index, f, it->second);
                }
                std::replace(it->second.begin(), it->second.end(), v, w);
            }
        }
    }

    // 4. Replace the faces: all deletions first, then the new faces.
    for (const auto& [f, c] : pending) mesh.delete_face(f, false);
    bool coloured = false;
    for (const auto& [f, c] : pending) {
        if (add_face_checked(mesh, c[0], c[1], c[2]).is_valid()) continue;
        if (!coloured) {
            mesh.request_vertex_colors();
            coloured = true;
        }
        VertexHandle loose[3];
        for (int k = 0; k < 3; ++k) {
            // A copy, not a reference: adding a vertex may move the points.
            const MyMesh::Point point = mesh.point(c[static_cast<std::size_t>(k)]);
            loose[k] = mesh.add_vertex(point);
            mesh.property(types, loose[k]) = input;
            mesh.property(owner, loose[k]) = -1;
            mesh.set_color(loose[k], MyMesh::Color(255, 255, 0));
        }
        mesh.add_face(loose[0], loose[1], loose[2]);
    }

    // 5, 6. Vertices without faces go; compact.
    for (VertexHandle v : mesh.vertices())
        if (mesh.valence(v) == 0) mesh.delete_vertex(v, false);
    collect_garbage(mesh);
}

void remove_intersection_properties(MyMesh& mesh) {
    remove_vertex_property(mesh, "vertex type");
    remove_vertex_property(mesh, "intersection");
    remove_face_property(mesh, "intersections");
    remove_edge_property(mesh, "intersections");
    remove_face_property(mesh, "patch");
    for (int i = 0; remove_face_property(mesh, "side_" + std::to_string(i)); ++i) {}
    remove_face_property(mesh, "to be deleted");
}

}  // namespace corvel
