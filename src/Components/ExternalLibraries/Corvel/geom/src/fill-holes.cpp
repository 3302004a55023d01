// Requesting colours instantiates OpenMesh's colour property, whose
// push_back of a default-made Vec3uc g++ 12 takes for uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "ExternalLibraries/Corvel/geom/src/fill-holes.h"
#include "ExternalLibraries/Corvel/base/src/error.h"

#include <cstdlib>
#include <iostream>
#include <unordered_set>

namespace corvel {

using OpenMesh::FaceHandle;
using OpenMesh::HalfedgeHandle;
using OpenMesh::VertexHandle;

namespace {

using Key = vec_t<2, int>;

// Longer polygons are never filled: the chord search is quadratic per split.
constexpr std::size_t kMaxPolygon = 333;

Key key(VertexHandle a, VertexHandle b) { return Key(a.idx(), b.idx()); }

}  // namespace

// Looks the pair up in both orders, so a chord has one priority whichever end is named first. The
// price is fixed at the first query: it isn't computed again as the mesh gains faces, and
// used_edge is what withdraws a chord later.
double EdgePriority::operator()(VertexHandle a, VertexHandle b) {
    auto it = cache.find(key(a, b));
    if (it != cache.end()) return it->second;
    it = cache.find(key(b, a));
    if (it != cache.end()) return it->second;
    // Holds 0 while computePriority runs, so a nested query for the same pair would get an answer
    // instead of recursing.
    cache[key(a, b)] = 0;
    const double priority = computePriority(a, b);
    cache[key(a, b)] = priority;
    return priority;
}

// Overwrites both orders, because the lookup returns whichever it finds first and an old price
// under the other order would otherwise survive.
void EdgePriority::used_edge(VertexHandle a, VertexHandle b) {
    cache[key(a, b)] = -1;
    cache[key(b, a)] = -1;
}

double ShortEdgePriority::computePriority(VertexHandle a, VertexHandle b) {
    if (a == b) return -1;
    if (mesh.valence(a) >= 2)
        for (auto h = mesh.cvoh_iter(a); h.is_valid(); ++h)
            if (mesh.to_vertex_handle(*h) == b) return -1;
    // Shorter chords score higher: a length of 0.5 gives 2 and a length of 4 gives 0.25.
    return 1.0 / (mesh.point(a) - mesh.point(b)).norm();
}

// A halfedge without a face lies on a boundary. The whole loop is marked once it has been walked,
// so its other halfedges don't start the same loop again.
std::vector<BoundaryLoop> boundary_loops(const MyMesh& mesh) {
    std::vector<BoundaryLoop> loops;
    std::vector<char> listed(mesh.n_halfedges(), 0);
    for (int i = 0; i < static_cast<int>(mesh.n_halfedges()); ++i) {
        const HalfedgeHandle h(i);
        if (mesh.status(h).deleted() || mesh.face_handle(h).is_valid() || listed[static_cast<std::size_t>(i)])
            continue;
        loops.push_back(boundary_loop(mesh, h));
        for (HalfedgeHandle g : loops.back()) listed[static_cast<std::size_t>(g.idx())] = 1;
    }
    return loops;
}

BoundaryLoop boundary_loop(const MyMesh& mesh, HalfedgeHandle h) {
    BoundaryLoop loop{h};
    // A broken next chain would never come back to h; no loop is longer than
    // the mesh's halfedge count.
    for (HalfedgeHandle g = mesh.next_halfedge_handle(h); g != h && loop.size() <= mesh.n_halfedges();
         g = mesh.next_halfedge_handle(g))
        loop.push_back(g);
    return loop;
}

// The loops hold halfedge handles, and collecting garbage renumbers the elements, so it has to
// wait until the last loop is done.
int fill_holes(MyMesh& mesh, double max_area) {
    int filled = 0;
    for (const BoundaryLoop& loop : boundary_loops(mesh)) filled += fill_hole(mesh, loop, max_area);
    collect_garbage(mesh);
    return filled;
}

int fill_hole(MyMesh& mesh, const BoundaryLoop& loop, double max_area) {
    if (loop.size() > kMaxPolygon) {
        // Left open on purpose; say so, or the open mesh fails much later
        // with a message that points elsewhere.
        corvel::warn_stream() << "fill_holes: left a hole of " << loop.size() << " edges open (at most "
                              << kMaxPolygon << " are filled)" << std::endl;
        return 0;
    }
    Polygon3 polygon;
    polygon.reserve(loop.size());
    // The vertices keep the direction of the open halfedges, so the new triangles take up those
    // halfedges and wind the same way as the faces around the hole.
    for (HalfedgeHandle h : loop) polygon.push_back(mesh.to_vertex_handle(h));

    // The cache belongs to one loop: prices and used chords don't carry over to the next hole.
    ShortEdgePriority priority(mesh);
    const std::vector<FaceHandle> faces = insert_polygon(mesh, polygon, priority, false);
    // A polygon of n sides needs n - 2 triangles, so a loop of 5 edges must have yielded 3. Fewer
    // means that a triangle was refused or no chord was left somewhere in the recursion.
    if (faces.size() + 2 >= loop.size() && faces_area(mesh, faces) < max_area) return 1;
    for (FaceHandle f : faces) mesh.delete_face(f, true);
    return 0;
}

// The result can fall short of a full fill, and faces already inserted stay in the mesh, so the
// caller has to compare the count and undo the fill if it wants all or nothing.
std::vector<FaceHandle> insert_polygon(MyMesh& mesh, const Polygon3& polygon, EdgePriority& priority,
                                       bool verbose) {
    std::vector<FaceHandle> faces;
    insert_polygon_recursive(mesh, polygon, faces, priority, verbose);
    return faces;
}

namespace {

// OpenMesh's face insertion asserts (and aborts) on a repeated corner
// instead of refusing it, so such a triangle never reaches it.
FaceHandle add_triangle(MyMesh& mesh, VertexHandle a, VertexHandle b, VertexHandle c) {
    return add_face_checked(mesh, a, b, c);
}

// Without verbose a refused triangle is simply left out. With it the reverse winding is tried
// next, then a red triangle on copied vertices marks the spot.
int insert_triangle(MyMesh& mesh, const Polygon3& p, std::vector<FaceHandle>& faces, bool verbose) {
    const FaceHandle f = add_triangle(mesh, p[0], p[1], p[2]);
    if (f.is_valid()) {
        faces.push_back(f);
        return 1;
    }
    if (!verbose) return 0;
    corvel::log_stream() << "inserting face [" << p[0] << ", " << p[1] << ", " << p[2] << "] failed."
                         << std::endl;
    const FaceHandle g = add_triangle(mesh, p[0], p[2], p[1]);
    if (g.is_valid()) {
        corvel::log_stream() << "but inserting [" << p[0] << "," << p[2] << "," << p[1] << "] worked. "
                             << std::endl;
        faces.push_back(g);
        return 1;
    }
    corvel::log_stream() << "inserting as isolated face." << std::endl;
    // The colour properties must exist before set_color can write to them.
    mesh.request_face_colors();
    mesh.request_vertex_colors();
    const MyMesh::Color red(255, 0, 0);
    VertexHandle copies[3];
    for (int k = 0; k < 3; ++k) {
        // Copy the position first: adding a vertex may move the point storage.
        const MyMesh::Point point = mesh.point(p[static_cast<std::size_t>(k)]);
        copies[k] = mesh.add_vertex(point);
        mesh.set_color(copies[k], red);
    }
    const FaceHandle isolated = mesh.add_face(copies[0], copies[1], copies[2]);
    // Listed among the faces but not counted in the return value, since it doesn't stand on the
    // polygon's own vertices.
    faces.push_back(isolated);
    mesh.set_color(isolated, red);
    return 0;
}

void print_positions(const std::vector<int>& positions) {
    corvel::log_stream() << "[";
    for (std::size_t i = 0; i < positions.size(); ++i)
        corvel::log_stream() << (i ? ", " : "") << positions[i];
    corvel::log_stream() << "]";
}

}  // namespace

// Cuts the polygon in two along its best chord and recurses until triangles remain. Where no chord
// is allowed it returns 0 and leaves that part open, while triangles from other branches stay in
// the list.
int insert_polygon_recursive(MyMesh& mesh, const Polygon3& p, std::vector<FaceHandle>& faces,
                             EdgePriority& priority, bool verbose) {
    const int n = static_cast<int>(p.size());
    if (n == 3) return insert_triangle(mesh, p, faces, verbose);
    if (n > static_cast<int>(kMaxPolygon) || n < 3) return 0;

    // The chord: the first pair with the strictly largest priority >= 0; the
    // pair (0, n - 1) is a side.
    int best_i = -1, best_j = -1;
    double best = -1;
    for (int i = 0; i <= n - 3; ++i)
        for (int j = i + 2; j <= n - 1; ++j) {
            if (i == 0 && j == n - 1) continue;
            const double u = priority(p[static_cast<std::size_t>(i)], p[static_cast<std::size_t>(j)]);
            if (u >= 0 && u > best) {
                best = u;
                best_i = i;
                best_j = j;
            }
        }
    if (best_i < 0) return 0;

    // A polygon may pass a vertex more than once: split at the occurrences of
    // the chord's ends that lie closest together.
    std::vector<int> first, second;
    for (int k = 0; k < n; ++k) {
        if (p[static_cast<std::size_t>(k)] == p[static_cast<std::size_t>(best_i)]) first.push_back(k);
        if (p[static_cast<std::size_t>(k)] == p[static_cast<std::size_t>(best_j)]) second.push_back(k);
    }
    // The starting gap exceeds any distance between two positions. The best pair itself qualifies
    // with a gap from 2 to n - 2, so both parts get at least three vertices and fewer than n,
    // which ends the recursion.
    int c = best_i, d = best_j, gap = n + 1;
    for (int a : first)
        for (int b : second)
            if (std::abs(a - b) >= 2 && std::abs(a - b) < gap) {
                gap = std::abs(a - b);
                c = std::min(a, b);
                d = std::max(a, b);
            }

    // Both parts keep the chord's ends, so their sizes add up to n + 2. With n = 6 and the chord
    // 1-4, head is 0, 1, 4, 5 and middle is 1, 2, 3, 4.
    Polygon3 head(p.begin(), p.begin() + c + 1);
    head.insert(head.end(), p.begin() + d, p.end());
    const Polygon3 middle(p.begin() + c, p.begin() + d + 1);
    if (verbose) {
        corvel::log_stream() << "splitting at edge " << p[static_cast<std::size_t>(c)] << " -- "
                             << p[static_cast<std::size_t>(d)] << " with priority " << best << ", new sizes "
                             << head.size() << " and " << middle.size() << std::endl;
        corvel::log_stream() << "  boundary indices: ";
        print_positions(first);
        corvel::log_stream() << " and ";
        print_positions(second);
        corvel::log_stream() << ", chose " << c << " and " << d << std::endl;
    }
    // Must come before the recursion: where a vertex repeats, the same pair can turn up again as a
    // chord inside either part.
    priority.used_edge(p[static_cast<std::size_t>(c)], p[static_cast<std::size_t>(d)]);
    return insert_polygon_recursive(mesh, head, faces, priority, verbose) +
           insert_polygon_recursive(mesh, middle, faces, priority, verbose);
}

}  // namespace corvel
