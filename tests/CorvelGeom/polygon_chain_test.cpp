// Chaining of loose section segments into closed polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include "ExternalLibraries/Corvel/geom/src/polygon.h"
#include "support/corvel_shapes.h"

namespace polygon_chain_test {
namespace {

using namespace corvel;

using v2 = vec_t<2, double>;
using segments_t = std::vector<segment_t<2>>;

const std::string kUnpaired =
    "lines_to_polygons: failed to pair up points; input mesh must be nonmanifold or have a boundary";
const std::string kUnpairedParity =
    "lines_to_polygons_parity: failed to pair up points; input mesh must be nonmanifold or have a boundary";

template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const data_error& e) {
        return e.what();
    }
    return "";
}

segments_t edges_of(const polygon_t& poly) { return shapes::segments(poly); }

TEST(LinesToPolygons, ShuffledSquareGivesOneLoopFromSegmentZero) {
    const polygon_t sq = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        boost::random::mt19937 gen(seed);
        segments_t segs = edges_of(sq);
        for (size_t i = segs.size(); i > 1; --i)
            std::swap(segs[i - 1], segs[boost::random::uniform_int_distribution<size_t>(0, i - 1)(gen)]);
        for (auto& s : segs)
            if (gen() & 1) std::swap(s[0], s[1]);
        const polygons_t out = lines_to_polygons(segs);
        ASSERT_EQ(out.size(), 1u) << seed;
        ASSERT_EQ(out[0].size(), 4u) << seed;
        EXPECT_EQ(out[0][0], segs[0][0]) << seed;
        EXPECT_EQ(out[0][1], segs[0][1]) << seed;
        EXPECT_DOUBLE_EQ(poly_area(out[0]), 1) << seed;
    }
}

TEST(LinesToPolygons, LoopsComeInOrderOfTheirLowestSegment) {
    const segments_t a = edges_of({{10, 0}, {11, 0}, {11, 1}});
    const segments_t b = edges_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    // b's edges first and last, a's in the middle.
    const segments_t segs = {b[2], a[0], a[1], b[0], b[1], a[2], b[3]};
    const polygons_t out = lines_to_polygons(segs);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].size(), 4u);
    EXPECT_EQ(out[0][0], b[2][0]);
    EXPECT_EQ(out[1].size(), 3u);
    EXPECT_EQ(out[1][0], a[0][0]);
}

TEST(LinesToPolygons, NearEndsPairAndANearerEndSteals) {
    // Ends 1e-9 of the model size apart.
    segments_t segs = edges_of({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    segs[1][0] = segs[1][0] + v2(1e-9, -1e-9);
    segs[3][1] = segs[3][1] + v2(-1e-9, 0);
    ASSERT_EQ(lines_to_polygons(segs).size(), 1u);

    // The end A = (0, 0) is searched first and meets B inside a square that
    // does not reach C, although C is nearer in distance; C later takes A
    // and B goes back to find its exact partner.
    const v2 A(0, 0), B(-0.0006, 0.0006), C(0.0008, 0);
    const segments_t steal = {{B, {-10, 5}}, {{-10, 5}, B}, {{10, 0}, C}, {A, {10, 0}}};
    const polygons_t out = lines_to_polygons(steal);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (polygon_t{B, {-10, 5}}));
    EXPECT_EQ(out[1], (polygon_t{{10, 0}, A}));
}

TEST(LinesToPolygons, UnpairedEndsFail) {
    struct Case {
        const char* name;
        segments_t segs;
    };
    const Case cases[] = {
        {"single segment", {{{0, 0}, {1, 0}}}},
        {"all ends at one point", {{{2, 2}, {2, 2}}, {{2, 2}, {2, 2}}}},
        {"open chain", {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { lines_to_polygons(c.segs); }), kUnpaired) << c.name;
    EXPECT_TRUE(lines_to_polygons({}).empty());
}

TEST(LinesToPolygonsParity, TouchingLoopsStayApart) {
    // A square whose bottom edge passes through (1, 0) and a clockwise
    // triangular hole that touches it there.
    const polygon_t outer = {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
    const polygon_t hole = {{1, 0}, {0.5, 1}, {1.5, 1}};
    segments_t segs = edges_of(outer);
    const segments_t h = edges_of(hole);
    segs.insert(segs.begin() + 2, h.begin(), h.end());
    const polygons_t out = lines_to_polygons_parity(segs);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], outer);
    EXPECT_EQ(out[1], hole);
}

TEST(LinesToPolygonsParity, UnpairedEndsFailAndZeroLengthSearchesEnd) {
    struct Case {
        const char* name;
        segments_t segs;
    };
    const Case cases[] = {
        {"open chain", {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}}},
        // A zero-length segment makes the starting radius 0; the square's gap
        // is never bridged and the search must stop.
        {"zero length with a gap",
         {{{0, 0}, {1, 0}}, {{1, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0.001}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { lines_to_polygons_parity(c.segs); }), kUnpairedParity) << c.name;
    EXPECT_TRUE(lines_to_polygons_parity({}).empty());
}

}  // namespace
}  // namespace polygon_chain_test
