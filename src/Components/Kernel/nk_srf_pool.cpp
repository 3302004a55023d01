/*
 * Recycles single-patch surfaces through free lists indexed by the two degrees and the stored
 * coordinate count. Releasing pushes a surface onto its list and obtaining pops one with a fresh
 * box and a unit domain. Pooling happens just while a lock hook is installed; otherwise surfaces
 * are allocated and freed directly. A pooled surface has no box, because that field holds the link
 * to the next entry.
 */
#include "Kernel/nk_pool.h"
#include "Kernel/nk_srf_eval.h"

#include "Kernel/nk_box.h"

namespace {

constexpr int max_degree = NK_POOL_MAX_DEGREE;
constexpr int max_width = NK_POOL_MAX_WIDTH;

// Free lists linked through the surfaces' box fields.
nk_surface* lists[max_degree + 1][max_degree + 1][max_width + 1];
int counts[max_degree + 1][max_degree + 1][max_width + 1];

class pool_lock {
public:
    // Remembers whether the lock was taken, so a hook installed later does not cause an unmatched
    // unlock.
    pool_lock() : on(nk_lock_hook != nullptr) {
        if (on) nk_lock_hook();
    }
    ~pool_lock() {
        if (on && nk_unlock_hook) nk_unlock_hook();
    }
    pool_lock(const pool_lock&) = delete;
    pool_lock& operator=(const pool_lock&) = delete;
    const bool on;
};

// Must hold before the lists or counts are indexed.
bool key(int mu, int mv, int width) {
    return mu >= 0 && mu <= max_degree && mv >= 0 && mv <= max_degree && width >= 0 && width <= max_width;
}

nk_surface* link_of(const nk_surface* s) { return reinterpret_cast<nk_surface*>(s->box); }

// The shape nk_srf_obtain hands out: one span each way whose domain ends
// keep separate knot doubles.
bool one_patch(const nk_surface* s) {
    // nk_srf_obtain writes 0 through the first node and 1 through the last; with a shared double
    // the second write would undo the first.
    return s->nu == 1 && s->nv == 1 && s->node0 && s->noden && s->node0->u != s->noden->u &&
           s->node0->v != s->noden->v;
}

}  // namespace

nk_surface* nk_srf_obtain(int mu, int mv, int ratu, int ratv, int dim) {
    // A rational surface stores one extra coordinate, so dim 3 with weights shares the lists of
    // dim 4 without.
    const int width = dim + (ratu != 0 || ratv != 0 ? 1 : 0);
    nk_surface* s = nullptr;
    {
        pool_lock lock;
        if (lock.on && key(mu, mv, width) && lists[mu][mv][width]) {
            s = lists[mu][mv][width];
            lists[mu][mv][width] = link_of(s);
            --counts[mu][mv][width];
        }
    }
    if (s) {
        // This also overwrites the list link, so the free on failure sees a null box and not
        // another surface.
        s->box = nk_box_obtain(dim);
        if (!s->box) {
            nk_srf_free(&s);
            return nullptr;
        }
        s->dim = dim, s->ratu = ratu, s->ratv = ratv;
        s->attrs = nullptr;
    } else {
        s = nk_srf_new_single(dim, 0, mu, mv, ratu, ratv, 0, 0);
        if (!s) return nullptr;
    }
    *s->node0->u = 0.0, *s->node0->v = 0.0;
    *s->noden->u = 1.0, *s->noden->v = 1.0;
    s->node = s->node0;
    return s;
}

void nk_srf_release(nk_surface** surface) {
    if (!surface || !*surface) return;
    nk_surface* s = *surface;
    const int width = s->dim + (s->ratu != 0 || s->ratv != 0 ? 1 : 0);
    if (one_patch(s) && key(s->mu, s->mv, width)) {
        pool_lock lock;
        if (lock.on && counts[s->mu][s->mv][width] < NK_POOL_SPLINES_PER_LIST) {
            if (s->attrs) nk_attr_free_all(&s->attrs);
            // Box and dimension are saved first, since the box field becomes the link and dim
            // becomes the stored width, while the box must be released under its former dimension.
            nk_box* box = s->box;
            const int former = s->dim;
            s->box = reinterpret_cast<nk_box*>(lists[s->mu][s->mv][width]);
            lists[s->mu][s->mv][width] = s;
            ++counts[s->mu][s->mv][width];
            s->ratu = s->ratv = 0, s->dim = width, s->stype = 0;
            s->formu = s->formv = 0, s->poleu = s->polev = 0;
            if (box) nk_box_release(&box, former);
            *surface = nullptr;
            return;
        }
    }
    // Reached for other shapes, a full list or no hook; the lock is already dropped by then.
    nk_srf_free(surface);
}

int nk_srf_pool_count(int mu, int mv, int width) { return key(mu, mv, width) ? counts[mu][mv][width] : 0; }

void nk_srf_patch_pool_empty() {
    pool_lock lock;
    for (auto& by_mv : lists)
        for (auto& by_width : by_mv)
            for (nk_surface*& head : by_width)
                while (nk_surface* s = head) {
                    head = link_of(s);
                    // The link is cleared before freeing so that the next surface is not taken for
                    // a box.
                    s->box = nullptr;
                    nk_srf_free(&s);
                }
    for (auto& by_mv : counts)
        for (auto& by_width : by_mv)
            for (int& n : by_width) n = 0;
}
