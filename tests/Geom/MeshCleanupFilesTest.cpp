// The clean-up tests on real models: stlcmd's torus and sphere, generated
// into a temporary folder, and OpenSCAD test models read in place.

#include "Geom/vnGeomMeshDuplicates.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshOrient.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomSTL.h"

#include "Base/vnThreadPool.h"

#include "MeshOpsTestUtil.h"
#include "RecordingSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using meshtest::Tri;
using vnGeom::CompactMesh;

namespace {

using RecordedPool = geomtest::InstalledPool;

// Runs an stlcmd generator into the folder; the path of its file.
std::string generate(const meshtest::TempDir& dir, const std::string& command, const std::string& name) {
    // The file belongs to the temporary folder, so dir must live until the model has been read.
    const std::string path = dir.file(name);
    const std::string line = command + " '" + path + "' >/dev/null 2>&1";
    // The shell returns a nonzero status if the program is absent or fails. The path is returned
    // even then, and the caller's read is what stops the test.
    EXPECT_EQ(std::system(line.c_str()), 0) << line << " (Debian stlcmd)";
    return path;
}

bool read(CompactMesh& mesh, const std::string& path) {
    return vnGeom::readSTL(mesh, vnOS::Filename(vnString::IString(path.c_str())));
}

// Edges used by exactly one triangle.
int boundaryEdges(const CompactMesh& mesh) {
    // The smaller index goes first in the key, so 3-5 and 5-3 count as the same edge whichever way
    // a triangle runs along it.
    std::map<std::pair<int, int>, int> uses;
    for (const Tri& t : meshtest::triangles(mesh))
        for (int k = 0; k < 3; ++k) ++uses[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}];
    int once = 0;
    for (const auto& [edge, count] : uses) once += count == 1;
    return once;
}

// Results in plain standard containers, so that runs with different pools can be compared with ==.
struct Findings {
    std::vector<std::pair<int, int>> badEdges;
    std::vector<int> badVertices;
    bool consistent;
    std::map<Tri, int> duplicateGroups;
    int degenerate;
    vnGeom::BoundingBox box;
};

// The adjacency has to be built first, because the manifold and orientation checks both read it.
// The duplicate search and the box work from the mesh alone.
Findings examine(CompactMesh& mesh) {
    Findings f;
    vnGeom::MeshAdjTris adjacency;
    vnGeom::meshAdjTris(mesh, adjacency);
    vnGeom::ManifoldReport report;
    vnGeom::meshManifold(mesh, adjacency, report);
    for (const auto& e : report.badEdges) f.badEdges.emplace_back(e.first, e.second);
    for (int v = 0; v < report.badVertices.count; ++v)
        if (report.badVertices.isSet(v)) f.badVertices.push_back(v);
    f.consistent = vnGeom::meshIsOriented(&mesh, &adjacency);
    vnGeom::DuplicateTris duplicates;
    vnGeom::meshDuplicateTris(&mesh, duplicates);
    const std::vector<Tri> tris = meshtest::triangles(mesh);
    for (int t : duplicates.duplicates) {
        // Sorting the corners gives copies of a triangle the same key, whatever their starting
        // corner or direction. Groups are then compared by vertices, not by which copy the search
        // happened to list.
        Tri key = tris[std::size_t(t)];
        std::sort(key.begin(), key.end());
        ++f.duplicateGroups[key];
    }
    f.degenerate = duplicates.indexDegenerate.size() + duplicates.positionDegenerate.size();
    vnGeom::meshBoundingBox(mesh, f.box);
    return f;
}

// Exact comparison without tolerance: splitting the work among threads must not change a single
// coordinate.
bool sameBox(const vnGeom::BoundingBox& a, const vnGeom::BoundingBox& b) {
    return std::equal(a.min, a.min + 3, b.min) && std::equal(a.max, a.max + 3, b.max);
}

}  // namespace

