#ifndef NK_SRF_POINT_ON_H
#define NK_SRF_POINT_ON_H

// Whether a point lies on a held surface: Newton on the power form from a
// start pair, or from the nearest patches of the holder's quadtree.

#include "Kernel/nk_srf_holder.h"

// A caller's record for one side of the current patch; the kernel copies it.
struct nk_srf_side {
    void* data;
};

struct nk_point_on_side {
    int flag;
    double value;
    nk_srf_side side;
};

struct nk_point_on_result {
    nk_point_on_side u, v;
    int found;
    double uv[2];
    double S[3];
    double distance;  // signed: negative below the normal
};

// Second-order Newton on the held surface from uv: 1 converged foot point, 2
// foot point at the iteration limit, 0 ended on the domain boundary or on a
// one-direction step, -1 singular without a pole to step along (uv kept) or
// an offset not along the normal.
int nk_srf_newton_point(nk_srf_holder* holder, const double* point, double* uv, double* S, double* distance);
// 1 found, 0 not, -1 the depth limit 16; *error set when a split failed.
int nk_srf_tree_point_on(nk_srf_holder* holder, nk_srf_patch* patch, const double* point, double tol,
                         int depth, double* uv, double* S, double* distance, int* error);
// sides: u start, u end, v start, v end, each optional (null array: none).
int nk_srf_point_on_sides(const double* point, nk_srf_holder* holder, double tol,
                          const nk_srf_side* const* sides, nk_point_on_result* result, int* error);
int nk_srf_point_on(const double* point, nk_srf_holder* holder, double tol, nk_point_on_result* result,
                    int* error);

#endif
