/*
 * Drives MeshRepair over small hand-built meshes and real STL models, checking what each step
 * deletes or leaves alone. A test fills a Soup, turns it into a CompactMesh and hands the mesh to
 * a MeshRepair, which changes it in place. The repair caches what it learned in a
 * MeshCharacteristics, so the tests look both at the mesh and at which facts that object holds as
 * bits. Results are cross-checked with a fresh MeshCharacteristics or with repairtest::brute,
 * neither of which relies on the repair's cached facts. Steps must run in sequence, because one
 * step can store a selection that the next one deletes.
 */
#include "Geom/vnGeomMeshCache.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshRepair.h"
#include "Geom/vnGeomMeshWeld.h"

#include "MeshRepairSupport.h"
#include "support/solid_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>

using repairtest::Soup;
using vnGeom::CompactMesh;
using vnGeom::MeshCharacteristics;
using vnGeom::MeshRepair;

namespace {

// The facts 1, 2 and 4 that hold, asked of a fresh object.
int facts124(CompactMesh& mesh) {
    // A new object holds no cached facts, so the answer reflects the mesh as it is now. Asking the
    // repair's own object could hide a stale fact.
    vn::Reference<MeshCharacteristics> facts(new MeshCharacteristics(&mesh));
    // The result is the mask of the facts that hold: 7 when all three do, 3 when only 1 and 2 do,
    // 0 when none does.
    return facts->test(1 | 2 | 4);
}

}  // namespace

TEST(MeshRepair, RepeatedTriangleGoesInOneStep) {
    Soup s;
    s.tetrahedron(0);
    // The copy makes five triangles over the same four vertices, so the step has to remove one
    // triangle and no vertex.
    s.triangles.push_back(s.triangles[2]);
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    EXPECT_TRUE(repair.needsRepair());
    EXPECT_TRUE(repair.step());
    EXPECT_EQ(mesh->getNumTriangles(), 4);
    EXPECT_EQ(mesh->getNumVertices(), 4);
    EXPECT_FALSE(repair.needsRepair());
    EXPECT_FALSE(repair.step());
    EXPECT_EQ(facts124(*mesh), 7);
}

// Facts can be invalidated one bit at a time, which leaves the repair with its other facts but
// without the duplicate report. The step must notice the null report and search again instead of
// reading it.
TEST(MeshRepair, DuplicateReportFreedWithFact32AloneIsSearchedAgain) {
    Soup s;
    s.tetrahedron(0);
    s.triangles.push_back(s.triangles[2]);
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    // This call makes the repair compute its facts, so that the invalidation below has something
    // to drop.
    EXPECT_TRUE(repair.needsRepair());
    repair.getCharacteristics()->invalidate(32);
    ASSERT_EQ(repair.getCharacteristics()->getDuplicateTris(), nullptr);
    EXPECT_TRUE(repair.repairStep());
    EXPECT_EQ(mesh->getNumTriangles(), 4);
    EXPECT_FALSE(repair.step());
}

TEST(MeshRepair, CleanMeshStepsNothingAndKeepsItsFacts) {
    Soup s;
    s.tetrahedron(0);
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    repair.setFixSelfIntersections(true);
    MeshCharacteristics& facts = *repair.getCharacteristics();
    EXPECT_FALSE(repair.step());
    // Invalidating no bits drops nothing and returns the mask of facts computed so far. Bit 8 is
    // among them only because the self-intersection setting was switched on before the step.
    const int computed = facts.invalidate(0);
    EXPECT_EQ(computed, 1 | 2 | 4 | 8 | 32);
    // A recomputation would replace these reports.
    vnGeom::ManifoldReport* manifold = facts.getManifoldReport();
    // The false edge marks this very report. Refilling the same object would keep the pointer but
    // lose the mark, so the size is checked below as well as the address.
    manifold->badEdges.push_back(vn::pair<int, int>(-1, -1));
    vnGeom::DuplicateTris* duplicates = facts.getDuplicateTris();
    EXPECT_FALSE(repair.step());
    EXPECT_FALSE(repair.repairStep());
    EXPECT_EQ(facts.invalidate(0), computed);
    EXPECT_EQ(facts.getManifoldReport(), manifold);
    EXPECT_EQ(manifold->badEdges.size(), 1);
    EXPECT_EQ(facts.getDuplicateTris(), duplicates);
    EXPECT_EQ(mesh->getNumTriangles(), 4);
}

