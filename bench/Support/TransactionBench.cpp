// The transaction core beside plain containers: repeated willModify in one
// level against as many std::unordered_map lookups; commit, undo and redo of
// many objects; memoryUsage with few and many states.

#include <benchmark/benchmark.h>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "Support/akTxnManager.h"

namespace {

// Times a transaction manager's operations; two of the three benchmarks place clock readings by
// hand, so that setup inside the loop stays out of the result. Cell is the object under test: its
// serializer passes on one int, which the steps change and gotoState moves between states. Each
// benchmark gets its cells from makeCells, opens its own transactions and finishes with endCells,
// because the cells are held by plain pointers.
class Cell : public akTXN::Object {
public:
    explicit Cell(akTXN::Manager& m) : Object(m) {}
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        Object::onTxnSerialize(s);
        s.member(&value);
        s.endObject(this);
    }
    int value = 0;
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The manager is disabled while the cells are constructed and enabled again before the return, so
// callers can begin a transaction at once.
std::vector<Cell*> makeCells(akTXN::Manager& m, int n) {
    m.setEnabled(false);
    std::vector<Cell*> cells;
    for (int i = 0; i < n; ++i) cells.push_back(new Cell(m));
    m.setEnabled(true);
    return cells;
}

// Call this last: the manager is cleared while the cells still exist, then disabled before they
// are deleted. The vector's pointers must not be used afterwards.
void endCells(akTXN::Manager& m, std::vector<Cell*>& cells) {
    m.clear();
    m.setEnabled(false);
    for (Cell* c : cells) c->txnDelete();
}

// 100,000 willModify on objects already saved in the level (one lookup each)
// beside 100,000 lookups in a std::unordered_map of the same keys.
void BM_WillModifyVsUnorderedMap(benchmark::State& state) {
    const int objects = 1000, calls = 100000;
    akTXN::Manager m;
    std::vector<Cell*> cells = makeCells(m, objects);
    m.beginTransaction();
    // This first, untimed call per cell makes the timed calls below repeats within the same level.
    for (Cell* c : cells) c->willModify();
    std::unordered_map<const void*, int> peer;
    for (Cell* c : cells) peer[c] = 1;
    double ours = 0, theirs = 0;
    long sink = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        // The index wraps at 1000, so call 1000 returns to cell 0 and each cell is hit 100 times
        // per iteration.
        for (int i = 0; i < calls; ++i) cells[std::size_t(i % objects)]->willModify();
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < calls; ++i) sink += peer.find(cells[std::size_t(i % objects)])->second;
        const Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        theirs += seconds(t1, t2);
        // Only the willModify loop is reported as the benchmark's time; the map loop shows up in
        // the counters alone.
        state.SetIterationTime(seconds(t0, t1));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["unordered_map_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    m.rollback();
    endCells(m, cells);
}
BENCHMARK(BM_WillModifyVsUnorderedMap)->UseManualTime()->Unit(benchmark::kMillisecond);

// Commit, undo and redo of one step that modified 10,000 objects.
void BM_CommitUndoRedo10000(benchmark::State& state) {
    akTXN::Manager m;
    std::vector<Cell*> cells = makeCells(m, 10000);
    vn::Reference<akTXN::State> s0 = m.currentState();
    double commitTime = 0, undoTime = 0, redoTime = 0;
    for (auto _ : state) {
        m.beginTransaction();
        for (Cell* c : cells) {
            c->willModify();
            ++c->value;
        }
        // The clock starts after the modifying loop, so commit_ms leaves out the cost of
        // willModify.
        const Clock::time_point t0 = Clock::now();
        vn::Reference<akTXN::State> s1 = m.commit();
        const Clock::time_point t1 = Clock::now();
        m.gotoState(s0);
        const Clock::time_point t2 = Clock::now();
        m.gotoState(s1);
        const Clock::time_point t3 = Clock::now();
        commitTime += seconds(t0, t1);
        undoTime += seconds(t1, t2);
        redoTime += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t3));
        // Untimed return to s0, so that the next iteration starts from the same state instead of
        // stacking its step on s1.
        m.gotoState(s0);
    }
    state.counters["commit_ms"] = 1e3 * commitTime / double(state.iterations());
    state.counters["undo_ms"] = 1e3 * undoTime / double(state.iterations());
    state.counters["redo_ms"] = 1e3 * redoTime / double(state.iterations());
    endCells(m, cells);
}
BENCHMARK(BM_CommitUndoRedo10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// memoryUsage reads two counts: the same cost with 10 or 10,000 states.
void BM_MemoryUsage(benchmark::State& state) {
    akTXN::Manager m;
    std::vector<Cell*> cells = makeCells(m, 1);
    // Holding a reference to every state keeps them all alive: an argument of 10 gives 11 entries,
    // the starting state included.
    std::vector<vn::Reference<akTXN::State>> held{m.currentState()};
    for (int i = 0; i < state.range(0); ++i) {
        m.beginTransaction();
        cells[0]->willModify();
        ++cells[0]->value;
        held.push_back(m.commit());
    }
    for (auto _ : state) benchmark::DoNotOptimize(m.memoryUsage());
    state.counters["bytes"] = m.memoryUsage();
    held.clear();
    endCells(m, cells);
}
BENCHMARK(BM_MemoryUsage)->Arg(10)->Arg(10000);

}  // namespace
