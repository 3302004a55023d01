// The preparation pipelines on about 10^5 triangles, each case in a process
// of its own (peak RSS and a clean heap per case):
// - prepare_mesh step by step (its 15 steps, thread CPU ms each) after the
//   import's soup repair, on refined_elephant.off (88,928 triangles, Debian
//   libcgal-demo's data archive) and on a generated union of spheres;
// - rebuild_mesh with the import's arguments on that union scaled to 10 and
//   to 100 units;
// - prepare_mesh on a UV sphere of 10^6 triangles (poles of valence 1,002)
//   beside the clean geodesic sphere of the same size;
// - beside admesh 0.98 (`admesh -b out.stl in.stl`): refined_elephant.off,
//   the sphere union, bunny00.off and armadillo.off written as binary STL go
//   through admesh and through our repair and preparation; one counter
//   judges both outputs (exact weld of the STL corners, then the edges
//   without exactly two faces of opposite direction), and each case reports
//   whether each output is closed, its bad edges, and both wall times.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/fill-holes.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-cleanup.h"
#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/offset-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/remesh.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"

namespace {

using corvel::MyMesh;
using OpenMesh::Vec3d;
using Triangle = std::array<Vec3d, 3>;
using Soup = std::vector<Triangle>;

// A folder of this process's own, removed again when the process that made
// it exits (the children leave through _exit and never remove it).
struct WorkDir {
    std::filesystem::path path;
    pid_t owner;
    ~WorkDir() {
        std::error_code ignored;
        if (::getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& work_dir() {
    static const WorkDir dir = [] {
        const std::filesystem::path d =
            std::filesystem::temp_directory_path() / ("corvel-prepare-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        const std::string command = "tar -xzf /usr/share/doc/libcgal-dev/data.tar.gz -C " + d.string() +
                                    " data/meshes/refined_elephant.off data/meshes/bunny00.off"
                                    " data/meshes/armadillo.off";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot unpack libcgal-demo's data\n");
        return WorkDir{d, ::getpid()};
    }();
    return dir.path;
}

// Triangles and quads (split) of an OFF file.
Soup read_off(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    std::size_t nv = 0, nf = 0, ne = 0;
    in >> word >> nv >> nf >> ne;
    std::vector<Vec3d> points(nv);
    for (auto& p : points) in >> p[0] >> p[1] >> p[2];
    Soup soup;
    for (std::size_t i = 0; i < nf && in; ++i) {
        std::size_t k = 0;
        in >> k;
        std::vector<std::size_t> c(k);
        for (auto& x : c) in >> x;
        for (std::size_t j = 1; j + 1 < k; ++j)
            if (c[0] < nv && c[j] < nv && c[j + 1] < nv)
                soup.push_back({points[c[0]], points[c[j]], points[c[j + 1]]});
    }
    return soup;
}

// Nine overlapping UV spheres, 2 * 130 * 42 triangles each: about 10^5.
Soup sphere_union(double scale) {
    Soup soup;
    const int nu = 130, nv = 43;
    for (int s = 0; s < 9; ++s) {
        const Vec3d centre(0.45 * (s % 3), 0.45 * ((s / 3) % 3), 0.2 * std::sin(s));
        const double r = 0.35 + 0.03 * s;
        auto at = [&](int i, int j) {
            const double u = 2 * M_PI * (i % nu) / nu, v = M_PI * j / nv;
            return scale *
                   (centre + r * Vec3d(std::sin(v) * std::cos(u), std::sin(v) * std::sin(u), std::cos(v)));
        };
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const Vec3d a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
                if (j > 0) soup.push_back({a, b, d});
                if (j + 1 < nv) soup.push_back({b, c, d});
            }
    }
    return soup;
}

Soup input(int which) {
    switch (which) {
        case 0:
            return read_off((work_dir() / "data/meshes/refined_elephant.off").string());
        case 1:
            return sphere_union(1.0);
        case 2:
            return read_off((work_dir() / "data/meshes/bunny00.off").string());
        default:
            return read_off((work_dir() / "data/meshes/armadillo.off").string());
    }
}

const char* input_name(int which) {
    static const char* names[] = {"refined_elephant.off", "sphere union", "bunny00.off", "armadillo.off"};
    return names[which];
}

MyMesh mesh_of_soup(const Soup& soup) {
    MyMesh mesh;
    for (const auto& t : soup)
        mesh.add_face(mesh.add_vertex(t[0]), mesh.add_vertex(t[1]), mesh.add_vertex(t[2]));
    return mesh;
}

// The import's repair: weld, close cracks, make manifold, convert.
MyMesh repaired(const Soup& soup) {
    corvel::NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
    nm.manifoldify(false);
    MyMesh mesh;
    nm.to_mesh(mesh, false);
    return mesh;
}

double thread_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// Runs work in a child process; the child writes up to 32 numbers back.
// Returns them and the child's peak RSS in MB (-1 entries when it failed).
std::vector<double> in_child(const std::function<std::vector<double>()>& work, double& peak_mb) {
    work_dir();  // unpacked once, by the parent
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<double> out;
        try {
            out = work();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "case failed: %s\n", e.what());
        }
        out.resize(32, -1);
        const ssize_t written = write(fds[1], out.data(), out.size() * sizeof(double));
        _exit(written == static_cast<ssize_t>(out.size() * sizeof(double)) ? 0 : 1);
    }
    close(fds[1]);
    std::vector<double> out(32, -1);
    std::size_t got = 0;
    char* bytes = reinterpret_cast<char*>(out.data());
    for (ssize_t n; got < out.size() * sizeof(double) &&
                    (n = read(fds[0], bytes + got, out.size() * sizeof(double) - got)) > 0;)
        got += static_cast<std::size_t>(n);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}

const char* kSteps[15] = {"s01_isolated",  "s02_fill_holes", "s03_orient",      "s04_small", "s05_flip",
                          "s06_box",       "s07_collapse",   "s08_offset",      "s09_selfx", "s10_small",
                          "s11_mean_edge", "s12_remesh",     "s13_offset_back", "s14_selfx", "s15_small"};

// prepare_mesh's steps in its order, each timed.
std::vector<double> prepare_steps(MyMesh& mesh) {
    std::vector<double> ms;
    double t = thread_ms();
    auto lap = [&] {
        const double now = thread_ms();
        ms.push_back(now - t);
        t = now;
    };
    corvel::remove_isolated_vertices(mesh);
    lap();
    corvel::fill_holes(mesh, 1.7976931348623157e308);
    lap();
    double v = corvel::mesh_volume(mesh);
    if (v < 0) {
        corvel::reverse_orientation(mesh);
        v = -v;
    }
    lap();
    const double min_volume = v * 1e-6;
    corvel::remove_small_components(mesh, min_volume);
    lap();
    corvel::flip_large_angles(mesh, 179.0, 10);
    lap();
    const auto box = corvel::mesh_bounding_box(mesh);
    const double d = box.empty() ? 0.0 : corvel::length(box.max - box.min);
    lap();
    corvel::collapse_tiny_edges(mesh, d * 1e-5);
    lap();
    corvel::offset_mesh(mesh, d * 1e-4);
    lap();
    corvel::remove_self_intersections(mesh, 0, true);
    lap();
    corvel::remove_small_components(mesh, min_volume);
    lap();
    const double l = corvel::mean_edge_length(mesh);
    lap();
    corvel::remesh(mesh, l, 20.0, 0.1, false, 10, true, true, -1.0, 1.0, 1e-6, false);
    lap();
    corvel::offset_mesh(mesh, -d * 1e-4);
    lap();
    corvel::remove_self_intersections(mesh, 0, false);
    lap();
    corvel::remove_small_components(mesh, min_volume);
    lap();
    return ms;
}

void BM_PrepareMeshSteps(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(input_name(which));
    std::vector<double> r;
    double peak = 0;
    for (auto _ : state) {
        r = in_child(
            [&] {
                MyMesh mesh = repaired(input(which));
                const double faces_in = static_cast<double>(mesh.n_faces());
                std::vector<double> out = prepare_steps(mesh);
                out.push_back(faces_in);
                out.push_back(static_cast<double>(mesh.n_faces()));
                return out;
            },
            peak);
    }
    double total = 0;
    for (int i = 0; i < 15; ++i) {
        state.counters[kSteps[i]] = r[static_cast<std::size_t>(i)];
        total += r[static_cast<std::size_t>(i)];
    }
    state.counters["total_ms"] = total;
    state.counters["faces_in"] = r[15];
    state.counters["faces_out"] = r[16];
    state.counters["peak_rss_MB"] = peak;
}

// A clean closed geodesic sphere of radius 10: each face of an icosahedron
// cut into f^2 triangles, 20 f^2 in all (f = 224: about 10^6), every vertex
// of valence 5 or 6. Points on shared edges come out bit-identical from
// both faces (the zero weight adds nothing), so an exact weld joins them.
MyMesh clean_sphere(int f) {
    const double t = (1 + std::sqrt(5.0)) / 2;
    const Vec3d corners[12] = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                               {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                              {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                              {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                              {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    MyMesh mesh;
    std::map<std::array<double, 3>, OpenMesh::VertexHandle> welded;
    auto vertex = [&](const Vec3d& a, const Vec3d& b, const Vec3d& c, int i, int j) {
        const int k = f - i - j;
        Vec3d p = a * static_cast<double>(i) + b * static_cast<double>(j) + c * static_cast<double>(k);
        p *= 10.0 / p.norm();
        const auto [it, fresh] =
            welded.emplace(std::array<double, 3>{p[0], p[1], p[2]}, OpenMesh::VertexHandle());
        if (fresh) it->second = mesh.add_vertex(p);
        return it->second;
    };
    for (const auto& face : faces) {
        const Vec3d &a = corners[face[0]], &b = corners[face[1]], &c = corners[face[2]];
        // Rows from corner c (i = j = 0) towards the edge ab.
        for (int row = 0; row < f; ++row)
            for (int i = 0; i <= row; ++i) {
                const int j = row - i;
                const auto p = vertex(a, b, c, i, j), r = vertex(a, b, c, i, j + 1);
                mesh.add_face(p, vertex(a, b, c, i + 1, j), r);
                if (i > 0) mesh.add_face(p, r, vertex(a, b, c, i - 1, j + 1));
            }
    }
    return mesh;
}

// prepare_mesh's steps on an already clean sphere, then the whole call on a
// fresh one (prepare_mesh_ms): the goal is at most 10 s and 600 MB for 10^6
// triangles.
void BM_PrepareCleanSphere(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<double> r;
    double peak = 0;
    for (auto _ : state) {
        r = in_child(
            [&] {
                std::vector<double> out;
                {
                    MyMesh mesh = clean_sphere(n);
                    const double faces_in = static_cast<double>(mesh.n_faces());
                    out = prepare_steps(mesh);
                    out.push_back(faces_in);
                    out.push_back(static_cast<double>(mesh.n_faces()));
                }
                // The whole of prepare_mesh, its final checks included, on
                // a fresh sphere once the first is gone.
                MyMesh mesh = clean_sphere(n);
                const double start = thread_ms();
                corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4);
                out.push_back(thread_ms() - start);
                return out;
            },
            peak);
    }
    double total = 0;
    for (int i = 0; i < 15; ++i) {
        state.counters[kSteps[i]] = r[static_cast<std::size_t>(i)];
        total += r[static_cast<std::size_t>(i)];
    }
    state.counters["total_ms"] = total;
    state.counters["faces_in"] = r[15];
    state.counters["faces_out"] = r[16];
    state.counters["prepare_mesh_ms"] = r[17];
    state.counters["peak_rss_MB"] = peak;
}

// A closed UV sphere of radius 10: slices meridians and stacks bands, the
// bands at the poles fans, so both poles have valence slices.
MyMesh uv_sphere(int slices, int stacks) {
    MyMesh mesh;
    std::vector<OpenMesh::VertexHandle> v;
    const OpenMesh::VertexHandle north = mesh.add_vertex(Vec3d(0, 0, 10)),
                                 south = mesh.add_vertex(Vec3d(0, 0, -10));
    for (int j = 1; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            const double theta = M_PI * j / stacks, phi = 2 * M_PI * i / slices;
            v.push_back(mesh.add_vertex(10.0 * Vec3d(std::sin(theta) * std::cos(phi),
                                                     std::sin(theta) * std::sin(phi), std::cos(theta))));
        }
    auto at = [&](int i, int j) {
        return j == 0        ? north
               : j == stacks ? south
                             : v[static_cast<std::size_t>((j - 1) * slices + i % slices)];
    };
    for (int j = 0; j < stacks; ++j)
        for (int i = 0; i < slices; ++i) {
            if (j > 0) mesh.add_face(at(i, j), at(i, j + 1), at(i + 1, j));
            if (j < stacks - 1) mesh.add_face(at(i + 1, j), at(i, j + 1), at(i + 1, j + 1));
        }
    return mesh;
}

// prepare_mesh on the UV sphere of 1,002 x 501 (1,002,000 triangles, poles
// of valence 1,002) beside the clean geodesic sphere of f = 224 (1,003,520
// triangles, valence 5 and 6), each in a child process, in alternating
// order over the rounds: "ratio" is the median of the rounds' UV / geodesic
// times (the goal is at most 2), ratio_min and ratio_max their spread.
void BM_PrepareUVBesideGeodesic(benchmark::State& state) {
    std::vector<double> uv, geodesic, ratios;
    double peak = 0, faces = 0;
    int round = 0;
    for (auto _ : state) {
        double ms[2] = {0, 0};
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn + round) % 2;  // 0 the UV sphere, 1 the geodesic one
            double child_peak = 0;
            const std::vector<double> r = in_child(
                [&] {
                    MyMesh mesh = which == 0 ? uv_sphere(1002, 501) : clean_sphere(224);
                    const double in = static_cast<double>(mesh.n_faces());
                    const double start = thread_ms();
                    corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4);
                    return std::vector<double>{thread_ms() - start, in};
                },
                child_peak);
            ms[which] = r[0];
            if (which == 0) faces = r[1];
            peak = std::max(peak, child_peak);
        }
        ++round;
        uv.push_back(ms[0]);
        geodesic.push_back(ms[1]);
        ratios.push_back(ms[0] / ms[1]);
    }
    auto median = [](std::vector<double> x) {
        std::sort(x.begin(), x.end());
        return x.size() % 2 ? x[x.size() / 2] : (x[x.size() / 2 - 1] + x[x.size() / 2]) / 2;
    };
    state.counters["uv_ms"] = median(uv);
    state.counters["geodesic_ms"] = median(geodesic);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["uv_faces"] = faces;
    state.counters["peak_rss_MB"] = peak;
}

void BM_RebuildMesh(benchmark::State& state) {
    const double units = static_cast<double>(state.range(0));
    std::vector<double> r;
    double peak = 0;
    for (auto _ : state) {
        r = in_child(
            [&] {
                // The union spans about 1.6 units: scale it to the size asked.
                MyMesh mesh = repaired(sphere_union(units / 1.6));
                const auto start = std::chrono::steady_clock::now();
                std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
                corvel::rebuild_mesh(mesh, 0.5, 0.0, 1.7976931348623157e308, false);
                if (quiet) std::fflush(stdout);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                return std::vector<double>{ms, static_cast<double>(mesh.n_faces())};
            },
            peak);
    }
    state.counters["rebuild_ms"] = r[0];
    state.counters["faces_out"] = r[1];
    state.counters["peak_rss_MB"] = peak;
}

// ---- beside admesh

void write_stl(const std::string& path, const Soup& soup) {
    std::ofstream out(path, std::ios::binary);
    char header[80] = {};
    out.write(header, 80);
    const std::uint32_t n = static_cast<std::uint32_t>(soup.size());
    out.write(reinterpret_cast<const char*>(&n), 4);
    for (const auto& t : soup) {
        float record[12] = {};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                record[3 + 3 * k + i] = static_cast<float>(t[static_cast<std::size_t>(k)][i]);
        out.write(reinterpret_cast<const char*>(record), 48);
        const char attribute[2] = {0, 0};
        out.write(attribute, 2);
    }
}

Soup write_mesh_stl(const std::string& path, const MyMesh& mesh) {
    Soup soup;
    for (auto f : mesh.faces()) {
        Vec3d c[3];
        corvel::face_corners(mesh, f, c);
        soup.push_back({c[0], c[1], c[2]});
    }
    write_stl(path, soup);
    return soup;
}

// The independent judge: binary STL corners welded by exact float
// equality; an edge is bad unless exactly two faces use it, in opposite
// directions. Returns the bad edge count (-1 for an unreadable file).
double bad_edges(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char header[80];
    std::uint32_t n = 0;
    if (!in.read(header, 80) || !in.read(reinterpret_cast<char*>(&n), 4)) return -1;
    std::map<std::array<float, 3>, int> ids;
    std::map<std::pair<int, int>, int> directed;
    for (std::uint32_t i = 0; i < n; ++i) {
        float record[12];
        char attribute[2];
        if (!in.read(reinterpret_cast<char*>(record), 48) || !in.read(attribute, 2)) return -1;
        int v[3];
        for (int k = 0; k < 3; ++k) {
            const std::array<float, 3> key{record[3 + 3 * k], record[4 + 3 * k], record[5 + 3 * k]};
            v[k] = ids.emplace(key, static_cast<int>(ids.size())).first->second;
        }
        for (int k = 0; k < 3; ++k) ++directed[{v[k], v[(k + 1) % 3]}];
    }
    double bad = 0;
    for (const auto& [edge, count] : directed) {
        if (edge.first > edge.second && directed.count({edge.second, edge.first})) continue;
        const auto back = directed.find({edge.second, edge.first});
        const int other = back == directed.end() ? 0 : back->second;
        if (count != 1 || other != 1) ++bad;
    }
    return bad;
}

void BM_BesideAdmesh(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(input_name(which));
    const std::string in_path = (work_dir() / ("in-" + std::to_string(which) + ".stl")).string();
    const std::string admesh_out = (work_dir() / ("admesh-" + std::to_string(which) + ".stl")).string();
    const std::string ours_out = (work_dir() / ("ours-" + std::to_string(which) + ".stl")).string();
    write_stl(in_path, input(which));
    double admesh_ms = 0, peak = 0;
    std::vector<double> ours;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::string command = "admesh -b " + admesh_out + " " + in_path + " > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        admesh_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) state.SkipWithError("admesh failed (install admesh: scripts/install-deps)");
        ours = in_child(
            [&] {
                // Read back from the same STL, as admesh does.
                std::ifstream probe(in_path, std::ios::binary);
                Soup soup;
                char header[80];
                std::uint32_t n = 0;
                probe.read(header, 80);
                probe.read(reinterpret_cast<char*>(&n), 4);
                for (std::uint32_t i = 0; i < n; ++i) {
                    float record[12];
                    char attribute[2];
                    probe.read(reinterpret_cast<char*>(record), 48);
                    probe.read(attribute, 2);
                    Triangle t;
                    for (int k = 0; k < 3; ++k)
                        t[static_cast<std::size_t>(k)] =
                            Vec3d(record[3 + 3 * k], record[4 + 3 * k], record[5 + 3 * k]);
                    soup.push_back(t);
                }
                const auto t0 = std::chrono::steady_clock::now();
                double outcome = 1;  // 1 prepared, 0 refused with an error
                MyMesh mesh;
                try {
                    mesh = repaired(soup);
                    corvel::prepare_mesh(mesh, 1e-6, 179.0, 1e-5, 1e-4);
                } catch (const corvel::data_error& e) {
                    std::fprintf(stderr, "%s: %s\n", input_name(which), e.what());
                    outcome = 0;
                }
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                write_mesh_stl(ours_out, mesh);
                return std::vector<double>{ms, outcome, static_cast<double>(mesh.n_faces())};
            },
            peak);
    }
    const double admesh_bad = bad_edges(admesh_out), ours_bad = bad_edges(ours_out);
    state.counters["admesh_ms"] = admesh_ms;
    state.counters["ours_ms"] = ours[0];
    state.counters["ours_over_admesh"] = admesh_ms > 0 ? ours[0] / admesh_ms : 0;
    state.counters["admesh_bad_edges"] = admesh_bad;
    state.counters["ours_bad_edges"] = ours_bad;
    state.counters["admesh_closed"] = admesh_bad == 0;
    state.counters["ours_closed"] = ours_bad == 0;
    state.counters["ours_prepared"] = ours[1];
    state.counters["ours_faces"] = ours[2];
    state.counters["ours_peak_rss_MB"] = peak;
}

BENCHMARK(BM_PrepareMeshSteps)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareCleanSphere)->Arg(70)->Arg(224)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareUVBesideGeodesic)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildMesh)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BesideAdmesh)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
