/*
 * Exercises the pools that keep released splines and boxes for reuse, and the list of cleanup
 * functions. Tests obtain an object, release it and look at the pool counts, at pointer identity
 * and at a counting heap to tell reuse from freeing. The pools and the lock hooks are global
 * state, so the `Pools` fixture empties the pools around each of its tests and `LockHooks` puts
 * the hooks back. A pooled object is still allocated, so the pools must be emptied before a heap
 * is expected to be empty.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"

#include <gtest/gtest.h>

#include <vector>

namespace pool_test {
namespace {

// Knot values from the first node, and how many distinct knot doubles carry them.
std::vector<double> knot_values(const nk_spline* s, int* distinct) {
    std::vector<double> values;
    *distinct = 0;
    // Coincident knots can share one double, so distinct counts changes of the pointer and not of
    // the value. For 0, 0, 0, 1, 1, 1 held in two doubles it gives 2.
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
        values.push_back(*node->t);
        if (!node->prev || node->prev->t != node->t) ++*distinct;
    }
    return values;
}

// Empties the pools before a heap scope starts and before it ends, so that the
// scope sees only its own blocks.
class Pools : public ::testing::Test {
protected:
    void SetUp() override { nk_pools_empty(); }
    void TearDown() override { nk_pools_empty(); }
};

int lock_calls = 0, unlock_calls = 0;
void counting_lock() { ++lock_calls; }
void counting_unlock() { ++unlock_calls; }

// Swaps the lock hooks for the scope of the object.
struct LockHooks {
    // The old hooks are saved in the initialiser list, before the body overwrites them. The
    // counters restart with each object, so counts must be checked before another one is made.
    LockHooks(nk_lock_fn lock, nk_lock_fn unlock) : old_lock(nk_lock_hook), old_unlock(nk_unlock_hook) {
        nk_lock_hook = lock;
        nk_unlock_hook = unlock;
        lock_calls = unlock_calls = 0;
    }
    ~LockHooks() {
        nk_lock_hook = old_lock;
        nk_unlock_hook = old_unlock;
    }
    nk_lock_fn old_lock, old_unlock;
};

TEST_F(Pools, ReleasedSplineComesBackClampedOnUnitDomain) {
    kt::HeapScope scope;
    nk_spline* s = nk_spline_obtain(3, 0, 0, 3);
    ASSERT_NE(s, nullptr);
    // Kept because release clears the caller's pointer; it later proves that the same spline came
    // back.
    nk_spline* first = s;
    // A caller moves the domain and the cursor; the pool restores both.
    *s->node0->t = 5.0;
    *s->noden->t = 7.0;
    s->node = s->noden;
    nk_spline_release(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(nk_spline_pool_count(3, 3), 1);
    s = nk_spline_obtain(3, 0, 0, 3);
    EXPECT_EQ(s, first);
    int distinct = 0;
    // The writes to 5 and 7 each moved three knots at once through their shared double, and both
    // ends must be back at 0 and 1 with the sharing intact.
    EXPECT_EQ(knot_values(s, &distinct), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(distinct, 2);
    EXPECT_EQ(s->node, s->node0);
    EXPECT_EQ(s->n, 1);
    EXPECT_EQ(s->dim, 3);
    EXPECT_EQ(s->rat, 0);
    // A spline on its own forms a ring of one. Its box is present but marked as not set, so
    // nothing of an earlier use remains.
    EXPECT_EQ(s->next, s);
    ASSERT_NE(s->box, nullptr);
    EXPECT_FALSE(nk_box_is_set(s->box));
    nk_spline_release(&s);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
    EXPECT_EQ(scope.heap.unknown_frees, 0);
}

// With degree 0 a clamped end needs a single knot, so the list is one node without neighbours.
TEST_F(Pools, DegreeZeroIsOneNodeAtZero) {
    nk_spline* s = nk_spline_obtain(0, 0, 0, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->node0->next, nullptr);
    EXPECT_EQ(s->node0->prev, nullptr);
    EXPECT_EQ(*s->node0->t, 0.0);
    nk_spline_release(&s);
}

TEST_F(Pools, TheEleventhReleaseOfOneKeyFrees) {
    kt::HeapScope scope;
    std::vector<nk_spline*> taken;
    // All eleven are held at once, since a release in between would let the next obtain return the
    // same spline.
    for (int i = 0; i < 11; ++i) taken.push_back(nk_spline_obtain(2, 0, 0, 2));
    for (int i = 0; i < 10; ++i) nk_spline_release(&taken[static_cast<std::size_t>(i)]);
    EXPECT_EQ(nk_spline_pool_count(2, 2), 10);
    std::size_t live = scope.heap.live.size();
    nk_spline_release(&taken[10]);
    EXPECT_EQ(taken[10], nullptr);
    EXPECT_EQ(nk_spline_pool_count(2, 2), 10);
    // The pool is full at ten, so this release gives memory back to the heap, and the caller's
    // pointer is still cleared.
    EXPECT_LT(scope.heap.live.size(), live);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST_F(Pools, KeysAreDegreeAndValuesPerPoint) {
    kt::HeapScope scope;
    // A rational 3D spline and a polynomial 4D one store four values a point.
    nk_spline* rational = nk_spline_obtain(2, 1, 0, 3);
    nk_spline* kept = rational;
    nk_spline_release(&rational);
    EXPECT_EQ(nk_spline_pool_count(2, 4), 1);
    nk_spline* poly = nk_spline_obtain(2, 0, 0, 4);
    EXPECT_EQ(poly, kept);
    EXPECT_EQ(poly->rat, 0);
    EXPECT_EQ(poly->dim, 4);
    nk_spline_release(&poly);

    struct Case {
        int degree, rat, dim;
    };
    // Five values a point (a rational 4D spline) and degree 33 are never pooled.
    for (Case c : {Case{2, 1, 4}, Case{33, 0, 2}}) {
        SCOPED_TRACE(c.degree);
        // An unchanged number of live blocks shows that the release freed all that the obtain had
        // allocated.
        std::size_t live = scope.heap.live.size();
        nk_spline* s = nk_spline_obtain(c.degree, c.rat, 0, c.dim);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m, c.degree);
        nk_spline_release(&s);
        EXPECT_EQ(scope.heap.live.size(), live);
    }
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

TEST_F(Pools, ASplineOfAnotherShapeIsFreedNotPooled) {
    // Degree and values per point match a pooled key, yet the spline is not of the clamped form
    // that obtain hands out, so keeping it would break what the next caller expects.
    nk_spline* s = nk_spline_create(2, nullptr, nullptr, 0, 2, 3, 0, 0, 1);
    nk_spline_release(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(nk_spline_pool_count(2, 2), 0);
}

TEST_F(Pools, BoxesComeBackMarkedEmptyUpToTheirLimit) {
    kt::HeapScope scope;
    nk_box* box = nk_box_obtain(3);
    ASSERT_NE(box, nullptr);
    box->min[0] = 5, box->max[0] = 7;
    nk_box* kept = box;
    nk_box_release(&box, 3);
    EXPECT_EQ(box, nullptr);
    box = nk_box_obtain(3);
    EXPECT_EQ(box, kept);
    // A minimum above the maximum marks the box as empty.
    EXPECT_EQ(box->min[0], 1.0);
    EXPECT_EQ(box->max[0], -1.0);
    nk_box_release(&box, 3);

    std::vector<nk_box*> boxes;
    // Takes one box more than the list holds, all before the first release, so that they are
    // distinct and the last one released has to be freed.
    for (int i = 0; i < NK_POOL_BOXES_PER_LIST + 1; ++i) boxes.push_back(nk_box_obtain(2));
    for (nk_box*& b : boxes) nk_box_release(&b, 2);
    EXPECT_EQ(nk_box_pool_count(2), NK_POOL_BOXES_PER_LIST);
    // Wider boxes are not pooled.
    nk_box* wide = nk_box_obtain(5);
    nk_box_release(&wide, 5);
    EXPECT_EQ(wide, nullptr);
    EXPECT_EQ(nk_box_pool_count(5), 0);
    nk_pools_empty();
    EXPECT_TRUE(scope.heap.live.empty());
}

// A null lock hook switches pooling off. Each round must therefore allocate again and end with an
// empty heap, and the unlock hook is never called without a lock.
TEST_F(Pools, WithoutALockHookEveryObtainBuildsAndEveryReleaseFrees) {
    kt::HeapScope scope;
    LockHooks hooks(nullptr, counting_unlock);
    for (int round = 0; round < 3; ++round) {
        long before = scope.heap.allocations;
        nk_spline* s = nk_spline_obtain(3, 0, 0, 3);
        nk_box* b = nk_box_obtain(3);
        EXPECT_GT(scope.heap.allocations, before);
        nk_spline_release(&s);
        nk_box_release(&b, 3);
        EXPECT_TRUE(scope.heap.live.empty());
    }
    EXPECT_EQ(nk_spline_pool_count(3, 3), 0);
    EXPECT_EQ(nk_box_pool_count(3), 0);
    EXPECT_EQ(unlock_calls, 0);
}

TEST_F(Pools, LockAndUnlockPairUp) {
    LockHooks hooks(counting_lock, counting_unlock);
    nk_spline* s = nk_spline_obtain(1, 0, 0, 2);
    nk_spline_release(&s);
    nk_box* b = nk_box_obtain(2);
    nk_box_release(&b, 2);
    EXPECT_GT(lock_calls, 0);
    EXPECT_EQ(lock_calls, unlock_calls);
    // A lock hook without an unlock hook is still a lock: pooling stays on.
    LockHooks lock_only(counting_lock, nullptr);
    nk_spline* t = nk_spline_obtain(1, 0, 0, 2);
    nk_spline_release(&t);
    EXPECT_EQ(nk_spline_pool_count(1, 2), 1);
}

TEST_F(Pools, RunningOutOfMemoryFailsTheObtain) {
    // Lets the first allocation fail, then the second, and so on, until the obtain needs fewer
    // allocations than fail_at and succeeds. Every failed attempt must have freed what it had
    // already allocated.
    for (long fail_at = 1;; ++fail_at) {
        kt::HeapScope scope;
        scope.heap.fail_at = fail_at;
        nk_spline* s = nk_spline_obtain(3, 1, 0, 2);
        if (s) {
            EXPECT_GT(fail_at, 1);
            nk_spline_release(&s);
            nk_pools_empty();
            EXPECT_TRUE(scope.heap.live.empty());
            break;
        }
        EXPECT_TRUE(scope.heap.live.empty()) << fail_at;
    }
}

// A counting heap must not be handed blocks of the heap before it, nor leave its own in the pools after it:
// it would drop the first unfreed and free the second under the pools.
TEST_F(Pools, AHeapScopeSeesOnlyItsOwnBlocks) {
    nk_spline* before = nk_spline_obtain(3, 0, 0, 3);
    ASSERT_NE(before, nullptr);
    nk_spline_release(&before);
    {
        kt::HeapScope scope;
        nk_spline* s = nk_spline_obtain(3, 0, 0, 3);
        ASSERT_NE(s, nullptr);
        // The spline pooled before the scope has the same key, so a non-empty heap shows that
        // starting the scope emptied the pools and a new one was built.
        EXPECT_FALSE(scope.heap.live.empty());
        nk_spline_release(&s);
        EXPECT_EQ(nk_spline_pool_count(3, 3), 1);
        nk_pools_empty();
        EXPECT_TRUE(scope.heap.live.empty());
        EXPECT_EQ(scope.heap.unknown_frees, 0);
        // Left in the pool on purpose: the end of the scope has to empty it, which the zero counts
        // below confirm.
        s = nk_spline_obtain(2, 1, 0, 2);
        nk_spline_release(&s);
        EXPECT_EQ(nk_spline_pool_count(2, 3), 1);
    }
    EXPECT_EQ(nk_spline_pool_count(2, 3), 0);
    EXPECT_EQ(nk_box_pool_count(2), 0);
    // Uses the same key as the spline left behind. A stale pool entry would hand out memory that
    // is gone, and the write to its knot would touch it.
    nk_spline* after = nk_spline_obtain(2, 1, 0, 2);
    ASSERT_NE(after, nullptr);
    *after->node0->t = 0.5;
    nk_spline_release(&after);
}

int cleanup_calls = 0;
void count_cleanup() { ++cleanup_calls; }

TEST(Cleanups, ListedOnceAndRunOnce) {
    // Runs whatever earlier code has listed, so that only this test's function counts below.
    nk_run_cleanups();
    kt::HeapScope scope;
    cleanup_calls = 0;
    EXPECT_EQ(nk_add_cleanup(count_cleanup), 0);
    // Adding a function again succeeds without listing it twice. Running the list also clears it,
    // so the second run calls nothing and no memory of the list remains.
    EXPECT_EQ(nk_add_cleanup(count_cleanup), 0);
    nk_run_cleanups();
    EXPECT_EQ(cleanup_calls, 1);
    nk_run_cleanups();
    EXPECT_EQ(cleanup_calls, 1);
    EXPECT_TRUE(scope.heap.live.empty());
}

}  // namespace
}  // namespace pool_test
