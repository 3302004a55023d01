// The import path on real meshes: repair of the triangle soup, then
// prepare_mesh. Broken STL files from Debian's openscad-testing-data (read
// in place) and meshes with holes from libcgal-demo's data archive
// (unpacked into a temporary folder).
#include <gtest/gtest.h>
#include <unistd.h>

#include <OpenMesh/Core/System/omstream.hh>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "mesh_fixtures.h"
#include "stl_reader.h"

using namespace corvel;
using namespace mesh_fixtures;

namespace {

// Runs during static initialisation, so omerr is already silent when the first test starts; the
// value itself is not read.
const bool kQuietOpenMesh = [] {
    omerr().disable();
    return true;
}();

// Returns the folder the archive was unpacked into; an empty path means the archive is absent or
// tar failed, and the test must check for it before building file paths.
std::filesystem::path unpack_cgal_meshes() {
    const std::string archive = "/usr/share/doc/libcgal-dev/data.tar.gz";
    if (!std::filesystem::exists(archive)) return {};
    // The process id keeps test processes running at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("corvel-prepare-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Extracts just the three named members. tar keeps their stored paths, so the files end up
    // under data/meshes inside dir.
    const std::string command = "tar -xzf " + archive + " -C " + dir.string() +
                                " data/meshes/elephant-with-holes.off data/meshes/mech-holes-shark.off"
                                " data/meshes/ChineseDragon-10kv.off";
    if (std::system(command.c_str()) != 0) return {};
    return dir;
}

// Ends closed, outward and free of crossings, or with a clear error; never
// anything else. One line per file for the record.
TEST(PrepareMeshDataTest, RealMeshesEndPreparedOrWithAClearError) {
    const std::filesystem::path dir = unpack_cgal_meshes();
    ASSERT_FALSE(dir.empty()) << "install libcgal-demo (scripts/install-deps)";
    const std::string openscad = "/usr/share/openscad/testdata/";
    const std::string files[] = {
        openscad + "scad/misc/bad-stl-pcbvicebar.stl",
        openscad + "scad/misc/bad-stl-tardis.stl",
        openscad + "scad/misc/bad-stl-wing.stl",
        openscad + "scad/bugs/issue1580-back-to-back.stl",
        openscad + "scad/bugs/issue1580-back-to-back2.stl",
        openscad + "scad/bugs/issue1580-zero-area-triangle.stl",
        openscad + "scad/bugs/issue945e.stl",
        openscad + "scad/bugs/issue945f.stl",
        openscad + "stl/adns2610_dev_circuit_inv.stl",
        (dir / "data/meshes/elephant-with-holes.off").string(),
        (dir / "data/meshes/mech-holes-shark.off").string(),
        (dir / "data/meshes/ChineseDragon-10kv.off").string(),
    };
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(std::filesystem::exists(path)) << "install openscad-testing-data (scripts/install-deps)";
        // The length check comes first because size() - 4 is unsigned and would wrap for a shorter
        // path, making compare throw.
        const bool off = path.size() > 4 && path.compare(path.size() - 4, 4, ".off") == 0;
        const Soup soup = off ? read_off_soup(path) : read_stl(path);
        // Started after the file is read, so the reported time leaves out parsing.
        const auto start = std::chrono::steady_clock::now();
        std::string outcome;
        MyMesh m;
        // Keeps the library's own output out of the record; both captures must end before the
        // printf below, or its line would be swallowed too.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        try {
            // Both tolerances are fractions of the bounding box diagonal: at a diagonal of 100,
            // vertices weld within 1e-6 and cracks close within 1e-2.
            NonManifoldMesh repaired(mesh_of_soup(soup), 1e-8, 1e-4);
            // Has to precede to_mesh, which with false throws nonmanifold_error when the half-edge
            // structure refuses a face.
            repaired.manifoldify(false);
            repaired.to_mesh(m, false);
            prepare_mesh(m, 1e-6, 179.0, 1e-5, 1e-4);
            outcome = "prepared";
        } catch (const nonclosed_error& e) {
            outcome = std::string("nonclosed_error: ") + e.what();
        } catch (const data_error& e) {
            outcome = std::string("data_error: ") + e.what();
        }
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (outcome == "prepared" && m.n_faces() > 0) {
            EXPECT_TRUE(is_closed(m));
            EXPECT_GT(mesh_volume(m), 0);
            // The search gets a copy, so the figures printed below describe m as prepared,
            // whatever the search does to its argument.
            MyMesh copy = m;
            EXPECT_TRUE(find_intersections(copy).empty());
        } else {
            // "prepared" has 8 characters, so an empty mesh reported as success fails here. The
            // prefixes take 17 and 12, so an error passes only with a message of at least 4 or 9
            // characters.
            EXPECT_GT(outcome.size(), 20u) << outcome;
        }
        // After an error the face count is whatever m held when the exception left the pipeline,
        // and the volume is printed as 0.
        std::printf("%s: %zu triangles in, %s, %zu faces out, volume %.6g, %.2f s\n",
                    std::filesystem::path(path).filename().c_str(), soup.size(), outcome.c_str(), m.n_faces(),
                    outcome == "prepared" && m.n_faces() > 0 ? mesh_volume(m) : 0.0, seconds);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
