/*
 * Checks an object that answers yes-or-no questions about a mesh, each fact being one bit, and
 * remembers the answers until they are invalidated. A fact is computed when first asked for, and
 * some leave a report behind, such as duplicate triangles, sharp edges or crossing triangles. The
 * adjacency lives in a mesh cache and is shared between facts, so it vanishes when the mesh
 * changes while the remembered facts stay. The last test compares five facts with a slow pairwise
 * check on small fixtures and model files, with and without a thread pool.
 */
#include "Geom/vnGeomMeshCache.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshManifold.h"

#include "Base/vnThreadPool.h"

#include "MeshRepairSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using repairtest::Soup;
using vnGeom::CompactMesh;
using vnGeom::MeshCharacteristics;

namespace {

// What the cache's adjacency slot holds now.
vnGeom::MeshAdjTris* cachedAdjacency(MeshCharacteristics& facts) {
    // The cast relies on this slot holding nothing but an adjacency or null.
    return static_cast<vnGeom::MeshAdjTris*>(facts.getMeshCache()->getAdjTris(facts.getMesh()).get());
}

// Invalidating no bits changes nothing, and the return value is the mask of facts still computed,
// so this reads the state without asking for a fact.
int computed(MeshCharacteristics& facts) { return facts.invalidate(0); }

// Two triangles folding onto each other along the x axis, 11.3 degrees apart.
vn::Reference<CompactMesh> wedge() {
    Soup s;
    s.vertex(0, 0, 0);
    s.vertex(1, 0, 0);
    s.vertex(0.5f, 1, 0);
    s.vertex(0.5f, 1, 0.2f);
    // The shared edge runs 0 to 1 in one triangle and 1 to 0 in the other. The apexes differ by
    // 0.2 in height at distance 1 from it, and atan(0.2) is the 11.3 degrees.
    s.triangles = {{0, 1, 2}, {1, 0, 3}};
    return s.mesh();
}

}  // namespace

TEST(MeshCharacteristics, FreshObjectComputesNothingAndFactsShareTheAdjacency) {
    Soup s;
    s.tetrahedron(0);
    vn::Reference<CompactMesh> mesh = s.mesh();
    vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(mesh.get()));
    // Must come before any question, since asking for a fact computes it.
    EXPECT_EQ(computed(*facts), 0);
    EXPECT_EQ(facts->getDuplicateTris(), nullptr);
    EXPECT_EQ(facts->getManifoldReport(), nullptr);
    EXPECT_EQ(facts->getSmallAngleEdges(), nullptr);
    EXPECT_EQ(facts->getSelfIntersectingTris().count, 0);
    EXPECT_EQ(cachedAdjacency(*facts), nullptr);

    // Every build of the adjacency stores a new object in the cache.
    std::set<vnGeom::MeshAdjTris*> builds;
    EXPECT_TRUE(facts->isManifold());
    builds.insert(cachedAdjacency(*facts));
    ASSERT_NE(facts->getManifoldReport(), nullptr);
    EXPECT_TRUE(facts->isOriented());
    builds.insert(cachedAdjacency(*facts));
    // One address in the set means that the second fact reused the adjacency left by the first.
    EXPECT_EQ(builds.size(), 1u);
    EXPECT_EQ(computed(*facts), MeshCharacteristics::kManifold | MeshCharacteristics::kOriented);

    // The mesh's own change empties the cache, not the facts.
    mesh->signalModification(0);
    EXPECT_EQ(cachedAdjacency(*facts), nullptr);
    EXPECT_EQ(computed(*facts), MeshCharacteristics::kManifold | MeshCharacteristics::kOriented);
}

TEST(MeshCharacteristics, PositionDegenerateTriangleAnswersAlikeInEitherOrder) {
    Soup s;
    s.tetrahedron(0);
    // Vertices a and b share a position but have different indices, so the triangle is degenerate
    // by position and not by index.
    const int a = s.vertex(5, 0, 0), b = s.vertex(5, 0, 0), c = s.vertex(5, 1, 0);
    s.triangles.push_back({a, b, c});
    vn::Reference<CompactMesh> mesh = s.mesh();
    // Both facts draw on the same report, so each order gets a new object and whichever question
    // comes first has to fill it properly for the other.
    for (bool oneFirst : {true, false}) {
        vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(mesh.get()));
        bool one, repeated;
        if (oneFirst) {
            one = facts->hasNoDuplicateTris();
            repeated = facts->hasNoRepeatedTris();
        } else {
            repeated = facts->hasNoRepeatedTris();
            one = facts->hasNoDuplicateTris();
        }
        EXPECT_FALSE(one) << oneFirst;
        EXPECT_TRUE(repeated) << oneFirst;
        // 33 is 32 | 1, the two duplicate facts. The result holds just the bits that are true,
        // here 32, because the flat triangle spoils fact 1 without being a repeat.
        EXPECT_EQ(facts->test(33), MeshCharacteristics::kNoRepeatedTris) << oneFirst;
        ASSERT_NE(facts->getDuplicateTris(), nullptr);
        EXPECT_EQ(facts->getDuplicateTris()->positionDegenerate.size(), 1) << oneFirst;
    }
}

