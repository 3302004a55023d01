// Copying a kernel mesh of 100,352 triangles (a 224 x 224 grid of split
// squares) beside building the same triangles as the mesh library's
// topological mesh. "vs_topomesh" is the copy's time over the build's;
// "vs_topomesh_freed" counts freeing the copy and the built mesh too. The
// copy makes about half a million small blocks through the kernel's memory
// hooks, where the topological mesh carves its elements from 1 MiB pools; the
// second run installs size-class free lists as the kernel's hooks (as a host
// may) to show the copy's own cost apart from the system allocator's.

#include "MeshSupport.h"

#include "Geom/vnGeomTopoMesh.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_mesh.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 224;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The corners of each face, as the topological mesh takes them.
std::vector<std::array<int, 3>> corners(const kt::MeshSpec& spec) {
    std::vector<std::array<int, 3>> all;
    for (const auto& f : spec.faces) {
        std::array<int, 3> c{};
        for (int k = 0; k < 3; ++k) c[k] = spec.edges[f.edge[k]][f.reverse[k] ? 1 : 0];
        all.push_back(c);
    }
    return all;
}

// Free lists of 16-byte size classes up to 256 bytes, carved from 1 MiB
// chunks; larger blocks go to malloc.
struct Pool {
    static constexpr std::size_t kChunk = 1 << 20, kClasses = 16;
    std::vector<void*> chunks;
    void* free_list[kClasses] = {};
    char* cursor = nullptr;
    std::size_t left = 0;
    ~Pool() {
        for (void* c : chunks) std::free(c);
    }
};
Pool* pool = nullptr;

void* pool_malloc(std::size_t bytes) {
    const std::size_t k = (bytes + 15) / 16;
    if (bytes == 0 || k > Pool::kClasses) return std::malloc(bytes ? bytes : 1);
    if (void* block = pool->free_list[k - 1]) {
        pool->free_list[k - 1] = *static_cast<void**>(block);
        return block;
    }
    if (pool->left < 16 * k) {
        pool->cursor = static_cast<char*>(std::malloc(Pool::kChunk));
        if (!pool->cursor) return nullptr;
        pool->chunks.push_back(pool->cursor);
        pool->left = Pool::kChunk;
    }
    void* block = pool->cursor;
    pool->cursor += 16 * k, pool->left -= 16 * k;
    return block;
}

void pool_free(void** block, std::size_t bytes) {
    if (!block || !*block) return;
    const std::size_t k = (bytes + 15) / 16;
    if (bytes == 0 || k > Pool::kClasses) {
        std::free(*block);
    } else {
        *static_cast<void**>(*block) = pool->free_list[k - 1];
        pool->free_list[k - 1] = *block;
    }
    *block = nullptr;
}

void BM_MeshCopy(benchmark::State& state) {
    nk_init();
    auto local = std::make_unique<Pool>();
    const nk_malloc_fn old_malloc = nk_malloc_hook;
    const nk_free_fn old_free = nk_free_hook;
    if (state.range(0)) {
        pool = local.get();
        nk_malloc_hook = pool_malloc;
        nk_free_hook = pool_free;
    }
    const kt::MeshSpec spec = kt::grid_triangles(kSide);
    const std::vector<std::array<int, 3>> triangles = corners(spec);
    nk_mesh* source = kt::build_mesh(spec);
    if (!source) {
        state.SkipWithError("mesh not built");
        return;
    }
    double copy = 0, copy_freed = 0, build = 0, build_freed = 0;
    int faces = 0;
    // The two run in separate loops, so that neither meets the heap in the
    // state the other's frees leave it in.
    for (auto _ : state) {
        auto t0 = Clock::now();
        void* c = nk_ob_copy(source);
        auto t1 = Clock::now();
        nk_ob_free(&c);
        auto t2 = Clock::now();
        copy += seconds(t0, t1), copy_freed += seconds(t0, t2);
    }
    void* raw = source;
    nk_ob_free(&raw);
    nk_malloc_hook = old_malloc;
    nk_free_hook = old_free;
    pool = nullptr;
    local.reset();
    std::vector<vnGeom::TopoMeshVertex> vertices(spec.points.size());
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        auto t2 = Clock::now();
        auto mesh = std::make_unique<vnGeom::TopoMesh>();
        for (std::size_t k = 0; k < spec.points.size(); ++k)
            vertices[k] = mesh->addVertex({spec.points[k][0], spec.points[k][1], spec.points[k][2]});
        for (const auto& t : triangles) mesh->addTriangle(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
        auto t3 = Clock::now();
        faces = mesh->getNumFaces();
        mesh.reset();
        auto t4 = Clock::now();
        build += seconds(t2, t3), build_freed += seconds(t2, t4);
    }
    state.counters["triangles"] = static_cast<double>(triangles.size());
    state.counters["topomesh_faces"] = faces;
    state.counters["vs_topomesh"] = build > 0 ? copy / build : 0;
    state.counters["vs_topomesh_freed"] = build_freed > 0 ? copy_freed / build_freed : 0;
    state.counters["copy_ms"] = 1e3 * copy / static_cast<double>(state.iterations());
    state.counters["build_ms"] = 1e3 * build / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_MeshCopy)
    ->ArgName("pooled_hooks")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
