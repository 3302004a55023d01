// Slicing along the default path beside interlocked slicing with the same
// numbers of positions, on a sphere of about 100k triangles (stl_sphere,
// radius 5 inches) at the default stock. "ratio" is one spline-mode slicing
// run over one interlocked run; "ratio_twice" counts the two runs a model
// change costs in spline mode (the path is laid, then sliced again);
// "path_share" is the path fit and tessellation's part of a spline run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMAFabSplineTessellator.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Geom/vnGeomSTL.h"
#include "Host/akHostSession.h"
#include "Support/akTxnManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using akDMA::FabPipeline;
using akDMD::FabSliceParams;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

vn::Reference<vnGeom::CompactMesh> sphereCopy() {
    static const vn::Reference<vnGeom::CompactMesh> mesh = [] {
        std::string path = std::filesystem::temp_directory_path().string();
        path.append("/spline-bench-").append(std::to_string(::getpid())).append(".stl");
        std::string command = "stl_sphere -r 5 -s 316 '";
        command.append(path).append("' >/dev/null 2>&1");
        vn::Reference<vnGeom::CompactMesh> read(new vnGeom::CompactMesh);
        if (std::system(command.c_str()) != 0 ||
            !vnGeom::readSTL(*read, vnOS::Filename(vnString::IString(path.c_str()))))
            std::abort();
        std::filesystem::remove(path);
        return read;
    }();
    vn::Reference<vnGeom::CompactMesh> copy(new vnGeom::CompactMesh);
    *copy = *mesh;
    return copy;
}

// A prepared sphere in the mode with auto-run off.
struct Model {
    akHost::Session session;
    FabPipeline* pipeline = nullptr;

    explicit Model(FabSliceParams::Mode mode) {
        vn::Reference<vnGeom::CompactMesh> mesh = sphereCopy();
        step([&] { pipeline = akDMA::createFabObjects(mesh); });
        step([&] {
            FabSliceParams* params = pipeline->getSliceParams();
            akDMD::TypedMod<FabSliceParams> m(params);
            params->setMode(mode);
            m.commit();
        });
        step([&] { akDMA::prepareMesh(pipeline); });
        if (mode == FabSliceParams::Spline) step([&] { akDMA::refreshSplinePoints(pipeline); });
    }
    void counts(int n1, int n2) {
        step([&] {
            FabSliceParams* params = pipeline->getSliceParams();
            akDMD::TypedMod<FabSliceParams> m(params);
            akDMA::distributeDepthsByCount(pipeline, &m, n1);
            akDMA::distributeSecondDepths(pipeline, &m, n2);
            m.commit();
        });
    }
    template <class F>
    void step(F body) {
        session.txnManager().beginTransaction();
        body();
        session.txnManager().commit();
    }
};

void BM_SplineSlicingBesideInterlocked(benchmark::State& state) {
    // One session at a time: the host keeps process-wide state. Each
    // iteration slices the spline model, then the interlocked one.
    double splineSeconds = 0, interlockedSeconds = 0, pathSeconds = 0;
    int splineSlices = 0, interlockedSlices = 0;
    for (auto _ : state) {
        for (FabSliceParams::Mode mode : {FabSliceParams::Spline, FabSliceParams::Interlocked}) {
            Model model(mode);
            model.counts(12, 12);
            model.step([&] {
                const auto t = Clock::now();
                akDMA::fabUpdateSlices(model.pipeline);
                (mode == FabSliceParams::Spline ? splineSeconds : interlockedSeconds) += since(t);
            });
            const int slices = model.pipeline->getSlices()->numSlices();
            if (mode != FabSliceParams::Spline) {
                interlockedSlices = slices;
                continue;
            }
            splineSlices = slices;
            // The path as the slicer asks for it: fit, then samples a tenth of the stock depth apart.
            FabSliceParams* params = model.pipeline->getSliceParams();
            const auto t = Clock::now();
            akDMA::FabSpline path;
            path.setPoints(params->splinePoints.get(), params->sliceFrame.get());
            std::vector<corvel::vec_t<3, double>> points;
            path.getTessellator()->tessellate(params->stockDepth.get() / 10, points);
            benchmark::DoNotOptimize(points.data());
            pathSeconds += since(t);
        }
    }
    const double n = double(state.iterations());
    state.counters["spline_ms"] = splineSeconds / n * 1e3;
    state.counters["interlocked_ms"] = interlockedSeconds / n * 1e3;
    state.counters["ratio"] = splineSeconds / interlockedSeconds;
    state.counters["ratio_twice"] = 2 * splineSeconds / interlockedSeconds;
    state.counters["path_share"] = pathSeconds / splineSeconds;
    state.counters["spline_slices"] = splineSlices;
    state.counters["interlocked_slices"] = interlockedSlices;
}

}  // namespace

BENCHMARK(BM_SplineSlicingBesideInterlocked)->Iterations(3)->Unit(benchmark::kMillisecond);
