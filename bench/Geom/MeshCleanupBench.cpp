// The manifold test, the duplicate search and the bounding box on stlcmd
// tori of 250 k, 500 k and 1 M triangles, with no pool and a pool of 4,
// beside an std::unordered_map edge count and an std::sort of sorted
// triangle keys on the same mesh in the same run; and the manifold test on
// one vertex with a 4096-triangle fan.

#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomSTL.h"

#include "Base/vnThreadPool.h"
#include "Base/vnThreadedAlg.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace {

// Reads the steady clock, which cannot step backwards, so a difference is never negative. The
// result is in seconds; report() turns the sums into milliseconds.
double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A welded torus of segments × sections × 2 triangles, read once per size.
vnGeom::CompactMesh& torus(int triangles) {
    // Generated tori stay here until the process exits, keyed by triangle count, so the reference
    // handed out stays valid across benchmarks.
    static std::map<int, vn::Reference<vnGeom::CompactMesh>> meshes;
    // A size asked for the first time gets an empty reference, which the test below takes as the
    // sign to generate the mesh.
    auto& mesh = meshes[triangles];
    if (!mesh) {
        // The product must come out exact: 250000 gives 500 × 250 × 2, 500000 gives 1000 × 250 × 2
        // and 1000000 gives 1000 × 500 × 2. A count that 2 × segments does not divide would be
        // rounded down to a smaller mesh.
        const int segments = triangles == 250000 ? 500 : 1000;
        const int sections = triangles / (2 * segments);
        // The process id keeps two runs at the same time from writing over each other's file.
        const std::string path =
            (std::filesystem::temp_directory_path() / ("torus-bench-" + std::to_string(::getpid()) + ".stl"))
                .string();
        const std::string command = "stl_torus -s " + std::to_string(segments) + " -c " +
                                    std::to_string(sections) + " '" + path + "'";
        // The command goes through the shell, so stl_torus must be on the path. Without a mesh
        // there is nothing to measure, hence the abort rather than an error return.
        if (std::system(command.c_str()) != 0) std::abort();
        mesh = new vnGeom::CompactMesh;
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(path.c_str())))) std::abort();
        std::filesystem::remove(path);
    }
    return *mesh;
}

// Makes a pool the global one for the length of a scope. One thread or fewer creates no pool and
// sets the global pointer to null.
struct PoolScope {
    explicit PoolScope(int threads) : pool(threads > 1 ? new vnThread::Pool(threads) : nullptr) {
        vnUtil::setThreadPool(pool.get());
    }
    // The destructor body runs before the member is destroyed, so the global pointer is cleared
    // while the pool still exists.
    ~PoolScope() { vnUtil::setThreadPool(nullptr); }
    std::unique_ptr<vnThread::Pool> pool;
};

// The peer of the manifold test: how many edges three or more triangles share.
int unorderedEdgeCount(const vnGeom::CompactMesh& mesh) {
    std::unordered_map<std::uint64_t, int> uses;
    // A closed mesh has 1.5 edges per triangle, so room for two per triangle avoids rehashing
    // during the count.
    uses.reserve(std::size_t(mesh.getNumTriangles()) * 2);
    const vnGeom::MeshTriangle* t = mesh.getTriangles();
    for (int i = 0; i < mesh.getNumTriangles(); ++i)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = std::uint32_t(t[i].v[k]), b = std::uint32_t(t[i].v[(k + 1) % 3]);
            // The smaller index goes in the upper half, so both directions of an edge share one
            // key: 5→3 and 3→5 both become (3 << 32) | 5.
            ++uses[(std::uint64_t(std::min(a, b)) << 32) | std::max(a, b)];
        }
    int bad = 0;
    // Adds one per edge whatever its surplus: an edge with five triangles counts once, and border
    // edges with a single use are left out.
    for (const auto& entry : uses) bad += entry.second > 2;
    return bad;
}

// The peer of the duplicate search.
int sortedKeyDuplicates(const vnGeom::CompactMesh& mesh) {
    std::vector<std::array<int, 3>> keys(std::size_t(mesh.getNumTriangles()));
    const vnGeom::MeshTriangle* t = mesh.getTriangles();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        keys[i] = {t[i].v[0], t[i].v[1], t[i].v[2]};
        // Sorting the corners makes the key independent of winding and of the starting corner: (7,
        // 2, 5) and (5, 7, 2) both become {2, 5, 7}.
        std::sort(keys[i].begin(), keys[i].end());
    }
    std::sort(keys.begin(), keys.end());
    int duplicates = 0;
    // Equal keys are neighbours after the sort, so a triangle present m times adds m - 1: three
    // copies count as two duplicates. An empty mesh gives 0.
    for (std::size_t i = 1; i < keys.size(); ++i) duplicates += keys[i] == keys[i - 1];
    return duplicates;
}

