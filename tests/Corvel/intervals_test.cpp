/*
 * Checks the one-dimensional span operations: pairing crossings on a line into spans, combining
 * two span lists by coverage depth, negating them and turning them back into points. Lists are
 * compared through their printed text, so an expectation covers order as well as ends. A table
 * pins the results for touching, equal and zero-length spans, and a seeded random test then
 * compares intervals_csg with a plain count of covering spans.
 */
#include "ExternalLibraries/Corvel/base/src/intervals.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace corvel;
using v2 = vec_t<2, double>;

// The ends go in as given, so callers pass a <= b; a == b makes the zero-length span that several
// cases need.
box_t<1, double> span(double a, double b) {
    return box_t<1, double>(vec_t<1, double>(a), vec_t<1, double>(b));
}

// Gives "[0.000000,2.000000]" for span(0, 2) and an empty string for an empty list. std::to_string
// prints six decimals, so ends that differ by less can look equal.
std::string text(const interval_list& list) {
    std::string s;
    // Appended piece by piece: "[" + ... makes g++ 12 at -O3 report a false overlap (-Wrestrict).
    for (const auto& i : list)
        s.append("[")
            .append(std::to_string(i.min[0]))
            .append(",")
            .append(std::to_string(i.max[0]))
            .append("]");
    return s;
}

