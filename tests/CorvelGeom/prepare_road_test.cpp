// The road every imported form takes: a triangle soup welded and repaired
// into a manifold half-edge mesh, then prepare_mesh. A preparation that
// returns has left a solid (checked here from first principles, not by the
// library's own search), the same every time; anything else is an error.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "ExternalLibraries/Corvel/geom/src/mesh-prepare.h"
#include "ExternalLibraries/Corvel/geom/src/nonmanifold-mesh.h"
#include "ExternalLibraries/Corvel/geom/src/self-intersection.h"
#include "mesh_fixtures.h"
#include "stl_reader.h"
#include "support/random_solids.h"
#include "support/solid_checks.h"

using namespace corvel;
using namespace mesh_fixtures;

namespace {

struct Outcome {
    std::string error;  // empty when prepared
    MyMesh mesh;
};

Outcome prepare_road(const MyMesh& input) {
    Outcome out;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        NonManifoldMesh repaired(input, 1e-8, 1e-4);
        repaired.manifoldify(false);
        repaired.to_mesh(out.mesh, false);
        prepare_mesh(out.mesh, 1e-6, 179.0, 1e-5, 1e-4);
    } catch (const data_error& e) {
        out.error = e.what();
        if (out.error.empty()) out.error = "data_error";
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return out;
}

struct Arrays {
    std::vector<solid_checks::Point> points;
    std::vector<solid_checks::Triangle> triangles;
};

Arrays arrays(const MyMesh& mesh) {
    Arrays a;
    for (auto v : mesh.all_vertices()) {
        const P p = mesh.point(v);
        a.points.push_back({p[0], p[1], p[2]});
    }
    for (auto f : mesh.faces()) {
        solid_checks::Triangle t{};
        std::size_t k = 0;
        for (auto v = mesh.cfv_iter(f); v.is_valid() && k < 3; ++v) t[k++] = v->idx();
        a.triangles.push_back(t);
    }
    return a;
}

// Not empty, every edge on two faces running opposite ways, one fan at
// every vertex, positive volume, and no two triangles passing through each
// other.
void expect_solid(const MyMesh& mesh) {
    const Arrays a = arrays(mesh);
    ASSERT_FALSE(a.triangles.empty());
    const solid_checks::Edges e = solid_checks::edges(a.triangles);
    EXPECT_EQ(e.open, 0);
    EXPECT_EQ(e.overUsed, 0);
    EXPECT_EQ(e.clashing, 0);
    EXPECT_EQ(e.splitFans, 0);
    EXPECT_GT(solid_checks::volume(a.points, a.triangles), 0);
    const auto crossing = solid_checks::crossingPairs(a.points, a.triangles, 5);
    EXPECT_TRUE(crossing.empty()) << crossing.size() << " crossing pairs, the first " << crossing[0].first
                                  << ", " << crossing[0].second;
}

bool same(const MyMesh& a, const MyMesh& b) {
    const Arrays x = arrays(a), y = arrays(b);
    return x.points == y.points && x.triangles == y.triangles;
}

struct TempFile {
    explicit TempFile(const std::string& name)
        : path((std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".stl"))
                   .string()) {}
    ~TempFile() { std::filesystem::remove(path); }
    std::string path;
};

// The solid written as single-precision STL and read back as a soup, the
// way an imported file reaches the repair.
MyMesh through_float_stl(const shapes::Mesh& solid) {
    TempFile file("road");
    shapes::write_stl(file.path, solid, true);
    return mesh_of_soup(read_stl(file.path));
}

MyMesh indexed(const shapes::Mesh& solid) {
    std::vector<P> points;
    for (const auto& p : solid.vertices) points.emplace_back(p[0], p[1], p[2]);
    return indexed_mesh(points, solid.triangles);
}

}  // namespace

