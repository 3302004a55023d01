/*
 * Tests how spline data is tidied, converted and owned. Knot cleanup works in place on the node
 * list of an nk_spline: filled builds a list with a separate double per knot, and runs reads back
 * which nodes share one. Further tests turn kernel splines into nkCompactSpline and back, and
 * check its end knots, rational flags, box, copies and dump text. The last test watches the shared
 * holder free its object through the global lock hooks, which it replaces and afterwards restores.
 */
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_knots.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKShared.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace compact_spline_test {
namespace {

using Points = std::vector<std::vector<double>>;

// Owns the spline until the end of the scope, so the tests can change it in place or leave early.
// Copying an Owned would free the spline twice.
struct Owned {
    explicit Owned(nk_spline* s) : spline(s) {}
    ~Owned() { nk_spline_free(&spline); }
    nk_spline* spline;
};

// Runs of (multiplicity, value) from the first node, by pointer identity.
std::vector<std::pair<int, double>> runs(const nk_spline* s) {
    std::vector<std::pair<int, double>> out;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
        // Addresses are compared, not values: two zeros in separate doubles give the runs (1, 0),
        // (1, 0), while a shared zero gives (2, 0). This is what lets the tests tell sharing from
        // mere equality.
        if (!out.empty() && node->prev && node->prev->t == node->t)
            ++out.back().first;
        else
            out.push_back({1, *node->t});
    }
    return out;
}

// A spline whose every node has its own knot double, as converters fill them.
nk_spline* filled(int m, const std::vector<double>& knots) {
    // Solves 2m + n - 1 knots for the span count: nine knots of a cubic give 9 - 6 + 1 = 4.
    int n = static_cast<int>(knots.size()) - 2 * m + 1;
    nk_spline* s = nk_spline_new(1, nullptr, nullptr, 0, m, n, 0, 0);
    std::size_t i = 0;
    // Takes one knot per node without checking the index, so the list must have no more nodes than
    // there are knots.
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
        node->t = nk_alloc_doubles(1);
        *node->t = knots[i++];
    }
    int k = 0;
    // Numbers the nodes from node0 on, giving each its own control value.
    for (nk_snode* node = s->node0; node; node = node->next) node->Pw[0] = k++;
    return s;
}

TEST(KnotCleanup, SharesMergesAndRepairs) {
    using Runs = std::vector<std::pair<int, double>>;
    // Equal values only become shared here; no knot moves and no node goes.
    Owned a(filled(3, {0, 0, 0, 1, 1, 2, 3, 3, 3}));
    nk_spline_share_knots(a.spline);
    EXPECT_EQ(runs(a.spline), (Runs{{3, 0}, {2, 1}, {1, 2}, {3, 3}}));

    // The gap of 0.5e-10 lies within the tolerance, so both nodes end up on the lower value, 0.
    Owned b(filled(3, {-1, -1, -1, 0, 0.5e-10, 1, 1, 1}));
    nk_spline_share_knots(b.spline);
    EXPECT_EQ(runs(b.spline), (Runs{{3, -1}, {2, 0}, {3, 1}}));

    // Four equal interior knots of a cubic: one node and one span go.
    Owned c(filled(3, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}));
    // Read before the call, which changes n in place: ten knots make 10 - 6 + 1 = 5 spans, and 4
    // remain.
    int spans = c.spline->n;
    nk_spline_share_knots(c.spline);
    EXPECT_EQ(c.spline->n, spans - 1);
    EXPECT_EQ(runs(c.spline), (Runs{{3, 0}, {3, 1}, {3, 2}}));
    EXPECT_EQ(nk_check(c.spline), 0);

    // Near 1e6 the tolerance is 1e-4: a gap of 1e-5 merges, one of 1e-3 stays.
    Owned d(filled(
        3, {1e6, 1e6, 1e6, 1e6 + 1, 1e6 + 1 + 1e-5, 1e6 + 2, 1e6 + 2 + 1e-3, 1e6 + 3, 1e6 + 3, 1e6 + 3}));
    nk_spline_share_knots(d.spline);
    EXPECT_EQ(runs(d.spline),
              (Runs{{3, 1e6}, {2, 1e6 + 1}, {1, 1e6 + 2}, {1, 1e6 + 2 + 1e-3}, {3, 1e6 + 3}}));

    // node0's neighbour with node0's value is separated and moved up.
    Owned e(filled(2, {0, 0, 0, 1, 2, 2}));
    nk_spline_share_knots(e.spline);
    auto r = runs(e.spline);
    // Stops the test here if the count is off, since the entries are indexed next. The four runs
    // are the double 0, the separated knot, 1 and the double 2.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (std::pair<int, double>{2, 0.0}));
    EXPECT_DOUBLE_EQ(r[1].second, 2e-10);
}

