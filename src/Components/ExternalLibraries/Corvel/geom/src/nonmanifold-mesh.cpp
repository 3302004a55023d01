/*
 * Builds an indexed triangle soup from a half-edge mesh or a plain triangle list, and writes such
 * a soup back into a half-edge mesh. From a mesh, open vertices are first welded through a hash
 * grid, or a box tree where the grid cannot serve; the faces then go in under their welded
 * corners, and cracks are closed last, since that step reads the finished count of faces per edge.
 * Both ways in share add_vertex and add_face, which keep the points, faces, edges, per-vertex sets
 * and the two key indexes in step. Later code relies on an edge's faces staying in order of
 * arrival.
 */
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <memory>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/error.h"

namespace corvel {

using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

// Defined out of line so that the class's virtual table has one home, in this translation unit.
nonmanifold_error::~nonmanifold_error() = default;

// A linear scan serves because the lists are short. Appending keeps the face that created the edge
// at faces[0], whose direction the edge's ends record.
void NMEdgeInfo::add_face(int face) {
    if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(face);
}

namespace {

// OpenMesh keeps a boundary halfedge as the outgoing halfedge of a boundary vertex, so looking at
// this one halfedge settles the question without a walk around the vertex. An isolated vertex has
// no halfedge and counts as open too.
bool is_open_vertex(const MyMesh& mesh, VertexHandle v) {
    const HalfedgeHandle h = mesh.halfedge_handle(v);
    return !h.is_valid() || !mesh.face_handle(h).is_valid();
}

// The open vertices chained per cell of a grid four times the weld
// distance, cells in an open-addressing table: a box query visits the few
// cells it overlaps and finds what a tree over all vertices would.
// Unusable for a zero distance or coordinates too far out for integer
// cells; a tree serves then.
class WeldGrid {
public:
    // Leaves usable_ false on every early return, so the caller must ask usable() before visit().
    // The negated test also turns away a NaN distance.
    WeldGrid(const OpenMesh::Vec3d* positions, const std::vector<char>& open, double weld) : size_(4 * weld) {
        if (!(weld > 0) || !std::isfinite(size_)) return;
        next_.assign(open.size(), -1);
        // A soup repeats each point about six times.
        const std::size_t count = static_cast<std::size_t>(std::count(open.begin(), open.end(), 1));
        // The size must stay a power of two, because home_of and slot_of wrap with a mask of size
        // minus one.
        std::size_t slots = 1024;
        while (slots < count / 4) slots *= 2;
        grow(slots);
        // The slots of vertices a few ahead are loaded meanwhile.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < open.size(); ++i) {
            Cell cell{};
            if (i + kAhead < open.size() && open[i + kAhead] && cell_of(positions[i + kAhead], cell, 0x1p50))
                __builtin_prefetch(&slots_[home_of(cell)]);
            if (!open[i]) continue;
            // Beyond 2^50 cells the grid gives up as a whole: a single vertex left out would
            // silently miss its welds.
            if (!cell_of(positions[i], cell, 0x1p50)) {
                slots_.clear();
                return;
            }
            // Growing comes before the slot is looked up, since it moves every slot. Keeping at
            // least half the table empty also guarantees that each probe run ends.
            if (2 * (used_ + 1) > slots_.size()) grow(2 * slots_.size());
            Slot& slot = slots_[slot_of(cell)];
            if (slot.head < 0) {
                slot.cell = cell;
                ++used_;
            }
            // Pushes the vertex on the front of its cell's chain, so a chain runs from the highest
            // index down to the lowest.
            next_[i] = slot.head;
            slot.head = static_cast<int>(i);
        }
        usable_ = true;
    }

    bool usable() const { return usable_; }

