// The application's import clean-up on a 1 M-triangle stlcmd sphere (open
// seams), with no pool and a pool of 4: the seconds of each fact question
// and of the step, and how many adjacency, octree and partition builds and
// fact computations one pass makes (each should happen once).

#include "Geom/vnGeomMeshCache.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Geom/vnGeomMeshRepair.h"
#include "Geom/vnGeomSTL.h"

#include "Base/vnThreadPool.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The sphere's positions and triangles, read once.
struct Source {
    // Flat x, y, z, so the vertex count is the size divided by 3.
    std::vector<float> positions;
    std::vector<vnGeom::MeshTriangle> triangles;
};

const Source& sphere() {
    static Source source;
    // An empty triangle list means the sphere has not been loaded yet. Copying the arrays out of
    // the mesh lets each pass start from an unchanged source, even if the repair altered its own
    // mesh.
    if (source.triangles.empty()) {
        const std::string path =
            (std::filesystem::temp_directory_path() / ("sphere-bench-" + std::to_string(::getpid()) + ".stl"))
                .string();
        // The generator's output is discarded so that it does not mix with the benchmark's report.
        const std::string command = "stl_sphere -s 1000 '" + path + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::abort();
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
        if (!vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(path.c_str())))) std::abort();
        std::filesystem::remove(path);
        source.positions.assign(mesh->getVertices(), mesh->getVertices() + 3 * mesh->getNumVertices());
        source.triangles.assign(mesh->getTriangles(), mesh->getTriangles() + mesh->getNumTriangles());
    }
    return source;
}

struct PoolScope {
    explicit PoolScope(int threads) : pool(threads > 1 ? new vnThread::Pool(threads) : nullptr) {
        vnUtil::setThreadPool(pool.get());
    }
    // Clears the global pointer first; the pool member is destroyed after this body has run.
    ~PoolScope() { vnUtil::setThreadPool(nullptr); }
    std::unique_ptr<vnThread::Pool> pool;
};

// Distinct objects seen in the cache slots and fact bits computed.
struct Tally {
    // Bare addresses that are compared but never followed. Equal addresses count as one build, so
    // a set's size is the number of different objects seen at the moments look() was called.
    std::set<const void*> adjacency, octree, partition;
    int facts = 0;

    void look(vnGeom::MeshCharacteristics& facts_, int& computedBefore) {
        vnGeom::MeshCache* cache = facts_.getMeshCache();
        vnGeom::Entity* mesh = facts_.getMesh();
        // An empty slot is skipped, so something that was not built leaves its set empty instead
        // of adding a null entry.
        if (auto v = cache->getAdjTris(mesh)) adjacency.insert(v.get());
        if (auto v = cache->getOctree(mesh)) octree.insert(v.get());
        if (auto v = cache->getOctreeTris(mesh)) partition.insert(v.get());
        // Passing 0 names no fact to drop; the call is made for the mask it returns.
        const int computed = facts_.invalidate(0);
        // Counts the bits that are set now but were not at the last look: going from 0011 to 0111
        // adds 1. A bit that was cleared in between and has come back by a later look counts
        // again, which is how a repeated computation shows up.
        facts += std::popcount(unsigned(computed & ~computedBefore));
        computedBefore = computed;
    }
};

void BM_ImportCleanup(benchmark::State& state) {
    const Source& source = sphere();
    PoolScope pool(int(state.range(0)));
    // The first five names follow the order of the questions array below and the last belongs to
    // the step, so the two lists must change together.
    const char* names[] = {"duplicates_s", "repeated_s", "manifold_s", "oriented_s", "crossings_s", "step_s"};
    double seconds[6] = {};
    double builds[3] = {}, computations = 0;
    int passes = 0, triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
        // A new mesh per pass, copied with the timer paused, because the repair step may change
        // the one it is given.
        mesh->setVertices(int(source.positions.size() / 3), source.positions.data());
        mesh->setTriangles(int(source.triangles.size()), source.triangles.data());
        triangles = mesh->getNumTriangles();
        state.ResumeTiming();

        vn::Reference<vnGeom::MeshCharacteristics> facts(new vnGeom::MeshCharacteristics(mesh.get()));
        facts->invalidate(44);
        vnGeom::MeshRepair repair(mesh.get());
        // The repair shares the facts object that the questions fill, so answers already computed
        // are available to it and the tally watches both through one cache.
        repair.setCharacteristics(facts);
        repair.setFixSelfIntersections(true);
        Tally tally;  // per pass: a freed object's address may come back
        int computed = 0;
        bool (vnGeom::MeshCharacteristics::*questions[])() = {
            &vnGeom::MeshCharacteristics::hasNoDuplicateTris, &vnGeom::MeshCharacteristics::hasNoRepeatedTris,
            &vnGeom::MeshCharacteristics::isManifold, &vnGeom::MeshCharacteristics::isOriented,
            &vnGeom::MeshCharacteristics::hasNoSelfIntersections};
        bool clean = true;
        // Stops at the first question answered false. Later ones are not asked and add no time: if
        // the third fails, the fourth and fifth show 0 for that pass, which means skipped rather
        // than fast.
        for (int q = 0; q < 5 && clean; ++q) {
            const Clock::time_point start = Clock::now();
            clean = ((*facts).*questions[q])();
            seconds[q] += std::chrono::duration<double>(Clock::now() - start).count();
            // Reading the cache is bookkeeping, so it is kept out of the reported time; the
            // per-question clock has already stopped.
            state.PauseTiming();
            tally.look(*facts, computed);
            state.ResumeTiming();
        }
        const Clock::time_point start = Clock::now();
        const bool stepped = repair.step();
        seconds[5] += std::chrono::duration<double>(Clock::now() - start).count();
        benchmark::DoNotOptimize(stepped);
        state.PauseTiming();
        // After a step that returns true the cache is not looked at again, so objects built during
        // that step are missing from the counts.
        if (!stepped) tally.look(*facts, computed);
        facts = nullptr;
        builds[0] += double(tally.adjacency.size());
        builds[1] += double(tally.octree.size());
        builds[2] += double(tally.partition.size());
        computations += tally.facts;
        state.ResumeTiming();
        ++passes;
    }
    // Sums are divided by the number of passes, so a build counter of 1 means one distinct object
    // per pass and a fraction means the passes differed.
    for (int i = 0; i < 6; ++i) state.counters[names[i]] = seconds[i] / passes;
    state.counters["triangles"] = triangles;
    state.counters["adjacency_builds"] = builds[0] / passes;
    state.counters["octree_builds"] = builds[1] / passes;
    state.counters["partition_builds"] = builds[2] / passes;
    state.counters["fact_computations"] = computations / passes;
}

}  // namespace

// The argument 1 runs without a pool and 4 with four threads. The fixed count of two passes keeps
// a slow case short and ensures that the divisor passes is not zero.
BENCHMARK(BM_ImportCleanup)->Arg(1)->Arg(4)->ArgName("threads")->Unit(benchmark::kSecond)->Iterations(2);
