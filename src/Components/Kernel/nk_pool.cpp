/*
 * Recycles one-span splines and boxes through free lists, so that repeated obtain and release
 * calls need no new memory. A release pushes the object on the list of its shape and an obtain
 * pops it and resets its fields; both fall back to the ordinary build and free routines when a
 * list can't serve. Splines are keyed by degree and doubles per control point, boxes by dimension,
 * and a pooled spline gives its box to the box lists. The free lists are changed with the kernel
 * lock held, while building happens outside it. The cleanup list at the end is a separate queue of
 * functions.
 */
#include "Kernel/nk_pool.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_sparse.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_surface.h"

#include <cstring>

namespace {

// Free lists: a pooled spline links through its next field, a pooled box
// through the first word of its minimum array.
nk_spline* spline_lists[NK_POOL_MAX_DEGREE + 1][NK_POOL_MAX_WIDTH + 1];
// Must match the list lengths: a push and its increment share one lock scope, and release compares
// the count with the limit instead of walking the list.
int spline_counts[NK_POOL_MAX_DEGREE + 1][NK_POOL_MAX_WIDTH + 1];
nk_box* box_lists[NK_POOL_MAX_WIDTH + 1];
int box_counts[NK_POOL_MAX_WIDTH + 1];

struct cleanup_node {
    nk_cleanup_fn fn;
    cleanup_node* next;
};
cleanup_node* cleanup_head = nullptr;
cleanup_node* cleanup_tail = nullptr;

static_assert(sizeof(nk_box*) <= sizeof(double), "a box link must fit in a double");

// Holds the kernel lock for a scope; pooling is on only while a lock hook is
// installed, and unlock is called only when it is installed too.
class pool_lock {
public:
    pool_lock() : on(nk_lock_hook != nullptr) {
        if (on) nk_lock_hook();
    }
    ~pool_lock() {
        if (on && nk_unlock_hook) nk_unlock_hook();
    }
    pool_lock(const pool_lock&) = delete;
    pool_lock& operator=(const pool_lock&) = delete;
    // Sampled once at construction, so one scope keeps a single answer on whether pooling is on.
    const bool on;
};

// Has to pass before the arrays are indexed; width counts the weight.
bool spline_key(int degree, int width) {
    return degree >= 0 && degree <= NK_POOL_MAX_DEGREE && width >= 0 && width <= NK_POOL_MAX_WIDTH;
}

// The link is copied as bytes because the storage is declared as doubles. It overwrites min[0], so
// a popped box needs that coordinate written again.
nk_box* box_link(const nk_box* box) {
    nk_box* next;
    std::memcpy(&next, box->min, sizeof next);
    return next;
}

void set_box_link(nk_box* box, nk_box* next) { std::memcpy(box->min, &next, sizeof next); }

// The shape nk_spline_obtain hands out: one span of the same degree whose
// domain ends share no knot double. Knot insertion or splitting changes the
// span count, which is what a caller may have done to a scratch spline.
bool one_clamped_span(const nk_spline* s) {
    if (s->n != 1 || !s->node0 || !s->node0->t || !s->node0->Pw) return false;
    // Degree 0 has a single node and therefore no end node. From degree 1 on, the end node must
    // directly follow node0.
    if (s->m == 0) return !s->node0->next && !s->noden;
    return s->noden && s->noden == s->node0->next && s->noden->t && s->noden->t != s->node0->t;
}

// Box list operations with the lock held.
nk_box* pop_box(int dim) {
    if (dim < 0 || dim > NK_POOL_MAX_WIDTH || !box_lists[dim]) return nullptr;
    nk_box* box = box_lists[dim];
    box_lists[dim] = box_link(box);
    --box_counts[dim];
    return box;
}

bool push_box(nk_box* box, int dim) {
    // Dimension 0 is refused because the link needs one double in min. That leaves list 0 empty,
    // so pop_box(0) gives null.
    if (dim < 1 || dim > NK_POOL_MAX_WIDTH || box_counts[dim] >= NK_POOL_BOXES_PER_LIST || !box->min ||
        !box->max)
        return false;
    set_box_link(box, box_lists[dim]);
    box_lists[dim] = box;
    ++box_counts[dim];
    return true;
}

// Closes the gap between the neighbours and leaves the spline as a ring of one. Release needs this
// before it reuses next as the list link, or the neighbours would still point at a pooled or freed
// spline.
void unlink_spline(nk_spline* s) {
    if (s->next && s->next != s) s->next->prev = s->prev;
    if (s->prev && s->prev != s) s->prev->next = s->next;
    s->next = s->prev = s;
}

// A new one-span spline with its two knot doubles, or null.
nk_spline* build_spline(int degree, int rat, int ctype, int dim) {
    nk_spline* s = nk_spline_new(dim, nullptr, nullptr, ctype, degree, 1, rat, 0);
    if (!s) return nullptr;
    double* start = nk_alloc_doubles(1);
    if (!start) {
        nk_spline_free(&s);
        return nullptr;
    }
    // The start node and the nodes before it share one double, as the end node and its followers
    // do below. One write through node0 or noden then moves the whole clamped end.
    for (nk_snode* p = s->node0; p; p = p->prev) p->t = start;
    if (degree >= 1) {
        double* end = nk_alloc_doubles(1);
        if (!end || !s->noden) {
            nk_free_doubles(&end, 1);
            nk_spline_free(&s);
            return nullptr;
        }
        for (nk_snode* p = s->noden; p; p = p->next) p->t = end;
    }
    return s;
}

}  // namespace

