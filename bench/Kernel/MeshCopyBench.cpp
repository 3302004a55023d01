// Copying a kernel mesh of 100,352 triangles (a 224 x 224 grid of split
// squares) beside building the same triangles as the mesh library's
// topological mesh. "vs_topomesh" is the copy's time over the build's;
// "vs_topomesh_freed" counts freeing the copy and the built mesh too.

#include "MeshSupport.h"

#include "Geom/vnGeomTopoMesh.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_mesh.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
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

void BM_MeshCopy(benchmark::State& state) {
    nk_init();
    const kt::MeshSpec spec = kt::grid_triangles(kSide);
    const std::vector<std::array<int, 3>> triangles = corners(spec);
    nk_mesh* source = kt::build_mesh(spec);
    if (!source) {
        state.SkipWithError("mesh not built");
        return;
    }
    double copy = 0, copy_freed = 0, build = 0, build_freed = 0;
    int faces = 0;
    std::vector<vnGeom::TopoMeshVertex> vertices(spec.points.size());
    for (auto _ : state) {
        auto t0 = Clock::now();
        void* c = nk_ob_copy(source);
        auto t1 = Clock::now();
        nk_ob_free(&c);
        auto t2 = Clock::now();
        auto mesh = std::make_unique<vnGeom::TopoMesh>();
        for (std::size_t i = 0; i < spec.points.size(); ++i)
            vertices[i] = mesh->addVertex({spec.points[i][0], spec.points[i][1], spec.points[i][2]});
        for (const auto& t : triangles) mesh->addTriangle(vertices[t[0]], vertices[t[1]], vertices[t[2]]);
        auto t3 = Clock::now();
        faces = mesh->getNumFaces();
        mesh.reset();
        auto t4 = Clock::now();
        copy += seconds(t0, t1), copy_freed += seconds(t0, t2);
        build += seconds(t2, t3), build_freed += seconds(t2, t4);
    }
    state.counters["triangles"] = static_cast<double>(triangles.size());
    state.counters["topomesh_faces"] = faces;
    state.counters["vs_topomesh"] = build > 0 ? copy / build : 0;
    state.counters["vs_topomesh_freed"] = build_freed > 0 ? copy_freed / build_freed : 0;
    void* raw = source;
    nk_ob_free(&raw);
}

}  // namespace

BENCHMARK(BM_MeshCopy)->Unit(benchmark::kMillisecond)->Iterations(10);
