// The repair of a block of n x n x n touching cubes, corners welded by
// place as plans reads a model, into the solid they make (their touching
// faces go, the block is then clean), beside the check of the same solid
// written as one box whose sides carry the same n x n squares. The cubes
// have 12 n^3 triangles, the box 12 n^2; "triangles_per_second" (of
// processor time) reads the growth: near-linear keeps it level from n = 8 to
// n = 16.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Geom/vnGeomMesh.h"

namespace {

using Quad = std::array<int, 4>;

vn::Reference<vnGeom::CompactMesh> meshOf(int n, const std::vector<Quad>& quads) {
    const int side = n + 1;
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(side * side * side));
    float* v = mesh->getVertices();
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            for (int z = 0; z < side; ++z) {
                float* p = v + 3 * ((x * side + y) * side + z);
                p[0] = float(x), p[1] = float(y), p[2] = float(z);
            }
    mesh->setNumTriangles(int(2 * quads.size()));
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (const Quad& q : quads) {
        *t++ = vnGeom::MeshTriangle(q[0], q[1], q[2]);
        *t++ = vnGeom::MeshTriangle(q[0], q[2], q[3]);
    }
    return mesh;
}

// A unit cube's six faces at cell (x, y, z), counter-clockwise from outside.
void cubeFaces(int n, int x, int y, int z, std::vector<Quad>& quads, bool inner) {
    const int side = n + 1;
    auto at = [&](int i, int j, int k) { return ((x + i) * side + (y + j)) * side + (z + k); };
    const int c[8] = {at(0, 0, 0), at(1, 0, 0), at(1, 1, 0), at(0, 1, 0),
                      at(0, 0, 1), at(1, 0, 1), at(1, 1, 1), at(0, 1, 1)};
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};
    // Which neighbour each face looks at: -z, +z, -y, +y, +x, -x.
    const int step[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (int f = 0; f < 6; ++f) {
        const int nx = x + step[f][0], ny = y + step[f][1], nz = z + step[f][2];
        const bool outside = nx < 0 || ny < 0 || nz < 0 || nx >= n || ny >= n || nz >= n;
        if (inner || outside)
            quads.push_back({c[faces[f][0]], c[faces[f][1]], c[faces[f][2]], c[faces[f][3]]});
    }
}

vn::Reference<vnGeom::CompactMesh> block(int n, bool cubes) {
    std::vector<Quad> quads;
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            for (int z = 0; z < n; ++z) cubeFaces(n, x, y, z, quads, cubes);
    return meshOf(n, quads);
}

void repairOf(benchmark::State& state, bool cubes) {
    const int n = int(state.range(0));
    const vn::Reference<vnGeom::CompactMesh> model = block(n, cubes);
    bool mended = false;
    for (auto _ : state) {
        state.PauseTiming();
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
        *mesh = *model;
        state.ResumeTiming();
        if (!akDMA::repairImportedMesh(mesh.get(), &mended)) state.SkipWithError("the repair refused it");
        benchmark::DoNotOptimize(mesh->getNumTriangles());
    }
    if (mended != cubes) state.SkipWithError(cubes ? "the cubes were not joined" : "the box was changed");
    state.counters["triangles"] = double(model->getNumTriangles());
    state.counters["triangles_per_second"] =
        benchmark::Counter(double(model->getNumTriangles()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BlockOfTouchingCubes(benchmark::State& state) { repairOf(state, true); }
void BM_TheSameSolidAsOneBox(benchmark::State& state) { repairOf(state, false); }

BENCHMARK(BM_BlockOfTouchingCubes)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TheSameSolidAsOneBox)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
