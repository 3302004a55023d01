// Reading and welding a generated binary STL of about a million triangles,
// with no pool and with a pool of 4, beside a plain fread of the file and an
// std::sort weld of its corners. Each case reports MB/s and the ratio of its
// time to the plain reader's in the same run. The same file is also read
// beside admesh, alone and with its own exact weld (shared vertices).

#include "Geom/vnGeomSTL.h"

#include "Base/vnThreadPool.h"
#include "Base/vnThreadedAlg.h"

#include <admesh/stl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace {

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A torus of 2 · 1000 · 500 facets, each corner written three times over as in a real file.
struct TorusFile {
    TorusFile() {
        path = (std::filesystem::temp_directory_path() / ("stl-bench-" + std::to_string(::getpid()) + ".stl"))
                   .string();
        const int slices = 1000, stacks = 500;
        auto at = [&](int i, int j, float* out) {
            const double u = 2 * M_PI * (i % slices) / slices, v = 2 * M_PI * (j % stacks) / stacks;
            const double r = 4 + 1.5 * std::cos(v);
            out[0] = float(r * std::cos(u));
            out[1] = float(r * std::sin(u));
            out[2] = float(1.5 * std::sin(v));
        };
        std::string bytes(80, '\0');
        const std::uint32_t n = 2u * slices * stacks;
        bytes.append(reinterpret_cast<const char*>(&n), 4);
        bytes.reserve(84 + 50 * std::size_t(n));
        char record[50] = {};
        for (int i = 0; i < slices; ++i)
            for (int j = 0; j < stacks; ++j) {
                float* c = reinterpret_cast<float*>(record + 12);
                at(i, j, c);
                at(i + 1, j, c + 3);
                at(i + 1, j + 1, c + 6);
                bytes.append(record, 50);
                at(i, j, c);
                at(i + 1, j + 1, c + 3);
                at(i, j + 1, c + 6);
                bytes.append(record, 50);
            }
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        size = bytes.size();
    }
    ~TorusFile() { std::filesystem::remove(path); }
    std::string path;
    std::size_t size = 0;
};

const TorusFile& torusFile() {
    static TorusFile file;
    return file;
}

// The plain reader: the whole file in one fread, corners sorted with std::sort.
double plainReadAndWeld(const std::string& path, int& vertices) {
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    unsigned char header[84];
    if (std::fread(header, 1, 84, f) != 84) std::abort();
    std::uint32_t n;
    std::memcpy(&n, header + 80, 4);
    std::vector<unsigned char> records(50 * std::size_t(n));
    if (std::fread(records.data(), 50, n, f) != n) std::abort();
    std::fclose(f);
    std::vector<float> corners(9 * std::size_t(n));
    for (std::uint32_t i = 0; i < n; ++i)
        std::memcpy(&corners[9 * std::size_t(i)], &records[50 * std::size_t(i) + 12], 36);
    std::vector<std::int32_t> order(3 * std::size_t(n));
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::int32_t(i);
    const float* p = corners.data();
    std::sort(order.begin(), order.end(), [p](std::int32_t a, std::int32_t b) {
        return std::lexicographical_compare(p + 3 * std::size_t(a), p + 3 * std::size_t(a) + 3,
                                            p + 3 * std::size_t(b), p + 3 * std::size_t(b) + 3);
    });
    std::vector<std::int32_t> map(order.size());
    int next = 0;
    map[std::size_t(order[0])] = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const float* a = p + 3 * std::size_t(order[i - 1]);
        const float* b = p + 3 * std::size_t(order[i]);
        map[std::size_t(order[i])] = (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) ? next : ++next;
    }
    vertices = next + 1;
    benchmark::DoNotOptimize(map.data());
    return seconds(start);
}

void BM_ReadAndWeldSTL(benchmark::State& state) {
    const TorusFile& file = torusFile();
    const int threads = int(state.range(0));
    std::unique_ptr<vnThread::Pool> pool(threads > 1 ? new vnThread::Pool(threads) : nullptr);
    vnUtil::setThreadPool(pool.get());
    double ours = 0, peer = 0;
    int ourVertices = 0, peerVertices = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(file.path.c_str())))) std::abort();
        ourVertices = mesh->getNumVertices();
        mesh = nullptr;
        ours += seconds(start);
        peer += plainReadAndWeld(file.path, peerVertices);
    }
    vnUtil::setThreadPool(nullptr);
    if (ourVertices != peerVertices) state.SkipWithError("vertex counts differ");
    const double runs = double(state.iterations()), mb = double(file.size) / 1e6;
    state.counters["triangles"] = 2.0 * 1000 * 500;
    state.counters["vertices"] = ourVertices;
    state.counters["ours_MB_per_s"] = mb * runs / ours;
    state.counters["plain_MB_per_s"] = mb * runs / peer;
    state.counters["ratio_ours_to_plain"] = ours / peer;
}
BENCHMARK(BM_ReadAndWeldSTL)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// admesh's reading, and its reading with the exact facet matching that its
// shared-vertex list needs; both single-threaded like the reader without a
// pool. Timed in thread CPU time (user and system), which a shared machine
// disturbs less than the clock on the wall.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double admeshRead(const std::string& path, bool weld, int& vertices) {
    const double start = cpuSeconds();
    stl_file stl;
    std::string name = path;
    stl_open(&stl, name.data());
    if (stl.error) std::abort();
    if (weld) {
        stl_check_facets_exact(&stl);
        stl_generate_shared_vertices(&stl);
        vertices = stl.stats.shared_vertices;
    }
    stl_close(&stl);
    return cpuSeconds() - start;
}

void BM_ReadAndWeldSTLBesideAdmesh(benchmark::State& state) {
    const TorusFile& file = torusFile();
    vnUtil::setThreadPool(nullptr);
    double ours = 0, read = 0, welded = 0;
    int ourVertices = 0, peerVertices = 0, unused = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(file.path.c_str())))) std::abort();
        ourVertices = mesh->getNumVertices();
        mesh = nullptr;
        ours += cpuSeconds() - start;
        read += admeshRead(file.path, false, unused);
        welded += admeshRead(file.path, true, peerVertices);
    }
    if (ourVertices != peerVertices) state.SkipWithError("vertex counts differ");
    const double runs = double(state.iterations()), mb = double(file.size) / 1e6;
    state.counters["file_MB"] = mb;
    state.counters["vertices"] = ourVertices;
    state.counters["ours_MB_per_s"] = mb * runs / ours;
    state.counters["admesh_read_MB_per_s"] = mb * runs / read;
    state.counters["admesh_weld_MB_per_s"] = mb * runs / welded;
    // Throughput ratios: above 1 means ours is faster.
    state.counters["ours_over_admesh_read"] = read / ours;
    state.counters["ours_over_admesh_weld"] = welded / ours;
}
BENCHMARK(BM_ReadAndWeldSTLBesideAdmesh)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