// A Moebius band has no consistent winding, so its triangles can only be deleted. With the
// tetrahedron there are 4 + 12 = 16 triangles: step one stores the band's 12, step two deletes
// them and 4 remain. Alone, the band is the whole mesh, so nothing is stored and all 12 stay.
TEST(MeshRepair, OrientationConflictIsDeletedOnTheSecondStepUnlessItIsEverything) {
    struct Case {
        const char* name;
        bool withTetrahedron;
        std::vector<bool> steps;
        int trianglesLeft;
    } cases[] = {
        {"band beside a tetrahedron", true, {true, true, false, false}, 4},
        {"band alone", false, {true, false, false, false}, 12},
    };
    for (const Case& c : cases) {
        Soup s;
        if (c.withTetrahedron) s.tetrahedron(10);
        s.moebius(0);
        vn::Reference<CompactMesh> mesh = s.mesh();
        const int before = mesh->getNumTriangles();
        MeshRepair repair(mesh.get());
        // The calls after the last expected true show that the repair has settled and does not
        // take up the same conflict again.
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // needsRepair is asked before the step because it must predict that step's result,
            // including the case where a conflict is known but nothing will be deleted.
            EXPECT_EQ(repair.needsRepair(), c.steps[i]) << c.name << " step " << i;
            EXPECT_EQ(repair.step(), c.steps[i]) << c.name << " step " << i;
            if (i == 0) {
                // The first step only chooses what to delete.
                EXPECT_EQ(mesh->getNumTriangles(), before) << c.name;
                EXPECT_TRUE(repair.isOrientationPending()) << c.name;
                // Zero for the lone band is how the repair records that it declined to delete
                // everything, although the orientation is still marked pending.
                EXPECT_EQ(repair.getStoredSelection().setCount, c.withTetrahedron ? 12 : 0) << c.name;
            }
        }
        EXPECT_EQ(mesh->getNumTriangles(), c.trianglesLeft) << c.name;
        if (c.withTetrahedron) {
            EXPECT_EQ(mesh->getNumVertices(), 4) << c.name;
            EXPECT_EQ(facts124(*mesh), 7) << c.name;
        }
    }
}

TEST(MeshRepair, StoredTrianglesBecomeTheSelection) {
    Soup s;
    // Adding the tetrahedron first gives it triangles 0 to 3 and vertices 0 to 3, so everything
    // from index 4 on belongs to the band. The checks at the end rely on this order.
    s.tetrahedron(10);
    s.moebius(0);
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    // The stored selection is filled by this first step. A second step would delete those
    // triangles and leave nothing to select.
    ASSERT_TRUE(repair.step());
    mesh->getVertexSelection().resize(mesh->getNumVertices());
    mesh->getVertexSelection().set(0);  // a tetrahedron vertex, unselected by the call
    repair.selectStoredTriangles();
    const vnGeom::BitArray& triangles = mesh->getTriangleSelection();
    const vnGeom::BitArray& vertices = mesh->getVertexSelection();
    ASSERT_EQ(triangles.count, 16);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(triangles.isSet(t), t >= 4) << t;
    ASSERT_EQ(vertices.count, 16);
    for (int v = 0; v < 16; ++v) EXPECT_EQ(vertices.isSet(v), v >= 4) << v;
}

TEST(MeshRepair, MixedDefectsAreMendedOneClassPerStep) {
    Soup s;
    s.tetrahedron(0);
    s.triangles.push_back(s.triangles[0]);  // a repeated triangle
    // b is the first vertex of this second tetrahedron, so b and b + 1 are the ends of one of its
    // edges. The fin makes that edge carry three triangles.
    const int b = s.tetrahedron(3);
    s.triangles.push_back({b, b + 1, s.vertex(3.5f, -1, 0)});  // a fin on an edge of two faces
    s.tetrahedron(6);
    // Swapping two corners reverses the winding. The last triangle in the list belongs to the
    // tetrahedron just added, so this must come before anything else is appended.
    std::swap(s.triangles.back().v[0], s.triangles.back().v[1]);  // a flipped face
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    EXPECT_EQ(facts124(*mesh), 0);
    // The facts accumulate: 0 before the first step, then 1, 3 and 7. A step that mended two
    // classes at once, or broke an earlier one, would miss its value. Unlike the band's conflict,
    // the flipped face is mended within a single step.
    const int after[] = {1, 1 | 2, 1 | 2 | 4};
    for (int expected : after) {
        ASSERT_TRUE(repair.step());
        EXPECT_EQ(facts124(*mesh), expected);
    }
    EXPECT_FALSE(repair.step());
    const repairtest::Brute found = repairtest::brute(*mesh);
    EXPECT_TRUE(found.fact1() && found.fact2() && found.fact4());
}

