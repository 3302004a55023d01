#ifndef NK_KNOTS_H
#define NK_KNOTS_H

// Knot arrays and the clean-up of a spline whose nodes were given one knot
// double each.

#include "Kernel/nk_spline.h"

// Every knot value of the node list from the first node into array[1 - m]
// onwards (array points at the domain start's slot); the count written.
int nk_spline_knots_to_array(const nk_spline* spline, double* array);
// Shares equal and nearly equal neighbouring knots (tolerance max(1e-10,
// 1e-10 K), K the larger end knot magnitude), keeps node0 and noden at the
// ends of their runs, then nk_spline_fix_knots.
void nk_spline_share_knots(nk_spline* spline);
// Lowers multiplicities above the degree (nodes removed while spans remain)
// and widens gaps below 1e-10 between distinct knots.
void nk_spline_fix_knots(nk_spline* spline);

#endif
