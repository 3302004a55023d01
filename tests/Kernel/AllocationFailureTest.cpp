// Every kernel class's stream reader and copy, with the allocation hook
// failing at each of their allocations in turn: each failing step answers
// null and leaves behind exactly the blocks that existed before it.
#include "KernelTestSupport.h"
#include "StreamBodySupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Writes through the new point without a null test, so it may run only while no allocation fault
// is armed; sweep sets fail_at after make() has returned.
void* point_of(std::vector<double> coords) {
    const int n = static_cast<int>(coords.size());
    auto* p = static_cast<nk_point*>(nk_point_new(n, nullptr));
    for (int i = 0; i < n; ++i) p->array[i] = coords[static_cast<std::size_t>(i)];
    return p;
}

// Degree m over n spans with the constructor's knots, then runs of equal
// knots inside; control values all differ.
void* spline_of(int dim, int m, int n, int rat, int form, bool boxed) {
    nk_spline* s = nk_spline_create(dim, nullptr, nullptr, 0, m, n, rat, form, 1);
    if (!s) return nullptr;
    // Only the cubic fixtures with 6 or 7 spans get this far. Counting node0 as 0, the shared knot
    // lands on nodes 2, 3 and 4.
    if (n >= 6 && form != 2) {
        nk_snode* second = s->node0->next->next;
        nk_snode* third = second->next;
        nk_snode* fourth = third->next;
        // One knot of multiplicity 3 in the middle: the three share one double.
        void* spare = third->t;
        // The node's former double is saved in spare before its pointer is redirected, or that
        // block would stay live to the end. Afterwards three nodes point at one double, which
        // readers, copies and frees must not treat as three.
        third->t = second->t;
        nk_free_doubles(reinterpret_cast<double**>(&spare), 1);
        spare = fourth->t;
        fourth->t = second->t;
        nk_free_doubles(reinterpret_cast<double**>(&spare), 1);
        // Later knots keep ascending past the shared one.
    }
    double v = 1;
    // rat of 1 and of -1 both add a last coordinate, 1 + 0.1 * i. v advances only for the others:
    // with dim 2, node 0 gets 1, 2, 1.0 and node 1 gets 3, 4, 1.1.
    const int w = dim + (rat != 0 ? 1 : 0);
    nk_snode* node = s->node0;
    for (int i = 0; i < m + n && node; ++i, node = node->next)
        for (int k = 0; k < w; ++k) node->Pw[k] = k == dim ? 1 + 0.1 * i : v++;
    nk_spline_form_compute(s);
    if (boxed) nk_ob_box(s);
    return s;
}

void* cp_list_of(int n, int dim) {
    nk_cp_list* l = nk_cp_list_new(nullptr, nullptr, n, dim);
    double v = 1;
    // Values run on through the whole list, so two points of dimension 3 hold 1, 2, 3 and 4, 5, 6,
    // and a misplaced coordinate shows in nk_compare.
    for (nk_cpoint* p = l->cp1; p; p = p->next)
        for (int k = 0; k < dim; ++k) p->P[k] = v++;
    return l;
}

void* cpl_list_of(std::vector<std::pair<int, int>> shapes) {
    auto* l = static_cast<nk_cpl_list*>(nk_ob_new(NK_CPL_LIST));
    for (const auto& [n, dim] : shapes) {
        auto* x = static_cast<nk_cp_list*>(cp_list_of(n, dim));
        // Links at the tail. For the first list cpln is still null, so prev is null and the
        // conditional picks cpl1; cpln may move only after that choice.
        x->prev = l->cpln;
        (l->cpln ? l->cpln->next : l->cpl1) = x;
        l->cpln = x;
        ++l->n;
    }
    return l;
}

void* grid_of(int nu, int nv, int dim) {
    nk_sp_array* a = nk_sp_array_new(nu, nv, dim);
    double v = 1;
    for (nk_sp_node* row = a->sp1; row; row = row->vnext)
        for (nk_sp_node* node = row; node; node = node->unext)
            for (int k = 0; k < dim; ++k) node->P[k] = v++;
    return a;
}

void* list_of(std::vector<void*> objects) {
    auto* list = static_cast<nk_list*>(nk_ob_new(NK_LIST));
    // The list takes its members over: sweep frees just the outer object and then expects an empty
    // heap.
    for (void* o : objects) nk_list_append(list, o, 1);
    return list;
}