TEST(MeshRepair, CrossingTrianglesStayUnlessFixingIsOn) {
    Soup s;
    s.tetrahedron(0, 0, 0, 2);
    s.tetrahedron(0.5f, 0.5f, 0.5f, 2);
    // Without the first one's bottom, which crosses nothing: deleting the
    // crossing triangles opens no closed mesh.
    s.triangles.erase(s.triangles.begin());
    vn::Reference<CompactMesh> mesh = s.mesh();
    const repairtest::Brute crossing = repairtest::brute(*mesh);
    // Crossings must be the only defect here, otherwise a step could return true for another
    // reason while the setting is off.
    ASSERT_TRUE(crossing.fact1() && crossing.fact2() && crossing.fact4());
    ASSERT_FALSE(crossing.fact8());

    MeshRepair repair(mesh.get());
    EXPECT_FALSE(repair.needsRepair());
    EXPECT_FALSE(repair.step());
    EXPECT_EQ(mesh->getNumTriangles(), 7);
    // With the setting off, bit 8 is not even computed, so the search for crossings is not run.
    EXPECT_EQ(repair.getCharacteristics()->invalidate(0) & 8, 0);

    repair.setFixSelfIntersections(true);
    EXPECT_TRUE(repair.step());
    EXPECT_LT(mesh->getNumTriangles(), 7);
    EXPECT_TRUE(repairtest::brute(*mesh).fact8());
    // Switching fixing off drops the fact.
    EXPECT_TRUE(repair.getCharacteristics()->hasNoSelfIntersections());
    repair.setFixSelfIntersections(false);
    EXPECT_EQ(repair.getCharacteristics()->invalidate(0) & 8, 0);
}

// Deleting crossing triangles would open a closed mesh: the step keeps
// them (and says it did nothing) unless whole closed pieces cross.
TEST(MeshRepair, CrossingsOfAClosedMeshAreNotDeletedOpen) {
    Soup s;
    // The sloped face x + y + z = 2 of the first is crossed by the three faces of the second that
    // meet at (0.5, 0.5, 0.5). Neither tetrahedron crosses with all four faces, so no whole piece
    // can go.
    s.tetrahedron(0, 0, 0, 2);
    s.tetrahedron(0.5f, 0.5f, 0.5f, 2);
    vn::Reference<CompactMesh> mesh = s.mesh();
    ASSERT_FALSE(repairtest::brute(*mesh).fact8());
    MeshRepair repair(mesh.get());
    repair.setFixSelfIntersections(true);
    // Here needsRepair stays true while step returns false. A loop that waits for needsRepair to
    // turn false would not end, so stepping has to follow the result of step.
    EXPECT_TRUE(repair.needsRepair());
    EXPECT_FALSE(repair.step());
    EXPECT_EQ(mesh->getNumTriangles(), 8);

    // A small tetrahedron half through a face of a large one: all four of
    // its faces cross that face, so it is a closed piece of crossing
    // triangles and goes; the large one keeps its crossing face and stays
    // closed.
    Soup t;
    t.tetrahedron(0, 0, 0, 4);
    // The coordinate sums are 3.4 and 3.5 for the first two corners, 4.6 and 4.1 for the others.
    // Any three of the four include a corner on either side of the plane, so each face passes
    // through it.
    const int p = t.vertex(1.0f, 1.0f, 1.4f);  // two corners inside x + y + z = 4,
    t.vertex(1.5f, 1.0f, 1.0f);
    t.vertex(1.5f, 1.5f, 1.6f);  // two outside
    t.vertex(1.0f, 1.6f, 1.5f);
    t.triangles.insert(t.triangles.end(),
                       {{p, p + 2, p + 1}, {p, p + 1, p + 3}, {p, p + 3, p + 2}, {p + 1, p + 2, p + 3}});
    vn::Reference<CompactMesh> two = t.mesh();
    // Index 3 is the large tetrahedron's sloped face, and 4 to 7 are the small one's faces in the
    // order they were inserted.
    ASSERT_EQ(repairtest::brute(*two).crossing, (std::set<int>{3, 4, 5, 6, 7}));
    MeshRepair second(two.get());
    second.setFixSelfIntersections(true);
    EXPECT_TRUE(second.step());
    EXPECT_EQ(two->getNumTriangles(), 4);
    EXPECT_EQ(solid_checks::edges(meshtest::triangles(*two)).open, 0);
}

