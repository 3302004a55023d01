/*
 * Checks the fixed-size vector, box, matrix and array types against small values worked out by
 * hand. Boxes are followed from their inverted empty state through enlarge to sizes, distances and
 * intersection. For calls that must fail, assertion_text returns the thrown text and ends_with
 * compares its fixed tail, while a separate search looks for the function name in the part before
 * it.
 */
#include "ExternalLibraries/Corvel/base/src/mat.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using corvel::box_t;
using corvel::mat_t;
using corvel::vec_t;
using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;

// Runs f, expects a data_error, returns its text with the report swallowed.
template <class F>
std::string assertion_text(F f) {
    // Capture and release have to pair up, so the data_error is caught between them and the
    // release runs whether or not f throws. With no throw the result is empty, which fails the
    // callers' tail check.
    testing::internal::CaptureStdout();
    std::string what;
    try {
        f();
    } catch (const corvel::data_error& e) {
        what = e.what();
    }
    testing::internal::GetCapturedStdout();
    return what;
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test comes first because the unsigned subtraction would wrap around for a tail
    // longer than s.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(CorvelVec, Arithmetic) {
    const v3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a + b, v3(5, 7, 9));
    EXPECT_EQ(b - a, v3(3, 3, 3));
    EXPECT_EQ(a * 2.0, v3(2, 4, 6));
    EXPECT_EQ(2.0 * a, v3(2, 4, 6));
    EXPECT_EQ(b / 2.0, v3(2, 2.5, 3));
    EXPECT_EQ(-a, v3(-1, -2, -3));
    EXPECT_EQ(corvel::dot(a, b), 32.0);
    EXPECT_EQ(corvel::cross(v3(1, 0, 0), v3(0, 1, 0)), v3(0, 0, 1));
    // In two dimensions the cross product is a single number, here 1 * 1 - 0 * 0.
    EXPECT_EQ(corvel::cross(v2(1, 0), v2(0, 1)), 1.0);
    EXPECT_EQ(corvel::sqr_length(a), 14.0);
    EXPECT_DOUBLE_EQ(corvel::length(v2(3, 4)), 5.0);
    EXPECT_EQ(corvel::vmin(v3(1, 5, 3), v3(2, 4, 3)), v3(1, 4, 3));
    EXPECT_EQ(corvel::vmax(v3(1, 5, 3), v3(2, 4, 3)), v3(2, 5, 3));
    EXPECT_EQ((vec_t<2, int>(3, -2).min()), -2);
    EXPECT_EQ((vec_t<2, int>(3, -2).max()), 3);
    // A NaN component makes a vector unequal even to one built the same way.
    EXPECT_FALSE(v2(NAN, 0) == v2(NAN, 0));
    // The components lie packed, with no padding or extra fields.
    EXPECT_EQ(sizeof(v3), 3 * sizeof(double));
    EXPECT_EQ(sizeof(vec_t<2, int>), 2 * sizeof(int));
}

TEST(CorvelVec, FillConstructor) {
    EXPECT_EQ(v3(1.5), v3(1.5, 1.5, 1.5));
    const std::vector<double> list{1, 2, 3};
    vec_t<2, std::vector<double>> pair(list);
    EXPECT_EQ(pair[0], list);
    EXPECT_EQ(pair[1], list);
    // Each component has its own copy of the fill value, so growing the first leaves the second at
    // three elements.
    pair[0].push_back(4);
    EXPECT_EQ(pair[1].size(), 3u);
    EXPECT_EQ(v3(), v3(0, 0, 0));
}

