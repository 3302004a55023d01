// Whole regions through the triangulator, judged by the oracles of
// RegionSupport.h: polygons drawn by hand and seeded random ones.
#include "Kernel/vnTessRegion.h"

#include "RegionSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace region_fixtures_test {
namespace {

using region::Loop;
using region::Region;
using vnLinear::Point2;
using vnTess::RegionTriangulator;

// A bar of 7 teeth and 6 notches cut down from its top edge, all tooth tops
// on the line y = 2: every notch mouth is a run edge along that line.
Loop comb(double notchDepth) {
    // The loop starts along the bottom and up the right side, so the notches are cut from right to
    // left to keep it counter-clockwise. notchDepth must stay below 2, or the notch floors would
    // reach the bottom edge at y = 0.
    Loop loop = {{0, 0}, {13, 0}, {13, 2}};
    for (int notch = 5; notch >= 0; --notch) {
        // Teeth and notches are each 1 wide: notch 5 spans x = 11 to 12, and notch 0 spans 1 to 2,
        // which leaves the last tooth from 0 to 1.
        const double right = 2.0 * notch + 2, left = right - 1;
        loop.push_back({right, 2});
        loop.push_back({right, 2 - notchDepth});
        loop.push_back({left, 2 - notchDepth});
        loop.push_back({left, 2});
    }
    loop.push_back({0, 2});
    return loop;
}

// Even points lie at radius 1 and odd ones at 0.35, in counter-clockwise steps of pi / tips. Five
// tips give 10 points 36 degrees apart, and the inner ones are reflex corners because 0.35 is well
// inside the chord between neighbouring tips.
Loop concaveStar(int tips) {
    Loop loop;
    for (int k = 0; k < 2 * tips; ++k) {
        const double r = k % 2 ? 0.35 : 1.0, angle = M_PI * k / tips;
        loop.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    return loop;
}

struct Fixture {
    std::string name;
    Region region;
};

// In each region the outline turns counter-clockwise and the holes clockwise, because
// region::faults sums signed areas: the square with its hole must come to 100 - 16 = 84.
std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    auto add = [&](const std::string& name, std::vector<Loop> loops) {
        Fixture f{name, Region()};
        for (const Loop& loop : loops) f.region.addClosed(loop);
        out.push_back(f);
    };
    add("square with a square hole",
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, region::reversed({{3, 3}, {7, 3}, {7, 7}, {3, 7}})});
    add("L shape", {{{0, 0}, {6, 0}, {6, 1}, {1, 1}, {1, 5}, {0, 5}}});
    add("comb of shallow notches", {comb(0.25)});
    add("comb of deep notches", {comb(1.5)});
    add("concave star", {concaveStar(5)});
    add("many-pointed concave star", {concaveStar(40)});
    for (unsigned seed : {11u, 12u, 13u}) {
        for (int n : {20, 200, 2000}) {
            const std::string size = std::to_string(n) + " points, seed " + std::to_string(seed);
            out.push_back({"star of " + size, region::starWithHoles(seed, n, 0, 0)});
            // Half the points go to the outline and a tenth to each of five holes, so the total is
            // still n: 200 gives 100 + 5 * 20. With n = 20 a hole has just two points, so its run
            // goes out and back along one segment and encloses no area.
            out.push_back({"star with holes of " + size, region::starWithHoles(seed, n / 2, 5, n / 10)});
        }
    }
    return out;
}

// The loops turned round, for the clockwise triangulation.
Region mirrored(const Region& r) {
    // Loops keep their order and length and only the points within each are reversed, which the
    // index mapping in the clockwise test relies on. Coordinates do not change.
    Region out;
    for (const Loop& loop : r.closedLoops) out.addClosed(region::reversed(loop));
    return out;
}

TEST(RegionFixtures, TriangulateSoundly) {
    for (const Fixture& f : fixtures()) {
        RegionTriangulator tri;
        vn::vector<int> triangles;
        const Region& r = f.region;
        // A failed triangulation ends the test here, since the checks below would have no valid
        // triangles to judge.
        ASSERT_TRUE(
            vnTess::triangulateRegion(tri, r.points, r.points.size(), r.indices, r.runs, true, triangles))
            << f.name;
        EXPECT_EQ(tri.skippedEdges, 0) << f.name;
        // The oracle returns its findings as text, so comparing with an empty string prints each
        // fault when the test fails.
        EXPECT_EQ(region::faults(r, triangles), "") << f.name;
    }
}

TEST(RegionFixtures, ClockwiseFacesMirrorTheCounterClockwiseOnes) {
    for (const Fixture& f : fixtures()) {
        // This leaves out the 2000-point stars; the largest regions checked here have 200 points.
        if (f.region.points.size() > 400) continue;
        const Region r = mirrored(f.region);
        RegionTriangulator tri;
        vn::vector<int> triangles;
        ASSERT_TRUE(
            vnTess::triangulateRegion(tri, r.points, r.points.size(), r.indices, r.runs, false, triangles))
            << f.name;
        // Turned round, the triangles must pass the counter-clockwise oracle
        // against the original loops, whose points have the mirrored order.
        Region back = f.region;
        const int n = r.points.size();
        // Maps a point index in the mirrored region to the index of the same point in the
        // original. In the square with a hole, the second loop has base 4 and m = 4, so index 4
        // maps to 7 and index 5 to 6.
        std::vector<int> toBack(n);
        int base = 0;
        for (const Loop& loop : f.region.closedLoops) {
            const int m = int(loop.size());
            // mirrored loop position j is original position m - 1 - j.
            for (int j = 0; j < m; ++j) toBack[base + j] = base + (m - 1 - j);
            base += m;
        }
        vn::vector<int> turned;
        for (int t = 0; t + 2 < triangles.size(); t += 3) {
            // Swapping the second and third corners reverses the turn of the triangle, so a
            // clockwise one becomes counter-clockwise as the oracle expects.
            turned.push_back(toBack[triangles[t]]);
            turned.push_back(toBack[triangles[t + 2]]);
            turned.push_back(toBack[triangles[t + 1]]);
        }
        EXPECT_EQ(region::faults(back, turned), "") << f.name;
    }
}

TEST(RegionFixtures, OneTriangulatorServesRegionsInARow) {
    std::vector<Region> regions;
    // Odd seeds give 40 points in one loop, even seeds 30 + 2 * 6 = 42 points in three, so the
    // shared triangulator keeps switching between regions with and without holes.
    for (unsigned seed = 0; seed < 200; ++seed)
        regions.push_back(seed % 2 ? region::starWithHoles(seed, 40, 0, 0)
                                   : region::starWithHoles(seed, 30, 2, 6));
    RegionTriangulator shared;
    for (const Region& r : regions) {
        vn::vector<int> again, fresh;
        const bool ok = shared.triangulate(r.points, r.points.size(), r.indices, r.runs, true, again);
        RegionTriangulator own;
        EXPECT_EQ(own.triangulate(r.points, r.points.size(), r.indices, r.runs, true, fresh), ok);
        // The index lists must match exactly, order included, so anything left in the shared
        // triangulator by an earlier region that alters its output shows up here, even if the
        // result would still be sound.
        ASSERT_EQ(std::vector<int>(again.begin(), again.end()), std::vector<int>(fresh.begin(), fresh.end()));
    }
}

}  // namespace
}  // namespace region_fixtures_test
