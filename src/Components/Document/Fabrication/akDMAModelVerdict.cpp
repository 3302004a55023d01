/*
 * Judges whether a triangle mesh can be cut as it stands, and has it mended or refuses it when it
 * cannot. prepareModelForCutting fixes the order: it welds near-equal corners, collects the faults
 * that are left, and hands the mesh to the repair only when there are some. The count of boundary
 * edges is used twice on that path, to decide whether welding is tried at all and as one of the
 * faults. The mesh is changed in place, so each step sees what the one before left.
 */
#include "Document/Fabrication/akDMAModelVerdict.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Document/Fabrication/akDMAMeshBodies.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshCharacteristics.h"

namespace akDMA {

int boundaryEdges(const vnGeom::CompactMesh& mesh) {
    // Every triangle side under its lower corner, as a count-sorted list of
    // the upper corners (time linear in the mesh, no allocation per edge); a
    // corner listed once under a vertex is a side no other triangle shares.
    const int* corners = mesh.getTriangleIndices();
    const std::size_t n = 3 * std::size_t(std::max(mesh.getNumTriangles(), 0));
    const int vertices = mesh.getNumVertices();
    // The next corner of the same triangle, wrapping from the third to the first. It gives a
    // reference because std::minmax returns references to its arguments: with a value here, hi or
    // lo further down would refer to a temporary that is already gone.
    auto other = [&](std::size_t i) -> const int& { return corners[i % 3 == 2 ? i - 2 : i + 1]; };
    if (!std::all_of(corners, corners + n, [&](int v) { return v >= 0 && v < vertices; })) {
        // Indices outside the vertices: the same count over sorted pairs.
        std::vector<std::pair<int, int>> sides(n);
        for (std::size_t i = 0; i < n; ++i) sides[i] = std::minmax(corners[i], other(i));
        std::sort(sides.begin(), sides.end());
        int open = 0;
        for (std::size_t i = 0, j = 0; i < n; i = j) {
            while (j < n && sides[j] == sides[i]) ++j;
            open += j - i == 1;
        }
        return open;
    }
    // Counts go in one slot late, so that after the running sum the upper corners listed under v
    // fill start[v] up to start[v + 1]. Counts of 2, 0 and 1 become the bounds 0, 2, 2, 3.
    std::vector<int> start(std::size_t(vertices) + 1, 0), upper(n);
    for (std::size_t i = 0; i < n; ++i) ++start[std::size_t(std::min(corners[i], other(i))) + 1];
    for (int v = 0; v < vertices; ++v) start[std::size_t(v) + 1] += start[std::size_t(v)];
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [lo, hi] = std::minmax(corners[i], other(i));
        upper[std::size_t(fill[std::size_t(lo)]++)] = hi;
    }
    int open = 0;
    for (int v = 0; v < vertices; ++v) {
        int* const first = upper.data() + start[std::size_t(v)];
        int* const last = upper.data() + start[std::size_t(v) + 1];
        std::sort(first, last);
        for (int *i = first, *j = first; i != last; i = j) {
            while (j != last && *j == *i) ++j;
            // Only a run of exactly one is open; a side met by three triangles is not. Two
            // triangles sharing one side give 4.
            open += j - i == 1;
        }
    }
    return open;
}