TEST(CorvelBox, DefaultIsEmptyWithZeroSizes) {
    const box_t<3, double> box;
    EXPECT_TRUE(box.empty());
    for (int i = 0; i < 3; ++i) {
        // With min at the largest double and max at its negative, the first enlarged point can
        // replace both ends without a special case.
        EXPECT_EQ(box.min[i], DBL_MAX);
        EXPECT_EQ(box.max[i], -DBL_MAX);
    }
    // The raw difference max - min would be hugely negative here; an empty box has to report zero
    // instead.
    EXPECT_EQ(box.sizes(), v3(0, 0, 0));

    box_t<3, double> one;
    one.enlarge(v3(1, -2, 3));
    EXPECT_EQ(one.min, v3(1, -2, 3));
    EXPECT_EQ(one.max, v3(1, -2, 3));
    // A single point also has zero sizes, so sizes cannot tell it from an empty box; empty() can.
    EXPECT_EQ(one.sizes(), v3(0, 0, 0));
    EXPECT_FALSE(one.empty());

    box_t<3, double> grown;
    // enlarge returns a box that can be enlarged further and takes boxes or points. The point (2,
    // 0, 0) moves min z from 3 to 0 and max x from 1 to 2.
    grown.enlarge(one).enlarge(v3(2, 0, 0));
    EXPECT_EQ(grown.min, v3(1, -2, 0));
    EXPECT_EQ(grown.max, v3(2, 0, 3));
    EXPECT_EQ(grown.sizes(), v3(1, 2, 3));
    EXPECT_EQ(grown.center(), v3(1.5, -1, 1.5));
    // A box empty on one axis only has zero sizes everywhere.
    EXPECT_EQ((box_t<2, double>(v2(0, 2), v2(5, 1)).sizes()), v2(0, 0));
}

TEST(CorvelBox, Distances) {
    const box_t<3, double> unit(v3(0, 0, 0), v3(1, 1, 1));
    struct Case {
        v3 p;
        double distance;
    };
    const Case cases[] = {
        {v3(2, 0, 0), 1.0},       {v3(2, 2, 2), std::sqrt(3.0)}, {v3(1, 0.5, 0.5), 0.0},
        {v3(0.5, 0.5, 0.5), 0.0}, {v3(-3, 0.5, 5), 5.0},
    };
    // The distance is the length of the per-axis gaps, zero inside or on a face: (-3, 0.5, 5) has
    // gaps 3, 0 and 4, which give 5.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(unit.distance(c.p), c.distance) << c.p[0] << "," << c.p[1] << "," << c.p[2];

    const box_t<2, double> square(v2(0, 0), v2(1, 1));
    // This one takes the largest single gap: 2 and 4 give 4, not the root of 20.
    EXPECT_EQ(square.max_axis_distance(v2(3, 5)), 4.0);
    EXPECT_EQ(square.max_axis_distance(v2(-2, 0.5)), 2.0);
    EXPECT_EQ(square.max_axis_distance(v2(0.5, 1)), 0.0);
}

TEST(CorvelBox, ContainsAndIntersect) {
    const box_t<2, double> a(v2(0, 0), v2(4, 4));
    EXPECT_TRUE(a.contains(a));
    // Shared edges still count as contained.
    EXPECT_TRUE(a.contains(box_t<2, double>(v2(1, 0), v2(4, 2))));
    EXPECT_FALSE(a.contains(box_t<2, double>(v2(1, 0), v2(4.5, 2))));
    EXPECT_TRUE(
        (box_t<3, double>(v3(0, 0, 0), v3(1, 1, 1)).contains(box_t<3, double>(v3(0, 0, 0), v3(1, 1, 1)))));

    using iv = box_t<1, double>;
    const iv i = iv(vec_t<1>(0.0), vec_t<1>(2.0)).intersect(iv(vec_t<1>(1.0), vec_t<1>(3.0)));
    EXPECT_EQ(i.min[0], 1.0);
    EXPECT_EQ(i.max[0], 2.0);
    // Spans with a gap between them must give an empty box, not an error.
    const iv apart = iv(vec_t<1>(0.0), vec_t<1>(1.0)).intersect(iv(vec_t<1>(2.0), vec_t<1>(3.0)));
    EXPECT_TRUE(apart.empty());
}