TEST(Intervals, CrossingsPairIntoSpans) {
    // The points are unsorted: their positions 2, 0, 5, 3 along x sort to 0, 2, 3, 5 and pair as
    // 0-2 and 3-5. In the next case the offsets 0, 2, 2, 3 along y times the direction's 2 give 0,
    // 4, 4, 6.
    EXPECT_EQ(text(points_to_intervals({v2(2, 0), v2(0, 0), v2(5, 0), v2(3, 0)}, v2(0, 0), v2(1, 0))),
              text({span(0, 2), span(3, 5)}));
    // The direction is not normalised; equal crossings stay as a zero span.
    EXPECT_EQ(text(points_to_intervals({v2(1, 1), v2(1, 3), v2(1, 3), v2(1, 4)}, v2(1, 1), v2(0, 2))),
              text({span(0, 4), span(4, 6)}));
    EXPECT_TRUE(points_to_intervals({}, v2(0, 0), v2(1, 0)).empty());
    try {
        // Three crossings leave one without a partner, so the call has to throw, and the message
        // must carry the function name and the text of the condition.
        points_to_intervals({v2(0, 0), v2(1, 0), v2(2, 0)}, v2(0, 0), v2(1, 0));
        FAIL() << "odd count accepted";
    } catch (const data_error& e) {
        EXPECT_NE(std::string(e.what()).find(":points_to_intervals:"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("condition = !(points.size() & 1)"), std::string::npos)
            << e.what();
    }
}

TEST(Intervals, BooleanEdgeCases) {
    struct Case {
        const char* name;
        interval_list a, b;
        // A position is in the result when more than depth spans cover it: 0 gives the union, 1
        // the intersection, and 2 would need three layers.
        int depth;
        interval_list want;
    } cases[] = {
        {"touching union stays apart", {span(0, 1)}, {span(1, 2)}, 0, {span(0, 1), span(1, 2)}},
        {"touching intersection is empty", {span(0, 1)}, {span(1, 2)}, 1, {}},
        {"overlapping union merges", {span(0, 2)}, {span(1, 3)}, 0, {span(0, 3)}},
        {"overlapping intersection", {span(0, 2)}, {span(1, 3)}, 1, {span(1, 2)}},
        {"equal spans unite once", {span(1, 2)}, {span(1, 2)}, 0, {span(1, 2)}},
        {"zero span splits a union", {span(2, 8)}, {span(5, 5)}, 0, {span(2, 5), span(5, 8)}},
        {"zero span meets nothing", {span(2, 8)}, {span(5, 5)}, 1, {}},
        {"zero span alone", {span(5, 5)}, {}, 0, {}},
        {"simplify", {span(0, 3), span(1, 2), span(5, 5)}, {}, 0, {span(0, 3)}},
        {"intersection of one with two", {span(0, 4)}, {span(1, 2), span(3, 5)}, 1, {span(1, 2), span(3, 4)}},
        {"depth contour 2", {span(0, 4)}, {span(1, 3)}, 2, {}},
        {"nothing", {}, {}, 0, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(text(intervals_csg(c.a, c.b, c.depth)), text(c.want)) << c.name;
    // The named functions must agree with depth 0 and depth 1 above, and simplify with depth 0 and
    // an empty second list.
    EXPECT_EQ(text(intervals_union({span(0, 1)}, {span(1, 2)})), text({span(0, 1), span(1, 2)}));
    EXPECT_EQ(text(intervals_intersection({span(0, 4)}, {span(1, 2), span(3, 5)})),
              text({span(1, 2), span(3, 4)}));
    EXPECT_EQ(text(intervals_simplify({span(0, 3), span(1, 2), span(5, 5)})), text({span(0, 3)}));
}

TEST(Intervals, NegateAndBackToPoints) {
    // Negation swaps the ends of a span and reverses the list, which keeps it ascending: 4-7
    // becomes -7 to -4 and moves to the front.
    EXPECT_EQ(text(negate_intervals({span(1, 2), span(4, 7)})), text({span(-7, -4), span(-2, -1)}));
    EXPECT_TRUE(negate_intervals({}).empty());
    // An end t maps to origin + t * direction, start before end: 2.5 gives y = 1 + 2.5 * 2 = 6.
    const auto points = intervals_to_points({span(0, 1), span(2, 2.5)}, v2(1, 1), v2(0, 2));
    EXPECT_EQ(points, std::vector<v2>({v2(1, 1), v2(1, 3), v2(1, 5), v2(1, 6)}));
}

// Coverage count of a position by all spans of both lists.
int coverage(const interval_list& a, const interval_list& b, double x) {
    int n = 0;
    // A span listed twice counts twice, since depth counts layers and not distinct spans.
    for (const auto* list : {&a, &b})
        for (const auto& s : *list) n += s.min[0] <= x && x <= s.max[0];
    return n;
}

TEST(Intervals, RandomBooleansMatchCoverageCount) {
    std::mt19937 rng(7);
    // Small integer ranges make shared ends, zero spans and empty lists likely. The largest
    // possible end is 40 + 8 = 48, so probing below 50 covers everything.
    std::uniform_int_distribution<int> pos(0, 40), len(0, 8), count(0, 6);
    auto random_list = [&] {
        interval_list l;
        for (int k = count(rng); k > 0; --k) {
            const int a = pos(rng);
            l.push_back(span(a, a + len(rng)));
        }
        return l;
    };
    for (int round = 0; round < 300; ++round) {
        const interval_list a = random_list(), b = random_list();
        for (int depth = 0; depth <= 2; ++depth) {
            const interval_list r = intervals_csg(a, b, depth);
            for (size_t k = 0; k < r.size(); ++k) {
                // Result spans need a positive length, while neighbours may share an end: hence LT
                // here and LE below.
                ASSERT_LT(r[k].min[0], r[k].max[0]) << text(r);
                if (k) {
                    ASSERT_LE(r[k - 1].max[0], r[k].min[0]) << text(r);
                }
            }
            // Half-integer positions lie inside spans, never on an end.
            for (double x = -0.5; x < 50; x += 1) {
                bool in_result = false;
                for (const auto& s : r) in_result |= s.min[0] < x && x < s.max[0];
                ASSERT_EQ(in_result, coverage(a, b, x) > depth)
                    << "x=" << x << " depth " << depth << " a=" << text(a) << " b=" << text(b)
                    << " r=" << text(r);
            }
        }
    }
}

}  // namespace
