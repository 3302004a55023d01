// The base library's containers beside their std:: counterparts on the same
// input: one case per (container, operation, library). Each case runs in a
// process of its own, pinned to one core, so that no case inherits the heap
// another left behind (a sorted list scatters the heap for whoever comes next).
// Run without arguments it runs every case that way and prints each pair with
// the ratio vn / std of the time per operation; an argument keeps only the
// cases whose name contains it.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnUnorderedMap.h"
#include "Base/vnVector.h"

namespace {

constexpr int kCount = 1000000;  // elements of the large cases
constexpr int kShift = 20000;    // elements of the cases that shift the whole tail per operation
constexpr int kChurn = 16;       // elements pushed and erased per round of the small churn

// Distinct keys in a fixed random order; spread, not a dense range.
const std::vector<int>& keys() {
    static const std::vector<int> shuffled = [] {
        std::vector<int> k(kCount);
        std::iota(k.begin(), k.end(), 0);
        for (int& key : k) key *= 7;
        std::shuffle(k.begin(), k.end(), std::mt19937(12345));
        return k;
    }();
    return shuffled;
}

// Keys that are never present, in another random order.
const std::vector<int>& missingKeys() {
    static const std::vector<int> missing = [] {
        std::vector<int> k(keys());
        for (int& key : k) key += 3;
        std::shuffle(k.begin(), k.end(), std::mt19937(54321));
        return k;
    }();
    return missing;
}

// Uniform spellings of the operations whose names differ.
template <class K, class V>
void put(vn::unordered_map<K, V>& m, K k, V v) {
    m.insert_unique(k, v);
}
template <class K, class V>
void put(std::unordered_map<K, V>& m, K k, V v) {
    m.emplace(k, v);
}
template <class K, class V>
void put(vn::map<K, V>& m, K k, V v) {
    m.insert(k, v);
}
template <class K, class V>
void put(std::map<K, V>& m, K k, V v) {
    m.emplace(k, v);
}

template <class Map>
void putAll(Map& m) {
    for (int k : keys()) put(m, k, k);
}
template <class Seq>
void pushCount(Seq& s, int n) {
    for (int i = 0; i < n; ++i) s.push_back(i);
}
template <class Seq>
void pushAll(Seq& s) {
    pushCount(s, kCount);
}

// A container that passes only read, built once per process: the library
// calls a case several times, and building a large map costs more than the
// passes timed over it.
template <class C, void (*Fill)(C&)>
C& filledOnce() {
    static C c;
    static const bool filled = (Fill(c), true);
    (void)filled;
    return c;
}

// Thread CPU seconds, the clock the library times with.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Times pass over a container built by fill for each iteration; building and
// destroying it are not timed. The library's minimum time covers the whole
// iteration, so that a short pass over a container that is slow to build
// does not repeat the building thousands of times; the rate reported is
// measured on the passes alone.
template <class C>
void timeOnFresh(benchmark::State& state, std::int64_t items, const std::function<void(C&)>& fill,
                 const std::function<void(C&)>& pass) {
    double passSeconds = 0;
    for (auto _ : state) {
        auto c = std::make_unique<C>();
        fill(*c);
        const double start = cpuSeconds();
        pass(*c);
        benchmark::DoNotOptimize(c.get());
        passSeconds += cpuSeconds() - start;
        c.reset();
    }
    if (passSeconds > 0)
        state.counters["items_per_second"] = double(state.iterations()) * double(items) / passSeconds;
}

template <class C>
void none(C&) {}

// ---- Growable arrays

template <class V>
void vectorPushBack(benchmark::State& state) {
    timeOnFresh<V>(state, kCount, none<V>, [](V& v) { pushCount(v, kCount); });
}

template <class V>
void vectorPopBack(benchmark::State& state) {
    timeOnFresh<V>(
        state, kCount, [](V& v) { pushCount(v, kCount); },
        [](V& v) {
            while (!v.empty()) {  // one pop at a time: the compiler may not fold the loop
                v.pop_back();
                benchmark::ClobberMemory();
            }
        });
}

template <class V>
void vectorEraseMiddle(benchmark::State& state) {
    timeOnFresh<V>(
        state, kShift, [](V& v) { pushCount(v, kShift); },
        [](V& v) {
            while (!v.empty()) v.erase(v.begin() + v.size() / 2);
        });
}

template <class V>
void vectorEraseFront(benchmark::State& state) {
    timeOnFresh<V>(
        state, kShift, [](V& v) { pushCount(v, kShift); },
        [](V& v) {
            while (!v.empty()) v.erase(v.begin());
        });
}

// A short-lived small vector: push 16, erase them one by one from the front.
template <class V>
void vectorSmallChurn(benchmark::State& state) {
    timeOnFresh<V>(state, kCount, none<V>, [](V& v) {
        for (int round = 0; round < kCount / kChurn; ++round) {
            for (int i = 0; i < kChurn; ++i) v.push_back(round + i);
            for (int i = 0; i < kChurn; ++i) v.erase(v.begin());
        }
    });
}

template <class V>
void vectorIterate(benchmark::State& state) {
    V& v = filledOnce<V, pushAll<V>>();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int x : v) sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---- Lists

template <class L>
void listPushBack(benchmark::State& state) {
    timeOnFresh<L>(state, kCount, none<L>, [](L& l) { pushCount(l, kCount); });
}

template <class L>
void listPopFront(benchmark::State& state) {
    timeOnFresh<L>(
        state, kCount, [](L& l) { pushCount(l, kCount); },
        [](L& l) {
            while (!l.empty()) {
                benchmark::DoNotOptimize(l.front());
                l.pop_front();
            }
        });
}

// Every other element, walking with the position erase returns.
template <class L>
void listErase(benchmark::State& state) {
    timeOnFresh<L>(
        state, kCount / 2, [](L& l) { pushCount(l, kCount); },
        [](L& l) {
            for (auto it = l.begin(); it != l.end();) {
                it = l.erase(it);
                if (it != l.end()) ++it;
            }
        });
}

template <class L>
void listSort(benchmark::State& state) {
    timeOnFresh<L>(
        state, kCount,
        [](L& l) {
            for (int k : keys()) l.push_back(k);
        },
        [](L& l) { l.sort(); });
}

// ---- Ordered and hashed maps

template <class M>
void mapInsert(benchmark::State& state) {
    timeOnFresh<M>(state, kCount, none<M>, putAll<M>);
}

template <class M>
void mapFind(benchmark::State& state, const std::vector<int>& lookups) {
    M& m = filledOnce<M, putAll<M>>();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int k : lookups) {
            auto it = m.find(k);
            sum += it == m.end() ? 1 : it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(lookups.size()));
}