TEST(MeshCharacteristics, InvalidatingOneDuplicateFactFreesTheReportAndKeepsTheOther) {
    Soup s;
    s.tetrahedron(0);
    s.triangles.push_back(s.triangles[0]);
    vn::Reference<CompactMesh> mesh = s.mesh();
    vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(mesh.get()));
    EXPECT_EQ(facts->test(33), 0);
    // Both facts were computed, so clearing 32 from 33 leaves 1. The report goes even though fact
    // 1 is still known.
    EXPECT_EQ(facts->invalidate(32), MeshCharacteristics::kNoDuplicateTris);
    EXPECT_EQ(facts->getDuplicateTris(), nullptr);
    EXPECT_FALSE(facts->hasNoDuplicateTris());
    EXPECT_EQ(facts->getDuplicateTris(), nullptr);  // a bit test, no new search
    // This fact was invalidated, so answering it runs the search again and brings the report back.
    EXPECT_FALSE(facts->hasNoRepeatedTris());
    ASSERT_NE(facts->getDuplicateTris(), nullptr);
    EXPECT_EQ(facts->getDuplicateTris()->duplicates.size(), 1);
    // 63 covers all six fact bits, so nothing stays computed and the report is freed again.
    EXPECT_EQ(facts->invalidate(63), 0);
    EXPECT_EQ(facts->getDuplicateTris(), nullptr);
}

TEST(MeshCharacteristics, SmallAnglesRecomputeOnANewThresholdOrAfterInvalidation) {
    vn::Reference<CompactMesh> mesh = wedge();
    vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(mesh.get()));
    // Vertex indices are not negative, so no real edge can equal the marker.
    const vn::pair<int, int> marker(-7, -7);
    // A marker left in the list shows whether the list was rebuilt.
    auto marked = [&] {
        const vnGeom::MeshEdgeList* list = facts->getSmallAngleEdges();
        return list && std::find(list->begin(), list->end(), marker) != list->end();
    };

    EXPECT_FALSE(facts->hasNoSmallAngles(15));
    ASSERT_NE(facts->getSmallAngleEdges(), nullptr);
    EXPECT_EQ(facts->getSmallAngleEdges()->size(), 1);
    facts->getSmallAngleEdges()->push_back(marker);
    // Same threshold, so the remembered answer is used and the list stays as it was, marker
    // included.
    EXPECT_FALSE(facts->hasNoSmallAngles(15));
    EXPECT_TRUE(marked());

    // The fold of 11.3 degrees is below 15 but not below 10. The new threshold forces a rebuild,
    // which leaves an empty list rather than none.
    EXPECT_TRUE(facts->hasNoSmallAngles(10));
    EXPECT_FALSE(marked());
    EXPECT_TRUE(facts->getSmallAngleEdges()->empty());

    EXPECT_FALSE(facts->hasNoSmallAngles(15));
    facts->getSmallAngleEdges()->push_back(marker);
    // 16 is the small-angle fact, the one fact computed here, so 0 remains and the list is freed
    // with it. Asking again at the same threshold must then rebuild.
    EXPECT_EQ(facts->invalidate(16), 0);
    EXPECT_EQ(facts->getSmallAngleEdges(), nullptr);
    EXPECT_FALSE(facts->hasNoSmallAngles(15));
    EXPECT_FALSE(marked());
}

TEST(MeshCharacteristics, DestroyedObjectLeavesTheMeshUnwatched) {
    Soup s;
    s.tetrahedron(0);
    vn::Reference<CompactMesh> mesh = s.mesh();
    for (bool ask : {false, true}) {
        {
            vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(mesh.get()));
            if (ask) {
                // Everything but the self-intersection fact: 63 without 8 is 55, and the
                // tetrahedron passes them all.
                EXPECT_EQ(facts->test(63 & ~8), 63 & ~8);
            }
        }
        // Stricter than counting live connections: the list must be empty, without even a
        // disconnected node.
        EXPECT_EQ(mesh->modifiedSignal.head, nullptr) << ask;
        EXPECT_EQ(mesh->destroyedSignal.head, nullptr) << ask;
        mesh->signalModification(0);
    }
}