std::set<void*> blocks(const kt::CountingHeap& heap) {
    std::set<void*> out;
    for (const auto& [block, bytes] : heap.live) out.insert(block);
    return out;
}

// Runs op with the k-th allocation after the object's making failing, for
// k = 1, 2, ... until op meets no failure. A failing step must answer null
// (or an object equal to the original, when the failure hit something it
// could do without) and leave exactly the blocks that were live before.
void sweep(const std::string& name, const std::function<void*()>& make,
           const std::function<void*(void* obj, kt::MemoryStream& written)>& op, const char* what) {
    // Compared with the count at entry, this tells a failure of the present sweep from one left by
    // an earlier case, which HasFailure() could not do.
    const auto reports = [] {
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    };
    const int reported = reports();
    // The loop has no end condition because the number of allocations is not known beforehand. If
    // op allocates four times, k = 1 to 4 fail in turn and k = 5 is the clean run that returns.
    for (long k = 1;; ++k) {
        kt::HeapScope heap;
        kt::StreamScope streams;
        void* obj = make();
        ASSERT_NE(obj, nullptr) << name;
        kt::MemoryStream written;
        // Writing comes before the snapshot and before base is read, so blocks the writer leaves
        // live are not taken for leaks and the fault can hit op alone.
        ASSERT_EQ(nk_ob_write(obj, &written), 0) << name;
        const std::set<void*> before = blocks(heap.heap);
        const long base = heap.heap.allocations;
        // fail_at counts from the start of the heap scope: with base 10 and k = 3, the 13th
        // allocation fails.
        heap.heap.fail_at = base + k;
        void* result = op(obj, written);
        // The refused request is counted too. An op with four allocations ends at base + 4, below
        // base + 5, so the round with k = 5 met no failure.
        const bool met_failure = heap.heap.allocations >= base + k;
        if (!met_failure) {
            EXPECT_NE(result, nullptr) << name << ": " << what << " without a failure";
            if (result) {
                EXPECT_EQ(nk_compare(obj, result), 0) << name << ": " << what;
            }
            nk_ob_free(&result);
            nk_ob_free(&obj);
            EXPECT_TRUE(heap.heap.live.empty()) << name;
            // A clean run at k = 1 would mean that no fault was injected and the sweep proved
            // nothing.
            EXPECT_GT(k, 1) << name << ": " << what << " allocates nothing";
            return;
        }
        // A surviving result must be freed before the heaps are compared, or its blocks would
        // count as leaked.
        if (result) {
            EXPECT_EQ(nk_compare(obj, result), 0) << name << ": " << what << " failing allocation " << k;
            nk_ob_free(&result);
        }
        std::size_t leaked = 0;
        // Sums what is new since the snapshot, for the message. The set comparison below is
        // stricter: it also notices a block of the original that op freed.
        for (const auto& [block, bytes] : heap.heap.live) leaked += before.count(block) ? 0 : bytes;
        EXPECT_TRUE(blocks(heap.heap) == before)
            << name << ": " << what << " failing allocation " << k << " leaked " << leaked << " bytes";
        nk_ob_free(&obj);
        EXPECT_TRUE(heap.heap.live.empty()) << name << ": " << what << " failing allocation " << k;
        EXPECT_EQ(heap.heap.size_mismatches, 0) << name;
        EXPECT_EQ(heap.heap.unknown_frees, 0) << name;
        if (reports() != reported) return;  // one report per fault
        // Ends the sweep for an op that keeps allocating however far the fault is moved.
        ASSERT_LT(k, 100000) << name;
    }
}

}  // namespace

