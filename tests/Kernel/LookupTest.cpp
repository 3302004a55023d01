/*
 * Checks the spline lookups (last node and control point, number of spans, the span that holds a
 * parameter) and the index sorts. The node queries and the search run on splines with repeated
 * knots, where some spans have no length and must not be chosen. nk_spline_locate answers twice,
 * by its return value and by moving the spline's current node, so the tests set that node before a
 * call and read it afterwards. The sorts are checked by properties of their result, not against a
 * stored order.
 */
#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_lookup.h"
#include "Kernel/nk_spline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace lookup_test {
namespace {

using Points = std::vector<std::vector<double>>;

// Each coordinate of point i equals i, so a control point tells its own index: the last of six
// reads 5.0.
Points line_points(int count, int dim) {
    Points points;
    for (int i = 0; i < count; ++i) points.push_back(std::vector<double>(static_cast<std::size_t>(dim), i));
    return points;
}

// The destructor also runs when a failed ASSERT leaves the test early, so the spline is freed on
// that path too.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

TEST(Lookups, NodeQueriesAndSpansOfPositiveLength) {
    // Knots 0 0 0 1 1 2 2 2: three spans, the middle one empty.
    Owned s(kt::make_spline(2, 3, {0, 0, 0, 1, 1, 2, 2, 2}, line_points(6, 2)));
    EXPECT_EQ(s.spline->n, 3);
    // n counts the empty span between the two knots at 1, this call does not: 3 against 2.
    EXPECT_EQ(nk_spline_count_spans(s.spline), 2);
    nk_snode* last = nk_spline_last_node(s.spline);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->next, nullptr);
    EXPECT_EQ(nk_spline_last_cv(s.spline), last->Pw);
    EXPECT_EQ(nk_spline_last_cv(s.spline)[0], 5.0);

    Owned one(kt::make_spline(1, 2, {0, 0, 1, 1}, line_points(3, 1)));
    EXPECT_EQ(nk_spline_count_spans(one.spline), 1);
    EXPECT_EQ(nk_spline_count_spans(nullptr), 0);
    EXPECT_EQ(nk_spline_last_node(nullptr), nullptr);
    EXPECT_EQ(nk_spline_last_cv(nullptr), nullptr);
}

// The current node starts a span of positive length that holds t.
void expect_span_holds(const nk_spline* s, double t) {
    const nk_snode* c = s->node;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->next, nullptr);
    // The t members are pointers, so this compares addresses, not knot values. It catches an empty
    // span only when both of its nodes point to one shared knot; the lines below dereference them
    // for the value test.
    EXPECT_NE(c->t, c->next->t) << t;
    EXPECT_LE(*c->t, t);
    EXPECT_GE(*c->next->t, t);
}

TEST(Lookups, LocateFromEveryStartNode) {
    Owned s(kt::make_spline(1, 3, {0, 0, 0, 1, 1, 2, 3, 3, 3}, line_points(7, 1)));
    nk_snode* last_span = s.spline->noden->prev;
    struct Case {
        double t;
        int result;
        double span_start;  // knot at the current node afterwards
    };
    const Case cases[] = {
        {0.0, 1, 0.0}, {0.5, 1, 0.0}, {1.0, 1, 0.0}, {1.5, 1, 1.0},
        {2.5, 1, 2.0}, {3.0, 1, 2.0}, {4.0, 0, 2.0}, {-1.0, 0, 0.0},
    };
    // The loop runs up to and including noden, which starts no span itself, because the search
    // begins from the current node and its answer must not depend on where that is.
    for (nk_snode* start = s.spline->node0; start != s.spline->noden->next; start = start->next) {
        for (const Case& c : cases) {
            s.spline->node = start;
            int result = nk_spline_locate(c.t, s.spline);
            EXPECT_EQ(result, c.result) << c.t;
            if (result == 1) {
                expect_span_holds(s.spline, c.t);
                // At an interior knot either neighbouring span holds t.
                if (c.t != 1.0 && c.t != 2.0) {
                    EXPECT_EQ(*s.spline->node->t, c.span_start) << c.t;
                }
            } else {
                // Outside the domain the search returns 0 but still moves the node to the nearest
                // end: 4.0 leaves it on the span from 2 to 3, -1.0 on the first node.
                EXPECT_EQ(s.spline->node, c.t > 0 ? last_span : s.spline->node0) << c.t;
            }
        }
    }
    EXPECT_EQ(nk_spline_locate(0.5, nullptr), 0);
}

