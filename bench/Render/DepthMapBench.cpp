// The hit test's depth map at area 16 (33 by 33 pixels): a write pass and a
// test pass with counters over a 20,000-triangle height field, beside a
// brute-force oracle that tests every triangle at every pixel centre. Both
// produce the same depths (checked before timing); each case reports both
// times and the oracle's time over ours.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "BenchSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDepthMap.h"

namespace {

constexpr int kArea = 16;
// The centre pixel plus kArea pixels on each side: 2 * 16 + 1 = 33, so the map is odd-sized and
// has a true centre.
constexpr int kSize = 2 * kArea + 1;
constexpr int kGrid = 100;  // 100 × 100 quads: 20,000 triangles

using benchrender::seconds;

// A wavy sheet inside the view, in clip coordinates (w = 1), counter-clockwise.
vn::Reference<vnGeom::CompactMesh> heightField() {
    std::vector<float> points;
    // Both loops include their upper bound: 100 quads a side need 101 vertices a side, 10,201 in
    // all.
    for (int j = 0; j <= kGrid; ++j)
        for (int i = 0; i <= kGrid; ++i) {
            // x and y stop at 0.95, which maps to 0.025 to 0.975 of the frame. The outermost pixel
            // centres lie at 0.5 / 33 = 0.015 and so stay uncovered, which gives the comparison
            // empty pixels as well as filled ones.
            const float x = -0.95f + 1.9f * float(i) / kGrid, y = -0.95f + 1.9f * float(j) / kGrid;
            points.insert(points.end(), {x, y, 0.3f * std::sin(3 * x) * std::cos(2 * y)});
        }
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            // Corners of one quad, with a row stride of kGrid + 1. The first quad has a = 0, b =
            // 1, c = 101, d = 102, and both triangles share the diagonal a to d.
            const int a = j * (kGrid + 1) + i, b = a + 1, c = a + kGrid + 1, d = c + 1;
            triangles.emplace_back(a, b, d);
            triangles.emplace_back(a, d, c);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(points.size() / 3), points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

// Every triangle against every pixel centre, edges included.
class Oracle {
public:
    // Keeps only a reference to the mesh, which must outlive the oracle.
    explicit Oracle(const vnGeom::CompactMesh& mesh) : mMesh(mesh), depths(kSize * kSize, FLT_MAX) {}

    // Calls fragment(pixel index, depth) for each pixel centre a triangle covers, in triangle
    // order. It leaves depths alone; write() and test() differ only in the callback they pass.
    template <class Fragment>
    void run(Fragment fragment) {
        const float* p = mMesh.getVertexData();
        for (int t = 0; t < mMesh.getNumTriangles(); ++t) {
            const vnGeom::MeshTriangle& tri = mMesh.getTriangles()[t];
            double u[3][3];
            // Takes clip coordinates from -1..1 to 0..1 on all three axes, in double. There is no
            // division by w, so this holds only for w = 1.
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) u[k][c] = (double(p[3 * tri.v[k] + c]) + 1) * 0.5;
            // Twice the signed area. Dividing by it below cancels the sign, so either winding
            // gives the same weights and back faces are not culled.
            const double area =
                (u[1][0] - u[0][0]) * (u[2][1] - u[0][1]) - (u[1][1] - u[0][1]) * (u[2][0] - u[0][0]);
            // A triangle seen edge-on covers no area and would divide by zero below.
            if (area == 0) continue;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const double cx = (x + 0.5) / kSize, cy = (y + 0.5) / kSize;
                    const double b =
                        ((cx - u[0][0]) * (u[2][1] - u[0][1]) - (cy - u[0][1]) * (u[2][0] - u[0][0])) / area;
                    const double c =
                        ((u[1][0] - u[0][0]) * (cy - u[0][1]) - (u[1][1] - u[0][1]) * (cx - u[0][0])) / area;
                    // Zero weights pass, so a centre exactly on a shared edge is reported once for
                    // each triangle. The minimum in write() is unaffected, but test() counts both
                    // fragments.
                    if (b < 0 || c < 0 || b + c > 1) continue;
                    fragment(x + y * kSize, float((1 - b - c) * u[0][2] + b * u[1][2] + c * u[2][2]));
                }
        }
    }

    // Starts from FLT_MAX, so untouched pixels stay marked as empty and any real depth replaces
    // the mark.
    void write() {
        std::fill(depths.begin(), depths.end(), FLT_MAX);
        run([&](int i, float d) { depths[i] = std::min(depths[i], d); });
    }
    // Needs the depths left by write(). The same arithmetic gives the same float again, so the
    // nearest fragment passes the <= test against its own stored depth.
    int test() {
        int visible = 0, fragments = 0;
        run([&](int i, float d) {
            visible += d <= depths[i];
            ++fragments;
        });
        return visible + fragments;
    }

    const vnGeom::CompactMesh& mMesh;
    std::vector<float> depths;
};

// One full round: clear, write the depths, then test the same mesh against them. The clear must
// come first, or depths from the previous round would remain in the map. The returned sum matches
// what Oracle::test() adds up.
int ourPasses(const vnGeom::CompactMesh& mesh, vnRen::DepthMap& map) {
    map.clear(FLT_MAX);
    map.setWriteMode(true);
    map.drawMesh(vnLinear::Matrix4f::Identity, mesh, nullptr);
    map.setWriteMode(false);
    vnRen::DepthMap::Counters counters;
    map.drawMesh(vnLinear::Matrix4f::Identity, mesh, &counters);
    return counters.frontVisible + counters.fragments;
}

// Coverage must agree exactly, while depths may differ by 1e-5 because the two sides can round
// differently. The caller must supply at least expected.size() values in got, in the oracle's row
// order.
bool sameDepths(const std::vector<float>& expected, const float* got) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if ((expected[i] == FLT_MAX) != (got[i] == FLT_MAX)) return false;
        if (expected[i] != FLT_MAX && std::fabs(expected[i] - got[i]) > 1e-5f) return false;
    }
    return true;
}

void BM_DepthMapWriteAndTest(benchmark::State& state) {
    const vn::Reference<vnGeom::CompactMesh> mesh = heightField();
    vnRen::DepthMap map(kSize, kSize);
    map.setBackFaceNudge(false);
    Oracle oracle(*mesh);
    // This untimed round fills both depth buffers for the check. Only depths are compared, not the
    // visible and fragment counts.
    ourPasses(*mesh, map);
    oracle.write();
    if (!sameDepths(oracle.depths, map.getDepths())) {
        state.SkipWithError("the depth map and the oracle disagree");
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Consuming the result keeps the compiler from dropping work whose outcome nobody reads.
        benchmark::DoNotOptimize(ourPasses(*mesh, map));
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        oracle.write();
        benchmark::DoNotOptimize(oracle.test());
        peer += seconds(start);
    }
    const double runs = double(state.iterations());
    state.counters["depthmap_ms"] = 1e3 * ours / runs;
    state.counters["oracle_ms"] = 1e3 * peer / runs;
    state.counters["speedup_over_oracle"] = peer / ours;
    state.SetLabel("20000 triangles, 33x33 map, write + test with counters");
}
BENCHMARK(BM_DepthMapWriteAndTest)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