// Facts 1, 2, 4, 8 and 32 against the pairwise checks, on fixtures and real models.
TEST(MeshCharacteristics, FactsAgreeWithPairwiseChecks) {
    meshtest::TempDir dir;
    struct Case {
        std::string name;
        vn::Reference<CompactMesh> mesh;
        int designed;  // the facts that hold by construction; -1 for models
        // The pairwise check counts contacts longer than 1e-9 only. The
        // sphere's seam and poles are cut into vertices about 1e-7 apart,
        // whose triangles touch along stretches shorter than 1e-13: the
        // search counts those too, so there it finds more crossing triangles.
        bool shortContacts = false;
    };
    std::vector<Case> cases;
    auto add = [&](const std::string& name, const Soup& s, int designed) {
        cases.push_back({name, s.mesh(), designed});
    };
    {
        Soup s;
        s.tetrahedron(0);
        // 47 is 1 + 2 + 4 + 8 + 32, so a tetrahedron passes all five facts compared here. The
        // other fixtures each start from this and lose the bits that their defect breaks.
        add("tetrahedron", s, 47);
        s.triangles.push_back(s.triangles[1]);
        add("repeated face", s, 8);
    }
    {
        Soup s;
        s.tetrahedron(0);
        std::swap(s.triangles[2].v[0], s.triangles[2].v[1]);
        // Swapping two corners reverses one face, which costs the orientation fact: 47 - 4 = 43.
        add("flipped face", s, 43);
    }
    {
        Soup s;
        s.tetrahedron(0);
        s.triangles.push_back({0, 1, s.vertex(0.5f, -1, 0)});
        // A third triangle on edge 0-1 breaks both manifoldness and orientation: 47 - 2 - 4 = 41.
        add("fin", s, 41);
    }
    {
        Soup s;
        s.tetrahedron(0);
        s.triangles.push_back({1, 1, 2});
        add("index-degenerate", s, 8);
    }
    {
        Soup s;
        s.tetrahedron(0);
        // The second tetrahedron's fourth vertex is moved, then its uses are redirected to vertex
        // 3 of the first. The two become joined by index, and the moved vertex is left unused.
        const int apex = s.tetrahedron(2) + 3;
        s.positions[3 * apex] = 0;
        s.positions[3 * apex + 1] = 0;
        s.positions[3 * apex + 2] = 1;
        // Two tetrahedra touching at one vertex.
        for (auto& t : s.triangles)
            for (int& v : t.v) v = v == apex ? 3 : v;
        // No edge is shared by too many triangles, but the fans around vertex 3 are separate, so
        // only the manifold fact fails: 47 - 2 = 45.
        add("bow tie", s, 45);
    }
    {
        Soup s;
        s.tetrahedron(0, 0, 0, 2);
        s.tetrahedron(0.5f, 0.5f, 0.5f, 2);
        // The surfaces pass through each other without sharing vertices, so just fact 8 is lost:
        // 47 - 8 = 39.
        add("crossing tetrahedra", s, 39);
    }
    {
        Soup s;
        s.moebius(0);
        add("moebius", s, 43);
    }
    const std::string torus = dir.file("torus.stl");
    EXPECT_EQ(std::system(("stl_torus -s 16 -c 8 '" + torus + "' >/dev/null 2>&1").c_str()), 0);
    const std::string sphere = dir.file("sphere.stl");
    EXPECT_EQ(std::system(("stl_sphere -s 16 -t 8 '" + sphere + "' >/dev/null 2>&1").c_str()), 0);
    for (const std::string& path :
         {torus, sphere, std::string("/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl"),
          std::string("/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl"),
          std::string("/usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl")}) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        ASSERT_TRUE(repairtest::readSTL(*mesh, path)) << path;
        cases.push_back({path, mesh, -1, path == sphere});
    }

    for (const Case& c : cases) {
        const repairtest::Brute expected = repairtest::brute(*c.mesh);
        // Puts each pairwise answer at the bit of its fact: shifts of 1, 2, 3 and 5 give 2, 4, 8
        // and 32. Bit 4, the small-angle fact, is left out on both sides.
        const int bruteMask = expected.fact1() | expected.fact2() << 1 | expected.fact4() << 2 |
                              expected.fact8() << 3 | expected.fact32() << 5;
        if (c.designed >= 0) {
            EXPECT_EQ(bruteMask, c.designed) << c.name;  // the fixture is what it claims to be
        }
        for (int threads : {0, 4}) {
            // Zero threads means no pool at all, which covers the serial path.
            std::unique_ptr<vnThread::Pool> pool(threads ? new vnThread::Pool(threads) : nullptr);
            vnUtil::setThreadPool(pool.get());
            for (int order : {0, 1}) {
                vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(c.mesh.get()));
                // One call for all five facts against five separate calls: facts that share an
                // adjacency or a report must not depend on how they are requested.
                const int found = order == 0 ? facts->test(1 | 2 | 4 | 8 | 32)
                                             : facts->test(32) | facts->test(8) | facts->test(4) |
                                                   facts->test(2) | facts->test(1);
                EXPECT_EQ(found, bruteMask) << c.name << " threads " << threads << " order " << order;
                // The crossing triangles are the ones the pairwise search found.
                std::set<int> crossing;
                const vnGeom::BitArray& bits = facts->getSelfIntersectingTris();
                for (int t = 0; t < bits.count; ++t)
                    if (bits.isSet(t)) crossing.insert(t);
                if (c.shortContacts) {
                    // std::includes needs sorted ranges, which std::set provides. The search may
                    // find more triangles than the pairwise check, but must not miss one of its
                    // finds.
                    EXPECT_TRUE(std::includes(crossing.begin(), crossing.end(), expected.crossing.begin(),
                                              expected.crossing.end()))
                        << c.name << " threads " << threads;
                } else {
                    EXPECT_EQ(crossing, expected.crossing) << c.name << " threads " << threads;
                }
            }
            // Has to happen before the unique_ptr deletes the pool at the end of this round, or
            // the global pointer would outlive it.
            vnUtil::setThreadPool(nullptr);
        }
    }
}
