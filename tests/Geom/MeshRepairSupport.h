#pragma once

// Fixtures and brute-force checks for the mesh characteristics and repair
// tests: small closed solids, a Möbius band, the import clean-up as the
// application runs it, and pairwise searches that decide each fact the slow
// way.

#include "Geom/vnGeomMeshCharacteristics.h"
#include "Geom/vnGeomMeshRepair.h"
#include "Geom/vnGeomSTL.h"

#include "MeshOpsTestUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace repairtest {

using meshtest::Tri;

// Positions and triangles, appended piece by piece.
struct Soup {
    std::vector<float> positions;
    std::vector<vnGeom::MeshTriangle> triangles;

    int vertex(float x, float y, float z) {
        positions.insert(positions.end(), {x, y, z});
        return int(positions.size() / 3) - 1;
    }
    // An outward-wound tetrahedron at offset; its first vertex index.
    int tetrahedron(float ox, float oy = 0, float oz = 0, float size = 1) {
        const int a = vertex(ox, oy, oz), b = vertex(ox + size, oy, oz), c = vertex(ox, oy + size, oz),
                  d = vertex(ox, oy, oz + size);
        triangles.insert(triangles.end(), {{a, c, b}, {a, b, d}, {a, d, c}, {b, c, d}});
        return a;
    }
    // A band of n quads around the z axis with a half twist; non-orientable.
    void moebius(float ox, int n = 6, float radius = 2, float width = 0.5f) {
        const int first = int(positions.size() / 3);
        for (int side : {1, -1})
            for (int i = 0; i < n; ++i) {
                const double t = 2 * M_PI * i / n, r = radius + side * width * std::cos(t / 2);
                vertex(float(ox + r * std::cos(t)), float(r * std::sin(t)),
                       float(side * width * std::sin(t / 2)));
            }
        for (int i = 0; i < n; ++i) {
            const int a = first + i, b = first + n + i;
            const int c = first + (i + 1 < n ? i + 1 : n), d = first + (i + 1 < n ? n + i + 1 : 0);
            triangles.insert(triangles.end(), {{a, b, c}, {c, b, d}});
        }
    }
    vn::Reference<vnGeom::CompactMesh> mesh() const {
        vn::Reference<vnGeom::CompactMesh> m(new vnGeom::CompactMesh);
        meshtest::build(*m, positions, triangles);
        return m;
    }
};

inline bool samePosition(const float* p, int a, int b) {
    return p[3 * a] == p[3 * b] && p[3 * a + 1] == p[3 * b + 1] && p[3 * a + 2] == p[3 * b + 2];
}

// What a pairwise look at the triangles finds.
struct Brute {
    int duplicates = 0;          // triangles repeating an earlier one's vertex set
    int indexDegenerate = 0;     // a vertex named twice
    int positionDegenerate = 0;  // three vertices, two at one position
    int overUsedEdges = 0;       // undirected edges of three or more triangles
    int bowTies = 0;             // vertices whose triangles fall into separate fans
    int clashingEdges = 0;       // directed edges run by two triangles
    std::set<int> crossing;      // triangles that cross another without sharing a vertex

    bool fact1() const { return duplicates + indexDegenerate + positionDegenerate == 0; }
    bool fact2() const { return overUsedEdges + bowTies == 0; }
    bool fact4() const { return clashingEdges == 0; }
    bool fact8() const { return crossing.empty(); }
    bool fact32() const { return duplicates + indexDegenerate == 0; }
};

namespace detail {

using V3 = std::array<double, 3>;
inline V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The stretch of line direction that triangle t covers where it meets the
// plane through o with normal n: [lo, hi], or lo > hi when it misses.
// Distances within tol of the plane count as on it.
inline std::pair<double, double> planeCut(const V3 (&t)[3], const V3& o, const V3& n, const V3& direction,
                                          double tol) {
    double d[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = dot(n, sub(t[k], o));
        if (std::fabs(d[k]) <= tol) d[k] = 0;
    }
    double lo = 1e300, hi = -1e300;
    auto take = [&](const V3& x) {
        lo = std::min(lo, dot(direction, x));
        hi = std::max(hi, dot(direction, x));
    };
    for (int k = 0; k < 3; ++k) {
        const int m = (k + 1) % 3;
        if (d[k] == 0) take(t[k]);
        if ((d[k] < 0 && d[m] > 0) || (d[k] > 0 && d[m] < 0)) {
            const double s = d[k] / (d[k] - d[m]);
            take({t[k][0] + s * (t[m][0] - t[k][0]), t[k][1] + s * (t[m][1] - t[k][1]),
                  t[k][2] + s * (t[m][2] - t[k][2])});
        }
    }
    return {lo, hi};
}

// Whether two triangles in planes that are not parallel pass through each
// other along a segment longer than the contact tolerance: 1e-6 of the
// larger of the pair's extent and its distance from the origin on any axis,
// what single-precision rounding of touching shells amounts to. Each must
// have corners beyond it on both sides of the other's plane; an edge lying
// on the other's face, or a shell resting on another, only touches.
inline bool trianglesCross(const V3 (&a)[3], const V3 (&b)[3]) {
    double largest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        double lo = a[0][axis], hi = lo;
        for (int k = 0; k < 3; ++k) {
            lo = std::min({lo, a[k][axis], b[k][axis]});
            hi = std::max({hi, a[k][axis], b[k][axis]});
        }
        largest = std::max({largest, std::fabs(lo), std::fabs(hi), hi - lo});
    }
    const double tol = 1e-6 * largest;
    V3 na = cross(sub(a[1], a[0]), sub(a[2], a[0])), nb = cross(sub(b[1], b[0]), sub(b[2], b[0]));
    V3 direction = cross(na, nb);
    const double length = std::sqrt(dot(direction, direction));
    if (dot(na, na) == 0 || dot(nb, nb) == 0 || length <= 1e-12 * std::sqrt(dot(na, na) * dot(nb, nb)))
        return false;
    for (double& c : direction) c /= length;
    for (V3* n : {&na, &nb}) {
        const double norm = std::sqrt(dot(*n, *n));
        for (double& c : *n) c /= norm;
    }
    auto throughPlane = [&](const V3(&t)[3], const V3& o, const V3& n) {
        bool below = false, above = false;
        for (const V3& x : t) {
            below |= dot(n, sub(x, o)) < -tol;
            above |= dot(n, sub(x, o)) > tol;
        }
        return below && above;
    };
    if (!throughPlane(a, b[0], nb) || !throughPlane(b, a[0], na)) return false;
    const auto [alo, ahi] = planeCut(a, b[0], nb, direction, tol);
    const auto [blo, bhi] = planeCut(b, a[0], na, direction, tol);
    return std::min(ahi, bhi) - std::max(alo, blo) > tol;
}

}  // namespace detail