int weldWithinRounding(vnGeom::CompactMesh& mesh) {
    const int vertices = mesh.getNumVertices(), triangles = mesh.getNumTriangles();
    // A mesh without boundary edges is left alone even when some of its corners coincide.
    if (vertices == 0 || triangles == 0 || boundaryEdges(mesh) == 0) return 0;
    const float* p = mesh.getVertices();
    int* const corners = mesh.getTriangleIndices();
    for (int i = 0; i < 3 * triangles; ++i)
        if (corners[i] < 0 || corners[i] >= vertices) return 0;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = p[a];
    for (int v = 1; v < vertices; ++v)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(p[3 * v + a]));
            hi[a] = std::max(hi[a], double(p[3 * v + a]));
        }
    const double tol =
        1e-8 * std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                         (hi[2] - lo[2]) * (hi[2] - lo[2]));
    // Written as a negation so that a NaN leaves here as well as a box without size. A diagonal of
    // 100 gives a tol of 1e-6, finer than the 7.6e-6 between neighbouring floats near 100, so out
    // there only equal coordinates meet.
    if (!(tol > 0)) return 0;
    // Vertices by cell of side tol: two within tol lie in the same or
    // neighbouring cells.
    using Cell = std::array<long long, 3>;
    struct CellHash {
        // Collisions cost time only, as the map still compares whole cells.
        std::size_t operator()(const Cell& c) const {
            return std::size_t(c[0] * 73856093LL ^ c[1] * 19349663LL ^ c[2] * 83492791LL);
        }
    };
    std::unordered_map<Cell, std::vector<int>, CellHash> cells;
    std::vector<Cell> cellOf(static_cast<std::size_t>(vertices));
    for (int v = 0; v < vertices; ++v) {
        for (int a = 0; a < 3; ++a)
            cellOf[std::size_t(v)][a] = (long long)std::floor((p[3 * v + a] - lo[a]) / tol);
        cells[cellOf[std::size_t(v)]].push_back(v);
    }
    std::vector<int> root(static_cast<std::size_t>(vertices));
    for (int v = 0; v < vertices; ++v) root[std::size_t(v)] = v;
    // Union-find with path halving: each visited entry is pointed at its grandparent, which keeps
    // later searches short.
    const auto find = [&root](int v) {
        while (root[std::size_t(v)] != v) v = root[std::size_t(v)] = root[std::size_t(root[std::size_t(v)])];
        return v;
    };
    int merged = 0;
    for (int v = 0; v < vertices; ++v) {
        const Cell& c = cellOf[std::size_t(v)];
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy)
                for (long long dz = -1; dz <= 1; ++dz) {
                    const auto near = cells.find({c[0] + dx, c[1] + dy, c[2] + dz});
                    if (near == cells.end()) continue;
                    for (int w : near->second) {
                        if (w <= v) continue;
                        bool close = true;
                        // Closeness is judged per axis, and joins chain: if 1 is close to 2 and 2
                        // to 3, all three become one vertex even when 1 and 3 lie farther apart
                        // than tol.
                        for (int a = 0; a < 3; ++a)
                            close = close && std::fabs(double(p[3 * v + a]) - double(p[3 * w + a])) <= tol;
                        const int rv = find(v), rw = find(w);
                        if (!close || rv == rw) continue;
                        // The lower index stands for the group, whatever the order met.
                        root[std::size_t(std::max(rv, rw))] = std::min(rv, rw);
                        // Counts joins of two groups, so a pole computed five times adds 4.
                        ++merged;
                    }
                }
    }
    if (merged == 0) return 0;
    // Triangles (and their normals, when the mesh has them) kept in order.
    const bool normals = mesh.hasTriangleNormals();
    // n never runs ahead of t, so the triangles can be packed down in the same arrays without
    // overwriting one still to be read.
    int n = 0;
    for (int t = 0; t < triangles; ++t) {
        const int a = find(corners[3 * t]), b = find(corners[3 * t + 1]), c = find(corners[3 * t + 2]);
        if (a == b || b == c || a == c) continue;  // no area left
        corners[3 * n] = a, corners[3 * n + 1] = b, corners[3 * n + 2] = c;
        if (normals) mesh.getTriangleNormals()[n] = mesh.getTriangleNormals()[t];
        ++n;
    }
    // The vertex array keeps its length: merged vertices stay in it, but no triangle names them
    // any more.
    mesh.setNumTriangles(n);
    return merged;
}

std::string ModelFaults::describe() const {
    std::string faults;
    const auto add = [&faults](const std::string& fault) { faults += (faults.empty() ? "" : ", ") + fault; };
    if (openEdges > 0) add("open (" + std::to_string(openEdges) + " boundary edges)");
    if (!manifold) add("not manifold");
    if (!oriented) add("inconsistently oriented");
    if (crossing) add("self-intersecting");
    if (touching) add("bodies touching face to face");
    if (nested) add("bodies inside material facing as it does");
    return faults;
}

ModelFaults findModelFaults(vnGeom::CompactMesh& mesh, bool noCrossings) {
    ModelFaults faults;
    faults.openEdges = boundaryEdges(mesh);
    vnGeom::MeshCharacteristics facts(&mesh);
    faults.manifold = facts.isManifold();
    faults.oriented = facts.isOriented();
    faults.crossing = !noCrossings && !facts.hasNoSelfIntersections();
    // Stricter than its name: the surface must also be closed, manifold and oriented.
    const bool uncrossed = faults.openEdges == 0 && faults.manifold && faults.oriented && !faults.crossing;
    const BodyFaults bodies = findBodyFaults(mesh, uncrossed);
    faults.touching = bodies.touching > 0;
    faults.nested = bodies.nested > 0;
    return faults;
}

// problem is written only on failure, and the open edges it quotes are those counted in faults
// before the repair was tried.
bool repairModel(vnGeom::CompactMesh& mesh, const ModelFaults& faults, const std::string& name,
                 std::string& problem, bool* mended) {
    std::string why;
    if (repairImportedMesh(&mesh, mended, &why)) return true;
    problem = name + ": the model could not be repaired";
    if (faults.openEdges > 0)
        problem += " (an open surface with " + std::to_string(faults.openEdges) + " boundary edges)";
    problem += ": " + why;
    return false;
}

bool prepareModelForCutting(vnGeom::CompactMesh& mesh, const std::string& name, bool& repaired,
                            std::string& problem) {
    repaired = false;
    // Welding comes first because a seam open only by rounding would count as boundary edges and
    // send the mesh to the repair. A mesh that is sound after the weld leaves repaired false, and
    // a refused one keeps the weld.
    weldWithinRounding(mesh);
    const ModelFaults faults = findModelFaults(mesh);
    if (faults.sound()) return true;
    if (!repairModel(mesh, faults, name, problem)) return false;
    repaired = true;
    return true;
}

}  // namespace akDMA
