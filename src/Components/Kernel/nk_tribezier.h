#ifndef NK_TRIBEZIER_H
#define NK_TRIBEZIER_H

// A triangular Bezier patch over u >= 0, v >= 0, u + v <= 1: a triangular
// net of control points in Bernstein form, optionally rational in
// homogeneous coordinates. Row r (0 .. d) holds r + 1 points; point e of row
// r, at index r (r + 1) / 2 + e, is the coefficient of w^(d - r) u^(r - e) v^e
// with w = 1 - u - v.

#include "Kernel/nk_class.h"

struct nk_spline;

enum { NK_TRIBEZIER = 19 };

struct nk_tribezier {
    int id;
    double* P;  // owned; dim + rat doubles per point, the weight last
    double box_min[3];
    double box_max[3];
    // Bit fields from the low end: degree (8 bits), dim (4), rat (1), type (8).
    unsigned desc;
};

nk_class_record** nk_tribezier_register(nk_class_record** table);

int nk_tribezier_degree(const nk_tribezier* patch);
int nk_tribezier_dim(const nk_tribezier* patch);
int nk_tribezier_rat(const nk_tribezier* patch);
int nk_tribezier_type(const nk_tribezier* patch);
// Stores each value's low bits in its field.
void nk_tribezier_set(nk_tribezier* patch, int degree, int dim, int rat, int type);
// The number of doubles of the control net.
long nk_tribezier_doubles(const nk_tribezier* patch);

// The curve on the line where barycentric coordinate dir (0 w, 1 u, 2 v)
// equals value, as a Bezier spline over [0, 1 - value]: dir 2 runs from the
// w side toward u, dir 1 from w toward v, dir 0 from u toward v. Written into
// *reuse when that holds a spline, else into a new pooled spline, stored in
// *reuse when reuse is given. Null for a bad dir, a null patch or a value
// outside [-1e-10, 1 - 1e-10].
nk_spline* nk_tribezier_iso(nk_tribezier* patch, double value, int dir, nk_spline** reuse);

#endif
