// Soup repair on torus soups (every triangle on its own vertices, as an
// imported form arrives): build with welding and crack closing, manifoldify,
// convert back. Sizes from 10^4 to 10^6 triangles; the fitted complexity
// shows whether the time per triangle stays flat.
#include <benchmark/benchmark.h>

#include <cmath>

#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"

using namespace corvel;

namespace {

MyMesh torus_soup(int triangles) {
    const int nv = std::max(3, static_cast<int>(std::sqrt(triangles / 4.0)));
    const int nu = std::max(3, triangles / (2 * nv));
    auto point = [&](int i, int j) {
        const double u = 2 * M_PI * (i % nu) / nu, v = 2 * M_PI * (j % nv) / nv;
        return OpenMesh::Vec3d((2 + 0.7 * std::cos(v)) * std::cos(u), (2 + 0.7 * std::cos(v)) * std::sin(u),
                               0.7 * std::sin(v));
    };
    MyMesh mesh;
    auto add = [&](const OpenMesh::Vec3d& a, const OpenMesh::Vec3d& b, const OpenMesh::Vec3d& c) {
        mesh.add_face(mesh.add_vertex(a), mesh.add_vertex(b), mesh.add_vertex(c));
    };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            add(point(i, j), point(i + 1, j), point(i + 1, j + 1));
            add(point(i, j), point(i + 1, j + 1), point(i, j + 1));
        }
    return mesh;
}

void BM_SoupRepair(benchmark::State& state) {
    const MyMesh input = torus_soup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        MyMesh out;
        NonManifoldMesh soup(input, 1e-8, 1e-4);
        soup.manifoldify(false);
        soup.to_mesh(out, false);
        benchmark::DoNotOptimize(out.n_faces());
    }
    state.SetComplexityN(static_cast<benchmark::IterationCount>(input.n_faces()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.n_faces()));
    state.counters["us_per_triangle"] = benchmark::Counter(
        static_cast<double>(input.n_faces()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
BENCHMARK(BM_SoupRepair)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
