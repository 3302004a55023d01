/*
 * Turns profiles into solids of revolution and checks the meshes for closedness, volume, counts
 * and vertex order. In a profile point, x is the distance from the axis and y the height, which
 * becomes z in the mesh. Two measures carry most tests: badEdges is 0 for a closed, consistently
 * oriented surface, and signedVolume is positive when its triangles face outwards. The volume is
 * compared with expectedVolume, computed from the profile alone, so the two paths share no meshing
 * code. Generated profiles add repeated points, touches of the axis and cavities.
 */
#include "Geom/vnGeomOBJ.h"
#include "Geom/vnGeomRevolve.h"

#include "MeshOpsTestUtil.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

using vnGeom::CompactMesh;
using vnGeom::Polyline2d;

namespace {

// Gives each point its index as parameter, so parameters rise strictly even where points repeat.
Polyline2d profileOf(const std::vector<vnLinear::Point2>& points) {
    vn::vector<vnLinear::Point2> p;
    vn::vector<double> t;
    for (std::size_t i = 0; i < points.size(); ++i) {
        p.push_back(points[i]);
        t.push_back(double(i));
    }
    return Polyline2d(p, t);
}

// The result can be null, because revolvePolyline may clear the reference it is given; callers
// test it before use.
vn::Reference<CompactMesh> revolve(const std::vector<vnLinear::Point2>& points, int segments) {
    vn::Reference<CompactMesh> out(new CompactMesh());
    revolvePolyline(out, profileOf(points), segments);
    return out;
}

// Adds up the signed tetrahedra between the origin and each triangle, a determinant divided by 6.
// Parts outside the solid cancel only if the mesh is closed, so the value means little unless
// badEdges is 0. Products are formed in double to keep the rounding of the float coordinates from
// growing.
double signedVolume(const CompactMesh& mesh) {
    const float* p = mesh.getVertices();
    double volume = 0;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const vnGeom::MeshTriangle& tri = mesh.getTriangles()[t];
        const float* a = p + 3 * tri.v[0];
        const float* b = p + 3 * tri.v[1];
        const float* c = p + 3 * tri.v[2];
        volume += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) -
                   double(a[1]) * (double(b[0]) * c[2] - double(b[2]) * c[0]) +
                   double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
                  6;
    }
    return volume;
}

// Every edge, by vertex index, used by exactly two triangles in opposite directions.
int badEdges(const CompactMesh& mesh) {
    std::map<std::pair<int, int>, int> directed;
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        const vnGeom::MeshTriangle& tri = mesh.getTriangles()[t];
        for (int k = 0; k < 3; ++k) ++directed[{tri.v[k], tri.v[(k + 1) % 3]}];
    }
    int bad = 0;
    // An edge is good if it occurs once, its reverse occurs once, and its ends differ. A fault can
    // be counted for both directions, so only 0 has a precise meaning. find is used because
    // operator[] would insert into the map during the loop.
    for (const auto& [edge, count] : directed) {
        auto reverse = directed.find({edge.second, edge.first});
        bad += count != 1 || reverse == directed.end() || reverse->second != 1 || edge.first == edge.second;
    }
    return bad;
}

// About 200 points: up a wavy outer side from the axis at height 0 to the
// axis at height 3, with repeated points, then down close to the axis,
// touching it at several heights, once along a straight run and once twice
// at one height.
std::vector<vnLinear::Point2> noisyProfile(unsigned seed) {
    boost::random::mt19937 rng(seed);
    boost::random::uniform_real_distribution<double> noise(-0.04, 0.04), gap(0.01, 0.08);
    std::vector<vnLinear::Point2> points{{0, 0}};
    for (int i = 1; i <= 120; ++i) {
        // Dividing by 121 keeps the last height at 3 * 120 / 121, about 2.975; with noise of at
        // most 0.004 it stays below the pole at 3.
        const double y = 3.0 * i / 121;
        // The radius stays at or above 1 - 0.3 - 0.04 = 0.66, far from the inner side, whose gap
        // is at most 0.08, so the two sides cannot cross.
        points.emplace_back(1 + 0.3 * std::sin(3 * y) + noise(rng), y + noise(rng) * 0.1);
        if (i % 17 == 0) points.push_back(points.back());
    }
    points.emplace_back(0, 3);
    for (int i = 1; i < 80; ++i) {
        // Heights fall from 2.9625 to 0.0375, leaving both poles to the points added separately.
        // Going up outside and down inside makes the profile counter-clockwise.
        const double y = 3 - 3.0 * i / 80;
        if (i == 20 || i == 45)
            points.emplace_back(0, y);
        else if (i == 30)
            points.emplace_back(4e-7, y);  // within the axis tolerance
        else if (i >= 60 && i <= 62)
            points.emplace_back(0, y);  // a straight run along the axis
        else if (i == 70) {
            points.emplace_back(0, y);
            points.emplace_back(0, y);
        } else
            points.emplace_back(gap(rng), y);
    }
    return points;
}

