// Boxes kept on a part in a grid of square cells, so that a search near a
// box reads the boxes near it alone: the texts and marks a new text or mark
// keeps clear of. A part taking many of them then costs time that grows with
// their number, not with its square.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

// Box is what is kept (an axis-aligned box, a turned text's rectangle); the
// grid reads only the axis-aligned bounds it is given with each. A box is
// listed in every cell its bounds reach; one reaching more than
// kMostCells, or whose bounds are no box, is wide: every search reads it.
template <class Box>
class box_grid_t {
public:
    static constexpr double kMostCells = 64;

    // Cells at least `least` wide, or as wide as the first box added where
    // that is wider (1 where neither is a size), counted from `from`. With
    // fixed, `least` wide whatever the first box (a part's outline, wide,
    // then goes in the list every search reads).
    explicit box_grid_t(double least = 0, vec_t<2, double> from = vec_t<2, double>(0, 0), bool fixed = false)
        : cell(least), origin(from), fixed_cell(fixed) {}

    bool empty() const { return boxes.empty(); }
    // Holds no box, its cells kept.
    void clear() {
        boxes.clear();
        cells.clear();
        wide.clear();
        seen.clear();
        visit = 0;
    }
    double cell_side() const { return cell; }

    void add(const Box& box, const box_t<2, double>& bounds) {
        if (boxes.empty() && !fixed_cell) {
            const double side = std::max(bounds.max[0] - bounds.min[0], bounds.max[1] - bounds.min[1]);
            if (side > cell && std::isfinite(side)) cell = side;
        }
        if (!(cell > 0) || !std::isfinite(cell)) cell = 1;
        const std::uint32_t n = static_cast<std::uint32_t>(boxes.size());
        boxes.push_back(box);
        seen.push_back(0);
        if (!each_cell(bounds, [&](std::uint64_t k) { cells[k].push_back(n); })) wide.push_back(n);
    }

    // Whether meets(box) holds for a box listed in a cell `bounds` reach or
    // for a wide one; for any box where bounds reach more cells than a box
    // is listed in. Each box is tried once.
    template <class Meets>
    bool any(const box_t<2, double>& bounds, Meets meets) {
        if (boxes.empty()) return false;
        if (++visit == 0) {
            std::fill(seen.begin(), seen.end(), 0);
            visit = 1;
        }
        const auto test = [&](std::uint32_t n) {
            if (seen[n] == visit) return false;
            seen[n] = visit;
            return bool(meets(boxes[n]));
        };
        bool met = false;
        if (!each_cell(bounds, [&](std::uint64_t k) {
                if (met) return;
                const auto it = cells.find(k);
                if (it == cells.end()) return;
                for (std::uint32_t n : it->second)
                    if (test(n)) {
                        met = true;
                        return;
                    }
            })) {
            for (std::uint32_t n = 0; n < boxes.size(); ++n)
                if (test(n)) return true;
            return false;
        }
        if (met) return true;
        for (std::uint32_t n : wide)
            if (test(n)) return true;
        return false;
    }

private:
    long long index(double v, int a) const {
        const double i = std::floor((v - origin[a]) / cell);
        return static_cast<long long>(std::max(-1e9, std::min(1e9, i)));
    }
    static std::uint64_t key(long long i, long long j) {
        return (static_cast<std::uint64_t>(i) << 32) ^ static_cast<std::uint64_t>(j & 0xffffffff);
    }
    // Visits the cells b reaches; false, visiting none, where they are too
    // many or b is no box.
    template <class Visit>
    bool each_cell(const box_t<2, double>& b, Visit visit_cell) const {
        if (!(b.min[0] <= b.max[0] && b.min[1] <= b.max[1])) return false;
        const long long i0 = index(b.min[0], 0), i1 = index(b.max[0], 0);
        const long long j0 = index(b.min[1], 1), j1 = index(b.max[1], 1);
        if (double(i1 - i0 + 1) * double(j1 - j0 + 1) > kMostCells) return false;
        for (long long i = i0; i <= i1; ++i)
            for (long long j = j0; j <= j1; ++j) visit_cell(key(i, j));
        return true;
    }

    double cell;
    vec_t<2, double> origin;
    bool fixed_cell;
    std::vector<Box> boxes;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
    std::vector<std::uint32_t> wide, seen;
    std::uint32_t visit = 0;
};

}  // namespace corvel
