#include "Geom/vnGeomMeshWeld.h"

#include "Geom/vnGeomEntity.h"

#include "Base/vnOSSystem.h"
#include "Base/vnSMPSort.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace vnGeom {

namespace {

// −1, 0 or 1 in a total order on floats: NaN after every number and equal to
// another NaN, −0 equal to +0. A plain < leaves NaN incomparable, which no
// sort may be handed.
inline int compareKey(float a, float b) {
    if (a < b) return -1;
    if (a > b) return 1;
    const bool na = std::isnan(a), nb = std::isnan(b);
    return na == nb ? 0 : (na ? 1 : -1);
}

// Lexicographic over up to three float arrays of 3, 3 and 2 components.
struct KeyCompare {
    const float* positions;
    const float* normals;  // null when not part of the key
    const float* uvs;      // null when not part of the key

    bool operator()(std::int32_t i, std::int32_t j) const {
        for (int k = 0; k < 3; ++k)
            if (int c = compareKey(positions[3 * std::size_t(i) + k], positions[3 * std::size_t(j) + k]))
                return c < 0;
        if (normals)
            for (int k = 0; k < 3; ++k)
                if (int c = compareKey(normals[3 * std::size_t(i) + k], normals[3 * std::size_t(j) + k]))
                    return c < 0;
        if (uvs)
            for (int k = 0; k < 2; ++k)
                if (int c = compareKey(uvs[2 * std::size_t(i) + k], uvs[2 * std::size_t(j) + k]))
                    return c < 0;
        return false;
    }
};

bool floatsEqual(const float* a, const float* b, int n) {
    for (int k = 0; k < n; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

// Old entry i goes to new entry map[i]; the highest old index of a group wins.
void scatter(float* data, int components, const int* map, int oldCount, int newCount) {
    std::vector<float> scratch(std::size_t(newCount) * components);
    for (int i = 0; i < oldCount; ++i)
        std::memcpy(&scratch[std::size_t(map[i]) * components], data + std::size_t(i) * components,
                    sizeof(float) * std::size_t(components));
    std::memcpy(data, scratch.data(), sizeof(float) * scratch.size());
}

constexpr std::size_t kRecent = 1024;

std::uint64_t positionHash(const float* p) {
    auto bits = [](float f) -> std::uint32_t { return f == 0 ? 0u : std::bit_cast<std::uint32_t>(f); };
    std::uint64_t h = bits(p[0]) * 0x9E3779B97F4A7C15ull;
    h = (h ^ bits(p[1])) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ bits(p[2])) * 0x165667B19E3779F9ull;
    return h ^ (h >> 29);
}

// An unsigned integer per float ordered as compareKey orders them: −0 as +0,
// every NaN last and alike.
std::uint32_t orderKey(float f) {
    if (std::isnan(f)) return 0xffffffffu;
    const std::uint32_t u = f == 0 ? 0u : std::bit_cast<std::uint32_t>(f);
    return u & 0x80000000u ? ~u : u | 0x80000000u;
}

// n copies of value in v, its memory advised to take large pages before
// they are written.
template <class T>
void assignLarge(std::vector<T>& v, std::size_t n, const T& value) {
    std::vector<T> fresh;
    fresh.reserve(n);
    vnOS::adviseLargePages(fresh.data(), n * sizeof(T));
    fresh.assign(n, value);
    v.swap(fresh);
}

bool hasNaN(const float* p) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); }

// Sorts all vertices and welds the runs the checker finds equal. Leaves in
// map the new index of every vertex and returns their count.
int weldBySort(const float* positions, int n, int* map, const KeyCompare& compare,
               const IMeshVertexEqualityChecker& checker, vnUtil::Progress& progress, vnUtil::Progress& sub) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[std::size_t(i)] = i;
    progress.subProgress(0.8, sub);
    vnUtil::SMPSort(order.data(), order.data() + n, compare);
    progress.subProgress(0.2, sub);

    int next = 0;
    map[order[0]] = 0;
    for (int i = 1; i < n; ++i) {
        const int earlier = order[std::size_t(i) - 1], later = order[std::size_t(i)];
        bool same = checker.equal(positions + 3 * std::size_t(earlier), positions + 3 * std::size_t(later));
        if (same && compare.normals)
            same = floatsEqual(compare.normals + 3 * std::size_t(earlier),
                               compare.normals + 3 * std::size_t(later), 3);
        if (same && compare.uvs)
            same =
                floatsEqual(compare.uvs + 2 * std::size_t(earlier), compare.uvs + 2 * std::size_t(later), 2);
        if (same) {
            map[later] = next;
            // The rest of the run is compared with its first vertex.
            order[std::size_t(i)] = earlier;
        } else {
            map[later] = ++next;
        }
    }
    return next + 1;
}

