// The self-intersection search on two linked stlcmd tori of about 50 k
// triangles each (octree, partition and search timed apart, and the whole
// search beside a broad phase over the fabrication library's box tree with
// the same narrow test and pair count), and a pick on about a million
// triangles; each with no pool and with a pool of four.

#include "Geom/vnGeomMeshIntersect.h"
#include "Geom/vnGeomMeshPick.h"
#include "Geom/vnGeomOctree.h"
#include "Geom/vnGeomSTL.h"
#include "Geom/vnGeomTriangle.h"

#include "Base/vnThreadPool.h"

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// A temporary folder for the generated meshes, removed at exit.
char gFolder[] = "/tmp/vn-bench-XXXXXX";

void removeFolder() { std::system((std::string("rm -rf '") + gFolder + "'").c_str()); }

const char* folder() {
    static const bool made = [] {
        if (!mkdtemp(gFolder)) return false;
        std::atexit(removeFolder);
        return true;
    }();
    return made ? gFolder : "/tmp";
}

bool generate(const std::string& command, const std::string& file, vnGeom::CompactMesh& mesh) {
    const std::string path = std::string(folder()) + "/" + file;
    if (std::system((command + " '" + path + "' > /dev/null 2>&1").c_str()) != 0) return false;
    return vnGeom::readSTL(mesh, vnOS::Filename(vnString::IString(path.c_str())));
}

// Two tori linked like a chain, 50 176 triangles each.
const vnGeom::CompactMesh& linkedTori() {
    static vnGeom::CompactMesh* mesh = [] {
        auto* out = new vnGeom::CompactMesh;
        vnGeom::CompactMesh torus;
        if (!generate("stl_torus -o 1 -i 0.4 -s 224 -c 112", "torus.stl", torus)) return out;
        const int v = torus.getNumVertices();
        const int n = torus.getNumTriangles();
        std::vector<float> positions(torus.getVertices(), torus.getVertices() + 3 * v);
        for (int i = 0; i < v; ++i) {
            const float* p = torus.getVertices() + 3 * i;
            positions.insert(positions.end(), {p[0] + 1.0f, p[2], -p[1]});
        }
        std::vector<vnGeom::MeshTriangle> triangles(torus.getTriangles(), torus.getTriangles() + n);
        for (int i = 0; i < n; ++i) {
            const vnGeom::MeshTriangle& t = torus.getTriangles()[i];
            triangles.emplace_back(t.v[0] + v, t.v[1] + v, t.v[2] + v);
        }
        out->setVertices(2 * v, positions.data());
        out->setTriangles(2 * n, triangles.data());
        return out;
    }();
    return *mesh;
}

// Records a pool of state.range(0) threads (none for 0) for one benchmark.
class PoolScope {
public:
    explicit PoolScope(int n) {
        if (n > 0) {
            mPool = std::make_unique<vnThread::Pool>(n);
            vnUtil::setThreadPool(mPool.get());
        }
    }
    ~PoolScope() { vnUtil::setThreadPool(nullptr); }

private:
    std::unique_ptr<vnThread::Pool> mPool;
};

vn::Reference<vnGeom::Octree> buildOctree(const vnGeom::CompactMesh& mesh) {
    return new vnGeom::Octree(mesh.getNumVertices(), mesh.getVertices(), mesh.getBoundingBox(), true, 16);
}

vn::Reference<vnGeom::OctreeTris> buildPartition(const vnGeom::CompactMesh& mesh,
                                                 const vnGeom::Octree* octree) {
    vn::Reference<vnGeom::OctreeTris> partition(new vnGeom::OctreeTris);
    vnGeom::OctreeTris::partition(&mesh, octree, partition.get());
    return partition;
}

// Pairs found by the octree search: two records per pair.
int searchPairs(const vnGeom::CompactMesh& mesh) {
    vn::Reference<vnGeom::Octree> octree = buildOctree(mesh);
    vn::Reference<vnGeom::OctreeTris> partition = buildPartition(mesh, octree.get());
    vnGeom::MeshIntersect intersect(&mesh, octree.get(), partition.get());
    std::deque<vnGeom::MeshIntersectPair> result;
    vnGeom::meshSelfIntersect(intersect, nullptr, result);
    return int(result.size() / 2);
}

vnLinear::Point cornerOf(const vnGeom::CompactMesh& mesh, int v) {
    const float* p = mesh.getVertices() + 3 * v;
    return vnLinear::Point(p[0], p[1], p[2]);
}

