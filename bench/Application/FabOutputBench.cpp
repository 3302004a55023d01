// The cutting plans of a 20-sheet layout written as a PDF: through the
// fabrication tool's "writeOutputFile", called by name as the screens call
// it, beside the plan writer called directly. Goal: the command within
// 1.05 times the writer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "AppBench.h"
#include "Application/FabBoxSupport.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Geom/vnGeomMesh.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akPropertyAccess.h"
#include "Support/akTask.h"

namespace {

using app_bench::Factory;
using app_bench::NoImages;
using app_bench::Timers;

// Times the same PDF written two ways, by a command dispatched by name and by a direct call to the
// writer. PlansDocument does the untimed setup: application, box model, current tool, then the
// stock settings. Both benchmarks ask ready() before the loop and check the last result after it,
// so a run that wrote nothing ends in an error and not in a good time. The constant serves as box
// height, expected sheet count and items per iteration.
constexpr int kSheets = 20;

// A 4 x 2 x 20 inch box cut in stacked plates one inch thick, one plate
// to a 5 x 3 inch sheet, with the tool "Fab" current.
struct PlansDocument {
    NoImages images;
    Factory factory;
    akUI::Application* app = nullptr;
    akDMA::FabPipeline* pipeline = nullptr;
    std::string path;

    // The order matters: set() writes to the properties of the document's current tool, so the
    // document, the model and the tool have to be there before the first setting.
    PlansDocument() {
        app = new akUI::Application(&images, &factory, new Timers, 1);
        app->newDocument();
        vn::Reference<vnGeom::CompactMesh> mesh = fabbox_test::boxMesh(4, 2, kSheets);
        {
            akUI::Context context(app, akUI::Context::Transacted);
            pipeline = akDMA::createFabObjects(mesh);
            pipeline->setAutoRun(true);
        }
        vn::Reference<akSupport::Task> task;
        akUI::BuiltinTask::createInvokeToolTask(task, "Fab");
        app->addTask(task);
        set("sliceMode", 1);
        set("stockUnits", 0);
        set("stockDepth", 1.0);
        set("stockWidth", 5.0);
        set("stockHeight", 3.0);
        // The process id keeps two runs at the same time from writing to one file.
        path = "/tmp/fab-output-bench-" + std::to_string(getpid()) + ".pdf";
    }
    // The application was given the addresses of images and factory, so it is deleted in the body,
    // before those members are destroyed.
    ~PlansDocument() {
        std::remove(path.c_str());
        delete app;
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    }
    // T is deduced from the argument, so a length is written 1.0 and not 1, which would pick the
    // int form.
    template <class T>
    void set(const char* name, const T& value) {
        akSupport::PropertySet* properties = app->getCurrentDocument()->getCurrentToolProperties();
        akSupport::PropertyRef target = properties ? properties->find(vnString::CString(name)) : nullptr;
        // An unknown name is passed over silently; ready() is what tells whether the layout came
        // out right.
        if (!target) return;
        akUI::Context context(app, akUI::Context::Transacted);
        akSupport::set<T>(akSupport::createUnTxdView(target), value, akSupport::kPropertyModFull);
    }
    // A height of 20 inches in plates of 1 inch gives 20 plates, one to a sheet. A null layout
    // counts as not ready.
    bool ready() const { return pipeline->getLayout() && pipeline->getLayout()->numSheets() == kSheets; }
};

void WriteOutputFilePdf(benchmark::State& state) {
    PlansDocument d;
    if (!d.ready()) {
        state.SkipWithError("the layout does not have 20 sheets");
        return;
    }
    akDYD::ArgList arguments{new akDYD::Arg(vnString::IString(d.path.c_str()))};
    int sheets = 0;
    for (auto _ : state) {
        vn::Reference<akDYD::Arg> answer = d.app->dispatch(vnString::CString("writeOutputFile"), arguments);
        // The answer is compared with the sheet count below; a null answer counts as 0 and so
        // fails.
        sheets = answer ? answer->as<int>() : 0;
    }
    if (sheets != kSheets) state.SkipWithError("the plans were not written");
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(WriteOutputFilePdf)->Unit(benchmark::kMillisecond);

void FabPrintLayoutPdf(benchmark::State& state) {
    PlansDocument d;
    if (!d.ready()) {
        state.SkipWithError("the layout does not have 20 sheets");
        return;
    }
    const vnString::IString path(d.path.c_str());
    int written = 0;
    for (auto _ : state) {
        akUI::Context context(d.app, akUI::Context::Untransacted);
        written = akDMA::fabPrintLayoutPDF(*d.pipeline, path);
    }
    // The direct writer is checked against 1, not against the sheet count as the command is.
    if (written != 1) state.SkipWithError("the plans were not written");
    state.SetItemsProcessed(state.iterations() * kSheets);
}
BENCHMARK(FabPrintLayoutPdf)->Unit(benchmark::kMillisecond);

}  // namespace
