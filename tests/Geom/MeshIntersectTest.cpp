/*
 * Checks the search for crossing triangles within one mesh. Small cases fix the number of records
 * expected, and two linked tori are compared with a brute-force test of all triangle pairs,
 * without and with a thread pool. The raw records are first reduced to a set of (lower, higher)
 * triangle pairs, which makes the comparison independent of the order in which threads deliver
 * them. The same reduction checks the layout of the records, also after a search that was
 * cancelled part way.
 */
#include "Geom/vnGeomMeshIntersect.h"

#include "Geom/MeshSearchFixtures.h"
#include "Geom/vnGeomTriangle.h"

#include "Base/vnProgress.h"
#include "Base/vnRTB.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

using vnGeom::CompactMesh;
using vnGeom::MeshIntersectPair;
using vnGeom::MeshTriangle;

namespace {

// Builds the octree over the vertices first, then sorts the triangles into it, and hands both to
// the search. The two references keep them alive until the search has returned. A null progress
// runs the search without any way to cancel.
std::deque<MeshIntersectPair> selfIntersect(const CompactMesh& mesh, vnUtil::Progress* progress = nullptr) {
    const int n = mesh.getNumVertices();
    vnGeom::BoundingBox box = mesh.getBoundingBox();
    vn::Reference<vnGeom::Octree> octree(new vnGeom::Octree(n, mesh.getVertices(), box, true, 16));
    vn::Reference<vnGeom::OctreeTris> partition(new vnGeom::OctreeTris);
    vnGeom::OctreeTris::partition(&mesh, octree.get(), partition.get());
    vnGeom::MeshIntersect intersect(&mesh, octree.get(), partition.get());
    std::deque<MeshIntersectPair> result;
    // If this record survived, the number of records would turn odd and crossingPairs would fail.
    result.push_back(MeshIntersectPair());  // replaced, not appended to
    vnGeom::meshSelfIntersect(intersect, progress, result);
    return result;
}

// Records come two per crossing pair, one naming each triangle; the pairs as (lower, higher).
std::set<std::pair<int, int>> crossingPairs(const std::deque<MeshIntersectPair>& records,
                                            const CompactMesh& mesh) {
    std::set<std::pair<int, int>> pairs;
    EXPECT_EQ(records.size() % 2, 0u);
    // Testing k + 1 keeps the loop inside the deque even when the evenness check above has failed,
    // since EXPECT does not stop the function.
    for (std::size_t k = 0; k + 1 < records.size(); k += 2) {
        const MeshIntersectPair& onI = records[k];
        const MeshIntersectPair& onJ = records[k + 1];
        EXPECT_EQ(onI.first.triangle, onI.second.triangle);
        EXPECT_EQ(onJ.first.triangle, onJ.second.triangle);
        // The higher triangle comes first within a pair, so the emplace below can store (lower,
        // higher) without sorting.
        EXPECT_GT(onI.first.triangle, onJ.first.triangle);
        // Both records describe the same segment in space.
        const vnLinear::Point a = onI.first.getPoint(mesh.getVertices(), mesh.getTriangles());
        const vnLinear::Point b = onJ.first.getPoint(mesh.getVertices(), mesh.getTriangles());
        EXPECT_TRUE(a.isEqual(b, 1e-5));
        pairs.emplace(onJ.first.triangle, onI.first.triangle);
    }
    return pairs;
}

vnLinear::Point corner(const CompactMesh& mesh, int v) {
    const float* p = mesh.getVertices() + 3 * v;
    return vnLinear::Point(p[0], p[1], p[2]);
}

// Every pair without a shared vertex put through the exact test, with the
// search's touching tolerance.
std::set<std::pair<int, int>> oracle(const CompactMesh& mesh) {
    // Takes quadratic time: the 2048 triangles of the tori make 2,096,128 pairs. As j stays below
    // i, the pairs come out in the same (lower, higher) form as in crossingPairs.
    std::set<std::pair<int, int>> pairs;
    const MeshTriangle* t = mesh.getTriangles();
    for (int i = 0; i < mesh.getNumTriangles(); ++i)
        for (int j = 0; j < i; ++j) {
            bool shared = false;
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b) shared = shared || t[i].v[a] == t[j].v[b];
            // Neighbours always touch at the shared corner, and the search reports nothing for
            // them, so the oracle has to leave them out too.
            if (shared) continue;
            vnLinear::Point from, to;
            const vnLinear::Point c[6] = {corner(mesh, t[i].v[0]), corner(mesh, t[i].v[1]),
                                          corner(mesh, t[i].v[2]), corner(mesh, t[j].v[0]),
                                          corner(mesh, t[j].v[1]), corner(mesh, t[j].v[2])};
            if (vnGeom::triangleTriangleIntersect(c[0], c[1], c[2], c[3], c[4], c[5], from, to,
                                                  vnGeom::triangleTouchTolerance(c)))
                pairs.emplace(j, i);
        }
    return pairs;
}