inline Brute brute(const vnGeom::CompactMesh& mesh, bool crossings = true) {
    Brute out;
    const std::vector<Tri> tris = meshtest::triangles(mesh);
    const float* p = mesh.getVertices();
    std::set<Tri> seen;
    std::map<std::pair<int, int>, int> uses, directed;
    for (const Tri& t : tris) {
        Tri key = t;
        std::sort(key.begin(), key.end());
        if (key[0] == key[1] || key[1] == key[2])
            ++out.indexDegenerate;
        else if (!seen.insert(key).second)
            ++out.duplicates;
        else if (samePosition(p, t[0], t[1]) || samePosition(p, t[1], t[2]) || samePosition(p, t[0], t[2]))
            ++out.positionDegenerate;
        // A degenerate triangle still runs along its edges.
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            if (a == b) continue;
            ++uses[{std::min(a, b), std::max(a, b)}];
            ++directed[{a, b}];
        }
    }
    for (const auto& [edge, n] : uses) out.overUsedEdges += n > 2;
    for (const auto& [edge, n] : directed) out.clashingEdges += n > 1;

    // Fans: triangles at a vertex joined when they share a second vertex.
    std::map<int, std::vector<int>> around;
    for (int i = 0; i < int(tris.size()); ++i)
        for (int k = 0; k < 3; ++k)
            if (std::count(tris[i].begin(), tris[i].end(), tris[i][k]) == 1) around[tris[i][k]].push_back(i);
    for (const auto& [v, list] : around) {
        std::vector<int> label(list.size());
        std::iota(label.begin(), label.end(), 0);
        auto find = [&](int x) {
            while (label[x] != x) x = label[x] = label[label[x]];
            return x;
        };
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = i + 1; j < list.size(); ++j)
                for (int a : tris[list[i]])
                    if (a != v && std::count(tris[list[j]].begin(), tris[list[j]].end(), a))
                        label[find(int(i))] = find(int(j));
        std::set<int> roots;
        for (std::size_t i = 0; i < list.size(); ++i) roots.insert(find(int(i)));
        out.bowTies += roots.size() > 1;
    }

    if (crossings) {
        auto at = [&](int v) { return detail::V3{p[3 * v], p[3 * v + 1], p[3 * v + 2]}; };
        for (int i = 0; i < int(tris.size()); ++i)
            for (int j = i + 1; j < int(tris.size()); ++j) {
                bool apart = false;  // boxes apart: no crossing
                for (int axis = 0; axis < 3 && !apart; ++axis) {
                    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
                    for (int k = 0; k < 3; ++k) {
                        const float a = p[3 * tris[i][k] + axis], b = p[3 * tris[j][k] + axis];
                        lo[0] = std::min(lo[0], a), hi[0] = std::max(hi[0], a);
                        lo[1] = std::min(lo[1], b), hi[1] = std::max(hi[1], b);
                    }
                    apart = hi[0] < lo[1] || hi[1] < lo[0];
                }
                if (apart) continue;
                bool shared = false;
                for (int a : tris[i]) shared |= std::count(tris[j].begin(), tris[j].end(), a) > 0;
                if (shared) continue;
                detail::V3 a[3], b[3];
                for (int k = 0; k < 3; ++k) a[k] = at(tris[i][k]), b[k] = at(tris[j][k]);
                const bool hit = detail::trianglesCross(a, b);
                if (hit) {
                    out.crossing.insert(i);
                    out.crossing.insert(j);
                }
            }
    }
    return out;
}

inline bool readSTL(vnGeom::CompactMesh& mesh, const std::string& path) {
    return vnGeom::readSTL(mesh, vnOS::Filename(vnString::IString(path.c_str())));
}

// The application's import clean-up: drop facts 4, 8 and 32, hand the
// characteristics to a repair with self-intersection fixing on, ask the
// facts in its order; then step until a step changes nothing.
struct Cleanup {
    explicit Cleanup(vnGeom::CompactMesh* mesh)
        : characteristics(new vnGeom::MeshCharacteristics(mesh)), repair(mesh) {
        characteristics->invalidate(44);
        repair.setCharacteristics(characteristics);
        repair.setFixSelfIntersections(true);
        clean = characteristics->hasNoDuplicateTris() && characteristics->hasNoRepeatedTris() &&
                characteristics->isManifold() && characteristics->isOriented() &&
                characteristics->hasNoSelfIntersections();
    }
    // The number of steps that returned true, at most limit.
    int run(int limit) {
        int steps = 0;
        while (steps < limit && repair.step()) ++steps;
        return steps;
    }

    vn::Reference<vnGeom::MeshCharacteristics> characteristics;
    vnGeom::MeshRepair repair;
    bool clean;
};

}  // namespace repairtest
