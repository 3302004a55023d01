/*
 * Allocates and frees a cache that holds a tolerance, a length and a circular, doubly linked ring
 * of spans.
 */
#include "Kernel/nk_numerics.h"

nk_arclen_cache* nk_arclen_cache_new(double tol) {
    auto* cache = static_cast<nk_arclen_cache*>(nk_malloc_hook(sizeof(nk_arclen_cache)));
    if (!cache) return nullptr;
    cache->tol = tol;
    cache->length = 0.0;
    cache->first = nullptr;
    return cache;
}

// Without a neighbour the span becomes a ring of one, linked to itself; otherwise it goes in
// directly behind after.
nk_arclen_span* nk_arclen_span_new(nk_arclen_span* after, nk_snode* node) {
    auto* span = static_cast<nk_arclen_span*>(nk_malloc_hook(sizeof(nk_arclen_span)));
    if (!span) return nullptr;
    span->node = node;
    span->length = 0.0;
    if (after) {
        span->prev = after;
        span->next = after->next;
        // The old successor must be relinked before after->next is overwritten.
        after->next->prev = span;
        after->next = span;
    } else {
        span->next = span;
        span->prev = span;
    }
    return span;
}

void nk_arclen_cache_free(nk_arclen_cache** cache) {
    if (!cache || !*cache) return;
    nk_arclen_span* first = (*cache)->first;
    if (first) {
        // The ring has no null end, so first serves as the stop mark and is freed last.
        nk_arclen_span* span = first->next;
        while (span != first) {
            nk_arclen_span* next = span->next;
            void* raw = span;
            nk_free_hook(&raw, sizeof(nk_arclen_span));
            span = next;
        }
        void* raw = first;
        nk_free_hook(&raw, sizeof(nk_arclen_span));
    }
    void* raw = *cache;
    nk_free_hook(&raw, sizeof(nk_arclen_cache));
    *cache = nullptr;
}
