#ifndef NK_LOOP_CROSS_H
#define NK_LOOP_CROSS_H

// Where parameter-space curves cross a line v = c (or u = c) of a face's
// parameter space, sorted parameter lists to collect the values in, and the
// turning sense of two tangents at a vertex that decides whether a loop
// crosses such a line or only touches it.

struct nk_spline;
struct nk_curve;
struct nk_cp_list;

// Inserts the value in ascending order, before the first node whose value is
// greater or equal (equal values are all kept); creates the one-coordinate
// list when *list is null. A null address drops the value. 0, or -1 when
// memory runs out.
int nk_plist_insert(double value, nk_cp_list** list);
// The same into an existing list; the new count, or -1 when memory runs out.
int nk_plist_insert_sorted(double value, nk_cp_list* list);

// The turn from tangent t1 to t2 about the axis (null: (0, 0, 1)) in dim 2 or
// 3: 0 same direction, 1 or -1 the turning sense, 4 degenerate; for opposite
// tangents 3 without curvature vectors, else the sense from the signed
// curvatures k1 and k2, 2 when they cancel.
int nk_turn_sense(const double* axis, const double* t1, const double* k1, const double* t2, const double* k2,
                  int dim);
// nk_turn_sense of the unit tangents of two curves at two parameters, each
// negated when its reverse flag is set; curvature vectors are taken only for
// opposite tangents. 99 with *error set (1, 2 a tangent failed, 3, 4 a 3D
// tangent leaves the plane of the axis); tangent outputs are optional.
int nk_tangent_turn(const double* axis, int reverse1, double t1, void* curve1, int reverse2, double t2,
                    void* curve2, double* tangent1, double* tangent2, int* error);

// The crossing of a 2D parameter-space spline, monotone in v between its
// ends, with the line v = c: 1 with the crossing's u in *point and its curve
// parameter in *t; 0 when none, with *error 2 for a segment along the line or
// a span crossed more or less than once. The u form exchanges the roles of u
// and v and reports its errors through the error hook (code 7770) as well.
int nk_pcurve_cross_v(double c, nk_spline* spline, double* point, double* t, int* error);
int nk_pcurve_cross_u(double c, nk_spline* spline, double* point, double* t, int* error);

// One closed loop given as its parameter-space curves in order (each curve a
// ring of splines, the loop running from one curve's end into the next one's
// start). Collects where the loop crosses v = c into the sorted crossing
// list, and the ends of runs along the line and vertices that only touch it
// into the touch list (either address may be null, dropping those values);
// at a vertex on the line the loop's arrival and continuation decide. 1 when
// an inserted value lies within a of b (the sweep stops), else 0; *error
// receives a crossing error (2: a segment along the line or a span crossed
// more than once) and the sweep goes on.
int nk_pedge_loop_cross_v(double c, nk_curve* const* pedges, int count, nk_cp_list** crossings,
                          nk_cp_list** touches, double a, double b, int* error);
// The same for the line u = c, collecting v values.
int nk_pedge_loop_cross_u(double c, nk_curve* const* pedges, int count, nk_cp_list** crossings,
                          nk_cp_list** touches, double a, double b, int* error);

#endif
