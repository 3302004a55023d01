// The split task on a 1,000,000-vertex mesh, one idle step at a time: the
// worst step and the number of steps, beside the whole adjacency, partition
// and extraction done in one go (goal: no step above a quarter of it). And
// the bytes the vertex-buffer manager and pool hold for a 100,000-triangle
// mesh, beside the raw sizes of its arrays (goal: at most 1.1 times).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Geom/vnGeomMeshSelect.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Render/Engine/vnRenShortIndices.h"
#include "Render/Engine/vnRenVBO.h"

namespace {

// Generates flat grid meshes in memory and takes two measurements on them, one of time and one of
// memory. The timing case runs a new split task to its end with a clock round each step, then does
// the same work again through the adjacency, partition and extraction calls on the same mesh. The
// memory case needs a current GL context and reads the growth of the one shared buffer pool across
// a single request to the buffer manager. The worst step is kept over all iterations, while the
// step count and the byte figures are those of the last.
double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Vertices lie one unit apart in the plane z = 0, row after row, so vertex (i, j) has index j *
// columns + i. A grid of 1000 by 1000 gives 2 x 999 x 999 = 1,996,002 triangles.
vn::Reference<vnGeom::CompactMesh> grid(int columns, int rows) {
    const int n = columns * rows;
    std::vector<float> points, normals(std::size_t(n) * 3, 0.0f);
    points.reserve(std::size_t(n) * 3);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) points.insert(points.end(), {float(i), float(j), 0.0f});
    for (int v = 0; v < n; ++v) normals[std::size_t(v) * 3 + 2] = 1.0f;
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            // With 1000 columns, i = 2 and j = 1 give a = 1002, b = 1003, c = 2002 and d = 2003.
            // Both triangles share the diagonal a-d and run counter-clockwise seen from +z, in
            // agreement with the normals.
            const int a = j * columns + i, b = a + 1, c = a + columns, d = c + 1;
            triangles.emplace_back(a, b, d);
            triangles.emplace_back(a, d, c);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n, points.data(), normals.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

void BM_SplitTaskSteps(benchmark::State& state) {
    vn::Reference<vnGeom::CompactMesh> mesh = grid(1000, 1000);
    double worst = 0, oneGo = 0;
    int steps = 0, runs = 0;
    for (auto _ : state) {
        vn::Reference<vnRen::MeshSplitTask> task(new vnRen::MeshSplitTask(mesh.get(), true, false, false));
        // Reset for each task, so the counter reports the steps of one split and not the sum over
        // the iterations.
        steps = 0;
        while (!task->done) {
            const auto start = std::chrono::steady_clock::now();
            task->run();
            worst = std::max(worst, seconds(start));
            ++steps;
        }
        const auto start = std::chrono::steady_clock::now();
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::MeshPartition partition(mesh.get(), &adjacency, 65535);
        // Keeps every extracted mesh alive until the clock has been read, so freeing them is not
        // part of the measured time.
        std::vector<vn::Reference<vnGeom::CompactMesh>> pieces;
        // The partition signals its end by leaving subset null, which is the only way out of this
        // loop.
        for (vn::Reference<vnGeom::MeshSubset> subset;;) {
            partition.next(subset);
            if (!subset) break;
            pieces.emplace_back(new vnGeom::CompactMesh);
            vnGeom::MeshExtract(*pieces.back(), *mesh, *subset);
        }
        oneGo += seconds(start);
        ++runs;
    }
    state.counters["worst_step_ms"] = 1e3 * worst;
    state.counters["steps"] = steps;
    state.counters["one_go_ms"] = 1e3 * oneGo / runs;
    state.counters["worst_step_over_one_go"] = worst / (oneGo / runs);
    state.SetLabel("1,000,000 vertices, strips on, remap off");
}
BENCHMARK(BM_SplitTaskSteps)->Unit(benchmark::kMillisecond)->Iterations(3);

akHost::HeadlessGLView* glView() {
    static akHost::HeadlessGLView* view = [] {
        // Mesa reads this variable when the context is made, so it has to be set before create().
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        auto* made = new akHost::HeadlessGLView;
        made->create(64, 64);
        return made;
    }();
    return view;
}

void BM_VBOMemory(benchmark::State& state) {
    if (!glView()->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    glView()->makeCurrent();
    vnRen::VBOPool::Limits limits;
    limits.maxCount = limits.maxTotalBytes = 2147483647;
    limits.maxSize = 23068672;
    vnRen::VBOPool::get().setLimits(limits);
    double held = 0, raw = 0;
    for (auto _ : state) {
        vn::Reference<vnGeom::CompactMesh> mesh = grid(225, 224);  // 100,128 triangles
        vn::list<vnRen::MeshAttribute> attributes;
        for (const char* name : {"vertices", "normals"}) {
            attributes.push_back(vnRen::MeshAttribute(name, 0, -1));
            attributes.back().array = mesh->findArray(name);
        }
        const std::int64_t before = vnRen::VBOPool::get().totalBytes;
        vnRen::VBOData* data = vnRen::MeshVBOMgr::get().getVBOData(mesh.get(), attributes, 0x22, "bench");
        held = double(vnRen::VBOPool::get().totalBytes - before) + 2.0 * data->shortTriangles.size();
        // Six floats a vertex and three 4-byte indices a triangle: 50,400 vertices make 1,209,600
        // bytes before the triangles are added.
        raw = 4.0 * (6.0 * mesh->getNumVertices()) + 12.0 * mesh->getNumTriangles();
        // Both figures are taken by now; the mesh is released before the collection, so the next
        // iteration reads its starting total after it.
        mesh = nullptr;
        vnRen::MeshVBOMgr::get().collectGarbage();
    }
    state.counters["held_bytes"] = held;
    state.counters["raw_bytes"] = raw;
    state.counters["held_over_raw"] = held / raw;
    state.SetLabel("100,128 triangles: GL buffers plus 16-bit indices vs positions, normals and triangles");
}
BENCHMARK(BM_VBOMemory)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