    // Calls f for each open vertex inside the closed box. A weld query is two weld distances wide,
    // half a cell, so it normally meets at most two cells per axis: with a weld of 0.25 the cells
    // are 1 wide, and a point at x = 0.9 asks for 0.65 to 1.15, cells 0 and 1.
    template <class F>
    void visit(const box_t<3, double>& query, const OpenMesh::Vec3d* positions, F&& f) const {
        Cell lo{}, hi{};
        // The vertices' cells leave room for the box's corners.
        cell_of(query.min, lo, 0x1p52);
        // The results can go unchecked because queries are centred on vertices already accepted
        // under 2^50, and the corners lie within a cell of them, far below 2^52.
        cell_of(query.max, hi, 0x1p52);
        Cell c;
        for (c[0] = lo[0]; c[0] <= hi[0]; ++c[0])
            for (c[1] = lo[1]; c[1] <= hi[1]; ++c[1])
                for (c[2] = lo[2]; c[2] <= hi[2]; ++c[2])
                    for (int v = slots_[slot_of(c)].head; v >= 0; v = next_[static_cast<std::size_t>(v)]) {
                        const OpenMesh::Vec3d& q = positions[v];
                        bool inside = true;
                        // Cells are coarser than the query, so each vertex of a visited cell is
                        // still tested against the exact box.
                        for (int k = 0; k < 3; ++k)
                            if (q[k] > query.max[k] || q[k] < query.min[k]) inside = false;
                        if (inside) f(v);
                    }
    }

private:
    using Cell = std::array<std::int64_t, 3>;
    struct Slot {
        Cell cell{};
        int head = -1;
    };

    template <class Point>
    bool cell_of(const Point& p, Cell& cell, double limit) const {
        for (int k = 0; k < 3; ++k) {
            const double x = std::floor(p[k] / size_);
            // Written as a negated comparison so that NaN fails as well. The check must precede
            // the cast, which is undefined for values out of the integer's range.
            if (!(std::fabs(x) < limit)) return false;
            cell[static_cast<std::size_t>(k)] = static_cast<std::int64_t>(x);
        }
        return true;
    }
    std::size_t home_of(const Cell& cell) const {
        // Negative cell numbers wrap to unsigned, which is well defined. The final shift takes the
        // index from higher bits, which the multiplications mix better than the lowest ones.
        std::uint64_t h = static_cast<std::uint64_t>(cell[0]) * 0x9E3779B97F4A7C15ull;
        h = (h ^ static_cast<std::uint64_t>(cell[1])) * 0xC2B2AE3D27D4EB4Full;
        h = (h ^ static_cast<std::uint64_t>(cell[2])) * 0x165667B19E3779F9ull;
        return static_cast<std::size_t>(h >> 20) & (slots_.size() - 1);
    }
    // The cell's slot, or the empty slot ending its probe run.
    std::size_t slot_of(const Cell& cell) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t j = home_of(cell);; j = (j + 1) & mask)
            if (slots_[j].head < 0 || slots_[j].cell == cell) return j;
    }
    // Only chain heads move to the new table; next_ is indexed by vertex and stays valid. The
    // exchange comes first so that slot_of already probes the new table.
    void grow(std::size_t n) {
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(n));
        for (const Slot& slot : old)
            if (slot.head >= 0) slots_[slot_of(slot.cell)] = slot;
    }

    // Edge length of a cell.
    double size_;
    bool usable_ = false;
    // Number of occupied cells, not of vertices; it drives the growth of the table.
    std::size_t used_ = 0;
    std::vector<Slot> slots_;
    // For each vertex, the next one in the same cell, or -1 at the end of the chain.
    std::vector<int> next_;
};

}  // namespace

