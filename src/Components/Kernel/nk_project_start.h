#ifndef NK_PROJECT_START_H
#define NK_PROJECT_START_H

// Projection of a point onto a spline, a curve or a surface from a known
// start parameter: a local iteration first, the global search when it fails,
// and a result kept on the start's side of the seam of closed objects.

struct nk_surface;

// The foot parameter of the point on a spline or a curve, iterating at most
// limit times (raised to 5) from *t; limit 0 runs the global search only.
// 0 found; -1 no object of a known class; -2 (spline), -3 (curve) or -4
// (other classes) not found, -5, -6 the same without a local attempt. *t
// holds the last tried value on failure.
int nk_curve_project(void* obj, const double* point, int limit, double* t);

struct nk_srf_project_request;
using nk_srf_project_fn = int (*)(nk_srf_project_request* request, const double* point, double* uv);

struct nk_srf_project_request {
    nk_srf_project_fn local;
    nk_srf_project_fn global;
    nk_surface* surface;
};

// Newton from the pair over the whole surface; non-zero when converged.
int nk_srf_project_local_cb(nk_srf_project_request* request, const double* point, double* uv);
// The global foot point search; non-zero when found.
int nk_srf_project_global_cb(nk_srf_project_request* request, const double* point, double* uv);

// The foot pair of the point from the start pair in uv: -1 failure, 0 found,
// 1 to 4 found on a collapsed side (u start, v end, u end, v start).
int nk_srf_project_start(nk_srf_project_request* request, const double* point, int limit, double* uv);

#endif
