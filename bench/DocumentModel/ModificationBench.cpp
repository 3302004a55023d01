// Committed changes of a typed value beside their bare cost: 100,000
// Value<double> assignments, each a complete change (record, propagation
// through four attributes, one listener, commit), against as many bare
// willModify calls each followed by one signal emission to one listener.
// Argument 0 runs outside any transaction, 1 inside one open transaction
// (every mark after the first is then a lookup in the open level).

#include <benchmark/benchmark.h>

#include <chrono>

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace {

// An attribute with a single typed value, the least that a committed change needs.
class Field : public akDMD::Attribute {
public:
    explicit Field(akDMD::Object* owner) : Attribute(owner) {}
    void onTxnSerialize(akTXN::Serializer& s) override {
        // The base class state and then the value are written between the begin and end calls for
        // this object. A value left out here would not be part of the serialized state.
        s.beginObject(this, nullptr);
        Attribute::onTxnSerialize(s);
        value.serialize(s);
        s.endObject(this);
    }
    // Constructed with its owning attribute, which is how an assignment to it can be recorded and
    // announced through that attribute.
    akDMD::Value<double> value{this};
};

// One type listens on both sides and does the same increment in both handlers, so the listener
// costs the same in each loop.
struct Counter {
    long heard = 0;
    vnRTB::Client client;
    void onModification(const akDMD::Modification&) { ++heard; }
    void onValue(double) { ++heard; }
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void BM_CommittedValueChangesVsWillModifyAndSignal(benchmark::State& state) {
    const bool inTransaction = state.range(0) != 0;
    const int changes = 100000;
    akTXN::Manager manager;
    akDMD::TxnManager entry{&manager};
    akSupport::CallInfo info;
    info.add(&entry);
    akSupport::CallInfo::setProvider([&]() -> const akSupport::CallInfo& { return info; });

    akDMD::Document* document = akDMD::Document::create(&manager);
    akDMD::Object* object = akDMD::Object::create(nullptr);
    // Only the first field is ever assigned; the other three are there so that propagation has
    // four attributes to pass through.
    Field* fields[4];
    for (Field*& f : fields) {
        f = new Field(object);
        object->addAttribute(f);
    }
    document->addObject(object);
    Counter ourListener, peerListener;
    vnRTB::connectMember(object->modified,
                         new vnRTB::FunctionArgMember<const akDMD::Modification&, Counter>(
                             &ourListener, &Counter::onModification),
                         ourListener.client);
    vnRTB::SignalArg<double> peerSignal;
    vnRTB::connectMember(peerSignal,
                         new vnRTB::FunctionArgMember<double, Counter>(&peerListener, &Counter::onValue),
                         peerListener.client);

    // Opened once ahead of the loop and kept open over all passes, so only the very first mark can
    // be the expensive one.
    if (inTransaction) manager.beginTransaction();
    // Both loops draw from this one running number. In the first pass the assignments take 1 to
    // 100000 and the signal 100001 to 200000, so no assignment repeats the value already held.
    double ours = 0, theirs = 0, next = 1;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < changes; ++i) fields[0]->value.assign(next++);
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < changes; ++i) {
            // The bare cost marks the same attribute but leaves its value alone; the number goes
            // only to the signal.
            fields[0]->willModify();
            peerSignal.send(next++);
        }
        const Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        theirs += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    // Both sides must have heard one call per change: 300000 each after three passes, for example.
    // The check comes before the rollback, so nothing the rollback might announce can enter the
    // counts.
    if (ourListener.heard != peerListener.heard) state.SkipWithError("the listeners heard different counts");
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["willModify_signal_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    // The open transaction is rolled back first, and then the manager is disabled so that
    // destroying the document is not recorded.
    if (inTransaction) manager.rollback();
    manager.setEnabled(false);
    document->destroyDocument();
    // The provider's lambda refers to the local info, so it must be replaced before this function
    // returns.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}
BENCHMARK(BM_CommittedValueChangesVsWillModifyAndSignal)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
