// The resource cache beside a baseline LRU of std::unordered_map and
// std::list: resident accesses, lock/unlock pairs and an eviction storm.
// Each benchmark times both in the same run and reports the ratio.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Support/vnKRCache.h"

namespace {

using Clock = std::chrono::steady_clock;
// Taking both ends lets one clock reading close our interval and open the baseline's.
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// It only reports a size and holds no such memory, so the cache's accounting is exercised without
// the cost of allocating a payload.
class Bytes : public vnKRCache::Resource {
public:
    explicit Bytes(std::uint32_t n) : mSize(n) {}
    std::uint32_t getSize() const override { return mSize; }

private:
    std::uint32_t mSize;
};

class IdKey : public vnKRCache::KeyData {
public:
    explicit IdKey(int keyId) : id(keyId) {}
    int compareSameType(const vnKRCache::KeyData& other) const override {
        // The cast relies on the caller passing another IdKey, as there is no check here.
        const int o = static_cast<const IdKey&>(other).id;
        // Comparing instead of subtracting avoids signed overflow for ids far apart.
        return id < o ? -1 : id > o ? 1 : 0;
    }
    // The product wraps in unsigned arithmetic, and because the multiplier is odd, different ids
    // still give different products.
    std::uint32_t computeHash() const override { return typeHash() ^ (std::uint32_t(id) * 2654435761u); }
    vn::Reference<vnKRCache::Resource> create() override {
        // The eviction benchmark multiplies its resident count by this 64 to set the memory limit,
        // so the two must change together.
        return vn::Reference<vnKRCache::Resource>(new Bytes(64));
    }
    int id;
};

using Key = vnKRCache::Key<IdKey>;

// The baseline: values by id, most recent at the front of a list.
class BaselineLru {
public:
    explicit BaselineLru(std::size_t capacity) : mCapacity(capacity) {}
    // A hit moves the entry to the front, and a miss inserts it there, first dropping the back
    // entry if the map is full. A capacity of 0 means no limit. The returned pointer is valid
    // until that entry is evicted.
    int* access(int id) {
        auto it = mMap.find(id);
        if (it != mMap.end()) {
            // splice relinks the node without copying it, so the iterator stored in the map stays
            // valid.
            mList.splice(mList.begin(), mList, it->second);
            return &it->second->second;
        }
        if (mCapacity && mMap.size() >= mCapacity) {
            // The map entry goes first, because its id is read from the list node that pop_back
            // destroys.
            mMap.erase(mList.back().first);
            mList.pop_back();
        }
        mList.emplace_front(id, id);
        mMap[id] = mList.begin();
        return &mList.front().second;
    }
    // The node moves to a separate list, where eviction from the back of mList cannot reach it.
    // The map's iterator stays valid across lists. The id must already be in the map and not
    // locked.
    void lock(int id) {
        auto it = mMap.find(id);
        mLocked.splice(mLocked.begin(), mList, it->second);
    }
    // The entry comes back at the front, as the most recently used one. It must be in mLocked when
    // this is called.
    void unlock(int id) {
        auto it = mMap.find(id);
        mList.splice(mList.begin(), mLocked, it->second);
    }

private:
    std::size_t mCapacity;
    std::list<std::pair<int, int>> mList, mLocked;
    std::unordered_map<int, std::list<std::pair<int, int>>::iterator> mMap;
};

std::string tempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the X characters in place, so pattern then holds the real folder name. An
    // empty TMPDIR is treated like an unset one, and /tmp itself is the fallback if no folder can
    // be made.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/cachebenchXXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

void report(benchmark::State& state, double ours, double theirs) {
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["baseline_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}

void BM_ResidentAccess(benchmark::State& state) {
    const std::string folder = tempFolder();
    const int keys = 1000, calls = 1000000;
    double ours = 0, theirs = 0;
    {
        // The block destroys the keys and the manager before rmdir runs, and rmdir removes only an
        // empty folder.
        vnKRCache::Manager m(vnString::IString(folder.c_str()));
        std::vector<Key> handles;
        BaselineLru peer(0);
        for (int i = 0; i < keys; ++i) {
            handles.push_back(Key(m, vn::Reference<IdKey>(new IdKey(i))));
            // The first access creates the resource, so this is done before timing and the timed
            // loop measures access to existing entries.
            handles.back().access();
            peer.access(i);
        }
        long sink = 0;
        for (auto _ : state) {
            const Clock::time_point t0 = Clock::now();
            // Going round the keys in order makes each access touch the least recently used entry,
            // so the baseline has to relink a node from the back every time.
            for (int i = 0; i < calls; ++i) sink += handles[std::size_t(i % keys)].access()->getSize();
            const Clock::time_point t1 = Clock::now();
            for (int i = 0; i < calls; ++i) sink += *peer.access(i % keys);
            const Clock::time_point t2 = Clock::now();
            ours += seconds(t0, t1);
            theirs += seconds(t1, t2);
            // Only our time is given to the framework, so it alone decides how many iterations
            // run. The baseline's time appears only in the counters.
            state.SetIterationTime(seconds(t0, t1));
        }
        benchmark::DoNotOptimize(sink);
    }
    rmdir(folder.c_str());
    report(state, ours, theirs);
}
BENCHMARK(BM_ResidentAccess)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LockUnlockPairs(benchmark::State& state) {
    const std::string folder = tempFolder();
    const int keys = 1000, calls = 1000000;
    double ours = 0, theirs = 0;
    {
        vnKRCache::Manager m(vnString::IString(folder.c_str()));
        // This is 1,073,741,824, far above the 1000 * 64 = 64,000 bytes the resources report, so
        // memory pressure plays no part in the pairs.
        m.setMemoryLimit(1u << 30);
        std::vector<Key> handles;
        BaselineLru peer(0);
        for (int i = 0; i < keys; ++i) {
            handles.push_back(Key(m, vn::Reference<IdKey>(new IdKey(i))));
            handles.back().access();
            peer.access(i);
        }
        for (auto _ : state) {
            const Clock::time_point t0 = Clock::now();
            for (int i = 0; i < calls; ++i) {
                // The handle is taken by reference so that copying it does not add to our time.
                const Key& k = handles[std::size_t(i % keys)];
                k.lockResource();
                k.unlockResource();
            }
            const Clock::time_point t1 = Clock::now();
            for (int i = 0; i < calls; ++i) {
                // The baseline does a hash lookup for the lock and another for the unlock, while
                // our side starts from a ready handle.
                peer.lock(i % keys);
                peer.unlock(i % keys);
            }
            const Clock::time_point t2 = Clock::now();
            ours += seconds(t0, t1);
            theirs += seconds(t1, t2);
            state.SetIterationTime(seconds(t0, t1));
        }
    }
    rmdir(folder.c_str());
    report(state, ours, theirs);
}
BENCHMARK(BM_LockUnlockPairs)->UseManualTime()->Unit(benchmark::kMillisecond);

// 10,000 entries cycled through a cache that holds 1,000: every access
// evicts one resource and creates another.
void BM_EvictionStorm(benchmark::State& state) {
    const std::string folder = tempFolder();
    const int keys = 10000, resident = 1000, rounds = 10;
    double ours = 0, theirs = 0;
    {
        vnKRCache::Manager m(vnString::IString(folder.c_str()));
        // 1000 * 64 = 64,000 bytes, room for as many resources as the baseline's capacity in
        // entries.
        m.setMemoryLimit(std::uint32_t(resident * 64));
        std::vector<Key> handles;
        // Only the keys are made ahead of time. Their resources are created by the accesses inside
        // the timed loop.
        for (int i = 0; i < keys; ++i) handles.push_back(Key(m, vn::Reference<IdKey>(new IdKey(i))));
        BaselineLru peer{std::size_t(resident)};
        long sink = 0;
        for (auto _ : state) {
            const Clock::time_point t0 = Clock::now();
            for (int r = 0; r < rounds; ++r)
                for (const Key& k : handles) sink += k.access()->getSize();
            const Clock::time_point t1 = Clock::now();
            // Id 0 is evicted when id 1000 arrives, long before the next round asks for it again,
            // so the baseline never hits. Only the first 1,000 accesses of the first round fill
            // free space. Each iteration makes 10 * 10,000 = 100,000 accesses per side.
            for (int r = 0; r < rounds; ++r)
                for (int i = 0; i < keys; ++i) sink += *peer.access(i);
            const Clock::time_point t2 = Clock::now();
            ours += seconds(t0, t1);
            theirs += seconds(t1, t2);
            state.SetIterationTime(seconds(t0, t1));
        }
        benchmark::DoNotOptimize(sink);
    }
    rmdir(folder.c_str());
    report(state, ours, theirs);
}
BENCHMARK(BM_EvictionStorm)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
