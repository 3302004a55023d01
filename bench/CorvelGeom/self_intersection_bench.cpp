// Self-intersection removal on two interpenetrating tori (about 10^4 and
// 10^5 triangles in all): the second torus is the first shifted and tilted,
// so the two cut each other along long curves. One case runs the stages in
// the driver's order and reports each stage's time as a counter (CPU ms of
// this thread per run, so other load on the machine does not count); the
// other runs the driver as a whole.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>

#include "ExternalLibraries/Corvel/geom/src/mesh-cleanup.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace {

using corvel::MyMesh;
using OpenMesh::Vec3d;

void add_torus(MyMesh& mesh, int nu, int nv, const Vec3d& shift, double tilt) {
    const double c = std::cos(tilt), s = std::sin(tilt);
    std::vector<MyMesh::VertexHandle> v;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double a = 2 * M_PI * i / nu, b = 2 * M_PI * j / nv;
            const double x = (1 + 0.4 * std::cos(b)) * std::cos(a), y = (1 + 0.4 * std::cos(b)) * std::sin(a),
                         z = 0.4 * std::sin(b);
            // A rotation about the x axis keeps the torus outward.
            v.push_back(mesh.add_vertex(Vec3d(x, c * y - s * z, s * y + c * z) + shift));
        }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>((i % nu) * nv + j % nv)]; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
}

// nu x nv quads per torus: 4 * nu * nv triangles in all.
MyMesh two_tori(int nu, int nv) {
    MyMesh mesh;
    add_torus(mesh, nu, nv, Vec3d(0, 0, 0), 0);
    add_torus(mesh, nu, nv, Vec3d(0.37, 0.21, 0.05), 0.3);
    return mesh;
}

double thread_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

double ms_since(double& start) {
    const double now = thread_ms();
    const double ms = now - start;
    start = now;
    return ms;
}

void BM_StagesOnTwoTori(benchmark::State& state) {
    const int nu = static_cast<int>(state.range(0)), nv = static_cast<int>(state.range(1));
    const char* names[] = {"prep_ms",    "search_ms", "retri_ms", "paths_ms",
                           "patches_ms", "depths_ms", "stitch_ms"};
    double totals[7] = {};
    std::size_t records = 0, faces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MyMesh mesh = two_tori(nu, nv);
        state.ResumeTiming();
        double t = thread_ms();
        const auto box = corvel::mesh_bounding_box(mesh);
        corvel::flip_large_angles(mesh, 179.0, 10);
        corvel::collapse_tiny_edges(mesh, 1e-8 * corvel::length(box.max - box.min));
        corvel::remove_fins(mesh);
        totals[0] += ms_since(t);
        std::vector<corvel::EFIntersection> list = corvel::find_intersections(mesh);
        totals[1] += ms_since(t);
        corvel::retriangulate_cut_faces(mesh, list);
        totals[2] += ms_since(t);
        std::vector<corvel::PathType> paths;
        corvel::find_intersection_paths(paths, mesh, list);
        totals[3] += ms_since(t);
        std::vector<corvel::PatchInfo> patches;
        corvel::find_patches(patches, mesh, list);
        totals[4] += ms_since(t);
        corvel::classify_patches(mesh, list, patches, 0);
        corvel::delete_negative_patches(mesh);
        totals[5] += ms_since(t);
        corvel::stitch_patches(mesh);
        corvel::remove_intersection_properties(mesh);
        totals[6] += ms_since(t);
        records = list.size();
        faces = mesh.n_faces();
    }
    for (int i = 0; i < 7; ++i) state.counters[names[i]] = benchmark::Counter(totals[i] / state.iterations());
    state.counters["triangles_in"] = 4.0 * nu * nv;
    state.counters["records"] = static_cast<double>(records);
    state.counters["triangles_out"] = static_cast<double>(faces);
}

void BM_DriverOnTwoTori(benchmark::State& state) {
    const int nu = static_cast<int>(state.range(0)), nv = static_cast<int>(state.range(1));
    double volume = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MyMesh mesh = two_tori(nu, nv);
        state.ResumeTiming();
        corvel::remove_self_intersections(mesh, 0, false);
        state.PauseTiming();
        volume = corvel::mesh_volume(mesh);
        state.ResumeTiming();
    }
    state.counters["triangles_in"] = 4.0 * nu * nv;
    state.counters["volume"] = volume;
}

// 100 x 25 and 250 x 100 quads per torus: 10^4 and 10^5 triangles.
BENCHMARK(BM_StagesOnTwoTori)->Args({100, 25})->Args({250, 100})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverOnTwoTori)->Args({100, 25})->Args({250, 100})->Unit(benchmark::kMillisecond);

}  // namespace
