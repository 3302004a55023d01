#ifndef NK_SRF_ON_H
#define NK_SRF_ON_H

// The surface class's point-on and projection methods.

struct nk_surface;

// 1 when the point lies within tol of the surface (params gets its (u, v)),
// 0 when not, -1 on failure. A point farther than tol from the surface's box
// is refused before any projection; the current node is restored.
int nk_srf_point_on_test(nk_surface* surface, const double* point, double tol, double* params);
// The foot point's (u, v): 0, or -1 when none was found.
int nk_srf_project_slot(nk_surface* surface, const double* point, double* params);

#endif
