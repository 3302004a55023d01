// Mesh transforms, vertex normals, and clipping plus rasterising, each timed
// beside a plain serial loop doing the same arithmetic in the same run.

#include "Geom/vnGeomClip.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomNormals.h"
#include "Geom/vnGeomRaster.h"
#include "Geom/vnGeomTransform.h"

#include "Base/vnThreadPool.h"
#include "Base/vnThreadedAlg.h"

#include <benchmark/benchmark.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Wall time since from, in seconds; steady_clock cannot run backwards, so a span is never
// negative.
double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Installs a pool of n threads for the scope; 0 leaves the inline pool.
struct ScopedPool {
    // With n at 0 the member stays null and the global setting is left alone, so the caller's
    // thread pool state is used as found.
    explicit ScopedPool(int n) {
        if (n > 0) {
            pool = std::make_unique<vnThread::Pool>(n);
            vnUtil::setThreadPool(pool.get());
        }
    }
    // This body runs before the member pool is destroyed, so the global pointer is cleared while
    // the pool still exists. It sets null, not the former pool, so scopes must not be nested.
    ~ScopedPool() { vnUtil::setThreadPool(nullptr); }
    std::unique_ptr<vnThread::Pool> pool;
};

// A rotation about z by a small angle with a slight scale.
vnLinear::AffineMatrixf rotation() {
    // Composed in double and narrowed to float once at the end. The step is small because
    // BM_MeshTransform applies it to the same data again and again: a scale of 1.0001 grows to
    // only about 1.105 after 1000 rounds.
    vnLinear::AffineMatrix m;
    m.rotate(0.01, vnLinear::UnitVector(vnLinear::Vector(0.3, 0.4, 1)));
    m.scaleLinear(1.0001);
    m.translateLocal(0.001, 0, 0);
    return vnLinear::AffineMatrixf(m);
}

// A fixed seed yields the same numbers in each run, so timings compare like with like. Values lie
// in [lo, hi).
std::vector<float> randomFloats(std::size_t n, unsigned seed, float lo, float hi) {
    boost::random::mt19937 rng(seed);
    boost::random::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> out(n);
    for (float& x : out) x = u(rng);
    return out;
}

// The serial peer of meshTransform, working in place. Points are row vectors, so M.m[3] holds the
// translation; normals go through N without that row and are scaled back to unit length. Both
// arrays hold three floats per vertex, and a normal must not become zero, since its length is
// divided by.
void plainTransform(std::vector<float>& positions, std::vector<float>& normals,
                    const vnLinear::AffineMatrixf& M, const vnLinear::AffineMatrixf& N) {
    const std::size_t n = positions.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
        float* p = &positions[3 * i];
        // Copied first because the loop below overwrites p while later components still need the
        // old x, y and z.
        const float x = p[0], y = p[1], z = p[2];
        for (int j = 0; j < 3; ++j) p[j] = x * M.m[0][j] + y * M.m[1][j] + z * M.m[2][j] + M.m[3][j];
        float* q = &normals[3 * i];
        const float a = q[0], b = q[1], c = q[2];
        for (int j = 0; j < 3; ++j) q[j] = a * N.m[0][j] + b * N.m[1][j] + c * N.m[2][j];
        // The sum is taken in float and only the root and division in double. For q = (0, 3, 4)
        // the sum is 25, f is 0.2 and the normal becomes (0, 0.6, 0.8).
        const float f = float(1 / std::sqrt(double(q[0] * q[0] + q[1] * q[1] + q[2] * q[2])));
        for (int j = 0; j < 3; ++j) q[j] *= f;
    }
}