void remapSequence(MeshSequence& sequence, const Remap& remap) {
    if (sequence.getNumRuns() < 1) return;
    remap.apply(sequence.indices.writeData(), sequence.getNumIndices());
}

}  // namespace

PositionWelder::PositionWelder(std::size_t expectedGroups) {
    mPositions.reserve(3 * expectedGroups);
    vnOS::adviseLargePages(mPositions.data(), mPositions.capacity() * sizeof(float));
    assignLarge(mTable, std::bit_ceil(2 * expectedGroups + 16), 0);
    mMask = mTable.size() - 1;
    mRecent.assign(kRecent, 0);
}

int PositionWelder::add(const float* p) {
    const int group = getNumGroups();
    // NaN equals nothing: such a position is a group of its own, never looked up.
    if (!hasNaN(p)) {
        const std::uint64_t hash = positionHash(p);
        int& recent = mRecent[(hash >> 40) & (kRecent - 1)];
        if (recent) {
            float* q = mPositions.data() + 3 * std::size_t(recent - 1);
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) {
                std::memcpy(q, p, 3 * sizeof(float));
                return recent - 1;
            }
        }
        std::size_t slot = hash & mMask;
        for (int entry; (entry = mTable[slot]) != 0; slot = (slot + 1) & mMask) {
            float* q = mPositions.data() + 3 * std::size_t(entry - 1);
            if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) {
                // −0 and +0 meet here: the later one stays, as in the sorting weld.
                std::memcpy(q, p, 3 * sizeof(float));
                recent = entry;
                return entry - 1;
            }
        }
        mTable[slot] = group + 1;
        recent = group + 1;
    }
    mPositions.insert(mPositions.end(), p, p + 3);
    if (2 * mPositions.size() / 3 > mTable.size()) grow();
    return group;
}

void PositionWelder::grow() {
    assignLarge(mTable, 2 * mTable.size(), 0);
    mMask = mTable.size() - 1;
    const int groups = getNumGroups();
    for (int g = 0; g < groups; ++g) {
        const float* p = mPositions.data() + 3 * std::size_t(g);
        if (hasNaN(p)) continue;
        std::size_t slot = positionHash(p) & mMask;
        while (mTable[slot]) slot = (slot + 1) & mMask;
        mTable[slot] = g + 1;
    }
}

std::vector<int> PositionWelder::ranks() const {
    const int groups = getNumGroups();
    // One integer a group, x, y and z keys then the group: integers order as
    // compareKey orders the positions, the group breaking ties (NaN).
    std::vector<unsigned __int128> keys;
    assignLarge(keys, static_cast<std::size_t>(groups), static_cast<unsigned __int128>(0));
    for (int g = 0; g < groups; ++g) {
        const float* p = mPositions.data() + 3 * std::size_t(g);
        unsigned __int128 key = 0;
        for (int k = 0; k < 3; ++k) key = key << 32 | orderKey(p[k]);
        keys[std::size_t(g)] = key << 32 | std::uint32_t(g);
    }
    std::sort(keys.begin(), keys.end());
    std::vector<int> rank(static_cast<std::size_t>(groups));
    for (int k = 0; k < groups; ++k) rank[std::size_t(std::uint32_t(keys[std::size_t(k)]))] = k;
    return rank;
}

void meshCompact(CompactMesh& mesh, vnUtil::Progress& progress) {
    Remap remap;
    DefaultMeshVertexEqualityChecker checker;
    meshCompact(mesh, progress, remap, checker);
}