// The volume a counter-clockwise profile sweeps as a c-gon: c·sin(2π/c) times the integral of x over it.
double expectedVolume(const std::vector<vnLinear::Point2>& profile, int c) {
    double moment = 0;
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const vnLinear::Point2& p = profile[i];
        const vnLinear::Point2& q = profile[(i + 1) % profile.size()];
        // Signed area of the triangle (origin, p, q) times the x of its centroid, (p.x + q.x) / 3.
        // For the cone (0, 0), (1, 0), (0, 1) only the slanted edge counts and gives 1/6. A
        // clockwise profile would give a negative sum.
        moment += (p.x + q.x) * (p.x * q.y - q.x * p.y) / 6;
    }
    return c * std::sin(2 * std::numbers::pi / c) * moment;
}

// A cylinder of radius 2 and height 6 whose axis side has `notches` cavities, each a few random points off
// the axis between two axis points; the rest of the axis side runs along the axis.
std::vector<vnLinear::Point2> cavityProfile(unsigned seed, int notches) {
    boost::random::mt19937 rng(seed);
    boost::random::uniform_real_distribution<double> x(0.1, 1.8), unit(0, 1);
    std::vector<vnLinear::Point2> points{{0, 0}, {2, 0}, {2, 6}, {0, 6}};
    const double slot = 6.0 / notches;
    // Slots are visited from the top down, since the axis side continues from (0, 6) towards the
    // start and the profile has to stay counter-clockwise.
    for (int k = notches - 1; k >= 0; --k) {
        // Within its slot the top lies between 0.6 and 0.9 and the bottom between 0.1 and 0.4, so
        // cavities neither turn over nor overlap. With two notches the upper one has its top in
        // 4.8 to 5.7 and its bottom in 3.3 to 4.2.
        const double top = slot * (k + 0.9 - 0.3 * unit(rng)), bottom = slot * (k + 0.1 + 0.3 * unit(rng));
        points.emplace_back(0, top);
        const int inner = 1 + int(rng() % 3);
        // Heights descend evenly strictly between top and bottom, so the cavity outline cannot
        // cross itself, and x stays at or below 1.8, inside the outer wall at 2.
        for (int i = 1; i <= inner; ++i) points.emplace_back(x(rng), top + (bottom - top) * i / (inner + 1));
        points.emplace_back(0, bottom);
    }
    return points;
}

}  // namespace

TEST(Revolve, CavitiesAroundTheAxisFaceOutOfTheMaterial) {
    struct Case {
        std::string name;
        std::vector<vnLinear::Point2> profile;
        int segments;
    };
    std::vector<Case> cases{
        {"one cavity", {{0, 0}, {2, 0}, {2, 3}, {0, 3}, {0, 2}, {1, 1.5}, {0, 1}}, 8},
        {"cavity touching the top pole", {{0, 0}, {2, 0}, {2, 3}, {0, 3}, {1, 2}, {0, 1}}, 8},
    };
    for (unsigned seed = 1; seed <= 30; ++seed)
        cases.push_back({"random " + std::to_string(seed), cavityProfile(seed, 1 + int(seed % 4)), 12});
    for (const Case& c : cases) {
        const double expected = expectedVolume(c.profile, c.segments);
        std::vector<vnLinear::Point2> clockwise(c.profile.rbegin(), c.profile.rend());
        // Both directions are held to the same positive volume: the result must face outwards
        // whichever way the profile is listed.
        for (const auto& profile : {c.profile, clockwise}) {
            vn::Reference<CompactMesh> mesh = revolve(profile, c.segments);
            ASSERT_TRUE(mesh) << c.name;
            EXPECT_EQ(badEdges(*mesh), 0) << c.name;
            // The tolerance is relative to the volume because the mesh stores its coordinates as
            // floats.
            EXPECT_NEAR(signedVolume(*mesh), expected, 1e-5 * expected) << c.name;
        }
    }
    // Checks the reference itself by hand. The cylinder has a moment of 3 * 2² / 2 = 6, the cavity
    // one of 0.5 * 1/3 = 1/6; 8·sin(π/4) * 35/6 is about 32.998.
    EXPECT_NEAR(expectedVolume(cases[0].profile, 8), 32.998, 5e-4);
}

