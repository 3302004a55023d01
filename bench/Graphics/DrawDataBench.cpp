// 150 owners re-emit 2,000 items each per frame through the draw emitter in
// reuse mode, once unchanged and once with 1% of the items recoloured every
// frame, beside a plain std::set diff of the same item keys written here:
// per owner a new set of this frame's keys, each looked up in last frame's.
// speed_vs_set_diff is the diff's time over ours: the goal is at least 0.8.

#include <benchmark/benchmark.h>

#include <chrono>
#include <set>
#include <tuple>
#include <vector>

#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawSystem.h"

namespace {

constexpr int kOwners = 150;
constexpr int kItems = 2000;

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Item i of an owner: placed at (i, 0, 0); the changed ones take another red each frame.
float redOf(int item, int frame, bool changing) {
    return changing && item % 100 == 0 ? float(frame & 1) : 1.0f;
}

struct Key {
    int id;
    const void* owner;
    const void* mesh;
    float color[4];
    double transform[12];

    bool operator<(const Key& o) const {
        return std::tie(id, owner, mesh, color[0], color[1], color[2], color[3]) <
                   std::tie(o.id, o.owner, o.mesh, o.color[0], o.color[1], o.color[2], o.color[3]) ||
               (std::tie(id, owner, mesh, color[0], color[1], color[2], color[3]) ==
                    std::tie(o.id, o.owner, o.mesh, o.color[0], o.color[1], o.color[2], o.color[3]) &&
                std::lexicographical_compare(transform, transform + 12, o.transform, o.transform + 12));
    }
};

void BM_ReuseEmission(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    akGR::DrawSystem system;
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
    std::vector<int> owners(kOwners);
    const int id = system.allocateId();
    auto emitFrame = [&](int frame) {
        int reused = 0;
        for (int& owner : owners) {
            akGR::DrawEmitter emitter(akGR::DrawHandle(&system, id), &owner, false);
            emitter.setMesh(mesh);
            vnLinear::AffineMatrix m;
            for (int i = 0; i < kItems; ++i) {
                m.m[3][0] = i;
                emitter.setTransform(m);
                emitter.setColor({redOf(i, frame, changing), 1, 1, 1});
                emitter.emit();
            }
            reused += int(system.getDrawData(&owner, false)->getItems().size());
        }
        return reused;
    };

    std::vector<std::set<Key>> previous(kOwners);
    auto diffFrame = [&](int frame) {
        int changed = 0;
        for (int o = 0; o < kOwners; ++o) {
            std::set<Key> next;
            Key key{id, &owners[o], mesh.get(), {1, 1, 1, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};
            for (int i = 0; i < kItems; ++i) {
                key.transform[9] = i;
                key.color[0] = redOf(i, frame, changing);
                if (!previous[o].count(key)) ++changed;
                next.insert(key);
            }
            previous[o].swap(next);
        }
        return changed;
    };

    emitFrame(0);
    diffFrame(0);
    double ours = 0, theirs = 0;
    int frame = 1;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(emitFrame(frame));
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(diffFrame(frame));
        theirs += seconds(start);
        ++frame;
    }
    for (int& owner : owners) delete system.getDrawData(&owner, false);
    const int frames = frame - 1;
    state.counters["emit_ms"] = 1e3 * ours / frames;
    state.counters["set_diff_ms"] = 1e3 * theirs / frames;
    state.counters["speed_vs_set_diff"] = theirs / ours;
    state.SetLabel(changing ? "150 x 2000 items, 1% changed" : "150 x 2000 items, unchanged");
}
BENCHMARK(BM_ReuseEmission)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
