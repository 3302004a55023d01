// The conversion of a document mesh to a half-edge mesh and back (with its
// triangle strips) beside the same work done with OpenMesh's add_vertex /
// add_face loop and the mesh library's strip builder called directly: same
// mesh, same run; "ratio" is ours over the peer's time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "Document/Fabrication/akDMAMeshConversion.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"

namespace {

// A torus of 2 * slices * stacks triangles.
vn::Reference<vnGeom::CompactMesh> torus(int slices, int stacks) {
    // The seam has no doubled vertices; the rings close through the indices alone.
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(slices * stacks));
    float* v = mesh->getVertices();
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            const double a = 2 * M_PI * i / slices, b = 2 * M_PI * j / stacks;
            // Vertex (i, j) sits at i * stacks + j, the numbering the triangles below rely on.
            float* p = v + 3 * (i * stacks + j);
            p[0] = float((3 + std::cos(b)) * std::cos(a));
            p[1] = float((3 + std::cos(b)) * std::sin(a));
            p[2] = float(std::sin(b));
        }
    mesh->setNumTriangles(2 * slices * stacks);
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            // Both directions wrap by modulo. With 1000 slices and 500 stacks the last cell, i =
            // 999 and j = 499, gets a = 499999, b = 499, c = 0 and d = 499500.
            const int a = i * stacks + j, b = ((i + 1) % slices) * stacks + j;
            const int c = ((i + 1) % slices) * stacks + (j + 1) % stacks, d = i * stacks + (j + 1) % stacks;
            *t++ = vnGeom::MeshTriangle(a, b, c);
            *t++ = vnGeom::MeshTriangle(a, c, d);
        }
    return mesh;
}

// The peer: OpenMesh's own loop there, the strip builder on a copy back.
void peer(const vnGeom::CompactMesh& mesh) {
    akDMA::HalfEdgeMesh h;
    // Keeps the handle of each vertex at its index in the document mesh, so a triangle's corner
    // numbers can be looked up directly.
    std::vector<akDMA::HalfEdgeMesh::VertexHandle> handles;
    const float* v = mesh.getVertices();
    for (int i = 0; i < mesh.getNumVertices(); ++i)
        handles.push_back(h.add_vertex(akDMA::HalfEdgeMesh::Point(v[3 * i], v[3 * i + 1], v[3 * i + 2])));
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const int* c = mesh.getTriangles()[t].v;
        h.add_face(handles[std::size_t(c[0])], handles[std::size_t(c[1])], handles[std::size_t(c[2])]);
    }
    // The input is const and shared by both sides, so the strips are built on a copy.
    vn::Reference<vnGeom::CompactMesh> back(new vnGeom::CompactMesh);
    *back = mesh;
    vnGeom::MeshAdjTris adjacency;
    // The adjacency has to be computed first, because the strip builder takes it as input.
    vnGeom::meshAdjTris(*back, adjacency);
    vnGeom::MeshTriStrip strips(back.get(), &adjacency);
    strips.run(128, false);
    // Reading the face count keeps the half-edge mesh in use although nothing else looks at it.
    benchmark::DoNotOptimize(h.n_faces());
}

void BM_MeshConversionThereAndBack(benchmark::State& state) {
    // The slices are fixed at 1000 and the argument sets the stacks: 1000000 / 2000 = 500, hence 2
    // * 1000 * 500 triangles.
    const vn::Reference<vnGeom::CompactMesh> mesh = torus(1000, int(state.range(0)) / 2000);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        {
            // The inner block ends before the clock is read, so freeing the half-edge mesh counts
            // on our side, just as the peer frees its own meshes before it returns.
            boost::shared_ptr<akDMA::HalfEdgeMesh> h = akDMA::toOpenMesh(mesh.get());
            // The compact mesh is a temporary that lives until the end of this statement, so its
            // release is timed as well.
            benchmark::DoNotOptimize(akDMA::toCompactMesh(*h).get());
        }
        const auto middle = Clock::now();
        peer(*mesh);
        const auto end = Clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        theirs += std::chrono::duration<double>(end - middle).count();
        // The framework is given only our part of the pass; the peer's part is reported through
        // the counters.
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    state.counters["triangles"] = mesh->getNumTriangles();
    state.counters["peer_ms"] = theirs / double(state.iterations()) * 1e3;
    // Both totals cover the same passes, so the number of iterations cancels out.
    state.counters["ratio"] = ours / theirs;
}

BENCHMARK(BM_MeshConversionThereAndBack)
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