void meshCompact(CompactMesh& mesh, vnUtil::Progress& progress, Remap& remap,
                 const IMeshVertexEqualityChecker& checker) {
    vnOS::DebugChannel& log = meshDebugChannel();
    const int n = mesh.getNumVertices();
    log.print("meshCompact: %d vertices, %d triangles\n", n, mesh.getNumTriangles());
    vnOS::StopWatch watch;
    watch.start();
    const float* positions = mesh.getVertices();
    if (n < 1 || !positions) {
        remap.resize(0, 0);
        return;
    }

    const bool useNormals = mesh.getNormals() != nullptr && !mesh.areNormalsComputed();
    const float* uvArray = mesh.getUVs();
    const bool useUVs = useNormals && uvArray != nullptr;
    KeyCompare compare{positions, useNormals ? mesh.getNormals() : nullptr, useUVs ? uvArray : nullptr};

    remap.resize(n, n);
    int* map = remap.map.writeData();
    int newCount;
    vnUtil::Progress sub;
    if (!useNormals && typeid(checker) == typeid(DefaultMeshVertexEqualityChecker)) {
        progress.subProgress(1.0, sub);
        // A read mesh has several corners per vertex, near each other: hashing
        // them and sorting one position per group beats sorting every corner.
        PositionWelder welder(std::size_t(n) / 4);
        for (int i = 0; i < n; ++i) map[i] = welder.add(positions + 3 * std::size_t(i));
        newCount = welder.getNumGroups();
        if (newCount == n) {
            for (int i = 0; i < n; ++i) map[i] = i;
        } else {
            const std::vector<int> rank = welder.ranks();
            for (int i = 0; i < n; ++i) map[i] = rank[std::size_t(map[i])];
        }
        log.print("  hashed vertices: %f s\n", watch.lap());
    } else {
        newCount = weldBySort(positions, n, map, compare, checker, progress, sub);
        log.print("  sorted vertices: %f s\n", watch.lap());
    }

    if (newCount == n) {
        remap.setIdentity();
        sub.finish();
        return;
    }
    remap.setNewCount(newCount);
    MeshRemapPair remaps(&remap, nullptr);
    MeshModification modification(&mesh, 1, &remaps);

    scatter(mesh.getVertices(), 3, map, n, newCount);
    log.print("  remapped vertices: %f s\n", watch.lap());
    if (useNormals) {
        scatter(mesh.getNormals(), 3, map, n, newCount);
        modification.setNormalsChanged();
        log.print("  remapped normals: %f s\n", watch.lap());
    }
    if (float* uvs = mesh.getUVs()) {
        scatter(uvs, 2, map, n, newCount);
        modification.setUVsChanged();
    }

    if (mesh.strips().getNumRuns() > 0 || mesh.fans().getNumRuns() > 0) {
        remapSequence(mesh.strips(), remap);
        remapSequence(mesh.fans(), remap);
        modification.setStripsAndFansChanged();
    }
    // A topology record keeps lines and polygons, so they follow the vertices too.
    remapSequence(mesh.polygons(), remap);
    if (mesh.getNumLines() > 0) remap.apply(reinterpret_cast<int*>(mesh.getLines()), 2 * mesh.getNumLines());

    mesh.setNumVertices(newCount);
    remap.apply(mesh.getTriangleIndices(), 3 * mesh.getNumTriangles());
    modification.setTriangleNormalsKept();
    mesh.applyModification(modification);
    log.print("  remapped triangles: %f s\n", watch.lap());
    sub.finish();
}

void meshAdjTris(const CompactMesh& mesh, MeshAdjTris& adjacency) {
    vnOS::StopWatch watch;
    watch.start();
    const int v = mesh.getNumVertices(), t = mesh.getNumTriangles();
    Array<int> starts, list;
    starts.resize(v);
    list.resize(3 * t);
    int* s = starts.writeData();
    int* l = list.writeData();
    if (v > 0) std::memset(s, 0, sizeof(int) * std::size_t(v));
    const MeshTriangle* triangles = mesh.getTriangles();
    int listed = 0;
    for (int i = 0; i < t; ++i)
        for (int k = 0; k < 3; ++k) {
            const int corner = triangles[i].v[k];
            // An index outside the vertices is left out rather than written out of bounds.
            if (corner >= 0 && corner < v) {
                ++s[corner];
                ++listed;
            }
        }
    int sum = 0;
    for (int i = 0; i < v; ++i) {
        const int count = s[i];
        s[i] = sum;
        sum += count;
    }
    std::vector<int> fill(std::size_t(v), 0);
    for (int i = 0; i < t; ++i)
        for (int k = 0; k < 3; ++k) {
            const int corner = triangles[i].v[k];
            if (corner >= 0 && corner < v) l[s[corner] + fill[std::size_t(corner)]++] = i;
        }
    list.resize(listed);
    MeshAdjTris built(starts, list);
    adjacency.swap(built);
    meshDebugChannel().print("MeshAdjTris: %d vertices %d triangles %f\n", v, t, watch.elapsed());
}

}  // namespace vnGeom