// meshTransform of 1 M vertices with normals; argument: pool threads (0 = none).
void BM_MeshTransform(benchmark::State& state) {
    const int n = 1000000;
    const std::vector<float> positions = randomFloats(3 * std::size_t(n), 1, -1, 1);
    const std::vector<float> normals = randomFloats(3 * std::size_t(n), 2, -1, 1);
    vnGeom::CompactMesh mesh(n, positions.data(), normals.data());
    // Both sides start from equal values and then transform their own data in place, so their
    // inputs move on in step from round to round.
    std::vector<float> plainPositions = positions, plainNormals = normals;
    const vnLinear::AffineMatrixf M = rotation();
    vnLinear::AffineMatrixf N;
    // Derived once before the loop, so the plain loop's time does not include the making of N.
    vnGeom::meshNormalMatrix(M, N);
    ScopedPool pool(int(state.range(0)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        vnGeom::meshTransform(mesh, M);
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        plainTransform(plainPositions, plainNormals, M, N);
        benchmark::DoNotOptimize(plainPositions.data());
        peer += seconds(start);
    }
    const double runs = double(state.iterations());
    // The sums are in seconds, hence the factor 1e3. A ratio below 1 means meshTransform beat the
    // serial loop.
    state.counters["ours_ms"] = 1e3 * ours / runs;
    state.counters["serial_loop_ms"] = 1e3 * peer / runs;
    state.counters["ratio_ours_to_loop"] = ours / peer;
}
// Real time is used because CPU time of the main thread would miss work done on pool threads. The
// reported time spans both sides; the counters separate them.
BENCHMARK(BM_MeshTransform)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A grid of (k - 1)² quads, two triangles each, on a wavy surface.
void makeGrid(vnGeom::CompactMesh& mesh, int k) {
    std::vector<float> positions;
    positions.reserve(3 * std::size_t(k) * k);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i)
            positions.insert(positions.end(),
                             {float(i), float(j), std::sin(i * 0.05f) * std::cos(j * 0.07f) * 5});
    std::vector<vnGeom::MeshTriangle> triangles;
    triangles.reserve(2 * std::size_t(k - 1) * (k - 1));
    for (int j = 0; j + 1 < k; ++j)
        for (int i = 0; i + 1 < k; ++i) {
            // Vertices are stored row by row. With k = 708, the quad at i = 2, j = 1 has v = 710
            // and gives (710, 711, 1419) and (710, 1419, 1418). Both wind the same way, so the
            // facet normals around a vertex add up instead of cancelling.
            const int v = j * k + i;
            triangles.emplace_back(v, v + 1, v + k + 1);
            triangles.emplace_back(v, v + k + 1, v + k);
        }
    mesh.setVertices(k * k, positions.data());
    mesh.setTriangles(int(triangles.size()), triangles.data());
}

// The serial peer of meshComputeNormals: adds each facet's unit normal to its three corners, then
// normalises the sums, so a facet counts equally whatever its area. Needs facets with a nonzero
// area and a nonzero sum at each vertex, as makeGrid supplies, because both lengths are divided
// by.
void plainNormals(const vnGeom::CompactMesh& mesh, std::vector<float>& normals) {
    const float* p = mesh.getVertices();
    // The caller reuses this vector between rounds, so old sums must go before new ones are added.
    std::fill(normals.begin(), normals.end(), 0.0f);
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const vnGeom::MeshTriangle& tri = mesh.getTriangles()[t];
        const float *a = p + 3 * tri.v[0], *b = p + 3 * tri.v[1], *c = p + 3 * tri.v[2];
        // Widened before subtracting, so the edges and their cross product are worked out in
        // double.
        const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        const double v[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
        double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int corner : tri.v)
            for (int a3 = 0; a3 < 3; ++a3) normals[3 * std::size_t(corner) + a3] += float(n[a3] / l);
    }
    for (std::size_t i = 0; i < normals.size(); i += 3) {
        const float f = float(1 / std::sqrt(double(normals[i] * normals[i] + normals[i + 1] * normals[i + 1] +
                                                   normals[i + 2] * normals[i + 2])));
        for (int a = 0; a < 3; ++a) normals[i + a] *= f;
    }
}

