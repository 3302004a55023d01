#ifndef NK_SPLIT_H
#define NK_SPLIT_H

// Structural changes of splines that keep the curve: raising the degree by
// one and cutting a spline in two at a parameter. Degrees up to 32 and up to
// 24 doubles per control point are served; larger splines are refused.

#include "Kernel/nk_spline.h"

enum {
    NK_SPLIT_MAX_DEGREE = 32,
    NK_SPLIT_MAX_WIDTH = 24,
};

// A new spline of degree m + 1 describing the same curve (the source is
// unchanged); null for null, oversized input or when memory runs out.
nk_spline* nk_spline_elevate_degree(nk_spline* spline);

// Cuts at t: the part before t as a new spline linked in front of the spline,
// which keeps the part after t. Null when t is at or before the domain start
// (or on failure, the spline then unchanged); the spline itself when t is at
// or beyond the domain end (ends clamped).
nk_spline* nk_spline_split(nk_spline* spline, double t);

#endif
