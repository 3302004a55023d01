/*
 * Checks the detection and repair of places where a mesh is not manifold: edges with more than two
 * triangles, and vertices whose triangles fall into pieces not joined by edges. Adjacency is built
 * from the mesh, detection turns it into a report, and repair takes mesh, adjacency and report
 * together, so each further repair needs both rebuilt. Bad vertices are not reported while bad
 * edges remain, which is why random meshes get two rounds of repair. The vertex fan that tells the
 * pieces apart and the threaded bounding box are tested as well.
 */
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshWeld.h"

#include "Base/vnOSMessageLog.h"
#include "Base/vnThreadPool.h"

#include "MeshOpsTestUtil.h"
#include "RecordingSupport.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <cfloat>
#include <fstream>
#include <limits>
#include <sstream>

using meshtest::grid;
using meshtest::Tri;
using vnGeom::CompactMesh;
using vnGeom::MeshTriangle;

namespace {

std::vector<std::pair<int, int>> edges(const vnGeom::MeshEdgeList& list) {
    std::vector<std::pair<int, int>> out;
    for (const auto& e : list) out.emplace_back(e.first, e.second);
    return out;
}

std::vector<int> setBits(const vnGeom::BitArray& bits) {
    std::vector<int> out;
    for (int i = 0; i < bits.count; ++i)
        if (bits.isSet(i)) out.push_back(i);
    return out;
}

struct Report {
    std::vector<std::pair<int, int>> badEdges;
    std::vector<int> badVertices;
};

// Builds fresh adjacency on each call, so it can be used again on a mesh that a repair has just
// renumbered.
Report manifold(const CompactMesh& mesh) {
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(mesh, adjacency);
    vnGeom::ManifoldReport report;
    report.badEdges.push_back({9, 9});  // emptied first
    vnGeom::meshManifold(mesh, adjacency, report);
    // There is one bit for each vertex, whether or not a triangle uses it, and none for an empty
    // mesh.
    EXPECT_EQ(report.badVertices.count, mesh.getNumVertices());
    return {edges(report.badEdges), setBits(report.badVertices)};
}

// A ring of six triangles around vertex 0, less the ones in skip.
std::vector<MeshTriangle> ring(int skip = -1) {
    std::vector<MeshTriangle> out;
    // The modulo closes the ring: i = 5 gives (0, 6, 1), which meets (0, 1, 2) from i = 0. The
    // default skip of -1 matches no i and leaves the ring whole.
    for (int i = 0; i < 6; ++i)
        if (i != skip) out.emplace_back(0, 1 + i, 1 + (i + 1) % 6);
    return out;
}

// Each of the six edges is used by two triangles in opposite directions, so the surface is closed
// and wound consistently.
const std::vector<MeshTriangle> kTetrahedron = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}};

using RecordedPool = geomtest::InstalledPool;

}  // namespace

// A bad edge is named once, lower vertex first, whichever way its triangles run along it. In the
// case with a bow tie beside, vertex 4 joins two separate triangles but is not reported, because
// edge (1, 2) is bad; the same kind of bow tie on its own is. Open borders are not bad, nor are
// vertices without triangles, such as 5 and 6 in the bow tie case.
TEST(MeshManifold, Cases) {
    struct Case {
        const char* name;
        int vertices;
        std::vector<MeshTriangle> triangles;
        std::vector<std::pair<int, int>> badEdges;
        std::vector<int> badVertices;
    } cases[] = {
        {"closed tetrahedron", 4, kTetrahedron, {}, {}},
        {"open strip", 6, {{0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {4, 3, 5}}, {}, {}},
        {"single triangle", 3, {{0, 1, 2}}, {}, {}},
        {"three on an edge, a bow tie beside",
         9,
         {{1, 2, 0}, {2, 1, 3}, {1, 2, 5}, {4, 6, 7}, {4, 8, 5}},
         {{1, 2}},
         {}},
        {"three on an edge named from both ends", 5, {{2, 1, 0}, {1, 2, 3}, {4, 1, 2}}, {{1, 2}}, {}},
        {"bow tie at 4", 7, {{4, 0, 1}, {4, 2, 3}}, {}, {4}},
        {"closed ring of six", 7, ring(), {}, {}},
        {"ring less one", 7, ring(2), {}, {}},
        {"ring less two opposite",
         7,
         [] {
             // Leaves {0, 2, 3}, {0, 3, 4} and {0, 5, 6}, {0, 6, 1}. The two pairs meet at vertex
             // 0 alone, whereas a single gap still leaves one connected fan.
             std::vector<MeshTriangle> r = ring(0);
             r.erase(r.begin() + 2);  // the fourth of the six
             return r;
         }(),
         {},
         {0}},
        {"empty", 0, {}, {}, {}},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, grid(c.vertices), c.triangles);
        const Report r = manifold(*mesh);
        EXPECT_EQ(r.badEdges, c.badEdges) << c.name;
        EXPECT_EQ(r.badVertices, c.badVertices) << c.name;
    }
}