TEST(AllocationFailure, EveryReaderAndCopyFreesWhatItBuilt) {
    struct Case {
        std::string name;
        std::function<void*()> make;
    };
    const std::vector<Case> cases = {
        {"NK_OB", [] { return nk_ob_new(NK_OB); }},
        {"NK_GOB", [] { return nk_ob_new(NK_GOB); }},
        {"NK_POB", [] { return nk_ob_new(NK_POB); }},
        {"NK_POB1", [] { return nk_ob_new(NK_POB1); }},
        {"NK_POB2", [] { return nk_ob_new(NK_POB2); }},
        {"point",
         [] {
             return point_of({1, 2, 3});
         }},
        {"point with a box",
         [] {
             void* p = point_of({1, 2});
             nk_ob_box(p);
             return p;
         }},
        {"control-point list", [] { return cp_list_of(5, 3); }},
        {"control-point list with a box",
         [] {
             void* l = cp_list_of(4, 2);
             nk_ob_box(l);
             return l;
         }},
        {"list of control-point lists",
         [] {
             return cpl_list_of({{3, 2}, {1, 3}, {4, 3}});
         }},
        {"point array", [] { return grid_of(3, 4, 2); }},
        {"cubic spline", [] { return spline_of(3, 3, 6, 0, 0, false); }},
        {"rational spline with a box", [] { return spline_of(2, 3, 7, 1, 0, true); }},
        {"homogeneous quadratic", [] { return spline_of(3, 2, 4, -1, 0, false); }},
        {"periodic spline", [] { return spline_of(2, 3, 4, 0, 2, false); }},
        {"linear spline", [] { return spline_of(2, 1, 3, 0, 0, false); }},
        {"degree 5, one span", [] { return spline_of(2, 5, 1, 0, 0, false); }},
        {"list of splines and points",
         [] {
             return list_of({spline_of(3, 3, 6, 0, 0, false), point_of({4, 5, 6}),
                             spline_of(2, 2, 2, 1, 0, true), cp_list_of(2, 3)});
         }},
        {"nested lists",
         [] {
             return list_of({list_of({point_of({1}), point_of({2, 3})}), grid_of(2, 2, 1)});
         }},
    };
    for (const Case& c : cases) {
        // A fixture that fails its check (the periodic spline's points are
        // not periodic) is read through its class: the stream reader
        // refuses it.
        const bool passes = [&] {
            // This trial object is made outside a HeapScope, so it is freed and the pools are
            // emptied before sweep starts counting; a pooled block could otherwise carry over into
            // the counted heap.
            void* obj = c.make();
            const bool ok = nk_check(obj) == 0;
            nk_ob_free(&obj);
            nk_pools_empty();
            return ok;
        }();
        sweep(
            c.name, c.make,
            [passes](void*, kt::MemoryStream& written) {
                return passes ? nk_ob_read(&written) : kt::read_body(written);
            },
            "read");
        sweep(
            c.name, c.make, [](void* obj, kt::MemoryStream&) { return nk_ob_copy(obj); }, "copy");
    }
}

TEST(AllocationFailure, EveryConstructorFreesWhatItBuilt) {
    struct Case {
        std::string name;
        std::function<void*()> make;
    };
    const std::vector<Case> cases = {
        {"point", [] { return nk_point_new(4, nullptr); }},
        {"control-point list", [] { return static_cast<void*>(nk_cp_list_new(nullptr, nullptr, 6, 3)); }},
        {"point array", [] { return static_cast<void*>(nk_sp_array_new(3, 4, 2)); }},
        {"spline without knots",
         [] { return static_cast<void*>(nk_spline_new(3, nullptr, nullptr, 0, 3, 5, 1, 0)); }},
        {"spline with knots",
         [] { return static_cast<void*>(nk_spline_create(2, nullptr, nullptr, 0, 4, 3, 0, 0, 1)); }},
        {"periodic spline with knots",
         [] { return static_cast<void*>(nk_spline_create(2, nullptr, nullptr, 0, 3, 4, -1, 2, 1)); }},
    };
    for (const Case& c : cases) {
        for (long k = 1;; ++k) {
            kt::HeapScope heap;
            heap.heap.fail_at = k;
            void* made = c.make();
            const bool met_failure = heap.heap.allocations >= k;
            // Stricter than sweep: a constructor that met the fault must answer null, even if it
            // could have done without the memory.
            if (met_failure) {
                EXPECT_EQ(made, nullptr) << c.name << " failing allocation " << k;
            } else {
                EXPECT_NE(made, nullptr) << c.name;
            }
            // In the failing rounds made is null, which the free has to accept.
            nk_ob_free(&made);
            EXPECT_TRUE(heap.heap.live.empty()) << c.name << " failing allocation " << k;
            // Leaves the inner loop alone: after a failure, later cases still get their round with
            // k = 1.
            if (!met_failure || ::testing::Test::HasFailure()) break;
        }
    }
}