NonManifoldMesh::NonManifoldMesh(const MyMesh& mesh, double weld_tolerance, double crack_tolerance) {
    const int n = static_cast<int>(mesh.n_vertices());
    const std::size_t nf = mesh.n_faces();
    reserve_large(faces, nf);
    face_index.reserve(nf);
    // A closed triangle mesh has three edges for every two faces, for example 18 edges for 12
    // triangles. An open mesh has more, and the containers then grow.
    reserve_large(edges, nf * 3 / 2);
    edge_index.reserve(nf * 3 / 2);
    const OpenMesh::Vec3d* positions = mesh.points();
    box_t<3, double> box;
    for (int i = 0; i < n; ++i) {
        const OpenMesh::Vec3d& p = positions[i];
        // A NaN or infinite point would poison the box, the tree and every
        // distance test after it.
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            throw data_error(format("NonManifoldMesh: vertex %d has a non-finite coordinate", i));
        box.enlarge(to_vec(p));
    }

    const double diagonal = box.empty() ? 0.0 : length(box.max - box.min);
    const double weld = weld_tolerance * diagonal;
    const double delta = crack_tolerance * diagonal;

    std::vector<char> open(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) open[static_cast<std::size_t>(i)] = is_open_vertex(mesh, VertexHandle(i));
    // Soup vertex of each mesh vertex, -1 until one is assigned.
    std::vector<int> mapped(static_cast<std::size_t>(n), -1);
    // Maps every open, unmapped vertex in the box to soup_vertex; one that is
    // mapped already is reported.
    const auto weld_to = [&](int v, int soup_vertex) {
        if (!open[static_cast<std::size_t>(v)]) return;
        int& target = mapped[static_cast<std::size_t>(v)];
        // The first claim wins, so welding depends on vertex order. With a weld distance of 1 and
        // open vertices at x = 0, 0.8 and 1.6, the first takes the second; the third then starts
        // its own soup vertex, finds 0.8 already taken and triggers the warning.
        if (target != -1)
            corvel::warn_stream() << "while welding, vertex neighborhoods not symmetric at delta = " << delta
                                  << std::endl;
        else
            target = soup_vertex;
    };
    const WeldGrid grid(positions, open, weld);
    std::unique_ptr<const abb_tree_t<3, 0>> tree;
    if (!grid.usable()) {
        std::vector<vec_t<3, double>> copies;
        copies.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) copies.push_back(to_vec(positions[i]));
        tree = std::make_unique<const abb_tree_t<3, 0>>(copies);
    }
    std::vector<const abb_leaf_t<3, 0>*> found;
    // Soup vertices are numbered first and added after, all at once.
    std::vector<int> sources;
    for (int i = 0; i < n; ++i) {
        if (mapped[static_cast<std::size_t>(i)] != -1) continue;
        const int soup_vertex = static_cast<int>(sources.size());
        sources.push_back(i);
        // A vertex inside a closed surface keeps a soup vertex of its own, even where another
        // vertex coincides with it.
        if (!open[static_cast<std::size_t>(i)]) {
            mapped[static_cast<std::size_t>(i)] = soup_vertex;
            continue;
        }
        const vec_t<3, double> p = to_vec(positions[i]);
        const box_t<3, double> query(p - vec_t<3, double>(weld), p + vec_t<3, double>(weld));
        if (grid.usable()) {
            // The vertex lies in its own query box, so this visit maps it along with its
            // neighbours.
            grid.visit(query, positions, [&](int v) { weld_to(v, soup_vertex); });
            continue;
        }
        found.clear();
        tree->intersect_box(query, found);
        for (const auto* leaf : found) weld_to(leaf->index, soup_vertex);
    }
    reserve_large(points, sources.size());
    reserve_large(vertex_faces, sources.size());
    reserve_large(vertex_edges, sources.size());
    reserve_large(source_vertex, sources.size());
    // A welded group takes the position of its lowest-numbered vertex; no average is formed.
    for (int i : sources) add_vertex(mesh.point(VertexHandle(i)));

    // Faces are read a few ahead so their index slots are on the way in.
    constexpr int kAhead = 4;
    const int nfaces = static_cast<int>(nf);
    std::array<std::array<int, 3>, kAhead> ahead{};
    const auto read = [&](int f) {
        std::array<int, 3>& corner = ahead[static_cast<std::size_t>(f % kAhead)];
        // A deleted face is skipped: add_face refuses its corners.
        corner = {-1, -1, -1};
        if (mesh.has_face_status() && mesh.status(FaceHandle(f)).deleted()) return;
        HalfedgeHandle h = mesh.halfedge_handle(FaceHandle(f));
        for (int& c : corner) {
            // Welding can give two corners the same index; add_face then refuses the triangle, so
            // soup face numbers may fall behind those of the mesh.
            c = mapped[static_cast<std::size_t>(mesh.to_vertex_handle(h).idx())];
            h = mesh.next_halfedge_handle(h);
        }
        face_index.prefetch(NMFace(corner[0], corner[1], corner[2]));
        for (int k = 0; k < 3; ++k) edge_index.prefetch(NMEdge(corner[k], corner[(k + 1) % 3]));
    };
    for (int f = 0; f < std::min(kAhead, nfaces); ++f) read(f);
    for (int f = 0; f < nfaces; ++f) {
        // Copied out before the next read, which reuses the same entry: face 5 sits in entry 1,
        // and so does face 9.
        const std::array<int, 3> corner = ahead[static_cast<std::size_t>(f % kAhead)];
        if (f + kAhead < nfaces) read(f + kAhead);
        add_face(corner[0], corner[1], corner[2]);
    }

    close_cracks(delta);
}