nk_spline* nk_spline_obtain(int degree, int rat, int ctype, int dim) {
    // A rational spline of dim 3 and a plain one of dim 4 both have width 4 and share a list,
    // which is why rat, dim and ctype are set again after a pop.
    int width = dim + (rat != 0 ? 1 : 0);
    nk_spline* s = nullptr;
    nk_box* box = nullptr;
    {
        pool_lock lock;
        if (lock.on && spline_key(degree, width) && spline_lists[degree][width]) {
            s = spline_lists[degree][width];
            spline_lists[degree][width] = s->next;
            --spline_counts[degree][width];
            // Taken in the same lock scope, and by dim rather than width, since the box was listed
            // under its spline's dim.
            box = pop_box(dim);
        }
    }
    if (s) {
        // Until here next was the free list link; the spline leaves as a ring of one.
        s->next = s->prev = s;
        s->rat = rat, s->dim = dim, s->ctype = ctype;
        s->attrs = nullptr;
        s->box = box ? box : nk_box_new(dim);
        if (!s->box) {
            // Memory ran out: the spline goes back rather than out without its box.
            nk_spline_release(&s);
            return nullptr;
        }
        s->box->min[0] = 1.0;
        s->box->max[0] = -1.0;
    } else {
        s = build_spline(degree, rat, ctype, dim);
        if (!s) return nullptr;
    }
    *s->node0->t = 0.0;
    if (degree >= 1) *s->noden->t = 1.0;
    s->node = s->node0;
    return s;
}

void nk_spline_release(nk_spline** spline) {
    if (!spline || !*spline) return;
    nk_spline* s = *spline;
    int width = s->dim + (s->rat != 0 ? 1 : 0);
    if (s->attrs) nk_attr_free_all(&s->attrs);
    nk_box* box = nullptr;
    // The box must be listed or freed under this dimension, but s->dim is overwritten when the
    // spline is pooled. For a rational spline of dim 3, s->dim becomes 4 while its box goes to
    // list 3.
    int former = s->dim;
    bool pooled = false;
    {
        pool_lock lock;
        // The key test comes first because the count lookup after it indexes with the same values.
        if (lock.on && spline_key(s->m, width) && spline_counts[s->m][width] < NK_POOL_SPLINES_PER_LIST &&
            one_clamped_span(s)) {
            nk_spline_generation_advance();
            unlink_spline(s);
            box = s->box;
            s->box = nullptr;
            s->next = spline_lists[s->m][width];
            s->prev = nullptr;
            spline_lists[s->m][width] = s;
            ++spline_counts[s->m][width];
            // Folding the weight into dim keeps the width sum unchanged, 3 + 1 becoming 4 + 0, so
            // a later free of the pooled spline still sees its full width.
            s->rat = 0, s->dim = width, s->ctype = 0, s->form = 0;
            *spline = nullptr;
            pooled = true;
            // push_box works under the lock already held; nk_box_release would call the lock hook
            // a second time.
            if (box && push_box(box, former)) box = nullptr;
        }
    }
    if (pooled) {
        // Holds a box only when its list refused it, and frees it after the lock is released.
        nk_box_free(&box, former);
        return;
    }
    unlink_spline(s);
    nk_spline_free(spline);
}

