// Each pipeline stage beside the same library calls made directly, on a
// sphere of about 100k triangles (stl_sphere, radius 5 inches) imported
// into a host session, sliced at the default stock (16 x 12 x 0.155 in):
//   preparation: the stage beside copy + transform + half-edge conversion +
//     triangle list + box tree;
//   slicing: the stage less its part tessellation (timed on the same set in
//     the same iteration) beside make_slices + make_parts;
//   layout: the stage beside layout_slices and the library's stock-fit
//     check on the same parts.
// Each stage runs in a transaction of its own, which is not timed: the
// operation that stepped the pipeline pays for it, with or without stages.
// Argument: the slicing mode (1 stacked, 2 interlocked, 4 radial). "ratio" is the
// stage's time over the direct calls'; "tessellation_ratio" is the part
// tessellation's time over the direct slicer's; "same_parts" is 1 when the
// stage's slice set holds as many parts as the direct calls made, of the
// same total area to 1e-9.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDMesh.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/polygon.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "Geom/vnGeomSTL.h"
#include "Geom/vnGeomTransform.h"
#include "Host/akHostSession.h"
#include "Support/akTxnManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using akDMA::FabPipeline;
using akDMD::FabSliceParams;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const vnGeom::CompactMesh& sphere() {
    static const vn::Reference<vnGeom::CompactMesh> mesh = [] {
        std::string path = std::filesystem::temp_directory_path().string();
        path.append("/stages-bench-").append(std::to_string(::getpid())).append(".stl");
        std::string command = "stl_sphere -r 5 -s 316 '";
        command.append(path).append("' >/dev/null 2>&1");
        vn::Reference<vnGeom::CompactMesh> read(new vnGeom::CompactMesh);
        if (std::system(command.c_str()) != 0 ||
            !vnGeom::readSTL(*read, vnOS::Filename(vnString::IString(path.c_str()))))
            std::abort();
        std::filesystem::remove(path);
        return read;
    }();
    return *mesh;
}

// A session holding the imported sphere in the mode, prepared once, with
// auto-run off so every stage runs only when called.
struct Model {
    akHost::Session session;
    FabPipeline* pipeline = nullptr;

    explicit Model(int mode) {
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
        *mesh = sphere();
        step([&] { pipeline = akDMA::createFabObjects(mesh); });
        step([&] {
            FabSliceParams* params = pipeline->getSliceParams();
            akDMD::TypedMod<FabSliceParams> m(params);
            params->setMode(FabSliceParams::Mode(mode));
            m.commit();
        });
        step([&] { akDMA::prepareMesh(pipeline); });
        if (mode != FabSliceParams::Stacked)
            step([&] { akDMA::distributeSlicesProportionally(pipeline, 12); });
    }
    template <class F>
    void step(F body) {
        session.txnManager().beginTransaction();
        body();
        session.txnManager().commit();
    }
};

// Runs the stage (in a transaction of its own, which is not timed) and the
// direct calls, in turns first, so neither always meets a cold cache or
// pages the other just freed.
template <class Stage, class Direct>
void measure(benchmark::State& state, Model& model, Stage stage, Direct direct, double& stageSeconds,
             double& directSeconds) {
    bool stageFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == stageFirst) {
                model.step([&] {
                    const auto t = Clock::now();
                    stage();
                    stageSeconds += since(t);
                });
            } else {
                const auto t = Clock::now();
                direct();
                directSeconds += since(t);
            }
        }
        stageFirst = !stageFirst;
    }
}

void report(benchmark::State& state, double stage, double direct) {
    state.counters["stage_ms"] = stage / double(state.iterations()) * 1e3;
    state.counters["direct_ms"] = direct / double(state.iterations()) * 1e3;
    state.counters["ratio"] = stage / direct;
}