// Runs the cheap checks on the input first, then builds the soup and tests it edge by edge and
// vertex by vertex. A false return may leave the soup partly filled.
bool NonManifoldMesh::of_closed_triangles(const float* points, int n, const int* corners, int triangles,
                                          NonManifoldMesh& soup) {
    soup = NonManifoldMesh();
    if (n <= 0 || triangles <= 0) return false;
    const std::size_t count = static_cast<std::size_t>(triangles);
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(n); ++i)
        if (!std::isfinite(points[i])) return false;
    for (std::size_t i = 0; i < 3 * count; i += 3) {
        const int a = corners[i], b = corners[i + 1], c = corners[i + 2];
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n || a == b || b == c || a == c) return false;
    }
    reserve_large(soup.faces, count);
    soup.face_index.reserve(count);
    reserve_large(soup.edges, count * 3 / 2);
    soup.edge_index.reserve(count * 3 / 2);
    reserve_large(soup.points, static_cast<std::size_t>(n));
    reserve_large(soup.vertex_faces, static_cast<std::size_t>(n));
    reserve_large(soup.vertex_edges, static_cast<std::size_t>(n));
    reserve_large(soup.source_vertex, static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(n); i += 3)
        soup.add_vertex(OpenMesh::Vec3d(points[i], points[i + 1], points[i + 2]));
    // A repeated triangle is refused here as its half-edge form refuses it.
    for (std::size_t i = 0; i < 3 * count; i += 3)
        if (soup.add_face(corners[i], corners[i + 1], corners[i + 2]) < 0) return false;
    for (std::size_t e = 0; e < soup.edges.size(); ++e) {
        const NMEdgeInfo& edge = soup.edges[e];
        // Exactly two faces per edge is also what lets the walk around each vertex below read
        // faces[0] and faces[1] unchecked.
        if (edge.faces.size() != 2) return false;
        const NMFace& second = soup.faces[static_cast<std::size_t>(edge.faces[1])];
        const int k = second.edges[0] == static_cast<int>(e)   ? 0
                      : second.edges[1] == static_cast<int>(e) ? 1
                                                               : 2;
        // The edge's ends follow its first face, so an opposite second face must start this edge
        // at vertices[1].
        if (second.vertices[k] != edge.vertices[1]) return false;
    }
    // Around each vertex, from face to face across the edge leaving it: one
    // round must meet every face at the vertex.
    for (std::size_t v = 0; v < soup.points.size(); ++v) {
        const SmallIntSet& around = soup.vertex_faces[v];
        // A point that no triangle uses fails here, as it would be an open vertex in half-edge
        // form.
        if (around.empty()) return false;
        const int first = *around.begin();
        int f = first;
        std::size_t steps = 0;
        do {
            const NMFace& face = soup.faces[static_cast<std::size_t>(f)];
            const int k = face.vertices[0] == static_cast<int>(v)   ? 0
                          : face.vertices[1] == static_cast<int>(v) ? 1
                                                                    : 2;
            const NMEdgeInfo& out = soup.edges[static_cast<std::size_t>(face.edges[k])];
            f = out.faces[0] == f ? out.faces[1] : out.faces[0];
            ++steps;
        } while (f != first && steps <= around.size());
        // Two cones of three triangles touching at their tips give six faces at the vertex, but
        // the walk returns after three, so the list is refused.
        if (steps != around.size()) return false;
    }
    return true;
}

