// 1M touch events of recorded one-finger drags through the gesture parser
// (events queued, judged until a gesture is decided, then handed on batch by
// batch), beside two brute-force classifiers over the same drags: one that,
// after every event, replays the sequence so far against all ten gestures
// (the parser's output without its state), and one that replays each
// finished sequence once. Goal: the parser at least as fast as the first
// (ratio <= 1x); the second is shown for scale.
#include <benchmark/benchmark.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "AppBench.h"
#include "Application/EV/akEVGestures.h"
#include "Application/EV/akEVParser.h"
#include "Application/EV/akEVTimers.h"
#include "Base/vnOSSystem.h"
#include "Support/akCallInfo.h"

namespace {

using app_bench::Timers;

constexpr int kEvents = 1000000;
constexpr double kStep = 1.0 / 60.0;  // the display's touch rate

// The stop watches read this clock: each event's time, set by the loop.
double gNow = 0.0;
void readClock(std::int32_t& seconds, std::int32_t& nanoseconds) {
    const double whole = std::floor(gNow);
    seconds = static_cast<std::int32_t>(whole);
    nanoseconds = static_cast<std::int32_t>((gNow - whole) * 1e9);
}

using Sequence = std::vector<vn::Reference<akEV::Event>>;

// 1,000 drags as a finger records them: down, 15 to 60 moves of 1 to 8
// pixels in a steady direction with some jitter, up.
std::vector<Sequence> recordedDrags() {
    boost::random::mt19937 random(123);
    auto uniform = [&random](int lo, int hi) {
        return boost::random::uniform_int_distribution<int>(lo, hi)(random);
    };
    std::vector<Sequence> drags;
    for (int d = 0; d < 1000; ++d) {
        Sequence drag;
        int x = uniform(0, 1000), y = uniform(0, 700);
        const int dx = uniform(-8, 8), dy = uniform(-8, 8) | 1;
        const int moves = uniform(15, 60);
        for (int i = 0; i <= moves + 1; ++i) {
            const int phase = i == 0 ? akEV::kTouchBegan : i > moves ? akEV::kTouchEnded : akEV::kTouchMoved;
            const int px = x, py = y;
            if (phase == akEV::kTouchMoved) {
                x += dx + uniform(-1, 1);
                y += dy + uniform(-1, 1);
            }
            akEV::TouchMap touches;
            touches.insert(
                1, vn::Reference<akEV::Touch>(new akEV::Touch(1, {x, y}, {px, py}, 1, phase, i * kStep)));
            drag.push_back(vn::Reference<akEV::Event>(new akEV::TouchEvent(touches)));
        }
        drags.push_back(drag);
    }
    return drags;
}

const std::vector<Sequence>& drags() {
    static const std::vector<Sequence> all = recordedDrags();
    return all;
}

// Runs fn(sequence) over the drags, round after round, until 1M events.
template <class Fn>
void overOneMillionEvents(Fn&& fn) {
    int events = 0;
    while (events < kEvents) {
        for (const Sequence& drag : drags()) {
            fn(drag);
            events += static_cast<int>(drag.size());
            if (events >= kEvents) break;
        }
    }
}

// The best recognised gesture when none is possible any more, else 0.
int decide(const vn::vector<vn::Reference<akEV::Gesture>>& gestures, const akEV::EventQueue& queue,
           double t) {
    const akEV::Gesture* best = nullptr;
    for (const vn::Reference<akEV::Gesture>& g : gestures) {
        const int result = g->evaluate(queue, t);
        if (result == akEV::Gesture::kPossible) return 0;
        if (result == akEV::Gesture::kRecognized && (!best || g->getTimeout() > best->getTimeout()))
            best = g.get();
    }
    return best ? static_cast<int>(best->getInteractionType()) : 0;
}

struct Counter {
    akEV::Parser* parser;
    std::int64_t events = 0;
    void onOutput() { events += parser->takeEvents().size(); }
};

void ParserOnRecordedDrags(benchmark::State& state) {
    Timers timers;
    akSupport::CallInfo info;
    info.add<akEV::Timers>(&timers);
    akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });
    vnOS::StopWatch::setClock(&readClock);
    drags();
    akEV::Parser parser;
    Counter counter{&parser};
    vnRTB::Client client;
    vnRTB::connectMember(parser.outputSignal,
                         new vnRTB::FunctionVoidMember<Counter>(&counter, &Counter::onOutput), client);
    for (auto _ : state) {
        overOneMillionEvents([&parser](const Sequence& drag) {
            for (const vn::Reference<akEV::Event>& event : drag) {
                gNow += kStep;
                parser.add(*event);
            }
        });
    }
    benchmark::DoNotOptimize(counter.events);
    state.SetItemsProcessed(state.iterations() * kEvents);
    vnOS::StopWatch::setClock(nullptr);
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
}
BENCHMARK(ParserOnRecordedDrags)->Unit(benchmark::kMillisecond);

void BruteForceAfterEveryEvent(benchmark::State& state) {
    const akEV::Parser holder;  // for its ten gestures
    drags();
    for (auto _ : state) {
        std::int64_t decided = 0;
        overOneMillionEvents([&](const Sequence& drag) {
            akEV::EventQueue queue;
            for (int i = 0; i < static_cast<int>(drag.size()); ++i) {
                queue.push_back(drag[i]->duplicate());
                decided += decide(holder.getGestures(), queue, i * kStep);
            }
        });
        benchmark::DoNotOptimize(decided);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BruteForceAfterEveryEvent)->Unit(benchmark::kMillisecond);

void BruteForceOncePerSequence(benchmark::State& state) {
    const akEV::Parser holder;
    drags();
    for (auto _ : state) {
        std::int64_t decided = 0;
        overOneMillionEvents([&](const Sequence& drag) {
            akEV::EventQueue queue;
            for (const vn::Reference<akEV::Event>& event : drag) queue.push_back(event->duplicate());
            decided += decide(holder.getGestures(), queue, (drag.size() - 1) * kStep);
        });
        benchmark::DoNotOptimize(decided);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BruteForceOncePerSequence)->Unit(benchmark::kMillisecond);

}  // namespace