template <class M>
void mapFindHit(benchmark::State& state) {
    static const std::vector<int> lookups(keys().rbegin(), keys().rend());
    mapFind<M>(state, lookups);
}

template <class M>
void mapFindMiss(benchmark::State& state) {
    mapFind<M>(state, missingKeys());
}

template <class M>
void mapIterate(benchmark::State& state) {
    M& m = filledOnce<M, putAll<M>>();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& element : m) sum += element.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

template <class M>
void mapErase(benchmark::State& state) {
    static const std::vector<int> erasures(keys().rbegin(), keys().rend());
    timeOnFresh<M>(state, kCount, putAll<M>, [](M& m) {
        for (int k : erasures) m.erase(k);
    });
}

// ---- The cases

struct Case {
    std::string name;  // "<container>/<operation>", then "/vn" or "/std"
    void (*vn)(benchmark::State&);
    void (*std)(benchmark::State&);
};

const std::vector<Case>& cases() {
    using VV = vn::vector<int>;
    using SV = std::vector<int>;
    using VL = vn::list<int>;
    using SL = std::list<int>;
    using VM = vn::map<int, int>;
    using SM = std::map<int, int>;
    using VU = vn::unordered_map<int, int>;
    using SU = std::unordered_map<int, int>;
    static const std::vector<Case> all = {
        {"vector/push_back", vectorPushBack<VV>, vectorPushBack<SV>},
        {"vector/pop_back", vectorPopBack<VV>, vectorPopBack<SV>},
        {"vector/erase_middle", vectorEraseMiddle<VV>, vectorEraseMiddle<SV>},
        {"vector/erase_front", vectorEraseFront<VV>, vectorEraseFront<SV>},
        {"vector/small_churn", vectorSmallChurn<VV>, vectorSmallChurn<SV>},
        {"vector/iterate", vectorIterate<VV>, vectorIterate<SV>},
        {"list/push_back", listPushBack<VL>, listPushBack<SL>},
        {"list/pop_front", listPopFront<VL>, listPopFront<SL>},
        {"list/erase", listErase<VL>, listErase<SL>},
        {"list/sort", listSort<VL>, listSort<SL>},
        {"map/insert", mapInsert<VM>, mapInsert<SM>},
        {"map/find_hit", mapFindHit<VM>, mapFindHit<SM>},
        {"map/find_miss", mapFindMiss<VM>, mapFindMiss<SM>},
        {"map/erase", mapErase<VM>, mapErase<SM>},
        {"unordered_map/insert", mapInsert<VU>, mapInsert<SU>},
        {"unordered_map/find_hit", mapFindHit<VU>, mapFindHit<SU>},
        {"unordered_map/find_miss", mapFindMiss<VU>, mapFindMiss<SU>},
        {"unordered_map/iterate", mapIterate<VU>, mapIterate<SU>},
        {"unordered_map/erase", mapErase<VU>, mapErase<SU>},
    };
    return all;
}