// The four per-vertex arrays grow together and share one index. A new vertex is recorded as its
// own source.
int NonManifoldMesh::add_vertex(const OpenMesh::Vec3d& point) {
    const int index = static_cast<int>(points.size());
    points.push_back(point);
    vertex_faces.emplace_back();
    vertex_edges.emplace_back();
    source_vertex.push_back(index);
    return index;
}

// Corners other than -1 must be indices of vertices already added, because they address the
// per-vertex sets unchecked. A refused triangle leaves the soup unchanged.
int NonManifoldMesh::add_face(int a, int b, int c) {
    if (a == -1 || b == -1 || c == -1 || a == b || b == c || a == c) return -1;
    const int index = static_cast<int>(faces.size());
    const NMFace face(a, b, c);
    const NMCorners key(face);
    // One probe both looks for the triangle in either orientation and enters it under the index it
    // is about to get.
    if (!face_index.find_or_emplace(key, index, [&key](const NMCorners& g) { return same_corners(g, key); })
             .second)
        return -1;
    faces.push_back(face);
    for (int k = 0; k < 3; ++k) {
        const int h = face.vertices[k];
        const int j = face.vertices[(k + 1) % 3];
        const int e = static_cast<int>(edges.size());
        // The proposed number e is used only if the edge is new. After face (0, 1, 2) has created
        // edge 0 from 0 to 1, face (1, 0, 3) finds edge 0 again and its stored ends stay 0, 1.
        const auto [it, added] = edge_index.emplace(NMEdge(h, j), e);
        if (added) {
            edges.emplace_back();
            edges.back().vertices = vec_t<2, int>(h, j);
            vertex_edges[static_cast<std::size_t>(h)].insert(e);
            vertex_edges[static_cast<std::size_t>(j)].insert(e);
        }
        edges[static_cast<std::size_t>(it->second)].add_face(index);
        faces[static_cast<std::size_t>(index)].edges[k] = it->second;
        vertex_faces[static_cast<std::size_t>(h)].insert(index);
    }
    return index;
}

