// Isotropic remeshing of about 100k triangles at the mesh's mean edge
// length, 10 iterations: ours beside CGAL's
// Polygon_mesh_processing::isotropic_remeshing on the same input in the same
// run. Inputs: a generated torus of needle triangles, and refined_elephant.off
// (88,928 triangles) from Debian libcgal-demo's data archive, unpacked into a
// temporary folder. Ours runs with the preparation settings (force off: it
// stops once the worst triangle beats 0.1) and with force on (the rebuild's
// setting: it goes on while splits or collapses change the mesh). Each CGAL
// case reports ours / CGAL in CPU time for both; every case prints the
// triangle-quality histogram (tenths from 0 to 1) before and after.
// The only translation unit of this program that includes CGAL.
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/remesh.h>
#include <CGAL/Surface_mesh.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/remesh.h"

namespace {

using corvel::MyMesh;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using Histogram = std::array<int, 10>;

MyMesh needle_torus(int nu = 5000) {
    // nu x 10 quads: at 5000, 100k needles about 80 times longer than wide
    // (worst quality about 0.01).
    const int nv = 10;
    MyMesh mesh;
    std::vector<MyMesh::VertexHandle> v;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double a = 2 * M_PI * i / nu, b = 2 * M_PI * j / nv;
            v.push_back(
                mesh.add_vertex(OpenMesh::Vec3d((2 + 0.7 * std::cos(b)) * std::cos(a),
                                                (2 + 0.7 * std::cos(b)) * std::sin(a), 0.7 * std::sin(b))));
        }
    auto at = [&](int i, int j) { return v[static_cast<std::size_t>((i % nu) * nv + j % nv)]; };
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            mesh.add_face(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            mesh.add_face(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return mesh;
}

MyMesh read_off(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    std::size_t nv = 0, nf = 0, ne = 0;
    in >> word >> nv >> nf >> ne;
    MyMesh mesh;
    for (std::size_t i = 0; i < nv; ++i) {
        double x, y, z;
        in >> x >> y >> z;
        mesh.add_vertex(OpenMesh::Vec3d(x, y, z));
    }
    for (std::size_t i = 0; i < nf; ++i) {
        int k, a, b, c;
        in >> k >> a >> b >> c;
        mesh.add_face(MyMesh::VertexHandle(a), MyMesh::VertexHandle(b), MyMesh::VertexHandle(c));
    }
    return mesh;
}

MyMesh elephant() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvel-remesh-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string command = "tar -xzf /usr/share/doc/libcgal-dev/data.tar.gz -C " + dir.string() +
                                " data/meshes/refined_elephant.off";
    MyMesh mesh;
    if (std::system(command.c_str()) == 0)
        mesh = read_off((dir / "data/meshes/refined_elephant.off").string());
    std::filesystem::remove_all(dir);
    return mesh;
}

const MyMesh& input(int which) {
    static const MyMesh torus = needle_torus();
    static const MyMesh elephant_mesh = elephant();
    return which == 0 ? torus : elephant_mesh;
}

const char* input_name(int which) { return which == 0 ? "needle torus" : "refined_elephant.off"; }

void add_quality(Histogram& h, double q) {
    ++h[static_cast<std::size_t>(std::min(9, std::max(0, int(q * 10))))];
}

Histogram histogram(const MyMesh& mesh) {
    Histogram h{};
    for (auto f : mesh.faces()) {
        OpenMesh::Vec3d p[3];
        corvel::face_corners(mesh, f, p);
        add_quality(h, corvel::triangle_quality(p[0], p[1], p[2]));
    }
    return h;
}

Histogram histogram(const SurfaceMesh& sm) {
    Histogram h{};
    for (auto f : sm.faces()) {
        std::array<OpenMesh::Vec3d, 3> p;
        std::size_t k = 0;
        for (auto v : CGAL::vertices_around_face(sm.halfedge(f), sm)) {
            const auto& q = sm.point(v);
            p[k++] = OpenMesh::Vec3d(q.x(), q.y(), q.z());
        }
        add_quality(h, corvel::triangle_quality(p[0], p[1], p[2]));
    }
    return h;
}

void print(const char* who, int which, const Histogram& before, const Histogram& after) {
    std::printf("%s, %s: quality histogram before", who, input_name(which));
    for (int n : before) std::printf(" %d", n);
    std::printf("; after");
    for (int n : after) std::printf(" %d", n);
    std::printf("\n");
}

SurfaceMesh to_surface_mesh(const MyMesh& mesh) {
    SurfaceMesh sm;
    std::vector<SurfaceMesh::Vertex_index> v;
    for (auto vh : mesh.vertices()) {
        const auto& p = mesh.point(vh);
        v.push_back(sm.add_vertex(Kernel::Point_3(p[0], p[1], p[2])));
    }
    for (auto f : mesh.faces()) {
        std::array<SurfaceMesh::Vertex_index, 3> c;
        std::size_t k = 0;
        for (auto vh : mesh.fv_range(f)) c[k++] = v[static_cast<std::size_t>(vh.idx())];
        sm.add_face(c[0], c[1], c[2]);
    }
    return sm;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Mean CPU seconds of our remeshing of source into mesh at its mean edge
// length; copying the input is not timed.
double time_ours(benchmark::State& state, const MyMesh& source, MyMesh& mesh, bool force) {
    const double length = corvel::mean_edge_length(source);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = source;
        state.ResumeTiming();
        const double start = cpu_seconds();
        corvel::remesh(mesh, length, 20.0, 0.1, force, 10, true, true, -1.0, 1.0, 1e-6, false);
        seconds += cpu_seconds() - start;
    }
    return seconds / static_cast<double>(state.iterations());
}

// The same for CGAL's remeshing into sm.
double time_cgal(benchmark::State& state, const MyMesh& source, SurfaceMesh& sm) {
    const double length = corvel::mean_edge_length(source);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sm = to_surface_mesh(source);
        state.ResumeTiming();
        const double start = cpu_seconds();
        CGAL::Polygon_mesh_processing::isotropic_remeshing(faces(sm), length, sm,
                                                           CGAL::parameters::number_of_iterations(10));
        seconds += cpu_seconds() - start;
    }
    return seconds / static_cast<double>(state.iterations());
}