// Takes seconds summed over the iterations. The ratio needs no division by the runs because both
// sums cover the same ones; below 1 means our code was faster.
void report(benchmark::State& state, double ours, double peer) {
    const double runs = double(state.iterations());
    state.counters["ours_ms"] = 1e3 * ours / runs;
    state.counters["peer_ms"] = 1e3 * peer / runs;
    state.counters["ratio_ours_to_peer"] = ours / peer;
}

void BM_Manifold(benchmark::State& state) {
    // The mesh is fetched ahead of the loop, so generating and reading it falls outside the
    // measured time.
    vnGeom::CompactMesh& mesh = torus(int(state.range(0)));
    PoolScope pool(int(state.range(1)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The adjacency is built inside the timed part because the peer also starts from the bare
        // mesh. It is a new object in each iteration, so no earlier result can be reused.
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(mesh, adjacency);
        vnGeom::ManifoldReport manifold;
        vnGeom::meshManifold(mesh, adjacency, manifold);
        benchmark::DoNotOptimize(manifold.badEdges.size());
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(unorderedEdgeCount(mesh));
        peer += seconds(start);
    }
    report(state, ours, peer);
}

void BM_DuplicateTris(benchmark::State& state) {
    vnGeom::CompactMesh& mesh = torus(int(state.range(0)));
    PoolScope pool(int(state.range(1)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        vnGeom::DuplicateTris duplicates;
        // Both this search and its peer leave the mesh unchanged, so successive iterations see the
        // same input.
        benchmark::DoNotOptimize(vnGeom::meshDuplicateTris(&mesh, duplicates));
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sortedKeyDuplicates(mesh));
        peer += seconds(start);
    }
    report(state, ours, peer);
}

// Beside a plain loop over the positions on the calling thread.
void BM_BoundingBox(benchmark::State& state) {
    vnGeom::CompactMesh& mesh = torus(int(state.range(0)));
    PoolScope pool(int(state.range(1)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        vnGeom::BoundingBox box;
        vnGeom::meshBoundingBox(mesh, box);
        benchmark::DoNotOptimize(box.min[0]);
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        const float* p = mesh.getVertices();
        // Seeding both corners from vertex 0 needs no infinite start values, but does need a mesh
        // with at least one vertex.
        float lo[3] = {p[0], p[1], p[2]}, hi[3] = {p[0], p[1], p[2]};
        for (int i = 0; i < mesh.getNumVertices(); ++i)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[3 * i + k]);
                hi[k] = std::max(hi[k], p[3 * i + k]);
            }
        benchmark::DoNotOptimize(lo[0] + hi[0]);
        peer += seconds(start);
    }
    report(state, ours, peer);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int n : {250000, 500000, 1000000})
        for (int threads : {1, 4}) b->Args({n, threads});
    // Real time is used because the calling thread's CPU time would leave out work done on pool
    // threads. It spans our half and the peer's half together, so the separate costs are in the
    // counters.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Manifold)->Apply(Sizes);
BENCHMARK(BM_DuplicateTris)->Apply(Sizes);
BENCHMARK(BM_BoundingBox)->Apply(Sizes);

// One vertex in the middle of a closed fan of 4096 triangles.
void BM_ManifoldWideFan(benchmark::State& state) {
    const int n = 4096;
    // Vertex 0 is the hub at the origin; the rim takes indices 1 to 4096.
    std::vector<float> positions = {0, 0, 0};
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int i = 0; i < n; ++i) {
        positions.insert(positions.end(),
                         {float(std::cos(2 * M_PI * i / n)), float(std::sin(2 * M_PI * i / n)), 0});
        // The modulo closes the fan: the last triangle, i = 4095, is (0, 4096, 1). Each spoke then
        // belongs to two triangles and each rim edge to one, so the peer finds no edge above two.
        triangles.emplace_back(0, 1 + i, 1 + (i + 1) % n);
    }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
    // The count is in vertices, not floats: the hub and 4096 rim points make 4097.
    mesh->setVertices(n + 1, positions.data());
    mesh->setTriangles(n, triangles.data());
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::ManifoldReport manifold;
        vnGeom::meshManifold(*mesh, adjacency, manifold);
        benchmark::DoNotOptimize(manifold.badVertices.setCount);
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(unorderedEdgeCount(*mesh));
        peer += seconds(start);
    }
    report(state, ours, peer);
}
BENCHMARK(BM_ManifoldWideFan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
