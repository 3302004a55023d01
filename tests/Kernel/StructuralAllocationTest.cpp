// Degree elevation, splits, joins and curve copies with the allocation hook
// failing at each of their allocations in turn: a failing step answers null
// (or -2), leaves every input equal to what it was and leaks nothing.
#include "KernelTestSupport.h"
#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_split.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace structural_allocation_test {
namespace {

// Forms computed up front: the queries cache what they find.
nk_spline* cubic(double x0, int rat) {
    nk_spline* s = kt::make_spline(
        2, 3, {0, 0, 0, 0.5, 1, 1, 1},
        {{x0, 0, 1}, {x0 + 1, 2, 2}, {x0 + 2, 1, 1}, {x0 + 3, 2, 0.5}, {x0 + 4, 0, 1}}, rat, -2);
    nk_spline_form(s);
    return s;
}

nk_curve* curve_of_two() {
    nk_curve* c = nk_curve_new(2);
    nk_curve_append(c, cubic(0, 1));
    nk_curve_append(c, cubic(4, 1));
    return c;
}

std::set<void*> blocks(const kt::CountingHeap& heap) {
    std::set<void*> out;
    for (const auto& [block, bytes] : heap.live) out.insert(block);
    return out;
}

// op gets two objects and their untouched copies; it answers true when it
// reported failure. Runs with the k-th allocation failing until none fails.
void sweep(const std::string& name, const std::function<void*()>& make_a,
           const std::function<void*()>& make_b, const std::function<bool(void*& a, void*& b)>& op) {
    for (long k = 1; k < 10000; ++k) {
        kt::HeapScope heap;
        void* a = make_a();
        void* b = make_b();
        void* ref_a = make_a();
        void* ref_b = make_b();
        const std::set<void*> before = blocks(heap.heap);
        const long base = heap.heap.allocations;
        heap.heap.fail_at = base + k;
        const bool failed = op(a, b);
        const bool met_failure = heap.heap.allocations >= base + k;
        heap.heap.fail_at = 0;
        if (!met_failure) {
            EXPECT_FALSE(failed) << name << " without a failure";
            for (void* p : {a, b, ref_a, ref_b}) nk_ob_free(&p);
            return;
        }
        // A failure inside a query the operation can do without may still
        // let it succeed; a reported failure must have changed nothing.
        if (failed) {
            EXPECT_TRUE(blocks(heap.heap) == before) << name << " failing allocation " << k;
            EXPECT_EQ(nk_compare(a, ref_a), 0) << name << " failing allocation " << k;
            if (b) {
                EXPECT_EQ(nk_compare(b, ref_b), 0) << name << " failing allocation " << k;
            }
        }
        for (void* p : {a, b, ref_a, ref_b}) nk_ob_free(&p);
        EXPECT_TRUE(heap.heap.live.empty()) << name;
        if (::testing::Test::HasFailure()) return;
    }
}

void* none() { return nullptr; }

TEST(StructuralAllocation, FailuresLeaveInputsAndLeakNothing) {
    auto spline = [] { return static_cast<void*>(cubic(0, 1)); };
    auto follower = [] { return static_cast<void*>(cubic(4, 1)); };
    auto curve = [] { return static_cast<void*>(curve_of_two()); };
    sweep("elevate result", spline, none, [](void*& a, void*&) {
        nk_spline* e = nk_spline_elevate_degree(static_cast<nk_spline*>(a));
        bool failed = e == nullptr;
        nk_spline_free(&e);
        return failed;
    });
    sweep("split", spline, none, [](void*& a, void*&) {
        nk_spline* before = nk_spline_split(static_cast<nk_spline*>(a), 0.3);
        bool failed = before == nullptr;
        nk_spline_free(&before);
        return failed;
    });
    sweep("join", spline, follower, [](void*& a, void*& b) {
        auto* second = static_cast<nk_spline*>(b);
        int r = nk_spline_join(static_cast<nk_spline*>(a), &second);
        b = second;
        return r == -2;
    });
    sweep("curve copy", curve, none, [](void*& a, void*&) {
        nk_curve* c = nk_curve_copy(static_cast<nk_curve*>(a), nullptr);
        bool failed = c == nullptr;
        nk_curve_free(&c);
        return failed;
    });
    sweep("curve split", curve, none, [](void*& a, void*&) {
        nk_curve* c = nk_curve_split(static_cast<nk_curve*>(a), 1.3);
        bool failed = c == nullptr;
        nk_curve_free(&c);
        return failed;
    });
    sweep("curve to spline", curve, none, [](void*& a, void*&) {
        nk_spline* s = nk_curve_to_spline(static_cast<nk_curve*>(a));
        bool failed = s == nullptr;
        // A join that failed leaves the pieces linked to the result.
        while (s && s->next && s->next != s) {
            nk_spline* rest = s->next;
            nk_spline_free(&rest);
        }
        nk_spline_free(&s);
        return failed;
    });
}

}  // namespace
}  // namespace structural_allocation_test
