#ifndef NK_SURFACE_GEOM_H
#define NK_SURFACE_GEOM_H

// The surface methods that stand on the surface numerics: one-sided
// evaluation with the span hint, the projective transform, the display of
// iso-curves and borders, copies and iso-curves. The surface class record
// reaches these through its slots.

struct nk_surface;

// Position and derivatives up to nder at (u, v) from side 1 (u and v from
// above), 2 (u from below), 3 (both from below) or 4 (v from below), into
// out by total order (S; Su, Sv; Suu, Suv, Svv; ...). 0, 1 when a derivative
// runs across a knot line of degree 1, -1 for a surface without its domain
// nodes.
int nk_srf_evaluate(double u, double v, nk_surface* surface, int side, int nder, double** out);
// m: dim + 1 rows of dim + 1 doubles acting on (x, 1). 0, -1 for a net
// without points or a polynomial surface whose last row ends in 0.
int nk_srf_transform(nk_surface* surface, double** m);
// The iso-curves at the interior knots, then the four borders.
int nk_srf_display(nk_surface* surface);

// Knot clean-up after filling: every run of more than the degree columns
// (rows) loses columns (rows) by knot removal down to the degree.
void nk_srf_reduce_knots_u(nk_surface* surface);
void nk_srf_reduce_knots_v(nk_surface* surface);

#endif