TEST(CompactSpline, EndKnotsContinueTheSpacing) {
    // The fields before and after are the extra knots expected at either end of the compact form.
    // Each repeats the spacing next to it: 0, 1, ..., 4, 7 gives 0 - 1 = -1 and 7 + 3 = 10.
    // Repeated end knots have spacing 0 and are simply repeated, and degree 1 repeats its end
    // knots as well.
    struct Case {
        int m;
        std::vector<double> knots;
        double before, after;
    };
    const Case cases[] = {
        {1, {0, 1, 2}, 0, 2},
        {3, {0, 0, 0, 1, 1, 1}, 0, 1},
        {3, {0, 0, 0, 1, 2, 3, 3, 3}, 0, 3},
        {2, {0, 1, 2, 4, 7}, -1, 10},
    };
    for (const Case& c : cases) {
        int n = static_cast<int>(c.knots.size()) - 2 * c.m + 1;
        Owned s(kt::make_spline(1, c.m, c.knots, Points(static_cast<std::size_t>(n + c.m), {0.0})));
        vnNK::nkCompactSpline compact(s.spline);
        // The knot pointer is indexed from -m to n + m, with knot 0 at the start of the domain.
        // For m = 2 and n = 2 the given knots fill -1 to 3, and the extra ones sit at -2 and 4.
        EXPECT_EQ(compact.knots[-c.m], c.before);
        EXPECT_EQ(compact.knots[n + c.m], c.after);
        for (std::size_t i = 0; i < c.knots.size(); ++i)
            EXPECT_EQ(compact.knots[1 - c.m + static_cast<int>(i)], c.knots[i]);
        double t0, t1;
        compact.getDomain(t0, t1);
        // The domain leaves out the first and last m - 1 given knots, so {0, 1, 2, 4, 7} with m =
        // 2 runs from 1 to 4.
        EXPECT_EQ(t0, c.knots[static_cast<std::size_t>(c.m - 1)]);
        EXPECT_EQ(t1, c.knots[static_cast<std::size_t>(c.m - 1 + n)]);
    }
}

TEST(CompactSpline, DistinctKnots) {
    const double knots[] = {0, 0, 1, 2, 2, 2};
    vn::vector<int> mult;
    vn::vector<double> values;
    vnNK::distinctKnots(knots, 6, mult, values);
    ASSERT_EQ(mult.size(), 3);
    EXPECT_EQ(std::vector<int>(mult.begin(), mult.end()), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()), (std::vector<double>{0, 1, 2}));
    // The same output vectors are passed again, so this also checks that results of the earlier
    // call are replaced and not appended to.
    vnNK::distinctKnots(knots, 1, mult, values);
    EXPECT_EQ(mult.size(), 1);
    // A null array is valid input as long as the count is zero.
    vnNK::distinctKnots(nullptr, 0, mult, values);
    EXPECT_EQ(mult.size(), 0);
}