TEST(Lookups, PeriodicSplinesWrapIntoTheDomain) {
    Owned s(nk_spline_create(2, nullptr, nullptr, 0, 3, 4, 0, 2, 1));
    ASSERT_NE(s.spline, nullptr);
    double t0 = *s.spline->node0->t, tn = *s.spline->noden->t;
    struct Case {
        double t, wrapped;
    };
    // With period L = tn - t0, the first value lies L / 2 before the start and wraps to the
    // middle, the second lies just past the end, and the third needs three periods added, so a
    // single shift would not do.
    for (Case c : {Case{t0 - (tn - t0) / 2, (t0 + tn) / 2}, Case{tn + 0.25, t0 + 0.25},
                   Case{t0 - 3 * (tn - t0) + 1.5, t0 + 1.5}}) {
        EXPECT_EQ(nk_spline_locate(c.t, s.spline), 1) << c.t;
        expect_span_holds(s.spline, c.wrapped);
    }
}

TEST(Lookups, IndexSortsOrderByKey) {
    const double keys[] = {3.0, 1.0, 2.0};
    int index[3];
    nk_sort_index_double(keys, index, 3);
    // The result lists positions in key order, not ranks: the smallest key stands at 1, the next
    // at 2 and the largest at 0.
    EXPECT_EQ(std::vector<int>(index, index + 3), (std::vector<int>{1, 2, 0}));

    std::mt19937 random(74);
    for (int n : {1, 2, 7, 100, 1000}) {
        std::vector<double> dk(static_cast<std::size_t>(n));
        std::vector<std::int32_t> ik(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // The remainder is cast to a signed type before 8 is subtracted, giving -8 to 8
            // without unsigned wrap-round. With only 17 distinct values, the runs of 100 and 1000
            // must contain ties.
            ik[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(random() % 17) - 8;  // ties
            dk[static_cast<std::size_t>(i)] = ik[static_cast<std::size_t>(i)] * 0.5;
        }
        std::vector<int> a(static_cast<std::size_t>(n)), b(static_cast<std::size_t>(n));
        nk_sort_index_double(dk.data(), a.data(), n);
        nk_sort_index_int(ik.data(), b.data(), n);
        // Each result must be a permutation of 0 to n - 1. The order test below would not notice
        // an index that appears twice while another is lost.
        for (const auto* order : {&a, &b}) {
            std::vector<int> sorted = *order;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < n; ++i) EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
        }
        for (int i = 1; i < n; ++i) {
            EXPECT_LE(dk[static_cast<std::size_t>(a[static_cast<std::size_t>(i - 1)])],
                      dk[static_cast<std::size_t>(a[static_cast<std::size_t>(i)])]);
            EXPECT_LE(ik[static_cast<std::size_t>(b[static_cast<std::size_t>(i - 1)])],
                      ik[static_cast<std::size_t>(b[static_cast<std::size_t>(i)])]);
        }
    }

    // A count of zero or less must write nothing, and with -1 the keys may even be null.
    int untouched[2] = {-7, -7};
    nk_sort_index_double(keys, untouched, 0);
    nk_sort_index_int(nullptr, untouched, -1);
    EXPECT_EQ(untouched[0], -7);
    EXPECT_EQ(untouched[1], -7);
}

}  // namespace
}  // namespace lookup_test