void BM_PreparationStage(benchmark::State& state) {
    Model model(int(state.range(0)));
    const akDMD::Mesh* input = model.pipeline->getInputMesh();
    // The document keeps the last results and some for undo (within the
    // undo memory limit, which 100k triangles exceed at once); the direct
    // calls keep their last two.
    struct Prepared {
        vn::Reference<vnGeom::CompactMesh> mesh;
        boost::shared_ptr<akDMA::HalfEdgeMesh> half;
        std::shared_ptr<corvel::abb_tree_t<3, 2>> tree;
    };
    std::deque<Prepared> kept;
    double stage = 0, direct = 0;
    measure(
        state, model, [&] { akDMA::prepareMesh(model.pipeline); },
        [&] {
            vn::Reference<vnGeom::CompactMesh> working(new vnGeom::CompactMesh);
            *working = *input->getMesh(0);
            vnGeom::meshTransform(*working, vnLinear::AffineMatrixf(vnLinear::AffineMatrix::Identity));
            boost::shared_ptr<akDMA::HalfEdgeMesh> half = akDMA::toOpenMesh(working.get());
            kept.push_back(
                {working, half, std::make_shared<corvel::abb_tree_t<3, 2>>(corvel::mesh_triangles(*half))});
            if (kept.size() > 2) kept.pop_front();
        },
        stage, direct);
    state.counters["triangles"] = input->getMesh(0)->getNumTriangles();
    report(state, stage, direct);
}

void BM_SlicingStage(benchmark::State& state) {
    Model model(int(state.range(0)));
    FabPipeline* p = model.pipeline;
    struct Sliced {
        corvel::slice_list_t slices;
        akDMD::FabSlices::PartList parts, biscuits;
    };
    std::deque<Sliced> kept;
    double stage = 0, direct = 0, tessellation = 0;
    measure(
        state, model,
        [&] {
            akDMA::fabUpdateSlices(p);
            // The part tessellation again on the same set, timed apart.
            const auto t = Clock::now();
            akDMD::TypedMod<akDMD::FabSlices> m(p->getSlices());
            akDMA::tessellateSliceParts(p);
            m.commit();
            tessellation += since(t);
        },
        [&] {
            const boost::shared_ptr<corvel::prop_manager> props = p->getSliceParams()->buildProps();
            Sliced run;
            run.slices =
                corvel::slicer::make_slices(*p->getFabMesh()->getTree(), *props, akDMA::slicingFrame(*props));
            corvel::slicer::error_list_t errors;
            corvel::slicer::make_parts(*props, run.slices, run.biscuits, run.parts, errors, 0);
            kept.push_back(std::move(run));
            if (kept.size() > 2) kept.pop_front();
        },
        stage, direct);
    // The stage's own time holds one tessellation; the second one is not counted.
    stage -= 2 * tessellation;
    // The stage's set holds what the direct calls made: count and area.
    const auto area = [](const akDMD::FabSlices::PartList& parts) {
        double sum = 0;
        for (const auto& part : parts) sum += corvel::poly_area(part->polygons);
        return sum;
    };
    const akDMD::FabSlices::PartList& made = kept.back().parts;
    const double directArea = area(made);
    state.counters["same_parts"] =
        p->getSlices()->getParts().size() == made.size() &&
        std::abs(area(p->getSlices()->getParts()) - directArea) <= 1e-9 * directArea;
    state.counters["parts"] = double(made.size());
    state.counters["tessellation_ms"] = tessellation / double(state.iterations()) * 1e3;
    state.counters["tessellation_ratio"] = tessellation / direct;
    report(state, stage, direct);
}

void BM_LayoutStage(benchmark::State& state) {
    Model model(int(state.range(0)));
    FabPipeline* p = model.pipeline;
    model.step([&] { akDMA::fabUpdateSlices(p); });
    std::deque<std::vector<corvel::layout_t>> kept;
    double stage = 0, direct = 0;
    measure(
        state, model, [&] { akDMA::fabUpdateLayout(p); },
        [&] {
            const boost::shared_ptr<corvel::prop_manager> props = p->getSliceParams()->buildProps();
            std::vector<corvel::layout_t> layouts;
            corvel::slicer::error_list_t errors;
            corvel::slicer::layout_slices(*props, layouts, p->getSlices()->getParts(), errors, 0);
            const FabSliceParams* params = p->getSliceParams();
            corvel::slicer::check_stock_fit(
                layouts.back(),
                corvel::vec_t<2, double>(params->stockWidth.get(), params->stockHeight.get()));
            kept.push_back(std::move(layouts));
            if (kept.size() > 2) kept.pop_front();
        },
        stage, direct);
    state.counters["parts"] = double(p->getSlices()->getParts().size());
    report(state, stage, direct);
}

BENCHMARK(BM_PreparationStage)->Arg(1)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SlicingStage)->Arg(1)->Arg(2)->Iterations(4)->Unit(benchmark::kMillisecond);
// The slicer's radial family takes about 25 s on this model by itself.
BENCHMARK(BM_SlicingStage)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutStage)->Arg(1)->Arg(2)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