TEST(CompactSpline, RoundTripThroughTheKernel) {
    const std::vector<double> knots = {0, 0, 0, 1, 1, 2.5, 4, 4, 4};
    // Pairs the flag going in with the dimension and flag coming back. A homogeneous spline, flag
    // -1, returns as a polynomial one of dimension 3, its weight now an ordinary last coordinate.
    struct Case {
        int rat;
        int dim_back, rat_back;
    };
    for (Case c : {Case{0, 2, 0}, Case{1, 2, 1}, Case{-1, 3, 0}}) {
        SCOPED_TRACE(c.rat);
        Points pts;
        for (int i = 0; i < 7; ++i) {
            std::vector<double> p = {i * 1.5, i * i * 0.25};
            if (c.rat != 0) p.push_back(1.0 + 0.1 * i);
            pts.push_back(p);
        }
        Owned s(kt::make_spline(2, 3, knots, pts, c.rat, 0));
        vnNK::nkCompactSpline compact;
        compact.setSpline(s.spline);
        Owned back(compact.makeSpline());
        ASSERT_NE(back.spline, nullptr);
        EXPECT_EQ(back.spline->m, 3);
        EXPECT_EQ(back.spline->n, s.spline->n);
        EXPECT_EQ(back.spline->form, 0);
        EXPECT_EQ(back.spline->dim, c.dim_back);
        EXPECT_EQ(back.spline->rat, c.rat_back);
        EXPECT_EQ(runs(back.spline), runs(s.spline));
        nk_snode *p = s.spline->node0, *q = back.spline->node0;
        // Numbers stored per node, weight included: 2 for flag 0 and 3 for the other two,
        // whichever way the weight is described.
        int width = back.spline->dim + (back.spline->rat != 0 ? 1 : 0);
        // The loop would end quietly at the shorter list; the comparisons of n and of the runs
        // above already cover the length.
        for (; p && q; p = p->next, q = q->next)
            for (int k = 0; k < width; ++k) EXPECT_EQ(q->Pw[k], p->Pw[k]);
        EXPECT_EQ(nk_check(back.spline), 0);
    }
}

TEST(CompactSpline, WeightsBoxAndCopies) {
    Points pts = {{0, 5, 1}, {2, -1, 1}, {4, 3, 1}};
    Owned s(kt::make_spline(2, 2, {0, 0, 1, 1}, pts, 1));
    vnNK::nkCompactSpline compact(s.spline);
    EXPECT_TRUE(compact.inputRat);
    EXPECT_TRUE(compact.reallyRat);
    // Unit weights make the spline polynomial in effect, so the check clears reallyRat although
    // the input was declared rational. After invalidate the flag is back to true until the next
    // check.
    compact.checkRational(1e-8);
    EXPECT_FALSE(compact.reallyRat);
    compact.invalidate();
    EXPECT_TRUE(compact.reallyRat);
    // Points lie at stride 3, two coordinates and a weight, so 1 * 3 + 2 = 5 is the weight of the
    // middle point, read as cvs[5] further down.
    compact.cvs[1 * 3 + 2] = 1000.0;  // a weight far away changes no box
    double lo[2], hi[2];
    // The box encloses the control points, not the curve: the lower y of -1 belongs to the middle
    // point, which the curve does not reach.
    compact.getBox(lo, hi);
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(lo[1], -1);
    EXPECT_EQ(hi[0], 4);
    EXPECT_EQ(hi[1], 5);
    compact.checkRational(1e-8);
    EXPECT_TRUE(compact.reallyRat);

    vnNK::nkCompactSpline copy(compact);
    EXPECT_EQ(copy.span, compact.span);
    // The copy has its own storage, so changing or emptying one leaves the other alone.
    EXPECT_NE(copy.storage, compact.storage);
    EXPECT_EQ(copy.cvs[5], 1000.0);
    // Self-assignment has to keep the data, which it would lose if the old storage were dropped
    // before being read.
    copy = copy;
    EXPECT_EQ(copy.cvs[5], 1000.0);
    // Assigning an empty spline empties the target.
    vnNK::nkCompactSpline empty;
    copy = empty;
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(copy.span, 0);
    EXPECT_EQ(copy.makeSpline(), nullptr);
    compact.setSpline(nullptr);
    EXPECT_TRUE(compact.empty());
}

