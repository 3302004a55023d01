#ifndef KERNEL_SPLINE_SUPPORT_H
#define KERNEL_SPLINE_SUPPORT_H

// Splines built from plain knot and point tables, and an independent
// Cox-de Boor evaluator of the same curves for the tests and the benchmark.

#include "Kernel/nk_spline.h"

#include <vector>

namespace kt {

// knots: the n + 2m - 1 values carried by the nodes; equal consecutive values
// share one double. points: m + n rows of dim (+ 1 when rat != 0) values.
nk_spline* make_spline(int dim, int m, const std::vector<double>& knots,
                       const std::vector<std::vector<double>>& points, int rat = 0, int form = 0);

// Position and derivatives up to order k at x by the recursive basis
// functions, from the span [knots[c], knots[c + 1]) of the node list
// (c = the index of the span's start node).
std::vector<std::vector<double>> reference_eval(int dim, int m, const std::vector<double>& knots,
                                                const std::vector<std::vector<double>>& points, int rat,
                                                double x, int c, int k);

// Global operator new calls of the test program so far.
long global_allocations();

}  // namespace kt

#endif
