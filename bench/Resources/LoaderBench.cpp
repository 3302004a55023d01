// Image keys by path beside a std::unordered_map from the full path to the
// key, and undo-redo cycles with the states kept in the resource cache beside
// the default saved states. Each benchmark times both in the same run and
// reports the ratio of our time to the peer's.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <boost/function.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_map>

#include "Resources/akRESLoader.h"
#include "Resources/akRESTxnSerialization.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace {

using Clock = std::chrono::steady_clock;
using vnString::IString;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The process id in the name keeps benchmarks running at the same time out of each other's
// folders. A folder that already exists is accepted and reused.
std::string tempFolder(const char* name) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(path);
    return path;
}

// Both totals are divided by the iteration count to give milliseconds per iteration. A ratio below
// 1 means our side was faster, and a peer time of zero reports 0 rather than dividing by it.
void report(benchmark::State& state, double ours, double peer) {
    const double runs = double(state.iterations());
    state.counters["ours_ms"] = 1e3 * ours / runs;
    state.counters["peer_ms"] = 1e3 * peer / runs;
    state.counters["ratio_ours_to_peer"] = peer > 0 ? ours / peer : 0;
}

// getImageKey on "Icons/Image<i>" over a library of 200 images.
void BM_GetImageKey(benchmark::State& state) {
    const std::string folder = tempFolder("image-key-bench");
    {
        // The inner scope closes the stream, which flushes the script to disk before the loader
        // opens it.
        std::ofstream script(folder + "/Icons.lua");
        script << "local images = {}\nfor i = 1, 200 do images[i] = createImage({ResourceLibrary = 'Icons', "
                  "Image = 'Image' .. i}, 'image' .. i .. '.png') end\n"
                  "createResourceLibrary({ResourceLibrary = 'Icons'}, 'resource', {}, "
                  "{createImageLibrary({ResourceLibrary = 'Icons'}, images)}, {}, {})\n";
    }
    vnKRCache::Manager cache{IString(folder.c_str())};
    vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
    akRES::Loader loader(nullptr, IString(folder.c_str()));
    if (!loader.loadResourceFile(vnOS::Filename(IString((folder + "/Icons.lua").c_str())))) {
        state.SkipWithError("the library did not load");
        return;
    }
    std::vector<vnString::CString> paths;
    std::unordered_map<std::string, akRES::ImageKey> peerMap;
    for (int i = 1; i <= 200; ++i) {
        // Our side looks up a short path such as Icons/Image7, while the peer's key for the same
        // image is the full path ending in /Data/Resources/Icons/image7.png. The peer therefore
        // hashes and compares longer strings.
        const std::string path = "Icons/Image" + std::to_string(i);
        paths.emplace_back(path.c_str());
        peerMap.emplace(folder + "/Data/Resources/Icons/image" + std::to_string(i) + ".png",
                        loader.getImageKey(path.c_str()));
    }
    std::vector<std::string> peerPaths;
    // These follow the map's own iteration order, not 1 to 200. Each path is still looked up
    // equally often, 1,000,000 / 200 = 5,000 times per iteration, on both sides.
    for (const auto& entry : peerMap) peerPaths.push_back(entry.first);
    const int calls = 1000000;
    double ours = 0, peer = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < calls; ++i) found += bool(loader.getImageKey(paths[i % 200]));
        ours += seconds(t0);
        t0 = Clock::now();
        for (int i = 0; i < calls; ++i) {
            // The key is copied out of the map rather than held by reference, so the copy counts
            // towards the peer's time.
            akRES::ImageKey key = peerMap.find(peerPaths[i % 200])->second;
            found += bool(key);
        }
        peer += seconds(t0);
    }
    // Using the sum keeps the compiler from dropping the lookups as dead code.
    benchmark::DoNotOptimize(found);
    // The installed function refers to the local cache, so it is removed before that cache goes
    // out of scope.
    vnKRCache::Manager::setInstanceFunction(nullptr);
    std::filesystem::remove_all(folder);
    report(state, ours, peer);
}
BENCHMARK(BM_GetImageKey)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class Sheet : public akTXN::Object {
public:
    explicit Sheet(akTXN::Manager& m) : Object(m) {
        for (int i = 0; i < 200; ++i) values.push_back(i);
    }
    void set(int at, double v) {
        // This comes before the write, so the object is announced as changing while it still holds
        // its old values.
        willModify();
        values[at] = v;
    }
    void onTxnSerialize(akTXN::Serializer& s) override {
        s.beginObject(this, nullptr);
        // The base class part is written inside the same begin and end pair, ahead of the sheet's
        // own values.
        Object::onTxnSerialize(s);
        s.member(&values);
        s.endObject(this);
    }
    vn::vector<double> values;
};

// 1,000 undo-redo cycles over a history of 50 edits of 8 objects.
double undoRedo(akTXN::Manager& manager) {
    manager.setEnabled(true);
    std::vector<Sheet*> sheets;
    for (int i = 0; i < 8; ++i) sheets.push_back(new Sheet(manager));
    // The state before any edit comes first, so after 50 commits the list holds 51 states.
    std::vector<vn::Reference<akTXN::State>> states{manager.currentState()};
    for (int e = 0; e < 50; ++e) {
        manager.beginTransaction();
        // Each transaction changes two different sheets, since an offset of 3 never wraps to the
        // same one of 8. For e = 10, sheet 2 gets 10 at index 10 and sheet 5 gets -10 at index 70.
        sheets[e % 8]->set(e % 200, e);
        sheets[(e + 3) % 8]->set((e * 7) % 200, -e);
        states.push_back(manager.commit());
    }
    const Clock::time_point t0 = Clock::now();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        // With 51 states this goes to index 49 and the next call returns to index 50. Each cycle
        // therefore undoes and redoes only the last edit, e = 49, while the earlier ones stay
        // behind it as history.
        manager.gotoState(states[states.size() - 2]);
        manager.gotoState(states.back());
    }
    const double elapsed = seconds(t0);
    // The state references are released first, then the manager's history, and only then the
    // sheets. The clock has already stopped, so none of this is timed.
    states.clear();
    manager.clear();
    manager.setEnabled(false);  // deletes at once
    for (Sheet* s : sheets) s->txnDelete();
    return elapsed;
}

void BM_UndoRedoWithPaging(benchmark::State& state) {
    const std::string folder = tempFolder("undo-bench");
    vnKRCache::Manager cache{IString(folder.c_str())};
    cache.setMemoryLimit(64u << 20);  // everything fits
    vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
    // One factory serves all iterations. This reference is declared after the cache, so it is
    // dropped before the cache is destroyed.
    vn::Reference<akRES::TxnSerializationFactory> factory(new akRES::TxnSerializationFactory);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        {
            // Each manager lives in its own block and is gone before the next one starts. The
            // serialization factory is the only difference in setup between the two.
            akTXN::Manager paged;
            paged.setSerializationFactory(factory);
            ours += undoRedo(paged);
        }
        {
            akTXN::Manager plain;
            peer += undoRedo(plain);
        }
    }
    vnKRCache::Manager::setInstanceFunction(nullptr);
    std::filesystem::remove_all(folder);
    report(state, ours, peer);
}
BENCHMARK(BM_UndoRedoWithPaging)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