nk_box* nk_box_obtain(int dim) {
    nk_box* box = nullptr;
    {
        pool_lock lock;
        if (lock.on) box = pop_box(dim);
    }
    if (!box) box = nk_box_new(dim);
    if (!box) return nullptr;
    box->min[0] = 1.0;
    box->max[0] = -1.0;
    return box;
}

// The caller must pass the dimension the box was made with: it picks the list, and a later obtain
// of that dimension gets this box.
void nk_box_release(nk_box** box, int dim) {
    if (!box || !*box) return;
    {
        pool_lock lock;
        if (lock.on && push_box(*box, dim)) {
            *box = nullptr;
            return;
        }
    }
    nk_box_free(box, dim);
}

void nk_pools_empty() {
    nk_mat_cache_empty();
    // Pooled one-patch surfaces first: freeing them hands their nodes to the net recycler.
    nk_srf_patch_pool_empty();
    nk_srf_pool_empty();
    pool_lock lock;
    // Runs whether or not a lock hook is installed, so objects pooled before the hook was removed
    // are freed too.
    for (int m = 0; m <= NK_POOL_MAX_DEGREE; ++m) {
        for (int w = 0; w <= NK_POOL_MAX_WIDTH; ++w) {
            while (nk_spline* s = spline_lists[m][w]) {
                spline_lists[m][w] = s->next;
                s->next = s->prev = s;
                nk_spline_free(&s);
            }
            spline_counts[m][w] = 0;
        }
    }
    for (int d = 0; d <= NK_POOL_MAX_WIDTH; ++d) {
        while (nk_box* box = box_lists[d]) {
            // The link lies inside the box, so it is read before the box is freed.
            box_lists[d] = box_link(box);
            nk_box_free(&box, d);
        }
        box_counts[d] = 0;
    }
}

int nk_spline_pool_count(int degree, int width) {
    pool_lock lock;
    return spline_key(degree, width) ? spline_counts[degree][width] : 0;
}

int nk_box_pool_count(int dim) {
    pool_lock lock;
    return dim >= 0 && dim <= NK_POOL_MAX_WIDTH ? box_counts[dim] : 0;
}

// Appends at the tail, so the functions run in the order they were listed. A function already
// present takes no second node.
int nk_add_cleanup(nk_cleanup_fn fn) {
    for (cleanup_node* node = cleanup_head; node; node = node->next)
        if (node->fn == fn) return 0;
    auto* node = static_cast<cleanup_node*>(nk_malloc_hook(sizeof(cleanup_node)));
    if (!node) return -1;
    node->fn = fn;
    node->next = nullptr;
    if (cleanup_tail)
        cleanup_tail->next = node;
    else
        cleanup_head = node;
    cleanup_tail = node;
    return 0;
}

void nk_run_cleanups() {
    // Detached first: a cleanup may list itself again.
    cleanup_node* node = cleanup_head;
    cleanup_head = cleanup_tail = nullptr;
    while (node) {
        // Read before the call because the node is freed afterwards. A function that lists itself
        // again lands on the new list and isn't called again in this run.
        cleanup_node* next = node->next;
        if (node->fn) node->fn();
        void* raw = node;
        nk_free_hook(&raw, sizeof(cleanup_node));
        node = next;
    }
}
