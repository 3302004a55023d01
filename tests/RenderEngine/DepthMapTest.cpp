/*
 * Draws small meshes into a DepthMap and checks depths, counters and return values against numbers
 * worked out by hand. MeshSpec is plain data that build() turns into a CompactMesh. A Case runs
 * its Steps in order on one map, so a later step meets the depths an earlier one left. The map
 * keeps its settings between draws, so the tests clear it and set write mode, tolerance, offset,
 * nudge or filter before calling drawMesh. The last tests record fragments while writing and check
 * that testing the record agrees with drawing the mesh again.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDepthMap.h"

namespace {

using vnRen::DepthMap;

// Side of the square map for the tests that do not depend on getting exactly one fragment per
// pixel.
constexpr int kSize = 16;
// Covering triangles are cut into a fan by the clipper; at 16 by 15 no pixel
// centre lies on a fan diagonal, so each pixel is reported once.
constexpr int kW = 16, kH = 15, kPixels = kW * kH;
// Clear value for untouched pixels. It lies beyond the 0 to 1 range of depthOf, so a pixel still
// equal to it was not written.
constexpr float kFar = FLT_MAX;

// Positions are clip coordinates (w = 1): the identity matrix draws them.
struct MeshSpec {
    // The length must be a multiple of three, because build() divides it by three to get the
    // vertex count.
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<vnGeom::MeshTriangle> triangles;
    std::vector<vnGeom::MeshLine> lines;
    std::vector<int> strip;  // one line strip
};

// Turns a spec into a mesh. Empty lists are skipped rather than set to zero, so a spec without
// primitives gives a mesh that holds vertices alone.
vn::Reference<vnGeom::CompactMesh> build(const MeshSpec& spec) {
    vn::Reference<vnGeom::CompactMesh> mesh(
        new vnGeom::CompactMesh(int(spec.positions.size() / 3), spec.positions.data()));
    if (!spec.triangles.empty()) mesh->setTriangles(int(spec.triangles.size()), spec.triangles.data());
    if (!spec.lines.empty()) {
        // The count is set first, since the loop then writes straight into the mesh's own array.
        mesh->setNumLines(int(spec.lines.size()));
        for (std::size_t i = 0; i < spec.lines.size(); ++i) mesh->getLines()[i] = spec.lines[i];
    }
    if (!spec.strip.empty()) {
        // The arguments are the total number of indices and the number of strips. With a single
        // strip, its length equals the index total.
        mesh->setLineStripSizes(int(spec.strip.size()), 1);
        for (std::size_t i = 0; i < spec.strip.size(); ++i) mesh->getLineStripIndices()[i] = spec.strip[i];
        mesh->getLineStripLengths()[0] = int(spec.strip.size());
    }
    return mesh;
}

// A triangle over the whole map at clip depth z; counter-clockwise (front) or not.
MeshSpec cover(float z, bool front = true) {
    // The long side runs along x + y = 6, while the far corner of the map has x + y = 2, so the
    // map lies well inside the triangle.
    MeshSpec spec{{-3, -3, z, 9, -3, z, -3, 9, z}, {}, {}, {}};
    // Swapping the last two indices reverses the winding and leaves the covered area and the depth
    // unchanged.
    spec.triangles.push_back(front ? vnGeom::MeshTriangle(0, 1, 2) : vnGeom::MeshTriangle(0, 2, 1));
    return spec;
}

// Maps clip z from -1..1 to a stored depth of 0..1, for example -0.5 to 0.25 and 0.2 to 0.6. The
// tests compare with exact equality, so this must round as the map's own arithmetic does.
float depthOf(float z) { return (z + 1) * 0.5f; }

// One draw and the settings it runs under. The field passed is the value drawMesh must return:
// whether at least one fragment got through.
struct Step {
    MeshSpec mesh;
    bool write;
    bool counters;
    float tolerance;
    bool passed;
};

// A sequence of draws on a fresh map. The nudge and the offset hold for the whole case, while
// write mode and tolerance change from step to step.
struct Case {
    const char* name;
    bool nudge;
    bool offset;
    std::vector<Step> steps;
    // The depth of every pixel afterwards (kFar when untouched), or NaN to skip.
    float everyDepth;
    int frontVisible, backVisible;  // of the last step with counters
};

TEST(DepthMapTest, ModesKeepTestAndCountFragments) {
    // Two rows bracket the tolerance: z = 0 stores 0.5 and z = 0.1 gives 0.55, which is 0.05
    // behind, so 0.06 lets it pass and 0.04 does not. In the sliver row all three corners have x =
    // 0, so the area is zero and a slope divided by it would not be finite.
    const Case cases[] = {
        {"the nearer of two triangles stays",
         false,
         false,
         {{cover(0.5f), true, false, 0, true},
          {cover(-0.5f), true, false, 0, true},
          {cover(0.2f), true, false, 0, false}},
         depthOf(-0.5f),
         0,
         0},
        {"equal depths are written again",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.0f), true, false, 0, true}},
         depthOf(0.0f),
         0,
         0},
        {"a back face at equal depth does not overwrite with the nudge on",
         true,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.0f, false), true, false, 0, false}},
         depthOf(0.0f),
         0,
         0},
        {"without the nudge the back face is written",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.0f, false), true, false, 0, true}},
         depthOf(0.0f),
         0,
         0},
        {"a fragment at the stored depth counts as visible",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.0f), false, true, 0, true}},
         depthOf(0.0f),
         kPixels,
         0},
        {"a back face in front counts as back visible",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(-0.2f, false), false, true, 0, true}},
         depthOf(0.0f),
         0,
         kPixels},
        {"a fragment behind is counted but not visible",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.2f), false, true, 0, false}},
         depthOf(0.0f),
         0,
         0},
        {"tolerance passes a fragment up to it behind",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.1f), false, false, 0.06f, true}},
         depthOf(0.0f),
         0,
         0},
        {"beyond the tolerance it fails",
         false,
         false,
         {{cover(0.0f), true, false, 0, true}, {cover(0.1f), false, false, 0.04f, false}},
         depthOf(0.0f),
         0,
         0},
        {"a triangle outside the view gives no fragment",
         false,
         false,
         {{{{2, 2, 0, 3, 2, 0, 2, 3, 0}, {{0, 1, 2}}, {}, {}}, true, true, 0, false}},
         kFar,
         0,
         0},
        {"a mesh with neither triangles nor lines draws nothing",
         false,
         false,
         {{{{-1, -1, 0, 1, -1, 0, -1, 1, 0}, {}, {}, {}}, true, false, 0, false}},
         kFar,
         0,
         0},
        {"a sliver of no width with the offset on writes no NaN",
         false,
         true,
         {{{{0, -1, -0.5f, 0, 1, 0.5f, 0, 0, 0}, {{0, 1, 2}}, {}, {}}, true, false, 0, false}},
         kFar,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new map for each case keeps depths and settings from leaking into the next one.
        DepthMap map(kW, kH);
        map.clear(kFar);
        map.setBackFaceNudge(c.nudge);
        if (c.offset) map.setDepthOffset(1.0f);
        for (const Step& step : c.steps) {
            vn::Reference<vnGeom::CompactMesh> mesh = build(step.mesh);
            // Both settings are given again before each draw, because the map would otherwise keep
            // those of the previous step.
            map.setWriteMode(step.write);
            map.setDepthTolerance(step.tolerance);
            DepthMap::Counters counters;
            counters.fragments = -5;  // reset by the draw
            EXPECT_EQ(map.drawMesh(vnLinear::Matrix4f::Identity, *mesh, step.counters ? &counters : nullptr),
                      step.passed);
            // No case in the table has more than one counting step, so the expected counts belong
            // to that step.
            if (step.counters) {
                EXPECT_EQ(counters.frontVisible, c.frontVisible);
                EXPECT_EQ(counters.backVisible, c.backVisible);
                // Hidden fragments are counted too: a covering triangle gives 16 * 15 = 240
                // whether or not it is visible. In this table a counting case that ends at kFar is
                // one whose triangle missed the map.
                EXPECT_EQ(counters.fragments, c.everyDepth == kFar ? 0 : kPixels);
            }
        }
        for (int i = 0; i < kPixels; ++i) {
            // A NaN would fail the equality below as well, but this check names the cause.
            ASSERT_FALSE(std::isnan(map.getDepths()[i])) << i;
            ASSERT_EQ(map.getDepths()[i], c.everyDepth) << i;
        }
    }
}

// A nearer triangle's depth grows with its slope when the offset is on, so a
// line lying on the surface stays in front of it.
TEST(DepthMapTest, OffsetPushesSlopedTrianglesBack) {
    // Depth rises with x alone: z grows by 1 over 12 units, so depth grows by 1/24 per unit, or
    // about 0.005 across a pixel 0.125 wide.
    MeshSpec sloped{{-3, -3, -0.5f, 9, -3, 0.5f, -3, 9, -0.5f}, {{0, 1, 2}}, {}, {}};
    DepthMap flat(kW, kH), offset(kW, kH);
    for (DepthMap* map : {&flat, &offset}) {
        map->clear(kFar);
        map->setWriteMode(true);
    }
    offset.setDepthOffset(1.0f);
    flat.drawMesh(vnLinear::Matrix4f::Identity, *build(sloped), nullptr);
    offset.drawMesh(vnLinear::Matrix4f::Identity, *build(sloped), nullptr);
    // The comparison is strict, so it also fails if neither map was drawn to, since both would
    // then hold kFar.
    for (int i = 0; i < kPixels; ++i) EXPECT_GT(offset.getDepths()[i], flat.getDepths()[i]) << i;
}

TEST(DepthMapTest, FragmentFilterDropsFragmentsByTextureCoordinate) {
    // u = (x + 3) / 6: below 0.5 left of x = 0.
    std::vector<float> positions = {-3, -3, 0, 9, -3, 0, -3, 9, 0};
    // Only two of the three corners differ from zero: u reaches 2 at x = 9 and v reaches 2 at y =
    // 9, which gives the formula above.
    std::vector<float> uvs = {0, 0, 2, 0, 0, 2};
    vn::Reference<vnGeom::CompactMesh> mesh(
        new vnGeom::CompactMesh(3, positions.data(), nullptr, uvs.data()));
    const vnGeom::MeshTriangle triangle(0, 1, 2);
    mesh->setTriangles(1, &triangle);
    DepthMap map(kW, kH);
    map.clear(kFar);
    map.setWriteMode(true);
    int calls = 0;
    // The map takes a plain function and a data pointer, so the call counter travels through that
    // pointer instead of a lambda capture.
    struct Filter {
        static bool leftHalf(void* data, float u, float) {
            ++*static_cast<int*>(data);
            return u < 0.5f;
        }
    };
    map.setFragmentFilter(&Filter::leftHalf, &calls);
    EXPECT_TRUE(map.drawMesh(vnLinear::Matrix4f::Identity, *mesh, nullptr));
    // The filter is asked once for each covered pixel, including those it then rejects.
    EXPECT_EQ(calls, kPixels);
    // Pixel 3 of the first row has its centre at x = -0.5625, so u is about 0.41 and the fragment
    // is kept. Pixel 13, checked next, has x = 0.6875 and u of about 0.61, so it stays untouched.
    EXPECT_EQ(map.getDepths()[3], depthOf(0));
    EXPECT_EQ(map.getDepths()[kW - 3], kFar);
}

// The L of two line pairs from a shared corner: the diagonal between their
// far ends is not a line of the mesh and must stay unwritten.
TEST(DepthMapTest, LinesAreDrawnSegmentBySegment) {
    struct LineCase {
        const char* name;
        MeshSpec mesh;
    };
    // On 16 pixels these map to positions 2 and 14, so each leg is 12 pixels long and lies within
    // the first four rows or columns.
    const float corner = -0.75f, far = 0.75f;
    const std::vector<float> positions = {corner, corner, 0, far, corner, 0, corner, far, 0};
    // Both meshes describe the same L. The strip visits 1, 0, 2 and so passes through the corner,
    // never joining 1 to 2 directly.
    const LineCase cases[] = {
        {"line pairs", {positions, {}, {{0, 1}, {0, 2}}, {}}},
        {"a line strip", {positions, {}, {}, {1, 0, 2}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        DepthMap map(kSize, kSize);
        map.clear(kFar);
        map.setWriteMode(true);
        EXPECT_TRUE(map.drawMesh(vnLinear::Matrix4f::Identity, *build(c.mesh), nullptr));
        // Which pixels a leg covers at its ends is the rasteriser's choice; the
        // legs run along the bottom rows and left columns, the diagonal would
        // cross the middle.
        const float* d = map.getDepths();
        // Each written pixel falls in one bucket, with the corner counted as bottom. The diagonal
        // would run from (14, 2) to (2, 14) through (8, 8), which lands in elsewhere.
        int bottom = 0, left = 0, elsewhere = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (d[x + y * kSize] == kFar) continue;
                ASSERT_EQ(d[x + y * kSize], depthOf(0));
                if (y <= 3)
                    ++bottom;
                else if (x <= 3)
                    ++left;
                else
                    ++elsewhere;
            }
        // The horizontal leg alone gives about 12 pixels. The vertical one has about 10 left above
        // row 3, and the bound of 9 allows for one lost at the end.
        EXPECT_GE(bottom, 12);
        EXPECT_GE(left, 9);
        EXPECT_EQ(elsewhere, 0);
    }
}

TEST(DepthMapTest, TestModeWithoutCountersStopsAtTheFirstVisibleFragment) {
    DepthMap map(kSize, kSize);
    map.clear(kFar);
    // With writing off and no counters the draw only has to answer yes or no, so it can end as
    // soon as one fragment passes.
    map.setWriteMode(false);
    int calls = 0;
    struct Filter {
        static bool count(void* data, float, float) {
            ++*static_cast<int*>(data);
            return true;
        }
    };
    map.setFragmentFilter(&Filter::count, &calls);
    std::vector<float> positions = {-3, -3, 0, 9, -3, 0, -3, 9, 0};
    std::vector<float> uvs = {0, 0, 1, 0, 0, 1};
    vn::Reference<vnGeom::CompactMesh> mesh(
        new vnGeom::CompactMesh(3, positions.data(), nullptr, uvs.data()));
    // The same triangle twice shows that the stop ends the whole mesh and not just the current
    // triangle: one call per triangle would give 2.
    const vnGeom::MeshTriangle triangles[2] = {{0, 1, 2}, {0, 1, 2}};
    mesh->setTriangles(2, triangles);
    EXPECT_TRUE(map.drawMesh(vnLinear::Matrix4f::Identity, *mesh, nullptr));
    EXPECT_EQ(calls, 1);
}

// Fragments recorded while writing answer a test as drawing the same mesh
// again does: over seeded random scenes of quads (turned, tilted, seen in
// perspective, reaching past the map, corners on pixel centres, hidden
// behind others), lines and a texture filter, on one-pixel and larger maps.
TEST(DepthMapTest, RecordedFragmentsTestAsDrawingAgain) {
    // The fixed seed makes runs repeatable with one standard library. The distributions may
    // produce other values in another library, so the checks on visible and hidden scenes below
    // are loose lower bounds.
    std::mt19937 random(133);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> pick(0, 7);
    const int sizes[][2] = {{1, 1}, {3, 3}, {kW, kH}};
    struct Drawn {
        vn::Reference<vnGeom::CompactMesh> mesh;
        vnLinear::Matrix4f matrix;
        // Half-open range of indices into the record. Pointers would not do, because the vector
        // may move its storage as later meshes are recorded.
        std::size_t first, end;
    };
    struct Filter {
        // Keeps a little over half of a quad whose u and v run from 0 to 1, so both passed and
        // rejected fragments occur.
        static bool band(void*, float u, float v) { return u + v < 1.1f; }
    };
    int compared = 0, visibleSeen = 0, hiddenSeen = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int* size = sizes[trial % 3];
        DepthMap map(size[0], size[1]);
        map.clear(kFar);
        // The settings cycle with periods 3, 2, 4 and 5, so 60 trials go through each combination
        // once and 300 trials do so five times.
        map.setBackFaceNudge(trial % 2 == 0);
        if (trial % 4 < 2) map.setDepthOffset(1.0f);
        map.setWriteMode(true);
        if (trial % 5 == 0) map.setFragmentFilter(&Filter::band, nullptr);
        std::vector<DepthMap::Fragment> record;
        // The limit is far above what six quads can leave on 240 pixels, so an overflow here would
        // mean a fault in recording.
        map.setRecording(&record, 1 << 20);
        std::vector<Drawn> drawn;
        for (int k = 0; k < 6; ++k) {
            // A quad of half-extent h about (cx, cy), on pixel centres when
            // snapped (the one-pixel map's centre is the origin).
            const bool snapped = pick(random) < 3;
            const float h = snapped ? 1.0f : 0.2f + 2 * std::fabs(unit(random));
            const float cx = snapped ? h : unit(random), cy = snapped ? 0 : unit(random);
            // The left side gets z0 and the right side z1, which tilts the quad and lets two quads
            // cross in depth.
            const float z0 = unit(random) * 0.9f, z1 = unit(random) * 0.9f;
            std::vector<float> positions = {cx - h, cy - h, z0, cx + h, cy - h, z1,
                                            cx + h, cy + h, z1, cx - h, cy + h, z0};
            std::vector<float> uvs = {0, 0, 1, 0, 1, 1, 0, 1};
            vn::Reference<vnGeom::CompactMesh> mesh(
                new vnGeom::CompactMesh(4, positions.data(), nullptr, uvs.data()));
            // One mesh in eight is drawn as the two diagonals of the quad instead of its surface.
            if (pick(random) == 0) {
                mesh->setNumLines(2);
                mesh->getLines()[0] = vnGeom::MeshLine(0, 2);
                mesh->getLines()[1] = vnGeom::MeshLine(1, 3);
            } else {
                const vnGeom::MeshTriangle triangles[2] = {{0, 1, 2}, {0, 2, 3}};
                mesh->setTriangles(2, triangles);
            }
            // Turned about z, and with w varying across the map.
            vnLinear::Matrix4f matrix = vnLinear::Matrix4f::Identity;
            // Snapped quads keep the identity, since turning them would move their corners away
            // from the chosen places.
            if (!snapped) {
                const float a = unit(random) * 3.14159f;
                matrix.m[0] = std::cos(a);
                matrix.m[1] = std::sin(a);
                matrix.m[4] = -std::sin(a);
                matrix.m[5] = std::cos(a);
                if (pick(random) < 3) {
                    matrix.m[3] = 0.3f * unit(random);
                    matrix.m[7] = 0.3f * unit(random);
                }
            }
            // Taken before the draw, so that this mesh's fragments are exactly those from here to
            // the new end of the record.
            const std::size_t first = record.size();
            map.drawMesh(matrix, *mesh, nullptr);
            ASSERT_FALSE(map.overflowed());
            drawn.push_back({mesh, matrix, first, record.size()});
        }
        // Testing starts only after all six meshes are written, so an earlier mesh can be hidden
        // by a later one. From here the depths stay fixed, and the order of the tests does not
        // matter.
        map.setRecording(nullptr, 0);
        map.setWriteMode(false);
        for (const Drawn& d : drawn) {
            for (const float tolerance : {0.0f, 0.01f}) {
                map.setDepthTolerance(tolerance);
                // Both ways are needed because a draw without counters may stop early. Only the
                // counting rounds put the three counts to the test.
                for (const bool counting : {true, false}) {
                    DepthMap::Counters drawnCounters, recordedCounters;
                    drawnCounters.fragments = recordedCounters.fragments = -5;  // reset by both
                    const bool again = map.drawMesh(d.matrix, *d.mesh, counting ? &drawnCounters : nullptr);
                    // A mesh that left no fragments gives an empty range, which must answer just
                    // as drawing that mesh does.
                    const bool recorded = map.testFragments(record.data() + d.first, record.data() + d.end,
                                                            counting ? &recordedCounters : nullptr);
                    ASSERT_EQ(recorded, again) << "trial " << trial;
                    ASSERT_EQ(recordedCounters.fragments, drawnCounters.fragments) << "trial " << trial;
                    ASSERT_EQ(recordedCounters.frontVisible, drawnCounters.frontVisible) << "trial " << trial;
                    ASSERT_EQ(recordedCounters.backVisible, drawnCounters.backVisible) << "trial " << trial;
                    ++compared;
                    // Counts each mesh once, at zero tolerance with counters, and not in all four
                    // rounds.
                    if (counting && tolerance == 0) ++(again ? visibleSeen : hiddenSeen);
                }
            }
        }
    }
    // The table reached both answers many times over.
    EXPECT_GT(visibleSeen, 300);
    EXPECT_GT(hiddenSeen, 300);
    // Two tolerances with and without counters make four rounds for each of 6 meshes in 300
    // trials, 7200 in all.
    EXPECT_EQ(compared, 300 * 6 * 4);
}

TEST(DepthMapTest, RecordingStopsAtItsLimitAndSaysSo) {
    DepthMap map(kW, kH);
    map.clear(kFar);
    map.setWriteMode(true);
    std::vector<DepthMap::Fragment> record;
    // The triangle gives 240 fragments, so a limit of 10 is certain to be hit. The draw itself
    // still runs and returns true.
    map.setRecording(&record, 10);
    EXPECT_TRUE(map.drawMesh(vnLinear::Matrix4f::Identity, *build(cover(0.0f)), nullptr));
    EXPECT_TRUE(map.overflowed());
    EXPECT_EQ(record.size(), 10u);
    for (const DepthMap::Fragment& f : record) {
        EXPECT_EQ(f.depth, depthOf(0.0f));
        EXPECT_TRUE(f.front);
    }
    // Setting the recording again clears the overflow flag but keeps the ten fragments already in
    // the vector.
    map.setRecording(&record, 1000);
    EXPECT_FALSE(map.overflowed());
    // A test draws; it records nothing.
    map.setWriteMode(false);
    EXPECT_TRUE(map.drawMesh(vnLinear::Matrix4f::Identity, *build(cover(0.0f)), nullptr));
    EXPECT_EQ(record.size(), 10u);
}

}  // namespace