// The dump callback receives only the text, so it finds its target through this pointer. It must
// be set before dump runs and cleared afterwards, as it points to a local vector.
std::vector<std::string>* lines = nullptr;
void keep(const char* line) { lines->push_back(line); }

TEST(CompactSpline, DumpLines) {
    Owned s(kt::make_spline(2, 1, {0, 1}, {{1, 2}, {3, 4.5}}));
    vnNK::nkCompactSpline compact(s.spline);
    std::vector<std::string> got;
    lines = &got;
    compact.dump(keep);
    lines = nullptr;
    // Four knots appear for an input of two, because the compact form adds one at each end, and
    // degree 1 repeats the end values.
    const std::vector<std::string> want = {
        "--------------------",
        "nkCompactSpline: degree: 1",
        "                 span: 1",
        "                 form: 0",
        "                 dim dimh: 2 2",
        "                  input rat: 0 really rat: 0",
        "knots: ",
        "       : 0.000000",
        "       : 0.000000",
        "       : 1.000000",
        "       : 1.000000",
        "CVs:",
        "  cv: 1.000000 2.000000 ",
        "  cv: 3.000000 4.500000 ",
    };
    EXPECT_EQ(got, want);
}

int lock_calls = 0, unlock_calls = 0;
void count_lock() { ++lock_calls; }
void count_unlock() { ++unlock_calls; }

TEST(SharedHolder, FreesItsObjectOnceUnderTheLock) {
    // The hooks are global to the process, so the old ones are saved here and put back at the end
    // for the tests that follow.
    nk_lock_fn old_lock = nk_lock_hook, old_unlock = nk_unlock_hook;
    {
        kt::HeapScope scope;
        nk_lock_hook = count_lock, nk_unlock_hook = count_unlock;
        lock_calls = unlock_calls = 0;
        {
            vnNK::NKSharedHandle<nk_spline> a(nk_spline_create(2, nullptr, nullptr, 0, 3, 4, 0, 0, 1));
            ASSERT_TRUE(a);
            // Both handles now share one object. Resetting the first must neither free it nor take
            // the lock; that happens when b, the last owner, leaves the block.
            vnNK::NKSharedHandle<nk_spline> b = a;
            a.reset();
            EXPECT_FALSE(scope.heap.live.empty());
            EXPECT_EQ(lock_calls, 0);
            EXPECT_EQ(b.get()->n, 4);
        }
        EXPECT_EQ(lock_calls, 1);
        EXPECT_EQ(unlock_calls, 1);
        EXPECT_TRUE(scope.heap.live.empty());
        EXPECT_EQ(scope.heap.unknown_frees, 0);
        // A null object: an empty handle, and a holder that frees nothing.
        vnNK::NKSharedHandle<nk_spline> none(nullptr);
        EXPECT_FALSE(none);
        // Counts from here to show that a holder around null neither takes from nor needs the
        // kernel heap.
        long before = scope.heap.allocations;
        vn::Reference<vnNK::NKShared> holder(new vnNK::NKShared(nullptr));
        holder = nullptr;
        EXPECT_EQ(scope.heap.allocations, before);
        // Removed hooks are not called.
        nk_lock_hook = nullptr, nk_unlock_hook = nullptr;
        { vnNK::NKSharedHandle<nk_spline> c(nk_spline_create(2, nullptr, nullptr, 0, 1, 1, 0, 0, 1)); }
        // The two hooks are tested separately, so a missing lock hook does not suppress the unlock
        // call. The total of 3 is one from b, one from the holder of null and one from this
        // handle; the handle made with both hooks removed adds none.
        nk_lock_hook = nullptr, nk_unlock_hook = count_unlock;
        { vnNK::NKSharedHandle<nk_spline> c(nk_spline_create(2, nullptr, nullptr, 0, 1, 1, 0, 0, 1)); }
        EXPECT_EQ(unlock_calls, 3) << "two holders freed objects, one held none";
        EXPECT_TRUE(scope.heap.live.empty());
    }
    nk_lock_hook = old_lock, nk_unlock_hook = old_unlock;
}

}  // namespace
}  // namespace compact_spline_test