constexpr const char* kCaseVariable = "VN_CONTAINER_BENCH_CASE";

constexpr int kRepetitions = 3;

// Writes the best items per second of the repetitions to standard output:
// other work on the machine only ever slows a repetition down.
class ItemRateReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) best = std::max(best, double(rate->second.value));
        }
    }
    void Finalize() override {
        if (best > 0) std::printf("%.6e\n", best);
    }

private:
    double best = 0;
};

// Child: the one case named in the environment, on one core.
int runOne(int argc, char** argv, const std::string& name) {
    // The core the scheduler started it on, not the first allowed one: every
    // case (and every other pinned program) would queue on that one.
    const int cpu = sched_getcpu();
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    for (const Case& c : cases()) {
        auto* fn = name == c.name + "/vn" ? c.vn : name == c.name + "/std" ? c.std : nullptr;
        if (fn) benchmark::RegisterBenchmark(name.c_str(), fn)->MinTime(0.2)->Repetitions(kRepetitions);
    }
    benchmark::Initialize(&argc, argv);
    ItemRateReporter reporter;
    return benchmark::RunSpecifiedBenchmarks(&reporter) == 1 ? 0 : 1;
}

// Parent: runs the case in a fresh process of this program; items per second, or 0 on failure.
double runInChild(const std::string& self, const std::string& name) {
    int out[2];
    if (pipe(out) != 0) return 0;
    const pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv(kCaseVariable, name.c_str(), 1);
        execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
    return std::strtod(text.c_str(), nullptr);
}

std::string selfPath() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* name = std::getenv(kCaseVariable)) return runOne(argc, argv, name);

    const std::string self = selfPath();
    const std::string filter = argc > 1 ? argv[1] : "";
    std::printf("%-26s %12s %12s %8s\n", "case (1 core, own process)", "vn ns/op", "std ns/op", "vn/std");
    std::printf("(best of %d repetitions each)\n", kRepetitions);
    int failed = 0;
    for (const Case& c : cases()) {
        if (c.name.find(filter) == std::string::npos) continue;
        const double vn = runInChild(self, c.name + "/vn");
        const double std = runInChild(self, c.name + "/std");
        if (vn <= 0 || std <= 0) {
            std::printf("%-26s failed\n", c.name.c_str());
            ++failed;
            continue;
        }
        std::printf("%-26s %12.2f %12.2f %8.2f\n", c.name.c_str(), 1e9 / vn, 1e9 / std, std / vn);
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