TEST(MeshCleanupFiles, Models) {
    meshtest::TempDir dir;
    // A boundary of -1 skips that count. The torus figures fit a closed surface: 256 triangles
    // with every edge shared by two make 384 edges, and 128 - 384 + 256 is 0, as a torus requires.
    struct Case {
        std::string name, path;
        int vertices, triangles, boundary;
        bool manifold, consistent;
        int duplicates;
        std::vector<std::pair<int, int>> badEdges;
    } cases[] = {
        {"stl_torus -s 16 -c 8",
         generate(dir, "stl_torus -s 16 -c 8", "torus.stl"),
         128,
         256,
         0,
         true,
         true,
         0,
         {}},
        {"stl_sphere -s 16 -t 8",
         generate(dir, "stl_sphere -s 16 -t 8", "sphere.stl"),
         144,
         240,
         46,
         true,
         true,
         0,
         {}},
        {"bad-stl-tardis",
         "/usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl",
         1796,
         3636,
         -1,
         true,
         true,
         0,
         {}},
        {"issue1580-back-to-back",
         "/usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl",
         6,
         10,
         -1,
         false,
         false,
         1,
         {{1, 3}, {3, 4}}},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh(new CompactMesh);
        ASSERT_TRUE(read(*mesh, c.path)) << c.name;
        EXPECT_EQ(mesh->getNumVertices(), c.vertices) << c.name;
        EXPECT_EQ(mesh->getNumTriangles(), c.triangles) << c.name;
        if (c.boundary >= 0) {
            EXPECT_EQ(boundaryEdges(*mesh), c.boundary) << c.name;
        }
        const Findings f = examine(*mesh);
        EXPECT_EQ(f.badEdges, c.badEdges) << c.name;
        // A mesh can fail at a vertex while its edges are fine, so both lists must be empty for it
        // to count as manifold.
        EXPECT_EQ(f.badEdges.empty() && f.badVertices.empty(), c.manifold) << c.name;
        EXPECT_EQ(f.consistent, c.consistent) << c.name;
        // Adds up the listed copies over the groups, since the expected number is of triangles and
        // not of groups.
        int listed = 0;
        for (const auto& [key, count] : f.duplicateGroups) listed += count;
        EXPECT_EQ(listed, c.duplicates) << c.name;

        // The same findings with pools of every size.
        for (int threads : {1, 2, 8}) {
            // A new pool for each size, alive until the end of the round, so examine runs with it.
            // The reference findings in f were taken before any of these pools existed.
            RecordedPool pool(threads);
            const Findings g = examine(*mesh);
            EXPECT_EQ(g.badEdges, f.badEdges) << c.name << " threads " << threads;
            EXPECT_EQ(g.badVertices, f.badVertices) << c.name << " threads " << threads;
            EXPECT_EQ(g.duplicateGroups, f.duplicateGroups) << c.name << " threads " << threads;
            EXPECT_TRUE(sameBox(g.box, f.box)) << c.name << " threads " << threads;
        }
    }
}

TEST(MeshCleanupFiles, TorusWithEveryOddTriangleFlippedComesBack) {
    meshtest::TempDir dir;
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    ASSERT_TRUE(read(*mesh, generate(dir, "stl_torus -s 16 -c 8", "torus.stl")));
    const std::vector<Tri> original = meshtest::triangles(*mesh);
    vnGeom::MeshTriangle* tris = mesh->getTriangles();
    // Swapping two corners reverses a triangle's direction. Doing it for 1, 3, 5 and so on turns
    // 128 of the 256 triangles against the rest.
    for (int t = 1; t < mesh->getNumTriangles(); t += 2) std::swap(tris[t].v[1], tris[t].v[2]);
    vnGeom::MeshAdjTris adjacency;
    // Built after the flips, so that it describes the triangles as they now stand.
    vnGeom::meshAdjTris(*mesh, adjacency);
    vnGeom::MeshOrient orient(mesh.get(), &adjacency);
    EXPECT_FALSE(orient.consistent);
    orient.orient();
    EXPECT_TRUE(orient.consistent);
    // Being consistent is not enough, as a torus turned inside out would be too. Comparing with
    // the saved triangles shows that the original direction came back.
    EXPECT_EQ(meshtest::triangles(*mesh), original);
}

TEST(MeshCleanupFiles, BoxOfThreeVerticesOnEightThreads) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    // Fewer vertices than threads, so some threads have nothing to do and must not disturb the
    // result. The smallest x is -4 and the largest z is 9, from the second and third vertex.
    meshtest::build(*mesh, {1, 2, 3, -4, 5, 6, 7, -8, 9}, {{0, 1, 2}});
    vnGeom::BoundingBox alone, pooled;
    // Runs before the pool is created, which makes it the reference for the pooled result.
    vnGeom::meshBoundingBox(*mesh, alone);
    RecordedPool pool(8);
    vnGeom::meshBoundingBox(*mesh, pooled);
    EXPECT_TRUE(sameBox(alone, pooled));
    EXPECT_EQ(pooled.min[0], -4.0f);
    EXPECT_EQ(pooled.max[2], 9.0f);
}