TEST(Revolve, Counts) {
    const std::vector<vnLinear::Point2> cone{{0, 0}, {1, 0}, {0, 1}};
    const std::vector<vnLinear::Point2> square{{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    struct Case {
        const char* name;
        std::vector<vnLinear::Point2> profile;
        int segments, vertices, triangles;
        double volume;
    } cases[] = {
        {"cone, c = 1", cone, 1, 5, 6, 0.5 * std::sin(2 * std::numbers::pi / 3)},
        {"cone, c = 2", cone, 2, 5, 6, 0.5 * std::sin(2 * std::numbers::pi / 3)},
        {"cone, c = 3", cone, 3, 5, 6, 0.5 * std::sin(2 * std::numbers::pi / 3)},
        {"cone, c = 8", cone, 8, 10, 16, 8.0 / 6 * std::sin(std::numbers::pi / 4)},
        // A square ring: the volume of a square annulus of radii 2 and 1, times the c-gon factor.
        {"square torus", square, 4, 16, 32, 2 * (4 - 1)},
    };
    for (const Case& c : cases) {
        vn::Reference<CompactMesh> mesh = revolve(c.profile, c.segments);
        ASSERT_TRUE(mesh) << c.name;
        EXPECT_EQ(mesh->getNumVertices(), c.vertices) << c.name;
        EXPECT_EQ(mesh->getNumTriangles(), c.triangles) << c.name;
        EXPECT_NEAR(signedVolume(*mesh), c.volume, 1e-6) << c.name;
        EXPECT_EQ(badEdges(*mesh), 0) << c.name;
        EXPECT_EQ(mesh->getNormals(), nullptr) << c.name;
    }
}

TEST(Revolve, ConeHasAFanAtEachPole) {
    vn::Reference<CompactMesh> mesh = revolve({{0, 0}, {1, 0}, {0, 1}}, 8);
    const float* p = mesh->getVertices();
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{0, 0, 0}));
    // Vertex 0 is the lower pole, 1 to 8 form the ring, and 9 is the upper pole, whose floats
    // start at 27.
    EXPECT_EQ(std::vector<float>(p + 27, p + 30), (std::vector<float>{0, 0, 1}));
    int bottom = 0, top = 0;
    for (int t = 0; t < mesh->getNumTriangles(); ++t)
        for (int v : mesh->getTriangles()[t].v) {
            bottom += v == 0;
            top += v == 9;
        }
    EXPECT_EQ(bottom, 8);
    EXPECT_EQ(top, 8);
}

TEST(Revolve, RingsStartExactlyOnThePlaneYZero) {
    vn::Reference<CompactMesh> mesh = revolve({{1.1f, 0}, {2.3f, 0.1f}, {2.7f, 1}, {1.3f, 1.7f}}, 7);
    ASSERT_TRUE(mesh);
    const float* p = mesh->getVertices();
    // The same float literals are used in the profile, so widening them to double and back is
    // exact and the start of a ring can be compared without a tolerance.
    const float radii[] = {1.1f, 2.3f, 2.7f, 1.3f};
    for (int ring = 0; ring < 4; ++ring) {
        EXPECT_EQ(p[3 * 7 * ring + 1], 0.0f) << ring;
        EXPECT_EQ(p[3 * 7 * ring], radii[ring]) << ring;
    }
    // k = 3 of 7 by hand.
    const double theta = 3.0 / 7 * 2 * std::numbers::pi;
    // With no point on the axis, ring r starts at vertex 7r, so 7 + 3 is step 3 of the second
    // ring, radius 2.3.
    EXPECT_FLOAT_EQ(p[3 * (7 + 3)], float(2.3f * std::cos(theta)));
    EXPECT_FLOAT_EQ(p[3 * (7 + 3) + 1], float(2.3f * std::sin(theta)));
}

TEST(Revolve, SingleAxisPointComesFirst) {
    // Only the third point lies on the axis.
    const std::vector<vnLinear::Point2> profile{{1, 0}, {2, 1}, {0, 2}, {0.5, 1}};
    vn::Reference<CompactMesh> mesh = revolve(profile, 6);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getNumVertices(), 1 + 3 * 6);
    // Two of the four edges end at the axis and give fans of 6; the other two give bands of 12,
    // together 36.
    EXPECT_EQ(mesh->getNumTriangles(), (2 * 4 - 2) * 6);
    const float* p = mesh->getVertices();
    // The numbering starts at the axis point, (0, 0, 2), and goes on with the profile point after
    // it, (0.5, 1), at angle 0.
    EXPECT_EQ(std::vector<float>(p, p + 6), (std::vector<float>{0, 0, 2, 0.5f, 0, 1}));
    EXPECT_EQ(badEdges(*mesh), 0);
    EXPECT_GT(signedVolume(*mesh), 0);
}

