// A two-argument typed method called by name through the function table, as
// the host calls it (look the name up, pass the arguments as items, take the
// result as an item), beside the plain alternative: a std::function of two
// doubles behind the same item unpacking and result packing written by
// hand. The goal: the table's call at most twice the plain one's time.
#include <benchmark/benchmark.h>

#include <functional>

#include "Application/UI/akUIFunctionTable.h"
#include "Support/akFunction.h"

namespace {

struct Sheet {
    double scale = 1.5;
    double area(double width, double height) { return width * height * scale; }
};

constexpr int kCalls = 1000000;

akDYD::ArgList arguments() { return {new akDYD::Arg(2.5), new akDYD::Arg(4.0)}; }

void TypedMethodThroughTheTable(benchmark::State& state) {
    Sheet sheet;
    akUI::FunctionTable table;
    table.add(
        akUI::Function(akDYD::makeFunction("sheetArea", &sheet, &Sheet::area), akUI::Context::Transacted));
    const vnString::CString name("sheetArea");
    const akDYD::ArgList args = arguments();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            vn::Reference<akDYD::Arg> result = table.find(name).getFunction()->call(args);
            benchmark::DoNotOptimize(result);
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(TypedMethodThroughTheTable)->Unit(benchmark::kMillisecond);

void StdFunctionWithHandUnpacking(benchmark::State& state) {
    Sheet sheet;
    const std::function<double(double, double)> area = [&sheet](double w, double h) {
        return sheet.area(w, h);
    };
    const akDYD::ArgList args = arguments();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            vn::Reference<akDYD::Arg> result;
            const auto* w = dynamic_cast<const akPLST::Double*>(args[0]->item().get());
            const auto* h = dynamic_cast<const akPLST::Double*>(args[1]->item().get());
            if (w && h) result = new akDYD::Arg(area(w->value(), h->value()));
            benchmark::DoNotOptimize(result);
        }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(StdFunctionWithHandUnpacking)->Unit(benchmark::kMillisecond);

}  // namespace
