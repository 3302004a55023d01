// 10,000 operations of type 3 on an open document, each moving one mesh
// object (one change of its transform attribute), the document's update at
// each operation's end included; beside the same changes made through a
// plain transaction manager with the dependency update called directly in
// each transaction. Goal: the operations within 1.5 times the direct
// changes.
#include <benchmark/benchmark.h>

#include "AppBench.h"
#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFactory.h"
#include "Base/vnLinearMatrix.h"
#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "Document/Model/akDMDTxnManager.h"
#include "GraphicsScene/SceneItems.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

using app_bench::Factory;
using app_bench::NoImages;
using app_bench::Timers;

constexpr int kOperations = 10000;

// A unit cube as a mesh object of document; its transform.
akDMD::Transform* addCube(akDMD::Document& document) {
    akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
    document.addObject(mesh->object());
    akDMD::TypedMod<akDMD::Mesh> m(mesh);
    mesh->addMesh(scenetest::box({0, 0, 0}, {1, 1, 1}));
    m.commit();
    return mesh->object()->findAttribute<akDMD::Transform>();
}

// The one change each side makes: the object moved along x.
void move(akDMD::Transform* transform, int step) {
    vnLinear::AffineMatrix matrix;
    matrix.translateLocal(0.001 * (step % 1000), 0, 0);
    akDMD::TypedMod<akDMD::Transform> m(transform);
    transform->setMatrix(matrix);
    m.commit();
}

void OperationsWithUpdate(benchmark::State& state) {
    NoImages images;
    Factory factory;
    {
        akUI::Application app(&images, &factory, new Timers, 1);
        app.newDocument();
        akDMD::Transform* transform = nullptr;
        {
            akUI::Context operation(&app, akUI::Context::Transacted);
            transform = addCube(*app.getCurrentDocument()->getDataModel());
        }
        int step = 0;
        for (auto _ : state)
            for (int i = 0; i < kOperations; ++i) {
                akUI::Context operation(&app, akUI::Context::Transacted);
                move(transform, ++step);
            }
    }
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(OperationsWithUpdate)->Unit(benchmark::kMillisecond);

// The same document content on a plain manager: the application only lends
// its class registry and message bus.
void DirectChangesWithHistoryUpdate(benchmark::State& state) {
    NoImages images;
    Factory factory;
    {
        akUI::Application app(&images, &factory, new Timers, 1);
        akTXN::Manager manager;
        akDMD::TxnManager entry{&manager};
        akHST::TxnManager historyEntry{&manager};
        akSupport::CallInfo info;
        app.fillCallInfo(info);
        info.add(&entry);
        info.add(&historyEntry);
        akUI::Application::setCurrentCallInfo(&info);
        manager.setEnabled(false);
        akDMD::Document* document = akDMD::Document::create(&manager);
        info.add(document);
        akDMD::Transform* transform = addCube(*document);
        manager.setEnabled(true);
        akHST::Manager* history = document->getHistoryManager();
        int step = 0;
        for (auto _ : state)
            for (int i = 0; i < kOperations; ++i) {
                manager.beginTransaction();
                move(transform, ++step);
                benchmark::DoNotOptimize(history->update());
                manager.commit();
            }
        manager.setEnabled(false);
        document->destroyDocument();
        akUI::Application::setCurrentCallInfo(nullptr);
    }
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(DirectChangesWithHistoryUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
