/*
 * Exercises the nk_box functions on small boxes whose expected corners can be worked out by hand.
 * The first test carries one box through creation, extension, merging, scaling and translation, so
 * each expectation depends on the calls before it. The second covers distances, check numbers and
 * byte counts, and the third compares the printed text character for character.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The box points at the fixture's own arrays, which must be declared before it. Copying a fixture
// would leave the copy's box aimed at the source's arrays.
struct BoxFixture {
    double min[3], max[3];
    nk_box box{min, max};
};

TEST(Boxes, NewExtendMerge) {
    kt::HeapScope heap;
    EXPECT_EQ(nk_box_new(0), nullptr);
    EXPECT_EQ(nk_box_new(-2), nullptr);
    nk_box* box = nk_box_new(3);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(nk_box_is_set(box), 0);
    EXPECT_EQ(nk_box_is_set(nullptr), 0);
    double p[3] = {1, 2, 3};
    // With no source box the result is the point itself, so both corners become p.
    nk_box_extend(nullptr, p, box, 3);
    EXPECT_EQ(nk_box_is_set(box), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box->min[i], p[i]);
        EXPECT_EQ(box->max[i], p[i]);
    }
    double q[3] = {-1, 5, 3};
    // Source and result are the same box here. Against (1, 2, 3), the point (-1, 5, 3) lowers
    // min[0] to -1 and raises max[1] to 5.
    nk_box_extend(box, q, box, 3);
    EXPECT_EQ(box->min[0], -1);
    EXPECT_EQ(box->max[1], 5);
    double r[4] = {0, 0, 0, 9};
    nk_box* four = nk_box_new(4);
    nk_box_extend(nullptr, r, four, 4);
    double s[4] = {1, -1, 0, 0};
    nk_box_extend(four, s, four, 4);
    EXPECT_EQ(four->min[1], -1);
    EXPECT_EQ(four->max[3], 9);
    EXPECT_EQ(four->min[3], 0);

    BoxFixture before;
    nk_box_copy(box, &before.box, 3);
    nk_box_merge(box, nullptr, box, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(box->min[i], before.min[i]);
        EXPECT_EQ(box->max[i], before.max[i]);
    }
    BoxFixture other{{-5, 0, 0}, {0, 0, 10}};
    // The result is also the second operand. Merging in corners (-5, 0, 0) and (0, 0, 10) takes
    // min[0] and max[2] from other but keeps max[1] at 5.
    nk_box_merge(&other.box, box, box, 3);
    EXPECT_EQ(box->min[0], -5);
    EXPECT_EQ(box->max[2], 10);
    EXPECT_EQ(box->max[1], 5);

    double c[3] = {0, 0, 0};
    EXPECT_EQ(nk_box_scale(box, c, 2, 3), 0);
    EXPECT_EQ(box->min[0], -10);
    // Scaling by -1 about the origin turns min[0] from -10 into 10 and max[0] from 2 into -2, so
    // min exceeds max.
    EXPECT_EQ(nk_box_scale(box, c, -1, 3), 0);
    EXPECT_EQ(nk_box_is_set(box), 0) << "a negative factor exchanges the corners";
    EXPECT_EQ(nk_box_scale(box, nullptr, 1, 3), -1);
    double v[3] = {1, 1, 1};
    EXPECT_EQ(nk_box_translate(box, v, 3), 0);
    EXPECT_EQ(nk_box_translate(nullptr, v, 3), -1);
    EXPECT_EQ(nk_box_translate(box, v, 0), -1);

    nk_box_free(&box, 3);
    nk_box_free(&four, 4);
    EXPECT_EQ(box, nullptr);
    nk_box_free(nullptr, 3);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);

    // Every failed allocation of a new box leaves nothing behind.
    for (long k = 1; k <= 3; ++k) {
        // A fresh scope each round restarts the failure setting. As k runs to 3 and each round
        // must give null, a new box takes at least three allocations.
        kt::HeapScope failing;
        failing.heap.fail_at = k;
        EXPECT_EQ(nk_box_new(2), nullptr);
        EXPECT_TRUE(failing.heap.live.empty());
    }
}

TEST(Boxes, DistanceNearCheckBytes) {
    BoxFixture b{{0, 0, 0}, {1, 1, 1}};
    double inside[3] = {0.5, 0.5, 1};
    double out[3] = {2, -2, 0.5};
    EXPECT_EQ(nk_box_dist2(&b.box, inside, 3), 0.0);
    // The point is 1 beyond the box in x, 2 below it in y and inside in z: 1 + 4 + 0 = 5. The
    // limit given to nk_box_near is squared too, and inclusive.
    EXPECT_EQ(nk_box_dist2(&b.box, out, 3), 5.0);
    EXPECT_EQ(nk_box_dist2(&b.box, out, 0), 0.0);
    EXPECT_EQ(nk_box_near(&b.box, out, 5, 3), 1);
    EXPECT_EQ(nk_box_near(&b.box, out, 4, 3), 0);

    // With limit 4 the sum passes it at the second coordinate and stops: the
    // arrays below hold only two coordinates (the sanitizer run would report a
    // read of a third).
    std::vector<double> lo = {0, 0}, hi = {1, 1}, p = {2, -2};
    nk_box two{lo.data(), hi.data()};
    EXPECT_EQ(nk_box_near(&two, p.data(), 4, 3), 0);

    struct CheckCase {
        const char* name;
        double* min;
        double* max;
        int n, expected;
    };
    BoxFixture last{{0, 0, 2}, {1, 1, 1}}, good{{0, 0, 0}, {1, 1, 1}};
    // With n 0 both corners must be null, while a positive n needs both. The inverted case has min
    // 2 above max 1 in z.
    CheckCase cases[] = {
        {"consistent", good.min, good.max, 3, 0},  {"last coordinate inverted", last.min, last.max, 3, 6},
        {"negative n", good.min, good.max, -1, 1}, {"no min", nullptr, good.max, 3, 4},
        {"no max", good.min, nullptr, 3, 5},       {"n 0 with min", good.min, nullptr, 0, 2},
        {"n 0 with max", nullptr, good.max, 0, 3}, {"n 0 empty", nullptr, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        nk_box box{c.min, c.max};
        EXPECT_EQ(nk_box_check(&box, c.n), c.expected) << c.name;
    }
    EXPECT_EQ(nk_box_check(nullptr, 3), 0);
    // Two pointers plus six doubles of 8 bytes make the 48. A missing corner drops three doubles,
    // leaving 24.
    EXPECT_EQ(nk_box_bytes(&good.box, 3), static_cast<int>(2 * sizeof(void*) + 48));
    nk_box half{good.min, nullptr};
    EXPECT_EQ(nk_box_bytes(&half, 3), static_cast<int>(2 * sizeof(void*) + 24));
    EXPECT_EQ(nk_box_bytes(nullptr, 3), 0);
}

TEST(Boxes, PrintedForm) {
    kt::PrintCapture capture;
    BoxFixture b{{0, 1.5, -2}, {1, 2, 3}};
    nk_box_print(&b.box, 3);
    nk_box half{b.min, nullptr};
    nk_box_print(&half, 2);
    nk_box_print(nullptr, 2);
    EXPECT_EQ(capture.text(),
              "bounding box min          0        1.5         -2\n"
              "             max          1          2          3\n"
              "bounding box min          0        1.5\n"
              "             max is NULL\n"
              "bounding box is NULL\n");
}

}  // namespace