TEST(MeshManifold, LogCountsBadVertices) {
    const std::string log = meshtest::meshDebugLog([] {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        // The two triangles have vertex 4 in common and nothing else, which makes one bad vertex
        // and no bad edge.
        meshtest::build(*mesh, grid(5), {{4, 0, 1}, {4, 2, 3}});
        manifold(*mesh);
    });
    EXPECT_NE(log.find("badVertexAdj(1) badEdgeAdj(0)"), std::string::npos) << log;
}

TEST(MeshManifold, FanPiecesAreLabelledInOrder) {
    // Three separate wedges around vertex 0, listed so that the last one joins two.
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, grid(8), {{0, 1, 2}, {0, 4, 5}, {0, 6, 7}, {0, 3, 4}, {0, 2, 3}});
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*mesh, adjacency);
    vnGeom::VertexFan fan;
    fan.gather(adjacency, 0, mesh->getTriangles());
    EXPECT_FALSE(fan.isConnected());
    EXPECT_EQ(fan.pieces, 2);
    // Pieces are numbered by the first triangle that belongs to them. {0, 2, 3} links {0, 1, 2}
    // through vertex 2 to {0, 3, 4} through vertex 3, and that one already meets {0, 4, 5}.
    // Triangles 0, 1, 3 and 4 thus end as piece 0, and {0, 6, 7} is piece 1, with no gap left in
    // the numbers by the merge.
    EXPECT_EQ(std::vector<int>(fan.labels.begin(), fan.labels.end()), (std::vector<int>{0, 0, 1, 0, 0}));
    // The centre comes first, the cyclic order stays.
    fan.gather(adjacency, 3, mesh->getTriangles());
    // The fan object is used a second time, so gather has to replace the five triangles of vertex
    // 0 and not add to them. {0, 3, 4} is turned to start at 3 and becomes {3, 4, 0}; its winding
    // is unchanged.
    EXPECT_EQ(fan.n, 2);
    EXPECT_EQ(std::vector<int>(fan.triangles[0].v, fan.triangles[0].v + 3), (std::vector<int>{3, 4, 0}));
    EXPECT_EQ(std::vector<int>(fan.triangles[1].v, fan.triangles[1].v + 3), (std::vector<int>{3, 0, 2}));
}

TEST(MeshManifold, BoundingBox) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> positions;
        float min[3], max[3];
    } cases[] = {
        {"empty", {}, {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}},
        {"one vertex", {1, -2, 3}, {1, -2, 3}, {1, -2, 3}},
        {"three vertices, one NaN", {0, 5, nan, -1, nan, 2, 4, 1, 1}, {-1, 1, 1}, {4, 5, 2}},
    };
    for (const Case& c : cases)
        for (int threads : {0, 1, 2, 8}) {
            std::unique_ptr<RecordedPool> pool(threads ? new RecordedPool(threads) : nullptr);
            vn::Reference<CompactMesh> mesh(new CompactMesh);
            mesh->setVertices(int(c.positions.size() / 3), c.positions.data());
            vnGeom::BoundingBox box;
            // The empty case is the one that exposes a min that was not reset: in the others the
            // true x is below 77 and would replace it anyway.
            box.min[0] = 77;
            vnGeom::meshBoundingBox(*mesh, box);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(box.min[k], c.min[k]) << c.name << " threads " << threads;
                EXPECT_EQ(box.max[k], c.max[k]) << c.name << " threads " << threads;
            }
        }
}

namespace {

struct RepairCase {
    std::vector<float> positions;
    std::vector<MeshTriangle> triangles;
};

// Four triangles on the edge (1, 2) whose third vertices 3, 4, 5, 6 have
// valences 1, 6, 2 and 5; their other triangles are fans on fresh vertices.
RepairCase valences() {
    // Each vertex has one triangle on the shared edge, and the fans add 5, 1 and 4 to vertices 4,
    // 5 and 6. The ten fan triangles use up vertices 7 to 26, because next runs on from one fan to
    // the following one and keeps them from touching. Vertices 27 to 29 have no triangle.
    RepairCase c{grid(30), {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}, {2, 1, 6}}};
    int next = 7;
    auto fan = [&](int centre, int count) {
        for (int i = 0; i < count; ++i, next += 2) c.triangles.emplace_back(centre, next, next + 1);
    };
    fan(4, 5);
    fan(5, 1);
    fan(6, 4);
    return c;
}

}  // namespace

