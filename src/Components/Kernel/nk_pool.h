#ifndef NK_POOL_H
#define NK_POOL_H

// Recycling pools of one-span splines and of boxes, so that span-by-span
// numerics allocate nothing in steady state. The pools are process-wide free
// lists keyed by shape, guarded by nk_lock_hook and nk_unlock_hook; with the
// lock hook removed (null) pooling is off and every obtain builds, every
// release frees. Obtains answer null when memory runs out.

#include "Kernel/nk_spline.h"

enum {
    NK_POOL_MAX_DEGREE = 32,
    NK_POOL_MAX_WIDTH = 4,  // doubles per control point, the weight included
    NK_POOL_SPLINES_PER_LIST = 10,
    NK_POOL_BOXES_PER_LIST = 660,
};

// A clamped one-span spline of domain [0, 1] (knots in two shared doubles)
// with the current node at node0 and uninitialised control points.
nk_spline* nk_spline_obtain(int degree, int rat, int ctype, int dim);
// Gives back a spline from nk_spline_obtain and clears *spline; null does
// nothing. A spline that is no longer one clamped span is freed, not pooled.
void nk_spline_release(nk_spline** spline);

// A box of dim coordinates whose first coordinate carries the empty mark
// (min[0] = 1, max[0] = -1); a reused box keeps its other old values.
nk_box* nk_box_obtain(int dim);
void nk_box_release(nk_box** box, int dim);

// Frees every pooled object, and the cached matrix blocks of nk_sparse.h,
// through the current hooks. Nothing in the kernel calls it; a host may at
// shutdown, and tests do to start clean.
void nk_pools_empty();

// Objects that the pools hold now (for the tests of the limits).
int nk_spline_pool_count(int degree, int width);
int nk_box_pool_count(int dim);

// Process-wide cleanup list of functions that free scratch state kept across
// calls. 0 when the function is listed (already or now), -1 when memory runs
// out. Nothing runs the list unless the host calls nk_run_cleanups, which
// calls every function once and empties the list.
using nk_cleanup_fn = void (*)();
int nk_add_cleanup(nk_cleanup_fn fn);
void nk_run_cleanups();

#endif