TEST(Revolve, NothingOffTheAxisGivesNull) {
    // Neither 5e-7 nor a negative x counts as off the axis, and an empty profile is handled the
    // same way.
    for (const std::vector<vnLinear::Point2>& profile :
         {std::vector<vnLinear::Point2>{{0, 0}, {5e-7, 1}, {-1, 2}}, std::vector<vnLinear::Point2>{}}) {
        vn::Reference<CompactMesh> mesh = revolve(profile, 8);
        EXPECT_FALSE(mesh);
    }
}

TEST(Revolve, NoisyProfilesAreClosedWhateverTheirOrientationOrStart) {
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<vnLinear::Point2> profile = noisyProfile(seed);
        ASSERT_GT(profile.size(), 190u);
        std::vector<vnLinear::Point2> clockwise(profile.rbegin(), profile.rend());
        std::vector<vnLinear::Point2> repeated = profile;
        // Closing the loop explicitly repeats the first point, which must change neither the
        // counts nor the volume.
        repeated.push_back(profile.front());
        vn::Reference<CompactMesh> mesh = revolve(profile, 16);
        ASSERT_TRUE(mesh) << seed;
        EXPECT_EQ(badEdges(*mesh), 0) << seed;
        // The distinct points of the outer side alone account for 119 bands of 32 triangles and
        // two pole fans of 16, which is 3840. The count must exceed that, so the inner side has to
        // contribute.
        EXPECT_GT(mesh->getNumTriangles(), 16 * 2 * 120) << seed;
        const double volume = signedVolume(*mesh);
        EXPECT_GT(volume, 0) << seed;
        for (const auto& variant : {clockwise, repeated}) {
            vn::Reference<CompactMesh> other = revolve(variant, 16);
            ASSERT_TRUE(other) << seed;
            EXPECT_EQ(other->getNumVertices(), mesh->getNumVertices()) << seed;
            EXPECT_EQ(other->getNumTriangles(), mesh->getNumTriangles()) << seed;
            EXPECT_EQ(badEdges(*other), 0) << seed;
            // 1e-9 leaves room for little more than adding the same tetrahedra in another order.
            EXPECT_NEAR(signedVolume(*other), volume, 1e-9 * volume) << seed;
        }
    }
}

TEST(Revolve, RoundTripThroughOBJKeepsSixDigits) {
    meshtest::TempDir dir;
    const std::vector<vnLinear::Point2> cone{{0, 0}, {1, 0}, {0, 1}};
    for (const auto& profile : {cone, noisyProfile(4)}) {
        vn::Reference<CompactMesh> mesh = revolve(profile, 12);
        ASSERT_TRUE(mesh);
        const std::string path = dir.file("revolved.obj");
        ASSERT_TRUE(vnGeom::writeOBJ(*mesh, vnOS::Filename(vnString::IString(path.c_str()))));
        CompactMesh read;
        ASSERT_TRUE(vnGeom::readOBJ(read, vnOS::Filename(vnString::IString(path.c_str()))));
        ASSERT_EQ(read.getNumVertices(), mesh->getNumVertices());
        ASSERT_EQ(read.getNumTriangles(), mesh->getNumTriangles());
        // Order and indices must survive unchanged. std::equal is given no end for the second
        // range, so it relies on the count check above.
        EXPECT_TRUE(std::equal(read.getTriangles(), read.getTriangles() + read.getNumTriangles(),
                               mesh->getTriangles()));
        int far = 0;
        for (int i = 0; i < 3 * mesh->getNumVertices(); ++i) {
            const float a = mesh->getVertices()[i], b = read.getVertices()[i];
            // Six significant digits are off by at most 5e-6 relative to the value, the worst case
            // being just above a power of ten; 6e-6 adds some room for float rounding. A zero must
            // come back as exactly zero, since the bound is then 0.
            far += std::fabs(a - b) > 6e-6f * std::fabs(a);
        }
        EXPECT_EQ(far, 0);
        EXPECT_EQ(badEdges(read), 0);
    }
}