std::map<std::pair<int, bool>, double>& ours_seconds() {
    static std::map<std::pair<int, bool>, double> seconds;
    return seconds;
}

void BM_RemeshOurs(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const bool force = state.range(1) != 0;
    const MyMesh& source = input(which);
    if (source.n_faces() == 0) {
        state.SkipWithError("input missing (install libcgal-demo)");
        return;
    }
    MyMesh mesh;
    const double seconds = time_ours(state, source, mesh, force);
    ours_seconds()[{which, force}] = seconds;
    state.counters["triangles_per_s"] = static_cast<double>(source.n_faces()) / seconds;
    state.counters["triangles_after"] = static_cast<double>(mesh.n_faces());
    print(force ? "ours, force" : "ours", which, histogram(source), histogram(mesh));
}

void BM_RemeshCgal(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const MyMesh& source = input(which);
    if (source.n_faces() == 0) {
        state.SkipWithError("input missing (install libcgal-demo)");
        return;
    }
    SurfaceMesh sm;
    const double seconds = time_cgal(state, source, sm);
    state.counters["triangles_per_s"] = static_cast<double>(source.n_faces()) / seconds;
    state.counters["triangles_after"] = static_cast<double>(sm.number_of_faces());
    for (const bool force : {false, true})
        if (ours_seconds().count({which, force}))
            state.counters[force ? "ours_force_over_cgal" : "ours_over_cgal"] =
                ours_seconds()[{which, force}] / seconds;
    print("CGAL", which, histogram(source), histogram(sm));
}

// The needle torus at 25k, 50k and 100k triangles (thinner needles as it
// grows, the same target length, so about the same output): the time per
// triangle and the time over that of 25k show whether the work stays near
// linear; CGAL runs the same sweep, and its cases report ours / CGAL.
std::map<std::pair<bool, int>, double>& sweep_seconds() {
    static std::map<std::pair<bool, int>, double> seconds;
    return seconds;
}

void report_sweep(benchmark::State& state, bool cgal, int nu, std::size_t triangles, double seconds) {
    sweep_seconds()[{cgal, nu}] = seconds;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["us_per_triangle"] = 1e6 * seconds / static_cast<double>(triangles);
    if (sweep_seconds().count({cgal, 1250}))
        state.counters["time_over_25k"] = seconds / sweep_seconds()[{cgal, 1250}];
    if (cgal && sweep_seconds().count({false, nu}))
        state.counters["ours_over_cgal"] = sweep_seconds()[{false, nu}] / seconds;
}

void BM_RemeshOursScaling(benchmark::State& state) {
    const int nu = static_cast<int>(state.range(0));
    const MyMesh source = needle_torus(nu);
    MyMesh mesh;
    report_sweep(state, false, nu, source.n_faces(), time_ours(state, source, mesh, false));
}

void BM_RemeshCgalScaling(benchmark::State& state) {
    const int nu = static_cast<int>(state.range(0));
    const MyMesh source = needle_torus(nu);
    SurfaceMesh sm;
    report_sweep(state, true, nu, source.n_faces(), time_cgal(state, source, sm));
}

BENCHMARK(BM_RemeshOursScaling)->Arg(1250)->Arg(2500)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RemeshCgalScaling)->Arg(1250)->Arg(2500)->Arg(5000)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RemeshOurs)->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_RemeshCgal)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
