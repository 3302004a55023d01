// 10,000 writes of the fabrication tool's "stockWidth" in centimetres, each
// a complete change through a view of the property as the host writes it
// (the tool converts it to inches and commits it to the slice parameters),
// beside the same inch values assigned to the slice parameters in one
// committed modification each. Goal: the tool's writes within twice the
// plain ones. The third measure is the property layer's own share: the same
// writes into a transacted property that nothing listens to.
#include <benchmark/benchmark.h>

#include "AppBench.h"
#include "Application/FabBoxSupport.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIUndoManager.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Geom/vnGeomMesh.h"
#include "Support/akBoundedValue.h"
#include "Support/akCallInfo.h"
#include "Support/akProperty.h"
#include "Support/akPropertyAccess.h"
#include "Support/akTask.h"

namespace {

using app_bench::Factory;
using app_bench::NoImages;
using app_bench::Timers;

constexpr int kWrites = 10000;

// A document holding a box as a fabrication model, its stock in
// centimetres, with no pipeline stage installed (only the writes count).
struct FabDocument {
    NoImages images;
    Factory factory;
    akDMA::PipelineStages saved = akDMA::pipelineStages();
    akUI::Application* app = nullptr;
    akDMA::FabPipeline* pipeline = nullptr;

    FabDocument() {
        akDMA::pipelineStages() = akDMA::PipelineStages();
        app = new akUI::Application(&images, &factory, new Timers, 1);
        app->newDocument();
        vn::Reference<vnGeom::CompactMesh> mesh = fabbox_test::boxMesh(1, 1, 1);
        akUI::Context context(app, akUI::Context::Transacted);
        pipeline = akDMA::createFabObjects(mesh);
        pipeline->getPipelineAttribute()->getStockUnits().assign(akSupport::Centimetre);
        pipeline->getPipelineAttribute()->getThirdUnits().assign(akSupport::Centimetre);
    }
    ~FabDocument() {
        delete app;
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        akDMA::pipelineStages() = saved;
    }
};

double width(int i) { return 20.0 + (i % 500) * 0.1; }

void ToolStockWidthWrites(benchmark::State& state) {
    FabDocument d;
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createInvokeToolTask(task, "Fab");
    d.app->addTask(task);
    akSupport::PropertyRef target =
        d.app->getCurrentDocument()->getCurrentToolProperties()->find(vnString::CString("stockWidth"));
    if (!target) {
        state.SkipWithError("the tool was not made");
        return;
    }
    akDMD::FabSliceParams* params = d.pipeline->getSliceParams();
    for (auto _ : state) {
        akUI::Context context(d.app, akUI::Context::Transacted);
        akSupport::PropertyRef view = akSupport::createUnTxdView(target);
        for (int i = 0; i < kWrites; ++i) akSupport::set<double>(view, width(i), akSupport::kPropertyModFull);
        benchmark::DoNotOptimize(params->stockWidth.get());
    }
    if (params->stockWidth.get() != width(kWrites - 1) / 2.54)
        state.SkipWithError("the writes did not arrive");
    state.SetItemsProcessed(state.iterations() * kWrites);
}
BENCHMARK(ToolStockWidthWrites)->Unit(benchmark::kMillisecond);

void PlainStockWidthWrites(benchmark::State& state) {
    FabDocument d;
    akDMD::FabSliceParams* params = d.pipeline->getSliceParams();
    for (auto _ : state) {
        akUI::Context context(d.app, akUI::Context::Transacted);
        for (int i = 0; i < kWrites; ++i) {
            akDMD::TypedMod<akDMD::FabSliceParams> m(params);
            params->stockWidth.assign(width(i) / 2.54, &m);
            m.commit();
        }
        benchmark::DoNotOptimize(params->stockWidth.get());
    }
    state.SetItemsProcessed(state.iterations() * kWrites);
}
BENCHMARK(PlainStockWidthWrites)->Unit(benchmark::kMillisecond);

void UnheardPropertyWrites(benchmark::State& state) {
    FabDocument d;
    akSupport::PropertyRef target = akSupport::createTxdProperty(
        *d.app->getCurrentDocument()->getUndoManager()->getUIManager(), vnString::CString("stockWidth"));
    akSupport::set<akSupport::BoundedDouble>(target, akSupport::BoundedDouble(20, 2.54, 304.8),
                                             akSupport::kPropertyModFull);
    for (auto _ : state) {
        akUI::Context context(d.app, akUI::Context::Transacted);
        akSupport::PropertyRef view = akSupport::createUnTxdView(target);
        for (int i = 0; i < kWrites; ++i) akSupport::set<double>(view, width(i), akSupport::kPropertyModFull);
        benchmark::DoNotOptimize(target->value().get());
    }
    state.SetItemsProcessed(state.iterations() * kWrites);
}
BENCHMARK(UnheardPropertyWrites)->Unit(benchmark::kMillisecond);

}  // namespace
