#include "ExternalLibraries/Corvel/base/src/grid-map.h"

#include <algorithm>

namespace corvel {

namespace {

constexpr double kFar = 100000000;

// First line index m with m > x, as int(x + 1) would give it, kept in
// [0, limit] without converting an out-of-range double.
int line_after(double x, int limit) {
    const double m = x + 1;
    if (!(m > 0)) return 0;
    return m >= limit ? limit : static_cast<int>(m);
}

}  // namespace

void line_clearances(std::vector<double>& crossings, int n, std::vector<double>& out, double start,
                     double step) {
    std::sort(crossings.begin(), crossings.end());
    out.assign(static_cast<size_t>(std::max(n, 0)), 0.0);
    if (crossings.empty()) {
        for (int k = 0; k < n; ++k) out[k] = -kFar - (start + k * step);
        return;
    }
    double prev = -kFar;
    bool inside = false;
    int k = 0;
    for (const double c : crossings) {
        // First cell whose centre is at or beyond c: a centre on a crossing
        // belongs to the side after it.
        const double first = std::ceil((c - start) / step);
        const int last = first <= 0 ? 0 : (first >= n ? n : static_cast<int>(first));
        for (; k < last; ++k) {
            const double r = start + k * step;
            out[k] = inside ? std::min(r - prev, c - r) : std::max(prev - r, r - c);
        }
        prev = c;
        inside = !inside;
    }
    for (; k < n; ++k) {
        const double r = start + k * step;
        out[k] = inside ? r - prev : prev - r;
    }
}

namespace {

// Crossings of every edge with the column lines (axis 0, storing y) and
// the row lines (axis 1, storing x). Line m of an axis lies at
// box.min + (m + 0.5) spacing; an edge crosses the lines strictly above
// its low end up to and including its high end, so a vertex on a line
// counts once where the outline passes through it.
void grid_crossings(const grid_map_t<2>& grid, const std::vector<std::vector<vec_t<2, double>>>& polygons,
                    std::vector<std::vector<double>> (&lines)[2]) {
    const vec_t<2, int>& counts = grid.counts;
    const box_t<2, double>& box = grid.box;
    const double inv_spacing = grid.inv_spacing;
    lines[0].assign(static_cast<size_t>(counts[0]), {});
    lines[1].assign(static_cast<size_t>(counts[1]), {});
    for (const auto& polygon : polygons) {
        const size_t n = polygon.size();
        for (size_t k = 0; k < n; ++k) {
            const vec_t<2, double>& p = polygon[k];
            const vec_t<2, double>& q = polygon[(k + 1) % n];
            for (int a = 0; a < 2; ++a) {
                const int o = 1 - a;
                const vec_t<2, double>& lo = p[a] <= q[a] ? p : q;
                const vec_t<2, double>& hi = p[a] <= q[a] ? q : p;
                const double B = (lo[a] - box.min[a]) * inv_spacing - 0.5;
                const double C = (hi[a] - box.min[a]) * inv_spacing - 0.5;
                const int begin = line_after(B, counts[a]), end = line_after(C, counts[a]);
                if (begin >= end) continue;
                const double D = (hi[o] - lo[o]) / (C - B);
                const double U = lo[o] - B * D;
                for (int m = begin; m < end; ++m) lines[a][m].push_back(U + D * m);
            }
        }
    }
}

void check_fits_size(const vec_t<2, int>& counts) {
    if (counts.min() < 0 || counts.max() > 9999)
        throw data_error(format("invalid fits map size %d by %d", counts[0], counts[1]));
}

// The first cell whose centre is at or beyond crossing c, in [0, n]: a
// centre on a crossing belongs to the side after it.
int first_cell_past(double c, double start, double step, int n) {
    const double first = std::ceil((c - start) / step);
    return first <= 0 ? 0 : (first >= n ? n : static_cast<int>(first));
}

// Scales a box of half-size (w, h) up from cell (i, j) over any map with
// at(i, j), spacing and inv_spacing: fits_map_t::fit_extent.
template <class Map>
vec_t<2, double> extent_from(const Map& map, int i, int j, double w, double h) {
    const vec_t<2, double> f = map.at(i, j);
    const double q = h / w, R = h;
    if (R > std::min(f[0] * q, f[1])) return vec_t<2, double>(0.0, 0.0);
    const double n = std::round(R * map.inv_spacing);  // halves away from zero, as lround
    vec_t<2, double> result = f;
    // At step k the rectangle is k cells high and k / q cells wide: the rows
    // it covers need room for the half-width, the columns for the half-height.
    int m = 1;
    for (long k = 1; k <= n; ++k) {
        result[0] = std::min({result[0], map.at(i, j + k)[0], map.at(i, j - k)[0]});
        if (result[0] < k * map.spacing * (1 / q)) break;
        for (; m <= k * (1 / q); ++m) {
            result[1] = std::min({result[1], map.at(i + m, j)[1], map.at(i - m, j)[1]});
            if (result[1] < k * map.spacing) return result;
        }
    }
    return result;
}

// fits_map_t::nearest_fit over any map; cells(row, visit) calls visit(c)
// for, in increasing c, at least every cell of the row whose x clearance is
// positive.
template <class Map, class Cells>
bool nearest_from(const Map& map, double w, double h, double x, double y, vec_t<2, double>& out,
                  Cells cells) {
    const vec_t<2, int>& counts = map.counts;
    vec_t<2, int> cell(0, 0);
    bool found = false;
    if (counts[1] >= 1) {
        const double tx = std::round((x - map.box.min[0]) * map.inv_spacing);
        const double ty = std::round((y - map.box.min[1]) * map.inv_spacing);
        const int y0 = static_cast<int>(std::clamp(ty, 0.0, double(counts[1] - 1)));
        double best = kFar;  // squared cells
        // Rows y0, y0, y0 - 1, y0 + 1, ...: a later cell must be strictly
        // closer, so ties keep the one met first.
        for (int s = 0; s < counts[1]; ++s) {
            for (const int row : {y0 - s, y0 + s}) {
                if (row < 0 || row >= counts[1]) continue;
                const double dy = row - ty;
                if (!(dy * dy < best)) continue;
                cells(row, [&](int c) {
                    const double dx = c - tx, dist = dx * dx + dy * dy;
                    if (!(map.at(c, row)[0] > 0 && dist < best)) return;
                    const vec_t<2, double> r = extent_from(map, c, row, w, h);
                    if (w <= r[0] && h <= r[1]) {
                        best = dist;
                        cell = vec_t<2, int>(c, row);
                        found = true;
                    }
                });
            }
        }
    }
    out = map.center(cell);
    return found;
}

}  // namespace

fits_map_t::fits_map_t(double spacing_, const box_t<2, double>& b,
                       const std::vector<std::vector<vec_t<2, double>>>& polygons)
    : grid_map_t<2>(spacing_, b) {
    check_fits_size(counts);
    fits.resize(counts);

    std::vector<std::vector<double>> lines[2];
    grid_crossings(*this, polygons, lines);

    std::vector<double> values;
    for (int i = 0; i < counts[0]; ++i) {
        line_clearances(lines[0][i], counts[1], values, box.min[1] + 0.5 * spacing, spacing);
        for (int j = 0; j < counts[1]; ++j) fits(i, j)[1] = values[j];
    }
    for (int j = 0; j < counts[1]; ++j) {
        line_clearances(lines[1][j], counts[0], values, box.min[0] + 0.5 * spacing, spacing);
        for (int i = 0; i < counts[0]; ++i) fits(i, j)[0] = values[i];
    }
}

fits_map_t::~fits_map_t() = default;

vec_t<2, double> fits_map_t::fit_extent(int i, int j, double w, double h) const {
    return extent_from(*this, i, j, w, h);
}

double fits_map_t::fit_scale(int i, int j, double v, double u, int& p, vec_t<2, double>& grown) const {
    grown = vec_t<2, double>(0.0, 0.0);
    const vec_t<2, double> f = at(i, j);
    const double q = u / v;
    const double n = std::round(std::min(f[0] * q, f[1]) * inv_spacing);
    if (p > n || n == 0) return 0;

    // Probe at the best step so far: a cell that cannot reach it is out.
    const double reach = std::min(p * (1 / q), double(counts[0]) + 1);
    const int pm = static_cast<int>(reach);
    if (!(std::min(at(i, j + p)[0], at(i, j - p)[0]) >= p * spacing * (1 / q))) return 0;
    if (!(at(i + pm, j)[1] >= p * spacing)) return 0;
    if (!(at(i - pm, j)[1] >= p * spacing)) return 0;

    vec_t<2, double> result = f;
    long K = 0;
    int m = 1;
    for (long k = 1; k <= n; ++k) {
        result[0] = std::min({result[0], at(i, j + k)[0], at(i, j - k)[0]});
        if (result[0] < k * spacing * (1 / q)) break;
        bool stopped = false;
        for (; m <= k * (1 / q); ++m) {
            result[1] = std::min({result[1], at(i + m, j)[1], at(i - m, j)[1]});
            if (result[1] < k * spacing) {
                stopped = true;
                break;
            }
        }
        if (stopped) break;
        K = k;
    }
    grown = result;
    p = std::max(p, static_cast<int>(K));
    return K * spacing / u;
}

bool fits_map_t::nearest_fit(double w, double h, double x, double y, vec_t<2, double>& out) const {
    return nearest_from(*this, w, h, x, y, out, [&](int, auto visit) {
        for (int c = 0; c < counts[0]; ++c) visit(c);
    });
}

fits_lines_t::fits_lines_t(double spacing_, const box_t<2, double>& b,
                           const std::vector<std::vector<vec_t<2, double>>>& polygons)
    : grid_map_t<2>(spacing_, b) {
    check_fits_size(counts);
    std::vector<std::vector<double>> lines[2];
    grid_crossings(*this, polygons, lines);
    // As fits_map_t: column i gives the y clearances of its cells, row j the x ones.
    for (int a = 0; a < 2; ++a) {
        std::vector<line_t>& out = a == 0 ? columns : rows;
        const int o = 1 - a;
        out.resize(lines[a].size());
        for (size_t m = 0; m < lines[a].size(); ++m) {
            line_t& line = out[m];
            line.crossings = std::move(lines[a][m]);
            std::sort(line.crossings.begin(), line.crossings.end());
            line.start = box.min[o] + 0.5 * spacing;
            line.step = spacing;
            line.ends.reserve(line.crossings.size());
            for (const double c : line.crossings)
                line.ends.push_back(first_cell_past(c, line.start, line.step, counts[o]));
        }
    }
}

fits_lines_t::~fits_lines_t() = default;

double fits_lines_t::line_t::value(int k) const {
    const double r = start + k * step;
    if (crossings.empty()) return -kFar - r;
    const size_t n = crossings.size();
    const size_t next = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), k) - ends.begin());
    if (next == n) return (n & 1) ? r - crossings.back() : crossings.back() - r;
    const double prev = next == 0 ? -kFar : crossings[next - 1], c = crossings[next];
    return (next & 1) ? std::min(r - prev, c - r) : std::max(prev - r, r - c);
}

