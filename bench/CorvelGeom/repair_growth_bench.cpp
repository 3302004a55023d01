// The repair's time as a model grows: prepare_mesh (the clean-up of every
// imported model that needs mending) on a flat comb of long, thin triangles
// and on two overlapping boxes whose faces cross along two curves, each at
// two sizes. The comb's teeth grow longer with it, so its triangles grow
// thinner too; the boxes' faces are finer grids. us_per_triangle (thread CPU
// time) staying near one value across the sizes is near-linear growth, with
// the shape of the triangles left out of it.
#include <benchmark/benchmark.h>

#include <time.h>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "support/shapes.h"

namespace {

using corvel::MyMesh;

MyMesh half_edge(const shapes::Mesh& m) {
    MyMesh mesh;
    std::vector<MyMesh::VertexHandle> v;
    for (const shapes::Point3& p : m.vertices)
        v.push_back(mesh.add_vertex(OpenMesh::Vec3d(p[0], p[1], p[2])));
    for (const auto& t : m.triangles)
        mesh.add_face(v[static_cast<std::size_t>(t[0])], v[static_cast<std::size_t>(t[1])],
                      v[static_cast<std::size_t>(t[2])]);
    return mesh;
}

// The cube from lo to lo + size, each face a grid of n x n cells.
shapes::Mesh grid_box(const shapes::Point3& lo, double size, int n) {
    shapes::Mesh m;
    // Per face: an origin corner and two edge directions, outward by u x v.
    const double faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0},
                                {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1, 1, 0, 0},
                                {0, 0, 0, 0, 0, 1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
    for (const auto& f : faces) {
        const int base = static_cast<int>(m.vertices.size());
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                shapes::Point3 p;
                for (int a = 0; a < 3; ++a)
                    p[static_cast<std::size_t>(a)] =
                        lo[static_cast<std::size_t>(a)] + size * (f[a] + (f[3 + a] * i + f[6 + a] * j) / n);
                m.vertices.push_back(p);
            }
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const int a = base + i * (n + 1) + j, b = a + n + 1;
                m.triangles.push_back({a, b, b + 1});
                m.triangles.push_back({a, b + 1, a + 1});
            }
    }
    return m;
}

shapes::Mesh joined(shapes::Mesh a, const shapes::Mesh& b) {
    const int base = static_cast<int>(a.vertices.size());
    a.vertices.insert(a.vertices.end(), b.vertices.begin(), b.vertices.end());
    for (const auto& t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    return a;
}

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void run(benchmark::State& state, const shapes::Mesh& model) {
    const MyMesh start = half_edge(model);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MyMesh mesh = start;
        state.ResumeTiming();
        const double t = thread_seconds();
        corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4);
        cpu += thread_seconds() - t;
        benchmark::DoNotOptimize(mesh.n_faces());
    }
    const double triangles = static_cast<double>(model.triangles.size());
    state.counters["triangles"] = triangles;
    state.counters["us_per_triangle"] = 1e6 * cpu / static_cast<double>(state.iterations()) / triangles;
}

// teeth teeth 0.2 wide, one every half inch, as long as the spine.
void BM_RepairComb(benchmark::State& state) {
    const int teeth = static_cast<int>(state.range(0));
    run(state, shapes::comb(teeth, 0.5 * teeth, 0.2, 0.5 * teeth - 1, 0.92));
}
BENCHMARK(BM_RepairComb)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two 1-unit boxes overlapping by a third along each axis.
void BM_RepairTwoOverlappingBoxes(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    run(state, joined(grid_box({0, 0, 0}, 1, n), grid_box({0.67, 0.61, 0.63}, 1, n)));
}
BENCHMARK(BM_RepairTwoOverlappingBoxes)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
