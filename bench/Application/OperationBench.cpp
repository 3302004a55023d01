// 100,000 outermost operations of type 4 with an empty body on an open
// document, beside the least an operation frame must do: push and pop an
// entry of a call-information stack and open and commit an empty
// transaction. Goal: the operations within three times the plain frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIFactory.h"
#include "Support/akCallInfo.h"
#include "Support/akRESImageIO.h"
#include "Support/akTxnManager.h"

namespace {

constexpr int kOperations = 100000;

class Timers : public akEV::Timers {
public:
    akEV::Timer* createTimer(double seconds) override { return new akEV::Timer(seconds); }
    void startIdlePump() override {}
    void stopIdlePump() override {}
};

class NoImages : public akRES::ImageIO {
public:
    vnString::IString getTemporaryFolder() override { return vnString::IString("/tmp"); }
    void writeImageToMemory(const vn::Reference<vnImage::Image>&, unsigned char*& bytes, int& size) override {
        bytes = nullptr;
        size = 0;
    }
    vn::Reference<vnImage::Image> readImageFromMemory(const unsigned char*, int) override {
        return vn::Reference<vnImage::Image>();
    }
};

class Factory : public akUI::Factory {
public:
    vn::Reference<akUI::FileDialog> createFileDialog() override { return nullptr; }
    vn::Reference<akUI::ConfirmDialog> createConfirmDialog() override { return nullptr; }
    akUI::CursorManager* getCursorManager() override { return nullptr; }
    akUI::PropertyBar* createPropertyBar() override { return nullptr; }
    akGR::StringRenderer* getStringRenderer() override { return nullptr; }
};

void UntransactedOperations(benchmark::State& state) {
    NoImages images;
    Factory factory;
    {
        akUI::Application app(&images, &factory, new Timers, 1);
        app.newDocument();
        for (auto _ : state)
            for (int i = 0; i < kOperations; ++i) {
                akUI::Context context(&app, akUI::Context::Untransacted);
                benchmark::DoNotOptimize(akUI::Application::getCurrentCallInfo());
            }
    }
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(UntransactedOperations)->Unit(benchmark::kMillisecond);

struct Entry {
    const akSupport::CallInfo* info;
    int depth;
};

void PlainFrames(benchmark::State& state) {
    akTXN::Manager manager;
    akSupport::CallInfo info;
    std::vector<Entry> stack;
    for (auto _ : state)
        for (int i = 0; i < kOperations; ++i) {
            stack.push_back(Entry{&info, i});
            manager.beginTransaction();
            benchmark::DoNotOptimize(stack.back());
            manager.commit();
            stack.pop_back();
        }
    state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(PlainFrames)->Unit(benchmark::kMillisecond);

}  // namespace