// Cancels on the query after the first `after` ones: with 75 the 76th query cancels, with 0 the
// very first. Later queries cancel again.
struct Canceller {
    void onQuery(vnUtil::Progress* p) {
        if (++queries > after) p->cancel();
    }
    int after = 0;
    int queries = 0;
    vnRTB::Client client;
};

}  // namespace

TEST(MeshSelfIntersect, SmallCases) {
    struct Case {
        const char* name;
        std::vector<float> positions;
        std::vector<MeshTriangle> triangles;
        std::size_t records;
    };
    // A right triangle in the plane z = 0 with legs of length 2. The cases append their own
    // vertices behind it, so those start at index 3.
    const std::vector<float> base = {0, 0, 0, 2, 0, 0, 0, 2, 0};
    auto with = [&base](std::vector<float> more) {
        std::vector<float> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // In the X case the edge from z = -1 to z = 1 passes through (0.5, 0.5, 0), inside the first
    // triangle, and the two triangles share the segment from there to (1, 1, 0). That one crossing
    // gives two records.
    const Case cases[] = {
        // The second triangle pierces the first from its shared corner.
        {"shared vertex", with({0.5f, 0.5f, -1, 0.5f, 0.5f, 1}), {{0, 1, 2}, {0, 3, 4}}, 0},
        {"same plane, shared edge", with({1, -1, 0}), {{0, 1, 2}, {1, 0, 3}}, 0},
        {"overlap in a plane, shared edge", with({1, 1, 0}), {{0, 1, 2}, {0, 1, 3}}, 0},
        {"X", with({0.5f, 0.5f, -1, 0.5f, 0.5f, 1, 3, 3, 0}), {{0, 1, 2}, {3, 4, 5}}, 2},
        {"far apart", with({10, 10, 10, 11, 10, 10, 10, 11, 10}), {{0, 1, 2}, {3, 4, 5}}, 0},
        {"no triangles", base, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompactMesh mesh;
        mesh.setVertices(int(c.positions.size() / 3), c.positions.data());
        mesh.setTriangles(int(c.triangles.size()), c.triangles.data());
        const std::deque<MeshIntersectPair> records = selfIntersect(mesh);
        // Has to be an ASSERT, because the checks below index records[0] and records[1].
        ASSERT_EQ(records.size(), c.records);
        if (c.records == 2) {
            EXPECT_EQ(crossingPairs(records, mesh), (std::set<std::pair<int, int>>{{0, 1}}));
            EXPECT_EQ(records[0].first.triangle, 1);
            EXPECT_EQ(records[1].first.triangle, 0);
        }
    }
}

// Two linked tori: the pairs of an all-pairs oracle, with and without a pool;
// a progress that cancels part way gives a subset.
TEST(ThreadedMeshSelfIntersect, LinkedToriMatchTheOracle) {
    meshfixtures::TempFolder folder;
    CompactMesh mesh;
    ASSERT_TRUE(meshfixtures::linkedTori(folder, 32, 16, mesh));
    // Two tori of 32 by 16 quads, two triangles to a quad: 2 * 32 * 16 * 2 = 2048.
    ASSERT_EQ(mesh.getNumTriangles(), 2048);
    const std::set<std::pair<int, int>> expected = oracle(mesh);
    // Rules out a pass on a nearly empty set, where the subset check further down would mean
    // little.
    ASSERT_GT(expected.size(), 20u);
    for (int poolSize : {0, 4}) {
        SCOPED_TRACE(poolSize);
        meshfixtures::PoolScope pool(poolSize);
        EXPECT_EQ(crossingPairs(selfIntersect(mesh), mesh), expected);

        vnUtil::Progress progress;
        Canceller canceller;
        // Without a pool the chunks run in order and three quarters are done;
        // with one, thread 0 asks at its first chunk and the others stop at their next.
        canceller.after = poolSize == 0 ? 75 : 0;
        vnRTB::connectMember(
            progress.cancelQuerySignal(),
            new vnRTB::FunctionArgMember<vnUtil::Progress*, Canceller>(&canceller, &Canceller::onQuery),
            canceller.client);
        // Going through crossingPairs also shows that cancelling leaves no half-written pair
        // behind.
        const std::set<std::pair<int, int>> partial = crossingPairs(selfIntersect(mesh, &progress), mesh);
        if (poolSize == 0) {
            // With a pool the amount done before the cancel depends on timing, so a size is
            // expected just for the run without one.
            EXPECT_LT(partial.size(), expected.size());
            EXPECT_GT(partial.size(), 0u);
        }
        // std::includes needs both ranges sorted, which std::set guarantees.
        EXPECT_TRUE(std::includes(expected.begin(), expected.end(), partial.begin(), partial.end()));
    }
}