// meshComputeNormals on about 1 M triangles; argument: pool threads (0 = none).
void BM_ComputeNormals(benchmark::State& state) {
    vnGeom::CompactMesh mesh;
    // 708 x 708 vertices give 2 x 707 x 707 = 999,698 triangles.
    makeGrid(mesh, 708);
    std::vector<float> normals(3 * std::size_t(mesh.getNumVertices()));
    ScopedPool pool(int(state.range(0)));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        vnGeom::meshComputeNormals(mesh);
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        plainNormals(mesh, normals);
        benchmark::DoNotOptimize(normals.data());
        peer += seconds(start);
    }
    const double runs = double(state.iterations());
    state.counters["triangles"] = mesh.getNumTriangles();
    state.counters["ours_ms"] = 1e3 * ours / runs;
    state.counters["serial_loop_ms"] = 1e3 * peer / runs;
    state.counters["ratio_ours_to_loop"] = ours / peer;
}
BENCHMARK(BM_ComputeNormals)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The depth map's use: clip every triangle, map the fan to the unit square
// and fill its pixels, keeping the nearest depth.
struct DepthMap {
    static constexpr int kSize = 1024;
    vnGeom::TriRaster raster{kSize, kSize, 0.5f};
    std::vector<float> depth = std::vector<float>(std::size_t(kSize) * kSize, 1.0f);
    // Depths of the triangle being drawn: onTriangle sets them before raster.draw, and onPixel
    // reads them during that call.
    float z[3];
    long pixels = 0;

    // Divides by w, then maps -1..1 to 0..1: x = 0.6 with w = 1.2 gives 0.5, then 0.75. w must not
    // be zero; here z stays within about 1.22 of zero, which keeps w near 0.7 to 1.3.
    static bool onTriangle(void* data, const double* a, const double* b, const double* c) {
        auto* self = static_cast<DepthMap*>(data);
        float p[3][2];
        const double* corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            const double* v = corners[k];
            p[k][0] = float((v[0] / v[3] + 1) * 0.5);
            p[k][1] = float((v[1] / v[3] + 1) * 0.5);
            self->z[k] = float(v[2] / v[3]);
        }
        self->pixels += self->raster.draw(p[0], p[1], p[2]);
        return true;
    }
    // The first corner's weight is what wB and wC leave of 1. Depths 0.2, 0.4 and 0.8 with wB =
    // 0.25 and wC = 0.5 give 0.05 + 0.1 + 0.4 = 0.55. Cells start at 1, so a depth of 1 or more is
    // never stored.
    static void onPixel(void* data, int x, int y, float wB, float wC) {
        auto* self = static_cast<DepthMap*>(data);
        const float d = self->z[0] * (1 - wB - wC) + self->z[1] * wB + self->z[2] * wC;
        float& cell = self->depth[std::size_t(y) * kSize + x];
        if (d < cell) cell = d;
    }
};

void BM_ClipAndRasterise(benchmark::State& state) {
    const int count = 100000;
    // Small triangles spread over a volume a little larger than the view.
    const std::vector<float> centres = randomFloats(3 * std::size_t(count), 3, -1.2f, 1.2f);
    // Nine offsets per triangle, three per corner. In the loop below, k % 3 picks the matching
    // axis of the centre: k = 7 is the third corner's y.
    const std::vector<float> offsets = randomFloats(9 * std::size_t(count), 4, -0.02f, 0.02f);
    std::vector<float> positions(9 * std::size_t(count));
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int t = 0; t < count; ++t) {
        for (int k = 0; k < 9; ++k)
            positions[9 * std::size_t(t) + k] =
                centres[3 * std::size_t(t) + k % 3] + offsets[9 * std::size_t(t) + k];
        // No vertices are shared: triangle 2 uses 6, 7 and 8.
        triangles.emplace_back(3 * t, 3 * t + 1, 3 * t + 2);
    }
    vnGeom::CompactMesh mesh;
    mesh.setVertices(3 * count, positions.data());
    mesh.setTriangles(count, triangles.data());
    // A mild perspective: w = 1 + z / 4.
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0.25f, 0, 0, 0, 1};
    DepthMap map;
    // The clipper calls onTriangle, whose draw call leads to onPixel. Both get the same map
    // through the untyped pointer, so it must outlive the loop.
    map.raster.setPixelCallback(&DepthMap::onPixel, &map);
    vnGeom::Clip::TriangleClipper clipper;
    clipper.setCallback(&DepthMap::onTriangle, &map);
    for (auto _ : state) {
        clipper.clipMesh(mesh, matrix);
        benchmark::DoNotOptimize(map.depth.data());
    }
    // Counts the triangles handed in, not the pieces left after clipping. The pixel total below
    // runs over the whole loop and is therefore averaged.
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["pixels_per_run"] = double(map.pixels) / double(state.iterations());
}
BENCHMARK(BM_ClipAndRasterise)->Unit(benchmark::kMillisecond);

}  // namespace
