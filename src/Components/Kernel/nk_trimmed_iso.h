#ifndef NK_TRIMMED_ISO_H
#define NK_TRIMMED_ISO_H

// Iso-parameter curves of trimmed faces: the surface's iso-curve cut down to
// the pieces between consecutive pairs of a sorted list of crossing values,
// one exact spline per piece.

struct nk_cp_list;
struct nk_curve;
struct nk_surface;

// The pieces of the iso-curve at x (direction 1: fixed v, running along u;
// 0: fixed u, running along v) over the pairs (c1, c2), (c3, c4), .. of the
// sorted one-coordinate list, after clamping its values to the running
// direction's domain (an unpaired last value is ignored, pairs shorter than
// 1e-10 give nothing). A curve of the surface's dimension whose splines come
// in ascending order; null when x lies outside the domain, fewer than two
// values are given, no piece remains or memory runs out.
nk_curve* nk_srf_iso_pieces(int direction, double x, nk_surface* surface, nk_cp_list* crossings);

#endif
