// A million calls of a two-number dispatch function by name through the
// host's bridge (platform values in, converted to items, looked up, run in
// an operation of type 4, the answer converted back) beside the same calls
// made on the application's function table with argument items built by
// hand, in the host's outermost frame as the driver made them before the
// bridge (the session's call information set aside and put back). Goal:
// the bridge within 1.5 times the table.
#include <benchmark/benchmark.h>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akFunction.h"

namespace {

constexpr int kCalls = 1000000;

double addTwo(double a, double b) { return a + b; }

void addFunction(akHost::Session& session) {
    session.application().getFunctionRegistry()->add(
        akUI::Function(akDYD::makeFunction("addTwo", &addTwo), akUI::Context::Untransacted));
}

void BridgeCallsByName(benchmark::State& state) {
    akHost::Session session;
    addFunction(session);
    akHost::akDynamicDispatch bridge(session);
    double sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) sum += bridge.callFunction("addTwo", double(i), 1.0).number();
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BridgeCallsByName)->Unit(benchmark::kMillisecond)->Iterations(1);

void TableCallsWithItems(benchmark::State& state) {
    akHost::Session session;
    addFunction(session);
    akUI::Application& application = session.application();
    const vnString::CString name("addTwo");
    double sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i) {
            akDYD::ArgList arguments;
            arguments.push_back(new akDYD::Arg(vn::Reference<akPLST::Item>(new akPLST::Double(double(i)))));
            arguments.push_back(new akDYD::Arg(vn::Reference<akPLST::Item>(new akPLST::Double(1.0))));
            vn::Reference<akDYD::Arg> result;
            {
                akUI::CallInfoGuard guard(&application);
                guard.enter();
                result = application.dispatch(name, arguments);
            }
            session.refresh();
            sum += result->as<double>();
        }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(TableCallsWithItems)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