TEST(MeshManifold, EdgeRepairKeepsTheTwoOfHighestValence) {
    const RepairCase c = valences();
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, c.positions, c.triangles);
    mesh->addUVs();
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*mesh, adjacency);
    vnGeom::ManifoldReport report;
    vnGeom::meshManifold(*mesh, adjacency, report);
    ASSERT_EQ(edges(report.badEdges), (std::vector<std::pair<int, int>>{{1, 2}}));
    // A bad vertex in a hand-made report changes nothing beside the edge repair.
    report.badVertices.set(0);
    meshtest::Listener listener(*mesh);
    vnGeom::meshRepairManifold(mesh.get(), adjacency, report);
    EXPECT_EQ(listener.count, 1);
    // Vertex 3 went with its triangle; vertex 5 stays for its other triangle.
    EXPECT_EQ(mesh->getNumVertices(), 29);
    EXPECT_EQ(mesh->getNumTriangles(), int(c.triangles.size()) - 2);
    const std::vector<Tri> tris = meshtest::triangles(*mesh);
    // With vertex 3 gone, higher indices move down by one: 4 becomes 3 and 6 becomes 5.
    EXPECT_EQ(tris[0], (Tri{2, 1, 3}));  // old (2, 1, 4)
    EXPECT_EQ(tris[1], (Tri{2, 1, 5}));  // old (2, 1, 6)
    // Removing triangles keeps the UVs, unlike the vertex split tested below.
    EXPECT_NE(mesh->getUVs(), nullptr);
    EXPECT_TRUE(manifold(*mesh).badEdges.empty());

    // Three on an edge: exactly one goes, the lowest of valence; among equal
    // valences the lowest triangle index. Its unshared vertex goes with it.
    struct ThreeCase {
        const char* name;
        int vertices;
        std::vector<MeshTriangle> triangles;
        std::vector<Tri> kept;  // renumbered
    } threes[] = {
        {"equal valences, first listed goes", 5, {{2, 1, 0}, {1, 2, 3}, {4, 1, 2}}, {{0, 1, 2}, {3, 0, 1}}},
        {"equal valences, other order", 5, {{1, 2, 3}, {4, 1, 2}, {2, 1, 0}}, {{3, 1, 2}, {2, 1, 0}}},
        {"valence before index",
         7,
         {{2, 1, 0}, {1, 2, 3}, {4, 1, 2}, {0, 5, 6}},
         {{2, 1, 0}, {3, 1, 2}, {0, 4, 5}}},
    };
    for (const ThreeCase& t : threes) {
        vn::Reference<CompactMesh> three(new CompactMesh);
        meshtest::build(*three, grid(t.vertices), t.triangles);
        // adjacency and report still hold the results of the previous mesh; both calls have to
        // overwrite them before the repair reads them.
        vnGeom::meshAdjTris(*three, adjacency);
        vnGeom::meshManifold(*three, adjacency, report);
        vnGeom::meshRepairManifold(three.get(), adjacency, report);
        EXPECT_EQ(meshtest::triangles(*three), t.kept) << t.name;
        EXPECT_EQ(three->getNumVertices(), t.vertices - 1) << t.name;
        EXPECT_TRUE(manifold(*three).badEdges.empty()) << t.name;
    }
}

