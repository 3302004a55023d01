// The sketch's trace and fill over a full grid of 40 x 30 painted cells,
// beside a plain brute-force pair over the same cells: a flood fill from the
// border that finds the enclosed empty cells, then a marching-squares trace
// of the painted region's outline, its segments chained into loops.
//
// BM_SketchTraceBesideBruteForce: each round traces and fills a fresh copy
// of the grid with lmSketchGrid::trace, then does the brute-force pair on
// another copy, many times each so a round is long enough to time.
// "ratio" is the median of the rounds' lmSketchGrid time over the brute
// force's (the goal is at most 1.5), ratio_min and ratio_max their spread;
// ours_us and theirs_us the medians per grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "lumetra/lmSketchGrid.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCols = 40;
constexpr int kRows = 30;
constexpr int kGridsPerRound = 200;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The brute force: cells row-major, 1 painted. Empty cells the border
// cannot reach are painted; then every corner's four cells give the
// outline's segments (marching squares), chained into closed loops.
std::size_t bruteForce(std::vector<std::uint8_t>& cells, int rows, int cols) {
    std::vector<std::uint8_t> outside(cells.size(), 0);
    std::vector<int> stack;
    const auto push = [&](int r, int c) {
        if (r < 0 || c < 0 || r >= rows || c >= cols) return;
        const int i = r * cols + c;
        if (cells[std::size_t(i)] || outside[std::size_t(i)]) return;
        outside[std::size_t(i)] = 1;
        stack.push_back(i);
    };
    for (int c = 0; c < cols; ++c) push(0, c), push(rows - 1, c);
    for (int r = 0; r < rows; ++r) push(r, 0), push(r, cols - 1);
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int r = i / cols, c = i % cols;
        push(r - 1, c), push(r + 1, c), push(r, c - 1), push(r, c + 1);
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (!outside[i]) cells[i] = 1;

    const auto at = [&](int r, int c) {
        return r >= 0 && c >= 0 && r < rows && c < cols && cells[std::size_t(r * cols + c)] != 0;
    };
    // Segment ends are border middles in half-cell units.
    using End = std::pair<int, int>;
    std::map<End, End> next;
    for (int y = 0; y <= rows; ++y)
        for (int x = 0; x <= cols; ++x) {
            const int index = (at(y - 1, x - 1) ? 8 : 0) | (at(y - 1, x) ? 4 : 0) | (at(y, x) ? 2 : 0) |
                              (at(y, x - 1) ? 1 : 0);
            const End top{2 * x, 2 * y - 1}, right{2 * x + 1, 2 * y}, bottom{2 * x, 2 * y + 1},
                left{2 * x - 1, 2 * y};
            switch (index) {
                case 1:
                    next[left] = bottom;
                    break;
                case 2:
                    next[bottom] = right;
                    break;
                case 3:
                    next[left] = right;
                    break;
                case 4:
                    next[right] = top;
                    break;
                case 5:
                    next[left] = top, next[right] = bottom;
                    break;
                case 6:
                    next[bottom] = top;
                    break;
                case 7:
                    next[left] = top;
                    break;
                case 8:
                    next[top] = left;
                    break;
                case 9:
                    next[top] = bottom;
                    break;
                case 10:
                    next[top] = right, next[bottom] = left;
                    break;
                case 11:
                    next[top] = right;
                    break;
                case 12:
                    next[right] = left;
                    break;
                case 13:
                    next[right] = bottom;
                    break;
                case 14:
                    next[top] = bottom;
                    break;
                default:
                    break;
            }
        }
    std::size_t loops = 0;
    while (!next.empty()) {
        End at0 = next.begin()->first;
        for (End e = at0;;) {
            const auto found = next.find(e);
            if (found == next.end()) break;
            e = found->second;
            next.erase(found);
        }
        ++loops;
    }
    return loops;
}

void BM_SketchTraceBesideBruteForce(benchmark::State& state) {
    lmSketchGrid full;
    full.reset(kRows, kCols);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) full.setCell(r, c, 1);
    const std::vector<std::uint8_t> cells(std::size_t(kRows * kCols), 1);

    std::vector<double> ours, theirs, ratios;
    std::size_t outlines = 0, loops = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int k = 0; k < kGridsPerRound; ++k) {
            lmSketchGrid grid = full;
            const std::vector<lmSketchOutline> traced = grid.trace(lmSketchGrid::kAxisRight);
            outlines += traced.size();
            benchmark::DoNotOptimize(traced.data());
        }
        const double a = since(start) / kGridsPerRound;
        start = Clock::now();
        for (int k = 0; k < kGridsPerRound; ++k) {
            std::vector<std::uint8_t> copy = cells;
            loops += bruteForce(copy, kRows, kCols);
            benchmark::DoNotOptimize(copy.data());
        }
        const double b = since(start) / kGridsPerRound;
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
    }
    if (outlines != loops) state.SkipWithError("the two traces found different numbers of outlines");
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["theirs_us"] = median(theirs) * 1e6;
}
BENCHMARK(BM_SketchTraceBesideBruteForce)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
