// rebuild_mesh (offset 0.5, as the import uses it) beside OpenVDB 10 doing
// the same two passes at the same voxel size and band: an unsigned distance
// field of the input grown outward by r and meshed at r, then a signed level
// set of that mesh meshed at -(r - g). Input: two overlapping cubes of the
// given edge length. Each side runs in a child process of its own (peak RSS
// per side), OpenVDB on one thread; the figures are thread CPU seconds and
// the ratio ours / OpenVDB.
//
// The outputs differ in kind: OpenVDB's mesher returns quads (openvdb_faces
// counts each as two triangles), ours returns triangles, fanned around a
// centre point in each cube's loop, so ours_faces is about twice as many.
#include <benchmark/benchmark.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/MeshToVolume.h>
#include <openvdb/tools/VolumeToMesh.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/global_control.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"

namespace {

using corvel::MyMesh;
using OpenMesh::Vec3d;

double thread_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs work in a child; returns up to 8 numbers and the child's peak RSS.
std::vector<double> in_child(const std::function<std::vector<double>()>& work, double& peak_mb) {
    int fds[2];
    if (pipe(fds) != 0) return std::vector<double>(8, -1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<double> out = work();
        out.resize(8, -1);
        const ssize_t n = write(fds[1], out.data(), out.size() * sizeof(double));
        _exit(n == static_cast<ssize_t>(out.size() * sizeof(double)) ? 0 : 1);
    }
    close(fds[1]);
    std::vector<double> out(8, -1);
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

// Two axis-aligned cubes of edge a, the second shifted by (a/2, a/4, a/4),
// as corner positions and outward triangles each.
void two_cubes(double a, std::vector<Vec3d>& points, std::vector<std::array<int, 3>>& triangles) {
    static const int kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int c = 0; c < 2; ++c) {
        const Vec3d o = c == 0 ? Vec3d(0, 0, 0) : Vec3d(a / 2, a / 4, a / 4);
        const int base = static_cast<int>(points.size());
        for (int k = 0; k < 8; ++k) points.push_back(o + a * Vec3d(k & 1, (k >> 1) & 1, (k >> 2) & 1));
        for (const auto& q : kQuads) {
            triangles.push_back({base + q[0], base + q[1], base + q[2]});
            triangles.push_back({base + q[0], base + q[2], base + q[3]});
        }
    }
}

std::vector<double> ours(double a) {
    std::vector<Vec3d> points;
    std::vector<std::array<int, 3>> triangles;
    two_cubes(a, points, triangles);
    MyMesh mesh;
    std::vector<OpenMesh::VertexHandle> v;
    for (const Vec3d& p : points) v.push_back(mesh.add_vertex(p));
    for (const auto& t : triangles) mesh.add_face(v[t[0]], v[t[1]], v[t[2]]);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    const double t0 = thread_seconds();
    corvel::rebuild_mesh(mesh, 0.5, 0.0, 1.7976931348623157e308, false);
    const double t = thread_seconds() - t0;
    if (quiet) std::fflush(stdout);
    return {t, static_cast<double>(mesh.n_faces())};
}

std::vector<double> openvdb_side(double a) {
    const tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    openvdb::initialize();
    std::vector<Vec3d> corners;
    std::vector<std::array<int, 3>> cube_triangles;
    two_cubes(a, corners, cube_triangles);
    std::vector<openvdb::Vec3s> points;
    for (const Vec3d& p : corners)
        points.emplace_back(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
    std::vector<openvdb::Vec3I> triangles;
    for (const auto& t : cube_triangles)
        triangles.emplace_back(static_cast<unsigned>(t[0]), static_cast<unsigned>(t[1]),
                               static_cast<unsigned>(t[2]));
    std::vector<openvdb::Vec4I> quads;

    // rebuild_mesh's spacing, band and offsets for offset 0.5.
    const double h = 0.25, g = h * 1.732224012649634, r = std::max(0.5, g);
    const double band = h * std::sqrt(3.0) * 1.001;
    const auto xform = openvdb::math::Transform::createLinearTransform(h);

    const double t0 = thread_seconds();
    auto outer = openvdb::tools::meshToUnsignedDistanceField<openvdb::FloatGrid>(
        *xform, points, triangles, quads, static_cast<float>((band + r) / h));
    std::vector<openvdb::Vec3s> mid_points;
    std::vector<openvdb::Vec3I> mid_triangles;
    std::vector<openvdb::Vec4I> mid_quads;
    openvdb::tools::volumeToMesh(*outer, mid_points, mid_triangles, mid_quads, r);
    outer.reset();
    for (const auto& q : mid_quads) {
        mid_triangles.emplace_back(q[0], q[1], q[2]);
        mid_triangles.emplace_back(q[0], q[2], q[3]);
    }
    auto inner = openvdb::tools::meshToLevelSet<openvdb::FloatGrid>(*xform, mid_points, mid_triangles,
                                                                    static_cast<float>((band + r - g) / h));
    std::vector<openvdb::Vec3s> out_points;
    std::vector<openvdb::Vec3I> out_triangles;
    std::vector<openvdb::Vec4I> out_quads;
    openvdb::tools::volumeToMesh(*inner, out_points, out_triangles, out_quads, -(r - g));
    const double t = thread_seconds() - t0;
    return {t, static_cast<double>(out_triangles.size() + 2 * out_quads.size())};
}

void BM_RebuildBesideOpenVDB(benchmark::State& state) {
    const double a = static_cast<double>(state.range(0));
    std::vector<double> mine, peer;
    double mine_mb = 0, peer_mb = 0;
    for (auto _ : state) {
        mine = in_child([&] { return ours(a); }, mine_mb);
        peer = in_child([&] { return openvdb_side(a); }, peer_mb);
    }
    state.counters["ours_s"] = mine[0];
    state.counters["openvdb_s"] = peer[0];
    state.counters["time_ratio"] = peer[0] > 0 ? mine[0] / peer[0] : 0;
    state.counters["ours_MB"] = mine_mb;
    state.counters["openvdb_MB"] = peer_mb;
    state.counters["memory_ratio"] = peer_mb > 0 ? mine_mb / peer_mb : 0;
    state.counters["ours_faces"] = mine[1];
    state.counters["openvdb_faces"] = peer[1];
}

BENCHMARK(BM_RebuildBesideOpenVDB)->Arg(10)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