// Unions of turned boxes and bumpy spheres through float STL, ten seeds a
// case: each ends as a solid or with an error, and (every fourth seed) a
// second run on another thread gives the same mesh or the same error.
class PrepareRoadSeeds : public testing::TestWithParam<unsigned> {};

TEST_P(PrepareRoadSeeds, RandomClosedSolidsEndAsSolidsTheSameEveryTime) {
    const unsigned count = 10;
    int prepared = 0;
    for (unsigned seed = GetParam() * count; seed < (GetParam() + 1) * count; ++seed) {
        SCOPED_TRACE(seed);
        const MyMesh input = through_float_stl(random_solids::random_solid(seed));
        const Outcome first = prepare_road(input);
        if (seed % 4 == 0) {
            Outcome second;
            std::thread([&] { second = prepare_road(input); }).join();
            EXPECT_EQ(first.error, second.error);
            if (first.error.empty()) {
                EXPECT_TRUE(same(first.mesh, second.mesh));
            }
        }
        if (!first.error.empty()) continue;
        ++prepared;
        expect_solid(first.mesh);
    }
    RecordProperty("prepared", prepared);
    // Errors are allowed, but the road must mostly work.
    EXPECT_GT(prepared, int(count) * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(PrepareRoad, PrepareRoadSeeds, testing::Range(0u, 30u));

namespace {

// A scanned animal, roughly: a bumpy body, two long thin ears that pass
// into it, the bottom cut away where the scanner could not see and a few
// small holes where it missed, as one open surface.
shapes::Mesh scan_like() {
    shapes::Mesh body = shapes::uv_sphere(40, 24);
    for (auto& p : body.vertices) {
        const double bump = 1 + 0.08 * std::sin(5 * p[0]) * std::cos(4 * p[1]) + 0.05 * std::sin(7 * p[2]);
        p = {1.3 * bump * p[0], 0.9 * bump * p[1], bump * p[2]};
    }
    shapes::Mesh solid = body;
    for (double side : {-1.0, 1.0}) {
        // An ear: a flat ellipsoid 1.6 long and 0.03 thick, leaning out.
        shapes::Mesh ear = shapes::uv_sphere(24, 12);
        for (auto& p : ear.vertices) p = {0.25 * p[0], 0.015 * p[1], 0.8 * p[2]};
        solid = random_solids::joined(solid,
                                      random_solids::moved(ear, {0, 0, side * 0.35}, {side * 0.35, 0, 1.4}));
    }
    std::mt19937 random(7);
    std::vector<std::array<int, 3>> kept;
    const std::size_t bodyTriangles = body.triangles.size();
    for (std::size_t t = 0; t < solid.triangles.size(); ++t) {
        const auto& tri = solid.triangles[t];
        const double z = solid.vertices[std::size_t(tri[0])][2];
        const bool bottom = t < bodyTriangles && z < -0.85;
        const bool missed = t < bodyTriangles && random() % 97 == 0;
        if (!bottom && !missed) kept.push_back(tri);
    }
    solid.triangles = kept;
    return solid;
}

}  // namespace

// The open scan through both routes into the half-edge mesh (indexed in
// double precision, and as a float STL soup): both end closed without a
// crossing pair, by the pairwise check and by the library's own search.
TEST(PrepareRoad, OpenScanWithThinFeaturesEndsWithoutCrossingsByBothRoutes) {
    const shapes::Mesh scan = scan_like();
    ASSERT_GT(solid_checks::edges(scan.triangles).open, 100);
    const std::pair<const char*, MyMesh> routes[] = {{"indexed", indexed(scan)},
                                                     {"float STL", through_float_stl(scan)}};
    for (const auto& [name, input] : routes) {
        SCOPED_TRACE(name);
        Outcome out = prepare_road(input);
        ASSERT_EQ(out.error, "");
        expect_solid(out.mesh);
        MyMesh copy = out.mesh;
        EXPECT_TRUE(find_intersections(copy).empty());
    }
}
