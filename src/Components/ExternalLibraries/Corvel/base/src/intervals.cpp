/*
 * Works on spans along a line by sorting their ends and sweeping over them. Points are projected
 * to parameters and paired into spans, span lists are combined by counting how many spans cover
 * each position, and the results can be mapped back to points. Union, intersection and
 * simplification are the same sweep with a different depth threshold.
 */
#include "ExternalLibraries/Corvel/base/src/intervals.h"

#include <algorithm>
#include <utility>

namespace corvel {

interval_list points_to_intervals(const std::vector<vec_t<2, double>>& points, const vec_t<2, double>& origin,
                                  const vec_t<2, double>& direction) {
    if (points.size() & 1)
        assertion_failed("points_to_intervals", __FILE__, __LINE__, "!(points.size() & 1)");
    std::vector<double> t;
    t.reserve(points.size());
    for (const auto& p : points)
        t.push_back((p[0] - origin[0]) * direction[0] + (p[1] - origin[1]) * direction[1]);
    // Pairing neighbours relies on this order: parameters 5, 1, 3, 2 become [1, 2] and [3, 5].
    std::sort(t.begin(), t.end());
    interval_list result(t.size() / 2);
    for (size_t k = 0; k < result.size(); ++k) {
        result[k].min[0] = t[2 * k];
        result[k].max[0] = t[2 * k + 1];
    }
    return result;
}

interval_list intervals_csg(const interval_list& a, const interval_list& b, int depth_contour) {
    // Events (position, +1 start / -1 end); at equal positions ends sort
    // before starts, so touching spans stay apart.
    std::vector<std::pair<double, int>> events;
    events.reserve(2 * (a.size() + b.size()));
    for (const interval_list* list : {&a, &b})
        for (const auto& span : *list) {
            events.emplace_back(span.min[0], +1);
            events.emplace_back(span.max[0], -1);
        }
    std::sort(events.begin(), events.end());

    // Depth is offset so that the result is where it is above 0; a boundary is a step from 0 up to
    // 1 or from 1 down to 0. Intersecting [0, 4] with [2, 6] starts at -1 and crosses at 2 and 4,
    // giving [2, 4]. A lone zero-length span ends before it starts, so it goes from 0 to -1 and
    // back and leaves nothing.
    auto is_boundary = [](int depth, int weight) { return weight < 0 ? depth == 1 : depth == 0; };
    int depth = -depth_contour, count = 0;
    for (const auto& [position, weight] : events) {
        if (is_boundary(depth, weight)) ++count;
        depth += weight;
    }
    if (count & 1) assertion_failed("intervals_csg", __FILE__, __LINE__, "!(count & 1)");
    if (depth != -depth_contour)
        assertion_failed("intervals_csg", __FILE__, __LINE__, "depth == -depth_contour");

    // The first pass only counted boundaries to size the result; this one repeats the sweep, an
    // even count writing a span's min and an odd one its max.
    interval_list result(static_cast<size_t>(count / 2));
    depth = -depth_contour;
    count = 0;
    for (const auto& [position, weight] : events) {
        if (is_boundary(depth, weight)) {
            auto& span = result[static_cast<size_t>(count / 2)];
            (count & 1 ? span.max : span.min)[0] = position;
            ++count;
        }
        depth += weight;
    }
    if (count != 2 * (int)result.size())
        assertion_failed("intervals_csg", __FILE__, __LINE__, "count == 2*(int)result.size()");
    return result;
}

interval_list intervals_union(const interval_list& a, const interval_list& b) {
    return intervals_csg(a, b, 0);
}

interval_list intervals_intersection(const interval_list& a, const interval_list& b) {
    // Depth counts spans, not lists, so overlapping spans within a alone would also pass as an
    // intersection; each list must be free of overlaps.
    return intervals_csg(a, b, 1);
}

interval_list intervals_simplify(const interval_list& a) { return intervals_csg(a, interval_list(), 0); }

interval_list negate_intervals(const interval_list& a) {
    const size_t n = a.size();
    interval_list result(n);
    for (size_t k = 0; k < n; ++k) {
        // Mirroring swaps the ends and reverses the order: [1, 2], [4, 5] becomes [-5, -4], [-2,
        // -1].
        result[n - 1 - k].min[0] = -a[k].max[0];
        result[n - 1 - k].max[0] = -a[k].min[0];
    }
    return result;
}

std::vector<vec_t<2, double>> intervals_to_points(const interval_list& a, const vec_t<2, double>& origin,
                                                  const vec_t<2, double>& direction) {
    std::vector<vec_t<2, double>> result;
    result.reserve(2 * a.size());
    auto at = [&](double t) {
        // Undoes the projection of points_to_intervals only for a direction of unit length, as t
        // there grows with that length.
        return vec_t<2, double>(origin[0] + t * direction[0], origin[1] + t * direction[1]);
    };
    for (const auto& span : a) {
        result.push_back(at(span.min[0]));
        result.push_back(at(span.max[0]));
    }
    return result;
}

}  // namespace corvel
