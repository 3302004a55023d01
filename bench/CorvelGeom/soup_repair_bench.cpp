// Soup repair on torus soups (every triangle on its own vertices, as an
// imported form arrives): build with welding and crack closing, manifoldify,
// convert back. Sizes from 10^4 to 10^6 triangles; the fitted complexity
// shows whether the time per triangle stays flat. Beside it, the same soup
// through CGAL's soup repair, orientation and conversion to a Surface_mesh,
// thread CPU time each, in one run.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Surface_mesh.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <array>
#include <cmath>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"

using namespace corvel;

namespace {

// Builds a torus whose triangle count only approximates the request, since both grid sizes are cut
// to integers. For 10000, nv is 50 and nu is 100, giving exactly 2 * 50 * 100; for 100000, nv is
// 158 and nu is 316, giving 99856.
MyMesh torus_soup(int triangles) {
    // The floor of 3 on both counts keeps each direction a ring with area, even for a tiny
    // request.
    const int nv = std::max(3, static_cast<int>(std::sqrt(triangles / 4.0)));
    const int nu = std::max(3, triangles / (2 * nv));
    auto point = [&](int i, int j) {
        // Taking the index modulo the ring size gives step nu the same doubles as step 0, so seam
        // corners coincide bit for bit and do not differ by the rounding of cos and sin at a full
        // turn.
        const double u = 2 * M_PI * (i % nu) / nu, v = 2 * M_PI * (j % nv) / nv;
        return OpenMesh::Vec3d((2 + 0.7 * std::cos(v)) * std::cos(u), (2 + 0.7 * std::cos(v)) * std::sin(u),
                               0.7 * std::sin(v));
    };
    MyMesh mesh;
    auto add = [&](const OpenMesh::Vec3d& a, const OpenMesh::Vec3d& b, const OpenMesh::Vec3d& c) {
        // Each call makes three new vertices, so no two faces share an edge until the soup is
        // welded. 10000 triangles thus carry 30000 vertices for 5000 distinct points.
        mesh.add_face(mesh.add_vertex(a), mesh.add_vertex(b), mesh.add_vertex(c));
    };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // The two triangles of a cell run along their common diagonal in opposite directions,
            // so the welded surface is consistently oriented.
            add(point(i, j), point(i + 1, j), point(i + 1, j + 1));
            add(point(i, j), point(i + 1, j + 1), point(i, j + 1));
        }
    return mesh;
}

void BM_SoupRepair(benchmark::State& state) {
    const MyMesh input = torus_soup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The output and the soup live inside the loop, so their destruction is part of the
        // measured time; the input is built once outside it.
        MyMesh out;
        // Both tolerances lie far below the grid spacing. At 10^6 triangles neighbouring points
        // are still about 0.008 apart, so distinct grid points are not within 1e-4 of each other.
        NonManifoldMesh soup(input, 1e-8, 1e-4);
        soup.manifoldify(false);
        soup.to_mesh(out, false);
        benchmark::DoNotOptimize(out.n_faces());
    }
    // The fit uses the faces actually built, such as 99856, not the requested 100000.
    state.SetComplexityN(static_cast<benchmark::IterationCount>(input.n_faces()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(input.n_faces()));
    // The rate flag divides the total of triangles by the measured time and the invert flag turns
    // that over, which leaves seconds per triangle; the console then picks an SI prefix.
    state.counters["us_per_triangle"] = benchmark::Counter(
        static_cast<double>(input.n_faces()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}
// Counts CPU time of the calling thread alone, so time spent waiting or preempted does not enter.
double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_SoupRepairBesideCGAL(benchmark::State& state) {
    using Point = CGAL::Exact_predicates_inexact_constructions_kernel::Point_3;
    namespace PMP = CGAL::Polygon_mesh_processing;
    const MyMesh input = torus_soup(static_cast<int>(state.range(0)));
    double ours = 0, cgal = 0, build = 0, repair = 0, convert = 0;
    std::size_t ours_faces = 0, cgal_faces = 0;
    for (auto _ : state) {
        // Taken before the block opens, so the span up to its closing brace includes building the
        // soup and also freeing it and the output mesh.
        double t0 = thread_seconds();
        {
            MyMesh out;
            NonManifoldMesh soup(input, 1e-8, 1e-4);
            const double t1 = thread_seconds();
            soup.manifoldify(false);
            const double t2 = thread_seconds();
            soup.to_mesh(out, false);
            const double t3 = thread_seconds();
            build = t1 - t0;
            // The three phases leave out the destructors, so their sum can be smaller than the
            // total taken after the block.
            repair = t2 - t1;
            convert = t3 - t2;
            ours_faces = out.n_faces();
        }
        ours = thread_seconds() - t0;
        // The same corners as CGAL's soup input (its repair merges them).
        std::vector<Point> points;
        std::vector<std::array<std::size_t, 3>> polygons;
        points.reserve(input.n_vertices());
        for (auto v : input.vertices()) {
            const auto& p = input.point(v);
            points.emplace_back(p[0], p[1], p[2]);
        }
        for (auto f : input.faces()) {
            std::array<std::size_t, 3> corner;
            std::size_t k = 0;
            // Vertex indices serve directly as point indices because the points were appended in
            // vertex order and the input has no deleted elements.
            for (auto v : input.fv_range(f)) corner[k++] = static_cast<std::size_t>(v.idx());
            polygons.push_back(corner);
        }
        // The clock is restarted here, which keeps the copying into CGAL's containers out of both
        // sides.
        t0 = thread_seconds();
        {
            CGAL::Surface_mesh<Point> out;
            // The order matters: repair merges equal points and rewrites the polygons in place,
            // orientation needs the shared edges this creates, and the conversion requires a soup
            // that is already an oriented manifold.
            PMP::repair_polygon_soup(points, polygons);
            PMP::orient_polygon_soup(points, polygons);
            PMP::polygon_soup_to_polygon_mesh(points, polygons, out);
            cgal_faces = out.number_of_faces();
        }
        cgal = thread_seconds() - t0;
    }
    // These variables are assigned and not summed, so they hold the values of the last pass; the
    // registration asks for a single one.
    state.counters["ours_s"] = ours;
    state.counters["cgal_s"] = cgal;
    // Where our time goes: welding and building, repair, conversion.
    state.counters["build_s"] = build;
    state.counters["repair_s"] = repair;
    state.counters["to_mesh_s"] = convert;
    state.counters["ratio"] = cgal > 0 ? ours / cgal : 0;
    // Both face counts are reported so that a ratio between runs that kept different numbers of
    // triangles can be recognized.
    state.counters["ours_faces"] = static_cast<double>(ours_faces);
    state.counters["cgal_faces"] = static_cast<double>(cgal_faces);
}
BENCHMARK(BM_SoupRepairBesideCGAL)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_SoupRepair)
    ->RangeMultiplier(10)
    ->Range(10000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
