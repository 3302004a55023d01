/*
 * Exercises the attribute list, the destructors of the data it holds, and the temporary block
 * list, with memory taken through the counting heap. A datum belongs to the list once nk_attr_add
 * has answered 1, and to the caller again after nk_attr_take. Tests therefore end by freeing the
 * list and expecting no live block and no size mismatch. fill builds one datum of each destructor
 * kind, first without faults and then with each allocation failing in turn. The release callbacks
 * share the counter releases, which shows how often an evaluator was let go.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_numerics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

int releases = 0;
void release_spline(nk_evaluator*) { ++releases; }
void release_surface(void** slot) {
    ++releases;
    *slot = nullptr;  // a surface's release may clear its slot
}
void evaluate_nothing() {}

// Goes through the hook so that the block is counted. The same size must be given on add or
// destroy, or size_mismatches rises.
void* plain_block(int bytes) {
    void* block = nk_malloc_hook(static_cast<std::size_t>(bytes));
    if (block) std::memset(block, 0, static_cast<std::size_t>(bytes));
    return block;
}

TEST(Attributes, ModesOfAdd) {
    kt::HeapScope scope;
    nk_attr* list = nullptr;
    void* first = plain_block(8);
    void* second = plain_block(8);
    EXPECT_EQ(nk_attr_add(&list, first, 21 + 100, 8, 2), 1);
    // Mode 2 replaces: the first datum is freed, its node stays behind with null, and the new node
    // goes in front.
    EXPECT_EQ(nk_attr_add(&list, second, 21 + 100, 8, 2), 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->data, second);
    EXPECT_EQ(list->next->data, nullptr) << "the older node stays without data";
    EXPECT_EQ(nk_attr_find(&list, 121), second);

    void* third = plain_block(4);
    // Mode 1 gives way to a datum already there and answers 0, so third still belongs to the test
    // and can be added under 7.
    EXPECT_EQ(nk_attr_add(&list, third, 121, 4, 1), 0);
    EXPECT_EQ(list->data, second);
    EXPECT_EQ(nk_attr_add(&list, third, 7, 4, 3), 1);
    EXPECT_EQ(nk_attr_find(&list, 7), third);
    EXPECT_EQ(nk_attr_find(&list, 8), nullptr);

    EXPECT_EQ(nk_attr_take(&list, 99), nullptr);
    // The taken block comes with the duty to free it, here with the same 4 bytes it was added
    // with.
    void* taken = nk_attr_take(&list, 7);
    EXPECT_EQ(taken, third);
    EXPECT_EQ(nk_attr_find(&list, 7), nullptr);
    nk_attr_destroy(&taken, 7, 4);
    EXPECT_EQ(taken, nullptr);

    // Adding the datum that is already in the list moves it; nothing is freed twice.
    EXPECT_EQ(nk_attr_add(&list, second, 121, 8, 2), 1);
    EXPECT_EQ(nk_attr_find(&list, 121), second);

    nk_attr_free_all(&list);
    EXPECT_EQ(list, nullptr);
    nk_attr_free_all(nullptr);
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
    EXPECT_EQ(scope.heap.unknown_frees, 0);

    EXPECT_EQ(nk_alloc_doubles(0), nullptr);
    EXPECT_EQ(nk_interrupted(), 0);
}

// Builds one datum of each destructor kind into the list; answers false when
// memory ran out (what was built is then already freed or in the list).
bool fill(nk_attr** list, nk_evaluator** own) {
    nk_arclen_cache* cache = nk_arclen_cache_new(1e-6);
    if (!cache) return false;
    nk_arclen_span* span = nullptr;
    // A span that cannot be had just ends the chain, and fill goes on with the shorter one.
    for (int i = 0; i < 3; ++i) {
        nk_arclen_span* next = nk_arclen_span_new(span, nullptr);
        if (!next) break;
        span = next;
        if (!cache->first) cache->first = span;
    }
    // A failed add leaves the datum with the caller, which must free it. After a successful one
    // the list frees it, so the later exits return without touching the cache.
    if (nk_attr_add(list, cache, NK_ATTR_ARCLEN, sizeof(nk_arclen_cache), 2) != 1) {
        nk_arclen_cache_free(&cache);
        return false;
    }
    nk_evaluator* evaluator = nk_evaluator_new(nullptr, 0, 0, 1, nullptr, nullptr, evaluate_nothing,
                                               reinterpret_cast<nk_evaluator_fn>(release_spline));
    if (!evaluator) return false;
    *own = evaluator;
    if (nk_attr_add(list, evaluator, NK_ATTR_SPLINE_EVALUATOR, sizeof(nk_evaluator), 2) != 1) {
        void* datum = evaluator;
        nk_spline_evaluator_free(&datum);
        *own = nullptr;
        return false;
    }
    // The 24 extra bytes belong to the same block, so add and destroy must both be given the full
    // sum.
    auto* head = static_cast<nk_revolution_head*>(plain_block(sizeof(nk_revolution_head) + 24));
    if (!head) return false;
    head->row_count = 3;
    // A refused node block leaves null beside a count of 3 or 2. The head is added regardless, so
    // its destructor has to cope with that pair.
    head->row_nodes = static_cast<nk_snode*>(plain_block(3 * sizeof(nk_snode)));
    head->col_count = 2;
    head->col_nodes = static_cast<nk_snode*>(plain_block(2 * sizeof(nk_snode)));
    if (nk_attr_add(list, head, NK_ATTR_REVOLUTION, sizeof(nk_revolution_head) + 24, 2) != 1) {
        void* datum = head;
        nk_attr_destroy(&datum, NK_ATTR_REVOLUTION, sizeof(nk_revolution_head) + 24);
        return false;
    }
    void* plain = plain_block(40);
    if (!plain) return false;
    if (nk_attr_add(list, plain, 33, 40, 0) != 1) {
        nk_attr_destroy(&plain, 33, 40);
        return false;
    }
    return true;
}

TEST(Attributes, FreeAllLeavesNothingLive) {
    kt::HeapScope scope;
    nk_attr* list = nullptr;
    nk_evaluator* own = nullptr;
    releases = 0;
    ASSERT_TRUE(fill(&list, &own));
    // Nine data blocks are built, before the attribute nodes are counted.
    EXPECT_GT(scope.heap.live.size(), 8u);
    nk_attr_free_all(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
    EXPECT_EQ(releases, 1);
}

TEST(Attributes, EveryFailedAllocationLeaksNothing) {
    long total;
    {
        kt::HeapScope scope;
        nk_attr* list = nullptr;
        nk_evaluator* own = nullptr;
        ASSERT_TRUE(fill(&list, &own));
        // A clean run first measures how many allocations there are to fail.
        total = scope.heap.allocations;
        nk_attr_free_all(&list);
    }
    for (long k = 1; k <= total; ++k) {
        kt::HeapScope scope;
        scope.heap.fail_at = k;
        nk_attr* list = nullptr;
        nk_evaluator* own = nullptr;
        // The answer is ignored, since a lost span can still end in true. What matters is that
        // freeing the list, even a partly filled one, leaves nothing.
        fill(&list, &own);
        nk_attr_free_all(&list);
        EXPECT_TRUE(scope.heap.live.empty()) << "failing allocation " << k;
        EXPECT_EQ(scope.heap.size_mismatches, 0) << k;
    }
}

TEST(Attributes, EvaluatorReleasedOnlyByItsOwnSource) {
    kt::HeapScope scope;
    releases = 0;
    nk_evaluator* source = nk_evaluator_new(nullptr, 1, 2, 3, nullptr, nullptr, evaluate_nothing,
                                            reinterpret_cast<nk_evaluator_fn>(release_spline));
    ASSERT_NE(source, nullptr);
    // A record made without a source is its own source, and freeing such a record calls the
    // release; freeing the copy below does not.
    EXPECT_EQ(source->source, source);
    EXPECT_EQ(source->ops[0], evaluate_nothing);
    for (int i = 1; i < NK_EVALUATOR_RELEASE; ++i) EXPECT_EQ(source->ops[i], nullptr);
    nk_evaluator* copy = nk_evaluator_new(nullptr, 1, 2, 3, source, nullptr, evaluate_nothing,
                                          reinterpret_cast<nk_evaluator_fn>(release_spline));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->source, source);
    void* datum = copy;
    nk_spline_evaluator_free(&datum);
    EXPECT_EQ(datum, nullptr);
    EXPECT_EQ(releases, 0);
    datum = source;
    nk_spline_evaluator_free(&datum);
    EXPECT_EQ(releases, 1);

    // A surface's release gets the slot and may clear it; the record is still freed.
    nk_evaluator* surface = nk_evaluator_new(nullptr, 0, 0, 1, nullptr, nullptr, evaluate_nothing,
                                             reinterpret_cast<nk_evaluator_fn>(release_surface));
    nk_attr* list = nullptr;
    ASSERT_EQ(nk_attr_add(&list, surface, NK_ATTR_SRF_EVALUATOR, sizeof(nk_evaluator), 2), 1);
    nk_attr_free_all(&list);
    // One release came from the curve record above and one from this surface record.
    EXPECT_EQ(releases, 2);
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
}

TEST(Attributes, TemporaryBlocksFreedTogether) {
    kt::HeapScope scope;
    nk_temp_block* list = nullptr;
    auto* a = static_cast<double*>(nk_temp_alloc_hook(&list, 3 * sizeof(double)));
    auto* b = static_cast<double*>(nk_temp_alloc_hook(&list, 1000));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % alignof(std::max_align_t), 0u);
    a[2] = 1.0;
    // 1000 bytes hold 125 doubles, so index 124 is the last one.
    b[124] = 2.0;
    nk_temp_free_hook(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(scope.heap.live.empty());
    scope.heap.fail_at = scope.heap.allocations + 1;
    EXPECT_EQ(nk_temp_alloc_hook(&list, 8), nullptr);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
