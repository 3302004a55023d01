// Growing an Array<MeshTriangle> one element at a time to n elements and
// copying it, beside std::vector doing the same; each case reports its time
// per run and the ratio to the vector in the same run.

#include "Geom/vnGeomMesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kCount = 1000000;

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Geometric growth as a caller that appends would do it with Array, which
// sizes exactly on every resize.
double growArray(int n) {
    auto start = std::chrono::steady_clock::now();
    vnGeom::Array<vnGeom::MeshTriangle> triangles;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        if (used == triangles.size()) triangles.resize(used < 8 ? 8 : used * 2);
        triangles.writeData()[used++] = vnGeom::MeshTriangle(i, i + 1, i + 2);
    }
    triangles.resize(used);
    vnGeom::Array<vnGeom::MeshTriangle> copy(triangles);
    benchmark::DoNotOptimize(copy.readData());
    return seconds(start);
}

double growVector(int n) {
    auto start = std::chrono::steady_clock::now();
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int i = 0; i < n; ++i) triangles.push_back(vnGeom::MeshTriangle(i, i + 1, i + 2));
    std::vector<vnGeom::MeshTriangle> copy(triangles);
    benchmark::DoNotOptimize(copy.data());
    return seconds(start);
}

void BM_GrowAndCopy(benchmark::State& state) {
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ours += growArray(kCount);
        peer += growVector(kCount);
    }
    const double runs = double(state.iterations());
    state.counters["array_ms"] = 1e3 * ours / runs;
    state.counters["vector_ms"] = 1e3 * peer / runs;
    state.counters["ratio_array_to_vector"] = ours / peer;
}
BENCHMARK(BM_GrowAndCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Exact one-step growth (resize by one each time) shows the cost of a caller
// that does not grow geometrically; kept small because it is quadratic.
void BM_GrowByOneSmall(benchmark::State& state) {
    const int n = int(state.range(0));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        vnGeom::Array<vnGeom::MeshTriangle> triangles;
        for (int i = 0; i < n; ++i) {
            triangles.resize(i + 1);
            triangles.writeData()[i] = vnGeom::MeshTriangle(i, i, i);
        }
        benchmark::DoNotOptimize(triangles.readData());
        ours += seconds(start);
        peer += growVector(n);
    }
    state.counters["ratio_array_to_vector"] = ours / peer;
}
BENCHMARK(BM_GrowByOneSmall)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
