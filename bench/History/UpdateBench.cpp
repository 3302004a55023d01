// The history update beside its plain peers: an update over a chain of 200
// relations whose bodies each change one transacted value, beside calling
// the same bodies in the order the update runs them, each in a transaction
// level of its own; and an update with nothing pending beside an empty
// function call.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "History/PlanningSupport.h"
#include "Support/akTxnManager.h"

using namespace history_test;

namespace {

using Clock = std::chrono::steady_clock;

// Two benchmarks time a history update against plain calls made from the same loop and report the
// ratio as a counter. The chain benchmark runs one update first to learn the order in which the
// bodies fire. Each iteration then runs the update and replays that order by hand, going back to
// one saved transaction state after each side so that both start from equal values. The idle
// benchmark has no chain and times large batches of calls instead. Iteration time is set by hand
// to the update's share, so setup, rollback and the peer stay out of it.
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// An integer under transaction control. A writer calls willModify before changing it, as
// ChainFixture::body does, and onTxnSerialize hands over the base class's part first and then the
// field.
class Value : public akTXN::Object {
public:
    explicit Value(akTXN::Manager& m) : Object(m) {}
    void onTxnSerialize(akTXN::Serializer& serializer) override {
        serializer.beginObject(this, nullptr);
        Object::onTxnSerialize(serializer);
        serializer.member(&value);
        serializer.endObject(this);
    }
    int value = 0;
};

// The analysis prints its time on standard output; keep it off the report.
class Quiet {
public:
    Quiet() {
        std::fflush(stdout);
        // The duplicate keeps the real standard output open while descriptor 1 points at
        // /dev/null, and the destructor puts it back.
        mSaved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~Quiet() {
        // Flushing before the descriptor is restored sends text still in the buffer to /dev/null
        // rather than into the report.
        std::fflush(stdout);
        dup2(mSaved, 1);
        close(mSaved);
    }

private:
    int mSaved;
};

const int kChain = 200;

// Relation i has keys i and i + 1; its body changes its value and marks
// key i + 1 modified, which triggers relation i + 1.
struct ChainFixture {
    ChainFixture() {
        std::vector<RelationSpec> specs;
        for (int i = 0; i < kChain; ++i) {
            FunctionSpec f;
            f.inputs = {0};
            f.outputs = {1};
            // The body captures this, so the fixture has to stay at its address for as long as the
            // planned relations can run.
            f.body = [this, i](akHST::Relation*) { return body(i); };
            specs.push_back(spec({i, i + 1}, {f}));
        }
        planned = std::make_unique<Planned>(graph(specs));
        for (int i = 0; i < kChain; ++i) values.push_back(std::make_unique<Value>(planned->services.txn));
    }
    ~ChainFixture() {
        // The values were built on the transaction manager inside planned, so they go before it.
        values.clear();
        planned.reset();
    }
    // Runs both from inside the update and directly from the peer loop, in an open transaction
    // each time. The last body, 199, looks for key 200, and the end check covers a key that has no
    // participant. The push to order is not transacted, so going back to an earlier state does not
    // shorten it.
    int body(int i) {
        Value& v = *values[std::size_t(i)];
        v.willModify();
        ++v.value;
        order.push_back(i);
        auto p = planned->manager->participants.find(i + 1);
        if (p != planned->manager->participants.end()) {
            p->second->willModify();
            p->second->state = 2;
        }
        return 1;
    }
    // Needs an open transaction and a chain that holds key 0, since the lookup is not checked.
    // Unlike body, it also raises updatePending, because it prepares an update rather than running
    // within one.
    void markStart() {
        auto p = planned->manager->participants.find(0);
        p->second->willModify();
        p->second->state = 2;
        planned->manager->updatePending = true;
    }

    std::unique_ptr<Planned> planned;
    std::vector<std::unique_ptr<Value>> values;
    std::vector<int> order;
};

void BM_UpdateChainBesideBodiesInOrder(benchmark::State& state) {
    ChainFixture f;
    akTXN::Manager& txn = f.planned->services.txn;
    Quiet quiet;
    // The order the update runs the bodies in, taken from one update.
    txn.beginTransaction();
    f.markStart();
    f.planned->manager->update();
    txn.commit();
    // A copy, because each later body call appends to f.order, and the replay loop below must not
    // walk a vector that grows under it.
    const std::vector<int> order = f.order;
    double update = 0, peer = 0;
    for (auto _ : state) {
        vn::Reference<akTXN::State> start = txn.currentState();
        txn.beginTransaction();
        f.markStart();
        auto t0 = Clock::now();
        const int result = f.planned->manager->update();
        auto t1 = Clock::now();
        txn.commit();
        txn.gotoState(start);
        txn.beginTransaction();
        auto t2 = Clock::now();
        for (int i : order) {
            // One level per body inside the outer level, to match how the update runs them.
            txn.beginTransaction();
            f.body(i);
            txn.commit();
        }
        auto t3 = Clock::now();
        txn.commit();
        txn.gotoState(start);
        // Checked after both rollbacks, so a failure still leaves the transaction levels balanced.
        if (result != 0) state.SkipWithError("the update failed");
        update += seconds(t0, t1);
        peer += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t1));
    }
    state.counters["calls"] = double(order.size());
    state.counters["update_ms"] = 1e3 * update / double(state.iterations());
    state.counters["bodies_in_order_ms"] = 1e3 * peer / double(state.iterations());
    state.counters["update_per_bodies"] = peer > 0 ? update / peer : 0;
}
BENCHMARK(BM_UpdateChainBesideBodiesInOrder)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

// Kept out of line so that the loop makes a real call, with its argument marked as used.
__attribute__((noinline)) int emptyFunction(void* p) {
    benchmark::DoNotOptimize(p);
    return 0;
}

void BM_UpdateWithNothingPendingBesideEmptyCall(benchmark::State& state) {
    Services s;
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    {
        Quiet quiet;
        // One untimed, silenced update, so that whatever the first call does or prints stays out
        // of the measurement.
        m->update();
    }
    // 1,048,576 calls per iteration make the cost of reading the clock negligible. Ten iterations
    // give 10,485,760 calls, the divisor for the nanosecond counters.
    const long n = 1 << 20;
    double update = 0, empty = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int sum = 0;
        for (long i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(m.get());
            sum += m->update();
        }
        auto t1 = Clock::now();
        for (long i = 0; i < n; ++i) sum += emptyFunction(m.get());
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(sum);
        update += seconds(t0, t1);
        empty += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    const double calls = double(n) * double(state.iterations());
    state.counters["update_ns"] = 1e9 * update / calls;
    state.counters["empty_call_ns"] = 1e9 * empty / calls;
    state.counters["update_per_empty_call"] = empty > 0 ? update / empty : 0;
}
BENCHMARK(BM_UpdateWithNothingPendingBesideEmptyCall)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace
