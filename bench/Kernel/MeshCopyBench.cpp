// Copying a kernel mesh of 100,352 triangles (a 224 x 224 grid of split
// squares) beside building the same triangles as the mesh library's
// topological mesh. "vs_topomesh" is the median copy over the median build;
// "vs_topomesh_freed" counts freeing the copy and the built mesh too. Each
// side runs once untimed first, so that neither pays for growing the heap the
// other then reuses. The copy makes about half a million small blocks
// through the kernel's memory hooks, where the topological mesh carves its
// elements from 1 MiB pools; the second run installs size-class free lists
// as the kernel's hooks (as a host may) to show the copy's own cost apart
// from the system allocator's. "blocks_vs_topomesh" times the copy's blocks
// alone, allocated and zeroed through the same hooks, over the build.

#include "MeshSupport.h"

#include "Geom/vnGeomTopoMesh.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_mesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 224;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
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

// The sizes of the blocks a copy of the mesh asks the hooks for, in the
// order it asks: the three position tables, the mesh record, each vertex and
// its edge array, each edge and its face array, each face.
std::vector<std::size_t> copy_blocks(const kt::MeshSpec& spec) {
    std::vector<int> edge_count(spec.points.size()), face_count(spec.edges.size());
    for (const auto& e : spec.edges) ++edge_count[e[0]], ++edge_count[e[1]];
    for (const auto& f : spec.faces)
        for (int k : f.edge) ++face_count[k];
    const std::size_t pair = 2 * sizeof(void*);
    std::vector<std::size_t> sizes = {pair * spec.points.size(), pair * spec.edges.size(),
                                      pair * spec.faces.size(), sizeof(nk_mesh)};
    for (int n : edge_count) sizes.push_back(sizeof(nk_meshvertex)), sizes.push_back(8 * ((n + 7) / 8 * 8));
    for (int n : face_count) sizes.push_back(sizeof(nk_meshedge)), sizes.push_back(8 * ((n + 1) / 2 * 2));
    for (std::size_t i = 0; i < spec.faces.size(); ++i) sizes.push_back(sizeof(nk_meshface));
    return sizes;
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
    std::vector<double> copy, copy_freed, build, build_freed;
    int faces = 0;
    // The two run in separate loops, so that neither meets the heap in the
    // state the other's frees leave it in; each frees its result outside the
    // build or copy time and inside its freed time.
    auto copy_once = [&](bool timed) {
        auto t0 = Clock::now();
        void* c = nk_ob_copy(source);
        auto t1 = Clock::now();
        nk_ob_free(&c);
        auto t2 = Clock::now();
        if (timed) copy.push_back(seconds(t0, t1)), copy_freed.push_back(seconds(t0, t2));
    };
    copy_once(false);
    for (auto _ : state) copy_once(true);
    // The same blocks through the same hooks, zeroed as records are and
    // nothing else: what the copy cannot go below while each record and
    // array is its own block.
    const std::vector<std::size_t> sizes = copy_blocks(spec);
    std::vector<void*> blocks(sizes.size());
    std::vector<double> alone;
    for (int round = 0; round <= static_cast<int>(state.iterations()); ++round) {
        auto t0 = Clock::now();
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            blocks[i] = nk_malloc_hook(sizes[i]);
            if (blocks[i]) std::memset(blocks[i], 0, sizes[i]);
        }
        auto t1 = Clock::now();
        for (std::size_t i = 0; i < sizes.size(); ++i) nk_free_hook(&blocks[i], sizes[i]);
        if (round > 0) alone.push_back(seconds(t0, t1));
    }
    void* raw = source;
    nk_ob_free(&raw);
    nk_malloc_hook = old_malloc;
    nk_free_hook = old_free;
    pool = nullptr;
    local.reset();
    std::vector<vnGeom::TopoMeshVertex> vertices(spec.points.size());
    auto build_once = [&](bool timed) {
        auto t0 = Clock::now();
        auto mesh = std::make_unique<vnGeom::TopoMesh>();
        for (std::size_t k = 0; k < spec.points.size(); ++k)
            vertices[k] = mesh->addVertex({spec.points[k][0], spec.points[k][1], spec.points[k][2]});
        for (const auto& t : triangles) mesh->addTriangle(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
        auto t1 = Clock::now();
        faces = mesh->getNumFaces();
        mesh.reset();
        auto t2 = Clock::now();
        if (timed) build.push_back(seconds(t0, t1)), build_freed.push_back(seconds(t0, t2));
    };
    build_once(false);
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) build_once(true);
    state.counters["triangles"] = static_cast<double>(triangles.size());
    state.counters["topomesh_faces"] = faces;
    const double c = median(copy), cf = median(copy_freed), b = median(build), bf = median(build_freed);
    state.counters["vs_topomesh"] = b > 0 ? c / b : 0;
    state.counters["vs_topomesh_freed"] = bf > 0 ? cf / bf : 0;
    state.counters["copy_ms"] = 1e3 * c;
    state.counters["build_ms"] = 1e3 * b;
    state.counters["blocks_ms"] = 1e3 * median(alone);
    state.counters["blocks_vs_topomesh"] = b > 0 ? median(alone) / b : 0;
}

}  // namespace

BENCHMARK(BM_MeshCopy)
    ->ArgName("pooled_hooks")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
