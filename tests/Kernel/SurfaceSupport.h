#ifndef KERNEL_SURFACE_SUPPORT_H
#define KERNEL_SURFACE_SUPPORT_H

// Surfaces built from plain knot and point tables for the tests and the
// benchmark, and readers of a net's knot runs by pointer identity.

#include "Kernel/nk_surface.h"

#include <cmath>
#include <utility>
#include <vector>

namespace kt {

// uk: the 2 mu + nu - 1 column knots, vk the row knots. With share set, equal
// neighbouring values share one double; otherwise every column and row gets a
// double of its own (a net as a converter fills it); null when memory runs
// out. points: (mv + nv) rows
// from node0 upward of (mu + nu) points of dim (+ 1 when rat != 0) values.
nk_surface* make_surface(int dim, int mu, int mv, const std::vector<double>& uk,
                         const std::vector<double>& vk,
                         const std::vector<std::vector<std::vector<double>>>& points, int rat = 0,
                         bool share = true);

// A grid of distinct points: point (i, j) = (i, j, sin(i + 2 j), ...) plus a
// weight when rat != 0 (1 + (i + j) % 3 / 4, the coordinates multiplied by it
// for rat -1).
std::vector<std::vector<std::vector<double>>> grid_points(int cols, int rows, int dim, int rat = 0);
// The same grid laid flat (coordinates past the second constant), so that
// nets of degree 1 or with full interior knots have no creases.
std::vector<std::vector<std::vector<double>>> flat_grid_points(int cols, int rows, int dim, int rat = 0);

// All derivatives (a, b), a <= ku, b <= kv, at (u, v) of the surface with
// these stored knots and net (as make_surface takes them) by the tensor
// product of the recursive basis and the quotient rule: [a][b] holds dim
// values. The piece is that of the span starting at (ua, va), by default the
// one holding (u, v) from the right.
std::vector<std::vector<std::vector<double>>> surface_reference(
    int dim, int mu, int mv, const std::vector<double>& uk, const std::vector<double>& vk,
    const std::vector<std::vector<std::vector<double>>>& P, int rat, double u, double v, int ku, int kv,
    double ua = NAN, double va = NAN);

// (multiplicity, value) runs along the bottom row (u) or the left column (v).
std::vector<std::pair<int, double>> u_runs(const nk_surface* s);
std::vector<std::pair<int, double>> v_runs(const nk_surface* s);

// True when every node carries its column's u double and its row's v double.
bool knots_shared_by_lines(const nk_surface* s);

}  // namespace kt

#endif
