// A change of 1,000 transacted objects committed, undone and redone through
// the undo manager, beside the same change driven on a plain transaction
// manager keeping its states the same way (in the resource cache). Goal: the
// undo manager within 1.3 times the plain manager.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Application/UI/akUIUndoManager.h"
#include "Resources/akRESTxnSerialization.h"
#include "Support/akTxnManager.h"
#include "Support/vnKRCache.h"

namespace {

constexpr int kObjects = 1000;

class Cell : public akTXN::Object {
public:
    explicit Cell(akTXN::Manager& manager) : Object(manager) {}
    void set(int v) {
        willModify();
        value = v;
    }
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        Object::onTxnSerialize(s);
        s.member(&value);
        s.endObject(this);
    }
    int value = 0;
};

std::vector<std::unique_ptr<Cell>> cells(akTXN::Manager& manager) {
    std::vector<std::unique_ptr<Cell>> out;
    for (int i = 0; i < kObjects; ++i) out.push_back(std::make_unique<Cell>(manager));
    return out;
}

void ThroughTheUndoManager(benchmark::State& state) {
    // The undo manager keeps its states in the resource cache, as in the
    // application.
    vnKRCache::Manager cache(vnString::IString("/tmp"));
    vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
    akUI::UndoManager undo(new akTXN::Manager);
    auto objects = cells(*undo.getDocumentManager());
    undo.enable(true);
    undo.setUndoLimit(10);
    int v = 0;
    for (auto _ : state) {
        undo.startTransaction();
        ++v;
        for (auto& c : objects) c->set(v);
        undo.commitTransaction();
        undo.undo();
        undo.redo();
    }
    undo.disable();
    objects.clear();
    vnKRCache::Manager::setInstanceFunction(nullptr);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(ThroughTheUndoManager);

void PlainTransactionManager(benchmark::State& state) {
    // The same storage for the states as the undo manager's.
    vnKRCache::Manager cache(vnString::IString("/tmp"));
    vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
    akTXN::Manager manager;
    manager.setSerializationFactory(new akRES::TxnSerializationFactory);
    auto objects = cells(manager);
    // Held like the undo manager's entries, so that undo has somewhere to go.
    std::vector<vn::Reference<akTXN::State>> held{manager.currentState()};
    int v = 0;
    for (auto _ : state) {
        manager.beginTransaction();
        ++v;
        for (auto& c : objects) c->set(v);
        const vn::Reference<akTXN::State> done = manager.commit();
        held.push_back(done);
        manager.gotoState(manager.previousState(done));
        manager.gotoState(done);
        if (held.size() > 10) held.erase(held.begin());
    }
    held.clear();
    objects.clear();
    manager.clear();
    vnKRCache::Manager::setInstanceFunction(nullptr);
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(PlainTransactionManager);

}  // namespace
