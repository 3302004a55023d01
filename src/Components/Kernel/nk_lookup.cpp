/*
 * Answers questions about a spline's node list, moves its current node to the span that holds a
 * parameter, and sorts indices by key with a heap. Zero-length spans are recognised by
 * neighbouring nodes that share a knot pointer, not by comparing knot values, so equal knots must
 * be shared beforehand. nk_spline_locate writes spline->node; the queries above it change nothing.
 */
#include "Kernel/nk_lookup.h"

#include <cmath>

nk_snode* nk_spline_last_node(const nk_spline* spline) {
    if (!spline) return nullptr;
    nk_snode* node = spline->noden ? spline->noden : spline->node0;
    while (node && node->next) node = node->next;
    return node;
}

double* nk_spline_last_cv(const nk_spline* spline) {
    if (!spline || !spline->noden) return nullptr;
    nk_snode* node = spline->noden;
    for (int i = 0; i < spline->m - 1 && node; ++i) node = node->next;
    return node ? node->Pw : nullptr;
}

int nk_spline_count_spans(const nk_spline* spline) {
    if (!spline) return 0;
    if (spline->n < 2) return spline->n;
    if (!spline->node0 || spline->node0 == spline->noden) return 0;
    int count = 0;
    for (nk_snode* node = spline->node0; node && node != spline->noden; node = node->next)
        if (node->next && node->next->t != node->t) ++count;
    return count;
}

// The search begins at the current span, so nearby lookups are short. On a knot the answer depends
// on that start: with knots 0, 1, 2 and t = 1, the first span stays current if it was, and so does
// the second.
int nk_spline_locate(double t, nk_spline* spline) {
    if (!spline || !spline->node0 || !spline->noden) return 0;
    nk_snode* node0 = spline->node0;
    nk_snode* noden = spline->noden;
    nk_snode* current = spline->node ? spline->node : node0;
    if (current == noden && current->prev) current = current->prev;
    double t0 = *node0->t, tn = *noden->t;
    // On a domain [0, 4], t = 9.5 drops by floor(5.5 / 4) = 1 period to 5.5, and the loop takes
    // the last one to 1.5.
    if (nk_spline_form(spline) == 2 && tn > t0) {
        double period = tn - t0;
        // Whole periods at once, then the last steps one by one as specified.
        if (t < t0) t += std::floor((t0 - t) / period) * period;
        if (t > tn) t -= std::floor((t - tn) / period) * period;
        while (t < t0) t += period;
        while (t > tn) t -= period;
    }
    nk_snode* start = current;
    if (!start->next || !start->prev || start->next->t == start->t) start = node0;
    if (start == noden) start = noden->prev ? noden->prev : node0;
    if (start->next && *start->next->t < t) {
        nk_snode* node = start->next;
        while (node != noden && *node->t < t) node = node->next;
        spline->node = node->prev;
        return *node->t >= t ? 1 : 0;
    }
    for (nk_snode* node = start;; node = node->prev) {
        if (*node->t <= t) {
            spline->node = node;
            return 1;
        }
        if (node == node0 || !node->prev) break;
    }
    spline->node = node0;
    return 0;
}

namespace {

template <typename Key>
void sift_down(const Key* keys, int* index, int root, int end) {
    // Lets the entry at root sink below larger children until index[0] to index[end - 1] form a
    // heap by key again.
    for (;;) {
        int child = 2 * root + 1;
        if (child >= end) return;
        if (child + 1 < end && keys[index[child + 1]] > keys[index[child]]) ++child;
        if (!(keys[index[child]] > keys[index[root]])) return;
        int swap = index[root];
        index[root] = index[child];
        index[child] = swap;
        root = child;
    }
}

template <typename Key>
void heap_sort_index(const Key* keys, int* index, int n) {
    if (n < 1) return;
    for (int i = 0; i < n; ++i) index[i] = i;
    for (int i = n / 2 - 1; i >= 0; --i) sift_down(keys, index, i, n);
    // The largest remaining key goes to the end of the shrinking heap: keys {5, 2, 9} leave index
    // {1, 0, 2}.
    for (int end = n - 1; end > 0; --end) {
        int swap = index[0];
        index[0] = index[end];
        index[end] = swap;
        sift_down(keys, index, 0, end);
    }
}

}  // namespace

void nk_sort_index_double(const double* keys, int* index, int n) { heap_sort_index(keys, index, n); }
void nk_sort_index_int(const std::int32_t* keys, int* index, int n) { heap_sort_index(keys, index, n); }
