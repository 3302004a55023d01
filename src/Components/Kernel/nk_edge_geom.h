#ifndef NK_EDGE_GEOM_H
#define NK_EDGE_GEOM_H

// The geometry behind the trimming-edge operations, on plain surfaces and
// curves: whether two faces meet smoothly along an edge, whether a
// parameter-space line runs along a collapsed side of its surface, and the
// parameter of a parameter-space curve that matches a point of the 3D edge.

struct nk_curve;
struct nk_surface;

// One face's side of an edge: its surface, its parameter-space curve (run
// with -t where the edge has t when reverse is set) and its edge tolerance.
struct nk_edge_side {
    nk_surface* surface;
    nk_curve* pedge;
    int reverse;
    double tol;
};

// 1 when the surfaces of both sides have parallel normals (either sense)
// where the edge begins, where it ends and at its middle; 0 when not; -1
// when a normal or a middle parameter cannot be found. *error is cleared.
int nk_edge_sides_smooth(nk_curve* edge, const nk_edge_side* first, const nk_edge_side* second, int* error);

// For a straight one-span parameter-space line (degree 1, dimension 2) along a
// side of the surface that collapses to a point: that side + 1 (1 v start, 2
// u end, 3 v end, 4 u start), the pole point written (when point is given);
// else 0. With check set the line must run over the side's parameter range
// with its own knots, counter-clockwise round the domain.
int nk_pedge_singular_side(nk_surface* surface, nk_curve* pedge, int check, double* point);

// The parameter of the pedge whose surface point is nearest X, from the start
// parameter *b: X is projected on the surface from the pedge's point at *b
// (at a collapsed side the pedge's own free parameter is kept), then that
// pair onto the pedge; the local result is kept when its surface point lies
// within tol of X, else the global search decides. 0, or -1 on failure.
int nk_pedge_param_at(const double* X, nk_surface* surface, nk_curve* pedge, double tol, double* b);

#endif