TEST(MeshRepair, SettingTheHeldCharacteristicsKeepsThem) {
    Soup s;
    s.tetrahedron(0);
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    MeshCharacteristics* held = repair.getCharacteristics().get();
    EXPECT_EQ(held->referenceCount(), 1);
    // The argument is the object already held. At a count of 1, letting go of it before taking the
    // argument could destroy it, and taking it twice would leave the count at 2.
    repair.setCharacteristics(repair.getCharacteristics());
    EXPECT_EQ(repair.getCharacteristics().get(), held);
    EXPECT_EQ(held->referenceCount(), 1);
    EXPECT_FALSE(repair.step());

    vn::Reference<MeshCharacteristics> other(new MeshCharacteristics(mesh.get()));
    repair.setCharacteristics(other);
    // One reference is the local variable, the other is the repair's.
    EXPECT_EQ(other->referenceCount(), 2);
    EXPECT_FALSE(repair.step());
    // A nonzero mask shows that the step computed its facts in the new object and not in the one
    // it replaced.
    EXPECT_NE(other->invalidate(0), 0);
}

TEST(MeshRepair, SmallAngleRepairOnlyWhenAsked) {
    Soup s;
    s.vertex(0, 0, 0);
    s.vertex(1, 0, 0);
    s.vertex(0.5f, 1, 0);
    s.vertex(0.5f, 1, 0.2f);
    s.vertex(1.5f, 1, 0);
    // A fold of 11.3 degrees along the x axis, and a flat neighbour.
    s.triangles = {{0, 1, 2}, {1, 0, 3}, {2, 1, 4}};
    vn::Reference<CompactMesh> mesh = s.mesh();
    MeshRepair repair(mesh.get());
    EXPECT_FALSE(repair.step());
    repair.fixSmallAngles = true;
    // The threshold is in degrees and lies above the fold's 11.3, so the edge 0-1 qualifies.
    repair.angleThreshold = 15;
    EXPECT_TRUE(repair.step());
    // Both triangles of the fold go, and with them vertices 0 and 3, which nothing else uses.
    // Vertices 1, 2 and 4 become 0, 1 and 2, so the neighbour (2, 1, 4) reads (1, 0, 2).
    EXPECT_EQ(meshtest::triangles(*mesh), (std::vector<meshtest::Tri>{{1, 0, 2}}));
    EXPECT_FALSE(repair.step());
}

// The application's clean-up on real models. The wing's flat skin is met
// along short stretches by edges of other triangles (T-junctions the reader
// does not weld), which count as crossings, so its clean-up deletes them.
TEST(MeshRepair, ImportCleanupOnModels) {
    meshtest::TempDir dir;
    const std::string torus = dir.file("torus.stl");
    // The generator has to be on the path. Its 16 segments of 8 points give 128 vertices, and two
    // triangles per quad give 256.
    ASSERT_EQ(std::system(("stl_torus -s 16 -c 8 '" + torus + "' >/dev/null 2>&1").c_str()), 0);
    struct Case {
        std::string path;
        bool clean;
        int vertices, triangles;  // after stepping
    } cases[] = {
        {torus, true, 128, 256},
        // Its only "crossings" are contacts within single-precision rounding.
        {"/usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl", true, -1, -1},
        {"/usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl", false, 6, 7},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        ASSERT_TRUE(repairtest::readSTL(*mesh, c.path)) << c.path;
        const int before = mesh->getNumTriangles();
        repairtest::Cleanup cleanup(mesh.get());
        EXPECT_EQ(cleanup.clean, c.clean) << c.path;
        const int steps = cleanup.run(10);
        // Fewer than 10 steps means that the run ended by itself and not at its limit. The extra
        // step below confirms that nothing was left to do.
        EXPECT_LT(steps, 10) << c.path;
        EXPECT_FALSE(cleanup.repair.step()) << c.path;
        EXPECT_EQ(steps == 0, c.clean) << c.path;
        if (c.clean) {
            EXPECT_EQ(mesh->getNumTriangles(), before) << c.path;
        } else {
            EXPECT_LT(mesh->getNumTriangles(), before) << c.path;
        }
        if (c.vertices >= 0) {
            EXPECT_EQ(mesh->getNumVertices(), c.vertices) << c.path;
            EXPECT_EQ(mesh->getNumTriangles(), c.triangles) << c.path;
        }
        const repairtest::Brute found = repairtest::brute(*mesh);
        EXPECT_EQ(found.duplicates + found.overUsedEdges + found.bowTies + found.clashingEdges, 0) << c.path;
        EXPECT_TRUE(found.crossing.empty()) << c.path;
        // What the application runs on the result.
        vnGeom::MeshAdjTris adjacency;
        // Adjacency is built only now because stepping may have deleted triangles and renumbered
        // vertices.
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::ManifoldReport report;
        vnGeom::meshManifold(*mesh, adjacency, report);
        EXPECT_TRUE(report.badEdges.empty() && report.badVertices.setCount == 0) << c.path;
    }
}
