#ifndef NK_SPLIT_FLAT_H
#define NK_SPLIT_FLAT_H

// Splines as plain tables, shared by the structural operations.

#include "Kernel/nk_spline.h"

#include <vector>

namespace nk_flat {

// A spline as plain tables: the node knots (n + 2m - 1) and the n + m
// control points in homogeneous form, w doubles each.
struct Flat {
    int dim = 0, m = 0, rat = 0, w = 0;
    std::vector<double> U;
    std::vector<double> P;
    int count() const { return static_cast<int>(P.size()) / w; }
    double* point(int i) { return P.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(w); }
};

// Fills f from the spline; false for splines too wide or malformed.
bool flatten(nk_spline* s, Flat& f);
// A new unlinked spline of form -2 with its box out of date; null when memory runs out.
nk_spline* build(const Flat& f, int ctype);
// The homogeneous blossom of the piece on node span c at x[0..m-1].
void blossom(const Flat& f, int c, const double* x, double* out);

}  // namespace nk_flat

#endif
