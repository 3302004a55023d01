// The import clean-up (the repair stepper with self-intersection fixing on)
// on closed models written through single-precision STL: it never opens
// them, and the worker pool does not change what it does.
#include "MeshRepairSupport.h"
#include "RecordingSupport.h"
#include "support/random_solids.h"
#include "support/solid_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using vnGeom::CompactMesh;

namespace {

std::vector<solid_checks::Point> points(const CompactMesh& mesh) {
    const std::vector<float> p = meshtest::positions(mesh);
    std::vector<solid_checks::Point> out;
    for (std::size_t i = 0; i + 2 < p.size(); i += 3) out.push_back({p[i], p[i + 1], p[i + 2]});
    return out;
}

struct Read {
    vn::Reference<CompactMesh> mesh{new CompactMesh};
    int open = 0;
    double volume = 0;
};

Read through_stl(const meshtest::TempDir& dir, const shapes::Mesh& solid, const std::string& name) {
    const std::string path = dir.file(name);
    shapes::write_stl(path, solid, true);
    Read r;
    EXPECT_TRUE(repairtest::readSTL(*r.mesh, path)) << path;
    r.open = solid_checks::edges(meshtest::triangles(*r.mesh)).open;
    r.volume = solid_checks::volume(points(*r.mesh), meshtest::triangles(*r.mesh));
    return r;
}

}  // namespace

// Shells resting on each other along a side, an edge or a corner touch only
// within rounding once written as floats; the search took such contacts for
// crossings and the clean-up deleted them, opening the models.
TEST(MeshImportCleanup, TouchingShellsStayClosedWithTheirVolume) {
    meshtest::TempDir dir;
    const char* contacts[] = {"side", "edge", "corner"};
    for (int contact = 0; contact < 3; ++contact) {
        SCOPED_TRACE(contacts[contact]);
        Read r = through_stl(dir, random_solids::touching_boxes(contact, 6), "touching.stl");
        const int triangles = r.mesh->getNumTriangles();
        ASSERT_EQ(r.open, 0);
        ASSERT_EQ(triangles, 2 * 6 * 6 * 6 * 2);
        repairtest::Cleanup cleanup(r.mesh.get());
        cleanup.run(20);
        EXPECT_EQ(solid_checks::edges(meshtest::triangles(*r.mesh)).open, 0);
        EXPECT_EQ(r.mesh->getNumTriangles(), triangles);
        const double volume = solid_checks::volume(points(*r.mesh), meshtest::triangles(*r.mesh));
        EXPECT_NEAR(volume, r.volume, 1e-9 * std::fabs(r.volume));
    }
}

// A few hundred unions of turned boxes and bumpy spheres: the clean-up
// never adds open edges, and one and eight workers give the same mesh.
TEST(ThreadedMeshImportCleanup, NeverOpensRandomClosedSolidsWhateverThePool) {
    meshtest::TempDir dir;
    const unsigned count = 300;
    int changed = 0;
    std::vector<std::vector<float>> positions[2];
    std::vector<std::vector<meshtest::Tri>> triangles[2];
    for (int run = 0; run < 2; ++run) {
        geomtest::PoolScope pool(run == 0 ? 1 : 8);
        for (unsigned seed = 0; seed < count; ++seed) {
            SCOPED_TRACE(seed);
            Read r = through_stl(dir, random_solids::random_solid(seed), "solid.stl");
            const int before = r.mesh->getNumTriangles();
            repairtest::Cleanup cleanup(r.mesh.get());
            cleanup.run(20);
            EXPECT_LE(solid_checks::edges(meshtest::triangles(*r.mesh)).open, r.open);
            changed += run == 0 && r.mesh->getNumTriangles() != before;
            positions[run].push_back(meshtest::positions(*r.mesh));
            triangles[run].push_back(meshtest::triangles(*r.mesh));
        }
    }
    for (unsigned seed = 0; seed < count; ++seed) {
        EXPECT_EQ(positions[0][seed], positions[1][seed]) << seed;
        EXPECT_EQ(triangles[0][seed], triangles[1][seed]) << seed;
    }
    // Overlapping boxes cross for real; closed pieces of crossing triangles
    // are the only ones the clean-up may take away.
    RecordProperty("changed", changed);
}
