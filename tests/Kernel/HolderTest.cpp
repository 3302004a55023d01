/*
 * Checks the test for a point lying on a span, on straight, collapsed, curved and rational spans.
 * A holder is given its span through euclid; the query answers 1 with the parameter in t, or 0,
 * and builds a tree of pieces where the span bends. Freeing the holder frees the span in euclid as
 * well, so a lent span has to be taken back first.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_capsule.h"
#include "Kernel/nk_holder.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A holder over a copy of the span; the holder owns the copy.
struct Held {
    // The holder gets a copy, so source stays available for computing query points and is freed
    // separately.
    explicit Held(nk_spline* span) : source(span) {
        holder = nk_spline_holder_new(span->dim);
        holder->euclid = nk_spline_span_copy(span, nullptr);
    }
    ~Held() {
        nk_spline_holder_free(&holder);
        nk_spline_free(&source);
    }
    nk_spline* source;
    nk_spline_holder* holder;
};

TEST(Holder, PointTests) {
    struct Case {
        std::vector<std::vector<double>> points;
        std::vector<double> query;
        int answer;
        double t;
    } cases[] = {
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 0}, 1, 0.0},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {1.5, 2e-6}, 0, 0.0},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {2.25, 0}, 1, 0.75},
        {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {1, 1 + 0.5e-6}, 1, 0.5},
        {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, {1, 1 + 3e-6}, 0, 0.0},
    };
    // Evenly spaced points make x = 3t, so x = 2.25 gives t = 0.75. A collapsed span has no
    // parameter to prefer and answers the middle, 0.5. Distance 0.5e-6 is still on and 2e-6 is
    // off.
    for (const Case& c : cases) {
        Held h(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 1}, c.points));
        double t = -1;
        int error = -1;
        EXPECT_EQ(nk_spline_holder_point_on(h.holder, c.query.data(), &t, &error), c.answer) << c.query[0];
        EXPECT_EQ(error, 0);
        if (c.answer) {
            EXPECT_NEAR(t, c.t, 1e-9) << c.query[0];
        }
    }
}

TEST(Holder, CurvedSpanIsSplitBeforeNewton) {
    Held h(kt::make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 10}, {2, 0}}));
    double p[2], t = -1;
    nk_eval_point(0.47, h.source, p);
    int error = -1;
    ASSERT_EQ(nk_spline_holder_point_on(h.holder, p, &t, &error), 1);
    EXPECT_NEAR(t, 0.47, 1e-9);
    ASSERT_NE(h.holder->tree, nullptr);
    EXPECT_NE(h.holder->tree->first, nullptr) << "the root was split";
    // A rational span too, and a point just off it.
    Held r(kt::make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, std::sqrt(0.5)}, {0, 1, 1}}, 1));
    nk_eval_point(0.8, r.source, p);
    ASSERT_EQ(nk_spline_holder_point_on(r.holder, p, &t, &error), 1);
    EXPECT_NEAR(t, 0.8, 1e-9);
    // At radius 1 this scaling moves the point by 3e-6 while its nearest parameter stays 0.8, so
    // only the distance can reject it.
    p[0] *= 1 + 3e-6;  // radially off the unit circle
    p[1] *= 1 + 3e-6;
    EXPECT_EQ(nk_spline_holder_point_on(r.holder, p, &t, &error), 0);
}

TEST(Holder, LentSpanSurvivesAndNothingLeaks) {
    // Emptied before the scope opens and again before the final check, so that records held in the
    // pools do not distort the count of live blocks.
    nk_pools_empty();
    kt::HeapScope scope;
    nk_spline* mine = kt::make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {1, 10}, {2, 0}});
    nk_spline_holder* h = nk_spline_holder_new(2);
    h->euclid = mine;
    double p[2], t = -1;
    nk_eval_point(0.3, mine, p);
    int error = -1;
    EXPECT_EQ(nk_spline_holder_point_on(h, p, &t, &error), 1);
    // Takes the span back; otherwise the next call would free it along with the holder.
    h->euclid = nullptr;
    nk_spline_holder_free(&h);
    EXPECT_EQ(h, nullptr);
    nk_eval_point(0.5, mine, p);
    EXPECT_NEAR(p[1], 5.0, 1e-12) << "the lent span is intact";
    nk_spline_free(&mine);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

}  // namespace