TEST(MeshManifold, VertexSplitGivesEachPieceItsOwnVertex) {
    // The piece with the lowest triangle index keeps vertex 0, and the others get new vertices
    // appended at the end in the order they first appear: 7, then 8. Triangles that do not touch
    // vertex 0, such as {4, 5, 6}, are unchanged, and the order of the triangles stays.
    struct Case {
        const char* name;
        int vertices;
        std::vector<MeshTriangle> triangles;
        std::vector<Tri> expected;
    } cases[] = {
        // Two tetrahedra sharing vertex 0.
        {"two pieces",
         7,
         {{0, 2, 1}, {4, 0, 5}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {0, 6, 5}, {4, 5, 6}, {0, 4, 6}},
         {{0, 2, 1}, {4, 7, 5}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {7, 6, 5}, {4, 5, 6}, {7, 4, 6}}},
        {"three pieces", 7, {{0, 1, 2}, {0, 3, 4}, {0, 5, 6}}, {{0, 1, 2}, {7, 3, 4}, {8, 5, 6}}},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, grid(c.vertices), c.triangles);
        mesh->addNormals();
        mesh->addUVs();
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::ManifoldReport report;
        vnGeom::meshManifold(*mesh, adjacency, report);
        ASSERT_EQ(setBits(report.badVertices), (std::vector<int>{0})) << c.name;
        vnGeom::meshRepairManifold(mesh.get(), adjacency, report);
        EXPECT_EQ(meshtest::triangles(*mesh), c.expected) << c.name;
        const int added = mesh->getNumVertices() - c.vertices;
        ASSERT_GE(added, 1) << c.name;
        // New vertices start at the old count and copy the position of vertex 0, so the split
        // alters the connections and not the shape.
        for (int v = c.vertices; v < mesh->getNumVertices(); ++v)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(mesh->getVertices()[3 * v + k], mesh->getVertices()[k]) << c.name;
        // Normals and UVs are dropped once vertices have been added, so a caller that needs them
        // has to make them again.
        EXPECT_EQ(mesh->getNormals(), nullptr) << c.name;
        EXPECT_EQ(mesh->getUVs(), nullptr) << c.name;
        const Report after = manifold(*mesh);
        EXPECT_TRUE(after.badEdges.empty() && after.badVertices.empty()) << c.name;
    }
}

TEST(MeshManifold, EmptyReportChangesNothing) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    meshtest::build(*mesh, grid(4), kTetrahedron);
    // The selection shows that the mesh was really left alone: one selected triangle must still be
    // selected, and the listener must not have been told of a change.
    mesh->getTriangleSelection().resize(4);
    mesh->getTriangleSelection().set(2);
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(*mesh, adjacency);
    vnGeom::ManifoldReport report;
    vnGeom::meshManifold(*mesh, adjacency, report);
    meshtest::Listener listener(*mesh);
    vnGeom::meshRepairManifold(mesh.get(), adjacency, report);
    EXPECT_EQ(listener.count, 0);
    EXPECT_EQ(mesh->getTriangleSelection().setCount, 1);
    EXPECT_EQ(mesh->getNumTriangles(), 4);
}

TEST(MeshManifold, RandomSoupsBecomeManifoldInTwoRepairs) {
    // The fixed seed gives the same 2000 meshes on every run, so a round number in a failure can
    // be reproduced.
    boost::random::mt19937 rng(135);
    auto below = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 2000; ++round) {
        // Between 4 and 13 vertices with 1 to 24 triangles: so few vertices that crowded edges and
        // split fans are common.
        const int numVertices = 4 + below(10);
        std::vector<MeshTriangle> tris;
        for (int t = 1 + below(24); t > 0; --t) {
            const int a = below(numVertices);
            int b = below(numVertices - 1);
            b += b >= a;
            int c = below(numVertices - 2);
            // Draws from a range two shorter and steps over a and b, which gives three distinct
            // corners without drawing again. The lower one has to be stepped over first: with a =
            // 3, b = 1 and a draw of 2, c goes to 3 and then to 4. The other way round it would
            // end on 3, equal to a.
            c += c >= std::min(a, b);
            c += c >= std::max(a, b);
            tris.emplace_back(a, b, c);
        }
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        meshtest::build(*mesh, grid(numVertices), tris);
        // The first pass may find bad edges and then repairs just those; the vertices they were
        // hiding are reported and split in the second. Adjacency and report are made anew, since
        // the first pass can renumber the mesh.
        for (int pass = 0; pass < 2; ++pass) {
            vnGeom::MeshAdjTris adjacency;
            vnGeom::meshAdjTris(*mesh, adjacency);
            vnGeom::ManifoldReport report;
            vnGeom::meshManifold(*mesh, adjacency, report);
            vnGeom::meshRepairManifold(mesh.get(), adjacency, report);
        }
        const Report after = manifold(*mesh);
        ASSERT_TRUE(after.badEdges.empty()) << "round " << round;
        ASSERT_TRUE(after.badVertices.empty()) << "round " << round;
        // Repair both removes and appends vertices, so every index is checked against the final
        // count.
        for (const Tri& t : meshtest::triangles(*mesh))
            for (int v : t) ASSERT_TRUE(v >= 0 && v < mesh->getNumVertices()) << "round " << round;
    }
}
