// Regular grids over a region of a part, and the fits map: per cell the
// horizontal and vertical clearance to the material's border, with the two
// searches that place text on a part (nearest place for a box of a given
// size, largest box of a given aspect).
#pragma once

#include <climits>
#include <cmath>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// Square cells of side `spacing`; `box` is exactly counts x spacing, centred
// on the box given to the constructor. Throws data_error for a spacing that
// is not positive and finite, or a box whose cell count does not fit an int.
template <int d>
struct grid_map_t {
    double spacing;
    double inv_spacing;
    vec_t<d, int> counts;
    box_t<d, double> box;

    grid_map_t(double spacing_, const box_t<d, double>& b);

    // Centre of cell c.
    vec_t<d, double> center(const vec_t<d, int>& c) const {
        vec_t<d, double> r;
        for (int i = 0; i < d; ++i) r[i] = box.min[i] + (c[i] + 0.5) * spacing;
        return r;
    }
};

template <int d>
grid_map_t<d>::grid_map_t(double spacing_, const box_t<d, double>& b) : spacing(spacing_) {
    if (!(spacing > 0 && std::isfinite(spacing)))
        throw data_error(format("invalid grid spacing %g", spacing));
    inv_spacing = 1 / spacing;
    const bool empty = b.empty();
    vec_t<d, double> dims, c;
    for (int i = 0; i < d; ++i) {
        dims[i] = empty ? 0.0 : b.max[i] - b.min[i];
        c[i] = empty ? 0.0 : (b.min[i] + b.max[i]) / 2;
        const double n = std::ceil(dims[i] * inv_spacing);
        if (!(n <= INT_MAX) || !std::isfinite(c[i])) throw data_error(format("invalid grid size %g", n));
        counts[i] = static_cast<int>(n);
    }
    for (int i = 0; i < d; ++i) {
        box.min[i] = c[i] - counts[i] * spacing / 2;
        box.max[i] = c[i] + counts[i] * spacing / 2;
    }
    const vec_t<d, double> sizes = box.sizes();
    double sq = 0;
    for (int i = 0; i < d; ++i) {
        const double e = sizes[i] / spacing - counts[i];
        sq += e * e;
    }
    if (!(std::sqrt(sq) < .1))
        assertion_failed("grid_map_t", __FILE__, __LINE__,
                         "len(box.dims() / spacing - vec_t<d>(counts)) < .1");
}

// Clearances along one grid line: out[k] is the signed distance from the
// centre start + k * step to the nearer crossing, positive inside (an odd
// number of crossings before it). Sorts the crossings in place.
void line_clearances(std::vector<double>& crossings, int n, std::vector<double>& out, double start,
                     double step);

// A grid over polygons (closed implicitly; holes count as outside) with the
// clearance of every cell centre: x along its row, y along its column.
// Cells outside the grid read as (0, 0).
struct fits_map_t : grid_map_t<2> {
    array_t<vec_t<2, double>, 2> fits;

    // Throws data_error "invalid fits map size %d by %d" for a grid above
    // 9999 cells on a side, before any memory is taken for the cells.
    fits_map_t(double spacing_, const box_t<2, double>& b,
               const std::vector<std::vector<vec_t<2, double>>>& polygons);
    ~fits_map_t();

    // Clearances of cell (i, j), (0, 0) outside the grid.
    vec_t<2, double> at(int i, int j) const {
        if (i < 0 || j < 0 || i >= counts[0] || j >= counts[1]) return vec_t<2, double>();
        return fits(i, j);
    }

    // Centre of the cell nearest to (x, y) where a box of half-size (w, h)
    // fits; false (and the centre of cell (0, 0)) when there is none.
    bool nearest_fit(double w, double h, double x, double y, vec_t<2, double>& out) const;

    // Cell and largest scale s at which a box of half-size (s v, s u) fits;
    // false, scale 0 and the centre of cell (0, 0) when none fits.
    bool largest_fit(double v, double u, vec_t<2, double>& out, double& scale) const;

    // Smallest horizontal and vertical clearance met while growing a
    // rectangle of half-height h and aspect h / w from cell (i, j); (0, 0)
    // when the cell itself has no room for the half-height.
    vec_t<2, double> fit_extent(int i, int j, double w, double h) const;

    // Scale reached by growing a box of aspect u / v from cell (i, j); p is
    // the best step of the search so far, raised by this cell. grown gets
    // the growth result, or (0, 0) when the cell was rejected before growing.
    double fit_scale(int i, int j, double v, double u, int& p, vec_t<2, double>& grown) const;
};

// The clearances of a fits_map_t, value for value, kept as the sorted
// crossings of each grid line and worked out when read: no cell array, so a
// wide search window around a small or thin region costs the crossings, not
// the cells. nearest_fit answers as fits_map_t::nearest_fit does.
struct fits_lines_t : grid_map_t<2> {
    // Throws as fits_map_t does.
    fits_lines_t(double spacing_, const box_t<2, double>& b,
                 const std::vector<std::vector<vec_t<2, double>>>& polygons);
    ~fits_lines_t();

    // The value fits_map_t::at(i, j) gives.
    vec_t<2, double> at(int i, int j) const {
        if (i < 0 || j < 0 || i >= counts[0] || j >= counts[1]) return vec_t<2, double>();
        return vec_t<2, double>(rows[j].value(i), columns[i].value(j));
    }

    bool nearest_fit(double w, double h, double x, double y, vec_t<2, double>& out) const;

private:
    // One grid line: the clearance of cell k is line_clearances' out[k].
    struct line_t {
        std::vector<double> crossings;  // sorted
        std::vector<int> ends;          // per crossing, the first cell past it
        double start = 0, step = 1;
        double value(int k) const;
        // The cells whose clearance may be positive lie in [lo, hi].
        void candidates(int n, int& lo, int& hi) const;
    };
    std::vector<line_t> columns;  // axis 0 lines: clearance along y
    std::vector<line_t> rows;     // axis 1 lines: clearance along x
};

}  // namespace corvel