// Works through a queue of edges and spans a triangle from each one-faced edge to the nearest
// suitable vertex. It ends because no vertices are added and add_face refuses repeats, so only
// finitely many triangles can be made.
void NonManifoldMesh::close_cracks(double delta) {
    std::vector<int> queue(edges.size());
    for (std::size_t i = 0; i < queue.size(); ++i) queue[i] = static_cast<int>(i);

    // The tree is built at the first boundary edge: a closed soup needs none.
    std::vector<vec_t<3, double>> positions;
    std::unique_ptr<const abb_tree_t<3, 0>> tree;

    std::vector<const abb_leaf_t<3, 0>*> found;
    // The queue grows while it is worked through: new closing faces can
    // leave new boundary edges.
    for (std::size_t q = 0; q < queue.size(); ++q) {
        const NMEdgeInfo& edge = edges[static_cast<std::size_t>(queue[q])];
        // Tested when the edge's turn comes, since a triangle added earlier may have given it a
        // second face.
        if (edge.faces.size() != 1) continue;
        if (!tree) {
            positions.reserve(points.size());
            for (const auto& p : points) positions.push_back(to_vec(p));
            tree = std::make_unique<const abb_tree_t<3, 0>>(positions);
        }
        // The ends are copied because add_face below can reallocate the edges and faces, which
        // would leave the references dangling.
        const int v0 = edge.vertices[0], v1 = edge.vertices[1];
        const segment_t<3> segment(positions[static_cast<std::size_t>(v0)],
                                   positions[static_cast<std::size_t>(v1)]);
        box_t<3, double> query(segment[0], segment[0]);
        query.enlarge(segment[1]);
        query.min -= vec_t<3, double>(delta);
        query.max += vec_t<3, double>(delta);
        found.clear();
        tree->intersect_box(query, found);

        const NMFace& face = faces[static_cast<std::size_t>(edge.faces[0])];
        int best = -1;
        double best_distance = 0;
        for (const auto* leaf : found) {
            const int v = leaf->index;
            // The face's own third corner may lie within delta when the triangle is thin, but it
            // would only give the same triangle again.
            if (v == v0 || v == v1 || v == face.vertices[0] || v == face.vertices[1] || v == face.vertices[2])
                continue;
            const double d = segment_point_distance(segment, tree->primitive(*leaf));
            const double t = projection_parameter(segment, tree->primitive(*leaf));
            // The box only preselects; this applies the true distance and keeps vertices that
            // project onto the segment, with a little slack at its ends. On equal distances the
            // later candidate wins.
            if (d <= delta && t >= -1e-4 && t <= 1.0001 && (best == -1 || d <= best_distance)) {
                best = v;
                best_distance = d;
            }
        }
        if (best == -1) continue;
        const int added = add_face(v0, v1, best);
        if (added == -1) continue;
        // Where vertex m lies on edge v0-v1 and the edges v0-m and m-v1 have one face each, the
        // new triangle gives all three a second face and nothing is queued. An edge left with one
        // face is queued for another try.
        for (int e : faces[static_cast<std::size_t>(added)].edges)
            if (edges[static_cast<std::size_t>(e)].faces.size() == 1) queue.push_back(e);
    }
}

void NonManifoldMesh::to_mesh(MyMesh& mesh, bool isolate_failures) const {
    mesh.reserve(mesh.n_vertices() + points.size(), mesh.n_edges() + edges.size(),
                 mesh.n_faces() + faces.size());
    // Translates soup indices to handles, as the mesh may already hold vertices of its own.
    std::vector<VertexHandle> handles;
    handles.reserve(points.size());
    for (const auto& p : points) handles.push_back(mesh.add_vertex(p));
    for (const NMFace& face : faces) {
        const VertexHandle a = handles[static_cast<std::size_t>(face.vertices[0])];
        const VertexHandle b = handles[static_cast<std::size_t>(face.vertices[1])];
        const VertexHandle c = handles[static_cast<std::size_t>(face.vertices[2])];
        if (add_face_checked(mesh, a, b, c).is_valid()) continue;
        // The vertices and the faces accepted so far stay in the mesh when this throws.
        if (!isolate_failures)
            throw nonmanifold_error("Mesh is non-manifold when converting to half-edge structure.");
        // Fresh copies of the corners share no edge or vertex with the rest, so the triangle
        // cannot conflict with faces already there.
        const VertexHandle corner[3] = {mesh.add_vertex(points[static_cast<std::size_t>(face.vertices[0])]),
                                        mesh.add_vertex(points[static_cast<std::size_t>(face.vertices[1])]),
                                        mesh.add_vertex(points[static_cast<std::size_t>(face.vertices[2])])};
        const FaceHandle f = mesh.add_face(corner[0], corner[1], corner[2]);
        const MyMesh::Color red(255, 0, 0);
        if (mesh.has_vertex_colors())
            for (VertexHandle v : corner) mesh.set_color(v, red);
        if (mesh.has_face_colors() && f.is_valid()) mesh.set_color(f, red);
    }
}

}  // namespace corvel