void fits_lines_t::line_t::candidates(int n, int& lo, int& hi) const {
    // Without crossings only a line beyond -kFar reads positive, and past an
    // odd count the line stays inside; otherwise a cell outside the
    // crossings' span reads positive only by rounding, at the first cell
    // before or past them.
    lo = 0;
    hi = n - 1;
    if (start < -kFar || (crossings.size() & 1)) return;
    if (crossings.empty()) {
        hi = -1;
        return;
    }
    lo = std::max(ends.front() - 1, 0);
    hi = std::min(ends.back(), n - 1);
}

bool fits_lines_t::nearest_fit(double w, double h, double x, double y, vec_t<2, double>& out) const {
    return nearest_from(*this, w, h, x, y, out, [&](int row, auto visit) {
        int lo = 0, hi = -1;
        rows[static_cast<size_t>(row)].candidates(counts[0], lo, hi);
        for (int c = lo; c <= hi; ++c) visit(c);
    });
}

bool fits_map_t::largest_fit(double v, double u, vec_t<2, double>& out, double& scale) const {
    vec_t<2, int> cell(0, 0);
    bool taken = false;
    double best_scale = 0, best_room = 0;
    int p = 0;
    for (int j = 0; j < counts[1]; ++j) {
        for (int i = 0; i < counts[0]; ++i) {
            if (!(fits(i, j)[0] > 0)) continue;
            vec_t<2, double> grown;
            const double s = fit_scale(i, j, v, u, p, grown);
            // A cell where nothing fits is never taken, whatever its room.
            if (!(s > 0)) continue;
            const double room = (grown[0] * grown[1]) * (grown[0] * grown[1]);
            if (s > best_scale || (s == best_scale && room > best_room)) {
                best_scale = s;
                best_room = room;
                cell = vec_t<2, int>(i, j);
                taken = true;
            }
        }
    }
    out = center(cell);
    scale = best_scale;
    return taken;
}

}  // namespace corvel