// The same search through the box tree: every triangle's box queried at the
// tree, candidates of lower index without a shared vertex put through the
// same exact test.
int treePairs(const vnGeom::CompactMesh& mesh) {
    using Tree = corvel::abb_tree_t<3, 2>;
    const int n = mesh.getNumTriangles();
    const vnGeom::MeshTriangle* t = mesh.getTriangles();
    std::vector<corvel::triangle_t<3>> primitives;
    primitives.reserve(std::size_t(n));
    auto vec = [&mesh](int v) {
        const float* p = mesh.getVertices() + 3 * v;
        return corvel::vec_t<3, double>(p[0], p[1], p[2]);
    };
    for (int i = 0; i < n; ++i) primitives.emplace_back(vec(t[i].v[0]), vec(t[i].v[1]), vec(t[i].v[2]));
    Tree tree(primitives);
    std::vector<const Tree::leaf_type*> candidates;
    int pairs = 0;
    for (int i = 0; i < n; ++i) {
        corvel::box_t<3, double> box;
        for (int k = 0; k < 3; ++k) {
            box.min[k] = std::min({primitives[i][0][k], primitives[i][1][k], primitives[i][2][k]});
            box.max[k] = std::max({primitives[i][0][k], primitives[i][1][k], primitives[i][2][k]});
        }
        candidates.clear();
        tree.intersect_box(box, candidates);
        for (const Tree::leaf_type* leaf : candidates) {
            const int j = leaf->index;
            if (j >= i) continue;
            bool shared = false;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) shared = shared || t[i].v[a] == t[j].v[b];
            if (shared) continue;
            vnLinear::Point from, to;
            if (vnGeom::triangleTriangleIntersect(cornerOf(mesh, t[i].v[0]), cornerOf(mesh, t[i].v[1]),
                                                  cornerOf(mesh, t[i].v[2]), cornerOf(mesh, t[j].v[0]),
                                                  cornerOf(mesh, t[j].v[1]), cornerOf(mesh, t[j].v[2]), from,
                                                  to))
                ++pairs;
        }
    }
    return pairs;
}

void BM_OctreeBuild(benchmark::State& state) {
    const vnGeom::CompactMesh& mesh = linkedTori();
    for (auto _ : state) benchmark::DoNotOptimize(buildOctree(mesh).get());
    state.counters["vertices"] = mesh.getNumVertices();
}

void BM_Partition(benchmark::State& state) {
    const vnGeom::CompactMesh& mesh = linkedTori();
    PoolScope pool(int(state.range(0)));
    vn::Reference<vnGeom::Octree> octree = buildOctree(mesh);
    for (auto _ : state) benchmark::DoNotOptimize(buildPartition(mesh, octree.get()).get());
    state.counters["voxels"] = octree->getLeafCount();
}

// The search alone, on a prepared octree and partition.
void BM_SelfIntersectSearch(benchmark::State& state) {
    const vnGeom::CompactMesh& mesh = linkedTori();
    PoolScope pool(int(state.range(0)));
    vn::Reference<vnGeom::Octree> octree = buildOctree(mesh);
    vn::Reference<vnGeom::OctreeTris> partition = buildPartition(mesh, octree.get());
    std::deque<vnGeom::MeshIntersectPair> result;
    for (auto _ : state) {
        vnGeom::MeshIntersect intersect(&mesh, octree.get(), partition.get());
        vnGeom::meshSelfIntersect(intersect, nullptr, result);
    }
    state.counters["pairs"] = double(result.size() / 2);
}

// Octree, partition and search beside the box tree's build, broad phase and
// narrow tests, in the same run; the time is ours, the counters hold both.
void BM_SelfIntersectBesideBoxTree(benchmark::State& state) {
    const vnGeom::CompactMesh& mesh = linkedTori();
    PoolScope pool(int(state.range(0)));
    double ours = 0, theirs = 0;
    int ourPairs = 0, theirPairs = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        ourPairs = searchPairs(mesh);
        const double a = secondsSince(start);
        start = Clock::now();
        theirPairs = treePairs(mesh);
        const double b = secondsSince(start);
        state.SetIterationTime(a);
        ours += a;
        theirs += b;
    }
    state.counters["triangles"] = mesh.getNumTriangles();
    state.counters["pairs"] = ourPairs;
    state.counters["treePairs"] = theirPairs;
    state.counters["treeSeconds"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
    state.counters["ratioToTree"] = theirs > 0 ? ours / theirs : 0;
    if (ourPairs != theirPairs) state.SkipWithError("the searches found different pair counts");
}

// A sphere of 999 000 triangles seen from outside, picked near its centre.
void BM_Pick(benchmark::State& state) {
    static vnGeom::CompactMesh* sphere = [] {
        auto* mesh = new vnGeom::CompactMesh;
        generate("stl_sphere -r 1 -s 1000", "sphere.stl", *mesh);
        return mesh;
    }();
    PoolScope pool(int(state.range(0)));
    // Window x = 300·x / (5 - z) + 200, y likewise: the eye at (0, 0, 5) looks down -z.
    vnLinear::Matrix4f m(0.0f);
    m.m[0] = 300;
    m.m[5] = 300;
    m.m[8] = -200;
    m.m[9] = -200;
    m.m[11] = -1;
    m.m[12] = 1000;
    m.m[13] = 1000;
    m.m[15] = 5;
    const vnLinear::Line ray(vnLinear::Point(0, 0, 5), vnLinear::Vector(10.0 / 300, 10.0 / 300, -1));
    vnGeom::MeshHit hit;
    for (auto _ : state) vnGeom::meshClickIntersect(hit, *sphere, m, 210, 210, 1, ray);
    state.counters["triangles"] = sphere->getNumTriangles();
    if (hit.triangle < 0) state.SkipWithError("the pick missed the sphere");
}

}  // namespace

BENCHMARK(BM_OctreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Partition)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfIntersectSearch)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelfIntersectBesideBoxTree)->Arg(0)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pick)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