TEST(CorvelBox, BoundingBoxOfPolygons) {
    using polygons = std::vector<std::vector<v2>>;
    const box_t<2, double> none = corvel::bounding_box(polygons{});
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.min, v2(DBL_MAX));
    EXPECT_EQ(none.max, v2(-DBL_MAX));
    // Polygons without vertices add nothing, so the box stays in its empty state.
    EXPECT_EQ(corvel::bounding_box(polygons{{}, {}}).min, v2(DBL_MAX));

    const box_t<2, double> b = corvel::bounding_box(polygons{{v2(0, 0), v2(1, 3)}, {}, {v2(-2, 1)}});
    EXPECT_EQ(b.min, v2(-2, 0));
    EXPECT_EQ(b.max, v2(1, 3));
}

TEST(CorvelMat, AccessorsAndInverse) {
    mat_t<3> m;
    // Two mirrored cells get different values, so an accessor that mapped both to one slot would
    // show up.
    m(0, 2) = 5;
    m(2, 0) = 7;
    EXPECT_EQ(m(0, 2), 5.0);
    EXPECT_EQ(m(2, 0), 7.0);
    EXPECT_EQ(m(1, 1), 0.0);

    EXPECT_EQ(corvel::inv(mat_t<2>::identity()), mat_t<2>::identity());

    mat_t<2> a;
    a(0, 0) = 1;
    a(0, 1) = 2;
    a(1, 0) = 3;
    a(1, 1) = 4;
    // The determinant is 1 * 4 - 2 * 3 = -2, so the top left entry is 4 / -2 = -2 and the bottom
    // left is -3 / -2 = 1.5.
    const mat_t<2> r = corvel::inv(a);
    EXPECT_DOUBLE_EQ(r(0, 0), -2.0);
    EXPECT_DOUBLE_EQ(r(0, 1), 1.0);
    EXPECT_DOUBLE_EQ(r(1, 0), 1.5);
    EXPECT_DOUBLE_EQ(r(1, 1), -0.5);

    // The second row is twice the first, so the determinant 1 * 4 - 2 * 2 is exactly zero and inv
    // has to throw.
    mat_t<2> singular;
    singular(0, 0) = 1;
    singular(0, 1) = 2;
    singular(1, 0) = 2;
    singular(1, 1) = 4;
    const std::string what = assertion_text([&] { corvel::inv(singular); });
    EXPECT_TRUE(ends_with(what, ": assertion failed, condition = d")) << what;
    EXPECT_NE(what.find(":inv:"), std::string::npos) << what;
}

TEST(CorvelArray, ResizeAndAddressing) {
    corvel::array_t<std::vector<boost::shared_ptr<int>>, 2> grid;
    grid.resize(vec_t<2, int>(2, 3));
    EXPECT_EQ(grid.flat.size(), 6u);
    EXPECT_EQ(grid.dims(), (vec_t<2, int>(2, 3)));
    // The last index runs fastest: (1, 2) in a 2 by 3 grid lands at 1 * 3 + 2 = 5.
    grid(1, 2).emplace_back(new int(9));
    EXPECT_EQ(grid.flat[5].size(), 1u);

    const std::string tail = ": assertion failed, condition = !flat.size() && dims_.min() >= 0";
    // An array that already has elements refuses another resize, and the refusal must leave its
    // dimensions and contents as they were.
    const std::string again = assertion_text([&] { grid.resize(vec_t<2, int>(1, 1)); });
    EXPECT_TRUE(ends_with(again, tail)) << again;
    EXPECT_NE(again.find(":resize:"), std::string::npos) << again;
    EXPECT_EQ(grid.dims(), (vec_t<2, int>(2, 3)));
    EXPECT_EQ(grid.flat.size(), 6u);

    corvel::array_t<int, 2> neg;
    EXPECT_TRUE(ends_with(assertion_text([&] { neg.resize(vec_t<2, int>(3, -1)); }), tail));
    EXPECT_TRUE(neg.flat.empty());
    EXPECT_EQ(neg.dims(), (vec_t<2, int>(0, 0)));

    corvel::array_t<int, 2> zero;
    // A zero extent is allowed, unlike a negative one, and gives 0 * 4 = 0 elements.
    zero.resize(vec_t<2, int>(0, 4));
    EXPECT_TRUE(zero.flat.empty());
}

}  // namespace
