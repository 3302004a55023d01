// Repair of real broken STL files from Debian's openscad-testing-data
// (read in place) and of seeded random soups.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <cmath>
#include <filesystem>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "mesh_fixtures.h"
#include "stl_reader.h"

using namespace corvel;
using namespace mesh_fixtures;

namespace {

// Sends damaged triangle soups through welding, repair and conversion to a half-edge mesh, then
// checks closedness, volume and refusals. Files from disk and shapes drawn from a fixed seed pass
// through repair(), which turns a refusal into false; the last test runs the same steps itself
// because it counts a data_error from whichever step throws it. The expected volumes come from the
// cube formula or from the bare triangles, so they do not depend on the mesh code being tested.
// Each random test keeps one generator for all its runs, so adding or removing a draw changes
// every later shape.
const std::string kData = "/usr/share/openscad/testdata/";

// Adds the signed volumes of the tetrahedra from the origin to each triangle. For a closed,
// consistently wound soup the choice of origin cancels out; the sign follows the winding, so
// callers take the absolute value.
double soup_volume(const Soup& soup) {
    double v = 0;
    for (const auto& t : soup) v += OpenMesh::dot(t[0], OpenMesh::cross(t[1], t[2])) / 6;
    return v;
}

// Soup, repair and conversion; false when the conversion refuses.
bool repair(const Soup& soup, double weld, double crack, MyMesh& out) {
    NonManifoldMesh nm(mesh_of_soup(soup), weld, crack);
    nm.manifoldify(false);
    // Only a nonmanifold_error from the conversion counts as a refusal. Errors from welding or
    // manifoldify arise outside this block and fail the calling test.
    try {
        nm.to_mesh(out, false);
        return true;
    } catch (const nonmanifold_error&) {
        return false;
    }
}

TEST(SoupRepairDataTest, BrokenStlFilesRepairOrRefuseCleanly) {
    struct Case {
        const char* file;
        bool closes_exactly;  // closed after exact welding, volume kept
    };
    const Case cases[] = {
        {"scad/misc/bad-stl-pcbvicebar.stl", true},
        {"scad/misc/bad-stl-tardis.stl", true},
        {"scad/misc/bad-stl-wing.stl", true},
        {"scad/bugs/issue1580-back-to-back.stl", false},
        {"scad/bugs/issue1580-back-to-back2.stl", true},
        {"scad/bugs/issue1580-zero-area-triangle.stl", true},
        {"scad/bugs/issue945e.stl", true},
        {"scad/bugs/issue945f.stl", true},
        {"stl/adns2610_dev_circuit_inv.stl", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = kData + c.file;
        // A fatal assertion leaves the whole test, so the first missing file also skips the cases
        // after it.
        ASSERT_TRUE(std::filesystem::exists(path)) << "install openscad-testing-data (scripts/install-deps)";
        const Soup soup = read_stl(path);
        ASSERT_FALSE(soup.empty());

        testing::internal::CaptureStderr();
        MyMesh repaired;
        const bool converted = repair(soup, 1e-8, 1e-4, repaired);
        const std::string err = testing::internal::GetCapturedStderr();
        // Back to back, the shared face arrives twice in opposite orientations
        // and is stored once: the two shells become one surface with a
        // triangular hole, which hole filling closes later.
        if (c.closes_exactly) {
            EXPECT_TRUE(converted && is_closed(repaired)) << err;
        } else {
            ASSERT_TRUE(converted) << err;
            int boundary = 0;
            // Each open edge adds 1; three of them are the outline of one missing triangle.
            for (auto e : repaired.edges()) boundary += repaired.is_boundary(e);
            EXPECT_EQ(boundary, 3);
        }
        std::printf("%s: default tolerances: %s, %zu faces\n", c.file,
                    converted ? (is_closed(repaired) ? "closed" : "open") : "nonmanifold_error",
                    repaired.n_faces());

        testing::internal::CaptureStderr();
        MyMesh exact;
        const bool exact_converted = repair(soup, 0, 0, exact);
        testing::internal::GetCapturedStderr();
        const double expected = std::fabs(soup_volume(soup));
        const double got = exact_converted ? std::fabs(mesh_volume(exact)) : 0.0;
        std::printf("%s: exact welding: %s, volume %.12g of %.12g\n", c.file,
                    exact_converted ? (is_closed(exact) ? "closed" : "open") : "nonmanifold_error", got,
                    expected);
        // The back-to-back file has no expectation under exact welding; its result is only
        // printed.
        if (c.closes_exactly) {
            EXPECT_TRUE(exact_converted && is_closed(exact));
            EXPECT_NEAR(got, expected, 1e-9 * expected);
        }
    }
}

}  // namespace

namespace {

using Rng = boost::random::mt19937;

double uniform(Rng& rng, double lo, double hi) {
    return boost::random::uniform_real_distribution<double>(lo, hi)(rng);
}
// Both bounds are inclusive, hence n - 1. n must be at least 1, since 0 would wrap round to the
// largest size_t.
std::size_t pick(Rng& rng, std::size_t n) {
    return boost::random::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// Returns a cube or a torus with equal chance and its volume through the reference. The torus is
// faceted, so its volume is summed from its triangles rather than taken from the smooth formula.
Soup base_shape(Rng& rng, double& volume) {
    if (pick(rng, 2) == 0) {
        const double size = uniform(rng, 0.5, 3);
        volume = size * size * size;
        return cube_soup(P(uniform(rng, -5, 5), uniform(rng, -5, 5), uniform(rng, -5, 5)), size);
    }
    Soup torus = torus_soup(2, uniform(rng, 0.3, 1), 6 + static_cast<int>(pick(rng, 5)),
                            4 + static_cast<int>(pick(rng, 3)));
    volume = std::fabs(soup_volume(torus));
    return torus;
}

// Shuffled, duplicated either way, partly flipped, jittered below the weld
// distance and cracked below the crack distance: the repair undoes it all.
TEST(SoupRepairDataTest, SeededDamagedSoupsComeBackClosedWithTheirVolume) {
    Rng rng(20261212);
    for (int run = 0; run < 1000; ++run) {
        SCOPED_TRACE(run);
        double volume = 0;
        Soup soup = base_shape(rng, volume);
        const std::size_t n = soup.size();
        // Diagonals are at least sqrt(3)/2, so weld and crack reach at least
        // 8.6e-9 and 8.6e-5.
        {
            // Splits one triangle at a point pulled 1e-7 to 4e-5 inwards from the middle of its
            // first edge. The neighbour keeps the unsplit edge, which leaves a thin crack. The gap
            // is too wide for welding: a cube of side 3 has a diagonal of 5.2, so its weld reaches
            // only 5.2e-8.
            const std::size_t i = pick(rng, n);
            const Triangle t = soup[i];
            const P mid = 0.5 * (t[0] + t[1]);
            const P m = mid + uniform(rng, 1e-7, 4e-5) * (t[2] - mid).normalized();
            soup[i] = {t[0], m, t[2]};
            soup.push_back({m, t[1], t[2]});
        }
        // Fewer than a third of the triangles are flipped. A triangle picked twice is turned back
        // again.
        const std::size_t flips = pick(rng, n / 3);
        for (std::size_t k = 0; k < flips; ++k) {
            Triangle& t = soup[pick(rng, soup.size())];
            std::swap(t[1], t[2]);
        }
        const std::size_t copies = pick(rng, 4);
        for (std::size_t k = 0; k < copies; ++k) {
            Triangle t = soup[pick(rng, soup.size())];
            if (pick(rng, 2)) std::swap(t[1], t[2]);
            soup.push_back(t);
        }
        // Two copies of a corner drift apart by at most 5e-9 on each axis, or 5e-9 * sqrt(3) =
        // 8.66e-9 in all. That just matches the weld reach of the smallest cube, so a larger
        // jitter could leave its corners unjoined.
        for (Triangle& t : soup)
            for (P& p : t)
                for (int a = 0; a < 3; ++a) p[a] += uniform(rng, -2.5e-9, 2.5e-9);
        // Fisher-Yates shuffle; k stops at 2, so pick never gets an empty range.
        for (std::size_t k = soup.size(); k > 1; --k) std::swap(soup[k - 1], soup[pick(rng, k)]);

        MyMesh out;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool converted = repair(soup, 1e-8, 1e-4, out);
        const std::string out_text = testing::internal::GetCapturedStdout();
        const std::string err_text = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(converted) << err_text;
        ASSERT_TRUE(is_closed(out)) << err_text;
        // The tolerance is absolute for volumes below 1 and relative above.
        EXPECT_NEAR(std::fabs(mesh_volume(out)), volume, 1e-6 * std::max(1.0, volume));
        EXPECT_EQ(out_text, "");
    }
}

// Deleted and extra triangles and non-finite points: a mesh or a data_error,
// nothing worse.
TEST(SoupRepairDataTest, SeededHostileSoupsGiveAMeshOrADataError) {
    Rng rng(7);
    int meshes = 0, errors = 0;
    for (int run = 0; run < 1000; ++run) {
        SCOPED_TRACE(run);
        double volume = 0;
        Soup soup = base_shape(rng, volume);
        // Up to three triangles go, but one always stays, because the picks below need a soup that
        // is not empty.
        const std::size_t deleted = pick(rng, 4);
        for (std::size_t k = 0; k < deleted && soup.size() > 1; ++k)
            soup.erase(soup.begin() + static_cast<long>(pick(rng, soup.size())));
        // Up to five triangles are built from corners already in the soup. Corners may repeat, so
        // some have no area, and a later one can reuse an earlier one.
        const std::size_t extra = pick(rng, 6);
        for (std::size_t k = 0; k < extra; ++k)
            soup.push_back({soup[pick(rng, soup.size())][pick(rng, 3)],
                            soup[pick(rng, soup.size())][pick(rng, 3)],
                            soup[pick(rng, soup.size())][pick(rng, 3)]});
        // About one run in ten gets a single NaN or infinite coordinate.
        if (pick(rng, 10) == 0) {
            const double bad[] = {std::nan(""), double(INFINITY), -double(INFINITY)};
            soup[pick(rng, soup.size())][pick(rng, 3)][static_cast<int>(pick(rng, 3))] = bad[pick(rng, 3)];
        }
        testing::internal::CaptureStderr();
        try {
            MyMesh out;
            NonManifoldMesh nm(mesh_of_soup(soup), 1e-8, 1e-4);
            nm.manifoldify(false);
            nm.to_mesh(out, pick(rng, 2) == 0);
            ++meshes;
        } catch (const data_error&) {
            ++errors;
        }
        // Runs after success and after a data_error alike; googletest allows one stderr capture at
        // a time, so the next run could not start its own otherwise.
        testing::internal::GetCapturedStderr();
    }
    // Both outcomes must occur, or the damage would no longer exercise both paths.
    EXPECT_GT(meshes, 0);
    EXPECT_GT(errors, 0);
}

}  // namespace
